// The vehicle invoice integration end to end: a client session of the main
// branch applies sale invoices of the second branch inside its own
// transaction, and the rows each step writes are compared with values worked
// out by hand from the suite's rows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/servidor_http_local.h"
#include "kdt/base64.h"

namespace {

using Json = nlohmann::json;
using dms::client::Client;

constexpr const char* kIntegra = "TdmIntegraVeiculoServer";
// Sent in the place of the callback argument of a method. The function given to Client::Call then
// receives each message of the server, and what it returns is the server's answer, which is how a
// case accepts or refuses a question.
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// The code of the suite's vehicle n, quoted, as the stock hands codes out:
// prefix and counter ("N06101").
std::string CodigoVeiculo(int n) { return fmt::format("'N{:05}'", n); }

// One sale of the second branch: contact, proposal and operation share the
// number n, the vehicle is CodigoVeiculo(n); the invoice is 1234000 + n.
std::vector<std::string> Venda(int n, int tributacao, int propostaFib, const char* aprFinanceira) {
    // The fixed text has ten characters and the number is filled to seven, which gives a chassis
    // of seventeen: sale 6101 gets 9BWINTEGRA0006101. The invoice follows the same number, 1234000
    // + 6101 = 1240101, and the cases below write these results out by hand, so a change to either
    // formula must be carried into their expectations.
    const std::string chassi = fmt::format("'9BWINTEGRA{:07}'", n);
    const std::string veiculo = CodigoVeiculo(n);
    const int nota = 1234000 + n;
    return {
        fmt::format("INSERT INTO VEI_VEICULO (EMPRESA, VEICULO, MODELO, CHASSI, NOVO_USADO, SITUACAO, TRIBUTA_VEICULO, "
                    "FORMULA, DES_VEICULO, DTA_FAT_FABRICA) VALUES (1, {}, 'INT-61', {}, 'N', 38, {}, 61, "
                    "'Veículo da integração', '2026-10-01')",
                    veiculo, chassi, tributacao),
        fmt::format("INSERT INTO OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO) VALUES (1, {}, 'INT-61')", chassi),
        fmt::format("INSERT INTO CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE, "
                    "USUARIO_ENCAMINHADO_ORIGINAL, FORMA_CONTATO) VALUES (1, 2, {}, 'A', 103, 2, 1)",
                    n),
        fmt::format("INSERT INTO OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, SITUACAO) VALUES (1, 2, {}, 1)", n),
        fmt::format("INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                    "TIPO_TRANSACAO, CONTADOR, CONTATO, CLIENTE, STATUS, FATOPERACAO, USUARIO, DTA_DOCUMENTO, "
                    "DTA_ENTRADA_SAIDA, CANCELAR) VALUES (1, 2, {}, '1', 'V61', 1, {}, 101, 'F', {}, 2, '2026-12-15', "
                    "'2026-12-15', 'C')",
                    nota, n, n),
        fmt::format(
            "INSERT INTO FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, ORDEM, VEICULO, SITUACAO_ANTERIOR) VALUES (1, 2, {}, '1', 'V61', 1, 1, {}, "
            "'38')",
            nota, veiculo),
        fmt::format(
            "INSERT INTO VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, SITUACAO, VEICULO, EMPRESA_VEICULO, "
            "NEGOCIACAO_FINAL, PROPOSTA_FIB) VALUES (1, 2, {0}, {0}, '5', {2}, 1, 1, {1})",
            n, propostaFib, veiculo),
        fmt::format("INSERT INTO VEI_NEGOCIACAO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, APR_FINANCEIRA) "
                    "VALUES (1, 2, {}, 1, '{}')",
                    n, aprFinanceira),
        fmt::format("INSERT INTO VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, "
                    "VAL_PAGAMENTO, DTA_VENCIMENTO) VALUES (1, 2, {}, 1, 1, 60000.00, '2026-12-15')",
                    n),
        fmt::format("INSERT INTO VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, "
                    "VAL_PAGAMENTO, DTA_VENCIMENTO) VALUES (1, 2, {}, 1, 2, 40000.00, '2027-01-30')",
                    n),
        fmt::format("INSERT INTO VEI_VEICULO_CUSTEIO (EMPRESA, VEICULO, FORMULA, LINHA_FORMULA, VAL_HISTORICO, "
                    "VAL_PRESENTE, PERCENTUAL) VALUES (1, {}, 61, 1, 90000.00, 89000.00, 1.5)",
                    veiculo),
        fmt::format("INSERT INTO VEI_VEICULO_CUSTEIO (EMPRESA, VEICULO, FORMULA, LINHA_FORMULA, VAL_HISTORICO, "
                    "VAL_PRESENTE, PERCENTUAL) VALUES (1, {}, 61, 2, 1500.00, 1480.00, 0)",
                    veiculo),
        // A stale history of the invoice's branch, and one of the session's
        // branch that the run must leave alone.
        fmt::format("INSERT INTO VEI_VEICULO_CUSTEIO_HISTORICO (EMPRESA, REVENDA, PROPOSTA, FORMULA, LINHA_FORMULA, "
                    "VEICULO, VAL_HISTORICO) VALUES (1, 2, {0}, 61, 9, {1}, 1.00)",
                    n, veiculo),
        fmt::format("INSERT INTO VEI_VEICULO_CUSTEIO_HISTORICO (EMPRESA, REVENDA, PROPOSTA, FORMULA, LINHA_FORMULA, "
                    "VEICULO, VAL_HISTORICO) VALUES (1, 1, {0}, 61, 9, {1}, 2.00)",
                    n, veiculo),
        fmt::format("INSERT INTO KIA_AVISO_VENDA (EMPRESA, VEICULO, TIPO_MOVIMENTO) VALUES (1, {}, 0)", veiculo),
    };
}

void PreparaBanco(const std::string& banco) {
    // The statements run in the order of this list, so a row must stand before the updates that
    // touch it, such as the model INT-61 before its family is set. They run once for the suite,
    // and the cases share the rows: a case that works in a transaction rolls it back, and one that
    // commits must not disturb what the others count on.
    std::vector<std::string> sql{
        "UPDATE GER_REVENDA SET MODELO_FICHA_INDIVIDUAL = 'Ficha individual do veículo' WHERE EMPRESA = 1 AND "
        "REVENDA = 2",
        "INSERT INTO FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, ENTRADA_SAIDA, TIPO, "
        "SUBTIPO_TRANSACAO, COD_FIN_NFE, GERAR_FICHA_INDIVIDUAL) VALUES (1, 'V61', 'Venda de veículo novo', 'S', 'S', "
        "'N', 1, 'S')",
        "INSERT INTO FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, USUARIO, DEPARTAMENTO) VALUES (1, 2, 61, "
        "'Vendedora da Filial', 2, 10)",
        "UPDATE FAT_CLIENTE SET TIPO_DEPENDENTE = 'T' WHERE CLIENTE = 101",
        "INSERT INTO VEI_MODELO (EMPRESA, MODELO, DES_MODELO, PRAZO_GARANTIA) VALUES (1, 'INT-61', 'Modelo da "
        "integração', 36)",
        "INSERT INTO FAT_REF_CODIGO_FISCAL (EMPRESA, REVENDA, CATEGORIA, CODIGO_TRIBUTACAO, TIPO_TRANSACAO, UF, "
        "CODIGO_TRIBUTACAO_ORI, SITUACAO) VALUES (1, 2, 1, 61, 'V61', 'SP', 61, 60)",
        // The range of NCM codes of one tax code: its situation stands over
        // the first table's, unless it is empty.
        "INSERT INTO FAT_REF_CODIGO_FISCAL (EMPRESA, REVENDA, CATEGORIA, CODIGO_TRIBUTACAO, TIPO_TRANSACAO, UF, "
        "CODIGO_TRIBUTACAO_ORI, SITUACAO) VALUES (1, 2, 1, 62, 'V61', 'SP', 62, 60)",
        "INSERT INTO FAT_REF_NCM_COD_TRIB (EMPRESA, REVENDA, NCM_INICIAL, NCM_FINAL, TIPO_TRANSACAO, UF, CATEGORIA, "
        "COD_TRIBUTACAO_ORI, SITUACAO) VALUES (1, 2, 87030000, 87039999, 'V61', 'SP', 1, 62, 70)",
        "INSERT INTO FAT_REF_NCM_COD_TRIB (EMPRESA, REVENDA, NCM_INICIAL, NCM_FINAL, TIPO_TRANSACAO, UF, CATEGORIA, "
        "COD_TRIBUTACAO_ORI, SITUACAO) VALUES (1, 2, 87040000, 87049999, 'V61', 'SP', 1, 62, NULL)",
        // Formula 61 discounts the sale's payments by index 61, the index of
        // its cost line: 1.5% a month from 01/12/2026; the 3% of 16/12/2026
        // comes after the sales' invoice date, and index 62 belongs to a
        // bonus line.
        "INSERT INTO VEI_FORMULA_LINHA (EMPRESA, FORMULA, LINHA_FORMULA, TIPO, INCIDENCIA, PERCENTUAL, REFERENCIA, "
        "DIAS_VECTO, INDICE) VALUES (1, 61, 1, 'R', 'U', 100.0, 'V', 45, 62)",
        "INSERT INTO VEI_FORMULA_LINHA (EMPRESA, FORMULA, LINHA_FORMULA, TIPO, INCIDENCIA, PERCENTUAL, REFERENCIA, "
        "DIAS_VECTO, INDICE) VALUES (1, 61, 2, 'C', 'N', 1.0, 'E', 30, 61)",
        "INSERT INTO FIN_INDICE_FINANCEIRO (EMPRESA, INDICE) VALUES (1, 61)",
        "INSERT INTO FIN_INDICE_FINANCEIRO (EMPRESA, INDICE) VALUES (1, 62)",
        "INSERT INTO FIN_VALOR_INDICE (EMPRESA, INDICE, DTA_INDICE, VAL_INDICE) VALUES (1, 61, '2026-12-01', 1.5)",
        "INSERT INTO FIN_VALOR_INDICE (EMPRESA, INDICE, DTA_INDICE, VAL_INDICE) VALUES (1, 61, '2026-12-16', 3.0)",
        "INSERT INTO FIN_VALOR_INDICE (EMPRESA, INDICE, DTA_INDICE, VAL_INDICE) VALUES (1, 62, '2026-01-01', 5.0)",
        "INSERT INTO CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA) VALUES (1, 2, 6900, 4)",
        // The second branch books one delivery a day, 24 hours after the
        // invoice; the 17th is already taken.
        "UPDATE OR INSERT INTO VEI_PARAMETRO (EMPRESA, REVENDA, GERAR_AGENDA_ENTREGA, PRAZO_ENTREGA_VEICULO, "
        "QTD_ENTREGA_DIA) VALUES (1, 2, 'S', 24, 1) MATCHING (EMPRESA, REVENDA)",
        "UPDATE FAT_VENDEDOR SET ENTREGA = 'S', HORARIO_RECEPCAO = 800 WHERE EMPRESA = 1 AND REVENDA = 2 AND "
        "VENDEDOR = 61",
        "INSERT INTO VEI_AGENDA_ENTREGA (EMPRESA, REVENDA, PROPOSTA, USUARIO, VEICULO, DTA_ENTREGA_PREVISTA, SITUACAO) "
        "VALUES (1, 2, 6900, 2, 6900, '2026-12-17 10:00:00', 'P')",
        // Two proposals booked by two sessions at once.
        "INSERT INTO VEI_VEICULO (EMPRESA, VEICULO, MODELO, CHASSI, NOVO_USADO, SITUACAO) VALUES (1, 'N06104', "
        "'INT-61', "
        "'9BWINTEGRA0006104', 'N', 60)",
        "INSERT INTO VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, SITUACAO, VEICULO, TIPO_VENDA) VALUES (1, 2, 6104, '7', "
        "'N06104', 'N')",
        "INSERT INTO VEI_VEICULO (EMPRESA, VEICULO, MODELO, CHASSI, NOVO_USADO, SITUACAO) VALUES (1, 'N06105', "
        "'INT-61', "
        "'9BWINTEGRA0006105', 'N', 60)",
        "INSERT INTO VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, SITUACAO, VEICULO, TIPO_VENDA) VALUES (1, 2, 6105, '7', "
        "'N06105', 'N')",
        // The entry that created vehicle 6120, sold since by an issued exit invoice.
        "INSERT INTO FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, ENTRADA_SAIDA, TIPO, "
        "SUBTIPO_TRANSACAO, COD_FIN_NFE) VALUES (1, 'E61', 'Compra de veículo novo', 'E', 'E', 'N', 1)",
        "INSERT INTO VEI_VEICULO (EMPRESA, VEICULO, MODELO, CHASSI, NOVO_USADO, SITUACAO) VALUES (1, 'N06120', "
        "'INT-61', "
        "'9BWINTEGRA0006120', 'N', 60)",
        "INSERT INTO VEI_VEICULO_CUSTEIO (EMPRESA, VEICULO, FORMULA, LINHA_FORMULA, VAL_HISTORICO) VALUES (1, "
        "'N06120', 61, "
        "1, 70000.00)",
        "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, CONTATO, CLIENTE, STATUS, FATOPERACAO, USUARIO, DTA_DOCUMENTO, DTA_ENTRADA_SAIDA, CANCELAR) VALUES "
        "(1, 2, 1246120, '1', 'E61', 1, 6120, 101, 'F', 6120, 2, '2026-12-01', '2026-12-01', 'C')",
        "INSERT INTO FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, ORDEM, VEICULO) VALUES (1, 2, 1246120, '1', 'E61', 1, 1, 'N06120')",
        "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, CONTATO, CLIENTE, STATUS, FATOPERACAO, USUARIO, DTA_DOCUMENTO, DTA_ENTRADA_SAIDA) VALUES "
        "(1, 2, 1246121, '1', 'V61', 1, 6121, 101, 'F', 6121, 2, '2026-12-10', '2026-12-10')",
        "INSERT INTO FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, ORDEM, VEICULO) VALUES (1, 2, 1246121, '1', 'V61', 1, 1, 'N06120')",
        // Honda: the branch feeds its sales of motorcycle families; the sale's
        // first payment is a debit ("D"), matched by the billing operation.
        "UPDATE OR INSERT INTO HON_PARAMETRO (EMPRESA, REVENDA, UTILIZA_INFOVENDAS, TODAS_FAMILIAS_INFOVENDAS, "
        "TRANSACOES_IMOBILIZADOS) VALUES (1, 2, 'S', 'S', 'I61#I62') MATCHING (EMPRESA, REVENDA)",
        "INSERT INTO VEI_FAMILIA (EMPRESA, FAMILIA, DES_FAMILIA, TIPO_FAMILIA, MARCA) VALUES (1, 61, 'Motos', 'M', "
        "'HOND')",
        "UPDATE VEI_MODELO SET FAMILIA = 61 WHERE EMPRESA = 1 AND MODELO = 'INT-61'",
        "UPDATE OR INSERT INTO FAT_PESSOA_FISICA (CLIENTE, CPF) VALUES (101, 4567890123) MATCHING (CLIENTE)",
        "INSERT INTO FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, DES_CONDICAO, TIPO_PAGTO) VALUES (1, 61, 'Débito', "
        "'D')",
        "INSERT INTO FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
        "VALUES (1, 2, 6101, 61, 1, 60000.00)",
        // A fixed asset of two million, which the table's check refuses.
        "INSERT INTO FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, ENTRADA_SAIDA, TIPO, "
        "SUBTIPO_TRANSACAO) VALUES (1, 'I61', 'Venda de imobilizado', 'S', 'S', 'N')",
        "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, CONTATO, CLIENTE, STATUS, FATOPERACAO, USUARIO, DTA_ENTRADA_SAIDA, TOT_NOTA_FISCAL) VALUES "
        "(1, 2, 1246130, '1', 'I61', 1, 6130, 101, 'F', 6130, 2, '2026-12-10', 2000000.00)",
        "INSERT INTO FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, ORDEM, VEICULO) VALUES (1, 2, 1246130, '1', 'I61', 1, 1, 'N06120')",
        "ALTER TABLE HON_IVPAGTO ADD CONSTRAINT CK_HON_IVPAGTO_TESTE CHECK (VALOR < 1000000)",
        // GM: a sale of a new vehicle with every field of the notice, and
        // one whose customer and dates are missing.
        "UPDATE OR INSERT INTO GMC_PARAMETRO (EMPRESA, REVENDA, DIR_SAIDA_CONNECT, NUMERO_DN) VALUES (1, 2, "
        "'/troca/gm/', '123456') MATCHING (EMPRESA, REVENDA)",
        "UPDATE FAT_VENDEDOR SET COD_GM = '77' WHERE EMPRESA = 1 AND REVENDA = 2 AND VENDEDOR = 61",
        "INSERT INTO FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOVIA_ENTREGA, LOGRADOURO_ENTREGA, COMPLEMENTO_ENTREGA, "
        "BAIRRO_ENTREGA, CEP_ENTREGA, MUNICIPIO_ENTREGA, UF_ENTREGA, DDD_TELEFONE, TELEFONE, TIPOVIA_COBRANCA, "
        "LOGRADOURO_COBRANCA, COMPLEMENTO_COBRANCA, CEP_COBRANCA, MUNICIPIO_COBRANCA, UF_COBRANCA, DDD_CELULAR, "
        "CELULAR) VALUES (6140, 'José Conceição', 'F', 1, 'Rua das Flores', 'Apto 3', 'Centro', 13010000, "
        "'Campinas', 'SP', 19, 32345678, 1, 'Rua das Flores', 'Apto 3', 13010000, 'Campinas', 'SP', 19, 991234567)",
        "INSERT INTO FAT_PESSOA_FISICA (CLIENTE, CPF, DTA_NASCIMENTO, SEXO, VAL_RENDA_MENSAL) VALUES (6140, "
        "12345678909, '1980-05-20', 'M', 5000.00)",
        "INSERT INTO CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE) VALUES (1, 2, 6140, 'F', 6140)",
        "INSERT INTO OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, SITUACAO, USUARIO) VALUES (1, 2, 6140, 9, 3)",
        "INSERT INTO VEI_VEICULO (EMPRESA, VEICULO, CHASSI, NOVO_USADO, TIPO_VEICULO, DTA_ENTRADA, "
        "NUMERO_NOTA_NFENTRADA, EMPRESA_NFSAIDA, REVENDA_NFSAIDA, NUMERO_NOTA_NFSAIDA, SERIE_NOTA_FISCAL_NFSAIDA, "
        "TIPO_TRANSACAO_NFSAIDA, CONTADOR_NFSAIDA, EMPRESA_VENDEDOR_VEICULO, REVENDA_VENDEDOR_VEICULO, "
        "VENDEDOR_VEICULO) VALUES (1, 'N06140', '9BGKS48U0PG123456', 'N', 'P', '2026-11-03', 12, 1, 2, 1234567, '1', "
        "'V61', 1, 1, 2, 61)",
        "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, CONTATO, CLIENTE, STATUS, FATOPERACAO, DTA_ENTRADA_SAIDA, TOT_NOTA_FISCAL) VALUES (1, 2, 1234567, "
        "'1', 'V61', 1, 6140, 6140, 'F', 6140, '2026-12-15', 152345.67)",
        "INSERT INTO GMC_AVISO_VENDA (EMPRESA, VEICULO, TRANSF_CONCESSIONARIA, TIPO_VENDA, FORMA_PAGAMENTO, "
        "VEICULO_TROCA, BONUS_FABRICA, NUMERO_LEASING, BONUS_GMCARD) VALUES (1, 'N06140', 'ABC', 1, 2, 'S', 1500.00, "
        "'LS-1', 0)",
        "INSERT INTO VEI_VEICULO (EMPRESA, VEICULO, CHASSI, NOVO_USADO, EMPRESA_NFSAIDA, REVENDA_NFSAIDA, "
        "NUMERO_NOTA_NFSAIDA, SERIE_NOTA_FISCAL_NFSAIDA, TIPO_TRANSACAO_NFSAIDA, CONTADOR_NFSAIDA) VALUES (1, "
        "'N06141', "
        "'9BGKS48U0PG654321', 'N', 1, 2, 1234568, '1', 'V61', 1)",
        "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, CONTATO, STATUS, FATOPERACAO, TOT_NOTA_FISCAL) VALUES (1, 2, 1234568, '1', 'V61', 1, 6141, 'F', "
        "6141, 1000.00)",
        "INSERT INTO CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO) VALUES (1, 2, 6141, 'F')",
        "INSERT INTO OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, SITUACAO, USUARIO) VALUES (1, 2, 6141, 9, 3)",
        "INSERT INTO FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, ORDEM, VEICULO) VALUES (1, 2, 1234567, '1', 'V61', 1, 1, 'N06140')",
        "INSERT INTO GMC_AVISO_VENDA (EMPRESA, VEICULO, VEICULO_TROCA) VALUES (1, 'N06141', 'N')",
        // An entry renumbered from 8000 series 1 to 9000 series 2: its vehicle
        // rows already carry the new number.
        "INSERT INTO VEI_VEICULO (EMPRESA, VEICULO, CHASSI, NOVO_USADO, SITUACAO, PEDIDO, SITUACAO_AUXILIAR) VALUES "
        "(1, 'N06150', '9BWINTEGRA0006150', 'N', 38, 6150, '40')",
        "INSERT INTO VEI_PEDIDO (EMPRESA, PEDIDO) VALUES (1, 6150)",
        "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, CONTATO, STATUS, FATOPERACAO) VALUES (1, 2, 9000, '2', 'E61', 1, 6150, 'F', 6150)",
        "INSERT INTO FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, ORDEM, VEICULO) VALUES (1, 2, 9000, '2', 'E61', 1, 1, 'N06150')",
        "INSERT INTO OFI_FICHA_MOVIMENTO (CHASSI, EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, NRO_OS) VALUES ('9BWINTEGRA0006150', 1, 2, 8000, '1', 'E61', 1, 0)",
        // Massey: the second branch sells the brand.
        "UPDATE GER_REVENDA SET MARCA = 'MASS' WHERE EMPRESA = 1 AND REVENDA = 2",
    };
    for (const auto& s : Venda(6101, 61, 0, "A")) sql.push_back(s);
    for (const auto& s : Venda(6102, 99, 0, "N")) sql.push_back(s);  // no cross-reference for tax code 99
    for (const auto& s : Venda(6103, 61, 6103, "N")) sql.push_back(s);
    // Sale 6175: the contact's customer is the demo's company 98765432000198
    // and the invoice's its person 12345678909, codes past 32 bits. Customer
    // 1 and the codes those cut to 32 bits would land on (-1635938618,
    // -539222979, and 4294967297 for customer 1) exist so that a cut shows.
    for (const auto& s : Venda(6175, 61, 0, "N")) sql.push_back(s);
    // These two updates change rows that sale 6175 has just added, so they must stay behind it.
    // The contact's and the invoice's customers remain two different ones here as well, which lets
    // the case see which of them the follow-up reached.
    sql.push_back("UPDATE CAC_CONTATO SET CLIENTE = 98765432000198 WHERE EMPRESA = 1 AND REVENDA = 2 AND CONTATO = 6175");
    sql.push_back("UPDATE FAT_MOVIMENTO_CAPA SET CLIENTE = 12345678909 WHERE EMPRESA = 1 AND REVENDA = 2 AND "
                  "FATOPERACAO = 6175");
    // The code 4294967297 is 2 to the power of 32 plus 1, so cut to 32 bits it becomes customer 1.
    // The rows are matched by customer, so one that already exists is updated instead of failing
    // as a duplicate.
    for (const char* cliente : {"1", "4294967297", "-1635938618", "-539222979"})
        sql.push_back(fmt::format("UPDATE OR INSERT INTO FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) VALUES ({0}, "
                                  "'Cliente {0}', 'F', 'N') MATCHING (CLIENTE)",
                                  cliente));
    // This ties the first payment of sale 6101 to the condition of type "D" and to the operation's
    // condition row of the same 60,000.00. The Honda case expects that payment back with type 5;
    // the second payment keeps no condition.
    sql.push_back("UPDATE VEI_PAGAMENTO SET CONDICAO = 61 WHERE EMPRESA = 1 AND REVENDA = 2 AND PROPOSTA = 6101 AND "
                  "NUMERO_PAGAMENTO = 1");
    // Sales of a branch that sells through the automaker's e-commerce: the
    // session's branch holds the proposal's e-commerce order and the
    // e-signature's responsible person.
    sql.push_back("UPDATE OR INSERT INTO NIS_PARAMETRO (EMPRESA, REVENDA, UTILIZA_ECOMMERCE, NAME_RESP_DOCUSIGN, "
                  "EMAIL_RESP_DOCUSIGN, CPF_RESP_DOCUSIGN) VALUES (1, 1, 'S', 'Ana Responsável', 'ana@demo.com.br', "
                  "'12345678909') MATCHING (EMPRESA, REVENDA)");
    // Sale 6160 serves the single Nissan case, and 6161 to 6168 serve the eight sessions that run
    // at once. Each gets a second proposal and an e-commerce order in branch 1, because the
    // session works in branch 1 while the invoice belongs to branch 2.
    for (int n = 6160; n <= 6168; ++n) {
        for (const auto& s : Venda(n, 61, 0, "N")) sql.push_back(s);
        sql.push_back(fmt::format("INSERT INTO VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, SITUACAO) VALUES "
                                  "(1, 1, {0}, {0}, '5')",
                                  n));
        sql.push_back(fmt::format("INSERT INTO NIS_ECOMMERCE_RESERVA (EMPRESA, REVENDA, ORDER_ID, CONTATO) VALUES "
                                  "(1, 1, 'ORD-{0}', {0})",
                                  n));
        // Sale 6160 keeps customers 103 and 101. For the others one shared customer would not do:
        // a sale updates the invoice's customer, as the case of sale 6101 shows, and eight open
        // transactions would then meet on the same row.
        if (n == 6160) continue;
        // The sales integrated at once each have their own customer.
        sql.push_back(fmt::format("INSERT INTO FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI, UF_ENTREGA, CATEGORIA) "
                                  "VALUES ({0}, 'Cliente {0}', 'F', 'N', 'SP', 1)",
                                  n));
        sql.push_back(fmt::format("UPDATE CAC_CONTATO SET CLIENTE = {0} WHERE EMPRESA = 1 AND REVENDA = 2 AND "
                                  "CONTATO = {0}",
                                  n));
        sql.push_back(fmt::format("UPDATE FAT_MOVIMENTO_CAPA SET CLIENTE = {0} WHERE EMPRESA = 1 AND REVENDA = 2 AND "
                                  "FATOPERACAO = {0}",
                                  n));
    }
    // The price is stored as text in Brazilian notation, with a dot for thousands and a comma for
    // decimals. The stock row written by the run must hold it as the number 85990.50.
    sql.push_back(
        "UPDATE VEI_VEICULO SET PRECO_ECOMMERCE = '85.990,50', DTA_ENTRADA_ESTOQUE = '2026-11-20 09:00:00' "
        "WHERE EMPRESA = 1 AND VEICULO = 'N06160'");
    // Colour and years are set on the workshop's record of the chassis and not on the vehicle. The
    // Nissan case expects them in the stock row as 7, 2026 and 2027, which shows where the run
    // takes them from.
    sql.push_back("UPDATE OFI_FICHA_SEGUIMENTO SET COR = 7, ANO_FABRICACAO = 2026, ANO_MODELO = 2027 WHERE EMPRESA = 1 "
                  "AND CHASSI = '9BWINTEGRA0006160'");
    dms::testing::ModuleSuite::RunStatements(banco, sql);
}

class IntegracaoVeiculoTest : public dms::testing::ModuleSuite {
protected:
    // This hides the base class's function of the same name, so that the suite's database is
    // prepared with the rows above before the first case runs.
    static void SetUpTestSuite() { ModuleSuite::SetUpTestSuite(PreparaBanco); }

