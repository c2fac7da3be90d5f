/*
 * Runs SQL on Firebird, SQL Server or Oracle through the Backend that Open picks by kind_. Text
 * adapts a statement to the kind and branch, turns named markers into positional ones and caches
 * the result in texts_; Bind then puts the parameters in marker order, Trace reports the call and
 * the backend runs it. Query instead hands text and values to a QueryResult. Kind and driver
 * settings must be set before Open, which reads them. backendMutex_ guards the change of backend_,
 * so Cancel can come from another thread while a statement runs.
 */
#include "dms/db/connection.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include <kdt/compat_banco.h>
#include <kdt/dates.h>
#include <kdt/strings.h>

#include "backends.h"
#include "dms/db/provider.h"
#include "sql_text.h"

namespace dms::db {
namespace {

// A value of an ODBC connection string, in braces when needed.
std::string OdbcValue(const std::string& value) {
    // Inside braces only a closing brace is special and is doubled: a}b becomes {a}}b}. Without
    // the braces a semicolon in a password would end the value early.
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
        case ValueKind::Null:
            return "NULL";
        case ValueKind::String: {
            std::string s = "'";
            for (char c : v.RawText()) {
                s += c;
                // Quotes are doubled as in an SQL literal, so O'Neil is traced as 'O''Neil'.
                if (c == '\'') s += '\'';
            }
            return s + "'";
        }
        case ValueKind::Blob:
            // A blob is traced by size alone, which keeps binary content out of the line.
            return "<" + std::to_string(v.RawText().size()) + " bytes>";
        case ValueKind::Date:
            return kdt::DateToIso(v.RawDouble());
        case ValueKind::DateTime:
            return kdt::DateTimeToIso(v.RawDouble());
        case ValueKind::Time:
            return kdt::FormatDateTime("hh:nn:ss.zzz", v.RawDouble());
        case ValueKind::Double: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.15g", v.RawDouble());
            return buf;
        }
        default:
            return v.AsString();
    }
}

}  // namespace

// Adapted texts kept per connection.
constexpr std::size_t kTextCacheSize = 256;

Connection::Connection() : texts_(std::make_unique<detail::TextCache>(kTextCacheSize)) {}
Connection::~Connection() { Close(); }

// Cached texts were adapted for the old kind, so they have to go; SetBranch clears them for the
// same reason.
void Connection::SetKind(std::string kind) {
    kind_ = kdt::UpperCase(kdt::Trim(kind));
    texts_->Clear();
}

void Connection::SetBranch(int branch) {
    if (branch == branch_) return;
    branch_ = branch;
    texts_->Clear();
}

void Connection::SetDriver(DriverSettings settings) { driver_ = std::move(settings); }

// The last matching line wins. The value is all that follows the first equals sign, so
// Password=a=b gives a=b. A missing name gives an empty string, the same as an empty value.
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
        // SQL Server writes a port after a comma, but this string wants it apart: srv,1433 becomes
        // SERVER=srv;PORT=1433.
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
        // The driver name is put in braces in any case, so only the doubling of closing braces is
        // done here and OdbcValue is not used.
        for (char c : oracleOdbcDriver_) {
            driver += c;
            if (c == '}') driver += '}';
        }
        return "DRIVER={" + driver + "};DBQ=" + OdbcValue(Param("DataBase")) + ";UID=" + OdbcValue(Param("User_Name")) +
               ";PWD=" + OdbcValue(Param("Password"));
    }
    return {};
}

