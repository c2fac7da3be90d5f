// The workshop server module of each session: the providers of the workshop
// registries, receptions, requests, order lines, time clock, defective parts,
// vehicle insurance and fines, and the field-service settlement. Other
// modules reach the session's instance through RetornadmOficinaServer.
//
// The frame lives in src/oficina_server.cpp, the provider catalogue in
// src/provedores.cpp, the field-service settlement in
// src/atendimento_campo.cpp, the lookups in src/consultas_oficina.cpp and the
// time-clock change log in src/log_cadastro.cpp. The records' state codes are
// in dms/oficina_estados.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dms/ds_server_module.h"

struct _xmlNode;  // libxml2's node (the FCA recall answer)

namespace dms {

namespace db {
class Connection;
}

class TdmCACServer;
class TdmPecaServer;

class TdmOficinaServer : public ServerModuleOf<TdmOficinaServer> {
public:
    TdmOficinaServer();

    // The frame, providers and datasets of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // The session's customer-care and parts modules, taken by the methods
    // that need them (empty until then).
    TdmCACServer* dmCACServer = nullptr;
    TdmPecaServer* dmPecaServer = nullptr;

    // Key text of the time-clock entry being deleted (for the change log).
    std::string CodigoRegistroExcluido;
    // Requests being closed by the Scania steps, read by the price-policy change.
    std::string sPvListSolicitacoesFechamento;
    // The single request of a price-policy change.
    std::string sPvNroSolicitacaoIndividual;
    // Key text of the automaker's passage-notice calls.
    std::string sPvKeyZumaro;
    // Switches and the public-body mark of the retained-ICMS calculation.
    bool dPvICMSSTPelaDIFAL = false;
    bool bPvSomaICMSST_BasePCC = false;
    std::string sPvEh_Orgao_Publico;

    // --- field-service settlement -------------------------------------------
    // Applies an exit ("S"), return ("D"), cancelled ("C") or deleted ("E")
    // field-service invoice to the stock counters, the invoice, the service
    // order's part lines and requested parts and the customer-care contact.
    // Runs in the caller's transaction and opens none of its own; every
    // statement is guarded: a failing one turns the answer false and the rest
    // still runs. Conexao is not used (the session's connection is).
    bool AtualizaAtendimentoCampo(db::Connection* Conexao, int Empresa, int Revenda, int Contato, double NroNota,
                                  int Contador, const std::string& Serie, const std::string& TipoTransacao,
                                  const std::string& Tipo, const std::string& Banco,
                                  const std::string& DataProcessamento, std::string& pfMens,
                                  const std::string& TipoPeca);
    // The published form: inside the client's transaction when it holds one;
    // otherwise in a transaction of its own, committed when the answer is
    // true and rolled back when it is false.
    bool AtualizaAtendimentoCampoRemoto(const Componente& Conexao, int Empresa, int Revenda, int Contato,
                                        double NroNota, int Contador, const std::string& Serie,
                                        const std::string& TipoTransacao, const std::string& Tipo,
                                        const std::string& Banco, const std::string& DataProcessamento,
                                        std::string& pfMens, const std::string& TipoPeca);

    // --- lookups for the workshop client ------------------------------------
    // The statement that lists the requests of the order's reception (empty
    // when the order does not exist); company or branch 0 is the session's.
    // With Orcamento the budget-stage requests, otherwise those of the
    // order's type letters in the order; for Scania outside edition also the
    // department's name and the invoicing state's text.
    std::string MontaSQLSolicitacoes(int NroOS, bool Orcamento, int PEmpresa, int PRevenda, bool bPfEdicao);
    // The order's type letters quoted and comma-separated ("'E','G'"), in the
    // order E, I, R, G and, for Scania, C; company or branch -1 is the
    // session's.
    std::string TipoServicoPorOS(int NroOs, int pRevenda, int pEmpresa);
    // The valuation of a service type, when it has one.
    bool ObterCalcularValorizacaoPorTipoServico(const std::string& Empresa, const std::string& Revenda,
                                                const std::string& TipoServico, std::string& Valorizacao);
    std::string BuscaNomeDepartamento(int Empresa, int Revenda, int Departamento);
    std::string BuscaTipoDepartamento(int Empresa, int Revenda, int Departamento);
    // The short description of a labour code of the session's company.
    std::string DescricaoResumida(const std::string& Servico);
    // The revenue order categories of the session's branch, comma-separated.
    std::string BuscaCategoriaOsReceita();
    // The customer of the contact of the order's first service line (0 when
    // none). Customer codes are document numbers of up to 15 digits, so the
    // answer is a 64-bit integer.
    std::int64_t BuscaClienteOS(int iPfEmpresa, int iPfRevenda, int iPfNroOS);
    // Whether the chassis has a maintenance contract of the session's branch
    // in force on the processing date.
    bool TemContratoManutencao(const std::string& PChassi);

