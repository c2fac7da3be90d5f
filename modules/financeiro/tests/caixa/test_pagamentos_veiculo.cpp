// Vehicle payments of a proposal: the link to the sale's receivable, the
// settlement of a used vehicle's payable against its receivable, the
// aggregated discount and the used vehicle paid by an entry note.
#include <string>
#include <tuple>
#include <vector>

#include "caixa_teste.h"

namespace caixa_teste {
namespace {

// Proposal 8802 of contact 77001 (final negotiation 2) and the billing
// header of sale 66001 (finance operation 55001).
void Proposta(dms::db::Connection& db) {
    // The final negotiation is 2, the same number Pagamento writes, so the payments belong to the
    // negotiation that counts.
    Exec(db,
         "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, NEGOCIACAO_FINAL) "
         "values (1, 1, 8802, 77001, 2)");
    // This header ties contact 77001 to finance operation 55001, the pair that Vincula passes to
    // the module.
    Exec(db,
         "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
         "TIPO_TRANSACAO, CONTADOR, FATOPERACAO, OPERACAO, CONTATO) values (1, 1, 7001, '1', 'S01', 0, 66001, 55001, "
         "77001)");
}

// `extra` and `valores` are pasted into the column list and the value list. Each must start with a
// comma and both must name the same number of items, as in ", DESCONTO_AGREGADO" with ", 'S'".
// Columns left out are not set by the insert.
void Pagamento(dms::db::Connection& db, int numero, double valor, double vencimento, const std::string& extra = "",
               const std::string& valores = "") {
    Exec(db,
         "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, VAL_PAGAMENTO, "
         "DTA_VENCIMENTO" +
             extra + ") values (1, 1, 8802, 2, :N, :V, :D" + valores + ")",
         {{"N", numero}, {"V", valor}, {"D", Value::Date(vencimento)}});
}

// The defaults describe an open title ("EM") of customer 9410 without origin. Its operation is
// 44000, unlike the sale's 55001, so a payment's operation cannot be mistaken for the title's own.
void Titulo(dms::db::Connection& db, int titulo, const std::string& tipo, double valor,
            const std::string& status = "EM", long long cliente = 9410, const Value& origem = Nulo(),
            int departamento = 35) {
    Exec(db,
         "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO, "
         "ORIGEM, OPERACAO, DEPARTAMENTO) values (1, 1, :T, '01', :C, :Tipo, :S, :V, :O, 44000, :Dep)",
         {{"T", titulo},
          {"C", cliente},
          {"Tipo", tipo},
          {"S", status},
          {"V", valor},
          {"O", origem},
          {"Dep", departamento}});
}

// The type is part of the search because a payable and a receivable may carry the same number.
// Duplicate and customer are left out, so a test should keep one title per number and type.
std::string Status(dms::db::Connection& db, int titulo, const std::string& tipo) {
    return db
        .Query("select STATUS from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = :T and TIPO = :Tipo",
               {{"T", titulo}, {"Tipo", tipo}})
        .Scalar<std::string>();
}

Campos VendaVeiculo() { return Nota({{"TIPO", S("S")}, {"DEPARTAMENTO", I(35)}, {"NOTA_VEICULO", S("S")}}); }

// Asks for the link of receivable 7001/01 of customer 9410. `modo` 'N' makes the link and 'C'
// undoes it. No callback is passed, so tests that read messages call the method directly.
bool Vincula(Modulo& m, double valor, double vencimento, char modo = 'N', int titulo = 7001) {
    return m.VinculaPagamentoVeiculo(1, 1, 77001, 55001, titulo, 9410, "01", "CR", "INTERBASE", valor, vencimento, modo,
                                     nullptr);
}

// One call has to link the proposal's payment to the receivable, open a finance operation, pay
// both titles against each other, mark them paid and post the accounting. The checks follow that
// order.
TEST_F(FinanceiroCaixaTest, UsedVehicleReceivableAndPayableSettleEachOtherUnderOneNewFinanceOperation) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Proposta(db);
        Titulo(db, 6100, "CP", 15000);  // owed to the customer for the used vehicle
        Titulo(db, 7001, "CR", 15000);  // the sale's receivable for that payment
        // The payable already has a payment: the two payment numbers differ.
        Exec(db,
             "insert into FIN_TITULO_PAGAMENTO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, "
             "NRO_PAGAMENTO, VAL_PAGAMENTO) values (1, 1, 6100, '01', 9410, 'CP', 1, 0)");
        // A second invoice of the same operation does not settle the pair twice.
        Exec(db,
             "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
             "TIPO_TRANSACAO, CONTADOR, FATOPERACAO, OPERACAO, CONTATO) values (1, 1, 7002, '1', 'S01', 0, 66001, "
             "55001, 77001)");
        // The USADO_CP columns name payable 6100 as the used vehicle's title. The payment's own
        // TITULO columns stay unset, so the link checked below can only come from the call.
        Pagamento(db, 1, 15000, Dia(2026, 12, 10),
                  ", AVALIACAO, USADO_CP_EMPRESA, USADO_CP_REVENDA, USADO_CP_TITULO, USADO_CP_DUPLICATA, "
                  "USADO_CP_CLIENTE, USADO_CP_TIPO",
                  ", 5, 1, 1, 6100, '01', 9410, 'CP'");
        Carrega(m, {VendaVeiculo()}, Condicao({{"TIPO_PAGTO", S("N")}}));
        // Value and due date are those of the payment inserted above.
        EXPECT_TRUE(Vincula(m, 15000, Dia(2026, 12, 10)));

