// The workshop query modules as a desktop client meets them: each is created
// in a logged-in session on its first call without taking other modules or
// entering the session's registry, closes its datasets by name, marks the
// keys of its key-mode providers so that changes are written by key, and on
// SQL Server opens statements without parameters adapted and trimmed.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../src/con_oficina/con_oficina_servers.h"
#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "pacote_teste.h"
#include "dms/db/dataset.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/testing/module_suite.h"
#include "dms/transport/session.h"
#include "kdt/compat_banco.h"
#include "kdt/strings.h"
#include "pacote.h"

namespace {

using dms::client::DataPacket;
using dms::client::ServerError;
using namespace dms::testing::con_oficina;
using Flags = std::vector<std::string>;

// These strings do double duty: the client addresses its calls and record requests by them, and
// FindModule looks the module up in the session by the same text.
constexpr const char* kCon1 = "TdmConOficinaServer";
constexpr const char* kCon2 = "TdmConOficina2Server";
constexpr const char* kCon3 = "TdmConOficina3Server";

// Flags are compared as whole vectors, so the order counts as well as the content: "key" has to
// come last for a marked column, and a column with an additional flag fails.
const Flags kChave{"update", "where", "key"};
const Flags kPadrao{"update", "where"};

// gtest runs the suite setup once before the first test, so the rows below are inserted once and
// not per test. A test that writes has to pick values that the other tests do not check.
class ConsultasFrameTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        // The columns have to be added before the inserts, which already fill OBSERVACAO and
        // DESCRICAO.
        ModuleSuite::SetUpTestSuite([](const std::string& database) {
            // Non-key columns, so that their flags and their writes show.
            RunStatements(database, {"alter table OFI_RELATORIO_VISITA_SINTOMA add OBSERVACAO varchar(100)",
                                     "alter table VWB_FONTE_PAGADORA add DESCRICAO varchar(60)"});
            // Report 5 gets two symptoms and the branch two salesmen, so that a write aimed at one
            // row can be seen to spare its neighbour. The chassis row ties CHASSICONTRATO001 to
            // contract 1, which the contract query is asked for by chassis.
            RunStatements(
                database,
                {"insert into OFI_RELATORIO_VISITA_SINTOMA (EMPRESA, REVENDA, NRO_RELATORIO, SINTOMA, OBSERVACAO) "
                 "values (9, 1, 5, 1, 'ruido na suspensao')",
                 "insert into OFI_RELATORIO_VISITA_SINTOMA (EMPRESA, REVENDA, NRO_RELATORIO, SINTOMA, OBSERVACAO) "
                 "values (9, 1, 5, 2, 'luz do painel')",
                 "insert into VWB_FONTE_PAGADORA (CODIGO, DESCRICAO) values (4, 'MONTADORA')",
                 "insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME) values (9, 1, 31, 'ANA')",
                 "insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME) values (9, 1, 32, 'BRUNO')",
                 "insert into OFI_CONTRATO_MANUTENCAO (EMPRESA, REVENDA, CONTRATO, DTA_INICIAL) "
                 "values (9, 1, 1, '2026-01-01')",
                 "insert into OFI_CONTRATO_CHASSI (EMPRESA, REVENDA, CONTRATO, CHASSI) "
                 "values (9, 1, 1, 'CHASSICONTRATO001')"});
        });
    }

protected:
    template <class M>
    static M* Modulo(int id, const char* classe) {
        // The result can be null when the session has no such module, so callers assert it before
        // use.
        return dms::oficina::teste::ModuloDaSessao<M>(id, classe);
    }

    // Sends a single "modify" change: original is the row as the client believes it to be, valores
    // holds just the columns to change. A refused change does not throw; it comes back as
    // errorCount in the returned JSON.
    static Json Aplica(dms::client::Client& c, const char* classe, const char* provedor, const Json& original,
                       const Json& valores) {
        using namespace dms::oficina::teste;
        return AplicaAlteracoes(c, classe, provedor, Json::array({Alteracao("modify", original, valores)}));
    }
};

