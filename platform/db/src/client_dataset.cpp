/*
 * Keeps the rows of a provider's packet in memory as JSON, lets a caller move over them and edit
 * them, and sends the changes back as one batch. Open or SetData fills fields_ and rows_, and
 * ClientField reads and writes the current row in place. Edit copies that row to editBuffer_; Post
 * compares the two and puts the old row in log_, as Delete does for a removed one. ApplyUpdates
 * sends log_ to the provider and keeps what was not accepted, while CancelUpdates undoes it.
 * Changes name their row by id, since positions shift when rows are deleted.
 */
#include "dms/db/client_dataset.h"

#include <algorithm>
#include <cmath>

#include "dms/db/provider.h"
#include "dms/db/value.h"
#include "kdt/strings.h"

namespace dms::db {

using nlohmann::json;

const char* UpdateKindName(UpdateKind kind) {
    switch (kind) {
        case UpdateKind::Modify:
            return "ukModify";
        case UpdateKind::Insert:
            return "ukInsert";
        case UpdateKind::Delete:
            return "ukDelete";
    }
    return "";
}

// --- fields ---------------------------------------------------------------

const std::string& ClientField::Name() const { return ds_.fields_[index_]["name"].get_ref<const std::string&>(); }

// The reference points into rows_, so it must not be held across a delete or a refill. RequireRow
// throws when the set is closed or row_ stands past the last row.
const json& ClientField::Value() const {
    ds_.RequireRow();
    return ds_.rows_[ds_.row_].values[index_];
}

std::string ClientField::AsString() const {
    const json& v = Value();
    if (v.is_null()) return {};
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    if (v.is_number_float()) return kdt::FloatToStr(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    return v.dump();
}

// Floats are rounded by llround, halves away from zero: 2.5 gives 3 and -2.5 gives -3. Null gives
// 0, so a caller that must tell null from zero has to look at Value.
std::int32_t ClientField::AsInteger() const {
    const json& v = Value();
    if (v.is_number_integer()) return static_cast<std::int32_t>(v.get<std::int64_t>());
    if (v.is_number_float()) return static_cast<std::int32_t>(std::llround(v.get<double>()));
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        try {
            return std::stoi(v.get<std::string>());
        } catch (const std::exception&) {
            throw DbError("'" + v.get<std::string>() + "' não é um número inteiro válido (" + Name() + ").");
        }
    }
    return 0;
}

double ClientField::AsFloat() const {
    const json& v = Value();
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        // A decimal comma becomes a point for stod: the text 3,5 is read as 3.5 under the default
        // C locale. The error below quotes the untouched value.
        std::replace(s.begin(), s.end(), ',', '.');
        try {
            return std::stod(s);
        } catch (const std::exception&) {
            throw DbError("'" + v.get<std::string>() + "' não é um número válido (" + Name() + ").");
        }
    }
    return 0;
}

// Writes straight into rows_, so later reads and Data see the new value before Post. Until then
// only editBuffer_ still has the old one.
void ClientField::SetValue(json v) {
    if (ds_.state_ != ClientDataSet::State::Edit)
        throw DbError(ds_.name_ + ": o conjunto de dados não está em modo de edição.");
    ds_.rows_[ds_.row_].values[index_] = std::move(v);
}

// --- the dataset ----------------------------------------------------------

ClientDataSet::ClientDataSet(std::string name, DataSetProvider* provider)
    : name_(std::move(name)), provider_(provider) {}

void ClientDataSet::Open() {
    if (!provider_) throw DbError(name_ + ": conjunto de dados sem provedor.");
    SetData(commandText_.empty() ? provider_->GetRecords(params_) : provider_->GetRecords(params_, commandText_));
}

// Builds the rows in a local vector and checks them before fields_, rows_ or log_ is touched, so a
// refused packet leaves the loaded data as it was. On success, logged changes and an open edit are
// dropped without being sent. A packet without "rows" gives an empty set.
void ClientDataSet::SetData(const json& packet) {
    if (!packet.is_object() || !packet.contains("fields") || !packet["fields"].is_array())
        throw DbError(name_ + ": pacote de dados inválido.");
    for (const json& f : packet["fields"])
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string())
            throw DbError(name_ + ": pacote de dados com campo sem nome.");
    const std::size_t n = packet["fields"].size();
    std::vector<Row> rows;
    if (packet.contains("rows")) {
        if (!packet["rows"].is_array()) throw DbError(name_ + ": pacote de dados inválido.");
        for (const json& r : packet["rows"]) {
            // One value per field is a must: ClientField, RowObject and DeltaChange index the
            // values by field position without checking the length.
            if (!r.is_array() || r.size() != n) throw DbError(name_ + ": linha do pacote de dados inválida.");
            rows.push_back({nextId_++, r});
        }
    }
    CheckUnique(rows, packet["fields"]);
    fields_ = packet["fields"];
    rows_ = std::move(rows);
    log_.clear();
    row_ = 0;
    state_ = State::Browse;
}

