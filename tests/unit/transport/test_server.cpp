// The server core in-process: method binding and kinds, var and out
// parameters, callbacks, errors, the construction lock and bad frames, over
// real loopback TCP with the client library.
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/transport/channel.h"
#include "dms/transport/construction_lock.h"
#include "dms/transport/lista_parametros.h"
#include "dms/transport/module.h"
#include "dms/transport/server.h"
#include "dms/transport/session.h"

using nlohmann::json;
using namespace dms::transport;
using dms::client::Client;
using dms::client::ServerError;

namespace {

// The filter key of both the servers and the logged-in clients; a frame made with another key is
// refused as broken.
constexpr const char* kKey = "chave-de-teste";

// Counters kept by the TdmTeste constructor: gBuilding is how many are being built at this moment,
// gOverlaps how often a second one started meanwhile, and gBuilt the total. They are atomic
// because modules are built on the threads of different sessions.
std::atomic<int> gBuilding{0};
std::atomic<int> gOverlaps{0};
std::atomic<int> gBuilt{0};

// The module that the tests call remotely. Its methods are small, so that each result can be
// traced back to one feature of the server: parameter kinds, callbacks, exceptions, session
// binding, answer size or cancellation.
class TdmTeste : public ServerModule {
public:
    TdmTeste() {
        // Heavy construction under the lock, as a module's components are.
        if (++gBuilding > 1) ++gOverlaps;
        // Keeps the construction open for 60 ms, so that sessions starting together would overlap
        // visibly if the lock did not hold them apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        --gBuilding;
        ++gBuilt;
        // Gives back the lock taken by the callback registered with the class. It comes after the
        // decrement of gBuilding; released earlier, the next constructor could still see a count
        // of one and record an overlap that never happened.
        ConstructionLock::Instance().ReleaseCurrent();
    }
    // The table is static, so it is built on the first call and shared by every instance. The
    // names here are what clients send, and the kinds of the parameters follow from the signature
    // of each member function.
    const MethodTable& Methods() const override {
        static const MethodTable table{
            Method("Soma", &TdmTeste::Soma),
            Method("Tipos", &TdmTeste::Tipos),
            Method("Pergunta", &TdmTeste::Pergunta),
            Method("Laco", &TdmTeste::Laco),
            Method("Eco", &TdmTeste::Eco),
            Method("Parametros", &TdmTeste::Parametros),
            Method("Falha", &TdmTeste::Falha),
            Method("Aborta", &TdmTeste::Aborta),
            Method("SessaoAtual", &TdmTeste::SessaoAtual),
            Method("Repete", &TdmTeste::Repete),
            Method("Espera", &TdmTeste::Espera),
        };
        return table;
    }
    int Soma(int a, int b) { return a + b; }
    // Changes every argument in a way the caller can recognise, so the test can see that each kind
    // of var parameter makes the trip in both directions. The last one, saida, is written without
    // being read, as an out parameter is.
    bool Tipos(int& i, std::int64_t& l, double& d, bool& b, std::string& s, DateTime& dt, Bytes& by, Packet& p,
               JsonValue& j, std::string& saida) {
        ++i;
        l *= 2;
        d /= 2;
        b = !b;
        s += "!";
        // One unit of a DateTime value is a day: the test sends December 16 and expects December
        // 17 at the same time.
        dt.value += 1;
        by.data += "x";
        p.value = json{{"rows", json::array({json::array({1})})}};
        j.value = json{{"visto", j.value}};
        saida = "preenchido";
        return true;
    }
    // A client that sends null in place of a callback yields a null pointer here, hence the check.
    // Otherwise Execute sends the text to the client and returns its answer in the middle of the
    // call.
    std::string Pergunta(const std::string& question, Callback* cbPfMensagem) {
        if (!cbPfMensagem) return "sem callback";
        return IsYes(cbPfMensagem->Execute("mtConfirmation#$#" + question)) ? "sim" : "não";
    }
    // feitos grows only after the client agrees to a step, so it counts completed steps and not
    // questions asked. On a refusal the method returns normally, and the count so far still
    // reaches the client.
    void Laco(int passos, Callback* cbPfMensagem, int& feitos) {
        feitos = 0;
        for (int k = 1; k <= passos; ++k) {
            if (!IsYes(cbPfMensagem->Execute("lblInfo.Caption#$#Passo " + std::to_string(k)))) return;
            ++feitos;
        }
    }
    // Returns the text untouched, which makes any damage done by framing, compression or encoding
    // visible to the caller.
    std::string Eco(const std::string& s) { return s; }
    // Names, types and values of a parameter list, one "name:type=value" each.
    std::string Parametros(const ParamList& lista) {
        std::string out;
        // Values are written as JSON, so a text keeps its quotes and a null shows as null; the
        // type name is what tells a date from a plain string.
        for (const auto& p : lista.items) out += p.name + ":" + p.type + "=" + p.value.dump() + ";";
        return out;
    }
    // The message becomes the text of the client's error, without additions.
    void Falha(const std::string& message) { throw std::runtime_error(message); }
    // Ends the call with an exception that carries no text; the client receives it as the kind
    // "abort" rather than "exception".
    void Aborta() { throw Abort(); }
    // Takes no session argument: the number comes from the thread that runs the call, so a right
    // answer shows that the session was bound to that thread.
    int SessaoAtual() { return CurrentSessionId(); }
    // Lets a small request ask for a large answer, so the limit on the answer can be reached while
    // the request stays well within it.
    std::string Repete(const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    }
    // Stands for a long statement: runs until its session is cancelled.
    bool Espera() {
        // Tells the test that the call is now running on the server; stopping the server before
        // this point would not exercise a busy session.
        gWaiting = true;
        // The 20-second ceiling keeps a cancellation that never arrives from hanging the test
        // program.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!gCancelled && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return gCancelled;
    }
    // These flags are static because the server creates the module instance and the test has no
    // pointer to it. Their values outlive an instance, so a test that uses them must reset them
    // first.
    static inline std::atomic<bool> gWaiting{false};
    static inline std::atomic<bool> gCancelled{false};
};

// Records what the server reports through its hooks. The server calls these from its own threads
// while the tests read the lists, so each access to errors and ended has to hold the mutex.
class TestHooks : public ServerHooks {
public:
    // Both comparisons are exact, which is what makes the login sensitive to letter case.
    bool Authenticate(const std::string& user, const std::string& password) override {
        return user == "USR" && password == "Senha";
    }
    void Error(Session*, const std::string& message) override {
        std::lock_guard<std::mutex> g(mutex);
        errors.push_back(message);
    }
    void EndSession(Session& s) override {
        std::lock_guard<std::mutex> g(mutex);
        ended.push_back(s.Id());
    }
    // Takes the lock for the caller, so it must not be called while the mutex is already held:
    // std::mutex is not recursive.
    std::size_t ErrorCount() {
        std::lock_guard<std::mutex> g(mutex);
        return errors.size();
    }
    // Public so that tests can hold it while they search the lists directly.
    std::mutex mutex;
    std::vector<std::string> errors;
    std::vector<int> ended;
};

// All tests of this fixture share one server, started once for the suite, and each logs in with
// clients of its own. A test must therefore leave the server usable, and must compare counters
// with their earlier values instead of assuming zero.
class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        classes = new ServerClassRegistry;
        // The last callback takes the construction lock for the session and the TdmTeste
        // constructor gives it back. The two belong together: without the release, the next
        // session would have to wait until it takes the lock over.
        classes->Add({"DSServerClassTeste", "TdmTeste", [] { return std::make_unique<TdmTeste>(); },
                      [](Session&) { ConstructionLock::Instance().Acquire(); }});
        // Registered with neither a factory nor a lock callback, so the name is known but nothing
        // can be created. Calls to it must answer "unavailable", as opposed to "class" for a name
        // that is not registered.
        classes->Add({"DSServerClassFutura", "TdmFuturaServer", {}, {}});
        hooks = new TestHooks;
        ServerOptions options;
        options.filters.pc1Key = kKey;
        options.bindAddress = "127.0.0.1";
        // Short enough that the half-frame case is dropped well before the client's own
        // three-second read runs out.
        options.partialFrameTimeout = std::chrono::milliseconds(300);
        server = new DSServer(*classes, *hooks, options);
        // Port 0 lets the system choose a free port, so parallel runs do not collide; the real
        // number is read from Port() once the server has started.
        server->SetPort(0);
        server->Start();
    }
    // The order matters: the server was given references to hooks and classes, so it is stopped
    // and deleted before them.
    static void TearDownTestSuite() {
        server->Stop();
        delete server;
        delete hooks;
        delete classes;
    }

    // Returns a connected and authenticated client. Refused credentials surface as a ServerError
    // from Connect, which is how the login test observes them.
    static std::unique_ptr<Client> Login(const std::string& user = "USR", const std::string& password = "Senha") {
        dms::client::ConnectOptions o;
        o.port = server->Port();
        o.user = user;
        o.password = password;
        o.pc1Key = kKey;
        o.timeout = std::chrono::milliseconds(5000);
        return Client::Connect(o);
    }

    // Turns the outcome of a call into a comparable text: the kind of the ServerError, or "none"
    // when nothing was raised. Other exceptions, such as a lost connection, pass through and fail
    // the test.
    static std::string ErrorKind(const std::function<void()>& f) {
        try {
            f();
        } catch (const ServerError& e) {
            return e.kind;
        }
        return "none";
    }

    // Static because SetUpTestSuite runs once, before any fixture object exists, and each test
    // gets a fresh object.
    static ServerClassRegistry* classes;
    static TestHooks* hooks;
    static DSServer* server;
};

