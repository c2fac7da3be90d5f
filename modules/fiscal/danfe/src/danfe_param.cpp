/*
 * Turns base64 text into a binary file, replacing an existing one and raising std::runtime_error
 * when decoding or writing fails.
 */
#include "dms/danfe_param.h"

#include <fstream>
#include <stdexcept>

#include "kdt/base64.h"

namespace dms::nfeutil {

void Base64ToPdf(const std::string& base64, const std::string& arquivo) {
    // Readers may have broken the text into lines.
    std::string texto;
    texto.reserve(base64.size());
    for (char c : base64)
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t') texto += c;
    // Decoding comes before the file is opened, so invalid text leaves an existing file untouched.
    const auto bytes = kdt::Base64Decode(texto);
    if (!bytes) throw std::runtime_error("O PDF do DANFE não é um texto base64 válido.");
    std::ofstream saida(arquivo, std::ios::binary | std::ios::trunc);
    if (!saida) throw std::runtime_error("Não foi possível gravar o arquivo " + arquivo + ".");
    saida.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    // Buffered bytes may reach the disk only on close, so the stream is tested again afterwards.
    saida.close();
    if (!saida) throw std::runtime_error("Não foi possível gravar o arquivo " + arquivo + ".");
}

}  // namespace dms::nfeutil
