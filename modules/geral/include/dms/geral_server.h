// The general-services module of each session: numbering, database time,
// stock movement, messages, users and permissions, the working-day calendar
// and the other services every business module calls.
//
// Each family of its server methods lives in its own source file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace rzpecas01 {
class TddmPecasBD;
}

namespace dms {

namespace db {
class Connection;
}

class TdmEscPecasServer;

class TdmGeralServer : public ServerModuleOf<TdmGeralServer> {
public:
    TdmGeralServer();
    ~TdmGeralServer() override;

    // The frame, providers and datasets of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // --- frame ---------------------------------------------------------------
    // Initialises the general library for the session and creates the
    // parts-library object; answers the library's acceptance and its version.
    bool CriadmServer(std::string& pVersaoDll);
    // Nothing: the libraries are finalised when the module is destroyed.
    void FinalizaGeral01();
    // True detaches the key-flag handler of sdsMenu, False attaches it again.
    void SetsdsMenuAfterOpen(bool pbNulo);
    // Whether Campo is an item of the comma-separated list: items may be in
    // apostrophes, and the character after each comma is skipped unread (a
    // list needs one blank after each comma, or its items in apostrophes).
    bool EncontrouCampo(const std::string& lista, const std::string& Campo);
    // Whether the department is one of a plain comma-separated list of
    // department numbers, items in apostrophes or not ("10,30", "10, 30" and
    // "'10', '30'" all hold 30).
    static bool DepartamentoNaLista(const std::string& lista, int Departamento);

    // Public state and its accessors.
    bool GetAtendeLigacao();
    void SetAtendeLigacao(bool Value);
    int GetDDDLigacaoTelefonica();
    void SetDDDLigacaoTelefonica(int Value);
    int GetNroLigacaoTelefonica();
    void SetNroLigacaoTelefonica(int Value);
    void SetaLigacaoTelefonica(int pDDD, int pNumero);
    bool GetbPbFormularioEhNFe();
    void SetbPbFormularioEhNFe(bool Value);
    std::string GetsPbSerieNFe();
    void SetsPbSerieNFe(const std::string& Value);
    std::string GetsPbSerieNFeContingencia();
    void SetsPbSerieNFeContingencia(const std::string& Value);
    std::string GetsPbDepartamentoPromocao();
    void SetsPbDepartamentoPromocao(const std::string& Value);

    bool AtendeLigacao = false;
    int DDDLigacaoTelefonica = 0;
    int NroLigacaoTelefonica = 0;
    bool bPbFormularioEhNFe = false;
    std::string sPbSerieNFe;
    std::string sPbSerieNFeContingencia;
    std::string sPbDepartamentoPromocao;

    std::unique_ptr<rzpecas01::TddmPecasBD> ddmPecasBDBPL;
    TdmEscPecasServer* dmEscPecasServer = nullptr;

    int iPvUsuarioFuncao = -1;  // user whose function list was last loaded
    int Nro_Campanha = 0;       // campaign context
    std::string Tipo_Campanha;
    int EmpresaA = -1;  // last loyalty-cost parameter load
    int RevendaA = -1;
    std::vector<std::string> sPvPromocoes;  // promotion cache
    int iPvEmpresaPromocaoAnt = -1;
    int iPvRevendaPromocaoAnt = -1;
    double tLcDataPromocaoAnt = 0;
    std::string sPvDepartamentoPromocaoAnt;

private:
    void OnBound() override;
    // The session id the libraries are called with.
    int SessaoBiblioteca() const { return iPvIDSessao != 0 ? iPvIDSessao : iPvSessaoModulo; }
    int iPvSessaoModulo = 0;  // the session that created the module
    std::function<void(db::SQLDataSet&)> sdsMenuAfterOpen;

public:
    // --- numbering, database time, stock movement ----------------------------
    // The next number of a table's field, drawn by the general library
    // outside the caller's transaction.
    int BuscaProximoNumero(int PEmpresa, int PRevenda, const std::string& PTabela, const std::string& PCampo,
                           transport::Callback* cbPfMensagem, int PIncremento);
    // The same inside the transaction open on the session connection (the
    // connection argument is accepted and not used).
    int BuscaProximoNumeroTran(db::Connection* PConexao, int PEmpresa, int PRevenda, const std::string& PTabela,
                               const std::string& PCampo, int PIncremento);
    // Today's date in the database ("dd/mm/yyyy").
    std::string DataBD();
    // The date and time from the general library ("dd/mm/yyyy hh:nn:ss", the
    // time left out at midnight).
    std::string DataHoraBD(bool DataBanco, bool FusoHorario);
    // A stock movement through the parts-library object (the connection
    // argument is accepted and not used).
    double MovimentaItem(db::Connection* PConexao, int PEmpresa, int PRevenda, int Codigo_Interno,
                         const std::string& PCampo, const std::string& Opcao, double Quantidade, bool UsaTransacao);
    // The item's period-closing posting; on False the message is kept by the
    // session's connection module.
    bool LancaEncerramentoItem(int PEmpresa, int PRevenda, int Codigo_Interno, const std::string& pDataInicialMovimento,
                               bool pEncerramento);

private:
    // Wire forms of the two methods with a connection argument.
    int BuscaProximoNumeroTranRemoto(const Componente& PConexao, int PEmpresa, int PRevenda, const std::string& PTabela,
                                     const std::string& PCampo, int PIncremento);
    double MovimentaItemRemoto(const Componente& PConexao, int PEmpresa, int PRevenda, int Codigo_Interno,
                               const std::string& PCampo, const std::string& Opcao, double Quantidade,
                               bool UsaTransacao);
    // The parts-library object bound to the session (raises without one).
    rzpecas01::TddmPecasBD& PecasBD();

public:
    // --- messages and client polling -----------------------------------------
    // Whether the client must open the messages, approvals or requests
    // window, for the session's user (pUsuario is not used).
    void IntervaloMsgTimer(int pUsuario, bool& pAbreMensagem, bool& pAbreAutoriza, bool& pAbreSolicita);
    // Stores an unread internal message through the general library.
    void GravaMensagem(int UsuarioOrigem, int UsuarioDestino, const std::string& Assunto, const std::string& Mensagem);
    // Sends a structured error report to the client's callback.
    void MensagemErro(const std::string& PForm, const std::string& PMens, const std::string& PSQL,
                      const std::string& PEmesage, int PUsuario, int PEmpresa, int PRevenda,
                      const std::string& PDataHora, transport::Callback* cbPfMensagem);
    // --- users, permissions and approvals --------------------------------------

