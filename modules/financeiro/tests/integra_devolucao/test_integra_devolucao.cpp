// Returns of sales on the finance side: a sale integrated into receivable
// instalments, then its return invoice integrated over loopback TCP, and the
// titles read back field by field; the spreading of a return condition over
// the sale's open titles, the automatic return of an operation's value and
// the internal alerts, called on the session's module inside a transaction
// that is rolled back after each test.
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dms/nota_fiscal_devolucao.h"
#include "financeiro_teste.h"

namespace {

using namespace financeiro_teste;

// Drives the return of sales through two doors: Integra calls the finance service over the wire
// and leaves its rows in the database, while NoModulo hands a test the module and its connection
// directly. PreparaBanco must load the sales, conditions and titles first, because the tests find
// them by fixed numbers. In the direct tests Retorno or Operacao fills the module's in-memory
// note, then the spreading, the driver or DevolveValorOperacao runs, and the result is read from
// its record lists or with Texto on the same connection. Tests after Integra read with Le instead.
// Operation numbers follow one rule: OPERACAO is FATOPERACAO plus 500000.
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// A receivable of the sale's finance operation under the sale's condition.
std::string Titulo(int fatOperacao, int titulo, int duplicata, long long cliente, double valor, int condicao,
                   const std::string& status = "EM", const std::string& tipo = "CR") {
    // The formatted statement stays well under 512 characters with the short types, statuses and
    // amounts used here. snprintf would cut a longer one rather than overrun the array, and the
    // cut SQL would then be sent as it is. Values go in unescaped, so status and type must not
    // contain quotes.
    char texto[512];
    std::snprintf(
        texto, sizeof texto,
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO, "
        "PAGAR_RECEBER, OPERACAO, FATOPERACAO, CONDICAO, DEPARTAMENTO, TIPO_COBRANCA) values (1, 1, %d, '%02d', "
        "%lld, '%s', '%s', %.2f, 'R', %d, %d, %d, 10, 'S')",
        titulo, duplicata, cliente, tipo.c_str(), status.c_str(), valor, fatOperacao + 500000, fatOperacao, condicao);
    // The stored operation is derived from the billing one: a title built for 96600 gets OPERACAO
    // 596600. Tests rely on that sum to tell which operation a title belongs to.
    return texto;
}

// Gathers the whole scenario as SQL text and runs it in one go at the end, in the order pushed.
// That order matters: an update or delete that adjusts rows by number must come after the inserts
// it adjusts, or it would match nothing. Each scenario has its own invoice numbers, so a test that
// leaves rows behind does not change the titles of another.
void PreparaBanco(const std::string& database) {
    std::vector<std::string> linhas = {
        // The return of a sale comes in.
        "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, ENTRADA_SAIDA, TIPO, "
        "SUBTIPO_TRANSACAO) values (1, 'DV6', 'Devolução de venda', 'E', 'E', 'D')",
        // Customers: first instalments first (by default), last first, and
        // one with a setting the devolution does not know.
        "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR) values (96550, 'Cliente Crescente', 'F')",
        "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, COMO_ABATER_TITULOS_DEVOLUCAO) values "
        "(96551, 'Cliente Decrescente', 'F', 'D')",
        "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, COMO_ABATER_TITULOS_DEVOLUCAO) values "
        "(96552, 'Cliente Sem Ordem', 'F', 'X')",
        // The return's term condition, devolved automatically; an
        // aggregated-discount condition of new-vehicle sales.
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, BLOQUEIA_CREDITO, DES_CONDICAO, "
        "DEVOLUCAO_AUTOMATICA) values (1, 96550, 'F', 'N', 'Devolução a prazo', 'S')",
        "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 96550, 30, 100)",
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, BLOQUEIA_CREDITO, DES_CONDICAO, "
        "DEVOLUCAO_AUTOMATICA) values (1, 96551, 'F', 'N', 'Desconto agregado', 'S')",
        "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 96551, 0, 100)",
        "update or insert into VEI_PARAMETRO (EMPRESA, REVENDA, DESC_AGREGADO_CON_PAG_NOVOS) values (1, 1, 96551) "
        "matching (EMPRESA, REVENDA)",
    };
    // Captures the list by reference, so each call appends to the same vector that is run at the
    // end. It takes a vector because an invoice needs several statements, whereas a condition or a
    // title is a single one and is pushed directly.
    auto junta = [&linhas](const std::vector<std::string>& mais) {
        linhas.insert(linhas.end(), mais.begin(), mais.end());
    };

    // A: a sale of 1,000.00 in two instalments (30/60 days) returned for 700.00.
    junta(NotaComItem(96550, "PV1", 96550, 1000, "2027-03-10"));
    // Condition 9302 splits the sale into two equal instalments: 1,000.00 becomes two titles of
    // 500.00 when the sale is integrated. No title is inserted here, since the integration has to
    // create them.
    linhas.push_back(CondicaoDaOperacao(96550, 9302, 1, 1000));
    // The last two arguments extend the insert's column list and value list, so each begins with a
    // comma and they must match in number. Here they tie the return to sale 96550 through
    // FATOPERACAO_ORIGINAL, which is how the return finds the titles to reduce.
    junta(NotaComItem(96551, "DV6", 96550, 700, "2027-04-15", ", FATOPERACAO_ORIGINAL", ", 96550"));
    linhas.push_back(CondicaoDaOperacao(96551, 96550, 1, 700));
    // B: a customer who takes the last instalments first returns 450.00 of 600.00.
    junta(NotaComItem(96552, "PV1", 96551, 600, "2027-03-10"));
    linhas.push_back(CondicaoDaOperacao(96552, 9302, 1, 600));
    junta(NotaComItem(96553, "DV6", 96551, 450, "2027-04-15", ", FATOPERACAO_ORIGINAL", ", 96552"));
    linhas.push_back(CondicaoDaOperacao(96553, 96550, 1, 450));
    // C: a single title of 100.00 returned for 250.00: 150.00 left over.
    junta(NotaComItem(96554, "PV1", 96550, 100, "2027-03-10"));
    // Condition 9303 yields a single title, and the cheque due date is supplied through the extra
    // column. With 250.00 returned against 100.00 there is nowhere to place the remaining 150.00
    // but a new title.
    linhas.push_back(CondicaoDaOperacao(96554, 9303, 1, 100, ", DTA_VENCIMENTO_CHEQUE", ", '2027-04-10'"));
    junta(NotaComItem(96555, "DV6", 96550, 250, "2027-04-20", ", FATOPERACAO_ORIGINAL", ", 96554"));
    linhas.push_back(CondicaoDaOperacao(96555, 96550, 1, 250));

    // Sales whose titles the spreading reads: three open receivables of
    // 100.00; one of 100.00; an aggregated-discount title paid in full
    // beside an open receivable.
    junta(NotaComItem(96560, "PV1", 96550, 300, "2027-03-10"));
    linhas.push_back(CondicaoDaOperacao(96560, 9302, 1, 300));
    // Three equal titles numbered like the invoice, together the sale's 300.00. Equal amounts make
    // the order of reduction visible only through the instalment number, so the tests check that
    // as well as the values.
    for (int dup = 1; dup <= 3; ++dup) linhas.push_back(Titulo(96560, 96560, dup, 96550, 100, 9302));
    junta(NotaComItem(96561, "PV1", 96550, 100, "2027-03-10"));
    linhas.push_back(CondicaoDaOperacao(96561, 9302, 1, 100));
    linhas.push_back(Titulo(96561, 96561, 1, 96550, 100, 9302));
    junta(NotaComItem(96562, "PV1", 96550, 300, "2027-03-10"));
    // The sale of 300.00 is paid under two conditions, 200.00 on the ordinary one and 100.00 on
    // the aggregated-discount one. The matching titles below carry those same conditions, which is
    // what sets the second title apart.
    linhas.push_back(CondicaoDaOperacao(96562, 9302, 1, 200));
    linhas.push_back(CondicaoDaOperacao(96562, 96551, 2, 100));
    linhas.push_back(Titulo(96562, 96562, 1, 96550, 200, 9302));
    linhas.push_back(Titulo(96562, 96562, 2, 96550, 100, 96551, "PT"));
    // The payment belongs to department 12 while its title belongs to department 10. The
    // difference lets the reversal test show that the reversing row takes its department from the
    // payment and not from the title.
    linhas.push_back(
        "insert into FIN_TITULO_PAGAMENTO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_PAGAMENTO, "
        "VAL_PAGAMENTO, DEPARTAMENTO) values (1, 1, 96562, '02', 96550, 'CR', 1, 100, 12)");

    // An operation whose value is returned automatically: an outgoing one
    // and an incoming one, each with two open receivables of 200.00 marked
    // for automatic return and for reduction at return.
    junta(NotaComItem(96570, "PV1", 96550, 400, "2027-03-10"));
    linhas.push_back(CondicaoDaOperacao(96570, 9303, 1, 400, ", DTA_VENCIMENTO_CHEQUE", ", '2027-04-10'"));
    junta(NotaComItem(96572, "DV6", 96550, 400, "2027-03-10"));
    linhas.push_back(CondicaoDaOperacao(96572, 9306, 1, 400));
    // The titles are numbered one above the operation, 96571 and 96573. A test can therefore
    // separate them from a title created by the return, which has the same FATOPERACAO but another
    // number.
    for (int op : {96570, 96572})
        for (int dup = 1; dup <= 2; ++dup) {
            linhas.push_back(Titulo(op, op + 1, dup, 96550, 200, 96550));
            // Matches by title number only, so the run for the second instalment marks the first
            // one again, with no effect. It has to follow the insert, since Titulo leaves this
            // column out.
            linhas.push_back("update FIN_TITULO set EXCLUI_TITULO_NA_DEVOLUCAO = 'S' where TITULO = " +
                             std::to_string(op + 1));
        }
    // An outgoing operation whose own titles are of every kind the automatic
    // return must pass over, one open receivable and one partly settled
    // (40.00 paid, 10.00 returned earlier); its contact's proposal was paid
    // by an advance that a receivable of 150.00 took the place of.
    linhas.push_back(
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, BLOQUEIA_CREDITO, DES_CONDICAO, "
        "DEVOLUCAO_AUTOMATICA) values (1, 96552, 'F', 'N', 'Sem devolução automática', 'N')");
    // None of the ten titles that follow uses this invoice's number: they are 96581. Together with
    // 96582 for the proposal, that leaves any other title of operation 96580 recognisable as one
    // the return created.
    junta(NotaComItem(96580, "PV1", 96550, 1000, "2027-03-10"));
    linhas.push_back(CondicaoDaOperacao(96580, 9303, 1, 1000, ", DTA_VENCIMENTO_CHEQUE", ", '2027-04-10'"));
    // One own title of operation 96580, reduced to the columns on which the automatic return
    // decides. The field exclui holds SQL text with its own quotes, so that a real null can be
    // written as well as 'S'.
    struct Proprio {
        int duplicata;
        const char* tipo;
        const char* status;
        const char* exclui;
        int condicao;
    };
    // Instalment 1 is the eligible model and 2 to 9 each differ from it in one respect: status PT,
    // CA or DE, type CX, AD or CH, no reduction mark, or condition 96552, which has no automatic
    // return. Instalment 10 is partly settled and still eligible. A wrong result therefore points
    // at the single rule that failed.
    for (const Proprio& t : {Proprio{1, "CR", "EM", "'S'", 96550}, Proprio{2, "CR", "PT", "'S'", 96550},
                             Proprio{3, "CR", "CA", "'S'", 96550}, Proprio{4, "CR", "DE", "'S'", 96550},
                             Proprio{5, "CX", "EM", "'S'", 96550}, Proprio{6, "AD", "EM", "'S'", 96550},
                             Proprio{7, "CH", "EM", "'S'", 96550}, Proprio{8, "CR", "EM", "null", 96550},
                             Proprio{9, "CR", "EM", "'S'", 96552}, Proprio{10, "CR", "PP", "'S'", 96550}}) {
        linhas.push_back(Titulo(96580, 96581, t.duplicata, 96550, 100, t.condicao, t.status, t.tipo));
        linhas.push_back(std::string("update FIN_TITULO set EXCLUI_TITULO_NA_DEVOLUCAO = ") + t.exclui +
                         " where TITULO = 96581 and DUPLICATA = '" + Duplicata(t.duplicata) + "'");
    }
    // Payment of 40.00 on the partly settled title of 100.00. With the 10.00 returned below, its
    // open balance is 100 - 40 - 10 = 50.00, and that is the most the automatic return may take
    // from it.
    linhas.push_back(
        "insert into FIN_TITULO_PAGAMENTO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_PAGAMENTO, "
        "VAL_PAGAMENTO, DEPARTAMENTO) values (1, 1, 96581, '10', 96550, 'CR', 1, 40, 10)");
    // An earlier return already holds NRO_DEVOLUCAO 1 for this title, so the next one has to take
    // number 2. The value 10 is also how the test tells this row from the new ones.
    linhas.push_back(
        "insert into FIN_DEVOLUCAO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_DEVOLUCAO, "
        "VAL_DEVOLUCAO) values (1, 1, 96581, '10', 96550, 'CR', 1, 10)");
    // Two origin rows for the same title and billing operation, differing only in OPERACAO: 596580
    // here and 596581 in the next one. Returning the title must remove the first and leave the
    // second, which shows that the deletion also looks at OPERACAO.
    linhas.push_back(
        "insert into FIN_TITULO_ORIGEM (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, OPERACAO, FATOPERACAO, "
        "VAL_TITULO) values (1, 1, 96581, '01', 96550, 'CR', 596580, 96580, 100)");
    linhas.push_back(
        "insert into FIN_TITULO_ORIGEM (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, OPERACAO, FATOPERACAO, "
        "VAL_TITULO) values (1, 1, 96581, '01', 96550, 'CR', 596581, 96580, 100)");
    // CONTATO 96580 equals the contact that Operacao puts in the note for this operation, and that
    // is what connects the proposal with the return.
    linhas.push_back("insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO) values (1, 1, 96580, 96580)");
    linhas.push_back(
        "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, CONDICAO, "
        "VAL_PAGAMENTO, REVENDA_TITULO, TITULO, DUPLICATA, CLIENTE, TIPO) values (1, 1, 96580, 1, 1, 96550, 150, 1, "
        "96582, '00', 96550, 'AD')");
    // The advance and the receivable that took its place share number, instalment and customer,
    // and differ in type and status. Both belong to billing operations other than 96580, so they
    // can be reached only through the proposal and not as the operation's own titles.
    linhas.push_back(Titulo(96589, 96582, 0, 96550, 150, 96550, "PT", "AD"));
    linhas.push_back(Titulo(96590, 96582, 0, 96550, 150, 96550, "EM", "CR"));
    // Filters by number alone on purpose: both the advance and its receivable get the proposal and
    // the mark. The advance is nevertheless expected to stay as it is, because it is already paid.
    linhas.push_back("update FIN_TITULO set PROPOSTA = 96580, EXCLUI_TITULO_NA_DEVOLUCAO = 'S' where TITULO = 96582");

    // A sale paid by an advance condition ("B") whose advance a receivable
    // of another operation replaced, beside titles the spreading leaves out:
    // one from a costing formula, a cancelled one and one of another number.
    linhas.push_back(
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, BLOQUEIA_CREDITO, DES_CONDICAO, "
        "DEVOLUCAO_AUTOMATICA) values (1, 96553, 'B', 'N', 'Adiantamento da proposta', 'S')");
    junta(NotaComItem(96563, "PV1", 96550, 400, "2027-03-10"));
    linhas.push_back(CondicaoDaOperacao(96563, 96553, 1, 100));
    linhas.push_back(CondicaoDaOperacao(96563, 9302, 2, 300));
    // The paid advance of the sale itself. The next row is a receivable with the same number and
    // instalment under billing operation 96600, so its OPERACAO is 596600, and that number
    // identifies it in the spreading's list.
    linhas.push_back(Titulo(96563, 96563, 0, 96550, 100, 96553, "PT", "AD"));
    linhas.push_back(Titulo(96600, 96563, 0, 96550, 100, 96553, "EM", "CR"));
    // Both rows of instalment '00' receive the proposal, the advance and its replacement. The
    // restriction to '00' keeps the link off any other instalment of the same number.
    linhas.push_back("update FIN_TITULO set PROPOSTA = 96563 where TITULO = 96563 and DUPLICATA = '00'");
    linhas.push_back(Titulo(96563, 96563, 1, 96550, 100, 9302));
    linhas.push_back(Titulo(96563, 96563, 2, 96550, 100, 9302));
    // Instalment '02' is otherwise like '01', an open receivable of 100.00 under the same
    // condition, so the formula origin is the one reason it can be left out. The two rows below do
    // the same for a cancelled status and for a different title number.
    linhas.push_back("update FIN_TITULO set ORIGEM_FORMULA_CUSTEIO = '1' where TITULO = 96563 and DUPLICATA = '02'");
    linhas.push_back(Titulo(96563, 96563, 3, 96550, 100, 9302, "CA"));
    linhas.push_back(Titulo(96563, 96564, 1, 96550, 100, 9302));
    // A sale with titles but without invoice lines.
    junta(NotaComItem(96565, "PV1", 96550, 100, "2027-03-10"));
    linhas.push_back(CondicaoDaOperacao(96565, 9302, 1, 100));
    linhas.push_back(Titulo(96565, 96565, 1, 96550, 100, 9302));
    // NotaComItem creates the invoice line together with the invoice, so the line is removed
    // afterwards. What is left is an open title of 100.00 on a sale with no lines, which the
    // spreading must not pick up.
    linhas.push_back("delete from FAT_MOVIMENTO_ITEM where NUMERO_NOTA_FISCAL = 96565");

    // The statements run in vector order, so the inserts above come before the updates and the
    // delete that depend on them.
    dms::testing::ModuleSuite::RunStatements(database, linhas);
}

// Passing the class itself to the base template lets the base reach this suite's static
// PreparaModulo. The fixture adds two ways of reading: Le for rows left by Integra, and Texto for
// changes still pending on the connection a test was given.
class IntegraDevolucaoTest : public SuiteFinanceiro<IntegraDevolucaoTest> {
public:
    // Hides the base function of the same name in order to hand it this suite's data. GoogleTest
    // calls it once before the first test of the suite, so the tests share a single preparation.
    static void SetUpTestSuite() { ModuleSuite::SetUpTestSuite(PreparaBanco); }
    // Each step starts with no change left from an advance.
    static void PreparaModulo(Modulo& m, dms::db::Connection&) {
        Reinicia(m);
        // The trade-in advance is state kept on the module, and both the spreading and the driver
        // consume it. A value left from an earlier step would turn part of the next test's
        // devolutions into payments, so a test that wants one sets it itself.
        m.ValorAdTroco = 0;
    }

protected:
    // Integrates the billing operation over the wire (its own transaction).
    bool Integra(int fatOperacao) {
        // Messages gathered by an earlier call are dropped, so a failed assertion prints only
        // those of the integration that failed. Tests that integrate a sale and then its return
        // depend on this to tell the two apart.
        mensagens_.clear();
        // The service calls back into the test while the call is still open. The handler stores
        // each message as JSON text and answers true. The date 16/12/2026 is the working date,
        // distinct from the invoices' own dates in 2027, so a test can see which of the two a
        // column took.
        auto r =
            Sessao().Call(kFinanceiro, "IntegraFinanceiro",
                          {nullptr, 1, 1, fatOperacao, "INTERBASE", "S", "N", "16/12/2026", kCallback, 1, "", "N", 0},
                          [this](const std::string&, const Json& v) {
                              mensagens_.push_back(v.dump());
                              return Json(true);
                          });
        // Success requires the result to be the JSON value true. Any other result, null included,
        // counts as a failure.
        return r.result == true;
    }

