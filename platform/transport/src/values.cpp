/*
 * Translates between JSON and the transport's value types. Types that JSON lacks travel as an
 * object with a single tag key, such as {"$bytes": "..."}, which Tagged unwraps on the way in and
 * EncodeValue builds on the way out. Decoders report a wrong shape by returning false, and
 * integers of every width pass through WholeInt64, so one set of rules decides which numbers count
 * as whole.
 */
#include "dms/transport/values.h"
#include "dms/transport/lista_parametros.h"
#include "dms/transport/numero_inteiro.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <limits>


#include "kdt/base64.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms::transport {

namespace {

template <class I>
bool DecodeWhole(const Json& j, I& out) {
    const std::optional<std::int64_t> v = WholeInt64(j);
    if (!v || *v < std::numeric_limits<I>::min() || *v > std::numeric_limits<I>::max()) return false;
    out = static_cast<I>(*v);
    return true;
}

// The tag must be the only key: an object with a second member is not taken as a tagged value. The
// result points into j and is valid only as long as j is.
const Json* Tagged(const Json& j, const char* tag) {
    if (!j.is_object() || j.size() != 1) return nullptr;
    auto it = j.find(tag);
    return it == j.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::int64_t> WholeInt64(const Json& j) {
    // Tested first because is_number_integer is also true for unsigned values, and reading
    // 9223372036854775808 as signed would wrap to a negative number.
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (j.is_number_integer()) return j.get<std::int64_t>();
    if (j.is_number_float()) {
        // Some clients send every number as a double: accept whole values.
        // 2^63 is exact as a double; INT64_MAX converted to double rounds up
        // to it, so the bounds are written as powers of two.
        constexpr double kDoisA63 = 9223372036854775808.0;
        const double d = j.get<double>();
        // 3.0 is accepted and 3.5 refused. The lower bound is inclusive because -2^63 is itself a
        // valid int64. The checks must precede the cast, which is undefined for NaN or an
        // out-of-range double.
        if (!std::isfinite(d) || d != std::trunc(d) || d >= kDoisA63 || d < -kDoisA63) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Drops the fraction towards zero, so 3.9 gives 3 and -3.9 gives -3. NaN and infinity survive
// trunc and are then refused by WholeInt64.
std::optional<std::int64_t> TruncatedInt64(const Json& j) {
    if (j.is_number_float()) return WholeInt64(Json(std::trunc(j.get<double>())));
    return WholeInt64(j);
}

std::optional<int> TruncatedInt32(const Json& j) {
    const std::optional<std::int64_t> v = TruncatedInt64(j);
    // The range is checked after truncation, so 2147483647.9 still fits as 2147483647.
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*v);
}

bool DecodeValue(const Json& j, int& out) { return DecodeWhole(j, out); }
bool DecodeValue(const Json& j, std::int64_t& out) { return DecodeWhole(j, out); }

bool DecodeValue(const Json& j, double& out) {
    if (!j.is_number()) return false;
    // Integers are accepted too, though those beyond 2^53 may be rounded. out is already
    // overwritten when a non-finite value makes this return false.
    out = j.get<double>();
    return std::isfinite(out);
}

bool DecodeValue(const Json& j, bool& out) {
    if (!j.is_boolean()) return false;
    out = j.get<bool>();
    return true;
}

bool DecodeValue(const Json& j, std::string& out) {
    if (!j.is_string()) return false;
    out = j.get<std::string>();
    return true;
}

bool DecodeValue(const Json& j, DateTime& out) {
    if (j.is_number()) {  // the platform's own double
        out.value = j.get<double>();
        return std::isfinite(out.value);
    }
    const Json* v = Tagged(j, "$datetime");
    // Both tags are read the same way, but EncodeValue writes only "$datetime", so a "$date" value
    // goes back under the other tag.
    if (!v) v = Tagged(j, "$date");
    if (!v || !v->is_string()) return false;
    try {
        out.value = kdt::IsoToDateTime(v->get<std::string>());
        // A text the parser rejects by throwing becomes an ordinary false, like any other wrong
        // shape.
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool DecodeValue(const Json& j, Bytes& out) {
    const Json* v = Tagged(j, "$bytes");
    if (!v || !v->is_string()) return false;
    auto decoded = kdt::Base64Decode(v->get<std::string>());
    if (!decoded) return false;
    out.data = std::move(*decoded);
    return true;
}

bool DecodeValue(const Json& j, Packet& out) {
    // A bare null and {"$packet": null} both give a null packet, which EncodeValue writes as the
    // bare null.
    if (j.is_null()) {
        out.value = nullptr;
        return true;
    }
    const Json* v = Tagged(j, "$packet");
    if (!v) return false;
    out.value = *v;
    return true;
}

bool DecodeValue(const Json& j, JsonValue& out) {
    // Unlike a packet, a bare null is refused here; a JSON null has to arrive as {"$json": null},
    // the form EncodeValue produces.
    const Json* v = Tagged(j, "$json");
    if (!v) return false;
    out.value = *v;
    return true;
}

bool DecodeValue(const Json& j, ParamList& out) {
    static constexpr std::string_view kTypes[] = {"integer", "bigint", "double", "string", "boolean",
                                                  "date",    "time",   "datetime", "blob", "memo"};
    if (j.is_null()) {
        out.items.clear();
        return true;
    }
    const Json* v = Tagged(j, "$params");
    if (!v || !v->is_array()) return false;
    // Items are gathered aside and moved into out only at the end, so one bad item leaves the
    // caller's list as it was.
    std::vector<ParamList::Item> items;
    for (const Json& item : *v) {
        if (!item.is_object()) return false;
        auto name = item.find("name");
        auto type = item.find("type");
        if (name == item.end() || !name->is_string() || name->get<std::string>().empty()) return false;
        if (type == item.end() || !type->is_string()) return false;
        const std::string t = type->get<std::string>();
        if (std::find(std::begin(kTypes), std::end(kTypes), t) == std::end(kTypes)) return false;
        // A missing value becomes null. The value is not checked against its type, and repeated
        // names are kept in order.
        items.push_back({name->get<std::string>(), t, item.value("value", Json())});
    }
    out.items = std::move(items);
    return true;
}

Json EncodeValue(int v) { return v; }
Json EncodeValue(std::int64_t v) { return v; }
// JSON has no NaN or infinity, so they go out as null, which the double decoder does not accept
// back.
Json EncodeValue(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
Json EncodeValue(bool v) { return v; }
Json EncodeValue(const std::string& v) { return v; }
Json EncodeValue(const DateTime& v) { return Json{{"$datetime", kdt::DateTimeToIso(v.value)}}; }
Json EncodeValue(const Bytes& v) { return Json{{"$bytes", kdt::Base64Encode(v.data)}}; }
Json EncodeValue(const Packet& v) { return v.value.is_null() ? Json(nullptr) : Json{{"$packet", v.value}}; }
Json EncodeValue(const JsonValue& v) { return Json{{"$json", v.value}}; }
Json EncodeValue(const ParamList& v) {
    // Starts as an array so that an empty list is written as [] and not null; the decoder requires
    // an array under the tag.
    Json items = Json::array();
    for (const auto& item : v.items) items.push_back({{"name", item.name}, {"type", item.type}, {"value", item.value}});
    return Json{{"$params", std::move(items)}};
}


}  // namespace dms::transport
