// The NF-e XML of the demo invoices over the wire, made by the server's own
// NF-e database library: keys and totals against values worked out by hand,
// the documents valid against the NF-e 4.00 schema once signed with the test
// certificate, the contingency version, and the refusals that name what is
// missing.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/assinatura_xml.h"
#include "dms/testing/esquema_xml.h"
#include "dms/testing/zona_horaria.h"
#include "kdt/strings.h"
#include "kdt/xml_texto.h"
#include "modulo_nfe_suite.h"

namespace {

using Json = nlohmann::json;
using dms::testing::kNfe;

// Drives the GeraNFeletronica call over the wire and reads back from the database what it wrote. A
// test builds the positional argument list, makes the call, checks the result with the status and
// message returned in slots 15 and 16, then fetches the key and XML from the invoice's rows and
// compares single tags. The documents live in FAT_MOVIMENTO_NFE and the keys in
// FAT_MOVIMENTO_CAPA, so the helpers must address the same invoice as the arguments. Tests that
// alter a demo row or a value held by the server shape the calls that follow, so order within a
// test matters.
class XmlNfeTest : public dms::testing::ModuloNfeSuite {
protected:
    // The order is the contract: the server reads these values by position. Counting from 0, slot
    // 3 is the invoice number, 5 the transaction type and 13 the issue date; slots 15 and 16 go
    // out empty and come back as status and message. An empty cnpjDev makes a document without
    // infRespTec.
    static Json Argumentos(int nota, const std::string& tipo, const std::string& cnpjDev = "11222333000181") {
        return {1,
                1,
                0,
                nota,
                0,
                tipo,
                "1",
                "S",
                "P",
                "",
                "VW",
                "A",
                "",
                "15/06/2026 10:30:00",
                0,
                "",
                "",
                "P",
                11,
                false,
                false,
                "",
                "",
                false,
                "",
                cnpjDev,
                "Equipe Fiscal DMS",
                "fiscal@dms.example",
                "1133334444"};
    }
    // The fixed parts mirror Argumentos: company 1, branch 1, series 1, counter 0. Change one side
    // without the other and the checks read a different row from the one the call wrote.
    std::string Nota(int nota, const std::string& tipo) {
        return "NUMERO_NOTA_FISCAL = " + std::to_string(nota) + " and TIPO_TRANSACAO = '" + tipo +
               "' and EMPRESA = 1 and REVENDA = 1 and SERIE_NOTA_FISCAL = '1' and CONTADOR = 0";
    }
    // A column that is not text, such as a null one, comes back as "", which is how the refusal
    // tests recognise a key that was not written.
    std::string Coluna(const std::string& coluna, const std::string& tabela, int nota, const std::string& tipo) {
        const Json v = SqlText(*c, "select " + coluna + " from " + tabela + " where " + Nota(nota, tipo));
        return v.is_string() ? v.get<std::string>() : std::string();
    }
    // Cuts out the ICMSTot group first, because tags such as vProd and vICMS also occur in the
    // item lines, where a direct search could find a line's value instead of the total.
    static std::string Total(const std::string& xml, const std::string& campo) {
        return kdt::SeparaTagXml(kdt::SeparaTagXml(xml, "ICMSTot"), campo);
    }
    // "" when the document, signed with the test certificate, is valid and its signature verifies.
    static std::string ErroAssinado(const std::string& xml) {
        const auto& cert = dms::testing::Certificados();
        // Signing comes before the schema check because the NF-e schema requires the Signature
        // element: an unsigned document would be reported as invalid for that alone.
        const std::string assinado =
            dms::AssinaXml(xml, "infNFe", cert.clientePfx, dms::testing::CertificadosTeste::SenhaCliente());
        const std::string erro = dms::testing::ErroEsquema("nfe_v4.00.xsd", assinado);
        // A schema error wins; the signature is verified only when the schema found nothing, so
        // the text returned belongs to the first check that failed.
        return erro.empty() ? dms::testing::VerificaAssinatura(assinado, "infNFe") : erro;
    }
};

struct Caso {
    int nota;
    const char* tipo;
    const char* chave;
    // Differs from chave only in the emission type, 4 for 1, and so in the check digit. For 490001
    // the digits weighted 2 to 9 from the right sum to 545; 545 mod 11 is 6, and 11 - 6 gives 5.
    // The 4 stands at weight 2 and adds 6: 551 mod 11 is 1, and remainders 0 and 1 give digit 0.
    const char* chaveContingencia;
    const char* natOp;
    const char* vProd;
    const char* vDesc;
    const char* vICMS;
    const char* vBCST;
    const char* vST;
    // For 490002: 1289.90 - 0.00 + 243.10 = 1533.00. For 490001 the discount counts: 341.80 -
    // 25.00 = 316.80.
    const char* vNF;
    // 1 is a sale within the state and 2 a sale to another one; invoice 490002 goes from state 35
    // to a customer in MG.
    const char* idDest;
};

// Worked out by hand from the demo rows: the key from state 35, June 2026,
// the branch's CNPJ, model 55, series 1, the number, the emission type and
// the invoice's numeric code, closed by its modulo-11 digit; the totals as
// the sum of the lines, vNF = vProd - vDesc + vST.
const Caso kCasos[] = {
    {490001, "P49", "35260611222333000181550010004900011030157735", "35260611222333000181550010004900014030157730",
     "Venda de peças no balcão", "341.80", "25.00", "57.02", "0.00", "0.00", "316.80", "1"},
    {490002, "P49", "35260611222333000181550010004900021139456629", "35260611222333000181550010004900024139456623",
     "Venda de mercadoria sujeita a ST", "1289.90", "0.00", "154.79", "2210.50", "243.10", "1533.00", "2"},
    {490003, "V49", "35260611222333000181550010004900031782630730", "35260611222333000181550010004900034782630735",
     "Venda de veículo novo", "89990.00", "1990.00", "0.00", "0.00", "0.00", "88000.00", "1"},
};

// One call must produce both versions of the document, normal and contingency, each with its own
// key, so both are read back after a single call per invoice.
TEST_F(XmlNfeTest, TheDemoInvoicesGiveTheirKeysTotalsAndValidDocuments) {
    for (const Caso& k : kCasos) {
        SCOPED_TRACE(k.nota);
        const auto r = c->Call(kNfe, "GeraNFeletronica", Argumentos(k.nota, k.tipo));
        // Stops the whole test on failure, since the columns read below would not hold this call's
        // output; the server's message is printed as the reason.
        ASSERT_EQ(r.result, true) << r.params[16];
        EXPECT_EQ(r.params[15], "0000");
        EXPECT_EQ(r.params[16], std::string("XML da NF-e gerado. Chave de acesso: ") + k.chave);
        EXPECT_EQ(Coluna("NFE_CHAVE_ACESSO", "FAT_MOVIMENTO_CAPA", k.nota, k.tipo), k.chave);
        EXPECT_EQ(Coluna("DPEC_CHAVE_NFE", "FAT_MOVIMENTO_CAPA", k.nota, k.tipo), k.chaveContingencia);

        const std::string xml = Coluna("XML_NFE", "FAT_MOVIMENTO_NFE", k.nota, k.tipo);
        EXPECT_NE(xml.find(std::string("<infNFe Id=\"NFe") + k.chave + "\" versao=\"4.00\">"), std::string::npos);
        // The key has 44 digits, so index 43 is the check digit, which the document repeats in
        // cDV.
        EXPECT_EQ(kdt::SeparaTagXml(xml, "cDV"), std::string(1, k.chave[43]));
        EXPECT_EQ(kdt::SeparaTagXml(xml, "natOp"), k.natOp);
        EXPECT_EQ(kdt::SeparaTagXml(xml, "idDest"), k.idDest);
        EXPECT_EQ(Total(xml, "vProd"), k.vProd);
        EXPECT_EQ(Total(xml, "vDesc"), k.vDesc);
        EXPECT_EQ(Total(xml, "vICMS"), k.vICMS);
        EXPECT_EQ(Total(xml, "vBCST"), k.vBCST);
        EXPECT_EQ(Total(xml, "vST"), k.vST);
        EXPECT_EQ(Total(xml, "vNF"), k.vNF);
        // The payment has to cover the invoice total, discount and ST included, and not the sum of
        // the products.
        EXPECT_EQ(kdt::SeparaTagXml(xml, "vPag"), k.vNF);
        EXPECT_EQ(kdt::SeparaTagXml(xml, "infRespTec"),
                  "<CNPJ>11222333000181</CNPJ><xContato>Equipe Fiscal DMS</xContato>"
                  "<email>fiscal@dms.example</email><fone>1133334444</fone>");
        // The token belongs to the contingency version alone, which is expected to carry it in
        // infCpl further down.
        EXPECT_EQ(xml.find("@REG_DPEC@"), std::string::npos);
        EXPECT_EQ(ErroAssinado(xml), "");

        const std::string contingencia = Coluna("XML_NFE_DPEC", "FAT_MOVIMENTO_NFE", k.nota, k.tipo);
        EXPECT_NE(contingencia.find(std::string("Id=\"NFe") + k.chaveContingencia + "\""), std::string::npos);
        EXPECT_EQ(kdt::SeparaTagXml(contingencia, "tpEmis"), "4");
        // The contingency start is expected to equal the normal document's issue time, offset
        // included.
        EXPECT_EQ(kdt::SeparaTagXml(contingencia, "dhCont"), kdt::SeparaTagXml(xml, "dhEmi"));
        EXPECT_NE(kdt::SeparaTagXml(contingencia, "infCpl").find("@REG_DPEC@"), std::string::npos);
        EXPECT_EQ(Total(contingencia, "vNF"), k.vNF);
        EXPECT_EQ(ErroAssinado(contingencia), "");
    }
}

// The same invoice is generated again for each offset, and the new XML takes the place of the
// previous one, so each pass reads its own result.
TEST_F(XmlNfeTest, TheDatesCarryTheBranchsOffsetElseTheMachines) {
    struct Fuso {
        const char* fusoRevenda;  // GER_REVENDA.FUSO_HORARIO
        // POSIX zone text, whose sign runs opposite to the ISO suffix: "<-03>3" is three hours
        // west of UTC and gives -03:00.
        const char* zona;         // the machine's
        const char* sufixo;
    };
    // A branch in Manaus (-04:00) on a server in UTC, in hours and in minutes;
    // without an offset of its own, the machine's.
    for (const Fuso& f : {Fuso{"4", "UTC0", "-04:00"}, Fuso{"240", "<-03>3", "-04:00"},
                          Fuso{"null", "<-04>4", "-04:00"}, Fuso{"0", "<-03>3", "-03:00"},
                          Fuso{"null", "UTC0", "+00:00"}}) {
        SCOPED_TRACE(std::string(f.fusoRevenda) + " " + f.zona);
        // Has to be in place before the call and live until after it, because the server falls
        // back on this zone when the branch has no offset.
        dms::testing::ZonaHoraria maquina(f.zona);
        // The value is pasted in as SQL, so "null" sets a real null. 240 is read as minutes, 240 /
        // 60 = 4 hours west, while 0 counts as no offset and leaves the machine's zone to decide.
        Dml(std::string("update GER_REVENDA set FUSO_HORARIO = ") + f.fusoRevenda + " where EMPRESA = 1 and REVENDA = 1");
        const auto r = c->Call(kNfe, "GeraNFeletronica", Argumentos(490001, "P49"));
        ASSERT_EQ(r.result, true) << r.params[16];
        const std::string xml = Coluna("XML_NFE", "FAT_MOVIMENTO_NFE", 490001, "P49");
        const std::string contingencia = Coluna("XML_NFE_DPEC", "FAT_MOVIMENTO_NFE", 490001, "P49");
        EXPECT_EQ(kdt::SeparaTagXml(xml, "dhEmi"), std::string("2026-06-15T10:30:00") + f.sufixo);
        EXPECT_EQ(kdt::SeparaTagXml(contingencia, "dhEmi"), std::string("2026-06-15T10:30:00") + f.sufixo);
        EXPECT_EQ(kdt::SeparaTagXml(contingencia, "dhCont"), std::string("2026-06-15T10:30:00") + f.sufixo);
        EXPECT_EQ(ErroAssinado(xml), "");
        EXPECT_EQ(ErroAssinado(contingencia), "");
    }

    // An offset the schema cannot hold: refused by name, nothing written.
    Dml("update FAT_MOVIMENTO_CAPA set NFE_CHAVE_ACESSO = null where " + Nota(490001, "P49"));
    // 7 falls between the two accepted ranges: too many for hours, which end at 5, and too few for
    // minutes, which start at 60.
    Dml("update GER_REVENDA set FUSO_HORARIO = 7 where EMPRESA = 1 and REVENDA = 1");
    const auto r = c->Call(kNfe, "GeraNFeletronica", Argumentos(490001, "P49"));
    // Put back before the checks, so the branch row is restored whatever they find.
    Dml("update GER_REVENDA set FUSO_HORARIO = null where EMPRESA = 1 and REVENDA = 1");
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[15], "9003");
    EXPECT_EQ(r.params[16],
              "Fuso horário [7] não cabe no documento fiscal: informe de 1 a 5 horas, ou de 60 a 660 minutos em horas "
              "inteiras, a oeste de UTC.");
    // Means something only because the key was cleared before the refused call; the loop above had
    // filled it.
    EXPECT_EQ(Coluna("NFE_CHAVE_ACESSO", "FAT_MOVIMENTO_CAPA", 490001, "P49"), "");
}

