// The vehicle-sale package object (TddmVeiculoCompartilhadoBD) of one
// session's facade. It works on the connection its owner hands it between
// SetaSQLConnection and LimpaSQLConnection, and keeps between calls the
// vehicle read by LerVeiculo, the parameters read by LerParametro and the
// values of its properties.
//
// The rules (docs/vehicle-sale-facade.md):
//  - sale value of a vehicle: its public price (the branch's model price row,
//    else the model's) with the paint surcharge, or the edition's value when
//    edition prices are used, plus the package's value when package prices
//    are used, the options of the chassis and the freight;
//  - accounting cost: the entry invoice's vehicle value, plus (kind "I") the
//    expenses that make up the accounting cost up to the date;
//  - formula lines: a line's value is its incidence base times its
//    percentage; its reference date is a base date plus the line's days;
//  - present value of an amount under a financial index: discounted
//    monthly, pro rata by days of 30, at the index rate in force;
//  - days in stock: from the entry invoice's date to the sale or the date;
//  - bonuses of VEI_BONUS whose windows and restrictions the vehicle meets;
//  - profitability: (sale value + bonus - accounting cost) / sale value.
#pragma once

#include <functional>
#include <optional>
#include <vector>
#include <string>

#include <nlohmann/json.hpp>

#include "dms/db/query.h"


namespace rzveiculocompartilhado01 {

using dms::db::Row;

// The values the package keeps between calls (read and set through the
// facade's property accessors).
struct Propriedades {
    double BaseComissaoVendedor = 0, Base_Financeiro = 0, CV_Custo_Total_H = 0, CV_Custo_Total_P = 0,
           CV_Lucro_H = 0, CV_Lucro_P = 0, CV_Per_Lucro_H = 0, CV_Per_Lucro_P = 0, CVd_Custo_Total_H = 0,
           CVd_Custo_Total_P = 0, CVd_Lucro_H = 0, CVd_Lucro_P = 0, CVd_Per_Lucro_H = 0, CVd_Per_Lucro_P = 0,
           dPbValorAuxiliar = 0, dPbValorVenda = 0, dPvFreteVenda = 0, dPvPrecoPublico = 0, dPvPrecoPublicoOri = 0,
           dPvValorFixo = 0, dPvValorSeguro = 0, Frete_Venda = 0, Pis_Cofins = 0, PrecoAVista = 0, Preco_Publico = 0,
           Preco_PublicoOri = 0, rPbDeflacaoPagamento = 0, Valor_Auxiliar = 0, Valor_Seguro = 0,
           Valor_Venda_presente = 0;
    int IndicePagamento = 0, iPvIndicePagamento = 0, iPvNegociacao = 0, iPvProposta = 0, iPvUsuario = 0,
        Mens_Proposta = 0, Mens_UsuarioDestino = 0, Negociacao = 0, Proposta = 0, UB = 0, UF = 0;
    std::string Mens_Assunto, Mens_Mensagem;
    double tPvDataProcessamento = 0;
};

// The figures of a vehicle's cost breakdown (CalculaCusteio): the sale value
// in, the historical ("H") and present ("P") costs, margins and profits out.
struct ValoresCusteio {
    double pControleNovo = 0, pValor_PV = 0, pLucroHistorico = 0, pLucroPresente = 0, pValorPresente = 0,
           pPercHistoricoPV = 0, pPercPresentePV = 0, pPercLucroBrutoP = 0, pPercLucroBrutoH = 0, pPercMargemP = 0,
           pPercMargemH = 0, pPercPresente = 0, pPercHistorico = 0, pCustoPresente = 0, pCustoHistorico = 0,
           pMargemP = 0, pMargemH = 0, pLucroBrutoP = 0, pLucroBrutoH = 0;
};

// The vehicle LerVeiculo loaded.
struct VeiculoLido {
    int empresa = 0;
    std::string veiculo;
    std::string modelo, chassi, novoUsado, edicao, pacote, tipoPintura;
    int anoFabricacao = 0, anoModelo = 0, portas = 0, formula = 0, revendaOrigem = 0;
    double dtaVenda = 0;  // 0: not sold
};

class TddmVeiculoCompartilhadoBD {
public:
    // conexaoDoDono answers the connection of the owner (the facade), which
    // SetaSQLConnection takes.
    explicit TddmVeiculoCompartilhadoBD(std::function<dms::db::Connection*()> conexaoDoDono);
    virtual ~TddmVeiculoCompartilhadoBD() = default;
    TddmVeiculoCompartilhadoBD(const TddmVeiculoCompartilhadoBD&) = delete;
    TddmVeiculoCompartilhadoBD& operator=(const TddmVeiculoCompartilhadoBD&) = delete;

