// The parts month close as a desktop client runs it: the server in this
// process on a loopback port, a fresh embedded demo database for the suite
// and the client library answering the close's callback messages. Each
// scenario has a branch of its own (1.3 to 1.9), filled before the server
// starts; the month closed is the session's processing month, set on the
// session's parameters before each close.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/net/tls_options.h"
#include "dms/peca_server.h"
#include "dms/server_interface.h"
#include "dms/testing/restaura_linhas.h"
#include "dms/session_slot.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/processo_auxiliar.h"
#include "dms/transport/session.h"
#include "kdt/cipher.h"
#include "kdt/dates.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

constexpr const char* kPeca = "TdmPecaServer";
constexpr const char* kConexao = "TdmConexaoServer";
// The argument that marks where the call takes a callback. Encerra sends it together with the
// Handler of a Conversa, which then receives the close's messages and returns an answer to each.
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// Reads the whole file as bytes, so accented text is compared as it was written. A file that
// cannot be opened gives an empty string and no error.
std::string LerArquivo(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------
// The fixture rows, written straight into the database file.

struct Escritor {
    // Held by reference: the connection belongs to PreparaBanco and must stay open while rows are
    // written through this.
    dms::db::Connection& c;
    void operator()(const std::string& sql) { c.ExecuteRaw(sql); }
};

// Writes the three rows a branch needs here: the branch itself, its parts parameters and its MBB
// counter. The processing date is 31 January 2024 and the counter starts at 7, so the reset to 1
// after a close can be seen. The branch number goes into the CNPJ with two digits: branch 7 gives
// 11222333000781, which the e-mail test expects formatted as 11.222.333/0007-81.
void Revenda(Escritor& x, int revenda, const std::string& conversao = "N") {
    x(fmt::format(
        "insert into GER_REVENDA (EMPRESA, REVENDA, RAZAO_SOCIAL, NOME_FANTASIA, CNPJ, UF, MARCA, TIPO_MARCA, "
        "DTA_PROCESSAMENTO, USA_NFE, EH_ENCERRAMES_CONVERSAO) values (1, {0}, 'Filial {0} Ltda', 'Filial "
        "{0}', '1122233300{0:02}81', 'SP', 'VW', 'A', '2024-01-31', 'N', '{1}')",
        revenda, conversao));
    x(fmt::format("insert into PEC_PARAMETRO (EMPRESA, REVENDA, DATA_ENCERRAMENTO) values (1, {}, '2023-12-31')",
                  revenda));
    x(fmt::format("insert into MBB_PARAMETRO (EMPRESA, REVENDA, CONTADOR_ARQUIVO_VEGA) values (1, {}, 7)", revenda));
}

// A part of the company (its own public code) with its branch row.
void Item(Escritor& x, int revenda, int item, double qtd, double valor, bool registra = true,
          const std::string& precoCustoRevenda = "NULL") {
    // These two rows belong to the company and carry no branch, so a part that is already
    // registered needs only the branch row below. The public code is ENC plus the item number; the
    // free-description lines of the future deliveries find 8309 through ENC8309.
    if (registra) {
        x(
            fmt::format("insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, "
                        "PRECO_CUSTO, PRECO_PUBLICO_ATUAL) values (1, {0}, 'ENC{0}', 'Peça {0}', 10, 25)",
                        item));
        x(fmt::format("insert into PEC_ITEM_RELACAO (EMPRESA, ITEM_PUBLICO, ITEM_ESTOQUE) values (1, {0}, {0})", item));
    }
    // The seven commitment columns start at 9 and the demand counters at 1, so a column the close
    // fails to work out again or to clear keeps a value the tests notice. One value fills both
    // stock value columns. The branch's cost is spliced in as SQL text: "NULL" leaves it empty and
    // "12" makes it the number 12.
    x(
        fmt::format("insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, VAL_ESTOQUE, "
                    "VAL_ESTOQUE_SEM_ICMSRET, QTD_ORCADA, QTD_ALOCADA, QTD_NEGOCIACAO, QTD_BOUTIQUE, "
                    "QTD_NEGOCIACAO_BOUTIQUE, QTD_ENTREGA_FUTURA, QTD_VENDA_FUTURA, PRECO_CUSTO, DEMANDA_BALCAO, "
                    "DEMANDA_OFICINA, DEMANDA_TELEMARK, OCORRENCIA_VENDAS, DEMANDA_MES) values (1, {}, {}, {}, {}, {}, "
                    "9, 9, 9, 9, 9, 9, 9, {}, 1, 1, 1, 1, 1)",
                    revenda, item, qtd, valor, valor, precoCustoRevenda));
}

// The opening stock of January 2024, the month the recompute starts from. The year and month are
// fixed in the statement, so this cannot prepare a close of another month.
void Abertura(Escritor& x, int revenda, int item, double qtd, double valor, double boutique = 0, double entrega = 0,
              double venda = 0) {
    x(fmt::format(
        "insert into PEC_ESTOQUEINICIAL (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, QTD_CONTABIL, VAL_ESTOQUE, "
        "QTD_BOUTIQUE, QTD_ENTREGA_FUTURA, QTD_VENDA_FUTURA) values (1, {}, {}, 2024, 1, {}, {}, {}, {}, {})",
        revenda, item, qtd, valor, boutique, entrega, venda));
}

// The header of one invoice. The scenarios fill it by position, so the order of the members
// matters and a new one belongs at the end. fatOriginal is spliced in unquoted, as a number or the
// word NULL, while Capa adds the quotes to tipo, status and data. A return names in fatOriginal
// the fatOperacao of the invoice it takes back.
struct Nota {
    int numero;
    const char* tipo;
    const char* data;
    const char* status = "F";
    int fatOperacao = 0;
    const char* fatOriginal = "NULL";
    long long cliente = 12345678909;
    const char* flags = "'N', 'N', 'N', 'N'";  // NF_SIMPLES_FATURA, ENCOMENDA_ENTREGA_FUTURA, NF_SIMPLES_FAT_SAI,
                                               // ENCOMENDA_VENDA_FUTURA
};
// Writes the header alone, which the simple invoices of the future deliveries need because their
// parts go into FAT_MOVIMENTO_DESC_LIVRE. Series and counter are fixed at 1, so number and type
// have to tell the invoices of a branch apart.
void Capa(Escritor& x, int revenda, const Nota& n) {
    x(
        fmt::format("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                    "TIPO_TRANSACAO, CONTADOR, STATUS, CLIENTE, DTA_ENTRADA_SAIDA, FATOPERACAO, FATOPERACAO_ORIGINAL, "
                    "NF_SIMPLES_FATURA, ENCOMENDA_ENTREGA_FUTURA, NF_SIMPLES_FAT_SAI, ENCOMENDA_VENDA_FUTURA) values "
                    "(1, {}, {}, '1', '{}', 1, '{}', {}, '{}', {}, {}, {})",
                    revenda, n.numero, n.tipo, n.status, n.cliente, n.data, n.fatOperacao, n.fatOriginal, n.flags));
}
// One part line of an invoice, also filled by position. cfop, renault and clienteArmazem are
// spliced in as bare SQL; semEstoque and calculado get quotes from Linhas unless they hold the
// word NULL.
struct Linha {
    int ordem, item;
    double qtd, custo;
    const char* cfop = "5102";
    const char* renault = "NULL";
    const char* semEstoque = "NULL";
    const char* clienteArmazem = "NULL";
    const char* calculado = "NULL";
};
// Writes the header first and its part lines after it, so a caller must not also call Capa for the
// same invoice.
void Linhas(Escritor& x, int revenda, const Nota& n, const std::vector<Linha>& linhas) {
    Capa(x, revenda, n);
    // The line's order number fills both ORDEM and ORDEM_TRANSACAO. The comparisons with "NULL" go
    // through std::string because two const char pointers would be compared by address and not by
    // content.
    for (const Linha& l : linhas)
        x(fmt::format(
            "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_CUSTO_MEDIO, CODFISCAL_OPERACAO, "
            "TIPO_PEDIDO_RENAULT, SEM_ESTOQUE, CLIENTE_ARMAZEM, CALCULADO, ORDEM_TRANSACAO) values (1, {}, "
            "{}, '1', '{}', 1, {}, {}, {}, {}, {}, {}, {}, {}, {}, {})",
            revenda, n.numero, n.tipo, l.ordem, l.item, l.qtd, l.custo, l.cfop, l.renault,
            l.semEstoque == std::string("NULL") ? "NULL" : fmt::format("'{}'", l.semEstoque), l.clienteArmazem,
            l.calculado == std::string("NULL") ? "NULL" : fmt::format("'{}'", l.calculado), l.ordem));
}

// Branch 1.3: a month of January 2024 with sales, purchases, transfers,
// returns, warehouse shipments, moves the close must leave out, workshop,
// counter and boutique commitments and future deliveries.
void MesDeDemonstracao(Escritor& x) {
    const int r = 3;
    Revenda(x, r);
    // The blanks before, between and after the two types are uneven on purpose: the close has to
    // split the list on any run of blanks, or invoices 8 and 15 would move item 8307.
    x("update PEC_PARAMETRO set TRANSACOES_NAO_MOVIMENTA = '  QX1    QX2  ' where EMPRESA = 1 and REVENDA = 3");
    // Each literal opens with a parenthesis only so that it reads as a row. substr(1) drops it,
    // because the statement has already opened the list with the company. The later lists of rows
    // in this fixture are built the same way.
    for (const char* t :
         {"('QV1', 'S', 'S', 'N')", "('QE1', 'E', 'E', 'N')", "('QT1', 'S', 'S', 'T')", "('QT2', 'E', 'E', 'T')",
          "('QD1', 'E', 'E', 'D')", "('QS1', 'S', 'S', 'S')", "('QX1', 'S', 'S', 'N')", "('QX2', 'E', 'E', 'N')",
          "('QP1', 'S', 'S', 'P')", "('QZ1', 'S', 'S', 'Z')"})
        x(std::string("insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, ENTRADA_SAIDA, TIPO, "
                      "SUBTIPO_TRANSACAO) values (1, ") +
          std::string(t).substr(1));
    // 5102 is the operation of the ordinary lines. 5949 is marked as a simple remittance, which is
    // what keeps invoice 11 out of the recompute.
    x("insert into FAT_CODFISCAL_OPERACAO (EMPRESA, REVENDA, CODFISCAL_OPERACAO, SIMPLES_REMESSA_FCA) values (1, 3, "
      "5102, 'N')");
    x("insert into FAT_CODFISCAL_OPERACAO (EMPRESA, REVENDA, CODFISCAL_OPERACAO, SIMPLES_REMESSA_FCA) values (1, 3, "
      "5949, 'S')");

    // The running balances are wrong on purpose (99 units worth 999.00).
    for (int item = 8301; item <= 8309; ++item) Item(x, r, item, 99, 999, true, item == 8301 ? "12" : "NULL");
    // Different figures for each counter of 8301, so a history column filled from the wrong
    // counter shows up: the test expects 7, 2, 1 and 3 in their own columns and the two classes as
    // A1.
    x("update PEC_ITEM_REVENDA set DEMANDA_BALCAO = 7, DEMANDA_OFICINA = 2, DEMANDA_TELEMARK = 1, OCORRENCIA_VENDAS "
      "= 3, DEMANDA_MES = 10, CLASS_ABC = 'A', CLASS_XYZ = '1' where EMPRESA = 1 and REVENDA = 3 and ITEM_ESTOQUE = "
      "8301");
    // The recompute must start from these rows and not from the 99 units above. For 8301 it goes
    // from 10 units worth 100 to 12 worth 127.
    Abertura(x, r, 8301, 10, 100);
    Abertura(x, r, 8302, 4, 40);
    Abertura(x, r, 8303, 5, 50);
    Abertura(x, r, 8304, 1, 10);
    // Four units without value: the close gives them 0.01 each, so 0.04 is expected.
    Abertura(x, r, 8305, 4, 0);
    // A remainder of half a hundredth of a unit, which the close takes as no stock: both the
    // quantity and the 5.00 of value must end at zero.
    Abertura(x, r, 8306, 0.005, 5);
    Abertura(x, r, 8307, 2, 20);
    Abertura(x, r, 8309, 0, 0, 0, 3, 1);  // 8308 has no opening row

    // Purchases, sales, transfers and returns.
    Linhas(x, r, {1, "QE1", "2024-01-05", "F", 1001}, {{1, 8301, 5, 60}, {2, 8308, 2, 30}});
    Linhas(x, r, {2, "QV1", "2024-01-10", "F", 1002},
           {{1, 8301, 3, 33}, {2, 8304, 3, 30}, {3, 8303, 2, 20}, {4, 8301, 1, 11, "5102", "NULL", "NULL", "556"}});
    // Of the 4 units of 8302 worth 40, this transfer takes out 2 worth 20 and the next brings in 1
    // worth 12, which leaves 3 worth 32.
    Linhas(x, r, {3, "QT1", "2024-01-12", "F", 1003}, {{1, 8302, 2, 20}});
    Linhas(x, r, {4, "QT2", "2024-01-13", "F", 1004}, {{1, 8302, 1, 12}});
    // An exit of subtype S, operation 777. The return below names 777 as its original, so neither
    // may change 8303: counting only one of the pair would give 2 or 4 units instead of 3.
    Linhas(x, r, {5, "QS1", "2024-01-03", "F", 777}, {{1, 8303, 1, 10}});
    Linhas(x, r, {6, "QD1", "2024-01-20", "F", 1006, "777"}, {{1, 8303, 1, 10}});
    // The return of a sale that did count, operation 1002 of invoice 2, so it puts 1 unit and
    // 11.00 back into 8301.
    Linhas(x, r, {7, "QD1", "2024-01-21", "F", 1007, "1002"}, {{1, 8301, 1, 11}});
    // Moves the recompute leaves out, all of item 8307 but one.
    Linhas(x, r, {8, "QX1", "2024-01-15"}, {{1, 8307, 1, 10}});
    // Left out because it is cancelled.
    Linhas(x, r, {9, "QV1", "2024-01-15", "C"}, {{1, 8307, 1, 10}});
    // Left out because it falls on the first day after the closed month; invoice 16 tests the
    // other end with the last day before it.
    Linhas(x, r, {10, "QV1", "2024-02-01"}, {{1, 8307, 1, 10}});
    // Left out for its operation 5949, the simple remittance.
    Linhas(x, r, {11, "QV1", "2024-01-15"}, {{1, 8307, 1, 10, "5949"}});
    // Two lines that differ only in SEM_ESTOQUE. The one with N is left out and the one with S
    // counts, which takes 8307 from 2 units worth 20 to 1 worth 10.
    Linhas(x, r, {12, "QV1", "2024-01-15"},
           {{1, 8307, 1, 10, "5102", "480", "N"}, {2, 8307, 1, 10, "5102", "480", "S"}});
    // Subtype Z ships from a warehouse customer's own stock: the 2 units of 8301 come off customer
    // 555's 4 and leave the branch's balance as it was. Customer 555 has no January row for 8307,
    // and the close must not create one for February.
    Linhas(x, r, {13, "QZ1", "2024-01-16", "F", 0, "NULL", 555}, {{1, 8307, 1, 10}, {2, 8301, 2, 22}});
    // Left out for its subtype P.
    Linhas(x, r, {14, "QP1", "2024-01-16"}, {{1, 8307, 1, 10}});
    Linhas(x, r, {15, "QX2", "2024-01-16"}, {{1, 8307, 1, 10}});
    Linhas(x, r, {16, "QV1", "2023-12-31"}, {{1, 8307, 1, 10}});

    // Warehouse customers' stock of the closed month.
    for (const char* w : {"(8301, 555, 4)", "(8301, 556, 7)", "(8302, 555, 5)", "(8304, 555, -3)"})
        x(std::string("insert into PEC_ITEM_ARMAZEM (EMPRESA, REVENDA, ANO, MES, ITEM_ESTOQUE, CLIENTE_ARMAZEM, "
                      "QUANTIDADE) values (1, 3, 2024, 1, ") +
          std::string(w).substr(1));

    // Workshop requests, service-order parts, counter and boutique.
    x("insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, GAR_RECALL_FCA) values (1, 3, 50, 1, 'N')");
    // Request 2 is a recall, so parts requested or used under it do not count as committed stock.
    x("insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, GAR_RECALL_FCA) values (1, 3, 50, 2, 'S')");
    // The request a row belongs to is its second number, NRO_SOLICITACAO. The 1.5 in situation 2
    // and the 0.5 in situation 4 make the 2 expected as QTD_ORCADA; the 4 belongs to the recall
    // and the 9 is in situation 1. The quantities differ so that a wrong total tells which row
    // slipped in.
    for (const char* s : {"(1, 1, 1.5, 2)", "(4, 1, 0.5, 4)", "(2, 2, 4, 2)", "(3, 1, 9, 1)"})
        x(std::string("insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, ITEM_ESTOQUE, SOLICITACAO, "
                      "NRO_SOLICITACAO, QTD_ALOCADA, SITUACAO) values (1, 3, 50, 8308, ") +
          std::string(s).substr(1));
    // Only the first two rows count, 2 + 1 = 3 for QTD_ALOCADA. The 5 is of kind 3, the 6 is not
    // in situation R and the 8 belongs to the recall request.
    for (const char* o :
         {"(1, 1, 2, 'R', 1)", "(2, 1, 1, 'R', 2)", "(3, 1, 5, 'R', 3)", "(4, 1, 6, 'A', 1)", "(5, 2, 8, 'R', 1)"})
        x(std::string("insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, CONTATO, ITEM_ESTOQUE, NRO_LANCAMENTO, "
                      "NRO_SOLICITACAO, QUANTIDADE, SITUACAO, TIPO_LANCAMENTO) values (1, 3, 900, 50, 8308, ") +
          std::string(o).substr(1));
    // The 1 goes to QTD_NEGOCIACAO and the 0.5, marked as a boutique contact, to
    // QTD_NEGOCIACAO_BOUTIQUE. The 7 is not committed and counts in neither.
    for (const char* b : {"(60, 1, 'S', 'N')", "(61, 0.5, 'S', 'S')", "(62, 7, 'N', 'N')"})
        x(std::string("insert into PEC_PECA_BALCAO (EMPRESA, REVENDA, ITEM_ESTOQUE, ATENDE_BALCAO, QTDE_COMPROMETIDA, "
                      "COMPROMETIDO, CONTATO_BOUTIQUE) values (1, 3, 8308, ") +
          std::string(b).substr(1));
    // Document 70 falls in January and gives QTD_BOUTIQUE its 3. Document 71 is dated 2 February,
    // after the closed month, so its 9 must not be added.
    x("insert into PEC_BOUTIQUE_CAPA (EMPRESA, REVENDA, DOCUMENTO, DATA_EMISSAO) values (1, 3, 70, '2024-01-22')");
    x("insert into PEC_BOUTIQUE_ITEM (EMPRESA, REVENDA, DOCUMENTO, SEQUENCIA, ITEM_ESTOQUE, QUANTIDADE) values (1, 3, "
      "70, 1, 8308, 3)");
    x("insert into PEC_BOUTIQUE_CAPA (EMPRESA, REVENDA, DOCUMENTO, DATA_EMISSAO) values (1, 3, 71, '2024-02-02')");
    x("insert into PEC_BOUTIQUE_ITEM (EMPRESA, REVENDA, DOCUMENTO, SEQUENCIA, ITEM_ESTOQUE, QUANTIDADE) values (1, 3, "
      "71, 1, 8308, 9)");

    // Future deliveries of 8309: a simple invoice for 5, deliveries of 6 on
    // orders; a cancelled simple sale invoice is left out.
    Capa(x, r, {20, "QE1", "2024-01-08", "A", 0, "NULL", 12345678909, "'S', 'N', 'N', 'N'"});
    // A simple invoice has no item lines: the part stands in a free-description line of type P,
    // under its public code. These 5 units raise the future deliveries of 8309 from 3 to 8.
    x("insert into FAT_MOVIMENTO_DESC_LIVRE (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
      "CONTADOR, TIPO, CODIGO_ITEM, QUANTIDADE) values (1, 3, 20, '1', 'QE1', 1, 'P', 'ENC8309', 5)");
    // The second flag marks the delivery of an order for future delivery. Its two lines take 4 + 2
    // = 6 off the 8, which leaves the 2 the test expects.
    Linhas(
        x, r, {21, "QV1", "2024-01-25", "F", 0, "NULL", 12345678909, "'N', 'S', 'N', 'N'"},
        {{1, 8309, 4, 40, "NULL", "NULL", "NULL", "NULL", "F"}, {2, 8309, 2, 20, "NULL", "NULL", "NULL", "NULL", "F"}});
    // The third flag makes this a simple sale invoice, but its status is C. If its 4 units
    // counted, QTD_VENDA_FUTURA would not stay at the 1 of the opening row.
    Capa(x, r, {22, "QV1", "2024-01-26", "C", 0, "NULL", 12345678909, "'N', 'N', 'S', 'N'"});
    x("insert into FAT_MOVIMENTO_DESC_LIVRE (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
      "CONTADOR, TIPO, CODIGO_ITEM, QUANTIDADE) values (1, 3, 22, '1', 'QV1', 1, 'P', 'ENC8309', 4)");
}

// Fills the database for the whole suite over a connection of its own. ModuleSuite receives it as
// the preparation step; it closes the connection before returning, and a statement that fails
// stops the set-up instead of one test.
void PreparaBanco(const std::string& arquivo) {
    dms::db::Connection c;
    c.SetKind("INTERBASE");
    dms::db::DriverSettings d;
    d.driverName = "Firebird";
    d.connectionName = "FBConnection";
    d.params = {"EnableBCD=False",     "BlobSize=-1",      "SQLDialect=3",
                "DataBase=" + arquivo, "User_Name=sysdba", "Password=masterkey"};
    c.SetDriver(d);
    c.Open();
    Escritor x{c};
    MesDeDemonstracao(x);

    // 1.4: a close whose month snapshot meets a database error.
    Revenda(x, 4);
    Item(x, 4, 8401, 6, 60);
    // The January row is what the close copies into February, and that copy is the insert the
    // trigger below rejects.
    x("insert into PEC_ITEM_ARMAZEM (EMPRESA, REVENDA, ANO, MES, ITEM_ESTOQUE, CLIENTE_ARMAZEM, QUANTIDADE) values "
      "(1, 4, 2024, 1, 8401, 555, 3)");
    // The division by zero happens only on an insert for branch 4 and month 2. Other branches can
    // copy their rows, and the test can still update branch 4's January row, because the trigger
    // does not run on updates.
    x("create trigger TESTE_FALHA_ARMAZEM for PEC_ITEM_ARMAZEM before insert as begin if (new.REVENDA = 4 and "
      "new.MES = 2) then new.QUANTIDADE = 1 / 0; end");

    // 1.5: the first close after a data conversion.
    Revenda(x, 5, "S");
    // Four units with a negative value, worth 0.01 each after the close, so 0.04 is expected and
    // not -10.
    Item(x, 5, 8501, 4, -10);
    // A history row of February, the very month the test closes. For branch 3 such a row stops the
    // close; here the close must go through and leave no history row of the branch behind.
    x("insert into PEC_DEMANDA_HISTORICA (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, DEMANDABALCAO) values (1, 5, 8501, "
      "2024, 2, 8)");
    x("insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, ENTRADA_SAIDA, TIPO, SUBTIPO_TRANSACAO) values (1, "
      "'QV5', 'S', 'S', 'N')");
    x("insert into FAT_CODFISCAL_OPERACAO (EMPRESA, REVENDA, CODFISCAL_OPERACAO, SIMPLES_REMESSA_FCA) values (1, 5, "
      "5102, 'N')");
    // A February sale that a recompute would take off, leaving 3 units. The test expects 4, which
    // shows that the recompute was skipped.
    Linhas(x, 5, {1, "QV5", "2024-02-05"}, {{1, 8501, 1, 10}});

    // 1.6: 300 parts for the progress messages.
    Revenda(x, 6);
    // Three parts to each percent, so sending one message per part would repeat each percentage.
    for (int i = 0; i < 300; ++i) Item(x, 6, 8600 + i, 1, 10);

    // 1.7: an empty branch that sends its month-close e-mail; SMS of the month.
    Revenda(x, 7);
    // The mail account is left empty here; the e-mail test fills it in before each of its closes,
    // once its local servers have their ports.
    x("insert into CAC_PARAMETRO (EMPRESA, REVENDA) values (1, 7)");
    // Contacts 1 and 2 are the two sent messages of January and contact 3 the failed one. Contact
    // 2 was sent at 23:59 on the last day, which a comparison with the bare date of the 31st would
    // lose. Contact 4 is of February, 5 has another origin and 6 has no status.
    for (const char* s : {"(1, 'A', 'E', '2024-01-02 10:00:00')", "(2, 'A', 'E', '2024-01-31 23:59:00')",
                          "(3, 'A', 'F', '2024-01-15 08:00:00')", "(4, 'A', 'E', '2024-02-01 00:00:00')",
                          "(5, 'O', 'E', '2024-01-15 08:00:00')", "(6, 'A', NULL, '2024-01-15 08:00:00')"})
        x(std::string("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, ORIGEM, STATUS_SMS, DTA_ENVIO_SMS) values "
                      "(1, 7, ") +
          std::string(s).substr(1));

    // 1.8 and 1.9: the month opening of the classification.
    Revenda(x, 8);
    Revenda(x, 9);
    // Closed here so that the fixture holds neither the file nor a transaction when the tests'
    // sessions start to use it.
    c.Close();
}

// ---------------------------------------------------------------------------

// The callback messages of a call, and the answer to each.
struct Conversa {
    // In order of arrival, including the message that was answered with no.
    std::vector<std::string> mensagens;
    // Answers yes by default, so a test replaces it only when it wants to cancel.
    std::function<bool(const std::string&)> responde = [](const std::string&) { return true; };
    // The handler keeps a pointer to this object, so the Conversa must outlive the call it is
    // passed to and must not be moved or copied in between.
    dms::client::CallbackHandler Handler() {
        return [this](const std::string&, const Json& v) -> Json {
            // A message that is not a string is kept as its JSON text, so nothing the server sends
            // is missing from the list.
            const std::string m = v.is_string() ? v.get<std::string>() : v.dump();
            mensagens.push_back(m);
            return responde(m);
        };
    }
    bool Contem(const std::string& m) const {
        return std::find(mensagens.begin(), mensagens.end(), m) != mensagens.end();
    }
    // Whether the texts appear in this order (others may come between).
    bool EmOrdem(const std::vector<std::string>& textos) const {
        // Moving on after each match means that a text given twice must have arrived twice. The
        // test of the full close depends on this for the two pgbClassifica#$#0, one from the
        // snapshot and one from the recompute.
        auto it = mensagens.begin();
        for (const auto& t : textos) {
            it = std::find(it, mensagens.end(), t);
            if (it == mensagens.end()) return false;
            ++it;
        }
        return true;
    }
};

// The tests share one server and one database, and rows written by one are still there for the
// next. That is why each works on a branch of its own; branch 1.2 is named in one call only to
// show that it is not reached.
class EncerramentoTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() { ModuleSuite::SetUpTestSuite(PreparaBanco); }

protected:
    // Opens a session with the modules the close works with. NoModulo later finds this session's
    // TdmPecaServer by the session id.
    static std::unique_ptr<Client> Sessao() {
        return Session({{"TdmGeralServer", Json::array({""})}, {"TdmFuncoesGeraisServer", Json::array({""})}, {kPeca}});
    }
    // Runs a query for a single number through the server. A result that is not a number, such as
    // null, makes the JSON conversion throw and ends the test.
    static double Num(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLFloat", {sql}).result.get<double>();
    }
    static std::string Txt(Client& c, const std::string& sql) { return SqlText(c, sql).get<std::string>(); }
    // A date column of a branch's row as yyyymmdd.
    static int Data(Client& c, const std::string& coluna, const std::string& tabela, int revenda) {
        // Packs the date into one integer that can be compared directly: 29 February 2024 becomes
        // 2024 * 10000 + 2 * 100 + 29 = 20240229.
        return static_cast<int>(Num(c, fmt::format("select extract(year from {0}) * 10000 + extract(month from {0}) * "
                                                   "100 + extract(day from {0}) from {1} where EMPRESA = 1 and REVENDA "
                                                   "= {2}",
                                                   coluna, tabela, revenda)));
    }
    // The assertion records a fatal failure but returns only from this helper, so the calling test
    // carries on after it.
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    template <class F>
    static auto NoModulo(Client& c, F f) {
        // The server runs in this process, so the test can reach the session's module object
        // directly instead of through a call. The scope lasts until f has returned, so f runs with
        // this session set.
        dms::transport::SessionScope scope(dms::SessionById(c.SessionId()));
        dms::TdmPecaServer* m = dms::ListaUnitDatasnap()->ListofdmPecaServer.Get(c.SessionId());
        EXPECT_NE(m, nullptr);
        return f(*m);
    }
    // Sets the month to be closed on the session only; DTA_PROCESSAMENTO of the branch stays as it
    // is. A close that goes through moves the session's date on, so closing the same month again
    // needs this call first.
    static void DataProcessamento(Client& c, int ano, int mes, int dia) {
        NoModulo(c, [&](dms::TdmPecaServer& m) {
            m.Aplicacao->SetDataProcessamento(kdt::EncodeDate(ano, mes, dia));
            return 0;
        });
    }
    static double DataDaSessao(Client& c) {
        return NoModulo(c, [](dms::TdmPecaServer& m) { return m.Aplicacao->DataProcessamento(); });
    }
    // empRev holds one company.branch per line. The result lists the branches that were closed,
    // each followed by a blank, as in "1.3 ", and is empty when the close was cancelled. An error
    // on the server arrives as a ServerError.
    static std::string Encerra(Client& c, const std::string& empRev, Conversa& conversa) {
        return c.Call(kPeca, "EncerraMes", {empRev, kCallback}, conversa.Handler()).result.get<std::string>();
    }
    // What a close must leave untouched when it does not go through.
    static std::vector<double> EstadoDa3(Client& c) {
        // Nine parts with three columns each give the first 27 values; the six single figures
        // follow from index 27. The first test reads index 27 + 2, so these queries must keep
        // their order.
        std::vector<double> v;
        for (int item = 8301; item <= 8309; ++item)
            for (const char* col : {"QTD_CONTABIL", "VAL_ESTOQUE", "DEMANDA_BALCAO"})
                v.push_back(Num(c, fmt::format("select {} from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 3 and "
                                               "ITEM_ESTOQUE = {}",
                                               col, item)));
        for (const char* sql :
             {"select count(*) from PEC_ESTOQUEINICIAL where EMPRESA = 1 and REVENDA = 3 and ANO = 2024 and MES = 2",
              "select count(*) from PEC_ITEM_ARMAZEM where EMPRESA = 1 and REVENDA = 3 and ANO = 2024 and MES = 2",
              "select QUANTIDADE from PEC_ITEM_ARMAZEM where EMPRESA = 1 and REVENDA = 3 and ANO = 2024 and MES = 1 "
              "and ITEM_ESTOQUE = 8304",
              "select count(*) from PEC_DEMANDA_HISTORICA where EMPRESA = 1 and REVENDA = 3",
              "select CONTADOR_ARQUIVO_VEGA from MBB_PARAMETRO where EMPRESA = 1 and REVENDA = 3",
              "select extract(month from DTA_PROCESSAMENTO) from GER_REVENDA where EMPRESA = 1 and REVENDA = 3"})
            v.push_back(Num(c, sql));
        return v;
    }
};