// The receipt values are set by calls of their own and stay on the server between calls, so each
// generation uses what was set last.
TEST_F(XmlNfeTest, AnInvoiceForAReceiptRefersToTheReceipt) {
    c->Call(kNfe, "setbPbNotaCupom", {true});
    c->Call(kNfe, "setsPbSerieNotaCupom", {"12"});
    c->Call(kNfe, "setiPbNumeroNotaCupom", {4567});
    const auto r = c->Call(kNfe, "GeraNFeletronica", Argumentos(490001, "P49"));
    ASSERT_EQ(r.result, true) << r.params[16];
    // A receipt of an ECF ("2D"): its series is the ECF's number, its number the COO.
    const std::string referencia = "<NFref><refECF><mod>2D</mod><nECF>12</nECF><nCOO>4567</nCOO></refECF></NFref>";
    for (const char* coluna : {"XML_NFE", "XML_NFE_DPEC"}) {
        SCOPED_TRACE(coluna);
        const std::string xml = Coluna(coluna, "FAT_MOVIMENTO_NFE", 490001, "P49");
        // Searched inside ide, because the reference has to sit in the identification group and
        // not merely somewhere in the document.
        EXPECT_NE(kdt::SeparaTagXml(xml, "ide").find(referencia), std::string::npos) << xml;
        EXPECT_EQ(ErroAssinado(xml), "");
    }

    // An empty series or a number 0 counts as missing and gives 9001; a value that is present but
    // does not fit gives 9003.
    struct Recusa {
        std::string serie;
        int numero;
        const char* status;
        const char* descricao;
    };
    for (const Recusa& k :
         {Recusa{"", 4567, "9001",
                 "Valor obrigatório da NF-e ausente: série do cupom fiscal vinculado (sPbSerieNotaCupom)."},
          Recusa{"12", 0, "9001",
                 "Valor obrigatório da NF-e ausente: número do cupom fiscal vinculado (iPbNumeroNotaCupom)."},
          Recusa{"CX1", 4567, "9003",
                 "Cupom fiscal vinculado [série CX1, número 4567] fora da faixa da NF-e: série de 1 a 3 dígitos "
                 "(nECF), número de 1 a 999999 (nCOO)."},
          Recusa{"1234", 4567, "9003",
                 "Cupom fiscal vinculado [série 1234, número 4567] fora da faixa da NF-e: série de 1 a 3 dígitos "
                 "(nECF), número de 1 a 999999 (nCOO)."},
          Recusa{"12", 1000000, "9003",
                 "Cupom fiscal vinculado [série 12, número 1000000] fora da faixa da NF-e: série de 1 a 3 dígitos "
                 "(nECF), número de 1 a 999999 (nCOO)."}}) {
        SCOPED_TRACE(k.serie + " " + std::to_string(k.numero));
        // Only series and number change here; the receipt flag set at the start of the test still
        // holds, which is why these calls are refused.
        c->Call(kNfe, "setsPbSerieNotaCupom", {k.serie});
        c->Call(kNfe, "setiPbNumeroNotaCupom", {k.numero});
        const auto recusa = c->Call(kNfe, "GeraNFeletronica", Argumentos(490001, "P49"));
        EXPECT_EQ(recusa.result, false);
        EXPECT_EQ(recusa.params[15], k.status);
        EXPECT_EQ(recusa.params[16], k.descricao);
    }

    // Not a receipt invoice: no reference, whatever the receipt values hold.
    c->Call(kNfe, "setbPbNotaCupom", {false});
    // The last refused pair, series 12 and number 1000000, is still set. Success here shows that
    // the range check is skipped too once the flag is off.
    ASSERT_EQ(c->Call(kNfe, "GeraNFeletronica", Argumentos(490001, "P49")).result, true);
    EXPECT_EQ(Coluna("XML_NFE", "FAT_MOVIMENTO_NFE", 490001, "P49").find("<NFref>"), std::string::npos);
}

