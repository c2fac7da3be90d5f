// The entry-note payables of a new vehicle when it is sold: due dates after
// the sale (calendar or working days, the commercialisation type's rule, the
// bank of a guarantee, the grace after the document date), which payables
// move, and the replacement of the payable a commercialisation policy covers
// by the instalments of the policy's condition.
#include <string>
#include <vector>

#include "veiculos_teste.h"

namespace regras_teste {
namespace {

// The demo's 14-digit supplier.
constexpr long long kFornecedor = 98765432000198;

// Entry note 97201 (finance operation 97201, entry 10/1/2030, document
// 9/1/2030) brought in vehicle N97201 of commercialisation type 97201;
// invoice 97202 ("PV1" unless said otherwise, billing operation 97202) sells
// it on Friday 1/3/2030, 51 days after the document date. The entry note's
// payables to supplier 98765432000198: 97201-01 of 300.00 (origin 7) and
// 97201-02 of 100.00 (origin 8). The branch's rule and the type's values as
// given.
void Venda(dms::db::Connection& db, const Campos& parametros, const Campos& tipo,
           const std::string& transacaoVenda = "PV1", const std::string& novoUsado = "N") {
    CalendarioLivre(db);
    // The four rule fields start as explicit nulls and the caller's values are laid over them, so
    // a field a test leaves out means "not configured" and not whatever the row held before.
    Campos p{{"DIAS_VENCIMENTO_VEICULO", Nulo()},
             {"TIPO_DIAS_VENCIMENTO", Nulo()},
             {"POLITICA_COMERCIALIZACAO", Nulo()},
             {"DIAS_CARENCIA", Nulo()}};
    for (const auto& [k, v] : parametros) p[k] = v;
    Parametros(db, p);
    TipoComercializacao(db, 97201, tipo);
    // The document date 9/1, not the entry date 10/1, is the base for the grace period and the
    // days in stock: 22 days to the end of January, 28 in February and 1 in March make 51.
    NotaVeiculo(db, 97201, "PE1", 97201, 97201, Dt(2030, 1, 10), Dt(2030, 1, 9));
    LinhaVeiculo(db, 97201, "PE1", "N97201");
    // The vehicle's entry note 97201 is the way back from the sale to the payables, whose
    // operation equals that note's finance operation.
    Veiculo(db, "N97201", novoUsado, I(97201), 97201);
    // The sale carries a time of 6:00, while the tests expect whole days, so the time must not
    // reach the due date.
    NotaVeiculo(db, 97202, transacaoVenda, 97202, 97202, Value::DateTime(Dia(2030, 3, 1) + 0.25), Dt(2030, 3, 1));
    LinhaVeiculo(db, 97202, transacaoVenda, "N97201");
    // The payable of the higher value and the one of origin 8 are different titles, so a test can
    // tell whether a rule chose by value or by origin.
    Pagavel(db, 97201, 1, kFornecedor, 97201, 300, {{"ORIGEM", I(7)}});
    Pagavel(db, 97201, 2, kFornecedor, 97201, 100, {{"ORIGEM", I(8)}});
}

// A bank guarantee on the entry note's operation, its bank granting the
// days given after the sale.
void GarantiaBancaria(dms::db::Connection& db, const Value& diasBanco) {
    // Null days are allowed here and stand for a bank that grants none; the branch's or the type's
    // days then remain in force.
    Insere(db, "FIN_BANCO",
           {{"EMPRESA", I(1)}, {"REVENDA", I(1)}, {"BANCO", I(97201)}, {"DIAS_VENCTO_APOS_VENDA", diasBanco}});
    // The guarantee is tied to operation 97201, so the bank's days concern the payables of that
    // operation and not those of other vehicles on the same sale.
    Insere(
        db, "VEI_GARANTIA_BANCARIA",
        {{"EMPRESA", I(1)}, {"REVENDA", I(1)}, {"VEICULO", S("N97201")}, {"OPERACAO", I(97201)}, {"BANCO", I(97201)}});
}

// Zero cannot collide with a real expectation, as the dates in the tables are all in 2030. The
// loop below turns it into 31/12/2030.
constexpr double kOriginal = 0;  // stands for "left as it was" in the tables

// Days are looked up in the type first and then in the branch, and a guarantee's bank may replace
// the number found. The date is counted from the sale, and the grace after the document date can
// only push it later.
TEST_F(FinanceiroRegrasTest, SoldNewVehiclePayableFallsDueAfterTheSale) {
    struct Caso {
        const char* nome;
        Campos parametros, tipo;
        bool garantia = false;
        Value diasBanco;
        double vencimento = kOriginal;  // of the payable of the highest value
    };
    // Ten calendar days: 1/3 plus 10 gives 11/3.
    const Campos dezCorridos{{"DIAS_VENCIMENTO_VEICULO", I(10)}, {"TIPO_DIAS_VENCIMENTO", S("C")}};
    // The type's 5 working days run from Monday 4/3 to Friday 8/3. Its 4 days without a kind count
    // as calendar days and give 5/3, where working days would give 7/3. Grace of 90 days from 9/1
    // reaches 9/4 and wins; 30 days reach only 8/2 and lose. A bank's 20 days replace the branch's
    // 10 and give 21/3, but do not count when neither branch nor type has days. Kind P without a
    // policy falls back to calendar days.
    const std::vector<Caso> casos{
        {"calendar days of the branch", dezCorridos, {}, false, Nulo(), Dia(2030, 3, 11)},
        // Friday plus two working days: Tuesday.
        {"working days",
         {{"DIAS_VENCIMENTO_VEICULO", I(2)}, {"TIPO_DIAS_VENCIMENTO", S("U")}},
         {},
         false,
         Nulo(),
         Dia(2030, 3, 5)},
        {"no working days",
         {{"DIAS_VENCIMENTO_VEICULO", I(0)}, {"TIPO_DIAS_VENCIMENTO", S("U")}},
         {},
         false,
         Nulo(),
         Dia(2030, 3, 1)},
        {"the type's rule wins",
         dezCorridos,
         {{"DIAS_VENCIMENTO_VEICULO", I(5)}, {"TIPO_DIAS_VENCIMENTO", S("U")}},
         false,
         Nulo(),
         Dia(2030, 3, 8)},
        {"the type's rule alone", {}, {{"DIAS_VENCIMENTO_VEICULO", I(4)}}, false, Nulo(), Dia(2030, 3, 5)},
        // Document date 9/1 plus 90 days of grace is later than the sale plus 10.
        {"grace after the document date",
         {{"DIAS_VENCIMENTO_VEICULO", I(10)}, {"TIPO_DIAS_VENCIMENTO", S("C")}, {"DIAS_CARENCIA", I(90)}},
         {},
         false,
         Nulo(),
         Dia(2030, 4, 9)},
        {"grace earlier than the sale date",
         {{"DIAS_VENCIMENTO_VEICULO", I(10)}, {"TIPO_DIAS_VENCIMENTO", S("C")}, {"DIAS_CARENCIA", I(30)}},
         {},
         false,
         Nulo(),
         Dia(2030, 3, 11)},
        {"the guarantee's bank days", dezCorridos, {}, true, I(20), Dia(2030, 3, 21)},
        {"a guarantee's bank without days", dezCorridos, {}, true, Nulo(), Dia(2030, 3, 11)},
        {"a guarantee alone sets no rule", {}, {}, true, I(20), kOriginal},
        {"kind P without a policy",
         {{"DIAS_VENCIMENTO_VEICULO", I(10)}, {"TIPO_DIAS_VENCIMENTO", S("P")}},
         {},
         false,
         Nulo(),
         Dia(2030, 3, 11)},
        {"no rule anywhere", {}, {{"TIPO_DIAS_VENCIMENTO", S("U")}, {"DIAS_CARENCIA", I(5)}}, false, Nulo(), kOriginal},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The same keys are inserted again for each case, so the cases depend on NoModulo keeping
        // their data apart.
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Venda(db, caso.parametros, caso.tipo);
            if (caso.garantia) GarantiaBancaria(db, caso.diasBanco);
            // The rule is given the sale 97202, not the entry note; it must find vehicle N97201
            // and its payables by itself.
            m.AtualizaVencimentoNotaEntrada(1, 1, 97202, "INTERBASE");
            EXPECT_FALSE(m.Erro);
            const double esperado = caso.vencimento == kOriginal ? Dia(2030, 12, 31) : caso.vencimento;
            EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 1, kFornecedor), esperado);
            // Without origins only the payable of the highest value moves.
            EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 2, kFornecedor), Dia(2030, 12, 31));
        });
    }
}

