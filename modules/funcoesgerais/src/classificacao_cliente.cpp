// The special-customer classification forwarders of the general-functions
// module: each runs the operation on a classification module of its own over
// the session's connection.
#include "dms/aplicacao.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/integracao_vesk_dms_funcoes_gerais.h"

namespace dms {

// The classification object lives for this one call, so nothing is carried over to the next. It
// gets the address of the session's connection and opens none here. The Componente argument is
// unnamed because it is not used.
int TdmFuncoesGeraisServer::ClassificaCliente(const Componente&, int Empresa, int Revenda, std::int64_t Cliente,
                                              const std::string& BancoDados, const std::string& DataProcessamento,
                                              int Opcao) {
    TdmIntegracaoVeskDMSFuncoesGerais classificacao;
    return classificacao.ClassificaCliente(&Db(), Empresa, Revenda, Cliente, BancoDados, DataProcessamento, Opcao);
}

bool TdmFuncoesGeraisServer::TestaParametroClassificacao(const Componente&, int Empresa, std::int64_t Cliente, int NroVeiculos,
                                                         int Aquisicao, int Condicao, const std::string& Marca,
                                                         const std::string& Modelo, const std::string& Local,
                                                         const std::string& NovoUsado, const std::string& BancoDados,
                                                         const std::string& DataProcessamento) {
    // Again a fresh object per call, and its answer is returned unchanged. This operation takes a
    // company but no branch.
    TdmIntegracaoVeskDMSFuncoesGerais classificacao;
    return classificacao.TestaParametroClassificacao(&Db(), Empresa, Cliente, NroVeiculos, Aquisicao, Condicao, Marca,
                                                     Modelo, Local, NovoUsado, BancoDados, DataProcessamento);
}

int TdmFuncoesGeraisServer::BuscaNroRevisoes(const Componente&, const std::string& Chassi, int Empresa,
                                             const std::string& DataProcessamento, int& TotalRevisoes) {
    TdmIntegracaoVeskDMSFuncoesGerais classificacao;
    // Unlike the other two forwarders, the database name comes from the application and not from
    // the caller, so Aplicacao must be set before this call. The chassis and database name also go
    // ahead of the company here. TotalRevisoes is a reference handed straight on, giving the call
    // a second result beside the returned number.
    return classificacao.BuscaNroRevisoes(&Db(), Chassi, Aplicacao->BancoDados(), Empresa, DataProcessamento,
                                          TotalRevisoes);
}

}  // namespace dms
