// The lead batch: the branches with an active plan searched from one hour
// before their last search, the search time moved only by leads, the lead
// log, the contacts built from the leads and the pending sale transmission
// at the end; with the client's clock on 31 March 2024 at 12:00.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "icarros_banco_teste.h"

namespace {

using namespace icarros_teste;
using Pedido = dms::testing::ServidorHttpLocal::Pedido;
using Resposta = dms::testing::ServidorHttpLocal::Resposta;

// A successful reply with an empty list: status code 0, yet nothing that may move a branch's
// search time.
constexpr const char* kSemLeads = R"({"Leads":[],"Status":{"Codigo":0,"Descricao":"Nenhum lead novo"}})";

class LeadsTest : public BancoTest {
protected:
    // The base fixture goes first, because the statements below need its database and its site.
    // Each test then starts from the same two branches, whatever an earlier one stored.
    void SetUp() override {
        BancoTest::SetUp();
        // Branch 1 (dealer 7001) last searched on 14/03/2024 10:30:15;
        // branch 2 (dealer 7002) never; both with an active plan.
        db_->ExecuteRaw("update GER_REVENDA set DTA_ULT_BUSCA_ICARROS_CONT = timestamp '2024-03-14 10:30:15' "
                        "where EMPRESA = 1 and REVENDA = 1");
        db_->ExecuteRaw("update GER_REVENDA set ID_NO_ICARROS = '7002', DTA_ULT_BUSCA_ICARROS_CONT = null "
                        "where EMPRESA = 1 and REVENDA = 2");
        // Plans left over for the two dealers are removed, so that the rows inserted next are
        // their only ones.
        db_->ExecuteRaw("delete from ICA_PLANO_REVENDA where ID_DEALER in (7001, 7002)");
        // The first allowance is 0 here and null for dealer 7002, so each branch counts as active
        // only through a later one.
        db_->ExecuteRaw("insert into ICA_PLANO_REVENDA (ID_DEALER, ID_PLANO, PRIORIDADE1, PRIORIDADE4) "
                        "values (7001, 1, 0, 3)");
        db_->ExecuteRaw("insert into ICA_PLANO_REVENDA (ID_DEALER, ID_PLANO, PRIORIDADE1, PRIORIDADE2) "
                        "values (7002, 1, null, 1)");
        // An old log would let the searches for reply texts succeed without anything new being
        // written.
        std::filesystem::remove(LogLeads());
        // Service 21 ends with the pending transmission, which calls 80 and 81, so both need an
        // answer in each test.
        site_->Responde("/api/servico/80", 200, R"({"Status":{"Codigo":0,"Descricao":"Ok"},"OperacaoId":1})");
        site_->Responde("/api/servico/81", 200, R"({"Status":{"Codigo":0,"Descricao":"Ok"}})");
    }
    static std::string LogLeads() {
        return (std::filesystem::path(dms::TAplicacao::HomeFolder()) / "logLeadsiCarros.txt").string();
    }
    static std::string Conteudo(const std::string& arquivo) {
        std::ifstream entrada(arquivo, std::ios::binary);
        return {std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
    }
    // Gives the search time as display text, such as 31/03/2024 12:00:00, or <null> for a branch
    // never searched.
    std::string UltimaBusca(int revenda) {
        return Valor("select DTA_ULT_BUSCA_ICARROS_CONT from GER_REVENDA where EMPRESA = 1 and REVENDA = " +
                     std::to_string(revenda));
    }
};

// One lead with an ad entry without lead id, an ad entry of local ad 880
// and a financing entry.
const std::string kUmLead = R"({"Leads":[{"nome":"Lucia Lead","email":"lucia@lead.example","cpf":"58058058000",
    "telefones":["11999990000","1133330000"],
    "leadsAnuncio":[{"leadId":0,"anuncioId":880,"mensagem":"ignorado","titulo":"x"},
                    {"leadId":41,"anuncioId":880,"precoVeiculo":75000.5,"preanaliseFinanciamento":true,
                     "mensagem":"  Tenho interesse","titulo":"Sedan 2.0  "}],
    "leadsFinanciamento":[{"fichaFinanciamentoId":77,"anuncioId":0,"precoVeiculo":60000,"mensagem":"Quero financiar",
                           "titulo":")" + std::string(2100, 'T') + R"("}]}],
    "Status":{"Codigo":0,"Descricao":"Um lead"}})";

