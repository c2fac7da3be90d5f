// The processed CT-e read through its 99 classes: what the download reads,
// the tag case, lists and element collections, and the writes.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "dms/fiscal/proc_cte_v300.h"

namespace {

using dms::fiscal::TXMLDocument;
namespace cte = dms::fiscal::procCTe_v300;

// Reads the file in binary, so its bytes reach the parser unchanged. A file that cannot be opened
// gives an empty text and no error at this point. DMS_FIXTURES_DIR has to be defined by the build
// as the folder of the fixtures.
std::string Fixture(const std::string& nome) {
    std::ifstream entrada(std::string(DMS_FIXTURES_DIR) + "/" + nome, std::ios::binary);
    std::ostringstream texto;
    texto << entrada.rdbuf();
    return texto.str();
}

// GoogleTest builds a new object for each test, so every test loads its own document and the
// writes of one cannot be seen by another.
class ProcCteTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests below can rely on a
    // bound root.
    void SetUp() override {
        doc.LoadFromXML(Fixture("cte_proc.xml"));
        proc = cte::GetcteProc(doc);
        ASSERT_TRUE(proc.Existe());
    }
    // Declared before proc, and therefore destroyed after it, so the document outlives the binding
    // taken from it.
    TXMLDocument doc;
    cte::IXMLCteProc proc;
};

TEST_F(ProcCteTest, ReadsWhatTheDownloadReads) {
    const auto inf = proc.Get_CTe().Get_infCte();
    const auto ide = inf.Get_ide();
    struct Caso {
        const char* nome;
        std::string lido, esperado;
    };
    // Every value is read while the list is built; the loop only compares, and nome serves to name
    // the failing row. Rows that expect "" cover what the fixture lacks: dest, for instance, has a
    // CPF and no CNPJ, and the last row passes through an absent Signature and SignedInfo before
    // it reads an Id. Numbers keep their zeros, as in "000456".
    for (const Caso& c : {
             Caso{"Id", inf.Get_Id(), "CTe35250399888777000166570010000004561000004564"},
             Caso{"nCT", ide.Get_nCT(), "000456"},
             Caso{"serie", ide.Get_serie(), "001"},
             Caso{"dhEmi", ide.Get_dhEmi(), "2025-03-04T08:30:00-03:00"},
             Caso{"mod", ide.Get_mod(), "57"},
             Caso{"toma3/toma", ide.Get_toma3().Get_toma(), "0"},
             Caso{"toma4/CNPJ", ide.Get_toma4().Get_CNPJ(), ""},
             Caso{"rem/CNPJ", inf.Get_rem().Get_CNPJ(), "11222333000181"},
             Caso{"exped/CNPJ", inf.Get_exped().Get_CNPJ(), ""},
             Caso{"receb/CNPJ", inf.Get_receb().Get_CNPJ(), ""},
             Caso{"dest/CNPJ", inf.Get_dest().Get_CNPJ(), ""},
             Caso{"dest/CPF", inf.Get_dest().Get_CPF(), "12345678909"},
             Caso{"emit/CNPJ", inf.Get_emit().Get_CNPJ(), "99888777000166"},
             Caso{"emit/IE", inf.Get_emit().Get_IE(), "111222333444"},
             Caso{"emit/xNome", inf.Get_emit().Get_xNome(), "Transportes Águia Ltda"},
             Caso{"vTPrest", inf.Get_vPrest().Get_vTPrest(), "350.75"},
             Caso{"enderEmit/fone", inf.Get_emit().Get_enderEmit().Get_fone(), "1133334444"},
             Caso{"enderReme/xPais", inf.Get_rem().Get_enderReme().Get_xPais(), "Brasil"},
             Caso{"enderDest/xBairro", inf.Get_dest().Get_enderDest().Get_xBairro(), "Cambuí"},
             Caso{"ICMS00/vICMS", inf.Get_imp().Get_ICMS().Get_ICMS00().Get_vICMS(), "42.09"},
             Caso{"ICMS20/vICMS", inf.Get_imp().Get_ICMS().Get_ICMS20().Get_vICMS(), ""},
             Caso{"infModal/versaoModal", inf.Get_infCTeNorm().Get_infModal().Get_versaoModal(), "3.00"},
             Caso{"protCTe/versao", proc.Get_protCTe().Get_versao(), "3.00"},
             Caso{"infProt/chCTe", proc.Get_protCTe().Get_infProt().Get_chCTe(),
                  "35250399888777000166570010000004561000004564"},
             Caso{"infProt/cStat", proc.Get_protCTe().Get_infProt().Get_cStat(), "100"},
             Caso{"SignatureValue", proc.Get_CTe().Get_Signature().Get_SignatureValue().Text(), "BBBB"},
             Caso{"X509Certificate", proc.Get_CTe().Get_Signature().Get_KeyInfo().Get_X509Data().Get_X509Certificate(),
                  "CCCC"},
             Caso{"absent Signature of protCTe", proc.Get_protCTe().Get_Signature().Get_SignedInfo().Get_Id(), ""},
         })
        EXPECT_EQ(c.lido, c.esperado) << c.nome;
    // The whole document as text, accents kept.
    const std::string xml = proc.XML();
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the root tag. An XML declaration in front of it would fail.
    EXPECT_EQ(xml.rfind("<cteProc xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"3.00\">", 0), 0u);
    EXPECT_NE(xml.find("Transportes Águia Ltda"), std::string::npos);
    // The two end tags must touch, so the text is written without indentation or line breaks
    // between them.
    EXPECT_NE(xml.find("</protCTe></cteProc>"), std::string::npos);
}

