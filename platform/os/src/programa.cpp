/*
 * Starts a program with the caller's environment, waits for it to end and reports how it ended.
 * Without a limit the wait blocks; with one, the child is polled and killed once the time has
 * passed.
 */
#include "dms/os/programa.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace dms::os {

ResultadoPrograma ExecutaPrograma(const std::vector<std::string>& argumentos, bool procuraNoPath,
                                  std::optional<std::chrono::milliseconds> limite) {
    ResultadoPrograma r;
    if (argumentos.empty()) return r;
    // argv needs writable char pointers, so they point into this copy, which must outlive the
    // spawn.
    std::vector<std::string> partes = argumentos;
    std::vector<char*> argv;
    for (auto& p : partes) argv.push_back(p.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    // The child reads end of file at once instead of taking input from this process.
    posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&acoes, 3);  // none of this server's files, sockets or database
    pid_t pid = 0;
    const int falha = procuraNoPath ? posix_spawnp(&pid, argv[0], &acoes, nullptr, argv.data(), environ)
                                    : posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    if (falha != 0) return r;
    r.iniciou = true;
    int status = 0;
    if (!limite) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        const auto fim = std::chrono::steady_clock::now() + *limite;
        for (;;) {
            // WNOHANG answers 0 while the child still runs; the loop then looks again every 20 ms.
            const pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid) break;
            if (w < 0 && errno != EINTR) return r;
            if (std::chrono::steady_clock::now() >= fim) {
                ::kill(pid, SIGKILL);
                // Even a killed child must be waited for, or it stays behind as a zombie.
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                r.interrompido = true;
                return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // A child ended by a signal has no exit code and gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace dms::os
