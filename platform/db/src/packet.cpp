/*
 * Turns dataset values into the JSON data packet and reads ISO dates and times back into day
 * counts. Split breaks a day count into calendar and clock parts for DateTo and TimeTo, and
 * ParseIsoTime goes the other way through DaysFromCivil and ParseClock. PacketJson builds a JSON
 * tree with PacketValue, while PacketText appends straight to a string with AppendJson. Both have
 * to give a value the same wire form, so a change to one switch needs its match in the other.
 */
#include "packet.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "kdt/base64.h"

namespace dms::db::detail {
namespace {

struct Parts {
    int y, mo, d, h, mi, s, ms;
};

// The whole part of v is the day and the size of its fraction is the clock time, also below zero:
// -1.25 is day -1 at 06:00, that is 1899-12-29T06:00, and not 18:00 of the day before.
Parts Split(double v) {
    double whole = std::trunc(v);
    long long ms = std::llround(std::fabs(v - whole) * 86400000.0);
    long long days = static_cast<long long>(whole);
    // Rounding to milliseconds can reach a full day, which would print as 24:00. The carry moves
    // away from zero: 1.9999999999 becomes day 2 at 00:00, and -1.9999999999 becomes day -2.
    if (ms >= 86400000LL) {
        ms -= 86400000LL;
        days += v < 0 ? -1 : 1;
    }
    // civil date of a day count from 1899-12-30
    long long z = days - 25569 + 719468;
    // From here years run from 1 March, so that a leap day ends the year; z = 0 is 0000-03-01. An
    // era is 400 years or 146097 days, and the shift for negative z makes the division round down.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Day 2 gives z = 693901, era 4, yoe 299 and doy 306, hence mp 10 and d 1. As mp 0 is March,
    // mp 10 is January of the next calendar year: 299 + 1600 + 1 = 1900.
    const unsigned mp = (5 * doy + 2) / 153;
    Parts p{};
    p.d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    p.mo = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    p.y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (p.mo <= 2));
    p.h = static_cast<int>(ms / 3600000);
    p.mi = static_cast<int>(ms / 60000 % 60);
    p.s = static_cast<int>(ms / 1000 % 60);
    p.ms = static_cast<int>(ms % 1000);
    return p;
}

// Inverse of Split's date part, with the same March-based year. For 1900-01-01, y drops to 1899,
// doe is 109513 and the result is 584388 + 109513 - 719468 + 25569 = 2. It relies on ParseIsoTime
// to reject impossible dates before the call.
double DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = static_cast<unsigned>((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<double>(era * 146097LL + doe - 719468LL + 25569LL);
}

void Put2(char* p, int v) {
    p[0] = static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
}

// Writes exactly 10 characters and no terminator, so callers need the returned length. Years below
// 0 become 0000.
int DateTo(char* p, const Parts& t) {
    int y = t.y < 0 ? 0 : t.y;
    p[0] = static_cast<char>('0' + y / 1000 % 10);
    p[1] = static_cast<char>('0' + y / 100 % 10);
    Put2(p + 2, y % 100);
    p[4] = '-';
    Put2(p + 5, t.mo);
    p[7] = '-';
    Put2(p + 8, t.d);
    return 10;
}

int TimeTo(char* p, const Parts& t) {
    Put2(p, t.h);
    p[2] = ':';
    Put2(p + 3, t.mi);
    p[5] = ':';
    Put2(p + 6, t.s);
    p[8] = '.';
    p[9] = static_cast<char>('0' + t.ms / 100);
    Put2(p + 10, t.ms % 100);
    return 12;
}

bool Digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// "hh:nn[:ss[.zzz]]" at pos; answers the fraction of a day.
bool ParseClock(std::string_view s, std::size_t pos, double& out) {
    int h, mi, sec = 0, ms = 0;
    if (!Digits(s, pos, 2, h) || pos + 2 >= s.size() || s[pos + 2] != ':' || !Digits(s, pos + 3, 2, mi)) return false;
    std::size_t p = pos + 5;
    if (p < s.size() && s[p] == ':') {
        if (!Digits(s, p + 1, 2, sec)) return false;
        p += 3;
        if (p < s.size() && s[p] == '.') {
            std::size_t q = p + 1;
            int scale = 100;
            // Each digit weighs a tenth of the one before: .5 is 500 ms and .25 is 250 ms. After
            // three digits scale is 0, so further digits are read but add nothing: .1239 is 123
            // ms.
            while (q < s.size() && s[q] >= '0' && s[q] <= '9') {
                ms += (s[q] - '0') * scale;
                scale /= 10;
                ++q;
            }
            p = q;
        }
    }
    // A closing Z is accepted but shifts nothing. Other leftover text, such as the offset +03:00,
    // makes the whole invalid.
    if (p < s.size() && s[p] == 'Z') ++p;
    if (p != s.size() || h > 23 || mi > 59 || sec > 59) return false;
    out = (h * 3600000.0 + mi * 60000.0 + sec * 1000.0 + ms) / 86400000.0;
    return true;
}

}  // namespace

std::string IsoDate(double v) {
    char b[16];
    return std::string(b, static_cast<std::size_t>(DateTo(b, Split(v))));
}
std::string IsoTime(double v) {
    char b[16];
    return std::string(b, static_cast<std::size_t>(TimeTo(b, Split(v))));
}
std::string IsoDateTime(double v) {
    char b[32];
    Parts p = Split(v);
    int n = DateTo(b, p);
    b[n++] = 'T';
    n += TimeTo(b + n, p);
    return std::string(b, static_cast<std::size_t>(n));
}

// Text in the shape of a date is judged as one: an impossible date fails and isn't tried as a
// clock time. Other text must be a clock time alone, which gives a fraction below 1.
bool ParseIsoTime(std::string_view s, double& out) {
    int y, m, d;
    if (s.size() >= 10 && s[4] == '-' && s[7] == '-' && Digits(s, 0, 4, y) && Digits(s, 5, 2, m) &&
        Digits(s, 8, 2, d)) {
        static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (m < 1 || m > 12 || d < 1 || d > mdays[m - 1]) return false;
        // The table allows 29 days for February, so the leap year is checked here: 2000-02-29
        // passes and 1900-02-29 does not.
        if (m == 2 && d == 29 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0))) return false;
        double days = DaysFromCivil(y, m, d);
        if (s.size() == 10) {
            out = days;
            return true;
        }
        if (s[10] != 'T' && s[10] != ' ') return false;
        double frac;
        if (!ParseClock(s, 11, frac)) return false;
        // Split reads the fraction by its size, so before day 0 the time has to be subtracted:
        // 1899-12-29T06:00 is -1 - 0.25 = -1.25.
        out = days < 0 ? days - frac : days + frac;
        return true;
    }
    return ParseClock(s, 0, out);
}

