// Titles that exist before the invoice and that a payment condition
// consumes: moving a proposal's titles to the operation, finding the advance
// a condition pays with and the balances the dispatcher checks.
#include <string>
#include <tuple>
#include <vector>

#include "caixa_teste.h"

namespace caixa_teste {
namespace {

// Condition 940 ("B", proposal advance) and 941 ("A", advance) of company 1.
void Condicoes(dms::db::Connection& db) {
    // Sinal picks its TIPO_PAGTO from the same two numbers, 940 for B and 941 for A, so a change
    // to one of these rows has to be made there too.
    Exec(db, "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO) values (1, 940, 'B')");
    Exec(db, "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO) values (1, 941, 'A')");
}

// Negotiation 1 is recorded as the final one, and PagamentoProposta files its payments under that
// same number. Contact 77001 is the one the tests pass to the searches, so it ties the proposal to
// the call.
void Proposta(dms::db::Connection& db, int proposta) {
    Exec(db,
         "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, NEGOCIACAO_FINAL) "
         "values (1, 1, :P, 77001, 1)",
         {{"P", proposta}});
}

// The payment points at its title through branch 1, the title number, duplicate '00', customer
// 9410 and the type. Titulo has to be called with the same number and type, in branch 1, for the
// two rows to meet; numero has to agree with the NUMERO_PAGAMENTO of the loaded condition.
void PagamentoProposta(dms::db::Connection& db, int proposta, int numero, int condicao, double valor, int titulo,
                       const std::string& tipo, const std::string& descricao = "SINAL") {
    Exec(db,
         "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, CONDICAO, "
         "VAL_PAGAMENTO, DES_PAGAMENTO, REVENDA_TITULO, TITULO, DUPLICATA, CLIENTE, TIPO) "
         "values (1, 1, :P, 1, :N, :C, :V, :D, 1, :T, '00', 9410, :Tipo)",
         {{"P", proposta},
          {"N", numero},
          {"C", condicao},
          {"V", valor},
          {"D", descricao},
          {"T", titulo},
          {"Tipo", tipo}});
}

// Duplicate '00' and customer 9410 are fixed because the payment, refund and service order rows of
// these tests use them to refer to the title. What varies is the branch, the operation (null
// unless given) and the history, to which the move appends text.
void Titulo(dms::db::Connection& db, int titulo, const std::string& tipo, double valor, const std::string& status,
            int revenda = 1, const Value& operacao = Nulo(), const std::string& historico = "") {
    Exec(db,
         "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO, "
         "OPERACAO, HISTORICO) values (1, :R, :T, '00', 9410, :Tipo, :S, :V, :Op, :H)",
         {{"R", revenda},
          {"T", titulo},
          {"Tipo", tipo},
          {"S", status},
          {"V", valor},
          {"Op", operacao},
          {"H", historico}});
}

// Tipo and revenda have to repeat those of the title, or the payment belongs to another one. A
// second payment of the same title needs its own nro, as the two payments of title 6400 show with
// 1 and 2.
void Pago(dms::db::Connection& db, int titulo, const std::string& tipo, double valor, int nro = 1, int revenda = 1) {
    Exec(db,
         "insert into FIN_TITULO_PAGAMENTO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_PAGAMENTO, "
         "VAL_PAGAMENTO) values (1, :R, :T, '00', 9410, :Tipo, :N, :V)",
         {{"R", revenda}, {"T", titulo}, {"Tipo", tipo}, {"N", nro}, {"V", valor}});
}

// The branch is fixed at 1, so this fits titles written with the default branch. A refund gives
// back what a payment took from the balance: 500 - 200 + 200 is 500 again.
void Devolvido(dms::db::Connection& db, int titulo, const std::string& tipo, double valor) {
    Exec(db,
         "insert into FIN_DEVOLUCAO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, VAL_DEVOLUCAO) "
         "values (1, 1, :T, '00', 9410, :Tipo, :V)",
         {{"T", titulo}, {"Tipo", tipo}, {"V", valor}});
}

Campos VendaDeVeiculo() { return Nota({{"TIPO", S("S")}, {"DEPARTAMENTO", I(35)}, {"NOTA_VEICULO", S("S")}}); }

// Any condition other than 940 becomes type A. Payment number 1 and the text SINAL repeat what
// PagamentoProposta stores, so the condition and the proposal's payment describe the same thing.
Campos Sinal(int condicao, double valor) {
    return Condicao({{"TIPO_PAGTO", S(condicao == 940 ? "B" : "A")},
                     {"CONDICAO", I(condicao)},
                     {"VAL_OPERACAO_CONDICAO", D(valor)},
                     {"NUMERO_PAGAMENTO", S("1")},
                     {"DES_PAGAMENTO", S("SINAL")}});
}

// Compared as a whole string, including the mtError prefix and the #$# separator, so a change in
// how the module composes its messages breaks both tests that use it.
const std::string k2639 = "mtError#$#[Erro 2639] Adiantamento possui saldo menor que o valor do pagamento.";

// The error and the move are independent here: the module reports 2605 and sets Erro, yet the
// title and its accounting entry have already changed operation. Code that sees Erro after this
// call cannot assume that nothing was written.
TEST_F(FinanceiroCaixaTest, PaidProposalAdvanceStillMovesToTheOperationWithItsAccountingEntries) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Condicoes(db);
        Proposta(db, 8802);
        PagamentoProposta(db, 8802, 1, 940, 500, 6200, "AD");
        // Status PT is what marks the advance as paid; no payment row is added. The next test
        // moves the same title with status EM and gets no error. Operation 43000 is the old one,
        // which the entries below share.
        Titulo(db, 6200, "AD", 500, "PT", 1, I(43000), "ADIANTAMENTO");
        Exec(db,
             "insert into CTB_LANCAMENTO (EMPRESA, REVENDA, ANO_MES, LANCAMENTO, REVENDA_OPERACAO, OPERACAO, "
             "HIS_COMPLEMENTAR) values (1, 1, '202612', 1, 1, 43000, 'SINAL RECEBIDO')");
        // Same old operation as entry 1, but its text already carries "nf: 7001". That is the
        // difference that keeps it out of the move, so the invoice number is not appended twice.
        Exec(db,
             "insert into CTB_LANCAMENTO (EMPRESA, REVENDA, ANO_MES, LANCAMENTO, REVENDA_OPERACAO, OPERACAO, "
             "HIS_COMPLEMENTAR) values (1, 1, '202612', 2, 1, 43000, 'JA MOVIDO nf: 7001')");
        Carrega(m, {VendaDeVeiculo()}, Sinal(940, 500));
        CallbackGravado cb;
        // 55001 is the operation the titles move to and 7001 the invoice number that ends up in
        // the histories.
        m.TransfereTitulosProposta(1, 1, 77001, 55001, 7001, 'B', &cb);
        EXPECT_TRUE(m.Erro);
        EXPECT_EQ(cb.mensagens, std::vector<std::string>{
                                    "mtError#$#[Erro 2605] A proposta possui adiantamento de contas a receber com "
                                    "pagamentos.\r\nÉ preciso estornar os pagamentos antes de emitir a nota fiscal."});
        auto t = Linhas(db, "select OPERACAO, HISTORICO from FIN_TITULO where TITULO = 6200 and TIPO = 'AD'");
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0]["OPERACAO"].AsInteger(), 55001);
        // The old history is kept and extended: "ADIANTAMENTO", then " nf: 7001", then " Nova
        // Operacao: 55001". The accounting entry below gets the invoice part without the new
        // operation.
        EXPECT_EQ(t[0]["HISTORICO"].AsString(), "ADIANTAMENTO nf: 7001 Nova Operacao: 55001");
        // The query does not filter by operation, so moved and unmoved entries both come back, and
        // the order by LANCAMENTO makes l[0] entry 1 and l[1] entry 2. A count of two also shows
        // that the move updates entries instead of adding new ones.
        auto l = Linhas(db,
                        "select OPERACAO, HIS_COMPLEMENTAR from CTB_LANCAMENTO where EMPRESA = 1 and "
                        "ANO_MES = '202612' order by LANCAMENTO");
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(l[0]["OPERACAO"].AsInteger(), 55001);
        EXPECT_EQ(l[0]["HIS_COMPLEMENTAR"].AsString(), "SINAL RECEBIDO nf: 7001");
        EXPECT_EQ(l[1]["OPERACAO"].AsInteger(), 43000);
        EXPECT_EQ(l[1]["HIS_COMPLEMENTAR"].AsString(), "JA MOVIDO nf: 7001");
    });
}

