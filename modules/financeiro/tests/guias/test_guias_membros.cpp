// What differs between the five taxes: the side's condition and origin each
// one reads, its own origin and bank columns, its histories and the text that
// asks for a missing supplier.
#include <string>
#include <vector>

#include "guias_teste.h"

namespace guias_teste {
namespace {

// Each case puts one amount on an invoice of a customer in MG and runs a single tax, so the one
// guide found shows which authority, condition, origin and history that tax picked. DIFAL picks
// the authority by the share's column, the poverty fund by the side (SP on entry, MG on exit), and
// the other three go to SP on both sides.
TEST_F(FinanceiroGuiasTest, EachTaxReadsTheConditionOfItsSideAndWritesItsSidesHistory) {
    // Entry side: condition 96101 (bank 341, processing date + 30); exit
    // side: condition 96103 (bank 237, document date + 10).
    struct Caso {
        std::string nome;
        Driver driver;
        char tipo;
        // Holds exactly one column, because the loop takes the expected title value from its first
        // entry.
        Campos valores;
        long long fornecedor;
        // The expected origin hangs on this too: 237 goes with origin 96102 and 341 with 96101, so
        // a new case with another bank needs that check extended.
        int banco;
        double vencimento;
        std::string prefixo;
    };
    // Condition 96101 stores 60 and 30 days and the smaller counts, so this date puts the
    // processing date at 2026-12-16.
    const double entrada = Dia(2027, 1, 15);
    // NovaNota dates the document 2026-12-09, and ten days later is a Saturday: the due date is
    // not moved to a working day.
    const double saida = Dia(2026, 12, 19);
    const std::vector<Caso> casos{
        {"DIFAL entry",
         &Modulo::GeraTitulosDIFAL,
         'E',
         {{"VAL_ICMS_PARTIL_UF_REM", D(11)}},
         kFazendaSP,
         341,
         entrada,
         "LANCAMENTO REF. A DIF. DE VALOR DE DIFAL DA(S) NOTA(S) FISCAL(IS): "},
        {"DIFAL exit",
         &Modulo::GeraTitulosDIFAL,
         'S',
         {{"VAL_ICMS_PARTIL_UF_DEST", D(11)}},
         kFazendaMG,
         237,
         saida,
         "LANCAMENTO REF. AO VALOR DE DIFAL DA(S) NOTA(S) FISCAL(IS): "},
        {"FCP entry",
         &Modulo::GeraTitulosFCP,
         'E',
         {{"VAL_FCP_ST", D(12)}},
         kFazendaSP,
         341,
         entrada,
         "LANCAMENTO REF. AO FCP ST/FECOP DA(S) NOTA(S) FISCAL(IS): "},
        {"FCP exit",
         &Modulo::GeraTitulosFCP,
         'S',
         {{"VAL_FCP_ST", D(12)}},
         kFazendaMG,
         237,
         saida,
         "LANCAMENTO REF. AO VALOR FCP ST/FECOP DA(S) NOTA(S) FISCAL(IS): "},
        {"anticipation entry",
         &Modulo::GeraTitulosICMSAntecipado,
         'E',
         {{"VAL_ICMS_ANTECIPADO", D(13)}},
         kFazendaSP,
         341,
         entrada,
         "LANCAMENTO REF. AO ICMS ANTECIPADO DA(S) NOTA(S) FISCAL(IS): "},
        {"anticipation exit",
         &Modulo::GeraTitulosICMSAntecipado,
         'S',
         {{"VAL_ICMS_ANTECIPADO", D(13)}},
         kFazendaSP,
         237,
         saida,
         "LANCAMENTO REF. AO VALOR ICMS ANTECIPADO DA(S) NOTA(S) FISCAL(IS): "},
        {"withheld entry",
         &Modulo::GeraTitulosICMSRetidoRecolher,
         'E',
         {{"VALOR_ICMSRET_ARECOLHER", D(14)}},
         kFazendaSP,
         341,
         entrada,
         "LANCAMENTO REF. AO ICMS RETIDO A RECOLHER DA(S) NOTA(S) FISCAL(IS): "},
        // The withheld ICMS reads the entry side's condition on exits too.
        {"withheld exit",
         &Modulo::GeraTitulosICMSRetidoRecolher,
         'S',
         {{"VALOR_ICMSRET_ARECOLHER", D(14)}},
         kFazendaSP,
         341,
         entrada,
         "LANCAMENTO REF. AO VALOR ICMS RETIDO A RECOLHER DA(S) NOTA(S) FISCAL(IS): "},
        {"Funrural entry",
         &Modulo::GeraTitulosFunrural,
         'E',
         {{"VAL_SENAR_FUNRURAL", D(15)}},
         kFazendaSP,
         341,
         entrada,
         "LANCAMENTO REF. A DIF. DE VALOR DE FUNRURAL DA(S) NOTA(S) FISCAL(IS): "},
        {"Funrural exit",
         &Modulo::GeraTitulosFunrural,
         'S',
         {{"VAL_SENAR_FUNRURAL", D(15)}},
         kFazendaSP,
         237,
         saida,
         "LANCAMENTO REF. AO VALOR DE FUNRURAL DA(S) NOTA(S) FISCAL(IS): "},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Nothing is committed here, so invoice 96170 can serve every case and each one still
        // expects a single guide.
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            // The registry gives both sides the same condition and origin, which would hide a tax
            // reading the wrong side. With the exit side moved to 96103 and 96102, bank, due date
            // and origin all differ between the sides. Both pairs (341 with 96101, 237 with 96102)
            // have a cross reference in the registry, which a guide needs to be written.
            Parametros(db, {{"COND_PAGTO_ICMSST_ND_GNRE", I(96103)}, {"ORIGEM_PAGTO_ICMSST_ND_GNRE", I(96102)}});
            NovaNota(m, db, 96170, caso.tipo, "MG", caso.valores);
            CallbackGravado cb;
            EXPECT_TRUE(Roda(m, caso.driver, 96170, &cb));
            EXPECT_FALSE(m.Erro);
            EXPECT_TRUE(cb.mensagens.empty()) << ::testing::PrintToString(cb.mensagens);
            auto t = Guias(db, 96170);
            ASSERT_EQ(t.size(), 1u);
            EXPECT_EQ(t[0]["CLIENTE"].AsInt64(), caso.fornecedor);
            EXPECT_EQ(t[0]["BANCO"].AsInteger(), caso.banco);
            EXPECT_DOUBLE_EQ(t[0]["DTA_VENCIMENTO"].AsDateTime(), caso.vencimento);
            EXPECT_EQ(t[0]["ORIGEM"].AsInteger(), caso.banco == 237 ? 96102 : 96101);
            // NovaNota uses the same number for the invoice and its operation, so 96170 appears
            // twice in the history.
            EXPECT_EQ(t[0]["HISTORICO"].AsString(), caso.prefixo + "96170 OPERACAO: 96170");
            EXPECT_DOUBLE_EQ(t[0]["VAL_TITULO"].AsFloat(), caso.valores.begin()->second.AsFloat());
        });
    }
}

