// The billing registry module as a desktop client calls it, over loopback
// TCP on a fresh embedded demo database (company 1, branches 1 and 2,
// processing date 16/12/2026): NF-e access keys, the invoice change check,
// agreements, the origin of an invoice, expense approval routing and the
// expense budget figures. Demo rows: schema/firebird/demo/modules/
// faturamento_cadastros.sql (limits 1.000 / 5.000 / 20.000 on cost centre
// 500 of department 10; roles 10 -> user 2, 20 -> user 1, 30 served by 40 ->
// user 3; origin 50 alerting at 80 % and blocking at 100 %).
#include <algorithm>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

// The class name goes both into the list of objects a session creates and into each billing call,
// so the two cannot drift apart.
constexpr const char* kFat = "TdmFaturamentoServer";

// The helpers are static and take the client as an argument, so a test can work with two sessions
// at once, as the ones for the missing business object and for the database errors do.
class FaturamentoCadastrosTest : public dms::testing::ModuleSuite {
protected:
    // Opens a session and sets the context before handing it over: company 1, branch 1, user 2,
    // 16/12/2026. Later calls do not pass the user, yet the messages they write are expected with
    // USUARIO_ORIGEM = 2, so this user must stay in step with those checks. Passing false leaves
    // the billing class out of the creation list.
    static std::unique_ptr<Client> Sessao(bool criaFaturamento = true) {
        std::vector<Criadm> criadm{{"TdmGeralServer", Json::array({""})}};
        if (criaFaturamento) criadm.push_back({kFat});
        auto c = Session(criadm);
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUsuario", {2});
        c->Call("TAplicacaoServer", "SetDataProcessamento", {"16/12/2026"});
        return c;
    }
    // ASSERT_TRUE needs a void function and on failure leaves this helper only: the calling test
    // is marked failed with the SQL in the message, but runs on.
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    // Gives the value as text whatever JSON type comes back: a string is returned without quotes,
    // anything else is dumped, so a JSON null reads "null" and a number 125 reads "125".
    static std::string Valor(Client& c, const std::string& sql) {
        const Json v = SqlText(c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    // Meant for count queries: std::stoi throws when the text does not start with a number, as
    // with the "null" that Valor gives for an empty value.
    static int Conta(Client& c, const std::string& sql) { return std::stoi(Valor(c, sql)); }
};

// --- NF-e access key ---------------------------------------------------------------

// Keys of customer 7010 (CNPJ 11222333000181, SP = 35) and 7001 (CPF
// 52998224725); their check digits worked out by hand.
const std::string kChave = "35261211222333000181550010000012341123456784";
// The key reads 35, 2612, 00052998224725, 55, 001, 000000777, 1, 12345678, 6. The eleven digits of
// a CPF fill the fourteen places of the tax id with three zeros in front.
const std::string kChaveCPF = "35261200052998224725550010000007771123456786";
// Differs from kChave in state (31 for MG), series 002, number 99 and numeric code, but carries a
// valid check digit, so cases with it report wrong parts without a digit message.
const std::string kChaveMGSerie2 = "31261211222333000181550020000000991876543214";

// Runs one table of keys against one set of expected invoice data. The message is built from the
// names of the parts that do not match, in the order they have in the key, with a space after each
// one.
TEST_F(FaturamentoCadastrosTest, ChaveNFeComparaCadaParteEODigito) {
    auto c = Sessao();
    // Customer 7020 has a registered CNPJ left empty.
    Dml(*c,
        "insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI, DTA_CADASTRO) values (7020, 'Sem CNPJ Ltda', 'J', "
        "'N', current_date)");
    Dml(*c, "insert into FAT_PESSOA_JURIDICA (CLIENTE, CGC) values (7020, null)");
    // Tax id of fourteen zeros and a last digit of 1 where 5 is right. That only the digit is
    // reported shows that the null CGC of customer 7020 was compared as zeros and matched.
    const std::string chaveZeros = "35261200000000000000550010000000011000000011";
    struct Caso {
        const char* nome;
        std::string chave, uf, anoMes, modelo, serie, numero;
        int cliente;
        bool esperado;
        std::string mensagem;  // "-" : unchanged
    };
    // The altered keys are cut by zero-based position: 33 is the last digit of the number, 34 the
    // emission type, 35 to 42 the numeric code and 43 the check digit. Emission type and numeric
    // code have no argument to be compared with, so a change there shows up in the check digit
    // alone, while a changed number shows up twice. For kChave the weighted sum is 513, the
    // remainder by 11 is 7, and 11 - 7 gives the digit 4.
    const std::vector<Caso> casos{
        {"válida, série 001 contra 1", kChave, "SP", "2612", "55", "1", "1234", 7010, true, "-"},
        {"pessoa física", kChaveCPF, "SP", "2612", "55", "001", "777", 7001, true, "-"},
        {"UF e número errados", kChaveMGSerie2, "SP", "2612", "55", "2", "1234", 7010, false,
         "Código da UF Número da Nota "},
        {"tudo diferente", kChaveMGSerie2, "SP", "2611", "65", "3", "1", 7001, false,
         "Código da UF Mês e Ano CNPJ/CPF Modelo da NF-e Sére da Nota Número da Nota "},
        {"estado sem código", kChave, "XX", "2612", "55", "1", "1234", 7010, false, "Código da UF "},
        {"CNPJ vazio vale zeros", chaveZeros, "SP", "2612", "55", "1", "1", 7020, false, "Dígito Verificador "},
        {"dígito errado", kChave.substr(0, 43) + "5", "SP", "2612", "55", "1", "1234", 7010, false,
         "Dígito Verificador "},
        {"emissão alterada", kChave.substr(0, 34) + "2" + kChave.substr(35), "SP", "2612", "55", "1", "1234", 7010,
         false, "Dígito Verificador "},
        {"código numérico alterado", kChave.substr(0, 40) + "9" + kChave.substr(41), "SP", "2612", "55", "1", "1234",
         7010, false, "Dígito Verificador "},
        {"número alterado", kChave.substr(0, 33) + "5" + kChave.substr(34), "SP", "2612", "55", "1", "1234", 7010,
         false, "Número da Nota Dígito Verificador "},
        {"chave curta", "3526", "SP", "2612", "55", "1", "1234", 7010, false, "-"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // The last argument is a by-reference message. It goes in as "-" so that the check can
        // tell a message left alone, as for a valid key or one of the wrong length, from one that
        // was written.
        const auto r =
            c->Call(kFat, "ValidarChaveNFe", {k.chave, k.uf, k.anoMes, k.modelo, k.serie, k.numero, k.cliente, "-"});
        EXPECT_EQ(r.result, k.esperado);
        EXPECT_EQ(r.params[7], k.mensagem);
    }
    // The all-zero tax id with a valid check digit passes.
    const std::string zerosValida = "35261200000000000000550010000000011000000015";
    // Its digit: 43 leading digits weighted 2..9 from the right.
    auto r = c->Call(kFat, "ValidarChaveNFe", {zerosValida, "SP", "2612", "55", "1", "1", 7020, "-"});
    // The weighted sum of this key is 193 = 17 * 11 + 6, so the digit is 11 - 6 = 5. It is
    // chaveZeros with its last digit corrected, which proves that the zeros themselves are
    // accepted for a customer with no tax id.
    EXPECT_EQ(r.params[7], "-");
    EXPECT_EQ(r.result, true);
    // A number that is not an integer is the call's error.
    EXPECT_THROW(c->Call(kFat, "ValidarChaveNFe", {kChave, "SP", "2612", "55", "1", "12a", 7010, ""}), ServerError);
}

// --- invoice change check -------------------------------------------------------------

TEST_F(FaturamentoCadastrosTest, AlteracaoDaNotaSegueOEstadoDaNota) {
    auto c = Sessao();
    // Common head of the inserts: the rows below differ in number, STATUS and access key, the
    // columns that decide the answer.
    const char* nota =
        "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, STATUS, NFE_CHAVE_ACESSO) values ";
    Dml(*c, std::string(nota) + "(1, 1, 8101, '1', 'S1', 1, 'A', null)");
    Dml(*c, std::string(nota) + "(1, 1, 8102, '1', 'S1', 1, 'F', null)");
    // Closed and with a key: the expected code is 3 and not 4, so the key weighs more than the
    // closed status.
    Dml(*c, std::string(nota) + "(1, 1, 8103, '1', 'S1', 1, 'F', '" + kChave + "')");
    // Cancelled and with a key: the expected code is 2 and not 3, so cancellation is decided
    // before the key is looked at.
    Dml(*c, std::string(nota) + "(1, 1, 8104, '1', 'S1', 1, 'C', '" + kChaveCPF + "')");
    struct Caso {
        int numero;
        int codigo;
        std::string mensagem;
    };
    // The codes rank the reasons: 1 not found, 2 cancelled, 3 has an NF-e key, 4 closed, 0 free to
    // change. A note that fits several gets the lowest, and reordering the checks in the server
    // would change what the user is told.
    const std::vector<Caso> casos{
        {8101, 0, ""},
        {8102, 4, "A nota fiscal já foi encerrada: somente os dados adicionais podem ser alterados."},
        {8103, 3, "A nota fiscal já possui NF-e autorizada e não pode ser alterada."},
        {8104, 2, "A nota fiscal está cancelada e não pode ser alterada."},
        {8199, 1, "Nota fiscal não encontrada."},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.numero);
        // The message goes in as "x" and must come back empty for code 0: this method clears its
        // message on success, unlike ValidarChaveNFe, which leaves it as it was.
        const auto r = c->Call(kFat, "ValidarAlteracaoNotaFiscal", {1, 1, k.numero, 1, "1", "S1", nullptr, "x"});
        EXPECT_EQ(r.result, k.codigo);
        EXPECT_EQ(r.params[7], k.mensagem);
    }
    // Without CriadmServer in the session there is no business object.
    auto semObjeto = Sessao(false);
    // ADD_FAILURE records the failure without throwing a ServerError, so an unexpected answer is
    // not mistaken for the expected error. The text must name CriadmServer, since any other server
    // error would otherwise pass too.
    try {
        semObjeto->Call(kFat, "ValidarAlteracaoNotaFiscal", {1, 1, 8101, 1, "1", "S1", nullptr, ""});
        ADD_FAILURE() << "answered without the business object";
    } catch (const ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("CriadmServer"), std::string::npos) << e.what();
    }
}

// --- agreements and invoice origin ----------------------------------------------------------

TEST_F(FaturamentoCadastrosTest, ConveniosDoClienteValidosNaDataDeProcessamento) {
    auto c = Sessao();
    // 7010 is a member of agreement 1; agreement 2 is open to all; 3 expired.
    EXPECT_EQ(c->Call(kFat, "BuscaConvenio", {1, 1, 7010, "C"}).result,
              "1 - Convênio Frota;2 - Convênio Aberto (Todos Fornecedores) ;");
    // Customer 7001 belongs to no agreement of its own and gets just the open one. Entries are
    // joined by semicolons, and the suffix of an open agreement ends in a space, hence the blank
    // before the last semicolon.
    EXPECT_EQ(c->Call(kFat, "BuscaConvenio", {1, 1, 7001, "C"}).result, "2 - Convênio Aberto (Todos Fornecedores) ;");
    // Asking with the type "F", or for branch 2 in the next check, finds nothing and answers an
    // empty string instead of an error.
    EXPECT_EQ(c->Call(kFat, "BuscaConvenio", {1, 1, 7010, "F"}).result, "");
    EXPECT_EQ(c->Call(kFat, "BuscaConvenio", {1, 2, 7010, "C"}).result, "");
}

// Finds an invoice by its access key alone and fills branch, origin and department through the
// by-reference parameters.
TEST_F(FaturamentoCadastrosTest, DadosDaNotaDeOrigemPelaChave) {
    auto c = Sessao();
    // The note lies in branch 2 while the session stands in branch 1, so a lookup limited to the
    // session's branch would miss it.
    Dml(*c,
        "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, DEPARTAMENTO, NFE_CHAVE_ACESSO) values (1, 2, 8201, '1', 'S1', 1, 10, '" +
            kChaveMGSerie2 + "')");
    // The origin is not stored on the note: it comes from this row, which ties transaction type S1
    // of the same branch to origin 7.
    Dml(*c,
        "insert into FAT_REF_TRANSACAO_ORIGEM (EMPRESA, REVENDA, TIPO_TRANSACAO_ORIGEM, ORIGEM) values (1, 2, 'S1', "
        "7)");
    // The letters a, b and c mark the output parameters. A found key replaces them with the texts
    // "2", "7" and "10"; an unknown key must leave them untouched, so a caller has to test the
    // result before using them.
    auto r = c->Call(kFat, "BuscaDadosNotaOrigem", {kChaveMGSerie2, "a", "b", "c"});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params, Json::array({kChaveMGSerie2, "2", "7", "10"}));
    r = c->Call(kFat, "BuscaDadosNotaOrigem", {"chave de nota nenhuma", "a", "b", "c"});
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params, Json::array({"chave de nota nenhuma", "a", "b", "c"}));
}

