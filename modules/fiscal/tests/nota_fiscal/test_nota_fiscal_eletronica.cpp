// XMLToNota over an NF-e and an nfeProc, its error for what is no invoice,
// the access key, the readings of amounts and dates, and GetnfeProc.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "dms/nota_fiscal_eletronica.h"
#include "kdt/strings.h"

namespace {

// Must agree with the fixture, since the tests compare it with the key built from the invoice: 35,
// 2503, 12345678000195, 55, 001, 000000123, 1, 00000123 and the digit 8 (weighted sum 498,
// remainder 3, 11 - 3).
const std::string kChave = "35250312345678000195550010000001231000001238";

// A fixture that cannot be opened gives an empty text here and no error; it shows up later, in the
// assertions of the tests.
std::string NFe() {
    std::ifstream entrada(std::string(DMS_FIXTURES_DIR) + "/nfe_55.xml", std::ios::binary);
    std::ostringstream texto;
    texto << entrada.rdbuf();
    return kdt::Trim(texto.str());
}

// Wraps the invoice as a child element, so the text passed in must not begin with an XML
// declaration, which is allowed only at the start of a document.
std::string NfeProc(const std::string& nfe) {
    return "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" + nfe +
           "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP</verAplic><chNFe>" + kChave +
           "</chNFe><dhRecbto>2025-03-04T09:01:00-03:00</dhRecbto><nProt>135250000000001</nProt><digVal>AA</digVal>"
           "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>";
}

TEST(XMLToNota, ReadsAnNFeAndAnNfeProcAlike) {
    for (const std::string& xml : {NFe(), NfeProc(NFe())}) {
        dms::TNotaFiscalEletronica nota;
        // Starts filled to show that a successful reading clears the error text.
        std::string erro = "antes";
        ASSERT_TRUE(dms::XMLToNota(xml, nota, erro)) << erro;
        EXPECT_EQ(erro, "");
        EXPECT_EQ(nota.CnpjEmitente, "12345678000195");
        EXPECT_EQ(nota.IEEmitente, "110042490114");
        EXPECT_EQ(nota.RazaoSocialEmitente, "Concessionaria Demo Ltda");
        EXPECT_EQ(nota.Numero, 123);
        EXPECT_EQ(nota.Serie, 1);
        EXPECT_EQ(nota.Modelo, "55");
        EXPECT_EQ(nota.TipoNota, 1);
        EXPECT_EQ(kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", nota.DataHoraEmissao), "04/03/2025 09:00:00");
        EXPECT_DOUBLE_EQ(nota.ValorTotal, 100.0);
        EXPECT_DOUBLE_EQ(nota.ValorICMS, 18.0);
        EXPECT_DOUBLE_EQ(nota.ValorICMSST, 0.0);
        EXPECT_EQ(nota.CpfCnpjDestinatario, "12345678909");
        EXPECT_EQ(nota.UFDestinatario, "SP");
        EXPECT_EQ(nota.GetChaveDeAcesso(), kChave);
    }
}

TEST(XMLToNota, GeraChaveFollowsTheDocument) {
    std::string xml = NFe();
    // The replacements look for the exact text of the fixture. If its layout changes nothing is
    // replaced, and the checks below fail on the old values.
    xml = kdt::SubstituiStr(xml, "<serie>1</serie><nNF>123</nNF>", "<serie>7</serie><nNF>45678</nNF>");
    xml = kdt::SubstituiStr(xml, "<vST>0.00</vST>", "<vST>12.34</vST>");
    dms::TNotaFiscalEletronica nota;
    std::string erro;
    ASSERT_TRUE(dms::XMLToNota(xml, nota, erro));
    // state, yymm, CNPJ, model, series, number, emission type, cNF, digit.
    EXPECT_EQ(nota.GetChaveDeAcesso().substr(0, 43), "3525031234567800019555007000045678100000123");
    EXPECT_EQ(nota.GetChaveDeAcesso().size(), 44u);
    EXPECT_DOUBLE_EQ(nota.ValorICMSST, 12.34);
    // With the old series and number back, GeraChave must give the whole fixture key, digit
    // included, so it works from the present fields and not from a key kept at reading.
    nota.Serie = 1;
    nota.Numero = 123;
    EXPECT_EQ(nota.GeraChave(), kChave);
}

TEST(XMLToNota, WhatIsNoInvoiceGivesAnErrorText) {
    struct Caso {
        const char* nome;
        std::string xml;
        // True when the error must be exactly kErroXmlNaoNota; for text that is not well-formed
        // XML any non-empty message will do.
        bool textoProprio;
    };
    // Each case fails at a different point: the parsing, the root element, the namespace of an
    // otherwise plausible NFe, and the missing infNFe.
    for (const Caso& c : {
             Caso{"not xml", "<NFe><infNFe>", false},
             Caso{"another document", "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><chNFe>1</chNFe></resNFe>",
                  true},
             Caso{"NFe of another namespace", "<NFe xmlns=\"urn:x\"><infNFe><ide/><emit/></infNFe></NFe>", true},
             Caso{"NFe without infNFe", "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>", true},
         }) {
        dms::TNotaFiscalEletronica nota;
        std::string erro;
        EXPECT_FALSE(dms::XMLToNota(c.xml, nota, erro)) << c.nome;
        EXPECT_FALSE(erro.empty()) << c.nome;
        if (c.textoProprio) EXPECT_EQ(erro, dms::kErroXmlNaoNota) << c.nome;
    }
}

TEST(XMLReadings, AmountsAndDates) {
    EXPECT_DOUBLE_EQ(dms::ValorXml("1234.56"), 1234.56);
    EXPECT_DOUBLE_EQ(dms::ValorXml(" 0.10 "), 0.10);
    // The Brazilian format is refused as a whole: the result is 0, not 1.234. Unreadable text and
    // a real zero therefore look the same to the caller.
    EXPECT_DOUBLE_EQ(dms::ValorXml("1.234,56"), 0.0);
    EXPECT_DOUBLE_EQ(dms::ValorXml(""), 0.0);
    EXPECT_DOUBLE_EQ(dms::ValorXml("abc"), 0.0);
    struct Caso {
        const char* texto;
        const char* esperado;  // "" when unreadable
    };
    // The offset is ignored: 23:59:59+01:00 stays 23:59:59 on the same day. A date alone means
    // midnight. An impossible day such as 30 February, or a broken time such as 9:5, makes the
    // whole value zero, even when the date part is good.
    for (const Caso& c : {Caso{"2025-03-04T09:05:06-03:00", "04/03/2025 09:05:06"},
                          Caso{"2025-12-31T23:59:59+01:00", "31/12/2025 23:59:59"},
                          Caso{"2025-03-04", "04/03/2025 00:00:00"}, Caso{"2025-02-30T10:00:00-03:00", ""},
                          Caso{"04/03/2025", ""}, Caso{"", ""}, Caso{"2025-03-04T9:5", ""}}) {
        const auto d = dms::DataHoraXml(c.texto);
        // Zero is turned into an empty text before formatting, because as a date it would print
        // like any other.
        EXPECT_EQ(d == 0 ? std::string() : kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", d), c.esperado) << c.texto;
    }
}

TEST(GetnfeProc, ReadsThePathsOfTheDownload) {
    dms::procNFe_v310::TXMLDocument doc;
    doc.LoadFromXML(NfeProc(NFe()));
    const auto proc = dms::procNFe_v310::GetnfeProc(doc);
    ASSERT_TRUE(proc.Existe());
    // The recipient is a person with a CPF, so the CNPJ element is absent; reading it gives an
    // empty text and no error.
    EXPECT_EQ(proc.Get_NFe().Get_infNFe().Get_dest().Get_CNPJ(), "");
    EXPECT_EQ(proc.Get_NFe().Get_infNFe().Get_dest().Get_CPF(), "12345678909");
    EXPECT_EQ(proc.Get_NFe().Get_infNFe().Get_emit().Get_CNPJ(), "12345678000195");
    EXPECT_EQ(proc.Get_protNFe().Get_infProt().Get_chNFe(), kChave);
    EXPECT_EQ(proc.XML().rfind("<nfeProc", 0), 0u);
    // A bare NFe loads without trouble but has no nfeProc, and Existe is how a caller learns this
    // before following the paths.
    dms::procNFe_v310::TXMLDocument nfe;
    nfe.LoadFromXML(NFe());
    EXPECT_FALSE(dms::procNFe_v310::GetnfeProc(nfe).Existe());
}

}  // namespace