    void InicializaDM();
    void FinalizaDM();
    void SetaSQLConnection();
    void LimpaSQLConnection();
    void AtribuiConexao(dms::db::Connection* conexao);
    bool Conectado() const { return conexao_ != nullptr; }

    // Reads.
    virtual bool LerVeiculo(int pfEmpresa, const std::string& pfVeiculo, bool pfUtilizaFindKey);
    bool LerParametro(int pfEmpresa, int pfRevenda);
    // The parameter row read last, as a data packet (no row before).
    nlohmann::json BuscaCdsParametro();
    nlohmann::json BuscaCdsRevenda();
    const std::optional<VeiculoLido>& Veiculo() const { return veiculo_; }
    std::string MontaClassificacaoVeiculo();
    double BuscaValorEdicao(int PEmpresa, const std::string& PModelo, const std::string& PTipoPintura,
                            const std::string& PEdicao, int PAnoModelo);
    double BuscaValorPacote(int PEmpresa, const std::string& PPacote, int pAnomodelo, const std::string& pTipoPintura);
    double SomaOpcionais(int pfEmpresa, const std::string& pfConsideraOpc, const std::string& pfChassi);
    // The registry price of the vehicle LerVeiculo read: its sale value
    // without the options of its chassis; 0 without a vehicle read.
    double BuscaValorCadastroModelos(int PEmpresa, bool PUsaPrecoEdicao, bool PUsaPrecoPacote, int pAux);
    // The entry invoice of the vehicle LerVeiculo read: "C" its accounting
    // cost of kind "I" (the expenses up to the date; every one with the zero
    // date), any other incidence its vehicle value; 0 without a vehicle read.
    double BuscaValorNotaEntrada(int pfEmpresa, int pfRevenda, const std::string& pfIncidencia, double pfData);
    int BuscaRevendaProposta(int pfEmpresa, int pfProposta, const std::string& pfVeiculo);
    int BuscaProposta(int pfEmpresa, int& pfRevenda, const std::string& pfVeiculo, std::int64_t pfCliente);
    int BuscaNegociacao(int pfEmpresa, int pfRevenda, int pfProposta);

    // Cost.
    double CalculaCustoContabil(int PEmpresa, int PRevenda, const std::string& PVeiculo, const std::string& PFormula,
                                double PDataProcessamento, const std::string& PTipo);
    std::string CalculoCustoVeiculo(const std::string& pfBancoDados, const std::string& pfVeiculo, double pfDataRef,
                                    int pfEmpresa, int pfRevenda, int pfProposta, int pfNegociacao);
    double BuscaIncidencia(const std::string& pfVeiculo, const std::string& pfFormula, int pfEmpresa, int pfRevenda,
                           int pfLinha, double pfPercentual, double pfDataProcessamento, bool pfAux,
                           const std::string& pfTipo);
    virtual double BuscaReferencia(const std::string& pfVeiculo, const std::string& pfFormula, int pfEmpresa,
                                   int pfLinha, double pfDataProcessamento);

    // Present value.
    double BuscaValorPresente(int pfEmpresa, int pfIndice, double pfValor, double pfData1, double pfData2,
                              const std::string& pfIncidencia, const std::string& pfAux);
    double CalculaValorPresente(int pfEmpresa, int pfRevenda, int pfIndice, const std::string& pfIncidencia,
                                const std::string& pfVeiculo, double pfValor, double pfData1, double pfData2);

    // Price and stock.
    double CalculoValorVenda(int PEmpresa, int PRevenda, const std::string& PValorCR, const std::string& PVeiculo,
                             double PDataProcessamento, bool PUsaPrecoEdicao, bool PUsaPrecoPacote);
    int CalculoDiasEstoque(int PEmpresa, const std::string& PVeiculo, double PDataProcessamento);
    double CalculaRentabilidade(int PEmpresa, int PRevenda, const std::string& PVeiculo, const std::string& PRetorno,
                                double PDataProcessamento);

