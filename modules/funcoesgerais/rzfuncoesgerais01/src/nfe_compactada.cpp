// Compact documents (base64 of GZip) and the access-key check digit.
#include "rzfuncoesgerais01/nfe_compactada.h"

#include <stdexcept>

#include <zlib.h>

#include "kdt/base64.h"

namespace rzfuncoesgerais01 {

// Expands in pieces of 16 KB, so the size of the document need not be known beforehand.
std::string DecompressNfe(std::string_view compactado) {
    const auto bytes = kdt::Base64Decode(compactado);
    if (!bytes || bytes->empty()) throw std::runtime_error("Documento compactado inválido (base64).");
    z_stream z{};
    // 15 + 32: zlib or GZip header, detected from the data.
    if (inflateInit2(&z, 15 + 32) != Z_OK) throw std::runtime_error("Falha ao iniciar a descompactação.");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes->data()));
    z.avail_in = static_cast<uInt>(bytes->size());
    std::string saida;
    char buffer[16384];
    int r = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        r = inflate(&z, Z_NO_FLUSH);
        // A text cut short ends here as well: once the input runs out before the end of the
        // stream, inflate can make no progress and returns an error code. The state is then
        // released before the exception is raised.
        if (r != Z_OK && r != Z_STREAM_END) break;
        saida.append(buffer, sizeof buffer - z.avail_out);
    } while (r != Z_STREAM_END);
    inflateEnd(&z);
    if (r != Z_STREAM_END) throw std::runtime_error("Documento compactado inválido (GZip).");
    return saida;
}

// An empty document still yields a valid GZip stream, which DecompressNfe turns back into an empty
// text.
std::string CompressNfe(std::string_view documento) {
    z_stream z{};
    // 15 + 16: a GZip header.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("Falha ao iniciar a compactação.");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(documento.data()));
    z.avail_in = static_cast<uInt>(documento.size());
    std::string saida;
    char buffer[16384];
    int r = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        // All the input is present, hence Z_FINISH from the first call. Z_OK means only that the
        // buffer filled up, so the loop repeats until Z_STREAM_END.
        r = deflate(&z, Z_FINISH);
        saida.append(buffer, sizeof buffer - z.avail_out);
    } while (r == Z_OK);
    deflateEnd(&z);
    if (r != Z_STREAM_END) throw std::runtime_error("Falha ao compactar o documento.");
    return kdt::Base64Encode(saida);
}

// For "1234" the sum is 4*2 + 3*3 + 2*4 + 1*5 = 30, the remainder 8 and the digit 3. A text
// without digits gives 0.
int Modulo11(std::string_view digitos) {
    int soma = 0;
    int peso = 2;
    for (auto it = digitos.rbegin(); it != digitos.rend(); ++it) {
        // A skipped character does not use up a weight, so punctuation leaves the result
        // unchanged.
        if (*it < '0' || *it > '9') continue;
        soma += (*it - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int dv = 11 - soma % 11;
    // Remainders 1 and 0 give 10 and 11, which are not single digits.
    return dv >= 10 ? 0 : dv;
}

}  // namespace rzfuncoesgerais01
