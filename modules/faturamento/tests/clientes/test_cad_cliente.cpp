// The customer registry module called as the desktop client calls it, on a
// fresh embedded demo database (schema/firebird/demo/modules/
// faturamento_clientes.sql: user 1 holds functions 83 and 155, user 2 none;
// customers 7001/7002 are rural producers sharing CPF 529.982.247-25, 7003
// has CPF 111.444.777-35, 7010 has CNPJ 11.222.333/0001-81).
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using Json = nlohmann::json;

constexpr const char* kCC = "TdmCadClienteServer";
// Sent in the argument slot where the server method takes a callback. The handler in Chama ignores
// the first argument it gets, so every message lands in one list, whatever the callback is called.
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// Outcome of one validation call: the boolean result, the argument list as it stands after the
// call, and the messages raised on the way, in order of arrival.
struct Resposta {
    bool valido = false;
    // Output values come back in the slots they were sent in, so tests read them by index: 6 is
    // the counter of valida_pessoa_fisica, while 3 and 4 are the registration and counter of
    // valida_pessoa_juridica.
    Json params;
    std::vector<std::string> mensagens;
};

class CadClienteTest : public dms::testing::ModuleSuite {
protected:
    // Opens a session that loads TdmGeralServer next to the module under test, because the
    // permission test fails without it. The user set here decides which branch the validations
    // take: 1 passes the tests for functions 83 and 155, 2 fails them.
    static std::unique_ptr<Client> Sessao(int usuario) {
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kCC}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUsuario", {usuario});
        return c;
    }
    // Runs one server method and gathers all it gives back. The handler writes through a reference
    // to the local r, so it may run only while the call is in progress. It answers true to each
    // message, and a message that is not a JSON string throws.
    static Resposta Chama(Client& c, const std::string& metodo, Json params) {
        Resposta r;
        auto res = c.Call(kCC, metodo, std::move(params), [&](const std::string&, const Json& v) {
            r.mensagens.push_back(v.get<std::string>());
            return Json(true);
        });
        // get<bool> throws when the result is not a JSON boolean, so a reply of another type fails
        // the test instead of counting as a refusal.
        r.valido = res.result.get<bool>();
        r.params = res.params;
        return r;
    }
    // valida_pessoa_fisica(produtor rural, FisJur, CPF, CPF do cônjuge, cliente)
    static Resposta Fisica(Client& c, const std::string& rural, const std::string& fisJur, const std::string& cpf,
                           const std::string& conjuge, int cliente) {
        // The order is fixed by the server method. The trailing 0 is a placeholder for the
        // counter, which tests read back from params[6]; adding or moving an argument shifts that
        // index.
        return Chama(c, "valida_pessoa_fisica", {rural, fisJur, cpf, conjuge, cliente, kCallback, 0});
    }
    // valida_pessoa_juridica(CNPJ, cliente, inscrição, UF, indicador)
    static Resposta Juridica(Client& c, const std::string& cgc, const std::string& cliente, const std::string& ie,
                             const std::string& uf, int indicador) {
        // Here the callback comes first and the customer number travels as a string, unlike in
        // Fisica. The registration sits in slot 3 and the counter placeholder in slot 4, both read
        // back after the call.
        return Chama(c, "valida_pessoa_juridica", {kCallback, cgc, cliente, ie, 0, uf, indicador});
    }
    // SqlText yields the column as JSON text, hence the conversion. A value that is not a string,
    // or text that does not start with a number, throws.
    static int Inteiro(Client& c, const std::string& sql) { return std::stoi(SqlText(c, sql).get<std::string>()); }
};

// Messages are compared whole: the dialog type, the separator #$#, then the text. A changed
// accent, full stop or line break on the server fails the tests.
const std::string kCpfInvalido = "mtWarning#$#CPF informado não é válido.";
const std::string kJaCadastrado = "mtWarning#$#CNPJ/CPF informado já cadastrado.";
const std::string kConjuge = "mtWarning#$#CPF informado do conjuge não é válido.";
const std::string kCnpjInvalido = "mtWarning#$#CNPJ informado não é válido.";
const std::string kSem155 =
    "mtError#$#Usuário não possui permissão para esta função.\r\nFunção [155 - Incluir Cliente com CNPJ repetido.].";

