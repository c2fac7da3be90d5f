// Firebird through its client library: the attachment, statements with
// exact types (SOCI 4's dynamic rows for Firebird know neither BLOB nor
// BOOLEAN columns and drop the milliseconds of times), and transactions
// started with a read-committed TPB. Prepared statements are kept per
// attachment and reused.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <ibase.h>

#include "backends.h"
#include "dms/db/error_codes.h"

namespace dms::db::detail {
namespace {

// The gds codes of a status vector, in order, up to its warnings.
std::vector<long long> StatusCodes(const ISC_STATUS* status) {
    // The vector is a series of tags, each followed by one argument, except isc_arg_cstring, which
    // has two: a length and a pointer. Skipping the wrong number would make an argument read as a
    // tag.
    std::vector<long long> codes;
    const ISC_STATUS* p = status;
    while (*p != isc_arg_end && *p != isc_arg_warning) {
        const ISC_STATUS type = *p++;
        switch (type) {
            case isc_arg_gds:
                codes.push_back(static_cast<long long>(*p++));
                break;
            case isc_arg_cstring:
                p += 2;
                break;
            default:
                ++p;
                break;  // string, number, interpreted, SQLSTATE, ...
        }
    }
    return codes;
}

// fb_interpret moves p on by one message at each call and answers 0 at the end, so nested errors
// become one line each.
std::string StatusMessage(const ISC_STATUS* status) {
    const ISC_STATUS* p = status;
    char buf[1024];
    std::string msg;
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!msg.empty()) msg += '\n';
        msg += buf;
    }
    return msg.empty() ? "Erro do Firebird." : msg;
}

// A vector that begins with 1 and 0 reports success, even if warnings follow.
bool Failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

// The error of a status vector, with its kind from the gds codes.
DbError StatusError(const ISC_STATUS* status) {
    // The kind is judged over all the codes, so a lost connection named deep in the vector still
    // decides it, while the error's own code is the first one, or 0 if there is none.
    const std::vector<long long> codes = StatusCodes(status);
    char state[6] = {};
    fb_sqlstate(state, status);
    return DbError(StatusMessage(status), FirebirdErrorKind(codes), codes.empty() ? 0 : codes.front(),
                   std::string(state, ::strnlen(state, 5)));
}

void Check(const ISC_STATUS* status) {
    if (Failed(status)) throw StatusError(status);
}

// Owns one descriptor area. sqln is its capacity and sqld, filled in by a describe call, the
// number of entries needed. Resize throws away the old contents, so the statement must be
// described again afterwards.
struct SqlDa {
    XSQLDA* da = nullptr;
    explicit SqlDa(short n = 20) { Resize(n); }
    ~SqlDa() { std::free(da); }
    SqlDa(const SqlDa&) = delete;
    SqlDa& operator=(const SqlDa&) = delete;
    void Resize(short n) {
        std::free(da);
        da = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
        if (!da) throw std::bad_alloc();
        da->version = SQLDA_VERSION1;
        da->sqln = n;
    }
};

// Days and 1/10,000 s of a TDateTime.
void SplitDateTime(double v, ISC_DATE& date, ISC_TIME& time) {
    // The time of day counts forward from midnight even for negative values. 2.75 gives day 2 and
    // 64,800,000 ms, stored as 648,000,000 units; -1.25 gives day -1 and 21,600,000 ms.
    double days = std::trunc(v);
    double frac = std::fabs(v - days);
    long long ms = std::llround(frac * 86400000.0);
    // Rounding can reach a full day, which is no valid time. 1.999999999999 rounds to 86,400,000
    // ms and becomes day 2 at midnight; negative values move away from zero in the same way.
    if (ms >= 86400000LL) {
        ms -= 86400000LL;
        days += v < 0 ? -1 : 1;
    }
    date = static_cast<ISC_DATE>(days) + kFirebirdDayOffset;
    time = static_cast<ISC_TIME>(ms * 10);
}

// The inverse of SplitDateTime: on a negative day the time is subtracted, so day -1 with
// 216,000,000 units comes back as -1.25.
double JoinDateTime(ISC_DATE date, ISC_TIME time) {
    double days = static_cast<double>(date) - kFirebirdDayOffset;
    // whole milliseconds, as the platform keeps times
    double frac = std::round(static_cast<double>(time) / 10.0) / 86400000.0;
    return days < 0 ? days - frac : days + frac;
}

int BytesPerChar(short subtype) {
    // The low byte holds the character set and the byte above it the collation, which must not
    // disturb the comparison.
    switch (subtype & 0xFF) {
        case 4:
            return 4;  // UTF8
        case 3:
            return 3;  // UNICODE_FSS
        default:
            return 1;
    }
}

// A value of nothing but spaces becomes an empty string, not null.
std::string RightTrimmed(const char* p, std::size_t n) {
    while (n > 0 && p[n - 1] == ' ') --n;
    return std::string(p, n);
}

// A statement prepared on the attachment: its handle, the described input
// and output areas with their buffers, and its columns.
struct Prepared {
    isc_stmt_handle h = 0;
    SqlDa out;
    SqlDa in;
    std::vector<XSQLVAR> inDescribed;  // input areas as described, restored before each bind
    // One buffer and one null indicator per parameter. The input area points into them, so they
    // must live until the execution has read them.
    std::vector<std::string> inBuf;
    std::vector<short> inInd;
    std::vector<Column> columns;
    // The output area points into outBuf and outInd, so neither may change size once Prepare has
    // set the pointers.
    std::vector<char> outBuf;
    std::vector<short> outInd;
    int type = 0;
    // Reads what belongs to its transaction (monitoring snapshots, the
    // transaction's own number or context): never run in a kept one.
    bool transactionBound = false;
    // An update whose every row is found through an index: cheap to run
    // again when it changed no row (see Execute).
    bool indexedUpdate = false;

    Prepared() = default;
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    // The handle is 0 if allocation failed. Otherwise the attachment must still be open here,
    // which is why the backend clears its statements before it detaches.
    ~Prepared() {
        if (h) {
            ISC_STATUS_ARRAY st;
            isc_dsql_free_statement(st, &h, DSQL_drop);
        }
    }
};

class FirebirdBackend;

