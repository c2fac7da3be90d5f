// The entry-invoice path as the incoming-invoice consolidation drives it: a
// purchase from another state integrated over the wire with kind "N" gets,
// beside its own payables, the payables of its ICMS anticipation and of its
// withheld ICMS to collect, made out to the branch state's tax authority.
#include <tuple>
#include <string>
#include <vector>

#include "guias_teste.h"

namespace guias_teste {
namespace {

// A purchase of operation Numero from a supplier in UF, with a term
// condition (the integration has something to integrate), committed.
void CompraCommitada(int Numero, const std::string& UF, const Campos& Capa, const Campos& Parametros = {}) {
    FinanceiroGuiasTest::NoModulo(
        [&](Modulo& m, dms::db::Connection& db) {
            guias_teste::Parametros(db, Parametros);
            Campos capa{{"TOT_NOTA_FISCAL", D(1000)}};
            for (const auto& [k, v] : Capa) capa[k] = v;
            NovaNota(m, db, Numero, 'E', UF, capa);
            Exec(db,
                 "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, "
                 "VAL_OPERACAO_CONDICAO) values (1, 1, :Operacao, 96101, 1, 1000)",
                 {{"Operacao", Numero}});
        },
        true);
}

TEST_F(FinanceiroGuiasTest, IntegratedPurchaseGetsItsAnticipationAndWithheldIcmsPayables) {
    CompraCommitada(96110, "MG", {{"VAL_ICMS_ANTECIPADO", D(120)}, {"VALOR_ICMSRET_ARECOLHER", D(80.46)}},
                    {{"GRUPO_ICMS_ANTEC", I(7)}, {"TRANSACAO_ICMS_ANTEC", I(71)}});
    const Integracao r = IntegraPelaRede(96110, true);
    EXPECT_EQ(r.resultado, true) << ::testing::PrintToString(r.mensagens);

    NoModulo([](Modulo&, dms::db::Connection& db) {
        auto t = Guias(db, 96110);
        ASSERT_EQ(t.size(), 2u);
        struct Esperado {
            std::string duplicata;
            double valor;
            std::string historico;
            bool grupo;
        };
        const std::vector<Esperado> esperado{
            {"01", 120.0, "LANCAMENTO REF. AO ICMS ANTECIPADO DA(S) NOTA(S) FISCAL(IS): 96110 OPERACAO: 96110", true},
            {"02", 80.46, "LANCAMENTO REF. AO ICMS RETIDO A RECOLHER DA(S) NOTA(S) FISCAL(IS): 96110 OPERACAO: 96110",
             false}};
        for (std::size_t i = 0; i < esperado.size(); ++i) {
            const dms::db::Row& row = t[i];
            SCOPED_TRACE(esperado[i].historico);
            EXPECT_EQ(row["CLIENTE"].AsInt64(), kFazendaSP);
            EXPECT_EQ(row["DUPLICATA"].AsString(), esperado[i].duplicata);
            EXPECT_DOUBLE_EQ(row["VAL_TITULO"].AsFloat(), esperado[i].valor);
            EXPECT_EQ(row["HISTORICO"].AsString(), esperado[i].historico);
            EXPECT_EQ(row["TIPO_COBRANCA"].AsString(), "S");
            EXPECT_EQ(row["DEPARTAMENTO"].AsInteger(), 10);
            EXPECT_EQ(row["BANCO"].AsInteger(), 341);
            EXPECT_EQ(row["USUARIO"].AsInteger(), 1);
            EXPECT_EQ(row["OPERACAO"].AsInteger(), 97110);
            if (esperado[i].grupo) {
                EXPECT_EQ(row["GRUPO"].AsInteger(), 7);
                EXPECT_EQ(row["TRANSACAO"].AsInteger(), 71);
            } else {
                EXPECT_TRUE(row["GRUPO"].IsNull());
                EXPECT_TRUE(row["TRANSACAO"].IsNull());
            }
            EXPECT_EQ(row["ORIGEM"].AsInteger(), 96101);
            EXPECT_DOUBLE_EQ(row["DTA_EMISSAO"].AsDateTime(), Dia(2026, 12, 10));
            EXPECT_DOUBLE_EQ(row["DTA_CONTABIL"].AsDateTime(), Dia(2026, 12, 10));
            // Condition 96101: the processing date plus its first days, 30.
            EXPECT_DOUBLE_EQ(row["DTA_VENCIMENTO"].AsDateTime(), Dia(2027, 1, 15));
            EXPECT_EQ(row["PAGAR_RECEBER"].AsString(), "P");
            EXPECT_EQ(row["AUTORIZACAO"].AsString(), "S");
            // The reference of "CP"/"LC"/"S" for bank 341 and origin 96101.
            EXPECT_EQ(row["REFCRUZADA"].AsInteger(), 96211);
            EXPECT_EQ(row["REVENDA_REFCRUZADA"].AsInteger(), 1);
            EXPECT_EQ(row["PREVISAO"].AsString(), "N");
            EXPECT_EQ(row["STATUS"].AsString(), "EM");
            EXPECT_DOUBLE_EQ(row["DTA_ULTIMA_ALTERACAO"].AsDateTime(), Processamento());
            EXPECT_EQ(row["FATOPERACAO"].AsInteger(), 96110);
            EXPECT_EQ(row["EXCLUI_TITULO_NA_DEVOLUCAO"].AsString(), "S");
            EXPECT_TRUE(row["REVENDA_COMPROMISSO"].IsNull());
        }
        // The purchase's own payables stand beside them.
        EXPECT_EQ(db.Query("select count(*) from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = 96110 "
                           "and TIPO = 'CP' and CLIENTE = 9410")
                      .Scalar<int>(),
                  2);
        // Each guide is posted on the invoice's date under code 910: stock
        // against the authority, and only the guides (the purchase's own
        // payables carry no reference).
        auto l = db.Query("select CONTA, NATUREZA, VAL_LANCAMENTO, ANO_MES, DIA, DOCUMENTO, REVENDA, CLIENTE from "
                          "CTB_LANCAMENTO where OPERACAO = 97110 and REVENDA_OPERACAO = 1 order by VAL_LANCAMENTO "
                          "desc, NATUREZA desc")
                     .Rows();
        ASSERT_EQ(l.size(), 4u);
        const std::vector<std::tuple<std::string, std::string, double>> lancamentos{
            {"1.1.04.001", "D", 120.0}, {"2.1.01.001", "C", 120.0}, {"1.1.04.001", "D", 80.46}, {"2.1.01.001", "C", 80.46}};
        for (std::size_t i = 0; i < l.size(); ++i) {
            EXPECT_EQ(l[i]["CONTA"].AsString(), std::get<0>(lancamentos[i]));
            EXPECT_EQ(l[i]["NATUREZA"].AsString(), std::get<1>(lancamentos[i]));
            EXPECT_DOUBLE_EQ(l[i]["VAL_LANCAMENTO"].AsFloat(), std::get<2>(lancamentos[i]));
            EXPECT_EQ(l[i]["ANO_MES"].AsInteger(), 202612);
            EXPECT_EQ(l[i]["DIA"].AsInteger(), 10);
            EXPECT_EQ(l[i]["DOCUMENTO"].AsInteger(), 96110);
            EXPECT_EQ(l[i]["REVENDA"].AsInteger(), 1);
            EXPECT_EQ(l[i]["CLIENTE"].AsInt64(), kFazendaSP);
        }
    });
}

TEST_F(FinanceiroGuiasTest, RefusingAMissingSupplierFailsTheIntegrationAndUndoesIt) {
    // The rate difference of a purchase from RJ: its destination share needs
    // the supplier of RJ, which the states' registry lacks.
    CompraCommitada(96111, "RJ", {{"VAL_ICMS_PARTIL_UF_DEST", D(35)}, {"VAL_ICMS_ANTECIPADO", D(20)}});
    const Integracao r = IntegraPelaRede(96111, false);
    EXPECT_EQ(r.resultado, false);
    ASSERT_EQ(r.mensagens.size(), 1u) << ::testing::PrintToString(r.mensagens);
    EXPECT_EQ(r.mensagens[0],
              "mtConfirmation#$#O Fornecedor para Faturamento de ICMS ST (campo \"Fornecedor Faturamento ICMS ST\") "
              "não está definido no Cadastro de Estados para a UF \"RJ\" e não será possível gerar o título a "
              "pagar.\r\n\r\nDeseja continuar?");
    NoModulo([](Modulo&, dms::db::Connection& db) {
        EXPECT_EQ(db.Query("select count(*) from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = 96111")
                      .Scalar<int>(),
                  0);
    });
}

TEST_F(FinanceiroGuiasTest, AcceptingAMissingSupplierSkipsOnlyThatAmount) {
    CompraCommitada(96112, "RJ", {{"VAL_ICMS_PARTIL_UF_DEST", D(35)}, {"VAL_ICMS_ANTECIPADO", D(20)}});
    const Integracao r = IntegraPelaRede(96112, true);
    EXPECT_EQ(r.resultado, true);
    EXPECT_EQ(r.mensagens.size(), 1u) << ::testing::PrintToString(r.mensagens);
    NoModulo([](Modulo&, dms::db::Connection& db) {
        auto t = Guias(db, 96112);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0]["CLIENTE"].AsInt64(), kFazendaSP);
        EXPECT_DOUBLE_EQ(t[0]["VAL_TITULO"].AsFloat(), 20.0);
        EXPECT_EQ(t[0]["HISTORICO"].AsString(),
                  "LANCAMENTO REF. AO ICMS ANTECIPADO DA(S) NOTA(S) FISCAL(IS): 96112 OPERACAO: 96112");
    });
}

