/*
 * Checks the rewriting of SQL text between the dialects of Firebird (named INTERBASE here), SQL
 * Server and Oracle. A shared case table is run through every kind, first for the expected text
 * and then to see that adapting a result again changes nothing. The later tests take one rule
 * each, with equal weight on what must stay as written: quoted text, comments, unknown kinds and
 * constructs with no counterpart. Date literals per kind and the reduction of blanks are checked
 * at the end.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "compat_banco_cases.h"
#include "kdt/compat_banco.h"
#include "kdt/dates.h"

namespace {

// The order is tied to Expected(), which picks the column by index: 0 Firebird, 1 SQL Server, 2
// Oracle. Reordering one without the other compares against the wrong dialect.
const char* const kKinds[] = {"INTERBASE", "SQLSERVER", "ORACLE"};

const char* Expected(const compat_cases::Case& c, int kind) {
    return kind == 0 ? c.firebird : kind == 1 ? c.sqlserver : c.oracle;
}

TEST(CompatBanco, AdaptsEachConstructToEachKind) {
    for (const auto& c : compat_cases::kCases)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(kdt::CompatBanco(c.input, kKinds[k], 1, false), Expected(c, k)) << c.what << " / " << kKinds[k];
}

TEST(CompatBanco, IsIdempotentAndBindTimeGivesTheSameText) {
    for (const auto& c : compat_cases::kCases)
        for (const char* kind : kKinds) {
            // This result is the reference for both checks below: fed back in, it must come out
            // unchanged, and the call with 2 in place of 1 must reach the same text from the
            // original input.
            const std::string once = kdt::CompatBanco(c.input, kind, 1, true);
            EXPECT_EQ(kdt::CompatBanco(once, kind, 1, false), once) << c.what << " / " << kind;
            EXPECT_EQ(kdt::CompatBanco(c.input, kind, 2, false), once) << c.what << " / " << kind;
        }
}

// Blanks around the kind are ignored as well as its case. An unknown or empty kind is no error:
// the text comes back as it went in.
TEST(CompatBanco, KindIsMatchedWithoutCaseAndUnknownKindsKeepTheText) {
    const char* sql = "SELECT TOP 1 ISNULL(NOME, '') FROM GER_USUARIO";
    EXPECT_EQ(kdt::CompatBanco(sql, " interbase "), "SELECT FIRST 1 COALESCE(NOME, '') FROM GER_USUARIO");
    EXPECT_EQ(kdt::CompatBanco(sql, "POSTGRES"), sql);
    EXPECT_EQ(kdt::CompatBanco(sql, ""), sql);
}

TEST(CompatBanco, ParametersLiteralsAndCommentsStayAsWritten) {
    // Markers that look like the rewritten constructs inside the protected parts.
    const std::string sql =
        "select :GETDATE, ':ISNULL(a,b) TOP 1', \"WITH (NOLOCK)\" /* SYSDATE + 'x' */ from T where A = :Top1 "
        "and B = 'O''Brien + ''x''' -- len(x) from dual\n";
    // Outside the parameters, quotes and comments this statement has nothing to adapt, so any
    // difference means that a protected part was touched.
    const std::string fb = kdt::CompatBanco(sql, "INTERBASE");
    EXPECT_EQ(fb, sql);
    EXPECT_EQ(kdt::CompatBanco(sql, "SQLSERVER"), sql);
    EXPECT_EQ(kdt::CompatBanco(sql, "ORACLE"), sql);
    // An unterminated literal or comment is kept whole, not rewritten.
    EXPECT_EQ(kdt::CompatBanco("select 'abc + ISNULL(", "SQLSERVER"), "select 'abc + ISNULL(");
    EXPECT_EQ(kdt::CompatBanco("select 1 /* ISNULL(a,b)", "SQLSERVER"), "select 1 /* ISNULL(a,b)");
}

// The calls nest three deep, and each level must be adapted inside the result of the one around
// it. Len becomes a length of the right-trimmed text because SQL Server's LEN does not count
// trailing blanks. Words that need no change, such as sElEcT, keep their case. When the NOLOCK
// hint goes, one of the blanks around it goes too.
TEST(CompatBanco, KeywordsMatchInAnyCaseAndNestedCallsAreAdapted) {
    EXPECT_EQ(kdt::CompatBanco("sElEcT Top 3 IsNull(SubString(A, 1, Len(B)), 'x') FrOm T", "INTERBASE"),
              "sElEcT FIRST 3 COALESCE(SUBSTRING(A FROM 1 FOR CHAR_LENGTH(TRIM(TRAILING FROM B))), 'x') FrOm T");
    EXPECT_EQ(kdt::CompatBanco("select a from t with (nolock) join u WITH(NOLOCK) on 1 = 1", "ORACLE"),
              "select a from t join u on 1 = 1");
}

