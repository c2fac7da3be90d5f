// Cancelling a billing operation on the finance side: every title the
// operation posted is reversed, cancelled, moved or deleted by its type; a
// paid title stops the cancellation; the advances the operation consumed
// open again.
#include <string>
#include <vector>

#include "cancelamento_teste.h"
#include "kdt/strings.h"

namespace cancelamento_teste {
namespace {

// Stands in the callback position of the argument list for calls over the wire. In-process steps
// pass a CallbackGravado pointer there instead, so the two forms can't be swapped.
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// The titles of a finance operation, in a stable order.
std::vector<Row> TitulosDaOperacao(dms::db::Connection& db, int operacao) {
    // The order decides which row each index means in the tests. PAGAR_RECEBER comes last, so it
    // separates only rows with the same type, number and duplicate. Two cash entries with
    // different numbers are ordered by number, even though 'P' sorts before 'R'.
    return db
        .Query(
            "select TIPO, TITULO, DUPLICATA, STATUS, PAGAR_RECEBER, VAL_TITULO, HISTORICO, DTA_CANCELAMENTO, "
            "USUARIO_OPERACAO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and OPERACAO = :Operacao "
            "order by TIPO, TITULO, DUPLICATA, PAGAR_RECEBER",
            {{"Operacao", operacao}})
        .Rows();
}

// The integration and the cancellation both go through the session's wire call, so the callback's
// round trip is covered too. Between them NoModulo is used only to read what each call left in the
// database. The other tests call the module directly.
TEST_F(CancelamentoTest, VendaIntegradaECanceladaPeloClienteTrataCadaTituloPeloTipo) {
    Client& c = Sessao();
    std::vector<std::string> mensagens;
    // Runs one integration of operation 96401 and returns its JSON result. The arguments are those
    // of the fixture's Integra, with null in place of the connection and the callback marker in
    // place of the pointer. The kind is the only thing that varies: "N" first, then "C".
    auto integra = [&](const char* tipo) {
        return c
            .Call(kFinanceiro, "IntegraFinanceiro",
                  {nullptr, 1, 1, 96401, "INTERBASE", "S", tipo, "16/12/2026", kCallback, 1, "", "N", 0},
                  [&](const std::string&, const Json& v) {
                      // Messages are stored rather than asserted here, so a failed call can print
                      // them next to its result. The handler has to return an answer as well, and
                      // true is what it gives for each message.
                      mensagens.push_back(v.dump());
                      return Json(true);
                  })
            .result;
    };
    ASSERT_EQ(integra("N"), true) << ::testing::PrintToString(mensagens);
    NoModulo([](Modulo&, dms::db::Connection& db) {
        std::vector<std::string> tipos;
        for (const Row& t : TitulosDaOperacao(db, Operacao(96401))) tipos.push_back(t["TIPO"].AsString());
        // The conditions add up to the invoice: 400 + 150 + 100 + 100 - 50 = 700. The 400.00 on
        // the 30/60 term splits 50/50 into two CR titles, and the other four conditions give one
        // title each: CH, CT, CX and, from the negative value, AD. That makes six.
        ASSERT_EQ(tipos, (std::vector<std::string>{"AD", "CH", "CR", "CR", "CT", "CX"}));
    });

    ASSERT_EQ(integra("C"), true) << ::testing::PrintToString(mensagens);
    EXPECT_TRUE(mensagens.empty()) << ::testing::PrintToString(mensagens);
    NoModulo([](Modulo&, dms::db::Connection& db) {
        auto t = TitulosDaOperacao(db, Operacao(96401));
        // The pre-dated cheque matched no customer's-cheque condition: deleted.
        ASSERT_EQ(t.size(), 6u);
        // One expected row, in the order of TitulosDaOperacao. The array below needs as many
        // entries as the size asserted above, because the loop indexes both with the same counter.
        // Six titles were posted, the cheque goes and the reversing cash entry comes, so there are
        // six again.
        struct Esperado {
            const char* tipo;
            const char* status;
            const char* pagarReceber;
        };
        // The sale's cash entry (receiving side) stays; the cancellation
        // posts the paying side under a later number.
        const Esperado esperado[] = {{"AD", "CA", "P"}, {"CR", "CA", "R"}, {"CR", "CA", "R"},
                                     {"CT", "CA", "R"}, {"CX", "PT", "R"}, {"CX", "PT", "P"}};
        for (std::size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i]["TIPO"].AsString(), esperado[i].tipo) << i;
            EXPECT_EQ(t[i]["STATUS"].AsString(), esperado[i].status) << i;
            EXPECT_EQ(t[i]["PAGAR_RECEBER"].AsString(), esperado[i].pagarReceber) << i;
            // Goes through std::string because comparing two const char pointers would compare
            // addresses. Titles that end as CA must carry the processing date and the user. The
            // two cash entries keep PT and must have no cancellation date.
            if (std::string(esperado[i].status) == "CA") {
                EXPECT_DOUBLE_EQ(t[i]["DTA_CANCELAMENTO"].AsDateTime(), Dia(2026, 12, 16)) << i;
                EXPECT_EQ(t[i]["USUARIO_OPERACAO"].AsInteger(), 1) << i;
            } else {
                EXPECT_TRUE(t[i]["DTA_CANCELAMENTO"].IsNull()) << i;
            }
        }
        // The cash entry of 100.00 is reversed by a paying entry.
        EXPECT_EQ(t[4]["HISTORICO"].AsString(), "Ref. Nota(s) Fiscal(is): 96401 Cliente: Cliente 96401");
        // Index 5 is the entry posted by the cancellation and index 4 the sale's own. Their
        // histories differ by the word "Cancelamento", which proves that the original entry was
        // not rewritten.
        EXPECT_DOUBLE_EQ(t[5]["VAL_TITULO"].AsFloat(), 100);
        EXPECT_EQ(t[5]["HISTORICO"].AsString(), "Ref. Cancelamento Nota(s) Fiscal(is): 96401 Cliente: Cliente 96401");
        // The cheque title takes its number from NUMERO_CHEQUE of the condition, here 96401. The
        // query leaves the operation out on purpose: a cheque that had been moved to another
        // operation would still be counted, so zero means it was really deleted.
        EXPECT_DOUBLE_EQ(Num(db,
                             "select count(*) from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TIPO = 'CH' "
                             "and TITULO = 96401"),
                         0);
    });
}

