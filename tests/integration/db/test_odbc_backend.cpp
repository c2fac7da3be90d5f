// The ODBC back end (SQL Server and Oracle in production) run on SQLite's
// ODBC driver: binding and reading values, statements kept and reused,
// transactions, typed errors with their SQLSTATE, cancelling from another
// thread, and destruction with an open transaction.
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include "backends.h"

using namespace dms::db;
using namespace dms::db::detail;
using namespace std::chrono_literals;

namespace {

// Whether unixODBC knows the SQLite 3 driver.
bool HasSqliteDriver() {
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return false;
    // The ODBC version has to be set on the environment before the driver manager accepts other
    // calls on it, such as listing the drivers.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[256], attrs[1024];
    SQLSMALLINT nameLen = 0, attrsLen = 0;
    bool found = false;
    SQLUSMALLINT dir = SQL_FETCH_FIRST;
    // The first call starts the list and later ones move along it until the manager reports no
    // more data. The name compared is the one Open() puts in its connection string.
    while (SQL_SUCCEEDED(SQLDrivers(env, dir, name, sizeof name, &nameLen, attrs, sizeof attrs, &attrsLen))) {
        found = found || std::string(reinterpret_cast<char*>(name)) == "SQLite3";
        dir = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return found;
}

// Each test works on a database file of its own through db_. Calling Open() again gives a second,
// independent connection to the same file.
class OdbcBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip leaves SetUp here with file_ empty and db_ null. TearDown still runs, which is
        // why it checks the name before removing the file.
        if (!HasSqliteDriver()) GTEST_SKIP() << "SQLite's ODBC driver is not installed (libsqliteodbc)";
        // The process id and the test's name keep tests that run at the same time on separate
        // files.
        file_ = (std::filesystem::temp_directory_path() /
                 ("dms_odbc_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db"))
                    .string();
        // A file left by an earlier run under the same name would make CREATE TABLE fail.
        std::filesystem::remove(file_);
        db_ = Open();
        db_->Run(
            "CREATE TABLE T (ID INTEGER PRIMARY KEY, NOME VARCHAR(40), VALOR DOUBLE, GRANDE BIGINT, "
            "MOMENTO TIMESTAMP)",
            {}, RunMode::Execute, nullptr);
    }
    void TearDown() override {
        // The connection is closed before its file is removed.
        db_.reset();
        if (!file_.empty()) std::filesystem::remove(file_);
    }
    std::unique_ptr<Backend> Open() { return OpenOdbc("DRIVER=SQLite3;Database=" + file_, "SQLSERVER"); }
    // A max of 0 reads all the rows; any other value stops the read after that many.
    ResultSet Fetch(Backend& b, const std::string& sql, const std::vector<Value>& params = {}, std::size_t max = 0) {
        ResultSet rs;
        b.Run(sql, params, RunMode::Fetch, &rs, max);
        return rs;
    }
    std::int64_t Exec(const std::string& sql, const std::vector<Value>& params = {}) {
        return db_->Run(sql, params, RunMode::Execute, nullptr);
    }

    std::string file_;
    std::unique_ptr<Backend> db_;
};

TEST_F(OdbcBackendTest, ValuesAreBoundAndReadWithTheirKinds) {
    const double momento = 45000.5;  // 2023-03-15 12:00:00
    EXPECT_EQ(
        Exec("insert into T values (?, ?, ?, ?, ?)", {Value::Integer(1), Value::String("O'Brien"), Value::Double(2.5),
                                                      Value::Int64(9000000000LL), Value::DateTime(momento)}),
        1);
    // A default Value is bound as NULL.
    EXPECT_EQ(Exec("insert into T (ID, NOME) values (?, ?)", {Value::Integer(2), Value()}), 1);
    // The first row is matched by its ID and the second by its null name, so one query covers both
    // a full row and a null.
    const ResultSet rs =
        Fetch(*db_, "select ID, NOME, VALOR, GRANDE, MOMENTO from T where ID = ? or NOME is null order by ID",
              {Value::Integer(1)});
    ASSERT_EQ(rs.columns.size(), 5u);
    EXPECT_EQ(rs.columns[1].name, "NOME");
    ASSERT_EQ(rs.rows.size(), 2u);
    EXPECT_EQ(rs.rows[0][0].AsInteger(), 1);
    EXPECT_EQ(rs.rows[0][1].AsString(), "O'Brien");
    EXPECT_DOUBLE_EQ(rs.rows[0][2].AsFloat(), 2.5);
    // Nine billion does not fit in 32 bits, so a value narrowed on the way in or out would show
    // here.
    EXPECT_EQ(rs.rows[0][3].AsInt64(), 9000000000LL);
    // The tolerance is in days: 1e-6 is a little under a tenth of a second.
    EXPECT_NEAR(rs.rows[0][4].AsDateTime(), momento, 1e-6);
    EXPECT_TRUE(rs.rows[1][1].IsNull());
}

