/*
 * Builds the server's settings by resolving the home folder and file path first, then reading that
 * file setting by setting. Each lookup passes a file key with a DMS_ name, and the optional ones a
 * default as well. A monitor port out of range stops the load with an exception.
 */
#include "dms/server_settings.h"

#include <stdexcept>

#include "dms/os/settings_file.h"
#include "kdt/log.h"
#include "kdt/strings.h"

namespace dms {

ServerSettings ServerSettings::Load(const std::string& homeFolder, const std::string& settingsFile) {
    namespace keys = os::settings;
    ServerSettings s;
    s.homeFolder = homeFolder.empty() ? kdt::ExecutableFolder() : homeFolder;
    // The fallback path is built from s.homeFolder, so the home folder must be resolved before
    // this line.
    s.settingsFile = settingsFile.empty() ? s.homeFolder + "/settings.conf" : settingsFile;
    os::SettingsFile file = os::SettingsFile::Load(s.settingsFile);
    s.authUser = file.Require(keys::kAuthUser, "DMS_AUTH_USER");
    s.authPassword = file.Require(keys::kAuthPassword, "DMS_AUTH_PASSWORD");
    s.pc1Key = file.Require(keys::kPc1Key, "DMS_PC1_KEY");
    s.cipherKey = file.Require(keys::kCipherKey, "DMS_CIPHER_KEY");
    // The shipped default database password stays the default of its setting.
    s.dbPassword = file.Get(keys::kDbPassword, "DMS_DB_PASSWORD", "torvaquelim");
    s.firebirdPassword = file.Get("firebird_password", "DMS_FIREBIRD_PASSWORD", "masterkey");
    s.firebirdAltPassword = file.Get("firebird_alt_password", "DMS_FIREBIRD_ALT_PASSWORD", "");
    s.oracleOdbcDriver = file.Get("oracle_odbc_driver", "DMS_ORACLE_ODBC_DRIVER", "Oracle ODBC Driver");
    s.tlsCaFile = file.Get("tls_ca_file", "DMS_TLS_CA_FILE", "");
    const std::string monitorPort = kdt::Trim(file.Get("monitor_port", "DMS_MONITOR_PORT", "8227"));
    // Text that is not a number becomes -1 and fails the range check below, just as 70000 does; 0
    // is accepted.
    s.monitorPort = kdt::StrToIntDef(monitorPort, -1);
    if (s.monitorPort < 0 || s.monitorPort > 65535)
        throw std::runtime_error("monitor_port inválido em " + s.settingsFile + ": " + monitorPort);
    s.adminUser = file.Get("admin_user", "DMS_ADMIN_USER", "");
    s.adminPassword = file.Get("admin_password", "DMS_ADMIN_PASSWORD", "");
    // Entries are read by position from 1, and the first blank one ends the list: "a, b" gives two
    // names, and an empty setting gives none.
    for (int i = 1;; ++i) {
        std::string admin = kdt::Trim(kdt::SeparaCampos(file.Get(keys::kAdmins, "DMS_ADMINS", ""), i, ","));
        if (admin.empty()) break;
        s.admins.push_back(admin);
    }
    return s;
}

}  // namespace dms
