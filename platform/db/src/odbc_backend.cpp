// SQL Server and Oracle through SOCI's ODBC back end. Prepared statements
// (with their bound holders) are kept per connection and reused.
#include <cmath>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>

#include "backends.h"
#include "dms/db/error_codes.h"

namespace dms::db::detail {
namespace {

// The year is counted from March, so a leap day falls at the year's end and never shifts a month's
// start. Worked example: 2024-03-01 gives era 5, yoe 24, doy 0 and doe 8766, so 730485 + 8766 -
// 719468 + 25569 = 45352. The clock time is added as a fraction of 86400 seconds.
double TmToDateTime(const std::tm& t) {
    // days from 1899-12-30 (civil-from-days arithmetic)
    int y = t.tm_year + 1900;
    unsigned m = static_cast<unsigned>(t.tm_mon + 1);
    unsigned d = static_cast<unsigned>(t.tm_mday);
    // January and February belong to the previous March-based year, so 1970-01-01 is computed as
    // year 1969 with doy 306.
    y -= m <= 2;
    // Integer division truncates toward zero, so negative years are shifted by 399 first to get a
    // floor; yoe then stays within 0..399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * month + 2) / 5 yields the days before each month counted from March: 0 for March, 31
    // for April, 61 for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = era * 146097L + static_cast<long>(doe) - 719468L + 25569L;
    return static_cast<double>(days) + (t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec) / 86400.0;
}

// Inverse of TmToDateTime, to whole seconds: 45352.75 becomes 2024-03-01 18:00:00. Only the date
// and clock fields are filled; tm_wday, tm_yday and tm_isdst stay zero.
std::tm DateTimeToTm(double v) {
    long days = static_cast<long>(std::floor(v));
    // Subtracting the floor rather than truncating keeps secs non-negative for values below zero
    // too.
    long secs = std::lround((v - std::floor(v)) * 86400.0);
    // Rounding can reach a full day: 1.999999 gives 86399.91 seconds, rounded to 86400, which must
    // become 00:00:00 of day 2 and not hour 24.
    if (secs >= 86400) {
        secs -= 86400;
        ++days;
    }
    long z = days - 25569L + 719468L;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365, otherwise the last day of a leap cycle would
    // land in the next year: doe 1460 gives 1459 / 365 = 3, where 1460 / 365 would give 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const long y = static_cast<long>(yoe) + era * 400 + (m <= 2);
    std::tm t{};
    t.tm_year = static_cast<int>(y - 1900);
    t.tm_mon = static_cast<int>(m - 1);
    t.tm_mday = static_cast<int>(d);
    t.tm_hour = static_cast<int>(secs / 3600);
    t.tm_min = static_cast<int>(secs / 60 % 60);
    t.tm_sec = static_cast<int>(secs % 60);
    return t;
}

// A statement prepared on the connection with the holders it is bound to
// (SOCI binds by address, so they live as long as the statement).
struct OdbcPrepared {
    // Each vector has one slot per parameter, and only the slot matching the parameter's kind is
    // bound. The vectors must not be resized after binding, since that would move the elements
    // SOCI points at.
    std::vector<long long> ints;
    std::vector<double> dbls;
    std::vector<std::string> strs;
    std::vector<std::tm> tms;
    std::vector<soci::indicator> inds;
    soci::row row;
    bool withRow = false;
    bool described = false;
    // Declared last so that it is destroyed first, while the holders and the row it is bound to
    // still exist.
    soci::statement st;

    OdbcPrepared(soci::session& s, std::size_t n) : ints(n), dbls(n), strs(n), tms(n), inds(n, soci::i_ok), st(s) {}

    // The cast relies on the session having been opened with the soci::odbc back end, as the
    // OdbcBackend constructor does.
    SQLHSTMT Handle() {
        auto* be = static_cast<soci::odbc_statement_backend*>(st.get_backend());
        return be ? be->hstmt_ : SQL_NULL_HSTMT;
    }
    // SQL_CLOSE discards pending rows but keeps the prepared statement and its bindings, so the
    // same handle can be executed again.
    void CloseCursor() noexcept {
        if (SQLHSTMT h = Handle()) SQLFreeStmt(h, SQL_CLOSE);
    }
};

class OdbcBackend final : public Backend {
public:
    // kind_ is set before Wrap runs, because a failed connection is already classified with it.
    OdbcBackend(const std::string& connectString, std::string databaseKind) : kind_(std::move(databaseKind)) {
        Wrap([&] { session_ = std::make_unique<soci::session>(soci::odbc, connectString); });
    }

