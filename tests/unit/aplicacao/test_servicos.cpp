// The session parameters' services over a scripted database: DataHora's
// flags, the 15-minute cache of switches and the rollout-project rules.
#include <functional>

#include <gtest/gtest.h>

#include "dms/aplicacao.h"
#include "dms/aplicacao_hooks.h"
#include "dms/parametro_cache.h"
#include "kdt/dates.h"

namespace dms {
namespace {

// Test time in days, with the time of day as the fraction. Tests move it by hand, so the age of a
// cached value depends on no real clock.
double gClock = 0;
// SetClock is given this function's address, so the time has to live in a global. It is read anew
// on each call, and an assignment to gClock takes effect at once.
double TestClock() { return gClock; }

// Answers queries from a function and counts them.
struct QueryHooks : AplicacaoHooks {
    // Must be set before a query runs, since calling an empty std::function throws
    // std::bad_function_call. An empty optional stands for a query that found no row.
    std::function<std::optional<std::vector<ConsultaCampo>>(const std::string&, const std::vector<ConsultaParametro>&)>
        answer;
    // Raised before the answer runs, so a failing read counts too. A value served from the cache
    // never gets here and leaves the count unchanged, which is how the tests tell the two apart.
    int queries = 0;
    std::string lastSql;
    std::optional<std::vector<ConsultaCampo>> ConsultaPrimeiraLinha(
        const std::string& sql, const std::vector<ConsultaParametro>& params) override {
        ++queries;
        lastSql = sql;
        return answer(sql, params);
    }
};

ConsultaCampo Texto(const std::string& t) {
    ConsultaCampo c;
    c.isNull = false;
    c.text = t;
    return c;
}
// Carries a moment as a day number flagged as date-time, where Texto carries characters. DataHora
// is tested with both forms.
ConsultaCampo Momento(double d) {
    ConsultaCampo c;
    c.isNull = false;
    c.isDateTime = true;
    c.number = d;
    return c;
}

class ServicosTest : public ::testing::Test {
protected:
    // The clock starts at noon on 16 December 2026. Clock and hooks are in place before the
    // parameters object is built, so whatever it reads on creation already goes through them.
    void SetUp() override {
        gClock = kdt::EncodeDate(2026, 12, 16) + 0.5;
        ParametroCache::SetClock(&TestClock);
        SetAplicacaoHooks(&hooks);
        aplicacao = std::make_unique<TAplicacao>();
    }
    // Hooks, clock and cache are process-wide and outlive the fixture. The hooks pointer must go
    // before the hooks member does, and a leftover cache entry could answer a query of the next
    // test.
    void TearDown() override {
        SetAplicacaoHooks(nullptr);
        ParametroCache::SetClock(nullptr);
        ParametroCache::Instance().Clear();
    }
    QueryHooks hooks;
    std::unique_ptr<TAplicacao> aplicacao;
};

TEST_F(ServicosTest, DataHoraFlags) {
    // Half an hour before midnight, so the two-hour server difference crosses into the next day
    // and shows which part of the result it changes.
    const double banco = kdt::EncodeDate(2026, 12, 20) + kdt::EncodeTime(23, 30, 0, 0);
    hooks.answer = [&](const std::string&, const std::vector<ConsultaParametro>&) {
        return std::vector<ConsultaCampo>{Momento(banco)};
    };
    aplicacao->SetBancoDados("INTERBASE");
    aplicacao->SetDataProcessamento(kdt::EncodeDate(2026, 12, 16));
    aplicacao->SetQtdHorasDifServidor(2);
    struct Case {
        bool dataBanco, fuso;
        double expected;
    };
    // The first flag keeps the database's date, otherwise the processing date takes its place. The
    // second adds the two hours: 23:30 on the 20th becomes 01:30 on the 21st. With the processing
    // date, the result is 01:30 on the 16th and not the 17th, because only the time of day is kept
    // from the shifted moment.
    const Case cases[] = {
        {true, false, banco},
        {false, false, kdt::EncodeDate(2026, 12, 16) + kdt::EncodeTime(23, 30, 0, 0)},
        {true, true, kdt::EncodeDate(2026, 12, 21) + kdt::EncodeTime(1, 30, 0, 0)},
        {false, true, kdt::EncodeDate(2026, 12, 16) + kdt::EncodeTime(1, 30, 0, 0)},
    };
    for (const auto& c : cases) {
        // The tolerance is in days: 1e-7 is about 9 milliseconds.
        EXPECT_NEAR(aplicacao->DataHora(c.dataBanco, c.fuso), c.expected, 1e-7) << c.dataBanco << c.fuso;
    }
    EXPECT_NE(hooks.lastSql.find("CURRENT_TIMESTAMP Campo1 from GER_DBVERSAO"), std::string::npos);

    // SQL Server and Oracle answer text in the fixed day/month/year form.
    hooks.answer = [&](const std::string&, const std::vector<ConsultaParametro>&) {
        return std::vector<ConsultaCampo>{Texto("20/12/2026 23:30:00")};
    };
    for (const char* kind : {"SQLSERVER", "ORACLE"}) {
        aplicacao->SetBancoDados(kind);
        EXPECT_NEAR(aplicacao->DataHora(true, false), banco, 1e-7) << kind;
    }
    // Without a row there is no moment to give, so DataHora raises instead of answering a zero
    // date.
    hooks.answer = [&](const std::string&, const std::vector<ConsultaParametro>&) {
        return std::optional<std::vector<ConsultaCampo>>();
    };
    EXPECT_THROW(aplicacao->DataHora(true, false), std::exception);
}

TEST_F(ServicosTest, SwitchesAreCachedForFifteenMinutes) {
    hooks.answer = [&](const std::string&, const std::vector<ConsultaParametro>& params) {
        EXPECT_EQ(params.size(), 2u);
        return std::vector<ConsultaCampo>{Texto("S")};
    };
    EXPECT_TRUE(aplicacao->ParOfi_UtilizaGarRecall());
    EXPECT_TRUE(aplicacao->ParOfi_UtilizaGarRecall());
    EXPECT_EQ(hooks.queries, 1);
    // kValidade is in days like gClock, so it can be added directly. The limit itself still counts
    // as valid.
    gClock += ParametroCache::kValidade;  // exactly 15 minutes: still cached
    EXPECT_TRUE(aplicacao->ParOfi_UtilizaGarRecall());
    EXPECT_EQ(hooks.queries, 1);
    gClock += 1.0 / 86400;  // and one second: read again
    EXPECT_TRUE(aplicacao->ParOfi_UtilizaGarRecall());
    EXPECT_EQ(hooks.queries, 2);
    // A new session's parameters empty the cache.
    TAplicacao outra;
    // The clock has not moved since the last read, so only the emptied cache explains the third
    // query.
    EXPECT_TRUE(aplicacao->ParOfi_UtilizaGarRecall());
    EXPECT_EQ(hooks.queries, 3);
    // Only "S" switches on; no row is false; another branch is read apart.
    hooks.answer = [&](const std::string&, const std::vector<ConsultaParametro>&) {
        return std::vector<ConsultaCampo>{Texto("s")};
    };
    // Branch 2 has no cached value yet. On the former branch the cached "S" would answer true and
    // the lower-case text would never be read.
    aplicacao->SetRevenda(2);
    EXPECT_FALSE(aplicacao->ParOfi_UtilizaGarRecall());
    hooks.answer = [&](const std::string&, const std::vector<ConsultaParametro>&) {
        return std::optional<std::vector<ConsultaCampo>>();
    };
    EXPECT_FALSE(aplicacao->UtilizaAgendaOnline());
}

TEST_F(ServicosTest, ProjectRules) {
    struct Case {
        const char* name;
        const char* usuario;
        const char* empRev;
        const char* tipoMarca;
        const char* marca;
        int empresa, revenda;
        bool expected;
    };
    // The session is user 7, brand type A, brand VW, and an empty list restricts nothing. Entries
    // match whole: 1.30 is not covered by "1.3", nor user 7 by "77", while quotes and brackets
    // around a pair do no harm. The brand type "X" admits every type.
    const Case cases[] = {
        {"no restrictions", "", "", "", "", 1, 3, true},
        {"pair listed", "", "1.2,1.3", "", "", 1, 3, true},
        {"pair is not a prefix", "", "1.2,1.3", "", "", 1, 30, false},
        {"pair quoted in text", "", "('1.30')", "", "", 1, 30, true},
        {"user listed", "7,8", "", "", "", 1, 3, true},
        {"user not listed", "77", "", "", "", 1, 3, false},
        {"every brand type", "", "", "X", "", 1, 3, true},
        {"brand type listed", "", "", "C,A", "", 1, 3, true},
        {"brand type not listed", "", "", "C,M", "", 1, 3, false},
        {"brand listed", "", "", "", "FIAT,VW", 1, 3, true},
        {"brand not listed", "", "", "", "FIAT", 1, 3, false},
    };
    for (const auto& c : cases) {
        // Most cases share company 1 and branch 3, so without this a row cached by an earlier case
        // could decide the next one.
        ParametroCache::Instance().Clear();
        aplicacao->SetEmpresa(c.empresa);
        aplicacao->SetRevenda(c.revenda);
        aplicacao->SetUsuario(7);
        aplicacao->SetTipoMarca("A");
        aplicacao->SetMarca("VW");
        hooks.answer = [&](const std::string&, const std::vector<ConsultaParametro>&) {
            // The order matters: code, description, then the lists of users, company and branch
            // pairs, brand types and brands.
            return std::vector<ConsultaCampo>{Texto("P649"), Texto("Projeto"), Texto(c.usuario),
                                              Texto(c.empRev),   Texto(c.tipoMarca), Texto(c.marca)};
        };
        EXPECT_EQ(aplicacao->UtilizaGrupoEconomico(), c.expected) << c.name;
    }
    // An unknown code asks nothing unless forced.
    hooks.queries = 0;
    hooks.answer = [&](const std::string&, const std::vector<ConsultaParametro>&) {
        return std::vector<ConsultaCampo>{Texto("P999"), Texto(""), Texto(""), Texto(""), Texto(""), Texto("")};
    };
    EXPECT_FALSE(aplicacao->UtilizaLeadsNok());
    EXPECT_EQ(hooks.queries, 0);
    // The row's lists are all empty, so once the query is made nothing restricts the project and
    // the answer is true.
    EXPECT_TRUE(aplicacao->ProjetoAtivo_GerProjetos("P999"));
    EXPECT_EQ(hooks.queries, 1);
    EXPECT_EQ(hooks.lastSql.find("TIPO ="), std::string::npos);  // forced: no type, brand or situation filter
    // A failing read answers false where the callers say so, and raises elsewhere.
    hooks.answer = [&](const std::string&, const std::vector<ConsultaParametro>&) -> std::optional<std::vector<ConsultaCampo>> {
        // The lambda states its return type because a body that only throws would deduce void,
        // which does not convert to the type of answer.
        throw std::runtime_error("falha");
    };
    // Earlier rows must not hide the failure, so both calls have to reach the hook.
    ParametroCache::Instance().Clear();
    EXPECT_FALSE(aplicacao->UtilizaGarantiaRemessaPertencenteTerceiro());
    EXPECT_THROW(aplicacao->UtilizaServiceBoxPSA(), std::runtime_error);
}

}  // namespace
}  // namespace dms
