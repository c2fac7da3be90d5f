// Vehicle-sale titles and the advances a cancelled vehicle invoice gives
// back: vehicle invoices of the demo dealership with their costing formulas
// are integrated over loopback TCP on a fresh embedded database, direct
// sales and advance releases are asked over the wire, and the titles,
// payments, operations and postings are read back column by column.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/integracao_financeira_server.h"
#include "dms/veiculo_compartilhado_server.h"
#include "dms/testing/module_suite.h"
#include "financeiro_teste.h"
#include "kdt/dates.h"
#include "rzveiculocompartilhado01/ddm_veiculo_compartilhado_bd.h"

namespace {

using dms::client::Client;
using financeiro_teste::Json;
using financeiro_teste::kAplicacao;

constexpr const char* kFin = financeiro_teste::kFinanceiro;
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// Answers every message of the client callback with True.
Json Sim(const std::string&, const Json&) { return true; }

using Linha = financeiro_teste::LinhaTexto;

std::string Txt(int v) { return std::to_string(v); }

// A vehicle sale (transaction "PV1") of branch 1.1: invoice number and
// billing operation `op`, finance operation op + 500000, customer, contact
// op, department 10, user 3, issued 2027-01-15; one vehicle line; one
// payment condition that makes no title of its own.
std::vector<std::string> NotaVeiculo(int op, int veiculo, long long cliente, double fundoReserva = 0) {
    char capa[1024];
    std::snprintf(capa, sizeof capa,
                  "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                  "TIPO_TRANSACAO, CONTADOR, FATOPERACAO, OPERACAO, CLIENTE, CONTATO, DEPARTAMENTO, USUARIO, "
                  "DTA_ENTRADA_SAIDA, TOT_NOTA_FISCAL, STATUS, VAL_FUNDO_RESERVA, REVENDA_COMPROMISSO) values "
                  "(1, 1, %d, '1', 'PV1', 1, %d, %d, %lld, %d, 10, 3, '2027-01-15', 50000, 'F', %.2f, 2)",
                  op, op, op + 500000, cliente, op, fundoReserva);
    return {capa,
            "insert into FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, ORDEM, VEICULO) values (1, 1, " +
                Txt(op) + ", '1', 'PV1', 1, 1, " + Txt(veiculo) + ")",
            "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, "
            "VAL_OPERACAO_CONDICAO) values (1, 1, " +
                Txt(op) + ", 96399, 1, 50000)"};
}

// A formula line: line, title kind, due rule and days, party, value kind,
// incidence, transaction kind, and further columns/values.
std::string LinhaFormula(int formula, int linha, const std::string& gerar, const std::string& tipoVecto, int dias,
                         const std::string& cliente, const std::string& tipoValor, const std::string& incidencia,
                         const std::string& colunas = "", const std::string& valores = "") {
    return "insert into VEI_FORMULA_LINHA (EMPRESA, FORMULA, LINHA_FORMULA, GERAR_TITULO, TIPO_VECTO, DIAS_VECTO, "
           "CLIENTE, TIPO_VALOR, INCIDENCIA, TIPO_TRANSACAO" +
           colunas + ") values (1, " + Txt(formula) + ", " + Txt(linha) + ", '" + gerar + "', '" + tipoVecto + "', " +
           Txt(dias) + ", " + cliente + ", '" + tipoValor + "', '" + incidencia + "', 'S'" + valores + ")";
}

std::string Custeio(int veiculo, int formula, int linha, double historico, double presente,
                    const std::string& clienteFi = "null") {
    char t[512];
    std::snprintf(t, sizeof t,
                  "insert into VEI_VEICULO_CUSTEIO (EMPRESA, VEICULO, FORMULA, LINHA_FORMULA, VAL_HISTORICO, "
                  "VAL_PRESENTE, CLIENTE_FI) values (1, %d, %d, %d, %.2f, %.2f, %s)",
                  veiculo, formula, linha, historico, presente, clienteFi.c_str());
    return t;
}

std::string Veiculo(int veiculo, int formula, const std::string& categoria, const std::string& outros = "",
                    const std::string& valores = "") {
    return "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, FORMULA, CATEGORIA_VEICULO" + outros + ") values (1, " +
           Txt(veiculo) + ", '9BW" + Txt(veiculo) + "', " + Txt(formula) + ", " + categoria + valores + ")";
}

void PreparaBanco(const std::string& database) {
    std::vector<std::string> linhas = {
        // The buyer (CPF), the automaker and two other parties, a company buyer (CNPJ).
        "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR) values (96300, 'COMPRADOR VEICULO', 'F')",
        "insert into FAT_PESSOA_FISICA (CLIENTE, CPF) values (96300, 12345678909)",
        "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR) values (96301, 'MONTADORA', 'J')",
        "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR) values (96302, 'DESPACHANTE', 'J')",
        "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR) values (96303, 'FUNDO DE RESERVA', 'J')",
        "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR) values (96304, 'EMPRESA COMPRADORA', 'J')",
        "insert into FAT_PESSOA_JURIDICA (CLIENTE, CGC) values (96304, 11222333000181)",
        "insert into FIN_ORIGEM (EMPRESA, REVENDA, ORIGEM, DES_ORIGEM) values (1, 1, 96300, 'Custo do veículo')",
        // The payables of that origin post as the other payables (code 910).
        "insert into FIN_REFCRUZADA (EMPRESA, REVENDA, REFCRUZADA, TIPO, TIPO_OPERACAO, TIPO_COBRANCA, ORIGEM, "
        "CONTABIL_VALOR) values (1, 1, 96301, 'CP', 'LC', 'S', 96300, 910)",
        "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO, EDICAO, PACOTE, ANO_FABRICACAO, ANO_MODELO, "
        "PORTAS) values (1, '9BW96302', 'GOL', 'TREND', 'PK1', 2026, 2027, 4)",

        // Formula 96300 of a sale.
        // 1: payable to the automaker, historical value, next month's 10th.
        LinhaFormula(96300, 1, "P", "S", 10, "96301", "H", "A", ", ORIGEM, EXCLUI_TITULO_NA_DEVOLUCAO", ", 96300, 'S'"),
        // 2: receivable from the buyer (no party), present value, 30 days.
        LinhaFormula(96300, 2, "R", "D", 30, "null", "P", "B", ", PREVISAO, ORIGEM", ", 'S', 77"),
        // 3: a negative value made a title, forecast "S", day 10 of the month.
        LinhaFormula(96300, 3, "P", "C", 10, "96302", "H", "C", ", GERAR_TITULO_VALOR_NEGATIVO, PREVISAO",
                     ", 'S', 'SIM'"),
        // 4: negative without the switch, 5: no title, 6: for entries, 7: zero.
        LinhaFormula(96300, 4, "P", "D", 0, "96302", "H", "D"),
        LinhaFormula(96300, 5, "N", "D", 0, "96302", "H", "E"),
        "insert into VEI_FORMULA_LINHA (EMPRESA, FORMULA, LINHA_FORMULA, GERAR_TITULO, TIPO_VALOR, TIPO_TRANSACAO) "
        "values (1, 96300, 6, 'P', 'H', 'E')",
        LinhaFormula(96300, 7, "P", "D", 0, "96302", "H", "F"),
        // 8: the reserve fund (valued by the invoice), party of the line.
        "insert into VEI_FORMULA_LINHA (EMPRESA, FORMULA, LINHA_FORMULA, GERAR_TITULO, CLIENTE, TIPO_VALOR, "
        "INCIDENCIA, TIPO_TRANSACAO, TIPO, STATUS) values (1, 96300, 8, 'P', 96303, 'H', '(', 'S', 'B', 'A')",
        // 9: the costing line's own party wins over the line's.
        LinhaFormula(96300, 9, "P", "D", 5, "96301", "H", "G"),
        Veiculo(96300, 96300, "'2'"),
        Custeio(96300, 96300, 1, 1000, 999),
        Custeio(96300, 96300, 2, 1, 500),
        Custeio(96300, 96300, 3, -250, 0),
        Custeio(96300, 96300, 4, -40, 0),
        Custeio(96300, 96300, 5, 60, 60),
        Custeio(96300, 96300, 6, 60, 60),
        Custeio(96300, 96300, 7, 0, 0),
        Custeio(96300, 96300, 9, 70, 0, "96303"),

        // Formula 96301: two receivables (bill numbering).
        LinhaFormula(96301, 1, "R", "D", 10, "null", "H", "A"),
        LinhaFormula(96301, 2, "R", "D", 20, "null", "H", "B"),
        Veiculo(96301, 96301, "'0'"),
        Custeio(96301, 96301, 1, 300, 0),
        Custeio(96301, 96301, 2, 200, 0),

        // Formula 96302: a bonus line split by groups, a receivable due on
        // the vehicle's reference date.
        LinhaFormula(96302, 1, "P", "D", 0, "96301", "H", "U", ", TITULO_INDIVIDUAL_BONUS, GRUPO_BONUS", ", 'S', 'G7'"),
        LinhaFormula(96302, 2, "R", "R", 0, "null", "H", "H"),
        Veiculo(96302, 96302, "null", ", DTA_FAT_FABRICA, DTA_VENDA", ", '2026-11-03', '2027-01-15'"),
        Custeio(96302, 96302, 1, 1, 1),
        Custeio(96302, 96302, 2, 40, 0),

        // Formula 96303 of a direct sale (proposal 96340 of the company buyer).
        LinhaFormula(96303, 1, "P", "S", 31, "96301", "H", "A"),
        LinhaFormula(96303, 2, "R", "S", 0, "null", "P", "B"),
        LinhaFormula(96303, 3, "P", "D", 0, "96302", "H", "C", ", GERAR_TITULO_VALOR_NEGATIVO", ", 'S'"),
        Veiculo(96303, 96303, "'3'", ", DEPARTAMENTO, NUMERO_NOTA_VENDA_DIRETA, DTA_VENDA",
                ", 20, 96345, '2027-02-20'"),
        Custeio(96303, 96303, 1, 600, 0),
        Custeio(96303, 96303, 2, 0, 400),
        Custeio(96303, 96303, 3, -50, 0),
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, 96340, 96304)",
        "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, VEICULO) values (1, 1, 96340, 96340, 96303)",
        // Formula 96305: a payable that cannot be written, then a receivable;
        // sold by invoice 96323 and directly by proposal 96342.
        LinhaFormula(96305, 1, "P", "D", 0, "96301", "H", "A"),
        LinhaFormula(96305, 2, "R", "D", 0, "null", "H", "B"),
        Veiculo(96305, 96305, "null", ", NUMERO_NOTA_VENDA_DIRETA, DTA_VENDA", ", 96346, '2027-02-20'"),
        Custeio(96305, 96305, 1, 777, 0),
        Custeio(96305, 96305, 2, 100, 0),
        // Formula 96307: a payable of an origin the accounting has no cross
        // reference for, then a receivable; sold by invoice 96324.
        "insert into FIN_ORIGEM (EMPRESA, REVENDA, ORIGEM, DES_ORIGEM) values (1, 1, 96307, 'Sem contabilização')",
        LinhaFormula(96307, 1, "P", "D", 0, "96301", "H", "A", ", ORIGEM", ", 96307"),
        LinhaFormula(96307, 2, "R", "D", 0, "null", "H", "B"),
        Veiculo(96307, 96307, "null"),
        Custeio(96307, 96307, 1, 10, 0),
        Custeio(96307, 96307, 2, 20, 0),
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, 96342, 96304)",
        "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, VEICULO) values (1, 1, 96342, 96342, 96305)",
        // Formula 96306, answered by the real facade: the bonus line of group
        // "7" split by grouping key, and a receivable due 30 days after the
        // sale (reference "V"). The bonuses of the model GOL: group 7 keys A
        // (100.00 and 50.00) and B (30.00); another group's; one for sales
        // from February.
        LinhaFormula(96306, 1, "P", "D", 0, "96301", "H", "U", ", TITULO_INDIVIDUAL_BONUS, GRUPO_BONUS", ", 'S', '7'"),
        LinhaFormula(96306, 2, "R", "R", 30, "null", "H", "H", ", REFERENCIA", ", 'V'"),
        Veiculo(96306, 96306, "null", ", MODELO, DTA_FAT_FABRICA, DTA_VENDA", ", 'GOL', '2026-11-03', '2027-01-15'"),
        "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO, EDICAO, PACOTE, ANO_FABRICACAO, ANO_MODELO, "
        "PORTAS) values (1, '9BW96306', 'GOL', 'TREND', 'PK1', 2026, 2027, 4)",
        Custeio(96306, 96306, 1, 1, 1),
        Custeio(96306, 96306, 2, 40, 0),
        "insert into VEI_BONUS (EMPRESA, BONUS, MODELO, GRUPO_BONUS, AGRUPAMENTO, COMUNICADO, VAL_BONUS) values "
        "(1, 96301, 'GOL', 7, 'A', 'C-701', 100)",
        "insert into VEI_BONUS (EMPRESA, BONUS, MODELO, GRUPO_BONUS, AGRUPAMENTO, COMUNICADO, VAL_BONUS) values "
        "(1, 96302, 'GOL', 7, 'A', 'C-702', 50)",
        "insert into VEI_BONUS (EMPRESA, BONUS, MODELO, GRUPO_BONUS, AGRUPAMENTO, COMUNICADO, VAL_BONUS) values "
        "(1, 96303, 'GOL', 7, 'B', 'C-703', 30)",
        "insert into VEI_BONUS (EMPRESA, BONUS, MODELO, GRUPO_BONUS, AGRUPAMENTO, COMUNICADO, VAL_BONUS) values "
        "(1, 96304, 'GOL', 8, 'A', 'C-801', 999)",
        "insert into VEI_BONUS (EMPRESA, BONUS, MODELO, GRUPO_BONUS, AGRUPAMENTO, COMUNICADO, VAL_BONUS, "
        "DTA_INICIO_VENDA) values (1, 96305, 'GOL', 7, 'A', 'C-704', 70, '2027-02-01')",
        // A proposal whose vehicle has no line to make a title of.
        Veiculo(96304, 96304, "null"),
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, 96341, 96304)",
        "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, VEICULO) values (1, 1, 96341, 96341, 96304)",

        // A payable "01" of invoice 96310 to the automaker exists already.
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO) values "
        "(1, 1, 96310, '01', 96301, 'CP', 'EM', 10)",

        // Advances consumed by vehicle invoices: conditions "B" (advance)
        // and "F" (term).
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values "
        "(1, 96350, 'B', 'Adiantamento da proposta')",
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values "
        "(1, 96351, 'F', 'Prazo')",
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values "
        "(1, 96352, 'B', 'Outro adiantamento')",
    };
    // The vehicle sales to buyer 96300: billing operation, vehicle and
    // reserve fund.
    struct Venda {
        int op;
        int veiculo;
        double fundoReserva;
    };
    std::vector<Venda> vendas{{96300, 96300, 80}, {96310, 96300, 0}, {96320, 96301, 0}, {96321, 96301, 0},
                              {96322, 96300, 0},  {96323, 96305, 0}, {96324, 96307, 0}, {96387, 96301, 0}};
    for (int op = 96330; op <= 96336; ++op) vendas.push_back({op, 96302, 0});
    vendas.push_back({96337, 96306, 0});
    for (const Venda& v : vendas) {
        const std::vector<std::string> nota = NotaVeiculo(v.op, v.veiculo, 96300, v.fundoReserva);
        linhas.insert(linhas.end(), nota.begin(), nota.end());
    }
    // Advances consumed by vehicle invoices (billing operation op, finance
    // operation op + 500000): a condition line of each value.
    auto condicao = [](int op, int cond, int contador, double valor) {
        char t[256];
        std::snprintf(t, sizeof t,
                      "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, "
                      "VAL_OPERACAO_CONDICAO) values (1, 1, %d, %d, %d, %.2f)",
                      op, cond, contador, valor);
        return std::string(t);
    };
    auto adiantamento = [](int titulo, const std::string& historico) {
        return "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO, "
               "PAGAR_RECEBER, OPERACAO, HISTORICO) values (1, 1, " +
               Txt(titulo) + ", '00', 96300, 'AD', 'PT', 1000, 'R', 96999, '" + historico + "')";
    };
    auto pagamento = [](int titulo, int nro, int operacao, double valor) {
        char t[512];
        std::snprintf(t, sizeof t,
                      "insert into FIN_TITULO_PAGAMENTO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, "
                      "NRO_PAGAMENTO, OPERACAO, VAL_PAGAMENTO) values (1, 1, %d, '00', 96300, 'AD', %d, %d, %.2f)",
                      titulo, nro, operacao, valor);
        return std::string(t);
    };
    auto recibo = [](int titulo, int nro) {
        return "insert into FIN_RECIBO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_PAGAMENTO) values "
               "(1, 1, " +
               Txt(titulo) + ", '00', 96300, 'AD', " + Txt(nro) + ")";
    };
    auto lancamento = [](int lanc, int operacao, int documento, double valor, const std::string& complemento) {
        char t[512];
        std::snprintf(t, sizeof t,
                      "insert into CTB_LANCAMENTO (EMPRESA, REVENDA, ANO_MES, LANCAMENTO, REVENDA_OPERACAO, OPERACAO, "
                      "DOCUMENTO, ORIGEM, VAL_LANCAMENTO, HIS_COMPLEMENTAR) values (1, 1, '202701', %d, 1, %d, %d, "
                      "'T', %.2f, '%s')",
                      lanc, operacao, documento, valor, complemento.c_str());
        return std::string(t);
    };
    const std::vector<std::string> adcr = {
        // One "B" condition of 300 and a term condition; the advance's other
        // payment (another operation) stays; postings of 300 move.
        condicao(96350, 96350, 1, 300), condicao(96350, 96351, 2, 700),
        adiantamento(96350, "ADIANTAMENTO PROPOSTA 12 nf: 96350 Nova Operacao: 596350"),
        pagamento(96350, 1, 596350, 300), pagamento(96350, 2, 1234, 300), recibo(96350, 1), recibo(96350, 2),
        lancamento(96350, 596350, 96350, 300, "ADIANT 12 nf: 96350"),
        lancamento(96351, 596350, 96350, 300, "OUTRO HISTORICO"), lancamento(96352, 596350, 96350, 500, "FICA nf: 1"),
        // Two "B" conditions of 200 and one payment of 200, no posting; a
        // history with " nf: " only.
        condicao(96360, 96350, 1, 200), condicao(96360, 96352, 2, 200), adiantamento(96360, "SINAL nf: 123"),
        pagamento(96360, 1, 596360, 200),
        // Two "B" conditions of 150 paid by two advances.
        condicao(96370, 96350, 1, 150), condicao(96370, 96352, 2, 150), adiantamento(96370, "A1"),
        adiantamento(96371, "A2"), pagamento(96370, 1, 596370, 150), pagamento(96371, 1, 596370, 150),
        // No "B" condition.
        condicao(96380, 96351, 1, 100),
        // The receipt of advance 96390 cannot be deleted; the invoice's other
        // "B" condition (advance 96392) is given back all the same.
        condicao(96384, 96350, 1, 100), condicao(96384, 96352, 2, 120), adiantamento(96390, "BLOQUEADO"),
        adiantamento(96392, "LIVRE"), pagamento(96390, 1, 596384, 100), recibo(96390, 1),
        pagamento(96392, 1, 596384, 120), recibo(96392, 1),
        // The payment of advance 96391 cannot be deleted (its receipt can).
        condicao(96385, 96350, 1, 100), adiantamento(96391, "PAGAMENTO PRESO"), pagamento(96391, 1, 596385, 100),
        recibo(96391, 1), "create exception E_TESTE_BLOQUEIO 'bloqueado pelo teste'",
        "create trigger TR_TESTE_RECIBO for FIN_RECIBO before delete as begin "
        "if (old.TITULO = 96390) then exception E_TESTE_BLOQUEIO; end",
        "create trigger TR_TESTE_PAGAMENTO for FIN_TITULO_PAGAMENTO before delete as begin "
        "if (old.TITULO = 96391) then exception E_TESTE_BLOQUEIO; end",
        // No title of 777 can be written.
        "create trigger TR_TESTE_TITULO for FIN_TITULO before insert as begin "
        "if (new.VAL_TITULO = 777) then exception E_TESTE_BLOQUEIO; end",
        // A vehicle invoice (billing operation 96387) that took advance 96393
        // over with a "B" condition, then is cancelled.
        condicao(96387, 96350, 2, 250), adiantamento(96393, "SINAL 5 nf: 96387 Nova Operacao: 596387"),
        pagamento(96393, 1, 596387, 250), recibo(96393, 1),
        // Company 2: condition 96353 is "B" for the session's company 1 and
        // "F" for company 2.
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values "
        "(1, 96353, 'B', 'Adiantamento')",
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values "
        "(2, 96353, 'F', 'Prazo')",
        "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
        "values (2, 1, 96395, 96353, 1, 80)",
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO, "
        "PAGAR_RECEBER, OPERACAO, HISTORICO) values (2, 1, 96395, '00', 96300, 'AD', 'PT', 80, 'R', 96999, 'EMP2')",
        "insert into FIN_TITULO_PAGAMENTO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_PAGAMENTO, "
        "OPERACAO, VAL_PAGAMENTO) values (2, 1, 96395, '00', 96300, 'AD', 1, 596395, 80)"};
    for (const std::string& sql : adcr) linhas.push_back(sql);
    dms::testing::ModuleSuite::RunStatements(database, linhas);
}

