// The rules of the tax-guide payables, on the session's module: the rate
// difference and its guard, the poverty fund's three amounts, the supplier
// rules and their confirmation, the states filter, forecasts, due dates,
// banks and the failures that stop a tax.
#include <string>
#include <vector>

#include "guias_teste.h"

namespace guias_teste {
namespace {

// A guide without a cross reference for its bank and origin is not written
// and fails the step with the accounting's details; one with it is posted.
TEST_F(FinanceiroGuiasTest, AGuideTakesItsCrossReferenceOrIsNotWritten) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // The registry has cross references for no bank, 104, 237 and 341 only, so bank 555 with
        // origin 96102 matches none.
        Parametros(db, {{"ORIGEM_DIFAL", I(96102)}, {"BANCO_DIFAL", I(555)}});
        NovaNota(m, db, 96125, 'S', "MG", {{"VAL_ICMS_PARTIL_UF_DEST", D(40)}});
        CallbackGravado cb;
        // The answer stays true although the guide fails, so a caller has to look at Erro to learn
        // of it.
        EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosDIFAL, 96125, &cb));
        EXPECT_TRUE(m.Erro);
        EXPECT_TRUE(Guias(db, 96125).empty());
        ASSERT_EQ(cb.mensagens.size(), 1u);
        EXPECT_NE(cb.mensagens[0].find("mtError#$#"), std::string::npos);
        EXPECT_NE(cb.mensagens[0].find("   Banco  : 555"), std::string::npos) << cb.mensagens[0];
        // NovaNota numbers the accounting operation Numero + 1000, here 97125. No posting may
        // remain for a guide that was not written.
        EXPECT_EQ(Num(db, "select count(*) from CTB_LANCAMENTO where OPERACAO = 97125"), 0);

        // Clears the error of the failed run. The transaction is still the same, so invoice 96125
        // and ORIGEM_DIFAL 96102 stay in place and only the bank changes.
        Reinicia(m);
        Parametros(db, {{"BANCO_DIFAL", I(104)}});
        EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosDIFAL, 96125, &cb));
        EXPECT_FALSE(m.Erro);
        auto t = Guias(db, 96125);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0]["REFCRUZADA"].AsInteger(), 96206);  // bank 104, origin 96102
        // Debit and credit are summed apart, so a posting with one leg missing would show.
        EXPECT_EQ(Num(db, "select sum(VAL_LANCAMENTO) from CTB_LANCAMENTO where OPERACAO = 97125 and NATUREZA = 'D'"),
                  40);
        EXPECT_EQ(Num(db, "select sum(VAL_LANCAMENTO) from CTB_LANCAMENTO where OPERACAO = 97125 and NATUREZA = 'C'"),
                  40);
    });
}