json ClientDataSet::Data() const {
    json rows = json::array();
    for (const Row& r : rows_) rows.push_back(r.values);
    return {{"fields", fields_}, {"rows", std::move(rows)}};
}

void ClientDataSet::Close() {
    fields_ = json::array();
    rows_.clear();
    log_.clear();
    row_ = 0;
    state_ = State::Inactive;
}

int ClientDataSet::FieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (kdt::SameText(fields_[i]["name"].get_ref<const std::string&>(), name)) return static_cast<int>(i);
    return -1;
}

ClientField ClientDataSet::FieldByName(std::string_view name) {
    const int i = FieldIndex(name);
    if (i < 0) throw DbError(name_ + ": campo '" + std::string(name) + "' não encontrado.");
    return ClientField(*this, static_cast<std::size_t>(i));
}

// An edit ties editBuffer_ to rows_[row_], so the row has to be posted before row_ moves. If Post
// throws on a duplicate key, the caller stops here, still on the same row and in edit mode.
void ClientDataSet::LeaveEdit() {
    if (state_ != State::Edit) return;
    Post();
    state_ = State::Browse;
}

void ClientDataSet::First() {
    LeaveEdit();
    row_ = 0;
}

void ClientDataSet::Next() {
    LeaveEdit();
    // row_ may reach rows_.size(), which means past the last row; RequireRow then throws until the
    // caller moves back.
    if (row_ < rows_.size()) ++row_;
}

bool ClientDataSet::Locate(std::string_view field, const json& value) {
    LeaveEdit();
    const int i = FieldIndex(field);
    if (i < 0) throw DbError(name_ + ": campo '" + std::string(field) + "' não encontrado.");
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const json& v = rows_[r].values[i];
        // Numbers compare as doubles, so 5 finds 5.0; other values compare as JSON, so the text
        // "5" does not find the number 5. Without a match row_ stays where it was.
        const bool igual = v.is_number() && value.is_number() ? v.get<double>() == value.get<double>() : v == value;
        if (igual) {
            row_ = r;
            return true;
        }
    }
    return false;
}

void ClientDataSet::RequireRow() const {
    if (!Active()) throw DbError(name_ + ": o conjunto de dados está fechado.");
    if (row_ >= rows_.size()) throw DbError(name_ + ": não há registro corrente.");
}

ClientDataSet::Row* ClientDataSet::FindRow(std::uint64_t id) {
    for (Row& r : rows_)
        if (r.id == id) return &r;
    return nullptr;
}

json ClientDataSet::RowObject(const json& values) const {
    json o = json::object();
    for (std::size_t i = 0; i < fields_.size(); ++i) o[fields_[i]["name"].get<std::string>()] = values[i];
    return o;
}

void ClientDataSet::RequireWritable() const {
    if (readOnly_) throw DbError(name_ + ": o conjunto de dados é somente leitura.");
}

// Compares each row's key with those before it. A null equals another null here, so two rows with
// a null key collide, and an index column the packet does not have counts as null in each row.
void ClientDataSet::CheckUnique(const std::vector<Row>& rows, const json& fields) const {
    if (uniqueIndex_.empty()) return;
    std::vector<int> at;
    for (const std::string& f : uniqueIndex_) {
        int found = -1;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (kdt::SameText(fields[i]["name"].get_ref<const std::string&>(), f)) found = static_cast<int>(i);
        at.push_back(found);
    }
    std::vector<json> keys;
    for (const Row& r : rows) {
        json key = json::array();
        for (int i : at) key.push_back(i < 0 ? json() : r.values[static_cast<std::size_t>(i)]);
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            throw DbError(name_ + ": violação de chave no índice único (" + key.dump() + ").");
        keys.push_back(std::move(key));
    }
}

void ClientDataSet::Edit() {
    RequireRow();
    RequireWritable();
    if (state_ == State::Edit) return;
    editBuffer_ = rows_[row_].values;
    state_ = State::Edit;
}

// Checks the key only when the row really changed. An unchanged row logs nothing, yet the set
// still returns to Browse and AfterPost is called.
void ClientDataSet::Post() {
    if (state_ != State::Edit) return;
    Row& r = rows_[row_];
    if (r.values != editBuffer_ && !uniqueIndex_.empty()) CheckUnique(rows_, fields_);  // stays in edit mode
    state_ = State::Browse;
    if (r.values != editBuffer_) {
        // A row changed twice before an apply keeps its first original.
        auto it = std::find_if(log_.begin(), log_.end(),
                               [&](const Change& c) { return c.kind == UpdateKind::Modify && c.row == r.id; });
        if (it == log_.end()) log_.push_back({UpdateKind::Modify, r.id, 0, editBuffer_});
    }
    if (AfterPost) AfterPost(*this);
}

void ClientDataSet::Cancel() {
    if (state_ != State::Edit) return;
    rows_[row_].values = editBuffer_;
    state_ = State::Browse;
    if (AfterCancel) AfterCancel(*this);
}