// Copies runs of plain characters in one go; start marks the first character not yet copied.
void AppendJsonString(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + start, i - start);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
        }
        start = i + 1;
    }
    out.append(s.data() + start, s.size() - start);
    out += '"';
}

void AppendJson(std::string& out, const Value& v) {
    char b[40];
    switch (v.Kind()) {
        case ValueKind::Null:
            out += "null";
            return;
        case ValueKind::Integer:
        case ValueKind::Int64: {
            auto r = std::to_chars(b, b + sizeof b, v.RawInt());
            out.append(b, r.ptr);
            return;
        }
        case ValueKind::Double: {
            double d = v.RawDouble();
            if (!std::isfinite(d)) {
                out += "null";
                return;
            }
            // Without a precision to_chars writes the shortest text that reads back as the same
            // double, at most 24 characters, so b has room.
            auto r = std::to_chars(b, b + sizeof b, d);
            out.append(b, r.ptr);
            return;
        }
        case ValueKind::Boolean:
            out += v.RawInt() ? "true" : "false";
            return;
        case ValueKind::String:
            AppendJsonString(out, v.RawText());
            return;
        case ValueKind::Blob:
            out += '"';
            out += kdt::Base64Encode(v.RawText());
            out += '"';
            return;
        case ValueKind::Date: {
            out += '"';
            out.append(b, static_cast<std::size_t>(DateTo(b, Split(v.RawDouble()))));
            out += '"';
            return;
        }
        case ValueKind::Time: {
            out += '"';
            out.append(b, static_cast<std::size_t>(TimeTo(b, Split(v.RawDouble()))));
            out += '"';
            return;
        }
        case ValueKind::DateTime: {
            Parts p = Split(v.RawDouble());
            int n = DateTo(b, p);
            b[n++] = 'T';
            n += TimeTo(b + n, p);
            out += '"';
            out.append(b, static_cast<std::size_t>(n));
            out += '"';
            return;
        }
    }
}

}  // namespace dms::db::detail

