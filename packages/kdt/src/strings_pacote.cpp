// Numbers, lists, alignment and percent-encoding of the utility package.
#include <cmath>
#include <string>

#include "kdt/strings.h"

namespace kdt {

// Keeps digits and the first comma; dots, spaces, symbols and later commas are dropped without an
// error. A minus counts only as the first character after trimming. "-1.234,56" collects "1234"
// and "56", is converted as "1234,56" and then negated, while "12.5" gives 125. Text without a
// digit answers 0.
double StrToReal(std::string_view text) {
    std::string t = Trim(text);
    const bool negativo = !t.empty() && t[0] == '-';
    std::string inteiro, fracao;
    bool temVirgula = false;
    for (char c : t) {
        if (c >= '0' && c <= '9') {
            (temVirgula ? fracao : inteiro) += c;
        } else if (c == ',' && !temVirgula) {
            temVirgula = true;
        }
    }
    if (inteiro.empty() && fracao.empty()) return 0;
    const std::string numero = (inteiro.empty() ? "0" : inteiro) + (fracao.empty() ? "" : "," + fracao);
    const double v = StrToFloatDef(numero, 0);
    return negativo ? -v : v;
}

// Cuts at either separator and trims each item. Empty items between separators stay, so "a;;b"
// gives three and ";a" gives two; blank text gives none.
std::vector<std::string> StringToStringList(std::string_view text, std::string_view separador1,
                                            std::string_view separador2) {
    std::vector<std::string> itens;
    if (Trim(text).empty()) return itens;
    std::string item;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t tamanho = 0;
        // The empty check matters: an empty separador1 would match at every position and
        // separador2 would never be tried. Where both match, separador1 wins.
        if (!separador1.empty() && text.substr(i, separador1.size()) == separador1)
            tamanho = separador1.size();
        else if (!separador2.empty() && text.substr(i, separador2.size()) == separador2)
            tamanho = separador2.size();
        if (tamanho > 0) {
            itens.push_back(Trim(item));
            item.clear();
            i += tamanho;
            // A trailing separator adds no item.
            if (Trim(text.substr(i)).empty()) return itens;
        } else {
            item += text[i++];
        }
    }
    itens.push_back(Trim(item));
    return itens;
}

int ContaQuantosSlecionados(std::string_view text, std::string_view separator) {
    if (Trim(text).empty()) return 0;
    if (separator.empty()) return 1;
    return static_cast<int>(StringToStringList(text, separator, {}).size());
}

// Pads on the right, or cuts to width. The n >= width test also keeps the unsigned width - n from
// wrapping.
std::string AlinhaEsq(std::string_view text, std::size_t width) {
    const std::size_t n = Length(text);
    if (n >= width) return Copy(text, 1, static_cast<long>(width));
    return std::string(text) + std::string(width - n, ' ');
}

// Pads on the left, but text that is too long still keeps its beginning, not its end.
std::string AlinhaDir(std::string_view text, std::size_t width) {
    const std::size_t n = Length(text);
    if (n >= width) return Copy(text, 1, static_cast<long>(width));
    return std::string(width - n, ' ') + std::string(text);
}

// Works byte by byte, so a UTF-8 "ç" becomes "%C3%A7". keep is tested before spaceAsPlus: a space
// listed there stays a space.
std::string PercentEncode(std::string_view text, std::string_view keep, bool spaceAsPlus) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that c >> 4 stays within 0 to 15 as an index for bytes above 0x7F.
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            keep.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else if (spaceAsPlus && c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace kdt