TEST_F(ConsultasFrameTest, EachQueryModuleIsReachedOverTheWireAndTakesNothingFromTheSession) {
    struct Caso {
        const char* classe;
        const char* servidor;
        const char* provedor;
        Json params;
    };
    // One provider per module is enough here, with the parameters its query takes. The server
    // class is listed apart from the client's class name because the two differ.
    const std::vector<Caso> casos{
        {kCon1, "DSServerClassDMConOficina", "dspVendedor", {{"Empresa", 9}, {"Revenda", 1}}},
        {kCon2, "DSServerClassDMConOficina2", "dspConOrcamento", {{"Empresa", 9}, {"Revenda", 1}, {"Contato", 1}}},
        {kCon3, "DSServerClassDMConOficina3", "dspConRevendas", {{"Empresa", 1}}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.classe);
        auto c = Session();
        // The general module is created first on purpose. Were it absent from the session, the
        // null check on dmGeralServer further down would pass without proving that the query
        // module leaves it alone.
        c->Call("TdmGeralServer", "CriadmServer", {""});
        // No module list was given to Session(), so this first call is what brings the query
        // module into being; the lookup below depends on it. The method itself answers null.
        EXPECT_EQ(c->Call(caso.classe, "CriadmServer").result, Json(nullptr));
        const int id = c->SessionId();
        dms::TDSServerModule* m = nullptr;
        // The lookup runs inside the session and hands its pointer out through the capture. The
        // cast gives null both for a missing module and for one of another type, and the assertion
        // then ends the whole test, remaining cases included.
        InSession(id, [&] { m = dynamic_cast<dms::TDSServerModule*>(dms::SessionById(id)->FindModule(caso.classe)); });
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Description().serverClass, caso.servidor);
        EXPECT_TRUE(m->Description().registeredUnder.empty());
        EXPECT_NE(m->Aplicacao, nullptr);
        // The general module exists in the session; the query modules do not
        // take it, nor the connection or general-functions modules.
        EXPECT_NE(dms::ListaUnitDatasnap()->ListofdmGeralServer.Get(id), nullptr);
        EXPECT_EQ(m->dmGeralServer, nullptr);
        EXPECT_EQ(m->dmFuncoesGeraisServer, nullptr);
        EXPECT_EQ(m->dmConexaoServer, nullptr);
        // Fields are checked and not rows, so a query that matches nothing still passes as long as
        // it opened and described its columns.
        const DataPacket p = c->GetRecords(caso.classe, caso.provedor, caso.params);
        EXPECT_FALSE(p.fields.empty());
        // A later SetaConexao from the client binds again without error.
        EXPECT_NO_THROW(c->Call(caso.classe, "SetaConexao", {nullptr}));
    }
}

// The dataset is opened directly on the module object, closed by a client call that knows it just
// as text, and then inspected on the object again. That way the test sees the effect of FechaSds
// itself and not merely a call that returned without error.
TEST_F(ConsultasFrameTest, FechaSdsClosesTheNamedDatasetAndIgnoresOtherNames) {
    auto c = Session({{kCon3}});
    auto* m = Modulo<dms::TdmConOficina3Server>(c->SessionId(), kCon3);
    ASSERT_NE(m, nullptr);
    dms::db::SQLDataSet& revendas = m->Sds("sdsConRevendas");
    // A dataset the module's own work left open.
    bool aberto = false;
    InSession(c->SessionId(), [&] {
        // The parameter is bound before Open, since the query runs at that moment with whatever
        // value it holds.
        revendas.ParamByName("Empresa").SetInteger(1);
        revendas.Open();
        aberto = revendas.Active();
    });
    EXPECT_TRUE(aberto);
    EXPECT_NO_THROW(c->Call(kCon3, "FechaSds", {"sdsConRevendas"}));
    // The state is read again inside the session; aberto still holds true from the first reading,
    // so without this line the next expectation would fail.
    InSession(c->SessionId(), [&] { aberto = revendas.Active(); });
    EXPECT_FALSE(aberto);
    // A provider's name, an unknown name and a dataset already closed: nothing
    // happens and the client gets no error.
    for (const char* nome : {"dspConRevendas", "sdsNaoExiste", "sdsConRevendas", ""})
        EXPECT_NO_THROW(c->Call(kCon3, "FechaSds", {nome})) << nome;
}

