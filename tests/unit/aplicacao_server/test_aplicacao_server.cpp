// The parameter server class: its published methods, the single getters and
// setters, the bulk update, its life with the session, and one round trip
// over TCP.
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/aplicacao_hooks.h"
#include "dms/aplicacao_server.h"
#include "dms/client/client.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/server_interface.h"
#include "dms/testing/support.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

using nlohmann::json;
using dms::TAplicacao;
using dms::TAplicacaoServer;

namespace {

// Records what the parameters' writers ask of the server interface.
struct Hooks : dms::AplicacaoHooks {
    // Ports in the order they were asked for. An empty list proves that a writer stored its value
    // without reaching out.
    std::vector<int> acertaPorta;
    std::vector<std::string> usuarios;
    // Fixed answers: the writers see a server interface that is present and a port not yet
    // recorded.
    bool HasServerInterface() override { return true; }
    bool PortRecorded() override { return false; }
    void AcertaPorta(int porta) override { acertaPorta.push_back(porta); }
    // Keeps only the user name; the other arguments are not looked at by the tests.
    void ActiveUsersRes(std::int64_t, const std::string&, double, const std::string& nome) override {
        usuarios.push_back(nome);
    }
};

// A session bound to the thread, its registry, hooks and parameter server.
class AplicacaoServerTest : public ::testing::Test {
protected:
    // The order counts. The registry and hooks are set and the session is bound to the thread
    // before the server is created, because its constructor takes the parameters object of the
    // current session, or has one made and registered.
    void SetUp() override {
        dms::SetListaUnitDatasnap(&registry);
        dms::SetAplicacaoHooks(&hooks);
        scope = std::make_unique<dms::transport::SessionScope>(&session);
        server = std::make_unique<TAplicacaoServer>();
        ASSERT_NE(server->Aplicacao, nullptr);
    }
    // Undone in reverse. The server goes first, while its session is still bound and the registry
    // still set, because its destruction removes the session's parameters from that registry.
    void TearDown() override {
        server.reset();
        scope.reset();
        dms::SetAplicacaoHooks(nullptr);
        dms::SetListaUnitDatasnap(nullptr);
    }

    // Looked up on each call, as a test may replace the server and with it the parameters object.
    // A reference kept across such a change would dangle.
    TAplicacao& app() { return *server->Aplicacao; }

    // Calls a published method as the transport does; answers the result and
    // leaves the final parameters in finalParams.
    json Call(const std::string& method, json params = json::array()) {
        // Find answers null for an unknown name. The exception turns a misspelled name into a
        // readable test failure instead of a null dereference.
        const dms::transport::MethodSpec* spec = server->Methods().Find(method);
        if (!spec) throw std::runtime_error("no method " + method);
        dms::transport::MethodCall call{session, params, json()};
        json result = spec->invoke(*server, call);
        // Reached only when invoke returns. After a refused call finalParams still holds what the
        // previous call left.
        finalParams = call.finalParams;
        return result;
    }