    ~OdbcBackend() override {
        // Statements belong to the session, so they must be gone before it is reset below.
        ClearStatements();
        if (inTx_) {
            // Disconnecting with an open transaction fails, and SOCI raises
            // that from its destructor: roll back first.
            inTx_ = false;
            try {
                session_->rollback();
            } catch (...) {
                // SOCI's rollback failed, so the transaction is ended directly on the connection
                // handle. If that fails as well, the session is released instead of destroyed,
                // because its destructor would raise.
                auto* be = static_cast<soci::odbc_session_backend*>(session_->get_backend());
                if (!be || soci::is_odbc_error(SQLEndTran(SQL_HANDLE_DBC, be->hdbc_, SQL_ROLLBACK))) {
                    (void)session_.release();  // left to the process's end rather than raising
                    return;
                }
                SQLSetConnectAttr(be->hdbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
            }
        }
        try {
            session_.reset();
        } catch (...) {
        }
    }

    void Begin() override {
        if (inTx_) throw DbError("Já existe uma transação ativa.");
        Wrap([&] { session_->begin(); });
        // Set only once begin has succeeded, so a failed Begin leaves no transaction to close.
        inTx_ = true;
    }
    // The flag is cleared before the attempt. When commit fails, a rollback is tried, its own
    // error is swallowed and the commit error reaches the caller; a later Rollback call then
    // reports that no transaction is active.
    void Commit() override {
        if (!inTx_) throw DbError("Não há transação ativa.");
        inTx_ = false;
        try {
            Wrap([&] { session_->commit(); });
        } catch (...) {
            try {
                session_->rollback();
            } catch (...) {
            }
            throw;
        }
    }
    void Rollback() override {
        if (!inTx_) throw DbError("Não há transação ativa.");
        inTx_ = false;
        Wrap([&] { session_->rollback(); });
    }
    bool InTransaction() const override { return inTx_; }

    // Returns the affected rows for RunMode::Execute and 0 for the other modes, whose results go
    // to out. On an error the statement is dropped from the cache, so the next run with the same
    // key prepares it anew.
    std::int64_t Run(const std::string& text, const std::vector<Value>& params, RunMode mode, ResultSet* out,
                     std::size_t maxRows) override {
        std::int64_t n = 0;
        // Lives outside the first lambda because the error handler needs it; it is still empty if
        // building the key itself failed.
        std::string key;
        Wrap(
            [&] {
                key = Key(text, params, mode != RunMode::Execute);
                OdbcPrepared* p = Find(key);
                if (!p) p = Keep(key, Prepare(text, params, mode != RunMode::Execute));
                n = Execute(*p, params, mode, out, maxRows);
            },
            [&] { Drop(key); });
        return n;
    }

    // Meant for a thread other than the one blocked in Run. The mutex is held across SQLCancel, so
    // the handle cannot be withdrawn and its statement freed in the middle of the call. When
    // nothing is running it does nothing.
    void Cancel() noexcept override {
        std::lock_guard<std::mutex> g(cancelMutex_);
        if (running_ != SQL_NULL_HSTMT) SQLCancel(running_);
    }

    void ClearStatements() noexcept override {
        try {
            // The map goes first because its iterators point into the list.
            cache_.clear();
            lru_.clear();
        } catch (...) {
        }
    }
    std::size_t CachedStatements() const noexcept override { return lru_.size(); }

private:
    // Runs f, turning driver errors into typed DbErrors; onError runs first.
    template <class F, class G = void (*)()>
    void Wrap(
        F&& f, G&& onError = [] {}) {
        // The order of the handlers matters: odbc_soci_error derives from std::exception, so the
        // general handler placed earlier would lose the SQLSTATE and native code. A DbError raised
        // inside f is passed on unchanged.
        try {
            f();
        } catch (const DbError&) {
            onError();
            throw;
        } catch (const soci::odbc_soci_error& e) {
            onError();
            const std::string state(reinterpret_cast<const char*>(e.odbc_error_code()));
            throw DbError(e.what(), OdbcErrorKind(kind_, state, e.native_error_code()), e.native_error_code(), state);
        } catch (const std::exception& e) {
            onError();
            throw DbError(e.what());
        }
    }

    // The same text with other kinds of values binds other holders.
    static std::string Key(const std::string& text, const std::vector<Value>& params, bool withRow) {
        std::string key;
        key.reserve(text.size() + params.size() + 2);
        key += withRow ? 'R' : 'E';
        for (const Value& v : params) key += static_cast<char>('a' + static_cast<int>(v.Kind()));
        key += '|';
        key += text;
        return key;
    }

    // Binds by position: the loop order is the order of the parameters in the text. Values are not
    // read here, only their kinds; Execute fills the holders before each run.
    std::unique_ptr<OdbcPrepared> Prepare(const std::string& text, const std::vector<Value>& params, bool withRow) {
        auto p = std::make_unique<OdbcPrepared>(*session_, params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            switch (params[i].Kind()) {
                // A null has no type of its own, so it is bound as a string and marked through its
                // indicator.
                case ValueKind::Null:
                case ValueKind::String:
                case ValueKind::Blob:
                    p->st.exchange(soci::use(p->strs[i], p->inds[i]));
                    break;
                case ValueKind::Integer:
                case ValueKind::Int64:
                case ValueKind::Boolean:
                    p->st.exchange(soci::use(p->ints[i], p->inds[i]));
                    break;
                case ValueKind::Double:
                    p->st.exchange(soci::use(p->dbls[i], p->inds[i]));
                    break;
                case ValueKind::DateTime:
                case ValueKind::Date:
                case ValueKind::Time:
                    p->st.exchange(soci::use(p->tms[i], p->inds[i]));
                    break;
            }
        }
        p->withRow = withRow;
        // The row has to be attached before define_and_bind, and only for statements run for their
        // results.
        if (withRow) p->st.exchange(soci::into(p->row));
        p->st.alloc();
        p->st.prepare(text);
        p->st.define_and_bind();
        return p;
    }

    // The kinds in params must be those the statement was prepared with, which Key guarantees;
    // otherwise values would go into unbound holders.
    std::int64_t Execute(OdbcPrepared& p, const std::vector<Value>& params, RunMode mode, ResultSet* out,
                         std::size_t maxRows) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            const Value& v = params[i];
            p.inds[i] = soci::i_ok;
            switch (v.Kind()) {
                case ValueKind::Null:
                    p.inds[i] = soci::i_null;
                    p.strs[i].clear();
                    break;
                case ValueKind::Integer:
                case ValueKind::Int64:
                case ValueKind::Boolean:
                    p.ints[i] = v.RawInt();
                    break;
                case ValueKind::Double:
                    p.dbls[i] = v.RawDouble();
                    break;
                case ValueKind::DateTime:
                case ValueKind::Date:
                case ValueKind::Time:
                    p.tms[i] = DateTimeToTm(v.RawDouble());
                    break;
                case ValueKind::String:
                case ValueKind::Blob:
                    p.strs[i] = v.RawText();
                    break;
            }
        }
        // Publishes the handle for Cancel for as long as the statement runs. On return or
        // exception the handle is withdrawn under the lock first and the cursor closed afterwards,
        // before Run's error handler can destroy the statement.
        struct Running {
            OdbcBackend& b;
            OdbcPrepared& p;
            Running(OdbcBackend& backend, OdbcPrepared& prepared) : b(backend), p(prepared) {
                std::lock_guard<std::mutex> g(b.cancelMutex_);
                b.running_ = p.Handle();
            }
            ~Running() {
                {
                    std::lock_guard<std::mutex> g(b.cancelMutex_);
                    b.running_ = SQL_NULL_HSTMT;
                }
                p.CloseCursor();
            }
        } running(*this, p);

