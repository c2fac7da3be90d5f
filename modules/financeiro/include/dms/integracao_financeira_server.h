// The finance-integration module of each session: turns billing operations
// into finance titles, payments, cash postings and tax-guide payables.
//
// Each family of its routines lives in its own source folder under src/.
#pragma once

#include <memory>
#include <string>

#include "dms/copia_memoria.h"
#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace dms {

namespace db {
class Connection;
}

class TdmGeralServer;
class TdmVeiculoCompartilhadoServer;
class TNotaFiscalDevolucao;

}  // namespace dms

namespace rzfinanceiro01 {
class TddmFinanceiroBD;
}

namespace dms {

class TdmIntegracaoFinanceiraServer : public ServerModuleOf<TdmIntegracaoFinanceiraServer> {
public:
    TdmIntegracaoFinanceiraServer();
    ~TdmIntegracaoFinanceiraServer() override;

    // The frame, providers and datasets of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // --- frame and integration entry (begin) ---
    // Turns one billing operation into finance records; True unless a step
    // flagged an error. Runs in the caller's transaction (opens none).
    bool IntegraFinanceiro(db::Connection* Conexao, int Empresa, int Revenda, int FatOperacao,
                           const std::string& BancoDados, const std::string& NotaFatura,
                           const std::string& TipoIntegracao, const std::string& DataProcessamento,
                           transport::Callback* cbPfMensagem, int pUsuario, const std::string& Tipo,
                           const std::string& TestaCaixaAberto, int AOperacaoAnterior);
    // The same as a server method: the connection argument comes as null;
    // without a transaction open on the session's connection the whole
    // integration runs in one of its own, undone when it fails.
    bool IntegraFinanceiroServidor(const Componente& Conexao, int Empresa, int Revenda, int FatOperacao,
                                   const std::string& BancoDados, const std::string& NotaFatura,
                                   const std::string& TipoIntegracao, const std::string& DataProcessamento,
                                   transport::Callback* cbPfMensagem, int pUsuario, const std::string& Tipo,
                                   const std::string& TestaCaixaAberto, int AOperacaoAnterior);
    // Whether the customer has a special payment plan for the condition and
    // the condition is a special one.
    bool VerificaSeClienteEspecial(int Empresa, std::int64_t Cliente, int Condicao);

    // Creates the finance package object for the session; False when it
    // cannot be created or initialised. pVersaoDll gets the package version.
    bool CriadmServer(std::string& pVersaoDll, bool pEhFrenteCaixa);
    // Closes the module's dataset of that name; an unknown name closes nothing.
    void FechaSds(const std::string& pNomeSds);
    // Forwarders to the finance package (the connection argument comes as
    // null: the session's connection serves).
    bool LancaCaixaBancos(const Componente& Conexao, int Empresa, int Revenda, int RevendaTitulo, int Operacao,
                          int OperacaoPagamento, int NrPagamento, const std::string& BancoDados,
                          const std::string& TipoIntegracao, const std::string& DataLancamento,
                          transport::Callback* cbPfMensagem, int pUsuario, double pTitulo,
                          const std::string& pDuplicata, const std::string& pTipo);
    bool CriaAdiantamentoTEF(const Componente& cPfConexao, int iPfEmpresa, int iPfRevenda, int iPfOperacao,
                             std::int64_t iPfCliente, int iPfBanco, int iPfUsuario, const std::string& sPfNroLote,
                             int iPfParcelas, int iPfOrigem, int iPfDepartamento, double dPfValor,
                             const std::string& sPfBancoDados, const std::string& sPfHistorico,
                             const std::string& tPfDataOperacao, int& iPfTitulo, std::string& vMensagemErro,
                             transport::Callback* cbPfMensagem, int iPfOrigemCartao, bool PixStoneBanking, int iPfGrupo,
                             int iPfTransacao, int iPfCondPag, double dPfTaxaAdmin);
    bool CriaAdiantamentoTitulo(const Componente& pConexao, int pEmpresa, int pRevenda, int pOperacaoPagto,
                                int pNroPagamento, const std::string& pBancoDados, const std::string& pHistorico,
                                const std::string& pTipo, int& vTitulo, std::string& vDuplicata,
                                std::string& vMensagemErro, transport::Callback* cbPfMensagem);

    // The decimal text of Valor left-padded with "0" to Tamanho characters
    // (a longer text stays as it is): duplicate numbers "01", "02"...
    static std::string PreencheZerosEsquerda(long long Valor, int Tamanho);