TEST_F(ConsultasFrameTest, KeyHandlersMarkTheKeysAndLeaveTheOtherColumnsAsTheyWere) {
    struct Caso {
        const char* classe;
        const char* provedor;
        Json params;
        // Only the columns listed here are looked up in the packet. A column left out of the map
        // is not checked, whatever flags it carries.
        std::map<std::string, Flags> flags;
    };
    const Json sintoma{{"empresa", 9}, {"revenda", 1}, {"nro_relatorio", 5}};
    // Chassis and dates fit the fixture: the contract starts on 2026-01-01, and both dates name
    // the same later day, 2026-03-01.
    const Json contrato{{"Empresa", 9},
                        {"Revenda", 1},
                        {"Chassi", "CHASSICONTRATO001"},
                        {"Data1", Dia("2026-03-01")},
                        {"Data2", Dia("2026-03-01")}};
    // The first two providers expect identical flags, yet the symptom test below shows them
    // writing differently: one finds its row by key, the other by all columns. Marking the keys
    // and choosing the update mode are thus separate settings, and changing one does not bring the
    // other along.
    const std::vector<Caso> casos{
        {kCon1,
         "dspConRelVisitaSintoma",
         sintoma,
         {{"EMPRESA", kChave},
          {"REVENDA", kChave},
          {"NRO_RELATORIO", kChave},
          {"SINTOMA", kChave},
          {"OBSERVACAO", kPadrao}}},
        {kCon1,
         "dspConRelSintoma2",
         sintoma,
         {{"EMPRESA", kChave},
          {"REVENDA", kChave},
          {"NRO_RELATORIO", kChave},
          {"SINTOMA", kChave},
          {"OBSERVACAO", kPadrao}}},
        {kCon1, "dspFontePagadoraVW", Json::object(), {{"CODIGO", kChave}, {"DESCRICAO", kPadrao}}},
        {kCon1, "dspMotivoOSFordCam", Json::object(), {{"MOTIVO", kChave}}},
        {kCon1, "dspAreaAtuacaoVW", Json::object(), {{"AREA_ATUACAO", kChave}}},
        {kCon1,
         "dspVendedor",
         {{"Empresa", 9}, {"Revenda", 1}},
         {{"EMPRESA", kChave}, {"REVENDA", kChave}, {"VENDEDOR", kChave}, {"NOME", kPadrao}}},
        // Without a handler every column keeps update and where.
        {kCon1,
         "dspConVendedor",
         {{"Empresa", 9}, {"Revenda", 1}, {"Vendedor", 31}},
         {{"VENDEDOR", kPadrao}, {"NOME", kPadrao}}},
        {kCon2,
         "dspConPoliticaPreco",
         {{"Empresa", 1}, {"Revenda", 1}, {"Politica_Preco", 1}},
         {{"EMPRESA", kPadrao}, {"POLITICA_PRECO", kPadrao}}},
        {kCon3,
         "dspBuscaDadosContrato",
         contrato,
         {{"EMPRESA", kChave}, {"REVENDA", kChave}, {"CONTRATO", kChave}, {"DTA_INICIAL", kPadrao}}},
        {kCon3, "dspConRevenda", {{"Empresa", 1}, {"Revenda", 1}}, {{"EMPRESA", kPadrao}, {"REVENDA", kPadrao}}},
    };
    auto c = Session();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.provedor);
        const DataPacket p = c->GetRecords(caso.classe, caso.provedor, caso.params);
        for (const auto& [campo, esperado] : caso.flags) {
            const auto* f = Campo(p, campo);
            // The assertion guards the dereference on the next line: a column missing from the
            // packet gives null here.
            ASSERT_NE(f, nullptr) << campo;
            EXPECT_EQ(f->flags, esperado) << campo;
        }
    }
}