    // --- closing without invoice and approval requests (src/fechamento/) ----
    // Closes order NroOS without an invoice: its contact's requests, budgets
    // and reception, the customer-care contact with a "VENDA OFICINA"
    // providence, the order with every type still open, its pending parts
    // and the revision contract paid with the reception. Runs in the caller's
    // transaction; a failing write turns the answer false and the rest still
    // runs. False at once when the order or its contact is missing. Conexao
    // is not used (the session's connection is).
    bool FechamentoOS(const Componente& Conexao, int Empresa, int Revenda, int NroOS);
    // Whether the order's work of the type may be closed: when the branch
    // demands an authorisation, the latest request of the order, type and
    // department must be approved for ValorSolicitado; otherwise a new one
    // is filed (approved at once when the requester approves the department).
    bool DefiniAprovacaoFechamentoOS(int Empresa, int Revenda, int Nro_OS, int Departamento, int UsuarioSolicitante,
                                     const std::string& Tipo_OS, double ValorSolicitado,
                                     transport::Callback* cbPfMensagem, int RevendaDebito, std::string& Mensagem);
    // Whether an internal order or budget may be charged to a department:
    // Tipo_Aprovacao "A" asks (filing a request when none is pending or the
    // latest was refused), "C" only checks the latest request.
    bool DefineAprovacaoDebitoInterno(int Empresa, int Revenda, int Nro_Orcamento, int Nro_OS, int Departamento,
                                      int UsuarioSolicitante, const std::string& Tipo_OS,
                                      const std::string& Tipo_Aprovacao, const std::string& Observacao,
                                      double ValorSolicitado, transport::Callback* cbPfMensagem, int RevendaDebito,
                                      std::string& Mensagem);

    // --- closing after invoicing (src/fechamento/) ---------------------------
    // Closes, once invoice (NroNF, SerieNF, TipoTransacao, Contador) of order
    // NroOS is issued, the work of type TipoServicoOS (Scania: "C" with the
    // request number, or the requests of sPfSolicitacoesOs) on every order
    // invoiced together: its lines (TipoPeca empty, "null" or "ST" also the
    // part lines, requests and states), the automaker warranty marks and the
    // vehicle's invoice history; when no other type of the reception waits,
    // the orders, reception, budget and customer-care contact with a
    // "VENDA OFICINA" providence. Runs in the caller's transaction; a failing
    // write turns the answer false and the rest still runs, as does an order
    // closed while one of its types is still open. Conexao is not used.
    bool Encerra_NotaFiscal(const Componente& Conexao, int Empresa, int Revenda, int NroOS, int NroNF, int Contador,
                            int Contato, const std::string& TipoServicoOS, const std::string& Chassi,
                            const std::string& SerieNF, const std::string& TipoTransacao, const std::string& Banco,
                            const std::string& Dta_Encerramento, transport::Callback* cbPfMensagem,
                            const std::string& TipoPeca, const std::string& sPfSolicitacoesOs);

    // --- part prices (src/precos/preco_peca.cpp) -----------------------------
    // Unit price of a part line for an order type ("E", "R", "G", "I", "C"),
    // valuation, promotions (one number per line), the warranty percentages
    // of policies 1 to 4 and the order's policy, which becomes the session's
    // current policy. No price is below 0.01 before the transaction surcharge.
    double BuscaPrecoPeca(int Empresa, int Revenda, int Item_Estoque, const std::string& Tipo,
                          const std::string& sPValorizacao, const std::string& sPPromocoes, double dPPctPolitica1Gar,
                          double dPPctPolitica2Gar, double dPPctPolitica3Gar, double dPPctPolitica4Gar,
                          int PoliticaPreco, const std::string& PTipoTransacao, std::int64_t pCliente,
                          const std::string& sPTipoServico, int sPDepartamento, bool PrecoSiteVW);
    // The part's warranty base price and counter warranty price; 0.01 when
    // the part is unknown or its price is below 0.01.
    double BuscaPrecoBaseGarantia(int Empresa, int Item_Estoque);
    double BuscaPrecoGarantiaBalcao(int Empresa, int Item_Estoque);
    // The parts policy of the contact's customer, else of its first request
    // of the order type; empty when neither has one.
    std::string BuscaPoliticaPrecoPorTipo(int Contato, const std::string& TipoServicoOS);

private:
    // The percentage of the branch's policy by the user's department and the
    // part's ABC class for the valuation; false when there is none (or on
    // any error).
    bool BuscaPoliticaAbcDepartamento(int Item_Estoque, const std::string& Valorizacao, double& Percentual);

public:

    // --- labour prices, discounts and change permissions (src/precos/) ------
    // Price of a service for an order type: its fixed price when above 0,
    // else the hourly price of the labour policy for the type.
    double BuscaPrecoServico(int Empresa, int Revenda, int Servico, int Politica_Preco, const std::string& Tipo,
                             bool PrecoSiteVW, const std::string& tipoServico);
    // Price of a VW series revision (1 warranty price, 2 and 3 a share of
    // the site price); 0 for any other revision.
    double BuscaPrecoServicoRevisaoSerieVW(int Empresa, int Revenda, int Politica_Preco, int NrRevisao);
    // Standard time of a service; 0 when unknown.
    double BuscaHoraPadrao(int Empresa, int Servico);
    // Description of the service's labour kind; empty when none.
    std::string DescricaoMaodeObra(int Servico);
    // Labour discount check of a user: 0 allowed, 1 no change, 2 discount
    // only, 3 surcharge only, 4 requisition kind 2 without function 125, 5
    // above the user's labour discount limit without function 561.
    int DescontoServico(int Servico, int Usuario, double PrecoAtual, double NovoPreco);
    // Change rule of a kit: 1 discount and surcharge, 2 discount only, 3
    // surcharge only, 0 none or unknown.
    int BuscaDescontoKit(int Empresa, int Kit);
    // Whether a part or service (inside the kit, when one is given) may be
    // discounted.
    bool PermiteDescontoPeca(int Empresa, int Item_Estoque, int Kit);
    bool PermiteDescontoServico(int Empresa, int Servico, int Kit);
    // Whether the service's category lets its value ("V") or time change.
    bool PermiteAltValorTempo(int Empresa, int Servico, const std::string& Tipo);
    // The service's unit-price change flag; empty when unknown.
    std::string PermiteAltValorUnitario(int Empresa, int Servico);
    // Sale discount limit of the part (per cent); 100 for a part of an
    // economic lot when discounts are checked by lot.
    double BuscaDescontoGrupoPeca(int Empresa, int Item_Estoque);
    // Approval state of the payment conditions of the order, or of the
    // contact's budget when the order has none: 0 none, 1 budget not
    // approved, 2 order not approved, 3 budget approved, 4 order approved;
    // the approved and not approved condition codes, comma-separated.
    int ConsisteAprovacaoCondPagto(int pEmpresa, int pRevenda, int pContato, int pNro_OS,
                                   const std::string& pTipoServicoOS, std::string& pCondPagtos,
                                   std::string& pCondPagtosNaoAprovadas);
    // The department, company and branch to debit when a branch of the
    // group (the customer) brings in its own stock vehicle: the reserving
    // salesman's while a reservation is in force, else the vehicle's.
    bool BuscaDepartamentoDebInterno(std::int64_t fCliente, const std::string& fChassi, int& vDepartamento, int& vEmpresa,
                                     int& vRevenda, std::string& vDtaReserva, std::string& vRevendaProprietario);
    bool ExisteOS(int Empresa, int Revenda, int Nro_OS);

    // --- changing the price policy of an order (src/precos/) ----------------
    // Reprices under the policy every requested part of the contact's
    // requests of the order type and every part on its service orders for
    // that type (kit lines only when the branch says so; a promotion in
    // force wins), clears their discounts and records the policy on the
    // requests. Runs in the session's transaction, opening none.
    bool AlterarPoliticaPrecoPeca(int Contato, int PoliticaPreco, const std::string& TipoServicoOS,
                                  const std::string& sPValorizacao, const std::string& sPPromocoes,
                                  double dPPctPolitica1Gar, double dPPctPolitica2Gar, double dPPctPolitica3Gar,
                                  double dPPctPolitica4Gar);
    // Limits later repricings of an MBB branch of brand type "C" to one
    // request (an empty text lifts it); answers an empty text.
    std::string AlteraPoliticaPrecoPecasMBBPorSolicitacao(const std::string& sPfNroSolicitacao);

    // --- retained ICMS of part lines (src/icms_retido/) ---------------------
    // The retained ICMS (ICMS-ST) of one part line of a service order's
    // invoice: answers its value and sets the ST base, whether it is added to
    // the invoice total, the FCP and the FCP-ST base, rate and value. Leaves
    // the DIFAL switch, the PIS/COFINS/CSLL switch and the customer's
    // public-body mark of the call in the module's fields.
    double CalculaICMSRetido(int ItemEstoque, int Contato, const std::string& pQtde, double VlrDesconto,
                             double VlrUnitario, double VlrFrete, double VlrSeguro, double VlrEmbalagem,
                             double VlrEncargos, double VlrIPI, const std::string& Transacao, double& BaseICMSRetido,
                             std::string& SomaICMSRetido, std::string& CalcICMSRetidoSemSomarNF, double& PValFCP,
                             double& PPctFCP, double& pBaseFCPST, double& pAliqFCPST, double& pVlrFCPST,
                             std::int64_t PClienteEmissaoNF, const std::string& PSomaIPIICMSCalcST, int PIndicadorPresenca,
                             int PCodigoTributacao, int PIndTot, double PValICMSComoDesconto,
                             const std::string& PConsumidorFinal);