    // Shared routines of the title generators.
    // A gate payment record of the billing operation (only for workshop "O"
    // and vehicle "V" departments); RevendaTitulo 0 means the branch.
    void GravaPortaria(int Empresa, int Revenda, double Titulo, int Operacao, std::int64_t Cliente, int Departamento,
                       const std::string& Duplicata, const std::string& NroAprovacao, const std::string& TipoTitulo,
                       const std::string& Situacao, double Valor, int RevendaTitulo);
    // The customer the titles of a vehicle sold under fiduciary lien are
    // made out to; 0 when the contact's proposal has no such negotiation.
    std::int64_t BuscaClienteTituloAlienacao(int Empresa, int Revenda, int Contato);
    // Sets sPvVeiculo to the vehicle text of the operation; False without one.
    bool BuscaVeiculoOperacao(int Empresa, int Revenda, int FatOperacao);
    // The origin when the branch has it, else the text "null".
    std::string ValidaOrigem(int Empresa, int Revenda, const std::string& Origem);
    // Instalment days of the current condition into cdsCondicaoDias.
    void CarregaCondicaoDias(int Empresa);
    // Card instalment values and fees of the current condition.
    void CalculaParcelasCartao();

    // The finance package object (created by CriadmServer).
    std::unique_ptr<rzfinanceiro01::TddmFinanceiroBD> ddmFinanceiroBDBPL;
    // --- frame and integration entry (end) ---

    // --- cash, consumed titles, vehicle payments, entry-note payables (begin) ---
    // Cash conditions: one paid cash title ("CX") for the current condition,
    // after the register and open-day checks. Kind 'N'/'D' integrates, 'C'
    // posts the opposite side of the cancelled title (current row of
    // cdsTitulosLancados). Failures set Erro.
    void LancaTituloCaixa(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados, char TipoIntegracao,
                          char Origem, transport::Callback* cbPfMensagem, int NumeroCheque, bool ContabilizaTitulo,
                          const std::string& TestaCaixaAberto);
    bool VerificaCaixaInativo(int Empresa, int Revenda, char Origem, char TipoIntegracao);
    bool VerificaCaixaAbertoOperacao(int Empresa, int Revenda, double& DataLancamento, bool& AtualizaSaldo, char Origem,
                                     char TipoIntegracao, const std::string& BancoDados);
    bool VerificaDiaCaixa(int Empresa, int Revenda, bool& AtualizaSaldo, double Data, const std::string& BancoDados,
                          int Caixa);
    // Adds the value to every later daily balance of the register.
    bool AtualizaSaldoCaixa(int Empresa, int Revenda, double Valor, double Data, int Caixa);
    // FIN_PARAMETRO.TIPO_DEVOLUCAO_AUTOMATICA of the branch (1 when unset).
    int BuscaTipoDevolucaoAutomatica(int Empresa, int Revenda);

    // Titles that exist before the invoice and that a condition consumes;
    // the found title is left in cdsFormaPagamento. Letter 'B' advance,
    // 'H' cheque, 'R' card.
    void TransfereTitulosProposta(int Empresa, int Revenda, int Contato, int Operacao, int NumeroNota, char Letra,
                                  transport::Callback* cbPfMensagem);
    bool BuscaTituloAdiantamento(int Empresa, int Revenda, int Contato, int Condicao, int Chave,
                                 transport::Callback* cbPfMensagem);
    bool BuscaAdiantamentoOS(const std::string& TipoOS, int Empresa, int Revenda, int Contato, int Condicao, int Chave,
                             transport::Callback* cbPfMensagem);
    // Tipo 1 cheque ("CH"), 2 card ("CT").
    bool BuscaTituloPagamentoProposta(int Empresa, int Revenda, int Contato, int Condicao, int Chave, int Tipo);
    // Open balance of the advance in cdsFormaPagamento (published).
    double retornaSaldoAd(int Empresa, int Revenda, int Operacao, int Revenda_Origem, double ValorPago,
                          double ValorTitulo);
    // Whether another advance of the customer has a balance equal to the
    // condition amount (published).
    bool VerificaProxAdiantamento(int Empresa, int Revenda, int Operacao, int Revenda_Origem, double ValorPago,
                                  double ValorTitulo, double rlcSaldoTitulo);

