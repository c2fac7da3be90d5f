// The client library against a small scripted server on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "dms/client/client.h"
#include "dms/transport/channel.h"

using namespace dms::transport;
using dms::client::Client;
using dms::client::ConnectOptions;
using dms::client::ServerError;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Both ends use this key: Options hands it to the client and Serve to its own channel, so each can
// read the other's frames.
constexpr const char* kKey = "client-test-key";

// Accepts one connection and answers each request with `handler`, which may
// also talk on the channel (callbacks). Records every body it received.
class ScriptedServer {
public:
    using Handler = std::function<json(const json& request, FrameChannel& ch)>;

    // The port is left at zero, so the system picks a free one, and getsockname reads it back for
    // Options. The socket already listens when the constructor returns, so a client that connects
    // before the thread reaches accept waits in the backlog.
    explicit ScriptedServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 1);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Comes last, since Serve uses the listening socket at once. The thread keeps `this`, so
        // the object must stay where it is.
        thread_ = std::thread([this] { Serve(); });
    }
    // The shutdown wakes an accept that no client ever reached, so that join can return. The
    // descriptor is closed only after the join, when the thread can no longer be using its number.
    // Tests declare the client after the server, so the client is destroyed first.
    ~ScriptedServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    // Bodies received, in order (read after the client is done).
    std::vector<json> received;

    ConnectOptions Options() const {
        ConnectOptions o;
        o.port = port_;
        o.user = "MARIA";
        o.password = "segredo";
        o.pc1Key = kKey;
        o.timeout = 2s;
        return o;
    }

private:
    // Serves a single connection. The loop ends when ReadBody gives nothing, the handler answers
    // null, a login is refused, a disconnect has been answered, or the channel throws a
    // FrameError.
    void Serve() {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        FilterSettings s;
        s.pc1Key = kKey;
        FrameChannel ch(fd, s);
        try {
            while (auto body = ch.ReadBody(5s, 5s)) {
                const json request = json::parse(*body);
                // Recorded before the handler runs, so a request that gets no answer is listed
                // too.
                received.push_back(request);
                const json answer = handler_(request, ch);
                if (answer.is_null()) break;  // drop the connection
                ch.WriteBody(answer.dump());
                // The contains check must come first: reading a missing member of a const json
                // value is undefined. Only the kind "auth" ends the connection; after other errors
                // the client may go on.
                const bool refused = answer.contains("error") && answer["error"].value("kind", "") == "auth";
                if (request.value("op", "") == "disconnect" || refused) break;
            }
        } catch (const FrameError&) {
        }
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Builds an object even when `result` is null, so the answer to a disconnect is still sent and not
// taken for the null that drops the connection.
json Ok(const json& request, json result) { return {{"id", request["id"]}, {"result", std::move(result)}}; }

// A server method "T.Ask" that asks twice through the callback and answers what it heard.
json Standard(const json& request, FrameChannel& ch) {
    const std::string op = request.value("op", "");
    if (op == "connect") {
        if (request["password"] != "segredo")
            return {{"id", request["id"]}, {"error", {{"message", "Senha inválida."}, {"kind", "auth"}}}};
        return Ok(request, {{"id_session", 4711}});
    }
    if (op == "call" && request["method"] == "Ask") {
        json heard = json::array();
        for (int seq = 1; seq <= 2; ++seq) {
            ch.WriteBody(json{{"op", "callback"}, {"id", request["id"]}, {"callback", "cbPergunta"},
                              {"seq", seq}, {"value", "Confirma? " + std::to_string(seq)}}
                             .dump());
            // Read here and not by Serve's loop, so callback answers do not show up in `received`.
            const json reply = json::parse(*ch.ReadBody(5s, 5s));
            EXPECT_EQ(reply["op"], "callback-answer");
            EXPECT_EQ(reply["id"], request["id"]);
            EXPECT_EQ(reply["seq"], seq);
            heard.push_back(reply["value"]);
        }
        json answer = Ok(request, heard);
        answer["params"] = request["params"];
        return answer;
    }
    if (op == "call" && request["method"] == "Fail")
        return {{"id", request["id"]}, {"error", {{"message", "Nota já cancelada."}, {"kind", "exception"}}}};
    if (op == "call") {
        json answer = Ok(request, true);
        answer["params"] = request["params"];
        return answer;
    }
    // The whole request comes back inside the result, so a test can check the envelope through the
    // value Provider returns.
    if (op == "provider") return Ok(request, {{"echo", request}});
    if (op == "disconnect") return Ok(request, nullptr);
    return {{"id", request["id"]}, {"error", {{"message", "?"}, {"kind", "protocol"}}}};
}

}  // namespace

