/*
 * Turns a password into a text holding iterations, salt and hash, and checks a password against
 * such a text. Both ways go through Deriva, which upper-cases the password first, so changing that
 * step would invalidate the stored verifiers. A failing crypto library throws, while a malformed
 * stored text just gives false.
 */
#include "dms/identity/senha.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <stdexcept>
#include <vector>

#include "kdt/strings.h"

namespace dms::identity {

namespace {

constexpr std::string_view kPrefixo = "$pbkdf2-sha256$";
constexpr std::size_t kTamanhoSal = 16;
constexpr std::size_t kTamanhoHash = 32;

std::string Hex(const unsigned char* p, std::size_t n) {
    static const char* digitos = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digitos[p[i] >> 4];
        out += digitos[p[i] & 0xF];
    }
    return out;
}

bool DeHex(std::string_view text, std::vector<unsigned char>& out) {
    if (text.size() % 2 != 0) return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        auto r = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
        // from_chars stops at the first character that is not a hex digit, so "1g" would pass as 1
        // without the pointer check.
        if (r.ec != std::errc() || r.ptr != text.data() + i + 2) return false;
        out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

std::vector<unsigned char> Deriva(std::string_view senha, const unsigned char* sal, std::size_t tamanhoSal,
                                  int iteracoes, std::size_t tamanho) {
    const std::string texto = kdt::AnsiUpperCase(senha);
    std::vector<unsigned char> out(tamanho);
    if (PKCS5_PBKDF2_HMAC(texto.data(), static_cast<int>(texto.size()), sal, static_cast<int>(tamanhoSal), iteracoes,
                          EVP_sha256(), static_cast<int>(tamanho), out.data()) != 1)
        throw std::runtime_error("Falha ao calcular o hash da senha.");
    return out;
}

}  // namespace

std::string HashSenha(std::string_view senha, int iteracoes) {
    if (iteracoes < 1) throw std::invalid_argument("iterações inválidas");
    unsigned char sal[kTamanhoSal];
    if (RAND_bytes(sal, sizeof sal) != 1) throw std::runtime_error("Falha ao gerar o sal da senha.");
    const auto hash = Deriva(senha, sal, sizeof sal, iteracoes, kTamanhoHash);
    return std::string(kPrefixo) + std::to_string(iteracoes) + "$" + Hex(sal, sizeof sal) + "$" +
           Hex(hash.data(), hash.size());
}

bool ConfereSenha(std::string_view senha, std::string_view armazenado) {
    // $pbkdf2-sha256$ iterations $ salt $ hash
    if (armazenado.substr(0, kPrefixo.size()) != kPrefixo) return false;
    armazenado.remove_prefix(kPrefixo.size());
    std::string_view partes[3];
    std::size_t inicio = 0;
    for (int i = 0; i < 3; ++i) {
        // The third part takes the rest of the text, so a further "$" ends up in the hash, where
        // DeHex rejects it.
        const std::size_t fim = i < 2 ? armazenado.find('$', inicio) : armazenado.size();
        if (fim == std::string_view::npos) return false;
        partes[i] = armazenado.substr(inicio, fim - inicio);
        inicio = fim + 1;
    }
    int iteracoes = 0;
    auto r = std::from_chars(partes[0].data(), partes[0].data() + partes[0].size(), iteracoes);
    if (r.ec != std::errc() || r.ptr != partes[0].data() + partes[0].size() || iteracoes < 1) return false;
    std::vector<unsigned char> sal, esperado;
    if (!DeHex(partes[1], sal) || sal.empty() || !DeHex(partes[2], esperado) || esperado.empty()) return false;
    // Iterations, salt and length come from the stored text, so verifiers made with another
    // iteration count still match after kIteracoesSenha changes.
    const auto hash = Deriva(senha, sal.data(), sal.size(), iteracoes, esperado.size());
    // Compares in constant time, so the duration does not tell how many bytes agree. The lengths
    // are equal because Deriva was asked for esperado.size() bytes.
    return CRYPTO_memcmp(hash.data(), esperado.data(), esperado.size()) == 0;
}

}  // namespace dms::identity