// The advance of 1,000.00 is consumed by integrating operation 96402 and released by cancelling
// it. The status must be worked out again from the payments that remain, not simply set back to
// one fixed value.
TEST_F(CancelamentoTest, AdiantamentoConsumidoPelaOperacaoVoltaAAbrir) {
    // With the earlier payment of 400.00 the advance is partly paid again;
    // without it, open.
    for (const bool comPagamentoAnterior : {true, false}) {
        // Each pass has its own transaction, rolled back at the end. The second pass therefore
        // starts again with the payment of 400.00 in place and has to delete it itself.
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            if (!comPagamentoAnterior)
                Exec(db, "delete from FIN_TITULO_PAGAMENTO where TITULO = 96402 and CLIENTE = 96402");
            ASSERT_TRUE(Integra(m, db, 96402, "N"));
            // With the earlier payment, 400 + 600 covers the 1,000.00 and the advance is fully
            // paid (PT). Without it only 600 of 1,000 is used, so it stays partly paid (PP).
            ASSERT_EQ(Status(db, 96402, 0, "AD"), comPagamentoAnterior ? "PT" : "PP");
            const double pagamentos =
                Num(db,
                    "select count(*) from FIN_TITULO_PAGAMENTO where TITULO = 96402 and CLIENTE = 96402 and "
                    "TIPO = 'AD' and VAL_PAGAMENTO = 600 and OPERACAO = 596402");
            ASSERT_EQ(pagamentos, 1);
            // The number that the payment of 600.00 is expected to have: 2 after the existing
            // payment 1, or 1 when there is none. A wrong number here would leave this receipt
            // behind, and the count of receipts at the end would fail.
            const int novo = comPagamentoAnterior ? 2 : 1;
            Exec(db,
                 "insert into FIN_RECIBO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_PAGAMENTO) "
                 "values (1, 1, 96402, '00', 96402, 'AD', " +
                     std::to_string(novo) + ")");
            // Number 9 belongs to no payment of this advance. It shares the rest of the title's
            // key, so it shows that receipts are removed by payment number and not for the whole
            // title.
            Exec(db,
                 "insert into FIN_RECIBO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_PAGAMENTO) "
                 "values (1, 1, 96402, '00', 96402, 'AD', 9)");

            ASSERT_TRUE(Integra(m, db, 96402, "C"));
            auto t = LeTitulo(db, 96402, 0, "AD");
            ASSERT_EQ(t.size(), 1u);
            // Undoing the 600.00 leaves either 400.00 paid, which is PP, or nothing, which is EM.
            // The advance itself must survive with its last-change date set to the processing
            // date.
            EXPECT_EQ(t[0]["STATUS"].AsString(), comPagamentoAnterior ? "PP" : "EM");
            EXPECT_DOUBLE_EQ(t[0]["DTA_ULTIMA_ALTERACAO"].AsDateTime(), Dia(2026, 12, 16));
            EXPECT_DOUBLE_EQ(Num(db,
                                 "select count(*) from FIN_TITULO_PAGAMENTO where TITULO = 96402 and "
                                 "CLIENTE = 96402 and TIPO = 'AD'"),
                             comPagamentoAnterior ? 1 : 0);
            // Only the receipt of the payment undone goes.
            auto recibos = Linhas(db, "select NRO_PAGAMENTO from FIN_RECIBO where TITULO = 96402 and CLIENTE = 96402");
            ASSERT_EQ(recibos.size(), 1u);
            EXPECT_EQ(recibos[0][0].AsInteger(), 9);
        });
    }
}

// The payments are written by hand and the operation is never integrated first, so the
// cancellation has to find what to undo from the payment rows alone.
TEST_F(CancelamentoTest, SoOsRecibosDosPagamentosDesfeitosSaem) {
    // The advance of branch 2 paid 600.00 to this operation (branch 1) and,
    // on the same day and with the same value, to another operation: only
    // this operation's payment and its receipt go.
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // The title belongs to branch 2, while REVENDA_PAGAMENTO of its payments is 1. A search
        // limited to titles of the cancelled operation's own branch would miss it. Its 1,200.00 is
        // exactly the two payments of 600.00, hence the status PT.
        Exec(db,
             "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO, "
             "PAGAR_RECEBER) values (1, 2, 96430, '00', 96402, 'AD', 'PT', 1200, 'P')");
        // Each string fills NRO_PAGAMENTO and OPERACAO. 596402 is the finance operation of billing
        // operation 96402, and 123456 is unrelated to it. All the other columns are equal, so only
        // the operation tells the two payments apart.
        for (const char* pagamento : {"1, 596402", "2, 123456"})
            Exec(db, std::string("insert into FIN_TITULO_PAGAMENTO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, "
                                 "TIPO, VAL_PAGAMENTO, DTA_PAGAMENTO, REVENDA_PAGAMENTO, NRO_PAGAMENTO, OPERACAO) "
                                 "values (1, 2, 96430, '00', 96402, 'AD', 600, '2027-03-10', 1, ") +
                         pagamento + ")");
        for (int nro : {1, 2})
            Exec(db,
                 "insert into FIN_RECIBO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_PAGAMENTO) "
                 "values (1, 2, 96430, '00', 96402, 'AD', " +
                     std::to_string(nro) + ")");

        ASSERT_TRUE(Integra(m, db, 96402, "C"));
        // Limits the checks to branch 2. The customer also has the suite's own advance in branch
        // 1, which is checked separately at the end.
        const std::string doAdiantamento = " where REVENDA = 2 and TITULO = 96430 and CLIENTE = 96402";
        auto pagamentos = Linhas(db, "select NRO_PAGAMENTO from FIN_TITULO_PAGAMENTO" + doAdiantamento);
        ASSERT_EQ(pagamentos.size(), 1u);
        EXPECT_EQ(pagamentos[0][0].AsInteger(), 2);
        auto recibos = Linhas(db, "select NRO_PAGAMENTO from FIN_RECIBO" + doAdiantamento);
        ASSERT_EQ(recibos.size(), 1u);
        EXPECT_EQ(recibos[0][0].AsInteger(), 2);
        // One of the two payments is left, 600.00 of 1,200.00, so the advance falls from PT to PP
        // and not to EM.
        EXPECT_EQ(Linhas(db, "select STATUS from FIN_TITULO" + doAdiantamento)[0][0].AsString(), "PP");
        // The branch's own advance, whose payment is of 400.00, is not touched.
        EXPECT_EQ(Status(db, 96402, 0, "AD"), "PP");
        EXPECT_DOUBLE_EQ(Num(db, "select count(*) from FIN_TITULO_PAGAMENTO where REVENDA = 1 and TITULO = 96402"), 1);
    });
}

