// Defective parts following their invoices: an issued entry or remittance
// invoice moves them and the automaker warranty requests on; a dropped
// pre-invoice or a cancelled invoice moves them back.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"
#include "pacote_teste.h"

namespace {

using Json = nlohmann::json;
using namespace dms::oficina::teste;

// Runs the entry and remittance steps of defective parts against a seeded database and compares
// the states left in the tables with expected strings. The rows are inserted at suite setup, with
// a separate contact number for each scenario. A test opens a session under a brand, because the
// brand decides which automaker tables follow the parts. It then moves parts on with Atualiza or
// back with Libera, and reads the outcome through Situacoes, Espelhos or a query given to Valor.
// Both calls take the contact of the invoice (8001 and up), while Situacoes takes the contact of
// the part (600 to 607).
constexpr const char* kOficina = "TdmOficinaServer";

// A defective part: contact, request number, part, order, state and the
// contacts of its entry and remittance invoices.
std::string Defeito(int contato, const std::string& sg, int item, int os, const char* situacao, int rec, int rem) {
    // The request number goes in as quoted text because some are not numeric, such as
    // 'TRANSACAO-01-7'. A part without an entry or remittance invoice gets 0 in that column, not
    // null.
    return "insert into OFI_PECA_DEFEITUOSA (EMPRESA, REVENDA, CONTATO, NRO_SG, ITEM_ESTOQUE, NRO_OS, SITUACAO, "
           "CONTATO_NOTA_REC, CONTATO_NOTA_REM) values (1, 1, " + std::to_string(contato) + ", '" + sg + "', " +
           std::to_string(item) + ", " + std::to_string(os) + ", '" + situacao + "', " + std::to_string(rec) + ", " +
           std::to_string(rem) + ")";
}

// A mirror row, inserted with its remittance columns null unless extra is given. A non-empty extra
// adds four columns at once, so it must start with a comma and give the four values in the order
// contact, invoice number, issue date, REVP, as in ", 8005, 123, '2026-01-05', 'R-1'".
std::string Espelho(const char* tabela, int sg, int item, const char* status, const char* extra = "") {
    return std::string("insert into ") + tabela + " (EMPRESA, REVENDA, COD_SG, ITEM_ESTOQUE, STATUS" +
           (*extra ? ", CONTATO_S, NUMERO_NOTA_FISCAL_S, DTA_EMISSAO_S, REVP" : "") + ") values (1, 1, " +
           std::to_string(sg) + ", " + std::to_string(item) + ", '" + status + "'" + extra + ")";
}

// Seeds the scenarios and wraps the two calls under test. The readers turn rows into one ordered
// string, so a single comparison also shows that neighbouring rows stayed as they were.
class PecaDefeituosaTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) {
            RunStatements(
                database,
                {
                    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, TIPO) values (1, 'ZE1', 'E')",
                    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, TIPO) values (1, 'ZS1', 'S')",
                    // Entry invoice of contact 8001: two parts on it, one registered only.
                    Defeito(600, "700001", 5001, 6101, "2", 8001, 0),
                    Defeito(600, "700002", 5002, 6101, "2", 8001, 0),
                    Defeito(600, "700003", 5003, 6101, "1", 0, 0),
                    // Remittance of contact 8002: GM requests by order and transaction.
                    Defeito(601, "TRANSACAO-01-7", 5004, 6102, "4", 8101, 8002),
                    Defeito(601, "TRANSACAO-02-3", 5005, 6102, "4", 8101, 8002),
                    "insert into GMC_GWM_SG_SOLICITACAO (EMPRESA, REVENDA, NRO_OS, CODIGO_BAC, LANCAMENTO, TRANSACAO, "
                    "STATUS, INDICADOR_DEBITO_CREDITO) values (1, 1, 6102, 'B', 1, 'TRANSACAO-01', 2, null)",
                    "insert into GMC_GWM_SG_SOLICITACAO (EMPRESA, REVENDA, NRO_OS, CODIGO_BAC, LANCAMENTO, TRANSACAO, "
                    "STATUS, INDICADOR_DEBITO_CREDITO) values (1, 1, 6102, 'B', 2, 'TRANSACAO-02', 5, 'T')",
                    "insert into GMC_GWM_SG_SOLICITACAO (EMPRESA, REVENDA, NRO_OS, CODIGO_BAC, LANCAMENTO, TRANSACAO, "
                    "STATUS, INDICADOR_DEBITO_CREDITO) values (1, 1, 6102, 'B', 3, 'TRANSACAO-09', 2, 'C')",
                    // Group brand: entry 8003 then remittance 8004 of request 900; its
                    // mirror names the part or the public code related to it.
                    Defeito(602, "900", 5006, 6103, "2", 8003, 8004),
                    Defeito(602, "900", 5007, 6103, "2", 8003, 8004),
                    "insert into PEC_ITEM_RELACAO (EMPRESA, ITEM_PUBLICO, ITEM_ESTOQUE) values (1, 5007, 5077)",
                    Espelho("FIA_ESPELHO_ITEM", 900, 5006, "I"),
                    Espelho("FIA_ESPELHO_ITEM", 900, 5077, "I"),
                    Espelho("FIA_ESPELHO_ITEM", 900, 5099, "I"),
                    // A remittance 8005 already issued, its mirror returned ("G").
                    Defeito(603, "901", 5008, 6104, "5", 8103, 8005),
                    Espelho("FIA_ESPELHO_ITEM", 901, 5008, "G", ", 8005, 123, '2026-01-05', 'R-1'"),
                    // Pre-invoice 8006 of a remittance and other documents of that number.
                    Defeito(604, "902", 5009, 6105, "4", 8104, 8006),
                    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                    "TIPO_TRANSACAO, CONTADOR) values (1, 1, 8006, 'DL', 'ZS1', 0)",
                    "insert into FAT_MOVIMENTO_DESC_LIVRE (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                    "TIPO_TRANSACAO, CONTADOR, TIPO) values (1, 1, 8006, 'DL', 'ZS1', 0, 'A')",
                    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                    "TIPO_TRANSACAO, CONTADOR) values (1, 1, 8006, '1', 'ZS1', 0)",
                    "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                    "TIPO_TRANSACAO, CONTADOR) values (1, 1, 8006, 'DL', 'ZS1', 1)",
                    // Ford: entry 8007 cancelled; a remittance of that same contact number.
                    Defeito(605, "903", 5010, 6106, "5", 8107, 8007),
                    Defeito(605, "904", 5011, 6106, "3", 8007, 0),
                    // HAD: parts matched to their request lines (state 7) by order
                    // and the number after the "-".
                    Defeito(606, "SG1-2", 5012, 6107, "7", 0, 8009),
                    "insert into HAD_SG_SOLICITACAO (EMPRESA, REVENDA, NRO_OS, LANCAMENTO, STATUS) values (1, 1, "
                    "6107, 2, 9)",
                    "insert into HAD_SG_SOLICITACAO (EMPRESA, REVENDA, NRO_OS, LANCAMENTO, STATUS) values (1, 1, "
                    "6107, 3, 9)",
                    // Renault: request lines of the order whose items hold the part.
                    Defeito(607, "R1", 5013, 6108, "4", 0, 8010),
                    "insert into REN_SG_SOLICITACAO (EMPRESA, REVENDA, NUMERO_DOCUMENTO, TIPO_DOCUMENTO, "
                    "CONT_DOCUMENTO, LANCAMENTO, STATUS) values (1, 1, 6108, 'OS', 0, 1, 2)",
                    "insert into REN_SG_SOLICITACAO (EMPRESA, REVENDA, NUMERO_DOCUMENTO, TIPO_DOCUMENTO, "
                    "CONT_DOCUMENTO, LANCAMENTO, STATUS) values (1, 1, 6108, 'OS', 0, 2, 2)",
                    "insert into REN_SG_ITEM (EMPRESA, REVENDA, NUMERO_DOCUMENTO, TIPO_DOCUMENTO, CONT_DOCUMENTO, "
                    "LANCAMENTO, ITEM_ESTOQUE) values (1, 1, 6108, 'OS', 0, 1, 5013)",
                    "insert into REN_SG_ITEM (EMPRESA, REVENDA, NUMERO_DOCUMENTO, TIPO_DOCUMENTO, CONT_DOCUMENTO, "
                    "LANCAMENTO, ITEM_ESTOQUE) values (1, 1, 6108, 'OS', 0, 2, 5999)",
                });
        });
    }

