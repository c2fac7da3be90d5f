#include "dms/schema/create_database.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <ibase.h>
#include <unistd.h>

namespace dms::schema {
namespace {

namespace fs = std::filesystem;

std::string EngineMessage(const ISC_STATUS* status) {
    std::string text;
    const ISC_STATUS* p = status;
    char buf[1024];
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!text.empty()) text += " - ";
        text += buf;
    }
    return text.empty() ? "unknown database error" : text;
}

// The new terminator of a "SET TERM <t>" line (blanks and case aside); empty
// when the statement is not one.
std::string SetTerm(const std::string& sql) {
    std::istringstream in(sql);
    std::string set, term, t, extra;
    if (!(in >> set >> term >> t) || (in >> extra)) return {};
    for (char& c : set) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : term) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return set == "SET" && term == "TERM" ? t : std::string();
}

// Splits a script at ";" outside quoted text and comments; statements holding
// only blanks and comments are dropped. "SET TERM ^ ;" switches the
// terminator (as isql does) so that a procedure or function body keeps its
// own ";", and "SET TERM ; ^" switches it back.
std::vector<std::string> SplitStatements(const std::string& script) {
    std::vector<std::string> out;
    std::string cur;
    std::string terminator = ";";
    bool hasCode = false;
    const std::size_t n = script.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = script[i];
        if (c == '-' && i + 1 < n && script[i + 1] == '-') {
            const std::size_t e = script.find('\n', i);
            i = (e == std::string::npos ? n : e) - 1;
            cur += ' ';
            continue;
        }
        if (c == '/' && i + 1 < n && script[i + 1] == '*') {
            const std::size_t e = script.find("*/", i + 2);
            i = (e == std::string::npos ? n : e + 2) - 1;
            cur += ' ';
            continue;
        }
        if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            while (j < n) {
                if (script[j] == c) {
                    if (j + 1 < n && script[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            cur.append(script, i, std::min(j, n - 1) - i + 1);
            hasCode = true;
            i = j;
            continue;
        }
        if (script.compare(i, terminator.size(), terminator) == 0) {
            const std::size_t width = terminator.size();
            if (const std::string t = SetTerm(cur); !t.empty())
                terminator = t;
            else if (hasCode)
                out.push_back(cur);
            cur.clear();
            hasCode = false;
            i += width - 1;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c))) hasCode = true;
        cur += c;
    }
    if (hasCode) out.push_back(cur);
    return out;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw SchemaError("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'') r += '\'';
        r += c;
    }
    return r + "'";
}

// Flushes a finished database file to the disk.
void SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        if (fd >= 0) ::close(fd);
        throw SchemaError("cannot write " + path + " to the disk");
    }
    ::close(fd);
}

class Database {
public:
    ~Database() { Detach(); }

    explicit Database(DatabaseLogin login) : login_(std::move(login)) {}

    void Create(const std::string& path) {
        std::string sql = "CREATE DATABASE " + Quote(path) + " USER " + Quote(login_.user);
        if (!login_.password.empty()) sql += " PASSWORD " + Quote(login_.password);
        sql += " PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8";
        isc_tr_handle tr = 0;
        if (isc_dsql_execute_immediate(status_, &db_, &tr, 0, sql.c_str(), SQL_DIALECT_V6, nullptr))
            throw SchemaError("cannot create " + path + ": " + EngineMessage(status_));
        Detach();
    }

    // forcedWrites, when given, sets the database's forced-writes flag (kept in
    // its header): off, the engine leaves writes to the system's cache.
    void Attach(const std::string& path, std::optional<bool> forcedWrites = std::nullopt) {
        std::string dpb;
        dpb += static_cast<char>(isc_dpb_version1);
        auto add = [&](char tag, const std::string& v) {
            dpb += tag;
            dpb += static_cast<char>(v.size());
            dpb += v;
        };
        if (login_.user.size() > 255 || login_.password.size() > 255) throw SchemaError("user or password too long");
        add(isc_dpb_user_name, login_.user);
        if (!login_.password.empty()) add(isc_dpb_password, login_.password);
        add(isc_dpb_lc_ctype, "UTF8");
        if (forcedWrites) add(isc_dpb_force_write, std::string(1, *forcedWrites ? '\1' : '\0'));
        if (isc_attach_database(status_, 0, path.c_str(), &db_, static_cast<short>(dpb.size()), dpb.data()))
            throw SchemaError("cannot open " + path + ": " + EngineMessage(status_));
    }

    void Begin() {
        if (isc_start_transaction(status_, &tr_, 1, &db_, 0, nullptr))
            throw SchemaError("cannot start a transaction: " + EngineMessage(status_));
    }

    void Execute(const std::string& sql) {
        if (isc_dsql_execute_immediate(status_, &db_, &tr_, 0, sql.c_str(), SQL_DIALECT_V6, nullptr))
            throw SchemaError(EngineMessage(status_) + "\nin statement:\n" + sql);
    }

