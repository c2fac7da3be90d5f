// The connection on embedded Firebird: the query API, statements prepared
// once and reused, cancelling a running statement from another thread, and
// closing that never raises.
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "fb_database.h"

using namespace dms::db;
using namespace std::chrono_literals;

namespace {

const char* kSchema = R"(
CREATE TABLE PESSOA (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(60), NASCIMENTO DATE, ULTIMA TIMESTAMP,
  SALDO DOUBLE PRECISION, CODIGO BIGINT, ATIVO BOOLEAN);
CREATE TABLE TRAVA (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER);
INSERT INTO TRAVA VALUES (1, 0);
)";

// A loop that runs for many seconds unless cancelled.
const char* kLongLoop =
    "execute block returns (N bigint) as begin N = 0; while (N < 300000000) do N = N + 1; suspend; end";

class FbConnection : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = new dbtest::FbDatabase("db_connection", kSchema); }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        conn_ = db_->Connect();
        conn_->ExecuteDirect("DELETE FROM PESSOA");
    }
    void Pessoa(int id, const std::string& nome) {
        EXPECT_EQ(conn_->Execute("insert into PESSOA (ID, NOME) values (:Id, :Nome)", {{"Id", id}, {"Nome", nome}}), 1);
    }
    // Statements this attachment holds prepared, as the engine counts them.
    int EngineStatements(Connection& c) {
        return c.QueryRaw("select count(*) from MON$STATEMENTS where MON$ATTACHMENT_ID = CURRENT_CONNECTION")
            .Scalar<int>();
    }

    static dbtest::FbDatabase* db_;
    std::unique_ptr<Connection> conn_;
};
dbtest::FbDatabase* FbConnection::db_ = nullptr;

// Runs `work` on another thread and cancels it until it ends; answers the
// error text it ended with ("" when it finished) and how long it took.
struct Cancelled {
    std::string error;
    std::chrono::steady_clock::duration took;
};
Cancelled RunAndCancel(Connection& conn, const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    auto done = std::async(std::launch::async, [&]() -> std::string {
        try {
            work();
            return "";
        } catch (const DbError& e) {
            return e.what();
        }
    });
    std::this_thread::sleep_for(200ms);
    while (done.wait_for(50ms) != std::future_status::ready) conn.Cancel();
    return {done.get(), std::chrono::steady_clock::now() - start};
}

TEST_F(FbConnection, QueryAnswersAValueARowOrRows) {
    Pessoa(1, "Ana");
    Pessoa(2, "Bruno");
    Pessoa(3, "Carla");
    EXPECT_EQ(conn_->Query("select count(*) from PESSOA where ID >= :Min", {{"Min", 2}}).Scalar<int>(), 2);
    EXPECT_EQ(conn_->Query("select NOME from PESSOA where ID = :Id", {{"id", 2}}).Scalar<std::string>(), "Bruno");
    EXPECT_THROW(conn_->Query("select NOME from PESSOA where ID = 99").Scalar<std::string>(), DbError);
    EXPECT_EQ(conn_->Query("select NOME from PESSOA where ID = 99").OptionalScalar<std::string>(), std::nullopt);
    EXPECT_EQ(conn_->Query("select NASCIMENTO from PESSOA where ID = 1").OptionalScalar<double>(), std::nullopt);

    const Row row = conn_->Query("select ID, NOME from PESSOA where NOME = :Nome", {{"Nome", "Carla"}}).SingleRow();
    EXPECT_EQ(row["id"].AsInteger(), 3);
    EXPECT_EQ(row.Get<std::string>("NOME"), "Carla");
    EXPECT_EQ(row[1].AsString(), "Carla");
    EXPECT_THROW(row["SOBRENOME"], DbError);
    EXPECT_THROW(row[2], DbError);
    EXPECT_THROW(conn_->Query("select ID from PESSOA").SingleRow(), DbError);               // three rows
    EXPECT_THROW(conn_->Query("select ID from PESSOA where ID = 0").SingleRow(), DbError);  // none
    EXPECT_FALSE(conn_->Query("select ID from PESSOA where ID = 0").OptionalRow().has_value());
    EXPECT_THROW(conn_->Query("select ID from PESSOA").OptionalRow(), DbError);

    const std::vector<Row> rows = conn_->Query("select NOME from PESSOA order by ID desc").Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["NOME"].AsString(), "Carla");
    EXPECT_EQ(rows[2]["NOME"].AsString(), "Ana");
    const auto cols = conn_->Query("select ID, NOME from PESSOA where ID = :Id", {{"Id", 1}}).Columns();
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[1].name, "NOME");
    EXPECT_EQ(cols[1].size, 60);

    EXPECT_EQ(conn_->Execute("update PESSOA set NOME = NOME || '!' where ID <= :Max", {{"Max", 2}}), 2);
    EXPECT_EQ(conn_->Execute("delete from PESSOA where ID = :Id", {{"Id", 42}}), 0);
}

