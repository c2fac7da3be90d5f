// The distribution answers of both namespaces and the NF-e summary read
// through their bindings; the base's reads of what is absent and its writes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/fiscal/res_nfe_v100.h"
#include "dms/fiscal/ret_dist_cte_int_v100.h"
#include "dms/fiscal/ret_dist_dfe_int_v100.h"

namespace {

using dms::fiscal::TXMLDocument;
namespace dfe = dms::fiscal::retDistDFeInt_v100;
namespace cte = dms::fiscal::retDistCTeInt_v100;
namespace res = dms::fiscal::resNFe_v100;

// Wraps lote in a complete answer. The namespace stands as the default on the root, so the
// elements inside, lote's included, belong to it without a prefix. lote goes in unescaped as the
// last child, after maxNSU; an empty text gives an answer that has no collection element at all.
std::string Resposta(const std::string& ns, const std::string& lote) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><retDistDFeInt xmlns=\"" + ns +
           "\" versao=\"1.00\"><tpAmb>2</tpAmb><verAplic>1.4.0</verAplic><cStat>138</cStat><xMotivo>Documento "
           "localizado</xMotivo><dhResp>2025-03-04T10:00:00-03:00</dhResp><ultNSU>000000000000102</ultNSU>"
           "<maxNSU>000000000000950</maxNSU>" +
           lote + "</retDistDFeInt>";
}
// Three items that differ in NSU, schema and text, so a mixed-up index or attribute shows in a
// comparison. The last NSU, 102, equals the ultNSU that Resposta writes.
const std::string kLote =
    "<loteDistDFeInt><docZip NSU=\"000000000000100\" schema=\"resNFe_v1.00.xsd\">H4sIA</docZip>"
    "<docZip NSU=\"000000000000101\" schema=\"procNFe_v4.00.xsd\">H4sIB</docZip>"
    "<docZip NSU=\"000000000000102\" schema=\"resEvento_v1.00.xsd\">H4sIC</docZip></loteDistDFeInt>";

TEST(DistributionAnswer, ReadsEveryValueAsWrittenAndItemsInDocumentOrder) {
    TXMLDocument doc;
    doc.LoadFromXML(Resposta(dms::fiscal::kNsNfe, kLote));
    const auto r = dfe::GetretDistDFeInt(doc);
    ASSERT_TRUE(r.Existe());
    EXPECT_EQ(r.Get_versao(), "1.00");
    EXPECT_EQ(r.Get_cStat(), "138");
    // The getters answer text, so the leading zeros stay. A value that went through a number would
    // come back as "102" and fail here.
    EXPECT_EQ(r.Get_ultNSU(), "000000000000102");
    EXPECT_EQ(r.Get_maxNSU(), "000000000000950");
    EXPECT_EQ(r.Get_dhResp(), "2025-03-04T10:00:00-03:00");
    const auto lote = r.Get_loteDistDFeInt();
    // Fatal on purpose: with another count the loop below would only repeat the same failure for
    // each item.
    ASSERT_EQ(lote.Count(), 3u);
    const std::vector<std::vector<std::string>> esperado = {{"000000000000100", "resNFe_v1.00.xsd", "H4sIA"},
                                                            {"000000000000101", "procNFe_v4.00.xsd", "H4sIB"},
                                                            {"000000000000102", "resEvento_v1.00.xsd", "H4sIC"}};
    for (std::size_t i = 0; i < esperado.size(); ++i) {
        // This doc is one docZip item and hides the TXMLDocument of the same name until the end of
        // the loop body.
        const auto doc = lote.Get_Item(i);
        EXPECT_EQ(doc.Get_NSU(), esperado[i][0]) << i;
        EXPECT_EQ(doc.Get_schema(), esperado[i][1]) << i;
        // The content is compared as the encoded text in the element; reading an item does not
        // decode or unpack it.
        EXPECT_EQ(doc.Text(), esperado[i][2]) << i;
    }
    // "versao" is an attribute, "NSU" and "schema" are attributes of docZip.
    EXPECT_EQ(lote.Get_Item(0).Get_NSU(), "000000000000100");
}

