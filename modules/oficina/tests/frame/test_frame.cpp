// The workshop module as a desktop client meets it: created in a logged-in
// session on its first call, it takes the session's general, general-
// functions and connection modules, registers once per session, serves its
// providers with the update keys of each dataset, keeps joined descriptive
// columns out of the writes, and on SQL Server leaves statements with
// parameters as they were bound.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "pacote_teste.h"
#include "dms/db/dataset.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/module_catalog.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"
#include "dms/transport/session.h"
#include "kdt/compat_banco.h"

namespace {

using dms::TdmOficinaServer;
using dms::client::DataPacket;
using dms::client::ServerError;
using Json = nlohmann::json;
using namespace dms::oficina::teste;
using namespace std::chrono_literals;

constexpr const char* kOficina = "TdmOficinaServer";
// The demo vehicle whose insurance policy and traffic fine the provider tests read and change.
constexpr const char* kChassi = "9BWZZZ377VT004251";

// Gives the tests a look at the server side of a session, so that what the client receives can be
// compared with the module that produced it.
class OficinaFrameTest : public dms::testing::ModuleSuite {
public:
    // Hides the base class's function of the same name and therefore calls it explicitly, with the
    // extra column added to the database before the tests open any dataset.
    static void SetUpTestSuite() {
        // A non-key column of the mechanics' objectives, so that the flags of
        // the other columns show.
        ModuleSuite::SetUpTestSuite([](const std::string& database) {
            RunStatements(database, {"alter table GER_OBJETIVO_MECANICO add VAL_OBJETIVO numeric(15,2)"});
        });
    }

protected:
    // Looks the module up without creating it. The result is null when the session is gone, when
    // the module has not been created there, or when the object has another type. The session owns
    // the object, so the pointer is good only while the session lives.
    static TdmOficinaServer* Modulo(int id) {
        dms::transport::Session* s = dms::SessionById(id);
        return s ? dynamic_cast<TdmOficinaServer*>(s->FindModule(kOficina)) : nullptr;
    }
};

// Follows one session from before the module exists to after the disconnect, so the order of the
// steps matters: the general modules come first, then the workshop module, a second instance, and
// the end of the session.
TEST_F(OficinaFrameTest, TheModuleTakesTheSessionModulesAndRegistersOnlyTheFirstInstance) {
    auto c = Session();
    const int id = c->SessionId();
    c->Call("TdmGeralServer", "CriadmServer", {""});
    c->Call("TdmFuncoesGeraisServer", "CriadmServer", {""});
    // Not created yet: the accessor answers nothing and creates nothing.
    InSession(id, [] { EXPECT_EQ(dms::RetornadmOficinaServer(), nullptr); });
    // The lookup by name must find nothing either, otherwise the next call would not be the one
    // that creates the module.
    EXPECT_EQ(Modulo(id), nullptr);

    // This first call creates the module; the method itself returns nothing, which reaches the
    // client as JSON null.
    EXPECT_EQ(c->Call(kOficina, "CriadmServer").result, Json(nullptr));
    TdmOficinaServer* m = Modulo(id);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Description().serverClass, "DSServerClassDMOficina");
    EXPECT_EQ(m->Description().registeredUnder, "ListofdmOficinaServer");
    EXPECT_NE(m->Aplicacao, nullptr);
    auto* registro = dms::ListaUnitDatasnap();
    // The null checks come before the comparisons with the registry because two null pointers
    // would compare equal and hide a missing module.
    EXPECT_NE(m->dmGeralServer, nullptr);
    EXPECT_EQ(m->dmGeralServer, registro->ListofdmGeralServer.Get(id));
    EXPECT_NE(m->dmFuncoesGeraisServer, nullptr);
    EXPECT_EQ(m->dmFuncoesGeraisServer, registro->ListofdmFuncoesGeraisServer.Get(id));
    // The test never calls the connection module by name, yet the workshop module must hold the
    // session's instance of it.
    EXPECT_NE(m->dmConexaoServer, nullptr);
    EXPECT_EQ(m->dmConexaoServer, registro->ListofdmConexaoServer.Get(id));
    // These two modules were not called in this session, and creating the workshop module leaves
    // their pointers null.
    EXPECT_EQ(m->dmCACServer, nullptr);
    EXPECT_EQ(m->dmPecaServer, nullptr);
    EXPECT_EQ(m->iPvIDSessao, 0);  // CriadmServer records nothing
    EXPECT_EQ(registro->ListofdmOficinaServer.Get(id), m);

