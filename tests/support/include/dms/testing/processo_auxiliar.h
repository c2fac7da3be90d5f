// A helper process of the tests (the Python servers that stand in for outside
// services): started with its output in a log file and none of the test's
// open files, then waited for until it writes its ready file (a JSON object,
// usually the ports it listens on). Stopped with SIGTERM.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace dms::testing {

// Starts a program with its output and errors in the file log (mode 0600) and
// none of the test's open files (database files, sockets); ambiente is its
// environment. Answers posix_spawnp's code (0 when started) and the pid.
inline int LancaComSaida(const std::vector<std::string>& argumentos, const std::filesystem::path& log, pid_t& pid,
                         char** ambiente = environ) {
    std::vector<std::string> args = argumentos;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&acoes, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&acoes, 3);
    const int rc = posix_spawnp(&pid, args[0].c_str(), &acoes, nullptr, argv.data(), ambiente);
    posix_spawn_file_actions_destroy(&acoes);
    return rc;
}

class ProcessoAuxiliar {
public:
    pid_t pid = -1;
    // The ready file's content.
    nlohmann::json portas;

    void Inicia(const std::vector<std::string>& argumentos, const std::filesystem::path& pronto,
                const std::filesystem::path& log) {
        if (LancaComSaida(argumentos, log, pid) != 0)
            throw std::runtime_error("não foi possível iniciar " + argumentos.at(0));
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!std::filesystem::exists(pronto)) {
            if (std::chrono::steady_clock::now() > limite)
                throw std::runtime_error("servidores de teste não ficaram prontos: " + Le(log));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        portas = nlohmann::json::parse(Le(pronto));
    }
    void Para() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

private:
    static std::string Le(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

}  // namespace dms::testing
