#include "dms/db/connection.h"

#include <cmath>
#include <cstdio>

#include <kdt/dates.h>
#include <kdt/strings.h>

#include "dms/db/provider.h"
#include "backends.h"

namespace dms::db {
namespace {

// A value of the Firebird connect string, in double quotes when needed.
std::string FbOption(const std::string& key, const std::string& value) {
    if (value.find('"') != std::string::npos)
        throw DbError("O valor de " + key + " não pode conter aspas duplas.");
    bool plain = !value.empty() && value.find_first_of(" \t=\'") == std::string::npos;
    return key + "=" + (plain ? value : "\"" + value + "\"");
}

// A value of an ODBC connection string, in braces when needed.
std::string OdbcValue(const std::string& value) {
    if (value.find_first_of(";{}= ") == std::string::npos) return value;
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

std::string TraceValue(const Value& v) {
    switch (v.Kind()) {
    case ValueKind::Null: return "NULL";
    case ValueKind::String: {
        std::string s = "'";
        for (char c : v.RawText()) {
            s += c;
            if (c == '\'') s += '\'';
        }
        return s + "'";
    }
    case ValueKind::Blob: return "<" + std::to_string(v.RawText().size()) + " bytes>";
    case ValueKind::Date: return kdt::DateToIso(v.RawDouble());
    case ValueKind::DateTime: return kdt::DateTimeToIso(v.RawDouble());
    case ValueKind::Time: return kdt::FormatDateTime("hh:nn:ss.zzz", v.RawDouble());
    case ValueKind::Double: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15g", v.RawDouble());
        return buf;
    }
    default: return v.AsString();
    }
}

}  // namespace

Connection::Connection() = default;
Connection::~Connection() { Close(); }

void Connection::SetKind(std::string kind) { kind_ = kdt::UpperCase(kdt::Trim(kind)); }

void Connection::SetDriver(DriverSettings settings) { driver_ = std::move(settings); }

std::string Connection::Param(std::string_view name) const {
    std::string found;
    for (const std::string& line : driver_.params) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (kdt::SameText(std::string_view(line).substr(0, eq), name)) found = line.substr(eq + 1);
    }
    return found;
}

std::string Connection::OdbcConnectString() const {
    if (kind_ == "SQLSERVER") {
        std::string host = Param("HostName");
        std::string port;
        if (auto comma = host.find(','); comma != std::string::npos) {
            port = kdt::Trim(host.substr(comma + 1));
            host = kdt::Trim(host.substr(0, comma));
        }
        std::string s = "DRIVER={FreeTDS};SERVER=" + OdbcValue(host);
        if (!port.empty()) s += ";PORT=" + OdbcValue(port);
        s += ";DATABASE=" + OdbcValue(Param("DataBase")) + ";UID=" + OdbcValue(Param("User_Name")) +
             ";PWD=" + OdbcValue(Param("Password")) + ";TDS_Version=7.4;ClientCharset=UTF-8";
        return s;
    }
    if (kind_ == "ORACLE") {
        std::string driver;
        for (char c : oracleOdbcDriver_) {
            driver += c;
            if (c == '}') driver += '}';
        }
        return "DRIVER={" + driver + "};DBQ=" +
               OdbcValue(Param("DataBase")) + ";UID=" + OdbcValue(Param("User_Name")) + ";PWD=" +
               OdbcValue(Param("Password"));
    }
    return {};
}

void Connection::Open() {
    if (backend_) return;
    if (kind_ == "INTERBASE") {
        std::string user = Param("User_Name");
        std::string cs = FbOption("service", Param("DataBase")) + " " +
                         FbOption("user", user.empty() ? "SYSDBA" : user);
        std::string password = Param("Password");
        if (!password.empty()) cs += " " + FbOption("password", password);
        cs += " charset=UTF8";
        bool wait = !kdt::SameText(kdt::Trim(Param("WaitOnLocks")), "False");
        backend_ = detail::OpenFirebird(cs, wait, kdt::StrToIntDef(kdt::Trim(Param("LockTimeout")), 0));
    } else if (kind_ == "SQLSERVER" || kind_ == "ORACLE") {
        backend_ = detail::OpenOdbc(OdbcConnectString());
    } else {
        throw DbError("Tipo de banco de dados desconhecido: " + kind_);
    }
}

void Connection::Close() {
    if (!backend_) return;
    try {
        if (backend_->InTransaction()) backend_->Rollback();
    } catch (...) {
    }
    try {
        backend_.reset();
    } catch (...) {
        backend_.release();
    }
}

