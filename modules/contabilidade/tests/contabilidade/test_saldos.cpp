// Balances over the wire against the demo ledger worked out by hand
// (docs/accounting-module.md): opening balance plus debits less credits, the
// synthetic accounts, the division filters, the leaving-out lists, the
// summarised balances and the package's binding around each call.
#include <gtest/gtest.h>

#include "contabilidade_teste.h"

namespace {

using namespace dms::contabilidade::teste;
using dms::client::ServerError;

class SaldosTest : public ContabilidadeSuite {};

// BuscaSaldoConta's twenty parameters.
struct Consulta {
    int anoMes = 202501;
    int diaFim = 0;
    int ccusto = 0;
    std::string conta = "1.1.01.101";
    std::string centrosCusto = "";
    bool geral = false;
    bool sumarizado = false;
    std::string historicosFora = "";
    std::string revendasFora = "";
    bool inicializa = true;

    Json Params() const {
        return Json::array({1, 1, anoMes, 0, diaFim, ccusto, 0, 0, 0, 0, "", "", conta, "", centrosCusto, geral,
                            sumarizado, historicosFora, revendasFora, inicializa});
    }
};

double Saldo(dms::client::Client& c, const Consulta& q) {
    return c.Call(kCtb, "BuscaSaldoConta", q.Params()).result.get<double>();
}

TEST_F(SaldosTest, BalancesFollowTheLedgerWorkedOutByHand) {
    auto c = Sessao();
    struct Caso {
        const char* oque;
        Consulta q;
        double saldo;
    };
    const Caso casos[] = {
        {"cash, end of January: 1,000.00 + 300.00 - 120.00", {}, 1180.00},
        {"cash, end of February: + 50.00 - 30.00", {.anoMes = 202502}, 1200.00},
        {"cash up to 07/01: the credit of the 10th not yet", {.diaFim = 7}, 1300.00},
        {"the synthetic parent adds the bank (500.00 + 200.00)", {.conta = "1.1.01"}, 1880.00},
        {"the root sums every analytic account below it", {.conta = "1"}, 1880.00},
        {"suppliers, a credit balance", {.conta = "2.1.01.101"}, -1700.00},
        {"sales revenue, a result account", {.conta = "3.1.01.101"}, -300.00},
        {"cost centre 710: 600.00 + 200.00 - 120.00", {.ccusto = 710}, 680.00},
        {"cost centre 720: 400.00 + 100.00", {.ccusto = 720}, 500.00},
        {"the list of cost centres takes both", {.centrosCusto = "710,720"}, 1180.00},
        {"every branch: branch 2 adds 50.00 + 40.00", {.geral = true}, 1270.00},
        {"every branch but branch 2", {.geral = true, .revendasFora = "2"}, 1180.00},
        {"without the expenses' standard history 12", {.historicosFora = "12"}, 1300.00},
        {"without histories 11 and 12", {.historicosFora = "11;12"}, 1000.00},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.oque);
        EXPECT_DOUBLE_EQ(Saldo(*c, caso.q), caso.saldo);
        // The package leaves its answer in saldoConta.
        EXPECT_DOUBLE_EQ(Answer(*c, kCtb, "GetsaldoConta").get<double>(), caso.saldo);
    }
}