        auto link = Linhas(db,
                           "select REVENDA_TITULO, TITULO, DUPLICATA, CLIENTE, TIPO from VEI_PAGAMENTO "
                           "where PROPOSTA = 8802");
        ASSERT_EQ(link.size(), 1u);
        EXPECT_EQ(link[0]["REVENDA_TITULO"].AsInteger(), 1);
        EXPECT_EQ(link[0]["TITULO"].AsInteger(), 7001);
        EXPECT_EQ(link[0]["DUPLICATA"].AsString(), "01");
        EXPECT_EQ(link[0]["CLIENTE"].AsInteger(), 9410);
        EXPECT_EQ(link[0]["TIPO"].AsString(), "CR");

        // The operation's number is generated, so it is found by its description. Exactly one row
        // is expected, although the operation has two invoices and two titles are paid.
        auto operacoes = Linhas(db,
                                "select OPERACAO, DTA_OPERACAO, DES_OPERACAO, USUARIO from GER_OPERACAO "
                                "where EMPRESA = 1 and REVENDA = 1 and DES_OPERACAO = 'Operacao Financeira'");
        ASSERT_EQ(operacoes.size(), 1u);
        const int operacao = operacoes[0]["OPERACAO"].AsInteger();
        // The operation is dated on the processing date, while the payments under it carry 10
        // December.
        EXPECT_DOUBLE_EQ(operacoes[0]["DTA_OPERACAO"].AsDateTime(), Processamento());
        EXPECT_EQ(operacoes[0]["USUARIO"].AsInteger(), 1);

