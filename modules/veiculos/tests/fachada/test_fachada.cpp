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
#include "dms/db/value.h"
#include "fachada_teste.h"

namespace {

using dms::TdmVeiculoCompartilhadoServer;
using fachada_teste::FachadaSuite;
using fachada_teste::kFachada;
using Json = nlohmann::json;

// Adds nothing to the shared suite; the name only groups the cases. Session() gives a bare
// session, ComFachada() one whose forwarded calls already work, and FachadaDa() finds the facade
// registered under a session id.
class FachadaTest : public FachadaSuite {};

TEST_F(FachadaTest, TheDriverNameGivesTheDatabaseKind) {
    // The match respects case: "ORACLE" is known but "oracle" is not, and like the empty name it
    // falls through to SQLSERVER. That kind is therefore also the answer for a driver name nobody
    // recognises.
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
    EXPECT_THROW(c->Call(kFachada, "LerVeiculo", {1, "N03801", false}), dms::client::ServerError);
    EXPECT_THROW(c->Call(kFachada, "GetUB"), dms::client::ServerError);
    // The frame answers this one itself, so it works without the package object. It is false
    // because DMS_SALES_CHRYSLER is not set to "S" here.
    EXPECT_EQ(c->Call(kFachada, "ExisteSalesChrysler").result, false);
    TdmVeiculoCompartilhadoServer* f = FachadaDa(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Description().serverClass, "DSServerClassDMVeiculoCompartilhado");
    EXPECT_EQ(f->sPvBancoDados, "INTERBASE");
    c->Call(kFachada, "CriadmServer");
    // CriadmServer completes the facade that the first call registered and does not replace it, so
    // the pointer taken earlier stays good.
    EXPECT_EQ(FachadaDa(id), f);
    EXPECT_EQ(f->iPvIDSessao, id);
    // The same call with the same arguments threw above; CriadmServer is what makes the
    // difference.
    EXPECT_EQ(c->Call(kFachada, "LerVeiculo", {1, "N03801", false}).result, true);
}

TEST_F(FachadaTest, TwoSessionsNeverShareTheVehicleOrThePropertyValues) {
    auto a = ComFachada();
    auto b = ComFachada();
    EXPECT_NE(FachadaDa(a->SessionId()), FachadaDa(b->SessionId()));
    // Both sessions write before either is read. If the vehicle were shared, the second read would
    // win and session a would describe the used car below.
    Chama(*a, "LerVeiculo", {1, "N03801", false});
    Chama(*b, "LerVeiculo", {1, "U03802", false});
    Chama(*a, "SetdPbValorVenda", {204300.0});
    Chama(*a, "SetMens_Assunto", {"Proposta aprovada"});
    Chama(*b, "setrPbDeflacaoPagamento", {0.5});
    Chama(*a, "SettPvDataProcessamentoStr", {"16/12/2026"});
    EXPECT_EQ(Chama(*a, "MontaClassificacaoVeiculo", Json::array()), "NOVO TAOS-HL 2026/2027");
    EXPECT_EQ(Chama(*b, "MontaClassificacaoVeiculo", Json::array()), "USADO GOLF-GTI 0/0");
    EXPECT_EQ(Chama(*a, "GetdPbValorVenda", Json::array()), 204300.0);
    // Session b never set this value, so it reads as the default 0.0 and not as the 204300.0 of
    // session a.
    EXPECT_EQ(Chama(*b, "GetdPbValorVenda", Json::array()), 0.0);
    EXPECT_EQ(Chama(*a, "GetMens_Assunto", Json::array()), "Proposta aprovada");
    EXPECT_EQ(Chama(*b, "GetMens_Assunto", Json::array()), "");
    EXPECT_EQ(Chama(*b, "getrPbDeflacaoPagamento", Json::array()), 0.5);
    EXPECT_EQ(Chama(*a, "getrPbDeflacaoPagamento", Json::array()), 0.0);
    EXPECT_EQ(Chama(*a, "GettPvDataProcessamentoStr", Json::array()), "16/12/2026");
    // A date that was never set reads as day zero of Delphi's date type, 30/12/1899, and not as an
    // empty text.
    EXPECT_EQ(Chama(*b, "GettPvDataProcessamentoStr", Json::array()), "30/12/1899");
    // A date text that is no date fails before the package is called.
    EXPECT_THROW(a->Call(kFachada, "BuscaReferenciaStr", {"N03801", "38", 1, 1, "31/02/2026"}),
                 dms::client::ServerError);
}

TEST_F(FachadaTest, LerParametroMirrorsTheBranchParametersIntoCdsParametro) {
    auto c = ComFachada();
    const int id = c->SessionId();
    TdmVeiculoCompartilhadoServer* f = FachadaDa(id);
    EXPECT_EQ(Chama(*c, "LerParametro", {1, 1}), true);
    // A failed ASSERT inside this lambda leaves only the lambda, so the test body still goes on
    // with the calls after it.
    InSession(id, [&] {
        auto& p = f->Cds("cdsParametro");
        ASSERT_TRUE(p.Active());
        ASSERT_EQ(p.RecordCount(), 1u);
        EXPECT_EQ(p.FieldByName("VAL_VEICULO_C_R").AsString(), "2");
        EXPECT_EQ(p.FieldByName("TEMPO_MAXIMO_RESERVA").AsInteger(), 72);
    });
    // Branch 77 has no parameters. The call answers false, and the dataset stays open but loses
    // the row of branch 1, so a caller can't go on with the old branch's values by mistake.
    EXPECT_EQ(Chama(*c, "LerParametro", {1, 77}), false);
    InSession(id, [&] {
        auto& p = f->Cds("cdsParametro");
        EXPECT_TRUE(p.Active());
        EXPECT_EQ(p.RecordCount(), 0u);
    });
    // The nulls hold the places of output arguments, which come back in params under the same
    // positions, counted from 0.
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
        // The three parameters form the proposal's key and must be set before Open; together they
        // select exactly one row.
        p.SetParam("Empresa", 1);
        p.SetParam("Revenda", 1);
        p.SetParam("Proposta", 3801);
        p.Open();
        ASSERT_EQ(p.RecordCount(), 1u);
        p.Edit();
        p.FieldByName("OBSERVACAO").SetValue("Cliente pediu entrega em janeiro");
        p.Post();
        // Post alone sends the change to the database: no separate apply step is called, yet no
        // change is left pending and the dataset is back in Browse.
        EXPECT_EQ(p.GetState(), dms::db::ClientDataSet::State::Browse);
        EXPECT_EQ(p.ChangeCount(), 0u);
        // SITUACAO holds one character: the database refuses two.
        p.Edit();
        p.FieldByName("SITUACAO").SetValue("77");
        p.Post();
        // Post does not throw when the database refuses. A caller has to look at the state or the
        // change count: Edit with one change means refused, and the typed "77" is kept so that it
        // can be corrected or cancelled.
        EXPECT_EQ(p.GetState(), dms::db::ClientDataSet::State::Edit);
        EXPECT_EQ(p.ChangeCount(), 1u);
        EXPECT_EQ(p.FieldByName("SITUACAO").AsString(), "77");
        // Cancelling drops the pending change.
        p.Cancel();
        EXPECT_EQ(p.ChangeCount(), 0u);
        EXPECT_EQ(p.FieldByName("SITUACAO").AsString(), "2");
    });
    // Read with plain SQL, apart from the dataset, to show that the first change reached the table
    // and the refused one did not.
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
    // An empty text clears only the client dataset's own statement; the SQL dataset keeps the one
    // it had.
    EXPECT_EQ(f->Sds("sdsIndice").CommandText(), antes);
    EXPECT_EQ(f->Cds("cdsIndice").CommandText(), "");
    const std::string novo = "select * from FIN_INDICE_FINANCEIRO where EMPRESA = :Empresa and INDICE = 38";
    // The dataset name is found whatever its case, and a text that isn't empty goes to both the
    // client dataset and the SQL dataset behind it.
    Chama(*c, "AlteraCommandText", {"CDSIndice", novo});
    EXPECT_EQ(f->Sds("sdsIndice").CommandText(), novo);
    EXPECT_EQ(f->Cds("cdsIndice").CommandText(), novo);
    // A client dataset whose provider takes a client's statement opens on it.
    Chama(*c, "AlteraCommandText",
          {"cdsFormulaLinha",
           "select * from VEI_FORMULA_LINHA where EMPRESA = :Empresa and FORMULA = :Formula and LINHA_FORMULA = 2"});
    dms::db::ClientDataSet& linhas = f->Cds("cdsFormulaLinha");
    // The new statement still names :Empresa and :Formula, so both need values before Open. The
    // fixed line number 2 then cuts the formula down to one row.
    linhas.SetParam("Empresa", 1);
    linhas.SetParam("Formula", "38");
    InSession(id, [&] { linhas.Open(); });
    ASSERT_EQ(linhas.RecordCount(), 1u);
    EXPECT_EQ(linhas.FieldByName("LINHA_FORMULA").AsInteger(), 2);
    // AtribuiConexao binds the session's own connection whatever it is given.
    Chama(*c, "AtribuiConexao", {nullptr});
    EXPECT_NE(f->Conexao, nullptr);
    EXPECT_EQ(f->Sds("sdsIndice").GetConnection(), f->Conexao);
}