// A select's rows fetched one at a time on a statement of its own (never one
// of the kept statements, so that the attachment can run others meanwhile).
class FirebirdCursor final : public RowCursor {
public:
    // Takes over the statement and ownTx. An ownTx of 0 means that the cursor reads inside the
    // caller's transaction, which it must not end.
    FirebirdCursor(FirebirdBackend& backend, std::unique_ptr<Prepared> statement, isc_tr_handle ownTx);
    ~FirebirdCursor() override { End(true); }
    FirebirdCursor(const FirebirdCursor&) = delete;
    FirebirdCursor& operator=(const FirebirdCursor&) = delete;

    const std::vector<Column>& Columns() const override { return columns_; }
    bool Fetch(std::vector<Value>& row) override;
    // Frees the statement and ends the cursor's own transaction: committed
    // (it read, or wrote what a complete run writes) unless it failed.
    void End(bool commit) noexcept;
    // The attachment is going away.
    void Abandon() noexcept {
        // End needs backend_ to leave the set of open cursors, so the pointer is cleared
        // afterwards. A later Fetch then reports the closed connection.
        End(false);
        backend_ = nullptr;
    }

private:
    FirebirdBackend* backend_;
    std::unique_ptr<Prepared> p_;
    isc_tr_handle ownTx_;
    // A copy, so the columns remain readable after End has dropped the statement.
    std::vector<Column> columns_;
};

class FirebirdBackend final : public Backend {
public:
    friend class FirebirdCursor;

    FirebirdBackend(const FirebirdAttach& attach, bool waitOnLocks, int lockTimeoutSeconds)
        : waitOnLocks_(waitOnLocks), lockTimeout_(lockTimeoutSeconds) {
        std::string dpb(1, static_cast<char>(isc_dpb_version1));
        auto add = [&dpb](char item, const std::string& value) {
            // Each item is written as a tag, one length byte and the value, so a value cannot
            // exceed 255 bytes. A user named APP adds the tag, the byte 3 and three letters.
            if (value.size() > 255) throw DbError("Valor longo demais para a conexão com o banco de dados.");
            dpb += item;
            dpb += static_cast<char>(value.size());
            dpb += value;
        };
        add(isc_dpb_user_name, attach.user);
        if (!attach.password.empty()) add(isc_dpb_password, attach.password);
        // Text passes through the client library as UTF-8. The column sizes in Describe and the
        // subtype chosen in BindInput depend on it.
        add(isc_dpb_lc_ctype, "UTF8");
        ISC_STATUS_ARRAY st;
        if (isc_attach_database(st, 0, attach.database.c_str(), &db_, static_cast<short>(dpb.size()), dpb.data())) {
            // The destructor does not run when a constructor throws, so there is nothing more to
            // release than what the failed attach left.
            db_ = 0;
            throw StatusError(st);
        }
    }

    ~FirebirdBackend() override {
        // Works on a copy of the set, since each Abandon removes its cursor from cursors_ during
        // the loop.
        for (FirebirdCursor* c : std::unordered_set<FirebirdCursor*>(cursors_)) c->Abandon();
        // Statements and transactions go before the detach. Left to the members' own destruction,
        // the statements would be freed after the attachment had gone.
        ClearStatements();
        DropReadTransaction();
        // A rollback that fails is tried once more. A handle that still remains prevents the
        // detach below.
        for (int attempt = 0; tr_ && attempt < 2; ++attempt) {
            ISC_STATUS_ARRAY st;
            if (isc_rollback_transaction(st, &tr_) == 0) tr_ = 0;
        }
        // An attachment with a transaction still open, or one the engine
        // already dropped (engine or database shut down, server gone), is
        // left to the process's end; a detach that fails (the engine busy
        // shutting down as the process ends) changes nothing else.
        if (tr_ || readTx_ || !Answers()) return;
        ISC_STATUS_ARRAY st;
        isc_detach_database(st, &db_);
    }

    void Begin() override {
        // Only the caller's transaction counts here; the kept read transaction may stay open
        // beside it, and statements use tr_ for as long as it is set.
        if (tr_) throw DbError("Já existe uma transação ativa.");
        tr_ = StartTx();
    }
    void Commit() override {
        if (!tr_) throw DbError("Não há transação ativa.");
        ISC_STATUS_ARRAY st;
        if (isc_commit_transaction(st, &tr_)) {
            // The error is built before the rollback, which reports into a vector of its own. tr_
            // is cleared even if that rollback fails, so that Begin can start again.
            DbError error = StatusError(st);
            ISC_STATUS_ARRAY st2;
            isc_rollback_transaction(st2, &tr_);
            tr_ = 0;
            throw error;
        }
        tr_ = 0;
    }
    void Rollback() override {
        if (!tr_) throw DbError("Não há transação ativa.");
        ISC_STATUS_ARRAY st;
        if (isc_rollback_transaction(st, &tr_)) {
            DbError error = StatusError(st);
            // The backend counts as outside a transaction even though the rollback failed.
            tr_ = 0;
            throw error;
        }
        tr_ = 0;
    }
    bool InTransaction() const override { return tr_ != 0; }

    std::int64_t Run(const std::string& text, const std::vector<Value>& params, RunMode mode, ResultSet* out,
                     std::size_t maxRows) override {
        Running running(*this);
        // The caller's transaction comes first: its statements must see its own uncommitted
        // changes and be undone with it.
        if (tr_) return RunIn(tr_, text, params, mode, out, maxRows);
        // Without the caller's transaction a statement runs in one of its
        // own, committed at once; starting and ending one costs the engine
        // more than a small query does. So a plain select known to this
        // attachment runs in the attachment's read-only read-committed
        // transaction, kept open: each statement sees what is committed when
        // it runs, and the engine counts such a transaction as committed from
        // its start (it holds back no garbage collection).
        const Prepared* known = Find(text);
        // A text that is not in the cache has no known type, so it goes through RunAutocommit,
        // where RunIn keeps the statement. From the next run on, a plain select can use the kept
        // transaction.
        const bool readOnly = known && known->type == isc_info_sql_stmt_select && !known->transactionBound &&
                              !writingSelects_.count(text);
        if (!readOnly) return RunAutocommit(text, params, mode, out, maxRows);
        try {
            // Started at first need, and again after it has been dropped.
            if (!readTx_) readTx_ = StartTx(true);
            return RunIn(readTx_, text, params, mode, out, maxRows);
        } catch (const DbError& e) {
            // The handle belongs to a connection that is gone. Dropping it lets a later run try a
            // new transaction instead of reusing it.
            if (e.IsConnectionLost()) DropReadTransaction();
            // A select that writes (a procedure, an execute block) is known
            // from now on and runs read-write; its read-only run wrote nothing.
            if (e.Code() != isc_read_only_trans) throw;
            writingSelects_.insert(text);
            // The rows the read-only run fetched are fetched again.
            if (out) {
                // Rows may already have left through onBatch, so clearing the vector is not
                // enough: onRestart makes the receiver discard them, or they would appear twice.
                out->rows.clear();
                if (out->onRestart) out->onRestart();
            }
            return RunAutocommit(text, params, mode, out, maxRows);
        }
    }

