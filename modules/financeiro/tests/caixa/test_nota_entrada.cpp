// The entry-note path as the incoming-invoice consolidation drives it: a
// purchase with a term condition integrated over the wire into its payables.
#include <cstdint>
#include <string>
#include <vector>

#include "caixa_teste.h"
#include "dms/testing/restaura_linhas.h"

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

// A used vehicle taken in payment on an entry note settles the open
// receivable of the customer whose liened sale the note's contact belongs to.
// Customer codes are document numbers past 32 bits; the customer a code cut
// to 32 bits would name (4294967297 -> 1, 12345678909 -> -539222979) has an
// identical receivable that must stay open.
TEST_F(FinanceiroCaixaTest, UsedVehicleOnAnEntryNoteSettlesTheReceivableOfTheLienedSalesCustomer) {
    struct Caso {
        std::int64_t cliente;
        int nota;
    };
    for (const Caso k : {Caso{4294967297LL, 7911}, Caso{12345678909LL, 7912}}) {
        SCOPED_TRACE(k.cliente);
        Client& c = Sessao();
        const std::string nota = std::to_string(k.nota), cliente = std::to_string(k.cliente);
        const std::string cortado = std::to_string(static_cast<std::int32_t>(k.cliente & 0xffffffff));
        const std::string op = std::to_string(66000 + k.nota % 1000), fin = std::to_string(55000 + k.nota % 1000);
        const std::string contato = std::to_string(78000 + k.nota % 1000), proposta = std::to_string(k.nota + 1000);
        const std::string titulo = std::to_string(k.nota - 2000), outro = std::to_string(k.nota - 1000);
        // Everything written here is removed however the case ends.
        dms::testing::RestauraLinhas limpa{c,
                {"delete from FIN_TITULO_PAGAMENTO where EMPRESA = 1 and REVENDA = 1 and TITULO in (" + titulo + ", " +
                     outro + ")",
                 "delete from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO in (" + titulo + ", " + outro +
                     ")",
                 "delete from FAT_OPERACAO_CONDICAO where EMPRESA = 1 and REVENDA = 1 and OPERACAO = " + op,
                 "delete from FAT_MOVIMENTO_CAPA where EMPRESA = 1 and REVENDA = 1 and FATOPERACAO = " + op,
                 "delete from FAT_CONDICAO_PAGAMENTO where EMPRESA = 1 and CONDICAO = " + nota,
                 "delete from VEI_NEGOCIACAO where EMPRESA = 1 and REVENDA = 1 and PROPOSTA = " + proposta,
                 "delete from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = 1 and PROPOSTA = " + proposta,
                 "delete from CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 and CONTATO = " + contato}};
        const std::vector<std::string> prepara = {
            "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, " + contato + ", " + cliente +
                ")",
            "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, NEGOCIACAO_FINAL) values (1, 1, " +
                proposta + ", " + contato + ", 1)",
            "insert into VEI_NEGOCIACAO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, ALIENACAO) values (1, 1, " +
                proposta + ", 1, 'S')",
            // The same open receivable of 15,000.00 for the customer and for
            // the one its code cut to 32 bits would name.
            "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO, "
            "OPERACAO, DEPARTAMENTO) values (1, 1, " +
                titulo + ", '01', " + cliente + ", 'CR', 'EM', 15000, 44000, 10)",
            "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO, "
            "OPERACAO, DEPARTAMENTO) values (1, 1, " +
                outro + ", '01', " + cortado + ", 'CR', 'EM', 15000, 44000, 10)",
            "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DTA_BASE_PAGAMENTO) values (1, " +
                nota + ", 'V', 'E')",
            "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
            "CONTADOR, FATOPERACAO, OPERACAO, CLIENTE, CONTATO, DEPARTAMENTO, USUARIO, DTA_ENTRADA_SAIDA, "
            "DTA_DOCUMENTO, TOT_NOTA_FISCAL) values (1, 1, " +
                nota + ", '1', 'PE1', 0, " + op + ", " + fin + ", 9410, " + contato +
                ", 10, 1, '2026-12-10', '2026-12-09', 15000)",
            "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, "
            "VAL_OPERACAO_CONDICAO) values (1, 1, " +
                op + ", " + nota + ", 1, 15000)",
        };
        for (const std::string& sql : prepara) ASSERT_TRUE(RunDml(c, sql)) << sql;

        const Integracao r = IntegraPelaRede(66000 + k.nota % 1000);
        EXPECT_EQ(r.resultado, true) << ::testing::PrintToString(r.mensagens);

        NoModulo([&](Modulo&, dms::db::Connection& db) {
            auto t = Linhas(db,
                            "select T.CLIENTE, T.STATUS, (select sum(P.VAL_PAGAMENTO) from FIN_TITULO_PAGAMENTO P "
                            "where P.EMPRESA = T.EMPRESA and P.REVENDA = T.REVENDA and P.TITULO = T.TITULO and "
                            "P.DUPLICATA = T.DUPLICATA and P.TIPO = T.TIPO and P.CLIENTE = T.CLIENTE) as PAGO "
                            "from FIN_TITULO T where T.EMPRESA = 1 and T.REVENDA = 1 and T.TIPO = 'CR' and "
                            "T.TITULO in (" +
                                titulo + ", " + outro + ") order by T.TITULO");
            ASSERT_EQ(t.size(), 2u);
            EXPECT_EQ(t[0]["CLIENTE"].AsInt64(), k.cliente);
            EXPECT_EQ(t[0]["STATUS"].AsString(), "PT");
            EXPECT_DOUBLE_EQ(t[0]["PAGO"].AsFloat(), 15000.0);
            EXPECT_EQ(t[1]["STATUS"].AsString(), "EM");
            EXPECT_TRUE(t[1]["PAGO"].IsNull());
        });
    }
}

}  // namespace
}  // namespace caixa_teste
