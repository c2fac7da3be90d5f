// The parts classification (item classes, rate and purchase quantities of a
// branch; the month opening; the retroactive run with its audit log) and the
// customer classification, called inside a live session of the server on a
// fresh embedded demo database; the item rules on their own.
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "classification/integracao_vesk_dms_pecas.h"
#include "classification/regras_classificacao.h"
#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/testing/module_suite.h"
#include "dms/transport/callback.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"

namespace {

using dms::TdmIntegracaoVeskDMSPecas;
using dms::client::Client;
using Json = nlohmann::json;
namespace regras = dms::classificacao;

constexpr const char* kGeral = "TdmGeralServer";

// The client's side of the callback: every message kept, each answered by
// the test's rule (true by default).
class Gravador : public dms::transport::Callback {
public:
    std::vector<std::string> mensagens;
    std::function<Json(const std::string&)> resposta;

    Json Execute(const Json& value) override {
        mensagens.push_back(value.get<std::string>());
        return resposta ? resposta(mensagens.back()) : Json(true);
    }
    const std::string& Name() const override { return nome_; }

    bool Recebeu(const std::string& texto) const {
        for (const auto& m : mensagens)
            if (m == texto) return true;
        return false;
    }
    int ComecandoCom(const std::string& prefixo) const {
        int n = 0;
        for (const auto& m : mensagens)
            if (m.rfind(prefixo, 0) == 0) ++n;
        return n;
    }

private:
    std::string nome_ = "cbMensagem";
};

double D(int ano, int mes, int dia) { return kdt::EncodeDate(ano, mes, dia); }

class ClassificacaoTest : public dms::testing::ModuleSuite {
protected:
    // A session as the parts client opens it, bound to the test's thread.
    struct Sessao {
        std::unique_ptr<Client> cliente;
        std::unique_ptr<dms::transport::SessionScope> escopo;
        dms::TdmGeralServer* geral = nullptr;

        dms::db::Connection& Db() { return geral->Db(); }
        std::shared_ptr<dms::TAplicacao> Aplicacao() { return geral->Aplicacao; }
        std::string Banco() { return geral->Aplicacao->BancoDados(); }
        void Dml(const std::string& sql, const dms::db::Params& p = {}) { Db().Execute(sql, p); }
        double Num(const std::string& sql, const dms::db::Params& p = {}) {
            return Db().Query(sql, p).OptionalScalar<double>().value_or(-999);
        }
        std::string Txt(const std::string& sql, const dms::db::Params& p = {}) {
            auto v = Db().Query(sql, p).OptionalScalarValue();
            return !v ? "<sem linha>" : v->IsNull() ? "<null>" : v->AsString();
        }
        double Data(const std::string& sql, const dms::db::Params& p = {}) {
            auto v = Db().Query(sql, p).OptionalScalarValue();
            return !v || v->IsNull() ? 0 : std::floor(v->AsDateTime());
        }

        // The run over pairs.
        void Pares(TdmIntegracaoVeskDMSPecas& dm, const std::string& pares, double data, Gravador* cb,
                   bool retroativo = false, const std::string& dataRetro = "", int item = -1,
                   const std::string& modelo = "", const std::string& marca = "VW", bool ordemCompra = false) {
            dm.ExecutaClassificacao(Aplicacao(), &Db(), Banco(), marca, 1, 1, 7, 0, data, cb, pares, ordemCompra,
                                    retroativo, dataRetro, item, modelo);
        }
        // The run of one branch, as the month close calls it.
        void Revenda(TdmIntegracaoVeskDMSPecas& dm, int empresa, int revenda, double data, Gravador* cb, int item = -1,
                     const std::string& marca = "VW", bool ordemCompra = false, const std::string& modelo = "") {
            dm.ExecutaClassificacao(Aplicacao(), &Db(), Banco(), marca, empresa, revenda, 7, 0, data, cb, false,
                                    ordemCompra, false, std::string(), item, modelo);
        }
    };

    static Sessao Abre() {
        Sessao s;
        s.cliente = Session({{kGeral, Json::array({""})}, {"TdmFuncoesGeraisServer", Json::array({""})}});
        s.escopo = std::make_unique<dms::transport::SessionScope>(dms::SessionById(s.cliente->SessionId()));
        s.geral = dms::ListaUnitDatasnap()->ListofdmGeralServer.Get(s.cliente->SessionId());
        EXPECT_NE(s.geral, nullptr);
        return s;
    }

    // A calendar for a company and branch: every weekday "N", Saturdays "1",
    // Sundays "D", from the first to the last day given.
    static void Calendario(Sessao& s, int empresa, int revenda, double de, double ate) {
        for (double d = de; d <= ate; d += 1) {
            const int dia = kdt::DayOfWeek(d);
            const char* tipo = dia == 1 ? "D" : dia == 7 ? "1" : "N";
            s.Dml(
                "update or insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values "
                "(:E, :R, :D, :T) matching (EMPRESA, REVENDA, DTA_CALENDARIO)",
                {{"E", empresa}, {"R", revenda}, {"D", dms::db::Value::Date(d)}, {"T", tipo}});
        }
    }

