// Rows streamed from Firebird one at a time: bounded memory, early stop,
// errors, and the caller's transaction and datasets left as they were.
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/db/connection.h"
#include "dms/db/cursor.h"
#include "dms/db/dataset.h"
#include "fb_database.h"

using namespace dms::db;

namespace {

// Streams rows through cursors from a small embedded database and checks what each cursor leaves
// behind. One database serves the whole suite, while each test gets its own connection and an
// emptied table, which it fills with the rows it needs. A cursor comes from a query or a dataset,
// and the tests step it with Next before they read a row. Open transactions are counted in the
// engine's monitoring tables and memory is taken from the process's peak, since the rows
// themselves show neither.
const char* kSchema = R"(
CREATE TABLE LINHA (ID INTEGER NOT NULL PRIMARY KEY, TEXTO VARCHAR(250), VALOR NUMERIC(15,2));
)";

// Peak resident memory of the process so far, in KiB.
long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // The peak never falls, so the difference between two calls shows only growth past the earlier
    // one. A big read must therefore come after the small one it is compared with.
    return u.ru_maxrss;
}

class CursorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = new dbtest::FbDatabase("cursor", kSchema); }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        conn_ = db_->Connect();
        // Rows of an earlier test must go first, because Fill starts again at ID 1 and would break
        // the primary key.
        conn_->ExecuteDirect("DELETE FROM LINHA");
    }
    // Rows 1..n, each with a 200-character text.
    void Fill(int n) {
        // The loop runs inside the engine as one statement. Row 12345 gets VALOR 123.45 and a text
        // padded on the left with x to 200 characters.
        conn_->ExecuteDirect("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " + std::to_string(n) +
                             ") DO BEGIN INSERT INTO LINHA VALUES (:I, LPAD(:I, 200, 'x'), :I * 0.01); "
                             "I = I + 1; END END");
    }
    // Transactions this attachment has open.
    int OpenTransactions() {
        // This query needs a transaction too, so callers compare with an earlier count and not
        // with zero.
        return conn_
            ->Query("select count(*) from MON$TRANSACTIONS where MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                    "and MON$STATE = 1")
            .Scalar<int>();
    }

    static dbtest::FbDatabase* db_;
    std::unique_ptr<Connection> conn_;
};
dbtest::FbDatabase* CursorTest::db_ = nullptr;

TEST_F(CursorTest, ManyRowsAreReadInOrderHoldingOneAtATime) {
    constexpr int kRows = 100000;
    Fill(kRows);
    // The engine's page cache fills on a first read, not counted below.
    ASSERT_EQ(conn_->Query("select count(*) from LINHA where TEXTO <> ''").Scalar<int>(), kRows);

    const long before = PeakKiB();
    Cursor c = conn_->Query("select ID, TEXTO, VALOR from LINHA order by ID").Stream();
    ASSERT_EQ(c.Columns().size(), 3u);
    EXPECT_EQ(c.Columns()[1].name, "TEXTO");
    int n = 0;
    long long sum = 0;
    while (c.Next()) {
        ++n;
        ASSERT_EQ(c.Values()[0].AsInteger(), n);
        sum += c.Values()[1].AsString().size();
        // One row deep in the stream checks the lookup by name: 12345 * 0.01 is 123.45.
        if (n == 12345) {
            EXPECT_DOUBLE_EQ(c.CurrentRow()["VALOR"].AsFloat(), 123.45);
        }
    }
    EXPECT_EQ(n, kRows);
    EXPECT_EQ(sum, 200LL * kRows);
    EXPECT_FALSE(c.Next());
    const long streamed = PeakKiB() - before;
    // The texts alone take 100,000 * 200 bytes, about 19 MiB, so a cursor that kept its rows would
    // pass this bound.
    EXPECT_LT(streamed, 8 * 1024) << "KiB grown while streaming";

    // The same rows read at once do need the memory the bound above excludes.
    const std::size_t all = conn_->Query("select ID, TEXTO, VALOR from LINHA order by ID").Rows().size();
    EXPECT_EQ(all, static_cast<std::size_t>(kRows));
    EXPECT_GT(PeakKiB() - before, 24 * 1024) << "KiB grown reading every row at once";
}

