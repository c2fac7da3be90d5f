// Cash titles of cash conditions: the register and open-day checks, the
// title, its gate record and the later daily balances of a closed day.
#include <string>
#include <vector>

#include "caixa_teste.h"

namespace caixa_teste {
namespace {

// Register 91 of company 1, branch 1, and the billing header of operation
// 66001 (for its modality).
void Caixa(dms::db::Connection& db, const std::string& operacional = "S", const std::string& inativo = "N",
           const std::string& modalidade = "N") {
    // OPERACIONAL and CAIXA_INATIVO are bound from the arguments because the day-check cases turn
    // on them: a closed day is accepted for a non-operational register ("N") and refused for an
    // operational one ("S").
    Exec(db,
         "insert into FIN_CAIXA (EMPRESA, REVENDA, CAIXA, DES_CAIXA, CAIXA_INATIVO, OPERACIONAL) "
         "values (1, 1, 91, 'CAIXA DE TESTE', :I, :O)",
         {{"I", inativo}, {"O", operacional}});
    // The modality is the one value a caller varies here: with "U" the title is written even
    // though the register has no row for the day.
    Exec(db,
         "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
         "TIPO_TRANSACAO, CONTADOR, FATOPERACAO, MODALIDADE) values (1, 1, 7001, '1', 'S01', 0, 66001, :M)",
         {{"M", modalidade}});
}

// One row is one day of register 91. `encerrado` is "S" for a closed day and "N" for an open one,
// and a day for which this is never called simply has no row, which the checks treat differently
// from an open day.
void DiaCaixa(dms::db::Connection& db, double dia, const std::string& encerrado, double saldo) {
    Exec(db,
         "insert into FIN_SALDO_CAIXA (EMPRESA, REVENDA, CAIXA, DTA_SALDO, DIA_ENCERRADO, VAL_SALDO) "
         "values (1, 1, 91, :D, :E, :S)",
         {{"D", Value::Date(dia)}, {"E", encerrado}, {"S", saldo}});
}

// Ordered by date, so an expected vector reads as a calendar: {1000, 1500, 2250} is the 9th, 10th
// and 11th. A day without a row shortens the vector instead of leaving a gap.
std::vector<double> Saldos(dms::db::Connection& db) {
    std::vector<double> s;
    for (const auto& r : Linhas(db,
                                "select VAL_SALDO from FIN_SALDO_CAIXA where EMPRESA = 1 and REVENDA = 1 and "
                                "CAIXA = 91 order by DTA_SALDO"))
        s.push_back(r[0].AsFloat());
    return s;
}

// Takes every column so that a test can read fields by name. The rows come in no defined order, so
// this suits tests that expect at most one title; the numbering check runs its own ordered query.
std::vector<dms::db::Row> TitulosCaixa(dms::db::Connection& db) {
    return Linhas(db, "select * from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TIPO = 'CX' and CAIXA = 91");
}

// Counts the gate records of the operation by type 'CX', not by title number, so 0 also proves
// that no record was left behind when the title itself was refused.
int Portarias(dms::db::Connection& db) {
    return static_cast<int>(Num(db,
                                "select count(*) from GER_PORTARIA where EMPRESA = 1 and REVENDA = 1 and "
                                "OPERACAO = 66001 and TIPO = 'CX'"));
}

// A cash sale of 250.00 on register 91 by department 35 (vehicles).
Campos Venda(const Campos& outros = {}) { return Com(Nota({{"TIPO", S("S")}, {"DEPARTAMENTO", I(35)}}), outros); }
// The 250.00 here is the source of the expected figures in the tests: the title's value, both
// accounting rows, and the balance of the 11th going from 2000 to 2250 or 1750.
Campos Dinheiro(const Campos& outros = {}) {
    return Com(
        Condicao({{"TIPO_PAGTO", S("C")}, {"CAIXA", I(91)}, {"VAL_OPERACAO_CONDICAO", D(250)}, {"CONDICAO", I(1)}}),
        outros);
}

// Two invoices of one operation share a single cash condition, and the result must be one title
// for the condition, not one per invoice. The second half repeats the call to pin the numbering.
TEST_F(FinanceiroCaixaTest, CashConditionOnAnOpenDayWritesAPaidCashTitleAndItsGateRecord) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Caixa(db);
        DiaCaixa(db, Dia(2026, 12, 10), "N", 1000);
        DiaCaixa(db, Dia(2026, 12, 11), "N", 1500);
        // Number and contact both differ from the first invoice, so the history line can show
        // which of the two it lists.
        Campos segunda = Venda({{"NUMERO_NOTA_FISCAL", I(7002)}, {"CONTATO", I(77002)}});
        Carrega(m, {Venda(), segunda}, Dinheiro());
        CallbackGravado cb;
        // The tests vary three arguments of this call: the first letter ('C' cancels), the boolean
        // (true asks for accounting per title) and the last string (TestaCaixaAberto, where "N"
        // drops the open-day check and an empty string keeps it).
        m.LancaTituloCaixa(1, 1, 66001, "INTERBASE", 'N', 'N', &cb, -1, false, "");
        EXPECT_FALSE(m.Erro);
        EXPECT_TRUE(cb.mensagens.empty());
        auto t = TitulosCaixa(db);
        ASSERT_EQ(t.size(), 1u);
        const auto& r = t[0];
        // The number is generated, so only its sign can be checked here; the gate record and the
        // next title are then compared against it.
        EXPECT_GT(r["TITULO"].AsInteger(), 0);
        EXPECT_EQ(r["DUPLICATA"].AsString(), "00");
        EXPECT_EQ(r["TIPO_COBRANCA"].AsString(), "C");
        EXPECT_EQ(r["AUTORIZACAO"].AsString(), "S");
        EXPECT_EQ(r["STATUS"].AsString(), "PT");
        EXPECT_EQ(r["CLIENTE"].AsInteger(), 9410);
        EXPECT_EQ(r["OPERACAO"].AsInteger(), 55001);
        EXPECT_EQ(r["DEPARTAMENTO"].AsInteger(), 35);
        EXPECT_EQ(r["USUARIO"].AsInteger(), 1);
        // All three dates follow the entry date, 10 December, and not the processing date, 16
        // December. Only the change stamp checked further down takes the processing date.
        for (const char* data : {"DTA_EMISSAO", "DTA_VENCIMENTO", "DTA_CONTABIL"})
            EXPECT_DOUBLE_EQ(r[data].AsDateTime(), Dia(2026, 12, 10)) << data;
        EXPECT_EQ(r["PAGAR_RECEBER"].AsString(), "R");
        // The second number is 77002, the contact given to the second invoice above, not its
        // invoice number 7002.
        EXPECT_EQ(r["HISTORICO"].AsString(), "Ref. Nota(s) Fiscal(is): 77001 77002 Cliente: Roberto Revisão");
        EXPECT_DOUBLE_EQ(r["VAL_TITULO"].AsFloat(), 250.0);
        EXPECT_TRUE(r["ORIGEM"].IsNull());
        EXPECT_DOUBLE_EQ(r["BASE_PCC"].AsFloat(), 0.0);
        EXPECT_DOUBLE_EQ(r["DTA_ULTIMA_ALTERACAO"].AsDateTime(), Processamento());
        EXPECT_EQ(r["CONDICAO"].AsInteger(), 1);
        // The gate record has to lead back to the title just written, so its number is compared
        // with the title's own instead of with a constant.
        auto portaria = Linhas(db,
                               "select TITULO, DUPLICATA, CLIENTE, VAL_PAGAMENTO, SITUACAO, REVENDA_TITULO "
                               "from GER_PORTARIA where EMPRESA = 1 and REVENDA = 1 and OPERACAO = 66001");
        ASSERT_EQ(portaria.size(), 1u);
        EXPECT_EQ(portaria[0]["TITULO"].AsInteger(), r["TITULO"].AsInteger());
        EXPECT_EQ(portaria[0]["DUPLICATA"].AsString(), "00");
        EXPECT_DOUBLE_EQ(portaria[0]["VAL_PAGAMENTO"].AsFloat(), 250.0);
        EXPECT_EQ(portaria[0]["SITUACAO"].AsString(), "N");
        EXPECT_EQ(portaria[0]["REVENDA_TITULO"].AsInteger(), 1);
        // An open day moves no balance.
        EXPECT_EQ(Saldos(db), (std::vector<double>{1000, 1500}));