void ClientDataSet::Delete() {
    RequireRow();
    RequireWritable();
    // Values typed but not posted are thrown away first, so the logged original is a posted row
    // and not a half-edited one.
    if (state_ == State::Edit) {
        rows_[row_].values = editBuffer_;
        state_ = State::Browse;
    }
    const Row r = rows_[row_];
    json original = r.values;
    // Deleting a changed row sends the row as the database still has it.
    auto it = std::find_if(log_.begin(), log_.end(),
                           [&](const Change& c) { return c.kind == UpdateKind::Modify && c.row == r.id; });
    if (it != log_.end()) {
        original = it->original;
        log_.erase(it);
    }
    // The position is the one the row had at this moment, after earlier deletes had already
    // shifted the rows; Undo puts it back there.
    log_.push_back({UpdateKind::Delete, r.id, row_, std::move(original)});
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row_));
    // Deleting the last row moves to the new last one; when none is left, row_ is 0 and RequireRow
    // throws.
    if (row_ >= rows_.size() && row_ > 0) row_ = rows_.size() - 1;
    if (AfterDelete) AfterDelete(*this);
}

void ClientDataSet::Undo(const Change& c) {
    if (c.kind == UpdateKind::Modify) {
        if (Row* r = FindRow(c.row)) r->values = c.original;
    } else if (c.kind == UpdateKind::Delete) {
        // The list may be shorter now than when the row was deleted, so the position is limited to
        // its end.
        const std::size_t at = std::min(c.position, rows_.size());
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), Row{c.row, c.original});
    }
}

void ClientDataSet::CancelUpdates() {
    if (state_ == State::Edit) {
        rows_[row_].values = editBuffer_;
        state_ = State::Browse;
    }
    // Newest first, because each position counts on the deletes before it. From A, B, C, deleting
    // A and then B logs position 0 twice; backwards, B goes in at 0 and then A at 0, giving A, B,
    // C. Forwards the result would be B, A, C.
    for (auto it = log_.rbegin(); it != log_.rend(); ++it) Undo(*it);
    log_.clear();
    if (row_ >= rows_.size()) row_ = rows_.empty() ? 0 : rows_.size() - 1;
}

// Sends the whole original row, but under "values" only the columns that differ from it. A price
// posted as 20 and then as 30 over an original 10 goes out as one change from 10 to 30.
json ClientDataSet::DeltaChange(const Change& c) const {
    json change{{"state", c.kind == UpdateKind::Delete ? "delete" : "modify"}, {"original", RowObject(c.original)}};
    if (c.kind == UpdateKind::Modify) {
        json values = json::object();
        for (const Row& r : rows_) {
            if (r.id != c.row) continue;
            for (std::size_t i = 0; i < fields_.size(); ++i)
                if (r.values[i] != c.original[i]) values[fields_[i]["name"].get<std::string>()] = r.values[i];
        }
        change["values"] = std::move(values);
    }
    return change;
}

// Returns the provider's error count, or 0 without calling it when nothing is logged. Accepted
// changes leave log_; refused ones stay for the next call unless the handler answers Cancel, which
// restores the row.
int ClientDataSet::ApplyUpdates(int maxErrors) {
    if (!provider_) throw DbError(name_ + ": conjunto de dados sem provedor.");
    if (state_ == State::Edit) Post();
    if (log_.empty()) return 0;
    json changes = json::array();
    for (const Change& c : log_) changes.push_back(DeltaChange(c));
    const json answer = provider_->ApplyUpdates({{"fields", fields_}, {"changes", std::move(changes)}}, maxErrors);
    const int errorCount = answer.value("errorCount", 0);
    // A negative maxErrors sets no limit. With maxErrors 0, one error is enough to undo the batch;
    // with 2, the third is.
    const bool undone = maxErrors >= 0 && errorCount > maxErrors;

    std::vector<std::pair<std::size_t, std::string>> refused;
    for (const json& e : answer["errors"]) refused.emplace_back(e["index"].get<std::size_t>(), e["message"].get<std::string>());
    std::vector<Change> kept;
    for (std::size_t i = 0; i < log_.size(); ++i) {
        // An error's index is a position in "changes", which was filled in the order of log_, so i
        // matches both.
        auto err = std::find_if(refused.begin(), refused.end(), [&](const auto& p) { return p.first == i; });
        if (err == refused.end()) {
            if (undone) kept.push_back(log_[i]);  // written, then rolled back with the rest
            continue;
        }
        const Change c = log_[i];
        ReconcileAction action = ReconcileAction::Skip;
        if (OnReconcileError) {
            // The handler sees the refused row as the current one when it is still shown.
            for (std::size_t r = 0; r < rows_.size(); ++r)
                if (rows_[r].id == c.row) row_ = r;
            action = OnReconcileError(*this, c.kind, err->second);
        }
        if (action == ReconcileAction::Cancel)
            Undo(c);
        else
            kept.push_back(c);
    }
    log_ = std::move(kept);
    return errorCount;
}

}  // namespace dms::db