TEST_F(SaldosTest, PeriodsAndTheManagerialOpeningBalance) {
    auto c = Sessao();
    auto periodo = [&](int diaIni, int diaFim) {
        return c->Call(kCtb, "BuscaSaldoContaPeriodo",
                       {1, 1, 202501, diaIni, diaFim, 0, 0, 0, 0, 0, "", "", "1.1.01.101", "", "", false, true, ""})
            .result.get<double>();
    };
    EXPECT_DOUBLE_EQ(periodo(0, 0), 180.00);
    EXPECT_DOUBLE_EQ(periodo(6, 31), -120.00);

    auto formula = [&](const std::string& ccusto, const std::string& data) {
        return c->Call(kCtb, "BuscaSaldoAnteriorFormula",
                       {ccusto, "", "", "", "", "", "", "1.1.01.101", "", data, false, ""})
            .result.get<double>();
    };
    EXPECT_DOUBLE_EQ(formula("", "15/02/2025"), 1180.00);  // the end of January
    EXPECT_DOUBLE_EQ(formula("710", "15/02/2025"), 680.00);
    EXPECT_DOUBLE_EQ(formula("", "10/01/2025"), 1000.00);  // the year's opening balance

    // Before the month and the month's movement, with a division filter text.
    EXPECT_DOUBLE_EQ(c->Call(kCtb, "CalculaSaldoAnteriorContaAnalitica",
                             {1, 1, 202502, 0, 0, 0, 0, 0, "", "", "1.1.01.101", false, false, "CENTRO_CUSTO=720", false,
                              ""})
                         .result.get<double>(),
                     500.00);
    EXPECT_DOUBLE_EQ(c->Call(kCtb, "CalculaMovimentoContaAnaliticaPeriodo",
                             {1, 1, 202501, 202502, 0, 0, 0, 0, 0, "", "", "1.1.01.101", false, "", false, ""})
                         .result.get<double>(),
                     200.00);
    EXPECT_DOUBLE_EQ(c->Call(kCtb, "CalculaMovimentoContaAnaliticaPeriodoGeral",
                             {1, 1, 202501, 202501, 0, 0, 0, 0, 0, "", "", "1.1.01.101", false, false})
                         .result.get<double>(),
                     220.00);
    // The division filter text: cash moved 200.00 in January and February,
    // 130.00 of it in cost centre 710 (200.00 - 120.00 + 50.00).
    auto movimento = [&](const std::string& filtro) {
        return c->Call(kCtb, "CalculaMovimentoContaAnaliticaPeriodo",
                       {1, 1, 202501, 202502, 0, 0, 0, 0, 0, "", "", "1.1.01.101", false, filtro, false, ""})
            .result.get<double>();
    };
    const std::pair<const char*, double> filtros[] = {
        {"", 200.00},
        {"CENTRO_CUSTO=710", 130.00},
        {"CENTRO_CUSTO=710,720", 200.00},
        {" centro_custo = 720 ; REVENDA_DIVISAO=1", 70.00},
        {"REVENDA_DIVISAO=2", 0},
    };
    for (const auto& [filtro, esperado] : filtros) EXPECT_DOUBLE_EQ(movimento(filtro), esperado) << filtro;
    // Only division columns and values: anything else fails the call.
    for (const char* filtro : {"1=1) or (1=1", "CONTA=1", "CENTRO_CUSTO", "CENTRO_CUSTO=abc"}) {
        try {
            movimento(filtro);
            ADD_FAILURE() << "accepted: " << filtro;
        } catch (const ServerError& e) {
            EXPECT_EQ(e.kind, "exception") << filtro;
        }
    }
}

// The summarised balances give the same figures as the entries: the demo
// ledger's, and an entry whose balances the accounting integration keeps.
TEST_F(SaldosTest, SummarisedBalancesAnswerTheSameAsTheEntries) {
    auto c = Sessao({{kCtb, Json::array({""})}, {"TdmIntegracaoContabilServer", Json::array({""})}});
    EXPECT_DOUBLE_EQ(Saldo(*c, {.sumarizado = true}), 1180.00);
    EXPECT_DOUBLE_EQ(Saldo(*c, {.ccusto = 710, .sumarizado = true}), 680.00);
    EXPECT_DOUBLE_EQ(Saldo(*c, {.anoMes = 202502, .ccusto = 720, .sumarizado = true}), 470.00);

    // A payable of 1,500.00 posted by the accounting integration (reference
    // 1001: stock 1.1.04.001 against suppliers 2.1.01.001) on 10/12/2026.
    Dml(*c, "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, PAGAR_RECEBER, STATUS, "
            "OPERACAO, VAL_TITULO, DTA_EMISSAO, REFCRUZADA, DEPARTAMENTO) values (1, 1, 8161, '01', 700, 'CP', 'P', "
            "'EM', 81610, 1500, '2026-12-10', 1001, 10)");
    ASSERT_EQ(c->Call("TdmIntegracaoContabilServer", "LancaContabilidade",
                      {"L", nullptr, 1, 1, 81610, 81610, 1, nullptr, "null", "0", 0, "", 0, ""})
                  .result,
              true);
    for (const bool sumarizado : {false, true}) {
        SCOPED_TRACE(sumarizado);
        EXPECT_DOUBLE_EQ(Saldo(*c, {.anoMes = 202612, .conta = "1.1.04.001", .sumarizado = sumarizado}), 1500.00);
        EXPECT_DOUBLE_EQ(Saldo(*c, {.anoMes = 202612, .conta = "2.1.01.001", .sumarizado = sumarizado}), -1500.00);
    }
}

