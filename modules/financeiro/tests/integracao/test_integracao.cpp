// The finance integration of billing operations as a desktop client and the
// incoming-invoice consolidation reach it: the server in this process on a
// loopback port, a fresh embedded demo database with the suite's own
// operations, conditions and customers, and the client library. Every check
// reads the database through the connection module.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/integracao_financeira_server.h"
#include "dms/testing/module_suite.h"
#include "integracao_comum.h"
#include "kdt/parcelas.h"

namespace {

using dms::client::Client;
using Json = nlohmann::json;

// Both the transaction verbs and the check queries go to this module on the session that runs the
// integration. This lets a check read rows the integration has written but not committed, and lets
// one rollback remove them.
constexpr const char* kConexao = "TdmConexaoServer";
// Methods of the class under test are reached by name over the wire, with positional JSON
// arguments. A renamed or reordered parameter therefore shows up when a test runs, not when it
// compiles.
constexpr const char* kFinanceiro = "TdmIntegracaoFinanceiraServer";
// The movement date handed to the server as day/month/year text. It is the same day as the
// '2026-12-16' in the suite's rows and in the expected statistics, so a change here has to be made
// in those places too.
constexpr const char* kData = "16/12/2026";

// The suite's rows: operations 71001.., customers 710001.., conditions
// 7101.. of company 1, branch 1.
const char* const kPreparo[] = {
    // A return transaction of sales.
    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, ENTRADA_SAIDA, TIPO, "
    "SUBTIPO_TRANSACAO) values (1, 'DV7', 'Devolução de venda', 'E', 'S', 'D')",
    // Customers.
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710002, 'Fornecedor Integração', 'J', 'N')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710003, 'Cliente Plano Especial', 'F', 'N')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710004, 'Cliente Primeira Fatura', 'F', 'N')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI, VAL_PRIMEIRA_FATURA, DTA_PRIMEIRA_FATURA, "
    "VAL_MAIOR_FATURA, DTA_MAIOR_FATURA) values (710005, 'Cliente Antigo', 'F', 'N', 50, '2020-01-02', 1000, "
    "'2021-03-04')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710006, 'Cliente Devolução', 'F', 'N')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710007, 'Cliente Peças', 'F', 'N')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710008, 'Cliente Agrupado', 'F', 'N')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710009, 'Cliente Cartão', 'F', 'N')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710010, 'Cliente Adiantamento', 'F', 'N')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710011, 'Cliente Caixa', 'F', 'N')",
    // Payment conditions.
    "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO, DTA_BASE_PAGAMENTO) "
    "values (1, 7101, 'F', '30/60/90', 'E')",
    "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 7101, 30, 33.33)",
    "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 7101, 60, 33.33)",
    "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 7101, 90, 33.34)",
    "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values (1, 7102, 'F', "
    "'A prazo sem dias')",
    "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values (1, 7103, 'X', "
    "'Outra forma')",
    "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO, DTA_BASE_PAGAMENTO) "
    "values (1, 7104, 'N', 'Título único', 'E')",
    "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 7104, 30, 100)",
    "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values (1, 7105, 'T', "
    "'Cartão')",
    "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO, CONDICAO_ESPECIAL) values "
    "(1, 7106, 'F', 'Plano especial', 'S')",
    "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO, CONDICAO_ESPECIAL) values "
    "(1, 7107, 'F', 'Comum', 'N')",
    "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values (1, 7108, 'A', "
    "'Adiantamento')",
    "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values (1, 7109, 'D', "
    "'Dinheiro')",
    "insert into FAT_CLIENTE_PAGTO_ESPECIAL (EMPRESA, CLIENTE, CONDICAO) values (1, 710003, 7106)",
    "insert into FAT_CLIENTE_PAGTO_ESPECIAL (EMPRESA, CLIENTE, CONDICAO) values (1, 710003, 7107)",
    // Operation 71001: an entry note paid in 30/60/90 days.
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, TOT_NOTA_FISCAL) "
    "values (1, 1, 71001, '1', 'PE1', 1, 71001, 71001, 710002, 10, '2026-12-16', '2026-12-15', 900)",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71001, 7101, 1, 900)",
    // Operations 71002 and 71003: sales whose term condition has no days.
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA, TOT_NOTA_FISCAL) values "
    "(1, 1, 71002, '1', 'PV1', 1, 71002, 71002, 710004, 10, '2026-12-16', 600)",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71002, 7102, 1, 500)",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71002, 7103, 1, 100)",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA, TOT_NOTA_FISCAL) values "
    "(1, 1, 71003, '1', 'PV1', 1, 71003, 71003, 710005, 10, '2026-12-16', 300)",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71003, 7102, 1, 300)",
    // Operations 71004 (a return of 71002) and 71005 (a return without origin).
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, FATOPERACAO_ORIGINAL, CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA) values "
    "(1, 1, 71004, '1', 'DV7', 1, 71004, 71004, 71002, 710006, 10, '2026-12-16')",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71004, 7103, 1, 100)",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA) values "
    "(1, 1, 71005, '1', 'DV7', 1, 71005, 71005, 710006, 10, '2026-12-16')",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71005, 7103, 1, 100)",
    // Operation 71006: a parts sale (one item line) with a parts condition.
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA, TOT_NOTA_FISCAL) values "
    "(1, 1, 71006, '1', 'PV1', 1, 71006, 71006, 710007, 10, '2026-12-16', 200)",
    "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, QUANTIDADE, VAL_TOTAL_NOTA_ITEM) values (1, 1, 71006, '1', 'PV1', 1, 1, 1, 200)",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO, "
    "TIPO_OPERACAO) values (1, 1, 71006, 7102, 1, 200, 'P')",
    // Operation 71007: parts and services paid by one single-title condition.
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, TOT_NOTA_FISCAL) "
    "values (1, 1, 71007, '1', 'PV1', 1, 71007, 71007, 710008, 10, '2026-12-16', '2026-12-16', 500)",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO, "
    "TIPO_OPERACAO) values (1, 1, 71007, 7104, 1, 300, 'P')",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO, "
    "TIPO_OPERACAO) values (1, 1, 71007, 7104, 2, 200, 'S')",
    // Operation 71008: a card sale whose earlier operation 71999 left a title.
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, TOT_NOTA_FISCAL) "
    "values (1, 1, 71008, '1', 'PV1', 1, 71008, 71008, 710009, 10, '2026-12-16', '2026-12-16', 100)",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO, "
    "BANCO, NUMERO_PARCELAS_CARTAO) values (1, 1, 71008, 7105, 1, 100, 341, 0)",
    "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, PAGAR_RECEBER, STATUS, "
    "OPERACAO, OPERACAO_ANT, VAL_TITULO, HISTORICO) values (1, 1, 719001, 1, 710009, 'CT', 'R', 'EM', 71500, "
    "71999, 100, 'Antigo')",
    "insert into FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, ORDEM, VEICULO) values (1, 1, 71008, '1', 'PV1', 1, 1, 71008)",
    "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI) values (1, 71008, '9BWZZZ377VT071008')",
    // Operations 71009 (vehicle department) and 71010 (parts department):
    // an advance given back as change.
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO) values "
    "(1, 1, 71009, '1', 'PV1', 1, 71009, 71009, 710010, 35, '2026-12-16', '2026-12-16')",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71009, 7108, 1, -150)",
    "insert into GER_PORTARIA (EMPRESA, REVENDA, OPERACAO, CONTADOR, TIPO, VAL_PAGAMENTO, SITUACAO) values "
    "(1, 1, 71009, 1, 'CX', 10, 'N')",
    "insert into GER_PORTARIA (EMPRESA, REVENDA, OPERACAO, CONTADOR, TIPO, VAL_PAGAMENTO, SITUACAO) values "
    "(1, 1, 71009, 2, 'CX', 20, 'N')",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO) values "
    "(1, 1, 71010, '1', 'PV1', 1, 71010, 71010, 710010, 10, '2026-12-16', '2026-12-16')",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71010, 7108, 1, -150)",
    // Operation 71011: a single title, then cash into a register that does
    // not exist.
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, TOT_NOTA_FISCAL) "
    "values (1, 1, 71011, '1', 'PV1', 1, 71011, 71011, 710011, 10, '2026-12-16', '2026-12-16', 200)",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71011, 7104, 1, 100)",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO, "
    "CAIXA, DTA_VENCIMENTO_CHEQUE) values (1, 1, 71011, 7109, 1, 100, 9999, '2030-01-01')",
    // Operations 71012 and 71013: advances given back on vehicle sales of
    // contacts whose proposals are under fiduciary lien; the financing
    // condition of the branch is 7108 and leasing is billed to the bank.
    "update or insert into VEI_PARAMETRO (EMPRESA, REVENDA, FATURAMENTO_LEASING, CONDICAO_FINANCIAMENTO) values "
    "(1, 1, 'F', 7108) matching (EMPRESA, REVENDA)",
    "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values (1, 7110, 'A', "
    "'Adiantamento comum')",
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, 71012, 710012)",
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, 71013, 710013)",
    "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, NEGOCIACAO_FINAL) values (1, 1, 71012, 71012, 2)",
    "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, NEGOCIACAO_FINAL) values (1, 1, 71013, 71013, 1)",
    "insert into VEI_NEGOCIACAO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, ALIENACAO, FINANCEIRA) values "
    "(1, 1, 71012, 1, 'N', 710098)",
    "insert into VEI_NEGOCIACAO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, ALIENACAO, FINANCEIRA) values "
    "(1, 1, 71012, 2, 'S', 710099)",
    "insert into VEI_NEGOCIACAO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, ALIENACAO, FINANCEIRA) values "
    "(1, 1, 71013, 1, 'S', 710099)",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710012, 'Comprador Financiado', 'F', 'N')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710013, 'Comprador Alienado', 'F', 'N')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710014, 'Cliente da Nota', 'F', 'N')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710099, 'Banco Financiador', 'J', 'N')",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, CONTATO, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO) values "
    "(1, 1, 71012, '1', 'PV1', 1, 71012, 71012, 710014, 71012, 35, '2026-12-16', '2026-12-16')",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71012, 7108, 1, -80)",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, CONTATO, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO) values "
    "(1, 1, 71013, '1', 'PV1', 1, 71013, 71013, 710014, 71013, 35, '2026-12-16', '2026-12-16')",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71013, 7110, 1, -80)",
    // Operations 71014 and 71015: a customer with special payment plans, one
    // with two instalments of its own and one without instalment rows.
    "update FAT_CONDICAO_PAGAMENTO set INTERV_DIAS_ESPECIAL = 30, DTA_BASE_PAGAMENTO = 'E' where EMPRESA = 1 and "
    "CONDICAO = 7106",
    "insert into FAT_PARCELAS_PAGTO_ESPECIAL (EMPRESA, CONDICAO, PARCELA, PER_AMORT_ESPECIAL) values (1, 7106, 1, 40)",
    "insert into FAT_PARCELAS_PAGTO_ESPECIAL (EMPRESA, CONDICAO, PARCELA, PER_AMORT_ESPECIAL) values (1, 7106, 2, 60)",
    "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO, CONDICAO_ESPECIAL, "
    "DTA_BASE_PAGAMENTO) values (1, 7111, 'F', 'Especial sem parcelas', 'S', 'E')",
    "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 7111, 10, 50)",
    "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 7111, 20, 50)",
    "insert into FAT_CLIENTE_PAGTO_ESPECIAL (EMPRESA, CLIENTE, CONDICAO) values (1, 710003, 7111)",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, TOT_NOTA_FISCAL) "
    "values (1, 1, 71014, '1', 'PV1', 1, 71014, 71014, 710003, 10, '2026-12-16', '2026-12-16', 300)",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71014, 7106, 1, 300)",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, TOT_NOTA_FISCAL) "
    "values (1, 1, 71015, '1', 'PV1', 1, 71015, 71015, 710003, 10, '2026-12-16', '2026-12-16', 300)",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71015, 7111, 1, 300)",
    // Operation 71016: a vehicle sale paid by the proposal's cheque, the
    // cheque condition twice.
    "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values (1, 7112, 'H', "
    "'Cheque da proposta')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710016, 'Cliente Cheque', 'F', 'N')",
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, 71016, 710016)",
    "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, NEGOCIACAO_FINAL) values (1, 1, 71016, 71016, 1)",
    "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, CONDICAO, VAL_PAGAMENTO, "
    "DES_PAGAMENTO, REVENDA_TITULO, TITULO, DUPLICATA, CLIENTE, TIPO) values (1, 1, 71016, 1, 1, 7112, 100, "
    "'Cheque', 1, 719201, 1, 710016, 'CH')",
    "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, PAGAR_RECEBER, STATUS, "
    "OPERACAO, VAL_TITULO) values (1, 1, 719201, 1, 710016, 'CH', 'R', 'EM', 71516, 100)",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, CONTATO, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO) values "
    "(1, 1, 71016, '1', 'PV1', 1, 71016, 71016, 710016, 71016, 35, '2026-12-16', '2026-12-16')",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO, "
    "NUMERO_PAGAMENTO, DES_PAGAMENTO) values (1, 1, 71016, 7112, 1, 100, '1', 'Cheque')",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO, "
    "NUMERO_PAGAMENTO, DES_PAGAMENTO) values (1, 1, 71016, 7112, 2, 100, '1', 'Cheque')",
    // Operations 71017 and 71018: workshop sales (with services) whose
    // parts and services lines of one advance condition are grouped; the
    // advance of the workshop payment form holds 60 of the 100 paid.
    // Contact 71018 has another advance with exactly 100 left.
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710017, 'Cliente Saldo Curto', 'F', 'N')",
    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (710018, 'Cliente Outro Adiantamento', 'F', 'N')",
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, 71017, 710017)",
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, 71018, 710018)",
    "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, PAGAR_RECEBER, STATUS, "
    "OPERACAO, VAL_TITULO) values (1, 1, 719301, 0, 710017, 'AD', 'R', 'EM', 71517, 60)",
    "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, PAGAR_RECEBER, STATUS, "
    "OPERACAO, VAL_TITULO) values (1, 1, 719311, 0, 710018, 'AD', 'R', 'EM', 71518, 60)",
    "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, PAGAR_RECEBER, STATUS, "
    "OPERACAO, VAL_TITULO) values (1, 1, 719312, 0, 710018, 'AD', 'R', 'EM', 71518, 100)",
    "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, NRO_DIAS, VALOR, TITULO, "
    "DUPLICATA, REVENDA_TITULO, CLIENTE_TITULO) values (1, 1, 71017, 1, 7110, 1, 100, 719301, 0, 1, 710017)",
    "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, NRO_DIAS, VALOR, TITULO, "
    "DUPLICATA, REVENDA_TITULO, CLIENTE_TITULO) values (1, 1, 71018, 1, 7110, 1, 100, 719311, 0, 1, 710018)",
    "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, NRO_DIAS, VALOR, TITULO, "
    "DUPLICATA, REVENDA_TITULO, CLIENTE_TITULO) values (1, 1, 71018, 2, 7110, 2, 100, 719312, 0, 1, 710018)",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, CONTATO, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, "
    "TOT_SERVICOS) values (1, 1, 71017, '1', 'PV1', 1, 71017, 71017, 710017, 71017, 35, '2026-12-16', "
    "'2026-12-16', 100)",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO, "
    "IDENTIFICACAO, TIPO_OPERACAO) values (1, 1, 71017, 7110, 1, 70, '1', 'S')",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO, "
    "IDENTIFICACAO, TIPO_OPERACAO) values (1, 1, 71017, 7110, 2, 30, '1', 'P')",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, CONTATO, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, "
    "TOT_SERVICOS) values (1, 1, 71018, '1', 'PV1', 1, 71018, 71018, 710018, 71018, 35, '2026-12-16', "
    "'2026-12-16', 100)",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO, "
    "IDENTIFICACAO, TIPO_OPERACAO) values (1, 1, 71018, 7110, 1, 70, '1', 'S')",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO, "
    "IDENTIFICACAO, TIPO_OPERACAO) values (1, 1, 71018, 7110, 2, 30, '1', 'P')",
    // Operations 71020 and 71021: term sales (30/60/90) to the demo's person
    // customer 12345678909 and company customer 98765432000198, codes past
    // 32 bits; 71022: an advance given back on a vehicle sale whose lien bank
    // is the company customer.
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, TOT_NOTA_FISCAL) "
    "values (1, 1, 71020, '1', 'PV1', 1, 71020, 71020, 12345678909, 10, '2026-12-16', '2026-12-16', 600)",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71020, 7101, 1, 600)",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, TOT_NOTA_FISCAL) "
    "values (1, 1, 71021, '1', 'PV1', 1, 71021, 71021, 98765432000198, 10, '2026-12-16', '2026-12-16', 900)",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71021, 7101, 1, 900)",
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, 71022, 12345678909)",
    "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, NEGOCIACAO_FINAL) values (1, 1, 71022, 71022, 1)",
    "insert into VEI_NEGOCIACAO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, ALIENACAO, FINANCEIRA) values "
    "(1, 1, 71022, 1, 'S', 98765432000198)",
    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
    "CONTADOR, OPERACAO, FATOPERACAO, CLIENTE, CONTATO, DEPARTAMENTO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO) values "
    "(1, 1, 71022, '1', 'PV1', 1, 71022, 71022, 12345678909, 71022, 35, '2026-12-16', '2026-12-16')",
    "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, VAL_OPERACAO_CONDICAO) "
    "values (1, 1, 71022, 7108, 1, -80)",
    // A title that pays an earlier operation (for the package's advance).
    "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, PAGAR_RECEBER, STATUS, "
    "DTA_VENCIMENTO, OPERACAO, VAL_TITULO) values (1, 1, 719101, 1, 710011, 'CR', 'R', 'PT', '2026-11-30', 71600, "
    "75.5)",
};