// Follows one DIFAL title through three runs: written, left alone while it is open, and written
// again once it is cancelled.
TEST_F(FinanceiroGuiasTest, RateDifferenceOfASaleToAnotherStateIsOnePayableToThatStatesAuthority) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // Own origin 96102 (forecast payables) and bank; the MG authority
        // takes forecasts, so the title takes the invoice's forecast letter.
        Parametros(
            db,
            {{"ORIGEM_DIFAL", I(96102)}, {"BANCO_DIFAL", I(104)}, {"GRUPO_DIFAL", I(5)}, {"TRANSACAO_DIFAL", I(55)}});
        // The forecast letter and REVENDA_COMPROMISSO are set in the module's copy, not in the
        // header row, and the title takes both from there.
        NovaNota(m, db, 96120, 'S', "MG", {{"VAL_ICMS_PARTIL_UF_DEST", D(150)}},
                 {{"PREVISAO", S("S")}, {"REVENDA_COMPROMISSO", I(2)}});
        CallbackGravado cb;
        EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosDIFAL, 96120, &cb));
        EXPECT_FALSE(m.Erro);
        EXPECT_TRUE(cb.mensagens.empty());
        auto t = Guias(db, 96120);
        ASSERT_EQ(t.size(), 1u);
        const dms::db::Row& r = t[0];
        EXPECT_EQ(r["CLIENTE"].AsInt64(), kFazendaMG);
        // Compared as a number, so the stored text "01" reads as 1.
        EXPECT_EQ(r["DUPLICATA"].AsInteger(), 1);
        EXPECT_DOUBLE_EQ(r["VAL_TITULO"].AsFloat(), 150.0);
        EXPECT_EQ(r["HISTORICO"].AsString(),
                  "LANCAMENTO REF. AO VALOR DE DIFAL DA(S) NOTA(S) FISCAL(IS): 96120 OPERACAO: 96120");
        EXPECT_EQ(r["STATUS"].AsString(), "EM");
        EXPECT_EQ(r["PREVISAO"].AsString(), "S");
        EXPECT_EQ(r["ORIGEM"].AsInteger(), 96102);
        // The tax's own bank replaces only the bank of condition 96101 (341); the due date below
        // still comes from that condition.
        EXPECT_EQ(r["BANCO"].AsInteger(), 104);
        EXPECT_EQ(r["GRUPO"].AsInteger(), 5);
        EXPECT_EQ(r["TRANSACAO"].AsInteger(), 55);
        EXPECT_EQ(r["REVENDA_COMPROMISSO"].AsInteger(), 2);
        EXPECT_DOUBLE_EQ(r["DTA_VENCIMENTO"].AsDateTime(), Dia(2027, 1, 15));

        // Integrated again: the operation's DIFAL titles already add up.
        EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosDIFAL, 96120, &cb));
        // The open title of 150 covers the share of 150, so the second run writes nothing.
        EXPECT_EQ(Guias(db, 96120).size(), 1u);
        // A cancelled DIFAL title does not count.
        Exec(db, "update FIN_TITULO set STATUS = 'CA' where TITULO = 96120 and CLIENTE = :C", {{"C", kFazendaMG}});
        EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosDIFAL, 96120, &cb));
        t = Guias(db, 96120);
        ASSERT_EQ(t.size(), 2u);
        // The cancelled title still holds duplicate 1 of the MG authority, so the new one moves on
        // to 2.
        EXPECT_EQ(t[1]["DUPLICATA"].AsInteger(), 2);
        EXPECT_EQ(t[1]["STATUS"].AsString(), "EM");
        // Roda put the counter back to 1 before the run, and it ends on 2, the duplicate just
        // written.
        EXPECT_EQ(m.ParcelasProcessadas, 2);
    });
}

// Equal amounts are the delicate case for the guard: the title of 50 written for the first share
// must not be taken for the second one.
TEST_F(FinanceiroGuiasTest, RateDifferenceWithTwoEqualSharesWritesBothOnceEach) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        NovaNota(m, db, 96121, 'S', "MG", {{"VAL_ICMS_PARTIL_UF_REM", D(50)}, {"VAL_ICMS_PARTIL_UF_DEST", D(50)}});
        EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosDIFAL, 96121));
        auto t = Guias(db, 96121);
        // Guias sorts by supplier, so SP (96101) comes before MG (96102). Duplicates are numbered
        // per supplier, which is why both titles carry 1.
        ASSERT_EQ(t.size(), 2u);
        // The sender state's share to the branch state's authority, the
        // destination state's share to the customer state's.
        EXPECT_EQ(t[0]["CLIENTE"].AsInt64(), kFazendaSP);
        EXPECT_EQ(t[1]["CLIENTE"].AsInt64(), kFazendaMG);
        for (const auto& r : t) {
            EXPECT_EQ(r["DUPLICATA"].AsInteger(), 1);
            EXPECT_DOUBLE_EQ(r["VAL_TITULO"].AsFloat(), 50.0);
        }
        EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosDIFAL, 96121));
        EXPECT_EQ(Guias(db, 96121).size(), 2u);
        EXPECT_FALSE(m.Erro);
    });
}