// ===========================================================================

TEST_F(EncerramentoTest, ACancelledOrRefusedCloseLeavesTheMonthOpenThenTheCloseRecomputesEveryBalance) {
    auto c = Sessao();
    // Taken before the first attempt and compared after each one, so anything left behind by one
    // cancelled close fails its own round and not a later one.
    const auto antes = EstadoDa3(*c);
    ASSERT_DOUBLE_EQ(antes[27 + 2], -3);  // a negative warehouse quantity, cleaned only by a close

    // Each way a close of 1.3 stops: the second branch is never reached.
    struct Parada {
        const char* nome;
        // The first answer accepts only the progress 0 and refuses the later ones. The second
        // refuses 33 a single time and only in the recompute; since later questions get yes again,
        // the server has to remember the refusal. The third refuses the text that ends the
        // recompute, when all the work of the branch has been done.
        std::function<bool(const std::string&, bool)> responde;  // (message, in the recompute)
        bool demandaExistente = false;
    } paradas[] = {
        {"the user cancels on the snapshot's progress",
         [](const std::string& m, bool) { return m.rfind("pgbClassifica#$#", 0) != 0 || m == "pgbClassifica#$#0"; }},
        {"the user cancels once during the recompute's walk and then answers yes again",
         [](const std::string& m, bool recalculo) { return !(recalculo && m == "pgbClassifica#$#33"); }},
        {"the user cancels at the recompute's last message",
         [](const std::string& m, bool) { return m != "lblInfo.Caption#$#Encerramento Executado! Emp/Rev: 1.3 "; }},
        {"the closed month's demand history is already there", [](const std::string&, bool) { return true; }, true},
    };
    for (const Parada& p : paradas) {
        SCOPED_TRACE(p.nome);
        // The history row must exist before the close starts, and one part of the branch is enough
        // to have the month refused.
        if (p.demandaExistente)
            Dml(*c,
                "insert into PEC_DEMANDA_HISTORICA (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES) values (1, 3, 8302, "
                "2024, 1)");
        DataProcessamento(*c, 2024, 1, 31);
        Conversa conversa;
        // The snapshot and the recompute send the same progress texts. The message that opens the
        // recompute sets this flag, and from then on a percentage belongs to the second walk. It
        // starts at false again in each round.
        bool recalculo = false;
        conversa.responde = [&](const std::string& m) {
            if (m.find("Fazendo conferências") != std::string::npos) recalculo = true;
            return p.responde(m, recalculo);
        };
        // Branch 1.2 stands after the one that stops. A stop ends the whole list, so the result is
        // empty and no message for 1.2 may appear.
        EXPECT_EQ(Encerra(*c, "1.3\n1.2", conversa), "");
        ASSERT_FALSE(conversa.mensagens.empty());
        EXPECT_EQ(conversa.mensagens.back(), "lblInfo.Caption#$#Encerramento Cancelado!  ");
        EXPECT_FALSE(conversa.Contem("lblInfo.Caption#$#Encerrando Período.Aguarde... Emp/Rev: 1.2"));
        // The cancelled close must have ended its transaction; otherwise the next round would
        // start inside it.
        EXPECT_FALSE(Answer(*c, kConexao, "EmTransacao").get<bool>());
        if (p.demandaExistente) {
            EXPECT_TRUE(
                conversa.Contem("mtError#$#[Erro 2053] Emp/Rev/Mes/Ano [1.3 ] [1] [2024] já possui registros "
                                "na demanda histórica.#$#Encerramento Cancelado!"));
            // Removed before the comparison below, because the number of history rows is part of
            // the state. The branch had none before, so deleting them all restores it.
            Dml(*c, "delete from PEC_DEMANDA_HISTORICA where EMPRESA = 1 and REVENDA = 3");
        }
        // Compared exactly and without a tolerance: these values must not have been written again,
        // not even with an equal result.
        EXPECT_EQ(EstadoDa3(*c), antes);
        EXPECT_DOUBLE_EQ(DataDaSessao(*c), kdt::EncodeDate(2024, 1, 31));
    }

    // The close itself; lines without a company and a branch are skipped.
    DataProcessamento(*c, 2024, 1, 31);
    Conversa conversa;
    EXPECT_EQ(Encerra(*c, "0.1\n\n1.3\n", conversa), "1.3 ");
    EXPECT_EQ(conversa.mensagens.front(), "lblInfo.Caption#$#Encerrando Período.Aguarde... Emp/Rev: 1.3");
    EXPECT_TRUE(conversa.EmOrdem(
        {"lblInfo.Caption#$#Encerrando Período.Aguarde... Emp/Rev: 1.3", "pgbClassifica#$#0",
         "lblInfo.Caption#$#1a. parte do encerramento Executado! Emp/Rev: 1.3 ",
         "lblInfo.Caption#$#Fazendo conferências. Aguarde... Emp/Rev: 1.3 ", "pgbClassifica#$#0", "pgbClassifica#$#100",
         "lblInfo.Caption#$#Encerramento Executado! Emp/Rev: 1.3 ", "lblInfo.Caption#$#Encerramento Executado!  ",
         "lblInfo.Caption#$#Classificando Itens. Aguarde...Emp/Rev: 1.3"}))
        << Json(conversa.mensagens).dump(1);

    // The balances worked out by hand.
    struct Esperado {
        int item;
        double qtd, valor;
    } esperados[] = {
        {8301, 12, 127},  // 10 + 5 - 3 + 1 (return of a sale) - 1 = 12; 100 + 60 - 33 + 11 - 11
        {8302, 3, 32},    // transfers: 4 - 2 + 1; 40 - 20 + 12
        {8303, 3, 30},    // 5 - 2; the exit of subtype S and its return change nothing
        {8304, 0, 0},     // sold beyond its stock
        {8305, 4, 0.04},  // no value left: 0.01 a unit
        {8306, 0, 0},     // 0.005 units
        {8307, 1, 10},    // only the Renault order line without stock counts
        {8308, 2, 30},    // no opening row
        {8309, 0, 0},
    };
    // The close writes the balance twice, in the branch's current row and in February's opening
    // stock, and the two must agree. Only the opening stock has a year and a month to filter by.
    for (const auto& e : esperados)
        for (const char* tabela : {"PEC_ITEM_REVENDA", "PEC_ESTOQUEINICIAL"}) {
            const std::string w =
                fmt::format(" from {} where EMPRESA = 1 and REVENDA = 3 and ITEM_ESTOQUE = {}{}", tabela, e.item,
                            tabela == std::string("PEC_ESTOQUEINICIAL") ? " and ANO = 2024 and MES = 2" : "");
            EXPECT_NEAR(Num(*c, "select QTD_CONTABIL" + w), e.qtd, 1e-9) << tabela << " " << e.item;
            EXPECT_NEAR(Num(*c, "select VAL_ESTOQUE" + w), e.valor, 1e-9) << tabela << " " << e.item;
        }
    // Committed quantities of 8308, and the other items' reset to nothing.
    for (const char* tabela : {"PEC_ITEM_REVENDA", "PEC_ESTOQUEINICIAL"}) {
        const std::string extra = tabela == std::string("PEC_ESTOQUEINICIAL") ? " and ANO = 2024 and MES = 2" : "";
        auto col = [&](const char* coluna, int item) {
            return Num(*c, fmt::format("select {} from {} where EMPRESA = 1 and REVENDA = 3 and ITEM_ESTOQUE = {}{}",
                                       coluna, tabela, item, extra));
        };
        SCOPED_TRACE(tabela);
        EXPECT_DOUBLE_EQ(col("QTD_ORCADA", 8308), 1.5 + 0.5);  // requests 2 and 4, not the recall's nor status 1
        EXPECT_DOUBLE_EQ(col("QTD_ALOCADA", 8308), 2 + 1);     // 'R' entries of kinds 1 and 2 outside a recall
        EXPECT_DOUBLE_EQ(col("QTD_NEGOCIACAO", 8308), 1);
        EXPECT_DOUBLE_EQ(col("QTD_NEGOCIACAO_BOUTIQUE", 8308), 0.5);
        EXPECT_DOUBLE_EQ(col("QTD_BOUTIQUE", 8308), 3);
        EXPECT_DOUBLE_EQ(col("QTD_ORCADA", 8301), 0);
        EXPECT_DOUBLE_EQ(col("QTD_NEGOCIACAO", 8301), 0);
        EXPECT_DOUBLE_EQ(col("QTD_ENTREGA_FUTURA", 8309), 2);  // 3 + 5 - 6
        EXPECT_DOUBLE_EQ(col("QTD_VENDA_FUTURA", 8309), 1);    // the cancelled simple sale is left out
        EXPECT_DOUBLE_EQ(col("QTD_ENTREGA_FUTURA", 8301), 0);
    }
    // Warehouse customers: moves of the month carried, others copied.
    const std::map<std::pair<int, int>, double> armazem{
        {{8301, 555}, 2}, {{8301, 556}, 6}, {{8302, 555}, 5}, {{8304, 555}, 0}};
    // January had four rows and February must have the same four, with none added for 8307.
    // Customer 555 goes from 4 to 2 in 8301 through invoice 13, customer 556 from 7 to 6 through
    // invoice 2, the 5 of 8302 are copied, and the -3 of 8304 becomes 0.
    EXPECT_EQ(Num(*c,
                  "select count(*) from PEC_ITEM_ARMAZEM where EMPRESA = 1 and REVENDA = 3 and ANO = 2024 and MES "
                  "= 2"),
              4);
    for (const auto& [k, q] : armazem)
        EXPECT_DOUBLE_EQ(
            Num(*c, fmt::format("select QUANTIDADE from PEC_ITEM_ARMAZEM where EMPRESA = 1 and REVENDA = 3 "
                                "and ANO = 2024 and MES = 2 and ITEM_ESTOQUE = {} and CLIENTE_ARMAZEM = {}",
                                k.first, k.second)),
            q)
            << k.first << "/" << k.second;

    // The demand history of January, the counters cleared, the date moved.
    EXPECT_EQ(Num(*c,
                  "select count(*) from PEC_DEMANDA_HISTORICA where EMPRESA = 1 and REVENDA = 3 and ANO = 2024 and "
                  "MES = 1"),
              9);
    const std::string historico =
        " from PEC_DEMANDA_HISTORICA where EMPRESA = 1 and REVENDA = 3 and ITEM_ESTOQUE = "
        "8301 and ANO = 2024 and MES = 1";
    EXPECT_EQ(Num(*c, "select DEMANDABALCAO" + historico), 7);
    EXPECT_EQ(Num(*c, "select DEMANDAOFICINA" + historico), 2);
    EXPECT_EQ(Num(*c, "select DEMANDATELEMARK" + historico), 1);
    EXPECT_EQ(Num(*c, "select OCORRENCIAVENDAS" + historico), 3);
    EXPECT_EQ(Txt(*c, "select CLASS_ABC || CLASS_XYZ" + historico), "A1");
    // The fixture starts these counters above zero for all nine parts, so a counter left uncleared
    // makes the sum positive.
    EXPECT_EQ(Num(*c,
                  "select sum(DEMANDA_BALCAO + DEMANDA_OFICINA + DEMANDA_TELEMARK + OCORRENCIA_VENDAS + "
                  "DEMANDA_MES) from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 3"),
              0);
    // The date goes to the last day of the next month, here the 29th because 2024 is a leap year,
    // and not to the same day or a fixed number of days later.
    EXPECT_EQ(Data(*c, "DTA_PROCESSAMENTO", "GER_REVENDA", 3), 20240229);
    EXPECT_DOUBLE_EQ(DataDaSessao(*c), kdt::EncodeDate(2024, 2, 29));
    EXPECT_EQ(Num(*c, "select CONTADOR_ARQUIVO_VEGA from MBB_PARAMETRO where EMPRESA = 1 and REVENDA = 3"), 1);
    EXPECT_FALSE(Answer(*c, kConexao, "EmTransacao").get<bool>());
    // The opening stock's cost: the replacement cost when there is one (the
    // branch row's 12), else the register's.
    EXPECT_DOUBLE_EQ(Num(*c,
                         "select PRECO_CUSTO from PEC_ESTOQUEINICIAL where EMPRESA = 1 and REVENDA = 3 and "
                         "ITEM_ESTOQUE = 8301 and ANO = 2024 and MES = 2"),
                     12);
    EXPECT_DOUBLE_EQ(Num(*c,
                         "select PRECO_CUSTO from PEC_ESTOQUEINICIAL where EMPRESA = 1 and REVENDA = 3 and "
                         "ITEM_ESTOQUE = 8302 and ANO = 2024 and MES = 2"),
                     10);
    // The public price comes from the company's register, where Item writes 25; the branch row of
    // the fixture has none.
    EXPECT_DOUBLE_EQ(Num(*c,
                         "select PRECO_PUBLICO from PEC_ESTOQUEINICIAL where EMPRESA = 1 and REVENDA = 3 and "
                         "ITEM_ESTOQUE = 8302 and ANO = 2024 and MES = 2"),
                     25);

    // A second close of the same month is refused by its demand history.
    DataProcessamento(*c, 2024, 1, 31);
    Conversa outra;
    // The history written by the close above is what refuses this one: the same check as in the
    // fourth round, this time met with rows the close itself made.
    EXPECT_EQ(Encerra(*c, "1.3", outra), "");
    EXPECT_TRUE(
        outra.Contem("mtError#$#[Erro 2053] Emp/Rev/Mes/Ano [1.3 ] [1] [2024] já possui registros na demanda "
                     "histórica.#$#Encerramento Cancelado!"));
}

