#include "preco_ecommerce.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "kdt/strings.h"

namespace dms::integracao {

namespace {

bool Digito(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// One to three digits, then one or more groups of "." and three digits: one
// pass over the text.
bool MilharesComPonto(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && Digito(t[i])) ++i;
    if (i < 1 || i > 3 || i == t.size()) return false;
    while (i < t.size()) {
        if (t[i] != '.' || i + 4 > t.size() || !Digito(t[i + 1]) || !Digito(t[i + 2]) || !Digito(t[i + 3]))
            return false;
        i += 4;
    }
    return true;
}

// The whole text as a finite number with "." as the decimal mark; 0 otherwise.
double Numero(const std::string& t) {
    double valor = 0;
    const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), valor);
    return t.empty() || erro != std::errc() || fim != t.data() + t.size() || !std::isfinite(valor) ? 0 : valor;
}

}  // namespace

double PrecoECommerce(std::string_view texto) {
    const std::string t = kdt::Trim(texto);
    if (t.find(',') != std::string::npos)
        return Numero(kdt::SubstituiStr(kdt::SubstituiStr(t, ".", ""), ",", "."));
    if (MilharesComPonto(t)) return Numero(kdt::SubstituiStr(t, ".", ""));
    if (std::count(t.begin(), t.end(), '.') > 1) return 0;
    return Numero(t);
}

}  // namespace dms::integracao
