// Disposals, the capitalisation of the demo project (asset 10: rows of
// 100.00, 50.00 and 25.00) into a new asset, the correction of its disposal
// values, and copies of the delivery van (asset 7) under new numbers.
#include <string>
#include <vector>

#include "ativo_teste.h"

namespace {

using namespace dms::ativo::teste;
using dms::client::ServerError;

class AtivoBaixaTest : public AtivoSuite {};

// The first argument is the number of assets wanted, the original included: 1 and 0 copy nothing
// and list just asset 7, while 3 makes two copies.
TEST_F(AtivoBaixaTest, CopiesTakeTheNextNumbersAndTheAnswerListsThemOnePerLine) {
    auto c = Sessao();
    EXPECT_EQ(Chama(*c, "CopiaConfQtd", {1, 1, 1, "7", true}), "7\r\n");
    EXPECT_EQ(Chama(*c, "CopiaConfQtd", {0, 1, 1, "7", true}), "7\r\n");
    // Number 41 is the highest in the demo data, so this filter catches copies and nothing else.
    // It is also why the first copies below are 42 and 43.
    EXPECT_EQ(Conta(*c, "AFX_BEM", "BEM > 41"), 0);

    EXPECT_EQ(Chama(*c, "CopiaConfQtd", {3, 1, 1, "7", true}), "7\r\n42\r\n43\r\n");
    for (const std::string bem : {"42", "43"}) {
        SCOPED_TRACE(bem);
        EXPECT_EQ(Texto(*c,
                        "select DES_BEM || '/' || VAL_ORIGINAL || '/' || CONTA_PATRIMONIAL || '/' || "
                        "DTA_INICIO_DEPR_SOCIETARIO from AFX_BEM where AGREGADO = 0 and BEM = " +
                            bem),
                  "FURGAO DE ENTREGAS/80000.00/200/2026-06-02");
        // The origin, fiscal position and acquisition PIS/COFINS stay behind.
        EXPECT_EQ(Conta(*c, "AFX_BEM",
                        "BEM = " + bem +
                            " and EMPRESA_ORIGEM is null and POSICAO_FISCAL is null "
                            "and PISCOFINS_AQUISICAO is null"),
                  1);
        // Each copy has its opening record in the current period, 6, at the original's full value.
        EXPECT_EQ(Numero(*c,
                         "select VAL_ORIGINAL_CORRIGIDO from AFX_DEPRECIACAO where PERIODO = 6 and "
                         "TIPO_REGISTRO = 0 and BEM = " +
                             bem),
                  80000);
        EXPECT_EQ(Numero(*c, "select VAL_RESIDUAL from AFX_DEPRECIACAO_SOCIETARIO where BEM = " + bem), 8000);
    }
    // Without the corporate book only the fiscal records are copied.
    EXPECT_EQ(Chama(*c, "CopiaConfQtd", {2, 1, 1, "7", false}), "7\r\n44\r\n");
    // Number 44 follows the copies made above, which are still there. Its single fiscal record and
    // lack of a corporate one show the effect of the last argument.
    EXPECT_EQ(Conta(*c, "AFX_DEPRECIACAO", "BEM = 44"), 1);
    EXPECT_EQ(Conta(*c, "AFX_DEPRECIACAO_SOCIETARIO", "BEM = 44"), 0);
    // A failure leaves nothing and answers empty.
    EXPECT_EQ(Chama(*c, "CopiaConfQtd", {2, 1, 1, "sete", true}), "");
}

// Follows one project through a refused capitalisation, a successful one and two corrections. The
// steps share the same data and depend on their order: the corrections need the disposals that the
// capitalisation wrote.
TEST_F(AtivoBaixaTest, AProjectBecomesOneAssetOfItsTotalAndIsDisposedOfUnderOneCounter) {
    auto c = Sessao();
    // The new number is taken: nothing of the capitalisation stays.
    EXPECT_EQ(Chama(*c, "ImobilizaProjeto", {"41", "1", "1", "1", "10", "4", "30/06/2026", 0, true}), false);
    // The refusal is checked in three places, since the capitalisation touches all of them:
    // disposals, the project's status (still 1) and the books of the new number.
    EXPECT_EQ(Conta(*c, "AFX_BAIXA", "BEM = 10"), 0);
    EXPECT_EQ(Numero(*c, "select SITUACAO from AFX_PROJETO where BEM = 10"), 1);
    EXPECT_EQ(Conta(*c, "AFX_DEPRECIACAO", "BEM = 41"), 0);

    EXPECT_EQ(Chama(*c, "ImobilizaProjeto", {"20", "1", "1", "1", "10", "4", "30/06/2026", 0, true}), true);
    // 175.00 is the sum of the project's rows, 100 + 50 + 25. Acquisition, movement and
    // depreciation start all take the date passed in the call.
    EXPECT_EQ(Texto(*c,
                    "select DES_BEM || '/' || VAL_ORIGINAL || '/' || TIPO_MOVIMENTO || '/' || DTA_AQUISICAO || "
                    "'/' || DTA_MOVIMENTO || '/' || DTA_INICIO_DEPRECIACAO || '/' || VAL_ORIGINAL_COMPL || '/' || "
                    "TAXA_DEPRECIACAO from AFX_BEM where BEM = 20 and AGREGADO = 0"),
              "REFORMA DO SALAO/175.00/1/2026-06-30/2026-06-30/2026-06-30/10.00/4.0000");
    // A single opening record in period 6 with nothing accumulated: the new asset starts its
    // depreciation from zero. Text reads one value, so the fields are joined with slashes.
    EXPECT_EQ(Texto(*c,
                    "select PERIODO || '/' || TIPO_REGISTRO || '/' || VAL_ORIGINAL_CORRIGIDO || '/' || "
                    "VAL_DEPR_ACUM_CORRIGIDA || '/' || ULT_DEPRECIACAO || '/' || DTA_DEPRECIACAO "
                    "from AFX_DEPRECIACAO where BEM = 20"),
              "6/0/175.00/0.00/N/2026-06-30");
    EXPECT_EQ(Numero(*c, "select VAL_ORIGINAL from AFX_DEPRECIACAO_SOCIETARIO where BEM = 20"), 175);
    // The status moves from 1 to 9 and the closing date is the one of the call.
    EXPECT_EQ(Texto(*c, "select SITUACAO || '/' || DTA_FECHAMENTO from AFX_PROJETO where BEM = 10"), "9/2026-06-30");

    // Three total disposals, one counter, each with its row's values.
    EXPECT_EQ(Conta(*c, "AFX_BAIXA",
                    "BEM = 10 and CONTADOR = 1 and PARCIAL_TOTAL = 'T' and PERIODO = 6 and "
                    "DTA_BAIXA = '2026-06-30' and TIPO_MOVIMENTO = 4 and VAL_VENDA = 0 and "
                    "NUMERO_NOTA_FISCAL = 0 and SERIE_NOTA_FISCAL = ' '"),
              3);
    struct Linha {
        int agregado;
        std::string valores;  // VAL_BAIXA/VAL_BAIXA_COMPL/VAL_BAIXA_SOCIETARIO
    };
    // The amounts are compared as text, so the two decimals are checked as well. Each row is
    // disposed of for its own three values, not for a share of the total.
    for (const Linha& l :
         std::vector<Linha>{{0, "100.00/10.00/100.00"}, {1, "50.00/5.00/0.00"}, {2, "25.00/0.00/25.00"}})
        EXPECT_EQ(Texto(*c,
                        "select VAL_BAIXA || '/' || VAL_BAIXA_COMPL || '/' || VAL_BAIXA_SOCIETARIO from AFX_BAIXA "
                        "where BEM = 10 and AGREGADO = " +
                            std::to_string(l.agregado)),
                  l.valores);
    // The project's rows end in the books: closing records, no opening one left.
    EXPECT_EQ(Conta(*c, "AFX_DEPRECIACAO",
                    "BEM = 10 and PERIODO = 6 and TIPO_REGISTRO = 0 and ULT_DEPRECIACAO = 'S' "
                    "and VAL_ORIGINAL_CORRIGIDO = 0 and DTA_DEPRECIACAO = '2026-06-30'"),
              3);
    EXPECT_EQ(Conta(*c, "AFX_DEPRECIACAO", "BEM = 10 and ULT_DEPRECIACAO = 'N'"), 0);
    EXPECT_EQ(Conta(*c, "AFX_DEPRECIACAO_SOCIETARIO", "BEM = 10 and ULT_DEPRECIACAO = 'S'"), 3);
    // Asked for the last row, aggregate 2, on the disposal date itself: the disposal already
    // counts on its own day.
    EXPECT_EQ(Chama(*c, "Situacao", {"1", "1", "10", "2", "30/06/2026"}), "9");

    // The correction sets the disposal values; the closing records are there already.
    EXPECT_EQ(Chama(*c, "CorrigeProjeto", {"1", "1", "10", "1", "30/06/2026", 60.0, 6.0, 0.5, true, 6}), true);
    // Aggregate 1 held 50.00/5.00/0.00 before the correction.
    EXPECT_EQ(Texto(*c,
                    "select VAL_BAIXA || '/' || VAL_BAIXA_COMPL || '/' || VAL_BAIXA_SOCIETARIO from AFX_BAIXA "
                    "where BEM = 10 and AGREGADO = 1"),
              "60.00/6.00/0.50");
    // Still one record per row: a correction in period 6 finds the closing records and adds none.
    EXPECT_EQ(Conta(*c, "AFX_DEPRECIACAO", "BEM = 10"), 3);
    // In a period without a record every row of the asset gets its closing record.
    EXPECT_EQ(Chama(*c, "CorrigeProjeto", {"1", "1", "10", "1", "01/07/2026", 60.0, 6.0, 0.5, false, 7}), true);
    // The call names aggregate 1, yet all three rows receive a closing record in period 7.
    EXPECT_EQ(Conta(*c, "AFX_DEPRECIACAO",
                    "BEM = 10 and PERIODO = 7 and ULT_DEPRECIACAO = 'S' and "
                    "DTA_DEPRECIACAO = '2026-07-01'"),
              3);
    // The ninth argument was false this time, so the corporate book gets nothing in period 7.
    EXPECT_EQ(Conta(*c, "AFX_DEPRECIACAO_SOCIETARIO", "BEM = 10 and PERIODO = 7"), 0);
    EXPECT_EQ(Chama(*c, "CorrigeProjeto", {"1", "1", "10", "1", "não é data", 1.0, 1.0, 1.0, false, 7}), false);
}

TEST_F(AtivoBaixaTest, PartialDisposalsCountFromTheLatestDepreciation) {
    auto c = Sessao();
    // The depreciation dated 31 May is the dividing line. The four disposals differ in date,
    // period and kind, with amounts chosen so that a wrongly included one shows in the total.
    Bem(*c, 1, 30, 0, 1000);
    Registro(*c, 30, 0, 5, 1, "2026-05-31", 1000, 10);
    Baixa(*c, 30, 0, 5, 1, "P", "2026-05-20", 4, 100, 10);  // before the depreciation
    Baixa(*c, 30, 0, 6, 2, "P", "2026-06-10", 4, 200, 20);
    Baixa(*c, 30, 0, 6, 3, "P", "2026-05-31", 4, 50, 5);    // on its date
    Baixa(*c, 30, 0, 6, 4, "T", "2026-06-20", 4, 999, 99);  // total
    struct Caso {
        int tipo;
        double total;
    };
    // Type 0 adds the main values, 200 + 50 = 250, and type 1 the complementary ones, 20 + 5 = 25;
    // the other types tried give 0. The disposal of 20 May is too early and the total one does not
    // count, while the one dated 31 May does.
    for (const Caso& caso : std::vector<Caso>{{0, 250}, {1, 25}, {2, 0}, {-1, 0}}) {
        SCOPED_TRACE(caso.tipo);
        EXPECT_EQ(Chama(*c, "TotalBaixaParcial", {"1", "1", "30", "0", caso.tipo}), caso.total);
    }
    // With no partial disposal to add up the answer is 0, not an empty value.
    EXPECT_EQ(Chama(*c, "TotalBaixaParcial", {"1", "1", "41", "0", 0}), 0.0);
}

TEST_F(AtivoBaixaTest, ADisposalIsWrittenForTheSessionsBranchInTheCurrentPeriod) {
    auto c = Sessao();
    Bem(*c, 1, 31, 0, 1000);
    // Neither counter nor period is passed: the checks below expect the server to number the
    // disposals 1 and 2 and to place them in period 6.
    Answer(*c, kAtivo, "IncluiBaixa", {"31", "0", "P", "4", "", "", "1", "1", "15/06/2026", 100.004, 10.0, 0.0, 0.0});
    Answer(*c, kAtivo, "IncluiBaixa",
           {"31", "0", "T", "5", "1234", "2", "1", "1", "20/06/2026", 900.0, 90.0, 800.0, 1500.0});
    // 100.004 was sent and 100.00 is stored, so the amount is rounded to cents.
    EXPECT_EQ(Texto(*c,
                    "select PERIODO || '/' || PARCIAL_TOTAL || '/' || DTA_BAIXA || '/' || TIPO_MOVIMENTO || '/' || "
                    "VAL_BAIXA || '/' || VAL_BAIXA_COMPL from AFX_BAIXA where BEM = 31 and CONTADOR = 1"),
              "6/P/2026-06-15/4/100.00/10.00");
    EXPECT_EQ(Conta(*c, "AFX_BAIXA",
                    "BEM = 31 and CONTADOR = 1 and NUMERO_NOTA_FISCAL is null and "
                    "SERIE_NOTA_FISCAL is null and DTA_PROCESSAMENTO is not null"),
              1);
    // The second disposal carries an invoice, a corporate value and a sale value, which tells
    // these columns apart from the main amounts.
    EXPECT_EQ(Texto(*c,
                    "select NUMERO_NOTA_FISCAL || '/' || SERIE_NOTA_FISCAL || '/' || VAL_BAIXA_SOCIETARIO || "
                    "'/' || VAL_VENDA from AFX_BAIXA where BEM = 31 and CONTADOR = 2"),
              "1234/2/800.00/1500.00");

    // An asset that does not exist gets no row; another branch is refused.
    Answer(*c, kAtivo, "IncluiBaixa", {"39", "0", "T", "4", "", "", "1", "1", "20/06/2026", 1.0, 0.0, 0.0, 0.0});
    EXPECT_EQ(Conta(*c, "AFX_BAIXA", "BEM = 39"), 0);
    // The eighth argument names branch 2 while the session is on branch 1. The call goes directly
    // through the client because the error itself is examined; ADD_FAILURE catches the case where
    // none is raised.
    try {
        c->Call(kAtivo, "IncluiBaixa", {"31", "0", "T", "4", "", "", "1", "2", "20/06/2026", 1.0, 0.0, 0.0, 0.0});
        ADD_FAILURE() << "aceitou";
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind, "exception");
    }
    // Just the two accepted disposals remain, so the refused call left no row behind.
    EXPECT_EQ(Conta(*c, "AFX_BAIXA", "BEM = 31"), 2);
}

}  // namespace