// The guard has to compare per supplier. A total over the whole operation would find 60 of 100
// open after the cancellation and could not tell which share is missing.
TEST_F(FinanceiroGuiasTest, RateDifferenceGuardLooksAtEachSuppliersTitles) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // Two shares to two authorities; the SP title is cancelled, then the
        // operation is integrated again: only the cancelled share comes back.
        NovaNota(m, db, 96123, 'S', "MG", {{"VAL_ICMS_PARTIL_UF_REM", D(40)}, {"VAL_ICMS_PARTIL_UF_DEST", D(60)}});
        EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosDIFAL, 96123));
        // Leaves 0 open for SP against its share of 40, and 60 open for MG against its share of
        // 60.
        Exec(db, "update FIN_TITULO set STATUS = 'CA' where TITULO = 96123 and CLIENTE = :C", {{"C", kFazendaSP}});
        EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosDIFAL, 96123));
        EXPECT_FALSE(m.Erro);
        auto t = db.Query(
                       "select CLIENTE, DUPLICATA, VAL_TITULO from FIN_TITULO where TITULO = 96123 and TIPO = 'CP' "
                       "and STATUS = 'EM' order by CLIENTE")
                     .Rows();
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0][0].AsInt64(), kFazendaSP);
        // Duplicate 1 is still held by the cancelled SP title, while MG's open title keeps its
        // number.
        EXPECT_EQ(t[0][1].AsInteger(), 2);
        EXPECT_DOUBLE_EQ(t[0][2].AsFloat(), 40.0);
        EXPECT_EQ(t[1][0].AsInt64(), kFazendaMG);
        EXPECT_EQ(t[1][1].AsInteger(), 1);
        // Guias does not filter by status: the cancelled SP title, its replacement and the MG
        // title make three.
        EXPECT_EQ(Guias(db, 96123).size(), 3u);
    });
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // Both states name the same authority: two equal shares are two
        // titles ("01", "02"), and a second integration adds none.
        Exec(db, "update GER_ESTADO set FORNEC_TIT_ICMSST_NAO_DECLAR = :F where UF = 'MG'", {{"F", kFazendaSP}});
        NovaNota(m, db, 96124, 'S', "MG", {{"VAL_ICMS_PARTIL_UF_REM", D(50)}, {"VAL_ICMS_PARTIL_UF_DEST", D(50)}});
        // The first pass writes the titles and the second must leave them alone. With one supplier
        // for both shares, 100 are due and 100 are open, although each title alone is only 50.
        for (int vez = 0; vez < 2; ++vez) {
            EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosDIFAL, 96124));
            auto t = Guias(db, 96124);
            ASSERT_EQ(t.size(), 2u);
            for (std::size_t i = 0; i < t.size(); ++i) {
                EXPECT_EQ(t[i]["CLIENTE"].AsInt64(), kFazendaSP);
                EXPECT_EQ(t[i]["DUPLICATA"].AsInteger(), static_cast<int>(i + 1));
                EXPECT_DOUBLE_EQ(t[i]["VAL_TITULO"].AsFloat(), 50.0);
            }
        }
        EXPECT_FALSE(m.Erro);
    });
}

// The sender share is handled first. Going on loses only its 40 and still writes the 60 for MG,
// while a "No" ends the tax before the destination share is reached.
TEST_F(FinanceiroGuiasTest, MissingSupplierIsAskedForNamingItsStateAndOnlyNoStopsTheTax) {
    // The sender share needs the branch state's (SP) authority, taken away
    // here; the destination share goes to MG's.
    struct Caso {
        Json resposta;
        std::size_t titulos;
        bool erro;
    };
    // An empty answer (Json()) counts as consent; only an explicit false refuses.
    for (const Caso& caso : {Caso{true, 1, false}, Caso{Json(), 1, false}, Caso{false, 0, true}}) {
        SCOPED_TRACE(caso.resposta.dump());
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            // Zero counts as a missing supplier just as null does.
            Exec(db, "update GER_ESTADO set FORNEC_TIT_ICMSST_NAO_DECLAR = 0 where UF = 'SP'");
            NovaNota(m, db, 96122, 'S', "MG", {{"VAL_ICMS_PARTIL_UF_REM", D(40)}, {"VAL_ICMS_PARTIL_UF_DEST", D(60)}});
            CallbackGravado cb(caso.resposta);
            EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosDIFAL, 96122, &cb));
            ASSERT_EQ(cb.mensagens.size(), 1u);
            EXPECT_EQ(cb.mensagens[0],
                      "mtConfirmation#$#O Fornecedor para Faturamento de ICMS ST (campo \"Fornecedor Faturamento ICMS "
                      "ST\") não está definido no Cadastro de Estados para a UF \"SP\" e não será possível gerar o "
                      "título a pagar.\r\n\r\nDeseja continuar?");
            auto t = Guias(db, 96122);
            ASSERT_EQ(t.size(), caso.titulos);
            if (caso.titulos) {
                EXPECT_EQ(t[0]["CLIENTE"].AsInt64(), kFazendaMG);
                EXPECT_DOUBLE_EQ(t[0]["VAL_TITULO"].AsFloat(), 60.0);
            }
            EXPECT_EQ(m.Erro, caso.erro);
        });
    }
}