TEST_F(EncerramentoTest, ADatabaseErrorRollsTheBranchBackAndReachesTheClient) {
    auto c = Sessao();
    DataProcessamento(*c, 2024, 1, 31);
    Conversa conversa;
    // The trigger fails when the warehouse row is copied into February. The error has to reach the
    // client as an exception and not as an empty result, which would look like a cancelled close.
    EXPECT_THROW(Encerra(*c, "1.4", conversa), ServerError);
    // The session's transaction is closed and nothing of the branch remains.
    EXPECT_FALSE(Answer(*c, kConexao, "EmTransacao").get<bool>());
    // Opening stock and history must both be empty, so rows written before the failing insert went
    // back with it.
    EXPECT_EQ(Num(*c, "select count(*) from PEC_ESTOQUEINICIAL where EMPRESA = 1 and REVENDA = 4"), 0);
    EXPECT_EQ(Num(*c, "select count(*) from PEC_DEMANDA_HISTORICA where EMPRESA = 1 and REVENDA = 4"), 0);
    EXPECT_EQ(Data(*c, "DTA_PROCESSAMENTO", "GER_REVENDA", 4), 20240131);
    EXPECT_DOUBLE_EQ(DataDaSessao(*c), kdt::EncodeDate(2024, 1, 31));
    // Another session writes the branch's rows at once: nothing holds them.
    auto outra = Sessao();
    // A row version left uncommitted by the failed close would make this update wait or fail with
    // a conflict. The second update puts the 3 back.
    Dml(*outra, "update PEC_ITEM_ARMAZEM set QUANTIDADE = 4 where EMPRESA = 1 and REVENDA = 4");
    Dml(*outra, "update PEC_ITEM_ARMAZEM set QUANTIDADE = 3 where EMPRESA = 1 and REVENDA = 4");

    // A line that is not a company and a branch fails the call.
    EXPECT_THROW(Encerra(*c, "1.x", conversa), ServerError);
    // Without a dot there is no branch to read. Unlike 0.1 or an empty line, which are passed
    // over, this ends the call with an error.
    EXPECT_THROW(Encerra(*c, "13", conversa), ServerError);
}