// A list of origins on the type switches the choice from the single payable of the highest value
// to all open payables, advances included, whose origin is in the list.
TEST_F(FinanceiroRegrasTest, SoldNewVehicleWithOriginsMovesEveryOpenPayableOfThoseOrigins) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // The list is written untidily on purpose: blanks around the codes and a comma at the end
        // must still give just 7 and 9. The branch has no days, so the rule comes from the type
        // alone.
        Venda(db, {}, {{"DIAS_VENCIMENTO_VEICULO", I(10)}, {"TIPO_DIAS_VENCIMENTO", S("C")}, {"ORIGEM", S(" 7, 9, ")}});
        Pagavel(db, 97201, 3, kFornecedor, 97201, 50, {{"ORIGEM", I(9)}});
        // Its origin is in the list, so the status "PP" is the one thing that keeps this title
        // where it is.
        Pagavel(db, 97201, 4, kFornecedor, 97201, 70, {{"ORIGEM", I(7)}, {"STATUS", S("PP")}});
        // Kind "AD" counts as a payable here, while the "CR" title below is left out although its
        // origin 7 matches.
        Pagavel(db, 97201, 5, kFornecedor, 97201, 20, {{"ORIGEM", I(9)}, {"TIPO", S("AD")}});
        Pagavel(db, 97201, 6, kFornecedor, 97201, 10, {{"ORIGEM", I(7)}, {"TIPO", S("CR")}});
        m.AtualizaVencimentoNotaEntrada(1, 1, 97202, "INTERBASE");
        EXPECT_FALSE(m.Erro);
        // Sale on 1/3 plus 10 calendar days.
        const double novo = Dia(2030, 3, 11);
        const double original = Dia(2030, 12, 31);
        EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 1, kFornecedor), novo);            // origin 7
        EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 2, kFornecedor), original);        // origin 8
        EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 3, kFornecedor), novo);            // origin 9
        EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 4, kFornecedor), original);        // not open
        EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 5, kFornecedor, "AD"), novo);      // an advance
        EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 6, kFornecedor, "CR"), original);  // not a payable
    });

    // A list naming no code a title can carry matches no payable.
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Venda(db, {{"DIAS_VENCIMENTO_VEICULO", I(10)}},
              {{"DIAS_VENCIMENTO_VEICULO", I(10)}, {"TIPO_DIAS_VENCIMENTO", S("C")}, {"ORIGEM", S("X; 7")}});
        // Split at commas, "X; 7" is one piece and no number. Payable 01 has both origin 7 and the
        // highest value, so it would move if the 7 were picked out or if the rule fell back to
        // choosing by value; neither may happen.
        m.AtualizaVencimentoNotaEntrada(1, 1, 97202, "INTERBASE");
        EXPECT_FALSE(m.Erro);
        EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 1, kFornecedor), Dia(2030, 12, 31));
    });
}