    InSession(id, [&] {
        EXPECT_EQ(dms::RetornadmOficinaServer(), m);
        // FactoryOf returns the factory, and the second pair of parentheses runs it. The extra
        // instance is built inside the session, where it could take over the registry entry; the
        // accessor must go on answering the first one.
        auto segundo = dms::ModuleCatalog::FactoryOf<TdmOficinaServer>()();
        ASSERT_NE(segundo, nullptr);
        EXPECT_EQ(dms::RetornadmOficinaServer(), m);
        // Destroying the second instance must not remove the entry of the first, so the accessor
        // is asked once more.
        segundo.reset();
        EXPECT_EQ(dms::RetornadmOficinaServer(), m);
    });

    // FechaSds closes one of the module's datasets and refuses other names.
    c->GetRecords(kOficina, "dspSecao", {{"Empresa", 1}, {"Revenda", 1}});
    // The provider read just before works on this dataset, so there is something to close; the
    // dataset name is accepted, while the next two calls show that a provider name and an unknown
    // name are refused.
    EXPECT_NO_THROW(c->Call(kOficina, "FechaSds", {"sdsSecao"}));
    EXPECT_FALSE(m->Sds("sdsSecao").Active());
    EXPECT_THROW(c->Call(kOficina, "FechaSds", {"dspSecao"}), ServerError);
    EXPECT_THROW(c->Call(kOficina, "FechaSds", {"sdsNaoExiste"}), ServerError);
    // The refused calls leave the session with the same module object.
    EXPECT_EQ(Modulo(id), m);

    const int idFim = id;
    c->Disconnect();
    // The server ends the session some time after the client disconnects, so the test polls every
    // 25 ms, at most 200 times, about 5 seconds. From here on m may point to a destroyed object
    // and is not used again.
    for (int i = 0; i < 200 && dms::SessionById(idFim); ++i) std::this_thread::sleep_for(25ms);
    EXPECT_FALSE(registro->ListofdmOficinaServer.Contains(idFim));
}

// Reads the static description, so it needs neither a session nor an instance of the module.
TEST_F(OficinaFrameTest, TheCatalogueHasEveryProviderOfTheWorkshopScreens) {
    const auto& providers = TdmOficinaServer::Description().providers;
    int comSql = 0;
    int doCliente = 0;
    std::map<std::string, int> nomes;
    for (const auto& p : providers) {
        ++nomes[p.provider];
        // A provider without a statement of its own depends on the client to send one, so it must
        // carry the option that permits this.
        if (p.sql.empty()) {
            ++doCliente;
            EXPECT_NE(p.options & dms::kClientStatement, 0u) << p.provider;
        } else {
            ++comSql;
        }
    }
    // The two fixed totals add up to 119 providers. Adding or removing one means changing the
    // matching number here.
    EXPECT_EQ(comSql, 74);
    EXPECT_EQ(doCliente, 45);
    // The totals alone would not notice a name listed twice in place of another, so each name must
    // occur exactly once.
    for (const auto& [nome, vezes] : nomes) EXPECT_EQ(vezes, 1) << nome;
}

// The flags each provider's dataset carries after it opens.
struct CasoFlags {
    std::string provider;
    // Sent as the dataset's parameters, spelled as each statement declares them: the insurance
    // history takes Chassi, the fines take CHASSI.
    Json params;
    // Only the columns named here are compared; others in the packet are not looked at.
    std::map<std::string, Flags> flags;
    // The exact number of rows the demo data yields for these parameters, so a case also shows
    // that its filter works.
    std::size_t linhas;
};

