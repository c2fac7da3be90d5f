/*
 * Shares open connections among threads, with one pool for each distinct set of connection
 * settings. Acquire hands out an idle connection or asks the pool's Opener thread for a new one
 * and waits; the Lease gives it back through Give when it ends. total_ counts idle, leased and
 * opening connections and stays within maxSize_. The pool's mutex_ guards the counters and the
 * idle list, while opening, rolling back and closing are done without it, so a slow database does
 * not hold up other callers.
 */
#include "dms/db/connection_pool.h"

#include <map>

#include "dms/db/connection.h"
#include "dms/db/value.h"

namespace dms::db {

namespace {

using Clock = std::chrono::steady_clock;

// What makes two connections reach the same database the same way.
std::string PoolKey(const Connection& c) {
    const DriverSettings& d = c.Driver();
    std::string key = c.Kind();
    for (const std::string* part : {&d.driverName, &d.connectionName, &d.getDriverFunc, &d.libraryName, &d.vendorLib,
                                    &c.OracleOdbcDriver()}) {
        key += '\x1f';
        key += *part;
    }
    for (const std::string& line : d.params) {
        key += '\x1e';
        key += line;
    }
    return key;
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ConnectionPool>> pools;
};

Registry& Pools() {
    static Registry* registry = new Registry;  // outlives every session thread at exit
    return *registry;
}

}  // namespace

// ---------------------------------------------------------------------------
ConnectionPool::Lease::Lease(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> connection)
    : pool_(std::move(pool)), connection_(std::move(connection)) {}

ConnectionPool::Lease::Lease(Lease&& other) noexcept = default;

ConnectionPool::Lease& ConnectionPool::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // The connection held so far goes back to its pool before the other one is taken over.
        Release(true);
        pool_ = std::move(other.pool_);
        connection_ = std::move(other.connection_);
    }
    return *this;
}

ConnectionPool::Lease::~Lease() { Release(true); }

void ConnectionPool::Lease::Discard() { Release(false); }

void ConnectionPool::Lease::Release(bool keep) {
    // After a move or an earlier release the pointers are null, so a connection is given back only
    // once.
    if (pool_ && connection_) pool_->Give(std::move(connection_), keep);
    connection_.reset();
    pool_.reset();
}

// ---------------------------------------------------------------------------
std::shared_ptr<ConnectionPool> ConnectionPool::For(const Connection& model, std::size_t maxSize) {
    Registry& registry = Pools();
    std::lock_guard<std::mutex> g(registry.mutex);
    auto& pool = registry.pools[PoolKey(model)];
    if (!pool) {
        auto copy = model.Clone();
        // maxSize counts only when the pool is created; later calls with the same settings get the
        // existing pool. A size of 0 becomes 1.
        pool.reset(new ConnectionPool(std::move(copy), std::max<std::size_t>(1, maxSize)));
    }
    return pool;
}

void ConnectionPool::CloseAll() {
    std::map<std::string, std::shared_ptr<ConnectionPool>> pools;
    {
        Registry& registry = Pools();
        std::lock_guard<std::mutex> g(registry.mutex);
        // The registry is emptied under its lock but the pools are shut down outside it, since
        // Shutdown may wait for a connection being opened. A later For starts a new pool.
        pools.swap(registry.pools);
    }
    for (auto& [key, pool] : pools) pool->Shutdown();
}

std::size_t ConnectionPool::OpenConnections() {
    Registry& registry = Pools();
    std::lock_guard<std::mutex> g(registry.mutex);
    std::size_t n = 0;
    for (auto& [key, pool] : registry.pools) n += pool->Size();
    return n;
}

ConnectionPool::ConnectionPool(std::unique_ptr<Connection> model, std::size_t maxSize)
    : model_(std::move(model)), maxSize_(maxSize) {}

ConnectionPool::~ConnectionPool() { Shutdown(); }

std::size_t ConnectionPool::Size() const {
    std::lock_guard<std::mutex> g(mutex_);
    return total_;
}

