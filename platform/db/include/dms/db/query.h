// Running a statement for a value, a row, rows or a write in a few lines:
//
//   auto n = conn.Query("select count(*) from GER_EMPRESA where EMPRESA = :E", {{"E", 1}}).Scalar<int>();
//   auto row = conn.Query(sql, {{"Empresa", 1}, {"Data", db::Value::Date(hoje)}}).SingleRow();
//   std::string nome = row["NOME"].AsString();
//   for (const db::Row& r : conn.Query(sql).Rows()) ...
//   std::int64_t n = conn.Execute("update ... where ID = :Id", {{"Id", id}});
//
// :Name markers are bound from the parameters by name (case-insensitive),
// never pasted into the text. The connection adapts the text to its
// database kind and branch first (kdt::CompatBanco); QueryRaw and ExecuteRaw
// run the text as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dms/db/value.h"

namespace dms::db {

class Connection;
class Cursor;

namespace detail {
struct StatementText;
}

// A value to bind, from the usual C++ types. Dates and times are bound
// explicitly: Value::Date(d), Value::DateTime(d), Value::Time(d).
class ParamValue {
public:
    ParamValue(std::nullptr_t) {}
    ParamValue(int v) : value_(Value::Integer(v)) {}
    ParamValue(long v) : value_(Value::Int64(v)) {}
    ParamValue(long long v) : value_(Value::Int64(v)) {}
    ParamValue(unsigned v) : value_(Value::Int64(v)) {}
    ParamValue(unsigned long v) : value_(Value::Int64(static_cast<std::int64_t>(v))) {}
    ParamValue(unsigned long long v) : value_(Value::Int64(static_cast<std::int64_t>(v))) {}
    ParamValue(double v) : value_(Value::Double(v)) {}
    ParamValue(bool v) : value_(Value::Boolean(v)) {}
    ParamValue(const char* v) : value_(v ? Value::String(v) : Value()) {}
    ParamValue(std::string v) : value_(Value::String(std::move(v))) {}
    ParamValue(std::string_view v) : value_(Value::String(std::string(v))) {}
    ParamValue(Value v) : value_(std::move(v)) {}
    template <class T>
    ParamValue(const std::optional<T>& v) : ParamValue(v ? ParamValue(*v) : ParamValue(nullptr)) {}

    Value& Get() { return value_; }
    const Value& Get() const { return value_; }

private:
    Value value_;
};

struct NamedParam {
    NamedParam(std::string n, ParamValue v) : name(std::move(n)), value(std::move(v.Get())) {}
    std::string name;
    Value value;
};

// Parameters by name.
class Params {
public:
    Params() = default;
    Params(std::initializer_list<NamedParam> list);
    // Sets a parameter (a later value of the same name replaces the earlier).
    Params& Add(std::string name, ParamValue value);
    // Case-insensitive; nullptr when absent.
    const Value* Find(std::string_view name) const;
    bool Empty() const { return items_.empty(); }
    std::size_t Size() const { return items_.size(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<NamedParam> items_;
};

// The platform's conversion of a value to a C++ type (a null is 0, "" or
// false; see Value).
template <class T>
T ValueAs(const Value& v) {
    if constexpr (std::is_same_v<T, Value>)
        return v;
    else if constexpr (std::is_same_v<T, std::string>)
        return v.AsString();
    else if constexpr (std::is_same_v<T, bool>)
        return v.AsBoolean();
    else if constexpr (std::is_integral_v<T> && sizeof(T) <= 4)
        return static_cast<T>(v.AsInteger());
    else if constexpr (std::is_integral_v<T>)
        return static_cast<T>(v.AsInt64());
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(v.AsFloat());
    else
        static_assert(sizeof(T) == 0, "ValueAs: unsupported type");
}

// One row of a result: values by position or by column name.
class Row {
public:
    Row(std::shared_ptr<const std::vector<Column>> columns, std::vector<Value> values)
        : columns_(std::move(columns)), values_(std::move(values)) {}

    std::size_t Size() const { return values_.size(); }
    // DbError when out of range / when the result has no such column.
    const Value& operator[](std::size_t index) const;
    const Value& operator[](std::string_view column) const;
    // Case-insensitive; nullptr when absent.
    const Value* Find(std::string_view column) const;
    template <class T>
    T Get(std::string_view column) const {
        return ValueAs<T>((*this)[column]);
    }
    const std::vector<Column>& Columns() const { return *columns_; }
    const std::vector<Value>& Values() const { return values_; }

private:
    std::shared_ptr<const std::vector<Column>> columns_;
    std::vector<Value> values_;
};

// A statement with its values bound, run by the first of its reading members
// (each reads only the rows it needs). Raises DbError as the statement does.
class [[nodiscard]] QueryResult {
public:
    QueryResult(QueryResult&&) noexcept;
    QueryResult& operator=(QueryResult&&) noexcept;
    ~QueryResult();

    // The first column of the first row; DbError when there is no row.
    template <class T>
    T Scalar() {
        return ValueAs<T>(ScalarValue());
    }
    // The first column of the first row; nullopt without a row or when null.
    template <class T>
    std::optional<T> OptionalScalar() {
        std::optional<Value> v = OptionalScalarValue();
        if (!v || v->IsNull()) return std::nullopt;
        return ValueAs<T>(*v);
    }
    // The one row; DbError when there is none or more than one.
    Row SingleRow();
    // The row when there is one; DbError when there are more.
    std::optional<Row> OptionalRow();
    // The first row when there is any (only that row is read).
    std::optional<Row> FirstRow();
    // Every row.
    std::vector<Row> Rows();
    // The rows one at a time, as the database sends them (dms/db/cursor.h).
    Cursor Stream();
    // The columns of the result (the statement is described, not run).
    std::vector<Column> Columns();

    Value ScalarValue();
    std::optional<Value> OptionalScalarValue();

private:
    friend class Connection;
    QueryResult(Connection& connection, std::shared_ptr<const detail::StatementText> text, std::vector<Value> values);
    struct Fetched;
    Fetched Fetch(std::size_t maxRows);

    Connection* connection_;
    std::shared_ptr<const detail::StatementText> text_;
    std::vector<Value> values_;
};

}  // namespace dms::db
