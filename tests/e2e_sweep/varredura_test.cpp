// A sweep of every published method: each server class a client may reach
// is created in a session with its database open, and each of its methods is
// called with its parameters set, kind by kind, to the extremes of their
// kinds (empty and 1 MB texts, texts with quotes, separators and control
// characters, paths and statements, 0, -1, the kinds' limits, null, dates
// out of any calendar). Every call must come back with a result or an error
// answer within a bound, and the server must go on serving. Outside addresses
// are never reached: every HTTP, mail and proxy-able request goes to a
// loopback port where nothing listens, so it is refused at once.
//
// A call without an answer within the bound fails its test, naming the class,
// the method and the values, and ends the program there: the server cannot be
// stopped while one of its workers is held by the call.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/ds_server_module.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/module_catalog.h"
#include "dms/session_slot.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/processo_auxiliar.h"
#include "dms/testing/support.h"
#include "dms/transport/server.h"
#include "dms/transport/session.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The bound of each call, in seconds (DMS_VARREDURA_LIMITE_S changes it). The
// slowest call of the sweep takes a few seconds; the bound leaves room for a
// loaded machine.
std::chrono::seconds LimiteDaChamada() {
    const char* v = std::getenv("DMS_VARREDURA_LIMITE_S");
    return std::chrono::seconds(v && std::atoi(v) > 0 ? std::atoi(v) : 120);
}

// A class with a method that never answers, served only where
// DMS_VARREDURA_SEM_RESPOSTA is set: the test of the bound runs the sweep of
// this class in a program of its own.
constexpr const char* kSemResposta = "DMS_VARREDURA_SEM_RESPOSTA";

class TdmVarreduraSemResposta : public dms::ServerModuleOf<TdmVarreduraSemResposta> {
public:
    static const dms::ModuleDescription& Description() {
        static const dms::ModuleDescription d = [] {
            dms::ModuleDescription m;
            m.moduleClass = "TdmVarreduraSemResposta";
            m.serverClass = "DSServerClassVarreduraSemResposta";
            return m;
        }();
        return d;
    }
    static const dms::transport::MethodTable& OwnMethods() {
        static const dms::transport::MethodTable t{
            dms::transport::Method("Espera", &TdmVarreduraSemResposta::Espera)};
        return t;
    }
    bool Espera(int codigo, const std::string& texto) {
        std::promise<void> nunca;
        nunca.get_future().wait();
        return true;
    }
};

const dms::LinkedModule kVarreduraSemResposta("varredura_sem_resposta", [](dms::ModuleCatalog& catalogo) {
    if (std::getenv(kSemResposta)) catalogo.Add<TdmVarreduraSemResposta>();
});

// One set of values: what each kind of parameter receives in one call.
struct Perfil {
    const char* nome;
    json inteiro, int64, real, booleano, texto, dataHora, bytes, pacote, jsonValor, lista;
};

std::string TextoGrande() {
    std::string s;
    s.reserve(1 << 20);
    const std::string bloco = "Ação 'x' \"y\"; -- |§|,\t";
    while (s.size() + bloco.size() <= (1u << 20)) s += bloco;
    return s;
}

const std::vector<Perfil>& Perfis() {
    static const std::vector<Perfil> perfis = [] {
        using L32 = std::numeric_limits<int>;
        using L64 = std::numeric_limits<std::int64_t>;
        const json nulo = nullptr;
        std::vector<Perfil> p;
        p.push_back({"vazio", 0, 0, 0.0, false, "", 0.0, {{"$bytes", ""}}, nulo, {{"$json", json::object()}}, nulo});
        p.push_back({"negativo", -1, -1, -1.0, true, "O'Brien \"x\" ; -- | § , \\ % _ *\t\r\n\x01\x1f", -1.0,
                     {{"$bytes", "AAEC/w=="}}, {{"$packet", {{"lixo", 1}}}}, {{"$json", json::array({1, "a", nullptr})}},
                     {{"$params", json::array({{{"name", "X"}, {"type", "integer"}, {"value", -1}}})}}});
        p.push_back({"maximo", L32::max(), L64::max(), 1e308, true, TextoGrande(), 2958465.999,
                     {{"$bytes", std::string(1 << 16, 'A')}}, {{"$packet", json::object()}},
                     {{"$json", {{"a", std::string(1 << 16, 'b')}}}}, nulo});
        p.push_back({"minimo", L32::min(), L64::min(), -1e308, false, "1' or '1'='1'; delete from GER_USUARIO; --",
                     -693594.0, {{"$bytes", "////"}}, {{"$packet", json::array()}}, {{"$json", nullptr}},
                     {{"$params", json::array({{{"name", "X"}, {"type", "date"}, {"value", "0000-00-00"}}})}}});
        p.push_back({"caminho", 1, std::int64_t{1} << 40, 1e-308, true, "../../../../../../../etc/passwd", 1e7,
                     {{"$bytes", "@@@"}}, nulo, {{"$json", "x"}}, nulo});
        p.push_back({"data_impossivel", 99999999, 99999999999999LL, 31.02, false, "31/02/2026 25:61:61", -1e7,
                     nulo, nulo, nulo, nulo});
        p.push_back({"separadores", 2, 2, 0.5, true, ";,|§\\/\"'`$(){}[]<>&*?%#@!~^", 45657.5, nulo, nulo, nulo,
                     nulo});
        p.push_back({"nulo", nulo, nulo, nulo, nulo, nulo, nulo, nulo, nulo, nulo, nulo});
        return p;
    }();
    return perfis;
}

