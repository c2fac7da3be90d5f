/*
 * Runs one SQL statement at a time through Firebird's C API and turns the result into text. A
 * Connection keeps one attachment for its lifetime, and each Run starts its own transaction on it,
 * rewrites the markers, prepares, and then executes and fetches if there were no markers. That
 * transaction ends in a rollback, so what one call writes is gone before the next. Errors of the
 * engine come out as std::runtime_error with its message text.
 */
#include "fb_query.h"

#include <ibase.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace fbtest {
namespace {

// fb_interpret moves p along the status vector and returns 0 at its end, so a chain of errors
// becomes one text joined by " - ".
std::string Message(const ISC_STATUS* status) {
    std::string text;
    const ISC_STATUS* p = status;
    char buf[1024];
    while (fb_interpret(buf, sizeof buf, &p) > 0) text += std::string(text.empty() ? "" : " - ") + buf;
    return text;
}

// ":Name" markers to "?" outside quoted text and comments.
std::string Positional(const std::string& sql, int& count) {
    std::string out;
    count = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            const std::size_t e = sql.find(c, i + 1);
            // An unclosed quote runs to the end of the text. A doubled quote, as in 'it''s', is
            // copied as two adjacent quoted pieces, which gives the same output.
            const std::size_t end = e == std::string::npos ? sql.size() - 1 : e;
            out.append(sql, i, end - i + 1);
            i = end;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const std::size_t e = sql.find('\n', i);
            const std::size_t end = e == std::string::npos ? sql.size() - 1 : e;
            out.append(sql, i, end - i + 1);
            i = end;
        } else if (c == ':' && i + 1 < sql.size() && (std::isalpha(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) {
            // Leaves i on the last character of the name, and the for loop steps past it: "=
            // :Rev_1)" becomes "= ?)". A name used twice gives two markers and counts twice.
            ++i;
            while (i + 1 < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) ++i;
            out += '?';
            ++count;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

Connection::Connection(const std::string& path) : db_(new isc_db_handle(0)) {
    // The parameter block is a version byte followed by tag, one length byte and value for each
    // entry, so a value can have at most 255 bytes.
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    auto add = [&](char tag, const std::string& v) { dpb += tag; dpb += static_cast<char>(v.size()); dpb += v; };
    add(isc_dpb_user_name, "SYSDBA");
    add(isc_dpb_lc_ctype, "UTF8");
    ISC_STATUS_ARRAY st;
    if (isc_attach_database(st, 0, path.c_str(), static_cast<isc_db_handle*>(db_), static_cast<short>(dpb.size()), dpb.data())) {
        // The destructor does not run for an object whose constructor throws, so the handle is
        // freed here.
        delete static_cast<isc_db_handle*>(db_);
        throw std::runtime_error("attach " + path + ": " + Message(st));
    }
}

Connection::~Connection() {
    ISC_STATUS_ARRAY st;
    isc_detach_database(st, static_cast<isc_db_handle*>(db_));
    delete static_cast<isc_db_handle*>(db_);
}

Rows Connection::Run(const std::string& text, bool* hadParameters) {
    int params = 0;
    const std::string sql = Positional(text, params);
    // Set before anything can throw, so the caller has the answer even when the prepare fails.
    if (hadParameters) *hadParameters = params > 0;
    isc_db_handle* db = static_cast<isc_db_handle*>(db_);
    ISC_STATUS_ARRAY st;
    isc_tr_handle tr = 0;
    if (isc_start_transaction(st, &tr, 1, db, 0, nullptr)) throw std::runtime_error(Message(st));
    isc_stmt_handle stmt = 0;
    constexpr int kMaxCols = 64;
    // XSQLDA ends in an array of column entries, so it is allocated as raw zeroed memory. sqln
    // states the room in it; the prepare sets sqld to the statement's own number of columns.
    std::unique_ptr<char[]> daMem(new char[XSQLDA_LENGTH(kMaxCols)]());
    XSQLDA* da = reinterpret_cast<XSQLDA*>(daMem.get());
    da->version = SQLDA_VERSION1;
    da->sqln = kMaxCols;
    auto fail = [&](const std::string& what) {
        // The message is built from st first, and the clean-up reports into s2, so the error that
        // caused the failure is the one thrown.
        const std::string m = what + ": " + Message(st) + "\nin: " + sql;
        ISC_STATUS_ARRAY s2;
        if (stmt) isc_dsql_free_statement(s2, &stmt, DSQL_drop);
        isc_rollback_transaction(s2, &tr);
        throw std::runtime_error(m);
    };
    if (isc_dsql_allocate_statement(st, db, &stmt)) fail("allocate");
    // The prepare already makes the engine resolve tables and columns, so a statement with
    // parameters is checked this far and answers no rows.
    if (isc_dsql_prepare(st, &tr, &stmt, 0, sql.c_str(), SQL_DIALECT_V6, da)) fail("prepare");
    Rows rows;
    if (params == 0) {
        // Every column is fetched as text; the engine converts.
        constexpr short kLen = 2000;
        std::vector<std::unique_ptr<char[]>> bufs;
        std::vector<short> nulls(static_cast<std::size_t>(da->sqld));
        for (int i = 0; i < da->sqld; ++i) {
            XSQLVAR& v = da->sqlvar[i];
            // The odd type code marks the column as nullable, which makes the engine report NULL
            // through sqlind.
            v.sqltype = SQL_VARYING + 1;
            v.sqllen = kLen;
            v.sqlsubtype = 0;
            v.sqlscale = 0;
            // Two bytes more than kLen, for the length that precedes the text of a VARYING value.
            bufs.emplace_back(new char[kLen + 2]());
            v.sqldata = bufs.back().get();
            v.sqlind = &nulls[static_cast<std::size_t>(i)];
        }
        if (isc_dsql_execute(st, &tr, &stmt, SQL_DIALECT_V6, nullptr)) fail("execute");
        // A statement without result columns, such as a plain insert, has sqld 0 and nothing to
        // fetch.
        if (da->sqld > 0) {
            ISC_STATUS rc;
            while ((rc = isc_dsql_fetch(st, &stmt, SQL_DIALECT_V6, da)) == 0) {
                std::vector<std::string> row;
                for (int i = 0; i < da->sqld; ++i) {
                    const XSQLVAR& v = da->sqlvar[i];
                    if (*v.sqlind < 0) { row.emplace_back("<null>"); continue; }
                    short len;
                    // The value "5.19" arrives as the length 4 in two bytes, then its four
                    // characters from offset 2.
                    std::memcpy(&len, v.sqldata, sizeof len);
                    row.emplace_back(v.sqldata + 2, static_cast<std::size_t>(len));
                }
                rows.push_back(std::move(row));
            }
            // Fetch answers 100 after the last row; other non-zero codes are errors.
            if (rc != 100) fail("fetch");
        }
    }
    isc_dsql_free_statement(st, &stmt, DSQL_drop);
    isc_rollback_transaction(st, &tr);
    return rows;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "dms-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in tmpl itself.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
}

}  // namespace fbtest
