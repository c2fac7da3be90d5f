// Runs the Firebird form of every statement of the dialect table on a real
// embedded database made from the schema with its demo data.
#include <gtest/gtest.h>

#include <memory>

#include "compat_banco_cases.h"
#include "dms/schema/create_database.h"
#include "fb_query.h"
#include "kdt/compat_banco.h"

namespace {

// Builds one database for the suite and sends it statements written in several SQL dialects, each
// first turned into Firebird's form by CompatBanco. The first test asks only that the statements
// run, the second compares their rows with known answers, and the third checks that a detour
// through another dialect keeps the result. Rows are compared as text, so numbers and dates appear
// as quoted strings in the expected values. Run() adapts and executes; calling db_->Run directly
// executes the text exactly as given.
class CompatFirebird : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<fbtest::TempDir>();
        dms::schema::CreateDatabase(dir_->path + "/compat.fdb", true);
        db_ = std::make_unique<fbtest::Connection>(dir_->path + "/compat.fdb");
    }
    static void TearDownTestSuite() {
        // The connection closes before the folder that holds its database file is removed.
        db_.reset();
        dir_.reset();
    }
    static std::unique_ptr<fbtest::TempDir> dir_;
    static std::unique_ptr<fbtest::Connection> db_;

    static fbtest::Rows Run(const std::string& sql) { return db_->Run(kdt::CompatBanco(sql, "INTERBASE")); }
};
std::unique_ptr<fbtest::TempDir> CompatFirebird::dir_;
std::unique_ptr<fbtest::Connection> CompatFirebird::db_;

TEST_F(CompatFirebird, EveryAdaptedStatementOfTheTableRuns) {
    // A failed expectation does not stop the loop, so one run reports every statement that fails,
    // with its description and adapted text.
    for (const auto& c : compat_cases::kCases) {
        const std::string sql = kdt::CompatBanco(c.input, "INTERBASE");
        EXPECT_NO_THROW(db_->Run(sql)) << c.what << "\n" << sql;
        // The adapted text of the other kinds, adapted again for Firebird, runs too.
        const std::string fromSqlServer = kdt::CompatBanco(c.sqlserver, "INTERBASE");
        EXPECT_NO_THROW(db_->Run(fromSqlServer)) << c.what << " (from SQL Server)\n" << fromSqlServer;
    }
}

TEST_F(CompatFirebird, ResultsMatchWhatTheStatementMeans) {
    // The number differs from one connection to the next, so only the presence of one row is
    // checked.
    EXPECT_EQ(Run("SELECT @@SPID SID").size(), 1u);
    EXPECT_EQ(Run("select TOP 2 USUARIO from GER_USUARIO order by USUARIO"), (fbtest::Rows{{"0"}, {"1"}}));
    EXPECT_EQ(Run("select USUARIO from GER_USUARIO where ROWNUM <= 1 order by USUARIO"), (fbtest::Rows{{"0"}}));
    EXPECT_EQ(Run("select LOGIN + '-' + CONVERT(varchar, USUARIO) from GER_USUARIO where USUARIO = 2"),
              (fbtest::Rows{{"VENDEDOR-2"}}));
    // In VENDEDOR, "DEDO" begins at position 4 and three characters from position 2 are "END". LEN
    // leaves out trailing blanks, so 'ab  ' gives 2. The last column is not null, so its stored 1
    // wins over 'nada'.
    EXPECT_EQ(Run("select CHARINDEX('DEDO', LOGIN), SUBSTRING(LOGIN, 2, 3), LEN('ab  '), ISNULL(POLITICA_VENDAPC, 'nada') "
                  "from GER_USUARIO where USUARIO = 2"),
              (fbtest::Rows{{"4", "END", "2", "1"}}));
    // The commas around both texts make the search match a whole list item, so 1.2 is not found
    // inside 11.2 or 1.25. Position 5 means that one three-character item stands before it, as in
    // ",1.1,1.2,".
    EXPECT_EQ(Run("select CHARINDEX(',' + '1.2' + ',', ',' + EMPRESA_REVENDA + ',') from GER_PROJETOS where PROJETO = 'P649'"),
              (fbtest::Rows{{"5"}}));
    // Style 103 gives day/month/year and style 108 gives the time.
    EXPECT_EQ(Run("select convert(varchar, CAST('2024-03-07 08:09:05' AS DATETIME), 103) + ' ' + "
                  "convert(varchar, CAST('2024-03-07 08:09:05' AS DATETIME), 108)"),
              (fbtest::Rows{{"07/03/2024 08:09:05"}}));
    // The fraction .9 is cut off, not rounded up to second 06.
    EXPECT_EQ(Run("select convert(varchar, CAST('2024-03-07 08:09:05.9' AS DATETIME), 120)"),
              (fbtest::Rows{{"2024-03-07 08:09:05"}}));
    // Both current times belong to one statement and are the same instant, so the difference is
    // exactly 30.
    EXPECT_EQ(Run("select DATEDIFF(minute, CURRENT_TIMESTAMP, dateadd(minute,30,current_timestamp))"), (fbtest::Rows{{"30"}}));
    // Day 45000 is 15 March 2023, counted from 30 December 1899.
    EXPECT_EQ(Run("select YEAR(" + kdt::DataPSql(45000, "INTERBASE") + ")"), (fbtest::Rows{{"2023"}}));
    // SQL Server's text and date functions give SQL Server's answers (7 January 2024 was a Sunday).
    EXPECT_EQ(Run("select DATEPART(dw, CAST('2024-01-07' AS DATETIME)), DATEPART(dayofyear, CAST('2024-02-01' AS "
                  "DATETIME)), DATEDIFF(week, CAST('2024-01-06' AS DATETIME), CAST('2024-01-07' AS DATETIME)), "
                  "REPLICATE('ab', 3), CONVERT(varchar(8), CAST('2024-03-07' AS DATETIME), 112), "
                  "EOMONTH(CAST('2024-02-10' AS DATETIME)), LEFT('abcdef', 2) + RIGHT('abcdef', 2), "
                  "CONCAT('a', NULL, 1), CHAR(65) + SPACE(2) + 'b', ASCII('A')"),
              (fbtest::Rows{{"1", "32", "1", "ababab", "20240307", "2024-02-29", "abef", "a1", "A  b", "65"}}));
    EXPECT_EQ(Run("select FIRST 2 SKIP 1 USUARIO from GER_USUARIO order by USUARIO"), (fbtest::Rows{{"1"}, {"2"}}));
    // Goes to SQL Server's form and back through Run(), and must still skip user 0 and return the
    // next two.
    EXPECT_EQ(Run(kdt::CompatBanco("select FIRST 2 SKIP 1 USUARIO from GER_USUARIO order by USUARIO", "SQLSERVER")),
              (fbtest::Rows{{"1"}, {"2"}}));
    // The half day is noon. The expected text has exactly 24 characters, the full width of the
    // VARCHAR.
    EXPECT_EQ(Run("select CAST(" + kdt::DataHoraPSql(45000.5, "INTERBASE") + " AS VARCHAR(24))"),
              (fbtest::Rows{{"2023-03-15 12:00:00.0000"}}));
}

