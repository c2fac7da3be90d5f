// The shared before-open handler of server modules: statements adapted to
// the database kind at open, the SQL Server path that keeps designed
// statements and parameters bound, and the key flags after open.
#include <gtest/gtest.h>

#include "dms/aplicacao.h"
#include "dms/db/dataset.h"
#include "dms/ds_server_module.h"
#include "kdt/compat_banco.h"

namespace dms {
namespace {

class ModuloTeste : public TDSServerModule {
public:
    explicit ModuloTeste(const std::string& kind, bool comandos) {
        Aplicacao = std::make_shared<TAplicacao>();
        Aplicacao->SetBancoDados(kind);
        Aplicacao->SetRevenda(1);
        if (comandos) UsaComandosds();
        DeclareDataSets({{"sdsSemParam", "select top 1 NOME from GER_EMPRESA with (nolock)"},
                         {"sdsComParam", "select NOME from GER_EMPRESA where EMPRESA = :Empresa and NOME = isnull(:Nome, '')"},
                         {"sdsAninhado",
                          "select NOME from GER_EMPRESA where EMPRESA in (select EMPRESA from GER_REVENDA where REVENDA = :Revenda)"}});
        BindToSession(nullptr);
    }
    const transport::MethodTable& Methods() const override {
        static const transport::MethodTable t = PatternMethods<TDSServerModule>();
        return t;
    }
    void BeforeOpen(const std::string& name) { sdsPadraoBeforeOpen(Sds(name)); }
    void AfterClose(const std::string& name) { sdsPadraoAfterClose(Sds(name)); }
};

TEST(ModulePattern, FirebirdAdaptsEveryStatementAtOpen) {
    ModuloTeste m("INTERBASE", false);
    m.BeforeOpen("sdsSemParam");
    EXPECT_EQ(m.Sds("sdsSemParam").CommandText(),
              kdt::CompatBanco("select top 1 NOME from GER_EMPRESA with (nolock)", "INTERBASE"));
    EXPECT_EQ(m.Sds("sdsSemParam").CommandText().find("top"), std::string::npos);
    // Adapted once at bind time (statements with parameters) and again at open: the same text.
    const std::string bound = m.Sds("sdsComParam").CommandText();
    m.BeforeOpen("sdsComParam");
    EXPECT_EQ(m.Sds("sdsComParam").CommandText(), bound);
    EXPECT_NE(bound.find(":Empresa"), std::string::npos);
    EXPECT_EQ(m.Sds("sdsComParam").Params().Count(), 2u);
}

TEST(ModulePattern, SqlServerKeepsDesignedStatementsAndBindsParameters) {
    ModuloTeste m("SQLSERVER", true);
    // Without parameters: adapted (trimmed, line feeds to blanks).
    m.BeforeOpen("sdsSemParam");
    EXPECT_EQ(m.Sds("sdsSemParam").CommandText().back(), ')');
    // With parameters and no nested select: runs as designed; the text is kept.
    const std::string designed = m.Sds("sdsComParam").CommandText();
    m.Sds("sdsComParam").ParamByName("Empresa").SetInteger(1);
    m.BeforeOpen("sdsComParam");
    EXPECT_EQ(m.Sds("sdsComParam").CommandText(), designed);
    EXPECT_EQ(m.cdsComandosdsFor("sdsComParam"), designed);
    // A nested select with a parameter value: adapted, the parameter still a marker.
    auto& nested = m.Sds("sdsAninhado");
    nested.ParamByName("Revenda").SetInteger(7);
    m.BeforeOpen("sdsAninhado");
    EXPECT_NE(nested.CommandText().find(":Revenda"), std::string::npos);
    EXPECT_EQ(nested.CommandText().find("7"), std::string::npos);
    EXPECT_EQ(nested.ParamByName("Revenda").GetValue().AsInteger(), 7);
    // After close the designed statement comes back.
    nested.SetCommandText("select 1");
    m.AfterClose("sdsAninhado");
    EXPECT_EQ(nested.CommandText(), m.cdsComandosdsFor("sdsAninhado"));
}

TEST(ModulePattern, FechaSdsOfAnUnknownNameRaises) {
    ModuloTeste m("INTERBASE", false);
    EXPECT_NO_THROW(m.FechaSds("sdsSemParam"));
    EXPECT_THROW(m.FechaSds("sdsNaoExiste"), std::exception);
}

}  // namespace
}  // namespace dms
