// The package's writing operations over the wire: the result calculation,
// the year-end closing against the recomposition, entries written from a
// line, deleted with their counterparts, and numbered apart under load.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "contabilidade_teste.h"

namespace {

using namespace dms::contabilidade::teste;
using dms::client::ServerError;

// The suite adds no rows of its own, so the balances of 2025 that the tests start from come from
// the inherited setup. The tests that write entries keep to separate months: 202502, 202703,
// 202704 and 202705. A new test should do the same, since the counts are taken over whole months.
class LancamentosTest : public ContabilidadeSuite {};

// Only the account and the month vary; the remaining arguments are fixed for company 1, branch 1.
// The balance is signed, debit positive and credit negative, and a superior account such as "3"
// can be asked for as well.
double Saldo(dms::client::Client& c, const std::string& conta, int anoMes) {
    return c.Call(kCtb, "BuscaSaldoConta",
                  {1, 1, anoMes, 0, 0, 0, 0, 0, 0, 0, "", "", conta, "", "", false, false, "", "", true})
        .result.get<double>();
}

TEST_F(LancamentosTest, TheResultCalculationClosesTheResultAccountsIntoTheClosingAccount) {
    auto c = Sessao();
    // Taken before the simulation, to show that it writes no entry.
    const double antes = Numero(*c, "select count(*) from CTB_LANCAMENTO where EMPRESA = 1 and REVENDA = 1");
    // The same call serves for simulation and for the real run; the flag is the only difference,
    // so the figures of both can be compared.
    auto apura = [&](bool definitivo) {
        return c->Call(kCtb, "ApuraResultado",
                       {202502, "2025", "28", "90", "", false, "", "", "", "", definitivo, false, false});
    };
    // Up to February: revenue 350.00 (credit), expenses 150.00 (debit).
    auto simulacao = apura(false);
    EXPECT_EQ(simulacao.result, true);
    // The totals come back as text with a decimal comma, hence the comparison with strings:
    // revenue, expenses and their difference, 350,00 - 150,00 = 200,00.
    EXPECT_EQ(simulacao.params[6], "350,00");
    EXPECT_EQ(simulacao.params[7], "150,00");
    EXPECT_EQ(simulacao.params[8], "200,00");
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO where EMPRESA = 1 and REVENDA = 1"), antes);
    // The simulation must not move the date of the last calculation either; it is still empty here
    // and is set by the real run below.
    EXPECT_EQ(Answer(*c, kCtb, "RetornaDataUltApuracao"), "");

    auto definitiva = apura(true);
    EXPECT_EQ(definitiva.result, true);
    EXPECT_EQ(definitiva.params[8], "200,00");
    EXPECT_DOUBLE_EQ(Saldo(*c, "3.1.01.101", 202502), 0);
    EXPECT_DOUBLE_EQ(Saldo(*c, "3.2.01.101", 202502), 0);
    // The superior account is checked too, so a remainder on some other account below it would
    // show.
    EXPECT_DOUBLE_EQ(Saldo(*c, "3", 202502), 0);
    // A profit is a credit, so the 200,00 reported above appears as a negative balance.
    EXPECT_DOUBLE_EQ(Saldo(*c, "2.3.01.101", 202502), -200.00);
    // The day 28 and the history 90 passed in the call mark the entries it wrote, and ORIGEM 'A'
    // sets them apart further.
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO where EMPRESA = 1 and REVENDA = 1 and ORIGEM = 'A' and "
                         "HISTORICO_PADRAO = 90 and DIA = 28"),
              3);
    EXPECT_EQ(Answer(*c, kCtb, "RetornaDataUltApuracao"), "28/02/2025");
    // A second run finds nothing left to close.
    auto segunda = apura(false);
    // The result accounts already stand at zero, so even a simulation over the same period comes
    // to nil.
    EXPECT_EQ(segunda.params[8], "0,00");
}