        // The next cash title takes the next number.
        m.LancaTituloCaixa(1, 1, 66001, "INTERBASE", 'N', 'N', &cb, -1, false, "");
        // The same call with the same data adds a second title; it neither replaces the first nor
        // stops at it. A caller must therefore call once per cash condition set. Sorting by number
        // makes dois[1] the later one.
        auto dois = Linhas(db, "select TITULO from FIN_TITULO where TIPO = 'CX' and CAIXA = 91 order by TITULO");
        ASSERT_EQ(dois.size(), 2u);
        EXPECT_EQ(dois[1][0].AsInteger(), dois[0][0].AsInteger() + 1);
    });
}

// Each case sets the register, the day and the user's right, then checks five results together:
// title, side, error with its message, balances and gate records. They are checked together
// because they do not always agree: an inactive register gives an error and still a title.
TEST_F(FinanceiroCaixaTest, CashDayChecksDecideWhetherAndWhenTheTitleIsWritten) {
    // The first fields are the input and those under "expected" the outcome. Cases are filled in
    // by position, so a new field must be added at the same place in every one of them.
    struct Caso {
        const char* nome;
        std::string operacional, inativo, modalidade, testaCaixa, tipo;
        bool diaExiste;
        std::string encerrado;
        bool funcao270;
        // expected
        bool escrito;
        // Empty means that the call must succeed: no message and Erro false.
        std::string mensagem;
        // Read only when a title is expected; refused cases carry 0 and an empty side as fillers.
        double data;
        std::string lado;
        // Three values when the 10th has a row and two when it has none.
        std::vector<double> saldos;
        int portarias;
    };
    // The messages are compared whole, including the "mtError#$#" lead, so a change of wording in
    // the module shows up here.
    const std::string m2069 = "mtError#$#[Erro 2069] Operação que envolve Caixa. Caixa [91] tem que estar aberto.";
    const std::string m2638 = "mtError#$#[Erro 2638] Caixa [91] está desativado.";
    // A closed day is accepted only with a non-operational register and function 270 together. The
    // title then keeps the date of the 10th, whose own balance stays 1500, and the later day
    // moves: 2000 + 250 = 2250 for a sale, 2000 - 250 = 1750 for an incoming invoice. With
    // TestaCaixaAberto "N" the title goes to the processing date and no balance moves, even if the
    // 10th is closed.
    const std::vector<Caso> casos{
        {"closed day of a non-operational register, user with 270",
         "N",
         "N",
         "N",
         "",
         "S",
         true,
         "S",
         true,
         true,
         "",
         Dia(2026, 12, 10),
         "R",
         {1000, 1500, 2250},
         1},
        {"the same for an incoming invoice pays out",
         "N",
         "N",
         "N",
         "",
         "E",
         true,
         "S",
         true,
         true,
         "",
         Dia(2026, 12, 10),
         "P",
         {1000, 1500, 1750},
         0},
        {"closed day without function 270",
         "N",
         "N",
         "N",
         "",
         "S",
         true,
         "S",
         false,
         false,
         m2069,
         0,
         "",
         {1000, 1500, 2000},
         0},
        {"closed day of an operational register",
         "S",
         "N",
         "N",
         "",
         "S",
         true,
         "S",
         true,
         false,
         m2069,
         0,
         "",
         {1000, 1500, 2000},
         0},
        {"no day row", "S", "N", "N", "", "S", false, "", false, false, m2069, 0, "", {1000, 2000}, 0},
        {"TestaCaixaAberto N posts into a missing day on the processing date",
         "S",
         "N",
         "N",
         "N",
         "S",
         false,
         "",
         false,
         true,
         "",
         Dia(2026, 12, 16),
         "R",
         {1000, 2000},
         1},
        {"TestaCaixaAberto N into a closed day moves no balance",
         "N",
         "N",
         "N",
         "N",
         "S",
         true,
         "S",
         true,
         true,
         "",
         Dia(2026, 12, 16),
         "R",
         {1000, 1500, 2000},
         1},
        {"modality U skips the check and keeps the entry date",
         "S",
         "N",
         "U",
         "",
         "S",
         false,
         "",
         false,
         true,
         "",
         Dia(2026, 12, 10),
         "R",
         {1000, 2000},
         1},
        {"inactive register on an open day: written, no gate record",
         "S",
         "S",
         "N",
         "",
         "S",
         true,
         "N",
         false,
         true,
         m2638,
         Dia(2026, 12, 10),
         "R",
         {1000, 1500, 2000},
         0},
    };
    for (const Caso& caso : casos) {
        // Every pass inserts the same register and days again and expects a single title, so the
        // cases depend on NoModulo not keeping what the previous pass wrote.
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Caixa(db, caso.operacional, caso.inativo, caso.modalidade);
            // The day before the sale stays at 1000 in all cases, which proves that a posting
            // never reaches back to earlier days.
            DiaCaixa(db, Dia(2026, 12, 9), "N", 1000);
            if (caso.diaExiste) DiaCaixa(db, Dia(2026, 12, 10), caso.encerrado, 1500);
            // This later day is the one that shows a moved balance; without it a closed-day
            // posting would leave nothing to see.
            DiaCaixa(db, Dia(2026, 12, 11), "N", 2000);
            // Function 270 is removed first so that the right depends on the case alone, whatever
            // the user already had, and so that the insert below cannot meet an existing row.
            Exec(db, "delete from GER_FUNCAO_USUARIO where USUARIO = 1 and FUNCAO = 270");
            if (caso.funcao270) Exec(db, "insert into GER_FUNCAO_USUARIO (USUARIO, FUNCAO) values (1, 270)");
            Carrega(m, {Venda({{"TIPO", S(caso.tipo)}})}, Dinheiro());
            CallbackGravado cb;
            m.LancaTituloCaixa(1, 1, 66001, "INTERBASE", 'N', 'N', &cb, -1, false, caso.testaCaixa);
            auto t = TitulosCaixa(db);
            // A failed ASSERT leaves only this lambda, so the remaining cases still run. It also
            // guards the access to t[0] below.
            ASSERT_EQ(t.size(), caso.escrito ? 1u : 0u) << caso.nome;
            if (caso.escrito) {
                EXPECT_DOUBLE_EQ(t[0]["DTA_EMISSAO"].AsDateTime(), caso.data) << caso.nome;
                EXPECT_EQ(t[0]["PAGAR_RECEBER"].AsString(), caso.lado) << caso.nome;
            }
            // Erro and the message must go together in both directions. Erro does not mean that
            // nothing was written: for the inactive register it is true and the title exists.
            EXPECT_EQ(m.Erro, !caso.mensagem.empty()) << caso.nome;
            if (caso.mensagem.empty())
                EXPECT_TRUE(cb.mensagens.empty()) << caso.nome;
            else
                EXPECT_EQ(cb.mensagens, std::vector<std::string>{caso.mensagem}) << caso.nome;
            // Comparing the whole vector also catches a balance row that was added or removed, for
            // instance one created for the missing day.
            EXPECT_EQ(Saldos(db), caso.saldos) << caso.nome;
            EXPECT_EQ(Portarias(db), caso.portarias) << caso.nome;
        });
    }
}