TEST(DistributionAnswer, WithoutABatchCountsZeroAndAbsentValuesReadEmpty) {
    TXMLDocument doc;
    const std::string xml = Resposta(dms::fiscal::kNsNfe, "");
    doc.LoadFromXML(xml);
    const auto r = dfe::GetretDistDFeInt(doc);
    // The getter of a missing collection still answers an object, which counts 0, so callers need
    // no check before asking for the count.
    EXPECT_EQ(r.Get_loteDistDFeInt().Count(), 0u);
    // An index outside the list gives an item whose Existe() is false instead of an exception, and
    // its getters read "". That is what lets calls be chained without a test at every step.
    EXPECT_FALSE(r.Get_loteDistDFeInt().Get_Item(0).Existe());
    EXPECT_EQ(r.Get_loteDistDFeInt().Get_Item(0).Get_NSU(), "");
    // Reading what is absent leaves the document as it was.
    EXPECT_EQ(r.XML().find("loteDistDFeInt"), std::string::npos);
}

// Both units look for a root of the same name, retDistDFeInt, so the namespace alone decides which
// of them binds. With the NF-e namespace dfe binds and cte does not, with the CT-e namespace it is
// the other way round, and a foreign one binds neither.
TEST(DistributionAnswer, EachUnitBindsOnlyItsOwnNamespace) {
    struct Caso {
        const char* ns;
        bool nfe, cte;
    };
    for (const Caso& c : {Caso{dms::fiscal::kNsNfe, true, false}, Caso{dms::fiscal::kNsCte, false, true},
                          Caso{"urn:outro", false, false}}) {
        TXMLDocument doc;
        // The batch is present in each case, so a count of 0 further down comes from the unbound
        // root and not from a document without items.
        doc.LoadFromXML(Resposta(c.ns, kLote));
        EXPECT_EQ(dfe::GetretDistDFeInt(doc).Existe(), c.nfe) << c.ns;
        EXPECT_EQ(cte::GetretDistDFeInt(doc).Existe(), c.cte) << c.ns;
        // An unbound root reads empty and counts 0.
        if (!c.nfe) {
            EXPECT_EQ(dfe::GetretDistDFeInt(doc).Get_ultNSU(), "");
            EXPECT_EQ(dfe::GetretDistDFeInt(doc).Get_loteDistDFeInt().Count(), 0u);
        }
    }
    // The positive side for the CT-e unit: once bound, it reads the items too. Index 1 is the
    // second docZip, the one with NSU 101.
    TXMLDocument doc;
    doc.LoadFromXML(Resposta(dms::fiscal::kNsCte, kLote));
    EXPECT_EQ(cte::GetretDistDFeInt(doc).Get_loteDistDFeInt().Get_Item(1).Get_schema(), "procNFe_v4.00.xsd");
}

TEST(DistributionAnswer, TextThatIsNoXmlFailsOnLoading) {
    TXMLDocument doc;
    // The end tag of the root arrives while cStat is still open, so the text is not well formed.
    // The error comes from LoadFromXML itself, before a binding is asked for.
    EXPECT_THROW(doc.LoadFromXML("<retDistDFeInt><cStat>138</retDistDFeInt>"), std::runtime_error);
}

