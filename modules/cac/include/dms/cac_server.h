// The CRM module of each session: customer-care contacts, measures and lead
// bookkeeping over the CRM business object (TddmCRMBD), which CriadmServer
// creates. Other modules reach the session's instance through
// RetornadmCACServer.
#pragma once

#include <memory>
#include <string>

#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace rzcrm01 {
class TddmCRMBD;
}
namespace veskleadsvw {
class TdmVeskLeadsVW;
}

namespace dms {

class TdmCACServer : public ServerModuleOf<TdmCACServer> {
public:
    TdmCACServer();
    // Finalises and frees the CRM object; never raises.
    ~TdmCACServer() override;

    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // The CRM object for an operation that needs it. Raises std::runtime_error
    // when it is missing: CriadmServer has not run in the session, or the
    // creation failed (the message then carries that failure's reason).
    rzcrm01::TddmCRMBD& CRMBD();

    // Owned; made by CriadmServer (missing when that failed).
    std::unique_ptr<rzcrm01::TddmCRMBD> ddmCRMBDBPL;
    // Why the last creation of the CRM object failed ("" when it did not).
    std::string sPvErroCriacaoCRMBD;
    // The leads object exists and was initialised.
    bool inicializouVeskLeadsVW = false;

    // --- providers and work datasets (begin) ---
    // --- providers and work datasets (end) ---

    // --- contacts, replacement-period scheduling, measures and closing (begin) ---
    // Opens a contact with its own number (drawn outside any transaction),
    // alerts for special, VIP and complaining customers and the customer's
    // telephones copied to his open contacts. Answers the number, or 0 when
    // the contact could not be written (the client got an "mtError").
    int NovoContato(const std::string& Situacao, const std::string& Des_Contato, const std::string& Ativo_Passivo,
                    const std::string& Origem, int Departamento, int Tipo, int Sub_Tipo, int Usuario, int Encaminhado,
                    std::int64_t Cliente, int Forma, int Origem_Trafego, int Empresa, int Revenda, int ContatoOrigem,
                    transport::Callback* cbPfMensagem, const std::string& pDataHoraContato,
                    const std::string& TipoAtendimento, const std::string& TipoTrafego, int Ano_Agenda, int Mes_Agenda);
    // Opens a contact of the session's company inside the caller's open
    // transaction (revenda 0: the session's branch); errors go to the caller.
    int NovoContatoTran(const std::string& Situacao, const std::string& Des_Contato, const std::string& Ativo_Passivo,
                        const std::string& Origem, int Departamento, int Tipo, int Sub_Tipo, int Usuario,
                        int Encaminhado, std::int64_t Cliente, int Forma, int Origem_Trafego, const std::string& TipoAtendimento,
                        const std::string& TipoTrafego, const std::string& DDD_1, const std::string& Telefone_1,
                        const std::string& Telefone_2, const std::string& Telefone_3, int revenda);
    // Whether the session's salesman may attend the customer (portfolio check).
    bool LiberaAtendimentoCliente(std::int64_t iPfCliente, transport::Callback* cbPfMensagem);
    bool getbPbPrevenda();
    void setbPbPrevenda(bool pValor);
    int getiPbPrevenda();
    void setiPbPrevenda(int pValor);

    // Replacement-period scheduling.
    int AgendamentoPeriodoTroca(int pEmpresa, int pRevenda, int pVendedor, int pUsuario, const std::string& PVeiculo,
                                transport::Callback* cbPfMensagem);
    bool BuscaPeriodoTroca(transport::Packet& pcdsPerTroca, int pEmpresa, int pRevenda);
    bool VerificaPeriodoTroca(transport::Packet& pcdsPerTroca, int pEmpresa, int PRevenda);
    void EnviaMensagemErroPerTroca(int pEmpresa, int pRevenda, const std::string& pMensagem);

    // Measures, closing and rescue through the CRM object.
    int NovaProvidencia(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfUsuario, int iPfUsuarioEncaminhado,
                        int iPfFormaContato, int iPfFormaNovoContato, const std::string& sPfDescricao,
                        const std::string& tPfDataNovoContato, int Ipfmotivo, std::string& msgErro,
                        const std::string& sPfTentativaValida, const std::string& sPfVendaPerdida,
                        const std::string& sPfAgendaTipoProvidencia, const std::string& sPfReclamacao,
                        const std::string& sPfJustificativa, const std::string& sResgateSVT,
                        const std::string& sDescricacoMotivoSVToutros);
    void FechaContato(int ixEmpresa, int ixRevenda, int ixContato, const std::string& aSituacao,
                      const std::string& aResultado, const std::string& dDataFechamento);
    int BuscaUsuarioResgate(int iPfEmpresa, int iPfRevenda, int iPfUsuario);
    std::string resgateContatos(const std::string& parametros);
    std::string bloqueiaUsuario(const std::string& parametros);
    std::string reagendaContatosVencidos();
    void verificaTempoLimiteResgate();
    void EnviaCorreioMarketingPerseguicao();
    std::string AtualizaLeadVW(int empresa, int revenda, int contato, int usuarioAtualizacao, int codigoAtualizacao,
                               const std::string& dataReagendamento, int idLead, bool reenvio, int sequenciaReenvio,
                               const std::string& dataAtualizacaoReenvio);
    bool integraLeadsVW(int empresa, int revenda);
    int retornaUltimoLeadVWContato(int empresa, int revenda, int contato);

    // Pre-sale switch and the number drawn by the last NovoContato.
    bool bPbPrevenda = false;
    int iPbPrevenda = 0;
    // The VW leads object; made on first need (inicializouVeskLeadsVW).
    std::unique_ptr<veskleadsvw::TdmVeskLeadsVW> ddmVeskLeadsVW;
    // --- contacts, replacement-period scheduling, measures and closing (end) ---