TEST_F(LancamentosTest, TheYearEndClosingAndTheRecompositionGiveTheSameOpenings) {
    auto c = Sessao();
    const std::string aberturas = "select list(CONTA || '=' || cast(SALDO as varchar(20)), ';') from (select CONTA, "
                                  "SALDO from CTB_SALDO_ANTERIOR where EMPRESA = 1 and REVENDA = 1 and ANO = 2026 "
                                  "order by CONTA)";
    // A null cost centre is read as 0, because joining null to text gives null in SQL and list()
    // passes over nulls: without the coalesce such rows would drop out of the comparison
    // unnoticed.
    const std::string porDivisao = "select list(CONTA || '/' || coalesce(CENTRO_CUSTO, 0) || '=' || cast(SALDO as "
                                   "varchar(20)), ';') from (select CONTA, CENTRO_CUSTO, SALDO from "
                                   "CTB_SALDO_ANTERIOR_DIVISAO where EMPRESA = 1 and REVENDA = 1 and ANO = 2026 "
                                   "order by CONTA, CENTRO_CUSTO)";
    std::vector<std::string> mensagens;
    auto r = c->Call(kCtb, "EncerramentoAnual", {"2025", "", Json{{"$callback", "cbPfMensagem"}}},
                     [&](const std::string&, const Json& v) {
                         // Kept as raw JSON, since the test only asks whether messages arrived at
                         // all.
                         mensagens.push_back(v.dump());
                         return Json(true);
                     });
    // The second parameter carries the error text and stays empty on success.
    EXPECT_EQ(r.params[1], "");
    EXPECT_FALSE(mensagens.empty());
    // Cash 1,000.00 + 300.00 - 120.00 + 50.00 - 30.00; bank 500.00 + 200.00;
    // suppliers -1,500.00 - 200.00; no result account.
    const Json encerrado = SqlText(*c, aberturas);
    // The amount is searched together with its account, so a right value on the wrong account does
    // not pass.
    EXPECT_NE(encerrado.get<std::string>().find("1.1.01.101=1200.00"), std::string::npos) << encerrado;
    EXPECT_NE(encerrado.get<std::string>().find("1.1.01.102=700.00"), std::string::npos) << encerrado;
    EXPECT_NE(encerrado.get<std::string>().find("2.1.01.101=-1700.00"), std::string::npos) << encerrado;
    EXPECT_EQ(encerrado.get<std::string>().find("3.1.01.101"), std::string::npos) << encerrado;
    EXPECT_EQ(encerrado.get<std::string>().find("3.2.01.101"), std::string::npos) << encerrado;
    const Json divisoes = SqlText(*c, porDivisao);
    EXPECT_NE(divisoes.get<std::string>().find("1.1.01.101/710=730.00"), std::string::npos) << divisoes;
    // The two cost centres add up to the cash opening: 730.00 + 470.00 = 1200.00.
    EXPECT_NE(divisoes.get<std::string>().find("1.1.01.101/720=470.00"), std::string::npos) << divisoes;

    // Disturbed, then recomposed: the same openings again.
    Dml(*c, "update CTB_SALDO_ANTERIOR set SALDO = 1 where EMPRESA = 1 and REVENDA = 1 and ANO = 2026");
    Dml(*c, "delete from CTB_SALDO_ANTERIOR_DIVISAO where EMPRESA = 1 and REVENDA = 1 and ANO = 2026");
    EXPECT_EQ(Answer(*c, kCtb, "RecompoeSaldoAnterior", {"2026"}), true);
    EXPECT_EQ(Answer(*c, kCtb, "RecompoeSaldoAnteriorDivisao", {"2026"}), true);
    // The whole text is compared, which covers accounts not named in the checks above, and also
    // rows that are missing or extra.
    EXPECT_EQ(SqlText(*c, aberturas), encerrado);
    EXPECT_EQ(SqlText(*c, porDivisao), divisoes);

    // A year that is no year is an error in pErro.
    auto erro = c->Call(kCtb, "EncerramentoAnual", {"vinte", "", nullptr});
    EXPECT_NE(erro.params[1], "");
    // The recomposition reports a bad year through its false result, where the closing uses the
    // error text.
    EXPECT_EQ(Answer(*c, kCtb, "RecompoeSaldoAnterior", {"x"}), false);
}