    // Vehicle payments of a proposal tied to the titles of the sale and of
    // the used vehicle taken as payment. Modo 'N' links, anything else unlinks.
    bool VinculaPagamentoVeiculo(int Empresa, int Revenda, int Contato, int Operacao, double Titulo, std::int64_t Cliente,
                                 const std::string& Duplicata, const std::string& TipoTitulo,
                                 const std::string& BancoDados, double Valor, double DataVencimento, char Modo,
                                 transport::Callback* cbPfMensagem);
    void CompensaVeiculoUsado(int Empresa, int Revenda, int Operacao, const std::string& BancoDados,
                              transport::Callback* cbPfMensagem);
    void BaixaDescontoAgregado(int Empresa, int Revenda, int Operacao, const std::string& BancoDados,
                               transport::Callback* cbPfMensagem);
    void BaixaTituloVeiculoUsado(int Empresa, int Revenda, const std::string& BancoDados);
    void VinculaTituloPagarVeiculoUsado(int Empresa, int Revenda);

    // Entry notes: one payable title ("CP") for the current instalment of
    // the current condition. Valor 0 takes the instalment from the
    // condition; IntegraContabil asks for a cross reference and a posting.
    void GeraTituloPagar(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados, double Valor,
                         transport::Callback* cbPfMensagem, bool IntegraContabil);
    // FAT_CLIENTE.TITULO_PREVISAO of the customer ("N" when empty or none).
    std::string BuscaTituloPrevisaoCliente(const std::string& Cliente);
    // FIN_ORIGEM.GERAR_PREVISAO_PAGAR of the origin ("N" when empty or none).
    std::string BuscaGerarPrevisaoOrigem(int Empresa, int Revenda, const std::string& Origem);
    // --- cash, consumed titles, vehicle payments, entry-note payables (end) ---

    // --- receivable, advance, card and cheque titles (begin) ---
    // One receivable ("CR") title for the current instalment of the current
    // payment condition; Valor 0 takes the amount from the condition and its
    // instalment rows, any other value is the amount to write. Failure sets Erro.
    void GeraTituloReceber(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados, double Valor,
                           transport::Callback* cbPfMensagem);
    // The same day of the next month (from January: 1 February); a day the
    // next month lacks becomes its last day.
    transport::DateTime SomaMesNaData(transport::DateTime pData);
    // The date itself for the first instalment, else the date plus the days.
    transport::DateTime RetornaDataSePrimeiraParcela(bool bPrimeiraParcela, transport::DateTime DtaEntradaSaida,
                                                     int QtdDias);
    // True on a business day of the branch calendar (weekends without a
    // calendar row are not).
    bool VerificaDiaUtil(int Empresa, int Revenda, const std::string& BancoDados, double Data);
    // 0: no calendar row, or a row of a working weekday; 1: a holiday not on
    // a Sunday; 2: a holiday on a Sunday, or a row of a Saturday or Sunday.
    int BuscaTipoDataCalendario(int Empresa, int Revenda, const std::string& BancoDados, double Data);
    // Days a due date on the session branch's holiday or weekend moves on.
    int CalculaDiasAdiamento(const std::string& BancoDados, double Data);
    // The instalment's share of the invoice's CSLL, PIS and COFINS.
    void CalculaPCCParcela(double TotalNota, double ValorParcela, double CsllNota, double PisNota, double CofinsNota,
                           double& Csll, double& Pis, double& Cofins);
    double BuscaTaxaCobranca(int Empresa, int Revenda, int Departamento, long long Cliente, int Banco);
    // The customer a financed (CDC) sale's titles are made out to; 0 when none.
    long long BuscaClienteTituloCDC(int Empresa, int Revenda, int Contato);
    void AtualizaTitulosSomados(int Empresa, int Revenda, const std::string& TitulosSomados, long long Cliente,
                                int Contato);

    // A new advance ("AD") title for the current condition; its number and
    // duplicate come back in Titulo and Duplicata. Contabiliza would ask the
    // accounting integration for a cross reference and a posting, which this
    // server does not have: the title is written without them.
    void GeraTituloAdiantamento(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados,
                                double& Titulo, std::string& Duplicata, const std::string& PagarReceber,
                                transport::Callback* cbPfMensagem, bool Contabiliza);
    // Pays the advance chosen in cdsFormaPagamento with the condition's value.
    void PagaTituloAdiantamento(int Empresa, int Revenda, int Operacao, const std::string& BancoDados,
                                transport::Callback* cbPfMensagem, int RevendaAdiantamento, int Condicao,
                                bool Contabiliza);

    // The pre-dated cheque ("CH") title of the current condition.
    void GeraTituloChequePre(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados);
    // The card ("CT") title of instalment ParcelasProcessadasCartao.
    void GeraTituloCartao(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados);
    // --- receivable, advance, card and cheque titles (end) ---

