// Eight sessions at once: drawing new-vehicle codes and logging incoming
// orders.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/testing/demo_server.h"
#include "vendas_teste.h"

namespace {

using vendas_teste::kVeiculo;

// In each test a thread works only with its own session or connection, and the main thread touches
// them only before the threads start or after they are joined.
class ConcorrenciaTest : public vendas_teste::VendasSuite {};

TEST_F(ConcorrenciaTest, EightSessionsDrawFourHundredConsecutiveCodes) {
    std::vector<std::unique_ptr<dms::client::Client>> sessoes;
    for (int i = 0; i < 8; ++i) sessoes.push_back(Sessao());
    // A known prefix and start make the exact codes predictable.
    Executa(*sessoes[0], "update VEI_PARAMETRO set PREFIXO_NOVO = 'N', NUMERO_NOVO = 1000 where EMPRESA = 1 and "
                         "REVENDA = 1");
    // Sized before the threads start, so each appends to its own list and no lock is needed.
    std::vector<std::vector<std::string>> codigos(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 50; ++n)
                codigos[i].push_back(sessoes[i]->Call(kVeiculo, "BuscaCodigoVeiculo", {"N"}).result.get<std::string>());
        });
    for (auto& t : threads) t.join();
    // A set drops repeats, so a code drawn twice leaves fewer than 400 entries and the comparison
    // fails.
    std::set<std::string> todos;
    for (const auto& lista : codigos) todos.insert(lista.begin(), lista.end());
    std::set<std::string> esperados;
    // 8 sessions times 50 draws from 1000 on give N01000 to N01399.
    for (int n = 1000; n < 1400; ++n) esperados.insert("N0" + std::to_string(n));
    EXPECT_EQ(todos, esperados);
    // The parameter holds the next free number, one past the last code drawn.
    EXPECT_EQ(Valor(*sessoes[0], "select NUMERO_NOVO from VEI_PARAMETRO where EMPRESA = 1 and REVENDA = 1"), "1400");
}

// The same row moved by eight connections at once through the database layer
// alone, each increment in a transaction of its own: not one is lost.
TEST_F(ConcorrenciaTest, EightConnectionsIncrementingOneRowLoseNoIncrement) {
    const std::string linha = " from VEI_PARAMETRO where EMPRESA = 1 and REVENDA = 1";
    auto leitor = dms::testing::OpenDatabase(DatabaseFile());
    // The starting value is read, not set, so the final check is relative to it; a null counts as
    // 0, as in the update.
    const auto antes = leitor->Query("select coalesce(NUMERO_USADO, 0)" + linha).Scalar<long long>();
    constexpr int kConexoes = 8, kIncrementos = 150;
    std::vector<std::unique_ptr<dms::db::Connection>> conexoes;
    for (int i = 0; i < kConexoes; ++i) conexoes.push_back(dms::testing::OpenDatabase(DatabaseFile()));
    std::vector<std::thread> threads;
    for (auto& c : conexoes)
        threads.emplace_back([&c] {
            // One transaction per increment makes the connections collide on the row often;
            // conflicts are retried for up to 30 seconds.
            for (int n = 0; n < kIncrementos; ++n)
                dms::db::RunInTransaction(
                    *c,
                    [&] {
                        c->Execute("update VEI_PARAMETRO set NUMERO_USADO = coalesce(NUMERO_USADO, 0) + 1 where "
                                   "EMPRESA = 1 and REVENDA = 1");
                    },
                    {.retryConflictsFor = std::chrono::seconds(30)});
        });
    for (auto& t : threads) t.join();
    // The row must have grown by 8 * 150 = 1200.
    EXPECT_EQ(leitor->Query("select NUMERO_USADO" + linha).Scalar<long long>(), antes + kConexoes * kIncrementos);
}

TEST_F(ConcorrenciaTest, EightSessionsLoggingIncomingOrdersStoreEveryRow) {
    std::vector<std::unique_ptr<dms::client::Client>> sessoes;
    for (int i = 0; i < 8; ++i) sessoes.push_back(Sessao());
    // One counter per thread, checked on the main thread after the join.
    std::vector<int> falhas(8, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 10; ++n) {
                // i * 100 + n gives every call its own order number, since n stays below 100:
                // session 3, call 7 sends 307.
                const auto r = sessoes[i]->Call(kVeiculo, "GravaIncomingOrder",
                                                {1, 1, 3801, 0, i * 100 + n, "ENVIO", "OK", "", "CH", "15/03/2027 10:00:00",
                                                 "<a/>", "<b/>"});
                // Any answer other than a JSON true counts as a failure.
                if (r.result != true) ++falhas[i];
            }
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(falhas[i], 0) << "session " << i;
    // 80 distinct sequence numbers between 1 and 80 mean that each was given exactly once, without
    // gaps. This relies on the log table being empty at the start.
    EXPECT_EQ(Valor(*sessoes[0], "select count(*) || '|' || count(distinct SEQUENCIA) || '|' || count(distinct "
                                 "INCOMING_ORDER) || '|' || min(SEQUENCIA) || '|' || max(SEQUENCIA) from "
                                 "VWB_LOG_INCOMING_ORDER"),
              "80|80|80|1|80");
}

}  // namespace