TEST_F(LancamentosTest, AnEntryWrittenFromItsLineIsDeletedWithItsCounterpartAndLines) {
    auto c = Sessao();
    // The line is split at the bars: date, debit account, credit account, value with a decimal
    // comma, and, at the end, the cost centre. "5501" becomes the document number of the entries.
    Answer(*c, kCtb, "GravaLancamento",
           {"05/03/2027|3.2.01.101|1.1.01.101|75,50|12|Material de limpeza|720", "1", "1", "5501", "", true});
    const std::string doMes = " from CTB_LANCAMENTO where EMPRESA = 1 and REVENDA = 1 and ANO_MES = 202703";
    ASSERT_EQ(Numero(*c, "select count(*)" + doMes), 2);
    // The server assigns the number, so it is read back. The main entry is the one without an
    // origin, and the assertion on two rows above makes sure there is a pair to choose from.
    const int principal = static_cast<int>(Numero(*c, "select LANCAMENTO" + doMes + " and LCO_ORIGEM is null"));
    // Joins the columns into one text, so that account, side, value and day are checked in one
    // comparison.
    EXPECT_EQ(SqlText(*c, "select CONTA || ' ' || NATUREZA || ' ' || VAL_LANCAMENTO || ' ' || DIA" + doMes +
                              " and LANCAMENTO = " + std::to_string(principal)),
              "3.2.01.101 D 75.50 5");
    // The cost centre goes to the result account only.
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO_DIVIDIDO where EMPRESA = 1 and REVENDA = 1 and "
                         "ANO_MES = 202703 and CENTRO_CUSTO = 720"),
              1);
    // The counterpart is found through its origin, which must be the main entry's number, and it
    // carries the document as well.
    EXPECT_EQ(Numero(*c, "select count(*)" + doMes + " and DOCUMENTO = 5501 and LCO_ORIGEM = " +
                             std::to_string(principal)),
              1);

    // The summarised balances follow the entry, and lose it with it.
    const std::string sumarizado = "select cast(sum(VAL_DEBITO - VAL_CREDITO) as varchar(20)) from CTB_SALDO_ATUAL "
                                   "where EMPRESA = 1 and REVENDA = 1 and ANO_MES = 202703 and CONTA = '3.2.01.101' "
                                   "and TIPO_DIVISAO = ";
    EXPECT_DOUBLE_EQ(Numero(*c, sumarizado + "'R'"), 75.50);
    EXPECT_DOUBLE_EQ(Numero(*c, sumarizado + "'C' and DIVISAO = '720'"), 75.50);

    // A wrong day deletes nothing and says so.
    std::vector<std::string> mensagens;
    // Stores each message as plain text and answers true, so the call can go on. The list keeps
    // growing over both deletions below.
    auto responde = [&](const std::string&, const Json& v) {
        mensagens.push_back(v.get<std::string>());
        return Json(true);
    };
    const Json cb{{"$callback", "cbPfMensagem"}};
    // The entry lies on day 5; number and month are right, so the day alone makes the search fail.
    c->Call(kCtb, "ExcluiLancamentoSelecionado", {principal, "202703", "6", cb}, responde);
    EXPECT_EQ(Numero(*c, "select count(*)" + doMes), 2);
    // Fatal, because the next line reads the first message.
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_NE(mensagens[0].find("não encontrado"), std::string::npos);

    // Only the main entry is named, yet no entry of the month may remain, which shows that the
    // counterpart went with it.
    c->Call(kCtb, "ExcluiLancamentoSelecionado", {principal, "202703", "5", cb}, responde);
    EXPECT_EQ(Numero(*c, "select count(*)" + doMes), 0);
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO_DIVIDIDO where EMPRESA = 1 and REVENDA = 1 and "
                         "ANO_MES = 202703"),
              0);
    // A sum over no rows is null, which Numero turns into 0, so this holds whether the summary
    // rows are removed or brought down to zero.
    EXPECT_DOUBLE_EQ(Numero(*c, sumarizado + "'R'"), 0);
    EXPECT_DOUBLE_EQ(Numero(*c, sumarizado + "'C' and DIVISAO = '720'"), 0);
}

