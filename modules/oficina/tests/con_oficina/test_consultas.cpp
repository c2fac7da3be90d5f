// What the query providers answer on a small workshop of company 9: the
// mechanics' time clock and schedule, a vehicle's pending repairs, the sums
// of an order, the odometer of a vehicle's orders, an advisor's bookings, the
// items a customer rejected, maintenance contracts in force and open recall
// campaigns.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "pacote.h"

namespace {

using dms::client::DataPacket;
using namespace dms::testing::con_oficina;

// The class half of the address that GetRecords takes with a provider name. The time clock and
// pending repair tests open providers here, and the clock test also goes to the third class, so a
// case has to name the class that owns its provider.
constexpr const char* kCon1 = "TdmConOficinaServer";
// Class used for the schedule, the sums of an order, the odometer, an advisor's bookings and the
// rejected items.
constexpr const char* kCon2 = "TdmConOficina2Server";
// Class used for open clock entries, requests by type, service lines by state, contracts and
// recalls, and for some of the schedule and booking cases.
constexpr const char* kCon3 = "TdmConOficina3Server";

// The rows every test of the suite reads, all of company 9. The expected values below are worked
// out from them by hand, so a row added for one test can change the answer of another: a further
// open entry of mechanic 5 on 2 March would show up in several clock cases at once. Each topic
// therefore keeps its own range of receptions, orders and vehicles, and most groups hold rows that
// a query must leave out beside the ones it must find.
const std::vector<std::string> kOficina{
    // Sections and mechanics.
    "insert into OFI_SECAO (EMPRESA, REVENDA, SECAO_OFICINA, DES_SECAO) values (9, 1, 1, 'MECANICA')",
    "insert into OFI_SECAO (EMPRESA, REVENDA, SECAO_OFICINA, DES_SECAO) values (9, 1, 2, 'ELETRICA')",
    "insert into OFI_MECANICO (EMPRESA, REVENDA, MECANICO, NOME, SECAO_OFICINA, STATUS) values (9, 1, 5, 'CARLOS', 1, "
    "'ATIVO')",
    "insert into OFI_MECANICO (EMPRESA, REVENDA, MECANICO, NOME, SECAO_OFICINA, STATUS) values (9, 1, 6, 'ALBERTO', 2, "
    "'FERIAS')",
    // Time clock of mechanic 5 on 2 March: two closed entries on line 1 of
    // order 501 and an open one on line 2; mechanic 6 has one open on the 3rd.
    "insert into OFI_CDT (EMPRESA, REVENDA, MECANICO, DTA_INICIO, SEQUENCIA, NRO_OS, NRO_LANCAMENTO, SECAO_OFICINA, "
    "HORA_REAL, DTA_ENCERRAMENTO, SITUACAO) values (9, 1, 5, '2026-03-02 08:00:00', 1, 501, 1, 1, 2.00, "
    "'2026-03-02 10:00:00', 'F')",
    "insert into OFI_CDT (EMPRESA, REVENDA, MECANICO, DTA_INICIO, SEQUENCIA, NRO_OS, NRO_LANCAMENTO, SECAO_OFICINA, "
    "HORA_REAL, DTA_ENCERRAMENTO, SITUACAO) values (9, 1, 5, '2026-03-02 10:00:00', 1, 501, 1, 1, 1.50, "
    "'2026-03-02 11:30:00', 'F')",
    "insert into OFI_CDT (EMPRESA, REVENDA, MECANICO, DTA_INICIO, SEQUENCIA, NRO_OS, NRO_LANCAMENTO, SECAO_OFICINA, "
    "HORA_REAL, SITUACAO) values (9, 1, 5, '2026-03-02 13:00:00', 1, 501, 2, 1, 0, 'A')",
    "insert into OFI_CDT (EMPRESA, REVENDA, MECANICO, DTA_INICIO, SEQUENCIA, NRO_OS, NRO_LANCAMENTO, SECAO_OFICINA, "
    "HORA_REAL, SITUACAO) values (9, 1, 6, '2026-03-03 09:00:00', 1, 502, 1, 2, 0, 'A')",
    // Schedule of mechanic 5 on 4 March: 09:00-10:00 and 10:00-12:00.
    "insert into OFI_PROGRAMACAO_OFICINA (EMPRESA, REVENDA, MECANICO, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "DTA_INICIO_SERVICO, DTA_FINAL_SERVICO) values (9, 1, 5, 9021, 1, 1, '2026-03-04 09:00:00', "
    "'2026-03-04 10:00:00')",
    "insert into OFI_PROGRAMACAO_OFICINA (EMPRESA, REVENDA, MECANICO, CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO, "
    "DTA_INICIO_SERVICO, DTA_FINAL_SERVICO) values (9, 1, 5, 9021, 1, 2, '2026-03-04 10:00:00', "
    "'2026-03-04 12:00:00')",

    // Parts, stock and a service with its labour code.
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE) values (9, 97001, "
    "'P-100', 'FILTRO DE OLEO')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE) values (9, 97002, "
    "'P-200', 'VELA')",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_NEGOCIACAO, QTD_ALOCADA, "
    "QTD_ORCADA, QTD_COMPROMETIDA) values (9, 1, 97001, 10, 0, 1, 2, 0.5)",
    "insert into OFI_MAODEOBRA (EMPRESA, MAODEOBRA, DES_RESUMIDA) values (9, 'MO-ZZ', 'TROCA DE OLEO')",
    "insert into OFI_SERVICO (EMPRESA, SERVICO, MAODEOBRA) values (9, 97101, 'MO-ZZ')",
    "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS) values (9, 1, 20, 'E')",

    // Pending repairs of vehicle CHASSICONREPARO01: receptions 9001 (1 Feb)
    // and 9002 (15 Jan); requests 9001/1 and 9002/1 cancelled, 9001/2 open.
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO) values (9, 1, 9001, '2026-02-01 09:00:00')",
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO) values (9, 1, 9002, '2026-01-15 09:00:00')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CHASSI, POLITICA_PRECO) values (9, 1, 9001, "
    "'CHASSICONREPARO01', 3)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CHASSI, POLITICA_PRECO) values (9, 1, 9002, "
    "'CHASSICONREPARO01', 4)",
    "insert into GER_MOTIVO (EMPRESA, REVENDA, MOTIVO, DES_MOTIVO) values (9, 1, 3, 'CLIENTE DESISTIU')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, TIPO_SERVICO_OS, "
    "MOTIVO_CANCELAMENTO) values (9, 1, 9001, 1, 1, 8, 'E', 3)",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, TIPO_SERVICO_OS) "
    "values (9, 1, 9001, 2, 2, 1, 'E')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, TIPO_SERVICO_OS) "
    "values (9, 1, 9002, 1, 1, 8, 'G')",
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO) values (9, 1, 601, 9001)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, ITEM_ESTOQUE, "
    "QUANTIDADE) values (9, 1, 601, 1, 9001, 1, 97001, 2)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, ITEM_ESTOQUE, "
    "QUANTIDADE) values (9, 1, 601, 2, 9001, 2, 97002, 1)",
    "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, SERVICO, "
    "QUANTIDADE) values (9, 1, 601, 1, 9001, 1, 97101, 1.5)",

    // Sums: order 602 has one line 3 x 10.004 less 2; order 603 one line of a
    // request of type E (1 x 5 less 1 reduced by a franchise discount of 0.5)
    // and one of type G (2 x 3.3375, no discount), and a service line.
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, ITEM_ESTOQUE, "
    "QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO) values (9, 1, 602, 1, 9003, 1, 97001, 3, 10.004, 2)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, ITEM_ESTOQUE, "
    "QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, VAL_DESCONTO_FRANQUIA) values (9, 1, 603, 1, 9004, 1, 97001, 1, 5, 1, "
    "0.5)",
    "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, ITEM_ESTOQUE, "
    "QUANTIDADE, VAL_UNITARIO) values (9, 1, 603, 2, 9004, 2, 97002, 2, 3.3375)",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, TIPO_SERVICO_OS) "
    "values (9, 1, 9004, 1, 1, 1, 'E')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, TIPO_SERVICO_OS) "
    "values (9, 1, 9004, 2, 2, 1, 'G')",
    "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, SERVICO, QUANTIDADE, VAL_SERVICO, "
    "VAL_DESCONTO, VAL_DESCONTO_FRANQUIA, TIPO_SERVICO) values (9, 1, 603, 1, 97101, 1, 100, 10, 4, 20)",

    // Orders of vehicle CHASSICONKM000001: 611 closed at 20,000 km, 612
    // cancelled at 35,000 km, 613 open at 25,000 km.
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CHASSI) values (9, 1, 9011, 'CHASSICONKM000001')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CHASSI) values (9, 1, 9012, 'CHASSICONKM000001')",
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, KILOMETRAGEM, NRO_VIRADA, SITUACAO_OS, "
    "SERVICO_EXTERNO, SERVICO_GARANTIA) values (9, 1, 611, 9011, 20000, 0, '9', 9, 0)",
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, KILOMETRAGEM, NRO_VIRADA, SITUACAO_OS, "
    "SERVICO_EXTERNO, SERVICO_GARANTIA) values (9, 1, 612, 9012, 35000, 0, '7', 1, 0)",
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, KILOMETRAGEM, NRO_VIRADA, SITUACAO_OS, "
    "SERVICO_EXTERNO, SERVICO_GARANTIA) values (9, 1, 613, 9012, 25000, 0, '1', 0, 1)",

    // Bookings of advisor 77 on 6 April.
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR_AGENDADO, DTA_AGENDAMENTO, DTA_TERMINO, "
    "SITUACAO, SITUACAO_AGENDAMENTO) values (9, 1, 9031, 77, '2026-04-06 09:00:00', '2026-04-06 10:00:00', 0, null)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR_AGENDADO, DTA_AGENDAMENTO, DTA_TERMINO, "
    "SITUACAO, SITUACAO_AGENDAMENTO) values (9, 1, 9032, 77, '2026-04-06 10:00:00', '2026-04-06 11:00:00', 8, null)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR_AGENDADO, DTA_AGENDAMENTO, DTA_TERMINO, "
    "SITUACAO, SITUACAO_AGENDAMENTO) values (9, 1, 9033, 77, '2026-04-06 10:30:00', '2026-04-06 11:30:00', 8, 'C')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR_AGENDADO, DTA_AGENDAMENTO, DTA_TERMINO, "
    "SITUACAO, SITUACAO_AGENDAMENTO) values (9, 1, 9034, 77, '2026-04-06 10:15:00', '2026-04-06 10:45:00', 0, 'X')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR_AGENDADO, DTA_AGENDAMENTO, DTA_TERMINO, "
    "SITUACAO, SITUACAO_AGENDAMENTO) values (9, 1, 9035, 77, '2026-04-06 08:00:00', '2026-04-06 10:15:00', 1, '')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR_AGENDADO, DTA_AGENDAMENTO, DTA_TERMINO, "
    "SITUACAO, SITUACAO_AGENDAMENTO) values (9, 1, 9036, 77, '2026-04-06 11:00:00', '2026-04-06 12:00:00', 0, null)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR_AGENDADO, DTA_AGENDAMENTO, DTA_TERMINO, "
    "SITUACAO, SITUACAO_AGENDAMENTO) values (9, 1, 9037, 77, '2026-04-06 08:00:00', '2026-04-06 09:30:00', 0, null)",

    // Items of budget 1 of reception 9041 that the customer rejected, and a
    // part of budget 2.
    "insert into OFI_SERVICO_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, NRO_SOLICITACAO, SERVICO, "
    "QUANTIDADE) values (9, 1, 9041, 1, 1, 97101, 1)",
    "insert into OFI_PECA_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, NRO_SOLICITACAO, ITEM_ESTOQUE, "
    "QUANTIDADE) values (9, 1, 9041, 1, 1, 97002, 4)",
    "insert into OFI_PECA_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, NRO_SOLICITACAO, ITEM_ESTOQUE, "
    "QUANTIDADE) values (9, 1, 9041, 1, 1, 97001, 1)",
    "insert into OFI_PECA_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, NRO_SOLICITACAO, ITEM_ESTOQUE, "
    "QUANTIDADE) values (9, 1, 9041, 2, 1, 97001, 9)",

    // Maintenance contracts of branch 2 for vehicle CHASSICONTRATO002.
    "insert into OFI_CONTRATO_MANUTENCAO (EMPRESA, REVENDA, CONTRATO, DTA_INICIAL, DTA_FINAL) values (9, 2, 10, "
    "'2026-01-01', null)",
    "insert into OFI_CONTRATO_MANUTENCAO (EMPRESA, REVENDA, CONTRATO, DTA_INICIAL, DTA_FINAL) values (9, 2, 11, "
    "'2025-01-01', '2025-12-31')",
    "insert into OFI_CONTRATO_MANUTENCAO (EMPRESA, REVENDA, CONTRATO, DTA_INICIAL, DTA_FINAL) values (9, 2, 12, "
    "'2026-06-01', null)",
    "insert into OFI_CONTRATO_MANUTENCAO (EMPRESA, REVENDA, CONTRATO, DTA_INICIAL, DTA_FINAL) values (9, 2, 13, "
    "'2025-06-01', '2026-03-01')",
    "insert into OFI_CONTRATO_MANUTENCAO (EMPRESA, REVENDA, CONTRATO, DTA_INICIAL, DTA_FINAL) values (9, 2, 14, "
    "'2026-01-01', null)",
    "insert into OFI_CONTRATO_CHASSI (EMPRESA, REVENDA, CONTRATO, CHASSI) values (9, 2, 10, 'CHASSICONTRATO002')",
    "insert into OFI_CONTRATO_CHASSI (EMPRESA, REVENDA, CONTRATO, CHASSI) values (9, 2, 11, 'CHASSICONTRATO002')",
    "insert into OFI_CONTRATO_CHASSI (EMPRESA, REVENDA, CONTRATO, CHASSI) values (9, 2, 12, 'CHASSICONTRATO002')",
    "insert into OFI_CONTRATO_CHASSI (EMPRESA, REVENDA, CONTRATO, CHASSI) values (9, 2, 13, 'CHASSICONTRATO002')",
    "insert into OFI_CONTRATO_CHASSI (EMPRESA, REVENDA, CONTRATO, CHASSI) values (9, 2, 14, 'OUTROCHASSI000001')",

    // Recall campaigns of vehicle CHASSIRECALL00001: A open in branch 1, B
    // deleted, C already attended, D open in branch 2.
    "insert into OFI_RECALL (EMPRESA, CAMPANHA, EXCLUIDO) values (9, 'RC-A', null)",
    "insert into OFI_RECALL (EMPRESA, CAMPANHA, EXCLUIDO) values (9, 'RC-B', 'S')",
    "insert into OFI_RECALL (EMPRESA, CAMPANHA, EXCLUIDO) values (9, 'RC-C', null)",
    "insert into OFI_RECALL (EMPRESA, CAMPANHA, EXCLUIDO) values (9, 'RC-D', null)",
    "insert into OFI_RECALL_VEICULO (EMPRESA, CAMPANHA, CHASSI, REVENDA, DATA) values (9, 'RC-A', "
    "'CHASSIRECALL00001', 1, null)",
    "insert into OFI_RECALL_VEICULO (EMPRESA, CAMPANHA, CHASSI, REVENDA, DATA) values (9, 'RC-B', "
    "'CHASSIRECALL00001', 1, null)",
    "insert into OFI_RECALL_VEICULO (EMPRESA, CAMPANHA, CHASSI, REVENDA, DATA) values (9, 'RC-C', "
    "'CHASSIRECALL00001', 1, '2026-02-02 10:00:00')",
    "insert into OFI_RECALL_VEICULO (EMPRESA, CAMPANHA, CHASSI, REVENDA, DATA) values (9, 'RC-D', "
    "'CHASSIRECALL00001', 2, null)",

    // Requests of reception 9051 of several types and states.
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, TIPO_SERVICO_OS) "
    "values (9, 1, 9051, 1, 1, 3, 'E')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, TIPO_SERVICO_OS) "
    "values (9, 1, 9051, 2, 2, 7, 'E')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, TIPO_SERVICO_OS) "
    "values (9, 1, 9051, 3, 3, 1, 'G')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, SITUACAO, TIPO_SERVICO_OS) "
    "values (9, 1, 9051, 4, 4, 6, 'E')",

    // Service lines of orders 700 to 702 in execution (E), paused (P) and not
    // started (O).
    "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, SERVICO, MECANICO, SITUACAO) values (9, 1, "
    "701, 1, 97101, 5, 'E')",
    "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, SERVICO, MECANICO, SITUACAO) values (9, 1, "
    "701, 2, 97101, 5, 'P')",
    "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, SERVICO, MECANICO, SITUACAO) values (9, 1, "
    "701, 3, 97101, null, 'O')",
    "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, SERVICO, MECANICO, SITUACAO) values (9, 1, "
    "702, 1, 97101, 6, 'E')",
    "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, SERVICO, MECANICO, SITUACAO) values (9, 1, "
    "700, 1, 97101, null, 'O')",

    // Receptions booked on 7 April with their times.
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DTA_AGENDAMENTO, SITUACAO, ORIGEM, QTD_TEMPOS) values "
    "(9, 1, 9061, '2026-04-07 08:00:00', 0, 'O', 2.5)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DTA_AGENDAMENTO, SITUACAO, ORIGEM, QTD_TEMPOS) values "
    "(9, 1, 9062, '2026-04-07 10:00:00', 1, 'O', 1.5)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DTA_AGENDAMENTO, SITUACAO, ORIGEM, QTD_TEMPOS) values "
    "(9, 1, 9063, '2026-04-07 11:00:00', 8, 'O', 4)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DTA_AGENDAMENTO, SITUACAO, ORIGEM, QTD_TEMPOS) values "
    "(9, 1, 9064, '2026-04-07 12:00:00', 0, 'B', 3)",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DTA_AGENDAMENTO, SITUACAO, ORIGEM, QTD_TEMPOS) values "
    "(9, 1, 9065, '2026-04-08 08:00:00', 0, 'O', 7)",
};