// Payables of a purchase are deleted, not marked as cancelled, so rows that refer to them must be
// deleted or have their link cleared. The test puts one dependent row in each table and checks
// which of the two happens.
TEST_F(CancelamentoTest, CompraCanceladaExcluiOsPagaveisComOQueDelesDepende) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // The purchase of 200.00 on the 30/60 term gives two payables of 100.00, duplicates 01 and
        // 02. Dependents are attached to 01 alone, so 02 also covers a deletion with nothing
        // hanging on it.
        ASSERT_TRUE(Integra(m, db, 96403, "N"));
        ASSERT_EQ(Status(db, 96403, 1, "CP"), "EM");
        ASSERT_EQ(Status(db, 96403, 2, "CP"), "EM");
        // The six key values in the order company, branch, title, duplicate, customer, type.
        // Inserts that use it must list their key columns in this same order, whatever those
        // columns are called in the table.
        const std::string chave = "1, 1, 96403, '01', 96403, 'CP'";
        for (const std::string& sql : std::vector<std::string>{
                 "insert into FIN_HISTORICO_TITULO (EMPRESA_HISTORICO, REVENDA_HISTORICO, TITULO_HISTORICO, "
                 "DUPLICATA_HISTORICO, CLIENTE_HISTORICO, TIPO_HISTORICO) values (" +
                     chave + ")",
                 "insert into VWB_NOTAS_FA3 (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO) values (" + chave +
                     ")",
                 "insert into GER_PORTARIA (EMPRESA, REVENDA, OPERACAO, CONTADOR, TITULO, DUPLICATA, CLIENTE, TIPO) "
                 "values (1, 1, 96403, 77, 96403, '01', 96403, 'CP')",
                 "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, TITULO, "
                 "DUPLICATA, CLIENTE, TIPO) values (1, 1, 96403, 1, 1, 96403, '01', 96403, 'CP')",
                 "insert into FIN_RECIBO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_PAGAMENTO) values (" +
                     chave + ", 1)",
                 // A payment of another title settled with this payable.
                 "insert into FIN_TITULO_PAGAMENTO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_PAGAMENTO, "
                 "VAL_PAGAMENTO, EMPRESA_PGTO, REVENDA_PGTO, TITULO_PGTO, DUPLICATA_PGTO, CLIENTE_PGTO, TIPO_PGTO) "
                 "values (1, 1, 96420, '01', 96420, 'CR', 1, 10, " +
                     chave + ")",
                 "insert into FIN_TITULO_ORIGEM (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, OPERACAO, "
                 "FATOPERACAO, VAL_TITULO) values (1, 1, 5, '01', 96403, 'CP', 596403, 96403, 0)",
                 "insert into FIN_TITULO_ORIGEM (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, OPERACAO, "
                 "FATOPERACAO, VAL_TITULO) values (1, 1, 6, '01', 96403, 'CP', 111, 96403, 0)",
                 // Not cancelled: its return records stay.
                 "insert into FIN_DEVOLUCAO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, VAL_DEVOLUCAO) values "
                 "(" +
                     chave + ", 5)",
             })
            Exec(db, sql);

        ASSERT_TRUE(Integra(m, db, 96403, "C"));
        EXPECT_EQ(Status(db, 96403, 1, "CP"), "(excluído)");
        EXPECT_EQ(Status(db, 96403, 2, "CP"), "(excluído)");
        // Works for tables that name the key TITULO and CLIENTE. The history table uses columns
        // ending in _HISTORICO, so it gets a query of its own.
        const std::string doTitulo = " where TITULO = 96403 and CLIENTE = 96403";
        for (const char* tabela : {"VWB_NOTAS_FA3", "GER_PORTARIA", "FIN_RECIBO"})
            EXPECT_DOUBLE_EQ(Num(db, "select count(*) from " + std::string(tabela) + doTitulo), 0) << tabela;
        EXPECT_DOUBLE_EQ(Num(db, "select count(*) from FIN_HISTORICO_TITULO where TITULO_HISTORICO = 96403"), 0);
        EXPECT_DOUBLE_EQ(Num(db, "select count(*) from FIN_DEVOLUCAO" + doTitulo), 1);
        // The payment of the proposal must outlive the payable: the row stays and only its four
        // link columns become null. They are looked up by proposal because the title number can no
        // longer find the row.
        auto vinculo = Linhas(db, "select TITULO, DUPLICATA, CLIENTE, TIPO from VEI_PAGAMENTO where PROPOSTA = 96403");
        ASSERT_EQ(vinculo.size(), 1u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(vinculo[0][i].IsNull()) << i;
        // The same rule for a payment of another title that was settled with this payable. Title
        // 96420 keeps its payment, and the six _PGTO columns that pointed to the deleted payable
        // are emptied.
        auto liquidacao = Linhas(db,
                                 "select EMPRESA_PGTO, REVENDA_PGTO, TITULO_PGTO, DUPLICATA_PGTO, CLIENTE_PGTO, "
                                 "TIPO_PGTO from FIN_TITULO_PAGAMENTO where TITULO = 96420");
        ASSERT_EQ(liquidacao.size(), 1u);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(liquidacao[0][i].IsNull()) << i;
        auto origem = Linhas(db, "select OPERACAO from FIN_TITULO_ORIGEM where CLIENTE = 96403");
        // Both origin rows carry billing operation 96403 and differ in the finance operation,
        // 596403 and 111. The survivor is 111, so origin rows are removed by finance operation.
        ASSERT_EQ(origem.size(), 1u);
        EXPECT_EQ(origem[0][0].AsInteger(), 111);
    });
}

