// Firebird through the client library on the attachment that SOCI opens:
// SOCI 4's dynamic rows for Firebird know neither BLOB nor BOOLEAN columns
// and drop the milliseconds of times, so statements run here directly with
// exact types, and transactions are started with a read-committed TPB.
#include <cmath>
#include <cstring>
#include <memory>

#include <soci/soci.h>
#include <soci/firebird/soci-firebird.h>

#include "backends.h"

namespace dms::db::detail {
namespace {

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

bool Failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

void Check(const ISC_STATUS* status) {
    if (Failed(status)) throw DbError(StatusMessage(status));
}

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
    double days = std::trunc(v);
    double frac = std::fabs(v - days);
    long long ms = std::llround(frac * 86400000.0);
    if (ms >= 86400000LL) {
        ms -= 86400000LL;
        days += v < 0 ? -1 : 1;
    }
    date = static_cast<ISC_DATE>(days) + kFirebirdDayOffset;
    time = static_cast<ISC_TIME>(ms * 10);
}

double JoinDateTime(ISC_DATE date, ISC_TIME time) {
    double days = static_cast<double>(date) - kFirebirdDayOffset;
    // whole milliseconds, as the platform keeps times
    double frac = std::round(static_cast<double>(time) / 10.0) / 86400000.0;
    return days < 0 ? days - frac : days + frac;
}

int BytesPerChar(short subtype) {
    switch (subtype & 0xFF) {
    case 4: return 4;  // UTF8
    case 3: return 3;  // UNICODE_FSS
    default: return 1;
    }
}

std::string RightTrimmed(const char* p, std::size_t n) {
    while (n > 0 && p[n - 1] == ' ') --n;
    return std::string(p, n);
}

class FirebirdBackend final : public Backend {
public:
    FirebirdBackend(const std::string& connectString, bool waitOnLocks, int lockTimeoutSeconds)
        : waitOnLocks_(waitOnLocks), lockTimeout_(lockTimeoutSeconds) {
        try {
            session_ = std::make_unique<soci::session>(soci::firebird, connectString);
        } catch (const std::exception& e) {
            throw DbError(e.what());
        }
        // The session was made by the Firebird factory (the library exports
        // no type information for a dynamic_cast).
        if (session_->get_backend_name() != "firebird") throw DbError("Conexão Firebird indisponível.");
        auto* be = static_cast<soci::firebird_session_backend*>(session_->get_backend());
        db_ = &be->dbhp_;
    }

    ~FirebirdBackend() override {
        if (tr_) {
            ISC_STATUS_ARRAY st;
            isc_rollback_transaction(st, &tr_);
        }
    }

    void Begin() override {
        if (tr_) throw DbError("Já existe uma transação ativa.");
        tr_ = StartTx();
    }
    void Commit() override {
        if (!tr_) throw DbError("Não há transação ativa.");
        ISC_STATUS_ARRAY st;
        if (isc_commit_transaction(st, &tr_)) {
            std::string msg = StatusMessage(st);
            ISC_STATUS_ARRAY st2;
            isc_rollback_transaction(st2, &tr_);
            tr_ = 0;
            throw DbError(msg);
        }
        tr_ = 0;
    }
    void Rollback() override {
        if (!tr_) throw DbError("Não há transação ativa.");
        ISC_STATUS_ARRAY st;
        if (isc_rollback_transaction(st, &tr_)) {
            std::string msg = StatusMessage(st);
            tr_ = 0;
            throw DbError(msg);
        }
        tr_ = 0;
    }
    bool InTransaction() const override { return tr_ != 0; }

