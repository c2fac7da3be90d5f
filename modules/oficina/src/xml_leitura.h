// Reading the XML answers of the automaker services with libxml2, and
// escaping the texts put into the XML requests.
#pragma once

#include <memory>
#include <string>

#include <libxml/tree.h>

namespace dms::oficina {

struct LiberaDocumentoXml {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocumentoXml = std::unique_ptr<xmlDoc, LiberaDocumentoXml>;

// The text as an XML document (no network access, blank text nodes left
// out); null when it is not well-formed.
DocumentoXml LeDocumentoXml(const std::string& texto);

// The node's local name (without prefix) and its text content.
std::string NomeNo(const xmlNode* no);
std::string TextoNo(const xmlNode* no);

// The text escaped for an element's content or an attribute value.
std::string EscapaXml(const std::string& texto);

}  // namespace dms::oficina