    // --- pending parts of a service order (src/peca_pendente/) --------------
    // Registers the pending part of one requested-part line (at most one per
    // line); false when the line is unknown, already has one or the insert
    // fails. Runs in whatever transaction the session holds.
    bool GravaPecaPendente(int Empresa, int Revenda, int Contato, int Nro_Solicitacao, int Nro_Lancamento,
                           int Nro_OS, double Qtde, const std::string& Observacao, const std::string& Fonte,
                           transport::Callback* cbPfMensagem);
    // Withdraws the pending part of the line while nobody has acted on it;
    // false only when the database refuses the delete.
    bool ExcluiPecaPendente(int Empresa, int Revenda, int Contato, int Nro_Solicitacao, int Nro_Lancamento);

    // --- change stamp and automaker order queues (src/fila_montadora/) -----
    // Stamps the order with the database's date and time of its last change
    // (a failure of the stamp reaches the caller); then, by the session's
    // brand and the branch's switches, exports it to the Nissan interface
    // and queues its status row for the automaker's integrator. No failure
    // of a queue step reaches the caller: it goes to the server log and
    // GER_LOG_ERRO with the order and the step. Does nothing unless company
    // and branch are given and the order number is a number above 0.
    // AtualizaFCAFichaAcompanhamento asks the automaker group for the
    // follow-up-sheet row ("FA") instead of the status row.
    void AtualizaDataAlteracaoOS(const std::string& pEmpresa, const std::string& pRevenda, const std::string& pNroOs,
                                 bool AtualizaFCAFichaAcompanhamento);

private:
    // The queue steps; each appends at most the rows its rule asks for.
    void GravaFilaOSRenault(int Empresa, int Revenda, int NroOs);
    void GravaFilaOSFCA(int Empresa, int Revenda, int NroOs, bool FichaAcompanhamento);
    void GravaFilaOSFord(int Empresa, int Revenda, int NroOs);
    void GravaFilaOSHyundai(int Empresa, int Revenda, int NroOs);
    // The tests of the Hyundai rule.
    bool OSPossuiItens(int Empresa, int Revenda, int NroOs);
    bool OSPossuiSolicitacoes(int Empresa, int Revenda, int NroOs);
    bool OSReabertaComCancelamento(int Empresa, int Revenda, int NroOs);
    // Whether a row of that type is queued: any, only transmitted ones or
    // only untransmitted ones.
    enum class Transmissao { Qualquer, Transmitida, Pendente };
    bool ExisteTipoFilaHyundai(int Empresa, int Revenda, int NroOs, const std::string& Tipo, Transmissao Qual);
    // The type of the order's newest Hyundai row (empty when none).
    std::string UltimoTipoFilaHyundai(int Empresa, int Revenda, int NroOs);
    // Writes a swallowed failure of a queue step to the server log and the
    // session's error log, naming the order and the step.
    void RegistraFalhaFila(int NroOs, const std::string& Passo, const std::string& Erro) noexcept;

public:

    // --- Nissan service-order export (src/fila_montadora/) ------------------
private:
    // Exports the order to the Nissan interface tables (vehicle, customer
    // and contacts, one order row per request with its parts, services and
    // complete kits). Raises on a failure; the caller undoes the export.
    void GravaIntegracaoSIN(const std::string& Empresa, const std::string& Revenda, const std::string& NroOs);

public:
    // The public price of a kit as text with two decimals and a point
    // ("0.00" for an empty kit code).
    std::string CalculaPrecoPacote(int Empresa, int Revenda, const std::string& Kit);

    // --- Scania request checks and warranty data (src/scania/) --------------
    // Closing by request is on when the general module's
    // EncerrarOSPorSolicitacaoScania answers true; the queries answer their
    // neutral values (False, -1, "A") otherwise and when data is missing.
    // Whether the contact has a maintenance-contract request ("C" of a
    // contract service type) pending at the front cash desk; Scania only.
    bool ExisteSolicitacaoOsPmsPendenteFC(int iPfEmpresa, int iPfRevenda, int iPfContato);
    // Keeps the requests chosen for closing (numbers separated by commas)
    // for the price-policy change; answers an empty text.
    std::string AtualizaListaSolicitacoesFechamentoScania(const std::string& sPfListSolicitacoesFechamento);
    // Whether a request of the type (first letter) outside the list is not
    // cancelled and not invoiced yet.
    bool ExisteSolicitacaoOsPendenteFCScania(int iPfEmpresa, int iPfRevenda, int iPfContato,
                                             const std::string& sPfTipoServicoOs,
                                             const std::string& sPfSolicitacoesOs);
    // The department of the request named by type letter and number ("G12").
    int RetornaDepartamentoSolicitacaoScania(int iPfEmpresa, int iPfRevenda, int iPfContato,
                                             const std::string& sPfTipoServicoOs);
    // The invoice situation of a request ("A" when not set).
    std::string RetornaSituacaoNfSolicitacaoScania(int iPfEmpresa, int iPfRevenda, int iPfContato,
                                                   int iPfNroSolicitacao);
    // For the order's service line of that number: whether its request is
    // still uninvoiced ("A"); True when there is no such line.
    bool VerificaSolicitacaoEncerradaPorNroLancamentoScania(int iPfEmpresa, int iPfRevenda, int iPfNroOs,
                                                            int iPfNroLancamento);
    // Whether the start of service of the order's line of that service type
    // is still unrecorded (also when there is no such line).
    bool EnviarSMSInicioServico(int iPfEmpresa, int iPfRevenda, int iPfNroOS, const std::string& sPfTipoServico);