// The three amounts are written in a fixed order, ST first, then the fund, then the amount to
// collect, and the duplicates follow that order.
TEST_F(FinanceiroGuiasTest, PovertyFundAmountsAreOneTitleEachWithTheirOwnHistories) {
    struct Caso {
        char tipo;
        std::string recolher;  // switch of the title of the amount to collect
        long long fornecedor;
        std::vector<std::string> historicos;
    };
    const std::string fim = "DA(S) NOTA(S) FISCAL(IS): 96130 OPERACAO: 96130";
    // The invoice always carries all three amounts. With the switch at "N" the third one (7)
    // leaves no title, so the first case expects two histories and the others three.
    const std::vector<Caso> casos{
        {'E', "N", kFazendaSP, {"LANCAMENTO REF. AO FCP ST/FECOP " + fim, "LANCAMENTO REF. AO FCP/FECOP " + fim}},
        {'E',
         "S",
         kFazendaSP,
         {"LANCAMENTO REF. AO FCP ST/FECOP " + fim, "LANCAMENTO REF. AO FCP/FECOP " + fim,
          "LANCAMENTO REF. AO FCP ST A RECOLHER " + fim}},
        {'S',
         "S",
         kFazendaMG,
         {"LANCAMENTO REF. AO VALOR FCP ST/FECOP " + fim, "LANCAMENTO REF. AO VALOR FCP/FECOP " + fim,
          "LANCAMENTO REF. AO VALOR FCP ST A RECOLHER " + fim}}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(1, caso.tipo) + caso.recolher);
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Parametros(db, {{"GERA_TIT_PAGAR_FCPST_ARECOLHER", S(caso.recolher)}});
            NovaNota(m, db, 96130, caso.tipo, "MG",
                     {{"VAL_FCP_ST", D(10)}, {"VAL_ICMS_COMB_POBREZA", D(5)}, {"VAL_FCP_ST_ARECOLHER", D(7)}});
            EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosFCP, 96130));
            auto t = Guias(db, 96130);
            ASSERT_EQ(t.size(), caso.historicos.size());
            // In the order the titles are written; with two titles the 7 is simply not reached.
            const std::vector<double> valores{10, 5, 7};
            for (std::size_t i = 0; i < t.size(); ++i) {
                EXPECT_EQ(t[i]["CLIENTE"].AsInt64(), caso.fornecedor);
                EXPECT_EQ(t[i]["DUPLICATA"].AsInteger(), static_cast<int>(i + 1));
                EXPECT_DOUBLE_EQ(t[i]["VAL_TITULO"].AsFloat(), valores[i]);
                EXPECT_EQ(t[i]["HISTORICO"].AsString(), caso.historicos[i]);
            }
            // No guard: called again, the amounts are written again under
            // the next free duplicates.
            EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosFCP, 96130));
            t = Guias(db, 96130);
            // Roda starts the counter at 1 again, yet taken duplicates are passed over: two titles
            // become 01 to 04, three become 01 to 06. The last duplicate therefore equals the
            // number of titles.
            ASSERT_EQ(t.size(), 2 * caso.historicos.size());
            EXPECT_EQ(t.back()["DUPLICATA"].AsInteger(), static_cast<int>(t.size()));
        });
    }
}