    // The rights answers are for the user the call names, password checked or not.
    // Distinct MENU, EMPRESA, REVENDA of the user's menu rows.
    transport::Packet PermissaoMenuA(int pUsuario);
    // Whether the user holds the function (user 0: every function).
    bool PermissaoFuncao(int PUsuario, int PFuncao);
    // Reloads the function cache for the user; its USUARIO, FUNCAO rows.
    transport::Packet PermissaoFuncaoA(int PUsuario);
    // PermissaoFuncao answered from the cache (reloaded for another user).
    bool PermissaoFuncaoServer(int PUsuario, int PFuncao);
    // Whether the password is the user's (letter case ignored). The session
    // remembers that it verified the user; nothing else changes.
    bool ValidaSenhaUsuario(int PUsuario, const std::string& PSenha);
    bool ValidaFuncao(int iPfEmpresa, int iPfRevenda, int iPfUsuario, int iPfFuncao);
    bool PermiteAlterarPorTipoDocumento(const std::string& sPfTipoDocumento, const std::string& sPfPagarReceber,
                                        bool bPfBotaoHabilitado, bool bPfManutencaoTitulo, bool bPfManutencaoOutra,
                                        int iPfUsuario, bool& bPfExistemFuncoesComplementares, std::string& sPfMsge);
    // 0 none, 1 pending, 2 refused or cancelled, 3 granted.
    int BuscaSituacaoAprovacao(int Empresa, int Revenda, int Contato, int Funcao, int& Aprovacao, int Condicao,
                               double Valor_aprovacao);
    int BuscaVendedorPorUsuario(int Empresa, int Revenda, int Usuario, int& Departamento);
    int BuscaUsuarioPorVendedor(int Empresa, int Revenda, int Vendedor);
    int BuscaGerenteUsuario(int PUsuario);
    // The user who takes over PUsuario's contacts, answered by the session's
    // CRM module; fails when the session has none.
    int BuscaUsuarioResgate(int iPfEmpresa, int iPfRevenda, int iPfUsuario);
    void AtualizaVarLogin(int pUsuario, int pEmpresa, int pRevenda, const std::string& pIP, std::string& pRamalUsuario,
                          std::string& pModalidade, std::string& pTipoMarca, int& pVendedorUsuario,
                          int& pDepartamentoUsuario, int& pMecanicoUsuario);

private:
    // The function cache of PermissaoFuncaoServer: the functions of the user
    // it was loaded for (the frame's iPvUsuarioFuncao, -1 while not loaded).
    std::vector<int> cdsPermissaoFuncaoCache_;
    bool cdsPermissaoFuncaoAberto_ = false;
    bool TemFuncao(int usuario, int funcao);
    int ContaFuncoes(int usuario, int de, int ate);

public:
    // --- working-day calendar -------------------------------------------------

