// The program's update check.
#pragma once

#include <string>

namespace dms {

// Looks for a newer program in the update folder and starts the updater
// "KDTUpd.exe" of the executable's folder (argument list, no shell). Answers
// true once an update has been started in the process.
bool VerificaNovaVersao(const std::string& DirAtualizacao, const std::string& ExePath,
                        const std::string& MenuWeb, bool Forcar, bool Silencioso);

}  // namespace dms
