#include "kdt/codigos.h"

#include <algorithm>

#include "kdt/strings.h"

namespace kdt {

namespace {

// Mask characters that stand for a typed character or set the mask's mode.
bool Placeholder(char c) { return std::string_view("09#LlAaCc!><\\;_").find(c) != std::string_view::npos; }

bool Alfanumerico(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string Inverte_Item(std::string_view codigo, std::string_view mascara) {
    // The mask's own settings after its first ";" are not part of the layout.
    const std::string_view layout = mascara.substr(0, mascara.find(';'));
    std::string literais;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        if (layout[i] == '\\' && i + 1 < layout.size()) {
            literais += layout[++i];  // an escaped character is a literal
        } else if (!Placeholder(layout[i])) {
            literais += layout[i];
        }
    }
    std::string r;
    for (char c : codigo) {
        if (c == ' ' || static_cast<unsigned char>(c) >= 0x80 || literais.find(c) != std::string::npos) continue;
        r += c;
    }
    std::reverse(r.begin(), r.end());
    return r;
}

std::string Ascii_Ebcdic(std::string_view codigo) {
    std::string r;
    for (char c : UpperCase(codigo)) {
        if (Alfanumerico(c)) r += c;
    }
    std::reverse(r.begin(), r.end());
    if (r.size() > 40) r.resize(40);
    return r;
}

bool GetMarcaFabricaStellantis(std::string_view marca, bool somenteFiat) {
    const std::string m = UpperCase(Trim(marca));
    if (m == "FIAT") return true;
    if (somenteFiat) return false;
    return m == "CHRY" || m == "JEEP" || m == "DODG" || m == "RAM" || m == "CITR" || m == "PEUG";
}

}  // namespace kdt