// Values found for one payable (days, bank, origins) must be cleared before the next is handled.
// Otherwise the second vehicle of an invoice would inherit the first one's rule.
TEST_F(FinanceiroRegrasTest, SoldNewVehiclesRuleStartsAfreshForEachPayable) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        // Two vehicles on the sale: 97201 of the type with origin 7 (its
        // entry note's operation under a bank guarantee of 20 days), and
        // 97203 of a type without a rule of its own (entry note 97203,
        // finance operation 97203, no guarantee): its payable of origin 7
        // takes the branch's 15 days, not the other operation's bank days.
        Venda(db, {{"DIAS_VENCIMENTO_VEICULO", I(15)}, {"TIPO_DIAS_VENCIMENTO", S("C")}},
              {{"DIAS_VENCIMENTO_VEICULO", I(10)}, {"TIPO_DIAS_VENCIMENTO", S("C")}, {"ORIGEM", S("7")}});
        // For operation 97201 the bank's 20 days replace the type's 10, which gives 21/3.
        GarantiaBancaria(db, I(20));
        // An empty type: no days, no kind and no origins, so vehicle N97203 depends on the branch.
        TipoComercializacao(db, 97202, {});
        NotaVeiculo(db, 97203, "PE1", 97203, 97203, Dt(2030, 1, 10), Dt(2030, 1, 9));
        Veiculo(db, "N97203", "N", I(97202), 97203);
        // A second line on the same sale invoice, so one call has to deal with both vehicles.
        LinhaVeiculo(db, 97202, "PV1", "N97203", 2);
        Pagavel(db, 97203, 1, kFornecedor, 97203, 200, {{"ORIGEM", I(7)}});
        m.AtualizaVencimentoNotaEntrada(1, 1, 97202, "INTERBASE");
        EXPECT_FALSE(m.Erro);
        EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 1, kFornecedor), Dia(2030, 3, 21));
        // 1/3 plus the branch's 15 days. Bank days carried over from the first vehicle would give
        // 21/3, and the first type's days 11/3.
        EXPECT_DOUBLE_EQ(Vencimento(db, 97203, 1, kFornecedor), Dia(2030, 3, 16));
    });
}

// Both the branch and the type have days in these cases, so the payables stay put only because of
// the used vehicle or the kind of the invoice.
TEST_F(FinanceiroRegrasTest, SoldVehicleRuleLeavesOtherSalesAlone) {
    struct Caso {
        const char* nome;
        std::string transacao, novoUsado;
    };
    const std::vector<Caso> casos{
        {"used vehicle", "PV1", "U"},
        {"invoice of an entry type", "PE1", "N"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            // Fourth and fifth arguments replace the sale's transaction type and the vehicle's new
            // or used mark; the rest of the setup is the same as in the tests where the due date
            // moves.
            Venda(db, {{"DIAS_VENCIMENTO_VEICULO", I(10)}, {"TIPO_DIAS_VENCIMENTO", S("C")}},
                  {{"DIAS_VENCIMENTO_VEICULO", I(5)}}, caso.transacao, caso.novoUsado);
            m.AtualizaVencimentoNotaEntrada(1, 1, 97202, "INTERBASE");
            EXPECT_FALSE(m.Erro);
            EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 1, kFornecedor), Dia(2030, 12, 31));
            EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 2, kFornecedor), Dia(2030, 12, 31));
        });
    }
}

// ---- Commercialisation policy ----------------------------------------

constexpr const char* kAssunto286 = "AVISO DE TRANSF. TÍTULO A PAGAR";