    // Bonuses.
    virtual std::string BuscaDadosBonus(const std::string& pfVeiculo, const std::string& pfChassi,
                                        const std::string& pfModelo, const std::string& pfEdicao,
                                        const std::string& pfPacote, const std::string& pfDataCompra,
                                        const std::string& pfDataVenda, int pfEmpresa, int pfAnoFab, int pfAnoMod,
                                        int pfPortas, const std::string& pfBonus, int pfTipo);

    // Accessories, cost breakdown, formula lines and financial base
    // (custeio.cpp).
    // The accessory codes of a negotiation (0: the proposal's final one),
    // separated by ", ".
    std::string BuscaAcessoriosProposta(int pfEmpresa, int pfRevenda, int pfProposta, int pfNegociacao);
    // The cost lines (type "C") of formula pF (the vehicle's when empty) on
    // the processing date, with their present values under the index
    // iPvIndicePagamento; stored in VEI_VEICULO_CUSTEIO and answered as a
    // packet. pcdsCusteio may carry changed line percentages.
    nlohmann::json CalculaCusteio(int pEmpresa, int pE, int pR, const std::string& pV, const std::string& pF,
                                  ValoresCusteio& valores, const nlohmann::json& pcdsCusteio,
                                  const nlohmann::json& pcdsDatas, const nlohmann::json& pcdsLocalCadastro);
    // Every line of the vehicle's formula valued for the sale value given,
    // into pfCDSFormula; answers their total.
    std::string BuscaCalculoVeiculo(nlohmann::json& pfCDSFormula, int pfEmpresa, const std::string& pfVeiculo,
                                    double pfValVenda);
    // The percentage of a line: the band of VEI_FORMULA_LINHA_PER that holds
    // its measure (a variable line), else the line's own.
    double BuscaPercentualVariavel(int pfEmpresa, int pfLinhaFormula, const std::string& pfFormula,
                                   double pfPercHistorico, double pfPercPresente, double pfPercMargemP,
                                   double pfPercMargemH, double pfPercLucroBrutoP, double pfPercLucroBrutoH,
                                   bool& pfEhVariavel);
    // The sale value less the formula's receivable lines (type "R").
    double CalculaBaseFinanceiro(int pfEmpresa, int pfRevenda, const std::string& pfVeiculo,
                                 const std::string& pfFormula, double pfDataProcessamento);
    // The exit invoice of the vehicle read: "T" the invoice's total, any
    // other identification the vehicle's value; 0 without one.
    double BuscaValorNotaSaida(int pfEmpresa, int pfRevenda, const std::string& pfIdentificacao,
                               const std::string& pfAux);
    // The sale value that yields a desired profit percentage.
    double CalculaValorCfeLucroDesejado(int PEmpresa, int PRevenda, const std::string& PVeiculo,
                                        const std::string& PRentabilidade, const std::string& PValorizacao,
                                        double PPercentual, double PDataProcessamento, bool PUsaPrecoEdicao,
                                        bool PUsaPrecoPacote, const nlohmann::json& cdsFormulaAlterada,
                                        bool pPassouCds);

    // Packets of vehicles and the stock listing (estoque.cpp).
    nlohmann::json CalculaVenda(const nlohmann::json& pData, double PDataProcessamento, bool PUsaPrecoEdicao,
                                bool PUsaPrecoPacote, bool PCalculaBonus);
    nlohmann::json CalculaVendaDiasEstoque(const nlohmann::json& pData, double PDataProcessamento,
                                           bool PUsaPrecoEdicao, bool PUsaPrecoPacote, bool PCalculaVendaDireta,
                                           bool PCalculaVenda);
    nlohmann::json AtualizaEstMedio(const nlohmann::json& pData, double pDataProcessamento);
    nlohmann::json BuscaEstoqueIntermediario(
        const std::string& pfBancoDados, const std::string& pfDataRef, const std::string& pfDataInicioVenda,
        const std::string& pfDataFimVenda, const std::string& pfChassi, const std::string& pfCodigoVeiculo,
        const std::string& pfAnoModelo, const std::string& pfRevenda, const std::string& pfFamilia,
        const std::string& pfTransDevolucaoVenda, const std::string& pfPacotes, const std::string& pfDepartamento,
        const std::string& pfSituacao, const std::string& pfRevendaVendas, const std::string& pfModelo,
        int pfNovoUsadoTodos, int pfConsiderarRevenda, bool pfListarVenda, bool pfListarBonus, bool pfUsaPrecoEdicao,
        bool pfUsaPrecoPacote, bool pfAtualizaEstMedio, bool pfListarPedido, bool pCalcEstoque, bool pICarros);