TEST(Client, ConnectSendsLoginAndDefaultProperties) {
    ScriptedServer server(Standard);
    auto options = server.Options();
    options.properties = {{"client_ip", "10.0.0.21"}};
    {
        // The session has ended before `received` is read. Exactly two requests are expected
        // below, so destroying the client after Disconnect must not send another one.
        auto client = Client::Connect(options);
        EXPECT_EQ(client->SessionId(), 4711);
        client->Disconnect();
    }
    ASSERT_EQ(server.received.size(), 2u);
    const json& connect = server.received[0];
    EXPECT_EQ(connect["op"], "connect");
    EXPECT_EQ(connect["user"], "MARIA");
    EXPECT_EQ(connect["password"], "segredo");
    const json& props = connect["properties"];
    EXPECT_EQ(props["client_ip"], "10.0.0.21");  // given values win over the defaults
    EXPECT_EQ(props["client_program"], "TESSAL_01.00");
    EXPECT_EQ(props["util_redireciona"], "N");
    for (const char* name : {"client_currentuser", "client_computer", "client_horaconexao", "client_datacompila"})
        EXPECT_TRUE(props.contains(name)) << name;
    // dd/mm/yyyy hh:nn:ss and dd/mm/yyyy hh:nn
    EXPECT_EQ(props["client_horaconexao"].get<std::string>().size(), 19u);
    EXPECT_EQ(props["client_datacompila"].get<std::string>().size(), 16u);
    EXPECT_EQ(props["client_datacompila"].get<std::string>()[2], '/');
    EXPECT_EQ(server.received[1]["op"], "disconnect");
}

TEST(Client, LoginRefusedIsAServerError) {
    ScriptedServer server(Standard);
    auto options = server.Options();
    options.password = "errada";
    try {
        Client::Connect(options);
        FAIL() << "connected";
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind, "auth");
        EXPECT_STREQ(e.what(), "Senha inválida.");
    }
}

TEST(Client, CallbacksAreAnsweredByTheHandlerOrFalse) {
    ScriptedServer server(Standard);
    auto client = Client::Connect(server.Options());
    std::vector<std::string> asked;
    auto withHandler = client->Call("TdmTeste", "Ask", {1, "x"}, [&](const std::string& cb, const json& value) {
        asked.push_back(cb + ":" + value.get<std::string>());
        // The size is taken after the push: the first question gives 1 == 1, so true, and the
        // second 2 == 1, so false.
        return json(asked.size() == 1);
    });
    EXPECT_EQ(withHandler.result, json::array({true, false}));
    EXPECT_EQ(withHandler.params, json::array({1, "x"}));
    EXPECT_EQ(asked, (std::vector<std::string>{"cbPergunta:Confirma? 1", "cbPergunta:Confirma? 2"}));

    EXPECT_EQ(client->Call("TdmTeste", "Ask").result, json::array({false, false}));
}

TEST(Client, ErrorAnswerThrowsWithKindAndSessionGoesOn) {
    ScriptedServer server(Standard);
    auto client = Client::Connect(server.Options());
    try {
        client->Call("TdmNota", "Fail");
        FAIL();
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind, "exception");
        EXPECT_STREQ(e.what(), "Nota já cancelada.");
    }
    // The error kind was "exception", after which Serve keeps reading, so the same connection
    // carries this call. The method has no branch of its own in Standard and gets the plain answer
    // true.
    EXPECT_EQ(client->Call("TdmNota", "Ok", {2}).result, true);
}