    // --- tax-guide payables (begin) ---
    // Payables ("CP") to the state and federal tax authorities for the
    // invoice's taxes paid by guide. Each answers True; failures set Erro.
    bool GeraTitulosDIFAL(int Empresa, int Revenda, transport::Callback* cbPfMensagem, db::Connection* Conexao,
                          const std::string& BancoDados, int FatOperacao);
    bool GeraTitulosFCP(int Empresa, int Revenda, transport::Callback* cbPfMensagem, db::Connection* Conexao,
                        const std::string& BancoDados, int FatOperacao);
    bool GeraTitulosICMSAntecipado(int Empresa, int Revenda, transport::Callback* cbPfMensagem, db::Connection* Conexao,
                                   const std::string& BancoDados, int FatOperacao);
    bool GeraTitulosICMSRetidoRecolher(int Empresa, int Revenda, transport::Callback* cbPfMensagem,
                                       db::Connection* Conexao, const std::string& BancoDados, int FatOperacao);
    bool GeraTitulosFunrural(int Empresa, int Revenda, transport::Callback* cbPfMensagem, db::Connection* Conexao,
                             const std::string& BancoDados, int FatOperacao);
    // --- tax-guide payables (end) ---

    // --- ICMS-ST guide titles and vehicle invoice rules (begin) ---
    // ICMS-ST guide payables ("CP") of the operation's invoice: the ICMS-ST
    // an entry invoice's sender did not highlight, or the ICMS-ST withheld on
    // an outgoing (or, when the branch says so, transfer) invoice, owed to the
    // supplier the state names. Failures set Erro; the connection argument is
    // not used (the session's serves).
    void GeraTitulosICMSST(int Empresa, int Revenda, transport::Callback* cbPfMensagem, db::Connection* Conexao,
                           const std::string& BancoDados, int FatOperacao);
    // A normal entry invoice: the open payable of the entry note of a new
    // vehicle on it takes the index and index type of the vehicle's
    // commercialisation type or of the branch. Best effort (never sets Erro).
    void AtualizaIndiceTitulosVeiculoNovo(int Empresa, int Revenda, const std::string& BancoDados, int FatOperacao);
    // The open payable of the bank guarantee of a used vehicle of the
    // contact's proposal falls due the branch's number of working days after
    // the invoice date. Best effort (never sets Erro).
    void AtualizaVencimentoGarantiaBancaria(int Empresa, int Revenda, const std::string& BancoDados, int Contato);
    // A normal outgoing invoice: the open payables of the entry notes of the
    // new vehicles it sells get their due date after the sale, or the one
    // payable a commercialisation policy covers is replaced by the policy
    // condition's instalments.
    void AtualizaVencimentoNotaEntrada(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados);

    CopiaMemoria cdsInformacaoSTDif;       // the ICMS-ST guide rows of the last invoice
    CopiaMemoria cdsTitulosPolitica;       // the payable a policy replaced last
    CopiaMemoria cdsCondicaoDiasPolitica;  // the instalments of the policy's condition
    // --- ICMS-ST guide titles and vehicle invoice rules (end) ---

    // --- vehicle-sale titles, advances of cancelled vehicle invoices (begin) ---
    // Gives back the advances a vehicle invoice consumed through its "B"
    // conditions (before the invoice is cancelled): the payment and its
    // receipt go, the advance reopens under a new finance operation and its
    // postings follow it. True when every step worked or there was nothing
    // to do. Sends no message.
    bool VerificaADCR(const Componente& cPfConexao, int iPfEmpresa, int iPfRevenda, int iPfFatOperacao,
                      int iPfOperacao);
    // A direct sale (proposal without a billing operation of the
    // dealership): the marked costing lines of the proposal's vehicle become
    // payables and receivables under a new finance operation. True once
    // every line was handled; a failed title leaves Erro set.
    bool PegaInformacaoFormulaVD(int Empresa, int Revenda, int Proposta, int Usuario,
                                 const std::string& DataProcessamento, const std::string& BancoDados,
                                 const Componente& Conexao, transport::Callback* cbPfMensagem);
    // The marked costing lines (and the reserve fund) of the vehicles of the
    // invoice become payables and receivables. Failures set Erro.
    void GeraTitulosFormulaVeiculo(int Empresa, int Revenda, transport::Callback* cbPfMensagem, db::Connection* Conexao,
                                   const std::string& BancoDados, int FatOperacao);
    // The due date of a formula line: "S" the day (Dias, or the base date's
    // day when Dias is not above 0) of the next month, "C" of the same month,
    // a day past the month's end being its last day; any other type the base
    // date plus Dias.
    static double CalculaVencimentoFormula(const std::string& Tipo, int Dias, double DataBase);
    // A new finance operation ("Operacao Financeira") of the date and user;
    // a failed insert sets Erro and the number is answered all the same.
    int GravaOperacaoFinanceira(int Empresa, int Revenda, const std::string& BancoDados, int Usuario,
                                double DataProcessamento, transport::Callback* cbPfMensagem);