TEST_F(CursorTest, StoppingEarlyEndsTheStatementAndItsTransaction) {
    Fill(50);
    const int idle = OpenTransactions();
    {
        Cursor c = conn_->Query("select ID from LINHA where ID > :Min order by ID", {{"Min", 10}}).Stream();
        ASSERT_TRUE(c.Next());
        EXPECT_EQ(c.Values()[0].AsInteger(), 11);
        EXPECT_EQ(OpenTransactions(), idle + 1);  // the cursor's own
        // The cursor's transaction is not the connection's: the caller could still start one.
        EXPECT_FALSE(conn_->InTransaction());
        // Other statements run on the connection meanwhile.
        EXPECT_EQ(conn_->Execute("update LINHA set VALOR = 0 where ID = 1"), 1);
        ASSERT_TRUE(c.Next());
        EXPECT_EQ(c.Values()[0].AsInteger(), 12);
        c.Close();
        // After Close, Next answers false and does not throw.
        EXPECT_FALSE(c.Next());
        EXPECT_EQ(OpenTransactions(), idle);
    }
    {
        // Dropped without Close.
        Cursor c = conn_->Query("select ID from LINHA").Stream();
        ASSERT_TRUE(c.Next());
    }
    EXPECT_EQ(OpenTransactions(), idle);
    // The same text runs again from the start.
    Cursor again = conn_->Query("select ID from LINHA where ID > :Min order by ID", {{"Min", 48}}).Stream();
    std::vector<int> ids;
    while (again.Next()) ids.push_back(again.Values()[0].AsInteger());
    EXPECT_EQ(ids, (std::vector<int>{49, 50}));
}

TEST_F(CursorTest, ErrorsOnOpenAndMidStreamEndTheCursor) {
    Fill(10);
    const int idle = OpenTransactions();
    EXPECT_THROW(conn_->Query("select NADA from LINHA").Stream(), DbError);
    // The text is valid here, but 'abc' cannot become the integer that ID is compared with.
    EXPECT_THROW(conn_->Query("select ID from LINHA where ID = :A", {{"A", "abc"}}).Stream().Next(), DbError);

    // Rows 1 to 4 divide by 4, 3, 2 and 1; row 5 divides by zero, after four good rows were
    // delivered.
    Cursor c = conn_->Query("select ID, 100 / (5 - ID) as Q from LINHA order by ID").Stream();
    std::vector<int> ids;
    try {
        while (c.Next()) ids.push_back(c.Values()[0].AsInteger());
        ADD_FAILURE() << "no error at the fifth row";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("divide"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
    // The error is raised once; afterwards the cursor is simply at its end.
    EXPECT_FALSE(c.Next());
    EXPECT_EQ(OpenTransactions(), idle);
    EXPECT_EQ(conn_->Query("select count(*) from LINHA").Scalar<int>(), 10);
}

TEST_F(CursorTest, ReadsInsideTheCallersTransactionAndLeavesItAndItsDatasetsOpen) {
    Fill(3);
    SQLDataSet aberto("sdsAberto", conn_.get());
    aberto.SetCommandText("select ID from LINHA order by ID");
    aberto.Open();
    // Moves to row 2, so that a lost position would show below.
    aberto.Next();

    conn_->StartTransaction();
    conn_->Execute("insert into LINHA (ID, TEXTO) values (4, 'pendente')");
    Cursor c = conn_->Query("select TEXTO from LINHA where ID >= :Id order by ID", {{"Id", 3}}).Stream();
    std::vector<std::string> textos;
    while (c.Next()) textos.push_back(c.Values()[0].AsString());
    ASSERT_EQ(textos.size(), 2u);
    EXPECT_EQ(textos[1], "pendente");  // the transaction's own change is seen

    EXPECT_TRUE(conn_->InTransaction());
    EXPECT_TRUE(aberto.Active());
    // Still three: the dataset keeps the rows of its own opening, without the pending fourth.
    EXPECT_EQ(aberto.RecordCount(), 3u);
    EXPECT_EQ(aberto.FieldByName("ID").AsInteger(), 2);
    conn_->Rollback();
    EXPECT_EQ(conn_->Query("select count(*) from LINHA").Scalar<int>(), 3);
}

TEST_F(CursorTest, DatasetCursorRunsBeforeOpenWithItsParametersAndStaysClosed) {
    Fill(5);
    SQLDataSet ds("sdsCursor", conn_.get());
    ds.SetCommandText("select ID from LINHA where ID <= :Max");
    ds.ParamByName("Max").SetInteger(4);
    // The handler adds the lower bound, and Max = 4 must survive the new text, which leaves rows 3
    // and 4.
    ds.SetBeforeOpen([](SQLDataSet& s) { s.SetCommandText(s.CommandText() + " and ID >= 3 order by ID"); });
    Cursor c = ds.OpenCursor();
    EXPECT_FALSE(ds.Active());
    std::vector<int> ids;
    while (c.Next()) ids.push_back(c.Values()[0].AsInteger());
    EXPECT_EQ(ids, (std::vector<int>{3, 4}));
}

TEST_F(CursorTest, ClosingTheConnectionEndsAnOpenCursor) {
    Fill(5);
    Cursor c = conn_->Query("select ID from LINHA").Stream();
    ASSERT_TRUE(c.Next());
    conn_->Close();
    // The first Next after the close reports the lost cursor; the one after it answers false.
    EXPECT_THROW(c.Next(), DbError);
    EXPECT_FALSE(c.Next());
    conn_->Open();
    EXPECT_EQ(conn_->Query("select count(*) from LINHA").Scalar<int>(), 5);
}

}  // namespace
