// Replies without a Status member: every service that reads the status
// fails with its caption and changes nothing; the services that never read
// it go on as before.
#include <functional>

#include "icarros_banco_teste.h"

namespace {

using namespace icarros_teste;

class StatusTest : public BancoTest {
protected:
    void SetUp() override {
        BancoTest::SetUp();
        db_->ExecuteRaw("delete from ICA_ANUNCIO_FOTO");
        db_->ExecuteRaw("delete from ICA_ANUNCIO");
        db_->ExecuteRaw("delete from ICA_PLANO_REVENDA where ID_DEALER = 7001");
        db_->ExecuteRaw("insert into ICA_PLANO_REVENDA (ID_DEALER, ID_PLANO, NOVO_USADO, PRIORIDADE1, "
                        "PRIORIDADE2_UTILIZADA, RECURSO1_UTILIZADO) values (7001, 31, 'U', 4, 0, 0)");
        db_->ExecuteRaw("insert into ICA_ANUNCIO (ID, EMPRESA, REVENDA, TIPO) values ('mp-9', 1, 1, 'MPL')");
        db_->ExecuteRaw("insert into ICA_ANUNCIO_FOTO (ID_ANUNCIO, ID_FOTO) values ('mp-9', 'img-5')");
    }

    // Everything the services below may change: ads, pictures, the plan's
    // quantities and counters, the cancellation mark of invoice 58004.
    std::string Estado() {
        return Valor(
            "select coalesce((select list(ID, ',') from ICA_ANUNCIO), '') || '|' || "
            "coalesce((select list(ID_ANUNCIO || '/' || ID_FOTO, ',') from ICA_ANUNCIO_FOTO), '') || '|' || "
            "coalesce((select list(ID_PLANO || ':' || coalesce(PRIORIDADE1, 0) || '/' || "
            "coalesce(PRIORIDADE2_UTILIZADA, 0) || '/' || coalesce(RECURSO1_UTILIZADO, 0), ',') "
            "from ICA_PLANO_REVENDA where ID_DEALER = 7001), '') || '|' || "
            "coalesce((select PENDENTE_ICA from FAT_MOVIMENTO_VEICULO where EMPRESA = 1 and REVENDA = 1 and "
            "NUMERO_NOTA_FISCAL = 58004), 'null') from RDB$DATABASE");
    }
};

TEST_F(StatusTest, AServiceThatReadsTheStatusFailsOnAReplyWithoutOneAndChangesNothing) {
    ClienteComRelogio cliente(true);
    struct Caso {
        int servico;
        const char* legenda;
        const char* resposta;  // what the site answers, without Status
        std::function<void()> chamada;
    };
    const std::vector<Caso> casos{
        {1, "Envia Credenciais", R"({"erro":"token expirado"})",
         [&] { cliente.ICarrosServico1(*db_, 1, 1, "senha", "usuario", "senhaF", "usuarioF"); }},
        {11, "Obtém Dealers",
         R"({"Dealers":[{"id":7001,"dealerPublishPlans":[)"
         R"({"id":31,"dealerId":7001,"zeroKm":false,"priority1Qty":50}]}]})",
         [&] { cliente.ICarrosServico11(*db_, 1, 1); }},
        {70, "Envia Anúncio Market Places", R"({"Retorno":{"id":"mp-1"}})",
         [&] {
             cliente.ICarrosServico70(*db_, 1, 1, "", "95601", 4, 4, 2, 35000, 2021, 2020, 800, 31, 2, 21, 2101,
                                      11955550000.0, 85900.5, 80000, "ABC1D23", "Único dono", "9", "SP", "USADO", true);
         }},
        {73, "Envia Imagem Anúncio Market Places", R"({"Retorno":"img-6"})",
         [&] { cliente.ICarrosServico73(*db_, 1, 1, "mp-9", "iVBORw0KGgo=", "image/png", 2); }},
        {74, "Exclui Imagem de Anúncio Market Places", R"({"erro":"token expirado"})",
         [&] { cliente.ICarrosServico74(*db_, 1, 1, "mp-9", "img-5"); }},
        {76, "Obtém Dados pela Placa", R"({"Retorno":{"placa":"ABC1D23","combustivelId":4}})",
         [&] { cliente.ICarrosServico76(*db_, 1, 1, "ABC1D23"); }},
        {81, "Cancelamento de Venda (81)", R"({"OperacaoId":5804})",
         [&] { cliente.ICarrosServico81(db_.get(), 1, 1, 5804, 58004, "58", "V58", 1); }},
    };
    const std::string antes = Estado();
    ASSERT_EQ(antes, "mp-9|mp-9/img-5|31:4/0/0|null");
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.servico);
        site_->Limpa();
        site_->Responde("/api/servico/" + std::to_string(caso.servico), 200, caso.resposta);
        EXPECT_EQ(Erro(caso.chamada),
                  std::string("Erro ao processar serviço [") + caso.legenda + "]: Resposta sem situação do serviço.");
        EXPECT_EQ(Pedidos(caso.servico).size(), 1u);
        EXPECT_EQ(Estado(), antes);
    }

    // The cancellation left unmarked is sent again by the pending transmission.
    site_->Limpa();
    site_->Responde("/api/servico/81", 200, R"({"Status":{"Codigo":0,"Descricao":"Ok"}})");
    cliente.SetaConexao(*db_, 1, 1);
    cliente.BuscaNotasPendentesTransmissaoVendas();
    EXPECT_EQ(Valor("select PENDENTE_ICA from FAT_MOVIMENTO_VEICULO where EMPRESA = 1 and REVENDA = 1 and "
                    "NUMERO_NOTA_FISCAL = 58004"),
              "N");
}

// Deleting a marketplace ad never reads the status: an empty or "true"
// answer deletes it, with or without a Status member.
TEST_F(StatusTest, TheMarketplaceDeletionDoesNotNeedAStatus) {
    site_->Responde("/api/servico/71", 200, R"({"Retorno":"true"})");
    ClienteComRelogio cliente(true);
    EXPECT_EQ(cliente.ICarrosServico71(*db_, 1, 1, "mp-9"), "true");
    EXPECT_EQ(Estado().substr(0, 2), "||");  // no ad and no picture left
}

}  // namespace
