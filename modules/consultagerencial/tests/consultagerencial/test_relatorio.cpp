// The assembled report over the wire on the demo ledger of March 2029: the
// operators of a formula's terms, included formulas, opening balances, the
// standard-history exclusion, the division filter, a formula on two lines,
// a report without lines, an inclusion cycle and a session without the
// accounting module.
#include <thread>

#include "gerencial_teste.h"

namespace {

using namespace gerencial_teste;

class RelatorioMontadoTest : public GerencialSuite {};

TEST_F(RelatorioMontadoTest, TermsCombineLeftToRightIntoDebitCreditAndOpeningBalance) {
    auto c = Sessao();
    struct Caso {
        const char* nome;
        int relatorio, formula;
        const char* dataFim;
        double debito, credito, saldo;
    } casos[] = {
        // +A 100, -B 30, *C 2: 100, 70, 140; balances 500, -80 subtracted, times -80.
        {"operators", 4601, 4601, "10/03/2029", 140.00, 0, -33600.00},
        // * as the first term takes the value.
        {"first multiplication", 4602, 4602, "10/03/2029", 2.00, 0, -80.00},
        // /C halves; /N (no entries) and /-80 (a negative balance) leave the amount.
        {"division", 4603, 4603, "10/03/2029", 50.00, 0, 500.00},
        // B and C gathered positively (32.00; balances 80 - 80) and subtracted.
        {"included under minus", 4604, 4605, "10/03/2029", 68.00, 0, 500.00},
        // Nothing to subtract from: the gathered amount is negated.
        {"included alone under minus", 4605, 4606, "10/03/2029", -32.00, 0, 0},
        // The same formula included twice counts twice.
        {"included twice", 4606, 4607, "10/03/2029", 64.00, 0, 0},
        // A formula included two levels down, with a term after the inner
        // inclusion: 100 + 100 + 30; balances 500 + 500 + 80.
        {"two levels", 4613, 4614, "10/03/2029", 230.00, 0, 1080.00},
        // A term without account: every account's entries of division 3 (the
        // revenue's 40.00), and no balance.
        {"term without account", 4614, 4616, "10/03/2029", 0, 40.00, 0},
        // Inside an included formula, a term with neither an account nor a
        // formula of its own adds nothing (it took the revenue's 40.00 of
        // division 3 before): only A's 100.00 and its balance.
        {"blank term of an included formula", 4615, 4618, "10/03/2029", 100.00, 0, 500.00},
        // A month without entries: the row exists and takes the balance.
        {"no entries in the month", 4612, 4610, "15/02/2029", 0, 0, 500.00},
        // The day of the end date closes the window: 100 + 40 (day 14), not 7 (day 25).
        {"window up to the day", 4612, 4610, "20/03/2029", 140.00, 0, 500.00},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const Resposta r = Gera(*c, caso.relatorio, caso.dataFim);
        ASSERT_EQ(r.linhas.size(), 1u);
        EXPECT_DOUBLE_EQ(Valor(r, caso.formula, "MOVTO_DEBITO"), caso.debito);
        EXPECT_DOUBLE_EQ(Valor(r, caso.formula, "MOVTO_CREDITO"), caso.credito);
        EXPECT_NEAR(Valor(r, caso.formula, "SALDO_ANTERIOR"), caso.saldo, 0.0001);
    }
}

TEST_F(RelatorioMontadoTest, TheRowCarriesTheFormulaLineAndTheReportsDescription) {
    auto c = Sessao();
    const Resposta r = Gera(*c, 4601, "10/03/2029");
    EXPECT_EQ(r.descricao, "OPERADORES");
    const Json& linha = r.linhas.at(4601);
    EXPECT_EQ(linha["DESCRICAO"], "OPERADORES");
    EXPECT_EQ(linha["LINHA"], 1);
    EXPECT_EQ(linha["SALDO_FABRICA"], "S");
    EXPECT_EQ(linha["NEGRITO"], "N");
    EXPECT_EQ(linha["CONTA"], A);
}

TEST_F(RelatorioMontadoTest, OneFormulaOnTwoLinesIsOneRowWithTheFirstLinesAttributes) {
    auto c = Sessao();
    const Resposta r = Gera(*c, 4610, "10/03/2029");
    ASSERT_EQ(r.linhas.size(), 1u);
    const Json& linha = r.linhas.at(4602);
    EXPECT_EQ(linha["LINHA"], 1);
    EXPECT_EQ(linha["NEGRITO"], "S");
    EXPECT_EQ(linha["LINHA_FABRICA"], "F1");
    // The second line multiplies what the first left: 2 * 2, -80 * -80.
    EXPECT_DOUBLE_EQ(linha["MOVTO_DEBITO"].get<double>(), 4.00);
    EXPECT_DOUBLE_EQ(linha["SALDO_ANTERIOR"].get<double>(), 6400.00);
}

TEST_F(RelatorioMontadoTest, AReportWithoutLinesAnswersThePacketAndDescriptionAsSent) {
    auto c = Sessao();
    const Resposta r = Gera(*c, 4611, "10/03/2029");
    EXPECT_EQ(r.pacote, PacoteVazio());
    EXPECT_EQ(r.descricao, "(enviada)");
}

TEST_F(RelatorioMontadoTest, TheExcludedHistoryLeavesOnlyTheReportsOwnAccountTerms) {
    auto c = Sessao();
    // A directly and A through an included formula, up to 20/03: 140 each;
    // history 13 (40.00) is left out of the direct term only.
    struct Caso {
        int excludente;
        double debito;
    } casos[] = {{0, 280.00}, {13, 240.00}, {12, 280.00}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.excludente);
        Pedido p;
        p.contaExcludente = caso.excludente;
        const Resposta r = Gera(*c, 4608, "20/03/2029", p);
        EXPECT_DOUBLE_EQ(Valor(r, 4611, "MOVTO_DEBITO"), caso.debito);
        EXPECT_DOUBLE_EQ(Valor(r, 4611, "SALDO_ANTERIOR"), 1000.00);
    }
}