// Fixture of the query tests. The tests open providers and apply no changes, so they can share one
// set of rows and run in any order; a test that wrote to the database would end that independence.
class ConsultasTest : public dms::testing::ModuleSuite {
public:
    // GoogleTest calls this static function once, before the first test of the suite, and not
    // before each test. It hides the base function of the same name, so the base set-up happens
    // only because it is called explicitly here.
    static void SetUpTestSuite() {
        // The base receives a callback with the name of the database to fill. The lambda needs no
        // capture because kOficina has namespace scope, and the list is already built by the time
        // the tests start.
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, kOficina); });
    }
};

// One opening of a provider and the columns it must answer, row by row.
struct Caso {
    // Shown in the failure trace after the provider name, which tells apart several cases of the
    // same provider.
    const char* nome;  // what the case shows
    const char* classe;
    const char* provedor;
    // The provider's parameters by name, as a JSON object. A braced list of pairs becomes an
    // object because every element is a pair that starts with a string. Dates and times go in
    // wrapped by Dia or Momento, not as bare texts.
    Json params;
    // Column name and expected values, in the order of the rows, so a case checks the sorting as
    // well as the content. An empty list demands zero rows, but the column must still exist in the
    // packet. Columns not listed are not compared. Numbers match within 1e-6 whether written 2 or
    // 2.0, and texts are written without trailing blanks because Valor strips them from the
    // packet's values.
    std::vector<std::pair<std::string, std::vector<Json>>> colunas;
};