protected:
    // Opens a session with the workshop module and the modules listed beside it, then places it in
    // company 1, branch 1, where the seeded rows live. The brand comes last, and must be set
    // before the first call of a test.
    static std::unique_ptr<dms::client::Client> Oficina(const char* marca) {
        auto c = Session({{"TdmGeralServer", Json::array({""})},
                          {"TdmFuncoesGeraisServer", Json::array({""})},
                          {"TdmPecaServer"},
                          {kOficina}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        // The brand is set on the module object itself, not through a client call, so the code has
        // to run inside the session that owns that module.
        InSession(c->SessionId(), [&] {
            ModuloDaSessao<dms::TdmOficinaServer>(c->SessionId(), kOficina)->Aplicacao->SetMarca(marca);
        });
        return c;
    }
    // Issues the invoice of the given contact with number nota. The date is written day first:
    // "05/03/2026" is read back from the tables as 2026-03-05.
    static bool Atualiza(dms::client::Client& c, const char* tipo, int contato, int nota) {
        return c.Call(kOficina, "AtualizaPecaDefeituosa", {nullptr, tipo, "INTERBASE", 1, 1, contato, nota, "05/03/2026"})
            .result.get<bool>();
    }
    // Takes an invoice back. The tests pass situacao "R" for a dropped pre-invoice and "C" for a
    // cancelled invoice.
    static bool Libera(dms::client::Client& c, const char* tipo, const char* situacao, int contato) {
        return c.Call(kOficina, "LiberaPecaDefeituosa", {nullptr, tipo, "", situacao, 1, 1, contato})
            .result.get<bool>();
    }
    static std::string Valor(dms::client::Client& c, const std::string& sql) {
        const Json v = SqlText(c, sql);
        // Values that are not strings are dumped as JSON text, so a count is compared with "3"
        // rather than 3, and a null would come back as "null".
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    // Gives item=state pairs, such as "5001=2,5002=2,5003=1". The inner select sorts by item so
    // that the list has a stable order to compare.
    static std::string Situacoes(dms::client::Client& c, int contato) {
        return Valor(c, "select list(ITEM_ESTOQUE || '=' || SITUACAO, ',') from (select * from OFI_PECA_DEFEITUOSA "
                        "where CONTATO = " + std::to_string(contato) + " order by ITEM_ESTOQUE)");
    }
    // Gives nine fields per row: item, status, then number, date and contact of the entry invoice,
    // the same three of the remittance, and REVP. The nullable columns are coalesced because one
    // null would make the whole concatenation null, and the list would silently drop that row. A
    // null number therefore reads as 0, and a null date or REVP as "-".
    static std::string Espelhos(dms::client::Client& c, int sg) {
        return Valor(c, "select list(ITEM_ESTOQUE || ':' || STATUS || ':' || coalesce(NUMERO_NOTA_FISCAL_E, 0) || ':' "
                        "|| coalesce(cast(DTA_EMISSAO_E as varchar(10)), '-') || ':' || coalesce(CONTATO_E, 0) || ':' "
                        "|| coalesce(NUMERO_NOTA_FISCAL_S, 0) || ':' || coalesce(cast(DTA_EMISSAO_S as varchar(10)), "
                        "'-') || ':' || coalesce(CONTATO_S, 0) || ':' || coalesce(REVP, '-'), ',') from (select * from "
                        "FIA_ESPELHO_ITEM where COD_SG = " + std::to_string(sg) + " order by ITEM_ESTOQUE)");
    }
};

TEST_F(PecaDefeituosaTest, AnUnknownTransactionTypeAnswersFalseAndChangesNothing) {
    auto c = Oficina("FIAT");
    EXPECT_FALSE(Atualiza(*c, "ZZ9", 8001, 1));
    EXPECT_FALSE(Libera(*c, "ZZ9", "R", 8006));
    EXPECT_EQ(Situacoes(*c, 600), "5001=2,5002=2,5003=1");
    // The three headers seeded under 8006 are DL/0, 1/0 and DL/1. The count holds while the
    // pre-invoice test below has not yet removed DL/0 from the same tables.
    EXPECT_EQ(Valor(*c, "select count(*) from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 8006"), "3");
    // A contact no defective part refers to is released without reading the type.
    EXPECT_TRUE(Libera(*c, "ZZ9", "C", 4242));
}

TEST_F(PecaDefeituosaTest, IssuedRemittanceSendsItsPartsAndTheGmRequests) {
    auto c = Oficina("GM");
    ASSERT_TRUE(Atualiza(*c, "ZS1", 8002, 777));
    EXPECT_EQ(Situacoes(*c, 601), "5004=5,5005=5");
    const std::string gm = "select list(LANCAMENTO || ':' || STATUS || ':' || coalesce(NUMERO_NF, 0) || ':' || "
                           "coalesce(cast(DTA_EMISSAO as varchar(10)), '-'), ',') from (select * from "
                           "GMC_GWM_SG_SOLICITACAO where NRO_OS = 6102 order by LANCAMENTO)";
    EXPECT_EQ(Valor(*c, gm), "1:4:777:2026-03-05,2:6:777:2026-03-05,3:2:0:-");
    // Its cancellation puts the requests back and the parts up for remittance again.
    ASSERT_TRUE(Libera(*c, "ZS1", "C", 8002));
    // The two requests return to different statuses, 4 to 2 and 6 to 5, and lose their invoice
    // number and date.
    EXPECT_EQ(Valor(*c, gm), "1:2:0:-,2:5:0:-,3:2:0:-");
    // The parts end at 3, not at the 4 they were seeded with.
    EXPECT_EQ(Situacoes(*c, 601), "5004=3,5005=3");
}

TEST_F(PecaDefeituosaTest, GroupBrandMirrorFollowsEntryAndRemittance) {
    auto c = Oficina("FIAT");
    ASSERT_TRUE(Atualiza(*c, "ZE1", 8003, 321));
    EXPECT_EQ(Situacoes(*c, 602), "5006=3,5007=3");
    // The part itself or the stock part of its public code; another part stays.
    EXPECT_EQ(Espelhos(*c, 900), "5006:N:321:2026-03-05:8003:0:-:0:-,5077:N:321:2026-03-05:8003:0:-:0:-,"
                                 "5099:I:0:-:0:0:-:0:-");
    // The entry left the parts at 3. They are set by hand to 4, the state in which the remitted
    // parts of contacts 601 and 607 are seeded.
    ASSERT_TRUE(RunDml(*c, "update OFI_PECA_DEFEITUOSA set SITUACAO = '4' where CONTATO = 602"));
    ASSERT_TRUE(Atualiza(*c, "ZS1", 8004, 654));
    // The remittance fills its own three columns and moves N to S, while the entry's number, date
    // and contact stay.
    EXPECT_EQ(Espelhos(*c, 900), "5006:S:321:2026-03-05:8003:654:2026-03-05:8004:-,"
                                 "5077:S:321:2026-03-05:8003:654:2026-03-05:8004:-,5099:I:0:-:0:0:-:0:-");
}

TEST_F(PecaDefeituosaTest, CancelledRemittanceTakesAReturnedMirrorBackToNotSent) {
    auto c = Oficina("FIAT");
    ASSERT_TRUE(Libera(*c, "ZS1", "C", 8005));
    // The status goes from G to N and the remittance columns, REVP included, are emptied. The
    // entry columns read 0 and "-" because the seed never filled them.
    EXPECT_EQ(Espelhos(*c, 901), "5008:N:0:-:0:0:-:0:-");
    EXPECT_EQ(Situacoes(*c, 603), "5008=3");
}

TEST_F(PecaDefeituosaTest, DroppedPreInvoiceRemovesOnlyItsFreeTextRows) {
    auto c = Oficina("VW");
    ASSERT_TRUE(Libera(*c, "ZS1", "R", 8006));
    // Of the headers numbered 8006, just series DL with counter 0 goes. The same number in series
    // 1, and DL with counter 1, must survive, so a delete by number alone would fail here.
    EXPECT_EQ(Valor(*c, "select list(SERIE_NOTA_FISCAL || '/' || CONTADOR, ',') from (select * from "
                        "FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 8006 order by SERIE_NOTA_FISCAL, CONTADOR)"),
              "1/0,DL/1");
    EXPECT_EQ(Valor(*c, "select count(*) from FAT_MOVIMENTO_DESC_LIVRE where NUMERO_NOTA_FISCAL = 8006"), "0");
    EXPECT_EQ(Situacoes(*c, 604), "5009=3");
}

TEST_F(PecaDefeituosaTest, FordCancellingAnEntryAlsoSendsItsRemittedPartsBackToRegistered) {
    auto c = Oficina("FORD");
    ASSERT_TRUE(Libera(*c, "ZE1", "C", 8007));
    // Part 5011 has 8007 as its entry contact and goes from 3 to 1. Part 5010 has 8007 as its
    // remittance contact and goes from 5 to 1, although the cancelled transaction is an entry.
    EXPECT_EQ(Situacoes(*c, 605), "5010=1,5011=1");
}

TEST_F(PecaDefeituosaTest, BrandRequestsFollowTheRemittanceAndItsCancellation) {
    const std::string had = "select list(LANCAMENTO || ':' || STATUS, ',') from (select * from HAD_SG_SOLICITACAO "
                            "where NRO_OS = 6107 order by LANCAMENTO)";
    const std::string renault = "select list(LANCAMENTO || ':' || STATUS || ':' || coalesce(NUMERO_NF, 0) || ':' || "
                                "coalesce(cast(DTA_EMISSAO as varchar(10)), '-'), ',') from (select * from "
                                "REN_SG_SOLICITACAO where NUMERO_DOCUMENTO = 6108 order by LANCAMENTO)";
    {
        // This session lives in its own block, so its client is destroyed before the next brand's
        // session opens.
        auto c = Oficina("HAD");
        ASSERT_TRUE(Atualiza(*c, "ZS1", 8009, 11));
        EXPECT_EQ(Valor(*c, had), "2:10,3:9");
        ASSERT_TRUE(Libera(*c, "ZS1", "C", 8009));
        EXPECT_EQ(Valor(*c, had), "2:9,3:9");
    }
    auto c = Oficina("RENA");
    ASSERT_TRUE(Atualiza(*c, "ZS1", 8010, 12));
    EXPECT_EQ(Valor(*c, renault), "1:3:12:2026-03-05,2:2:0:-");
    EXPECT_EQ(Situacoes(*c, 607), "5013=5");
    ASSERT_TRUE(Libera(*c, "ZS1", "C", 8010));
    EXPECT_EQ(Valor(*c, renault), "1:2:0:-,2:2:0:-");
}

}  // namespace