    // The classes and figures of a demo part in branch 1.1.
    struct Figuras {
        std::string abc, xyz;
        double taxa, reserva, reposicao, medio, maximo, demanda;
    };
    static Figuras Le(Sessao& s, int item, int revenda = 1) {
        auto r = s.Db()
                     .Query(
                         "select CLASS_ABC, CLASS_XYZ, TAXA_ESGOTAMENTO, QTD_RESERVA, PONTO_REPOSICAO, "
                         "ESTOQUE_MEDIO, ESTOQUE_MAXIMO, DEMANDA_MEDIA from PEC_ITEM_REVENDA where EMPRESA = 1 "
                         "and REVENDA = :R and ITEM_ESTOQUE = :I",
                         {{"R", revenda}, {"I", item}})
                     .SingleRow();
        return {r[0].IsNull() ? "<null>" : r[0].AsString(),
                r[1].IsNull() ? "<null>" : r[1].AsString(),
                r[2].AsFloat(),
                r[3].AsFloat(),
                r[4].AsFloat(),
                r[5].AsFloat(),
                r[6].AsFloat(),
                r[7].AsFloat()};
    }
    // Statements that put back what a test changed in the shared demo, run
    // however the test ends.
    struct Repoe {
        Sessao& s;
        std::vector<std::pair<std::string, dms::db::Params>> comandos;
        ~Repoe() {
            for (const auto& [sql, p] : comandos) {
                try {
                    s.Dml(sql, p);
                } catch (const std::exception&) {
                    // Nothing more to put back.
                }
            }
        }
    };
    // December 2025 of branch 1.1 without calendar, put back afterwards.
    static void SemDezembro2025(Sessao& s, Repoe& repoe) {
        for (const dms::db::Row& r :
             s.Db()
                 .Query("select DTA_CALENDARIO, TIPO_DA_DATA from GER_CALENDARIO where EMPRESA = 1 and REVENDA = 1 "
                        "and DTA_CALENDARIO between '2025-12-01' and '2025-12-31'")
                 .Rows())
            repoe.comandos.push_back({"insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) "
                                      "values (1, 1, :D, :T)",
                                      {{"D", dms::db::Value::Date(std::floor(r[0].AsDateTime()))},
                                       {"T", r[1].AsString()}}});
        s.Dml("delete from GER_CALENDARIO where EMPRESA = 1 and REVENDA = 1 and DTA_CALENDARIO between '2025-12-01' "
              "and '2025-12-31'");
    }
    static void Marca(Sessao& s, int item, const std::string& abc, const std::string& xyz) {
        s.Dml(
            "update PEC_ITEM_REVENDA set CLASS_ABC = :A, CLASS_XYZ = :X, TAXA_ESGOTAMENTO = 0, QTD_RESERVA = 0, "
            "PONTO_REPOSICAO = 0, ESTOQUE_MEDIO = 0, ESTOQUE_MAXIMO = 0, DEMANDA_MEDIA = 0 where EMPRESA = 1 and "
            "REVENDA = 1 and ITEM_ESTOQUE = :I",
            {{"A", abc}, {"X", xyz}, {"I", item}});
    }
};

// ===========================================================================
// Item rules.

TEST(RegrasClassificacao, FractionRoundingFollowsTheBranchFractions) {
    const auto p = regras::LeParametros(100, 10, 30000, 50000, "N", "A");
    struct Caso {
        double x, esperado;
    } casos[] = {{0.3, 1}, {0.29, 0}, {1.5, 2}, {1.49, 1}, {0, 0}, {2.0, 2}, {7.51, 8}, {0.95, 1}};
    for (const auto& c : casos) EXPECT_DOUBLE_EQ(regras::Arredonda(c.x, p), c.esperado) << c.x;
}

TEST(RegrasClassificacao, ValueClassIncludesBothLimits) {
    const auto p = regras::LeParametros(100, 10, 0, 0, "N", "A");
    struct Caso {
        double custo;
        const char* classe;
    } casos[] = {{100, "1"}, {100.5, "1"}, {99.98, "2"}, {50, "2"}, {10.02, "2"}, {10, "3"}, {0, "3"}};
    for (const auto& c : casos) EXPECT_EQ(regras::ClasseValor(c.custo, p), c.classe) << c.custo;
}

TEST(RegrasClassificacao, FrequencyClassAndTheNewItemRule) {
    EXPECT_EQ(regras::ClasseFrequencia(5, 5, 3, 1), "A");  // sold in 5 of 6 months, A from 5
    EXPECT_EQ(regras::ClasseFrequencia(4, 5, 3, 1), "B");
    EXPECT_EQ(regras::ClasseFrequencia(1, 5, 3, 1), "C");
    EXPECT_EQ(regras::ClasseFrequencia(0, 5, 3, 1), "D");
    const double ref = D(2024, 12, 31);
    const double cadastro = ref - 20;
    // "S": new only while there was no exit since the base date.
    EXPECT_TRUE(regras::ItemNovo(cadastro, 0, 0, ref, 180, "S"));
    EXPECT_TRUE(regras::ItemNovo(cadastro, 0, cadastro - 3, ref, 180, "S"));
    EXPECT_FALSE(regras::ItemNovo(cadastro, 0, cadastro + 2, ref, 180, "S"));
    EXPECT_TRUE(regras::ItemNovo(cadastro, 0, cadastro + 2, ref, 180, "N"));
    EXPECT_FALSE(regras::ItemNovo(cadastro, 0, 0, ref, 180, ""));
    // Older than the window; the later of registration and first entry counts.
    EXPECT_FALSE(regras::ItemNovo(ref - 200, 0, 0, ref, 180, "N"));
    EXPECT_TRUE(regras::ItemNovo(ref - 200, ref - 10, 0, ref, 180, "N"));
    EXPECT_TRUE(regras::ItemNovo(0, ref - 10, 0, ref, 180, "N"));
    EXPECT_FALSE(regras::ItemNovo(0, 0, 0, ref, 180, "N"));
}

TEST(RegrasClassificacao, ReplenishmentQuantities) {
    const auto a = regras::LeParametros(100, 10, 30000, 50000, "N", "A");
    const auto p = regras::LeParametros(100, 10, 30000, 50000, "N", "P");
    // No model: all zero.
    auto q = regras::CalculaQuantidades(std::nullopt, 3, 22, a);
    EXPECT_EQ(q.reserva + q.reposicao + q.medio + q.maximo, 0);
    // Turnover 0: average = Rnd(safety / 2), maximum = safety.
    q = regras::CalculaQuantidades(regras::ModeloReposicao{0, 10, 4}, 0.5, 22, a);
    EXPECT_EQ(q.reserva, 5);
    EXPECT_EQ(q.medio, 3);  // 2.5 -> 3
    EXPECT_EQ(q.maximo, 5);
    EXPECT_EQ(q.reposicao, 7);
    // "A": maximum = average + safety; rate 0.25 over 20 days at turnover 2.
    q = regras::CalculaQuantidades(regras::ModeloReposicao{2, 8, 4}, 0.25, 20, a);
    EXPECT_EQ(q.reserva, 2);
    EXPECT_EQ(q.medio, 3);  // 2.5 -> 3
    EXPECT_EQ(q.maximo, 5);
    EXPECT_EQ(q.reposicao, 3);
    // "P": (average - safety) * 2 + safety, never below 0: (2 - 5) * 2 + 5.
    q = regras::CalculaQuantidades(regras::ModeloReposicao{5, 10, 0}, 0.5, 20, p);
    EXPECT_EQ(q.reserva, 5);
    EXPECT_EQ(q.medio, 2);
    EXPECT_EQ(q.maximo, 0);
    q = regras::CalculaQuantidades(regras::ModeloReposicao{1, 2, 0}, 0.5, 20, p);
    EXPECT_EQ(q.maximo, (10 - 1) * 2 + 1);
}

// ===========================================================================
// Working days.

TEST_F(ClassificacaoTest, WorkingDaysCountHalfDaysAndReportAMissingCalendar) {
    auto s = Abre();
    s.Dml(
        "update or insert into PEC_PARAMETRO (EMPRESA, REVENDA, VALOR_MEIO_TURNO) values (61, 1, 0.5) matching "
        "(EMPRESA, REVENDA)");
    // 20 working days, 8 half days, 2 holidays in a 30-day month.
    for (int dia = 1; dia <= 30; ++dia) {
        const char* tipo = dia <= 20 ? "N" : dia <= 28 ? (dia % 2 ? "1" : "2") : "F";
        s.Dml("insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (61, 1, :D, :T)",
              {{"D", dms::db::Value::Date(D(2025, 6, dia))}, {"T", tipo}});
    }
    TdmIntegracaoVeskDMSPecas dm;
    dm.SetConexao(&s.Db());
    Gravador cb;
    EXPECT_DOUBLE_EQ(dm.DiasUteisEmpRev(61, 1, 6, 2025, s.Banco(), &cb), 24);
    EXPECT_TRUE(cb.mensagens.empty());
    EXPECT_DOUBLE_EQ(dm.DiasUteisEmpRev(61, 1, 7, 2025, s.Banco(), &cb), 0);
    ASSERT_EQ(cb.mensagens.size(), 1u);
    EXPECT_EQ(cb.mensagens[0],
              "mtError#$#[Erro 2043] Emp/Rev/Mes/Ano [61.1] [7] [2025] não possui calendário definido.\r\nDefinir em "
              "Configuração > Cadastros > Calendário.");
}

// ===========================================================================
// Classes of the demo parts.

TEST_F(ClassificacaoTest, DemoPartsGetTheirClassesRateAndQuantitiesAndASecondRunKeepsThem) {
    auto s = Abre();
    Repoe repoe{s, {}};
    SemDezembro2025(s, repoe);
    s.Dml("update PEC_PARAMETRO set DATA_ENCERRAMENTO = '2026-12-31' where EMPRESA = 1 and REVENDA = 1");
    // The classes the demo gives them.
    Marca(s, 9601, "C", "3");
    Marca(s, 9602, "C", "3");
    Marca(s, 9603, "A", "1");
    Marca(s, 9604, "A", "2");
    Marca(s, 9606, "B", "2");
    s.Dml("update PEC_ITEM_REVENDA set CLASS_ABC = null, CLASS_XYZ = null where EMPRESA = 1 and ITEM_ESTOQUE = 9605");
    // Hand-computed: December 2026 of branch 1.1 has 23 working days; the
    // twelve months before, November back to January, 21, 23.5, 23, 23.5, 24,
    // 23, 22.5, 22, 24, 20 and 23.5; December 2025 is left without calendar.
    // The consumption weights are 12 down to 1 (sum 78).
    const double du[] = {21.0, 23.5, 23.0, 23.5, 24.0, 23.0, 22.5, 22.0, 24.0, 20.0, 23.5};
    auto taxa = [&](int meses, double demanda) {
        double r = 0;
        for (int k = 0; k < meses; ++k) r += (12 - k) * demanda / du[k];
        return r / 78;
    };
    struct Caso {
        int item;
        const char* abc;
        const char* xyz;
        double taxa, reserva, reposicao, medio, maximo, demanda;
    } casos[] = {
        // 10 a month in 11 months: 11 points -> A; cost 60 -> 2. Model A/2
        // (turnover 2, safety 10 days, delivery 5): safety Rnd(4.35) = 4,
        // delivery Rnd(2.17) = 2, average Rnd(23 x 0.4347 / 2 = 5.0) = 5.
        {9601, "A", "2", taxa(11, 10), 4, 6, 5, 9, 9.17},
        // 1 a month in 7 months -> B; cost 50 -> 2. Model B/2 (turnover 0,
        // safety 20, delivery 10): safety Rnd(0.71) = 1, delivery Rnd(0.35) =
        // 1, average Rnd(0.5) = 1, maximum = safety.
        {9602, "B", "2", taxa(7, 1), 1, 2, 1, 1, 0.58},
        // 3 in the last two months -> C, registered long ago; cost 5 -> 3; no
        // model C/3.
        {9603, "C", "3", 3 * (12 / 21.0 + 11 / 23.5) / 78, 0, 0, 0, 0, 0.5},
        // No demand -> D; cost exactly the upper limit -> 1; model D/1 with a
        // zero rate gives zeros.
        {9604, "D", "1", 0, 0, 0, 0, 0, 0},
        // No demand, first entry 29 days before -> N; cost exactly the lower
        // limit -> 3.
        {9605, "N", "3", 0, 0, 0, 0, 0, 0},
        // Group 30, no demand -> D (registered long ago); cost 0 -> 3; no
        // model D/3.
        {9606, "D", "3", 0, 0, 0, 0, 0, 0},
    };
    for (int vez = 1; vez <= 2; ++vez) {
        TdmIntegracaoVeskDMSPecas dm;
        Gravador cb;
        s.Pares(dm, "1.1", D(2026, 12, 31), &cb, false, "", -1, "1.10,1.30");
        EXPECT_TRUE(dm.bPvProcessou);
        ASSERT_FALSE(cb.mensagens.empty());
        EXPECT_EQ(cb.mensagens.back(), "lblInfo.Caption#$#Classificação Executada!");
        EXPECT_TRUE(
            cb.Recebeu("mtError#$#[Erro 2043] Emp/Rev/Mes/Ano [1.1] [12] [2025] não possui calendário "
                       "definido.\r\nDefinir em Configuração > Cadastros > Calendário."));
        // The month without calendar is the only error.
        EXPECT_EQ(cb.ComecandoCom("mtError#$#"), 1);
        EXPECT_EQ(cb.mensagens[cb.mensagens.size() - 2], "pgbClassifica#$#100");
        for (const auto& c : casos) {
            SCOPED_TRACE(fmt::format("item {}, run {}", c.item, vez));
            const Figuras f = Le(s, c.item);
            EXPECT_EQ(f.abc, c.abc);
            EXPECT_EQ(f.xyz, c.xyz);
            EXPECT_NEAR(f.taxa, c.taxa, 0.0001);
            EXPECT_DOUBLE_EQ(f.reserva, c.reserva);
            EXPECT_DOUBLE_EQ(f.reposicao, c.reposicao);
            EXPECT_DOUBLE_EQ(f.medio, c.medio);
            EXPECT_DOUBLE_EQ(f.maximo, c.maximo);
            EXPECT_DOUBLE_EQ(f.demanda, c.demanda);
        }
    }
    // The monthly rate lands in the history: 10 over 21 days in November.
    EXPECT_NEAR(s.Num("select TAXA_ESGOTAMENTO from PEC_DEMANDA_HISTORICA where EMPRESA = 1 and REVENDA = 1 and "
                      "ITEM_ESTOQUE = 9601 and ANO = 2026 and MES = 11"),
                10 / 21.0, 0.0001);
    // The month was not opened: the closing date stays.
    EXPECT_EQ(s.Data("select DATA_ENCERRAMENTO from PEC_PARAMETRO where EMPRESA = 1 and REVENDA = 1"), D(2026, 12, 31));
}

// A group without a frequency model weighs every month 0 and reads its
// thresholds as 0: however much the item sold, it scores 0 and is class "A",
// with rate 0 and the quantities of the A row at that rate; no month is read.
TEST_F(ClassificacaoTest, AnItemWhoseGroupHasNoFrequencyModelScoresNothingAndIsClassA) {
    auto s = Abre();
    Repoe repoe{s,
                {{"delete from PEC_DEMANDA_HISTORICA where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE = 9606", {}},
                 {"update PEC_ITEM_REVENDA set PRECO_CUSTO = 0 where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE = "
                  "9606",
                  {}},
                 {"insert into PEC_GRUPO (MARCA, GRUPO, EMPRESA, MODELO, MODELO_CONSUMO) values ('1', 30, 1, 1, 1)",
                  {}}}};
    s.Dml("delete from PEC_GRUPO where EMPRESA = 1 and MARCA = '1' and GRUPO = 30");
    // Ten a month from January to November 2026, and a cost of class 2.
    for (int mes = 1; mes <= 11; ++mes)
        s.Dml(
            "insert into PEC_DEMANDA_HISTORICA (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, DEMANDABALCAO, "
            "DEMANDAOFICINA, DEMANDATELEMARK, TAXA_ESGOTAMENTO) values (1, 1, 9606, 2026, :M, 10, 0, 0, 7)",
            {{"M", mes}});
    s.Dml("update PEC_ITEM_REVENDA set PRECO_CUSTO = 60 where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE = 9606");
    Marca(s, 9606, "C", "3");
    TdmIntegracaoVeskDMSPecas dm;
    Gravador cb;
    s.Revenda(dm, 1, 1, D(2026, 12, 31), &cb, 9606);
    EXPECT_TRUE(dm.bPvProcessou);
    EXPECT_EQ(cb.mensagens.back(), "lblInfo.Caption#$#Classificação Executada!");
    for (const auto& m : cb.mensagens)
        if (m.rfind("mtError#$#", 0) == 0) EXPECT_EQ(m.find("[Erro 2043]"), 10u) << m;
    const Figuras f = Le(s, 9606);
    EXPECT_EQ(f.abc, "A");
    EXPECT_EQ(f.xyz, "2");
    EXPECT_DOUBLE_EQ(f.taxa, 0);
    // The A/2 row (turnover 2, safety 10, delivery 5) at rate 0.
    EXPECT_DOUBLE_EQ(f.reserva + f.reposicao + f.medio + f.maximo, 0);
    EXPECT_DOUBLE_EQ(f.demanda, 0);
    // The history's rates are not rewritten.
    EXPECT_DOUBLE_EQ(s.Num("select min(TAXA_ESGOTAMENTO) from PEC_DEMANDA_HISTORICA where EMPRESA = 1 and REVENDA = 1 "
                           "and ITEM_ESTOQUE = 9606"),
                     7);
}

TEST_F(ClassificacaoTest, BrandZumaAndPurchaseOnlyRunsLeaveTheClassesAlone) {
    auto s = Abre();
    // ZUMA: classes kept, rate and quantities written.
    Marca(s, 9601, "D", "3");
    {
        TdmIntegracaoVeskDMSPecas dm;
        s.Revenda(dm, 1, 1, D(2026, 12, 31), nullptr, 9601, "ZUMA");
        EXPECT_TRUE(dm.bPvProcessou);
    }
    Figuras f = Le(s, 9601);
    EXPECT_EQ(f.abc, "D");
    EXPECT_EQ(f.xyz, "3");
    EXPECT_GT(f.taxa, 0.4);
    EXPECT_DOUBLE_EQ(f.reserva, 4);
    // Purchase quantities only: neither classes, nor rate, nor the history's rates.
    Marca(s, 9601, "D", "3");
    s.Dml("update PEC_DEMANDA_HISTORICA set TAXA_ESGOTAMENTO = 9 where ITEM_ESTOQUE = 9601");
    {
        TdmIntegracaoVeskDMSPecas dm;
        s.Revenda(dm, 1, 1, D(2026, 12, 31), nullptr, 9601, "VW", true);
    }
    f = Le(s, 9601);
    EXPECT_EQ(f.abc, "D");
    EXPECT_EQ(f.xyz, "3");
    EXPECT_DOUBLE_EQ(f.taxa, 0);
    EXPECT_DOUBLE_EQ(f.reserva, 4);  // quantities of the computed classes A/2
    EXPECT_DOUBLE_EQ(f.maximo, 9);
    EXPECT_DOUBLE_EQ(f.demanda, 9.17);
    EXPECT_DOUBLE_EQ(s.Num("select min(TAXA_ESGOTAMENTO) from PEC_DEMANDA_HISTORICA where ITEM_ESTOQUE = 9601"), 9);
}

TEST_F(ClassificacaoTest, ModelListIsBoundAndRestrictsTheItems) {
    auto s = Abre();
    Marca(s, 9603, "X", "X");
    Marca(s, 9606, "A", "1");
    {
        TdmIntegracaoVeskDMSPecas dm;
        Gravador cb;
        s.Revenda(dm, 1, 1, D(2026, 12, 31), &cb, -1, "VW", false, "1.30");
        // One item: one progress message.
        EXPECT_EQ(cb.ComecandoCom("pgbClassifica#$#"), 1);
        EXPECT_TRUE(cb.Recebeu("pgbClassifica#$#100"));
    }
    EXPECT_EQ(Le(s, 9606).xyz, "3");
    EXPECT_EQ(Le(s, 9603).abc, "X");
    // A list that tries to widen the statement is only a value.
    for (const std::string hostil : {"1.30') or ('1'='1", "1.30 or 1=1", "x.y"}) {
        TdmIntegracaoVeskDMSPecas dm;
        Gravador cb;
        try {
            s.Revenda(dm, 1, 1, D(2026, 12, 31), &cb, -1, "VW", false, hostil);
        } catch (const std::exception&) {
            // A group that is not a number may be refused by the database.
        }
        EXPECT_EQ(cb.ComecandoCom("pgbClassifica#$#"), 0) << hostil;
        EXPECT_EQ(Le(s, 9603).abc, "X") << hostil;
    }
}

TEST_F(ClassificacaoTest, CancelAndEmptyListEndTheRunWithTheirMessages) {
    auto s = Abre();
    Marca(s, 9601, "D", "3");
    {
        TdmIntegracaoVeskDMSPecas dm;
        Gravador cb;
        cb.resposta = [](const std::string& m) { return Json(m.rfind("pgbClassifica", 0) != 0); };
        s.Revenda(dm, 1, 1, D(2026, 12, 31), &cb, 9601);
        EXPECT_FALSE(dm.bPvProcessou);
        EXPECT_FALSE(dm.bPvProcessando);
        EXPECT_EQ(cb.mensagens.back(), "lblInfo.Caption#$#Classificação Cancelada!");
        EXPECT_EQ(Le(s, 9601).abc, "D");  // nothing written
    }
    {
        TdmIntegracaoVeskDMSPecas dm;
        Gravador cb;
        s.Revenda(dm, 1, 1, D(2026, 12, 31), &cb, 999999);
        EXPECT_TRUE(dm.bPvProcessou);
        EXPECT_EQ(cb.ComecandoCom("pgbClassifica#$#"), 0);
        EXPECT_EQ(cb.mensagens.back(), "lblInfo.Caption#$#Classificação Executada!");
    }
    // A reference month without a calendar stops before any item.
    {
        TdmIntegracaoVeskDMSPecas dm;
        Gravador cb;
        s.Revenda(dm, 1, 1, D(2030, 3, 31), &cb, 9601);
        EXPECT_FALSE(dm.bPvProcessou);
        EXPECT_EQ(cb.mensagens.back(),
                  "mtError#$#[Erro 2043] Emp/Rev/Mes/Ano [1.1] [3] [2030] não possui calendário definido.\r\n"
                  "Definir em Configuração > Cadastros > Calendário.#$#Classificação Cancelada!");
        EXPECT_EQ(Le(s, 9601).abc, "D");
    }
}

TEST_F(ClassificacaoTest, PublishedMethodOfThePartsModuleRunsTheClassification) {
    {
        auto s = Abre();
        s.Dml("update GER_REVENDA set DTA_PROCESSAMENTO = '2026-12-31' where EMPRESA = 1 and REVENDA = 1");
        s.Dml("update PEC_PARAMETRO set DATA_ENCERRAMENTO = '2026-12-31' where EMPRESA = 1 and REVENDA = 1");
        Marca(s, 9602, "X", "X");
    }
    auto c = Session(
        {{kGeral, Json::array({""})}, {"TdmFuncoesGeraisServer", Json::array({""})}, {"TdmPecaServer", Json::array()}});
    std::vector<std::string> mensagens;
    auto r = c->Call("TdmPecaServer", "ExecutaClassificacao",
                     Json::array({{{"$callback", "cb"}}, "1.1", false, false, "", 9602, ""}),
                     [&](const std::string&, const Json& v) {
                         mensagens.push_back(v.get<std::string>());
                         return Json(true);
                     });
    ASSERT_FALSE(mensagens.empty());
    EXPECT_EQ(mensagens.back(), "lblInfo.Caption#$#Classificação Executada!");
    auto s = Abre();
    const Figuras f = Le(s, 9602);
    EXPECT_EQ(f.abc, "B");
    EXPECT_EQ(f.xyz, "2");
    EXPECT_DOUBLE_EQ(f.reposicao, 2);
}

// ===========================================================================
// Retroactive run.

TEST_F(ClassificacaoTest, RetroactiveRunRewritesThePastClassAndLogsIt) {
    auto s = Abre();
    s.Dml("update PEC_PARAMETRO set DATA_ENCERRAMENTO = '2026-12-31' where EMPRESA = 1 and REVENDA = 1");
    Marca(s, 9603, "C", "3");
    const int antes = static_cast<int>(s.Num("select count(*) from GER_LOG_CADASTROS_ITENS"));
    TdmIntegracaoVeskDMSPecas dm;
    Gravador cb;
    // November 2026: the window is October 2026 back to November 2025; 9603
    // sold only in October -> 1 point, below C's 2 -> D (registered long ago).
    s.Pares(dm, "1.1", D(2026, 12, 31), &cb, true, "15/11/2026", 9603);
    EXPECT_TRUE(dm.bPvProcessou);
    EXPECT_EQ(s.Txt("select CLASS_ABC from PEC_DEMANDA_HISTORICA where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE "
                    "= 9603 and ANO = 2026 and MES = 11"),
              "D");
    EXPECT_EQ(s.Txt("select CLASS_XYZ from PEC_DEMANDA_HISTORICA where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE "
                    "= 9603 and ANO = 2026 and MES = 11"),
              "1");
    EXPECT_EQ(Le(s, 9603).abc, "C");  // the branch row is not touched
    ASSERT_EQ(static_cast<int>(s.Num("select count(*) from GER_LOG_CADASTROS_ITENS")), antes + 1);
    auto log = s.Db()
                   .Query(
                       "select L.USUARIO, L.TIPO_ALTERACAO, L.TABELA, L.EMPRESA, L.REVENDA, I.CAMPO, "
                       "I.VALOR_ANTERIOR, I.VALOR_ATUAL, I.CONTEUDO_CHAVE from GER_LOG_CADASTROS L join "
                       "GER_LOG_CADASTROS_ITENS I on I.LOG_CADASTROS = L.LOG_CADASTROS where I.CONTEUDO_CHAVE = "
                       "'1-1-9603-2026-11'")
                   .SingleRow();
    EXPECT_EQ(log[0].AsInteger(), 7);
    EXPECT_EQ(log[1].AsString(), "A");
    EXPECT_EQ(log[2].AsString(), "PEC_DEMANDA_HISTORICA");
    EXPECT_EQ(log[5].AsString(), "CLASS_ABC");
    EXPECT_EQ(log[6].AsString(), "A");
    EXPECT_EQ(log[7].AsString(), "D");
    // Run again: logged again, with the class unchanged.
    TdmIntegracaoVeskDMSPecas dm2;
    s.Pares(dm2, "1.1", D(2026, 12, 31), nullptr, true, "15/11/2026", 9603);
    EXPECT_EQ(static_cast<int>(s.Num("select count(*) from GER_LOG_CADASTROS_ITENS where VALOR_ANTERIOR = 'D' and "
                                     "VALOR_ATUAL = 'D' and CONTEUDO_CHAVE = '1-1-9603-2026-11'")),
              1);
    // With the month still to be opened the retroactive request stops there.
    s.Dml("update PEC_PARAMETRO set DATA_ENCERRAMENTO = '2026-11-30' where EMPRESA = 1 and REVENDA = 1");
    TdmIntegracaoVeskDMSPecas dm3;
    Gravador cb3;
    s.Pares(dm3, "1.1", D(2026, 12, 31), &cb3, true, "15/11/2026", 9603);
    EXPECT_TRUE(cb3.mensagens.empty());
    EXPECT_EQ(s.Data("select DATA_ENCERRAMENTO from PEC_PARAMETRO where EMPRESA = 1 and REVENDA = 1"), D(2026, 11, 30));
    s.Dml("update PEC_PARAMETRO set DATA_ENCERRAMENTO = '2026-12-31' where EMPRESA = 1 and REVENDA = 1");
}

// ===========================================================================
// Month opening.

TEST_F(ClassificacaoTest, MonthOpensOnlyForAnEarlierClosingMonth) {
    auto s = Abre();
    // Company 62, branch 1: a calendar for 2024, two parts with their
    // November snapshot, a warehouse row and stale demand counters.
    Calendario(s, 62, 1, D(2024, 1, 1), D(2024, 12, 31));
    s.Dml(
        "update or insert into PEC_PARAMETRO (EMPRESA, REVENDA, VALOR_MEIO_TURNO, VAL_PECA_1, VAL_PECA_3) values "
        "(62, 1, 0.5, 100, 10) matching (EMPRESA, REVENDA)");
    for (int item : {1, 2}) {
        s.Dml(
            "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, MARCA, GRUPO, SITUACAO) values (62, :I, '1', 10, "
            "'A')",
            {{"I", item}});
        s.Dml(
            "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QUANTIDADE, PRECO_CUSTO, CLASS_ABC, "
            "CLASS_XYZ, DTA_SAIDA, DEMANDA_BALCAO, DEMANDA_MES) values (62, 1, :I, 4, :C, 'B', '2', :S, 3, 3)",
            {{"I", item},
             {"C", item * 11.5},
             {"S", dms::db::Value::Date(item == 1 ? D(2024, 11, 20) : D(2024, 12, 5))}});
        s.Dml(
            "insert into PEC_ESTOQUEINICIAL (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, QTD_CONTABIL, VAL_ESTOQUE, "
            "QTD_BOUTIQUE, STATUS_ENVIO_ARQ_ESTOQUE) values (62, 1, :I, 2024, 11, :Q, 40, 1, 'E')",
            {{"I", item}, {"Q", item * 2}});
    }
    s.Dml(
        "insert into PEC_ITEM_ARMAZEM (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, CLIENTE_ARMAZEM, QUANTIDADE) values "
        "(62, 1, 1, 2024, 11, 555, 2)");
    auto encerramento = [&] {
        return s.Data("select DATA_ENCERRAMENTO from PEC_PARAMETRO where EMPRESA = 62 and REVENDA = 1");
    };
    auto instantaneos = [&] {
        return static_cast<int>(
            s.Num("select count(*) from PEC_ESTOQUEINICIAL where EMPRESA = 62 and ANO = 2024 and MES = 12"));
    };
    // Not opened: closed in the same month, or (mended) in a later month of a later year.
    for (double fechamento : {D(2024, 12, 31), D(2025, 1, 15)}) {
        s.Dml("update PEC_PARAMETRO set DATA_ENCERRAMENTO = :D where EMPRESA = 62 and REVENDA = 1",
              {{"D", dms::db::Value::Date(fechamento)}});
        TdmIntegracaoVeskDMSPecas dm;
        s.Pares(dm, "62.1", D(2024, 12, 31), nullptr);
        EXPECT_EQ(encerramento(), fechamento) << kdt::FormatDateTime("dd/mm/yyyy", fechamento);
        EXPECT_EQ(instantaneos(), 0) << kdt::FormatDateTime("dd/mm/yyyy", fechamento);
        EXPECT_DOUBLE_EQ(s.Num("select DEMANDA_BALCAO from PEC_ITEM_REVENDA where EMPRESA = 62 and ITEM_ESTOQUE = 1"),
                         3);
    }
    // The warehouse rows move on in every run.
    EXPECT_DOUBLE_EQ(s.Num("select QUANTIDADE from PEC_ITEM_ARMAZEM where EMPRESA = 62 and ANO = 2024 and MES = 12 "
                           "and CLIENTE_ARMAZEM = 555"),
                     2);
    // Opened: closed in November; the special customers due follow. The
    // parts carry B/2 into the opening (the runs above classified them anew).
    s.Dml("update PEC_PARAMETRO set DATA_ENCERRAMENTO = '2024-11-30' where EMPRESA = 62 and REVENDA = 1");
    s.Dml("update PEC_ITEM_REVENDA set CLASS_ABC = 'B', CLASS_XYZ = '2' where EMPRESA = 62 and REVENDA = 1");
    s.Dml("update FAT_CLIENTE set TIPOCLI = '2', DTA_ULTIMA_CLASSIFICACAO = '2024-10-31' where CLIENTE = 9702");
    {
        TdmIntegracaoVeskDMSPecas dm;
        Gravador cb;
        s.Pares(dm, "62.1", D(2024, 12, 31), &cb);
        EXPECT_EQ(cb.mensagens.back(), "lblInfo.Caption#$#Classificação Executada!");
    }
    EXPECT_EQ(encerramento(), D(2024, 12, 31));
    EXPECT_EQ(s.Data("select DTA_ULTIMA_CLASSIFICACAO from FAT_CLIENTE where CLIENTE = 9702"), D(2025, 1, 31));
    ASSERT_EQ(instantaneos(), 2);
    auto inicial = s.Db()
                       .Query(
                           "select QTD_CONTABIL, VAL_ESTOQUE, QTD_BOUTIQUE, STATUS_ENVIO_ARQ_ESTOQUE, PRECO_CUSTO "
                           "from PEC_ESTOQUEINICIAL where EMPRESA = 62 and REVENDA = 1 and ITEM_ESTOQUE = 2 and ANO "
                           "= 2024 and MES = 12")
                       .SingleRow();
    EXPECT_DOUBLE_EQ(inicial[0].AsFloat(), 4);
    EXPECT_DOUBLE_EQ(inicial[1].AsFloat(), 40);
    EXPECT_DOUBLE_EQ(inicial[2].AsFloat(), 1);
    EXPECT_EQ(inicial[3].AsString(), "E");
    EXPECT_DOUBLE_EQ(inicial[4].AsFloat(), 23);  // the replacement cost: the last cost
    // Stale counters cleared only where the last exit was before December.
    EXPECT_DOUBLE_EQ(s.Num("select DEMANDA_BALCAO + DEMANDA_MES from PEC_ITEM_REVENDA where EMPRESA = 62 and "
                           "ITEM_ESTOQUE = 1"),
                     0);
    EXPECT_DOUBLE_EQ(s.Num("select DEMANDA_BALCAO from PEC_ITEM_REVENDA where EMPRESA = 62 and ITEM_ESTOQUE = 2"), 3);
    // November's history completed with the classes the parts had.
    EXPECT_EQ(static_cast<int>(s.Num("select count(*) from PEC_DEMANDA_HISTORICA where EMPRESA = 62 and ANO = 2024 "
                                     "and MES = 11 and CLASS_ABC = 'B' and CLASS_XYZ = '2' and DEMANDABALCAO = 0")),
              2);
    // Opening again in the same month copies nothing more.
    s.Dml("update PEC_ESTOQUEINICIAL set QTD_CONTABIL = 77 where EMPRESA = 62 and ANO = 2024 and MES = 12");
    s.Dml("update PEC_PARAMETRO set DATA_ENCERRAMENTO = '2024-11-30' where EMPRESA = 62 and REVENDA = 1");
    {
        TdmIntegracaoVeskDMSPecas dm;
        Gravador cb;
        s.Pares(dm, "62.1", D(2024, 12, 31), &cb);
        EXPECT_TRUE(dm.bPvProcessou);
    }
    EXPECT_EQ(instantaneos(), 2);
    EXPECT_DOUBLE_EQ(s.Num("select min(QTD_CONTABIL) from PEC_ESTOQUEINICIAL where EMPRESA = 62 and ANO = 2024 and "
                           "MES = 12"),
                     77);
    // A malformed pair is an error for the caller.
    TdmIntegracaoVeskDMSPecas dm;
    EXPECT_ANY_THROW(s.Pares(dm, "62.x", D(2024, 12, 31), nullptr));
    EXPECT_ANY_THROW(s.Pares(dm, "63.1", D(2024, 12, 31), nullptr));  // no parameters row
    // An empty list does nothing.
    Gravador vazio;
    s.Pares(dm, "  ", D(2024, 12, 31), &vazio);
    EXPECT_TRUE(vazio.mensagens.empty());
}

// ===========================================================================
// Customer classification.

TEST_F(ClassificacaoTest, SpecialCustomersDueAreStampedWithTheEndOfNextMonth) {
    auto s = Abre();
    auto repoe = [&] {
        s.Dml(
            "update FAT_CLIENTE set TIPOCLI = case CLIENTE when 9701 then '1' when 9702 then '2' when 9703 then "
            "'3' else 'N' end where CLIENTE in (9701, 9702, 9703, 9704)");
        s.Dml("update FAT_CLIENTE set DTA_ULTIMA_CLASSIFICACAO = '2026-11-30' where CLIENTE = 9701");
        s.Dml("update FAT_CLIENTE set DTA_ULTIMA_CLASSIFICACAO = null where CLIENTE in (9702, 9704)");
        s.Dml("update FAT_CLIENTE set DTA_ULTIMA_CLASSIFICACAO = '2027-01-31' where CLIENTE = 9703");
        // Every other special customer is up to date.
        s.Dml(
            "update FAT_CLIENTE set DTA_ULTIMA_CLASSIFICACAO = '2099-12-31' where TIPOCLI in ('1','2','3') and "
            "CLIENTE not in (9701, 9702, 9703)");
    };
    auto data = [&](int cliente) {
        return s.Data("select DTA_ULTIMA_CLASSIFICACAO from FAT_CLIENTE where CLIENTE = :C", {{"C", cliente}});
    };
    repoe();
    {
        TdmIntegracaoVeskDMSPecas dm;
        Gravador cb;
        dm.ExecutaClassificacaoCliente(&s.Db(), s.Banco(), 1, 1, D(2026, 12, 31), &cb, true);
        EXPECT_DOUBLE_EQ(dm.tPvDataNova, D(2027, 1, 31));
        EXPECT_TRUE(dm.bPvProcessou);
        EXPECT_FALSE(dm.bPvErro);
        EXPECT_EQ(data(9701), D(2027, 1, 31));
        EXPECT_EQ(data(9702), D(2027, 1, 31));  // never classified: due (mended)
        EXPECT_EQ(data(9703), D(2027, 1, 31));  // already there, untouched
        EXPECT_EQ(data(9704), 0);               // not a special customer
        const std::vector<std::string> esperadas{
            "pgbClassifica#$#0", "lblInfo.Caption#$#Classificando clientes. Aguarde... Emp/Rev: 1.1",
            "pgbClassifica#$#50", "pgbClassifica#$#100", "lblInfo.Caption#$#3a. parte do encerramento Executado! 1.1 "};
        EXPECT_EQ(cb.mensagens, esperadas);
    }
    {
        // The same month again finds no one and says nothing.
        TdmIntegracaoVeskDMSPecas dm;
        Gravador cb;
        dm.ExecutaClassificacaoCliente(&s.Db(), s.Banco(), 1, 1, D(2026, 12, 15), &cb, true);
        EXPECT_TRUE(cb.mensagens.empty());
        EXPECT_TRUE(dm.bPvProcessou);
    }
    // A cancel at the first progress stops after that customer.
    repoe();
    {
        TdmIntegracaoVeskDMSPecas dm;
        Gravador cb;
        cb.resposta = [](const std::string& m) { return Json(m != "pgbClassifica#$#50"); };
        dm.ExecutaClassificacaoCliente(&s.Db(), s.Banco(), 1, 1, D(2026, 12, 31), &cb, true);
        EXPECT_EQ(data(9701), D(2027, 1, 31));
        EXPECT_EQ(data(9702), 0);
        EXPECT_EQ(cb.mensagens.back(), "lblInfo.Caption#$#3a. parte do encerramento Cancelado! 1.1 ");
        EXPECT_TRUE(dm.bPvErro);
        EXPECT_FALSE(dm.bPvProcessou);
    }
    // Without messages nothing is sent and everyone due is stamped.
    repoe();
    {
        TdmIntegracaoVeskDMSPecas dm;
        Gravador cb;
        cb.resposta = [](const std::string&) { return Json(false); };
        dm.ExecutaClassificacaoCliente(&s.Db(), s.Banco(), 1, 1, D(2026, 12, 31), &cb, false);
        EXPECT_TRUE(cb.mensagens.empty());
        EXPECT_EQ(data(9702), D(2027, 1, 31));
    }
    // Target dates.
    for (auto [proc, alvo] : {std::pair{D(2024, 1, 31), D(2024, 2, 29)}, {D(2024, 12, 15), D(2025, 1, 31)}}) {
        TdmIntegracaoVeskDMSPecas dm;
        dm.ExecutaClassificacaoCliente(&s.Db(), s.Banco(), 1, 1, proc, nullptr, false);
        EXPECT_DOUBLE_EQ(dm.tPvDataNova, alvo);
    }
    repoe();
}

}  // namespace