// Policy 5 of the branch: up to 30 days in stock condition 97290 (one
// instalment), 31 to 90 days condition 97291 (three of 33.33 % at 30, 60 and
// 90 days); it covers origin 8. Payable 97201-01 is partly paid; 97201-02
// (origin 8) is the one the policy replaces, with a return record and a
// portal record hanging on it. User 1 alone holds function 286.
void Politica(dms::db::Connection& db) {
    // The 10 days are there next to kind P on purpose: when the policy can replace nothing, the
    // tests expect the old due dates, which shows that these days are not used instead.
    Venda(db,
          {{"TIPO_DIAS_VENCIMENTO", S("P")}, {"POLITICA_COMERCIALIZACAO", I(5)}, {"DIAS_VENCIMENTO_VEICULO", I(10)}},
          {});
    // A title that is not "EM" cannot be changed by the policy; it leads to the message checked
    // below.
    Exec(db, "update FIN_TITULO set STATUS = 'PP' where EMPRESA = 1 and TITULO = 97201 and DUPLICATA = '01'");
    // The columns get recognisable values, so the checks can tell a value copied from the old
    // title from one the routine sets itself.
    Exec(db,
         "update FIN_TITULO set HISTORICO = :H, BANCO = 341, DEPARTAMENTO = 4, USUARIO = 7, FATOPERACAO = 97201, "
         "DTA_EMISSAO = '2030-01-10', DTA_CONTABIL = '2030-01-11', TIPO_COBRANCA = 'C', BASE_PCC = 80, "
         "RENAVAM = '00123456789', VAL_OUTRAS_ENTIDADES = 1.5, REVENDA_COMPROMISSO = 2 "
         "where EMPRESA = 1 and TITULO = 97201 and DUPLICATA = '02'",
         {{"H", "Compra do veículo 97201"}});
    // The bands meet without a gap, 0 to 30 and 31 to 90, so 21 days in stock select condition
    // 97290 and 51 days condition 97291.
    Insere(db, "FIN_POLITICA_DIAS",
           {{"EMPRESA", I(1)},
            {"REVENDA", I(1)},
            {"POLITICA_COMERCIALIZACAO", I(5)},
            {"DIAS_INICIO", I(0)},
            {"DIAS_FIM", I(30)},
            {"CONDICAO_PAGAMENTO", I(97290)}});
    Insere(db, "FIN_POLITICA_DIAS",
           {{"EMPRESA", I(1)},
            {"REVENDA", I(1)},
            {"POLITICA_COMERCIALIZACAO", I(5)},
            {"DIAS_INICIO", I(31)},
            {"DIAS_FIM", I(90)},
            {"CONDICAO_PAGAMENTO", I(97291)}});
    // With origin 8 alone covered, payable 97201-02 is the single open candidate, which the
    // replacement requires.
    Insere(db, "FIN_POLITICA_ORIGEM",
           {{"EMPRESA", I(1)}, {"REVENDA", I(1)}, {"ORIGEM", I(8)}, {"POLITICA_COMERCIALIZACAO", I(5)}});
    Insere(db, "FAT_CONDICAO_PAGAMENTO", {{"EMPRESA", I(1)}, {"CONDICAO", I(97290)}, {"TIPO_PAGTO", S("F")}});
    Insere(db, "FAT_CONDICAO_DIAS",
           {{"EMPRESA", I(1)}, {"CONDICAO", I(97290)}, {"QUANTIDADE_DIAS", I(10)}, {"PERAMORTIZA", D(100)}});
    Insere(db, "FAT_CONDICAO_PAGAMENTO", {{"EMPRESA", I(1)}, {"CONDICAO", I(97291)}, {"TIPO_PAGTO", S("F")}});
    // The days are inserted out of order, so the instalments come out as 30, 60 and 90 only if the
    // routine sorts them. Three times 33.33 % is 99.99 %, which leaves a cent of 100.00 for the
    // last one to absorb.
    for (int dias : {90, 30, 60})
        Insere(db, "FAT_CONDICAO_DIAS",
               {{"EMPRESA", I(1)}, {"CONDICAO", I(97291)}, {"QUANTIDADE_DIAS", I(dias)}, {"PERAMORTIZA", D(33.33)}});
    // Rows under the full key of the title, to be removed together with it.
    for (const char* tabela : {"FIN_DEVOLUCAO", "VWB_NOTAS_FA3"})
        Insere(db, tabela,
               {{"EMPRESA", I(1)},
                {"REVENDA", I(1)},
                {"TITULO", I(97201)},
                {"DUPLICATA", Dup(2)},
                {"CLIENTE", I(kFornecedor)},
                {"TIPO", S("CP")}});
    // Earlier holders of the function are removed first, so one title in the wrong state gives
    // exactly one message, to user 1.
    Exec(db, "delete from GER_FUNCAO_USUARIO where FUNCAO = 286");
    Insere(db, "GER_FUNCAO_USUARIO", {{"USUARIO", I(1)}, {"FUNCAO", I(286)}});
}

// Filters by subject alone and returns the messages in the order of their ID, so a test can check
// both how many were sent and what they say.
std::vector<dms::db::Row> Avisos286(dms::db::Connection& db) {
    return Linhas(db,
                  "select USUARIO_ORIGEM, USUARIO_DESTINO, MENSAGEM, SITUACAO from GER_MENSAGEM where ASSUNTO = :A "
                  "order by ID",
                  {{"A", kAssunto286}});
}

