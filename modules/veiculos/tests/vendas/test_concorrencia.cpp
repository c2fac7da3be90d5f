// Eight sessions at once: drawing new-vehicle codes and logging incoming
// orders.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vendas_teste.h"

namespace {

using vendas_teste::kVeiculo;

class ConcorrenciaTest : public vendas_teste::VendasSuite {};

TEST_F(ConcorrenciaTest, EightSessionsDrawFourHundredConsecutiveCodes) {
    std::vector<std::unique_ptr<dms::client::Client>> sessoes;
    for (int i = 0; i < 8; ++i) sessoes.push_back(Sessao());
    Executa(*sessoes[0], "update VEI_PARAMETRO set PREFIXO_NOVO = 'N', NUMERO_NOVO = 1000 where EMPRESA = 1 and "
                         "REVENDA = 1");
    std::vector<std::vector<std::string>> codigos(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 50; ++n)
                codigos[i].push_back(sessoes[i]->Call(kVeiculo, "BuscaCodigoVeiculo", {"N"}).result.get<std::string>());
        });
    for (auto& t : threads) t.join();
    std::set<std::string> todos;
    for (const auto& lista : codigos) todos.insert(lista.begin(), lista.end());
    std::set<std::string> esperados;
    for (int n = 1000; n < 1400; ++n) esperados.insert("N0" + std::to_string(n));
    EXPECT_EQ(todos, esperados);
    EXPECT_EQ(Valor(*sessoes[0], "select NUMERO_NOVO from VEI_PARAMETRO where EMPRESA = 1 and REVENDA = 1"), "1400");
}

TEST_F(ConcorrenciaTest, EightSessionsLoggingIncomingOrdersStoreEveryRow) {
    std::vector<std::unique_ptr<dms::client::Client>> sessoes;
    for (int i = 0; i < 8; ++i) sessoes.push_back(Sessao());
    std::vector<int> falhas(8, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 10; ++n) {
                const auto r = sessoes[i]->Call(kVeiculo, "GravaIncomingOrder",
                                                {1, 1, 3801, 0, i * 100 + n, "ENVIO", "OK", "", "CH", "15/03/2027 10:00:00",
                                                 "<a/>", "<b/>"});
                if (r.result != true) ++falhas[i];
            }
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(falhas[i], 0) << "session " << i;
    EXPECT_EQ(Valor(*sessoes[0], "select count(*) || '|' || count(distinct SEQUENCIA) || '|' || count(distinct "
                                 "INCOMING_ORDER) || '|' || min(SEQUENCIA) || '|' || max(SEQUENCIA) from "
                                 "VWB_LOG_INCOMING_ORDER"),
              "80|80|80|1|80");
}

}  // namespace