TEST_F(SaldosTest, TheBindingIsLeftForQueriesThatDoNotInitialise) {
    auto c = Sessao();
    // Straight after CriadmServer: its binding.
    EXPECT_DOUBLE_EQ(Saldo(*c, {.inicializa = false}), 1180.00);
    EXPECT_DOUBLE_EQ(Answer(*c, kCtb, "GetsaldoConta").get<double>(), 1180.00);
    // A bound call releases the package after it: a query that does not
    // bind finds nothing bound.
    EXPECT_DOUBLE_EQ(Saldo(*c, {.anoMes = 202502}), 1200.00);
    EXPECT_THROW(Saldo(*c, {.inicializa = false}), ServerError);
    // A failure inside the call skips the release: the binding stays.
    try {
        c->Call(kCtb, "BuscaSaldoAnteriorFormula", {"", "", "", "", "", "", "", "1.1.01.101", "", "31/13/2025", false, ""});
        FAIL() << "a month 13 was accepted";
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind, "exception");
    }
    EXPECT_DOUBLE_EQ(Saldo(*c, {.inicializa = false}), 1180.00);
    // SetsaldoConta hands a value in.
    Answer(*c, kCtb, "SetsaldoConta", {42.5});
    EXPECT_DOUBLE_EQ(Answer(*c, kCtb, "GetsaldoConta").get<double>(), 42.5);
}

TEST_F(SaldosTest, EachSessionKeepsItsOwnBalance) {
    auto a = Sessao();
    auto b = Sessao();
    Answer(*a, kCtb, "SetsaldoConta", {7.25});
    EXPECT_DOUBLE_EQ(Saldo(*b, {.conta = "1.1.01.102"}), 700.00);
    EXPECT_DOUBLE_EQ(Answer(*a, kCtb, "GetsaldoConta").get<double>(), 7.25);
    EXPECT_DOUBLE_EQ(Answer(*b, kCtb, "GetsaldoConta").get<double>(), 700.00);
}

TEST_F(SaldosTest, WithoutThePackageObjectTheForwardedOperationsFail) {
    auto c = Sessao({});
    try {
        c->Call(kCtb, "RetornaDataUltApuracao");
        FAIL() << "answered without CriadmServer";
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind, "exception");
    }
    // A module that has no database connection to bind the package object
    // to: CriadmServer answers false, still names its version, and the
    // forwarded operations keep failing.
    {
        dms::TdmContabilidadeServer semConexao;
        std::string versao;
        EXPECT_FALSE(semConexao.CriadmServer(versao));
        EXPECT_EQ(versao, "1.00");
        EXPECT_ANY_THROW(semConexao.RetornaDataUltApuracao());
    }
    const auto ok = c->Call(kCtb, "CriadmServer", {""});
    EXPECT_EQ(ok.result, true);
    EXPECT_EQ(ok.params[0], "1.00");
    EXPECT_EQ(Saldo(*c, {}), 1180.00);
}

}  // namespace
