// Keyed text cipher for secrets the server must recover (database, SMTP and
// certificate passwords). The key comes from the server's settings.
//
// AES-256-GCM; the cipher key is stretched from the settings key with
// PBKDF2-HMAC-SHA256. Ciphered text is "k1:" + base64(nonce | ciphertext | tag)
// with a fresh 12-byte nonce per call, so the same plain text gives a
// different ciphered text each time.
#pragma once

#include <string>
#include <string_view>

namespace kdt {

// Sets the process-wide key (any text; it is stretched into a cipher key once
// here). An empty key clears it.
void SetCipherKey(std::string_view key);
bool HasCipherKey();

// Enciphers text into printable text. Throws std::runtime_error when no key
// has been set.
std::string Cript(std::string_view plain);
// Deciphers what Cript made; answers the empty text when it cannot
// (no key, wrong key, damaged or foreign text).
std::string DeCript(std::string_view ciphered);
// Same as DeCript, used for the first line of senhabd.dat.
std::string Decriptografa(std::string_view ciphered);

}  // namespace kdt
