// Text routines of the utility package for the fiscal documents: elements of
// an XML text read as text, fixed-width fields, cleaning of free texts and
// date-times read by a pattern.
#pragma once

#include <string>
#include <string_view>

#include "kdt/dates.h"

namespace kdt {

// The text of the first element named tag (an opening "<tag>" or "<tag "
// with attributes): what stands between its tags, or the element with its
// own tags when withTags is set. An element written "<tag/>" reads as empty;
// a missing or unclosed element gives "". No parsing: CDATA sections and
// entities come back as they stand.
std::string SeparaTagXml(std::string_view xml, std::string_view tag, bool withTags = false);

// text right-aligned in size characters, filled on the left with fill
// ("191", 14, '0' -> "00000000000191"); a longer text is kept whole.
std::string FormataCampo(std::string_view text, std::size_t size, char fill = ' ');

// A free text without the characters no document or message carries: the
// control characters other than tab, carriage return and line feed are
// left out, unless keep names them (keep only ever adds to what stays);
// every other character stays, so a JSON text keeps its braces, quotes and
// colons. With keepAccents false the accented letters become their plain
// letter and the marks a blank (as LimpaString, the cedilla a plain c)
// ("Cor:\x01 ação" with "" and false -> "Cor: acao").
std::string LimpaCaracterInvalido(std::string_view text, std::string_view keep, bool keepAccents);

// The date-time a text shows in pattern (letters yyyy, mm, dd, hh, nn, ss at
// their positions; every other pattern character must stand as it is in the
// text): ("2026/12/17 08:15:00", "yyyy/mm/dd hh:nn:ss"). An empty or
// malformed text gives 0 (never raises).
TDateTime DataHoraStrToDateTime(std::string_view text, std::string_view pattern);

}  // namespace kdt