// What the session's vehicle-sale facade was asked, and the bonus text it
// answers, in the bonus cases.
struct Respostas {
    std::string bonus;
    std::string pedido;
    std::string lido;
    bool findKey = true;
    std::string referencia;
};

// The facade's package object as the bonus cases answer it.
class PacoteTeste : public rzveiculocompartilhado01::TddmVeiculoCompartilhadoBD {
public:
    explicit PacoteTeste(Respostas& r) : TddmVeiculoCompartilhadoBD({}), r_(r) {}
    bool LerVeiculo(int, const std::string& pfVeiculo, bool pfUtilizaFindKey) override {
        r_.lido = pfVeiculo;
        r_.findKey = pfUtilizaFindKey;
        return true;
    }
    double BuscaReferencia(const std::string& pfVeiculo, const std::string& pfFormula, int, int pfLinha,
                           double) override {
        r_.referencia = pfVeiculo + "/" + pfFormula + "/" + std::to_string(pfLinha);
        return kdt::EncodeDate(2027, 4, 30);
    }
    std::string BuscaDadosBonus(const std::string& pfVeiculo, const std::string& pfChassi, const std::string& pfModelo,
                                const std::string& pfEdicao, const std::string& pfPacote,
                                const std::string& pfDataCompra, const std::string& pfDataVenda, int pfEmpresa,
                                int pfAnoFab, int pfAnoMod, int pfPortas, const std::string& pfBonus,
                                int pfTipo) override {
        r_.pedido = pfVeiculo + "|" + pfChassi + "|" + pfModelo + "|" + pfEdicao + "|" + pfPacote + "|" +
                    pfDataCompra + "|" + pfDataVenda + "|" + std::to_string(pfEmpresa) + "|" +
                    std::to_string(pfAnoFab) + "|" + std::to_string(pfAnoMod) + "|" + std::to_string(pfPortas) + "|" +
                    pfBonus + "|" + std::to_string(pfTipo);
        return r_.bonus;
    }

private:
    Respostas& r_;
};

