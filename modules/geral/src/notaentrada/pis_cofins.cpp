// PIS and COFINS of the incoming-invoice consolidation: the item's rates,
// the freight paid by an individual, the accessory amounts, the item values
// of the third pass and of the write pass, withholding, the import additions
// by NCM with their check, and the PIS/COFINS under substitution.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "arredondamento.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/transport/callback.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "nota_entrada.h"

namespace dms::notaentrada {

namespace {

// Turns a currency amount into whole hundredths, rounding halves away from zero: 12.34 becomes
// 1234. Apply it once per value, because a second call would multiply by 100 again.
double Centavos(double v) { return kdt::RoundHalfAwayTo(v * 100, 0); }

bool Importada(const ContextoNotaEntrada& ctx) { return ctx.nota.Texto("NOTA_PRODUTO_IMPORTADO") == "S"; }
bool ConsideraPisCofinsXml(const ContextoNotaEntrada& ctx) { return ctx.nota.Texto("CONSIDERAR_PISCOFINS_XML") == "S"; }
// An empty string stands for both a missing transaction row and a missing column, so a comparison
// with "S" simply fails instead of raising DbError.
std::string TextoTipoTransacao(const ContextoNotaEntrada& ctx, const char* coluna) {
    return ctx.tipoTransacaoRow && ctx.tipoTransacaoRow->Tem(coluna) ? ctx.tipoTransacaoRow->Texto(coluna)
                                                                     : std::string();
}
// The fraction of total that valor makes up: 250 of 1000 gives 0.25. A zero total gives 0, which
// avoids a division by zero and leaves the item without a share.
double Parte(double valor, double total) { return total != 0 ? valor * 100 / total / 100 : 0; }

// Both sides of an addition lookup pass through this cut, the packet rows and the items, so
// surrounding blanks and digits beyond the eighth do not prevent a match. Shorter codes stay
// whole.
std::string NCM8(const std::string& ncm) { return kdt::Trim(ncm).substr(0, 8); }

// The NCM as a number, as the messages show it.
std::string NcmNumero(const std::string& ncm) {
    // The conversion drops leading zeros, so "01012100" is shown as 1012100. Text that cannot be
    // read as a number is shown unchanged.
    try {
        return std::to_string(std::stoll(ncm));
    } catch (...) {
        return ncm;
    }
}

// The additions packet (poNCMsDaDI) read by field name.
struct LinhaAdicao {
    int adicao = 0;
    std::string ncm;
    // Stays 0 when the packet lacks the field. AdicoesPisCofinsItem skips a row whose base is not
    // positive, and the check by NCM treats a zero as not declared.
    double basePisCofins = 0;
    double pis = 0;
    double cofins = 0;
};

// Accepts a JSON number or text with a decimal comma or point, so "1,65" and 1.65 both give 1.65.
// Null, other types and unreadable text give 0, so a bad field does not abort the consolidation.
double Numero(const transport::Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        try {
            std::string t = v.get<std::string>();
            std::replace(t.begin(), t.end(), ',', '.');
            return std::stod(t);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

std::string Texto(const transport::Json& v) {
    if (v.is_string()) return v.get<std::string>();
    // Integers are written digit by digit rather than through a double, so a numeric code keeps
    // its exact digits and can still be compared as text.
    if (v.is_number_integer()) return v.dump();  // signed or unsigned, every digit
    if (v.is_number()) return kdt::FormatFloat("0", v.get<double>());
    return {};
}

// Rebuilds the packet's rows as typed records on each call. A packet without a "rows" array gives
// an empty list, which the callers take as no additions. The result is a copy, so changing it does
// not change adicoesDI.
std::vector<LinhaAdicao> LinhasAdicoes(const ContextoNotaEntrada& ctx) {
    std::vector<LinhaAdicao> linhas;
    const transport::Json* pacote = &ctx.adicoesDI;
    // The packet may come wrapped in a "$packet" object or bare; from here on both forms are read
    // the same way.
    if (pacote->is_object() && pacote->contains("$packet")) pacote = &(*pacote)["$packet"];
    if (!pacote->is_object() || !pacote->contains("rows") || !(*pacote)["rows"].is_array()) return linhas;
    // Field names in packet order, in upper case. They give the column positions for rows that
    // come as arrays.
    std::vector<std::string> nomes;
    if (pacote->contains("fields"))
        for (const auto& f : (*pacote)["fields"]) nomes.push_back(kdt::UpperCase(f.value("name", std::string())));
    for (const auto& r : (*pacote)["rows"]) {
        // Finds one field in a row of either shape: by key when the row is an object, by the
        // position of its name in nomes when it is an array. A null pointer means the field is
        // absent, and the record then keeps its default.
        auto campo = [&](const char* nome) -> const transport::Json* {
            if (r.is_object()) return r.contains(nome) ? &r[nome] : nullptr;
            for (std::size_t i = 0; i < nomes.size() && i < r.size(); ++i)
                if (nomes[i] == nome) return &r[i];
            return nullptr;
        };
        LinhaAdicao l;
        // Rounding to the nearest integer lets 3, 3.0 and "3" name the same addition.
        if (auto v = campo("NUMERO_ADICAO")) l.adicao = static_cast<int>(std::llround(Numero(*v)));
        if (auto v = campo("POSICAO_FISCAL")) l.ncm = NCM8(Texto(*v));
        if (auto v = campo("VAL_BASE_PIS_COFINS")) l.basePisCofins = Numero(*v);
        if (auto v = campo("VAL_PIS")) l.pis = Numero(*v);
        if (auto v = campo("VAL_COFINS")) l.cofins = Numero(*v);
        linhas.push_back(l);
    }
    return linhas;
}

// Looks up the running totals of one addition and NCM. The pointer refers to the stored record, so
// changes made through it persist. ncm must already be cut by NCM8, as the stored keys are. Null
// means no item has been accumulated under that pair.
ValorPorNCM* AchaValorPorNCM(ContextoNotaEntrada& ctx, int adicao, const std::string& ncm) {
    for (ValorPorNCM& v : ctx.stPisCofins.valoresPorNCM)
        if (v.NUMERO_ADICAO == adicao && v.POSICAO_FISCAL == ncm) return &v;
    return nullptr;
}

// The item's PIS/COFINS base amount m, net of the exclusions, and the
// addend p. With `linha` the values of the write pass (the row's ICMS and
// retained ICMS), without it those of the third pass.
double BaseM(ContextoNotaEntrada& ctx, const RItemLista& it, const RegistroNota* linha) {
    const std::string marca = ctx.geral.Aplicacao ? kdt::Trim(ctx.geral.Aplicacao->Marca()) : std::string();
    double m;
    // In this case the base is the gross item value: neither the discount nor the relieved ICMS is
    // taken off. The ICMS exclusion further down can still apply.
    if (ctx.nota.Texto("BASE_ICMS_RETIDO_BRUTO") == "S" && marca == "RENA") {
        m = it.Vlr_Total;
    } else {
        // Vlr_Desc is in cents by now while Vlr_Total is not: a total of 1000 with Vlr_Desc 5000
        // gives 950.
        m = it.Vlr_Total - it.Vlr_Desc / 100;
        if (ctx.nota.Texto("ICMSDESONERADO_DESCONTADONOTA") == "S") m -= it.Vlr_ICMS_Desonerado;
    }
    const TdmGeralServer& g = ctx.geral;
    // Subtype T keeps the ICMS inside the base in both passes, whatever the exclusion setting
    // says.
    const bool subtipoExclui = ctx.subtipoTransacao != "T" && (linha || ctx.subtipoTransacao != "D");
    if (g.bPvExcluirICMSBasePisCofins && !ctx.somenteValoresXml && subtipoExclui) {
        double icms;
        // The row holds currency units, while Vlr_ICMS is in cents from the third pass, hence the
        // division in the other branch. An item without ICMS of its own falls back to the
        // auxiliary "outros" ICMS.
        if (linha)
            icms = it.Vlr_ICMS > 0 ? linha->Valor("VAL_ICMS") : linha->Valor("VALOR_ICMS_AUX_OUTROS");
        else
            icms = it.Vlr_ICMS > 0 ? it.Vlr_ICMS / 100 : it.Valor_ICMS_Aux_Outros;
        // The accessory part of the deferred ICMS is left out here because AcessoriosItem takes it
        // off the accessory base; deducting the full amount would count it twice.
        if (g.bPvEclICMSDiferBasePisCofins && it.Vlr_ICMSDiferido > 0)
            icms += it.Vlr_ICMSDiferido - it.ValICMSDiferidoFSEE;
        const double fcp = g.bPvExcluirFCPBasePisCofins ? it.ValICMSCombPobreza + it.Val_FCP_OUTROS : 0;
        const double credito = it.Val_Credito_ICMS_Simples_Nac > 0 ? it.Val_Credito_ICMS_Simples_Nac : 0;
        // Deductions larger than the value stop at a base of 0 instead of going negative. With
        // 950, ICMS 171 and FCP 19 the result is 760.
        m = std::max(m - (icms + fcp + credito), 0.0);
    }
    return m;
}

// Amounts that enlarge the taxed base: the IPI when the settings ask for it, and the retained ICMS
// when the header does. They are kept apart from m, so the base that ImpostoItem stores and the
// running somaBasePisCofins do not include them.
double SomaP(const ContextoNotaEntrada& ctx, const RItemLista& it, const RegistroNota* linha) {
    double p = ctx.ipiBasePis ? it.Vlr_IPI : 0;
    if (ctx.nota.Texto("SOMAR_ICMSST_BASE_PISCOFINS") == "S")
        p += linha ? linha->Valor("VAL_ICMS_RETIDO") : it.Vlr_ICMS_RT;
    return p;
}

// The item's PIS or COFINS fields, so both taxes run through one routine.
struct CamposImposto {
    // Pointers to members: it.*c.basePct reads BasePIS or BaseCOFINS depending on which table c
    // refers to. A rule changed in a routine that takes a CamposImposto therefore changes for both
    // taxes.
    double RItemLista::*basePct;    // BasePIS
    double RItemLista::*aliquota;   // PctPISItem
    double RItemLista::*importado;  // dLcPisImportado
    double RItemLista::*base;       // Vlr_Base_PIS
    double RItemLista::*valor;      // Vlr_PIS (cents after the pass)
    double RItemLista::*baseOutros;
    // Currency units while AcessoriosItem adds it to the totals, then cents. The matching base
    // stays in currency units.
    double RItemLista::*valorOutros;
    double RItemLista::*baseFPF;
    double RItemLista::*valorFPF;
    const char* colunaBase;       // BASE_PIS
    const char* colunaValor;      // VAL_PIS
    const char* colunaPct;        // PCT_PIS
    const char* colunaRetencao;   // VAL_RETENCAO_PIS
    const char* colunaBaseNota;   // VAL_BASE_PIS
    const char* colunaValorNota;  // VAL_PIS
};

// The initialisers are positional and must follow the declaration order of CamposImposto. The
// member pointers share one type, as do the column names, so two swapped entries would compile and
// silently mix up fields. kCofins must stay parallel to this table.
const CamposImposto kPis{&RItemLista::BasePIS,
                         &RItemLista::PctPISItem,
                         &RItemLista::dLcPisImportado,
                         &RItemLista::Vlr_Base_PIS,
                         &RItemLista::Vlr_PIS,
                         &RItemLista::Base_PISOutros,
                         &RItemLista::Vlr_PISOutros,
                         &RItemLista::Base_PIS_FPF,
                         &RItemLista::VAL_PIS_FPF,
                         "BASE_PIS",
                         "VAL_PIS",
                         "PCT_PIS",
                         "VAL_RETENCAO_PIS",
                         "VAL_BASE_PIS",
                         "VAL_PIS"};
const CamposImposto kCofins{&RItemLista::BaseCOFINS,
                            &RItemLista::PctCOFINSItem,
                            &RItemLista::dLcCofinsImportado,
                            &RItemLista::Vlr_Base_COFINS,
                            &RItemLista::Vlr_COFINS,
                            &RItemLista::Base_COFINSOutros,
                            &RItemLista::Vlr_COFINSOutros,
                            &RItemLista::Base_COFINS_FPF,
                            &RItemLista::VAL_COFINS_FPF,
                            "BASE_COFINS",
                            "VAL_COFINS",
                            "PCT_COFINS",
                            "VAL_RETENCAO_COFINS",
                            "VAL_BASE_COFINS",
                            "VAL_COFINS"};

// The rate of one tax while loading the item.
void AliquotaItem(ContextoNotaEntrada& ctx, RItemLista& it, const CamposImposto& c, double pctLinha, double pctImporta,
                  double pctRevenda, double pctReferencia, double baseReferencia) {
    // Picks the rate by precedence: the row's own rate when informed values are in use, then the
    // import rate for an imported invoice, then the branch rate, which a reference rate may
    // replace. importado also records whether an import rate applies, and later passes test it
    // with > 0.
    const ParametrosNotaEntrada& p = ctx.parametros;
    const bool devolucao = ctx.subtipoTransacao == "D";
    // The same three switches decide in ImpostoItem and FinalizaImposto whether informed values
    // are kept. Changing them in one place would pair a rate from one source with a base from
    // another.
    const bool informado =
        pctLinha > 0 && (p.UsarBasePisCofinsInformada || ConsideraPisCofinsXml(ctx) || !p.PAjustarDiferencas);
    if (informado) {
        it.*c.importado = pctImporta;
        it.*c.aliquota = pctLinha;
    } else if (pctImporta > 0 && Importada(ctx)) {
        // For subtype D the rate already on the row counts, not the import rate of the moment.
        it.*c.importado = devolucao ? pctLinha : pctImporta;
        it.*c.aliquota = it.*c.importado;
    } else if (!devolucao || pctImporta <= 0) {
        it.*c.aliquota = pctRevenda;
        it.*c.importado = 0;
        // A positive reference rate beats the branch rate: with branch 1.65 and reference 2.10 the
        // item gets 2.10, with reference 0 it keeps 1.65. The reference base percentage is judged
        // separately and may apply without a reference rate.
        if (!devolucao) {
            if (pctReferencia > 0) it.*c.aliquota = pctReferencia;
            if (baseReferencia > 0) it.*c.basePct = baseReferencia;
        }
    } else {
        // Subtype D with an import rate on an invoice that is not marked imported: the row's rate
        // serves as both rates, even when it is 0.
        it.*c.importado = pctLinha;
        it.*c.aliquota = pctLinha;
    }
}

// The freight paid by an individual for one tax.
void FretePFItem(ContextoNotaEntrada& ctx, RItemLista& it, const CamposImposto& c, double parte, double baseEstoque) {
    // In XML mode the item's own base percentage decides, and neither RATEIO_PIS_COFINS_FPF_TUDO
    // nor the ICMS exclusion is consulted.
    if (ConsideraPisCofinsXml(ctx)) {
        // The freight share under the item's own base percentage.
        if (it.*c.base > 0) {
            // A freight share of 200 at a base percentage of 50 gives a base of 100, and a rate of
            // 1.65 then gives 1.65 of tax.
            it.*c.baseFPF = R2(parte * it.*c.basePct / 100);
            it.*c.valorFPF = R2(it.*c.aliquota / 100 * it.*c.baseFPF);
        } else {
            it.*c.baseFPF = 0;
            it.*c.valorFPF = 0;
        }
        return;
    }
    const double pct = it.*c.importado > 0 ? it.*c.importado : baseEstoque;
    double base;
    if (pct <= 0) {
        // Without a percentage the item normally gets no freight base. When the header asks for
        // the whole freight to be spread, the full share is used, so that the items can add up to
        // the freight that AjustaRestoPisCofinsFretePF compares with.
        if (ctx.nota.Texto("RATEIO_PIS_COFINS_FPF_TUDO") != "S") {
            it.*c.baseFPF = 0;
            it.*c.valorFPF = 0;
            return;
        }
        base = R2(parte);
    } else {
        base = R2(parte * pct / 100);
    }
    // The ICMS on the freight is held in cents, so it is divided before it leaves the base.
    if (ctx.geral.bPvExcluirICMSBasePisCofins) base -= R2(it.Vlr_ICMS_FretePF / 100);
    it.*c.baseFPF = base;
    it.*c.valorFPF = R2(it.*c.aliquota / 100 * base);
}

// The accessory amounts' PIS or COFINS of one item (third pass).
void AcessoriosItem(ContextoNotaEntrada& ctx, RItemLista& it, const CamposImposto& c, double& somaBase,
                    double& somaValor) {
    // In these cases the accessories carry no separate tax. The fields are cleared so that amounts
    // from an earlier step do not survive, and the totals are left untouched.
    if (Importada(ctx) || ctx.calculaPisCofins == "N" || it.*c.basePct == 0 || ctx.somenteValoresXml) {
        it.*c.baseOutros = 0;
        it.*c.valorOutros = 0;
        return;
    }
    // The second pass left these four amounts in cents. Freight 10000 and insurance 2000 make
    // 120.00.
    double a = (it.Vlr_Frete + it.Vlr_Seguro + it.Vlr_Encargos + it.Vlr_Embalagem) / 100;
    if (ctx.geral.bPvExcluirICMSBasePisCofins) {
        // The ICMS of the accessories comes from ValICMSFSEE, in currency units, or failing that
        // from Vlr_ICMFreteSeg, in cents. They are alternatives, so one of them is taken off:
        // 120.00 less 21.60 leaves 98.40.
        if (it.ValICMSFSEE > 0)
            a -= it.ValICMSFSEE;
        else
            a -= it.Vlr_ICMFreteSeg / 100;
        if (ctx.geral.bPvEclICMSDiferBasePisCofins && it.ValICMSDiferidoFSEE > 0) a -= it.ValICMSDiferidoFSEE;
    }
    const double aliquota = it.*c.importado > 0 ? it.*c.importado : it.*c.aliquota;
    it.*c.baseOutros = Round2(R2(a));
    // The tax is worked out from the amount before rounding, not from the rounded base stored one
    // step earlier.
    it.*c.valorOutros = CalculaImpostoSobreBase(2, a, aliquota, 0, 100);
    // The totals are kept in currency units, so they must be added to before the value is turned
    // into cents below.
    somaBase += it.*c.baseOutros;
    somaValor += it.*c.valorOutros;
    if (it.*c.valorOutros != 0) it.*c.valorOutros = Centavos(it.*c.valorOutros);
}

// The third pass for one tax.
void ImpostoItem(ContextoNotaEntrada& ctx, RItemLista& it, const CamposImposto& c, double m, double p) {
    const ParametrosNotaEntrada& par = ctx.parametros;
    // With informed values a base that is already on the item is respected; otherwise the tax is
    // computed from the item's figures. The result leaves here in currency units, and
    // CalculaPisCofinsItem turns it into cents.
    const bool informados = par.UsarBasePisCofinsInformada || ConsideraPisCofinsXml(ctx) || !par.PAjustarDiferencas;
    if ((it.*c.importado > 0 && Importada(ctx)) || informados) {
        const double aliquota = it.*c.importado > 0 ? it.*c.importado : it.*c.aliquota;
        // Without an informed base the item total less its discount is used with the item's base
        // percentage. m and p play no part in this branch, so the ICMS exclusion does not reach
        // it.
        if (!informados || it.*c.base <= 0)
            it.*c.valor = CalculaImpostoSobreBase(2, it.Vlr_Total - it.Vlr_Desc / 100, aliquota, 0, it.*c.basePct);
        else
            it.*c.valor = CalculaImpostoSobreBase(2, it.*c.base, aliquota, 0, 100);
    } else if (it.*c.basePct <= 0) {
        it.*c.valor = 0;
    } else {
        it.*c.valor = CalculaImpostoSobreBase(2, m, it.*c.aliquota, p, it.*c.basePct);
        // A working base, before the base percentage and p. FinalizaImposto replaces it when the
        // row is finalised.
        it.*c.base = m;
    }
}

// The write pass for one tax (final base and value of the row).
void FinalizaImposto(ContextoNotaEntrada& ctx, RItemLista& it, RegistroNota& linha, const CamposImposto& c, double m,
                     double p) {
    const ParametrosNotaEntrada& par = ctx.parametros;
    const bool informados = par.UsarBasePisCofinsInformada || ConsideraPisCofinsXml(ctx) || !par.PAjustarDiferencas;
    // Starts from what the row already holds, so that informed values with a positive base pass
    // through unchanged.
    double base = linha.Valor(c.colunaBase);
    double valor = linha.Valor(c.colunaValor);
    if (Importada(ctx) || informados) {
        if (!(informados && base > 0)) {
            // The item's base percentage goes in where the rate usually stands, so the first call
            // yields the taxable base; the second applies the real rate to that base. This keeps
            // the written value consistent with the written base.
            base = CalculaImpostoSobreBase(2, m, it.*c.basePct, 0, 100);
            valor = CalculaImpostoSobreBase(2, base, it.*c.aliquota, 0, 100);
        }
    } else {
        // Here p takes part in the base, unlike in the imported or informed case above.
        base = CalculaImpostoSobreBase(2, m, it.*c.basePct, p, 100);
        valor = CalculaImpostoSobreBase(2, base, it.*c.aliquota, 0, 100);
    }
    // A base of 0.001 or less clears the value too, so no tax is written without a base. The
    // negated form also catches a NaN, for which a plain comparison would be false.
    if (!(base > 0.001)) {
        base = 0;
        valor = 0;
    }
    // Marks the columns on the in-memory row; the UPDATE waits for a later Grava.
    linha.Define(c.colunaBase, base);
    linha.Define(c.colunaValor, valor);
    it.*c.base = base;
    it.*c.valor = Centavos(valor);
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening and first pass

void CriaValoresPorNCM(ContextoNotaEntrada& ctx, const std::string& numeroNota) {
    // A blank invoice number leaves both the list and the created flag as they were, and
    // VerificaAdicoes has nothing to check until the flag is set. Call this before accumulating,
    // since it empties the list.
    if (kdt::Trim(numeroNota).empty()) return;
    ctx.stPisCofins.valoresPorNCM.clear();
    ctx.stPisCofins.valoresPorNCMCriado = true;
}

void AcumulaValorPorNCM(ContextoNotaEntrada& ctx, int adicao, int item, double pctBase, double pctCofinsImporta,
                        double pctPisImporta, double valor, const std::string& ncm) {
    const std::string chave = NCM8(ncm);
    // One record is kept per addition and NCM, made when the first item with that pair arrives;
    // later items add to it.
    ValorPorNCM* linha = AchaValorPorNCM(ctx, adicao, chave);
    if (!linha) {
        ValorPorNCM nova;
        nova.NUMERO_ADICAO = adicao;
        nova.POSICAO_FISCAL = chave;
        ctx.stPisCofins.valoresPorNCM.push_back(nova);
        linha = &ctx.stPisCofins.valoresPorNCM.back();
    }
    double parte;
    // The part of the item value that counts as base: 500 at 40 percent adds 200, a percentage of
    // 100 or more adds the full 500, and zero or less adds nothing.
    if (pctBase <= 0)
        parte = 0;
    else if (pctBase >= 100)
        parte = valor;
    else
        parte = R2(valor * pctBase / 100);
    linha->VAL_BASE_PIS_COFINS += parte;
    // The rates and the percentage are overwritten by the last item of the pair, while the base
    // accumulates.
    linha->PCT_PIS_IMPORTA = pctPisImporta;
    linha->PCT_COFINS_IMPORTA = pctCofinsImporta;
    linha->PCT_BASE_PIS_COFINS = pctBase;
    // Remembers the item that will receive the differences in the additions check. Items without
    // an import PIS rate do not qualify, and on equal values the earlier item stays.
    if (valor > linha->MAIOR_VALOR && pctPisImporta > 0) {
        linha->MAIOR_VALOR = valor;
        linha->ITEM_ESTOQUE_MAIOR_VLR = item;
    }
}

void CalculaAliquotasPisCofinsItem(ContextoNotaEntrada& ctx, RItemLista& item, const RegistroNota& linha,
                                   int codTributacaoE, double pctPisImporta, double pctCofinsImporta) {
    if (ctx.calculaPisCofins == "N") {
        // Mode N clears the rates, so steps that multiply by them give no tax. The bases are
        // cleared as well only under the presumed-profit regime; otherwise they stay on the item.
        item.dLcPisImportado = item.PctPISItem = 0;
        item.dLcCofinsImportado = item.PctCOFINSItem = 0;
        if (ctx.lucroPresumido) {
            item.Vlr_Base_PIS = item.Vlr_Base_COFINS = 0;
            item.Base_PIS_FPF = item.Base_COFINS_FPF = 0;
        }
        return;
    }
    // A reference that stays at 0 reads as "none" in AliquotaItem, which tests these values with >
    // 0.
    double pctPisRef = 0, pctCofinsRef = 0, basePisRef = 0, baseCofinsRef = 0;
    ctx.geral.RetornaPctPisPctCofins(ctx.empresa, ctx.revenda, ctx.nota.Texto("UF_CLIENTE"),
                                     ctx.nota.Texto("TIPO_TRANSACAO"), ctx.nota.Campo("CLIENTE").AsInt64(), codTributacaoE, "P", "",
                                     item.PosicaoFiscal, pctPisRef, pctCofinsRef, basePisRef, baseCofinsRef);
    // One lookup serves both taxes; each then chooses its own rate, so PIS may use the reference
    // rate while COFINS keeps the branch rate.
    AliquotaItem(ctx, item, kPis, linha.Valor("PCT_PIS"), pctPisImporta, ctx.pctPISRevenda, pctPisRef, basePisRef);
    AliquotaItem(ctx, item, kCofins, linha.Valor("PCT_COFINS"), pctCofinsImporta, ctx.pctCOFINSRevenda, pctCofinsRef,
                 baseCofinsRef);
}

void CalculaPisCofinsFretePFItem(ContextoNotaEntrada& ctx, RItemLista& item, std::size_t indice, double basePisEstoque,
                                 double baseCofinsEstoque) {
    const double fretePF = ctx.nota.Valor("VAL_FRETE_PF");
    if (fretePF <= 0 || ctx.calculaPisCofins != "S" || TextoTipoTransacao(ctx, "CALCULA_PIS_COFINS_FPF") != "S") {
        item.Base_PIS_FPF = item.VAL_PIS_FPF = 0;
        item.Base_COFINS_FPF = item.VAL_COFINS_FPF = 0;
    } else {
        // The item's share of the freight by value: an item of 250 in goods of 1000 takes 20 of a
        // freight of 80.
        const double parte = Parte(item.Vlr_Total, ctx.nota.Valor("TOT_MERCADORIA")) * fretePF;
        FretePFItem(ctx, item, kPis, parte, basePisEstoque);
        FretePFItem(ctx, item, kCofins, parte, baseCofinsEstoque);
    }
    EstadoStPisCofins& st = ctx.stPisCofins;
    // Runs for skipped items too, which add 0, so the sum covers the items processed so far.
    st.somaBasePISFPF += item.Base_PIS_FPF;
    // Keeps the item with the greatest PIS freight base as receiver of the remainder; a tie leaves
    // the earlier one. indice must be the item's position in ctx.lista, because the adjustment
    // uses it to reach the item.
    if (st.indiceMaiorBasePISFPF < 0 || item.Base_PIS_FPF > st.maiorBasePISFPF) {
        st.indiceMaiorBasePISFPF = static_cast<long>(indice);
        st.maiorBasePISFPF = item.Base_PIS_FPF;
    }
}

// Call it after the last item has passed through CalculaPisCofinsFretePFItem, since it relies on
// the complete sum and on the final choice of receiver.
void AjustaRestoPisCofinsFretePF(ContextoNotaEntrada& ctx) {
    EstadoStPisCofins& st = ctx.stPisCofins;
    const double fretePF = ctx.nota.Valor("VAL_FRETE_PF");
    if (ctx.nota.Texto("RATEIO_PIS_COFINS_FPF_TUDO") != "S" || std::fabs(fretePF) <= 0.001) return;
    // What rounding left over: a freight of 100 over three equal items gives 3 x 33.33 = 99.99, so
    // 0.01 goes to the chosen item.
    const double d = fretePF - st.somaBasePISFPF;
    if (std::fabs(d) <= 0.001 || st.indiceMaiorBasePISFPF < 0 ||
        st.indiceMaiorBasePISFPF >= static_cast<long>(ctx.lista.size()))
        return;
    RItemLista& it = ctx.lista[static_cast<std::size_t>(st.indiceMaiorBasePISFPF)];
    // A tax with no rate keeps its base. For the others the value is recomputed from the corrected
    // base, so the two still agree. The same difference, measured on the PIS bases, is applied to
    // both taxes.
    if (it.PctPISItem != 0) {
        it.Base_PIS_FPF += d;
        it.VAL_PIS_FPF = R2(it.PctPISItem / 100 * it.Base_PIS_FPF);
    }
    if (it.PctCOFINSItem != 0) {
        it.Base_COFINS_FPF += d;
        it.VAL_COFINS_FPF = R2(it.PctCOFINSItem / 100 * it.Base_COFINS_FPF);
    }
}

// ---------------------------------------------------------------------------
// Third pass

void CalculaPisCofinsAcessoriosItem(ContextoNotaEntrada& ctx, RItemLista& item) {
    EstadoStPisCofins& st = ctx.stPisCofins;
    AcessoriosItem(ctx, item, kPis, st.somaBasePISOutros, st.somaPISOutros);
    AcessoriosItem(ctx, item, kCofins, st.somaBaseCOFINSOutros, st.somaCOFINSOutros);
}

void CalculaPisCofinsItem(ContextoNotaEntrada& ctx, RItemLista& item) {
    const bool devolucao = ctx.subtipoTransacao == "D";
    if (ctx.calculaPisCofins != "N" && !ctx.somenteValoresXml && !devolucao) {
        // The null row selects the third-pass sources: ICMS from the item in cents and retained
        // ICMS from the item.
        const double m = BaseM(ctx, item, nullptr);
        const double p = SomaP(ctx, item, nullptr);
        // Added once per item, not once per tax. TotaisStPisCofins later passes this sum to
        // RateioPisCofinsST.
        ctx.stPisCofins.somaBasePisCofins += m;
        ImpostoItem(ctx, item, kPis, m, p);
        ImpostoItem(ctx, item, kCofins, m, p);
    } else if (ctx.calculaPisCofins == "N" && !ctx.somenteValoresXml) {
        item.Vlr_Base_PIS = item.Vlr_PIS = 0;
        item.Vlr_Base_COFINS = item.Vlr_COFINS = 0;
    }
    // The conversion also runs in the XML-values-only mode, where the values were set by an
    // earlier step. The method must run once per item: 16.50 becomes 1650, and a second run would
    // make it 165000. Subtype D is left untouched.
    if (!devolucao) {
        if (item.Vlr_PIS != 0) item.Vlr_PIS = Centavos(item.Vlr_PIS);
        if (item.Vlr_COFINS != 0) item.Vlr_COFINS = Centavos(item.Vlr_COFINS);
    }
}

// ---------------------------------------------------------------------------
// Item write pass

void FinalizaPisCofinsItem(ContextoNotaEntrada& ctx, RItemLista& item, RegistroNota& linha) {
    // Starting from zero means the withholding columns are written for skipped items too, clearing
    // old amounts on the row.
    double retencaoPis = 0, retencaoCofins = 0;
    if (ctx.calculaPisCofins == "S" && !ctx.somenteValoresXml && ctx.subtipoTransacao != "D") {
        // Passing the row makes BaseM and SomaP read its VAL_ICMS, VALOR_ICMS_AUX_OUTROS and
        // VAL_ICMS_RETIDO, so these must hold their final values before this call.
        const double m = BaseM(ctx, item, &linha);
        const double p = SomaP(ctx, item, &linha);
        FinalizaImposto(ctx, item, linha, kPis, m, p);
        FinalizaImposto(ctx, item, linha, kCofins, m, p);

        const std::string ncm = kdt::Trim(item.PosicaoFiscal);
        if (TextoTipoTransacao(ctx, "CALCULA_RETENCAO_PIS_COFINS") == "S" && !ncm.empty()) {
            double pctPis = 0, pctCofins = 0;
            BuscaPctRetencaoPisCofins(ctx, ncm, pctPis, pctCofins);
            // Read back after FinalizaImposto, so the withholding follows the final bases. A base
            // of 1000 with a percentage of 2 withholds 20.
            const double basePis = linha.Valor("BASE_PIS");
            const double baseCofins = linha.Valor("BASE_COFINS");
            retencaoPis = basePis > 0 && pctPis > 0 ? R2(basePis * pctPis / 100) : 0;
            retencaoCofins = baseCofins > 0 && pctCofins > 0 ? R2(baseCofins * pctCofins / 100) : 0;
        }
    }
    linha.Define("VAL_RETENCAO_PIS", retencaoPis);
    linha.Define("VAL_RETENCAO_COFINS", retencaoCofins);
    ctx.stPisCofins.somaRetencaoPIS += retencaoPis;
    ctx.stPisCofins.somaRetencaoCOFINS += retencaoCofins;
}

void AdicoesPisCofinsItem(ContextoNotaEntrada& ctx, RItemLista& item, RegistroNota& linha) {
    if (ctx.calculaPisCofins != "S" || ctx.somenteValoresXml || ctx.subtipoTransacao == "D") return;
    EstadoStPisCofins& st = ctx.stPisCofins;
    const RegistroNota& n = ctx.nota;

    // The import addition of the item, when it declared a base.
    const std::vector<LinhaAdicao> adicoes = LinhasAdicoes(ctx);
    if (!adicoes.empty()) {
        // An item matches an addition by number and by the first eight characters of its NCM
        // together; the number alone is not enough.
        const int adicao = linha.Inteiro("NFE_NUMERO_ADICAO");
        const std::string ncm = NCM8(item.PosicaoFiscal);
        for (const LinhaAdicao& a : adicoes) {
            if (a.adicao != adicao || a.ncm != ncm || !(a.basePisCofins > 0)) continue;
            // These zeros are what gets written when the item has no PIS base percentage or its
            // pair was not accumulated, since the calculation then leaves them unchanged.
            double valCofins = 0, baseCofins = 0, valPis = 0, basePis = 0;
            if (item.BasePIS > 0)
                CalculaPisCofinsAdicaoItem(ctx, adicao, ncm, valCofins, baseCofins, valPis, basePis, a.basePisCofins,
                                           item.Vlr_Total);
            linha.Define("BASE_PIS", basePis);
            linha.Define("VAL_PIS", valPis);
            linha.Define("BASE_COFINS", baseCofins);
            linha.Define("VAL_COFINS", valCofins);
            // Without a base the rates are cleared too, so the row does not show a rate with no
            // tax behind it.
            if (baseCofins <= 0) {
                linha.Define("PCT_PIS", 0.0);
                linha.Define("PCT_COFINS", 0.0);
            }
            item.Vlr_PIS = Centavos(valPis);
            item.Vlr_COFINS = Centavos(valCofins);
            st.somaBasePIS += basePis;
            st.somaPIS += valPis;
            st.somaBaseCOFINS += baseCofins;
            st.somaCOFINS += valCofins;
            // The first matching addition settles the item, and the header apportionment below is
            // skipped, so the item enters the totals once.
            return;
        }
    }

    // The header's PIS/COFINS by item value.
    if (!ctx.parametros.UsarEstesVlrsPisCofins) return;
    const double parte = Parte(item.Vlr_Total, n.Valor("TOT_MERCADORIA"));
    // Spreads the header's base and value of one tax by item value; the item's rate is not used. A
    // header base of 1000 and value of 16.00 with a share of 0.25 give 250 and 4.00, held on the
    // item as 400 cents.
    auto rateia = [&](const CamposImposto& c, double& somaBase, double& somaValor) {
        // Without a base on the header the row keeps what it has, and the totals do not grow.
        if (!(n.Valor(c.colunaBaseNota) > 0)) return;
        double base = 0;
        if (item.*c.basePct <= 0)
            linha.Define(c.colunaPct, 0.0);
        else
            base = Round2(n.Valor(c.colunaBaseNota) * parte);
        linha.Define(c.colunaBase, base);
        const double valor =
            n.Valor(c.colunaValorNota) <= 0 || item.*c.basePct <= 0 ? 0 : Round2(parte * n.Valor(c.colunaValorNota));
        linha.Define(c.colunaValor, valor);
        item.*c.valor = Centavos(valor);
        somaBase += base;
        somaValor += valor;
    };
    rateia(kPis, st.somaBasePIS, st.somaPIS);
    rateia(kCofins, st.somaBaseCOFINS, st.somaCOFINS);
}

// ---------------------------------------------------------------------------
// Additions check

bool PossuiValoresPorNCM(const ContextoNotaEntrada& ctx) {
    double soma = 0;
    for (const LinhaAdicao& a : LinhasAdicoes(ctx)) soma += a.basePisCofins + a.pis + a.cofins;
    // A packet whose rows carry no amounts sums to zero and is treated as having nothing to
    // compare. The small margin absorbs floating-point residue.
    return std::fabs(soma) > 0.001;
}

namespace {

// Asks the client to accept each addition whose declared values differ from
// the computed ones beyond the tolerance and moves the differences onto the
// item row with the greatest value of the addition. False when the client
// does not accept.
bool ConfereValoresPisCofinsPorNCM(ContextoNotaEntrada& ctx) {
    // Eight slots filled in order: addition, NCM, the three declared amounts, then the three
    // computed ones. The argument list below must keep this order.
    static const char* const kPergunta =
        "Valores de Base e/ou Valor do PIS/COFINS informados desta Adição [%s] e deste NCM [%s] \r\nBase "
        "PIS/COFINS [%s]: \r\nValor PIS [%s]: \r\nValor COFINS [%s]: \r\nDiferem dos valores de Base e/ou Valor do "
        "PIS/COFINS calculados: \r\nBase PIS/COFINS [%s]: \r\nValor PIS [%s]: \r\nValor COFINS [%s]: \r\n Aceitar o "
        "valor informado? ";
    for (const LinhaAdicao& a : LinhasAdicoes(ctx)) {
        const ValorPorNCM* v = AchaValorPorNCM(ctx, a.adicao, a.ncm);
        // No item was accumulated under this addition and NCM, so there is no computed side to
        // compare.
        if (!v) continue;
        // An amount declared as zero counts as not declared and yields no difference.
        const double difBase = a.basePisCofins > 0 ? R2(a.basePisCofins - v->BASE_PIS_COFINS_CALC) : 0;
        const double difPis = a.pis > 0 ? R2(a.pis - v->VAL_PIS) : 0;
        const double difCofins = a.cofins > 0 ? R2(a.cofins - v->VAL_COFINS) : 0;
        // The tiny margin keeps a difference equal to the tolerance from counting as above it
        // through binary rounding: with a tolerance of 0.05, a difference of 0.05 raises no
        // question.
        const double tolerancia = ctx.toleraEntrada + 1e-9;
        if (std::fabs(difBase) > tolerancia || std::fabs(difPis) > tolerancia || std::fabs(difCofins) > tolerancia) {
            const std::string texto =
                "mtConfirmation#$#" +
                Preenche(kPergunta,
                         {std::to_string(a.adicao), NcmNumero(a.ncm), Valor(a.basePisCofins), Valor(a.pis),
                          Valor(a.cofins), Valor(v->BASE_PIS_COFINS_CALC), Valor(v->VAL_PIS), Valor(v->VAL_COFINS)});
            // No callback counts as a refusal, just like an answer other than yes.
            if (!ctx.cbPfMensagem || !transport::IsYes(ctx.cbPfMensagem->Execute(transport::Json(texto)))) return false;
        }
        // A difference within the tolerance is not asked about but is still moved onto the row, so
        // that the items add up to the declared amounts.
        if (difBase == 0 && difPis == 0 && difCofins == 0) continue;

        // The receiving row: the item with the greatest value of the
        // addition. When the addition has none (no item with an import PIS
        // rate) the differences cannot be placed: refuse.
        RegistroNota* recebe = nullptr;
        // Zero means that no item qualified during accumulation. If the same stock item occurs on
        // several rows, the first one receives the differences.
        if (v->ITEM_ESTOQUE_MAIOR_VLR != 0)
            for (RegistroNota& linha : ctx.itens)
                if (linha.Inteiro("ITEM_ESTOQUE") == v->ITEM_ESTOQUE_MAIOR_VLR) {
                    recebe = &linha;
                    break;
                }
        if (!recebe)
            ctx.Recusar("mtError#$#" +
                        Preenche("Não foi encontrado o item da Adição [%s] e do NCM [%s] que receberia as diferenças "
                                 "de PIS/COFINS.\r\nConsolidação não será executada!",
                                 {std::to_string(a.adicao), NcmNumero(a.ncm)}));
        RegistroNota& r = *recebe;
        // Columns that hold 0 are left alone, so a row without tax does not gain one through the
        // adjustment.
        if (difBase != 0 && r.Valor("BASE_PIS") != 0) r.Define("BASE_PIS", r.Valor("BASE_PIS") + difBase);
        if (difPis != 0 && r.Valor("VAL_PIS") != 0) {
            r.Define("VAL_PIS", r.Valor("VAL_PIS") + difPis);
            // The average cost moves against the tax: a declared PIS 0.02 higher raises VAL_PIS by
            // 0.02 and lowers the cost by 0.02. COFINS follows the same rule below.
            r.Define("VAL_CUSTO_MEDIO", r.Valor("VAL_CUSTO_MEDIO") - difPis);
        }
        if (difBase != 0 && r.Valor("BASE_COFINS") != 0) r.Define("BASE_COFINS", r.Valor("BASE_COFINS") + difBase);
        if (difCofins != 0 && r.Valor("VAL_COFINS") != 0) {
            r.Define("VAL_COFINS", r.Valor("VAL_COFINS") + difCofins);
            r.Define("VAL_CUSTO_MEDIO", r.Valor("VAL_CUSTO_MEDIO") - difCofins);
        }
        r.Grava(ctx.conexao);
    }
    return true;
}

}  // namespace

bool VerificaAdicoes(ContextoNotaEntrada& ctx) {
    const EstadoStPisCofins& st = ctx.stPisCofins;
    // False means there was nothing to check; true means the comparison ran and was accepted. The
    // computed side is built up by CalculaPisCofinsAdicaoItem, so the items must have gone through
    // AdicoesPisCofinsItem first.
    if (!st.valoresPorNCMCriado || st.valoresPorNCM.empty() || LinhasAdicoes(ctx).empty() || !PossuiValoresPorNCM(ctx))
        return false;
    if (!ConfereValoresPisCofinsPorNCM(ctx)) {
        // Not accepted: the question was the message.
        ctx.pNotaEntradaErro = true;
        throw Recusa{};
    }
    return true;
}

// ---------------------------------------------------------------------------
// Header totals

void TotaisStPisCofins(ContextoNotaEntrada& ctx, double totalNota) {
    RegistroNota& n = ctx.nota;

    // Retained ICMS for individuals.
    const double mva = n.Valor("PCT_MVA_ICMSRET_PF");
    const double aliquota = n.Valor("PCT_ALIQICMS_ICMSRET_PF");
    // Both percentages are needed; if either is missing, the header amounts are reset to zero
    // rather than left from an earlier run.
    if (mva > 0 && aliquota > 0) {
        if (Importada(ctx)) {
            // The margin is added to the invoice total before the rate applies: a total of 1000
            // with margin 40 and rate 18 gives a base of 1400 and a tax of 252. On other invoices
            // the header amounts stay as they are.
            const double base = R2((mva / 100 + 1) * totalNota);
            n.Define("BASE_ICMS_RETIDO_PF", base);
            n.Define("VAL_ICMS_RETIDO_PF", R2(base * aliquota / 100));
        }
        RateiaICMSRetidoPFItens(ctx, n.Valor("TOT_MERCADORIA"));
    } else {
        n.Define("BASE_ICMS_RETIDO_PF", 0.0);
        n.Define("VAL_ICMS_RETIDO_PF", 0.0);
    }
    n.Grava(ctx.conexao);

    // PIS/COFINS under substitution over the item rows.
    if (n.Texto("SOMA_PIS_COFINS") == "S" &&
        n.Valor("VAL_PIS_SUBST_TRIBUTARIA") + n.Valor("VAL_COFINS_SUBST_TRIBUTA") > 0) {
        // The apportionment receives the invoice keys and totals, not these in-memory rows, so
        // pending changes are written first.
        for (RegistroNota& linha : ctx.itens) linha.Grava(ctx.conexao);
        ctx.geral.RateioPisCofinsST(ctx.numeroNota, ctx.serieNota, ctx.tipoTransacao, ctx.contador,
                                    ctx.stPisCofins.somaBasePisCofins, n.Valor("VAL_BASE_PIS_SUBTRIBUTA"),
                                    n.Valor("VAL_PIS_SUBST_TRIBUTARIA"), n.Valor("VAL_BASE_COFINS_SUBTRIBUTA"),
                                    n.Valor("VAL_COFINS_SUBST_TRIBUTA"));
        // The results come back through the server's cdsItens member and are copied by ORDEM into
        // the working rows; otherwise the rows in memory would lack the new amounts.
        for (const TdmGeralServer::ItemRateioST& r : ctx.geral.cdsItens)
            for (RegistroNota& linha : ctx.itens) {
                if (linha.Inteiro("ORDEM") != r.ordem) continue;
                linha.Define("VAL_BASE_PIS_ST", r.valBasePisST);
                linha.Define("VAL_PIS_SUBTRIBUTARIA", r.valPisSubTributaria);
                linha.Define("VAL_BASE_COFINS_ST", r.valBaseCofinsST);
                linha.Define("VAL_COFINS_SUBST_TRIBUTARIA", r.valCofinsSubstTributaria);
                linha.Grava(ctx.conexao);
            }
    }
}

// ---------------------------------------------------------------------------

void BuscaPctRetencaoPisCofins(ContextoNotaEntrada& ctx, const std::string& NCM, double& pctPis, double& pctCofins) {
    // Set before the early exits, so an unreadable or unknown NCM means no withholding.
    pctPis = pctCofins = 0;
    const std::string ncm = kdt::Trim(NCM);
    std::int64_t classificacao = 0;
    try {
        std::size_t usados = 0;
        classificacao = std::stoll(ncm, &usados);
        // The whole text must be numeric. "8708.99" stops at the point after four characters and
        // is rejected instead of being looked up as 8708.
        if (usados != ncm.size()) return;
    } catch (...) {
        return;
    }
    auto r = ctx.conexao
                 .Query(
                     "select PCT_RETENCAO_PIS, PCT_RETENCAO_COFINS from PEC_CLASS_FISCAL "
                     "where CLASSIFICACAO = :NCM",
                     {{"NCM", classificacao}})
                 .FirstRow();
    if (!r) return;
    pctPis = (*r)["PCT_RETENCAO_PIS"].IsNull() ? 0 : (*r)["PCT_RETENCAO_PIS"].AsFloat();
    pctCofins = (*r)["PCT_RETENCAO_COFINS"].IsNull() ? 0 : (*r)["PCT_RETENCAO_COFINS"].AsFloat();
}

void CalculaPisCofinsAdicaoItem(ContextoNotaEntrada& ctx, int adicao, const std::string& ncm, double& valCofins,
                                double& baseCofins, double& valPis, double& basePis, double baseDeclarada,
                                double valorItem) {
    ValorPorNCM* v = AchaValorPorNCM(ctx, adicao, NCM8(ncm));
    // The outputs stay as the caller set them, so callers must initialise them.
    if (!v) return;
    // Also guards the division below, whose divisor is the accumulated base.
    if (v->PCT_BASE_PIS_COFINS <= 0 || v->VAL_BASE_PIS_COFINS == 0) {
        basePis = 0;
    } else {
        const double parte =
            v->PCT_BASE_PIS_COFINS >= 100 ? valorItem : Round2(valorItem * v->PCT_BASE_PIS_COFINS / 100);
        // Scales the item's part by declared over accumulated base: with 1050 declared, 1000
        // accumulated and a part of 400 the item gets 420. The divisor must already cover the
        // addition's items, so accumulation has to finish first.
        basePis = Round2(baseDeclarada / v->VAL_BASE_PIS_COFINS * parte);
    }
    baseCofins = basePis;
    // Both taxes share the base but use their own import rate: 420 at 2 percent gives 8.40. A rate
    // of zero gives no tax.
    valPis = v->PCT_PIS_IMPORTA > 0 && basePis > 0 ? Round2(v->PCT_PIS_IMPORTA / 100 * basePis) : 0;
    valCofins = v->PCT_COFINS_IMPORTA > 0 && baseCofins > 0 ? Round2(v->PCT_COFINS_IMPORTA / 100 * baseCofins) : 0;
    // Sums the rounded item amounts, so the later check compares the declared values with what the
    // rows really hold. A second call for the same item would count it twice.
    v->BASE_PIS_COFINS_CALC += basePis;
    v->VAL_PIS += valPis;
    v->VAL_COFINS += valCofins;
}

}  // namespace dms::notaentrada