// Two payables of one purchase differ only in status when the cancellation starts: 01 is already
// CA and 02 is EM. Both are deleted, but what happens to their returns and approvals depends on
// that earlier status.
TEST_F(CancelamentoTest, PagavelJaCanceladoPerdeDevolucoesEAprovacoes) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Exec(db, Titulo(96409, 1, 96409, "CP", "CA", 150, Operacao(96409)));
        Exec(db, Titulo(96409, 2, 96409, "CP", "EM", 150, Operacao(96409)));
        // Gives both payables one row in each of the three tables, six in all. After the
        // cancellation the three of duplicate 01 must be gone and the three of 02 still there.
        for (int dup : {1, 2})
            for (const char* tabela : {"FIN_DEVOLUCAO", "FIN_DEVOLUCAO_CHEQUE", "FIN_TITULO_APROVACAO"})
                Exec(db, "insert into " + std::string(tabela) +
                             " (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO) values (1, 1, 96409, '" +
                             Duplicata(dup) + "', 96409, 'CP')");
        ASSERT_TRUE(Integra(m, db, 96409, "C"));
        for (int dup : {1, 2}) {
            EXPECT_EQ(Status(db, 96409, dup, "CP"), "(excluído)");
            for (const char* tabela : {"FIN_DEVOLUCAO", "FIN_DEVOLUCAO_CHEQUE", "FIN_TITULO_APROVACAO"})
                EXPECT_DOUBLE_EQ(Num(db, "select count(*) from " + std::string(tabela) +
                                             " where TITULO = 96409 and DUPLICATA = '" + Duplicata(dup) + "'"),
                                 dup == 1 ? 0 : 1)
                    << tabela << " " << dup;
        }
    });
}

// The sale has a bill (CR) and a card (CT) of 100.00 each, and only the card receives payments.
// This shows both the limit at which a payment counts and the state left behind when the
// cancellation stops half way.
TEST_F(CancelamentoTest, TituloComPagamentosInterrompeOCancelamento) {
    // One case: the total paid on the card, whether the cancellation goes through, and the status
    // the card must have afterwards.
    struct Caso {
        double pago;
        bool cancela;
        const char* cartao;
    };
    // The payments are read as a whole number: 0.40 reads as no payment;
    // 0.60 (one, to the nearest unit) and 1.00 stop the cancellation at the
    // card, after the bill before it was already cancelled.
    for (const Caso& caso : {Caso{0.40, true, "CA"}, Caso{0.60, false, "EM"}, Caso{1.00, false, "EM"}}) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            ASSERT_TRUE(Integra(m, db, 96404, "N"));
            // The number of the card title is read back, since the test does not fix it. The
            // payments below need it to reach the right title.
            auto cartao = Linhas(db, "select TITULO from FIN_TITULO where OPERACAO = 596404 and TIPO = 'CT'");
            ASSERT_EQ(cartao.size(), 1u);
            const int titulo = cartao[0][0].AsInteger();
            // Splitting the total in two shows that the sum is rounded and not each payment. Two
            // payments of 0.30 would each round to zero, but together they are 0.60, which reads
            // as 1 and stops the cancellation.
            for (double parte : {caso.pago / 2, caso.pago / 2})
                db.Execute(
                    "insert into FIN_TITULO_PAGAMENTO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, "
                    "VAL_PAGAMENTO) values (1, 1, :T, '01', 96404, 'CT', :V)",
                    {{"T", titulo}, {"V", parte}});
            CallbackGravado cb;
            EXPECT_EQ(Integra(m, db, 96404, "C", &cb), caso.cancela) << caso.pago;
            // A stopped cancellation is signalled by the returned false and by Erro on the module.
            // No message goes to the callback, so a caller that waits for one would not notice the
            // failure.
            EXPECT_EQ(m.Erro, !caso.cancela);
            EXPECT_TRUE(cb.mensagens.empty()) << ::testing::PrintToString(cb.mensagens);
            // The bill is CA in all three cases, even when the call fails. The module does not
            // undo the part already done, so the transaction's owner has to roll it back.
            EXPECT_EQ(Status(db, 96404, 1, "CR"), "CA") << caso.pago;
            EXPECT_EQ(Status(db, titulo, 1, "CT", 96404), caso.cartao) << caso.pago;
        });
    }
}

