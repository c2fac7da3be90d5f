// The VW leads object (TdmVeskLeadsVW): sends a lead status update of the
// dealership to the automaker's leads service as JSON over HTTP(S) and
// answers the service's reply text. The service's address and time-outs are
// server settings (vw_leads_url, vw_leads_connect_timeout_ms,
// vw_leads_timeout_ms; docs/operations.md).
#pragma once

#include <memory>
#include <string>

namespace dms {
class TAplicacao;
namespace db {
class Connection;
}
}  // namespace dms

namespace veskleadsvw {

class TdmVeskLeadsVW {
public:
    TdmVeskLeadsVW() = default;
    TdmVeskLeadsVW(const TdmVeskLeadsVW&) = delete;
    TdmVeskLeadsVW& operator=(const TdmVeskLeadsVW&) = delete;

    // Binds the object to the session's connection and reads the service's
    // settings. Raises std::runtime_error without an open connection or
    // without a configured address.
    void inicializaDM(dms::db::Connection* conexao);
    // The session's parameters, connection and id for the next calls.
    void AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, dms::db::Connection* conexao, int sessao);
    // Posts the request (a JSON object as text) and answers the reply text,
    // read as UTF-8. Raises std::runtime_error when no reply arrives or the
    // service answers an HTTP error.
    std::string Atualiza_LeadsVW(const std::string& requisicao);
    // Releases the connection; never raises.
    void finalizaDM() noexcept;

    bool Inicializado() const { return conexao_ != nullptr; }

private:
    dms::db::Connection* conexao_ = nullptr;
    std::shared_ptr<dms::TAplicacao> aplicacao_;
    int sessao_ = 0;
    std::string url_;
    int conexaoMs_ = 5000;
    int totalMs_ = 15000;
};

// The service's settings, from the running server's settings file and the
// environment (DMS_VW_LEADS_URL, ...). The address is empty when none is set.
struct ConfiguracaoLeadsVW {
    std::string url;
    int conexaoMs = 5000;
    int totalMs = 15000;
};
ConfiguracaoLeadsVW LeConfiguracao();

}  // namespace veskleadsvw