// Two tags differ only in case: infCteSub holds chCte, while infCteComp holds chCTe. The getters
// carry the same spelling, and unifying them would make one of the two read empty on real
// documents.
TEST_F(ProcCteTest, TagCaseIsPartOfTheBinding) {
    const auto inf = proc.Get_CTe().Get_infCte();
    EXPECT_EQ(inf.Get_infCTeNorm().Get_infCteSub().Get_chCte(), "35250399888777000166570010000004001000004005");
    EXPECT_EQ(inf.Get_infCteComp().Get_chCTe(), "35250399888777000166570010000004101000004100");
    // A document with the other case reads empty.
    TXMLDocument outro;
    // The same two elements with the spellings exchanged. The values 1 and 2 are in the document,
    // but neither getter may find them.
    outro.LoadFromXML("<cteProc xmlns=\"http://www.portalfiscal.inf.br/cte\"><CTe><infCte><infCTeNorm><infCteSub>"
                      "<chCTe>1</chCTe></infCteSub></infCTeNorm><infCteComp><chCte>2</chCte></infCteComp>"
                      "</infCte></CTe><cte/></cteProc>");
    const auto i2 = cte::GetcteProc(outro).Get_CTe().Get_infCte();
    EXPECT_EQ(i2.Get_infCTeNorm().Get_infCteSub().Get_chCte(), "");
    EXPECT_EQ(i2.Get_infCteComp().Get_chCTe(), "");
    // The root must be "cteProc" in the CT-e namespace.
    TXMLDocument nfe;
    // The root name is right and only the namespace is wrong, which is enough to leave the binding
    // without an element.
    nfe.LoadFromXML("<cteProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>");
    EXPECT_FALSE(cte::GetcteProc(nfe).Existe());
}

