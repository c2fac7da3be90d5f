// Users, permissions and the working-day calendar of the general-services
// module, driven over TCP as a desktop client drives them: a fresh demo
// database per suite (with the users, rights and 2026 calendar of
// schema/firebird/demo/usuarios.sql), the server in this process.
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/identity/senha.h"
#include "dms/identity/usuario_verificado.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/schema/create_database.h"
#include "dms/server_settings.h"
#include "dms/testing/demo_server.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/support.h"

namespace {

using dms::client::CallResult;
using dms::client::Client;
using dms::client::ServerError;
using dms::testing::ServerHome;
using dms::testing::TempDir;
using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kGeral = "TdmGeralServer";
constexpr const char* kConexao = "TdmConexaoServer";
constexpr const char* kAplicacao = "TAplicacaoServer";

// ===========================================================================
// Password hashes.

TEST(SenhaHash, MatchesTheSamePasswordInAnyLetterCaseOnly) {
    const std::string hash = dms::identity::HashSenha("Açaí-2026", 1000);
    EXPECT_EQ(hash.rfind("$pbkdf2-sha256$1000$", 0), 0u) << hash;
    EXPECT_TRUE(dms::identity::ConfereSenha("Açaí-2026", hash));
    EXPECT_TRUE(dms::identity::ConfereSenha("AÇAÍ-2026", hash));
    EXPECT_TRUE(dms::identity::ConfereSenha("açaí-2026", hash));
    EXPECT_FALSE(dms::identity::ConfereSenha("Acai-2026", hash));
    EXPECT_FALSE(dms::identity::ConfereSenha("", hash));
    // A fresh salt each time.
    EXPECT_NE(dms::identity::HashSenha("Açaí-2026", 1000), hash);
}

TEST(SenhaHash, AnEmptyOrMalformedStoredFormNeverMatches) {
    const std::string hash = dms::identity::HashSenha("x", 10);
    for (const std::string& armazenado :
         {std::string(), std::string("x"), std::string("X"), hash.substr(0, hash.size() - 1), hash.substr(1),
          std::string("$pbkdf2-sha256$0$00$00"), std::string("$pbkdf2-sha256$10$$"),
          std::string("$md5$10$") + hash.substr(hash.find('$', 16) + 1)}) {
        EXPECT_FALSE(dms::identity::ConfereSenha("x", armazenado)) << armazenado;
        EXPECT_FALSE(dms::identity::ConfereSenha("", armazenado)) << armazenado;
    }
}

// ===========================================================================
// The server in this process over a fresh demo database.

// The suite's rows, added to the fresh demo database before the server
// starts: a branch calendar with three holidays in a row.
void PreparaBanco(const std::string& database) {
    dms::testing::ModuleSuite::RunStatements(
        database,
        {// The demo users and calendar come with the demo database: without
         // the calendar the preparation fails.
         "create exception E_SEM_CALENDARIO 'the demo calendar is missing'",
         "execute block as begin if (not exists(select * from GER_CALENDARIO)) then exception E_SEM_CALENDARIO; end",
         // A branch calendar with three holidays in a row (company 9).
         "insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (9, 1, '2026-05-04', 'F')",
         "insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (9, 1, '2026-05-05', 'F')",
         "insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (9, 1, '2026-05-06', 'F')",
         "insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (9, 1, '2026-05-07', "
         "'N')"});
}

class GeralUsuariosTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() { ModuleSuite::SetUpTestSuite(PreparaBanco); }

protected:
    // A logged-in session with its database connection open, working in
    // company 1 and the branch given.
    static std::unique_ptr<Client> Sessao(int revenda = 1) {
        auto c = Client::Connect(dms::testing::LoginOptions(Home(), Server().Port(), 30s));
        EXPECT_TRUE(c->Call(kConexao, "ConectaBanco", {true, "", "", "", ""}).result.get<bool>());
        c->Call(kAplicacao, "SetEmpresa", {1});
        c->Call(kAplicacao, "SetRevenda", {revenda});
        return c;
    }
    // A session verified as the user with the password.
    static std::unique_ptr<Client> Logado(int usuario, const std::string& senha, int revenda = 1) {
        auto c = Sessao(revenda);
        EXPECT_TRUE(Valida(*c, usuario, senha));
        return c;
    }

