#include "dms/transport/json_limits.h"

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

// Reads text with the thread's fast parser; false when the text is above its
// size or the parser refuses it.
bool ReadFast(std::string_view text, simdjson::dom::element& root) {
    thread_local simdjson::dom::parser parser;
    return text.size() <= kFastParseLimit && parser.parse(text.data(), text.size()).get(root) == simdjson::SUCCESS;
}

}  // namespace

bool JsonDepthWithin(std::string_view text, std::size_t maxDepth) { return kdt::JsonDepthWithin(text, maxDepth); }

nlohmann::json ParseJson(std::string_view text, std::size_t maxDepth, JsonReadError* error) {
    if (!JsonDepthWithin(text, maxDepth)) {
        if (error) *error = JsonReadError::TooDeep;
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    // What the fast parser refuses (a number beyond 64 bits, a malformed
    // text) goes to the plain parser, which gives the verdict.
    simdjson::dom::element root;
    if (ReadFast(text, root)) {
        if (error) *error = JsonReadError::None;
        return FromElement(root);
    }
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (error) *error = value.is_discarded() ? JsonReadError::Malformed : JsonReadError::None;
    return value;
}

bool ReadCallRequest(std::string_view text, std::size_t maxDepth, CallRequestFields& out) {
    simdjson::dom::element root;
    simdjson::dom::object members;
    if (!JsonDepthWithin(text, maxDepth) || !ReadFast(text, root) || root.get_object().get(members) != simdjson::SUCCESS)
        return false;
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

}  // namespace dms::transport