TEST_F(EncerramentoTest, TheFirstCloseAfterAConversionSkipsTheRecomputeAndClearsTheFlag) {
    auto c = Sessao();
    DataProcessamento(*c, 2024, 2, 10);  // February is closed, March opened
    Conversa conversa;
    EXPECT_EQ(Encerra(*c, "1.5", conversa), "1.5 ");
    // The message that opens the recompute is missing, which tells that the step was not run at
    // all and did not just find the same balance.
    EXPECT_FALSE(conversa.Contem("lblInfo.Caption#$#Fazendo conferências. Aguarde... Emp/Rev: 1.5 "));
    EXPECT_EQ(Num(*c, "select count(*) from PEC_DEMANDA_HISTORICA where EMPRESA = 1 and REVENDA = 5"), 0);
    // No recompute: the February sale is not taken out; the negative value
    // is worth 0.01 a unit.
    EXPECT_DOUBLE_EQ(Num(*c,
                         "select QTD_CONTABIL from PEC_ESTOQUEINICIAL where EMPRESA = 1 and REVENDA = 5 and "
                         "ITEM_ESTOQUE = 8501 and ANO = 2024 and MES = 3"),
                     4);
    EXPECT_DOUBLE_EQ(Num(*c,
                         "select VAL_ESTOQUE from PEC_ESTOQUEINICIAL where EMPRESA = 1 and REVENDA = 5 and "
                         "ITEM_ESTOQUE = 8501 and ANO = 2024 and MES = 3"),
                     0.04);
    // The flag serves one close only: cleared to N, the next close of the branch recomputes its
    // balances.
    EXPECT_EQ(Txt(*c, "select EH_ENCERRAMES_CONVERSAO from GER_REVENDA where EMPRESA = 1 and REVENDA = 5"), "N");
    // The session stood on 10 February and the new date is still 31 March, so the day within the
    // closed month plays no part.
    EXPECT_EQ(Data(*c, "DTA_PROCESSAMENTO", "GER_REVENDA", 5), 20240331);
    EXPECT_DOUBLE_EQ(DataDaSessao(*c), kdt::EncodeDate(2024, 3, 31));
}