TEST_F(OdbcBackendTest, StatementsAreKeptAndRunAgainWithNewValues) {
    for (int i = 1; i <= 20; ++i)
        Exec("insert into T (ID, NOME) values (?, ?)", {Value::Integer(i), Value::String("n" + std::to_string(i))});
    // Taken after the inserts, so that only statements added by the selects below count.
    const std::size_t kept = db_->CachedStatements();
    for (int i = 1; i <= 20; ++i) {
        const ResultSet rs = Fetch(*db_, "select NOME from T where ID = ?", {Value::Integer(i)});
        ASSERT_EQ(rs.rows.size(), 1u);
        EXPECT_EQ(rs.rows[0][0].AsString(), "n" + std::to_string(i));
    }
    // Twenty runs with different IDs share one text and so add one statement.
    EXPECT_EQ(db_->CachedStatements(), kept + 1);
    // A partly read result leaves nothing open for the next run.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Fetch(*db_, "select ID from T order by ID", {}, 2).rows.size(), 2u);
    // Other kinds of values bind other holders: the same text still works.
    EXPECT_EQ(Fetch(*db_, "select NOME from T where ID = ?", {Value::String("3")}).rows.size(), 1u);
    // A comparison with NULL is never true in SQL, so no row comes back, and no error either.
    EXPECT_EQ(Fetch(*db_, "select NOME from T where ID = ?", {Value()}).rows.size(), 0u);
    db_->ClearStatements();
    EXPECT_EQ(db_->CachedStatements(), 0u);
}

TEST_F(OdbcBackendTest, TransactionsCommitAndRollBack) {
    db_->Begin();
    EXPECT_TRUE(db_->InTransaction());
    Exec("insert into T (ID) values (1)");
    db_->Rollback();
    EXPECT_EQ(Fetch(*db_, "select count(*) from T").rows[0][0].AsInteger(), 0);
    db_->Begin();
    Exec("insert into T (ID) values (2)");
    db_->Commit();
    EXPECT_FALSE(db_->InTransaction());
    EXPECT_EQ(Fetch(*db_, "select count(*) from T").rows[0][0].AsInteger(), 1);
    // No transaction is open any more, and a commit without one is an error rather than a silent
    // no-op.
    EXPECT_THROW(db_->Commit(), DbError);
}

TEST_F(OdbcBackendTest, ErrorsCarryTheDriversTextAndSqlState) {
    try {
        Exec("selec nada");
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_FALSE(e.SqlState().empty());
        EXPECT_NE(std::string(e.what()).find("SQL state"), std::string::npos) << e.what();
        EXPECT_EQ(e.Kind(), DbErrorKind::Other);
    }
    // The failed statement is not kept; a good one runs after it.
    Exec("insert into T (ID) values (1)");
    // The duplicate ID fails while running, not for its syntax, and the next insert must still
    // work.
    EXPECT_THROW(Exec("insert into T (ID) values (1)"), DbError);
    EXPECT_EQ(Exec("insert into T (ID) values (2)"), 1);
}

TEST_F(OdbcBackendTest, CancelStopsARunningStatementFromAnotherThread) {
    const auto start = std::chrono::steady_clock::now();
    // Counting to two billion takes far longer than the test allows, so the query ends in time
    // only if it is cancelled. An empty string means it ran to its end.
    auto done = std::async(std::launch::async, [&]() -> std::string {
        try {
            Fetch(*db_,
                  "WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < 2000000000) "
                  "SELECT count(*) FROM C");
            return "";
        } catch (const DbError& e) {
            return e.what();
        }
    });
    // Gives the statement time to start. Cancel is then repeated every 50 ms, so one that comes
    // too early does no harm.
    std::this_thread::sleep_for(200ms);
    while (done.wait_for(50ms) != std::future_status::ready) db_->Cancel();
    EXPECT_NE(done.get(), "") << "the statement was not cancelled";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The connection must stay usable after a cancelled statement.
    EXPECT_EQ(Fetch(*db_, "select 1").rows.at(0).at(0).AsInteger(), 1);
    // A cancel with nothing running must not carry over to the next statement.
    db_->Cancel();  // nothing running
    EXPECT_EQ(Fetch(*db_, "select 2").rows.at(0).at(0).AsInteger(), 2);
}

TEST_F(OdbcBackendTest, DestroyedWithAnOpenTransactionItRollsBackAndNeverRaises) {
    {
        // The inner scope destroys this connection while its insert is uncommitted and just after
        // a select has run on it.
        auto other = Open();
        other->Begin();
        other->Run("insert into T (ID) values (7)", {}, RunMode::Execute, nullptr);
        Fetch(*other, "select ID from T");
    }
    // Read through the first connection: row 7 must be gone.
    EXPECT_EQ(Fetch(*db_, "select count(*) from T").rows[0][0].AsInteger(), 0);
}

}  // namespace
