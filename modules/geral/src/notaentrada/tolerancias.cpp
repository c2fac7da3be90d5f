// Header-versus-items checks within the branch's tolerance, the item share,
// the apportionment of the discount, desonerated ICMS and accessory amounts
// in the second pass, and their remainders.
#include <cmath>
#include <initializer_list>
#include <string>

#include "arredondamento.h"
#include "dms/db/connection.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "nota_entrada.h"

namespace dms::notaentrada {

namespace {

// The placeholders are filled by position: informed value, computed value, then the field label.
// Rewording the text must keep that order, because both Confere and AjustaDiferenca build it from
// the same list.
const char* const kTextoBloqueio =
    "A Diferença entre o valor informado [%s] e o valor calculado [%s] do campo [%s] é maior que o "
    "permitido.\r\n\r\nConsolidação não será executada!";
// Takes a fourth placeholder after the three of the blocking text: the word Informado or
// Calculado, naming the side that PrevaleceInformado picks.
const char* const kTextoAviso =
    "A Diferença entre o valor informado [%s] e o valor calculado [%s] do campo [%s] é maior que o "
    "permitido.\r\nSerá considerado o valor [%s], conforme parâmetro [Tratar diferenças de valores na entrada "
    "de peças pelo valor:] em Peças - Parâmetros, aba [Compras].";

// The check of ConfereDiferencaTolerancia; enviou tells whether a message went.
bool Confere(ContextoNotaEntrada& ctx, const std::string& rotulo, bool avisa, double& diferenca, double calculado,
             double informado, bool& enviou) {
    enviou = false;
    // The sign matters to callers: positive means the header holds more than was computed, so
    // adding the difference to an item closes the gap. The rounding comes first, so noise below a
    // cent is not treated as a difference.
    diferenca = R2(informado - calculado);
    const std::string bloqueio =
        "mtWarning#$#" + Preenche(kTextoBloqueio, {Valor(informado), Valor(calculado), rotulo});
    // The 0.0001 margin absorbs floating-point noise, so a difference equal to the tolerance still
    // counts as within it. With a tolerance of 0.02, a gap of 0.02 passes here, while 0.05 leaves
    // 0.03 and takes this branch.
    if (std::fabs(diferenca) - ctx.toleraEntrada > 0.0001) {
        // Without avisa nothing is sent here, even under the block flag. enviou then stays false,
        // which is how AjustaDiferenca knows it must still send the blocking text itself.
        if (avisa) {
            if (BloqueiaDiferencas(ctx))
                ctx.Mensagem(bloqueio);
            else
                ctx.Mensagem("mtWarning#$#" +
                             Preenche(kTextoAviso, {Valor(informado), Valor(calculado), rotulo,
                                                    PrevaleceInformado(ctx) ? "Informado" : "Calculado"}));
            enviou = true;
        }
        return true;
    }
    // A difference within the tolerance is still reported as true, so that the caller can move the
    // odd cents onto an item. Under the block flag the tolerance gives no leeway: the blocking
    // text goes out whatever avisa says.
    if (diferenca != 0) {
        if (BloqueiaDiferencas(ctx)) {
            ctx.Mensagem(bloqueio);
            enviou = true;
        }
        return true;
    }
    return false;
}

// Share of an amount in a total (0 on an empty total).
double Parte(double valor, double total) { return std::fabs(total) <= 0.000001 ? 0 : valor / total; }

// Turns the recorded position of the greatest value into the item that receives a remainder. The
// result is null when no item was recorded or the position lies outside the list, and callers then
// move nothing. The pointer goes into ctx.lista, so the list must not be resized while it is in
// use.
RItemLista* Recebe(ContextoNotaEntrada& ctx, const MaiorItem& maior) {
    if (maior.indice < 0 || static_cast<std::size_t>(maior.indice) >= ctx.lista.size()) return nullptr;
    return &ctx.lista[static_cast<std::size_t>(maior.indice)];
}

}  // namespace

// The position in this table is also the index into somaIBSCBS and the number used by kOrdemAviso
// in SegundaPassagem, so reordering or inserting a row means changing that order list too. Header
// and item column names differ in one row, VAL_VNFTOT_REF_TRIB against VAL_VITEM_REF_TRIB.
const std::array<CampoIBSCBS, 19>& CamposIBSCBS() {
    static const std::array<CampoIBSCBS, 19> campos{{
        {"BASE_CBSIBS", "BASE_CBSIBS", &RItemLista::BaseCBSIBS, "Valor da base do CBS / IBS"},
        {"VAL_IBS_MUNICIPAL", "VAL_IBS_MUNICIPAL", &RItemLista::ValIBSMunicipal, "Valor da Valor do IBS Municipal"},
        {"VAL_IBS_ESTADUAL", "VAL_IBS_ESTADUAL", &RItemLista::ValIBSEstadual, "Valor da Valor do IBS Estadual"},
        {"VAL_CBS", "VAL_CBS", &RItemLista::ValCBS, "Valor da Valor do CBS"},
        {"VAL_IBS_ISENTO", "VAL_IBS_ISENTO", &RItemLista::ValIBSIsento, "Valor da Valor do IBS Isento"},
        {"VAL_CBS_ISENTO", "VAL_CBS_ISENTO", &RItemLista::ValCBSIsento, "Valor da Valor do CBS Isento"},
        {"BASE_IS", "BASE_IS", &RItemLista::BaseIS, "Valor da base do IS"},
        {"VAL_IS", "VAL_IS", &RItemLista::ValsIS, "Valor do IS"},
        {"VDIFCBS", "VDIFCBS", &RItemLista::ValDifCBS, "Valor de diferimento do CBS"},
        {"VDIFIBSUF", "VDIFIBSUF", &RItemLista::ValDifIBSEstadual, "Valor de diferimento do IBS Estadual"},
        {"VDIFIBSMUN", "VDIFIBSMUN", &RItemLista::ValDifIBSMunicipal, "Valor de diferimento do IBS Municipal"},
        {"VAL_TRIBIBSUF_REG", "VAL_TRIBIBSUF_REG", &RItemLista::ValTribIbsUfReg,
         "Valor de tributação IBS estadual regular"},
        {"VAL_TRIBIBSMUN_REG", "VAL_TRIBIBSMUN_REG", &RItemLista::ValTribIbsMunReg,
         "Valor de tributação IBS municipal regular"},
        {"VAL_TRIBCBS_REG", "VAL_TRIBCBS_REG", &RItemLista::ValTribCbsReg, "Valor de tributação CBS regular"},
        {"VAL_TRIBIBSUF_GOV", "VAL_TRIBIBSUF_GOV", &RItemLista::ValTribIbsUfGov,
         "Valor de tributação IBS estadual governamental"},
        {"VAL_TRIBIBSMUN_GOV", "VAL_TRIBIBSMUN_GOV", &RItemLista::ValTribIbsMunGov,
         "Valor de tributação IBS municipal governamental"},
        {"VAL_TRIBCBS_GOV", "VAL_TRIBCBS_GOV", &RItemLista::ValTribCbsGov, "Valor de tributação CBS governamental"},
        {"VAL_VNFTOT_REF_TRIB", "VAL_VITEM_REF_TRIB", &RItemLista::ValVItemRefTrib, "Valor VNFTOT "},
        {"VAL_IBS", "VAL_IBS", &RItemLista::ValIBS, "Valor do IBS"},
    }};
    return campos;
}

// --- tolerances ----------------------------------------------------------------

bool BloqueiaDiferencas(const ContextoNotaEntrada& ctx) {
    // With no parts parameter loaded, differences do not block.
    return ctx.parametroPecas && ctx.parametroPecas->Texto("BLOQ_ENT_S_ICMS_OU_ICMSRETIDO") == "S";
}

bool PrevaleceInformado(const ContextoNotaEntrada& ctx) {
    // A missing parameter record or a null column counts as the informed value prevailing. A
    // filled column must hold exactly "I" for that; other content lets the computed value prevail.
    if (!ctx.parametroPecas || ctx.parametroPecas->Nulo("DIFERENCA_INFORMADO_CALCULADO")) return true;
    return ctx.parametroPecas->Texto("DIFERENCA_INFORMADO_CALCULADO") == "I";
}

bool ConfereDiferencaTolerancia(ContextoNotaEntrada& ctx, const std::string& rotulo, bool avisa, double& diferenca,
                                double calculado, double informado) {
    // Confere demands this flag, but only AjustaDiferenca acts on it, so it is dropped here.
    bool enviou = false;
    return Confere(ctx, rotulo, avisa, diferenca, calculado, informado, enviou);
}

bool ConfereDiferencaSomaItens(ContextoNotaEntrada& ctx, const std::string& rotulo, double& diferenca, double somado,
                               double informado) {
    diferenca = R2(informado - somado);
    const bool maior = std::fabs(diferenca) - ctx.toleraEntrada > 0.0001;
    if (maior)
        ctx.Mensagem("mtWarning#$#" +
                     Preenche("Existe Diferença entre o valor informado [%s] e o valor somado [%s] do campo [%s]. "
                              "Será considerado o valor da soma dos itens!",
                              {Valor(informado), Valor(somado), rotulo}));
    // Cleared after the message is built, so a caller that adds the difference to an item changes
    // nothing. The return value tells only whether the gap went beyond the tolerance.
    diferenca = 0;
    return maior;
}

bool VerificaAjusteNegativo(ContextoNotaEntrada& ctx, const std::string& rotulo, double novoValor, double diferenca) {
    // Zero is accepted; only a value below it is refused. This routine reports and sets the error
    // flag but does not throw, which is left to ConfereAjusteNegativo.
    if (novoValor >= 0) return false;
    ctx.Mensagem("mtWarning#$#" + Preenche("O Valor da diferença [%s] ajustado no campo [%s], deixou o mesmo "
                                           "negativo [%s].\r\nConsolidação não será executada!",
                                           {Valor(diferenca), rotulo, Valor(novoValor)}));
    ctx.pNotaEntradaErro = true;
    return true;
}

double AjustaDiferenca(ContextoNotaEntrada& ctx, const std::string& rotulo, bool avisa, double calculado,
                       double informado, bool moveSempre) {
    double diferenca = 0;
    bool enviou = false;
    if (!Confere(ctx, rotulo, avisa, diferenca, calculado, informado, enviou)) return 0;
    // Reached only when Confere found a nonzero difference, so under the block flag a single cent
    // ends the consolidation here.
    if (BloqueiaDiferencas(ctx)) {
        // A blocked difference always ends with the blocking text, also on a
        // row that sends no warning of its own.
        const std::string texto =
            "mtWarning#$#" + Preenche(kTextoBloqueio, {Valor(informado), Valor(calculado), rotulo});
        if (!enviou) ctx.Mensagem(texto);
        ctx.pNotaEntradaErro = true;
        throw Recusa{texto};
    }
    // With 100.00 informed and 99.98 computed, this returns 0.02 when the informed value prevails.
    // When the computed value prevails it returns 0, unless moveSempre is set.
    return PrevaleceInformado(ctx) || moveSempre ? diferenca : 0;
}

void ConfereAjusteNegativo(ContextoNotaEntrada& ctx, const std::string& rotulo, double novoValor, double diferenca) {
    // The message has already been sent by the check, so the exception only carries the same text
    // to whoever catches it. Callers run this after changing the item, which means the item
    // already holds the negative value when the exception leaves.
    if (VerificaAjusteNegativo(ctx, rotulo, novoValor, diferenca))
        throw Recusa{"mtWarning#$#" + Preenche("O Valor da diferença [%s] ajustado no campo [%s], deixou o mesmo "
                                               "negativo [%s].\r\nConsolidação não será executada!",
                                               {Valor(diferenca), rotulo, Valor(novoValor)})};
}

// --- first pass ------------------------------------------------------------------

void RateioItemCarga(ContextoNotaEntrada& ctx, RItemLista& item) {
    auto& e = ctx.toleranciasIcms;
    const RegistroNota& n = ctx.nota;
    // A fraction, not a percentage: an item of 200.00 with a discount of 20.00, in an invoice of
    // 1000.00 with a discount of 100.00, gets 180 / 900 = 0.2. It must be computed before
    // SegundaPassagem, which turns Vlr_Desc into cents. A net total of about zero gives a share of
    // 0.
    item.Pct_Item = Parte(item.Vlr_Total - item.Vlr_Desc, n.Valor("TOT_MERCADORIA") - n.Valor("VALDESCONTO"));
    item.Vlr_FretePF = Round0Up(n.Valor("VAL_FRETE_PF") * item.Pct_Item * 100);
    // Cut to whole cents, whereas the freight above is rounded. With 10.00 over three equal shares
    // each item gets 333, and the missing cent is placed by SegundaPassagem in adjust mode.
    item.Vlr_ICMS_FretePF = kdt::Trunca(n.Valor("VAL_ICMS_FRETE_PF") * item.Pct_Item * 100, 0);
    e.somaFretePF += item.Vlr_FretePF;
    e.somaICMSFretePF += item.Vlr_ICMS_FretePF;
}

// --- header checks ---------------------------------------------------------------

void VerificaTotaisCabecalho(ContextoNotaEntrada& ctx) {
    auto& e = ctx.toleranciasIcms;
    RegistroNota& n = ctx.nota;
    const ParametrosNotaEntrada& p = ctx.parametros;

    // The header's accessory ICMS as read, for the remainders of the ICMS pass.
    e.icmsAcessoriosNota = n.Valor("VAL_ICMS_FRETE") + n.Valor("VAL_ICMS_SEGURO") + n.Valor("VAL_ICMS_ENC_FINANCEIRO") +
                           n.Valor("VAL_ICMS_EMBALAGEM");
    e.icmsAcessoriosLido = true;

    // The item sums replace the header totals and are written at once, so the comparisons of the
    // other branch have nothing to compare and are skipped.
    if (p.ImprimeNota) {
        n.Define("TOT_IPI", e.somaIPI);
        n.Define("TOT_MERCADORIA", e.somaMercadoria);
        n.Grava(ctx.conexao);
    } else if (p.PAjustarDiferencas) {
        const double total = n.Valor("TOT_MERCADORIA");
        // The limit is fixed and does not use the branch's tolerance: a gap of one cent leaves
        // 0.001 after the subtraction and refuses the invoice, while 0.009 or less passes.
        if (std::fabs(e.somaMercadoria - total) - 0.009 > 1e-9)
            ctx.Recusar("mtError#$#" + Preenche("Atenção! Total de Mercadorias Informado: [%s].\r\nTotal de "
                                                "Mercadorias Calculado: [%s].\r\nConsolidação não será executada!",
                                                {kdt::FormatFloat("###,###,##0.00", total),
                                                 kdt::FormatFloat("###,###,##0.00", e.somaMercadoria)}));
        const double ipi = n.Valor("TOT_IPI");
        // IPI is compared only when the header asks for it to be calculated.
        if (n.Sim("CALCULAR_IPI") && std::fabs(e.somaIPI - ipi) - 0.009 > 1e-9)
            ctx.Recusar("mtError#$#" + Preenche("Atenção! Total de IPI Informado: [%s].\r\nTotal de IPI Calculado: "
                                                "[%s].\r\nConsolidação não será executada!",
                                                {kdt::FormatFloat("###,###,##0.00", ipi),
                                                 kdt::FormatFloat("###,###,##0.00", e.somaIPI)}));
    }

    e.descontoNota = n.Valor("VALDESCONTO");
    // For a returned invoice the discount summed from the item rows takes precedence over the
    // header's, unless that sum is zero.
    if (p.Nota_Devolvida && e.somaDescontoDevolvido != 0) e.descontoNota = e.somaDescontoDevolvido;

    const double quantidades = n.Valor("TOT_QUANTIDADES");
    // A header with no quantity, or one of at most 0.01, is not checked. Both sides are rounded to
    // two decimals first, so accumulated floating-point noise cannot cause a refusal.
    if (p.PAjustarDiferencas && !p.ImprimeNota && quantidades > 0.01 &&
        Round2Up(quantidades) != Round2Up(e.somaQuantidade))
        ctx.Recusar("mtError#$#" + Preenche("Foram informadas [%s] quantidades e totalizadas [%s]!\r\nConsolidação "
                                            "não será executada!",
                                            {kdt::FormatFloat("###,##0", quantidades),
                                             kdt::FormatFloat("###,##0", e.somaQuantidade)}));
}

// --- second pass -----------------------------------------------------------------

void SegundaPassagem(ContextoNotaEntrada& ctx) {
    auto& e = ctx.toleranciasIcms;
    RegistroNota& n = ctx.nota;
    const ParametrosNotaEntrada& p = ctx.parametros;
    const double totMercadoria = n.Valor("TOT_MERCADORIA");
    const double desonNota = n.Valor("VAL_ICMS_COMO_DESCONTO");
    const double frete = n.Valor("VAL_FRETE"), seguro = n.Valor("VAL_SEGURO"), embalagem = n.Valor("VAL_EMBALAGEM"),
                 encargos = n.Valor("VAL_ENCARGOS_FINANCEIROS");
    const auto& campos = CamposIBSCBS();

    for (std::size_t i = 0; i < ctx.lista.size(); ++i) {
        RItemLista& it = ctx.lista[i];
        // On equal shares the first item in the list stays the receiver, which keeps the placement
        // of remainders repeatable.
        e.maiorItem.Considera(i, it.Pct_Item);

        // Discount.
        if (it.Vlr_Desc == 0) {
            // Only an item without its own discount gets here. Type 1, or a non-negative type on
            // an invoice without discount, uses the item's percentage: 10% of 250.00 is 25.00.
            // Otherwise the invoice discount is shared by gross value: 50.00 on a total of 1000.00
            // gives that item 12.50.
            if (p.Tipo_Desconto == 1 || (p.Tipo_Desconto >= 0 && e.descontoNota == 0))
                it.Vlr_Desc = Round2Up(Round2(R2(it.PctDesc / 100 * Round2(it.Vlr_Total))));
            else
                it.Vlr_Desc = Round2Up(e.descontoNota * Parte(it.Vlr_Total, totMercadoria));
        }
        it.Vlr_Desc = Round2Up(it.Vlr_Desc);
        e.somaDesconto += it.Vlr_Desc;
        // The unit changes here: the sum above stays in currency, while the item's discount is in
        // cents from now on, so 12.50 becomes 1250. Running this pass twice over the same list
        // would scale it again.
        it.Vlr_Desc = Round0Up(it.Vlr_Desc * 100);
        e.maiorDesconto.Considera(i, it.Vlr_Desc);

        // Simples Nacional credit.
        e.somaCreditoSimples += it.Val_Credito_ICMS_Simples_Nac;
        e.maiorCredito.Considera(i, it.Val_Credito_ICMS_Simples_Nac);

        // Desonerated ICMS.
        if (desonNota <= 0) {
            it.Vlr_ICMS_Desonerado = 0;
        } else if (ctx.consideraICMSSTXml) {
            // In this mode the item's own value is kept as read, and only positive values enter
            // the sum.
            if (it.Vlr_ICMS_Desonerado > 0) e.somaDesonerado += it.Vlr_ICMS_Desonerado;
        } else {
            // Adjust mode recomputes the share even when the item brought a value; otherwise only
            // items without a positive value are filled in.
            if (it.Vlr_ICMS_Desonerado <= 0 || p.PAjustarDiferencas)
                it.Vlr_ICMS_Desonerado = Round2Up(Parte(it.Vlr_Total, totMercadoria) * desonNota);
            e.somaDesonerado += it.Vlr_ICMS_Desonerado;
        }

        // Accessories in cents.
        if (p.UsarEsteVlrFreteRateio) {
            // The header amounts are spread by Pct_Item and rounded to whole cents: freight of
            // 80.00 with a share of 0.25 gives 2000.
            it.Vlr_Frete = Round0Up(frete * it.Pct_Item * 100);
            it.Vlr_Seguro = Round0Up(seguro * it.Pct_Item * 100);
            it.Vlr_Embalagem = Round0Up(embalagem * it.Pct_Item * 100);
            it.Vlr_Encargos = Round0Up(encargos * it.Pct_Item * 100);
        } else {
            // Here the items keep their own amounts and only change unit, so that the sums and the
            // ICMS base below work in cents on both paths.
            it.Vlr_Frete *= 100;
            it.Vlr_Seguro *= 100;
            it.Vlr_Embalagem *= 100;
            it.Vlr_Encargos *= 100;
        }
        e.somaFrete += it.Vlr_Frete;
        e.somaSeguro += it.Vlr_Seguro;
        e.somaEmbalagem += it.Vlr_Embalagem;
        e.somaEncargos += it.Vlr_Encargos;

        // ICMS base share of the accessories (cents).
        it.Vlr_FSE = 0;
        // Pairs each accessory with the percentage of it that enters the ICMS base. Freight of
        // 2000 cents at 50% adds 1000 to Vlr_FSE, and an accessory whose percentage is zero adds
        // nothing. The amounts must already be in cents.
        const std::pair<double, double> partes[] = {{ctx.pctBaseFrete, it.Vlr_Frete},
                                                    {ctx.pctBaseSeguro, it.Vlr_Seguro},
                                                    {ctx.pctBaseEncargos, it.Vlr_Encargos},
                                                    {ctx.pctBaseEmbalagem, it.Vlr_Embalagem}};
        for (const auto& [pct, centavos] : partes)
            if (pct > 0.000001) it.Vlr_FSE += pct / 100 * centavos;

        // IBS/CBS.
        for (std::size_t k = 0; k < campos.size(); ++k) e.somaIBSCBS[k] += it.*(campos[k].campo);
    }

    // IBS/CBS header against the items: warnings only, in the order of the
    // header's own form.
    static const int kOrdemAviso[] = {11, 12, 13, 14, 15, 16, 18, 17, 8, 9, 10, 0, 1, 2, 3, 4, 5, 6, 7};
    // The numbers are positions in CamposIBSCBS, so VAL_IBS (18) is reported before
    // VAL_VNFTOT_REF_TRIB (17), and the base and main values come last.
    for (int k : kOrdemAviso) {
        const CampoIBSCBS& c = campos[static_cast<std::size_t>(k)];
        const double informado = n.Valor(c.colunaNota);
        // A header column that is zero or empty is taken as not informed and gives no warning,
        // even when the items carry a value.
        if (informado > 0) {
            double diferenca = 0;
            ConfereDiferencaSomaItens(ctx, c.rotulo, diferenca, e.somaIBSCBS[static_cast<std::size_t>(k)], informado);
        }
    }

    if (p.PAjustarDiferencas && !ctx.somenteValoresXml) {
        // Desonerated ICMS remainder.
        if (desonNota > 0 && desonNota - e.somaDesonerado > 0.001) {
            // Only a shortfall is topped up, not an excess. For 100.00 over three equal items, the
            // shares of 33.33 add up to 99.99 and the first item receives the missing 0.01.
            if (RItemLista* it = Recebe(ctx, e.maiorItem)) {
                const double resto = R2(desonNota - e.somaDesonerado);
                it->Vlr_ICMS_Desonerado += resto;
                e.somaDesonerado += resto;
            }
        }

        // Discount.
        {
            const std::string rotulo = "Valor do Desconto";
            // With discount type 1 the difference is moved even when the computed value prevails,
            // so the items end up matching the header's discount.
            const double d =
                AjustaDiferenca(ctx, rotulo, true, e.somaDesconto, n.Valor("VALDESCONTO"), p.Tipo_Desconto == 1);
            RItemLista* it = Recebe(ctx, e.maiorDesconto);
            if (d != 0 && it) {
                // The item holds cents and the sum holds currency, so a difference of 0.01 adds 1
                // to the item and 0.01 to the sum. The negative check divides by 100 so that its
                // message shows currency.
                it->Vlr_Desc += Round0Up(d * 100);
                e.somaDesconto += d;
                ConfereAjusteNegativo(ctx, rotulo, it->Vlr_Desc / 100, d);
            }
        }

        // Simples Nacional credit.
        {
            const std::string rotulo = "Diferença Simples Nacional";
            // moveSempre is left at its default, so the credit moves only when the informed value
            // prevails.
            const double d =
                AjustaDiferenca(ctx, rotulo, true, e.somaCreditoSimples, n.Valor("VAL_CREDITO_ICMS_SIMPLES_NAC"));
            RItemLista* it = Recebe(ctx, e.maiorCredito);
            if (d != 0 && it) {
                // Unlike the discount, this field stays in currency, so the difference is added
                // without scaling.
                it->Val_Credito_ICMS_Simples_Nac += d;
                e.somaCreditoSimples += d;
                ConfereAjusteNegativo(ctx, rotulo, it->Val_Credito_ICMS_Simples_Nac, d);
            }
        }

        // Accessory remainders onto the item with the largest share.
        if (RItemLista* it = Recebe(ctx, e.maiorItem)) {
            // Only amounts spread from the header in this pass leave a rounding remainder to
            // settle; accessories that came with the items are left as they are.
            if (!ctx.consideraICMSSTXml && p.UsarEsteVlrFreteRateio) {
                // Freight of 100.00 over three equal shares gives 3333 each, so the remainder is
                // 10000 - 9999 = 1 cent. It can also be negative, when the shares were rounded up.
                // The sums receive the same remainder, so they stay equal to the item totals.
                const double rFrete = Round0Up(frete * 100) - e.somaFrete;
                const double rSeguro = Round0Up(seguro * 100) - e.somaSeguro;
                const double rEmbalagem = Round0Up(embalagem * 100) - e.somaEmbalagem;
                const double rEncargos = Round0Up(encargos * 100) - e.somaEncargos;
                it->Vlr_Frete += rFrete;
                it->Vlr_Seguro += rSeguro;
                it->Vlr_Embalagem += rEmbalagem;
                it->Vlr_Encargos += rEncargos;
                e.somaFrete += rFrete;
                e.somaSeguro += rSeguro;
                e.somaEmbalagem += rEmbalagem;
                e.somaEncargos += rEncargos;
            }
            // Outside the condition above because RateioItemCarga spreads these two amounts from
            // the header in every mode, so their remainders have to be settled here as well.
            const double rFretePF = Round0Up(n.Valor("VAL_FRETE_PF") * 100) - e.somaFretePF;
            const double rICMSFretePF = Round0Up(n.Valor("VAL_ICMS_FRETE_PF") * 100) - e.somaICMSFretePF;
            it->Vlr_FretePF += rFretePF;
            it->Vlr_ICMS_FretePF += rICMSFretePF;
            e.somaFretePF += rFretePF;
            e.somaICMSFretePF += rICMSFretePF;
        }
    }

    // Runs in every mode and after the discount remainder was moved, so the invoice discount ends
    // up as the rounded sum of what the items hold.
    e.descontoNota = Round2Up(e.somaDesconto);
}

}  // namespace dms::notaentrada
