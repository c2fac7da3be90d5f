// A small process-wide pool of connections to one database, for work that
// runs and commits apart from the session's own transaction (the numbering
// draws). Connections are opened lazily on the pool's own thread, lent one
// caller at a time, given back for the next caller, and closed when the
// pools are closed (the server stopping). A caller waits for whichever comes
// first: a connection another caller gives back, or one the pool opened.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dms::db {

class Connection;

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
public:
    // A connection lent by the pool; given back when the lease ends.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();
        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }
        explicit operator bool() const { return static_cast<bool>(connection_); }
        // The connection is broken: it is closed instead of given back, and
        // the pool opens another when one is wanted.
        void Discard();

    private:
        friend class ConnectionPool;
        Lease(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> connection);
        void Release(bool keep);
        std::shared_ptr<ConnectionPool> pool_;
        std::unique_ptr<Connection> connection_;
    };

    // The process's pool for connections made like `model` (kind, driver
    // settings and ODBC driver; a closed copy is kept to open them), holding
    // at most maxSize connections (the size of the pool's first use wins
    // until the pools are closed).
    static std::shared_ptr<ConnectionPool> For(const Connection& model, std::size_t maxSize);
    // Closes every pool: idle connections at once, lent ones when given back.
    // A later For makes new pools.
    static void CloseAll();
    // Connections open or being opened by every pool.
    static std::size_t OpenConnections();

    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // A connection within wait; raises DbError when none came in time, when
    // opening one failed while this caller waited, or when the pool is closed.
    Lease Acquire(std::chrono::milliseconds wait);
    std::size_t MaxSize() const { return maxSize_; }
    // Connections open or being opened, and those waiting to be lent.
    std::size_t Size() const;
    std::size_t Idle() const;

private:
    ConnectionPool(std::unique_ptr<Connection> model, std::size_t maxSize);
    void Give(std::unique_ptr<Connection> connection, bool keep);
    void Opener();
    void Shutdown();

    std::unique_ptr<Connection> model_;
    const std::size_t maxSize_;
    mutable std::mutex mutex_;
    std::condition_variable available_;  // a connection came back or was opened, or an open failed
    std::condition_variable wanted_;     // the opener has work
    std::vector<std::unique_ptr<Connection>> idle_;
    std::size_t total_ = 0;     // lent, idle and being opened
    std::size_t toOpen_ = 0;    // asked of the opener, not yet opened
    std::size_t waiting_ = 0;   // callers waiting in Acquire
    std::uint64_t failures_ = 0;
    std::string lastFailure_;
    bool closed_ = false;
    std::thread opener_;
};

}  // namespace dms::db
