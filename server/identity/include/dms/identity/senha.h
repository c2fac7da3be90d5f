// User passwords kept as salted PBKDF2 hashes. Letter case is not significant
// in a user's password: the hash is made of the upper-cased text.
#pragma once

#include <string>
#include <string_view>

namespace dms::identity {

// The iterations of a new hash.
inline constexpr int kIteracoesSenha = 200000;

// The stored form of a password: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"
// with a fresh 16-byte salt, computed over the upper-cased password
// (accented Latin letters included).
std::string HashSenha(std::string_view senha, int iteracoes = kIteracoesSenha);

// Whether the password matches the stored form (letter case ignored). A
// stored form that is empty or not of the form above never matches.
bool ConfereSenha(std::string_view senha, std::string_view armazenado);

}  // namespace dms::identity
