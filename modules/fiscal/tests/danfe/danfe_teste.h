// Shared by the DANFE tests: authorised NF-e documents (nfeProc) of any number
// of items, and the PDF tools that read a DANFE back (poppler's pdfinfo,
// pdftotext and pdftoppm, zbar's zbarimg).
#pragma once

#include <cstdio>
#include <string>

#include <fmt/format.h>

namespace dms::testing {

// Builds the invoices the DANFE tests print and reads the resulting PDFs back. NfeProc fills one
// fixed XML template from a NotaDanfe, so a test states only what it varies. Saida runs a shell
// command and returns its output, and PaginasPdf and TextoPdf are built on it. The key below
// agrees with the template's fixed header: state 35, March 2025, the issuer's CNPJ, model 55,
// series 1, number 123 and check digit 8. Changing one of those fields means changing the key as
// well.
inline constexpr const char* kChaveDanfe = "35250312345678000195550010000001231000001238";

// The defaults describe a one-item production invoice, so tests name only the fields they change.
// Values go into the XML as given, without escaping.
struct NotaDanfe {
    int itens = 1;
    int ambiente = 1;              // tpAmb
    // Four decimals on purpose: the text shows 10,1234 or 10,12 depending on the print settings.
    std::string valorUnitario = "10.1234";
    std::string icmsSt;            // vICMSST of each item ("": ICMS00)
    std::string infCpl = "Pedido 4711";
    std::string chave = kChaveDanfe;
    std::string ieDestinatario;    // the recipient's state registration ("": none, indIEDest 9)
};

// An authorised nfeProc of the demo branch.
inline std::string NfeProc(const NotaDanfe& n = {}) {
    std::string det;
    for (int i = 1; i <= n.itens; ++i) {
        // A value in icmsSt switches the item to the ICMS10 group, which carries the ST fields;
        // the invoice's vST total stays 0.00 either way.
        const std::string icms =
            n.icmsSt.empty()
                ? "<ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>10.12</vBC><pICMS>18.00</pICMS>"
                  "<vICMS>1.82</vICMS></ICMS00>"
                : "<ICMS10><orig>0</orig><CST>10</CST><modBC>3</modBC><vBC>10.12</vBC><pICMS>18.00</pICMS>"
                  "<vICMS>1.82</vICMS><modBCST>4</modBCST><vBCST>12.00</vBCST><pICMSST>18.00</pICMSST><vICMSST>" +
                      n.icmsSt + "</vICMSST></ICMS10>";
        // The code is padded to three digits, so item 7 is PC-007 but its description is "Peca 7".
        // Codes of equal length keep one from matching inside another up to item 999.
        det += fmt::format(
            "<det nItem=\"{0}\"><prod><cProd>PC-{0:03}</cProd><cEAN>SEM GTIN</cEAN><xProd>Peca {0}</xProd>"
            "<NCM>84212300</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>{1}</vUnCom>"
            "<vProd>10.12</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>1.0000</qTrib>"
            "<vUnTrib>{1}</vUnTrib><indTot>1</indTot></prod><imposto><ICMS>{2}</ICMS></imposto></det>",
            i, n.valorUnitario, icms);
    }
    // The totals and the instalment are fixed at 1234.56 whatever the number of items, so tests
    // can look for that amount. Arguments are numbered: {0} is the key, used in both the Id and
    // the protocol, {2} the items and {4} the recipient's registration, which comes before the
    // items in the text.
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
        "<NFe><infNFe Id=\"NFe{0}\" versao=\"4.00\"><ide><cUF>35</cUF><cNF>00000123</cNF><natOp>Venda de pecas</natOp>"
        "<mod>55</mod><serie>1</serie><nNF>123</nNF><dhEmi>2025-03-04T09:00:00-03:00</dhEmi><tpNF>1</tpNF>"
        "<idDest>1</idDest><cMunFG>3550308</cMunFG><tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>8</cDV>"
        "<tpAmb>{1}</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal><indPres>1</indPres><procEmi>0</procEmi>"
        "<verProc>DMS 1.0</verProc></ide><emit><CNPJ>12345678000195</CNPJ><xNome>Concessionaria Demo Ltda</xNome>"
        "<enderEmit><xLgr>Avenida Paulista</xLgr><nro>1000</nro><xBairro>Bela Vista</xBairro><cMun>3550308</cMun>"
        "<xMun>Sao Paulo</xMun><UF>SP</UF><CEP>01310100</CEP></enderEmit><IE>110042490114</IE><CRT>3</CRT></emit>"
        "<dest><CPF>12345678909</CPF><xNome>Cliente Demo</xNome><enderDest><xLgr>Rua das Flores</xLgr><nro>10</nro>"
        "<xBairro>Centro</xBairro><cMun>3550308</cMun><xMun>Sao Paulo</xMun><UF>SP</UF><CEP>01001000</CEP>"
        "</enderDest>{4}</dest>{2}"
        "<total><ICMSTot><vBC>10.12</vBC><vICMS>1.82</vICMS><vBCST>0.00</vBCST><vST>0.00</vST>"
        "<vProd>1234.56</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vIPI>0.00</vIPI>"
        "<vOutro>0.00</vOutro><vNF>1234.56</vNF></ICMSTot></total><transp><modFrete>9</modFrete></transp>"
        "<cobr><fat><nFat>123</nFat><vOrig>1234.56</vOrig><vLiq>1234.56</vLiq></fat>"
        "<dup><nDup>001</nDup><dVenc>2025-04-04</dVenc><vDup>1234.56</vDup></dup></cobr>"
        "<infAdic><infCpl>{3}</infCpl></infAdic></infNFe></NFe>"
        "<protNFe versao=\"4.00\"><infProt><tpAmb>{1}</tpAmb><verAplic>SP_NFE</verAplic><chNFe>{0}</chNFe>"
        "<dhRecbto>2025-03-04T10:00:00-03:00</dhRecbto><nProt>135250000000001</nProt><digVal>x</digVal>"
        "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>",
        n.chave, n.ambiente, det, n.infCpl,
        n.ieDestinatario.empty() ? "<indIEDest>9</indIEDest>"
                                 : "<indIEDest>1</indIEDest><IE>" + n.ieDestinatario + "</IE>");
}

// What a command prints on its standard output.
inline std::string Saida(const std::string& comando) {
    // A command that can't be started gives an empty text, and the exit code is not looked at, so
    // a failing tool shows up as missing output.
    std::string s;
    if (FILE* p = ::popen(comando.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
        ::pclose(p);
    }
    return s;
}

inline int PaginasPdf(const std::string& arquivo) {
    // The path stands between single quotes for the shell, so it must not contain one itself.
    const std::string info = Saida("pdfinfo '" + arquivo + "' 2>/dev/null");
    const auto p = info.find("Pages:");
    // 0 means pdfinfo reported no page count, for instance for an unreadable file. stoi skips the
    // blanks after "Pages:", a label of six characters.
    return p == std::string::npos ? 0 : std::stoi(info.substr(p + 6));
}

// The text of one page (1-based) or of every page (0).
inline std::string TextoPdf(const std::string& arquivo, int pagina = 0) {
    // First and last page are the same, so page 2 becomes "-f 2 -l 2"; without a range pdftotext
    // reads the whole file.
    const std::string faixa = pagina > 0 ? fmt::format("-f {0} -l {0} ", pagina) : "";
    // The "-" sends the text to standard output, where Saida picks it up.
    return Saida("pdftotext " + faixa + "'" + arquivo + "' - 2>/dev/null");
}

}  // namespace dms::testing
