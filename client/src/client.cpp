/*
 * Runs one session of JSON requests over a single frame channel. Connect opens the channel, logs
 * in and keeps the session number; after that a method writes its request and reads the answer
 * before it returns, so two requests are not under way at once. Request and Provider go through
 * Exchange, while Call and GetRecords read their answers straight into their own result types.
 * They share the channel, the id counter and the last callback handler without a lock, so one
 * thread at a time may use a client. After an overdue answer the channel is shut down and a new
 * client is needed.
 */
#include "dms/client/client.h"

#include <simdjson.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dms/transport/channel.h"
#include "dms/transport/json_limits.h"

namespace dms::client {
namespace {

using dms::transport::FrameChannel;
using dms::transport::FrameError;
using dms::transport::FrameErrorKind;

// "dd/mm/yyyy hh:nn" of this build, from the compiler's __DATE__ ("Mmm dd yyyy")
// and __TIME__ ("hh:mm:ss").
std::string BuildDate() {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::string date = __DATE__;
    const std::string time = __TIME__;
    int month = 0;
    // The month number is the matching index plus one: "Mar" matches at m = 2 and gives 3.
    for (int m = 0; m < 12; ++m)
        if (date.compare(0, 3, kMonths[m]) == 0) month = m + 1;
    std::string day = date.substr(4, 2);
    // __DATE__ pads a one-digit day with a space, so " 5" becomes "05" here.
    if (day[0] == ' ') day[0] = '0';
    char text[32];
    // With "Mar  5" and "14:07:33" the text starts "05/03/" and, after the year, ends "14:07": the
    // seconds are cut off.
    std::snprintf(text, sizeof text, "%s/%02d/%s %s", day.c_str(), month, date.substr(7, 4).c_str(),
                  time.substr(0, 5).c_str());
    return text;
}

std::string Now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a struct of the caller's own, where localtime would share one static
    // buffer between threads.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
    return text;
}

std::string HostName() {
    char name[256] = {};
    // One byte less than the buffer is offered, so the zero at its end survives even when a long
    // name is cut. On failure the name is empty and the login goes on without it.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// An answer of the server, read within the nesting limit of the protocol.
nlohmann::json ParseAnswer(std::string_view text) {
    dms::transport::JsonReadError why = dms::transport::JsonReadError::None;
    nlohmann::json answer = dms::transport::ParseJson(text, dms::transport::kMaxJsonDepth, &why);
    if (why == dms::transport::JsonReadError::TooDeep)
        throw std::runtime_error("the server sent a body nested too deeply");
    // Callers look up members by name without checking the type again, so anything but an object
    // has to stop here.
    if (answer.is_discarded() || !answer.is_object())
        throw std::runtime_error("the server sent a body that is not a JSON object");
    return answer;
}

// Turns an error answer into a ServerError. The error may be an object with message and kind or a
// bare string, which leaves kind empty; any other shape gives two empty texts but still throws.
// The answer must hold "error", which callers test first.
[[noreturn]] void ThrowError(const nlohmann::json& answer) {
    const auto& error = answer.at("error");
    std::string message, kind;
    if (error.is_object()) {
        if (error.contains("message") && error["message"].is_string()) message = error["message"];
        if (error.contains("kind") && error["kind"].is_string()) kind = error["kind"];
    } else if (error.is_string()) {
        message = error.get<std::string>();
    }
    throw ServerError(message, kind);
}

}  // namespace

// One parameter "n" of type "integer" with value 7 becomes {"$params": [{"name": "n", "type":
// "integer", "value": 7}]}. An empty list keeps the wrapper around an empty array.
nlohmann::json ParamListValue(const std::vector<ListParam>& params) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& p : params) items.push_back({{"name", p.name}, {"type", p.type}, {"value", p.value}});
    return {{"$params", std::move(items)}};
}

// These are only the starting values: Connect lays the caller's own properties over them, name by
// name.
nlohmann::json DefaultProperties() {
    const char* user = std::getenv("USER");
    return {{"client_currentuser", user ? user : ""},
            {"client_computer", HostName()},
            {"client_ip", "127.0.0.1"},
            {"client_horaconexao", Now()},
            {"client_datacompila", BuildDate()},
            {"client_program", "TESSAL_01.00"},
            {"util_redireciona", "N"}};
}

