// Schema validation with libxml2 and the test certificates.
#include "dms/testing/esquema_xml.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dms::testing {

namespace {

// libxml2 calls this back for each message, with the std::string passed to xmlSchemaSetValidErrors
// as the context. Messages are joined in the order they come; one longer than 1023 bytes is cut by
// vsnprintf, which still ends it with a null.
void Junta(void* contexto, const char* formato, ...) {
    auto* texto = static_cast<std::string*>(contexto);
    char linha[1024];
    va_list args;
    va_start(args, formato);
    std::vsnprintf(linha, sizeof linha, formato, args);
    va_end(args);
    *texto += linha;
}

// ErroEsquema holds this mutex from the schema lookup to the end of the validation, because the
// map inside Esquema has no lock of its own.
std::mutex& Trava() {
    static std::mutex trava;
    return trava;
}

// Parses each schema file once and keeps it by path. The map owns the schemas for the rest of the
// process, so callers must not free the result. A schema that fails to parse throws before it is
// stored, so the next call tries the file again. Call it with Trava() held.
xmlSchema* Esquema(const std::string& caminho) {
    static std::map<std::string, xmlSchema*> esquemas;
    auto it = esquemas.find(caminho);
    if (it != esquemas.end()) return it->second;
    xmlSchemaParserCtxt* parser = xmlSchemaNewParserCtxt(caminho.c_str());
    xmlSchema* esquema = parser ? xmlSchemaParse(parser) : nullptr;
    if (parser) xmlSchemaFreeParserCtxt(parser);
    if (!esquema) throw std::runtime_error("Esquema ilegível: " + caminho);
    esquemas[caminho] = esquema;
    return esquema;
}

// Gives the exit status of the shell command: on Linux a wait status of 256 becomes 1. A shell
// ended by a signal gives -1, so comparing with 0 covers both kinds of failure.
int Roda(const std::string& comando) {
    const int r = std::system(comando.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

}  // namespace

// An empty result means the signature verified against the test CA; any other exit status gives
// the error text. Every call writes the same recebido.xml, so the lock must last until xmlsec1 has
// read it.
std::string VerificaAssinatura(const std::string& documento, const std::string& elemento) {
    static std::mutex trava;
    std::lock_guard guarda(trava);
    const std::string arquivo = Certificados().pasta + "/recebido.xml";
    // The temporary stream closes at the end of this statement, so the whole document is on disk
    // before the command starts.
    std::ofstream(arquivo, std::ios::binary) << documento;
    // With no DTD, xmlsec1 has to be told which element's Id attribute is an XML ID, or a
    // signature reference such as #abc would not resolve.
    const int r = Roda("xmlsec1 --verify --trusted-pem '" + Certificados().ca + "' --id-attr:Id " + elemento + " '" +
                       arquivo + "' >/dev/null 2>&1");
    return r == 0 ? "" : "Assinatura inválida em " + elemento;
}

// DMS_XSD_DIR is a string literal joined at compile time, so another folder takes a rebuild.
std::string PastaEsquemasNfe() { return DMS_XSD_DIR "/nfe-PL_009_V4"; }

// One file stands for the whole package. The error_code overload turns a file system error into
// false instead of an exception.
bool EsquemasNfeDisponiveis() {
    std::error_code erro;
    return std::filesystem::is_regular_file(PastaEsquemasNfe() + "/nfe_v4.00.xsd", erro);
}

std::string AvisoSemEsquemasNfe() {
    return "NF-e schema checks skipped: the tax authority's NF-e 4.00 schema package (PL_009_V4) is not in " +
           PastaEsquemasNfe() + "; point the build setting DMS_XSD_DIR at the folder that holds nfe-PL_009_V4 "
           "(cmake -DDMS_XSD_DIR=<folder>)";
}

// Returns "" for a valid document, and also when the package is absent and the check is skipped. A
// name without a slash belongs to the package: "nfe_v4.00.xsd" becomes
// DMS_XSD_DIR/nfe-PL_009_V4/nfe_v4.00.xsd, while "/tmp/a.xsd" is used as it stands.
std::string ErroEsquema(const std::string& esquema, const std::string& xml) {
    const bool doPacote = esquema.find('/') == std::string::npos;
    if (doPacote && !EsquemasNfeDisponiveis()) {
        static std::once_flag aviso;
        std::call_once(aviso, [] { std::fprintf(stderr, "%s\n", AvisoSemEsquemasNfe().c_str()); });
        return "";
    }
    const std::string caminho = doPacote ? PastaEsquemasNfe() + "/" + esquema : esquema;
    std::lock_guard trava(Trava());
    xmlSchema* s = Esquema(caminho);
    std::string erros;
    xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "documento.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return "documento mal formado";
    xmlSchemaValidCtxt* ctx = xmlSchemaNewValidCtxt(s);
    // Errors and warnings go to the same text, so the text alone does not mean failure; the return
    // code below decides.
    xmlSchemaSetValidErrors(ctx, Junta, Junta, &erros);
    const int r = xmlSchemaValidateDoc(ctx, doc);
    xmlSchemaFreeValidCtxt(ctx);
    xmlFreeDoc(doc);
    if (r == 0) return "";
    return erros.empty() ? "inválido" : erros;
}

const std::string& CertificadosTeste::SenhaCliente() {
    static const std::string senha = "s3nh@ do certificado";
    return senha;
}

// Built on the first call and shared by the whole process. If a step throws, the static stays
// uninitialised and the next call starts over in a new folder.
const CertificadosTeste& Certificados() {
    // The folder goes when the process ends.
    struct Pasta {
        CertificadosTeste c;
        ~Pasta() {
            std::error_code erro;
            std::filesystem::remove_all(c.pasta, erro);
        }
    };
    // The lambda's result initialises the member c directly. A temporary Pasta here would delete
    // the folder in its destructor.
    static const Pasta certificados{[] {
        CertificadosTeste c;
        // mkdtemp overwrites the X characters in place, so this must be a writable array.
        char modelo[] = "/tmp/dms-certificados-XXXXXX";
        if (!::mkdtemp(modelo)) throw std::runtime_error("mkdtemp");
        c.pasta = modelo;
        c.ca = c.pasta + "/ca.pem";
        c.servidorCert = c.pasta + "/servidor.pem";
        c.servidorChave = c.pasta + "/servidor.key";
        c.clientePfx = c.pasta + "/cliente.pfx";
        c.clientePem = c.pasta + "/cliente.pem";
        ::setenv("DMS_SENHA_PFX_TESTE", CertificadosTeste::SenhaCliente().c_str(), 1);
        const std::string q = " >/dev/null 2>&1";
        const std::string cd = "cd '" + c.pasta + "' && ";
        const bool ok = Roda(cd +
                             "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                             "-subj '/CN=Autoridade de Teste'" +
                             q) == 0 &&
                        Roda(cd +
                             "openssl req -newkey rsa:2048 -nodes -keyout servidor.key -out servidor.csr "
                             "-subj '/CN=localhost'" +
                             q) == 0 &&
                        Roda(cd +
                             "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext.cnf && openssl x509 -req "
                             "-in servidor.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out servidor.pem -days 2 "
                             "-extfile ext.cnf" +
                             q) == 0 &&
                        Roda(cd +
                             "openssl req -newkey rsa:2048 -nodes -keyout cliente.key -out cliente.csr "
                             "-subj '/CN=Revenda Demo:12345678000195'" +
                             q) == 0 &&
                        Roda(cd +
                             "openssl x509 -req -in cliente.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                             "-out cliente.pem -days 2" +
                             q) == 0 &&
                        Roda(cd +
                             "openssl pkcs12 -export -in cliente.pem -inkey cliente.key -out cliente.pfx "
                             "-passout env:DMS_SENHA_PFX_TESTE" +
                             q) == 0;
        ::unsetenv("DMS_SENHA_PFX_TESTE");
        if (!ok) throw std::runtime_error("Certificados de teste não puderam ser gerados.");
        return c;
    }()};
    return certificados.c;
}

// Packs the same client key and certificate as clientePfx, plus the CA certificate through
// -certfile. The file sits in the folder of Certificados() and is removed with it.
const std::string& ClientePfxComCadeia() {
    static const std::string arquivo = [] {
        const CertificadosTeste& c = Certificados();
        const std::string pfx = c.pasta + "/cliente-cadeia.pfx";
        ::setenv("DMS_SENHA_PFX_TESTE", CertificadosTeste::SenhaCliente().c_str(), 1);
        const bool ok = Roda("cd '" + c.pasta +
                             "' && openssl pkcs12 -export -in cliente.pem -inkey cliente.key -certfile ca.pem "
                             "-out cliente-cadeia.pfx -passout env:DMS_SENHA_PFX_TESTE >/dev/null 2>&1") == 0;
        ::unsetenv("DMS_SENHA_PFX_TESTE");
        if (!ok) throw std::runtime_error("Certificado de teste com a cadeia não pôde ser gerado.");
        return pfx;
    }();
    return arquivo;
}

}  // namespace dms::testing