        // Descending by type puts "CR" before "CP", so pg[0] is the receivable and pg[1] the
        // payable.
        auto pg = Linhas(db,
                         "select * from FIN_TITULO_PAGAMENTO where EMPRESA = 1 and REVENDA = 1 and "
                         "OPERACAO = :Op order by TIPO desc",
                         {{"Op", operacao}});
        ASSERT_EQ(pg.size(), 2u);
        const auto& cr = pg[0];
        const auto& cp = pg[1];
        EXPECT_EQ(cr["TIPO"].AsString(), "CR");
        EXPECT_EQ(cr["TITULO"].AsInteger(), 7001);
        EXPECT_EQ(cr["NRO_PAGAMENTO"].AsInteger(), 1);
        EXPECT_EQ(cp["TIPO"].AsString(), "CP");
        EXPECT_EQ(cp["TITULO"].AsInteger(), 6100);
        // Payment 1 of the payable was inserted above, so the next number is 2, while the
        // receivable starts at 1. With equal numbers a mix-up in the cross links would go
        // unnoticed.
        EXPECT_EQ(cp["NRO_PAGAMENTO"].AsInteger(), 2);
        // Each points at the other by key and payment number.
        EXPECT_EQ(cr["TITULO_PGTO"].AsInteger(), 6100);
        EXPECT_EQ(cr["TIPO_PGTO"].AsString(), "CP");
        EXPECT_EQ(cr["CLIENTE_PGTO"].AsInteger(), 9410);
        EXPECT_EQ(cr["DUPLICATA_PGTO"].AsString(), "01");
        EXPECT_EQ(cr["EMPRESA_PGTO"].AsInteger(), 1);
        EXPECT_EQ(cr["REVENDA_PGTO"].AsInteger(), 1);
        // The receivable's row holds the payable's payment number, 2, and the payable's row holds
        // the receivable's, 1; each side must know the other's number, not repeat its own.
        EXPECT_EQ(cr["NRO_PAGAMENTO_PGTO"].AsInteger(), 2);
        EXPECT_EQ(cp["TITULO_PGTO"].AsInteger(), 7001);
        EXPECT_EQ(cp["TIPO_PGTO"].AsString(), "CR");
        EXPECT_EQ(cp["NRO_PAGAMENTO_PGTO"].AsInteger(), 1);
        // The fields from here on must be equal on both sides of the settlement, so one loop
        // checks the two rows.
        for (const auto* r : {&cr, &cp}) {
            EXPECT_EQ((*r)["TIPO_COBRANCA"].AsString(), "P");
            EXPECT_EQ((*r)["DEPARTAMENTO"].AsInteger(), 35);
            EXPECT_DOUBLE_EQ((*r)["DTA_PAGAMENTO"].AsDateTime(), Dia(2026, 12, 10));
            EXPECT_DOUBLE_EQ((*r)["DTA_CONTABIL"].AsDateTime(), Dia(2026, 12, 10));
            EXPECT_DOUBLE_EQ((*r)["VAL_PAGAMENTO"].AsFloat(), 15000.0);
            for (const char* zero : {"VAL_ACRESCIMO", "VAL_DESCONTO", "VAL_MULTA", "VAL_HOLD_BACK", "VAL_CONTRIBUICAO",
                                     "VAL_FLOOR_PLAN", "VAL_BONUS"})
                EXPECT_DOUBLE_EQ((*r)[zero].AsFloat(), 0.0) << zero;
            EXPECT_EQ((*r)["REVENDA_PAGAMENTO"].AsInteger(), 1);
            EXPECT_EQ((*r)["USUARIO"].AsInteger(), 1);
        }
        // Each title is worth 15,000.00 and receives a payment of that amount, so both move from
        // "EM" to "PT".
        EXPECT_EQ(Status(db, 7001, "CR"), "PT");
        EXPECT_EQ(Status(db, 6100, "CP"), "PT");
        EXPECT_FALSE(m.Erro);

        // The demo references of the settlement's payments, and their
        // posting under the new operation: the vehicle comes in against the
        // customer (1.1.01.001 / 1.1.02.001), its owner is paid (2.1.01.001 /
        // 1.1.01.001), on the invoice's date.
        EXPECT_EQ(cr["REFCRUZADA"].AsInteger(), 1006);
        EXPECT_EQ(cp["REFCRUZADA"].AsInteger(), 1007);
        // DOCUMENTO holds the title number, so the payable's entries (6100) come before the
        // receivable's (7001). Within a title the order is that of posting.
        auto l = Linhas(db,
                        "select DOCUMENTO, CONTA, NATUREZA, VAL_LANCAMENTO, ANO_MES, DIA from CTB_LANCAMENTO "
                        "where OPERACAO = :Op order by DOCUMENTO, LANCAMENTO",
                        {{"Op", operacao}});
        const std::vector<std::tuple<int, std::string, std::string>> esperado{
            {6100, "2.1.01.001", "D"}, {6100, "1.1.01.001", "C"}, {7001, "1.1.01.001", "D"}, {7001, "1.1.02.001", "C"}};
        // Must stop the test on a mismatch, because the loop below indexes `esperado` by the rows
        // found.
        ASSERT_EQ(l.size(), esperado.size());
        for (std::size_t i = 0; i < l.size(); ++i) {
            EXPECT_EQ(l[i]["DOCUMENTO"].AsString(), std::to_string(std::get<0>(esperado[i]))) << i;
            EXPECT_EQ(l[i]["CONTA"].AsString(), std::get<1>(esperado[i])) << i;
            EXPECT_EQ(l[i]["NATUREZA"].AsString(), std::get<2>(esperado[i])) << i;
            EXPECT_DOUBLE_EQ(l[i]["VAL_LANCAMENTO"].AsFloat(), 15000.0) << i;
            EXPECT_EQ(l[i]["ANO_MES"].AsInteger(), 202612) << i;
            EXPECT_EQ(l[i]["DIA"].AsInteger(), 10) << i;
        }
    });
}