    void SetUp() override {
        ModuleSuite::SetUp();
        // Each case gets a new session of its own with these modules already created. The
        // integration does not work alone: without TdmCACServer the run ends in an error, which
        // one of the cases below provokes.
        c = Session({{"TdmGeralServer", Json::array({""})},
                     {"TdmFuncoesGeraisServer", Json::array({""})},
                     {"TdmCACServer"},
                     {"TdmVeiculoCompartilhadoServer"},
                     {kIntegra}});
    }

    std::string Texto(const std::string& sql) {
        // The read goes through the case's own session, so it sees rows its open transaction has
        // not committed yet. A value that is not text comes back in its JSON form, and a null as
        // "null", so the comparisons are made between texts. Cases that work in another session
        // need a reader of their own.
        const Json v = SqlText(*c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }

    // IntegracaoVeiculo of an operation of the second branch, inside a
    // transaction of the client that the test rolls back; every callback is
    // recorded and answered with resposta.
    bool Integra(int operacao, std::vector<std::string>& mensagens, bool resposta = true, Client* sessao = nullptr) {
        // The arguments name company 1 and branch 2, although the session belongs to branch 1, so
        // a step that took the session's branch by mistake would write to the wrong rows. The
        // processing date 16/12/2026 is one day after the invoices' 15/12/2026, which lets the
        // checks tell which of the two dates a column received. Without a session given, the
        // case's own is used.
        return (sessao ? sessao : c.get())
            ->Call(kIntegra, "IntegracaoVeiculo", {nullptr, 1, 2, operacao, "16/12/2026", "INTERBASE", kCallback},
                   [&](const std::string&, const Json& v) {
                       mensagens.push_back(v.get<std::string>());
                       return Json(resposta);
                   })
            .result.get<bool>();
    }

    bool Cancela(int operacao, std::vector<std::string>& mensagens, bool resposta = true, Client* sessao = nullptr) {
        // The argument after the operation, 3, is the user who cancels; the case of sale 6101
        // finds it again in USUARIO_CANCELAMENTO. The rest follows Integra, with the same
        // processing date, and the messages are added to the list given, so a caller that reuses
        // the list clears it first.
        return (sessao ? sessao : c.get())
            ->Call(kIntegra, "CancelarNotaFiscalVeiculo",
                   {nullptr, 1, 2, operacao, 3, "16/12/2026", "INTERBASE", kCallback},
                   [&](const std::string&, const Json& v) {
                       mensagens.push_back(v.get<std::string>());
                       return Json(resposta);
                   })
            .result.get<bool>();
    }

    // From here on the calls of this client work in one transaction on the server until Desfaz
    // rolls it back. This is what allows a sale and its cancellation to be tried on the suite's
    // shared rows without leaving a trace for the next case.
    void Inicia() { ASSERT_EQ(Answer(*c, "TdmConexaoServer", "IniciaTransacao"), true); }

    // A session of the main branch under the Nissan brand, which sells
    // through the automaker's e-commerce.
    std::unique_ptr<Client> SessaoNissan() {
        auto s = Session({{"TdmGeralServer", Json::array({""})},
                          {"TdmFuncoesGeraisServer", Json::array({""})},
                          {"TdmCACServer"},
                          {"TdmVeiculoCompartilhadoServer"},
                          {kIntegra}});
        // Company, branch and brand are set before the e-commerce check is called, since the check
        // has to find the Nissan brand and the parameter row of branch 1, where UTILIZA_ECOMMERCE
        // is 'S'. A session opened by SetUp makes none of these calls.
        s->Call("TAplicacaoServer", "SetEmpresa", {1});
        s->Call("TAplicacaoServer", "SetRevenda", {1});
        s->Call("TAplicacaoServer", "SetMarca", {"NISS"});
        s->Call(kIntegra, "VerificaECommerceNissan", Json::array());
        return s;
    }
    void Desfaz() { Answer(*c, "TdmConexaoServer", "RollbackTransacao"); }

    // The client of the running case, replaced by SetUp before each one. Threads that need to work
    // at the same time open sessions of their own.
    std::unique_ptr<Client> c;
};

TEST_F(IntegracaoVeiculoTest, AddSQLWritesEachKindAsALiteral) {
    struct Caso {
        const char* valor;
        const char* tipo;
        const char* esperado;
    };
    // Each literal ends with a comma, ready to be followed by the next value of a list. An empty
    // text is NULL whatever the kind, even the unknown "X", but a value of an unknown kind such as
    // "Z" gives nothing at all, not even the comma. Kind "F" drops the thousands dots and turns
    // the decimal comma into a point; a quote inside a text is doubled.
    const Caso casos[] = {
        {"", "A", "NULL,"},
        {"", "X", "NULL,"},
        {"D'Ávila", "A", "'D''Ávila',"},
        {"1.234.567,89", "F", "1234567.89,"},
        {"42", "N", "42,"},
        {"16/12/2026", "D", "DATE '2026-12-16',"},
        {"abc", "Z", ""},
    };
    for (const Caso& caso : casos)
        EXPECT_EQ(Answer(*c, kIntegra, "AddSQL", {caso.valor, caso.tipo}), caso.esperado)
            << caso.valor << " " << caso.tipo;
}

TEST_F(IntegracaoVeiculoTest, TheNextProvidenceFollowsTheContactsGreatest) {
    // The suite gives contact 6900 a providence 4, so the next is 4 + 1 = 5. Contact 6999 has
    // none, and its numbering starts at 1.
    EXPECT_EQ(Answer(*c, kIntegra, "BuscaNovaProvidencia", {1, 2, 6900}), 5);
    EXPECT_EQ(Answer(*c, kIntegra, "BuscaNovaProvidencia", {1, 2, 6999}), 1);
}

TEST_F(IntegracaoVeiculoTest, TheSituationComesFromTheCrossReferenceAndItsNcmRange) {
    // The messages go to the list handed in, which the cases below share. It must still be empty
    // after the first four lookups and holds exactly one entry after the last.
    auto situacao = [&](int tributacao, const char* ncm, std::vector<std::string>& msgs) {
        return c
            ->Call(kIntegra, "BuscaSituacao", {1, 2, 1, tributacao, "V61", "SP", ncm, kCallback},
                   [&](const std::string&, const Json& v) {
                       msgs.push_back(v.get<std::string>());
                       return Json(true);
                   })
            .result.get<std::string>();
    };
    std::vector<std::string> msgs;
    EXPECT_EQ(situacao(61, "", msgs), "60");
    EXPECT_EQ(situacao(62, "", msgs), "60");
    // The code 87032310 lies between 87030000 and 87039999, whose range says 70, and this wins
    // over the 60 of the first table. The code 87041000 lies in the range from 87040000, where the
    // situation is null, so the 60 stands. With an empty code there is no range to look up.
    EXPECT_EQ(situacao(62, "87032310", msgs), "70");  // inside the range
    EXPECT_EQ(situacao(62, "87041000", msgs), "60");  // the range's situation is empty
    EXPECT_TRUE(msgs.empty());
    // Tax code 99 is in neither table. The answer is an empty text and the client is told once,
    // with the four values that were searched for; the integration carries on after the same
    // message in the case of sale 6102.
    EXPECT_EQ(situacao(99, "87032310", msgs), "");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0],
              "mtError#$#Referência cruzada não encontrada:\r\n- Tipo transação [V61]\r\n- Categoria cliente [1]"
              "\r\n- Estado [SP]\r\n- Código de tributação [99]");
}

