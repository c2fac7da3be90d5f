/*
 * Parses XML held in memory and hands out node names, node texts and escaped texts as std::string
 * copies.
 */
#include "xml_leitura.h"

#include <libxml/parser.h>

namespace dms::oficina {

DocumentoXml LeDocumentoXml(const std::string& texto) {
    return DocumentoXml(xmlReadMemory(texto.data(), static_cast<int>(texto.size()), "resposta.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

std::string NomeNo(const xmlNode* no) { return no && no->name ? reinterpret_cast<const char*>(no->name) : ""; }

std::string TextoNo(const xmlNode* no) {
    if (!no) return {};
    xmlChar* conteudo = xmlNodeGetContent(no);
    // xmlNodeGetContent allocates the text it returns, so it is copied here and then released with
    // xmlFree.
    std::string s = conteudo ? reinterpret_cast<const char*>(conteudo) : "";
    xmlFree(conteudo);
    return s;
}

// Apostrophes pass unchanged, so an attribute value needs double quotes around it.
std::string EscapaXml(const std::string& texto) {
    std::string out;
    for (char c : texto) switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    return out;
}

}  // namespace dms::oficina