    std::unique_ptr<RowCursor> OpenCursor(const std::string& text, const std::vector<Value>& params) override {
        Running running(*this);
        // A statement known to write runs read-write in a transaction of its own.
        for (bool readOnly = !tr_ && !writingSelects_.count(text);;) {
            // own stays 0 inside the caller's transaction, and the paths below then leave ending
            // it to the caller. Otherwise the cursor gets a transaction of its own that lasts
            // across its fetches.
            isc_tr_handle own = tr_ ? 0 : StartTx(readOnly);
            isc_tr_handle& tr = tr_ ? tr_ : own;
            try {
                std::unique_ptr<Prepared> p = Prepare(tr, text);
                if (p->columns.empty() ||
                    (p->type != isc_info_sql_stmt_select && p->type != isc_info_sql_stmt_select_for_upd)) {
                    // Not a cursor (a procedure's one row, a write): run as usual.
                    if (own) EndTx(own, true);
                    // Backend::OpenCursor goes through Run, which finds or prepares the text
                    // itself. EndTx has already set own to 0, so an error from there does not end
                    // it a second time.
                    p.reset();
                    return Backend::OpenCursor(text, params);
                }
                ISC_STATUS_ARRAY st;
                XSQLDA* in = BindAll(*p, tr, params);
                if (isc_dsql_execute(st, &tr, &p->h, SQL_DIALECT_V6, in)) Check(st);
                // From here on the cursor owns both the statement and own.
                return std::make_unique<FirebirdCursor>(*this, std::move(p), own);
            } catch (const DbError& e) {
                // Unwinding has already destroyed p, so the statement is dropped before its
                // transaction ends.
                if (own) EndTx(own, false);
                // At most one retry: the second pass has readOnly false, so the same error is then
                // passed on. Inside the caller's transaction readOnly is false from the start.
                if (readOnly && e.Code() == isc_read_only_trans) {
                    writingSelects_.insert(text);
                    readOnly = false;
                    continue;
                }
                throw;
            }
        }
    }

    void Cancel() noexcept override {
        // Called from another thread while a statement runs. The lock keeps Running from ending
        // between the test and the request, and with nothing running the call does nothing.
        std::lock_guard<std::mutex> g(cancelMutex_);
        if (!running_) return;
        ISC_STATUS_ARRAY st;
        if (fb_cancel_operation(st, &db_, fb_cancel_raise) == 0) cancelSent_ = true;
    }

    // Whether the attachment still answers the engine.
    bool Answers() noexcept {
        // Asks for one small item; just the return code matters, not the reply.
        ISC_STATUS_ARRAY st;
        ISC_SCHAR pedido[] = {isc_info_ods_version, isc_info_end};
        ISC_SCHAR resposta[64];
        return isc_database_info(st, &db_, sizeof(pedido), pedido, sizeof(resposta), resposta) == 0;
    }

    void ClearStatements() noexcept override {
        // The map holds iterators into lru_, so it is emptied first. Emptying the list drops the
        // handles; open cursors own their statements and are not affected.
        cache_.clear();
        lru_.clear();
    }
    std::size_t CachedStatements() const noexcept override { return lru_.size(); }

private:
    // Marks the run for Cancel; a cancel that arrived as the statement
    // ended is withdrawn so that it cannot hit the next statement.
    struct Running {
        FirebirdBackend& b;
        explicit Running(FirebirdBackend& backend) : b(backend) {
            std::lock_guard<std::mutex> g(b.cancelMutex_);
            b.running_ = true;
        }
        ~Running() {
            // Cancel holds this mutex while it sends, so once the lock is taken here cancelSent_
            // is settled for this run.
            std::lock_guard<std::mutex> g(b.cancelMutex_);
            b.running_ = false;
            if (b.cancelSent_) {
                b.cancelSent_ = false;
                ISC_STATUS_ARRAY st;
                fb_cancel_operation(st, &b.db_, fb_cancel_disable);
                fb_cancel_operation(st, &b.db_, fb_cancel_enable);
            }
        }
    };

    // Commits (or rolls back) a transaction; on a failed commit rolls back.
    static void EndTx(isc_tr_handle& tr, bool commit) noexcept {
        ISC_STATUS_ARRAY st;
        // A failed commit falls through to the rollback. The handle is 0 afterwards in each case,
        // so callers can test it to see whether anything is left to end.
        if (commit && isc_commit_transaction(st, &tr) == 0) return;
        if (tr) isc_rollback_transaction(st, &tr);
        tr = 0;
    }

    // Ends the kept read transaction (it changed nothing), if any.
    void DropReadTransaction() noexcept {
        if (!readTx_) return;
        ISC_STATUS_ARRAY st;
        // If both calls fail, readTx_ keeps its value, and the destructor then leaves the
        // attachment undetached.
        if (isc_commit_transaction(st, &readTx_) == 0 || isc_rollback_transaction(st, &readTx_) == 0) readTx_ = 0;
    }

    std::int64_t RunAutocommit(const std::string& text, const std::vector<Value>& params, RunMode mode, ResultSet* out,
                               std::size_t maxRows) {
        // A new read-write transaction for this one statement; its result is returned only once
        // the commit has succeeded.
        isc_tr_handle tr = StartTx();
        try {
            std::int64_t n = RunIn(tr, text, params, mode, out, maxRows);
            ISC_STATUS_ARRAY st;
            if (isc_commit_transaction(st, &tr)) {
                DbError error = StatusError(st);
                ISC_STATUS_ARRAY st2;
                isc_rollback_transaction(st2, &tr);
                // Marks the transaction as finished, so that the handler below does not roll it
                // back again when this error passes through it.
                tr = 0;
                throw error;
            }
            return n;
        } catch (...) {
            if (tr) {
                ISC_STATUS_ARRAY st;
                isc_rollback_transaction(st, &tr);
            }
            throw;
        }
    }