// The titles are written directly, so the cancellation has to choose their fate from the
// conditions of the billing operation. A cheque is matched by its number against NUMERO_CHEQUE; a
// title of the customer's own cheque or card is moved, and others are deleted or cancelled.
TEST_F(CancelamentoTest, CondicaoDoTituloDecideChequesECartoes) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        const int op5 = Operacao(96405), op6 = Operacao(96406);
        // The customer's cheque (condition "H" of its number), a pre-dated
        // cheque whose number is on a "P" condition, a card re-posted from an
        // earlier cancellation with an "R" condition.
        Exec(db, Titulo(96451, 1, 96405, "CH", "EM", 100, op5));
        // Its number is on the pre-dated condition 96402, of type "P", and not on the "H" one.
        // Being on some condition is not enough to keep a cheque, so this one is deleted.
        Exec(db, Titulo(96453, 1, 96405, "CH", "EM", 100, op5));
        Exec(db, Titulo(7, 1, 96405, "CT", "EM", 100, op5, ", HISTORICO", ", 'Cartão - Nova Operacao 12'"));
        // A cheque matching no condition on an operation without "H", and a
        // card on a "T" condition.
        Exec(db, Titulo(96461, 1, 96406, "CH", "EM", 100, op6));
        // Same type and status as card 7 of the other sale, but here the condition is of type "T".
        // This one is cancelled in place where card 7 is moved.
        Exec(db, Titulo(8, 1, 96406, "CT", "EM", 100, op6));

        ASSERT_TRUE(Integra(m, db, 96405, "C"));
        ASSERT_TRUE(Integra(m, db, 96406, "C"));

        // The two titles that survive by being moved. They stay open (EM) under a new finance
        // operation, and the card also receives the history text that speaks of a cheque.
        for (const auto& [titulo, tipo] : {std::pair{96451, "CH"}, std::pair{7, "CT"}}) {
            auto t = LeTitulo(db, titulo, 1, tipo);
            ASSERT_EQ(t.size(), 1u) << titulo;
            EXPECT_EQ(t[0]["STATUS"].AsString(), "EM") << titulo;
            EXPECT_EQ(t[0]["HISTORICO"].AsString(), "Lançamento de cheque") << titulo;
            const int nova = t[0]["OPERACAO"].AsInteger();
            EXPECT_NE(nova, op5) << titulo;
            // The new number must have its own row in GER_OPERACAO, with the calling user and the
            // processing date. Without it the moved title would point to an operation that does
            // not exist.
            auto operacao = Linhas(db,
                                   "select DES_OPERACAO, USUARIO, DTA_OPERACAO from GER_OPERACAO where EMPRESA = 1 "
                                   "and REVENDA = 1 and OPERACAO = :Op",
                                   {{"Op", nova}});
            ASSERT_EQ(operacao.size(), 1u) << titulo;
            EXPECT_EQ(operacao[0]["DES_OPERACAO"].AsString(), "Operacao Financeira");
            EXPECT_EQ(operacao[0]["USUARIO"].AsInteger(), 1);
            EXPECT_DOUBLE_EQ(operacao[0]["DTA_OPERACAO"].AsDateTime(), Dia(2026, 12, 16));
        }
        // Both titles came from the same operation, yet each gets a new one of its own. They are
        // not gathered under a single replacement.
        EXPECT_NE(LeTitulo(db, 96451, 1, "CH")[0]["OPERACAO"].AsInteger(),
                  LeTitulo(db, 7, 1, "CT")[0]["OPERACAO"].AsInteger());
        EXPECT_EQ(Status(db, 96453, 1, "CH"), "(excluído)");
        EXPECT_EQ(Status(db, 96461, 1, "CH"), "(excluído)");
        EXPECT_EQ(Status(db, 8, 1, "CT"), "CA");
    });
}

// The customer's cheque moved to a new operation is posted again under it,
// on the processing date, by its own cross reference; a reference without
// accounts fails the cancellation. A duplicate that is not a number names
// the title as stored.
TEST_F(CancelamentoTest, ChequeMovidoEhContabilizadoNaNovaOperacao) {
    // One case: the cross reference on the cheque, its duplicate as stored, whether the
    // cancellation succeeds, and how many accounting entries the new operation must have.
    struct Caso {
        int referencia;
        const char* duplicata;
        bool integra;
        std::size_t lancamentos;
    };
    for (const Caso& caso : {Caso{96451, "01", true, 2}, Caso{96451, "A1", true, 2}, Caso{96452, "01", false, 0}}) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            // 96451: cash (1.1.01.001) against sales revenue (3.1.01.001),
            // code 913; 96452 names a code that does not exist.
            Exec(db,
                 "insert into FIN_REFCRUZADA (EMPRESA, REVENDA, REFCRUZADA, TIPO, TIPO_OPERACAO, CONTABIL_VALOR) "
                 "values (1, 1, 96451, 'CH', 'LC', 913)");
            Exec(db,
                 "insert into FIN_REFCRUZADA (EMPRESA, REVENDA, REFCRUZADA, TIPO, TIPO_OPERACAO, CONTABIL_VALOR) "
                 "values (1, 1, 96452, 'CH', 'LC', 96999)");
            std::string titulo = Titulo(96451, 1, 96405, "CH", "EM", 100, Operacao(96405),
                                        ", REFCRUZADA, REVENDA_REFCRUZADA", ", " + std::to_string(caso.referencia) + ", 1");
            // Titulo formats the duplicate as a two-digit number, so "A1" can't be passed to it.
            // The first '01' in the statement, four characters with its quotes, is the duplicate
            // and is replaced in the text. For the "01" cases the replacement changes nothing.
            titulo.replace(titulo.find("'01'"), 4, std::string("'") + caso.duplicata + "'");
            Exec(db, titulo);
            CallbackGravado cb;
            EXPECT_EQ(Integra(m, db, 96405, "C", &cb), caso.integra) << caso.referencia << " " << caso.duplicata;
            EXPECT_EQ(m.Erro, !caso.integra);
            // Read with the duplicate as stored, because LeTitulo takes a number and could not
            // name "A1". The title has a new operation even in the failing case: the move comes
            // before the posting and is not undone by the module.
            const int nova = Linhas(db,
                                    "select OPERACAO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and "
                                    "TITULO = 96451 and DUPLICATA = :D and TIPO = 'CH'",
                                    {{"D", std::string(caso.duplicata)}})[0]["OPERACAO"]
                                 .AsInteger();
            EXPECT_NE(nova, Operacao(96405));
            auto l = Linhas(db,
                            "select LANCAMENTO, CONTA, NATUREZA, VAL_LANCAMENTO, ANO_MES, DIA, DOCUMENTO, "
                            "LCO_ORIGEM, REVENDA_OPERACAO from CTB_LANCAMENTO where OPERACAO = :Op "
                            "order by LANCAMENTO",
                            {{"Op", nova}});
            ASSERT_EQ(l.size(), caso.lancamentos) << caso.referencia << " " << caso.duplicata;
            if (!caso.integra) {
                // The failure has to reach the caller as a message that names the cross reference,
                // so the user can tell which one has no valid accounts.
                ASSERT_FALSE(cb.mensagens.empty());
                EXPECT_NE(cb.mensagens.back().find("96452"), std::string::npos) << cb.mensagens.back();
                // Leaves this case's lambda only; the loop goes on. There are no entries to
                // examine here, and indexing the empty list below would be out of range.
                return;
            }
            EXPECT_EQ(l[0]["CONTA"].AsString(), "1.1.01.001");
            EXPECT_EQ(l[0]["NATUREZA"].AsString(), "D");
            EXPECT_EQ(l[1]["CONTA"].AsString(), "3.1.01.001");
            EXPECT_EQ(l[1]["NATUREZA"].AsString(), "C");
            // The credit points back to the debit through LCO_ORIGEM. Ordering by LANCAMENTO puts
            // the debit first, so the indexes 0 and 1 are reliable.
            EXPECT_EQ(l[1]["LCO_ORIGEM"].AsInteger(), l[0]["LANCAMENTO"].AsInteger());
            for (const Row& e : l) {
                EXPECT_DOUBLE_EQ(e["VAL_LANCAMENTO"].AsFloat(), 100.0);
                // Year and month are packed as 2026 * 100 + 12 = 202612, with the day kept apart.
                // Both come from the processing date 16/12/2026 and not from the sale's
                // 10/03/2027.
                EXPECT_EQ(e["ANO_MES"].AsInteger(), 202612);
                EXPECT_EQ(e["DIA"].AsInteger(), 16);
                EXPECT_EQ(kdt::Trim(e["DOCUMENTO"].AsString()), "96451");
                EXPECT_EQ(e["REVENDA_OPERACAO"].AsInteger(), 1);
            }
        });
    }
}

