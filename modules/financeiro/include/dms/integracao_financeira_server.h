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
    // --- frame and integration entry (end) ---

    // --- cash, consumed titles, vehicle payments, entry-note payables (begin) ---
    // --- cash, consumed titles, vehicle payments, entry-note payables (end) ---

    // --- receivable, advance, card and cheque titles (begin) ---
    // --- receivable, advance, card and cheque titles (end) ---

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
    // --- frame and integration entry, private (end) ---

    // --- cash, consumed titles, vehicle payments, entry-note payables, private (begin) ---
    // --- cash, consumed titles, vehicle payments, entry-note payables, private (end) ---

    // --- receivable, advance, card and cheque titles, private (begin) ---
    // --- receivable, advance, card and cheque titles, private (end) ---
};

// The calling session's finance-integration module, or nullptr.
TdmIntegracaoFinanceiraServer* RetornadmIntegracaoFinanceiraServer();

}  // namespace dms