ServerClassRegistry* ServerTest::classes = nullptr;
TestHooks* ServerTest::hooks = nullptr;
DSServer* ServerTest::server = nullptr;

TEST_F(ServerTest, CallsAnswerResultAndEveryFinalParameter) {
    auto c = Login();
    EXPECT_GT(c->SessionId(), 0);
    auto r = c->Call("TdmTeste", "Soma", {2, 40});
    EXPECT_EQ(r.result, 42);
    EXPECT_EQ(r.params, json::array({2, 40}));

    // One value per parameter of Tipos, in order. The kinds that JSON lacks travel as tagged
    // objects ($datetime, $bytes, $json), and the two nulls stand for an empty packet and for the
    // out parameter.
    json in = json::array({1, 21, 3.0, true, "a", json{{"$datetime", "2026-12-16T08:01:22.000"}},
                           json{{"$bytes", "YWI="}}, nullptr, json{{"$json", {1, 2}}}, nullptr});
    r = c->Call("TdmTeste", "Tipos", in);
    EXPECT_EQ(r.result, true);
    ASSERT_EQ(r.params.size(), 10u);
    EXPECT_EQ(r.params[0], 2);
    EXPECT_EQ(r.params[1], 42);
    EXPECT_DOUBLE_EQ(r.params[2].get<double>(), 1.5);
    EXPECT_EQ(r.params[3], false);
    EXPECT_EQ(r.params[4], "a!");
    EXPECT_EQ(r.params[5], json({{"$datetime", "2026-12-17T08:01:22.000"}}));
    EXPECT_EQ(r.params[6], json({{"$bytes", "YWJ4"}}));  // "abx"
    EXPECT_EQ(r.params[7]["$packet"]["rows"][0][0], 1);
    EXPECT_EQ(r.params[8], json({{"$json", {{"visto", {1, 2}}}}}));
    EXPECT_EQ(r.params[9], "preenchido");  // an out parameter sent as null

    // Names are found whatever their letter case; the session is bound to the thread.
    EXPECT_EQ(c->Call("tdmteste", "sessaoatual").result, c->SessionId());
    EXPECT_EQ(c->Call("TDMTESTE", "SOMA", {1, 2}).result, 3);

    // The answer's members come in the order of the protocol: id, result, params.
    c->Channel().WriteBody(R"({"op":"call","id":77,"class":"TdmTeste","method":"Soma","params":[2,40]})");
    // Compared as text and not parsed, because a parsed json object sorts its members and would
    // hide their order on the wire.
    EXPECT_EQ(*c->Channel().ReadBody(std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)),
              R"({"id":77,"result":42,"params":[2,40]})");
}