// The path under test: the days in stock choose the band and its condition, payables that are not
// open give a message, and the one covered open payable is copied to FIN_TITULO_ORIGEM, deleted
// with its dependent rows and replaced by the condition's instalments.
TEST_F(FinanceiroRegrasTest, PolicyReplacesTheCoveredPayableByTheInstalmentsOfItsCondition) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Politica(db);
        m.AtualizaVencimentoNotaEntrada(1, 1, 97202, "INTERBASE");
        EXPECT_FALSE(m.Erro);
        // The chosen condition stays in this member of the module after the call: 51 days fall in
        // the band from 31 to 90.
        EXPECT_EQ(m.iPvCondicaoPolitica, 97291);

        // The partly paid payable: its users are told, its due date stays.
        auto avisos = Avisos286(db);
        ASSERT_EQ(avisos.size(), 1u);
        // Sender 0 marks a message of the routine itself; user 1, the receiver, holds function
        // 286.
        EXPECT_EQ(avisos[0]["USUARIO_ORIGEM"].AsInteger(), 0);
        EXPECT_EQ(avisos[0]["USUARIO_DESTINO"].AsInteger(), 1);
        EXPECT_EQ(avisos[0]["SITUACAO"].AsString(), "N");
        EXPECT_EQ(avisos[0]["MENSAGEM"].AsString(),
                  "O título a pagar: <97201-01> do fornecedor: <98765432000198> não pode ser alterado a data de "
                  "emissão e data contábil, por estar com a situação diferente de EM-Emitida.");
        EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 1, kFornecedor), Dia(2030, 12, 31));

        // The replaced payable survives as its origin record only.
        EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 2, kFornecedor), 0);
        for (const char* tabela : {"FIN_DEVOLUCAO", "VWB_NOTAS_FA3"})
            EXPECT_EQ(db.Query(std::string("select count(*) from ") + tabela +
                               " where EMPRESA = 1 and TITULO = 97201 and DUPLICATA = '02'")
                          .Scalar<int>(),
                      0)
                << tabela;
        auto o = Linhas(db, "select * from FIN_TITULO_ORIGEM where EMPRESA = 1 and TITULO = 97201");
        // One record only: the partly paid payable 01 is not replaced and so gets no copy.
        ASSERT_EQ(o.size(), 1u);
        EXPECT_EQ(o[0]["REVENDA"].AsInteger(), 1);
        // The origin table is read with a plain number, while the queries on FIN_TITULO name the
        // same duplicate as '02'.
        EXPECT_EQ(o[0]["DUPLICATA"].AsInteger(), 2);
        EXPECT_EQ(o[0]["CLIENTE"].AsInt64(), kFornecedor);
        EXPECT_EQ(o[0]["TIPO"].AsString(), "CP");
        EXPECT_EQ(o[0]["TIPO_COBRANCA"].AsString(), "C");
        EXPECT_EQ(o[0]["DEPARTAMENTO"].AsInteger(), 4);
        EXPECT_EQ(o[0]["BANCO"].AsInteger(), 341);
        EXPECT_EQ(o[0]["USUARIO"].AsInteger(), 7);
        // The old title's user 7 is written to both user columns of the copy.
        EXPECT_EQ(o[0]["USUARIO_PREVISAO"].AsInteger(), 7);
        EXPECT_EQ(o[0]["OPERACAO"].AsInteger(), 97201);
        EXPECT_EQ(o[0]["FATOPERACAO"].AsInteger(), 97201);
        EXPECT_EQ(o[0]["ORIGEM"].AsInteger(), 8);
        EXPECT_DOUBLE_EQ(o[0]["DTA_EMISSAO"].AsDateTime(), Dia(2030, 1, 10));
        EXPECT_DOUBLE_EQ(o[0]["DTA_VENCIMENTO"].AsDateTime(), Dia(2030, 12, 31));
        EXPECT_DOUBLE_EQ(o[0]["DTA_CONTABIL"].AsDateTime(), Dia(2030, 1, 11));
        EXPECT_DOUBLE_EQ(o[0]["VAL_TITULO"].AsFloat(), 100.0);
        EXPECT_EQ(o[0]["PAGAR_RECEBER"].AsString(), "P");
        // The copy says "N" and keeps the collection kind "C"; the instalments below get "S" in
        // both columns.
        EXPECT_EQ(o[0]["AUTORIZACAO"].AsString(), "N");
        EXPECT_EQ(o[0]["STATUS"].AsString(), "EM");
        EXPECT_EQ(o[0]["HISTORICO"].AsString(), "Compra do veículo 97201");
        EXPECT_EQ(o[0]["RENAVAM"].AsString(), "00123456789");
        EXPECT_DOUBLE_EQ(o[0]["VAL_OUTRAS_ENTIDADES"].AsFloat(), 1.5);
        EXPECT_EQ(o[0]["REVENDA_COMPROMISSO"].AsInteger(), 2);

        // Three instalments numbered after the operation's last duplicate
        // (02), due from the processing date, the last taking the rest.
        auto p = Linhas(db,
                        "select * from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and TITULO = 97201 and "
                        "DUPLICATA > 2 order by DUPLICATA");
        ASSERT_EQ(p.size(), 3u);
        // 33.33 % of 100.00 is 33.33 for the first two, and the last is 100.00 less 66.66. The
        // instalments must add up to the replaced title to the cent.
        const double valores[] = {33.33, 33.33, 33.34};
        const int dias[] = {30, 60, 90};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const auto& r = p[i];
            // Numbering goes on from 02 although that title is deleted, so its number is not used
            // again.
            EXPECT_EQ(r["DUPLICATA"].AsInteger(), 3 + i);
            EXPECT_DOUBLE_EQ(r["VAL_TITULO"].AsFloat(), valores[i]);
            // Counted from the processing date and not from the sale, unlike the rules by days
            // above.
            EXPECT_DOUBLE_EQ(r["DTA_VENCIMENTO"].AsDateTime(), Processamento() + dias[i]);
            EXPECT_EQ(r["CLIENTE"].AsInt64(), kFornecedor);
            EXPECT_EQ(r["TIPO"].AsString(), "CP");
            // Set by the routine, not copied: the replaced title had "C".
            EXPECT_EQ(r["TIPO_COBRANCA"].AsString(), "S");
            EXPECT_EQ(r["AUTORIZACAO"].AsString(), "S");
            EXPECT_EQ(r["STATUS"].AsString(), "EM");
            EXPECT_EQ(r["PAGAR_RECEBER"].AsString(), "P");
            EXPECT_EQ(r["PREVISAO"].AsString(), "N");
            EXPECT_EQ(r["FATOPERACAO"].AsInteger(), 97201);
            EXPECT_EQ(r["OPERACAO"].AsInteger(), 97201);
            EXPECT_EQ(r["DEPARTAMENTO"].AsInteger(), 4);
            EXPECT_EQ(r["USUARIO"].AsInteger(), 7);
            EXPECT_EQ(r["BANCO"].AsInteger(), 341);
            EXPECT_EQ(r["ORIGEM"].AsInteger(), 8);
            // The base is copied whole to each instalment, not divided among them like the value.
            EXPECT_DOUBLE_EQ(r["BASE_PCC"].AsFloat(), 80.0);
            EXPECT_EQ(r["HISTORICO"].AsString(), "Compra do veículo 97201");
            // Issue and accounting dates stay those of the old title; only the due date and the
            // date of the last change are new.
            EXPECT_DOUBLE_EQ(r["DTA_EMISSAO"].AsDateTime(), Dia(2030, 1, 10));
            EXPECT_DOUBLE_EQ(r["DTA_CONTABIL"].AsDateTime(), Dia(2030, 1, 11));
            EXPECT_DOUBLE_EQ(r["DTA_ULTIMA_ALTERACAO"].AsDateTime(), Processamento());
        }
    });
}