        if (mode == RunMode::Execute) {
            p.st.execute(true);
            // The count is read before the guard's destructor closes the cursor.
            return p.st.get_affected_rows();
        }
        // Only Fetch asks for the first row here; got tells whether there was one. Other modes
        // still execute the statement, but fetch nothing.
        bool got = p.st.execute(mode == RunMode::Fetch);
        if (!out) return 0;
        // The columns come from the row's description and are filled whatever got says, so an
        // empty result still has its headers.
        out->columns.clear();
        for (std::size_t i = 0; i < p.row.size(); ++i) {
            const soci::column_properties& props = p.row.get_properties(i);
            Column c;
            c.name = props.get_name();
            switch (props.get_data_type()) {
                case soci::dt_integer:
                    c.type = FieldType::Integer;
                    break;
                case soci::dt_long_long:
                case soci::dt_unsigned_long_long:
                    c.type = FieldType::BigInt;
                    break;
                case soci::dt_double:
                    c.type = FieldType::Double;
                    break;
                case soci::dt_date:
                    c.type = FieldType::DateTime;
                    break;
                case soci::dt_blob:
                    c.type = FieldType::Blob;
                    break;
                default:
                    c.type = FieldType::String;
                    break;
            }
            out->columns.push_back(std::move(c));
        }
        if (mode != RunMode::Fetch) return 0;
        // A maxRows of 0 means no limit. The first row is already in p.row from execute, so each
        // pass stores the current row and then fetches the next.
        while (got && (maxRows == 0 || out->rows.size() < maxRows)) {
            const soci::row& r = p.row;
            std::vector<Value> row;
            row.reserve(r.size());
            for (std::size_t i = 0; i < r.size(); ++i) {
                // Tested before any get, because SOCI raises when a null is read as a plain value.
                if (r.get_indicator(i) == soci::i_null) {
                    row.emplace_back();
                    continue;
                }
                switch (out->columns[i].type) {
                    case FieldType::Integer:
                        row.push_back(Value::Integer(r.get<int>(i)));
                        break;
                    case FieldType::BigInt:
                        // SOCI's get must name the type the column was described with, so unsigned
                        // columns are read as such and then cast, although both share
                        // FieldType::BigInt.
                        row.push_back(r.get_properties(i).get_data_type() == soci::dt_unsigned_long_long
                                          ? Value::Int64(static_cast<std::int64_t>(r.get<unsigned long long>(i)))
                                          : Value::Int64(r.get<long long>(i)));
                        break;
                    case FieldType::Double:
                        row.push_back(Value::Double(r.get<double>(i)));
                        break;
                    case FieldType::DateTime:
                        row.push_back(Value::DateTime(TmToDateTime(r.get<std::tm>(i))));
                        break;
                    default:
                        row.push_back(Value::String(r.get<std::string>(i)));
                        break;
                }
            }
            out->rows.push_back(std::move(row));
            // Leaves before fetching a row that would not be kept; the guard closes the cursor on
            // the rows still pending.
            if (maxRows != 0 && out->rows.size() >= maxRows) break;
            got = p.st.fetch();
        }
        return 0;
    }