constexpr const char* kFachada = "TdmVeiculoCompartilhadoServer";

class VeiculosTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() { ModuleSuite::SetUpTestSuite(PreparaBanco); }

protected:
    void SetUp() override {
        ModuleSuite::SetUp();
        c_ = Session({{"TdmGeralServer", Json::array({""})},
                      {"TdmIntegracaoContabilServer", Json::array({""})},
                      {kFin, Json::array({"", false})}});
        c_->Call(kAplicacao, "SetEmpresa", {1});
        c_->Call(kAplicacao, "SetRevenda", {1});
        c_->Call(kAplicacao, "SetUsuario", {1});
        c_->Call(kAplicacao, "SetDataProcessamento", {"16/12/2026"});
    }
    void TearDown() override { c_.reset(); }

    // The session's real facade.
    void ComFachadaReal() { c_->Call(kFachada, "CriadmServer"); }
    // The session's facade with the package object of the bonus cases.
    void ComFachada() {
        ComFachadaReal();
        InSession(c_->SessionId(), [this] {
            dms::TdmVeiculoCompartilhadoServer* f = dms::RetornadmVeiculoCompartilhadoServer();
            ASSERT_NE(f, nullptr);
            f->ddmVeiculoCompartilhadoBDBPL = std::make_unique<PacoteTeste>(fachada_);
        });
    }

    bool Integra(int fatOperacao, const std::string& notaFatura = "S") {
        mensagens_.clear();
        auto r =
            c_->Call(kFin, "IntegraFinanceiro",
                     {nullptr, 1, 1, fatOperacao, "INTERBASE", notaFatura, "N", "16/12/2026", kCallback, 1, "", "N", 0},
                     [this](const std::string&, const Json& v) {
                         mensagens_.push_back(v.dump());
                         return Json(true);
                     });
        return r.result == true;
    }

    void Executa(const std::string& sql) {
        c_->GetRecords(kFin, "dspAuxiliar", Json::object(), "execute block as begin " + sql + "; end");
    }

    // The rows of a statement, each column as text.
    std::vector<Linha> Linhas(const std::string& sql) { return financeiro_teste::LinhasPelaRede(*c_, sql); }

    // The titles a billing operation wrote, by duplicate.
    std::vector<Linha> Titulos(int fatOperacao, const std::string& colunas) {
        return Linhas("select " + colunas + " from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and FATOPERACAO = " +
                      Txt(fatOperacao) + " order by DUPLICATA");
    }

    std::string Um(const std::string& sql) {
        auto l = Linhas(sql);
        return l.empty() ? "<none>" : l.front().begin()->second;
    }

    std::unique_ptr<Client> c_;
    Respostas fachada_;
    std::vector<std::string> mensagens_;
};

