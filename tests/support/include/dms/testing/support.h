// Helpers shared by the integration and end-to-end tests: temporary server
// homes with their configuration files, free loopback ports, and the real
// server program run as a child process.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dms/client/client.h"

namespace dms::testing {

// The login pair and keys every test home uses.
struct TestSecrets {
    std::string authUser = "TSTU";
    std::string authPassword = "Senha-De-Teste-17";
    std::string pc1Key = "ChavePC1Teste15";
    std::string cipherKey = "chave-de-cifra-de-teste";
};

// A temporary folder removed at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// A server home: settings.conf (0600), tessal.ini naming <home>/config and
// config/ConexaoServidor.dat with the given text (none when nullptr).
class ServerHome {
public:
    explicit ServerHome(const char* conexaoServidorDat = "[BANCODADOS]=INTERBASE\n", TestSecrets secrets = {});
    const std::string& path() const { return dir_.path(); }
    std::string ConfigFolder() const { return dir_.path() + "/config"; }
    const TestSecrets& secrets() const { return secrets_; }
    std::string LogFile(int port) const;
    // Adds "key = value" lines to settings.conf (limits a test shortens).
    void AppendSettings(const std::string& lines) const;

private:
    TempDir dir_;
    TestSecrets secrets_;
};

// The client's options to log in to a server of this home on a loopback port.
dms::client::ConnectOptions LoginOptions(const ServerHome& home, int port,
                                         std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// The four bytes of a frame's length prefix (big-endian).
std::string LengthPrefix(std::uint32_t n);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();

// The server program started as a child process.
class ServerProcess {
public:
    // Starts program with args; waits until it prints its "servindo na porta"
    // line (or exits). stdout/stderr are collected.
    ServerProcess(const std::string& program, const std::vector<std::string>& args,
                  std::chrono::milliseconds startTimeout = std::chrono::milliseconds(15000));
    ~ServerProcess();
    bool Running();
    int Port() const { return port_; }  // from the start line; 0 when none
    int Pid() const { return pid_; }
    // Sends SIGTERM and waits; answers the exit status (or -signal).
    int Stop();
    // Waits for the program to end by itself.
    int Wait(std::chrono::milliseconds timeout);
    std::string Output() const { return output_; }

private:
    void Collect(std::chrono::milliseconds timeout, bool untilStarted);
    int pid_ = -1;
    int outFd_ = -1;
    int port_ = 0;
    int status_ = 0;
    bool exited_ = false;
    std::string output_;
};

// The built server program (from the DMS_SERVER_PROGRAM compile definition).
std::string ServerProgram();

// The resident memory of a process in kB (VmRSS of /proc/<pid>/status); -1
// when it cannot be read.
long ResidentKb(int pid);

}  // namespace dms::testing
