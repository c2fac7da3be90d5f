// Typed values of fields and parameters, with the platform's conversions:
// AsString of a null is "", AsInteger/AsFloat of a null is 0.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace dms::db {

// What a database error means for the caller, as the engine's own codes
// tell it (never read from the message text):
//  - Conflict: the statement lost a race for a row (update conflict,
//    deadlock, lock conflict, a lock wait that timed out); trying the whole
//    transaction again can succeed.
//  - UniqueViolation: a primary or unique key already holds the value.
//  - ConnectionLost: the link to the database server is gone.
//  - Other: anything else, this layer's own errors included.
enum class DbErrorKind { Other, Conflict, UniqueViolation, ConnectionLost };

// A database error: the message is the driver's (or this layer's) text.
// Code() is the engine's number: the first Firebird status code, the ODBC
// driver's native error (the ORA- number on Oracle); SqlState() the ODBC
// SQLSTATE. Both are empty (0, "") for this layer's own errors.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& message, DbErrorKind kind = DbErrorKind::Other, long long code = 0,
                     std::string sqlState = {})
        : std::runtime_error(message), kind_(kind), code_(code), sqlState_(std::move(sqlState)) {}
    explicit DbError(const char* message) : DbError(std::string(message)) {}

    DbErrorKind Kind() const noexcept { return kind_; }
    long long Code() const noexcept { return code_; }
    const std::string& SqlState() const noexcept { return sqlState_; }
    bool IsConflict() const noexcept { return kind_ == DbErrorKind::Conflict; }
    bool IsUniqueViolation() const noexcept { return kind_ == DbErrorKind::UniqueViolation; }
    bool IsConnectionLost() const noexcept { return kind_ == DbErrorKind::ConnectionLost; }

private:
    DbErrorKind kind_;
    long long code_;
    std::string sqlState_;
};

// "Conflict", "UniqueViolation", "ConnectionLost", "Other".
const char* DbErrorKindName(DbErrorKind kind) noexcept;

// Column types of a result.
enum class FieldType { Integer, BigInt, Double, String, Boolean, Date, Time, DateTime, Blob, Memo };

// A column of a result as the driver describes it.
struct Column {
    std::string name;
    FieldType type = FieldType::String;
    int size = 0;  // characters of strings, else 0
    bool required = false;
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