TEST_F(ConsultasFrameTest, AChangeToASymptomFindsTheRowByItsFourKeysAndWritesTheOtherColumns) {
    auto c = Session();
    // The client's original holds an observation that is no longer the
    // stored one: located by key, the change still lands on that row alone.
    const Json original{{"EMPRESA", 9},
                        {"REVENDA", 1},
                        {"NRO_RELATORIO", 5},
                        {"SINTOMA", 2},
                        {"OBSERVACAO", "texto que outro usuario ja trocou"}};
    const Json r = Aplica(*c, kCon1, "dspConRelVisitaSintoma", original, {{"OBSERVACAO", "painel revisado"}});
    // The row is located by 9, 1, 5 and 2 from the original values; the stale observation takes no
    // part in the search. A provider that compared it too would report one error here, as the twin
    // below does.
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    const DataPacket p =
        c->GetRecords(kCon1, "dspConRelVisitaSintoma", {{"empresa", 9}, {"revenda", 1}, {"nro_relatorio", 5}});
    // Both symptoms are read back in row order. The untouched text of symptom 1 shows that the key
    // was complete: without SINTOMA in it, both rows of report 5 would have matched.
    EsperaColuna(p, "SINTOMA", {1, 2});
    EsperaColuna(p, "OBSERVACAO", {"ruido na suspensao", "painel revisado"});

    // The same dataset's twin provider keeps the default mode: every column
    // locates the row, so the stale original finds nothing.
    const Json velho = Aplica(*c, kCon1, "dspConRelSintoma2", original, {{"OBSERVACAO", "outra"}});
    // This original is now stale against "painel revisado", the text written just above. No row
    // matches it, and that is answered as one error instead of passing as a change of zero rows.
    EXPECT_EQ(velho["errorCount"], 1) << velho.dump();
    // The table is read directly to confirm that the refused change "outra" left nothing behind.
    EXPECT_EQ(SqlText(*c, "select OBSERVACAO from OFI_RELATORIO_VISITA_SINTOMA where EMPRESA = 9 and SINTOMA = 2"),
              "painel revisado");
}

TEST_F(ConsultasFrameTest, KeyModeProvidersWriteByTheRegistrysKey) {
    auto c = Session();
    // The advisor's name among the original values is stale; the key finds the row.
    const Json vendedor =
        Aplica(*c, kCon1, "dspVendedor", {{"EMPRESA", 9}, {"REVENDA", 1}, {"VENDEDOR", 32}, {"NOME", "B."}},
               {{"NOME", "BRUNO SILVA"}});
    EXPECT_EQ(vendedor["errorCount"], 0) << vendedor.dump();
    EXPECT_EQ(SqlText(*c, "select NOME from FAT_VENDEDOR where EMPRESA = 9 and VENDEDOR = 32"), "BRUNO SILVA");
    // Salesman 31 shares company and branch with 32, so his unchanged name shows that VENDEDOR was
    // part of the search.
    EXPECT_EQ(SqlText(*c, "select NOME from FAT_VENDEDOR where EMPRESA = 9 and VENDEDOR = 31"), "ANA");

    // The original claims a start date of 2025-05-05 while 2026-01-01 is stored. Contract 1 is
    // still found by company, branch and number, and DTA_FINAL, which the original does not
    // mention, is written.
    const Json contrato = Aplica(*c, kCon3, "dspBuscaDadosContrato2",
                                 {{"EMPRESA", 9}, {"REVENDA", 1}, {"CONTRATO", 1}, {"DTA_INICIAL", "2025-05-05"}},
                                 {{"DTA_FINAL", "2026-12-31"}});
    EXPECT_EQ(contrato["errorCount"], 0) << contrato.dump();
    EXPECT_EQ(SqlText(*c,
                      "select cast(DTA_FINAL as varchar(10)) from OFI_CONTRATO_MANUTENCAO where EMPRESA = 9 and "
                      "CONTRATO = 1"),
              "2026-12-31");
}

