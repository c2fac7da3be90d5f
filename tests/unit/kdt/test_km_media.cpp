#include <gtest/gtest.h>

#include "kdt/dates.h"
#include "kdt/km_media.h"

namespace {

TEST(KmMedia, AverageKmPerThirtyDayMonth) {
    const double venda = kdt::EncodeDate(2025, 1, 1);
    struct Caso {
        double base, processamento;
        int km, esperado;
    };
    const Caso casos[] = {
        // 2025-01-01 to 2026-01-01: 365 days = 12.1667 months; 24,000 / 12.1667 = 1972.6
        {venda, kdt::EncodeDate(2026, 1, 1), 24000, 1973},
        // 300 days = 10 months exactly.
        {venda, venda + 300, 15000, 1500},
        // The time of day does not count.
        {venda + 0.75, venda + 300.2, 15000, 1500},
        // Less than a month counts as one month.
        {venda, venda + 10, 800, 800},
        {venda, venda, 800, 800},
        // No usable start: 0.
        {0, venda, 5000, 0},
        {venda + 1, venda, 5000, 0},
        {venda, venda + 300, -1, 0},
    };
    for (const Caso& k : casos)
        EXPECT_EQ(kdt::CalculaKmMediaDEZIvezo(k.base, k.km, k.processamento), k.esperado)
            << k.base << " " << k.km << " " << k.processamento;
}

}  // namespace