    // The rows of a statement, every column as text (amounts with two
    // decimals, dates as yyyy-mm-dd, "null" for nulls).
    static std::vector<std::map<std::string, std::string>> Le(const std::string& sql) {
        std::vector<std::map<std::string, std::string>> linhas;
        // Reads through a module step of its own, which sees what Integra wrote because that
        // transaction has already ended. Inside a NoModulo test, Texto has to be used with the
        // connection at hand, since the changes there are not committed.
        NoModulo([&](Modulo&, dms::db::Connection& db) { linhas = Texto(db, sql); });
        return linhas;
    }
    // Turns each row into a map from column name to text, so expectations can be written as plain
    // strings. Expressions need an alias in the SQL to have a predictable key, and if two columns
    // share a name the later one wins. Reading a name that is not in the row yields an empty
    // string, which differs from "null".
    static std::vector<std::map<std::string, std::string>> Texto(dms::db::Connection& db, const std::string& sql) {
        std::vector<std::map<std::string, std::string>> linhas;
        for (const dms::db::Row& r : db.Query(sql).Rows()) {
            std::map<std::string, std::string> l;
            for (std::size_t i = 0; i < r.Size(); ++i) {
                const Value& v = r[i];
                std::string t;
                // Null is tested before the column type, because a null amount must come out as
                // "null" and not be formatted as a number such as 0.00.
                if (v.IsNull()) {
                    t = "null";
                } else if (r.Columns()[i].type == dms::db::FieldType::Double) {
                    // Two decimals make amounts comparable as text: 500 becomes "500.00" and -100
                    // becomes "-100.00". Differences smaller than a cent vanish in the rounding,
                    // so finer comparisons are made on the records with EXPECT_NEAR.
                    char b[64];
                    std::snprintf(b, sizeof b, "%.2f", v.AsFloat());
                    t = b;
                } else {
                    t = v.AsString();
                }
                l[r.Columns()[i].name] = t;
            }
            linhas.push_back(std::move(l));
        }
        return linhas;
    }

