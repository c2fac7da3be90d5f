// The finance registry's questions over the wire, with figures worked out by
// hand from the demo registries: balances, payments and returned cheques of
// a title, the change authorisation, the status update, the finance
// operation and its error report, registers and banks open for posting,
// closed books, the integration branch, the processing-date limit, the
// user's default branch, a customer's totals, cross references and the
// finance parameters.
#include <mutex>
#include <string>
#include <vector>

#include "dms/db/connection.h"
#include "financeiro_teste.h"
#include "kdt/dates.h"

namespace {

using namespace dms::cadastrofinanceiro::teste;
using dms::client::ServerError;

// Each test opens a session with Sessao, calls finance methods by name and compares the answers
// with literal figures. Chama is used where just the result matters; c->Call is used where the
// method also answers through its parameters, read back from r.params by position. A Funcao object
// grants a numbered right while it is in scope, so the same call can be tried without and with it.
// Several tests change demo rows through Dml and set them back before they end, because the
// expected figures depend on those rows.
class FinanceiroOperacoesTest : public FinanceiroSuite {};

TEST_F(FinanceiroOperacoesTest, TheTitleFiguresAreTheValueLessPaymentsAndReturns) {
    auto c = Sessao();
    struct Caso {
        std::string nome, tipo, titulo;
        long long cliente;
        std::string duplicata;
        double valor, saldo, pago, devolvido;
    };
    // The face value comes from the caller. The cash title answers a balance of 0 although nothing
    // is found paid, so a zero ValorPago does not mean the title is open. For the advance
    // ValorDevolvido answers 0, yet its 50.00 return still lowers the balance: 700 - 100 - 50 =
    // 550. An empty key part gives zeros whatever value was sent.
    const std::vector<Caso> casos{
        // 1,000.00 - (1,000.00 paid - 400.00 cheque returned)
        {"cheque devolvido em parte", "CH", "44001", 44000100001, "01", 1000, 400, 1000, 400},
        {"caixa", "CX", "44002", 44000100001, "01", 250, 0, 0, 0},
        // 700.00 - (100.00 paid + 50.00 returned)
        {"adiantamento", "AD", "44020", 44000200002, "00", 700, 550, 100, 0},
        {"duplicata vazia", "CH", "44001", 44000100001, "", 1000, 0, 0, 0},
        {"titulo em branco", "CH", "  ", 44000100001, "01", 1000, 0, 0, 0},
        {"cliente zero", "CH", "44001", 0, "01", 1000, 0, 0, 0},
        {"titulo sem movimento", "CR", "44999", 44000100001, "01", 80, 80, 0, 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The six values are the title's key in the order the methods take them: company, branch,
        // type, title, customer, instalment.
        const Json chave{1, 1, caso.tipo, caso.titulo, caso.cliente, caso.duplicata};
        // SaldoAPagar takes the same key with the face value as a seventh argument, so a copy is
        // extended and chave stays at six for the two calls that follow.
        Json saldo = chave;
        saldo.push_back(caso.valor);
        EXPECT_DOUBLE_EQ(Chama(*c, "SaldoAPagar", saldo).get<double>(), caso.saldo);
        EXPECT_DOUBLE_EQ(Chama(*c, "ValorPago", chave).get<double>(), caso.pago);
        EXPECT_DOUBLE_EQ(Chama(*c, "ValorDevolvido", chave).get<double>(), caso.devolvido);
    }
}

TEST_F(FinanceiroOperacoesTest, AChangeIsAuthorisedWithTheStatusAndTheOpenBalance) {
    auto c = Sessao();
    // Positions 7 and 8 are the open balance and the status; the method writes both, so they are
    // read from r.params and not from the result.
    auto r = c->Call(kFinanceiro, "AutorizaAlteracao", {1, 1, "CR", "44003", 44000100001, "01", 500.0, 0.0, ""});
    EXPECT_EQ(r.params[8], "CA");
    EXPECT_DOUBLE_EQ(r.params[7].get<double>(), 0);
    // The balance and status sent here, 1.0 and "EM", differ from the expected 80 and empty text,
    // which shows that the method overwrites both even when it finds no status.
    r = c->Call(kFinanceiro, "AutorizaAlteracao", {1, 1, "CR", "44999", 44000100001, "01", 80.0, 1.0, "EM"});
    EXPECT_EQ(r.params[8], "");
    EXPECT_DOUBLE_EQ(r.params[7].get<double>(), 80);
    // A blank title has no status and nothing open.
    r = c->Call(kFinanceiro, "AutorizaAlteracao", {1, 1, "CR", " ", 44000100001, "01", 80.0, 1.0, "EM"});
    EXPECT_EQ(r.params[8], "");
    EXPECT_DOUBLE_EQ(r.params[7].get<double>(), 0);
    // The open 400.00 is the returned cheque: of 1,000.00 paid, 400.00 came back, so 1,000.00 -
    // 600.00 is left.
    r = c->Call(kFinanceiro, "AutorizaAlteracao", {1, 1, "CH", "44001", 44000100001, "01", 1000.0, 0.0, ""});
    EXPECT_EQ(r.params[8], "PT");
    EXPECT_DOUBLE_EQ(r.params[7].get<double>(), 400);
}

TEST_F(FinanceiroOperacoesTest, TheTitleOfThePacketsRowTakesTheStatusBound) {
    auto c = Sessao();
    // Builds the wire form of a one-row packet. The row's values are matched to the fields by
    // position, so linha must follow the order of the name list below. The fields are declared as
    // strings even though some values are sent as numbers.
    auto pacote = [](Json linha) {
        Json campos = Json::array();
        for (const char* f : {"EMPRESA", "REVENDA", "TITULO", "DUPLICATA", "CLIENTE", "TIPO"})
            campos.push_back({{"name", f}, {"type", "string"}, {"size", 10}});
        return Json{{"$packet", {{"fields", campos}, {"rows", Json::array({linha})}}}};
    };
    // This is the second instalment of title 44010. The first shares every other key value, so it
    // serves as the control row that an update by an incomplete key would also change.
    const Json segunda = Json::array({1, 1, 44010, "02", 44000100001, "CP"});
    auto statusDe = [&](const std::string& dup) {
        return Texto(*c, "select STATUS from FIN_TITULO where TITULO = 44010 and DUPLICATA = '" + dup + "'");
    };
    // The answer is a plain true or false, so the stored status is read back separately to see
    // which row changed.
    EXPECT_EQ(Chama(*c, "AtualizaTitulo", {pacote(segunda), "PP"}), true);
    EXPECT_EQ(statusDe("02"), "PP");
    EXPECT_EQ(statusDe("01"), "EM");
    // The form with the quotes of an SQL literal sets the same code.
    EXPECT_EQ(Chama(*c, "AtualizaTitulo", {pacote(segunda), "'LP'"}), true);
    EXPECT_EQ(statusDe("02"), "LP");
    // A text that is not a literal is a value, never part of the statement.
    EXPECT_EQ(Chama(*c, "AtualizaTitulo", {pacote(segunda), "EM' where 1=1 --"}), false);
    EXPECT_EQ(statusDe("01"), "EM");
    // A packet without the key fields is an error answered as false.
    EXPECT_EQ(Chama(*c, "AtualizaTitulo", {Json{{"$packet", {{"fields", Json::array()}, {"rows", Json::array()}}}}, "PT"}),
              false);
    // Puts instalment 02 back to "EM" after the earlier calls left it at "LP".
    EXPECT_EQ(Chama(*c, "AtualizaTitulo", {pacote(segunda), "EM"}), true);
}

TEST_F(FinanceiroOperacoesTest, ANewOperationIsWrittenAndATakenNumberIsReportedNotRaised) {
    auto c = Sessao();
    std::vector<Json> mensagens;
    // Stands in for the client's callback: it keeps each value the server sends and answers true.
    // An empty list after a call therefore means that nothing was reported.
    const auto guarda = [&](const std::string&, const Json& v) {
        mensagens.push_back(v);
        return Json(true);
    };
    auto r = c->Call(kFinanceiro, "GravaNovaOperacao", {1, 1, 44201, Json{{"$callback", "cb"}}}, guarda);
    EXPECT_TRUE(mensagens.empty());
    // The caller sends just the company, branch and number; the description and the user, here 1
    // from the session, are filled in by the server.
    EXPECT_EQ(Texto(*c, "select DES_OPERACAO || '|' || USUARIO from GER_OPERACAO where OPERACAO = 44201"),
              "Operacao Financeira|1");

    // Number 44200 is already in the demo registry, so the insert fails. The failure must arrive
    // as one callback message with a null result; an exception would end the test at this call.
    r = c->Call(kFinanceiro, "GravaNovaOperacao", {1, 1, 44200, Json{{"$callback", "cb"}}}, guarda);
    EXPECT_EQ(r.result, Json(nullptr));
    ASSERT_EQ(mensagens.size(), 1u);
    // The report may arrive as JSON text under "$raw" or as an object already parsed; both are
    // brought to one form before the fields are compared.
    const Json relatorio = mensagens[0].contains("$raw") ? Json::parse(mensagens[0]["$raw"].get<std::string>())
                                                         : mensagens[0];
    EXPECT_EQ(relatorio["PForm"], "dmFinanceiroServer");
    EXPECT_EQ(relatorio["PMens"], "Erro ao incluir operação.");
    EXPECT_NE(relatorio["PSQL"].get<std::string>().find("GER_OPERACAO"), std::string::npos);
    EXPECT_FALSE(relatorio["PEmesage"].get<std::string>().empty());
    EXPECT_EQ(relatorio["PUsuario"], "1");
    EXPECT_EQ(relatorio["PEmpresa"], "1");
    EXPECT_EQ(relatorio["PRevenda"], "1");
    // One row with its old date shows that the failed insert neither added a second operation nor
    // overwrote the existing one.
    EXPECT_EQ(Conta(*c, "GER_OPERACAO", "OPERACAO = 44200"), 1);
    EXPECT_EQ(Texto(*c, "select DTA_OPERACAO from GER_OPERACAO where OPERACAO = 44200"), "01/06/2026");
    // Without this delete, a later run on the same database would find 44201 taken and the first
    // half of the test would fail.
    Dml(*c, "delete from GER_OPERACAO where OPERACAO = 44201");

    EXPECT_EQ(Chama(*c, "OperacaoUnica", {1, 1, 44100}), false);  // two invoices
    EXPECT_EQ(Chama(*c, "OperacaoUnica", {1, 1, 44999}), true);
}

TEST_F(FinanceiroOperacoesTest, ARegistersDayIsOpenUnlessClosedAndClosedDaysOfATreasuryNeedTheRight) {
    auto c = Sessao();
    struct Caso {
        int caixa;
        std::string data;
        bool aberto, comFuncao;  // without and with function 270
    };
    const std::vector<Caso> casos{
        {4401, "01/06/2026", true, true},    // open day
        {4401, "02/06/2026", false, false},  // closed day of an operational register
        {4402, "02/06/2026", false, true},   // closed day of a non-operational register
        {4401, "03/06/2026", false, false},  // no balance row
    };
    // The same four cases run twice, first without the right and then with it. Only the closed day
    // of register 4402 changes its answer between the passes.
    for (const bool funcao : {false, true}) {
        // Declared outside the inner loop so that the right lasts for all the cases of the second
        // pass; on the first pass it stays empty and grants nothing.
        std::unique_ptr<Funcao> direito;
        if (funcao) direito = std::make_unique<Funcao>(*c, 270);
        for (const Caso& caso : casos) {
            SCOPED_TRACE(std::to_string(caso.caixa) + " " + caso.data + (funcao ? " com 270" : ""));
            EXPECT_EQ(Chama(*c, "VerificaCaixaAberto", {1, 1, caso.caixa, caso.data}),
                      funcao ? caso.comFuncao : caso.aberto);
        }
    }
    EXPECT_EQ(Chama(*c, "CaixaInativo", {1, 1, 4401}), false);
    EXPECT_EQ(Chama(*c, "CaixaInativo", {1, 1, 4402}), true);
    // An unknown register answers false like an active one, so false does not prove that the
    // register exists.
    EXPECT_EQ(Chama(*c, "CaixaInativo", {1, 1, 4499}), false);
}

TEST_F(FinanceiroOperacoesTest, ABankTakesPostingsAfterItsClosingDateOrWithTheRight) {
    auto c = Sessao();
    struct Caso {
        int banco, usuario;
        std::string data;
        bool aberto;
    };
    // The closing date itself is still closed: for bank 4401 the 30th of June is refused and the
    // 1st of July is accepted. A bank that does not exist counts as open, so this answer is no
    // check of the bank number.
    const std::vector<Caso> casos{
        {4401, 1, "30/06/2026", false}, {4401, 1, "29/06/2026", false}, {4401, 1, "01/07/2026", true},
        {4402, 1, "01/01/2000", true},  // no closing date
        {4499, 1, "01/01/2000", true},  // no such bank
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::to_string(caso.banco) + " " + caso.data);
        EXPECT_EQ(Chama(*c, "BancoAbertoLancamento", {1, 1, caso.banco, caso.usuario, caso.data}), caso.aberto);
    }
    {
        Funcao direito(*c, 291);
        EXPECT_EQ(Chama(*c, "BancoAbertoLancamento", {1, 1, 4401, 1, "30/06/2026"}), true);
        // The right is the named user's: user 2 does not hold it.
        EXPECT_EQ(Chama(*c, "BancoAbertoLancamento", {1, 1, 4401, 2, "30/06/2026"}), false);
    }
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaTaxaAdministrativa", {1, 1, 4401}).get<double>(), 2.75);
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaTaxaAdministrativa", {1, 1, 4402}).get<double>(), 0);
    // An unknown bank gives a rate of 0, the same answer as bank 4402, instead of an error.
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaTaxaAdministrativa", {1, 1, 4499}).get<double>(), 0);
}

TEST_F(FinanceiroOperacoesTest, BooksAreClosedUpToTheirDateOfTheBranchWhoseBooksApply) {
    auto c = Sessao();
    struct Caso {
        std::string tipo, data;
    };
    // The third argument picks which book's date is answered. 30/12/1899 is day zero of Delphi
    // date-times and is the answer for no date, also for an unknown or empty type. "Diario"
    // answers the same as "D".
    const std::vector<Caso> casos{
        {"A", "31/01/2026"}, {"C", "31/03/2026"}, {"D", "31/05/2026 18:30:00"}, {"Diario", "31/05/2026 18:30:00"},
        {"N", "30/12/1899"},  // no date
        {"P", "30/04/2026"}, {"R", "30/05/2026"}, {"T", "28/02/2026"}, {"X", "30/12/1899"}, {"", "30/12/1899"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.tipo);
        EXPECT_EQ(Chama(*c, "DataDiario", {1, 44, caso.tipo}), caso.data);
    }
    EXPECT_EQ(Chama(*c, "DataDiario", {1, 45, "R"}), "30/12/1899");
    // With the time of day removed the answer is the bare date, so the time appears in the text
    // only when the stored value has one. The next update but one restores 18:30.
    Dml(*c, "update FAT_NUMERACAO_LIVROS set DTA_LIVRO_DIARIO = '2026-05-31' where EMPRESA = 1 and REVENDA = 44");
    EXPECT_EQ(Chama(*c, "DataDiario", {1, 44, "D"}), "31/05/2026");
    Dml(*c, "update FAT_NUMERACAO_LIVROS set DTA_LIVRO_DIARIO = '2026-05-31 18:30:00' where EMPRESA = 1 and REVENDA = 44");
    {
        Funcao direito(*c, 121);
        // With function 121 the branch's real date, 30/05/2026, is replaced by day zero, so its
        // holder sees no closing date.
        EXPECT_EQ(Chama(*c, "DataDiario", {1, 44, "R"}), "30/12/1899");
    }

    // The session's branch follows the books of its integration branch.
    struct Integracao {
        std::string considera, integracao;
        int revendaTitulo, esperada;
    };
    // With "S" and no integration branch, the title's branch 2 is taken; title branch 0 falls back
    // to the session's own branch 1. With "N" the title's branch is ignored: 44 wins over 2. An
    // integration branch of 0 counts as none, which gives 1.
    const std::vector<Integracao> integracoes{
        {"S", "NULL", 0, 1}, {"S", "NULL", 2, 2}, {"S", "44", 0, 44}, {"N", "44", 2, 44}, {"N", "0", 2, 1},
    };
    for (const Integracao& i : integracoes) {
        SCOPED_TRACE(i.considera + " " + i.integracao + " " + std::to_string(i.revendaTitulo));
        // The integration branch goes into the statement without quotes so that the text NULL
        // becomes a real null and 44 a number.
        Dml(*c, "update GER_REVENDA set CONSIDERA_DATA_REVENDA_TITULO = '" + i.considera +
                    "', REVENDA_INTEGRACAO_CONTABIL = " + i.integracao + " where EMPRESA = 1 and REVENDA = 1");
        EXPECT_EQ(Chama(*c, "RevendaIntegracao", {i.revendaTitulo}), i.esperada);
    }
    // Branch 1 is pointed at 44 and must answer the date of that branch's books. The reset to NULL
    // afterwards both restores the row and shows that branch 1 has no such date of its own.
    Dml(*c, "update GER_REVENDA set CONSIDERA_DATA_REVENDA_TITULO = NULL, REVENDA_INTEGRACAO_CONTABIL = 44 "
            "where EMPRESA = 1 and REVENDA = 1");
    EXPECT_EQ(Chama(*c, "DataDiario", {1, 1, "R"}), "30/05/2026");
    Dml(*c, "update GER_REVENDA set REVENDA_INTEGRACAO_CONTABIL = NULL where EMPRESA = 1 and REVENDA = 1");
    EXPECT_EQ(Chama(*c, "DataDiario", {1, 1, "R"}), "30/12/1899");
}

TEST_F(FinanceiroOperacoesTest, TheProcessingLimitIsTheLastDayOfTheDatabasesMonthUnlessTheUserHasNone) {
    auto c = Sessao();
    // The date is taken from the database, since the limit follows its clock and not that of the
    // machine running the test. The text is year-month-day, so the year is at position 0 and the
    // month at 5.
    const std::string hoje = Texto(*c, "select cast(CURRENT_DATE as varchar(10)) from RDB$DATABASE");
    // Starting from day 1 is enough because UltimoDia moves to the month's end: 2026-02-14 becomes
    // 01/02/2026 and then 28/02/2026.
    const double data = kdt::EncodeDate(std::stoi(hoje.substr(0, 4)), std::stoi(hoje.substr(5, 2)), 1);
    const std::string ultimo = kdt::FormatDateTime("dd/mm/yyyy", kdt::UltimoDia(data));
    EXPECT_EQ(Chama(*c, "DataProcessamento", {1, 1}), ultimo);
    EXPECT_EQ(Chama(*c, "DataProcessamento", {9, 9}), ultimo);
    Funcao direito(*c, 549);
    // The empty text means that the user has no limit; a caller must not try to read it as a date.
    EXPECT_EQ(Chama(*c, "DataProcessamento", {1, 1}), "");
}

TEST_F(FinanceiroOperacoesTest, AUsersDefaultBranchIsItsRowMarkedDefault) {
    auto c = Sessao();
    auto r = c->Call(kFinanceiro, "EmpresaRevendaUsuario", {4401, 0, 0});
    EXPECT_EQ(r.params[1], 1);
    EXPECT_EQ(r.params[2], 1);
    // The row not marked as default goes in first and for branch 1, the same answer as before the
    // inserts. Getting branch 2 next therefore shows that the mark decides, not the order of the
    // rows.
    Dml(*c, "insert into GER_USUARIO_REVENDA (USUARIO, EMPRESA, REVENDA, PADRAO) values (4401, 1, 1, 'N')");
    Dml(*c, "insert into GER_USUARIO_REVENDA (USUARIO, EMPRESA, REVENDA, PADRAO) values (4401, 1, 2, 'S')");
    r = c->Call(kFinanceiro, "EmpresaRevendaUsuario", {4401, 0, 0});
    EXPECT_EQ(r.params[1], 1);
    EXPECT_EQ(r.params[2], 2);
    Dml(*c, "delete from GER_USUARIO_REVENDA where USUARIO = 4401");
}

TEST_F(FinanceiroOperacoesTest, ACustomersTotalsFollowTypeSituationLineAndBranchFilter) {
    auto c = Sessao();
    struct Caso {
        long long cliente;
        int linha;
        std::string tipo, situacao, filtro;
        double total;
    };
    // The filter is written as company.branch, and an empty one leaves the branch open. The cash
    // case sends a meaningless situation to show that it plays no part there. The settled cheque
    // gives 1,000.00 - 400.00 = 600.00.
    const std::vector<Caso> casos{
        // Payable advances of line 2 due from today, collection other than
        // "O": 700.00 - 100.00 paid - 50.00 returned.
        {44000200002, 2, "AD", "AV", "", 550},
        {44000200002, 2, "AD", "AV", "1.1", 550},
        {44000200002, 2, "AD", "AV", "1.2", 0},
        // Line 1 of advances asks the receivable ones: 80.00.
        {44000200002, 1, "AD", "AV", "", 80},
        // Overdue payable advances: the one of 2000.
        {44000200002, 2, "AD", "VE", "", 70},
        // Line 3 keeps only own-collection advances: the one of 90.00.
        {44000200002, 3, "AD", "AV", "", 90},
        // Payments of the settled advances.
        {44000200002, 2, "AD", "PG", "", 0},
        // Cash titles: settled, due by today, without a payment.
        {44000100001, 1, "CX", "qualquer", "", 250},
        // Settled cheques: the paid amount less the returned cheque.
        {44000100001, 1, "CH", "PG", "", 600},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::to_string(caso.cliente) + " " + std::to_string(caso.linha) + " " + caso.tipo + " " +
                     caso.situacao + " [" + caso.filtro + "]");
        EXPECT_DOUBLE_EQ(Chama(*c, "PegaValor", {caso.cliente, caso.linha, caso.tipo, caso.situacao, caso.filtro})
                             .get<double>(),
                         caso.total);
    }
    for (const std::string filtro : {"1.1) or (1 = 1", "1.1; delete from FIN_TITULO"}) {
        SCOPED_TRACE(filtro);
        // A filter holding more than company.branch must end in an error; a total of 0 would look
        // like a valid answer.
        EXPECT_THROW(c->Call(kFinanceiro, "PegaValor", {44000200002, 2, "AD", "AV", filtro}), ServerError);
    }
}

