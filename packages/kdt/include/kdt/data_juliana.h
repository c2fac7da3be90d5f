// The Julian day of the utility package: the day of the year of a date.
#pragma once

#include "kdt/dates.h"

namespace kdt {

// The day of the year of d, 1 for 1 January to 365 (366 in a leap year) for
// 31 December; the time of day is ignored. DataJuliana(5 August 2026) == 217.
int DataJuliana(TDateTime d);

}  // namespace kdt
