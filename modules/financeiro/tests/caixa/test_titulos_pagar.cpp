// Payable titles of entry notes: instalments, duplicates, forecasts, due
// dates, withholding base, history and the used vehicle's payable link.
#include <string>
#include <tuple>
#include <vector>

#include "caixa_teste.h"

namespace caixa_teste {
namespace {

// The dispatcher's walk over a term condition: one payable per instalment.
void GeraCondicaoPrazo(Modulo& m) {
    // The totals and ParcelasProcessadasCR start again for each condition. ParcelasProcessadas is
    // left alone because it keeps counting across conditions, so a test that reuses the module has
    // to reset it.
    m.ValorTotal = 0;
    m.ValorTotalPCC = 0;
    m.ParcelasProcessadasCR = 0;
    // The position of cdsCondicaoDias tells GeraTituloPagar which instalment it is writing. Both
    // counters go up before the call, so the first instalment is number 1 and gets duplicate 01.
    for (m.cdsCondicaoDias.First(); !m.cdsCondicaoDias.Eof(); m.cdsCondicaoDias.Next()) {
        ++m.ParcelasProcessadas;
        ++m.ParcelasProcessadasCR;
        m.GeraTituloPagar(1, 1, 66001, "INTERBASE", 0, nullptr, false);
    }
}

// The dispatcher's single-title condition ("N").
void GeraCondicaoUnica(Modulo& m) {
    // There is no cdsCondicaoDias row to walk, so the instalment number within the condition is
    // set straight to 1 and one call writes the whole amount.
    ++m.ParcelasProcessadas;
    m.ValorTotal = 0;
    m.ValorTotalPCC = 0;
    m.ParcelasProcessadasCR = 1;
    m.GeraTituloPagar(1, 1, 66001, "INTERBASE", 0, nullptr, false);
}

// The customer is not part of the filter, so payables that a test inserts beforehand under title
// 7001 come back with the generated ones. DUPLICATA is text and sorts as text, which keeps 01, 02,
// 03 in order.
std::vector<dms::db::Row> Pagaveis(dms::db::Connection& db) {
    return db
        .Query(
            "select * from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TIPO = 'CP' and TITULO = 7001 "
            "order by DUPLICATA")
        .Rows();
}

TEST_F(FinanceiroCaixaTest, EntryNoteInThreeInstalmentsWritesThreePayablesFieldByField) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Carrega(m, {Nota({{"REVENDA_COMPROMISSO", I(2)}})}, Condicao({{"SIGLA_IDENTIFICADORA", S("NFE")}}),
                {{30, 33.33}, {60, 33.33}, {90, 33.34}});
        GeraCondicaoPrazo(m);
        EXPECT_FALSE(m.Erro);
        auto t = Pagaveis(db);
        ASSERT_EQ(t.size(), 3u);
        // The condition is worth 900.00: 33.33% gives 299.97 twice and 33.34% gives 300.06, which
        // add up to 900.00 again. The due dates are 30, 60 and 90 days after the entry date of 10
        // December 2026.
        const std::vector<std::tuple<int, double, double>> esperado{
            {1, 299.97, Dia(2027, 1, 9)}, {2, 299.97, Dia(2027, 2, 8)}, {3, 300.06, Dia(2027, 3, 10)}};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(t[i]["DUPLICATA"].AsString(), "0" + std::to_string(std::get<0>(esperado[i])));
            EXPECT_DOUBLE_EQ(t[i]["VAL_TITULO"].AsFloat(), std::get<1>(esperado[i]));
            EXPECT_DOUBLE_EQ(t[i]["DTA_VENCIMENTO"].AsDateTime(), std::get<2>(esperado[i]));
        }
        const dms::db::Row& r = t[0];
        // Two operations are stored side by side: FATOPERACAO takes the 66001 passed to
        // GeraTituloPagar, while OPERACAO, checked below, holds 55001. Swapping them would go
        // unnoticed without both checks.
        EXPECT_EQ(r["FATOPERACAO"].AsInteger(), 66001);
        EXPECT_EQ(r["TIPO_COBRANCA"].AsString(), "S");
        EXPECT_EQ(r["AUTORIZACAO"].AsString(), "S");
        EXPECT_EQ(r["STATUS"].AsString(), "EM");
        EXPECT_EQ(r["REVENDA_COMPROMISSO"].AsInteger(), 2);
        EXPECT_EQ(r["CLIENTE"].AsInteger(), 9410);
        EXPECT_EQ(r["SIGLA_IDENTIFICADORA"].AsString(), "NFE");
        EXPECT_EQ(r["OPERACAO"].AsInteger(), 55001);
        EXPECT_EQ(r["DEPARTAMENTO"].AsInteger(), 1);
        EXPECT_EQ(r["USUARIO"].AsInteger(), 1);
        EXPECT_DOUBLE_EQ(r["DTA_EMISSAO"].AsDateTime(), Dia(2026, 12, 10));
        EXPECT_DOUBLE_EQ(r["DTA_CONTABIL"].AsDateTime(), Dia(2026, 12, 10));
        EXPECT_EQ(r["PAGAR_RECEBER"].AsString(), "P");
        // The trailing space is part of the expected text: each piece of the history is followed
        // by its separator even when no expense or billing text comes after it.
        EXPECT_EQ(r["HISTORICO"].AsString(), "LANCAMENTO REF. NOTA(S) FISCAL(IS) : 7001 OPERACAO: 66001 ");
        EXPECT_TRUE(r["BANCO"].IsNull());
        EXPECT_EQ(r["PREVISAO"].AsString(), "N");
        EXPECT_TRUE(r["ORIGEM"].IsNull());
        EXPECT_DOUBLE_EQ(r["BASE_PCC"].AsFloat(), 0.0);
        EXPECT_DOUBLE_EQ(r["DTA_ULTIMA_ALTERACAO"].AsDateTime(), Processamento());
        EXPECT_EQ(r["CONDICAO"].AsInteger(), 30);
        EXPECT_TRUE(r["REFCRUZADA"].IsNull());
        EXPECT_EQ(m.ParcelasProcessadas, 3);
    });
}