    isc_tr_handle StartTx(bool readOnly = false) {
        // With rec_version a reader gets the newest committed version of a row that another
        // transaction is changing. wait or nowait decides whether a locked row is waited for or
        // reported at once.
        std::string tpb = {isc_tpb_version3, readOnly ? char(isc_tpb_read) : char(isc_tpb_write),
                           isc_tpb_read_committed, isc_tpb_rec_version,
                           waitOnLocks_ ? char(isc_tpb_wait) : char(isc_tpb_nowait)};
        if (waitOnLocks_ && lockTimeout_ > 0) {
            // Waits on a locked row at most this many seconds.
            tpb += char(isc_tpb_lock_timeout);
            tpb += char(4);
            // The number is written as four bytes, lowest first: 300 seconds becomes 44, 1, 0, 0.
            for (int i = 0; i < 4; ++i) tpb += char((static_cast<unsigned>(lockTimeout_) >> (8 * i)) & 0xff);
        }
        isc_tr_handle tr = 0;
        ISC_STATUS_ARRAY st;
        if (isc_start_transaction(st, &tr, 1, &db_, static_cast<unsigned short>(tpb.size()), tpb.data()))
            throw StatusError(st);
        return tr;
    }

    ISC_QUAD WriteBlob(isc_tr_handle& tr, const std::string& data) {
        ISC_STATUS_ARRAY st;
        isc_blob_handle bh = 0;
        ISC_QUAD id{};
        if (isc_create_blob2(st, &db_, &tr, &bh, &id, 0, nullptr)) throw StatusError(st);
        std::size_t pos = 0;
        while (pos < data.size()) {
            // The segment length is an unsigned short, so the data goes in pieces: 70,000 bytes
            // become 32,768, 32,768 and 4,464. Empty data writes no segment and yields an empty
            // blob.
            auto n = static_cast<unsigned short>(std::min<std::size_t>(data.size() - pos, 32768));
            if (isc_put_segment(st, &bh, n, data.data() + pos)) {
                DbError error = StatusError(st);
                // Discards the partly written blob and frees its handle before the error leaves.
                isc_cancel_blob(st, &bh);
                throw error;
            }
            pos += n;
        }
        if (isc_close_blob(st, &bh)) throw StatusError(st);
        return id;
    }

    std::string ReadBlob(isc_tr_handle& tr, ISC_QUAD id) {
        ISC_STATUS_ARRAY st;
        isc_blob_handle bh = 0;
        if (isc_open_blob2(st, &db_, &tr, &bh, &id, 0, nullptr)) throw StatusError(st);
        std::string data;
        char buf[32768];
        for (;;) {
            unsigned short got = 0;
            ISC_STATUS rc = isc_get_segment(st, &bh, &got, sizeof buf, buf);
            if (rc == isc_segstr_eof) break;
            // isc_segment is no failure: the segment was longer than the buffer and the next call
            // continues it, so the bytes received are appended as usual.
            if (rc != 0 && st[1] != isc_segment) {
                DbError error = StatusError(st);
                isc_close_blob(st, &bh);
                throw error;
            }
            data.append(buf, got);
        }
        isc_close_blob(st, &bh);
        return data;
    }

    static Column Describe(const XSQLVAR& v) {
        Column c;
        // The alias is stored with a length and no terminator, so it must not be read as a C
        // string.
        c.name.assign(v.aliasname, static_cast<std::size_t>(v.aliasname_length));
        // The lowest bit of sqltype says that nulls are allowed; the remaining bits are the type,
        // hence the & ~1 wherever the type is compared.
        c.required = (v.sqltype & 1) == 0;
        switch (v.sqltype & ~1) {
            case SQL_TEXT:
            case SQL_VARYING:
                c.type = FieldType::String;
                // sqllen counts bytes and the column size counts characters: 120 bytes of UTF-8
                // text, at 4 bytes each, give 30.
                c.size = v.sqllen / BytesPerChar(v.sqlsubtype);
                break;
            case SQL_SHORT:
            case SQL_LONG:
                // NUMERIC and DECIMAL columns arrive as integers with a negative scale, so they
                // are reported as Double although the stored value is an integer.
                c.type = v.sqlscale < 0 ? FieldType::Double : FieldType::Integer;
                break;
            case SQL_INT64:
                c.type = v.sqlscale < 0 ? FieldType::Double : FieldType::BigInt;
                break;
            case SQL_FLOAT:
            case SQL_DOUBLE:
            case SQL_D_FLOAT:
                c.type = FieldType::Double;
                break;
            case SQL_TIMESTAMP:
                c.type = FieldType::DateTime;
                break;
            case SQL_TYPE_DATE:
                c.type = FieldType::Date;
                break;
            case SQL_TYPE_TIME:
                c.type = FieldType::Time;
                break;
            case SQL_BLOB:
                c.type = v.sqlsubtype == 1 ? FieldType::Memo : FieldType::Blob;
                break;
            case SQL_BOOLEAN:
                c.type = FieldType::Boolean;
                break;
            default:
                // Refused while preparing, so a statement with such a column fails before any row
                // is read and Read does not meet the type.
                throw DbError("Tipo de dado não suportado na coluna " + c.name + " (" + std::to_string(v.sqltype & ~1) +
                              ").");
        }
        return c;
    }

    static double Scaled(std::int64_t v, short scale) {
        if (scale >= 0) return static_cast<double>(v);
        static const double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                       1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
        int s = -scale;
        // 12345 with scale -2 gives 12345 / 100 = 123.45. Dividing by an exact power of ten rounds
        // once, while multiplying by 0.01 would start from a factor that is already rounded.
        return s <= 18 ? static_cast<double>(v) / pow10[s] : static_cast<double>(v) * std::pow(10.0, scale);
    }