namespace dms::db {

namespace {

nlohmann::json FlagsJson(unsigned flags) {
    nlohmann::json a = nlohmann::json::array();
    if (flags & pfInUpdate) a.push_back("update");
    if (flags & pfInWhere) a.push_back("where");
    if (flags & pfInKey) a.push_back("key");
    return a;
}

}  // namespace

namespace {

nlohmann::json FieldJson(const std::string& name, FieldType type, int size, bool required, unsigned flags) {
    return {{"name", name},
            {"type", FieldTypeName(type)},
            {"size", size},
            {"required", required},
            {"flags", FlagsJson(flags)}};
}

}  // namespace

nlohmann::json PacketFields(const SQLDataSet& ds) {
    nlohmann::json fields = nlohmann::json::array();
    for (const Field& f : ds.Fields())
        fields.push_back(FieldJson(f.Name(), f.Type(), f.Size(), f.Required(), f.ProviderFlags()));
    return fields;
}

nlohmann::json PacketFields(const std::vector<Column>& columns) {
    nlohmann::json fields = nlohmann::json::array();
    for (const Column& c : columns)
        fields.push_back(FieldJson(c.name, c.type, c.size, c.required, pfInUpdate | pfInWhere));
    return fields;
}


nlohmann::json PacketValue(const Value& v) {
    switch (v.Kind()) {
        case ValueKind::Null:
            return nullptr;
        case ValueKind::Integer:
        case ValueKind::Int64:
            return v.RawInt();
        case ValueKind::Double:
            return std::isfinite(v.RawDouble()) ? nlohmann::json(v.RawDouble()) : nlohmann::json();
        case ValueKind::Boolean:
            return v.RawInt() != 0;
        case ValueKind::String:
            return v.RawText();
        case ValueKind::Blob:
            return kdt::Base64Encode(v.RawText());
        case ValueKind::Date:
            return detail::IsoDate(v.RawDouble());
        case ValueKind::Time:
            return detail::IsoTime(v.RawDouble());
        case ValueKind::DateTime:
            return detail::IsoDateTime(v.RawDouble());
    }
    return nullptr;
}

}  // namespace dms::db

namespace dms::db::detail {

nlohmann::json PacketJson(const SQLDataSet& ds) {
    nlohmann::json rows = nlohmann::json::array();
    // Working on the array itself allows reserve, which json doesn't offer; arr and ra must not be
    // used once rows and r have been moved from.
    auto& arr = rows.get_ref<nlohmann::json::array_t&>();
    arr.reserve(ds.Rows().size());
    for (const auto& row : ds.Rows()) {
        nlohmann::json r = nlohmann::json::array();
        auto& ra = r.get_ref<nlohmann::json::array_t&>();
        ra.reserve(row.size());
        for (const Value& v : row) ra.push_back(PacketValue(v));
        arr.push_back(std::move(r));
    }
    return {{"fields", PacketFields(ds)}, {"rows", std::move(rows)}};
}

// Ends inside the open rows array: rows made by AppendRow, with commas between them, and then
// kPacketTail complete the JSON. The prefix goes in front as it stands, so if it opens an object,
// the caller has to close it.
std::string PacketHead(const SQLDataSet& ds, std::string_view prefix) {
    std::string out(prefix);
    out += "{\"fields\":";
    out += PacketFields(ds).dump();
    out += ",\"rows\":[";
    return out;
}

void AppendRow(std::string& out, const std::vector<Value>& row) {
    out += '[';
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) out += ',';
        AppendJson(out, row[i]);
    }
    out += ']';
}

std::string PacketText(const SQLDataSet& ds, std::string_view prefix) {
    std::string out = PacketHead(ds, prefix);
    // A guess of 12 characters a field and 4 a row, to save regrowth: 1000 rows of 10 fields
    // reserve 124000. Longer text just makes the string grow.
    std::size_t estimate = ds.Rows().size() * (ds.FieldCount() * 12 + 4);
    out.reserve(out.size() + estimate + 16);
    bool firstRow = true;
    for (const auto& row : ds.Rows()) {
        if (!firstRow) out += ',';
        firstRow = false;
        AppendRow(out, row);
    }
    out += kPacketTail;
    return out;
}

}  // namespace dms::db::detail
