// Client side of the wire protocol: one connection, one session.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace dms::transport {
class FrameChannel;
}

namespace dms::client {

struct ConnectOptions {
    std::string host = "127.0.0.1";
    int port = 211;
    std::string user, password, pc1Key;
    // Connection properties; the ones left out get their defaults
    // (DefaultProperties).
    nlohmann::json properties = nlohmann::json::object();
    // Bounds connecting, the login answer and the rest of any frame once begun.
    std::chrono::milliseconds timeout{30000};
    // Bounds the wait for each answer after a request (a callback the server
    // sends during a call counts as an answer). Zero: no limit, since a server
    // method may run for long.
    std::chrono::milliseconds answerTimeout{0};
};

// An error answer from the server: its message and its kind ("auth", "class", ...).
struct ServerError : std::runtime_error {
    ServerError(const std::string& message, std::string errorKind)
        : std::runtime_error(message), kind(std::move(errorKind)) {}
    std::string kind;
};

// No answer came within ConnectOptions::answerTimeout. The request may still
// be running on the server: the connection is closed and not used again.
struct NoAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Answers a callback the server sends during a call; only JSON true means yes.
using CallbackHandler = std::function<nlohmann::json(const std::string& callback, const nlohmann::json& value)>;

struct CallResult {
    nlohmann::json result;
    nlohmann::json params;
};

// A data packet as the client reads it: the field definitions and the rows.
// Dates, times and blobs keep their text form of the wire (docs/protocol.md).
struct PacketField {
    std::string name;
    std::string type;
    int size = 0;
    bool required = false;
    std::vector<std::string> flags;
};
// Texts point into the packet's own storage: they live as long as the packet.
using PacketValue = std::variant<std::nullptr_t, bool, std::int64_t, double, std::string_view>;
struct DataPacket {
    std::vector<PacketField> fields;
    std::vector<std::vector<PacketValue>> rows;
    std::shared_ptr<void> storage;  // the parsed answer the texts point into
};

// One value of a parameter list (TParams), the kind a report's selection
// takes its values in: the parameter's name, its type (a data packet field
// type: "integer", "double", "string", "date", "datetime", ...) and its value
// written as a data packet writes it ("2026-12-16" for a date).
struct ListParam {
    std::string name;
    std::string type;
    nlohmann::json value;
};
// The call parameter of a parameter list: {"$params": [{"name", "type", "value"}, ...]}.
nlohmann::json ParamListValue(const std::vector<ListParam>& params);

// The connection properties a desktop client sends: user and computer of this
// machine, the time of connecting, the program and its build date.
nlohmann::json DefaultProperties();

class Client {
public:
    // Connects and logs in; throws ServerError (login refused, ...) or
    // dms::transport::FrameError (network).
    static std::unique_ptr<Client> Connect(const ConnectOptions& options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int SessionId() const { return sessionId_; }

    // Calls Class.Method with positional parameters; throws ServerError on an
    // error answer. onCallback answers the server's callbacks during the call
    // (none: every callback is answered false).
    CallResult Call(const std::string& cls, const std::string& method,
                    nlohmann::json params = nlohmann::json::array(), CallbackHandler onCallback = {});
    // A provider request (getRecords, applyUpdates, execute); request holds the
    // action's own fields (params, commandText, delta, maxErrors). Answers the
    // result; throws ServerError on an error answer.
    nlohmann::json Provider(const std::string& cls, const std::string& provider, const std::string& action,
                            nlohmann::json request = nlohmann::json::object());
    // Reads a provider's records into a data packet (getRecords), parsed
    // straight from the answer's text; throws ServerError on an error answer.
    DataPacket GetRecords(const std::string& cls, const std::string& provider,
                          nlohmann::json params = nlohmann::json::object(),
                          std::optional<std::string> commandText = std::nullopt);
    // Sends any body (an id is assigned when it has none), answers callbacks
    // with the last handler given to Call, and answers the raw answer object.
    nlohmann::json Request(nlohmann::json body);
    // Says goodbye and closes; errors of a connection already gone are ignored.
    void Disconnect();

    dms::transport::FrameChannel& Channel() { return *channel_; }

private:
    Client(std::unique_ptr<dms::transport::FrameChannel> channel, std::chrono::milliseconds timeout,
           std::chrono::milliseconds answerTimeout);
    nlohmann::json ReadAnswer(std::chrono::milliseconds idleTimeout);
    // The body of the next answer after a request, within answerTimeout_
    // (throws NoAnswer past it).
    std::string ReadRequestAnswer();
    // Sends a body already written as text with the id it holds, and reads
    // its answer as Request does.
    nlohmann::json Exchange(const std::string& text, const nlohmann::json& id);
    // Answers the server's callback if answer is one (true).
    bool AnswerCallback(const nlohmann::json& answer);
    // The answer when it is the one to the request of this id; throws otherwise.
    nlohmann::json OwnAnswer(nlohmann::json answer, const nlohmann::json& id);

    std::unique_ptr<dms::transport::FrameChannel> channel_;
    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds answerTimeout_;
    CallbackHandler handler_;
    long long nextId_ = 1;
    int sessionId_ = 0;
};

}  // namespace dms::client
