/*
 * Reads the XML of an NF-e into a DocumentoDanfe, with libxml2 doing the parsing. Small helpers
 * walk from an element to a child, along a path or through a whole subtree, and accept a null
 * node, so an absent group becomes empty text or zero instead of an error. LeDocumentoDanfe finds
 * infNFe, checks the model and then fills the result group by group. It raises an error for
 * unreadable XML, a missing infNFe or a model other than 55.
 */
#include "documento_danfe.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace dms::danfe {

namespace {

bool Nome(const xmlNode* n, const char* nome) {
    // libxml2 keeps the namespace prefix apart from the name, so elements match whatever prefix
    // they carry.
    return n && n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), nome) == 0;
}

const xmlNode* Filho(const xmlNode* n, const char* nome) {
    if (!n) return nullptr;
    for (const xmlNode* c = n->children; c; c = c->next)
        if (Nome(c, nome)) return c;
    return nullptr;
}

// The first element below n along a path "a/b/c".
const xmlNode* Caminho(const xmlNode* n, const std::string& caminho) {
    // For "fat/nFat" the first pass takes "fat" and moves inicio to 4, the second takes "nFat" and
    // stops. A step that is not found makes n null, which ends the loop.
    std::size_t inicio = 0;
    while (n && inicio <= caminho.size()) {
        const auto fim = caminho.find('/', inicio);
        const std::string parte = caminho.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
        n = Filho(n, parte.c_str());
        if (fim == std::string::npos) break;
        inicio = fim + 1;
    }
    return n;
}

std::string Texto(const xmlNode* n) {
    if (!n) return "";
    // The content is a copy owned by the caller and must be released with xmlFree. It joins the
    // text of all descendants, so this is meant for leaf elements.
    xmlChar* t = xmlNodeGetContent(n);
    std::string s = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return s;
}

std::string Texto(const xmlNode* n, const std::string& caminho) { return Texto(Caminho(n, caminho)); }

double Numero(const xmlNode* n, const std::string& caminho) {
    const std::string t = Texto(n, caminho);
    // An absent or empty element counts as 0. strtod follows the process locale, so LC_NUMERIC
    // must keep the point as decimal separator.
    return t.empty() ? 0.0 : std::strtod(t.c_str(), nullptr);
}

// The first element of that name anywhere below n (depth first).
const xmlNode* Procura(const xmlNode* n, const char* nome) {
    for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
        if (Nome(c, nome)) return c;
        if (const xmlNode* r = Procura(c, nome)) return r;
    }
    return nullptr;
}

Endereco LeEndereco(const xmlNode* e) {
    // The values are matched by position, so their order must stay that of the fields of Endereco.
    return {Texto(e, "xLgr"), Texto(e, "nro"),  Texto(e, "xCpl"), Texto(e, "xBairro"),
            Texto(e, "xMun"), Texto(e, "UF"), Texto(e, "CEP"), Texto(e, "fone")};
}

