/*
 * Turns a filled NotaNfe into the text of the NFe element. MontaNfe first derives the access key,
 * then builds a libxml2 tree by handing the infNFe element to one function per group, and finally
 * writes the tree to a string. The groups are appended in the order of the calls, and the schema
 * fixes that order, so calls cannot be swapped freely. The key, the lines and the totals all come
 * from the same NotaNfe, and no state is kept between calls.
 */
#include "documento_nfe.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>
#include <libxml/tree.h>

#include "chave_acesso.h"
#include "dms/fuso_horario.h"
#include "kdt/dates.h"

namespace dms::nfe_db {

namespace {

const char* const kNamespace = "http://www.portalfiscal.inf.br/nfe";

// The sign is taken apart first because integer division would lose it for small amounts: -5 gives
// c / 100 = 0 and must come out as "-0.05". 1250 gives "12.50".
std::string Centavos(long long c) {
    const char* sinal = c < 0 ? "-" : "";
    c = std::llabs(c);
    return fmt::format("{}{}.{:02}", sinal, c / 100, c % 100);
}

// A rate with two decimals, or four when it needs them.
std::string Percentual(double p) {
    // Rounded to ten-thousandths as an integer, so the choice of format does not depend on binary
    // fractions. 1.65 becomes 16500, divisible by 100, and gives "1.65"; 0.125 becomes 1250,
    // leaves 50, and gives "0.1250".
    const long long d4 = std::llround(p * 10000);
    return d4 % 100 == 0 ? fmt::format("{:.2f}", d4 / 10000.0) : fmt::format("{:.4f}", d4 / 10000.0);
}

std::string Quantidade(double q) { return fmt::format("{:.4f}", q); }

// One element under construction: children are added in schema order; text
// is escaped by libxml2.
class No {
public:
    // Holds a plain pointer and frees nothing: the document owns the nodes, so a No must not
    // outlive it. Copying a No gives a second handle to the same element.
    explicit No(xmlNodePtr no) : no_(no) {}
    // With a null namespace libxml2 gives the child its parent's, which is how the whole tree gets
    // the one set on the root.
    No Filho(const char* nome) { return No(xmlNewChild(no_, nullptr, BAD_CAST nome, nullptr)); }
    No& Texto(const char* nome, const std::string& valor) {
        xmlNewTextChild(no_, nullptr, BAD_CAST nome, BAD_CAST valor.c_str());
        return *this;
    }
    // Leaves the element out when there is no value, instead of writing an empty one.
    No& Opcional(const char* nome, const std::string& valor) {
        if (!valor.empty()) Texto(nome, valor);
        return *this;
    }
    No& Inteiro(const char* nome, long long valor) { return Texto(nome, std::to_string(valor)); }
    No& Valor(const char* nome, long long centavos) { return Texto(nome, Centavos(centavos)); }
    No& Atributo(const char* nome, const std::string& valor) {
        xmlNewProp(no_, BAD_CAST nome, BAD_CAST valor.c_str());
        return *this;
    }

private:
    xmlNodePtr no_;
};

// Raises FusoInvalido (an invalid_argument) for an offset the schema cannot hold.
std::string DataHoraUtc(const NotaNfe& n) {
    // The time is written as local time with the offset as suffix; the clock value itself is not
    // shifted. In this format "nn" stands for minutes, since "mm" is the month.
    return kdt::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", n.dataHora) + SufixoFuso(n.fusoOeste);
}

// Serves both issuer and recipient, only the element's name differs. The postcode is held as a
// number, so 1310100 is written back as "01310100". The country is fixed to Brazil.
void Endereco(No pai, const char* nome, const EnderecoNfe& e) {
    No end = pai.Filho(nome);
    end.Texto("xLgr", e.xLgr).Texto("nro", e.nro).Opcional("xCpl", e.xCpl).Texto("xBairro", e.xBairro);
    end.Inteiro("cMun", e.cMun).Texto("xMun", e.xMun).Texto("UF", e.UF);
    end.Texto("CEP", fmt::format("{:08}", e.CEP)).Texto("cPais", "1058").Texto("xPais", "Brasil");
    end.Opcional("fone", e.fone);
}

// Takes the finished key because the check digit is repeated here as its own element.
void Ide(No inf, const NotaNfe& n, const std::string& chave) {
    No ide = inf.Filho("ide");
    ide.Inteiro("cUF", n.cUF).Texto("cNF", fmt::format("{:08}", n.cNF)).Texto("natOp", n.natOp);
    ide.Inteiro("mod", n.modelo).Inteiro("serie", n.serie).Inteiro("nNF", n.numero);
    ide.Texto("dhEmi", DataHoraUtc(n)).Inteiro("tpNF", n.tpNF).Inteiro("idDest", n.idDest);
    // The place of the taxable event is the issuer's municipality. Model 65 asks for the NFC-e
    // print layout (4), the other model for the portrait one (1).
    ide.Inteiro("cMunFG", n.enderEmit.cMun).Inteiro("tpImp", n.modelo == 65 ? 4 : 1).Inteiro("tpEmis", n.tpEmis);
    // Position 43, counted from zero, is the 44th and last digit of the key.
    ide.Texto("cDV", chave.substr(43)).Inteiro("tpAmb", n.tpAmb).Inteiro("finNFe", n.finNFe);
    ide.Inteiro("indFinal", n.indFinal).Inteiro("indPres", 1).Inteiro("procEmi", 0).Texto("verProc", "DMS NFe 4.00");
    // Any emission type other than normal needs the start of the contingency and its reason; the
    // start is given as the emission time itself.
    if (n.tpEmis != 1) ide.Texto("dhCont", DataHoraUtc(n)).Texto("xJust", n.xJust);
    if (n.cupom) {
        // A receipt issued by an ECF: model "2D".
        No ecf = ide.Filho("NFref").Filho("refECF");
        ecf.Texto("mod", "2D").Texto("nECF", n.cupom->nECF).Texto("nCOO", n.cupom->nCOO);
    }
}

void Emitente(No inf, const NotaNfe& n) {
    No emit = inf.Filho("emit");
    emit.Texto("CNPJ", n.cnpj).Texto("xNome", n.xNome).Opcional("xFant", n.xFant);
    Endereco(emit, "enderEmit", n.enderEmit);
    emit.Texto("IE", n.IE).Inteiro("CRT", n.CRT);
}

void Destinatario(No inf, const NotaNfe& n) {
    // Without a recipient the group is left out altogether.
    if (!n.dest) return;
    const DestinatarioNfe& d = *n.dest;
    No dest = inf.Filho("dest");
    if (!d.cnpj.empty())
        dest.Texto("CNPJ", d.cnpj);
    else
        dest.Texto("CPF", d.cpf);
    // The authority refuses any other recipient name in homologation.
    dest.Texto("xNome", n.tpAmb == 2 ? "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL" : d.xNome);
    if (d.ender) Endereco(dest, "enderDest", *d.ender);
    dest.Inteiro("indIEDest", d.indIEDest);
    // The state registration is written only for an ICMS taxpayer (indicator 1), even if the
    // recipient has one stored under another indicator.
    if (d.indIEDest == 1) dest.Texto("IE", d.IE);
}

// The line's own ICMS: base, rate and value.
No IcmsProprio(No grupo, const ItemNfe& i, const std::string& cst) {
    // Returns the group itself, so that the caller can go on appending, as the substitution fields
    // of ICMS10 do after these.
    grupo.Inteiro("orig", i.orig).Texto("CST", cst).Inteiro("modBC", 3).Valor("vBC", i.vBC);
    return grupo.Texto("pICMS", Percentual(i.pICMS)).Valor("vICMS", i.vICMS);
}

// The element's name depends on the tax situation, and one group may serve several codes: 40, 41
// and 50 all go into ICMS40 with their own CST inside.
void Icms(No imposto, const ItemNfe& i) {
    No icms = imposto.Filho("ICMS");
    const std::string cst = fmt::format("{:02}", i.cstIcms);
    switch (i.cstIcms) {
        case 0:
            IcmsProprio(icms.Filho("ICMS00"), i, cst);
            break;
        case 10:
            IcmsProprio(icms.Filho("ICMS10"), i, cst)
                .Inteiro("modBCST", 4)
                .Valor("vBCST", i.vBCST)
                .Texto("pICMSST", Percentual(i.pICMSST))
                .Valor("vICMSST", i.vST);
            break;
        case 40:
        case 41:
        case 50:
            icms.Filho("ICMS40").Inteiro("orig", i.orig).Texto("CST", cst);
            break;
        case 60:
            icms.Filho("ICMS60").Inteiro("orig", i.orig).Texto("CST", cst);
            break;
        default:
            // Refusing the code keeps an item from going out without a tax group; a new situation
            // needs its own case here.
            throw std::invalid_argument(
                fmt::format("Situação tributária do ICMS [{}] do item [{}] não suportada.", cst, i.cProd));
    }
}

// The names are built from the group's: "PIS" gives PISAliq, pPIS and vPIS. The rate alone decides
// the form: above zero the taxed group with CST 01, otherwise the untaxed one with CST 07, which
// carries no base or value.
void PisCofins(No imposto, const char* grupo, long long vBC, double p, long long v) {
    const std::string nome(grupo);
    No g = imposto.Filho(grupo);
    if (p > 0)
        g.Filho((nome + "Aliq").c_str())
            .Texto("CST", "01")
            .Valor("vBC", vBC)
            .Texto(("p" + nome).c_str(), Percentual(p))
            .Valor(("v" + nome).c_str(), v);
    else
        g.Filho((nome + "NT").c_str()).Texto("CST", "07");
}

void Item(No inf, const ItemNfe& i, int nItem) {
    No det = inf.Filho("det");
    det.Atributo("nItem", std::to_string(nItem));
    No prod = det.Filho("prod");
    const std::string ean = i.cEAN.empty() ? "SEM GTIN" : i.cEAN;
    // The unit price is derived from the line's total, not read: 10000 cents for 3 units give
    // 33.3333. A zero quantity gives 0 instead of a division by zero.
    const double vUn = i.qCom != 0 ? static_cast<double>(i.vProd) / 100.0 / i.qCom : 0;
    prod.Texto("cProd", i.cProd).Texto("cEAN", ean).Texto("xProd", i.xProd).Texto("NCM", i.NCM);
    prod.Opcional("CEST", i.CEST).Inteiro("CFOP", i.CFOP).Texto("uCom", i.uCom).Texto("qCom", Quantidade(i.qCom));
    prod.Texto("vUnCom", fmt::format("{:.4f}", vUn)).Valor("vProd", i.vProd).Texto("cEANTrib", ean);
    // The taxable unit, quantity and price repeat the commercial ones.
    prod.Texto("uTrib", i.uCom).Texto("qTrib", Quantidade(i.qCom)).Texto("vUnTrib", fmt::format("{:.4f}", vUn));
    if (i.vDesc != 0) prod.Valor("vDesc", i.vDesc);
    prod.Inteiro("indTot", 1);
    No imposto = det.Filho("imposto");
    Icms(imposto, i);
    PisCofins(imposto, "PIS", i.vBCPis, i.pPIS, i.vPIS);
    PisCofins(imposto, "COFINS", i.vBCCofins, i.pCOFINS, i.vCOFINS);
    // Belongs after the taxes in the schema, so it is appended to det only now.
    det.Opcional("infAdProd", i.infAdProd);
}

// The zeros are written because the schema wants these elements present even for charges that
// NotaNfe has no fields for.
void Total(No inf, const TotaisNfe& t) {
    No tot = inf.Filho("total").Filho("ICMSTot");
    tot.Valor("vBC", t.vBC).Valor("vICMS", t.vICMS).Valor("vICMSDeson", 0).Valor("vFCP", 0);
    tot.Valor("vBCST", t.vBCST).Valor("vST", t.vST).Valor("vFCPST", 0).Valor("vFCPSTRet", 0);
    tot.Valor("vProd", t.vProd).Valor("vFrete", 0).Valor("vSeg", 0).Valor("vDesc", t.vDesc).Valor("vII", 0);
    tot.Valor("vIPI", 0).Valor("vIPIDevol", 0).Valor("vPIS", t.vPIS).Valor("vCOFINS", t.vCOFINS);
    tot.Valor("vOutro", 0).Valor("vNF", t.vNF);
}

// Lets unique_ptr release the libxml2 document on every way out, exceptions from the groups
// included.
struct LiberaDoc {
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
struct LiberaBuffer {
    void operator()(xmlBufferPtr b) const { xmlBufferFree(b); }
};

}  // namespace

TotaisNfe SomaTotais(const NotaNfe& nota) {
    TotaisNfe t;
    for (const ItemNfe& i : nota.itens) {
        t.vBC += i.vBC;
        t.vICMS += i.vICMS;
        t.vBCST += i.vBCST;
        t.vST += i.vST;
        t.vProd += i.vProd;
        t.vDesc += i.vDesc;
        t.vPIS += i.vPIS;
        t.vCOFINS += i.vCOFINS;
    }
    // The discount is taken off and the substitution tax added on top; the line's own ICMS is
    // already inside the price. Products of 10000 cents, discount 500 and substitution tax 300
    // give 9800.
    t.vNF = t.vProd - t.vDesc + t.vST;
    return t;
}

// Year and month come from the same local date that is written as the emission date, so key and
// document agree.
std::string ChaveDaNota(const NotaNfe& n) {
    int ano = 0, mes = 0, dia = 0;
    kdt::DecodeDate(n.dataHora, ano, mes, dia);
    return ChaveAcesso({.cUF = n.cUF,
                        .ano = ano,
                        .mes = mes,
                        .cnpj = n.cnpj,
                        .modelo = n.modelo,
                        .serie = n.serie,
                        .numero = n.numero,
                        .tpEmis = n.tpEmis,
                        .cNF = n.cNF});
}

std::string MontaNfe(const NotaNfe& n) {
    // Made before the tree, so a part out of range raises before anything is allocated.
    const std::string chave = ChaveDaNota(n);
    std::unique_ptr<xmlDoc, LiberaDoc> doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNodePtr raiz = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "NFe", nullptr);
    // Must be set before the first child is made, because children take the namespace from their
    // parent at creation.
    xmlSetNs(raiz, xmlNewNs(raiz, BAD_CAST kNamespace, nullptr));
    xmlDocSetRootElement(doc.get(), raiz);
    No inf = No(raiz).Filho("infNFe");
    inf.Atributo("Id", "NFe" + chave).Atributo("versao", "4.00");
    Ide(inf, n, chave);
    Emitente(inf, n);
    Destinatario(inf, n);
    int nItem = 0;
    // Items are numbered from 1 in the order of the vector.
    for (const ItemNfe& i : n.itens) Item(inf, i, ++nItem);
    const TotaisNfe t = SomaTotais(n);
    Total(inf, t);
    inf.Filho("transp").Inteiro("modFrete", 9);
    // One payment of type "other" covers the full invoice value, so payment and total always
    // match.
    inf.Filho("pag").Filho("detPag").Texto("tPag", "99").Texto("xPag", "Conforme faturamento").Valor("vPag", t.vNF);
    if (!n.infCpl.empty()) inf.Filho("infAdic").Texto("infCpl", n.infCpl);
    if (n.respTec) {
        const ResponsavelTecnico& r = *n.respTec;
        inf.Filho("infRespTec")
            .Texto("CNPJ", r.cnpj)
            .Texto("xContato", r.xContato)
            .Texto("email", r.email)
            .Texto("fone", r.fone);
    }
    std::unique_ptr<xmlBuffer, LiberaBuffer> buffer(xmlBufferCreate());
    // Dumping the root instead of the document leaves out the XML declaration, and the zero format
    // adds no line breaks or indentation.
    if (xmlNodeDump(buffer.get(), doc.get(), raiz, 0, 0) < 0)
        throw std::runtime_error("Falha ao escrever o XML da NF-e.");
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
}

}  // namespace dms::nfe_db