TEST_F(FinanceiroCaixaTest, PayableDuplicateSkipsTheDuplicatesTheInvoiceAlreadyHasForItsCustomer) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // Takes duplicate 01 for the invoice's own customer, the one the duplicate check looks at,
        // so the new payable has to go on to 02.
        Exec(db,
             "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS) "
             "values (1, 1, 7001, '01', 9410, 'CP', 'EM')");
        Carrega(m, {Nota()}, Condicao({{"TIPO_PAGTO", S("N")}, {"DTA_VENCIMENTO_CHEQUE", Dt(2027, 1, 20)}}));
        GeraCondicaoUnica(m);
        auto t = Pagaveis(db);
        // One of the two rows is the one inserted above; the generated payable is t[1].
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[1]["DUPLICATA"].AsString(), "02");
        EXPECT_DOUBLE_EQ(t[1]["VAL_TITULO"].AsFloat(), 900.0);
        EXPECT_DOUBLE_EQ(t[1]["DTA_VENCIMENTO"].AsDateTime(), Dia(2027, 1, 20));
        // The helper raised the counter to 1 and GeraTituloPagar itself moved it on to 2 when it
        // skipped 01. The counter therefore follows the last duplicate used, which can be more
        // than the number of payables written.
        EXPECT_EQ(m.ParcelasProcessadas, 2);
    });
}

TEST_F(FinanceiroCaixaTest, PayableCustomerIsTheConditionsThenTheBillingThenTheInvoiceCustomer) {
    const std::vector<std::tuple<Value, Value, int>> casos{
        {I(9501), I(9502), 9501}, {Nulo(), I(9502), 9502}, {Nulo(), Nulo(), 9410}};
    // Each case drops one source: 9501 wins over 9502 when both are given, 9502 is used when the
    // condition has no customer, and with both null the invoice's 9410 remains.
    for (const auto& [clienteTitulo, clienteFaturamento, esperado] : casos) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Carrega(m, {Nota({{"CLIENTE_FATURAMENTO", clienteFaturamento}})},
                    Condicao({{"TIPO_PAGTO", S("N")}, {"CLIENTE_TITULO", clienteTitulo}}));
            GeraCondicaoUnica(m);
            auto t = Pagaveis(db);
            ASSERT_EQ(t.size(), 1u);
            EXPECT_EQ(t[0]["CLIENTE"].AsInteger(), esperado);
        });
    }
}