// Does nothing when already connected. The back end is opened into a local before the mutex is
// taken, so a failed attempt leaves backend_ empty and a slow one does not block Connected or
// Cancel on another thread.
void Connection::Open() {
    if (Connected()) return;
    std::unique_ptr<detail::Backend> opened;
    if (kind_ == "INTERBASE") {
        detail::FirebirdAttach attach;
        attach.database = Param("DataBase");
        attach.user = Param("User_Name");
        if (attach.user.empty()) attach.user = "SYSDBA";
        attach.password = Param("Password");
        // Waiting is the default: a missing or unknown WaitOnLocks waits, and only False turns it
        // off.
        bool wait = !kdt::SameText(kdt::Trim(Param("WaitOnLocks")), "False");
        opened = detail::OpenFirebird(attach, wait, kdt::StrToIntDef(kdt::Trim(Param("LockTimeout")), 0));
    } else if (kind_ == "SQLSERVER" || kind_ == "ORACLE") {
        opened = detail::OpenOdbc(OdbcConnectString(), kind_);
    } else {
        throw DbError("Tipo de banco de dados desconhecido: " + kind_);
    }
    std::lock_guard<std::mutex> g(backendMutex_);
    backend_ = std::move(opened);
}

// Takes the back end out of backend_ under the mutex, so that a Cancel on another thread either
// finishes first or finds nothing. The rollback and the cleanup then run without the lock. An
// error in the rollback is swallowed because the connection is going away and this method must not
// throw.
void Connection::Close() noexcept {
    std::unique_ptr<detail::Backend> closing;
    {
        std::lock_guard<std::mutex> g(backendMutex_);
        closing = std::move(backend_);
    }
    texts_->Clear();
    if (!closing) return;
    try {
        if (closing->InTransaction()) closing->Rollback();
    } catch (...) {
    }
    closing->ClearStatements();
    closing.reset();  // the back end's destructor never raises
}

bool Connection::Connected() const {
    std::lock_guard<std::mutex> g(backendMutex_);
    return static_cast<bool>(backend_);
}

// The mutex is held during the call, so Close cannot take the back end away and destroy it
// meanwhile.
void Connection::Cancel() noexcept {
    std::lock_guard<std::mutex> g(backendMutex_);
    if (backend_) backend_->Cancel();
}

std::size_t Connection::CachedStatements() const {
    std::lock_guard<std::mutex> g(backendMutex_);
    return backend_ ? backend_->CachedStatements() : 0;
}

// Returns the back end with no lock held. A statement can therefore run for long while Cancel
// still gets the mutex.
detail::Backend& Connection::Engine() {
    if (!backend_) throw DbError("A conexão com o banco de dados não está aberta.");
    return *backend_;
}

void Connection::StartTransaction() { Engine().Begin(); }
void Connection::Commit() { Engine().Commit(); }
void Connection::Rollback() { Engine().Rollback(); }
bool Connection::InTransaction() const { return backend_ && backend_->InTransaction(); }

// A savepoint name cannot be bound as a parameter and is joined into the text, so it must pass
// IsSafeIdentifier first. P1 gives SAVE TRANSACTION P1 on SQL Server and SAVEPOINT P1 elsewhere.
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

// Copies the settings only. The clone starts closed, with an empty text cache and without the
// trace callback.
std::unique_ptr<Connection> Connection::Clone() const {
    auto c = std::make_unique<Connection>();
    c->kind_ = kind_;
    c->name_ = name_;
    c->driver_ = driver_;
    c->oracleOdbcDriver_ = oracleOdbcDriver_;
    c->branch_ = branch_;
    return c;
}

void Connection::SetTraceCallback(std::function<void(const std::string&)> callback) { trace_ = std::move(callback); }

namespace {
StatementObserver gObserver;
std::atomic<bool> gObserved{false};
}  // namespace

void SetStatementObserver(StatementObserver observer) {
    gObserver = std::move(observer);
    gObserved = static_cast<bool>(gObserver);
}

bool Connection::Observed() const { return trace_ || gObserved.load(std::memory_order_relaxed); }