TEST_F(EncerramentoTest, TheSnapshotSendsEachWholePercentOnce) {
    auto c = Sessao();
    DataProcessamento(*c, 2024, 1, 31);
    Conversa conversa;
    ASSERT_EQ(Encerra(*c, "1.6", conversa), "1.6 ");
    const auto inicio = std::find(conversa.mensagens.begin(), conversa.mensagens.end(),
                                  "lblInfo.Caption#$#Encerrando Período.Aguarde... Emp/Rev: 1.6");
    const auto fim = std::find(inicio, conversa.mensagens.end(),
                               "lblInfo.Caption#$#1a. parte do encerramento Executado! Emp/Rev: 1.6 ");
    // One check covers both searches: if the opening message is missing, inicio is the end and fim
    // is too. It must come before the range below, which reads from inicio + 1.
    ASSERT_NE(fim, conversa.mensagens.end());
    std::vector<std::string> progresso(inicio + 1, fim), esperado;
    for (int i = 0; i <= 100; ++i) esperado.push_back("pgbClassifica#$#" + std::to_string(i));
    // Equal lists prove three things at once: no percentage repeated, none missing and no other
    // message in between. The 300 parts make 101 messages, from 0 to 100.
    EXPECT_EQ(progresso, esperado);
}

// ---------------------------------------------------------------------------
// The month-close e-mail against the e-mail tests' local SMTP servers.

