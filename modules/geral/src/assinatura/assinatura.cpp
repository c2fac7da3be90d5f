// XML signing with the branch's certificate: the NF-e form of signature
// (dms/assinatura_xml.h) with the certificate file and password of the
// session's branch.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "dms/aplicacao.h"
#include "dms/assinatura_xml.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral1_server.h"
#include "kdt/cipher.h"
#include "kdt/strings.h"

namespace dms {

// Signs the caller's XML with the certificate of the session's company and branch. The path and
// the encrypted password come from GER_REVENDA; the path is made absolute, the password decrypted,
// and both go to AssinaXml with the XML and the tag. A missing branch, path or readable password
// ends the call before any signing.
std::string TdmGeral1Server::ExecutaAssinatura(const std::string& pXML, const std::string& pTag) {
    const auto revenda = Db().Query(
                                 "select PATH_CERTIFICADO, PASSWORD_CERTIFICADO, NFE_CERTIFICADO from GER_REVENDA "
                                 "where EMPRESA = :Empresa and REVENDA = :Revenda",
                                 {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
                             .OptionalRow();
    if (!revenda) throw std::runtime_error("Revenda da sessão não encontrada.");
    std::string arquivo = kdt::Trim((*revenda)["PATH_CERTIFICADO"].AsString());
    if (arquivo.empty()) throw std::runtime_error("A revenda não tem certificado configurado.");
    // A relative path counts from the home folder, not from the process's working directory:
    // "cert/a.pfx" becomes HomeFolder()/cert/a.pfx.
    if (std::filesystem::path(arquivo).is_relative())
        arquivo = (std::filesystem::path(TAplicacao::HomeFolder()) / arquivo).string();
    const std::string cifrada = kdt::Trim((*revenda)["PASSWORD_CERTIFICADO"].AsString());
    const std::string senha = cifrada.empty() ? std::string() : kdt::DeCript(cifrada);
    // An empty stored password is accepted and passed on empty; only a stored one that decrypts to
    // nothing is an error.
    if (!cifrada.empty() && senha.empty())
        throw std::runtime_error("A senha do certificado da revenda não pôde ser lida; grave-a de novo.");
    return AssinaXml(pXML, pTag, arquivo, senha);
}

}  // namespace dms