TEST_F(FinanceiroOperacoesTest, AFinanceParameterIsReadOnlyByTheNameOfAColumn) {
    auto c = Sessao();
    // The name is refused before any statement carries it.
    std::mutex trava;
    std::vector<std::string> comandos;
    // The observer holds references to trava and comandos, so it has to be removed before they go
    // out of scope. The lock is there because statements may run on threads other than the test's.
    dms::db::SetStatementObserver([&](const dms::db::Connection&, const std::string& texto,
                                      const std::vector<std::string>&, const std::vector<dms::db::Value>&) {
        std::lock_guard<std::mutex> l(trava);
        comandos.push_back(texto);
    });
    // The three refused names are an unknown column, a column name followed by more SQL, and a
    // number.
    for (const std::string nome : {"NAO_EXISTE", "ORIGEM_CP from FIN_PARAMETRO --", "1"}) {
        SCOPED_TRACE(nome);
        try {
            c->Call(kFinanceiro, "RetornaParametroFinanceiro", {nome, 1});
            ADD_FAILURE() << "aceitou";
        } catch (const ServerError& e) {
            EXPECT_EQ(e.kind, "exception");
        }
    }
    dms::db::SetStatementObserver(nullptr);
    // The observer is already removed, so the list can be read without the lock.
    for (const std::string& texto : comandos) {
        EXPECT_EQ(texto.find("NAO_EXISTE"), std::string::npos) << texto;
        EXPECT_EQ(texto.find("ORIGEM_CP"), std::string::npos) << texto;
    }
    EXPECT_EQ(Chama(*c, "RetornaParametroFinanceiro", {"INT_CONTABIL_DEV", 44}), "");
    // The old value is kept as text for the restore at the end; an empty text is written back as
    // NULL.
    const std::string antes = Texto(*c, "select DIAS_CARENCIA from FIN_PARAMETRO where EMPRESA = 1 and REVENDA = 1");
    Dml(*c, "update FIN_PARAMETRO set DIAS_CARENCIA = 17 where EMPRESA = 1 and REVENDA = 1");
    // Branch 0 reads the row of branch 1, the session's own, and the next call shows that the case
    // of the column name does not matter.
    EXPECT_EQ(Chama(*c, "RetornaParametroFinanceiro", {"DIAS_CARENCIA", 0}), "17");
    EXPECT_EQ(Chama(*c, "RetornaParametroFinanceiro", {"dias_carencia", 1}), "17");
    Dml(*c, "update FIN_PARAMETRO set DIAS_CARENCIA = " + (antes.empty() ? std::string("NULL") : antes) +
                " where EMPRESA = 1 and REVENDA = 1");
}

