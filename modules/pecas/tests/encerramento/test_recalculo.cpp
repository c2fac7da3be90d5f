// The arithmetic of the stock recompute on its own: an item's balance from
// its opening stock and the month's moves, the pending future quantities and
// the list of transaction types that move no stock.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recalculo_estoque.h"

namespace {

using dms::recalculo::MovimentoEstoque;
using dms::recalculo::MovimentoFuturo;

TEST(RecalculoEstoque, BalancesFromOpeningStockAndMoves) {
    struct Caso {
        const char* nome;
        double q0, v0;
        std::vector<MovimentoEstoque> movimentos;
        double q, v;
    } casos[] = {
        {"a return of an operation of subtype S changes nothing",
         5, 50, {{"S", "N", "", 2, 20}, {"E", "D", "S", 1, 10}}, 3, 30},
        {"a return of a plain sale comes back into stock", 5, 50, {{"S", "N", "", 2, 20}, {"E", "D", "N", 1, 10}}, 4,
         40},
        {"an exit of subtype S changes nothing", 5, 50, {{"S", "S", "", 2, 20}}, 5, 50},
        {"purchases add, sales and transfers subtract", 10, 100,
         {{"E", "N", "", 5, 60}, {"S", "N", "", 3, 33}, {"S", "T", "", 1, 12}}, 11, 115},
        {"exits beyond the stock leave nothing", 1, 10, {{"S", "N", "", 3, 30}}, 0, 0},
        {"a stock without value is worth 0.01 a unit", 4, 0, {}, 4, 0.04},
        {"a negative value is worth 0.01 a unit", 4, -10, {}, 4, 0.04},
        {"below 0.01 units nothing is left", 0.005, 5, {}, 0, 0},
        {"no opening stock", 0, 0, {{"E", "N", "", 2, 30}}, 2, 30},
    };
    for (const Caso& c : casos) {
        const auto s = dms::recalculo::SaldoRecalculado(c.q0, c.v0, c.movimentos);
        EXPECT_NEAR(s.quantidade, c.q, 1e-9) << c.nome;
        EXPECT_NEAR(s.valor, c.v, 1e-9) << c.nome;
    }
}

TEST(RecalculoEstoque, PendingFutureQuantities) {
    // Opening 3, a simple invoice for 5, deliveries of 6 on orders: 2.
    EXPECT_DOUBLE_EQ(dms::recalculo::QuantidadeFutura(3, {{"S", "N", 5}, {"N", "S", 4}, {"N", "S", 2}}), 2);
    // Deliveries beyond what was pending: nothing, never negative.
    EXPECT_DOUBLE_EQ(dms::recalculo::QuantidadeFutura(1, {{"N", "S", 4}}), 0);
    EXPECT_DOUBLE_EQ(dms::recalculo::QuantidadeFutura(0.005, {}), 0);
    // A move that is neither a simple invoice nor an order changes nothing.
    EXPECT_DOUBLE_EQ(dms::recalculo::QuantidadeFutura(2, {{"N", "N", 7}}), 2);
}

TEST(RecalculoEstoque, ExcludedTransactionTypes) {
    EXPECT_EQ(dms::recalculo::ListaTransacoes("  PX1    PX2  "), (std::vector<std::string>{"PX1", "PX2"}));
    EXPECT_EQ(dms::recalculo::ListaTransacoes("P31"), (std::vector<std::string>{"P31"}));
    EXPECT_TRUE(dms::recalculo::ListaTransacoes("").empty());
    EXPECT_TRUE(dms::recalculo::ListaTransacoes("    ").empty());
}

}  // namespace
