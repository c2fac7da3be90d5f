// Typed values of fields and parameters, with the platform's conversions:
// AsString of a null is "", AsInteger/AsFloat of a null is 0.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace dms::db {

// A database error: the message is the driver's (or this layer's) text.
class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ValueKind { Null, Integer, Int64, Double, String, Boolean, DateTime, Date, Time, Blob };

class Value {
public:
    Value() = default;
    static Value Integer(std::int32_t v);
    static Value Int64(std::int64_t v);
    static Value Double(double v);
    static Value String(std::string v);
    static Value Boolean(bool v);
    static Value DateTime(double tdatetime);  // days since 1899-12-30, fraction = time
    static Value Date(double tdatetime);      // the whole days are kept
    static Value Time(double tdatetime);      // the fraction is kept
    static Value Blob(std::string bytes);

    ValueKind Kind() const { return kind_; }
    bool IsNull() const { return kind_ == ValueKind::Null; }

    // Conversions as the platform's fields do them. Floats and dates as text
    // use the Brazilian settings ("1,5", "16/12/2026 08:01:22"); booleans are
    // "True"/"False". AsInteger of text raises on anything but a whole number;
    // AsInteger of a float rounds half to even; AsDateTime of text reads
    // "dd/mm/yyyy[ hh:nn[:ss]]" or the ISO form. A conversion that makes no
    // sense raises DbError.
    std::string AsString() const;
    std::int32_t AsInteger() const;
    std::int64_t AsInt64() const;
    double AsFloat() const;
    double AsDateTime() const;
    bool AsBoolean() const;

    // Raw access (no conversion): the number of Integer/Int64/Boolean values,
    // the double of Double/DateTime/Date/Time, the bytes of String/Blob.
    std::int64_t RawInt() const { return i_; }
    double RawDouble() const { return d_; }
    const std::string& RawText() const { return s_; }

    bool operator==(const Value& o) const;

private:
    ValueKind kind_ = ValueKind::Null;
    std::int64_t i_ = 0;
    double d_ = 0;
    std::string s_;
};

}  // namespace dms::db
