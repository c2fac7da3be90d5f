// The print command of the settings, run without a shell.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "dms/bibliotecas_danfe.h"
#include "dms/server_settings.h"

extern char** environ;

namespace dms {

namespace {

constexpr auto kLimiteImpressao = std::chrono::seconds(120);

std::vector<std::string> Palavras(const std::string& texto) {
    std::vector<std::string> partes;
    std::istringstream in(texto);
    std::string p;
    while (in >> p) partes.push_back(p);
    return partes;
}

}  // namespace

bool ImprimeArquivoPdf(const std::string& arquivo) {
    const std::string comando = CurrentSettingsFile().Get("danfe_print_command", "DMS_DANFE_PRINT_COMMAND", "");
    std::vector<std::string> partes = Palavras(comando);
    if (partes.empty()) {
        LogDanfe("Nenhum comando de impressão configurado (danfe_print_command): o DANFE " + arquivo +
                 " não foi impresso.");
        return false;
    }
    partes.push_back(arquivo);
    std::vector<char*> argv;
    for (auto& p : partes) argv.push_back(p.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&acoes, 3);  // none of the server's files, sockets or database
    pid_t pid = 0;
    const int falha = posix_spawnp(&pid, argv[0], &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    if (falha != 0) {
        LogDanfe("Comando de impressão " + partes.front() + " não pôde ser executado: o DANFE " + arquivo +
                 " não foi impresso.");
        return false;
    }
    const auto fim = std::chrono::steady_clock::now() + kLimiteImpressao;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= fim) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            LogDanfe("Comando de impressão " + partes.front() + " interrompido após 120 segundos: o DANFE " +
                     arquivo + " pode não ter sido impresso.");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        LogDanfe("Comando de impressão " + partes.front() + " terminou com erro ao imprimir o DANFE " + arquivo + ".");
        return false;
    }
    return true;
}

}  // namespace dms
