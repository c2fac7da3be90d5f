// The retained ICMS (substitution), FCP, ICMS to collect and to reimburse,
// the retained ICMS for individuals, and PIS/COFINS (rates, freight paid by
// an individual, accessories, item values, withholding, import additions by
// NCM, substitution) of the incoming-invoice consolidation.
//
// Every function takes the consolidation's context; refusals go through
// ctx.Recusar (message, pNotaEntradaErro, Recusa raised).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dms::notaentrada {

struct ContextoNotaEntrada;
struct RItemLista;
class RegistroNota;

// One row of the in-memory additions table (cdsValorPorNCM): per import
// addition and NCM, the items' base shares and what was computed for them.
struct ValorPorNCM {
    int NUMERO_ADICAO = 0;
    std::string POSICAO_FISCAL;  // first 8 characters of the NCM
    double VAL_BASE_PIS_COFINS = 0;
    double PCT_PIS_IMPORTA = 0;
    double PCT_COFINS_IMPORTA = 0;
    double PCT_BASE_PIS_COFINS = 0;
    double BASE_PIS_COFINS_CALC = 0;
    double VAL_PIS = 0;
    double VAL_COFINS = 0;
    int ITEM_ESTOQUE_MAIOR_VLR = 0;
    double MAIOR_VALOR = 0;
};

// What these steps keep for the whole consolidation. Sums are plain amounts
// unless marked; "indice" fields are positions in ctx.lista (-1: none).
struct EstadoStPisCofins {
    // Position of the last item that takes a share of the header's retained
    // ICMS (it takes the remainder), -1 when none; found when the third pass
    // starts.
    bool somasPreparadas = false;
    long indiceUltimoSubstituido = -1;
    double restoICMSRetido = 0;  // what is left of the header's VAL_ICMS_RETIDO

    // Retained base and value sums of the third pass and the item with the
    // largest retained base.
    double somaBaseICMSRetido = 0;
    double somaICMSRetido = 0;
    long indiceMaiorBaseRetido = -1;
    // ICMS to collect in the ST-to-collect-from-XML mode (warning after the
    // header totals).
    double somaICMSRetARecolherXml = 0;
    // Retained ICMS to reimburse: the header's BASE_ICMSRET_ARESSARCIR and
    // VALOR_ICMSRET_ARESSARCIR.
    double somaBaseICMSRetARessarcir = 0;
    double somaICMSRetARessarcir = 0;

    // PIS base of the freight paid by an individual and its largest item.
    double somaBasePISFPF = 0;
    long indiceMaiorBasePISFPF = -1;
    double maiorBasePISFPF = 0;
    // PIS/COFINS of the accessory amounts: the header's BASE_PIS_OUTROS,
    // PIS_OUTROS, BASE_COFINS_OUTROS, COFINS_OUTROS.
    double somaBasePISOutros = 0;
    double somaPISOutros = 0;
    double somaBaseCOFINSOutros = 0;
    double somaCOFINSOutros = 0;
    // The PIS/COFINS base amounts of the third pass (total of the PIS/COFINS
    // substitution apportionment).
    double somaBasePisCofins = 0;

    // Write pass: PIS/COFINS bases and values of the rows set from the import
    // additions or from the header (remainders of step 14), and withholding
    // (the header's VAL_RETENCAO_PIS, VAL_RETENCAO_COFINS).
    double somaBasePIS = 0;
    double somaPIS = 0;
    double somaBaseCOFINS = 0;
    double somaCOFINS = 0;
    double somaRetencaoPIS = 0;
    double somaRetencaoCOFINS = 0;

    // The additions table (cdsValorPorNCM); criado once CriaValoresPorNCM ran.
    bool valoresPorNCMCriado = false;
    std::vector<ValorPorNCM> valoresPorNCM;
};

// ---------------------------------------------------------------------------
// Opening and first pass (item loading)

// Opening, when the additions packet has rows: recreates the additions
// table empty (nothing when numeroNota is empty).
void CriaValoresPorNCM(ContextoNotaEntrada& ctx, const std::string& numeroNota);

// First pass, step 9, when the additions packet has rows: adds the item's
// base share to the row of its addition and NCM.
void AcumulaValorPorNCM(ContextoNotaEntrada& ctx, int adicao, int item, double pctBase, double pctCofinsImporta,
                        double pctPisImporta, double valor, const std::string& ncm);

// While loading an item (first pass, before the record is appended): the
// PIS/COFINS rates of the record (dLcPisImportado, PctPISItem,
// dLcCofinsImportado, PctCOFINSItem) and, from the NCM references, BasePIS /
// BaseCOFINS. `item` already holds BasePIS, BaseCOFINS (the stock's) and
// PosicaoFiscal; `linha` is the item row; the stock item's entry tax code and
// import rates are given. With CALCULA_PIS_COFINS "N" the rates are 0 (and
// with LUCRO_PRESUMIDO the item bases too).
void CalculaAliquotasPisCofinsItem(ContextoNotaEntrada& ctx, RItemLista& item, const RegistroNota& linha,
                                   int codTributacaoE, double pctPisImporta, double pctCofinsImporta);

// While loading an item, after its Vlr_FretePF (cents) is apportioned and
// after CalculaAliquotasPisCofinsItem: the PIS/COFINS of the freight paid by
// an individual (Base_PIS_FPF ... VAL_COFINS_FPF). basePisEstoque /
// baseCofinsEstoque are the stock item's BASE_PIS / BASE_COFINS. `indice`
// is the position the record takes in ctx.lista.
void CalculaPisCofinsFretePFItem(ContextoNotaEntrada& ctx, RItemLista& item, std::size_t indice, double basePisEstoque,
                                 double baseCofinsEstoque);