TEST_F(LeadsTest, EachActiveBranchIsSearchedFromItsLastSearchAndOnlyLeadsMoveTheSearchTime) {
    // The lead's ad 880 must exist locally for its contact to get a model. The financing entry
    // names ad 0 and so ends with an empty model.
    db_->ExecuteRaw(
        "insert into ICA_ANUNCIO (ID, EMPRESA, REVENDA, VEICULO, TIPO) values ('880', 1, 1, 'N58001', 'ICA')");
    // Only dealer 7001 gets a lead, so one batch shows both a branch whose search time moves and
    // one whose time stays.
    site_->Verifica("/api/servico/21", [](const Pedido& p) {
        return Resposta{200, Json::parse(p.corpo)["DealerID"] == 7001 ? kUmLead : std::string(kSemLeads)};
    });
    ClienteComRelogio cliente(true);
    cliente.ICarrosServico21(*db_);

    const auto buscas = Pedidos(21);
    ASSERT_EQ(buscas.size(), 2u);
    // The last search at 10:30:15 less one hour gives 09:30:15 on the same day.
    EXPECT_EQ(buscas[0].dump(), R"({"CNPJ":"11222333000181","DataInicio":"20240314093015","DealerID":7001})");
    // With no last search the period starts at midnight of the clock's day, not one hour before
    // 12:00.
    EXPECT_EQ(buscas[1].dump(), R"({"CNPJ":"11222333000262","DataInicio":"20240331000000","DealerID":7002})");
    // The new search time is the client's clock, not the time of the lead.
    EXPECT_EQ(UltimaBusca(1), "31/03/2024 12:00:00");
    EXPECT_EQ(UltimaBusca(2), "<null>");

    // Both replies are in the lead log, personal data masked.
    const std::string log = Conteudo(LogLeads());
    EXPECT_NE(log.find("Um lead"), std::string::npos);
    EXPECT_NE(log.find("Nenhum lead novo"), std::string::npos);
    EXPECT_EQ(log.find("Lucia"), std::string::npos);

    // The contacts: none for the ad entry without a lead id.
    const auto& contatos = cliente.ContatosLeads();
    ASSERT_EQ(contatos.size(), 2u);
    EXPECT_EQ(contatos[0].LeadId, 41);
    EXPECT_EQ(contatos[0].Modelo, "CRED58A");
    // Message and title are trimmed and joined by a line break; the blanks before "Tenho" and
    // after "2.0" are gone.
    EXPECT_EQ(contatos[0].Descricao, "Tenho interesse\r\nSedan 2.0");
    EXPECT_EQ(contatos[0].PrecoPretendido, 75000.5);
    EXPECT_TRUE(contatos[0].preanaliseFinanciamento);
    EXPECT_EQ(contatos[0].CPF, 58058058000.0);
    EXPECT_EQ(contatos[0].Telefones, (std::vector<std::string>{"11999990000", "1133330000"}));
    EXPECT_EQ(*contatos[0].Revenda, Json(1));
    EXPECT_EQ(contatos[1].FinanciamentoId, 77);
    EXPECT_EQ(contatos[1].Modelo, "");
    // The 15 characters of the message, the line break and 2100 letters make 2117, which are cut
    // to 2000 from the end.
    EXPECT_EQ(contatos[1].Descricao.size(), 2000u);
    EXPECT_EQ(contatos[1].Descricao.rfind("Quero financiar\r\nTTT", 0), 0u);

    // The pending sale transmission ran at the end.
    EXPECT_EQ(Pedidos(80).size(), 2u);
}

TEST_F(LeadsTest, BranchesWithoutAllowancesAreNotSearchedAndThePendingTransmissionStillRuns) {
    // Zero and null count alike as no allowance, so both branches drop out of the search.
    db_->ExecuteRaw("update ICA_PLANO_REVENDA set PRIORIDADE1 = 0, PRIORIDADE2 = null, PRIORIDADE3 = 0, "
                    "PRIORIDADE4 = 0, PRIORIDADE5 = 0 where ID_DEALER in (7001, 7002)");
    ClienteComRelogio cliente(true);
    cliente.ICarrosServico21(*db_);
    EXPECT_TRUE(Pedidos(21).empty());
    EXPECT_EQ(Pedidos(80).size(), 2u);
}

TEST_F(LeadsTest, AFailingBranchStopsTheBatch) {
    // Every search fails, so the single request counted below shows that the second branch was not
    // tried after the first.
    site_->Verifica("/api/servico/21", [](const Pedido&) { return Resposta{500, "erro interno"}; });
    ClienteComRelogio cliente(true);
    EXPECT_EQ(Erro([&] { cliente.ICarrosServico21(*db_); })
                  .rfind("Erro ao processar serviço [Obtém Leads Desde Data]: Serviço 21: ", 0),
              0u);
    EXPECT_EQ(Pedidos(21).size(), 1u);
    EXPECT_TRUE(Pedidos(80).empty());
    // A failed search leaves the old time, so the next batch covers the same period again.
    EXPECT_EQ(UltimaBusca(1), "14/03/2024 10:30:15");
}

TEST_F(LeadsTest, TheOneShotListAsksForCompanyOneBranchOne) {
    site_->Responde("/api/servico/20", 200, kSemLeads);
    dms::TICarrosMetodosClass cliente(true);
    cliente.ICarrosServico20(*db_);
    const auto pedidos = Pedidos(20);
    ASSERT_EQ(pedidos.size(), 1u);
    // Service 20 sends no start date, unlike 21, and is not driven by the plans: no company or
    // branch is passed in.
    EXPECT_EQ(pedidos[0].dump(), R"({"CNPJ":"11222333000181","DealerID":7001})");
    EXPECT_EQ(cliente.getsPvRetorno(), kSemLeads);
}

}  // namespace
