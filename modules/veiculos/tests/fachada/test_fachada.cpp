// The facade's frame: created and registered by the session, its package
// object made by CriadmServer (a forwarded call or a property before it
// fails), one facade per session with its own vehicle and property values,
// the database kind of a driver name, the parameters mirrored into
// cdsParametro and cdsProposta applying its changes at once.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "fachada_teste.h"

namespace {

using dms::TdmVeiculoCompartilhadoServer;
using fachada_teste::FachadaSuite;
using fachada_teste::kFachada;
using Json = nlohmann::json;

class FachadaTest : public FachadaSuite {};

TEST_F(FachadaTest, TheDriverNameGivesTheDatabaseKind) {
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"ORACLE", "ORACLE"},         {"DevartOracle", "ORACLE"},   {"Interbase", "INTERBASE"},
        {"DevartInterBase", "INTERBASE"}, {"Firebird", "INTERBASE"}, {"MSSQL", "SQLSERVER"},
        {"DevartSQLServer", "SQLSERVER"}, {"oracle", "SQLSERVER"},   {"", "SQLSERVER"},
    };
    for (const auto& [driver, banco] : casos)
        EXPECT_EQ(TdmVeiculoCompartilhadoServer::BancoDadosDoDriver(driver), banco) << driver;
}

TEST_F(FachadaTest, BeforeCriadmServerTheSessionHasNoFacadeAndForwardedCallsFail) {
    auto c = Session();
    const int id = c->SessionId();
    EXPECT_EQ(FachadaDa(id), nullptr);
    // The first call creates and registers the facade, without its package
    // object: forwarded calls and properties fail, the frame's do not.
    EXPECT_THROW(c->Call(kFachada, "LerVeiculo", {1, "3801", false}), dms::client::ServerError);
    EXPECT_THROW(c->Call(kFachada, "GetUB"), dms::client::ServerError);
    EXPECT_EQ(c->Call(kFachada, "ExisteSalesChrysler").result, false);
    TdmVeiculoCompartilhadoServer* f = FachadaDa(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Description().serverClass, "DSServerClassDMVeiculoCompartilhado");
    EXPECT_EQ(f->sPvBancoDados, "INTERBASE");
    c->Call(kFachada, "CriadmServer");
    EXPECT_EQ(FachadaDa(id), f);
    EXPECT_EQ(f->iPvIDSessao, id);
    EXPECT_EQ(c->Call(kFachada, "LerVeiculo", {1, "3801", false}).result, true);
}

TEST_F(FachadaTest, TwoSessionsNeverShareTheVehicleOrThePropertyValues) {
    auto a = ComFachada();
    auto b = ComFachada();
    EXPECT_NE(FachadaDa(a->SessionId()), FachadaDa(b->SessionId()));
    Chama(*a, "LerVeiculo", {1, "3801", false});
    Chama(*b, "LerVeiculo", {1, "3802", false});
    Chama(*a, "SetdPbValorVenda", {204300.0});
    Chama(*a, "SetMens_Assunto", {"Proposta aprovada"});
    Chama(*b, "setrPbDeflacaoPagamento", {0.5});
    Chama(*a, "SettPvDataProcessamentoStr", {"16/12/2026"});
    EXPECT_EQ(Chama(*a, "MontaClassificacaoVeiculo", Json::array()), "NOVO TAOS-HL 2026/2027");
    EXPECT_EQ(Chama(*b, "MontaClassificacaoVeiculo", Json::array()), "USADO GOLF-GTI 0/0");
    EXPECT_EQ(Chama(*a, "GetdPbValorVenda", Json::array()), 204300.0);
    EXPECT_EQ(Chama(*b, "GetdPbValorVenda", Json::array()), 0.0);
    EXPECT_EQ(Chama(*a, "GetMens_Assunto", Json::array()), "Proposta aprovada");
    EXPECT_EQ(Chama(*b, "GetMens_Assunto", Json::array()), "");
    EXPECT_EQ(Chama(*b, "getrPbDeflacaoPagamento", Json::array()), 0.5);
    EXPECT_EQ(Chama(*a, "getrPbDeflacaoPagamento", Json::array()), 0.0);
    EXPECT_EQ(Chama(*a, "GettPvDataProcessamentoStr", Json::array()), "16/12/2026");
    EXPECT_EQ(Chama(*b, "GettPvDataProcessamentoStr", Json::array()), "30/12/1899");
    // A date text that is no date fails before the package is called.
    EXPECT_THROW(a->Call(kFachada, "BuscaReferenciaStr", {"3801", "38", 1, 1, "31/02/2026"}),
                 dms::client::ServerError);
}