TEST_F(ConsultasFrameTest, OnSqlServerAStatementWithoutParametersOpensAdaptedAndTrimmed) {
    auto c = Session({{kCon1}, {kCon2}, {kCon3}});
    const int id = c->SessionId();
    auto* con1 = Modulo<dms::TdmConOficinaServer>(id, kCon1);
    auto* con2 = Modulo<dms::TdmConOficina2Server>(id, kCon2);
    auto* con3 = Modulo<dms::TdmConOficina3Server>(id, kCon3);
    ASSERT_TRUE(con1 && con2 && con3);
    // The text is built to show each step apart: outer blanks for the trimming, line breaks for
    // the joining, and the "first 1" clause for the adaptation to another database.
    const std::string linhas = "  select first 1 CEP\nfrom FAT_CEP\norder by CEP\n  ";
    InSession(id, [&] {
        // The kind of database is switched through the first module, yet the second and third
        // adapt to it as well: the modules of a session share this setting. The old value is kept
        // because it has to be put back at the end.
        const std::string banco = con1->Aplicacao->BancoDados();
        const int revenda = con1->Aplicacao->Revenda();
        con1->Aplicacao->SetBancoDados("SQLSERVER");

        // The second and third modules: one trimmed line.
        auto umaLinha = [&](auto* modulo, const char* nome) {
            SCOPED_TRACE(nome);
            dms::db::SQLDataSet& sds = modulo->Sds(nome);
            sds.SetCommandText(linhas);
            // The handler is called by itself and the dataset is never opened, because the
            // database behind the test does not change with the setting. What counts is the
            // command text it leaves.
            modulo->sdsPadraoBeforeOpen(sds);
            const std::string texto = sds.CommandText();
            EXPECT_EQ(texto.find('\n'), std::string::npos) << texto;
            EXPECT_EQ(texto, kdt::Trim(texto));
            // The order is join, adapt, trim. Before the adaptation the text reads "  select first
            // 1 CEP from FAT_CEP order by CEP   ": the last line break has become one more
            // trailing blank, which the final trim removes.
            EXPECT_EQ(texto,
                      kdt::Trim(kdt::CompatBanco(kdt::SubstituiStr(linhas, "\n", " "), "SQLSERVER", revenda, false)));
        };
        umaLinha(con2, "sdsConRecall");
        umaLinha(con3, "sdsConCliente");
        // The first module trims without joining the lines.
        auto& det = con1->Sds("sdsConDet");
        det.SetCommandText(linhas);
        con1->sdsPadraoBeforeOpen(det);
        // The same expectation minus the replacement of line breaks; a handler shared by the three
        // modules would fail either here or in umaLinha.
        EXPECT_EQ(det.CommandText(), kdt::Trim(kdt::CompatBanco(linhas, "SQLSERVER", revenda, false)));
        EXPECT_EQ(det.CommandText(), kdt::Trim(det.CommandText()));

        // With parameters the text stays as it was bound, the values bound.
        auto& os = con1->Sds("sdsConOS");
        // The text is noted before the values are set, so the comparison covers the binding as
        // well as the handler.
        const std::string comParametros = os.CommandText();
        os.ParamByName("Empresa").SetInteger(1);
        os.ParamByName("Revenda").SetInteger(4321);
        os.ParamByName("Nro_OS").SetInteger(7);
        con1->sdsPadraoBeforeOpen(os);
        EXPECT_EQ(os.CommandText(), comParametros);
        auto& kit = con3->Sds("sdsConPecaKit");
        const std::string kitTexto = kit.CommandText();
        // No value is set on this dataset beforehand; its text has to stay the same all the same.
        con3->sdsPadraoBeforeOpen(kit);
        EXPECT_EQ(kit.CommandText(), kitTexto);

        // Other kinds adapt every statement before it opens.
        con1->Aplicacao->SetBancoDados("ORACLE");
        // This statement has a parameter and is still expected to be adapted, unlike those under
        // SQL Server above.
        const std::string oracle = "select first 1 CEP from FAT_CEP where CEP = :Cep";
        auto& recall = con2->Sds("sdsConRecall");
        recall.SetCommandText(oracle);
        con2->sdsPadraoBeforeOpen(recall);
        EXPECT_EQ(recall.CommandText(), kdt::CompatBanco(oracle, "ORACLE", revenda, false));
        // Guards the line before it: if CompatBanco returned this statement unchanged, a handler
        // that did nothing would pass too.
        EXPECT_NE(recall.CommandText(), oracle);

        // Puts the real kind back, since statements opened later in this session would otherwise
        // be adapted for Oracle.
        con1->Aplicacao->SetBancoDados(banco);
    });
}

}  // namespace