TEST_F(XmlNfeTest, LinesCarryTheirTaxSituationsAndEscapedTexts) {
    ASSERT_EQ(c->Call(kNfe, "GeraNFeletronica", Argumentos(490002, "P49")).result, true);
    const std::string st = Coluna("XML_NFE", "FAT_MOVIMENTO_NFE", 490002, "P49");
    // The second line's tax code 210 is situation 10; the origin comes from the part.
    EXPECT_EQ(kdt::SeparaTagXml(st.substr(st.find("<det nItem=\"2\">")), "ICMS10"),
              "<orig>2</orig><CST>10</CST><modBC>3</modBC><vBC>89.90</vBC><pICMS>12.00</pICMS><vICMS>10.79</vICMS>"
              "<modBCST>4</modBCST><vBCST>154.06</vBCST><pICMSST>18.00</pICMSST><vICMSST>16.94</vICMSST>");
    // The part descriptions hold raw &, < and >, which would break the XML if written unescaped.
    EXPECT_NE(st.find("<xProd>Amortecedor dianteiro G&amp;P</xProd>"), std::string::npos);
    EXPECT_NE(st.find("<xProd>Lâmpada H4 &lt;12V&gt;</xProd>"), std::string::npos);
    EXPECT_NE(st.find("<CEST>0107500</CEST>"), std::string::npos);
    EXPECT_NE(st.find("<CNPJ>49049049000128</CNPJ>"), std::string::npos);
    EXPECT_NE(st.find("<indIEDest>1</indIEDest><IE>0623079040081</IE>"), std::string::npos);
    EXPECT_EQ(kdt::SeparaTagXml(st, "indFinal"), "0");
    EXPECT_NE(st.find("<cMun>3106200</cMun><xMun>Belo Horizonte</xMun><UF>MG</UF>"), std::string::npos);

    ASSERT_EQ(c->Call(kNfe, "GeraNFeletronica", Argumentos(490003, "V49")).result, true);
    const std::string veiculo = Coluna("XML_NFE", "FAT_MOVIMENTO_NFE", 490003, "V49");
    // Situation 60 carries no base or value here, which agrees with the 0.00 expected for this
    // invoice's vICMS in kCasos.
    EXPECT_EQ(kdt::SeparaTagXml(veiculo, "ICMS60"), "<orig>0</orig><CST>60</CST>");
    EXPECT_EQ(kdt::SeparaTagXml(veiculo, "PIS"), "<PISNT><CST>07</CST></PISNT>");
    EXPECT_EQ(kdt::SeparaTagXml(veiculo, "NCM"), "87032100");
    // The chassis number travels as additional text of the item.
    EXPECT_EQ(kdt::SeparaTagXml(veiculo, "infAdProd"), "Chassi: 9BWAG45U0RT004901");
    EXPECT_NE(veiculo.find("<CPF>49049049230</CPF>"), std::string::npos);
    // Homologation: the recipient's name is the one the authority demands.
    EXPECT_EQ(kdt::SeparaTagXml(kdt::SeparaTagXml(veiculo, "dest"), "xNome"),
              "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
}

// The model is read from the stored invoice row, not from the arguments, so the row is changed for
// the call; the empty last argument leaves out the technical contact.
TEST_F(XmlNfeTest, ModelSixtyFiveAndNoTechnicalResponsible) {
    Dml("update FAT_MOVIMENTO_CAPA set COD_MODELO_NF_USOFISCAL = '65' where " + Nota(490001, "P49"));
    const auto r = c->Call(kNfe, "GeraNFeletronica", Argumentos(490001, "P49", ""));
    // Restored before the ASSERT, which would leave the function on failure and skip it.
    Dml("update FAT_MOVIMENTO_CAPA set COD_MODELO_NF_USOFISCAL = '55' where " + Nota(490001, "P49"));
    ASSERT_EQ(r.result, true) << r.params[16];
    // Against the model 55 key, one digit goes from 5 to 6 at weight 8: 545 + 8 = 553, 553 mod 11
    // is 3, and 11 - 3 gives check digit 8.
    EXPECT_EQ(Coluna("NFE_CHAVE_ACESSO", "FAT_MOVIMENTO_CAPA", 490001, "P49"),
              "35260611222333000181650010004900011030157738");
    const std::string xml = Coluna("XML_NFE", "FAT_MOVIMENTO_NFE", 490001, "P49");
    EXPECT_EQ(kdt::SeparaTagXml(xml, "mod"), "65");
    EXPECT_EQ(kdt::SeparaTagXml(xml, "tpImp"), "4");
    // Model 65 is expected without the recipient's address block, although the invoice row keeps
    // its customer.
    EXPECT_EQ(xml.find("<enderDest>"), std::string::npos);
    EXPECT_EQ(xml.find("<infRespTec>"), std::string::npos);
    EXPECT_EQ(ErroAssinado(xml), "");
}

TEST_F(XmlNfeTest, MissingValuesAreNamedAndNothingIsWritten) {
    // An invoice of its own per case, built on the first demo invoice's customer.
    struct Falta {
        int nota;
        // SQL that gives the invoice its faulty line, run after its header is inserted; empty
        // leaves the invoice with no lines.
        std::string preparo;
        const char* status;
        const char* descricao;
    };
    // Ends inside the values list, after company, branch and the comma; each case appends the rest
    // from the invoice number on and closes the bracket.
    const std::string item =
        "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM, CODFISCAL_OPERACAO, CODIGO_TRIBUTACAO) "
        "values (1, 1, ";
    // Each line is valid but for one thing, so the message can name only that. Part 4905 has no
    // NCM, while 4901 has one and lets the next cases get as far as the CFOP and the tax code.
    const Falta casos[] = {
        {490011, item + "490011, '1', 'P49', 0, 1, 4905, 1, 10, 5102, 0)", "9001",
         "Valor obrigatório da NF-e ausente: NCM do item 1 da nota (PEC_ITEM_ESTOQUE.POSICAO_FISCAL)."},
        {490012, item + "490012, '1', 'P49', 0, 1, 4901, 1, 10, null, 0)", "9001",
         "Valor obrigatório da NF-e ausente: CFOP do item 1 da nota (FAT_MOVIMENTO_ITEM.CODFISCAL_OPERACAO)."},
        {490013, item + "490013, '1', 'P49', 0, 1, 4901, 1, 10, 5102, 20)", "9003",
         "Situação tributária do ICMS [20] do item [FO-4901] não suportada."},
        {490014, "", "9001",
         "Valor obrigatório da NF-e ausente: itens da nota (FAT_MOVIMENTO_ITEM, FAT_MOVIMENTO_VEICULO)."},
        {490015,
         "insert into FAT_MOVIMENTO_SERVICO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
         "CONTADOR, ORDEM, SERVICO) values (1, 1, 490015, '1', 'P49', 0, 1, 1)",
         "9001",
         "Valor obrigatório da NF-e ausente: código do serviço na lista de serviços (cListServ) "
         "(FAT_MOVIMENTO_SERVICO)."},
    };
    // Leaves POSICAO_FISCAL unset on purpose: it is the column the NCM is taken from. It has to
    // exist before the loop, whose first case refers to this part.
    Dml("insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE) "
        "values (1, 4905, 'SN-4905', 'Peça sem NCM')");
    for (const Falta& f : casos) {
        SCOPED_TRACE(f.nota);
        Dml("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
            "CONTADOR, CLIENTE) values (1, 1, " +
            std::to_string(f.nota) + ", '1', 'P49', 0, 4901)");
        if (!f.preparo.empty()) Dml(f.preparo);
        const auto r = c->Call(kNfe, "GeraNFeletronica", Argumentos(f.nota, "P49"));
        EXPECT_EQ(r.result, false);
        EXPECT_EQ(r.params[15], f.status);
        EXPECT_EQ(r.params[16], f.descricao);
        // These invoices are new and had no key, so an empty column shows that the refused call
        // stored none.
        EXPECT_EQ(Coluna("NFE_CHAVE_ACESSO", "FAT_MOVIMENTO_CAPA", f.nota, "P49"), "");
    }

    // The branch's and the customer's required values, and an invoice that is not stored.
    const auto semNota = c->Call(kNfe, "GeraNFeletronica", Argumentos(499999, "P49"));
    EXPECT_EQ(semNota.result, false);
    EXPECT_EQ(semNota.params[15], "9002");
    EXPECT_EQ(semNota.params[16], "Nota fiscal [499999] série [1] transação [P49] não encontrada.");
    // Removed for one call and put back right after it, so the next refusal below is about the
    // branch's registration alone.
    Dml("update FAT_CLIENTE set BAIRRO_ENTREGA = null where CLIENTE = 4901");
    const auto semBairro = c->Call(kNfe, "GeraNFeletronica", Argumentos(490001, "P49"));
    Dml("update FAT_CLIENTE set BAIRRO_ENTREGA = 'Centro' where CLIENTE = 4901");
    EXPECT_EQ(semBairro.params[16],
              "Valor obrigatório da NF-e ausente: bairro do destinatário (FAT_CLIENTE.BAIRRO_ENTREGA).");
    Dml("update GER_REVENDA set INSC_ESTADUAL = null where EMPRESA = 1 and REVENDA = 1");
    const auto semIe = c->Call(kNfe, "GeraNFeletronica", Argumentos(490001, "P49"));
    Dml("update GER_REVENDA set INSC_ESTADUAL = '244.123.456.119' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_EQ(semIe.result, false);
    EXPECT_EQ(semIe.params[16],
              "Valor obrigatório da NF-e ausente: inscrição estadual do emitente (GER_REVENDA.INSC_ESTADUAL).");
}

}  // namespace
