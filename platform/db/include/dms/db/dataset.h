// SQL datasets (TSQLDataSet): a statement with :Name parameters, always
// bound; on open every row is fetched into memory and read through a
// forward cursor of typed fields.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dms/db/value.h"

namespace dms::db {

class Connection;
class Cursor;
class SQLDataSet;

// "integer", "bigint", ... as data packets name them.
const char* FieldTypeName(FieldType type);

// The "fields" list of an open dataset's data packet: name, type, size,
// required and provider flags of each field.
nlohmann::json PacketFields(const SQLDataSet& ds);
// The same for columns of a result (default provider flags).
nlohmann::json PacketFields(const std::vector<Column>& columns);
// A value as a data packet's row carries it: NULL as null, numbers and
// booleans as they are (a non-finite number as null), dates and times as
// "2026-12-16", "08:01:22.000" and "2026-12-16T08:01:22.000", blobs in base64.
nlohmann::json PacketValue(const Value& v);

// Provider flags of a field.
enum ProviderFlag : unsigned { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4 };

class Param {
public:
    explicit Param(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    void SetInteger(std::int32_t v) { value_ = Value::Integer(v); }
    void SetInt64(std::int64_t v) { value_ = Value::Int64(v); }
    void SetFloat(double v) { value_ = Value::Double(v); }
    void SetString(std::string v) { value_ = Value::String(std::move(v)); }
    void SetBoolean(bool v) { value_ = Value::Boolean(v); }
    void SetDateTime(double v) { value_ = Value::DateTime(v); }
    void SetDate(double v) { value_ = Value::Date(v); }
    void SetTime(double v) { value_ = Value::Time(v); }
    void SetBlob(std::string bytes) { value_ = Value::Blob(std::move(bytes)); }
    void SetValue(Value v) { value_ = std::move(v); }
    void Clear() { value_ = Value(); }
    const Value& GetValue() const { return value_; }
    bool IsNull() const { return value_.IsNull(); }
    std::string AsString() const { return value_.AsString(); }

private:
    std::string name_;
    Value value_;
};

// The parameters of a statement, one per distinct name, in order of first
// appearance.
class ParamList {
public:
    std::size_t Count() const { return items_.size(); }
    Param& operator[](std::size_t i) { return items_[i]; }
    const Param& operator[](std::size_t i) const { return items_[i]; }
    Param* FindParam(std::string_view name);    // case-insensitive; nullptr
    Param& ParamByName(std::string_view name);  // raises DbError when absent
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }

private:
    friend class SQLDataSet;
    std::vector<Param> items_;
};

// A field of an open dataset; its value is that of the current row.
class Field {
public:
    const std::string& Name() const { return name_; }
    FieldType Type() const { return type_; }
    int Size() const { return size_; }  // characters of strings, else 0
    bool Required() const { return required_; }
    void SetRequired(bool required) { required_ = required; }
    unsigned ProviderFlags() const { return flags_; }
    void SetProviderFlags(unsigned flags) { flags_ = flags; }
    int Index() const { return index_; }

    const Value& GetValue() const;
    bool IsNull() const { return GetValue().IsNull(); }
    std::string AsString() const { return GetValue().AsString(); }
    std::int32_t AsInteger() const { return GetValue().AsInteger(); }
    std::int64_t AsInt64() const { return GetValue().AsInt64(); }
    double AsFloat() const { return GetValue().AsFloat(); }
    double AsDateTime() const { return GetValue().AsDateTime(); }
    bool AsBoolean() const { return GetValue().AsBoolean(); }

private:
    friend class SQLDataSet;
    const SQLDataSet* owner_ = nullptr;
    int index_ = 0;
    std::string name_;
    FieldType type_ = FieldType::String;
    int size_ = 0;
    bool required_ = false;
    unsigned flags_ = pfInUpdate | pfInWhere;
};

// Sees the rows of SQLDataSet::Open(observer) in batches as they are
// fetched, on the opening thread. A batch stays where it is, unchanged,
// until the last batch has been seen or Abandon has returned; the dataset
// holds every row afterwards as a plain Open would.
class RowBatchObserver {
public:
    virtual ~RowBatchObserver() = default;
    // Rows a batch holds (the last one holds the rest, possibly none).
    virtual std::size_t BatchRows() const = 0;
    virtual void Batch(const std::vector<std::vector<Value>>& rows, bool last) = 0;
    // The batches seen do not count: the open failed, or its statement runs
    // again from the start and its rows are not shown again. Never raises.
    virtual void Abandon() noexcept = 0;
};

class SQLDataSet {
public:
    using Event = std::function<void(SQLDataSet&)>;