TEST_F(FinanceiroCaixaTest, ForecastPayableTakesTheBranchForecastDuplicateOnTheFirstInstalmentOnly) {
    // Parts invoice, forecast "S", origin 50 making forecasts.
    struct Caso {
        std::string duplicataPrevisao;
        std::string origemGeraPrevisao;
        // Expected duplicates in due date order. The second instalment is 02 even when the first
        // took PV or 99, because the count goes on whether or not the number was used.
        std::vector<std::string> duplicatas;
        std::string previsao;
    };
    const std::vector<Caso> casos{
        {"PV", "S", {"PV", "02"}, "S"},  // written as it stands, on the first instalment only
        {"99", "S", {"99", "02"}, "S"}, {"nn", "S", {"01", "02"}, "S"},
        {"PV", "N", {"01", "02"}, "N"}, {"", "S", {"01", "02"}, "S"},  // no forecast duplicate configured: numbered
    };
    for (const Caso& caso : casos) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Parametros(db, {{"DUPLICATA_PREVISAO", S(caso.duplicataPrevisao)}});
            // With N here the origin overrules the invoice's S: the titles are stored with
            // PREVISAO N and get ordinary numbers even though PV is configured.
            Exec(db,
                 "update FIN_ORIGEM set GERAR_PREVISAO_PAGAR = :G where EMPRESA = 1 and REVENDA = 1 and ORIGEM = 50",
                 {{"G", caso.origemGeraPrevisao}});
            Carrega(m, {Nota({{"PREVISAO", S("S")}, {"ORIGEM", I(50)}})}, Condicao(), {{30, 50}, {60, 50}});
            GeraCondicaoPrazo(m);
            // Ordered by due date and not by DUPLICATA, since PV and 99 would sort after 02 and
            // put the first instalment last.
            auto t = Linhas(db,
                            "select DUPLICATA, PREVISAO, ORIGEM from FIN_TITULO where EMPRESA = 1 and "
                            "REVENDA = 1 and TIPO = 'CP' and TITULO = 7001 order by DTA_VENCIMENTO");
            ASSERT_EQ(t.size(), 2u) << caso.duplicataPrevisao;
            std::vector<std::string> duplicatas{t[0]["DUPLICATA"].AsString(), t[1]["DUPLICATA"].AsString()};
            EXPECT_EQ(duplicatas, caso.duplicatas) << caso.duplicataPrevisao << "/" << caso.origemGeraPrevisao;
            for (const auto& r : t) {
                EXPECT_EQ(r["PREVISAO"].AsString(), caso.previsao);
                // The origin is kept on the title even in the case where it refuses the forecast.
                EXPECT_EQ(r["ORIGEM"].AsInteger(), 50);
            }
        });
    }
}

TEST_F(FinanceiroCaixaTest, ForecastLetterOfAPartsInvoiceNeedsTheSupplierOrTheInvoiceToSayS) {
    // A forecast "P" on a parts invoice with an origin: not a forecast unless
    // the supplier's payables are forecasts; an invoice without parts or
    // vehicles keeps the letter.
    const std::vector<std::tuple<std::string, std::string, std::string>> casos{
        // NOTA_PECAS, supplier TITULO_PREVISAO, expected PREVISAO
        {"S", "N", "N"},
        {"S", "S", "P"},
        {"N", "N", "P"},
    };
    // With parts and a supplier set to N, the P turns into N; a supplier set to S keeps it. In the
    // third case the invoice has no parts, so the supplier's N has no effect.
    for (const auto& [pecas, fornecedor, esperado] : casos) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Exec(db, "update FAT_CLIENTE set TITULO_PREVISAO = :P where CLIENTE = 9410", {{"P", fornecedor}});
            Exec(db,
                 "update FIN_ORIGEM set GERAR_PREVISAO_PAGAR = 'S' where EMPRESA = 1 and REVENDA = 1 and "
                 "ORIGEM = 50");
            // NN leaves the duplicate to the normal numbering, so this test depends on the
            // PREVISAO letter alone.
            Parametros(db, {{"DUPLICATA_PREVISAO", S("NN")}});
            Carrega(m, {Nota({{"PREVISAO", S("P")}, {"ORIGEM", I(50)}, {"NOTA_PECAS", S(pecas)}})},
                    Condicao({{"TIPO_PAGTO", S("N")}}));
            GeraCondicaoUnica(m);
            auto t = Pagaveis(db);
            ASSERT_EQ(t.size(), 1u);
            EXPECT_EQ(t[0]["PREVISAO"].AsString(), esperado) << pecas << fornecedor;
        });
    }
}

