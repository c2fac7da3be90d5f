// dms-create-db DATABASE [--no-demo] [--settings FILE] [--user U] [--password P]:
// creates a fresh dealership database, a file for the embedded engine or a
// database on a Firebird server ("host/port:/path/dms.fdb").
#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>

#include "dms/os/settings_file.h"
#include "dms/schema/create_database.h"

// Exits with 0 on success and 1 when the settings or the creation throw, with the message on the
// error stream. Wrong options and --help leave through CLI11_PARSE, before any database is
// touched.
int main(int argc, char** argv) {
    CLI::App app{"Creates a fresh dealership database (Firebird) from the schema files"};
    std::string path;
    bool noDemo = false;
    std::string settingsPath;
    // optional tells an option left out from one given empty: an empty --user still overrides the
    // settings and the environment.
    std::optional<std::string> user;
    std::optional<std::string> password;
    app.add_option("DATABASE", path,
                   "database to create: a file (must not exist) or host[/port]:path on a Firebird server")
        ->required();
    app.add_flag("--no-demo", noDemo, "leave out the demo dealership");
    app.add_option("--settings", settingsPath,
                   "settings file whose db_user and firebird_password log in to the Firebird server");
    app.add_option("--user", user, "database user (default: db_user of the settings, DMS_DB_USER, SYSDBA)");
    app.add_option("--password", password,
                   "database password (default: firebird_password of the settings, DMS_FIREBIRD_PASSWORD, "
                   "ISC_PASSWORD); prefer the settings file or the environment: options show in the process list");
    CLI11_PARSE(app, argc, argv);
    try {
        dms::os::SettingsFile settings;
        // Without --settings the default object is still asked below, so the environment names and
        // the final defaults apply.
        if (!settingsPath.empty()) settings = dms::os::SettingsFile::Load(settingsPath);
        dms::schema::DatabaseLogin login;
        login.user = user ? *user : settings.Get("db_user", "DMS_DB_USER", "SYSDBA");
        login.password = password ? *password : settings.Get("firebird_password", "DMS_FIREBIRD_PASSWORD", "");
        // The flag is inverted, so the demo data is loaded unless --no-demo is given. Forced
        // writes keep their default, on, as a lasting database needs.
        dms::schema::CreateDatabase(path, !noDemo, login);
    } catch (const std::exception& e) {
        std::cerr << "dms-create-db: " << e.what() << "\n";
        return 1;
    }
    std::cout << "created " << path << (noDemo ? "" : " with the demo dealership") << "\n";
    return 0;
}
