// Transfers of assets from the head office to the Campinas branch, checked
// against figures worked out by hand: an asset of 12,000.00 at 10 % a year,
// depreciated from January, transferred on 25/06 (30-day month, proportional
// depreciation): one month's quota is 100.00, the days of June 83.33.
#include <string>
#include <vector>

#include "ativo_teste.h"

namespace {

using namespace dms::ativo::teste;

class AtivoTransferenciaTest : public AtivoSuite {
protected:
    // Asset bem of the head office (main row and, when asked, aggregate 1 of
    // 6,000.00 with 1,500.00 accumulated), with its opening record of
    // January and its last closed record of May; the destination rows the
    // client created in branch 2.
    static void Origem(dms::client::Client& c, int bem, double acumulado, bool comAgregado = false) {
        Bem(c, 1, bem, 0, 12000);
        Registro(c, bem, 0, 1, 0, "2026-01-10", 12000, 0);
        Registro(c, bem, 0, 5, 1, "2026-05-31", 12000, acumulado);
        RegistroSocietario(c, bem, 0, 5, 1, "2026-05-31", 12000, 1200, acumulado);
        Bem(c, 2, bem, 0, 12000);
        if (comAgregado) {
            Bem(c, 1, bem, 1, 6000);
            Registro(c, bem, 1, 1, 0, "2026-01-10", 6000, 0);
            Registro(c, bem, 1, 5, 1, "2026-05-31", 6000, 1500);
            RegistroSocietario(c, bem, 1, 5, 1, "2026-05-31", 6000, 0, 1500);
            Bem(c, 2, bem, 1, 6000);
        }
    }
    static Json Linhas(int bem, bool comAgregado = false) {
        Json linhas = Json::array({Json::array({1, 1, bem, 0, 100, 10})});
        if (comAgregado) linhas.push_back(Json::array({1, 1, bem, 1, 100, 10}));
        Json campos = Json::array();
        for (const char* nome : {"EMPRESA", "REVENDA", "BEM", "AGREGADO", "CONTA_PATRIMONIAL", "CENTRO_CUSTO"})
            campos.push_back({{"name", nome}, {"type", "integer"}, {"size", 0}, {"required", false}});
        return Json{{"$packet", {{"fields", campos}, {"rows", linhas}}}};
    }
    static std::string Lista(const std::string& valor = "12000,00", const std::string& inicio = "0") {
        return "55<|>1<|>25/06/2026<|>3<|>2<|><|>" + valor + "<|>0<|>" + valor + "<|>" + inicio + "<|>7";
    }
    static Json Transfere(dms::client::Client& c, int bem, bool comAgregado = false,
                          const std::string& lista = Lista()) {
        return Chama(c, "GravaTransferencia",
                     {Linhas(bem, comAgregado), "100", "10", "2", std::to_string(bem), "6", true, lista});
    }
    static double Destino(dms::client::Client& c, const std::string& coluna, int bem, int agregado = 0,
                          const std::string& livro = "AFX_DEPRECIACAO") {
        return Numero(c, "select " + coluna + " from " + livro +
                             " where EMPRESA = 1 and REVENDA = 2 and BEM = " + std::to_string(bem) +
                             " and AGREGADO = " + std::to_string(agregado) + " and PERIODO = 16 and TIPO_REGISTRO = 0");
    }
};

TEST_F(AtivoTransferenciaTest, TheDestinationOpensWithTheDepreciationCarriedToTheTransferDate) {
    auto c = Sessao();
    Origem(*c, 21, 3000, true);
    ASSERT_EQ(Transfere(*c, 21, true), true);

    // The source's transfer rows: the main row from the list, the aggregate
    // from its own last record.
    EXPECT_EQ(Conta(*c, "AFX_TRANSFERENCIA", "BEM = 21"), 2);
    EXPECT_EQ(Texto(*c,
                    "select PERIODO || '/' || CONTADOR || '/' || TIPO_MOVIMENTO || '/' || REVENDA_DESTINO || "
                    "'/' || CONTA_DESTINO || '/' || CCUSTO_DESTINO || '/' || NUMERO_NOTA_FISCAL || '/' || "
                    "SERIE_NOTA_FISCAL || '/' || DTA_TRANSFERENCIA from AFX_TRANSFERENCIA where BEM = 21 and "
                    "AGREGADO = 0"),
              "6/1/3/2/100/10/55/1/2026-06-25");
    EXPECT_EQ(Numero(*c, "select VAL_TRANSFERENCIA from AFX_TRANSFERENCIA where BEM = 21 and AGREGADO = 0"), 12000);
    EXPECT_EQ(Numero(*c, "select VAL_TRANSFERENCIA_SOCIETARIO from AFX_TRANSFERENCIA where BEM = 21 and AGREGADO = 0"),
              12000);
    EXPECT_EQ(Numero(*c, "select VAL_TRANSFERENCIA from AFX_TRANSFERENCIA where BEM = 21 and AGREGADO = 1"), 6000);

    // The destination's opening records, in the branch's open period.
    EXPECT_EQ(Destino(*c, "VAL_ORIGINAL_CORRIGIDO", 21), 12000);
    EXPECT_EQ(Destino(*c, "VAL_DEPR_ACUM_CORRIGIDA", 21), 3083.33);
    EXPECT_EQ(Destino(*c, "VAL_DEPRECIACAO", 21), 0);
    EXPECT_EQ(Texto(*c,
                    "select ULT_DEPRECIACAO || DTA_DEPRECIACAO from AFX_DEPRECIACAO where REVENDA = 2 and BEM = 21 "
                    "and AGREGADO = 0"),
              "N2026-06-25");
    EXPECT_EQ(Destino(*c, "VAL_ORIGINAL", 21, 0, "AFX_DEPRECIACAO_SOCIETARIO"), 12000);
    EXPECT_EQ(Destino(*c, "VAL_RESIDUAL", 21, 0, "AFX_DEPRECIACAO_SOCIETARIO"), 1200);
    EXPECT_EQ(Destino(*c, "VAL_DEPR_ACUM", 21, 0, "AFX_DEPRECIACAO_SOCIETARIO"), 3083.33);
    // The aggregate: 6,000.00 at 10 %: 50.00 a month, 41.67 for 25 days.
    EXPECT_EQ(Destino(*c, "VAL_DEPR_ACUM_CORRIGIDA", 21, 1), 1541.67);

    // The destination rows know where they came from.
    EXPECT_EQ(Texto(*c,
                    "select EMPRESA_ORIGEM || '/' || REVENDA_ORIGEM || '/' || BEM_ORIGEM || '/' || "
                    "AGREGADO_ORIGEM || '/' || TIPO_MOVIMENTO || '/' || DTA_MOVIMENTO || '/' || "
                    "DTA_INICIO_DEPRECIACAO from AFX_BEM where REVENDA = 2 and BEM = 21 and AGREGADO = 1"),
              "1/1/21/1/7/2026-06-25/2026-01-10");
    // Transferred out: the source's situation from the date on.
    EXPECT_EQ(Chama(*c, "Situacao", {"1", "1", "21", "0", "24/06/2026"}), "O");
    EXPECT_EQ(Chama(*c, "Situacao", {"1", "1", "21", "0", "25/06/2026"}), "T");
}

TEST_F(AtivoTransferenciaTest, TheAccumulatedFiguresFollowTheEndOfLifeAndTheParameters) {
    auto c = Sessao();
    struct Caso {
        int bem;
        double acumulado;
        std::string semMes;  // NAO_CONSIDERAR_BENS_TRANSF
        double esperado;
    };
    const std::vector<Caso> casos{
        {22, 3000, "N", 3083.33},
        {23, 11950, "N", 12000},  // at the end of its life: the remaining 50.00
        {24, 3000, "S", 3000},    // the transfer month is not depreciated
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.bem);
        Dml(*c, "update AFX_PARAMETRO set NAO_CONSIDERAR_BENS_TRANSF = '" + caso.semMes + "' where REVENDA = 1");
        Origem(*c, caso.bem, caso.acumulado);
        ASSERT_EQ(Transfere(*c, caso.bem), true);
        EXPECT_EQ(Destino(*c, "VAL_DEPR_ACUM_CORRIGIDA", caso.bem), caso.esperado);
        EXPECT_EQ(Destino(*c, "VAL_DEPR_ACUM", caso.bem, 0, "AFX_DEPRECIACAO_SOCIETARIO"), caso.esperado);
    }
    Dml(*c, "update AFX_PARAMETRO set NAO_CONSIDERAR_BENS_TRANSF = 'N' where REVENDA = 1");

