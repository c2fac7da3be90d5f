// The gate of connection opens: never more than its limit at once, the
// waiting ones let in in the order they arrived, and none left waiting.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dms/db/open_gate.h"

namespace {

using namespace std::chrono_literals;
using dms::db::OpenGate;

// Waits until fn() holds, at most two seconds.
template <class F>
bool Espera(F fn) {
    for (int i = 0; i < 2000 && !fn(); ++i) std::this_thread::sleep_for(1ms);
    return fn();
}

TEST(OpenGateTest, LetsInTheWaitingInArrivalOrderAndNeverMoreThanTheLimit) {
    for (int limite : {1, 3}) {
        SCOPED_TRACE(limite);
        OpenGate gate(limite);
        // The first `limite` passes are held, so everyone after them queues.
        std::vector<std::unique_ptr<OpenGate::Pass>> primeiros;
        for (int i = 0; i < limite; ++i) primeiros.push_back(std::make_unique<OpenGate::Pass>(gate));
        EXPECT_EQ(gate.Running(), limite);

        constexpr int kFila = 12;
        std::mutex m;
        std::vector<int> ordem;
        std::atomic<int> dentro{0}, maximo{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kFila; ++i) {
            threads.emplace_back([&, i] {
                OpenGate::Pass vez(gate);
                const int agora = ++dentro;
                for (int v = maximo; agora > v && !maximo.compare_exchange_weak(v, agora);) {
                }
                {
                    std::lock_guard<std::mutex> g(m);
                    ordem.push_back(i);
                }
                std::this_thread::sleep_for(2ms);
                --dentro;
            });
            // Thread i is in the queue before thread i + 1 starts.
            ASSERT_TRUE(Espera([&] { return gate.Waiting() == static_cast<std::size_t>(i + 1); }));
        }
        primeiros.clear();
        for (auto& t : threads) t.join();

        std::vector<int> esperado(kFila);
        for (int i = 0; i < kFila; ++i) esperado[i] = i;
        if (limite == 1) EXPECT_EQ(ordem, esperado);
        // With several places, each is let in no later than the ones behind it;
        // they may record themselves a little out of order, but never more
        // than the limit run at once.
        EXPECT_LE(maximo.load(), limite);
        EXPECT_EQ(ordem.size(), static_cast<std::size_t>(kFila));
        EXPECT_EQ(gate.Running(), 0);
        EXPECT_EQ(gate.Waiting(), 0u);
    }
}

TEST(OpenGateTest, NoLimitOrARaisedLimitLetsTheWaitingIn) {
    OpenGate livre(0);
    {
        OpenGate::Pass a(livre), b(livre), c(livre);
        EXPECT_EQ(livre.Running(), 3);
    }
    EXPECT_EQ(livre.Running(), 0);

    OpenGate gate(1);
    auto primeiro = std::make_unique<OpenGate::Pass>(gate);
    std::atomic<int> passaram{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            OpenGate::Pass vez(gate);
            ++passaram;
            while (passaram < 3) std::this_thread::sleep_for(1ms);
        });
    ASSERT_TRUE(Espera([&] { return gate.Waiting() == 3u; }));
    // Raising the limit lets all three in together while the first still holds its place.
    gate.SetLimit(4);
    for (auto& t : threads) t.join();
    EXPECT_EQ(passaram.load(), 3);
    primeiro.reset();
    EXPECT_EQ(gate.Running(), 0);
}

}  // namespace
