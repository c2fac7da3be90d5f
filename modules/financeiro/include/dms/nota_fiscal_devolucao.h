// The working object of one invoice return on the finance side: what the
// return devolves, pays and creates against the titles of the returned sale,
// prepared while the payment conditions are dispatched and written at the
// end of the integration.
#pragma once

#include <exception>
#include <string>

#include "dms/titulos_devolucao.h"
#include "dms/transport/callback.h"

namespace dms {

class TdmIntegracaoFinanceiraServer;

class TNotaFiscalDevolucao {
public:
    explicit TNotaFiscalDevolucao(TdmIntegracaoFinanceiraServer& Modulo);
    ~TNotaFiscalDevolucao();
    TNotaFiscalDevolucao(const TNotaFiscalDevolucao&) = delete;
    TNotaFiscalDevolucao& operator=(const TNotaFiscalDevolucao&) = delete;

    // --- record lists and loaders (begin) ---
    // Runs the loaders whose kind text matches Tipo, against the titles of
    // the returned sale's billing operation: "ADT" trade-in advances, "F"/"N"
    // receivables, "P" a difference for the whole condition, "T" card
    // titles, "FC" costing-formula titles. Loaders raise on failure.
    void ProcessaDevolucao(const std::string& Tipo, int FatOperacaoOrigem, transport::Callback* cbPfMensagem);

    // What the loaders prepared, written afterwards by the return driver.
    TListaTitulosOrigem AdiantamentosTrocoNaTroca;  // kind ADT
    TListaTitulosOrigem TitulosFormulaCusteio;      // kind FC
    TListaTitulosOrigem TitulosFatDupFinanADCR;     // kinds F, N
    TListaTitulosOrigem TitulosCartao;              // kind T
    TListaTitulosDiferenca TitulosDiferenca;        // new titles
    TListaTitulosPagoOuDevolvido TitulosPagoOuDevolvido;

    // The writers of an origin record (failures set the module's Erro; the
    // reads of sequence numbers raise). Operacao -1 is none.
    void GravaDevolucao(const TTituloOrigem& Titulo, const std::string& BancoDados, int Operacao, bool Forca,
                        transport::Callback* cbPfMensagem);
    void GravaPagamento(const TTituloOrigem& Titulo, const std::string& BancoDados, transport::Callback* cbPfMensagem);
    // Settles a trade-in advance; on the last record the advance left over
    // (the module's ValorAdTroco) becomes a difference record.
    void BaixaAdiantamentoTroco(const TTituloOrigem& Titulo, const std::string& BancoDados, bool Ultimo,
                                transport::Callback* cbPfMensagem);
    // Writes a difference record as a new finance title (raises on failure
    // of the insert; a refused posting sets Erro).
    void GravaTituloDiferenca(const TTituloDiferenca& Titulo, const std::string& BancoDados,
                              transport::Callback* cbPfMensagem);

    // The producers of difference records and the variant each fills.
    enum class TOrigemDiferenca { TrocaNaTroca, Cartao, CondicaoInteira, Receber, FormulaCusteio };
    // Fills Registro for a new title of value Valor from the return note
    // (cdsInformacaoNota) and its current condition (cdsCondicoesNota; the
    // last one once the dispatcher's walk is over).
    // TituloOrigem is the origin record for TrocaNaTroca (history) and
    // FormulaCusteio (customer, origin); it may be null for the others.
    void PreencheTituloDiferenca(TTituloDiferenca& Registro, TOrigemDiferenca Origem, double Valor,
                                 const TTituloOrigem* TituloOrigem, transport::Callback* cbPfMensagem);
    // The first free two-digit instalment for the return note's number,
    // customer and the given title type.
    std::string ProximaDuplicataLivre(const TTituloDiferenca& Registro, const std::string& Tipo);
    // --- record lists and loaders (end) ---

