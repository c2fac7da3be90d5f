// The print command of the settings, run without a shell.
#include <chrono>
#include <sstream>
#include <vector>

#include "dms/bibliotecas_danfe.h"
#include "dms/os/programa.h"
#include "dms/server_settings.h"

namespace dms {

namespace {

// The log text for an interrupted command states 120 seconds literally, so both must change
// together.
constexpr std::chrono::seconds kLimiteImpressao{120};

}  // namespace

bool ImprimeArquivoPdf(const std::string& arquivo) {
    const std::string comando = CurrentSettingsFile().Get("danfe_print_command", "DMS_DANFE_PRINT_COMMAND", "");
    std::vector<std::string> partes;
    std::istringstream palavras(comando);
    // Splits at white space only; quotes have no meaning, so an argument cannot contain a blank. A
    // setting of blanks alone counts as no command.
    for (std::string p; palavras >> p;) partes.push_back(p);
    if (partes.empty()) {
        LogDanfe("Nenhum comando de impressão configurado (danfe_print_command): o DANFE " + arquivo +
                 " não foi impresso.");
        return false;
    }
    // Added after the split, so a path with blanks stays one argument.
    partes.push_back(arquivo);
    const os::ResultadoPrograma r = os::ExecutaPrograma(partes, true, kLimiteImpressao);
    // The order matters: the exit status counts only for a program that started and was not
    // interrupted.
    if (!r.iniciou) {
        LogDanfe("Comando de impressão " + partes.front() + " não pôde ser executado: o DANFE " + arquivo +
                 " não foi impresso.");
    } else if (r.interrompido) {
        LogDanfe("Comando de impressão " + partes.front() + " interrompido após 120 segundos: o DANFE " + arquivo +
                 " pode não ter sido impresso.");
    } else if (r.status != 0) {
        LogDanfe("Comando de impressão " + partes.front() + " terminou com erro ao imprimir o DANFE " + arquivo + ".");
    }
    return r.iniciou && !r.interrompido && r.status == 0;
}

}  // namespace dms