    // --- automaker leads, activities and revision selection (begin) ---
    // FCA leads: the update queue FCA_ATUALIZACOES_LEAD read by the
    // automaker's integrator. Empty answer = done / allowed.
    std::string AtualizaCRMFCA(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfCodStatus, int iPfUsuario,
                               int iPfCodMotivo, int iPfProvidencia, int iPfFormaContato, std::int64_t iPfCliente,
                               const std::string& sPfProdutoComprado, const std::string& sPfChassi,
                               const std::string& sPfDescricao, const std::string& sPfIdVendedor,
                               const std::string& sPfAgendador, const std::string& sPfDtaAgendamento);
    std::string VerificaStatusCRMFCA(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfStatus);
    bool IntegraCRMFCA(int iPfEmpresa, int iPfRevenda);
    bool IntegraWCDFCA(int iPfEmpresa, int iPfRevenda);

    // GM, Ford and Hyundai lead bookkeeping.
    bool VerificaIntegraCRMGM(int pEmpresa, int pRevenda, int pContato);
    bool ExisteIntegraCRMGM(int pEmpresa, int pRevenda, int pContato, int pMetodo);
    bool VerificaLeadPecasGM(int pEmpresa, int pRevenda, std::int64_t pCliente, int pContato);
    int BuscaMotivoCRMGM(int pEmpresa, int pRevenda, int pMotivo);
    bool IntegraCRMGM(int pEmpresa, int pRevenda, int pContato, int pMetodo, int pMotivo, int pNovoContato, bool pOpcao,
                      bool pFecha, const std::string& pTipoLead, const std::string& pServiceType, bool pVeiculoNovo,
                      std::string& pMensagemErro);
    bool IntegraLeadsFord(int iPfEmpresa, int iPfRevenda);
    std::string BuscaIDLeadsFord(int iPfEmpresa, int iPfRevenda, int iPfContato);
    // True when the contact's Ford lead row was written.
    bool AtualizaStatusLeadsFord(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfStatus);
    // True when the measure was written.
    bool AtualizaStatusProvidenciaHyundai(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfProvidencia,
                                          bool bPvVisitaAgendada, bool bPvVisitaReagedada, int pStatusVisita);

    // Activities of a sales fiche and its temperature.
    bool PostCacAtividade(int pEmpresa, int pRevenda, int pContato, const std::string& pAtividade,
                          transport::Callback* cbPfMensagem, int pFicha, const std::string& pStatus,
                          const std::string& pDtaContatoAgendado, const std::string& pDtaContatoRealizado,
                          const std::string& pObservacao, bool pEmTransacao, const std::string& pChassi, int pAvaliacao,
                          const std::string& pNumeroNotaFiscal, const std::string& pSerieNotaFiscal,
                          const std::string& pTipoTransacao, const std::string& pContador);
    // False when the invoicing activity could not be recorded.
    bool IncluiPendenciasFicha(int pEmpresa, int pRevenda, int pContato, transport::Callback* cbPfMensagem,
                               const std::string& pNovoUsado, const std::string& pChassi, const std::string& pNota);

    // Customers due for a periodic revision in a month.
    bool SelecaoCliServ(const std::string& pFiltro, const std::string& pValorFiltro1, const std::string& pedtAnoSer,
                        int pcbxMesSer, int pRgpSelecionarServicoPor, bool pChkNaoSelecionarServicoFeito,
                        bool pchkServTodasRev, std::string& pRetorno, transport::Packet& pcdsRevisao);
    // The result of the last revision selection (its packet).
    transport::Json cdsPvLocal;
    // --- automaker leads, activities and revision selection (end) ---

private:
    // The method tables of the module's source files, joined by OwnMethods.
    static const transport::MethodTable& MetodosContatos();
    static const transport::MethodTable& MetodosLeads();

    // --- contacts, replacement-period scheduling, measures and closing, private (begin) ---
    // The session's general-services module (raises when there is none).
    TdmGeralServer& Geral();
    std::string NomeDepartamento(int empresa, int revenda, int departamento);
    // An unread internal message written directly (origin 0: the system).
    void GravaMensagemSistema(double data, int usuarioDestino, const std::string& assunto, const std::string& texto,
                              int usuarioOrigem = 0);
    // Writes one scheduled contact with its first measure and marks the
    // chassis as scheduled; answers the contact number.
    struct ContatoPeriodoTroca;
    int GravaContatoPeriodoTroca(const ContatoPeriodoTroca& c, transport::Callback* cbPfMensagem);
    // The forwarding frame of the CRM object's operations.
    rzcrm01::TddmCRMBD& PreparaCRMBD();
    // The VW leads object, made and initialised on first need.
    veskleadsvw::TdmVeskLeadsVW& LeadsVW();
    void GravaLogVeskSOBVW(const std::string& texto);
    // --- contacts, replacement-period scheduling, measures and closing, private (end) ---

    // --- automaker leads, activities and revision selection, private (begin) ---
    // Writes a row whose SEQUENCIA is the highest of its group + 1, drawn
    // again when another session took the number first.
    void InsereComSequencia(const std::string& sqlMaior, const db::Params& chave, const std::string& sqlInsere,
                            db::Params valores);
    // Reports a failure of PostCacAtividade: server log, GER_LOG_ERRO and
    // the client's callback.
    void ReportaErroAtividade(transport::Callback* cbPfMensagem, const std::string& mensagem);
    // --- automaker leads, activities and revision selection, private (end) ---

    // Creates the CRM object and initialises it with the session connection.
    void OnCriadmServer() override;
};

// The calling session's CRM module, or nullptr; creates none.
TdmCACServer* RetornadmCACServer();

}  // namespace dms