// A pair whose payable has no cross reference (its origin has none) is not
// settled at all: the two payment rows point at each other.
TEST_F(FinanceiroCaixaTest, UsedVehiclePairWithoutAReferenceOnOneSideIsNotSettled) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Proposta(db);
        // Origin 96601 is what separates this payable from the one in the settling test;
        // everything else about the pair would allow a settlement.
        Titulo(db, 6100, "CP", 15000, "EM", 9410, I(96601));
        Titulo(db, 7001, "CR", 15000);
        Pagamento(db, 1, 15000, Dia(2026, 12, 10),
                  ", AVALIACAO, USADO_CP_EMPRESA, USADO_CP_REVENDA, USADO_CP_TITULO, USADO_CP_DUPLICATA, "
                  "USADO_CP_CLIENTE, USADO_CP_TIPO",
                  ", 5, 1, 1, 6100, '01', 9410, 'CP'");
        Carrega(m, {VendaVeiculo()}, Condicao({{"TIPO_PAGTO", S("N")}}));
        CallbackGravado cb;
        // Called directly instead of through Vincula, because the message has to be recorded.
        EXPECT_FALSE(m.VinculaPagamentoVeiculo(1, 1, 77001, 55001, 7001, 9410, "01", "CR", "INTERBASE", 15000,
                                               Dia(2026, 12, 10), 'N', &cb));
        EXPECT_TRUE(m.Erro);
        // Both numbers are searched, so a payment written for the good side alone would also be
        // found.
        EXPECT_EQ(Num(db,
                      "select count(*) from FIN_TITULO_PAGAMENTO where EMPRESA = 1 and REVENDA = 1 and "
                      "TITULO in (6100, 7001)"),
                  0);
        EXPECT_EQ(Status(db, 7001, "CR"), "EM");
        EXPECT_EQ(Status(db, 6100, "CP"), "EM");
        // No accounting entry may remain for either title, since an entry without its payment
        // would upset the books.
        EXPECT_EQ(Num(db, "select count(*) from CTB_LANCAMENTO where DOCUMENTO in ('6100', '7001')"), 0);
        ASSERT_FALSE(cb.mensagens.empty());
        // The message has to name the origin that lacks a reference, so that the user knows what
        // to register.
        EXPECT_NE(cb.mensagens[0].find("Origem  : 96601"), std::string::npos) << cb.mensagens[0];
    });
}

// Two separate reasons for not settling share one body: with 'N' the payable is already paid, and
// with 'C' the link is being undone.
TEST_F(FinanceiroCaixaTest, NoSettlementWhenTheUsedVehiclesPayableIsAlreadyPaidOrTheLinkIsUndone) {
    for (const char modo : {'N', 'C'}) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Proposta(db);
            // For 'C' the payable stays open, so only the mode can be what prevents the settlement
            // there.
            Titulo(db, 6100, "CP", 15000, modo == 'N' ? "PT" : "EM");
            Titulo(db, 7001, "CR", 15000);
            // The payment starts out already linked to receivable 7001, which gives 'C' something
            // to clear and lets 'N' show that an existing link survives.
            Pagamento(db, 1, 15000, Dia(2026, 12, 10),
                      ", AVALIACAO, REVENDA_TITULO, TITULO, DUPLICATA, CLIENTE, TIPO, USADO_CP_EMPRESA, "
                      "USADO_CP_REVENDA, USADO_CP_TITULO, USADO_CP_DUPLICATA, USADO_CP_CLIENTE, USADO_CP_TIPO",
                      ", 5, 1, 7001, '01', 9410, 'CR', 1, 1, 6100, '01', 9410, 'CP'");
            Carrega(m, {VendaVeiculo()}, Condicao({{"TIPO_PAGTO", S("N")}}));
            // The answer is true in both passes: having nothing to settle is not a failure.
            EXPECT_TRUE(Vincula(m, 15000, Dia(2026, 12, 10), modo));
            EXPECT_EQ(Num(db,
                          "select count(*) from FIN_TITULO_PAGAMENTO where TITULO in (6100, 7001) and "
                          "VAL_PAGAMENTO > 0"),
                      0)
                << modo;
            // The receivable stays open even though it is linked, because its counterpart was not
            // available to pay it.
            EXPECT_EQ(Status(db, 7001, "CR"), "EM");
            auto link = Linhas(db, "select TITULO, TIPO, REVENDA_TITULO from VEI_PAGAMENTO where PROPOSTA = 8802");
            ASSERT_EQ(link.size(), 1u);
            // The link columns must be null after 'C' and filled after 'N'; one comparison covers
            // both.
            EXPECT_EQ(link[0]["TITULO"].IsNull(), modo == 'C');
            EXPECT_EQ(link[0]["REVENDA_TITULO"].IsNull(), modo == 'C');
        });
    }
}