TEST_F(ProcCteTest, ListsAnswerTheirItemsInDocumentOrder) {
    const auto inf = proc.Get_CTe().Get_infCte();
    const auto aut = inf.Get_autXML();
    // Fatal, since the lines below address both items by index.
    ASSERT_EQ(aut.Count(), 2u);
    EXPECT_EQ(aut.Get_Item(0).Get_CNPJ(), "11222333000181");
    // The first item has a CNPJ and the second a CPF; a getter must look inside its own item and
    // not find the value of the next one.
    EXPECT_EQ(aut.Get_Item(0).Get_CPF(), "");
    EXPECT_EQ(aut.Get_Item(1).Get_CPF(), "12345678909");
    EXPECT_EQ(inf.Get_compl().Get_ObsCont().Count(), 2u);
    EXPECT_EQ(inf.Get_compl().Get_ObsCont().Get_Item(1).Get_xCampo(), "Lote");
    EXPECT_EQ(inf.Get_compl().Get_ObsCont().Get_Item(1).Get_xTexto(), "L-9");
    // ObsFisco is missing while its sibling ObsCont has two items, so the lists must select by
    // element name and not count every child of compl.
    EXPECT_EQ(inf.Get_compl().Get_ObsFisco().Count(), 0u);
    EXPECT_EQ(inf.Get_vPrest().Get_Comp().Get_Item(1).Get_xNome(), "Pedágio");
    // A document without autXML counts 0.
    TXMLDocument vazio;
    // infCte itself exists here, so the 0 is that of a missing list under a present parent.
    vazio.LoadFromXML("<cteProc xmlns=\"http://www.portalfiscal.inf.br/cte\"><CTe><infCte/></CTe></cteProc>");
    EXPECT_EQ(cte::GetcteProc(vazio).Get_CTe().Get_infCte().Get_autXML().Count(), 0u);
}

// infUnidCarga occurs at two levels, directly under the note and under its transport unit. Each
// list may take only the direct children of its own parent: one for the note, two for the unit. A
// search through all descendants would give the note three.
TEST_F(ProcCteTest, TransportUnitHasItsOwnCargoUnitList) {
    const auto nf = proc.Get_CTe().Get_infCte().Get_infCTeNorm().Get_infDoc().Get_infNF();
    ASSERT_EQ(nf.Count(), 1u);
    const auto daNota = nf.Get_Item(0).Get_infUnidCarga();
    const auto transp = nf.Get_Item(0).Get_infUnidTransp();
    ASSERT_EQ(daNota.Count(), 1u);
    EXPECT_EQ(daNota.Get_Item(0).Get_idUnidCarga(), "NF-C1");
    ASSERT_EQ(transp.Count(), 1u);
    const auto daUnidade = transp.Get_Item(0).Get_infUnidCarga();
    ASSERT_EQ(daUnidade.Count(), 2u);
    // The ids tell the origin apart: NF-C1 belongs to the note, UT-C1 and UT-C2 to the transport
    // unit.
    EXPECT_EQ(daUnidade.Get_Item(0).Get_idUnidCarga(), "UT-C1");
    EXPECT_EQ(daUnidade.Get_Item(1).Get_idUnidCarga(), "UT-C2");
    EXPECT_EQ(transp.Get_Item(0).Get_lacUnidTransp().Get_Item(0).Get_nLacre(), "L1");
    EXPECT_EQ(proc.Get_CTe().Get_infCte().Get_infCTeNorm().Get_infDoc().Get_infNFe().Count(), 0u);
}