TEST_F(FinanceiroCaixaTest, ProposalTitlesMoveOnlyForTheConditionsLetterAndPayment) {
    // An open advance moves without error; a cheque payment is not moved by
    // an advance condition; a condition without payment number moves nothing.
    const std::vector<std::tuple<char, Value, std::string, int>> casos{
        {'B', S("1"), "AD", 55001}, {'H', S("1"), "AD", 43000}, {'B', Nulo(), "AD", 43000}};
    // Payment and title are of type AD in all three cases. What changes is the letter handed to
    // the call and the payment number of the condition: B with number 1 reaches 55001, while H, or
    // a null number, leaves the title at 43000.
    for (const auto& [letra, numero, tipo, operacao] : casos) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Condicoes(db);
            Proposta(db, 8802);
            PagamentoProposta(db, 8802, 1, 940, 500, 6200, tipo);
            Titulo(db, 6200, tipo, 500, "EM", 1, I(43000), "ADIANTAMENTO");
            Campos condicao = Sinal(940, 500);
            condicao["NUMERO_PAGAMENTO"] = numero;
            Carrega(m, {VendaDeVeiculo()}, condicao);
            // No callback is given, so Erro is the one sign of failure checked here.
            m.TransfereTitulosProposta(1, 1, 77001, 55001, 7001, letra, nullptr);
            EXPECT_FALSE(m.Erro);
            EXPECT_EQ(Num(db, "select OPERACAO from FIN_TITULO where TITULO = 6200"), operacao) << letra;
        });
    }
}

