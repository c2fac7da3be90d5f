// The checks of a month's entries and of a year's opening balances over the
// wire, on hand-built months of 2098 (one month per case).
#include <gtest/gtest.h>

#include "contabilidade_teste.h"

namespace {

using namespace dms::contabilidade::teste;

// Builds the insert of one entry of company 1, branch 1. The origin goes in as raw SQL: "null"
// makes a main entry, while a number makes the row a counterpart of the entry with that number.
// The value passes through std::to_string and so carries six decimals, 99.99 becoming 99.990000.
// Account and side are quoted here, so callers pass them bare.
std::string Lancamento(int anoMes, int numero, int dia, const std::string& conta, const char* natureza, double valor,
                       const std::string& origem = "null") {
    return "insert into CTB_LANCAMENTO (EMPRESA, REVENDA, ANO_MES, LANCAMENTO, DIA, CONTA, NATUREZA, VAL_LANCAMENTO, "
           "LCO_ORIGEM) values (1, 1, " +
           std::to_string(anoMes) + ", " + std::to_string(numero) + ", " + std::to_string(dia) + ", '" + conta +
           "', '" + natureza + "', " + std::to_string(valor) + ", " + origem + ")";
}

// A division line: the branch division, cost centre and value; extra columns
// as "COLUMN=value".
std::string Divisao(int anoMes, int numero, int sequencia, const std::string& revendaDivisao,
                    const std::string& centroCusto, const std::string& valor, const std::string& extraColuna = "",
                    const std::string& extraValor = "") {
    // Branch division, cost centre and value are pasted in as SQL text, which lets a case write
    // "null" or an exact "99.99". The extra column's name decides both the column list and the
    // value list, so the two keep the same length: "FONTE" with "1" adds one item to each.
    return "insert into CTB_LANCAMENTO_DIVIDIDO (EMPRESA, REVENDA, ANO_MES, LANCAMENTO, SEQUENCIA, REVENDA_DIVISAO, "
           "CENTRO_CUSTO, VAL_DIVISAO" +
           (extraColuna.empty() ? "" : ", " + extraColuna) + ") values (1, 1, " + std::to_string(anoMes) + ", " +
           std::to_string(numero) + ", " + std::to_string(sequencia) + ", " + revendaDivisao + ", " + centroCusto +
           ", " + valor + (extraColuna.empty() ? "" : ", " + extraValor) + ")";
}

// A balanced journal entry: cash debit against revenue, one exact division
// line each (branch 1, cost centre 710, as both accounts require).
std::vector<std::string> Equilibrado(int anoMes, int principal = 1) {
    // The main entry's number is also the origin of its counterpart, which takes the next number.
    // A call therefore uses two numbers of the month: principal 5 writes entries 5 and 6, and both
    // must still be free there.
    const std::string contra = std::to_string(principal);
    return {Lancamento(anoMes, principal, 5, "1.1.01.101", "D", 100),
            Divisao(anoMes, principal, 1, "1", "710", "100.00"),
            Lancamento(anoMes, principal + 1, 5, "3.1.01.101", "C", 100, contra),
            Divisao(anoMes, principal + 1, 1, "1", "710", "100.00")};
}

// Appends in order, so an entry's insert stays ahead of the inserts of its division lines.
void Junta(std::vector<std::string>& a, const std::vector<std::string>& b) { a.insert(a.end(), b.begin(), b.end()); }

// The rows are loaded once, before the first test, and the tests share them. Each broken month
// holds one kind of fault, so its expected list is a single line. The only test that adds rows
// posts into 209810, a month that no other test checks; a new case needs a month of its own too.
class ConsistenciaTest : public ContabilidadeSuite {
public:
    static void SetUpTestSuite() {
        // The qualified name is needed because this static method hides the inherited one. The
        // lambda only gathers statements, and they run together in the order they were added once
        // the list is complete.
        ContabilidadeSuite::SetUpTestSuite([](const std::string& banco) {
            std::vector<std::string> sql;
            // A result account without division level.
            sql.push_back("insert into CTB_CONTA (EMPRESA, REVENDA, CONTA, DES_CONTA, NATUREZA, NIVEL, "
                          "LANCAMENTO_DIVIDIDO, CONTA_SUPERIORA, NIVEL_DIVISAO) values (1, 1, '4.9.99.943', "
                          "'OUTROS RESULTADOS', 'D', 'A', 'N', null, null)");
            // 209801: the control case, debit 100 against credit 100 with division lines of the
            // same value, from which no finding is expected.
            Junta(sql, Equilibrado(209801));
            // 209802: the counterpart and its division line at 99.99.
            Junta(sql, {Lancamento(209802, 1, 5, "1.1.01.101", "D", 100), Divisao(209802, 1, 1, "1", "710", "100.00"),
                        Lancamento(209802, 2, 5, "3.1.01.101", "C", 99.99, "1"),
                        Divisao(209802, 2, 1, "1", "710", "99.99")});
            // 209803: no counterpart.
            Junta(sql, {Lancamento(209803, 1, 5, "1.1.01.101", "D", 100), Divisao(209803, 1, 1, "1", "710", "100.00")});
            // 209804: a negative division line (110.00 and -10.00).
            Junta(sql, {Lancamento(209804, 1, 5, "1.1.01.101", "D", 100), Divisao(209804, 1, 1, "1", "710", "110.00"),
                        Divisao(209804, 1, 2, "1", "710", "-10.00"),
                        Lancamento(209804, 2, 5, "3.1.01.101", "C", 100, "1"),
                        Divisao(209804, 2, 1, "1", "710", "100.00")});
            // 209805: a result account without division level and a line
            // without cost centre.
            Junta(sql, {Lancamento(209805, 1, 5, "4.9.99.943", "D", 100), Divisao(209805, 1, 1, "1", "null", "100.00"),
                        Lancamento(209805, 2, 5, "1.1.01.101", "C", 100, "1"),
                        Divisao(209805, 2, 1, "1", "710", "100.00")});
            // 209806: entry 15 fills a division its account does not require.
            Junta(sql, {Lancamento(209806, 15, 5, "1.1.01.101", "D", 100),
                        Divisao(209806, 15, 1, "1", "710", "100.00", "FONTE", "1"),
                        Lancamento(209806, 16, 5, "3.1.01.101", "C", 100, "15"),
                        Divisao(209806, 16, 1, "1", "710", "100.00")});
            // 209807: entry 3 names a counterpart as its origin.
            Junta(sql, Equilibrado(209807));
            // Entry 2 is itself the counterpart of entry 1, so naming it as origin makes a chain.
            // The value of 0 keeps the month's debits and credits equal at 100 each, which leaves
            // the origin as the thing to be found.
            sql.push_back(Lancamento(209807, 3, 6, "1.1.01.101", "D", 0, "2"));
            // 209808: a required division empty on the counterpart, and a
            // balanced entry beside it.
            Junta(sql, {Lancamento(209808, 1, 5, "1.1.01.101", "D", 100), Divisao(209808, 1, 1, "1", "710", "100.00"),
                        Lancamento(209808, 2, 5, "3.1.01.101", "C", 100, "1"),
                        Divisao(209808, 2, 1, "1", "null", "100.00")});
            // Numbered from 5 to stay clear of entries 1 and 2. It must add no line, so the month
            // still gives just the finding of entry 1.
            Junta(sql, Equilibrado(209808, 5));
            // Opening balances of 2098: one row per finding text, and a nil
            // balance without divisions (the column keeps cents, so 0.005
            // cannot be stored; 0.00 takes the same path).
            for (const char* conta : {"1.1.01.101", "1.1.01.102", "2.1.01.101", "3.1.01.101", "3.2.01.101"}) {
                const std::string saldo = std::string(conta) == "1.1.01.101"   ? "500.00"
                                          : std::string(conta) == "1.1.01.102" ? "300.00"
                                          : std::string(conta) == "2.1.01.101" ? "-800.00"
                                          : std::string(conta) == "3.1.01.101" ? "0.00"
                                                                               : "70.00";
                sql.push_back("insert into CTB_SALDO_ANTERIOR (EMPRESA, REVENDA, CONTA, ANO, SALDO) values (1, 1, '" +
                              std::string(conta) + "', 2098, " + saldo + ")");
            }
            // Branch and balance are inserted as raw SQL, so "null" can stand for a division row
            // without a branch. The row number comes from the database sequence, not from the
            // caller.
            auto divisao = [&](const char* conta, const char* revenda, const char* saldo) {
                sql.push_back("insert into CTB_SALDO_ANTERIOR_DIVISAO (SEQUENCIA, EMPRESA, REVENDA, ANO, CONTA, "
                              "REVENDA_DIVISAO, SALDO) values (next value for GEN_CTB_SALDO_ANTERIOR_DIVISAO, 1, 1, "
                              "2098, '" +
                              std::string(conta) + "', " + revenda + ", " + saldo + ")");
            };
            divisao("1.1.01.101", "1", "500.00");   // right
            // With the next row the divisions add up to 200.00 + 99.00 = 299.00 against a balance
            // of 300.00. Both rows name a branch, so the amount is the one thing that differs.
            divisao("1.1.01.102", "1", "200.00");   // "Valor Divergente"
            divisao("1.1.01.102", "2", "99.00");
            // The two rows add up to -800.00, exactly the account's balance, so the finding comes
            // from the row without a branch and not from a difference in value.
            divisao("2.1.01.101", "1", "-700.00");  // "Sem Revenda"
            divisao("2.1.01.101", "null", "-100.00");
            // 3.2.01.101 has none: "Sem Divisão "
            RunStatements(banco, sql);
        });
    }
};

// One month and the answer expected for it; the name goes into the trace, so a failure inside the
// loop tells which case broke.
struct Caso {
    const char* nome;
    int anoMes;
    // A line is the finding's digit followed at once by the number of the main entry and a CRLF:
    // "615" is finding 6 on entry 15, "73" is finding 7 on entry 3. An empty text means that
    // nothing was found.
    std::string esperado;  // the lines appended, pPeriodo false
};

TEST_F(ConsistenciaTest, EachMonthGivesTheFindingsOfItsEntries) {
    auto c = Sessao();
    const Caso casos[] = {
        {"balanced with exact divisions", 209801, ""},
        {"counterpart at 99.99", 209802, "51\r\n"},
        {"no counterpart", 209803, "21\r\n"},
        {"negative division line", 209804, "31\r\n"},
        {"result account without cost centre", 209805, "11\r\n"},
        {"a division not required", 209806, "615\r\n"},
        {"chained origin", 209807, "73\r\n"},
        {"required division empty on the counterpart", 209808, "61\r\n"},
        {"a month without entries", 209809, ""},
    };
    // The months are independent of one another, and EXPECT rather than ASSERT lets the remaining
    // cases run after one fails.
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // Zero days and "0" accounts set no range, so the whole month is checked. The sixth
        // argument is the list of findings: it goes in empty and comes back filled in the same
        // position.
        auto r = c->Call(kCtb, "ConsisteLancamento", {k.anoMes, 0, 0, "0", "0", "", false});
        EXPECT_EQ(r.params[5], k.esperado);
        // The result is true exactly when the returned list is empty, so a month without entries
        // passes as well.
        EXPECT_EQ(r.result, k.esperado.empty());
    }
}