    // Working days of the month, the session's branch.
    double DiasUteisA(int Mes, int Ano, transport::Callback* cbPfMensagem);
    // The same for a given company and branch.
    double DiasUteisEmpRev(int Empresa, int Revenda, int Mes, int Ano, transport::Callback* cbPfMensagem);
    // Working days from one moment to another; a month of the range without
    // calendar rows raises the missing-calendar error.
    double DiasUteisB(const std::string& pDataIni, const std::string& pDataFim);
    // The day value of one date (0 when it has no row).
    double DiasUteisC(const std::string& DataRef);
    // Non-working minutes between two moments.
    int NroFeriados(const std::string& DataIni, const std::string& DataFim);
    // The base date plus NroDias, moved past holidays ("dd/mm/yyyy").
    std::string CalculaDataValidade(int Empresa, int Revenda, int NroDias, const std::string& DataBase);
    // The workshop agenda dates of the session.
    void AtualizaParametros(std::int64_t& pClienteOSGarantiaFabrica, int& iDiasLembrar, int& iDiasPreAgendado,
                            int& iDiasToleranciaPre, int& iDiasToleranciaLem, bool& pBuscarDados,
                            std::string& pDataLembrar, std::string& pDataPreAgendado, std::string& pDataToleranciaPre,
                            std::string& pDataToleranciaLem, transport::Callback* cbPfMensagem);

private:
    double ValorMeioTurno(int empresa, int revenda);
    double DiasUteisMes(int empresa, int revenda, int mes, int ano, const std::string& empRev,
                        transport::Callback* cbPfMensagem);

public:
    // --- tax rules -------------------------------------------------------------
    // An item of the invoice being apportioned by RateioPisCofinsST (the
    // module's cdsItens): its key, PIS/COFINS bases and the four substitution
    // values the apportionment sets; the caller applies them.
    struct ItemRateioST {
        int ordem = 0;
        double basePis = 0;
        double baseCofins = 0;
        double valTotalNotaItem = 0;
        double valBasePisST = 0;
        double valPisSubTributaria = 0;
        double valBaseCofinsST = 0;
        double valCofinsSubstTributaria = 0;
    };
    std::vector<ItemRateioST> cdsItens;
    // The apportionment itself over the items given.
    static void RateiaPisCofinsST(std::vector<ItemRateioST>& itens, double PTotalMercadoria, double PBasePisST,
                                  double PValorPisST, double PBaseCofinsST, double PValorCofinsST);

    double CalculaDiferICMSReduzido(double PValorItem, double PAliqICMSInterItem, double PAliqICMSDiferRev,
                                    double PVlrFSEE, double PValICMSRetido, const std::string& PDiferMGSP);
    void RateioPisCofinsST(double PNumeroNF, const std::string& PSerieNF, const std::string& PTipoTransacaoNF,
                           int PContadorNF, double PTotalMercadoria, double PBasePisST, double PValorPisST,
                           double PBaseCofinsST, double PValorCofinsST);
    std::string RetornaAliqICMSEstadual(const std::string& PUF, int POrigem);
    void RetornaPctPisPctCofins(int Empresa, int Revenda, const std::string& UF, const std::string& TipoTransacao,
                                std::int64_t Cliente, int Tributacao, const std::string& TipoItem,
                                const std::string& UFForaMunicipio, const std::string& NCM, double& PctPISRefNCM,
                                double& PctCOFINSRefNCM, double& PBasePISNCM, double& PBaseCOFINSNCM);
    std::string RetornaCodigoCST(int PEmpresa, int PCodTributacao);
    std::string RetornaSubstituicao(int PEmpresa, int PCodTributacao);
    double CalculaICMSFSEE(const std::string& PArredonda, const std::string& PBCReduz, double PValor, double PAliq_ICMS,
                           int PCodtributacao, double& PValIsento, double& PValOutros, double& PValBase,
                           double& PICMS_Reduzido, bool& PSubstituicao);
    bool ItemTributaIPI(int PEmpresa, int CodigoInterno);
    double BuscaAliquotaICMS(int PCfop, int pEmpresa, int pRevenda);
    double BuscaAliquotaFCPSTARecolher(int pEmpresa, int pRevenda, int PCFOP, const std::string& PUFFornecedor);
    bool ExisteIndicadorPresenca(int PEmpresa, int PRevenda, int PContato);
    void RetornaIndPresEConsFinal(int PEmpresa, int PRevenda, int PContato, int& PIndPres, std::string& PConsFinal,
                                  const std::string& PUFRevenda, bool& PEhZonaFrancaManaus);
    std::string RetornaCodBenefFiscalRBC(int pEmpresa, int pRevenda, std::int64_t pCliente, int PCodTributacao,
                                         const std::string& pTipoTransacao, const std::string& pUF,
                                         const std::string& PNCM, int PIndicadorPresenca);
    std::string RetornaCodBenefCredPresumido(int pEmpresa, int pRevenda, std::int64_t pCliente, int PCodTributacao,
                                             const std::string& pTipoTransacao, const std::string& pUF,
                                             const std::string& PNCM, int PIndicadorPresenca);
    void CalculaValorCredPresumido(double pBaseICMS, double pAliqICMS, double pValICMS, int PCodFiscal,
                                   double& pAliqICMSEFetiva, double& pValCredPresumido);
    double ArredondamentoISSQN(const std::string& PArredondaISSQN, double PBaseISSQN, double PAliquotaISSQN);
    bool AchouSchemaNfe();
    bool UtilizaNovaRefCTCFOP();
    int RetornaCFO(int Empresa, int Revenda, const std::string& UF, const std::string& TipoTransacao, std::int64_t Cliente,
                   int Tributacao, const std::string& TipoItem, const std::string& UFForaMunicipio,
                   const std::string& NCM, int PIndicadorPresenca, double EndClienteEmissaoNF);
    int RetornaCodTributacao(int Empresa, int Revenda, const std::string& TipoTransacao, int CodTributacao,
                             std::int64_t pCodCliente, const std::string& NCM, int PIndicadorPresenca);
    int RetornaCodTributacaoBenef(int Empresa, int Revenda, const std::string& TipoTransacao, int CodTributacao,
                                  std::string& vCodigoBeneficioFiscal, std::int64_t pCodCliente, const std::string& NCM,
                                  int PIndicadorPresenca);
    int PegaCodTributacaoPeca(const std::string& ItemEstoque, const std::string& EntradaSaida, double& PBasePis,
                              double& PBaseCofins);
    void CalculaImpostoNFAjuste(int PCodTributacao, int PCodFiscalOperacao, double PMargemLucro, double PValor_Item,
                                bool PEstPecas_St, const std::string& PEntradaSaida,
                                const std::string& PCalculaPisCofins, double PPctPis, double PPctCofins,
                                double PPercentPis, double PPercentCofins, double& PBaseICMS, double& PAliqICMS,
                                double& PValorICMS, double& PIsento, double& POutros, double& PBaseICMSRet,
                                double& PValorICMSRet, double& PBaseICMS_Outros, double& PAliqICMS_Outros,
                                double& PValorICMS_Outros, double& PBasePis, double& PValorPis, double& PBaseCofins,
                                double& PValorCofins);
    // The part's replacement cost in the branch (the general library's rule).
    double CalculaCustoReposicao(int PEmpresa, int PRevenda, int Codigo_Interno);