bool Connection::Connected() const { return static_cast<bool>(backend_); }

detail::Backend& Connection::backend() {
    if (!backend_) throw DbError("A conexão com o banco de dados não está aberta.");
    return *backend_;
}

void Connection::StartTransaction() { backend().Begin(); }
void Connection::Commit() { backend().Commit(); }
void Connection::Rollback() { backend().Rollback(); }
bool Connection::InTransaction() const { return backend_ && backend_->InTransaction(); }

void Connection::Savepoint(const std::string& name) {
    if (!IsSafeIdentifier(name)) throw DbError("Nome de savepoint inválido: " + name);
    ExecuteDirect(kind_ == "SQLSERVER" ? "SAVE TRANSACTION " + name : "SAVEPOINT " + name);
}

void Connection::RollbackToSavepoint(const std::string& name) {
    if (!IsSafeIdentifier(name)) throw DbError("Nome de savepoint inválido: " + name);
    ExecuteDirect(kind_ == "SQLSERVER" ? "ROLLBACK TRANSACTION " + name : "ROLLBACK TO SAVEPOINT " + name);
}

void Connection::ReleaseSavepoint(const std::string& name) {
    if (!IsSafeIdentifier(name)) throw DbError("Nome de savepoint inválido: " + name);
    // SQL Server and Oracle keep savepoints until the transaction ends.
    if (kind_ == "INTERBASE") ExecuteDirect("RELEASE SAVEPOINT " + name + " ONLY");
}

std::unique_ptr<Connection> Connection::Clone() const {
    auto c = std::make_unique<Connection>();
    c->kind_ = kind_;
    c->name_ = name_;
    c->driver_ = driver_;
    c->oracleOdbcDriver_ = oracleOdbcDriver_;
    return c;
}

void Connection::SetTraceCallback(std::function<void(const std::string&)> callback) {
    trace_ = std::move(callback);
}

void Connection::Trace(const std::string& text, const std::vector<std::string>& names,
                       const std::vector<Value>& values) const {
    if (!trace_) return;
    std::string line;
    line.reserve(text.size() + 32);
    for (char c : text) line += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    if (!values.empty()) {
        line += " [";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) line += "; ";
            line += (i < names.size() ? names[i] : std::to_string(i + 1)) + "=" + TraceValue(values[i]);
        }
        line += "]";
    }
    trace_(line);
}

void Connection::ExecuteDirect(const std::string& text) {
    Trace(text, {}, {});
    backend().Run(text, {}, detail::RunMode::Execute, nullptr);
}

std::string Connection::PrimaryKeyStatement() const {
    if (kind_ == "ORACLE")
        return "SELECT CC.COLUMN_NAME FROM USER_CONS_COLUMNS CC JOIN USER_CONSTRAINTS C "
               "ON C.CONSTRAINT_NAME = CC.CONSTRAINT_NAME WHERE C.CONSTRAINT_TYPE = 'P' "
               "AND C.TABLE_NAME = :Tabela ORDER BY CC.POSITION";
    if (kind_ == "SQLSERVER")
        return "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE WHERE "
               "OBJECTPROPERTY(OBJECT_ID(CONSTRAINT_SCHEMA + '.' + QUOTENAME(CONSTRAINT_NAME)), "
               "'IsPrimaryKey') = 1 AND TABLE_NAME = :Tabela ORDER BY ORDINAL_POSITION";
    return "SELECT TRIM(S.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS C JOIN RDB$INDEX_SEGMENTS S "
           "ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME WHERE C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
           "AND C.RDB$RELATION_NAME = :Tabela ORDER BY S.RDB$FIELD_POSITION";
}

std::vector<std::string> Connection::PrimaryKeyColumns(const std::string& table) {
    std::string text = PrimaryKeyStatement();
    // Firebird and Oracle keep unquoted names in upper case.
    std::string name = kind_ == "SQLSERVER" ? table : kdt::UpperCase(table);
    std::vector<Value> params{Value::String(name)};
    Trace(text, {"Tabela"}, params);
    auto pos = text.find(":Tabela");
    text.replace(pos, 7, "?");
    detail::ResultSet rs;
    backend().Run(text, params, detail::RunMode::Fetch, &rs);
    std::vector<std::string> cols;
    for (auto& row : rs.rows) cols.push_back(kdt::Trim(row.at(0).AsString()));
    return cols;
}

}  // namespace dms::db