    // Renegotiation steps on the warranty claims (R.R.) of the session's
    // branch; Conexao is the caller's (the session's) connection.
    // Restores the claim of a request from "AT" to its previous situation
    // ("A" when it had none); false on a database error.
    bool RestauraSituacaoRRScania(db::Connection* Conexao, int NroOs, int NroSolicitacao);
    // Deletes the claims of the order's warranty requests (with closing by
    // request on, those of the listed requests only); raises a refusal for
    // a claim that is not open. False on a database error; the caller's
    // transaction decides what stays.
    bool ExcluiDadosGarantiaScania(db::Connection* Conexao, int NroOs, const std::string& Solicitacoes);

    // Automaker integrations this system keeps as stubs: they do nothing and
    // answer an empty text.
    std::string VerificaInclusaoAgendamentoRenault(int iPfContato);
    std::string EnviaAgendamentosRenault(int iPfContato);
    std::string EnviaAgendamentoSOB(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfStatusAgendamento,
                                    const std::string& sPfMetodo);
    std::string AtualizaVendedorAgendaRenault(const std::string& sPfBir, const std::string& sPfCodAgendam,
                                              const std::string& sPfNome, const std::string& sPfCPF,
                                              const std::string& sPfStatus);
    std::string EnviaAlteracaoAgendamento(const std::string& sPfDados);
    std::string EnviaAtualizacaoStatusAgendaOnLine(const std::string& sPfLeadId, const std::string& sPfData,
                                                   const std::string& sPfHora, const std::string& sPfStatus,
                                                   const std::string& sPfIdConsultor, const std::string& sPfMotivo);
    std::string ConsultaAlertasZumaro(int iPfEmpresa, int iPfRevenda, int iPfUsuario, const std::string& sPfChassi);
    std::string EnviaPassagemZumaro(int iPfEmpresa, int iPfRevenda, int iPfNro_OS, int iPfUsuario, int iPfContato,
                                    const std::string& sPfFiltroAdicional);
    void InserirZumEventoDCheck(int iPFEmpresa, int IPfRevenda, int iPfContato, const std::string& sPfEvento,
                                int iPFParcelas, const std::string& sPfTipoOS, double ePfValor);


    // --- FCA recall query (src/recall_fca/) ---------------------------------
    // Asks the automaker's vehicle-information service of the FIAT, Chrysler
    // and Jeep brands for the chassis' recall and service campaigns and
    // records them in OFI_RECALL and OFI_RECALL_VEICULO. True whenever it
    // completes (also when the branch has no address or client id); a
    // transport failure or an answer that is not XML raises. modelo is not
    // used.
    bool VerificaRecallFCA(const std::string& chassi, const std::string& modelo);

private:
    // Records the campaign of the session's company unless it is there.
    void GravaCampanhaRecall(const std::string& sPfNumero, const std::string& sPfDescricao);
    // Records the campaign of the chassis with the date text of the answer
    // ("05-MAR-23"; blank: no date), or sets the date of the row already
    // there, except that a warning message (bPfAviso) leaves it in place.
    void GravaRecallVeiculo(const std::string& sPfChassi, const std::string& sPfNumero,
                            const std::string& sPfDescricao, const std::string& sPfData, bool bPfAviso = false);
    // Walks the nodes from the first one given and their siblings,
    // recording the campaign lists it finds.
    void LeRespostaRecall(const std::string& sPfChassi, _xmlNode* pfNo);
    // Writes the text to a new "XML_<date and time>.log" file of the folder
    // when the folder holds "RECALL_FCA_LOG.TXT".
    void GravaLogRecallFCA(const std::string& sPfDiretorio, const std::string& sPfTexto);

public:

    // --- GM scheduling messages and chassis check (src/gm/) -----------------
    // Send a scheduling action on a contact, or the conversion of a contact
    // into a service order, to the OSS service for GM at the branch's
    // GMC_PARAMETRO.URL_OSS_TESSAL: True when the address is empty (nothing
    // is sent) or the reply holds no "BODFailureMessage". A transport
    // failure or SOAP fault raises.
    bool EnviaAgendamentoOssGM(int iPfEmpresa, int iPfRevenda, int iPfContato, const std::string& sPfAcao);
    bool EnviaConversaoOsOssGM(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfNroOS,
                               const std::string& sPfDataEmissao);
    // Whether the chassis fits GM's VIN pattern table (GMC_PADRAO_VIN) for
    // the model year; True when there is nothing to check (blank model or
    // year, a year without patterns, a model of another brand).
    bool ValidaChassiGM(const std::string& sPfChassi, const std::string& sPfModelo, const std::string& sPfAnoMod);

