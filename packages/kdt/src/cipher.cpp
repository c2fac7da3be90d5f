/*
 * Enciphers texts with AES-256-GCM under one process-wide key and deciphers them again.
 * SetCipherKey stretches the given secret into that key and puts it in a store guarded by a shared
 * mutex; it must run before Cript, which throws without a key. Cript and DeCript work on their own
 * copy of the key, so a change made meanwhile does not touch a call under way. The result is the
 * prefix followed by the Base64 of nonce, ciphertext and tag; DeCript answers an empty text when
 * one of its checks fails.
 */
#include "kdt/cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

namespace kdt {

namespace {

// Fixed salt of the key stretching: the key itself is the secret, the salt
// only separates this use of it from any other.
constexpr std::string_view kSalt = "dms-kdt-cipher";
// Takes part in the derived key together with the salt and SHA-256: changing one of them gives
// another key for the same secret, and texts enciphered before no longer decipher.
constexpr int kIterations = 100000;
constexpr std::string_view kPrefix = "k1:";
constexpr std::size_t kKeyLen = 32, kNonceLen = 12, kTagLen = 16;

using Key = std::array<unsigned char, kKeyLen>;

struct KeyStore {
    std::shared_mutex mutex;
    std::optional<Key> key;
};

KeyStore& Store() {
    static KeyStore store;
    return store;
}

std::optional<Key> CurrentKey() {
    auto& s = Store();
    std::shared_lock lock(s.mutex);
    return s.key;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

std::string Base64Encode(const std::vector<unsigned char>& in) {
    std::string out(4 * ((in.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in.data(), static_cast<int>(in.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::vector<unsigned char>> Base64Decode(std::string_view in) {
    if (in.empty() || in.size() % 4 != 0) return std::nullopt;
    std::vector<unsigned char> out(in.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock keeps the padding bytes as zeros.
    std::size_t len = static_cast<std::size_t>(n);
    if (in.back() == '=') --len;
    if (in.size() >= 2 && in[in.size() - 2] == '=') --len;
    out.resize(len);
    return out;
}

}  // namespace

void SetCipherKey(std::string_view key) {
    std::optional<Key> derived;
    // An empty secret skips the derivation and leaves derived without a value, so the assignment
    // at the end clears the stored key.
    if (!key.empty()) {
        Key k{};
        if (PKCS5_PBKDF2_HMAC(key.data(), static_cast<int>(key.size()),
                              reinterpret_cast<const unsigned char*>(kSalt.data()), static_cast<int>(kSalt.size()),
                              kIterations, EVP_sha256(), static_cast<int>(k.size()), k.data()) != 1)
            throw std::runtime_error("cipher key derivation failed");
        derived = k;
        OPENSSL_cleanse(k.data(), k.size());
    }
    // The slow derivation is over by now, so readers wait only for the swap of the key.
    auto& s = Store();
    std::unique_lock lock(s.mutex);
    if (s.key) OPENSSL_cleanse(s.key->data(), s.key->size());
    s.key = derived;
}

bool HasCipherKey() { return CurrentKey().has_value(); }

std::string Cript(std::string_view plain) {
    const auto key = CurrentKey();
    if (!key) throw std::runtime_error("Cript: no cipher key set (the server's cipher key setting is missing)");

    // One buffer holds nonce, text and tag in that order: a 5-byte text takes 12 + 5 + 16 = 33
    // bytes, which become 44 Base64 characters after the prefix.
    std::vector<unsigned char> out(kNonceLen + plain.size() + kTagLen);
    if (RAND_bytes(out.data(), static_cast<int>(kNonceLen)) != 1) throw std::runtime_error("Cript: no random nonce");
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLen), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), out.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data() + kNonceLen, &len,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceLen + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLen),
                            out.data() + kNonceLen + plain.size()) != 1)
        throw std::runtime_error("Cript: enciphering failed");
    return std::string(kPrefix) + Base64Encode(out);
}

std::string DeCript(std::string_view ciphered) {
    const auto key = CurrentKey();
    if (!key || ciphered.substr(0, kPrefix.size()) != kPrefix) return {};
    const auto raw = Base64Decode(ciphered.substr(kPrefix.size()));
    // Nonce and tag alone make 28 bytes, the form of an enciphered empty text; a shorter input
    // cannot be split into its parts.
    if (!raw || raw->size() < kNonceLen + kTagLen) return {};
    const std::size_t textLen = raw->size() - kNonceLen - kTagLen;
    std::string plain(textLen, '\0');
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    std::vector<unsigned char> tag(raw->end() - kTagLen, raw->end());
    unsigned char* dst = reinterpret_cast<unsigned char*>(plain.data());
    // The nonce length is set before the nonce itself, and the tag before the final step, which
    // fails when the key or a byte of the input differs. The text is returned only after that step
    // succeeds.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLen), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), raw->data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), dst, &len, raw->data() + kNonceLen, static_cast<int>(textLen)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLen), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), dst + len, &len) != 1)
        return {};
    return plain;
}

std::string Decriptografa(std::string_view ciphered) { return DeCript(ciphered); }

}  // namespace kdt
