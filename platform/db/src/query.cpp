/*
 * Executes a statement whose text and values are already fixed, and shapes what comes back as a
 * scalar, a row, a list of rows or a cursor. Building a QueryResult runs nothing: each fetching
 * method goes to the engine again, so two calls mean two executions. The row methods share Fetch
 * and differ in the row limit they pass and in how they treat missing or extra rows. The
 * connection is held by plain pointer and must outlive the QueryResult.
 */
#include "dms/db/query.h"

#include <kdt/strings.h>

#include "backend.h"
#include "dms/db/connection.h"
#include "dms/db/cursor.h"
#include "sql_text.h"

namespace dms::db {

Params::Params(std::initializer_list<NamedParam> list) {
    items_.reserve(list.size());
    // Going through Add makes a repeated name collapse to its last value: {a=1, a=2} leaves one
    // item holding 2.
    for (const NamedParam& p : list) Add(p.name, p.value);
}

Params& Params::Add(std::string name, ParamValue value) {
    for (NamedParam& p : items_) {
        if (kdt::SameText(p.name, name)) {
            p.value = std::move(value.Get());
            return *this;
        }
    }
    items_.emplace_back(std::move(name), std::move(value));
    return *this;
}

// The pointer refers into items_, so a later Add that grows the list can invalidate it.
const Value* Params::Find(std::string_view name) const {
    for (const NamedParam& p : items_)
        if (kdt::SameText(p.name, name)) return &p.value;
    return nullptr;
}

const Value& Row::operator[](std::size_t index) const {
    if (index >= values_.size())
        throw DbError("Coluna " + std::to_string(index) + " fora do resultado (" + std::to_string(values_.size()) +
                      " coluna(s)).");
    return values_[index];
}

const Value* Row::Find(std::string_view column) const {
    const std::vector<Column>& cols = *columns_;
    // Both sizes bound the search, so a short row is not read past its values; with duplicate
    // column names the first match wins.
    for (std::size_t i = 0; i < cols.size() && i < values_.size(); ++i)
        if (kdt::SameText(cols[i].name, column)) return &values_[i];
    return nullptr;
}

const Value& Row::operator[](std::string_view column) const {
    if (const Value* v = Find(column)) return *v;
    throw DbError("Coluna '" + std::string(column) + "' não encontrada no resultado.");
}

struct QueryResult::Fetched {
    // One column list serves the whole result instead of a copy per row.
    std::shared_ptr<const std::vector<Column>> columns;
    std::vector<std::vector<Value>> rows;
};

QueryResult::QueryResult(Connection& connection, std::shared_ptr<const detail::StatementText> text,
                         std::vector<Value> values)
    : connection_(&connection), text_(std::move(text)), values_(std::move(values)) {}

QueryResult::QueryResult(QueryResult&&) noexcept = default;
QueryResult& QueryResult::operator=(QueryResult&&) noexcept = default;
QueryResult::~QueryResult() = default;

QueryResult::Fetched QueryResult::Fetch(std::size_t maxRows) {
    connection_->Trace(text_->adapted, text_->names, values_);
    detail::ResultSet rs;
    connection_->Engine().Run(text_->positional, values_, detail::RunMode::Fetch, &rs, maxRows);
    return {std::make_shared<const std::vector<Column>>(std::move(rs.columns)), std::move(rs.rows)};
}

Value QueryResult::ScalarValue() {
    std::optional<Value> v = OptionalScalarValue();
    if (!v) throw DbError("A consulta não retornou nenhuma linha.");
    return std::move(*v);
}

std::optional<Value> QueryResult::OptionalScalarValue() {
    Fetched f = Fetch(1);
    // No row gives nullopt, while a NULL in the first column is still a Value, so callers can tell
    // the two apart.
    if (f.rows.empty() || f.rows.front().empty()) return std::nullopt;
    return std::move(f.rows.front().front());
}

Row QueryResult::SingleRow() {
    std::optional<Row> row = OptionalRow();
    if (!row) throw DbError("A consulta não retornou nenhuma linha.");
    return std::move(*row);
}

std::optional<Row> QueryResult::OptionalRow() {
    // Two rows are enough to prove the result is not unique: 0 gives nullopt, 1 the row, 2 the
    // error, without asking for the rest.
    Fetched f = Fetch(2);
    if (f.rows.size() > 1) throw DbError("A consulta retornou mais de uma linha.");
    if (f.rows.empty()) return std::nullopt;
    return Row(f.columns, std::move(f.rows.front()));
}

std::optional<Row> QueryResult::FirstRow() {
    Fetched f = Fetch(1);
    if (f.rows.empty()) return std::nullopt;
    return Row(f.columns, std::move(f.rows.front()));
}

std::vector<Row> QueryResult::Rows() {
    Fetched f = Fetch(0);
    std::vector<Row> rows;
    rows.reserve(f.rows.size());
    for (auto& values : f.rows) rows.emplace_back(f.columns, std::move(values));
    return rows;
}

Cursor QueryResult::Stream() {
    connection_->Trace(text_->adapted, text_->names, values_);
    return Cursor(connection_->Engine().OpenCursor(text_->positional, values_));
}

std::vector<Column> QueryResult::Columns() {
    detail::ResultSet rs;
    connection_->Engine().Run(text_->positional, values_, detail::RunMode::Describe, &rs);
    return std::move(rs.columns);
}

}  // namespace dms::db