// The supplier is looked up before the switch is considered, so the user is asked even though no
// title could follow from this amount.
TEST_F(FinanceiroGuiasTest, PovertyFundToCollectAsksForTheSupplierEvenWithItsTitleSwitchedOff) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // RJ has no authority in the registry, and an exit's poverty fund goes to the customer's
        // state. The registry leaves GERA_TIT_PAGAR_FCPST_ARECOLHER at "N".
        NovaNota(m, db, 96131, 'S', "RJ", {{"VAL_FCP_ST_ARECOLHER", D(7)}});
        CallbackGravado cb;
        EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosFCP, 96131, &cb));
        ASSERT_EQ(cb.mensagens.size(), 1u);
        EXPECT_EQ(cb.mensagens[0],
                  "mtConfirmation#$#O Fornecedor para Faturamento de FCP (campo \"Fornecedor Faturamento FCP\") não "
                  "está definido no Cadastro de Estados para a UF \"RJ\" e não será possível gerar o título a "
                  "pagar.\r\n\r\nDeseja continuar?");
        EXPECT_TRUE(Guias(db, 96131).empty());
        EXPECT_FALSE(m.Erro);
    });
}

// Every amount is different, so a title's value alone tells which column it came from: 1 and 2 are
// the DIFAL shares, 3 the poverty fund, 4 the anticipation, 5 the withheld ICMS and 6 the
// Funrural.
TEST_F(FinanceiroGuiasTest, WhichInvoicesGetWhichGuides) {
    // Every amount of every tax on the invoice; the customer's state and the
    // invoice's kind decide which titles follow.
    const Campos todos{
        {"VAL_ICMS_PARTIL_UF_REM", D(1)}, {"VAL_ICMS_PARTIL_UF_DEST", D(2)}, {"VAL_FCP_ST", D(3)},
        {"VAL_ICMS_ANTECIPADO", D(4)},    {"VALOR_ICMSRET_ARECOLHER", D(5)}, {"VAL_INSS_FUNRURAL", D(6)}};
    struct Caso {
        char tipo;
        std::string uf;
        Campos copia;
        std::vector<double> valores;  // the titles written, by duplicate
    };
    const std::vector<Caso> casos{
        // A customer of the branch's state: only an entry's withheld ICMS.
        {'E', "SP", {}, {5}},
        {'S', "SP", {}, {}},
        // Another state: every tax (entry: all to the SP authority but the
        // destination share, which goes to MG's).
        {'E', "MG", {}, {1, 3, 4, 5, 6}},
        // An entry invoice with vehicles gets no poverty-fund title.
        {'E', "MG", {{"NOTA_VEICULO", S("S")}}, {1, 4, 5, 6}},
        // Neither entry nor exit of subtype "N": nothing.
        {'E', "MG", {{"SUBTIPO_TRANSACAO", S("T")}}, {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(1, caso.tipo) + caso.uf + std::to_string(caso.copia.size()));
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            NovaNota(m, db, 96140, caso.tipo, caso.uf, todos, caso.copia);
            m.ParcelasProcessadas = 1;
            // The drivers are called directly because Roda would set the counter back to 1 before
            // each tax. Here it carries over from one to the next, and the order of this list
            // gives the order of the duplicates.
            for (Driver d : {&Modulo::GeraTitulosDIFAL, &Modulo::GeraTitulosFCP, &Modulo::GeraTitulosICMSAntecipado,
                             &Modulo::GeraTitulosICMSRetidoRecolher, &Modulo::GeraTitulosFunrural})
                (m.*d)(1, 1, nullptr, nullptr, "INTERBASE", 96140);
            EXPECT_FALSE(m.Erro);
            // Limited to the SP authority, since duplicates start again for each supplier and MG's
            // title would mix into the order.
            auto t = db.Query(
                           "select VAL_TITULO from FIN_TITULO where TITULO = 96140 and TIPO = 'CP' and CLIENTE = :C "
                           "order by DUPLICATA",
                           {{"C", kFazendaSP}})
                         .Rows();
            ASSERT_EQ(t.size(), caso.valores.size());
            for (std::size_t i = 0; i < t.size(); ++i) EXPECT_DOUBLE_EQ(t[i][0].AsFloat(), caso.valores[i]);
            // The destination share of 2 is the one title that goes to MG. It follows for both MG
            // cases of subtype "N", vehicles included, so {1, 3, 4, 5, 6} stands for six titles in
            // all.
            const bool destino = caso.uf == "MG" && caso.copia.count("SUBTIPO_TRANSACAO") == 0;
            EXPECT_EQ(Guias(db, 96140).size(), t.size() + (destino ? 1 : 0));
        });
    }
}