TEST_F(FbConnection, ParametersAreBoundByNameWithTheirTypes) {
    const double nascimento = 36526;        // 2000-01-01
    const double ultima = 45000.5 + 0.125;  // 2023-03-15 15:00:00
    EXPECT_EQ(conn_->Execute("insert into PESSOA (ID, NOME, NASCIMENTO, ULTIMA, SALDO, CODIGO, ATIVO) values "
                             "(:Id, :Nome, :Nascimento, :Ultima, :Saldo, :Codigo, :Ativo)",
                             {{"Id", 7},
                              {"Nome", std::string("O'Brien: x' OR '1'='1")},
                              {"Nascimento", Value::Date(nascimento)},
                              {"Ultima", Value::DateTime(ultima)},
                              {"Saldo", 12.5},
                              {"Codigo", 9000000000LL},
                              {"Ativo", true}}),
              1);
    const Row r = conn_
                      ->Query("select * from PESSOA where NOME = :Nome and ID = :Id and ID = :Id",
                              {{"Nome", "O'Brien: x' OR '1'='1"}, {"Id", 7}})
                      .SingleRow();
    EXPECT_EQ(r["NASCIMENTO"].Kind(), ValueKind::Date);
    EXPECT_DOUBLE_EQ(r["NASCIMENTO"].AsDateTime(), nascimento);
    EXPECT_NEAR(r["ULTIMA"].AsDateTime(), ultima, 1e-8);
    EXPECT_DOUBLE_EQ(r["SALDO"].AsFloat(), 12.5);
    EXPECT_EQ(r["CODIGO"].AsInt64(), 9000000000LL);
    EXPECT_TRUE(r["ATIVO"].AsBoolean());

    // Nulls from nullptr and empty optionals; a value set twice keeps the last.
    std::optional<int> none;
    Params p{{"Id", 8}, {"Nome", nullptr}, {"Saldo", none}};
    p.Add("Id", 9);
    EXPECT_EQ(conn_->Execute("insert into PESSOA (ID, NOME, SALDO) values (:Id, :Nome, :Saldo)", p), 1);
    EXPECT_TRUE(conn_->Query("select NOME from PESSOA where ID = 9").SingleRow()["NOME"].IsNull());

    // Every marker needs a value and every value a marker.
    EXPECT_THROW((void)conn_->Query("select ID from PESSOA where ID = :Id"), DbError);
    EXPECT_THROW((void)conn_->Query("select ID from PESSOA where ID = :Id", {{"Id", 1}, {"Outro", 2}}), DbError);
    // Markers inside quotes and comments are text.
    EXPECT_EQ(conn_->Query("select ':Id' /* :X */ from RDB$DATABASE -- :Y\n").Scalar<std::string>(), ":Id");
}

TEST_F(FbConnection, TheConnectionAdaptsToItsKindUnlessToldNotTo) {
    Pessoa(1, "Ana");
    Pessoa(2, "Bruno");
    const std::string top = "select TOP 1 NOME from PESSOA where ID > :Id order by ID";
    EXPECT_EQ(conn_->Adapt(top), "select FIRST 1 NOME from PESSOA where ID > :Id order by ID");
    EXPECT_EQ(conn_->Query(top, {{"Id", 0}}).Scalar<std::string>(), "Ana");
    EXPECT_THROW(conn_->QueryRaw(top, {{"Id", 0}}).Scalar<std::string>(), DbError);
    EXPECT_THROW(conn_->ExecuteRaw("update PESSOA set NOME = ISNULL(NOME, 'x')"), DbError);
    EXPECT_EQ(conn_->Execute("update PESSOA set NOME = ISNULL(NOME, 'x')"), 2);
    // Another kind gives another text (the adapted texts are not mixed up).
    conn_->SetKind("ORACLE");
    EXPECT_EQ(conn_->Adapt("select SYSDATE from DUAL"), "select SYSDATE from DUAL");
    conn_->SetKind("INTERBASE");
    EXPECT_EQ(conn_->Adapt("select SYSDATE from DUAL"), "select CURRENT_TIMESTAMP from RDB$DATABASE");
}