// The state in brackets is the one the server tested against, which need not be the one sent: with
// an empty state, customer 7010 gets the message for SP.
std::string IEInvalida(const std::string& uf) {
    return "mtError#$#Inscrição Estadual informada não é válida para o Estado [" + uf +
           "]\r\nInforme uma Inscrição válida ou a palavra ISENTO";
}

TEST_F(CadClienteTest, NaturalPersonChecks) {
    auto gerente = Sessao(1);
    auto vendedor = Sessao(2);
    // Rows are filled by position, so the order of these fields must match the initialisers below.
    // The client pointer does not own its session; gerente and vendedor must outlive the table.
    struct Caso {
        const char* nome;
        Client* c;
        std::string rural, fisJur, cpf, conjuge;
        int cliente;
        bool valido;
        int contador;
        std::vector<std::string> mensagens;
    };
    // The counter is the next free one among the holders of a CPF, the customer's own row
    // included: 7003 sending its own CPF gets 1, and a further rural producer on the CPF of 7001
    // and 7002 gets 2. Sharing needs rural "S"; with "N" the same number is refused. 191000000 is
    // padded on the left to 00191000000, whose check digits are right, while 12345678900 would
    // have to end in 09.
    const std::vector<Caso> casos = {
        {"new customer, unused CPF", vendedor.get(), "N", "F", "01234567890", "", 9001, true, 0, {}},
        {"CPF of 9 digits completed with zeros", vendedor.get(), "N", "F", "191000000", "", 9001, true, 0, {}},
        {"wrong check digits", vendedor.get(), "N", "F", "12345678900", "", 9001, false, 0, {kCpfInvalido}},
        {"legal person: digits not tested, duplicate still is",
         vendedor.get(),
         "N",
         "J",
         "11144477735",
         "",
         9001,
         false,
         0,
         {kJaCadastrado}},
        {"legal person with a bad number and no holder",
         vendedor.get(),
         "N",
         "J",
         "12345678900",
         "",
         9001,
         true,
         0,
         {}},
        {"CPF of another non-rural customer",
         vendedor.get(),
         "N",
         "F",
         "11144477735",
         "",
         9001,
         false,
         0,
         {kJaCadastrado}},
        {"own CPF only: next counter", vendedor.get(), "N", "F", "11144477735", "", 7003, true, 1, {}},
        {"two rural producers share a CPF", vendedor.get(), "S", "F", "52998224725", "", 9001, true, 2, {}},
        {"rural CPF taken by a non-rural customer",
         vendedor.get(),
         "N",
         "F",
         "52998224725",
         "",
         9001,
         false,
         0,
         {kJaCadastrado}},
        {"own row's counter kept when the CPF is refused",
         vendedor.get(),
         "N",
         "F",
         "52998224725",
         "",
         7003,
         false,
         0,
         {kJaCadastrado}},
        {"bad spouse CPF", vendedor.get(), "N", "F", "01234567890", "11111111112", 9001, false, 0, {kConjuge}},
        {"separators ignored", vendedor.get(), "S", "F", "529.982.247-25", "529.982.247-25", 7001, true, 2, {}},
        {"no CPF with function 83: counter of CPF 0", gerente.get(), "N", "J", "0", "", 9001, true, 1, {}},
        {"no CPF without function 83: duplicate test of CPF 0", vendedor.get(), "N", "J", "0", "", 9001, true, 0, {}},
        {"empty CPF of a natural person", vendedor.get(), "N", "F", "", "", 9001, false, 0, {kCpfInvalido}},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the trace names
    // the case that failed.
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        const Resposta r = Fisica(*k.c, k.rural, k.fisJur, k.cpf, k.conjuge, k.cliente);
        EXPECT_EQ(r.valido, k.valido);
        // Checked on refusals too: there the counter must be 0, not the next number for the CPF
        // that was turned down.
        EXPECT_EQ(r.params[6], k.contador);
        EXPECT_EQ(r.mensagens, k.mensagens);
    }
}

