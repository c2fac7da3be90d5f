// The kind of a database error per database kind, from the engine's codes
// as each driver reports them (SQL Server and Oracle have no server here).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/db/error_codes.h"

using namespace dms::db;

namespace {

// One status vector as a list, because the code that decides the kind may stand behind others: a
// lost connection is reported after the conflict it interrupted.
struct FbCase {
    const char* what;
    std::vector<long long> codes;  // gds codes of the status vector, in order
    DbErrorKind kind;
};

// The position of a code does not settle the kind. {335544336, 335544721} must give
// ConnectionLost, although its first code alone means Conflict in other rows, so a search that
// stopped at the first known code would fail here. 335545072 follows both a primary key and a
// foreign key error, with different results, so it cannot decide by itself. An empty list gives
// Other.
TEST(ErrorKindFirebird, FromTheStatusVectorCodes) {
    const FbCase cases[] = {
        {"update conflict after a wait", {335544336, 335544451, 335544878}, DbErrorKind::Conflict},
        {"lock conflict on a no-wait transaction", {335544345, 335544336, 335544451}, DbErrorKind::Conflict},
        {"lock time-out", {335544510, 335544336}, DbErrorKind::Conflict},
        {"primary key", {335544665, 335545072}, DbErrorKind::UniqueViolation},
        {"duplicate in a unique index", {335544349}, DbErrorKind::UniqueViolation},
        {"network error", {335544721, 335544727}, DbErrorKind::ConnectionLost},
        {"connection lost to database", {335544741}, DbErrorKind::ConnectionLost},
        {"connection shutdown", {335544856}, DbErrorKind::ConnectionLost},
        {"database shutdown", {335544528}, DbErrorKind::ConnectionLost},
        {"lost connection wins over the conflict it interrupted", {335544336, 335544721}, DbErrorKind::ConnectionLost},
        {"table unknown", {335544569, 335544436, 335544580}, DbErrorKind::Other},
        {"foreign key", {335544466, 335545072}, DbErrorKind::Other},
        {"operation cancelled", {335544794}, DbErrorKind::Other},
        {"no code", {}, DbErrorKind::Other},
    };
    for (const FbCase& c : cases) EXPECT_EQ(FirebirdErrorKind(c.codes), c.kind) << c.what;
}

struct OdbcCase {
    const char* what;
    // The database kind handed to OdbcErrorKind, not the error kind awaited, which is in expected.
    const char* kind;
    const char* sqlState;
    long long native;
    DbErrorKind expected;
};

// SQLSTATE 23000 covers four rows here, and the native number tells them apart: 2627 and 2601 are
// duplicates, while 547 and 515 are Other. Where the native number is 0, the state has to decide,
// as with HYT00 or 08S01.
TEST(ErrorKindOdbc, SqlServerFromSqlStateAndNativeError) {
    const OdbcCase cases[] = {
        {"deadlock victim", "SQLSERVER", "40001", 1205, DbErrorKind::Conflict},
        {"lock request time-out", "SQLSERVER", "HY000", 1222, DbErrorKind::Conflict},
        {"query time-out", "SQLSERVER", "HYT00", 0, DbErrorKind::Conflict},
        {"primary key", "SQLSERVER", "23000", 2627, DbErrorKind::UniqueViolation},
        {"unique index", "SQLSERVER", "23000", 2601, DbErrorKind::UniqueViolation},
        {"foreign key is also 23000", "SQLSERVER", "23000", 547, DbErrorKind::Other},
        {"not null is also 23000", "SQLSERVER", "23000", 515, DbErrorKind::Other},
        {"communication link failure", "SQLSERVER", "08S01", 0, DbErrorKind::ConnectionLost},
        {"connection not open", "SQLSERVER", "08003", 0, DbErrorKind::ConnectionLost},
        {"syntax", "SQLSERVER", "42000", 102, DbErrorKind::Other},
        {"cancelled", "SQLSERVER", "HY008", 0, DbErrorKind::Other},
    };
    for (const OdbcCase& c : cases) EXPECT_EQ(OdbcErrorKind(c.kind, c.sqlState, c.native), c.expected) << c.what;
}

// HY000 comes with 54 as a conflict and with 3113 as a lost connection, so the state is too vague
// and the number decides. The last two rows swap numbers between the servers under HY000, so a
// number looked up without regard to the database kind would show as a false Conflict.
TEST(ErrorKindOdbc, OracleFromTheOraNumber) {
    const OdbcCase cases[] = {
        {"ORA-00060 deadlock", "ORACLE", "40001", 60, DbErrorKind::Conflict},
        {"ORA-08177 cannot serialize", "ORACLE", "S1000", 8177, DbErrorKind::Conflict},
        {"ORA-00054 resource busy", "ORACLE", "HY000", 54, DbErrorKind::Conflict},
        {"ORA-00001 unique constraint", "ORACLE", "23000", 1, DbErrorKind::UniqueViolation},
        {"ORA-02291 parent key not found", "ORACLE", "23000", 2291, DbErrorKind::Other},
        {"ORA-03113 end-of-file on channel", "ORACLE", "HY000", 3113, DbErrorKind::ConnectionLost},
        {"ORA-03114 not connected", "ORACLE", "HY000", 3114, DbErrorKind::ConnectionLost},
        {"ORA-03135 connection lost contact", "ORACLE", "HY000", 3135, DbErrorKind::ConnectionLost},
        {"ORA-12541 no listener", "ORACLE", "08001", 12541, DbErrorKind::ConnectionLost},
        {"ORA-00942 table or view does not exist", "ORACLE", "42S02", 942, DbErrorKind::Other},
        // Numbers mean different things on the two servers.
        {"SQL Server's 1205 is not an Oracle code", "ORACLE", "HY000", 1205, DbErrorKind::Other},
        {"ORA-00060's number is not a SQL Server code", "SQLSERVER", "HY000", 60, DbErrorKind::Other},
    };
    for (const OdbcCase& c : cases) EXPECT_EQ(OdbcErrorKind(c.kind, c.sqlState, c.native), c.expected) << c.what;
}

TEST(ErrorKind, TheMessageNeverDecidesTheKind) {
    // The text has the words of both a conflict and a duplicate key, yet no kind is passed, so the
    // kind stays Other.
    const DbError e("update conflicts with concurrent update; violation of PRIMARY or UNIQUE KEY");
    EXPECT_EQ(e.Kind(), DbErrorKind::Other);
    // The reverse case: the text says nothing of a conflict, so IsConflict() can be true only
    // through the kind passed in.
    const DbError typed("texto qualquer", DbErrorKind::Conflict, 335544336, "40001");
    EXPECT_TRUE(typed.IsConflict());
    EXPECT_STREQ(typed.what(), "texto qualquer");
    EXPECT_EQ(typed.Code(), 335544336);
    EXPECT_EQ(typed.SqlState(), "40001");
    EXPECT_STREQ(DbErrorKindName(DbErrorKind::UniqueViolation), "UniqueViolation");
}

}  // namespace