// Runs the cases one after another in the same session. A mismatch is recorded and the loop goes
// on, so one run reports every case that differs.
void Confere(dms::client::Client& c, const std::vector<Caso>& casos) {
    for (const Caso& caso : casos) {
        // The trace lasts for one turn of the loop and puts provider and case name on each failure
        // raised inside EsperaColuna, which by itself knows only the column and the row.
        SCOPED_TRACE(std::string(caso.provedor) + ": " + caso.nome);
        // One opening serves all the columns of the case, so they are compared against the same
        // rows.
        const DataPacket p = c.GetRecords(caso.classe, caso.provedor, caso.params);
        // The ASSERT inside EsperaColuna returns from that function only: a wrong row count in one
        // column skips its values but not the remaining columns. A missing column is reported by
        // Valores and then counts as zero rows.
        for (const auto& [coluna, valores] : caso.colunas) EsperaColuna(p, coluna, valores);
    }
}

// Parameters that identify a mechanic of branch 1. It returns a new object on each call, so
// callers can add their own dates without affecting each other.
Json Mecanico(int mecanico) { return {{"Empresa", 9}, {"Revenda", 1}, {"Mecanico", mecanico}}; }

TEST_F(ConsultasTest, TheTimeClockQueriesFindTheMechanicsEntries) {
    // Takes the parameters by value, so the shared m5 stays as it is and each case gets its own
    // copy with one moment added. The key is an argument because providers name their moments
    // differently.
    auto em = [](Json p, const char* nome, const std::string& momento) {
        p[nome] = Momento(momento);
        return p;
    };
    const Json m5 = Mecanico(5);
    const std::vector<Caso> casos{
        {"a moment inside a closed entry",
         kCon1,
         "dspConCDTMecanico",
         em(m5, "DataInicio", "2026-03-02T09:00:00"),
         {{"HORA_REAL", {2.0}}}},
        {"both bounds belong to the entry",
         kCon1,
         "dspConCDTMecanico",
         em(m5, "DataInicio", "2026-03-02T10:00:00"),
         {{"HORA_REAL", {2.0, 1.5}}}},
        {"a moment inside the open entry finds nothing",
         kCon1,
         "dspConCDTMecanico",
         em(m5, "DataInicio", "2026-03-02T14:00:00"),
         {{"HORA_REAL", {}}}},
        {"entries from a moment on",
         kCon1,
         "dspConCDTPorData",
         em(m5, "DataInicio", "2026-03-02T10:00:00"),
         {{"NRO_LANCAMENTO", {1, 2}}, {"HORA_REAL", {1.5, 0.0}}}},
        {"open entries", kCon1, "dspConCDTAberto", m5, {{"NRO_LANCAMENTO", {2}}, {"SITUACAO", {"A"}}}},
        {"the real hours of a service line",
         kCon1,
         "dspSomaHorasPorServ",
         {{"Empresa", 9}, {"Revenda", 1}, {"Nro_OS", 501}, {"Nro_Lancamento", 1}},
         {{"TOTAL_HORAS", {3.5}}}},
        {"the mechanic's open entries", kCon3, "dspConCDTPendMec", m5, {{"NRO_LANCAMENTO", {2}}}},
        {"the branch's open entries that start in the span",
         kCon3,
         "dspConCDTPend",
         {{"Empresa", 9},
          {"Revenda", 1},
          {"Data_Inicial", Momento("2026-03-02T00:00:00")},
          {"Data_Final", Momento("2026-03-02T23:59:59")}},
         {{"MECANICO", {5}}}},
        {"entries of a service line with section and mechanic",
         kCon3,
         "dspConCDTPorOS",
         {{"Empresa", 9}, {"Revenda", 1}, {"Nro_OS", 501}, {"Nro_Lancamento", 1}},
         {{"HORA_REAL", {2.0, 1.5}}, {"DES_SECAO", {"MECANICA", "MECANICA"}}, {"NOME", {"CARLOS", "CARLOS"}}}},
        {"the branch's mechanics by name",
         kCon1,
         "dspConMecanico",
         {{"EMPRESA", 9}, {"REVENDA", 1}},
         {{"NOME", {"ALBERTO", "CARLOS"}},
          {"MECANICO", {6, 5}},
          {"DES_SECAO", {"ELETRICA", "MECANICA"}},
          {"STATUS", {"FERIAS", "ATIVO"}}}},
    };
    // The same session serves the table of cases and the two openings after it.
    auto c = Session();
    Confere(*c, casos);

    // The latest start of the morning and the order's latest end.
    Json dia = m5;
    // The span from midnight to noon holds the starts at 08:00 and 10:00 and leaves out the one at
    // 13:00, so the latest is 10:00. With a span that reached the afternoon the open entry would
    // be the latest instead.
    dia["DataInicial"] = Momento("2026-03-02T00:00:00");
    dia["DataFinal"] = Momento("2026-03-02T12:00:00");
    // The packet is a temporary that ends with this statement. Valores copies each value into
    // JSON, texts included, so the result can be read afterwards.
    const auto inicio = Valores(c->GetRecords(kCon1, "dspConUltimoCDTDia", dia), "DTA_INICIO");
    // Must be an ASSERT: it leaves the test when the row count is wrong, before the lines below
    // index element 0 of a vector that may be empty.
    ASSERT_EQ(inicio.size(), 1u);
    // Date and time are searched for separately, so the check does not depend on the separator
    // between them or on what follows the minutes. These values are compared as texts and do not
    // go through EsperaColuna, which would need the exact format.
    EXPECT_NE(inicio[0].get<std::string>().find("2026-03-02"), std::string::npos) << inicio[0];
    EXPECT_NE(inicio[0].get<std::string>().find("10:00"), std::string::npos) << inicio[0];
    // Asks for the whole order, with no line number. Order 501 has ends at 10:00 and 11:30 and an
    // open entry without an end, which must not hide the latest real one, 11:30.
    const auto fim =
        Valores(c->GetRecords(kCon3, "dspConUltCDTFecPorOS", {{"Empresa", 9}, {"Revenda", 1}, {"Nro_OS", 501}}),
                "DTA_ENCERRAMENTO");
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_NE(fim[0].get<std::string>().find("11:30"), std::string::npos) << fim[0];
}

