// The entry-note path as the incoming-invoice consolidation drives it: a
// purchase with a term condition integrated over the wire into its payables.
#include <string>
#include <vector>

#include "caixa_teste.h"

namespace caixa_teste {
namespace {

TEST_F(FinanceiroCaixaTest, IntegratedPurchaseWithATermConditionBecomesItsPayables) {
    Client& c = Sessao();
    for (const std::string sql : {
             "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DTA_BASE_PAGAMENTO) "
             "values (1, 942, 'F', 'E')",
             "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 942, 30, 50)",
             "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 942, 60, 50)",
             "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
             "CONTADOR, FATOPERACAO, OPERACAO, CLIENTE, DEPARTAMENTO, USUARIO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, "
             "TOT_NOTA_FISCAL) values (1, 1, 7901, '1', 'PE1', 0, 66901, 55901, 9410, 10, 1, '2026-12-10', "
             "'2026-12-09', 1000.01)",
             "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, "
             "VAL_OPERACAO_CONDICAO) values (1, 1, 66901, 942, 1, 1000.01)",
         })
        ASSERT_TRUE(RunDml(c, sql)) << sql;

    const Integracao r = IntegraPelaRede(66901);
    EXPECT_EQ(r.resultado, true) << ::testing::PrintToString(r.mensagens);

    NoModulo([](Modulo&, dms::db::Connection& db) {
        auto t = Linhas(db,
                        "select DUPLICATA, VAL_TITULO, DTA_VENCIMENTO, CLIENTE, STATUS, PAGAR_RECEBER, "
                        "FATOPERACAO, OPERACAO, CONDICAO, HISTORICO from FIN_TITULO where EMPRESA = 1 and "
                        "REVENDA = 1 and TIPO = 'CP' and TITULO = 7901 order by DUPLICATA");
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0]["DUPLICATA"].AsInteger(), 1);
        EXPECT_EQ(t[1]["DUPLICATA"].AsInteger(), 2);
        // 1,000.01 in halves: 500.01 (rounded) and the rest, 500.00.
        EXPECT_DOUBLE_EQ(t[0]["VAL_TITULO"].AsFloat(), 500.01);
        EXPECT_DOUBLE_EQ(t[1]["VAL_TITULO"].AsFloat(), 500.0);
        EXPECT_DOUBLE_EQ(t[0]["DTA_VENCIMENTO"].AsDateTime(), Dia(2027, 1, 9));
        EXPECT_DOUBLE_EQ(t[1]["DTA_VENCIMENTO"].AsDateTime(), Dia(2027, 2, 8));
        for (const auto& row : t) {
            EXPECT_EQ(row["CLIENTE"].AsInteger(), 9410);
            EXPECT_EQ(row["STATUS"].AsString(), "EM");
            EXPECT_EQ(row["PAGAR_RECEBER"].AsString(), "P");
            EXPECT_EQ(row["FATOPERACAO"].AsInteger(), 66901);
            EXPECT_EQ(row["OPERACAO"].AsInteger(), 55901);
            EXPECT_EQ(row["CONDICAO"].AsInteger(), 942);
            EXPECT_EQ(row["HISTORICO"].AsString(), "LANCAMENTO REF. NOTA(S) FISCAL(IS) : 7901 OPERACAO: 66901 ");
        }
    });
}

}  // namespace
}  // namespace caixa_teste
