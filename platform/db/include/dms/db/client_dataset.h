// Client datasets (TClientDataSet): an in-memory table holding a data packet
// (docs/protocol.md section 6), either loaded from a provider with its
// parameters or given as a packet, with a change log of the edits not yet
// applied. Server code uses it as a work table over a packet and to edit a
// provider's rows on the server side: Post and Delete record a change, the
// after-post and after-delete handlers usually apply it at once through the
// provider (ApplyUpdates), and each change the database refuses reaches the
// reconcile handler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dms::db {

class DataSetProvider;

// What a change of the log does to its row.
enum class UpdateKind { Modify, Insert, Delete };
// How a refused change is resolved: Skip keeps it in the change log (the row
// keeps its new values), Cancel undoes it in memory.
enum class ReconcileAction { Skip, Cancel };

const char* UpdateKindName(UpdateKind kind);  // "ukModify", "ukInsert", "ukDelete"

class ClientDataSet;

// A field of the current row. Reading a null answers "", 0 or false.
class ClientField {
public:
    const std::string& Name() const;
    const nlohmann::json& Value() const;
    bool IsNull() const { return Value().is_null(); }
    std::string AsString() const;
    std::int32_t AsInteger() const;
    double AsFloat() const;
    // Writes the current row; the dataset must be in edit mode.
    void SetValue(nlohmann::json v);
    void Clear() { SetValue(nullptr); }

private:
    friend class ClientDataSet;
    ClientField(ClientDataSet& ds, std::size_t index) : ds_(ds), index_(index) {}
    ClientDataSet& ds_;
    std::size_t index_;
};

class ClientDataSet {
public:
    enum class State { Inactive, Browse, Edit };
    using Event = std::function<void(ClientDataSet&)>;
    using ReconcileEvent = std::function<ReconcileAction(ClientDataSet&, UpdateKind, const std::string& error)>;

    explicit ClientDataSet(std::string name = {}, DataSetProvider* provider = nullptr);

    const std::string& Name() const { return name_; }
    DataSetProvider* Provider() const { return provider_; }
    void SetProvider(DataSetProvider* provider) { provider_ = provider; }

    // Parameters sent to the provider on Open: a JSON object by name.
    nlohmann::json& Params() { return params_; }
    void SetParam(const std::string& name, nlohmann::json value) { params_[name] = std::move(value); }

    // The statement sent to the provider on Open in place of its own; empty
    // sends none (the provider must allow a client's statement).
    const std::string& CommandText() const { return commandText_; }
    void SetCommandText(std::string text) { commandText_ = std::move(text); }

    // A read-only dataset refuses Edit and Delete (DbError).
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }

    // A unique index on the fields: a packet or a posted row whose values of
    // those fields repeat another row's is refused (DbError); a refused post
    // leaves the row in edit mode. Empty: no index.
    const std::vector<std::string>& UniqueIndex() const { return uniqueIndex_; }
    void SetUniqueIndex(std::vector<std::string> fields) { uniqueIndex_ = std::move(fields); }

    // Loads the provider's packet for the parameters (and the command text,
    // when there is one); raises when there is no provider (DbError) or the
    // provider fails.
    void Open();
    // Loads a data packet ({"fields": [...], "rows": [...]}); raises DbError
    // when it is not one.
    void SetData(const nlohmann::json& packet);
    // The rows as a data packet (pending changes included).
    nlohmann::json Data() const;
    void Close();

    bool Active() const { return state_ != State::Inactive; }
    State GetState() const { return state_; }

    // Cursor. Moving off a row in edit mode posts it first; when the
    // after-post handler puts it back into edit mode, the move abandons the
    // edit and its change stays in the log.
    std::size_t RecordCount() const { return rows_.size(); }
    bool IsEmpty() const { return rows_.empty(); }
    bool Eof() const { return !Active() || row_ >= rows_.size(); }
    void First();
    void Next();
    std::size_t RecNo() const { return row_; }
    // Moves to the first row whose field equals the value (numbers compared
    // as numbers); answers false and stays put when none does.
    bool Locate(std::string_view field, const nlohmann::json& value);

    // Fields of the current row (case-insensitive names).
    ClientField FieldByName(std::string_view name);  // raises DbError when absent
    bool HasField(std::string_view name) const { return FieldIndex(name) >= 0; }
    std::size_t FieldCount() const { return fields_.size(); }

    // Editing. Edit puts the current row into edit mode; Post records the
    // change in the log and runs AfterPost; Cancel drops the edits not yet
    // posted and runs AfterCancel; Delete records the deletion of the current
    // row and runs AfterDelete.
    void Edit();
    void Post();
    void Cancel();
    void Delete();

    // The change log.
    std::size_t ChangeCount() const { return log_.size(); }
    // Undoes every pending change in memory.
    void CancelUpdates();
    // Sends the pending changes to the provider; answers the number of
    // refused changes. Every refused one goes through OnReconcileError (kept
    // in the log when there is no handler); applied ones leave the log.
    int ApplyUpdates(int maxErrors);

    Event AfterPost, AfterDelete, AfterCancel;
    ReconcileEvent OnReconcileError;

private:
    friend class ClientField;
    struct Row {
        std::uint64_t id;      // stable while rows come and go
        nlohmann::json values;  // an array in field order
    };
    struct Change {
        UpdateKind kind;
        std::uint64_t row;        // the row's id
        std::size_t position;     // where a deleted row stood
        nlohmann::json original;  // the row's values before the change
    };

    int FieldIndex(std::string_view name) const;
    nlohmann::json RowObject(const nlohmann::json& values) const;
    nlohmann::json DeltaChange(const Change& c) const;
    Row* FindRow(std::uint64_t id);
    void Undo(const Change& c);
    void RequireRow() const;
    void RequireWritable() const;
    void LeaveEdit();
    // Raises when a row's key repeats another row's.
    void CheckUnique(const std::vector<Row>& rows, const nlohmann::json& fields) const;

    std::string name_;
    DataSetProvider* provider_ = nullptr;
    std::string commandText_;
    bool readOnly_ = false;
    std::vector<std::string> uniqueIndex_;
    nlohmann::json params_ = nlohmann::json::object();
    nlohmann::json fields_ = nlohmann::json::array();
    std::vector<Row> rows_;
    std::uint64_t nextId_ = 1;
    std::size_t row_ = 0;
    State state_ = State::Inactive;
    nlohmann::json editBuffer_;  // the row before Edit
    std::vector<Change> log_;
};

}  // namespace dms::db