// Guide payables that are forecasts, written and read back through the
// integration: a purchase without a forecast of its own (its payables are
// "01" and "02" to the supplier) whose guides have no origin anywhere. The
// first guide, the anticipation, takes the branch's forecast duplicate "PV"
// as it stands; the withheld ICMS finds it taken and takes the counter's
// "01". The forecast letter is the invoice's, "N".
TEST_F(FinanceiroGuiasTest, ForecastGuidePayableKeepsTheBranchForecastDuplicate) {
    CompraCommitada(96113, "MG",
                    {{"VAL_ICMS_ANTECIPADO", D(120)}, {"VALOR_ICMSRET_ARECOLHER", D(80.46)}, {"PREVISAO", S("N")}},
                    {{"ORIGEM_ICMSST_DF_GNRE", Nulo()}, {"DUPLICATA_PREVISAO", S("PV")}});
    const Integracao r = IntegraPelaRede(96113, true);
    EXPECT_EQ(r.resultado, true) << ::testing::PrintToString(r.mensagens);
    NoModulo([](Modulo&, dms::db::Connection& db) {
        auto t = Guias(db, 96113);
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0]["DUPLICATA"].AsString(), "01");
        EXPECT_DOUBLE_EQ(t[0]["VAL_TITULO"].AsFloat(), 80.46);
        EXPECT_EQ(t[1]["DUPLICATA"].AsString(), "PV");
        EXPECT_DOUBLE_EQ(t[1]["VAL_TITULO"].AsFloat(), 120.0);
        for (const dms::db::Row& row : t) {
            EXPECT_EQ(row["CLIENTE"].AsInt64(), kFazendaSP);
            EXPECT_EQ(row["PREVISAO"].AsString(), "N");
            EXPECT_TRUE(row["ORIGEM"].IsNull());
        }
        auto proprios = db.Query(
                              "select DUPLICATA from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = 96113 "
                              "and TIPO = 'CP' and CLIENTE = 9410 order by DUPLICATA")
                            .Rows();
        ASSERT_EQ(proprios.size(), 2u);
        EXPECT_EQ(proprios[0]["DUPLICATA"].AsString(), "01");
        EXPECT_EQ(proprios[1]["DUPLICATA"].AsString(), "02");
    });

    // Read back by the integration: cancelling the purchase finds every
    // payable by its key and deletes it.
    const Integracao cancelamento = IntegraPelaRede(96113, true, "C");
    EXPECT_EQ(cancelamento.resultado, true) << ::testing::PrintToString(cancelamento.mensagens);
    NoModulo([](Modulo&, dms::db::Connection& db) {
        EXPECT_EQ(db.Query("select count(*) from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = 96113")
                      .Scalar<int>(),
                  0);
    });
}

}  // namespace
}  // namespace guias_teste