// Here the element is itself the list: Count and Get_Item are called on docAnt or Transforms
// directly, without a list getter in between.
TEST_F(ProcCteTest, ElementCollectionsAnswerTheirItems) {
    const auto norm = proc.Get_CTe().Get_infCte().Get_infCTeNorm();
    const auto docAnt = norm.Get_docAnt();
    ASSERT_EQ(docAnt.Count(), 1u);
    const auto emi = docAnt.Get_Item(0);
    EXPECT_EQ(emi.Get_xNome(), "Outro");
    // Goes down three nested lists, taking the first item of each.
    EXPECT_EQ(emi.Get_idDocAnt().Get_Item(0).Get_idDocAntEle().Get_Item(0).Get_chCTe(),
              "35250355444333000122570010000000011000000015");
    EXPECT_EQ(emi.Get_idDocAnt().Get_Item(0).Get_idDocAntPap().Count(), 0u);
    EXPECT_EQ(norm.Get_infServVinc().Count(), 0u);

    const auto transforms = proc.Get_CTe().Get_Signature().Get_SignedInfo().Get_Reference().Get_Transforms();
    ASSERT_EQ(transforms.Count(), 2u);
    EXPECT_EQ(transforms.Get_Item(0).Get_Algorithm(), "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
    // Each transform is in turn a collection, and the first one has no items of its own.
    EXPECT_EQ(transforms.Get_Item(0).Count(), 0u);
    const auto xpath = transforms.Get_Item(1);
    ASSERT_EQ(xpath.Count(), 2u);
    // The items of this collection are plain texts, so Get_Item answers a string and not a
    // binding.
    EXPECT_EQ(xpath.Get_Item(0), "not(ancestor-or-self::a)");
    EXPECT_EQ(xpath.Get_Item(1), "not(ancestor-or-self::b)");
    // Index 2 is one past the end. A collection of texts answers "" there, as it has no item
    // object whose Existe() could be asked.
    EXPECT_EQ(xpath.Get_Item(2), "");
}

// The writes go through objects taken earlier, and the reads after them must see the change in the
// document.
TEST_F(ProcCteTest, WritesAddAndInsertPlaceNewNodes) {
    auto inf = proc.Get_CTe().Get_infCte();
    auto aut = inf.Get_autXML();
    // The fixture's two items move back by one: the new CNPJ is at 0, the old ones at 1 and 2, and
    // the added CPF at 3.
    aut.Insert(0).Set_CNPJ("00000000000100");
    aut.Add().Set_CPF("99999999999");
    ASSERT_EQ(aut.Count(), 4u);
    EXPECT_EQ(aut.Get_Item(0).Get_CNPJ(), "00000000000100");
    EXPECT_EQ(aut.Get_Item(1).Get_CNPJ(), "11222333000181");
    EXPECT_EQ(aut.Get_Item(3).Get_CPF(), "99999999999");
    // The new last autXML stands right after the others, before infEmpresaSoft would.
    EXPECT_EQ(std::string(aut.Get_Item(3).No().next_sibling().name()), "");

    // toma4 is absent from the fixture, so setting a value has to create the element as well.
    // Reading it back through a new Get_toma4 shows that it was attached to the document and not
    // kept in this object alone.
    auto toma4 = inf.Get_ide().Get_toma4();
    toma4.Set_CNPJ("55444333000122");
    EXPECT_EQ(inf.Get_ide().Get_toma4().Get_CNPJ(), "55444333000122");
    inf.Get_ide().Set_nCT("999");
    EXPECT_EQ(inf.Get_ide().Get_nCT(), "999");
    // Id is written as an attribute of infCte, whereas nCT above is a child element whose text is
    // replaced.
    inf.Set_Id("CTe1");
    EXPECT_EQ(inf.Get_Id(), "CTe1");

    // This list starts empty, so Add has to create what holds the items. Insert(0) then puts "B"
    // ahead of "A".
    auto t = inf.Get_infCTeNorm().Get_infServVinc();
    t.Add().Set_chCTeMultimodal("A");
    t.Insert(0).Set_chCTeMultimodal("B");
    ASSERT_EQ(t.Count(), 2u);
    EXPECT_EQ(t.Get_Item(0).Get_chCTeMultimodal(), "B");

    auto xpath = proc.Get_CTe().Get_Signature().Get_SignedInfo().Get_Reference().Get_Transforms().Get_Item(1);
    // For texts, Insert and Add answer the index at which the new item stands. From a, b the list
    // becomes a, meio, b and then a, meio, b, fim, which gives 1 and 3.
    EXPECT_EQ(xpath.Insert(1, "meio"), 1u);
    EXPECT_EQ(xpath.Add("fim"), 3u);
    ASSERT_EQ(xpath.Count(), 4u);
    EXPECT_EQ(xpath.Get_Item(1), "meio");
    EXPECT_EQ(xpath.Get_Item(3), "fim");
}

}  // namespace
