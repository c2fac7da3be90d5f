// Instalment arithmetic of the utility package: a fee, one instalment of a
// total, and the adjustment that makes the instalments add up to the total.
// Rounding type "T" truncates to cents; any other ("P", the default) rounds
// to the nearest cent.
#pragma once

#include <string_view>

namespace kdt {

// amount x percentage / 100, to the cent.
double CalculaValorDeUmaTaxa(double valor, double percentual, std::string_view tipoArredondamento);
// total / instalments, to the cent (fewer than one instalment counts as one).
double CalculaValorDaParcela(double total, int parcelas, std::string_view tipoArredondamento);
// total - instalment x instalments, to the cent: what one instalment takes
// (or gives back) so that they add up to the total.
//   100.00 in 3: instalment 33.33, adjustment 0.01; truncated 200.00 in 3:
//   66.66 and 0.02.
double CalculaValorDoAjuste(double total, double parcela, int parcelas, std::string_view tipoArredondamento);

}  // namespace kdt