// A date or timestamp column as "yyyy-mm-dd".
std::string D(const std::string& coluna) { return "cast(cast(" + coluna + " as date) as varchar(10)) as " + coluna; }

void Confere(const Linha& obtido, const Linha& esperado, const std::string& onde) {
    for (const auto& [coluna, valor] : esperado) {
        auto it = obtido.find(coluna);
        ASSERT_NE(it, obtido.end()) << onde << ": " << coluna;
        EXPECT_EQ(it->second, valor) << onde << ": " << coluna;
    }
}

TEST_F(VeiculosTest, VencimentoDaLinhaDaFormula) {
    using M = dms::TdmIntegracaoFinanceiraServer;
    struct Caso {
        const char* tipo;
        int dias;
        double base;
        double esperado;
    };
    const Caso casos[] = {
        {"S", 31, kdt::EncodeDate(2027, 1, 15), kdt::EncodeDate(2027, 2, 28)},
        {"S", 0, kdt::EncodeDate(2027, 1, 31), kdt::EncodeDate(2027, 2, 28)},
        {"S", 0, kdt::EncodeDate(2028, 1, 31), kdt::EncodeDate(2028, 2, 29)},
        {"S", 5, kdt::EncodeDate(2026, 12, 20), kdt::EncodeDate(2027, 1, 5)},
        {"C", 10, kdt::EncodeDate(2027, 3, 20), kdt::EncodeDate(2027, 3, 10)},
        {"C", 31, kdt::EncodeDate(2027, 4, 2), kdt::EncodeDate(2027, 4, 30)},
        {"C", 0, kdt::EncodeDate(2027, 4, 2), kdt::EncodeDate(2027, 4, 2)},
        {"D", 30, kdt::EncodeDate(2027, 1, 15), kdt::EncodeDate(2027, 2, 14)},
        {"", 0, kdt::EncodeDate(2027, 1, 15), kdt::EncodeDate(2027, 1, 15)},
    };
    for (const Caso& caso : casos)
        EXPECT_EQ(M::CalculaVencimentoFormula(caso.tipo, caso.dias, caso.base), caso.esperado)
            << caso.tipo << " " << caso.dias << " " << kdt::FormatDateTime("dd/mm/yyyy", caso.base);
}