// --- expense approval routing ----------------------------------------------------------------

TEST_F(FaturamentoCadastrosTest, AprovadoresPorAlcada) {
    auto c = Sessao();
    // User 90 holds the supervisor role in another company only.
    Dml(*c,
        "insert into GER_USUARIO (USUARIO, NOME, LOGIN, ATIVO, CARGO) values (90, 'Outra empresa', 'OUTRA', 'S', 10)");
    // The link to company 2 is the only one user 90 has. Role 10 is the level 1 role, so a search
    // by role without the company would add 90 to the first and third cases.
    Dml(*c, "insert into GER_USUARIO_REVENDA (USUARIO, EMPRESA, REVENDA, PADRAO) values (90, 2, 1, 'S')");
    struct Caso {
        int revenda, centro;
        double valor;
        bool valida;
        std::string esperado;
    };
    // A limit belongs to its own level: 1000 is still level 1 and 1000.01 is level 2. With valida
    // false only the holders of that level come back; with true those of the higher levels join
    // them. The third case answers "1;2;3", ascending by user, although the levels in order would
    // give 2, 1, 3.
    const std::vector<Caso> casos{
        {1, 500, 1000, false, "2"},     // equal to the first limit: level 1
        {1, 500, 1000.01, false, "1"},  // a cent above: level 2
        {1, 500, 1000, true, "1;2;3"},  // level 1 and the higher ones; role 30 served by 40
        {1, 500, 5000.01, false, "3"},  // level 3 goes to the substitute role's holder
        {1, 500, 20000.01, false, ""},  // above the last limit
        {1, 600, 100, false, ""},       // cost centre without policy
        {2, 500, 100, false, ""},       // branch without limits
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.valor);
        EXPECT_EQ(c->Call(kFat, "BuscaUsuarioPorAlcada", {1, k.revenda, k.centro, k.valor, k.valida}).result,
                  k.esperado);
    }
}

