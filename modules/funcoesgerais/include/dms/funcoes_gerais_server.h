// The general-functions module of each session: access checks and look-ups,
// the tax engine, the valuation of invoice items and the moving average of
// stock taxes, over the general-functions business library.
//
// Each family of its server methods lives in its own source file.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dms/db/query.h"
#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace rzfuncoesgerais01 {
class TddmFuncoesGeraisBD;
}

namespace dms {

class TEvento;

class TdmFuncoesGeraisServer : public ServerModuleOf<TdmFuncoesGeraisServer> {
public:
    TdmFuncoesGeraisServer();
    ~TdmFuncoesGeraisServer() override;

    // The frame, providers and datasets of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // --- frame (begin) -------------------------------------------------------
    // Creates and binds a general-functions library object; pVersaoDll is
    // "1.00" whether or not that worked. A later call creates another one
    // (the earlier stays with the module until it ends).
    bool CriadmServer(std::string& pVersaoDll);
    // Runs one statement that returns no rows on the session's connection,
    // inside whatever transaction is open there (it starts, commits and rolls
    // back none). False, with the message kept in sPvMensagemErro, when it
    // fails; the caller's transaction then stays as it was. tConexao is not
    // used.
    bool ExecutaDML(const Componente& tConexao, const std::string& sPfComando);
    // The same with its values bound as parameters (:Name markers).
    bool ExecutaDML(const std::string& sPfComando, const db::Params& params);
    // Hands a client program's name and version to the library object.
    void VerificaVersao(const std::string& pPrograma, const std::string& pVersao);
    // Hands an evaluation of the Jorvix service to the library object.
    void AtualizaJorvix(int pAvaliacao, int pIDJorvix, const std::string& pJSon);

    // The instance's own lock (recursive). Every server method and provider
    // request of the session runs holding it; a thread of its own that works
    // on this instance (the fiscal-document thread) takes it around each use,
    // and so does another module's code that calls this instance directly
    // while such a thread may run.
    std::recursive_mutex& Trava() { return trava_; }
    // The module's methods (its own and the shared ones), each run holding
    // Trava(); provider requests likewise.
    const transport::MethodTable& Methods() const override;
    transport::Json Provider(const std::string& provider, const std::string& action,
                             const transport::Json& request) override;

    // The library object of the last CriadmServer (nullptr before it).
    rzfuncoesgerais01::TddmFuncoesGeraisBD* ddmFuncoesGeraisBDBPL = nullptr;
    // Message of the last failed ExecutaDML.
    std::string sPvMensagemErro;
    // Parts prices with four decimals in the session's branch
    // (PovoaUsa4CasasDecimais).
    bool bPvUtiliza4DecimaisPecas = false;
    // --- frame (end) ---------------------------------------------------------

    // --- access checks and look-ups (begin) ----------------------------------
    // Rights are answered for the user the call names.
    // The user's group (GER_USUARIO.GRUPO), 0 without the user.
    int BuscaGrupo(int PUsuario);
    // Whether the user has the menu in the session's company and branch
    // (user 0 of group 0: every menu).
    bool BuscaMenuLiberado(int PMenu, int PUsuario);
    // The elements of a comma list of companies ("E"), branches of the
    // session's company ("R") or company.branch pairs ("ER") on which the
    // user has the menu.
    std::string VerificaEmpresaRevenda(const std::string& sPfCampo, const std::string& sPfEmpresaRevenda, int iPfMenu,
                                       int iPfUsuario);
    // Whether Autopart is on in the company and branch (-1: the session's).
    bool AutopartLiberado(transport::Callback* cbPfMensagem, int PEmpresa, int PRevenda, bool ExibirMensagem);
    // One column of a transaction type / supplier source as text ("" when
    // there is no row or on any error).
    std::string BuscaAtributoTransacao(const std::string& Transacao, const std::string& Atributo,
                                       transport::Callback* cbPfMensagem, bool ExibirMsgErro);
    std::string BuscaAtributoFonteFornecedora(int Fonte, const std::string& Atributo, transport::Callback* cbPfMensagem,
                                              bool ExibirMsgErro);
    std::string BuscaDescricaoFuncao(int pfFuncao);
    // SQL filter fragments for the caller's own statements (not run here).
    std::string SQLEmpresaRevenda(const std::string& PListaEmpresas, const std::string& PCampoEmpresa,
                                  const std::string& PCampoRevenda, int Opcao, const std::string& Separador);
    std::string SQLChaveComposta(const std::string& PLista, const std::string& PCampos,
                                 const std::string& SeparadorCampos, const std::string& SeparadorRegistros,
                                 const std::string& PFormato);
    // Parameter switches and frequencies of the company and branch given.
    int BuscaFrequenciaFordFacil(int pEmpresa, int pRevenda);
    int BuscaFrequenciaFordSEIS(int pEmpresa, int pRevenda);
    int BuscaFrequenciaAgendaFord(int pEmpresa, int pRevenda);
    int BuscaFrequenciaAgendaRemessa(int pEmpresa, int pRevenda);
    int BuscaFrequenciaPartnet(int iPfTipo, int iPfEmpresa, int iPfRevenda);
    int BuscaFrequenciaSMS(int iPfEmpresa, int iPfRevenda);
    bool UtilizaWebVeiculos(int pEmpresa, int pRevenda);
    bool UsaPrecoMarkUp(int pEmpresa, int pRevenda);
    bool UsaSMS(int iPfEmpresa, int iPfRevenda);
    bool UsaIntegracaoSimova(int iPfEmpresa, int iPfRevenda);
    bool UtilizaDataLake(int PEmpresa);
    // Sets bPvUtiliza4DecimaisPecas from the session's branch.
    void PovoaUsa4CasasDecimais();
    // The rental invoice / bank payment form model of an invoice (0: none).
    int BuscaFormularioNotaLocacao(const std::string& PTransacao, int PContato);
    int BuscaFormularioBloquetoLocacao(const std::string& PTransacao, int PContato);
    // Bank, branch, cheque number and account of a cheque's CMC-7 line.
    bool RetornaCMC7Dividido(const std::string& pCMC7, int& pBanco, int& pAgencia, int& pNroCheque,
                             std::string& pConta);
    // "1" (bought from a customer), "2" (consigned in) or "0", from the
    // vehicle's latest invoice up to DataLimite.
    std::string RetornaCodPropriedadeVeiculoInventario(int pEmpresa, int pRevenda, const std::string& Veiculo,
                                                       const std::string& DataLimite, std::int64_t& pCliente,
                                                       std::string& pFisJur);
    // The chassis' maintenance contracts in force, joined with ", ".
    std::string RetornaContratosManutencao(const std::string& PChassi);
    // Whether the salesperson's department's cost centre is inactive.
    bool VerificaCentroCustoInativo(int pEmpresa, int pRevenda, int pVendedor, std::string& pMensagemInativo);
    // Appends a line to a log file of the server's log folder (only the last
    // name of sLcArquivo is used); answers "NULL".
    std::string EscreveLogSemData(const std::string& sLcArquivo, const std::string& sLcErro);
    // --- access checks and look-ups (end) ------------------------------------

