// The arithmetic of a formula's terms and of the merge of an included
// formula, the division list of a term, and the stock statement in both
// database forms.
#include <gtest/gtest.h>

#include "dms/estoque_veiculos_gerencial.h"
#include "dms/formula_gerencial.h"
#include "kdt/compat_banco.h"
#include "kdt/strings.h"

namespace {

using namespace dms::consultagerencial;

TEST(FormulaGerencial, ATermIsAccumulatedLeftToRightByItsOperator) {
    // The value under '-' arrives already signed: 100 with -30 gives 70. From zero, '*' and '/'
    // take the value itself (0 and 2 give 2), and a zero or negative divisor leaves the amount.
    // Products and quotients are rounded to cents (100 / 3 = 33.33), sums are not, and an unknown
    // operator adds (100 and 7 give 107).
    struct Caso {
        double a, v;
        char op;
        double esperado;
    } casos[] = {
        {100, 30, '+', 130},    {100, -30, '-', 70},       {70, 2, '*', 140},    {0, 2, '*', 2},
        {0, 5, '/', 5},         {100, 3, '/', 33.33},      {100, 0, '/', 100},   {100, -4, '/', 100},
        {10.005, 1, '*', 10.01}, {0.1, 0.2, '+', 0.1 + 0.2}, {100, 7, 'x', 107},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(1, c.op) + " " + std::to_string(c.a) + " " + std::to_string(c.v));
        EXPECT_DOUBLE_EQ(Acumula(c.a, c.v, c.op), c.esperado);
    }
}

TEST(FormulaGerencial, AGatheredFormulaIsMergedByTheIncludingOperator) {
    // Unlike a term, the gathered amount is subtracted here by '-' itself: 100 and 32 give 68. The
    // result is rounded to cents, so 10 - 0.004 stays 10, and an unknown operator leaves the
    // amount as it was.
    struct Caso {
        double a, v;
        char op;
        double esperado;
    } casos[] = {
        {100, 32, '-', 68}, {0, 32, '-', -32}, {0, 32, '+', 32},  {0.1, 0.2, '+', 0.3}, {10, 0.004, '-', 10},
        {50, 2, '*', 100},  {0, 2, '*', 2},    {50, 4, '/', 12.5}, {50, -4, '/', 50},   {0, -4, '/', -4},
        {50, 9, 'x', 50},   {0, 9, ' ', 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(1, c.op) + " " + std::to_string(c.a) + " " + std::to_string(c.v));
        EXPECT_DOUBLE_EQ(Consolida(c.a, c.v, c.op), c.esperado);
    }
}

TEST(FormulaGerencial, TheReportsDivisionFilterReachesTheTermsThatHaveAListOfTheirOwn) {
    // The report's list replaces the term's only when the filter is on, the report's list is not
    // empty, and the term has a list or revendaDivisao extends the filter to terms without one.
    struct Caso {
        const char* daConta;
        bool filtro, revendaDivisao;
        const char* doRelatorio;
        const char* esperado;
    } casos[] = {
        {"3", false, false, "1,2", "3"}, {"3", true, false, "", "3"},  {"", true, false, "1,2", ""},
        {"3", true, false, "1,2", "1,2"}, {"", true, true, "1,2", "1,2"}, {"3", true, true, "1,2", "1,2"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.daConta) + "|" + c.doRelatorio);
        EXPECT_EQ(ListaDivisoes(c.daConta, c.filtro, c.revendaDivisao, c.doRelatorio), c.esperado);
    }
}

TEST(FormulaGerencial, TheLatestMovementIsACrossApplyOnSqlServerAndASubqueryElsewhere) {
    const std::string sqlServer = ComandoEstoqueVeiculos("SQLSERVER", " and M.FAMILIA in (:Familia1)", "");
    // The statement is checked after CompatBanco, so the adaptation must keep the CROSS APPLY form
    // intact.
    const std::string adaptado = kdt::CompatBanco(sqlServer, "SQLSERVER", 1);
    EXPECT_NE(kdt::UpperCase(adaptado).find("CROSS APPLY (SELECT MAX("), std::string::npos) << adaptado;
    EXPECT_NE(adaptado.find("= U.ULTIMA"), std::string::npos);
    const std::string firebird = ComandoEstoqueVeiculos("INTERBASE", "", "");
    // Upper-casing first makes the absence hold for any spelling of the keyword.
    EXPECT_EQ(kdt::UpperCase(firebird).find("CROSS APPLY"), std::string::npos);
    EXPECT_NE(firebird.find("coalesce(C.OPERACAO_ORIGINAL, C.OPERACAO) = (select max("), std::string::npos);
}

}  // namespace
