// The commission methods of the billing services module called as the
// desktop client calls them, on a fresh embedded demo database with a sold
// invoice (parts, service, free-text and vehicle lines), a service order and
// formulas of company 1, branches 1 and 2.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

// Checks commission amounts worked out by the server from stored formulas and from invoice,
// vehicle and service-order rows. The first session opened by Sessao loads kDados, and the later
// tests rely on those rows without loading them again. Chama returns a call's amount and Erro the
// message of a call expected to fail, so the tests compare either a number or a text. The formulas
// are stored per branch, and the session's branch or the branch passed to the call decides which
// invoice and formula are read.
constexpr const char* kF2 = "TdmFaturamento2Server";

// Shared by the tests below, so changing an amount here moves expected values in several of them.
// The formula lines after the first name no columns and follow the column order of the table. The
// amounts differ between the kinds of line, so reading the wrong table or column gives another
// result.
const char* const kDados[] = {
    // formulas: 101 = 3% of the total; 102 = VLD; 103 = formula 101 +
    // franchise discount; 104 refers to itself; 105 divides by the discount;
    // 111 to 113 one code each; branch 2: formula 101 = 10% of the total.
    "insert into FAT_LINHA_FORMULA_COMIS (EMPRESA, REVENDA, FORMULA, SEQUENCIA, OPERADOR, REFERENCIA, CAMPO, "
    "VALOR_PERCENTUAL, OUTRA_FORMULA) values (1, 1, 101, 1, '+', 'C', 'VLB', null, null)",
    "insert into FAT_LINHA_FORMULA_COMIS values (1, 1, 101, 2, '%', 'C', 'PRC', 3, null)",
    "insert into FAT_LINHA_FORMULA_COMIS values (1, 1, 102, 1, '+', 'C', 'VLD', null, null)",
    "insert into FAT_LINHA_FORMULA_COMIS values (1, 1, 103, 1, '+', 'F', null, null, 101)",
    "insert into FAT_LINHA_FORMULA_COMIS values (1, 1, 103, 2, '+', 'C', 'FRA', null, null)",
    "insert into FAT_LINHA_FORMULA_COMIS values (1, 1, 104, 1, '+', 'C', 'VLB', null, null)",
    "insert into FAT_LINHA_FORMULA_COMIS values (1, 1, 104, 2, '+', 'F', null, null, 104)",
    "insert into FAT_LINHA_FORMULA_COMIS values (1, 1, 105, 1, '+', 'C', 'VLB', null, null)",
    "insert into FAT_LINHA_FORMULA_COMIS values (1, 1, 105, 2, '/', 'C', 'DSC', null, null)",
    "insert into FAT_LINHA_FORMULA_COMIS values (1, 1, 111, 1, '+', 'C', 'COM', null, null)",
    "insert into FAT_LINHA_FORMULA_COMIS values (1, 1, 112, 1, '+', 'C', 'VLC', null, null)",
    "insert into FAT_LINHA_FORMULA_COMIS values (1, 1, 113, 1, '+', 'C', 'ENC', null, null)",
    "insert into FAT_LINHA_FORMULA_COMIS values (1, 2, 101, 1, '+', 'C', 'VLB', null, null)",
    "insert into FAT_LINHA_FORMULA_COMIS values (1, 2, 101, 2, '%', 'C', 'PRC', 10, null)",
    // the sold invoice, operation 77001: total 1000, financial charges 50
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, FATOPERACAO, TOT_NOTA_FISCAL, VAL_ENCARGOS_FINANCEIROS) values (1, 1, 9501, '1', 'P31', 1, 77001, "
    "1000, 50)",
    "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, ITEM_ESTOQUE, VAL_TOTAL_REAL_ITEM, VAL_DEVERIA, VAL_CUSTO_MEDIO, VAL_DESCONTO_FRANQUIA, "
    "VAL_DESCONTO) values (1, 1, 9501, '1', 'P31', 1, 1, 1, 200, 220, 120, 15, 0)",
    "insert into FAT_MOVIMENTO_SERVICO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, VAL_REAL_TOTAL, VAL_DEVERIA) values (1, 1, 9501, '1', 'P31', 1, 1, 300, 310)",
    "insert into FAT_MOVIMENTO_DESC_LIVRE (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, TIPO, ORDEM, VAL_TOTAL_NOTA_ITEM) values (1, 1, 9501, '1', 'P31', 1, 'S', 1, 400)",
    "insert into FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, VEICULO, VAL_TOTAL, VAL_DEVERIA, VAL_OPCIONAIS) values (1, 1, 9501, '1', 'P31', 1, 1, 55, "
    "50000, 52000, 1000)",
    // the vehicle, its entry-invoice line and its costing
    "insert into VEI_VEICULO (EMPRESA, VEICULO, EMPRESA_NFENTRADA, REVENDA_NFENTRADA, NUMERO_NOTA_NFENTRADA, "
    "SERIE_NOTA_NFENTRADA, TIPO_TRANSACAO_NFENTRADA, CONTADOR_NFENTRADA) values (1, 55, 1, 1, 9400, '1', 'C51', 1)",
    "insert into FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, VEICULO, VAL_TOTAL, VAL_DESCONTO) values (1, 1, 9400, '1', 'C51', 1, 1, 55, 40000, 500)",
    "insert into VEI_FORMULA_LINHA (EMPRESA, FORMULA, LINHA_FORMULA, COMISSAO) values (1, 1, 1, '+')",
    "insert into VEI_FORMULA_LINHA (EMPRESA, FORMULA, LINHA_FORMULA, COMISSAO) values (1, 1, 2, '-')",
    "insert into VEI_FORMULA_LINHA (EMPRESA, FORMULA, LINHA_FORMULA, COMISSAO) values (1, 1, 3, 'N')",
    "insert into VEI_VEICULO_CUSTEIO (EMPRESA, VEICULO, FORMULA, LINHA_FORMULA, VAL_PRESENTE) values (1, 55, 1, 1, "
    "800)",
    "insert into VEI_VEICULO_CUSTEIO (EMPRESA, VEICULO, FORMULA, LINHA_FORMULA, VAL_PRESENTE) values (1, 55, 1, 2, "
    "300)",
    "insert into VEI_VEICULO_CUSTEIO (EMPRESA, VEICULO, FORMULA, LINHA_FORMULA, VAL_PRESENTE) values (1, 55, 1, 3, "
    "999)",
    // service order 8801: a service of 3 x 50, parts of salesperson 7
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS) values (1, 1, 8801)",
    "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, VAL_SERVICO, QUANTIDADE, VAL_DESCONTO, "
    "VAL_DESCONTO_FRANQUIA) values (1, 1, 8801, 50, 3, 10, 5)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, "
    "VENDEDOR, QUANTIDADE, QTD_DEVOLVIDA, VAL_UNITARIO, ITEM_ESTOQUE) values (1, 1, 8801, 1, 4, 2, 7, 5, 2, 30, 1)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, "
    "VENDEDOR, QUANTIDADE, QTD_DEVOLVIDA, VAL_UNITARIO, ITEM_ESTOQUE) values (1, 1, 8801, 2, 4, 3, 7, 2, 2, 30, 1)",
};

