/*
 * Converts bytes to padded Base64 and back through OpenSSL's block routines, answering nullopt for
 * malformed text and an empty string for empty text.
 */
#include "kdt/base64.h"

#include <openssl/evp.h>

namespace kdt {

std::string Base64Encode(std::string_view data) {
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return std::string();
    std::string out(3 * (text.size() / 4), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    std::size_t len = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as decoded zero bytes, so each "=" takes one off the
    // length: "QQ==" decodes to 3 bytes and is cut to 1.
    if (text.back() == '=') len--;
    if (text[text.size() - 2] == '=') len--;
    out.resize(len);
    return out;
}

}  // namespace kdt
