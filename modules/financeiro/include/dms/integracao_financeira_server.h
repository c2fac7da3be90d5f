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
    bool VerificaSeClienteEspecial(int Empresa, int Cliente, int Condicao);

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
                             int iPfCliente, int iPfBanco, int iPfUsuario, const std::string& sPfNroLote,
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
    void GravaPortaria(int Empresa, int Revenda, double Titulo, int Operacao, int Cliente, int Departamento,
                       const std::string& Duplicata, const std::string& NroAprovacao, const std::string& TipoTitulo,
                       const std::string& Situacao, double Valor, int RevendaTitulo);
    // The customer the titles of a vehicle sold under fiduciary lien are
    // made out to; 0 when the contact's proposal has no such negotiation.
    int BuscaClienteTituloAlienacao(int Empresa, int Revenda, int Contato);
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
    bool VinculaPagamentoVeiculo(int Empresa, int Revenda, int Contato, int Operacao, double Titulo, int Cliente,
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
    // invoice's taxes paid by guide. Failures set Erro.
    void GeraTitulosDIFAL(int Empresa, int Revenda, transport::Callback* cbPfMensagem, db::Connection* Conexao,
                          const std::string& BancoDados, int FatOperacao);
    void GeraTitulosFCP(int Empresa, int Revenda, transport::Callback* cbPfMensagem, db::Connection* Conexao,
                        const std::string& BancoDados, int FatOperacao);
    void GeraTitulosICMSAntecipado(int Empresa, int Revenda, transport::Callback* cbPfMensagem, db::Connection* Conexao,
                                   const std::string& BancoDados, int FatOperacao);
    void GeraTitulosICMSRetidoRecolher(int Empresa, int Revenda, transport::Callback* cbPfMensagem,
                                       db::Connection* Conexao, const std::string& BancoDados, int FatOperacao);
    void GeraTitulosFunrural(int Empresa, int Revenda, transport::Callback* cbPfMensagem, db::Connection* Conexao,
                             const std::string& BancoDados, int FatOperacao);
    // --- tax-guide payables (end) ---

    // --- ICMS-ST guide titles and vehicle invoice rules (begin) ---
    void GeraTitulosICMSST(int Empresa, int Revenda, transport::Callback* cbPfMensagem, db::Connection* Conexao,
                           const std::string& BancoDados, int FatOperacao);
    void AtualizaIndiceTitulosVeiculoNovo(int Empresa, int Revenda, const std::string& BancoDados, int FatOperacao);
    void AtualizaVencimentoGarantiaBancaria(int Empresa, int Revenda, const std::string& BancoDados, int Contato);
    void AtualizaVencimentoNotaEntrada(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados);
    // --- ICMS-ST guide titles and vehicle invoice rules (end) ---

    // --- vehicle-sale titles, advances of cancelled vehicle invoices (begin) ---
    bool VerificaADCR(const Componente& cPfConexao, int iPfEmpresa, int iPfRevenda, int iPfFatOperacao,
                      int iPfOperacao);
    bool PegaInformacaoFormulaVD(int Empresa, int Revenda, int Proposta, int Usuario,
                                 const std::string& DataProcessamento, const std::string& BancoDados,
                                 const Componente& Conexao, transport::Callback* cbPfMensagem);
    void GeraTitulosFormulaVeiculo(int Empresa, int Revenda, transport::Callback* cbPfMensagem, db::Connection* Conexao,
                                   const std::string& BancoDados, int FatOperacao);
    // --- vehicle-sale titles, advances of cancelled vehicle invoices (end) ---

    // --- cancellation of an operation (begin) ---
    void CancelaOperacao(int Empresa, int Revenda, int FatOperacao, const std::string& BancoDados, char TipoIntegracao,
                         double DataProcessamento, transport::Callback* cbPfMensagem, int pUsuario);
    // --- cancellation of an operation (end) ---

    // --- return records and the return object (begin) ---
    // The return object of the kind 'D' integration running now (null
    // outside one); the dispatcher hands it the return conditions.
    TNotaFiscalDevolucao* NotaFiscalDevolucao = nullptr;
    // --- return records and the return object (end) ---

    // --- automatic devolution and the return driver (begin) ---
    // Writes what the return object prepared (last step of kind 'D').
    void IntegraDevolucao(int Empresa, int Revenda, transport::Callback* cbPfMensagem, char TipoIntegracao,
                          const std::string& BancoDados, int Operacao, int FatOperacao);
    bool CarregaTitulosAdiantamentoProposta(int Empresa, int Revenda, int Contato);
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
    void AtualizaFaturamentoCliente(int Cliente, const std::string& BancoDados, double Data);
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
    // --- tax-guide payables, private (end) ---

    // --- ICMS-ST guide titles and vehicle invoice rules, private (begin) ---
    // --- ICMS-ST guide titles and vehicle invoice rules, private (end) ---

    // --- vehicle-sale titles, advances of cancelled vehicle invoices, private (begin) ---
    static const transport::MethodTable& MetodosVeiculos();
    // --- vehicle-sale titles, advances of cancelled vehicle invoices, private (end) ---

    // --- cancellation of an operation, private (begin) ---
    // --- cancellation of an operation, private (end) ---

    // --- return records and the return object, private (begin) ---
    // --- return records and the return object, private (end) ---

    // --- automatic devolution and the return driver, private (begin) ---
    // --- automatic devolution and the return driver, private (end) ---
};

// The calling session's finance-integration module, or nullptr.
TdmIntegracaoFinanceiraServer* RetornadmIntegracaoFinanceiraServer();

}  // namespace dms