    // What the service reported during the latest Integra call, kept so that a failing assertion
    // can show the reason.
    std::vector<std::string> mensagens_;
};

// --- a sale and its return, end to end -------------------------------------

TEST_F(IntegraDevolucaoTest, DevolucaoReduzAsParcelasDaVendaEmOrdem) {
    // The sale has to be integrated first, because the return reduces titles that this call
    // creates. The assertion is fatal: without the sale's titles the rest would only produce
    // follow-on failures.
    ASSERT_TRUE(Integra(96550)) << ::testing::PrintToString(mensagens_);
    ASSERT_TRUE(Integra(96551)) << ::testing::PrintToString(mensagens_);

    // 700.00 returned: the first instalment (500.00) whole, 200.00 of the second.
    auto titulos =
        Le("select DUPLICATA, VAL_TITULO, STATUS, cast(cast(DTA_ULTIMA_ALTERACAO as date) as varchar(10)) as ALTERACAO "
           "from FIN_TITULO "
           "where EMPRESA = 1 and REVENDA = 1 and FATOPERACAO = 96550 and TIPO = 'CR' order by DUPLICATA");
    ASSERT_EQ(titulos.size(), 2u);
    // The title keeps its original 500.00 even when wholly returned. The reduction is recorded as
    // rows in FIN_DEVOLUCAO and in the status, so an open balance has to be worked out and cannot
    // be read from VAL_TITULO.
    EXPECT_EQ(titulos[0]["VAL_TITULO"], "500.00");
    EXPECT_EQ(titulos[0]["STATUS"], "DE");
    // The change date is the working date passed by Integra, while the return rows checked below
    // carry the return note's date, 2027-04-15.
    EXPECT_EQ(titulos[0]["ALTERACAO"], "2026-12-16");
    // Only 200.00 of its 500.00 was returned, so 300.00 stays open and the title is partly
    // settled, not closed.
    EXPECT_EQ(titulos[1]["STATUS"], "PP");

    auto devolucoes =
        Le("select DUPLICATA, CLIENTE, TIPO, USUARIO, NRO_DEVOLUCAO, cast(DTA_DEVOLUCAO as varchar(10)) as DATA, "
           "VAL_DEVOLUCAO, HISTORICO, OPERACAO from FIN_DEVOLUCAO where EMPRESA = 1 and REVENDA = 1 and TITULO = 96550 "
           "order by DUPLICATA");
    ASSERT_EQ(devolucoes.size(), 2u);
    const char* valores[] = {"500.00", "200.00"};
    for (int i = 0; i < 2; ++i) {
        auto& d = devolucoes[i];
        EXPECT_EQ(d["DUPLICATA"], Duplicata(static_cast<int>(i) + 1));
        EXPECT_EQ(d["CLIENTE"], "96550");
        EXPECT_EQ(d["TIPO"], "CR");
        EXPECT_EQ(d["USUARIO"], "1");
        // Numbering starts again for each title: both rows are number 1 although one return wrote
        // them both.
        EXPECT_EQ(d["NRO_DEVOLUCAO"], "1");
        EXPECT_EQ(d["DATA"], "2027-04-15");
        EXPECT_EQ(d["VAL_DEVOLUCAO"], valores[i]);
        EXPECT_EQ(d["HISTORICO"],
                  "Nota Fiscal Devolução: 96551\r\nDevolução efetuada no processo de devolução automática.");
        // The return's own operation, 96551 + 500000, and not the sale's 596550, so the rows can
        // be traced to the note that caused them.
        EXPECT_EQ(d["OPERACAO"], "596551");
    }
    // The return's term condition makes no title of its own, and nothing
    // is left over.
    EXPECT_TRUE(Le("select TITULO from FIN_TITULO where FATOPERACAO = 96551").empty());
    EXPECT_TRUE(Le("select TITULO from FIN_TITULO_PAGAMENTO where TITULO = 96550").empty());
}

TEST_F(IntegraDevolucaoTest, ClienteQueAbateDasUltimasParcelas) {
    // The sale of 600.00 makes two titles of 300.00. The customer's setting 'D' sends the 450.00
    // to instalment 02 first, which takes 300.00, and the remaining 150.00 falls on 01.
    ASSERT_TRUE(Integra(96552)) << ::testing::PrintToString(mensagens_);
    ASSERT_TRUE(Integra(96553)) << ::testing::PrintToString(mensagens_);
    // 450.00 of two instalments of 300.00, the last one first.
    auto devolucoes =
        Le("select DUPLICATA, VAL_DEVOLUCAO from FIN_DEVOLUCAO where EMPRESA = 1 and REVENDA = 1 and TITULO = 96552 "
           "order by DUPLICATA");
    ASSERT_EQ(devolucoes.size(), 2u);
    // Rows are sorted by instalment, not by the order of reduction, so the partly returned first
    // instalment appears at index 0 even though it was reduced last.
    EXPECT_EQ(devolucoes[0]["VAL_DEVOLUCAO"], "150.00");
    EXPECT_EQ(devolucoes[1]["VAL_DEVOLUCAO"], "300.00");
    auto status = Le("select DUPLICATA, STATUS from FIN_TITULO where TITULO = 96552 and TIPO = 'CR' order by 1");
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0]["STATUS"], "PP");
    EXPECT_EQ(status[1]["STATUS"], "DE");
}

TEST_F(IntegraDevolucaoTest, ValorQueSobraViraTituloAPagar) {
    ASSERT_TRUE(Integra(96554)) << ::testing::PrintToString(mensagens_);
    ASSERT_TRUE(Integra(96555)) << ::testing::PrintToString(mensagens_);
    auto origem = Le("select STATUS from FIN_TITULO where TITULO = 96554 and TIPO = 'CR'");
    ASSERT_EQ(origem.size(), 1u);
    EXPECT_EQ(origem[0]["STATUS"], "DE");
    // 150.00 no title took: a payable to the customer on the return note
    // (an incoming note; the branch names no automatic-return type).
    auto novo =
        Le("select TITULO, DUPLICATA, CLIENTE, TIPO, PAGAR_RECEBER, VAL_TITULO, STATUS, AUTORIZACAO, TIPO_COBRANCA, "
           "OPERACAO, FATOPERACAO, DEPARTAMENTO, USUARIO, cast(DTA_EMISSAO as varchar(10)) as EMISSAO, "
           "cast(DTA_VENCIMENTO as varchar(10)) as VENCIMENTO, HISTORICO, CONDICAO from FIN_TITULO "
           "where FATOPERACAO = 96555");
    ASSERT_EQ(novo.size(), 1u);
    // The whole new title is compared column by column. Its due date comes from the return's
    // 30-day condition counted from the note's date: 2027-04-20 plus 30 days is 2027-05-20. The
    // blank at the end of HISTORICO is part of the stored text and must match.
    std::map<std::string, std::string> esperado{
        {"TITULO", "96555"},
        {"DUPLICATA", "01"},
        {"CLIENTE", "96550"},
        {"TIPO", "CP"},
        {"PAGAR_RECEBER", "P"},
        {"VAL_TITULO", "150.00"},
        {"STATUS", "EM"},
        {"AUTORIZACAO", "S"},
        {"TIPO_COBRANCA", "P"},
        {"OPERACAO", "596555"},
        {"FATOPERACAO", "96555"},
        {"DEPARTAMENTO", "10"},
        {"USUARIO", "1"},
        {"EMISSAO", "2027-04-20"},
        {"VENCIMENTO", "2027-05-20"},
        {"HISTORICO", "Título gerado no processo de devolução automática da Nota Fiscal 96555 operação 96555. "},
        {"CONDICAO", "96550"}};
    // The column name is added to the failure message, since one loop checks them all. A column
    // missing from the select would read as an empty string and fail here too.
    for (const auto& [coluna, valor] : esperado) EXPECT_EQ(novo[0][coluna], valor) << coluna;
}

// --- spreading a return condition over the sale's titles -------------------

struct Esperado {
    // Amount the title gives back through the return, kept apart from the part settled by the
    // trade-in advance, because the two are written to different tables.
    double devolucao;
    double pagamento;
    const char* status;  // "" when the record's status is not examined
};

