// Customer credit of the general module, called over loopback TCP as a
// desktop client calls it, on a fresh embedded demo database: the credit
// analysis (codes 0, 1-4, 8-13), the credit check (0 and 14 and the codes it
// passes on), the unbilled values and the credit services. Each case starts
// from cleared credit tables, a customer 501 with limit 1000, block flag "1"
// and situation "1", and counter attendance 7001 of branch 1 paid with one
// form of 300; processing date 15/06/2026. Every expected value is worked out
// by hand from the rule it checks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/geral_server.h"
#include "dms/session_slot.h"
#include "dms/testing/module_suite.h"
#include "dms/transport/session.h"

namespace {

using dms::client::Client;
using Json = nlohmann::json;

// Passed both when a session is opened and as the first argument of the service calls, so the two
// must agree.
constexpr const char* kGeral = "TdmGeralServer";
// Day/month/year, as the server takes it, while the SQL dates in the cases are year-month-day.
// Every due date, last visit and quote validity below is placed relative to this day: a title due
// 2026-06-14 is one day overdue and one due 2026-06-15 is not yet overdue. Moving this date
// changes the expected codes.
constexpr const char* kHoje = "15/06/2026";

// The database lives for the whole suite, so isolation comes from the fixture and not from a new
// database for each test. The suite rows are written once, each test opens its own session with
// Sessao(), and Base() runs before each case. Titulo, Pagamento and Operacao only build SQL text;
// nothing is written until Dml or Dmls runs it.
class CreditoTest : public dms::testing::ModuleSuite {
protected:
    // Runs once for the suite. It hides the base class function of the same name, and the test
    // framework calls just this one, so the base version has to be called explicitly, and before
    // Sessao() needs a server. Base() does not delete the rows added here, so the cases can rely
    // on them throughout.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite();
        auto c = Sessao();
        // A workshop department in branch 1, the transaction types of a
        // sale and of a return entry, cash (1, "A") and instalment (2, "P")
        // conditions exist in the demo rows.
        Dml(*c,
            "insert into GER_DEPARTAMENTO (EMPRESA, REVENDA, DEPARTAMENTO, DES_DEPARTAMENTO, IDENTIFICACAO) "
            "values (1, 1, 99, 'Oficina', 'O')");
        // XDV is an entry ("E") of subtype "D". BloqueiaCondicaoZerada depends on that pair to see
        // an invoice as a return: the same invoice typed XVD does not lift the block.
        Dml(*c,
            "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, SUBTIPO_TRANSACAO) "
            "values (1, 'XDV', 'Devolução', 'E', 'D')");
        // XVD is the plain sale. Operacao() gives it to its invoices, and the zero-value tests use
        // it for original invoices.
        Dml(*c,
            "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, SUBTIPO_TRANSACAO) "
            "values (1, 'XVD', 'Venda', 'S', 'N')");
        // A third kind besides "A" and "P". The case with credit situation "0" and condition 3
        // expects code 1, as with "P", which shows that the code is not tied to instalments alone.
        Dml(*c,
            "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, BLOQUEIA_CREDITO) "
            "values (1, 3, 'F', 'N')");
        // Makes sure the branch has a parameter row. Base() and the portal test change
        // INTEGRA_AUTO_BUSCA with plain updates, which would silently do nothing if the row were
        // absent.
        Dml(*c,
            "update or insert into FOR_PARAMETRO (EMPRESA, REVENDA, INTEGRA_AUTO_BUSCA) values (1, 1, 'N') "
            "matching (EMPRESA, REVENDA)");
    }

