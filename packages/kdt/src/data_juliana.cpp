/*
 * Gives a date's position within its own year, counting 1 for January 1st.
 */
#include "kdt/data_juliana.h"

#include <cmath>

namespace kdt {

int DataJuliana(TDateTime d) {
    int ano = 0;
    int mes = 0;
    int dia = 0;
    DecodeDate(d, ano, mes, dia);
    return static_cast<int>(std::floor(d) - EncodeDate(ano, 1, 1)) + 1;
}

}  // namespace kdt