    // --- customer credit (begin) ---------------------------------------------
    // Whether the customer (or its group) may buy on credit: 0 released, 14
    // the open total exceeds the limit of a customer or group whose block
    // flag is not "0", or the credit analysis's code. dPfTotPrazo answers the
    // total compared with the limit, dPfTotVencido the overdue amount. The
    // processing date and database kind are the session's.
    int VerificaCreditoClienteB(int Empresa, int Revenda, int Contato, int Contador, int Nro_OS, std::int64_t Cliente,
                                int Status, const std::string& Tipo_Servico_OS, const std::string& DataProcessamento,
                                const std::string& BancoDados, double& dPfTotPrazo, double& dPfTotVencido,
                                const std::string& pParcelas, bool pConsideraContatoAtual);
    // The rule-based credit analysis of one operation, on the session's
    // connection (TdmIntegracaoVeskDMSGeral).
    int VerificaCreditoClienteA(int Empresa, int Revenda, int Contato, int Contador, int Nro_OS, std::int64_t Cliente,
                                int Status, const std::string& Tipo_Servico_OS, const std::string& DataProcessamento,
                                const std::string& BancoDados, const std::string& pParcelas);
    // Sold but not yet invoiced: counter sales, workshop orders and quotes of
    // the customer (or of group pGrupo when it is not 0).
    double BuscaValoresNaoFaturados(std::int64_t pCliente, int pGrupo, int pcontato, bool pConsideraContatoAtual);
    // The open "CR" titles of the customer (or group) month by month against
    // the limit: MES, VALOR, SALDO; True when a month was produced.
    bool ValorTitulosAbertoMensal(transport::Packet& pDatset, std::int64_t pCliente, int pGrupo);
    // Whether a zero-value return condition blocks the contact's invoice.
    bool BloqueiaCondicaoZerada(int pContato);
    // Queues the customer's credit limit to be sent to the automaker interface.
    void GravaLimiteCredito(int piEmpresa, int piRevenda, std::int64_t piCliente, bool pbVerificaUtilizaIntegracao);
    // The approval state needed to invoice another customer than the one
    // served: 0 none needed, 1 required, 2 waiting, 3 refused, 4 granted.
    int ValidaClienteFaturamento(int Empresa, int Revenda, int Contato, int Nro_os, std::int64_t ClienteFat,
                                 const std::string& Tipo_Servico_os);
    // --- customer credit (end) -----------------------------------------------

