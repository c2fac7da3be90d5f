// One way to run work atomically on a connection:
//
//   int n = db::RunInTransaction(conn, [&] { ... return numero; },
//                                {.retryConflictsFor = std::chrono::seconds(15)});
//
// When the caller already has a transaction open on the connection, the work
// runs inside it and nothing is retried: the caller's transaction owns what
// happens to it, so an error reaches the caller as it is. Otherwise the work
// runs in a transaction of its own, committed when the work returns and
// rolled back when it raises; a DbError of kind Conflict (and, when asked,
// UniqueViolation: a "create when missing" that lost the race) runs the whole
// work again in a new transaction after a short pause, until the time allowed
// is spent. Any other error, and the last conflict, reach the caller.
//
// Work whose statements can simply run again inside a read-committed
// transaction (a counter's update, say) may ask for its conflicts to be
// retried inside the caller's transaction too: each attempt then runs under
// a savepoint that undoes it before the next.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace dms::db {

class Connection;

struct TransactionOptions {
    // How long conflicts are retried, counted from the call (0: never).
    std::chrono::milliseconds retryConflictsFor{0};
    // Also retry unique-key violations.
    bool retryUniqueViolations = false;
    // Retry inside the caller's transaction too, each attempt under a savepoint.
    bool retryInCallersTransaction = false;
    // Inside the caller's transaction, run once under a savepoint that undoes
    // the work when it raises: the caller's transaction stays usable and keeps
    // nothing of the failed work (conflicts are not retried there).
    bool savepointInCallersTransaction = false;
};

namespace detail {
void RunInTransactionImpl(Connection& conn, const std::function<void()>& work, const TransactionOptions& options);
}

template <class Work>
auto RunInTransaction(Connection& conn, Work&& work, const TransactionOptions& options = {})
    -> std::invoke_result_t<Work&> {
    using R = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<R>) {
        detail::RunInTransactionImpl(
            conn, [&] { work(); }, options);
    } else {
        std::optional<R> result;
        detail::RunInTransactionImpl(
            conn, [&] { result.emplace(work()); }, options);
        return std::move(*result);
    }
}

}  // namespace dms::db