TEST_F(ConsistenciaTest, APeriodLineCarriesTheMonthAndTheIncomingListIsKept) {
    auto c = Sessao();
    auto r = c->Call(kCtb, "ConsisteLancamento", {209806, 0, 0, "0", "0", "", true});
    // With the last argument true the month stands between the finding's digit and the entry's
    // number: 6, then 209806, then 15. The same month gives "615" without it.
    EXPECT_EQ(r.params[5], "620980615\r\n");
    EXPECT_EQ(r.result, false);

    // Lines that came in stay first and count: no finding, still false.
    auto entrada = c->Call(kCtb, "ConsisteLancamento", {209801, 0, 0, "0", "0", "anterior\r\n", true});
    // 209801 has no finding of its own, so the false result below comes from the incoming line
    // alone. Several checks can thus share one list, and the result speaks for the whole of it.
    EXPECT_EQ(entrada.params[5], "anterior\r\n");
    EXPECT_EQ(entrada.result, false);
    auto mais = c->Call(kCtb, "ConsisteLancamento", {209803, 0, 0, "0", "0", "a\r\nb", false});
    // The incoming text ends in "b" without a line break, and one is put in before the new
    // finding; otherwise the two would run together as "b21". A list that already ends in CRLF, as
    // above, gets no second one.
    EXPECT_EQ(mais.params[5], "a\r\nb\r\n21\r\n");
}