    // --- automatic devolution (begin) ---
    // Spreads the current return condition's value over the open receivable
    // titles of the returned sale (FatOperacaoOrigem), in the order the
    // customer chooses; the trade-in advance settles what it can first.
    // Fills TitulosFatDupFinanADCR, TitulosPagoOuDevolvido and, for a value
    // not used up, TitulosDiferenca. Reverses at once the payments of the
    // sale's aggregated-discount titles. Raises on a failed statement.
    void DistribuiDevolucaoTitulos(int FatOperacaoOrigem, transport::Callback* cbPfMensagem);
    // --- automatic devolution (end) ---

private:
    TdmIntegracaoFinanceiraServer& modulo_;

    // --- record lists and loaders, private (begin) ---
    void CarregaAdiantamentosTrocoNaTroca(int FatOperacaoOrigem, transport::Callback* cbPfMensagem);
    void CarregaTitulosFormulaCusteio(int FatOperacaoOrigem, transport::Callback* cbPfMensagem);
    void CarregaTitulosCartao(int FatOperacaoOrigem, transport::Callback* cbPfMensagem);
    void GeraDiferencaCondicao(transport::Callback* cbPfMensagem);
    // A new GER_OPERACAO row for the company and branch; its number
    // (raises when it cannot be drawn or written).
    int NovaOperacaoFinanceira(int Empresa, int Revenda, transport::Callback* cbPfMensagem);
    // The next devolution and payment numbers of the record's title.
    int ProximoNumeroDevolucao(const TTituloOrigem& Titulo);
    int ProximoNumeroPagamento(const TTituloOrigem& Titulo);
    // The writers' guarded statements: a failure sets Erro (and is logged).
    void InsereDevolucao(const TTituloOrigem& Titulo, int Numero, int Operacao);
    void InserePagamento(const TTituloOrigem& Titulo, int Numero, int Operacao, int RefCruzada = -1,
                         int RevendaRefCruzada = 0);
    // The cross reference of an origin record's devolution or payment
    // (operation code "DV" or "PG"); -1, with Erro set, when there is none,
    // the lookup raises or Erro was already set.
    int RefCruzadaDoRegistro(const TTituloOrigem& Titulo, const std::string& TipoOperacao,
                             const std::string& TipoCobranca, const std::string& PagarReceber, int& RevendaRefCruzada,
                             transport::Callback* cbPfMensagem);
    // The posting of a writer; a false answer or an exception sets Erro.
    void Lanca(const std::string& Tipo, const TTituloOrigem& Titulo, int Operacao, int RefCruzada,
               transport::Callback* cbPfMensagem);
    // Settles an origin record by payment with its cross reference and
    // posting, then gives the title Status.
    void PagaComContabilizacao(const TTituloOrigem& Titulo, const std::string& PagarReceber, const std::string& Status,
                               transport::Callback* cbPfMensagem);
    void AtualizaStatusTitulo(const TTituloOrigem& Titulo, const std::string& Status);
    void RemoveVinculoOrigem();
    // A new operation for a writer; 0 (and Erro set) when it failed.
    int OperacaoDoEscritor(const TTituloOrigem& Titulo, transport::Callback* cbPfMensagem);
    void RegistraFalha(const std::string& Onde, const std::exception& E);
    // --- record lists and loaders, private (end) ---

    // --- automatic devolution, private (begin) ---
    // The title's open balance as stored: value less payments and
    // devolutions (returned cheques count as open again); 0 for a type other
    // than CR, CP, CH, AD, CT or a title not found.
    double SaldoTitulo(int Empresa, int Revenda, const std::string& Tipo, const std::string& Titulo, long long Cliente,
                       const std::string& Duplicata);
    // Reverses the payments of a paid or partly paid title (a negative
    // payment in a new finance operation; the title reopens) and lowers
    // Valor by the sum reversed.
    void EstornaPagamentosTitulo(int Empresa, int Revenda, const std::string& Tipo, const std::string& Titulo,
                                 long long Cliente, const std::string& Duplicata, double& Valor,
                                 transport::Callback* cbPfMensagem);
    // --- automatic devolution, private (end) ---
};

}  // namespace dms
