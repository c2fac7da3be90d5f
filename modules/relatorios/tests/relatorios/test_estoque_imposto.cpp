// The vehicle stock report on a selection of literal rows, and the tax-burden
// estimate on the demo parts, vehicles and services with the AP and AC rates.
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/testing/module_suite.h"
#include "relatorios_teste.h"

namespace {

using namespace relatorios_teste;

// The stock report's columns with the SQL type of a null of each.
const std::vector<std::pair<std::string, std::string>>& ColunasDoEstoque() {
    // These 43 names are the report's full column set without financing, the number the tests
    // expect in the answer. Adding or removing one here means changing those counts too.
    static const std::vector<std::pair<std::string, std::string>> c = {
        {"EMPRESA", "integer"}, {"REVENDA", "integer"}, {"CHASSI", "varchar(30)"}, {"EMPRESA_NFENTRADA", "integer"},
        {"REVENDA_NFENTRADA", "integer"}, {"VEICULO", "varchar(20)"}, {"ANO_FABRICACAO", "integer"},
        {"ANO_MODELO", "integer"}, {"CATEGORIA", "integer"}, {"COMBUSTIVEL", "varchar(1)"}, {"COR", "varchar(10)"},
        {"DEPARTAMENTO", "integer"}, {"DES_CATEGORIA", "varchar(40)"}, {"DES_COMERCIALIZACAO", "varchar(40)"},
        {"DES_COR", "varchar(40)"}, {"DES_DEPARTAMENTO", "varchar(40)"}, {"DES_MODELO", "varchar(40)"},
        {"DES_PACOTE", "varchar(40)"}, {"DES_SITUACAO", "varchar(40)"}, {"DTA_ENTRADA", "timestamp"},
        {"DTA_FAT_FABRICA", "timestamp"}, {"DTA_VENDA", "timestamp"}, {"EDICAO", "varchar(1)"},
        {"FRETE_VENDA", "double precision"}, {"LOCALIZACAO", "varchar(1)"}, {"MODELO", "varchar(20)"},
        {"DES_FAMILIA_GRUPO", "varchar(40)"}, {"NOVO_USADO", "varchar(1)"}, {"NUMERO_NOTA_NFENTRADA", "double precision"},
        {"NUMERO_NOTA_NFSAIDA", "double precision"}, {"PACOTE", "varchar(10)"}, {"PLACA", "varchar(7)"},
        {"PORTAS", "integer"}, {"PRECO_CONCESSIONARIA", "double precision"},
        {"PRECO_MINIMO_COMERCIALIZACAO", "double precision"}, {"PRECO_PUBLICO", "double precision"},
        {"QUILOMETRAGEM", "integer"}, {"RESERVADO", "varchar(1)"}, {"SITUACAO", "varchar(2)"},
        {"TIPO_COMERCIALIZACAO", "varchar(1)"}, {"VAL_CUSTO_CONTABIL", "double precision"},
        {"VAL_PRESENTE_VENDA", "double precision"}, {"VAL_SEGURO", "double precision"}};
    return c;
}

// The seven extra columns of a financing request, which bring the answer from 43 to 50.
// TABELA_RETORNO must stay last, since a test checks the final column by name.
const std::vector<std::pair<std::string, std::string>> kFinanceiras = {
    {"EMPRESA_FIN", "integer"}, {"REVENDA_FIN", "integer"},        {"TAXA_PRESTACOES", "double precision"},
    {"PRAZO", "integer"},       {"FATOR_PRESTACOES", "double precision"}, {"CODIGO_FIN", "integer"},
    {"TABELA_RETORNO", "varchar(6)"}};

// One literal row: the given values, a typed null elsewhere.
std::string Linha(int ordem, const std::map<std::string, std::string>& valores, bool financeiras) {
    // Values are pasted in as SQL, so texts bring their own quotes: EMPRESA "1" becomes "cast(1 as
    // integer) as EMPRESA", and a column without a value becomes "cast(null as ...)". The cast
    // gives each column the same type in all the rows joined by the union.
    std::string sql = "select " + std::to_string(ordem) + " as ORDEM";
    auto coluna = [&](const std::pair<std::string, std::string>& c) {
        auto it = valores.find(c.first);
        sql += ", cast(" + (it == valores.end() ? std::string("null") : it->second) + " as " + c.second + ") as " +
               c.first;
    };
    for (const auto& c : ColunasDoEstoque()) coluna(c);
    if (financeiras)
        for (const auto& c : kFinanceiras) coluna(c);
    // RDB$DATABASE is Firebird's system table of exactly one row, so each select yields one
    // literal row.
    return sql + " from RDB$DATABASE";
}

// A chassis three times in branch 1 (and once more 18 characters long), and
// once in branch 2.
std::string SelecaoDoEstoque(bool financeiras) {
    // The repeated chassis has 17 characters, and the fourth row adds an 18th. DES_MODELO differs
    // in every row, so the tests can tell which one the report kept.
    const std::vector<std::map<std::string, std::string>> linhas = {
        {{"EMPRESA", "1"}, {"REVENDA", "1"}, {"CHASSI", "'CHASSIREPETIDO001'"}, {"DES_MODELO", "'Primeiro'"}},
        {{"EMPRESA", "1"}, {"REVENDA", "1"}, {"CHASSI", "'CHASSIREPETIDO001'"}, {"DES_MODELO", "'Segundo'"}},
        {{"EMPRESA", "1"}, {"REVENDA", "1"}, {"CHASSI", "'CHASSIREPETIDO001'"}, {"DES_MODELO", "'Terceiro'"}},
        {{"EMPRESA", "1"}, {"REVENDA", "1"}, {"CHASSI", "'CHASSIREPETIDO001X'"}, {"DES_MODELO", "'Longo'"}},
        {{"EMPRESA", "1"}, {"REVENDA", "2"}, {"CHASSI", "'CHASSIREPETIDO001'"}, {"DES_MODELO", "'Outra revenda'"}},
    };
    std::string sql;
    for (std::size_t i = 0; i < linhas.size(); ++i)
        sql += (i ? " union all " : "") + Linha(static_cast<int>(i + 1), linhas[i], financeiras);
    // Sorts by ORDEM, the first column. A union promises no order by itself, and the report's
    // "first" values depend on it.
    return sql + " order by 1";
}

class EstoqueImpostoTest : public dms::testing::ModuleSuite {};

// Five rows shrink to two: the three equal chassis and the longer one count as one vehicle in
// branch 1, and the same chassis in branch 2 as another. The longer one merging shows that only
// its first 17 characters tell vehicles apart.
TEST_F(EstoqueImpostoTest, OneRowPerVehicleWithItsFirstValues) {
    auto c = Session({{kRelatorios}});
    EmpresaRevenda1(*c);
    const auto r = c->Call(kRelatorios, "EstoqueGerencialVei",
                           {SelecaoDoEstoque(false), dms::client::ParamListValue({}), "", "enviado"});
    // The fourth parameter carries the error text. On success this method leaves it as the client
    // sent it.
    EXPECT_EQ(r.params[3], "enviado");
    EXPECT_EQ(Colunas(r.result).size(), 43u);
    const auto linhas = Registros(r.result);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].at("CHASSI"), "CHASSIREPETIDO001");
    // The first row read supplies the values; the later repeats do not overwrite them.
    EXPECT_EQ(linhas[0].at("DES_MODELO"), "Primeiro");
    EXPECT_EQ(Num(linhas[0], "REVENDA"), 1);
    EXPECT_EQ(linhas[1].at("DES_MODELO"), "Outra revenda");
    EXPECT_EQ(Num(linhas[1], "REVENDA"), 2);
}

