// Typed database errors from Firebird's own codes, met by two connections on
// one embedded database, and the transaction helper that retries conflicts.
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "fb_database.h"

using namespace dms::db;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// CONTA is reset to two accounts before each test and serves the update conflicts. CHAVE starts
// empty and serves the collisions on a key.
const char* kSchema = R"(
CREATE TABLE CONTA (ID INTEGER NOT NULL PRIMARY KEY, SALDO INTEGER);
CREATE TABLE CHAVE (NOME VARCHAR(20) NOT NULL PRIMARY KEY, VALOR INTEGER);
)";

// One embedded database is created for the whole suite and shared through the static db_, while
// each test gets its own holder_ connection. Because data outlives a test, SetUp puts the rows
// back to a known state, and tests open further connections of their own to act as rivals.
class FbErrors : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = new dbtest::FbDatabase("db_errors", kSchema); }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        holder_ = db_->Connect();
        // No transaction is opened around these statements, and their effect must be visible to
        // other connections, which update the same accounts.
        holder_->ExecuteDirect("DELETE FROM CONTA");
        holder_->ExecuteDirect("DELETE FROM CHAVE");
        holder_->ExecuteDirect("INSERT INTO CONTA VALUES (1, 0)");
        holder_->ExecuteDirect("INSERT INTO CONTA VALUES (2, 0)");
    }
    void TearDown() override {
        // Several tests never end the transaction that HoldAccount opened, and a failed assertion
        // can leave one open too. Rolling back here frees the lock before the next SetUp deletes
        // the same rows.
        if (holder_->InTransaction()) holder_->Rollback();
    }
    // The holder's open transaction keeps account 1 locked.
    void HoldAccount() {
        // The update stays uncommitted on purpose. Account 1 goes from 0 to 1 for the holder
        // alone, and rivals are kept off the row until the test commits or TearDown rolls back.
        holder_->StartTransaction();
        holder_->Execute("update CONTA set SALDO = SALDO + 1 where ID = 1");
    }
    // The error the statement raises (fails the test when there is none).
    static DbError ErrorOf(const std::function<void()>& f) {
        // Only DbError is caught, so an exception of another type goes on to the caller and fails
        // the test there.
        try {
            f();
        } catch (const DbError& e) {
            return e;
        }
        // ADD_FAILURE records the failure without returning, which a function with a return value
        // needs. The placeholder returned after it has kind Other, so checks for a specific kind
        // fail as well.
        ADD_FAILURE() << "no error";
        return DbError("none");
    }
    // This reads through holder_, so it shows what other connections have committed, but also the
    // holder's own pending change while its transaction is open.
    int Saldo(int id) { return holder_->Query("select SALDO from CONTA where ID = :Id", {{"Id", id}}).Scalar<int>(); }

    static dbtest::FbDatabase* db_;
    std::unique_ptr<Connection> holder_;
};
dbtest::FbDatabase* FbErrors::db_ = nullptr;

TEST_F(FbErrors, ALockedRowIsAConflictWhetherWaitedForOrNot) {
    HoldAccount();
    const std::string update = "update CONTA set SALDO = SALDO + 10 where ID = 1";

    // This connection gives up after two seconds, and the holder does not commit meanwhile, so the
    // error can only come from the timeout.
    auto timed = db_->Connect({"LockTimeout=2"});
    const auto start = Clock::now();
    const DbError waited = ErrorOf([&] { timed->Execute(update); });
    // The engine's lock manager checks waits about once a second.
    const auto waitedFor = Clock::now() - start;
    // The bounds leave slack around the two seconds: an immediate failure falls below the lower
    // one, and an ignored timeout runs past the upper one.
    EXPECT_GE(waitedFor, 1s) << "the configured lock wait was not honoured";
    EXPECT_LT(waitedFor, 4s);
    EXPECT_EQ(waited.Kind(), DbErrorKind::Conflict);
    EXPECT_EQ(waited.Code(), 335544336);  // isc_deadlock, the first code of the vector
    // The message is the engine's text, as callers log it.
    EXPECT_NE(std::string(waited.what()).find("update conflicts with concurrent update"), std::string::npos);

    auto nowait = db_->Connect({"WaitOnLocks=False"});
    EXPECT_EQ(ErrorOf([&] { nowait->Execute(update); }).Kind(), DbErrorKind::Conflict);

    // A waiter whose holder commits meets the new version: a conflict too.
    auto waiter = db_->Connect();
    // The update blocks until the holder ends its transaction, so it needs a thread of its own
    // while this one commits. The sleep lets it reach the lock first: an update begun after the
    // commit would meet no rival and raise nothing.
    auto pending = std::async(std::launch::async, [&] { return ErrorOf([&] { waiter->Execute(update); }); });
    std::this_thread::sleep_for(300ms);
    holder_->Commit();
    EXPECT_EQ(pending.get().Kind(), DbErrorKind::Conflict);
}