    // What the vehicle-sale titles ask of the session's vehicle-sale facade
    // (TdmVeiculoCompartilhadoServer, through a thin adapter).
    class FachadaVendaVeiculos {
    public:
        virtual ~FachadaVendaVeiculos() = default;
        // Loads the vehicle for the calls that follow.
        virtual bool LerVeiculo(int pfEmpresa, const std::string& pfVeiculo, bool pfUtilizaFindKey) = 0;
        // The reference date of line pfLinha of the costing formula for the
        // loaded vehicle.
        virtual double BuscaReferencia(const std::string& pfVeiculo, const std::string& pfFormula, int pfEmpresa,
                                       int pfLinha, double pfDataProcessamento) = 0;
        // The vehicle's bonus records: records separated by "§", fields by
        // ";" (2 grouping key, 3 communiqué number, 4 value); "" for none.
        virtual std::string BuscaDadosBonus(const std::string& pfVeiculo, const std::string& pfChassi,
                                            const std::string& pfModelo, const std::string& pfEdicao,
                                            const std::string& pfPacote, const std::string& pfDataCompra,
                                            const std::string& pfDataVenda, int pfEmpresa, int pfAnoFab, int pfAnoMod,
                                            int pfPortas, const std::string& pfBonus, int pfTipo) = 0;
    };
    // The calling session's vehicle-sale facade as its registry entry
    // (ListofdmVeiculoCompartilhadoServer) holds it, or nullptr.
    static TdmVeiculoCompartilhadoServer* RetornadmVeiculoCompartilhadoServer();

    // The formula lines being turned into titles (current row: the line).
    CopiaMemoria cdsInformacaoFormula;
    // --- vehicle-sale titles, advances of cancelled vehicle invoices (end) ---

    // --- cancellation of an operation (begin) ---
    void CancelaOperacao(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados, char TipoIntegracao,
                         double DataProcessamento, transport::Callback* cbPfMensagem, int pUsuario);
    // Loads the titles the operation posted into cdsTitulosLancados (one
    // title when Titulo is not -1); with Marca "D" and an automatic-return
    // condition, an operation without titles lists its payments instead.
    // True when the list has rows; the list is left on its first row.
    bool CarregaTitulosLancados(int Empresa, int Revenda, int Operacao, double Titulo, const std::string& Duplicata,
                                const std::string& Tipo, const std::string& Marca);
    // --- cancellation of an operation (end) ---

    // --- return records and the return object (begin) ---
    // The return object of the kind 'D' integration running now (null
    // outside one); the dispatcher hands it the return conditions.
    TNotaFiscalDevolucao* NotaFiscalDevolucao = nullptr;
    // --- return records and the return object (end) ---

    // --- automatic devolution and the return driver (begin) ---
    // Writes what the return object prepared (last step of kind 'D'):
    // trade-in advances, receivable payments and devolutions, card and
    // costing-formula devolutions, then the difference titles. An exception
    // of a writer sets Erro and stops it.
    void IntegraDevolucao(int Empresa, int Revenda, transport::Callback* cbPfMensagem, char TipoIntegracao,
                          const std::string& BancoDados, int Operacao, int FatOperacao);
    // The titles of the advance that paid the contact's vehicle proposal
    // into cdsTitulosLancados (a paid advance replaced by the receivable that
    // took its place); False, the list unchanged, when there is none.
    bool CarregaTitulosAdiantamentoProposta(int Empresa, int Revenda, int Contato);
    // Returns ValorDevolucao against the open titles of the operation loaded
    // in cdsInformacaoNota (then against the advance of the contact's
    // proposal); what neither pass can place becomes one new receivable,
    // payable or advance of that value. Walks a list of its own:
    // cdsTitulosLancados is given back as it was (rows and position).
    void DevolveValorOperacao(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados,
                              char TipoIntegracao, transport::Callback* cbPfMensagem);
    // Internal alerts (GER_MENSAGEM): to the users listed in the branch's
    // FIN_PARAMETRO.USU_ALERTA_DEVOLUCAO; to the users of a function.
    void EnviaMensagemDevolucao(int Empresa, int Revenda, const std::string& BancoDados, const std::string& Mensagem);
    void EnviaMensagemFuncao(int Funcao, const std::string& Assunto, const std::string& BancoDados,
                             const std::string& Mensagem);
    // --- automatic devolution and the return driver (end) ---

