#include "dms/transport/json_limits.h"

#include <new>

#include <simdjson.h>

#include "kdt/json.h"

namespace dms::transport {
namespace {

// Bodies up to this size are read with the thread's fast parser, which keeps
// buffers as large as the largest body it read; larger ones (data packets,
// deltas) are read by the plain parser and leave nothing behind.
constexpr std::size_t kFastParseLimit = 4 * 1024;

// The value the plain parser would have made of the element: a whole number
// without a sign is unsigned, with one it is signed; of repeated members the
// last one holds.
nlohmann::json FromElement(simdjson::dom::element e) {
    using simdjson::dom::element_type;
    switch (e.type()) {
        case element_type::ARRAY: {
            nlohmann::json array = nlohmann::json::array();
            simdjson::dom::array items = e.get_array().value_unsafe();
            array.get_ref<nlohmann::json::array_t&>().reserve(items.size());
            for (simdjson::dom::element item : items) array.push_back(FromElement(item));
            return array;
        }
        case element_type::OBJECT: {
            nlohmann::json object = nlohmann::json::object();
            simdjson::dom::object members = e.get_object().value_unsafe();
            for (simdjson::dom::key_value_pair member : members)
                object[std::string(member.key)] = FromElement(member.value);
            return object;
        }
        case element_type::INT64: {
            const std::int64_t v = e.get_int64().value_unsafe();
            if (v >= 0) return static_cast<std::uint64_t>(v);
            return v;
        }
        case element_type::UINT64: return e.get_uint64().value_unsafe();
        case element_type::DOUBLE: return e.get_double().value_unsafe();
        case element_type::STRING: return std::string(e.get_string().value_unsafe());
        case element_type::BOOL: return e.get_bool().value_unsafe();
        case element_type::NULL_VALUE: break;
    }
    return nullptr;
}

// The thread's fast parser. It refuses, as too deep, a text nesting deeper
// than the protocol's limit, so that a text it reads within that limit needs
// no pass of its own for the depth.
simdjson::dom::parser& FastParser() {
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        // Grows with the bodies read (up to kFastParseLimit), keeping this depth.
        if (p.allocate(256, kMaxJsonDepth) != simdjson::SUCCESS) throw std::bad_alloc();
        return p;
    }();
    return parser;
}

// Reads text with the thread's fast parser; false when the text is above its
// size, nests deeper than maxDepth or the parser refuses it.
bool ReadFast(std::string_view text, std::size_t maxDepth, simdjson::dom::element& root) {
    if (text.size() > kFastParseLimit) return false;
    if (maxDepth < kMaxJsonDepth && !JsonDepthWithin(text, maxDepth)) return false;
    return FastParser().parse(text.data(), text.size()).get(root) == simdjson::SUCCESS;
}

}  // namespace

bool JsonDepthWithin(std::string_view text, std::size_t maxDepth) { return kdt::JsonDepthWithin(text, maxDepth); }

nlohmann::json ParseJson(std::string_view text, std::size_t maxDepth, JsonReadError* error) {
    simdjson::dom::element root;
    if (ReadFast(text, maxDepth, root)) {
        if (error) *error = JsonReadError::None;
        return FromElement(root);
    }
    // What the fast parser refuses (a text too deep, a number beyond 64 bits,
    // a malformed text) goes to the depth pass and the plain parser, which
    // give the verdict.
    if (!JsonDepthWithin(text, maxDepth)) {
        if (error) *error = JsonReadError::TooDeep;
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (error) *error = value.is_discarded() ? JsonReadError::Malformed : JsonReadError::None;
    return value;
}

bool ReadCallRequest(std::string_view text, std::size_t maxDepth, CallRequestFields& out) {
    simdjson::dom::element root;
    simdjson::dom::object members;
    if (!ReadFast(text, maxDepth, root) || root.get_object().get(members) != simdjson::SUCCESS) return false;
    std::string_view op, cls, method;
    simdjson::dom::element id, params;
    bool hasOp = false, hasId = false, hasCls = false, hasMethod = false, hasParams = false;
    // Every member is looked at, so that a repeated one counts by its last value.
    for (simdjson::dom::key_value_pair member : members) {
        const std::string_view key = member.key;
        if (key == "op") {
            hasOp = member.value.get_string().get(op) == simdjson::SUCCESS;
        } else if (key == "id") {
            id = member.value;
            hasId = id.is_int64() || id.is_uint64();
        } else if (key == "class") {
            hasCls = member.value.get_string().get(cls) == simdjson::SUCCESS;
        } else if (key == "method") {
            hasMethod = member.value.get_string().get(method) == simdjson::SUCCESS;
        } else if (key == "params") {
            params = member.value;
            hasParams = true;
        }
    }
    if (!hasOp || op != "call" || !hasId || !hasCls || !hasMethod) return false;
    if (hasParams && !params.is_array()) return false;
    out.id = FromElement(id);
    out.cls.assign(cls);
    out.method.assign(method);
    out.params = hasParams ? FromElement(params) : nlohmann::json::array();
    return true;
}

bool ReadCallAnswer(std::string_view text, std::size_t maxDepth, CallAnswerFields& out) {
    simdjson::dom::element root;
    simdjson::dom::object members;
    if (!ReadFast(text, maxDepth, root) || root.get_object().get(members) != simdjson::SUCCESS) return false;
    simdjson::dom::element result, params;
    bool hasId = false, hasResult = false, hasParams = false;
    for (simdjson::dom::key_value_pair member : members) {
        const std::string_view key = member.key;
        if (key == "op" || key == "error") return false;
        if (key == "id") {
            hasId = member.value.get_int64().get(out.id) == simdjson::SUCCESS;
        } else if (key == "result") {
            result = member.value;
            hasResult = true;
        } else if (key == "params") {
            params = member.value;
            hasParams = true;
        }
    }
    if (!hasId) return false;
    out.result = hasResult ? FromElement(result) : nlohmann::json();
    out.params = hasParams ? FromElement(params) : nlohmann::json::array();
    return true;
}

}  // namespace dms::transport