class ComissaoTest : public dms::testing::ModuleSuite {
protected:
    // The rows in kDados carry their own company and branch, so it does not matter which branch
    // the loading session has selected.
    static std::unique_ptr<Client> Sessao(int revenda = 1) {
        auto c = Session({{kF2}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {revenda});
        // Static, so it outlives the single test: the rows are inserted once per process, and a
        // second load would repeat the same keys and add up the amounts twice.
        static bool carregado = false;
        if (!carregado) {
            // A function that returns a value cannot use the fatal ASSERT macros. A failed insert
            // is reported with its SQL, the remaining ones still run, and the load is not tried
            // again.
            for (const char* sql : kDados) EXPECT_TRUE(RunDml(*c, sql)) << sql;
            carregado = true;
        }
        return c;
    }
    // Accepts a whole or fractional JSON number and throws on null or text, so an answer without
    // an amount cannot pass for 0.
    static double Chama(Client& c, const std::string& metodo, Json params) {
        return c.Call(kF2, metodo, std::move(params)).result.get<double>();
    }
    // A call that succeeds gives "no error", which contains none of the messages searched for, so
    // the test fails. Exceptions other than ServerError are not caught here.
    static std::string Erro(Client& c, const std::string& metodo, Json params) {
        try {
            c.Call(kF2, metodo, std::move(params));
        } catch (const ServerError& e) {
            return e.what();
        }
        return "no error";
    }
};

// The kind picks the table the amounts come from: P parts, M services, L free-text lines, V
// vehicles. Company and branch 0 fall back to those of the session, as the first two cases show by
// giving the same 6.
TEST_F(ComissaoTest, InvoiceLinesByKindOfItem) {
    auto c = Sessao();
    struct Caso {
        int formula, ordem;
        std::string tipo;
        int empresa, revenda;
        double esperado;
    };
    // Formula 101 takes 3% of the line total, so a part of 200 gives 6 and a vehicle of 50000
    // gives 1500. For the vehicle, 102 gives 52000 + 1000 = 53000, 111 gives 800 - 300 = 500 with
    // the 999 marked 'N' left out, and 112 gives the entry invoice's 40000 - 500 = 39500. Formula
    // 103 adds a franchise discount of 15 to the part, while the service line has none and stays
    // at 9.
    const std::vector<Caso> casos = {
        {101, 1, "P", 0, 0, 6},      {101, 1, "Peça", 1, 1, 6},  // first character counts
        {101, 1, "M", 0, 0, 9},      {101, 1, "L", 0, 0, 12},   {101, 1, "V", 0, 0, 1500},
        {102, 1, "P", 0, 0, 220},    {102, 1, "L", 0, 0, 400},  {102, 1, "V", 0, 0, 53000},  // deveria + optionals
        {103, 1, "P", 0, 0, 6 + 15}, {103, 1, "M", 0, 0, 9},    {111, 1, "V", 0, 0, 500},    // costing + and -
        {112, 1, "V", 0, 0, 39500},  {112, 1, "P", 0, 0, 0},    {113, 1, "L", 0, 0, 20},     // 400 / 1000 x 50
        {101, 9, "P", 0, 0, 0},      {104, 9, "P", 0, 0, 0},  // no such line: the formula is not read
        {101, 1, "P", 1, 2, 0},                               // branch 2 has no such invoice
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::to_string(k.formula) + " " + k.tipo + " " + std::to_string(k.ordem));
        // The 99.0 appears in none of the results. For the vehicle, formula 111 answers with the
        // 500 from the costing instead.
        EXPECT_DOUBLE_EQ(
            Chama(*c, "CalculoDaComissao", {k.formula, 99.0, 77001, k.ordem, k.tipo, k.empresa, k.revenda}),
            k.esperado);
    }
}