    // --- ICMS, ICMS-ST, FCP, DIFAL and the other tax look-ups (begin) --------
    // Exempted (desonerado) ICMS and the state switches of ICMS-ST (icms.cpp).
    std::string RetornaICMSDESONERADO_NOVAFORMULA(std::int64_t PCodigoClienteNFrm);
    double CalculaICMSItem(int PCodigoItem, std::int64_t PCodigoCliente, const std::string& PCodigoTransacao,
                           double PValLiquidoItem_I, transport::Callback* cbPfMensagem, int pEmpresa, int pRevenda,
                           int PIndicadorPresenca, bool PConsumidorFinal);
    double CalculaICMSDesoneradoVeiculo(const std::string& PVeiculo, std::int64_t PCodigoCliente,
                                        const std::string& PCodigoTransacao, int PCodigoTributacaoVeiculo,
                                        double PValLiquidoVeiculo, transport::Callback* cbPfMensagem, int pEmpresa,
                                        int pRevenda, int PIndicadorPresenca, bool PConsumidorFinal);
    double CalculaICMSDesoneradoDescLivre(std::int64_t PCodigoCliente, const std::string& PCodigoTransacao,
                                          int PCodigoTributacao, int PCodigoOperacao, double PValLiquido,
                                          transport::Callback* cbPfMensagem, int pEmpresa, int pRevenda,
                                          int PIndicadorPresenca, double PValorPisMaisValorCofins);
    void CalculaValorICMSRetido(const std::string& PPara_ICMS_Retido, double Quantidade, double Valor_IPI,
                                double Pct_Margem_Lucro, double Base_ICMS_Retido, double Valor_Total_Item,
                                double Aliquota_ICMS, double Aliq_ICMS_Retido, double ICMS_Interestadual,
                                double& BaseF_ICMS_Retido, double& Valor_ICMS_Retido,
                                double& Valor_ICMS_Operacao_Propria, double& PValFCP, const std::string& PSuframa,
                                double ValorTotalItemICMSNormal, double PPctCargaTribMedia,
                                bool PUtilizaSuframaNordeste, const std::string& PSomaIPIICMSCalcST,
                                double PctBaseICMSRetido, const std::string& PUFCliente, double PPctFECP,
                                double PAliqFCPST, bool PbFCPCompoeICMSSTDIFAL, const std::string& PEhOrgaoPublico,
                                bool PbSomaICMSSTBasePCC, double PValICMSComoDesconto, int PNroOS,
                                const std::string& PConsumidorFinal);
    void CalculaValorICMSRetidoOP(double quantidade, double Base_ICMS_Operacao_Propria, double Valor_Total_Item,
                                  double Pct_Margem_Lucro, double Aliquota_ICMS_Ret, double& Basef_ICMS_Retido,
                                  double& Valor_ICMS_Retido, double& Valor_ICMS_Operacao_Propria);
    double RetornaAliqFCPST(int pEmpresa, int pRevenda, int pCodCFO, std::int64_t pCodCliente, const std::string& pUFRevenda);
    bool RetornaICMSSTPelaDIFAL(const std::string& pUFCliente);
    bool CalculaStVeiculoNovoPorDIFAL(const std::string& pUFCliente);
    bool RetornaFCPCompoeICMSSTDIFAL(const std::string& pUFCliente);
    std::string RetornaUFCliente(int Empresa, int Revenda, std::int64_t Cliente);

    // CST codes, PIS/COFINS, IPI, margins, income tax and origin (tributos.cpp).
    std::string RetornaCSTIPI(const std::string& PEmpresa, const std::string& PRevenda,
                              const std::string& PTipoTransacao, const std::string& PCFOP,
                              const std::string& PPessoaFisicaJurica, const std::string& PComSemValorIPI,
                              const std::string& PPosicaoFiscal, const std::string& PComSemBaseIPI);
    std::string RetornaCSTPisCofins(const std::string& PEmpresa, const std::string& PRevenda,
                                    const std::string& PTipoTransacao, const std::string& PCFOP,
                                    const std::string& PPessoaFisicaJurica, const std::string& PComSemValorPisCofins,
                                    const std::string& PPosicaoFiscal, std::string& sPfNatOperacaoCred,
                                    const std::string& PComSemBasePisCofins, std::string& sPfNAT_REC);
    std::string RetornaCSTPisCofinsPorRegra(double PBasePisCofins, const std::string& PCFOP,
                                            const std::string& PSubTipo, const std::string& PPessoaFisJur);
    void RetornaBasePisCofinsRefNCM(int Empresa, int Revenda, const std::string& UF, const std::string& TipoTransacao,
                                    std::int64_t Cliente, int Tributacao, const std::string& TipoItem,
                                    const std::string& UFForaMunicipio, const std::string& NCM, int PIndicadorPresenca,
                                    double& PBasePISRefNCM, double& PBaseCOFINSRefNCM, double& PPctPisRefNCM,
                                    double& PPctCofinsRefNCM);
    bool EnquadramentoIPI(int pEmpresa, int pRevenda, const std::string& pTipoTransacao, int pCodigo_tribut,
                          std::int64_t pCodCliente);
    double BuscaPercMargemLucro(int pEmpresa, int pRevenda, std::int64_t pCliente, int PCodTributacao,
                                const std::string& pTipoTransacao, const std::string& pUF, const std::string& PNCM,
                                const std::string& PItemOriginal);
    double BuscaAliquotaIR(std::int64_t PCliente, const std::string& PTipo);
    void RetornaIndicadorPresencaConsumidorFinal(int PEmpresa, int PRevenda, int PContato, const std::string& POrigem,
                                                 int& PIndicadorPresenca, bool& PConsumidorFinal);
    int RetornaIndTotCFOP(int pEmpresa, int pRevenda, int pCFOP);
    double RetornaPrecoPublico(const std::string& pValorizacao, bool pUsaPrecoMarkUp, int CodItem);
    bool VerificaSeNotaCumpas(const std::string& PEmpresa, const std::string& PRevenda, const std::string& NroNota);
    double BuscaValorCompraVeicUsado(const std::string& pEmpresa, const std::string& pVeiculo);
    std::string BuscaOrigem(int PEmpresa, int PRevenda, int PNumeroNota, int PContador, const std::string& PSerieNota,
                            const std::string& PTipoTransacao);
    // --- ICMS, ICMS-ST, FCP, DIFAL and the other tax look-ups (end) ----------

