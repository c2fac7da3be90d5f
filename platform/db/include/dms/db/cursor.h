// Rows read one at a time, as the database sends them, for reads too large
// to hold in memory at once:
//
//   db::Cursor c = conn.Query("select * from FIN_TITULO where EMPRESA = :E", {{"E", 1}}).Stream();
//   while (c.Next()) Use(c.Values());
//
// Only the current row is held. The statement runs in the connection's open
// transaction when there is one (read the cursor before that transaction
// ends); otherwise in a read-committed transaction of the cursor's own, so
// it neither starts nor ends anything of the caller's. The connection must
// stay open while the cursor is read; closing the connection ends it.
#pragma once

#include <memory>
#include <vector>

#include "dms/db/query.h"
#include "dms/db/value.h"

namespace dms::db {

namespace detail {
class RowCursor;
}

class Cursor {
public:
    explicit Cursor(std::unique_ptr<detail::RowCursor> rows);
    Cursor(Cursor&&) noexcept;
    Cursor& operator=(Cursor&&) noexcept;
    ~Cursor();

    const std::vector<Column>& Columns() const { return *columns_; }
    // Reads the next row; false at the end (the statement is then ended).
    // Raises DbError as the statement does; the cursor is then ended.
    bool Next();
    // The values of the row the last Next read, in column order.
    const std::vector<Value>& Values() const { return values_; }
    // That row with its column names.
    Row CurrentRow() const { return Row(columns_, values_); }
    // Ends the statement before its last row (does nothing after it).
    void Close() noexcept;

private:
    std::unique_ptr<detail::RowCursor> rows_;
    std::shared_ptr<const std::vector<Column>> columns_;
    std::vector<Value> values_;
};

}  // namespace dms::db