    // --- defective parts for warranty return (src/peca_defeituosa/) ---------
    // An entry ("E") or remittance ("S") invoice of contact Contato was
    // issued: its defective parts and the automaker warranty requests that
    // mirror them move on. Runs in the caller's transaction, opening none;
    // each statement is guarded: a failure turns the answer false and the
    // rest still runs. False at once for an unknown transaction type.
    // Conexao and Banco are not used.
    bool AtualizaPecaDefeituosa(const Componente& Conexao, const std::string& Tipo_Transacao,
                                const std::string& Banco, int Empresa, int Revenda, int Contato, int Nro_Nota,
                                const std::string& DataProcessamento);
    // The pre-invoice of contact Contato was dropped (Situacao "R") or its
    // issued invoice cancelled ("C"): the defective parts and their mirrors
    // go back. True at once when no defective part refers to the contact;
    // otherwise as AtualizaPecaDefeituosa. Conexao and Nro_SG are not used.
    bool LiberaPecaDefeituosa(const Componente& Conexao, const std::string& Tipo_Transacao,
                              const std::string& Nro_SG, const std::string& Situacao, int Empresa, int Revenda,
                              int Contato);

    // TIPO of the company's transaction type ("E", "S"), or none when unknown
    // or unreadable.
    std::optional<std::string> TipoDaTransacao(int Empresa, const std::string& Tipo_Transacao);

    // --- Junsoft stock link of a cancelled entry invoice (src/junsoft/) -----
    // Writes a reversing exit movement for each Junsoft movement of the
    // invoice and unlinks it from the invoice; answers the reversing
    // movements as the JSON document for Junsoft (erro and mensagemErro when a
    // write failed: what was written stays for the caller's transaction).
    // Conexao is not used (the session's connection is).
    std::string RemoveVinculoNfEntradaJunsoft(const Componente& Conexao, int PfEmpresa, int PfRevenda, int PfNota,
                                              const std::string& PfSerie, const std::string& PfTransacao,
                                              int PfContador);

    // --- time clock (src/ponto/) ---------------------------------------------
    // Day type of the session's branch on that date: 1, 2, 3 ("N") or 0.
    int VerificaDiaUtil(const std::string& DataRef);
    // Where the mechanic's next entry of the day starts: the end of the day's
    // main line (Situacao and DataInicio then become its state and start), or
    // the start of the first shift when there is none.
    std::string BuscaUltimoCDT(int Empresa, int Revenda, int Mecanico, std::string& Situacao, std::string& DataInicio);
    // Whether the time lies inside the normal shift hours (weekday schedule).
    bool BuscaTipoHora(int Empresa, int Revenda, int Mecanico, const std::string& HoraCDT);
    bool HorarioDisponivel(int Empresa, int Revenda, int Mecanico, const std::string& DataHoraInicio,
                           const std::string& DataHoraFim);
    bool HorarioValido(int Empresa, int Revenda, int Mecanico, const std::string& DataHoraInicio,
                       const std::string& DataHoraFim);
    double CalculaHoraReal(int Empresa, int Revenda, int Mecanico, const std::string& HoraInicial,
                           const std::string& HoraFinal);
    // 0 no branch parameters, 1 the day's main line is open, 2 closed (or the
    // day may be used), 3 the branch's last day is still open.
    int SituacaoUltimoCDT(int Empresa, int Revenda, int Mecanico, const std::string& DataInicio);
    bool PossuiServicoAberto(int Empresa, int Revenda, int Mecanico);
    // Opens, edits and closes a mechanic's entry in one transaction of its
    // own, filling idle time and breaks and cutting the entry at breaks.
    bool GravaCDT(int Empresa, int Revenda, int Mecanico, int Sequencia, int Nro_OS, int Nro_Solicitacao,
                  int Nro_Lancamento, int Secao_Oficina, int Servico, int Executado_Secao, double Hora_Real,
                  double Hora_Padrao, double Hora_Cobrada, double Valor_unitario, const std::string& Tipo_Servico,
                  const std::string& Tipo_hora, const std::string& Hora_Maquina, const std::string& Situacao,
                  const std::string& Descricao, const std::string& ObsMecanico, const std::string& Dta_Inicio,
                  const std::string& Dta_Encerramento, bool GravarServico, bool AlterarServico, bool SegueServicos,
                  bool ManterAberto, transport::Callback* cbPfMensagem);
    // Creates the requested-service line, the order's service line and the
    // mechanic's link together; false (nothing written) when the order does
    // not exist or an insert fails.
    bool GravaServico(int Empresa, int Revenda, int Nro_OS, int Mecanico, int Servico, int Executado_Secao,
                      int Nro_Solicitacao, const std::string& Tipo_Servico, const std::string& Descricao,
                      const std::string& ObsMecanico, double Quantidade, double Val_Unitario, int& Nro_Lancamento,
                      bool UtilizarTransacao, transport::Callback* cbPfMensagem);
    // Deletes an entry (and its service line when it was the line's last
    // one) with its deletion record, all in one transaction.
    bool ExcluiLancamentoCDT(int Empresa, int Revenda, int Mecanico, int Sequencia, const std::string& Dta_Inicio,
                             transport::Callback* cbPfMensagem);
    // Contract queries: always false.
    bool ItemPertenceContrato(int iPfEmpresa, int iPfRevenda, int iPfItem, int iPfContato, int iPfSolicitacao,
                              int iPfKit);
    bool ServicoPertenceContrato(int iPfEmpresa, int iPfRevenda, int iPfServico, int iPfContato, int iPfSolicitacao,
                                 int iPfKit);
    bool PossuiContratadosRevisaoNaMedida(int iPfEmpresa, int iPfRevenda, int iPfContato, std::string& sPfContratos);
    bool PossuiRevisaoNaMedida(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfSolicitacao);
    bool PossuiKitsContratados(int iPfEmpresa, int iPfRevenda, std::int64_t iPfCliente, const std::string& sPfChassi,
                               std::string& sPfKitsContratados);
    // Records the deletion of the entry named in CodigoRegistroExcluido
    // inside the running transaction, then clears it.
    void GravaLogExclusaoCDT();

