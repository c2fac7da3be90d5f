/*
 * Holds one database value as a kind tag plus one of three stores: i_ for integers and booleans,
 * d_ for floating-point numbers and dates, s_ for text and binary data. The factory functions set
 * the tag and the matching store; the As... readers switch on the tag and convert. Null reads as
 * empty text, zero or false instead of failing, so a caller that must tell NULL from 0 has to look
 * at the kind. Conversions refused for a kind throw DbError.
 */
#include "dms/db/value.h"

#include <cmath>
#include <limits>

#include <kdt/dates.h>
#include <kdt/rounding.h>
#include <kdt/strings.h>

namespace dms::db {

Value Value::Integer(std::int32_t v) {
    Value r;
    r.kind_ = ValueKind::Integer;
    r.i_ = v;
    return r;
}
Value Value::Int64(std::int64_t v) {
    Value r;
    r.kind_ = ValueKind::Int64;
    r.i_ = v;
    return r;
}
Value Value::Double(double v) {
    Value r;
    r.kind_ = ValueKind::Double;
    r.d_ = v;
    return r;
}
Value Value::String(std::string v) {
    Value r;
    r.kind_ = ValueKind::String;
    r.s_ = std::move(v);
    return r;
}
Value Value::Boolean(bool v) {
    Value r;
    r.kind_ = ValueKind::Boolean;
    r.i_ = v ? 1 : 0;
    return r;
}
Value Value::DateTime(double v) {
    Value r;
    r.kind_ = ValueKind::DateTime;
    r.d_ = v;
    return r;
}
Value Value::Date(double v) {
    Value r;
    r.kind_ = ValueKind::Date;
    // Dates count in days with the time as the fraction, so 45000.75 is stored as 45000 and two
    // moments of one day compare equal.
    r.d_ = std::trunc(v);
    return r;
}
Value Value::Time(double v) {
    Value r;
    r.kind_ = ValueKind::Time;
    // Keeps only the time of day; fabs makes it positive for values before day zero, so -1.25
    // gives 0.25.
    r.d_ = std::fabs(v - std::trunc(v));
    return r;
}
Value Value::Blob(std::string v) {
    Value r;
    r.kind_ = ValueKind::Blob;
    r.s_ = std::move(v);
    return r;
}

std::string Value::AsString() const {
    switch (kind_) {
        case ValueKind::Null:
            return {};
        case ValueKind::Integer:
        case ValueKind::Int64:
            return std::to_string(i_);
        case ValueKind::Double:
            return kdt::FloatToStr(d_);
        case ValueKind::String:
        case ValueKind::Blob:
            return s_;
        case ValueKind::Boolean:
            return i_ ? "True" : "False";
        case ValueKind::Date:
            return kdt::FormatDateTime("dd/mm/yyyy", d_);
        case ValueKind::Time:
            return kdt::FormatDateTime("hh:nn:ss", d_);
        case ValueKind::DateTime:
            // A DateTime at exactly midnight prints without its time, so the text alone cannot
            // tell it from a Date.
            if (d_ == std::trunc(d_)) return kdt::FormatDateTime("dd/mm/yyyy", d_);
            return kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", d_);
    }
    return {};
}

std::int64_t Value::AsInt64() const {
    switch (kind_) {
        case ValueKind::Null:
            return 0;
        case ValueKind::Integer:
        case ValueKind::Int64:
        case ValueKind::Boolean:
            return i_;
        case ValueKind::Double:
        case ValueKind::DateTime:
        case ValueKind::Date:
        case ValueKind::Time:
            return kdt::Round(d_);
        case ValueKind::String:
            return kdt::StrToInt64(s_);
        case ValueKind::Blob:
            break;
    }
    throw DbError("Não é possível converter o valor binário em número inteiro.");
}

std::int32_t Value::AsInteger() const {
    std::int64_t v = AsInt64();
    // The check must precede the cast, which would silently change the number: 2147483648 throws
    // here instead of turning negative.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw DbError("Valor fora da faixa de um número inteiro: " + std::to_string(v));
    return static_cast<std::int32_t>(v);
}

double Value::AsFloat() const {
    switch (kind_) {
        case ValueKind::Null:
            return 0;
        case ValueKind::Integer:
        case ValueKind::Int64:
        case ValueKind::Boolean:
            // Integers beyond 2^53 may lose their last digits: 9007199254740993 becomes
            // 9007199254740992.
            return static_cast<double>(i_);
        case ValueKind::Double:
        case ValueKind::DateTime:
        case ValueKind::Date:
        case ValueKind::Time:
            return d_;
        case ValueKind::String:
            return kdt::StrToFloat(s_);
        case ValueKind::Blob:
            break;
    }
    throw DbError("Não é possível converter o valor binário em número.");
}

double Value::AsDateTime() const {
    switch (kind_) {
        case ValueKind::Null:
            return 0;
        case ValueKind::String: {
            std::string t = kdt::Trim(s_);
            // A dash at index 4 marks year-first text such as 2024-03-15; the length test comes
            // first so that t[4] exists.
            if (t.size() >= 10 && t[4] == '-') return kdt::IsoToDateTime(t);
            return kdt::StrToDateTime(t);
        }
        case ValueKind::Blob:
        case ValueKind::Boolean:
            throw DbError("Valor inválido para data e hora.");
        default:
            // Numeric kinds pass through unchanged as day counts.
            return AsFloat();
    }
}

bool Value::AsBoolean() const {
    switch (kind_) {
        case ValueKind::Null:
            return false;
        case ValueKind::Integer:
        case ValueKind::Int64:
        case ValueKind::Boolean:
            return i_ != 0;
        case ValueKind::Double:
            return d_ != 0;
        case ValueKind::String: {
            std::string u = kdt::UpperCase(kdt::Trim(s_));
            if (u == "TRUE" || u == "T" || u == "S" || u == "-1" || u == "1") return true;
            // Blank text counts as false, as Null does; words outside both lists reach the throw
            // below.
            if (u == "FALSE" || u == "F" || u == "N" || u == "0" || u.empty()) return false;
            break;
        }
        default:
            break;
    }
    throw DbError("'" + AsString() + "' não é um valor lógico válido.");
}

// The kind takes part, so Integer(1) and Int64(1) are unequal although both store 1 in i_.
bool Value::operator==(const Value& o) const { return kind_ == o.kind_ && i_ == o.i_ && d_ == o.d_ && s_ == o.s_; }

}  // namespace dms::db