// The return note (an incoming note of customer `cliente`) and its current
// condition in the module's copies.
void Retorno(Modulo& m, long long cliente, double valor, const std::string& devolucaoAutomatica = "S") {
    // One date serves as both entry and document date, so a due date derived from it does not
    // depend on which of the two is used. Number 96599 was never loaded by PreparaBanco: this note
    // exists only in the module's datasets.
    const double data = kdt::EncodeDate(2027, 4, 15);
    m.cdsInformacaoNota.Preenche({Linha({{"CLIENTE", Value::Int64(cliente)},
                                         {"FATOPERACAO", Value::Integer(96599)},
                                         {"NUMERO_NOTA_FISCAL", Value::Integer(96599)},
                                         {"OPERACAO", Value::Integer(596599)},
                                         {"DEPARTAMENTO", Value::Integer(10)},
                                         {"USUARIO", Value::Integer(1)},
                                         {"TIPO", Value::String("E")},
                                         {"TIPO_COBRANCA", Value()},
                                         {"PREVISAO", Value()},
                                         {"DTA_ENTRADA_SAIDA", Value::Date(data)},
                                         {"DTA_DOCUMENTO", Value::Date(data)},
                                         {"TOT_NOTA_FISCAL", Value::Double(valor)},
                                         {"VAL_BASE_PIS_SUBTRIBUTA", Value::Double(0)},
                                         {"VAL_BASE_COFINS_SUBTRIBUTA", Value::Double(0)}})});
    // The single condition carries the whole value of the note, so the amount to spread equals
    // valor. The automatic-return flag is a parameter because turning it off changes the result
    // for a value of zero.
    m.cdsCondicoesNota.Preenche({Linha({{"CONDICAO", Value::Integer(96550)},
                                        {"DES_CONDICAO", Value::String("Devolução a prazo")},
                                        {"TIPO_PAGTO", Value::String("F")},
                                        {"VAL_OPERACAO_CONDICAO", Value::Double(valor)},
                                        {"BANCO", Value()},
                                        {"CAIXA", Value()},
                                        {"ORIGEM", Value()},
                                        {"INT_CONTABIL_DEV", Value()},
                                        {"DTA_VENCIMENTO_CHEQUE", Value()},
                                        {"DEVOLUCAO_AUTOMATICA", Value::String(devolucaoAutomatica)}})});
    // One instalment of 100 percent at 30 days: what is left over makes one title, not several.
    m.cdsCondicaoDias.Preenche({Linha({{"QUANTIDADE_DIAS", Value::Integer(30)}, {"PERAMORTIZA", Value::Double(100)}})});
    SemRetencoes(m);
}

// Compares the spreading's records with the expected ones in list order, which is also the order
// in which the titles were reduced. The fatal count check ends this helper before the loop could
// index past the shorter list.
void Confere(const dms::TListaTitulosOrigem& lista, const std::vector<Esperado>& esperado, const std::string& caso) {
    ASSERT_EQ(lista.Count(), static_cast<int>(esperado.size())) << caso;
    for (int i = 0; i < lista.Count(); ++i) {
        const dms::TTituloOrigem& t = lista.Items(i);
        EXPECT_NEAR(t.ValorDevolucao, esperado[i].devolucao, 0.001) << caso << " #" << i;
        EXPECT_NEAR(t.ValorPagamento, esperado[i].pagamento, 0.001) << caso << " #" << i;
        // An empty expected status means the record received nothing and its status is not of
        // interest, so the comparison is skipped.
        if (*esperado[i].status) {
            EXPECT_EQ(t.StatusDevolucao, esperado[i].status) << caso << " #" << i;
        }
        // The record's flag is expected to be set even in the case where Retorno gives the
        // condition "N". It must therefore not be read as a copy of the condition's setting.
        EXPECT_TRUE(t.DevolucaoAutomatica) << caso;
        EXPECT_EQ(t.Condicao, 96550) << caso;
    }
}

TEST_F(IntegraDevolucaoTest, DistribuiValorPelosTitulosAbertos) {
    // One spreading in numbers: sale, customer, value, advance and the results. The customer
    // decides the direction, since 96550 starts from the first instalment and 96551 from the last.
    // The field diferenca is what no title absorbed, and adiantamentoFinal is the advance still
    // unused afterwards.
    struct Caso {
        const char* nome;
        int venda;
        long long cliente;
        double valor;
        double adiantamento;
        std::vector<Esperado> registros;
        std::vector<int> duplicatas;  // order of the records
        double diferenca;             // 0: no difference record
        double adiantamentoFinal;
    };
    // The advance is taken before the return amount. With 100 returned and 30 of advance on a
    // title of 100, 30 is paid, 70 devolved and the other 30 left over. With 150 of advance, the
    // title takes 100 as payment, so all 100 returned is left over and 50 of advance remains.
    const std::vector<Caso> casos = {
        {"300 sobre 100+100+100",
         96560,
         96550,
         300,
         0,
         {{100, 0, "DE"}, {100, 0, "DE"}, {100, 0, "DE"}},
         {1, 2, 3},
         0,
         0},
        {"250: a terceira em parte",
         96560,
         96550,
         250,
         0,
         {{100, 0, "DE"}, {100, 0, "DE"}, {50, 0, "PP"}},
         {1, 2, 3},
         0,
         0},
        {"250 das últimas para as primeiras",
         96560,
         96551,
         250,
         0,
         {{100, 0, "DE"}, {100, 0, "DE"}, {50, 0, "PP"}},
         {3, 2, 1},
         0,
         0},
        {"adiantamento de 30 paga parte", 96561, 96550, 100, 30, {{70, 30, "DE"}}, {1}, 30, 0},
        {"adiantamento maior que o título", 96561, 96550, 100, 150, {{0, 100, "PT"}}, {1}, 100, 50},
        // Part of the title: the whole amount is devolved beside the advance.
        {"50 em parte, adiantamento de 30", 96561, 96550, 50, 30, {{50, 30, "PP"}}, {1}, 0, 0},
        // Amount and advance pass the balance: the title is settled and what
        // passes it is left over, never devolved beyond the balance.
        {"90 em parte, adiantamento de 20", 96561, 96550, 90, 20, {{80, 20, "DE"}}, {1}, 10, 0},
    };
    for (const Caso& caso : casos) {
        NoModulo([&](Modulo& m, dms::db::Connection&) {
            Retorno(m, caso.cliente, caso.valor);
            // Set inside the step, since PreparaModulo clears the advance. The spreading reads it
            // from the module and writes back what it did not use, which is checked at the end.
            m.ValorAdTroco = caso.adiantamento;
            dms::TNotaFiscalDevolucao devolucao(m);
            devolucao.DistribuiDevolucaoTitulos(caso.venda, nullptr);
            Confere(devolucao.TitulosFatDupFinanADCR, caso.registros, caso.nome);
            for (int i = 0; i < devolucao.TitulosFatDupFinanADCR.Count(); ++i) {
                const auto& t = devolucao.TitulosFatDupFinanADCR.Items(i);
                EXPECT_EQ(t.Duplicata, Duplicata(caso.duplicatas[i])) << caso.nome;
                EXPECT_EQ(t.Titulo, caso.venda) << caso.nome;
                EXPECT_EQ(t.Operacao, caso.venda + 500000) << caso.nome;
                // Status stays as loaded and the outcome goes to StatusDevolucao, so a record
                // holds both the state before and the state after. Only a reversal of payments
                // changes Status as well.
                EXPECT_EQ(t.Status, "EM") << caso.nome;
                EXPECT_EQ(t.HistoricoDevolucao, "Devolução efetuada no processo de devolução automática.") << caso.nome;
            }
            // This second list grows with the first: each record here received a payment or a
            // devolution, so the two counts agree.
            EXPECT_EQ(devolucao.TitulosPagoOuDevolvido.Count(), static_cast<int>(caso.registros.size())) << caso.nome;
            // When everything was absorbed there must be no record at all, not one with a value of
            // zero, since a difference record is what becomes a new title.
            if (caso.diferenca > 0) {
                ASSERT_EQ(devolucao.TitulosDiferenca.Count(), 1) << caso.nome;
                const auto& d = devolucao.TitulosDiferenca.Items(0);
                EXPECT_NEAR(d.ValorTitulo, caso.diferenca, 0.001) << caso.nome;
                EXPECT_EQ(d.Tipo, "CP") << caso.nome;
                EXPECT_EQ(d.Historico,
                          "Título gerado no processo de devolução automática da Nota Fiscal 96599 operação 96599. ")
                    << caso.nome;
            } else {
                EXPECT_EQ(devolucao.TitulosDiferenca.Count(), 0) << caso.nome;
            }
            EXPECT_NEAR(m.ValorAdTroco, caso.adiantamentoFinal, 0.001) << caso.nome;
        });
    }
}

TEST_F(IntegraDevolucaoTest, CandidatosDaVendaDevolvida) {
    NoModulo([&](Modulo& m, dms::db::Connection&) {
        // The value of 500.00 is more than any set of the sale's titles could hide: if a title
        // that should be left out were picked up, the list and the leftover would both change.
        Retorno(m, 96550, 500);
        dms::TNotaFiscalDevolucao devolucao(m);
        devolucao.DistribuiDevolucaoTitulos(96563, nullptr);
        // The term receivable of the invoice's number, then the receivable
        // that replaced the sale's advance (reported with its own operation).
        const auto& l = devolucao.TitulosFatDupFinanADCR;
        ASSERT_EQ(l.Count(), 2);
        EXPECT_EQ(l.Items(0).Titulo, 96563);
        EXPECT_EQ(l.Items(0).Duplicata, "00");
        EXPECT_EQ(l.Items(0).Tipo, "CR");
        // 596600 is the operation of the replacing receivable, not of the sale. Instalment '00'
        // also belongs to the paid advance, so number and instalment alone would not prove which
        // of the two was chosen.
        EXPECT_EQ(l.Items(0).Operacao, 596600);
        EXPECT_EQ(l.Items(1).Titulo, 96563);
        EXPECT_EQ(l.Items(1).Duplicata, "01");
        EXPECT_EQ(l.Items(1).Operacao, 596563);
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(l.Items(i).ValorDevolucao, 100, 0.001) << i;
        ASSERT_EQ(devolucao.TitulosDiferenca.Count(), 1);
        // Two titles of 100.00 absorb 200.00 of the 500.00, which leaves 300.00. The formula
        // title, the cancelled one and the one with another number add nothing.
        EXPECT_NEAR(devolucao.TitulosDiferenca.Items(0).ValorTitulo, 300, 0.001);
    });
    // A sale without invoice lines has no candidate: the whole value is left over.
    NoModulo([&](Modulo& m, dms::db::Connection&) {
        Retorno(m, 96550, 80);
        dms::TNotaFiscalDevolucao devolucao(m);
        devolucao.DistribuiDevolucaoTitulos(96565, nullptr);
        EXPECT_EQ(devolucao.TitulosFatDupFinanADCR.Count(), 0);
        ASSERT_EQ(devolucao.TitulosDiferenca.Count(), 1);
        EXPECT_NEAR(devolucao.TitulosDiferenca.Items(0).ValorTitulo, 80, 0.001);
    });
}

TEST_F(IntegraDevolucaoTest, ClienteSemOrdemConhecidaNadaCarrega) {
    NoModulo([&](Modulo& m, dms::db::Connection&) {
        // Customer 96552 has the order setting 'X', neither ascending nor descending. No title is
        // loaded and the 500.00 is not reported as left over either, unlike a sale without lines,
        // where the whole value becomes a difference.
        Retorno(m, 96552, 500);
        dms::TNotaFiscalDevolucao devolucao(m);
        devolucao.DistribuiDevolucaoTitulos(96560, nullptr);
        EXPECT_EQ(devolucao.TitulosFatDupFinanADCR.Count(), 0);
        EXPECT_EQ(devolucao.TitulosDiferenca.Count(), 0);
    });
}