    // --- invoice-item valuation and moving average (begin) -------------------
    // Values the parts chosen in pcdsSelecionado (one row each, its fields
    // named by the pCampo... arguments) and appends them to the selection
    // packet pcdsSelecao, which goes back with the valued rows
    // (valorizacao.cpp).
    void InsereSelecao(transport::Packet& pcdsSelecao, const transport::Packet& pcdsSelecionado,
                       const std::string& Para_ICMS_Retido, const std::string& TipoTransacao, bool pEnquadradoSimples,
                       int CEmpresa, int CRevenda, const std::string& pValorizacao, const std::string& SubTipoTransacao,
                       const std::string& pIpiVendaTransacao, const std::string& Categoria_Pecas_ST,
                       const std::string& CalculaICMRetVendaDE, const std::string& pUFCliente,
                       const std::string& pFisjur, const std::string& pSuframa, const std::string& pSomaIPIICMSCalcST,
                       bool pUsaPrecoMarkUp, bool pCalculaIPIValorizacao, double ICMS_InterEstadual,
                       double pPctCargaTribMedia, const std::string& pCampoOrdem, const std::string& pCampoCodigo,
                       const std::string& pCampoQuantidade, const std::string& pCampoPreco,
                       const std::string& pCampoDesconto, const std::string& pCampoPreco4Casas,
                       const std::string& pCampoPerDesconto, int PIndicadorPresenca, bool pCalculaComDifal);
    // Values one part and appends it to the selection packet.
    void InsereUmItem(int Ordem, int itemestoque, double quantidade, double valor, double desconto, double pctdesconto,
                      double val_frete,  // NOLINT(readability-identifier-naming)
                      transport::Packet& pcdsSelecao, const std::string& Para_ICMS_Retido,
                      const std::string& TipoTransacao, bool pEnquadradoSimples, int CEmpresa, int CRevenda,
                      const std::string& pValorizacao, const std::string& SubTipoTransacao,
                      const std::string& pIpiVendaTransacao, const std::string& Categoria_Pecas_ST,
                      const std::string& CalculaICMRetVendaDE, const std::string& pUFCliente,
                      const std::string& pFisjur, const std::string& pSuframa, const std::string& pSomaIPIICMSCalcST,
                      bool pUsaPrecoMarkUp, bool pCalculaIPIValorizacao, double ICMS_InterEstadual,
                      double pPctCargaTribMedia, const std::string& pOrdemCompraCliente,
                      const std::string& pCodItemPedidoCompra, int PIndicadorPresenca, bool pCalculaComDifal);

    // Rebuilds the weighted moving average of the stock's unit ICMS, ICMS-ST,
    // ST base and FCP-ST of a company and branch (one part, or every part
    // when PitemEstoque is below 1) over the months from pDtaInicio to pDtaFim
    // into EFD_MEDIA_MOVEL_PONDERADA; with a log folder, three CSV logs go
    // into that subfolder of the server's log folder (media_impostos.cpp).
    void BuscaMediaImpostos(int pEmpresa, int pRevenda, int PitemEstoque, transport::DateTime pDtaInicio,
                            transport::DateTime pDtaFim, const std::string& pPastaLog);

    // A row of the moving average's working table: one per company, branch,
    // part and day. A value the computation never set reads as 0.
    struct LinhaImposto {
        int EMPRESA = 0;
        int REVENDA = 0;
        int ITEM_ESTOQUE = 0;
        std::string ITEM_ESTOQUE_PUB;  // up to 40 characters
        double DTA_OPERACAO = 0;
        double VL_UNIT_ICMS_OP_ESTOQUE = 0;
        double VL_UNIT_ICMS_ST_ESTOQUE = 0;
        double VL_UNIT_FCP_ICMS_ST_ESTOQUE = 0;
        std::string HISTORICO;  // up to 400 characters
        double QUANTIDADE = 0;
        double VL_BASE_ICMS_ST_ESTOQUE = 0;
    };
    // The working table of the last BuscaMediaImpostos, in the order of its
    // key (company, branch, part, day).
    std::vector<LinhaImposto> cdsImpostos;
    // --- invoice-item valuation and moving average (end) ---------------------

    // --- SMS events and special customers (begin) ----------------------------
    // SMS events (sms_eventos.cpp): whether the customer takes SMS (its
    // mobile's parts then go out), whether an event letter is switched on,
    // the SMS contact of an event, e-mail and SMS measures on a contact, the
    // queue statement and the sends through the library object.
    bool SMSCliente(std::int64_t iPfCliente, int& iPfCodPais, int& iPfDDD, int& iPfCelular);
    bool SMSConfigurado(int iPfEmpresa, int iPfRevenda, const std::string& sPfTipoSMS, const std::string& sPfTipoOS);
    bool GeraContatoSMS(std::int64_t iPfCliente, int iPfCodPais, int iPfDDD, int iPfCelular, const std::string& sPfTipoSMS,
                        const std::string& sPfTextoTAG, bool bPfPerguntar, transport::Callback* cbPfMensagem,
                        const std::string& sPfTipoOS, int iPfNroOS, int iPfNroContato, int iPfEmpresaProposta,
                        int iPfRevendaProposta, int iPfPropostaProposta, int iPfTipoRevisaoServico,
                        const std::string& iPfChassi, const std::string& iPfCampanhaRecall);
    bool GravaProvidenciaEmail(int iPfEmpresa, int iPfRevenda, int iPfContato, std::int64_t iPfCliente, int iPfUsuario,
                               int iPfFormaContato, const std::string& tPfDtaProvidencia, const std::string& sPfTexto,
                               transport::Callback* cbPfMensagem);
    bool GravaProvidenciaSMS(int iPfEmpresa, int iPfRevenda, int iPfContato, std::int64_t iPfCliente, int iPfCodPais, int iPfDDD,
                             int iPfCelular, int iPfFormaContato, const std::string& tPfDtaProvidencia,
                             const std::string& sPfTexto, const std::string& sPfTipoSMS,
                             transport::Callback* cbPfMensagem);
    void SetSQLsdsEnviaSMS();
    // The queue statement (parameters Empresa, Revenda): the first form, or
    // with the customer, the phone parts as text and GRAVA (SetSQLsdsEnviaSMS).
    static std::string SQLFilaSMS(bool comCliente);
    std::string EnviaSMS(int iPfEmpresa, int iPfRevenda, int iPfContato, const std::string& sPfProvedor,
                         transport::Callback* cbPfMensagem);
    std::string EnviaSMSProvidencia(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfProvidencia,
                                    const std::string& sPfProvedor, transport::Callback* cbPfMensagem);

    // Special-customer classification (classificacao_cliente.cpp): each runs
    // the operation of a TdmIntegracaoVeskDMSFuncoesGerais of its own on the
    // session's connection (Conexao is not used).
    int ClassificaCliente(const Componente& Conexao, int Empresa, int Revenda, std::int64_t Cliente,
                          const std::string& BancoDados, const std::string& DataProcessamento, int Opcao);
    bool TestaParametroClassificacao(const Componente& Conexao, int Empresa, std::int64_t Cliente, int NroVeiculos,
                                     int Aquisicao, int Condicao, const std::string& Marca, const std::string& Modelo,
                                     const std::string& Local, const std::string& NovoUsado,
                                     const std::string& BancoDados, const std::string& DataProcessamento);
    int BuscaNroRevisoes(const Componente& Conexao, const std::string& Chassi, int Empresa,
                         const std::string& DataProcessamento, int& TotalRevisoes);
    // --- SMS events and special customers (end) ------------------------------

