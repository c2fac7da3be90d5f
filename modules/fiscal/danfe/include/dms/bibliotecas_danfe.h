// The DANFE renderers built into the server, chosen by the name a branch
// gives (TAplicacao::ModuloDanfe, TDanfe::NomeModulo). No code is ever
// loaded from a name: an unknown name is a library that cannot be loaded.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "dms/danfe_param.h"

namespace dms {

struct BibliotecaDanfe {
    // Prints the DANFE.
    std::function<void(const nfeutil::TDanfeParam&)> ImprimeDanfe;
    // Writes the DANFE as a PDF into the folder and answers the file's full
    // name in arquivo ("" when nothing was written).
    std::function<void(const nfeutil::TDanfeParam&, const std::string& pasta, std::string& arquivo)> GravaDanfe;
};

// The name of the built-in renderer.
inline constexpr const char* kVeskDmsNfeDanfe = "VeskDmsNfeDanfe";

// The renderer of that name (compared without a trailing ".dll", case
// ignored); nullopt for an unknown name.
std::optional<BibliotecaDanfe> CarregaBibliotecaDanfe(const std::string& nome);

// Adds a renderer under a name for the lifetime of the returned guard (a
// test's recording renderer); the built-in one cannot be replaced.
class RegistroBibliotecaDanfe {
public:
    RegistroBibliotecaDanfe(std::string nome, BibliotecaDanfe biblioteca);
    ~RegistroBibliotecaDanfe();
    RegistroBibliotecaDanfe(const RegistroBibliotecaDanfe&) = delete;
    RegistroBibliotecaDanfe& operator=(const RegistroBibliotecaDanfe&) = delete;

private:
    std::string nome_;
};

// The built-in renderer's two functions.
void ImprimeDanfe(const nfeutil::TDanfeParam& param);
void GravaDanfe(const nfeutil::TDanfeParam& param, const std::string& pasta, std::string& arquivo);

// The DANFE of an NF-e (model 55) as PDF bytes. Raises std::runtime_error
// when the XML holds no NF-e.
std::string RenderizaDanfePdf(const nfeutil::TDanfeParam& param);

// Hands a PDF file to the print command of the settings (danfe_print_command,
// environment DMS_DANFE_PRINT_COMMAND: a program and its arguments separated
// by blanks; the file is added as the last argument). Runs it without a shell
// and waits at most 120 seconds. No command set: nothing is printed and a
// line goes to the server log. Answers whether the command ran and ended
// with status 0.
bool ImprimeArquivoPdf(const std::string& arquivo);

// The server's data folder (the home folder, else the executable's) and its
// log file.
std::string PastaDadosServidor();
void LogDanfe(const std::string& texto);

}  // namespace dms