TEST_F(ComissaoTest, FormulaFaultsAndBadItemKindFailTheCall) {
    auto c = Sessao();
    EXPECT_NE(Erro(*c, "CalculoDaComissao", {104, 0.0, 77001, 1, "P", 0, 0})
                  .find("A fórmula de comissão 104 refere-se a si mesma (104 -> 104)."),
              std::string::npos);
    // The part has a discount of 0, so 200 is divided by 0 in the second line of formula 105.
    EXPECT_NE(Erro(*c, "CalculoDaComissao", {105, 0.0, 77001, 1, "P", 0, 0})
                  .find("Divisão por zero na linha 2 da fórmula de comissão 105."),
              std::string::npos);
    // Neither an unknown letter nor an empty kind falls back to a default; the message repeats the
    // kind as received.
    EXPECT_NE(Erro(*c, "CalculoDaComissao", {101, 0.0, 77001, 1, "X", 0, 0}).find("Tipo de item [X] inválido"),
              std::string::npos);
    EXPECT_NE(Erro(*c, "CalculoDaComissao", {101, 0.0, 77001, 1, "", 0, 0}).find("Tipo de item [] inválido"),
              std::string::npos);
}

// This method gets its amounts as arguments and no branch, so the formula can only be chosen by
// the session.
TEST_F(ComissaoTest, WorkshopLabourUsesTheSessionsBranchAndTheHoursOfTheForm) {
    auto c = Sessao();
    struct Caso {
        int formula;
        std::string forma;
        double esperado;
    };
    // Service value 100, discount 5, billed hours 2, worked hours 3, franchise 7.
    for (const Caso& k :
         std::vector<Caso>{{101, "T", 9}, {101, "F", 6}, {101, "X", 0}, {103, "T", 16}, {105, "T", 60}}) {
        SCOPED_TRACE(std::to_string(k.formula) + k.forma);
        EXPECT_DOUBLE_EQ(Chama(*c, "CalculoDaComissaoMec", {k.formula, 0.0, 100.0, 5.0, 2.0, 3.0, 7.0, k.forma}),
                         k.esperado);
    }
    // The same arguments under branch 2 use that branch's formula 101, 10% of 300. The first
    // session stays on branch 1, which the last check needs because only branch 1 has a formula
    // 105.
    auto filial = Sessao(2);
    EXPECT_DOUBLE_EQ(Chama(*filial, "CalculoDaComissaoMec", {101, 0.0, 100.0, 5.0, 2.0, 3.0, 7.0, "T"}), 30);
    // A zero discount divides by zero.
    EXPECT_NE(Erro(*c, "CalculoDaComissaoMec", {105, 0.0, 100.0, 0.0, 2.0, 3.0, 7.0, "T"}).find("Divisão por zero"),
              std::string::npos);
}