    dms::TListaUnitDatasnap registry;
    Hooks hooks;
    dms::transport::Session session{77, nullptr};
    std::unique_ptr<dms::transport::SessionScope> scope;
    std::unique_ptr<TAplicacaoServer> server;
    json finalParams;
};

// Calls a published method as the transport does.
json Call(TAplicacaoServer& server, dms::transport::Session& session, const std::string& method,
          json params = json::array()) {
    // For tests that build their own server and session without the fixture. The final parameters
    // are dropped here.
    const dms::transport::MethodSpec* spec = server.Methods().Find(method);
    if (!spec) throw std::runtime_error("no method " + method);
    dms::transport::MethodCall call{session, params, json()};
    return spec->invoke(server, call);
}

// --- bulk-update packets -------------------------------------------------------

json Pacote(std::vector<json> rows) {
    // One row per variable: its name, then one cell for each value type in the order of the
    // fields. The row builders below depend on this order, so a field moved here must be moved in
    // all of them.
    return {{"fields",
             {{{"name", "VARIAVEL"}, {"type", "string"}, {"size", 60}},
              {{"name", "VALORS"}, {"type", "string"}, {"size", 255}},
              {{"name", "VALORF"}, {"type", "double"}},
              {{"name", "VALORB"}, {"type", "boolean"}},
              {{"name", "VALORD"}, {"type", "datetime"}}}},
            {"rows", rows}};
}
// Fills VALORS and leaves the other value cells null. The braces give a JSON array and not an
// object, because the elements are not name and value pairs.
json S(const std::string& nome, const std::string& v) { return {nome, v, nullptr, nullptr, nullptr}; }
json F(const std::string& nome, double v) { return {nome, nullptr, v, nullptr, nullptr}; }
json B(const std::string& nome, bool v) { return {nome, nullptr, nullptr, v, nullptr}; }
// In a packet cell the moment is plain ISO text, since the field already says datetime. A single
// method parameter needs the $datetime wrapper instead.
json D(const std::string& nome, const std::string& iso) { return {nome, nullptr, nullptr, nullptr, iso}; }
// A row without a value. It stops the update with false when the name is known, and is passed over
// when the name is unknown.
json Nulo(const std::string& nome) { return {nome, nullptr, nullptr, nullptr, nullptr}; }

// --- the published methods ----------------------------------------------------------

TEST_F(AplicacaoServerTest, PublishesEveryGetterAndSetterWithItsExactName) {
    const auto& metodos = server->Methods().List();
    // 67 getters (GetDtaCompilacao among them), 269 setters, AtualizaVariaveis
    // and the remote administration's EncerraPID and ExecutaComandoWinAdm.
    EXPECT_EQ(metodos.size(), 67u + 269u + 1u + 2u);
    // Starts at 1 for GetDtaCompilacao, which is published apart from the accessor table. The
    // table itself therefore holds 66 getters.
    int getters = 1, setters = 0;
    for (const auto& m : TAplicacaoServer::Acessores()) {
        (m.acesso == TAplicacaoServer::Acesso::Getter ? getters : setters)++;
    }
    EXPECT_EQ(getters, 67);
    EXPECT_EQ(setters, 269);
    // Lookup is case-insensitive: no two names may differ only in case.
    std::set<std::string> upper;
    // The insert fails when two names become equal in upper case. Such a pair would make lookup
    // ambiguous, and one of the two methods could never be called.
    for (const auto& m : metodos) {
        EXPECT_TRUE(upper.insert(kdt::UpperCase(m.name)).second) << m.name;
        EXPECT_EQ(server->Methods().Find(m.name)->name, m.name);
    }
    for (const char* name : {"getCodigoPDVQRVesk", "getDataEncerramento", "getUsaVeskTef", "getVeskTefPasta",
                             "getVeskTefPastaReq", "GettxtContingenciaNFe", "GetbPbUsouUsaComprovanteNaoFiscalVinculado",
                             "setDataEncerramento", "setImprimirDireto", "SetBiTributacao", "SettxtContingenciaNFe",
                             "SetURLAzure", "SetURL_API_VESK", "SetspbChavePublica", "AtualizaVariaveis",
                             "GetDtaCompilacao", "SetWsNfeCartaCorrecaoSVC", "GetWsRecepcaoDpec", "EncerraPID",
                             "ExecutaComandoWinAdm"}) {
        auto* spec = server->Methods().Find(name);
        ASSERT_NE(spec, nullptr) << name;
        // Finding the method is not enough: lookup ignores case, so "GetDataEncerramento" would
        // find "getDataEncerramento" as well. Only the stored name shows the published spelling,
        // with its mix of get, Get, set and Set.
        EXPECT_EQ(spec->name, name);
    }
    // Served by no method.
    for (const char* name : {"GetTempoLock", "SetTempoLock", "SetHost", "SetMostrarAGCO", "GetScopo"}) {
        EXPECT_EQ(server->Methods().Find(name), nullptr) << name;
    }
}

TEST(AtualizaVariaveisNames, ListTheNamesInOrderWithGrupoUsuTwice) {
    const auto& nomes = TAplicacaoServer::NomesAtualizaVariaveis();
    EXPECT_EQ(nomes.size(), 240u);
    // A set keeps one copy of each name, so the 240 entries shrink to 239 and exactly one name is
    // repeated. The last check names it.
    EXPECT_EQ(std::set<std::string_view>(nomes.begin(), nomes.end()).size(), 239u);
    EXPECT_EQ(nomes.front(), "AgendCamin");
    EXPECT_EQ(nomes.back(), "AutenticaVeskDMS");
    EXPECT_EQ(std::count(nomes.begin(), nomes.end(), "GrupoUsu"), 2);
}

// Values go in through the writers and come out through the published names, which do not always
// match the property: GettxtContingenciaNFe answers DiretorioTxtContigencia. GetDtaCompilacao and
// GetVersaoBD answer texts that nothing in this test has set.
TEST_F(AplicacaoServerTest, GettersAnswerTheProperties) {
    app().SetEmpresa(3);
    app().SetBancoDados("FIREBIRD");
    app().SetBitributacao(true);
    app().SetdPbUltimoVlrNaoFiscal(12.5);
    // Hours, minutes and seconds all differ from zero, so a getter that dropped the time of day
    // would be caught. The answer is wrapped in $datetime and carries milliseconds.
    app().SetDataEncerramento(kdt::EncodeDateTime(2025, 1, 31, 10, 20, 30, 0));
    app().SetDiretorioTxtContigencia("/dados/contingencia");
    app().SetNfeAmbiente(2);
    app().SetAPIVeskDMS("https://api.principal/");
    struct Case {
        const char* method;
        json expected;
    };
    const Case cases[] = {
        {"GetEmpresa", 3},
        {"GetBancoDados", "FIREBIRD"},
        {"GetBitributacao", true},
        {"GetdPbUltimoVlrNaoFiscal", 12.5},
        {"getDataEncerramento", {{"$datetime", "2025-01-31T10:20:30.000"}}},
        {"GettxtContingenciaNFe", "/dados/contingencia"},
        {"GetNfeAmbiente", 2},
        {"GetAPIVeskDMS", "https://api.principal/"},
        {"GetDtaCompilacao", "24/03/2026 - 13:10"},
        {"GetVersaoBD", "5.19"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Call(c.method), c.expected) << c.method;
        // A getter takes no parameters and so hands back an empty list, not null.
        EXPECT_EQ(finalParams, json::array()) << c.method;
    }
    // The API address answers through its reader: URL_API_VESK wins when set.
    app().SetURL_API_VESK("https://api.local/");
    EXPECT_EQ(Call("GetAPIVeskDMS"), "https://api.local/");
}

TEST_F(AplicacaoServerTest, SettersWriteThroughTheWriters) {
    struct Case {
        const char* method;
        json param;
        // Reads the value back through the property, and where the writer does more than store,
        // checks that effect too.
        std::function<bool(TAplicacao&)> check;
    };
    // Brand AUDI also turns TessalVW on, and port "230" reaches the hook as the number 230.
    // setDataEncerramento takes a wrapped moment or a day number, while the processing date,
    // password change and reminder setters take day/month/year text: "05/03/2025 09:10" is 5
    // March. The last code, 4294967297, is 2^32 + 1 and would read back as 1 if cut to 32 bits.
    const Case cases[] = {
        {"SetEmpresa", 4, [](TAplicacao& a) { return a.Empresa() == 4; }},
        {"SetPct_Usuario", 2.5, [](TAplicacao& a) { return a.Pct_Usuario() == 2.5; }},
        {"SetNomeUsuario", "MARIA", [](TAplicacao& a) { return a.NomeUsuario() == "MARIA"; }},
        {"SetMarca", "AUDI", [](TAplicacao& a) { return a.Marca() == "AUDI" && a.TessalVW(); }},
        {"SetBiTributacao", true, [](TAplicacao& a) { return a.Bitributacao(); }},
        {"SettxtContingenciaNFe", "/c", [](TAplicacao& a) { return a.DiretorioTxtContigencia() == "/c"; }},
        {"SetURLAzure", "https://azure/", [](TAplicacao& a) { return a.URLAzure() == "https://azure/"; }},
        {"setImprimirDireto", true, [](TAplicacao& a) { return a.ImprimirDireto(); }},
        {"setDataEncerramento", {{"$datetime", "2025-02-28T00:00:00.000"}},
         [](TAplicacao& a) { return a.DataEncerramento() == kdt::EncodeDate(2025, 2, 28); }},
        {"setDataEncerramento", 45000.5, [](TAplicacao& a) { return a.DataEncerramento() == 45000.5; }},
        {"SetDataProcessamento", "31/01/2025",
         [](TAplicacao& a) { return a.DataProcessamento() == kdt::EncodeDate(2025, 1, 31); }},
        {"SetDtaUltTrocaSenha", "01/02/2025 08:30:15",
         [](TAplicacao& a) { return a.DtaUltTrocaSenha() == kdt::EncodeDateTime(2025, 2, 1, 8, 30, 15, 0); }},
        {"SetDataLembrar", "05/03/2025 09:10",
         [](TAplicacao& a) { return a.DataLembrar() == kdt::EncodeDateTime(2025, 3, 5, 9, 10, 0, 0); }},
        {"SetPorta", "230", [this](TAplicacao& a) { return a.Porta() == "230" && hooks.acertaPorta == std::vector{230}; }},
        // Customer codes are whole numbers past 32 bits.
        {"SetCodigo_do_Cliente", 98765432000198,
         [](TAplicacao& a) { return a.Codigo_do_Cliente() == 98765432000198; }},
        {"SetClienteRevenda", 12345678909, [](TAplicacao& a) { return a.ClienteRevenda() == 12345678909; }},
        {"SetClienteOSGarantiaFabrica", 4294967297,
         [](TAplicacao& a) { return a.ClienteOSGarantiaFabrica() == 4294967297; }},
    };
    // All cases write to the same parameters object, so values pile up and each check looks only
    // at what its own setter touches.
    for (const auto& c : cases) {
        // A setter has no result, which arrives as JSON null.
        EXPECT_EQ(Call(c.method, json::array({c.param})), nullptr) << c.method;
        EXPECT_TRUE(c.check(app())) << c.method;
        // The one parameter comes back in the final parameters, as the client also sees in the
        // round trip over TCP.
        EXPECT_EQ(finalParams.size(), 1u) << c.method;
    }
    // A property with a setter and no getter is written all the same.
    Call("SetMecanicoUsuario", {7});
    EXPECT_EQ(app().MecanicoUsuario(), 7);
}

TEST_F(AplicacaoServerTest, ParametersOfTheWrongKindOrCountAreRefused) {
    struct Case {
        const char* method;
        json params;
    };
    // A braced value becomes a one-element list, so {"1"} is a single text parameter. Kinds are
    // not converted: text is no number, 1 is no Boolean and 1.5 is no integer. Ranges count as
    // well: 4294967297 does not fit a 32-bit property, a customer code may have no fraction, and
    // 18446744073709551615 is beyond a signed 64-bit integer. An empty list, a second value or a
    // parameter for a getter fails on the count.
    const Case cases[] = {
        {"SetEmpresa", {"1"}},          {"SetEmpresa", {1.5}},
        {"SetNomeUsuario", {5}},        {"SetTessalVW", {1}},
        {"SetPct_Usuario", {"2,5"}},    {"setDataEncerramento", {"31/01/2025"}},
        {"SetDataProcessamento", {45000}}, {"SetEmpresa", json::array()},
        {"GetEmpresa", {1}},            {"SetEmpresa", {1, 2}},
        {"SetEmpresa", {4294967297}},   {"SetClienteRevenda", {98765432000198.5}},
        {"SetClienteRevenda", {"98765432000198"}}, {"SetCodigo_do_Cliente", {18446744073709551615u}},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(Call(c.method, c.params), dms::transport::ParamsError) << c.method << " " << c.params;
    }
    // The refusal comes before the writer runs. Had {1, 2} been taken with its first value, the
    // company would now be 1.
    EXPECT_EQ(app().Empresa(), 0);
}

// These parameters are of the right kind, so they pass the parameter check and fail later, in the
// conversion. The caller gets ConvertError and not ParamsError. Even empty text is an error and
// does not become a zero date.
TEST_F(AplicacaoServerTest, SettersRaiseTheConversionAndWriterErrors) {
    for (const char* texto : {"32/01/2025", "31-01-2025", "", "ontem"}) {
        EXPECT_THROW(Call("SetDataProcessamento", {texto}), kdt::ConvertError) << texto;
    }
    // Here the text is accepted as it stands by the published method, and it is the port that
    // cannot be made a number.
    EXPECT_THROW(Call("SetPorta", {"abc"}), kdt::ConvertError);
}

// --- AtualizaVariaveis ------------------------------------------------------------

TEST_F(AplicacaoServerTest, AtualizaVariaveisAppliesTheRows) {
    const double fim = kdt::EncodeDate(2025, 1, 31);
    struct Case {
        const char* name;
        // Applied from first to last. The order is part of several cases, because some writers
        // also change another property or decide whether a later row takes effect.
        std::vector<json> rows;
        // True when no row failed; rows with unknown names do not count as failures. The first
        // failing row ends the update with false: rows before it stay applied, and rows after it
        // are not reached.
        bool result;
        // Runs for failed updates as well, to show what was kept and what was left alone.
        std::function<bool(TAplicacao&)> check;
    };
    // The first non-null cell in field order gives the value: "7" wins over 9 and true. It is
    // converted to the property's type: text "2" gives the integer 2, true gives -1, "1.234,5"
    // gives 1234.5, and 3e10 fails for a 32-bit integer. Names must match exactly, so "empresa"
    // and "Empresa " are passed over. A URL_API_VESK row is ignored once URL_AZURE holds text, but
    // applied if it comes first. Marca rewrites TessalVW, so the later of the two rows decides.
    const Case cases[] = {
        {"empty packet", {}, true, [](TAplicacao& a) { return a.Empresa() == 0 && a.Marca().empty(); }},
        {"number and numeric text", {F("Empresa", 1), S("Revenda", "2")}, true,
         [](TAplicacao& a) { return a.Empresa() == 1 && a.Revenda() == 2; }},
        {"names are exact", {F("empresa", 1), F("Empresa ", 2), S("TempoLock", "5")}, true,
         [](TAplicacao& a) { return a.Empresa() == 0 && a.TempoLock() == -1; }},
        {"all null, unknown name", {Nulo("Desconhecida"), F("Empresa", 3)}, true,
         [](TAplicacao& a) { return a.Empresa() == 3; }},
        {"first non-null column", {{"Revenda", "7", 9, true, nullptr}, {"Usuario", nullptr, 9, true, nullptr}}, true,
         [](TAplicacao& a) { return a.Revenda() == 7 && a.Usuario() == 9; }},
        {"Boolean to integer", {B("Gerente", true), B("Nr_Contato", false)}, true,
         [](TAplicacao& a) { return a.Gerente() == -1 && a.Nr_Contato() == 0; }},
        {"number and text to Boolean",
         {F("Homologacao", 2), F("UsaPAFECF", 0), S("HomologTEF", "true"), S("Usa_ECF", "-1"), B("CondFatur", false)},
         true,
         [](TAplicacao& a) {
             // Any number other than zero is true, so 2 counts as true and 0 as false. Text may be
             // a word or a number: "true" and "-1" both switch on.
             return a.Homologacao() && !a.UsaPAFECF() && a.HomologTEF() && a.Usa_ECF() && !a.CondFatur();
         }},
        {"text with decimal comma", {S("Pct_Usuario", "2,5"), S("Politica_1", "1.234,5"), S("GrupoUsu", "2,5")}, true,
         [](TAplicacao& a) { return a.Pct_Usuario() == 2.5 && a.Politica_1() == 1234.5 && a.GrupoUsu() == 2; }},
        {"number, Boolean and date to text",
         {F("Conexao", 1.5), B("NomeUsuario", true), D("StrMensagem", "2025-01-31T10:20:30.000")}, true,
         [](TAplicacao& a) {
             // Text takes the local form: 1.5 gets a decimal comma, true becomes "True" and the
             // date is written day first with its time.
             return a.Conexao() == "1,5" && a.NomeUsuario() == "True" && a.StrMensagem() == "31/01/2025 10:20:30";
         }},
        {"processing date from a date or a text",
         {D("DataProcessamento", "2025-01-31T00:00:00.000"), S("DtaUltTrocaSenha", "31/01/2025")}, true,
         [fim](TAplicacao& a) { return a.DataProcessamento() == fim && a.DtaUltTrocaSenha() == fim; }},
        {"processing date with a time", {D("DataProcessamento", "2025-01-31T10:20:30.000")}, true,
         [](TAplicacao& a) { return a.DataProcessamento() == kdt::EncodeDateTime(2025, 1, 31, 10, 20, 30, 0); }},
        {"renamed setters", {S("DiretorioTxtContigencia", "/cont"), S("URL_AZURE", "https://az/")}, true,
         [](TAplicacao& a) { return a.DiretorioTxtContigencia() == "/cont" && a.URLAzure() == "https://az/"; }},
        {"URL_AZURE first keeps URL_API_VESK", {S("URL_AZURE", "https://az/"), S("URL_API_VESK", "https://api/")},
         true, [](TAplicacao& a) { return a.URLAzure() == "https://az/" && a.URL_API_VESK().empty(); }},
        {"URL_API_VESK first is applied", {S("URL_API_VESK", "https://api/"), S("URL_AZURE", "https://az/")}, true,
         [](TAplicacao& a) { return a.URLAzure() == "https://az/" && a.URL_API_VESK() == "https://api/"; }},
        {"empty URL_AZURE lets URL_API_VESK through", {S("URL_AZURE", ""), S("URL_API_VESK", "https://api/")}, true,
         [](TAplicacao& a) { return a.URL_API_VESK() == "https://api/"; }},
        {"Marca after TessalVW writes it", {B("TessalVW", true), S("Marca", "FIAT")}, true,
         [](TAplicacao& a) { return !a.TessalVW(); }},
        {"TessalVW after Marca", {S("Marca", "FIAT"), B("TessalVW", true)}, true,
         [](TAplicacao& a) { return a.TessalVW(); }},
        {"known name with a null value", {F("Empresa", 5), Nulo("Revenda"), F("Usuario", 9)}, false,
         [](TAplicacao& a) { return a.Empresa() == 5 && a.Revenda() == 0 && a.Usuario() == 0; }},
        {"text that is no number", {F("Empresa", 5), S("Revenda", "abc"), F("Usuario", 9)}, false,
         [](TAplicacao& a) { return a.Empresa() == 5 && a.Revenda() == 0 && a.Usuario() == 0; }},
        {"text that is no date", {S("Marca", "VW"), S("DataProcessamento", "31/13/2025"), F("Usuario", 9)}, false,
         [](TAplicacao& a) { return a.Marca() == "VW" && a.Usuario() == 0; }},
        {"text that is no Boolean", {S("Homologacao", "talvez")}, false,
         [](TAplicacao& a) { return !a.Homologacao(); }},
        {"number out of the integer range", {F("Empresa", 3e10)}, false, [](TAplicacao& a) { return a.Empresa() == 0; }},
        {"customer codes past 32 bits", {F("Codigo_do_Cliente", 98765432000198), S("ClienteRevenda", "12345678909")},
         true,
         [](TAplicacao& a) { return a.Codigo_do_Cliente() == 98765432000198 && a.ClienteRevenda() == 12345678909; }},
        {"writer's error", {S("Porta", "abc"), F("Usuario", 9)}, false,
         [](TAplicacao& a) { return a.Usuario() == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old server must be gone before the new one is built. In the single assignment below,
        // the new object would be constructed first, find the session's parameters still
        // registered and take them over with the values of the previous case.
        server.reset();
        server = std::make_unique<TAplicacaoServer>();  // a fresh parameters object
        EXPECT_EQ(server->AtualizaVariaveis({Pacote(c.rows)}), c.result);
        EXPECT_TRUE(c.check(app()));
    }
}

// Both values are accepted and the update answers true, yet neither hook is called. Port "0" is
// still stored, so the writer skips only the outside call.
TEST_F(AplicacaoServerTest, AtualizaVariaveisRowsPortaZeroAndEmptyLoginStayInside) {
    EXPECT_TRUE(server->AtualizaVariaveis({Pacote({S("Porta", "0"), S("LoginUsuario", "")})}));
    EXPECT_TRUE(hooks.acertaPorta.empty());
    EXPECT_TRUE(hooks.usuarios.empty());
    EXPECT_EQ(app().Porta(), "0");
    // The same writers do reach out with other values.
    EXPECT_TRUE(server->AtualizaVariaveis({Pacote({S("Porta", "227"), S("LoginUsuario", "MARIA")})}));
    // Exactly one entry each: the earlier update with "0" and the empty name has added nothing,
    // not even late.
    EXPECT_EQ(hooks.acertaPorta, std::vector{227});
    EXPECT_EQ(hooks.usuarios, std::vector<std::string>{"MARIA"});
}

TEST_F(AplicacaoServerTest, AtualizaVariaveisFailsOnAMalformedPacket) {
    json semValorD = Pacote({Nulo("Empresa")});
    // Index 4 is VALORD. It is taken from the header and from the rows alike, so that both keep
    // the same width and the column is absent altogether.
    semValorD["fields"].erase(4);
    for (auto& row : semValorD["rows"]) row.erase(4);
    json linhaCurta = Pacote({});
    linhaCurta["rows"] = {{"Empresa", nullptr}};
    // The other shapes are a bare list, an object without fields, plain text, and a row whose
    // VALORF cell holds an object. Each must answer false and not raise, since the method reports
    // failure by its result.
    const json cases[] = {semValorD, linhaCurta, json::array(), json{{"rows", json::array()}}, "x",
                          Pacote({{"Empresa", nullptr, json::object(), nullptr, nullptr}})};
    for (const auto& p : cases) {
        EXPECT_FALSE(server->AtualizaVariaveis({p})) << p;
    }
    EXPECT_EQ(app().Empresa(), 0);
    // Through the transport the parameter must be a data packet.
    EXPECT_THROW(Call("AtualizaVariaveis", {"x"}), dms::transport::ParamsError);
    // On the wire a packet is an object with the single key $packet, which tells it apart from
    // ordinary JSON values.
    EXPECT_EQ(Call("AtualizaVariaveis", {{{"$packet", Pacote({F("Empresa", 8)})}}}), true);
    EXPECT_EQ(app().Empresa(), 8);
}

// --- life with the session -------------------------------------------------------

TEST(AplicacaoServerLife, CreationWritesTheProcessFiguresAndDestructionFreesTheParameters) {
    dms::testing::ServerHome home;
    dms::TFabricaZumaroServerService container({}, dms::ServerSettings::Load(home.path(), ""));
    dms::TdmServerInterface si(container);
    // Distinct values, so the checks below cannot confuse the two figures with each other or with
    // the zeros seen before the interface is set.
    si.dPbMemoriaUtilizada = 61.5;
    si.iPbMemoriaPrograma = 204800;
    dms::TListaUnitDatasnap registry;
    dms::SetListaUnitDatasnap(&registry);
    // The session number, 31, is the key under which the registry keeps this session's parameters.
    dms::transport::Session session(31, nullptr);
    {
        // The inner block ends the binding of session to thread before the process-wide pointers
        // are cleared and the local objects they refer to are destroyed.
        dms::transport::SessionScope scope(&session);
        // Asks for the parameters before any server exists, which creates and registers them.
        // Company 6 marks this object, so a fresh one can be recognised by its zero.
        auto existente = dms::RetornaAplicacao();
        existente->SetEmpresa(6);
        // Before the server interface exists the figures are zero.
        auto server = std::make_unique<TAplicacaoServer>();
        EXPECT_EQ(server->Aplicacao, existente);  // the session's own object
        EXPECT_EQ(existente->MemoriaUtilizada(), 0);
        // The process number does not depend on the server interface and is written even while the
        // memory figures are zero.
        EXPECT_EQ(existente->ProcessID(), static_cast<int>(::getpid()));
        // Destroying the server also ends the session's parameters: the entry for 31 leaves the
        // registry, though the server did not create that object itself.
        server.reset();
        EXPECT_FALSE(registry.ListofAplicacao.Contains(31));

        // The figures are copied from the interface when a server is created, so the interface has
        // to be set before the next one is built.
        dms::SetdmServerInterface(&si);
        server = std::make_unique<TAplicacaoServer>();
        EXPECT_NE(server->Aplicacao, existente);  // a fresh object once the first was freed
        EXPECT_EQ(server->Aplicacao->Empresa(), 0);
        EXPECT_EQ(server->Aplicacao->MemoriaUtilizada(), 61.5);
        EXPECT_EQ(server->Aplicacao->MemoriaPrograma(), 204800);
        // The same figures have to come out through the published getters, which is the way a
        // client reads them.
        EXPECT_EQ(Call(*server, session, "GetMemoriaPrograma"), 204800);
        EXPECT_EQ(Call(*server, session, "GetProcessID"), static_cast<int>(::getpid()));

        // An object registered since is not the instance's to free.
        auto outro = std::make_shared<TAplicacao>();
        // Replaces the entry behind the server's back. On destruction the server removes the entry
        // only if it still holds its own object, otherwise it would take away parameters that
        // belong to someone else.
        registry.ListofAplicacao.Set(31, outro);
        server.reset();
        EXPECT_EQ(registry.ListofAplicacao.Get(31), outro);
    }
    // Both pointers are process-wide and refer to locals of this test, so they are cleared before
    // those locals go out of scope.
    dms::SetdmServerInterface(nullptr);
    dms::SetListaUnitDatasnap(nullptr);
}

// --- over TCP ------------------------------------------------------------------------

TEST(AplicacaoServerHost, AtualizaVariaveisAndAGetterOverTcp) {
    dms::testing::ServerHome home;
    auto settings = dms::ServerSettings::Load(home.path(), "");
    // Listens on the loopback interface only, and on a free port, so the test does not depend on a
    // fixed port being available. Both are set before the container receives the settings.
    settings.bindAddress = "127.0.0.1";
    settings.portOverride = dms::testing::FreePort();
    dms::TFabricaZumaroServerService container({}, settings);
    container.DataModuleCreate();
    // Stops the test here when the server did not start, as the client would have nothing to
    // connect to.
    ASSERT_TRUE(container.Started());

    auto c = dms::client::Client::Connect(dms::testing::LoginOptions(home, container.Port()));
    // Kept to find this session's parameters in the registry at the end.
    const int id = c->SessionId();

    const json pacote = Pacote({F("Empresa", 1), S("Revenda", "2"), D("DataProcessamento", "2025-01-31T00:00:00.000")});
    // The update and the getters are separate calls on one connection. They agree only because the
    // session keeps its parameters object between calls. The text "2" has become the number 2 by
    // the time it is read back.
    EXPECT_EQ(c->Call("TAplicacaoServer", "AtualizaVariaveis", {{{"$packet", pacote}}}).result, true);
    EXPECT_EQ(c->Call("TAplicacaoServer", "GetEmpresa").result, 1);
    EXPECT_EQ(c->Call("TAplicacaoServer", "GetRevenda").result, 2);
    EXPECT_EQ(c->Call("TAplicacaoServer", "GetDtaCompilacao").result, "24/03/2026 - 13:10");
    // The client receives the final parameters next to the result, so a setter's value comes back
    // even though it returns nothing.
    EXPECT_EQ(c->Call("TAplicacaoServer", "SetNomeUsuario", {"JOAO"}).params, json::array({"JOAO"}));
    // The refusal crosses the connection as an error answer and surfaces as ServerError.
    // ADD_FAILURE records a failure without throwing, so the catch cannot swallow it.
    try {
        c->Call("TAplicacaoServer", "SetEmpresa", {"1"});
        ADD_FAILURE() << "a text accepted for an Integer";
    } catch (const dms::client::ServerError& e) {
        // The message must name the method, or a caller could not tell which of its calls was
        // refused.
        EXPECT_NE(std::string(e.what()).find("SetEmpresa"), std::string::npos) << e.what();
    }
    // The server runs inside the test process, so its registry can be read directly. The client is
    // still connected, which keeps the session and its parameters alive.
    auto* registry = dms::ListaUnitDatasnap();
    ASSERT_NE(registry, nullptr);
    auto app = registry->ListofAplicacao.Get(id);
    ASSERT_NE(app, nullptr);
    // The refused SetEmpresa has not ended the session: the name set before it is still there, and
    // so is the date from the first packet.
    EXPECT_EQ(app->NomeUsuario(), "JOAO");
    EXPECT_EQ(app->DataProcessamento(), kdt::EncodeDate(2025, 1, 31));
    EXPECT_EQ(app->ProcessID(), static_cast<int>(::getpid()));
}

}  // namespace