    static CallResult Geral(Client& c, const std::string& method, Json params = Json::array(),
                            dms::client::CallbackHandler cb = {}) {
        return c.Call(kGeral, method, std::move(params), std::move(cb));
    }
    static bool Valida(Client& c, int usuario, const std::string& senha) {
        return Geral(c, "ValidaSenhaUsuario", {usuario, senha}).result.get<bool>();
    }
    static bool Permissao(Client& c, int usuario, int funcao) {
        return Geral(c, "PermissaoFuncao", {usuario, funcao}).result.get<bool>();
    }
    static int SqlInt(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLInteger", {sql}).result.get<int>();
    }
    static std::string SqlStr(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLString", {sql}).result.get<std::string>();
    }
    static bool Dml(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaDML", {sql, false}).result.get<bool>();
    }
    // The session's parameters object (the server runs in this process).
    static std::shared_ptr<dms::TAplicacao> Apl(Client& c) {
        return dms::ListaUnitDatasnap()->ListofAplicacao.Get(c.SessionId());
    }
    // One AtualizaVariaveis row.
    static bool AtualizaVariavel(Client& c, const std::string& nome, const Json& valor) {
        Json pacote = {{"fields",
                        {{{"name", "VARIAVEL"}, {"type", "string"}},
                         {{"name", "VALORS"}, {"type", "string"}},
                         {{"name", "VALORF"}, {"type", "float"}},
                         {{"name", "VALORB"}, {"type", "boolean"}},
                         {{"name", "VALORD"}, {"type", "datetime"}}}},
                       {"rows", {{nome, nullptr, valor, nullptr, nullptr}}}};
        return c.Call(kAplicacao, "AtualizaVariaveis", {Json{{"$packet", pacote}}}).result.get<bool>();
    }
    static void DataProcessamento(Client& c, const std::string& data) {
        c.Call(kAplicacao, "SetDataProcessamento", {data});
    }
    // The rows of a data packet result as arrays of the named fields.
    static std::vector<std::vector<Json>> Linhas(const Json& packet, const std::vector<std::string>& nomes) {
        const Json& p = packet.contains("$packet") ? packet.at("$packet") : packet;
        std::vector<std::size_t> idx;
        for (const auto& n : nomes) {
            const auto& fields = p.at("fields");
            std::size_t i = 0;
            while (i < fields.size() && fields[i].at("name") != n) ++i;
            EXPECT_LT(i, fields.size()) << n;
            idx.push_back(i);
        }
        std::vector<std::vector<Json>> out;
        for (const auto& row : p.value("rows", Json::array())) {
            std::vector<Json> r;
            for (auto i : idx) r.push_back(i < row.size() ? row[i] : Json());
            out.push_back(r);
        }
        return out;
    }
};

// --- passwords and rights -----------------------------------------------------

// A supervisor types a password into a clerk's session to allow one
// operation: the answer is true and the session stays the clerk's.
TEST_F(GeralUsuariosTest, ValidaSenhaUsuarioAnswersAndChangesNothingAboutTheSession) {
    auto c = Sessao();
    c->Call(kAplicacao, "SetUsuario", {2});
    c->Call(kAplicacao, "SetGrupoUsu", {2});
    ASSERT_TRUE(Valida(*c, 1, "Gerente"));  // any letter case
    EXPECT_EQ(Apl(*c)->Usuario(), 2);
    EXPECT_EQ(Apl(*c)->GrupoUsu(), 2);
    EXPECT_NO_THROW(c->Call(kAplicacao, "SetUsuario", {2}));
    EXPECT_EQ(Apl(*c)->Usuario(), 2);
    // The rights answers are still for the users the calls name.
    EXPECT_FALSE(Permissao(*c, 2, 20));
    EXPECT_TRUE(Permissao(*c, 1, 20));
    EXPECT_FALSE(Geral(*c, "PermissaoFuncaoServer", {2, 20}).result.get<bool>());
    EXPECT_EQ(Linhas(Geral(*c, "PermissaoFuncaoA", {2}).result, {"USUARIO", "FUNCAO"}),
              (std::vector<std::vector<Json>>{{2, 10}}));
    // The session remembers whom it verified.
    EXPECT_EQ(dms::identity::UsuariosVerificados(c->SessionId()), std::vector<int>{1});
    EXPECT_TRUE(dms::identity::FoiVerificado(c->SessionId(), 1));
    EXPECT_FALSE(dms::identity::FoiVerificado(c->SessionId(), 2));
}