TEST_F(FbErrors, DuplicateKeysAreUniqueViolationsOtherFailuresAreOther) {
    // SetUp already inserted account 1, so this fails at once, with no other transaction involved.
    const DbError dup = ErrorOf([&] { holder_->Execute("insert into CONTA values (1, 0)"); });
    EXPECT_EQ(dup.Kind(), DbErrorKind::UniqueViolation);
    EXPECT_EQ(dup.Code(), 335544665);  // isc_unique_key_violation
    EXPECT_NE(std::string(dup.what()).find("violation of PRIMARY or UNIQUE KEY"), std::string::npos);

    // A key inserted by a transaction still open, committed while we wait.
    auto other = db_->Connect();
    other->StartTransaction();
    other->Execute("insert into CHAVE values ('A', 1)");
    // The holder's insert waits on the uncommitted key 'A', and the outcome depends on how the
    // other transaction ends. Since it commits, the key is a duplicate and the kind is
    // UniqueViolation, although the statement waited on a lock as a conflict does.
    auto pending = std::async(std::launch::async,
                              [&] { return ErrorOf([&] { holder_->Execute("insert into CHAVE values ('A', 2)"); }); });
    std::this_thread::sleep_for(300ms);
    other->Commit();
    EXPECT_EQ(pending.get().Kind(), DbErrorKind::UniqueViolation);

    // A missing table, a syntax error and a null in a required column. The last breaks a
    // constraint too, but not a unique one. The engine's code is still carried when the kind is
    // Other.
    for (const char* sql :
         {"select * from NAO_EXISTE", "selec 1 from RDB$DATABASE", "insert into CONTA (ID, SALDO) values (NULL, 1)"}) {
        const DbError e = ErrorOf([&] { holder_->Execute(sql); });
        EXPECT_EQ(e.Kind(), DbErrorKind::Other) << sql << ": " << e.what();
        EXPECT_NE(e.Code(), 0) << sql;
    }
    // An error built from text alone, with no engine code, also has kind Other.
    EXPECT_EQ(DbError("do próprio").Kind(), DbErrorKind::Other);
}

TEST_F(FbErrors, RunInTransactionCommitsOnSuccessAndRollsBackOnAnyError) {
    auto c = db_->Connect();
    // The work's return value comes back through the helper, here the count of rows updated.
    EXPECT_EQ(RunInTransaction(c.operator*(), [&] { return c->Execute("update CONTA set SALDO = 7 where ID = 1"); }),
              1);
    EXPECT_FALSE(c->InTransaction());
    EXPECT_EQ(Saldo(1), 7);
    // The work fails after its update with an exception that is not a database error. It must
    // reach the caller with its type unchanged, and the balance must stay 7, not 8.
    EXPECT_THROW(RunInTransaction(*c,
                                  [&] {
                                      c->Execute("update CONTA set SALDO = 8 where ID = 1");
                                      throw std::runtime_error("regra de negócio");
                                  }),
                 std::runtime_error);
    EXPECT_FALSE(c->InTransaction());
    EXPECT_EQ(Saldo(1), 7);
}

TEST_F(FbErrors, InTheCallersTransactionTheWorkJoinsItAndIsNeverRetried) {
    HoldAccount();
    auto c = db_->Connect({"WaitOnLocks=False"});
    c->StartTransaction();
    // Work the caller did before the helper ran. It must outlive the failed run, which the read of
    // 3 further down confirms.
    c->Execute("update CONTA set SALDO = 3 where ID = 2");
    int runs = 0;
    const DbError e = ErrorOf([&] {
        RunInTransaction(*c,
                         [&] {
                             ++runs;
                             c->Execute("update CONTA set SALDO = SALDO + 1 where ID = 1");
                         },
                         {.retryConflictsFor = 5s});
    });
    EXPECT_EQ(e.Kind(), DbErrorKind::Conflict);
    // Without waiting on locks the conflict comes at once, so five seconds would allow many more
    // runs if joining the caller's transaction did not rule them out.
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(c->InTransaction()) << "the caller's transaction is the caller's to end";
    EXPECT_EQ(c->Query("select SALDO from CONTA where ID = 2").Scalar<int>(), 3);
    c->Rollback();
}

TEST_F(FbErrors, WorkThatCanRunAgainIsRetriedInsideTheCallersTransactionWhenAsked) {
    HoldAccount();
    auto c = db_->Connect();  // waits on locks
    c->StartTransaction();
    c->Execute("update CONTA set SALDO = 3 where ID = 2");
    std::atomic<int> runs{0};
    auto done = std::async(std::launch::async, [&] {
        return RunInTransaction(*c,
                                [&] {
                                    ++runs;
                                    // A first attempt's insert is undone with it: no duplicate on the second.
                                    c->Execute("insert into CHAVE values ('T', 1)");
                                    // The first attempt waits here and fails when the holder
                                    // commits a balance of 1. The second sees that committed row
                                    // from within the same transaction and makes it 1 + 10 = 11.
                                    c->Execute("update CONTA set SALDO = SALDO + 10 where ID = 1");
                                    return c->Query("select SALDO from CONTA where ID = 1").Scalar<int>();
                                },
                                {.retryConflictsFor = 10s, .retryInCallersTransaction = true});
    });
    std::this_thread::sleep_for(300ms);
    holder_->Commit();
    EXPECT_EQ(done.get(), 11);
    EXPECT_EQ(runs, 2);
    ASSERT_TRUE(c->InTransaction());
    EXPECT_EQ(c->Query("select count(*) from CHAVE where NOME = 'T'").Scalar<int>(), 1);
    c->Commit();
    EXPECT_EQ(Saldo(1), 11);
    // The caller's update from before the helper was kept when the first attempt was undone, and
    // was committed with the rest.
    EXPECT_EQ(Saldo(2), 3);
}

