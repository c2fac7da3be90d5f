// Commission formulas: a formula is a numbered list of lines, each taking a
// value (an amount of the sold line, the line's own number or the result of
// another formula) and combining it into a running result that starts at 0
// with its operator, strictly one line after another. This is the evaluator,
// apart from where the lines and the sold line's amounts come from.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dms::comissao {

// One row of FAT_LINHA_FORMULA_COMIS.
struct LinhaFormula {
    int sequencia = 0;
    std::string operador;    // its first character: "%", "*", "+", "-" or "/"
    std::string referencia;  // "C": the value of campo; "F": the result of outraFormula
    std::string campo;       // three-letter value code
    double valorPercentual = 0;
    std::optional<int> outraFormula;
};

// The amounts of the sold line that the value codes read (missing ones 0).
struct ValoresLinha {
    double valCusto = 0;
    double valCustoReposicao = 0;
    double valTotal = 0;
    double valDeveria = 0;
    double valCompra = 0;
    double valFrete = 0;
    double valSeguro = 0;
    double valDesconto = 0;
    double valIcms = 0;
    double valPis = 0;
    double valCofins = 0;
    double valEncargosFinanceiros = 0;
    double comissao = 0;
    double valDescontoFranquia = 0;
};

// Which amounts the codes read: the general evaluation of invoice lines, or
// the service-order and workshop evaluations, whose "VLB", "VLD", "VLC" and
// "PRP" all read the line's total and whose invoice-only codes are 0.
enum class Variante { Geral, Servico };

// The value a code gives for a line; an unknown code gives 0.
double ValorDoCampo(Variante variante, const std::string& campo, const ValoresLinha& valores,
                    const LinhaFormula& linha);

// A formula that cannot be evaluated: it refers to itself (directly or
// through others) or divides by zero. The message says which and where.
class ErroFormula : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The lines of a formula, in the order they apply.
using LeLinhas = std::function<std::vector<LinhaFormula>(int formula)>;

// Evaluates formula with the lines leLinhas gives and the sold line's values.
// Raises ErroFormula for a cycle or a division by zero.
double Avalia(int formula, const LeLinhas& leLinhas, Variante variante, const ValoresLinha& valores);

}  // namespace dms::comissao