TEST_F(FinanceiroCaixaTest, PayableDueDateFollowsItsBaseAndNeverFallsBeforeTheProcessingDate) {
    struct Caso {
        std::string base;
        double documento;
        std::string naoGerarMenor;
        double vencimento;
    };
    // Processing takes place on 16 December 2026 and the entry date is 10 December. The document
    // date of 17 October plus 30 days is 16 November, which is before processing: the switch on
    // raises it to 16 December, the switch off leaves it. The other two results are already later
    // than the processing date.
    const std::vector<Caso> casos{
        {"P", Dia(2026, 12, 9), "S", Dia(2027, 1, 15)},    // processing date + 30
        {"D", Dia(2026, 10, 17), "S", Dia(2026, 12, 16)},  // document + 30 is past: processing date
        {"D", Dia(2026, 10, 17), "N", Dia(2026, 11, 16)},  // the switch off keeps the past date
        {"E", Dia(2026, 10, 17), "N", Dia(2027, 1, 9)},    // entry date + 30
    };
    for (const Caso& caso : casos) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            // The calendar is turned off because some of these dates fall on a weekend, such as
            // Saturday 9 January 2027, and would otherwise move to a business day.
            Parametros(db, {{"NAOGERAR_TITPAGAR_MENOR_DTPROC", S(caso.naoGerarMenor)},
                            {"TITPAGAR_CONSIDERA_CALENDARIO", S("N")}});
            Carrega(m, {Nota({{"DTA_DOCUMENTO", Value::Date(caso.documento)}})},
                    Condicao({{"DTA_BASE_PAGAMENTO", S(caso.base)}}), {{30, 100}});
            GeraCondicaoPrazo(m);
            auto t = Pagaveis(db);
            ASSERT_EQ(t.size(), 1u);
            EXPECT_DOUBLE_EQ(t[0]["DTA_VENCIMENTO"].AsDateTime(), caso.vencimento)
                << caso.base << " " << caso.naoGerarMenor;
        });
    }
}

TEST_F(FinanceiroCaixaTest, PayableDueOnAHolidayMovesToTheNextBusinessDayWhenTheBranchSaysSo) {
    for (const std::string calendario : {"S", "N"}) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Parametros(db,
                       {{"TITPAGAR_CONSIDERA_CALENDARIO", S(calendario)}, {"NAOGERAR_TITPAGAR_MENOR_DTPROC", S("N")}});
            // Clears the days around the due date so that the holiday inserted next is the one
            // calendar row in that range. Saturday 26 and Sunday 27 have no row, yet the expected
            // date is Monday 28, so weekends are skipped without help from the table.
            Exec(db,
                 "delete from GER_CALENDARIO where EMPRESA = 1 and REVENDA = 1 and DTA_CALENDARIO between "
                 "'2026-12-24' and '2026-12-31'");
            Exec(db,
                 "insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) "
                 "values (1, 1, '2026-12-25', 'F')");
            // Entry on 25 November, 30 days: Friday 25 December, a holiday.
            Carrega(m, {Nota({{"DTA_ENTRADA_SAIDA", Dt(2026, 11, 25)}})}, Condicao(), {{30, 100}});
            GeraCondicaoPrazo(m);
            auto t = Pagaveis(db);
            ASSERT_EQ(t.size(), 1u);
            EXPECT_DOUBLE_EQ(t[0]["DTA_VENCIMENTO"].AsDateTime(),
                             calendario == "S" ? Dia(2026, 12, 28) : Dia(2026, 12, 25));
        });
    }
}