// The list grows as 2; 2 4; 1 2 4; 1 2 3 4; 1 2 3 4 5. Insert places the new item before the one
// now at that index, so Insert(2) lands between "2" and "4".
TEST(DistributionAnswer, AddAndInsertPlaceNewItems) {
    TXMLDocument doc;
    doc.LoadFromXML(Resposta(dms::fiscal::kNsNfe, ""));
    // The collection is taken while its element does not exist yet. The first Add has to create
    // it, and the same object must then see all five items.
    auto lote = dfe::GetretDistDFeInt(doc).Get_loteDistDFeInt();
    lote.Add().Set_NSU("2");
    lote.Add().Set_NSU("4");
    lote.Insert(0).Set_NSU("1");
    lote.Insert(2).Set_NSU("3");
    // The index 99 lies beyond the four items present, so the new one goes to the end, as Add
    // would do.
    auto ultimo = lote.Insert(99);
    ultimo.Set_NSU("5");
    ultimo.SetText("H4sI");
    ASSERT_EQ(lote.Count(), 5u);
    // Item i must hold i + 1, which checks the order of the whole list and not just its length.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(lote.Get_Item(i).Get_NSU(), std::to_string(i + 1));
    EXPECT_EQ(lote.Get_Item(4).Text(), "H4sI");
    // The collection element is made after the answer's other children.
    EXPECT_EQ(std::string(doc.Raiz().last_child().name()), "loteDistDFeInt");
}

TEST(Summary, ReadsItsElementsAndTheAlternativeItLacksReadsEmpty) {
    struct Caso {
        std::string id;  // <CNPJ>..</CNPJ> or <CPF>..</CPF>
        std::string cnpj, cpf;
    };
    // Each case carries one of the two identifiers, and the getter of the other must read ""
    // rather than fail or pick up its neighbour's value.
    for (const Caso& c : {Caso{"<CNPJ>55444333000122</CNPJ>", "55444333000122", ""},
                          Caso{"<CPF>12345678909</CPF>", "", "12345678909"}}) {
        TXMLDocument doc;
        doc.LoadFromXML("<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><chNFe>"
                        "35250355444333000122550010000009991000009995</chNFe>" +
                        c.id +
                        "<xNome>Peças São João</xNome><IE>123</IE><dhEmi>2025-03-01T09:15:00-03:00</dhEmi><tpNF>1"
                        "</tpNF><vNF>1234.50</vNF><digVal>AAAA</digVal><dhRecbto>2025-03-01T09:16:00-03:00"
                        "</dhRecbto><nProt>135250000000009</nProt><cSitNFe>1</cSitNFe></resNFe>");
        const auto r = res::GetresNFe(doc);
        ASSERT_TRUE(r.Existe());
        EXPECT_EQ(r.Get_versao(), "1.00");
        EXPECT_EQ(r.Get_chNFe(), "35250355444333000122550010000009991000009995");
        EXPECT_EQ(r.Get_CNPJ(), c.cnpj);
        EXPECT_EQ(r.Get_CPF(), c.cpf);
        // The accents are compared byte by byte with the literal in this source, so the encoding
        // must survive loading and reading unchanged.
        EXPECT_EQ(r.Get_xNome(), "Peças São João");
        EXPECT_EQ(r.Get_vNF(), "1234.50");
        EXPECT_EQ(r.Get_dhEmi(), "2025-03-01T09:15:00-03:00");
        EXPECT_EQ(r.Get_cSitNFe(), "1");
        EXPECT_EQ(r.Get_nProt(), "135250000000009");
    }
}

// Covers three kinds of write: Set_versao adds a missing attribute, Set_chNFe replaces the text of
// an element that exists, and Set_CPF creates a missing element.
TEST(Summary, WritesSetElementsAndAttributes) {
    TXMLDocument doc;
    doc.LoadFromXML("<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><chNFe>1</chNFe></resNFe>");
    auto r = res::GetresNFe(doc);
    r.Set_versao("1.00");
    r.Set_chNFe("2");
    r.Set_CPF("12345678909");
    EXPECT_EQ(r.Get_versao(), "1.00");
    EXPECT_EQ(r.Get_chNFe(), "2");
    EXPECT_EQ(r.Get_CPF(), "12345678909");
    // Comparing the whole text proves more than the getters do: chNFe was not doubled, CPF stands
    // after it without a namespace declaration of its own, and no XML declaration or indentation
    // was added.
    EXPECT_EQ(r.XML(),
              "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><chNFe>2</chNFe><CPF>"
              "12345678909</CPF></resNFe>");
}

}  // namespace
