// Part codes and automaker brands of the utility package.
#pragma once

#include <string>
#include <string_view>

namespace kdt {

// The part code inverted: the code without the literal characters of its
// edit mask (any mask character other than the placeholders 0 9 # L l A a C c
// and the directives ! > < \ ; _), blanks and non-ASCII characters, in
// reverse order.
// Inverte_Item("AB-123", "AA-999") == "321BA".
std::string Inverte_Item(std::string_view codigo, std::string_view mascara);
// The inverted code of a part as it is stored (up to 40 characters): the
// letters (in upper case) and digits of the edited code in reverse order.
// Ascii_Ebcdic("7.08.123-a") == "A321807".
std::string Ascii_Ebcdic(std::string_view codigo);

// Whether the brand code (any case, blanks around) is a factory brand of the
// Stellantis group. somenteFiat: only the brands served by the Fiat factory
// systems ("FIAT"); otherwise every brand of the group ("FIAT", "CHRY",
// "JEEP", "DODG", "RAM", "CITR", "PEUG").
bool GetMarcaFabricaStellantis(std::string_view marca, bool somenteFiat);

}  // namespace kdt
