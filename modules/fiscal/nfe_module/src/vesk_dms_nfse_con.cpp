/*
 * Builds an XML cancellation request for a service invoice (NFS-e), posts it to the given address
 * and turns the XML answer into a status, a description and a success flag. CancelaNFSe checks the
 * address and then the layout before anything is built. The request text is then sent over HTTP
 * with the certificate held by the object, and the answer is parsed and searched by element name.
 * Each failure handled along the way ends in a false result with its own status code, so a caller
 * can tell a refused input from a communication failure or an unreadable answer.
 */
#include "dms/vesk_dms_nfse_con.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <exception>
#include <memory>
#include <utility>

#include "dms/net/http_client.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Frees the whole tree with the document, so nodes linked into it must not be freed separately.
struct LiberaDoc {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Documento = std::unique_ptr<xmlDoc, LiberaDoc>;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// xmlNewTextChild escapes markup characters, so a value such as "A & B" stays plain text.
// xmlNewChild would read the ampersand as the start of an entity reference.
void Filho(xmlNode* pai, const char* nome, const std::string& valor) {
    xmlNewTextChild(pai, nullptr, X(nome), X(valor.c_str()));
}

// The request of the "DMS-XML" layout, in UTF-8.
std::string Requisicao(const std::string& codigoMunicipio, const std::string& modeloLayout,
                       const std::string& empresaServico, const std::string& certificado, const std::string& cnpj,
                       const std::string& inscricaoMunicipal, const std::string& numeroNfse, const std::string& serie,
                       const std::string& aedf, const std::string& motivo, const std::string& codigoMotivo,
                       const std::string& justificativa, const std::string& observacao,
                       const std::string& protocoloEmissao, const std::string& urlEmissao, double dataEmissao) {
    Documento doc(xmlNewDoc(X("1.0")));
    xmlNode* raiz = xmlNewNode(nullptr, X("CancelamentoNFSe"));
    xmlNewProp(raiz, X("versao"), X("1.00"));
    // From here the document owns the root, and through it every node added below.
    xmlDocSetRootElement(doc.get(), raiz);
    Filho(raiz, "Layout", modeloLayout);
    Filho(raiz, "CodigoMunicipio", codigoMunicipio);
    Filho(raiz, "EmpresaServico", empresaServico);
    xmlNode* prestador = xmlNewChild(raiz, nullptr, X("Prestador"), nullptr);
    Filho(prestador, "Cnpj", cnpj);
    Filho(prestador, "InscricaoMunicipal", inscricaoMunicipal);
    Filho(prestador, "Certificado", certificado);
    Filho(prestador, "Aedf", aedf);
    xmlNode* nota = xmlNewChild(raiz, nullptr, X("NFSe"), nullptr);
    Filho(nota, "Numero", numeroNfse);
    Filho(nota, "Serie", serie);
    Filho(nota, "ProtocoloEmissao", protocoloEmissao);
    // A zero date means no date: the element is still written, but empty.
    Filho(nota, "DataEmissao", dataEmissao == 0 ? std::string() : kdt::FormatDateTime("yyyy-mm-dd", dataEmissao));
    Filho(nota, "UrlEmissao", urlEmissao);
    xmlNode* pedido = xmlNewChild(raiz, nullptr, X("Cancelamento"), nullptr);
    Filho(pedido, "CodigoMotivo", codigoMotivo);
    Filho(pedido, "Motivo", motivo);
    Filho(pedido, "Justificativa", justificativa);
    Filho(pedido, "Observacao", observacao);
    xmlChar* texto = nullptr;
    int tamanho = 0;
    // libxml2 allocates this buffer, so the text is copied into the string before xmlFree releases
    // it.
    xmlDocDumpMemoryEnc(doc.get(), &texto, &tamanho, "UTF-8");
    std::string xml(reinterpret_cast<const char*>(texto), static_cast<std::size_t>(tamanho));
    xmlFree(texto);
    return xml;
}

// The text of the first element of that name anywhere below node.
bool Procura(xmlNode* no, const char* nome, std::string& valor) {
    // Depth first, in document order: an element is tested before its children, and its children
    // before its next sibling. The first match wins even if its text is empty. Names are compared
    // without their namespace prefix, and valor is left untouched when nothing matches.
    for (xmlNode* n = no; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (xmlStrcmp(n->name, X(nome)) == 0) {
            xmlChar* conteudo = xmlNodeGetContent(n);
            valor = conteudo ? reinterpret_cast<const char*>(conteudo) : "";
            xmlFree(conteudo);
            return true;
        }
        if (Procura(n->children, nome, valor)) return true;
    }
    return false;
}

}  // namespace