TEST_F(IntegraDevolucaoTest, ModoAdiantamentoComAbertosDeixaOsTitulosDeFora) {
    NoModulo([&](Modulo& m, dms::db::Connection& db) {
        // The parameters must be changed before the spreading runs, and on the connection given to
        // the step, so that the module sees them and they are undone with the rest.
        db.Execute(
            "update FIN_PARAMETRO set TIPO_DEVOLUCAO_AUTOMATICA = 2, DEVOLUCAO_AUTOMATICA_ABERTOS = 'S' "
            "where EMPRESA = 1 and REVENDA = 1");
        Retorno(m, 96550, 250);
        dms::TNotaFiscalDevolucao devolucao(m);
        devolucao.DistribuiDevolucaoTitulos(96560, nullptr);
        // The three open titles are still listed, but with zero amounts. A consumer of the list
        // must therefore look at the amounts and not take a record's presence as a sign that the
        // title was reduced.
        Confere(devolucao.TitulosFatDupFinanADCR, {{0, 0, ""}, {0, 0, ""}, {0, 0, ""}}, "modo 2");
        ASSERT_EQ(devolucao.TitulosDiferenca.Count(), 1);
        const auto& d = devolucao.TitulosDiferenca.Items(0);
        EXPECT_NEAR(d.ValorTitulo, 250, 0.001);
        // An incoming note: the whole value becomes an advance.
        EXPECT_EQ(d.Tipo, "AD");
        EXPECT_EQ(d.Duplicata, "00");
    });
}

TEST_F(IntegraDevolucaoTest, CondicaoDeValorZeroDevolveTudo) {
    NoModulo([&](Modulo& m, dms::db::Connection&) {
        // Zero is a special value for a condition: it stands for the return of each title's full
        // balance and not for nothing to do. The three titles of 100.00 are thus devolved without
        // any amount having been given.
        Retorno(m, 96550, 0);
        m.ValorAdTroco = 20;
        dms::TNotaFiscalDevolucao devolucao(m);
        devolucao.DistribuiDevolucaoTitulos(96560, nullptr);
        // The first title also takes the whole advance, which is then gone.
        Confere(devolucao.TitulosFatDupFinanADCR, {{120, 0, "DE"}, {100, 0, "DE"}, {100, 0, "DE"}}, "zero");
        EXPECT_NEAR(m.ValorAdTroco, 0, 0.001);
        EXPECT_EQ(devolucao.TitulosDiferenca.Count(), 0);
    });
    // Without automatic devolution on the condition nothing is devolved, and
    // the trade-in advance is kept for its own settlement.
    NoModulo([&](Modulo& m, dms::db::Connection&) {
        // The same zero value with the automatic flag off, so the flag alone explains the change:
        // no amounts, no leftover, and the 20.00 of advance still there for whoever settles it
        // later.
        Retorno(m, 96550, 0, "N");
        m.ValorAdTroco = 20;
        dms::TNotaFiscalDevolucao devolucao(m);
        devolucao.DistribuiDevolucaoTitulos(96560, nullptr);
        Confere(devolucao.TitulosFatDupFinanADCR, {{0, 0, ""}, {0, 0, ""}, {0, 0, ""}}, "zero sem automática");
        EXPECT_NEAR(m.ValorAdTroco, 20, 0.001);
        EXPECT_EQ(devolucao.TitulosDiferenca.Count(), 0);
    });
}

TEST_F(IntegraDevolucaoTest, SegundaCondicaoSoRecebeOQueAPrimeiraDeixou) {
    NoModulo([&](Modulo& m, dms::db::Connection&) {
        // One object serves both calls, because it remembers what the first condition already took
        // from each title. Retorno only replaces the module's copies of the note and condition, so
        // it can be called again between them.
        dms::TNotaFiscalDevolucao devolucao(m);
        Retorno(m, 96550, 150);
        devolucao.DistribuiDevolucaoTitulos(96560, nullptr);
        Retorno(m, 96550, 100);
        devolucao.DistribuiDevolucaoTitulos(96560, nullptr);
        // First condition: 100 of the first title, 50 of the second (the
        // third gets nothing). Second: the first is passed over, the second
        // takes its 50 left, the third the 50 still to spread: together never
        // more than the condition's 100.
        const auto& l = devolucao.TitulosFatDupFinanADCR;
        // The first call adds three records, the third with no amount, and the second adds two.
        // Index 3 is therefore the first record of the second condition.
        ASSERT_EQ(l.Count(), 5);
        EXPECT_EQ(l.Items(3).Duplicata, "02");
        EXPECT_NEAR(l.Items(3).ValorDevolucao, 50, 0.001);
        // Instalment 02 ends as fully returned although this record holds only 50.00: the status
        // counts the 50.00 of the first condition too. Instalment 03 has 50.00 of 100.00 and is
        // partly settled.
        EXPECT_EQ(l.Items(3).StatusDevolucao, "DE");
        EXPECT_EQ(l.Items(4).Duplicata, "03");
        EXPECT_NEAR(l.Items(4).ValorDevolucao, 50, 0.001);
        EXPECT_EQ(l.Items(4).StatusDevolucao, "PP");
        double total = 0;
        // Starts at index 3 to sum the second condition alone. Payments are added to devolutions
        // because both use up a title's balance.
        for (int i = 3; i < 5; ++i) total += l.Items(i).ValorDevolucao + l.Items(i).ValorPagamento;
        EXPECT_NEAR(total, 100, 0.001);
        EXPECT_EQ(devolucao.TitulosDiferenca.Count(), 0);
    });
    // With a trade-in advance the second title takes no more than the 50
    // the first condition left on it: 20 paid, 30 devolved; the 10 of the
    // condition still to spread go to the third.
    NoModulo([&](Modulo& m, dms::db::Connection&) {
        dms::TNotaFiscalDevolucao devolucao(m);
        Retorno(m, 96550, 150);
        devolucao.DistribuiDevolucaoTitulos(96560, nullptr);
        Retorno(m, 96550, 40);
        // Set after the first spreading, otherwise that one would already have consumed the
        // advance. Instalment 02 has 50.00 left: 20.00 goes as payment and 30.00 as devolution,
        // and 40.00 - 30.00 leaves 10.00 for instalment 03.
        m.ValorAdTroco = 20;
        devolucao.DistribuiDevolucaoTitulos(96560, nullptr);
        const auto& l = devolucao.TitulosFatDupFinanADCR;
        ASSERT_EQ(l.Count(), 5);
        EXPECT_EQ(l.Items(3).Duplicata, "02");
        EXPECT_NEAR(l.Items(3).ValorDevolucao, 30, 0.001);
        EXPECT_NEAR(l.Items(3).ValorPagamento, 20, 0.001);
        EXPECT_EQ(l.Items(3).StatusDevolucao, "DE");
        EXPECT_EQ(l.Items(4).Duplicata, "03");
        EXPECT_NEAR(l.Items(4).ValorDevolucao, 10, 0.001);
        EXPECT_NEAR(l.Items(4).ValorPagamento, 0, 0.001);
        EXPECT_NEAR(m.ValorAdTroco, 0, 0.001);
        EXPECT_EQ(devolucao.TitulosDiferenca.Count(), 0);
    });
}