    // Depreciation started on the 10th of June: 16 days of June.
    Bem(*c, 1, 25, 0, 12000, 10, 100, "2026-06-10");
    Registro(*c, 25, 0, 5, 0, "2026-05-31", 12000, 0);
    Bem(*c, 2, 25, 0, 12000);
    ASSERT_EQ(Transfere(*c, 25), true);
    EXPECT_EQ(Destino(*c, "VAL_DEPR_ACUM_CORRIGIDA", 25), 53.33);
}

TEST_F(AtivoTransferenciaTest, RowsWithoutRecordsOrAlreadyDisposedOfAndAnEmptyValue) {
    auto c = Sessao();
    // No closed record: the destination opens with zeros; an empty item 6
    // writes 0.00; item 9 gives the destination a new depreciation start.
    Bem(*c, 1, 26, 0, 12000);
    Registro(*c, 26, 0, 6, 0, "2026-06-01", 12000, 0);
    Bem(*c, 2, 26, 0, 12000);
    ASSERT_EQ(Transfere(*c, 26, false, Lista("", "01/07/2026")), true);
    EXPECT_EQ(Numero(*c, "select VAL_TRANSFERENCIA from AFX_TRANSFERENCIA where BEM = 26"), 0);
    EXPECT_EQ(Destino(*c, "VAL_ORIGINAL_CORRIGIDO", 26), 0);
    EXPECT_EQ(Destino(*c, "VAL_DEPR_ACUM_CORRIGIDA", 26), 0);
    EXPECT_EQ(Texto(*c, "select DTA_INICIO_DEPRECIACAO from AFX_BEM where REVENDA = 2 and BEM = 26"), "01/07/2026");

    // A source row disposed of in total gets no transfer row; the call still answers true.
    Origem(*c, 27, 3000);
    Baixa(*c, 27, 0, 6, 1, "T", "2026-06-05");
    ASSERT_EQ(Transfere(*c, 27), true);
    EXPECT_EQ(Conta(*c, "AFX_TRANSFERENCIA", "BEM = 27"), 0);
}