Client::Client(std::unique_ptr<FrameChannel> channel, std::chrono::milliseconds timeout,
               std::chrono::milliseconds answerTimeout)
    : channel_(std::move(channel)), timeout_(timeout), answerTimeout_(answerTimeout) {}

// Defined here because the header only forward-declares FrameChannel, and unique_ptr needs the
// complete type to delete it. It does not call Disconnect.
Client::~Client() = default;

std::unique_ptr<Client> Client::Connect(const ConnectOptions& options) {
    dms::transport::FilterSettings filters;
    filters.pc1Key = options.pc1Key;
    auto channel = FrameChannel::Connect(options.host, options.port, filters, options.timeout);
    // A server machine that vanishes mid-call must not leave the client waiting forever.
    channel->EnableKeepAlive(std::chrono::seconds(30), std::chrono::seconds(5), 6);
    // The constructor is private, so make_unique could not reach it. From here on the unique_ptr
    // frees the client if any later step throws.
    std::unique_ptr<Client> client(new Client(std::move(channel), options.timeout, options.answerTimeout));

    // Copied one by one so that a caller who sets a single property keeps the other defaults; a
    // name given twice takes the caller's value.
    nlohmann::json properties = DefaultProperties();
    if (options.properties.is_object())
        for (const auto& [name, value] : options.properties.items()) properties[name] = value;

    const nlohmann::json body = {{"op", "connect"},
                                 {"id", client->nextId_++},
                                 {"user", options.user},
                                 {"password", options.password},
                                 {"properties", properties}};
    client->channel_->WriteBody(body.dump());
    // The login wait is bound by the connect timeout, not by answerTimeout, whose default of zero
    // would let it wait without limit.
    const nlohmann::json answer = client->ReadAnswer(options.timeout);
    if (answer.contains("error")) {
        client->channel_->Shutdown();
        ThrowError(answer);
    }
    const auto& result = answer.value("result", nlohmann::json());
    // A missing result arrives here as null and fails the object test, so every malformed login
    // answer ends in the same error.
    if (!result.is_object() || !result.contains("id_session") || !result["id_session"].is_number_integer())
        throw std::runtime_error("the server's login answer has no session number");
    client->sessionId_ = result["id_session"].get<int>();
    return client;
}

// Used for the login answer. idleTimeout bounds the wait for the frame to begin, timeout_ the rest
// of it once begun.
nlohmann::json Client::ReadAnswer(std::chrono::milliseconds idleTimeout) {
    const auto body = channel_->ReadBody(idleTimeout, timeout_);
    if (!body) throw FrameError(FrameErrorKind::Io, "the server did not answer in time");
    return ParseAnswer(*body);
}

std::string Client::ReadRequestAnswer() {
    // Without a bound, a server method may run for as long as it takes.
    auto body = channel_->ReadBody(answerTimeout_, timeout_);
    if (!body) {
        // A late answer would be taken for the next request's: the
        // connection is not used again.
        channel_->Shutdown();
        throw NoAnswer("the server did not answer within " + std::to_string(answerTimeout_.count()) + " ms");
    }
    return std::move(*body);
}

// Returns an error answer as it is instead of throwing; callers such as Provider look for "error"
// themselves.
nlohmann::json Client::Request(nlohmann::json body) {
    if (!body.contains("id")) {
        body["id"] = nextId_++;
    } else if (body["id"].is_number_integer()) {
        // Keeps later ids clear of one the caller chose: with nextId_ at 5, an id of 9 moves it to
        // 10, while an id of 3 leaves it at 5. Ids that are not integers do not touch the counter.
        nextId_ = std::max(nextId_, body["id"].get<long long>() + 1);
    }
    return Exchange(body.dump(), body["id"]);
}

bool Client::AnswerCallback(const nlohmann::json& answer) {
    if (answer.value("op", "") != "callback") return false;
    const std::string name = answer.value("callback", "");
    const nlohmann::json value = answer.contains("value") ? answer["value"] : nlohmann::json();
    // The handler runs while the server waits for its reply. If it throws, no reply is sent and
    // the exception leaves the request that was being answered.
    nlohmann::json reply = handler_ ? handler_(name, value) : nlohmann::json(false);
    // The callback's id and seq go back unchanged, or as null when it had none.
    const nlohmann::json back = {{"op", "callback-answer"},
                                 {"id", answer.contains("id") ? answer["id"] : nlohmann::json()},
                                 {"seq", answer.contains("seq") ? answer["seq"] : nlohmann::json()},
                                 {"value", reply}};
    channel_->WriteBody(back.dump());
    return true;
}

