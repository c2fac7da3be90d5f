// The sale notices to the bank's financing side on the demo invoices of
// March 2024, with the client's clock on 31 March 2024.
#include "icarros_banco_teste.h"

namespace {

using namespace icarros_teste;
using dms::TICarrosMetodosClass;

class VendasTest : public BancoTest {
protected:
    void SetUp() override {
        BancoTest::SetUp();
        // The site gives each sale an operation id of 9 and the invoice's
        // number, except invoice 58002 (none); it accepts every cancellation.
        site_->Verifica("/api/servico/80", [](const dms::testing::ServidorHttpLocal::Pedido& p) {
            const Json j = Json::parse(p.corpo);
            const int nota = j["Venda"]["Negociacao"]["NumeroNota"].get<int>();
            const int id = nota == 58002 ? 0 : 90000 + nota % 1000;
            return dms::testing::ServidorHttpLocal::Resposta{
                200, R"({"Status":{"Versao":"1","Codigo":0,"Descricao":"Ok"},"OperacaoId":)" + std::to_string(id) + "}"};
        });
        site_->Responde("/api/servico/81", 200, R"({"Status":{"Versao":"1","Codigo":0,"Descricao":"Ok"}})");
    }
    std::string Marca(int nota, const char* coluna) {
        return Valor(std::string("select ") + coluna + " from FAT_MOVIMENTO_VEICULO where EMPRESA = 1 and " +
                     "REVENDA = 1 and NUMERO_NOTA_FISCAL = " + std::to_string(nota));
    }
};

TEST_F(VendasTest, ThePendingTransmissionSendsEachSaleOfTheMonthOnceAndEverySentSalesCancellation) {
    ClienteComRelogio cliente(true);
    cliente.SetaConexao(*db_, 1, 1);
    cliente.BuscaNotasPendentesTransmissaoVendas();

    const auto vendas = Pedidos(80);
    ASSERT_EQ(vendas.size(), 2u);
    // Invoice 58001: the customer's proposal of the invoice's vehicle (58002,
    // no final negotiation), not the first one (58001, financed); the name
    // cut to 50, model and version to 20, 1,234.56 rounded.
    EXPECT_EQ(vendas[0].dump(),
              std::string(R"({"CNPJ":")") + kCnpjMatriz +
                  R"(","Venda":{"Cliente":{"CPFCNPJ":"58058058000","TipoPessoa":"F",)"
                  R"("Nome":"Joaquim Bartolomeu Albuquerque Vasconcelos de Souz"},)"
                  R"("Veiculo":{"Chassi":"9BWTRANSMISSAO5801","Marca":"CRED58","Modelo":"Sedan Executivo Turb",)"
                  R"("Versao":"Executive Plus Turbo","ZeroKm":true},)"
                  R"("Negociacao":{"DataVenda":"2024-03-20","NumeroNota":58001,"ValorVenda":1235,"ValorFinanciado":0},)"
                  R"("Financeira":{"CNPJ":"","Nome":""}}})");
    // Invoice 58002 of 29 February (a month before): a company, financed.
    EXPECT_EQ(vendas[1]["Venda"]["Cliente"].dump(),
              R"({"CPFCNPJ":"58058058000158","TipoPessoa":"J","Nome":"Transportes Cinquenta e Oito Ltda"})");
    EXPECT_EQ(vendas[1]["Venda"]["Negociacao"].dump(),
              R"({"DataVenda":"2024-02-29","NumeroNota":58002,"ValorVenda":89500,"ValorFinanciado":40000})");
    EXPECT_EQ(vendas[1]["Venda"]["Financeira"].dump(),
              R"({"CNPJ":"58000000000109","Nome":"Financeira Cinquenta e Oito S.A."})");
    EXPECT_EQ(vendas[1]["Venda"]["Veiculo"]["ZeroKm"], false);

    EXPECT_EQ(Marca(58001, "ID_REQUISICAO_VENDA"), "90001");
    EXPECT_EQ(Marca(58002, "ID_REQUISICAO_VENDA"), "-2");
    EXPECT_EQ(Marca(58003, "ID_REQUISICAO_VENDA"), "<null>");  // 28 February: more than a month ago

    // Every cancelled sale that was sent is cancelled, the one marked -2 with
    // operation id -2.
    const auto cancelamentos = Pedidos(81);
    ASSERT_EQ(cancelamentos.size(), 2u);
    EXPECT_EQ(cancelamentos[0].dump(), std::string(R"({"CNPJ":")") + kCnpjMatriz + R"(","OperacaoId":5804.0})");
    EXPECT_EQ(cancelamentos[1].dump(), std::string(R"({"CNPJ":")") + kCnpjMatriz + R"(","OperacaoId":-2.0})");
    EXPECT_EQ(Marca(58004, "PENDENTE_ICA"), "N");
    EXPECT_EQ(Marca(58005, "PENDENTE_ICA"), "N");

    // Nothing is sent again, not even the sale marked -2.
    site_->Limpa();
    cliente.BuscaNotasPendentesTransmissaoVendas();
    EXPECT_TRUE(site_->Pedidos().empty());
}

TEST_F(VendasTest, ARefusedCancellationIsMarkedAndBranchesWithoutTheSwitchAreLeftAlone) {
    site_->Responde("/api/servico/81", 200, R"({"Status":{"Codigo":5,"Descricao":"Operação não encontrada"}})");
    ClienteComRelogio cliente(true);
    cliente.SetaConexao(*db_, 1, 1);
    cliente.ICarrosServico81(nullptr, 1, 1, 5804, 58004, "58", "V58", 1);
    EXPECT_EQ(Marca(58004, "PENDENTE_ICA"), "S");

    db_->ExecuteRaw("update GER_REVENDA set USA_INTEGRACAO_FINAN_ITAU = 'N' where EMPRESA = 1 and REVENDA = 1");
    db_->ExecuteRaw("update FAT_MOVIMENTO_VEICULO set PENDENTE_ICA = null where NUMERO_NOTA_FISCAL = 58004");
    site_->Limpa();
    cliente.BuscaNotasPendentesTransmissaoVendas();
    EXPECT_TRUE(site_->Pedidos().empty());
}

TEST_F(VendasTest, ASaleWithoutABindingOrWithAFailingSiteFailsWithItsCaption) {
    TICarrosMetodosClass novo(true);
    EXPECT_EQ(Erro([&] { novo.ICarrosServico80(nullptr, 1, 1, 58002, 58001, "58", "V58", 1); }),
              "Erro ao processar serviço [Envio de dados da venda (80)]: Conexão com o banco de dados não informada.");
    EXPECT_TRUE(site_->Pedidos().empty());

    // A connection given binds; a failing site leaves the invoice unmarked.
    site_->Limpa();
    site_->Responde(503, "fora do ar");
    EXPECT_EQ(Erro([&] { novo.ICarrosServico80(db_.get(), 1, 1, 58002, 58001, "58", "V58", 1); })
                  .rfind("Erro ao processar serviço [Envio de dados da venda (80)]: Serviço 80: ", 0),
              0u);
    EXPECT_EQ(Marca(58001, "ID_REQUISICAO_VENDA"), "<null>");
    EXPECT_EQ(Erro([&] { novo.ICarrosServico81(nullptr, 1, 1, 5804, 58004, "58", "V58", 1); })
                  .rfind("Erro ao processar serviço [Cancelamento de Venda (81)]: Serviço 81: ", 0),
              0u);
}

}  // namespace