TEST_F(RelatorioMontadoTest, TheDivisionFilterFollowsTheTermsOwnList) {
    auto c = Sessao();
    // Revenue of March over branch divisions 1: 5, 2: 15, 3: 40. Line 10's
    // term has no list, line 20's has "3".
    struct Caso {
        const char* nome;
        bool filtro, revendaDivisao;
        const char* divisoes;
        double semLista, lista3;
    } casos[] = {
        {"filter off", false, false, "1,2", 60.00, 40.00},
        {"filter on, terms with a list", true, false, "1,2", 60.00, 20.00},
        {"filter on, every term", true, true, "1,2", 20.00, 20.00},
        {"filter on without a list", true, false, "", 60.00, 40.00},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Pedido p;
        p.filtroDivisoes = caso.filtro;
        p.revendaDivisao = caso.revendaDivisao;
        p.divisoes = caso.divisoes;
        const Resposta r = Gera(*c, 4609, "10/03/2029", p);
        EXPECT_DOUBLE_EQ(Valor(r, 4612, "MOVTO_CREDITO"), caso.semLista);
        EXPECT_DOUBLE_EQ(Valor(r, 4613, "MOVTO_CREDITO"), caso.lista3);
    }
}

TEST_F(RelatorioMontadoTest, ACallThatCannotBeEvaluatedEndsWithItsError) {
    auto c = Sessao();
    const auto erro = [&](dms::client::Client& s, int relatorio, const std::string& dataFim) -> std::string {
        try {
            Gera(s, relatorio, dataFim);
        } catch (const dms::client::ServerError& e) {
            EXPECT_EQ(e.kind, "exception");
            return e.what();
        }
        return "(no error)";
    };
    EXPECT_EQ(erro(*c, 4607, "10/03/2029"), "A fórmula 4608 inclui a si mesma por meio das fórmulas que inclui.");
    EXPECT_NE(erro(*c, 4601, "31/02/2029"), "(no error)");
    auto semContabilidade = Session({{kGerencial}});
    EXPECT_EQ(erro(*semContabilidade, 4601, "10/03/2029"),
              "O módulo de contabilidade da sessão não foi criado: chame CriadmServer de TdmContabilidadeServer "
              "antes de gerar o relatório.");
    try {
        c->Call(kGerencial, "GeraRelatorioMontado",
                {1, 1, Json{{"$packet", PacoteVazio()}}, "", "x", false, false, "", "10/03/2029", false, 0, "",
                 false, "", "", "", false});
        ADD_FAILURE() << "a report code that is no number was accepted";
    } catch (const dms::client::ServerError& e) {
        EXPECT_STREQ(e.what(), "Código de relatório inválido: \"x\".");
    }
}

TEST_F(RelatorioMontadoTest, TwoSessionsAssemblingAtOnceEachGetTheirOwnRows) {
    auto s1 = Sessao();
    auto s2 = Sessao();
    bool ok1 = true, ok2 = true;
    // Each session's rows only: its formula, with its figure.
    const auto gera = [](dms::client::Client& c, int relatorio, int formula, double debito, bool& ok) {
        try {
            for (int i = 0; i < 8; ++i) {
                const Resposta r = Gera(c, relatorio, "10/03/2029");
                ok = ok && r.linhas.size() == 1 && r.linhas.count(formula) &&
                     r.linhas.at(formula)["MOVTO_DEBITO"].get<double>() == debito;
            }
        } catch (const std::exception&) {
            ok = false;
        }
    };
    std::thread t1(gera, std::ref(*s1), 4601, 4601, 140.00, std::ref(ok1));
    std::thread t2(gera, std::ref(*s2), 4606, 4607, 64.00, std::ref(ok2));
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

}  // namespace