// A cancellation takes side and value from the titles already posted (cdsTitulosLancados) and not
// from the cash condition, and it writes a new title on the other side.
TEST_F(FinanceiroCaixaTest, CancellationPostsTheOppositeSideOfTheCancelledTitleOnTheProcessingDate) {
    for (const std::string lado : {"R", "P"}) {
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Caixa(db);
            // The open day lies on the processing date because that is where a cancellation is
            // posted. The open-day check stays on in this call, so the 10th needs no row.
            DiaCaixa(db, Processamento(), "N", 0);
            Carrega(m, {Venda()}, Dinheiro());
            // 321.50 is deliberately unlike the condition's 250.00: if the value came from the
            // condition, the check below would fail.
            m.cdsTitulosLancados.Preenche({Linha({{"PAGAR_RECEBER", S(lado)}, {"VAL_TITULO", D(321.5)}})});
            // No callback is passed, so Erro is the only sign of failure this test can read.
            m.LancaTituloCaixa(1, 1, 66001, "INTERBASE", 'C', 'N', nullptr, -1, false, "");
            EXPECT_FALSE(m.Erro);
            auto t = TitulosCaixa(db);
            ASSERT_EQ(t.size(), 1u);
            // A receivable is undone by a payable and the other way round: "R" must give "P", and
            // "P" must give "R".
            EXPECT_EQ(t[0]["PAGAR_RECEBER"].AsString(), lado == "R" ? "P" : "R");
            EXPECT_DOUBLE_EQ(t[0]["VAL_TITULO"].AsFloat(), 321.5);
            EXPECT_DOUBLE_EQ(t[0]["DTA_EMISSAO"].AsDateTime(), Processamento());
            EXPECT_EQ(t[0]["HISTORICO"].AsString(),
                      "Ref. Cancelamento Nota(s) Fiscal(is): 77001 Cliente: Roberto Revisão");
        });
    }
}