    // --- reception checks (src/recepcao/) -----------------------------------
    // True when the reception may be opened without an authorisation: the
    // vehicle's first sale within the branch's months and the requested parts
    // and services within its authorised value.
    bool LiberaAtendimentoOFI(int pEmpresa, int PRevenda, int PContato, const std::string& pChassi);
    // True while lines of the type may still change on the order (a missing
    // order is a new one).
    bool LiberaManutencao(int NroOS, const std::string& TipoServicoOS);
    // True when the odometer reading fits the vehicle's other orders; Erro
    // holds the message otherwise. DataEmissao is "dd/mm/yyyy[ hh:nn[:ss]]"
    // or ISO.
    bool ValidaUltimaKM(int Empresa, int NroVirada, int Km, const std::string& Chassi,
                        const std::string& DataEmissao, const std::string& TipoServico, std::string& Erro,
                        int NroOSAtual, bool bPfAlteraKM);
    // The vehicle's current mileage, or its estimate from the average or the
    // latest order.
    int BuscaKmAtual(int Empresa, const std::string& Chassi);
    // True when the request's service value with pNovoVal stays within the
    // approved labour value (0.001 of tolerance).
    bool ValServicoDentroAprov(int pEmpresa, int pRevenda, int pContato, int pSolicitacao, int pLancamento,
                               int pNroOS, double pNovoVal);
    // True when the invoiced customer has cash-desk entries with a withholding
    // base on contacts from PDataConsiderar on.
    bool VerificaContatoPendente(std::int64_t ClienteNF, const std::string& PDataConsiderar);

    // --- service-order checks for the client (src/recepcao/) ----------------
    // True when the contact has warranty requests that are not cancelled;
    // sPfTemRecall is "S" when one of them is an automaker recall, else "N".
    bool VerificaSolicitacaoGarantiaFCA(int iPfEmpresa, int iPfRevenda, int iPfContato, std::string& sPfTemRecall);
    // True when the session's branch blocks budgets without payment for the
    // type letter.
    bool VerificaParBloqOrcaSPagto(const std::string& pTipoServicoOS);
    // The type letter of the service type of an order's service line (empty
    // when there is no such line).
    std::string BuscaTipoLctoOS(int iPfEmpresa, int iPfRevenda, int iPfNroOS, int iPfNroLancamento);

    // --- reception split (src/divisao_recepcao/) ----------------------------
    // Moves the requests of the type letter of reception Contato, with their
    // budgets, approvals, requested parts and services, schedule and pending
    // parts, to a new contact and reception copied from it, in a transaction
    // of its own. Answers the new contact, or 0 when nothing was done (the
    // reception or its salesperson is missing, or a write failed: all is
    // rolled back).
    int GravaCopiaAtendimento(int Contato, const std::string& TipoServicoOS);
    // A value as a statement text takes it: a number (anything else is
    // refused), a quoted text, a date-time literal of the session's database
    // kind; "null" for an empty value.
    std::string TrocaValor(const std::string& Valor);
    std::string TrocaString(const std::string& Valor);
    std::string TrocaDataHora(const std::string& Data);

    // --- change log of the time clock ---------------------------------------
    // Records the deletion of the entry named in CodigoRegistroExcluido, then
    // clears it.
    void GravaLogCadastro(transport::Callback* cbPfMensagem);
    // Records one changed column of a time-clock entry, inside the caller's
    // transaction (Conexao is not used: the session's connection is).
    void GravaLogAlteracaoCDT(db::Connection* Conexao, const std::string& ValorAnterior, const std::string& ValorAtual,
                              const std::string& Campo, const std::string& Chave);