// Approval is judged from the saved answers of the users that the amount calls for, so the test
// grows the saved rows step by step and asks again after each change.
TEST_F(FaturamentoCadastrosTest, TodosAprovaramSoComTodosOsAprovadores) {
    auto c = Sessao();
    // Company 1 and cost centre 500 are fixed here; branch, process and amount are what the checks
    // vary.
    auto todos = [&](int revenda, int processo, double valor) {
        return c->Call(kFat, "TodosUsuariosAprovaram", {1, revenda, 500, processo, valor}).result;
    };
    // Nobody to approve: not approved.
    EXPECT_EQ(todos(2, 301, 100), false);
    // 25000 lies above the last limit of 20000, so the approver list is empty. An empty list must
    // not count as "all have approved", or the dearest expenses would pass with no approval at
    // all.
    EXPECT_EQ(todos(1, 301, 25000), false);
    // Level 3 (user 3 only).
    EXPECT_EQ(todos(1, 301, 6000), false);
    // The sixth argument is the approving user and the last one the approval mark. An empty mark
    // saves the request as pending, and a pending row does not satisfy the check that follows.
    c->Call(kFat, "GravaAprovadores", {1, 1, 301, 500, 1, 3, 1, ""});
    EXPECT_EQ(todos(1, 301, 6000), false);
    // The same key is saved again, now with "S": the row already there is changed, not doubled,
    // which the count of 1 and the value read back confirm.
    c->Call(kFat, "GravaAprovadores", {1, 1, 301, 500, 1, 3, 1, "S"});
    EXPECT_EQ(Conta(*c, "select count(*) from FAT_PROCESSO_DESPESA_APROVADOR where NRO_PROCESSO = 301"), 1);
    EXPECT_EQ(Valor(*c, "select APROVADO from FAT_PROCESSO_DESPESA_APROVADOR where NRO_PROCESSO = 301"), "S");
    EXPECT_EQ(todos(1, 301, 6000), true);
    // Level 1 needs users 1, 2 and 3.
    c->Call(kFat, "GravaAprovadores", {1, 1, 301, 500, 1, 2, 1, "S"});
    // 500 falls in level 1 and asks for the higher levels as well. Users 3 and 2 have approved by
    // now, user 3 through the row saved for the larger amount, and user 1 is still missing.
    EXPECT_EQ(todos(1, 301, 500), false);
    c->Call(kFat, "GravaAprovadores", {1, 1, 301, 500, 1, 1, 1, "S"});
    EXPECT_EQ(todos(1, 301, 500), true);
}