TEST_F(FbConnection, StatementsArePreparedOnceAndReused) {
    Pessoa(1, "Ana");
    const int before = EngineStatements(*conn_);
    const std::size_t cached = conn_->CachedStatements();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(conn_->Query("select NOME from PESSOA where ID = :Id", {{"Id", 1}}).Scalar<std::string>(), "Ana");
        // A dataset with the same text shares the prepared statement.
        SQLDataSet ds("sdsPessoa", conn_.get());
        ds.SetCommandText("select NOME from PESSOA where ID = :Id");
        ds.ParamByName("Id").SetInteger(1);
        ds.Open();
        EXPECT_EQ(ds.FieldByName("NOME").AsString(), "Ana");
    }
    EXPECT_EQ(conn_->CachedStatements(), cached + 1);
    EXPECT_EQ(EngineStatements(*conn_), before + 1);

    // Bounded: the least recently used are dropped.
    for (int i = 0; i < 300; ++i)
        (void)conn_->Query("select " + std::to_string(i) + " from RDB$DATABASE").Scalar<int>();
    EXPECT_EQ(conn_->CachedStatements(), 256u);
    EXPECT_LE(EngineStatements(*conn_), 260);

    // A structure change drops them, so that it never meets its own statements.
    conn_->ExecuteDirect("CREATE TABLE TEMPORARIA (ID INTEGER)");
    EXPECT_EQ(conn_->Execute("insert into TEMPORARIA values (:Id)", {{"Id", 1}}), 1);
    EXPECT_EQ(conn_->Query("select count(*) from TEMPORARIA").Scalar<int>(), 1);
    EXPECT_NO_THROW(conn_->ExecuteDirect("DROP TABLE TEMPORARIA"));
    EXPECT_THROW(conn_->Query("select count(*) from TEMPORARIA").Scalar<int>(), DbError);

    conn_->Close();
    EXPECT_EQ(conn_->CachedStatements(), 0u);
    conn_->Open();
    EXPECT_EQ(conn_->Query("select NOME from PESSOA where ID = :Id", {{"Id", 1}}).Scalar<std::string>(), "Ana");
}

TEST_F(FbConnection, ReadsOutsideATransactionSeeWhatIsCommittedAndHoldNothingBack) {
    auto other = db_->Connect();
    const std::string count = "select count(*) from PESSOA";
    EXPECT_EQ(conn_->Query(count).Scalar<int>(), 0);
    EXPECT_EQ(conn_->Query(count).Scalar<int>(), 0);  // a known select: the kept read transaction
    other->Execute("insert into PESSOA (ID, NOME) values (1, 'Ana')");
    EXPECT_EQ(conn_->Query(count).Scalar<int>(), 1);
    other->StartTransaction();
    other->Execute("insert into PESSOA (ID, NOME) values (2, 'Bia')");
    EXPECT_EQ(conn_->Query(count).Scalar<int>(), 1);  // not committed: not seen, not waited for
    other->Commit();
    EXPECT_EQ(conn_->Query(count).Scalar<int>(), 2);
    // The oldest active transaction moves past the kept read transaction
    // (garbage collection is not held back by it).
    auto oldestActive = [&] { return other->Query("select MON$OLDEST_ACTIVE from MON$DATABASE").Scalar<long long>(); };
    const long long before = oldestActive();
    for (int i = 0; i < 3; ++i) other->Execute("update PESSOA set NOME = NOME where ID = 1");
    EXPECT_EQ(conn_->Query(count).Scalar<int>(), 2);
    EXPECT_GT(oldestActive(), before);
}

TEST_F(FbConnection, SelectsThatWriteStillWriteOutsideATransaction) {
    // A plain select runs read-only once it is known; a select that writes
    // (here an execute block) must keep writing on every run.
    const std::string writing =
        "execute block returns (N integer) as begin "
        "insert into PESSOA (ID, NOME) select coalesce(max(ID), 0) + 1, 'gravado' from PESSOA; "
        "select count(*) from PESSOA into N; suspend; end";
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(conn_->QueryRaw(writing).Scalar<int>(), n);
        EXPECT_EQ(conn_->Query("select count(*) from PESSOA").Scalar<int>(), n);
    }
    conn_->ExecuteDirect("CREATE SEQUENCE SEQ_TESTE");
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(conn_->Query("select next value for SEQ_TESTE from RDB$DATABASE").Scalar<int>(), n);
    conn_->ExecuteDirect("DROP SEQUENCE SEQ_TESTE");
}