TEST_F(VeiculosTest, LinhasDaFormulaViramTitulosDaNota) {
    ASSERT_TRUE(Integra(96300)) << ::testing::PrintToString(mensagens_);
    auto t = Titulos(96300, "TIPO, TITULO, DUPLICATA, CLIENTE, VAL_TITULO, " + D("DTA_VENCIMENTO") + ", " +
                                D("DTA_EMISSAO") + ", " + D("DTA_CONTABIL") +
                                ", TIPO_COBRANCA, AUTORIZACAO, STATUS, FATOPERACAO, REVENDA_COMPROMISSO, OPERACAO, "
                                "IMPRESSAO, DEPARTAMENTO, USUARIO, PAGAR_RECEBER, HISTORICO, BANCO, PREVISAO, ORIGEM, "
                                "REVENDA_REFCRUZADA, REFCRUZADA, EXCLUI_TITULO_NA_DEVOLUCAO, ORIGEM_FORMULA_CUSTEIO, "
                                "DTA_ULTIMA_ALTERACAO, TIPO_ITEM, CATEGORIA");
    ASSERT_EQ(t.size(), 5u);
    const std::string historico =
        "LANCAMENTO REF. NOTA(S) FISCAL(IS) : 96300 OPERACAO: 96300  CLIENTE: 123.456.789-09-COMPRADOR VEICULO  "
        "VEICULO: 96300  CHASSI: 9BW96300";
    const Linha comum = {{"TITULO", "96300"},
                         {"DTA_EMISSAO", "2027-01-15"},
                         {"DTA_CONTABIL", "2027-01-15"},
                         {"TIPO_COBRANCA", "S"},
                         {"AUTORIZACAO", "S"},
                         {"STATUS", "EM"},
                         {"FATOPERACAO", "96300"},
                         {"REVENDA_COMPROMISSO", "2"},
                         {"OPERACAO", "596300"},
                         {"DEPARTAMENTO", "10"},
                         {"USUARIO", "3"},
                         {"HISTORICO", historico},
                         {"BANCO", "null"},
                         {"REVENDA_REFCRUZADA", "1"},
                         {"TIPO_ITEM", "V"},
                         {"CATEGORIA", "2"}};
    for (const Linha& l : t) Confere(l, comum, "dup " + l.at("DUPLICATA"));
    // Line 1: payable to the automaker, next month's 10th, valid origin.
    Confere(t[0],
            {{"TIPO", "CP"},
             {"DUPLICATA", "01"},
             {"CLIENTE", "96301"},
             {"VAL_TITULO", "1000.00"},
             {"DTA_VENCIMENTO", "2027-02-10"},
             {"PAGAR_RECEBER", "P"},
             {"PREVISAO", "N"},
             {"ORIGEM", "96300"},
             {"REFCRUZADA", "96301"},
             {"IMPRESSAO", "null"},
             {"EXCLUI_TITULO_NA_DEVOLUCAO", "S"},
             {"ORIGEM_FORMULA_CUSTEIO", "A"}},
            "linha 1");
    // Line 2: receivable from the buyer, present value, 30 days; an origin
    // the branch does not have is left out.
    Confere(t[1],
            {{"TIPO", "CR"},
             {"DUPLICATA", "02"},
             {"CLIENTE", "96300"},
             {"VAL_TITULO", "500.00"},
             {"DTA_VENCIMENTO", "2027-02-14"},
             {"PAGAR_RECEBER", "R"},
             {"PREVISAO", "null"},
             {"ORIGEM", "null"},
             {"REFCRUZADA", "1009"},
             {"IMPRESSAO", "N"},
             {"ORIGEM_FORMULA_CUSTEIO", "B"}},
            "linha 2");
    // Line 3: -250 made a title of 250, forecast letter of "SIM".
    Confere(t[2],
            {{"TIPO", "CP"},
             {"DUPLICATA", "03"},
             {"CLIENTE", "96302"},
             {"VAL_TITULO", "250.00"},
             {"DTA_VENCIMENTO", "2027-01-10"},
             {"PREVISAO", "S"},
             {"REFCRUZADA", "1008"}},
            "linha 3");
    // Reserve fund of the invoice, to the line's party.
    Confere(t[3],
            {{"TIPO", "CP"},
             {"DUPLICATA", "04"},
             {"CLIENTE", "96303"},
             {"VAL_TITULO", "80.00"},
             {"DTA_VENCIMENTO", "2027-01-15"},
             {"ORIGEM_FORMULA_CUSTEIO", "("}},
            "fundo de reserva");
    // Line 9: the costing line's own party.
    Confere(t[4],
            {{"TIPO", "CP"},
             {"DUPLICATA", "05"},
             {"CLIENTE", "96303"},
             {"VAL_TITULO", "70.00"},
             {"DTA_VENCIMENTO", "2027-01-20"}},
            "linha 9");
    EXPECT_EQ(t[0]["DTA_ULTIMA_ALTERACAO"].substr(0, 10), "2026-12-16");

    // Each title is posted under the invoice's operation on its date: a
    // payable as stock against suppliers, the receivable as customers
    // against sales revenue.
    auto l = Linhas(
        "select LANCAMENTO, DOCUMENTO, CONTA, NATUREZA, VAL_LANCAMENTO, ANO_MES, DIA, LCO_ORIGEM, "
        "HIS_COMPLEMENTAR "
        "from CTB_LANCAMENTO where EMPRESA = 1 and REVENDA = 1 and OPERACAO = 596300 order by LANCAMENTO");
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> esperado{
        {"1.1.04.001", "D", "1000.00", "Título 96300/01 CP nf: 96300"},
        {"2.1.01.001", "C", "1000.00", "Título 96300/01 CP nf: 96300"},
        {"1.1.02.001", "D", "500.00", "Título 96300/02 CR nf: 96300"},
        {"3.1.01.001", "C", "500.00", "Título 96300/02 CR nf: 96300"},
        {"1.1.04.001", "D", "250.00", "Título 96300/03 CP nf: 96300"},
        {"2.1.01.001", "C", "250.00", "Título 96300/03 CP nf: 96300"},
        {"1.1.04.001", "D", "80.00", "Título 96300/04 CP nf: 96300"},
        {"2.1.01.001", "C", "80.00", "Título 96300/04 CP nf: 96300"},
        {"1.1.04.001", "D", "70.00", "Título 96300/05 CP nf: 96300"},
        {"2.1.01.001", "C", "70.00", "Título 96300/05 CP nf: 96300"}};
    ASSERT_EQ(l.size(), esperado.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
        const auto& [conta, natureza, valor, historico] = esperado[i];
        Confere(l[i],
                {{"DOCUMENTO", "96300"},
                 {"CONTA", conta},
                 {"NATUREZA", natureza},
                 {"VAL_LANCAMENTO", valor},
                 {"ANO_MES", "202701"},
                 {"DIA", "15"},
                 {"HIS_COMPLEMENTAR", historico}},
                "lançamento " + std::to_string(i));
        // The counterpart names its main entry.
        if (i % 2) EXPECT_EQ(l[i]["LCO_ORIGEM"], l[i - 1]["LANCAMENTO"]) << i;
    }
}

TEST_F(VeiculosTest, DuplicataExistenteDaParteEhPulada) {
    ASSERT_TRUE(Integra(96310));
    auto t = Titulos(96310, "TIPO, DUPLICATA, CLIENTE, VAL_TITULO");
    ASSERT_GE(t.size(), 2u);
    Confere(t[0], {{"TIPO", "CP"}, {"DUPLICATA", "02"}, {"CLIENTE", "96301"}, {"VAL_TITULO", "1000.00"}}, "pagar");
    Confere(t[1], {{"TIPO", "CR"}, {"DUPLICATA", "03"}, {"CLIENTE", "96300"}}, "receber");
    // The title that was there is untouched.
    EXPECT_EQ(Um("select VAL_TITULO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = 96310 and "
                 "DUPLICATA = '01' and TIPO = 'CP' and CLIENTE = 96301"),
              "10.00");
}

