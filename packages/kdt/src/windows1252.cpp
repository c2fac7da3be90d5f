/*
 * Converts UTF-8 to Windows-1252, decoding one sequence at a time into a code point and writing
 * one byte for it. ASCII and 0xA0 to 0xFF keep their value, the table supplies the rest, and what
 * has no counterpart becomes '?'. Malformed input never raises.
 */
#include "kdt/windows1252.h"

#include <utility>

namespace kdt {

std::string ParaWindows1252(std::string_view utf8) {
    // Code points 0x80-0x9F of Windows-1252 that are not Latin-1.
    static const std::pair<char32_t, unsigned char> kEspeciais[] = {
        {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
        {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
        {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
        {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
        {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}};
    std::string saida;
    saida.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            saida += static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot
        // start a sequence.
        const int extras = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extras < 0 || i + static_cast<std::size_t>(extras) >= utf8.size()) {
            saida += '?';
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: 5, 4 or 3 bits. For "€" (E2 82 AC) cp goes 0x2,
        // 0x82, 0x20AC, which the table maps to 0x80.
        char32_t cp = c & (0x3F >> extras);
        bool valido = true;
        for (int k = 1; k <= extras; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + k]);
            if ((b & 0xC0) != 0x80) valido = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!valido) {
            saida += '?';
            // Skips only the lead byte, so a valid character right after it is still read.
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extras) + 1;
        if (cp >= 0xA0 && cp <= 0xFF) {
            saida += static_cast<char>(cp);
            continue;
        }
        char trocado = '?';
        for (const auto& [codigo, byte] : kEspeciais)
            if (codigo == cp) trocado = static_cast<char>(byte);
        saida += trocado;
    }
    return saida;
}

}  // namespace kdt