// Without any origin the title is a forecast and takes the invoice's letter. With an origin, the
// supplier must accept forecasts too, or the letter is "N" and the forecast duplicate is not used.
TEST_F(FinanceiroGuiasTest, ForecastLetterAndDuplicate) {
    struct Caso {
        std::string nome;
        Value origem;        // the guides' origin of the entry side
        Value previsaoNota;  // the invoice's forecast letter
        std::string duplicataPrevisao;
        // Anticipation then rural contribution, both to the SP authority.
        // Duplicate and forecast letter, in the order of the duplicates'
        // text. The first title (the anticipation) takes the forecast
        // duplicate; the second finds it taken and takes the counter's "01".
        std::vector<std::pair<std::string, std::string>> titulos;
    };
    // "NN", in either case, means no fixed duplicate, so both titles are numbered by the counter.
    // Any other value used here goes to the first title: with "99" the anticipation gets 99 and
    // the Funrural 01, and sorting as text lists 01 first.
    const std::vector<Caso> casos{
        {"no origin: forecast", Nulo(), S("S"), "99", {{"01", "S"}, {"99", "S"}}},
        {"forecast duplicate nn", Nulo(), S("S"), "nn", {{"01", "S"}, {"02", "S"}}},
        {"forecast letter of the invoice", Nulo(), S("P"), "NN", {{"01", "P"}, {"02", "P"}}},
        // Origin 96102 makes forecasts but the SP authority takes none.
        {"origin, supplier without forecasts", I(96102), S("S"), "99", {{"01", "N"}, {"02", "N"}}},
        // The forecast duplicate as it stands.
        {"forecast duplicate PV", Nulo(), S("S"), "PV", {{"01", "S"}, {"PV", "S"}}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Parametros(db, {{"ORIGEM_ICMSST_DF_GNRE", caso.origem}, {"DUPLICATA_PREVISAO", S(caso.duplicataPrevisao)}});
            NovaNota(m, db, 96150, 'E', "MG", {{"VAL_ICMS_ANTECIPADO", D(4)}, {"VAL_INSS_FUNRURAL", D(6)}},
                     {{"PREVISAO", caso.previsaoNota}});
            // The order of these two runs matters, because the first tax to write takes the
            // forecast duplicate. Each run starts its counter at 1.
            EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosICMSAntecipado, 96150));
            Roda(m, &Modulo::GeraTitulosFunrural, 96150);
            EXPECT_FALSE(m.Erro);
            auto t = Guias(db, 96150);
            ASSERT_EQ(t.size(), caso.titulos.size());
            for (std::size_t i = 0; i < t.size(); ++i) {
                EXPECT_EQ(t[i]["DUPLICATA"].AsString(), caso.titulos[i].first);
                EXPECT_EQ(t[i]["PREVISAO"].AsString(), caso.titulos[i].second);
            }
        });
    }
}