    // The per-operation working state shared by the integration steps.
    bool Erro = false;
    bool Integrou = false;
    char NotaFiscalFatura = ' ';
    double DataAtual = 0;
    double ValorTotal = 0;
    double ValorTotalPCC = 0;
    unsigned char ParcelasProcessadas = 0;
    unsigned char ParcelasProcessadasCartao = 0;
    unsigned char ParcelasProcessadasChequePre = 0;
    unsigned char ParcelasProcessadasCR = 0;
    unsigned char ParcelasCartao = 1;
    double NumeroTituloCT = 0;
    double Taxa = 0;
    int NumeroDiasCartao = 30;
    std::string sPvVencFixo;
    double dPvValorParcela = 0;
    double dPvAjusteValorTitulo = 0;
    double dPvTotalTaxaAdm = 0;
    double dPvParcelaTaxaAdm = 0;
    double dPvAjusteTaxaAdm = 0;
    int iPvParcelaResto = 0;
    double ValorTotalFaturado = 0;
    double ValorTotalNota = 0;
    double ValorAdTroco = 0;
    double ValorDevolucao = 0;
    double DataDevolucao = 0;
    int NotaDevolucao = 0;
    double TotalDevolvido = 0;
    std::string incide_pis_st;
    std::string incide_cofins_st;
    std::string incide_csll;
    double Base_PCC_NF = 0;
    double Base_PCC_Titulo = 0;
    double tot_csll = 0;
    double tot_pis = 0;
    double tot_cofins = 0;
    bool bPvPCCRegimeCaixa = false;
    std::string sPvTituloSeparado;
    std::string sPvFatura;
    std::string sPvVeiculo;
    int iPvCondicaoPolitica = 0;
    std::string sPvContribuicao;
    std::string sPvHold_back;
    std::string sPvFloor_Plan;
    bool bClienteEspecial = false;
    bool bPvEhFrenteCaixa = false;
    int iPvIDSessao = 0;

    // The in-memory copies the steps browse and edit.
    CopiaMemoria cdsInformacaoNota;   // the billing operation being integrated
    CopiaMemoria cdsCondicoesNota;    // its payment conditions
    CopiaMemoria cdsCondicaoDias;     // instalment days of the current condition
    CopiaMemoria cdsFormaPagamento;   // the existing title a condition consumes
    CopiaMemoria cdsTitulosLancados;  // titles already posted for an operation

private:
    // The method tables of the families, joined by OwnMethods().
    static const transport::MethodTable& MetodosIntegracao();
    static const transport::MethodTable& MetodosCaixa();
    static const transport::MethodTable& MetodosTitulos();

    // --- frame and integration entry, private (begin) ---
    void OnBound() override;
    bool CarregaInformacaoNota(int Empresa, int Revenda, int FatOperacao, const std::string& Tipo);
    bool CarregaCondicoesNota(int Empresa, int Revenda, int FatOperacao, const std::string& Tipo);
    void AtualizaFaturamentoCliente(std::int64_t Cliente, const std::string& BancoDados, double Data);
    void IntegraCondicoesPagamento(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados,
                                   char TipoIntegracao, transport::Callback* cbPfMensagem, const std::string& Tipo,
                                   const std::string& TestaCaixaAberto, int AOperacaoAnterior);
    // Q and T conditions with an earlier operation: its titles move here.
    void RepontaTitulosOperacaoAnterior(int Empresa, int Revenda, int FatOperacao, int AOperacaoAnterior);
    // The balance check of an advance row (Excesso carries between rows).
    void VerificaSaldoAdiantamento(int Empresa, int Revenda, double& Excesso);
    // The package object bound to the session before a forwarded call.
    rzfinanceiro01::TddmFinanceiroBD& Pacote();
    // --- frame and integration entry, private (end) ---

    // --- cash, consumed titles, vehicle payments, entry-note payables, private (begin) ---
    // --- cash, consumed titles, vehicle payments, entry-note payables, private (end) ---

    // --- receivable, advance, card and cheque titles, private (begin) ---
    // --- receivable, advance, card and cheque titles, private (end) ---