// Walks through the ways a request finds its recipient: by apportionment line, by the authoriser
// named on the process, and by the department's cost centre. It also covers the two refusals.
TEST_F(FaturamentoCadastrosTest, PedidosDeAprovacaoRateadosEDiretos) {
    auto c = Sessao();
    Dml(*c,
        "insert into FAT_PROCESSO_DESPESA (EMPRESA, REVENDA, NRO_PROCESSO, DESCRICAO, USUARIO_AUTORIZANTE) values "
        "(1, 1, 401, 'Cadeiras', null)");
    // Process 402 names user 3 as authoriser while 401 names nobody; that is what sends 402 past
    // the limits further down.
    Dml(*c,
        "insert into FAT_PROCESSO_DESPESA (EMPRESA, REVENDA, NRO_PROCESSO, DESCRICAO, USUARIO_AUTORIZANTE) values "
        "(1, 1, 402, 'Viagem', 3)");
    const std::string politica =
        "A revenda não possui política de alçadas cadastrada ou não possui usuários vínculados aos cargos "
        "informados na política de alçadas.";
    // Counts the approval requests that meet an SQL condition. The fixed subject keeps out other
    // messages, such as the budget alerts.
    auto mensagens = [&](const std::string& filtro) {
        return Conta(*c,
                     "select count(*) from GER_MENSAGEM where ASSUNTO = 'SOLICITAÇÃO DE APROVAÇÃO DE DESPESA' "
                     "and " +
                         filtro);
    };
    // Apportioned: line 1 goes to user 2; line 2 is above every limit.
    const Json pacote{{"$packet",
                       {{"fields", Json::array({{{"name", "EMPRESA"}},
                                                {{"name", "REVENDA"}},
                                                {{"name", "NRO_PROCESSO"}},
                                                {{"name", "CENTRO_CUSTO"}},
                                                {{"name", "SEQUENCIA"}},
                                                {{"name", "REVENDA_CENTRO_CUSTO"}},
                                                {{"name", "VAL_LANCAMENTO"}}})},
                        {"rows", Json::array({Json::array({1, 1, 401, 500, 1, 1, 500.0}),
                                              Json::array({1, 1, 401, 500, 2, 1, 25000.0})})}}}};
    auto r = c->Call(kFat, "EnviaMensagemPoliticaAlcada", {1, 1, pacote, 10, 401, 50, 0.0, true});
    EXPECT_EQ(r.result, politica);
    EXPECT_EQ(mensagens("USUARIO_DESTINO = 2 and MENSAGEM = 'SOLICITAÇÃO: 401 - Cadeiras VALOR: 500,00' and "
                        "USUARIO_ORIGEM = 2 and SITUACAO = 'N'"),
              1);
    EXPECT_EQ(mensagens("MENSAGEM like 'SOLICITAÇÃO: 401 %'"), 1);
    EXPECT_EQ(Valor(*c,
                    "select USUARIO_APROV || '/' || SEQUENCIA || '/' || trim(coalesce(APROVADO, '')) from "
                    "FAT_PROCESSO_DESPESA_APROVADOR where NRO_PROCESSO = 401"),
              "2/1/");
    // The packet is only read to find approvers; its lines are not saved by this call.
    EXPECT_EQ(Conta(*c, "select count(*) from FAT_PROCESSO_DESPESA_RATEIO where NRO_PROCESSO = 401"), 0);

    // Direct, with an authoriser: one request, no apportionment line.
    r = c->Call(kFat, "EnviaMensagemPoliticaAlcada", {1, 1, nullptr, 10, 402, 50, 3000.0, true});
    EXPECT_EQ(r.result, "");
    // 3000 at cost centre 500 would be level 2, that is user 1. The request goes to user 3 because
    // the process names that user, so the authoriser comes before the limits.
    EXPECT_EQ(mensagens("MENSAGEM = 'SOLICITAÇÃO: 402 - Viagem VALOR: 3.000,00' and USUARIO_DESTINO = 3"), 1);
    EXPECT_EQ(Conta(*c, "select count(*) from FAT_PROCESSO_DESPESA_RATEIO where NRO_PROCESSO = 402"), 0);

    // A department without cost centre.
    r = c->Call(kFat, "EnviaMensagemPoliticaAlcada", {1, 1, nullptr, 99, 403, 50, 3000.0, false});
    EXPECT_EQ(r.result,
              "O departamento [99] não possui um centro de custo associado. Informe pelo menos um centro "
              "de custo no rateio.");
    // A refused department leaves nothing behind: without a cost centre no apportionment line is
    // written.
    EXPECT_EQ(Conta(*c, "select count(*) from FAT_PROCESSO_DESPESA_RATEIO where NRO_PROCESSO = 403"), 0);

    // The department's cost centre: the single line, then level 2 (user 1).
    r = c->Call(kFat, "EnviaMensagemPoliticaAlcada", {1, 1, nullptr, 10, 404, -1, 3000.0, false});
    EXPECT_EQ(r.result, "");
    EXPECT_EQ(Valor(*c,
                    "select CENTRO_CUSTO || '/' || VAL_LANCAMENTO || '/' || SEQUENCIA || '/' || "
                    "coalesce(ORIGEM, -1) || '/' || REVENDA_CENTRO_CUSTO from FAT_PROCESSO_DESPESA_RATEIO where "
                    "NRO_PROCESSO = 404"),
              "500/3000.00/1/-1/1");
    // There is no process 404 in the table, so the description is blank and two spaces stand
    // before VALOR. 3000 lies between 1000 and 5000, which makes it level 2 and sends it to user
    // 1.
    EXPECT_EQ(mensagens("MENSAGEM = 'SOLICITAÇÃO: 404 -  VALOR: 3.000,00' and USUARIO_DESTINO = 1"), 1);
    // Unlike the apportioned request for 401, this one sends its message without leaving an
    // approver row.
    EXPECT_EQ(Conta(*c, "select count(*) from FAT_PROCESSO_DESPESA_APROVADOR where NRO_PROCESSO = 404"), 0);

    // A cost centre past the range of an int is refused with a message, not
    // cut into another number: nothing is asked of anyone.
    Json foraDaFaixa = pacote;
    // 4294967796 is 2 to the 32nd plus 500. Cut to 32 bits it would become 500, a cost centre with
    // a policy, and the request would go to user 2 as if nothing were wrong. It is sent as a
    // floating number, so the range must be checked before the conversion.
    foraDaFaixa["$packet"]["rows"] = Json::array({Json::array({1, 1, 405, 4294967796.0, 1, 1, 500.0})});
    try {
        c->Call(kFat, "EnviaMensagemPoliticaAlcada", {1, 1, foraDaFaixa, 10, 405, 50, 0.0, true});
        ADD_FAILURE() << "a cost centre of 4294967796 was taken";
    } catch (const dms::client::ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("Valor fora da faixa de um número inteiro no pacote do rateio"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(mensagens("MENSAGEM like 'SOLICITAÇÃO: 405 %'"), 0);
    EXPECT_EQ(Conta(*c, "select count(*) from FAT_PROCESSO_DESPESA_APROVADOR where NRO_PROCESSO = 405"), 0);
}

// --- expense budget -----------------------------------------------------------------------------

TEST_F(FaturamentoCadastrosTest, ComprometidoOrcamentoESaldoDoMes) {
    // Builds one month of expenses in which most rows break exactly one condition of the sum, so a
    // wrong total points to the filter that failed.
    auto c = Sessao();
    const char* processo =
        "insert into FAT_PROCESSO_DESPESA (EMPRESA, REVENDA, NRO_PROCESSO, DESCRICAO, DTA_EMISSAO, SITUACAO, "
        "DEPARTAMENTO, ORIGEM, VAL_PROCESSO) values ";
    // Demo process 1: 800 of department 10, December, situation A.
    Dml(*c, std::string(processo) + "(1, 1, 501, 'Cancelado', '2026-12-05', 'C', 10, 50, 300)");
    // The day before the month starts; together with the rows of the 1st and the 31st it checks
    // both ends of the period.
    Dml(*c, std::string(processo) + "(1, 1, 502, 'Mês anterior', '2026-11-30', 'E', 10, 50, 200)");
    Dml(*c, std::string(processo) + "(1, 1, 503, 'Rateado', '2026-12-01', 'E', 10, 50, 1000)");
    Dml(*c, std::string(processo) + "(1, 1, 504, 'Em edição', '2026-12-02', 'A', 10, 50, 5000)");
    Dml(*c, std::string(processo) + "(1, 1, 505, 'Último dia', '2026-12-31', 'P', 10, 50, 100)");
    // Same department and month but origin 51, so it stays out of the figures for origin 50.
    Dml(*c, std::string(processo) + "(1, 1, 506, 'Outra origem', '2026-12-03', 'A', 10, 51, 700)");
    const char* rateio =
        "insert into FAT_PROCESSO_DESPESA_RATEIO (EMPRESA, REVENDA, NRO_PROCESSO, CENTRO_CUSTO, VAL_LANCAMENTO, "
        "SEQUENCIA, ORIGEM, REVENDA_CENTRO_CUSTO) values ";
    // Process 503 is split as 400 for cost centre 500 and 600 for 600. Once a process has lines,
    // each cost centre counts its own share and not the 1000 of the process.
    Dml(*c, std::string(rateio) + "(1, 1, 503, 500, 400, 1, 50, 1)");
    Dml(*c, std::string(rateio) + "(1, 1, 503, 600, 600, 2, 50, 1)");
    struct Caso {
        int departamento, centro;
        double lancado, orcado;
    };
    // Budget of cost centre 500 for origin 50: its own account 6.000 plus the
    // debit 3.000 and credit 1.000 accounts of its accounting code.
    const std::vector<Caso> casos{
        {10, -1, 800 + 100 + 400, 10000},
        {0, 500, 800 + 100 + 400, 10000},
        {0, 600, 600, 0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.centro);
        // The sixth argument is the process being edited, 504, whose own 5000 is left out. The
        // last three are outputs: amount spent, budget and balance.
        const auto r = c->Call(kFat, "RetornaValDespesa", {1, 1, k.departamento, 50, k.centro, 504, 0.0, 0.0, 0.0});
        EXPECT_DOUBLE_EQ(r.params[6].get<double>(), k.lancado);
        EXPECT_DOUBLE_EQ(r.params[7].get<double>(), k.orcado);
        EXPECT_DOUBLE_EQ(r.params[8].get<double>(), k.orcado - k.lancado);
    }
    // The process being edited is never counted in its own amount.
    const auto outro = c->Call(kFat, "RetornaValDespesa", {1, 1, 10, 50, -1, 0, 0.0, 0.0, 0.0});
    EXPECT_DOUBLE_EQ(outro.params[6].get<double>(), 1300 + 5000);
}

TEST_F(FaturamentoCadastrosTest, PercentualDeAlertaEBloqueio) {
    auto c = Sessao();
    // The subject holds a percent sign. It is compared with "=", where the sign is plain text;
    // with LIKE it would match anything.
    const std::string alertas =
        "select count(*) from GER_MENSAGEM where ASSUNTO = 'PROCESSO DE DESPESA ULTRAPASSA O % DE ALERTA'";
    struct Caso {
        int origem;
        double valor, orcado;
        std::string esperado;
        int mensagens;  // alert messages written by the call
    };
    // The answers are L for free, A for alert and B for blocked. A threshold has to be exceeded by
    // at least a hundredth of a point: 80.004 % still passes as 80.00, and 100.004 % does not
    // block but gives the alert. Without a budget there is no percentage to work out, and the call
    // blocks without a message; an origin that is not registered sets no limit.
    const std::vector<Caso> casos{
        {50, 8000.4, 10000, "L", 0},   // 80.004 %
        {50, 8001, 10000, "A", 1},     // 80.01 %
        {50, 10001, 10000, "B", 1},    // 100.01 %
        {50, 10000.4, 10000, "A", 1},  // 100.004 %: alert only
        {50, 500, 0, "B", 0},          // no budget, block percentage set
        {77, 99999, 1, "L", 0},        // origin not registered
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.valor);
        // Messages pile up over the cases, so each case is judged by the difference between the
        // counts before and after its call.
        const int antes = Conta(*c, alertas);
        EXPECT_EQ(c->Call(kFat, "VerificaPercentual", {1, 1, k.origem, 601, k.valor, k.orcado}).result, k.esperado);
        EXPECT_EQ(Conta(*c, alertas) - antes, k.mensagens);
    }
    // Checks the whole text of the 80.01 % case, including the Brazilian number format with two
    // decimals. The alert goes to user 1 and comes from user 2, the session's user.
    EXPECT_EQ(Conta(*c, alertas + " and USUARIO_DESTINO = 1 and USUARIO_ORIGEM = 2 and MENSAGEM = 'SOLICITAÇÃO: 601"
                                  "  VALOR: 8.001,00  % ATINGIDO: 80,01  % ALERTA: 80,00'"),
              1);
}

// The deductions depend on two things read from the database, the branch's separate discount
// switch and payment through a tax origin, and on five flags passed by the caller.
TEST_F(FaturamentoCadastrosTest, DeducoesDoRateio) {
    auto c = Sessao();
    Dml(*c, "update GER_REVENDA set INTEGRA_DESCONTO_SEPARADO = 'S' where EMPRESA = 1 and REVENDA = 1");
    // Contact 555 of branch 1 pays with condition 31, whose origin 60 is a tax origin.
    Dml(*c, "insert into FIN_ORIGEM (EMPRESA, REVENDA, ORIGEM, TRIBUTO) values (1, 1, 60, 'S')");
    Dml(*c, "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, ORIGEM) values (1, 31, 60)");
    // The chain runs from contact 555 to condition 31 and on to origin 60 with TRIBUTO = 'S'. All
    // of it belongs to branch 1, so the same contact number asked for in branch 2 finds no such
    // payment.
    Dml(*c,
        "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO) values (1, 1, 555, 1, 31)");
    struct Caso {
        const char* nome;
        int revenda, contato;
        bool acumula, conciliador, liquido, iss, pcc;
        double esperado;
    };
    // IR 10, INSS 20, ISS retained 30, ISSQN 40, PIS-ST 1, COFINS-ST 2, CSLL 4, discount 100.
    const std::vector<Caso> casos{
        {"líquido sem abatimentos", 2, 0, true, false, true, false, false, 60 - 100},
        {"líquido com ISS e PCC", 2, 0, true, false, true, true, true, 107 - 100},
        {"bruto", 2, 0, true, false, false, false, false, 7 - 100},
        {"bruto sem acumular", 2, 0, false, false, false, true, true, -100},
        {"conciliador", 2, 0, false, true, false, false, false, 67},
        {"conciliador, desconto separado", 1, 0, false, true, false, false, false, 167},
        {"desconto separado sem acumular", 1, 0, false, false, true, true, true, 0},
        {"paga por origem de tributo", 1, 555, true, true, true, true, true, 100},
        {"origem de tributo em outra filial", 2, 555, true, true, false, false, false, 67},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        const auto r = c->Call(kFat, "AcumularDeducoesRateioDespesa",
                               {1, k.revenda, k.contato, k.acumula, k.conciliador, k.liquido, k.iss, k.pcc, 10.0, 20.0,
                                30.0, 40.0, 1.0, 2.0, 4.0, 100.0});
        EXPECT_DOUBLE_EQ(r.result.get<double>(), k.esperado);
    }
    EXPECT_EQ(c->Call(kFat, "VerificaSeContabilizaPeloConciliador", {1, 1}).result, false);
    // A row for the company and branch is what switches the reconciler on; branch 2 has none and
    // keeps answering false.
    Dml(*c, "insert into GER_REFERENCIA_FATOS (EMPRESA, REVENDA) values (1, 1)");
    EXPECT_EQ(c->Call(kFat, "VerificaSeContabilizaPeloConciliador", {1, 1}).result, true);
    EXPECT_EQ(c->Call(kFat, "VerificaSeContabilizaPeloConciliador", {1, 2}).result, false);
}

// --- providers ----------------------------------------------------------------------------

namespace prov {

// The pointer leads into the packet passed in, so it is valid only as long as that packet lives. A
// field that is not there gives nullptr.
const dms::client::PacketField* Campo(const dms::client::DataPacket& p, const std::string& nome) {
    for (const auto& f : p.fields)
        if (f.name == nome) return &f;
    return nullptr;
}
using Flags = std::vector<std::string>;
// Flags are compared as whole vectors, so their order counts as well. This name is not the access
// key kChave of the enclosing namespace; the checks reach it as prov::kChave.
const Flags kChave{"update", "where", "key"};
const Flags kPadrao{"update", "where"};
const Flags kSoUpdate{"update"};

}  // namespace prov

// Each provider opens with its parameters and marks its keys: the others
// {update}, or the layer's default {update, where} where the catalogue keeps
// it, and never-written fields no flag.
TEST_F(FaturamentoCadastrosTest, ProvedoresMarcamSuasChaves) {
    // Only the field descriptions matter here, so a provider without matching rows is still
    // checked in full.
    auto c = Sessao();
    struct Caso {
        const char* provider;
        Json params;
        std::vector<std::string> chaves;
        prov::Flags outros = prov::kSoUpdate;  // flags of the other fields
        // Fields that must carry no flags at all, such as the inverted active flag or a
        // description from another table, because they are not written back.
        std::vector<std::string> semFlags = {};
    };
    const Json er{{"Empresa", 1}, {"Revenda", 1}};
    const Json ER{{"EMPRESA", 1}, {"REVENDA", 1}};
    // The last three rows list no keys: there even EMPRESA is expected with the flags of an
    // ordinary field. A provider that begins to mark its keys must get them listed here, or its
    // row fails.
    const std::vector<Caso> casos{
        {"dspDadosCliente", {{"Cliente", 7010}}, {"CLIENTE"}},
        {"dspCondicaoPagto", {{"Empresa", 1}}, {"EMPRESA", "CONDICAO"}},
        {"dspCondicaoDias", {{"Empresa", 1}}, {"EMPRESA", "CONDICAO", "QUANTIDADE_DIAS"}},
        {"dspCadVendedor", er, {"EMPRESA", "REVENDA", "VENDEDOR"}, prov::kSoUpdate, {"ATIVO_INVERTIDO"}},
        {"dspRegiaoVendedor",
         {{"Empresa", 1}, {"Revenda", 1}, {"Vendedor", 1}},
         {"EMPRESA", "REVENDA", "VENDEDOR", "REGIAO"},
         prov::kSoUpdate,
         {"DES_REGIAO"}},
        {"dspCodFiscalOperacao", ER, {"EMPRESA", "REVENDA", "CODFISCAL_OPERACAO"}},
        {"dspTipoTransacao", Json::object(), {"TIPO_TRANSACAO"}},
        {"dspSituacao", {{"Empresa", 1}}, {"EMPRESA", "SITUACAO"}},
        {"dspConvenio", er, {"EMPRESA", "REVENDA", "CONVENIO"}, prov::kPadrao},
        {"dspConveniados",
         {{"empresa", 1}, {"revenda", 1}, {"convenio", 1}},
         {"EMPRESA", "REVENDA", "CONVENIO", "CLIENTE"},
         prov::kPadrao},
        {"dspAlcadas", er, {"EMPRESA", "REVENDA"}, prov::kPadrao},
        {"dspPolAlcada1",
         {{"Empresa", 1}, {"Revenda", 1}, {"Centro_Custo", 500}},
         {"EMPRESA", "REVENDA", "CENTRO_CUSTO", "ALCADA", "CARGO"},
         prov::kPadrao},
        {"dspDespesaRateio",
         {{"Empresa", 1}, {"Revenda", 1}, {"Nro_processo", 1}},
         {"EMPRESA", "REVENDA", "NRO_PROCESSO", "CENTRO_CUSTO", "SEQUENCIA"}},
        {"dspMovtoNotaItem",
         ER,
         {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR", "ORDEM"}},
        {"dspGrupoCliente", Json::object(), {}, prov::kPadrao},
        {"dspCon", Json::object(), {}, prov::kSoUpdate},
        {"dspMovtoCapa", Json::object(), {}, prov::kPadrao},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.provider);
        dms::client::DataPacket p;
        try {
            // An exception fails this provider and moves on to the next, so a single run shows
            // every provider that does not open.
            p = c->GetRecords(kFat, k.provider, k.params);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        ASSERT_FALSE(p.fields.empty());
        // The loop below sees only the fields that came back; without this check a key missing
        // from the packet would go unnoticed.
        for (const auto& nome : k.chaves) EXPECT_NE(prov::Campo(p, nome), nullptr) << nome;
        for (const auto& f : p.fields) {
            // The order of the branches decides: a listed key first, then the fields without
            // flags, and whatever remains must have the provider's common flags.
            if (std::count(k.chaves.begin(), k.chaves.end(), f.name))
                EXPECT_EQ(f.flags, prov::kChave) << f.name;
            else if (std::count(k.semFlags.begin(), k.semFlags.end(), f.name))
                EXPECT_TRUE(f.flags.empty()) << f.name;
            else
                EXPECT_EQ(f.flags, k.outros) << f.name;
        }
    }
    // A status description that a client statement brings is never written.
    const auto capa = c->GetRecords(kFat, "dspMovtoCapa", Json::object(),
                                    "select EMPRESA, 'x' as MOVIDA_STATUS_ENVIO_DESC from FAT_MOVIMENTO_CAPA");
    // The flag is withheld by field name, not by source: here the column is a constant under that
    // alias, while EMPRESA in the same statement keeps the default flags.
    EXPECT_TRUE(prov::Campo(capa, "MOVIDA_STATUS_ENVIO_DESC")->flags.empty());
    EXPECT_EQ(prov::Campo(capa, "EMPRESA")->flags, prov::kPadrao);
    // Client statements: only where the catalogue allows them.
    EXPECT_EQ(c->GetRecords(kFat, "dspAux", Json::object(), "select CONVENIO from FAT_CONVENIO order by 1").rows.size(),
              3u);
    // The same kind of statement that dspAux accepts is an error for dspConvenio, so a client
    // cannot swap the query of a provider that does not allow it.
    EXPECT_THROW(c->GetRecords(kFat, "dspConvenio", er, "select * from FAT_CONVENIO"), ServerError);
}

TEST_F(FaturamentoCadastrosTest, ProvedoresGravamPelaChave) {
    auto c = Sessao();
    // Sends a delta as a client does after editing. "original" holds the values that locate the
    // row, "values" the changed ones, and the reply carries errorCount.
    auto aplica = [&](const char* provider, const Json& changes) {
        return c->Provider(kFat, provider, "applyUpdates",
                           {{"delta", {{"fields", Json::array()}, {"changes", changes}}}, {"maxErrors", -1}});
    };
    // A salesperson deactivated: ATIVO is written, the inverted flag never.
    Json r = aplica("dspCadVendedor",
                    Json::array({{{"state", "modify"},
                                  {"original", {{"EMPRESA", 1}, {"REVENDA", 1}, {"VENDEDOR", 7}, {"NOME", "velho"}}},
                                  {"values", {{"ATIVO", "N"}, {"ATIVO_INVERTIDO", "S"}}}}}));
    // The original also brings NOME with the text 'velho'. Name is not a key and has no "where"
    // flag, so it takes no part in finding the row, and ATIVO_INVERTIDO among the changes causes
    // no error.
    ASSERT_EQ(r["errorCount"], 0) << r.dump();
    EXPECT_EQ(Valor(*c, "select ATIVO from FAT_VENDEDOR where EMPRESA = 1 and REVENDA = 1 and VENDEDOR = 7"), "N");
    const auto v = c->GetRecords(kFat, "dspCadVendedor", {{"Empresa", 1}, {"Revenda", 1}});
    ASSERT_FALSE(v.rows.empty());

    // The branch's limits are found by company and branch alone (stale values
    // of the other fields do not matter), and only that branch changes.
    Dml(*c, "insert into FAT_ALCADAS (EMPRESA, REVENDA, ALCADA_1, ALCADA_2, ALCADA_3) values (1, 2, 1, 2, 3)");
    // ALCADA_1 arrives as 999 while the stored limit is 1000. If that field took part in the
    // search no row would match and the update would be counted as an error.
    r = aplica("dspAlcadas", Json::array({{{"state", "modify"},
                                           {"original", {{"EMPRESA", 1}, {"REVENDA", 1}, {"ALCADA_1", 999}}},
                                           {"values", {{"ALCADA_1", 1500}}}}}));
    ASSERT_EQ(r["errorCount"], 0) << r.dump();
    EXPECT_EQ(Valor(*c, "select cast(ALCADA_1 as integer) from FAT_ALCADAS where EMPRESA = 1 and REVENDA = 1"), "1500");
    // Branch 2 must keep its 1; a search by company alone would have changed both rows.
    EXPECT_EQ(Valor(*c, "select cast(ALCADA_1 as integer) from FAT_ALCADAS where EMPRESA = 1 and REVENDA = 2"), "1");
    // Puts the limit back to the demo value of 1000, which the approval routing cases rely on. The
    // two keys are enough as the original.
    r = aplica(
        "dspAlcadas",
        Json::array(
            {{{"state", "modify"}, {"original", {{"EMPRESA", 1}, {"REVENDA", 1}}}, {"values", {{"ALCADA_1", 1000}}}}}));
    ASSERT_EQ(r["errorCount"], 0) << r.dump();

    // A payment line found by its six keys.
    Dml(*c,
        "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, NRO_DIAS, VALOR) values "
        "(1, 1, 777, 1, 30, 30, 50)");
    Dml(*c,
        "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, NRO_DIAS, VALOR) values "
        "(1, 1, 777, 1, 30, 60, 50)");
    // The two lines differ only in NRO_DIAS, the sixth key. Without it in the search both lines
    // would match.
    r = aplica(
        "dspPagamentos",
        Json::array(
            {{{"state", "modify"},
              {"original",
               {{"EMPRESA", 1}, {"REVENDA", 1}, {"CONTATO", 777}, {"CONTADOR", 1}, {"CONDICAO", 30}, {"NRO_DIAS", 60}}},
              {"values", {{"VALOR", 75}}}}}));
    ASSERT_EQ(r["errorCount"], 0) << r.dump();
    // 50 + 75 = 125 proves that exactly one line changed: none would give 100 and both 150.
    EXPECT_EQ(Valor(*c, "select cast(sum(VALOR) as integer) from OFI_FORMA_PAGAMENTO where CONTATO = 777"), "125");
}

TEST_F(FaturamentoCadastrosTest, FiltrosDosProvedores) {
    auto c = Sessao();
    // Condition 40 has two instalments in company 1: left out of the
    // single-instalment list; 30 (one instalment) and 50 (none) stay.
    Dml(*c, "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO) values (1, 40)");
    Dml(*c, "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO) values (1, 50)");
    Dml(*c, "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS) values (1, 40, 30)");
    Dml(*c, "insert into FAT_CONDICAO_DIAS (EMPRESA, CONDICAO, QUANTIDADE_DIAS) values (1, 40, 60)");
    // The query takes the company twice, under two parameter names, and both must be filled.
    const auto um = c->GetRecords(kFat, "dspCondicaoUmPagto", {{"Empresa1", 1}, {"Empresa2", 1}});
    std::size_t col = 0;
    while (um.fields[col].name != "CONDICAO") ++col;
    std::vector<std::int64_t> condicoes;
    // std::get throws when the column holds another type, so this also checks that CONDICAO
    // arrives as an integer.
    for (const auto& row : um.rows) condicoes.push_back(std::get<std::int64_t>(row[col]));
    EXPECT_EQ(std::count(condicoes.begin(), condicoes.end(), 40), 0);
    EXPECT_EQ(std::count(condicoes.begin(), condicoes.end(), 30), 1);
    EXPECT_EQ(std::count(condicoes.begin(), condicoes.end(), 50), 1);

    // dspOperacao reads the tax code of CODIGO_TRIBUTACAO_ORI, dspOperacaoEV
    // that of CODIGO_TRIBUTACAO.
    Dml(*c, "insert into GER_CODIGO_TRIBUTACAO (EMPRESA, CODIGO_TRIBUTACAO, OPERACAO_FISCAL) values (1, 9101, '1')");
    Dml(*c, "insert into GER_CODIGO_TRIBUTACAO (EMPRESA, CODIGO_TRIBUTACAO, OPERACAO_FISCAL) values (1, 9102, '3')");
    Dml(*c, "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, TIPO) values (1, 'Q9', 'E')");
    Dml(*c,
        "insert into FAT_CODFISCAL_OPERACAO (EMPRESA, REVENDA, CODFISCAL_OPERACAO, DES_OPERACAO) values (1, 1, "
        "1999, 'Entrada de teste')");
    // One row with both tax codes, pointing at different operations: CODIGO_TRIBUTACAO at 9102
    // with '3' and CODIGO_TRIBUTACAO_ORI at 9101 with '1'. Equal codes could not show which column
    // a provider joins on.
    Dml(*c,
        "insert into FAT_REF_CODIGO_FISCAL (EMPRESA, REVENDA, TIPO_TRANSACAO, CATEGORIA, UF, CODFISCAL_OPERACAO, "
        "CODIGO_TRIBUTACAO, CODIGO_TRIBUTACAO_ORI, SITUACAO) values (1, 1, 'Q9', 1, 'SP', 1999, 9102, 9101, 1)");
    auto operacaoFiscal = [&](const char* provider) {
        const auto p = c->GetRecords(kFat, provider, {{"Empresa", 1}, {"Revenda", 1}});
        std::size_t tipo = 0, op = 0;
        for (std::size_t i = 0; i < p.fields.size(); ++i) {
            if (p.fields[i].name == "TIPO_TRANSACAO") tipo = i;
            if (p.fields[i].name == "OPERACAO_FISCAL") op = i;
        }
        // A string_view does not own its text, so the value is copied into a string before the
        // packet goes out of scope. "sem linha" keeps a missing row apart from a wrong operation.
        for (const auto& row : p.rows)
            if (std::get<std::string_view>(row[tipo]) == "Q9") return std::string(std::get<std::string_view>(row[op]));
        return std::string("sem linha");
    };
    EXPECT_EQ(operacaoFiscal("dspOperacao"), "1");
    EXPECT_EQ(operacaoFiscal("dspOperacaoEV"), "3");
}

// The billing screens read an order's lines with the service type of the
// line's own branch: type 72 is warranty in branch 1 and external in branch
// 2, and each line comes back once, with its own total.
TEST_F(FaturamentoCadastrosTest, LinhasDaOrdemComOTipoDaPropriaRevenda) {
    auto c = Sessao();
    // The types are written with "update or insert" so that existing ones are overwritten. Types
    // 71 and 72 have other letters in branch 2, so a join without the branch would return each
    // line of the order twice, once with the wrong letter.
    for (const char* sql : {
             "update or insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS) values (1, 1, "
             "72, 'G') matching (EMPRESA, REVENDA, TIPO_SERVICO)",
             "update or insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS) values (1, 2, "
             "72, 'E') matching (EMPRESA, REVENDA, TIPO_SERVICO)",
             "update or insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS) values (1, 1, "
             "71, 'E') matching (EMPRESA, REVENDA, TIPO_SERVICO)",
             "update or insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS) values (1, 2, "
             "71, 'I') matching (EMPRESA, REVENDA, TIPO_SERVICO)",
             "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, ITEM_ESTOQUE, QUANTIDADE, "
             "VAL_UNITARIO, VAL_DESCONTO, TIPO_SERVICO) values (1, 1, 6191, 1, 6191, 1, 1, 45.9, 0, '71')",
             "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, ITEM_ESTOQUE, QUANTIDADE, "
             "VAL_UNITARIO, VAL_DESCONTO, TIPO_SERVICO) values (1, 1, 6191, 2, 6191, 3, 3, 10, 2, '71')",
             "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, ITEM_ESTOQUE, QUANTIDADE, "
             "VAL_UNITARIO, VAL_DESCONTO, TIPO_SERVICO) values (1, 1, 6191, 3, 6191, 2, 1, 289.9, 0, '72')",
             "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, SERVICO, TIPO_SERVICO, "
             "QUANTIDADE, VAL_SERVICO, VAL_DESCONTO) values (1, 1, 6191, 1, 6191, 100, 71, 0.5, 180, 0)",
             "insert into OFI_SERVICO_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, SERVICO, TIPO_SERVICO, "
             "QUANTIDADE, VAL_SERVICO, VAL_DESCONTO) values (1, 1, 6191, 2, 6191, 101, 72, 1.2, 150, 0)",
         })
        Dml(*c, sql);
    // Each line as "launch:type letter:total".
    auto linhas = [&](const char* provider) {
        // Order 6191 exists in branch 1 only, so the letters expected are those of branch 1: E for
        // type 71 and G for 72.
        const auto p = c->GetRecords(kFat, provider, {{"Empresa", 1}, {"Revenda", 1}, {"Nro_OS", 6191}});
        std::size_t lanc = 0, tipo = 0, total = 0;
        for (std::size_t i = 0; i < p.fields.size(); ++i) {
            if (p.fields[i].name == "NRO_LANCAMENTO") lanc = i;
            if (p.fields[i].name == "TIPO_SERVICO_OS") tipo = i;
            if (p.fields[i].name == "VAL_TOTAL") total = i;
        }
        std::vector<std::string> r;
        for (const auto& row : p.rows) {
            std::ostringstream t;
            t << std::get<std::int64_t>(row[lanc]) << ":" << std::get<std::string_view>(row[tipo]) << ":"
              << std::fixed << std::setprecision(2)
              << std::visit(
                     [](const auto& v) -> double {
                         using T = std::decay_t<decltype(v)>;
                         // VAL_TOTAL is accepted as integer, floating number or decimal text, and
                         // fixed two decimals make them comparable. Any other type, such as a
                         // null, prints as -1.00 and so shows up in the comparison.
                         if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>)
                             return static_cast<double>(v);
                         else if constexpr (std::is_same_v<T, std::string_view>)
                             return std::stod(std::string(v));
                         else
                             return -1;
                     },
                     row[total]);
            r.push_back(t.str());
        }
        // Sorting makes the check independent of the order in which the rows come back. Sorting as
        // text is enough while the launch numbers have one digit.
        std::sort(r.begin(), r.end());
        return r;
    };
    // Totals are quantity times unit price less discount: 1 * 45.90, then 3 * 10 - 2 = 28.00, then
    // 1 * 289.90.
    EXPECT_EQ(linhas("dspConPecaOS"), (std::vector<std::string>{"1:E:45.90", "2:E:28.00", "3:G:289.90"}));
    // Services are fractional quantities times price: 0.5 * 180 = 90.00 and 1.2 * 150 = 180.00.
    EXPECT_EQ(linhas("dspConServicoOS"), (std::vector<std::string>{"1:E:90.00", "2:G:180.00"}));
}

// A database error of the deductions' and the reconciler's reads is logged to
// GER_LOG_ERRO by the connection module, and the methods go on with the
// fallbacks: an empty discount switch, -1 tax-origin payments, no reconciler.
// Defined last: it takes a table and two columns away.
TEST_F(FaturamentoCadastrosTest, ZzErroDoBancoSegueComOsValoresDeFalha) {
    // First proves that the reads work, then breaks them and repeats the same calls; without the
    // first half the fallback values could not be told from ordinary answers.
    auto c = Sessao();
    // Working reads: branch 1 posts the discount apart and contact 777 pays
    // through a tax origin, so the deductions are the discount alone (100).
    Dml(*c, "update GER_REVENDA set INTEGRA_DESCONTO_SEPARADO = 'S' where EMPRESA = 1 and REVENDA = 1");
    Dml(*c, "update or insert into FIN_ORIGEM (EMPRESA, REVENDA, ORIGEM, TRIBUTO) values (1, 1, 61, 'S')");
    Dml(*c, "update or insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, ORIGEM) values (1, 32, 61)");
    Dml(*c,
        "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO) values (1, 1, 777, 1, 32)");
    Dml(*c, "insert into GER_REFERENCIA_FATOS (EMPRESA, REVENDA) values (1, 1)");
    // IR 10, INSS 20, ISS retained 30, ISSQN 40, PIS-ST 1, COFINS-ST 2, CSLL 4, discount 100; net, both
    // abatements, through the reconciler.
    const Json deducoes{1, 1, 777, true, true, true, true, true, 10.0, 20.0, 30.0, 40.0, 1.0, 2.0, 4.0, 100.0};
    EXPECT_DOUBLE_EQ(c->Call(kFat, "AcumularDeducoesRateioDespesa", deducoes).result.get<double>(), 100.0);
    EXPECT_EQ(c->Call(kFat, "VerificaSeContabilizaPeloConciliador", {1, 1}).result, true);

    // The log is emptied so that the counts of exactly 1 below belong to the calls made after the
    // tables change.
    Dml(*c, "delete from GER_LOG_ERRO");
    // RunDml is asserted here directly and not through Dml, so a refused schema change ends the
    // test itself instead of letting it go on with working reads.
    ASSERT_TRUE(RunDml(*c, "drop table GER_REFERENCIA_FATOS"));
    ASSERT_TRUE(RunDml(*c, "alter table GER_REVENDA drop INTEGRA_DESCONTO_SEPARADO"));
    ASSERT_TRUE(RunDml(*c, "alter table FIN_ORIGEM drop TRIBUTO"));
    // The calls after the schema change go through a session opened after it, not through the one
    // that ran the working reads.
    auto d = Sessao();
    // The switch read answers "" (not "S") and the count -1 (not above 0):
    // the reconciler's retained taxes 10 + 20 + 30 + 40 + 1 + 2 + 4 = 107,
    // without the discount.
    EXPECT_DOUBLE_EQ(d->Call(kFat, "AcumularDeducoesRateioDespesa", deducoes).result.get<double>(), 107.0);
    // The missing table reads as "no reconciler", the same answer as a table without a row for the
    // branch; only the log tells the two apart.
    EXPECT_EQ(d->Call(kFat, "VerificaSeContabilizaPeloConciliador", {1, 1}).result, false);
    // Searches the log by routine name and by a piece of the failed SQL. Two of the three failures
    // share a routine, so the SQL is needed to tell them apart.
    auto logado = [&](const char* rotina, const char* trecho) {
        return Conta(*d, std::string("select count(*) from GER_LOG_ERRO where FORMULARIO = 'udmConexaoServer' and "
                                     "MENSAGEM = 'Erro ao executar a rotina [") +
                             rotina + "]' and SQL containing '" + trecho + "'");
    };
    EXPECT_EQ(logado("ExecutaSQLString", "INTEGRA_DESCONTO_SEPARADO"), 1);
    EXPECT_EQ(logado("ExecutaSQLInteger", "O.TRIBUTO"), 1);
    EXPECT_EQ(logado("ExecutaSQLInteger", "GER_REFERENCIA_FATOS"), 1);
}

}  // namespace
