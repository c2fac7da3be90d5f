// The suite's fixture: one fresh embedded demo database with the suite's
// billing operations (invoices 96401-96499 of customers 96401-96499) and
// the session of financeiro_teste.h (company 1, branch 1, user 1). Steps run
// on that session's module inside a transaction rolled back afterwards, or
// over the wire.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "financeiro_teste.h"

namespace cancelamento_teste {

using namespace financeiro_teste;
using dms::CopiaMemoria;
using dms::db::Row;

// The finance operation of a billing operation of the suite.
inline int Operacao(int fatOperacao) { return fatOperacao + 500000; }

// A billing operation of branch 1 with one invoice (number = the billing
// operation, contact = the billing operation, department 10, user 1).
inline std::string Nota(int fat, const std::string& transacao, long long cliente, double total,
                        const std::string& colunas = "", const std::string& valores = "") {
    char t[1024];
    std::snprintf(t, sizeof t,
                  "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                  "TIPO_TRANSACAO, CONTADOR, FATOPERACAO, OPERACAO, CLIENTE, CONTATO, DEPARTAMENTO, USUARIO, "
                  "DTA_ENTRADA_SAIDA, TOT_NOTA_FISCAL, STATUS%s) values (1, 1, %d, '1', '%s', 1, %d, %d, %lld, %d, 10, "
                  "1, '2027-03-10', %.2f, 'F'%s)",
                  colunas.c_str(), fat, transacao.c_str(), fat, Operacao(fat), cliente, fat, total, valores.c_str());
    return t;
}

// The suite's payment conditions: 96401 term 30/60, 96402 pre-dated
// cheque, 96403 card with fee, 96404 cash, 96405 advance, 96406 bill with
// its own due date, 96407 customer's cheque, 96408 customer's card, 96409
// card with fee (T), 96410 term with automatic return.
inline void PreparaBanco(const std::string& database) {
    std::vector<std::string> linhas = {
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values "
        "(1, 96401, 'F', '30/60 dias')",
        "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 96401, 30, 50)",
        "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 96401, 60, 50)",
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values "
        "(1, 96402, 'P', 'Cheque pré-datado')",
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values "
        "(1, 96403, 'Q', 'Cartão parcelado')",
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values "
        "(1, 96404, 'D', 'Dinheiro')",
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values "
        "(1, 96405, 'A', 'Adiantamento')",
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values "
        "(1, 96406, 'N', 'Boleto')",
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values "
        "(1, 96407, 'H', 'Cheque do cliente')",
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values "
        "(1, 96408, 'R', 'Cartão do cliente')",
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO) values "
        "(1, 96409, 'T', 'Cartão com taxa')",
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO, DEVOLUCAO_AUTOMATICA) "
        "values (1, 96410, 'F', 'Prazo com devolução automática', 'S')",
        // A cash register open on the sale day and on the processing day.
        "insert into FIN_CAIXA (EMPRESA, REVENDA, CAIXA, DES_CAIXA, CAIXA_INATIVO, OPERACIONAL) values "
        "(1, 1, 964, 'Caixa de cancelamentos', 'N', 'S')",
        "insert into FIN_SALDO_CAIXA (EMPRESA, REVENDA, CAIXA, DTA_SALDO, DIA_ENCERRADO, VAL_SALDO) values "
        "(1, 1, 964, '2027-03-10', 'N', 0)",
        "insert into FIN_SALDO_CAIXA (EMPRESA, REVENDA, CAIXA, DTA_SALDO, DIA_ENCERRADO, VAL_SALDO) values "
        "(1, 1, 964, '2026-12-16', 'N', 0)",
        // A return of a sale.
        "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, ENTRADA_SAIDA, TIPO, "
        "SUBTIPO_TRANSACAO) values (1, 'D64', 'Devolução de venda', 'E', 'E', 'D')",

        // A sale paid by term, pre-dated cheque, card, cash and leaving an
        // advance to the customer.
        Nota(96401, "PV1", 96401, 700),
        CondicaoDaOperacao(96401, 96401, 1, 400),
        CondicaoDaOperacao(96401, 96402, 2, 150, ", NUMERO_CHEQUE, DTA_VENCIMENTO_CHEQUE", ", 96401, '2027-04-15'"),
        CondicaoDaOperacao(96401, 96403, 3, 100, ", NUMERO_PARCELAS_CARTAO", ", 1"),
        CondicaoDaOperacao(96401, 96404, 4, 100, ", CAIXA", ", 964"),
        CondicaoDaOperacao(96401, 96405, 5, -50),