    Value Read(isc_tr_handle& tr, const XSQLVAR& v, const Column& c) {
        // A negative indicator means null, and the data buffer must then be ignored, as it may
        // still hold an earlier row's bytes.
        if ((v.sqltype & 1) && *v.sqlind < 0) return Value();
        const char* d = v.sqldata;
        switch (v.sqltype & ~1) {
            case SQL_TEXT:
                // CHAR values come padded with spaces to their full length, which are removed
                // here. VARCHAR values below keep their trailing spaces.
                return Value::String(RightTrimmed(d, static_cast<std::size_t>(v.sqllen)));
            case SQL_VARYING: {
                // The buffer starts with a two-byte length, followed by the text; Prepare reserves
                // those two extra bytes.
                short len;
                std::memcpy(&len, d, sizeof len);
                return Value::String(std::string(d + 2, static_cast<std::size_t>(len)));
            }
            case SQL_SHORT: {
                short x;
                std::memcpy(&x, d, sizeof x);
                return v.sqlscale < 0 ? Value::Double(Scaled(x, v.sqlscale)) : Value::Integer(x);
            }
            case SQL_LONG: {
                ISC_LONG x;
                std::memcpy(&x, d, sizeof x);
                return v.sqlscale < 0 ? Value::Double(Scaled(x, v.sqlscale)) : Value::Integer(x);
            }
            case SQL_INT64: {
                ISC_INT64 x;
                std::memcpy(&x, d, sizeof x);
                return v.sqlscale < 0 ? Value::Double(Scaled(x, v.sqlscale)) : Value::Int64(x);
            }
            case SQL_FLOAT: {
                float x;
                std::memcpy(&x, d, sizeof x);
                return Value::Double(x);
            }
            case SQL_DOUBLE:
            case SQL_D_FLOAT: {
                double x;
                std::memcpy(&x, d, sizeof x);
                return Value::Double(x);
            }
            case SQL_TIMESTAMP: {
                ISC_TIMESTAMP ts;
                std::memcpy(&ts, d, sizeof ts);
                return Value::DateTime(JoinDateTime(ts.timestamp_date, ts.timestamp_time));
            }
            case SQL_TYPE_DATE: {
                ISC_DATE x;
                std::memcpy(&x, d, sizeof x);
                return Value::Date(JoinDateTime(x, 0));
            }
            case SQL_TYPE_TIME: {
                ISC_TIME x;
                std::memcpy(&x, d, sizeof x);
                // Passing the offset as the date cancels the day part, leaving the fraction: noon
                // is 432,000,000 units and gives 0.5.
                return Value::Time(JoinDateTime(kFirebirdDayOffset, x));
            }
            case SQL_BLOB: {
                // The row carries just the blob's id. The contents are read in the transaction
                // that fetched the row.
                ISC_QUAD id;
                std::memcpy(&id, d, sizeof id);
                std::string data = ReadBlob(tr, id);
                return c.type == FieldType::Memo ? Value::String(std::move(data)) : Value::Blob(std::move(data));
            }
            case SQL_BOOLEAN:
                return Value::Boolean(*reinterpret_cast<const unsigned char*>(d) != 0);
            default:
                return Value();
        }
    }

    static std::int64_t RowsAffected(isc_stmt_handle& h) {
        ISC_STATUS_ARRAY st;
        char item[] = {isc_info_sql_records};
        char res[64];
        if (isc_dsql_sql_info(st, &h, sizeof item, item, sizeof res, res)) return 0;
        if (res[0] != isc_info_sql_records) return 0;
        // The reply is a tag, a two-byte length and then groups of kind, two-byte length and
        // count. The stored lengths drive the walk, so a kind that is not counted is still stepped
        // over correctly.
        const int length = isc_vax_integer(res + 1, 2);
        const char* p = res + 3;
        const char* end = p + length;
        std::int64_t n = 0;
        while (p < end && *p != isc_info_end) {
            char kind = *p++;
            const int len = isc_vax_integer(p, 2);
            p += 2;
            const std::int64_t count = isc_vax_integer(p, static_cast<short>(len));
            p += len;
            // Rows that were merely selected are left out: 3 selected and 3 updated count as 3. A
            // failed or unexpected reply counts as 0.
            if (kind == isc_info_req_insert_count || kind == isc_info_req_update_count ||
                kind == isc_info_req_delete_count)
                n += count;
        }
        return n;
    }

    static int StatementType(isc_stmt_handle& h) {
        ISC_STATUS_ARRAY st;
        char item[] = {isc_info_sql_stmt_type};
        char res[16];
        if (isc_dsql_sql_info(st, &h, sizeof item, item, sizeof res, res)) Check(st);
        // An unexpected reply gives 0, which matches none of the statement types tested in this
        // class.
        if (res[0] != isc_info_sql_stmt_type) return 0;
        const int len = isc_vax_integer(res + 1, 2);
        return isc_vax_integer(res + 3, static_cast<short>(len));
    }

    // Whether the statement's plan reads no table in full.
    static bool ReadsOnlyThroughIndexes(isc_stmt_handle& h) {
        ISC_STATUS_ARRAY st;
        char item[] = {isc_info_sql_get_plan};
        char res[4096];
        // A failed request, or a plan too long for the buffer, which the engine answers with
        // another tag, counts as not indexed. The update then just goes without its second run in
        // Execute.
        if (isc_dsql_sql_info(st, &h, sizeof item, item, sizeof res, res) || res[0] != isc_info_sql_get_plan)
            return false;
        const auto len = static_cast<std::size_t>(isc_vax_integer(res + 1, 2));
        const std::string_view plan(res + 3, std::min(len, sizeof res - 3));
        // PLAN (T INDEX (PK_T)) qualifies. A plan that also reads some table in natural order does
        // not, because repeating it would scan that table again.
        return plan.find("INDEX") != std::string_view::npos && plan.find("NATURAL") == std::string_view::npos;
    }

