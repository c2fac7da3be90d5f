// The automaker parts-and-service package object (TdmPPSO): price queries
// of parts and services by chassis or by vehicle parameters on the
// automaker's parts-and-service service (PPS), its version and a
// communication test, and the reading of an answer into a client data
// packet. The service's address and credentials are server settings
// (pps_url, pps_usuario, pps_senha, pps_connect_timeout_ms, pps_timeout_ms);
// the request and answer forms are in docs/pps-automaker-queries.md.
#pragma once

#include <memory>
#include <string>

namespace dms {
class TAplicacao;
namespace db {
class Connection;
}
}  // namespace dms

namespace veskppso {

class TdmPPSO {
public:
    // The owner is the module that keeps the object; it is not used.
    explicit TdmPPSO(void* owner = nullptr);
    TdmPPSO(const TdmPPSO&) = delete;
    TdmPPSO& operator=(const TdmPPSO&) = delete;
    ~TdmPPSO();

    // The session the object serves, once, right after creation.
    void InicializaBPL(int sessao);
    // The session's parameters and connection for the next operation.
    void AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, dms::db::Connection* conexao);
    // Lets go of the parameters and the connection; never raises.
    void LimpaSQLConnection() noexcept;
    // Ends the object's work; never raises.
    void FinalizaDM() noexcept;

    // Prices by chassis. pChassi comes back trimmed and in capitals,
    // pxmlEnvio with the request sent; answers the service's XML answer.
    // pOpcao1, pOpcao2 and pOpcao3 are sent only when they are not -1, empty
    // and -1.
    std::string ConsultaPPSChassi(std::string& pChassi, std::string& pxmlEnvio, int pContato, int pSolicitacao,
                                  bool pEhAmarok, int pOpcao1, const std::string& pOpcao2, int pOpcao3,
                                  bool pPvPrecoSiteVW);
    // Prices by vehicle parameters (pDtaFab in days since 30/12/1899, 0 for
    // none); pxmlEnvio comes back with the request sent.
    std::string ConsultaPPSParametros(std::string& pxmlEnvio, const std::string& pModeloVeiculo,
                                      const std::string& pModeloServico, const std::string& pMotor,
                                      const std::string& pCombustivel, const std::string& pCambio,
                                      const std::string& pCategoria, double pDtaFab, int pAnoFabIni, int pAnoFabFim,
                                      int pAnoModIni, int pAnoModFim, int pContato, int pSolicitacao, bool pEconomico,
                                      bool pPvPrecoSiteVW);
    // Whether the service reports this program's price tables as current;
    // a true answer is kept for the object's life unless pForca asks again.
    bool ConsultaVersaoPPS(bool pForca);
    // "OK", or the reason the service could not be reached.
    std::string TestaComunicacaoPPS();
    // Address, user, session and last known version, one per line (never
    // the password).
    std::string InformacaoSistemaPPS();
    // An XML answer as a client data packet in JSON: each element child of
    // the root that has element children is a row, each of their children a
    // text field named after it.
    std::string XMLToDataset(const std::string& pXML);

private:
    struct Configuracao;
    const Configuracao& Servico();
    // One request to the service's route; the reply body.
    std::string Pede(const std::string& verbo, const std::string& rota, const std::string& xml);
    void ExigeSessao() const;

    int sessao_ = 0;
    bool finalizado_ = false;
    std::shared_ptr<dms::TAplicacao> aplicacao_;
    dms::db::Connection* conexao_ = nullptr;
    std::unique_ptr<Configuracao> configuracao_;
    std::string versao_;
    bool versaoAtual_ = false;
};

}  // namespace veskppso