    // Writes of models, negotiations, proposals and contacts (gravacoes.cpp).
    std::string AtualizaPrecoMinimo(const std::string& pfBancoDados, int pfEmpresa, const std::string& pfModelo,
                                    double pfValMinimo);
    bool GravaRetornoFin(int pfEmpresa, int pfRevenda, int pfProposta, int pfNegociacao, std::int64_t pfFinanceira,
                         int pfContaFI, const std::string& pfDescricaoFI, double pfValorFI, double pfComissao,
                         double pfDataProcessamento, std::string& pfSQLText, std::string& pfSQLEMessage);
    bool GravaDiferencaAvaliacaoSaida(const std::string& pfBancoDados, const std::string& pfDataProcessamento,
                                      int pfEmpresa, int pfRevenda, int pfProposta, int pfNegociacao,
                                      int pfDifAvaliacaoSaida);
    void CongelaValoresDaProposta(const std::string& pfChassi, int pfEmpresa, int pfRevenda, int pfProposta);
    void AtualizaContato(int pfEmpresa, int pfRevenda, int pfContato, int pfProposta, const std::string& pfSituacao,
                         const std::string& pfFormaContato);

    // Proposal decisions and invoicing; each answers "OK" or the reason.
    std::string AprovacaoGerencialProposta(const std::string& pfBancoDados, int pfEmpresa, int pfRevenda,
                                           int pfProposta, int pfNegociacao, int pfUsuario, double pfDataProcessamento,
                                           int pfIntegracaoFI);
    std::string RejeitarNegociacao(const std::string& pfBancoDados, int pfEmpresa, int pfRevenda, int pfProposta,
                                   int pfNegociacao, int pfUsuario, double pfDataProcessamento, int pfIntegracaoFI);
    std::string RejeitarProposta(const std::string& pfBancoDados, int pfEmpresa, int pfRevenda, int pfProposta,
                                 int pfUsuario, double pfDataProcessamento, int pfIntegracaoFI,
                                 const std::string& pfMotivo, const std::string& pfConcessionaria,
                                 const std::string& pfFormaContato, bool pGerarProvidencia,
                                 const std::string& pfAcaoRejeicao);
    // As RejeitarProposta with the date as text ("dd/mm/yyyy"); the agenda
    // packet is left as it came.
    std::string RejeitarPropostaStr(const std::string& pfBancoDados, int pfEmpresa, int pfRevenda, int pfProposta,
                                    int pfUsuario, const std::string& pfDataProcessamento, nlohmann::json& pAgenda,
                                    int pfIntegracaoFI, const std::string& pfMotivo,
                                    const std::string& pfConcessionaria, const std::string& pfFormaContato,
                                    bool pGerarProvidencia, const std::string& pfAcaoRejeicao);
    // Outside-CRM loads (integracoes.cpp): JSON posts to the service of the
    // setting salesforce_url; nothing when no address is set.
    void ProcessaSalesForce(const std::string& pDataProcessamento, const std::string& pTipo,
                            const std::string& pSub_Tipo, const std::string& pVeiculo, int pEmpresa, int pRevenda,
                            int pProposta);
    void ProcCanSalesForce(const std::string& pDataProcessamento, const std::string& pTipo,
                           const std::string& pSubTipo, const std::string& pVeiculo, int pEmpresa, int pRevenda);
    void AtualizaSalesforce(int iPfEmpresa, int iPfRevenda, const std::string& sPfVeiculo,
                            const std::string& sPfSubTipo, const std::string& pMarca,
                            const std::string& pDataProcessamento);
    void SalesAtualizaEstoque(int Empresa, int Revenda, const std::string& Veiculo, const std::string& Operacao,
                              double DataProcessamento);
    void SalesAtualizaPedido(int Empresa, int Revenda, int Proposta, const std::string& Operacao);
    void SalesAtualizaReserva(int Empresa, int Revenda, const std::string& Veiculo, const std::string& Operacao);
    void SalesGeraCargaEstoqueOnline(bool UsaPrecoEdicao, bool UsaPrecoPacote, int Empresa, int Revenda,
                                     const std::string& BancoDados, double DataProcessamento);