TEST_F(ConsultasTest, TheScheduleQueriesFindTheRowsAroundAMoment) {
    // Adds any number of named moments to the mechanic's parameters, since these providers take
    // between one and four of them. All are sent as date and time.
    auto programacao = [](std::vector<std::pair<const char*, const char*>> momentos) {
        Json p = Mecanico(5);
        for (const auto& [nome, momento] : momentos) p[nome] = Momento(momento);
        return p;
    };
    const std::vector<Caso> casos{
        // A row that starts exactly at the first span's start is not inside it.
        {"start strictly inside the first span",
         kCon2,
         "dspConTempoLivreMec",
         programacao({{"Dta_Inicio_Servico1", "2026-03-04T09:00:00"},
                      {"Dta_Final_Servico1", "2026-03-04T11:00:00"},
                      {"Dta_Inicio_Servico2", "2026-03-04T07:00:00"},
                      {"Dta_Final_Servico2", "2026-03-04T07:30:00"}}),
         {{"NRO_LANCAMENTO", {2}}}},
        {"end strictly inside the second span",
         kCon2,
         "dspConTempoLivreMec",
         programacao({{"Dta_Inicio_Servico1", "2026-03-04T07:00:00"},
                      {"Dta_Final_Servico1", "2026-03-04T07:30:00"},
                      {"Dta_Inicio_Servico2", "2026-03-04T09:30:00"},
                      {"Dta_Final_Servico2", "2026-03-04T10:30:00"}}),
         {{"NRO_LANCAMENTO", {1}}}},
        {"rows during which the moment falls",
         kCon2,
         "dspConAgendaMecanico",
         programacao({{"Dta_Servico", "2026-03-04T10:00:00"}}),
         {{"NRO_LANCAMENTO", {1, 2}}}},
        {"rows from a date on",
         kCon2,
         "dspSelServRealocados",
         programacao({{"Data_Agenda", "2026-03-04T09:30:00"}}),
         {{"NRO_LANCAMENTO", {2}}}},
        {"rows between two dates",
         kCon3,
         "dspConProgPorMec",
         programacao({{"DataInicial", "2026-03-04T09:00:00"}, {"DataFinal", "2026-03-04T09:59:00"}}),
         {{"NRO_LANCAMENTO", {1}}}},
        {"the row at a moment",
         kCon3,
         "dspConHoraProgramada",
         programacao({{"HoraProgramada", "2026-03-04T11:00:00"}}),
         {{"NRO_LANCAMENTO", {2}}}},
    };
    auto c = Session();
    Confere(*c, casos);
}

