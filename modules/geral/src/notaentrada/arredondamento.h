// The roundings of the consolidation and the filling of its message texts.
#pragma once

#include <initializer_list>
#include <string>

#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms::notaentrada {

// The utility package's rounding to 2 decimals.
inline double R2(double v) { return kdt::RoundToKDT(v, -2); }
// 2 decimals, ties to even.
inline double Round2(double v) { return kdt::RoundHalfEvenTo(v, 2); }
// 2 decimals, ties away from zero.
inline double Round2Up(double v) { return kdt::RoundHalfAwayTo(v, 2); }
// Whole units, ties away from zero.
inline double Round0Up(double v) { return kdt::RoundHalfAwayTo(v, 0); }
// Cut to 2 decimals.
inline double Trunc2(double v) { return kdt::Trunca(v, 2); }

// The text with its %s replaced by the values, in order.
inline std::string Preenche(std::string texto, std::initializer_list<std::string> valores) {
    std::size_t pos = 0;
    for (const std::string& v : valores) {
        pos = texto.find("%s", pos);
        if (pos == std::string::npos) break;
        texto.replace(pos, 2, v);
        pos += v.size();
    }
    return texto;
}

// An amount as the messages show it.
inline std::string Valor(double v) { return kdt::FormatFloat("###,##0.00", v); }

}  // namespace dms::notaentrada
