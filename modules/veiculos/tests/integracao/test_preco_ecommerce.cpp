// The e-commerce price read from the vehicle's record: the forms with a
// decimal comma, with thousand points alone, with a decimal point, and the
// texts that are no price.
#include <gtest/gtest.h>

#include "preco_ecommerce.h"

namespace {

TEST(PrecoECommerce, ReadsEachFormOfThePrice) {
    const struct {
        const char* texto;
        double preco;
    } casos[] = {
        // A comma is the decimal mark; points before it group thousands.
        {"1.234,56", 1234.56},
        {"85.990,50", 85990.50},
        {"85990,5", 85990.5},
        {"1.234.567,89", 1234567.89},
        {" 12,00 ", 12.0},
        // Without a comma, points group thousands only in groups of three.
        {"1.234", 1234},
        {"85.990", 85990},
        {"12.345.678", 12345678},
        // Otherwise a single point is the decimal mark.
        {"85990.50", 85990.50},
        {"1234.5", 1234.5},
        {"1.23", 1.23},
        {"0.99", 0.99},
        {"1234.567", 1234.567},
        {"85990", 85990},
        // Anything else is no price.
        {"", 0},
        {"   ", 0},
        {"1.2.3", 0},
        {"1.234.56", 0},
        {"1234.567.890", 0},
        {"1,2,3", 0},
        {"12,3x", 0},
        {"R$ 10", 0},
        {"1.234.", 0},
        {"inf", 0},
        {"nan", 0},
    };
    for (const auto& c : casos) EXPECT_DOUBLE_EQ(dms::integracao::PrecoECommerce(c.texto), c.preco) << '"' << c.texto << '"';
}

}  // namespace