TEST_F(VeiculosTest, ReceberPorFaturaOuPorNota) {
    // Numbered by bill: the first receivable takes a new bill number, the
    // next one the same.
    ASSERT_TRUE(Integra(96320, "N"));
    auto fatura = Titulos(96320, "TITULO, DUPLICATA, VAL_TITULO");
    ASSERT_EQ(fatura.size(), 2u);
    EXPECT_NE(fatura[0]["TITULO"], "96320");
    EXPECT_EQ(fatura[0]["TITULO"], fatura[1]["TITULO"]);
    EXPECT_EQ(fatura[0]["DUPLICATA"], "01");
    EXPECT_EQ(fatura[1]["DUPLICATA"], "02");
    EXPECT_EQ(fatura[0]["VAL_TITULO"], "300.00");
    EXPECT_EQ(fatura[1]["VAL_TITULO"], "200.00");
    // Numbered by invoice: every receivable carries the invoice number.
    ASSERT_TRUE(Integra(96321, "S"));
    auto nota = Titulos(96321, "TITULO, DUPLICATA, CATEGORIA");
    ASSERT_EQ(nota.size(), 2u);
    for (const Linha& l : nota) {
        EXPECT_EQ(l.at("TITULO"), "96321");
        // A category below 1 is left out.
        EXPECT_EQ(l.at("CATEGORIA"), "null");
    }
    // Numbered by bill again, the receivable coming after a payable of the
    // operation: it takes a bill number of its own, not the one the
    // earlier operation of the session drew.
    ASSERT_TRUE(Integra(96322, "N"));
    auto depois = Titulos(96322, "TIPO, TITULO, DUPLICATA");
    ASSERT_EQ(depois.size(), 4u);
    Confere(depois[0], {{"TIPO", "CP"}, {"TITULO", "96322"}, {"DUPLICATA", "01"}}, "pagar");
    Confere(depois[1], {{"TIPO", "CR"}, {"DUPLICATA", "02"}}, "receber");
    EXPECT_NE(depois[1]["TITULO"], fatura[0]["TITULO"]);
    EXPECT_NE(depois[1]["TITULO"], "96322");
}

TEST_F(VeiculosTest, BonusEmUmTituloPorGrupo) {
    ComFachada();
    struct Caso {
        int operacao;
        std::string bonus;
        std::vector<std::pair<std::string, std::string>> titulos;  // value, communiqués
    };
    const std::vector<Caso> casos = {
        {96330, " 1;A;C1;100 § 1;A;C2;50 § 1;B;C3;30 ", {{"150.00", "C1, C2"}, {"30.00", "C3"}}},
        {96331, "1;A;C1;100§1;A;C2;-100", {}},
        {96332, "1;A;C1;100§1;A;C2;-100§1;B;C3;5", {{"0.00", "C1, C2"}, {"5.00", "C3"}}},
        {96333, "1;;C1;10§1;;C2;20", {{"10.00", "C1"}, {"20.00", "C2"}}},
        {96334, "", {}},
        {96336, "1;A;C1;12,34§1;A;C2;0,66", {{"13.00", "C1, C2"}}},
    };
    for (const Caso& caso : casos) {
        fachada_.bonus = caso.bonus;
        ASSERT_TRUE(Integra(caso.operacao)) << caso.operacao;
        auto t = Linhas(
            "select DUPLICATA, VAL_TITULO, HISTORICO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 "
            "and FATOPERACAO = " +
            Txt(caso.operacao) + " and TIPO = 'CP' order by DUPLICATA");
        ASSERT_EQ(t.size(), caso.titulos.size()) << caso.operacao;
        const std::string base = "LANCAMENTO REF. NOTA(S) FISCAL(IS) : " + Txt(caso.operacao) +
                                 " OPERACAO: " + Txt(caso.operacao) +
                                 "  CLIENTE: 123.456.789-09-COMPRADOR VEICULO  VEICULO: 96302  CHASSI: 9BW96302";
        for (std::size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i]["DUPLICATA"], "0" + Txt(static_cast<int>(i) + 1)) << caso.operacao;
            EXPECT_EQ(t[i]["VAL_TITULO"], caso.titulos[i].first) << caso.operacao;
            EXPECT_EQ(t[i]["HISTORICO"], base + " NR. COMUNICADO(S) DA FÁBRICA: " + caso.titulos[i].second)
                << caso.operacao;
        }
    }
    EXPECT_EQ(fachada_.pedido, "96302|9BW96302|GOL|TREND|PK1|03/11/2026|15/01/2027|1|2026|2027|4|G7|4");
    // The receivable of the same vehicle is due on its reference date.
    auto r = Linhas("select " + D("DTA_VENCIMENTO") +
                    ", VAL_TITULO from FIN_TITULO where EMPRESA = 1 and "
                    "REVENDA = 1 and FATOPERACAO = 96330 and TIPO = 'CR'");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["DTA_VENCIMENTO"], "2027-04-30");
    EXPECT_EQ(r[0]["VAL_TITULO"], "40.00");
    EXPECT_EQ(fachada_.lido, "96302");
    EXPECT_FALSE(fachada_.findKey);
    EXPECT_EQ(fachada_.referencia, "96302/96302/2");
}

TEST_F(VeiculosTest, ComAFachadaRealOsBonusDoModeloViramUmTituloPorAgrupamento) {
    ComFachadaReal();
    ASSERT_TRUE(Integra(96337));
    auto t = Linhas(
        "select DUPLICATA, CLIENTE, VAL_TITULO, HISTORICO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and "
        "FATOPERACAO = 96337 and TIPO = 'CP' order by DUPLICATA");
    ASSERT_EQ(t.size(), 2u);
    const std::string base = "LANCAMENTO REF. NOTA(S) FISCAL(IS) : 96337 OPERACAO: 96337  CLIENTE: "
                             "123.456.789-09-COMPRADOR VEICULO  VEICULO: 96306  CHASSI: 9BW96306";
    Confere(t[0],
            {{"DUPLICATA", "01"}, {"CLIENTE", "96301"}, {"VAL_TITULO", "150.00"},
             {"HISTORICO", base + " NR. COMUNICADO(S) DA FÁBRICA: C-701, C-702"}},
            "A");
    Confere(t[1],
            {{"DUPLICATA", "02"}, {"CLIENTE", "96301"}, {"VAL_TITULO", "30.00"},
             {"HISTORICO", base + " NR. COMUNICADO(S) DA FÁBRICA: C-703"}},
            "B");
    // The receivable is due on the line's reference date: the sale of
    // 15/01/2027 plus 30 days.
    auto r = Linhas("select " + D("DTA_VENCIMENTO") +
                    ", VAL_TITULO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and FATOPERACAO = 96337 and "
                    "TIPO = 'CR'");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["DTA_VENCIMENTO"], "2027-02-14");
    EXPECT_EQ(r[0]["VAL_TITULO"], "40.00");
}

TEST_F(VeiculosTest, SemFachadaALinhaDeBonusFalhaSemGravarNada) {
    mensagens_.clear();
    EXPECT_ANY_THROW(c_->Call(kFin, "IntegraFinanceiro",
                              {nullptr, 1, 1, 96335, "INTERBASE", "S", "N", "16/12/2026", kCallback, 1, "", "N", 0},
                              Sim));
    EXPECT_EQ(Um("select count(*) from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and FATOPERACAO = 96335"), "0");
}