TEST_F(GeralUsuariosTest, AWrongPasswordIsRefusedAndChangesNothing) {
    auto c = Sessao();
    const std::string semMarcas =
        "select count(*) from GER_USUARIO where USUARIO = 3 and "
        "NRO_DIGITACAO_SENHA_ERRADA is null and DTA_DIGITACAO_SENHA_ERRADA is null";
    ASSERT_EQ(SqlInt(*c, semMarcas), 1);
    EXPECT_FALSE(Valida(*c, 3, "oficina1"));
    EXPECT_FALSE(Valida(*c, 3, ""));
    EXPECT_EQ(SqlInt(*c, semMarcas), 1);
    // An unknown user, and a user whose stored password is not a verifier
    // (an old enciphered value): refused.
    EXPECT_FALSE(Valida(*c, 99, "oficina"));
    ASSERT_TRUE(Dml(*c,
                    "insert into GER_USUARIO (USUARIO, NOME, LOGIN, SENHA) values (60, 'Antigo', 'ANTIGO60', "
                    "'ANTIGO')"));
    EXPECT_FALSE(Valida(*c, 60, "ANTIGO"));
    EXPECT_FALSE(Valida(*c, 60, "antigo"));
    EXPECT_TRUE(dms::identity::UsuariosVerificados(c->SessionId()).empty());
    EXPECT_TRUE(Valida(*c, 3, "OFICINA"));
}

// The rights are answered for the user the call names, whether or not the
// session checked a password; user 0 holds every function.
TEST_F(GeralUsuariosTest, RightsAreAnsweredForTheNamedUserWithoutAPasswordCheck) {
    auto c = Sessao();
    EXPECT_TRUE(Permissao(*c, 0, 12345));
    EXPECT_TRUE(Permissao(*c, 1, 30));
    EXPECT_FALSE(Permissao(*c, 1, 1006));
    EXPECT_TRUE(Permissao(*c, 2, 10));
    EXPECT_FALSE(Permissao(*c, 2, 20));
    EXPECT_FALSE(Permissao(*c, 99, 10));
    // The cached check reloads for each other user: 1, 2, 1, then 0.
    struct Caso {
        int usuario, funcao;
        bool tem;
    } casos[] = {{1, 20, true}, {2, 20, false}, {1, 20, true}, {2, 10, true}, {0, 12345, true}, {1, 1006, false}};
    for (const auto& k : casos)
        EXPECT_EQ(Geral(*c, "PermissaoFuncaoServer", {k.usuario, k.funcao}).result.get<bool>(), k.tem)
            << k.usuario << " " << k.funcao;
    EXPECT_EQ(Linhas(Geral(*c, "PermissaoMenuA", {1}).result, {"MENU", "EMPRESA", "REVENDA"}),
              (std::vector<std::vector<Json>>{{100, 1, 1}, {100, 1, 2}, {110, 1, 1}, {200, 1, 1}, {210, 1, 1}}));
    EXPECT_EQ(Linhas(Geral(*c, "PermissaoMenuA", {3}).result, {"MENU"}),
              (std::vector<std::vector<Json>>{{200}, {210}}));
    // Functions 10, 20, 30, 999 and 1005 of the users demo and the
    // customer-registry rights 83 and 155 of the billing demo.
    EXPECT_EQ(Linhas(Geral(*c, "PermissaoFuncaoA", {1}).result, {"FUNCAO"}).size(), 7u);
    EXPECT_TRUE(Linhas(Geral(*c, "PermissaoFuncaoA", {0}).result, {"FUNCAO"}).empty());
    // ValidaFuncao: False when held (user 0 holds all); otherwise whether the
    // user has finance origins.
    EXPECT_FALSE(Geral(*c, "ValidaFuncao", {1, 1, 0, 10}).result.get<bool>());
    EXPECT_FALSE(Geral(*c, "ValidaFuncao", {1, 1, 1, 30}).result.get<bool>());
    EXPECT_TRUE(Geral(*c, "ValidaFuncao", {1, 1, 1, 1006}).result.get<bool>());
    EXPECT_FALSE(Geral(*c, "ValidaFuncao", {1, 1, 2, 1006}).result.get<bool>());
}