TEST_F(FbConnection, AStatementThatFailedRunsAgainAfterTheCauseIsGone) {
    Pessoa(1, "Ana");
    const std::string insert = "insert into PESSOA (ID, NOME) values (:Id, :Nome)";
    EXPECT_THROW(conn_->Execute(insert, {{"Id", 1}, {"Nome", "Outra"}}), DbError);
    EXPECT_EQ(conn_->Execute(insert, {{"Id", 2}, {"Nome", "Bia"}}), 1);
    // The cursor of a partly read result is closed before the next run.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(conn_->Query("select ID from PESSOA order by ID").Scalar<int>(), 1);
}

TEST_F(FbConnection, CancelStopsALongStatementFromAnotherThread) {
    // Twice: the first run prepares it, the second runs it as a known select
    // in the connection's kept read transaction.
    for (int run = 0; run < 2; ++run) {
        const Cancelled c = RunAndCancel(*conn_, [&] { (void)conn_->QueryRaw(kLongLoop).Scalar<long long>(); });
        EXPECT_NE(c.error, "") << "the statement was not cancelled";
        EXPECT_NE(c.error.find("cancel"), std::string::npos) << c.error;
        EXPECT_LT(c.took, 5s);
        EXPECT_EQ(conn_->Query("select count(*) from PESSOA").Scalar<int>(), 0);
    }
    // The connection goes on working, and a cancel with nothing running
    // does not touch the next statement.
    EXPECT_EQ(conn_->Query("select 1 from RDB$DATABASE").Scalar<int>(), 1);
    conn_->Cancel();
    EXPECT_EQ(conn_->Query("select 2 from RDB$DATABASE").Scalar<int>(), 2);
}

TEST_F(FbConnection, CancelEndsAWaitOnALockedRowAndKeepsTheTransaction) {
    auto holder = db_->Connect();
    holder->StartTransaction();
    holder->Execute("update TRAVA set N = N + 1 where ID = 1");
    conn_->StartTransaction();
    Pessoa(5, "Eva");
    const Cancelled c = RunAndCancel(*conn_, [&] { conn_->Execute("update TRAVA set N = N + 10 where ID = 1"); });
    EXPECT_NE(c.error, "");
    EXPECT_LT(c.took, 5s);
    // The cancelled statement is undone; the transaction and its earlier work stay.
    ASSERT_TRUE(conn_->InTransaction());
    EXPECT_EQ(conn_->Query("select count(*) from PESSOA where ID = 5").Scalar<int>(), 1);
    holder->Rollback();
    EXPECT_EQ(conn_->Execute("update TRAVA set N = N + 10 where ID = 1"), 1);
    conn_->Commit();
    EXPECT_EQ(conn_->Query("select N from TRAVA where ID = 1").Scalar<int>(), 10);
    conn_->Execute("update TRAVA set N = 0");
}

TEST_F(FbConnection, CloseAndDestructionNeverRaise) {
    Pessoa(1, "Ana");
    {
        auto c = db_->Connect();
        c->StartTransaction();
        c->Execute("update PESSOA set NOME = 'Alterada' where ID = 1");
        (void)c->Query("select NOME from PESSOA").Rows();
        // Destroyed with an open transaction and prepared statements.
    }
    EXPECT_EQ(conn_->Query("select NOME from PESSOA where ID = 1").Scalar<std::string>(), "Ana");
    auto c = db_->Connect();
    c->StartTransaction();
    c->Execute("update PESSOA set NOME = 'Alterada' where ID = 1");
    EXPECT_NO_THROW(c->Close());
    EXPECT_FALSE(c->Connected());
    EXPECT_NO_THROW(c->Close());
    EXPECT_NO_THROW(c->Cancel());
    EXPECT_THROW((void)c->Query("select 1 from RDB$DATABASE").Scalar<int>(), DbError);
    EXPECT_EQ(conn_->Query("select NOME from PESSOA where ID = 1").Scalar<std::string>(), "Ana");
}

}  // namespace
