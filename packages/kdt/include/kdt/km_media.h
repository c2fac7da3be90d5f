// A vehicle's average km per month from its odometer reading.
#pragma once

#include "kdt/dates.h"

namespace kdt {

// The average km per month of a vehicle that started from zero on dataBase
// and showed km on dataProcessamento, a month counted as 30 days and the
// result rounded to a whole number. A stretch of less than one month counts
// as one month; a zero (or negative) base date, a base date after the
// processing date and a km below zero answer 0.
int CalculaKmMediaDEZIvezo(TDateTime dataBase, int km, TDateTime dataProcessamento);

}  // namespace kdt
