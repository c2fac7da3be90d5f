// Where the server runs from and the secrets it needs, read from the
// protected settings file or the environment, and the running server's
// settings as the modules read them.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "dms/os/settings_file.h"
#include "dms/transport/server.h"

namespace dms {

struct ServerSettings {
    std::string homeFolder;    // tessal.ini, logs; default: the program's folder
    std::string settingsFile;  // default: <home>/settings.conf
    std::string authUser;      // the login pair the client programs use
    std::string authPassword;
    std::string pc1Key;               // key of the transport's cipher filter
    std::string cipherKey;            // key of the stored-secrets cipher
    std::string dbPassword;           // default database password
    std::string dbUser;               // user of a Firebird database (default: the administrator, sysdba)
    std::string firebirdPassword;     // Firebird administrator (default: the factory password)
    std::string firebirdAltPassword;  // alternative Firebird password (no default)
    std::string oracleOdbcDriver;     // ODBC driver name for Oracle
    std::vector<std::string> admins;
    // admin_programs: the programs (full paths, comma-separated) that the
    // administrators may run through TAplicacaoServer.ExecutaComandoWinAdm.
    std::vector<std::string> adminPrograms;
    int portOverride = 0;  // listen here instead of the configured port (0: no)
    std::string bindAddress = "0.0.0.0";
    int partialFrameTimeoutMs = 30000;  // a frame begun must be complete within this
    // Availability limits of the transport (docs/operations.md):
    int maxConnections = 0;      // max_connections: connections served at once (0: from the descriptor limit)
    int loginTimeoutMs = 10000;  // login_timeout_ms: a connection must log in within this (0: no limit)
    // max_waiting_per_address: connections waiting for their login one
    // address may hold while those exceed half the cap (0: no limit)
    int maxWaitingPerAddress = 64;
    // numbering_pool_size: connections per database the numbering draws
    // outside the session's transaction share (opened when first needed)
    int numberingPoolSize = 16;
    // db_open_concurrency: sessions' database connections opened at once, the
    // rest waiting in arrival order (0: no limit)
    int dbOpenConcurrency = 4;
    std::size_t maxFrameBytes = 64u * 1024u * 1024u;  // max_frame_bytes: largest message after login (64 KiB..64 MiB)
    int loginFreeFailures = 5;    // login_free_failures: wrong logins of an address before it slows down
    int loginDelayMaxMs = 10000;  // login_delay_max_ms: longest wait of a slowed-down address (0: off)
    // The monitor page on 127.0.0.1 (monitor_port, 0: off) and its
    // administrator login (admin_user, admin_password; no default: without
    // them the page is not served).
    std::string tlsCaFile;  // CA file for outside TLS servers (empty: the system's store)
    int monitorPort = 8227;
    std::string adminUser;
    std::string adminPassword;
    // SMS gateways of the general-functions library by provider name
    // (sms_providers = a comma list; sms_<name>_url, sms_<name>_user,
    // sms_<name>_password), with the time-outs of every call.
    struct GatewaySMS {
        std::string url;
        std::string user;
        std::string password;
    };
    std::map<std::string, GatewaySMS> smsGateways;  // by upper-case provider name
    int smsConnectTimeoutMs = 5000;                 // sms_connect_timeout_ms
    int smsTimeoutMs = 15000;                       // sms_timeout_ms: the whole call

    // The settings file as read at start, for the settings of the outside
    // services the modules call (the environment still wins over it).
    os::SettingsFile file;

    // Reads the settings file named (or <home>/settings.conf) and the
    // environment; throws std::runtime_error naming a missing secret.
    static ServerSettings Load(const std::string& homeFolder, const std::string& settingsFile);

    // The transport's options from these settings (the PC1 key, the listening
    // address and the limits above).
    transport::ServerOptions TransportOptions() const;
    // The default connection cap: what the process's descriptor limit leaves
    // after the database, the log and the files (a few descriptors a session).
    static int DefaultMaxConnections();
};

// The running server's settings, read once when it started: how a module or
// a library stand-in reads a setting. nullptr while no server runs (a tool, a
// test without a server).
const ServerSettings* CurrentSettings();
// The running server's settings file, or an empty one while no server runs
// (the environment still answers for its keys).
const os::SettingsFile& CurrentSettingsFile();
// The container publishes its settings while it lives (nullptr: none).
void SetCurrentSettings(const ServerSettings* settings);

}  // namespace dms
