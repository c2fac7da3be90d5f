// A return invoice integrated whole: the payment-condition dispatcher hands
// the return conditions with automatic devolution to the return object, the
// conditions get no titles of their own, and the return driver writes what
// the object prepared.
#include <string>
#include <vector>

#include "devolucao_teste.h"

namespace devolucao_teste {
namespace {

// The return note kRetorno of the sale kVenda: an incoming return
// transaction, its billing operation naming the sale.
void NotaDeRetorno(dms::db::Connection& db) {
    Insere(db, "FAT_TIPO_TRANSACAO",
           {{"EMPRESA", I(1)},
            {"TIPO_TRANSACAO", S("DV9")},
            {"DES_TIPO_TRANSACAO", S("Devolução de venda")},
            {"ENTRADA_SAIDA", S("E")},
            {"TIPO", S("E")},
            {"SUBTIPO_TRANSACAO", S("D")}});
    Insere(db, "FAT_MOVIMENTO_CAPA",
           {{"EMPRESA", I(1)},
            {"REVENDA", I(1)},
            {"NUMERO_NOTA_FISCAL", I(kRetorno)},
            {"SERIE_NOTA_FISCAL", S("DV")},
            {"TIPO_TRANSACAO", S("DV9")},
            {"CONTADOR", I(1)},
            {"OPERACAO", I(kRetorno)},
            {"FATOPERACAO", I(kRetorno)},
            {"FATOPERACAO_ORIGINAL", I(kVenda)},
            {"CLIENTE", I(kCliente)},
            {"DEPARTAMENTO", I(2)},
            {"USUARIO", I(1)},
            {"DTA_ENTRADA_SAIDA", Dt(2026, 12, 10)},
            {"DTA_DOCUMENTO", Dt(2026, 12, 9)},
            {"TOT_NOTA_FISCAL", D(370)},
            {"STATUS", S("F")}});
}

// A condition of the return note with automatic devolution.
void CondicaoDoRetorno(dms::db::Connection& db, int condicao, const std::string& tipoPagto, double valor,
                       const std::string& cartao, const Value& vencimento, int contador) {
    Insere(db, "FAT_CONDICAO_PAGAMENTO",
           {{"EMPRESA", I(1)},
            {"CONDICAO", I(condicao)},
            {"TIPO_PAGTO", S(tipoPagto)},
            {"DES_CONDICAO", S("Devolução " + tipoPagto)},
            {"ORIGEM", I(9)},
            {"DEVOLUCAO_AUTOMATICA", S("S")},
            {"DEVOLUCAO_AUTOMATICA_CARTAO", S(cartao)}});
    Insere(db, "FAT_OPERACAO_CONDICAO",
           {{"EMPRESA", I(1)},
            {"REVENDA", I(1)},
            {"OPERACAO", I(kRetorno)},
            {"CONDICAO", I(condicao)},
            {"CONTADOR", I(contador)},
            {"VAL_OPERACAO_CONDICAO", D(valor)},
            {"DTA_VENCIMENTO_CHEQUE", vencimento}});
}

bool Integra(Modulo& m, dms::db::Connection& db, CallbackGravado& cb) {
    return m.IntegraFinanceiro(&db, 1, 1, kRetorno, "INTERBASE", "S", "N", "16/12/2026", &cb, 1, "", "N", 0);
}

std::vector<dms::db::Row> DevolucoesCartao(dms::db::Connection& db) {
    return Linhas(db,
                  "select D.DUPLICATA, D.VAL_DEVOLUCAO, D.OPERACAO, T.STATUS from FIN_DEVOLUCAO D join FIN_TITULO T "
                  "on T.EMPRESA = D.EMPRESA and T.REVENDA = D.REVENDA and T.TITULO = D.TITULO and "
                  "T.DUPLICATA = D.DUPLICATA and T.CLIENTE = D.CLIENTE and T.TIPO = D.TIPO "
                  "where D.EMPRESA = 1 and D.REVENDA = 1 and D.TITULO = :T and D.TIPO = 'CT' order by D.DUPLICATA",
                  {{"T", kVenda}});
}

std::vector<dms::db::Row> TitulosDoRetorno(dms::db::Connection& db) {
    return Linhas(db,
                  "select * from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and OPERACAO = :O order by TIPO, "
                  "DUPLICATA",
                  {{"O", kRetorno}});
}

// The first condition returns by card with automatic devolution for cards:
// the sale's card titles take the 120.00 in instalment order.
TEST_F(FinanceiroDevolucaoTest, IntegratedCardReturnDevolvesTheSaleCardTitles) {
    NaDevolucao([](Modulo& m, Devolucao&, dms::db::Connection& db) {
        TitulosCartaoDaVenda(db);
        NotaDeRetorno(db);
        Parametros(db, {{"TIPO_DEVOLUCAO_AUTOMATICA", I(1)}});
        CondicaoDoRetorno(db, 96540, "T", 120, "S", Nulo(), 1);
        CallbackGravado cb;
        ASSERT_TRUE(Integra(m, db, cb)) << ::testing::PrintToString(cb.mensagens);

        const auto d = DevolucoesCartao(db);
        ASSERT_EQ(d.size(), 2u);
        EXPECT_EQ(d[0]["DUPLICATA"].AsInteger(), 1);
        EXPECT_DOUBLE_EQ(d[0]["VAL_DEVOLUCAO"].AsFloat(), 100);
        EXPECT_TRUE(d[0]["OPERACAO"].IsNull());
        EXPECT_EQ(d[0]["STATUS"].AsString(), "DE");
        EXPECT_EQ(d[1]["DUPLICATA"].AsInteger(), 2);
        EXPECT_DOUBLE_EQ(d[1]["VAL_DEVOLUCAO"].AsFloat(), 20);
        EXPECT_EQ(d[1]["STATUS"].AsString(), "PP");
        // The card condition makes no card title of its own, and the value
        // is used up: no difference title either.
        EXPECT_TRUE(TitulosDoRetorno(db).empty());
    });
}

// The card titles are loaded only when the FIRST condition asks for it; a
// card condition further down with automatic devolution for cards gets
// neither the card titles nor a title of its own. The cheque condition
// becomes one payable of its whole value.
TEST_F(FinanceiroDevolucaoTest, IntegratedReturnHandsItsConditionsToTheReturnObject) {
    NaDevolucao([](Modulo& m, Devolucao&, dms::db::Connection& db) {
        TitulosCartaoDaVenda(db);
        NotaDeRetorno(db);
        Parametros(db, {{"TIPO_DEVOLUCAO_AUTOMATICA", I(1)}});
        CondicaoDoRetorno(db, 96542, "P", 250, "N", Dt(2027, 1, 15), 1);
        CondicaoDoRetorno(db, 96543, "T", 120, "S", Dt(2027, 2, 1), 2);
        CallbackGravado cb;
        ASSERT_TRUE(Integra(m, db, cb)) << ::testing::PrintToString(cb.mensagens);

        EXPECT_TRUE(DevolucoesCartao(db).empty());
        const auto t = TitulosDoRetorno(db);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0]["TIPO"].AsString(), "CP");
        EXPECT_EQ(t[0]["PAGAR_RECEBER"].AsString(), "P");
        EXPECT_EQ(t[0]["TITULO"].AsInteger(), kRetorno);
        EXPECT_EQ(t[0]["DUPLICATA"].AsInteger(), 1);
        EXPECT_EQ(t[0]["CLIENTE"].AsInt64(), kCliente);
        EXPECT_EQ(t[0]["FATOPERACAO"].AsInteger(), kRetorno);
        EXPECT_DOUBLE_EQ(t[0]["VAL_TITULO"].AsFloat(), 250);
        EXPECT_EQ(t[0]["STATUS"].AsString(), "EM");
        EXPECT_EQ(t[0]["TIPO_COBRANCA"].AsString(), "P");
        EXPECT_EQ(t[0]["DTA_VENCIMENTO"].AsDateTime(), Dia(2027, 1, 15));
        EXPECT_EQ(t[0]["DTA_EMISSAO"].AsDateTime(), DataRetorno());
        EXPECT_EQ(t[0]["ORIGEM"].AsInteger(), 9);
        EXPECT_EQ(t[0]["CONDICAO"].AsInteger(), 96542);
        EXPECT_EQ(t[0]["HISTORICO"].AsString(), "Título gerado no processo de devolução automática.");
    });
}

}  // namespace
}  // namespace devolucao_teste