        // A workshop sale paid with 600.00 of an advance of 1,000.00 that
        // already had 400.00 used.
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO, "
        "PAGAR_RECEBER) values (1, 1, 96402, '00', 96402, 'AD', 'PP', 1000, 'P')",
        "insert into FIN_TITULO_PAGAMENTO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_PAGAMENTO, "
        "VAL_PAGAMENTO, DTA_PAGAMENTO) values (1, 1, 96402, '00', 96402, 'AD', 1, 400, '2027-03-10')",
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, 96402, 96402)",
        "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, NRO_DIAS, TITULO, "
        "DUPLICATA, REVENDA_TITULO, CLIENTE_TITULO) values (1, 1, 96402, 1, 96405, 1, 96402, '00', 0, 96402)",
        Nota(96402, "PV1", 96402, 600),
        CondicaoDaOperacao(96402, 96405, 1, 600),

        // A purchase in two payables of 100.00.
        Nota(96403, "PE1", 96403, 200),
        CondicaoDaOperacao(96403, 96401, 1, 200),

        // A sale in a bill of 100.00 and a card of 100.00.
        Nota(96404, "PV1", 96404, 200),
        CondicaoDaOperacao(96404, 96406, 1, 100, ", DTA_VENCIMENTO_CHEQUE", ", '2027-04-10'"),
        CondicaoDaOperacao(96404, 96403, 2, 100, ", NUMERO_PARCELAS_CARTAO", ", 1"),

        // Sales whose titles each test writes itself: with the customer's
        // cheque and card and a pre-dated cheque; with term and card (T);
        // plain term sales.
        Nota(96405, "PV1", 96405, 300),
        CondicaoDaOperacao(96405, 96407, 1, 100, ", NUMERO_CHEQUE", ", 96451"),
        CondicaoDaOperacao(96405, 96408, 2, 100),
        CondicaoDaOperacao(96405, 96402, 3, 100, ", NUMERO_CHEQUE", ", 96453"),
        Nota(96406, "PV1", 96406, 200),
        CondicaoDaOperacao(96406, 96401, 1, 100),
        CondicaoDaOperacao(96406, 96409, 2, 100),
        Nota(96407, "PV1", 96407, 300),
        CondicaoDaOperacao(96407, 96401, 1, 300),
        Nota(96408, "PV1", 96408, 300),
        CondicaoDaOperacao(96408, 96401, 1, 300),
        Nota(96409, "PE1", 96409, 300),
        CondicaoDaOperacao(96409, 96401, 1, 300),

        // A sale (96411) and its return of 100.00 (96410), paid back in cash.
        Nota(96411, "PV1", 96411, 500),
        CondicaoDaOperacao(96411, 96401, 1, 500),
        Nota(96410, "D64", 96411, 100, ", FATOPERACAO_ORIGINAL", ", 96411"),
        CondicaoDaOperacao(96410, 96404, 1, 100, ", CAIXA", ", 964"),
    };
    for (int cliente = 96401; cliente <= 96420; ++cliente)
        linhas.push_back("insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR) values (" + std::to_string(cliente) +
                         ", 'Cliente " + std::to_string(cliente) + "', 'F')");
    dms::testing::ModuleSuite::RunStatements(database, linhas);
}

class CancelamentoTest : public SuiteFinanceiro<CancelamentoTest> {
public:
    static void SetUpTestSuite() { ModuleSuite::SetUpTestSuite(PreparaBanco); }

    // A title of the sale 96411 of customer 96411 (condition "null" for
    // none), marked or not for returns.
    static std::string TituloDaVenda(int titulo, int duplicata, const std::string& tipo, const std::string& status,
                                     double valor, const std::string& condicao, const std::string& exclui,
                                     const std::string& pagarReceber = "R") {
        char t[1024];
        std::snprintf(t, sizeof t,
                      "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, "
                      "VAL_TITULO, OPERACAO, FATOPERACAO, CONDICAO, EXCLUI_TITULO_NA_DEVOLUCAO, PAGAR_RECEBER) "
                      "values (1, 1, %d, '%02d', 96411, '%s', '%s', %.2f, 596411, 96411, %s, '%s', '%s')",
                      titulo, duplicata, tipo.c_str(), status.c_str(), valor, condicao.c_str(), exclui.c_str(),
                      pagarReceber.c_str());
        return t;
    }

protected:
    // The integration of a billing operation on the module, in the caller's
    // transaction (kind "N" integrates, "C" cancels).
    static bool Integra(Modulo& m, dms::db::Connection& db, int fat, const std::string& tipo,
                        CallbackGravado* cb = nullptr) {
        return m.IntegraFinanceiro(&db, 1, 1, fat, "INTERBASE", "S", tipo, "16/12/2026", cb, 1, "", "N", 0);
    }

    // A title of branch 1.1 (columns and values appended as given).
    static std::string Titulo(int titulo, int duplicata, int cliente, const std::string& tipo,
                              const std::string& status, double valor, int operacao, const std::string& colunas = "",
                              const std::string& valores = "", const std::string& pagarReceber = "R") {
        char t[1024];
        std::snprintf(t, sizeof t,
                      "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, "
                      "VAL_TITULO, OPERACAO, PAGAR_RECEBER%s) values (1, 1, %d, '%02d', %d, '%s', '%s', %.2f, %d, "
                      "'%s'%s)",
                      colunas.c_str(), titulo, duplicata, cliente, tipo.c_str(), status.c_str(), valor, operacao,
                      pagarReceber.c_str(), valores.c_str());
        return t;
    }
    // The row of a title (none when it is gone), of one customer when given.
    static std::vector<Row> LeTitulo(dms::db::Connection& db, int titulo, int duplicata, const std::string& tipo,
                                     long long cliente = -1) {
        return Linhas(db,
                      "select STATUS, OPERACAO, HISTORICO, DTA_CANCELAMENTO, USUARIO_OPERACAO, "
                      "CONTATO_SERVIU_BASE_PCC, DTA_ULTIMA_ALTERACAO, VAL_TITULO from FIN_TITULO where "
                      "EMPRESA = 1 and REVENDA = 1 and TITULO = :T and DUPLICATA = :D and TIPO = :Tipo and "
                      "(:Cliente = -1 or CLIENTE = :Cliente)",
                      {{"T", titulo}, {"D", Duplicata(duplicata)}, {"Tipo", tipo}, {"Cliente", cliente}});
    }
    static std::string Status(dms::db::Connection& db, int titulo, int duplicata, const std::string& tipo,
                              long long cliente = -1) {
        auto t = LeTitulo(db, titulo, duplicata, tipo, cliente);
        return t.empty() ? "(excluído)" : t[0]["STATUS"].AsString();
    }
};

}  // namespace cancelamento_teste