VeskDmsNfseCon::VeskDmsNfseCon(CertificadoNfse certificado) : certificado_(std::move(certificado)) {}

bool VeskDmsNfseCon::CancelaNFSe(const std::string& codigoMunicipio, const std::string& modeloLayout,
                                 const std::string& empresaServico, const std::string& certificado,
                                 const std::string& cnpj, const std::string& inscricaoMunicipal,
                                 const std::string& numeroNfse, const std::string& serie, const std::string& aedf,
                                 const std::string& usuario, const std::string& senha, const std::string& motivo,
                                 const std::string& codigoMotivo, const std::string& justificativa,
                                 const std::string& observacao, const std::string& protocoloEmissao,
                                 const std::string& urlCancelamento, const std::string& urlEmissao,
                                 double dataEmissao, std::string& requisicao, std::string& statusServico,
                                 std::string& descricaoServico, std::string& resposta) {
    // Cleared first so that an early return never leaves the caller with texts from a previous
    // call.
    requisicao.clear();
    resposta.clear();
    if (kdt::Trim(urlCancelamento).empty()) {
        statusServico = kSemEndereco;
        descricaoServico = "Endereço de cancelamento da NFS-e não informado.";
        return false;
    }
    // Trimmed and upper-cased for the comparison only; the request carries modeloLayout exactly as
    // received.
    const std::string layout = kdt::UpperCase(kdt::Trim(modeloLayout));
    if (layout != kLayoutDmsXml) {
        statusServico = kLayoutDesconhecido;
        descricaoServico = layout.empty() ? "Layout de NFS-e da revenda não informado."
                                          : "Layout de NFS-e não suportado: [" + std::string(kdt::Trim(modeloLayout)) +
                                                "].";
        return false;
    }
    requisicao = Requisicao(codigoMunicipio, modeloLayout, empresaServico, certificado, cnpj, inscricaoMunicipal,
                            numeroNfse, serie, aedf, motivo, codigoMotivo, justificativa, observacao,
                            protocoloEmissao, urlEmissao, dataEmissao);
    net::HttpOptions opcoes;
    opcoes.AddressSetting = "NFE_SERVICO_URL_CANCEL";
    // The TLS client certificate comes from the object, while the certificado parameter is only
    // written into the XML.
    opcoes.Tls.clientCertFile = certificado_.arquivo;
    opcoes.Tls.clientCertPassword = certificado_.senha;
    // If the send throws, requisicao keeps the text that was built and resposta stays empty.
    try {
        resposta = net::Send("POST", std::string(kdt::Trim(urlCancelamento)), requisicao,
                             "application/xml; charset=utf-8", opcoes, usuario, senha)
                       .Body;
    } catch (const std::exception& e) {
        statusServico = kFalhaComunicacao;
        descricaoServico = std::string("Falha na comunicação com o serviço de NFS-e: ") + e.what();
        return false;
    }
    // Malformed XML gives a null document, handled below. The flags forbid network access while
    // parsing and keep parser messages off the error output.
    Documento doc(xmlReadMemory(resposta.data(), static_cast<int>(resposta.size()), "resposta.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    std::string status;
    std::string descricao;
    // The null test must come first, since the search needs a document. A blank status counts as
    // missing, and no later Status element is tried.
    if (!doc || !Procura(xmlDocGetRootElement(doc.get()), "Status", status) || kdt::Trim(status).empty()) {
        statusServico = kRespostaInvalida;
        descricaoServico = "Resposta do serviço de NFS-e sem status.";
        return false;
    }
    // The description is optional: when absent, descricaoServico becomes empty and the result
    // still depends on the status alone.
    Procura(xmlDocGetRootElement(doc.get()), "Descricao", descricao);
    statusServico = kdt::Trim(status);
    descricaoServico = descricao;
    // Any other status gives false, with the service's own status and description left for the
    // caller.
    return statusServico == kStatusCancelada;
}

}  // namespace dms
