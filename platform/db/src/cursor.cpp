/*
 * Gives callers a query's rows one at a time. Cursor pulls from a RowCursor supplied by the engine
 * and releases it at the end of the rows, on an error or on Close. An engine that does not
 * override Backend::OpenCursor reads the whole result first and serves it from memory.
 */
#include "dms/db/cursor.h"

#include "backend.h"

namespace dms::db {

namespace detail {
namespace {

// Rows already read in full, handed out one at a time.
class BufferedCursor final : public RowCursor {
public:
    explicit BufferedCursor(ResultSet rs) : rs_(std::move(rs)) {}
    const std::vector<Column>& Columns() const override { return rs_.columns; }
    bool Fetch(std::vector<Value>& row) override {
        if (next_ >= rs_.rows.size()) return false;
        row = std::move(rs_.rows[next_++]);
        return true;
    }

private:
    ResultSet rs_;
    std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowCursor> Backend::OpenCursor(const std::string& text, const std::vector<Value>& params) {
    ResultSet rs;
    Run(text, params, RunMode::Fetch, &rs);
    return std::make_unique<BufferedCursor>(std::move(rs));
}

}  // namespace detail

// The columns are copied out of rows, which must not be null, so they stay readable after rows_ is
// released.
Cursor::Cursor(std::unique_ptr<detail::RowCursor> rows)
    : rows_(std::move(rows)), columns_(std::make_shared<const std::vector<Column>>(rows_->Columns())) {}
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;
Cursor::~Cursor() = default;

bool Cursor::Next() {
    if (!rows_) return false;
    try {
        if (rows_->Fetch(values_)) return true;
    } catch (...) {
        values_.clear();
        rows_.reset();
        throw;
    }
    values_.clear();
    rows_.reset();
    return false;
}

void Cursor::Close() noexcept {
    rows_.reset();
    values_.clear();
}

}  // namespace dms::db