// End of the second pass, after its remainders, in adjust mode and not in the
// XML-values-only mode: the freight-paid-by-an-individual PIS/COFINS
// remainder onto the item with the largest PIS base.
void AjustaRestoPisCofinsFretePF(ContextoNotaEntrada& ctx);

// ---------------------------------------------------------------------------
// Third pass, per item in list order (i is the item's position in ctx.lista)

// After the accessory ICMS of the item: PIS/COFINS of the accessory amounts.
void CalculaPisCofinsAcessoriosItem(ContextoNotaEntrada& ctx, RItemLista& item);

// After the accessory PIS/COFINS: retained ICMS and FCP of the item
// (computed, spread from the header, or as read), ICMS to collect, the
// retained sums and the largest retained base.
void CalculaICMSRetidoItem(ContextoNotaEntrada& ctx, std::size_t i);

// After the retained ICMS: the item's PIS and COFINS.
void CalculaPisCofinsItem(ContextoNotaEntrada& ctx, RItemLista& item);

// Imported goods, after the imported ICMS of the item (which comes after its
// PIS/COFINS): the retained ICMS of imported goods.
void CalculaICMSRetidoImportadoItem(ContextoNotaEntrada& ctx, RItemLista& item);

// ---------------------------------------------------------------------------
// After the third pass

// Step 9, in adjust mode: the retained base and value against the header.
// Refuses (Recusa) on a blocking difference or a negative adjusted value.
void ReconciliaICMSRetido(ContextoNotaEntrada& ctx);

// Step 11, with UsarEstesVlrsICMSRet and CalculaICMSRetARessarcir: the
// retained ICMS to reimburse on every item row (rows written).
void CalculaICMSRetARessarcir(ContextoNotaEntrada& ctx);

// ---------------------------------------------------------------------------
// Item write pass (step 12), per item row `linha` with its record `item`

// With the other retained-ICMS columns of the row (before the cost):
// retained base/value, DESCONTO_ICMS_RETIDO, to-collect columns, FCP and
// FCP-to-collect columns.
void GravaICMSRetidoItem(ContextoNotaEntrada& ctx, const RItemLista& item, RegistroNota& linha);

// PIS/COFINS final values and withholding of the row (item 7 of the pass).
void FinalizaPisCofinsItem(ContextoNotaEntrada& ctx, RItemLista& item, RegistroNota& linha);

// Import additions and the header's PIS/COFINS spread (UsarEstesVlrsPisCofins)
// on the row: after the ICMS columns and before the cost (item 14 of the pass).
void AdicoesPisCofinsItem(ContextoNotaEntrada& ctx, RItemLista& item, RegistroNota& linha);

// After the cost of the row: default margin, per-unit retained values,
// Simples Nacional return and substitution not highlighted.
void GravaICMSRetidoUnitarioItem(ContextoNotaEntrada& ctx, const RItemLista& item, RegistroNota& linha);

// ---------------------------------------------------------------------------
// Steps 14 and 15

// Step 14, before the remainders of the apportioned header amounts: the
// additions check. True when it ran (the PIS/COFINS remainders are then 0);
// false when it does not apply (the remainders apply). A refused addition
// (negative answer, or no row to receive its differences) raises Recusa
// with pNotaEntradaErro set.
bool VerificaAdicoes(ContextoNotaEntrada& ctx);

// Step 15, after the header's column totals and the invoice total t are known
// and before TOT_NOTA_FISCAL is written: the retained ICMS for individuals
// (header and item rows; VAL_CUSTO_MEDIO of the rows grows) and the PIS/COFINS
// under substitution. totalNota is t of the invoice total.
void TotaisStPisCofins(ContextoNotaEntrada& ctx, double totalNota);

// Step 15, after the header totals are written: the warning that the invoice
// has retained ICMS to collect (ST-to-collect-from-XML mode).
void AvisaICMSRetARecolher(ContextoNotaEntrada& ctx);

// ---------------------------------------------------------------------------
// Routines of the steps (also used by the tests)

// The retained-ICMS surcharge of the tax burden (FAT_REF_CODIGO_FISCAL).
double BuscaPctAcrescimoCargaTributaria(ContextoNotaEntrada& ctx, int Empresa, int Revenda, const std::string& UF,
                                        const std::string& TipoTransacao, int CodTributacao, std::int64_t Cliente);
// PIS and COFINS withholding percentages of an NCM (PEC_CLASS_FISCAL).
void BuscaPctRetencaoPisCofins(ContextoNotaEntrada& ctx, const std::string& NCM, double& pctPis, double& pctCofins);
// The PIS/COFINS of an item from its addition row (nothing when absent).
void CalculaPisCofinsAdicaoItem(ContextoNotaEntrada& ctx, int adicao, const std::string& ncm, double& valCofins,
                                double& baseCofins, double& valPis, double& basePis, double baseDeclarada,
                                double valorItem);
// Whether the additions packet carries any value (epsilon 0.001).
bool PossuiValoresPorNCM(const ContextoNotaEntrada& ctx);
// Spreads the header's retained ICMS for individuals over the item rows.
void RateiaICMSRetidoPFItens(ContextoNotaEntrada& ctx, double totalMercadoria);

}  // namespace dms::notaentrada
