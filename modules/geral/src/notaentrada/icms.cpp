// The ICMS of each item of an incoming invoice (normal, deferred, reduced
// base, anticipated, own operation, accessories, imported goods, Simples
// Nacional credit), the accessory remainders after the pass, the
// reconciliation of the ICMS totals with the header and the rate difference.
#include <array>
#include <cmath>
#include <string>

#include "arredondamento.h"
#include "consolidacao.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "nota_entrada.h"

namespace dms::notaentrada {

namespace {

// These values index the four-entry arrays used here, so Centavos, the CodigosAcessorios lists and
// the somaICMS pointers must keep this same order.
enum Acessorio { kFrete = 0, kSeguro = 1, kEncargos = 2, kEmbalagem = 3 };

bool Importada(const ContextoNotaEntrada& ctx) { return ctx.nota.Texto("NOTA_PRODUTO_IMPORTADO") == "S"; }
bool UsaCodigoItem(const ContextoNotaEntrada& ctx) { return ctx.nota.Texto("FRETE_USA_CODTRBUT_ITEM") == "S"; }
bool Reduzida(const ContextoNotaEntrada& ctx) { return ctx.baseCalculoReduzida == "S"; }

// Vlr_Total is in currency units while Vlr_Desc is in cents. A total of 200.00 with Vlr_Desc 1500
// gives 185.00.
double Liquido(const RItemLista& it) { return it.Vlr_Total - it.Vlr_Desc / 100; }

// The ICMS base amount of the item: the gross value for the brand that
// computes on it, the net value otherwise.
double BaseM(const ContextoNotaEntrada& ctx, const RItemLista& it) {
    // Aplicacao may be null. There is then no brand to match and BaseM falls back to the net
    // value.
    const std::string marca = ctx.geral.Aplicacao ? ctx.geral.Aplicacao->Marca() : std::string();
    if (ctx.nota.Texto("BASE_ICMS_RETIDO_BRUTO") == "S" && kdt::Trim(marca) == "RENA") return it.Vlr_Total;
    return Liquido(it);
}

// Items with anticipated ICMS are excluded because step 6 of CalculaICMSItem adds the IPI to their
// own separate base.
bool IPINaBase(const ContextoNotaEntrada& ctx, const RItemLista& it) {
    return ctx.nota.Texto("SOMA_IPI_BASE_ICMS") == "S" && it.Calcula_icms_antecipado != "S";
}

// The amounts stay in cents, in the order of Acessorio. Callers divide by 100 before computing tax
// on them.
std::array<double, 4> Centavos(const RItemLista& it) {
    return {it.Vlr_Frete, it.Vlr_Seguro, it.Vlr_Encargos, it.Vlr_Embalagem};
}

// Codes, rates and base percentages of the four accessories for an item
// (nullptr: the invoice-level ones, when they do not follow the item).
void CodigosAcessorios(ContextoNotaEntrada& ctx, const RItemLista* it) {
    // The result goes into the shared toleranciasIcms, so it describes whichever item or invoice
    // was loaded last. Steps 10 to 12 depend on this call having run for the current item.
    auto& e = ctx.toleranciasIcms;
    const RegistroNota& n = ctx.nota;
    if (it && UsaCodigoItem(ctx)) {
        const double pct = BuscaPctBaseCodigoTributacao(ctx, it->CodTributacao);
        for (std::size_t k = 0; k < 4; ++k) {
            e.codigoAcessorio[k] = it->CodTributacao;
            e.aliqAcessorio[k] = it->AliqICMS;
            e.pctBaseAcessorio[k] = pct;
        }
        e.aliqDiferimentoFrete = it->AliqICMSDiferimento;
        // The item's values have just overwritten the arrays, so the invoice-level set must be
        // read again if it is needed later.
        e.acessoriosNotaLidos = false;
        return;
    }
    // The invoice-level values do not depend on the item. One load serves the whole pass and
    // avoids repeating the operation code queries.
    if (e.acessoriosNotaLidos) return;
    e.acessoriosNotaLidos = true;
    e.codigoAcessorio = {ctx.tributaFrete, ctx.tributaSeguro, ctx.tributaEncargos, ctx.tributaEmbalagem};
    e.aliqAcessorio = {n.Valor("ALIQ_ICMS_FRETE"), n.Valor("ALIQ_ICMS_SEGURO"), n.Valor("ALIQ_ICMS_ENC_FINANCEIRO"),
                       n.Valor("ALIQ_ICMS_EMBALAGEM")};
    e.pctBaseAcessorio = {ctx.pctBaseFrete, ctx.pctBaseSeguro, ctx.pctBaseEncargos, ctx.pctBaseEmbalagem};
    if (!UsaCodigoItem(ctx)) {
        // The freight follows the header's freight operation code.
        const int cfop = n.Nulo("CFOP_ICMS_FRETE") ? 0 : n.Inteiro("CFOP_ICMS_FRETE");
        // A null CFOP_ICMS_FRETE is looked up as code 0. The rate lookup below replaces the
        // ALIQ_ICMS_FRETE taken from the header, leaving zero when the code has no row.
        e.codigoAcessorio[kFrete] = cfop;
        e.pctBaseAcessorio[kFrete] = BuscaPctBaseCodigoTributacao(ctx, cfop);
        BuscaAliquotaDiferimentoICMS(ctx, cfop, e.aliqAcessorio[kFrete], e.aliqDiferimentoFrete);
    }
}

// Returns null when no item was chosen or the index is out of range, so callers must test it. The
// pointer refers into ctx.lista and is valid only while that list is not resized.
RItemLista* Recebe(ContextoNotaEntrada& ctx, const MaiorItem& maior) {
    if (maior.indice < 0 || static_cast<std::size_t>(maior.indice) >= ctx.lista.size()) return nullptr;
    return &ctx.lista[static_cast<std::size_t>(maior.indice)];
}

}  // namespace

// --- helpers ---------------------------------------------------------------------

double CalculaImpostoSobreBase(int decimais, double valor, double aliquota, double somar, double pctBase) {
    (void)decimais;
    // The percentage reduces valor but not somar, which enters the base whole. With valor 1000,
    // pctBase 60, somar 50 and a rate of 18, the base is 600 + 50 = 650 and the tax 117.
    return Round2(R2(aliquota / 100 * (Round2(pctBase / 100 * valor) + somar)));
}

// Returns both results through the references. The tax is taken from the base after it has been
// cut or rounded, so the two printed figures agree with each other. With "N", a base of 61.10 at
// 18 percent gives 10.998, which is cut to 10.99.
void CalculaBaseEValorICMS(const std::string& arredonda, int decimais, double& base, double& valor, double aliquota,
                           double pctBase, double valorItem) {
    base = valorItem * pctBase / 100;
    if (arredonda == "N")
        base = kdt::TruncaValor(base, decimais);
    else
        base = R2(base);
    valor = aliquota / 100 * base;
    if (arredonda == "N")
        valor = kdt::TruncaValor(valor, decimais);
    else
        valor = R2(valor);
}

// Finds the base that already contains its own tax by dividing by one minus the rate. For 820 at
// 18 percent the base is 820 / 0.82 = 1000, whose tax of 180 is what was added. The rate must be
// below 100, or the divisor is no longer positive.
double CalculaBasePorDentro(int decimais, double aliquota, double valor) {
    (void)decimais;
    return Round2(R2(Round2(valor) / ((100 - aliquota) / 100)));
}

// Both outputs are cleared first, so a code without a row yields zero for each. The deferral rate
// is also left at zero unless CALC_ICMS_DIFER_NT201305 is "S", even if the row holds one.
void BuscaAliquotaDiferimentoICMS(ContextoNotaEntrada& ctx, int cfop, double& aliquota, double& aliqDiferimento) {
    aliquota = 0;
    aliqDiferimento = 0;
    auto linha = ctx.conexao
                     .Query(
                         "select ALIQUOTA_ICMS, ALIQ_DIFERIMENTO_ICMS, CALC_ICMS_DIFER_NT201305 "
                         "from FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda "
                         "and CODFISCAL_OPERACAO = :Cfop",
                         {{"Empresa", ctx.empresa}, {"Revenda", ctx.revenda}, {"Cfop", cfop}})
                     .FirstRow();
    if (!linha) return;
    aliquota = (*linha)["ALIQUOTA_ICMS"].AsFloat();
    if (kdt::Trim((*linha)["CALC_ICMS_DIFER_NT201305"].AsString()) == "S")
        aliqDiferimento = (*linha)["ALIQ_DIFERIMENTO_ICMS"].AsFloat();
}

// --- third pass --------------------------------------------------------------------

void CalculaICMSItem(ContextoNotaEntrada& ctx, std::size_t indice) {
    // Must run over ctx.lista in index order, once per item, because the sums in toleranciasIcms
    // build up from call to call and the last item closes the gap against the header.
    // RestosICMSAcessorios and ReconciliaICMS later read those sums and the largest items recorded
    // here.
    auto& e = ctx.toleranciasIcms;
    const RegistroNota& n = ctx.nota;
    const ParametrosNotaEntrada& p = ctx.parametros;
    RItemLista& it = ctx.lista.at(indice);
    const bool ultimo = indice + 1 == ctx.lista.size();
    // When set, the ICMS amounts already on the item are kept, and the steps below classify them
    // instead of computing them.
    const bool considera = ctx.consideraICMSSTXml;
    const bool importada = Importada(ctx);
    const bool reduzida = Reduzida(ctx);
    const bool usaCodigoItem = UsaCodigoItem(ctx);
    const bool ipiNaBase = IPINaBase(ctx, it);
    const double liquido = Liquido(it);
    const double m = BaseM(ctx, it);

    // 1. Start.
    if (!considera && !it.CalcBCICMSCargaTrib) {
        // When this reset is skipped, the kept Vlr_ICMS is still in currency units. It becomes
        // cents further down, as a computed one does.
        it.Vlr_ICMS = 0;
        it.Vlr_Base_ICMS = 0;
        it.Vlr_ICMSDiferido = 0;
    }
    // Step 11 adds to this field accessory by accessory, so it has to start from zero.
    it.Vlr_ICMFreteSeg = 0;
    it.Diferenca_ICMS_Reduzido = 0;
    e.somaFSE += it.Vlr_FSE;

    // 2-4. Cases.
    const bool casoA = p.UsarEstesVlrsICMSOutros && it.OperFiscal == 1 && importada;
    const bool casoB = !casoA && p.EstPecas_ST && it.CalculaSTCargaTrib && it.TemICMSRetARecolher &&
                       it.Vlr_Base_ICMS_RT_IMPORTADO_NFE == 0;
    if (casoA || casoB) {
        it.Vlr_Outros = liquido;
        // An ICMS kept from the row is held in cents like every other item's.
        if (it.Vlr_ICMS != 0) it.Vlr_ICMS = Round0Up(it.Vlr_ICMS * 100);
    } else {
        if (it.OperFiscal == 1) {
            // On a returned invoice, an item whose base came from the tax-load calculation carries
            // no ICMS of its own.
            if (it.CalcBCICMSCargaTrib && p.Nota_Devolvida) {
                it.Vlr_ICMS = 0;
            } else if (!considera || it.ValICMSDiferidoFSEE > 0) {
                // True when the part itself is subject to IPI and the transaction subtype is not
                // "D". The IPI is then left out of the amount passed to the tax calculation below.
                const bool ipiDaPeca = ipiNaBase && ctx.geral.Aplicacao && ctx.geral.Aplicacao->Tributa_IPI_Pecas() &&
                                       ctx.subtipoTransacao != "D" &&
                                       ctx.geral.ItemTributaIPI(ctx.empresa, it.CodigoItemAtual);
                it.Vlr_ICMS = CalculaImpostoSobreBase(2, liquido, it.AliqICMS, ipiNaBase && !ipiDaPeca ? it.Vlr_IPI : 0,
                                                      it.BaseICMS);
                // The deferred share is split off the ICMS just computed. With BaseICMS at 100, an
                // ICMS of 180 and a deferral of 50 percent, 90 is deferred and 90 remains in
                // Vlr_ICMS.
                if (it.AliqICMSDiferimento != 0)
                    it.Vlr_ICMSDiferido =
                        CalculaImpostoSobreBase(2, it.Vlr_ICMS, it.AliqICMSDiferimento, 0, it.BaseICMS);
                it.Vlr_ICMS -= it.Vlr_ICMSDiferido;
            }
            if (!ultimo) {
                // This partial sum is in currency units, as Vlr_ICMS is converted to cents only
                // after this block. Moving the conversion up would break the comparison with
                // VAL_ICMS.
                e.somaICMSParcial += it.Vlr_ICMS;
            } else {
                // The last item absorbs a rounding gap against the header.
                const double icmsNota = n.Valor("VAL_ICMS");
                // If the earlier items total 36.00, the header says 54.02 and the last item
                // computed 18.00, the remainder is 18.02. The 0.02 gap is within five cents, so
                // the item takes 18.02. A wider gap is left for ReconciliaICMS, and the 1e-9
                // absorbs binary error at exactly 0.05.
                if (icmsNota > 0 && it.Vlr_ICMS > 0 && icmsNota > e.somaICMSParcial &&
                    std::fabs(Round2Up(icmsNota - e.somaICMSParcial) - it.Vlr_ICMS) <= 0.05 + 1e-9)
                    it.Vlr_ICMS = icmsNota - e.somaICMSParcial;
            }
        }
        // From here on Vlr_ICMS is in cents, so 18.02 is held as 1802. Vlr_Base_ICMS,
        // Vlr_ICMSDiferido, Vlr_Isento and Vlr_Outros remain in currency units.
        if (it.Vlr_ICMS != 0) it.Vlr_ICMS = Round0Up(it.Vlr_ICMS * 100);

        // 5. Reduced base.
        if (it.OperFiscal == 1 && (reduzida || it.BaseICMS < 100)) {
            double cheia = 0, reduzidaBase = 0;
            if (considera) {
                // The full base is rebuilt with the accessories, converted from cents, and
                // compared with the base kept on the item. The difference is the part that was not
                // taxed.
                cheia = (it.Vlr_Frete + it.Vlr_Seguro + it.Vlr_Encargos + it.Vlr_Embalagem) / 100 + m +
                        (ipiNaBase ? it.Vlr_IPI : 0);
                reduzidaBase = it.Vlr_Base_ICMS;
            } else {
                cheia = ipiNaBase ? it.Vlr_IPI + m : liquido;
                // Holds the full, unreduced base for the difference calculated below. Step 14 may
                // replace it afterwards.
                it.Vlr_Base_ICMS = cheia;
                cheia = Round2(cheia);
                reduzidaBase = Round2(it.BaseICMS / 100 * cheia);
            }
            // The untaxed part goes to one column or the other. With a full base of 1000 and
            // BaseICMS 60, the reduced base is 600 and 400 is booked as other or exempt.
            if (ctx.bcRedIsenOut == "O")
                it.Vlr_Outros = cheia - reduzidaBase;
            else
                it.Vlr_Isento = cheia - reduzidaBase;
            // Here the reduction is expressed as a tax difference, so the untaxed base just booked
            // is cleared. In the example of 1000 reduced to 600 at 18 percent, the full tax is
            // 180, the item's ICMS is 108 and the difference is 72.
            if (reduzida) {
                it.Vlr_Isento = 0;
                it.Vlr_Outros = 0;
                it.Diferenca_ICMS_Reduzido =
                    Round2Up(Round2Up(it.AliqICMS / 100 * it.Vlr_Base_ICMS) - it.Vlr_ICMS / 100);
                e.somaDiferencaReduzido += it.Diferenca_ICMS_Reduzido;
                // Remembers the item that will receive any correction of this total in
                // ReconciliaICMS.
                e.maiorDiferencaReduzido.Considera(indice, it.Diferenca_ICMS_Reduzido);
            }
        }
    }

    // 6. Anticipated ICMS.
    if (it.Calcula_icms_antecipado == "S" && it.Aliq_icms_antecipado_nf_origem > 0 &&
        it.Aliq_icms_antecipado_interna > 0) {
        // The origin tax is always taken on b0, without IPI, while the internal tax may include
        // it. With b0 1000, IPI 100, an internal rate of 18 and an origin rate of 12, the result
        // is 198 - 120 = 78.
        const double b0 =
            it.Vlr_Frete / 100 + liquido + it.Vlr_Seguro / 100 + it.Vlr_Encargos / 100 + it.Vlr_Embalagem / 100;
        double base = b0;
        if (n.Sim("CALCULAR_IPI") && n.Sim("SOMA_IPI_BASE_ICMS")) base += it.Vlr_IPI;
        it.Base_icms_antecipado = base;
        const double interno = base * it.Aliq_icms_antecipado_interna / 100;
        const double origem = b0 * it.Aliq_icms_antecipado_nf_origem / 100;
        // Each term is cut or rounded before the subtraction, which can differ by a cent from
        // treating the difference once. Anything but "S" truncates here, whereas
        // CalculaBaseEValorICMS truncates only on "N".
        it.Val_icms_antecipado = it.ArredICMS != "S" ? Trunc2(interno) - Trunc2(origem) : R2(interno) - R2(origem);
    }

    // 7. Exempt and other.
    if (it.OperFiscal == 2) it.Vlr_Isento = m;
    // This replaces whatever the earlier steps left in Vlr_Outros, and it uses m, so it follows
    // the gross or net choice made by BaseM.
    if (it.OperFiscal == 3) it.Vlr_Outros = m;

    // 8. Own operation carried as other ICMS.
    if (!ctx.somenteValoresXml && it.ICMSRet_por_Subst && p.EstPecas_ST && it.OperFiscal == 3 && !importada) {
        // The item's normal ICMS is emptied and the tax is recorded in the Aux_Outros fields,
        // which are in currency units rather than cents. A positive Valor_ICMS_Aux_Outros is also
        // what lets step 12 add the accessories.
        it.Vlr_ICMS = 0;
        it.Vlr_Base_ICMS = 0;
        if (it.AliqICMS > 0) {
            it.Aliq_ICMS_Aux_Outros = it.AliqICMS;
            if (ipiNaBase) {
                // The IPI is added after the percentage, matching how CalculaImpostoSobreBase
                // treats its extra amount, so base and tax stay consistent.
                it.VlrBase_ICMS_Aux_Outros = Round2(it.BaseICMS / 100 * m) + it.Vlr_IPI;
                it.Valor_ICMS_Aux_Outros = CalculaImpostoSobreBase(2, m, it.AliqICMS, it.Vlr_IPI, it.BaseICMS);
            } else {
                CalculaBaseEValorICMS(it.ArredICMS, 2, it.VlrBase_ICMS_Aux_Outros, it.Valor_ICMS_Aux_Outros,
                                      it.AliqICMS, it.BaseICMS, m);
            }
            e.somaBaseOutrosICMS += it.VlrBase_ICMS_Aux_Outros;
            e.somaValorOutrosICMS += it.Valor_ICMS_Aux_Outros;
        }
    }

    // 9. Accessory codes and rates.
    CodigosAcessorios(ctx, &it);
    const auto centavos = Centavos(it);

    // 10. Accessories following the item's tax code.
    if (usaCodigoItem) {
        // The four accessories share the item's code and rate here, so they are taxed as one
        // amount using the freight entry.
        const double somaCentavos = centavos[0] + centavos[1] + centavos[2] + centavos[3];
        // The item's accessory amounts into the invoice's sums.
        auto somaFSEE = [&] {
            // Called only from the branches that fill the item's fields, so an item without
            // accessories under the computed path adds nothing.
            e.fseeBase += it.BaseICMSFSEE;
            e.fseeICMS += it.ValICMSFSEE;
            e.fseeIsento += it.ValIsentoFSEE;
            e.fseeOutros += it.ValOutrosFSEE;
            e.fseeDiferReduz += it.ValDiferICMSReduzFSEE;
            e.fseeDiferido += it.ValICMSDiferidoFSEE;
        };
        if (!considera) {
            // Holds cents for the moment. It is replaced below by the base in currency units that
            // CalculaICMSFSEE returns.
            it.BaseICMSFSEE = somaCentavos;
            if (it.BaseICMSFSEE > 0) {
                double isento = 0, outros = 0, base = 0, reduz = 0;
                bool subst = false;
                it.ValICMSFSEE = ctx.geral.CalculaICMSFSEE(it.ArredICMS, ctx.baseCalculoReduzida, it.BaseICMSFSEE / 100,
                                                           e.aliqAcessorio[kFrete], e.codigoAcessorio[kFrete], isento,
                                                           outros, base, reduz, subst);
                // Without tax there must be no base either, or the accessory base sum would
                // include untaxed amounts.
                if (it.ValICMSFSEE == 0) base = 0;
                // The accessories follow the item's deferral: the deferred share is removed from
                // their ICMS and kept in its own field.
                if (it.AliqICMSDiferimento != 0) {
                    it.ValICMSDiferidoFSEE =
                        CalculaImpostoSobreBase(2, it.ValICMSFSEE, it.AliqICMSDiferimento, 0, it.BaseICMS);
                    it.ValICMSFSEE -= it.ValICMSDiferidoFSEE;
                }
                it.BaseICMSFSEE = base;
                it.ValIsentoFSEE = isento;
                it.ValOutrosFSEE = outros;
                it.ValDiferICMSReduzFSEE = reduz;
                somaFSEE();
            }
        } else if (!ctx.somenteValoresXml) {
            const double a = somaCentavos / 100;
            // With the item's values kept, the accessories follow its outcome. They are taxed at
            // its rate if it has ICMS, otherwise they are exempt if it has an exempt amount and
            // other if not.
            if (it.Vlr_ICMS <= 0) {
                if (it.Vlr_Isento <= 0)
                    it.ValOutrosFSEE = a;
                else
                    it.ValIsentoFSEE = a;
            } else {
                it.BaseICMSFSEE = a;
                it.ValICMSFSEE = it.AliqICMS / 100 * a;
            }
            somaFSEE();
        }
    }

    // 11. ICMS of each accessory.
    std::array<double, 4> baseAcessorio{};
    if (!considera) {
        // Pointers to the running sums in the order of Acessorio, so that the loop index selects
        // the matching one. These sums are in cents.
        double* somaICMS[] = {&e.icmsFrete, &e.icmsSeguro, &e.icmsEncargos, &e.icmsEmbalagem};
        for (std::size_t k = 0; k < 4; ++k) {
            if (centavos[k] == 0) continue;
            double isento = 0, outros = 0, base = 0, reduz = 0;
            bool subst = false;
            double icms =
                ctx.geral.CalculaICMSFSEE(it.ArredICMS, ctx.baseCalculoReduzida, centavos[k] / 100, e.aliqAcessorio[k],
                                          e.codigoAcessorio[k], isento, outros, base, reduz, subst);
            icms = (k == kFrete || k == kEmbalagem) ? Round2Up(icms) : Round2(icms);
            const double icmsCentavos = Round0Up(icms * 100);
            // Recorded even when subst is set, because step 12 uses a zero base to decide which
            // accessories still need calculating. When the item's values are kept, the whole array
            // stays at zero.
            baseAcessorio[k] = base;
            if (usaCodigoItem) {
                e.acessorio[k].icms += icms;
                e.acessorio[k].base += base;
                e.acessorio[k].isento += isento;
                e.acessorio[k].outros += outros;
                e.acessorio[k].diferReduz += reduz;
            }
            // An accessory flagged as substituted is left out of the item's freight ICMS and of
            // the invoice's accessory sums.
            if (!subst) {
                it.Base_ICMS_FSE += base;
                it.Vlr_ICMFreteSeg += icmsCentavos;
                *somaICMS[k] += icmsCentavos;
            }
        }
    }

    // 12. Own-operation accessories.
    if (it.ICMSRet_por_Subst && p.EstPecas_ST && it.OperFiscal == 3 && it.Valor_ICMS_Aux_Outros > 0 &&
        it.AliqICMS > 0 && !ctx.somenteValoresXml) {
        for (std::size_t k = 0; k < 4; ++k) {
            if (centavos[k] == 0) continue;
            double base = 0, icms = 0;
            // An accessory that already got a base in step 11 adds zero here, which keeps it from
            // being counted twice.
            if (baseAcessorio[k] == 0)
                CalculaBaseEValorICMS(it.ArredICMS, 2, base, icms, e.aliqAcessorio[k], e.pctBaseAcessorio[k],
                                      centavos[k] / 100);
            it.VlrBase_ICMS_Aux_Outros += base;
            it.Valor_ICMS_Aux_Outros += icms;
            e.somaBaseOutrosICMS += base;
            e.somaValorOutrosICMS += icms;
        }
    }

    // 13.
    it.Vlr_Isento = Round2Up(it.Vlr_Isento);
    it.Vlr_Outros = Round2Up(it.Vlr_Outros);

    // 14. ICMS base.
    if (!casoA && !casoB) {
        // Later assignments override earlier ones, so the order of these conditions decides which
        // base wins. Rounding comes last and applies to whichever was chosen.
        if (!importada) {
            const double ipi = ipiNaBase ? it.Vlr_IPI : 0;
            if (it.Tributado && !considera && !it.CalcBCICMSCargaTrib)
                it.Vlr_Base_ICMS = it.BaseICMS / 100 * (liquido + ipi);
            if (n.Sim("CALC_BASE_ICMS_LEI_MG")) it.Vlr_Base_ICMS = n.Valor("IMPOSTO_IMPORTACAO") * it.BaseICMS / 100;
            // The full base is kept because the reduction is already carried by
            // Diferenca_ICMS_Reduzido.
            if (it.OperFiscal == 1 && reduzida && it.BaseICMS < 100) it.Vlr_Base_ICMS = liquido + ipi;
            it.Vlr_Base_ICMS = Round2Up(it.Vlr_Base_ICMS);
        } else {
            // Outside the special cases, an imported item adds zero to the sums of this pass.
            // CalculaICMSImportado must therefore run afterwards, as it fills these fields and
            // adds them to the same totals.
            it.Vlr_Base_ICMS = 0;
            it.Vlr_ICMS = 0;
            it.Vlr_ICMSDiferido = 0;
        }
    }

    // 15. Computed but not printed.
    if (it.CalculaICMSNaogravaNaNF) {
        // Moves the item's ICMS from the printed fields to the auxiliary ones. The base is also
        // added to Vlr_Outros, so the amount still appears among the item's values.
        if (it.Vlr_Base_ICMS > 0) {
            it.VlrBase_ICMS_Aux_Outros += it.Vlr_Base_ICMS;
            e.somaBaseOutrosICMS += it.Vlr_Base_ICMS;
            it.Vlr_Outros += it.Vlr_Base_ICMS;
        }
        if (it.Vlr_ICMS > 0) {
            it.Valor_ICMS_Aux_Outros += it.Vlr_ICMS / 100;
            e.somaValorOutrosICMS += it.Vlr_ICMS / 100;
        }
        // Has to come before AliqICMS is cleared below, or the rate belonging to the moved amount
        // would be lost.
        if (it.VlrBase_ICMS_Aux_Outros > 0 && it.Aliq_ICMS_Aux_Outros == 0) it.Aliq_ICMS_Aux_Outros = it.AliqICMS;
        it.Vlr_Base_ICMS = 0;
        it.Vlr_ICMS = 0;
        it.AliqICMS = 0;
        e.calculaICMSNaoGrava = true;
    }

    // 16. Largest items, Simples Nacional credit, sums.
    e.maiorICMS.Considera(indice, it.Vlr_ICMS);
    e.maiorOutrosICMS.Considera(indice, it.Valor_ICMS_Aux_Outros);
    if (it.Val_Credito_ICMS_Simples_Nac > 0) {
        it.Vlr_ICMS = 0;
        it.Vlr_Base_ICMS = 0;
        it.Vlr_ICMSDiferido = 0;
    }
    e.somaBaseICMS += it.Vlr_Base_ICMS;
    // Vlr_ICMS is in cents and the sum in currency units. Adding after the resets above keeps the
    // totals equal to what the items finally hold.
    e.somaICMS += it.Vlr_ICMS / 100;
    e.somaIsento += it.Vlr_Isento;
    e.somaOutros += it.Vlr_Outros;
    e.somaICMSDiferido += it.Vlr_ICMSDiferido;
    e.somaICMSDiferidoFSEE += it.ValICMSDiferidoFSEE;
    // The last item's rounding mode remains here and is used by RestosICMSAcessorios for the
    // invoice-level amounts.
    e.arredICMSUltimo = it.ArredICMS;
}

void CalculaICMSImportado(ContextoNotaEntrada& ctx, std::size_t indice) {
    if (!Importada(ctx) || ctx.somenteValoresXml) return;
    auto& e = ctx.toleranciasIcms;
    const RegistroNota& n = ctx.nota;
    RItemLista& it = ctx.lista.at(indice);
    const double total = n.Valor("TOT_MERCADORIA");
    // The item's share of the merchandise total, or zero when that total is practically zero,
    // which avoids the division. An item of 250 in a total of 1000 gets 0.25, so customs expenses
    // of 80 contribute 20.
    const double parte = std::fabs(total) <= 0.000001 ? 0 : it.Vlr_Total * 100 / total / 100;
    const double despesas = Round2(n.Valor("VAL_DESP_ADUANEIRA") * parte);
    const double liquido = Liquido(it);
    double bruto = 0;
    // Without a net weight, the customs expenses and the COFINS increase are apportioned from the
    // header by value. With one, the amounts already held on the item are used.
    if (n.Valor("VAL_PESO_LIQUIDO") <= 0) {
        const double majoracao = Round2(n.Valor("VAL_MAJORACAO_COFINS") * parte);
        bruto = liquido + it.Vlr_IPI + it.Imposto_importacao + despesas + it.Val_txsiscomex + it.Val_afrmm + majoracao +
                it.Vlr_PIS / 100 + it.Vlr_COFINS / 100;
    } else {
        bruto = liquido + it.Vlr_IPI + it.Vlr_PIS / 100 + it.Vlr_COFINS / 100 + it.Val_txsiscomex +
                it.Val_desp_aduaneira + it.Val_afrmm + it.Val_majoracao_cofins;
    }
    if (it.Val_Credito_ICMS_Simples_Nac > 0) {
        it.Vlr_Base_ICMS = 0;
        it.Vlr_ICMS = 0;
        it.Vlr_ICMSDiferido = 0;
    } else if (it.AliqICMS > 0) {
        // The ICMS is part of its own base. A gross of 820 at 18 percent gives a base of 1000 and
        // an ICMS of 180, stored as 18000 cents but added to somaICMS as 180. With a zero rate the
        // item and the sums are left alone.
        it.Vlr_Base_ICMS = CalculaBasePorDentro(2, it.AliqICMS, bruto);
        const double icms = CalculaImpostoSobreBase(2, it.Vlr_Base_ICMS, it.AliqICMS, 0, 100);
        it.Vlr_ICMS = Round0Up(icms * 100);
        e.somaBaseICMS += it.Vlr_Base_ICMS;
        e.somaICMS += icms;
    }
}

// --- after the pass ------------------------------------------------------------------

void RestosICMSAcessorios(ContextoNotaEntrada& ctx) {
    // Needs the finished item pass, since it corrects the sums and the largest item found there.
    // Accessories that follow the item's code have no invoice-level remainder to distribute.
    if (UsaCodigoItem(ctx)) return;
    auto& e = ctx.toleranciasIcms;
    const RegistroNota& n = ctx.nota;
    // The flag prevents a second read of the header, which would discard the computed total that
    // replaces a zero further down.
    if (!e.icmsAcessoriosLido) {
        e.icmsAcessoriosNota = n.Valor("VAL_ICMS_FRETE") + n.Valor("VAL_ICMS_SEGURO") +
                               n.Valor("VAL_ICMS_ENC_FINANCEIRO") + n.Valor("VAL_ICMS_EMBALAGEM");
        e.icmsAcessoriosLido = true;
    }
    CodigosAcessorios(ctx, nullptr);
    RItemLista* maior = Recebe(ctx, e.maiorItem);
    struct Resto {
        Acessorio k;
        const char* coluna;
        double* soma;
    };
    // Financial charges have no entry, so their sum stays as the items left it, though it still
    // counts in the total below.
    const Resto restos[] = {{kFrete, "VAL_FRETE", &e.icmsFrete},
                            {kSeguro, "VAL_SEGURO", &e.icmsSeguro},
                            {kEmbalagem, "VAL_EMBALAGEM", &e.icmsEmbalagem}};
    for (const Resto& r : restos) {
        const double valor = n.Valor(r.coluna);
        if (valor == 0) continue;
        double isento = 0, outros = 0, base = 0, reduz = 0;
        bool subst = false;
        const double icms = Round0Up(
            Round2(ctx.geral.CalculaICMSFSEE(e.arredICMSUltimo, ctx.baseCalculoReduzida, valor, e.aliqAcessorio[r.k],
                                             e.codigoAcessorio[r.k], isento, outros, base, reduz, subst)) *
            100);
        // The tax on the whole header amount can differ from the sum of per-item roundings. If the
        // items gave 999 cents and the header amount gives 1000, the largest item receives 1 and
        // the sum becomes 1000.
        if (maior) maior->Vlr_ICMFreteSeg += icms - *r.soma;
        *r.soma = icms;
    }
    const double soma = e.icmsFrete + e.icmsSeguro + e.icmsEncargos + e.icmsEmbalagem;
    // A header without accessory ICMS takes over the computed total, converted from cents.
    // Otherwise the header prevails and the largest item absorbs the gap.
    if (e.icmsAcessoriosNota == 0)
        e.icmsAcessoriosNota = soma / 100;
    else if (maior)
        maior->Vlr_ICMFreteSeg += Round0Up(e.icmsAcessoriosNota * 100) - soma;
    e.fseeICMS = Round2(e.fseeICMS);
}

void ReconciliaICMS(ContextoNotaEntrada& ctx, bool outros) {
    auto& e = ctx.toleranciasIcms;
    const RegistroNota& n = ctx.nota;
    // The corrections are added onto the items, so a second run could apply them again. Call this
    // after RestosICMSAcessorios, whose final accessory sums are used below.
    if (e.icmsReconciliado) return;
    e.icmsReconciliado = true;

    {
        const std::string rotulo = "Diferença ICMS Reduzido";
        const double d =
            AjustaDiferenca(ctx, rotulo, true, e.somaDiferencaReduzido, n.Valor("DIFERENCA_ICMS_REDUZIDO"));
        // The correction goes to both the item and the sum, so they stay in step. Without a
        // receiving item neither is changed.
        if (RItemLista* it = Recebe(ctx, e.maiorDiferencaReduzido); d != 0 && it) {
            it->Diferenca_ICMS_Reduzido += d;
            e.somaDiferencaReduzido += d;
            ConfereAjusteNegativo(ctx, rotulo, it->Diferenca_ICMS_Reduzido, d);
        }
    }
    if (outros) {
        // Value and base are corrected on the same item, the one with the largest ICMS value, even
        // if another has the larger base.
        RItemLista* it = Recebe(ctx, e.maiorOutrosICMS);
        {
            const std::string rotulo = "Valor de ICMS Outros";
            const double d =
                AjustaDiferenca(ctx, rotulo, true, e.somaValorOutrosICMS, n.Valor("VALOR_ICMS_AUX_OUTROS"));
            if (d != 0 && it) {
                it->Valor_ICMS_Aux_Outros += d;
                e.somaValorOutrosICMS += d;
                ConfereAjusteNegativo(ctx, rotulo, it->Valor_ICMS_Aux_Outros, d);
            }
        }
        {
            const std::string rotulo = "Base de ICMS Outros";
            const double d = AjustaDiferenca(ctx, rotulo, true, e.somaBaseOutrosICMS, n.Valor("BASE_ICMS_AUX_OUTROS"));
            if (d != 0 && it) {
                it->VlrBase_ICMS_Aux_Outros += d;
                e.somaBaseOutrosICMS += d;
                ConfereAjusteNegativo(ctx, rotulo, it->VlrBase_ICMS_Aux_Outros, d);
            }
        }
    }
    if (ctx.parametros.PAjustarDiferencas) {
        RItemLista* it = Recebe(ctx, e.maiorICMS);
        {
            // The accessories' ICMS as the items carry it.
            const double acessorios = (e.icmsFrete + e.icmsSeguro + e.icmsEncargos + e.icmsEmbalagem) / 100;
            const std::string rotulo = "Valor do ICMS";
            // The XML total covers goods and accessories together, so the accessory ICMS is added
            // before comparing, though a correction touches only the item's own ICMS.
            const double d = AjustaDiferenca(ctx, rotulo, true, e.somaICMS + acessorios, ctx.valorICMSXml);
            if (d != 0 && it) {
                // The difference is in currency units and the item in cents, so 0.02 is added as
                // 2. The sum below takes it unconverted.
                it->Vlr_ICMS += Round0Up(d * 100);
                e.somaICMS += d;
                ConfereAjusteNegativo(ctx, rotulo, it->Vlr_ICMS / 100, d);
            }
        }
        {
            const std::string rotulo = "Base do ICMS";
            // somaFSE is accumulated in cents and is converted to match the base sum.
            const double d = AjustaDiferenca(ctx, rotulo, true, e.somaBaseICMS + e.somaFSE / 100, ctx.baseICMSXml);
            if (d != 0 && it) {
                it->Vlr_Base_ICMS += d;
                e.somaBaseICMS += d;
                ConfereAjusteNegativo(ctx, rotulo, it->Vlr_Base_ICMS, d);
            }
        }
    }
}

// --- rate difference --------------------------------------------------------------------

void DiferencaAliquota(ContextoNotaEntrada& ctx) {
    // Works on the records in ctx.itens, not on ctx.lista. It writes the header field that
    // ReconciliaICMS reads as its reference for the reduced ICMS difference, so the order of the
    // two calls matters.
    RegistroNota& n = ctx.nota;
    if (n.Texto("DIFERENCIAL_ICMS") != "S") return;
    const std::string texto = ctx.geral.RetornaAliqICMSEstadual(n.Texto("UF_CLIENTE"), Importada(ctx) ? 1 : 0);
    // A rate text that is not a number becomes zero, and the calculation still runs for every row.
    const double aliquota = kdt::StrToFloatDef(texto, 0);
    const std::string tipo = n.Texto("TIPO_DIFER_ICMS_MG_SP");
    double soma = 0;
    for (RegistroNota& linha : ctx.itens) {
        linha.Define("ALIQUOTA_DIFERENCA_ICMS", aliquota);
        const double diferenca = ctx.geral.CalculaDiferICMSReduzido(
            linha.Valor("VAL_TOTAL_NOTA_ITEM") - linha.Valor("VAL_DESCONTO"), aliquota, ctx.parametros.AliqICMSDiferRev,
            linha.Valor("VAL_FRETE") + linha.Valor("VAL_SEGURO") + linha.Valor("VAL_EMBALAGEM") +
                linha.Valor("VAL_ENCARGOS_FINANCEIROS"),
            linha.Valor("VAL_ICMS_RETIDO"), tipo);
        linha.Define("DIFERENCA_ICMS_REDUZIDO", diferenca);
        // Each row is saved as soon as it is computed, so a failure midway can leave earlier rows
        // written unless the caller holds a transaction.
        linha.Grava(ctx.conexao);
        soma += diferenca;
    }
    // A sum within the tolerance leaves the header untouched, including any difference it already
    // holds.
    if (std::fabs(soma) > 0.00001) {
        n.Define("DIFERENCA_ICMS_REDUZIDO", soma);
        n.Grava(ctx.conexao);
    }
}

}  // namespace dms::notaentrada