TEST_F(IntegracaoVeiculoTest, AnIssuedSaleMovesVehicleProposalOwnershipAndCustomerCare) {
    // Sale and cancellation run in one transaction. The second half needs the rows written by the
    // first, none of which is committed, and the rollback at the end gives the shared rows back to
    // the other cases.
    Inicia();
    std::vector<std::string> msgs;
    EXPECT_TRUE(Integra(6101, msgs)) << (msgs.empty() ? "" : msgs[0]);
    EXPECT_TRUE(msgs.empty()) << msgs[0];

    // The vehicle sold under the invoice's branch and salesman.
    EXPECT_EQ(Texto("select SITUACAO || '|' || DTA_VENDA || '|' || EMPRESA_VENDEDOR_VEICULO || '|' || "
                    "REVENDA_VENDEDOR_VEICULO || '|' || VENDEDOR_VEICULO || '|' || VAL_PRESENTE_VENDA || '|' || "
                    "EMPRESA_NFSAIDA || '|' || REVENDA_NFSAIDA || '|' || NUMERO_NOTA_NFSAIDA || '|' || "
                    "SERIE_NOTA_FISCAL_NFSAIDA || '|' || TIPO_TRANSACAO_NFSAIDA || '|' || CONTADOR_NFSAIDA || '|' || "
                    "TIPO_VENDA || '|' || coalesce(VAL_BONUS, -1) from VEI_VEICULO where EMPRESA = 1 and "
                    "VEICULO = 'N06101'"),
              "60|2026-12-15|1|2|61|99116.58|1|2|1240101|1|V61|1|N|-1.00");
    // The proposal closed (finance approval "A"), with the present value:
    // 60,000.00 due on the invoice date keeps its value; 40,000.00 due on
    // 30/01/2027 is 1 month and 15 days (1.5 months) after 15/12/2026,
    // discounted at 1.5%: 40000 / 1.015^1.5 = 39,116.58.
    EXPECT_EQ(Texto("select SITUACAO || '|' || VAL_PRESENTE_VENDA || '|' || DTA_CALCULO_CUSTEIO || '|' || TIPO_VENDA "
                    "from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = 2 and PROPOSTA = 6101"),
              "9|99116.58|2026-12-15|N");
    // The costing history copied under the invoice's branch; the session's
    // branch keeps its own row.
    EXPECT_EQ(Texto("select list(LINHA_FORMULA || ':' || VAL_HISTORICO || ':' || VAL_PRESENTE || ':' || PERCENTUAL, "
                    "' ') from (select * from VEI_VEICULO_CUSTEIO_HISTORICO where EMPRESA = 1 and REVENDA = 2 and "
                    "PROPOSTA = 6101 order by LINHA_FORMULA)"),
              "1:90000.00:89000.00:1.5000 2:1500.00:1480.00:0.0000");
    EXPECT_EQ(Texto("select count(*) from VEI_VEICULO_CUSTEIO_HISTORICO where EMPRESA = 1 and REVENDA = 1 and "
                    "PROPOSTA = 6101 and LINHA_FORMULA = 9"),
              "1");
    // Ownership: the contact's customer is the current owner; the invoice's
    // customer uses the vehicle and becomes a dependant.
    EXPECT_EQ(Texto("select CLIENTE || '|' || VENDEDOR || '|' || REVENDA || '|' || DTA_AQUISICAO || '|' || DTA_VENDA "
                    "|| '|' || USUARIO_VEICULO || '|' || NOME_USUARIO || '|' || PROPRIETARIO_ATUAL from "
                    "OFI_FICHA_PROPRIETARIO where CHASSI = '9BWINTEGRA0006101'"),
              "103|Vendedora da Filial|Demo Filial Campinas|2026-10-01|2026-12-15|P|Bruno Mineiro|S");
    // The titular customer 103 comes first and the user 101 second, the same pair that the contact
    // and the invoice carry. The two being different is what makes the run record a user of the
    // vehicle at all.
    EXPECT_EQ(Texto("select CLIENTE || '|' || CLIENTE_USUARIO from OFI_FICHA_PROPRIETARIO_USUARIO where "
                    "CHASSI = '9BWINTEGRA0006101'"),
              "103|101");
    // Customer 101 was prepared as his own titular with type 'T'. The sale turns him into a
    // dependant 'D' of customer 103, so this checks a change and not a value that was there
    // before.
    EXPECT_EQ(Texto("select CLIENTE_TITULAR || '|' || TIPO_DEPENDENTE from FAT_CLIENTE where CLIENTE = 101"), "103|D");
    // The workshop's records: dates of sale, first sale and warranty end
    // (36 months of the model from the processing date).
    EXPECT_EQ(Texto("select DTA_VENDA || '|' || DTA_PRIMEIRA_VENDA || '|' || DTA_FIM_GARANTIA from "
                    "OFI_FICHA_SEGUIMENTO where EMPRESA = 1 and CHASSI = '9BWINTEGRA0006101'"),
              "2026-12-16|2026-12-16|2029-12-16");
    EXPECT_EQ(Texto("select SITUACAO from OFI_ATENDIMENTO where EMPRESA = 1 and REVENDA = 2 and CONTATO = 6101"), "9");
    EXPECT_EQ(Texto("select count(*) from OFI_FICHA_MOVIMENTO where CHASSI = '9BWINTEGRA0006101' and EMPRESA = 1 and "
                    "REVENDA = 2 and NUMERO_NOTA_FISCAL = 1240101 and TIPO_TRANSACAO = 'V61'"),
              "1");
    // The contact closed, with its providence.
    EXPECT_EQ(Texto("select SITUACAO || '|' || RESULTADO from CAC_CONTATO where EMPRESA = 1 and REVENDA = 2 and "
                    "CONTATO = 6101"),
              "F|R");
    // The contact had no providence, so the new one takes number 1. Its description is that of
    // transaction type V61, and its date is the processing date, one day after the invoice. The
    // date is cast to a day because the column also holds a time.
    EXPECT_EQ(Texto("select PROVIDENCIA || '|' || USUARIO || '|' || FORMA_CONTATO || '|' || TIPO_PROVIDENCIA || '|' "
                    "|| SUB_TIPO_PROVIDENCIA || '|' || cast(DTA_PROVIDENCIA as date) || '|' || TIPO_TRANSACAO || '|' "
                    "|| DES_PROVIDENCIA || '|' || ATIVO_PASSIVO || '|' || USUARIO_ENCAMINHADO from CAC_PROVIDENCIA "
                    "where EMPRESA = 1 and REVENDA = 2 and CONTATO = 6101 and TIPO_TRANSACAO = 'V61'"),
              "1|2|0|F|R|2026-12-16|V61|Venda de veículo novo|P|2");
    // The automaker's sale notice and the individual vehicle record.
    EXPECT_EQ(Texto("select TIPO_MOVIMENTO || '|' || EMPRESANF || '|' || REVENDANF || '|' || NUMERO_NOTANF || '|' || "
                    "SERIE_NOTANF || '|' || TIPO_TRANSNF || '|' || CONTADOR_NF || '|' || DTA_ENTRADA_SAIDANF || '|' "
                    "|| CLIENTE from KIA_AVISO_VENDA where EMPRESA = 1 and VEICULO = 'N06101'"),
              "1|1|2|1240101|1|V61|1|2026-12-15|103");
    // The record is written because the suite set GERAR_FICHA_INDIVIDUAL to 'S' on the transaction
    // type and gave branch 2 a model text for it.
    EXPECT_EQ(Texto("select NUMERO_NOTA_FISCAL || '|' || TIPO_TRANSACAO || '|' || CONTATO || '|' || FATOPERACAO || "
                    "'|' || ENTRADA_SAIDA from VEI_FICHA_INDIVIDUAL_VEICULO where EMPRESA = 1 and REVENDA = 2 and "
                    "VEICULO = 'N06101'"),
              "1240101|V61|6101|6101|S");
    // The delivery on the first working day after the term that has room:
    // the 17th is full, the 18th is free.
    EXPECT_EQ(Texto("select cast(DTA_ENTREGA_PREVISTA as date) || '|' || USUARIO || '|' || VEICULO || '|' || SITUACAO "
                    "|| '|' || TIPO_VENDA || '|' || EMPRESA_ENTREGA || '|' || REVENDA_ENTREGA || '|' || "
                    "iif(DTA_ENTREGA_PREVISTA = DTA_ENTREGA_PREVISTA_ORI, 'S', 'N') from VEI_AGENDA_ENTREGA where "
                    "EMPRESA = 1 and REVENDA = 2 and PROPOSTA = 6101"),
              "2026-12-18|2|N06101|P|N|1|2|S");

    // Cancelling it in the same transaction takes everything back.
    msgs.clear();
    // The list of messages was cleared just before, so what is reported here belongs to the
    // cancellation. It must read the sale still uncommitted in this same transaction.
    EXPECT_TRUE(Cancela(6101, msgs)) << (msgs.empty() ? "" : msgs[0]);
    EXPECT_TRUE(msgs.empty()) << msgs[0];
    // The vehicle returns to 38, the SITUACAO_ANTERIOR kept on the invoice's vehicle row. Nulls
    // are made visible: a dash for the date of sale and 0 for the invoice number and the salesman.
    // REVENDA_ORIGEM holds 2, the branch of the cancelled invoice.
    EXPECT_EQ(
        Texto(
            "select SITUACAO || '|' || iif(DTA_VENDA is null, '-', 'x') || '|' || coalesce(NUMERO_NOTA_NFSAIDA, 0) || "
            "'|' || coalesce(VENDEDOR_VEICULO, 0) || '|' || REVENDA_ORIGEM || '|' || ENVIADO_H3S from "
            "VEI_VEICULO where EMPRESA = 1 and VEICULO = 'N06101'"),
        "38|-|0|0|2|N");
    EXPECT_EQ(Texto("select SITUACAO from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = 2 and PROPOSTA = 6101"), "5");
    EXPECT_EQ(Texto("select count(*) from OFI_FICHA_PROPRIETARIO where CHASSI = '9BWINTEGRA0006101'"), "0");
    EXPECT_EQ(Texto("select count(*) from OFI_FICHA_PROPRIETARIO_USUARIO where CHASSI = '9BWINTEGRA0006101'"), "0");
    // The cancellation also clears the vehicle's costing lines, the two that were prepared with
    // the sale. This differs from the refused cancellation of an entry, in the next case, where
    // the costing must stay.
    EXPECT_EQ(Texto("select count(*) from VEI_VEICULO_CUSTEIO where EMPRESA = 1 and VEICULO = 'N06101'"), "0");
    EXPECT_EQ(Texto("select count(*) from VEI_AGENDA_ENTREGA where EMPRESA = 1 and REVENDA = 2 and PROPOSTA = 6101"),
              "0");
    EXPECT_EQ(Texto("select count(*) from VEI_FICHA_INDIVIDUAL_VEICULO where EMPRESA = 1 and REVENDA = 2 and "
                    "VEICULO = 'N06101'"),
              "0");
    EXPECT_EQ(Texto("select STATUS || '|' || DTA_CANCELAMENTO_NOTA || '|' || USUARIO_CANCELAMENTO from "
                    "FAT_MOVIMENTO_CAPA where EMPRESA = 1 and REVENDA = 2 and FATOPERACAO = 6101"),
              "C|2026-12-16|3");
    EXPECT_EQ(Texto("select TIPO_MOVIMENTO from KIA_AVISO_VENDA where EMPRESA = 1 and VEICULO = 'N06101'"), "3");
    EXPECT_EQ(Texto("select SITUACAO || '|' || coalesce(RESULTADO, '-') from CAC_CONTATO where EMPRESA = 1 and "
                    "REVENDA = 2 and CONTATO = 6101"),
              "A|-");
    // The sale's providence keeps number 1, and the cancellation adds its own as number 2 instead
    // of altering the first, so the contact's history shows both. The text names the invoice
    // number and its series.
    EXPECT_EQ(Texto("select PROVIDENCIA || '|' || TIPO_PROVIDENCIA || '|' || SUB_TIPO_PROVIDENCIA || '|' || "
                    "DES_PROVIDENCIA from CAC_PROVIDENCIA where EMPRESA = 1 and REVENDA = 2 and CONTATO = 6101 and "
                    "PROVIDENCIA = 2"),
              "2|C|N|CANCELAMENTO NOTA FISCAL NR. 1240101 / 1");
    Desfaz();
}

