// The arithmetic of the branch stock recompute, apart from the database: an
// item's quantity and value from its opening stock and the month's moves,
// the pending future quantities, and the list of transaction types that move
// no stock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dms::recalculo {

// One group of the month's stock moves of an item: the transaction type's
// kind ("E" entry, anything else exit) and subtype, the subtype of the
// operation a return refers to, and the summed quantity and cost.
struct MovimentoEstoque {
    std::string tipo;
    std::string subtipo;
    std::string subtipoOriginal;
    double quantidade = 0;
    double custo = 0;
};

struct Saldo {
    double quantidade = 0;
    double valor = 0;
};

// The item's balance: exits subtract (except subtype "S"), entries add
// (except a return "D" of an operation of subtype "S"); then no negative
// figures, below 0.01 units nothing at all, and a stock without value is
// worth 0.01 a unit.
Saldo SaldoRecalculado(double quantidadeInicial, double valorInicial, const std::vector<MovimentoEstoque>& movimentos);

// One move of a pending future quantity: a simple-billing invoice line
// (simplesFatura "S") adds, a delivery on an order (encomenda "S") subtracts.
struct MovimentoFuturo {
    std::string simplesFatura;
    std::string encomenda;
    double quantidade = 0;
};

// The pending quantity after the month: never negative, and below 0.01 it
// is 0.
double QuantidadeFutura(double inicial, const std::vector<MovimentoFuturo>& movimentos);

// The codes of a blank-separated list (blanks at the ends and runs of blanks
// ignored).
std::vector<std::string> ListaTransacoes(std::string_view lista);

}  // namespace dms::recalculo