nlohmann::json Client::OwnAnswer(nlohmann::json answer, const nlohmann::json& id) {
    // An answer without a usable id is the server's reply to a request it could not read.
    const auto& answerId = answer.contains("id") ? answer["id"] : nlohmann::json();
    // The library compares signed and unsigned integers by value, so an id written as a long long
    // matches the one parsed from the answer.
    if (answerId == id || answerId.is_null()) return answer;
    throw std::runtime_error("the server answered another request (id " + answerId.dump() + ")");
}

nlohmann::json Client::Exchange(const std::string& text, const nlohmann::json& id) {
    channel_->WriteBody(text);
    // Each callback is answered on the same connection before the next read, and the answer
    // timeout starts anew with every read.
    for (;;) {
        nlohmann::json answer = ParseAnswer(ReadRequestAnswer());
        if (!AnswerCallback(answer)) return OwnAnswer(std::move(answer), id);
    }
}

namespace {

// A class or method name as a JSON string.
void AppendName(std::string& text, const std::string& name) {
    // Letters, digits and underscores need no escaping and can be copied between quotes. Any other
    // byte, a quote or an accented letter for example, sends the name through the JSON writer.
    const bool plain = std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!plain) {
        text += nlohmann::json(name).dump();
        return;
    }
    text += '"';
    text += name;
    text += '"';
}

}  // namespace

CallResult Client::Call(const std::string& cls, const std::string& method, nlohmann::json params,
                        CallbackHandler onCallback) {
    // Replaces the handler of the previous call, even with an empty one. It stays set after this
    // call, so a later Request or Provider still uses it.
    handler_ = std::move(onCallback);
    // The request is written as text and its plain answer read straight into
    // the result: a call is the client's most frequent message, and building
    // either as a whole value costs more than sending it.
    const long long id = nextId_++;
    std::string text;
    // The fixed text with the names' quotes takes 52 characters, which leaves room for "[]" and an
    // id of ten digits. Longer parameters just make the string grow.
    text.reserve(64 + cls.size() + method.size());
    text += "{\"op\":\"call\",\"id\":";
    text += std::to_string(id);
    text += ",\"class\":";
    AppendName(text, cls);
    text += ",\"method\":";
    AppendName(text, method);
    text += ",\"params\":";
    if (params.is_array() && params.empty())
        text += "[]";
    else
        text += params.dump();
    text += '}';
    channel_->WriteBody(text);
    for (;;) {
        const std::string body = ReadRequestAnswer();
        dms::transport::CallAnswerFields plain;
        // An answer that does not fit the plain form, or carries another id, falls through to the
        // full parse below, where OwnAnswer rejects a foreign id.
        if (dms::transport::ReadCallAnswer(body, dms::transport::kMaxJsonDepth, plain) && plain.id == id)
            return {std::move(plain.result), std::move(plain.params)};
        // A callback, an error or anything unusual is read whole.
        nlohmann::json answer = ParseAnswer(body);
        if (AnswerCallback(answer)) continue;
        answer = OwnAnswer(std::move(answer), nlohmann::json(id));
        if (answer.contains("error")) ThrowError(answer);
        // Moves a member out of the answer rather than copying it. A missing result becomes null
        // and missing params an empty array.
        auto take = [&answer](const char* key, nlohmann::json absent) {
            auto it = answer.find(key);
            return it == answer.end() ? absent : std::move(*it);
        };
        nlohmann::json result = take("result", nlohmann::json());
        return {std::move(result), take("params", nlohmann::json::array())};
    }
}

nlohmann::json Client::Provider(const std::string& cls, const std::string& provider, const std::string& action,
                                nlohmann::json request) {
    nlohmann::json body = request.is_object() ? std::move(request) : nlohmann::json::object();
    body["op"] = "provider";
    // Dropping a caller's id makes Request assign a fresh one. The fixed members are set after the
    // request's own, so a request cannot override them.
    body.erase("id");
    body["class"] = cls;
    body["provider"] = provider;
    body["action"] = action;
    const nlohmann::json answer = Request(std::move(body));
    if (answer.contains("error")) ThrowError(answer);
    return answer.value("result", nlohmann::json());
}

