// The frame every server module shares: statements adapted at binding and
// before open per database kind and form, the statement store, key flags
// after open, the life cycle in a session (lock, parameters, registration and
// its removal) and the shared methods over the binder.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/ds_server_module.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/module_catalog.h"
#include "dms/schema/create_database.h"
#include "dms/transport/construction_lock.h"
#include "dms/transport/session.h"
#include "kdt/compat_banco.h"
#include "kdt/strings.h"

namespace dms {
namespace {

constexpr const char* kSemParam = "select top 1 NOME from GER_EMPRESA with (nolock)";
constexpr const char* kComParam = "select NOME from GER_EMPRESA where EMPRESA = :Empresa and NOME = isnull(:Nome, '')";
constexpr const char* kAninhado =
    "select NOME from GER_EMPRESA\nwhere EMPRESA in (select EMPRESA from GER_REVENDA where REVENDA = :Revenda)";

ModuleDescription Descricao(const char* moduleClass, bool store, BeforeOpenForm form,
                            AdapterBranch branch = AdapterBranch::Session) {
    ModuleDescription d;
    d.moduleClass = moduleClass;
    d.serverClass = std::string("DSServerClass") + moduleClass;
    d.registeredUnder = std::string("Listof") + moduleClass;
    d.statementStore = store;
    d.beforeOpen = form;
    d.branch = branch;
    d.dataSets = {{"sdsSemParam", kSemParam}, {"sdsComParam", kComParam}, {"sdsAninhado", kAninhado}};
    d.providers = {{"dspComParam", "sdsComParam", "", kWhereKeyOnly, {"EMPRESA"}}};
    return d;
}

// A module whose description a test chooses before creating it.
class ModuloTeste : public ServerModuleOf<ModuloTeste> {
public:
    static ModuleDescription& Escolhida() {
        static ModuleDescription d = Descricao("TdmModuloTeste", false, BeforeOpenForm::A);
        return d;
    }
    static const ModuleDescription& Description() { return Escolhida(); }
    static const transport::MethodTable& OwnMethods() {
        static const transport::MethodTable t{transport::Method("Eco", &ModuloTeste::Eco)};
        return t;
    }
    std::string Eco(const std::string& s) { return s; }
    void BeforeOpen(const std::string& name) { sdsPadraoBeforeOpen(Sds(name)); }
    void AfterClose(const std::string& name) { sdsPadraoAfterClose(Sds(name)); }
};

// A session of the registry bound to the test's thread, with its parameters
// set to a database kind and branch 7.
class SessaoDeTeste {
public:
    explicit SessaoDeTeste(int id, const std::string& kind = "INTERBASE") : session_(id, nullptr), scope_(&session_) {
        registry_->ListofSession.Set(id, &session_);
        auto aplicacao = RetornaAplicacao();
        aplicacao->SetBancoDados(kind);
        aplicacao->SetRevenda(7);
    }
    ~SessaoDeTeste() {
        session_.ReleaseModules();
        registry_->ListofSession.Remove(session_.Id());
    }
    transport::Session& session() { return session_; }
    static void UsaRegistro() {
        static TListaUnitDatasnap registry;
        registry_ = &registry;
        SetListaUnitDatasnap(&registry);
    }

private:
    static inline TListaUnitDatasnap* registry_ = nullptr;
    transport::Session session_;
    transport::SessionScope scope_;
};

std::unique_ptr<ModuloTeste> Cria(const ModuleDescription& d) {
    ModuloTeste::Escolhida() = d;
    transport::ConstructionLock::Instance().Acquire();
    auto created = ModuleCatalog::FactoryOf<ModuloTeste>()();
    return std::unique_ptr<ModuloTeste>(static_cast<ModuloTeste*>(created.release()));
}

class ModulePattern : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SessaoDeTeste::UsaRegistro(); }
};