TEST_F(ServerTest, WrongParameterKindsAreRefusedWithKindParams) {
    auto c = Login();
    // Each entry breaks one rule of Soma(int, int). The last is 2^32, which would turn into 0 if
    // it were cut to 32 bits instead of refused.
    const std::vector<json> bad = {
        json::array({"2", 40}),          // text for Integer
        json::array({1.5, 40}),          // fraction for Integer
        json::array({true, 40}),         // Boolean for Integer
        json::array({nullptr, 40}),      // null for an in parameter
        json::array({1}),                // too few
        json::array({1, 2, 3}),          // too many
        json::array({4294967296LL, 1}),  // beyond Integer
    };
    for (const auto& params : bad) {
        EXPECT_EQ(ErrorKind([&] { c->Call("TdmTeste", "Soma", params); }), "params") << params.dump();
    }
    // Ten values are sent, so the count is right and the refusal has to come from a kind: the
    // third one is a text where Tipos takes a double.
    EXPECT_EQ(ErrorKind([&] { c->Call("TdmTeste", "Tipos", json::array({1, 1, "x", true, "", 0, nullptr,
                                                                           nullptr, nullptr, nullptr})); }),
              "params");
    // Whole doubles are accepted for Integer (clients that send every number as a double).
    EXPECT_EQ(c->Call("TdmTeste", "Soma", {2.0, 3}).result, 5);
    // The session goes on after every refusal.
    EXPECT_EQ(c->Call("TdmTeste", "Soma", {1, 1}).result, 2);
}

