// The writers of an origin record: devolution, payment and the settlement
// of a trade-in advance, with their numbering, operations and status.
#include <string>
#include <utility>
#include <vector>

#include "devolucao_teste.h"
#include "dms/financeiro_server.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/transport/session.h"

namespace devolucao_teste {
namespace {

// An origin record of the sale's card title 96500/1.
dms::TTituloOrigem Registro(const std::string& tipo = "CT", int titulo = 96500, const std::string& duplicata = "01") {
    dms::TTituloOrigem r;
    r.Empresa = 1;
    r.Revenda = 1;
    r.Titulo = titulo;
    r.Duplicata = duplicata;
    r.Cliente = kCliente;
    r.Tipo = tipo;
    r.Operacao = kVenda;
    r.Departamento = 4;
    // The title starts as "EM" and the record asks for "DE", so a test can tell from the stored
    // status whether the writer got as far as its status update.
    r.Status = "EM";
    r.StatusDevolucao = "DE";
    // Both amounts carry a third decimal on purpose: the tests expect 99.999 to be stored as
    // 100.00 and 30.004 as 30.00.
    r.ValorDevolucao = 99.999;
    r.ValorPagamento = 30.004;
    r.HistoricoDevolucao = "Devolução efetuada no processo de devolução automática.";
    r.DevolucaoAutomatica = true;
    r.Devolver = true;
    return r;
}

// The sale's title, and the links of its titles to the return note (one of
// the sale's operation, one of another operation).
void Base(dms::db::Connection& db, const std::string& tipo = "CT", int titulo = 96500, int duplicata = 1) {
    Venda(db);
    Insere(db, "FIN_TITULO", Titulo(tipo, titulo, duplicata, 150));
    // Both links point at the return note and differ in OPERACAO alone. A removal keyed on the
    // note without the sale's operation would delete both, and the expected count of 1 would
    // become 0.
    for (int operacao : {kVenda, 96549})
        Insere(db, "FIN_TITULO_ORIGEM",
               {{"EMPRESA", I(1)},
                {"REVENDA", I(1)},
                {"TITULO", I(96530)},
                {"DUPLICATA", Dup(1)},
                {"CLIENTE", I(kCliente)},
                {"TIPO", S("CR")},
                {"OPERACAO", I(operacao)},
                {"FATOPERACAO", I(kRetorno)}});
}

// Rows come back in numbering order, so index 0 is the first devolution written. The filter
// ignores instalment and type, so a test that stores two titles with the same number for this
// customer would see their rows mixed.
std::vector<dms::db::Row> Devolucoes(dms::db::Connection& db, int titulo = 96500) {
    return Linhas(db,
                  "select NRO_DEVOLUCAO, OPERACAO, USUARIO, DTA_DEVOLUCAO, VAL_DEVOLUCAO, HISTORICO from "
                  "FIN_DEVOLUCAO where EMPRESA = 1 and REVENDA = 1 and TITULO = :T and CLIENTE = :C "
                  "order by NRO_DEVOLUCAO",
                  {{"T", titulo}, {"C", kCliente}});
}

// Takes whole rows because the payment test checks many columns. The order by NRO_PAGAMENTO puts a
// payment inserted by the test itself ahead of those the writers number after it.
std::vector<dms::db::Row> Pagamentos(dms::db::Connection& db, int titulo = 96500) {
    return Linhas(db,
                  "select * from FIN_TITULO_PAGAMENTO where EMPRESA = 1 and REVENDA = 1 and TITULO = :T and "
                  "CLIENTE = :C order by NRO_PAGAMENTO",
                  {{"T", titulo}, {"C", kCliente}});
}

// Expects the title to exist: at(0) throws on an empty result, which fails the test instead of
// handing back an empty row.
dms::db::Row TituloGravado(dms::db::Connection& db, int titulo = 96500) {
    return Linhas(db,
                  "select STATUS, DTA_ULTIMA_ALTERACAO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and "
                  "TITULO = :T and CLIENTE = :C",
                  {{"T", titulo}, {"C", kCliente}})
        .at(0);
}

// Base leaves two links, so 2 means the writer never reached the link removal and 1 means that the
// sale's link is gone.
int Vinculos(dms::db::Connection& db) {
    return static_cast<int>(
        Num(db, "select count(*) from FIN_TITULO_ORIGEM where EMPRESA = 1 and REVENDA = 1 and FATOPERACAO = :F",
            {{"F", kRetorno}}));
}

// The GER_OPERACAO row of a finance operation a writer created.
dms::db::Row OperacaoCriada(dms::db::Connection& db, const Value& operacao) {
    const auto linhas = Linhas(db,
                               "select DES_OPERACAO, USUARIO, DTA_OPERACAO from GER_OPERACAO where EMPRESA = 1 and "
                               "REVENDA = 1 and OPERACAO = :O",
                               {{"O", operacao}});
    // An ASSERT macro returns without a value and so cannot be used in a function that returns a
    // row. This check therefore just records the failure, and at(0) below throws if no row was
    // found.
    EXPECT_EQ(linhas.size(), 1u);
    return linhas.at(0);
}

TEST_F(FinanceiroDevolucaoTest, PlainDevolutionIsNumberedAndUpdatesTheTitleAndItsLinks) {
    // The body is a void lambda, which is what lets the ASSERT macros be used in it. A failing one
    // leaves the lambda, not the enclosing test function.
    NaDevolucao([](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
        Base(db);
        dms::TTituloOrigem r = Registro();
        // The -1 stands for "no operation given"; without accounting the row's OPERACAO is then
        // expected to stay null.
        dev.GravaDevolucao(r, "FIREBIRD", -1, false, nullptr);  // a card record: no operation
        // A second amount on the same record tells the two rows apart and shows that numbering
        // goes on from 1 to 2 for the same title.
        r.ValorDevolucao = 20;
        dev.GravaDevolucao(r, "FIREBIRD", kRetorno, false, nullptr);  // with the return note's operation
        ASSERT_FALSE(m.Erro);

        const auto d = Devolucoes(db);
        ASSERT_EQ(d.size(), 2u);
        EXPECT_EQ(d[0]["NRO_DEVOLUCAO"].AsInteger(), 1);
        EXPECT_TRUE(d[0]["OPERACAO"].IsNull());
        EXPECT_EQ(d[0]["USUARIO"].AsInteger(), 1);
        // The devolution is dated by the return note, while the title's last change below takes
        // the processing date. The two come from different helpers and must not be swapped.
        EXPECT_EQ(d[0]["DTA_DEVOLUCAO"].AsDateTime(), DataRetorno());
        EXPECT_DOUBLE_EQ(d[0]["VAL_DEVOLUCAO"].AsFloat(), 100.00);
        // The writer puts a line with the return note's number before the record's own text,
        // separated by CR and LF, so the stored text is longer than HistoricoDevolucao.
        EXPECT_EQ(d[0]["HISTORICO"].AsString(),
                  "Nota Fiscal Devolução: 96501\r\nDevolução efetuada no processo de devolução automática.");
        EXPECT_EQ(d[1]["NRO_DEVOLUCAO"].AsInteger(), 2);
        EXPECT_EQ(d[1]["OPERACAO"].AsInteger(), kRetorno);
        EXPECT_DOUBLE_EQ(d[1]["VAL_DEVOLUCAO"].AsFloat(), 20.00);

        const dms::db::Row t = TituloGravado(db);
        EXPECT_EQ(t["STATUS"].AsString(), "DE");
        EXPECT_EQ(t["DTA_ULTIMA_ALTERACAO"].AsDateTime(), Processamento());
        // Only the link of the sale's operation goes.
        EXPECT_EQ(Vinculos(db), 1);
        EXPECT_EQ(Num(db, "select OPERACAO from FIN_TITULO_ORIGEM where FATOPERACAO = :F", {{"F", kRetorno}}), 96549);
    });
}

// A cross reference of branch 1's books (further columns as given).
void Referencia(dms::db::Connection& db, int referencia, const std::string& tipo, const std::string& operacao,
                int codigo, const Campos& outros = {}) {
    Insere(db, "FIN_REFCRUZADA",
           Com({{"EMPRESA", I(1)},
                {"REVENDA", I(1)},
                {"REFCRUZADA", I(referencia)},
                {"TIPO", S(tipo)},
                {"TIPO_OPERACAO", S(operacao)},
                {"CONTABIL_VALOR", I(codigo)}},
               outros));
}

// A card's returns ("CT", "DV"): sales returns against customers (code 914).
void ReferenciaCartao(dms::db::Connection& db) { Referencia(db, 96540, "CT", "DV", 914); }

// Ordering by LANCAMENTO gives the entries in the order they were posted: the debit is expected at
// index 0 and the credit, which refers back to it, at index 1.
std::vector<dms::db::Row> Lancamentos(dms::db::Connection& db, const Value& operacao) {
    return Linhas(db,
                  "select LANCAMENTO, CONTA, NATUREZA, VAL_LANCAMENTO, ANO_MES, DIA, DOCUMENTO, LCO_ORIGEM, "
                  "HIS_COMPLEMENTAR from CTB_LANCAMENTO where EMPRESA = 1 and REVENDA = 1 and OPERACAO = :O "
                  "order by LANCAMENTO",
                  {{"O", operacao}});
}

// Accounting can be switched on in two ways, and both are covered: by the fourth argument, or by
// IntegraPeloTitulo on the record while that argument is false. The operation passed in decides
// whether a new one is created: -1 asks for one, kRetorno is used as it is.
TEST_F(FinanceiroDevolucaoTest, DevolutionWithAccountingCreatesAFinanceOperationUnlessOneIsGiven) {
    NaDevolucao([](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
        Base(db);
        ReferenciaCartao(db);
        dms::TTituloOrigem r = Registro();
        // Differs from the "DE" that Registro sets, so the final check proves that the title's
        // status is copied from the record and is not a fixed value.
        r.StatusDevolucao = "PT";
        dev.GravaDevolucao(r, "FIREBIRD", -1, true, nullptr);  // costing formula: forced, new operation
        r.IntegraPeloTitulo = true;
        dev.GravaDevolucao(r, "FIREBIRD", kRetorno, false, nullptr);  // receivable per title: the given one
        ASSERT_FALSE(m.Erro);

        const auto d = Devolucoes(db);
        ASSERT_EQ(d.size(), 2u);
        // The operation must be present before its value is compared and used to look up the
        // GER_OPERACAO row.
        ASSERT_FALSE(d[0]["OPERACAO"].IsNull());
        EXPECT_NE(d[0]["OPERACAO"].AsInteger(), kRetorno);
        const dms::db::Row op = OperacaoCriada(db, d[0]["OPERACAO"]);
        EXPECT_EQ(op["DES_OPERACAO"].AsString(), "Operacao Financeira");
        EXPECT_EQ(op["USUARIO"].AsInteger(), 1);
        // The casts drop the fraction of the date value, which holds the time of day, so the
        // comparison is by calendar day.
        EXPECT_EQ(static_cast<int>(op["DTA_OPERACAO"].AsDateTime()), static_cast<int>(Processamento()));
        EXPECT_EQ(d[1]["OPERACAO"].AsInteger(), kRetorno);
        EXPECT_EQ(TituloGravado(db)["STATUS"].AsString(), "PT");
        // The first call has already removed the sale's link. The second finds nothing more to
        // remove and must leave the link of the other operation alone.
        EXPECT_EQ(Vinculos(db), 1);
    });
}

// Each writer with accounting takes its row's cross reference and posts the
// row under the writer's operation on the return's date (10/12/2026): the
// receivable's devolution (demo 1005: sales returns 3.2.01.001 against
// customers 1.1.02.001) as "D" under a new operation or "DN" under the
// return note's, its payment (demo 1006: cash 1.1.01.001 against customers)
// as "P", the trade-in advance's settlement ("AD", "PG", "P": code 911) as
// "P".
TEST_F(FinanceiroDevolucaoTest, WritersWithAccountingCarryTheirReferenceAndPostTheRow) {
    enum class Escritor { DevolucaoNova, DevolucaoDaNota, Pagamento, Troca };
    // One expected posting: the reference taken, the debit and credit accounts, the rounded amount
    // and the complementary text. The number at the end of that text is the row's own number, 1 in
    // all four cases because the title has no earlier rows.
    struct Caso {
        Escritor escritor;
        int referencia;
        const char* debito;
        const char* credito;
        double valor;
        const char* historico;
    };
    const std::vector<Caso> casos{
        {Escritor::DevolucaoNova, 1005, "3.2.01.001", "1.1.02.001", 100.00, "Devolução título 96500/01 CR nº 1"},
        {Escritor::DevolucaoDaNota, 1005, "3.2.01.001", "1.1.02.001", 100.00, "Devolução título 96500/01 CR nº 1"},
        {Escritor::Pagamento, 1006, "1.1.01.001", "1.1.02.001", 30.00, "Pagamento título 96500/01 CR nº 1"},
        {Escritor::Troca, 96541, "1.1.01.001", "2.1.03.001", 150.00, "Pagamento título 96520/00 AD nº 1"},
    };
    // Three of the cases use the same title number, and each expects exactly one row for it, so a
    // case must not see the rows of the one before.
    for (const Caso& caso : casos) {
        NaDevolucao([&](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
            const bool troca = caso.escritor == Escritor::Troca;
            // The trade-in case needs a title of type "AD" with instalment 0, which the record
            // spells "00"; the others use 96500 with instalment 1, spelled "01". Title and record
            // must agree for the writer to find the title.
            Base(db, troca ? "AD" : "CR", troca ? 96520 : 96500, troca ? 0 : 1);
            // Inserted in every case, though just the trade-in one is expected to pick it. The
            // receivable cases must still resolve to 1005 and 1006 with this reference present.
            Referencia(db, 96541, "AD", "PG", 911, {{"TIPO_COBRANCA", S("P")}});
            dms::TTituloOrigem r = troca ? Registro("AD", 96520, "00") : Registro("CR");
            r.IntegraPeloTitulo = true;
            // Replaces the default 30.004 so that the posting comes to the 150.00 listed in the
            // case table.
            if (troca) r.ValorPagamento = 150;
            // The payment and the trade-in settlement write to the same table, so this default
            // serves both; the two devolution cases change it.
            std::string tabela = "FIN_TITULO_PAGAMENTO";
            switch (caso.escritor) {
                case Escritor::DevolucaoNova:
                    dev.GravaDevolucao(r, "FIREBIRD", -1, false, nullptr);
                    tabela = "FIN_DEVOLUCAO";
                    break;
                case Escritor::DevolucaoDaNota:
                    dev.GravaDevolucao(r, "FIREBIRD", kRetorno, false, nullptr);
                    tabela = "FIN_DEVOLUCAO";
                    break;
                case Escritor::Pagamento:
                    dev.GravaPagamento(r, "FIREBIRD", nullptr);
                    break;
                case Escritor::Troca:
                    // Passing false says that more records follow, which keeps the leftover
                    // handling out of this case.
                    dev.BaixaAdiantamentoTroco(r, "FIREBIRD", false, nullptr);
                    break;
            }
            ASSERT_FALSE(m.Erro) << caso.referencia;
            const auto linhas = Linhas(db, "select * from " + tabela + " where EMPRESA = 1 and REVENDA = 1 and "
                                                                       "TITULO = :T and CLIENTE = :C",
                                       {{"T", r.Titulo}, {"C", kCliente}});
            ASSERT_EQ(linhas.size(), 1u);
            const dms::db::Row& linha = linhas[0];
            // For a devolution the reference is checked indirectly, through the accounts that its
            // posting uses.
            if (tabela == "FIN_TITULO_PAGAMENTO") {
                EXPECT_EQ(linha["REFCRUZADA"].AsInteger(), caso.referencia);
                EXPECT_EQ(linha["REVENDA_REFCRUZADA"].AsInteger(), 1);
            }
            // With a new operation the number is not known beforehand, so it is read from the row
            // and used to find the entries.
            if (caso.escritor == Escritor::DevolucaoDaNota) EXPECT_EQ(linha["OPERACAO"].AsInteger(), kRetorno);
            const auto l = Lancamentos(db, linha["OPERACAO"]);
            ASSERT_EQ(l.size(), 2u) << caso.referencia;
            EXPECT_EQ(l[0]["CONTA"].AsString(), caso.debito);
            EXPECT_EQ(l[0]["NATUREZA"].AsString(), "D");
            EXPECT_EQ(l[1]["CONTA"].AsString(), caso.credito);
            EXPECT_EQ(l[1]["NATUREZA"].AsString(), "C");
            // The credit entry names the debit entry's number as its origin, which ties the two
            // halves of the posting together.
            EXPECT_EQ(l[1]["LCO_ORIGEM"].AsInteger(), l[0]["LANCAMENTO"].AsInteger());
            for (const dms::db::Row& e : l) {
                EXPECT_DOUBLE_EQ(e["VAL_LANCAMENTO"].AsFloat(), caso.valor);
                // Year and month are packed into one number: 2026 * 100 + 12 = 202612, with the
                // day kept apart.
                EXPECT_EQ(e["ANO_MES"].AsInteger(), 202612);
                EXPECT_EQ(e["DIA"].AsInteger(), 10);
                EXPECT_EQ(e["HIS_COMPLEMENTAR"].AsString(), caso.historico);
            }
        });
    }
}

// A writer with accounting whose row has no cross reference writes nothing
// (no row, no operation, no status); one whose posting answers false (the
// reference names a code without accounts) sets Erro and leaves the
// title's status.
TEST_F(FinanceiroDevolucaoTest, WriterWithoutAReferenceOrWithAFailedPostingSetsErro) {
    enum class Escritor { Devolucao, Pagamento, Troca };
    // The two passes fail at different points. Without a reference the writer stops before its
    // insert; with a reference to an unknown code it inserts the row and fails afterwards, in the
    // posting.
    for (bool semConta : {false, true}) {
        for (Escritor escritor : {Escritor::Devolucao, Escritor::Pagamento, Escritor::Troca}) {
            NaDevolucao([&](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
                const bool troca = escritor == Escritor::Troca;
                Base(db, troca ? "AD" : "CT", troca ? 96520 : 96500, troca ? 0 : 1);
                // References naming a code that does not exist.
                if (semConta) {
                    Referencia(db, 96542, "CT", "DV", 96999);
                    Referencia(db, 96543, "CT", "PG", 96999, {{"TIPO_COBRANCA", S("P")}});
                    Referencia(db, 96544, "AD", "PG", 96999, {{"TIPO_COBRANCA", S("P")}});
                }
                // Counted after the setup, since the data may already hold operations; the check
                // below compares against this figure instead of zero.
                const double operacoes = Num(db, "select count(*) from GER_OPERACAO");
                dms::TTituloOrigem r = troca ? Registro("AD", 96520, "00") : Registro("CT");
                r.IntegraPeloTitulo = true;
                CallbackGravado cb;
                if (escritor == Escritor::Devolucao) dev.GravaDevolucao(r, "FIREBIRD", -1, false, &cb);
                if (escritor == Escritor::Pagamento) dev.GravaPagamento(r, "FIREBIRD", &cb);
                if (troca) dev.BaixaAdiantamentoTroco(r, "FIREBIRD", true, &cb);
                const std::string onde = std::to_string(static_cast<int>(escritor)) + (semConta ? " sem conta" : "");
                EXPECT_TRUE(m.Erro) << onde;
                // The record asks for "DE" and a settled advance would become "PT", so an
                // unchanged "EM" shows that the status update waits for a successful posting.
                EXPECT_EQ(TituloGravado(db, r.Titulo)["STATUS"].AsString(), "EM") << onde;
                EXPECT_EQ(Vinculos(db), 2) << onde;
                // The trade-in call passes true for the last record, so this also checks that a
                // failed settlement does not go on to create a difference title.
                EXPECT_EQ(dev.TitulosDiferenca.Count(), 0) << onde;
                const std::size_t linhas =
                    escritor == Escritor::Devolucao ? Devolucoes(db).size() : Pagamentos(db, r.Titulo).size();
                // A failed posting does not make the writer take its row back: one row is still
                // visible here. Undoing it is left to whoever owns the transaction and looks at
                // Erro.
                EXPECT_EQ(linhas, semConta ? 1u : 0u) << onde;
                if (!semConta) EXPECT_EQ(Num(db, "select count(*) from GER_OPERACAO"), operacoes) << onde;
                // Entries are searched by document, the title number as text, because no operation
                // can be relied on when the row was not written.
                EXPECT_EQ(Num(db, "select count(*) from CTB_LANCAMENTO where DOCUMENTO = :T", {{"T", std::to_string(r.Titulo)}}), 0)
                    << onde;
                // Stops here when no message arrived, since the next check reads the first
                // element.
                ASSERT_FALSE(cb.mensagens.empty()) << onde;
                // The first message tells the two causes apart. find returns npos when the text is
                // absent, so "not equal to npos" means the expected wording is there.
                EXPECT_NE(cb.mensagens[0].find(semConta ? "não tem as contas" : "Referência cruzada não encontrada"),
                          std::string::npos)
                    << cb.mensagens[0];
            });
        }
    }
}

// Payments and trade-in settlements with accounting take their reference
// through the session's finance registry: in a session without it they set
// Erro and write nothing, however well the accounting module would answer.
TEST_F(FinanceiroDevolucaoTest, PaymentsWithAccountingNeedTheSessionsFinanceRegistry) {
    for (const bool troca : {false, true}) {
        NaDevolucao([&](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
            Base(db, troca ? "AD" : "CR", troca ? 96520 : 96500, troca ? 0 : 1);
            Referencia(db, 96541, "AD", "PG", 911, {{"TIPO_COBRANCA", S("P")}});
            const int sessao = dms::transport::CurrentSession()->Id();
            auto& lista = dms::ListaUnitDatasnap()->ListofdmFinanceiroServer;
            // Takes the session's module out of the registry and keeps the pointer so that it can
            // be put back. A missing entry becomes null and fails the next line, before the guard
            // below could register a null module.
            dms::TdmFinanceiroServer* registro = lista.Take(sessao).value_or(nullptr);
            ASSERT_NE(registro, nullptr);
            // Puts the module back when the lambda ends, whether normally, through a failed ASSERT
            // or through an exception. Without it, later users of the same session would find no
            // finance module. The initializer below follows the order of the fields: slot, id,
            // modulo.
            struct Devolve {
                ~Devolve() { slot.Add(id, modulo); }
                dms::SessionSlot<dms::TdmFinanceiroServer*>& slot;
                int id;
                dms::TdmFinanceiroServer* modulo;
            } devolve{lista, sessao, registro};
            const double operacoes = Num(db, "select count(*) from GER_OPERACAO");
            dms::TTituloOrigem r = troca ? Registro("AD", 96520, "00") : Registro("CR");
            r.IntegraPeloTitulo = true;
            r.ValorPagamento = 150;
            CallbackGravado cb;
            if (troca)
                dev.BaixaAdiantamentoTroco(r, "FIREBIRD", false, &cb);
            else
                dev.GravaPagamento(r, "FIREBIRD", &cb);
            EXPECT_TRUE(m.Erro) << troca;
            EXPECT_TRUE(Pagamentos(db, r.Titulo).empty()) << troca;
            // An unchanged count shows that the reference is resolved before an operation is
            // created, so a failed lookup leaves no orphan operation behind.
            EXPECT_EQ(Num(db, "select count(*) from GER_OPERACAO"), operacoes) << troca;
            EXPECT_EQ(TituloGravado(db, r.Titulo)["STATUS"].AsString(), "EM") << troca;
        });
    }
}

TEST_F(FinanceiroDevolucaoTest, AfterAnErrorAccountingRecordsWriteNothingAndPlainOnesOnlyTheirRow) {
    NaDevolucao([](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
        Base(db);
        // Simulates a failure in an earlier step of the same run. The writers see the flag on
        // entry and are expected to behave differently with and without accounting.
        m.Erro = true;
        const double operacoesAntes = Num(db, "select count(*) from GER_OPERACAO");
        dms::TTituloOrigem r = Registro();
        dev.GravaDevolucao(r, "FIREBIRD", -1, true, nullptr);
        r.IntegraPeloTitulo = true;
        dev.GravaPagamento(r, "FIREBIRD", nullptr);
        EXPECT_TRUE(Devolucoes(db).empty());
        EXPECT_TRUE(Pagamentos(db).empty());
        EXPECT_EQ(Num(db, "select count(*) from GER_OPERACAO"), operacoesAntes);

        // The same record without accounting now does get its rows inserted, but everything that
        // follows the insert is skipped.
        r.IntegraPeloTitulo = false;
        dev.GravaDevolucao(r, "FIREBIRD", -1, false, nullptr);
        dev.GravaPagamento(r, "FIREBIRD", nullptr);
        EXPECT_EQ(Devolucoes(db).size(), 1u);
        EXPECT_EQ(Pagamentos(db).size(), 1u);
        EXPECT_EQ(TituloGravado(db)["STATUS"].AsString(), "EM");  // no status update
        EXPECT_EQ(Vinculos(db), 2);                               // no link removal
        // The successful plain inserts must not clear the flag, or the caller would lose the
        // earlier failure.
        EXPECT_TRUE(m.Erro);
    });
}

TEST_F(FinanceiroDevolucaoTest, FailedDevolutionInsertSetsErroAndSkipsTheStatus) {
    NaDevolucao([](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
        Base(db);
        dms::TTituloOrigem r = Registro();
        r.HistoricoDevolucao = std::string(600, 'x');  // longer than the column
        // The database error must not reach the caller as an exception. The writer turns it into
        // Erro, so callers have to check that flag after each call.
        EXPECT_NO_THROW(dev.GravaDevolucao(r, "FIREBIRD", -1, false, nullptr));
        EXPECT_TRUE(m.Erro);
        EXPECT_TRUE(Devolucoes(db).empty());
        EXPECT_EQ(TituloGravado(db)["STATUS"].AsString(), "EM");
        EXPECT_EQ(Vinculos(db), 2);
    });
}

TEST_F(FinanceiroDevolucaoTest, PaymentIsNumberedAfterTheTitlesLastPayment) {
    NaDevolucao([](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
        Base(db, "CR");
        // An existing payment numbered 3 with none before it: the next must be 4, the highest
        // number plus one. Counting the rows would give 2.
        Pagamento(db, "CR", 96500, 1, 10, 3);
        dms::TTituloOrigem r = Registro("CR");
        // The two calls carry different statuses, "PP" and then "PT", so the final check shows
        // that the later payment's status replaces the earlier one.
        r.StatusDevolucao = "PP";
        dev.GravaPagamento(r, "FIREBIRD", nullptr);
        r.IntegraPeloTitulo = true;
        r.StatusDevolucao = "PT";
        dev.GravaPagamento(r, "FIREBIRD", nullptr);
        ASSERT_FALSE(m.Erro);

        const auto p = Pagamentos(db);
        ASSERT_EQ(p.size(), 3u);
        // Index 0 is the payment inserted by the test; the writer's rows start at 1, first the
        // plain one and then the one with accounting.
        const dms::db::Row& plano = p[1];
        EXPECT_EQ(plano["NRO_PAGAMENTO"].AsInteger(), 4);
        EXPECT_EQ(plano["TIPO_COBRANCA"].AsString(), "P");
        EXPECT_EQ(plano["USUARIO"].AsInteger(), 1);
        EXPECT_EQ(plano["DEPARTAMENTO"].AsInteger(), 4);
        EXPECT_EQ(plano["DTA_PAGAMENTO"].AsDateTime(), DataRetorno());
        EXPECT_EQ(plano["DTA_CONTABIL"].AsDateTime(), DataRetorno());
        EXPECT_DOUBLE_EQ(plano["VAL_PAGAMENTO"].AsFloat(), 30.00);
        for (const char* zero : {"VAL_ACRESCIMO", "VAL_DESCONTO", "VAL_MULTA", "VAL_HOLD_BACK", "VAL_CONTRIBUICAO",
                                 "VAL_FLOOR_PLAN", "VAL_BONUS"})
            EXPECT_EQ(plano[zero].AsFloat(), 0) << zero;
        EXPECT_EQ(plano["REVENDA_PAGAMENTO"].AsInteger(), 1);
        // Without accounting the payment has neither an operation nor a cross reference, unlike
        // the next row.
        EXPECT_TRUE(plano["OPERACAO"].IsNull());
        EXPECT_TRUE(plano["REFCRUZADA"].IsNull());

        const dms::db::Row& contabil = p[2];
        EXPECT_EQ(contabil["NRO_PAGAMENTO"].AsInteger(), 5);
        ASSERT_FALSE(contabil["OPERACAO"].IsNull());
        EXPECT_EQ(OperacaoCriada(db, contabil["OPERACAO"])["DES_OPERACAO"].AsString(), "Operacao Financeira");
        EXPECT_EQ(TituloGravado(db)["STATUS"].AsString(), "PT");
        EXPECT_TRUE(Devolucoes(db).empty());
    });
}

// Trade-in advance 96520/0: settled in a new operation; the advance left
// over after the last record becomes a difference title.
TEST_F(FinanceiroDevolucaoTest, TradeInAdvanceIsSettledInANewOperationAndTheLeftoverBecomesATitle) {
    NaDevolucao(
        [](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
            Base(db, "AD", 96520, 0);
            // Sets the number that the difference title must follow: 96531 is the highest, so the
            // new title is expected as 96532, although the settled advance itself is 96520.
            Insere(db, "FIN_TITULO", Titulo("AD", 96531, 0, 10));  // the customer's highest advance so far
            Parametros(db, {{"TIPO_DEVOLUCAO_AUTOMATICA", I(2)}, {"ORIGEM_AD", I(8)}, {"ORIGEM_CP", I(7)}});
            // The two references are alike except for the bank. The condition has bank 2, so 96545
            // must be chosen; a lookup that ignored the bank could return 96546.
            for (const auto& [ref, banco] : {std::pair{96545, 2}, std::pair{96546, 3}})
                Referencia(db, ref, "AD", "LC", 911, {{"TIPO_COBRANCA", S("S")}, {"BANCO", I(banco)}, {"ORIGEM", I(8)}});
            dms::TTituloOrigem r = Registro("AD", 96520, "00");
            r.ValorPagamento = 150;
            r.StatusDevolucao = "EM";  // not used: a settled advance is paid
            // The part of the advance that no record has used up. It is held on the module, not on
            // the record, and becomes the value of the difference title.
            m.ValorAdTroco = 50;
            dev.BaixaAdiantamentoTroco(r, "FIREBIRD", true, nullptr);
            ASSERT_FALSE(m.Erro);

            const auto p = Pagamentos(db, 96520);
            ASSERT_EQ(p.size(), 1u);
            EXPECT_EQ(p[0]["NRO_PAGAMENTO"].AsInteger(), 1);
            EXPECT_DOUBLE_EQ(p[0]["VAL_PAGAMENTO"].AsFloat(), 150);
            ASSERT_FALSE(p[0]["OPERACAO"].IsNull());
            EXPECT_EQ(OperacaoCriada(db, p[0]["OPERACAO"])["USUARIO"].AsInteger(), 1);
            EXPECT_EQ(TituloGravado(db, 96520)["STATUS"].AsString(), "PT");

            // The count must be right before Items(0) is read.
            ASSERT_EQ(dev.TitulosDiferenca.Count(), 1);
            const dms::TTituloDiferenca& d = dev.TitulosDiferenca.Items(0);
            EXPECT_EQ(d.Tipo, "AD");
            EXPECT_EQ(d.PagarReceber, "P");
            EXPECT_EQ(d.Titulo, 96532);
            EXPECT_EQ(d.Duplicata, "00");
            EXPECT_NEAR(d.ValorTitulo, 50, 1e-6);
            EXPECT_EQ(d.Origem, "8");
            EXPECT_EQ(d.TipoCobranca, "S");  // the condition has a bank
            // Thirty days from 9 December 2026 give 8 January 2027. The count starts on that day
            // and not on the return's date, 10 December.
            EXPECT_EQ(d.DataVencimento, Dia(2026, 12, 9) + 30);
            EXPECT_EQ(d.Historico,
                      "Título gerado no processo de devolução automática referente ao adiantamento de troco na "
                      "troca 96520 - 00");
            EXPECT_EQ(d.Cliente, kCliente);
            // The leftover title belongs to the return note's operation, not to the new one
            // created for the settlement. Its department is likewise 2 and not the record's 4.
            EXPECT_EQ(d.Operacao, kRetorno);
            EXPECT_EQ(d.Departamento, 2);
            EXPECT_EQ(d.Autorizacao, "S");
            EXPECT_EQ(d.Status, "EM");
            EXPECT_EQ(d.Banco, "2");
            EXPECT_EQ(d.Condicao, "96540");
            EXPECT_TRUE(d.IntegraPeloTitulo);
            EXPECT_EQ(d.RefCruzada, "96545");  // "AD", "LC", collection "S", bank 2, origin 8
            EXPECT_EQ(d.RevendaRefCruzada, 1);
        },
        Nota(), Condicao({{"BANCO", I(2)}, {"INT_CONTABIL_DEV", S("T")}}));
}

// The driver settles the trade-in advances after the dispatcher walked past
// the last return condition: the leftover title still takes that condition
// (bank, cash box, condition, accounting per title) and its instalment days.
TEST_F(FinanceiroDevolucaoTest, TradeInLeftoverAfterTheWalkTakesTheLastReturnCondition) {
    NaDevolucao([](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
        Base(db, "AD", 96520, 0);
        // With 1 here the leftover becomes a "CP" title; the previous test sets 2 and gets an "AD"
        // one.
        Parametros(db, {{"TIPO_DEVOLUCAO_AUTOMATICA", I(1)}, {"ORIGEM_CP", I(7)}});
        // The two conditions differ in number, cash box, bank and accounting, so each value
        // checked below shows that the second one was used.
        m.cdsCondicoesNota.Preenche(
            {Linha(Condicao()),
             Linha(
                 Condicao({{"CONDICAO", I(96541)}, {"CAIXA", I(3)}, {"BANCO", I(2)}, {"INT_CONTABIL_DEV", S("T")}}))});
        // Two instalments of 15 and 40 days: the due date must come from the last, 9 December 2026
        // plus 40 days, which is 18 January 2027.
        m.cdsCondicaoDias.Preenche({Linha({{"QUANTIDADE_DIAS", I(15)}}), Linha({{"QUANTIDADE_DIAS", I(40)}})});
        // Moves both copies past their last row, the state in which the writer finds them after
        // the walk. It has to reach the last row from there without a current one.
        for (dms::CopiaMemoria* c : {&m.cdsCondicoesNota, &m.cdsCondicaoDias})
            while (!c->Eof()) c->Next();
        m.ValorAdTroco = 50;
        dev.BaixaAdiantamentoTroco(Registro("AD", 96520, "00"), "FIREBIRD", true, nullptr);
        ASSERT_FALSE(m.Erro);

        ASSERT_EQ(dev.TitulosDiferenca.Count(), 1);
        const dms::TTituloDiferenca& d = dev.TitulosDiferenca.Items(0);
        EXPECT_EQ(d.Tipo, "CP");
        EXPECT_EQ(d.Condicao, "96541");
        EXPECT_EQ(d.Caixa, "3");
        EXPECT_EQ(d.Banco, "2");
        // This condition has both a cash box and a bank, and "C" shows that the cash box takes
        // precedence; the previous test, with a bank, gets "S".
        EXPECT_EQ(d.TipoCobranca, "C");  // the condition has a cash box
        EXPECT_TRUE(d.IntegraPeloTitulo);
        EXPECT_EQ(d.DataVencimento, Dia(2026, 12, 9) + 40);
        // The copies are left where the walk left them.
        EXPECT_TRUE(m.cdsCondicoesNota.Eof());
        EXPECT_TRUE(m.cdsCondicaoDias.Eof());
    });
}

TEST_F(FinanceiroDevolucaoTest, TradeInLeftoverNeedsTheLastRecordAndMoreThanATenthOfACent) {
    // One run of the settlement: the amount to settle, whether the record is the last, the
    // leftover on the module, and the number of payment rows and difference titles expected.
    struct Caso {
        double pagamento;
        bool ultimo;
        double sobra;
        int pagamentos;
        int diferencas;
    };
    // The first case shows that the leftover does not depend on a payment being written. The last
    // sits right on the limit: 0.001 gives no title, so the leftover has to be larger than that.
    const std::vector<Caso> casos{
        {0, true, 50, 0, 1},       // nothing to settle, leftover still becomes a title
        {150, false, 50, 1, 0},    // not the last record
        {150, true, 0.001, 1, 0},  // leftover too small
    };
    for (const Caso& caso : casos) {
        NaDevolucao([&](Modulo& m, Devolucao& dev, dms::db::Connection& db) {
            Base(db, "AD", 96520, 0);
            dms::TTituloOrigem r = Registro("AD", 96520, "00");
            r.ValorPagamento = caso.pagamento;
            m.ValorAdTroco = caso.sobra;
            dev.BaixaAdiantamentoTroco(r, "FIREBIRD", caso.ultimo, nullptr);
            EXPECT_EQ(static_cast<int>(Pagamentos(db, 96520).size()), caso.pagamentos) << caso.pagamento;
            EXPECT_EQ(dev.TitulosDiferenca.Count(), caso.diferencas) << caso.pagamento << caso.ultimo;
            // The title is marked as paid just when a payment row was written; with nothing to
            // settle it keeps "EM", even though a difference title is created.
            EXPECT_EQ(TituloGravado(db, 96520)["STATUS"].AsString(), caso.pagamentos ? "PT" : "EM");
        });
    }
}

}  // namespace
}  // namespace devolucao_teste