std::size_t ConnectionPool::Idle() const {
    std::lock_guard<std::mutex> g(mutex_);
    return idle_.size();
}

ConnectionPool::Lease ConnectionPool::Acquire(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> g(mutex_);
    const auto deadline = Clock::now() + wait;
    // Only failures after this point concern this caller; an older one must not make a new attempt
    // fail.
    const std::uint64_t failuresBefore = failures_;
    ++waiting_;
    struct Leave {
        std::size_t& waiting;
        // Runs on return and on throw alike, and before the lock is released, because leave was
        // declared after g.
        ~Leave() { --waiting; }
    } leave{waiting_};
    for (;;) {
        if (closed_) throw DbError("O servidor está parando: as conexões ao banco de dados foram fechadas.");
        if (!idle_.empty()) {
            std::unique_ptr<Connection> c = std::move(idle_.back());
            idle_.pop_back();
            return Lease(shared_from_this(), std::move(c));
        }
        if (failures_ != failuresBefore) throw DbError(lastFailure_);
        // One more connection while the callers waiting outnumber those being
        // opened; each caller takes whichever connection is free first.
        if (toOpen_ < waiting_ && total_ < maxSize_) {
            ++toOpen_;
            ++total_;
            if (!opener_.joinable()) opener_ = std::thread([this] { Opener(); });
            wanted_.notify_one();
            continue;
        }
        // A timeout throws only if nothing else happened meanwhile; otherwise the loop goes round
        // and deals with the connection, the failure or the shutdown.
        if (available_.wait_until(g, deadline) == std::cv_status::timeout && idle_.empty() && !closed_ &&
            failures_ == failuresBefore) {
            throw DbError("Nenhuma conexão livre ao banco de dados em " + std::to_string(wait.count()) + " ms.");
        }
    }
}

// An open transaction is rolled back so that the next user starts without it; if that fails, the
// connection is closed instead of kept. The same happens to a lease that comes back after
// Shutdown.
void ConnectionPool::Give(std::unique_ptr<Connection> connection, bool keep) {
    if (keep && connection->InTransaction()) {
        try {
            connection->Rollback();
        } catch (...) {
            keep = false;
        }
    }
    keep = keep && connection->Connected();
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (keep && !closed_) {
            idle_.push_back(std::move(connection));
            available_.notify_one();
            return;
        }
        --total_;
        available_.notify_all();  // a waiting caller may ask for a new one
    }
    connection->Close();
}

void ConnectionPool::Opener() {
    std::unique_lock<std::mutex> g(mutex_);
    for (;;) {
        wanted_.wait(g, [this] { return closed_ || toOpen_ > 0; });
        if (closed_) return;
        std::unique_ptr<Connection> c = model_->Clone();
        // Opening can take long, so it runs unlocked; leases can be given back and taken
        // meanwhile.
        g.unlock();
        std::string failure;
        try {
            c->Open();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        g.lock();
        --toOpen_;
        if (failure.empty() && !closed_) {
            idle_.push_back(std::move(c));
        } else {
            --total_;
            if (!failure.empty()) {
                // The new count tells each caller already waiting that the attempt failed, and
                // lastFailure_ gives them the message.
                ++failures_;
                lastFailure_ = failure;
            }
        }
        available_.notify_all();
        // c is still set only if it was not put in idle_: the open failed or the pool closed
        // during it.
        if (c) {
            g.unlock();
            c->Close();
            c.reset();
            g.lock();
        }
    }
}

void ConnectionPool::Shutdown() {
    std::vector<std::unique_ptr<Connection>> idle;
    {
        std::lock_guard<std::mutex> g(mutex_);
        closed_ = true;
        idle.swap(idle_);
        total_ -= idle.size();
        wanted_.notify_all();
        available_.notify_all();
    }
    // The thread uses this pool through a plain pointer, so it must end before the pool does. A
    // thread cannot join itself, hence the id check.
    if (opener_.joinable() && opener_.get_id() != std::this_thread::get_id()) opener_.join();
    for (auto& c : idle) c->Close();
}

}  // namespace dms::db