TEST_F(ServerTest, AParameterListCarriesNamesTypesAndValuesAndAMalformedOneIsRefused) {
    auto c = Login();
    // The null value of Cliente still carries its type, so the server can tell a missing string
    // from a missing number.
    const json lista = dms::client::ParamListValue(
        {{"Empresa", "integer", 1}, {"Data", "date", "2026-12-16"}, {"Cliente", "string", nullptr}});
    EXPECT_EQ(c->Call("TdmTeste", "Parametros", json::array({lista})).result,
              "Empresa:integer=1;Data:date=\"2026-12-16\";Cliente:string=null;");
    // An empty list is valid and reaches the method as a list without items; only malformed lists
    // are refused.
    EXPECT_EQ(c->Call("TdmTeste", "Parametros", json::array({json{{"$params", json::array()}}})).result, "");
    // Each entry spoils a different layer: a missing name, an unknown type, an item that is not an
    // object, a $params that is not a list, and a good item without the $params tag around it.
    const std::vector<json> bad = {
        json{{"$params", json::array({{{"type", "integer"}, {"value", 1}}})}},                 // no name
        json{{"$params", json::array({{{"name", "A"}, {"type", "number"}, {"value", 1}}})}},   // unknown type
        json{{"$params", json::array({1})}},                                                   // not an object
        json{{"$params", {{"name", "A"}}}},                                                    // not a list
        json::array({{{"name", "A"}, {"type", "integer"}, {"value", 1}}}),                     // untagged
    };
    for (const auto& p : bad)
        EXPECT_EQ(ErrorKind([&] { c->Call("TdmTeste", "Parametros", json::array({p})); }), "params") << p.dump();
}

TEST_F(ServerTest, ErrorKindsOfClassesMethodsAndRaisedExceptions) {
    auto c = Login();
    EXPECT_EQ(ErrorKind([&] { c->Call("TdmNaoExiste", "X"); }), "class");
    EXPECT_EQ(ErrorKind([&] { c->Call("TdmTeste", "NaoExiste"); }), "method");
    try {
        // The method name plays no part here: the class has no factory, so the call fails before
        // any method could run.
        c->Call("TdmFuturaServer", "CriadmServer");
        FAIL();
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind, "unavailable");
        EXPECT_STREQ(e.what(), "Classe TdmFuturaServer não disponível neste servidor.");
    }
    try {
        c->Call("TdmTeste", "Falha", {"[Erro 9] Falhou."});
        FAIL();
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind, "exception");
        EXPECT_STREQ(e.what(), "[Erro 9] Falhou.");
    }
    try {
        c->Call("TdmTeste", "Aborta");
        FAIL();
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind, "abort");
        EXPECT_STREQ(e.what(), "");
    }
    // Request hands back the raw answer, so the error is read from its JSON here instead of being
    // caught as a ServerError.
    auto answer = c->Request(json{{"op", "provider"}, {"class", "TdmTeste"}, {"provider", "dspNada"},
                                  {"action", "getRecords"}});
    EXPECT_EQ(answer["error"]["kind"], "provider");
    answer = c->Request(json{{"op", "voa"}});
    EXPECT_EQ(answer["error"]["kind"], "protocol");
    // After all the errors above the same connection still answers, so none of them may end the
    // session.
    EXPECT_EQ(c->Call("TdmTeste", "Eco", {"ainda aqui"}).result, "ainda aqui");
}