    // --- parts costs, prices and discounts (begin) ---------------------------
    // The loyalty cost of a FORD part (0 for any other brand); pGeral reads
    // the part, supplier and discount-group values from the cache that
    // CalculaCustoFidelidadeDataset keeps for its call.
    double CalculaCustoFidelidade(int PEmpresa, int PRevenda, int Codigo_Interno, double Perc_Lote, bool pGeral);
    // Writes the loyalty costs of every row of a price-list packet.
    void CalculaCustoFidelidadeDataset(transport::Packet& pCds);
    // The value with the transaction type's average-cost surcharge.
    double CalculaPrecoAcrescimo(int PEmpresa, int PRevenda, int PItemEstoque, const std::string& PTipoTransacao,
                                 double PValor);
    // The part's cost price for a transaction type and customer.
    double CalculaPrecoCusto(int Empresa, int Revenda, int ItemEstoque, const std::string& TipoTransacao, std::int64_t pCliente);
    // Sets bpvUsaPrecoMarkUp for the session's user and the department.
    void DefinirUtilizaPrecoMarkup(int Departamento);
    // "S": rounded to cents (RoundToKDT); otherwise cut to cents.
    double ArredondaUmValor(const std::string& PTipoArredondamento, double PValor);
    // Whether a discount (or surcharge, above 100) is allowed: 0 allowed,
    // 1 to 9 the reason it is not.
    int Desconto_Individual(int Item_Estoque, double Pct_Desconto, double Vlr_Peca, bool VerificarPermissaoItem,
                            std::int64_t Nro_cliente, int Politica, const std::string& OrigemContato);
    // The promotion the part is in on the date (0: none) and its price.
    int ItemEmPromocao(int PEmpresa, int PRevenda, int CodigoInterno, double& PrecoPromocao, const std::string& PData);
    // The internal part a public part code stands for (0: none).
    int ItemSubstituido(int codempresa, int coditem);

    bool bpvUsaPrecoMarkUp = false;
    bool bPvEhZonaFrancaManaus = false;         // customer of the last CalculaPrecoCusto
    bool bPvIsentoCalculaPisCofinsZFM = false;  // its transaction type
    // --- parts costs, prices and discounts (end) -----------------------------

    // --- two-taxation stock, invoice forms and last purchase (begin) ---------
    // Two-taxation balance of an entry-invoice item: given back / taken. A
    // take larger than the balance is refused with an error (nothing changes).
    void SomaQuantidadePecPecaDuasTributacoes(int Empresa, int Revenda, int NumeroNotaFiscal,
                                              const std::string& SerieNotaFiscal, const std::string& TipoTransacao,
                                              int Contador, int ItemEstoque, int OrdemItemNf,
                                              double quantidadeDevolvida);
    void SubtraiQuantidadePecPecaDuasTributacoes(int Empresa, int Revenda, int NumeroNotaFiscal,
                                                 const std::string& SerieNotaFiscal, const std::string& TipoTransacao,
                                                 int Contador, int ItemEstoque, int OrdemItemNf,
                                                 double quantidadeUtilizada);
    // Takes ("S") or gives back the allocated quantity of a quote's part.
    bool Orcamento_OperacoesNaPecPecaDuasTrib(int Empresa, int Revenda, int Contato, int NroOrcamento,
                                              int NroSolicitacao, int NroLancamento, int ItemEstoque,
                                              const std::string& TipoOperacao);
    // The invoice form of the session's branch for an entry/exit and origin.
    int BuscaFormularioNotas(const std::string& PSaidaEntrada, const std::string& POrigem,
                             transport::Callback* cbPfMensagem);
    std::string BuscaSerieNota(int CodFormulario, transport::Callback* cbPfMensagem);
    // Draws the next printed (or scanned, PScan "S") invoice number of a form.
    int BuscaNumeroNF(int PCodFormulario, const std::string& PScan);
    bool ExisteNFMesmaNumeracaoSerieFornecedor(const std::string& pNroNotaDigitada,
                                               const std::string& pSerieNotaDigitada,
                                               const std::string& pClienteNotaDigitada, std::string& pNroNotaExistente,
                                               std::string& pSerieExistente, std::string& pCodFornecNotaExistente,
                                               std::string& pEmpRevenda);
    void AtualizaTotalOutros(const std::string& PNrContato, const std::string& PNrNota, const std::string& PTransacao,
                             const std::string& PSerie, const std::string& PBaseICMS, const std::string& PValorICMS,
                             const std::string& PIsento, const std::string& POutros, const std::string& PBaseICMSRet,
                             const std::string& PValorICMSRet, const std::string& PBaseICMS_Outros,
                             const std::string& PValorICMS_Outros, const std::string& PBasePis,
                             const std::string& PValorPis, const std::string& PBaseCofins,
                             const std::string& PValorCofins, const std::string& PCustoComICMSRet,
                             const std::string& PCustoSemICMSRet, const std::string& PBaseICMSRetARecol,
                             const std::string& PValorICMSRetARecol);
    // The packing-list printer of a part by its storage location.
    int ImpressoraRomaneio(int Item_Estoque);
    // The last purchase invoice of a product before a date, following
    // transfers back to the original purchase, with per-unit ICMS values.
    transport::Packet BuscaUltimaNotaCompra(int PEmpresa, int PRevenda, const std::string& PCodigoProduto,
                                            const std::string& PTipoProduto, transport::DateTime PDataEntSai);
    void MontaSql(int PEmpresa, int PRevenda, const std::string& PCodigoProduto, const std::string& PTipoProduto,
                  const std::string& PTipoSql, transport::DateTime PDataEntSai, transport::DateTime PDataProcessamento);
    void FazRecursividade(int PEmpresa, int PRevenda, const std::string& PCodigoProduto,
                          const std::string& PTipoProduto, transport::DateTime PDataEntSai,
                          transport::DateTime PDataProcessamento);
    void RecalculaValores();
    // --- two-taxation stock, invoice forms and last purchase (end) -----------