// The extra members given to Provider are merged into the request, but they cannot replace its op:
// the "x" passed here arrives as "provider".
TEST(Client, ProviderAndRequestFillTheEnvelope) {
    ScriptedServer server(Standard);
    auto client = Client::Connect(server.Options());
    const json echo = client->Provider("TdmPecaServer", "dspCategoria", "getRecords",
                                       {{"params", {{"Empresa", 1}}}, {"commandText", nullptr}, {"op", "x"}})["echo"];
    EXPECT_EQ(echo["op"], "provider");
    EXPECT_EQ(echo["class"], "TdmPecaServer");
    EXPECT_EQ(echo["provider"], "dspCategoria");
    EXPECT_EQ(echo["action"], "getRecords");
    EXPECT_EQ(echo["params"], json({{"Empresa", 1}}));
    EXPECT_TRUE(echo["commandText"].is_null());

    // Ids grow; Request keeps a given id and answers the raw object.
    const json raw = client->Request({{"op", "call"}, {"id", 50}, {"class", "T"}, {"method", "M"}, {"params", {}}});
    EXPECT_EQ(raw["id"], 50);
    EXPECT_EQ(raw["result"], true);
    // No id is given, so the client takes the one after the 50 used above. The error answer comes
    // back as an object: Request does not turn it into a ServerError.
    const json next = client->Request({{"op", "nonsense"}});
    EXPECT_EQ(next["id"], 51);
    EXPECT_EQ(next["error"]["kind"], "protocol");
    EXPECT_LT(server.received[1]["id"].get<int>(), 50);
}

TEST(Client, ServerDroppingMidCallIsAFrameError) {
    // The login is answered and a later request gets null, so Serve leaves its loop and the client
    // meets a closed connection while it waits.
    ScriptedServer server([](const json& request, FrameChannel&) -> json {
        if (request["op"] == "connect") return Ok(request, {{"id_session", 1}});
        return nullptr;  // vanish
    });
    auto client = Client::Connect(server.Options());
    try {
        client->Call("T", "M");
        FAIL();
    } catch (const FrameError& e) {
        EXPECT_EQ(e.Kind(), FrameErrorKind::Closed);
    }
}

// A server (or anything posing as one) cannot crash the client with nesting.
TEST(Client, AnswerNestedTooDeeplyIsRefused) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    ScriptedServer server([&](const json& request, FrameChannel& ch) -> json {
        // The deep answer is put together as text, since dumping a json value recurses once per
        // level. It goes out under the request's id before the ordinary answer, so the client
        // reads it first.
        if (request.value("op", "") == "call") ch.WriteBody("{\"id\":" + request["id"].dump() + ",\"result\":" + deep + "}");
        return Standard(request, ch);
    });
    auto c = Client::Connect(server.Options());
    try {
        c->Call("T", "Deep");
        ADD_FAILURE() << "a nested answer was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
    }
}

// With a bound on the wait for an answer, a request the server never answers
// throws NoAnswer, whichever kind of request it is, and the connection is
// closed (a late answer must not be taken for the next request's). Without a
// bound the client waits as long as the server takes.
TEST(Client, RequestNotAnsweredWithinTheBoundThrowsNoAnswerAndClosesTheConnection) {
    const std::vector<std::pair<const char*, std::function<void(Client&)>>> requests = {
        {"call", [](Client& c) { c.Call("T", "Stall"); }},
        {"provider request", [](Client& c) { c.Provider("T", "dspStall", "execute"); }},
        {"records", [](Client& c) { c.GetRecords("T", "dspStall"); }},
    };
    // Each kind gets a new server and client, because a server accepts one connection and the
    // timeout closes it.
    for (const auto& [kind, request] : requests) {
        SCOPED_TRACE(kind);
        ScriptedServer server([](const json& r, FrameChannel& ch) -> json {
            if (r["op"] == "connect") return Ok(r, {{"id_session", 1}});
            // Never answers: waits until the client closes the connection.
            try {
                // Waits far longer than the client's 200 ms, so the client is the one to give up.
                ch.ReadBody(10s, 10s);
            } catch (const FrameError&) {
            }
            return nullptr;
        });
        ConnectOptions o = server.Options();
        o.answerTimeout = 200ms;
        auto client = Client::Connect(o);
        try {
            request(*client);
            ADD_FAILURE() << "a request without an answer came back";
        } catch (const dms::client::NoAnswer& e) {
            EXPECT_STREQ(e.what(), "the server did not answer within 200 ms");
        }
        EXPECT_FALSE(client->Channel().IsOpen());
        // The closed connection is not opened again: a later call fails, with no particular
        // exception type required.
        EXPECT_THROW(client->Call("T", "M"), std::exception);
    }
}