    // --- visits, maintenance schedule and CRM look-ups (begin) ---------------
    // Visit planning (visitas_planejamento.cpp). Vehicles of the contact's
    // customer (current owner) of fleet type iLcFrota; 0 without the contact.
    int ObtemTamanhoFrota(int iLcParamEmpresa, int iLcParamRevenda, int iLcParamContato, int iLcFrota);
    // The greatest closing likelihood of the contact's interests (0: none).
    int ObtemPropensaoCompra(int iLcParamEmpresa, int iLcParamRevenda, int iLcParamContato);
    // Days to the next visit for a fleet size (-1: any class) and propensity;
    // sPfRegiao is an operator and a region ("= 'SUL'"), or empty.
    int ObtemQtdDiasProximaVisita(int iLcParamEmpresa, int iLcParamRevenda, int iLcParamTamanhoFrota,
                                  int iLcParamPropensaoCompra, const std::string& sPfRegiao);
    std::string BuscaTipoFamilia(const std::string& sPfChassi);
    bool ExisteInteresse(int iLcParamEmpresa, int iLcParamRevenda, int iLcParamContato);
    bool ExisteProvidencia(int iLcParamEmpresa, int iLcParamRevenda, int iLcParamContato);
    // Spreads the user's visits from the reference day onto the following
    // working days, at most the user's daily capacity a day. The whole run is
    // one unit: in the caller's transaction when one is open, else in its own.
    bool AjustaVisitas(const std::string& dLcParamDataReferencia, int iLcParamUsuarioVisita,
                       transport::Callback* cbPfMensagem, bool bLcParamConsiderarSabado,
                       bool bLcParamConsiderarMeioExpediente, bool bLcParamNovoDia, int iLcParamTamanhoSalto,
                       int iLcParamContadorSalto);

    // Periodic-maintenance schedule (periodicos_calculo.cpp): records a km
    // reading and rebuilds the schedule of one chassis or of a cycle
    // selection, as one unit (the caller's transaction, or its own).
    void CalculaPeriodicos(const Componente& Conexao, const std::string& pChassi, int pKM_Atual,
                           transport::Callback* cbPfMensagem, bool pGeral, const std::string& pMarca,
                           const std::string& pFamilia, const std::string& pModelo,
                           const std::string& pCodigoTabelaPeriodico, bool pRecalcularRealizados,
                           bool pAtualizarDataRealizados);
    // Stamps the revision type on the contacts whose orders hold a cycle
    // item's labour and links the schedule rows to them.
    void AtualizaTipoRevisaoContatos(const Componente& Conexao, const std::string& pCodigoTabelaPeriodico,
                                     transport::Callback* cbPfMensagem);
    // Whether a km reading fits the chassis' latest service order.
    bool KmValida(const Componente& Conexao, const std::string& pChassi, int pKM, transport::Callback* cbPfMensagem,
                  int pNroVirada, const std::string& pDataEmissao);

    // CRM look-ups and calendar routines (crm_calendario.cpp, crm_contatos.cpp).
    // The working day reached from a date ("dd/mm/yyyy"); raises when the
    // calendar holds no such day.
    std::string ProximoDiaUtil(int iLcEmpresa, int iLcRevenda, int iLcQtdDias, const std::string& pParamDataReferencia,
                               bool bLcParamConsiderarSabado, bool bLcParamConsiderarMeioExpediente,
                               bool bLcDiasCorridos);
    bool DiaMeioExpediente(const std::string& dLcParamDataReferencia);
    bool VerificaContatos(int PMes, int PAno, int PUsuario, const std::string& PSistematica);
    bool ExisteContatoLead(int iLcParamEmpresa, int iLcParamRevenda, int iLcParamContato);
    void AtualizaClienteBolsao(std::int64_t pCliente, const std::string& pValor, transport::Callback* cbPfMensagem);
    void PesquisaContatosFordFacil();
    // --- visits, maintenance schedule and CRM look-ups (end) -----------------

    // --- free space, grid layouts, rental check and fiscal printer (begin) ---
    // Warns through the callback when the database runs out of space or the
    // database updater service has not fetched its scripts for over a day.
    void VerificaTablespaces(transport::Callback* cbPfMensagem);
    // Per-user grid layouts, the layout travelling as text (docs/grid-layouts.md).
    void GravaPadraoGrid(int pUsuario, const std::string& pUnit, const std::string& pNomeGrid, int iLcPContador,
                         const std::string& sLcPDesConfiguracao, const std::string& pConfiguracao);
    // True and the stored layout in pConfiguracao when the slot has one.
    bool RestauraPadraoGrid(int pUsuario, const std::string& pUnit, const std::string& pNomeGrid, int pContador,
                            std::string& pConfiguracao);
    // Copies the session user's saved query to each login of the list (one
    // ticked login a line); False, nothing copied, after any error.
    bool PlublicaConsultaCxGrid(const std::string& LstUsuarios, const std::string& pFormulario, int PConsultaSalvar);
    // Compares the branch's rental invoices with their contract movements.
    void ConsisteMovimentosLocacoes(transport::Callback* cbPfMensagem);
    // Fiscal printer control file of a cash register.
    bool ImpressoraFiscalOK(const std::string& PCaixa, transport::Callback* cbPfMensagem);
    void AtualizaVendaBrutaEcf(const std::string& PPastaArqCriptECF, const std::string& PSerieECF, double PGrandeTotal);
    void RetornaDadosUltimaRedZTessal(const std::string& Pimpressora, std::string& PDataReducao,
                                      std::string& PUltimaContadorReducaoZ, std::string& PUltimaContadorCOO,
                                      std::string& PUltimaContadorCRO, std::string& PUltimaVendaBruta);
    bool PodeRecomporArquivoEcfSC(int PContadorReducaoZ, int PContadorCRO, double PVendaBruta,
                                  const std::string& PConteudo, const std::string& PSerieOuValor,
                                  const std::string& PImpressora);
    // --- free space, grid layouts, rental check and fiscal printer (end) ---

    // --- invoice salespeople, totals, price history and ERP credit (begin) ---
    // Invoice salespeople (FAT_NOTAS_VENDEDOR). Whether the invoice has a
    // salesperson of the type ("A" aggregated; "N" normal, a null type counts
    // as normal; another type is compared as it stands); Vendedor -1: any.
    bool ExisteVendedorTipo(int Empresa, int Revenda, double NotaFiscal, const std::string& Serie,
                            const std::string& TipoTransacao, int Contador, const std::string& TipoVendedor,
                            int Vendedor);
    // "INSERT", "UPDATE" or "DELETE" (any case) of a salesperson of an
    // invoice; the statements join the session's open transaction, if any.
    bool ManutencaoVendedorNota(const std::string& TipoOperacao, int Empresa, int Revenda, double NotaFiscal,
                                const std::string& Serie, const std::string& TipoTransacao, int Contador, int Vendedor,
                                const std::string& TipoVendedor, transport::Callback* cbPfMensagem, int NovoVendedor);
    // Recomputes the totals of the invoice header (CONTADOR 0) of the packet's
    // first record from its items.
    void TotalizaNF(const transport::Packet& cdsPCapa);
    // Records the item's public price for the session's processing date.
    bool GravaPrecoHistorico(int pEmpresa, int pItemEstoque, double pPreco, transport::Callback* cbPfMensagem,
                             bool bPfAgenda);
    // Discount 1 to 5 of the item's economic lot in the session's company
    // (0 for another level or without the lot).
    double DescontoLoteEconomico(int cod_item, int num_lote);  // NOLINT(readability-identifier-naming)