    // --- contacts, REST and e-mail (begin) ------------------------------------
    // Creates contacts in bulk for the customers of pClientes, in turn over
    // the salespeople of plstVendedorCampanha and within their daily limits.
    // Runs in the caller's transaction when one is open, else in its own: a
    // run that ends on an error or a silent stop leaves nothing behind.
    void DistribuiContatos(const transport::Packet& pClientes, const transport::Packet& pcdsVenCliente,
                           const transport::Packet& pVeiculos, const std::string& psLcOrigem,
                           const std::string& psLcChassi, const std::string& pedtSelCampanha,
                           const std::string& plstVendedorCampanha, const std::string& psLcDescricao,
                           const std::string& pDestino, const std::string& pedtSelVendedorCampanha,
                           const std::string& pedtDescricaoContatoGerado, int piLcTipoRevisaoServico,
                           int piLcTipoContato, int piLcSubTipoContato, int piLcFormaContato, int piLcOrigemTrafego,
                           int piLcAno, int piLcMes, int pCampanha, bool pckbVerificarContatoAberto,
                           bool pckbEncaminharUltimoUsuario, const std::string& pDataInicialContato,
                           int pTipoEncaminhamento, int pPrioridadeEncaminhamento,
                           const std::string& ListaDepartamentos, transport::Callback* cbPfMensagem);
    // Writes one contact; answers its number. Its guards end the call with the
    // platform's silent abort.
    int GravaContatoCampanha(int Empresa, int Revenda, std::int64_t Cliente, int Campanha, int Vendedor,
                             transport::Callback* cbPfMensagem, const std::string& Descricao, const std::string& Origem,
                             int pTipoRevisaoServico, const std::string& pChassi, int pTipoContato, int pSubTipoContato,
                             int Ano_Agenda, int Mes_Agenda, int pFormaContato, int pOrigemTrafego,
                             int pPeriodoRespostaQues, const std::string& pQuestionarioResp,
                             const std::string& pDataInicialContato, int pContatoReparoPendente,
                             int pEmpresaReparoPendente, int pRevendaReparoPendente);
    // Closes the after-sales contact of a contact (of the survey type, when
    // TipoPesquisa is above 0) with the database's date and time.
    // Opens the contact's after-sales contact through the general library.
    void GravaContatoPosVenda(const Componente& Conexao, int Empresa, int Revenda, std::int64_t Cliente, int Contato,
                              int Usuario, const std::string& Tipo, const std::string& Banco,
                              const std::string& TipoServicoOS, const std::string& TipoVeiculo,
                              const std::string& pChassi);
    void FechaContatoPosVenda(const Componente& Conexao, int Empresa, int Revenda, int Contato,
                              const std::string& Banco, int TipoPesquisa);
    // Closes the telephone contact of an answered call and records the measure.
    void FechaContatoLigacaoTel(int Empresa, int Revenda, std::int64_t Cliente, int Contato, int DDD, int Telefone,
                                const std::string& Origem);
    // 1, 2 or 3 by the lead's age in working hours (statuses 1 and 2).
    int BuscaStatusLeads(int Status, const std::string& DtaContato);
    bool PossuiAtendimentoAberto(int Empresa, int Revenda, int Vendedor, const std::string& Tipo, std::string& contatos,
                                 std::int64_t Cliente);
    bool MostrarCampanhas();
    bool UtilizaIntegracaoCentralTelefonica();
    void SetaNroCampanha(int NroCampanha, const std::string& TipoCampanha);
    int BuscaNroCampanha(std::string& TipoCampanha);

