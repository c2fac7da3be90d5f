/*
 * Holds a query's text, parameters and, once open, its complete result in memory. SetCommandText
 * turns the named markers into a positional text plus a list of which parameter each marker uses;
 * Open, OpenCursor and ExecSQL expand that list into the values they send to the connection's
 * engine. Open stores the rows and builds fields that point back at the dataset, so reading a
 * field yields the value at the current row. An observed open also shows the rows to an observer
 * in batches while they are being fetched.
 */
#include "dms/db/dataset.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <optional>

#include "backend.h"
#include "dms/db/connection.h"
#include "dms/db/cursor.h"
#include "kdt/strings.h"
#include "sql_text.h"

namespace dms::db {

const char* FieldTypeName(FieldType type) {
    switch (type) {
        case FieldType::Integer:
            return "integer";
        case FieldType::BigInt:
            return "bigint";
        case FieldType::Double:
            return "double";
        case FieldType::String:
            return "string";
        case FieldType::Boolean:
            return "boolean";
        case FieldType::Date:
            return "date";
        case FieldType::Time:
            return "time";
        case FieldType::DateTime:
            return "datetime";
        case FieldType::Blob:
            return "blob";
        case FieldType::Memo:
            return "memo";
    }
    // Reached for a value outside the enumerators.
    return "string";
}

Param* ParamList::FindParam(std::string_view name) {
    for (Param& p : items_)
        if (kdt::SameText(p.Name(), name)) return &p;
    return nullptr;
}

// Throws on an unknown name, where FindParam answers null. The reference points into items_, so it
// ends when SetCommandText rebuilds the list.
Param& ParamList::ParamByName(std::string_view name) {
    if (Param* p = FindParam(name)) return *p;
    throw DbError("Parâmetro '" + std::string(name) + "' não encontrado.");
}

const Value& Field::GetValue() const { return owner_->CurrentValue(index_); }

SQLDataSet::SQLDataSet(std::string name, Connection* connection) : name_(std::move(name)), connection_(connection) {}

SQLDataSet::~SQLDataSet() = default;

void SQLDataSet::SetConnection(Connection* connection) {
    // An open result belongs to the old connection, so it is closed, and afterClose_ told, before
    // the switch.
    if (active_) Close();
    connection_ = connection;
}

void SQLDataSet::SetCommandText(std::string text) {
    if (active_) throw DbError(name_ + ": não é possível alterar o comando com o conjunto de dados aberto.");
    if (text == commandText_ && !text.empty()) return;  // same markers, same parameters
    // Parsing comes before any member changes, so a text that fails to parse leaves the old
    // command whole.
    detail::Markers parsed = detail::ParseMarkers(text);
    std::vector<Param> old = std::move(params_.items_);
    params_.items_.clear();
    occurrences_.clear();
    // One parameter for each distinct name, one occurrence for each marker. Markers x, y, x give
    // the parameters x and y and the occurrences 0, 1, 0, so the engine later receives three
    // values. A name also present in the old command keeps its value.
    for (const std::string& n : parsed.names) {
        std::size_t idx = params_.items_.size();
        for (std::size_t k = 0; k < params_.items_.size(); ++k)
            if (kdt::SameText(params_.items_[k].Name(), n)) {
                idx = k;
                break;
            }
        if (idx == params_.items_.size()) {
            Param p(n);
            for (const Param& o : old)
                if (kdt::SameText(o.Name(), n)) {
                    p.SetValue(o.GetValue());
                    break;
                }
            params_.items_.push_back(std::move(p));
        }
        occurrences_.push_back(idx);
    }
    commandText_ = std::move(text);
    positionalText_ = std::move(parsed.text);
}

Connection& SQLDataSet::RequireConnection() const {
    if (!connection_) throw DbError(name_ + ": conjunto de dados sem conexão.");
    return *connection_;
}

void SQLDataSet::Open() { OpenImpl(true); }
void SQLDataSet::Open(RowBatchObserver& observer) { OpenImpl(true, &observer); }
void SQLDataSet::OpenMetadata() { OpenImpl(false); }

Cursor SQLDataSet::OpenCursor() {
    // The handler runs before the connection, text and values are read, so what it sets takes
    // effect in this run. The dataset itself stays closed: the rows belong to the returned cursor.
    if (beforeOpen_) beforeOpen_(*this);
    Connection& conn = RequireConnection();
    if (commandText_.empty()) throw DbError(name_ + ": comando SQL vazio.");
    std::vector<Value> values;
    values.reserve(occurrences_.size());
    for (std::size_t idx : occurrences_) values.push_back(params_.items_[idx].GetValue());
    if (conn.Observed()) conn.Trace(commandText_, ParamNames(), values);
    return Cursor(conn.Engine().OpenCursor(positionalText_, values));
}

namespace {

// The batches of an observed open: kept apart while the observer may read
// them, then joined into the dataset's rows.
class ObservedFetch {
public:
    ObservedFetch(RowBatchObserver& observer, detail::ResultSet& rs) : observer_(observer) {
        // A batch size of 0 is raised to 1, since the engine calls onBatch only for a size above
        // 0.
        rs.batchRows = std::max<std::size_t>(observer.BatchRows(), 1);
        rs.onBatch = [this, &rs](std::vector<std::vector<Value>>& rows) {
            batches_.push_back(std::move(rows));
            // Gives the engine a fresh empty vector; it counts the next batch from this vector's
            // size.
            rows = {};
            rows.reserve(rs.batchRows);
            if (watching_) observer_.Batch(batches_.back(), false);
        };
        rs.onRestart = [this] {
            // The batches shown so far are void because the statement runs again. The observer is
            // told once and gets nothing more, while batches_ still collects the second run.
            if (watching_) observer_.Abandon();
            watching_ = false;
            batches_.clear();
        };
    }
    ~ObservedFetch() {
        // Reached without End when the run threw, so the observer learns that no last batch will
        // come.
        if (watching_ && !done_) observer_.Abandon();
    }

