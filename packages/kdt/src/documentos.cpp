/*
 * Validates Brazilian registration numbers by recomputing their check digits, and formats two of
 * them with punctuation. Digitos first reduces the text to a vector of digits; weighted sums over
 * that vector are then turned into check digits, usually by Modulo11, and compared with the digits
 * given. InscEstValida picks one rule per state from the two-letter code. Each state function
 * tests the length before it reads any digit, because the helpers below index the vector without
 * checking its size for themselves, apart from Soma.
 */
#include "kdt/documentos.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "kdt/strings.h"

namespace kdt {

namespace {

// The digits of a number written with separators; nullopt when it holds any
// other character.
std::optional<std::vector<int>> Digitos(std::string_view texto) {
    // Separators may stand anywhere. Text without digits gives an empty vector, not nullopt, so
    // callers test for both.
    std::vector<int> d;
    for (char c : texto) {
        if (c >= '0' && c <= '9') {
            d.push_back(c - '0');
        } else if (c != '.' && c != '-' && c != '/' && c != ' ') {
            return std::nullopt;
        }
    }
    return d;
}

bool TodosIguais(const std::vector<int>& d) {
    // Repeated digits can satisfy the check-digit arithmetic, as 11111111111 does for a CPF, so
    // the callers must refuse them separately.
    return std::all_of(d.begin(), d.end(), [&](int x) { return x == d.front(); });
}

// Sum of the digits from position `de` (0-based) times the weights, in order.
int Soma(const std::vector<int>& d, std::size_t de, std::initializer_list<int> pesos) {
    int soma = 0;
    std::size_t i = de;
    // The weight list sets how many digits are read; at() throws if it runs past the end, so
    // callers check the length first.
    for (int p : pesos) soma += d.at(i++) * p;
    return soma;
}

// Sum of the first n digits with weights primeiroPeso, primeiroPeso - 1, ...
int SomaDecrescente(const std::vector<int>& d, std::size_t n, int primeiroPeso) {
    int soma = 0;
    for (std::size_t i = 0; i < n; ++i) soma += d[i] * (primeiroPeso - static_cast<int>(i));
    return soma;
}

// The usual modulus-11 digit: remainder below 2 gives 0, otherwise 11 less it.
int Modulo11(int soma) {
    // Remainder 1 would need the two-digit value 10, hence 0. For example, a sum of 54 leaves 10
    // and gives digit 1.
    const int r = soma % 11;
    return r < 2 ? 0 : 11 - r;
}

// Weights 2..9 repeated from the right over the first n digits.
int SomaPesos2a9(const std::vector<int>& d, std::size_t n) {
    int soma = 0;
    int peso = 2;
    // The test decrements before the body runs, so the unsigned index goes from n - 1 down to 0
    // without wrapping.
    for (std::size_t i = n; i-- > 0;) {
        soma += d[i] * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    return soma;
}

int Numero(const std::vector<int>& d, std::size_t de, std::size_t n) {
    int v = 0;
    for (std::size_t i = de; i < de + n; ++i) v = v * 10 + d[i];
    return v;
}

bool Prefixo(const std::vector<int>& d, std::initializer_list<int> aceitos) {
    // Needs at least two digits. Prefixes are compared as numbers, so {1} stands for "01".
    const int p = d[0] * 10 + d[1];
    return std::find(aceitos.begin(), aceitos.end(), p) != aceitos.end();
}

// Nine digits whose last one is Modulo11 of weights 9..2.
bool NoveDigitosModulo11(const std::vector<int>& d) {
    return d.size() == 9 && d[8] == Modulo11(SomaDecrescente(d, 8, 9));
}

// --- the states ---------------------------------------------------------------

bool AC(const std::vector<int>& d) {
    if (d.size() != 13 || !Prefixo(d, {1})) return false;
    // The second sum covers twelve digits, including the first check digit, which has been
    // confirmed by then.
    return d[11] == Modulo11(Soma(d, 0, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})) &&
           d[12] == Modulo11(Soma(d, 0, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
}

bool AL(const std::vector<int>& d) {
    if (d.size() != 9 || !Prefixo(d, {24})) return false;
    // Third digit: kind of company (0 normal, 3 rural producer, 5 substitute,
    // 7 micro-company, 8 small company).
    if (d[2] != 0 && d[2] != 3 && d[2] != 5 && d[2] != 7 && d[2] != 8) return false;
    // Multiplying by 10 modulo 11 is the same as taking 11 less the remainder: a sum of 14 leaves
    // 3, and 140 % 11 is 8.
    int dv = SomaDecrescente(d, 8, 9) * 10 % 11;
    if (dv == 10) dv = 0;
    return d[8] == dv;
}

bool AP(const std::vector<int>& d) {
    if (d.size() != 9 || !Prefixo(d, {3})) return false;
    // The leading zero disappears in the number, so 03000001 is compared as 3000001.
    const int numero = Numero(d, 0, 8);
    // The range of the number chooses p, which is added to the sum, and dd, the digit used when
    // the result is 11. Numbers outside both ranges keep 0 for both.
    int p = 0, dd = 0;
    if (numero >= 3000001 && numero <= 3017000) {
        p = 5;
    } else if (numero >= 3017001 && numero <= 3019022) {
        p = 9;
        dd = 1;
    }
    int dv = 11 - (p + SomaDecrescente(d, 8, 9)) % 11;
    if (dv == 10)
        dv = 0;
    else if (dv == 11)
        dv = dd;
    return d[8] == dv;
}

bool AM(const std::vector<int>& d) {
    if (d.size() != 9) return false;
    const int soma = SomaDecrescente(d, 8, 9);
    // Differs from Modulo11 only for a sum of zero: that gives 11, which no digit equals, so a
    // number made of zeros is refused.
    const int dv = soma < 11 ? 11 - soma : Modulo11(soma);
    return d[8] == dv;
}

bool BA(const std::vector<int>& d) {
    if (d.size() != 8 && d.size() != 9) return false;
    const std::size_t n = d.size() - 2;  // digits before the two check digits
    // The digit that chooses the modulus: the first of 8, the second of 9.
    const int escolhe = d.size() == 8 ? d[0] : d[1];
    const bool mod10 = escolhe != 6 && escolhe != 7 && escolhe != 9;
    auto digito = [&](int soma) {
        if (mod10) {
            const int r = soma % 10;
            return r == 0 ? 0 : 10 - r;
        }
        return Modulo11(soma);
    };
    // The second check digit comes first, from the base digits; the first
    // from the base digits followed by the second.
    const int segundo = digito(SomaDecrescente(d, n, static_cast<int>(n) + 1));
    std::vector<int> base(d.begin(), d.begin() + static_cast<long>(n));
    base.push_back(segundo);
    const int primeiro = digito(SomaDecrescente(base, n + 1, static_cast<int>(n) + 2));
    return d[n] == primeiro && d[n + 1] == segundo;
}

bool CE(const std::vector<int>& d) { return NoveDigitosModulo11(d); }

bool DF(const std::vector<int>& d) {
    if (d.size() != 13 || !Prefixo(d, {7, 8})) return false;
    return d[11] == Modulo11(Soma(d, 0, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})) &&
           d[12] == Modulo11(Soma(d, 0, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
}

bool ES(const std::vector<int>& d) { return NoveDigitosModulo11(d); }

bool GO(const std::vector<int>& d) {
    if (d.size() != 9) return false;
    const int p = d[0] * 10 + d[1];
    if (p != 10 && p != 11 && p != 15 && (p < 20 || p > 29)) return false;
    const int numero = Numero(d, 0, 8);
    // This one number is accepted with either check digit.
    if (numero == 11094402) return d[8] == 0 || d[8] == 1;
    const int r = SomaDecrescente(d, 8, 9) % 11;
    // Remainder 1 would give 10; it becomes 1 for numbers inside the range tested below and 0
    // outside it.
    int dv;
    if (r == 0)
        dv = 0;
    else if (r == 1)
        dv = (numero >= 10103105 && numero <= 10119997) ? 1 : 0;
    else
        dv = 11 - r;
    return d[8] == dv;
}

bool MA(const std::vector<int>& d) { return d.size() == 9 && Prefixo(d, {12}) && NoveDigitosModulo11(d); }

// Takes its own copy because short numbers are padded in place with leading zeros up to 11 digits.
bool MT(std::vector<int> d) {
    if (d.empty() || d.size() > 11) return false;
    d.insert(d.begin(), 11 - d.size(), 0);
    return d[10] == Modulo11(Soma(d, 0, {3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
}

bool MS(const std::vector<int>& d) {
    if (d.size() != 9 || !Prefixo(d, {28, 50})) return false;
    const int r = SomaDecrescente(d, 8, 9) % 11;
    // Remainder 1 gives 10, which the next line turns into 0.
    int dv = r == 0 ? 0 : 11 - r;
    if (dv > 9) dv = 0;
    return d[8] == dv;
}

bool MG(const std::vector<int>& d) {
    if (d.size() != 13) return false;
    // First check digit: a zero after the municipality code, weights 1 and 2
    // alternately, the digits of the products summed, up to the next ten.
    std::vector<int> b(d.begin(), d.begin() + 3);
    // The inserted zero shifts the later digits by one place and so decides which of them are
    // doubled; the vector ends up with 12 digits.
    b.push_back(0);
    b.insert(b.end(), d.begin() + 3, d.begin() + 11);
    int soma = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        const int m = b[i] * (i % 2 == 0 ? 1 : 2);
        // Adds the digits of the product, not the product: 7 x 2 = 14 adds 5.
        soma += m / 10 + m % 10;
    }
    // The outer remainder covers a sum that already ends in zero, which gives 0 instead of 10.
    const int primeiro = (10 - soma % 10) % 10;
    if (d[11] != primeiro) return false;
    return d[12] == Modulo11(Soma(d, 0, {3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
}

bool PA(const std::vector<int>& d) { return d.size() == 9 && Prefixo(d, {15}) && NoveDigitosModulo11(d); }

bool PB(const std::vector<int>& d) { return NoveDigitosModulo11(d); }

bool PR(const std::vector<int>& d) {
    if (d.size() != 10) return false;
    return d[8] == Modulo11(Soma(d, 0, {3, 2, 7, 6, 5, 4, 3, 2})) &&
           d[9] == Modulo11(Soma(d, 0, {4, 3, 2, 7, 6, 5, 4, 3, 2}));
}

bool PE(const std::vector<int>& d) {
    if (d.size() == 9) {  // eFisco
        // The second digit's sum includes the first check digit, so the weights start one higher.
        return d[7] == Modulo11(SomaDecrescente(d, 7, 8)) && d[8] == Modulo11(SomaDecrescente(d, 8, 9));
    }
    if (d.size() == 14) {  // the former registration (CACEPE)
        int dv = 11 - Soma(d, 0, {5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
        // Results 10 and 11 become 0 and 1, unlike Modulo11, which gives 0 for both.
        if (dv > 9) dv -= 10;
        return d[13] == dv;
    }
    return false;
}

bool PI(const std::vector<int>& d) { return NoveDigitosModulo11(d); }

bool RJ(const std::vector<int>& d) { return d.size() == 8 && d[7] == Modulo11(Soma(d, 0, {2, 7, 6, 5, 4, 3, 2})); }

bool RN(const std::vector<int>& d) {
    if ((d.size() != 9 && d.size() != 10) || !Prefixo(d, {20})) return false;
    // The number of digits before the check digit also sets the first weight: 9 for the nine-digit
    // form, 10 for the ten-digit one.
    const std::size_t n = d.size() - 1;
    int dv = SomaDecrescente(d, n, static_cast<int>(n) + 1) * 10 % 11;
    if (dv == 10) dv = 0;
    return d[n] == dv;
}

bool RS(const std::vector<int>& d) {
    return d.size() == 10 && d[9] == Modulo11(Soma(d, 0, {2, 9, 8, 7, 6, 5, 4, 3, 2}));
}

bool RO(const std::vector<int>& d) {
    if (d.size() == 14) {
        int dv = 11 - Soma(d, 0, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
        if (dv >= 10) dv -= 10;
        return d[13] == dv;
    }
    if (d.size() == 9) {  // the former registration: municipality, number, digit
        // Starts at position 3, so the municipality code does not enter the sum.
        int dv = 11 - Soma(d, 3, {6, 5, 4, 3, 2}) % 11;
        if (dv >= 10) dv -= 10;
        return d[8] == dv;
    }
    return false;
}

bool RR(const std::vector<int>& d) {
    if (d.size() != 9 || !Prefixo(d, {24})) return false;
    // The remainder of 9 is itself the check digit, with weights that rise from left to right.
    return d[8] == Soma(d, 0, {1, 2, 3, 4, 5, 6, 7, 8}) % 9;
}

bool SC(const std::vector<int>& d) { return NoveDigitosModulo11(d); }

bool SP(const std::vector<int>& d, bool rural) {
    // The digit is the last digit of the remainder of 11 (10 gives 0).
    auto digito = [](int soma) { return soma % 11 % 10; };
    if (rural) {
        // The rural form has a single check digit, in the ninth position; the three digits after
        // it are not verified.
        return d.size() == 12 && d[8] == digito(Soma(d, 0, {1, 3, 4, 5, 6, 7, 8, 10}));
    }
    // The ninth digit is checked first and then enters the sum for the twelfth.
    return d.size() == 12 && d[8] == digito(Soma(d, 0, {1, 3, 4, 5, 6, 7, 8, 10})) &&
           d[11] == digito(Soma(d, 0, {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
}

bool SE(const std::vector<int>& d) { return NoveDigitosModulo11(d); }

bool TO(const std::vector<int>& d) {
    if (d.size() == 9) return NoveDigitosModulo11(d);
    if (d.size() != 11) return false;
    // The former form: digits 3 and 4 tell the kind and stay out of the sum.
    const int tipo = d[2] * 10 + d[3];
    if (tipo != 1 && tipo != 2 && tipo != 3 && tipo != 99) return false;
    // Weights 9 to 2 run over the eight digits that remain once the kind is skipped.
    return d[10] == Modulo11(d[0] * 9 + d[1] * 8 + Soma(d, 4, {7, 6, 5, 4, 3, 2}));
}

}  // namespace

bool CPFValido(std::string_view cpf, bool completaZeros) {
    auto d = Digitos(cpf);
    if (!d || d->empty() || d->size() > 11) return false;
    // Short numbers pass only on request, for values that lost their leading zeros, such as those
    // kept as integers.
    if (d->size() < 11) {
        if (!completaZeros) return false;
        d->insert(d->begin(), 11 - d->size(), 0);
    }
    // Must follow the padding, so that a lone "0" filled up to eleven zeros is refused too.
    if (TodosIguais(*d)) return false;
    // The second sum takes in the first check digit, with weights from 11 down to 2.
    return (*d)[9] == Modulo11(SomaDecrescente(*d, 9, 10)) && (*d)[10] == Modulo11(SomaDecrescente(*d, 10, 11));
}

bool CGCValido(std::string_view cgc) {
    const auto d = Digitos(cgc);
    if (!d || d->size() != 14 || TodosIguais(*d)) return false;
    return (*d)[12] == Modulo11(SomaPesos2a9(*d, 12)) && (*d)[13] == Modulo11(SomaPesos2a9(*d, 13));
}

bool InscEstValida(std::string_view inscricao, std::string_view uf) {
    const std::string ie = UpperCase(Trim(inscricao));
    // An exempt registration is accepted before the state is looked at, so it passes with any uf.
    if (ie == "ISENTO") return true;
    if (ie.empty()) return false;
    const std::string estado = UpperCase(Trim(uf));
    // In SP a leading P marks a rural producer. It is cut off before Digitos, which refuses
    // letters, and the flag selects the other rule in SP.
    const bool rural = estado == "SP" && ie[0] == 'P';
    const auto d = Digitos(rural ? std::string_view(ie).substr(1) : std::string_view(ie));
    // Text made only of separators ends here, before any state rule sees an empty vector.
    if (!d || d->empty()) return false;
    if (estado == "AC") return AC(*d);
    if (estado == "AL") return AL(*d);
    if (estado == "AP") return AP(*d);
    if (estado == "AM") return AM(*d);
    if (estado == "BA") return BA(*d);
    if (estado == "CE") return CE(*d);
    if (estado == "DF") return DF(*d);
    if (estado == "ES") return ES(*d);
    if (estado == "GO") return GO(*d);
    if (estado == "MA") return MA(*d);
    if (estado == "MT") return MT(*d);
    if (estado == "MS") return MS(*d);
    if (estado == "MG") return MG(*d);
    if (estado == "PA") return PA(*d);
    if (estado == "PB") return PB(*d);
    if (estado == "PR") return PR(*d);
    if (estado == "PE") return PE(*d);
    if (estado == "PI") return PI(*d);
    if (estado == "RJ") return RJ(*d);
    if (estado == "RN") return RN(*d);
    if (estado == "RS") return RS(*d);
    if (estado == "RO") return RO(*d);
    if (estado == "RR") return RR(*d);
    if (estado == "SC") return SC(*d);
    if (estado == "SP") return SP(*d, rural);
    if (estado == "SE") return SE(*d);
    if (estado == "TO") return TO(*d);
    // An unknown or empty state code makes the registration invalid.
    return false;
}

std::string FormataCGC(std::string_view cgc) {
    const auto d = Digitos(cgc);
    // Text that cannot be formatted comes back exactly as given; the check digits are not verified
    // here.
    if (!d || d->empty() || d->size() > 14) return std::string(cgc);
    // Restores missing leading zeros: "1234" becomes "00.000.000/0012-34".
    std::string s(14 - d->size(), '0');
    for (int x : *d) s += static_cast<char>('0' + x);
    return s.substr(0, 2) + "." + s.substr(2, 3) + "." + s.substr(5, 3) + "/" + s.substr(8, 4) + "-" + s.substr(12, 2);
}

std::string FormataCPF(std::string_view cpf) {
    const auto d = Digitos(cpf);
    if (!d || d->empty() || d->size() > 11) return std::string(cpf);
    // Pads to eleven digits in the same way: "12345678" becomes "000.123.456-78".
    std::string s(11 - d->size(), '0');
    for (int x : *d) s += static_cast<char>('0' + x);
    return s.substr(0, 3) + "." + s.substr(3, 3) + "." + s.substr(6, 3) + "-" + s.substr(9, 2);
}

}  // namespace kdt