// The observer gets the text and values as they are; the callback gets one string, with line
// breaks and tabs of the statement turned into spaces. Values follow in brackets, such as
// [Tabela='X'], and one without a name is shown by its place, counted from 1.
void Connection::Trace(const std::string& text, const std::vector<std::string>& names,
                       const std::vector<Value>& values) const {
    if (gObserved.load(std::memory_order_relaxed)) gObserver(*this, text, names, values);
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

// Skips the cache, the adapting and the marker parsing, so the text must already suit the database
// and hold no parameters.
void Connection::ExecuteDirect(const std::string& text) {
    Trace(text, {}, {});
    Engine().Run(text, {}, detail::RunMode::Execute, nullptr);
}

std::shared_ptr<const detail::StatementText> Connection::Text(std::string_view sql, bool raw) {
    std::string key;
    key.reserve(sql.size() + 1);
    // The same SQL gives different texts raw and adapted, so the first letter of the key keeps the
    // two apart.
    key += raw ? 'R' : 'A';
    key.append(sql);
    if (auto found = texts_->Find(key)) return found;
    auto text = std::make_shared<detail::StatementText>();
    text->adapted = raw ? std::string(sql) : kdt::CompatBanco(sql, kind_, branch_, false);
    detail::Markers markers = detail::ParseMarkers(text->adapted);
    text->positional = std::move(markers.text);
    text->names = std::move(markers.names);
    texts_->Keep(key, text);
    return text;
}

// Gives one value for each entry of text.names, in that order, as the positional text needs. Both
// sides must match: a marker without a parameter throws, and so does a parameter that no marker
// uses, which catches misspelt names.
std::vector<Value> Connection::Bind(const detail::StatementText& text, const Params& params) const {
    std::vector<Value> values;
    values.reserve(text.names.size());
    for (const std::string& name : text.names) {
        const Value* v = params.Find(name);
        if (!v) throw DbError("Parâmetro '" + name + "' não informado.");
        values.push_back(*v);
    }
    for (const NamedParam& p : params) {
        bool used = false;
        for (const std::string& name : text.names) used = used || kdt::SameText(name, p.name);
        if (!used) throw DbError("Parâmetro '" + p.name + "' não existe no comando.");
    }
    return values;
}

// Nothing is traced or run in this method, but a wrong parameter already throws here, before a
// QueryResult exists.
QueryResult Connection::Query(std::string_view sql, const Params& params) {
    auto text = Text(sql, false);
    std::vector<Value> values = Bind(*text, params);
    return QueryResult(*this, std::move(text), std::move(values));
}

QueryResult Connection::QueryRaw(std::string_view sql, const Params& params) {
    auto text = Text(sql, true);
    std::vector<Value> values = Bind(*text, params);
    return QueryResult(*this, std::move(text), std::move(values));
}

std::int64_t Connection::Execute(std::string_view sql, const Params& params) {
    auto text = Text(sql, false);
    const std::vector<Value> values = Bind(*text, params);
    // Traced before the run, so a statement that fails is reported too. The trace shows the named
    // markers, while the back end gets the positional text.
    Trace(text->adapted, text->names, values);
    return Engine().Run(text->positional, values, detail::RunMode::Execute, nullptr);
}

// Raw leaves out only the adapting to the database kind; markers are still parsed and bound as in
// Execute.
std::int64_t Connection::ExecuteRaw(std::string_view sql, const Params& params) {
    auto text = Text(sql, true);
    const std::vector<Value> values = Bind(*text, params);
    Trace(text->adapted, text->names, values);
    return Engine().Run(text->positional, values, detail::RunMode::Execute, nullptr);
}

std::string Connection::Adapt(std::string_view sql) { return Text(sql, false)->adapted; }

// Each kind has its own catalog query, but all take the table as :Tabela and return the columns in
// key order, which matters for a key of several columns. TRIM removes the blanks that pad
// Firebird's catalog names.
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
    // 7 is the length of ":Tabela". The marker is replaced by hand because this text does not go
    // through Text, and after the trace, which should show the name.
    text.replace(pos, 7, "?");
    detail::ResultSet rs;
    Engine().Run(text, params, detail::RunMode::Fetch, &rs);
    std::vector<std::string> cols;
    for (auto& row : rs.rows) cols.push_back(kdt::Trim(row.at(0).AsString()));
    // A table that is unknown or has no primary key gives no rows and so an empty list, not an
    // error.
    return cols;
}

}  // namespace dms::db