// A plus sign may be an addition, so it becomes || only if some operand of its chain is known to
// be text: a literal, a cast to VARCHAR, a call such as LEFT, or a group already found to be text.
// In A + 'x' + B + C the one literal turns all three signs, while A + B stays. LEFT before JOIN is
// no call and must not be taken for one.
TEST(CompatBanco, ConcatenationRuleIsConservative) {
    const struct { const char* in; const char* fb; } cases[] = {
        {"select A + B from T", "select A + B from T"},                         // two columns: unknown, kept
        {"select A + 'x' + B + C from T", "select A || 'x' || B || C from T"},  // one literal: the whole chain
        {"select A + 1 * 'x' from T", "select A + 1 * 'x' from T"},             // "*" ends the chain
        {"select CAST(A AS VARCHAR(5)) + B from T", "select CAST(A AS VARCHAR(5)) || B from T"},
        {"select (A + 'x') + B from T", "select (A || 'x') || B from T"},
        {"select A + (B + C) from T", "select A + (B + C) from T"},
        {"select -A + +B from T", "select -A + +B from T"},
        {"select A || B from T", "select A || B from T"},
        {"select LEFT(A, 2) + RIGHT(B, 2) from T", "select LEFT(A, 2) || RIGHT(B, 2) from T"},
        {"select A from T LEFT JOIN U ON 1 = 1", "select A from T LEFT JOIN U ON 1 = 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(kdt::CompatBanco(c.in, "INTERBASE"), c.fb) << c.in;
    // The other direction needs no such evidence, because || always joins text.
    EXPECT_EQ(kdt::CompatBanco("select A || B || 'c' from T", "SQLSERVER"), "select A + B + 'c' from T");
}

TEST(CompatBanco, TopInSubqueriesAndPercentIsKept) {
    // Oracle numbers rows before it sorts them, so the ORDER BY has to stay in an inner select
    // with ROWNUM tested outside it. A ROWNUM test beside the ORDER BY would take some row and not
    // the first in order.
    EXPECT_EQ(kdt::CompatBanco("select * from T where A = (select top 1 B from U order by C)", "ORACLE"),
              "select * from T where A = (SELECT * FROM (SELECT B from U order by C) WHERE ROWNUM <= 1)");
    EXPECT_EQ(kdt::CompatBanco("select * from T where A = (select top 1 B from U order by C)", "INTERBASE"),
              "select * from T where A = (select FIRST 1 B from U order by C)");
    // TOP n PERCENT and TOP n WITH TIES have no form elsewhere: left as written.
    for (const char* kind : {"INTERBASE", "ORACLE", "SQLSERVER"}) {
        EXPECT_EQ(kdt::CompatBanco("select top 10 percent A from T", kind), "select top 10 percent A from T") << kind;
        EXPECT_EQ(kdt::CompatBanco("select top 3 with ties A from T order by A", kind),
                  "select top 3 with ties A from T order by A")
            << kind;
        EXPECT_EQ(kdt::CompatBanco("delete top (10) percent from T", kind), "delete top (10) percent from T") << kind;
    }
    // The count may be a parenthesised parameter, which is carried over untouched.
    EXPECT_EQ(kdt::CompatBanco("select first (:N) A from T", "SQLSERVER"), "select TOP (:N) A from T");
}

TEST(CompatBanco, AChangeWithoutAnAliasKeepsItsForm) {
    // The words that follow the table name here, such as set, where, rows, plan and matching, must
    // not be mistaken for an alias. In the second statement X is an alias of the subquery, not of
    // the table being updated.
    for (const char* sql : {"update GER_USUARIO set NOME = 'x' where USUARIO = 1",
                            "update GER_USUARIO set NOME = (select max(X.NOME) from GER_USUARIO X) where USUARIO = 1",
                            "delete from GER_USUARIO where USUARIO = 1", "delete from GER_LOG_ERRO rows 1",
                            "delete from GER_LOG_ERRO plan (GER_LOG_ERRO natural)",
                            "update or insert into GER_USUARIO (USUARIO) values (1) matching (USUARIO)"})
        for (const char* kind : {"INTERBASE", "SQLSERVER", "ORACLE"})
            EXPECT_EQ(kdt::CompatBanco(sql, kind), sql) << kind;
    // A FROM that names another table than the alias' is SQL Server's own join form, kept.
    const char* join = "update A set A.NOME = B.NOME from GER_USUARIO A, GER_USUARIO B where B.USUARIO = 0";
    EXPECT_EQ(kdt::CompatBanco(join, "INTERBASE"), join);
}

// A prefix test whose side is more than one token, call or group has no
// form on SQL Server and Oracle: it is refused, naming STARTING WITH, rather
// than rewritten around part of the side. Firebird reads its own form.
TEST(CompatBanco, APrefixTestOfAnOperatorExpressionIsRefused) {
    for (const char* sql : {
             "select 1 from GER_USUARIO where NOME || SOBRENOME starting with 'A_%'",
             "select 1 from GER_USUARIO where NOME starting with 'A' || :x",
             "select 1 from GER_USUARIO where NOME not starting with :x || 'A'",
             "select 1 from GER_USUARIO where USUARIO + 1 starting with '1'",
             "select 1 from GER_USUARIO where upper(NOME) starting with 'A' collate PT_BR",
             "select 1 from GER_USUARIO where case when 1 = 1 then NOME end starting with 'A'",
             "select 1 from GER_USUARIO where starting with 'A'",
             "select 1 from GER_USUARIO where NOME starting with",
         }) {
        EXPECT_NO_THROW((void)kdt::CompatBanco(sql, "INTERBASE")) << sql;
        for (const char* kind : {"SQLSERVER", "ORACLE"}) {
            // A try block is used instead of EXPECT_THROW so that a statement wrongly accepted is
            // shown with the text it became, and so that the message can be read. The message has
            // to begin with STARTING WITH, not merely contain it.
            try {
                const std::string adaptado = kdt::CompatBanco(sql, kind);
                ADD_FAILURE() << kind << ": " << sql << " became " << adaptado;
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()).rfind("STARTING WITH", 0), 0u) << e.what();
            }
        }
    }
    // Inside parentheses, the same expressions are one side each.
    EXPECT_EQ(kdt::CompatBanco("select 1 from T where (A || B) starting with ('A' || :x) and C = 1", "SQLSERVER"),
              "select 1 from T where (LEFT((A + B), LEN(('A' + :x) + '.') - 1) = ('A' + :x)) and C = 1");
}

