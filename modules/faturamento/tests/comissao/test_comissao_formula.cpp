// The commission formula evaluator on formulas given as tables of lines.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comissao_formula.h"

namespace {

using dms::comissao::Avalia;
using dms::comissao::ErroFormula;
using dms::comissao::LinhaFormula;
using dms::comissao::ValoresLinha;
using dms::comissao::Variante;

using Formulas = std::map<int, std::vector<LinhaFormula>>;

// A value line: operator, code.
LinhaFormula C(const std::string& op, const std::string& campo, double numero = 0) {
    // The sequence stays 0 until Calcula numbers the lines. The number matters only for the codes
    // PRC and VLR, which read it from the line itself.
    return {0, op, "C", campo, numero, std::nullopt};
}
// A reference line: operator, formula (or none).
LinhaFormula F(const std::string& op, std::optional<int> outra) { return {0, op, "F", "", 0, outra}; }

// Takes the formulas by value because it renumbers their lines, which leaves the caller's table
// unchanged and reusable for the next case.
double Calcula(Formulas formulas, int formula, Variante variante = Variante::Geral, ValoresLinha v = {}) {
    // Lines are numbered from 1 by position, and the division errors name that number, as in
    // "linha 2".
    for (auto& [numero, linhas] : formulas)
        for (std::size_t i = 0; i < linhas.size(); ++i) linhas[i].sequencia = static_cast<int>(i) + 1;
    // The evaluator asks for formulas by number through this function. An unknown number yields no
    // lines, which counts as 0 and not as an error.
    return Avalia(
        formula, [&](int f) { return formulas.count(f) ? formulas.at(f) : std::vector<LinhaFormula>{}; }, variante, v);
}

// No two amounts are equal, so a code that reads the wrong field gives a visibly different result.
// A new field needs a value of its own for the same reason.
ValoresLinha Venda() {
    ValoresLinha v;
    v.valCusto = 60;
    v.valCustoReposicao = 65;
    v.valTotal = 200;
    v.valDeveria = 220;
    v.valCompra = 150;
    v.valFrete = 5;
    v.valSeguro = 3;
    v.valDesconto = 20;
    v.valIcms = 24;
    v.valPis = 1.3;
    v.valCofins = 6;
    v.valEncargosFinanceiros = 2;
    v.comissao = 7;
    v.valDescontoFranquia = 11;
    return v;
}

TEST(ComissaoFormula, LinesApplyOneAfterAnotherFromZero) {
    struct Caso {
        const char* nome;
        std::vector<LinhaFormula> linhas;
        double esperado;
    };
    // Each line works on the result so far, which starts at 0: (200 - 20) x 2 = 360, but 0 x 200
    // stays 0. An unknown operator skips the line, whereas an unknown code supplies 0 as the
    // operand. The line of kind "X" carries a reference to formula 1 itself, so following it would
    // end in a cycle error instead of 200.
    const std::vector<Caso> casos = {
        {"total alone", {C("+", "VLB")}, 200},
        {"3% of the total", {C("+", "VLB"), C("%", "PRC", 3)}, 6},
        {"no precedence: (total - discount) * 2", {C("+", "VLB"), C("-", "DSC"), C("*", "VLR", 2)}, 360},
        {"only * and %: still 0", {C("*", "VLB"), C("%", "PRC", 50)}, 0},
        {"divide", {C("+", "VLB"), C("/", "VLR", 8)}, 25},
        {"operator text: first character counts", {C("+ soma", "VLB"), C("%%", "PRC", 10)}, 20},
        {"unknown operator and empty operator change nothing", {C("+", "VLB"), C("x", "VLB"), C("", "VLB")}, 200},
        {"unknown code gives 0", {C("+", "VLB"), C("+", "ZZZ")}, 200},
        {"line neither C nor F gives 0", {C("+", "VLB"), {0, "+", "X", "VLB", 9, 1}}, 200},
        {"reference without formula: + changes nothing", {C("+", "VLB"), F("+", std::nullopt)}, 200},
        {"reference without formula: * makes 0", {C("+", "VLB"), F("*", std::nullopt)}, 0},
        {"empty formula", {}, 0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        EXPECT_DOUBLE_EQ(Calcula({{1, k.linhas}}, 1, Variante::Geral, Venda()), k.esperado);
    }
}

TEST(ComissaoFormula, CodesReadTheirAmountsPerVariant) {
    struct Caso {
        std::string campo;
        double geral, servico;
    };
    // For a service, the codes VLD, VLC and PRP all fall back to the total of 200, and costs,
    // freight, insurance, taxes and charges are 0. Discount, commission and franchise are the same
    // in both variants.
    const std::vector<Caso> casos = {
        {"CMT", 60, 0}, {"CTR", 65, 0}, {"VLB", 200, 200}, {"VLD", 220, 200}, {"VLC", 150, 200}, {"PRP", 220, 200},
        {"FRT", 5, 0},  {"SEG", 3, 0},  {"DSC", 20, 20},   {"ICM", 24, 0},    {"PIS", 1.3, 0},   {"COF", 6, 0},
        {"ENC", 2, 0},  {"COM", 7, 7},  {"FRA", 11, 11},   {"PRC", 4.5, 4.5}, {"VLR", 4.5, 4.5}, {"XYZ", 0, 0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.campo);
        // A single "+" line makes the result equal to the amount read. The 4.5 goes with every
        // code, so CMT giving 60 also shows that the line's number is ignored there.
        const Formulas f = {{1, {C("+", k.campo, 4.5)}}};
        EXPECT_DOUBLE_EQ(Calcula(f, 1, Variante::Geral, Venda()), k.geral);
        EXPECT_DOUBLE_EQ(Calcula(f, 1, Variante::Servico, Venda()), k.servico);
    }
}

TEST(ComissaoFormula, ReferencedFormulasNest) {
    // 10 = 5% of the total; 20 = total - discount; 30 = 10 + 2% of 20;
    // 40 = 30 twice over (a formula used twice is not a cycle).
    const Formulas f = {
        {10, {C("+", "VLB"), C("%", "PRC", 5)}},
        {20, {C("+", "VLB"), C("-", "DSC")}},
        {30, {F("+", 10), F("+", 20), C("%", "PRC", 2), F("+", 10)}},
        {40, {F("+", 30), F("+", 30)}},
        {50, {F("+", 99)}},  // a formula without lines
    };
    struct Caso {
        int formula;
        double esperado;
    };
    // Formula 30 runs 0 + 10 = 10, then + 180 = 190, 2% of that is 3.8, and + 10 gives 13.8. The
    // percentage takes the whole running result, not just the reference before it.
    for (const Caso& k :
         std::vector<Caso>{{10, 10}, {20, 180}, {30, (10 + 180) * 0.02 + 10}, {40, 2 * 13.8}, {50, 0}}) {
        SCOPED_TRACE(k.formula);
        EXPECT_DOUBLE_EQ(Calcula(f, k.formula, Variante::Geral, Venda()), k.esperado);
    }
}

TEST(ComissaoFormula, CyclesAndDivisionByZeroAreClearErrors) {
    // Formulas 6 to 9 reach a zero divisor in different ways. For 7 it depends on the variant: CMT
    // is 0 for a service but 60 in the general one, where the division would succeed.
    const Formulas f = {
        {1, {C("+", "VLB"), F("+", 1)}},  // itself
        {2, {C("+", "VLB"), F("+", 3)}},  // 2 -> 3 -> 4 -> 2
        {3, {F("+", 4)}},
        {4, {C("+", "DSC"), F("*", 2)}},
        {5, {F("+", 3)}},                            // reaches the cycle from outside
        {6, {C("+", "VLB"), C("/", "PRC", 0)}},      // by a zero number
        {7, {C("+", "VLB"), C("/", "CMT")}},         // by an amount that is 0 here
        {8, {C("+", "VLB"), F("/", std::nullopt)}},  // by a reference without formula
        {9, {C("+", "VLB"), F("+", 6)}},             // inside a referenced formula
    };
    struct Caso {
        int formula;
        std::string mensagem;
    };
    // The formula named is the one met a second time, and the path begins at the one asked for, so
    // 5 reports formula 3. A division error names the formula that holds the line: 9 fails inside
    // 6 and reports 6.
    const std::vector<Caso> casos = {
        {1, "A fórmula de comissão 1 refere-se a si mesma (1 -> 1)."},
        {2, "A fórmula de comissão 2 refere-se a si mesma (2 -> 3 -> 4 -> 2)."},
        {5, "A fórmula de comissão 3 refere-se a si mesma (5 -> 3 -> 4 -> 2 -> 3)."},
        {6, "Divisão por zero na linha 2 da fórmula de comissão 6."},
        {7, "Divisão por zero na linha 2 da fórmula de comissão 7."},
        {8, "Divisão por zero na linha 2 da fórmula de comissão 8."},
        {9, "Divisão por zero na linha 2 da fórmula de comissão 6."},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.formula);
        try {
            Calcula(f, k.formula, Variante::Servico, Venda());
            // Reached only if the evaluation returns, so a missing error cannot pass unnoticed.
            // Only ErroFormula is caught, and its whole text must match.
            ADD_FAILURE() << "no error";
        } catch (const ErroFormula& e) {
            EXPECT_EQ(std::string(e.what()), k.mensagem);
        }
    }
}

}  // namespace