    // Allocates and prepares a statement, describing its inputs and outputs.
    std::unique_ptr<Prepared> Prepare(isc_tr_handle& tr, const std::string& text) {
        ISC_STATUS_ARRAY st;
        // Owned before the handle exists, so an error in any later step drops the statement.
        auto p = std::make_unique<Prepared>();
        if (isc_dsql_allocate_statement(st, &db_, &p->h)) Check(st);
        if (isc_dsql_prepare(st, &tr, &p->h, 0, text.c_str(), SQL_DIALECT_V6, p->out.da)) Check(st);
        // The area starts with room for 20 entries. With 25 columns sqld is 25 and sqln 20, so it
        // is enlarged and described again; without that the last five would have no description.
        if (p->out.da->sqld > p->out.da->sqln) {
            p->out.Resize(p->out.da->sqld);
            if (isc_dsql_describe(st, &p->h, SQL_DIALECT_V6, p->out.da)) Check(st);
        }
        const int ncols = p->out.da->sqld;
        p->columns.reserve(static_cast<std::size_t>(ncols));
        for (int i = 0; i < ncols; ++i) p->columns.push_back(Describe(p->out.da->sqlvar[i]));

        if (isc_dsql_describe_bind(st, &p->h, SQL_DIALECT_V6, p->in.da)) Check(st);
        if (p->in.da->sqld > p->in.da->sqln) {
            p->in.Resize(p->in.da->sqld);
            if (isc_dsql_describe_bind(st, &p->h, SQL_DIALECT_V6, p->in.da)) Check(st);
        }
        const auto nin = static_cast<std::size_t>(p->in.da->sqld);
        // BindInput overwrites type, length and scale, so the engine's own description is saved
        // for later runs.
        p->inDescribed.assign(p->in.da->sqlvar, p->in.da->sqlvar + nin);
        p->inBuf.resize(nin);
        p->inInd.resize(nin);
        p->type = StatementType(p->h);
        p->transactionBound = MentionsTransaction(text);
        p->indexedUpdate = p->type == isc_info_sql_stmt_update && ReadsOnlyThroughIndexes(p->h);

        // Output buffers, 8-byte aligned per column.
        if (ncols > 0) {
            std::size_t total = 0;
            std::vector<std::size_t> offs(static_cast<std::size_t>(ncols));
            for (int i = 0; i < ncols; ++i) {
                XSQLVAR& v = p->out.da->sqlvar[i];
                std::size_t len = static_cast<std::size_t>(v.sqllen) + ((v.sqltype & ~1) == SQL_VARYING ? 2 : 0);
                // Each start is rounded up to a multiple of 8. Lengths of 4, 12 and 8 start at 0,
                // 8 and 24 and end at 32.
                total = (total + 7) & ~std::size_t{7};
                offs[static_cast<std::size_t>(i)] = total;
                total += len;
            }
            p->outBuf.assign(total + 8, 0);
            p->outInd.assign(static_cast<std::size_t>(ncols), 0);
            // The pointers are set in a second pass, once the vectors have their final size.
            for (int i = 0; i < ncols; ++i) {
                XSQLVAR& v = p->out.da->sqlvar[i];
                v.sqldata = p->outBuf.data() + offs[static_cast<std::size_t>(i)];
                v.sqlind = &p->outInd[static_cast<std::size_t>(i)];
            }
        }
        return p;
    }