    std::int64_t Run(const std::string& text, const std::vector<Value>& params, RunMode mode,
                     ResultSet* out) override {
        if (!tr_) {
            isc_tr_handle tr = StartTx();
            try {
                std::int64_t n = RunIn(tr, text, params, mode, out);
                ISC_STATUS_ARRAY st;
                if (isc_commit_transaction(st, &tr)) {
                    std::string msg = StatusMessage(st);
                    ISC_STATUS_ARRAY st2;
                    isc_rollback_transaction(st2, &tr);
                    throw DbError(msg);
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
        return RunIn(tr_, text, params, mode, out);
    }

private:
    isc_tr_handle StartTx() {
        std::string tpb = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                           waitOnLocks_ ? char(isc_tpb_wait) : char(isc_tpb_nowait)};
        if (waitOnLocks_ && lockTimeout_ > 0) {
            // Waits on a locked row at most this many seconds.
            tpb += char(isc_tpb_lock_timeout);
            tpb += char(4);
            for (int i = 0; i < 4; ++i) tpb += char((static_cast<unsigned>(lockTimeout_) >> (8 * i)) & 0xff);
        }
        isc_tr_handle tr = 0;
        ISC_STATUS_ARRAY st;
        if (isc_start_transaction(st, &tr, 1, db_, static_cast<unsigned short>(tpb.size()), tpb.data()))
            throw DbError(StatusMessage(st));
        return tr;
    }

    struct Statement {
        isc_stmt_handle h = 0;
        ~Statement() {
            if (h) {
                ISC_STATUS_ARRAY st;
                isc_dsql_free_statement(st, &h, DSQL_drop);
            }
        }
    };

    ISC_QUAD WriteBlob(isc_tr_handle& tr, const std::string& data) {
        ISC_STATUS_ARRAY st;
        isc_blob_handle bh = 0;
        ISC_QUAD id{};
        if (isc_create_blob2(st, db_, &tr, &bh, &id, 0, nullptr)) throw DbError(StatusMessage(st));
        std::size_t pos = 0;
        while (pos < data.size()) {
            auto n = static_cast<unsigned short>(std::min<std::size_t>(data.size() - pos, 32768));
            if (isc_put_segment(st, &bh, n, data.data() + pos)) {
                std::string msg = StatusMessage(st);
                isc_cancel_blob(st, &bh);
                throw DbError(msg);
            }
            pos += n;
        }
        if (isc_close_blob(st, &bh)) throw DbError(StatusMessage(st));
        return id;
    }

    std::string ReadBlob(isc_tr_handle& tr, ISC_QUAD id) {
        ISC_STATUS_ARRAY st;
        isc_blob_handle bh = 0;
        if (isc_open_blob2(st, db_, &tr, &bh, &id, 0, nullptr)) throw DbError(StatusMessage(st));
        std::string data;
        char buf[32768];
        for (;;) {
            unsigned short got = 0;
            ISC_STATUS rc = isc_get_segment(st, &bh, &got, sizeof buf, buf);
            if (rc == isc_segstr_eof) break;
            if (rc != 0 && st[1] != isc_segment) {
                std::string msg = StatusMessage(st);
                isc_close_blob(st, &bh);
                throw DbError(msg);
            }
            data.append(buf, got);
        }
        isc_close_blob(st, &bh);
        return data;
    }

    static Column Describe(const XSQLVAR& v) {
        Column c;
        c.name.assign(v.aliasname, static_cast<std::size_t>(v.aliasname_length));
        c.required = (v.sqltype & 1) == 0;
        switch (v.sqltype & ~1) {
        case SQL_TEXT:
        case SQL_VARYING:
            c.type = FieldType::String;
            c.size = v.sqllen / BytesPerChar(v.sqlsubtype);
            break;
        case SQL_SHORT:
        case SQL_LONG: c.type = v.sqlscale < 0 ? FieldType::Double : FieldType::Integer; break;
        case SQL_INT64: c.type = v.sqlscale < 0 ? FieldType::Double : FieldType::BigInt; break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT: c.type = FieldType::Double; break;
        case SQL_TIMESTAMP: c.type = FieldType::DateTime; break;
        case SQL_TYPE_DATE: c.type = FieldType::Date; break;
        case SQL_TYPE_TIME: c.type = FieldType::Time; break;
        case SQL_BLOB: c.type = v.sqlsubtype == 1 ? FieldType::Memo : FieldType::Blob; break;
        case SQL_BOOLEAN: c.type = FieldType::Boolean; break;
        default:
            throw DbError("Tipo de dado não suportado na coluna " + c.name + " (" +
                          std::to_string(v.sqltype & ~1) + ").");
        }
        return c;
    }

    static double Scaled(std::int64_t v, short scale) {
        if (scale >= 0) return static_cast<double>(v);
        static const double pow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                       1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
        int s = -scale;
        return s <= 18 ? static_cast<double>(v) / pow10[s] : static_cast<double>(v) * std::pow(10.0, scale);
    }

    Value Read(isc_tr_handle& tr, const XSQLVAR& v, const Column& c) {
        if ((v.sqltype & 1) && *v.sqlind < 0) return Value();
        const char* d = v.sqldata;
        switch (v.sqltype & ~1) {
        case SQL_TEXT: return Value::String(RightTrimmed(d, static_cast<std::size_t>(v.sqllen)));
        case SQL_VARYING: {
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
            return Value::Time(JoinDateTime(kFirebirdDayOffset, x));
        }
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, d, sizeof id);
            std::string data = ReadBlob(tr, id);
            return c.type == FieldType::Memo ? Value::String(std::move(data)) : Value::Blob(std::move(data));
        }
        case SQL_BOOLEAN: return Value::Boolean(*reinterpret_cast<const unsigned char*>(d) != 0);
        default: return Value();
        }
    }