// The receivable is 300.00 in every case, and only the value of the titles it replaced changes.
// That value is compared with the receivable's own: equal or absent cancels it, smaller turns the
// cancellation into a return.
TEST_F(CancelamentoTest, TitulosDeOrigemDecidemEntreCancelarEDevolver) {
    struct Caso {
        double origem;
        bool cancela;
    };
    // A receivable of 300.00 that replaced titles worth 300.00 is cancelled;
    // one that replaced 100.00 returns those 100.00 and is not cancelled.
    // Either way the vehicle-proposal payment of 300.00 the receivable
    // settled is released; the proposal's other payment keeps its title.
    for (const Caso& caso : {Caso{300, true}, Caso{100, false}, Caso{0, true}}) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Exec(db, Titulo(96407, 1, 96407, "CR", "EM", 300, Operacao(96407)));
            Exec(db,
                 "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, NEGOCIACAO_FINAL) values "
                 "(1, 1, 96407, 96407, 1)");
            // Payment 1 is linked to duplicate 01, the receivable being cancelled. Payment 2 has
            // the same title number and customer but duplicate 02, so it would lose its link too
            // if the release ignored the duplicate.
            for (const char* pagamento : {"1, 300, 96407, '01', 96407, 'CR'", "2, 120, 96407, '02', 96407, 'CR'"})
                Exec(db, std::string("insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, "
                                     "NUMERO_PAGAMENTO, VAL_PAGAMENTO, TITULO, DUPLICATA, CLIENTE, TIPO) values "
                                     "(1, 1, 96407, 1, ") +
                             pagamento + ")");
            if (caso.origem > 0)
                db.Execute(
                    "insert into FIN_TITULO_ORIGEM (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, OPERACAO, "
                    "FATOPERACAO, VAL_TITULO) values (1, 1, 1, '01', 96407, 'CR', 596407, 96407, :V)",
                    {{"V", caso.origem}});
            // The transaction's rollback restores the database but not the module's fields.
            // Clearing this one keeps the 100.00 of the second case from showing up in the third,
            // which expects zero.
            m.ValorDevolucao = 0;
            Integra(m, db, 96407, "C");
            auto t = LeTitulo(db, 96407, 1, "CR");
            ASSERT_EQ(t.size(), 1u);
            if (caso.cancela) {
                EXPECT_EQ(t[0]["STATUS"].AsString(), "CA") << caso.origem;
                EXPECT_EQ(m.ValorDevolucao, 0) << caso.origem;
            } else {
                EXPECT_NE(t[0]["STATUS"].AsString(), "CA");
                EXPECT_TRUE(t[0]["DTA_CANCELAMENTO"].IsNull());
                // The module hands over what is to be returned through its fields. The amount is
                // the 100.00 of the replaced title, not the receivable's 300.00, and the date is
                // the sale's, not the processing date.
                EXPECT_DOUBLE_EQ(m.ValorDevolucao, 100);
                EXPECT_DOUBLE_EQ(m.DataDevolucao, Dia(2027, 3, 10));
                EXPECT_EQ(m.NotaDevolucao, 96407);
            }
            auto pagamentos = Linhas(db,
                                     "select NUMERO_PAGAMENTO, TITULO, DUPLICATA, CLIENTE, TIPO from VEI_PAGAMENTO "
                                     "where PROPOSTA = 96407 order by NUMERO_PAGAMENTO");
            ASSERT_EQ(pagamentos.size(), 2u);
            // Starts at 1 because column 0 is the payment's own number, which stays. The four link
            // columns after it are emptied whether the receivable was cancelled or not.
            for (std::size_t i = 1; i < 5; ++i) EXPECT_TRUE(pagamentos[0][i].IsNull()) << caso.origem << " " << i;
            EXPECT_EQ(pagamentos[1]["TITULO"].AsInteger(), 96407) << caso.origem;
            EXPECT_EQ(pagamentos[1]["TIPO"].AsString(), "CR") << caso.origem;
        });
    }
}