TEST_F(FinanceiroCaixaTest, WithheldContributionsStayOutOfThePayablesWithholdingBase) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        m.incide_pis_st = "S";
        // 1,000.00 with 46.50 withheld (PIS 6.50, COFINS 30.00, CSLL 10.00), in
        // two halves: each instalment's base is (500.00 - 23.25).
        Carrega(m,
                {Nota({{"TOT_NOTA_FISCAL", D(1000)},
                       {"VAL_BASE_PIS_SUBTRIBUTA", D(0)},
                       {"VAL_BASE_COFINS_SUBTRIBUTA", D(1000)},
                       {"VAL_PIS_SUBST_TRIBUTARIA", D(6.5)},
                       {"VAL_COFINS_SUBST_TRIBUTA", D(30)},
                       {"VAL_CSLL", D(10)}})},
                Condicao({{"VAL_OPERACAO_CONDICAO", D(1000)}}), {{30, 50}, {60, 50}});
        GeraCondicaoPrazo(m);
        auto t = Pagaveis(db);
        ASSERT_EQ(t.size(), 2u);
        // Each half carries half of the withheld 46.50, which is 23.25, and 500.00 - 23.25 leaves
        // 476.75. The title's own value stays at the full 500.00: the withholding lowers BASE_PCC,
        // not the amount payable.
        for (const auto& r : t) {
            EXPECT_DOUBLE_EQ(r["VAL_TITULO"].AsFloat(), 500.0);
            EXPECT_DOUBLE_EQ(r["BASE_PCC"].AsFloat(), 476.75);
        }
        // GeraCondicaoPrazo clears this total before its walk, so it holds the 23.25 of each of
        // the two instalments and nothing from before.
        EXPECT_DOUBLE_EQ(m.ValorTotalPCC, 46.5);
    });
}

TEST_F(FinanceiroCaixaTest, InvoiceWithoutATotalGivesThePayableNoWithholdingBase) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        m.incide_csll = "S";
        // The PIS base of 1,000.00 and the CSLL flag would give something to work with, so it is
        // the zero invoice total that leads to an empty base. The payable is still written and
        // Erro stays false.
        Carrega(m, {Nota({{"TOT_NOTA_FISCAL", D(0)}, {"VAL_BASE_PIS_SUBTRIBUTA", D(1000)}})},
                Condicao({{"TIPO_PAGTO", S("N")}}));
        GeraCondicaoUnica(m);
        EXPECT_FALSE(m.Erro);
        auto t = Pagaveis(db);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_DOUBLE_EQ(t[0]["BASE_PCC"].AsFloat(), 0.0);
    });
}

TEST_F(FinanceiroCaixaTest, PayableHistoryNamesEveryInvoiceTheExpenseAndTheBillingHistory) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Parametros(db, {{"LEVAR_DES_NF_DESPESA_TITULO", S("S")}});
        const Campos despesa{{"MODALIDADE", S("D")},
                             {"TOT_SERVICOS", D(100)},
                             {"DESCRICAO_DESPESA", S("FRETE DE PECAS")},
                             {"HISTORICO_FATURA", S("PEDIDO 42")}};
        // A copy of the first invoice with just the number changed, so both carry the same expense
        // and billing texts. The expected history lists both numbers but has those texts once.
        Campos segunda = Nota(despesa);
        segunda["NUMERO_NOTA_FISCAL"] = I(7002);
        Carrega(m, {Nota(despesa), segunda}, Condicao({{"TIPO_PAGTO", S("N")}}));
        GeraCondicaoUnica(m);
        auto t = Pagaveis(db);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0]["HISTORICO"].AsString(),
                  "LANCAMENTO REF. NOTA(S) FISCAL(IS) : 7001 7002 OPERACAO: 66001 FRETE DE PECAS PEDIDO 42");
        // The copy stays on the invoice it was on.
        EXPECT_EQ(m.cdsInformacaoNota.RecNo(), 0u);
    });
}

TEST_F(FinanceiroCaixaTest, ReturnAmountIsWrittenAsGiven) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Carrega(m, {Nota()}, Condicao(), {{30, 33.33}, {60, 33.33}, {90, 33.34}});
        // GeraTituloPagar is called directly here, without the helpers, so the counter they would
        // raise and the total they would clear are set by hand.
        m.ParcelasProcessadas = 1;
        m.ValorTotal = 0;
        // An amount other than zero replaces the calculation: the title gets 123.456 rounded to
        // 123.46, not the 299.97 that 33.33% of 900.00 would give. It also stays out of
        // ValorTotal, which is still 0 below.
        m.GeraTituloPagar(1, 1, 66001, "INTERBASE", 123.456, nullptr, false);
        auto t = Pagaveis(db);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_DOUBLE_EQ(t[0]["VAL_TITULO"].AsFloat(), 123.46);
        EXPECT_DOUBLE_EQ(m.ValorTotal, 0.0);
    });
}