TEST_F(IntegracaoVeiculoTest, CancellingTheEntryOfAVehicleSoldSinceKeepsTheVehicle) {
    Inicia();
    std::vector<std::string> msgs;
    // Invoice 1246120 brought vehicle N06120 in, and the issued invoice 1246121 has sold it since.
    // Undoing the entry would delete the vehicle, so the cancellation is refused: first an
    // information naming the invoice in the way, then the error naming the step that failed.
    EXPECT_FALSE(Cancela(6120, msgs));
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0], "mtInformation#$#Veículo <N06120> relacionado na nota <1246121>");
    EXPECT_EQ(msgs[1], "mtError#$#[Erro 2172] Erro na integração do veículo:\nExclusão do Veículo");
    EXPECT_EQ(Texto("select count(*) from VEI_VEICULO where EMPRESA = 1 and VEICULO = 'N06120'"), "1");
    EXPECT_EQ(Texto("select count(*) from VEI_VEICULO_CUSTEIO where EMPRESA = 1 and VEICULO = 'N06120'"), "1");
    // The refusal must leave the entry whole. The vehicle, its costing line and the entry's
    // vehicle row are read inside the same transaction, so the checks speak of what the call
    // itself left behind and not of what the rollback restores.
    EXPECT_EQ(Texto("select VEICULO from FAT_MOVIMENTO_VEICULO where EMPRESA = 1 and REVENDA = 2 and "
                    "NUMERO_NOTA_FISCAL = 1246120"),
              "N06120");
    Desfaz();
}

TEST_F(IntegracaoVeiculoTest, TwoSessionsBookingTheLastPlaceOfADayEndOnTwoDays) {
    auto outra = Session({{"TdmGeralServer", Json::array({""})}, {"TdmVeiculoCompartilhadoServer"}, {kIntegra}});
    // The booking is called directly, without a sale around it. The code is written without
    // quotes, since it goes as an argument and not into a statement.
    auto marca = [](Client& cliente, int proposta) {
        cliente.Call(kIntegra, "GravaAgendaEntrega",
                     {1, 2, 2, proposta, fmt::format("N{:05}", proposta), "INTERBASE", "16/12/2026"});
    };
    Inicia();
    ASSERT_EQ(Answer(*outra, "TdmConexaoServer", "IniciaTransacao"), true);
    // The branch takes one delivery a day. From 16/12 the term of 24 hours leads to the 17th,
    // which is full, so this booking gets Friday the 18th.
    marca(*c, 6104);  // takes the 18th, uncommitted
    // The second booking must not count on the 18th while the first transaction is still open, nor
    // overlook it. It can only choose rightly once the first has ended, so it runs in a thread of
    // its own and commits there.
    std::thread segunda([&] {
        marca(*outra, 6105);
        Answer(*outra, "TdmConexaoServer", "ComitaTransacao");
    });
    // The pause gives the second session time to reach the booking while the first still holds its
    // row uncommitted. Without it the first would probably have committed already, and the two
    // would never meet.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Answer(*c, "TdmConexaoServer", "ComitaTransacao");
    segunda.join();
    // With the 18th taken by proposal 6104, the next working day is Monday the 21st, since the
    // 19th and the 20th fall on a weekend.
    EXPECT_EQ(Texto("select list(PROPOSTA || ':' || cast(DTA_ENTREGA_PREVISTA as date), ' ') from (select * from "
                    "VEI_AGENDA_ENTREGA where EMPRESA = 1 and REVENDA = 2 and PROPOSTA in (6104, 6105) order by "
                    "PROPOSTA)"),
              "6104:2026-12-18 6105:2026-12-21");
    // Both sessions committed, so no rollback can undo the bookings. Left in place they would fill
    // the 18th and move the delivery day that the case of sale 6101 expects.
    EXPECT_TRUE(RunDml(*c, "delete from VEI_AGENDA_ENTREGA where EMPRESA = 1 and REVENDA = 2 and PROPOSTA in (6104, "
                           "6105)"));
}