TEST_F(FinanceiroCaixaTest, CashTitleWithholdingBaseIsItsShareOfTheInvoiceBase) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Caixa(db);
        // The withholding base is calculated with this flag at "S". The first test leaves the flag
        // alone and gets a base of 0.
        m.incide_csll = "S";
        Carrega(m, {Venda({{"TOT_NOTA_FISCAL", D(1000)}, {"VAL_BASE_PIS_SUBTRIBUTA", D(800)}})}, Dinheiro());
        // The final "N" drops the open-day check, which is why this test inserts no day row at
        // all.
        m.LancaTituloCaixa(1, 1, 66001, "INTERBASE", 'N', 'N', nullptr, -1, false, "N");
        auto t = TitulosCaixa(db);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_DOUBLE_EQ(t[0]["BASE_PCC"].AsFloat(), 200.0);  // 250 / 1000 x 800
    });
}

// The cash sale's reference ("CX", "LC", collection "C", register 91): code
// 913, cash (1.1.01.001) against sales revenue (3.1.01.001).
void ReferenciaCaixa(dms::db::Connection& db) {
    // Must run before the title is posted with accounting per title, since the reference is looked
    // up during the call; the test that leaves it out gets neither title nor gate record.
    Exec(db,
         "insert into FIN_REFCRUZADA (EMPRESA, REVENDA, REFCRUZADA, TIPO, TIPO_OPERACAO, TIPO_COBRANCA, CAIXA, "
         "CONTABIL_VALOR) values (1, 1, 96501, 'CX', 'LC', 'C', 91, 913)");
}

