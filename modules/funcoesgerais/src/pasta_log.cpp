/*
 * Turns log paths sent by clients into paths directly under the server's log folder. Folder and
 * file inputs are both cut down to their last name and joined to that folder; the folder variant
 * also creates the directory, the file variant only builds the path. A label in front of a folder
 * is split off before this and can be put back afterwards, and the result can be parsed again the
 * same way.
 */
#include "pasta_log.h"

#include <stdexcept>

#include <sys/stat.h>

#include "dms/aplicacao.h"

namespace dms::funcoesgerais {

namespace fs = std::filesystem;

namespace {

std::string Apara(const std::string& s) {
    const auto inicio = s.find_first_not_of(" \t\r\n");
    if (inicio == std::string::npos) return {};
    const auto fim = s.find_last_not_of(" \t\r\n");
    return s.substr(inicio, fim - inicio + 1);
}

bool NomeUtilizavel(const std::string& nome) {
    if (nome.empty() || nome == "." || nome == "..") return false;
    for (const unsigned char c : nome) {
        // The unsigned type matters: bytes of accented UTF-8 letters would be negative as signed
        // chars and fail the first test.
        if (c < 0x20 || c == 0x7f || c == ':') return false;
    }
    return true;
}

}  // namespace

fs::path PastaLogServidor() { return fs::path(TAplicacao::HomeFolder()); }

std::string UltimoNomeCaminho(const std::string& caminho) {
    std::string ultimo;
    std::string atual;
    for (const char c : caminho) {
        if (c == '/' || c == '\\') {
            // Blank segments never replace the last name, so a trailing separator does no harm.
            if (!Apara(atual).empty()) ultimo = Apara(atual);
            atual.clear();
        } else {
            atual += c;
        }
    }
    if (!Apara(atual).empty()) ultimo = Apara(atual);
    return NomeUtilizavel(ultimo) ? ultimo : std::string{};
}

fs::path PastaLogConfinada(const std::string& pasta) {
    const std::string nome = UltimoNomeCaminho(pasta);
    if (nome.empty()) throw std::invalid_argument("Pasta de log inválida: " + pasta);
    const fs::path base = PastaLogServidor();
    const fs::path destino = base / nome;
    std::error_code ec;
    if (!fs::is_directory(destino, ec)) {
        fs::create_directories(base);
        // mkdir applies the 0700 mode. The second directory test accepts a folder that someone
        // else created in the meantime.
        if (::mkdir(destino.c_str(), 0700) != 0 && !fs::is_directory(destino, ec)) {
            throw std::runtime_error("Não foi possível criar a pasta de log " + destino.string());
        }
    }
    return destino;
}

fs::path ArquivoLogConfinado(const std::string& arquivo) {
    const std::string nome = UltimoNomeCaminho(arquivo);
    if (nome.empty()) throw std::invalid_argument("Arquivo de log inválido: " + arquivo);
    return PastaLogServidor() / nome;
}

PastaLogRotulada SeparaPastaLog(const std::string& pPastaLog) {
    PastaLogRotulada resultado;
    std::string pasta = pPastaLog;
    if (pPastaLog.rfind("/*", 0) == 0) {
        const auto fim = pPastaLog.find("*/", 2);
        if (fim != std::string::npos) {
            resultado.temRotulo = true;
            resultado.rotulo = pPastaLog.substr(2, fim - 2);
            pasta = pPastaLog.substr(fim + 2);
        }
    }
    pasta = Apara(pasta);
    if (!pasta.empty()) resultado.pasta = PastaLogConfinada(pasta);
    return resultado;
}

std::string PastaLogConfinadaComRotulo(const std::string& pPastaLog) {
    const PastaLogRotulada separada = SeparaPastaLog(pPastaLog);
    std::string resultado = separada.temRotulo ? "/*" + separada.rotulo + "*/" : std::string{};
    // Joining with an empty name adds the trailing separator.
    if (separada.pasta) resultado += (*separada.pasta / "").string();
    return resultado;
}

}  // namespace dms::funcoesgerais