    static bool MentionsTransaction(const std::string& text) {
        // A plain search in the upper-cased text, so a word inside a literal or a comment counts
        // too. That merely keeps the statement out of the shared read transaction.
        std::string upper(text);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const char* word : {"MON$", "CURRENT_TRANSACTION", "USER_TRANSACTION"})
            if (upper.find(word) != std::string::npos) return true;
        return false;
    }

    // Statements that change the structure or the transaction are run once
    // and never kept.
    static bool Reusable(int type) {
        return type != isc_info_sql_stmt_ddl && type != isc_info_sql_stmt_start_trans &&
               type != isc_info_sql_stmt_commit && type != isc_info_sql_stmt_rollback;
    }

    Prepared* Find(const std::string& text) {
        auto it = cache_.find(text);
        if (it == cache_.end()) return nullptr;
        // Moves the entry to the front. Splicing keeps list iterators valid, so the one stored in
        // cache_ needs no update.
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->second.get();
    }

    Prepared* Keep(const std::string& text, std::unique_ptr<Prepared> p) {
        // The text must not be in the cache yet; RunIn calls this only after Find has found
        // nothing. The returned pointer lasts until the entry is evicted, dropped or cleared.
        lru_.emplace_front(text, std::move(p));
        cache_[lru_.front().first] = lru_.begin();
        // Evicts from the back, the least recently used. The key is erased from the map while the
        // list entry that holds its text still exists.
        while (lru_.size() > kStatementCacheSize) {
            cache_.erase(lru_.back().first);
            lru_.pop_back();
        }
        return lru_.front().second.get();
    }

    void Drop(const std::string& text) noexcept {
        auto it = cache_.find(text);
        if (it == cache_.end()) return;
        // The list position is copied before the map entry that holds it is erased.
        auto node = it->second;
        cache_.erase(it);
        lru_.erase(node);
    }

    std::int64_t RunIn(isc_tr_handle& tr, const std::string& text, const std::vector<Value>& params, RunMode mode,
                       ResultSet* out, std::size_t maxRows) {
        std::unique_ptr<Prepared> once;
        Prepared* p = Find(text);
        if (!p) {
            // Outside the try block: a text that fails to prepare was not kept, so there is
            // nothing to drop.
            once = Prepare(tr, text);
            if (!Reusable(once->type)) {
                // A structure change must not meet statements of this
                // attachment that use the objects it changes.
                ClearStatements();
                // once remains the owner, so the statement is dropped when this call returns.
                p = once.get();
            } else {
                p = Keep(text, std::move(once));
            }
        }
        // After this point once is set just for a statement that is not kept. It is empty both for
        // one found in the cache and for one moved into Keep, and those are dropped from the cache
        // on failure.
        try {
            return Execute(*p, tr, params, mode, out, maxRows);
        } catch (...) {
            // A statement that failed is prepared again on its next run.
            if (!once) Drop(text);
            throw;
        }
    }

    std::int64_t Execute(Prepared& p, isc_tr_handle& tr, const std::vector<Value>& params, RunMode mode, ResultSet* out,
                         std::size_t maxRows) {
        // The statement is not executed and params are not looked at, so a describe works before
        // the parameters have values.
        if (mode == RunMode::Describe) {
            if (out) out->columns = p.columns;
            return 0;
        }
        ISC_STATUS_ARRAY st;
        XSQLDA* in = BindAll(p, tr, params);
        const bool returnsRows = !p.columns.empty();
        const int ncols = static_cast<int>(p.columns.size());

        if (p.type == isc_info_sql_stmt_exec_procedure && returnsRows) {
            // A procedure's single row arrives with the execution itself, without a cursor to
            // fetch from or close. maxRows and onBatch play no part; the row stays in out->rows.
            if (isc_dsql_execute2(st, &tr, &p.h, SQL_DIALECT_V6, in, p.out.da)) Check(st);
            if (mode == RunMode::Fetch && out) {
                out->columns = p.columns;
                std::vector<Value> row;
                row.reserve(static_cast<std::size_t>(ncols));
                for (int i = 0; i < ncols; ++i)
                    row.push_back(Read(tr, p.out.da->sqlvar[i], p.columns[static_cast<std::size_t>(i)]));
                out->rows.push_back(std::move(row));
            }
            return RowsAffected(p.h);
        }
        if (isc_dsql_execute(st, &tr, &p.h, SQL_DIALECT_V6, in)) Check(st);
        if (p.indexedUpdate) {
            // While other attachments write the same row, the engine now and
            // then passes over a row the update's condition finds: it
            // changes nothing and reports no conflict, and an increment is
            // lost. Run again at once, the update changes the row or reports
            // the conflict; one that finds no row changes nothing either time
            // (a cheap second look when the rows are found by index, which
            // is how a counter or a balance is reached).
            std::int64_t n = RowsAffected(p.h);
            if (n == 0) {
                // The bound input area is still intact, so the same values are used again.
                // Whatever this second run reports is final.
                if (isc_dsql_execute(st, &tr, &p.h, SQL_DIALECT_V6, in)) Check(st);
                n = RowsAffected(p.h);
            }
            return n;
        }
        const bool cursor =
            returnsRows && (p.type == isc_info_sql_stmt_select || p.type == isc_info_sql_stmt_select_for_upd);
        if (!cursor) return p.type == isc_info_sql_stmt_select ? 0 : RowsAffected(p.h);

        // The cursor is closed whatever happens, so that the statement can run again.
        struct CloseCursor {
            isc_stmt_handle& h;
            ~CloseCursor() {
                ISC_STATUS_ARRAY s;
                // DSQL_close ends the cursor but keeps the statement prepared, unlike the
                // DSQL_drop in Prepared's destructor.
                isc_dsql_free_statement(s, &h, DSQL_close);
            }
        } closeCursor{p.h};
        // A select run for its effect alone has been executed by now; its rows are not fetched and
        // its cursor is closed on the way out.
        if (mode != RunMode::Fetch || !out) return 0;
        out->columns = p.columns;
        const bool batches = out->onBatch && out->batchRows > 0;
        // A maxRows of 0 means no limit. Otherwise the loop stops after that many rows without
        // learning whether more exist.
        for (std::size_t fetched = 0; maxRows == 0 || fetched < maxRows; ++fetched) {
            ISC_STATUS rc = isc_dsql_fetch(st, &p.h, SQL_DIALECT_V6, p.out.da);
            // 100 is the code for no more rows, not an error.
            if (rc == 100) break;
            if (rc != 0) Check(st);
            std::vector<Value> row;
            row.reserve(static_cast<std::size_t>(ncols));
            for (int i = 0; i < ncols; ++i)
                row.push_back(Read(tr, p.out.da->sqlvar[i], p.columns[static_cast<std::size_t>(i)]));
            out->rows.push_back(std::move(row));
            // The receiver must empty out->rows, or it would be called again after each further
            // row. With batches of 100, 250 rows make two calls and leave 50 in out->rows for the
            // caller.
            if (batches && out->rows.size() >= out->batchRows) out->onBatch(out->rows);
        }
        return 0;
    }

    // Binds the parameters in order; answers the input area to execute with.
    XSQLDA* BindAll(Prepared& p, isc_tr_handle& tr, const std::vector<Value>& params) {
        const std::size_t nin = p.inDescribed.size();
        // Checked before anything is written, so a wrong count fails with a clear message and
        // inDescribed and params can share one index below.
        if (nin != params.size())
            throw DbError("O comando espera " + std::to_string(nin) + " parâmetro(s) e recebeu " +
                          std::to_string(params.size()) + ".");
        for (std::size_t i = 0; i < nin; ++i) {
            // The previous run may have left another type here, such as a 64-bit integer for a
            // text column, so each bind starts from the engine's description.
            p.in.da->sqlvar[i] = p.inDescribed[i];
            BindInput(tr, p.in.da->sqlvar[i], params[i], p.inBuf[i], p.inInd[i]);
        }
        // A statement without parameters is executed with no input area at all.
        return nin == 0 ? nullptr : p.in.da;
    }

    void BindInput(isc_tr_handle& tr, XSQLVAR& v, const Value& val, std::string& buf, short& ind) {
        // Taken before anything below overwrites sqltype: it is the type the engine expects, while
        // v ends up describing the type actually sent.
        const short target = static_cast<short>(v.sqltype & ~1);
        v.sqlind = &ind;
        ind = 0;
        // Values go out unscaled and the engine converts them. With a scale of -2 left in place,
        // the integer 5 would be taken as 0.05.
        v.sqlscale = 0;
        // Copies the value into buf, since the locals passed in end before the statement is
        // executed. The lowest type bit is set so that the indicator is honoured.
        auto put = [&](short type, const void* data, std::size_t len) {
            buf.assign(static_cast<const char*>(data), len);
            v.sqltype = static_cast<short>(type | 1);
            v.sqllen = static_cast<short>(len);
            v.sqldata = buf.data();
        };
        // A null keeps the expected type and is marked by the indicator. A parameter described as
        // SQL_NULL has no real type, so it is sent as one-character text.
        if (val.IsNull()) {
            buf.assign(8, '\0');
            v.sqltype = static_cast<short>(target == SQL_NULL ? SQL_TEXT | 1 : target | 1);
            if (target == SQL_NULL) v.sqllen = 1;
            v.sqldata = buf.data();
            ind = -1;
            return;
        }
        // Text and bytes for a blob column are stored first and passed by id, so the 32,767-byte
        // limit below does not apply to them. The blob must be written in the transaction that
        // executes the statement.
        if (target == SQL_BLOB && (val.Kind() == ValueKind::String || val.Kind() == ValueKind::Blob)) {
            ISC_QUAD id = WriteBlob(tr, val.RawText());
            put(SQL_BLOB, &id, sizeof id);
            return;
        }
        if (target == SQL_BOOLEAN) {
            unsigned char b = val.AsBoolean() ? FB_TRUE : FB_FALSE;
            put(SQL_BOOLEAN, &b, 1);
            return;
        }
        switch (val.Kind()) {
            case ValueKind::Integer:
            case ValueKind::Int64:
            case ValueKind::Boolean: {
                // Integers of either size travel as 64 bits and the engine narrows them. A boolean
                // arrives here when the target is not a boolean column, and is sent as a number.
                ISC_INT64 x = val.RawInt();
                put(SQL_INT64, &x, sizeof x);
                return;
            }
            case ValueKind::Double: {
                double x = val.RawDouble();
                put(SQL_DOUBLE, &x, sizeof x);
                return;
            }
            case ValueKind::DateTime: {
                ISC_TIMESTAMP ts;
                SplitDateTime(val.RawDouble(), ts.timestamp_date, ts.timestamp_time);
                put(SQL_TIMESTAMP, &ts, sizeof ts);
                return;
            }
            case ValueKind::Date: {
                ISC_DATE d;
                ISC_TIME t;
                // The time of day is split off and dropped; the Time case below drops the day in
                // the same way.
                SplitDateTime(val.RawDouble(), d, t);
                put(SQL_TYPE_DATE, &d, sizeof d);
                return;
            }
            case ValueKind::Time: {
                ISC_DATE d;
                ISC_TIME t;
                SplitDateTime(val.RawDouble(), d, t);
                put(SQL_TYPE_TIME, &t, sizeof t);
                return;
            }
            case ValueKind::String:
            case ValueKind::Blob: {
                const std::string& s = val.RawText();
                // sqllen is a signed short, so 32767 is the largest length it can hold. The limit
                // is in bytes, so accented text reaches it with fewer characters.
                if (s.size() > 32767) throw DbError("Texto longo demais para o parâmetro (mais de 32767 bytes).");
                buf = s;
                // Gives sqldata a real byte to point to, while sqllen is still 0: an empty string
                // stays empty and does not become null.
                if (buf.empty()) buf.push_back('\0');
                v.sqltype = SQL_TEXT | 1;
                v.sqllen = static_cast<short>(s.size());
                v.sqldata = buf.data();
                // For a text target the described character set is kept. For another target, such
                // as a date or a number, the text is declared as UTF-8 and the engine converts it.
                v.sqlsubtype = val.Kind() == ValueKind::Blob                   ? 1 /* OCTETS */
                               : (target == SQL_TEXT || target == SQL_VARYING) ? v.sqlsubtype
                                                                               : 4 /* UTF8 */;
                return;
            }
            case ValueKind::Null:
                break;
        }
    }

    isc_db_handle db_ = 0;
    isc_tr_handle tr_ = 0;
    isc_tr_handle readTx_ = 0;  // read-only, for plain selects outside tr_
    bool waitOnLocks_;
    int lockTimeout_;
    // Prepared statements by text, most recently used first.
    std::list<std::pair<std::string, std::unique_ptr<Prepared>>> lru_;
    std::unordered_map<std::string, decltype(lru_)::iterator> cache_;
    // Texts that the engine refused to run read-only. They survive ClearStatements, so the refused
    // attempt is not repeated after a structure change.
    std::unordered_set<std::string> writingSelects_;
    // Cancel from other threads.
    std::mutex cancelMutex_;
    // Read and written under cancelMutex_, like cancelSent_, because Cancel comes from another
    // thread.
    bool running_ = false;
    bool cancelSent_ = false;
    // Cursors that still hold a statement: the constructor adds them and End removes them. The
    // destructor uses the set to release them before the attachment goes.
    std::unordered_set<FirebirdCursor*> cursors_;
};