    void Commit() {
        if (isc_commit_transaction(status_, &tr_)) throw SchemaError("cannot commit: " + EngineMessage(status_));
    }

    // Drops the attached database (a server database that failed half-way).
    void Drop() {
        ISC_STATUS_ARRAY st;
        if (tr_) isc_rollback_transaction(st, &tr_);
        tr_ = 0;
        if (db_ && !isc_drop_database(st, &db_)) db_ = 0;
    }

    void Detach() {
        ISC_STATUS_ARRAY st;
        if (tr_) isc_rollback_transaction(st, &tr_);
        if (db_) isc_detach_database(st, &db_);
        tr_ = 0;
        db_ = 0;
    }

private:
    DatabaseLogin login_;
    ISC_STATUS_ARRAY status_{};
    isc_db_handle db_ = 0;
    isc_tr_handle tr_ = 0;
};

}  // namespace

std::string SchemaDirectory() {
    if (const char* env = std::getenv("DMS_SCHEMA_DIR"); env && *env) return env;
    return DMS_SCHEMA_SOURCE_DIR;
}

bool IsServerDatabase(const std::string& database) {
    if (database.rfind("inet://", 0) == 0 || database.rfind("xnet://", 0) == 0) return true;
    const std::size_t colon = database.find(':');
    // A local path starts with "/" or "." or has no ":"; a single letter
    // before ":" would be a drive, not a host.
    return colon != std::string::npos && colon > 1 && database[0] != '/' && database[0] != '.';
}

namespace {
// Whether a statement is a CREATE TABLE (blanks and case aside).
bool CreatesTable(const std::string& sql) {
    std::string words;
    for (char c : sql) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!words.empty() && words.back() != ' ') words += ' ';
        } else {
            words += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (words.size() >= 13) break;
    }
    return words.rfind("CREATE TABLE ", 0) == 0;
}

// The .sql files of a folder in name order (none when it does not exist).
std::vector<fs::path> SqlFilesIn(const fs::path& folder, const std::string& except = {}) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.is_regular_file() && e.path().extension() == ".sql" && e.path().filename() != except)
                files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}
}  // namespace

void CreateDatabase(const std::string& path, bool withDemoData, const DatabaseLogin& login, bool forcedWrites) {
    if (path.empty()) throw SchemaError("no database file given");
    const bool server = IsServerDatabase(path);
    std::error_code ec;
    if (!server && fs::exists(path, ec)) throw SchemaError("the database file already exists: " + path);

    const fs::path dir = SchemaDirectory();
    // The base tables first, then what each module adds to them (modules/).
    std::vector<fs::path> ddl = SqlFilesIn(dir, "demo.sql");
    if (ddl.empty()) throw SchemaError("no .sql files in " + dir.string());
    for (const auto& f : SqlFilesIn(dir / "modules")) ddl.push_back(f);
    const fs::path demo = dir / "demo.sql";
    if (withDemoData && !fs::exists(demo, ec)) throw SchemaError("missing " + demo.string());

    // Read everything first so that a missing file leaves no database behind.
    std::vector<std::vector<std::string>> scripts;
    for (const auto& f : ddl) scripts.push_back(SplitStatements(ReadFile(f)));
    // Every table is created before any other statement runs, so that a file
    // may add columns and indexes to a table of a file that comes later.
    std::vector<std::string> tables, rest;
    for (const auto& script : scripts)
        for (const auto& sql : script) (CreatesTable(sql) ? tables : rest).push_back(sql);
    scripts = {std::move(tables), std::move(rest)};
    // Demo rows: demo.sql, then the files of demo/ in name order, in one transaction.
    std::vector<std::string> demoRows;
    if (withDemoData) {
        demoRows = SplitStatements(ReadFile(demo));
        std::vector<fs::path> more = SqlFilesIn(dir / "demo");
        for (const auto& f : SqlFilesIn(dir / "demo" / "modules")) more.push_back(f);
        for (const auto& f : more) {
            auto rows = SplitStatements(ReadFile(f));
            demoRows.insert(demoRows.end(), rows.begin(), rows.end());
        }
    }

    Database db(login);
    db.Create(path);
    try {
        // Thousands of statements, each committed: without forced writes they
        // do not wait for the disk one by one.
        db.Attach(path, false);
        for (const auto& script : scripts)
            for (const auto& sql : script) {
                db.Begin();
                db.Execute(sql);
                db.Commit();
            }
        if (!demoRows.empty()) {
            db.Begin();
            for (const auto& sql : demoRows) db.Execute(sql);
            db.Commit();
        }
        db.Detach();
        if (forcedWrites) {
            db.Attach(path, true);
            db.Detach();
            if (!server) SyncFile(path);
        }
    } catch (...) {
        if (server) {
            // Attach again when the failure came before the attachment.
            try {
                db.Attach(path);
            } catch (...) {
            }
            db.Drop();
        }
        db.Detach();
        if (!server) fs::remove(path, ec);
        throw;
    }
}

}  // namespace dms::schema