TEST_F(FinanceiroCaixaTest, FailedPayableInsertSetsTheErrorAndStillLinksTheUsedVehicle) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // The billing customer already holds duplicate 01 of this invoice
        // number: the duplicate check looks at the invoice's customer, so the
        // insert meets the existing key.
        Exec(db,
             "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS) "
             "values (1, 1, 7001, '01', 9502, 'CP', 'EM')");
        // The USADO_CP columns are left out, so the vehicle payment has no payable linked yet and
        // can receive one.
        Exec(db,
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, VAL_PAGAMENTO) "
             "values (1, 1, 8801, 1, 2, 900)");
        Carrega(m,
                {Nota({{"CLIENTE_FATURAMENTO", I(9502)},
                       {"VEIPAGTO_EMPRESA", I(1)},
                       {"VEIPAGTO_REVENDA", I(1)},
                       {"VEIPAGTO_PROPOSTA", I(8801)},
                       {"VEIPAGTO_NEGOCIACAO", I(1)},
                       {"VEIPAGTO_NUMERO_PAGAMENTO", I(2)}})},
                Condicao({{"TIPO_PAGTO", S("N")}}));
        GeraCondicaoUnica(m);
        EXPECT_TRUE(m.Erro);
        // The single row is the one inserted at the start, so the failed insert added nothing. The
        // vehicle payment nevertheless points at customer 9502, which shows that the link step
        // runs without looking at Erro.
        EXPECT_EQ(Num(db, "select count(*) from FIN_TITULO where TITULO = 7001 and TIPO = 'CP'"), 1);
        EXPECT_EQ(Num(db, "select USADO_CP_CLIENTE from VEI_PAGAMENTO where PROPOSTA = 8801"), 9502);
    });
}

TEST_F(FinanceiroCaixaTest, EntryNoteOfAUsedVehicleLinksItsPayableToTheVehiclePaymentOnce) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Exec(db,
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, VAL_PAGAMENTO) "
             "values (1, 1, 8801, 1, 2, 900)");
        // Payment 3 already points at title 6000, unlike payment 2, whose link columns are empty.
        // The loop runs the same entry note against each of them.
        Exec(db,
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, VAL_PAGAMENTO, "
             "USADO_CP_EMPRESA, USADO_CP_REVENDA, USADO_CP_TITULO, USADO_CP_DUPLICATA, USADO_CP_CLIENTE, "
             "USADO_CP_TIPO) values (1, 1, 8801, 1, 3, 900, 1, 1, 6000, '01', 9410, 'CP')");
        for (int numero : {2, 3}) {
            // Both passes share one module and one database. Without the delete, the second pass
            // would find 01 taken and use 02; without the resets, an earlier Erro would still be
            // set and the numbering would go on from 1.
            Exec(db, "delete from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = 7001");
            m.Erro = false;
            m.ParcelasProcessadas = 0;
            Carrega(m,
                    {Nota({{"VEIPAGTO_EMPRESA", I(1)},
                           {"VEIPAGTO_REVENDA", I(1)},
                           {"VEIPAGTO_PROPOSTA", I(8801)},
                           {"VEIPAGTO_NEGOCIACAO", I(1)},
                           {"VEIPAGTO_NUMERO_PAGAMENTO", I(numero)}})},
                    Condicao({{"TIPO_PAGTO", S("N")}}));
            GeraCondicaoUnica(m);
            EXPECT_FALSE(m.Erro);
        }
        auto p = Linhas(db,
                        "select NUMERO_PAGAMENTO, USADO_CP_EMPRESA, USADO_CP_REVENDA, USADO_CP_TITULO, "
                        "USADO_CP_DUPLICATA, USADO_CP_CLIENTE, USADO_CP_TIPO from VEI_PAGAMENTO "
                        "where PROPOSTA = 8801 order by NUMERO_PAGAMENTO");
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0]["USADO_CP_EMPRESA"].AsInteger(), 1);
        EXPECT_EQ(p[0]["USADO_CP_REVENDA"].AsInteger(), 1);
        EXPECT_EQ(p[0]["USADO_CP_TITULO"].AsInteger(), 7001);
        EXPECT_EQ(p[0]["USADO_CP_DUPLICATA"].AsString(), "01");
        EXPECT_EQ(p[0]["USADO_CP_CLIENTE"].AsInteger(), 9410);
        EXPECT_EQ(p[0]["USADO_CP_TIPO"].AsString(), "CP");
        // Already linked: left unchanged.
        EXPECT_EQ(p[1]["USADO_CP_TITULO"].AsInteger(), 6000);
    });
}

}  // namespace
}  // namespace caixa_teste