TEST_F(VeiculosTest, VendaDiretaSobNovaOperacaoFinanceira) {
    const std::string antes = Um("select count(*) from GER_OPERACAO");
    // A proposal without lines creates nothing.
    auto vazia =
        c_->Call(kFin, "PegaInformacaoFormulaVD", {1, 1, 96341, 7, "16/12/2026", "INTERBASE", nullptr, kCallback}, Sim);
    EXPECT_EQ(vazia.result, true);
    EXPECT_EQ(Um("select count(*) from GER_OPERACAO"), antes);

    auto r =
        c_->Call(kFin, "PegaInformacaoFormulaVD", {1, 1, 96340, 7, "16/12/2026", "INTERBASE", nullptr, kCallback}, Sim);
    EXPECT_EQ(r.result, true);
    auto t =
        Linhas("select TIPO, TITULO, DUPLICATA, CLIENTE, VAL_TITULO, " + D("DTA_VENCIMENTO") + ", " + D("DTA_EMISSAO") +
               ", FATOPERACAO, OPERACAO, DEPARTAMENTO, USUARIO, HISTORICO, TIPO_ITEM, CATEGORIA, "
               "REVENDA_COMPROMISSO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = 96345 "
               "order by DUPLICATA");
    ASSERT_EQ(t.size(), 2u);
    const std::string operacao = t[0]["OPERACAO"];
    auto op = Linhas("select " + D("DTA_OPERACAO") +
                     ", DES_OPERACAO, USUARIO from GER_OPERACAO where EMPRESA = 1 "
                     "and REVENDA = 1 and OPERACAO = " +
                     operacao);
    ASSERT_EQ(op.size(), 1u);
    Confere(op[0], {{"DTA_OPERACAO", "2026-12-16"}, {"DES_OPERACAO", "Operacao Financeira"}, {"USUARIO", "7"}},
            "operação");
    const std::string historico = "LANCAMENTO REF. NOTA(S) FISCAL(IS) : 96345 OPERACAO: " + operacao +
                                  "  CLIENTE: 11.222.333/0001-81-EMPRESA COMPRADORA  VEICULO: 96303  CHASSI: 9BW96303";
    const Linha comum = {{"TITULO", "96345"},      {"DTA_EMISSAO", "2027-02-20"},
                         {"FATOPERACAO", "null"},  {"OPERACAO", operacao},
                         {"DEPARTAMENTO", "20"},   {"USUARIO", "7"},
                         {"HISTORICO", historico}, {"TIPO_ITEM", "null"},
                         {"CATEGORIA", "null"},    {"REVENDA_COMPROMISSO", "null"}};
    for (const Linha& l : t) Confere(l, comum, "dup " + l.at("DUPLICATA"));
    Confere(t[0],
            {{"TIPO", "CP"},
             {"DUPLICATA", "01"},
             {"CLIENTE", "96301"},
             {"VAL_TITULO", "600.00"},
             {"DTA_VENCIMENTO", "2027-03-31"}},
            "pagar");
    Confere(t[1],
            {{"TIPO", "CR"},
             {"DUPLICATA", "02"},
             {"CLIENTE", "96304"},
             {"VAL_TITULO", "400.00"},
             {"DTA_VENCIMENTO", "2027-03-20"}},
            "receber");
    // Both are posted under the new operation on the sale's date.
    auto l = Linhas("select CONTA, NATUREZA, VAL_LANCAMENTO, ANO_MES, DIA from CTB_LANCAMENTO where OPERACAO = " +
                    operacao + " order by LANCAMENTO");
    const std::vector<std::tuple<std::string, std::string, std::string>> esperado{
        {"1.1.04.001", "D", "600.00"}, {"2.1.01.001", "C", "600.00"},
        {"1.1.02.001", "D", "400.00"}, {"3.1.01.001", "C", "400.00"}};
    ASSERT_EQ(l.size(), esperado.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
        const auto& [conta, natureza, valor] = esperado[i];
        Confere(l[i],
                {{"CONTA", conta}, {"NATUREZA", natureza}, {"VAL_LANCAMENTO", valor}, {"ANO_MES", "202702"},
                 {"DIA", "20"}},
                "lançamento " + std::to_string(i));
    }
}

TEST_F(VeiculosTest, DataDeProcessamentoInvalidaNaVendaDireta) {
    EXPECT_ANY_THROW(c_->Call(kFin, "PegaInformacaoFormulaVD",
                              {1, 1, 96340, 7, "31/02/2026", "INTERBASE", nullptr, kCallback}, Sim));
}

TEST_F(VeiculosTest, FalhaDeUmTituloNaoImpedeOsDemais) {
    // On the invoice, inside the session's transaction: the integration
    // answers False, the receivable is written all the same.
    ASSERT_TRUE(c_->Call("TdmConexaoServer", "IniciaTransacao").result.get<bool>());
    EXPECT_FALSE(Integra(96323));
    auto nota = Titulos(96323, "TIPO, VAL_TITULO");
    c_->Call("TdmConexaoServer", "RollbackTransacao");
    ASSERT_EQ(nota.size(), 1u);
    Confere(nota[0], {{"TIPO", "CR"}, {"VAL_TITULO", "100.00"}}, "nota");
    // On a direct sale: the answer stays True.
    auto r =
        c_->Call(kFin, "PegaInformacaoFormulaVD", {1, 1, 96342, 7, "16/12/2026", "INTERBASE", nullptr, kCallback}, Sim);
    EXPECT_EQ(r.result, true);
    auto direta =
        Linhas("select TIPO, VAL_TITULO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = 96346");
    ASSERT_EQ(direta.size(), 1u);
    Confere(direta[0], {{"TIPO", "CR"}, {"VAL_TITULO", "100.00"}}, "venda direta");
}

// A line whose cross reference is not found writes no title and posts
// nothing; the next line is still written and posted, and the integration
// answers False.
TEST_F(VeiculosTest, LinhaSemReferenciaCruzadaNaoGravaTitulo) {
    ASSERT_TRUE(c_->Call("TdmConexaoServer", "IniciaTransacao").result.get<bool>());
    EXPECT_FALSE(Integra(96324));
    auto nota = Titulos(96324, "TIPO, VAL_TITULO, REFCRUZADA");
    auto lancamentos = Linhas("select DOCUMENTO, VAL_LANCAMENTO from CTB_LANCAMENTO where OPERACAO = 596324");
    c_->Call("TdmConexaoServer", "RollbackTransacao");
    ASSERT_EQ(nota.size(), 1u);
    Confere(nota[0], {{"TIPO", "CR"}, {"VAL_TITULO", "20.00"}, {"REFCRUZADA", "1009"}}, "receber");
    ASSERT_EQ(lancamentos.size(), 2u);
    for (const Linha& l : lancamentos) Confere(l, {{"DOCUMENTO", "96324"}, {"VAL_LANCAMENTO", "20.00"}}, "lançamento");
    EXPECT_TRUE(std::any_of(mensagens_.begin(), mensagens_.end(),
                            [](const std::string& m) { return m.find("Origem  : 96307") != std::string::npos; }))
        << ::testing::PrintToString(mensagens_);
}

bool VerificaADCR(Client& c, int fatOperacao) {
    return c.Call(kFin, "VerificaADCR", {nullptr, 1, 1, fatOperacao, fatOperacao + 500000}).result == true;
}

