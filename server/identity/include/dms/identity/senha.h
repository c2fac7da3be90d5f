// User passwords kept as salted PBKDF2 verifiers in the user table's own
// password column. Letter case is not significant in a user's password: the
// verifier is made of the upper-cased text.
#pragma once

#include <string>
#include <string_view>

namespace dms::identity {

// The iterations of a new verifier.
inline constexpr int kIteracoesSenha = 200000;

// The stored form of a password: "$pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"
// with a fresh 16-byte salt, computed over the upper-cased password
// (accented Latin letters included).
std::string HashSenha(std::string_view senha, int iteracoes = kIteracoesSenha);

// Whether the password matches the stored form (letter case ignored). A
// stored form that is empty or not of the form above (a value enciphered by
// an older program, for instance) never matches.
bool ConfereSenha(std::string_view senha, std::string_view armazenado);

}  // namespace dms::identity