TEST(DataPSql, DateAndDateTimeLiteralsPerKind) {
    // The time of day is set on purpose: DataPSql must drop it, while DataHoraPSql must write it,
    // or 00:00:00 for a bare date. SQL Server gets 20240131 without separators because that form
    // is read alike under every language setting; style 120 fixes the order of the parts in the
    // same way.
    const double d = kdt::EncodeDateTime(2024, 1, 31, 13, 5, 9, 0);
    EXPECT_EQ(kdt::DataPSql(d, "INTERBASE"), "DATE '2024-01-31'");
    EXPECT_EQ(kdt::DataPSql(d, "SQLSERVER"), "'20240131'");
    EXPECT_EQ(kdt::DataPSql(d, "ORACLE"), "TO_DATE('2024-01-31', 'YYYY-MM-DD')");
    EXPECT_EQ(kdt::DataHoraPSql(d, "INTERBASE"), "TIMESTAMP '2024-01-31 13:05:09'");
    EXPECT_EQ(kdt::DataHoraPSql(d, "SQLSERVER"), "convert(datetime, '2024-01-31 13:05:09', 120)");
    EXPECT_EQ(kdt::DataHoraPSql(d, "ORACLE"), "TO_DATE('2024-01-31 13:05:09', 'YYYY-MM-DD HH24:MI:SS')");
    EXPECT_EQ(kdt::DataHoraPSql(kdt::EncodeDate(1999, 12, 1), "interbase"), "TIMESTAMP '1999-12-01 00:00:00'");
}

// A run may mix blanks, tabs and line breaks and becomes one blank, while the three blanks inside
// 'a   b' stay. Blanks at the ends are reduced too, but vanish only when the second argument is
// true: "  a  b  " gives "a b" with it and " a b " without.
TEST(RetiraEspacosExtras, ReducesRunsOfBlanksOutsideQuotedText) {
    EXPECT_EQ(kdt::RetiraEspacosExtras("select  a,\n\t b   from t where x = 'a   b'"),
              "select a, b from t where x = 'a   b'");
    EXPECT_EQ(kdt::RetiraEspacosExtras("  a  b  ", true), "a b");
    EXPECT_EQ(kdt::RetiraEspacosExtras("  a  b  "), " a b ");
    // A line comment keeps the line break that ends it.
    EXPECT_EQ(kdt::RetiraEspacosExtras("select 1 -- x\n   from t"), "select 1 -- x\nfrom t");
}

}  // namespace