    // The fetch has ended: the rest is the last batch; answers every row in order.
    std::vector<std::vector<Value>> End(std::vector<std::vector<Value>>&& rest) {
        batches_.push_back(std::move(rest));
        if (watching_) observer_.Batch(batches_.back(), true);
        // Set after the observer's last call, so if that call throws, the destructor still reports
        // Abandon.
        done_ = true;
        // Without earlier batches the rows are handed over as they are. Otherwise they are moved,
        // not copied, into one vector: batches of 100, 100 and 50 become 250 rows.
        if (batches_.size() == 1) return std::move(batches_.front());
        std::size_t total = 0;
        for (const auto& b : batches_) total += b.size();
        std::vector<std::vector<Value>> rows;
        rows.reserve(total);
        for (auto& b : batches_)
            for (auto& row : b) rows.push_back(std::move(row));
        batches_.clear();
        return rows;
    }

private:
    RowBatchObserver& observer_;
    std::deque<std::vector<std::vector<Value>>> batches_;  // a deque never moves what it holds
    bool watching_ = true;
    bool done_ = false;
};

}  // namespace

// Nothing happens on an open dataset. With fetch false the statement is only described: the fields
// appear, there are no rows and no trace is made.
void SQLDataSet::OpenImpl(bool fetch, RowBatchObserver* observer) {
    if (active_) return;
    if (beforeOpen_) beforeOpen_(*this);
    Connection& conn = RequireConnection();
    if (commandText_.empty()) throw DbError(name_ + ": comando SQL vazio.");
    std::vector<Value> values;
    values.reserve(occurrences_.size());
    for (std::size_t idx : occurrences_) values.push_back(params_.items_[idx].GetValue());
    detail::ResultSet rs;
    if (fetch && conn.Observed()) conn.Trace(commandText_, ParamNames(), values);
    // Declared after rs so that it is destroyed first, and built in place because the callbacks in
    // rs hold its address.
    std::optional<ObservedFetch> observed;
    if (fetch && observer) observed.emplace(*observer, rs);
    if (fetch) {
        conn.Engine().Run(positionalText_, values, detail::RunMode::Fetch, &rs);
        // What is left in rs.rows is the last batch, possibly empty.
        if (observed) rs.rows = observed->End(std::move(rs.rows));
    } else {
        conn.Engine().Run(positionalText_, values, detail::RunMode::Describe, &rs);
    }
    // Members change only once the run has succeeded, so a failure leaves the dataset closed.
    fields_.clear();
    fields_.reserve(rs.columns.size());
    for (std::size_t i = 0; i < rs.columns.size(); ++i) {
        Field f;
        f.owner_ = this;
        f.index_ = static_cast<int>(i);
        f.name_ = std::move(rs.columns[i].name);
        f.type_ = rs.columns[i].type;
        f.size_ = rs.columns[i].size;
        f.required_ = rs.columns[i].required;
        fields_.push_back(std::move(f));
    }
    rows_ = std::move(rs.rows);
    row_ = 0;
    active_ = true;
    if (afterOpen_) afterOpen_(*this);
}

void SQLDataSet::Close() {
    if (!active_) return;
    // Cleared before the handler runs, so afterClose_ sees a closed dataset. Pointers obtained
    // from FindField end here.
    active_ = false;
    fields_.clear();
    rows_.clear();
    row_ = 0;
    if (afterClose_) afterClose_(*this);
}

std::int64_t SQLDataSet::ExecSQL() {
    Connection& conn = RequireConnection();
    if (commandText_.empty()) throw DbError(name_ + ": comando SQL vazio.");
    std::vector<Value> values;
    values.reserve(occurrences_.size());
    for (std::size_t idx : occurrences_) values.push_back(params_.items_[idx].GetValue());
    // Traced before the run, so a statement that fails is traced too.
    if (conn.Observed()) conn.Trace(commandText_, ParamNames(), values);
    return conn.Engine().Run(positionalText_, values, detail::RunMode::Execute, nullptr);
}

// Names in marker order with repeats, matching the values position by position.
std::vector<std::string> SQLDataSet::ParamNames() const {
    std::vector<std::string> names;
    names.reserve(occurrences_.size());
    for (std::size_t idx : occurrences_) names.push_back(params_.items_[idx].Name());
    return names;
}

Field* SQLDataSet::FindField(std::string_view name) {
    for (Field& f : fields_)
        if (kdt::SameText(f.Name(), name)) return &f;
    return nullptr;
}

Field& SQLDataSet::FieldByName(std::string_view name) {
    if (Field* f = FindField(name)) return *f;
    throw DbError(name_ + ": campo '" + std::string(name) + "' não encontrado.");
}

const Value& SQLDataSet::CurrentValue(int fieldIndex) const {
    static const Value kNull;
    // A closed dataset, an empty result and a position past the last row all read as null, through
    // one shared value that outlives the dataset.
    if (!active_ || row_ >= rows_.size()) return kNull;
    return rows_[row_].at(static_cast<std::size_t>(fieldIndex));
}

}  // namespace dms::db