    // ERP credit limit of a customer through the integrator's command and
    // reply tables. One request per customer at a time in this process; the
    // customer's old reply is removed before the command is queued, and the
    // wait for the integrator lasts GER_REVENDA.TEMPOESPERA_SAP seconds.
    bool VerificaClienteSAP(std::int64_t pCliente, double& pVlrLimite, double& pVlrUtilizado, double& pVlrDisponivel,
                            std::int64_t& pCodClienteFaturamento);
    // Whether the service order of the closed invoice of a billing operation
    // is to be reopened, with the order's type data.
    bool DeveReabrirOS(int iPfFatOperacaoOri, std::string& sPfTipoOS, std::string& sPfTipoNFOS, int& iPfContatoOS,
                       std::string& sPfSolicitacoesOs);
    // --- invoice salespeople, totals, price history and ERP credit (end) ---

    // --- automatic e-mails (begin) ---
    // Each message goes out through the sending account of the session's
    // branch (GER_REVENDA); a send the sender refuses counts as failed.
    // A generic message; a failure becomes an internal message to the
    // branch's return user and is not passed on.
    void EnviaEmailGenerico(const std::string& sPfDestinatario, const std::string& sPfAssunto,
                            const std::string& sPfCorpo, const std::string& sPfAnexo);
    // The scheduled job's e-mail to the session's schedule recipients.
    void EnviaEmails(const std::string& Anexo, const std::string& Padrao);
    // The service-invoice notice; pMensagem holds the body's lines.
    void EnviaEmailsNFSe(const std::string& pMensagem);
    // The rental receipt by the NF-e account; a failure goes into Retorno.
    void EnviaEmailsLocacao(const std::string& Anexo, int Recibo, const std::string& DataEmissao, std::string& Retorno,
                            const std::string& NumeroNota, const std::string& SerieNota,
                            const std::string& NomeCliente);
    // The payment notice to a supplier's payables addresses.
    void EnviaEmailPagar(const std::string& PDestinatario, const std::string& pempresa, const std::string& prevenda,
                         const std::string& PNrotitulo, const std::string& pnroduplicata, double pvalor,
                         const std::string& pdatapagto);
    bool EnviaEmailsarmazenagem(const std::string& pAssunto, const std::string& pConteudo,
                                const std::string& pEmailUsuario, const std::string& pDestinatarios);
    // pArquivos: rows of PDF_NOME and PDF_BOLETO, attached as PDF files.
    bool EnviaEmailsTitulosReceber(const std::string& pAssunto, const std::string& pConteudo,
                                   const std::string& pEmailUsuario, const std::string& pDestinatarios,
                                   const transport::Packet& pArquivos, bool pEnvUsuario);
    // One storage-return reminder per run of a salesperson's rows.
    void PreparaEmailarmazenagem(const transport::Packet& pcdsPvAux);
    // One receivables e-mail per customer of the packet; the titles of a
    // customer whose e-mail went out are marked sent.
    void PreparaEmailTitulosReceber(const transport::Packet& pcdsPvAux, bool pEnvUsuario, bool pSenhaBoleto);
    bool ValidaDadosLinkBoleto(const transport::Packet& pcdsPvAux, std::int64_t pCliente);
    // --- automatic e-mails (end) ---

    // --- data-lake export and payment hub (begin) ---
    // Data-lake sends: each builds its batch on the caller's thread, marks
    // the rows it took as in flight and hands the batch to a thread of its
    // own that posts it to the relay, then marks the rows sent (2xx reply)
    // or clears the marks (any failure) on a connection of its own.
    void EnviaSoldItemsDataLake(int pEmpresa, int pRevenda, int pNumeroNota, const std::string& pSerieNota,
                                const std::string& pTipoTransacao, int pContato, int pContador);
    void EnviaSoldItemsFullDataLake(int pEmpresa, int pRevenda, transport::DateTime pDtaInicio,
                                    transport::DateTime pDtaFim);
    void EnviaStoresDataLake(int pEmpresa, int pRevenda);
    void EnviaCustomersDataLake(int pEmpresa, int pRevenda, std::int64_t pCliente);
    void EnviaItemEstoqueDataLake(int pEmpresa, int pRevenda, int pItemEstoque);
    void EnviaProductInventoriesDataLake(int pEmpresa, int pRevenda, transport::DateTime pDtaInicio,
                                         transport::DateTime pDtaFim);
    // Vehicle and labour sends: the data-lake library reads the row and
    // posts its record on a thread of its own; a failure to read it reaches
    // the caller. The customer look-up is the general-functions library's
    // (an HTTP GET to the data lake's API; the reply text unchanged).
    void EnviaVeiculoDataLake(int pEmpresa, int pRevenda, const std::string& pVeiculo);
    void EnviaMaoDeObraDataLake(int pEmpresa, int pRevenda, int pServico);
    std::string BuscaClienteDataLake(const std::string& pCpf, const std::string& pUsuario,
                                     const std::string& pCgcEmpresa, const std::string& pEnderecoWeb);

    // Batch builders (each answers the body, empty without rows; the rows
    // taken are marked in flight in dlkMarcas_).
    void MontaStores(int pEmpresa, int pRevenda, std::string& pBody);
    void MontaCustomers(int pEmpresa, int pRevenda, std::int64_t pCliente, std::string& pBody);
    void MontaProducts(int pEmpresa, int pRevenda, int pItem, std::string& pBody);
    void MontaProductInventories(int pEmpresa, int pRevenda, double pDtaInicio, double pDtaFim, std::string& pBody);
    void MontaSoldItemsNota(int pEmpresa, int pRevenda, int pNumeroNota, const std::string& pSerieNota,
                            const std::string& pTipoTransacao, int pContato, int pContador, std::string& pSidePayload,
                            std::string& pBody);
    void MontaSoldItemsPeriodo(int pEmpresa, int pRevenda, double pDtaInicio, double pDtaFim, std::string& pBody);
    void MontaSoldItems(int pEmpresa, int pRevenda, int pNumeroNota, const std::string& pSerieNota,
                        const std::string& pTipoTransacao, int pContato, int pContador, std::string& pSidePayload,
                        std::string& pRecords);
    // Fills the data-lake fields below for a company and branch.
    void CarregaParametrosDataLake(int pEmpresa, int pRevenda);

    // Payment hub.
    bool UtilizaQuimbo(int pEmpresa, int pRevenda);
    bool UtilizaPagarme(int pEmpresa, int pRevenda);
    std::string AutenticacaoQuimbo(int pEmpresa, int pRevenda);
    std::string BuscaPagamentoQuimbo(int pEmpresa, int pRevenda, int pNroOs, const std::string& pToken,
                                     const std::string& pOrder);
    std::string PreCheckoutQuimbo(int pEmpresa, int pRevenda, int pNroOs, const std::string& pToken,
                                  const std::string& pEmailCliente, double pValTotal, double pValDesconto,
                                  const transport::Packet& pDatasetPagamentos, const transport::Packet& pDatasetItens,
                                  const std::string& pTipo);
    // Signs with the server's hub secret; pSecretKey is accepted and ignored.
    std::string EnviaCancelQuimbo(int pEmpresa, int pRevenda, const std::string& pToken, const std::string& pSecretKey,
                                  const std::string& pMerchantOrderId, const std::string& pRequestId);
    std::string BuscaPagamentoMundipagg(const std::string& pOrder);
    // The payment-link e-mail; empty when sent, else the error text.
    std::string EnviaEmailQuimbo(const std::string& pEmail, const std::string& pUrl, const std::string& pAnexo,
                                 const std::string& pNroOS, const transport::Bytes& pFileStr, const std::string& pTipo,
                                 const std::string& pStatus);
    void CarregaParametrosQuimbo(int pEmpresa, int pRevenda);