    explicit SQLDataSet(std::string name = {}, Connection* connection = nullptr);
    ~SQLDataSet();
    SQLDataSet(const SQLDataSet&) = delete;
    SQLDataSet& operator=(const SQLDataSet&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    Connection* GetConnection() const { return connection_; }
    void SetConnection(Connection* connection);

    // Setting the text parses its :Name markers (not inside quotes or
    // comments, not "::"); parameters of a name the old text had keep their
    // values. Raises DbError while the dataset is open.
    const std::string& CommandText() const { return commandText_; }
    void SetCommandText(std::string text);
    ParamList& Params() { return params_; }
    const ParamList& Params() const { return params_; }
    Param& ParamByName(std::string_view name) { return params_.ParamByName(name); }

    // Events. BeforeOpen may change the text.
    void SetBeforeOpen(Event e) { beforeOpen_ = std::move(e); }
    void SetAfterOpen(Event e) { afterOpen_ = std::move(e); }
    void SetAfterClose(Event e) { afterClose_ = std::move(e); }
    bool HasBeforeOpen() const { return static_cast<bool>(beforeOpen_); }
    bool HasAfterOpen() const { return static_cast<bool>(afterOpen_); }
    bool HasAfterClose() const { return static_cast<bool>(afterClose_); }

    // Runs BeforeOpen, the statement (fetching every row), then AfterOpen.
    void Open();
    // The same, showing the rows to an observer as they are fetched (all of
    // them before AfterOpen runs).
    void Open(RowBatchObserver& observer);
    // Opens with the fields described but no row (the statement is prepared,
    // not run, where the driver allows).
    void OpenMetadata();
    // Runs BeforeOpen and the statement as Open does, but answers its rows
    // one at a time (dms/db/cursor.h) instead of fetching them all: the
    // dataset itself stays closed.
    Cursor OpenCursor();
    void Close();  // then AfterClose (only when it was open)
    bool Active() const { return active_; }
    // Runs a statement without result; answers the rows affected.
    std::int64_t ExecSQL();

    // Cursor.
    bool Eof() const { return !active_ || row_ >= rows_.size(); }
    bool Bof() const { return row_ == 0; }
    void First() { row_ = 0; }
    void Next() {
        if (row_ < rows_.size()) ++row_;
    }
    std::size_t RecNo() const { return row_; }
    std::size_t RecordCount() const { return rows_.size(); }

    // Fields (while open).
    const std::vector<Field>& Fields() const { return fields_; }
    std::size_t FieldCount() const { return fields_.size(); }
    Field& FieldByName(std::string_view name);  // case-insensitive; raises DbError
    Field* FindField(std::string_view name);    // nullptr when absent
    Field& FieldByIndex(std::size_t i) { return fields_.at(i); }

    // All fetched rows (values in field order).
    const std::vector<std::vector<Value>>& Rows() const { return rows_; }
    const Value& CurrentValue(int fieldIndex) const;

private:
    void OpenImpl(bool fetch, RowBatchObserver* observer = nullptr);
    std::vector<std::string> ParamNames() const;  // of each marker, for the trace
    Connection& RequireConnection() const;

    std::string name_;
    Connection* connection_ = nullptr;
    std::string commandText_;
    std::string positionalText_;            // the text with each marker as '?'
    std::vector<std::size_t> occurrences_;  // param index of each marker
    ParamList params_;
    Event beforeOpen_, afterOpen_, afterClose_;
    bool active_ = false;
    std::vector<Field> fields_;
    std::vector<std::vector<Value>> rows_;
    std::size_t row_ = 0;
};

}  // namespace dms::db