TEST_F(ConsultasTest, TheVehiclesPendingRepairsAreItsCancelledRequestsWithPartsAndServices) {
    // Reception 9002 comes first because its contact is of 15 January and that of 9001 is of 1
    // February; sorted by number they would be the other way round. The key text joins reception
    // and request, as in 9002.1. Request 9002/1 has no cancellation reason and must still be
    // listed, with a null description. It has no parts or services, so the second query answers
    // only the two items of 9001/1, whose reception gives price policy 3. The service has no
    // stock, hence null and not zero.
    const std::vector<Caso> casos{
        {"cancelled requests by contact date, with reason and key text",
         kCon1,
         "dspConFichaReparoPend",
         {{"CHASSI", "CHASSICONREPARO01"}},
         {{"CHAVE", {"9002.1", "9001.1"}},
          {"DES_MOTIVO", {nullptr, "CLIENTE DESISTIU"}},
          {"TIPO_SERVICO_OS", {"G", "E"}}}},
        // The part's stock: 10 less 1 allocated, 2 budgeted and 0.5 committed.
        {"parts with the available stock, services without",
         kCon1,
         "dspServItensReparosPendentes",
         {{"EMPRESA", 9}, {"REVENDA", 1}, {"CHASSI", "CHASSICONREPARO01"}},
         {{"TIPO", {"I", "S"}},
          {"CODIGO", {"P-100", "MO-ZZ"}},
          {"DESCRICAO", {"FILTRO DE OLEO", "TROCA DE OLEO"}},
          {"QUANTIDADE", {2.0, 1.5}},
          {"QTD_DISPONIVEL", {6.5, nullptr}},
          {"TIPO_SERVICO_OS", {"E", "E"}},
          {"POLITICA_PRECO", {3, 3}}}},
    };
    auto c = Session();
    Confere(*c, casos);
}