    // A JSON request: authenticated ones go to the maker's API address of the
    // session's configuration only; plain ones to PUrl. The response body.
    std::string RequisicaoJSON(const std::string& PUrl, const std::string& PTipo, const std::string& PCorpo,
                               bool PAjustaCodificacao, bool PAutenticaVeskDMS);
    void RegistraMonitor(const std::string& sPfRegistro);
    bool MonitorAtivo();
    void GravaSisLogAsync(int PEmpresa, int PRevenda, int PUsuario, int PProcesso, int POperacao, int PSeveridade,
                          const std::string& PDescricao);
    std::string TrataRetornoVeskDMS(const std::string& PRetorno);
    bool ConsultarAnaliseCreditoDeps(int iPfEmpresa, int iPfRevenda, std::int64_t iPfCliente, double dPfLimiteRequisitado,
                                     std::string& sPfRetorno, bool bPfVerificarUtilizaIntegracao);
    // Sends an e-mail from the session's branch; never fails towards the
    // caller: a failure goes to the server log, GER_LOG_ERRO and the branch's
    // return user.
    void EnviaEmail(const std::string& pAssunto, const std::string& pMensagem, const std::string& pDestinatario,
                    const std::string& pAnexo, const std::string& pEmailResposta, const std::string& pEmailCopia,
                    const std::string& pNomeConsultor);
    std::string RetornaLogoCorpoEmail(int pEmpresa, int pRevenda, const std::string& pConteudo);
    // --- contacts, REST and e-mail (end) --------------------------------------

    // --- incoming-invoice consolidation (begin) ---
    // Consolidates a purchase invoice: checks its items against the header,
    // apportions the header's amounts, computes each item's taxes, average
    // cost and rebate, writes items and header back and, when asked, posts
    // the invoice into stock and finance in one transaction.
    bool ValidaItensNotaEntrada(transport::Packet& poNota, transport::Packet& poNCMsDaDI, bool GravarDados,
                                bool ImprimeNota, bool EstPecas_ST, bool Soma_FretePF_ICMRet, bool PedeCodTributacao,
                                int Tipo_Desconto, double Margem_Lucro, bool Nota_Devolvida, bool Conferencia,
                                double TotMercadoria_devol, bool UsarEstesVlrsICMSRet, bool CalculaICMSRetARessarcir,
                                bool UsarEstesVlrsICMSNormal, bool UsarEstesVlrsPisCofins, bool UsarEsteVlrFreteRateio,
                                bool UsarEstesVlrsICMSOutros, bool UsarBasePisCofinsInformada,
                                bool UsarEstesVlrsICMSRetRecol, bool& pNotaEntradaErro,
                                transport::Callback* cbPfMensagem, bool UsarCustoMedio, bool PAjustarDiferencas,
                                double AliqICMSDiferRev);
    // The invoice's settings the consolidation sets for its routines and
    // leaves set (bPvEhZonaFrancaManaus and bPvIsentoCalculaPisCofinsZFM are
    // declared with the parts prices).
    std::string sPvConsumidorFinal;
    int iPvIndicadorPresenca = 0;
    bool bPvExcluirICMSBasePisCofins = false;
    bool bPvExcluirFCPBasePisCofins = false;
    bool bPvEclICMSDiferBasePisCofins = false;
    // --- incoming-invoice consolidation (end) ---

    // --- workshop part lines (begin) ---
    // A requested workshop part becomes a part line of the service order and
    // its quantity is budgeted in the workshop's stock; both or neither.
    bool GravaPecaPendenteOS(int Empresa, int Revenda, int Contato, int Nro_Solicitacao, int Nro_Lancamento, int Nro_OS,
                             transport::Callback* cbPfMensagem);
    // Two-taxation stock given back for a returned / removed service-order part.
    bool DevolveItemOS(int Empresa, int Revenda, int Contato, int NroSolicitacao, int NroLancamento, double Quantidade);
    bool ExclusaoItemOS(int Empresa, int Revenda, int Contato, int NroSolicitacao, int NroLancamento);
    // Scania branches may close service orders per request.
    bool EncerrarOSPorSolicitacaoScania();
    // Whether the chassis has open internal service orders that block the
    // transaction type; the list goes into sPfMsge.
    bool VeiculoPossuiOSInternaAberta(const std::string& psTipoTransacao, const std::string& psChassi,
                                      std::string& sPfMsge);
    // --- workshop part lines (end) ---

    // --- look-ups (begin) ---
    // The name of another customer with the same e-mail / telephone, or empty.
    std::string Procura_Email(const std::string& email_casa, const std::string& email_trabalho, std::int64_t CodCli);
    std::string Procura_Telefones(const std::string& ddd, const std::string& telefone, const std::string& dddcelular,
                                  const std::string& celular, std::int64_t CodCli);
    std::string BuscaNomeCliente(std::int64_t Cliente);
    // The first value of a single read statement of the client (empty / -1
    // for anything else).
    std::string SelQueryStr(const std::string& pCmd);
    int SelQueryInt(const std::string& pCmd);
    // False (and the folder) when the branch issues NF-e and its folder of
    // issued NF-e is missing on the server.
    bool AchouDirNFe(std::string& pPasta);
    // The libraries beside the server executable, with their write times.
    std::string ListaDLL();
    // --- look-ups (end) ---

private:
    // --- contacts, REST and e-mail, private (begin) ---------------------------
    struct Distribuicao;
    // The first free day of a salesperson for the distribution (0: none).
    double ProximaDataLivreVendedor(Distribuicao& d, int vendedor, double dataInicial);
    int EscolheVendedor(Distribuicao& d, std::int64_t cliente);
    int ContaContatosDia(int usuario, double data, const std::string& origem);
    std::string DescricaoRevisaoServico(int tipoRevisao);
    // The maker's API address of the session's configuration (raises when none).
    std::string BaseApiVeskDMS();
    void RegistraFalhaEmail(const std::string& mensagem);
    // --- contacts, REST and e-mail, private (end) -----------------------------