TEST_F(IntegraDevolucaoTest, TituloDeDescontoAgregadoTemPagamentosEstornados) {
    NoModulo([&](Modulo& m, dms::db::Connection& db) {
        Retorno(m, 96550, 300);
        dms::TNotaFiscalDevolucao devolucao(m);
        devolucao.DistribuiDevolucaoTitulos(96562, nullptr);
        // The aggregated title first: its condition's 100.00 devolved; the
        // 100.00 reversed lowers the amount to 200.00, which the other title
        // takes whole.
        const auto& l = devolucao.TitulosFatDupFinanADCR;
        ASSERT_EQ(l.Count(), 2);
        // Instalment 02 comes ahead of 01 even though this customer is reduced in ascending order:
        // the aggregated-discount title has priority. It has to, since its reversal changes the
        // amount the other title may take.
        EXPECT_EQ(l.Items(0).Duplicata, "02");
        EXPECT_NEAR(l.Items(0).ValorDevolucao, 100, 0.001);
        // The title was loaded as paid. Reversing the payment reopens it, so the record says open
        // before the devolution closes it again.
        EXPECT_EQ(l.Items(0).Status, "EM");
        EXPECT_EQ(l.Items(0).StatusDevolucao, "DE");
        EXPECT_EQ(l.Items(1).Duplicata, "01");
        EXPECT_NEAR(l.Items(1).ValorDevolucao, 200, 0.001);
        EXPECT_EQ(devolucao.TitulosDiferenca.Count(), 0);

        // The spreading itself writes to the database here, unlike for ordinary titles, whose
        // amounts wait in the list for the driver. Payment 1 is left alone and the reversal
        // becomes payment 2 with the opposite value.
        auto estorno = Texto(db,
                             "select NRO_PAGAMENTO, VAL_PAGAMENTO, DEPARTAMENTO, USUARIO, TIPO_COBRANCA, "
                             "cast(DTA_PAGAMENTO as varchar(10)) as PAGO, cast(DTA_CONTABIL as varchar(10)) as "
                             "CONTABIL, VAL_ACRESCIMO, VAL_BONUS, REVENDA_PAGAMENTO, TIPO_TRANSACAO, LCTO_ESTORNO, "
                             "OPERACAO, REFCRUZADA from FIN_TITULO_PAGAMENTO where TITULO = 96562 and DUPLICATA = '02' "
                             "and NRO_PAGAMENTO = 2");
        ASSERT_EQ(estorno.size(), 1u);
        auto& e = estorno[0];
        EXPECT_EQ(e["VAL_PAGAMENTO"], "-100.00");
        EXPECT_EQ(e["DEPARTAMENTO"], "12");
        EXPECT_EQ(e["USUARIO"], "1");
        EXPECT_EQ(e["TIPO_COBRANCA"], "P");
        EXPECT_EQ(e["PAGO"], "2026-12-16");
        EXPECT_EQ(e["CONTABIL"], "2026-12-16");
        EXPECT_EQ(e["VAL_ACRESCIMO"], "0.00");
        EXPECT_EQ(e["VAL_BONUS"], "0.00");
        EXPECT_EQ(e["REVENDA_PAGAMENTO"], "1");
        EXPECT_EQ(e["TIPO_TRANSACAO"], "EN");
        // Points back at the payment being reversed, NRO_PAGAMENTO 1.
        EXPECT_EQ(e["LCTO_ESTORNO"], "1");
        // The reversal's cross reference ("CR", "ES", collection "P") and
        // its posting under the new operation: the negative payment swaps
        // the sides of the payment's accounts (cash 1.1.01.001 against
        // customers 1.1.02.001).
        EXPECT_EQ(e["REFCRUZADA"], "1010");
        // The posting is looked up by the operation stored in the reversal row, which proves that
        // the two are linked, not merely that a posting exists.
        auto lanc = Texto(db,
                       "select CONTA, NATUREZA, VAL_LANCAMENTO, ANO_MES, DIA, DOCUMENTO from CTB_LANCAMENTO "
                       "where OPERACAO = " +
                           e["OPERACAO"] + " order by LANCAMENTO");
        ASSERT_EQ(lanc.size(), 2u);
        EXPECT_EQ(lanc[0]["CONTA"], "1.1.02.001");
        EXPECT_EQ(lanc[0]["NATUREZA"], "D");
        EXPECT_EQ(lanc[1]["CONTA"], "1.1.01.001");
        EXPECT_EQ(lanc[1]["NATUREZA"], "C");
        // Both sides carry a positive 100.00 although the payment row is negative. The reversal
        // shows in the exchanged debit and credit, not in the sign.
        for (auto& x : lanc) {
            EXPECT_EQ(x["VAL_LANCAMENTO"], "100.00");
            EXPECT_EQ(x["ANO_MES"], "202612");
            EXPECT_EQ(x["DIA"], "16");
            EXPECT_EQ(x["DOCUMENTO"], "96562");
        }
        auto operacao =
            Texto(db,
                  "select DES_OPERACAO, USUARIO, cast(cast(DTA_OPERACAO as date) as varchar(10)) as DATA from "
                  "GER_OPERACAO where EMPRESA = 1 and REVENDA = 1 and OPERACAO = " +
                      e["OPERACAO"]);
        ASSERT_EQ(operacao.size(), 1u);
        EXPECT_EQ(operacao[0]["DES_OPERACAO"], "Operacao Financeira");
        EXPECT_EQ(operacao[0]["DATA"], "2026-12-16");
        // The stored title is already open again at this point: the devolved status is only in the
        // record until the driver writes it.
        EXPECT_EQ(Texto(db, "select STATUS from FIN_TITULO where TITULO = 96562 and DUPLICATA = '02'")[0]["STATUS"],
                  "EM");
    });
    // Without the reversal's cross reference nothing is reversed: no
    // payment row, no operation, no posting, the title stays paid.
    NoModulo([&](Modulo& m, dms::db::Connection& db) {
        Retorno(m, 96550, 300);
        // Removes the one cross reference the reversal needs. The step starts from the loaded data
        // again, since the previous step's reversal was rolled back.
        db.Execute("delete from FIN_REFCRUZADA where EMPRESA = 1 and REVENDA = 1 and REFCRUZADA = 1010");
        // Counted before the call and compared afterwards, so the check holds whatever number of
        // operations and postings the database already had.
        const auto operacoes = Texto(db, "select count(*) as N from GER_OPERACAO")[0]["N"];
        const auto lancamentos = Texto(db, "select count(*) as N from CTB_LANCAMENTO")[0]["N"];
        dms::TNotaFiscalDevolucao devolucao(m);
        CallbackGravado cb;
        // A callback is passed here because the message text is examined. The failure reaches the
        // caller through m.Erro and the recorded message, not as an exception.
        devolucao.DistribuiDevolucaoTitulos(96562, &cb);
        EXPECT_TRUE(m.Erro);
        EXPECT_EQ(Texto(db, "select count(*) as N from FIN_TITULO_PAGAMENTO where TITULO = 96562 and "
                            "DUPLICATA = '02'")[0]["N"],
                  "1");
        EXPECT_EQ(Texto(db, "select STATUS from FIN_TITULO where TITULO = 96562 and DUPLICATA = '02'")[0]["STATUS"],
                  "PT");
        EXPECT_EQ(Texto(db, "select count(*) as N from GER_OPERACAO")[0]["N"], operacoes);
        EXPECT_EQ(Texto(db, "select count(*) as N from CTB_LANCAMENTO")[0]["N"], lancamentos);
        ASSERT_FALSE(cb.mensagens.empty());
        // rfind with position 0 can match only at the start, so this is a prefix test. The text in
        // front of "#$#" is the kind of message and the rest may go on with details that are not
        // compared.
        EXPECT_EQ(cb.mensagens[0].rfind("mtError#$#Referência cruzada não encontrada", 0), 0u) << cb.mensagens[0];
    });
    // Reversals above the condition's value leave nothing to spread: the
    // other title gets nothing, the trade-in advance is untouched and no
    // title is left over.
    NoModulo([&](Modulo& m, dms::db::Connection&) {
        // The reversal of 100.00 is larger than the 50.00 to spread, so the amount drops to 50 -
        // 100 = -50. That must count as nothing left and must not be mistaken for a condition of
        // value zero, which would return every title in full.
        Retorno(m, 96550, 50);
        m.ValorAdTroco = 20;
        dms::TNotaFiscalDevolucao devolucao(m);
        devolucao.DistribuiDevolucaoTitulos(96562, nullptr);
        const auto& l = devolucao.TitulosFatDupFinanADCR;
        ASSERT_EQ(l.Count(), 2);
        EXPECT_NEAR(l.Items(1).ValorDevolucao, 0, 0.001);
        EXPECT_NEAR(l.Items(1).ValorPagamento, 0, 0.001);
        EXPECT_NEAR(m.ValorAdTroco, 20, 0.001);
        EXPECT_EQ(devolucao.TitulosDiferenca.Count(), 0);
    });
}

// --- the return driver ------------------------------------------------------

TEST_F(IntegraDevolucaoTest, DiferencasDoMesmoTituloTomamDuplicatasSeguidas) {
    NoModulo([&](Modulo& m, dms::db::Connection&) {
        Retorno(m, 96550, 10);
        dms::TNotaFiscalDevolucao devolucao(m);
        // Builds a complete difference record first and then overrides number and instalment, so
        // the driver has all the other columns it needs to write the title.
        auto diferenca = [&](int titulo, const std::string& duplicata) {
            dms::TTituloDiferenca d;
            devolucao.PreencheTituloDiferenca(d, dms::TNotaFiscalDevolucao::TOrigemDiferenca::Receber, 10, nullptr,
                                              nullptr);
            d.Titulo = titulo;
            d.Duplicata = duplicata;
            devolucao.TitulosDiferenca.Add(d);
        };
        // For an empty instalment the driver continues from the previous one of the same title:
        // "03" gives "04", and "99" gives "100" and then "101", growing past two digits. The three
        // title numbers show that each one is counted separately.
        diferenca(96590, "03");
        diferenca(96590, "");
        diferenca(96591, "99");
        diferenca(96591, "");
        diferenca(96591, "");
        // A duplicate that is no number (a forecast's) passes on as it stands.
        diferenca(96592, "PV");
        diferenca(96592, "");
        // The module holds a plain pointer to this local object, so it is set just before the
        // driver runs and cleared straight after. Left in place, it would point at a destroyed
        // object once the step ends.
        m.NotaFiscalDevolucao = &devolucao;
        m.IntegraDevolucao(1, 1, nullptr, 'D', "INTERBASE", 596599, 96599);
        m.NotaFiscalDevolucao = nullptr;
        EXPECT_FALSE(m.Erro);
        const char* esperado[] = {"03", "04", "99", "100", "101", "PV", "PV"};
        // The driver writes the assigned instalments back into the records, which is why the list
        // can be checked without reading the titles.
        for (int i = 0; i < 7; ++i) EXPECT_EQ(devolucao.TitulosDiferenca.Items(i).Duplicata, esperado[i]) << i;
    });
}

TEST_F(IntegraDevolucaoTest, DriverSoPagaOQuePassaDaTolerancia) {
    NoModulo([&](Modulo& m, dms::db::Connection& db) {
        Retorno(m, 96550, 10);
        m.DataDevolucao = kdt::EncodeDate(2027, 4, 15);
        m.NotaDevolucao = 96599;
        dms::TNotaFiscalDevolucao devolucao(m);
        // One record serves as a template: the fields set here are common to the four entries, and
        // the loop below replaces the rest before each Add.
        dms::TTituloOrigem t;
        t.Empresa = 1;
        t.Revenda = 1;
        t.Titulo = 96561;
        t.Duplicata = "01";
        t.Cliente = 96550;
        t.Tipo = "CR";
        t.Departamento = 10;
        t.DevolucaoAutomatica = true;
        t.StatusDevolucao = "PP";
        // Title, instalment, payment, devolution: each side is written only
        // when it passes 0.001.
        struct Registro {
            int titulo, duplicata;
            double pagamento, devolucao;
            bool automatico;
        };
        // The first entry has a payment too small to write and the second a devolution too small,
        // so each side is dropped while the other is kept. The third writes both, and the fourth
        // has real amounts but is excluded by its flag alone.
        for (const Registro& r : {Registro{96561, 1, 0.0005, 10, true}, Registro{96560, 1, 30, 0.0005, true},
                                  Registro{96560, 2, 30, 70, true},
                                  // not part of the automatic devolution: never written
                                  Registro{96560, 3, 30, 70, false}}) {
            t.Titulo = r.titulo;
            t.Duplicata = Duplicata(r.duplicata);
            t.ValorPagamento = r.pagamento;
            t.ValorDevolucao = r.devolucao;
            t.DevolucaoAutomatica = r.automatico;
            devolucao.TitulosFatDupFinanADCR.Add(t);
        }
        m.NotaFiscalDevolucao = &devolucao;
        m.IntegraDevolucao(1, 1, nullptr, 'D', "INTERBASE", 596599, 96599);
        m.NotaFiscalDevolucao = nullptr;
        EXPECT_FALSE(m.Erro);
        auto p = Texto(db,
                       "select TITULO, DUPLICATA, VAL_PAGAMENTO from FIN_TITULO_PAGAMENTO where TITULO in "
                       "(96560, 96561) order by TITULO, DUPLICATA");
        // PreparaBanco gives titles 96560 and 96561 no payments, so these two rows are the
        // driver's: instalments 01 and 02 of title 96560. The 0.0005 on 96561 and the whole of
        // instalment 03 produced nothing.
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0]["DUPLICATA"], "01");
        EXPECT_EQ(p[0]["VAL_PAGAMENTO"], "30.00");
        EXPECT_EQ(p[1]["DUPLICATA"], "02");
        EXPECT_EQ(p[1]["VAL_PAGAMENTO"], "30.00");
        auto d = Texto(db,
                       "select TITULO, DUPLICATA, VAL_DEVOLUCAO, OPERACAO from FIN_DEVOLUCAO where TITULO in "
                       "(96560, 96561) order by TITULO, DUPLICATA");
        ASSERT_EQ(d.size(), 2u);
        EXPECT_EQ(d[0]["TITULO"], "96560");
        EXPECT_EQ(d[0]["DUPLICATA"], "02");
        EXPECT_EQ(d[0]["VAL_DEVOLUCAO"], "70.00");
        EXPECT_EQ(d[1]["TITULO"], "96561");
        EXPECT_EQ(d[1]["VAL_DEVOLUCAO"], "10.00");
        // The operation is the one passed to the driver, not that of the sale's title.
        for (auto& l : d) EXPECT_EQ(l["OPERACAO"], "596599");
    });
}

