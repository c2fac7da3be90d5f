/*
 * Averages km per 30-day month between two dates, ignoring the time of day.
 */
#include "kdt/km_media.h"

#include <algorithm>
#include <cmath>

namespace kdt {

int CalculaKmMediaDEZIvezo(TDateTime dataBase, int km, TDateTime dataProcessamento) {
    const double base = std::trunc(dataBase);
    const double fim = std::trunc(dataProcessamento);
    if (base <= 0 || km < 0 || fim < base) return 0;
    // Shorter spans count as one month: 600 km in 10 days gives 600.
    const double meses = std::max((fim - base) / 30.0, 1.0);
    return static_cast<int>(std::lround(km / meses));
}

}  // namespace kdt
