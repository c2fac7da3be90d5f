// The process-wide connection pool on embedded Firebird: connections opened
// only when wanted, lent one caller at a time and reused, never more than the
// pool's size, a broken one replaced, a failed open reported to the caller,
// and everything closed when the pools are closed.
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dms/db/connection.h"
#include "dms/db/connection_pool.h"
#include "fb_database.h"

using namespace dms::db;
using namespace std::chrono_literals;

namespace {

const char* kSchema = R"(
CREATE TABLE CONTA (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER);
INSERT INTO CONTA VALUES (1, 0);
)";

class Pool : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = new dbtest::FbDatabase("db_pool", kSchema); }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void TearDown() override { ConnectionPool::CloseAll(); }

    // Attachments to the database, as the engine counts them (this one included).
    static int Attachments() {
        auto c = db_->Connect();
        return c->QueryRaw("select count(*) from MON$ATTACHMENTS where MON$SYSTEM_FLAG = 0").Scalar<int>();
    }
    static std::shared_ptr<ConnectionPool> Make(std::size_t size, std::vector<std::string> extra = {}) {
        return ConnectionPool::For(*db_->Connect(std::move(extra), false), size);
    }

    static dbtest::FbDatabase* db_;
};
dbtest::FbDatabase* Pool::db_ = nullptr;

TEST_F(Pool, OpensOnlyWhenWantedReusesWhatCameBackAndSharesOnePoolPerDatabase) {
    auto pool = Make(3);
    EXPECT_EQ(pool->Size(), 0u);
    EXPECT_EQ(Attachments(), 1);  // nothing opened before the first caller

    Connection* first = nullptr;
    {
        auto lease = pool->Acquire(5s);
        first = &*lease;
        EXPECT_EQ(lease->QueryRaw("select N from CONTA where ID = 1").Scalar<int>(), 0);
    }
    EXPECT_EQ(pool->Idle(), 1u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(&*pool->Acquire(5s), first) << "call " << i;
    EXPECT_EQ(pool->Size(), 1u);
    EXPECT_EQ(Attachments(), 2);

    // The same database the same way: the same pool; another way: another pool.
    EXPECT_EQ(Make(3).get(), pool.get());
    EXPECT_NE(Make(3, {"LockTimeout=2"}).get(), pool.get());
    EXPECT_EQ(ConnectionPool::OpenConnections(), 1u);
}

TEST_F(Pool, ManyCallersAtOnceNeverHoldMoreThanThePoolSize) {
    auto pool = Make(3);
    std::atomic<int> inUse{0};
    std::atomic<int> most{0};
    std::vector<std::future<std::set<Connection*>>> callers;
    for (int t = 0; t < 12; ++t) {
        callers.push_back(std::async(std::launch::async, [&] {
            std::set<Connection*> used;
            for (int i = 0; i < 20; ++i) {
                auto lease = pool->Acquire(20s);
                const int now = ++inUse;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                EXPECT_EQ(lease->QueryRaw("select count(*) from CONTA").Scalar<int>(), 1);
                std::this_thread::sleep_for(1ms);
                used.insert(&*lease);
                --inUse;
            }
            return used;
        }));
    }
    std::set<Connection*> all;
    for (auto& c : callers) {
        auto used = c.get();
        all.insert(used.begin(), used.end());
    }
    EXPECT_LE(all.size(), 3u);
    EXPECT_LE(pool->Size(), 3u);
    EXPECT_EQ(most.load(), 3) << "callers waited while the pool had room";
}

TEST_F(Pool, AFullPoolMakesTheCallerWaitForAConnectionToComeBackOnlyAsLongAsItSaid) {
    auto pool = Make(1);
    auto held = pool->Acquire(5s);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(pool->Acquire(200ms), DbError);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 190ms);

    // Given back while a caller waits: that caller gets it at once.
    auto waiter = std::async(std::launch::async, [&] { return &*pool->Acquire(5s); });
    std::this_thread::sleep_for(100ms);
    Connection* given = &*held;
    held = {};
    EXPECT_EQ(waiter.get(), given);
}

TEST_F(Pool, ABrokenConnectionIsReplacedAndWorkLeftOpenIsRolledBack) {
    auto pool = Make(1);
    {
        auto lease = pool->Acquire(5s);
        lease->StartTransaction();
        lease->ExecuteRaw("update CONTA set N = 99 where ID = 1");
        // Given back in the middle of a transaction: nothing of it stays.
    }
    EXPECT_EQ(db_->Connect()->QueryRaw("select N from CONTA where ID = 1").Scalar<int>(), 0);
    {
        auto lease = pool->Acquire(5s);
        EXPECT_FALSE(lease->InTransaction());
        lease.Discard();
    }
    EXPECT_EQ(pool->Size(), 0u);
    auto again = pool->Acquire(5s);
    EXPECT_EQ(again->QueryRaw("select count(*) from CONTA").Scalar<int>(), 1);
    EXPECT_EQ(pool->Size(), 1u);
}

TEST_F(Pool, AFailedOpenIsTheCallersErrorAndLeavesNoConnectionCounted) {
    auto model = db_->Connect({}, false);
    auto driver = model->Driver();
    driver.params.push_back("DataBase=" + db_->Path() + ".nao-existe");
    model->SetDriver(driver);
    auto pool = ConnectionPool::For(*model, 2);
    try {
        pool->Acquire(10s);
        FAIL() << "a connection to a missing database was lent";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("nao-existe"), std::string::npos) << e.what();
    }
    EXPECT_EQ(pool->Size(), 0u);
}

TEST_F(Pool, ClosingThePoolsClosesIdleConnectionsAtOnceAndLentOnesWhenGivenBack) {
    auto pool = Make(2);
    auto lent = pool->Acquire(5s);
    { auto other = pool->Acquire(5s); }
    EXPECT_EQ(Attachments(), 3);

    ConnectionPool::CloseAll();
    EXPECT_EQ(Attachments(), 2);  // the idle one is gone, the lent one still works
    EXPECT_EQ(lent->QueryRaw("select count(*) from CONTA").Scalar<int>(), 1);
    lent = {};
    EXPECT_EQ(Attachments(), 1);
    EXPECT_THROW(pool->Acquire(1s), DbError);

    // A later use makes a new pool.
    auto fresh = Make(2);
    EXPECT_NE(fresh.get(), pool.get());
    EXPECT_EQ(fresh->Acquire(5s)->QueryRaw("select count(*) from CONTA").Scalar<int>(), 1);
}

}  // namespace