    // --- reserved operations: they do nothing ------------------------------
    void AtribuiStatusContrato(int iPFEmpresa, int IPfRevenda, int iPfContrato, const std::string& sPfStatus,
                               const std::string& sPfFiltro, const std::string& sPfCampos);
    void AtribuiStatusPecasServicos(int iPFEmpresa, int IPfRevenda, int iPfContato);
    void AdicionaVinculoContrato(const std::string& sPfTipoVinculo, int iPFEmpresa, int IPfRevenda, int iPfContrato,
                                 int iPfServicoItem, int iPfKit, int iPfContato, int iPFSolicitacao, int iPfLancamento);
    std::string TokenAgendamentoRenault();
    std::string BloqueiaAgendamentoSOB(int iPfEmpresa, int iPfRevenda, int iPfvendedor,
                                       const std::string& sPfDataInicio, const std::string& sPfDataFim,
                                       const std::string& sPfStatus, bool bPfCargaInicial);

    // The before-open handler of every dataset: the statement is adapted to
    // the session's database kind before each open, except that on SQL
    // Server a statement with parameters keeps its text (adapted at binding)
    // and its values stay bound, nested selects included.
    void sdsPadraoBeforeOpen(db::SQLDataSet& sds) override;

    // --- reopening and renegotiation (src/reabertura/) ---------------------
    // Reopens order type TipoServicoOS (Scania: "C" may carry the request
    // number) of the contact's order and of every order invoiced together
    // with it: lines, requests, budget, attendance and contact back to open,
    // invoice values stripped, parts allocated again and adjusted for a parts
    // invoice (TipoNFOS empty or "P"), the fiscal record and automaker
    // warranty marks of the closing removed. Runs in the caller's
    // transaction; each statement is guarded (a failure turns the answer
    // false and the rest still runs). False without change when the contact
    // has no order. Conexao is not used (the session's connection is).
    bool ReabreOS(const Componente& Conexao, int Empresa, int Revenda, int Contato, int UsuarioResp,
                  const std::string& TipoServicoOS, const std::string& Banco, const std::string& TipoNFOS,
                  const std::string& Dta_Reabertura, const std::string& sPfSolicitacoesOs,
                  bool AProcessaEstoqueTerceiros);
    // The contacts and orders invoiced together with the contact ("n, m"):
    // the orders grouped into its revision invoice, else its own orders.
    // PMarca is not used.
    void RetornaContatosOSSelec(int PEmpresa, int PRevenda, int PContato, const std::string& PMarca,
                                std::string& PContatosSelec, std::string& POSSelec);

    // --- renegotiation and service-type reprocessing (src/renegociacao/) ---
    // Sends type TipoServicoOS of the contact's order (and of the contacts of
    // ContatosSelec) back to negotiation: the type open again, invoice values
    // stripped from its lines, the industrialisation invoices of a
    // non-production order removed, the customers reset to the contact's and,
    // where the branch forbids renegotiating the type's terms, its payment
    // conditions dropped. Runs in the caller's transaction; each statement is
    // guarded (a failure turns the answer false and the rest still runs).
    bool RenegociacaoOS(const Componente& Conexao, int Empresa, int Revenda, int Contato,
                        const std::string& ContatosSelec, const std::string& TipoServicoOS,
                        const std::string& sPfSolicitacoesOs);
    // Deletes an invoice from its seven tables, every invoice that refers to
    // it first. Inside the client's transaction when it holds one; otherwise
    // in one of its own, committed on True and rolled back on False.
    bool RemoveMovimentoCapa(int EMPRESA, int REVENDA, std::int64_t NUMERO_NOTA_FISCAL,
                             const std::string& SERIE_NOTA_FISCAL, const std::string& TIPO_TRANSACAO, int CONTADOR);
    // Closes (AFechamento) or reopens the warranty requests without parts
    // or services of the orders listed; True when there was one.
    bool SolicitacoesGarantiaVazias(const std::string& ANroOS, bool AFechamento);
    // Recomputes the order's per-type states from its requests; "" on
    // success, else the reason.
    std::string ReprocessaTipoServico(int Empresa, int Revenda, int NroOS);
    // The item tax code of the double-taxation tables: of a budget line (""
    // when none) or of an order's part line ("0" when none).
    std::string RetornaCodTributBitribOrcam(int pItemEstoque, int pContato, int pNroSolicitacao, int pNroLancamento);
    std::string RetornaCodTributBitribOS(int pItemEstoque, int pNroOS, int pNroSolicitacao, int pNroLancamento,
                                         int pContato);
    // Reserved: they do nothing (the scheduling query answers "").
    void RemoveKitContratado(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfKit);
    void RemoveVinculoContrato(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfSolicitacao);
    std::string ConsultaAgendamentoSOB(int iPfEmpresa, int iPfRevenda, bool bPfBuscaNovos);

private:
    // Removes the open entry invoice of the parts an internal order took off
    // the vehicle, with its payment rows and the vehicle's register; True
    // when every delete succeeded or there was nothing to remove.
    bool RemoveNotaEntradaDesagregacao(db::Connection* Conexao, int Empresa, const std::string& Veiculo, int NroOS);
};

// The calling session's workshop module, or nullptr (never raises, never
// creates one).
TdmOficinaServer* RetornadmOficinaServer();

}  // namespace dms
