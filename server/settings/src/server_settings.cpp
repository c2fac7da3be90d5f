/*
 * Turns the settings file and the environment into one ServerSettings value, derives the
 * transport's options from it, and publishes a pointer to the running server's settings for other
 * code to read. Load checks as it reads: a missing required key, a number out of range or a
 * malformed provider name throws, so a caller gets either a complete value or none. The published
 * pointer is atomic and shared by the whole process.
 */
#include "dms/server_settings.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include <sys/resource.h>

#include "dms/os/settings_file.h"
#include "kdt/log.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// A whole-number setting within [low, high]; throws naming the setting.
long long Number(const os::SettingsFile& file, const std::string& key, const std::string& env, long long def,
                 long long low, long long high) {
    const std::string text = kdt::Trim(file.Get(key, env, std::to_string(def)));
    // Text that is not a number becomes low - 1, so the range check below rejects it too: with low
    // at 0, a typo turns into -1 and throws. This needs low to stay above the smallest long long.
    const long long value = kdt::StrToInt64Def(text, low - 1);
    if (value < low || value > high) throw std::runtime_error(key + " inválido em " + file.Path() + ": " + text);
    return value;
}

}  // namespace

int ServerSettings::DefaultMaxConnections() {
    rlimit limit{};
    // This value stays in use when the limit cannot be read or is unlimited, and then leads to a
    // cap of 298.
    long long descriptors = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        descriptors = static_cast<long long>(limit.rlim_cur);
    // Kept for the process: the listening sockets, the log, configuration and
    // trace files, the database's own files and the monitor page's clients.
    constexpr long long kReserved = 128;
    // A session holds its socket and its database connection, and briefly a
    // cloned connection or a file.
    constexpr long long kPerSession = 3;
    // A limit of 256 gives (256 - 128) / 3 = 42 connections. The floor of 8 also covers limits
    // below the reserve, where the quotient is negative; the ceiling of 10000 applies to very
    // large limits.
    return static_cast<int>(std::clamp((descriptors - kReserved) / kPerSession, 8LL, 10000LL));
}

transport::ServerOptions ServerSettings::TransportOptions() const {
    transport::ServerOptions options;
    options.filters.pc1Key = pc1Key;
    options.filters.maxFrameSize = maxFrameBytes;
    options.bindAddress = bindAddress;
    options.partialFrameTimeout = std::chrono::milliseconds(partialFrameTimeoutMs);
    options.loginTimeout = std::chrono::milliseconds(loginTimeoutMs);
    // A configured 0 is resolved only here, so the transport gets a positive cap while the
    // settings value itself keeps the 0.
    options.maxConnections = maxConnections > 0 ? maxConnections : DefaultMaxConnections();
    options.maxWaitingPerAddress = maxWaitingPerAddress;
    options.loginThrottle.freeFailures = loginFreeFailures;
    options.loginThrottle.maxDelay = std::chrono::milliseconds(loginDelayMaxMs);
    return options;
}