TEST_F(OficinaFrameTest, EachDatasetMarksItsKeysAfterOpening) {
    // Key columns expect kChave, other columns of the dataset's own table kGrava, and joined
    // columns kNenhuma; kPadrao marks columns left at their defaults. The insurance history has no
    // kGrava column: all six columns of its record form the key, dates and deductible included.
    const std::vector<CasoFlags> casos{
        {"dspSecao",
         {{"Empresa", 1}, {"Revenda", 1}},
         {{"EMPRESA", kChave}, {"REVENDA", kChave}, {"SECAO_OFICINA", kChave}},
         2},
        {"dspTipoServico",
         {{"Empresa", 1}, {"Revenda", 1}},
         {{"EMPRESA", kChave}, {"REVENDA", kChave}, {"TIPO_SERVICO", kChave}, {"TIPO_SERVICO_OS", kGrava}},
         5},
        // The objectives keep the default flags on their other columns.
        {"dspObjetivoMecanico",
         {{"Empresa", 1}, {"Revenda", 2}, {"Mecanico", 31}},
         {{"EMPRESA", kChave},
          {"REVENDA", kChave},
          {"MECANICO", kChave},
          {"ANO_MES", kChave},
          {"VAL_OBJETIVO", kPadrao}},
         2},
        {"dspTipoSeguroUsuario",
         {{"Tipo", 1}},
         {{"TIPO_SEGURO", kChave}, {"USUARIO", kChave}, {"PERMISSAO_MANUTENCAO", kGrava}, {"LOGIN", kNenhuma}},
         1},
        {"dspHistoricoSeguro",
         {{"Chassi", kChassi}, {"Usuario", 3}},
         {{"TIPO_SEGURO", kChave},
          {"CHASSI", kChave},
          {"SEGURADORA", kChave},
          {"VLR_FRANQUIA", kChave},
          {"DTA_INICIAL", kChave},
          {"DTA_TERMINO", kChave},
          {"DES_TIPO_SEGURO", kNenhuma},
          {"PERMISSAO_MANUTENCAO", kNenhuma}},
         1},
        {"dspMultas",
         {{"CHASSI", kChassi}},
         {{"CHASSI", kChave},
          {"COD_MULTA", kChave},
          {"GUIA", kChave},
          {"CONDUTOR", kGrava},
          {"VAL_UFIR", kGrava},
          {"NOME", kNenhuma}},
         1},
        // Without a handler every column keeps update and where.
        {"dspAltMecanico",
         {{"Empresa", 1}, {"Revenda", 2}, {"Mecanico", 31}},
         {{"EMPRESA", kPadrao}, {"MECANICO", kPadrao}, {"NOME", kPadrao}},
         1},
    };
    auto c = Session();
    for (const CasoFlags& caso : casos) {
        // Adds the provider's name to any failure in this round, since all cases run through the
        // same lines.
        SCOPED_TRACE(caso.provider);
        const DataPacket p = c->GetRecords(kOficina, caso.provider, caso.params);
        EXPECT_EQ(p.rows.size(), caso.linhas);
        for (const auto& [campo, esperado] : caso.flags) {
            const auto* f = Campo(p, campo);
            // A missing column ends the test here, because the next line reads through the
            // pointer.
            ASSERT_NE(f, nullptr) << campo;
            EXPECT_EQ(f->flags, esperado) << campo;
        }
    }
}