TEST_F(ModulePattern, StatementsAreAdaptedPerKindAndForm) {
    struct Caso {
        const char* kind;
        BeforeOpenForm form;
        const char* dataset;
        bool withValue;
        bool adaptedAtOpen;  // the text before open becomes the adapter's answer
    };
    const Caso casos[] = {
        // Firebird and Oracle: every open passes through the adapter.
        {"INTERBASE", BeforeOpenForm::A, "sdsSemParam", false, true},
        {"INTERBASE", BeforeOpenForm::A, "sdsComParam", true, true},
        {"ORACLE", BeforeOpenForm::A, "sdsAninhado", true, true},
        // SQL Server, form A: parameters and no nested select run as bound.
        {"SQLSERVER", BeforeOpenForm::A, "sdsSemParam", false, true},
        {"SQLSERVER", BeforeOpenForm::A, "sdsComParam", true, false},
        {"SQLSERVER", BeforeOpenForm::A, "sdsAninhado", false, true},
        // With the value rule, a nested select whose parameters are empty is not.
        {"SQLSERVER", BeforeOpenForm::AWhenValued, "sdsAninhado", false, false},
        {"SQLSERVER", BeforeOpenForm::AWhenValued, "sdsAninhado", true, true},
        // Form B adapts everything, on SQL Server too.
        {"SQLSERVER", BeforeOpenForm::B, "sdsComParam", true, true},
        // The simplest modules adapt only statements without parameters.
        {"INTERBASE", BeforeOpenForm::OnlyWithoutParameters, "sdsComParam", true, false},
        {"INTERBASE", BeforeOpenForm::OnlyWithoutParameters, "sdsSemParam", false, true},
    };
    int id = 100;
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.dataset);
        SessaoDeTeste sessao(++id, c.kind);
        auto m = Cria(Descricao("TdmModuloTeste", false, c.form));
        auto& sds = m->Sds(c.dataset);
        if (c.withValue && sds.Params().Count() > 0) sds.Params()[0].SetInteger(3);
        const std::string before = sds.CommandText();
        m->BeforeOpen(c.dataset);
        std::string copy = before;
        if (std::string(c.kind) == "SQLSERVER" && c.form != BeforeOpenForm::B) {
            for (auto& ch : copy)
                if (ch == '\n') ch = ' ';
            copy += " ";
        }
        const std::string adapted = kdt::Trim(kdt::CompatBanco(copy, c.kind, 7, false));
        if (c.adaptedAtOpen) {
            EXPECT_EQ(kdt::Trim(sds.CommandText()), adapted);
        } else {
            EXPECT_EQ(sds.CommandText(), before);
        }
        // Parameters always stay markers, never values in the text.
        if (sds.Params().Count() > 0) {
            EXPECT_EQ(sds.CommandText().find(" 3"), std::string::npos);
        }
    }
}

TEST_F(ModulePattern, StatementsWithParametersAreAdaptedAtBindingOnly) {
    SessaoDeTeste sessao(200, "INTERBASE");
    auto m = Cria(Descricao("TdmModuloTeste", false, BeforeOpenForm::A));
    EXPECT_EQ(m->Sds("sdsComParam").CommandText(), kdt::CompatBanco(kComParam, "INTERBASE", 7, true));
    EXPECT_EQ(m->Sds("sdsSemParam").CommandText(), kSemParam);  // no colon: adapted before each open instead

    auto d = Descricao("TdmModuloTeste", false, BeforeOpenForm::A);
    d.adaptsAtBinding = false;
    auto sem = Cria(d);
    EXPECT_EQ(sem->Sds("sdsComParam").CommandText(), kComParam);
}

TEST_F(ModulePattern, SqlServerStoreKeepsTheDesignedStatementAndBranchOneIsHonoured) {
    SessaoDeTeste sessao(201, "SQLSERVER");
    auto m = Cria(Descricao("TdmModuloTeste", true, BeforeOpenForm::A, AdapterBranch::One));
    auto& nested = m->Sds("sdsAninhado");
    const std::string designed = nested.CommandText();
    nested.ParamByName("Revenda").SetInteger(7);
    m->BeforeOpen("sdsAninhado");
    EXPECT_EQ(m->cdsComandosdsFor("sdsAninhado"), designed);
    EXPECT_EQ(nested.CommandText(),
              kdt::Trim(kdt::CompatBanco(kdt::SubstituiStr(designed, "\n", " ") + " ", "SQLSERVER", 1, false)));
    EXPECT_EQ(nested.ParamByName("Revenda").GetValue().AsInteger(), 7);
    nested.SetCommandText("select 1");
    m->AfterClose("sdsAninhado");
    EXPECT_EQ(nested.CommandText(), designed);

    // Without a store nothing is kept and nothing comes back.
    auto semStore = Cria(Descricao("TdmModuloTeste", false, BeforeOpenForm::A));
    semStore->Sds("sdsAninhado").ParamByName("Revenda").SetInteger(7);
    semStore->BeforeOpen("sdsAninhado");
    EXPECT_EQ(semStore->cdsComandosdsFor("sdsAninhado"), "");
}