// The tax group inside ICMS (ICMS00, ICMS10, ICMSSN101, ...).
const xmlNode* GrupoIcms(const xmlNode* imposto) {
    const xmlNode* icms = Filho(imposto, "ICMS");
    // Line breaks and indentation in the XML appear as text nodes, which have to be stepped over
    // to reach the group.
    for (const xmlNode* c = icms ? icms->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

Item LeItem(const xmlNode* det) {
    Item i;
    const xmlNode* prod = Filho(det, "prod");
    i.codigo = Texto(prod, "cProd");
    i.descricao = Texto(prod, "xProd");
    i.ncm = Texto(prod, "NCM");
    i.cfop = Texto(prod, "CFOP");
    i.unidade = Texto(prod, "uCom");
    i.quantidade = Numero(prod, "qCom");
    i.valorUnitario = Numero(prod, "vUnCom");
    i.valorTotal = Numero(prod, "vProd");
    i.desconto = Numero(prod, "vDesc");
    i.infAdProd = Texto(det, "infAdProd");
    const xmlNode* imposto = Filho(det, "imposto");
    if (const xmlNode* g = GrupoIcms(imposto)) {
        const std::string cst = Texto(g, "CST");
        // Origin and tax code are printed as one: origin 0 with CST 00 gives "000". Groups of the
        // simplified regime carry CSOSN instead, so 0 with 101 gives "0101".
        i.cst = Texto(g, "orig") + (cst.empty() ? Texto(g, "CSOSN") : cst);
        i.bcIcms = Numero(g, "vBC");
        i.valorIcms = Numero(g, "vICMS");
        i.aliqIcms = Numero(g, "pICMS");
        i.valorIcmsSt = Numero(g, "vICMSST");
    }
    // An item without IPITrib leaves ipi null, and both values below become 0.
    const xmlNode* ipi = Caminho(imposto, "IPI/IPITrib");
    i.valorIpi = Numero(ipi, "vIPI");
    i.aliqIpi = Numero(ipi, "pIPI");
    return i;
}

}  // namespace

DocumentoDanfe LeDocumentoDanfe(const std::string& xml) {
    // The smart pointer frees the tree on every exit, including the throws below. The nodes used
    // in this function belong to it and must not outlive it.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "nfe.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        &xmlFreeDoc);
    if (!doc) throw std::runtime_error("O XML da NF-e não pôde ser lido.");
    const xmlNode* raiz = xmlDocGetRootElement(doc.get());
    // infNFe may be the root itself or lie deeper, as in NFe or nfeProc.
    const xmlNode* inf = Nome(raiz, "infNFe") ? raiz : Procura(raiz, "infNFe");
    if (!inf) throw std::runtime_error("O XML não contém uma NF-e (infNFe).");
    DocumentoDanfe d;
    const xmlNode* ide = Filho(inf, "ide");
    d.modelo = Texto(ide, "mod");
    if (d.modelo != "55") throw std::runtime_error("O DANFE é impresso somente para NF-e de modelo 55.");
    if (xmlChar* id = xmlGetProp(inf, reinterpret_cast<const xmlChar*>("Id"))) {
        std::string s = reinterpret_cast<const char*>(id);
        xmlFree(id);
        // The Id attribute is the access key with "NFe" in front; the three letters are dropped
        // because the bars and the printed key need the bare digits.
        d.chave = s.rfind("NFe", 0) == 0 ? s.substr(3) : s;
    }
    d.serie = Texto(ide, "serie");
    d.numero = Texto(ide, "nNF");
    d.naturezaOperacao = Texto(ide, "natOp");
    d.tipoNf = Texto(ide, "tpNF");
    d.dataEmissao = Texto(ide, "dhEmi");
    d.dataSaida = Texto(ide, "dhSaiEnt");
    // Anything but "2", even a missing tpAmb, counts as production and so gets no watermark for a
    // test document.
    d.ambiente = Texto(ide, "tpAmb") == "2" ? 2 : 1;

    const xmlNode* emit = Filho(inf, "emit");
    d.emitNome = Texto(emit, "xNome");
    d.emitFantasia = Texto(emit, "xFant");
    d.emitCnpj = Texto(emit, "CNPJ").empty() ? Texto(emit, "CPF") : Texto(emit, "CNPJ");
    d.emitIe = Texto(emit, "IE");
    d.emitIeSt = Texto(emit, "IEST");
    d.emitEndereco = LeEndereco(Filho(emit, "enderEmit"));

    const xmlNode* dest = Filho(inf, "dest");
    d.destNome = Texto(dest, "xNome");
    // The first of the three that has text wins, in this order.
    for (const char* doc : {"CNPJ", "CPF", "idEstrangeiro"})
        if (d.destDocumento.empty()) d.destDocumento = Texto(dest, doc);
    d.destIe = Texto(dest, "IE");
    d.destEndereco = LeEndereco(Filho(dest, "enderDest"));

    // Items keep their document order, which is also the printing order.
    for (const xmlNode* c = inf->children; c; c = c->next)
        if (Nome(c, "det")) d.itens.push_back(LeItem(c));

    const xmlNode* tot = Caminho(inf, "total/ICMSTot");
    d.vBC = Numero(tot, "vBC");
    d.vICMS = Numero(tot, "vICMS");
    d.vBCST = Numero(tot, "vBCST");
    d.vST = Numero(tot, "vST");
    d.vProd = Numero(tot, "vProd");
    d.vFrete = Numero(tot, "vFrete");
    d.vSeg = Numero(tot, "vSeg");
    d.vDesc = Numero(tot, "vDesc");
    d.vOutro = Numero(tot, "vOutro");
    d.vIPI = Numero(tot, "vIPI");
    d.vNF = Numero(tot, "vNF");
    d.vTotTrib = Numero(tot, "vTotTrib");

    const xmlNode* transp = Filho(inf, "transp");
    d.modFrete = Texto(transp, "modFrete");
    const xmlNode* transporta = Filho(transp, "transporta");
    d.transpNome = Texto(transporta, "xNome");
    d.transpDocumento = Texto(transporta, "CNPJ").empty() ? Texto(transporta, "CPF") : Texto(transporta, "CNPJ");
    d.transpIe = Texto(transporta, "IE");
    d.transpEndereco = Texto(transporta, "xEnder");
    d.transpMunicipio = Texto(transporta, "xMun");
    d.transpUf = Texto(transporta, "UF");
    // Filho returns the first match, so further vol groups are not read.
    const xmlNode* vol = Filho(transp, "vol");
    d.volQuantidade = Texto(vol, "qVol");
    d.volEspecie = Texto(vol, "esp");
    d.volMarca = Texto(vol, "marca");
    d.volNumeracao = Texto(vol, "nVol");
    d.pesoLiquido = Numero(vol, "pesoL");
    d.pesoBruto = Numero(vol, "pesoB");

    const xmlNode* cobr = Filho(inf, "cobr");
    d.faturaNumero = Texto(cobr, "fat/nFat");
    d.faturaOriginal = Numero(cobr, "fat/vOrig");
    d.faturaLiquido = Numero(cobr, "fat/vLiq");
    for (const xmlNode* c = cobr ? cobr->children : nullptr; c; c = c->next)
        if (Nome(c, "dup")) d.duplicatas.push_back({Texto(c, "nDup"), Texto(c, "dVenc"), Numero(c, "vDup")});

    d.infCpl = Texto(inf, "infAdic/infCpl");
    d.infAdFisco = Texto(inf, "infAdic/infAdFisco");

    // In an nfeProc the protocol stands beside NFe, not inside infNFe, so the search starts at the
    // root. A bare NFe leaves both fields empty.
    if (const xmlNode* prot = Procura(raiz, "protNFe")) {
        const xmlNode* infProt = Filho(prot, "infProt");
        d.protocolo = Texto(infProt, "nProt");
        d.dataProtocolo = Texto(infProt, "dhRecbto");
    }
    return d;
}

}  // namespace dms::danfe