TEST_F(OficinaFrameTest, JoinedColumnsAreNeitherWrittenNorDemanded) {
    auto c = Session();
    const DataPacket historico = c->GetRecords(kOficina, "dspHistoricoSeguro", {{"Chassi", kChassi}, {"Usuario", 3}});
    // The type's description is required in its own table; here it is not.
    ASSERT_NE(Campo(historico, "DES_TIPO_SEGURO"), nullptr);
    EXPECT_FALSE(Campo(historico, "DES_TIPO_SEGURO")->required);
    EXPECT_FALSE(Campo(historico, "PERMISSAO_MANUTENCAO")->required);
    const DataPacket multas = c->GetRecords(kOficina, "dspMultas", {{"CHASSI", kChassi}});
    EXPECT_FALSE(Campo(multas, "NOME")->required);
    EXPECT_FALSE(Campo(multas, "VAL_UFIR")->required);
    // The counterpart of the checks above: a key of the fines table stays required, so the flag
    // was not simply cleared on every column.
    EXPECT_TRUE(Campo(multas, "GUIA")->required);

    // A change of the policy's end written by key, with the joined columns
    // in the client's row: they do not reach the insurance record.
    const Json original{{"TIPO_SEGURO", 1},
                        {"CHASSI", kChassi},
                        {"SEGURADORA", "SEGURADORA EXEMPLO"},
                        {"VLR_FRANQUIA", 1500},
                        {"DTA_INICIAL", "2026-01-01"},
                        {"DTA_TERMINO", "2026-12-31"},
                        {"DES_TIPO_SEGURO", "SEGURO TOTAL"},
                        {"PERMISSAO_MANUTENCAO", "S"}};
    // DTA_TERMINO is itself part of the key, so the row has to be found by its original value,
    // 2026-12-31, while 2027-06-30 is written. The values also carry changed texts for the two
    // joined columns, which belong to other tables.
    const Json r = c->Provider(kOficina, "dspHistoricoSeguro", "applyUpdates",
                               {{"delta",
                                 {{"fields", Json::array()},
                                  {"changes", Json::array({{{"state", "modify"},
                                                            {"original", original},
                                                            {"values",
                                                             {{"DTA_TERMINO", "2027-06-30"},
                                                              {"DES_TIPO_SEGURO", "OUTRO TEXTO"},
                                                              {"PERMISSAO_MANUTENCAO", "N"}}}}})}}},
                                {"maxErrors", -1}});
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    EXPECT_EQ(SqlText(*c, "select cast(DTA_TERMINO as varchar(10)) from OFI_FICHA_SEGURO where TIPO_SEGURO = 1"),
              "2027-06-30");
    // The change asked for 'OUTRO TEXTO' and, in the permission, for 'N'; both tables must still
    // hold what they had before.
    EXPECT_EQ(SqlText(*c, "select DES_TIPO_SEGURO from OFI_TIPO_SEGURO where TIPO_SEGURO = 1"), "SEGURO TOTAL");
    EXPECT_EQ(SqlText(*c, "select PERMISSAO_MANUTENCAO from OFI_TIPO_SEGURO_USUARIO where TIPO_SEGURO = 1"), "S");
}

// A fine's driver is a customer: one whose code is a 14-digit CNPJ is
// written whole and read back with his name.
TEST_F(OficinaFrameTest, AFineWhoseDriverHasACnpjIsWrittenAndNamed) {
    auto c = Session();
    // The code exceeds 2147483647, the largest 32-bit integer, so it survives the round trip only
    // if every step keeps 64 bits.
    const std::int64_t condutor = 98765432000198;
    // The other tests read the chassis' one demo fine: this one goes however the test ends.
    struct Remove {
        // The guard is declared after the client it refers to and is therefore destroyed first,
        // while the session can still run the delete.
        dms::client::Client& c;
        ~Remove() {
            // A destructor is noexcept by default: an exception leaving it would end the process,
            // so a failed delete is swallowed.
            try {
                RunDml(c, "delete from OFI_FICHA_MULTA where COD_MULTA = 7 and GUIA = 'G-0007'");
            } catch (...) {
            }
        }
    } limpeza{*c};
    const Json r = c->Provider(kOficina, "dspMultas", "applyUpdates",
                               {{"delta",
                                 {{"fields", Json::array()},
                                  {"changes", Json::array({{{"state", "insert"},
                                                            {"values",
                                                             {{"CHASSI", kChassi},
                                                              {"COD_MULTA", 7},
                                                              {"GUIA", "G-0007"},
                                                              {"CONDUTOR", condutor},
                                                              {"VAL_UFIR", 3.5}}}}})}}},
                                {"maxErrors", -1}});
    EXPECT_EQ(r["errorCount"], 0) << r.dump();
    // Reads the fine back through the provider, because the driver's name comes from the join and
    // was not part of the insert.
    const DataPacket multas = c->GetRecords(kOficina, "dspMultas", {{"CHASSI", kChassi}});
    // The cells of a row are addressed by position, so the three positions are first looked up by
    // field name.
    std::size_t cod = 0, cond = 0, nome = 0;
    for (std::size_t i = 0; i < multas.fields.size(); ++i) {
        if (multas.fields[i].name == "COD_MULTA") cod = i;
        if (multas.fields[i].name == "CONDUTOR") cond = i;
        if (multas.fields[i].name == "NOME") nome = i;
    }
    bool achou = false;
    for (const auto& linha : multas.rows) {
        // std::get throws if the cell holds another type, so this also requires the codes to
        // arrive as 64-bit integers.
        if (std::get<std::int64_t>(linha[cod]) != 7) continue;
        achou = true;
        EXPECT_EQ(std::get<std::int64_t>(linha[cond]), condutor);
        // The cell gives only a view into the packet's text; it is copied to a string to be
        // compared with the name stored for the same customer code.
        EXPECT_EQ(std::string(std::get<std::string_view>(linha[nome])),
                  SqlText(*c, "select NOME from FAT_CLIENTE where CLIENTE = 98765432000198").get<std::string>());
    }
    // Without this the test would pass even if the loop never met fine 7 and compared nothing.
    EXPECT_TRUE(achou);
}