// Covers the zero CPF once a customer holds it; the table in NaturalPersonChecks covers it with no
// holder, where function 83 gives 1 and its absence gives 0.
TEST_F(CadClienteTest, ZeroCpfHoldersGiveTheNextCounterWithFunction83) {
    auto gerente = Sessao(1);
    ASSERT_TRUE(RunDml(*gerente, "insert into FAT_PESSOA_FISICA (CLIENTE, CPF, CONTADOR) values (7901, 0, 4)"));
    // Highest counter plus one: the inserted row has 4, so 5 is expected. FisJur "J" keeps the
    // check digits out of the way.
    EXPECT_EQ(Fisica(*gerente, "N", "J", "0", "", 9001).params[6], 5);
    // Without the function the zero CPF is just another holder's CPF.
    auto vendedor = Sessao(2);
    const Resposta r = Fisica(*vendedor, "N", "J", "0", "", 9001);
    EXPECT_FALSE(r.valido);
    EXPECT_EQ(r.mensagens, std::vector<std::string>{kJaCadastrado});
    // The checks above use EXPECT, so a failed one still reaches this delete. A row left behind
    // would change the zero CPF results NaturalPersonChecks expects if it ran on the same data.
    ASSERT_TRUE(RunDml(*gerente, "delete from FAT_PESSOA_FISICA where CLIENTE = 7901"));
}