    // Data-lake settings of the last batch.
    std::string FCNPJDataLake, FFantasiaDataLake, FMarcaDataLake, FAmbienteDataLake, FLinkDataLake, FSenhaDataLake,
        FUsuarioDataLake, FDominioDataLake, FCodigoMunicipio;
    // Payment-hub settings of the last call and the item error of the last
    // pre-checkout.
    std::string FPasswordQuimbo, FUsernameQuimbo, FUrlCredencialQuimbo, FUrlEnvioPagtoQuimbo, FUrlBuscaPagtoQuimbo,
        sPvErroQuimbo;

    // A row that a batch took: its table, key and the mark it had before.
    struct MarcaDataLake {
        std::string tabela;  // GER_REVENDA, FAT_CLIENTE, PEC_ITEM_ESTOQUE, PEC_ITEM_REVENDA, FAT_MOVIMENTO_CAPA
        std::vector<long long> chave;
        std::vector<std::string> chaveTexto;  // series and transaction type of an invoice
        std::optional<std::string> anterior;  // ENVIADO_DATALAKE before the batch
        std::optional<double> dataAnterior;   // DTA_ENVIADO_DATALAKE before the batch
    };
    // Gives the marks of the batch being built back (its rows count as not
    // sent again).
    void DevolveMarcas();
    // --- data-lake export and payment hub (end) ---

    // --- branch NF-e settings and NF-e operations (begin) --------------------
    // Copies the NF-e settings of a company's branch into the session's
    // parameters: usage type, certificate, environment, state, folders, the
    // service addresses of its normal state (production or homologation), the
    // fiscal gateway's routes and the contingency set (nfe/parametros_nfe.cpp).
    // pTipoNota: "NFe", "NFCe" or "CFe".
    void CarregaParamNfeRevenda(int pEmpresa, int pRevenda, const std::string& pTipoNota);

    // Service check, document query and number-range voiding
    // (nfe/operacoes_nfe.cpp).
    bool VerificaServidoNFeKDT(int pEmpresa, int pRevenda, std::string& PDescrStatusNFE, std::string& PStatusNFE,
                               bool pEmissaoNfe, const std::string& pTipoNota);
    void ConsultaNfe(const std::string& pChaveNFe, std::string& pStatus, std::string& pMotivo, std::string& pProtoco,
                     std::string& pDtHrProcessamento, transport::Callback* cbPfMensagem, int pRequisicao);
    bool InutilizaNFE(int pAno, int pModelo, int pSerie, const std::string& pJustificativa, double pNroInicial,
                      double pNroFinal, std::string& pStatus, std::string& pMotivo, std::string& pProtocolo,
                      std::string& pXmlInutilizacao);
    bool InutilizaNFEServer(int pAno, int pModelo, int pSerie, const std::string& pJustificativa, double pNroInicial,
                            double pNroFinal, int pNfeCodigoUf, int pNfeAmbiente, const std::string& pWsNfeInutilizacao,
                            const std::string& pNfeTipoUtilizacao, const std::string& pWsIntegracaoNfe,
                            const std::string& pCNPJ, const std::string& pNfeCertificado,
                            const std::string& pPathCertificado, const std::string& pPasswordCertificado,
                            std::string& pStatus, std::string& pMotivo, std::string& pProtocolo,
                            std::string& pXmlInutilizacao);
    // The DANFE settings of the branch: logo and watermark.
    void CriaImprimeDanfe(int pEmpresa, int pRevenda, const std::string& pChaveNFe, int& pTipoIntegracaoNFe,
                          std::string& pLogotipo, std::string& pMarcaDagua, bool PUtiliza4DecimaisPecas);
    // Whether the document download keeps a document of that CNPJ: always,
    // unless the branch downloads only its own CNPJ's documents.
    bool VerificaCnpjDownload(const std::string& pCNPJ);

    // Fiscal events, correction letter and cancellation (nfe/eventos_nfe.cpp).
    // Each answers whether the library call went through; the authority's
    // status and reason come back in pStatus (99 when not a number) and
    // pDescrStatus.
    bool EventoNFe(int pEmpresa, int pRevenda, int pSequencia, const std::string& pTipoEvento,
                   const std::string& pChaveAcesso, const std::string& pWebService, const std::string& MotivoEvento,
                   double PNrRequisicao, std::string& pDescrStatus, std::string& pProtocoloEvento, int& pStatus,
                   std::string& pXmlEvento, std::string& pXmlEnvioEvento, int pFusoLocal, const std::string& POrgao,
                   const std::string& pCNPJ);
    bool EventoAtorInteressado(int pEmpresa, int pRevenda, int pSequencia, const std::string& pTipoEvento,
                               const std::string& pChaveAcesso, const std::string& pWebService,
                               const std::string& MotivoEvento, double PNrRequisicao, std::string& pDescrStatus,
                               std::string& pProtocoloEvento, int& pStatus, std::string& pXmlEvento,
                               std::string& pXmlEnvioEvento, int pFusoLocal, const std::string& POrgao,
                               const std::string& pCNPJ, const std::string& pCNPJAutorizado,
                               const std::string& pTpAutorizacao);
    bool EventoCBSIBS(int pEmpresa, int pRevenda, int pSequencia, const std::string& pTipoEvento,
                      const std::string& pChaveAcesso, const std::string& pOrdem, const std::string& pWebService,
                      const std::string& MotivoEvento, const std::string& sPfProtAutNFe, double PNrRequisicao,
                      std::string& pDescrStatus, std::string& pProtocoloEvento, int& pStatus, std::string& pXmlEvento,
                      std::string& pXmlEnvioEvento, int pFusoLocal, const std::string& POrgao, const std::string& pCNPJ,
                      const std::string& pUNIDADE, double pIBS, double pCBS, double pQUANTIDADE, double pCRED_IBS,
                      double pCRED_CBS, transport::DateTime dtPfData, double pBC, double pPCRED_IBS,
                      double pPCRED_CBS, int pCCredPres);
    bool EventoECONF(int pEmpresa, int pRevenda, int pSequencia, const std::string& pTipoEvento,
                     const std::string& pChaveAcesso, const std::string& pWebService, const std::string& MotivoEvento,
                     double PNrRequisicao, std::string& pDescrStatus, std::string& pProtocoloEvento, int& pStatus,
                     std::string& pXmlEvento, std::string& pXmlEnvioEvento, int pFusoLocal, const std::string& POrgao,
                     const std::string& pCNPJ, const std::string& sPfTPAG, const std::string& sPfIndPag,
                     const std::string& sPfCNPJPag, const std::string& sPfUFPag, const std::string& sPfCNPJIF,
                     const std::string& sPftBand, const std::string& sPfcAut, const std::string& sPfCNPJReceb,
                     const std::string& sPfUFReceb, double dPfValor, transport::DateTime dtPfDataRec);
    bool EventoProrrogSuspICMS(int pEmpresa, int pRevenda, int pSequencia, const std::string& pTipoEvento,
                               const std::string& pChaveAcesso, const std::string& pWebService,
                               const std::string& MotivoEvento, const std::string& sPfProtAutNFe,
                               double PNrRequisicao, std::string& pDescrStatus, std::string& pProtocoloEvento,
                               int& pStatus, std::string& pXmlEvento, std::string& pXmlEnvioEvento, int pFusoLocal,
                               const std::string& POrgao, const std::string& pCNPJ);
    bool CartaCorrecaoNFe(int pEmpresa, int pRevenda, int pSequencia, const std::string& pChaveAcesso,
                          const std::string& MotivoCC, double PNrRequisicao, std::string& pDescrStatus,
                          std::string& pProtocoloEvento, int& pStatus, std::string& pXmlEvento,
                          std::string& pXmlEnvioEvento, int pFusoLocal, const std::string& POrgao);
    // Cancels an NF-e (event 110111 unless sPfTipoEvento names another); the
    // session's cancellation and event addresses are the same afterwards.
    bool CancelaNFe(int pEmpresa, int pRevenda, const std::string& pChaveAcesso, const std::string& pProtocoloEmissao,
                    const std::string& pJustificativa, const std::string& pWebService, const std::string& pVersao,
                    double PNrRequisicao, std::string& pDescrStatusNFE, std::string& pProtocoloCancel, int& pStatus,
                    std::string& pXmlCancel, int pFusoLocal, std::string& pDanfe, const std::string& sPfTipoEvento,
                    int iPfSequencia);

