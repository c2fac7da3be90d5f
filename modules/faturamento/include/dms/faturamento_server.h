// The billing registry module of each session: customers, payment
// conditions, fiscal operations and the other billing registries, with the
// billing business object (TddmFaturamentoBD) that CriadmServer creates; its
// methods check NF-e access keys, ask the business object whether an issued
// invoice may still change, list a customer's agreements, route expense
// approvals and compute the expense budget figures. Reached only by clients.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dms/ds_server_module.h"
#include "dms/transport/values.h"

namespace rzfaturamento01 {
class TddmFaturamentoBD;
}

namespace dms {

class TdmFaturamentoServer : public ServerModuleOf<TdmFaturamentoServer> {
public:
    TdmFaturamentoServer();
    // Finalises and frees the billing object; never raises.
    ~TdmFaturamentoServer() override;

    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // The billing object for an operation that needs it. Raises
    // std::runtime_error when it is missing: CriadmServer has not run in the
    // session, or the creation failed (the message then carries that
    // failure's reason).
    rzfaturamento01::TddmFaturamentoBD& FaturamentoBD();

    // --- invoice checks ---------------------------------------------------------
    // Whether the 44-digit access key belongs to the invoice described (state,
    // year-month, customer's tax id, model, series, number) and carries a
    // valid check digit; otherwise False with the labels of the parts that
    // differ in pMensagem. A number that is not an integer raises.
    bool ValidarChaveNFe(const std::string& pChaveNFe, const std::string& pUFCliente, const std::string& pAnoMes,
                         const std::string& pModeloNFe, const std::string& pSerieNota, const std::string& pNumeroNota,
                         std::int64_t pCliente, std::string& pMensagem);
    // The business object's answer whether the issued invoice may still be
    // changed (0: it may; docs/billing-registry.md lists the codes), with its
    // text in pMensagem. The connection argument is not used: the session's
    // connection always serves.
    int ValidarAlteracaoNotaFiscal(int pEmpresa, int pRevenda, int pNumeroNotaFiscal, int pContador,
                                   const std::string& pSerie, const std::string& pTipoTransacao,
                                   const Componente& Conexao, std::string& pMensagem);
    // The customer's agreements valid on the processing date, each followed
    // by ";" ("" for any type other than "C").
    std::string BuscaConvenio(int pEmpresa, int pRevenda, std::int64_t pCliente, const std::string& pTipo);
    // Branch, origin and department of the invoice of that access key; False
    // when none was found (or on any error).
    bool BuscaDadosNotaOrigem(const std::string& pChaveNFe, std::string& pRevenda, std::string& pOrigem,
                              std::string& pDepto);

    // --- expense approval routing ---------------------------------------------
    // The approvers of an amount for a cost centre: user codes joined by ";".
    std::string BuscaUsuarioPorAlcada(int PEmpresa, int pRevenda, int pCentro_Custo, double pValor,
                                      bool pValidaUsuario);
    // Sends the approval requests of a process; the problems met, one a line.
    std::string EnviaMensagemPoliticaAlcada(int pEmpresa, int pRevenda, transport::Packet& pDataset, int pDepartamento,
                                            int pNroProcesso, int pOrigem, double pValorOc, bool pUsaAprovacaoCompleta);
    // Records one approver of an apportionment line, or updates its situation.
    void GravaAprovadores(int PEmpresa, int PRevenda, int PNroProcesso, int PCentroCusto, int PSequencia,
                          int PUsuarioAprov, int PRevendaCC, const std::string& PSituacao);
    // Whether every approver of the amount (its level and the higher ones)
    // has approved; False when the amount has no approver at all.
    bool TodosUsuariosAprovaram(int PEmpresa, int PRevendaCC, int PCentroCusto, int PNroProcesso,
                                double PValLancamento);

    // --- expense budget checks and deductions ------------------------------------
    // Committed amount, budget and balance of the processing month.
    void RetornaValDespesa(int pEmpresa, int pRevenda, int pDepartamento, int pOrigem, int pCentroCusto, int pProcesso,
                           double& pValLanc, double& pValOrc, double& pValSaldo);
    // "L" free, "A" alert (a message goes to the origin's alert user), "B" blocked.
    std::string VerificaPercentual(int pEmpresa, int pRevenda, int pOrigem, int pNroProcesso, double pValor,
                                   double pValOrc);
    // The deductions to take off an apportioned expense's gross amount.
    double AcumularDeducoesRateioDespesa(int PEmpresa, int PRevenda, int Pcontato, bool PAcumulaValoresImpostos,
                                         bool PContabilizaPeloConciliador, bool PCalculaLiquido, bool PAbateISS,
                                         bool PAbatePCC, double PValorIR, double PValorINSSRet, double PValorISSRet,
                                         double PValorISSQN, double PValorPISST, double PValorCOFINSST,
                                         double PValorCSLL, double PValorDesconto);
    // Whether the branch's accounting goes through the reconciler.
    bool VerificaSeContabilizaPeloConciliador(int PEmpresa, int PRevenda);

    // Owned; made by CriadmServer (missing when that failed).
    std::unique_ptr<rzfaturamento01::TddmFaturamentoBD> ddmFaturamentoBDBPL;
    // Why the last creation of the billing object failed ("" when it did not).
    std::string sPvErroCriacaoFaturamentoBD;

private:
    // Creates the billing object and initialises it with the session connection.
    void OnCriadmServer() override;
    // Writes one unread internal message from the session's user.
    void GravaMensagemDespesa(int pUsuarioDestino, const std::string& pAssunto, const std::string& pMensagem);
};

// The catalogue of providers of the billing registry module.
std::vector<ProviderRow> FaturamentoCadastrosProvedores();

// Whether the 44-digit access key's last digit is its modulo-11 check digit
// over positions 1 to 43 (weights 2 to 9 from the right; a remainder of 0 or
// 1 gives 0).
bool DigitoChaveNFeValido(const std::string& pChaveNFe);

}  // namespace dms