class ServidoresEmail {
public:
    // Prepares a folder, a certificate and the servers in that order, since the servers are
    // started with the paths of the files made before them. A step that fails throws, so the test
    // stops before any close.
    ServidoresEmail() {
        // mkdtemp writes the final name over the six X, so this has to be a writable array and not
        // a pointer to a literal.
        char modelo[] = "/tmp/dms-encerramento-XXXXXX";
        if (!::mkdtemp(modelo)) throw std::runtime_error("mkdtemp");
        pasta = modelo;
        caFile = (pasta / "cert.pem").string();
        const std::string openssl =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
            "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
            (pasta / "key.pem").string() + "' -out '" + caFile + "' >/dev/null 2>&1";
        if (std::system(openssl.c_str()) != 0) throw std::runtime_error("openssl");
        const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        // The script takes its arguments by position: output folder, certificate, key and the file
        // that announces it is ready. That last path is also given to Inicia.
        std::vector<std::string> args{python, DMS_EMAIL_SERVERS_SCRIPT,     (pasta / "saida").string(),
                                      caFile, (pasta / "key.pem").string(), (pasta / "pronto.json").string()};
        processo.Inicia(args, pasta / "pronto.json", pasta / "servidores.log");
        portas = processo.portas;
    }
    // The servers are stopped before their folder is removed, because they write into it. The
    // error code keeps remove_all from throwing inside the destructor.
    ~ServidoresEmail() {
        processo.Para();
        std::error_code ec;
        fs::remove_all(pasta, ec);
    }
    // Reads back what the servers have stored, one JSON file per message. Before the first message
    // the folder may not exist, which gives an empty list.
    std::vector<Json> Recebidas() const {
        std::vector<fs::path> arquivos;
        if (fs::exists(pasta / "saida" / "smtp"))
            for (const auto& e : fs::directory_iterator(pasta / "saida" / "smtp"))
                if (e.path().extension() == ".json") arquivos.push_back(e.path());
        // Directory entries come in no particular order. The test takes the last element as the
        // newest message, so the file names have to sort by arrival.
        std::sort(arquivos.begin(), arquivos.end());
        std::vector<Json> todas;
        for (const auto& a : arquivos) todas.push_back(Json::parse(LerArquivo(a)));
        return todas;
    }
    fs::path pasta;
    std::string caFile;
    Json portas;
    dms::testing::ProcessoAuxiliar processo;
};

