// The relay of the classified-ads portal through which the second general
// module still runs its credit pre-analyses, plate lookups and bank
// enrolment: one
// object per call. It keeps its own request bodies; the classified-ads
// client (dms/icarros/icarros_metodos.h) takes these services over one group
// at a time, and the last group moved deletes this file.
// Each service is a JSON post to <address>/<service> on the portal relay
// named by the server's environment (DMS_ICARROS_URL, with
// DMS_ICARROS_CONNECT_TIMEOUT_MS, default 5,000, and DMS_ICARROS_TIMEOUT_MS,
// default 30,000). The body is a JSON object with the company, the branch and
// the call's arguments; the answer is the service's JSON object ("aprovada")
// or, for services 76 and 30, the reply text itself.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace dms::db {
class Connection;
}

namespace dms {

class TPortalClassificados {
public:
    explicit TPortalClassificados(bool UtilizaiCarros);

    void SetaConexao(db::Connection& pSQLConnection, int pEmpresa, int pRevenda);

    bool AnaliseCreditoCPF(double CPF, int Empresa, int Revenda, bool& AnaliseAprovada, std::string& MensagemErro,
                           const std::string& pLocal);
    bool AnaliseCreditoRealizada(double CPF, double Cliente, int Empresa, int Revenda, bool& AnaliseAprovada,
                                 const std::string& pLocal);
    std::string ICarrosServico76(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, const std::string& pPlaca);
    std::string ICarrosServico30(db::Connection& pSQLConnection, int pEmpresa, int pRevenda, const std::string& pCNPJ,
                                 const std::string& pSistema, const std::string& pOperacao, bool pFuncionalidadesItau,
                                 bool pUsaCross_Sell);

private:
    // Posts the body to the service and answers the reply text; raises
    // std::runtime_error when the portal is off or not configured, or gives
    // no 2xx answer in time.
    std::string Posta(const std::string& servico, nlohmann::json corpo) const;
    // The same, with the reply read as a JSON object.
    nlohmann::json PostaJson(const std::string& servico, nlohmann::json corpo) const;
    bool utilizaiCarros_;
    db::Connection* conexao_ = nullptr;
    int empresa_ = 0;
    int revenda_ = 0;
};

}  // namespace dms
