// A Firebird server of a test's own (Debian's firebird3.0-server, run as this
// user on a free loopback port with its own configuration, security
// database, lock and temporary folders), for tests of several server
// processes on one database; and the small process helpers it uses.
#pragma once

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dms/testing/support.h"

// Runs a private Firebird server for one test as a child process. The constructor finds the
// installation, builds a root folder in a TempDir, has isql-fb create the security database with a
// random password, then starts the server and polls its port until it accepts. When a step it
// checks fails, it leaves the reason in skipReason and returns, so a test reads that field before
// using port, password or Database(). Spawn starts both programs with the same env_, and the
// destructor stops the server before the folder goes.
extern char** environ;

namespace dms::testing {

// The alphabet leaves out I, O, l, 0 and 1, which are easily confused, and has no quote character,
// so the text can stand inside a quoted SQL literal. The -1 keeps the array's closing NUL from
// being picked.
inline std::string RandomText(std::size_t n) {
    static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::random_device rd;
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += kChars[rd() % (sizeof kChars - 1)];
    return s;
}

// Runs a program with extra environment variables; its output goes to
// `output`. Answers the child's pid. Everything the child needs is made
// before the fork (other threads may hold the allocator's lock).
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
                   const std::string& output) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // The "=" is part of the comparison, so FIREBIRD replaces only its own entry and not
        // FIREBIRD_LOCK. Dropping the inherited entry matters because a name listed twice could be
        // read with its old value.
        for (const auto& [k, v] : env) replaced = replaced || entry.rfind(k + "=", 0) == 0;
        if (!replaced) entries.push_back(entry);
    }
    for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
    // envp points into the strings of entries, so entries must not change from here until the
    // exec.
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Both descriptors close on exec; the copies dup2 makes on 0, 1 and 2 do not carry that flag
    // and stay open in the new program.
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        if (in >= 0) ::dup2(in, 0);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    if (out >= 0) ::close(out);
    if (in >= 0) ::close(in);
    return pid;
}

// Blocks until the child ends. Answers its exit status, 127 when Spawn could not execute the
// program, or -1 when a signal ended it or the wait failed.
inline int WaitExit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Tells whether something listens on the loopback port by connecting once and closing at once; no
// data is sent.
inline bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The folder of the Firebird 3 installation (plugins, messages, charsets).
inline std::string FirebirdRoot() {
    std::error_code ec;
    // The folder between /usr/lib and firebird/3.0 depends on the machine's architecture, so each
    // entry is tried and the engine plugin decides. The error code makes an unreadable folder
    // count as no match.
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib", ec)) {
        const std::filesystem::path root = e.path() / "firebird/3.0";
        if (std::filesystem::exists(root / "plugins/libEngine12.so", ec)) return root.string();
    }
    return {};
}

// A Firebird server of its own: started on construction, stopped (and its
// files removed) on destruction. `skipReason` tells why it could not start.
class FirebirdServer {
public:
    FirebirdServer() {
        const std::string root = FirebirdRoot();
        const std::string server = "/usr/sbin/firebird";
        const std::string isql = "/usr/bin/isql-fb";
        if (root.empty() || !std::filesystem::exists(server) || !std::filesystem::exists(isql)) {
            skipReason =
                "the Firebird 3 server is not installed (Debian package firebird3.0-server, "
                "scripts/install-deps.sh installs it)";
            return;
        }
        // FIREBIRD will name the temporary folder as the root, so the installed parts are linked
        // into it; parts this installation lacks are passed over.
        for (const char* part : {"firebird.msg", "intl", "plugins", "UDF", "lib", "plugins.conf"})
            if (std::filesystem::exists(std::filesystem::path(root) / part))
                std::filesystem::create_symlink(std::filesystem::path(root) / part, dir_ / part);
        std::filesystem::create_directories(dir_ / "lock");
        std::filesystem::create_directories(dir_ / "tmp");
        std::filesystem::create_directories(dir_ / "data");
        dms::testing::WriteFile(dir_ / "databases.conf", "");
        port = dms::testing::FreePort();
        password = RandomText(14);
        dms::testing::WriteFile(dir_ / "firebird.conf",
                                fmt::format("RemoteServicePort = {}\nRemoteBindAddress = 127.0.0.1\n"
                                            "SecurityDatabase = {}\nServerMode = Super\n"
                                            "AuthServer = Srp256, Srp\nUserManager = Srp\n",
                                            port, dir_ / "security3.fdb"));
        env_ = {{"FIREBIRD", dir_.path()}, {"FIREBIRD_LOCK", dir_ / "lock"}, {"FIREBIRD_TMP", dir_ / "tmp"}};
        // The security database with the administrator's password, made by
        // the embedded engine before the server runs.
        dms::testing::WriteFile(dir_ / "security.sql",
                                fmt::format("create database '{}';\ncreate user SYSDBA password '{}';\ncommit;\n",
                                            dir_ / "security3.fdb", password));
        const pid_t isqlPid =
            Spawn({isql, "-q", "-user", "SYSDBA", "-i", dir_ / "security.sql"}, env_, dir_ / "isql.txt");
        // The wait is needed: the server must find a finished security database. The script holds
        // the password in clear text and is removed whether or not isql-fb succeeded.
        const int isqlExit = WaitExit(isqlPid);
        ::unlink((dir_ / "security.sql").c_str());
        if (isqlExit != 0 || !std::filesystem::exists(dir_ / "security3.fdb")) {
            skipReason = "isql-fb could not create the security database: " + dms::testing::ReadFile(dir_ / "isql.txt");
            return;
        }
        pid_ = Spawn({server}, env_, dir_ / "server.txt");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // Ready means the port accepts. Each round also looks for an early end of the child, so a
        // server that dies at start is reported at once and not after 15 s.
        while (std::chrono::steady_clock::now() < deadline) {
            if (Accepts(port)) return;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child has been reaped, so its pid may be reused; -1 keeps the destructor
                // from signalling it.
                pid_ = -1;
                skipReason = "the firebird server ended at start: " + dms::testing::ReadFile(dir_ / "server.txt");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // pid_ stays set here, so the destructor still stops the slow server.
        skipReason = "the firebird server did not listen on port " + std::to_string(port) +
                     " within 15 s: " + dms::testing::ReadFile(dir_ / "server.txt");
    }

    ~FirebirdServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // Allows 100 rounds of 50 ms, about 5 s, for an orderly stop before SIGKILL.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    // A database on this server: "127.0.0.1/<port>:<folder>/<name>".
    std::string Database(const std::string& name) const {
        return fmt::format("127.0.0.1/{}:{}", port, dir_ / ("data/" + name));
    }
    std::string Folder() const { return dir_.path(); }

    int port = 0;
    std::string password;
    std::string skipReason;

private:
    // As a member it is destroyed after the destructor's body, so the folder is removed only once
    // the server has ended.
    TempDir dir_;
    std::vector<std::pair<std::string, std::string>> env_;
    pid_t pid_ = -1;
};

}  // namespace dms::testing