// The parameter setters take the values they are given, whichever user the
// session verified.
TEST_F(GeralUsuariosTest, TheParameterSettersTakeTheirValues) {
    auto c = Logado(2, "vendedor");
    EXPECT_NO_THROW(c->Call(kAplicacao, "SetUsuario", {0}));
    EXPECT_NO_THROW(c->Call(kAplicacao, "SetGrupoUsu", {0}));
    EXPECT_NO_THROW(c->Call(kAplicacao, "SetPct_Usuario", {99.0}));
    EXPECT_NO_THROW(c->Call(kAplicacao, "SetPct_Usuario_MO", {10.0}));
    EXPECT_NO_THROW(c->Call(kAplicacao, "SetLimite_Credito_Usu", {1e9}));
    EXPECT_EQ(Apl(*c)->Usuario(), 0);
    EXPECT_EQ(Apl(*c)->GrupoUsu(), 0);
    EXPECT_DOUBLE_EQ(Apl(*c)->Pct_Usuario(), 99);
    EXPECT_DOUBLE_EQ(Apl(*c)->Pct_Usuario_MO(), 10);
    EXPECT_DOUBLE_EQ(Apl(*c)->Limite_Credito_Usu(), 1e9);
    EXPECT_TRUE(AtualizaVariavel(*c, "Usuario", 3));
    EXPECT_TRUE(AtualizaVariavel(*c, "Pct_Usuario", "12,5"));
    EXPECT_EQ(Apl(*c)->Usuario(), 3);
    EXPECT_DOUBLE_EQ(Apl(*c)->Pct_Usuario(), 12.5);
}

// AtualizaVarLogin writes the IP of the user it names and clears that user's
// wrong-password marks, then fills the login context.
TEST_F(GeralUsuariosTest, AtualizaVarLoginWritesTheNamedUsersRowAndFillsTheContext) {
    auto c = Sessao();
    ASSERT_TRUE(Dml(*c,
                    "update GER_USUARIO set NRO_DIGITACAO_SENHA_ERRADA = 2, DTA_DIGITACAO_SENHA_ERRADA = "
                    "CURRENT_TIMESTAMP where USUARIO = 3"));
    const CallResult r = Geral(*c, "AtualizaVarLogin", {3, 1, 2, "10.0.0.5", "", "", "", 0, 0, 0});
    EXPECT_EQ(SqlInt(*c,
                     "select count(*) from GER_USUARIO where USUARIO = 3 and NRO_DIGITACAO_SENHA_ERRADA is null "
                     "and DTA_DIGITACAO_SENHA_ERRADA is null"),
              1);
    EXPECT_EQ(SqlStr(*c, "select IP from GER_USUARIO where USUARIO = 3"), "10.0.0.5");
    EXPECT_EQ(r.params[6], "A");  // TipoMarca of branch 2
    EXPECT_EQ(r.params[9], 31);   // mechanic
    EXPECT_EQ(r.params[7], 0);    // no salesperson
}

TEST_F(GeralUsuariosTest, AtualizaVarLoginFillsTheSalespersonAndDepartment) {
    auto c = Sessao();
    const CallResult r = Geral(*c, "AtualizaVarLogin", {2, 1, 1, "10.0.0.7", "", "", "", 0, 0, 0});
    EXPECT_EQ(r.params[4], "2102");
    EXPECT_EQ(r.params[5], "PB");
    EXPECT_EQ(r.params[7], 7);
    EXPECT_EQ(r.params[8], 10);
    EXPECT_EQ(Apl(*c)->VendedorUsuario(), 7);
}