    // Opens a new session and hands its ownership to the caller. Company, branch, database kind
    // and processing date are state of the session: services such as BuscaValoresNaoFaturados and
    // ValorTitulosAbertoMensal receive none of them as arguments, so they have to be set before
    // any call.
    static std::unique_ptr<Client> Sessao() {
        auto c = Session({{kGeral, Json::array({""})}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetBancoDados", {"INTERBASE"});
        c->Call("TAplicacaoServer", "SetDataProcessamento", {kHoje});
        return c;
    }
    // Returns void because ASSERT_TRUE needs it. A failed statement is recorded with its SQL text
    // and ends this helper, not the test that called it.
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    // Runs the statements in the order given, which matters: a case may insert a title and then
    // update it, or switch a parameter and then add rows.
    static void Dmls(Client& c, const std::vector<std::string>& sqls) {
        for (const auto& s : sqls) Dml(c, s);
    }

    // Clears what the cases write and sets the base state.
    static void Base(Client& c) {
        // Contacts and orders from 7000, groups from 50 and customers 500 to 599 are the range of
        // the tests, so demo rows outside it survive; new test rows must stay inside it or they
        // leak into later cases. Deleting and inserting 501 and 502 again also clears their group.
        // Origin "X" and situation 9 differ from the "P" and "O" attendances in situation 0 or 1
        // that the unbilled tests add, and their expected sums leave out 7001.
        Dmls(c, {
                    "delete from FIN_TITULO",
                    "delete from FIN_TITULO_PAGAMENTO",
                    "delete from FIN_DEVOLUCAO",
                    "delete from FIN_DEVOLUCAO_CHEQUE",
                    "delete from OFI_ATENDIMENTO",
                    "delete from OFI_FORMA_PAGAMENTO",
                    "delete from OFI_FORMA_PAGAMENTO_OS",
                    "delete from GER_APROVACAO where CONTATO >= 7000",
                    "delete from FAT_MOVIMENTO_CAPA where CONTATO >= 7000",
                    "delete from CAC_CONTATO where CONTATO >= 7000",
                    "delete from OFI_ORDEM_SERVICO where NRO_OS >= 7000",
                    "delete from OFI_SOLICITACAO where CONTATO >= 7000",
                    "delete from OFI_PECA_SOLICITADA",
                    "delete from OFI_SERVICO_SOLICITADO",
                    "delete from OFI_ORCAMENTO",
                    "delete from PEC_PECA_BALCAO",
                    "delete from REN_LIMITE_CREDITO",
                    "delete from FOR_AUTO_BUSCA_PEDIDO",
                    "delete from FAT_CLIENTE where CLIENTE between 500 and 599 or CLIENTE = 4294967297",
                    "delete from FAT_GRUPO_CLIENTE where GRUPO_CLIENTE >= 50",
                    "update FIN_PARAMETRO set CONS_LIMITECRED_CARTAO = 'N', CONS_LIMITECRED_CHEQUE = 'N', "
                    "CONS_LIMITECRED_CTARECEBER = 'N', CONS_AD_RECEB_COMPRA_PRAZO = 'N', UTILIZAR_LIMITE_GRUPO = 'N', "
                    "LIMITE_CREDITO_MENSAL = 'N', SOMAR_VENDAS_NAOREALIZADAS = 'N', SOMAR_VENDAS_BALCAO = 'N', "
                    "SOMAR_VENDAS_OFICINA = 'N', SOMAR_VENDAS_ORCAMENTOS = 'N', SOMAR_TODO_ATENDIMENTO = 'N', "
                    "DIAS_BLOQUEIO_CREDITO = null, DIAS_BLOQUEIO_CREDITO_BALCAO = 'N', "
                    "DIAS_BLOQUEIO_CREDITO_OFICINA = 'N' where EMPRESA = 1 and REVENDA = 1",
                    "update OFI_PARAMETRO set BLOQUEAR_CLIENTE_SEM_CREDITO = 'N', BLOQUEAR_SEM_ORCAMENTO = 'N', "
                    "BLOQUEAR_PF_SEM_PASSAGEM = 0, BLOQUEAR_PJ_SEM_PASSAGEM = 0, BLOQUEAR_OS_ZERADA = 'N' "
                    "where EMPRESA = 1 and REVENDA = 1",
                    "update REN_PARAMETRO set UTILIZA_PLR_API = 'S' where EMPRESA = 1 and REVENDA = 1",
                    "update FOR_PARAMETRO set INTEGRA_AUTO_BUSCA = 'N'",
                    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, LIMITE_CREDITO, SITUACAO_CREDITO, "
                    "BLOQUEIO_CREDITO, DTA_ULTIMO_MOVIMENTO) values (501, 'Cliente Crédito', 'F', 1000, '1', '1', "
                    "'2026-06-10')",
                    "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, LIMITE_CREDITO, SITUACAO_CREDITO, "
                    "BLOQUEIO_CREDITO) values (502, 'Outro Cliente', 'J', 100, '1', '1')",
                    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, CLIENTE_FATURAMENTO, "
                    "ORIGEM, SITUACAO) values (1, 1, 7001, 10, 501, 'X', 9)",
                    "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, ORIGEM, VALOR) "
                    "values (1, 1, 7001, 1, 2, 'P', 300)",
                });
    }

    // A receivable title of company 1, branch 1.
    static std::string Titulo(int titulo, std::int64_t cliente, const char* tipo, const char* status, const char* vencimento,
                              double valor, int operacao = 0) {
        // The due date is quoted here, so callers pass it bare. With operacao left at 0 the title
        // is tied to none of the invoices made by Operacao(); a vehicle sale needs the same number
        // in both. The value is formatted with a decimal point whatever the locale, so 1000.01
        // stays valid SQL.
        return fmt::format(
            "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, PAGAR_RECEBER, STATUS, "
            "DTA_VENCIMENTO, OPERACAO, VAL_TITULO) values (1, 1, {}, 1, {}, '{}', 'R', '{}', '{}', {}, {})",
            titulo, cliente, tipo, status, vencimento, operacao, valor);
    }
    // Title number, customer and kind must repeat those given to Titulo(), as the payment is
    // matched to its title by them. Several payments of one title add up: 60 and 40 against a
    // title of 300 leave 200.
    static std::string Pagamento(int titulo, std::int64_t cliente, const char* tipo, double valor) {
        return fmt::format(
            "insert into FIN_TITULO_PAGAMENTO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, "
            "VAL_PAGAMENTO) values (1, 1, {}, 1, {}, '{}', {})",
            titulo, cliente, tipo, valor);
    }
    // The invoice of operation `operacao` belongs to contact `contato` of
    // origin `origem`; clienteMov is the invoice's customer, clienteContato
    // the contact's.
    static std::vector<std::string> Operacao(int operacao, int contato, const char* origem, int clienteMov,
                                             int clienteContato) {
        // Returns two statements and runs neither. The operation number also serves as invoice
        // number, which keeps the invoices apart. Use a contact from 7000 on, because Base()
        // clears both tables by contact. The title itself is not created here: the caller adds one
        // with the same operation.
        return {fmt::format("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, ORIGEM, CLIENTE) values "
                            "(1, 1, {}, '{}', {})",
                            contato, origem, clienteContato),
                fmt::format("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                            "TIPO_TRANSACAO, CONTADOR, OPERACAO, CONTATO, CLIENTE) values (1, 1, {}, '1', 'XVD', 1, "
                            "{}, {}, {})",
                            operacao, operacao, contato, clienteMov)};
    }

    static int Analise(Client& c, int status, int cliente = 501, int nroOS = 0, const std::string& parcelas = "",
                       const std::string& data = kHoje, const std::string& tipoOS = "E") {
        // Contact 7001 is fixed, so a case changes the attendance by updating the rows of Base().
        // The date goes in as an argument here and is not taken from the session, which lets a
        // test send an invalid one. An order number of 0 means that the attendance has no service
        // order.
        return c
            .Call(kGeral, "VerificaCreditoClienteA",
                  {1, 1, 7001, 1, nroOS, cliente, status, tipoOS, data, "INTERBASE", parcelas})
            .result.get<int>();
    }

    // What one credit check gives back: its code, the open amount that is compared with the limit,
    // and the overdue amount, which is kept apart from it. The tests check all three, since a
    // right code can hide a wrong sum.
    struct Checagem {
        int codigo;
        double prazo;
        double vencido;
    };
    static Checagem Verifica(Client& c, int status, int cliente = 501, const std::string& parcelas = "",
                             bool consideraAtual = true) {
        // The two 0.0 values are slots that the server fills: counted from zero they are
        // parameters 10 and 11, read back below as prazo and vencido. Adding or removing an
        // argument before them shifts both indexes. The three empty texts are inputs that these
        // tests leave blank.
        auto r = c.Call(kGeral, "VerificaCreditoClienteB",
                        {1, 1, 7001, 1, 0, cliente, status, "", "", "", 0.0, 0.0, parcelas, consideraAtual});
        return {r.result.get<int>(), r.params[10].get<double>(), r.params[11].get<double>()};
    }
};

// ===========================================================================
// Credit analysis: one table of cases over every code.

TEST_F(CreditoTest, AnaliseDeCreditoPorCodigo) {
    auto c = Sessao();
    // No where clause is needed, as Base() leaves a single payment form. The cases use it to keep
    // the codes that depend on a credit sale (1, 2 and 3) out of the way, so that the block flag
    // codes 10 to 13 can show.
    const std::string vista = "update OFI_FORMA_PAGAMENTO set CONDICAO = 1";  // cash: not on credit
    // Department 99 is identified as "O", which makes this a workshop attendance. Base() puts it
    // in department 10, which the rules treat as the counter. The overdue switches and the visit
    // rule depend on this difference.
    const std::string oficina = "update OFI_ATENDIMENTO set DEPARTAMENTO = 99 where CONTATO = 7001";
    auto flag = [](const char* f) {
        return fmt::format("update FAT_CLIENTE set BLOQUEIO_CREDITO = '{}' where CLIENTE = 501", f);
    };
    auto situacao = [](const char* s) {
        return fmt::format("update FAT_CLIENTE set SITUACAO_CREDITO = '{}' where CLIENTE = 501", s);
    };
    // Zero is not the same as null. Base() leaves the days null, which turns the overdue rule off
    // even for a title months late; 0 turns it on, and one day late is enough for code 4. A title
    // due today is still not late. The counter switch is needed because the attendance is a
    // counter one.
    const std::string dias0 =
        "update FIN_PARAMETRO set DIAS_BLOQUEIO_CREDITO = 0, DIAS_BLOQUEIO_CREDITO_BALCAO = 'S' where REVENDA = 1";
    // The limit itself already blocks: due 2026-06-10 is 5 days late and gives 4, while due
    // 2026-06-11 is 4 days late and does not. That second title has status "CD", so the answer
    // there is 8 and not 0.
    const std::string dias5 =
        "update FIN_PARAMETRO set DIAS_BLOQUEIO_CREDITO = 5, DIAS_BLOQUEIO_CREDITO_BALCAO = 'S' where REVENDA = 1";
    // Here the limit is still allowed, unlike the overdue days: a last visit on 2026-05-16 is 30
    // days back and passes, one on 2026-05-15 is 31 days back and gives 9. Only the days for
    // natural persons are set; those for companies stay 0, so a customer turned into "J" is not
    // blocked.
    const std::string visita30 =
        "update OFI_PARAMETRO set BLOQUEAR_CLIENTE_SEM_CREDITO = 'S', BLOQUEAR_PF_SEM_PASSAGEM = 30 where REVENDA = 1";
    auto ultimaVisita = [](const char* d) {
        return fmt::format("update FAT_CLIENTE set DTA_ULTIMO_MOVIMENTO = '{}' where CLIENTE = 501", d);
    };
    // The approval number decides which one is the latest. With 90001 granted and 90002 refused
    // the refusal wins, so a case with several approvals must number them in the order they are
    // meant to happen.
    auto aprovacao = [](int numero, int contato, const char* aprovado) {
        return fmt::format(
            "insert into GER_APROVACAO (EMPRESA, REVENDA, APROVACAO, CONTATO, FUNCAO, APROVADO) "
            "values (1, 1, {}, {}, 1, '{}')",
            numero, contato, aprovado);
    };
    // Takes its first list by value and appends to that copy. It is needed because Operacao()
    // yields several statements, which cannot be placed as one element in a braced list beside
    // single ones.
    auto mais = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    // One row of the table. The constructor lets most rows stop after the expected code; the order
    // number and the instalments come after it, so a row that needs instalments but no order still
    // has to write the 0 between them.
    struct Caso {
        Caso(const char* n, std::vector<std::string> d, int s, int e, int os = 0, std::string p = {})
            : nome(n), dml(std::move(d)), status(s), esperado(e), nroOS(os), parcelas(std::move(p)) {}
        const char* nome;
        std::vector<std::string> dml;
        int status;
        int esperado;
        // A value other than 0 changes two things: the operation's amount comes from the order's
        // forms of origin "G" if there are any, and an approval is looked up under the contact of
        // the order, 7002 in the case that tests it.
        int nroOS;
        // One instalment per line, as days||value, with either line ending and a decimal comma in
        // the value. The days are counted from the analysis date: 30 days from 15/06/2026 falls in
        // July and 60 in August, and the titles due in that month are compared with the limit.
        std::string parcelas;
    };
    // Several cases break two rules at once to fix which code wins: 9 beats 3, 4 beats 8 and 8
    // beats 3. A balance equal to the limit passes: 700 open plus the 300 of the operation is
    // 1000. Payments and returns lower it (900 - 200 + 300 = 1000), a returned cheque raises it
    // (600 + 200 + 300 = 1100). In group mode the titles of both customers count against the
    // group's 5000: 4000 + 300 passes, 4000 + 1000 + 300 gives 3.
    const std::vector<Caso> casos{
        {"liberado", {}, 1, 0},
        {"bloqueio 0 com saldo acima do limite", {flag("0"), Titulo(1, 501, "CF", "EM", "2026-07-01", 5000)}, 2, 0},
        {"bloqueio 2 à vista", {flag("2"), vista}, 1, 10},
        {"bloqueio 3 à vista", {flag("3"), vista}, 1, 11},
        {"bloqueio 4 à vista", {flag("4"), vista}, 1, 12},
        {"bloqueio 5 à vista", {flag("5"), vista}, 1, 13},
        {"bloqueio 9 não dá código", {flag("9"), vista}, 1, 0},
        {"bloqueio 3, situação 0, condição P", {flag("3"), situacao("0")}, 1, 1},
        {"situação 0, condição F", {situacao("0"), "update OFI_FORMA_PAGAMENTO set CONDICAO = 3"}, 1, 1},
        {"situação 0 à vista", {situacao("0"), vista}, 1, 0},
        {"situação 1, bloqueio 2 a prazo", {flag("2")}, 1, 2},
        {"situação 1, bloqueio 1 a prazo", {}, 1, 0},
        // Balance: no kind switch, so "CF" counts: 800 + the operation's 300.
        {"saldo acima do limite", {Titulo(1, 501, "CF", "EM", "2026-07-01", 800)}, 2, 3},
        {"saldo igual ao limite", {Titulo(1, 501, "CF", "EM", "2026-07-01", 700)}, 2, 0},
        {"saldo acima mas à vista", {vista, Titulo(1, 501, "CF", "EM", "2026-07-01", 800)}, 2, 0},
        {"pagamento abate o saldo",
         {Titulo(1, 501, "CF", "PP", "2026-07-01", 900), Pagamento(1, 501, "CF", 200)},
         2,
         0},
        {"devolução abate o saldo",
         {Titulo(1, 501, "CF", "EM", "2026-07-01", 900),
          "insert into FIN_DEVOLUCAO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, VAL_DEVOLUCAO) "
          "values (1, 1, 1, 1, 501, 'CF', 200)"},
         2,
         0},
        {"cheque devolvido soma ao saldo",
         {Titulo(1, 501, "CF", "EM", "2026-07-01", 600),
          "insert into FIN_DEVOLUCAO_CHEQUE (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, VAL_DEVOLUCAO) "
          "values (1, 1, 1, 1, 501, 'CF', 200)"},
         2,
         3},
        {"título cancelado não conta", {Titulo(1, 501, "CF", "CA", "2026-07-01", 5000)}, 2, 0},
        {"sem chave de tipo, CR não conta", {Titulo(1, 501, "CR", "EM", "2026-07-01", 5000)}, 2, 0},
        {"chave CR: CR conta",
         {"update FIN_PARAMETRO set CONS_LIMITECRED_CTARECEBER = 'S' where REVENDA = 1",
          Titulo(1, 501, "CR", "EM", "2026-07-01", 800)},
         2,
         3},
        {"chave CR: CF não conta",
         {"update FIN_PARAMETRO set CONS_LIMITECRED_CTARECEBER = 'S' where REVENDA = 1",
          Titulo(1, 501, "CF", "EM", "2026-07-01", 800)},
         2,
         0},
        {"venda de veículo não conta",
         mais({Titulo(1, 501, "CF", "EM", "2026-07-01", 5000, 9001)}, Operacao(9001, 7100, "V", 501, 501)), 2, 0},
        {"operação que não é de veículo conta",
         mais({Titulo(1, 501, "CF", "EM", "2026-07-01", 5000, 9001)}, Operacao(9001, 7100, "P", 501, 501)), 2, 3},
        // The order's forms of origin "G" sum to 900: 200 + 900 > 1000.
        {"valor da OS de origem G",
         {Titulo(1, 501, "CF", "EM", "2026-07-01", 200),
          "insert into OFI_FORMA_PAGAMENTO_OS (EMPRESA, REVENDA, NRO_OS, TIPO_SERVICO_OS, CONDICAO, ORIGEM, VALOR) "
          "values (1, 1, 7001, 'E', 1, 'G', 900)"},
         2,
         3,
         7001},
        // No "G" forms on the order: the attendance's "P" forms, 500.
        {"OS sem formas G: valor do atendimento",
         {Titulo(1, 501, "CF", "EM", "2026-07-01", 600), "update OFI_FORMA_PAGAMENTO set VALOR = 500",
          "insert into OFI_FORMA_PAGAMENTO_OS (EMPRESA, REVENDA, NRO_OS, TIPO_SERVICO_OS, CONDICAO, ORIGEM, VALOR) "
          "values (1, 1, 7001, 'E', 1, 'P', 900)"},
         2,
         3,
         7001},
        {"OS sem formas G, atendimento 300", {Titulo(1, 501, "CF", "EM", "2026-07-01", 600)}, 2, 0, 7001},
        // Overdue days.
        {"0 dias permitidos, um dia de atraso", {dias0, Titulo(1, 501, "CF", "EM", "2026-06-14", 10)}, 1, 4},
        {"0 dias permitidos, sem atraso", {dias0, Titulo(1, 501, "CF", "EM", "2026-06-15", 10)}, 1, 0},
        {"5 dias permitidos, 5 de atraso", {dias5, Titulo(1, 501, "CF", "PP", "2026-06-10", 10)}, 1, 4},
        {"5 dias permitidos, 4 de atraso", {dias5, Titulo(1, 501, "CF", "CD", "2026-06-11", 10)}, 4, 8},
        {"dias só para a oficina, atendimento de balcão",
         {"update FIN_PARAMETRO set DIAS_BLOQUEIO_CREDITO = 0, DIAS_BLOQUEIO_CREDITO_OFICINA = 'S' where REVENDA = 1",
          Titulo(1, 501, "CF", "EM", "2026-06-01", 10)},
         1,
         0},
        {"dias da oficina, atendimento da oficina",
         {oficina,
          "update FIN_PARAMETRO set DIAS_BLOQUEIO_CREDITO = 0, DIAS_BLOQUEIO_CREDITO_OFICINA = 'S' where REVENDA = 1",
          Titulo(1, 501, "CF", "EM", "2026-06-01", 10)},
         1,
         4},
        {"atraso sem DIAS_BLOQUEIO_CREDITO", {Titulo(1, 501, "CF", "EM", "2026-01-01", 10)}, 1, 0},
        {"atraso com status 2 à vista não é visto", {vista, dias0, Titulo(1, 501, "CF", "EM", "2026-06-01", 10)}, 2, 0},
        {"atraso e título CD: 4",
         {dias0, Titulo(1, 501, "CF", "EM", "2026-06-01", 10), Titulo(2, 501, "CF", "CD", "2026-07-01", 10)},
         1,
         4},
        {"saldo acima e título CD: 8",
         {Titulo(1, 501, "CF", "EM", "2026-07-01", 800), Titulo(2, 501, "CF", "CD", "2026-07-01", 10)},
         2,
         8},
        {"título CD com status 2 à vista", {vista, Titulo(2, 501, "CF", "CD", "2026-07-01", 10)}, 2, 0},
        {"título CD de tipo excluído", {Titulo(2, 501, "CR", "CD", "2026-07-01", 10)}, 1, 0},
        // Visits to the workshop.
        {"oficina, pessoa física, 31 dias sem passagem", {oficina, visita30, ultimaVisita("2026-05-15")}, 1, 9},
        {"oficina, pessoa física, 30 dias sem passagem", {oficina, visita30, ultimaVisita("2026-05-16")}, 1, 0},
        {"visita vale mesmo com bloqueio 0", {flag("0"), oficina, visita30, ultimaVisita("2026-01-01")}, 1, 9},
        {"visita vence saldo acima do limite",
         {oficina, visita30, ultimaVisita("2026-01-01"), Titulo(1, 501, "CF", "EM", "2026-07-01", 5000)},
         2,
         9},
        {"balcão não tem regra de visita", {visita30, ultimaVisita("2026-01-01")}, 1, 0},
        {"pessoa jurídica usa o prazo PJ",
         {oficina, visita30, ultimaVisita("2026-01-01"), "update FAT_CLIENTE set FISJUR = 'J' where CLIENTE = 501"},
         1,
         0},
        // Approval at closing.
        {"aprovação concedida libera", {flag("5"), vista, aprovacao(90001, 7001, "S")}, 3, 0},
        {"última aprovação recusada, anterior concedida",
         {flag("5"), vista, aprovacao(90001, 7001, "S"), aprovacao(90002, 7001, "N")},
         3,
         13},
        {"aprovação só vale no status 3", {flag("5"), vista, aprovacao(90001, 7001, "S")}, 2, 13},
        {"aprovação do contato da OS",
         {flag("5"), vista,
          "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO) values (1, 1, 7001, 7002)",
          aprovacao(90001, 7002, "S")},
         3,
         0,
         7001},
        // Group mode: the group's credit row and titles of its customers.
        {"grupo dentro do limite do grupo",
         {"update FIN_PARAMETRO set UTILIZAR_LIMITE_GRUPO = 'S' where REVENDA = 1",
          "insert into FAT_GRUPO_CLIENTE (GRUPO_CLIENTE, SITUACAO_CREDITO, BLOQUEIO_CREDITO, LIMITE_CREDITO) "
          "values (50, '1', '1', 5000)",
          "update FAT_CLIENTE set GRUPO_CLIENTE = 50 where CLIENTE in (501, 502)",
          Titulo(1, 502, "CF", "EM", "2026-07-01", 4000)},
         2,
         0},
        {"grupo acima do limite do grupo",
         {"update FIN_PARAMETRO set UTILIZAR_LIMITE_GRUPO = 'S' where REVENDA = 1",
          "insert into FAT_GRUPO_CLIENTE (GRUPO_CLIENTE, SITUACAO_CREDITO, BLOQUEIO_CREDITO, LIMITE_CREDITO) "
          "values (50, '1', '1', 5000)",
          "update FAT_CLIENTE set GRUPO_CLIENTE = 50 where CLIENTE in (501, 502)",
          Titulo(1, 502, "CF", "EM", "2026-07-01", 4000), Titulo(2, 501, "CF", "EM", "2026-07-01", 1000)},
         2,
         3},
        {"bloqueio do grupo",
         {"update FIN_PARAMETRO set UTILIZAR_LIMITE_GRUPO = 'S' where REVENDA = 1",
          "insert into FAT_GRUPO_CLIENTE (GRUPO_CLIENTE, SITUACAO_CREDITO, BLOQUEIO_CREDITO, LIMITE_CREDITO) "
          "values (50, '1', '3', 5000)",
          "update FAT_CLIENTE set GRUPO_CLIENTE = 50 where CLIENTE = 501", vista},
         1,
         11},
        // Monthly test: each instalment's month, without the operation.
        {"mensal: primeiro mês acima",
         {"update FIN_PARAMETRO set LIMITE_CREDITO_MENSAL = 'S' where REVENDA = 1",
          Titulo(1, 501, "CF", "EM", "2026-07-31", 1100)},
         2,
         3,
         0,
         "30||100"},
        {"mensal: o valor da operação não entra",
         {"update FIN_PARAMETRO set LIMITE_CREDITO_MENSAL = 'S' where REVENDA = 1",
          Titulo(1, 501, "CF", "EM", "2026-07-01", 900)},
         2,
         0,
         0,
         "30||100"},
        {"mensal: segundo mês acima",
         {"update FIN_PARAMETRO set LIMITE_CREDITO_MENSAL = 'S' where REVENDA = 1",
          Titulo(1, 501, "CF", "EM", "2026-08-01", 1100)},
         2,
         3,
         0,
         "30||100\r\n60||100,50\r\n"},
        // The first month already exceeds: the bad second line is never read.
        {"mensal: meses seguintes não são lidos",
         {"update FIN_PARAMETRO set LIMITE_CREDITO_MENSAL = 'S' where REVENDA = 1",
          Titulo(1, 501, "CF", "EM", "2026-07-10", 1100)},
         2,
         3,
         0,
         "30||100\nxx||1"},
        {"mensal sem parcelas: teste total",
         {"update FIN_PARAMETRO set LIMITE_CREDITO_MENSAL = 'S' where REVENDA = 1",
          Titulo(1, 501, "CF", "EM", "2026-07-01", 900)},
         2,
         3,
         0,
         "  "},
    };
    for (const auto& k : casos) {
        // Puts the name of the case in any failure message. Without it a failure would show only
        // two codes, as all cases share the same check line.
        SCOPED_TRACE(k.nome);
        // Has to come before the statements of the case: it resets the switches that the previous
        // case turned on and creates the customer and attendance that the case then updates.
        Base(*c);
        Dmls(*c, k.dml);
        // EXPECT and not ASSERT, so that one wrong code does not stop the remaining cases.
        EXPECT_EQ(Analise(*c, k.status, 501, k.nroOS, k.parcelas), k.esperado);
    }
}

TEST_F(CreditoTest, AnaliseLevantaDataEParcelasInvalidas) {
    auto c = Sessao();
    Base(*c);
    // Has the shape of a date but names a day that does not exist, so checking only the digits and
    // slashes would not be enough. The failure must reach the client as an error and not as a
    // credit code.
    EXPECT_THROW(Analise(*c, 1, 501, 0, "", "31/02/2026"), dms::client::ServerError);
    EXPECT_THROW(Analise(*c, 1, 501, 0, "", "amanhã"), dms::client::ServerError);
    // Instalments are parsed only in monthly mode, so the switch must be on before the malformed
    // texts can raise anything.
    Dml(*c, "update FIN_PARAMETRO set LIMITE_CREDITO_MENSAL = 'S' where REVENDA = 1");
    // In turn: no separator, days that are not a number, a value that is not a number, and empty
    // days. The value is checked even though the monthly test never adds it to the balance.
    for (const char* parcelas : {"30", "abc||100", "30||abc", "||100"}) {
        SCOPED_TRACE(parcelas);
        EXPECT_THROW(Analise(*c, 2, 501, 0, parcelas), dms::client::ServerError);
    }
    // Without the monthly switch the instalments are not read.
    Dml(*c, "update FIN_PARAMETRO set LIMITE_CREDITO_MENSAL = 'N' where REVENDA = 1");
    // The same text that raised an error above is harmless now. No title is open, so the total is
    // just the operation's 300 against 1000. The call also shows that the session still answers
    // after the errors before it.
    EXPECT_EQ(Analise(*c, 2, 501, 0, "30"), 0);
}

// ===========================================================================
// Credit check.

TEST_F(CreditoTest, ChecagemDeCreditoContraOLimite) {
    auto c = Sessao();
    // Most cases pay in cash so that the analysis behind the check does not add a code for a
    // credit sale, and the result shows the comparison with the limit alone.
    const std::string vista = "update OFI_FORMA_PAGAMENTO set CONDICAO = 1";
    // Carries both amounts besides the code. The customer comes last with 501 as default; only the
    // case of the customer without a record changes it.
    struct Caso {
        Caso(const char* n, std::vector<std::string> d, int s, int c, double p, double v, int cli = 501)
            : nome(n), dml(std::move(d)), status(s), codigo(c), prazo(p), vencido(v), cliente(cli) {}
        const char* nome;
        std::vector<std::string> dml;
        int status;
        int codigo;
        double prazo;
        double vencido;
        int cliente;
    };
    // The amounts 1, 2, 4, 8 and so on are chosen so that each sum tells which kinds were counted:
    // 63 is the first six without BC and CX, and 11 is 1 + 2 + 8, that is CF, CP and CH. Returns
    // come off the open amount even when their title is overdue: 800 - 300 - 50 = 450, while the
    // overdue 100 stays whole. A title due on the processing date belongs to the open amount, not
    // to the overdue one.
    const std::vector<Caso> casos{
        {"bloqueio 0 nunca dá 14",
         {vista, "update FAT_CLIENTE set BLOQUEIO_CREDITO = '0' where CLIENTE = 501",
          Titulo(1, 501, "CF", "EM", "2026-07-01", 5000)},
         1,
         0,
         5000,
         0},
        // The analysis still runs and passes on its code (situation "0"
        // paid on credit: 1; its block flag "0" keeps the rules off, so 0).
        {"bloqueio 0: código da análise passa",
         {"update FAT_CLIENTE set BLOQUEIO_CREDITO = '0' where CLIENTE = 501",
          "update OFI_PARAMETRO set BLOQUEAR_CLIENTE_SEM_CREDITO = 'S', BLOQUEAR_PF_SEM_PASSAGEM = 1 "
          "where REVENDA = 1",
          "update OFI_ATENDIMENTO set DEPARTAMENTO = 99 where CONTATO = 7001",
          Titulo(1, 501, "CF", "EM", "2026-07-01", 5000)},
         1,
         9,
         5000,
         0},
        {"cliente inexistente: limite 0", {vista, Titulo(1, 599, "CF", "EM", "2026-07-01", 10)}, 1, 14, 10, 0, 599},
        {"igual ao limite passa", {vista, Titulo(1, 501, "CF", "EM", "2026-07-01", 1000)}, 1, 0, 1000, 0},
        {"um centavo acima: 14", {vista, Titulo(1, 501, "CF", "EM", "2026-07-01", 1000.01)}, 1, 14, 1000.01, 0},
        {"título vencido não conta no prazo e sim no vencido",
         {vista, Titulo(1, 501, "CF", "EM", "2026-06-01", 700), Titulo(2, 501, "CF", "CD", "2026-06-14", 50),
          Titulo(3, 501, "CF", "EM", "2026-06-15", 100)},
         1,
         8,
         100,
         750},
        {"sem chave de tipo: todos menos BC e CX",
         {vista, Titulo(1, 501, "CF", "EM", "2026-07-01", 1), Titulo(2, 501, "CP", "EM", "2026-07-01", 2),
          Titulo(3, 501, "CT", "EM", "2026-07-01", 4), Titulo(4, 501, "CH", "EM", "2026-07-01", 8),
          Titulo(5, 501, "CR", "EM", "2026-07-01", 16), Titulo(6, 501, "AD", "EM", "2026-07-01", 32),
          Titulo(7, 501, "BC", "EM", "2026-07-01", 64), Titulo(8, 501, "CX", "EM", "2026-07-01", 128)},
         1,
         0,
         63,
         0},
        {"só a chave de cheque: CF, CP e CH",
         {vista, "update FIN_PARAMETRO set CONS_LIMITECRED_CHEQUE = 'S' where REVENDA = 1",
          Titulo(1, 501, "CF", "EM", "2026-07-01", 1), Titulo(2, 501, "CP", "EM", "2026-07-01", 2),
          Titulo(3, 501, "CT", "EM", "2026-07-01", 4), Titulo(4, 501, "CH", "EM", "2026-07-01", 8),
          Titulo(5, 501, "CR", "EM", "2026-07-01", 16), Titulo(6, 501, "AD", "EM", "2026-07-01", 32)},
         1,
         0,
         11,
         0},
        {"título a pagar não conta",
         {vista, Titulo(1, 501, "CF", "EM", "2026-07-01", 5000), "update FIN_TITULO set PAGAR_RECEBER = 'P'"},
         1,
         0,
         0,
         0},
        {"grupo pedido mas cliente sem grupo: limite próprio",
         {vista, "update FIN_PARAMETRO set UTILIZAR_LIMITE_GRUPO = 'S' where REVENDA = 1",
          Titulo(1, 501, "CF", "EM", "2026-07-01", 900)},
         1,
         0,
         900,
         0},
        {"grupo: limite do grupo e títulos do grupo",
         {vista, "update FIN_PARAMETRO set UTILIZAR_LIMITE_GRUPO = 'S' where REVENDA = 1",
          "insert into FAT_GRUPO_CLIENTE (GRUPO_CLIENTE, SITUACAO_CREDITO, BLOQUEIO_CREDITO, LIMITE_CREDITO) "
          "values (50, '1', '1', 500)",
          "update FAT_CLIENTE set GRUPO_CLIENTE = 50 where CLIENTE in (501, 502)",
          Titulo(1, 502, "CF", "EM", "2026-07-01", 400), Titulo(2, 501, "CF", "EM", "2026-07-01", 200)},
         1,
         14,
         600,
         0},
        // Partly paid: their value less their payments; once the payments
        // reach the value they add nothing.
        {"parcialmente pago",
         {vista, Titulo(2, 501, "CF", "PP", "2026-07-01", 300), Pagamento(2, 501, "CF", 60),
          Pagamento(2, 501, "CF", 40)},
         1,
         0,
         200,
         0},
        {"pagamentos acima do valor não somam",
         {vista, Titulo(1, 501, "CF", "PP", "2026-07-01", 500), Pagamento(1, 501, "CF", 600)},
         1,
         0,
         0,
         0},
        {"pagamentos iguais ao valor não somam",
         {vista, Titulo(3, 501, "CF", "PP", "2026-05-01", 250), Pagamento(3, 501, "CF", 250)},
         1,
         0,
         0,
         0},
        {"pagamentos acima do valor, limite zero",
         {vista, "update FAT_CLIENTE set LIMITE_CREDITO = 0 where CLIENTE = 501",
          Titulo(1, 501, "CF", "PP", "2026-07-01", 500), Pagamento(1, 501, "CF", 600)},
         1,
         0,
         0,
         0},
        {"devoluções de títulos em aberto",
         {vista, Titulo(1, 501, "CF", "EM", "2026-07-01", 800), Titulo(2, 501, "CF", "EM", "2026-05-01", 100),
          "insert into FIN_DEVOLUCAO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, VAL_DEVOLUCAO) "
          "values (1, 1, 1, 1, 501, 'CF', 300)",
          "insert into FIN_DEVOLUCAO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, VAL_DEVOLUCAO) "
          "values (1, 1, 2, 1, 501, 'CF', 50)"},
         1,
         0,
         450,
         100},
        // Vehicle sales stay out: the one whose invoice and contact are of
        // the same customer; with another customer on the invoice the
        // open title counts.
        {"venda de veículo fica fora",
         [] {
             // Invoice and contact both belong to 501, so the title of 500 counts nowhere and the
             // open amount is 0. The list is built in a function called on the spot, since the two
             // statements of Operacao() must be joined with further ones.
             auto v = Operacao(9001, 7100, "V", 501, 501);
             v.push_back(Titulo(1, 501, "CF", "EM", "2026-07-01", 500, 9001));
             // The same text as vista, written out because this lambda captures nothing and so
             // cannot use the local string.
             v.push_back("update OFI_FORMA_PAGAMENTO set CONDICAO = 1");
             return v;
         }(),
         1, 0, 0, 0},
        {"venda de veículo com nota de outro cliente",
         [] {
             // Only the invoice's customer changes, to 502. The contact still has origin "V", so
             // this case shows that the origin alone does not exclude a title: the full 500 is
             // open again.
             auto v = Operacao(9001, 7100, "V", 502, 501);
             v.push_back(Titulo(1, 501, "CF", "EM", "2026-07-01", 500, 9001));
             v.push_back("update OFI_FORMA_PAGAMENTO set CONDICAO = 1");
             return v;
         }(),
         1, 0, 500, 0},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        Base(*c);
        Dmls(*c, k.dml);
        // Block flag "0" and the 14 are judged apart from the analysis. In the second case 5000 is
        // open against 1000 without a 14, yet the visit rule still answers 9, as the last visit
        // was 5 days ago and 1 is allowed.
        const Checagem r = Verifica(*c, k.status, k.cliente);
        EXPECT_EQ(r.codigo, k.codigo);
        // Amounts such as 1000.01 are binary fractions after travelling as JSON, so they are
        // compared with a tolerance far below one cent.
        EXPECT_NEAR(r.prazo, k.prazo, 1e-6);
        EXPECT_NEAR(r.vencido, k.vencido, 1e-6);
    }
}

// Status 4 with a 14: the analysis runs; its 4 replaces the 14 and the
// overdue amount grows by the vehicle sales' share; any other answer keeps
// the 14 without that share.
TEST_F(CreditoTest, Status4ComLimiteEstourado) {
    auto c = Sessao();
    // Starts from Base() each time, so the late title of the first round is gone in the second.
    // The title of 2000 is not yet due and is twice the limit, which guarantees the 14 in every
    // check below; the argument only decides whether the analysis also finds a late title.
    auto prepara = [&](bool atrasado) {
        Base(*c);
        Dmls(*c, {"update OFI_FORMA_PAGAMENTO set CONDICAO = 1",
                  "update FIN_PARAMETRO set DIAS_BLOQUEIO_CREDITO = 0, DIAS_BLOQUEIO_CREDITO_BALCAO = 'S' "
                  "where REVENDA = 1",
                  Titulo(1, 501, "CF", "EM", "2026-07-01", 2000)});
        // The contact and invoice of operation 9001 make the title added next a vehicle sale,
        // which keeps it out of the open amount: that stays 2000, not 2050.
        Dmls(*c, Operacao(9001, 7100, "V", 501, 501));
        // The vehicle sale's partly paid title: 80 less 30 paid.
        Dmls(*c, {Titulo(2, 501, "CF", "PP", "2026-07-01", 80, 9001), Pagamento(2, 501, "CF", 30)});
        // Five days late with no days allowed, so the analysis answers 4. Its 100 goes to the
        // overdue amount only.
        if (atrasado) Dml(*c, Titulo(3, 501, "CF", "EM", "2026-06-10", 100));
    };

    prepara(true);
    Checagem r = Verifica(*c, 4);
    EXPECT_EQ(r.codigo, 4);
    EXPECT_NEAR(r.prazo, 2000, 1e-6);
    // The 50 is what is left of the vehicle title, 80 - 30. It is added here although that title
    // is due only on 2026-07-01.
    EXPECT_NEAR(r.vencido, 100 + 50, 1e-6);

    // Same data, no new preparation, as the checks above only read. With status 1 the 14 is final
    // and the 50 is not added.
    r = Verifica(*c, 1);  // the analysis is not called
    EXPECT_EQ(r.codigo, 14);
    EXPECT_NEAR(r.vencido, 100, 1e-6);

    prepara(false);
    r = Verifica(*c, 4);
    // The analysis runs here too but has no late title to report, so the 14 stays and the overdue
    // amount is 0, without the 50 of the vehicle title.
    EXPECT_EQ(r.codigo, 14);
    EXPECT_NEAR(r.vencido, 0, 1e-6);
}

// Monthly evaluation at 30, 60 and 90 days where the second month is over
// the limit: the third is not evaluated, and the partly paid remainder of
// every date comes on top of the second month.
TEST_F(CreditoTest, ChecagemMensalParaNoPrimeiroMesAcima) {
    auto c = Sessao();
    Base(*c);
    // One title for each month tested: 400 in July, 1200 in August and 5000 in September. The
    // fourth is due in January 2027, outside all of them, and is the only partly paid one: 300 -
    // 100 = 200.
    Dmls(*c, {"update OFI_FORMA_PAGAMENTO set CONDICAO = 1",
              "update FIN_PARAMETRO set LIMITE_CREDITO_MENSAL = 'S' where REVENDA = 1",
              Titulo(1, 501, "CF", "EM", "2026-07-20", 400), Titulo(2, 501, "CF", "EM", "2026-08-05", 1200),
              Titulo(3, 501, "CF", "EM", "2026-09-30", 5000), Titulo(4, 501, "CF", "PP", "2027-01-10", 300),
              Pagamento(4, 501, "CF", 100)});
    // From 15/06/2026 the three dates fall in July, August and September. July passes with 400,
    // August stops the evaluation with 1200 over 1000. If September were read, the amount would
    // show its 5000.
    Checagem r = Verifica(*c, 1, 501, "30||100\n60||100\n90||100");
    EXPECT_EQ(r.codigo, 14);
    EXPECT_NEAR(r.prazo, 1200 + 200, 1e-6);

    // Under the limit every month: the last month evaluated plus the remainder.
    r = Verifica(*c, 1, 501, "30||100");
    EXPECT_EQ(r.codigo, 0);
    // August and September are over the limit by themselves but are not asked for, so they do not
    // block. The 200 due in 2027 is still included.
    EXPECT_NEAR(r.prazo, 400 + 200, 1e-6);

    // Monthly switch on but no instalments: the whole evaluation.
    r = Verifica(*c, 1, 501, "");
    // Every month counts together, 6800 in all. A list without instalments therefore does not mean
    // that nothing is evaluated.
    EXPECT_EQ(r.codigo, 14);
    EXPECT_NEAR(r.prazo, 400 + 1200 + 5000 + 200, 1e-6);

    // The check parses the instalments as strictly as the analysis does: a bad number of days and
    // a missing separator both raise an error instead of being skipped.
    EXPECT_THROW(Verifica(*c, 1, 501, "abc||100"), dms::client::ServerError);
    EXPECT_THROW(Verifica(*c, 1, 501, "30"), dms::client::ServerError);
}

// ===========================================================================
// Unbilled values.

TEST_F(CreditoTest, ValoresNaoFaturadosDoBalcao) {
    auto c = Sessao();
    // Builds counter attendance 7002, with origin "P" and situation 0. Only its form of 700
    // qualifies: the first 999 is paid in cash and the second has origin "G". The two counter
    // lines add up to 400, so the result tells which of the two modes was used. The argument
    // chooses the mode.
    auto prepara = [&](const char* todo) {
        Base(*c);
        // Turns the form of attendance 7001 into cash, so that its 300 neither counts as unbilled
        // credit nor brings a credit sale code into the check.
        Dmls(*c, {"update OFI_FORMA_PAGAMENTO set CONDICAO = 1",
                  fmt::format("update FIN_PARAMETRO set SOMAR_VENDAS_NAOREALIZADAS = 'S', SOMAR_VENDAS_BALCAO = 'S', "
                              "SOMAR_TODO_ATENDIMENTO = '{}' where REVENDA = 1",
                              todo),
                  "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CLIENTE_FATURAMENTO, ORIGEM, SITUACAO) "
                  "values (1, 1, 7002, 501, 'P', 0)",
                  "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, ORIGEM, VALOR) "
                  "values (1, 1, 7002, 1, 2, 'P', 700)",
                  "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, ORIGEM, VALOR) "
                  "values (1, 1, 7002, 2, 1, 'P', 999)",
                  "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, ORIGEM, VALOR) "
                  "values (1, 1, 7002, 3, 2, 'G', 999)",
                  "insert into PEC_PECA_BALCAO (EMPRESA, REVENDA, ATENDE_BALCAO, VAL_TOTAL) values (1, 1, 7002, 250)",
                  "insert into PEC_PECA_BALCAO (EMPRESA, REVENDA, ATENDE_BALCAO, VAL_TOTAL) values (1, 1, 7002, 150)"});
    };
    // The arguments are customer, group, contact and whether that contact's own attendance counts.
    // The contact matters only when the last one is false: 7002 with false leaves out its 700,
    // whereas contact 0 with false matches no attendance and still gives 700.
    auto naoFaturado = [&](int contato, bool considera) {
        return c->Call(kGeral, "BuscaValoresNaoFaturados", {501, 0, contato, considera}).result.get<double>();
    };

    prepara("N");  // payment mode: the credit-blocking forms of origin "P"
    EXPECT_NEAR(naoFaturado(7002, true), 700, 1e-6);
    EXPECT_NEAR(naoFaturado(7002, false), 0, 1e-6);
    EXPECT_NEAR(naoFaturado(0, false), 700, 1e-6);
    // The check adds them to the open total.
    Dml(*c, Titulo(1, 501, "CF", "EM", "2026-07-01", 200));
    // 200 of the open title plus 700 unbilled, still within the limit of 1000. The check takes the
    // unbilled part because SOMAR_VENDAS_NAOREALIZADAS is on in this test.
    Checagem r = Verifica(*c, 1);
    EXPECT_NEAR(r.prazo, 900, 1e-6);
    // The last argument is passed on as the choice to leave out the current attendance. Here that
    // is 7001, which adds nothing anyway, so the sum must not change; a drop to 200 would mean
    // that every attendance had been left out.
    r = Verifica(*c, 1, 501, "", false);  // the operation's contact is 7001, not 7002
    EXPECT_NEAR(r.prazo, 900, 1e-6);

    // Base() runs again inside, so the title of 200 is gone and only the mode differs from the
    // first part.
    prepara("S");  // whole-value mode: the counter lines
    EXPECT_NEAR(naoFaturado(7002, true), 400, 1e-6);
    // A counter attendance counts in situation 0 and drops out in situation 1. Workshop
    // attendances follow another rule: 7010 in the next test is in situation 1 and counts.
    Dml(*c, "update OFI_ATENDIMENTO set SITUACAO = 1 where CONTATO = 7002");
    EXPECT_NEAR(naoFaturado(7002, true), 0, 1e-6);

    // The order portal sums counter sales even with the counter switch off,
    // leaving out attendances whose portal order is not dealer credit.
    prepara("N");
    // With the counter switch off, what is found from here on can come only through the portal
    // rule.
    Dmls(*c, {"update FIN_PARAMETRO set SOMAR_VENDAS_BALCAO = 'N' where REVENDA = 1",
              "update FOR_PARAMETRO set INTEGRA_AUTO_BUSCA = 'S' where EMPRESA = 1 and REVENDA = 1"});
    EXPECT_NEAR(naoFaturado(0, true), 0, 1e-6);  // not a Ford branch
    // The brand is state of the session, so it takes effect in the next call without a new login.
    // The portal parameter alone was not enough a line above.
    c->Call("TAplicacaoServer", "SetMarca", {"FORD"});
    // Attendance 7002 has no contact row yet, hence no portal order, and it counts in full.
    EXPECT_NEAR(naoFaturado(0, true), 700, 1e-6);
    // The link goes from the contact's ORDER_ID_AUTO_BUSCA to the order of the same number, 55.
    // Once an order is found its payment code decides, and "PIX" takes the 700 out again.
    Dmls(*c, {"insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, ORDER_ID_AUTO_BUSCA) values (1, 1, 7002, 55)",
              "insert into FOR_AUTO_BUSCA_PEDIDO (EMPRESA, REVENDA, ORDER_ID, PAYMENT_CODE) values (1, 1, 55, 'PIX')"});
    EXPECT_NEAR(naoFaturado(0, true), 0, 1e-6);
    Dml(*c, "update FOR_AUTO_BUSCA_PEDIDO set PAYMENT_CODE = 'DEALER_CREDIT'");
    EXPECT_NEAR(naoFaturado(0, true), 700, 1e-6);
    c->Call("TAplicacaoServer", "SetMarca", {""});
}

TEST_F(CreditoTest, ValoresNaoFaturadosDaOficinaEDosOrcamentos) {
    auto c = Sessao();
    Base(*c);
    // The rows are built so that each rule gives a sum of its own. Attendance 7010 mixes a request
    // without a quote, one that came from a quote and one of type "F"; 7011 has only a quote. The
    // quote of 7010 expired in January but still counts, because that attendance already has an
    // order. Both the item amounts and the payment forms are filled, for the two modes.
    Dmls(*c, {
                 // Attendance 7010: workshop, open, with an order.
                 "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CLIENTE_FATURAMENTO, ORIGEM, SITUACAO) "
                 "values (1, 1, 7010, 501, 'O', 1)",
                 "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SERVICO_EXTERNO, SERVICO_REVISAO) "
                 "values (1, 1, 7010, 7010, 1, 9)",
                 "insert into OFI_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, DTA_VALIDADE) "
                 "values (1, 1, 7010, 1, '2026-01-01')",
                 // Request 1 ("E", no quote): 2 x 50 - 10 + 1 x 100 = 190.
                 "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, TIPO_SERVICO_OS) "
                 "values (1, 1, 7010, 1, 'E')",
                 "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, VAL_UNITARIO, QUANTIDADE, "
                 "VAL_DESCONTO) values (1, 1, 7010, 1, 50, 2, 10)",
                 "insert into OFI_SERVICO_SOLICITADO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, QUANTIDADE, "
                 "VAL_UNITARIO, VAL_DESCONTO) values (1, 1, 7010, 1, 1, 100, null)",
                 // Request 2 ("R", from quote 1): 60.
                 "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, TIPO_SERVICO_OS, NRO_ORCAMENTO) "
                 "values (1, 1, 7010, 2, 'R', 1)",
                 "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, VAL_UNITARIO, QUANTIDADE, "
                 "VAL_DESCONTO) values (1, 1, 7010, 2, 60, 1, 0)",
                 // Request 3 ("F"): never counted.
                 "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, TIPO_SERVICO_OS) "
                 "values (1, 1, 7010, 3, 'F')",
                 "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, VAL_UNITARIO, QUANTIDADE, "
                 "VAL_DESCONTO) values (1, 1, 7010, 3, 1000, 1, 0)",
                 // Attendance 7011: workshop, no order, a quote valid until
                 // the processing date with request "E" of 40.
                 "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CLIENTE_FATURAMENTO, ORIGEM, SITUACAO) "
                 "values (1, 1, 7011, 501, 'O', 0)",
                 "insert into OFI_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, DTA_VALIDADE) "
                 "values (1, 1, 7011, 1, '2026-06-15')",
                 "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, TIPO_SERVICO_OS, NRO_ORCAMENTO) "
                 "values (1, 1, 7011, 1, 'E', 1)",
                 "insert into OFI_SERVICO_SOLICITADO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, QUANTIDADE, "
                 "VAL_UNITARIO, VAL_DESCONTO) values (1, 1, 7011, 1, 2, 20, 0)",
                 // Payment forms: order 7010, type "E" open (300), type "R"
                 // closed (999); attendance 7011 (80).
                 "insert into OFI_FORMA_PAGAMENTO_OS (EMPRESA, REVENDA, NRO_OS, TIPO_SERVICO_OS, CONDICAO, ORIGEM, "
                 "VALOR) values (1, 1, 7010, 'E', 2, 'P', 300)",
                 "insert into OFI_FORMA_PAGAMENTO_OS (EMPRESA, REVENDA, NRO_OS, TIPO_SERVICO_OS, CONDICAO, ORIGEM, "
                 "VALOR) values (1, 1, 7010, 'R', 2, 'P', 999)",
                 "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, ORIGEM, VALOR) "
                 "values (1, 1, 7011, 1, 2, 'P', 80)",
             });
    // Each call rewrites all three switches, so the calls do not depend on their order.
    // SOMAR_VENDAS_NAOREALIZADAS stays "N" from Base() throughout: the direct call sums without
    // it.
    auto naoFaturado = [&](const char* oficina, const char* orcamentos, const char* todo) {
        Dml(*c, fmt::format("update FIN_PARAMETRO set SOMAR_VENDAS_OFICINA = '{}', SOMAR_VENDAS_ORCAMENTOS = '{}', "
                            "SOMAR_TODO_ATENDIMENTO = '{}' where REVENDA = 1",
                            oficina, orcamentos, todo));
        return c->Call(kGeral, "BuscaValoresNaoFaturados", {501, 0, 0, true}).result.get<double>();
    };
    // Request 1 only. The missing discount of its service line counts as 0; if null spread through
    // the sum, the 100 would be lost.
    EXPECT_NEAR(naoFaturado("S", "N", "S"), 190, 1e-6);
    // The other half of the split: requests that came from a quote. The 40 is 2 x 20 of attendance
    // 7011, whose quote is valid up to and including the processing date.
    EXPECT_NEAR(naoFaturado("N", "S", "S"), 60 + 40, 1e-6);
    // 190 + 60 + 40. The workshop and quote switches cover separate requests, so with both on
    // nothing is counted twice, and the 1000 of type "F" is still absent.
    EXPECT_NEAR(naoFaturado("S", "S", "S"), 290, 1e-6);
    EXPECT_NEAR(naoFaturado("S", "N", "N"), 300, 1e-6);  // the order has a request without quote
    // Payment forms are not split by request. Order 7010 also has a request from a quote, so its
    // 300 counts under this switch as well as under the workshop one. The 999 of the closed type
    // "R" counts under neither.
    EXPECT_NEAR(naoFaturado("N", "S", "N"), 300 + 80, 1e-6);
    // A quote valid until the day before no longer counts.
    Dml(*c, "update OFI_ORCAMENTO set DTA_VALIDADE = '2026-06-14' where CONTATO = 7011");
    // Attendance 7011 loses its 40, or its 80 in payment mode, for it has no order to keep it.
    // Attendance 7010 is not affected by its own expired quote.
    EXPECT_NEAR(naoFaturado("N", "S", "S"), 60, 1e-6);
    EXPECT_NEAR(naoFaturado("N", "S", "N"), 300, 1e-6);
    // The group's customers.
    Dml(*c, "update OFI_ATENDIMENTO set CLIENTE_FATURAMENTO = 502 where CONTATO = 7010");
    Dml(*c, "update FAT_CLIENTE set GRUPO_CLIENTE = 50 where CLIENTE = 502");
    // Called only to set the switches back to the workshop in whole-value mode; the result is not
    // used.
    naoFaturado("S", "N", "S");
    EXPECT_NEAR(c->Call(kGeral, "BuscaValoresNaoFaturados", {501, 0, 0, true}).result.get<double>(), 0, 1e-6);
    // The group takes the place of the customer: 501 is still passed but is not in group 50, and
    // the 190 comes from 502. The line above, with group 0, finds nothing, as 501 no longer has
    // any workshop order.
    EXPECT_NEAR(c->Call(kGeral, "BuscaValoresNaoFaturados", {501, 50, 0, true}).result.get<double>(), 190, 1e-6);
}

// ===========================================================================
// Credit services.

TEST_F(CreditoTest, ValorTitulosAbertoMensal) {
    auto c = Sessao();
    Base(*c);
    // March adds up 100 + 200 + (400 - 100) = 600. The left-out titles are 1000 each and all fall
    // in April, so counting any of them by mistake would be plain beside the expected 50.
    Dmls(*c, {Titulo(1, 501, "CR", "EM", "2026-03-05", 100), Titulo(2, 501, "CR", "EM", "2026-03-25", 200),
              Titulo(3, 501, "CR", "PP", "2026-03-15", 400), Pagamento(3, 501, "CR", 100),
              Titulo(4, 501, "CR", "EM", "2026-04-10", 50),
              // Fully paid but still "PP": 0 in its month.
              Titulo(5, 501, "CR", "PP", "2026-05-10", 100), Pagamento(5, 501, "CR", 100),
              // Left out: other kinds, other statuses, vehicle sales.
              Titulo(6, 501, "CF", "EM", "2026-04-10", 1000), Titulo(7, 501, "CR", "CA", "2026-04-10", 1000),
              Titulo(8, 501, "CR", "EM", "2026-04-10", 1000, 9001)});
    Dmls(*c, Operacao(9001, 7100, "V", 501, 501));

    // The first argument is a slot for the result set, sent as null and read back from params[0].
    // The function's own result only tells whether there were rows.
    auto r = c->Call(kGeral, "ValorTitulosAbertoMensal", {nullptr, 501, 0});
    EXPECT_TRUE(r.result.get<bool>());
    const Json& pacote = r.params[0].at("$packet");
    ASSERT_EQ(pacote.at("fields").size(), 3u);
    EXPECT_EQ(pacote["fields"][0]["name"], "MES");
    EXPECT_EQ(pacote["fields"][0]["size"], 10);
    EXPECT_EQ(pacote["fields"][1]["name"], "VALOR");
    EXPECT_EQ(pacote["fields"][2]["name"], "SALDO");
    // Latest month first. Each balance is the full limit of 1000 less that month alone; it does
    // not run on from month to month, so March shows 400 and not 350. May stays in the list with
    // 0, because its title is still open by status.
    const Json esperado = Json::array({Json::array({"05/2026", 0.0, 1000.0}), Json::array({"04/2026", 50.0, 950.0}),
                                       Json::array({"03/2026", 600.0, 400.0})});
    // ASSERT, because the loop below indexes the three rows directly.
    ASSERT_EQ(pacote["rows"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pacote["rows"][i][0], esperado[i][0]);
        EXPECT_NEAR(pacote["rows"][i][1].get<double>(), esperado[i][1].get<double>(), 1e-6);
        EXPECT_NEAR(pacote["rows"][i][2].get<double>(), esperado[i][2].get<double>(), 1e-6);
    }

    // A group: its customers' titles against the group's limit.
    Dmls(*c, {"insert into FAT_GRUPO_CLIENTE (GRUPO_CLIENTE, LIMITE_CREDITO) values (50, 300.5)",
              "update FAT_CLIENTE set GRUPO_CLIENTE = 50 where CLIENTE = 502",
              Titulo(9, 502, "CR", "EM", "2026-04-10", 100.25)});
    // Assigning r again invalidates pacote, which refers into the old answer; use grupo from here
    // on. The customer passed is 501, yet his titles of March and May do not appear: the group
    // alone selects the rows. April is 300.5 - 100.25 = 200.25.
    r = c->Call(kGeral, "ValorTitulosAbertoMensal", {nullptr, 501, 50});
    EXPECT_TRUE(r.result.get<bool>());
    const Json& grupo = r.params[0].at("$packet");
    ASSERT_EQ(grupo["rows"].size(), 1u);
    EXPECT_EQ(grupo["rows"][0][0], "04/2026");
    EXPECT_NEAR(grupo["rows"][0][2].get<double>(), 200.25, 1e-6);

    // A group without customers: no row, False, the three fields.
    r = c->Call(kGeral, "ValorTitulosAbertoMensal", {nullptr, 0, 77});
    EXPECT_FALSE(r.result.get<bool>());
    EXPECT_EQ(r.params[0].at("$packet").at("fields").size(), 3u);
    EXPECT_TRUE(r.params[0].at("$packet").at("rows").empty());
}

// Customer codes are document numbers past 32 bits: each customer gets its own
// titles and limit, never those of the code cut to 32 bits (4294967297 -> 1,
// whose title here is a decoy).
TEST_F(CreditoTest, ValorTitulosAbertoMensalDeClientesDeOnzeEQuatorzeDigitos) {
    auto c = Sessao();
    Base(*c);
    // Only the first code gets a customer record with a known limit. The last one has two titles
    // in June, one partly paid: 300 + (50 - 30) = 320, so the payment too must be matched by the
    // full code.
    Dmls(*c, {"insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, LIMITE_CREDITO) values (4294967297, 'Cliente Longo', "
              "'F', 1000)",
              Titulo(1, 4294967297LL, "CR", "EM", "2026-03-05", 100), Titulo(2, 1, "CR", "EM", "2026-04-10", 999),
              Titulo(3, 12345678909LL, "CR", "EM", "2026-05-10", 250),
              Titulo(4, 98765432000198LL, "CR", "EM", "2026-06-01", 300),
              Titulo(5, 98765432000198LL, "CR", "PP", "2026-06-20", 50), Pagamento(5, 98765432000198LL, "CR", 30)});
    // The code is held in 64 bits; with int the test itself would cut it before the call.
    struct Caso {
        std::int64_t cliente;
        const char* mes;
        double valor;
    };
    for (const Caso k : {Caso{4294967297LL, "03/2026", 100}, Caso{12345678909LL, "05/2026", 250},
                         Caso{98765432000198LL, "06/2026", 320}}) {
        SCOPED_TRACE(k.cliente);
        // The limit is read from the table instead of being written into the case, because only
        // one of the three customers is inserted by this test.
        const Json limite = SqlText(*c, "select LIMITE_CREDITO from FAT_CLIENTE where CLIENTE = " +
                                            std::to_string(k.cliente));
        // A customer without a record or without a limit counts as limit 0, and the expected
        // balance is then negative: -250 for a single title of 250.
        const double lim =
            limite.is_string() && !limite.get<std::string>().empty() ? std::stod(limite.get<std::string>()) : 0.0;
        // One row only: if the code were cut to 32 bits, the first customer would show April with
        // 999, the title of customer 1.
        auto r = c->Call(kGeral, "ValorTitulosAbertoMensal", {nullptr, k.cliente, 0});
        EXPECT_TRUE(r.result.get<bool>());
        const Json& rows = r.params[0].at("$packet").at("rows");
        ASSERT_EQ(rows.size(), 1u) << rows.dump();
        EXPECT_EQ(rows[0][0], k.mes);
        EXPECT_NEAR(rows[0][1].get<double>(), k.valor, 1e-6);
        EXPECT_NEAR(rows[0][2].get<double>(), lim - k.valor, 1e-6);
    }
}

// A database error reaches the caller instead of a plain False.
TEST_F(CreditoTest, ValorTitulosAbertoMensalLevantaErroDoBanco) {
    auto c = Sessao();
    Base(*c);
    {
        // The server runs in this same process, so the test can step into the client's session and
        // reach its module object directly. The scope ties this thread to that session and ends
        // with the block, before the remote call is made.
        dms::transport::SessionScope scope(dms::SessionById(c->SessionId()));
        dms::TdmGeralServer* m = dms::RetornadmGeralServer();
        ASSERT_NE(m, nullptr);
        // Closes the connection of this session only on the server side. The client knows nothing
        // of it, so its next call fails inside the database access.
        m->Db().Close();
    }
    EXPECT_THROW(c->Call(kGeral, "ValorTitulosAbertoMensal", {nullptr, 501, 0}), dms::client::ServerError);
}

TEST_F(CreditoTest, BloqueiaCondicaoZerada) {
    auto c = Sessao();
    // The original operation and the discount are passed as text so that a case can give the word
    // null as well as a number. The two operation columns form the link: a return with original 40
    // refers to the invoice whose own operation is 40.
    auto nota = [](int nf, const char* tipo, int contato, int fatop, const char* original, double total,
                   const char* desconto) {
        return fmt::format(
            "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, CONTATO, FATOPERACAO, FATOPERACAO_ORIGINAL, TOT_NOTA_FISCAL, "
            "VALDESCONTO) values (1, 1, {}, '1', '{}', 1, {}, {}, {}, {}, {})",
            nf, tipo, contato, fatop, original, total, desconto);
    };
    struct Caso {
        const char* nome;
        std::vector<std::string> dml;
        bool bloqueia;
    };
    // The call answers false only if the branch switch is "N" and the contact has an entry return
    // whose original invoice exists and is worth nothing after its discount. 100 - 100 is zero and
    // lifts the block, 100 - 10 leaves 90 and keeps it, and a null discount counts as 0. A null
    // switch acts like "S". Each remaining case breaks one of these conditions.
    const std::vector<Caso> casos{
        {"sem devolução", {}, true},
        {"original de valor zero",
         {nota(8000, "XVD", 7050, 40, "null", 100, "100"), nota(8001, "XDV", 7020, 41, "40", 0, "null")},
         false},
        {"original sem desconto, total zero",
         {nota(8000, "XVD", 7050, 40, "null", 0, "null"), nota(8001, "XDV", 7020, 41, "40", 0, "null")},
         false},
        {"original com valor",
         {nota(8000, "XVD", 7050, 40, "null", 100, "10"), nota(8001, "XDV", 7020, 41, "40", 0, "null")},
         true},
        // A return whose original invoice is missing is not a zero-value one.
        {"original inexistente", {nota(8001, "XDV", 7020, 41, "40", 0, "null")}, true},
        {"devolução sem original informado", {nota(8001, "XDV", 7020, 41, "null", 0, "null")}, true},
        {"nota zerada que não é devolução de entrada",
         {nota(8000, "XVD", 7050, 40, "null", 0, "null"), nota(8001, "XVD", 7020, 41, "40", 0, "null")},
         true},
        {"chave da revenda S",
         {"update OFI_PARAMETRO set BLOQUEAR_OS_ZERADA = 'S' where REVENDA = 1",
          nota(8000, "XVD", 7050, 40, "null", 0, "null"), nota(8001, "XDV", 7020, 41, "40", 0, "null")},
         true},
        {"chave da revenda nula",
         {"update OFI_PARAMETRO set BLOQUEAR_OS_ZERADA = null where REVENDA = 1",
          nota(8000, "XVD", 7050, 40, "null", 0, "null"), nota(8001, "XDV", 7020, 41, "40", 0, "null")},
         true},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        Base(*c);
        Dmls(*c, k.dml);
        // Contact 7020 owns the return. The original belongs to 7050, so it has to be found
        // through the operation number and not through the contact.
        EXPECT_EQ(c->Call(kGeral, "BloqueiaCondicaoZerada", {7020}).result.get<bool>(), k.bloqueia);
    }
}

TEST_F(CreditoTest, GravaLimiteCredito) {
    auto c = Sessao();
    Base(*c);
    // Counts the rows of the customer; SqlText gives the count as text, hence the comparisons with
    // quoted digits.
    auto linhas = [&] { return SqlText(*c, "select count(*) from REN_LIMITE_CREDITO where CLIENTE = 501"); };
    // Counts the rows that carry a sending date. A row without one is still waiting to be sent, so
    // "0" beside one existing row means pending.
    auto enviado = [&] {
        return SqlText(*c, "select count(*) from REN_LIMITE_CREDITO where CLIENTE = 501 and DTA_ENVIO is not null");
    };
    // Each of the first three calls lacks one condition: the last argument is false, the customer
    // is 0, or the branch has the feature off. None of them may leave a row, which the count after
    // each one confirms.
    c->Call(kGeral, "GravaLimiteCredito", {1, 1, 501, false});
    EXPECT_EQ(linhas(), "0");
    // Counts the whole table here, as a row for customer 0 would escape the count for 501.
    c->Call(kGeral, "GravaLimiteCredito", {1, 1, 0, true});
    EXPECT_EQ(SqlText(*c, "select count(*) from REN_LIMITE_CREDITO"), "0");
    c->Call(kGeral, "GravaLimiteCredito", {1, 2, 501, true});  // branch 2 does not use it
    EXPECT_EQ(linhas(), "0");

    c->Call(kGeral, "GravaLimiteCredito", {1, 1, 501, true});
    EXPECT_EQ(linhas(), "1");
    EXPECT_EQ(enviado(), "0");
    // Stands in for the sending, which no call in this test performs, so that the next call meets
    // a row already sent.
    Dml(*c, "update REN_LIMITE_CREDITO set DTA_ENVIO = current_timestamp");
    EXPECT_EQ(enviado(), "1");
    // The second call for the same customer must reuse the row and empty its sending date, so that
    // the limit goes out again. A second row would make the count "2".
    c->Call(kGeral, "GravaLimiteCredito", {1, 1, 501, true});
    EXPECT_EQ(linhas(), "1");
    EXPECT_EQ(enviado(), "0");
}

TEST_F(CreditoTest, ValidaClienteFaturamento) {
    auto c = Sessao();
    // Gives a code from 0 to 4. 0 means nothing to approve: the billed customer is the one served,
    // or there is no form of kind "A". Otherwise the approval decides: 1 none, 2 not yet answered,
    // 3 refused, 4 granted.
    auto valida = [&](int contato, int nroOS, int clienteFat, const char* tipo = "E") {
        return c->Call(kGeral, "ValidaClienteFaturamento", {1, 1, contato, nroOS, clienteFat, tipo}).result.get<int>();
    };
    Base(*c);
    Dmls(*c, {"insert into PEC_PECA_BALCAO (EMPRESA, REVENDA, ATENDE_BALCAO, CLIENTE_ATENDIMENTO, VAL_TOTAL) "
              "values (1, 1, 7030, 501, 10)",
              "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, ORIGEM, VALOR) "
              "values (1, 1, 7030, 1, 2, 'P', 10)"});
    EXPECT_EQ(valida(7030, 0, 501), 0);  // the customer served
    // The customer already differs here, but the only form is in instalments. The same call gives
    // 1 once a cash form is added below, so both conditions are needed together.
    EXPECT_EQ(valida(7030, 0, 502), 0);  // no form of kind "A"
    Dml(*c,
        "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, ORIGEM, VALOR) "
        "values (1, 1, 7030, 2, 1, 'P', 10)");
    EXPECT_EQ(valida(7030, 0, 501), 0);
    EXPECT_EQ(valida(7030, 0, 502), 1);
    // The answer is inserted as raw SQL, so the quotes belong to the argument and null can be
    // given for a request without an answer. The rows pile up over the next calls, and the one
    // with the highest number decides.
    auto aprovacao = [&](int numero, const char* aprovado) {
        Dml(*c, fmt::format("insert into GER_APROVACAO (EMPRESA, REVENDA, APROVACAO, CONTATO, FUNCAO, APROVADO) "
                            "values (1, 1, {}, 7030, 368, {})",
                            numero, aprovado));
    };
    aprovacao(90001, "null");
    EXPECT_EQ(valida(7030, 0, 502), 2);
    aprovacao(90002, "'N'");
    EXPECT_EQ(valida(7030, 0, 502), 3);
    aprovacao(90003, "'S'");
    // The open and the refused requests are still in the table; the granted one counts because it
    // is the latest.
    EXPECT_EQ(valida(7030, 0, 502), 4);

    // A service order: the contact's customer and the order's forms of the type.
    Dmls(*c, {"insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, 7031, 502)",
              "insert into OFI_FORMA_PAGAMENTO_OS (EMPRESA, REVENDA, NRO_OS, TIPO_SERVICO_OS, CONDICAO, ORIGEM, VALOR) "
              "values (1, 1, 7031, 'R', 1, 'P', 10)"});
    // With an order number the customer comes from the contact row, 502 here, and not from the
    // counter lines, of which contact 7031 has none.
    EXPECT_EQ(valida(7031, 7031, 502, "R"), 0);
    EXPECT_EQ(valida(7031, 7031, 501, "E"), 0);  // no form of kind "A" of that type
    // Same customers as the line above, but now the type matches the cash form of the order. The
    // service type therefore has to be passed correctly, or a billing to another customer goes
    // unnoticed.
    EXPECT_EQ(valida(7031, 7031, 501, "R"), 1);
    // No counter line: customer 0.
    EXPECT_EQ(valida(7099, 0, 0), 0);
}

}  // namespace