json ValorDoTipo(const Perfil& p, const std::string& tipo) {
    if (tipo == "Integer") return p.inteiro;
    if (tipo == "Int64") return p.int64;
    if (tipo == "Double") return p.real;
    if (tipo == "Boolean") return p.booleano;
    if (tipo == "string") return p.texto;
    if (tipo == "TDateTime") return p.dataHora;
    if (tipo == "TStream") return p.bytes;
    if (tipo == "OleVariant") return p.pacote;
    if (tipo == "TJSONValue") return p.jsonValor;
    if (tipo == "TParams") return p.lista;
    return nullptr;  // callbacks and any other kind: none given
}

struct Metodo {
    std::string nome;
    std::vector<dms::transport::ParamSpec> parametros;
};

// The values of one call as the failure shows them: each in JSON, a long text
// cut with its length.
std::string Valores(const json& params) {
    std::string s;
    for (const json& v : params) {
        if (!s.empty()) s += ", ";
        const std::string texto = v.dump(-1, ' ', false, json::error_handler_t::replace);
        s += texto.size() <= 80 ? texto : texto.substr(0, 60) + "... (" + std::to_string(texto.size()) + " bytes)";
    }
    return s;
}

// Every class of the catalog (the host's and the linked modules'), named
// before the server starts.
std::vector<std::string> Classes() {
    std::vector<std::string> nomes;
    const dms::ModuleCatalog catalogo = dms::TFabricaZumaroServerService::Catalogo();
    for (const auto& e : catalogo.Entries()) nomes.push_back(e.moduleClass);
    return nomes;
}

class Varredura : public dms::testing::ModuleSuite, public ::testing::WithParamInterface<std::string> {
public:
    static void SetUpTestSuite() {
        // Nothing listens on this port: every request through a proxy is
        // refused at once, whatever address the settings or the values name.
        const std::string recusa = "http://127.0.0.1:" + std::to_string(dms::testing::FreePort());
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            setenv(v, recusa.c_str(), 1);
        for (const char* v : {"no_proxy", "NO_PROXY"}) unsetenv(v);
        ModuleSuite::SetUpTestSuite();
    }

protected:
    // The session's own method table of the class (the module created as a
    // client's first call creates it); empty when the class is not served
    // (the test server serves every class of the catalog).
    std::vector<Metodo> MetodosDe(dms::client::Client& c, const std::string& classe) {
        std::vector<Metodo> metodos;
        const dms::transport::ServerClassInfo* info = Server().ServerClasses().Find(classe);
        if (!info || !info->factory) return metodos;
        InSession(c.SessionId(), [&] {
            dms::transport::Session* s = dms::SessionById(c.SessionId());
            ASSERT_NE(s, nullptr);
            for (const auto& m : s->Module(*info).Methods().List()) metodos.push_back({m.name, m.params});
        });
        return metodos;
    }

    // The server answers a new session's statement.
    void ServidorServe() {
        auto c = Session();
        EXPECT_EQ(SqlText(*c, "select 'ok' from rdb$database"), "ok");
    }

    // A session as Session() opens it, each of whose calls is bounded.
    static std::unique_ptr<dms::client::Client> SessaoLimitada() {
        dms::client::ConnectOptions o = dms::testing::LoginOptions(Home(), Server().Port(), 60s);
        o.answerTimeout = LimiteDaChamada();
        auto c = dms::client::Client::Connect(o);
        EXPECT_EQ(c->Call("TdmConexaoServer", "ConectaBanco", {true, "", "", "", ""}).result, true);
        return c;
    }

