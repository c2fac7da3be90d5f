// The rules of the sales desk that need no database: the PIS/COFINS/CSLL
// withholding worked out by hand, vehicle codes, the option line, the
// amounts as the client types them and the salesmen's message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atendimento/retencao_pcc.h"
#include "vendas/vendas.h"

namespace {

using dms::veiculos::NotaAnteriorPCC;
using dms::veiculos::RegrasPCC;

// PIS 0.65 %, COFINS 3 %, CSLL 1 %, threshold 5,000.00.
RegrasPCC Regras(bool orgaoPublico = false, bool mercadorias = false) {
    // Starts from a customer subject to all three taxes. The two parameters switch only what the
    // cases vary: a public body, and whether goods count.
    RegrasPCC r;
    r.pctPis = 0.65;
    r.pctCofins = 3.0;
    r.pctCsll = 1.0;
    r.incidePis = r.incideCofins = r.incideCsll = true;
    r.orgaoPublico = orgaoPublico;
    r.contaMercadorias = mercadorias;
    // The threshold is held against the total of the period, not against one invoice: 4,000 before
    // and 2,000 now pass it, though neither does alone.
    r.limite = 5000;
    return r;
}

// An earlier invoice as the calculation sees it. A basePcc of 0 means nothing was withheld on it
// yet, so its amount still has to enter the base of the next one.
NotaAnteriorPCC Nota(double servicos, double basePcc, double mercadorias = 0, double frete = 0) {
    NotaAnteriorPCC n;
    n.servicos = servicos;
    n.basePcc = basePcc;
    n.mercadorias = mercadorias;
    n.frete = frete;
    return n;
}

// The base is the period's total less the bases already withheld. 4,000 + 2,000 with nothing
// withheld gives 6,000, hence 39.00, 180.00 and 60.00. 6,000 + 1,000 less 6,000 gives 1,000, hence
// 6.50, 30.00 and 10.00. Where goods count, 1,000 + 3,000 + 500 + 1,000 gives 5,500; where they do
// not, 2,000 stays under the threshold.
TEST(RetencaoPCC, BaseAndAmountsFollowThePeriodThresholdAndCustomer) {
    struct Caso {
        const char* nome;
        RegrasPCC regras;
        std::vector<NotaAnteriorPCC> anteriores;
        const char* subtipo;
        const char* soCsll;
        // The current invoice's amount on the way in. The call replaces it with the base of the
        // withholding, which baseEsperada holds.
        double base;
        double baseEsperada, pis, cofins, csll;
    };
    // Amounts that come in as 9.99 and must be left alone show as 9.99.
    const std::vector<Caso> casos{
        {"first invoice of the month below the threshold", Regras(), {}, "N", "N", 3000, 0, 0, 0, 0},
        {"month's total over the threshold, nothing withheld yet", Regras(), {Nota(4000, 0)}, "N", "N", 2000, 6000,
         39.00, 180.00, 60.00},
        {"later invoice after a withheld one: the total less the bases withheld", Regras(), {Nota(6000, 6000)}, "N",
         "N", 1000, 1000, 6.50, 30.00, 10.00},
        {"public body below the threshold after a withheld invoice", Regras(true), {Nota(6000, 6000)}, "N", "N",
         1000, 0, 0, 0, 0},
        {"a return: its base, its amounts untouched", Regras(), {Nota(6000, 6000)}, "D", "N", 1000, 1000, 9.99,
         9.99, 9.99},
        // 29.97 as they came is over the base of 20.00: 20 / 4.65 % = 430.11, less 1.
        {"a return whose amounts as they came exceed its base: the base grossed up, the amounts kept", Regras(),
         {Nota(6000, 6000)}, "D", "N", 20, 429.11, 9.99, 9.99, 9.99},
        {"only CSLL asked by a public body", Regras(true), {}, "N", "S", 8000, 8000, 0, 0, 80.00},
        {"only CSLL asked by another customer is ignored", Regras(), {}, "N", "S", 8000, 8000, 52.00, 240.00,
         80.00},
        {"goods of earlier invoices count for this customer", Regras(false, true), {Nota(1000, 0, 3000, 500)}, "N",
         "N", 1000, 5500, 35.75, 165.00, 55.00},
        {"goods of earlier invoices do not count otherwise", Regras(), {Nota(1000, 0, 3000, 500)}, "N", "N", 1000, 0,
         0, 0, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The call writes its results over its arguments, so every case starts from fresh copies.
        // An entry of 9.99 tells an amount left alone from one set to zero.
        double base = c.base, pis = 9.99, cofins = 9.99, csll = 9.99;
        dms::veiculos::CalculaRetencaoPCC(c.regras, c.anteriores, c.subtipo, c.soCsll, base, pis, cofins, csll);
        // The tolerance is a few units in the last binary digit, so results must be rounded to
        // cents: an unrounded 20 / 4.65 % less 1 is 429.1075 and would not pass for 429.11.
        EXPECT_DOUBLE_EQ(base, c.baseEsperada);
        EXPECT_DOUBLE_EQ(pis, c.pis);
        EXPECT_DOUBLE_EQ(cofins, c.cofins);
        EXPECT_DOUBLE_EQ(csll, c.csll);
    }
}

TEST(RetencaoPCC, NothingIsWithheldWithoutACsllRateOrAnIncidentTax) {
    RegrasPCC r = Regras();
    EXPECT_TRUE(dms::veiculos::RetemPCC(r));
    // The CSLL rate alone decides here: the PIS and COFINS rates are still set, and all three
    // taxes are still marked as incident.
    r.pctCsll = 0;
    EXPECT_FALSE(dms::veiculos::RetemPCC(r));
    r = Regras();
    r.incidePis = r.incideCofins = r.incideCsll = false;
    EXPECT_FALSE(dms::veiculos::RetemPCC(r));
    // One incident tax is enough, even when it is not CSLL, as long as the CSLL rate is there.
    r.incideCofins = true;
    EXPECT_TRUE(dms::veiculos::RetemPCC(r));
}

// Five digits are a minimum width, not a fixed one: 42 is filled up to 00042, while 123456 keeps
// its six digits. An empty prefix leaves the digits alone.
TEST(CodigoVeiculo, PrefixTrimmedAndAtLeastFiveDigits) {
    EXPECT_EQ(dms::veiculos::CodigoVeiculo("U", 42), "U00042");
    EXPECT_EQ(dms::veiculos::CodigoVeiculo("  N ", 123456), "N123456");
    EXPECT_EQ(dms::veiculos::CodigoVeiculo("", 1), "00001");
}

TEST(LinhaDeOpcionais, JoinedAndCutAt144Characters) {
    EXPECT_EQ(dms::veiculos::LinhaDeOpcionais({}), "");
    EXPECT_EQ(dms::veiculos::LinhaDeOpcionais({"TS1", "AC2"}), "TS1 / AC2");
    // 24 codes of three letters: 24 * 3 + 23 * 3 = 141 characters; one more
    // code makes 147.
    std::vector<std::string> codigos(24, "ABC");
    EXPECT_EQ(dms::veiculos::LinhaDeOpcionais(codigos).size(), 141u);
    codigos.push_back("XYZ");
    const std::string cortada = dms::veiculos::LinhaDeOpcionais(codigos);
    // The 147 characters keep their first 141 and gain three dots, 144 in all. Here the cut falls
    // right after the 24th code, so the separator and XYZ are what is lost.
    EXPECT_EQ(cortada.size(), 144u);
    EXPECT_EQ(cortada.substr(141), "...");
    // Exactly 144 characters stay whole.
    std::vector<std::string> exatos(24, "ABC");
    // The last code grows from three letters to six, which takes the 141 characters to exactly
    // 144.
    exatos.back() = "ABCDEF";
    EXPECT_EQ(dms::veiculos::LinhaDeOpcionais(exatos).size(), 144u);
    EXPECT_EQ(dms::veiculos::LinhaDeOpcionais(exatos).substr(138), "ABCDEF");
    // A 145-character text keeps its first 141 characters.
    const std::string longo(145, 'O');
    // A single code is cut too, so the limit works on characters and not on whole codes.
    EXPECT_EQ(dms::veiculos::LinhaDeOpcionais({longo}), std::string(141, 'O') + "...");
}

// Dots are dropped as thousands marks and the comma becomes the decimal point; a text with neither
// is read as it stands.
TEST(ValorDigitado, ThousandsDotsAndDecimalComma) {
    EXPECT_DOUBLE_EQ(dms::veiculos::ValorDigitado("50.000,00"), 50000.0);
    EXPECT_DOUBLE_EQ(dms::veiculos::ValorDigitado("1.234.567,89"), 1234567.89);
    EXPECT_DOUBLE_EQ(dms::veiculos::ValorDigitado("250"), 250.0);
    // The whole text has to be a number. "1 or 1=1" starts with a valid 1 and must still be
    // refused, as must a second comma or a comma without digits.
    for (const char* ruim : {"abc", "50,00,00", "1 or 1=1", ","}) {
        SCOPED_TRACE(ruim);
        EXPECT_THROW(dms::veiculos::ValorDigitado(ruim), std::runtime_error);
    }
}

TEST(MensagemReservas, CancelledLinesThenTheRunningList) {
    const std::string cabecalho = "TIPO\t\tCONTRATO\tVEÍCULO\t\tRESERVA\tVENCIMENTO\tOBSERVAÇÃO";
    const std::string inicio =
        "Vencimento de reservas de veículos de locações\n\nAs reservas de veículos a seguir foram canceladas devido "
        "ao seu vencimento:\n\n" +
        cabecalho + "\n";
    // With nothing running, the separator and the second heading are left out altogether. Each
    // cancelled line gets a tab and a line break after it.
    EXPECT_EQ(dms::veiculos::MensagemReservasVencidas({"A"}, {}), inicio + "A\t\n");
    // Running lines get only the line break, without the tab that closes the cancelled ones. The
    // heading of the columns is written a second time for them.
    EXPECT_EQ(dms::veiculos::MensagemReservasVencidas({"A", "B"}, {"C"}),
              inicio + "A\t\nB\t\n\n" + std::string(136, '-') + "\nLista de reservas a vencer:\n\n" + cabecalho +
                  "\nC\n");
}

}  // namespace