TEST_F(FinanceiroCaixaTest, CashTitleWithAccountingPerTitleCarriesItsReferenceAndIsPosted) {
    // Automatic return kind 1 posts the title as "L", kind 2 as "AD": both
    // post the cash title's rows of the operation.
    for (int tipoDevolucao : {1, 2}) {
        // The expected rows are identical for both return kinds, so one body serves both and only
        // the branch parameter changes.
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Caixa(db);
            DiaCaixa(db, Dia(2026, 12, 10), "N", 1000);
            ReferenciaCaixa(db);
            Parametros(db, {{"TIPO_DEVOLUCAO_AUTOMATICA", I(tipoDevolucao)}});
            Carrega(m, {Venda()}, Dinheiro());
            CallbackGravado cb;
            m.LancaTituloCaixa(1, 1, 66001, "INTERBASE", 'N', 'N', &cb, -1, true, "");
            // The recorded messages are printed on failure, because Erro alone would not say which
            // lookup or posting went wrong.
            EXPECT_FALSE(m.Erro) << ::testing::PrintToString(cb.mensagens);
            auto t = TitulosCaixa(db);
            ASSERT_EQ(t.size(), 1u);
            EXPECT_EQ(t[0]["REFCRUZADA"].AsInteger(), 96501);
            EXPECT_EQ(t[0]["REVENDA_REFCRUZADA"].AsInteger(), 1);
            // The entries are found under the finance operation 55001, not the billing operation
            // 66001 passed to the call. Ordering by LANCAMENTO puts the debit before the credit.
            auto l = Linhas(db,
                            "select CONTA, NATUREZA, VAL_LANCAMENTO, ANO_MES, DIA, DOCUMENTO from CTB_LANCAMENTO "
                            "where OPERACAO = 55001 order by LANCAMENTO");
            ASSERT_EQ(l.size(), 2u);
            EXPECT_EQ(l[0]["CONTA"].AsString(), "1.1.01.001");
            EXPECT_EQ(l[0]["NATUREZA"].AsString(), "D");
            EXPECT_EQ(l[1]["CONTA"].AsString(), "3.1.01.001");
            EXPECT_EQ(l[1]["NATUREZA"].AsString(), "C");
            for (const auto& e : l) {
                // Both rows carry the full 250.00, so the debit equals the credit.
                EXPECT_DOUBLE_EQ(e["VAL_LANCAMENTO"].AsFloat(), 250.0);
                // Year and month are packed into one number, 2026 x 100 + 12 = 202612, with the
                // day kept apart. Both come from the entry date.
                EXPECT_EQ(e["ANO_MES"].AsInteger(), 202612);
                EXPECT_EQ(e["DIA"].AsInteger(), 10);
                EXPECT_EQ(e["DOCUMENTO"].AsString(), t[0]["TITULO"].AsString());
            }
        });
    }
}