// The amounts are picked so that rounding in the wrong place shows. Values are compared within
// 1e-6, which is far finer than the half cent at stake.
TEST_F(ConsultasTest, TheSumsOfAnOrderRoundEachPartLineAndReduceTheDiscountByTheFranchise) {
    // Parameters of an order of branch 1, built afresh for each case.
    auto os = [](int nro) { return Json{{"Empresa", 9}, {"Revenda", 1}, {"Nro_OS", nro}}; };
    auto tipo = [&](const char* letra) {
        Json p = os(603);
        p["TIPO_SERVICO"] = letra;
        return p;
    };
    // Order 603 totals 4.50 + 6.68 = 11.18; rounding only the final sum or not at all would start
    // from 11.175. The two totals by type add up to the same 11.18. Order 602 points to a request
    // that has no row of its own, so the plain sum must not depend on finding one. For the service
    // line the discount is 10 - 4 = 6, and its type E comes from service type 20 in
    // OFI_TIPO_SERVICO.
    const std::vector<Caso> casos{
        // 3 x 10.004 = 30.012, rounded to 30.01, less 2.
        {"one line", kCon2, "dspSomaPecasOS", os(602), {{"TOTAL", {28.01}}}},
        // 5 - (1 - 0.5) = 4.50 and 2 x 3.3375 = 6.675, rounded to 6.68.
        {"a franchise discount and a half cent", kCon2, "dspSomaPecasOS", os(603), {{"TOTAL", {11.18}}}},
        {"only the lines of type E requests", kCon2, "dspSomaPecasOSTipo", tipo("E"), {{"TOTAL", {4.5}}}},
        {"only the lines of type G requests", kCon2, "dspSomaPecasOSTipo", tipo("G"), {{"TOTAL", {6.68}}}},
        {"service lines with the discount less the franchise discount",
         kCon2,
         "dspSomaServicosOS",
         os(603),
         {{"QUANTIDADE", {1.0}}, {"VAL_SERVICO", {100.0}}, {"VAL_DESCONTO", {6.0}}, {"TIPO_SERVICO_OS", {"E"}}}},
    };
    auto c = Session();
    Confere(*c, casos);
}

