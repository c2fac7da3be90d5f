// The bank's financing transactions of the dealer (services 50 to 54): the
// requests as the site expects them, the switch of each, and the credit
// analysis row service 51 leaves.
#include "icarros_banco_teste.h"

namespace {

using namespace icarros_teste;
using dms::TICarrosMetodosClass;

using TransacoesTest = BancoTest;

// Calls the five services with both switches on and compares each recorded body as exact text,
// then turns the bank's switch off and counts what still goes out.
TEST_F(TransacoesTest, EachServiceSendsItsRequest) {
    TICarrosMetodosClass cliente(true);
    cliente.ICarrosServico50(*db_, 1, 1);
    cliente.ICarrosServico51(*db_, 1, 1, "58058058000", "5800001");
    cliente.ICarrosServico52(*db_, 1, 1, "TX-9");
    cliente.ICarrosServico53(*db_, 1, 1);
    cliente.ICarrosServico54(*db_, 1, 1, "ITAU", "TX-9", "LOJA");
    // Left without the closing brace, so each expectation can end the object or add its own
    // members after CNPJ.
    const std::string cnpj = std::string(R"({"CNPJ":")") + kCnpjMatriz + "\"";
    EXPECT_EQ(Pedidos(50).at(0).dump(), cnpj + "}");
    // The last argument, 5800001, is not sent; it comes back as the customer in the analysis row
    // of the next test.
    EXPECT_EQ(Pedidos(51).at(0).dump(), cnpj + R"(,"Transacao":{"client":{"cpf":"58058058000"}}})");
    EXPECT_EQ(Pedidos(52).at(0).dump(), cnpj + R"(,"TransacaoID":"TX-9"})");
    EXPECT_EQ(Pedidos(53).at(0).dump(), cnpj + R"(,"Transacao":{"id":""}})");
    // Banco precedes CNPJ in this message, so the shared prefix cannot be used.
    EXPECT_EQ(Pedidos(54).at(0).dump(),
              std::string(R"({"Banco":"ITAU","CNPJ":")") + kCnpjMatriz + R"(","TransacaoID":"TX-9","Local":"LOJA"})");

    // 51, 52 and 54 follow the bank's switch, 50 and 53 the site's.
    db_->ExecuteRaw("update GER_REVENDA set USA_INTEGRACAO_FINAN_ITAU = 'N' where EMPRESA = 1 and REVENDA = 1");
    // Drops the requests recorded so far; the two counts below depend on starting from none.
    site_->Limpa();
    cliente.ICarrosServico51(*db_, 1, 1, "1", "2");
    cliente.ICarrosServico52(*db_, 1, 1, "TX-9");
    cliente.ICarrosServico54(*db_, 1, 1, "ITAU", "TX-9", "LOJA");
    EXPECT_TRUE(site_->Pedidos().empty());
    cliente.ICarrosServico50(*db_, 1, 1);
    cliente.ICarrosServico53(*db_, 1, 1);
    EXPECT_EQ(site_->Pedidos().size(), 2u);
}

// Runs service 51 against each reply and reads back the row it left. A numeric id and a text id
// are both stored as text, while an empty or null id, another status or a non-zero Codigo leaves
// nothing.
TEST_F(TransacoesTest, ACreatedTransactionLeavesAnAnalysisRowOnlyWhenOkWithAnId) {
    struct Caso {
        std::string resposta;
        std::string linha;
    };
    const std::vector<Caso> casos{
        {R"({"Status":{"Codigo":0},"Retorno":{"id":123,"status":"OK"}})", "5800001|58058058000|0.00|123|N"},
        {R"({"Status":{"Codigo":0},"Retorno":{"id":"T-1","status":"OK"}})", "5800001|58058058000|0.00|T-1|N"},
        {R"({"Status":{"Codigo":0},"Retorno":{"id":124,"status":"REJECTED"}})", "<no row>"},
        {R"({"Status":{"Codigo":0},"Retorno":{"id":"","status":"OK"}})", "<no row>"},
        {R"({"Status":{"Codigo":0},"Retorno":{"id":null,"status":"OK"}})", "<no row>"},
        {R"({"Status":{"Codigo":3,"Descricao":"Erro"}})", "<no row>"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.resposta);
        // Without this, the row of an earlier case would still be found by the cases that expect
        // none.
        db_->ExecuteRaw("delete from FAT_CLIENTE_ANALISE_CREDITO");
        site_->Responde("/api/servico/51", 200, caso.resposta);
        ClienteComRelogio cliente(true);
        cliente.ICarrosServico51(*db_, 1, 1, "58058058000", "5800001");
        // Filtering on the clock's date also checks DTA_ANALISE.
        EXPECT_EQ(Valor("select CLIENTE || '|' || CPF || '|' || VALOR_APROVADO || '|' || TRANSACION_ID || '|' || "
                        "PRE_APROVADO from FAT_CLIENTE_ANALISE_CREDITO where DTA_ANALISE = date '2024-03-31'"),
                  caso.linha);
        // Counts without the date filter, so a row stored under another date is not mistaken for
        // no row.
        EXPECT_EQ(Valor("select count(*) from FAT_CLIENTE_ANALISE_CREDITO"), caso.linha == "<no row>" ? "0" : "1");
    }
}

}  // namespace