TEST_F(GeralUsuariosTest, TheVerifiedUsersEndWithTheSession) {
    auto c = Logado(1, "gerente");
    ASSERT_TRUE(Valida(*c, 2, "VENDEDOR"));
    const int id = c->SessionId();
    EXPECT_EQ(dms::identity::UsuariosVerificados(id), (std::vector<int>{1, 2}));
    c->Disconnect();
    const auto limite = std::chrono::steady_clock::now() + 5s;
    while (!dms::identity::UsuariosVerificados(id).empty() && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(dms::identity::UsuariosVerificados(id).empty());
    // Another session starts with none.
    auto d = Sessao();
    EXPECT_TRUE(dms::identity::UsuariosVerificados(d->SessionId()).empty());
}

// --- permissions and lookups ------------------------------------------------------

TEST_F(GeralUsuariosTest, PermiteAlterarPorTipoDocumento) {
    const std::string cab = "Não é possível prosseguir! Alteração do Título depende de permissão da função: \r\n";
    const std::string fim =
        "\r\n\r\nCaso o Título tenha sido criado de forma indesejada, cancele este Título e refaça o processo.";
    struct Caso {
        int usuario;
        std::string tipo, pagarReceber;
        bool botao, titulo, outra;
        bool resposta, complementares;
        std::string msge;
    };
    const std::vector<Caso> casos = {
        // User 1 holds 1005 (CR, own branch) and 999 (CR, other branch).
        {1, "XX", "", true, true, true, true, false, ""},
        {1, "cr", "", false, true, false, true, true, cab + fim},
        {1, "CR", "", false, true, true, true, true, cab + fim},
        {1, "CP", "", true, true, false, false, true,
         cab + "[1006] MANUTENÇÃO DE TÍTULOS DO TIPO CP -> CONTAS A PAGAR" + fim},
        {1, "CT", "", true, false, true, false, true,
         cab + "[1001] MANUTENÇÃO EM OUTRA REVENDA DE TÍTULOS DO TIPO CT -> CARTÃO DE CRÉDITO" + fim},
        {1, "AD", "R", true, true, false, false, true,
         cab + "[1003] MANUTENÇÃO DE TÍTULOS DO TIPO AD -> ADIANTAMENTO (A RECEBER)" + fim},
        {1, "AD", "", true, true, false, false, true, cab + fim},
        {1, "CH", "", true, false, false, true, false, cab + fim},
        {1, "CH", "", false, false, false, false, false, cab + fim},
        // User 2 holds none of the title functions.
        {2, "CP", "", true, true, true, true, false, cab + fim},
    };
    // No password checked: the user the call names is the one answered for.
    auto sessao = Sessao();
    for (const auto& k : casos) {
        Client& c = *sessao;
        const CallResult r = Geral(c, "PermiteAlterarPorTipoDocumento",
                                   {k.tipo, k.pagarReceber, k.botao, k.titulo, k.outra, k.usuario, true, "x"});
        const std::string caso =
            fmt::format("{} {} {} {}{}{}", k.usuario, k.tipo, k.pagarReceber, k.botao, k.titulo, k.outra);
        EXPECT_EQ(r.result, k.resposta) << caso;
        EXPECT_EQ(r.params[6], k.complementares) << caso;
        EXPECT_EQ(r.params[7], k.msge) << caso;
    }
}

TEST_F(GeralUsuariosTest, BuscaSituacaoAprovacao) {
    auto c = Sessao();
    ASSERT_TRUE(Dml(*c,
                    "insert into GER_APROVACAO (EMPRESA, REVENDA, APROVACAO, CONTATO, FUNCAO, CONDICAO, "
                    "VAL_SOLICITADO, APROVADO) values (1, 1, 10, 502, 10, 1, 10, 'C')"));
    ASSERT_TRUE(Dml(*c,
                    "insert into GER_APROVACAO (EMPRESA, REVENDA, APROVACAO, CONTATO, FUNCAO, CONDICAO, "
                    "VAL_SOLICITADO, APROVADO) values (1, 1, 11, 503, 10, 1, 10, 'X')"));
    ASSERT_TRUE(Dml(*c,
                    "insert into GER_APROVACAO (EMPRESA, REVENDA, APROVACAO, CONTATO, FUNCAO, CONDICAO, "
                    "VAL_SOLICITADO, APROVADO) values (1, 1, 12, 504, 10, 1, 10, 'B')"));
    struct Caso {
        int contato, condicao;
        double valor;
        int situacao, aprovacao;
    };
    // Contact 500: #1 'N' and #2 'S' (condition 1, 150), #3 pending (condition 2, 80).
    const std::vector<Caso> casos = {
        {500, -1, 0, 1, 3},                         // the latest request of the contact
        {500, 1, 0, 3, 2},                          // the latest of condition 1
        {500, 1, 150, 3, 2}, {500, -1, 150, 0, 0},  // the latest (#3) is not of that value
        {500, 2, 80, 1, 3},  {500, 1, 80, 0, 0},   {501, -1, 0, 0, 0},
        {502, -1, 0, 2, 10}, {503, -1, 0, 0, 0},   {504, 1, 0, 3, 12},
    };
    for (const auto& k : casos) {
        const CallResult r = Geral(*c, "BuscaSituacaoAprovacao", {1, 1, k.contato, 10, 77, k.condicao, k.valor});
        EXPECT_EQ(r.result, k.situacao) << k.contato << " " << k.condicao << " " << k.valor;
        EXPECT_EQ(r.params[4], k.aprovacao) << k.contato << " " << k.condicao << " " << k.valor;
    }
}

TEST_F(GeralUsuariosTest, SalespeopleAndManagers) {
    auto c = Sessao();
    CallResult r = Geral(*c, "BuscaVendedorPorUsuario", {1, 1, 2, 99});
    EXPECT_EQ(r.result, 7);
    EXPECT_EQ(r.params[3], 10);
    r = Geral(*c, "BuscaVendedorPorUsuario", {1, 1, 3, 99});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.params[3], 0);
    EXPECT_EQ(Geral(*c, "BuscaUsuarioPorVendedor", {1, 1, 7}).result, 2);
    EXPECT_EQ(Geral(*c, "BuscaUsuarioPorVendedor", {1, 1, 8}).result, 0);
    EXPECT_EQ(Geral(*c, "BuscaUsuarioPorVendedor", {1, 2, 7}).result, 0);
    EXPECT_EQ(Geral(*c, "BuscaGerenteUsuario", {2}).result, 1);
    EXPECT_EQ(Geral(*c, "BuscaGerenteUsuario", {0}).result, 0);
    EXPECT_EQ(Geral(*c, "BuscaGerenteUsuario", {99}).result, 0);
}

