// Fuzzes what the server reads from an untrusted peer, along the whole path
// of a request: the frame stream (length prefix, payload), the filters (PC1,
// zlib), the JSON reader and the dispatch of a connect and of calls and
// provider requests to a server class with every parameter kind and a
// callback. The bytes reach the real connection code over a socket pair.
// Any crash, leak, hang or undefined behaviour is a bug; an error answer or a
// closed connection is the expected way to refuse input.
//
// The first input byte chooses how the rest is sent:
//   bits 0-1: 0 the rest as raw bytes on the wire (frames as the peer wrote
//             them); 1 the rest split at 0xFF bytes into message bodies, each
//             sent as a well-formed frame; 2 the same after a valid connect;
//   bit 2:    compress every body (else only bodies above 1,024 bytes).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "dms/transport/callback.h"
#include "dms/transport/channel.h"
#include "dms/transport/construction_lock.h"
#include "dms/transport/frame.h"
#include "dms/transport/module.h"
#include "dms/transport/server.h"
#include "dms/transport/session.h"

namespace {

using namespace dms::transport;
using Json = nlohmann::json;

constexpr const char* kKey = "fuzz-frame-key";  // the seed corpus is enciphered with this key

class TdmFuzz : public ServerModule {
public:
    TdmFuzz() { ConstructionLock::Instance().ReleaseCurrent(); }
    const MethodTable& Methods() const override {
        static const MethodTable table{
            Method("Soma", &TdmFuzz::Soma),
            Method("Tipos", &TdmFuzz::Tipos),
            Method("Pergunta", &TdmFuzz::Pergunta),
            Method("Eco", &TdmFuzz::Eco),
            Method("Falha", &TdmFuzz::Falha),
            Method("Aborta", &TdmFuzz::Aborta),
        };
        return table;
    }
    int Soma(int a, int b) { return static_cast<int>(static_cast<long long>(a) + b); }
    bool Tipos(int& i, std::int64_t& l, double& d, bool& b, std::string& s, DateTime& dt, Bytes& by, Packet& p,
               JsonValue& j) {
        s += by.data.substr(0, 16);
        p.value = Json{{"rows", Json::array({Json::array({i, l, d, b})})}, {"dt", dt.value}};
        j.value = Json{{"visto", j.value}};
        return true;
    }
    std::string Pergunta(const std::string& question, Callback* cb) {
        if (!cb) return "sem callback";
        const bool first = IsYes(cb->Execute("mtConfirmation#$#" + question));
        const bool second = IsYes(cb->Execute(Json{{"de novo", question}}));
        return first && second ? "sim" : "não";
    }
    std::string Eco(const std::string& s) { return s; }
    void Falha(const std::string& message) { throw std::runtime_error(message); }
    void Aborta() { throw Abort(); }

    Json Provider(const std::string& provider, const std::string& action, const Json& request) override {
        if (provider != "dspEco") return ServerModule::Provider(provider, action, request);
        if (action == "raw") return Json{{"$raw", request.value("params", Json()).dump()}};
        if (action != "getRecords") throw ProviderError("Ação não permitida: " + action);
        return Json{{"packet", {{"fields", Json::array()}, {"rows", Json::array({request.value("params", Json())})}}}};
    }
};

class FuzzHooks : public ServerHooks {
public:
    bool Authenticate(const std::string& user, const std::string& password) override {
        return user == "USR" && password == "Senha";
    }
    void Connect(Session& session, Connection&) override {
        if (session.GetData("client_program") == "recusado") throw std::runtime_error("Programa/versão inválida!");
    }
};

struct World {
    ServerClassRegistry classes;
    FuzzHooks hooks;
    std::unique_ptr<DSServer> server;
    World() {
        classes.Add({"DSServerClassFuzz", "TdmFuzz", [] { return std::make_unique<TdmFuzz>(); },
                     [](Session&) { ConstructionLock::Instance().Acquire(); }});
        classes.Add({"DSServerClassFutura", "TdmFuturaServer", {}, {}});
        ServerOptions options;
        options.filters.pc1Key = kKey;
        options.filters.maxFrameSize = 1u << 20;  // the same code paths as 64 MiB, faster runs
        options.loginFrameSize = 16u * 1024u;
        options.partialFrameTimeout = std::chrono::milliseconds(200);
        options.loginTimeout = std::chrono::milliseconds(2000);
        server = std::make_unique<DSServer>(classes, hooks, options);
    }
};

World& TheWorld() {
    static World* world = new World;  // never destroyed: libFuzzer exits without unwinding
    return *world;
}

FilterSettings Filters(bool compressAll) {
    FilterSettings f;
    f.pc1Key = kKey;
    f.maxFrameSize = 1u << 20;
    if (compressAll) f.compressMoreThan = 0;
    return f;
}

std::string WireBytes(const std::uint8_t* data, std::size_t size) {
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const unsigned mode = data[0] & 3u;
    if (mode == 0 || mode == 3) return std::string(rest);
    const FilterSettings filters = Filters((data[0] & 4u) != 0);
    std::string wire;
    if (mode == 2) {
        wire += EncodeFrame(R"({"op":"connect","id":1,"user":"USR","password":"Senha","properties":{}})", filters);
    }
    std::size_t at = 0;
    while (at <= rest.size()) {
        std::size_t end = rest.find('\xff', at);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view body = rest.substr(at, end - at);
        if (!body.empty()) {
            try {
                wire += EncodeFrame(body, filters);
            } catch (const FrameError&) {
            }
        }
        at = end + 1;
    }
    return wire;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string wire = WireBytes(data, size);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    // The peer: writes everything, closes its sending side and reads every
    // answer until the server closes, so that the server never waits on a
    // full socket.
    std::thread peer([fd = pair[1], &wire] {
        std::size_t sent = 0;
        while (sent < wire.size()) {
            const ssize_t n = ::send(fd, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        char buffer[65536];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    });
    TheWorld().server->ServeConnected(std::make_unique<FrameChannel>(pair[0], Filters(false)));
    peer.join();
    return 0;
}
