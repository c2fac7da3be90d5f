/*
 * Does the formula arithmetic without any shared state: Acumula and Consolida pass "*" and "/" to
 * one helper, so both treat a zero amount and the divisor alike, and ListaDivisoes picks between
 * two lists.
 */
#include "dms/formula_gerencial.h"

#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms::consultagerencial {

namespace {

// An amount of 0 is never multiplied or divided: it takes the value.
double MultiplicaOuDivide(double a, double v, char operacao) {
    if (a == 0) return v;
    if (operacao == '*') return kdt::RoundToKDT(a * v, -2);
    // 10 divided by 4 gives 2.5, while a divisor of -4 or 0 leaves 10.
    return v > 0 ? kdt::RoundToKDT(a / v, -2) : a;
}

}  // namespace

double Acumula(double a, double v, char operacao) {
    if (operacao == '*' || operacao == '/') return MultiplicaOuDivide(a, v, operacao);
    return a + v;
}

double Consolida(double a, double v, char operacao) {
    switch (operacao) {
        case '*':
        case '/':
            return MultiplicaOuDivide(a, v, operacao);
        case '+':
            return a != 0 ? kdt::RoundToKDT(a + v, -2) : v;
        case '-':
            return a != 0 ? kdt::RoundToKDT(a - v, -2) : -v;
        default:
            return a;
    }
}

std::string ListaDivisoes(const std::string& daConta, bool filtroDivisoes, bool revendaDivisao,
                          const std::string& divisoesRelatorio) {
    if (!filtroDivisoes || kdt::Trim(divisoesRelatorio).empty()) return daConta;
    if (revendaDivisao) return divisoesRelatorio;
    // With a report list of "2", a term listing "1" filters by "2" and a term without a list by
    // none.
    return kdt::Trim(daConta).empty() ? std::string() : divisoesRelatorio;
}

}  // namespace dms::consultagerencial