// The vehicle has order 611 at 20,000 km, cancelled order 612 at 35,000 km and open order 613 at
// 25,000 km. The cancelled order has the highest reading, so whether it is counted decides the
// result.
TEST_F(ConsultasTest, TheOdometerOfTheVehiclesOrdersLeavesCancelledOrdersOutOnlyInTheFirstQuery) {
    const Json veiculo{{"Empresa", 9}, {"Revenda", 1}, {"Chassi", "CHASSICONKM000001"}};
    Json outraOS = veiculo;
    // Only the second query receives the current order. Added to a copy, it leaves the parameters
    // of the first case unchanged.
    outraOS["Nro_OS_Atual"] = 613;
    // The first answer is a single row put together from two orders: 25,000 km and warranty 1 come
    // from order 613, but external service 9 comes from order 611, as order 613 has 0 there. Its
    // columns are thus not to be read as one order's data. The second query drops 613 as the
    // current order and, of 20,000 and 35,000 km, answers the cancelled order's 35,000.
    const std::vector<Caso> casos{
        {"without the cancelled order",
         kCon2,
         "dspConKMPorOS",
         veiculo,
         {{"KILOMETRAGEM", {25000}},
          {"NRO_OS", {613}},
          {"NRO_VIRADA", {0}},
          {"SERVICO_EXTERNO", {9}},
          {"SERVICO_GARANTIA", {1}}}},
        {"with the cancelled order, without the current one",
         kCon2,
         "dspConKMPorOS2",
         outraOS,
         {{"KILOMETRAGEM", {35000}}, {"NRO_OS", {612}}}},
    };
    auto c = Session();
    Confere(*c, casos);
}

