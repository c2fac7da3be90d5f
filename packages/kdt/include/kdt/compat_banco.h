// SQL dialect layer: statements are written once and adapted here to the
// database kind of the session ("INTERBASE" = Firebird 3, "SQLSERVER",
// "ORACLE").
#pragma once

#include <string>
#include <string_view>

namespace kdt {

// The statement in the dialect of `bancoDados` (compared without regard to
// case or surrounding blanks; any other kind answers the text unchanged).
//
// The statement may use the SQL Server forms, the Oracle forms or the
// Firebird forms of the constructs below; each is rewritten into the form of
// the target kind. Applying it twice gives the same text as applying it once.
// Parameter markers (:Name), quoted literals ('...'), quoted identifiers
// ("...") and comments are never changed; keywords match in any case.
//
//   session id          @@SPID | CURRENT_CONNECTION | USERENV('SESSIONID')
//   first rows          SELECT TOP n | TOP (n) | SELECT FIRST n | WHERE/AND
//                       ROWNUM <= n | a trailing FETCH FIRST n ROWS ONLY or
//                       ROWS n (Firebird keeps those two as written)
//                       (Oracle: the select is wrapped in
//                       "SELECT * FROM (...) WHERE ROWNUM <= n");
//                       TOP n PERCENT and TOP n WITH TIES are left as written
//   skipped rows        Firebird's FIRST n SKIP m -> OFFSET m ROWS FETCH NEXT
//                       n ROWS ONLY (SQL Server: after ORDER BY (SELECT NULL)
//                       when the select has no order)
//   rows of a change    DELETE TOP (n) / UPDATE TOP (n): Firebird "ROWS n" at
//                       the end, Oracle "WHERE (condition) AND ROWNUM <= n"
//   no-table select     FROM DUAL | FROM RDB$DATABASE | a select without FROM
//   null replacement    ISNULL(a, b) | NVL(a, b)   (COALESCE is left as it is)
//   text search         CHARINDEX(a, b[, c]) | POSITION(a, b[, c]) |
//                       POSITION(a IN b) | INSTR(b, a[, c])
//   text length         LEN(x) (trailing blanks not counted, on every kind) |
//                       CHAR_LENGTH(x) | CHARACTER_LENGTH(x) | LENGTH(x)
//   substring           SUBSTRING(x, a, b) | SUBSTRING(x FROM a [FOR b]) |
//                       SUBSTR(x, a[, b])
//   trimming            LTRIM(x) | RTRIM(x) | TRIM([LEADING|TRAILING|BOTH FROM] x)
//   left, right parts   LEFT(x, n), RIGHT(x, n) (Oracle: SUBSTR)
//   repeated text       REPLICATE(x, n) (Firebird, Oracle: RPAD); SPACE(n)
//   characters          CHAR(n) | ASCII_CHAR(n) | CHR(n); ASCII(x) | ASCII_VAL(x)
//                       (CHAR after AS, after a column name or as CONVERT's
//                       type is the type)
//   joined texts        CONCAT(a, b, ...) -> (a || b || ...), a null read as ''
//   conditions          IIF(c, a, b) (Oracle: CASE WHEN c THEN a ELSE b END)
//   date arithmetic     DATEADD(unit, n, x) | DATEADD(n unit TO x);
//                       DATEDIFF(unit, a, b) counts the unit's boundaries from a
//                       to b as SQL Server does (weeks begin on Sunday; Oracle:
//                       TRUNC arithmetic, MONTHS_BETWEEN)
//   date parts          YEAR(x) MONTH(x) DAY(x) | DATEPART(unit, x) |
//                       EXTRACT(unit FROM x); DATEPART(weekday, x) 1 (Sunday)
//                       to 7, DATEPART(dayofyear, x) from 1, whole seconds
//   last day of month   EOMONTH(x) (Oracle: LAST_DAY)
//   conversions         CONVERT(type, x) -> CAST(x AS type) (CONVERT(date, x)
//                       on Oracle drops the time); CONVERT(varchar, x, style)
//                       -> the style's text (1-5, 11, 12, 23, 101-105, 108,
//                       111, 112, 120); DATETIME / TIMESTAMP types in CAST
//   current time        GETDATE() | SYSDATETIME() | CURRENT_TIMESTAMP | SYSDATE
//   table hint          WITH (NOLOCK) (kept on SQL Server only)
//   table aliases       Oracle takes no AS before a table's alias: dropped
//                       in FROM, JOIN, UPDATE and DELETE (a column's alias
//                       keeps it)
//   changes by alias    UPDATE T A SET ... | UPDATE A SET ... FROM T A;
//                       DELETE FROM T A ... | DELETE A FROM T A ...
//   text prefix         Firebird's x [NOT] STARTING [WITH] y: SQL Server
//                       (LEFT(x, LEN(y + '.') - 1) = y); Oracle, where ''
//                       is null, (x IS NOT NULL AND (y IS NULL OR
//                       SUBSTR(x, 1, LENGTH(y)) = y)), so an empty prefix
//                       matches every x that is not null. Each side must be
//                       one token, a call or a parenthesised group, with no
//                       operator binding it to more ("A || B STARTING WITH
//                       'x'"): anything else throws std::invalid_argument
//                       with a message naming STARTING WITH (Firebird's own
//                       text is left as written).
//   concatenation       "||" on Firebird and Oracle, "+" on SQL Server. A "+"
//                       becomes "||" only in a chain of "+" operands of which
//                       at least one is a string literal, a text function
//                       (UPPER, LOWER, TRIM, LTRIM, RTRIM, SUBSTRING, SUBSTR,
//                       REPLACE, LPAD, RPAD, LEFT, RIGHT, TO_CHAR, CHR, CHAR,
//                       REPLICATE, STR), a CAST/CONVERT to a character type or a
//                       parenthesised text expression. A "+" between two
//                       columns is left alone: write "||" where that is meant.
//                       On Firebird a parameter next to "||" is cast to
//                       VARCHAR(4000), since Firebird cannot type it there.
//
// `revenda` (the session's branch) and `bindTime` (true when the statement is
// adapted once as a dataset is bound, false when adapted before each open) do
// not change the result: both moments apply the same rules, which is safe
// because the adaptation is idempotent.
std::string CompatBanco(std::string_view sql, std::string_view bancoDados, int revenda = 0,
                        bool bindTime = false);

// A date (DataPSql) or date-and-time (DataHoraPSql) literal for the kind, from
// a platform date value (days since 1899-12-30):
//   INTERBASE  DATE '2024-01-31'          TIMESTAMP '2024-01-31 13:05:09'
//              (typed literals: Firebird reads a bare text as a date only
//              where it is compared with a date column)
//   SQLSERVER  '20240131'                 convert(datetime, '2024-01-31 13:05:09', 120)
//   ORACLE     TO_DATE('2024-01-31', 'YYYY-MM-DD')
//              TO_DATE('2024-01-31 13:05:09', 'YYYY-MM-DD HH24:MI:SS')
std::string DataPSql(double value, std::string_view bancoDados);
std::string DataHoraPSql(double value, std::string_view bancoDados);

// Runs of blanks (spaces, tabs, line breaks) outside quoted text reduced to
// one space; with `trim` also removed at both ends.
std::string RetiraEspacosExtras(std::string_view text, bool trim = false);

}  // namespace kdt
