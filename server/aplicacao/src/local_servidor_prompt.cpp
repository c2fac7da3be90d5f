/*
 * Reads an answer, checks that conexao.dat exists in that folder and repeats until it does or the
 * person gives up; the line reader and path joiner hold no state.
 */
#include "local_servidor_prompt.h"

#include <filesystem>
#include <istream>
#include <ostream>

#include <kdt/strings.h>

namespace dms {

std::string JuntaCaminho(const std::string& folder, const std::string& file) {
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + file;
    return folder + "/" + file;
}

bool LeLinha(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::optional<std::string> PerguntaLocalServidor(std::istream& in, std::ostream& out) {
    while (true) {
        out << "Informe o caminho do servidor" << std::endl;
        std::string folder;
        if (!LeLinha(in, folder) || folder.empty()) return std::nullopt;  // Cancelar
        if (kdt::Trim(folder).empty()) continue;                         // OK stays disabled
        std::error_code ec;
        // The answer is tested and returned untrimmed, so blanks around it count as part of the
        // path. The error_code overload turns a filesystem error into "not found" instead of an
        // exception.
        if (std::filesystem::exists(JuntaCaminho(folder, "conexao.dat"), ec)) return folder;
        out << "Caminho inválido. Arquivo [conexao.dat] não foi encontrado." << std::endl;
    }
}

}  // namespace dms