// Both payments are worth 800.00, so the value cannot tell them apart and only the number or the
// due date can decide.
TEST_F(FinanceiroCaixaTest, VehiclePaymentIsMatchedByItsNumberElseByTheDueDate) {
    // Payments 2 and 3 of the same value; 2 falls due on 10 December.
    struct Caso {
        std::string tipoPagto;
        // A Value and not an int, so that a case can leave the condition without a payment number.
        Value numero;
        int esperado;
    };
    // With number "3", payment 3 is chosen although the date passed is that of payment 2, so the
    // number outranks the date. Without a number the date, 10 December, picks payment 2. The third
    // case shows that payment type "F" follows the number too.
    const std::vector<Caso> casos{{"N", S("3"), 3}, {"N", Nulo(), 2}, {"F", S("3"), 3}};
    for (const Caso& caso : casos) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Proposta(db);
            Pagamento(db, 2, 800, Dia(2026, 12, 10));
            Pagamento(db, 3, 800, Dia(2027, 1, 10));
            Carrega(m, {VendaVeiculo()},
                    Condicao({{"TIPO_PAGTO", S(caso.tipoPagto)}, {"NUMERO_PAGAMENTO", caso.numero}}));
            EXPECT_TRUE(Vincula(m, 800, Dia(2026, 12, 10)));
            auto link = Linhas(db,
                               "select NUMERO_PAGAMENTO from VEI_PAGAMENTO where PROPOSTA = 8802 and "
                               "TITULO = 7001");
            // Exactly one payment may carry the title; linking both payments of equal value would
            // fail here.
            ASSERT_EQ(link.size(), 1u) << caso.tipoPagto;
            EXPECT_EQ(link[0][0].AsInteger(), caso.esperado) << caso.tipoPagto;
        });
    }
}

TEST_F(FinanceiroCaixaTest, LinkingAVehiclePaymentKeepsAFailureRecordedBeforeIt) {
    // An earlier instalment failed: the next one's link succeeds and answers
    // so, but the integration still fails.
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Proposta(db);
        Pagamento(db, 2, 800, Dia(2026, 12, 10));
        Carrega(m, {VendaVeiculo()}, Condicao({{"TIPO_PAGTO", S("N")}}));
        // Stands in for the failure of an earlier instalment. The flag is shared by the whole
        // integration, so a call that reset it on entry or on success would hide that failure.
        m.Erro = true;
        // The return value speaks only for this link and Erro for everything so far, so a caller
        // needs to look at both.
        EXPECT_TRUE(Vincula(m, 800, Dia(2026, 12, 10)));
        EXPECT_TRUE(m.Erro);
        EXPECT_EQ(Num(db, "select count(*) from VEI_PAGAMENTO where PROPOSTA = 8802 and TITULO = 7001"), 1);
    });
}