// The first origin that is filled wins, in the order tax, side, invoice. The anticipation's own
// bank 104 replaces bank 341 of condition 96101, while the withheld ICMS keeps 341.
TEST_F(FinanceiroGuiasTest, OriginAndBankComeFromTheTaxsOwnColumnsThenTheSideThenTheInvoice) {
    // The anticipation has its own origin and bank columns; the withheld
    // ICMS has none and ignores the anticipation's.
    struct Caso {
        std::string nome;
        Driver driver;
        Value propria;  // ORIGEM_ICMS_ANTEC
        Value lado;     // ORIGEM_ICMSST_DF_GNRE
        Value nota;     // the invoice's ORIGEM
        int origem;
        int banco;
    };
    // Origin 96103 stands only where it must lose: the registry has no cross reference for it, so
    // a guide that picked it would not be written and the count of one would fail.
    const std::vector<Caso> casos{
        {"own origin", &Modulo::GeraTitulosICMSAntecipado, I(96102), I(96101), I(96103), 96102, 104},
        {"side's origin", &Modulo::GeraTitulosICMSAntecipado, Nulo(), I(96101), I(96102), 96101, 104},
        {"invoice's origin", &Modulo::GeraTitulosICMSAntecipado, Nulo(), Nulo(), I(96102), 96102, 104},
        {"withheld: side's origin", &Modulo::GeraTitulosICMSRetidoRecolher, I(96102), I(96101), I(96103), 96101, 341},
        {"withheld: invoice's origin", &Modulo::GeraTitulosICMSRetidoRecolher, I(96102), Nulo(), I(96102), 96102, 341},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Parametros(db, {{"ORIGEM_ICMS_ANTEC", caso.propria},
                            {"BANCO_ICMS_ANTEC", I(104)},
                            {"ORIGEM_ICMSST_DF_GNRE", caso.lado}});
            // The invoice carries both amounts, but only the case's driver runs, so one guide is
            // expected and not two.
            NovaNota(m, db, 96171, 'E', "MG", {{"VAL_ICMS_ANTECIPADO", D(13)}, {"VALOR_ICMSRET_ARECOLHER", D(14)}},
                     {{"ORIGEM", caso.nota}});
            Roda(m, caso.driver, 96171);
            EXPECT_FALSE(m.Erro);
            auto t = Guias(db, 96171);
            ASSERT_EQ(t.size(), 1u);
            EXPECT_EQ(t[0]["ORIGEM"].AsInteger(), caso.origem);
            EXPECT_EQ(t[0]["BANCO"].AsInteger(), caso.banco);
            // The SP authority takes no forecasts: with an origin, none.
            EXPECT_EQ(t[0]["PREVISAO"].AsString(), "N");
        });
    }
}