    // SAT/MFE sale start, MFE reconciliation and certificate check
    // (nfe/sat_qex.cpp, nfe/conciliacao_mfe.cpp, nfe/verifica_certificados.cpp).
    // Starts a card sale on the SAT/MFE integrator (UrlQexClient) with the
    // session's CNPJ and the request key pGuidPOS, or the configured default
    // key (setting chave_requisicao_padrao_sat) when it is empty; the
    // integrator's client reference and payment ids come back (empty when it
    // refused or failed). pEmpresa, pRevenda and pCnpj are not used.
    bool IniciaVendaSatQex(int pEmpresa, int pRevenda, const std::string& pEstabelecimento,
                           const std::string& pSerialPos, const std::string& pCnpj, double pIcmsBaseSAT,
                           double pValorTotalVenda, std::string& pReferenciaClient, std::string& pIdPagamento,
                           const std::string& pGuidPOS);
    // Brings the payment, queue and return ids the MFE integrator assigned to
    // the sale of key pChave into the operation's payment conditions; false
    // after telling the client when the answer or a statement fails.
    bool ConciliarCFeMFE(int pEmpresa, int pRevenda, int pOperacao, const std::string& pChave,
                         transport::Callback* cbPfMensagem);
    // Starts the check of the company's branch certificates in the background
    // (its own connection and library object) and returns at once.
    void VerificaCertificados();
    // --- branch NF-e settings and NF-e operations (end) ----------------------

    // --- document download by NSU (begin) ------------------------------------
    // One batch of the NF-e (DistribuicaoDFe) or CT-e (DistribuicaoCTe)
    // documents issued to the branch, from the last NSU read for pEmpresa and
    // pRevenda (pNSU, when not 0, from that one instead), recorded under the
    // session's company and branch; pCNPJ (empty: the session's CNPJ) is the
    // CNPJ documents are compared with. Always true; the service's status and
    // reason come back in pStatus and pMotivo (nfe/distribuicao.cpp).
    bool DistribuicaoDFe(int pEmpresa, int pRevenda, int pNSU, transport::Callback* cbPfMensagem, std::string& pStatus,
                         std::string& pMotivo, const std::string& pCNPJ);
    bool DistribuicaoCTe(int pEmpresa, int pRevenda, int pNSU, transport::Callback* cbPfMensagem, std::string& pStatus,
                         std::string& pMotivo, const std::string& pCNPJ);
    // --- document download by NSU (end) --------------------------------------

private:
    // The frame both downloads share.
    bool DistribuicaoDocumentos(bool cte, int pEmpresa, int pRevenda, int pNSU, transport::Callback* cbPfMensagem,
                                std::string& pStatus, std::string& pMotivo, const std::string& pCNPJ);

    // --- branch NF-e settings and NF-e operations, private (begin) -----------
    // The service-status query of the fiscal gateway for NFC-e (a query of a
    // dummy NFC-e key): its status and reason.
    void ConsultaGatewayNFCe(std::string& pStatus, std::string& pMotivo);
    // The cancellation and event addresses of the branch's contingency state
    // into the session's parameters.
    void CarregaUrlsContingencia(int pEmpresa, int pRevenda);
    // "90" when the branch's normal-state row is served by the virtual
    // authority ("SV"), else empty.
    void RetornaOrgaoAutorizador(int pEmpresa, int pRevenda, std::string& pOrgao);
    // Writes an accepted document as folder/name-suffix.xml (best effort).
    void GravaXmlDocumento(const std::string& pPasta, const std::string& pNome, const std::string& pXml,
                           const std::string& pSufixo);
    // Runs an event and hands its results back: the processed event goes
    // into PathNfeEmitida as key + sequence + "-" + sufixo + ".xml" when its
    // status is statusGrava.
    bool ExecutaEventoNFe(TEvento& evento, const std::string& statusGrava, const std::string& sufixo,
                          std::string& pDescrStatus, std::string& pProtocoloEvento, int& pStatus,
                          std::string& pXmlEvento, std::string& pXmlEnvioEvento);
    // --- branch NF-e settings and NF-e operations, private (end) -------------
    // --- free space, grid layouts, rental check and fiscal printer, private (begin) ---
    // The control-file folder a cash register of the session's branch names,
    // resolved under the server's data folder (std::runtime_error otherwise).
    std::string PastaControleEcf(const std::string& pasta);
    // --- free space, grid layouts, rental check and fiscal printer, private (end) ---

    // --- invoice salespeople, totals, price history and ERP credit, private (begin) ---
    // --- invoice salespeople, totals, price history and ERP credit, private (end) ---

    // --- automatic e-mails, private (begin) ---
    struct ContaEmailAutomatico;
    struct MensagemEmailAutomatica;
    struct BoletoEmail {
        std::string nome;   // file name
        std::string dados;  // PDF content
    };
    // The branch's general or NF-e sending account; empty settings when the
    // branch has no row.
    ContaEmailAutomatico LeContaEmailAutomatico(bool nfe);
    // Sends through the account; throws with the sender's message on failure.
    void EnviaPelaConta(const ContaEmailAutomatico& conta, const MensagemEmailAutomatica& mensagem);
    // The internal failure message to the branch's return user, when set.
    void AvisaFalhaEmailAutomatico(const ContaEmailAutomatico& conta, const std::string& texto);
    bool EnviaBoletosPorEmail(const std::string& pAssunto, const std::string& pConteudo,
                              const std::string& pEmailUsuario, const std::string& pDestinatarios,
                              const std::vector<BoletoEmail>& arquivos, bool pEnvUsuario);
    // --- automatic e-mails, private (end) ---

