#include "dms/nfe_arquivo.h"

#include <filesystem>
#include <fstream>

namespace dms {

void GravaXmlEvento(const std::string& pasta, const std::string& nome, const std::string& sufixo,
                    const std::string& xml) {
    namespace fs = std::filesystem;
    if (pasta.empty() || nome.empty() || nome == "." || nome == ".." ||
        nome.find_first_of("/\\:") != std::string::npos || sufixo.find_first_of("/\\:") != std::string::npos)
        return;
    try {
        std::error_code erro;
        fs::create_directories(pasta, erro);
        // The document as it declares itself (UTF-8).
        std::ofstream arquivo(fs::path(pasta) / (nome + "-" + sufixo + ".xml"), std::ios::binary | std::ios::trunc);
        arquivo << xml;
    } catch (...) {
        // Keeping the copy is best effort.
    }
}

}  // namespace dms
