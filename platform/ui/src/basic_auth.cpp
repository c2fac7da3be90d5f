/*
 * Builds and checks HTTP Basic credentials with OpenSSL. A check strips the scheme, decodes the
 * Base64 text, splits it at the first colon and compares each half through SHA-256 digests. A
 * malformed header gives false at whichever step finds it, before any comparison is made.
 */
#include "dms/ui/basic_auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cctype>
#include <vector>

namespace dms::ui {

namespace {

// Both sides are hashed first, so the comparison takes the same time
// whatever their lengths.
void Digest(std::string_view text, unsigned char out[SHA256_DIGEST_LENGTH]) {
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
}

bool DecodeBase64(std::string_view in, std::string& out) {
    // Base64 comes in groups of four characters. Refusing empty input also keeps the two
    // look-backs at the padding below within the text.
    if (in.empty() || in.size() % 4 != 0) return false;
    std::vector<unsigned char> buf(in.size() / 4 * 3 + 1);
    const int n = EVP_DecodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(in.data()),
                                  static_cast<int>(in.size()));
    if (n < 0) return false;
    std::size_t len = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (in[in.size() - 1] == '=') --len;
    if (in[in.size() - 2] == '=') --len;
    out.assign(reinterpret_cast<const char*>(buf.data()), len);
    return true;
}

}  // namespace

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    unsigned char da[SHA256_DIGEST_LENGTH], db[SHA256_DIGEST_LENGTH];
    Digest(a, da);
    Digest(b, db);
    // CRYPTO_memcmp goes through the whole digest instead of stopping at the first difference, as
    // memcmp may.
    return CRYPTO_memcmp(da, db, sizeof da) == 0;
}

bool BasicAuthMatches(std::string_view authorization, std::string_view user, std::string_view password) {
    std::size_t at = 0;
    while (at < authorization.size() && authorization[at] == ' ') ++at;
    constexpr std::string_view kScheme = "basic";
    // Room for the scheme and one more character, which makes the index reads up to the separator
    // valid.
    if (authorization.size() < at + kScheme.size() + 1) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(authorization[at + i])) != kScheme[i]) return false;
    }
    at += kScheme.size();
    if (authorization[at] != ' ') return false;
    while (at < authorization.size() && authorization[at] == ' ') ++at;
    std::string_view encoded = authorization.substr(at);
    while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);

    std::string decoded;
    if (!DecodeBase64(encoded, decoded)) return false;
    // The first colon separates, so "ann:b:c" is user "ann" with password "b:c". A configured user
    // containing a colon can never match.
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos) return false;
    const bool userOk = ConstantTimeEquals(std::string_view(decoded).substr(0, colon), user);
    const bool passwordOk = ConstantTimeEquals(std::string_view(decoded).substr(colon + 1), password);
    // Both results are computed beforehand and joined with & rather than &&, so a wrong user does
    // not skip the password comparison.
    return userOk & passwordOk;
}

std::string BasicAuthHeader(std::string_view user, std::string_view password) {
    std::string plain;
    plain.reserve(user.size() + 1 + password.size());
    plain.append(user).append(":").append(password);
    // Four characters for each started group of three bytes, plus the terminating NUL that
    // EVP_EncodeBlock writes but leaves out of n. "a:b" needs 3 / 3 * 4 + 1 = 5 bytes for "YTpi".
    std::vector<unsigned char> buf((plain.size() + 2) / 3 * 4 + 1);
    const int n = EVP_EncodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(plain.data()),
                                  static_cast<int>(plain.size()));
    return "Basic " + std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
}

}  // namespace dms::ui
