// XML signing in the NF-e form, made in process with libxmlsec1 and its
// OpenSSL engine.
#include "dms/assinatura_xml.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <openssl/x509.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/keys.h>
#include <xmlsec/openssl/x509.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include "kdt/strings.h"

namespace dms {

namespace {

// libxml2 and xmlsec take xmlChar, an unsigned char type, so the literals and strings passed to
// them below need this cast; the bytes are read as UTF-8.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// libxml2 and xmlsec are set up once for the process and stay up.
void IniciaXmlSec() {
    // The lambda reports failure through erro instead of throwing, so call_once counts the set-up
    // as done either way. A failed set-up is therefore not tried again: later calls find the same
    // text in erro and raise it too.
    static std::once_flag once;
    static std::string erro;
    std::call_once(once, [] {
        xmlInitParser();
        // With the library's error printing off, a failure shows only in the return values, so
        // each xmlsec call that can fail has to be checked.
        xmlSecErrorsDefaultCallbackEnableOutput(0);
        if (xmlSecInit() < 0)
            erro = "xmlsec não pôde ser iniciado.";
        else if (xmlSecCheckVersion() != 1)
            erro = "Versão incompatível da biblioteca xmlsec.";
        else if (xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
            erro = "O motor de criptografia do xmlsec não pôde ser iniciado.";
    });
    if (!erro.empty()) throw std::runtime_error(erro);
}

// The three deleters let AssinaXml and SoCertificadoDoSignatario throw at any step without leaking
// the C objects they hold.
struct LiberaDoc {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct LiberaDados {
    void operator()(xmlSecKeyData* d) const { xmlSecKeyDataDestroy(d); }
};
struct LiberaCtx {
    void operator()(xmlSecDSigCtx* c) const { xmlSecDSigCtxDestroy(c); }
};

// Depth-first search in document order over no, its descendants and its following siblings. It
// compares the local name, so a namespace prefix or default namespace makes no difference. In
// enviNFe > NFe > infNFe, a search for infNFe visits the three in that order; with several matches
// the first one is returned.
xmlNode* AchaElemento(xmlNode* no, const std::string& nome) {
    for (xmlNode* n = no; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (nome == reinterpret_cast<const char*>(n->name)) return n;
        if (xmlNode* achado = AchaElemento(n->children, nome)) return achado;
    }
    return nullptr;
}

// The key's certificates become its own certificate alone: a PKCS#12 file
// may hold the chain (the library lists the authorities' certificates before
// the signer's), and the signature's X509Data carries exactly one
// X509Certificate, the signer's, the one that matches the private key.
void SoCertificadoDoSignatario(xmlSecKey* chave, const std::string& arquivo) {
    // Both pointers are borrowed from the key: dados belongs to chave and proprio to dados. The
    // adoption at the end destroys that old data, which is why copies are made before it.
    xmlSecKeyData* dados = xmlSecKeyGetData(chave, xmlSecOpenSSLKeyDataX509Id);
    X509* proprio = dados ? xmlSecOpenSSLKeyDataX509GetKeyCert(dados) : nullptr;
    if (!proprio)
        throw std::runtime_error("O certificado " + arquivo + " não traz o certificado da chave privada.");
    std::unique_ptr<xmlSecKeyData, LiberaDados> so(xmlSecKeyDataCreate(xmlSecOpenSSLKeyDataX509Id));
    if (!so) throw std::runtime_error("Falha ao montar a assinatura.");
    // The key's certificate, and the same one as the only one written.
    for (const bool daChave : {true, false}) {
        // Each adopt call takes ownership of the certificate it is given, so the two roles need a
        // duplicate each.
        X509* copia = X509_dup(proprio);
        const int r = !copia    ? -1
                      : daChave ? xmlSecOpenSSLKeyDataX509AdoptKeyCert(so.get(), copia)
                                : xmlSecOpenSSLKeyDataX509AdoptCert(so.get(), copia);
        if (r < 0) {
            // A refused adoption leaves the copy with this function, so it is freed here;
            // X509_free accepts the null of a failed X509_dup.
            X509_free(copia);
            throw std::runtime_error("Falha ao montar a assinatura.");
        }
    }
    // Takes the place of the key's certificates read from the file.
    if (xmlSecKeyAdoptData(chave, so.get()) < 0) throw std::runtime_error("Falha ao montar a assinatura.");
    (void)so.release();
}

}  // namespace

std::string AssinaXml(const std::string& pXML, const std::string& pTag, const std::string& pArquivo,
                      const std::string& pSenha) {
    IniciaXmlSec();
    // No network and no entity expansion: the document is outside input.
    std::unique_ptr<xmlDoc, LiberaDoc> doc(
        xmlReadMemory(pXML.data(), static_cast<int>(pXML.size()), "assinatura.xml", nullptr, XML_PARSE_NONET));
    if (!doc || !xmlDocGetRootElement(doc.get())) throw std::runtime_error("XML inválido para assinatura.");
    xmlNode* no = AchaElemento(xmlDocGetRootElement(doc.get()), pTag);
    if (!no) throw std::runtime_error("Elemento " + pTag + " não encontrado no XML.");
    // The Id attribute gives the reference its target: an Id of NFe123 becomes the URI #NFe123. A
    // missing attribute and an empty one are refused with the same message.
    xmlAttr* atributo = xmlHasProp(no, X("Id"));
    if (!atributo) throw std::runtime_error("Elemento " + pTag + " sem o atributo Id.");
    xmlChar* valor = xmlNodeListGetString(doc.get(), atributo->children, 1);
    const std::string id = valor ? reinterpret_cast<const char*>(valor) : "";
    // The string from xmlNodeListGetString is a separate allocation, copied into id first and then
    // freed with the library's own function.
    xmlFree(valor);
    if (id.empty()) throw std::runtime_error("Elemento " + pTag + " sem o atributo Id.");
    // Without a DTD, libxml2 does not know that Id is of type ID. Registering it lets the #id
    // reference find the element when signing.
    if (!xmlGetID(doc.get(), X(id.c_str()))) xmlAddID(nullptr, doc.get(), X(id.c_str()), atributo);

    // From here an unsigned template is built inside the document, and xmlSecDSigCtxSign later
    // fills in its digest, signature value and certificate. Once linked, the node belongs to doc
    // and is freed with it.
    xmlNode* assinatura =
        xmlSecTmplSignatureCreate(doc.get(), xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
    if (!assinatura) throw std::runtime_error("Falha ao montar a assinatura.");
    // A root element can have no sibling element, so its signature becomes its last child.
    // Otherwise the signature follows the signed element: inside NFe, it comes right after infNFe.
    if (no == xmlDocGetRootElement(doc.get()))
        xmlAddChild(no, assinatura);
    else
        xmlAddNextSibling(no, assinatura);
    const std::string uri = "#" + id;
    xmlNode* referencia =
        xmlSecTmplSignatureAddReference(assinatura, xmlSecTransformSha1Id, nullptr, X(uri.c_str()), nullptr);
    // The transforms run in the order they are added. The enveloped one leaves the signature out
    // of the digested content, which matters when it sits inside the signed element;
    // canonicalisation then turns the remaining nodes into bytes.
    if (!referencia || !xmlSecTmplReferenceAddTransform(referencia, xmlSecTransformEnvelopedId) ||
        !xmlSecTmplReferenceAddTransform(referencia, xmlSecTransformInclC14NId))
        throw std::runtime_error("Falha ao montar a assinatura.");
    xmlNode* keyInfo = xmlSecTmplSignatureEnsureKeyInfo(assinatura, nullptr);
    xmlNode* x509 = keyInfo ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
    if (!x509 || !xmlSecTmplX509DataAddCertificate(x509)) throw std::runtime_error("Falha ao montar a assinatura.");

    std::unique_ptr<xmlSecDSigCtx, LiberaCtx> ctx(xmlSecDSigCtxCreate(nullptr));
    if (!ctx) throw std::runtime_error("Falha ao montar a assinatura.");
    // The context owns signKey and destroys it with itself, so a throw in the steps that follow
    // does not leak the private key.
    ctx->signKey =
        xmlSecCryptoAppKeyLoad(pArquivo.c_str(), xmlSecKeyDataFormatPkcs12, pSenha.c_str(), nullptr, nullptr);
    if (!ctx->signKey)
        throw std::runtime_error("Não foi possível ler o certificado " + pArquivo + " (arquivo ou senha inválidos).");
    // Must come before signing, because the X509Data written by the signing step is taken from the
    // certificates the key holds at that moment.
    SoCertificadoDoSignatario(ctx->signKey, pArquivo);
    if (xmlSecDSigCtxSign(ctx.get(), assinatura) < 0) throw std::runtime_error("Falha ao assinar o XML.");

    // The whole document when the caller sent a declaration, the root element otherwise.
    const bool declaracao = kdt::Trim(pXML).rfind("<?xml", 0) == 0;
    std::string saida;
    if (declaracao) {
        xmlChar* buffer = nullptr;
        int tamanho = 0;
        xmlDocDumpMemoryEnc(doc.get(), &buffer, &tamanho, "UTF-8");
        if (buffer) saida.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(tamanho));
        xmlFree(buffer);
    } else {
        // The last two zeros mean no indent level and no formatting. Added white space inside the
        // signed element would change its digest and break the signature.
        xmlBuffer* buffer = xmlBufferCreate();
        xmlNodeDump(buffer, doc.get(), xmlDocGetRootElement(doc.get()), 0, 0);
        saida.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                     static_cast<std::size_t>(xmlBufferLength(buffer)));
        xmlBufferFree(buffer);
    }
    return saida;
}

}  // namespace dms