TEST_F(VeiculosTest, AdiantamentoDaNotaCanceladaVoltaAAbrir) {
    ASSERT_TRUE(VerificaADCR(*c_, 96350));
    const std::string chave =
        " where EMPRESA = 1 and REVENDA = 1 and TITULO = 96350 and DUPLICATA = '00' and "
        "CLIENTE = 96300 and TIPO = 'AD'";
    // The invoice's payment and its receipt are gone; the other payment stays.
    EXPECT_EQ(Um("select list(NRO_PAGAMENTO) from FIN_TITULO_PAGAMENTO" + chave), "2");
    EXPECT_EQ(Um("select list(NRO_PAGAMENTO) from FIN_RECIBO" + chave), "2");
    auto t = Linhas("select STATUS, OPERACAO, HISTORICO, " + D("DTA_ULTIMA_ALTERACAO") + " from FIN_TITULO" + chave);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]["STATUS"], "EM");
    EXPECT_EQ(t[0]["HISTORICO"], "ADIANTAMENTO PROPOSTA 12");
    EXPECT_EQ(t[0]["DTA_ULTIMA_ALTERACAO"], "2026-12-16");
    const std::string operacao = t[0]["OPERACAO"];
    EXPECT_NE(operacao, "96999");
    auto op = Linhas("select " + D("DTA_OPERACAO") +
                     ", DES_OPERACAO, USUARIO from GER_OPERACAO where EMPRESA = 1 "
                     "and REVENDA = 1 and OPERACAO = " +
                     operacao);
    ASSERT_EQ(op.size(), 1u);
    Confere(op[0], {{"DTA_OPERACAO", "2026-12-16"}, {"DES_OPERACAO", "Operacao Financeira"}, {"USUARIO", "1"}},
            "operação");
    // The postings of the invoice's value follow the advance with the
    // complement of the first one before " nf: "; the other stays.
    auto l = Linhas(
        "select LANCAMENTO, OPERACAO, HIS_COMPLEMENTAR from CTB_LANCAMENTO where EMPRESA = 1 and "
        "DOCUMENTO = 96350 order by LANCAMENTO");
    ASSERT_EQ(l.size(), 3u);
    Confere(l[0], {{"OPERACAO", operacao}, {"HIS_COMPLEMENTAR", "ADIANT 12"}}, "lançamento 1");
    Confere(l[1], {{"OPERACAO", operacao}, {"HIS_COMPLEMENTAR", "ADIANT 12"}}, "lançamento 2");
    Confere(l[2], {{"OPERACAO", "596350"}, {"HIS_COMPLEMENTAR", "FICA nf: 1"}}, "lançamento de outro valor");
}

TEST_F(VeiculosTest, AdiantamentosDeMesmoValor) {
    const int antes = std::stoi(Um("select count(*) from GER_OPERACAO"));
    // Two conditions of 200 and one payment: the second finds none.
    EXPECT_FALSE(VerificaADCR(*c_, 96360));
    EXPECT_EQ(std::stoi(Um("select count(*) from GER_OPERACAO")), antes + 2);
    auto t = Linhas("select STATUS, HISTORICO from FIN_TITULO where EMPRESA = 1 and TITULO = 96360 and TIPO = 'AD'");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]["STATUS"], "EM");
    EXPECT_EQ(t[0]["HISTORICO"], "SINAL nf: 123");
    // Two conditions of 150 and two payments: each releases its own.
    EXPECT_TRUE(VerificaADCR(*c_, 96370));
    EXPECT_EQ(Um("select count(*) from FIN_TITULO_PAGAMENTO where EMPRESA = 1 and TITULO in (96370, 96371)"), "0");
    EXPECT_EQ(Um("select count(*) from FIN_TITULO where EMPRESA = 1 and TITULO in (96370, 96371) and STATUS = 'EM' "
                 "and OPERACAO <> 96999"),
              "2");
}

TEST_F(VeiculosTest, ExclusaoDoReciboEDoPagamentoEhUmaUnidade) {
    auto conta = [this](const std::string& tabela, int titulo) {
        return Um("select count(*) from " + tabela + " where EMPRESA = 1 and REVENDA = 1 and TITULO = " + Txt(titulo) +
                  " and TIPO = 'AD'");
    };
    auto situacao = [this](int titulo) {
        return Um("select STATUS from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = " + Txt(titulo) +
                  " and TIPO = 'AD'");
    };
    // The receipt cannot go: the payment stays, the advance stays paid, and
    // the invoice's other advance is given back.
    EXPECT_FALSE(VerificaADCR(*c_, 96384));
    EXPECT_EQ(conta("FIN_RECIBO", 96390), "1");
    EXPECT_EQ(conta("FIN_TITULO_PAGAMENTO", 96390), "1");
    EXPECT_EQ(situacao(96390), "PT");
    EXPECT_EQ(conta("FIN_RECIBO", 96392), "0");
    EXPECT_EQ(conta("FIN_TITULO_PAGAMENTO", 96392), "0");
    EXPECT_EQ(situacao(96392), "EM");

    // The payment cannot go: its receipt is kept too, with or without a
    // transaction of the session around the call.
    EXPECT_FALSE(VerificaADCR(*c_, 96385));
    EXPECT_EQ(conta("FIN_RECIBO", 96391), "1");
    EXPECT_EQ(conta("FIN_TITULO_PAGAMENTO", 96391), "1");
    EXPECT_EQ(situacao(96391), "PT");
    ASSERT_TRUE(c_->Call("TdmConexaoServer", "IniciaTransacao").result.get<bool>());
    EXPECT_FALSE(VerificaADCR(*c_, 96385));
    EXPECT_EQ(conta("FIN_RECIBO", 96391), "1");
    EXPECT_EQ(conta("FIN_TITULO_PAGAMENTO", 96391), "1");
    c_->Call("TdmConexaoServer", "ComitaTransacao");
    EXPECT_EQ(conta("FIN_RECIBO", 96391), "1");
    EXPECT_EQ(situacao(96391), "PT");
}

TEST_F(VeiculosTest, TipoDaCondicaoDaEmpresaDaSessao) {
    // Company 2's condition is a term one there, an advance one for the
    // session's company 1: the advance of company 2 is given back.
    EXPECT_TRUE(c_->Call(kFin, "VerificaADCR", {nullptr, 2, 1, 96395, 596395}).result.get<bool>());
    auto t = Linhas("select STATUS, OPERACAO from FIN_TITULO where EMPRESA = 2 and REVENDA = 1 and TITULO = 96395");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]["STATUS"], "EM");
    EXPECT_EQ(
        Um("select count(*) from GER_OPERACAO where EMPRESA = 2 and REVENDA = 1 and OPERACAO = " + t[0]["OPERACAO"]),
        "1");
    EXPECT_EQ(Um("select count(*) from FIN_TITULO_PAGAMENTO where EMPRESA = 2 and TITULO = 96395"), "0");
}

TEST_F(VeiculosTest, CancelamentoDaNotaDeVeiculoDevolveOAdiantamento) {
    auto r = c_->Call(kFin, "IntegraFinanceiro",
                      {nullptr, 1, 1, 96387, "INTERBASE", "S", "C", "16/12/2026", kCallback, 1, "", "N", 0}, Sim);
    EXPECT_EQ(r.result, true);
    auto t = Linhas(
        "select STATUS, OPERACAO, HISTORICO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and "
        "TITULO = 96393 and TIPO = 'AD'");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]["STATUS"], "EM");
    EXPECT_EQ(t[0]["HISTORICO"], "SINAL 5");
    EXPECT_NE(t[0]["OPERACAO"], "96999");
    EXPECT_EQ(Um("select count(*) from FIN_TITULO_PAGAMENTO where EMPRESA = 1 and TITULO = 96393"), "0");
    EXPECT_EQ(Um("select count(*) from FIN_RECIBO where EMPRESA = 1 and TITULO = 96393"), "0");
}

TEST_F(VeiculosTest, SemCondicaoDeAdiantamentoNadaMuda) {
    const std::string antes = Um("select count(*) from GER_OPERACAO");
    EXPECT_TRUE(VerificaADCR(*c_, 96380));
    EXPECT_TRUE(VerificaADCR(*c_, 96390));
    EXPECT_EQ(Um("select count(*) from GER_OPERACAO"), antes);
}

}  // namespace