TEST_F(ServerTest, LoginIsCheckedCaseSensitively) {
    EXPECT_EQ(ErrorKind([] { Login("USR", "senha"); }), "auth");
    EXPECT_EQ(ErrorKind([] { Login("usr", "Senha"); }), "auth");
    EXPECT_NO_THROW(Login());
}

TEST_F(ServerTest, CallbacksCarryMessagesAndOnlyTrueGoesOn) {
    auto c = Login();
    std::vector<json> seen;
    // The tagged $callback object names the callback, and the client passes that name to the
    // handler along with the message.
    auto r = c->Call("TdmTeste", "Pergunta", {"Continua?\r\nLinha 2", json{{"$callback", "cbPfMensagem"}}},
                     [&](const std::string& name, const json& value) {
                         seen.push_back(value);
                         EXPECT_EQ(name, "cbPfMensagem");
                         return json(true);
                     });
    EXPECT_EQ(r.result, "sim");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "mtConfirmation#$#Continua?\r\nLinha 2");  // line breaks travel unchanged

    // Only the JSON value true counts as a yes. The text "true" and the number 1 are included
    // because a loose conversion would accept them.
    for (json answer : {json(false), json(nullptr), json("true"), json(1)}) {
        r = c->Call("TdmTeste", "Pergunta", {"?", json{{"$callback", "cb"}}},
                    [&](const std::string&, const json&) { return answer; });
        EXPECT_EQ(r.result, "não") << answer.dump();
    }
    r = c->Call("TdmTeste", "Pergunta", {"?", nullptr});
    EXPECT_EQ(r.result, "sem callback");

    // A loop stops before the next unit once the client answers anything but true.
    int calls = 0;
    // Replies are true, true, false: Laco completes steps 1 and 2, asks about step 3 and returns,
    // so feitos is 2 although three questions were asked.
    r = c->Call("TdmTeste", "Laco", {5, json{{"$callback", "cb"}}, 0},
                [&](const std::string&, const json&) { return json(++calls < 3); });
    EXPECT_EQ(r.params[2], 2);
}