// The SQL Server and Oracle forms of the prefix test and of the order of
// nulls, run here, select what the Firebird forms select (an empty prefix
// matches every text that is not null, as Firebird matches it).
TEST_F(CompatFirebird, TheSqlServerAndOracleFormsOfPrefixesAndNullOrderSelectTheSameRows) {
    // N is 'x_1' for user 0, 'xa1' for user 1 and 'VEND' for user 3. User 2 matches no branch and
    // gets null, so it is selected by neither a prefix test nor its negation. Descending order is
    // 1, 0, 3, because 'a' sorts after '_' and small letters after capitals; user 2 goes first or
    // last as the nulls clause says.
    const std::string t =
        "(select USUARIO as K, case USUARIO when 0 then 'x_1' when 1 then 'xa1' when 3 then 'VEND' end as N "
        "from GER_USUARIO where USUARIO <= 3) T";
    const struct {
        std::string sql;
        fbtest::Rows linhas;
    } casos[] = {
        {"select K from " + t + " where N starting with 'VEND' order by K", {{"3"}}},
        {"select K from " + t + " where N not starting with 'VEND' order by K", {{"0"}, {"1"}}},
        // "_" is no pattern.
        {"select K from " + t + " where N starting with 'x_' order by K", {{"0"}}},
        {"select K from " + t + " where N starting with '' order by K", {{"0"}, {"1"}, {"3"}}},
        {"select K from " + t + " where N not starting with '' order by K", {}},
        {"select K from " + t + " where (N || '-') starting with upper('v') order by K", {{"3"}}},
        {"select K from " + t + " order by N desc nulls first, K", {{"2"}, {"1"}, {"0"}, {"3"}}},
        {"select K from " + t + " order by N asc nulls last, K", {{"3"}, {"0"}, {"1"}, {"2"}}},
        {"select K from " + t + " order by N desc nulls last, K", {{"1"}, {"0"}, {"3"}, {"2"}}},
    };
    for (const auto& c : casos) {
        // The Firebird text runs unadapted first, which confirms the expected rows themselves. The
        // loop below then turns it into each other dialect, and Run() brings that form back to
        // Firebird.
        EXPECT_EQ(db_->Run(c.sql), c.linhas) << c.sql;
        for (const char* kind : {"SQLSERVER", "ORACLE"})
            EXPECT_EQ(Run(kdt::CompatBanco(c.sql, kind)), c.linhas) << kdt::CompatBanco(c.sql, kind);
    }
}

}  // namespace
