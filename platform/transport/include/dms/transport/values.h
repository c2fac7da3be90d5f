// Kinds of server-method parameters and results, and their JSON forms on the
// wire: numbers, booleans, strings, {"$datetime": ...}, {"$date": ...},
// {"$packet": ...}, {"$bytes": base64}, {"$json": ...}, {"$callback": name}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace dms::transport {

using Json = nlohmann::json;

// A platform date-time: days since 1899-12-30, the fraction is the time.
struct DateTime {
    double value = 0;
};
// A stream of bytes (TStream).
struct Bytes {
    std::string data;
};
// A data packet (OleVariant holding a client-dataset packet).
struct Packet {
    Json value;
};
// A JSON value parameter (TJSONValue).
struct JsonValue {
    Json value;
};

// What a parameter could not be converted from; the message names the kind.
class ParamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decoding from the wire. Each answers false when the value has another kind.
bool DecodeValue(const Json& j, int& out);
bool DecodeValue(const Json& j, std::int64_t& out);
bool DecodeValue(const Json& j, double& out);
bool DecodeValue(const Json& j, bool& out);
bool DecodeValue(const Json& j, std::string& out);
bool DecodeValue(const Json& j, DateTime& out);
bool DecodeValue(const Json& j, Bytes& out);
bool DecodeValue(const Json& j, Packet& out);
bool DecodeValue(const Json& j, JsonValue& out);

Json EncodeValue(int v);
Json EncodeValue(std::int64_t v);
Json EncodeValue(double v);
Json EncodeValue(bool v);
Json EncodeValue(const std::string& v);
Json EncodeValue(const DateTime& v);
Json EncodeValue(const Bytes& v);
Json EncodeValue(const Packet& v);
Json EncodeValue(const JsonValue& v);

// Names of the kinds, as error messages show them.
template <class T> constexpr const char* KindName();
template <> constexpr const char* KindName<int>() { return "Integer"; }
template <> constexpr const char* KindName<std::int64_t>() { return "Int64"; }
template <> constexpr const char* KindName<double>() { return "Double"; }
template <> constexpr const char* KindName<bool>() { return "Boolean"; }
template <> constexpr const char* KindName<std::string>() { return "string"; }
template <> constexpr const char* KindName<DateTime>() { return "TDateTime"; }
template <> constexpr const char* KindName<Bytes>() { return "TStream"; }
template <> constexpr const char* KindName<Packet>() { return "OleVariant"; }
template <> constexpr const char* KindName<JsonValue>() { return "TJSONValue"; }

}  // namespace dms::transport