// --- calendar ------------------------------------------------------------------------
//
// The demo calendar of 2026: Monday to Friday "N", Saturday "1", Sunday "D",
// holidays "F" (9 July "R"), 24 and 31 December "2". A half day counts 0.5 in
// branch 1 and 0 in branch 2; 2027 has no calendar.

TEST_F(GeralUsuariosTest, CalendarCases) {
    auto c = Sessao(1);
    std::vector<std::string> mensagens;
    auto cb = [&](const std::string&, const Json& v) {
        mensagens.push_back(v.get<std::string>());
        return Json(true);
    };
    const Json callback = {{"$callback", "cbPfMensagem"}};
    auto mes = [&](int empresa, int revenda, int m, int a) {
        return Geral(*c, "DiasUteisEmpRev", {empresa, revenda, m, a, callback}, cb).result.get<double>();
    };
    auto b = [&](const std::string& de, const std::string& ate) {
        return Geral(*c, "DiasUteisB", {de, ate}).result.get<double>();
    };
    auto dia = [&](const std::string& d) { return Geral(*c, "DiasUteisC", {d}).result.get<double>(); };
    auto validade = [&](int empresa, int revenda, int dias, const std::string& base) {
        return Geral(*c, "CalculaDataValidade", {empresa, revenda, dias, base}).result.get<std::string>();
    };

    struct Caso {
        const char* descricao;
        std::function<Json()> calcula;
        Json esperado;
    };
    const std::vector<Caso> casos = {
        // Months: 22 "N" and 4 Saturdays at 0.5.
        {"March, branch 1", [&] { return mes(1, 1, 3, 2026); }, 24.0},
        {"March, branch 2 (half day 0)", [&] { return mes(1, 2, 3, 2026); }, 22.0},
        {"February with two holidays", [&] { return mes(1, 1, 2, 2026); }, 20.0},
        {"December with two '2' half days", [&] { return mes(1, 1, 12, 2026); }, 23.0},
        {"session's branch",
         [&] {
             return Geral(*c, "DiasUteisA", {3, 2026, callback}, cb).result;
         },
         24.0},
        // Ranges: a start after midnight leaves its date out; the end date counts.
        {"10/03 08:00 to 12/03 00:00", [&] { return b("10/03/2026 08:00", "12/03/2026 00:00"); }, 2.0},
        {"10/03 00:00 to 12/03 23:00", [&] { return b("10/03/2026", "12/03/2026 23:00"); }, 3.0},
        {"across a month, Saturday and Sunday", [&] { return b("27/02/2026", "03/03/2026"); }, 3.5},
        {"Carnival week", [&] { return b("15/02/2026", "21/02/2026"); }, 3.5},
        // One date.
        {"holiday", [&] { return dia("16/02/2026"); }, 0.0},
        {"working day", [&] { return dia("18/02/2026 10:30"); }, 1.0},
        {"Saturday", [&] { return dia("07/03/2026"); }, 0.5},
        {"Christmas Eve", [&] { return dia("24/12/2026"); }, 0.5},
        {"Sunday", [&] { return dia("15/03/2026"); }, 0.0},
        {"no row", [&] { return dia("10/01/2027"); }, 0.0},
        // Validity dates: holidays are passed, any other day ends the walk.
        {"two holidays", [&] { return validade(1, 1, 3, "13/02/2026"); }, "18/02/2026"},
        {"three holidays", [&] { return validade(9, 1, 0, "04/05/2026"); }, "07/05/2026"},
        {"the day after lands on three holidays", [&] { return validade(9, 1, 1, "03/05/2026"); }, "07/05/2026"},
        {"a Sunday ends the walk", [&] { return validade(1, 1, 5, "10/03/2026"); }, "15/03/2026"},
        {"no calendar", [&] { return validade(7, 7, 5, "10/01/2027 15:00"); }, "15/01/2027"},
        {"Christmas", [&] { return validade(1, 1, 1, "24/12/2026"); }, "26/12/2026"},
    };
    for (const auto& k : casos) {
        const Json r = k.calcula();
        if (k.esperado.is_number())
            EXPECT_DOUBLE_EQ(r.get<double>(), k.esperado.get<double>()) << k.descricao;
        else
            EXPECT_EQ(r, k.esperado) << k.descricao;
    }
    EXPECT_TRUE(mensagens.empty());
}