TEST_F(IntegracaoVeiculoTest, AMissingCrossReferenceWritesTheSituationEmptyAndTheRunGoesOn) {
    Inicia();
    std::vector<std::string> msgs;
    // Sale 6102 has tax code 99, for which no cross-reference exists. The message is of the error
    // kind, yet the run answers true: a situation that cannot be found does not stop the invoice.
    EXPECT_TRUE(Integra(6102, msgs));
    // The one message is the cross-reference's own.
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0],
              "mtError#$#Referência cruzada não encontrada:\r\n- Tipo transação [V61]\r\n- Categoria cliente [1]"
              "\r\n- Estado [SP]\r\n- Código de tributação [99]");
    // The situation empty, the sale's other columns written.
    EXPECT_EQ(
        Texto("select coalesce(SITUACAO, -1) || '|' || DTA_VENDA || '|' || VENDEDOR_VEICULO || '|' || "
              "NUMERO_NOTA_NFSAIDA || '|' || TIPO_VENDA from VEI_VEICULO where EMPRESA = 1 and VEICULO = 'N06102'"),
        "-1|2026-12-15|61|1240102|N");
    // The proposal of a negotiation without finance approval is invoiced.
    EXPECT_EQ(Texto("select SITUACAO from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = 2 and PROPOSTA = 6102"), "7");
    Desfaz();
}

TEST_F(IntegracaoVeiculoTest, WithoutTheCustomerCareModuleTheRunFailsWithAnError) {
    // The contact, the CRM lead and the pending items cannot be closed: the
    // run does not answer as if they had been.
    auto s = Session({{"TdmGeralServer", Json::array({""})},
                      {"TdmFuncoesGeraisServer", Json::array({""})},
                      {"TdmVeiculoCompartilhadoServer"},
                      {kIntegra}});
    ASSERT_EQ(Answer(*s, "TdmConexaoServer", "IniciaTransacao"), true);
    std::vector<std::string> msgs;
    try {
        // The call is expected to throw, so reaching the line after it counts as a failure. The
        // exception arrives at the client as a ServerError with the server's text. The rollback
        // after the block runs on this session and not on the case's own.
        Integra(6101, msgs, true, s.get());
        ADD_FAILURE() << "the run answered without the customer-care module";
    } catch (const dms::client::ServerError& e) {
        EXPECT_STREQ(e.what(), "O módulo do CRM (TdmCACServer) não existe nesta sessão.");
    }
    Answer(*s, "TdmConexaoServer", "RollbackTransacao");
}

TEST_F(IntegracaoVeiculoTest, AnInvoiceThatDoesNotExistAnswersFalseWithTheHeadOnly) {
    std::vector<std::string> msgs;
    // No invoice has operation 6199. The error text ends at its heading, with no step named behind
    // it, which tells this result from a step that failed.
    EXPECT_FALSE(Integra(6199, msgs));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0], "mtError#$#[Erro 2172] Erro na integração do veículo:");
}

TEST_F(IntegracaoVeiculoTest, TheFAndIServiceRefusingAsksTheClientWhoDecides) {
    for (const bool resposta : {false, true}) {
        Inicia();
        std::vector<std::string> msgs;
        EXPECT_EQ(Integra(6103, msgs, resposta), resposta);
        ASSERT_GE(msgs.size(), 1u);
        // The start of the message is compared by searching at position 0 only. The text between
        // the kind and the final question comes from the failed call and may vary, so it is not
        // compared.
        EXPECT_EQ(msgs[0].rfind("mtConfirmation#$#", 0), 0u) << msgs[0];
        EXPECT_NE(msgs[0].find("\nErro na integração com o F&I System.\nConfirma emissão da nota no Vesk DMS?"),
                  std::string::npos)
            << msgs[0];
        // A no ends the run: it answers false and sends a second message, the error. A yes lets
        // the invoice go on, and the question remains the only message.
        if (!resposta) {
            ASSERT_EQ(msgs.size(), 2u);
            EXPECT_EQ(msgs[1],
                      "mtError#$#[Erro 2172] Erro na integração do veículo:\nErro na integração com o F&I System.");
        } else {
            EXPECT_EQ(msgs.size(), 1u);
        }
        Desfaz();
    }
}

TEST_F(IntegracaoVeiculoTest, TheFAndIServiceIsToldOfTheInvoiceAndOfItsCancellation) {
    // A small HTTP server on a port of its own plays the service and keeps the requests it
    // received. Its address reaches the integration through an environment variable, which counts
    // for the whole process and is removed at the end, since the case of the refusing service
    // needs the call to fail.
    dms::testing::ServidorHttpLocal fi;
    fi.Responde("/fi/vendas/faturamento", 200, R"({"status":"OK"})");
    fi.Responde("/fi/vendas/faturamento/cancelamento", 200, R"({"status":"OK"})");
    ::setenv("DMS_FI_VENDA_URL", ("http://127.0.0.1:" + std::to_string(fi.Porta()) + "/fi").c_str(), 1);
    Inicia();
    std::vector<std::string> msgs;
    EXPECT_TRUE(Integra(6103, msgs));
    EXPECT_TRUE(msgs.empty()) << msgs[0];
    ASSERT_EQ(fi.Pedidos().size(), 1u);
    EXPECT_EQ(fi.Pedidos()[0].caminho, "/fi/vendas/faturamento");
    const Json fatura = Json::parse(fi.Pedidos()[0].corpo);
    EXPECT_EQ(fatura["proposta"], 6103);
    EXPECT_EQ(fatura["propostaFIB"], 6103);
    EXPECT_EQ(fatura["nota"], 1240103);
    // The proposal stays as the run wrote it.
    EXPECT_EQ(Texto("select SITUACAO from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = 2 and PROPOSTA = 6103"), "7");

    EXPECT_TRUE(Cancela(6103, msgs));
    EXPECT_TRUE(msgs.empty()) << msgs[0];
    // The recorded requests add up over the case, so the cancellation is the second of two. It
    // goes to its own path below the address of the invoicing.
    ASSERT_EQ(fi.Pedidos().size(), 2u);
    EXPECT_EQ(fi.Pedidos()[1].caminho, "/fi/vendas/faturamento/cancelamento");
    EXPECT_EQ(Texto("select SITUACAO from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = 2 and PROPOSTA = 6103"), "2");
    Desfaz();
    ::unsetenv("DMS_FI_VENDA_URL");
}

TEST_F(IntegracaoVeiculoTest, HondaSalesAreFedOnFirebirdWithTheZeroFilledTaxId) {
    Inicia();
    std::vector<std::string> msgs;
    // Both calls share this function and one list of messages, so the single message expected
    // after the second call can only come from it.
    auto honda = [&](int nota, const char* transacao) {
        c->Call(kIntegra, "GravaInfoVendaHonda", {1, 2, nota, "1", transacao, 1, kCallback},
                [&](const std::string&, const Json& v) {
                    msgs.push_back(v.get<std::string>());
                    return Json(true);
                });
    };
    honda(1240101, "V61");
    EXPECT_TRUE(msgs.empty()) << msgs[0];
    // The CPF is stored as the number 4567890123, which has ten digits, and must be written with
    // its leading zero as 04567890123. The customer is the invoice's, 101, and the date is that of
    // the invoice.
    EXPECT_EQ(Texto("select CHASSI || '|' || CPFCNPJ || '|' || cast(DATAVENDA as date) || '|' || NOVOUSADO || '|' || "
                    "TIPO || '|' || NUMERO_NOTA || '|' || SERIE_NOTA || '|' || CNPJ from HON_INFOVENDAS where "
                    "NUMERO_NOTA = 1240101"),
              "9BWINTEGRA0006101|04567890123|2026-12-15|N|V|1240101|1|11222333000262");
    // The single row is the first payment, 60,000.00 of a condition of type "D", written as type 5
    // in one instalment. The -9 marks a null FINANCEIRA.
    EXPECT_EQ(Texto("select list(P.CONTADOR || ':' || P.VALOR || ':' || P.TIPO || ':' || coalesce(P.FINANCEIRA, -9) || "
                    "':' || P.PARCELAS, ' ') from HON_IVPAGTO P join HON_INFOVENDAS I on I.SEQUENCIA = P.SEQUENCIA "
                    "where I.NUMERO_NOTA = 1240101"),
              "1:60000.00:5:-9:1");
    EXPECT_EQ(Texto("select ENVIADO_DBM from FAT_CLIENTE where CLIENTE = 101"), "N");

    // A failure leaves nothing of the call and is told to the client.
    honda(1246130, "I61");
    // The asset's total of 2,000,000.00 breaks the check on HON_IVPAGTO, which takes values below
    // 1,000,000. The payment is refused, and the sale's row in HON_INFOVENDAS must vanish with it.
    // The error record is expected to stay, so only the rows of the feed are undone and not the
    // whole transaction of the client.
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].rfind("mtError#$#", 0), 0u) << msgs[0];
    EXPECT_EQ(Texto("select count(*) from HON_INFOVENDAS where NUMERO_NOTA = 1246130"), "0");
    EXPECT_EQ(Texto("select count(*) from GER_LOG_ERRO where FORMULARIO = 'udmIntegraVeiculoServer'"), "1");
    Desfaz();
}

TEST_F(IntegracaoVeiculoTest, MasseyRowsOfSessionsWritingAtOnceGetDistinctNumbers) {
    const int notas[] = {1240101, 1240102, 1240103, 1246121};
    std::vector<std::unique_ptr<Client>> sessoes;
    // The four sessions and their transactions are opened one after another before a thread
    // starts, so that only the numbering itself is done at the same time.
    for (int i = 0; i < 4; ++i) {
        sessoes.push_back(Session({{kIntegra}}));
        ASSERT_EQ(Answer(*sessoes.back(), "TdmConexaoServer", "IniciaTransacao"), true);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // The transaction is held open for 300 ms after the row is written, so the other
            // sessions look for their number while this one is uncommitted. A number taken simply
            // as the greatest visible plus one would then come out twice.
            sessoes[i]->Call(kIntegra, "GravaNFMassey", {1, 2, notas[i], "1", "V61", 1});
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sessoes[i]->Call("TdmConexaoServer", "ComitaTransacao");
        });
    for (auto& t : threads) t.join();
    // Four distinct numbers from 1 to 4 mean neither a repeat nor a gap. This counts on the table
    // being empty before, which is why the case of the eight sessions removes its own rows.
    EXPECT_EQ(Texto("select count(distinct ID_MAS_XML) || '|' || min(ID_MAS_XML) || '|' || max(ID_MAS_XML) || '|' || "
                    "min(STATUS_ENVIO) || min(STATUS_NOTA) from MAS_XML where NUMERO_NOTA_FISCAL in (1240101, "
                    "1240102, 1240103, 1246121)"),
              "4|1|4|PE");
}

TEST_F(IntegracaoVeiculoTest, TheAgendaDisplayFillsTheClientsPacket) {
    auto ate = Session({{"TdmVeiculoAteServer"}});
    // The client sends a packet with fields and no rows, and the server returns the same argument
    // filled. The layout is the client's, so the values of the row expected below follow the order
    // of these fields.
    const Json pacote = {{"fields",
                          {{{"name", "SEQUENCIA"}, {"type", "integer"}},
                           {{"name", "PROPOSTA"}, {"type", "integer"}},
                           {{"name", "NOME_USUARIO"}, {"type", "string"}},
                           {{"name", "DTA_ENTREGA_PREVISTA"}, {"type", "datetime"}},
                           {{"name", "NOME_VENDEDOR"}, {"type", "string"}},
                           {{"name", "CONFIRMADA"}, {"type", "string"}}}},
                         {"rows", Json::array()}};
    const auto r = ate->Call("TdmVeiculoAteServer", "PovoaAgendaEntrega",
                             {{{"$packet", pacote}},
                              "select * from VEI_AGENDA_ENTREGA where EMPRESA = 1 and REVENDA = 2 and PROPOSTA = 6900",
                              1, 1, 1, 2});
    ASSERT_TRUE(r.params[0].contains("$packet")) << r.params.dump();
    // One row is expected, for the delivery prepared on the 17th for proposal 6900. Its date comes
    // in ISO form with milliseconds, and the sequence starts at 1.
    EXPECT_EQ(r.params[0]["$packet"]["rows"],
              Json::array({Json::array({1, 6900, "VENDEDOR", "2026-12-17T10:00:00.000", "VENDEDOR", "N"})}));
}

// A text left-aligned in its width, blanks on the right.
std::string Esq(const std::string& texto, std::size_t largura) {
    // A longer text is cut at the width, so a field can never push the ones behind it out of
    // place. The width counts bytes, which equals characters here because the notice uses one byte
    // for each, the cedilla included.
    return texto.size() >= largura ? texto.substr(0, largura) : texto + std::string(largura - texto.size(), ' ');
}

