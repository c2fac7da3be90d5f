// The working state of one incoming-invoice consolidation
// (TdmGeralServer::ValidaItensNotaEntrada): the call's arguments, the header
// and settings read at set-up, the operation-code record of the item being
// loaded, one working record per item, and the state each step keeps.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dms/db/value.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace dms {
class TdmGeralServer;
namespace db {
class Connection;
class Row;
}  // namespace db
}  // namespace dms

namespace dms::notaentrada {

// The arguments of the call, as published.
struct ParametrosNotaEntrada {
    bool GravarDados = false;
    bool ImprimeNota = false;
    bool EstPecas_ST = false;
    bool Soma_FretePF_ICMRet = false;
    bool PedeCodTributacao = false;
    int Tipo_Desconto = 0;
    double Margem_Lucro = 0;
    bool Nota_Devolvida = false;
    bool Conferencia = false;
    double TotMercadoria_devol = 0;
    bool UsarEstesVlrsICMSRet = false;
    bool CalculaICMSRetARessarcir = false;
    bool UsarEstesVlrsICMSNormal = false;
    bool UsarEstesVlrsPisCofins = false;
    bool UsarEsteVlrFreteRateio = false;
    bool UsarEstesVlrsICMSOutros = false;
    bool UsarBasePisCofinsInformada = false;
    bool UsarEstesVlrsICMSRetRecol = false;
    bool UsarCustoMedio = false;
    bool PAjustarDiferencas = false;
    double AliqICMSDiferRev = 0;
};

// One row of a table read once and changed in memory. Define() marks a
// column changed; Grava() writes the changed columns at once by the row's key
// (the key columns are given when the row is read) and clears the marks.
class RegistroNota {
public:
    RegistroNota() = default;
    RegistroNota(std::string tabela, std::vector<std::string> chave, const db::Row& linha);

    bool Tem(std::string_view coluna) const;
    bool Nulo(std::string_view coluna) const;               // also when absent
    const db::Value& Campo(std::string_view coluna) const;  // DbError when absent
    double Valor(std::string_view coluna) const;            // null is 0
    int Inteiro(std::string_view coluna) const;
    std::string Texto(std::string_view coluna) const;  // null is ""
    bool Sim(std::string_view coluna) const;           // the column holds "S"

    void Define(std::string_view coluna, db::Value valor);
    void Define(std::string_view coluna, double valor) { Define(coluna, db::Value::Double(valor)); }
    void Define(std::string_view coluna, int valor) { Define(coluna, db::Value::Integer(valor)); }
    void Define(std::string_view coluna, const std::string& valor) { Define(coluna, db::Value::String(valor)); }
    void Define(std::string_view coluna, const char* valor) { Define(coluna, db::Value::String(valor)); }
    bool Alterado() const { return !alteradas_.empty(); }
    // Writes the changed columns (an UPDATE by the key, values bound).
    void Grava(db::Connection& conexao);

private:
    std::size_t Indice(std::string_view coluna) const;  // npos when absent