// The statements run in array order, and some depend on earlier ones: condition 7106 is inserted
// near the top and updated further down, just before its two instalment rows. An insert moved
// above the row it relies on would change what the tests see.
void Prepara(const std::string& database) {
    // The list is built from the array's two ends, so a statement added to the array is picked up
    // without a count to maintain.
    dms::testing::ModuleSuite::RunStatements(database, {std::begin(kPreparo), std::end(kPreparo)});
}

// GoogleTest runs the suite setup once, so the tests of this fixture share one database and its
// prepared rows. Tests that integrate inside a transaction end with a rollback, which gives the
// next test the untouched operations, customers and titles. A new test that commits has to use
// customers and operations that no other check counts.
class IntegracaoTest : public dms::testing::ModuleSuite {
public:
    // This hides the base class's setup of the same name and forwards to it with the row
    // preparation, so the rows exist before the first test of the fixture starts. The two plain
    // TEST cases below call functions directly and do not use it.
    static void SetUpTestSuite() { ModuleSuite::SetUpTestSuite(Prepara); }

protected:
    // A session of company 1, branch 1 with the general and finance modules.
    static std::unique_ptr<Client> Sessao(bool frenteCaixa = false) {
        // The order matters: the session gets its company and branch first, and the finance
        // package is created last, because its forwarders throw until CriadmServer has run. The
        // front-cash flag is fixed at that point, so a test that needs the other behaviour opens a
        // second session.
        auto c = Session({{"TdmGeralServer", Json::array({""})}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        // An EXPECT is used because GoogleTest's ASSERT macros return void and cannot be used in a
        // function that returns a value. When creation fails, the failure is recorded and the
        // session is still handed to the test.
        EXPECT_TRUE(c->Call(kFinanceiro, "CriadmServer", {"", frenteCaixa}).result.get<bool>());
        return c;
    }

    // Holds the outcome of one integration: the returned flag and the messages the server sent
    // through the callback, in order of arrival. The two are independent; an unknown operation
    // gives true with no message.
    struct Resultado {
        bool integrou = false;
        std::vector<std::string> mensagens;
    };
    // IntegraFinanceiro as a client calls it (in a transaction of its own
    // unless the session holds one).
    static Resultado Integra(Client& c, int operacao, const std::string& tipoIntegracao, const std::string& tipo = "",
                             int operacaoAnterior = -1) {
        Resultado r;
        // The callback runs while the Call below is in progress, so capturing the local result by
        // reference is sound. A message that is not a string is kept as its JSON text instead of
        // throwing, and the server gets true as the answer to each message.
        auto cb = [&](const std::string&, const Json& v) {
            r.mensagens.push_back(v.is_string() ? v.get<std::string>() : v.dump());
            return Json(true);
        };
        // The arguments are matched by position: company, branch and operation follow the leading
        // null, and the integration kind, item kind and earlier operation come later. The doubly
        // braced pair becomes a JSON object with the key $callback, since nlohmann/json turns a
        // list of string-led pairs into an object; with single braces it would be a plain array.
        r.integrou = c.Call(kFinanceiro, "IntegraFinanceiro",
                            {nullptr,
                             1,
                             1,
                             operacao,
                             "INTERBASE",
                             "S",
                             tipoIntegracao,
                             kData,
                             {{"$callback", "cbPfMensagem"}},
                             -1,
                             tipo,
                             "",
                             operacaoAnterior},
                            cb)
                         .result.get<bool>();
        return r;
    }

    // Suited to counts and operation numbers, which fit in 32 bits. A customer code of 11 or 14
    // digits would not survive the conversion to int, so such codes are compared inside the SQL or
    // read as text. A result that is not a number makes get throw and fails the test.
    static int Int(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLInteger", {sql}).result.get<int>();
    }
    // Amounts come back as binary doubles, so callers compare them with EXPECT_NEAR and a small
    // tolerance instead of testing for equality.
    static double Float(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLFloat", {sql}).result.get<double>();
    }
    // Callers join several columns with || to check a whole row in one comparison. In SQL a single
    // null makes the entire joined text null, so columns that may be empty are wrapped in
    // coalesce. Amounts keep their two decimals in the text, hence expected values such as
    // "500.00".
    static std::string Texto(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLString", {sql}).result.get<std::string>();
    }
    // The action is itself the name of the remote method, IniciaTransacao or RollbackTransacao
    // here, and is called without arguments. The transaction belongs to the session, so it must be
    // ended through the same client that began it.
    static void Transacao(Client& c, const std::string& acao) { c.Call(kConexao, acao); }
};

// ===========================================================================
// Frame and finance package.

TEST(PreencheZerosEsquerda, PadsToTheLengthAndKeepsLongerTexts) {
    struct Caso {
        long long valor;
        int tamanho;
        const char* esperado;
    };
    // The length is a minimum, not a limit: 7 at length 2 gains one zero, 12 already fits, and 123
    // at length 2 keeps its three digits instead of losing one. Zero still yields a full "00".
    for (const Caso& k :
         {Caso{7, 2, "07"}, Caso{123, 2, "123"}, Caso{0, 2, "00"}, Caso{12, 2, "12"}, Caso{5, 4, "0005"}}) {
        // The function is static, so it is called on the class directly, without a session or a
        // database.
        EXPECT_EQ(dms::TdmIntegracaoFinanceiraServer::PreencheZerosEsquerda(k.valor, k.tamanho), k.esperado)
            << k.valor << "/" << k.tamanho;
    }
}

// The rule checked is that instalment times count plus adjustment gives back the total, whichever
// way the instalment is brought to cents. "P" rounds to the nearest cent and "T" cuts the rest
// off.
TEST(ParcelasCartao, FeeInstalmentAndAdjustmentAddUpToTheTotal) {
    struct Caso {
        double total;
        int parcelas;
        const char* arredondamento;
        double parcela;
        double ajuste;
    };
    // For 100 in 3, the instalment is 33.33 and three of them make 99.99, so 0.01 is missing. For
    // 200 in 3, "P" gives 66.67 and 200.01, an adjustment of -0.01, while "T" gives 66.66 and
    // 199.98, an adjustment of 0.02. A count of 0 behaves like 1: the whole amount is the
    // instalment and nothing is left to adjust.
    for (const Caso& k : {Caso{100, 3, "P", 33.33, 0.01}, Caso{200, 3, "P", 66.67, -0.01},
                          Caso{200, 3, "T", 66.66, 0.02}, Caso{50, 1, "P", 50, 0}, Caso{10, 0, "P", 10, 0}}) {
        const double parcela = kdt::CalculaValorDaParcela(k.total, k.parcelas, k.arredondamento);
        EXPECT_NEAR(parcela, k.parcela, 1e-9) << k.total << "/" << k.parcelas << k.arredondamento;
        // The adjustment is computed from the instalment just calculated, not from the expected
        // constant, so the two functions are checked as the pair they form in use.
        EXPECT_NEAR(kdt::CalculaValorDoAjuste(k.total, parcela, k.parcelas, k.arredondamento), k.ajuste, 1e-9)
            << k.total << "/" << k.parcelas << k.arredondamento;
    }
    // The fee is a percentage of the amount: 2.5% of 333.33 is 8.33325, which is 8.33 whether it
    // is rounded or cut. This pair of lines shows the two modes agreeing when the remainder is
    // below half a cent.
    EXPECT_NEAR(kdt::CalculaValorDeUmaTaxa(333.33, 2.5, "P"), 8.33, 1e-9);
    EXPECT_NEAR(kdt::CalculaValorDeUmaTaxa(333.33, 2.5, "T"), 8.33, 1e-9);
    // Here the modes part: 3.5% of 101 is 3.535, exactly half a cent over, so "P" goes up to 3.54
    // and "T" stays at 3.53.
    EXPECT_NEAR(kdt::CalculaValorDeUmaTaxa(101, 3.5, "P"), 3.54, 1e-9);
    EXPECT_NEAR(kdt::CalculaValorDeUmaTaxa(101, 3.5, "T"), 3.53, 1e-9);
}

// Covers the life of the package within a session: calls fail before it is created, then
// CriadmServer builds it, and after that the forwarders deliver results through the return value
// and through parameters that come back changed. The calls here run without a transaction opened
// by the test, and the rows they write belong to operations 71600 and 71700, which the integration
// tests do not integrate.
TEST_F(IntegracaoTest, CriadmServerCreatesThePackageAndItsForwardersWork) {
    // The base session is used instead of Sessao, because Sessao already creates the package and
    // the check for the missing package needs a session without it.
    auto c = Session({{"TdmGeralServer", Json::array({""})}});
    // Before CriadmServer the forwarders have no package to call.
    EXPECT_THROW(c->Call(kFinanceiro, "LancaCaixaBancos",
                         {nullptr, 1, 1, 1, 1, 1, 1, "INTERBASE", "N", kData, nullptr, 1, 719101.0, "1", "CR"}),
                 std::exception);
    const auto r = c->Call(kFinanceiro, "CriadmServer", {"", false});
    EXPECT_TRUE(r.result.get<bool>());
    // The first parameter goes in empty and comes back holding the package's name and version. The
    // comparison is on the exact text, so a new package version requires a change here.
    EXPECT_EQ(r.params[0], "RZFinanceiro01 1.0.0");
    // An unknown dataset closes nothing and raises nothing; a known one closes.
    EXPECT_NO_THROW(c->Call(kFinanceiro, "FechaSds", {"sdsNaoExiste"}));
    EXPECT_NO_THROW(c->Call(kFinanceiro, "FechaSds", {"sdsInformacaoNota"}));

    // The numbers identify the prepared title 719101 of operation 71600: kind CR, duplicate 1. The
    // forwarder returns true when that title can be posted.
    EXPECT_TRUE(c->Call(kFinanceiro, "LancaCaixaBancos",
                        {nullptr, 1, 1, 0, 71600, 71600, 1, "INTERBASE", "N", kData, nullptr, 1, 719101.0, "1", "CR"})
                    .result.get<bool>());
    // The same call with duplicate 2, which no prepared row has. A title that is not found is
    // reported by a false result, not by an exception.
    EXPECT_FALSE(c->Call(kFinanceiro, "LancaCaixaBancos",
                         {nullptr, 1, 1, 0, 71600, 71600, 1, "INTERBASE", "N", kData, nullptr, 1, 719101.0, "2", "CR"})
                     .result.get<bool>());

    // A card receipt becomes an open receivable advance of the customer.
    const auto tef = c->Call(kFinanceiro, "CriaAdiantamentoTEF",
                             {nullptr,     1,     1,     71700, 710011, 341,     1, "L1",  1, 0, 10, 80.456,
                              "INTERBASE", "TEF", kData, 0,     "",     nullptr, 0, false, 0, 0, 0,  0.0});
    // An ASSERT stops the test here, because the title number read from the parameters on the next
    // line means nothing if the call failed. The printed parameters include the server's message.
    ASSERT_TRUE(tef.result.get<bool>()) << tef.params.dump();
    // Parameter 15 is sent as 0 and returned with the number of the new title; parameter 16
    // carries the message text. Both are counted from zero over the whole argument list, so an
    // argument added before them shifts both.
    const int titulo = tef.params[15].get<int>();
    EXPECT_GT(titulo, 0);
    EXPECT_EQ(Texto(*c, fmt::format("select TIPO || '/' || PAGAR_RECEBER || '/' || STATUS || '/' || OPERACAO || "
                                    "'/' || CLIENTE from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = {}",
                                    titulo)),
              "AD/R/EM/71700/710011");
    // The amount sent was 80.456 and the title holds 80.46, so the value is rounded to cents on
    // its way into the title.
    EXPECT_NEAR(Float(*c, fmt::format("select VAL_TITULO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and "
                                      "TITULO = {} and TIPO = 'AD'",
                                      titulo)),
                80.46, 1e-9);
    const auto semValor = c->Call(kFinanceiro, "CriaAdiantamentoTEF",
                                  {nullptr,     1,     1,     71700, 710011, 341,     1, "L1",  1, 0, 10, 0.0,
                                   "INTERBASE", "TEF", kData, 0,     "",     nullptr, 0, false, 0, 0, 0,  0.0});
    // An amount of zero creates no advance. The refusal is an ordinary false result with the
    // reason in the message parameter, so a caller has to look at both.
    EXPECT_FALSE(semValor.result.get<bool>());
    EXPECT_FALSE(semValor.params[16].get<std::string>().empty());

    // The title of a payment operation becomes an advance of its value.
    const auto ad = c->Call(kFinanceiro, "CriaAdiantamentoTitulo",
                            {nullptr, 1, 1, 71600, 1, "INTERBASE", "Troco", "CR", 0, "", "", nullptr});
    // No amount is passed to this call; it supplies just the operation 71600. The server finds the
    // title by that operation, and parameters 8 and 9 return the number and the duplicate of the
    // new advance.
    ASSERT_TRUE(ad.result.get<bool>()) << ad.params.dump();
    // The duplicate comes back as two-digit text, so it must be compared as "00" and not as the
    // number 0.
    EXPECT_EQ(ad.params[9], "00");
    // The 75.5 is the value of prepared title 719101, the one that carries operation 71600. The
    // filter on kind AD keeps that original CR title of the same customer out of the reading.
    EXPECT_NEAR(Float(*c, fmt::format("select VAL_TITULO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and "
                                      "TITULO = {} and TIPO = 'AD' and CLIENTE = 710011",
                                      ad.params[8].get<int>())),
                75.5, 1e-9);
    // Operation 71601 has no title in the prepared rows, so there is nothing to turn into an
    // advance and the result is false.
    EXPECT_FALSE(c->Call(kFinanceiro, "CriaAdiantamentoTitulo",
                         {nullptr, 1, 1, 71601, 1, "INTERBASE", "Troco", "CR", 0, "", "", nullptr})
                     .result.get<bool>());
}

// The three providers carry no statement of their own in this use: the client sends the SQL with
// the request. The same query goes through each one, so a provider that ignores the client's text
// fails with its name in the output.
TEST_F(IntegracaoTest, EachAuxiliaryProviderOpensTheClientsStatement) {
    auto c = Sessao();
    for (const char* provider : {"dspAuxiliar", "dspAuxiliarA", "dspAuxiliarB"}) {
        const auto p = c->GetRecords(kFinanceiro, provider, Json::object(),
                                     "select CLIENTE, NOME from FAT_CLIENTE where CLIENTE in (710002, 710003) "
                                     "order by CLIENTE");
        // The sizes are asserted, not just expected, because the lines after them index into the
        // fields and rows and would read out of bounds on a shorter answer.
        ASSERT_EQ(p.fields.size(), 2u) << provider;
        EXPECT_EQ(p.fields[0].name, "CLIENTE") << provider;
        EXPECT_EQ(p.fields[1].name, "NOME") << provider;
        ASSERT_EQ(p.rows.size(), 2u) << provider;
        // std::get throws when the variant holds another type, so this line also fixes the column
        // type: a customer code arrives as a 64-bit integer, even when its value would fit in 32
        // bits.
        EXPECT_EQ(std::get<std::int64_t>(p.rows[0][0]), 710002) << provider;
        // A string_view does not own its characters, so the comparison is made while the packet is
        // still in scope. The accented name also shows that the text arrives with its encoding
        // intact.
        EXPECT_EQ(std::get<std::string_view>(p.rows[0][1]), "Fornecedor Integração") << provider;
        EXPECT_EQ(std::get<std::int64_t>(p.rows[1][0]), 710003) << provider;
        EXPECT_EQ(std::get<std::string_view>(p.rows[1][1]), "Cliente Plano Especial") << provider;
    }
}

// Two facts have to hold together: a row that links the customer to the condition, and a condition
// marked special. The cases remove one of them at a time.
TEST_F(IntegracaoTest, VerificaSeClienteEspecialNeedsThePlanAndASpecialCondition) {
    auto c = Sessao();
    struct Caso {
        int cliente;
        int condicao;
        bool esperado;
    };
    // Customer 710003 is linked to both 7106, marked 'S', and 7107, marked 'N', so the link alone
    // is not enough. Customer 710004 has no link to 7106, so the special mark alone is not enough
    // either.
    for (const Caso& k : {Caso{710003, 7106, true}, Caso{710003, 7107, false}, Caso{710004, 7106, false}}) {
        EXPECT_EQ(c->Call(kFinanceiro, "VerificaSeClienteEspecial", {1, k.cliente, k.condicao}).result.get<bool>(),
                  k.esperado)
            << k.cliente << "/" << k.condicao;
    }
}

// ===========================================================================
// The integration entry.

// The incoming-invoice consolidation's path: an entry note with a term
// condition of three instalment days becomes three payables of the supplier.
TEST_F(IntegracaoTest, AnEntryNoteWithATermConditionBecomesOnePayablePerInstalmentDay) {
    auto c = Sessao();
    // With a transaction already open on the session, the integration works inside it instead of
    // using its own. That is what allows the rollback at the end to take back the titles it
    // created.
    Transacao(*c, "IniciaTransacao");
    const Resultado r = Integra(*c, 71001, "N");
    EXPECT_TRUE(r.integrou) << (r.mensagens.empty() ? "" : r.mensagens.front());
    // Condition 7101 has three day rows, 30, 60 and 90, and each becomes one title. The filter on
    // kind CP and on 'P' counts payables of the supplier.
    EXPECT_EQ(Int(*c,
                  "select count(*) from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and CLIENTE = 710002 and "
                  "TIPO = 'CP' and PAGAR_RECEBER = 'P'"),
              3);
    // The day rows carry 33.33, 33.33 and 33.34 percent; of 900 that is 299.97, 299.97 and 300.06,
    // which add up to the note's total. The check is on the sum, so it does not fix how the cents
    // are spread among the instalments.
    EXPECT_NEAR(Float(*c,
                      "select sum(VAL_TITULO) from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and "
                      "CLIENTE = 710002 and TIPO = 'CP'"),
                900, 0.001);
    // No receivable and no customer statistics of a sale.
    EXPECT_EQ(Int(*c, "select count(*) from FIN_TITULO where CLIENTE = 710002 and PAGAR_RECEBER = 'R'"), 0);
    // The null is tested inside the SQL and the row is counted, so the expected 1 means that the
    // customer exists and that its last invoice value was left unset.
    EXPECT_EQ(Int(*c, "select count(*) from FAT_CLIENTE where CLIENTE = 710002 and VAL_ULTIMA_FATURA is null"), 1);
    // A failed EXPECT does not leave the function, so the rollback is reached even when checks
    // above it have failed.
    Transacao(*c, "RollbackTransacao");
}

TEST_F(IntegracaoTest, ASaleUpdatesTheCustomersInvoiceStatistics) {
    auto c = Sessao();
    Transacao(*c, "IniciaTransacao");
    // A first sale: last, largest and first invoice are the term total; the
    // last purchase is the total of every condition.
    EXPECT_TRUE(Integra(*c, 71002, "N").integrou);
    // Operation 71002 has two condition lines: 500 on term condition 7102 and 100 on condition
    // 7103 of another payment type. The invoice figures take the 500 of the term line, while the
    // last purchase takes 500 + 100 = 600. Different amounts are needed here, or the two sources
    // could not be told apart.
    EXPECT_EQ(Texto(*c,
                    "select VAL_ULTIMA_FATURA || '|' || VAL_MAIOR_FATURA || '|' || VAL_PRIMEIRA_FATURA || '|' "
                    "|| VAL_ULTIMA_COMPRA from FAT_CLIENTE where CLIENTE = 710004"),
              "500.00|500.00|500.00|600.00");
    // The four dates go into the where clause, so the count is 1 just when all of them were set to
    // the movement day. One missing date turns it into 0.
    EXPECT_EQ(Int(*c,
                  "select count(*) from FAT_CLIENTE where CLIENTE = 710004 and DTA_ULTIMA_FATURA = '2026-12-16' "
                  "and DTA_MAIOR_FATURA = '2026-12-16' and DTA_PRIMEIRA_FATURA = '2026-12-16' and "
                  "DTA_ULTIMO_MOVIMENTO = '2026-12-16'"),
              1);
    // A customer with history: the first invoice stays, a smaller one is not
    // the largest.
    EXPECT_TRUE(Integra(*c, 71003, "N").integrou);
    // Customer 710005 starts with a first invoice of 50 and a largest of 1000. The sale of 300
    // replaces the last invoice, but it is below 1000, so the largest value and its date of 2021
    // stay, and an existing first invoice is not overwritten.
    EXPECT_EQ(Texto(*c,
                    "select VAL_ULTIMA_FATURA || '|' || VAL_MAIOR_FATURA || '|' || VAL_PRIMEIRA_FATURA || '|' "
                    "|| DTA_PRIMEIRA_FATURA || '|' || DTA_MAIOR_FATURA from FAT_CLIENTE where CLIENTE = 710005"),
              "300.00|1000.00|50.00|2020-01-02|2021-03-04");
    Transacao(*c, "RollbackTransacao");
}

TEST_F(IntegracaoTest, AReturnIsIntegratedByWhetherItHasAnOrigin) {
    auto c = Sessao();
    Transacao(*c, "IniciaTransacao");
    // With an origin operation, kind N becomes a return against the origin:
    // the return path runs (no customer statistics of a normal integration).
    const Resultado comOrigem = Integra(*c, 71004, "N");
    // Operation 71004 names 71002 as its origin, which is what turns the requested N into a
    // return. The result must be true without messages, since the path taken leaves no other trace
    // that this test reads.
    EXPECT_TRUE(comOrigem.integrou);
    EXPECT_TRUE(comOrigem.mensagens.empty());
    // Kind C is never re-derived: the cancellation runs, also without
    // statistics.
    const Resultado cancela = Integra(*c, 71004, "C");
    EXPECT_TRUE(cancela.integrou);
    EXPECT_TRUE(cancela.mensagens.empty());
    // One reading covers both runs of 71004 above, because each of them concerns customer 710006.
    // The empty text stands for a date that was never set.
    EXPECT_EQ(Texto(*c,
                    "select coalesce(cast(DTA_ULTIMO_MOVIMENTO as varchar(10)), '') from FAT_CLIENTE where "
                    "CLIENTE = 710006"),
              "");
    // Without one, kind D is integrated as N (the customer's last movement
    // is dated).
    const Resultado semOrigem = Integra(*c, 71005, "D");
    // Operation 71005 has the same customer as 71004 but no origin. It has to run after the
    // empty-date check, since it sets the very date that check needs to find empty.
    EXPECT_TRUE(semOrigem.integrou);
    EXPECT_TRUE(semOrigem.mensagens.empty());
    EXPECT_EQ(Texto(*c, "select cast(DTA_ULTIMO_MOVIMENTO as varchar(10)) from FAT_CLIENTE where CLIENTE = 710006"),
              "2026-12-16");
    // Another letter integrates nothing and is no failure.
    EXPECT_TRUE(Integra(*c, 71002, "Z").integrou);
    Transacao(*c, "RollbackTransacao");
}

TEST_F(IntegracaoTest, TheItemKindDecidesWhetherTheOperationIsFound) {
    auto c = Sessao();
    Transacao(*c, "IniciaTransacao");
    // The same query is used before and after the successful run. The coalesce turns an unset date
    // into empty text, which makes "nothing happened" something that can be compared.
    const std::string movimento =
        "select coalesce(cast(DTA_ULTIMO_MOVIMENTO as varchar(10)), '') from FAT_CLIENTE where CLIENTE = 710007";
    // No service line, no item of order type 490, no item with ST: nothing.
    for (const char* tipo : {"S", "B", "V", "X"}) {
        // An item kind that matches nothing in the operation ends the run with true and leaves the
        // customer undated. These kinds are tried before "P", because "P" dates the customer and
        // would hide a wrong match afterwards.
        EXPECT_TRUE(Integra(*c, 71006, "N", tipo).integrou) << tipo;
        EXPECT_EQ(Texto(*c, movimento), "") << tipo;
    }
    // An operation that does not exist: nothing, no message.
    const Resultado nenhuma = Integra(*c, 71999, "N");
    // Number 71999 appears in the prepared rows just as the earlier operation of a title; it has
    // no movement of its own, so there is nothing to integrate. A missing operation is treated as
    // no work, not as an error.
    EXPECT_TRUE(nenhuma.integrou);
    EXPECT_TRUE(nenhuma.mensagens.empty());
    // Item lines exist for "P": integrated with its parts condition.
    EXPECT_TRUE(Integra(*c, 71006, "N", "P").integrou);
    EXPECT_EQ(Texto(*c, movimento), "2026-12-16");
    EXPECT_EQ(Texto(*c, "select cast(VAL_ULTIMA_FATURA as varchar(20)) from FAT_CLIENTE where CLIENTE = 710007"),
              "200.00");
    Transacao(*c, "RollbackTransacao");
}

// ===========================================================================
// The dispatch of the conditions.

// An outgoing operation without separate titles gets its condition lines of
// one condition as one row: one title of the summed amount.
TEST_F(IntegracaoTest, ConditionLinesOfOneConditionAreGroupedIntoOneTitle) {
    auto c = Sessao();
    Transacao(*c, "IniciaTransacao");
    const Resultado r = Integra(*c, 71007, "N");
    EXPECT_TRUE(r.integrou) << (r.mensagens.empty() ? "" : r.mensagens.front());
    // The operation has two lines of condition 7104, 300 for parts and 200 for services. Grouped,
    // they make one title of 500; if they were handled separately the sum would still be 500, so
    // it is the count that proves the grouping.
    EXPECT_EQ(Int(*c, "select count(*) from FIN_TITULO where CLIENTE = 710008 and TIPO = 'CR'"), 1);
    EXPECT_NEAR(Float(*c, "select sum(VAL_TITULO) from FIN_TITULO where CLIENTE = 710008 and TIPO = 'CR'"), 500, 0.001);
    // The first session's title is undone before a second session integrates the same operation,
    // so both runs start from the same rows and their counts can be compared.
    Transacao(*c, "RollbackTransacao");

    // A front-cash session never groups: one title per line.
    auto frente = Sessao(true);
    Transacao(*frente, "IniciaTransacao");
    EXPECT_TRUE(Integra(*frente, 71007, "N").integrou);
    // The same two lines of 300 and 200 are now expected as two titles. The difference comes
    // solely from the flag given when this session's package was created; the operation and the
    // arguments of the call are the same.
    EXPECT_EQ(Int(*frente, "select count(*) from FIN_TITULO where CLIENTE = 710008 and TIPO = 'CR'"), 2);
    Transacao(*frente, "RollbackTransacao");
}

TEST_F(IntegracaoTest, ACardConditionRepointsTheEarlierOperationsTitlesAndMakesItsInstalments) {
    auto c = Sessao();
    Transacao(*c, "IniciaTransacao");
    // The last argument names the earlier operation, 71999, which the prepared title 719001 holds
    // in OPERACAO_ANT. The other tests leave it at -1.
    const Resultado r = Integra(*c, 71008, "N", "", 71999);
    EXPECT_TRUE(r.integrou) << (r.mensagens.empty() ? "" : r.mensagens.front());
    // Title 719001 starts with operation 71500 and earlier operation 71999. The earlier number
    // moves into OPERACAO and the old field ends up empty or zero. The history is extended, not
    // replaced: "Antigo" stays, followed by CR LF and a line with the note, the operation, the
    // vehicle and its chassis, which come from the vehicle rows prepared for 71008.
    EXPECT_EQ(Texto(*c,
                    "select OPERACAO || '|' || coalesce(OPERACAO_ANT, 0) || '|' || HISTORICO from FIN_TITULO "
                    "where EMPRESA = 1 and REVENDA = 1 and TITULO = 719001"),
              "71999|0|Antigo\r\nLANCAMENTO REF. NOTA(S) FISCAL(IS) : 71008 OPERACAO: 71008  COD. VEICULO: 71008  "
              "CHASSI: 9BWZZZ377VT071008");
    // Zero card instalments make one.
    EXPECT_EQ(Int(*c, "select count(*) from FIN_TITULO where CLIENTE = 710009 and TIPO = 'CT' and TITULO <> 719001"),
              1);
    Transacao(*c, "RollbackTransacao");
}

TEST_F(IntegracaoTest, AnAdvanceGivenBackIsRecordedAtTheGateOfVehicleAndWorkshopDepartmentsOnly) {
    auto c = Sessao();
    Transacao(*c, "IniciaTransacao");
    const Resultado r = Integra(*c, 71009, "N");
    EXPECT_TRUE(r.integrou) << (r.mensagens.empty() ? "" : r.mensagens.front());
    // The customer has no advance in the prepared rows, so the highest AD title is the one this
    // integration made. Its number is not known in advance and is read as text to build the
    // expected gate row below.
    const std::string titulo = Texto(*c, "select max(TITULO) from FIN_TITULO where CLIENTE = 710010 and TIPO = 'AD'");
    ASSERT_FALSE(titulo.empty());
    // Two gate rows, 1 and 2, already exist for 71009, so the new one has to take counter 3. The
    // condition line holds -150, money going back to the customer, and the gate row shows it as a
    // positive 150.00. The trailing -1 is the coalesce marker for an approval number that was left
    // null.
    EXPECT_EQ(Texto(*c,
                    "select TIPO || '|' || VAL_PAGAMENTO || '|' || SITUACAO || '|' || CLIENTE || '|' || TITULO "
                    "|| '|' || REVENDA_TITULO || '|' || coalesce(NRO_APROVACAO, -1) from GER_PORTARIA where "
                    "EMPRESA = 1 and REVENDA = 1 and OPERACAO = 71009 and CONTADOR = 3"),
              "AD|150.00|N|710010|" + titulo + "|1|-1");
    // A parts department writes no gate record.
    EXPECT_TRUE(Integra(*c, 71010, "N").integrou);
    // Operation 71010 has the same customer, condition and -150 as 71009 but belongs to department
    // 10 instead of 35. As the department is the relevant difference, the count of 0 shows that it
    // decides whether a gate row is written.
    EXPECT_EQ(Int(*c, "select count(*) from GER_PORTARIA where OPERACAO = 71010"), 0);
    Transacao(*c, "RollbackTransacao");
}

// The advance given back on a vehicle sold under fiduciary lien is made out
// to the financing bank on the branch's financing condition with leasing
// billed to the bank, else to the contact's customer.
TEST_F(IntegracaoTest, TheGateRecordOfALienSaleNamesTheBankOrTheContactsCustomer) {
    auto c = Sessao();
    Transacao(*c, "IniciaTransacao");
    struct Caso {
        int operacao;
        const char* cliente;
    };
    // For 71012 the final negotiation is number 2, under lien with bank 710099. Negotiation 1
    // names 710098 without a lien, so a lookup that ignores which one is final gives the wrong
    // result. Its condition 7108 is the branch's financing condition, hence the bank. Sale 71013
    // has a lien with the same bank but uses 7110, so the contact's customer 710013 is named.
    for (const Caso& k : {Caso{71012, "710099"}, Caso{71013, "710013"}}) {
        const Resultado r = Integra(*c, k.operacao, "N");
        EXPECT_TRUE(r.integrou) << k.operacao << (r.mensagens.empty() ? "" : r.mensagens.front());
        // Both notes are issued to customer 710014, who must not appear in the result: the name
        // comes from the bank or from the contact, not from the note. The -80 of the condition
        // line appears as 80.00, and counter 1 is the first gate row of each operation.
        EXPECT_EQ(Texto(*c, fmt::format("select CLIENTE || '|' || TIPO || '|' || VAL_PAGAMENTO from GER_PORTARIA "
                                        "where EMPRESA = 1 and REVENDA = 1 and OPERACAO = {} and CONTADOR = 1",
                                        k.operacao)),
                  std::string(k.cliente) + "|AD|80.00")
            << k.operacao;
    }
    Transacao(*c, "RollbackTransacao");
}

// A special customer's condition is paid in the plan's instalments; a plan
// without instalment rows is one instalment of the whole amount.
TEST_F(IntegracaoTest, ASpecialCustomerIsPaidInThePlansInstalments) {
    auto c = Sessao();
    Transacao(*c, "IniciaTransacao");
    struct Caso {
        int operacao;
        int titulos;
    };
    // Condition 7106 has plan rows of 40 and 60 percent, so the 300 of sale 71014 is paid in two
    // titles. Condition 7111 has no plan rows but does have two ordinary day rows of 50 percent
    // each; the expected single title shows that those are not used for a special customer.
    for (const Caso& k : {Caso{71014, 2}, Caso{71015, 1}}) {
        const Resultado r = Integra(*c, k.operacao, "N");
        EXPECT_TRUE(r.integrou) << k.operacao << (r.mensagens.empty() ? "" : r.mensagens.front());
        // The common tail of the two queries below, so the count and the sum refer to the same
        // titles. Both operations are sales to customer 710003 in one transaction, and the filter
        // on the operation keeps them apart.
        const std::string titulos = fmt::format(
            "from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and CLIENTE = 710003 and TIPO = 'CR' and OPERACAO = {}",
            k.operacao);
        EXPECT_EQ(Int(*c, "select count(*) " + titulos), k.titulos) << k.operacao;
        // The sum must be the full 300 in both cases, so that neither the split into plan
        // instalments nor the fallback to one title loses part of the amount.
        EXPECT_NEAR(Float(*c, "select sum(VAL_TITULO) " + titulos), 300, 0.001) << k.operacao;
    }
    Transacao(*c, "RollbackTransacao");
}

// Only the first cheque condition of an operation takes the proposal's
// cheque: it moves to the operation and is recorded at the gate once.
TEST_F(IntegracaoTest, OnlyTheFirstChequeConditionIsProcessed) {
    auto c = Sessao();
    Transacao(*c, "IniciaTransacao");
    const Resultado r = Integra(*c, 71016, "N");
    EXPECT_TRUE(r.integrou) << (r.mensagens.empty() ? "" : r.mensagens.front());
    // The title, customer and kind are those of the proposal's payment row, which points to cheque
    // 719201. The two condition lines are alike apart from their counter, so handling the second
    // one too would record the same cheque again.
    EXPECT_EQ(Texto(*c,
                    "select TITULO || '|' || CLIENTE || '|' || TIPO || '|' || VAL_PAGAMENTO || '|' || "
                    "REVENDA_TITULO from GER_PORTARIA where EMPRESA = 1 and REVENDA = 1 and OPERACAO = 71016"),
              "719201|710016|CH|100.00|1");
    // The count is checked separately because the joined text above describes a single row and
    // would not by itself rule out a second one.
    EXPECT_EQ(Int(*c, "select count(*) from GER_PORTARIA where EMPRESA = 1 and REVENDA = 1 and OPERACAO = 71016"), 1);
    // The cheque was prepared under operation 71516. Finding 71016 here shows that the existing
    // title was moved to the sale.
    EXPECT_EQ(Int(*c, "select OPERACAO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = 719201"), 71016);
    Transacao(*c, "RollbackTransacao");
}

// An advance row of a workshop sale that exceeds its advance's balance: the
// excess is taken off the row when another advance of the customer holds
// the row's amount, otherwise the integration fails (the row is still
// consumed and recorded).
TEST_F(IntegracaoTest, AnAdvanceRowBeyondItsBalanceIsCutOrFails) {
    auto c = Sessao();
    Transacao(*c, "IniciaTransacao");
    struct Caso {
        int operacao;
        bool integrou;
        const char* portaria;
    };
    // In each sale the lines of 70 and 30 are grouped into a row of 100 against an advance of 60,
    // which is 40 too much. Customer 710018 has a second advance of exactly 100, so the 40 is cut
    // and 60.00 is recorded against 719311. Customer 710017 has no other advance, so the result is
    // false and the full 100.00 is recorded.
    for (const Caso& k : {Caso{71017, false, "719301|AD|100.00"}, Caso{71018, true, "719311|AD|60.00"}}) {
        const Resultado r = Integra(*c, k.operacao, "N");
        EXPECT_EQ(r.integrou, k.integrou) << k.operacao << (r.mensagens.empty() ? "" : r.mensagens.front());
        // The first case returns false and its gate row can still be read here, because a failed
        // integration does not roll back a transaction that the client opened. A client that opens
        // one has to decide for itself whether to undo it.
        EXPECT_EQ(Texto(*c, fmt::format("select TITULO || '|' || TIPO || '|' || VAL_PAGAMENTO from GER_PORTARIA "
                                        "where EMPRESA = 1 and REVENDA = 1 and OPERACAO = {}",
                                        k.operacao)),
                  k.portaria)
            << k.operacao;
    }
    Transacao(*c, "RollbackTransacao");
}

// Called without a transaction, a failed integration leaves nothing behind.
TEST_F(IntegracaoTest, AFailedIntegrationInItsOwnTransactionLeavesNothingWritten) {
    auto c = Sessao();
    // No transaction is opened beforehand, so the integration runs in its own and is responsible
    // for undoing it. The operation is built to fail late: the title of condition 7104 comes
    // first, and the cash line then names register 9999, which does not exist.
    const Resultado r = Integra(*c, 71011, "N");
    EXPECT_FALSE(r.integrou);
    EXPECT_FALSE(r.mensagens.empty());
    // The customer already has CR title 719101 under operation 71600 from the prepared rows, so
    // that one is excluded. The count of 0 then means that the title made before the failure is
    // gone.
    EXPECT_EQ(Int(*c, "select count(*) from FIN_TITULO where CLIENTE = 710011 and TIPO = 'CR' and OPERACAO <> 71600"),
              0);
    // The customer's row is covered by the same undo: its last movement date must still be null.
    // No rollback follows in this test, since there should be nothing left to take back.
    EXPECT_EQ(Int(*c, "select count(*) from FAT_CLIENTE where CLIENTE = 710011 and DTA_ULTIMO_MOVIMENTO is null"), 1);
}

// Customer codes of 11 and 14 digits (past 32 bits) reach the titles, the
// customer's statistics and the gate record whole, and no other customer is
// touched.
TEST_F(IntegracaoTest, ASaleToACustomerCodePast32BitsMakesItsTitlesForThatCustomerOnly) {
    auto c = Sessao();
    Transacao(*c, "IniciaTransacao");
    // Condenses the statistics of all customers except the two under test into one text: how many
    // have a last invoice date, and the sum of their last invoice values. A code cut to 32 bits
    // that hit another customer's row would change one of the two. It is a lambda so that the same
    // query runs before and after.
    const auto outros = [&] {
        return Texto(*c,
                     "select count(*) || '|' || coalesce(sum(VAL_ULTIMA_FATURA), 0) from FAT_CLIENTE where "
                     "CLIENTE not in (12345678909, 98765432000198) and DTA_ULTIMA_FATURA is not null");
    };
    // Both baselines are taken inside the transaction and before the first integration, so later
    // differences come from this test's own operations.
    const std::string antes = outros();
    const int titulosAntes = Int(*c, "select count(*) from FIN_TITULO");
    struct Caso {
        int operacao;
        const char* cliente;
        double total;
    };
    // The codes are kept as text because they exceed the range of a 32-bit int (2147483647) and
    // are placed straight into the SQL. Both sales use condition 7101, whose three day rows
    // account for the 3 titles expected for each.
    for (const Caso& k : {Caso{71020, "12345678909", 600}, Caso{71021, "98765432000198", 900}}) {
        const Resultado r = Integra(*c, k.operacao, "N");
        EXPECT_TRUE(r.integrou) << k.cliente << (r.mensagens.empty() ? "" : r.mensagens.front());
        EXPECT_EQ(Int(*c, fmt::format("select count(*) from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and "
                                      "OPERACAO = {} and PAGAR_RECEBER = 'R' and CLIENTE = {}",
                                      k.operacao, k.cliente)),
                  3)
            << k.cliente;
        EXPECT_NEAR(Float(*c, fmt::format("select sum(VAL_TITULO) from FIN_TITULO where OPERACAO = {} and "
                                          "CLIENTE = {}",
                                          k.operacao, k.cliente)),
                    k.total, 0.001)
            << k.cliente;
        // Looks for the opposite error: a title of this operation made out to a different code, as
        // a shortened number would produce.
        EXPECT_EQ(Int(*c, fmt::format("select count(*) from FIN_TITULO where OPERACAO = {} and CLIENTE <> {}",
                                      k.operacao, k.cliente)),
                  0)
            << k.cliente;
        // The date is part of the filter, so the value is found just when the row of this very
        // customer was dated by the sale. The total counts as last invoice because the whole
        // operation is on the term condition.
        EXPECT_NEAR(Float(*c, fmt::format("select VAL_ULTIMA_FATURA from FAT_CLIENTE where CLIENTE = {} and "
                                          "DTA_ULTIMA_FATURA = '2026-12-16'",
                                          k.cliente)),
                    k.total, 0.001)
            << k.cliente;
    }
    // Two sales of three instalments each make 6 new titles in the whole table, whatever customer
    // they are filed under. This has to come before operation 71022, because giving back an
    // advance creates a title as well, as operation 71009 shows.
    EXPECT_EQ(Int(*c, "select count(*) from FIN_TITULO"), titulosAntes + 6);

    // The gate record of a lien sale names the 14-digit bank.
    const Resultado alienado = Integra(*c, 71022, "N");
    EXPECT_TRUE(alienado.integrou) << (alienado.mensagens.empty() ? "" : alienado.mensagens.front());
    // The contact's customer has the 11-digit code and the lien bank the 14-digit one. Condition
    // 7108 is the branch's financing condition, so the bank is the one to be named, with the -80
    // recorded as 80.00.
    EXPECT_EQ(Texto(*c, "select CLIENTE || '|' || TIPO || '|' || VAL_PAGAMENTO from GER_PORTARIA where EMPRESA = 1 "
                        "and REVENDA = 1 and OPERACAO = 71022 and CONTADOR = 1"),
              "98765432000198|AD|80.00");
    // Compared after the third operation too, so the statement that no other customer was touched
    // covers the two sales and the advance given back.
    EXPECT_EQ(outros(), antes);
    Transacao(*c, "RollbackTransacao");
}

}  // namespace
