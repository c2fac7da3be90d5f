// Retained ICMS (substitution) and FCP of the incoming-invoice consolidation:
// per item in the third pass, the reconciliation with the header, the ICMS to
// collect and to reimburse, the item write and the retained ICMS for
// individuals.
#include <cmath>
#include <cstdint>
#include <string>

#include "arredondamento.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "nota_entrada.h"

namespace dms::notaentrada {

namespace {

bool Importada(const ContextoNotaEntrada& ctx) { return ctx.nota.Texto("NOTA_PRODUTO_IMPORTADO") == "S"; }
bool DevolucaoOuTransferencia(const ContextoNotaEntrada& ctx) {
    return ctx.subtipoTransacao == "D" || ctx.subtipoTransacao == "T";
}
bool DesoneradoDescontado(const ContextoNotaEntrada& ctx) {
    return ctx.nota.Texto("ICMSDESONERADO_DESCONTADONOTA") == "S";
}
// A missing branch row or a missing column counts as "not S", so the flag is off unless the branch
// row explicitly carries it.
bool NaoTiraICMSFretePF(const ContextoNotaEntrada& ctx) {
    return ctx.revendaRow && ctx.revendaRow->Tem("NAOTIRA_ICMS_FRETEPF_ICMRET") &&
           ctx.revendaRow->Texto("NAOTIRA_ICMS_FRETEPF_ICMRET") == "S";
}
bool RegimeEspecialST(const ContextoNotaEntrada& ctx) { return ctx.nota.Texto("REGIME_ESPECIAL_ST") == "S"; }

// Rounding by the item's kind: to cents when it rounds, cut otherwise.
double PorTipo(ContextoNotaEntrada& ctx, const RItemLista& it, double v) {
    return ctx.geral.ArredondaUmValor(it.ArredICMS, v);
}

// The retained-ICMS base of the item before the margin.
double CalculaBaseICMSRetidoItem(ContextoNotaEntrada& ctx, const RItemLista& it, bool comFretePF) {
    // Vlr_Total, Vlr_IPI and Vlr_ICMS_Desonerado are used as they stand, while the discount, the
    // charges and Vlr_FretePF are held times 100 and divided here. With a total of 1000, Vlr_Desc
    // 5000, Vlr_Frete 2000, an IPI of 50 and a percentage of 70, v is 1000 - 50 + 20 = 970. The
    // base is then 679 + 50 = 729 with IPI added after the reduction, or 1020 * 70% = 714 with IPI
    // inside it.
    double v;
    // A gross base skips both the discount and the Vlr_ICMS_Desonerado deduction; either the
    // invoice or the single item can ask for it.
    if (ctx.nota.Texto("BASE_ICMS_RETIDO_BRUTO") == "S" || it.CalcularICMSSTBruto) {
        v = it.Vlr_Total;
    } else {
        v = it.Vlr_Total - it.Vlr_Desc / 100;
        if (DesoneradoDescontado(ctx)) v -= it.Vlr_ICMS_Desonerado;
    }
    v += (it.Vlr_Frete + it.Vlr_Embalagem + it.Vlr_Seguro + it.Vlr_Encargos) / 100;
    if (comFretePF && ctx.parametros.Soma_FretePF_ICMRet) v += it.Vlr_FretePF / 100;
    // IPI enters exactly once, either before the percentage, so that it is reduced too, or after
    // it in full. The two values below are never both non-zero.
    const bool ipiDentro = it.ReduzIPICom_BaseICMSTST == "S";
    const double ipiDentroValor = ipiDentro ? it.Vlr_IPI : 0;
    const double ipiDepois = ipiDentro ? 0 : it.Vlr_IPI;
    // The item's own retained percentage wins; without one, the percentage of the normal ICMS base
    // is used.
    const double pct = it.PctBaseICMSRetido > 0 ? it.PctBaseICMSRetido : it.BaseICMS;
    return PorTipo(ctx, it, R2((v + ipiDentroValor) * pct / 100) + ipiDepois);
}

// The margin is a percentage added on top: a base of 729 with a margin of 40 gives 1020.60. Zero
// or negative margins leave the base as it is, still rounded by the item's kind.
double AplicaMargemLucro(ContextoNotaEntrada& ctx, const RItemLista& it, double margem, double base) {
    if (margem <= 0) return PorTipo(ctx, it, base);
    return PorTipo(ctx, it, base + base * margem / 100);
}

// The electronic invoice's value stands unless the computed one is more
// than a cent above it.
double EscolheValorImportado(double eletronico, double calculado) {
    // The difference is rounded before the cent is taken off, and the 1e-9 absorbs floating-point
    // residue. Against 100.00, a computed 100.01 keeps 100.00 and a computed 100.02 replaces it. A
    // lower computed value never replaces the electronic one.
    return R2(calculado - eletronico) - 0.01 > 1e-9 ? calculado : eletronico;
}

// The computed value, or the electronic invoice's when it has one.
double ComEletronico(double eletronico, double calculado) {
    return eletronico > 0 ? EscolheValorImportado(eletronico, calculado) : calculado;
}

// For subtypes D and T the field keeps whatever it already had; otherwise it is overwritten, with
// zero when there is no rate. CalculaICMSRetidoItem reads this field, so it has to be set before
// the retained value is worked out.
void CalculaFCPRetidoItem(ContextoNotaEntrada& ctx, RItemLista& it, double aliquota, double base) {
    if (DevolucaoOuTransferencia(ctx)) return;
    it.ValICMSCombPobreza = aliquota > 0 ? R2(aliquota / 100 * base) : 0;
}

// Tax on the base less what is deductible from it. A base of 1020.60 at 18% is 183.708; with
// Valor_ICMS_Aux_Outros of 120 that leaves 63.71, and with comFCP an FCP of 20.41 brings it to
// 43.30. The result has no floor at zero, so deductions larger than the tax give a negative value.
double CalculaICMSRetidoItem(ContextoNotaEntrada& ctx, const RItemLista& it, bool comICMSFretePF, bool comFCP,
                             double aliquota, double base) {
    double e = Round2(base * aliquota / 100 - it.Valor_ICMS_Aux_Outros) - it.Vlr_ICMFreteSeg / 100;
    if (DesoneradoDescontado(ctx)) e -= it.Vlr_ICMS_Desonerado;
    if (comICMSFretePF && ctx.parametros.Soma_FretePF_ICMRet && NaoTiraICMSFretePF(ctx)) e -= it.Vlr_ICMS_FretePF / 100;
    // The FCP has its own field, so it is taken out here to keep the same amount from being
    // counted in both.
    if (comFCP && !DevolucaoOuTransferencia(ctx) && it.ValICMSCombPobreza > 0) e -= it.ValICMSCombPobreza;
    return PorTipo(ctx, it, e);
}

// The item is computed from its own values (first way of the pass).
bool CalculaSubstituicao(const ContextoNotaEntrada& ctx, const RItemLista& it) {
    const ParametrosNotaEntrada& p = ctx.parametros;
    // Needs either a retained rate or the tax-burden calculation. When the header's retained
    // values are in force, only items with ICMS to collect and no electronic base are still
    // computed; the others are left to the header share.
    return p.EstPecas_ST && it.Calcula_icms_antecipado != "S" && (it.PctICMSRet != 0 || it.CalculaSTCargaTrib) &&
           (!p.UsarEstesVlrsICMSRet || (it.TemICMSRetARecolher && it.Vlr_Base_ICMS_RT_IMPORTADO_NFE == 0));
}

// The item takes a share of the header's retained ICMS (second way).
bool RecebeRateioCabecalho(const ContextoNotaEntrada& ctx, const RItemLista& it) {
    // PreparaSomas asks this question for the whole list before the pass, and the pass asks it
    // again per item. Both answers must agree, so the item fields and parameters tested here and
    // in CalculaSubstituicao must not change during the pass, or the remainder goes to the wrong
    // item.
    const ParametrosNotaEntrada& p = ctx.parametros;
    if (!p.PAjustarDiferencas || ctx.consideraICMSSTXml || ctx.somenteValoresXml) return false;
    if (CalculaSubstituicao(ctx, it)) return false;
    return p.UsarEstesVlrsICMSRet && it.ICMSRet_por_Subst &&
           (!it.TemICMSRetARecolher || it.Vlr_Base_ICMS_RT_IMPORTADO_NFE > 0);
}

// Runs its body once per consolidation, at the first item. Without the guard, restoICMSRetido
// would go back to the full header value on every item and the last one would receive too much. An
// index of -1 means that no item takes a share.
void PreparaSomas(ContextoNotaEntrada& ctx) {
    EstadoStPisCofins& st = ctx.stPisCofins;
    if (st.somasPreparadas) return;
    st.somasPreparadas = true;
    st.indiceUltimoSubstituido = -1;
    for (std::size_t j = 0; j < ctx.lista.size(); ++j)
        if (RecebeRateioCabecalho(ctx, ctx.lista[j])) st.indiceUltimoSubstituido = static_cast<long>(j);
    st.restoICMSRetido = ctx.nota.Valor("VAL_ICMS_RETIDO");
}

// A fraction, not a percentage: 250 of 1000 gives 0.25. A zero total gives 0, so nothing is spread
// and there is no division by zero.
double Parte(double valor, double total) { return total != 0 ? valor * 100 / total / 100 : 0; }

// Order number and item code together identify the list entry; if no entry has both, the first one
// with the same order number is taken. Null means that the row has no counterpart in the list.
const RItemLista* ItemDaLinha(const ContextoNotaEntrada& ctx, const RegistroNota& linha) {
    const int ordem = linha.Inteiro("ORDEM");
    const RItemLista* porOrdem = nullptr;
    for (const RItemLista& it : ctx.lista) {
        if (it.OrdemItem != ordem) continue;
        if (it.CodigoItem == linha.Inteiro("ITEM_ESTOQUE")) return &it;
        if (!porOrdem) porOrdem = &it;
    }
    return porOrdem;
}

bool Zero(double v) { return std::fabs(v) < 1e-9; }

}  // namespace

// ---------------------------------------------------------------------------
// Third pass

void CalculaICMSRetidoItem(ContextoNotaEntrada& ctx, std::size_t i) {
    // Items must be passed in list order and once each: the running remainder is only right for
    // the last sharing item when the earlier ones have already taken theirs.
    PreparaSomas(ctx);
    const ParametrosNotaEntrada& p = ctx.parametros;
    EstadoStPisCofins& st = ctx.stPisCofins;
    RItemLista& it = ctx.lista[i];
    const RegistroNota& n = ctx.nota;
    const double baseNFe = it.Vlr_Base_ICMS_RT_IMPORTADO_NFE;
    const double valorNFe = it.Vlr_ICMS_RT_IMPORTADO_NFE;

    // 1, 2. Computed from the item, or spread from the header.
    if (p.PAjustarDiferencas && !ctx.consideraICMSSTXml) {
        if (CalculaSubstituicao(ctx, it)) {
            // The tax-burden calculation fills the amounts to collect here, with Vlr_FretePF
            // allowed in the base. Step 3 sees the same flag and does not recompute them.
            if (it.CalculaSTCargaTrib) {
                const double base = ComEletronico(baseNFe, AplicaMargemLucro(ctx, it, it.PctMargemLucroItem,
                                                                             CalculaBaseICMSRetidoItem(ctx, it, true)));
                it.vlr_base_ICMSRET_ARecol = base;
                const double acrescimo = BuscaPctAcrescimoCargaTributaria(
                    ctx, ctx.empresa, ctx.revenda, n.Texto("UF_CLIENTE"), n.Texto("TIPO_TRANSACAO"), it.CodTributacao,
                    n.Campo("CLIENTE").AsInt64());
                // With no increase registered for the customer's state and category, the item
                // falls back to Aliq_ICMS_Aux_Outros. If that rate is missing too, nothing is to
                // be collected, and the base set above is cleared with the value.
                if (acrescimo <= 0) {
                    if (it.Aliq_ICMS_Aux_Outros <= 0) {
                        it.vlr_base_ICMSRET_ARecol = 0;
                        it.vlr_ICMSRET_ARecol = 0;
                    } else {
                        it.vlr_ICMSRET_ARecol =
                            CalculaICMSRetidoItem(ctx, it, true, false, it.Aliq_ICMS_Aux_Outros, base);
                    }
                } else {
                    // The increase applies directly to the base, with no deduction of ICMS already
                    // charged: 1000 at 5% gives 50.
                    it.vlr_ICMSRET_ARecol = PorTipo(ctx, it, base * acrescimo / 100);
                }
            }
            // The retained pair is worked out even when the amounts to collect were filled above,
            // since step 3 tests Vlr_Base_ICMS_RT. The order is base, FCP, value, as each one uses
            // the one before. Unlike the base to collect, this one leaves Vlr_FretePF out.
            it.Vlr_Base_ICMS_RT = ComEletronico(
                baseNFe, AplicaMargemLucro(ctx, it, it.PctMargemLucroItem, CalculaBaseICMSRetidoItem(ctx, it, false)));
            CalculaFCPRetidoItem(ctx, it, it.AliqICMSCombPobre, it.Vlr_Base_ICMS_RT);
            it.Vlr_ICMS_RT = ComEletronico(
                valorNFe, CalculaICMSRetidoItem(ctx, it, false, true, it.PctICMSRet, it.Vlr_Base_ICMS_RT));
        } else if (RecebeRateioCabecalho(ctx, it)) {
            // The header's retained ICMS by item value; the last item that
            // takes a share (wherever it stands in the list) takes what the
            // others left, so the items add up to the header.
            const double share = Parte(it.Vlr_Total, ctx.carga.somaSubstituidos);
            const double valorCabecalho = n.Valor("VAL_ICMS_RETIDO");
            if (valorCabecalho > 0) {
                // With a header value of 100.00 and three equal items, the first two get 33.33
                // each and the last gets the remaining 33.34.
                if (static_cast<long>(i) == st.indiceUltimoSubstituido) {
                    it.Vlr_ICMS_RT = R2(st.restoICMSRetido);
                } else {
                    it.Vlr_ICMS_RT = Round2(share * valorCabecalho);
                    // The remainder drops by the share before the FCP is taken off below, so it is
                    // Vlr_ICMS_RT plus the FCP that follows the header, not the net value alone.
                    st.restoICMSRetido -= it.Vlr_ICMS_RT;
                }
            }
            const double baseCabecalho = n.Valor("VAL_BASE_ICM_RETIDO");
            // The base has no remainder handling here; cents lost to rounding stay as a difference
            // for ReconciliaICMSRetido.
            if (baseCabecalho > 0) it.Vlr_Base_ICMS_RT = Round2(share * baseCabecalho);
            CalculaFCPRetidoItem(ctx, it, it.AliqICMSCombPobre, it.Vlr_Base_ICMS_RT);
            if (!DevolucaoOuTransferencia(ctx)) it.Vlr_ICMS_RT -= it.ValICMSCombPobreza;
        }
    }

    // 3. ICMS to collect.
    if (!ctx.somenteValoresXml) {
        // An electronic base means that the retained ICMS came with the invoice, so such an item
        // does not count as one to collect on its own.
        const bool aRecolherSemNFe = it.TemICMSRetARecolher && baseNFe == 0;
        if (p.UsarEstesVlrsICMSRetRecol && aRecolherSemNFe && n.Valor("BASE_ICMSRET_ARECOLHER") > 0 &&
            n.Valor("VALOR_ICMSRET_ARECOLHER") > 0) {
            // The header's amounts to collect are spread over somaARecolher, not over the whole
            // invoice. The retained pair is cleared because the same ICMS would otherwise appear
            // as both retained and to collect.
            const double share = Parte(it.Vlr_Total, ctx.carga.somaARecolher);
            it.vlr_base_ICMSRET_ARecol = Round2(share * n.Valor("BASE_ICMSRET_ARECOLHER"));
            it.vlr_ICMSRET_ARecol = Round2(share * n.Valor("VALOR_ICMSRET_ARECOLHER"));
            it.Vlr_Base_ICMS_RT = 0;
            it.Vlr_ICMS_RT = 0;
        } else if (it.Vlr_Base_ICMS_RT > 0 && (aRecolherSemNFe || p.UsarEstesVlrsICMSRetRecol)) {
            // Getting here without UsarEstesVlrsICMSRetRecol means that aRecolherSemNFe holds, so
            // baseNFe is zero and the base is the computed one. The value is taken without the FCP
            // deduction, unlike the retained value of step 1.
            if (!it.CalculaSTCargaTrib && !p.UsarEstesVlrsICMSRetRecol) {
                it.vlr_base_ICMSRET_ARecol = ComEletronico(
                    baseNFe,
                    AplicaMargemLucro(ctx, it, it.PctMargemLucroItem, CalculaBaseICMSRetidoItem(ctx, it, true)));
                it.vlr_ICMSRET_ARecol = ComEletronico(
                    valorNFe, CalculaICMSRetidoItem(ctx, it, true, false, it.PctICMSRet, it.vlr_base_ICMSRET_ARecol));
                // This running sum feeds only the warning of AvisaICMSRetARecolher.
                if (ctx.stARecolherDoXml && it.TemICMSRetARecolher && it.vlr_base_ICMSRET_ARecol > 0)
                    st.somaICMSRetARecolherXml += it.vlr_ICMSRET_ARecol;
            }
            // Once the ICMS is to be collected, the retained pair is zeroed, which also keeps the
            // item out of the sums of step 4. An item that merely follows the header's values and
            // has its own electronic base keeps its retained pair.
            if (aRecolherSemNFe || !p.UsarEstesVlrsICMSRetRecol) {
                it.Vlr_Base_ICMS_RT = 0;
                it.Vlr_ICMS_RT = 0;
            }
        }
    }

    // 4. Retained sums and the item with the largest retained base.
    if (it.Vlr_Base_ICMS_RT != 0 && it.Vlr_ICMS_RT != 0 && !Importada(ctx)) {
        // Imported invoices are left out because CalculaICMSRetidoImportadoItem adds its own
        // values to these sums; taking both would count them twice.
        st.somaBaseICMSRetido += it.Vlr_Base_ICMS_RT;
        st.somaICMSRetido += it.Vlr_ICMS_RT;
        // The comparison is strict, so among equal bases the first item stays chosen to absorb the
        // difference in ReconciliaICMSRetido.
        if (st.indiceMaiorBaseRetido < 0 ||
            it.Vlr_Base_ICMS_RT > ctx.lista[static_cast<std::size_t>(st.indiceMaiorBaseRetido)].Vlr_Base_ICMS_RT)
            st.indiceMaiorBaseRetido = static_cast<long>(i);
    }
}

// The import base piles the taxes and the item's share of the customs expenses on the goods, then
// applies the margin. An item of 1000 in goods of 4000 takes 50 of a 200 expense; with nothing
// else and a margin of 40 the base is 1050 * 1.4 = 1470. At 18% that is 264.60, less a Vlr_ICMS of
// 18000 (180.00), so 84.60 is retained.
void CalculaICMSRetidoImportadoItem(ContextoNotaEntrada& ctx, RItemLista& it) {
    if (!Importada(ctx) || !ctx.parametros.EstPecas_ST || it.PctICMSRet == 0) return;
    const RegistroNota& n = ctx.nota;
    const double share = Parte(it.Vlr_Total, n.Valor("TOT_MERCADORIA"));
    const double aduaneira = Round2(n.Valor("VAL_DESP_ADUANEIRA") * share);
    const double majoracao = Round2(n.Valor("VAL_MAJORACAO_COFINS") * share);
    double base = it.Vlr_Total - it.Vlr_Desc / 100 + it.Vlr_IPI + it.Imposto_importacao + aduaneira +
                  it.Val_txsiscomex + it.Val_afrmm + majoracao + it.Vlr_PIS / 100 + it.Vlr_COFINS / 100;
    if (it.PctMargemLucroItem > 0) base += base * it.PctMargemLucroItem / 100;
    it.Vlr_Base_ICMS_RT = PorTipo(ctx, it, base);
    it.Vlr_ICMS_RT = Round2(it.Vlr_Base_ICMS_RT * it.PctICMSRet / 100 - it.Vlr_ICMS / 100);
    // The sums grow here but indiceMaiorBaseRetido is not set, so this path names no item to
    // absorb a header difference.
    ctx.stPisCofins.somaBaseICMSRetido += it.Vlr_Base_ICMS_RT;
    ctx.stPisCofins.somaICMSRetido += it.Vlr_ICMS_RT;
}

// ---------------------------------------------------------------------------
// After the third pass

void ReconciliaICMSRetido(ContextoNotaEntrada& ctx) {
    const ParametrosNotaEntrada& p = ctx.parametros;
    if (!p.PAjustarDiferencas || ctx.somenteValoresXml) return;
    if (ctx.consideraICMSSTXml && !p.UsarEstesVlrsICMSRetRecol) return;
    EstadoStPisCofins& st = ctx.stPisCofins;
    // The caller's wish to be warned is passed on only when the header's retained values are not
    // the ones in force.
    const bool avisa = !p.UsarEstesVlrsICMSRet;
    // Points into ctx.lista, so the list must not grow or shrink until the function ends.
    RItemLista* maior =
        st.indiceMaiorBaseRetido >= 0 ? &ctx.lista[static_cast<std::size_t>(st.indiceMaiorBaseRetido)] : nullptr;
    // When the XML brings ICMS to collect and the chosen item has some, a difference moves its
    // amounts to collect along with its retained ones.
    const bool aRecolherDoXml = maior && ctx.stARecolherDoXml && maior->TemICMSRetARecolher;
    bool movido = false;

    {
        const std::string rotulo = "Base de ICMS Retido";
        const double d =
            AjustaDiferenca(ctx, rotulo, avisa, st.somaBaseICMSRetido, ctx.nota.Valor("VAL_BASE_ICM_RETIDO"));
        // The difference goes whole to the item with the largest base, where it weighs least. The
        // running sum takes the same amount, so it keeps matching the items. Without such an item
        // the difference stays unassigned.
        if (d != 0 && maior) {
            maior->Vlr_Base_ICMS_RT += d;
            st.somaBaseICMSRetido += d;
            if (aRecolherDoXml) {
                maior->vlr_base_ICMSRET_ARecol += d;
                // The amount to collect may start smaller than the retained one, so a negative
                // difference could push it below zero; it stops at zero instead.
                if (maior->vlr_base_ICMSRET_ARecol < 0) maior->vlr_base_ICMSRET_ARecol = 0;
                movido = true;
            }
            ConfereAjusteNegativo(ctx, rotulo, maior->Vlr_Base_ICMS_RT, d);
        }
    }
    {
        const std::string rotulo = "Valor de ICMS Retido";
        const double d = AjustaDiferenca(ctx, rotulo, avisa, st.somaICMSRetido, ctx.nota.Valor("VAL_ICMS_RETIDO"));
        if (d != 0 && maior) {
            maior->Vlr_ICMS_RT += d;
            st.somaICMSRetido += d;
            if (aRecolherDoXml) {
                maior->vlr_ICMSRET_ARecol += d;
                if (maior->vlr_ICMSRET_ARecol < 0) maior->vlr_ICMSRET_ARecol = 0;
                movido = true;
            }
            ConfereAjusteNegativo(ctx, rotulo, maior->Vlr_ICMS_RT, d);
        }
    }
    // Leaves the pair to collect either with both parts or with neither: a base of 500 with a
    // value cut to 0 becomes 0 and 0.
    if (movido) {
        if ((maior->vlr_base_ICMSRET_ARecol != 0 && maior->vlr_ICMSRET_ARecol == 0) ||
            maior->vlr_base_ICMSRET_ARecol == 0) {
            maior->vlr_base_ICMSRET_ARecol = 0;
            maior->vlr_ICMSRET_ARecol = 0;
        } else if (maior->vlr_ICMSRET_ARecol > 0) {
            // The whole value can be added, not just the difference: an item already counted in
            // step 3 had its retained base zeroed there and so cannot be the one with the largest
            // base.
            st.somaICMSRetARecolherXml += maior->vlr_ICMSRET_ARecol;
        }
    }
}

// Works on the rows rather than the list, moving the retained ICMS into the fields to reimburse
// and saving each row. With a total of 1000, BaseICMS 100, Vlr_Desc 5000, a retained percentage of
// 70, an IPI of 50 and a margin of 40, the base goes 950, 665, 715, 1001. At 18% less a Vlr_ICMS
// of 12000 the value is 180.18 - 120 = 60.18.
void CalculaICMSRetARessarcir(ContextoNotaEntrada& ctx) {
    const ParametrosNotaEntrada& p = ctx.parametros;
    EstadoStPisCofins& st = ctx.stPisCofins;
    const RegistroNota& n = ctx.nota;
    const bool bruto = n.Texto("BASE_ICMS_RETIDO_BRUTO") == "S";
    for (RegistroNota& linha : ctx.itens) {
        const RItemLista* achado = ItemDaLinha(ctx, linha);
        // A row without a list entry is skipped entirely: its retained fields are not cleared and
        // it is not saved.
        if (!achado) continue;
        const RItemLista& it = *achado;
        if (n.Valor("VAL_ICMS_RETIDO") > 0 && it.Tributado) {
            // The condition groups as (bruto or CalcularICMSSTBruto), then the choice. In the net
            // case the discount comes off in full, after the BaseICMS percentage.
            double base = bruto || it.CalcularICMSSTBruto ? it.BaseICMS / 100 * it.Vlr_Total
                                                          : it.BaseICMS / 100 * it.Vlr_Total - it.Vlr_Desc / 100;
            base += (it.Vlr_Frete + it.Vlr_Embalagem + it.Vlr_Seguro + it.Vlr_Encargos) / 100;
            if (p.Soma_FretePF_ICMRet) base += it.Vlr_ICMS_FretePF / 100;
            if (it.PctBaseICMSRetido > 0) base = Round2(base * it.PctBaseICMSRetido / 100);
            // IPI joins after the retained percentage, so it is never reduced, but before the
            // margin, so it is marked up.
            base += it.Vlr_IPI;
            if (it.PctMargemLucroItem > 0) base = Round2(base + base * it.PctMargemLucroItem / 100);
            linha.Define("BASE_ICMSRET_ARESSARCIR", base);
            st.somaBaseICMSRetARessarcir += base;
        }
        if (n.Valor("VAL_BASE_ICM_RETIDO") > 0 && it.Tributado) {
            // Read back from the row: it is the base just defined above, or the one the row
            // already held when the header has a retained base but no retained value.
            const double base = linha.Valor("BASE_ICMSRET_ARESSARCIR");
            double valor = Round2(base * it.PctICMSRet / 100 - it.Vlr_ICMS / 100) - it.Vlr_ICMFreteSeg / 100;
            if (NaoTiraICMSFretePF(ctx) && p.Soma_FretePF_ICMRet) valor -= it.Vlr_ICMS_FretePF / 100;
            linha.Define("VALOR_ICMSRET_ARESSARCIR", valor);
            st.somaICMSRetARessarcir += valor;
        }
        // GravaICMSRetidoItem writes these same fields from the list, so whichever of the two runs
        // later decides what the row holds.
        linha.Define("VAL_BASE_ICM_RETIDO", 0.0);
        linha.Define("VAL_ICMS_RETIDO", 0.0);
        if (RegimeEspecialST(ctx)) linha.Define("DESCONTO_ICMS_RETIDO", linha.Valor("VALOR_ICMSRET_ARESSARCIR"));
        linha.Grava(ctx.conexao);
    }
}

// ---------------------------------------------------------------------------
// Item write pass

void GravaICMSRetidoItem(ContextoNotaEntrada& ctx, const RItemLista& it, RegistroNota& linha) {
    // Only fills the row; saving it is left to the caller. GravaICMSRetidoUnitarioItem reads these
    // retained fields from the row, so it must come after this.
    linha.Define("VAL_BASE_ICM_RETIDO", it.Vlr_Base_ICMS_RT);
    linha.Define("VAL_ICMS_RETIDO", it.Vlr_ICMS_RT);
    if (RegimeEspecialST(ctx)) linha.Define("DESCONTO_ICMS_RETIDO", it.Vlr_ICMS_RT);
    linha.Define("BASE_ICMSRET_ARECOLHER", it.vlr_base_ICMSRET_ARecol);
    linha.Define("VALOR_ICMSRET_ARECOLHER", it.vlr_ICMSRET_ARecol);

    const double aliquota = ctx.geral.BuscaAliquotaFCPSTARecolher(
        ctx.empresa, ctx.revenda, linha.Inteiro("CODFISCAL_OPERACAO"), ctx.nota.Texto("UF_CLIENTE"));
    const double base = it.vlr_base_ICMSRET_ARecol;
    // FCP to collect needs a rate, a base to collect and the row's own flag. A base of 1020.60 at
    // 2% gives 20.41.
    if (aliquota > 0 && base > 0 && linha.Texto("TEM_ICMSRET_ARECOLHER") == "S") {
        linha.Define("ALIQ_FCP_ST_ARECOLHER", aliquota);
        linha.Define("VAL_BCFCP_ST_ARECOLHER", base);
        linha.Define("VAL_FCP_ST_ARECOLHER", R2(base * aliquota / 100));
    } else {
        // Zeros are written explicitly so that values from an earlier consolidation do not survive
        // on the row.
        linha.Define("ALIQ_FCP_ST_ARECOLHER", 0.0);
        linha.Define("VAL_BCFCP_ST_ARECOLHER", 0.0);
        linha.Define("VAL_FCP_ST_ARECOLHER", 0.0);
    }
    linha.Define("VAL_BC_FCP", it.ValBCFCP);
    linha.Define("ALIQ_ICMS_COMB_POBRE", it.AliqICMSCombPobre);
    linha.Define("VAL_ICMS_COMB_POBREZA", it.ValICMSCombPobreza);
    linha.Define("VAL_BCFCP_ST", it.Val_BCFCPST);
    linha.Define("ALIQ_FCP_ST", it.Aliq_FCPST);
    linha.Define("VAL_FCP_ST", it.Vlr_FCPST);
}

// Takes its amounts from the row, not from the list item, and leaves the saving to the caller.
void GravaICMSRetidoUnitarioItem(ContextoNotaEntrada& ctx, const RItemLista& it, RegistroNota& linha) {
    (void)it;
    const ParametrosNotaEntrada& p = ctx.parametros;

    // Default margin of a substituted row.
    if (p.GravarDados && linha.Valor("VAL_ICMS_RETIDO") > 0 && linha.Valor("PCT_MARGEM_LUCRO_ITEM") == 0)
        linha.Define("PCT_MARGEM_LUCRO_ITEM", p.Margem_Lucro);

    // Per-unit retained values kept for later sales: the row's, or the share
    // of what the branch's stock of the part carries.
    linha.Define("VAL_ICMS_RETIDO_UNITARIO_AUX", linha.Valor("VAL_ICMS_RETIDO"));
    linha.Define("BASE_ICMS_RETIDO_UNITARIO_AUX", linha.Valor("VAL_BASE_ICM_RETIDO"));
    // Only a row without a retained base looks at the stock. The amounts cover the row's whole
    // quantity: 5 units against a stock of 20 carrying 200 of retained ICMS give 5 * 200 / 20 =
    // 50.
    if (linha.Valor("BASE_ICMS_RETIDO_UNITARIO_AUX") == 0) {
        auto estoque =
            ctx.conexao
                .Query(
                    "select VAL_ICMS_RETIDO, BASE_ICMS_RETIDO, QTD_CONTABIL from PEC_ITEM_REVENDA "
                    "where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                    {{"Empresa", ctx.empresa}, {"Revenda", ctx.revenda}, {"Item", linha.Inteiro("ITEM_ESTOQUE")}})
                .FirstRow();
        if (estoque) {
            const double valor = (*estoque)["VAL_ICMS_RETIDO"].AsFloat();
            const double base = (*estoque)["BASE_ICMS_RETIDO"].AsFloat();
            const double contabil = (*estoque)["QTD_CONTABIL"].AsFloat();
            // The quantity test also guards the division. When either test fails, the row's own
            // values, defined above, remain.
            if (valor > 0 && contabil > 0) {
                const double quantidade = linha.Valor("QUANTIDADE");
                linha.Define("VAL_ICMS_RETIDO_UNITARIO_AUX", R2(quantidade * valor / contabil));
                linha.Define("BASE_ICMS_RETIDO_UNITARIO_AUX", R2(quantidade * base / contabil));
            }
        }
    }

    // A return from a Simples Nacional customer under CST 900 keeps none.
    const std::string tipo = ctx.tipoTransacaoRow ? ctx.tipoTransacaoRow->Texto("TIPO") : std::string();
    if (tipo == "E" && ctx.subtipoTransacao == "D" && linha.Valor("VAL_ICMS_RETIDO_UNITARIO_AUX") > 0 &&
        kdt::Trim(linha.Texto("CST_NF_ENTRADA")) == "900") {
        // A null enrolment and a customer that is not found both count as N, and the values are
        // kept.
        const std::string simples =
            ctx.conexao
                .Query("select coalesce(ENQUADRADO_NO_SIMPLES, 'N') from FAT_CLIENTE where CLIENTE = :Cliente",
                       {{"Cliente", ctx.nota.Campo("CLIENTE").AsInt64()}})
                .OptionalScalar<std::string>()
                .value_or("N");
        if (kdt::Trim(simples) == "S") {
            linha.Define("VAL_ICMS_RETIDO_UNITARIO_AUX", 0.0);
            linha.Define("BASE_ICMS_RETIDO_UNITARIO_AUX", 0.0);
        }
    }

    // Substitution not highlighted on the invoice.
    if (p.GravarDados) {
        // These fields are read and then overwritten with the difference, so this must run once
        // per freshly loaded row. With a retained base of 1000 and 400 in the field the first run
        // stores 600; a second would store 400 again.
        const double baseND = linha.Valor("BASEST_NAO_DESTACADO");
        const double valorND = linha.Valor("VALORST_NAO_DESTACADO");
        const double baseRet = linha.Valor("VAL_BASE_ICM_RETIDO");
        const double valorRet = linha.Valor("VAL_ICMS_RETIDO");
        double novaBase = 0, novoValor = 0;
        // With either pair entirely zero there is nothing to compare, and both results stay at
        // zero.
        if (!((baseND == 0 && valorND == 0) || (baseRet == 0 && valorRet == 0))) {
            novaBase = R2(baseRet - baseND);
            novoValor = R2(valorRet - valorND);
            // Base and value go together: if one difference vanishes, the other is dropped too.
            if (Zero(novaBase) || Zero(novoValor)) novaBase = novoValor = 0;
        }
        linha.Define("BASEST_NAO_DESTACADO", novaBase);
        linha.Define("VALORST_NAO_DESTACADO", novoValor);
    }
}

// ---------------------------------------------------------------------------
// Header totals

void AvisaICMSRetARecolher(ContextoNotaEntrada& ctx) {
    // The sum is fed by the third pass and by ReconciliaICMSRetido, so the warning is only
    // complete after both.
    if (ctx.stARecolherDoXml && ctx.stPisCofins.somaICMSRetARecolherXml > 0)
        ctx.Mensagem("mtWarning#$#Esta Nota Fiscal terá ICMS Retido a Recolher a ser pago ao Sefaz.");
}

// Spreads the header's pair over the rows by their share of totalMercadoria, then gives the
// rounding remainder to the first row. A value of 100.00 over three equal rows gives 33.33 each,
// and the first ends with 33.34.
void RateiaICMSRetidoPFItens(ContextoNotaEntrada& ctx, double totalMercadoria) {
    const double baseCabecalho = ctx.nota.Valor("BASE_ICMS_RETIDO_PF");
    const double valorCabecalho = ctx.nota.Valor("VAL_ICMS_RETIDO_PF");
    double somaBase = 0, somaValor = 0;
    for (RegistroNota& linha : ctx.itens) {
        const double share = Parte(linha.Valor("VAL_TOTAL_NOTA_ITEM"), totalMercadoria);
        const double base = Round2(share * baseCabecalho);
        const double valor = Round2(share * valorCabecalho);
        linha.Define("BASE_ICMS_RETIDO_PF", base);
        linha.Define("VAL_ICMS_RETIDO_PF", valor);
        // The cost is increased, not replaced, so a second run over the same rows would add the
        // amount again.
        linha.Define("VAL_CUSTO_MEDIO", linha.Valor("VAL_CUSTO_MEDIO") + valor);
        linha.Grava(ctx.conexao);
        somaBase += base;
        somaValor += valor;
    }
    // When nothing was spread, as with a zero total, the remainder is forced to zero; otherwise
    // the first row would receive the whole header value.
    const double restoBase = somaBase > 0 ? R2(baseCabecalho - somaBase) : 0;
    const double restoValor = somaValor > 0 ? R2(valorCabecalho - somaValor) : 0;
    if ((restoBase == 0 && restoValor == 0) || ctx.itens.empty()) return;
    RegistroNota& primeira = ctx.itens.front();
    if (restoBase != 0) primeira.Define("BASE_ICMS_RETIDO_PF", primeira.Valor("BASE_ICMS_RETIDO_PF") + restoBase);
    // The first row's cost follows its value, so the cost increases also add up to the header. The
    // row is saved a second time below because the loop stored it before the remainder was known.
    if (restoValor != 0) {
        primeira.Define("VAL_ICMS_RETIDO_PF", primeira.Valor("VAL_ICMS_RETIDO_PF") + restoValor);
        primeira.Define("VAL_CUSTO_MEDIO", primeira.Valor("VAL_CUSTO_MEDIO") + restoValor);
    }
    primeira.Grava(ctx.conexao);
}

// ---------------------------------------------------------------------------

double BuscaPctAcrescimoCargaTributaria(ContextoNotaEntrada& ctx, int Empresa, int Revenda, const std::string& UF,
                                        const std::string& TipoTransacao, int CodTributacao, std::int64_t Cliente) {
    // Every failure ends in 0, which CalculaICMSRetidoItem takes as "no increase" and answers with
    // the Aliq_ICMS_Aux_Outros rate: unknown customer, no matching reference or a null percentage.
    auto cliente =
        ctx.conexao
            .Query("select UF_ENTREGA, CATEGORIA from FAT_CLIENTE where CLIENTE = :Cliente", {{"Cliente", Cliente}})
            .FirstRow();
    if (!cliente) return 0;
    // The customer's delivery state wins over the one passed in, which is used only when the
    // former is null or blank.
    std::string uf = (*cliente)["UF_ENTREGA"].IsNull() ? std::string() : kdt::Trim((*cliente)["UF_ENTREGA"].AsString());
    if (uf.empty()) uf = kdt::Trim(UF);
    const int categoria = (*cliente)["CATEGORIA"].IsNull() ? 0 : (*cliente)["CATEGORIA"].AsInteger();
    // max() returns one row even when nothing matches, with a null in it, hence the null test
    // below. If several references match, the highest percentage applies.
    auto pct = ctx.conexao
                   .Query(
                       "select max(PCT_ACRES_CARGATRIB) from FAT_REF_CODIGO_FISCAL where EMPRESA = :Empresa and "
                       "REVENDA = :Revenda and CATEGORIA = :Categoria and CODIGO_TRIBUTACAO = :Tributacao and "
                       "TIPO_TRANSACAO = :TipoTransacao and UF = :UF",
                       {{"Empresa", Empresa},
                        {"Revenda", Revenda},
                        {"Categoria", categoria},
                        {"Tributacao", CodTributacao},
                        {"TipoTransacao", TipoTransacao},
                        {"UF", uf}})
                   .OptionalScalarValue();
    return pct && !pct->IsNull() ? pct->AsFloat() : 0;
}

}  // namespace dms::notaentrada