// An aggregated discount has no payable on the other side, so the receivable is paid alone, under
// a finance operation of its own.
TEST_F(FinanceiroCaixaTest, AggregatedDiscountPaymentSettlesItsReceivableWithThePaymentsDescription) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Proposta(db);
        Titulo(db, 7001, "CR", 1200);
        // DESCONTO_AGREGADO "S" marks the payment as a discount, and its description is the text
        // expected later as the title's history.
        Pagamento(db, 4, 1200, Dia(2026, 12, 10), ", DESCONTO_AGREGADO, DES_PAGAMENTO",
                  ", 'S', 'DESCONTO DA MONTADORA'");
        Carrega(m, {VendaVeiculo()}, Condicao({{"TIPO_PAGTO", S("N")}}));
        EXPECT_TRUE(Vincula(m, 1200, Dia(2026, 12, 10)));
        EXPECT_EQ(Status(db, 7001, "CR"), "PT");
        auto pg = Linhas(db,
                         "select NRO_PAGAMENTO, VAL_PAGAMENTO, TITULO_PGTO, OPERACAO from FIN_TITULO_PAGAMENTO "
                         "where TITULO = 7001 and TIPO = 'CR'");
        ASSERT_EQ(pg.size(), 1u);
        EXPECT_EQ(pg[0]["NRO_PAGAMENTO"].AsInteger(), 1);
        EXPECT_DOUBLE_EQ(pg[0]["VAL_PAGAMENTO"].AsFloat(), 1200.0);
        // There is no counterpart title to point at, unlike the used vehicle's pair, where both
        // rows are cross-linked.
        EXPECT_TRUE(pg[0]["TITULO_PGTO"].IsNull());
        // Titulo inserts no history, so this text can only have come from the payment's
        // description.
        EXPECT_EQ(
            db.Query("select HISTORICO from FIN_TITULO where TITULO = 7001 and TIPO = 'CR'").Scalar<std::string>(),
            "DESCONTO DA MONTADORA");
        // Takes the operation from the payment row and looks it up, which proves that the payment
        // refers to an operation that was really written.
        EXPECT_EQ(Num(db,
                      "select count(*) from GER_OPERACAO where OPERACAO = :Op and DES_OPERACAO = "
                      "'Operacao Financeira'",
                      {{"Op", pg[0]["OPERACAO"]}}),
                  1);
    });
}

TEST_F(FinanceiroCaixaTest, UsedVehicleEntryNotePaysTheCustomersOpenReceivable) {
    // Two receivables of the customer: only the one of the condition's value
    // and origin is paid, or the one the invoice names.
    for (const bool nomeado : {false, true}) {
        // Both passes use the same two receivables; only the invoice's fields decide which one is
        // paid.
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            // 5101 has the value of the condition, 15,000.00, and is the one found when the
            // invoice names no title. 5102, worth 9,000.00, could not be found by value.
            Titulo(db, 5101, "CR", 15000, "EM", 9410, Nulo(), 10);
            Titulo(db, 5102, "CR", 9000, "EM", 9410, Nulo(), 10);
            Campos nota{{"OPERACAO", I(55002)}};
            if (nomeado) {
                // The invoice names receivable 5102 by its full key, and this wins over 5101,
                // whose value matches the condition.
                nota = {{"OPERACAO", I(55002)},       {"USADO_CR_EMPRESA", I(1)},      {"USADO_CR_REVENDA", I(1)},
                        {"USADO_CR_TITULO", I(5102)}, {"USADO_CR_DUPLICATA", S("01")}, {"USADO_CR_CLIENTE", I(9410)},
                        {"USADO_CR_TIPO", S("CR")}};
            }
            Carrega(m, {Nota(nota)}, Condicao({{"TIPO_PAGTO", S("V")}, {"VAL_OPERACAO_CONDICAO", D(15000)}}));
            // The method is given no callback and no result is read from it, so the test relies on
            // Erro and on the rows written.
            m.BaixaTituloVeiculoUsado(1, 1, "INTERBASE");
            EXPECT_FALSE(m.Erro);
            const int pago = nomeado ? 5102 : 5101;
            const int aberto = nomeado ? 5101 : 5102;
            EXPECT_EQ(Status(db, pago, "CR"), "PT");
            // The other receivable must stay open, which shows that the customer's titles are not
            // all paid together.
            EXPECT_EQ(Status(db, aberto, "CR"), "EM");
            auto pg = Linhas(db, "select * from FIN_TITULO_PAGAMENTO where TITULO = :T", {{"T", pago}});
            ASSERT_EQ(pg.size(), 1u);
            EXPECT_DOUBLE_EQ(pg[0]["VAL_PAGAMENTO"].AsFloat(), 15000.0);
            EXPECT_EQ(pg[0]["DEPARTAMENTO"].AsInteger(), 10);  // the paid title's
            EXPECT_EQ(pg[0]["OPERACAO"].AsInteger(), 55002);   // the invoice's
            EXPECT_EQ(pg[0]["TIPO_COBRANCA"].AsString(), "P");
            // The payment is dated 10 December, as in the settlement of a pair, and not on the
            // processing date.
            EXPECT_DOUBLE_EQ(pg[0]["DTA_PAGAMENTO"].AsDateTime(), Dia(2026, 12, 10));
            // This payment carries no cross reference, whereas those of the settled pair carry
            // 1006 and 1007.
            EXPECT_TRUE(pg[0]["REFCRUZADA"].IsNull());
        });
    }
}

}  // namespace
}  // namespace caixa_teste