TEST_F(AtivoTransferenciaTest, InsideTheClientsTransactionNothingIsCommitted) {
    auto c = Sessao();
    Origem(*c, 28, 3000);
    ASSERT_EQ(Answer(*c, "TdmConexaoServer", "IniciaTransacao"), true);
    ASSERT_EQ(Transfere(*c, 28), true);
    EXPECT_EQ(Conta(*c, "AFX_TRANSFERENCIA", "BEM = 28"), 1);
    ASSERT_EQ(Answer(*c, "TdmConexaoServer", "RollbackTransacao"), true);
    EXPECT_EQ(Conta(*c, "AFX_TRANSFERENCIA", "BEM = 28"), 0);
    EXPECT_EQ(Conta(*c, "AFX_DEPRECIACAO", "REVENDA = 2 and BEM = 28"), 0);
}

TEST_F(AtivoTransferenciaTest, UndoingATransferRemovesItAndTheDestinationsRecords) {
    auto c = Sessao();
    Origem(*c, 29, 3000);
    ASSERT_EQ(Transfere(*c, 29), true);
    ASSERT_EQ(Conta(*c, "AFX_DEPRECIACAO", "REVENDA = 2 and BEM = 29"), 1);
    EXPECT_EQ(Chama(*c, "ExcluiTransferencia", {"1", "1", "2", "29", "6", "1", "0", "25/06/2026"}), true);
    EXPECT_EQ(Conta(*c, "AFX_TRANSFERENCIA", "BEM = 29"), 0);
    EXPECT_EQ(Conta(*c, "AFX_DEPRECIACAO", "REVENDA = 2 and BEM = 29"), 0);
    EXPECT_EQ(Conta(*c, "AFX_DEPRECIACAO_SOCIETARIO", "REVENDA = 2 and BEM = 29"), 0);
    EXPECT_EQ(Conta(*c, "AFX_BEM", "REVENDA = 2 and BEM = 29"), 0);
    // The source keeps its rows.
    EXPECT_EQ(Conta(*c, "AFX_BEM", "REVENDA = 1 and BEM = 29"), 1);
    EXPECT_EQ(Chama(*c, "ExcluiTransferencia", {"1", "1", "2", "29", "6", "1", "0", "não é data"}), false);
}

}  // namespace