TEST_F(FachadaTest, BonusDataSetsOnlyReadAndTheVehicleKeyIsUnique) {
    auto c = ComFachada();
    const int id = c->SessionId();
    TdmVeiculoCompartilhadoServer* f = FachadaDa(id);
    // The bonus rules only read: a row opens and refuses edits and deletes.
    dms::db::ClientDataSet& pacote = f->Cds("cdsBonusPacote");
    pacote.SetParam("Empresa", 1);
    pacote.SetParam("Bonus", 3802);
    InSession(id, [&] { pacote.Open(); });
    // A row must be there first, otherwise Edit and Delete might fail for lack of a record and
    // prove nothing about reading only.
    ASSERT_FALSE(pacote.IsEmpty());
    EXPECT_THROW(pacote.Edit(), dms::db::DbError);
    EXPECT_THROW(pacote.Delete(), dms::db::DbError);
    EXPECT_FALSE(f->Cds("cdsProposta").ReadOnly());

    // cdsVeiculo holds one row per company and vehicle.
    dms::db::ClientDataSet& veiculo = f->Cds("cdsVeiculo");
    veiculo.SetParam("Empresa", 1);
    // Each Open reads a single vehicle, so a packet of two is built by hand: the first pass keeps
    // the whole packet with its field layout, the second adds just its row.
    Json dois;
    for (const char* codigo : {"N03801", "U03802"}) {
        veiculo.SetParam("Veiculo", codigo);
        InSession(id, [&] { veiculo.Open(); });
        ASSERT_EQ(veiculo.RecordCount(), 1u) << codigo;
        const Json lido = veiculo.Data();
        if (dois.is_null())
            dois = lido;
        else
            dois["rows"].push_back(lido["rows"][0]);
    }
    Json repetido = dois;
    // Both rows now carry N03801, so loading the packet breaks the key and SetData throws. The
    // same packet with two different vehicles loads below.
    repetido["rows"][1] = repetido["rows"][0];
    EXPECT_THROW(veiculo.SetData(repetido), dms::db::DbError);
    veiculo.SetData(dois);
    ASSERT_EQ(veiculo.RecordCount(), 2u);
    veiculo.First();
    const Json primeiro = veiculo.FieldByName("VEICULO").Value();
    veiculo.Next();
    veiculo.Edit();
    veiculo.FieldByName("VEICULO").SetValue(primeiro);
    // A repeated key makes Post throw, unlike the database's refusal in cdsProposta, which only
    // leaves the change pending. In both cases the row stays in Edit until Cancel brings back its
    // old value, here U03802.
    EXPECT_THROW(veiculo.Post(), dms::db::DbError);
    EXPECT_EQ(veiculo.GetState(), dms::db::ClientDataSet::State::Edit);
    veiculo.Cancel();
    EXPECT_EQ(veiculo.ChangeCount(), 0u);
    EXPECT_EQ(veiculo.FieldByName("VEICULO").AsString(), "U03802");
}

}  // namespace
