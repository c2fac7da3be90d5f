// The entry-note path as the incoming-invoice consolidation drives it: a
// purchase with a term condition integrated over the wire into its payables.
#include <string>
#include <vector>

#include "caixa_teste.h"

namespace caixa_teste {
namespace {

// The statements of a purchase of invoice nota (operation 66000 + the last
// three digits of the invoice) of `total` from supplier 9410 on 10/12/2026,
// under a term condition of its own in halves at 30 and 60 days from the
// entry date; `previsao` is the invoice's forecast letter ("null" for none).
std::vector<std::string> CompraAPrazo(int nota, int condicao, double total, const std::string& previsao = "null") {
    const std::string op = std::to_string(66000 + nota % 1000), cond = std::to_string(condicao);
    const std::string valor = std::to_string(total);
    return {
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DTA_BASE_PAGAMENTO) values (1, " + cond +
            ", 'F', 'E')",
        "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, " + cond +
            ", 30, 50)",
        "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, " + cond +
            ", 60, 50)",
        "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, FATOPERACAO, OPERACAO, CLIENTE, DEPARTAMENTO, USUARIO, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, "
        "TOT_NOTA_FISCAL, PREVISAO) values (1, 1, " +
            std::to_string(nota) + ", '1', 'PE1', 0, " + op + ", " + std::to_string(55000 + nota % 1000) +
            ", 9410, 10, 1, '2026-12-10', '2026-12-09', " + valor + ", " + previsao + ")",
        "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, "
        "VAL_OPERACAO_CONDICAO) values (1, 1, " +
            op + ", " + cond + ", 1, " + valor + ")",
    };
}

TEST_F(FinanceiroCaixaTest, IntegratedPurchaseWithATermConditionBecomesItsPayables) {
    Client& c = Sessao();
    for (const std::string& sql : CompraAPrazo(7901, 942, 1000.01)) ASSERT_TRUE(RunDml(c, sql)) << sql;

    const Integracao r = IntegraPelaRede(66901);
    EXPECT_EQ(r.resultado, true) << ::testing::PrintToString(r.mensagens);

    NoModulo([](Modulo&, dms::db::Connection& db) {
        auto t = Linhas(db,
                        "select DUPLICATA, VAL_TITULO, DTA_VENCIMENTO, CLIENTE, STATUS, PAGAR_RECEBER, "
                        "FATOPERACAO, OPERACAO, CONDICAO, HISTORICO from FIN_TITULO where EMPRESA = 1 and "
                        "REVENDA = 1 and TIPO = 'CP' and TITULO = 7901 order by DUPLICATA");
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0]["DUPLICATA"].AsString(), "01");
        EXPECT_EQ(t[1]["DUPLICATA"].AsString(), "02");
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

// A forecast purchase (the invoice's forecast "S", no origin): its first
// payable carries the branch's forecast duplicate "PV" as it stands, the
// second the counter's "02". The branch's setting is put back afterwards.
TEST_F(FinanceiroCaixaTest, IntegratedForecastPurchaseWritesTheBranchForecastDuplicateAsItStands) {
    Client& c = Sessao();
    for (const std::string& sql : CompraAPrazo(7902, 943, 600, "'S'")) ASSERT_TRUE(RunDml(c, sql)) << sql;
    const Json anterior = SqlText(c, "select DUPLICATA_PREVISAO from FIN_PARAMETRO where EMPRESA = 1 and REVENDA = 1");
    ASSERT_TRUE(RunDml(c, "update FIN_PARAMETRO set DUPLICATA_PREVISAO = 'PV' where EMPRESA = 1 and REVENDA = 1"));
    const Integracao r = IntegraPelaRede(66902);
    ASSERT_TRUE(RunDml(c, "update FIN_PARAMETRO set DUPLICATA_PREVISAO = " +
                              (anterior.is_string() ? "'" + anterior.get<std::string>() + "'" : std::string("null")) +
                              " where EMPRESA = 1 and REVENDA = 1"));
    EXPECT_EQ(r.resultado, true) << ::testing::PrintToString(r.mensagens);

    NoModulo([](Modulo&, dms::db::Connection& db) {
        auto t = Linhas(db,
                        "select DUPLICATA, PREVISAO, VAL_TITULO, DTA_VENCIMENTO from FIN_TITULO where EMPRESA = 1 "
                        "and REVENDA = 1 and TIPO = 'CP' and TITULO = 7902 order by DTA_VENCIMENTO");
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0]["DUPLICATA"].AsString(), "PV");
        EXPECT_EQ(t[1]["DUPLICATA"].AsString(), "02");
        EXPECT_DOUBLE_EQ(t[0]["DTA_VENCIMENTO"].AsDateTime(), Dia(2027, 1, 9));
        for (const auto& row : t) {
            EXPECT_EQ(row["PREVISAO"].AsString(), "S");
            EXPECT_DOUBLE_EQ(row["VAL_TITULO"].AsFloat(), 300.0);
        }
    });

    // Read back by the integration: the purchase's cancellation finds both
    // payables by their key and deletes them.
    const Integracao cancelamento = IntegraPelaRede(66902, true, "C");
    EXPECT_EQ(cancelamento.resultado, true) << ::testing::PrintToString(cancelamento.mensagens);
    NoModulo([](Modulo&, dms::db::Connection& db) {
        EXPECT_EQ(Num(db, "select count(*) from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = 7902"), 0);
    });
}

}  // namespace
}  // namespace caixa_teste