TEST_F(FinanceiroCaixaTest, ProposalAdvanceIsFoundWhenItsOpenBalanceCoversThePayment) {
    struct Caso {
        double pago, devolvido;
        bool achou;
        bool erro;
    };
    // The balance is the title's 500 less payments plus refunds, against a payment of 500. Nothing
    // paid leaves 500, which is enough; 200 paid leaves 300, which is short and raises 2639; 200
    // paid and 200 refunded is back to 500.
    const std::vector<Caso> casos{{0, 0, true, false}, {200, 0, false, true}, {200, 200, true, false}};
    for (const Caso& caso : casos) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Condicoes(db);
            Proposta(db, 8802);
            PagamentoProposta(db, 8802, 1, 941, 500, 6201, "AD");
            Titulo(db, 6201, "AD", 500, "EM");
            // Rows are written for positive amounts alone, so the first case also covers a title
            // with no payment and no refund row at all, where a sum in SQL would be null.
            if (caso.pago > 0) Pago(db, 6201, "AD", caso.pago);
            if (caso.devolvido > 0) Devolvido(db, 6201, "AD", caso.devolvido);
            Carrega(m, {VendaDeVeiculo()}, Sinal(941, 500));
            CallbackGravado cb;
            EXPECT_EQ(m.BuscaTituloAdiantamento(1, 1, 77001, 941, 1, &cb), caso.achou) << caso.pago;
            EXPECT_EQ(m.Erro, caso.erro) << caso.pago;
            EXPECT_EQ(cb.mensagens.size(), caso.erro ? 1u : 0u);
            if (caso.erro) {
                EXPECT_EQ(cb.mensagens[0], k2639);
            }
            // A successful search hands its answer over through cdsFormaPagamento: title, branch
            // and customer of the advance are filled in there, and the return value just says
            // whether one was found.
            if (caso.achou) {
                EXPECT_EQ(m.cdsFormaPagamento.Inteiro("TITULO"), 6201);
                EXPECT_EQ(m.cdsFormaPagamento.Inteiro("REVENDA_TITULO"), 1);
                EXPECT_EQ(m.cdsFormaPagamento.Inteiro("CLIENTE"), 9410);
            }
        });
    }
}

