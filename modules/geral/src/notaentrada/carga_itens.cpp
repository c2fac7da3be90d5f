// Item loading of the incoming-invoice consolidation: the header checks made
// before any item is read, the opening of the item rows and the first pass,
// which refuses an item that cannot be consolidated, resolves its stock item,
// operation code and tax code, and builds its working record.
#include <cmath>
#include <string>

#include "consolidacao.h"
#include "custo_gravacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "kdt/strings.h"
#include "nota_entrada.h"
#include "st_pis_cofins.h"
#include "tolerancias_icms.h"

namespace dms::notaentrada {

namespace {

// Both lists go to the RegistroNota built for each row in AbreItensNota. They share the six
// invoice columns and differ in the last one: the item's number is ORDEM in the item table and
// ORDEM_ITEM in the tax table.
const std::vector<std::string> kChaveItem{
    "EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR", "ORDEM"};
const std::vector<std::string> kChaveImpostos{"EMPRESA",        "REVENDA",  "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL",
                                              "TIPO_TRANSACAO", "CONTADOR", "ORDEM_ITEM"};

// The names must match the placeholders of both queries in AbreItensNota, which select by the
// whole invoice key.
db::Params ChaveNota(const ContextoNotaEntrada& ctx) {
    return {{"Empresa", ctx.empresa},
            {"Revenda", ctx.revenda},
            {"NumeroNota", ctx.numeroNota},
            {"SerieNota", ctx.serieNota},
            {"TipoTransacao", ctx.tipoTransacao},
            {"Contador", ctx.contador}};
}

// A missing parameter record and a missing column both read as "", so a test against "S" simply
// comes out false.
std::string TextoParametro(const std::optional<RegistroNota>& r, const char* coluna) {
    return r && r->Tem(coluna) ? r->Texto(coluna) : std::string();
}

// The IBS/CBS/IS values of an item: its FAT_MOVIMENTO_IMPOSTOS column and
// the field of the working record, in the record's order.
struct CampoImposto {
    const char* coluna;
    // A pointer to member lets one loop in CarregaItensNota copy the whole table into an item. A
    // further tax column needs only its field and a line in the list below.
    double RItemLista::*campo;
};
constexpr CampoImposto kImpostosItem[] = {
    {"BASE_CBSIBS", &RItemLista::BaseCBSIBS},
    {"VAL_IBS_MUNICIPAL", &RItemLista::ValIBSMunicipal},
    {"VAL_IBS_ESTADUAL", &RItemLista::ValIBSEstadual},
    {"VAL_CBS", &RItemLista::ValCBS},
    {"VAL_IBS_ISENTO", &RItemLista::ValIBSIsento},
    {"VAL_CBS_ISENTO", &RItemLista::ValCBSIsento},
    {"BASE_IS", &RItemLista::BaseIS},
    {"VAL_IS", &RItemLista::ValsIS},
    {"VDIFCBS", &RItemLista::ValDifCBS},
    {"VDIFIBSUF", &RItemLista::ValDifIBSEstadual},
    {"VDIFIBSMUN", &RItemLista::ValDifIBSMunicipal},
    {"VAL_TRIBIBSUF_REG", &RItemLista::ValTribIbsUfReg},
    {"VAL_TRIBIBSMUN_REG", &RItemLista::ValTribIbsMunReg},
    {"VAL_TRIBCBS_REG", &RItemLista::ValTribCbsReg},
    {"VAL_TRIBIBSUF_GOV", &RItemLista::ValTribIbsUfGov},
    {"VAL_TRIBIBSMUN_GOV", &RItemLista::ValTribIbsMunGov},
    {"VAL_TRIBCBS_GOV", &RItemLista::ValTribCbsGov},
    {"VAL_VITEM_REF_TRIB", &RItemLista::ValVItemRefTrib},
    {"VAL_IBS", &RItemLista::ValIBS},
};

// The data of a tax code the record takes (step 10).
struct DadosTributacao {
    bool tributado = false;
    double baseICMS = 0;
    double pctBaseICMSRetido = 0;
    std::string substituicao;
    std::string operacaoFiscal;
    std::string reduzIPI;
};

// Answers nullopt when the company has no such code, and the caller decides whether that is fatal.
// bcRedIsenOut is written only for a code whose OPERACAO_FISCAL is "1". A null pointer leaves the
// context's value alone, which is how the reduced-base code is read without replacing what the
// item's own code gave.
std::optional<DadosTributacao> LeTributacao(ContextoNotaEntrada& ctx, int codigo, const RegistroNota& linha,
                                            std::string* bcRedIsenOut) {
    auto r = ctx.conexao
                 .Query(
                     "select OPERACAO_FISCAL, BCRED_ISEN_OUT, BASE_ICM, PCT_BASE_ICMS_RETIDO, SUBSTITUICAO, "
                     "REDUZ_IPI_COM_BASEICMSTST from GER_CODIGO_TRIBUTACAO where EMPRESA = :Empresa and "
                     "CODIGO_TRIBUTACAO = :Codigo",
                     {{"Empresa", ctx.empresa}, {"Codigo", codigo}})
                 .OptionalRow();
    if (!r) return std::nullopt;
    DadosTributacao d;
    d.operacaoFiscal = (*r)["OPERACAO_FISCAL"].AsString();
    d.tributado = d.operacaoFiscal == "1";
    if (d.tributado && bcRedIsenOut) *bcRedIsenOut = (*r)["BCRED_ISEN_OUT"].AsString();
    // Mode "T" and taxed codes take the percentages registered for the code. Otherwise they come
    // from the item row, where the first column holds the reduction and not the base: a
    // PCT_BASE_REDUZIDA_XML of 30 gives a base of 70, and 0 gives the full 100. The withheld
    // percentage is taken as it stands, without subtracting.
    if (ctx.modoCST == "T" || d.tributado) {
        d.baseICMS = (*r)["BASE_ICM"].AsFloat();
        d.pctBaseICMSRetido = (*r)["PCT_BASE_ICMS_RETIDO"].AsFloat();
    } else {
        d.baseICMS = 100 - linha.Valor("PCT_BASE_REDUZIDA_XML");
        d.pctBaseICMSRetido = linha.Valor("PCT_BASE_REDUZIDA_ST_XML");
    }
    d.substituicao = (*r)["SUBSTITUICAO"].AsString();
    d.reduzIPI = (*r)["REDUZ_IPI_COM_BASEICMSTST"].AsString();
    return d;
}

// Step 5: the operation code's data of the item into ctx.infoItem, with the
// anticipated-ICMS rates.
void LeOperacaoFiscal(ContextoNotaEntrada& ctx, const RegistroNota& linha, double& aliqAntecipadoOrigem,
                      double& aliqAntecipadoInterna) {
    auto cfop =
        ctx.conexao
            .Query(
                "select * from FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda "
                "and CODFISCAL_OPERACAO = :Cfop",
                {{"Empresa", ctx.empresa}, {"Revenda", ctx.revenda}, {"Cfop", linha.Inteiro("CODFISCAL_OPERACAO")}})
            .OptionalRow();
    // An operation code without a row, or a column absent from the table, reads as "" or 0. The
    // flags taken from it then stay off and no error is raised here.
    auto texto = [&](const char* c) { return cfop && cfop->Find(c) ? (*cfop)[c].AsString() : std::string(); };
    auto valor = [&](const char* c) { return cfop && cfop->Find(c) ? (*cfop)[c].AsFloat() : 0.0; };

    RInfoItem& info = ctx.infoItem;
    // ctx.infoItem is shared by all the items, so it is reset first. Otherwise a field not
    // assigned below would keep the previous item's value.
    info = RInfoItem{};
    // The order of the tests is the precedence of the rate. With consideraICMSSTXml on and
    // ALIQ_ICMS_AUX_OUTROS at 12 the rate is 12 whatever the mode. At 0 the mode decides between
    // the item row's rate and the operation code's.
    if (ctx.consideraICMSSTXml && linha.Valor("ALIQ_ICMS_AUX_OUTROS") > 0)
        info.AliqICMS = linha.Valor("ALIQ_ICMS_AUX_OUTROS");
    else if (ctx.modoCST != "T")
        info.AliqICMS = linha.Valor("ALIQUOTA_ICMS");
    else
        info.AliqICMS = valor("ALIQUOTA_ICMS");
    // With consideraICMSSTXml on, the row's deferral rate is used even when it is zero. Without
    // it, the operation code's rate applies only if its CALC_ICMS_DIFER_NT201305 is "S".
    if (ctx.consideraICMSSTXml)
        info.AliqICMSDiferimento = linha.Valor("ALIQUOTA_DIFERENCA_ICMS");
    else
        info.AliqICMSDiferimento = texto("CALC_ICMS_DIFER_NT201305") == "S" ? valor("ALIQ_DIFERIMENTO_ICMS") : 0;
    info.ArredICMS = texto("ARREDONDA_ICMS") == "S" ? "S" : "N";
    info.SomaICMSRet = texto("SOMA_ICMS_RETIDO") == "S";
    info.CalculaICMSNaogravaNaNF = texto("CALCULAICMS_NAOGRAVA_NANF") == "S";
    info.CalcularICMSSTBruto = texto("CALCULAR_ICMS_ST_BRUTO") == "S";
    info.GravarICMSOperProp = texto("GRAVAR_ICMS_OPER_PROP") == "S";
    info.CalcBCICMSCargaTrib = texto("CALC_BC_ICMS_CARGATRIB") == "S";
    info.CalculaSTCargaTrib = texto("CALCULA_ST_CARGATRIB") == "S";
    info.AliqICMSRetido = valor("ICMS_RETIDO");
    // The item row's rate wins when it is above zero. The operation code's PCT_FECOP only fills
    // the gap.
    info.PctFECOP = linha.Valor("ALIQ_ICMS_COMB_POBRE") > 0 ? linha.Valor("ALIQ_ICMS_COMB_POBRE") : valor("PCT_FECOP");
    info.ICMSRet_por_Subst = texto("ICMS_RETIDO_SUBST") == "S" || texto("ANTECIPACAO") == "S";
    // The flag is raised and not lowered here, so a single item with such an operation code marks
    // the whole load.
    if (info.GravarICMSOperProp) ctx.carga.operacaoPropria = true;

    // Only a null on the row hands the decision to the operation code. Any stored value, "N"
    // included, overrides it.
    const bool antecipado = linha.Nulo("CALCULA_ICMS_ANTECIPADO") ? texto("CALCULA_ICMS_ANTECIPADO") == "S"
                                                                  : linha.Texto("CALCULA_ICMS_ANTECIPADO") == "S";
    info.Calcula_icms_antecipado = antecipado ? "S" : "N";
    // The two rates go together: unless both are above zero, both stay at zero. An ALIQUOTA_ICMS
    // of 12 with an ICMS_RETIDO of 0 gives 0 and 0.
    aliqAntecipadoOrigem = aliqAntecipadoInterna = 0;
    if (antecipado && valor("ALIQUOTA_ICMS") > 0 && valor("ICMS_RETIDO") > 0) {
        aliqAntecipadoOrigem = valor("ALIQUOTA_ICMS");
        aliqAntecipadoInterna = valor("ICMS_RETIDO");
    }
}

// The stock data of a stock item through its own relation row (step 7).
struct DadosEstoque {
    int itemAtual = 0;
    int codigoTributacaoE = 0;
    double basePis = 0, baseCofins = 0;
    double pctPisImporta = 0, pctCofinsImporta = 0;
    std::string ncm;
    std::string codigoPublico;
};

DadosEstoque LeEstoque(ContextoNotaEntrada& ctx, int itemEstoque) {
    // The item passed in is already the resolved stock item, and it is looked up here as an
    // ITEM_PUBLICO in its own right. itemAtual can therefore differ from it when that relation
    // points to another item. Without a relation row the zeros and empty texts of DadosEstoque are
    // returned.
    DadosEstoque d;
    auto r = ctx.conexao
                 .Query(
                     "select R.ITEM_ESTOQUE, E.CODIGO_TRIBUTACAO_E, E.BASE_PIS, E.BASE_COFINS, E.PCT_PIS_IMPORTA, "
                     "E.PCT_COFINS_IMPORTA, E.POSICAO_FISCAL, E.ITEM_ESTOQUE_PUB from PEC_ITEM_RELACAO R inner "
                     "join PEC_ITEM_ESTOQUE E on E.EMPRESA = R.EMPRESA and E.ITEM_ESTOQUE = R.ITEM_ESTOQUE where "
                     "R.EMPRESA = :Empresa and R.ITEM_PUBLICO = :Item order by R.ITEM_ESTOQUE",
                     {{"Empresa", ctx.empresa}, {"Item", itemEstoque}})
                 .OptionalRow();
    if (!r) return d;
    d.itemAtual = (*r)["ITEM_ESTOQUE"].AsInteger();
    d.codigoTributacaoE = (*r)["CODIGO_TRIBUTACAO_E"].AsInteger();
    // With "N" the two bases stay at zero, but the import percentages below are read all the same.
    if (ctx.calculaPisCofins != "N") {
        d.basePis = (*r)["BASE_PIS"].AsFloat();
        d.baseCofins = (*r)["BASE_COFINS"].AsFloat();
    }
    d.pctPisImporta = (*r)["PCT_PIS_IMPORTA"].AsFloat();
    d.pctCofinsImporta = (*r)["PCT_COFINS_IMPORTA"].AsFloat();
    d.ncm = (*r)["POSICAO_FISCAL"].AsString();
    d.codigoPublico = (*r)["ITEM_ESTOQUE_PUB"].AsString();
    return d;
}

// Step 6: the stock item of the row's code through the public-code relation,
// with the purchase and inventory blocks. The row is rewritten with the
// stock item when the code is a public one.
int ResolveItemEstoque(ContextoNotaEntrada& ctx, RegistroNota& linha) {
    // The code on the row is treated as a public code even if it is already a stock item, so a
    // stock item needs a relation row to itself to pass.
    const int codigo = linha.Inteiro("ITEM_ESTOQUE");
    auto rel = ctx.conexao
                   .Query(
                       "select R.ITEM_ESTOQUE, R.ITEM_PUBLICO, E.ITEM_ESTOQUE_PUB, E.BLOQUEAR_COMPRA from "
                       "PEC_ITEM_RELACAO R inner join PEC_ITEM_ESTOQUE E on E.EMPRESA = R.EMPRESA and "
                       "E.ITEM_ESTOQUE = R.ITEM_ESTOQUE where R.EMPRESA = :Empresa and R.ITEM_PUBLICO = :Item "
                       "order by R.ITEM_ESTOQUE",
                       {{"Empresa", ctx.empresa}, {"Item", codigo}})
                   .OptionalRow();
    if (!rel) {
        // Without a relation there is no stock item to consolidate into: the
        // item is named by its public code when the part exists, else by the
        // code on the row.
        auto publico = ctx.conexao
                           .Query(
                               "select ITEM_ESTOQUE_PUB from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and "
                               "ITEM_ESTOQUE = :Item",
                               {{"Empresa", ctx.empresa}, {"Item", codigo}})
                           .OptionalScalar<std::string>();
        // This point is reached only to word the refusal. The code below reads *rel without
        // another test, so it relies on Recusar not returning.
        const std::string nome = publico && !kdt::Trim(*publico).empty() ? kdt::Trim(*publico) : std::to_string(codigo);
        ctx.Recusar("mtError#$#O item [" + nome +
                    "] não possui relação com item de estoque. \r\n\r\nConsolidação não será executada!");
    }
    const int itemEstoque = (*rel)["ITEM_ESTOQUE"].AsInteger();
    const std::string publico = (*rel)["ITEM_ESTOQUE_PUB"].AsString();
    // The purchase and inventory blocks are tested before the row is rewritten, so a refused item
    // keeps the code it came with.
    if ((*rel)["BLOQUEAR_COMPRA"].AsString() == "S")
        ctx.Recusar("mtError#$#O item [" + publico +
                    "] não pode ser movimentado, pois encontra-se em processo de Bloqueio para Entrada. " + "\r\n" +
                    "\r\n" +
                    "Conforme marcação do parâmetro em: [Peças - Cadastros - Itens - Aba Manutenção] o campo "
                    "[Bloqueado para Entrada]");
    // The inventory query runs only when the parts parameter asks for it; a missing parameter
    // record means no check. A row counts when its SITUACAO is neither "X" nor "F", and also when
    // it is "F" but QTDE_AJUSTE is not zero.
    if (TextoParametro(ctx.parametroPecas, "BLOQ_ITENS_INVENTARIADOS") == "S") {
        const int emInventario =
            ctx.conexao
                .Query(
                    "select count(*) from PEC_ITEM_INVENTARIO where EMPRESA = :Empresa and REVENDA = :Revenda "
                    "and ITEM_ESTOQUE = :Item and (SITUACAO not in ('X', 'F') or (SITUACAO = 'F' and "
                    "QTDE_AJUSTE <> 0))",
                    {{"Empresa", ctx.empresa}, {"Revenda", ctx.revenda}, {"Item", itemEstoque}})
                .Scalar<int>();
        if (emInventario > 0)
            ctx.Recusar("mtError#$#O item [" + publico +
                        "] não pode ser movimentado, pois encontra-se em processo de inventário no momento. " + "\r\n" +
                        "\r\n" +
                        "Conforme marcação do parâmetro em: [Peças - Parâmetros - Aba Peças] o campo [Bloquear a "
                        "utilização de itens que estão com processo de inventário em andamento.]");
    }
    // Writes only when the code really changes. A row with code 500 related to stock item 320 is
    // saved with 320, while a relation of 320 to itself writes nothing. Define also changes the
    // row in memory, which the NCM accumulation in CarregaItensNota reads afterwards.
    if (itemEstoque != (*rel)["ITEM_PUBLICO"].AsInteger()) {
        linha.Define("ITEM_ESTOQUE", itemEstoque);
        linha.Grava(ctx.conexao);
    }
    return itemEstoque;
}

}  // namespace

void VerificaCabecalhoNota(ContextoNotaEntrada& ctx) {
    const RegistroNota& nota = ctx.nota;
    // Amounts under one cent count as not informed, here and in the IPI tests below.
    if (nota.Valor("TOT_MERCADORIA") < 0.01)
        ctx.Recusar("mtError#$#Não informado o valor total das mercadorias.\r\nConsolidação não será executada!");
    const bool calcularIPI = nota.Sim("CALCULAR_IPI");
    // Together with the next test this makes the IPI total and the request to calculate it go
    // together. A total of 0.00 with the request off passes, as does 150.00 with it on; the two
    // mixed cases are refused.
    if (nota.Valor("TOT_IPI") < 0.01 && calcularIPI)
        ctx.Recusar("mtError#$#Solicitou cálculo do IPI mas não informou valor total do IPI.");
    if (nota.Valor("TOT_IPI") >= 0.01 && !calcularIPI)
        ctx.Recusar("mtError#$#Informou valor total do IPI mas não solicitou cálculo do IPI.");
}

void AbreItensNota(ContextoNotaEntrada& ctx) {
    // Both containers are emptied first, so opening the invoice again does not append its rows
    // twice.
    ctx.itens.clear();
    ctx.impostosItem.clear();
    for (const db::Row& r : ctx.conexao
                                .Query("select * from FAT_MOVIMENTO_ITEM where EMPRESA = :Empresa and REVENDA = "
                                       ":Revenda and NUMERO_NOTA_FISCAL = :NumeroNota and SERIE_NOTA_FISCAL = "
                                       ":SerieNota and TIPO_TRANSACAO = :TipoTransacao and CONTADOR = :Contador "
                                       "order by ORDEM",
                                       ChaveNota(ctx))
                                .Rows())
        ctx.itens.emplace_back("FAT_MOVIMENTO_ITEM", kChaveItem, r);
    for (const db::Row& r : ctx.conexao
                                .Query("select * from FAT_MOVIMENTO_IMPOSTOS where EMPRESA = :Empresa and REVENDA = "
                                       ":Revenda and NUMERO_NOTA_FISCAL = :NumeroNota and SERIE_NOTA_FISCAL = "
                                       ":SerieNota and TIPO_TRANSACAO = :TipoTransacao and CONTADOR = :Contador",
                                       ChaveNota(ctx))
                                .Rows()) {
        RegistroNota impostos("FAT_MOVIMENTO_IMPOSTOS", kChaveImpostos, r);
        // The tax rows are keyed by ORDEM_ITEM because CarregaItensNota looks them up by the
        // item's ORDEM. That is why this query, unlike the one for the items, needs no ordering.
        const int ordem = impostos.Inteiro("ORDEM_ITEM");
        ctx.impostosItem.emplace(ordem, std::move(impostos));
    }
    // The per-NCM values have to be set up before CarregaItensNota, which accumulates into them
    // item by item under the same possuiAdicoes flag.
    if (ctx.possuiAdicoes) CriaValoresPorNCM(ctx, std::to_string(ctx.numeroNota));
    double quantidades = 0;
    // The quantity covers every item row, including those whose INDTOT keeps them out of the
    // merchandise sum.
    for (const RegistroNota& linha : ctx.itens) quantidades += linha.Valor("QUANTIDADE");
    ctx.toleranciasIcms.somaQuantidade = quantidades;
}

void CarregaItensNota(ContextoNotaEntrada& ctx) {
    // AbreItensNota must have run before this, since the loop works on the rows and tax records it
    // left in the context. The list and the sums are added to and not cleared here, so a second
    // call would count the items again on top of what they hold.
    const ParametrosNotaEntrada& p = ctx.parametros;
    EstadoToleranciasIcms& somas = ctx.toleranciasIcms;
    const bool creditoSimples = ctx.nota.Valor("VAL_CREDITO_ICMS_SIMPLES_NAC") > 0;

    for (RegistroNota& linha : ctx.itens) {
        // 1, 2. Items that cannot be consolidated.
        if (linha.Texto("CALCULADO") == "F")
            ctx.Recusar("mtError#$#Atenção! Nota já possui itens consolidados. A totalização não será efetuada.");
        const bool semQuantidade = linha.Valor("QUANTIDADE") == 0;
        const bool semValor = linha.Valor("VAL_TOTAL_NOTA_ITEM") == 0;
        if (semQuantidade || semValor) {
            // The label names what is zero: "Quantidade", "Valor", or "Quantidade e Valor" when
            // both are.
            std::string rotulo = semQuantidade ? "Quantidade" : "Valor";
            if (semQuantidade && semValor) rotulo += " e Valor";
            ctx.Recusar("mtError#$#[Erro 2435] Existem peças com " + rotulo + " igual a zeros!");
        }

        // 3. Merchandise and IPI sums of the items that count in the total.
        const double valor = linha.Valor("VAL_TOTAL_NOTA_ITEM");
        if (linha.Inteiro("INDTOT") == 1) {
            // The taxes withheld are taken off a copy. An item of 1000.00 with
            // VAL_PIS_SUBTRIBUTARIA 6.50 and VAL_CSLL 10.00 adds 983.50 to the merchandise sum.
            // The variable valor keeps the 1000.00, which the record and the sums of step 13 use.
            double v = valor;
            for (const char* retido :
                 {"VAL_DESCONTO_IRRF", "VAL_PIS_SUBTRIBUTARIA", "VAL_COFINS_SUBST_TRIBUTARIA", "VAL_CSLL"})
                if (linha.Valor(retido) > 0.001) v -= linha.Valor(retido);
            somas.somaMercadoria += v;
            somas.somaIPI += linha.Valor("VAL_IPI");
        }

        // 4, 5. Operation code.
        if (linha.Inteiro("CODFISCAL_OPERACAO") < 1)
            ctx.Recusar("mtError#$#Item da Nota sem Código Fiscal da Operação.");
        double aliqAntecipadoOrigem = 0, aliqAntecipadoInterna = 0;
        LeOperacaoFiscal(ctx, linha, aliqAntecipadoOrigem, aliqAntecipadoInterna);
        // A reference to the shared record that LeOperacaoFiscal overwrites on each turn. What
        // must outlive the turn is copied into the item below.
        const RInfoItem& info = ctx.infoItem;

        // 6, 7. Stock item and its data.
        const int itemEstoque = ResolveItemEstoque(ctx, linha);
        // Needs the resolved stock item and not the row's original code, so ResolveItemEstoque has
        // to come first. It also stops blocked items before any of their stock data is read.
        const DadosEstoque estoque = LeEstoque(ctx, itemEstoque);

        // 8. Tax code.
        int codTributacao = linha.Nulo("CODTRIBUTACAO_ITEM")
                                ? ctx.geral.RetornaCodTributacao(ctx.empresa, ctx.revenda, ctx.tipoTransacao,
                                                                 estoque.codigoTributacaoE, 0, "", 0)
                                : linha.Inteiro("CODTRIBUTACAO_ITEM");

        // 9. Import additions by NCM.
        if (ctx.possuiAdicoes)
            AcumulaValorPorNCM(ctx, linha.Inteiro("NFE_NUMERO_ADICAO"), linha.Inteiro("ITEM_ESTOQUE"), estoque.basePis,
                               estoque.pctCofinsImporta, estoque.pctPisImporta, valor,
                               kdt::Trim(estoque.ncm).substr(0, 8));

        // 10. Tax code data; the branch's reduced-base code replaces a code
        // without substitution.
        auto tributacao = LeTributacao(ctx, codTributacao, linha, &ctx.bcRedIsenOut);
        // Covers a code stored on the row as well as one worked out by RetornaCodTributacao:
        // either has to exist for the company, since the steps below read its data without testing
        // again.
        if (!tributacao) ctx.Recusar("mtError#$#Erro Código Tributação!");
        // The replacement needs all three conditions. SUBSTITUICAO must be exactly "N", so a code
        // with "S" or with an empty value keeps its own data.
        if (ctx.baseCalculoReduzida == "S" && ctx.codTributBCRed != 0 && tributacao->substituicao == "N") {
            codTributacao = ctx.codTributBCRed;
            if (auto reduzida = LeTributacao(ctx, codTributacao, linha, nullptr)) tributacao = reduzida;
        }

        // 11. Returned discount.
        if (p.Nota_Devolvida) somas.somaDescontoDevolvido += linha.Valor("VAL_DESCONTO");

        // 12. The working record.
        RItemLista item;
        // CodigoItem is the item found from the row's code, while CodigoItemAtual comes from that
        // item's own relation and is 0 when it has none.
        item.CodigoItem = itemEstoque;
        item.OrdemItem = linha.Inteiro("ORDEM");
        item.CodigoItemAtual = estoque.itemAtual;
        item.AliqICMS = info.AliqICMS;
        item.AliqICMSDiferimento = info.AliqICMSDiferimento;
        item.ArredICMS = info.ArredICMS;
        item.CalculaICMSNaogravaNaNF = info.CalculaICMSNaogravaNaNF;
        item.CalcularICMSSTBruto = info.CalcularICMSSTBruto;
        item.GravarICMSOperProp = info.GravarICMSOperProp;
        item.CalcBCICMSCargaTrib = info.CalcBCICMSCargaTrib;
        item.CalculaSTCargaTrib = info.CalculaSTCargaTrib;
        item.ICMSRet_por_Subst = info.ICMSRet_por_Subst;
        item.SomaICMSRet = info.SomaICMSRet;
        item.Calcula_icms_antecipado = info.Calcula_icms_antecipado;
        item.PctICMSRet = info.AliqICMSRetido;
        item.AliqICMSCombPobre = info.PctFECOP;
        item.ValICMSCombPobreza = linha.Valor("VAL_ICMS_COMB_POBREZA");
        item.ValBCFCP = linha.Valor("VAL_BC_FCP");
        item.Val_BCFCPST = linha.Valor("VAL_BCFCP_ST");
        item.Aliq_FCPST = linha.Valor("ALIQ_FCP_ST");
        item.Vlr_FCPST = linha.Valor("VAL_FCP_ST");
        item.Val_BCFCP_OUTROS = linha.Valor("VAL_BC_FCP_OUTROS");
        item.Val_FCP_OUTROS = linha.Valor("VAL_FCP_OUTROS");
        item.Val_BCFCPSTARECOLHER = linha.Valor("VAL_BCFCP_ST_ARECOLHER");
        item.Vlr_FCPSTARECOLHER = linha.Valor("VAL_FCP_ST_ARECOLHER");
        item.ALIQ_FCPSTARECOLHER = linha.Valor("ALIQ_FCP_ST_ARECOLHER");
        item.Base_icms_antecipado = linha.Valor("BASE_ICMS_ANTECIPADO");
        item.Aliq_icms_antecipado_nf_origem = aliqAntecipadoOrigem;
        item.Aliq_icms_antecipado_interna = aliqAntecipadoInterna;
        item.Val_icms_antecipado = linha.Valor("VAL_ICMS_ANTECIPADO");
        item.Imposto_importacao = linha.Valor("IMPOSTO_IMPORTACAO");
        item.Val_peso_liquido = linha.Valor("VAL_PESO_LIQUIDO");
        item.Val_txsiscomex = linha.Valor("VAL_TXSISCOMEX");
        item.Val_desp_aduaneira = linha.Valor("VAL_DESP_ADUANEIRA");
        item.Val_afrmm = linha.Valor("VAL_AFRMM");
        item.Val_majoracao_cofins = linha.Valor("VAL_MAJORACAO_COFINS");
        item.BaseICMS = tributacao->baseICMS;
        item.PctBaseICMSRetido = tributacao->pctBaseICMSRetido;
        item.BasePIS = estoque.basePis;
        item.BaseCOFINS = estoque.baseCofins;
        item.Tributado = tributacao->tributado;
        // atoi answers 0 for an empty or non-numeric code, so such a code does not raise an error
        // here.
        item.OperFiscal = std::atoi(tributacao->operacaoFiscal.c_str());
        item.CodTributacao = codTributacao;
        item.Substituicao = tributacao->substituicao == "S";
        item.ReduzIPICom_BaseICMSTST = tributacao->reduzIPI;
        item.PosicaoFiscal = estoque.ncm;
        item.CodigoPublico = estoque.codigoPublico;
        item.PctDesc = linha.Valor("PER_DESCONTO");
        item.Vlr_IPI = linha.Valor("VAL_IPI");
        item.Qtde = linha.Valor("QUANTIDADE");
        item.Vlr_Total = valor;
        // The row's withheld ICMS is kept in these two fields in every case, while Vlr_ICMS_RT and
        // Vlr_Base_ICMS_RT below are filled only under a condition. Step 13 relies on the imported
        // base to tell whether the invoice brought one.
        item.Vlr_ICMS_RT_IMPORTADO_NFE = linha.Valor("VAL_ICMS_RETIDO");
        item.Vlr_Base_ICMS_RT_IMPORTADO_NFE = linha.Valor("VAL_BASE_ICM_RETIDO");
        item.Val_Credito_ICMS_Simples_Nac = linha.Valor("VAL_CREDITO_ICMS_SIMPLES_NAC");
        // The invoice's own ICMS figures are taken when the XML values are to be considered or
        // when no adjustment of differences was asked for. In the remaining case the fields keep
        // the defaults of RItemLista.
        const bool valoresDaNota = ctx.consideraICMSSTXml || !p.PAjustarDiferencas;
        // A returned invoice whose operation code has CalcBCICMSCargaTrib also takes the base, the
        // ICMS and the deferred ICMS from the row, but not the withheld figures of the next block.
        if (valoresDaNota || (info.CalcBCICMSCargaTrib && p.Nota_Devolvida)) {
            item.Vlr_Base_ICMS = linha.Valor("BASE_ICMS");
            item.Vlr_ICMS = linha.Valor("VAL_ICMS");
            item.Vlr_ICMSDiferido = linha.Valor("VAL_ICMS_DIFERIDO");
        }
        if (valoresDaNota) {
            item.Vlr_ICMS_Desonerado = linha.Valor("VAL_ICMS_COMO_DESCONTO");
            item.Vlr_Base_ICMS_RT = linha.Valor("VAL_BASE_ICM_RETIDO");
            item.Vlr_ICMS_RT = linha.Valor("VAL_ICMS_RETIDO");
            item.Aliq_ICMS_RT = linha.Valor("ALIQ_ICMS_RETIDO");
        }
        item.Vlr_Base_PIS = linha.Valor("BASE_PIS");
        item.Vlr_Base_COFINS = linha.Valor("BASE_COFINS");
        // The bases are copied for each item, but the PIS and COFINS amounts only in these two
        // cases.
        if (ctx.somenteValoresXml || ctx.subtipoTransacao == "D") {
            item.Vlr_PIS = linha.Valor("VAL_PIS");
            item.Vlr_COFINS = linha.Valor("VAL_COFINS");
        }
        item.ValDiferICMSReduzFSEE = linha.Valor("DIFER_ICMS_REDUZ_FSEE");
        item.ValICMSDiferidoFSEE = linha.Valor("VAL_ICMS_DIFERIDO_FSEE");
        // The row's margin counts only when above zero; otherwise the margin given in the
        // parameters is used.
        item.PctMargemLucroItem =
            linha.Valor("PCT_MARGEM_LUCRO_ITEM") > 0 ? linha.Valor("PCT_MARGEM_LUCRO_ITEM") : p.Margem_Lucro;
        // An item without a tax row keeps the record's defaults for all the columns of
        // kImpostosItem.
        if (auto impostos = ctx.impostosItem.find(item.OrdemItem); impostos != ctx.impostosItem.end())
            for (const CampoImposto& c : kImpostosItem) item.*(c.campo) = impostos->second.Valor(c.coluna);
        // With UsarEsteVlrFreteRateio on, the row's freight, insurance, packaging and charges are
        // left out of the record. The discount below is taken either way.
        if (!p.UsarEsteVlrFreteRateio) {
            item.Vlr_Frete = linha.Valor("VAL_FRETE");
            item.Vlr_Seguro = linha.Valor("VAL_SEGURO");
            item.Vlr_Embalagem = linha.Valor("VAL_EMBALAGEM");
            item.Vlr_Encargos = linha.Valor("VAL_ENCARGOS_FINANCEIROS");
            item.Vlr_FretePF = linha.Valor("VAL_FRETE_PF");
            item.Vlr_ICMS_FretePF = linha.Valor("VAL_ICMS_FRETE_PF");
        }
        item.Vlr_Desc = linha.Valor("VAL_DESCONTO");
        item.Base_ICMS_Aux_Outros = linha.Valor("BASE_ICMS_AUX_OUTROS");
        item.VlrBase_ICMS_Aux_Outros = linha.Valor("BASE_ICMS_AUX_OUTROS");
        item.Aliq_ICMS_Aux_Outros = linha.Valor("ALIQ_ICMS_AUX_OUTROS");
        item.Valor_ICMS_Aux_Outros = linha.Valor("VALOR_ICMS_AUX_OUTROS");
        // An operation code with CalculaSTCargaTrib makes the tax one to be collected even if the
        // row does not say so. Both sums of withheld ICMS in step 13 depend on this flag.
        item.TemICMSRetARecolher = linha.Texto("TEM_ICMSRET_ARECOLHER") == "S" || info.CalculaSTCargaTrib;
        item.SomaICMSRetTotalNota = linha.Texto("SOMA_ICMSRET_TOTALNOTA") == "S" ? "S" : "N";

        // PIS/COFINS rates, the item's share and the freight paid by an
        // individual (with its PIS/COFINS).
        CalculaAliquotasPisCofinsItem(ctx, item, linha, estoque.codigoTributacaoE, estoque.pctPisImporta,
                                      estoque.pctCofinsImporta);
        RateioItemCarga(ctx, item);
        // The item is not in the list yet, so the current size is the index it is about to get: 0
        // for the first item, 1 for the second.
        CalculaPisCofinsFretePFItem(ctx, item, ctx.lista.size(), estoque.basePis, estoque.baseCofins);
        if (item.CalcularICMSSTBruto) ctx.carga.calcularICMSSTBruto = true;
        // The list receives a copy, so whatever the calls above set in the record has to be done
        // before this line.
        ctx.lista.push_back(item);

        // 13. Item-value sums of the apportionments.
        if (item.ICMSRet_por_Subst && p.UsarEstesVlrsICMSRet &&
            (!item.TemICMSRetARecolher || item.Vlr_Base_ICMS_RT_IMPORTADO_NFE > 0))
            ctx.carga.somaSubstituidos += valor;
        // The whole item value is added, not its IPI: the sum is the base over which an amount is
        // shared among the items that carry IPI.
        if (item.Vlr_IPI != 0) ctx.carga.somaItensIPI += valor;
        // This looks at the data in force after step 10, so an item moved to the reduced-base code
        // counts by that code's OPERACAO_FISCAL.
        if (tributacao->operacaoFiscal == "1" &&
            (creditoSimples || p.UsarEstesVlrsICMSNormal || p.UsarEstesVlrsICMSOutros))
            ctx.carga.somaTributados += valor;
        // An imported withheld base decides the side for an item with tax to collect. With a base
        // of 0 it enters this sum; with a base of 500 it can only enter the substituted sum above,
        // unless UsarEstesVlrsICMSRetRecol is on, which brings every item in here.
        if ((item.TemICMSRetARecolher && item.Vlr_Base_ICMS_RT_IMPORTADO_NFE == 0) || p.UsarEstesVlrsICMSRetRecol)
            ctx.carga.somaARecolher += valor;

        // 14. Rebate.
        if (p.GravarDados) CalculaRebateItem(ctx, linha);
    }
}

}  // namespace dms::notaentrada
