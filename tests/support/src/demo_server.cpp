#include "dms/testing/demo_server.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include "dms/fabrica_zumaro_server_service.h"
#include "dms/module_catalog.h"
#include "dms/schema/create_database.h"
#include "dms/server_settings.h"
#include "kdt/dates.h"

namespace dms::testing {

namespace {

namespace fs = std::filesystem;

// A fingerprint of every schema and demo file (names and contents), so that
// a changed file makes a new template.
std::uint64_t SchemaFingerprint() {
    const fs::path root = schema::SchemaDirectory();
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
        if (e.is_regular_file() && e.path().extension() == ".sql") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::uint64_t hash = 1469598103934665603ULL;
    auto mix = [&hash](const std::string& bytes) {
        for (unsigned char c : bytes) {
            hash ^= c;
            hash *= 1099511628211ULL;
        }
        hash ^= 0xff;
        hash *= 1099511628211ULL;
    };
    for (const auto& f : files) {
        mix(fs::relative(f, root, ec).string());
        std::ifstream in(f, std::ios::binary);
        mix(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return hash;
}

// Templates (and their lock files) of other schemas or days, made more than a
// day ago (so that a run that crosses midnight keeps the one it copies from).
void RemoveOldTemplates(const fs::path& folder, const std::string& kind, const fs::path& current) {
    std::error_code ec;
    const auto limit = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        const auto extension = entry.path().extension();
        if (entry.path() == current || name.rfind(kind + "-", 0) != 0 || (extension != ".fdb" && extension != ".lock"))
            continue;
        const auto written = fs::last_write_time(entry.path(), ec);
        if (!ec && written < limit) fs::remove(entry.path(), ec);
    }
}

// A database made once from the schema files and copied for each suite:
// creating one runs every statement of the schema, copying it is a file copy.
// Parallel test processes wait for the one that creates it. The demo rows
// dated CURRENT_DATE take the day the template is made, so there is one
// template a day: tests compare such rows with today's date.
fs::path Template(bool withDemoData) {
    const fs::path folder = fs::path(DMS_TEST_TEMPLATE_DIR);
    fs::create_directories(folder);
    const std::string kind = withDemoData ? "demo" : "empty";
    const fs::path path = folder / fmt::format("{}-{:016x}-{}.fdb", kind, SchemaFingerprint(),
                                               kdt::FormatDateTime("yyyymmdd", kdt::Date()));
    if (fs::exists(path)) return path;
    const fs::path lockPath = path.string() + ".lock";
    const int fd = ::open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + lockPath.string());
    ::flock(fd, LOCK_EX);
    try {
        if (!fs::exists(path)) {
            const fs::path made = path.string() + fmt::format(".{}.tmp", ::getpid());
            fs::remove(made);
            // Test copies need no forced writes: every commit of a test would
            // otherwise wait for the disk.
            schema::CreateDatabase(made.string(), withDemoData, {}, false);
            fs::rename(made, path);
            RemoveOldTemplates(folder, kind, path);
        }
    } catch (...) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        throw;
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return path;
}

}  // namespace

std::string DemoDatabase::ConexaoServidorDat(const std::string& database, const std::string& folder) {
    return "[BANCODADOS]=INTERBASE\n[DATABASE]=" + database +
           "\n[PORTA]=FABRICAZUMARO:227\n[DIRATUALIZACAO]=" + folder + "/update\n";
}

DemoDatabase::DemoDatabase(bool withDemoData) {
    database = dir / "dms.fdb";
    fs::copy_file(Template(withDemoData), database);
    fs::permissions(database, fs::perms::owner_read | fs::perms::owner_write);
    home = std::make_unique<ServerHome>(ConexaoServidorDat(database, dir.path()).c_str());
}

std::unique_ptr<TFabricaZumaroServerService> StartInProcess(const ServerHome& home) {
    auto s = ServerSettings::Load(home.path(), "");
    s.bindAddress = "127.0.0.1";
    s.portOverride = FreePort();
    s.monitorPort = 0;
    auto container = std::make_unique<TFabricaZumaroServerService>(std::vector<std::string>{}, s);
    // The tests reach every module of the catalog, also one the container
    // leaves out, as a container that lists it would serve it.
    const ModuleCatalog catalog = TFabricaZumaroServerService::Catalogo();
    for (const ModuleCatalog::Entry& e : catalog.Entries()) container->ListaClasse(e.serverClass, e.moduleClass);
    container->DataModuleCreate();
    return container;
}

std::unique_ptr<db::Connection> OpenDatabase(const std::string& database) {
    auto c = std::make_unique<db::Connection>();
    c->SetKind("INTERBASE");
    db::DriverSettings d;
    d.driverName = "Firebird";
    d.params = {"DataBase=" + database, "User_Name=SYSDBA"};
    c->SetDriver(std::move(d));
    c->Open();
    return c;
}

}  // namespace dms::testing