// The third parameter, "S", asks for the financing columns; the first call's selection has them
// and the second's does not.
TEST_F(EstoqueImpostoTest, FinancingColumnsAreAskedForAndMustBeThere) {
    auto c = Session({{kRelatorios}});
    EmpresaRevenda1(*c);
    auto r = c->Call(kRelatorios, "EstoqueGerencialVei",
                     {SelecaoDoEstoque(true), dms::client::ParamListValue({}), "S", ""});
    EXPECT_EQ(Colunas(r.result).size(), 50u);
    EXPECT_EQ(Colunas(r.result).back(), "TABELA_RETORNO");
    EXPECT_EQ(Registros(r.result).size(), 2u);
    EXPECT_EQ(r.params[3], "");

    // Asking for financing on a selection without its columns does not fail the call: the answer
    // has no rows, and the error parameter names the missing EMPRESA_FIN.
    r = c->Call(kRelatorios, "EstoqueGerencialVei",
                {SelecaoDoEstoque(false), dms::client::ParamListValue({}), "S", ""});
    EXPECT_TRUE(Registros(r.result).empty());
    EXPECT_NE(r.params[3].get<std::string>().find("EMPRESA_FIN"), std::string::npos) << r.params[3];
}

// The marker :Revenda is matched by name to the list's entry, and its value 2 leaves only the
// branch 2 row.
TEST_F(EstoqueImpostoTest, ASelectionWithParametersBindsThemByName) {
    auto c = Session({{kRelatorios}});
    EmpresaRevenda1(*c);
    const std::string sql = "select * from (" + SelecaoDoEstoque(false) + ") S where S.REVENDA = :Revenda";
    const auto r = c->Call(kRelatorios, "EstoqueGerencialVei",
                           {sql, dms::client::ParamListValue({{"Revenda", "integer", 2}}), "", ""});
    const auto linhas = Registros(r.result);
    // The error text is printed on failure, because a refused parameter also shows up as an empty
    // answer.
    ASSERT_EQ(linhas.size(), 1u) << r.params[3];
    EXPECT_EQ(linhas[0].at("DES_MODELO"), "Outra revenda");
}

