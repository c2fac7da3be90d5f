// The tolerance checks, the apportionment of the header's discount and
// accessory amounts over the items with their remainders, and the ICMS of
// each item, of the accessories and the rate difference, for the
// incoming-invoice consolidation.
//
// Where the main routine calls each step (in this order):
//   first pass, per item, after the record is built .... RateioItemCarga
//   header checks after the first pass ................. VerificaTotaisCabecalho
//   second pass (incl. warnings and remainders) ........ SegundaPassagem
//   third pass, per item, first ........................ CalculaICMSItem
//   third pass, per item, after the item's PIS/COFINS .. CalculaICMSImportado
//   after the third pass (before the header write) ..... RestosICMSAcessorios
//   header write, in place of its adjust rows .......... ReconciliaICMS
//   header totals, after the header is posted .......... DiferencaAliquota
// The tolerance routines (ConfereDiferencaTolerancia, AjustaDiferenca,
// VerificaAjusteNegativo) serve every reconciled field, the retained ICMS too.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace dms::notaentrada {

struct ContextoNotaEntrada;
struct RItemLista;

// The first item in list order with the greatest value of a field (-1 while
// no item was seen).
struct MaiorItem {
    int indice = -1;
    double valor = 0;
    void Considera(std::size_t i, double v) {
        if (indice < 0 || v > valor) {
            indice = static_cast<int>(i);
            valor = v;
        }
    }
};

// One IBS/CBS/IS amount: the header column, the item field and the label of
// the header-versus-items warning. CamposIBSCBS() lists the nineteen in the
// order of the item record; the sums of EstadoToleranciasIcms::somaIBSCBS
// follow the same order.
struct CampoIBSCBS {
    const char* colunaNota;
    const char* colunaItem;  // in FAT_MOVIMENTO_IMPOSTOS
    double RItemLista::*campo;
    const char* rotulo;
};
const std::array<CampoIBSCBS, 19>& CamposIBSCBS();

// What these steps keep for the whole consolidation. Amounts are plain
// unless marked "cents".
struct EstadoToleranciasIcms {
    // Sums of the first pass, filled while loading the items.
    double somaMercadoria = 0;         // items with INDTOT 1, less the withheld amounts
    double somaIPI = 0;                // VAL_IPI of the same items
    double somaQuantidade = 0;         // QUANTIDADE of every item row
    double somaDescontoDevolvido = 0;  // VAL_DESCONTO of every row, with Nota_Devolvida
    double somaFretePF = 0;            // cents (RateioItemCarga)
    double somaICMSFretePF = 0;        // cents (RateioItemCarga)

    // The invoice discount: the header's VALDESCONTO (or the returned
    // discount), after the second pass round2up of the discount sum; what
    // the header's VALDESCONTO receives and the invoice total subtracts.
    double descontoNota = 0;

    // Second pass.
    double somaDesconto = 0;  // the items' discounts (amounts; their cents / 100)
    double somaCreditoSimples = 0;
    double somaDesonerado = 0;
    double somaFrete = 0, somaSeguro = 0, somaEmbalagem = 0, somaEncargos = 0;  // cents
    std::array<double, 19> somaIBSCBS{};
    MaiorItem maiorItem;  // greatest Pct_Item: receives the accessory remainders
    MaiorItem maiorDesconto;
    MaiorItem maiorCredito;

    // Third pass (ICMS).
    double somaBaseICMS = 0;
    double somaICMS = 0;         // the items' Vlr_ICMS cents / 100
    double somaICMSParcial = 0;  // every item but the last (the last item's gap)
    double somaIsento = 0;
    double somaOutros = 0;
    double somaICMSDiferido = 0;
    double somaICMSDiferidoFSEE = 0;
    double somaBaseOutrosICMS = 0;
    double somaValorOutrosICMS = 0;
    double somaDiferencaReduzido = 0;
    double somaFSE = 0;  // cents: the accessory base Vlr_FSE
    // ICMS of each accessory (cents): freight, insurance, charges, packaging.
    double icmsFrete = 0, icmsSeguro = 0, icmsEncargos = 0, icmsEmbalagem = 0;
    // The accessories when they follow the item's tax code: base, value,
    // exempt, other, reduced difference, deferred.
    double fseeBase = 0, fseeICMS = 0, fseeIsento = 0, fseeOutros = 0, fseeDiferReduz = 0, fseeDiferido = 0;
    // The same per accessory (amounts; freight, insurance, charges, packaging).
    struct SomaAcessorio {
        double icms = 0, base = 0, isento = 0, outros = 0, diferReduz = 0;
    };
    std::array<SomaAcessorio, 4> acessorio{};
    MaiorItem maiorICMS;
    MaiorItem maiorOutrosICMS;
    MaiorItem maiorDiferencaReduzido;
    // Some operation code computes ICMS that the invoice does not print.
    bool calculaICMSNaoGrava = false;
    // The header's accessory ICMS (VAL_ICMS_FRETE + VAL_ICMS_SEGURO +
    // VAL_ICMS_ENC_FINANCEIRO + VAL_ICMS_EMBALAGEM as read); after
    // RestosICMSAcessorios the item sum when the header had none.
    double icmsAcessoriosNota = 0;
    bool icmsAcessoriosLido = false;

    // Codes, rates and base percentages of the accessories as the last item
    // took them (freight, insurance, charges, packaging).
    std::array<int, 4> codigoAcessorio{};
    std::array<double, 4> aliqAcessorio{};
    std::array<double, 4> pctBaseAcessorio{};
    double aliqDiferimentoFrete = 0;
    bool acessoriosNotaLidos = false;  // the invoice-level ones above are read
    bool icmsReconciliado = false;     // ReconciliaICMS ran (it runs once)
    std::string arredICMSUltimo;       // ArredICMS of the last item of the pass
};

