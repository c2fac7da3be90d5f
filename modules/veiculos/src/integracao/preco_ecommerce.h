// The price of a vehicle in the automaker's e-commerce, read from the text
// the dealership writes in the vehicle's record.
#pragma once

#include <string_view>

namespace dms::integracao {

// With a ",", the "," is the decimal mark and "." groups thousands
// ("1.234,56" is 1234.56). Without one, "." groups thousands only when the
// whole text is one to three digits followed by groups of "." and three
// digits ("1.234" is 1234, "12.345.678" is 12345678); otherwise a single "."
// is the decimal mark ("85990.50" is 85990.50). Blanks around the text are
// ignored. An empty text, and any other form ("1.2.3", "12,3x", "inf"), is 0.
double PrecoECommerce(std::string_view texto);

}  // namespace dms::integracao