    // --- tax-guide payables, private (begin) ---
    // One tax of the family (source rows, amounts, texts): see guias_tributos.cpp.
    struct MembroGuia;
    static const MembroGuia& MembroDIFAL();
    static const MembroGuia& MembroFCP();
    static const MembroGuia& MembroICMSAntecipado();
    static const MembroGuia& MembroICMSRetidoRecolher();
    static const MembroGuia& MembroFunrural();
    // The driver shared by the five taxes: the invoice's side, its source
    // rows and, for each positive amount, the supplier check and the title.
    void GeraTitulosGuia(const MembroGuia& Membro, int Empresa, int Revenda, int FatOperacao,
                         const std::string& BancoDados, transport::Callback* cbPfMensagem);
    // The title writer shared by the five taxes (current source row of the
    // member's copy; Lado 'E' entry, 'S' exit; Coluna names the amount).
    void GeraTituloGuia(const MembroGuia& Membro, int Empresa, int Revenda, int FatOperacao,
                        const std::string& BancoDados, transport::Callback* cbPfMensagem, double Valor,
                        long long Fornecedor, char Lado, const std::string& Coluna);
    void GeraTituloDIFAL(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados,
                         transport::Callback* cbPfMensagem, double Valor, long long Fornecedor, char Lado);
    void GeraTituloFCP(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados,
                       transport::Callback* cbPfMensagem, double Valor, long long Fornecedor, char Lado,
                       const std::string& Coluna);
    void GeraTituloICMSAntecipado(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados,
                                  transport::Callback* cbPfMensagem, double Valor, long long Fornecedor, char Lado);
    void GeraTituloICMSRetidoRecolher(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados,
                                      transport::Callback* cbPfMensagem, double Valor, long long Fornecedor, char Lado);
    void GeraTituloFunrural(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados,
                            transport::Callback* cbPfMensagem, double Valor, long long Fornecedor, char Lado);
    // The writer's steps, on the member's current source row.
    db::Value BuscaOrigemGuia(const MembroGuia& Membro);
    int BuscaBancoCondicaoGuia(const MembroGuia& Membro);
    // Forecast letter and duplicate; False (with the message sent and Erro
    // set) when a forecast title finds the invoice without its forecast.
    bool DefinePrevisaoDuplicataGuia(const MembroGuia& Membro, int Empresa, int Revenda, long long Fornecedor,
                                     const db::Value& Origem, int Contador, transport::Callback* cbPfMensagem,
                                     std::string& Previsao, std::string& Duplicata);
    void CarregaDiasCondicaoGuia(const MembroGuia& Membro, int Empresa);
    // Null when the base date of the condition is missing on the invoice.
    db::Value CalculaVencimentoGuia(const MembroGuia& Membro, int Empresa);

    // The source rows of the members (DIFAL uses cdsInformacaoSTDif).
    CopiaMemoria cdsInformacaoFCP;
    CopiaMemoria cdsInformacaoICMSANTEC;
    CopiaMemoria cdsInformacaoICMSRAR;
    CopiaMemoria cdsInformacaoFunrural;
    // --- tax-guide payables, private (end) ---

    // --- ICMS-ST guide titles and vehicle invoice rules, private (begin) ---
    // One guide payable of kind 'E' or 'S' for the current row of
    // cdsInformacaoSTDif.
    void GeraTituloICMSST(int Empresa, int Revenda, char Tipo, transport::Callback* cbPfMensagem, double Valor,
                          const std::string& BancoDados, int FatOperacao);
    // The condition's days into cdsCondicaoDias (by QUANTIDADE_DIAS).
    void CarregaDiasCondicaoICMSST(int Empresa, const db::Value& Condicao);
    // The bank of the condition for the session's branch (0 when none).
    int BuscaBancoCondicaoICMSST(const db::Value& Condicao);
    // The policy's condition for a number of days in stock into
    // iPvCondicaoPolitica; False (unchanged) when no band covers the days.
    bool BuscaCondicaoPolitica(int Empresa, int Revenda, int Politica, int Dias);
    // Replaces the one open payable of the operation the policy covers by
    // the instalments of iPvCondicaoPolitica; a failure sets Erro.
    void ParcelaTituloPolitica(int Empresa, int Revenda, int Operacao, int Politica);
    // The instalments of iPvCondicaoPolitica into cdsCondicaoDiasPolitica.
    void CarregaCondicaoDiasPolitica(int Empresa);
    // --- ICMS-ST guide titles and vehicle invoice rules, private (end) ---

