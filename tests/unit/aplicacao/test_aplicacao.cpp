/*
 * Checks the start values of TAplicacao, the setters that do more than store, and the table that
 * reads and writes its properties by name. The fixture puts a FakeHooks behind the objects, so a
 * test sets the hook fields first, calls a setter and then looks at both the object and the
 * recorded calls. By-name access is compared with the typed accessors, as both must end in the
 * same fields. The last test stands apart from the fixture and checks the member order of the JSON
 * for the web client.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

#include <kdt/dates.h>
#include <kdt/strings.h>

#include "dms/aplicacao.h"
#include "dms/aplicacao_properties.h"
#include "dms/mensagem_web.h"
#include "dms/diretorio_exportacao.h"
#include "fake_hooks.h"

namespace dms {
namespace {

// GoogleTest builds a new fixture for each test, so the hook records start empty. The hooks must
// be installed before a TAplicacao is built, because its constructor already calls them, and are
// taken away while the hooks object still exists.
class AplicacaoTest : public ::testing::Test {
protected:
    void SetUp() override { SetAplicacaoHooks(&hooks); }
    void TearDown() override { SetAplicacaoHooks(nullptr); }
    FakeHooks hooks;
};

// --- defaults ------------------------------------------------------------

// The start values of a new parameters object that are not empty, zero or
// false (DataProcessamento: today, checked on its own).
const std::map<std::string, PropertyValue>& DefaultsNotEmpty() {
    // Comparing two values also compares the type they hold, so each entry spells out its type: an
    // Integer property needs std::int32_t(30), and 30.0 would not be equal to it.
    static const std::map<std::string, PropertyValue> defaults = {
        {"VersaoBD", std::string("5.19")},
        {"ReleaseBD", std::string("-1")},
        {"VersaoEIS", std::string("7.0")},
        {"RevendaMontadora", std::string("N")},
        {"Redirecionador", std::string("N")},
        {"UsuarioOracle", std::string("KDT")},
        {"TempoLock", std::int32_t(-1)},
        {"CaixaUsuarioRevenda", std::int32_t(-1)},
        {"ImpressoraUsuarioRomaneio", std::int32_t(-1)},
        {"PosicaoForm", std::int32_t(30)},
        {"PctMaxMemoriaUsada", std::int32_t(85)},
        {"Idioma", std::int32_t(1)},
        {"VersaoOracle", 12.0},
        {"DirArquivosWebPadrao", std::string("DocumentosWeb\\")},
        {"SenhadoBanco", std::string("torvaquelim")},
    };
    return defaults;
}

// The start value of a property other than DataProcessamento.
PropertyValue ExpectedDefault(const PropertyInfo& info) {
    // The table goes first and the type's zero value is the fallback: TempoLock is listed and
    // gives -1, Empresa is not and gives the integer 0.
    if (auto it = DefaultsNotEmpty().find(std::string(info.name)); it != DefaultsNotEmpty().end()) return it->second;
    switch (info.type) {
        case PropertyType::Integer: return std::int32_t(0);
        case PropertyType::Double:
        // Dates are held as a double, so DateTime shares the start value of Double.
        case PropertyType::DateTime: return 0.0;
        case PropertyType::Text: return std::string();
        case PropertyType::Boolean: return false;
        case PropertyType::Int64: return std::int64_t(0);
    }
    // Reached only for a type the switch does not name.
    return {};
}

TEST_F(AplicacaoTest, NewObjectHasTheDocumentedDefaults) {
    // The date is taken on both sides of the construction, so a run across midnight still passes
    // with either day.
    const kdt::TDateTime before = kdt::Date();
    TAplicacao a;
    const kdt::TDateTime after = kdt::Date();

    for (const PropertyInfo& info : AplicacaoProperties()) {
        SCOPED_TRACE(std::string(info.name));
        PropertyValue value = GetAplicacaoProperty(a, info.name);
        if (info.name == "DataProcessamento") {
            double d = std::get<double>(value);
            EXPECT_TRUE(d == before || d == after);
            // Dropping the fraction must change nothing: a value such as 45000.5 would turn into
            // 45000 and fail.
            EXPECT_EQ(d, static_cast<double>(static_cast<long long>(d)));  // no time of day
        } else {
            EXPECT_EQ(value, ExpectedDefault(info));
        }
    }
    EXPECT_EQ(a.MarcaCherry(), (std::vector<std::string>{"CHE", "CH", "CHER", "CAOA"}));
    EXPECT_EQ(a.MarcaHyundai(), (std::vector<std::string>{"HYU", "HYUN", "HYD", "HMB"}));
    EXPECT_EQ(a.UsuarioAutenticacaoFederada().Usuario, 0);
    EXPECT_TRUE(a.UsuarioAutenticacaoFederada().Login.empty());
    EXPECT_FALSE(a.MensagemPergunta());
    EXPECT_FALSE(a.MensagemWebConfirmacao());
    EXPECT_FALSE(a.AguardandoCallback());
    EXPECT_EQ(a.PilhaCallback(), 0);
    EXPECT_TRUE(a.VersaoOk());
}

TEST_F(AplicacaoTest, DefaultDatabasePasswordIsASetting) {
    TAplicacao::SetDefaultDatabasePassword("outra");
    TAplicacao changed;
    // The default password is shared by all objects built later, so the usual one has to come back
    // here, or the tests that expect it from DefaultsNotEmpty would fail. The object built in
    // between keeps the value it started with.
    TAplicacao::SetDefaultDatabasePassword("torvaquelim");
    TAplicacao shipped;
    EXPECT_EQ(changed.SenhadoBanco(), "outra");
    EXPECT_EQ(shipped.SenhadoBanco(), "torvaquelim");
}

TEST_F(AplicacaoTest, ConstructionZeroesTheTransportPortOnlyBeforeTheServerStarts) {
    { TAplicacao a; }
    EXPECT_EQ(hooks.portZeroed, 1);
    // With the server running, a new object must leave the port alone, so the count stays at 1.
    hooks.serverStarted = true;
    { TAplicacao a; }
    EXPECT_EQ(hooks.portZeroed, 1);
    EXPECT_TRUE(hooks.acertaPorta.empty());
    EXPECT_TRUE(hooks.activeUsers.empty());
}

// The export folder exists twice: once in the object and once in a shared variable. The setter
// writes both, while building another object empties only the shared one, so the first object
// still answers its own folder.
TEST_F(AplicacaoTest, ConstructionEmptiesTheExportFolder) {
    TAplicacao first;
    first.SetDirArquivosExportacao("/srv/exporta");
    EXPECT_EQ(GetVarDiretorioExportacao(), "/srv/exporta");
    TAplicacao second;
    EXPECT_EQ(GetVarDiretorioExportacao(), "");
    EXPECT_EQ(first.DirArquivosExportacao(), "/srv/exporta");
}

// --- writers with effects --------------------------------------------------

TEST_F(AplicacaoTest, MarcaDecidesTessalVW) {
    struct Case {
        const char* tipoMarca;
        const char* marca;
        bool tessalVW;
    };
    // AUDI turns the flag on whatever the brand type, VW does so only with type A, and other
    // brands turn it off. Upper and lower case count as different, so "vw" with type A gives
    // false.
    const Case cases[] = {
        {"", "AUDI", true}, {"C", "AUDI", true}, {"A", "VW", true},    {"C", "VW", false},
        {"", "VW", false},  {"A", "FORD", false}, {"A", "vw", false}, {"A", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tipoMarca) + "/" + c.marca);
        TAplicacao a;
        a.SetTessalVW(!c.tessalVW);  // the brand overrides what was there
        // The type goes in before the brand, so that it is already there when SetMarca decides the
        // flag.
        a.SetTipoMarca(c.tipoMarca);
        a.SetMarca(c.marca);
        EXPECT_EQ(a.TessalVW(), c.tessalVW);
    }
}

// While the brand is AUDI, writing false has no visible effect. Under FORD the flag starts as
// false again and can be written freely.
TEST_F(AplicacaoTest, TessalVWStaysTrueForAudi) {
    TAplicacao a;
    a.SetMarca("AUDI");
    a.SetTessalVW(false);
    EXPECT_TRUE(a.TessalVW());
    a.SetMarca("FORD");
    EXPECT_FALSE(a.TessalVW());
    a.SetTessalVW(true);
    EXPECT_TRUE(a.TessalVW());
}

// Unlike AUDI, the VW brand lets a later SetTessalVW(false) through, and neither setter may throw
// while the VW parameters are shown.
TEST_F(AplicacaoTest, TessalVWWithVWParametersShownStoresTheFlagWithoutFailing) {
    TAplicacao a;
    a.SetMostrarParametrosVW(true);
    a.SetTipoMarca("A");
    EXPECT_NO_THROW(a.SetMarca("VW"));
    EXPECT_TRUE(a.TessalVW());
    EXPECT_NO_THROW(a.SetTessalVW(false));
    EXPECT_FALSE(a.TessalVW());
}

TEST_F(AplicacaoTest, PortaReachesTheServerInterfaceOnlyWhileItHasNoPort) {
    TAplicacao a;
    hooks.hasServerInterface = true;
    // Neither zero nor an empty text is passed on to the server interface, though one is present
    // and has no port yet.
    a.SetPorta("0");
    a.SetPorta("");
    EXPECT_TRUE(hooks.acertaPorta.empty());
    EXPECT_EQ(a.Porta(), "");

    a.SetPorta("230");
    EXPECT_EQ(hooks.acertaPorta, std::vector<int>{230});

    // Each of the two blocking conditions is tried alone: 231 meets a port already recorded, 232
    // meets no interface. The recorded calls stay at 230, yet the object stores the new text in
    // both cases.
    hooks.portRecorded = true;
    a.SetPorta("231");
    hooks.portRecorded = false;
    hooks.hasServerInterface = false;
    a.SetPorta("232");
    EXPECT_EQ(hooks.acertaPorta, std::vector<int>{230});
    EXPECT_EQ(a.Porta(), "232");
}

TEST_F(AplicacaoTest, PortaThatIsNotANumberRaisesAfterStoring) {
    TAplicacao a;
    hooks.hasServerInterface = true;
    EXPECT_THROW(a.SetPorta("abc"), kdt::ConvertError);
    // The text is stored before it is converted, so the bad value stays in the object after the
    // exception.
    EXPECT_EQ(a.Porta(), "abc");
    // With a port already recorded the conversion is not reached, so even "xyz" passes.
    hooks.portRecorded = true;
    EXPECT_NO_THROW(a.SetPorta("xyz"));
}

TEST_F(AplicacaoTest, LoginUsuarioUpdatesTheSessionsRowOfTheUsersList) {
    TAplicacao a;
    hooks.sessionId = 42;
    // An empty login is not reported to the users list.
    a.SetLoginUsuario("");
    EXPECT_TRUE(hooks.activeUsers.empty());
    a.SetLoginUsuario("JOAO");
    ASSERT_EQ(hooks.activeUsers.size(), 1u);
    EXPECT_EQ(hooks.activeUsers[0].sessionId, 42);
    EXPECT_EQ(hooks.activeUsers[0].acao, "A");
    EXPECT_EQ(hooks.activeUsers[0].ultimoAcesso, 0.0);
    EXPECT_EQ(hooks.activeUsers[0].nome, "JOAO");
    EXPECT_EQ(a.LoginUsuario(), "JOAO");
}

// A filled URL_API_VESK hides the object's own address without overwriting it, so emptying it
// brings the first address back. Reading by name follows the same rule.
TEST_F(AplicacaoTest, APIVeskDMSAnswersTheConfiguredAddressFirst) {
    TAplicacao a;
    a.SetAPIVeskDMS("https://cliente/api");
    EXPECT_EQ(a.APIVeskDMS(), "https://cliente/api");
    a.SetURL_API_VESK("https://config/api");
    EXPECT_EQ(a.APIVeskDMS(), "https://config/api");
    EXPECT_EQ(GetAplicacaoProperty(a, "APIVeskDMS"), PropertyValue(std::string("https://config/api")));
    a.SetURL_API_VESK("");
    EXPECT_EQ(a.APIVeskDMS(), "https://cliente/api");
}

// --- run-time property table -----------------------------------------------

TEST_F(AplicacaoTest, PropertyTableListsEveryPropertyOnce) {
    const auto& properties = AplicacaoProperties();
    // Adding or removing a property means changing this count as well.
    EXPECT_EQ(properties.size(), 292u);
    std::set<std::string> names;
    // Names are compared in upper case because the lookup ignores case; two names differing only
    // in case would make the set smaller than the table.
    for (const PropertyInfo& info : properties) names.insert(kdt::UpperCase(info.name));
    EXPECT_EQ(names.size(), properties.size());

    const std::pair<const char*, PropertyType> sample[] = {
        {"BancoDados", PropertyType::Text},       {"Empresa", PropertyType::Integer},
        {"VersaoOracle", PropertyType::Double},   {"TessalVW", PropertyType::Boolean},
        {"DataProcessamento", PropertyType::DateTime}, {"dPbUltimoVlrNaoFiscal", PropertyType::Double},
        {"UsuarioGWM", PropertyType::Text},       {"CodigoPDVQRVesk", PropertyType::Integer},
    };
    for (const auto& [name, type] : sample) {
        const PropertyInfo* info = FindAplicacaoProperty(name);
        // Has to be an ASSERT, as the next check reads through the pointer.
        ASSERT_NE(info, nullptr) << name;
        EXPECT_EQ(info->type, type) << name;
    }
    // Comparing the pointers shows that both spellings lead to the same table entry.
    EXPECT_EQ(FindAplicacaoProperty("bancodados"), FindAplicacaoProperty("BANCODADOS"));
    EXPECT_EQ(FindAplicacaoProperty("MensagemWebService"), nullptr);
    // The lookup does not trim, so a trailing blank makes the name unknown.
    EXPECT_EQ(FindAplicacaoProperty("BancoDados "), nullptr);
}

// Each property is found by its name in any letter case and answers its
// start value; the property table's own default is that value too.
TEST_F(AplicacaoTest, EveryPropertyIsReachableByNameWithItsDefault) {
    TAplicacao a;
    const double hoje = kdt::Date();
    for (const PropertyInfo& info : AplicacaoProperties()) {
        SCOPED_TRACE(std::string(info.name));
        const PropertyValue esperado = info.name == "DataProcessamento" ? PropertyValue(hoje) : ExpectedDefault(info);
        EXPECT_EQ(GetAplicacaoProperty(a, kdt::UpperCase(info.name)), esperado);
        EXPECT_EQ(GetAplicacaoProperty(a, kdt::LowerCase(info.name)), esperado);
        if (info.name != "DataProcessamento") EXPECT_EQ(info.defaultValue(), esperado);
    }
    // Checks the other direction: a misspelt name in DefaultsNotEmpty would match no property and
    // otherwise go unnoticed.
    for (const auto& [nome, valor] : DefaultsNotEmpty()) EXPECT_NE(FindAplicacaoProperty(nome), nullptr) << nome;
}

// Each value is read back right after it is written, because a later write may change what an
// earlier property answers, as URL_API_VESK does for APIVeskDMS. The hooks report no server
// interface here, which lets Porta take "vPorta" although it is not a number.
TEST_F(AplicacaoTest, EveryPropertyRoundTripsByName) {
    TAplicacao a;
    int n = 0;
    for (const PropertyInfo& info : AplicacaoProperties()) {
        SCOPED_TRACE(std::string(info.name));
        ++n;
        PropertyValue value;
        switch (info.type) {
            // The running number makes the values differ, so a getter tied to another property's
            // field shows up: the third property gets 1003, 3.25 or 45003.5, depending on its
            // type.
            case PropertyType::Integer: value = std::int32_t(1000 + n); break;
            case PropertyType::Double: value = n + 0.25; break;
            case PropertyType::DateTime: value = 45000.5 + n; break;
            case PropertyType::Text: value = "v" + std::string(info.name); break;
            case PropertyType::Boolean: value = true; break;
            // Customer codes: 14 digits, past 32 bits.
            case PropertyType::Int64: value = std::int64_t(98765432000198) + n; break;
        }
        SetAplicacaoProperty(a, kdt::LowerCase(info.name), value);
        EXPECT_EQ(GetAplicacaoProperty(a, info.name), value);
    }
    // The typed accessors see the same fields.
    EXPECT_EQ(a.BancoDados(), "vBancoDados");
    EXPECT_TRUE(a.UsaVeskTef());
}

// Writing by name has to run the same setter as the typed call; storing the field directly would
// neither reach the hook nor set the flag.
TEST_F(AplicacaoTest, SetPropertyGoesThroughTheWriter) {
    TAplicacao a;
    hooks.hasServerInterface = true;
    SetAplicacaoProperty(a, "Porta", std::string("227"));
    EXPECT_EQ(hooks.acertaPorta, std::vector<int>{227});
    SetAplicacaoProperty(a, "Marca", std::string("AUDI"));
    EXPECT_TRUE(a.TessalVW());
}

// An unknown name raises out_of_range for reading and writing alike, and a value of another type
// raises invalid_argument. Nothing is converted, so the text "1" is refused for the integer
// Empresa, which keeps its 0.
TEST_F(AplicacaoTest, SetPropertyRejectsUnknownNamesAndWrongKinds) {
    TAplicacao a;
    EXPECT_THROW(SetAplicacaoProperty(a, "NaoExiste", std::string("x")), std::out_of_range);
    EXPECT_THROW(GetAplicacaoProperty(a, "NaoExiste"), std::out_of_range);
    EXPECT_THROW(SetAplicacaoProperty(a, "Empresa", std::string("1")), std::invalid_argument);
    EXPECT_THROW(SetAplicacaoProperty(a, "BancoDados", std::int32_t(1)), std::invalid_argument);
    EXPECT_THROW(SetAplicacaoProperty(a, "TessalVW", 1.0), std::invalid_argument);
    EXPECT_EQ(a.Empresa(), 0);
}

}  // namespace
}  // namespace dms

// The web-client exchange objects travel with their members in the order of
// their fields.
TEST(WebClientJson, MembersKeepTheOrderOfTheFields) {
    // Takes the first place of each quoted name and fails when one is missing or stands before the
    // previous one. The quotes keep "id" from matching inside a longer name, and case counts, so
    // "Tipo" and "tipo" are different members.
    auto ordem = [](const std::string& json, std::vector<std::string> nomes) {
        std::size_t anterior = 0;
        for (const auto& n : nomes) {
            const std::size_t at = json.find("\"" + n + "\"");
            if (at == std::string::npos || at < anterior) return false;
            anterior = at;
        }
        return true;
    };
    dms::TResultadoSelRegistro r;
    EXPECT_TRUE(ordem(r.ToJson(), {"listaSelecionados", "descSelecionados", "selecionados", "retorno"})) << r.ToJson();
    dms::TMensagemWebConfirmacao c;
    // listaSelecionados is a member of the selection result checked above, so finding it last
    // shows that the nested object is written out after its own name.
    EXPECT_TRUE(ordem(c.ToJson(), {"id", "Tipo", "Resposta", "Observacao", "ResultadoSelRegistro", "listaSelecionados"}))
        << c.ToJson();
    dms::TMensagemWebPergunta p(1000, dms::ttPergunta);
    EXPECT_TRUE(ordem(p.ToJson(), {"id", "tipo", "mensagem", "nomeComponente", "tempoEmSegundo", "dadosSelRegistro"}))
        << p.ToJson();
}
