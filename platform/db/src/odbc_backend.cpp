// SQL Server and Oracle through SOCI's ODBC back end.
#include <cmath>
#include <ctime>
#include <memory>

#include <soci/soci.h>
#include <soci/odbc/soci-odbc.h>

#include "backends.h"

namespace dms::db::detail {
namespace {

double TmToDateTime(const std::tm& t) {
    // days from 1899-12-30 (civil-from-days arithmetic)
    int y = t.tm_year + 1900;
    unsigned m = static_cast<unsigned>(t.tm_mon + 1);
    unsigned d = static_cast<unsigned>(t.tm_mday);
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = era * 146097L + static_cast<long>(doe) - 719468L + 25569L;
    return static_cast<double>(days) + (t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec) / 86400.0;
}

std::tm DateTimeToTm(double v) {
    long days = static_cast<long>(std::floor(v));
    long secs = std::lround((v - std::floor(v)) * 86400.0);
    if (secs >= 86400) { secs -= 86400; ++days; }
    long z = days - 25569L + 719468L;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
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

class OdbcBackend final : public Backend {
public:
    explicit OdbcBackend(const std::string& connectString) {
        try {
            session_ = std::make_unique<soci::session>(soci::odbc, connectString);
        } catch (const std::exception& e) {
            throw DbError(e.what());
        }
    }

    void Begin() override {
        if (inTx_) throw DbError("Já existe uma transação ativa.");
        Wrap([&] { session_->begin(); });
        inTx_ = true;
    }
    void Commit() override {
        if (!inTx_) throw DbError("Não há transação ativa.");
        inTx_ = false;
        try {
            session_->commit();
        } catch (const std::exception& e) {
            try { session_->rollback(); } catch (...) {}
            throw DbError(e.what());
        }
    }
    void Rollback() override {
        if (!inTx_) throw DbError("Não há transação ativa.");
        inTx_ = false;
        Wrap([&] { session_->rollback(); });
    }
    bool InTransaction() const override { return inTx_; }

    std::int64_t Run(const std::string& text, const std::vector<Value>& params, RunMode mode,
                     ResultSet* out) override {
        std::int64_t n = 0;
        Wrap([&] { n = RunImpl(text, params, mode, out); });
        return n;
    }

private:
    template <class F>
    static void Wrap(F&& f) {
        try {
            f();
        } catch (const DbError&) {
            throw;
        } catch (const std::exception& e) {
            throw DbError(e.what());
        }
    }

    std::int64_t RunImpl(const std::string& text, const std::vector<Value>& params, RunMode mode,
                         ResultSet* out) {
        // Holders for the bound values; they must outlive the statement.
        std::vector<long long> ints(params.size());
        std::vector<double> dbls(params.size());
        std::vector<std::string> strs(params.size());
        std::vector<std::tm> tms(params.size());
        std::vector<soci::indicator> inds(params.size(), soci::i_ok);
        soci::statement st(*session_);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const Value& v = params[i];
            switch (v.Kind()) {
            case ValueKind::Null:
                inds[i] = soci::i_null;
                st.exchange(soci::use(strs[i], inds[i]));
                break;
            case ValueKind::Integer:
            case ValueKind::Int64:
            case ValueKind::Boolean:
                ints[i] = v.RawInt();
                st.exchange(soci::use(ints[i], inds[i]));
                break;
            case ValueKind::Double:
                dbls[i] = v.RawDouble();
                st.exchange(soci::use(dbls[i], inds[i]));
                break;
            case ValueKind::DateTime:
            case ValueKind::Date:
            case ValueKind::Time:
                tms[i] = DateTimeToTm(v.RawDouble());
                st.exchange(soci::use(tms[i], inds[i]));
                break;
            case ValueKind::String:
            case ValueKind::Blob:
                strs[i] = v.RawText();
                st.exchange(soci::use(strs[i], inds[i]));
                break;
            }
        }
        if (mode == RunMode::Execute) {
            st.alloc();
            st.prepare(text);
            st.define_and_bind();
            st.execute(true);
            return st.get_affected_rows();
        }
        soci::row r;
        st.exchange(soci::into(r));
        st.alloc();
        st.prepare(text);
        st.define_and_bind();
        bool got = st.execute(mode == RunMode::Fetch);
        if (!out) return 0;
        out->columns.clear();
        for (std::size_t i = 0; i < r.size(); ++i) {
            const soci::column_properties& p = r.get_properties(i);
            Column c;
            c.name = p.get_name();
            switch (p.get_data_type()) {
            case soci::dt_integer: c.type = FieldType::Integer; break;
            case soci::dt_long_long:
            case soci::dt_unsigned_long_long: c.type = FieldType::BigInt; break;
            case soci::dt_double: c.type = FieldType::Double; break;
            case soci::dt_date: c.type = FieldType::DateTime; break;
            case soci::dt_blob: c.type = FieldType::Blob; break;
            default: c.type = FieldType::String; break;
            }
            out->columns.push_back(std::move(c));
        }
        if (mode != RunMode::Fetch) return 0;
        while (got) {
            std::vector<Value> row;
            row.reserve(r.size());
            for (std::size_t i = 0; i < r.size(); ++i) {
                if (r.get_indicator(i) == soci::i_null) {
                    row.emplace_back();
                    continue;
                }
                switch (out->columns[i].type) {
                case FieldType::Integer: row.push_back(Value::Integer(r.get<int>(i))); break;
                case FieldType::BigInt:
                    row.push_back(r.get_properties(i).get_data_type() == soci::dt_unsigned_long_long
                                      ? Value::Int64(static_cast<std::int64_t>(r.get<unsigned long long>(i)))
                                      : Value::Int64(r.get<long long>(i)));
                    break;
                case FieldType::Double: row.push_back(Value::Double(r.get<double>(i))); break;
                case FieldType::DateTime: row.push_back(Value::DateTime(TmToDateTime(r.get<std::tm>(i)))); break;
                default: row.push_back(Value::String(r.get<std::string>(i))); break;
                }
            }
            out->rows.push_back(std::move(row));
            got = st.fetch();
        }
        return 0;
    }

    std::unique_ptr<soci::session> session_;
    bool inTx_ = false;
};

}  // namespace

std::unique_ptr<Backend> OpenOdbc(const std::string& connectString) {
    return std::make_unique<OdbcBackend>(connectString);
}

}  // namespace dms::db::detail
