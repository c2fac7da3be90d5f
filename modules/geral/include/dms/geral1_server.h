// The second general module of each session: user, group, menu and
// function maintenance, free report queries, the batched query, audit
// triggers, XML signing and the remote administration of the server.
#pragma once

#include <memory>
#include <string>

#include "dms/ds_server_module.h"

namespace dms {

class TdmGeral1Server : public ServerModuleOf<TdmGeral1Server> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // --- users, groups, menus, functions, queries and classified ads (begin) ---
    TdmGeral1Server();
    ~TdmGeral1Server() override;

    // A client's statement read in batches of pMaxReg rows: the first call
    // (pContinuacao false) opens it on a private connection; every call
    // answers the next batch in pcds and true once every row was delivered
    // (the query and its connection are closed then). An error raises, after
    // the query and its connection are closed.
    bool ConsultaSobDemanda(const std::string& pSQL, int pMaxReg, bool pContinuacao, transport::Packet& pcds);
    // Replaces the user's functions by the comma-separated list, all or
    // nothing; "" or the error's message.
    std::string GravaFuncaoUsuario(const std::string& pLista, int pUsuario);

    // Credit pre-analysis, plate lookup, bank enrolment and vehicle
    // financing of the classified-ads site, one classified-ads client per
    // call.
    bool AnaliseCreditoCPF(double CPF, int Empresa, int Revenda, bool& AnaliseAprovada, std::string& MensagemErro,
                           const std::string& pLocal);
    bool AnaliseCreditoRealizada(double CPF, double Cliente, int Empresa, int Revenda, bool& AnaliseAprovada,
                                 const std::string& pLocal);
    bool ICarrosServico60(int pEmpresa, int pRevenda, int pProposta, int pSequencia, const std::string& pOrigem,
                          double pValVeiculo, double pValAcessorios, double pValEntrada, int pPrazo);
    bool ICarrosServico61(int pEmpresa, int pRevenda, int pProposta, int pSequencia, const std::string& pOrigem,
                          double pValVeiculo, double pValAcessorios, double pValEntrada, transport::Packet& pcdsPrazo,
                          std::string& MensagemErro);
    bool ICarrosSimulacao61(int pEmpresa, int pRevenda, std::int64_t pCliente, int pAnoFabricacao, int pAnoModelo, int pPrazo,
                            const std::string& pCodModelo, const std::string& pNovoUsado, double pValVeiculo,
                            double pValAcessorios, double pValEntrada, transport::Packet& pcdsPrazo,
                            std::string& MensagemErro);
    bool ICarrosServico62(int pEmpresa, int pRevenda, const std::string& pTransacaoID, double& pValVeiculo,
                          double& pValAcessorios, double& pValEntrada, double& pValParcela, double& pValRetFinanceiro,
                          int& pPrazo, bool& pContratoEmitido, std::string& pTabRetorno, std::string& pPropostaItau,
                          std::string& pSituacao, std::string& MensagemErro);
    std::string ICarrosServico76(int pEmpresa, int pRevenda, const std::string& pPlaca);
    std::string ICarrosServico30(int pEmpresa, int pRevenda, const std::string& pCNPJ, const std::string& pSistema,
                                 const std::string& pOperacao, bool pFuncionalidadesItau, bool pUsaCross_Sell);
    // --- users, groups, menus, functions, queries and classified ads (end) ---

    // --- audit triggers, XML signing and remote administration (begin) ---
    // Installs an audit trigger on the session's database; "" or the error.
    std::string CriaGatilho(const std::string& pGatilho, const std::string& pTabela, const std::string& pTipo,
                            const std::string& pCampos, const std::string& pBancoDados);
    // Signs pXML (XML-DSig, enveloped) at the element pTag with the
    // certificate of the session's branch; answers the signed XML.
    std::string ExecutaAssinatura(const std::string& pXML, const std::string& pTag);
    // The connected-users list as a data packet.
    transport::Packet RetornaListaUsuariosServer();
    // The server's load figures, build date, version and start time.
    void RetornaValoresServer(int& pMemoria, int& pThreads, std::string& pDtaBuild, std::string& pVersao,
                              std::string& pHoraInicServer);
    // Ends another session (administrators only).
    void KickUser(int pUsuario);
    // The SQL trace of a session: one's own, or another's for an administrator.
    void HabilitaMonitor(bool pAtivar, const std::string& pID);
    bool MostraMonitor(const std::string& pID, transport::Bytes& pFileStr);
    // --- audit triggers, XML signing and remote administration (end) ---

private:
    // The method tables of the module's source files, joined by OwnMethods.
    static const transport::MethodTable& MetodosGeral1();
    static const transport::MethodTable& MetodosAdministracao();

    // --- users, groups, menus, functions, queries and classified ads, private (begin) ---
    // Closes the batched query and frees its private connection; never raises.
    void FechaConsultaSobDemanda() noexcept;

    std::unique_ptr<db::Connection> SQLConnAux;             // the batched query's private connection
    std::unique_ptr<db::SQLDataSet> sdsConsultaSobDemanda;  // the batched query, on SQLConnAux
    // --- users, groups, menus, functions, queries and classified ads, private (end) ---

    // --- audit triggers, XML signing and remote administration, private (begin) ---
    // Whether an administrator of the server's settings was verified in the
    // calling session.
    bool AdministradorVerificado();
    // Refuses an administration request: a server-log line and an error.
    [[noreturn]] void RecusaAdministracao(const std::string& pRotina, const std::string& pMotivo);
    // --- audit triggers, XML signing and remote administration, private (end) ---
};

}  // namespace dms