    static std::int64_t RowsAffected(isc_stmt_handle& h) {
        ISC_STATUS_ARRAY st;
        char item[] = {isc_info_sql_records};
        char res[64];
        if (isc_dsql_sql_info(st, &h, sizeof item, item, sizeof res, res)) return 0;
        if (res[0] != isc_info_sql_records) return 0;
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
        if (res[0] != isc_info_sql_stmt_type) return 0;
        const int len = isc_vax_integer(res + 1, 2);
        return isc_vax_integer(res + 3, static_cast<short>(len));
    }

    std::int64_t RunIn(isc_tr_handle& tr, const std::string& text, const std::vector<Value>& params,
                       RunMode mode, ResultSet* out) {
        ISC_STATUS_ARRAY st;
        Statement stmt;
        if (isc_dsql_allocate_statement(st, db_, &stmt.h)) Check(st);
        SqlDa osql;
        if (isc_dsql_prepare(st, &tr, &stmt.h, 0, text.c_str(), SQL_DIALECT_V6, osql.da)) Check(st);
        if (osql.da->sqld > osql.da->sqln) {
            osql.Resize(osql.da->sqld);
            if (isc_dsql_describe(st, &stmt.h, SQL_DIALECT_V6, osql.da)) Check(st);
        }
        const int ncols = osql.da->sqld;
        std::vector<Column> columns;
        columns.reserve(static_cast<std::size_t>(ncols));
        for (int i = 0; i < ncols; ++i) columns.push_back(Describe(osql.da->sqlvar[i]));
        if (mode == RunMode::Describe) {
            if (out) out->columns = std::move(columns);
            return 0;
        }

        // Parameters, converted to the kind of each value.
        SqlDa isql;
        if (isc_dsql_describe_bind(st, &stmt.h, SQL_DIALECT_V6, isql.da)) Check(st);
        if (isql.da->sqld > isql.da->sqln) {
            isql.Resize(isql.da->sqld);
            if (isc_dsql_describe_bind(st, &stmt.h, SQL_DIALECT_V6, isql.da)) Check(st);
        }
        if (static_cast<std::size_t>(isql.da->sqld) != params.size())
            throw DbError("O comando espera " + std::to_string(isql.da->sqld) + " parâmetro(s) e recebeu " +
                          std::to_string(params.size()) + ".");
        std::vector<std::string> inbuf(params.size());
        std::vector<short> inind(params.size());
        for (std::size_t i = 0; i < params.size(); ++i) BindInput(tr, isql.da->sqlvar[i], params[i], inbuf[i], inind[i]);
        XSQLDA* in = params.empty() ? nullptr : isql.da;

        const int type = StatementType(stmt.h);
        const bool returnsRows = ncols > 0;
        std::vector<char> outbuf;
        std::vector<short> outind(static_cast<std::size_t>(ncols));
        if (returnsRows) {
            std::size_t total = 0;
            std::vector<std::size_t> offs(static_cast<std::size_t>(ncols));
            for (int i = 0; i < ncols; ++i) {
                XSQLVAR& v = osql.da->sqlvar[i];
                std::size_t len = static_cast<std::size_t>(v.sqllen) + ((v.sqltype & ~1) == SQL_VARYING ? 2 : 0);
                total = (total + 7) & ~std::size_t{7};
                offs[static_cast<std::size_t>(i)] = total;
                total += len;
            }
            outbuf.assign(total + 8, 0);
            for (int i = 0; i < ncols; ++i) {
                XSQLVAR& v = osql.da->sqlvar[i];
                v.sqldata = outbuf.data() + offs[static_cast<std::size_t>(i)];
                v.sqlind = &outind[static_cast<std::size_t>(i)];
            }
        }

        if (type == isc_info_sql_stmt_exec_procedure && returnsRows) {
            if (isc_dsql_execute2(st, &tr, &stmt.h, SQL_DIALECT_V6, in, osql.da)) Check(st);
            if (mode == RunMode::Fetch && out) {
                out->columns = columns;
                std::vector<Value> row;
                row.reserve(static_cast<std::size_t>(ncols));
                for (int i = 0; i < ncols; ++i) row.push_back(Read(tr, osql.da->sqlvar[i], columns[static_cast<std::size_t>(i)]));
                out->rows.push_back(std::move(row));
            }
            return RowsAffected(stmt.h);
        }
        if (isc_dsql_execute(st, &tr, &stmt.h, SQL_DIALECT_V6, in)) Check(st);
        if (!returnsRows || mode != RunMode::Fetch || !out) return RowsAffected(stmt.h);

        out->columns = columns;
        for (;;) {
            ISC_STATUS rc = isc_dsql_fetch(st, &stmt.h, SQL_DIALECT_V6, osql.da);
            if (rc == 100) break;
            if (rc != 0) Check(st);
            std::vector<Value> row;
            row.reserve(static_cast<std::size_t>(ncols));
            for (int i = 0; i < ncols; ++i) row.push_back(Read(tr, osql.da->sqlvar[i], out->columns[static_cast<std::size_t>(i)]));
            out->rows.push_back(std::move(row));
        }
        return 0;
    }