TEST_F(ConsistenciaTest, TheDayAndAccountRangesNarrowTheMainEntries) {
    auto c = Sessao();
    // 209803 holds a single main entry, on day 5 and account 1.1.01.101. Each call therefore gives
    // either its finding "21" or nothing, which shows directly whether the range let the entry
    // through.
    auto chama = [&](int diaIni, int diaFim, const char* contaIni, const char* contaFim) {
        return c->Call(kCtb, "ConsisteLancamento", {209803, diaIni, diaFim, contaIni, contaFim, "", false})
            .params[5]
            .get<std::string>();
    };
    EXPECT_EQ(chama(0, 0, "2", "9"), "");           // the cash account is outside
    // An account bound of "0" switches the range off, even with the other bound given.
    EXPECT_EQ(chama(0, 0, "0", "9"), "21\r\n");     // contaIni "0": no range
    EXPECT_EQ(chama(0, 0, "1", "1.9"), "21\r\n");
    EXPECT_EQ(chama(6, 31, "0", "0"), "");          // day 5 is outside
    // Days follow the same rule as accounts: both bounds must be non-zero before the range
    // applies.
    EXPECT_EQ(chama(0, 31, "0", "0"), "21\r\n");    // one bound 0: no range
}

TEST_F(ConsistenciaTest, TheOpeningBalancesGiveOneRowPerFinding) {
    auto c = Sessao();
    // The second argument goes in as null and comes back as a data packet, with the column
    // descriptions in "fields" and the values in "rows".
    auto r = c->Call(kCtb, "ConsisteSaldo", {"2098", nullptr});
    EXPECT_EQ(r.result, false);
    const Json pacote = r.params[1].at("$packet");
    std::vector<std::string> nomes;
    for (const auto& f : pacote["fields"]) nomes.push_back(f["name"]);
    // The rows are read by position below, so the order of the columns is part of what is checked.
    EXPECT_EQ(nomes, (std::vector<std::string>{"CONTA", "ERRO", "SALDO_CONTA", "SALDO_DIVISAO", "LOGIN"}));
    ASSERT_EQ(pacote["rows"].size(), 3u) << pacote["rows"];
    const Json& rows = pacote["rows"];
    EXPECT_EQ(rows[0][0], "1.1.01.102");
    EXPECT_EQ(rows[0][1], "Valor Divergente");
    EXPECT_DOUBLE_EQ(rows[0][2].get<double>(), 300.00);
    // The sum of the division rows, 200.00 + 99.00.
    EXPECT_DOUBLE_EQ(rows[0][3].get<double>(), 299.00);
    EXPECT_EQ(rows[1][0], "2.1.01.101");
    EXPECT_EQ(rows[1][1], "Sem Revenda");
    // The row without a branch still counts towards the division total: -700.00 - 100.00.
    EXPECT_DOUBLE_EQ(rows[1][3].get<double>(), -800.00);
    EXPECT_EQ(rows[2][0], "3.2.01.101");
    // The blank at the end belongs to the text and has to match.
    EXPECT_EQ(rows[2][1], "Sem Divisão ");
    EXPECT_DOUBLE_EQ(rows[2][2].get<double>(), 70.00);
    // An account without division rows reports 0.00 as its division total, not null.
    EXPECT_DOUBLE_EQ(rows[2][3].get<double>(), 0.00);
    EXPECT_EQ(rows[2][4], "");

    // A year whose balances all agree.
    auto limpo = c->Call(kCtb, "ConsisteSaldo", {"2097", nullptr});
    EXPECT_EQ(limpo.result, true);
    // The packet is returned even when there is nothing to report; it just has no rows.
    EXPECT_TRUE(limpo.params[1].at("$packet")["rows"].empty());
}