// The question goes through the callback and its wording belongs to the tax, so a change to one
// text must not leak into the others. The withheld ICMS text is the one that names no registry
// field.
TEST_F(FinanceiroGuiasTest, EachTaxAsksForItsMissingSupplierInItsOwnWords) {
    // The branch state's (SP) authority taken away; an entry invoice from MG.
    const std::string fim =
        " não está definido no Cadastro de Estados para a UF \"SP\" e não será possível gerar o título a "
        "pagar.\r\n\r\nDeseja continuar?";
    struct Caso {
        Driver driver;
        std::string pergunta;
    };
    const std::vector<Caso> casos{
        {&Modulo::GeraTitulosDIFAL,
         "mtConfirmation#$#O Fornecedor para Faturamento de ICMS ST (campo \"Fornecedor Faturamento ICMS ST\")" + fim},
        {&Modulo::GeraTitulosFCP,
         "mtConfirmation#$#O Fornecedor para Faturamento de FCP (campo \"Fornecedor Faturamento FCP\")" + fim},
        {&Modulo::GeraTitulosICMSAntecipado,
         "mtConfirmation#$#O Fornecedor para Faturamento de ICMS ST (campo \"Fornecedor Faturamento ICMS ST\")" + fim},
        {&Modulo::GeraTitulosICMSRetidoRecolher,
         "mtConfirmation#$#O Fornecedor para Faturamento de ICMS Retido a Recolher" + fim},
        {&Modulo::GeraTitulosFunrural,
         "mtConfirmation#$#O Fornecedor para Faturamento de FUNRURAL (campo \"Fornecedor Faturamento ICMS ST\")" + fim},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.pergunta);
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            // Only SP loses its supplier. DIFAL therefore uses the VAL_ICMS_PARTIL_UF_REM share,
            // which goes to the SP authority; the other share would find MG's and ask nothing.
            Exec(db, "update GER_ESTADO set FORNEC_TIT_ICMSST_NAO_DECLAR = null where UF = 'SP'");
            // Two rows of the operation, each with every tax.
            const Campos todos{{"VAL_ICMS_PARTIL_UF_REM", D(1)}, {"VAL_FCP_ST", D(2)},
                               {"VAL_ICMS_ANTECIPADO", D(3)},    {"VALOR_ICMSRET_ARECOLHER", D(4)},
                               {"VAL_INSS_FUNRURAL", D(5)},      {"CONTADOR", I(1)}};
            NovaNota(m, db, 96172, 'E', "MG", todos);
            Campos segunda = todos;
            // CONTADOR is part of the invoice header's key, so this gives the operation a second
            // row where the same value would hit the first one again.
            segunda["CONTADOR"] = I(2);
            NovaNota(m, db, 96172, 'E', "MG", segunda);
            // "No": the tax stops at its first question, with the error set.
            CallbackGravado nao(false);
            // The driver answers true even after a "No"; the refusal shows only in Erro.
            EXPECT_TRUE(Roda(m, caso.driver, 96172, &nao));
            EXPECT_TRUE(m.Erro);
            EXPECT_EQ(nao.mensagens, std::vector<std::string>{caso.pergunta});
            // "Yes": asked again for the second row, and nothing written.
            m.Erro = false;
            // Erro had to be cleared by hand, since a run does not reset an error it finds. A
            // fresh callback keeps the two lists of questions apart.
            CallbackGravado sim(true);
            Roda(m, caso.driver, 96172, &sim);
            EXPECT_FALSE(m.Erro);
            EXPECT_EQ(sim.mensagens, (std::vector<std::string>{caso.pergunta, caso.pergunta}));
            EXPECT_TRUE(Guias(db, 96172).empty());
        });
    }
}

}  // namespace
}  // namespace guias_teste
