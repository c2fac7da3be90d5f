/*
 * Computes a percentage charge, an instalment and the cents left over after equal instalments, all
 * to two decimals.
 */
#include "kdt/parcelas.h"

#include "kdt/rounding.h"

namespace kdt {

namespace {

// "T" cuts; any other tipo rounds halves away from zero.
double Arredonda(double valor, std::string_view tipo) {
    // A hair's breadth keeps 0.29 * 100 from truncating to 0.28.
    return tipo == "T" ? TruncaValor(valor + (valor >= 0 ? 1e-9 : -1e-9), 2) : RoundToKDT(valor, -2);
}

}  // namespace

double CalculaValorDeUmaTaxa(double valor, double percentual, std::string_view tipoArredondamento) {
    return Arredonda(valor * percentual / 100.0, tipoArredondamento);
}

double CalculaValorDaParcela(double total, int parcelas, std::string_view tipoArredondamento) {
    return Arredonda(total / (parcelas > 0 ? parcelas : 1), tipoArredondamento);
}

// 100.00 in 3 instalments of 33.33 leaves 0.01; the result is negative when the instalments were
// rounded up.
double CalculaValorDoAjuste(double total, double parcela, int parcelas, std::string_view) {
    return RoundToKDT(total - parcela * (parcelas > 0 ? parcelas : 1), -2);
}

}  // namespace kdt