TEST_F(IntegracaoVeiculoTest, TheGmNoticeOfASaleMatchesItsRecordsByteForByte) {
    Inicia();
    // The last two arguments are filled by the server and read back at the same positions, 5 for
    // the file's name and 6 for its content in Base64. An empty result means that no check failed.
    auto r = c->Call(kIntegra, "GravaAvisoDeVenda",
                     {1, 2, "N06140", "INTERBASE", "16/12/2026 14:30:05", "", {{"$bytes", ""}}});
    EXPECT_EQ(r.result, "");
    // The name joins the branch's output directory, "AV" and the time 14:30:05. The ending 350
    // equals the number of 16 December within the year, 334 + 16.
    EXPECT_EQ(r.params[5], "/troca/gm/AV143005.350");
    const auto bytes = kdt::Base64Decode(r.params[6].value("$bytes", std::string()));
    ASSERT_TRUE(bytes.has_value());

    // After the record's mark come the invoice date 15122026, the processing date 16122026, the
    // time 143005 and the branch's NUMERO_DN 123456. The two literals are joined by the compiler
    // into one text.
    const std::string cabecalho = Esq("HDRAVD0315122026161220261430051234" "56GMB", 700);
    // The record is built field by field in its fixed order, because the notice has no separators:
    // a field one character too wide would move everything after it. Numbers are zero-filled on
    // the left and texts padded with blanks on the right.
    std::string detalhe = "DAV";
    detalhe += "000000012";                                 // entry invoice 12
    detalhe += "9BGKS48U0PG123456";                         // chassis
    detalhe += "0077";                                      // salesman's GM code
    detalhe += "ABC";                                       // dealer transfer
    detalhe += "1";                                         // type of sale
    detalhe += "2";                                         // form of payment
    // The literal is split after \xE7 because a hexadecimal escape takes as many hex digits as
    // follow, and the "a" of the name would be read as one of them.
    detalhe += Esq("Jose Concei\xE7" "ao", 70);             // name without accents, cedilla kept
    detalhe += Esq("1 Rua das Flores Apto 3", 70);
    detalhe += Esq("Centro", 28);
    detalhe += "13010000";
    detalhe += Esq("Campinas", 30);
    detalhe += "SP";
    detalhe += "0019";
    detalhe += "032345678";
    detalhe += "F";
    detalhe += "00012345678909";                            // CPF widened to 14 digits
    detalhe += "P";
    // Six positions are too few for invoice 1234567, so its last six digits are kept. The check
    // after the record's length reads them again at their position.
    detalhe += "234567";                                    // invoice 1234567 at 276-281
    detalhe += "15122026";
    // The total 152345.67 is written without a decimal mark, as 15234567 cents filled to eleven
    // digits. The income of 5,000.00 and the bonus of 1,500.00 follow the same rule in widths of
    // eleven and nine.
    detalhe += "00015234567";                               // total in cents
    detalhe += "20051980";
    detalhe += Esq("CC-04/13", 50);                         // no e-mail
    detalhe += "00000500000";                               // income in cents
    detalhe += "M";
    detalhe += Esq("1 Rua das Flores Apto 3", 35);
    detalhe += "13010000";
    detalhe += Esq("Campinas", 30);
    detalhe += "SP";
    detalhe += std::string(13, ' ');                        // no business phone
    detalhe += "19 991234567 ";
    // The notice row says 'S' for a vehicle in trade, but no appraisal backs it, so the record
    // says "N" and the blanks behind it replace the details. The query at the end finds the row
    // itself corrected to N.
    detalhe += "N";                                         // trade-in "S" without an appraisal
    detalhe += std::string(17, ' ');
    detalhe += "000150000";                                 // factory bonus in cents
    detalhe += Esq("LS-1", 20);
    detalhe += "000000000";
    detalhe += std::string(50, ' ');
    detalhe += "03112026";                                  // vehicle entry
    detalhe += std::string(115, ' ');
    ASSERT_EQ(detalhe.size(), 700u);
    EXPECT_EQ(detalhe.substr(275, 6), "234567");
    // The trailer repeats the time, then holds 3, which equals the number of records in the file,
    // and 152346, the total of 152345.67 rounded to whole units.
    const std::string trailer = Esq("TRLAV143005000000003000000000152346", 700);
    // Each record is 700 bytes followed by a carriage return and a line feed, the last one
    // included. The comparison is of bytes, so a text in another encoding would fail even if it
    // looked the same.
    EXPECT_EQ(*bytes, cabecalho + "\r\n" + detalhe + "\r\n" + trailer + "\r\n");

    EXPECT_EQ(Texto("select TIPO_USO || '|' || VEICULO_TROCA || '|' || DTA_GERACAO || '|' || ORIGEM_AVISO from "
                    "GMC_AVISO_VENDA where EMPRESA = 1 and VEICULO = 'N06140'"),
              "P|N|2026-12-16|V");
    Desfaz();
}

TEST_F(IntegracaoVeiculoTest, AGmNoticeThatFailsItsChecksWritesNoFileAndTellsTheAttendanceUser) {
    Inicia();
    auto r = c->Call(kIntegra, "GravaAvisoDeVenda",
                     {1, 2, "N06141", "INTERBASE", "16/12/2026 14:30:05", "x", {{"$bytes", ""}}});
    // The checks do not stop at the first failure: the answer gathers one line for each field
    // found wanting, in a fixed order, under the vehicle's code. Vehicle N06141 has a contact
    // without a customer and lacks the dates and the entry invoice.
    const std::string esperado =
        "Veículo: N06141\n"
        " Nome do cliente não informado. \r\n"
        " Endereço do cliente não informado. \r\n"
        " Bairro do cliente não informado. \r\n"
        " Cep do cliente não informado. \r\n"
        " Cidade do cliente não informada. \r\n"
        " Estado do cliente não informado. \r\n"
        " Tipo de cliente diferente de pessoa física ou jurídica. \r\n"
        " CNPJ/CPF do cliente não informado. \r\n"
        " Número da nota fiscal de entrada não informado. \r\n"
        " Data da emissão da NF de venda não informada. \r\n"
        " Data de entrada do veículo não informada. \r\n";
    EXPECT_EQ(r.result, esperado);
    // The name was sent as "x" and must come back empty, so a client cannot mistake its own
    // earlier value for a file that was written.
    EXPECT_EQ(r.params[5], "");
    EXPECT_EQ(r.params[6].value("$bytes", std::string()), "");
    // User 3 is the one set on the attendance of contact 6141. He is both sender and recipient, so
    // the message reaches the person who handled the sale.
    EXPECT_EQ(Texto("select USUARIO_ORIGEM || '|' || USUARIO_DESTINO || '|' || ASSUNTO || '|' || SITUACAO from "
                    "GER_MENSAGEM where ASSUNTO = 'Erro na geração do aviso de venda.'"),
              "3|3|Erro na geração do aviso de venda.|N");
    // The generation date is set even though no file was made. The column is read alone here and
    // comes as 16/12/2026, whereas in the case before it is joined to other columns by the
    // database and comes as 2026-12-16.
    EXPECT_EQ(Texto("select DTA_GERACAO from GMC_AVISO_VENDA where EMPRESA = 1 and VEICULO = 'N06141'"), "16/12/2026");
    Desfaz();
}

TEST_F(IntegracaoVeiculoTest, TwoSessionsWritingNoticesInTheSameSecondGetTheirOwnContent) {
    auto outra = Session({{kIntegra}});
    // Both files are asked for the same vehicle and second, so the times in their names cannot
    // tell them apart. If the sessions shared a file on the way, one would receive the content of
    // the other.
    const Json params = {1, 2, "N06140", "INTERBASE", "16/12/2026 14:30:05", "", {{"$bytes", ""}}};
    std::string a, b;
    std::thread t([&] { a = outra->Call(kIntegra, "GravaAvisoDeVenda", params).params[6].value("$bytes", ""); });
    // The cancellation takes no database name, so its content comes back at position 5 and not 6.
    // The two threads write to different variables, and both are read only after the join.
    b = c->Call(kIntegra, "GerarArquivoCancelamento", {1, 2, "N06140", "16/12/2026 14:30:05", "", {{"$bytes", ""}}})
            .params[5]
            .value("$bytes", "");
    t.join();
    const auto notice = kdt::Base64Decode(a);
    const auto cancellation = kdt::Base64Decode(b);
    ASSERT_TRUE(notice && cancellation);
    // Three records of 700 bytes with a line end of two make 3 x 702 = 2106.
    ASSERT_EQ(notice->size(), 2106u);
    ASSERT_EQ(cancellation->size(), 2106u);
    // The first 702 bytes are the header with its line end. In the detail the type of sale follows
    // the mark, entry invoice, chassis, salesman and transfer, 3 + 9 + 17 + 4 + 3 = 36 bytes.
    EXPECT_EQ(notice->substr(702 + 36, 1), "1");        // type of sale of the notice
    EXPECT_EQ(cancellation->substr(702 + 36, 1), "6");  // and of the cancellation
    // Neither session opened a transaction, so there is no rollback to rely on and the
    // cancellation date is taken back by hand.
    EXPECT_TRUE(RunDml(*c, "update GMC_AVISO_VENDA set DTA_GERACAO_CANCELAMENTO = null where VEICULO = 'N06140'"));
}

