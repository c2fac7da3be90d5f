// Element texts, fixed-width fields, free-text cleaning and patterned date-times.
#include <gtest/gtest.h>

#include "kdt/dates.h"
#include "kdt/xml_texto.h"

namespace {

// The search takes the first element whose whole name matches, so the second cStat with 200 is
// passed over.
TEST(XmlTexto, SeparaTagXmlReadsTheFirstElementOfTheName) {
    const std::string xml =
        "<r><cStatus>x</cStatus><cStat>100</cStat><cStat>200</cStat>"
        "<protNFe versao=\"4.00\"><nProt>1</nProt></protNFe><vazio/><d><![CDATA[<a>]]></d></r>";
    EXPECT_EQ(kdt::SeparaTagXml(xml, "cStat"), "100");  // not the longer name before it
    EXPECT_EQ(kdt::SeparaTagXml(xml, "protNFe"), "<nProt>1</nProt>");
    // The third argument keeps the element's own tags with their attributes. Without it the inner
    // markup alone is returned.
    EXPECT_EQ(kdt::SeparaTagXml(xml, "protNFe", true), "<protNFe versao=\"4.00\"><nProt>1</nProt></protNFe>");
    EXPECT_EQ(kdt::SeparaTagXml(xml, "vazio"), "");
    EXPECT_EQ(kdt::SeparaTagXml(xml, "vazio", true), "<vazio/>");
    // The content comes back as written, so a CDATA wrapper is left for the caller to take off.
    EXPECT_EQ(kdt::SeparaTagXml(xml, "d"), "<![CDATA[<a>]]>");
    EXPECT_EQ(kdt::SeparaTagXml(xml, "nenhum"), "");
    // An element without an end gives the same empty text as an absent or empty one.
    EXPECT_EQ(kdt::SeparaTagXml("<a>sem fim", "a"), "");
}

TEST(XmlTexto, FormataCampoFillsOnTheLeft) {
    EXPECT_EQ(kdt::FormataCampo("12345678901", 14, '0'), "00012345678901");
    // A text longer than the width is returned whole, not cut.
    EXPECT_EQ(kdt::FormataCampo("123456789012345", 14, '0'), "123456789012345");
    EXPECT_EQ(kdt::FormataCampo("", 3), "   ");
}

TEST(XmlTexto, LimpaCaracterInvalidoLeavesOutControlCharactersOnly) {
    // With acentos false accented letters become plain ones. The literals below are split after
    // \x01 and \x02 because b and c would be read as further hex digits.
    struct Caso {
        std::string texto, manter;
        bool acentos;
        std::string esperado;
    } casos[] = {
        {"Correção: <b>valor</b> & 10,5.", ",.:", false, "Correcao: <b>valor</b> & 10,5."},
        {"Correção; ok", "", true, "Correção; ok"},
        {"linha 1\r\n\tlinha 2", "", false, "linha 1\r\n\tlinha 2"},
        // The braces, quotes and colons of a JSON reply stay with an empty keep.
        {"{\"id\":\x01\"7\x1F\",\"ok\":true}\x7F", "", false, "{\"id\":\"7\",\"ok\":true}"},
        // keep adds a control character; it never narrows what stays.
        {"a\x01" "b\x02" "c", "\x01", false, "a\x01" "bc"},
        {"Peça Ação", "", false, "Peca Acao"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(kdt::LimpaCaracterInvalido(c.texto, c.manter, c.acentos), c.esperado) << c.texto;
}

TEST(XmlTexto, DataHoraStrToDateTimeReadsByThePattern) {
    const auto d = kdt::DataHoraStrToDateTime("2025/03/04 10:20:30", "yyyy/mm/dd hh:nn:ss");
    // Writing the date in another order proves that year, month and day went to the right fields.
    // In these patterns nn stands for minutes, as mm is the month.
    EXPECT_EQ(kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", d), "04/03/2025 10:20:30");
    // A text that does not fit gives 0 instead of an exception, be it for other separators, month
    // 13, a missing time or letters.
    for (const char* ruim : {"", "2025-03-04 10:20:30", "2025/13/04 10:20:30", "2025/03/04", "abcd/03/04 10:20:30"})
        EXPECT_EQ(kdt::DataHoraStrToDateTime(ruim, "yyyy/mm/dd hh:nn:ss"), 0) << ruim;
}

}  // namespace
