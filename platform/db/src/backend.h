// The driver side of a connection: one implementation per client library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dms/db/value.h"

namespace dms::db::detail {

struct ResultSet {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
    // When set, a fetch hands its rows over each time `rows` holds
    // batchRows of them (the call may take them, leaving `rows` empty); a
    // statement that runs again from its start after rows were fetched
    // (a select found to write, run again read-write) first calls onRestart.
    // A driver that reads every row at once may never call onBatch.
    std::size_t batchRows = 0;
    std::function<void(std::vector<std::vector<Value>>&)> onBatch;
    std::function<void()> onRestart;
};

enum class RunMode { Execute, Fetch, Describe };

// The rows of a running statement, read one at a time in the order the
// database sends them. Closing (or destroying) it ends the statement and the
// transaction it opened for itself, if any.
class RowCursor {
public:
    virtual ~RowCursor() = default;
    virtual const std::vector<Column>& Columns() const = 0;
    // The next row into row; false at the end (the statement is then ended).
    virtual bool Fetch(std::vector<Value>& row) = 0;
};

// Prepared statements kept per connection for reuse (least recently used
// dropped first).
inline constexpr std::size_t kStatementCacheSize = 256;

class Backend {
public:
    // Rolls back an open transaction and disconnects; never raises.
    virtual ~Backend() = default;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const = 0;
    // Runs a statement whose parameters are '?' markers, bound in order.
    // Fetch fills out (columns and the rows, at most maxRows of them when
    // maxRows > 0); Describe fills the columns only, running nothing where
    // the driver allows. Without an open transaction the statement commits
    // on its own. The statement is prepared once and kept for the next run
    // of the same text. Answers rows affected (0 for Fetch and Describe).
    virtual std::int64_t Run(const std::string& text, const std::vector<Value>& params, RunMode mode, ResultSet* out,
                             std::size_t maxRows = 0) = 0;
    // Runs a statement and answers its rows as a forward-only cursor. In
    // the open transaction when there is one (the cursor must be read
    // before it ends); otherwise in a read-committed transaction of the
    // cursor's own, ended with the cursor. The backend must outlive it. This
    // default reads every row at once (for drivers without a streaming read).
    virtual std::unique_ptr<RowCursor> OpenCursor(const std::string& text, const std::vector<Value>& params);
    // Cancels the statement that the owning thread is running, if any; the
    // statement fails with a DbError. Callable from any thread; never raises.
    virtual void Cancel() noexcept = 0;
    // Drops every kept prepared statement.
    virtual void ClearStatements() noexcept = 0;
    virtual std::size_t CachedStatements() const noexcept = 0;
};

}  // namespace dms::db::detail