    // --- data-lake export and payment hub, private (begin) ---
    // Starts the thread of one post (nothing when pBody is empty).
    void DisparaEnvioDataLake(const std::string& pOperacao, const std::string& pBody, const std::string& pSidePayload,
                              double pDataReferencia, bool pReferenciaInformada);
    // Writes the in-flight mark of one row and remembers it for the post (a
    // row another batch is carrying keeps that batch's mark).
    void MarcaEmEnvio(const std::string& tabela, const std::vector<long long>& chave,
                      const std::vector<std::string>& chaveTexto, double dataMarca);
    // The condition of rows not sent yet (needs :LimiteEmEnvio, LimiteEmEnvio()).
    static std::string FiltroNaoEnviado(const std::string& alias);
    static double LimiteEmEnvio();
    // One record of the sold-items batch per line row.
    std::string RegistroSoldItem(const db::Row& cabeca, const db::Row& linha, const std::string& origem,
                                 int pNumeroNota, const std::string& pSerieNota, bool labour);
    std::string SidePayloadPecas(int pEmpresa, int pRevenda, int pNumeroNota, const std::string& pSerieNota,
                                 const std::string& pTipoTransacao, int pContador, const db::Row& cabeca);
    std::string SidePayloadVeiculo(int pEmpresa, int pRevenda, int pNumeroNota, const std::string& pSerieNota,
                                   const std::string& pTipoTransacao, int pContador, const db::Row& cabeca);
    std::string SidePayloadServicos(int pEmpresa, int pRevenda, int pNumeroNota, const std::string& pSerieNota,
                                    const std::string& pTipoTransacao, int pContador, const db::Row& cabeca);
    // A hub call's log lines and the session's login for them.
    void GravaLogQuimbo(const std::string& texto);
    // The rows marked in flight by the batch being built.
    std::vector<MarcaDataLake> dlkMarcas_;
    // --- data-lake export and payment hub, private (end) ---

    // --- SMS events and special customers, private (begin) -------------------
    // Writes one SMS contact (CAC_CONTATO); False after telling the client
    // the write error.
    // The four contact defaults come from parametros (the CAC_PARAMETRO row).
    bool GravaContatoSMS(const std::string& texto, const std::string& tipoSMS, double dtaContato,
                         const db::Row& parametros, int codPais, int ddd, int celular, std::int64_t cliente, int nroOS,
                         transport::Callback* cbPfMensagem, int nroContato, int tipoRevisaoServico,
                         const std::string& chassi, const std::string& campanhaRecall);
    // The order-kind switches of a kind string (the CAC_PARAMETRO row given).
    bool SMSTipoOSConfigurado(const std::string& sPfTipoOS, const db::Row& parametros);
    // The company and branch of the originating contact: unchanged when the
    // contact is in them, else those of its latest contact for the customer.
    void EmpresaRevendaContatoOrigem(int nroContato, std::int64_t cliente, int& empresa, int& revenda);
    // Writes one measure (CAC_PROVIDENCIA) numbered after the contact's last.
    bool GravaProvidencia(int empresa, int revenda, int contato, const db::Params& valores, bool sms,
                          const std::string& tPfDtaProvidencia, transport::Callback* cbPfMensagem);
    // --- SMS events and special customers, private (end) ---------------------

    // --- visits, maintenance schedule and CRM look-ups, private (begin) ------
    // The km average through the utility package, up to the processing date.
    int CalculaKmMedia(int km, double dataBase);
    // ProximoDiaUtil on dates (no time when the calendar gives none).
    double ProximoDiaUtilData(int empresa, int revenda, int qtdDias, double referencia, bool sabado,
                              bool meioExpediente, bool diasCorridos);
    bool DiaMeioExpedienteData(double data);
    // --- visits, maintenance schedule and CRM look-ups, private (end) --------

    // The method tables of the families, joined by OwnMethods().
    static const transport::MethodTable& MetodosFrame();
    static const transport::MethodTable& MetodosAcesso();
    static const transport::MethodTable& MetodosICMS();
    static const transport::MethodTable& MetodosTributos();
    static const transport::MethodTable& MetodosValorizacao();
    static const transport::MethodTable& MetodosMediaImpostos();
    static const transport::MethodTable& MetodosSMS();
    static const transport::MethodTable& MetodosCRM();
    static const transport::MethodTable& MetodosDataLake();
    static const transport::MethodTable& MetodosVerificacoes();
    static const transport::MethodTable& MetodosNotasVendedores();
    static const transport::MethodTable& MetodosEmailsAutomaticos();
    static const transport::MethodTable& MetodosNfe();

    // --- frame, private (begin) ----------------------------------------------
    // Runs op on the library object, bound to the session for the call:
    // AtualizaTAplicacao, SetaSQLConnection, op, LimpaSQLConnection. Raises
    // before CriadmServer; an error of op passes on (the object then stays
    // bound until its next use).
    void ComBiblioteca(const std::function<void(rzfuncoesgerais01::TddmFuncoesGeraisBD&)>& op);
    // Every library object CriadmServer created, freed with the module.
    std::vector<std::unique_ptr<rzfuncoesgerais01::TddmFuncoesGeraisBD>> bibliotecas_;
    std::recursive_mutex trava_;
    // --- frame, private (end) ------------------------------------------------

    // --- access checks, private (begin) --------------------------------------
    // An integer column of a parameter table's row of a company and branch.
    int ParametroInteiro(const std::string& tabela, const std::string& coluna, int empresa, int revenda);
    // Whether a switch column of that row holds "S".
    bool ParametroLigado(const std::string& tabela, const std::string& coluna, int empresa, int revenda);
    // One column (checked as a name) of the row of table where chave = valor.
    std::string LeAtributo(const std::string& tabela, const std::string& chave, const db::ParamValue& valor,
                           const std::string& atributo);
    int BuscaFormularioLocacao(const std::string& PTransacao, int PContato, const std::string& coluna);
    // --- access checks, private (end) ----------------------------------------

    // --- tax engine, private (begin) -----------------------------------------
    // --- tax engine, private (end) -------------------------------------------

    // --- valuation and moving average, private (begin) -----------------------
    // The arguments every item of a valuation shares, the values of one item
    // and the selection packet being appended to (valorizacao.cpp).
    struct ArgumentosValorizacao;
    struct ItemValorizacao;
    class PacoteSelecao;
    // Values one item and appends its row to the selection.
    void ValorizaItemSelecao(const ItemValorizacao& item, const ArgumentosValorizacao& args, PacoteSelecao& selecao);
    // The session's general-services module (raises without one).
    TdmGeralServer& ServicosGerais();

    // Working state of the valuation: the customer's state for ICMS-ST by
    // rate differential of the last item ("" when it does not apply), and
    // whether that state computes ICMS-ST by the differential.
    std::string sPvUFClienteAux;
    bool dPvICMSSTPelaDIFAL = false;
    // --- valuation and moving average, private (end) -------------------------
};

// The calling session's general-functions module, or nullptr (never raises).
TdmFuncoesGeraisServer* RetornadmFuncoesGeraisServer();

}  // namespace dms