TEST_F(IntegraDevolucaoTest, AdiantamentoDeTrocaSoFechaNoUltimoRegistroAutomatico) {
    // The advance left over becomes a new title only when the list's last
    // record is settled, and a last record without automatic devolution is
    // never settled.
    struct Caso {
        const char* nome;
        std::vector<bool> automaticos;
        int diferencas;
    };
    // Both cases hold one automatic and one non-automatic record and differ only in their order.
    // The advance of 20.00 is written just when the automatic one comes last, so changing the
    // order of the list changes the outcome.
    for (const Caso& caso : {Caso{"último sem devolução automática", {true, false}, 0},
                             Caso{"último com devolução automática", {false, true}, 1}}) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Retorno(m, 96550, 10);
            m.ValorAdTroco = 20;
            dms::TNotaFiscalDevolucao devolucao(m);
            dms::TTituloOrigem t;
            t.Empresa = 1;
            t.Revenda = 1;
            t.Titulo = 96561;
            t.Duplicata = "01";
            t.Cliente = 96550;
            t.Tipo = std::string("AD");
            for (bool automatico : caso.automaticos) {
                t.DevolucaoAutomatica = automatico;
                devolucao.AdiantamentosTrocoNaTroca.Add(t);
            }
            m.NotaFiscalDevolucao = &devolucao;
            m.IntegraDevolucao(1, 1, nullptr, 'D', "INTERBASE", 596599, 96599);
            m.NotaFiscalDevolucao = nullptr;
            EXPECT_FALSE(m.Erro) << caso.nome;
            ASSERT_EQ(devolucao.TitulosDiferenca.Count(), caso.diferencas) << caso.nome;
            // The new title is found by billing operation 96599, the number passed to the driver,
            // since no loaded title uses it.
            auto novos = Texto(db, "select VAL_TITULO from FIN_TITULO where FATOPERACAO = 96599");
            ASSERT_EQ(novos.size(), static_cast<std::size_t>(caso.diferencas)) << caso.nome;
            if (caso.diferencas) {
                EXPECT_EQ(novos[0]["VAL_TITULO"], "20.00") << caso.nome;
            }
        });
    }
}

TEST_F(IntegraDevolucaoTest, FalhaDeUmEscritorParaODriver) {
    NoModulo([&](Modulo& m, dms::db::Connection& db) {
        Retorno(m, 96550, 10);
        dms::TNotaFiscalDevolucao devolucao(m);
        // Three difference records, of which the middle one cannot be inserted. The good ones on
        // either side show where the driver stopped.
        for (const auto& [titulo, tipo] :
             std::vector<std::pair<int, std::string>>{{96593, "CR"}, {96594, "XYZ"}, {96595, "CR"}}) {
            dms::TTituloDiferenca d;
            devolucao.PreencheTituloDiferenca(d, dms::TNotaFiscalDevolucao::TOrigemDiferenca::Receber, 10, nullptr,
                                              nullptr);
            d.Titulo = titulo;
            d.Tipo = tipo;  // a type the title table cannot hold: the insert fails
            devolucao.TitulosDiferenca.Add(d);
        }
        m.NotaFiscalDevolucao = &devolucao;
        m.IntegraDevolucao(1, 1, nullptr, 'D', "INTERBASE", 596599, 96599);
        m.NotaFiscalDevolucao = nullptr;
        // The failing insert ends in m.Erro, not in an exception. The driver does not undo the
        // title already written, so the caller has to roll back the transaction to get rid of a
        // partial return.
        EXPECT_TRUE(m.Erro);
        // Written up to the failure, nothing after it.
        auto escritos = Texto(db, "select TITULO from FIN_TITULO where TITULO between 96593 and 96595");
        ASSERT_EQ(escritos.size(), 1u);
        EXPECT_EQ(escritos[0]["TITULO"], "96593");
    });
}

// --- the automatic return of an operation's value ---------------------------

void Operacao(Modulo& m, int fatOperacao, const std::string& tipo) {
    // The values below are matched to these names by position, so both lists must keep the same
    // order and length. CONTATO repeats the billing operation, which is how operation 96580 meets
    // the proposal with the same contact.
    auto colunas = std::make_shared<std::vector<dms::db::Column>>(
        std::vector<dms::db::Column>{{"OPERACAO"}, {"CONTATO"}, {"USUARIO"}, {"TIPO"}, {"NOME"}});
    m.cdsInformacaoNota.Preenche(
        {dms::db::Row(colunas, {Value::Integer(fatOperacao + 500000), Value::Integer(fatOperacao), Value::Integer(1),
                                Value::String(tipo), Value::String("Cliente Crescente")})});
    // DevolveValorOperacao takes these from the module and not as arguments: the date goes to
    // DTA_DEVOLUCAO and the note number into the history text. Both must be set before the call,
    // as must ValorDevolucao, which each test sets itself.
    m.DataDevolucao = kdt::EncodeDate(2027, 4, 15);
    m.NotaDevolucao = 96598;
    m.NotaFiscalFatura = 'S';
}

TEST_F(IntegraDevolucaoTest, ValorDaOperacaoDevolvidoContraSeusTitulos) {
    NoModulo([&](Modulo& m, dms::db::Connection& db) {
        Operacao(m, 96570, "S");
        m.ValorDevolucao = 300;
        m.DevolveValorOperacao(1, 1, 96570, "INTERBASE", 'C', nullptr);
        EXPECT_FALSE(m.Erro);
        // The total is left on the module for the caller. It counts what was placed on existing
        // titles, not what went to a new one: with 400 requested in the proposal test below, it
        // stays at 300.
        EXPECT_NEAR(m.TotalDevolvido, 300, 0.001);
        auto d = Texto(db,
                       "select DUPLICATA, USUARIO, NRO_DEVOLUCAO, cast(DTA_DEVOLUCAO as varchar(10)) as DATA, "
                       "VAL_DEVOLUCAO, HISTORICO from FIN_DEVOLUCAO where TITULO = 96571 order by DUPLICATA");
        ASSERT_EQ(d.size(), 2u);
        // 300.00 over two titles of 200.00 in instalment order: the first is returned whole and
        // the second gives the remaining 100.00.
        EXPECT_EQ(d[0]["VAL_DEVOLUCAO"], "200.00");
        EXPECT_EQ(d[1]["VAL_DEVOLUCAO"], "100.00");
        for (auto& l : d) {
            EXPECT_EQ(l["USUARIO"], "1");
            EXPECT_EQ(l["NRO_DEVOLUCAO"], "1");
            EXPECT_EQ(l["DATA"], "2027-04-15");
            EXPECT_EQ(l["HISTORICO"], "VALOR REFERENTE DEVOLUCAO CONF NF: 96598");
        }
        auto t = Texto(db, "select DUPLICATA, STATUS from FIN_TITULO where TITULO = 96571 order by DUPLICATA");
        EXPECT_EQ(t[0]["STATUS"], "DE");
        // A title returned in part stays open here, whereas the spreading by conditions marks such
        // a title as partly settled. The two routes must not be assumed to leave the same status.
        EXPECT_EQ(t[1]["STATUS"], "EM");
        // Nothing left: no new title.
        EXPECT_TRUE(Texto(db, "select TITULO from FIN_TITULO where FATOPERACAO = 96570 and TITULO <> 96571").empty());
    });
}