    // F&I sale service (setting fi_venda_url): "OK" or the service's message.
    std::string IniciaVendaFIB(int pfEmpresa, int pfRevenda, int pfProposta, const std::string& pfVeiculo,
                               double pfValor);
    std::string FechaVendaFIB(int pfEmpresa, int pfRevenda, int pfProposta, int pfNegociacao, int pfPropostaFIB,
                              const std::string& pfChassi, double pfDataProcessamento);
    std::string FechaVendaConfirmadaFIB(int pfEmpresa, int pfRevenda, int pfProposta, int pfPropostaFIB, int pfStatus,
                                        const std::string& pfChassi);
    std::string ReabrirVendaFIB(int pfEmpresa, int pfRevenda, int pfPropostaFIB);
    std::string StatusFIB(int pfEmpresa, int pfRevenda);
    int StatusVendaFIB(int pfEmpresa, int pfRevenda, int pfProposta);
    std::string VendasAndamentoFIB(int pfEmpresa, int pfRevenda);
    // The invoice of a proposal already in "7" or "9" ("vendas/faturamento")
    // and its cancellation once back in "2" or "5"
    // ("vendas/faturamento/cancelamento"); the state stays as it is.
    std::string FaturaPedido(int pfEmpresa, int pfRevenda, int pfProposta, int pfNota, double pfDataProcessamento);
    std::string CancelaFaturamento(int pfEmpresa, int pfRevenda, int pfProposta, int pfNota);

    // An internal message about a proposal (GER_MENSAGEM, unread).
    void GravaMensagem(double pfDataProcessamento, int pfEmpresa, int pfRevenda, int pfUsuarioOri, int pfUsuarioDes,
                       int pfProposta, const std::string& pfAssunto, const std::string& pfMensagem);

    Propriedades& Props() { return props_; }

private:
    dms::db::Connection& Db();
    // The vehicle by its code (the one loaded when it is that one).
    VeiculoLido Carrega(int empresa, const std::string& veiculo);
    nlohmann::json Pacote(const std::string& sql, const nlohmann::json& params);
    // The sale value with the branch's edition and package price settings.
    double ValorVendaDaRevenda(int empresa, int revenda, const std::string& veiculo, double data);
    // The bonus value of the vehicle sold on the date.
    double BonusDoVeiculo(int empresa, const std::string& veiculo, double dataVenda);
    // The processing date kept (tPvDataProcessamento), else today.
    double DataProcessamento() const;
    // The average stock value of a vehicle on a date: its accounting cost
    // times its days in stock (30 at most) over 30.
    double EstoqueMedio(int empresa, const std::string& veiculo, double data);
    // The value of one line of a formula with a percentage (0: the line's)
    // and, for incidence "V", the sale value given (0: the branch's).
    double ValorLinha(const Row& linha, int empresa, int revenda, const std::string& veiculo, double percentual,
                      double venda, double data);
    // The lines of a formula, of one type or (empty) of every type.
    std::vector<Row> LinhasFormula(int empresa, int formula, const std::string& tipo);
    // The vehicle as the outside CRM receives it.
    nlohmann::json DadosVeiculo(int empresa, const std::string& veiculo);
    // A CRM load; nothing when the service has no address.
    void EnviaCrm(const std::string& rota, const nlohmann::json& corpo);
    // An F&I call: "OK" when the service answers it, else its message.
    std::string ChamaFI(const std::string& rota, const nlohmann::json& corpo, nlohmann::json* resposta = nullptr);
    // Tells the F&I service (rota) of a proposal's invoice number when the
    // proposal is in one of estados; otherwise answers the reason.
    std::string InformaFaturamentoFI(const std::string& rota, int empresa, int revenda, int proposta, int nota,
                                     std::initializer_list<std::string_view> estados, nlohmann::json corpo);
    // The proposal when its state is one of de; otherwise nothing, with the
    // reason in recusa.
    std::optional<dms::db::Row> PropostaNaSituacao(int empresa, int revenda, int proposta,
                                                   std::initializer_list<std::string_view> de, std::string& recusa);
    // Changes a proposal's state from one of the states allowed.
    std::string MudaSituacao(int empresa, int revenda, int proposta, const std::string& novaSituacao,
                             std::initializer_list<std::string_view> de, const std::string& extra = {},
                             const dms::db::Params& extraParams = {});

    std::function<dms::db::Connection*()> conexaoDoDono_;
    dms::db::Connection* conexao_ = nullptr;
    dms::db::Connection* atribuida_ = nullptr;
    bool inicializado_ = false;
    std::optional<VeiculoLido> veiculo_;
    nlohmann::json parametro_;
    nlohmann::json revenda_;
    Propriedades props_;
};

}  // namespace rzveiculocompartilhado01