// What the accounting integration posts for the finance titles of an
// invoice passes the checks.
TEST_F(ConsistenciaTest, ThePostingsOfTheAccountingIntegrationGiveNoFinding) {
    const char* kIntegracao = "TdmIntegracaoContabilServer";
    // The test calls two server modules, so both are named when the session is opened.
    auto c = Sessao({{kCtb, Json::array({""})}, {kIntegracao, Json::array({""})}});
    c->Call("TAplicacaoServer", "SetDataProcessamento", {"16/12/2026"});
    // The invoice header and the two titles below share the FATOPERACAO 94301, the number that is
    // also passed to the posting call.
    Dml(*c, "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, FATOPERACAO) values (1, 1, 4343, '1', 'E21', 1, 94301)");
    // Type, value and cross reference are what vary; the other columns are fixed, so both titles
    // belong to the same invoice and operation. The reference is pasted in as SQL text.
    auto titulo = [&](int numero, const char* tipo, double valor, const char* ref) {
        Dml(*c, "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, PAGAR_RECEBER, STATUS, "
                "OPERACAO, VAL_TITULO, DTA_EMISSAO, REFCRUZADA, DEPARTAMENTO, FATOPERACAO) values (1, 1, " +
                    std::to_string(numero) + ", '01', 700, '" + tipo + "', 'P', 'EM', 94301, " +
                    std::to_string(valor) + ", '2098-10-10', " + ref + ", 10, 94301)");
    };
    titulo(94301, "CP", 1500, "1001");  // payable: balance accounts
    titulo(94302, "CX", 300.5, "1004");  // cash: revenue with the department's cost centre
    // The date 20/10/2098 in the arguments puts the entries into 209810, not into the month of the
    // processing date set above. The lambda answers true to any callback the server makes during
    // the call.
    auto lanca = c->Call(kIntegracao, "LancaContabilidade",
                         {"L", nullptr, 1, 1, 94301, 94301, 1, Json{{"$callback", "cb"}}, "null", "20/10/2098", 0, "",
                          0, ""},
                         [](const std::string&, const Json&) { return Json(true); });
    ASSERT_EQ(lanca.result, true);
    // Asserted before the check itself, because a month without entries also passes: had nothing
    // been posted, the empty list below would prove nothing.
    ASSERT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO where ANO_MES = 209810"), 4);
    auto r = c->Call(kCtb, "ConsisteLancamento", {209810, 0, 0, "0", "0", "", true});
    EXPECT_EQ(r.params[5], "");
    EXPECT_EQ(r.result, true);
}

}  // namespace