ServerSettings ServerSettings::Load(const std::string& homeFolder, const std::string& settingsFile) {
    namespace keys = os::settings;
    ServerSettings s;
    s.homeFolder = homeFolder.empty() ? kdt::ExecutableFolder() : homeFolder;
    s.settingsFile = settingsFile.empty() ? s.homeFolder + "/settings.conf" : settingsFile;
    os::SettingsFile file = os::SettingsFile::Load(s.settingsFile);
    s.authUser = file.Require(keys::kAuthUser, "DMS_AUTH_USER");
    s.authPassword = file.Require(keys::kAuthPassword, "DMS_AUTH_PASSWORD");
    s.pc1Key = file.Require(keys::kPc1Key, "DMS_PC1_KEY");
    s.cipherKey = file.Require(keys::kCipherKey, "DMS_CIPHER_KEY");
    // The shipped default database password stays the default of its setting.
    s.dbPassword = file.Get(keys::kDbPassword, "DMS_DB_PASSWORD", "torvaquelim");
    s.dbUser = kdt::Trim(file.Get("db_user", "DMS_DB_USER", "sysdba"));
    // A value made only of blanks is empty after the trim and falls back to the default as well.
    if (s.dbUser.empty()) s.dbUser = "sysdba";
    s.firebirdPassword = file.Get("firebird_password", "DMS_FIREBIRD_PASSWORD", "masterkey");
    s.firebirdAltPassword = file.Get("firebird_alt_password", "DMS_FIREBIRD_ALT_PASSWORD", "");
    s.oracleOdbcDriver = file.Get("oracle_odbc_driver", "DMS_ORACLE_ODBC_DRIVER", "Oracle ODBC Driver");
    s.tlsCaFile = file.Get("tls_ca_file", "DMS_TLS_CA_FILE", "");
    const std::string monitorPort = kdt::Trim(file.Get("monitor_port", "DMS_MONITOR_PORT", "8227"));
    // The -1 makes text that is not a number fail the same check as a port out of range; 0 passes,
    // since it turns the page off.
    s.monitorPort = kdt::StrToIntDef(monitorPort, -1);
    if (s.monitorPort < 0 || s.monitorPort > 65535)
        throw std::runtime_error("monitor_port inválido em " + s.settingsFile + ": " + monitorPort);
    s.adminUser = file.Get("admin_user", "DMS_ADMIN_USER", "");
    s.adminPassword = file.Get("admin_password", "DMS_ADMIN_PASSWORD", "");
    s.maxConnections = static_cast<int>(Number(file, "max_connections", "DMS_MAX_CONNECTIONS", 0, 0, 1000000));
    s.loginTimeoutMs = static_cast<int>(Number(file, "login_timeout_ms", "DMS_LOGIN_TIMEOUT_MS", 10000, 0, 3600000));
    s.maxWaitingPerAddress =
        static_cast<int>(Number(file, "max_waiting_per_address", "DMS_MAX_WAITING_PER_ADDRESS", 64, 0, 1000000));
    s.numberingPoolSize =
        static_cast<int>(Number(file, "numbering_pool_size", "DMS_NUMBERING_POOL_SIZE", 16, 1, 256));
    s.dbOpenConcurrency =
        static_cast<int>(Number(file, "db_open_concurrency", "DMS_DB_OPEN_CONCURRENCY", 4, 0, 1024));
    s.maxFrameBytes = static_cast<std::size_t>(
        Number(file, "max_frame_bytes", "DMS_MAX_FRAME_BYTES", 64LL * 1024 * 1024, 64LL * 1024, 64LL * 1024 * 1024));
    s.loginFreeFailures =
        static_cast<int>(Number(file, "login_free_failures", "DMS_LOGIN_FREE_FAILURES", 5, 0, 1000000));
    s.loginDelayMaxMs =
        static_cast<int>(Number(file, "login_delay_max_ms", "DMS_LOGIN_DELAY_MAX_MS", 10000, 0, 600000));
    // Fields are counted from 1 and the first empty one ends the list, so in "a,,b" the b is not
    // reached. The admins and admin_programs loops below end the same way.
    for (int i = 1;; ++i) {
        const std::string nome =
            kdt::UpperCase(kdt::Trim(kdt::SeparaCampos(file.Get("sms_providers", "DMS_SMS_PROVIDERS", ""), i, ",")));
        if (nome.empty()) break;
        // The name becomes part of setting keys and environment variable names, hence the narrow
        // character set. A provider "abc" is stored as ABC and read from sms_abc_url or
        // DMS_SMS_ABC_URL.
        for (const char c : nome) {
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                throw std::runtime_error("sms_providers inválido em " + s.settingsFile + ": " + nome);
        }
        const std::string chave = "sms_" + kdt::LowerCase(nome) + "_";
        const std::string ambiente = "DMS_SMS_" + nome + "_";
        GatewaySMS gateway;
        // A listed provider must have its url, or loading fails; user and password may be left out
        // and are then empty.
        gateway.url = kdt::Trim(file.Require(chave + "url", ambiente + "URL"));
        gateway.user = file.Get(chave + "user", ambiente + "USER", "");
        gateway.password = file.Get(chave + "password", ambiente + "PASSWORD", "");
        s.smsGateways[nome] = gateway;
    }
    s.smsConnectTimeoutMs =
        static_cast<int>(Number(file, "sms_connect_timeout_ms", "DMS_SMS_CONNECT_TIMEOUT_MS", 5000, 100, 120000));
    s.smsTimeoutMs = static_cast<int>(Number(file, "sms_timeout_ms", "DMS_SMS_TIMEOUT_MS", 15000, 100, 600000));
    for (int i = 1;; ++i) {
        std::string admin = kdt::Trim(kdt::SeparaCampos(file.Get(keys::kAdmins, "DMS_ADMINS", ""), i, ","));
        if (admin.empty()) break;
        s.admins.push_back(admin);
    }
    for (int i = 1;; ++i) {
        std::string programa =
            kdt::Trim(kdt::SeparaCampos(file.Get("admin_programs", "DMS_ADMIN_PROGRAMS", ""), i, ","));
        if (programa.empty()) break;
        s.adminPrograms.push_back(programa);
    }
    // The move has to come after the last read, because every Get and Require above still uses the
    // local file.
    s.file = std::move(file);
    return s;
}

namespace {
// The pointer does not own its target: whoever publishes settings must keep them alive while
// readers may use them, and publish nullptr before destroying them.
std::atomic<const ServerSettings*> gCurrent{nullptr};
}  // namespace

const ServerSettings* CurrentSettings() { return gCurrent.load(); }

const os::SettingsFile& CurrentSettingsFile() {
    static const os::SettingsFile none;
    // One load serves both the test and the dereference, so a SetCurrentSettings(nullptr) in
    // between cannot turn the checked pointer into a null one. The reference returned for the
    // fallback stays valid because that object is static.
    const ServerSettings* current = gCurrent.load();
    return current ? current->file : none;
}

void SetCurrentSettings(const ServerSettings* settings) { gCurrent.store(settings); }

}  // namespace dms