// CONTATO_SERVIU_BASE_PCC is cleared on the cancelled title under both settings. On titles of
// other operations that refer to this one, it is cleared only when the branch has PCC_REGIME_CAIXA
// = 'S'.
TEST_F(CancelamentoTest, BaseDeRetencaoLiberadaSoNoRegimeDeCaixa) {
    for (const bool regimeCaixa : {true, false}) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Exec(db, std::string("update GER_REVENDA set PCC_REGIME_CAIXA = ") + (regimeCaixa ? "'S'" : "null") +
                         " where EMPRESA = 1 and REVENDA = 1");
            Exec(db, Titulo(96408, 1, 96408, "CR", "EM", 300, Operacao(96408), ", CONTATO_SERVIU_BASE_PCC", ", 5"));
            // A title of another customer and operation, tied to the cancelled one only by the
            // value 596408, which is Operacao(96408). The cancelled title holds an unrelated 5, so
            // its own column is cleared whatever it contains.
            Exec(db, Titulo(1, 1, 96420, "CR", "EM", 50, 1, ", CONTATO_SERVIU_BASE_PCC", ", 596408"));
            ASSERT_TRUE(Integra(m, db, 96408, "C"));
            auto cancelado = LeTitulo(db, 96408, 1, "CR");
            ASSERT_EQ(cancelado.size(), 1u);
            EXPECT_TRUE(cancelado[0]["CONTATO_SERVIU_BASE_PCC"].IsNull());
            auto outro = LeTitulo(db, 1, 1, "CR");
            ASSERT_EQ(outro.size(), 1u);
            if (regimeCaixa)
                EXPECT_TRUE(outro[0]["CONTATO_SERVIU_BASE_PCC"].IsNull());
            else
                EXPECT_EQ(outro[0]["CONTATO_SERVIU_BASE_PCC"].AsInteger(), 596408);
        });
    }
}

// The posted-titles list, column by column.
TEST_F(CancelamentoTest, TitulosLancadosDaOperacao) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // An operation without an invoice or other titles of the suite, so the list holds exactly
        // what is inserted below.
        const int op = 964120;
        // A paid advance replaced by the receivable of its proposal, one
        // paid on account that stays, a receivable.
        Exec(db, Titulo(3, 0, 96412, "AD", "PT", 80, op, ", TIPO_COBRANCA, PROPOSTA", ", 'C', 77"));
        // Same number, customer and proposal as advance 3, but under operation 1. It can enter the
        // list only as the replacement of that advance, since the list is asked for operation
        // 964120.
        Exec(db, Titulo(3, 0, 96412, "CR", "EM", 80, 1, ", PROPOSTA", ", 77"));
        Exec(db, Titulo(4, 0, 96412, "AD", "PT", 90, op, ", TIPO_COBRANCA, PROPOSTA", ", 'P', 77"));
        Exec(db, Titulo(5, 1, 96412, "CR", "EM", 70, op, ", CONDICAO, EXCLUI_TITULO_NA_DEVOLUCAO, NUMERO_CHEQUE",
                        ", 96410, 'S', 123"));
        Exec(db, "update FAT_CLIENTE set COMO_ABATER_TITULOS_DEVOLUCAO = 'D' where CLIENTE = 96412");

        ASSERT_TRUE(m.CarregaTitulosLancados(1, 1, op, -1, "", "", ""));
        // GRUPO and TRANSACAO appear twice, so the list has 31 columns but fewer distinct names.
        // The comparison is exact: a column added, dropped or reordered in the module fails here.
        const std::vector<std::string> colunas = {"TIPO",
                                                  "VAL_TITULO",
                                                  "PAGAR_RECEBER",
                                                  "STATUS",
                                                  "TITULO",
                                                  "DUPLICATA",
                                                  "CLIENTE",
                                                  "NOME",
                                                  "GRUPO",
                                                  "TRANSACAO",
                                                  "EMPRESA",
                                                  "REVENDA",
                                                  "OPERACAO",
                                                  "TIPO_COBRANCA",
                                                  "CAIXA",
                                                  "BANCO",
                                                  "DEPARTAMENTO",
                                                  "GRUPO",
                                                  "TRANSACAO",
                                                  "USUARIO",
                                                  "ORIGEM",
                                                  "DTA_VENCIMENTO",
                                                  "HISTORICO",
                                                  "NRO_CHEQUE",
                                                  "NUMERO_CHEQUE",
                                                  "ORIGEM_FORMULA_CUSTEIO",
                                                  "EXCLUI_TITULO_NA_DEVOLUCAO",
                                                  "DEVOLUCAO_AUTOMATICA",
                                                  "PROPOSTA",
                                                  "COMO_ABATER_TITULOS_DEVOLUCAO",
                                                  "CONTATO_SERVIU_BASE_PCC"};
        std::vector<std::string> lidas;
        for (const auto& c : m.cdsTitulosLancados.Colunas()) lidas.push_back(c.name);
        EXPECT_EQ(lidas, colunas);

        CopiaMemoria& l = m.cdsTitulosLancados;
        // Four titles were inserted and three are listed, because the receivable takes the place
        // of advance 3 instead of being added to it.
        ASSERT_EQ(l.RecordCount(), 3u);
        EXPECT_EQ(l.RecNo(), 0u);
        // Advance 3 shows as its receivable (of another operation).
        EXPECT_EQ(l.Texto("TIPO"), "CR");
        EXPECT_EQ(l.Inteiro("TITULO"), 3);
        EXPECT_EQ(l.Inteiro("OPERACAO"), 1);
        EXPECT_EQ(l.Texto("NOME"), "Cliente 96412");
        EXPECT_EQ(l.Texto("DEVOLUCAO_AUTOMATICA"), "S");  // no condition
        EXPECT_EQ(l.Texto("COMO_ABATER_TITULOS_DEVOLUCAO"), "D");
        l.Next();
        EXPECT_EQ(l.Texto("TIPO"), "AD");
        EXPECT_EQ(l.Inteiro("TITULO"), 4);
        l.Next();
        EXPECT_EQ(l.Texto("TIPO"), "CR");
        // NRO_CHEQUE and NUMERO_CHEQUE are separate columns with similar names. The number 123 was
        // stored in the second, and the first reads "0".
        EXPECT_EQ(l.Texto("NRO_CHEQUE"), "0");
        EXPECT_EQ(l.Texto("NUMERO_CHEQUE"), "123");
        EXPECT_EQ(l.Texto("EXCLUI_TITULO_NA_DEVOLUCAO"), "S");
        EXPECT_EQ(kdt::Trim(l.Texto("DEVOLUCAO_AUTOMATICA")), "S");

        // One title by its key.
        ASSERT_TRUE(m.CarregaTitulosLancados(1, 1, op, 5, "01", "CR", ""));
        EXPECT_EQ(m.cdsTitulosLancados.RecordCount(), 1u);
        // A load that finds nothing returns false and also empties the list. The row of the
        // previous successful load must not remain for the caller to use.
        EXPECT_FALSE(m.CarregaTitulosLancados(1, 1, op, 5, "02", "CR", ""));
        EXPECT_EQ(m.cdsTitulosLancados.RecordCount(), 0u);
    });
}