TEST_F(ComissaoTest, ServiceOrders) {
    auto c = Sessao();
    // The order is found through company and branch, where 0, 0 again stands for the session's own
    // and 1, 1 names them. The 10 of discount stored on the service does not lower the total of
    // 150.
    EXPECT_DOUBLE_EQ(Chama(*c, "CalculoDaComissaoHonda", {101, 0.0, 8801, 0, 0}), 4.5);  // 3% of 3 x 50
    EXPECT_DOUBLE_EQ(Chama(*c, "CalculoDaComissaoHonda", {103, 0.0, 8801, 1, 1}), 9.5);  // + franchise 5
    EXPECT_DOUBLE_EQ(Chama(*c, "CalculoDaComissaoHonda", {102, 0.0, 8801, 0, 0}), 150);  // VLD reads the total
    EXPECT_DOUBLE_EQ(Chama(*c, "CalculoDaComissaoHonda", {101, 0.0, 8802, 0, 0}), 0);    // no such order
    // After the order come the salesperson, NRO_LANCAMENTO_SOL and NRO_SOLICITACAO, in that order.
    // Returned pieces are taken off first: 5 - 2 = 3 pieces at 30 make 90, and 3% of that is 2.7.
    // The second part has 2 - 2 = 0 left.
    EXPECT_DOUBLE_EQ(Chama(*c, "CalculoDaComissaoTorvane", {101, 0.0, 8801, 7, 2, 4, 0, 0}), 2.7);  // 3% of 3 x 30
    EXPECT_DOUBLE_EQ(Chama(*c, "CalculoDaComissaoTorvane", {101, 0.0, 8801, 7, 3, 4, 0, 0}), 0);    // all returned
    EXPECT_DOUBLE_EQ(Chama(*c, "CalculoDaComissaoTorvane", {101, 0.0, 8801, 8, 2, 4, 0, 0}), 0);    // other seller
}

}  // namespace