// The demo's calendar runs some months past today: the months these tests
// count from January 2027 on hold only the rows the tests give them.
constexpr const char* kSemCalendarioDesde2027 =
    "delete from GER_CALENDARIO where EMPRESA = 1 and DTA_CALENDARIO >= '2027-01-01'";

TEST_F(GeralUsuariosTest, AMonthWithoutCalendarIsReported) {
    auto c = Sessao(1);
    ASSERT_TRUE(RunDml(*c, kSemCalendarioDesde2027));
    std::vector<std::string> mensagens;
    auto cb = [&](const std::string&, const Json& v) {
        mensagens.push_back(v.get<std::string>());
        return Json(true);
    };
    const Json callback = {{"$callback", "cbPfMensagem"}};
    const std::string texto = "] não possui calendário definido.\r\nDefinir em Configuração > Cadastros > Calendário.";
    EXPECT_EQ(Geral(*c, "DiasUteisA", {1, 2027, callback}, cb).result.get<double>(), 0.0);
    EXPECT_EQ(Geral(*c, "DiasUteisEmpRev", {1, 2, 1, 2027, callback}, cb).result.get<double>(), 0.0);
    ASSERT_EQ(mensagens.size(), 2u);
    EXPECT_EQ(mensagens[0], "mtError#$#[Erro 2043] Emp/Rev/Mes/Ano [11] [1] [2027" + texto);
    EXPECT_EQ(mensagens[1], "mtError#$#[Erro 2043] Emp/Rev/Mes/Ano [1.2] [1] [2027" + texto);
    // Without a callback the answer is the same.
    EXPECT_EQ(Geral(*c, "DiasUteisEmpRev", {1, 1, 1, 2027, nullptr}).result.get<double>(), 0.0);

    // A range over a month without calendar reports it instead of answering 0.
    try {
        Geral(*c, "DiasUteisB", {"28/12/2026", "05/01/2027"});
        FAIL() << "the range was counted";
    } catch (const ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("[Erro 2043] Emp/Rev/Mes/Ano [1.1] [1] [2027" + texto), std::string::npos)
            << e.what();
    }
}