namespace {

// Each getter is called only for the type just tested, so none of the conversions can fail. A
// string stays a view into the parser's memory.
PacketValue ReadValue(simdjson::dom::element e) {
    switch (e.type()) {
        case simdjson::dom::element_type::NULL_VALUE: return nullptr;
        case simdjson::dom::element_type::BOOL: return bool(e.get_bool());
        case simdjson::dom::element_type::INT64: return std::int64_t(e.get_int64());
        case simdjson::dom::element_type::UINT64: return static_cast<std::int64_t>(std::uint64_t(e.get_uint64()));
        case simdjson::dom::element_type::DOUBLE: return double(e.get_double());
        case simdjson::dom::element_type::STRING: return std::string_view(e.get_string());
        default: return std::string_view();  // packets hold no nested values
    }
}

}  // namespace

DataPacket Client::GetRecords(const std::string& cls, const std::string& provider, nlohmann::json params,
                              std::optional<std::string> commandText) {
    const long long id = nextId_++;
    nlohmann::json body = {{"op", "provider"}, {"id", id},           {"class", cls},
                           {"provider", provider}, {"action", "getRecords"}, {"params", std::move(params)}};
    body["commandText"] = commandText ? nlohmann::json(*commandText) : nlohmann::json();
    channel_->WriteBody(body.dump());
    const std::string text = ReadRequestAnswer();

    // simdjson keeps the parsed document and its unescaped strings inside the parser. The packet
    // shares ownership of it, so the texts in the rows outlive this method and the answer's body.
    auto parserHolder = std::make_shared<simdjson::dom::parser>();
    simdjson::dom::parser& parser = *parserHolder;
    simdjson::dom::element answer;
    if (parser.parse(text).get(answer) != simdjson::SUCCESS || !answer.is_object())
        throw std::runtime_error("the server sent a body that is not a JSON object");
    simdjson::dom::element error;
    // ThrowError works on the other JSON library's type, so an error answer is parsed a second
    // time; it does not return.
    if (answer["error"].get(error) == simdjson::SUCCESS) ThrowError(ParseAnswer(text));
    simdjson::dom::element packet;
    // A failed lookup carries its error along the chain, so a missing result and a missing packet
    // both end here.
    if (answer["result"]["packet"].get(packet) != simdjson::SUCCESS)
        throw std::runtime_error("the server's answer has no data packet");

    DataPacket out;
    out.storage = parserHolder;
    for (simdjson::dom::element f : packet["fields"].get_array()) {
        PacketField field;
        // Name and type are required: the conversion throws when either is missing or not a
        // string. Size, required and flags below are optional and keep their defaults.
        field.name = std::string(std::string_view(f["name"].get_string()));
        field.type = std::string(std::string_view(f["type"].get_string()));
        std::int64_t size = 0;
        if (f["size"].get(size) == simdjson::SUCCESS) field.size = static_cast<int>(size);
        bool required = false;
        if (f["required"].get(required) == simdjson::SUCCESS) field.required = required;
        simdjson::dom::array flags;
        if (f["flags"].get(flags) == simdjson::SUCCESS) {
            // Field texts and flags are copied into strings of their own; only row values depend
            // on the packet's storage.
            for (simdjson::dom::element flag : flags) field.flags.emplace_back(std::string_view(flag.get_string()));
        }
        out.fields.push_back(std::move(field));
    }
    simdjson::dom::array rows = packet["rows"].get_array();
    out.rows.reserve(rows.size());
    for (simdjson::dom::element row : rows) {
        std::vector<PacketValue> values;
        values.reserve(out.fields.size());
        // Values keep the order of the wire, and a row is as long as the server sent it: its
        // length is not compared with the number of fields.
        for (simdjson::dom::element v : row.get_array()) values.push_back(ReadValue(v));
        out.rows.push_back(std::move(values));
    }
    return out;
}

void Client::Disconnect() {
    if (!channel_->IsOpen()) return;
    try {
        channel_->WriteBody(nlohmann::json{{"op", "disconnect"}, {"id", nextId_++}}.dump());
        // Waits for the server's reply to the goodbye but ignores what it says; a timeout also
        // just leads on to the shutdown.
        channel_->ReadBody(timeout_, timeout_);
    } catch (const std::exception&) {
        // The server may already have closed; the session ends either way.
    }
    channel_->Shutdown();
}

}  // namespace dms::client