TEST_F(FbErrors, AConflictIsRetriedOnceTheOtherTransactionCommits) {
    HoldAccount();
    auto c = db_->Connect();  // waits on locks
    std::atomic<int> runs{0};
    auto done = std::async(std::launch::async, [&] {
        return RunInTransaction(*c,
                                [&] {
                                    ++runs;
                                    c->Execute("update CONTA set SALDO = SALDO + 10 where ID = 1");
                                    return c->Query("select SALDO from CONTA where ID = 1").Scalar<int>();
                                },
                                {.retryConflictsFor = 10s});
    });
    std::this_thread::sleep_for(300ms);
    holder_->Commit();
    // The holder's 1 plus 10. An attempt that overwrote the holder's change would give 10.
    EXPECT_EQ(done.get(), 11);
    EXPECT_EQ(runs, 2);
    // Read through another connection, so the helper must have committed by itself.
    EXPECT_EQ(Saldo(1), 11);
}

TEST_F(FbErrors, ConflictsAreRetriedUntilTheDeadlineThenRaised) {
    HoldAccount();
    auto c = db_->Connect({"WaitOnLocks=False"});
    int runs = 0;
    const auto start = Clock::now();
    const DbError e = ErrorOf([&] {
        RunInTransaction(*c,
                         [&] {
                             ++runs;
                             c->Execute("update CONTA set SALDO = SALDO + 10 where ID = 1");
                         },
                         {.retryConflictsFor = 500ms});
    });
    const auto took = Clock::now() - start;
    EXPECT_EQ(e.Kind(), DbErrorKind::Conflict);
    // Attempts fail at once because this connection does not wait and the holder never commits, so
    // several fit into the half second.
    EXPECT_GT(runs, 2);
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 2s);
    EXPECT_FALSE(c->InTransaction());
    // Without time allowed there is one run.
    runs = 0;
    EXPECT_THROW(RunInTransaction(*c,
                                  [&] {
                                      ++runs;
                                      c->Execute("update CONTA set SALDO = SALDO + 10 where ID = 1");
                                  }),
                 DbError);
    EXPECT_EQ(runs, 1);
}

TEST_F(FbErrors, AUniqueViolationIsRetriedOnlyWhenAsked) {
    // Create-when-missing: update, else insert.
    auto upsert = [](Connection& c) {
        // A count of 0 means the key is not visible yet. Two connections can both get 0 and both
        // insert, and the one that loses gets a unique violation.
        if (c.Execute("update CHAVE set VALOR = VALOR + 1 where NOME = 'K'") == 0)
            c.Execute("insert into CHAVE values ('K', 1)");
        return c.Query("select VALOR from CHAVE where NOME = 'K'").Scalar<int>();
    };
    for (bool retryUnique : {false, true}) {
        // The other connection commits 'K' in the first pass, so it has to go before the second.
        holder_->ExecuteDirect("DELETE FROM CHAVE");
        auto other = db_->Connect();
        other->StartTransaction();
        other->Execute("insert into CHAVE values ('K', 1)");
        auto c = db_->Connect();
        std::atomic<int> runs{0};
        // The variant carries either outcome out of the thread as a value, so both passes can be
        // checked after one get().
        auto done = std::async(std::launch::async, [&]() -> std::variant<int, DbError> {
            try {
                return RunInTransaction(*c,
                                        [&] {
                                            ++runs;
                                            return upsert(*c);
                                        },
                                        {.retryConflictsFor = 10s, .retryUniqueViolations = retryUnique});
            } catch (const DbError& e) {
                return e;
            }
        });
        std::this_thread::sleep_for(300ms);
        other->Commit();
        auto result = done.get();
        if (retryUnique) {
            ASSERT_TRUE(std::holds_alternative<int>(result));
            // The first run's insert fails once the rival's 'K' with value 1 is committed. The
            // second run finds that row and updates it to 1 + 1 = 2.
            EXPECT_EQ(std::get<int>(result), 2);
            EXPECT_EQ(runs, 2);
        } else {
            ASSERT_TRUE(std::holds_alternative<DbError>(result));
            EXPECT_EQ(std::get<DbError>(result).Kind(), DbErrorKind::UniqueViolation);
            EXPECT_EQ(runs, 1);
        }
    }
}

}  // namespace