TEST_F(GeralUsuariosTest, NroFeriadosCountsNonWorkingMinutes) {
    auto c1 = Sessao(1);
    auto c2 = Sessao(2);  // counts national holidays only
    DataProcessamento(*c1, "01/06/2026");
    DataProcessamento(*c2, "01/06/2026");
    auto minutos = [&](Client& c, const std::string& de, const std::string& ate) {
        return Geral(c, "NroFeriados", {de, ate}).result.get<int>();
    };
    // 9 July ("F", regional), 11 July (Saturday) and 12 July (Sunday).
    EXPECT_EQ(minutos(*c1, "06/07/2026", "12/07/2026 10:00:00"), 3 * 1440);
    EXPECT_EQ(minutos(*c2, "06/07/2026", "12/07/2026 10:00:00"), 2 * 1440);
    EXPECT_EQ(minutos(*c1, "06/07/2026", "08/07/2026"), 0);
    // The processing date counts the minutes up to the end moment only:
    // 1440 less the 839 whole minutes from 10:00:00 to 23:59:59.
    DataProcessamento(*c1, "12/07/2026");
    EXPECT_EQ(minutos(*c1, "06/07/2026", "12/07/2026 10:00:00"), 2 * 1440 + 601);
}

TEST_F(GeralUsuariosTest, AtualizaParametrosFindsTheAgendaDates) {
    auto c = Sessao(1);
    ASSERT_TRUE(RunDml(*c, kSemCalendarioDesde2027));
    std::vector<std::string> mensagens;
    auto cb = [&](const std::string&, const Json& v) {
        mensagens.push_back(v.get<std::string>());
        return Json(true);
    };
    const Json callback = {{"$callback", "cbPfMensagem"}};
    const Json entrada = {0, 0, 0, 0, 0, true, "", "", "", "", callback};

    // After 01/12/2026: 19 working days (2, 3, 4, 7, 8, ... 30 December).
    DataProcessamento(*c, "01/12/2026");
    CallResult r = Geral(*c, "AtualizaParametros", entrada, cb);
    EXPECT_TRUE(mensagens.empty());
    EXPECT_EQ(r.params[0], 900);
    EXPECT_EQ(r.params[1], 2);
    EXPECT_EQ(r.params[2], 5);
    EXPECT_EQ(r.params[3], 0);
    EXPECT_EQ(r.params[4], 30);
    EXPECT_EQ(r.params[5], true);
    EXPECT_EQ(r.params[6], "03/12/2026");  // 2nd working day
    EXPECT_EQ(r.params[7], "08/12/2026");  // 5th
    EXPECT_EQ(r.params[8], "08/12/2026");  // 0: the previous date
    EXPECT_EQ(r.params[9], "30/12/2026");  // beyond the list: the last
    EXPECT_EQ(Apl(*c)->ClienteOSGarantiaFabrica(), 900);

    // After 10/12/2026 only 12 are left: the message, and the dates stay.
    DataProcessamento(*c, "10/12/2026");
    r = Geral(*c, "AtualizaParametros", entrada, cb);
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(mensagens[0],
              "mtInformation#$#O calendário para o próximo mês não está cadastrado.\rAcesse o menu: Configuração > "
              "Cadastros > Calendário, e inclua os dados solicitados.");
    EXPECT_EQ(r.params[5], false);
    EXPECT_EQ(r.params[6], "03/12/2026");
    EXPECT_EQ(r.params[9], "30/12/2026");
}

}  // namespace