// The return value and Erro answer different questions. True means that some advance covers the
// payment; Erro says that one of those examined was short. Both hold at once here, so a caller has
// to look at both.
TEST_F(FinanceiroCaixaTest, ShortProposalAdvanceIsReportedEvenWhenAnotherAdvanceAnswers) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Condicoes(db);
        Proposta(db, 8802);
        Proposta(db, 8803);
        PagamentoProposta(db, 8802, 1, 941, 500, 6201, "AD");
        Titulo(db, 6201, "AD", 500, "EM");
        PagamentoProposta(db, 8803, 1, 941, 500, 6202, "AD");
        Titulo(db, 6202, "AD", 500, "EM");
        // Leaves 500 - 200 = 300 on the advance of proposal 8803, less than the 500 asked.
        // Proposal 8802 belongs to the same contact and its title 6201 still has the full 500, so
        // that is the title chosen.
        Pago(db, 6202, "AD", 200);
        Carrega(m, {VendaDeVeiculo()}, Sinal(941, 500));
        CallbackGravado cb;
        EXPECT_TRUE(m.BuscaTituloAdiantamento(1, 1, 77001, 941, 1, &cb));
        EXPECT_EQ(m.cdsFormaPagamento.Inteiro("TITULO"), 6201);
        EXPECT_TRUE(m.Erro);
        EXPECT_EQ(cb.mensagens, std::vector<std::string>{k2639});
    });
}

TEST_F(FinanceiroCaixaTest, ServiceOrderAdvanceOfAFleetOrderMatchesTheInvoiceCustomerNotTheContact) {
    // Order 9901 of contact 77001 and order 9902 of another contact, each
    // with an advance of 500.00 made out to customer 9410.
    const std::vector<std::tuple<std::string, int, bool>> casos{
        {"F", 9902, true}, {"C", 9902, false}, {"C", 9901, true}, {"", 9901, false}};
    // With F, order 9902 is accepted although its contact is 77999, because the title is made out
    // to customer 9410. With C the order's contact has to be the 77001 passed in, which 9901 meets
    // and 9902 does not. An empty type finds nothing, even for the contact's own order.
    for (const auto& [tipoOS, ordem, achou] : casos) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Exec(db, "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO) values (1, 1, 77001)");
            Exec(db, "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO) values (1, 1, :Os, :C)",
                 {{"Os", ordem}, {"C", ordem == 9901 ? 77001 : 77999}});
            // An empty tipoOS is stored as C, so in that case a valid order row does exist and the
            // search fails because of the argument it was given, not for want of data.
            Exec(db,
                 "insert into OFI_FORMA_PAGAMENTO_OS (EMPRESA, REVENDA, NRO_OS, TIPO_SERVICO_OS, CONTADOR, "
                 "CONDICAO, ORIGEM, VALOR, NRO_DIAS, TITULO, DUPLICATA, REVENDA_TITULO, CLIENTE_TITULO) "
                 "values (1, 1, :Os, :Tipo, 1, 941, 'G', 500, 1, 6300, '00', 1, 9410)",
                 {{"Os", ordem}, {"Tipo", tipoOS.empty() ? std::string("C") : tipoOS}});
            // The status is PP, unlike the EM of the proposal tests, so a search limited to EM
            // titles would miss this advance.
            Titulo(db, 6300, "AD", 500, "PP");
            Carrega(m, {VendaDeVeiculo()}, Sinal(941, 500));
            EXPECT_EQ(m.BuscaAdiantamentoOS(tipoOS, 1, 1, 77001, 941, 1, nullptr), achou) << tipoOS << ordem;
            if (achou) {
                EXPECT_EQ(m.cdsFormaPagamento.Inteiro("CLIENTE"), 9410);
            }
        });
    }
}