TEST_F(FinanceiroOperacoesTest, CrossReferencesComeFromTheSessionsAccountingModule) {
    auto c = Sessao();
    const Json argumentos{1, 1, -1, -1, -1, "CP", "LC", "S", 0, "", nullptr, false, "P"};
    // The same arguments go to both modules in one session. Equal results and parameters show that
    // the finance method passes on the accounting module's answer, and the literal 1008 rules out
    // both being wrong in the same way.
    const auto contabil = c->Call("TdmIntegracaoContabilServer", "BuscaRefCruzada", argumentos);
    const auto financeiro = c->Call(kFinanceiro, "BuscaRefCruzada", argumentos);
    EXPECT_EQ(financeiro.result, contabil.result);
    EXPECT_EQ(financeiro.params, contabil.params);
    EXPECT_EQ(financeiro.result, 1008);

    // This session is created without the accounting module, so the call must fail with an error
    // that names the module it needs.
    auto sem = Session({{"TdmGeralServer", Json::array({""})}, {kFinanceiro}});
    try {
        sem->Call(kFinanceiro, "BuscaRefCruzada", argumentos);
        ADD_FAILURE() << "aceitou";
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind, "exception");
        EXPECT_NE(std::string(e.what()).find("TdmIntegracaoContabilServer"), std::string::npos);
    }
}

}  // namespace
