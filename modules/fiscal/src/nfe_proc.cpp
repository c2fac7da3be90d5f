// The processed NF-e document and text files.
#include "dms/nfe_proc.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kdt/xml_texto.h"

namespace dms {

namespace {

// UTF-8 to Latin-1; characters outside it become "?".
std::string ParaLatin1(const std::string& texto) {
    std::string saida;
    saida.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size();) {
        const auto c = static_cast<unsigned char>(texto[i]);
        if (c < 0x80) {
            saida += static_cast<char>(c);
            ++i;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < texto.size()) {
            // Joins the low five bits of the lead byte with the low six of the next: "ç" is C3 A7,
            // so (3 << 6) | 0x27 = 0xE7.
            const unsigned valor = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(texto[i + 1]) & 0x3Fu);
            saida += valor <= 0xFF ? static_cast<char>(valor) : '?';
            i += 2;
        } else {
            // Skips the whole character so that it yields one "?": "€" has three bytes and becomes
            // a single mark. A stray or cut-off byte counts as one.
            std::size_t tamanho = (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
            saida += '?';
            i += tamanho;
        }
    }
    return saida;
}

}  // namespace

std::string MontaNfeProc(const std::string& xmlNfe, const std::string& xmlRetorno) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
           kdt::SeparaTagXml(xmlNfe, "NFe", true) + kdt::SeparaTagXml(xmlRetorno, "protNFe", true) + "</nfeProc>";
}

void GravaArquivoTexto(const std::string& arquivo, const std::string& texto, const std::string& modo, bool utf8) {
    std::string conteudo;
    // Only "A" keeps what the file holds; any other mode replaces it.
    if (modo == "A") {
        std::ifstream existente(arquivo, std::ios::binary);
        if (existente) {
            std::ostringstream lido;
            lido << existente.rdbuf();
            conteudo = lido.str();
            // Ends an unfinished last line so the new text starts on its own line.
            if (!conteudo.empty() && conteudo.back() != '\n') conteudo += "\r\n";
        }
    }
    // Only the new text is converted; the bytes already in the file are kept as they are.
    conteudo += (utf8 ? texto : ParaLatin1(texto)) + "\r\n";
    std::ofstream saida(arquivo, std::ios::binary | std::ios::trunc);
    // The explicit flush brings a late write error, such as a full disk, to this check instead of
    // losing it in the destructor.
    if (!saida || !(saida << conteudo) || !saida.flush())
        throw std::runtime_error("Não foi possível gravar o arquivo " + arquivo + ".");
}

}  // namespace dms