    void BindInput(isc_tr_handle& tr, XSQLVAR& v, const Value& val, std::string& buf, short& ind) {
        const short target = static_cast<short>(v.sqltype & ~1);
        v.sqlind = &ind;
        ind = 0;
        v.sqlscale = 0;
        auto put = [&](short type, const void* data, std::size_t len) {
            buf.assign(static_cast<const char*>(data), len);
            v.sqltype = static_cast<short>(type | 1);
            v.sqllen = static_cast<short>(len);
            v.sqldata = buf.data();
        };
        if (val.IsNull()) {
            buf.assign(8, '\0');
            v.sqltype = static_cast<short>(target == SQL_NULL ? SQL_TEXT | 1 : target | 1);
            if (target == SQL_NULL) v.sqllen = 1;
            v.sqldata = buf.data();
            ind = -1;
            return;
        }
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
            if (s.size() > 32767) throw DbError("Texto longo demais para o parâmetro (mais de 32767 bytes).");
            buf = s;
            if (buf.empty()) buf.push_back('\0');
            v.sqltype = SQL_TEXT | 1;
            v.sqllen = static_cast<short>(s.size());
            v.sqldata = buf.data();
            v.sqlsubtype = val.Kind() == ValueKind::Blob ? 1 /* OCTETS */
                           : (target == SQL_TEXT || target == SQL_VARYING) ? v.sqlsubtype
                                                                           : 4 /* UTF8 */;
            return;
        }
        case ValueKind::Null: break;
        }
    }

    std::unique_ptr<soci::session> session_;
    isc_db_handle* db_ = nullptr;
    isc_tr_handle tr_ = 0;
    bool waitOnLocks_;
    int lockTimeout_;
};

}  // namespace

std::unique_ptr<Backend> OpenFirebird(const std::string& connectString, bool waitOnLocks, int lockTimeoutSeconds) {
    return std::make_unique<FirebirdBackend>(connectString, waitOnLocks, lockTimeoutSeconds);
}

}  // namespace dms::db::detail