// The limit of 200 holds for the origin record and is counted in characters, not bytes.
TEST_F(FinanceiroRegrasTest, PolicyKeepsTheFirst200CharactersOfTheHistory) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Politica(db);
        std::string historico;
        // In UTF-8 an "é" takes two bytes, so this history has 250 characters in 400 bytes. A cut
        // at 200 bytes would leave 100 times "é" and no "a"; the right one leaves 150 "é" and 50
        // "a".
        for (int i = 0; i < 150; ++i) historico += "é";
        historico += std::string(100, 'a');
        Exec(db, "update FIN_TITULO set HISTORICO = :H where EMPRESA = 1 and TITULO = 97201 and DUPLICATA = '02'",
             {{"H", historico}});
        m.AtualizaVencimentoNotaEntrada(1, 1, 97202, "INTERBASE");
        EXPECT_FALSE(m.Erro);
        std::string esperado;
        for (int i = 0; i < 150; ++i) esperado += "é";
        esperado += std::string(50, 'a');
        auto o = Linhas(db, "select HISTORICO from FIN_TITULO_ORIGEM where EMPRESA = 1 and TITULO = 97201");
        ASSERT_EQ(o.size(), 1u);
        EXPECT_EQ(o[0][0].AsString(), esperado);
        // The instalments keep the whole history.
        auto p =
            Linhas(db, "select HISTORICO from FIN_TITULO where EMPRESA = 1 and TITULO = 97201 and DUPLICATA = '03'");
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0][0].AsString(), historico);
    });
}