TEST_F(CadClienteTest, LegalPersonChecksAndStateRegistrationPerState) {
    auto gerente = Sessao(1);
    auto vendedor = Sessao(2);
    // ieDepois is the registration as the call leaves it in params[3]: the text sent, or ISENTO
    // where the server fills in an empty one.
    struct Caso {
        const char* nome;
        Client* c;
        std::string cgc, cliente, ie, uf;
        int indicador;
        bool valido;
        std::string ieDepois;
        int contador;
        std::vector<std::string> mensagens;
    };
    // Its check digits are right, so in the rows using it the state registration alone decides the
    // result. The public body test inserts a holder for this number and must remove it again.
    const std::string novo = "11444777000161";  // no customer has it
    // An empty registration turns into ISENTO for SP with indicator 1 and when no state can be
    // found, but stays empty in SC. With the state left empty, 7010 is tested as SP, so a number
    // valid for MG is refused. A CNPJ held by another customer needs function 155 and then gets
    // counter 1; 7010 keeps 0 on its own. A zero CNPJ is refused even with function 83, yet its
    // counter is still set to 1.
    const std::vector<Caso> casos = {
        {"SP valid registration",
         vendedor.get(),
         novo,
         "9001",
         "110.042.490.114",
         "SP",
         9,
         true,
         "110.042.490.114",
         0,
         {}},
        {"SP wrong check digit",
         vendedor.get(),
         novo,
         "9001",
         "110042490115",
         "SP",
         9,
         false,
         "110042490115",
         0,
         {IEInvalida("SP")}},
        {"MG valid registration", vendedor.get(), novo, "9001", "0623079040081", "MG", 9, true, "0623079040081", 0, {}},
        {"MG wrong check digit",
         vendedor.get(),
         novo,
         "9001",
         "0623079040082",
         "MG",
         9,
         false,
         "0623079040082",
         0,
         {IEInvalida("MG")}},
        {"RJ number of SP",
         vendedor.get(),
         novo,
         "9001",
         "110042490114",
         "RJ",
         9,
         false,
         "110042490114",
         0,
         {IEInvalida("RJ")}},
        {"SC is never tested", vendedor.get(), novo, "9001", "123", "SC", 9, true, "123", 0, {}},
        {"ISENTO is not tested", vendedor.get(), novo, "9001", "ISENTO", "BA", 9, true, "ISENTO", 0, {}},
        {"blank registration is not tested", vendedor.get(), novo, "9001", "  ", "SP", 1, true, "  ", 0, {}},
        {"indicator 1 and empty registration becomes ISENTO",
         vendedor.get(),
         novo,
         "9001",
         "",
         "SP",
         1,
         true,
         "ISENTO",
         0,
         {}},
        {"indicator 1 in SC stays empty", vendedor.get(), novo, "9001", "", "SC", 1, true, "", 0, {}},
        {"no state given: the customer's delivery state",
         vendedor.get(),
         novo,
         "7010",
         "0623079040081",
         "",
         9,
         false,
         "0623079040081",
         0,
         {IEInvalida("SP")}},
        {"no state anywhere: ISENTO", vendedor.get(), novo, "9001", "", "", 9, true, "ISENTO", 0, {}},
        {"bad CNPJ", vendedor.get(), "11222333000182", "9001", "ISENTO", "SP", 9, false, "ISENTO", 0, {kCnpjInvalido}},
        {"own CNPJ unchanged: own counter",
         vendedor.get(),
         "11222333000181",
         "7010",
         "ISENTO",
         "SP",
         9,
         true,
         "ISENTO",
         0,
         {}},
        {"CNPJ of another customer without function 155",
         vendedor.get(),
         "11222333000181",
         "9001",
         "ISENTO",
         "SP",
         9,
         false,
         "ISENTO",
         0,
         {kSem155}},
        {"CNPJ of another customer with function 155",
         gerente.get(),
         "11222333000181",
         "9001",
         "ISENTO",
         "SP",
         9,
         true,
         "ISENTO",
         1,
         {}},
        {"empty CNPJ without function 83",
         vendedor.get(),
         "",
         "9001",
         "ISENTO",
         "SP",
         9,
         false,
         "ISENTO",
         0,
         {kCnpjInvalido, kCnpjInvalido}},
        {"zero CNPJ with function 83: next counter of zeros",
         gerente.get(),
         "00000000000000",
         "9001",
         "ISENTO",
         "SP",
         9,
         false,
         "ISENTO",
         1,
         {kCnpjInvalido}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        const Resposta r = Juridica(*k.c, k.cgc, k.cliente, k.ie, k.uf, k.indicador);
        EXPECT_EQ(r.valido, k.valido);
        EXPECT_EQ(r.params[3], k.ieDepois);
        EXPECT_EQ(r.params[4], k.contador);
        // The whole list is compared, so repeats count: an empty CNPJ without function 83 must
        // raise the same warning twice.
        EXPECT_EQ(r.mensagens, k.mensagens);
    }
}

TEST_F(CadClienteTest, PublicBodySharingACnpjSkipsTheRegistrationTest) {
    auto gerente = Sessao(1);
    // The existing holder is marked as a public body, which is what lets the next call pass with a
    // registration that is no valid SP number.
    ASSERT_TRUE(RunDml(*gerente,
                       "insert into FAT_PESSOA_JURIDICA (CLIENTE, CGC, CONTADOR, EH_ORGAO_PUBLICO) values "
                       "(7902, 11444777000161, 3, 'S')"));
    // Sent with separators while the row stores bare digits, so the match also shows that
    // punctuation is dropped. User 1 is needed because sharing a CNPJ requires function 155. The
    // counter goes from the holder's 3 to 4.
    const Resposta r = Juridica(*gerente, "11.444.777/0001-61", "9001", "999", "SP", 9);
    EXPECT_TRUE(r.valido);
    EXPECT_EQ(r.params[4], 4);
    EXPECT_TRUE(r.mensagens.empty());
    // The billing address is the mailing address: its state is the one tested.
    ASSERT_TRUE(RunDml(*gerente, "update FAT_CLIENTE set ENDERECO_MALA = 2, UF_COBRANCA = 'MG' where CLIENTE = 7010"));
    // The same customer, registration and empty state are refused as SP in the table above; with
    // the mailing address switched to billing, the state becomes MG and the number is valid.
    EXPECT_TRUE(Juridica(*gerente, "11222333000181", "7010", "0623079040081", "", 9).valido);
    // Puts 7010 back to SP, the state the "no state given" case of the previous test relies on.
    ASSERT_TRUE(RunDml(*gerente, "update FAT_CLIENTE set ENDERECO_MALA = 1, UF_COBRANCA = 'SP' where CLIENTE = 7010"));
    ASSERT_TRUE(RunDml(*gerente, "delete from FAT_PESSOA_JURIDICA where CLIENTE = 7902"));
}

// The session leaves out TdmGeralServer on purpose, so any path that asks for a permission must
// end in a server error, not in a silent yes or no.
TEST_F(CadClienteTest, WithoutTheGeneralServicesModuleThePermissionTestFailsTheCall) {
    auto c = Session({{kCC}});
    c->Call("TAplicacaoServer", "SetUsuario", {2});
    // No permission test on the way: the check runs.
    EXPECT_TRUE(Fisica(*c, "N", "J", "", "", 9001).valido);
    // The text "0" leads to the question about function 83, whereas the empty CPF above does not;
    // that single difference separates the call that passes from the one that throws.
    EXPECT_THROW(Fisica(*c, "N", "J", "0", "", 9001), dms::client::ServerError);
}

TEST_F(CadClienteTest, CategoryAndCpfCount) {
    auto c = Sessao(2);
    EXPECT_EQ(c->Call(kCC, "primeira_categoria").result, 1);
    // The count covers every customer with the same CPF, the one asked about included: 7001 and
    // 7002 share theirs, giving 2, and 7003 is alone with 1. An unknown customer gives 0, not an
    // error.
    EXPECT_EQ(c->Call(kCC, "CPFS_Cadastrados", {7001}).result, 2);
    EXPECT_EQ(c->Call(kCC, "CPFS_Cadastrados", {7003}).result, 1);
    EXPECT_EQ(c->Call(kCC, "CPFS_Cadastrados", {7010}).result, 0);  // a legal person
    EXPECT_EQ(c->Call(kCC, "CPFS_Cadastrados", {999999}).result, 0);
}

// Reads four providers by customer key, then sends a change packet through one of them and checks
// the tables directly.
TEST_F(CadClienteTest, ProvidersReadAndWriteByTheirKeys) {
    auto c = Sessao(2);
    const auto regioes = c->GetRecords(kCC, "dspClienteRegiao", {{"CLIENTE", 7001}});
    // ASSERT because the update below presumes that 7001 has exactly one region row; with more,
    // the final select would be ambiguous.
    ASSERT_EQ(regioes.rows.size(), 1u);
    const auto municipios = c->GetRecords(kCC, "dspMunicipiosReterIsentarISS", {{"CLIENTE", 7010}});
    // Only the municipality of the branches' CEP.
    ASSERT_EQ(municipios.rows.size(), 1u);
    const auto dependentes = c->GetRecords(kCC, "dspConDependente", {{"Cliente", 7003}});
    ASSERT_EQ(dependentes.rows.size(), 1u);
    const auto vendedores = c->GetRecords(kCC, "dspClienteVendedorBD", {{"Cliente", 7010}});
    ASSERT_EQ(vendedores.rows.size(), 1u);

    // A join column is never written: changing the region's key row by its
    // keys alone works although the packet carries DES_REGIAO.
    const Json changes =
        Json::array({{{"state", "modify"},
                      {"original", {{"CLIENTE", 7001}, {"REGIAO", 1}, {"DES_REGIAO", "Campinas e região"}}},
                      {"values", {{"REGIAO", 2}, {"DES_REGIAO", "outra"}}}}});
    const Json r = c->Provider(kCC, "dspClienteRegiao", "applyUpdates",
                               {{"delta", {{"fields", Json::array()}, {"changes", changes}}}, {"maxErrors", -1}});
    // The default of -1 makes a reply without errorCount fail too, and the dumped reply shows why
    // an update was rejected.
    EXPECT_EQ(r.value("errorCount", -1), 0) << r.dump();
    EXPECT_EQ(Inteiro(*c, "select REGIAO from FAT_CLIENTE_REGIAO where CLIENTE = 7001"), 2);
    // Region 1 must keep its name: had the join column been written, "outra" could have ended up
    // in the region table.
    EXPECT_EQ(SqlText(*c, "select DES_REGIAO from FAT_REGIAO where REGIAO = 1"), "Campinas e região");
}

}  // namespace