TEST_F(LancamentosTest, ASapJournalIsWrittenLineByLineUnderItsMainEntry) {
    auto c = Sessao();
    // Each call writes one side: the line holds a single account, and "D" or "C" is passed apart.
    // The last argument is the main entry's number; 0 starts a new entry, and the number given to
    // it comes back in the same position.
    auto r = c->Call(kCtb, "GravaLancamentoSAP",
                     {"10/05/2027|1.1.01.102|300.00|13|Depósito", "1", "1", "", "", "D", false, 0});
    const int principal = r.params[7].get<int>();
    EXPECT_GT(principal, 0);
    // Passing the number on makes this line a counterpart of the first; the parameter returns
    // unchanged.
    r = c->Call(kCtb, "GravaLancamentoSAP",
                {"10/05/2027|1.1.01.101|300.00|13|Depósito", "1", "1", "", "", "C", false, principal});
    EXPECT_EQ(r.params[7], principal);
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO where EMPRESA = 1 and REVENDA = 1 and ANO_MES = 202705 "
                         "and LCO_ORIGEM = " + std::to_string(principal)),
              1);
    // Each line breaks one thing: a value that is no number, a negative value, day 32, and an
    // empty account.
    for (const char* linha : {"10/05/2027|1.1.01.101|abc|13|x", "10/05/2027|1.1.01.101|-5|13|x",
                              "32/05/2027|1.1.01.101|5|13|x", "10/05/2027||5|13|x"}) {
        SCOPED_TRACE(linha);
        int origem = 0;
        // Bad input reaches the client as an exception, not as a false result.
        EXPECT_THROW(c->Call(kCtb, "GravaLancamentoSAP", {linha, "1", "1", "", "", "D", false, origem}), ServerError);
    }
    // The line itself is well formed, so the side "X" is what has to be refused.
    EXPECT_THROW(c->Call(kCtb, "GravaLancamentoSAP",
                         {"10/05/2027|1.1.01.101|5|13|x", "1", "1", "", "", "X", false, 0}),
                 ServerError);
}

TEST_F(LancamentosTest, EightSessionsWritingAtOnceGetDistinctNumbers) {
    // Eight sessions with three calls each make 24 journals of two entries, so 48 entries and a
    // summarised cash debit of 240.00.
    constexpr int kSessoes = 8;
    constexpr int kPorSessao = 3;
    std::vector<std::unique_ptr<dms::client::Client>> sessoes;
    // The sessions are opened one after another before any thread starts, and each thread then
    // uses its own client, so no client is shared between threads.
    for (int i = 0; i < kSessoes; ++i) sessoes.push_back(Sessao());
    std::vector<std::thread> threads;
    std::atomic<int> falhas{0};
    for (int i = 0; i < kSessoes; ++i) {
        // The index is captured by value because the loop goes on changing it; the rest may be
        // captured by reference, as the threads are joined before those variables go out of scope.
        threads.emplace_back([&, i] {
            try {
                for (int k = 0; k < kPorSessao; ++k)
                    sessoes[i]->Call(kCtb, "GravaLancamento",
                                     {"12/04/2027|1.1.01.101|3.1.01.101|10.00|11|Venda " + std::to_string(i), "1", "1",
                                      "", "", false});
            } catch (const std::exception&) {
                // An exception that left the thread function would end the whole process, so it is
                // counted here; the counter is atomic because several threads may raise it at
                // once.
                ++falhas;
            }
        });
    }
    // Joining comes first: only then is the failure count final and the first session free for the
    // queries below.
    for (auto& t : threads) t.join();
    EXPECT_EQ(falhas.load(), 0);
    auto& c = *sessoes[0];
    const std::string doMes = " from CTB_LANCAMENTO where EMPRESA = 1 and REVENDA = 1 and ANO_MES = 202704";
    EXPECT_EQ(Numero(c, "select count(*)" + doMes), 2 * kSessoes * kPorSessao);
    // As many distinct numbers as rows means that no number was given twice, neither between
    // sessions nor between an entry and its counterpart.
    EXPECT_EQ(Numero(c, "select count(distinct LANCAMENTO)" + doMes), 2 * kSessoes * kPorSessao);
    // Half of the rows, 24, are main entries, so no journal lost its counterpart's link.
    EXPECT_EQ(Numero(c, "select count(*)" + doMes + " and LCO_ORIGEM is null"), kSessoes * kPorSessao);
    // Every writer's value reached the summarised balance of the month.
    EXPECT_DOUBLE_EQ(Numero(c, "select cast(sum(VAL_DEBITO) as varchar(20)) from CTB_SALDO_ATUAL where EMPRESA = 1 "
                               "and REVENDA = 1 and ANO_MES = 202704 and CONTA = '1.1.01.101' and TIPO_DIVISAO = 'R'"),
                     10.00 * kSessoes * kPorSessao);
}

}  // namespace
