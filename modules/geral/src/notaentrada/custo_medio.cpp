// The item rebate, the average cost of an item row and the negative-cost
// check of the incoming-invoice consolidation.
#include <cmath>
#include <string>

#include "custo_gravacao.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "nota_entrada.h"

namespace dms::notaentrada {

namespace {

// Reads a text column of the transaction-type row. A row that was not loaded, or one without the
// column, answers an empty string, so a test such as == "S" is simply false and the matching rule
// stays off.
std::string TextoTransacao(const ContextoNotaEntrada& ctx, const char* coluna) {
    return ctx.tipoTransacaoRow && ctx.tipoTransacaoRow->Tem(coluna) ? ctx.tipoTransacaoRow->Texto(coluna) : "";
}

// The numeric counterpart: 0 for an absent row or column. For PCT_ACRESC_CUSTO_MED this gives a
// factor of 1 + 0 / 100, which leaves the cost as it was.
double ValorTransacao(const ContextoNotaEntrada& ctx, const char* coluna) {
    return ctx.tipoTransacaoRow && ctx.tipoTransacaoRow->Tem(coluna) ? ctx.tipoTransacaoRow->Valor(coluna) : 0;
}

// A header column that may be missing from the row read (older schemas):
// treated as empty / 0.
std::string TextoNota(const ContextoNotaEntrada& ctx, const char* coluna) {
    return ctx.nota.Tem(coluna) ? ctx.nota.Texto(coluna) : "";
}
double ValorNota(const ContextoNotaEntrada& ctx, const char* coluna) {
    return ctx.nota.Tem(coluna) ? ctx.nota.Valor(coluna) : 0;
}

// The branch's columns the cost reads (the row read at set-up, or read here).
std::string TextoRevenda(ContextoNotaEntrada& ctx, const char* coluna) {
    // The row already in the context wins, which spares a query per item row. The fallback puts
    // coluna into the SQL text, since a column name cannot be a bound parameter, so callers must
    // pass a fixed column name. Its result is not kept: the next call queries again.
    if (ctx.revendaRow && ctx.revendaRow->Tem(coluna)) return ctx.revendaRow->Texto(coluna);
    auto linha = ctx.conexao
                     .Query(std::string("select ") + coluna +
                                " from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                            {{"Empresa", ctx.empresa}, {"Revenda", ctx.revenda}})
                     .OptionalRow();
    // A branch without a row and a null column both end as an empty string, the same answer the
    // other text readers give.
    if (!linha || (*linha)[0].IsNull()) return "";
    return (*linha)[0].AsString();
}

bool Importada(const ContextoNotaEntrada& ctx) { return TextoNota(ctx, "NOTA_PRODUTO_IMPORTADO") == "S"; }

// True only when the type is "E" and the subtype matches; the subtype alone is not enough.
bool EntradaDe(const ContextoNotaEntrada& ctx, const char* subtipo) {
    return TextoTransacao(ctx, "TIPO") == "E" && ctx.subtipoTransacao == subtipo;
}

}  // namespace

// Finds the rebate percentage through the group of the part, matched by company, group and brand,
// and works it on VAL_TOTAL_NOTA_ITEM. An item of 200.00 in a group of 1.5 gets a VAL_REBATE of
// 3.00, with 200.00 as base and 1.5 as percentage.
void CalculaRebateItem(ContextoNotaEntrada& ctx, RegistroNota& linha) {
    auto grupo = ctx.conexao
                     .Query(
                         "select G.PER_REBATE from PEC_ITEM_ESTOQUE I inner join PEC_GRUPO G on "
                         "G.EMPRESA = I.EMPRESA and G.GRUPO = I.GRUPO and G.MARCA = I.MARCA "
                         "where I.EMPRESA = :Empresa and I.ITEM_ESTOQUE = :ItemEstoque",
                         {{"Empresa", ctx.empresa}, {"ItemEstoque", linha.Inteiro("ITEM_ESTOQUE")}})
                     .OptionalRow();
    // Returning before the first Define keeps whatever rebate the row already holds. A group that
    // exists with a null percentage takes the other path: the row is written with rebate 0 and the
    // item value as base.
    if (!grupo) return;
    // Single precision, as the rebate has always been figured.
    const float percentual = (*grupo)[0].IsNull() ? 0.0f : static_cast<float>((*grupo)[0].AsFloat());
    const float valorItem = static_cast<float>(linha.Valor("VAL_TOTAL_NOTA_ITEM"));
    const float rebate = valorItem * percentual / 100.0f;
    linha.Define("VAL_REBATE", static_cast<double>(rebate));
    linha.Define("VAL_BASE_REBATE", static_cast<double>(valorItem));
    linha.Define("VAL_PER_REBATE", static_cast<double>(percentual));
    linha.Grava(ctx.conexao);
}

// Builds the cost as a running sum c in cents. Units are mixed: row columns read through col() are
// amounts and need * 100, while some record fields (Vlr_ICMS, Vlr_Desc, Vlr_Frete, Vlr_PIS) are in
// cents already and others (Vlr_Total, Vlr_IPI, Val_icms_antecipado) are amounts. Check the unit
// before adding a term.
double CalculaCustoMedioItem(ContextoNotaEntrada& ctx, RegistroNota& linha, const RItemLista& item) {
    const auto& p = ctx.parametros;
    const bool importada = Importada(ctx);
    const std::string codigo = TextoNota(ctx, "SOMA_ICMS_NORMAL_CUSTO");
    const bool operacaoPropria = ctx.carga.operacaoPropria;
    auto col = [&](const char* c) { return linha.Valor(c); };

    // The item's ICMS (cents) as the code takes it.
    double icmsItem = 0;
    // The ICMS column of the row has priority over the record: a VAL_ICMS of 18.00 gives 1800, and
    // Vlr_ICMS is taken only when the column is not positive. Code "D" alone goes on to the
    // other-ICMS column when both are missing.
    if (codigo == "I" || codigo == "O" || codigo == "D") {
        icmsItem = col("VAL_ICMS") > 0 ? col("VAL_ICMS") * 100 : item.Vlr_ICMS;
        if (codigo == "D" && col("VAL_ICMS") <= 0 && item.Vlr_ICMS <= 0)
            icmsItem = col("VALOR_ICMS_AUX_OUTROS") > 0 ? col("VALOR_ICMS_AUX_OUTROS") * 100 : 0;
    } else if (codigo == "S") {
        // Code "S" prefers the normal ICMS only in an own operation. Otherwise the other-ICMS
        // column comes first and the record's normal ICMS is the fallback.
        if (operacaoPropria && (col("VAL_ICMS") > 0 || item.Vlr_ICMS > 0))
            icmsItem = col("VAL_ICMS") > 0 ? col("VAL_ICMS") * 100 : item.Vlr_ICMS;
        else
            icmsItem = col("VALOR_ICMS_AUX_OUTROS") > 0 ? col("VALOR_ICMS_AUX_OUTROS") * 100 : item.Vlr_ICMS;
    }

    // 1. Net value.
    double c = item.Vlr_Total * 100 - item.Vlr_Desc;
    // The desonerated ICMS is not part of Vlr_Desc at this point: GravaItens adds it to
    // VAL_DESCONTO only after the cost is figured, so it is deducted once.
    if (TextoNota(ctx, "ICMSDESONERADO_DESCONTADONOTA") == "S") c -= item.Vlr_ICMS_Desonerado * 100;

    // icmsItem serves this branch only; imported goods choose their ICMS further down. "S" and "I"
    // add it, "D" and "O" subtract it, and "T" and "X" move just the other-ICMS value. With a net
    // value of 100.00 and ICMS of 18.00, "I" gives 11800 and "O" gives 8200 before accessory ICMS.
    // A code not listed changes nothing.
    if (!importada) {
        // 2. ICMS by the header's code, then IPI.
        if (codigo == "S")
            c += icmsItem + col("VAL_ICMS_FRETE_SEGURO") * 100;
        else if (codigo == "I")
            c += icmsItem;
        else if (codigo == "D" || codigo == "O")
            c -= icmsItem + col("VAL_ICMS_FRETE_SEGURO") * 100;
        else if (codigo == "T")
            c += col("VALOR_ICMS_AUX_OUTROS") * 100;
        else if (codigo == "X")
            c -= col("VALOR_ICMS_AUX_OUTROS") * 100;

        // IPI has three outcomes: subtracted for industrialization, left out when both the
        // application and the item are taxed by IPI (except in entries of subtype "T"), and added
        // otherwise.
        if (ctx.nota.Sim("ENTRADA_INDUSTRIALIZACAO")) {
            c -= item.Vlr_IPI * 100;
        } else if (ctx.geral.Aplicacao && ctx.geral.Aplicacao->Tributa_IPI_Pecas() &&
                   ctx.geral.ItemTributaIPI(ctx.empresa, item.CodigoItemAtual)) {
            if (EntradaDe(ctx, "T")) c += item.Vlr_IPI * 100;
        } else {
            c += item.Vlr_IPI * 100;
        }
    } else {
        // 3. Imported goods.
        if (ValorNota(ctx, "VAL_PESO_LIQUIDO") <= 0)
            c += (col("VAL_DESP_ADUANEIRA") + item.Imposto_importacao + col("VAL_TXSISCOMEX")) * 100;
        else
            c += col("VAL_DESP_ADUANEIRA") * 100;
        // Only "S" and "D" move the IPI; with another value it stays out of the cost of imported
        // goods.
        const std::string ipiCusto = TextoNota(ctx, "VAL_IPI_CUSTO");
        if (ipiCusto == "S") c += item.Vlr_IPI * 100;
        if (ipiCusto == "D") c -= item.Vlr_IPI * 100;
        const std::string pisCofinsCusto = TextoNota(ctx, "SUBST_PISCOFINS_PECA");
        // Vlr_PIS and Vlr_COFINS are in cents, hence no * 100 here, unlike the IPI above.
        if (pisCofinsCusto == "S") c += item.Vlr_PIS + item.Vlr_COFINS;
        if (pisCofinsCusto == "D") c -= item.Vlr_PIS + item.Vlr_COFINS;
        // This rule comes before the code tests, so in a PR branch the ICMS leaves the cost even
        // under code "S". The header is tested first, which avoids reading the branch for nothing.
        if (TextoNota(ctx, "SOMA_ICMS_NORMAL") == "N" && TextoRevenda(ctx, "UF") == "PR") {
            c -= item.Vlr_ICMS > 0 ? item.Vlr_ICMS : item.Valor_ICMS_Aux_Outros * 100;
            c -= col("VAL_ICMS_FRETE_SEGURO") * 100;
        } else if (codigo == "S") {
            if (col("VAL_ICMS") > 0)
                c += col("VAL_ICMS") * 100;
            else if (item.Vlr_ICMS > 0)
                c += item.Vlr_ICMS;
            else if (col("VALOR_ICMS_AUX_OUTROS") > 0)
                c += col("VALOR_ICMS_AUX_OUTROS") * 100;
            else
                c += item.Vlr_ICMS;
            c += col("VAL_ICMS_FRETE_SEGURO") * 100;
        } else if (codigo == "D") {
            c -= item.Vlr_ICMS + col("VAL_ICMS_FRETE_SEGURO") * 100;
        }
    }

    // 4. Accessory amounts (cents), anticipated ICMS, SUFRAMA.
    if (!importada) c += item.Vlr_Encargos + item.Vlr_Embalagem;
    c += item.Vlr_Frete + item.Vlr_Seguro + item.Vlr_FretePF;
    if (TextoNota(ctx, "SOMA_ICMS_ANTECIPADO_CUSTO") == "S") c += item.Val_icms_antecipado * 100;
    // The condition on the header total matches the one under which GravaItens fills VAL_SUFRAMA,
    // so an older value in the column does not enter the cost.
    if (ValorNota(ctx, "TOT_SUFRAMA") > 0) c += col("VAL_SUFRAMA") * 100;

    // 5. COFINS surcharge of imports; PIS/COFINS credit.
    if (importada) {
        c += col("VAL_MAJORACAO_COFINS") * 100;
    } else if (!ctx.lucroPresumido && !EntradaDe(ctx, "T")) {
        // Recoverable PIS/COFINS leave the cost, accessory parts included. COFINS depends on the
        // processing date as well; without an application object that date is 0 and only PIS is
        // deducted.
        c -= item.Vlr_PIS + item.Vlr_PISOutros;
        const double dataProcessamento = ctx.geral.Aplicacao ? ctx.geral.Aplicacao->DataProcessamento() : 0;
        if (std::floor(dataProcessamento) >= kdt::AmPData("200402")) c -= item.Vlr_COFINS + item.Vlr_COFINSOutros;
    }

    // 6. ICMS of the freight paid by an individual.
    const std::string deduzFretePF = TextoNota(ctx, "DEDUZ_ICMS_FPF_CUSTO_PECA");
    // "S" deducts outright. "P" deducts too, unless Soma_FretePF_ICMRet and EstPecas_ST are both
    // on and the branch setting does not override them.
    if (deduzFretePF == "S") {
        c -= item.Vlr_ICMS_FretePF;
    } else if (deduzFretePF == "P") {
        if (TextoRevenda(ctx, "NAOTIRA_ICMS_FRETEPF_ICMRET") == "S")
            c -= item.Vlr_ICMS_FretePF;
        else if (!(p.Soma_FretePF_ICMRet && p.EstPecas_ST))
            c -= item.Vlr_ICMS_FretePF;
    }

    // 7. PIS/COFINS of that freight, customs, service, AFRMM.
    c -= (col("VAL_PIS_FPF") + col("VAL_COFINS_FPF")) * 100;
    // Imported goods took the customs expenses in step 3; without this test they would count
    // twice.
    if (!importada) c += col("VAL_DESP_ADUANEIRA") * 100;
    c += (col("VAL_SERVICO_COMANDER") + col("VAL_AFRMM")) * 100;

    // 8. FCP by the same code, FCP of the substitution.
    if (codigo == "I" || codigo == "S") c += col("VAL_ICMS_COMB_POBREZA") * 100;
    if (codigo == "D" || codigo == "O") c -= col("VAL_ICMS_COMB_POBREZA") * 100;
    c += col("VAL_FCP_ST") * 100;
    // c0 is the cost without the retained ICMS. It has to be taken before step 9, and a later
    // deduction must be made on both sums, as step 10 does.
    double c0 = c;

    // 9. Retained ICMS.
    if (ctx.nota.Sim("SOMA_ICMRET_CUSTO") && !ctx.nota.Sim("REGIME_ESPECIAL_ST"))
        c += (col("VAL_ICMS_RETIDO") + col("VALOR_ICMSRET_ARECOLHER") + col("VAL_FCP_ST_ARECOLHER")) * 100;

    // 10. Simples Nacional credit.
    c -= col("VAL_CREDITO_ICMS_SIMPLES_NAC") * 100;
    c0 -= col("VAL_CREDITO_ICMS_SIMPLES_NAC") * 100;

    // 11. An entry return that already carries a cost keeps it.
    const bool mantem = EntradaDe(ctx, "D") && col("VAL_CUSTO_MEDIO") >= 0.01;
    // A row that keeps its cost still gets c computed and returned, so the negative-cost check
    // judges the computed figure, not the stored one.
    if (!mantem && !p.UsarCustoMedio) {
        if (std::isnan(c)) c = 0;
        if (std::isnan(c0)) c0 = 0;
        double custo = c / 100;
        // The surcharge reaches VAL_CUSTO_MEDIO alone: 10000 cents with 5 percent are stored as
        // 105.00, while the returned value stays 10000 and the cost without retained ICMS carries
        // no surcharge.
        if (TextoTransacao(ctx, "APLICA_PCT_ACRESC_CUSTOMED") == "S")
            custo = c / 100 * (1 + ValorTransacao(ctx, "PCT_ACRESC_CUSTO_MED") / 100);
        linha.Define("VAL_CUSTO_MEDIO", custo);
        linha.Define("VAL_CUSTO_MEDIO_SEM_ICMSRET", c0 / 100);
    }
    return c;
}

void VerificaCustoNegativo(ContextoNotaEntrada& ctx) {
    // Every costed row is checked, not only the last one.
    const EstadoCustoGravacao::CustoLinha* negativo = nullptr;
    // Stops at the first negative cost in row order; that one goes into the message.
    for (const auto& custo : ctx.custoGravacao.custos) {
        // Below half a hundredth of a cent is rounding noise of a zero cost.
        if (custo.custo < -0.00005) {
            negativo = &custo;
            break;
        }
    }
    if (!negativo) return;
    // A missing or null contact is passed on as 0.
    const int contato = ctx.nota.Tem("CONTATO") && !ctx.nota.Nulo("CONTATO") ? ctx.nota.Inteiro("CONTATO") : 0;
    if (!ctx.geral.BloqueiaCondicaoZerada(contato)) return;  // every negative cost is taken as 0
    // Costs are kept in cents, so -1234 is shown as -12.34. The decision was made on the unrounded
    // cost: -0.3 cents still refuses, although it rounds to zero here.
    const double valor = kdt::RoundHalfEvenTo(negativo->custo / 100, 2);
    ctx.Recusar("mtError#$#A Nota Fiscal gerou custo médio negativo [" + kdt::FormatFloat("###,##0.00", valor) +
                "].\r\nA operação não será efetuada.");
}

}  // namespace dms::notaentrada
