// The loaders of the return object: which titles of the returned sale they
// take, with which amounts, and the difference records they add.
#include <string>
#include <vector>

#include "devolucao_teste.h"

namespace devolucao_teste {
namespace {

// Each case runs ProcessaDevolucao("T") against two card titles that can still give 100.00 and
// 50.00, then reads the lists it filled. The amount goes to the first title up to its balance and
// the rest to the second: 120 gives 100 + 20. A title emptied while still open ends as "DE", one
// emptied after a part payment as "PT", and one that keeps a balance keeps the status it had ("EM"
// or "PP"). What neither title can take becomes a difference record.
TEST_F(FinanceiroDevolucaoTest, CardReturnIsSpreadOverTheCardTitlesInInstalmentOrder) {
    struct Caso {
        double devolvido;
        // One flag per title, in list order; a title the amount does not reach is still listed,
        // with Devolver off.
        std::vector<bool> devolver;
        std::vector<double> valores;         // ValorDevolucao of the records that devolve
        std::vector<std::string> situacoes;  // StatusDevolucao of those records
        double diferenca;                    // 0: no difference record
    };
    // The amounts go past the first balance, past both (170 - 100 - 50 leaves 20), exactly to the
    // first, and short of it.
    const std::vector<Caso> casos{
        {120, {true, true}, {100, 20}, {"DE", "PP"}, 0},
        {170, {true, true}, {100, 50}, {"DE", "PT"}, 20},
        {100, {true, false}, {100}, {"DE"}, 0},
        {30, {true, false}, {30}, {"EM"}, 0},
    };
    for (const Caso& caso : casos) {
        NaDevolucao(
            [&](Modulo&, Devolucao& dev, dms::db::Connection& db) {
                TitulosCartaoDaVenda(db);
                // Has to be in place before ProcessaDevolucao runs, because the difference record
                // takes its origin from here: ORIGEM_CP 7 comes back below as the text "7".
                Parametros(db, {{"TIPO_DEVOLUCAO_AUTOMATICA", I(1)}, {"ORIGEM_CP", I(7)}});
                dev.ProcessaDevolucao("T", kVenda, nullptr);

                // Items(i) needs both records to exist, hence a fatal check. It leaves the lambda
                // only, not the loop over the cases.
                ASSERT_EQ(dev.TitulosCartao.Count(), 2) << caso.devolvido;
                for (int i = 0; i < 2; ++i) {
                    const dms::TTituloOrigem& r = dev.TitulosCartao.Items(i);
                    EXPECT_EQ(r.Titulo, 96500);
                    EXPECT_EQ(r.Duplicata, Duplicata(i + 1));
                    EXPECT_EQ(r.Tipo, "CT");
                    EXPECT_EQ(r.Cliente, kCliente);
                    EXPECT_EQ(r.Operacao, kVenda);
                    EXPECT_EQ(r.Condicao, 96540);  // the return condition
                    EXPECT_EQ(r.DescricaoCondicao, "Devolução cartão");
                    EXPECT_TRUE(r.DevolucaoAutomatica);
                    EXPECT_FALSE(r.IntegraPeloTitulo);
                    EXPECT_EQ(r.Devolver, caso.devolver[i]) << caso.devolvido << " record " << i;
                    // The last two cases have a single entry in valores and situacoes, so reading
                    // index 1 for a title that is not devolved would run past their end.
                    if (!r.Devolver) continue;
                    EXPECT_NEAR(r.ValorDevolucao, caso.valores[i], 1e-6) << caso.devolvido << " record " << i;
                    EXPECT_EQ(r.StatusDevolucao, caso.situacoes[i]) << caso.devolvido << " record " << i;
                    EXPECT_EQ(r.HistoricoDevolucao, "Devolução efetuada no processo de devolução automática.");
                }
                EXPECT_EQ(dev.TitulosCartao.Items(0).TipoCobranca, "C");
                // Status is the title's state before the return, StatusDevolucao the one it is to
                // get. This title was already partly paid, which is why taking its whole 50.00
                // gives "PT" and not "DE".
                EXPECT_EQ(dev.TitulosCartao.Items(1).Status, "PP");

                if (caso.diferenca == 0) {
                    EXPECT_EQ(dev.TitulosDiferenca.Count(), 0) << caso.devolvido;
                    return;
                }
                ASSERT_EQ(dev.TitulosDiferenca.Count(), 1);
                const dms::TTituloDiferenca& d = dev.TitulosDiferenca.Items(0);
                EXPECT_NEAR(d.ValorTitulo, caso.diferenca, 1e-6);
                EXPECT_EQ(d.Tipo, "CP");
                EXPECT_EQ(d.PagarReceber, "P");
                // The payable is numbered after the return note, not after the card title 96500 it
                // was left over from.
                EXPECT_EQ(d.Titulo, kRetorno);
                EXPECT_EQ(d.Duplicata, "01");
                EXPECT_EQ(d.Origem, "7");
                EXPECT_EQ(d.TipoCobranca, "S");
                EXPECT_EQ(d.DataVencimento, DataRetorno());
                EXPECT_EQ(d.Historico, "Título gerado no processo de devolução automática.");
                // The text "null" means no cross reference: GravaTituloDiferenca stores it as SQL
                // NULL. It differs from "-1", a reference looked up and not found, which stops the
                // title from being written.
                EXPECT_EQ(d.RefCruzada, "null");
                EXPECT_FALSE(d.IntegraPeloTitulo);
            },
            Nota(), Condicao({{"VAL_OPERACAO_CONDICAO", D(caso.devolvido)}}));
    }
}

TEST_F(FinanceiroDevolucaoTest, CardReturnWithoutCardTitlesOnTheSaleCreatesNothing) {
    NaDevolucao([](Modulo&, Devolucao& dev, dms::db::Connection& db) {
        Venda(db);
        // The sale has a card condition of 180.00 but no FIN_TITULO row. The loader works from
        // titles, so the condition alone yields no record, and the returned amount does not turn
        // into a difference title either.
        CondicaoVenda(db, 96500, "T", 180, {{"TIPO_CARTAO", S("C")}});
        dev.ProcessaDevolucao("T", kVenda, nullptr);
        EXPECT_EQ(dev.TitulosCartao.Count(), 0);
        EXPECT_EQ(dev.TitulosDiferenca.Count(), 0);
    });
}

// The kind is compared whole and with its case: "t" is not "T", "TT" is not "T" and "ADTX" is not
// "ADT". An unknown or empty kind is passed over without raising Erro.
TEST_F(FinanceiroDevolucaoTest, OnlyTheExactKindsRunTheirLoaders) {
    NaDevolucao([](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
        // Gives the "T" loader titles it could take, so a looser comparison would show up in the
        // counts below.
        TitulosCartaoDaVenda(db);
        for (const char* tipo : {"FN", "TT", "t", "", "X", "ADTX"}) dev.ProcessaDevolucao(tipo, kVenda, nullptr);
        EXPECT_EQ(dev.TitulosCartao.Count(), 0);
        EXPECT_EQ(dev.TitulosFormulaCusteio.Count(), 0);
        EXPECT_EQ(dev.AdiantamentosTrocoNaTroca.Count(), 0);
        EXPECT_EQ(dev.TitulosDiferenca.Count(), 0);
        EXPECT_FALSE(m.Erro);
    });
}

TEST_F(FinanceiroDevolucaoTest, SaleNotInvoicedOrOfAnotherBranchGivesNoCardTitles) {
    NaDevolucao([](Modulo&, Devolucao& dev, dms::db::Connection& db) {
        TitulosCartaoDaVenda(db);
        // Only the status of the sale's header changes; its card titles stay as seeded, so the
        // empty list comes from the status. The update has to follow the seeding, since before
        // that it would find no row to change.
        Exec(db, "update FAT_MOVIMENTO_CAPA set STATUS = 'C' where EMPRESA = 1 and REVENDA = 1 and FATOPERACAO = :F",
             {{"F", kVenda}});
        dev.ProcessaDevolucao("T", kVenda, nullptr);
        EXPECT_EQ(dev.TitulosCartao.Count(), 0);
    });
}

// Costing-formula titles of the sale's billing operation.
TEST_F(FinanceiroDevolucaoTest, CostingFormulaTitlesAreDevolvedAndWhatWasSettledBecomesAPayable) {
    NaDevolucao([](Modulo&, Devolucao& dev, dms::db::Connection& db) {
        // The fields that make a title eligible. Com lays a few others over them, so each of the
        // three titles to be passed over differs from an eligible one in a single field.
        const Campos formula{{"FATOPERACAO", I(kVenda)},
                             {"ORIGEM_FORMULA_CUSTEIO", I(3)},
                             {"EXCLUI_TITULO_NA_DEVOLUCAO", S("S")},
                             {"PAGAR_RECEBER", S("P")}};
        // 300.00 of which 100.00 paid: 200.00 devolved, a payable of 100.00.
        Insere(db, "FIN_TITULO",
               Titulo("CP", 96510, 1, 300,
                      Com(formula, {{"CLIENTE", I(96510)},
                                    {"STATUS", S("PP")},
                                    {"ORIGEM", I(5)},
                                    {"BANCO", I(2)},
                                    {"TIPO_COBRANCA", S("S")}})));
        // The customer is part of a title's key, and this title has one of its own, so the payment
        // names 96510 too. The payment of 96511 leaves it out because that title has the default
        // customer.
        Pagamento(db, "CP", 96510, 1, 100, 1, 96510);
        // Wholly paid: nothing to devolve, a payable of its full value.
        Insere(db, "FIN_TITULO", Titulo("CP", 96511, 1, 50, Com(formula, {{"STATUS", S("PT")}})));
        Pagamento(db, "CP", 96511, 1, 50);
        // Open and untouched: devolved whole, no payable.
        Insere(db, "FIN_TITULO", Titulo("CR", 96512, 1, 40, formula));
        // Not to be devolved, cancelled, or not from a formula: passed over.
        Insere(db, "FIN_TITULO", Titulo("CP", 96513, 1, 70, Com(formula, {{"EXCLUI_TITULO_NA_DEVOLUCAO", S("N")}})));
        Insere(db, "FIN_TITULO", Titulo("CP", 96514, 1, 70, Com(formula, {{"STATUS", S("CA")}})));
        Insere(db, "FIN_TITULO", Titulo("CP", 96515, 1, 70, Com(formula, {{"ORIGEM_FORMULA_CUSTEIO", Nulo()}})));

        dev.ProcessaDevolucao("FC", kVenda, nullptr);

        // Three of the six titles are left. The wholly paid one is among them with Devolver off,
        // so a record in this list does not by itself mean a devolution.
        ASSERT_EQ(dev.TitulosFormulaCusteio.Count(), 3);
        const std::string historico =
            "Devolução efetuada devido ao fato de ter sido gerado pela fórmula de custeio e a linha da fórmula que "
            "gerou o mesmo, estava com a opção <Devolver título na devolução do veículo> marcada.";
        const dms::TTituloOrigem& parcial = dev.TitulosFormulaCusteio.Items(0);
        EXPECT_EQ(parcial.Titulo, 96510);
        EXPECT_EQ(parcial.Cliente, 96510);
        EXPECT_TRUE(parcial.DevolucaoAutomatica);
        EXPECT_TRUE(parcial.Devolver);
        // 300.00 less the 100.00 paid. The paid part is not lost: it comes back as the payable d1.
        EXPECT_NEAR(parcial.ValorDevolucao, 200, 1e-6);
        EXPECT_EQ(parcial.StatusDevolucao, "PT");  // it was not open
        EXPECT_EQ(parcial.HistoricoDevolucao, historico);
        EXPECT_EQ(parcial.Origem, "5");
        EXPECT_EQ(parcial.Banco, "2");
        // A column without a value is an empty text in an origin record, but the text "null" in a
        // difference record, as in d1.Caixa below. Code that moves values between the two has to
        // convert.
        EXPECT_EQ(parcial.Caixa, "");
        EXPECT_EQ(parcial.Operacao, kVenda);

        const dms::TTituloOrigem& pago = dev.TitulosFormulaCusteio.Items(1);
        EXPECT_EQ(pago.Titulo, 96511);
        // 50.00 less 50.00 paid leaves nothing, so the flag stays off and the history stays empty,
        // while the record still leads to the payable d2.
        EXPECT_FALSE(pago.Devolver);
        EXPECT_NEAR(pago.ValorDevolucao, 0, 1e-6);
        EXPECT_EQ(pago.HistoricoDevolucao, "");

        const dms::TTituloOrigem& aberto = dev.TitulosFormulaCusteio.Items(2);
        EXPECT_EQ(aberto.Titulo, 96512);
        EXPECT_TRUE(aberto.Devolver);
        EXPECT_NEAR(aberto.ValorDevolucao, 40, 1e-6);
        EXPECT_EQ(aberto.StatusDevolucao, "DE");

        // One payable for each title with something settled, in the order of the titles: 100.00
        // from 96510 and 50.00 from 96511. The untouched 96512 adds none.
        ASSERT_EQ(dev.TitulosDiferenca.Count(), 2);
        const std::string historicoBonus =
            "Título gerado porque na nota fiscal de venda tiveram títulos de bônus e a linha da fórmula que gerou o "
            "título estava com a opção <Devolver título na devolução do veículo> marcada.";
        const dms::TTituloDiferenca& d1 = dev.TitulosDiferenca.Items(0);
        EXPECT_EQ(d1.Tipo, "CP");
        EXPECT_EQ(d1.PagarReceber, "P");
        EXPECT_NEAR(d1.ValorTitulo, 100, 1e-6);
        EXPECT_EQ(d1.Cliente, 96510);  // the origin title's customer
        EXPECT_EQ(d1.Titulo, kRetorno);
        EXPECT_EQ(d1.Duplicata, "01");
        EXPECT_EQ(d1.Origem, "5");
        EXPECT_EQ(d1.TipoCobranca, "S");
        EXPECT_EQ(d1.Banco, "null");
        EXPECT_EQ(d1.Caixa, "null");
        EXPECT_EQ(d1.Condicao, "null");
        EXPECT_EQ(d1.Previsao, "N");
        EXPECT_EQ(d1.BasePCC, 0);
        EXPECT_EQ(d1.Historico, historicoBonus);
        EXPECT_EQ(d1.Operacao, kRetorno);
        EXPECT_EQ(d1.Usuario, 1);
        EXPECT_FALSE(d1.IntegraPeloTitulo);
        // A costing-formula difference always looks its reference up ("CP",
        // "LC", collection "S", the origin title's origin): origin 5 has
        // none, so that title will not be written.
        EXPECT_EQ(d1.RefCruzada, "-1");

        const dms::TTituloDiferenca& d2 = dev.TitulosDiferenca.Items(1);
        EXPECT_NEAR(d2.ValorTitulo, 50, 1e-6);
        EXPECT_EQ(d2.Cliente, kCliente);
        // Title 96511 has no origin, and the reference lookup accepts that: without an origin it
        // finds 1008, where origin 5 found nothing. This record can therefore be written, unlike
        // d1.
        EXPECT_EQ(d2.Origem, "null");
        EXPECT_EQ(d2.RefCruzada, "1008");
        EXPECT_EQ(d2.RevendaRefCruzada, 1);
        EXPECT_FALSE(d2.IntegraPeloTitulo);
    });
}

// Trade-in advances: the sale's advance titles paid back by a negative
// advance condition.
TEST_F(FinanceiroDevolucaoTest, TradeInAdvancesCarryTheirOpenBalanceAsPayment) {
    NaDevolucao(
        [](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
            Venda(db);
            // The condition's amount is negative and the advance's positive: -400 pairs with a
            // title of 400.00. Title 96523 below, of 300.00, is left out by this.
            CondicaoVenda(db, 96520, "A", -400, {{"DES_CONDICAO", S("Troco na troca")}});
            // 400.00 with 150.00 paid and 10.00 devolved: the balance counts
            // the payments only.
            Insere(db, "FIN_TITULO",
                   Titulo("AD", 96520, 0, 400, {{"PAGAR_RECEBER", S("P")}, {"DEPARTAMENTO", I(4)}, {"CAIXA", I(3)}}));
            Pagamento(db, "AD", 96520, 0, 150);
            Insere(db, "FIN_DEVOLUCAO",
                   {{"EMPRESA", I(1)},
                    {"REVENDA", I(1)},
                    {"TITULO", I(96520)},
                    {"DUPLICATA", Dup(0)},
                    {"CLIENTE", I(kCliente)},
                    {"TIPO", S("AD")},
                    {"VAL_DEVOLUCAO", D(10)}});
            // Of a vehicle proposal, replaced by a receivable, of another value.
            Insere(db, "FIN_TITULO", Titulo("AD", 96521, 0, 400, {{"PROPOSTA", I(5)}}));
            // This advance would match by its value; the "CR" title with the same number and
            // instalment on the next line is what rules it out.
            Insere(db, "FIN_TITULO", Titulo("AD", 96522, 0, 400));
            Insere(db, "FIN_TITULO", Titulo("CR", 96522, 0, 400));
            Insere(db, "FIN_TITULO", Titulo("AD", 96523, 0, 300));

            // Cleared first, so that the 250.00 checked below can only come from this call.
            m.ValorAdTroco = 0;
            dev.ProcessaDevolucao("ADT", kVenda, nullptr);

            ASSERT_EQ(dev.AdiantamentosTrocoNaTroca.Count(), 1);
            const dms::TTituloOrigem& r = dev.AdiantamentosTrocoNaTroca.Items(0);
            EXPECT_EQ(r.Titulo, 96520);
            EXPECT_EQ(r.Tipo, "AD");
            EXPECT_EQ(r.Condicao, 96520);
            EXPECT_EQ(r.DescricaoCondicao, "Troco na troca");
            EXPECT_EQ(r.Departamento, 4);
            EXPECT_EQ(r.Caixa, "3");
            EXPECT_EQ(r.Status, "EM");
            EXPECT_EQ(r.Operacao, 0);
            EXPECT_TRUE(r.DevolucaoAutomatica);
            EXPECT_TRUE(r.IntegraPeloTitulo);  // the return condition posts per title
            // The advance is settled by a payment, not a devolution, so its balance goes to
            // ValorPagamento: 400 - 150 = 250. Counting the 10.00 devolved would give 240.
            EXPECT_NEAR(r.ValorDevolucao, 0, 1e-6);
            EXPECT_NEAR(r.ValorPagamento, 250, 1e-6);
            // The loader also leaves the amount on the module, outside the record list.
            EXPECT_NEAR(m.ValorAdTroco, 250, 1e-6);
            EXPECT_EQ(dev.TitulosDiferenca.Count(), 0);
        },
        Nota(), Condicao({{"INT_CONTABIL_DEV", S("T")}}));
}

// DevolucaoAutomatica follows the sale's own condition. With "N" there the advance is still
// listed, and its whole 400.00 still reaches ValorAdTroco, so users of the list have to look at
// the flag.
TEST_F(FinanceiroDevolucaoTest, TradeInAdvanceOfAConditionWithoutAutomaticDevolutionIsListedOff) {
    NaDevolucao([](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
        Venda(db);
        CondicaoVenda(db, 96520, "A", -400, {{"DEVOLUCAO_AUTOMATICA", S("N")}});
        Insere(db, "FIN_TITULO", Titulo("AD", 96520, 0, 400));
        dev.ProcessaDevolucao("ADT", kVenda, nullptr);
        ASSERT_EQ(dev.AdiantamentosTrocoNaTroca.Count(), 1);
        EXPECT_FALSE(dev.AdiantamentosTrocoNaTroca.Items(0).DevolucaoAutomatica);
        EXPECT_FALSE(dev.AdiantamentosTrocoNaTroca.Items(0).IntegraPeloTitulo);
        EXPECT_NEAR(m.ValorAdTroco, 400, 1e-6);
    });
}

TEST_F(FinanceiroDevolucaoTest, NoTradeInAdvanceLeavesTheAdvanceAtZero) {
    NaDevolucao([](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
        Venda(db);
        // The title is the same as in the test above; the kind of the condition is what keeps it
        // out.
        CondicaoVenda(db, 96520, "B", -400);  // not an "A" condition
        Insere(db, "FIN_TITULO", Titulo("AD", 96520, 0, 400));
        dev.ProcessaDevolucao("ADT", kVenda, nullptr);
        EXPECT_EQ(dev.AdiantamentosTrocoNaTroca.Count(), 0);
        EXPECT_EQ(m.ValorAdTroco, 0);
    });
}

// The "P" kind needs no title of the sale: the value, origin, bank and due date come from the
// return condition and the collection type from the note.
TEST_F(FinanceiroDevolucaoTest, WholeConditionBecomesOneDifferenceTitle) {
    NaDevolucao(
        [](Modulo&, Devolucao& dev, dms::db::Connection& db) {
            // ORIGEM_CP is 7 and the condition's ORIGEM 9, so the expected "9" shows that the
            // parameter does not take over for a whole condition.
            Parametros(db, {{"TIPO_DEVOLUCAO_AUTOMATICA", I(1)}, {"ORIGEM_CP", I(7)}});
            dev.ProcessaDevolucao("P", kVenda, nullptr);
            ASSERT_EQ(dev.TitulosDiferenca.Count(), 1);
            const dms::TTituloDiferenca& d = dev.TitulosDiferenca.Items(0);
            EXPECT_EQ(d.Tipo, "CP");
            EXPECT_NEAR(d.ValorTitulo, 250, 1e-6);
            EXPECT_EQ(d.Origem, "9");        // always the condition's
            EXPECT_EQ(d.TipoCobranca, "C");  // the note's collection type
            EXPECT_EQ(d.DataVencimento, Dia(2027, 1, 15));
            EXPECT_EQ(d.Banco, "2");
            EXPECT_EQ(d.Caixa, "null");
            EXPECT_EQ(d.Condicao, "96540");
            EXPECT_EQ(d.Historico, "Título gerado no processo de devolução automática.");
            EXPECT_EQ(d.RefCruzada, "null");
        },
        Nota({{"TIPO_COBRANCA", S("C")}}),
        Condicao({{"TIPO_PAGTO", S("P")},
                  {"VAL_OPERACAO_CONDICAO", D(250)},
                  {"ORIGEM", I(9)},
                  {"BANCO", I(2)},
                  {"DTA_VENCIMENTO_CHEQUE", Dt(2027, 1, 15)}}));
}

}  // namespace
}  // namespace devolucao_teste
