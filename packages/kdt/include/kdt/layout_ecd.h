// The register layout of the ECD accounting book (blocks 0, I, J, M and 9)
// on the fixed-layout writer: every register starts with REG (its code as
// default) and ends with FINAL_REG, so a line ends with the separator "|".
#pragma once

#include <string>
#include <string_view>

#include "kdt/filetext.h"

namespace kdt {

// Fills the layout with every register of the book, in layout order, for the
// book type ("G", "F", "Z", "A", ...) and the year (the forms that depend on
// a year take that year's; 0 gives the first form of each).
void MontaLayoutECD(TLayout& layout, std::string_view tipoLivro, int ano);

// A register's line in the book: its fields joined by the separator, so the
// empty FINAL_REG leaves the line ending with one "|" (GetLinha follows every
// field with the separator; the one after FINAL_REG is left off).
std::string LinhaECD(const TRegistro& registro);

}  // namespace kdt