TEST_F(IntegraDevolucaoTest, RestoDaDevolucaoViraNovoTitulo) {
    // One kind of leftover. The type of the new title depends on the direction of the note, 'S'
    // outgoing or 'E' incoming, and for incoming notes also on the branch's automatic-return type,
    // 1 or 2.
    struct Caso {
        const char* nome;
        int fatOperacao;
        const char* tipoNota;
        int tipoDevolucao;
        const char* tipoTitulo;
        const char* mensagem;  // "" when no alert is expected
    };
    for (const Caso& caso :
         {Caso{"saída: um título a receber", 96570, "S", 1, "CR", ""},
          Caso{"entrada: um título a pagar", 96572, "E", 1, "CP", "FOI LANÇADO UM TÍTULO A PAGAR PARA O CLIENTE: "},
          Caso{"entrada, tipo 2: um adiantamento", 96572, "E", 2, "AD",
               "FOI LANÇADO UM ADIANTAMENTO PARA O CLIENTE: "}}) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            // The list of users mixes separators with and without a blank and ends with 99999.
            // Messages are expected for 941 and 942 only, so the blank has to be tolerated and the
            // last number skipped without an error.
            db.Execute(
                "update FIN_PARAMETRO set USU_ALERTA_DEVOLUCAO = '941, 942,99999', "
                "TIPO_DEVOLUCAO_AUTOMATICA = :Tipo where EMPRESA = 1 and REVENDA = 1",
                {{"Tipo", caso.tipoDevolucao}});
            // Clears earlier alerts, so the rows counted below come from this call alone. The
            // deletion is undone with the step.
            db.Execute("delete from GER_MENSAGEM");
            Operacao(m, caso.fatOperacao, caso.tipoNota);
            // The two titles of 200.00 absorb 400.00 of the 500.00, and the remaining 100.00 has
            // to become a title.
            m.ValorDevolucao = 500;
            m.DevolveValorOperacao(1, 1, caso.fatOperacao, "INTERBASE", 'C', nullptr);
            EXPECT_FALSE(m.Erro) << caso.nome;
            // 400.00 against the two titles, 100.00 in a new title.
            auto novo = Texto(db, "select TIPO, VAL_TITULO, CLIENTE from FIN_TITULO where FATOPERACAO = " +
                                      std::to_string(caso.fatOperacao) + " and TITULO <> " +
                                      std::to_string(caso.fatOperacao + 1));
            ASSERT_EQ(novo.size(), 1u) << caso.nome;
            EXPECT_EQ(novo[0]["TIPO"], caso.tipoTitulo) << caso.nome;
            EXPECT_EQ(novo[0]["VAL_TITULO"], "100.00") << caso.nome;
            EXPECT_EQ(novo[0]["CLIENTE"], "96550") << caso.nome;
            auto msgs = Texto(db,
                              "select USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, SITUACAO from "
                              "GER_MENSAGEM order by USUARIO_DESTINO");
            // An outgoing note makes a receivable and alerts nobody. The return leaves only the
            // lambda, so the loop goes on to the next case.
            if (!*caso.mensagem) {
                EXPECT_TRUE(msgs.empty()) << caso.nome;
                return;
            }
            ASSERT_EQ(msgs.size(), 2u) << caso.nome;
            EXPECT_EQ(msgs[0]["USUARIO_DESTINO"], "941");
            EXPECT_EQ(msgs[1]["USUARIO_DESTINO"], "942");
            for (auto& l : msgs) {
                EXPECT_EQ(l["USUARIO_ORIGEM"], "0");
                EXPECT_EQ(l["ASSUNTO"], "AVISO CRÉDITO REF. DEVOLUÇÃO");
                // The customer's name at the end is the NOME that Operacao put in the note's
                // dataset.
                EXPECT_EQ(l["MENSAGEM"], std::string(caso.mensagem) + "Cliente Crescente");
                EXPECT_EQ(l["SITUACAO"], "N");
            }
        });
    }
}

TEST_F(IntegraDevolucaoTest, DevolucaoPassaAosTitulosDaPropostaEUmSoResto) {
    NoModulo([&](Modulo& m, dms::db::Connection& db) {
        Operacao(m, 96580, "S");
        // 400.00 exceeds everything that can be reduced: 100.00 and 50.00 on the operation's own
        // titles and 150.00 on the proposal's receivable make 300.00, so the three stages are all
        // exercised.
        m.ValorDevolucao = 400;
        m.DevolveValorOperacao(1, 1, 96580, "INTERBASE", 'C', nullptr);
        EXPECT_FALSE(m.Erro);
        // The operation's own titles: only the open receivable (100.00) and
        // the partly settled one (its 50.00 left, return number 2) marked
        // for automatic return and for reduction; then the receivable that
        // replaced the proposal's paid advance (150.00).
        auto d = Texto(db,
                       "select TITULO, DUPLICATA, TIPO, NRO_DEVOLUCAO, VAL_DEVOLUCAO from FIN_DEVOLUCAO where "
                       "TITULO in (96581, 96582) and VAL_DEVOLUCAO <> 10 order by TITULO, DUPLICATA");
        ASSERT_EQ(d.size(), 3u);
        EXPECT_EQ(d[0]["DUPLICATA"], "01");
        EXPECT_EQ(d[0]["VAL_DEVOLUCAO"], "100.00");
        EXPECT_EQ(d[1]["DUPLICATA"], "10");
        EXPECT_EQ(d[1]["NRO_DEVOLUCAO"], "2");
        EXPECT_EQ(d[1]["VAL_DEVOLUCAO"], "50.00");
        EXPECT_EQ(d[2]["TITULO"], "96582");
        EXPECT_EQ(d[2]["TIPO"], "CR");
        EXPECT_EQ(d[2]["VAL_DEVOLUCAO"], "150.00");
        EXPECT_NEAR(m.TotalDevolvido, 300, 0.001);

        auto status = Texto(db,
                            "select TITULO, DUPLICATA, TIPO, STATUS from FIN_TITULO where TITULO in (96581, "
                            "96582) order by TITULO, DUPLICATA, TIPO");
        // The order follows the query: instalments 01 to 10 of title 96581, then 96582 as AD and
        // CR. Instalments 01 and 10 were closed now, while 04 was already returned when loaded.
        // Instalment 10 closes because 40.00 paid, 10.00 returned earlier and 50.00 now make up
        // its 100.00.
        const std::vector<std::string> esperado = {
            "DE", "PT", "CA", "DE", "EM", "EM", "EM", "EM", "EM", "DE", "PT" /* the advance */,
            "DE" /* its receivable */};
        ASSERT_EQ(status.size(), esperado.size());
        for (std::size_t i = 0; i < esperado.size(); ++i)
            EXPECT_EQ(status[i]["STATUS"], esperado[i])
                << status[i]["TITULO"] << "/" << status[i]["DUPLICATA"] << " " << status[i]["TIPO"];

        // The origin links of the operation go with the returned titles.
        auto origem = Texto(db, "select OPERACAO from FIN_TITULO_ORIGEM where FATOPERACAO = 96580");
        // Of the two rows for this title, the one with OPERACAO 596580 is gone. The row with
        // 596581 has the same billing operation and stays.
        ASSERT_EQ(origem.size(), 1u);
        EXPECT_EQ(origem[0]["OPERACAO"], "596581");

        // What neither pass placed (100.00) becomes one receivable.
        auto novo = Texto(db,
                          "select TIPO, VAL_TITULO from FIN_TITULO where FATOPERACAO = 96580 and TITULO not in "
                          "(96581, 96582)");
        ASSERT_EQ(novo.size(), 1u);
        EXPECT_EQ(novo[0]["TIPO"], "CR");
        EXPECT_EQ(novo[0]["VAL_TITULO"], "100.00");
    });
}

TEST_F(IntegraDevolucaoTest, CancelamentoContinuaDoTituloOndeEstava) {
    NoModulo([&](Modulo& m, dms::db::Connection&) {
        Operacao(m, 96570, "S");
        auto colunas = std::make_shared<std::vector<dms::db::Column>>(std::vector<dms::db::Column>{{"TITULO"}});
        // Three launched titles stand for a cancellation that is in the middle of its list. The
        // values 1, 2 and 3 identify the rows and do not refer to stored titles.
        m.cdsTitulosLancados.Preenche({dms::db::Row(colunas, {Value::Integer(1)}),
                                       dms::db::Row(colunas, {Value::Integer(2)}),
                                       dms::db::Row(colunas, {Value::Integer(3)})});
        // Positions count from zero, so 1 is the row whose TITULO is 2. A row in the middle is
        // chosen because a rewind to the first or a run to the end would both be noticed.
        m.cdsTitulosLancados.Posiciona(1);
        m.ValorDevolucao = 100;
        m.DevolveValorOperacao(1, 1, 96570, "INTERBASE", 'C', nullptr);
        // Rows, position and current value are all compared: a dataset refilled by the call could
        // keep the same position and yet show another title.
        ASSERT_EQ(m.cdsTitulosLancados.RecordCount(), 3u);
        EXPECT_EQ(m.cdsTitulosLancados.RecNo(), 1u);
        EXPECT_EQ(m.cdsTitulosLancados.Inteiro("TITULO"), 2);
    });
}

// --- internal alerts --------------------------------------------------------

TEST_F(IntegraDevolucaoTest, AlertasAosUsuarios) {
    NoModulo([&](Modulo& m, dms::db::Connection& db) {
        db.Execute("delete from GER_MENSAGEM");
        // An empty or null list, or a branch without parameters, sends nothing.
        db.Execute("update FIN_PARAMETRO set USU_ALERTA_DEVOLUCAO = '' where EMPRESA = 1 and REVENDA = 1");
        m.EnviaMensagemDevolucao(1, 1, "INTERBASE", "texto");
        db.Execute("update FIN_PARAMETRO set USU_ALERTA_DEVOLUCAO = null where EMPRESA = 1 and REVENDA = 1");
        m.EnviaMensagemDevolucao(1, 1, "INTERBASE", "texto");
        // Branch 96599 has no row in the parameter table. This has to end quietly like an empty
        // list, so the caller need not check the parameters first.
        m.EnviaMensagemDevolucao(1, 96599, "INTERBASE", "texto");
        EXPECT_TRUE(Texto(db, "select ID from GER_MENSAGEM").empty());

        // A function with three users: three messages a second apart.
        db.Execute("delete from GER_FUNCAO_USUARIO where FUNCAO = 96550");
        for (int u : {1, 941, 942})
            db.Execute("insert into GER_FUNCAO_USUARIO (USUARIO, FUNCAO) values (:U, 96550)", {{"U", u}});
        m.EnviaMensagemFuncao(96550, "Assunto da função", "INTERBASE", "Mensagem da função");
        // Reads the rows directly instead of through Texto, because the comparison needs the time
        // of day as a number.
        auto msgs = db.Query(
                          "select USUARIO_DESTINO, ASSUNTO, MENSAGEM, DTA_MENSAGEM from GER_MENSAGEM "
                          "order by DTA_MENSAGEM")
                        .Rows();
        ASSERT_EQ(msgs.size(), 3u);
        for (std::size_t i = 0; i < msgs.size(); ++i) {
            EXPECT_EQ(msgs[i]["ASSUNTO"].AsString(), "Assunto da função");
            EXPECT_EQ(msgs[i]["MENSAGEM"].AsString(), "Mensagem da função");
            // The date value counts days, with the time as its fraction, so floor leaves the date
            // alone.
            EXPECT_EQ(std::floor(msgs[i]["DTA_MENSAGEM"].AsDateTime()), kdt::EncodeDate(2026, 12, 16));
            if (i > 0) {
                // The difference in days times 86400 gives seconds. The limit is 0.99 and not 1
                // because one second is about 0.0000116 of a day and does not survive the
                // conversion exactly.
                EXPECT_GE((msgs[i]["DTA_MENSAGEM"].AsDateTime() - msgs[i - 1]["DTA_MENSAGEM"].AsDateTime()) * 86400,
                          0.99);
            }
        }
    });
}

}  // namespace