// In each case one condition for a replacement is missing. The routine must then leave titles and
// due dates alone and must not raise the error flag.
TEST_F(FinanceiroRegrasTest, PolicyReplacesNothingWithoutOneCoveredPayableOrABandOrInstalments) {
    struct Caso {
        const char* nome;
        std::function<void(dms::db::Connection&)> ajuste;
        bool aviso;  // whether function 286's users hear of the partly paid payable
    };
    // The message shows how far the routine gets. Without a band it stops before it looks at the
    // payables, so nobody is told; in the other cases the band is found, and the partly paid
    // payable is reported even though nothing is replaced afterwards.
    const std::vector<Caso> casos{
        {"no band covers 51 days in stock",
         [](dms::db::Connection& db) {
             // The second band now ends at 50, one day short of the 51 days in stock.
             Exec(db, "update FIN_POLITICA_DIAS set DIAS_FIM = 50 where EMPRESA = 1 and DIAS_INICIO = 31");
         },
         false},
        {"two open payables of the policy's origins",
         [](dms::db::Connection& db) {
             // Two candidates are as bad as none: the policy does not choose between them.
             Pagavel(db, 97201, 3, kFornecedor, 97201, 40, {{"ORIGEM", I(8)}});
         },
         true},
        {"the policy covers no origin of an open payable",
         [](dms::db::Connection& db) { Exec(db, "update FIN_POLITICA_ORIGEM set ORIGEM = 9 where EMPRESA = 1"); },
         true},
        {"the condition has no instalments",
         [](dms::db::Connection& db) {
             // The condition itself stays and loses only its instalment rows, so the routine must
             // notice that before it deletes the old title.
             Exec(db, "delete from FAT_CONDICAO_DIAS where EMPRESA = 1 and CONDICAO = 97291");
         },
         true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        NoModulo([&](Modulo& m, dms::db::Connection& db) {
            Politica(db);
            // The change comes after the full policy setup and before the call, so each case
            // differs from the successful test in one point.
            caso.ajuste(db);
            m.AtualizaVencimentoNotaEntrada(1, 1, 97202, "INTERBASE");
            EXPECT_FALSE(m.Erro);
            EXPECT_EQ(Avisos286(db).size(), caso.aviso ? 1u : 0u);
            // Nothing replaced and no due date written.
            EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 1, kFornecedor), Dia(2030, 12, 31));
            EXPECT_DOUBLE_EQ(Vencimento(db, 97201, 2, kFornecedor), Dia(2030, 12, 31));
            // Counted above 3 and not above 2, because one of the cases adds duplicate 03 itself.
            EXPECT_EQ(db.Query("select count(*) from FIN_TITULO where EMPRESA = 1 and TITULO = 97201 and TIPO = 'CP' "
                               "and DUPLICATA > 3")
                          .Scalar<int>(),
                      0);
            // No origin record either: the copy must not be written when no replacement follows.
            EXPECT_EQ(
                db.Query("select count(*) from FIN_TITULO_ORIGEM where EMPRESA = 1 and TITULO = 97201").Scalar<int>(),
                0);
        });
    }
}

TEST_F(FinanceiroRegrasTest, PolicyBandChoosesTheConditionByDaysInStock) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Politica(db);
        // Sold 21 days after the document date: the first band's single
        // instalment of 100 %, 10 days after the processing date.
        Exec(db,
             "update FAT_MOVIMENTO_CAPA set DTA_ENTRADA_SAIDA = '2030-01-30' where EMPRESA = 1 and "
             "NUMERO_NOTA_FISCAL = 97202");
        // From 9/1 to 30/1 are 21 days, inside the band from 0 to 30.
        m.AtualizaVencimentoNotaEntrada(1, 1, 97202, "INTERBASE");
        EXPECT_FALSE(m.Erro);
        EXPECT_EQ(m.iPvCondicaoPolitica, 97290);
        auto p = Linhas(db,
                        "select DUPLICATA, VAL_TITULO, DTA_VENCIMENTO from FIN_TITULO where EMPRESA = 1 and "
                        "TITULO = 97201 and DUPLICATA > 2");
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0]["DUPLICATA"].AsInteger(), 3);
        // One instalment of 100 % takes the whole value of the replaced payable.
        EXPECT_DOUBLE_EQ(p[0]["VAL_TITULO"].AsFloat(), 100.0);
        EXPECT_DOUBLE_EQ(p[0]["DTA_VENCIMENTO"].AsDateTime(), Processamento() + 10);
    });
}

// A failed write is reported through the flag Erro and not as an exception to the caller, so
// callers have to check the flag after the call.
TEST_F(FinanceiroRegrasTest, PolicyFailureSetsTheErrorFlag) {
    NoModulo([](Modulo& m, dms::db::Connection& db) {
        Politica(db);
        // Duplicate 03 of the same title and supplier already exists under
        // another operation: the first instalment cannot be written.
        Pagavel(db, 97201, 3, kFornecedor, 97299, 5);
        m.AtualizaVencimentoNotaEntrada(1, 1, 97202, "INTERBASE");
        // The one test of the policy where the flag must be set; cases that merely do not apply
        // leave it clear.
        EXPECT_TRUE(m.Erro);
        // The routine stopped there: no later instalment.
        EXPECT_EQ(db.Query("select count(*) from FIN_TITULO where EMPRESA = 1 and TITULO = 97201 and DUPLICATA > 3")
                      .Scalar<int>(),
                  0);
    });
}

}  // namespace
}  // namespace regras_teste