    // --- customer credit, private (begin) ------------------------------------
    // --- customer credit, private (end) --------------------------------------

    // --- parts costs, prices and discounts, private (begin) ------------------
    // The loyalty-cost cache (parts, supplier parameters, discount groups of
    // EmpresaA/RevendaA); it lives for one CalculaCustoFidelidadeDataset call.
    struct CacheFidelidade;
    std::shared_ptr<CacheFidelidade> cdsPvFidelidade;
    void CarregaCacheFidelidade(int PEmpresa, int PRevenda);
    // --- parts costs, prices and discounts, private (end) --------------------

    // --- two-taxation stock, invoice forms and last purchase, private (begin)
    // A service-order part tied to a two-taxation entry item.
    struct EntradaDuasTrib {
        int empresaNotaFiscal = 0;
        int revendaNotaFiscal = 0;
        int numeroNotaFiscal = 0;
        std::string serieNotaFiscal;
        std::string tipoTransacao;
        int contador = 0;
        int ordemItemNf = 0;
        int itemEstoque = 0;
        double quantidade = 0;
    };
    std::vector<EntradaDuasTrib> BuscaEntradasDuasTribPecaOS(int Empresa, int Revenda, int Contato, int NroSolicitacao,
                                                             int NroLancamento);
    void ExcluiPecaOSMaisTrib(int Empresa, int Revenda, int Contato, int NroSolicitacao, int NroLancamento);
    void MovimentaSaldoDuasTrib(bool soma, int Empresa, int Revenda, int NumeroNotaFiscal,
                                const std::string& SerieNotaFiscal, const std::string& TipoTransacao, int Contador,
                                int ItemEstoque, int OrdemItemNf, double quantidade);
    // The entry list of BuscaUltimaNotaCompra (a data packet; null when
    // there is none) and the debug state.
    transport::Json cdsNotaEntrada;
    bool bPvDebugando = false;
    std::string sPvArquivoLog;
    // --- two-taxation stock, invoice forms and last purchase, private (end) --

    bool bPvUsarPctAcrescPartilha = false;
    // The benefit code of a column, steps shared by both benefit-code rules.
    std::string BeneficioPorReferencia(const char* coluna, int pEmpresa, int pRevenda, std::int64_t pCliente, int PCodTributacao,
                                       const std::string& pTipoTransacao, const std::string& pUF,
                                       const std::string& PNCM, int PIndicadorPresenca);

private:
    // The method tables of the families, joined by OwnMethods().
    static const transport::MethodTable& MetodosFrame();
    static const transport::MethodTable& MetodosNumeracao();
    static const transport::MethodTable& MetodosMensagens();
    static const transport::MethodTable& MetodosUsuarios();
    static const transport::MethodTable& MetodosCalendario();
    static const transport::MethodTable& MetodosTributacao();
    static const transport::MethodTable& MetodosCredito();
    static const transport::MethodTable& MetodosPrecos();
    static const transport::MethodTable& MetodosNotas();
    static const transport::MethodTable& MetodosContatos();
    static const transport::MethodTable& MetodosOficina();
    static const transport::MethodTable& MetodosBuscas();
    static const transport::MethodTable& MetodosNotaEntrada();

    // --- incoming-invoice consolidation, private (begin) ---
    // --- incoming-invoice consolidation, private (end) ---

    // --- look-ups, private (begin) ---
    // The first value of the client's statement when it is one read statement.
    std::optional<std::string> PrimeiroValorLeitura(const std::string& pCmd);
    // A customer other than CodCli, holder or without dependent type, found by
    // a fixed condition on FAT_CLIENTE with the bound values :Valor1, :Valor2.
    std::string NomeOutroCliente(const char* condicao, const std::string& valor1, const std::string& valor2,
                                 std::int64_t CodCli);
    // --- look-ups, private (end) ---
};

// The calling session's general-services module, or nullptr.
TdmGeralServer* RetornadmGeralServer();

// The CRM module's rescue-user lookup, installed by the customer-care
// module when it registers (the general module cannot link to it). The hook
// answers nullopt when the calling session has no CRM module.
using BuscaUsuarioResgateCRM = std::function<std::optional<int>(int empresa, int revenda, int usuario)>;
void InstalaBuscaUsuarioResgate(BuscaUsuarioResgateCRM hook);

}  // namespace dms