TEST_F(EncerramentoTest, TheMonthCloseEmailUsesStartTlsWhenOfferedAndLogsItsFailures) {
    auto c = Sessao();
    ServidoresEmail servidores;
    // The server in this process deciphers with the settings' key.
    kdt::SetCipherKey(Home().secrets().cipherKey);
    // Points branch 7's mail account at one of the local servers. The password is stored
    // enciphered, so the cipher key must already be set when this runs.
    auto conta = [&](int porta) {
        Dml(*c, fmt::format("update CAC_PARAMETRO set SERVIDOR_EMAIL_SMS = '127.0.0.1', PORTA_EMAIL_SMS = {}, "
                            "EMAIL_SMS = 'pecas@demo.example', USUARIO_EMAIL_SMS = 'remetente', SENHA_EMAIL_SMS = '{}' "
                            "where EMPRESA = 1 and REVENDA = 7",
                            porta, kdt::Cript("senha-correta")));
    };
    // Closes January three times in this test. Branch 7 has no parts, so no demand history arises
    // that would refuse the month, but the session's date has to be set back each time.
    auto encerra = [&] {
        DataProcessamento(*c, 2024, 1, 31);
        Conversa conversa;
        EXPECT_EQ(Encerra(*c, "1.7", conversa), "1.7 ");
    };

    // The server offers STARTTLS: the message travels encrypted, the
    // certificate checked against the test authority.
    dms::net::SetDefaultCaFile(servidores.caFile);
    conta(servidores.portas["starttls"].get<int>());
    encerra();
    auto recebidas = servidores.Recebidas();
    ASSERT_EQ(recebidas.size(), 1u);
    // A reference into recebidas, which is assigned again further down: use it only before that.
    // The body is copied out for the same reason.
    const Json& m = recebidas[0];
    EXPECT_FALSE(m["tls"].is_null());
    EXPECT_EQ(m["autenticado"], "remetente");
    EXPECT_EQ(m["assunto"], "Informações sobre o Vesk DMS: 1");
    EXPECT_EQ(m["para"], Json::array({"pecas@demo.example"}));
    EXPECT_EQ(m["cabecalhos"]["From"], "Tessal <pecas@demo.example>");
    EXPECT_EQ(m["cabecalhos"]["Reply-To"], "pecas@demo.example");
    EXPECT_EQ(m["tipo"], "text/plain");
    const std::string corpo = m["corpo"].get<std::string>();
    // The SMS figures come from the six contacts of the fixture: 2 sent and 1 failed, with the
    // ones of February, of the other origin and without a status left out.
    for (const char* linha : {"CNPJ: 11.222.333/0007-81", "Razão Social: Filial 7 Ltda", "Empresa/Revenda: 1.7",
                              "Programa:", "- Versão: 5.19", "- Data de compilação: 24/03/2026 - 13:10",
                              "Banco de Dados:", "- Nome: INTERBASE",
                              "Estatísticas das mensagens SMS:", "- Enviado(E): 2", "- Falhou(F): 1"})
        EXPECT_NE(corpo.find(linha), std::string::npos) << linha << "\n" << corpo;
    EXPECT_EQ(corpo.find("Recebido"), std::string::npos) << corpo;

    // A server that does not offer it gets the message in plain text.
    conta(servidores.portas["simples"].get<int>());
    encerra();
    recebidas = servidores.Recebidas();
    ASSERT_EQ(recebidas.size(), 2u);
    EXPECT_TRUE(recebidas[1]["tls"].is_null());

    // A certificate that does not check: no message, the close goes on, and
    // the failure is in the server log.
    dms::net::SetDefaultCaFile("");
    conta(servidores.portas["starttls"].get<int>());
    encerra();
    // Still the two messages of before. The close itself was already checked inside encerra, which
    // expects "1.7 " although the mail failed.
    EXPECT_EQ(servidores.Recebidas().size(), 2u);
    const auto& log = Server().ServerInterface().Log();
    ASSERT_TRUE(log.IsOpen());
    const std::string texto = LerArquivo(log.Path());
    // Searches from the end, so that it finds the entry of the last close and not one from an
    // earlier test that shares the log. The branch is then looked for from that position on.
    const auto linha = texto.rfind("TdmPecaServer.EncerraMes");
    ASSERT_NE(linha, std::string::npos) << texto;
    EXPECT_NE(texto.find("Emp/Rev 1.7", linha), std::string::npos) << texto.substr(linha);
    // Searches the whole log and not just the last entry: the account's password must not appear
    // in it in clear text.
    EXPECT_EQ(texto.find("senha-correta"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The published classification runs.

TEST_F(EncerramentoTest, AClosingDateInALaterYearNeverReopensAnEarlierMonth) {
    // In both cases the closing date must come out as it went in. For branch 8, 15 January 2025 is
    // later than the session's December 2024, yet comparing only the months, 1 against 12, would
    // reopen December. For branch 9 December really is the next month, but without a calendar it
    // cannot be opened.
    auto c = Sessao();
    struct Caso {
        int revenda;
        const char* encerramento;
        int depois;
    } casos[] = {
        // A later closing date in an earlier month of the year.
        {8, "2025-01-15", 20250115},
        // A month to be opened, but the branch has no working days in it.
        {9, "2024-11-30", 20241130},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.revenda);
        Dml(*c, fmt::format("update PEC_PARAMETRO set DATA_ENCERRAMENTO = '{}' where EMPRESA = 1 and REVENDA = {}",
                            k.encerramento, k.revenda));
        DataProcessamento(*c, 2024, 12, 31);
        Conversa conversa;
        // Calls the classification by itself, without a close before it. The result is not looked
        // at; what counts is the closing date left in the database.
        c->Call(kPeca, "ExecutaClassificacao", {kCallback, fmt::format("1.{}", k.revenda), false, false, "", -1, ""},
                conversa.Handler());
        EXPECT_EQ(Data(*c, "DATA_ENCERRAMENTO", "PEC_PARAMETRO", k.revenda), k.depois);
    }
}

// The demo dealership as loaded closes its month keeping every item's stock
// (its branches wait for their first close after a conversion) and
// classifies its parts over its calendar; each later close recomputes the
// stock from the opening stock the one before copied, and keeps it again.
// Three months in a row go through without an error message: the calendar
// covers the twelve months each classification reads, and every part in
// stock has a group with a frequency model.
TEST_F(EncerramentoTest, TheDemoDealershipClosesThreeMonthsInARowKeepingItsStock) {
    auto c = Sessao();
    // Checks the demo data before any close: it counts the active parts that have no group with a
    // frequency model. A gap there shows up here under its own query and not as an error message
    // of a later classification.
    EXPECT_EQ(Num(*c, "select count(*) from PEC_ITEM_REVENDA PIR join PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = "
                      "PIR.EMPRESA and PIE.ITEM_ESTOQUE = PIR.ITEM_ESTOQUE where PIR.EMPRESA = 1 and PIR.REVENDA "
                      "in (1, 2) and PIE.SITUACAO = 'A' and not exists (select 1 from PEC_GRUPO G join "
                      "PEC_MODELO_FREQUENCIA F on F.EMPRESA = G.EMPRESA and F.MODELO = G.MODELO where G.EMPRESA = "
                      "PIE.EMPRESA and G.MARCA = PIE.MARCA and G.GRUPO = PIE.GRUPO)"),
              0);
    // Count, quantities, values and a per-item weighting of the branch's stock.
    const auto figuras = [&](const std::string& tabela, const std::string& filtro) {
        // The two weighted sums notice stock that moved between items while the totals stayed the
        // same. With items 1 and 2 holding 5 and 3 units the sum is 1 * 5 + 2 * 3 = 11; swapped,
        // it is 13. The filter is added to the where clause, so it must be empty or begin with "
        // and".
        std::vector<double> v;
        for (const char* expr : {"count(*)", "sum(coalesce(QTD_CONTABIL, 0))", "sum(coalesce(VAL_ESTOQUE, 0))",
                                 "sum(ITEM_ESTOQUE * coalesce(QTD_CONTABIL, 0))",
                                 "sum(ITEM_ESTOQUE * coalesce(VAL_ESTOQUE, 0))"})
            v.push_back(Num(*c, fmt::format("select {} from {} where EMPRESA = 1 and REVENDA = 1{}", expr, tabela,
                                            filtro)));
        return v;
    };
    const auto item = [&](int codigo) {
        return std::pair{Num(*c, fmt::format("select QTD_CONTABIL from PEC_ITEM_REVENDA where EMPRESA = 1 and "
                                             "REVENDA = 1 and ITEM_ESTOQUE = {}",
                                             codigo)),
                         Num(*c, fmt::format("select VAL_ESTOQUE from PEC_ITEM_REVENDA where EMPRESA = 1 and "
                                             "REVENDA = 1 and ITEM_ESTOQUE = {}",
                                             codigo))};
    };
    const auto antes = figuras("PEC_ITEM_REVENDA", "");
    // Without stock the comparisons below would hold for an empty branch too, and the test would
    // prove nothing.
    ASSERT_GT(antes[0], 0);
    ASSERT_EQ(item(4101), (std::pair{40.0, 600.0}));

    // The demo's customers of 11 and 14 digits are special and due, so the
    // customer classification of each close takes them as well; they are put
    // back as they were afterwards.
    const std::vector<std::string> especiais{"12345678909", "98765432000198"};
    // Declared after the client, so it is destroyed first, while the session it was given still
    // exists.
    dms::testing::RestauraLinhas restaura(*c);
    for (const std::string& cliente : especiais) {
        const std::string onde = " from FAT_CLIENTE where CLIENTE = " + cliente;
        // The statement that restores the row is built from its present values, so this has to run
        // before the two updates below overwrite them. The date is read as text to go back into
        // the statement as a literal.
        restaura.Adiciona(
            "update FAT_CLIENTE set TIPOCLI = " +
            dms::testing::RestauraLinhas::Literal(SqlText(*c, "select TIPOCLI" + onde)) +
            ", DTA_ULTIMA_CLASSIFICACAO = " +
            dms::testing::RestauraLinhas::Literal(
                SqlText(*c, "select cast(DTA_ULTIMA_CLASSIFICACAO as varchar(30))" + onde)) +
            " where CLIENTE = " + cliente);
    }
    // An empty classification date makes the customer due in the first close. The later closes
    // have to stamp a new date over the one just written.
    Dml(*c, "update FAT_CLIENTE set TIPOCLI = '1', DTA_ULTIMA_CLASSIFICACAO = null where CLIENTE = 12345678909");
    Dml(*c, "update FAT_CLIENTE set TIPOCLI = '2', DTA_ULTIMA_CLASSIFICACAO = null where CLIENTE = 98765432000198");

    for (int mes = 1; mes <= 3; ++mes) {
        SCOPED_TRACE(mes);
        const int data = Data(*c, "DTA_PROCESSAMENTO", "GER_REVENDA", 1);
        // Taken from the branch's row each time, since the close before has moved it. The packed
        // number is split again: 20240131 gives 2024, 1 and 31.
        DataProcessamento(*c, data / 10000, data / 100 % 100, data % 100);
        Conversa conversa;
        ASSERT_EQ(Encerra(*c, "1.1", conversa), "1.1 ");
        // Both are stamped with the last day of the month after the closed one.
        // That is the day before the first of the month after next.
        int ano = data / 10000, mesDepois = data / 100 % 100 + 2;
        // Carries into the next year. A close of January gives month 3, and the day before 1 March
        // is the end of February; a close of December gives 14, which becomes February of the next
        // year and so 31 January.
        if (mesDepois > 12) mesDepois -= 12, ++ano;
        const double alvo = kdt::EncodeDate(ano, mesDepois, 1) - 1;
        // The query turns the date into days since 30 December 1899, the same count EncodeDate
        // gives, so both sides are plain day numbers.
        for (const std::string& cliente : especiais)
            EXPECT_DOUBLE_EQ(Num(*c, "select cast(DTA_ULTIMA_CLASSIFICACAO as date) - cast('1899-12-30' as date) "
                                     "from FAT_CLIENTE where CLIENTE = " +
                                         cliente),
                             alvo)
                << cliente;
        // The first close is the one after the conversion; the later ones recompute.
        EXPECT_EQ(conversa.Contem("lblInfo.Caption#$#Fazendo conferências. Aguarde... Emp/Rev: 1.1 "), mes > 1);
        EXPECT_TRUE(conversa.Contem("lblInfo.Caption#$#Encerramento Executado!  "));
        // The parts classification after the close finds the branch's calendar.
        EXPECT_TRUE(conversa.Contem("lblInfo.Caption#$#Classificando Itens. Aguarde...Emp/Rev: 1.1"));
        EXPECT_TRUE(conversa.Contem("lblInfo.Caption#$#Classificação Executada!"));
        // rfind with position 0 looks only at the beginning, so this rejects messages of the error
        // kind and not those that just contain the word.
        for (const std::string& m : conversa.mensagens) EXPECT_NE(m.rfind("mtError", 0), 0u) << m;
        // Compared with the figures from before the first close and not with last month's, so
        // small differences cannot add up unnoticed over the three months.
        EXPECT_EQ(figuras("PEC_ITEM_REVENDA", ""), antes);
        EXPECT_EQ(item(4101), (std::pair{40.0, 600.0}));
        // The opening stock of the month opened holds the same stock.
        const int nova = Data(*c, "DTA_PROCESSAMENTO", "GER_REVENDA", 1);
        // The session's date and the branch's row are moved separately, so they are checked
        // against each other after each close.
        EXPECT_DOUBLE_EQ(DataDaSessao(*c), kdt::EncodeDate(nova / 10000, nova / 100 % 100, nova % 100));
        EXPECT_EQ(figuras("PEC_ESTOQUEINICIAL", fmt::format(" and ANO = {} and MES = {}", nova / 10000,
                                                             nova / 100 % 100)),
                  antes);
    }
    EXPECT_EQ(Txt(*c, "select EH_ENCERRAMES_CONVERSAO from GER_REVENDA where EMPRESA = 1 and REVENDA = 1"), "N");
}

}  // namespace