// The second client is logged in before the drop and used after it, to show that the loss stays
// within one session.
TEST_F(ServerTest, ClientDroppingDuringACallbackEndsTheSessionOnly) {
    auto other = Login();
    auto c = Login();
    const int id = c->SessionId();
    // The handler cuts its own connection before returning, so its answer cannot be sent and the
    // call ends with an exception on the client's side.
    EXPECT_THROW(c->Call("TdmTeste", "Pergunta", {"?", json{{"$callback", "cb"}}},
                         [&](const std::string&, const json&) -> json {
                             c->Channel().Shutdown();
                             return true;
                         }),
                 std::exception);
    // The session ends on a server thread some time after the client notices, so its id is polled
    // for, up to 100 times 20 ms, about two seconds.
    for (int i = 0; i < 100; ++i) {
        {
            // The inner block frees the mutex before the sleep; held throughout, it would block
            // the very EndSession call that the loop waits for.
            std::lock_guard<std::mutex> g(hooks->mutex);
            if (std::find(hooks->ended.begin(), hooks->ended.end(), id) != hooks->ended.end()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::lock_guard<std::mutex> g(hooks->mutex);
    EXPECT_NE(std::find(hooks->ended.begin(), hooks->ended.end(), id), hooks->ended.end());
    EXPECT_EQ(other->Call("TdmTeste", "Soma", {1, 2}).result, 3);
}

// The first text is much larger than one read from a socket is likely to return, and the second
// has characters of more than one byte, so both reassembly and byte-exact text are checked.
TEST_F(ServerTest, LargeBodiesRoundTripThroughBothFilters) {
    auto c = Login();
    std::string big(200000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(c->Call("TdmTeste", "Eco", {big}).result, big);
    std::string accents = "Acessórios e peças: ÇÃÕ " + std::string(2000, 'z');
    EXPECT_EQ(c->Call("TdmTeste", "Eco", {accents}).result, accents);
}

TEST_F(ServerTest, BrokenFramesCloseOnlyTheirConnection) {
    auto healthy = Login();
    // answered tells whether the client gets a "frame" error before the connection closes. Half a
    // frame gets none: the server gives up waiting and closes.
    struct Case {
        const char* name;
        std::function<void(FrameChannel&)> send;
        bool answered;
    };
    FilterSettings other;
    other.pc1Key = "outra-chave";
    FilterSettings same;
    same.pc1Key = kKey;
    // The strings are built with an explicit length of 4 because a zero byte would otherwise end
    // the literal, and the zero-length case would send nothing at all.
    const Case cases[] = {
        {"length above the limit", [](FrameChannel& ch) { ch.WriteRaw(std::string("\x7f\xff\xff\xff", 4)); }, true},
        {"zero length", [](FrameChannel& ch) { ch.WriteRaw(std::string("\0\0\0\0", 4)); }, true},
        {"another key", [&](FrameChannel& ch) { ch.WriteRaw(EncodeFrame(R"({"op":"call","id":1})", other)); },
         true},
        {"half a frame",
         [&](FrameChannel& ch) {
             // The frame itself is valid and uses the right key; only its second half is missing,
             // so the partial-frame timeout is what ends the wait.
             std::string f = EncodeFrame(R"({"op":"call","id":1,"class":"TdmTeste"})", same);
             ch.WriteRaw(f.substr(0, f.size() / 2));
         },
         false},
    };
    for (const Case& k : cases) {
        auto c = Login();
        // Earlier tests and cases have already added errors to the shared hooks, so only growth is
        // checked.
        const std::size_t errorsBefore = hooks->ErrorCount();
        k.send(c->Channel());
        bool gotError = false;
        bool closed = false;
        // An answered case needs two passes, one that reads the error and one that finds the
        // connection closed; the third leaves room for a read that times out with nothing.
        for (int i = 0; i < 3 && !closed; ++i) {
            try {
                auto body = c->Channel().ReadBody(std::chrono::milliseconds(3000), std::chrono::milliseconds(3000));
                if (body) gotError = json::parse(*body)["error"]["kind"] == "frame";
            } catch (const FrameError&) {
                closed = true;
            }
        }
        EXPECT_TRUE(closed) << k.name;
        EXPECT_EQ(gotError, k.answered) << k.name;
        EXPECT_GT(hooks->ErrorCount(), errorsBefore) << k.name;
        // A client connected before the broken frame must still be served after each case.
        EXPECT_EQ(healthy->Call("TdmTeste", "Soma", {1, 1}).result, 2) << k.name;
    }
}

TEST_F(ServerTest, MalformedJsonIsAnsweredAndTheSessionGoesOn) {
    auto c = Login();
    FilterSettings same;
    same.pc1Key = kKey;
    // These bodies arrive in good frames, so the fault lies in the content alone: text that is not
    // JSON, JSON that is not an object, a missing id, and an id that is not a number. Unlike a
    // broken frame, none of them costs the connection.
    for (const char* body : {"{nao e json", "[1,2,3]", "\"texto\"", R"({"op":"call"})", R"({"id":"x","op":"call"})"}) {
        c->Channel().WriteBody(body);
        auto answer = json::parse(*c->Channel().ReadBody(std::chrono::milliseconds(3000),
                                                         std::chrono::milliseconds(3000)));
        EXPECT_EQ(answer["error"]["kind"], "protocol") << body;
    }
    EXPECT_EQ(c->Call("TdmTeste", "Soma", {1, 1}).result, 2);
}

TEST_F(ServerTest, ModuleConstructionIsSerialisedAcrossSessions) {
    gOverlaps = 0;
    // Modules built by earlier tests are already counted, so the total is taken as a difference.
    const int before = gBuilt;
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i) {
        // Each thread has its own session, and its first call to the class builds a module for
        // that session: four threads, four constructions.
        threads.emplace_back([&] {
            auto c = Login();
            if (c->Call("TdmTeste", "Soma", {1, 2}).result == 3) ++ok;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 4);
    EXPECT_EQ(gBuilt - before, 4);
    EXPECT_EQ(gOverlaps, 0);
    // Every constructor gave the lock back, so none is left for a later session to wait on.
    EXPECT_FALSE(ConstructionLock::Instance().Held());
}

TEST_F(ServerTest, AHeldConstructionLockIsTakenOverAfterTheLastTry) {
    auto& lock = ConstructionLock::Instance();
    // Five tries of 40 ms make a wait of about 200 ms. The check below asks for 150, which leaves
    // room for timing but still proves that the lock was not taken at once.
    lock.Configure(5, std::chrono::milliseconds(40));
    const auto takeOvers = lock.TakeOvers();
    std::uint64_t stuck = 0;
    // The thread ends while still holding the lock, like a session that died during construction.
    // stuck is read only after join(), so the two threads do not race for it.
    std::thread holder([&] { stuck = lock.Acquire(); });  // never given back
    holder.join();
    auto c = Login();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c->Call("TdmTeste", "Soma", {1, 2}).result, 3);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    // Compared with the earlier count because the lock is a single instance for the whole process.
    EXPECT_EQ(lock.TakeOvers(), takeOvers + 1);
    // The old holder's late release does not free the new holder's lock.
    lock.Release(stuck);
    EXPECT_FALSE(lock.Held());
    // Goes back to a long patience, 100 tries of 100 ms, because later tests use the same instance
    // and slow constructions must not be mistaken for a dead holder.
    lock.Configure(100, std::chrono::milliseconds(100));
}

// A server of its own with a small frame limit and hooks that cancel.
class CancellingHooks : public TestHooks {
public:
    // Runs when the session is already closed but its call may still be busy. Setting the flag
    // lets Espera leave its loop, and with that the session's thread can finish.
    void SessionEnding(Session& s) override {
        ending = s.Id();
        EXPECT_TRUE(s.Closed());
        TdmTeste::gCancelled = true;
    }
    std::atomic<int> ending{0};
};

// A server for a single test, for cases that change the limits or stop it. classes and hooks are
// declared before server, so they are destroyed after it and the references it holds stay valid.
struct OwnServer {
    ServerClassRegistry classes;
    CancellingHooks hooks;
    std::unique_ptr<DSServer> server;
    // The limit is given to the server alone; clients made by Login keep their own default and can
    // still receive what the server sends.
    explicit OwnServer(std::size_t frameLimit = kMaxFrameSize) {
        classes.Add({"DSServerClassTeste", "TdmTeste", [] { return std::make_unique<TdmTeste>(); },
                     [](Session&) { ConstructionLock::Instance().Acquire(); }});
        ServerOptions options;
        options.filters.pc1Key = kKey;
        options.filters.maxFrameSize = frameLimit;
        options.bindAddress = "127.0.0.1";
        server = std::make_unique<DSServer>(classes, hooks, options);
        server->SetPort(0);
        server->Start();
    }
    std::unique_ptr<Client> Login() {
        dms::client::ConnectOptions o;
        o.port = server->Port();
        o.user = "USR";
        o.password = "Senha";
        o.pc1Key = kKey;
        o.timeout = std::chrono::milliseconds(5000);
        return Client::Connect(o);
    }
};

std::unique_ptr<Client> Login(OwnServer& own) { return own.Login(); }

TEST(ServerLimits, AnAnswerAboveTheFrameLimitIsASizeErrorAndTheSessionGoesOn) {
    OwnServer own(64 * 1024);
    auto c = Login(own);
    try {
        // The answer would be 10 times 10000 bytes, above the limit of 64 * 1024 = 65536, and the
        // error names that limit. Being a ServerError, it also shows that a reply arrived in place
        // of the oversized one.
        c->Call("TdmTeste", "Repete", {"0123456789", 10000});  // 100,000 bytes back for a small request
        FAIL() << "an answer above the limit was sent";
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind, "size");
        EXPECT_NE(std::string(e.what()).find("65536"), std::string::npos) << e.what();
    }
    {
        std::lock_guard<std::mutex> g(own.hooks.mutex);
        ASSERT_FALSE(own.hooks.errors.empty());
        EXPECT_NE(own.hooks.errors.back().find("peça menos registros"), std::string::npos);
    }
    // The oversized answer was replaced before any of it went out, so the stream is still in step
    // and the next call works.
    EXPECT_EQ(c->Call("TdmTeste", "Repete", {"ab", 3}).result, "ababab");
}

// Stopping the server ends a session busy in a call: the session is closed,
// its hooks cancel what it runs, and its own thread ends it.
TEST(ServerLimits, StopEndsABusySessionThroughItsHooks) {
    // Both flags may be left over from an earlier run; a stale gCancelled would end Espera at once
    // and the session would not be busy.
    TdmTeste::gWaiting = false;
    TdmTeste::gCancelled = false;
    OwnServer own;
    auto c = Login(own);
    const int id = c->SessionId();
    std::atomic<bool> failed{false};
    // The call blocks until the server stops, so it needs a thread of its own. The exception must
    // be caught there, because one that leaves a thread function terminates the program.
    std::thread caller([&] {
        try {
            c->Call("TdmTeste", "Espera");
        } catch (const std::exception&) {
            failed = true;
        }
    });
    while (!TdmTeste::gWaiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto t0 = std::chrono::steady_clock::now();
    own.server->Stop();
    // Five seconds is far below the 20 that Espera would run by itself, so a pass means that the
    // session was cancelled and did not simply time out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    caller.join();
    EXPECT_EQ(own.hooks.ending.load(), id);
    EXPECT_TRUE(failed);
    std::lock_guard<std::mutex> g(own.hooks.mutex);
    // Looked up once, without polling: by the time Stop returns, the session must already have
    // been ended.
    EXPECT_NE(std::find(own.hooks.ended.begin(), own.hooks.ended.end(), id), own.hooks.ended.end());
}

// Later connections are served by the threads of earlier ones (a thread that
// used the database client leaves some of its memory behind when it ends).
TEST(ServerLimits, ConnectionThreadsAreReusedForLaterConnections) {
    // Collects the system id of the thread on which each session is created; the set keeps one
    // entry per thread, so its size is the number of different threads used.
    struct ThreadHooks : TestHooks {
        void SessionCreated(Session&) override {
            std::lock_guard<std::mutex> g(mutex);
            threads.insert(::gettid());
        }
        std::set<pid_t> threads;
    };
    ServerClassRegistry classes;
    ThreadHooks hooks;
    ServerOptions options;
    options.filters.pc1Key = kKey;
    options.bindAddress = "127.0.0.1";
    DSServer server(classes, hooks, options);
    server.SetPort(0);
    server.Start();
    dms::client::ConnectOptions o;
    o.port = server.Port();
    o.user = "USR";
    o.password = "Senha";
    o.pc1Key = kKey;
    // Connections are made one after another. Each waits up to a second (200 times 5 ms) for the
    // previous one to be gone, and then a little longer so that its thread can become free to take
    // the next.
    for (int i = 0; i < 20; ++i) {
        Client::Connect(o)->Disconnect();
        for (int k = 0; k < 200 && server.ConnectionCount() > 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard<std::mutex> g(hooks.mutex);
    // Twenty sessions on at most three threads: a few extra are tolerated for timing, but a new
    // thread for each connection would be far above the limit.
    EXPECT_LE(hooks.threads.size(), 3u);
}

// Uses a lock of its own, so its short waits do not touch the shared instance. The second Acquire
// comes from the same thread and still has to wait out its tries, as the lock is not re-entrant;
// its new token makes the first one worthless.
TEST(ConstructionLockTest, ReleaseByAnOldTokenDoesNotFreeTheNewHolder) {
    ConstructionLock lock;
    lock.Configure(2, std::chrono::milliseconds(5));
    auto first = lock.Acquire();
    auto second = lock.Acquire();  // takes over
    EXPECT_NE(first, second);
    lock.Release(first);
    EXPECT_TRUE(lock.Held());
    lock.Release(second);
    EXPECT_FALSE(lock.Held());
}

}  // namespace