namespace regras_teste {
namespace {

// A new vehicle sold by a normal outgoing invoice integrated over the wire
// (kind "N"): after the invoice's own receivable, its entry-note payable
// falls due 10 working days after the sale, and the bank-guarantee payable
// of the used vehicle on the contact's proposal 3 working days after it.
TEST_F(FinanceiroRegrasTest, IntegratedVehicleSaleMovesTheEntryNoteAndGuaranteePayables) {
    // The setup goes through the client session as plain SQL, since the integration below runs
    // over the wire. The rows outlive this block, so their numbers are kept in the range 973xx,
    // apart from the other tests.
    Client& c = Sessao();
    // The statements run in order, and the first that fails ends the test and prints its SQL. Two
    // chains are built: sale 97302 to vehicle N97301, entry note 97301 and its title, and contact
    // 97350 to the proposal, vehicle U97302, guarantee operation 97330 and its title.
    for (const std::string sql : {
             "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DTA_BASE_PAGAMENTO) "
             "values (1, 97310, 'F', 'E')",
             "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS, PERAMORTIZA) values (1, 97310, 30, "
             "100)",
             "insert into VEI_TIPO_COMERCIALIZACAO (EMPRESA, TIPO_COMERCIALIZACAO, DIAS_VENCIMENTO_VEICULO, "
             "TIPO_DIAS_VENCIMENTO) values (1, 97301, 10, 'U')",
             "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
             "CONTADOR, FATOPERACAO, OPERACAO, CLIENTE, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO) values (1, 1, 97301, '1', "
             "'PE1', 0, 97301, 97301, 98765432000198, '2030-01-10', '2030-01-09')",
             "insert into VEI_VEICULO (EMPRESA, VEICULO, NOVO_USADO, TIPO_COMERCIALIZACAO, EMPRESA_NFENTRADA, "
             "REVENDA_NFENTRADA, NUMERO_NOTA_NFENTRADA, SERIE_NOTA_NFENTRADA, TIPO_TRANSACAO_NFENTRADA, "
             "CONTADOR_NFENTRADA) values (1, 'N97301', 'N', 97301, 1, 1, 97301, '1', 'PE1', 0)",
             "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, PAGAR_RECEBER, STATUS, "
             "OPERACAO, VAL_TITULO, DTA_VENCIMENTO) values (1, 1, 97301, '01', 98765432000198, 'CP', 'P', 'EM', 97301, "
             "40000, "
             "'2030-12-31')",
             "insert into VEI_VEICULO (EMPRESA, VEICULO, NOVO_USADO) values (1, 'U97302', 'U')",
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, VEICULO) values (1, 1, 97301, 97350, "
             "'U97302')",
             "insert into VEI_GARANTIA_BANCARIA (EMPRESA, REVENDA, VEICULO, OPERACAO, BANCO) values (1, 1, "
             "'U97302', 97330, 1)",
             "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, PAGAR_RECEBER, STATUS, "
             "OPERACAO, VAL_TITULO, DTA_VENCIMENTO) values (1, 1, 97330, '01', 98765432000198, 'CP', 'P', 'EM', 97330, "
             "15000, "
             "'2030-12-31')",
             "update FIN_PARAMETRO set DIAS_VENCTO_VEICULO_GARANTIA = 3 where EMPRESA = 1 and REVENDA = 1",
             "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
             "CONTADOR, FATOPERACAO, OPERACAO, CLIENTE, CONTATO, DEPARTAMENTO, USUARIO, DTA_ENTRADA_SAIDA, "
             "DTA_DOCUMENTO, TOT_NOTA_FISCAL) values (1, 1, 97302, '1', 'PV1', 0, 97302, 97302, 12345678909, 97350, "
             "10, 1, '2030-03-01', '2030-03-01', 50000)",
             "insert into FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
             "TIPO_TRANSACAO, CONTADOR, ORDEM, VEICULO) values (1, 1, 97302, '1', 'PV1', 0, 1, 'N97301')",
             "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, "
             "VAL_OPERACAO_CONDICAO) values (1, 1, 97302, 97310, 1, 50000)",
         })
        ASSERT_TRUE(RunDml(c, sql)) << sql;

    // The result is kept and judged only after the guarantee days are back to null, so the shared
    // parameter row is restored even when the integration reports a failure.
    const Integracao r = IntegraPelaRede(97302);
    // The other tests of the suite set their own switches.
    ASSERT_TRUE(RunDml(c,
                       "update FIN_PARAMETRO set DIAS_VENCTO_VEICULO_GARANTIA = null where EMPRESA = 1 and "
                       "REVENDA = 1"));
    EXPECT_EQ(r.resultado, true) << ::testing::PrintToString(r.mensagens);

    // A module is opened here just for its connection, to read what the integration has written.
    NoModulo([](Modulo&, dms::db::Connection& db) {
        // The sale's receivable, 30 days after the invoice date.
        auto cr = Linhas(db,
                         "select CLIENTE, VAL_TITULO, DTA_VENCIMENTO from FIN_TITULO where EMPRESA = 1 and "
                         "REVENDA = 1 and TITULO = 97302 and TIPO = 'CR'");
        ASSERT_EQ(cr.size(), 1u);
        // The condition has one instalment of 100 %, so the receivable is the invoice's whole
        // 50000.
        EXPECT_DOUBLE_EQ(cr[0]["VAL_TITULO"].AsFloat(), 50000.0);
        // Friday 1/3/2030 plus 10 working days; plus 3 working days.
        EXPECT_DOUBLE_EQ(Vencimento(db, 97301, 1, 98765432000198), Dia(2030, 3, 15));
        // The guarantee payable takes the branch's 3 working days: Monday 4/3, Tuesday and
        // Wednesday 6/3. The entry note above takes its type's 10, two full weeks from 4/3 to
        // Friday 15/3.
        EXPECT_DOUBLE_EQ(Vencimento(db, 97330, 1, 98765432000198), Dia(2030, 3, 6));
    });
}

}  // namespace
}  // namespace regras_teste
