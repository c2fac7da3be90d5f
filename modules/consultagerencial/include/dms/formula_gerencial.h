// The arithmetic of the managerial report's formulas: how a term's value is
// accumulated into a running amount, how a formula gathered apart is merged
// into a report row, and which division list a term filters by.
#pragma once

#include <string>

namespace dms::consultagerencial {

// Combines v into a by the term's operator: "*" and "/" round to hundredths
// and take v when a is 0 ("/" leaves a as it is for a divisor of 0 or less);
// any other operator adds, unrounded.
double Acumula(double a, double v, char operacao);

// Merges a gathered amount v into a report amount a: "+" and "-" round to
// hundredths (a of 0 takes v, or -v for "-"); "*" as Acumula; "/" as Acumula
// too; any other operator leaves a unchanged.
double Consolida(double a, double v, char operacao);

// The division list a term filters its entries by: its own list when the
// report's filter is off or empty; the report's list when the report imposes
// it on every term; otherwise the report's list only for terms that have a
// list of their own (the others are not filtered).
std::string ListaDivisoes(const std::string& daConta, bool filtroDivisoes, bool revendaDivisao,
                          const std::string& divisoesRelatorio);

}  // namespace dms::consultagerencial