// The setup matches the posting test except that ReferenciaCaixa is not called, so the missing
// reference is the only reason for the refusal.
TEST_F(FinanceiroCaixaTest, CashTitleWithoutAReferenceIsNotWritten) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Caixa(db);
        DiaCaixa(db, Dia(2026, 12, 10), "N", 1000);
        Carrega(m, {Venda()}, Dinheiro());
        CallbackGravado cb;
        m.LancaTituloCaixa(1, 1, 66001, "INTERBASE", 'N', 'N', &cb, -1, true, "");
        EXPECT_TRUE(m.Erro);
        EXPECT_TRUE(TitulosCaixa(db).empty());
        EXPECT_EQ(Portarias(db), 0);
        ASSERT_FALSE(cb.mensagens.empty());
        // rfind with position 0 tests only the start of the text, so the details after it may
        // change freely.
        EXPECT_EQ(cb.mensagens[0].rfind("mtError#$#Referência cruzada não encontrada", 0), 0u) << cb.mensagens[0];
    });
}

// A session that never created the accounting-integration module gets the
// answer of a reference not found, and a message naming the module.
TEST_F(FinanceiroCaixaTest, CashPostingInASessionWithoutTheAccountingModuleFails) {
    // Only the two modules listed here are created. NoModulo is not used, so the test sets
    // company, branch, user and processing date itself before touching the module.
    auto sessao = Session({{"TdmGeralServer", Json::array({""})}, {kFinanceiro, Json::array({"", false})}});
    sessao->Call(kAplicacao, "SetEmpresa", {1});
    sessao->Call(kAplicacao, "SetRevenda", {1});
    sessao->Call(kAplicacao, "SetUsuario", {1});
    sessao->Call(kAplicacao, "SetDataProcessamento", {"16/12/2026"});
    InSession(sessao->SessionId(), [] {
        Modulo* m = Modulo::OfSession();
        ASSERT_NE(m, nullptr);
        dms::db::Connection& db = m->Db();
        // The transaction is opened by hand and must be rolled back by hand; otherwise register 91
        // and its rows would stay for other tests.
        db.StartTransaction();
        PreparaModulo(*m, db);
        Caixa(db);
        DiaCaixa(db, Dia(2026, 12, 10), "N", 1000);
        ReferenciaCaixa(db);
        Carrega(*m, {Venda()}, Dinheiro());
        CallbackGravado cb;
        m->LancaTituloCaixa(1, 1, 66001, "INTERBASE", 'N', 'N', &cb, -1, true, "");
        // The results are copied before the rollback, since the titles could not be counted after
        // it. The expectations come after the rollback, so a failing ASSERT cannot leave the
        // transaction open.
        const bool erro = m->Erro;
        const auto titulos = TitulosCaixa(db).size();
        db.Rollback();
        EXPECT_TRUE(erro);
        EXPECT_EQ(titulos, 0u);
        ASSERT_FALSE(cb.mensagens.empty());
        EXPECT_NE(cb.mensagens[0].find("TdmIntegracaoContabilServer"), std::string::npos) << cb.mensagens[0];
    });
}

// Covers three situations: a null setting gives 1, a stored 2 gives 2, and a branch number without
// settings of its own gives 1.
TEST_F(FinanceiroCaixaTest, AutomaticReturnKindIsOneUnlessTheBranchSaysOtherwise) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Parametros(db, {{"TIPO_DEVOLUCAO_AUTOMATICA", Nulo()}});
        EXPECT_EQ(m.BuscaTipoDevolucaoAutomatica(1, 1), 1);
        // The same module object must answer with the new value, so a result kept from the first
        // call would fail here.
        Parametros(db, {{"TIPO_DEVOLUCAO_AUTOMATICA", I(2)}});
        EXPECT_EQ(m.BuscaTipoDevolucaoAutomatica(1, 1), 2);
        // Asked while branch 1 is set to 2, so the 1 returned is the default and not a value
        // borrowed from another branch.
        EXPECT_EQ(m.BuscaTipoDevolucaoAutomatica(1, 999), 1);
    });
}

}  // namespace
}  // namespace caixa_teste
