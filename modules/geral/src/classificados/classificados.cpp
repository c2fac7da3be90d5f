// The classified-ads services of the second general module: one client per
// call, its outputs handed back as they come.
#include <exception>
#include <string>

#include "dms/db/connection.h"
#include "dms/geral1_server.h"
#include "dms/icarros/icarros_metodos.h"

namespace dms {

// The client object is local to the call. This service takes no connection argument, so
// SetaConexao has to come before it, as it does in AnaliseCreditoRealizada. An exception is not
// caught here and goes on to the caller.
bool TdmGeral1Server::AnaliseCreditoCPF(double CPF, int Empresa, int Revenda, bool& AnaliseAprovada,
                                        std::string& MensagemErro, const std::string& pLocal) {
    TICarrosMetodosClass cliente(true);
    cliente.SetaConexao(Db(), Empresa, Revenda);
    return cliente.AnaliseCreditoCPF(CPF, Empresa, Revenda, AnaliseAprovada, MensagemErro, pLocal);
}

// The verdict travels in AnaliseAprovada while the client's own result is returned unchanged, so a
// caller reads the two apart. There is no error text among the outputs.
bool TdmGeral1Server::AnaliseCreditoRealizada(double CPF, double Cliente, int Empresa, int Revenda,
                                              bool& AnaliseAprovada, const std::string& pLocal) {
    TICarrosMetodosClass cliente(true);
    cliente.SetaConexao(Db(), Empresa, Revenda);
    return cliente.AnaliseCreditoRealizada(CPF, Cliente, Empresa, Revenda, AnaliseAprovada, pLocal);
}

bool TdmGeral1Server::ICarrosServico60(int pEmpresa, int pRevenda, int pProposta, int pSequencia,
                                       const std::string& pOrigem, double pValVeiculo, double pValAcessorios,
                                       double pValEntrada, int pPrazo) {
    // Its error reaches the client as the call's error.
    TICarrosMetodosClass cliente(true);
    // The session's connection goes in as the first argument, as in services 61, 62, 76 and 30, so
    // these methods make no SetaConexao call.
    cliente.ICarrosServico60(Db(), pEmpresa, pRevenda, pProposta, pSequencia, pOrigem, pValVeiculo, pValAcessorios,
                             pValEntrada, pPrazo);
    // Reaching this line is the success: a failure leaves by exception, and false is never
    // returned.
    return true;
}

bool TdmGeral1Server::ICarrosServico61(int pEmpresa, int pRevenda, int pProposta, int pSequencia,
                                       const std::string& pOrigem, double pValVeiculo, double pValAcessorios,
                                       double pValEntrada, transport::Packet& pcdsPrazo, std::string& MensagemErro) {
    // A std::exception ends here and becomes the text in MensagemErro. The result is true on this
    // path as well, so a caller tells failure by MensagemErro and not by the returned value.
    try {
        TICarrosMetodosClass cliente(true);
        cliente.ICarrosServico61(Db(), pEmpresa, pRevenda, pProposta, pSequencia, pOrigem, pValVeiculo,
                                 pValAcessorios, pValEntrada, pcdsPrazo.value, MensagemErro);
    } catch (const std::exception& e) {
        MensagemErro = e.what();
    }
    return true;
}

bool TdmGeral1Server::ICarrosSimulacao61(int pEmpresa, int pRevenda, std::int64_t pCliente, int pAnoFabricacao, int pAnoModelo,
                                         int pPrazo, const std::string& pCodModelo, const std::string& pNovoUsado,
                                         double pValVeiculo, double pValAcessorios, double pValEntrada,
                                         transport::Packet& pcdsPrazo, std::string& MensagemErro) {
    // Same contract as ICarrosServico61: an exception becomes MensagemErro and the result stays
    // true. The client is given pcdsPrazo.value, the JSON inside the transport packet, not the
    // packet itself.
    try {
        TICarrosMetodosClass cliente(true);
        cliente.ICarrosSimulacao61(Db(), pEmpresa, pRevenda, pCliente, pAnoFabricacao, pAnoModelo, pPrazo, pCodModelo,
                                   pNovoUsado, pValVeiculo, pValAcessorios, pValEntrada, pcdsPrazo.value,
                                   MensagemErro);
    } catch (const std::exception& e) {
        MensagemErro = e.what();
    }
    return true;
}

bool TdmGeral1Server::ICarrosServico62(int pEmpresa, int pRevenda, const std::string& pTransacaoID, double& pValVeiculo,
                                       double& pValAcessorios, double& pValEntrada, double& pValParcela,
                                       double& pValRetFinanceiro, int& pPrazo, bool& pContratoEmitido,
                                       std::string& pTabRetorno, std::string& pPropostaItau, std::string& pSituacao,
                                       std::string& MensagemErro) {
    // Unlike service 61, this one hands back the client's own result, so false has two sources:
    // the client's answer and the catch below.
    try {
        TICarrosMetodosClass cliente(true);
        return cliente.ICarrosServico62(Db(), pEmpresa, pRevenda, pTransacaoID, pValVeiculo, pValAcessorios,
                                        pValEntrada, pValParcela, pValRetFinanceiro, pPrazo, pContratoEmitido,
                                        pTabRetorno, pPropostaItau, pSituacao, MensagemErro);
    } catch (const std::exception& e) {
        // Only the message is set here; the other outputs keep what they held when the exception
        // was thrown.
        MensagemErro = e.what();
        return false;
    }
}

// The string is the client's own answer; an exception is not turned into text here but goes on to
// the caller.
std::string TdmGeral1Server::ICarrosServico76(int pEmpresa, int pRevenda, const std::string& pPlaca) {
    TICarrosMetodosClass cliente(true);
    return cliente.ICarrosServico76(Db(), pEmpresa, pRevenda, pPlaca);
}

std::string TdmGeral1Server::ICarrosServico30(int pEmpresa, int pRevenda, const std::string& pCNPJ,
                                              const std::string& pSistema, const std::string& pOperacao,
                                              bool pFuncionalidadesItau, bool pUsaCross_Sell) {
    TICarrosMetodosClass cliente(true);
    return cliente.ICarrosServico30(Db(), pEmpresa, pRevenda, pCNPJ, pSistema, pOperacao, pFuncionalidadesItau,
                                    pUsaCross_Sell);
}

}  // namespace dms