// A whole number of a parameter list is bound in 64 bits as it came, or
// refused with the parameter's error: never wrapped, never cut. The selection
// keeps branch 2's row only when the bound value is the expected one.
TEST_F(EstoqueImpostoTest, WholeNumbersOfTheParameterListAreBoundWholeOrRefused) {
    auto c = Session({{kRelatorios}});
    EmpresaRevenda1(*c);
    struct Caso {
        const char* tipo;
        nlohmann::json valor;
        const char* esperado;  // the SQL value it must equal; null: refused
    };
    // The accepted cases include both ends of the 64-bit range, whole numbers that arrive as
    // doubles, and an "integer" too large for 32 bits. The smallest value is written as a
    // subtraction because 9223372036854775808 without its sign does not fit in 64 bits. The
    // refused ones lie outside the range or have a fraction; wrapped, the largest unsigned value
    // would have become -1.
    const std::vector<Caso> casos = {
        {"bigint", nlohmann::json(std::uint64_t{9223372036854775807ULL}), "9223372036854775807"},
        {"bigint", nlohmann::json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775807 - 1"},
        {"bigint", nlohmann::json(12345678909.0), "12345678909"},
        {"integer", nlohmann::json(98765432000198LL), "98765432000198"},
        {"integer", nlohmann::json(-2147483648.0), "-2147483648"},
        {"bigint", nlohmann::json(9.223372036854776e18), nullptr},  // 2^63
        {"bigint", nlohmann::json(-9.3e18), nullptr},
        {"bigint", nlohmann::json(std::numeric_limits<std::uint64_t>::max()), nullptr},
        {"bigint", nlohmann::json(9223372036854775808ULL), nullptr},
        {"integer", nlohmann::json(1.5), nullptr},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::string(k.tipo) + " " + k.valor.dump());
        // The comparison is done by the database, so a value altered on the way matches nothing
        // and the row disappears. For refused cases the "0" only completes the statement.
        const std::string sql = "select * from (" + SelecaoDoEstoque(false) +
                                ") S where S.REVENDA = 2 and cast(:Codigo as bigint) = " +
                                (k.esperado ? k.esperado : "0");
        const auto r = c->Call(kRelatorios, "EstoqueGerencialVei",
                               {sql, dms::client::ParamListValue({{"Codigo", k.tipo, k.valor}}), "", ""});
        const std::string erro = r.params[3].get<std::string>();
        if (k.esperado) {
            EXPECT_EQ(erro, "");
            EXPECT_EQ(Registros(r.result).size(), 1u);
        } else {
            // rfind with position 0 tests for a prefix, so the message may go on after the
            // parameter's name and type.
            EXPECT_EQ(erro.rfind("Valor inválido para o parâmetro Codigo (" + std::string(k.tipo) + ")", 0), 0u)
                << erro;
            EXPECT_TRUE(Registros(r.result).empty());
        }
    }
}

struct Imposto {
    std::vector<Registro> linhas;
    std::string erro;
};

// Sends "enviado" as the error text, so an empty erro afterwards proves that the method cleared
// it. EstoqueGerencialVei differs: it leaves the sent text in place on success.
Imposto ValImposto(dms::client::Client& c, const std::string& situacoes, const std::string& uf, int considerar) {
    const auto r = c.Call(kRelatorios, "ValImpostoIBPT", {situacoes, uf, considerar, "enviado"});
    return {Registros(r.result), r.params[3].get<std::string>()};
}