TEST_F(FinanceiroCaixaTest, AdvanceBalanceIsItsValueLessItsPaymentsInTheOriginBranch) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Titulo(db, 6400, "AD", 1000, "EM", 2);
        // The title, duplicate and customer are not arguments of retornaSaldoAd: they come from
        // the current row of cdsFormaPagamento, which has to be filled first.
        m.cdsFormaPagamento.Preenche({Linha({{"TITULO", I(6400)}, {"DUPLICATA", S("00")}, {"CLIENTE", I(9410)}})});
        // The title exists in branch 2. A 2 in the fourth argument makes the search go there
        // although the second says 1; with 0 the second argument decides, which gives 0.0 on the
        // next line and finds the title again in the last call.
        EXPECT_DOUBLE_EQ(m.retornaSaldoAd(1, 1, 0, 2, 0, 0), 1000.0);
        EXPECT_DOUBLE_EQ(m.retornaSaldoAd(1, 1, 0, 0, 0, 0), 0.0);  // not in branch 1
        // The two payments add up to 300.00, so the balance has to come out as 1000 - 299.99 -
        // 0.01 = 700.
        Pago(db, 6400, "AD", 299.99, 1, 2);
        Pago(db, 6400, "AD", 0.01, 2, 2);
        EXPECT_DOUBLE_EQ(m.retornaSaldoAd(1, 2, 0, 0, 0, 0), 700.0);
    });
}

TEST_F(FinanceiroCaixaTest, NextAdvanceIsAnotherAdvanceOfTheCustomerWhoseBalanceIsTheConditionAmount) {
    struct Caso {
        bool outro;
        double pagoOutro;
        bool esperado;
    };
    // The condition amount is 500. An untouched second advance has exactly that balance; with 100
    // paid it has 400 and is refused; with no second advance the answer is false, although the
    // held title 6401 has a balance of 500 itself.
    const std::vector<Caso> casos{{true, 0, true}, {true, 100, false}, {false, 0, false}};
    for (const Caso& caso : casos) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Exec(db,
                 "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, VALOR, TITULO, "
                 "DUPLICATA) values (1, 1, 77001, 1, 941, 500, 6401, '00')");
            Titulo(db, 6401, "AD", 500, "EM");  // the one the condition holds
            if (caso.outro) {
                Exec(db,
                     "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, VALOR, "
                     "TITULO, DUPLICATA) values (1, 1, 77001, 2, 941, 500, 6402, '00')");
                Titulo(db, 6402, "AD", 500, "EM");
                if (caso.pagoOutro > 0) Pago(db, 6402, "AD", caso.pagoOutro);
            }
            Carrega(m, {VendaDeVeiculo()}, Sinal(941, 500));
            // Names 6401 as the advance already in use, which is how the search knows which title
            // does not count as the next one.
            m.cdsFormaPagamento.Preenche(
                {Linha({{"TITULO", I(6401)}, {"DUPLICATA", S("00")}, {"CLIENTE", I(9410)}, {"REVENDA_TITULO", I(1)}})});
            EXPECT_EQ(m.VerificaProxAdiantamento(1, 1, 0, 0, 0, 0, 0), caso.esperado)
                << caso.outro << " " << caso.pagoOutro;
        });
    }
}

// Calls both routines through the client session instead of on the module object, with the same
// number of arguments as the direct calls. No advance is set up first, so the expected answers are
// a zero balance and false.
TEST_F(FinanceiroCaixaTest, AdvanceBalanceRoutinesArePublished) {
    Client& c = Sessao();
    EXPECT_DOUBLE_EQ(c.Call(kFinanceiro, "retornaSaldoAd", {1, 1, 0, 0, 0.0, 0.0}).result.get<double>(), 0.0);
    EXPECT_FALSE(c.Call(kFinanceiro, "VerificaProxAdiantamento", {1, 1, 0, 0, 0.0, 0.0, 0.0}).result.get<bool>());
}

}  // namespace
}  // namespace caixa_teste
