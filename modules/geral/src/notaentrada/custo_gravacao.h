// Average cost, rebate, write-back of the item rows and the header totals of
// the incoming-invoice consolidation.
#pragma once

#include <vector>

namespace dms::notaentrada {

struct ContextoNotaEntrada;
struct RItemLista;
class RegistroNota;

// What these steps keep for the whole consolidation.
struct EstadoCustoGravacao {
    // The ICMS sums the header totals take (amounts): those of the ICMS
    // steps when the header's ICMS columns are written, then changed by the
    // own-operation rule and by the rows that carry a Simples Nacional credit.
    bool somasIniciadas = false;
    double somaBaseICMS = 0;
    double somaICMS = 0;
    double somaBaseICMSOutros = 0;   // other-ICMS base
    double somaValorICMSOutros = 0;  // other-ICMS value
    double somaOutros = 0;           // other (non-taxed) amounts
    double somaIsento = 0;

    // Sums of the header amounts the write pass spreads over the item rows,
    // compared with the header by the remainders.
    double somaDespAduaneira = 0;
    double somaServicoComander = 0;
    double somaAfrmm = 0;
    double somaSuframa = 0;
    double somaImpostoImportacao = 0;
    double somaBaseIPI = 0;
    double somaRateioBaseICMSOutros = 0;  // rows spread with UsarEstesVlrsICMSOutros
    double somaRateioValorICMSOutros = 0;
    double somaRateioBaseICMS = 0;  // rows spread with UsarEstesVlrsICMSNormal
    double somaRateioValorICMS = 0;
    double somaCreditoSimplesNac = 0;
    // The VAL_MAJORACAO_COFINS sum of the written rows (invoice total).
    double somaMajoracaoCofins = 0;
    // A row that asked for the simple-remittance mark: the following rows
    // are not marked as conferred either.
    bool simplesRemessaFca = false;

    // The cost (cents) of every item row the write pass costed, in row order,
    // for the negative-cost check.
    struct CustoLinha {
        int ordem = 0;
        double custo = 0;
    };
    std::vector<CustoLinha> custos;
};

// Step 5 (first pass), per item row, only with GravarDados: the row's rebate
// from the group of its part; the row is written at once when the group is
// found, left untouched otherwise.
void CalculaRebateItem(ContextoNotaEntrada& ctx, RegistroNota& linha);

// Step 10: whether the header's ICMS columns are taken from the item sums
// (XML-values-only mode, ImprimeNota or UsarEstesVlrsICMSNormal). When true
// the reconciliation rows of the ICMS values do not run.
bool ICMSCabecalhoPelasSomas(const ContextoNotaEntrada& ctx);
// Step 10, for the reconciliation rows "Valor de ICMS Outros" and "Base de
// ICMS Outros": when true they do not run; GravaICMSCabecalho writes the
// header's other-ICMS base and value from the item sums in their place.
bool SubstituiLinhasICMSOutros(const ContextoNotaEntrada& ctx);
// Step 10, after RestosICMSAcessorios and (in adjust mode, when
// ICMSCabecalhoPelasSomas is false) ReconciliaICMS(ctx,
// !SubstituiLinhasICMSOutros(ctx)): the header's ICMS, other-ICMS, accessory
// PIS/COFINS, exempt/other, IBS/CBS, discount and accessory ICMS columns; the
// header is written at once.
void GravaICMSCabecalho(ContextoNotaEntrada& ctx);

// Step 12: the item write pass over ctx.itens (every row written from its
// record, its FAT_MOVIMENTO_IMPOSTOS row, the apportioned header amounts, the
// conference mark and the average cost).
void GravaItens(ContextoNotaEntrada& ctx);

// The average cost of one item row whose taxes and apportioned amounts are
// set (called by GravaItens): answers the cost c in cents and, unless the row
// keeps its cost, sets VAL_CUSTO_MEDIO and VAL_CUSTO_MEDIO_SEM_ICMSRET.
double CalculaCustoMedioItem(ContextoNotaEntrada& ctx, RegistroNota& linha, const RItemLista& item);

// Step 13, right after GravaItens: refuses the invoice when the cost of any
// item row is negative.
void VerificaCustoNegativo(ContextoNotaEntrada& ctx);

// Step 14, after the additions check: the remainders of the apportioned
// header amounts go to the first qualifying item row. `semRestosPisCofins`:
// the additions check ran (the PIS/COFINS remainders are then 0).
void RestosRateio(ContextoNotaEntrada& ctx, bool semRestosPisCofins = false);

// Step 15, in this order: t := TotaisCabecalho(ctx) (the header columns
// summed from the written item rows; answers the invoice total t before its
// last additions), then TotaisStPisCofins(ctx, t) (retained ICMS for
// individuals, PIS/COFINS under substitution), then TotalNotaFiscal(ctx, t)
// (TOT_NOTA_FISCAL; the header is written), then the rate difference.
double TotaisCabecalho(ContextoNotaEntrada& ctx);
void TotalNotaFiscal(ContextoNotaEntrada& ctx, double totalNota);

}  // namespace dms::notaentrada
