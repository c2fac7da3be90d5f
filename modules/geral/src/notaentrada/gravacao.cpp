// What the incoming-invoice consolidation writes back: the header's ICMS
// columns after the computing passes, every item row with its IBS/CBS row,
// the remainders of the header amounts spread over the rows, and the header
// totals with the invoice total.
#include <cmath>
#include <optional>
#include <string>

#include "arredondamento.h"
#include "custo_gravacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "nota_entrada.h"

namespace dms::notaentrada {

namespace {

// Treats amounts within a tenth of a cent of zero, on either side, as zero: 0.0005 counts as zero,
// 0.01 does not. It absorbs the residue that floating-point sums leave.
bool Zero(double v) { return std::fabs(v) < 0.001; }

// A header column absent from the row reads as empty, so the setting it holds counts as off.
std::string TextoNota(const ContextoNotaEntrada& ctx, const char* coluna) {
    return ctx.nota.Tem(coluna) ? ctx.nota.Texto(coluna) : "";
}
// An absent column reads as 0, which the tests below cannot tell from a stored 0.
double ValorNota(const ContextoNotaEntrada& ctx, const char* coluna) {
    return ctx.nota.Tem(coluna) ? ctx.nota.Valor(coluna) : 0;
}
// Empty when the transaction-type row was not loaded or lacks the column.
std::string TextoTransacao(const ContextoNotaEntrada& ctx, const char* coluna) {
    return ctx.tipoTransacaoRow && ctx.tipoTransacaoRow->Tem(coluna) ? ctx.tipoTransacaoRow->Texto(coluna) : "";
}

bool Importada(const ContextoNotaEntrada& ctx) { return TextoNota(ctx, "NOTA_PRODUTO_IMPORTADO") == "S"; }
bool EntradaDe(const ContextoNotaEntrada& ctx, const char* subtipo) {
    return TextoTransacao(ctx, "TIPO") == "E" && ctx.subtipoTransacao == subtipo;
}
// Tells whether the item's IPI is inside its ICMS base: the header must ask for it, and the item
// must not be one that calculates anticipated ICMS.
bool IPINaBase(const ContextoNotaEntrada& ctx, const RItemLista& item) {
    return TextoNota(ctx, "SOMA_IPI_BASE_ICMS") == "S" && item.Calcula_icms_antecipado != "S";
}

// The ICMS sums the header takes, from the computing passes.
void CopiaSomas(ContextoNotaEntrada& ctx) {
    // Works on a copy, because the own-operation rule and the Simples Nacional credit change these
    // sums later while the results of the computing passes must stay intact. somasIniciadas tells
    // GravaItens that the copy exists and may already be adjusted.
    auto& e = ctx.custoGravacao;
    const auto& t = ctx.toleranciasIcms;
    e.somaBaseICMS = t.somaBaseICMS;
    e.somaICMS = t.somaICMS;
    e.somaBaseICMSOutros = t.somaBaseOutrosICMS;
    e.somaValorICMSOutros = t.somaValorOutrosICMS;
    e.somaOutros = t.somaOutros;
    e.somaIsento = t.somaIsento;
    e.somasIniciadas = true;
}

// The record of an item row: the same stock item and order; a row whose
// record carries another stock item (an item without a stock relation) is
// found by its order alone, which is unique in the invoice.
RItemLista* Registro(ContextoNotaEntrada& ctx, const RegistroNota& linha) {
    // The answer points into ctx.lista itself, so what GravaItens changes through it remains in
    // the list. A null stock item is searched as 0.
    const int ordem = linha.Inteiro("ORDEM");
    const int itemEstoque = linha.Nulo("ITEM_ESTOQUE") ? 0 : linha.Inteiro("ITEM_ESTOQUE");
    for (auto& item : ctx.lista)
        if (item.OrdemItem == ordem && item.CodigoItem == itemEstoque) return &item;
    for (auto& item : ctx.lista)
        if (item.OrdemItem == ordem) return &item;
    return nullptr;
}

// The mark of the row's fiscal operation code; a row without a code, a code without a row and a
// null mark all give an empty string, which counts as not marked.
std::string SimplesRemessaFca(ContextoNotaEntrada& ctx, const RegistroNota& linha) {
    if (!linha.Tem("CODFISCAL_OPERACAO") || linha.Nulo("CODFISCAL_OPERACAO")) return "";
    auto r = ctx.conexao
                 .Query(
                     "select SIMPLES_REMESSA_FCA from FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa and "
                     "REVENDA = :Revenda and CODFISCAL_OPERACAO = :CodFiscal",
                     {{"Empresa", ctx.empresa},
                      {"Revenda", ctx.revenda},
                      {"CodFiscal", linha.Inteiro("CODFISCAL_OPERACAO")}})
                 .OptionalRow();
    return r && !(*r)[0].IsNull() ? (*r)[0].AsString() : "";
}

// Uses the parts parameter row when it carries the column and queries PEC_PARAMETRO otherwise. No
// parameter row means the control is off.
bool ControleRecebimentoCompra(ContextoNotaEntrada& ctx) {
    if (ctx.parametroPecas && ctx.parametroPecas->Tem("CONTROLE_RECEBIMENTO_COMPRA"))
        return ctx.parametroPecas->Texto("CONTROLE_RECEBIMENTO_COMPRA") == "S";
    auto r = ctx.conexao
                 .Query(
                     "select CONTROLE_RECEBIMENTO_COMPRA from PEC_PARAMETRO where EMPRESA = :Empresa and "
                     "REVENDA = :Revenda",
                     {{"Empresa", ctx.empresa}, {"Revenda", ctx.revenda}})
                 .OptionalRow();
    return r && !(*r)[0].IsNull() && (*r)[0].AsString() == "S";
}

}  // namespace

// ---------------------------------------------------------------------------
// Header write after the computing passes

bool ICMSCabecalhoPelasSomas(const ContextoNotaEntrada& ctx) {
    // One of the three conditions is enough. GravaICMSCabecalho relies on this same answer to
    // choose its branch, so the caller's decision about the reconciliation and the columns written
    // here stay in step.
    const auto& p = ctx.parametros;
    return ctx.somenteValoresXml || p.ImprimeNota || p.UsarEstesVlrsICMSNormal;
}

bool SubstituiLinhasICMSOutros(const ContextoNotaEntrada& ctx) {
    // The two replacements exclude each other: when the whole ICMS block comes from the sums,
    // there are no single rows left to replace.
    if (ICMSCabecalhoPelasSomas(ctx)) return false;
    const auto& t = ctx.toleranciasIcms;
    // The items carry an other-ICMS base but the header has none, for instance item sums of 500.00
    // against a header column of 0. An own operation is left out because its other-ICMS goes into
    // the normal columns.
    if (!ctx.carga.operacaoPropria && !Zero(t.somaBaseOutrosICMS) && ValorNota(ctx, "BASE_ICMS_AUX_OUTROS") == 0)
        return true;
    // Guards back() below, which needs at least one item. Only the last item of the list decides
    // the second case.
    if (ctx.lista.empty()) return false;
    const RItemLista& ultimo = ctx.lista.back();
    return ctx.stARecolherDoXml && ultimo.TemICMSRetARecolher && ultimo.Vlr_Base_ICMS_RT_IMPORTADO_NFE > 0;
}

// Writes in layers, where a later Define replaces an earlier one on the same column: first the
// ICMS block by mode, then the other columns, then the normal ICMS once more, and last the
// accessory columns. The order of the blocks is therefore part of the result.
void GravaICMSCabecalho(ContextoNotaEntrada& ctx) {
    const auto& p = ctx.parametros;
    auto& n = ctx.nota;
    auto& e = ctx.custoGravacao;
    const auto& t = ctx.toleranciasIcms;
    const auto& st = ctx.stPisCofins;
    const bool importada = Importada(ctx);
    const bool operacaoPropria = ctx.carga.operacaoPropria;
    // With this option on an import the header's own ICMS base and value are the source that
    // GravaItens spreads over the items, so they must not be replaced by item sums here.
    const bool normalImportada = p.UsarEstesVlrsICMSNormal && importada;

    // The reconciliation rows (adjust mode) ran before this, without the
    // other-ICMS rows when SubstituiLinhasICMSOutros holds.
    const bool pelasSomas = ICMSCabecalhoPelasSomas(ctx);
    // Decided before the first Define: the rule looks for a zero BASE_ICMS_AUX_OUTROS in the
    // header, and the writes below can fill that column and turn the answer around.
    const bool substitui = SubstituiLinhasICMSOutros(ctx);
    CopiaSomas(ctx);

    if (pelasSomas) {
        // An XML-values-only import that uses the header's other-ICMS amounts keeps them as they
        // are, since the item pass spreads them later. The whole block is skipped then.
        const bool direto = p.UsarEstesVlrsICMSOutros && importada && ctx.somenteValoresXml;
        if (!direto) {
            if (!normalImportada) {
                n.Define("VAL_BASE_ICMS", Round2Up(e.somaBaseICMS));
                n.Define("VAL_ICMS", Round2Up(e.somaICMS));
                n.Define("VAL_ICMS_DIFERIDO", Round2Up(t.somaICMSDiferido));
                n.Define("VAL_ICMS_DIFERIDO_FSEE", Round2Up(t.somaICMSDiferidoFSEE));
            }
            if (operacaoPropria) {
                // Adds to what the column holds at this moment: the rounded item sum just defined,
                // or the header's own value when that was kept. A normal base of 1000.00 and an
                // other base of 200.00 give 1200.00, and the 200.00 leaves the non-taxed sum, so
                // the same value is not shown as taxed and as other.
                n.Define("VAL_BASE_ICMS", n.Valor("VAL_BASE_ICMS") + e.somaBaseICMSOutros);
                e.somaOutros -= e.somaBaseICMSOutros;
                n.Define("VAL_ICMS", n.Valor("VAL_ICMS") + Round2Up(e.somaValorICMSOutros));
            } else {
                // When it is not an own operation, the other-ICMS stays in its own pair of columns
                // and the normal ones are not touched.
                n.Define("BASE_ICMS_AUX_OUTROS", e.somaBaseICMSOutros);
                n.Define("VALOR_ICMS_AUX_OUTROS", Round2Up(e.somaValorICMSOutros));
            }
            n.Define("DIFERENCA_ICMS_REDUZIDO", t.somaDiferencaReduzido);
        }
    } else if (p.PAjustarDiferencas) {
        if (substitui) {
            n.Define("BASE_ICMS_AUX_OUTROS", e.somaBaseICMSOutros);
            n.Define("VALOR_ICMS_AUX_OUTROS", e.somaValorICMSOutros);
        }
        if (operacaoPropria) {
            // Unlike the branch above, adjust mode replaces the normal base and value by the
            // other-ICMS sums instead of adding to them.
            n.Define("VAL_BASE_ICMS", e.somaBaseICMSOutros);
            // When IPI is part of the ICMS base, only the base without the IPI is taken out of the
            // other amounts: a base of 1100.00 with a TOT_IPI of 100.00 lowers somaOutros by
            // 1000.00.
            if (TextoNota(ctx, "SOMA_IPI_BASE_ICMS") == "S")
                e.somaOutros -= e.somaBaseICMSOutros - ValorNota(ctx, "TOT_IPI");
            else
                e.somaOutros -= e.somaBaseICMSOutros;
            n.Define("VAL_ICMS", Round2Up(e.somaValorICMSOutros));
        }
    }

    // Accessory PIS/COFINS, exempt and other, IBS/CBS, discount.
    n.Define("BASE_PIS_OUTROS", st.somaBasePISOutros);
    n.Define("PIS_OUTROS", st.somaPISOutros);
    n.Define("BASE_COFINS_OUTROS", st.somaBaseCOFINSOutros);
    n.Define("COFINS_OUTROS", st.somaCOFINSOutros);
    n.Define("VAL_ISENTO", Round2Up(e.somaIsento));
    // Must come after the own-operation branches, which reduce somaOutros.
    n.Define("VAL_OUTROS_ICMS", Round2Up(e.somaOutros));
    n.Define("CALCULAR_ICMS_ST_BRUTO", ctx.carga.calcularICMSSTBruto ? "S" : "N");
    const auto& campos = CamposIBSCBS();
    // Column and sum are matched by position, so somaIBSCBS has to follow the order of
    // CamposIBSCBS().
    for (std::size_t i = 0; i < campos.size(); ++i) n.Define(campos[i].colunaNota, t.somaIBSCBS[i]);
    n.Define("VALDESCONTO", t.descontoNota);

    // Accessory ICMS.
    const bool freteCodItem = TextoNota(ctx, "FRETE_USA_CODTRBUT_ITEM") == "S";
    double somaICMSAcessorios = 0;
    for (const auto& a : t.acessorio) somaICMSAcessorios += a.icms;
    // Null here means that the item's tax code is not used for the accessories, as opposed to a
    // computed value of 0. With the setting on, the invoice-level value wins when it is not 0, and
    // the sum over the accessories is the fallback.
    if (!freteCodItem)
        n.Define("VAL_ICM_FRETE_SEGURO", db::Value{});
    else
        n.Define("VAL_ICM_FRETE_SEGURO",
                 t.icmsAcessoriosNota != 0 ? t.icmsAcessoriosNota : Round2Up(somaICMSAcessorios));

    // The last write of these three columns in this method, whichever mode ran above. It leaves
    // out the import that keeps its header ICMS and the own operation, whose combined figures
    // would otherwise be lost.
    if (!normalImportada && !operacaoPropria) {
        n.Define("VAL_BASE_ICMS", Round2Up(e.somaBaseICMS));
        n.Define("VAL_ICMS", Round2Up(e.somaICMS));
        n.Define("VAL_ICMS_DIFERIDO", Round2Up(t.somaICMSDiferido));
    }

    // kFsee and somasFsee are parallel lists: entry i of one belongs to entry i of the other. A
    // new column needs its sum at the same position and a new bound in both loops that run to 6.
    static const char* const kFsee[] = {"VAL_ICM_FRETE_SEGURO", "BASE_ICMS_FSEE",        "VAL_OUTROS_FSEE",
                                        "VAL_ISENTO_FSEE",      "DIFER_ICMS_REDUZ_FSEE", "VAL_ICMS_DIFERIDO_FSEE"};
    const double somasFsee[] = {t.fseeICMS, t.fseeBase, t.fseeOutros, t.fseeIsento, t.fseeDiferReduz, t.fseeDiferido};
    if (!freteCodItem) {
        // Read before the loop below sets BASE_ICMS_FRETE to null. A nonzero freight base becomes
        // the other amount of the freight, so 500.00 ends in VAL_ICMS_OUTROS_FRETE; with no base,
        // the value already in that column is kept.
        const double baseFrete = ValorNota(ctx, "BASE_ICMS_FRETE");
        const double outrosFrete = baseFrete != 0 ? baseFrete : ValorNota(ctx, "VAL_ICMS_OUTROS_FRETE");
        for (const char* coluna : {"VAL_ICM_FRETE_SEGURO", "BASE_ICMS_FSEE", "VAL_OUTROS_FSEE", "VAL_ISENTO_FSEE",
                                   "DIFER_ICMS_REDUZ_FSEE", "BASE_ICMS_FRETE", "VAL_ICMS_DIFERIDO_FSEE"})
            n.Define(coluna, db::Value{});
        n.Define("VAL_ICMS_OUTROS_FRETE", outrosFrete);
    } else if (ValorNota(ctx, "VAL_FRETE") != 0 || ValorNota(ctx, "VAL_SEGURO") != 0 ||
               ValorNota(ctx, "VAL_EMBALAGEM") != 0 || ValorNota(ctx, "VAL_ENCARGOS_FINANCEIROS") != 0) {
        // At least one accessory charge exists, so the combined sums are written as they are,
        // zeros included. This also replaces the VAL_ICM_FRETE_SEGURO defined further up.
        for (std::size_t i = 0; i < 6; ++i) n.Define(kFsee[i], somasFsee[i]);
        // Joins each prefix to each accessory, as in BASE_ICMS_FRETE or ALIQ_ICMS_SEGURO, and
        // clears the 24 single columns, because the combined ones now hold the values.
        for (const char* x : {"FRETE", "SEGURO", "EMBALAGEM", "ENC_FINANCEIRO"})
            for (const char* prefixo :
                 {"VAL_ICMS_", "BASE_ICMS_", "VAL_ICMS_OUTROS_", "VAL_ICMS_ISENTO_", "DIF_ICMS_RED_", "ALIQ_ICMS_"})
                n.Define(std::string(prefixo) + x, db::Value{});
    } else {
        // Without accessory charges only leftovers are removed: a column that still has a value
        // while its sum is zero becomes 0, and the others are not changed.
        for (std::size_t i = 0; i < 6; ++i)
            if (Zero(somasFsee[i]) && ValorNota(ctx, kFsee[i]) != 0) n.Define(kFsee[i], 0.0);
    }
    n.Grava(ctx.conexao);
}

// ---------------------------------------------------------------------------
// Item write pass

void GravaItens(ContextoNotaEntrada& ctx) {
    const auto& p = ctx.parametros;
    auto& e = ctx.custoGravacao;
    // Copies only when GravaICMSCabecalho has not done so; a second copy would undo the
    // own-operation change it made to somaOutros.
    if (!e.somasIniciadas) CopiaSomas(ctx);
    // The sums of the spread amounts and the cost list start empty, because RestosRateio and
    // VerificaCustoNegativo read them as the result of this one pass.
    e.custos.clear();
    e.somaDespAduaneira = e.somaServicoComander = e.somaAfrmm = e.somaSuframa = e.somaImpostoImportacao = 0;
    e.somaBaseIPI = e.somaRateioBaseICMSOutros = e.somaRateioValorICMSOutros = 0;
    e.somaRateioBaseICMS = e.somaRateioValorICMS = e.somaCreditoSimplesNac = 0;

    const bool importada = Importada(ctx);
    const bool operacaoPropria = ctx.carga.operacaoPropria;
    // The three totals used as divisors: the merchandise total for general amounts, the taxed
    // items for ICMS and the Simples Nacional credit, and the items with IPI for the IPI base.
    // Each division is guarded against 0 where it is made.
    const double totMercadoria = ValorNota(ctx, "TOT_MERCADORIA");
    const double somaTributados = ctx.carga.somaTributados;
    const double somaItensIPI = ctx.carga.somaItensIPI;
    const bool marcarConfere = TextoTransacao(ctx, "MARCAR_ITENS_CONFERE") == "S";
    const bool controleRecebimento = ControleRecebimentoCompra(ctx);
    const char* const marcaPadrao = p.Conferencia ? "S" : "N";
    bool creditoNoItem = false;
    // One item with its own credit is enough to switch the whole invoice to credits by item; the
    // header credit is spread only when no item has one.
    for (const auto& item : ctx.lista) creditoNoItem = creditoNoItem || item.Val_Credito_ICMS_Simples_Nac > 0;

    for (RegistroNota& linha : ctx.itens) {
        RItemLista* registro = Registro(ctx, linha);
        // A row without a record is left exactly as stored: it is not written, not costed and adds
        // nothing to the sums.
        if (!registro) continue;
        RItemLista& item = *registro;
        auto col = [&](const char* c) { return linha.Valor(c); };

        // 1-2. ICMS columns.
        linha.Define("VAL_ICMS", 0.0);
        linha.Define("BASE_ICMS", 0.0);
        linha.Define("ALIQUOTA_ICMS", 0.0);
        linha.Define("PCT_PIS", item.PctPISItem);
        linha.Define("PCT_COFINS", item.PctCOFINSItem);
        auto zeraOutros = [&] {
            linha.Define("BASE_ICMS_AUX_OUTROS", 0.0);
            linha.Define("VALOR_ICMS_AUX_OUTROS", 0.0);
            linha.Define("ALIQ_ICMS_AUX_OUTROS", 0.0);
        };
        // Imports are tested first and take the normal ICMS even if the record has an other-ICMS
        // value. Vlr_ICMS is in cents, the base in amounts, so only the value is divided.
        if (importada) {
            linha.Define("BASE_ICMS", item.Vlr_Base_ICMS);
            linha.Define("VAL_ICMS", item.Vlr_ICMS / 100);
            linha.Define("ALIQUOTA_ICMS", item.AliqICMS);
            zeraOutros();
        } else if (item.Valor_ICMS_Aux_Outros != 0) {
            // In an own operation the other-ICMS becomes the row's normal ICMS, as
            // GravaICMSCabecalho does for the header, and the other columns are emptied so it is
            // not counted twice.
            if (operacaoPropria) {
                linha.Define("BASE_ICMS", item.VlrBase_ICMS_Aux_Outros);
                linha.Define("VAL_ICMS", item.Valor_ICMS_Aux_Outros);
                linha.Define("ALIQUOTA_ICMS", item.Aliq_ICMS_Aux_Outros);
                // What is now taxed leaves the other amount, except the IPI that was inside the
                // base: a base of 1100.00 with IPI of 100.00 takes off 1000.00. The record itself
                // changes, so the VAL_OUTROS written below already sees the lower value.
                item.Vlr_Outros -= item.VlrBase_ICMS_Aux_Outros - (IPINaBase(ctx, item) ? item.Vlr_IPI : 0);
                zeraOutros();
            } else {
                linha.Define("BASE_ICMS_AUX_OUTROS", item.VlrBase_ICMS_Aux_Outros);
                linha.Define("VALOR_ICMS_AUX_OUTROS", item.Valor_ICMS_Aux_Outros);
                linha.Define("ALIQ_ICMS_AUX_OUTROS", item.Aliq_ICMS_Aux_Outros);
                if (col("BASE_ICMS") != 0 || item.Base_ICMS_FSE != 0) linha.Define("ALIQUOTA_ICMS", item.AliqICMS);
            }
        } else {
            linha.Define("BASE_ICMS", item.Vlr_Base_ICMS);
            // A rate without a base would be misleading, so it is written as 0 then.
            linha.Define("ALIQUOTA_ICMS", item.Vlr_Base_ICMS != 0 ? item.AliqICMS : 0.0);
            linha.Define("VAL_ICMS", item.Vlr_ICMS / 100);
            linha.Define("DIFERENCA_ICMS_REDUZIDO", item.Diferenca_ICMS_Reduzido);
            zeraOutros();
        }

        // 3. Deferred, exempt, other.
        linha.Define("VAL_ICMS_DIFERIDO", Round2(item.Vlr_ICMSDiferido));
        linha.Define("ALIQUOTA_DIFERENCA_ICMS", item.AliqICMSDiferimento);
        linha.Define("VAL_ISENTO", Round2(item.Vlr_Isento));
        linha.Define("VAL_OUTROS", Round2(item.Vlr_Outros));

        // 4. PIS/COFINS as computed (a return keeps its own).
        if (ctx.subtipoTransacao != "D") {
            // The values are in cents in the record and the bases in amounts, hence the division
            // on two of the four lines only.
            linha.Define("VAL_PIS", item.Vlr_PIS / 100);
            linha.Define("VAL_COFINS", item.Vlr_COFINS / 100);
            linha.Define("BASE_PIS", item.Vlr_Base_PIS);
            linha.Define("BASE_COFINS", item.Vlr_Base_COFINS);
        }

        // 5. Apportioned amounts (cents) and accessory columns.
        auto numero = [](double v) { return std::isnan(v) ? 0.0 : v; };
        linha.Define("VAL_FRETE", item.Vlr_Frete / 100);
        linha.Define("VAL_SEGURO", item.Vlr_Seguro / 100);
        linha.Define("VAL_ENCARGOS_FINANCEIROS", item.Vlr_Encargos / 100);
        linha.Define("VAL_EMBALAGEM", item.Vlr_Embalagem / 100);
        linha.Define("VAL_DESCONTO", item.Vlr_Desc / 100);
        // The individual's freight and its ICMS may be not-a-number in the record; they are stored
        // as 0 so they do not spoil the row or the sums built on it.
        linha.Define("VAL_FRETE_PF", numero(item.Vlr_FretePF / 100));
        linha.Define("VAL_ICMS_FRETE_PF", numero(item.Vlr_ICMS_FretePF / 100));
        // ValICMSFSEE is an amount and has priority when positive; the fallback Vlr_ICMFreteSeg is
        // in cents.
        linha.Define("VAL_ICMS_FRETE_SEGURO", item.ValICMSFSEE > 0 ? item.ValICMSFSEE : item.Vlr_ICMFreteSeg / 100);
        linha.Define("BASE_ICMS_FSEE", item.BaseICMSFSEE);
        linha.Define("VAL_ISENTO_FSEE", item.ValIsentoFSEE);
        linha.Define("VAL_OUTROS_FSEE", item.ValOutrosFSEE);
        linha.Define("DIFER_ICMS_REDUZ_FSEE", item.ValDiferICMSReduzFSEE);
        linha.Define("VAL_ICMS_DIFERIDO_FSEE", item.ValICMSDiferidoFSEE);
        // Kept in its own column for now; it joins VAL_DESCONTO only at the end of the pass, after
        // the cost has deducted the two separately.
        linha.Define("VAL_ICMS_COMO_DESCONTO", item.Vlr_ICMS_Desonerado);
        linha.Define("CODTRIBUTACAO_ITEM", item.CodTributacao);
        linha.Define("BASE_PIS_OUTROS", item.Base_PISOutros);
        linha.Define("BASE_COFINS_OUTROS", item.Base_COFINSOutros);
        linha.Define("VAL_PIS_OUTROS", item.Vlr_PISOutros / 100);
        linha.Define("VAL_COFINS_OUTROS", item.Vlr_COFINSOutros / 100);
        // Negative bases, which the reductions can produce, are raised to 0 before the
        // retained-ICMS and PIS/COFINS steps receive the row.
        for (const char* coluna : {"BASE_ICMS", "BASE_PIS", "BASE_COFINS"})
            if (col(coluna) < 0) linha.Define(coluna, 0.0);

        // 6. Retained ICMS, to collect and FCP; the item's IBS/CBS row.
        GravaICMSRetidoItem(ctx, item, linha);
        // The tax rows are keyed by the item order. An item without such a row is passed over and
        // none is created; otherwise each IBS/CBS field is copied through its member pointer and
        // the row is written apart from the item row.
        if (auto impostos = ctx.impostosItem.find(linha.Inteiro("ORDEM")); impostos != ctx.impostosItem.end()) {
            for (const auto& campo : CamposIBSCBS()) impostos->second.Define(campo.colunaItem, item.*campo.campo);
            impostos->second.Grava(ctx.conexao);
        }

        // 7. PIS/COFINS final values and withholding.
        FinalizaPisCofinsItem(ctx, item, linha);

        // 8. Conference mark.
        const char* marca = marcaPadrao;
        if (marcarConfere) {
            // The flag lives in the shared state, so once a row sets it, later rows get "N"
            // without another query for their fiscal code.
            if (!e.simplesRemessaFca && SimplesRemessaFca(ctx, linha) == "S") e.simplesRemessaFca = true;
            if (e.simplesRemessaFca || EntradaDe(ctx, "P")) marca = "N";
        }
        // Runs last and so overrides the marks above: under purchase-receipt control, a row with a
        // nonblank PEDIDO is marked "S" even when the simple-remittance rule had just given "N".
        if (controleRecebimento && linha.Tem("PEDIDO") && !linha.Nulo("PEDIDO") &&
            !kdt::Trim(linha.Texto("PEDIDO")).empty())
            marca = "S";
        linha.Define("CONFERENCIA", marca);

        // 9. Header amounts spread by item value.
        const double fatia = totMercadoria > 0 ? item.Vlr_Total * 100 / totMercadoria / 100 : 0;
        // fatia is the item's part of the merchandise: an item of 250.00 in 1000.00 gives 250 *
        // 100 / 1000 / 100 = 0.25, so customs expenses of 80.00 put 20.00 on the row. With a
        // merchandise total of 0 the share is 0. A row that already has an amount keeps it.
        const double despNota = ValorNota(ctx, "VAL_DESP_ADUANEIRA");
        if (col("VAL_DESP_ADUANEIRA") == 0)
            linha.Define("VAL_DESP_ADUANEIRA", despNota > 0 ? Round2(despNota * fatia) : 0.0);
        // Adds the value finally on the row, spread or kept, so RestosRateio can compare the rows
        // with the header.
        e.somaDespAduaneira += col("VAL_DESP_ADUANEIRA");
        const double servicoNota = ValorNota(ctx, "VAL_SERVICO_COMANDER");
        // Recomputed on each pass, unlike customs and AFRMM, which respect an amount already on
        // the row.
        linha.Define("VAL_SERVICO_COMANDER", servicoNota > 0 ? Round2(servicoNota * fatia) : 0.0);
        e.somaServicoComander += col("VAL_SERVICO_COMANDER");
        if (col("VAL_AFRMM") == 0) linha.Define("VAL_AFRMM", Round2(ValorNota(ctx, "VAL_AFRMM") * fatia));
        e.somaAfrmm += col("VAL_AFRMM");
        const double suframaNota = ValorNota(ctx, "TOT_SUFRAMA");
        // Without a positive header total the column is left alone; the cost ignores it under the
        // same condition.
        if (suframaNota > 0) {
            linha.Define("VAL_SUFRAMA", Round2(suframaNota * fatia));
            e.somaSuframa += col("VAL_SUFRAMA");
        }
        // Import duty is not spread here; the rows' own values are only summed for the comparison
        // with the header.
        e.somaImpostoImportacao += col("IMPOSTO_IMPORTACAO");

        // 10. IPI base.
        const double baseIPINota = ValorNota(ctx, "VAL_BASE_IPI");
        // A domestic invoice with an IPI base in the header shares it among the rows that have
        // IPI, by their part of the IPI items: 300.00 of 600.00 with a header base of 580.00 gives
        // 290.00. Rows without IPI keep their column.
        if (baseIPINota > 0 && !importada) {
            if (col("VAL_IPI") != 0 && somaItensIPI != 0)
                linha.Define("VAL_BASE_IPI", Round2(item.Vlr_Total * 100 / somaItensIPI / 100 * baseIPINota));
        } else if (col("VAL_BASE_IPI") <= 0) {
            // Otherwise a row without a base gets one of its own: item value plus import duty when
            // it has IPI and the header has no net weight, and 0 in the remaining cases. An
            // existing positive base is respected.
            linha.Define("VAL_BASE_IPI", col("VAL_IPI") != 0 && ValorNota(ctx, "VAL_PESO_LIQUIDO") == 0
                                             ? col("IMPOSTO_IMPORTACAO") + item.Vlr_Total
                                             : 0.0);
        }
        e.somaBaseIPI += col("VAL_BASE_IPI");

        // 11-13. Header ICMS amounts spread over the taxed items.
        const double fatiaTributada = somaTributados != 0 ? item.Vlr_Total * 100 / somaTributados / 100 : 0;
        // For imports whose other-ICMS amounts come from the header, taxed items share them by
        // fatiaTributada, and the normal ICMS set at the top of the pass is cleared. Items with
        // another OperFiscal get no part, which is why the divisor is the taxed sum.
        if (p.UsarEstesVlrsICMSOutros && item.OperFiscal == 1 && importada) {
            const double baseNota = ValorNota(ctx, "BASE_ICMS_AUX_OUTROS");
            linha.Define("BASE_ICMS_AUX_OUTROS", baseNota > 0 ? Round2(baseNota * fatiaTributada) : 0.0);
            linha.Define("BASE_ICMS", 0.0);
            linha.Define("VAL_ICMS", 0.0);
            linha.Define("VAL_ISENTO", 0.0);
            linha.Define("VAL_OUTROS", Round2(item.Vlr_Outros));
            // The spread value is copied back into the record because later steps receive the
            // record too; the cost of imported goods reads Valor_ICMS_Aux_Outros from it, not from
            // the row.
            item.Base_ICMS_Aux_Outros = col("BASE_ICMS_AUX_OUTROS");
            const double valorNota = ValorNota(ctx, "VALOR_ICMS_AUX_OUTROS");
            linha.Define("VALOR_ICMS_AUX_OUTROS", valorNota > 0 ? Round2(valorNota * fatiaTributada) : 0.0);
            linha.Define("ALIQ_ICMS_AUX_OUTROS", item.AliqICMS);
            item.Valor_ICMS_Aux_Outros = col("VALOR_ICMS_AUX_OUTROS");
            e.somaRateioBaseICMSOutros += col("BASE_ICMS_AUX_OUTROS");
            e.somaRateioValorICMSOutros += col("VALOR_ICMS_AUX_OUTROS");
        }
        if (p.UsarEstesVlrsICMSNormal && item.OperFiscal == 1 && importada) {
            // The same spreading for the normal ICMS. The header still holds its own base and
            // value here because GravaICMSCabecalho left them untouched for this case.
            const double baseNota = ValorNota(ctx, "VAL_BASE_ICMS");
            linha.Define("BASE_ICMS", baseNota > 0 ? Round2(baseNota * fatiaTributada) : 0.0);
            linha.Define("VAL_ISENTO", 0.0);
            linha.Define("VAL_OUTROS", 0.0);
            linha.Define("BASE_ICMS_AUX_OUTROS", 0.0);
            linha.Define("VALOR_ICMS_AUX_OUTROS", 0.0);
            item.BaseICMS = col("BASE_ICMS");
            const double valorNota = ValorNota(ctx, "VAL_ICMS");
            linha.Define("VAL_ICMS", valorNota > 0 ? Round2(valorNota * fatiaTributada) : 0.0);
            // Back to cents, the unit the record uses: a row value of 45.60 becomes 4560, which
            // the cost calculation reads.
            item.Vlr_ICMS = col("VAL_ICMS") * 100;
            e.somaRateioBaseICMS += col("BASE_ICMS");
            e.somaRateioValorICMS += col("VAL_ICMS");
        }
        const double creditoNota = ValorNota(ctx, "VAL_CREDITO_ICMS_SIMPLES_NAC");
        // A row with a Simples Nacional credit does not show normal ICMS as well: its base moves
        // to the other amounts. With a base of 1000.00 and ICMS of 180.00, somaBaseICMS falls by
        // 1000.00, somaICMS by 180.00 and somaOutros rises by 1000.00.
        if (creditoNota > 0 && item.OperFiscal == 1) {
            if (!creditoNoItem)
                linha.Define("VAL_CREDITO_ICMS_SIMPLES_NAC", Round2(creditoNota * fatiaTributada));
            else
                linha.Define("VAL_CREDITO_ICMS_SIMPLES_NAC", item.Val_Credito_ICMS_Simples_Nac);
            e.somaCreditoSimplesNac += col("VAL_CREDITO_ICMS_SIMPLES_NAC");
            // The sums must be corrected before the two columns are zeroed below; afterwards the
            // amounts to subtract would be gone. TotaisCabecalho later writes these corrected sums
            // to the header.
            e.somaBaseICMS -= col("BASE_ICMS");
            e.somaICMS -= col("VAL_ICMS");
            linha.Define("VAL_OUTROS", col("BASE_ICMS"));
            e.somaOutros += col("BASE_ICMS");
            linha.Define("BASE_ICMS", 0.0);
            linha.Define("VAL_ICMS", 0.0);
        }

        // 14. Import additions and the header's PIS/COFINS; the columns the
        // cost reads (anticipated ICMS, PIS/COFINS of the freight paid by an
        // individual) before the cost; then the per-unit retained values.
        AdicoesPisCofinsItem(ctx, item, linha);
        linha.Define("CALCULA_ICMS_ANTECIPADO", item.Calcula_icms_antecipado);
        linha.Define("BASE_ICMS_ANTECIPADO", item.Base_icms_antecipado);
        linha.Define("ALIQ_ICMS_ANTECIPADO_NF_ORIGEM", item.Aliq_icms_antecipado_nf_origem);
        linha.Define("ALIQ_ICMS_ANTECIPADO_INTERNA", item.Aliq_icms_antecipado_interna);
        linha.Define("VAL_ICMS_ANTECIPADO", item.Val_icms_antecipado);
        linha.Define("BASE_PIS_FPF", item.Base_PIS_FPF);
        linha.Define("VAL_PIS_FPF", item.VAL_PIS_FPF);
        linha.Define("BASE_COFINS_FPF", item.Base_COFINS_FPF);
        linha.Define("VAL_COFINS_FPF", item.VAL_COFINS_FPF);
        // Needs the spread amounts, the taxes and the columns defined just above, since it reads
        // most of them from the row rather than from the record.
        const double custo = CalculaCustoMedioItem(ctx, linha, item);
        // Stored for each costed row, also when the row keeps its former cost, and checked after
        // the pass.
        e.custos.push_back({linha.Inteiro("ORDEM"), custo});
        GravaICMSRetidoUnitarioItem(ctx, item, linha);

        // 15. Consolidated mark, PIS/COFINS rates without base, desonerated
        // ICMS as discount.
        if (p.PAjustarDiferencas) linha.Define("CALCULADO", "S");
        // The rates were set at the top of the pass; they are withdrawn only now, when the bases
        // have their final value.
        if (Zero(col("BASE_PIS"))) linha.Define("PCT_PIS", 0.0);
        if (Zero(col("BASE_COFINS"))) linha.Define("PCT_COFINS", 0.0);
        // Done after the cost on purpose: a discount of 10.00 and desonerated ICMS of 5.00 become
        // 15.00 on the row, while the cost has already taken each of them once.
        if (p.GravarDados && TextoNota(ctx, "ICMSDESONERADO_DESCONTADONOTA") == "S")
            linha.Define("VAL_DESCONTO", col("VAL_DESCONTO") + col("VAL_ICMS_COMO_DESCONTO"));

        // 16.
        linha.Grava(ctx.conexao);
    }
}

// ---------------------------------------------------------------------------
// Remainders of the apportioned header amounts

void RestosRateio(ContextoNotaEntrada& ctx, bool semRestosPisCofins) {
    const auto& e = ctx.custoGravacao;
    const auto& st = ctx.stPisCofins;
    const bool importada = Importada(ctx);
    auto resto = [&](const char* colunaNota, double soma) {
        // A sum of 0 means nothing was placed on the rows, so there is no rounding difference to
        // settle. Otherwise: 100.00 over three equal items gives 33.33 each, 99.99 in all, and a
        // remainder of 0.01. The result may be negative. Rounding it makes the tests against 0
        // below dependable.
        return soma > 0 ? R2(ValorNota(ctx, colunaNota) - soma) : 0.0;
    };

    double despesas = resto("VAL_DESP_ADUANEIRA", e.somaDespAduaneira);
    double servico = resto("VAL_SERVICO_COMANDER", e.somaServicoComander);
    double afrmm = resto("VAL_AFRMM", e.somaAfrmm);
    double impostoImportacao = resto("IMPOSTO_IMPORTACAO", e.somaImpostoImportacao);
    // Compared only under the condition that let the write pass spread it.
    double suframa = ValorNota(ctx, "TOT_SUFRAMA") > 0 ? resto("TOT_SUFRAMA", e.somaSuframa) : 0.0;
    double baseOutros = resto("BASE_ICMS_AUX_OUTROS", e.somaRateioBaseICMSOutros);
    double valorOutros = resto("VALOR_ICMS_AUX_OUTROS", e.somaRateioValorICMSOutros);
    double baseICMS = resto("VAL_BASE_ICMS", e.somaRateioBaseICMS);
    double valorICMS = resto("VAL_ICMS", e.somaRateioValorICMS);
    double basePIS = 0, valorPIS = 0, baseCOFINS = 0, valorCOFINS = 0;
    // When the additions check ran, the four PIS/COFINS remainders stay at 0 and their branches
    // below do nothing.
    if (!semRestosPisCofins) {
        basePIS = resto("VAL_BASE_PIS", st.somaBasePIS);
        valorPIS = resto("VAL_PIS", st.somaPIS);
        baseCOFINS = resto("VAL_BASE_COFINS", st.somaBaseCOFINS);
        valorCOFINS = resto("VAL_COFINS", st.somaCOFINS);
    }
    double credito = resto("VAL_CREDITO_ICMS_SIMPLES_NAC", e.somaCreditoSimplesNac);
    // The IPI base is kept out of the list below because it is settled in a loop of its own with
    // another condition.
    double baseIPI = ValorNota(ctx, "VAL_BASE_IPI") != 0 ? resto("VAL_BASE_IPI", e.somaBaseIPI) : 0.0;

    double* todos[] = {&despesas, &servico,   &afrmm,   &impostoImportacao, &suframa,    &baseOutros,  &valorOutros,
                       &baseICMS, &valorICMS, &basePIS, &valorPIS,          &baseCOFINS, &valorCOFINS, &credito};
    bool algum = false;
    // With no remainder at all, the rows are neither changed nor written again.
    for (double* r : todos) algum = algum || *r != 0;

    if (algum) {
        // Customs, service, AFRMM, import duty, SUFRAMA and the normal ICMS go to the first row
        // without further condition. The other remainders wait for a row that has a value of the
        // same kind.
        bool primeira = true;
        for (RegistroNota& linha : ctx.itens) {
            auto col = [&](const char* c) { return linha.Valor(c); };
            auto soma = [&](const char* c, double v) { linha.Define(c, col(c) + v); };
            if (primeira) {
                if (despesas != 0) {
                    soma("VAL_DESP_ADUANEIRA", despesas);
                    // The cost was computed before the remainders were known, so it is corrected
                    // here by the same amount. For imports only the customs column changes.
                    if (!importada) soma("VAL_CUSTO_MEDIO", despesas);
                    despesas = 0;
                }
                if (servico != 0) {
                    soma("VAL_SERVICO_COMANDER", servico);
                    soma("VAL_CUSTO_MEDIO", servico);
                    servico = 0;
                }
                if (afrmm != 0) {
                    soma("VAL_AFRMM", afrmm);
                    soma("VAL_CUSTO_MEDIO", afrmm);
                    afrmm = 0;
                }
                if (impostoImportacao != 0) {
                    soma("IMPOSTO_IMPORTACAO", impostoImportacao);
                    impostoImportacao = 0;
                }
                if (suframa != 0) {
                    soma("VAL_SUFRAMA", suframa);
                    suframa = 0;
                }
                if (baseICMS != 0) {
                    soma("BASE_ICMS", baseICMS);
                    baseICMS = 0;
                }
                if (valorICMS != 0) {
                    soma("VAL_ICMS", valorICMS);
                    valorICMS = 0;
                }
                primeira = false;
            }
            // Setting the variable to 0 after use is what limits it to one row. Base and value are
            // tested apart and may settle on different rows; if no row qualifies, the remainder is
            // not placed.
            if (baseOutros != 0 && col("BASE_ICMS_AUX_OUTROS") > 0) {
                soma("BASE_ICMS_AUX_OUTROS", baseOutros);
                baseOutros = 0;
            }
            if (valorOutros != 0 && col("VALOR_ICMS_AUX_OUTROS") > 0) {
                soma("VALOR_ICMS_AUX_OUTROS", valorOutros);
                valorOutros = 0;
            }
            if (basePIS != 0 && col("BASE_PIS") != 0) {
                soma("BASE_PIS", basePIS);
                basePIS = 0;
            }
            if (baseCOFINS != 0 && col("BASE_COFINS") != 0) {
                soma("BASE_COFINS", baseCOFINS);
                baseCOFINS = 0;
            }
            if (valorPIS != 0 && col("VAL_PIS") != 0) {
                soma("VAL_PIS", valorPIS);
                // PIS was deducted from the cost of domestic items, so the sign is reversed: 0.01
                // more PIS means 0.01 less cost. COFINS follows the same rule.
                if (!importada) soma("VAL_CUSTO_MEDIO", -valorPIS);
                valorPIS = 0;
            }
            if (valorCOFINS != 0 && col("VAL_COFINS") != 0) {
                soma("VAL_COFINS", valorCOFINS);
                if (!importada) soma("VAL_CUSTO_MEDIO", -valorCOFINS);
                valorCOFINS = 0;
            }
            if (credito != 0 && col("VAL_CREDITO_ICMS_SIMPLES_NAC") != 0) {
                soma("VAL_CREDITO_ICMS_SIMPLES_NAC", credito);
                // The Simples Nacional credit also lowers the cost, for imports as well, so its
                // remainder is subtracted without a test.
                soma("VAL_CUSTO_MEDIO", -credito);
                credito = 0;
            }
            // Once some remainder exists, each row is written again, including those that received
            // nothing.
            linha.Grava(ctx.conexao);
        }
    }

    if (baseIPI != 0) {
        for (RegistroNota& linha : ctx.itens) {
            // Takes the first row with IPI whose base is larger than the remainder, corrects it
            // and stops. If none is large enough, the difference stays.
            if (linha.Valor("VAL_IPI") != 0 && linha.Valor("VAL_BASE_IPI") > baseIPI) {
                linha.Define("VAL_BASE_IPI", linha.Valor("VAL_BASE_IPI") + baseIPI);
                linha.Grava(ctx.conexao);
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Header totals and the invoice total

double TotaisCabecalho(ContextoNotaEntrada& ctx) {
    // Sums are read from the stored item rows, not from memory, so the item pass and RestosRateio
    // must have written their rows before this runs.
    const auto& p = ctx.parametros;
    auto& n = ctx.nota;
    auto& e = ctx.custoGravacao;
    const auto& st = ctx.stPisCofins;
    const bool importada = Importada(ctx);

    // The list feeds the query, and soma() finds a result by the same name. A column used through
    // soma() below must therefore be listed here.
    static const char* const kSomadas[] = {"BASE_PIS",
                                           "VAL_PIS",
                                           "BASE_COFINS",
                                           "VAL_COFINS",
                                           "VAL_BASE_MAJORACAO_COFINS",
                                           "VAL_MAJORACAO_COFINS",
                                           "VAL_BC_FCP",
                                           "VAL_ICMS_COMB_POBREZA",
                                           "VAL_ICMS_PARTIL_UF_REM",
                                           "VAL_ICMS_PARTIL_UF_DEST",
                                           "VAL_BCICMS_UF_DEST",
                                           "VAL_BCFCP_ST",
                                           "VAL_FCP_ST",
                                           "BASE_ICMS_ANTECIPADO",
                                           "VAL_ICMS_ANTECIPADO",
                                           "VAL_BC_FCP_OUTROS",
                                           "VAL_FCP_OUTROS",
                                           "BASE_PIS_FPF",
                                           "VAL_PIS_FPF",
                                           "BASE_COFINS_FPF",
                                           "VAL_COFINS_FPF",
                                           "VAL_BCFCP_ST_ARECOLHER",
                                           "VAL_FCP_ST_ARECOLHER",
                                           "BASEST_NAO_DESTACADO",
                                           "VALORST_NAO_DESTACADO",
                                           "VAL_CUSTO_MEDIO",
                                           "VAL_CUSTO_MEDIO_SEM_ICMSRET",
                                           "VAL_BASE_ICM_RETIDO",
                                           "VAL_ICMS_RETIDO",
                                           "BASE_ICMSRET_ARECOLHER",
                                           "VALOR_ICMSRET_ARECOLHER"};
    std::string sql = "select ";
    bool primeiro = true;
    for (const char* c : kSomadas) {
        if (!primeiro) sql += ", ";
        // Each sum is given the name of its column as alias, and coalesce turns the null sum of an
        // invoice without items into 0.
        sql += std::string("coalesce(sum(") + c + "), 0) as " + c;
        primeiro = false;
    }
    sql +=
        " from FAT_MOVIMENTO_ITEM where EMPRESA = :Empresa and REVENDA = :Revenda and "
        "TIPO_TRANSACAO = :TipoTransacao and NUMERO_NOTA_FISCAL = :NumeroNota and "
        "SERIE_NOTA_FISCAL = :SerieNota and CONTADOR = :Contador";
    // An aggregate without grouping answers exactly one row, even for no items, so SingleRow fits.
    // The keys come from the header row itself.
    const db::Row somas = ctx.conexao
                              .Query(sql, {{"Empresa", n.Campo("EMPRESA")},
                                           {"Revenda", n.Campo("REVENDA")},
                                           {"TipoTransacao", n.Campo("TIPO_TRANSACAO")},
                                           {"NumeroNota", n.Campo("NUMERO_NOTA_FISCAL")},
                                           {"SerieNota", n.Campo("SERIE_NOTA_FISCAL")},
                                           {"Contador", n.Campo("CONTADOR")}})
                              .SingleRow();
    auto soma = [&](const char* c) { return somas[c].IsNull() ? 0.0 : somas[c].AsFloat(); };

    // PIS and COFINS bases have different names in the header (VAL_BASE_PIS) and in the items
    // (BASE_PIS), which is why they are not in the list of equal names further down.
    n.Define("VAL_BASE_PIS", soma("BASE_PIS"));
    n.Define("VAL_PIS", soma("VAL_PIS"));
    n.Define("VAL_BASE_COFINS", soma("BASE_COFINS"));
    n.Define("VAL_COFINS", soma("VAL_COFINS"));
    n.Define("VAL_BASE_MAJORACAO_COFINS", soma("VAL_BASE_MAJORACAO_COFINS"));
    // The withheld amounts come from the sums of the PIS/COFINS steps, not from the query.
    n.Define("VAL_RETENCAO_PIS", st.somaRetencaoPIS);
    n.Define("VAL_RETENCAO_COFINS", st.somaRetencaoCOFINS);

    // ICMS columns.
    if (!ctx.toleranciasIcms.calculaICMSNaoGrava || p.ImprimeNota || p.UsarEstesVlrsICMSNormal) {
        // In an own operation the other-ICMS is shown inside the normal ICMS and its own columns
        // are cleared: sums of 1000.00 and 200.00 give a base of 1200.00. The two ICMS values are
        // rounded separately before they are added.
        if (ctx.carga.operacaoPropria) {
            n.Define("BASE_ICMS_AUX_OUTROS", 0.0);
            n.Define("VALOR_ICMS_AUX_OUTROS", 0.0);
            n.Define("VAL_BASE_ICMS", Round2Up(e.somaBaseICMS) + e.somaBaseICMSOutros);
            n.Define("VAL_ICMS", Round2Up(e.somaICMS) + Round2Up(e.somaValorICMSOutros));
        } else if (ValorNota(ctx, "VAL_CREDITO_ICMS_SIMPLES_NAC") > 0) {
            // The item pass moved the rows with a credit from taxed to other after the header had
            // been written, so the three columns are written again from the corrected sums.
            // Without a credit the header keeps its earlier values.
            n.Define("VAL_BASE_ICMS", Round2Up(e.somaBaseICMS));
            n.Define("VAL_ICMS", Round2Up(e.somaICMS));
            n.Define("VAL_OUTROS_ICMS", Round2Up(e.somaOutros));
        }
    } else {
        // Reached only when calculaICMSNaoGrava is set and neither ImprimeNota nor
        // UsarEstesVlrsICMSNormal applies; the header then takes the sums for normal, other and
        // non-taxed ICMS, without merging them for an own operation.
        n.Define("BASE_ICMS_AUX_OUTROS", e.somaBaseICMSOutros);
        n.Define("VALOR_ICMS_AUX_OUTROS", Round2Up(e.somaValorICMSOutros));
        n.Define("VAL_BASE_ICMS", Round2Up(e.somaBaseICMS));
        n.Define("VAL_ICMS", Round2Up(e.somaICMS));
        n.Define("VAL_OUTROS_ICMS", Round2Up(e.somaOutros));
    }

    // Columns with the same name in items and header, copied one to one. A name added here must
    // also be in kSomadas, or its sum is not in the query result.
    static const char* const kMesmas[] = {"VAL_BC_FCP",
                                          "VAL_ICMS_COMB_POBREZA",
                                          "VAL_BCFCP_ST",
                                          "VAL_FCP_ST",
                                          "VAL_BCFCP_ST_ARECOLHER",
                                          "VAL_FCP_ST_ARECOLHER",
                                          "VAL_ICMS_PARTIL_UF_REM",
                                          "VAL_ICMS_PARTIL_UF_DEST",
                                          "VAL_BCICMS_UF_DEST",
                                          "BASE_ICMS_ANTECIPADO",
                                          "VAL_ICMS_ANTECIPADO",
                                          "VAL_BC_FCP_OUTROS",
                                          "VAL_FCP_OUTROS",
                                          "BASE_PIS_FPF",
                                          "VAL_PIS_FPF",
                                          "BASE_COFINS_FPF",
                                          "VAL_COFINS_FPF",
                                          "BASEST_NAO_DESTACADO",
                                          "VALORST_NAO_DESTACADO",
                                          "VAL_BASE_ICM_RETIDO",
                                          "VAL_ICMS_RETIDO",
                                          "BASE_ICMSRET_ARECOLHER",
                                          "VALOR_ICMSRET_ARECOLHER"};
    for (const char* c : kMesmas) n.Define(c, soma(c));
    n.Define("TOT_CUSTO_MEDIO", soma("VAL_CUSTO_MEDIO"));
    n.Define("TOT_CUSTO_MEDIO_SEM_ICMSRET", soma("VAL_CUSTO_MEDIO_SEM_ICMSRET"));
    // Under the special regime the retained ICMS is recorded as a discount, and the total below
    // leaves it out for the same reason.
    if (ctx.nota.Sim("REGIME_ESPECIAL_ST")) n.Define("DESCONTO_ICMS_RETIDO", soma("VAL_ICMS_RETIDO"));
    // The exact opposite of the condition under which GravaItens spread the header's IPI base. A
    // base that came from the header stays; one built on the rows is summed up here.
    if (!(ValorNota(ctx, "VAL_BASE_IPI") > 0 && !importada)) n.Define("VAL_BASE_IPI", e.somaBaseIPI);
    n.Define("BASE_ICMSRET_ARESSARCIR", st.somaBaseICMSRetARessarcir);
    n.Define("VALOR_ICMSRET_ARESSARCIR", st.somaICMSRetARessarcir);
    // Kept in the shared state because TotalNotaFiscal adds it later and no header column is
    // filled with it here.
    e.somaMajoracaoCofins = soma("VAL_MAJORACAO_COFINS");

    // The invoice total before its last additions.
    double t = ValorNota(ctx, "TOT_MERCADORIA") + ValorNota(ctx, "TOT_IPI") + ValorNota(ctx, "VAL_FRETE") +
               ValorNota(ctx, "VAL_SEGURO") + ValorNota(ctx, "VAL_EMBALAGEM") +
               ValorNota(ctx, "VAL_ENCARGOS_FINANCEIROS") - ctx.toleranciasIcms.descontoNota;
    // Up to here t is merchandise, IPI and accessory charges less the discount: 1000.00 + 50.00 +
    // 20.00 - 30.00 = 1040.00. Retained ICMS joins only when the header asks for it and there is
    // no special regime.
    if (ctx.nota.Sim("SOMA_ICMS_RETIDO") && !ctx.nota.Sim("REGIME_ESPECIAL_ST")) t += ValorNota(ctx, "VAL_ICMS_RETIDO");
    t += ValorNota(ctx, "VAL_FCP_ST");
    if (importada) {
        if (TextoNota(ctx, "SOMA_ICMS_NORMAL") == "S") {
            // The other-ICMS stands in when there is no normal ICMS, and then the accessory ICMS
            // is not added. This reads the columns defined above, so it has to follow the ICMS
            // block.
            if (ValorNota(ctx, "VAL_ICMS") <= 0 && ValorNota(ctx, "VALOR_ICMS_AUX_OUTROS") > 0)
                t += ValorNota(ctx, "VALOR_ICMS_AUX_OUTROS");
            else
                t += ValorNota(ctx, "VAL_ICMS") + ValorNota(ctx, "VAL_ICM_FRETE_SEGURO");
        }
        // Uses the PIS and COFINS just summed from the rows. For imports they are part of the
        // invoice total, as are the customs amounts below when positive.
        t += ValorNota(ctx, "VAL_PIS") + ValorNota(ctx, "VAL_COFINS");
        for (const char* c : {"VAL_DESP_ADUANEIRA", "VAL_AFRMM", "VAL_TXSISCOMEX"})
            if (ValorNota(ctx, c) > 0) t += ValorNota(ctx, c);
        if (TextoNota(ctx, "SOMAR_II_TOTAL_NF") == "S" && ValorNota(ctx, "IMPOSTO_IMPORTACAO") > 0)
            t += ValorNota(ctx, "IMPOSTO_IMPORTACAO");
    }
    // Stores the header before the caller goes on to TotaisStPisCofins and TotalNotaFiscal, which
    // work further on the total returned here.
    n.Grava(ctx.conexao);
    return t;
}

void TotalNotaFiscal(ContextoNotaEntrada& ctx, double totalNota) {
    auto& n = ctx.nota;
    // Read once because the desonerated ICMS is handled twice below: subtracted for the total,
    // then put back when the data are saved.
    const bool desoneradoDesconto = TextoNota(ctx, "ICMSDESONERADO_DESCONTADONOTA") == "S";
    double total =
        ValorNota(ctx, "VAL_PESO_LIQUIDO") <= 0 ? totalNota + ctx.custoGravacao.somaMajoracaoCofins : totalNota;
    if (desoneradoDesconto) total -= ValorNota(ctx, "VAL_ICMS_COMO_DESCONTO");
    // The two substitution columns belong to the PIS/COFINS step that runs between TotaisCabecalho
    // and this method; called earlier, this would add older values.
    if (TextoNota(ctx, "SOMA_PIS_COFINS") == "S")
        total += ValorNota(ctx, "VAL_PIS_SUBST_TRIBUTARIA") + ValorNota(ctx, "VAL_COFINS_SUBST_TRIBUTA");
    // With GravarDados the stored total is the one before discounts. A total of 1040.00 that had
    // 30.00 of discount taken off goes back to 1070.00, and desonerated ICMS subtracted above is
    // added again, so it has no net effect.
    if (ctx.parametros.GravarDados) {
        total += ctx.toleranciasIcms.descontoNota;
        if (desoneradoDesconto) total += ValorNota(ctx, "VAL_ICMS_COMO_DESCONTO");
    }
    n.Define("TOT_NOTA_FISCAL", total);
    n.Grava(ctx.conexao);
}

}  // namespace dms::notaentrada