    // --- vehicle-sale titles, advances of cancelled vehicle invoices, private (begin) ---
    static const transport::MethodTable& MetodosVeiculos();
    // One title ('P' payable, 'R' receivable) of the current formula line
    // with the value and communiqué list; Tipo 'V' invoice, 'D' direct sale.
    void GeraTituloFormula(char PagarReceber, int Empresa, int Revenda, const std::string& Comunicados, char Tipo,
                           transport::Callback* cbPfMensagem, double Valor, const std::string& BancoDados,
                           int OperacaoTitulo);
    void GeraTituloPagarFormula(int Empresa, int Revenda, const std::string& Comunicados, char Tipo,
                                transport::Callback* cbPfMensagem, double Valor, const std::string& BancoDados,
                                int OperacaoTitulo);
    void GeraTituloReceberFormula(int Empresa, int Revenda, const std::string& Comunicados, char Tipo,
                                  transport::Callback* cbPfMensagem, double Valor, const std::string& BancoDados,
                                  int OperacaoTitulo);
    // Every row of cdsInformacaoFormula made into its titles.
    void GeraTitulosLinhasFormula(int Empresa, int Revenda, char Tipo, transport::Callback* cbPfMensagem,
                                  const std::string& BancoDados, int OperacaoTitulo);
    // The facade, or an error that ends the call when the session has none.
    FachadaVendaVeiculos& Fachada();
    std::unique_ptr<FachadaVendaVeiculos> fachadaDaSessao_;  // the adapter Fachada() answers
    // --- vehicle-sale titles, advances of cancelled vehicle invoices, private (end) ---

    // --- cancellation of an operation, private (begin) ---
    // The current title is the current row of cdsTitulosLancados.
    // FIN_PARAMETRO.DEVOLUCAO_AUTOMATICA of the branch: True unless set to
    // something other than "S".
    bool VerificaDevolucaoAutomatica(int Empresa, int Revenda);
    // Whether the current title's payments, read as a whole number (to the
    // nearest unit), are not 0; payments that cannot be read count as paid.
    bool VerificaTituloPago(int Empresa, int Revenda);
    // The value of the titles the operation replaced (0 when none).
    double SomaTitulosOrigem(int Empresa, int Revenda, int Operacao, int FatOperacao);
    // Marks the current title cancelled; Usuario -1 keeps its user.
    void CancelaTitulo(int Empresa, int Revenda, const std::string& BancoDados, int Usuario, int Operacao);
    // Deletes the current title and what hangs on it.
    void ExcluiTitulo(int Empresa, int Revenda, const std::string& BancoDados);
    // Moves the current title to a new finance operation of its own.
    void TransfereTituloNovaOperacao(int Empresa, int Revenda, const std::string& BancoDados, int Usuario,
                                     double DataProcessamento, transport::Callback* cbPfMensagem);
    // Reopens the advances the operation's advance conditions consumed.
    void EstornaAdiantamentosOperacao(int Empresa, int Revenda, const std::string& BancoDados, int Operacao);
    // Reopens the titles the return records of the operation reduced and
    // deletes those records.
    void EstornaDevolucoesOperacao(int Empresa, int Revenda, const std::string& BancoDados, int Operacao);
    // The value of the billing operation's titles a return takes off (those
    // not under an automatic-return condition); 0 when none.
    double SomaTitulosExcluiDevolucao(int Empresa, int Revenda, int FatOperacao);
    // Undoes the current title's return records up to T (A1 runs across
    // the titles), then sets its status.
    void EstornaDevolucoesTituloOrigem(int Empresa, int Revenda, const std::string& BancoDados, double T, double& A1);
    // Undoes the current title's payments on account up to T (A2 runs
    // across the titles), setting its status after each.
    void EstornaPagamentosPorConta(int Empresa, int Revenda, const std::string& BancoDados, double T, double& A2);
    // Cancelled automatic return: restores the titles of the invoice the
    // return in cdsInformacaoNota refers to (leaves that invoice loaded).
    void RestauraTitulosNotaOrigem(int Empresa, int Revenda, const std::string& BancoDados);

    CopiaMemoria cdsDevolucoes;         // return records of one title
    CopiaMemoria cdsPagamentoPorConta;  // payments on account of one title
    // --- cancellation of an operation, private (end) ---

    // --- return records and the return object, private (begin) ---
    // --- return records and the return object, private (end) ---

    // --- automatic devolution and the return driver, private (begin) ---
    // Returns what is left of ValorDevolucao against the current title of
    // cdsTitulosLancados (a FIN_DEVOLUCAO row; "DE" when it is used up).
    void DevolveTitulo(int Empresa, int Revenda, const std::string& BancoDados);
    // --- automatic devolution and the return driver, private (end) ---
};

// The calling session's finance-integration module, or nullptr.
TdmIntegracaoFinanceiraServer* RetornadmIntegracaoFinanceiraServer();

}  // namespace dms