TEST_F(FachadaTest, LerParametroMirrorsTheBranchParametersIntoCdsParametro) {
    auto c = ComFachada();
    const int id = c->SessionId();
    TdmVeiculoCompartilhadoServer* f = FachadaDa(id);
    EXPECT_EQ(Chama(*c, "LerParametro", {1, 1}), true);
    InSession(id, [&] {
        auto& p = f->Cds("cdsParametro");
        ASSERT_TRUE(p.Active());
        ASSERT_EQ(p.RecordCount(), 1u);
        EXPECT_EQ(p.FieldByName("VAL_VEICULO_C_R").AsString(), "2");
        EXPECT_EQ(p.FieldByName("TEMPO_MAXIMO_RESERVA").AsInteger(), 72);
    });
    EXPECT_EQ(Chama(*c, "LerParametro", {1, 77}), false);
    InSession(id, [&] {
        auto& p = f->Cds("cdsParametro");
        EXPECT_TRUE(p.Active());
        EXPECT_EQ(p.RecordCount(), 0u);
    });
    auto r = c->Call(kFachada, "LerParametroServer", {1, 1, nullptr, nullptr, 0, 0, 0.0});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params.at(2)["$packet"]["rows"].size(), 1u);
}

TEST_F(FachadaTest, CdsPropostaAppliesAtOnceAndARefusedChangeStaysPendingInEditMode) {
    auto c = ComFachada();
    const int id = c->SessionId();
    TdmVeiculoCompartilhadoServer* f = FachadaDa(id);
    InSession(id, [&] {
        auto& p = f->Cds("cdsProposta");
        p.SetParam("Empresa", 1);
        p.SetParam("Revenda", 1);
        p.SetParam("Proposta", 3801);
        p.Open();
        ASSERT_EQ(p.RecordCount(), 1u);
        p.Edit();
        p.FieldByName("OBSERVACAO").SetValue("Cliente pediu entrega em janeiro");
        p.Post();
        EXPECT_EQ(p.GetState(), dms::db::ClientDataSet::State::Browse);
        EXPECT_EQ(p.ChangeCount(), 0u);
        // SITUACAO holds one character: the database refuses two.
        p.Edit();
        p.FieldByName("SITUACAO").SetValue("77");
        p.Post();
        EXPECT_EQ(p.GetState(), dms::db::ClientDataSet::State::Edit);
        EXPECT_EQ(p.ChangeCount(), 1u);
        EXPECT_EQ(p.FieldByName("SITUACAO").AsString(), "77");
        // Cancelling drops the pending change.
        p.Cancel();
        EXPECT_EQ(p.ChangeCount(), 0u);
        EXPECT_EQ(p.FieldByName("SITUACAO").AsString(), "2");
    });
    EXPECT_EQ(SqlText(*c, "select OBSERVACAO from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = 1 and PROPOSTA = 3801"),
              "Cliente pediu entrega em janeiro");
    EXPECT_EQ(SqlText(*c, "select SITUACAO from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = 1 and PROPOSTA = 3801"),
              "2");
}

TEST_F(FachadaTest, AlteraCommandTextSetsTheStatementOfTheSqlDataSet) {
    auto c = ComFachada();
    const int id = c->SessionId();
    TdmVeiculoCompartilhadoServer* f = FachadaDa(id);
    const std::string antes = f->Sds("sdsIndice").CommandText();
    Chama(*c, "AlteraCommandText", {"cdsIndice", ""});
    EXPECT_EQ(f->Sds("sdsIndice").CommandText(), antes);
    EXPECT_EQ(f->CommandTextDe("cdsIndice"), "");
    const std::string novo = "select * from FIN_INDICE_FINANCEIRO where EMPRESA = :Empresa and INDICE = 38";
    Chama(*c, "AlteraCommandText", {"CDSIndice", novo});
    EXPECT_EQ(f->Sds("sdsIndice").CommandText(), novo);
    EXPECT_EQ(f->CommandTextDe("cdsIndice"), novo);
    // AtribuiConexao binds the session's own connection whatever it is given.
    Chama(*c, "AtribuiConexao", {nullptr});
    EXPECT_NE(f->Conexao, nullptr);
    EXPECT_EQ(f->Sds("sdsIndice").GetConnection(), f->Conexao);
}

}  // namespace