TEST_F(OficinaFrameTest, OnSqlServerStatementsWithParametersKeepTheirTextAndBoundValues) {
    auto c = Session({{kOficina}});
    const int id = c->SessionId();
    TdmOficinaServer* m = Modulo(id);
    ASSERT_NE(m, nullptr);
    InSession(id, [&] {
        // The session's own database kind is kept here and put back at the end, since the lines
        // between pretend to be on other databases.
        const std::string banco = m->Aplicacao->BancoDados();
        m->Aplicacao->SetBancoDados("SQLSERVER");
        const int revenda = m->Aplicacao->Revenda();

        // With parameters: the text stays as it was bound.
        auto& secao = m->Sds("sdsSecao");
        const std::string comParametros = secao.CommandText();
        secao.ParamByName("Empresa").SetInteger(1);
        secao.ParamByName("Revenda").SetInteger(7);
        // Calls the handler directly instead of opening the dataset, so the rewriting can be
        // checked for any database kind without sending the adapted text to the test's own
        // database.
        m->sdsPadraoBeforeOpen(secao);
        EXPECT_EQ(secao.CommandText(), comParametros);

        // A nested select with parameters too; no value goes into the text.
        auto& aux = m->Sds("sdsAux");
        const std::string aninhado =
            "select * from OFI_SECAO where EMPRESA = :Empresa and SECAO_OFICINA in\n"
            "(select SECAO_OFICINA from OFI_SECAO where REVENDA = :Revenda)";
        aux.SetCommandText(aninhado);
        aux.ParamByName("Empresa").SetInteger(1);
        // A number that does not occur in the statement, so finding it in the text afterwards
        // would mean that the bound value had been written into it.
        aux.ParamByName("Revenda").SetInteger(4321);
        m->sdsPadraoBeforeOpen(aux);
        EXPECT_EQ(aux.CommandText(), aninhado);
        EXPECT_EQ(aux.CommandText().find("4321"), std::string::npos);

        // Without parameters: adapted on every open.
        auto& aux2 = m->Sds("sdsAux2");
        const std::string semParametros = "select first 1 CEP from FAT_CEP order by CEP";
        aux2.SetCommandText(semParametros);
        m->sdsPadraoBeforeOpen(aux2);
        EXPECT_EQ(aux2.CommandText(), kdt::CompatBanco(semParametros, "SQLSERVER", revenda, false));
        // The expected text comes from the same function the handler is compared with; this line
        // makes sure that function really changed the statement, otherwise equality would prove
        // nothing.
        EXPECT_NE(aux2.CommandText(), semParametros);

        // Other kinds adapt every statement before it opens, parameters or not.
        m->Aplicacao->SetBancoDados("ORACLE");
        // Contains both a parameter and a clause that needs adapting. On SQL Server the parameter
        // would keep the text as it is; here the text must change all the same.
        const std::string oracle = "select first 1 SECAO_OFICINA from OFI_SECAO where EMPRESA = :Empresa";
        aux.SetCommandText(oracle);
        aux.ParamByName("Empresa").SetInteger(1);
        m->sdsPadraoBeforeOpen(aux);
        EXPECT_EQ(aux.CommandText(), kdt::CompatBanco(oracle, "ORACLE", revenda, false));
        EXPECT_NE(aux.CommandText(), oracle);

        m->Aplicacao->SetBancoDados(banco);
    });
}

}  // namespace
