// Validation of XML documents against the schemas of the NF-e standard
// (libxml2), and test certificates made with the openssl tool.
#pragma once

#include <string>

namespace dms::testing {

// The folder of the NF-e 4.00 schema package (nfe-PL_009_V4 inside the
// build setting DMS_XSD_DIR).
std::string PastaEsquemasNfe();
// Whether that package is there.
bool EsquemasNfeDisponiveis();
// The message of the skipped schema checks: where the package was looked
// for and the setting that points the build at it.
std::string AvisoSemEsquemasNfe();
// "" when xml is valid against the schema file (a name inside the package, or
// a path), otherwise the validator's messages. Parsed schemas are kept.
// Without the package a check by name is skipped: "" (and the message of
// AvisoSemEsquemasNfe on the error output, once per program).
std::string ErroEsquema(const std::string& esquema, const std::string& xml);

// "" when the first signature of the document (over the element named
// elemento, by its Id) verifies with xmlsec1 against the test authority.
std::string VerificaAssinatura(const std::string& documento, const std::string& elemento);

// A folder of its own with a test authority (ca.pem), a server certificate
// for "localhost"/127.0.0.1 signed by it (servidor.pem, servidor.key) and a
// client certificate as PKCS#12 (cliente.pfx with SenhaCliente(), and
// cliente.pem for xmlsec1 --trusted-pem). Made once per process.
struct CertificadosTeste {
    std::string pasta;
    std::string ca, servidorCert, servidorChave, clientePfx, clientePem;
    static const std::string& SenhaCliente();
};
const CertificadosTeste& Certificados();

// A PKCS#12 file that holds its chain: the client's key and certificate of
// Certificados() together with the test authority's certificate, with the
// password SenhaCliente(). Made once per process in the same folder.
const std::string& ClientePfxComCadeia();

}  // namespace dms::testing
