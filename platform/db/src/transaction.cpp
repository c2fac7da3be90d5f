#include "dms/db/transaction.h"

#include <algorithm>
#include <random>
#include <string>
#include <thread>

#include "dms/db/connection.h"
#include "dms/db/value.h"

namespace dms::db::detail {
namespace {

void RollbackQuietly(Connection& conn) noexcept {
    try {
        if (conn.InTransaction()) conn.Rollback();
    } catch (...) {
    }
}

using Clock = std::chrono::steady_clock;

// The first retry follows at once (the row the attempt waited for has just
// been released); later pauses grow from 2 ms to 50 ms, with jitter so that
// the sessions that met each other do not meet again at once; never past
// the deadline.
class Backoff {
public:
    explicit Backoff(Clock::time_point deadline) : deadline_(deadline) {}
    // False when the time allowed is spent; otherwise pauses and answers true.
    bool Pause() {
        const auto now = Clock::now();
        if (now >= deadline_) return false;
        if (first_) {
            first_ = false;
            return true;
        }
        thread_local std::minstd_rand jitter(std::random_device{}());
        auto wait = pause_ / 2 + std::chrono::microseconds(jitter() % (pause_.count() / 2 + 1));
        wait = std::min<std::chrono::microseconds>(
            wait, std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - now));
        std::this_thread::sleep_for(wait);
        pause_ = std::min<std::chrono::microseconds>(pause_ * 2, std::chrono::milliseconds(50));
        return true;
    }

private:
    Clock::time_point deadline_;
    bool first_ = true;
    std::chrono::microseconds pause_{2000};
};

bool Retriable(const DbError& e, const TransactionOptions& options) {
    return e.IsConflict() || (options.retryUniqueViolations && e.IsUniqueViolation());
}

// Undoes an attempt made under the savepoint; false when that failed too
// (the transaction is then left to the caller as it is).
bool Undo(Connection& conn, const std::string& name) noexcept {
    try {
        conn.RollbackToSavepoint(name);
        conn.ReleaseSavepoint(name);
        return true;
    } catch (...) {
        return false;
    }
}

// Attempts inside the caller's transaction, each under a savepoint named by
// its nesting depth on this thread (work may nest another such call; calls
// one after the other reuse the name, and so its prepared statements).
void RunUnderSavepoints(Connection& conn, const std::function<void()>& work, const TransactionOptions& options) {
    thread_local unsigned depth = 0;
    struct Nested {
        unsigned& d;
        explicit Nested(unsigned& depthRef) : d(depthRef) { ++d; }
        ~Nested() { --d; }
    } nested(depth);
    const std::string name = "DMS_TENTATIVA_" + std::to_string(depth);
    Backoff backoff(Clock::now() + options.retryConflictsFor);
    for (;;) {
        conn.Savepoint(name);
        try {
            work();
            conn.ReleaseSavepoint(name);
            return;
        } catch (const DbError& e) {
            const bool undone = Undo(conn, name);
            if (!undone || !Retriable(e, options) || !backoff.Pause()) throw;
        } catch (...) {
            Undo(conn, name);
            throw;
        }
    }
}

}  // namespace

void RunInTransactionImpl(Connection& conn, const std::function<void()>& work, const TransactionOptions& options) {
    if (conn.InTransaction()) {
        if (options.retryInCallersTransaction) {
            RunUnderSavepoints(conn, work, options);
        } else if (options.savepointInCallersTransaction) {
            TransactionOptions once = options;
            once.retryConflictsFor = std::chrono::milliseconds(0);
            RunUnderSavepoints(conn, work, once);
        } else
            work();
        return;
    }
    Backoff backoff(Clock::now() + options.retryConflictsFor);
    for (;;) {
        conn.StartTransaction();
        try {
            work();
            conn.Commit();
            return;
        } catch (const DbError& e) {
            RollbackQuietly(conn);
            if (!Retriable(e, options) || !backoff.Pause()) throw;
        } catch (...) {
            RollbackQuietly(conn);
            throw;
        }
    }
}

}  // namespace dms::db::detail