    std::string tabela_;
    std::vector<std::string> chave_;
    std::vector<std::string> colunas_;
    std::vector<db::Value> valores_;
    std::set<std::size_t> alteradas_;
};

// The operation code's data of the item being loaded.
struct RInfoItem {
    double AliqICMS = 0;
    double AliqICMSDiferimento = 0;
    double AliqICMSRetido = 0;
    double PctFECOP = 0;
    bool CalcBCICMSCargaTrib = false;
    bool CalculaSTCargaTrib = false;
    bool ICMSRet_por_Subst = false;
    bool SomaICMSRet = false;
    bool CalculaICMSNaogravaNaNF = false;
    bool CalcularICMSSTBruto = false;
    bool GravarICMSOperProp = false;
    std::string ArredICMS;
    std::string Calcula_icms_antecipado;
};

// One item of the invoice while it is consolidated. Fields marked "cents"
// hold hundredths of the currency from the pass that apportions them until
// they are written.
struct RItemLista {
    int OrdemItem = 0;
    int CodigoItem = 0;
    int CodigoItemAtual = 0;
    int OperFiscal = 0;
    int CodTributacao = 0;
    double Vlr_FSE = 0;  // cents
    double BaseICMS = 0;
    double BasePIS = 0;
    double BaseCOFINS = 0;
    double PctDesc = 0;
    double AliqICMS = 0;
    double AliqICMSDiferimento = 0;
    double PctICMSRet = 0;
    double Vlr_Unit = 0;
    double Qtde = 0;
    double Pct_Item = 0;
    double Vlr_Total = 0;
    double Vlr_Base_ICMS = 0;
    double Vlr_ICMS = 0;  // cents from the third pass
    double Vlr_ICMSDiferido = 0;
    double Base_ICMS_FSE = 0;
    double Vlr_IPI = 0;
    double Vlr_Base_PIS = 0;
    double Vlr_Base_COFINS = 0;
    double Vlr_PIS = 0;           // cents from the third pass
    double Vlr_COFINS = 0;        // cents from the third pass
    double Vlr_Desc = 0;          // cents from the second pass
    double Vlr_Frete = 0;         // cents from the second pass
    double Vlr_Seguro = 0;        // cents from the second pass
    double Vlr_Encargos = 0;      // cents from the second pass
    double Vlr_FretePF = 0;       // cents
    double Vlr_ICMS_FretePF = 0;  // cents
    double Vlr_Isento = 0;
    double Vlr_Outros = 0;
    double Vlr_ICMFreteSeg = 0;  // cents
    double Vlr_Embalagem = 0;    // cents from the second pass
    double Base_ICMS_Aux_Outros = 0;
    double VlrBase_ICMS_Aux_Outros = 0;
    double Valor_ICMS_Aux_Outros = 0;
    double Aliq_ICMS_Aux_Outros = 0;
    double Diferenca_ICMS_Reduzido = 0;
    double Base_PISOutros = 0;
    double Base_COFINSOutros = 0;
    double Vlr_PISOutros = 0;     // cents
    double Vlr_COFINSOutros = 0;  // cents
    double PctMargemLucroItem = 0;
    double Vlr_Base_ICMS_RT = 0;
    double Vlr_Base_ICMS_RT_IMPORTADO_NFE = 0;
    double Vlr_ICMS_RT = 0;
    double Aliq_ICMS_RT = 0;
    double BaseICMSFSEE = 0;
    double ValICMSFSEE = 0;
    double ValICMSDiferidoFSEE = 0;
    double ValIsentoFSEE = 0;
    double ValOutrosFSEE = 0;
    double ValDiferICMSReduzFSEE = 0;
    double dLcPisImportado = 0;
    double dLcCofinsImportado = 0;
    double PctBaseICMSRetido = 0;
    double PctPISItem = 0;
    double PctCOFINSItem = 0;
    double vlr_base_ICMSRET_ARecol = 0;
    double vlr_ICMSRET_ARecol = 0;
    double Vlr_ICMS_Desonerado = 0;
    double Val_BCFCPST = 0;
    double Aliq_FCPST = 0;
    double Vlr_FCPST = 0;
    double ValBCFCP = 0;
    double AliqICMSCombPobre = 0;
    double ValICMSCombPobreza = 0;
    double Vlr_ICMS_RT_IMPORTADO_NFE = 0;
    double BaseCBSIBS = 0;
    double ValIBSMunicipal = 0;
    double ValIBSEstadual = 0;
    double ValCBS = 0;
    double ValIBSIsento = 0;
    double ValCBSIsento = 0;
    double BaseIS = 0;
    double ValsIS = 0;
    double ValDifCBS = 0;
    double ValDifIBSEstadual = 0;
    double ValDifIBSMunicipal = 0;
    double ValTribIbsUfReg = 0;
    double ValTribIbsMunReg = 0;
    double ValTribCbsReg = 0;
    double ValTribIbsUfGov = 0;
    double ValTribIbsMunGov = 0;
    double ValTribCbsGov = 0;
    double ValVItemRefTrib = 0;
    double ValIBS = 0;
    bool CalcBCICMSCargaTrib = false;
    bool CalculaSTCargaTrib = false;
    bool Tributado = false;
    bool Substituicao = false;
    bool ICMSRet_por_Subst = false;
    bool SomaICMSRet = false;
    bool TemICMSRetARecolher = false;
    bool CalculaICMSNaogravaNaNF = false;
    bool CalcularICMSSTBruto = false;
    bool GravarICMSOperProp = false;
    std::string ArredICMS;
    std::string CodigoPublico;
    std::string SomaICMSRetTotalNota;
    std::string ReduzIPICom_BaseICMSTST;
    std::string PosicaoFiscal;
    std::string Calcula_icms_antecipado;
    double Base_icms_antecipado = 0;
    double Aliq_icms_antecipado_nf_origem = 0;
    double Aliq_icms_antecipado_interna = 0;
    double Val_icms_antecipado = 0;
    double Imposto_importacao = 0;
    double Val_peso_liquido = 0;
    double Val_txsiscomex = 0;
    double Val_desp_aduaneira = 0;
    double Val_afrmm = 0;
    double Val_majoracao_cofins = 0;
    double Val_BCFCP_OUTROS = 0;
    double Val_FCP_OUTROS = 0;
    double Base_PIS_FPF = 0;
    double VAL_PIS_FPF = 0;
    double Base_COFINS_FPF = 0;
    double VAL_COFINS_FPF = 0;
    double Val_BCFCPSTARECOLHER = 0;
    double Vlr_FCPSTARECOLHER = 0;
    double ALIQ_FCPSTARECOLHER = 0;
    double Val_Credito_ICMS_Simples_Nac = 0;
};

// Raised by a step that refuses the invoice after sending its message; the
// consolidation then ends with result false.
struct Recusa {
    std::string mensagem;  // as sent ("mtError#$#...")
};

}  // namespace dms::notaentrada