// With no origin the title can only be a forecast, and that needs a letter from the invoice. Each
// tax refuses with its own text, sets Erro and writes nothing.
TEST_F(FinanceiroGuiasTest, ForecastTitleOfAnInvoiceWithoutForecastIsRefusedWithTheTaxesMessage) {
    struct Caso {
        Driver driver;
        std::string mensagem;
    };
    const std::vector<Caso> casos{
        {&Modulo::GeraTitulosICMSAntecipado,
         "mtError#$#É necessário informar uma origem no campo [Origem  / NF Entrada], da aba [Geração de Títulos "
         "ANTECIPAÇÃO] nos parâmetros do Financeiro"},
        {&Modulo::GeraTitulosICMSRetidoRecolher,
         "mtError#$#É necessário informar uma origem no campo [Origem / NF Entrada], da aba [Geração de Títulos "
         "Retido a Recolher] nos parâmetros do Financeiro"},
        {&Modulo::GeraTitulosFunrural,
         "mtError#$#É necessário informar uma origem no campo [Origem ICMS ST / NF Saída], da aba [Geração de "
         "Títulos de ICMS ST] nos parâmetros do Financeiro"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.mensagem);
        // A letter of blanks is refused like a null one. "N" would be a valid letter, so it does
        // not belong in this list.
        for (const Value& previsao : {Nulo(), S("  ")}) {
            NoModulo([&](Modulo& m, dms::db::Connection& db) {
                Parametros(db, {{"ORIGEM_ICMSST_DF_GNRE", Nulo()}});
                NovaNota(m, db, 96151, 'E', "MG",
                         {{"VAL_ICMS_ANTECIPADO", D(4)}, {"VALOR_ICMSRET_ARECOLHER", D(5)}, {"VAL_RAT_FUNRURAL", D(6)}},
                         {{"PREVISAO", previsao}});
                CallbackGravado cb;
                EXPECT_TRUE(Roda(m, caso.driver, 96151, &cb));
                EXPECT_TRUE(m.Erro);
                EXPECT_EQ(cb.mensagens, std::vector<std::string>{caso.mensagem});
                EXPECT_TRUE(Guias(db, 96151).empty());
            });
        }
    }
}

// The base date comes from the condition: processing date 2026-12-16, entry date 2026-12-10 or
// document date 2026-12-09, plus the condition's smallest number of days, or none if it has no
// days.
TEST_F(FinanceiroGuiasTest, DueDateAndBankOfTheGuidesCondition) {
    struct Caso {
        int condicao;
        double vencimento;
        int banco;
    };
    const std::vector<Caso> casos{
        {96101, Dia(2027, 1, 15), 341},   // processing date + 30 (its first days)
        {96102, Dia(2026, 12, 10), 0},    // entry date, no days, no bank
        {96103, Dia(2026, 12, 19), 237},  // document date + 10
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.condicao);
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Parametros(db, {{"COND_PAGTO_ICMSST_DF_GNRE", I(caso.condicao)}});
            // The three Funrural columns are added into one title, 10 + 2.5 + 0.25 = 12.75, unlike
            // the poverty fund, which writes one title for each amount.
            NovaNota(m, db, 96160, 'E', "MG",
                     {{"VAL_INSS_FUNRURAL", D(10)}, {"VAL_RAT_FUNRURAL", D(2.5)}, {"VAL_SENAR_FUNRURAL", D(0.25)}});
            EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosFunrural, 96160));
            EXPECT_FALSE(m.Erro);
            auto t = Guias(db, 96160);
            ASSERT_EQ(t.size(), 1u);
            EXPECT_DOUBLE_EQ(t[0]["VAL_TITULO"].AsFloat(), 12.75);
            EXPECT_EQ(t[0]["HISTORICO"].AsString(),
                      "LANCAMENTO REF. A DIF. DE VALOR DE FUNRURAL DA(S) NOTA(S) FISCAL(IS): 96160 OPERACAO: 96160");
            EXPECT_DOUBLE_EQ(t[0]["DTA_VENCIMENTO"].AsDateTime(), caso.vencimento);
            // Condition 96102 has no bank and the title reads as 0. The guide is still written;
            // the registry holds cross references without a bank for such guides.
            EXPECT_EQ(t[0]["BANCO"].AsInteger(), caso.banco);
        });
    }
}

// The withheld ICMS insists on a bank, where the Funrural accepts a condition without one. The
// message is only a warning, but Erro is set all the same.
TEST_F(FinanceiroGuiasTest, WithheldIcmsWithoutAConditionBankWarnsAndWritesNothing) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Parametros(db, {{"COND_PAGTO_ICMSST_DF_GNRE", I(96102)}});
        // The customer is in the branch's own state, which does not exempt an entry's withheld
        // ICMS, so the step gets as far as the bank check.
        NovaNota(m, db, 96161, 'E', "SP", {{"VALOR_ICMSRET_ARECOLHER", D(5)}});
        CallbackGravado cb;
        EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosICMSRetidoRecolher, 96161, &cb));
        EXPECT_TRUE(m.Erro);
        ASSERT_EQ(cb.mensagens.size(), 1u);
        EXPECT_EQ(cb.mensagens[0],
                  "mtWarning#$#Não foi encontrado o banco para realizar o lançamento do ICMS Retido a Recolher. "
                  "\r\n\r\nInforme um banco para a condição de pagamento em [Faturamento - Cadastros - Condições "
                  "Pagamento] \r\n\r\nÉ possível consultar a condição de pagamento selecionada para geração do ICMS "
                  "Retido a Recolher em: [Financeiro - Parâmetros - Aba Geração de Títulos de ICMS ST] campo "
                  "[Condição de Pagamento dos títulos de Tributos Estaduais]. ");
        EXPECT_TRUE(Guias(db, 96161).empty());
    });
}

