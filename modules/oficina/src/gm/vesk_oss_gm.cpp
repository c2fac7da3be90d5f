/*
 * Carries a JSON text to the service as the single string argument of a SOAP RPC call and returns
 * the text of the reply. GetIVeskOssGM settles the address and stores it in a THTTPRIO, which the
 * returned object keeps and calls. Invoke builds the envelope, asks Endpoint where to post it,
 * then unwraps the answer or raises its fault. With a WSDL location set, each Invoke downloads the
 * WSDL again before posting, because the resolved address is not kept.
 */
#include "vesk_oss_gm.h"

#include <stdexcept>

#include <libxml/tree.h>

#include "dms/net/http_client.h"
#include "dms/server_settings.h"
#include "kdt/strings.h"
#include "../xml_leitura.h"

namespace dms::oficina::gm {

const char* const kNamespaceIVeskOssGM = "urn:VeskOssGMIntf-IVeskOssGM";

namespace {

constexpr const char* kSoapEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kSoapEncoding = "http://schemas.xmlsoap.org/soap/encoding/";

// Parses a reply or raises, with oque naming the expected document in the message. The returned
// document owns its nodes, so it must outlive any xmlNode pointer taken from it.
oficina::DocumentoXml Le(const std::string& texto, const char* oque) {
    oficina::DocumentoXml doc = oficina::LeDocumentoXml(texto);
    if (!doc) throw std::runtime_error(std::string("O serviço OSS GM respondeu um ") + oque + " inválido.");
    return doc;
}

bool Chama(const xmlNode* n, const char* nome) {
    return n && n->type == XML_ELEMENT_NODE && oficina::NomeNo(n) == nome;
}

// Skips the whitespace text and comments that may sit between tags; a null node gives null.
const xmlNode* PrimeiroElemento(const xmlNode* n) {
    for (n = n ? n->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) return n;
    return nullptr;
}

// The first element of that local name in the tree below n (n included).
const xmlNode* Procura(const xmlNode* n, const char* nome) {
    // Depth first, and it also moves on to the later siblings of n. That is why callers pass a
    // node's children pointer to search a whole level and what lies beneath it.
    for (; n; n = n->next) {
        if (Chama(n, nome)) return n;
        if (const xmlNode* achado = Procura(n->children, nome)) return achado;
    }
    return nullptr;
}

std::string Atributo(const xmlNode* n, const char* nome) {
    // xmlGetProp hands back an allocated copy, or null when the attribute is absent, so it is
    // copied into a string and then freed.
    xmlChar* c = xmlGetProp(n, reinterpret_cast<const xmlChar*>(nome));
    std::string s = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return s;
}

// Maps each operation to an Invoke under the same method name, with the JSON text as the argument
// Parametros. It shares ownership of the caller object, so later changes made to that object
// through another pointer affect the next call.
class VeskOssGM final : public IVeskOssGM {
public:
    explicit VeskOssGM(std::shared_ptr<THTTPRIO> rio) : rio_(std::move(rio)) {}
    std::string EnviaAgendamento(const std::string& Parametros) override {
        return rio_->Invoke(kNamespaceIVeskOssGM, "EnviaAgendamento", {{"Parametros", Parametros}});
    }
    std::string EnviaConversaoOS(const std::string& Parametros) override {
        return rio_->Invoke(kNamespaceIVeskOssGM, "EnviaConversaoOS", {{"Parametros", Parametros}});
    }

private:
    std::shared_ptr<THTTPRIO> rio_;
};

}  // namespace

std::string THTTPRIO::Endpoint() {
    if (WSDLLocation.empty()) return URL;
    const oficina::DocumentoXml wsdl = Le(net::Send("GET", WSDLLocation, {}, {}).Body, "WSDL");
    // Procura finds the first service element; the loop then walks its siblings, since one WSDL
    // may declare several services and the names must match exactly.
    for (const xmlNode* s = Procura(xmlDocGetRootElement(wsdl.get()), "service"); s; s = s->next) {
        if (!Chama(s, "service") || Atributo(s, "name") != Service) continue;
        // A matching port without an address element does not end the search; if nothing else
        // matches, the error below is raised.
        for (const xmlNode* p = s->children; p; p = p->next)
            if (Chama(p, "port") && Atributo(p, "name") == Port)
                if (const xmlNode* a = Procura(p->children, "address")) return Atributo(a, "location");
    }
    throw std::runtime_error("O WSDL " + WSDLLocation + " não tem o serviço " + Service + " com a porta " + Port +
                             ".");
}

std::string THTTPRIO::Invoke(const std::string& nameSpace, const std::string& operation,
                             const std::vector<std::pair<std::string, std::string>>& arguments) {
    std::string corpo = std::string("<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") + kSoapEnvelope +
                        "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:SOAP-ENC=\"" +
                        kSoapEncoding + "\"><SOAP-ENV:Body SOAP-ENV:encodingStyle=\"" + kSoapEncoding + "\"><NS1:" +
                        operation + " xmlns:NS1=\"" + oficina::EscapaXml(nameSpace) + "\">";
    // Values are escaped because JSON text may hold & or <, which would break the envelope.
    // Argument and operation names go in as they are, so they must already be valid XML names.
    for (const auto& [nome, valor] : arguments)
        corpo += "<" + nome + " xsi:type=\"xsd:string\">" + oficina::EscapaXml(valor) + "</" + nome + ">";
    corpo += "</NS1:" + operation + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";

    // The action header is quoted, for example "urn:VeskOssGMIntf-IVeskOssGM#EnviaAgendamento".
    const std::string resposta =
        net::Send("POST", Endpoint(), corpo, "text/xml; charset=utf-8", {}, {}, {},
                  {"SOAPAction: \"" + nameSpace + "#" + operation + "\""})
            .Body;
    const oficina::DocumentoXml doc = Le(resposta, "envelope SOAP");
    const xmlNode* body = Procura(xmlDocGetRootElement(doc.get()), "Body");
    if (!body) throw std::runtime_error("O serviço OSS GM respondeu sem SOAP Body.");
    // In RPC style the Body holds one wrapper element, either the operation's response or a Fault.
    const xmlNode* conteudo = PrimeiroElemento(body);
    if (Chama(conteudo, "Fault")) {
        // A fault without a faultstring still reports something: the text of the whole Fault
        // element.
        const xmlNode* falha = Procura(conteudo->children, "faultstring");
        throw std::runtime_error(kdt::Trim(oficina::TextoNo(falha ? falha : conteudo)));
    }
    // The return element is taken by position, as the first child of the response wrapper, so its
    // name does not matter.
    return oficina::TextoNo(PrimeiroElemento(conteudo));
}

std::unique_ptr<IVeskOssGM> GetIVeskOssGM(bool UseWSDL, const std::string& Addr, std::shared_ptr<THTTPRIO> HTTPRIO) {
    std::string endereco = Addr;
    if (endereco.empty()) {
        const std::string host = kdt::Trim(CurrentSettingsFile().Get("oss_gm_host", "DMS_OSS_GM_HOST", ""));
        if (host.empty())
            throw std::runtime_error("Endereço do serviço OSS GM não informado (oss_gm_host).");
        endereco = "http://" + host + ":8080" + (UseWSDL ? "/wsdl/IVeskOssGM" : "/soap/IVeskOssGM");
    }
    // A caller object passed in is configured in place, so its address fields are overwritten
    // below.
    std::shared_ptr<THTTPRIO> rio = HTTPRIO ? std::move(HTTPRIO) : std::make_shared<THTTPRIO>();
    if (UseWSDL) {
        rio->WSDLLocation = endereco;
        rio->Service = "IVeskOssGMservice";
        rio->Port = "IVeskOssGMPort";
    } else {
        rio->URL = endereco;
    }
    return std::make_unique<VeskOssGM>(std::move(rio));
}

}  // namespace dms::oficina::gm