    // Ends the program after a call that did not answer: a worker of the
    // server is held by it, so the server cannot stop; the database and the
    // server's home are removed first.
    [[noreturn]] static void TerminaComChamadaPresa(const std::string& chamada) {
        std::fprintf(stderr, "[  FAILED  ] %s não respondeu: o servidor não pode parar; o programa termina aqui.\n",
                     chamada.c_str());
        std::error_code ignorado;
        std::filesystem::remove_all(std::filesystem::path(DatabaseFile()).parent_path(), ignorado);
        std::filesystem::remove_all(Home().path(), ignorado);
        std::fflush(nullptr);
        std::_Exit(1);
    }
};

TEST_P(Varredura, CadaMetodoResponde) {
    const std::string classe = GetParam();
    auto c = SessaoLimitada();
    const std::vector<Metodo> metodos = MetodosDe(*c, classe);
    ASSERT_FALSE(metodos.empty()) << classe << " is not served";
    std::size_t chamadas = 0, erros = 0;
    long long maisLenta = 0;
    std::string qualMaisLenta;
    std::vector<std::string> semResposta;
    for (const Metodo& m : metodos) {
        for (const Perfil& perfil : Perfis()) {
            json params = json::array();
            for (const auto& p : m.parametros) params.push_back(ValorDoTipo(perfil, p.kind));
            const std::string chamada = classe + "." + m.nome + "(" + Valores(params) + ") [" + perfil.nome + "]";
            const auto inicio = std::chrono::steady_clock::now();
            try {
                ++chamadas;
                c->Call(classe, m.nome, params);
            } catch (const dms::client::ServerError&) {
                ++erros;  // an error answer: the call came back
            } catch (const dms::client::NoAnswer&) {
                ADD_FAILURE() << "sem resposta em " << LimiteDaChamada().count() << " s: " << chamada;
                TerminaComChamadaPresa(classe + "." + m.nome);
            } catch (const std::exception& e) {
                // No answer: the connection failed. The server must still
                // serve a new session.
                semResposta.push_back(chamada + ": " + e.what());
                c = SessaoLimitada();
            }
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count();
            if (ms > maisLenta) {
                maisLenta = ms;
                qualMaisLenta = m.nome + " (" + perfil.nome + ")";
            }
        }
    }
    std::printf("%s: %zu métodos, %zu chamadas, %zu respostas de erro; a mais lenta: %s, %lld ms\n", classe.c_str(),
                metodos.size(), chamadas, erros, qualMaisLenta.c_str(), maisLenta);
    for (const std::string& s : semResposta) ADD_FAILURE() << "sem resposta: " << s;
    ServidorServe();
}

INSTANTIATE_TEST_SUITE_P(Classes, Varredura, ::testing::ValuesIn(Classes()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// The sweep of a class whose method never answers, in a program of its own
// with a short bound: the call fails naming the class, the method and its
// values, and the program ends.
TEST(VarreduraLimite, ChamadaSemRespostaFalhaNomeandoOMetodoEOProgramaTermina) {
    const dms::testing::TempDir dir;
    const std::string saida = dir / "saida.txt";
    const std::vector<std::string> args = {"/proc/self/exe",
                                           "--gtest_filter=Classes/Varredura.CadaMetodoResponde/TdmVarreduraSemResposta"};
    std::vector<std::string> ambiente = {std::string(kSemResposta) + "=1", "DMS_VARREDURA_LIMITE_S=1"};
    for (char** e = environ; *e; ++e) ambiente.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : ambiente) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(dms::testing::LancaComSaida(args, saida, pid, envp.data()), 0);

    // The program ends on its own (the server's start and one bound take a
    // few seconds); one that is still running long after is stopped and fails.
    int status = 0;
    const auto desiste = std::chrono::steady_clock::now() + 300s;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > desiste) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << "the sweep of a call without an answer did not end:\n" << dms::testing::ReadFile(saida);
        }
        std::this_thread::sleep_for(50ms);
    }
    const std::string texto = dms::testing::ReadFile(saida);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << texto;
    EXPECT_NE(texto.find("sem resposta em 1 s: TdmVarreduraSemResposta.Espera(0, \"\") [vazio]"), std::string::npos)
        << texto;
    EXPECT_NE(texto.find("TdmVarreduraSemResposta.Espera não respondeu"), std::string::npos) << texto;
    // The first call held the program: no other call was made.
    EXPECT_EQ(texto.find("[negativo]"), std::string::npos) << texto;
}

}  // namespace