// A vehicle code is text: a code drawn with its prefix is registered, sold by
// a proposal, invoiced, notified to GM, booked for delivery and cancelled
// under that code, and every table keeps it as it was drawn.
TEST_F(IntegracaoVeiculoTest, APrefixedVehicleCodeGoesFromDrawingToCancellation) {
    auto s = Session({{"TdmGeralServer", Json::array({""})},
                      {"TdmFuncoesGeraisServer", Json::array({""})},
                      {"TdmCACServer"},
                      {"TdmVeiculoCompartilhadoServer"},
                      {"TdmVeiculoServer"},
                      {"TdmVeiculoBDServer"},
                      {kIntegra}});
    // Company and branch are set before a code is drawn, because the series and its prefix belong
    // to the branch of the session.
    s->Call("TAplicacaoServer", "SetEmpresa", {1});
    s->Call("TAplicacaoServer", "SetRevenda", {1});
    // Drawn from the main branch's new-vehicle series (prefix N, number 58002,
    // past the demo's stock).
    const std::string codigo = s->Call("TdmVeiculoServer", "BuscaCodigoVeiculo", {"N"}).result.get<std::string>();
    ASSERT_EQ(codigo, "N58002");
    // Two forms of the same code are needed: the quoted one goes into statements, the plain one
    // into the arguments of the calls.
    const std::string q = "'" + codigo + "'";
    // Reads inside the session's own transaction.
    auto T = [&](const std::string& sql) {
        // The fixture's reader works through the case's own session, which cannot see what this
        // one has not committed. Reading there would find none of the rows written below.
        const Json v = SqlText(*s, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    };
    ASSERT_EQ(Answer(*s, "TdmConexaoServer", "IniciaTransacao"), true);

    // Registered through the registry module's provider.
    const Json registro = s->Provider(
        "TdmVeiculoBDServer", "dspVeiculo", "applyUpdates",
        {{"delta",
          {{"fields", Json::array()},
           {"changes", Json::array({{{"state", "insert"},
                                     {"values",
                                      {{"EMPRESA", 1},
                                       {"VEICULO", codigo},
                                       {"MODELO", "INT-61"},
                                       {"CHASSI", "9BGKS48U0PG170001"},
                                       {"NOVO_USADO", "N"},
                                       {"SITUACAO", 38},
                                       {"TRIBUTA_VEICULO", 61},
                                       {"FORMULA", 61},
                                       {"DES_VEICULO", "Veículo de código com prefixo"},
                                       {"DTA_FAT_FABRICA", "2026-10-01"},
                                       {"DTA_ENTRADA", "2026-11-03"},
                                       {"NUMERO_NOTA_NFENTRADA", 12},
                                       {"TIPO_VEICULO", "P"}}}}})}}},
         {"maxErrors", -1}});
    // The insert is accepted here because it goes through the provider of TdmVeiculoBDServer. The
    // provider of the same name in TdmVeiculoServer refuses new rows, so the module's name matters
    // in this call.
    ASSERT_EQ(registro["errorCount"], 0) << registro.dump();
    EXPECT_TRUE(s->Call("TdmVeiculoCompartilhadoServer", "LerVeiculo", {1, codigo, false}).result.get<bool>());

    // The proposal of the sale, found by the vehicle's code.
    for (const std::string& sql : {
             // The plain literals are wrapped in std::string because some statements are built
             // with the code and are strings already; the elements of such a list must share one
             // type.
             std::string("INSERT INTO OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO) VALUES (1, '9BGKS48U0PG170001', "
                         "'INT-61')"),
             std::string("INSERT INTO CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE, "
                         "USUARIO_ENCAMINHADO_ORIGINAL) VALUES (1, 2, 6170, 'A', 6140, 2)"),
             std::string("INSERT INTO OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, SITUACAO) VALUES (1, 2, 6170, 1)"),
             "INSERT INTO VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, SITUACAO, VEICULO, EMPRESA_VEICULO, "
             "NEGOCIACAO_FINAL) VALUES (1, 2, 6170, 6170, '2', " + q + ", 1, 1)",
             std::string("INSERT INTO VEI_NEGOCIACAO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, APR_FINANCEIRA) VALUES "
                         "(1, 2, 6170, 1, 'N')"),
             std::string("INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                         "TIPO_TRANSACAO, CONTADOR, CONTATO, CLIENTE, STATUS, FATOPERACAO, USUARIO, DTA_DOCUMENTO, "
                         "DTA_ENTRADA_SAIDA, CANCELAR, TOT_NOTA_FISCAL) VALUES (1, 2, 1246170, '1', 'V61', 1, 6170, "
                         "101, 'F', 6170, 2, '2026-12-15', '2026-12-15', 'C', 152345.67)"),
             "INSERT INTO FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
             "TIPO_TRANSACAO, CONTADOR, ORDEM, VEICULO, SITUACAO_ANTERIOR) VALUES (1, 2, 1246170, '1', 'V61', 1, 1, " +
                 q + ", '38')",
             "INSERT INTO KIA_AVISO_VENDA (EMPRESA, VEICULO, TIPO_MOVIMENTO) VALUES (1, " + q + ", 0)",
             "INSERT INTO GMC_AVISO_VENDA (EMPRESA, VEICULO, TRANSF_CONCESSIONARIA, TIPO_VENDA, FORMA_PAGAMENTO, "
             "VEICULO_TROCA) VALUES (1, " + q + ", 'ABC', 1, 2, 'N')",
         })
        ASSERT_TRUE(RunDml(*s, sql)) << sql;
    // The proposal is found by the vehicle's code alone, with 0 given for the last argument. The
    // number must be that of the proposal inserted above.
    const auto proposta = s->Call("TdmVeiculoCompartilhadoServer", "BuscaProposta", {1, 2, codigo, 0});
    EXPECT_EQ(proposta.result, 6170);

    // The invoice applied: vehicle sold, proposal invoiced, delivery booked.
    std::vector<std::string> msgs;
    ASSERT_TRUE(Integra(6170, msgs, true, s.get())) << (msgs.empty() ? "" : msgs[0]);
    EXPECT_TRUE(msgs.empty()) << msgs[0];
    EXPECT_EQ(T("select SITUACAO || '|' || NUMERO_NOTA_NFSAIDA || '|' || TIPO_VENDA from VEI_VEICULO where "
                "EMPRESA = 1 and VEICULO = " + q),
              "60|1246170|N");
    // The negotiation was inserted with finance approval 'N', so the invoice takes the proposal
    // from 2 to 7 and the cancellation below returns it to 2.
    EXPECT_EQ(T("select SITUACAO from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = 2 and PROPOSTA = 6170"), "7");
    EXPECT_EQ(T("select VEICULO || '|' || SITUACAO from VEI_AGENDA_ENTREGA where EMPRESA = 1 and REVENDA = 2 and "
                "PROPOSTA = 6170"),
              "N58002|P");
    EXPECT_EQ(T("select VEICULO || '|' || NUMERO_NOTA_FISCAL from VEI_FICHA_INDIVIDUAL_VEICULO where EMPRESA = 1 "
                "and REVENDA = 2 and CONTATO = 6170"),
              "N58002|1246170");
    EXPECT_EQ(T("select TIPO_MOVIMENTO || '|' || NUMERO_NOTANF from KIA_AVISO_VENDA where EMPRESA = 1 and "
                "VEICULO = " + q),
              "1|1246170");

    // The GM sale notice of the vehicle, under its code.
    auto aviso = s->Call(kIntegra, "GravaAvisoDeVenda",
                         {1, 2, codigo, "INTERBASE", "16/12/2026 14:30:05", "", {{"$bytes", ""}}});
    EXPECT_EQ(aviso.result, "");
    const auto arquivo = kdt::Base64Decode(aviso.params[6].value("$bytes", std::string()));
    ASSERT_TRUE(arquivo.has_value());
    // The file identifies the vehicle by its chassis, so finding the chassis shows that the
    // prefixed code led to the right row.
    EXPECT_NE(arquivo->find("9BGKS48U0PG170001"), std::string::npos);
    EXPECT_EQ(T("select DTA_GERACAO || '|' || ORIGEM_AVISO from GMC_AVISO_VENDA where EMPRESA = 1 and VEICULO = " +
                q),
              "2026-12-16|V");

    // Cancelled: the vehicle back in stock, the proposal approved again, the
    // delivery withdrawn, and the GM cancellation written for the code.
    ASSERT_TRUE(Cancela(6170, msgs, true, s.get())) << (msgs.empty() ? "" : msgs[0]);
    EXPECT_TRUE(msgs.empty()) << msgs[0];
    // The 38 is the previous situation given to the invoice's vehicle row above, and the 0 stands
    // for an outgoing invoice set back to null.
    EXPECT_EQ(T("select SITUACAO || '|' || coalesce(NUMERO_NOTA_NFSAIDA, 0) from VEI_VEICULO where EMPRESA = 1 "
                "and VEICULO = " + q),
              "38|0");
    EXPECT_EQ(T("select SITUACAO from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = 2 and PROPOSTA = 6170"), "2");
    EXPECT_EQ(T("select count(*) from VEI_AGENDA_ENTREGA where EMPRESA = 1 and REVENDA = 2 and PROPOSTA = 6170"),
              "0");
    // The GM cancellation is a separate call that the cancelling of the invoice does not replace.
    // It must still find the vehicle and its notice by the code after the sale has been withdrawn.
    const auto cancelamento =
        s->Call(kIntegra, "GerarArquivoCancelamento", {1, 2, codigo, "16/12/2026 14:30:05", "", {{"$bytes", ""}}});
    EXPECT_FALSE(cancelamento.params[5].value("$bytes", std::string()).empty());
    EXPECT_EQ(T("select TIPO_USO || '|' || ORIGEM_AVISO from GMC_AVISO_VENDA where EMPRESA = 1 and VEICULO = " +
                q + " and DTA_GERACAO_CANCELAMENTO is not null"),
              "P|V");
    ASSERT_EQ(Answer(*s, "TdmConexaoServer", "RollbackTransacao"), true);
}

TEST_F(IntegracaoVeiculoTest, ARenumberedEntryMovesItsReferencesToTheNewNumber) {
    Inicia();
    std::vector<std::string> msgs;
    // Operation 6150 is followed by the old and the new number, 8000 and 9000, and then by the old
    // and the new series, "1" and "2". The invoice and its vehicle rows already carry the new
    // pair; the workshop's movement still carries the old one and has to be found by it.
    const bool ok = c->Call(kIntegra, "AtualizaEntradas",
                            {nullptr, 1, 2, 6150, 8000, 9000, "1", "2", "16/12/2026", "INTERBASE", kCallback},
                            [&](const std::string&, const Json& v) {
                                msgs.push_back(v.get<std::string>());
                                return Json(true);
                            })
                        .result.get<bool>();
    EXPECT_TRUE(ok) << (msgs.empty() ? "" : msgs[0]);
    EXPECT_EQ(Texto("select count(*) from OFI_FICHA_MOVIMENTO where CHASSI = '9BWINTEGRA0006150' and "
                    "NUMERO_NOTA_FISCAL = 9000 and SERIE_NOTA_FISCAL = '2'"),
              "1");
    EXPECT_EQ(Texto("select NUMERO_NOTA_FISCAL || '|' || SERIE_NOTA_FISCAL from VEI_PEDIDO where EMPRESA = 1 and "
                    "PEDIDO = 6150"),
              "9000|2");
    // The vehicle leaves 38 for 40, the value prepared in its SITUACAO_AUXILIAR. Both dates are
    // the processing date, 16/12/2026, since the vehicle had neither of them before.
    EXPECT_EQ(
        Texto("select NUMERO_NOTA_NFENTRADA || '|' || SERIE_NOTA_NFENTRADA || '|' || CONTADOR_NFENTRADA || '|' "
              "|| SITUACAO || '|' || DTA_ENTRADA || '|' || DTA_FAT_FABRICA from VEI_VEICULO where EMPRESA = 1 and "
              "VEICULO = 'N06150'"),
        "9000|2|1|40|2026-12-16|2026-12-16");
    Desfaz();
}

TEST_F(IntegracaoVeiculoTest, ANissanSaleWritesTheECommerceStockAndStatusRows) {
    // The Nissan session replaces the case's own for the whole case, so the transaction, the
    // reader and the final rollback all have to name it.
    auto n = SessaoNissan();
    ASSERT_EQ(Answer(*n, "TdmConexaoServer", "IniciaTransacao"), true);
    std::vector<std::string> msgs;
    EXPECT_TRUE(Integra(6160, msgs, true, n.get())) << (msgs.empty() ? "" : msgs[0]);
    EXPECT_TRUE(msgs.empty()) << msgs[0];
    auto texto = [&](const std::string& sql) {
        const Json v = SqlText(*n, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    };
    // The columns are joined in one text so that a single comparison covers the whole row, and '#'
    // would separate further rows. TIPO_RESERVA may be null and gets a dash, since one null would
    // make the row's text null.
    const std::string estoque =
        "select list(EMPRESA || '|' || REVENDA || '|' || CHASSI || '|' || VEICULO || '|' || TIPO || '|' || "
        "coalesce(TIPO_RESERVA, '-') || '|' || DISPONIVEL || '|' || STATUS_ENVIO || '|' || PRECO_ECOMMERCE || '|' || "
        "DTA_ENTRADA_ESTOQUE || '|' || EIM || '|' || COD_COR || '|' || ANO_FABRICACAO || '|' || ANO_MODELO || '|' || "
        "DESC_REGISTRO, '#') from (select * from NIS_ECOMMERCE_ESTOQUE where VEICULO = 'N06160' order by "
        "SEQUENCIA_EST_ECOM)";
    // A new vehicle sold: physical stock, showroom sale, not available.
    EXPECT_EQ(texto(estoque),
              "1|2|9BWINTEGRA0006160|N06160|1|3|0|P|85990.50|2026-11-20 09:00:00.0000|INT-61|7|2026|2027|"
              "Frente Caixa-Integração Veículo: Tipo:S  Subtipo:N ");
    // The booked delivery moves the e-commerce order to 3 and, a second
    // later, to 4, each status under its own number.
    EXPECT_EQ(texto("select list(EMPRESA || '|' || REVENDA || '|' || ORDER_ID || '|' || ORDER_STATUS || '|' || "
                    "CONTATO || '|' || STATUS_ENVIO || '|' || DESC_REGISTRO || '|' || NAME_RESP_DOCUSIGN || '|' || "
                    "EMAIL_RESP_DOCUSIGN || '|' || CPF_RESP_DOCUSIGN, '#') from (select * from NIS_ECOMMERCE_STATUS "
                    "where CONTATO = 6160 order by SEQUENCIA_STS_ECOM)"),
              "1|1|ORD-6160|3|6160|P|Frente de Caixa - Emissão da NF (Agenda de Entrega - Automática)|"
              "Ana Responsável|ana@demo.com.br|12345678909#"
              "1|1|ORD-6160|4|6160|P|Agenda de Entrega - Automática|Ana Responsável|ana@demo.com.br|12345678909");
    // The first mark compares the earliest and the latest time of inclusion and is S when they are
    // at least one second apart, so the order of the two statuses can be told from their times as
    // well.
    EXPECT_EQ(texto("select iif(max(DTA_INCLUSAO) >= dateadd(1 second to min(DTA_INCLUSAO)), 'S', 'N') || '|' || "
                    "count(distinct SEQUENCIA_STS_ECOM) from NIS_ECOMMERCE_STATUS where CONTATO = 6160"),
              "S|2");

    // Cancelling it gives the vehicle back to the e-commerce's stock.
    msgs.clear();
    EXPECT_TRUE(Cancela(6160, msgs, true, n.get())) << (msgs.empty() ? "" : msgs[0]);
    // The row with the greatest number is the latest for the vehicle. It has no reservation and is
    // available again, against 3 and 0 after the sale.
    EXPECT_EQ(texto("select TIPO || '|' || coalesce(TIPO_RESERVA, '-') || '|' || DISPONIVEL || '|' || DESC_REGISTRO "
                    "from NIS_ECOMMERCE_ESTOQUE where VEICULO = 'N06160' and SEQUENCIA_EST_ECOM = (select "
                    "max(SEQUENCIA_EST_ECOM) from NIS_ECOMMERCE_ESTOQUE where VEICULO = 'N06160')"),
              "1|-|1|Frente Caixa- Cancelamento NFE: Tipo:S  Subtipo:N ");
    Answer(*n, "TdmConexaoServer", "RollbackTransacao");
}

TEST_F(IntegracaoVeiculoTest, EightSessionsIntegratingAtOnceGetDistinctNumbers) {
    constexpr int kSessoes = 8;
    std::vector<std::unique_ptr<Client>> sessoes;
    for (int i = 0; i < kSessoes; ++i) sessoes.push_back(SessaoNissan());
    // Each thread writes only to its own place in these vectors, which keep their size, so no lock
    // is needed. The result is an int because vector<bool> packs several values together, and
    // neighbouring threads would then touch the same memory. The -1 remains when a transaction
    // could not be opened.
    std::vector<int> resultado(kSessoes, -1);
    std::vector<std::string> erro(kSessoes);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessoes; ++i)
        threads.emplace_back([&, i] {
            Client& s = *sessoes[i];
            const int venda = 6161 + i;
            if (Answer(s, "TdmConexaoServer", "IniciaTransacao") != true) return;
            std::vector<std::string> msgs;
            // The session is handed over explicitly; without it Integra would use the case's
            // single client from eight threads at once.
            const bool ok = Integra(venda, msgs, true, &s);
            s.Call(kIntegra, "GravaNFMassey", {1, 2, 1234000 + venda, "1", "V61", 1});
            // The transaction ends by the run's answer, so a sale that failed leaves no rows to be
            // counted. The last message is kept for the report after the threads have ended.
            Answer(s, "TdmConexaoServer", ok ? "ComitaTransacao" : "RollbackTransacao");
            resultado[i] = ok ? 1 : 0;
            if (!msgs.empty()) erro[i] = msgs.back();
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kSessoes; ++i) EXPECT_EQ(resultado[i], 1) << 6161 + i << ": " << erro[i];

    // Two equal numbers mean that eight rows were written and that no number was given twice. A
    // plain distinct count would not show a row too many.
    EXPECT_EQ(Texto("select count(*) || '|' || count(distinct NUMERO_FICHA) from VEI_FICHA_INDIVIDUAL_VEICULO where "
                    "EMPRESA = 1 and REVENDA = 2 and VEICULO between 'N06161' and 'N06168'"),
              "8|8");
    EXPECT_EQ(Texto("select count(*) || '|' || count(distinct SEQUENCIA_EST_ECOM) from NIS_ECOMMERCE_ESTOQUE where "
                    "VEICULO between 'N06161' and 'N06168'"),
              "8|8");
    // Each sale writes two statuses, 3 and 4, so eight sales give 16 rows.
    EXPECT_EQ(Texto("select count(*) || '|' || count(distinct SEQUENCIA_STS_ECOM) from NIS_ECOMMERCE_STATUS where "
                    "CONTATO between 6161 and 6168"),
              "16|16");
    EXPECT_EQ(Texto("select count(*) || '|' || count(distinct ID_MAS_XML) from MAS_XML where EMPRESA = 1 and "
                    "REVENDA = 2 and NUMERO_NOTA_FISCAL between 1240161 and 1240168"),
              "8|8");
    // The branch books one delivery a day: eight different days.
    EXPECT_EQ(Texto("select count(distinct cast(DTA_ENTREGA_PREVISTA as date)) from VEI_AGENDA_ENTREGA where "
                    "EMPRESA = 1 and REVENDA = 2 and PROPOSTA between 6161 and 6168"),
              "8");
    // The suite's other cases count on the agenda and the Massey table as
    // they were.
    EXPECT_TRUE(RunDml(*c, "delete from VEI_AGENDA_ENTREGA where EMPRESA = 1 and REVENDA = 2 and PROPOSTA between "
                           "6161 and 6168"));
    EXPECT_TRUE(RunDml(*c, "delete from MAS_XML where EMPRESA = 1 and REVENDA = 2 and NUMERO_NOTA_FISCAL between "
                           "1240161 and 1240168"));
}

// A sale whose contact belongs to a customer code past 32 bits: the
// post-sale contact and the classification (on, with no class reachable, so
// the customer becomes "N") reach that customer, on the sale and on its
// cancellation, and no other customer's class changes.
TEST_F(IntegracaoVeiculoTest, TheFollowUpOfASaleReachesTheContactsCustomerPast32Bits) {
    Inicia();
    // The classification is switched on inside the transaction, so the rollback switches it off
    // again for the other cases.
    ASSERT_TRUE(RunDml(*c, "UPDATE OR INSERT INTO CAC_PARAMETRO (EMPRESA, REVENDA, CLASSIFICA_CLIENTE_ESPECIAL, "
                           "NRO_VEICULO_C1, NRO_VEICULO_C2, NRO_VEICULO_C3, REVISAO_C1, REVISAO_C2, REVISAO_C3) "
                           "VALUES (1, 2, 'S', 0, 0, 0, 'N', 'N', 'N') MATCHING (EMPRESA, REVENDA)"));
    // The six customers are set to class '1', so that a change to "N" is visible on whichever of
    // them it falls. This is done again before the cancellation, because the sale has already
    // turned the right customer into "N" and a second change would not show.
    const auto marca = [&] {
        ASSERT_TRUE(RunDml(*c, "UPDATE FAT_CLIENTE SET TIPOCLI = '1', BLOQUEIO_CREDITO = NULL WHERE CLIENTE IN (1, "
                               "4294967297, -1635938618, -539222979, 12345678909, 98765432000198)"));
    };
    const auto classes = [&] {
        return Texto("select list(CLIENTE || ':' || TIPOCLI, ' ') from (select CLIENTE, TIPOCLI from FAT_CLIENTE "
                     "where CLIENTE in (1, 4294967297, -1635938618, -539222979, 12345678909, 98765432000198) order "
                     "by CLIENTE)");
    };
    // Customers outside the six are watched by number: how many of them have a class other than
    // "N" is counted before the sale and compared after the cancellation.
    const std::string outros =
        Texto("select count(*) from FAT_CLIENTE where TIPOCLI <> 'N' and CLIENTE not in (1, 4294967297, "
              "-1635938618, -539222979, 12345678909, 98765432000198)");
    // The list follows the numeric order of the codes, so the negative ones come first. Only
    // 98765432000198, the contact's customer, becomes N; the invoice's customer 12345678909 keeps
    // class 1.
    const std::string esperado = "-1635938618:1 -539222979:1 1:1 4294967297:1 12345678909:1 98765432000198:N";

    marca();
    std::vector<std::string> msgs;
    EXPECT_TRUE(Integra(6175, msgs)) << (msgs.empty() ? "" : msgs[0]);
    EXPECT_TRUE(msgs.empty()) << msgs[0];
    // The post-sale contact is the contact customer's.
    EXPECT_EQ(Texto("select P.CLIENTE from CAC_CONTATO C join CAC_CONTATO P on P.EMPRESA = C.EMPRESA and "
                    "P.REVENDA = C.REVENDA and P.CONTATO = C.CONTATO_POSVENDA where C.EMPRESA = 1 and C.REVENDA = 2 "
                    "and C.CONTATO = 6175"),
              "98765432000198");
    // The two negative codes are what the real ones become when cut to 32 bits. They exist as
    // customers, so a cut code would be accepted by the database, and only this count would show
    // it.
    EXPECT_EQ(Texto("select count(*) from CAC_CONTATO where CLIENTE in (-1635938618, -539222979)"), "0");
    EXPECT_EQ(Texto("select CLIENTE from OFI_FICHA_PROPRIETARIO where CHASSI = '9BWINTEGRA0006175'"),
              "98765432000198");
    EXPECT_EQ(classes(), esperado);

    marca();
    msgs.clear();
    EXPECT_TRUE(Cancela(6175, msgs)) << (msgs.empty() ? "" : msgs[0]);
    EXPECT_TRUE(msgs.empty()) << msgs[0];
    EXPECT_EQ(classes(), esperado);
    EXPECT_EQ(Texto("select count(*) from FAT_CLIENTE where TIPOCLI <> 'N' and CLIENTE not in (1, 4294967297, "
                    "-1635938618, -539222979, 12345678909, 98765432000198)"),
              outros);
    Desfaz();
}

// The demo's own vehicle sale, found by query (an issued invoice of the
// demo's vehicle-sale types with its vehicle), issued to each of the demo's
// customers (the sale's own, a person of São Paulo, a company of São Paulo
// and a person of Minas Gerais): the sale finds its fiscal cross-reference
// for the customer's category and state and the vehicle's tax code, and the
// vehicle goes to the demo's sold situation (39, "Vendido").
TEST_F(IntegracaoVeiculoTest, TheDemoVehicleSaleWritesItsSituationForEachDemoCustomer) {
    // The text starts at "from", so each use puts its own column in front. The closing order is
    // what makes the separate "first 1" reads take their values from the head of the same list.
    const std::string venda =
        " from FAT_MOVIMENTO_CAPA C join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = "
        "C.TIPO_TRANSACAO where C.EMPRESA = 1 and C.STATUS = 'F' and T.TIPO = 'S' and T.TIPO_TRANSACAO in ('V31', "
        "'V49', 'V58') and exists (select 1 from FAT_MOVIMENTO_VEICULO V where V.EMPRESA = C.EMPRESA and V.REVENDA = "
        "C.REVENDA and V.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and V.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and "
        "V.TIPO_TRANSACAO = C.TIPO_TRANSACAO and V.CONTADOR = C.CONTADOR) order by C.REVENDA, C.NUMERO_NOTA_FISCAL";
    const std::string revenda = Texto("select first 1 C.REVENDA" + venda);
    ASSERT_FALSE(revenda.empty()) << "the demo has no vehicle sale";
    // The key of the invoice is kept as a condition because operation and customer are changed
    // below, and the invoice must still be found afterwards.
    const std::string chave = fmt::format(
        "EMPRESA = 1 and REVENDA = {} and NUMERO_NOTA_FISCAL = {} and SERIE_NOTA_FISCAL = '{}' and TIPO_TRANSACAO = "
        "'{}' and CONTADOR = {}",
        revenda, Texto("select first 1 C.NUMERO_NOTA_FISCAL" + venda),
        Texto("select first 1 C.SERIE_NOTA_FISCAL" + venda), Texto("select first 1 C.TIPO_TRANSACAO" + venda),
        Texto("select first 1 C.CONTADOR" + venda));
    const std::string veiculo =
        Texto("select first 1 VEICULO from FAT_MOVIMENTO_VEICULO where " + chave + " order by ORDEM");
    const std::string proprio = Texto("select CLIENTE from FAT_MOVIMENTO_CAPA where " + chave);
    // The greatest operation of the branch plus 1 is a number no invoice uses yet, so the run can
    // only find the invoice that is given it.
    const int operacao = std::stoi(Texto("select coalesce(max(FATOPERACAO), 0) + 1 from FAT_MOVIMENTO_CAPA where "
                                         "EMPRESA = 1 and REVENDA = " +
                                         revenda));
    // Whatever happens, each sale is undone.
    struct AoSair {
        std::function<void()> desfaz;
        // The destructor undoes the sale at the end of each pass, also when a failed ASSERT leaves
        // the function early. It must not let an exception out: one thrown from a destructor ends
        // the whole program.
        ~AoSair() {
            try {
                desfaz();
            } catch (const std::exception&) {
                // The session is gone: nothing was kept.
            }
        }
    };
    for (const std::string& cliente : {proprio, std::string("12345678909"), std::string("98765432000198"),
                                       std::string("11144477735")}) {
        SCOPED_TRACE("cliente " + cliente);
        Inicia();
        // Placed right after the transaction is opened, so that a way out of the loop's body from
        // here on passes through the rollback, and the next customer starts from the demo's own
        // rows.
        AoSair desfaz{[this] { Desfaz(); }};
        ASSERT_TRUE(RunDml(*c, fmt::format("update FAT_MOVIMENTO_CAPA set CLIENTE = {}, FATOPERACAO = {} where {}",
                                           cliente, operacao, chave)));
        std::vector<std::string> msgs;
        // The answer of the run is not checked, only the two things this case is about: that no
        // message speaks of a cross-reference not found, and that the vehicle's situation was
        // written. The callback answers yes, so a question does not stop the run.
        c->Call(kIntegra, "IntegracaoVeiculo",
                {nullptr, 1, std::stoi(revenda), operacao, "16/12/2026", "INTERBASE", kCallback},
                [&](const std::string&, const Json& v) {
                    msgs.push_back(v.get<std::string>());
                    return Json(true);
                });
        for (const std::string& m : msgs)
            EXPECT_EQ(m.find("Referência cruzada não encontrada"), std::string::npos) << m;
        // A null situation would read -1, the sign of a cross-reference that was not found, as in
        // the case of sale 6102.
        EXPECT_EQ(Texto("select coalesce(SITUACAO, -1) from VEI_VEICULO where EMPRESA = 1 and VEICULO = '" + veiculo +
                        "'"),
                  "39");
    }
}

}  // namespace