// When the operation has no titles, the list can be built from its payments. That takes two things
// together: an invoice condition with automatic return and "D" as the last argument.
TEST_F(CancelamentoTest, SemTitulosADevolucaoAutomaticaListaOsPagamentos) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        const int op = 964130;
        Exec(db,
             "insert into FIN_TITULO_PAGAMENTO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_PAGAMENTO, "
             "VAL_PAGAMENTO, DTA_PAGAMENTO, OPERACAO, TIPO_COBRANCA, CAIXA) values (1, 1, 9, 2, 96413, 'CR', 1, 45.5, "
             "'2027-02-01', 964130, 'C', 964)");
        // Replaces the module's invoice conditions with a single row in memory, so automatic
        // return can be switched without writing conditions to the database. Only the two columns
        // named here are available to the module.
        auto condicao = [&](const char* automatica) {
            auto colunas = std::make_shared<std::vector<dms::db::Column>>(
                std::vector<dms::db::Column>{{"TIPO_PAGTO"}, {"DEVOLUCAO_AUTOMATICA"}});
            m.cdsCondicoesNota.Preenche({Row(colunas, {Value::String("F"), Value::String(automatica)})});
        };
        // The first two calls each lack one of the requirements: "S" without the "D" argument,
        // then "D" with a condition of "N". Both give false although the payment exists, and only
        // the third combination lists it.
        condicao("S");
        EXPECT_FALSE(m.CarregaTitulosLancados(1, 1, op, -1, "", "", ""));
        condicao("N");
        EXPECT_FALSE(m.CarregaTitulosLancados(1, 1, op, -1, "", "", "D"));
        condicao("S");
        ASSERT_TRUE(m.CarregaTitulosLancados(1, 1, op, -1, "", "", "D"));
        CopiaMemoria& l = m.cdsTitulosLancados;
        ASSERT_EQ(l.RecordCount(), 1u);
        // The same number of columns as the list made from titles, so a caller can read either one
        // without knowing where the rows came from.
        EXPECT_EQ(l.Colunas().size(), 31u);
        EXPECT_EQ(l.Texto("TIPO"), "CR");
        EXPECT_EQ(l.Inteiro("TITULO"), 9);
        EXPECT_EQ(l.Inteiro("DUPLICATA"), 2);
        EXPECT_DOUBLE_EQ(l.Valor("VAL_TITULO"), 45.5);
        // The payment of a receivable is listed on the paying side and as open (EM), with its
        // payment date, 01/02/2027, as the due date.
        EXPECT_EQ(l.Texto("PAGAR_RECEBER"), "P");
        EXPECT_EQ(l.Texto("STATUS"), "EM");
        EXPECT_DOUBLE_EQ(l.Data("DTA_VENCIMENTO"), Dia(2027, 2, 1));
        // A payment row has no title behind it to supply these columns, so they get fixed values:
        // a single blank for the history, "0" for both cheque numbers, 0 for the proposal.
        EXPECT_EQ(l.Texto("HISTORICO"), " ");
        EXPECT_EQ(l.Texto("NRO_CHEQUE"), "0");
        EXPECT_EQ(l.Texto("NUMERO_CHEQUE"), "0");
        EXPECT_EQ(l.Texto("ORIGEM_FORMULA_CUSTEIO"), "");
        EXPECT_EQ(l.Texto("EXCLUI_TITULO_NA_DEVOLUCAO"), "N");
        EXPECT_EQ(l.Texto("DEVOLUCAO_AUTOMATICA"), "S");
        EXPECT_EQ(l.Inteiro("PROPOSTA"), 0);
        EXPECT_EQ(l.Texto("COMO_ABATER_TITULOS_DEVOLUCAO"), "C");
        // The form of collection and the cash register are taken from the payment itself, so they
        // must match what was inserted.
        EXPECT_EQ(l.Texto("TIPO_COBRANCA"), "C");
        EXPECT_EQ(l.Inteiro("CAIXA"), 964);
    });
}

}  // namespace
}  // namespace cancelamento_teste