FirebirdCursor::FirebirdCursor(FirebirdBackend& backend, std::unique_ptr<Prepared> statement, isc_tr_handle ownTx)
    : backend_(&backend), p_(std::move(statement)), ownTx_(ownTx), columns_(p_->columns) {
    // Registered last, once the members are built, so the set does not hold a half-built cursor.
    backend_->cursors_.insert(this);
}

bool FirebirdCursor::Fetch(std::vector<Value>& row) {
    // The statement is gone after the last row, an error or Abandon. The first two answer false
    // from then on; an abandoned cursor throws instead, so a cut-off result is not taken for a
    // complete one.
    if (!p_) {
        if (!backend_) throw DbError("A conexão do cursor foi fechada.");
        return false;
    }
    FirebirdBackend::Running running(*backend_);
    // A cursor without a transaction of its own reads its blobs in the caller's, looked up anew at
    // each fetch.
    isc_tr_handle& tr = ownTx_ ? ownTx_ : backend_->tr_;
    try {
        ISC_STATUS_ARRAY st;
        const ISC_STATUS rc = isc_dsql_fetch(st, &p_->h, SQL_DIALECT_V6, p_->out.da);
        if (rc == 100) {
            End(true);
            return false;
        }
        if (rc != 0) Check(st);
        row.clear();
        row.reserve(columns_.size());
        for (std::size_t i = 0; i < columns_.size(); ++i)
            row.push_back(backend_->Read(tr, p_->out.da->sqlvar[i], columns_[i]));
        return true;
    } catch (...) {
        // Any failure, a blob that cannot be read included, ends the cursor and rolls back its own
        // transaction, so no partial row is followed by further ones.
        End(false);
        throw;
    }
}

void FirebirdCursor::End(bool commit) noexcept {
    // Makes a second call harmless: the destructor after a complete read neither commits again nor
    // touches a backend that may already be gone.
    if (!p_) return;
    p_.reset();  // drops the statement, closing its cursor
    // The transaction ends after its statement has been dropped, and not at all when it belongs to
    // the caller.
    if (ownTx_) FirebirdBackend::EndTx(ownTx_, commit);
    if (backend_) backend_->cursors_.erase(this);
}

}  // namespace

// Attaches at once, so a wrong database or user fails here with a DbError. A lockTimeoutSeconds of
// 0 or less sets no limit, and the value has no effect unless waitOnLocks is true.
std::unique_ptr<Backend> OpenFirebird(const FirebirdAttach& attach, bool waitOnLocks, int lockTimeoutSeconds) {
    return std::make_unique<FirebirdBackend>(attach, waitOnLocks, lockTimeoutSeconds);
}

}  // namespace dms::db::detail
