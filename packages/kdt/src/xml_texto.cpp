// Element texts, fixed-width fields, free-text cleaning and patterned
// date-times of the utility package.
#include "kdt/xml_texto.h"

#include <algorithm>
#include <cctype>

#include "kdt/strings.h"

namespace kdt {

// Finds the first element of that name by plain text search and answers its content, or the whole
// element with withTags. A missing element or closing tag gives an empty string, just as an empty
// element does without withTags.
std::string SeparaTagXml(std::string_view xml, std::string_view tag, bool withTags) {
    if (tag.empty()) return {};
    const std::string abre = "<" + std::string(tag);
    std::size_t inicio = 0;
    for (;;) {
        inicio = xml.find(abre, inicio);
        if (inicio == std::string_view::npos) return {};
        const std::size_t depois = inicio + abre.size();
        if (depois >= xml.size()) return {};
        const char c = xml[depois];
        // The name must end here, otherwise a search for "nome" would stop at "<nomeFantasia>".
        if (c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c))) break;
        inicio = depois;
    }
    const std::size_t fimAbertura = xml.find('>', inicio);
    if (fimAbertura == std::string_view::npos) return {};
    // A self-closing element has no closing tag to look for, so it is answered before that search.
    if (xml[fimAbertura - 1] == '/') return withTags ? std::string(xml.substr(inicio, fimAbertura + 1 - inicio)) : "";
    const std::string fecha = "</" + std::string(tag) + ">";
    const std::size_t fim = xml.find(fecha, fimAbertura + 1);
    if (fim == std::string_view::npos) return {};
    if (withTags) return std::string(xml.substr(inicio, fim + fecha.size() - inicio));
    return std::string(xml.substr(fimAbertura + 1, fim - fimAbertura - 1));
}

std::string FormataCampo(std::string_view text, std::size_t size, char fill) {
    return CompletaString(text, size, "E", fill);
}

// Drops control characters other than tab, CR and LF, unless keep lists them. Without keepAccents
// the text goes through LimpaString first.
std::string LimpaCaracterInvalido(std::string_view text, std::string_view keep, bool keepAccents) {
    const std::string base = keepAccents ? std::string(text) : LimpaString(text);
    std::string saida;
    saida.reserve(base.size());
    for (std::size_t i = 0; i < base.size(); ++i) {
        const char c = base[i];
        const auto u = static_cast<unsigned char>(c);
        const bool controle = (u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F;
        if (controle && keep.find(c) == std::string_view::npos) continue;
        // The cedilla is two bytes in UTF-8, C3 A7 or C3 87; both are replaced by one letter,
        // hence the extra step of i.
        if (!keepAccents && u == 0xC3 && i + 1 < base.size() &&
            (base[i + 1] == '\xA7' || base[i + 1] == '\x87')) {
            saida += base[i + 1] == '\xA7' ? 'c' : 'C';  // LimpaString keeps the cedilla
            ++i;
            continue;
        }
        saida += c;
    }
    return saida;
}

// Reads text by position against the pattern: "05/03/2024" with "dd/mm/yyyy" fills day 5, month 3,
// year 2024. Any mismatch answers 0. Month and day default to 1 when the pattern lacks them.
TDateTime DataHoraStrToDateTime(std::string_view text, std::string_view pattern) {
    // Equal lengths let one index serve both strings without further bounds checks.
    if (text.size() != pattern.size()) return 0;
    int partes[6] = {0, 1, 1, 0, 0, 0};  // year, month, day, hour, minute, second
    // A letter's place here is its index in partes, so both orders must agree; minutes use 'n'
    // because 'm' is the month.
    const std::string letras = "ymdhns";
    for (std::size_t i = 0; i < pattern.size();) {
        const char p = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[i])));
        const std::size_t qual = letras.find(p);
        if (qual == std::string::npos) {
            if (text[i] != pattern[i]) return 0;
            ++i;
            continue;
        }
        int valor = 0;
        std::size_t j = i;
        // A run of the same letter is one number, and each of its positions needs a digit, so
        // "5/3/2024" does not fit "dd/mm/yyyy".
        for (; j < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[j])) == p; ++j) {
            if (!std::isdigit(static_cast<unsigned char>(text[j]))) return 0;
            valor = valor * 10 + (text[j] - '0');
        }
        partes[qual] = valor;
        i = j;
    }
    // Digits may fit the pattern and still form no date; the refusal then becomes 0 like the other
    // failures.
    try {
        return EncodeDateTime(partes[0], partes[1], partes[2], partes[3], partes[4], partes[5], 0);
    } catch (const ConvertError&) {
        return 0;
    }
}

}  // namespace kdt