// The three bookings are expected by starting time, 08:00, 09:00 and 10:30, which is not the order
// of their numbers. The parameter ending in 3 is the single moment, and those ending in 1 and 2
// limit the span. In the second case receptions 9061 and 9062 give 2.5 + 1.5 = 4.0; 9063 is in
// state 8, 9064 has origin B and 9065 is booked for the next day.
TEST_F(ConsultasTest, AnAdvisorsBookingsAtAMomentOrWithinASpan) {
    // At 09:00, or within [10:00, 11:00): 9035 began before and ends after
    // 10:00, 9031 starts at 09:00, 9033 is a no-show; 9032 is cancelled, 9034
    // has another scheduling state, 9036 starts at the span's end and 9037
    // ends before it.
    const std::vector<Caso> casos{
        {"bookings of the slot",
         kCon2,
         "dspConAgendaVendedor",
         {{"Empresa", 9},
          {"Revenda", 1},
          {"Vendedor_Agendado", 77},
          {"Dta_Agendamento3", Momento("2026-04-06T09:00:00")},
          {"Dta_Agendamento1", Momento("2026-04-06T10:00:00")},
          {"Dta_Agendamento2", Momento("2026-04-06T11:00:00")}},
         {{"CONTATO", {9035, 9031, 9033}}}},
        {"the times of the day's receptions in state 0 or 1 from the workshop",
         kCon3,
         "dspSomaTempos",
         {{"Empresa", 9},
          {"Revenda", 1},
          {"Dta_Inicio", Momento("2026-04-07T00:00:00")},
          {"Dta_Final", Momento("2026-04-07T23:59:59")}},
         {{"QTD_TEMPOS", {4.0}}}},
    };
    auto c = Session();
    Confere(*c, casos);
}

// Each group of rows mixes the wanted state or kind with close neighbours, so a filter that is
// dropped adds a row and changes the count.
TEST_F(ConsultasTest, RequestsServiceLinesAndRejectedItemsByStateAndKind) {
    const std::vector<Caso> casos{
        {"services then parts of the budget, by code",
         kCon2,
         "dspConItensRejeitados",
         {{"Empresa", 9}, {"Revenda", 1}, {"Contato", 9041}, {"Orcamento", 1}},
         {{"TIPO", {"P", "P", "S"}},
          {"CODIGO", {"P-100", "P-200", "MO-ZZ"}},
          {"DESCRICAO", {"FILTRO DE OLEO", "VELA", "TROCA DE OLEO"}},
          {"QUANTIDADE", {1.0, 4.0, 1.0}}}},
        {"requests of one type below state 7",
         kCon3,
         "dspConSolPorTipo",
         {{"Empresa", 9}, {"Revenda", 1}, {"Contato", 9051}, {"Tipo_Servico_OS", "E"}},
         {{"NRO_SOLICITACAO", {1, 4}}}},
        {"the mechanic's lines in execution",
         kCon3,
         "dspConServAnd",
         Mecanico(5),
         {{"NRO_OS", {701}}, {"NRO_LANCAMENTO", {1}}, {"MAODEOBRA", {"MO-ZZ"}}}},
        {"the mechanic's paused lines", kCon3, "dspConServParado", Mecanico(5), {{"NRO_LANCAMENTO", {2}}}},
        {"the branch's lines not started, by order and line",
         kCon3,
         "dspConServAberto",
         {{"Empresa", 9}, {"Revenda", 1}},
         {{"NRO_OS", {700, 701}}, {"NRO_LANCAMENTO", {1, 3}}}},
    };
    auto c = Session();
    Confere(*c, casos);
}

// Both topics test validity at the limits. Contracts are read in branch 2, unlike most of the
// suite, and for recalls the same vehicle has one campaign for each reason to be left out.
TEST_F(ConsultasTest, ContractsInForceAndOpenRecallCampaignsOfAVehicle) {
    // Both contract dates are 1 March, the very day contract 13 ends, so the last day still counts
    // as in force. They are sent through Dia, without a time of day. Of the campaigns, RC-B is
    // marked deleted and RC-C has an attendance date, so neither query returns them. RC-D is open
    // but belongs to branch 2: the first query, which receives the branch, leaves it out, and the
    // second, which receives only the company, includes it.
    const std::vector<Caso> casos{
        // 10 has no end, 13 ends on the second date; 11 ended, 12 starts later
        // and 14 is another vehicle's.
        {"contracts in force on the dates",
         kCon3,
         "dspBuscaDadosContrato",
         {{"Empresa", 9},
          {"Revenda", 2},
          {"Chassi", "CHASSICONTRATO002"},
          {"Data1", Dia("2026-03-01")},
          {"Data2", Dia("2026-03-01")}},
         {{"CONTRATO", {10, 13}}}},
        {"open campaigns of the branch",
         kCon3,
         "dspConRecallVei",
         {{"Empresa", 9}, {"Revenda", 1}, {"Chassi", "CHASSIRECALL00001"}},
         {{"CAMPANHA", {"RC-A"}}}},
        {"open campaigns of the company",
         kCon3,
         "dspConRecallVeiFiat",
         {{"Empresa", 9}, {"Chassi", "CHASSIRECALL00001"}},
         {{"CAMPANHA", {"RC-A", "RC-D"}}}},
    };
    auto c = Session();
    Confere(*c, casos);
}

}  // namespace