// Pct_Item and the freight paid by an individual and its ICMS (cents) of
// one item while it is loaded (Vlr_Total and Vlr_Desc still as read), with
// their sums.
void RateioItemCarga(ContextoNotaEntrada& ctx, RItemLista& item);

// Header checks after the first pass: with ImprimeNota the merchandise and
// IPI totals become the item sums (written at once); in adjust mode the
// merchandise, IPI and quantity totals are compared (refusals); the invoice
// discount is taken (the returned discount with Nota_Devolvida).
void VerificaTotaisCabecalho(ContextoNotaEntrada& ctx);

// The second pass: discounts, desonerated ICMS, accessory cents and their
// ICMS base, the IBS/CBS sums; then the IBS/CBS warnings, in adjust mode
// the desonerated, discount, Simples Nacional, accessory and freight-paid-
// by-individual remainders, and the invoice discount. The PIS/COFINS
// remainder of the freight paid by an individual follows it.
void SegundaPassagem(ContextoNotaEntrada& ctx);

// Third pass, the ICMS steps of one item (list index): normal, deferred,
// reduced base, anticipated, exempt/other, own operation, accessories,
// base, computed-not-printed, Simples Nacional credit; the item's Vlr_ICMS
// ends in cents. Runs before the item's retained ICMS and PIS/COFINS.
void CalculaICMSItem(ContextoNotaEntrada& ctx, std::size_t indice);
// Third pass, after the item's PIS/COFINS: the ICMS of imported goods
// ("por dentro"); nothing for an invoice that is not imported.
void CalculaICMSImportado(ContextoNotaEntrada& ctx, std::size_t indice);

// After the third pass: the accessory ICMS remainders against the header
// (when the accessories do not follow the item's tax code).
void RestosICMSAcessorios(ContextoNotaEntrada& ctx);

// The reconciliation rows of the header write: "Diferença ICMS Reduzido",
// then (with outros) "Valor de ICMS Outros" and "Base de ICMS Outros", then
// in adjust mode "Valor do ICMS" and "Base do ICMS". Moves the differences
// onto the receiving items and the sums; raises Recusa when refused. The
// caller decides when they run (not in the XML-values-only mode, not with
// ImprimeNota, not with UsarEstesVlrsICMSNormal) and whether the other-ICMS
// rows are replaced by writing the sums. A second call does nothing.
void ReconciliaICMS(ContextoNotaEntrada& ctx, bool outros = true);

// The rate difference of the header totals, when the header's
// DIFERENCIAL_ICMS is "S": every item row's ALIQUOTA_DIFERENCA_ICMS and
// DIFERENCA_ICMS_REDUZIDO (rows written at once), the header's sum.
void DiferencaAliquota(ContextoNotaEntrada& ctx);

// --- tolerances ------------------------------------------------------------
// Block flag (BLOQ_ENT_S_ICMS_OU_ICMSRETIDO "S") and the informed value
// prevails (DIFERENCA_INFORMADO_CALCULADO "I", also when null).
bool BloqueiaDiferencas(const ContextoNotaEntrada& ctx);
bool PrevaleceInformado(const ContextoNotaEntrada& ctx);

// Compares a computed amount with the informed one within the branch's
// tolerance; diff := R2(informed - computed). True when there is a
// difference to treat (sending the warning or blocking text as due).
bool ConfereDiferencaTolerancia(ContextoNotaEntrada& ctx, const std::string& rotulo, bool avisa, double& diferenca,
                                double calculado, double informado);
// The sum of the items against the header's value: a warning beyond the
// tolerance; diff is always 0 (the items keep their sum).
bool ConfereDiferencaSomaItens(ContextoNotaEntrada& ctx, const std::string& rotulo, double& diferenca, double somado,
                               double informado);
// A moved difference that leaves the receiving field negative: warning,
// pNotaEntradaErro, true.
bool VerificaAjusteNegativo(ContextoNotaEntrada& ctx, const std::string& rotulo, double novoValor, double diferenca);

// The adjust pattern of every reconciled field: the difference to move onto
// the receiving item (0 when nothing moves). With the block flag the
// consolidation ends (pNotaEntradaErro, Recusa), with the blocking text also
// when the row itself sends no warning. moveSempre moves the difference even
// when the computed value prevails.
double AjustaDiferenca(ContextoNotaEntrada& ctx, const std::string& rotulo, bool avisa, double calculado,
                       double informado, bool moveSempre = false);
// After a move: refuses (Recusa) when the receiving field became negative.
void ConfereAjusteNegativo(ContextoNotaEntrada& ctx, const std::string& rotulo, double novoValor, double diferenca);

// --- ICMS helpers ------------------------------------------------------------
// round2(R2(rate/100 × (round2(base%/100 × value) + addend))).
double CalculaImpostoSobreBase(int decimais, double valor, double aliquota, double somar, double pctBase);
// base := amount × base%/100, value := rate/100 × base; R2 each, or cut to
// two decimals when the rounding kind is "N".
void CalculaBaseEValorICMS(const std::string& arredonda, int decimais, double& base, double& valor, double aliquota,
                           double pctBase, double valorItem);
// round2(R2(round2(amount) / ((100 - rate)/100))).
double CalculaBasePorDentro(int decimais, double aliquota, double valor);
// The ICMS rate and deferral rate of an operation code (both 0 when absent).
void BuscaAliquotaDiferimentoICMS(ContextoNotaEntrada& ctx, int cfop, double& aliquota, double& aliqDiferimento);

}  // namespace dms::notaentrada