// Choice 3 lists all three kinds in one answer: parts first, then vehicles, then services.
TEST_F(EstoqueImpostoTest, TaxBurdenOfPartsVehiclesAndServicesInTheirOrder) {
    auto c = Session({{kRelatorios}});
    EmpresaRevenda1(*c);
    // The situations travel as a quoted SQL list, so the quotes belong to the value.
    const Imposto r = ValImposto(*c, "'91'", "AP", 3);
    EXPECT_EQ(r.erro, "");
    struct Esperado {
        const char* codigo;
        double preco, nacional, importa, estadual, municipal;
        const char* importado;
    };
    // Taxes are a percentage of the price rounded to cents: 13.45% of 99.99 is 13.448655 and must
    // come out as 13.45. In these rows parts and vehicles carry state tax and no municipal tax,
    // and services the reverse, such as 7.5 on 150.
    const std::vector<Esperado> esperados = {
        {"REL-PECA-1", 1000, 134.50, 200, 180, 0, "N"}, {"REL-PECA-2", 99.99, 13.45, 20.00, 18.00, 0, "S"},
        {"N09201", 50000, 5000, 7500, 6000, 0, "N"},    {"9381REL-MO1", 150, 12, 12, 0, 7.5, "N"},
        {"9382REL-MO2", 80, 6.4, 6.4, 0, 4, "N"},  // the default price policy's price
    };
    // Stops the test on a wrong count, since the loop below indexes both lists together.
    ASSERT_EQ(r.linhas.size(), esperados.size());
    for (std::size_t i = 0; i < esperados.size(); ++i) {
        const Registro& l = r.linhas[i];
        const Esperado& e = esperados[i];
        // The sequence starts at 1 and runs on across the kinds without restarting.
        EXPECT_EQ(Num(l, "SEQUENCIA"), static_cast<double>(i + 1));
        EXPECT_EQ(l.at("CODIGO"), e.codigo);
        // With a tolerance of 1e-9, a tax left unrounded would fail, not just a wrong rate.
        EXPECT_NEAR(Num(l, "PRECO_PUBLICO"), e.preco, 1e-9) << e.codigo;
        EXPECT_NEAR(Num(l, "VAL_IMPOSTO_NACIONAL"), e.nacional, 1e-9) << e.codigo;
        EXPECT_NEAR(Num(l, "VAL_IMPOSTO_IMPORTA"), e.importa, 1e-9) << e.codigo;
        EXPECT_NEAR(Num(l, "VAL_IMPOSTO_ESTADUAL"), e.estadual, 1e-9) << e.codigo;
        EXPECT_NEAR(Num(l, "VAL_IMPOSTO_MUNICIPAL"), e.municipal, 1e-9) << e.codigo;
        EXPECT_EQ(l.at("EH_PROD_IMPORTADO"), e.importado) << e.codigo;
    }
}

TEST_F(EstoqueImpostoTest, SituationsPricesOfZeroNegativeRatesAndAnUnknownChoice) {
    auto c = Session({{kRelatorios}});
    EmpresaRevenda1(*c);
    // Two situations; the vehicle at price 0 is listed with four zeros.
    Imposto r = ValImposto(*c, "'91','92'", "AP", 1);
    ASSERT_EQ(r.linhas.size(), 2u);
    // The vehicle at price 0 must still be listed; dropping it would hide it from the report.
    EXPECT_EQ(r.linhas[1].at("CODIGO"), "N09202");
    for (const char* v : {"VAL_IMPOSTO_NACIONAL", "VAL_IMPOSTO_IMPORTA", "VAL_IMPOSTO_ESTADUAL", "VAL_IMPOSTO_MUNICIPAL"})
        EXPECT_EQ(Num(r.linhas[1], v), 0) << v;
    // No situation: every vehicle.
    EXPECT_EQ(ValImposto(*c, "", "AP", 1).linhas.size(), 3u);
    // Negative rates: the federal value negative, state and municipal 0.
    r = ValImposto(*c, "", "AC", 0);
    // Choice 0 leaves the vehicles out, so fewer rows come back than the three vehicles above.
    ASSERT_EQ(r.linhas.size(), 2u);
    // A negative federal rate passes through to the value, while the state and municipal values
    // stop at 0.
    EXPECT_NEAR(Num(r.linhas[0], "VAL_IMPOSTO_NACIONAL"), -20, 1e-9);
    EXPECT_EQ(Num(r.linhas[0], "VAL_IMPOSTO_ESTADUAL"), 0);
    EXPECT_EQ(Num(r.linhas[0], "VAL_IMPOSTO_MUNICIPAL"), 0);
    // Anything but 0 to 3: no row, no error.
    r = ValImposto(*c, "", "AP", 5);
    // An unknown choice is not an error: the answer is empty and the sent "enviado" is cleared as
    // on success.
    EXPECT_TRUE(r.linhas.empty());
    EXPECT_EQ(r.erro, "");
}

}  // namespace