TEST_F(ModulePattern, LifeCycleRegistersOncePerSessionAndForgetsWithTheSession) {
    auto d = Descricao("TdmModuloTeste", false, BeforeOpenForm::A);
    SessaoDeTeste a(300);
    auto primeiro = Cria(d);
    EXPECT_FALSE(transport::ConstructionLock::Instance().Held());
    EXPECT_EQ(primeiro->Aplicacao, RetornaAplicacao());
    EXPECT_EQ(ModuloTeste::OfSession(), primeiro.get());
    // A second instance in the same session leaves the first registered.
    auto segundo = Cria(d);
    EXPECT_EQ(ModuloTeste::OfSession(), primeiro.get());
    {
        SessaoDeTeste b(301);
        EXPECT_EQ(ModuloTeste::OfSession(), nullptr);  // not created in this session yet
        auto deB = Cria(d);
        EXPECT_EQ(ModuloTeste::OfSession(), deB.get());
    }
    // The registration goes with the module.
    primeiro.reset();
    EXPECT_EQ(ModuloTeste::OfSession(), nullptr);
    // Not registered when the description says so.
    d.registeredUnder.clear();
    auto livre = Cria(d);
    EXPECT_EQ(ModuloTeste::OfSession(), nullptr);
}

TEST_F(ModulePattern, ForgettingASessionDropsEverythingItHeld) {
    SessaoDeTeste a(400);
    auto m = Cria(Descricao("TdmModuloTeste", false, BeforeOpenForm::A));
    auto aplicacao = RetornaAplicacao();
    ASSERT_NE(aplicacao, nullptr);
    ListaUnitDatasnap()->ListofMetodo.Set(400, "TdmModuloTeste.Eco");
    ListaUnitDatasnap()->ForgetSession(400);
    EXPECT_TRUE(a.session().Closed());
    EXPECT_EQ(ModuloTeste::OfSession(), nullptr);
    EXPECT_FALSE(ListaUnitDatasnap()->ListofMetodo.Contains(400));
    // A fresh parameters object is created on the next use.
    EXPECT_NE(RetornaAplicacao(), aplicacao);
    // Forgetting an id that nothing holds changes nothing.
    EXPECT_NO_THROW(ListaUnitDatasnap()->ForgetSession(999));
}

TEST_F(ModulePattern, SharedMethodsGoThroughTheBinder) {
    SessaoDeTeste a(500);
    auto m = Cria(Descricao("TdmModuloTeste", false, BeforeOpenForm::A));
    auto call = [&](const std::string& name, nlohmann::json params) {
        const transport::MethodSpec* spec = m->Methods().Find(name);
        if (!spec) throw std::runtime_error("no method " + name);
        transport::MethodCall c{a.session(), params, {}};
        return spec->invoke(*m, c);
    };
    EXPECT_NO_THROW(call("SetaConexao", nlohmann::json::array({nullptr})));
    EXPECT_NO_THROW(call("CriadmServer", nlohmann::json::array()));
    EXPECT_NO_THROW(call("FechaSds", nlohmann::json::array({"sdsSemParam"})));
    EXPECT_THROW(call("FechaSds", nlohmann::json::array({"sdsNaoExiste"})), std::exception);
    EXPECT_EQ(call("eco", nlohmann::json::array({"x"})), "x");  // names without regard to case
}

// Key flags after open, on a real dataset of a fresh database.
TEST_F(ModulePattern, KeyRulesAfterOpen) {
    const std::string folder = ::testing::TempDir() + "/module_pattern_keys";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/keys.fdb";
    std::filesystem::remove(file);
    schema::CreateDatabase(file, true);
    db::Connection c;
    c.SetKind("INTERBASE");
    db::DriverSettings d;
    d.driverName = "Firebird";
    d.params = {"DataBase=" + file, "User_Name=SYSDBA"};
    c.SetDriver(d);
    c.Open();
    db::SQLDataSet sds("sdsRevenda", &c);
    sds.SetCommandText("select EMPRESA, REVENDA, NOME_FANTASIA from GER_REVENDA");
    sds.Open();
    const unsigned key = db::pfInUpdate | db::pfInWhere | db::pfInKey;

    TDSServerModule::MarcaChaves(sds, {"EMPRESA", "FALTANTE", "REVENDA"}, MissingKey::Skip, {"NOME_FANTASIA"});
    EXPECT_EQ(sds.FieldByName("EMPRESA").ProviderFlags(), key);
    EXPECT_EQ(sds.FieldByName("REVENDA").ProviderFlags(), key);
    EXPECT_EQ(sds.FieldByName("NOME_FANTASIA").ProviderFlags(), 0u);

    EXPECT_NO_THROW(TDSServerModule::MarcaChaves(sds, {"EMPRESA", "FALTANTE"}, MissingKey::LastOptional));
    EXPECT_EQ(sds.FieldByName("NOME_FANTASIA").ProviderFlags(), unsigned(db::pfInUpdate));
    EXPECT_THROW(TDSServerModule::MarcaChaves(sds, {"FALTANTE", "EMPRESA"}, MissingKey::LastOptional), std::exception);
    EXPECT_THROW(TDSServerModule::MarcaChaves(sds, {"EMPRESA", "FALTANTE"}, MissingKey::Refuse), std::exception);
    sds.Close();
    c.Close();
}

}  // namespace
}  // namespace dms
