/*
 * Folds the lines of a commission formula into one number, from first to last and without operator
 * precedence. Avalia starts with an empty stack and hands it to AvaliaEm, which takes each line's
 * operand from ValorDoCampo or calls itself for another formula. That one stack is shared by the
 * whole recursion and holds the formulas still being evaluated, which is how a cycle is found. An
 * ErroFormula from any depth abandons the whole evaluation.
 */
#include "comissao_formula.h"

#include <algorithm>

#include <fmt/format.h>

namespace dms::comissao {

double ValorDoCampo(Variante variante, const std::string& campo, const ValoresLinha& v, const LinhaFormula& linha) {
    const bool geral = variante == Variante::Geral;
    if (campo == "PRC" || campo == "VLR") return linha.valorPercentual;
    if (campo == "VLB") return v.valTotal;
    if (campo == "VLD" || campo == "PRP") return geral ? v.valDeveria : v.valTotal;
    if (campo == "VLC") return geral ? v.valCompra : v.valTotal;
    if (campo == "DSC") return v.valDesconto;
    if (campo == "FRA") return v.valDescontoFranquia;
    if (campo == "COM") return v.comissao;
    // Must stay below the shared codes: moved up, it would turn DSC, FRA and COM into 0 for
    // Servico.
    if (!geral) return 0;
    if (campo == "CMT") return v.valCusto;
    if (campo == "CTR") return v.valCustoReposicao;
    if (campo == "FRT") return v.valFrete;
    if (campo == "SEG") return v.valSeguro;
    if (campo == "ICM") return v.valIcms;
    if (campo == "PIS") return v.valPis;
    if (campo == "COF") return v.valCofins;
    if (campo == "ENC") return v.valEncargosFinanceiros;
    return 0;
}

namespace {

std::string Caminho(const std::vector<int>& pilha, int formula) {
    std::string texto;
    for (const int f : pilha) texto += std::to_string(f) + " -> ";
    return texto + std::to_string(formula);
}

double AvaliaEm(int formula, const LeLinhas& leLinhas, Variante variante, const ValoresLinha& valores,
                std::vector<int>& pilha) {
    // Two lines may use the same formula, since it leaves the stack when done. If 1 uses 2 and 2
    // uses 1, the message shows 1 -> 2 -> 1.
    if (std::find(pilha.begin(), pilha.end(), formula) != pilha.end()) {
        throw ErroFormula(
            fmt::format("A fórmula de comissão {} refere-se a si mesma ({}).", formula, Caminho(pilha, formula)));
    }
    pilha.push_back(formula);
    double r = 0;
    for (const LinhaFormula& linha : leLinhas(formula)) {
        // An unresolved operand stays 0: "+" then changes nothing, "*" clears the result and "/"
        // throws.
        double x = 0;
        if (linha.referencia == "C") {
            x = ValorDoCampo(variante, linha.campo, valores, linha);
        } else if (linha.referencia == "F" && linha.outraFormula) {
            x = AvaliaEm(*linha.outraFormula, leLinhas, variante, valores, pilha);
        }
        // The first effective line needs "+" or "-", as the others keep 0 at 0: +200 then %5 gives
        // 200 * 5 / 100 = 10.
        switch (linha.operador.empty() ? '\0' : linha.operador[0]) {
            case '%':
                r = r * x / 100;
                break;
            case '*':
                r = r * x;
                break;
            case '+':
                r = r + x;
                break;
            case '-':
                r = r - x;
                break;
            case '/':
                if (x == 0) {
                    throw ErroFormula(fmt::format("Divisão por zero na linha {} da fórmula de comissão {}.",
                                                  linha.sequencia, formula));
                }
                r = r / x;
                break;
            default:
                break;  // no operator: the line changes nothing
        }
    }
    pilha.pop_back();
    return r;
}

}  // namespace

double Avalia(int formula, const LeLinhas& leLinhas, Variante variante, const ValoresLinha& valores) {
    std::vector<int> pilha;
    return AvaliaEm(formula, leLinhas, variante, valores, pilha);
}

}  // namespace dms::comissao