    OdbcPrepared* Find(const std::string& key) {
        auto it = cache_.find(key);
        if (it == cache_.end()) return nullptr;
        // Moves the entry to the front as most recently used; splice keeps list iterators valid,
        // so the map needs no update.
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->second.get();
    }

    // Call only after Find has missed: a second entry under the same key would leave the older
    // list node without a map entry. The cache size must be at least 1, or the new statement would
    // be evicted before it is returned.
    OdbcPrepared* Keep(const std::string& key, std::unique_ptr<OdbcPrepared> p) {
        lru_.emplace_front(key, std::move(p));
        cache_[lru_.front().first] = lru_.begin();
        while (lru_.size() > kStatementCacheSize) {
            // The map entry goes first, as its key is read from the node that pop_back destroys.
            cache_.erase(lru_.back().first);
            lru_.pop_back();
        }
        return lru_.front().second.get();
    }

    void Drop(const std::string& key) noexcept {
        if (key.empty()) return;
        try {
            auto it = cache_.find(key);
            if (it == cache_.end()) return;
            // Copied out because erasing the map entry invalidates it.
            auto node = it->second;
            cache_.erase(it);
            lru_.erase(node);
        } catch (...) {
        }
    }

    std::string kind_;
    // Declared before lru_, so that even without the destructor's explicit cleanup the statements
    // would be destroyed before their session.
    std::unique_ptr<soci::session> session_;
    bool inTx_ = false;
    // Owns the statements, most recently used first; each node also carries its key so that
    // eviction can find the map entry.
    std::list<std::pair<std::string, std::unique_ptr<OdbcPrepared>>> lru_;
    // Must hold exactly one iterator per node of lru_; Keep, Drop and ClearStatements change both
    // together.
    std::unordered_map<std::string, decltype(lru_)::iterator> cache_;
    std::mutex cancelMutex_;
    // Read and written under cancelMutex_; non-null only while Execute is running a statement.
    SQLHSTMT running_ = SQL_NULL_HSTMT;
};

}  // namespace

// Connects at once, so a connection failure surfaces here as a DbError. databaseKind does not
// affect the connection; it is used to classify driver errors.
std::unique_ptr<Backend> OpenOdbc(const std::string& connectString, const std::string& databaseKind) {
    return std::make_unique<OdbcBackend>(connectString, databaseKind);
}

}  // namespace dms::db::detail