// A tax that is switched off or has no usable condition is left out silently: no question, no
// error and no title. That sets it apart from a missing supplier or bank, which the user hears
// about.
TEST_F(FinanceiroGuiasTest, NoParameterSwitchOrConditionMeansNoTitle) {
    // A null switch counts as off, and a condition number without a record counts as no condition.
    const std::vector<Campos> casos{
        {{"GERA_TITULO_PAGAR_ICMS_ANTEC", S("N")}},
        {{"GERA_TITULO_PAGAR_ICMS_ANTEC", Nulo()}},
        {{"COND_PAGTO_ICMSST_DF_GNRE", Nulo()}},
        {{"COND_PAGTO_ICMSST_DF_GNRE", I(96199)}},  // names no condition
    };
    for (const Campos& caso : casos) {
        SCOPED_TRACE(caso.begin()->first);
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Parametros(db, caso);
            NovaNota(m, db, 96162, 'E', "MG", {{"VAL_ICMS_ANTECIPADO", D(4)}});
            CallbackGravado cb;
            EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosICMSAntecipado, 96162, &cb));
            EXPECT_FALSE(m.Erro);
            EXPECT_TRUE(cb.mensagens.empty());
            EXPECT_TRUE(Guias(db, 96162).empty());
        });
    }
}

// The integration runs several steps on one module, so a step that succeeds must not wipe out the
// error of one before it. The guide is still written; the flag neither stops the tax nor gets
// cleared.
TEST_F(FinanceiroGuiasTest, AnEarlierFailureOfTheIntegrationStaysReported) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        NovaNota(m, db, 96163, 'E', "MG", {{"VAL_ICMS_ANTECIPADO", D(4)}});
        m.Erro = true;
        m.ParcelasProcessadas = 1;
        m.GeraTitulosICMSAntecipado(1, 1, nullptr, nullptr, "INTERBASE", 96163);
        EXPECT_EQ(Guias(db, 96163).size(), 1u);
        EXPECT_TRUE(m.Erro);
    });
}

// The bad department goes only into the module's copy. The header row keeps department 10 and is
// stored normally, so the failure comes from writing the title.
TEST_F(FinanceiroGuiasTest, ATitleTheDatabaseRefusesSetsTheErrorAndStopsTheTax) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // An invoice whose department the title's column cannot take.
        NovaNota(m, db, 96164, 'E', "MG", {{"VAL_FCP_ST", D(3)}, {"VAL_ICMS_COMB_POBREZA", D(2)}},
                 {{"DEPARTAMENTO", S("X")}});
        const std::string falhas =
            "select count(*) from GER_LOG_ERRO where MENSAGEM = 'Erro ao gravar o título a pagar da guia de tributos.'";
        // The log may already hold this message from elsewhere, so the test compares with the
        // count taken before the run.
        const int antes = db.Query(falhas).Scalar<int>();
        CallbackGravado cb;
        // The failure goes to the log and to Erro, not to the user, which is why the callback must
        // stay empty.
        EXPECT_TRUE(Roda(m, &Modulo::GeraTitulosFCP, 96164, &cb));
        EXPECT_TRUE(m.Erro);
        EXPECT_TRUE(Guias(db, 96164).empty());
        EXPECT_TRUE(cb.mensagens.empty());
        // One failure logged: the second amount is not tried after the first
        // title failed.
        EXPECT_EQ(db.Query(falhas).Scalar<int>(), antes + 1);
    });
}

}  // namespace
}  // namespace guias_teste