// The state each group of steps keeps for the whole consolidation, declared
// by the group's own header.
#include "custo_gravacao.h"
#include "st_pis_cofins.h"
#include "tolerancias_icms.h"

namespace dms::notaentrada {

// Everything one consolidation works on. Made by the set-up, passed to every
// step, discarded when the call ends (whatever the outcome).
struct ContextoNotaEntrada {
    TdmGeralServer& geral;
    db::Connection& conexao;
    transport::Callback* cbPfMensagem = nullptr;
    bool& pNotaEntradaErro;
    ParametrosNotaEntrada parametros;

    // The session's company and branch and database kind.
    int empresa = 0;
    int revenda = 0;
    std::string bancoDados;

    // The invoice keys read from poNota.
    int numeroNota = 0;
    std::string serieNota;
    std::string tipoTransacao;
    int contador = 0;

    // The rows read at set-up: the header (cdsNota), the transaction type,
    // the branch (both reads), the parts parameters, the XML-import
    // parameters of the invoice (absent when the invoice has none), the
    // import-declaration additions packet.
    RegistroNota nota;
    std::optional<RegistroNota> tipoTransacaoRow;
    std::optional<RegistroNota> revendaRow;
    std::optional<RegistroNota> parametroPecas;
    std::optional<RegistroNota> importacaoXml;
    transport::Json adicoesDI;

    // The item rows (cdsItens) in dataset order, and their IBS/CBS rows
    // (cdsMovtoImpostos) by ORDEM_ITEM.
    std::vector<RegistroNota> itens;
    std::map<int, RegistroNota> impostosItem;

    // The working list, in item order.
    std::vector<RItemLista> lista;

    // Settings and modes derived at set-up.
    double toleraEntrada = 0;
    std::string calculaPisCofins;  // the transaction's CALCULA_PIS_COFINS after the free-zone rule
    std::string subtipoTransacao;
    int tributaFrete = 0, tributaSeguro = 0, tributaEncargos = 0, tributaEmbalagem = 0;
    int codTributBCRed = 0;
    double baseICMBCRed = 0;
    std::string bcRedIsenOut = "O";
    double pctBaseFrete = 0, pctBaseSeguro = 0, pctBaseEncargos = 0, pctBaseEmbalagem = 0;
    std::string baseCalculoReduzida;
    double baseICMSXml = 0;
    double valorICMSXml = 0;
    std::string modoCST;              // the CST mode ("T" or IMPORTA_CST)
    bool stARecolherDoXml = false;    // ST-to-collect-from-XML mode
    bool somenteValoresXml = false;   // XML-values-only mode
    bool consideraICMSSTXml = false;  // CONSIDERA_ICMS_ST_XML (forced in the XML-values-only mode)
    bool ipiBasePis = false;
    bool lucroPresumido = false;
    double pctPISRevenda = 0;
    double pctCOFINSRevenda = 0;
    bool possuiAdicoes = false;  // the additions packet has rows

    // Item-value sums of the first pass used by the apportionments (plain
    // amounts), and what any item of the invoice asked for.
    struct SomasCarga {
        double somaSubstituidos = 0;       // ICMSRet_por_Subst items spread from the header's retained ICMS
        double somaItensIPI = 0;           // items with VAL_IPI <> 0
        double somaTributados = 0;         // taxed items (credit, UsarEstesVlrsICMSNormal / Outros)
        double somaARecolher = 0;          // items whose retained ICMS is to collect
        bool operacaoPropria = false;      // some operation code has GRAVAR_ICMS_OPER_PROP
        bool calcularICMSSTBruto = false;  // some operation code has CALCULAR_ICMS_ST_BRUTO
    } carga;

    // The item being loaded.
    RInfoItem infoItem;

    // The state of each group of steps.
    EstadoToleranciasIcms toleranciasIcms;
    EstadoStPisCofins stPisCofins;
    EstadoCustoGravacao custoGravacao;

    // Sends a message through the client's callback (no answer awaited).
    void Mensagem(const std::string& texto);
    // Sends a refusal's message, sets pNotaEntradaErro and raises Recusa.
    [[noreturn]] void Recusar(const std::string& texto);
};

}  // namespace dms::notaentrada
