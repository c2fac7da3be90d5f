// The NFS-e library (VeskDmsNfseCon): cancels a service invoice at the
// municipality's service. Every setting is an argument; nothing is kept
// between calls. One municipal layout is spoken, "DMS-XML"
// (docs/nfse-cancellation.md): an XML request posted over HTTPS with HTTP
// Basic authentication and the branch's client certificate, and an XML answer
// with a status and a description; status "101" means cancelled.
#pragma once

#include <string>

namespace dms {

// The client certificate the library presents: the branch's PKCS#12 file and
// its password (in place of the certificate store entry that argument 4
// names).
struct CertificadoNfse {
    std::string arquivo;
    std::string senha;
};

class VeskDmsNfseCon {
public:
    // The statuses of failures of the library itself.
    static constexpr const char* kFalhaComunicacao = "9000";  // no answer, TLS, HTTP error
    static constexpr const char* kLayoutDesconhecido = "9001";
    static constexpr const char* kSemEndereco = "9002";        // no cancellation address
    static constexpr const char* kRespostaInvalida = "9003";   // an answer without status
    // The layout this library speaks and its status of a cancelled NFS-e.
    static constexpr const char* kLayoutDmsXml = "DMS-XML";
    static constexpr const char* kStatusCancelada = "101";

    explicit VeskDmsNfseCon(CertificadoNfse certificado);

    // True when the municipal service cancelled the NFS-e. statusServico and
    // descricaoServico get the service's status and description (or the
    // library's own failure); requisicao gets the request sent and resposta
    // the answer received. The password goes only into the request's
    // authorisation and is never logged.
    bool CancelaNFSe(const std::string& codigoMunicipio, const std::string& modeloLayout,
                     const std::string& empresaServico, const std::string& certificado, const std::string& cnpj,
                     const std::string& inscricaoMunicipal, const std::string& numeroNfse,
                     const std::string& serie, const std::string& aedf, const std::string& usuario,
                     const std::string& senha, const std::string& motivo, const std::string& codigoMotivo,
                     const std::string& justificativa, const std::string& observacao,
                     const std::string& protocoloEmissao, const std::string& urlCancelamento,
                     const std::string& urlEmissao, double dataEmissao, std::string& requisicao,
                     std::string& statusServico, std::string& descricaoServico, std::string& resposta);

private:
    CertificadoNfse certificado_;
};

}  // namespace dms
