// Tax rules of the general module: ICMS rates and amounts, the rate
// differential of incoming items, the apportionment of PIS/COFINS
// substitution values, PIS/COFINS percentages by NCM, the presence indicator
// and final-consumer flag of a contact, NF-e benefit codes, presumed credit,
// ISSQN rounding, and the general library's CFOP, tax-code, part tax-code and
// adjustment-invoice rules (docs/tax-rules.md).
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "rzgeral01/rzgeral01.h"

namespace dms {

namespace {

// Rounding to cents (the utility package's RoundToKDT).
double R(double v) { return kdt::RoundToKDT(v, -2); }
// Plain two-decimal rounding: halves to even.
double Simples(double v) { return kdt::RoundHalfEvenTo(v, 2); }
// Two-decimal rounding, halves up (away from zero).
double MeioParaCima(double v) { return kdt::RoundHalfAwayTo(v, 2); }

// Flags and codes in this unit are compared after trimming, so padded column text such as "S "
// still equals "S" and a blank one counts as empty.
std::string Texto(const db::Row& r, const char* coluna) { return kdt::Trim(r[coluna].AsString()); }

// The NCM as a number for the range lookups; nullopt without digits.
std::optional<std::int64_t> NcmNumero(const std::string& ncm) {
    // Punctuation is dropped rather than rejected: "8708.29.99" becomes 87082999, which the
    // queries compare with NCM_INICIAL and NCM_FINAL.
    std::string d;
    for (char c : ncm)
        if (c >= '0' && c <= '9') d += c;
    // Eighteen digits always fit a signed 64-bit integer. Longer text could make std::stoll throw
    // out_of_range, so it is treated like an NCM without digits.
    if (d.empty() || d.size() > 18) return std::nullopt;
    return std::stoll(d);
}

}  // namespace

// Binds the method names to the member functions that serve them. The names are plain strings, so
// the compiler does not notice a name that differs from its member. The helpers RateiaPisCofinsST
// and BeneficioPorReferencia are left out and are reached only through C++ calls.
const transport::MethodTable& TdmGeralServer::MetodosTributacao() {
    using transport::Method;
    using M = TdmGeralServer;
    // Built on the first call and kept for the life of the program, which is why a reference to it
    // can be returned.
    static const transport::MethodTable table{
        Method("CalculaDiferICMSReduzido", &M::CalculaDiferICMSReduzido),
        Method("RateioPisCofinsST", &M::RateioPisCofinsST),
        Method("RetornaAliqICMSEstadual", &M::RetornaAliqICMSEstadual),
        Method("RetornaPctPisPctCofins", &M::RetornaPctPisPctCofins),
        Method("RetornaCodigoCST", &M::RetornaCodigoCST),
        Method("RetornaSubstituicao", &M::RetornaSubstituicao),
        Method("CalculaICMSFSEE", &M::CalculaICMSFSEE),
        Method("ItemTributaIPI", &M::ItemTributaIPI),
        Method("BuscaAliquotaICMS", &M::BuscaAliquotaICMS),
        Method("BuscaAliquotaFCPSTARecolher", &M::BuscaAliquotaFCPSTARecolher),
        Method("ExisteIndicadorPresenca", &M::ExisteIndicadorPresenca),
        Method("RetornaIndPresEConsFinal", &M::RetornaIndPresEConsFinal),
        Method("RetornaCodBenefFiscalRBC", &M::RetornaCodBenefFiscalRBC),
        Method("RetornaCodBenefCredPresumido", &M::RetornaCodBenefCredPresumido),
        Method("CalculaValorCredPresumido", &M::CalculaValorCredPresumido),
        Method("ArredondamentoISSQN", &M::ArredondamentoISSQN),
        Method("AchouSchemaNfe", &M::AchouSchemaNfe),
        Method("UtilizaNovaRefCTCFOP", &M::UtilizaNovaRefCTCFOP),
        Method("RetornaCFO", &M::RetornaCFO),
        Method("RetornaCodTributacao", &M::RetornaCodTributacao),
        Method("RetornaCodTributacaoBenef", &M::RetornaCodTributacaoBenef),
        Method("PegaCodTributacaoPeca", &M::PegaCodTributacaoPeca),
        Method("CalculaImpostoNFAjuste", &M::CalculaImpostoNFAjuste),
        Method("CalculaCustoReposicao", &M::CalculaCustoReposicao),
    };
    return table;
}

// ---------------------------------------------------------------------------
double TdmGeralServer::CalculaDiferICMSReduzido(double PValorItem, double PAliqICMSInterItem, double PAliqICMSDiferRev,
                                                double PVlrFSEE, double PValICMSRetido, const std::string& PDiferMGSP) {
    // The FSEE amount joins the item value in every formula below, but the guard tests PValorItem
    // alone: an item worth zero yields 0 even with an FSEE amount.
    const double v = PValorItem + PVlrFSEE;
    const double i = PAliqICMSInterItem;
    const double r = PAliqICMSDiferRev;
    // There is a differential only when both rates are positive and the internal rate r exceeds
    // the interstate rate i. Equal rates give 0. The worked numbers below use v = 1000, i = 12 and
    // r = 18.
    if (!(i > 0 && r > 0 && PValorItem > 0 && r > i)) return 0;
    // This flag is tested before the state, so it overrides the state formulas. Each tax is
    // rounded to cents before the subtraction: 180.00 - 120.00 = 60.00.
    if (PDiferMGSP == "S") return std::fabs(R(v * r / 100) - R(v * i / 100));
    const double d = r - i;
    // Without an application object the state is empty, no state formula matches, and the general
    // rules at the end apply.
    const std::string uf = Aplicacao ? kdt::UpperCase(kdt::Trim(Aplicacao->UFRevenda())) : std::string();
    // The value is first grossed up by the interstate rate and rounded: 1000 / 0.88 = 1136.36. The
    // 6-point difference on that base gives 68.18.
    if (uf == "PR") return R(d / 100 * R(v / (1 - i / 100)));
    if (uf == "RS" || uf == "BA") {
        // The interstate tax is taken out and the rest is grossed up by the internal rate: c =
        // 120.00, g = 880 / 0.82 = 1073.17. Then 18% of g less c gives 193.1706 - 120 = 73.17,
        // rounded once, after the subtraction.
        const double c = R(v * i / 100);
        const double g = R((v - c) / (1 - r / 100));
        return R(r / 100 * g - c);
    }
    if (uf == "MG") {
        // Same base as the RS and BA branch, but the internal tax is rounded before c is
        // subtracted (193.17 - 120.00 = 73.17) and a negative result becomes 0. The order of
        // rounding can move a cent, so the two branches are not interchangeable.
        const double c = R(v * i / 100);
        const double g = R((v - c) / ((100 - r) / 100));
        const double res = R(r / 100 * g) - c;
        return res < 0 ? 0 : res;
    }
    // Reached only by states without a formula of their own. The retained ICMS leaves the base
    // first.
    if (PValICMSRetido > 0) {
        double res = R((v - PValICMSRetido) * d / 100);
        // The retained amount is also deducted from the result when it is smaller. With 30
        // retained: 970 * 6% = 58.20, less 30 = 28.20. With 200 retained: 800 * 6% = 48.00, which
        // stays as it is because 200 is not below 48.
        if (PValICMSRetido < res) res -= PValICMSRetido;
        return res;
    }
    // The general case is the plain rate difference on the value: 1000 * 6% = 60.00.
    return R(v * d / 100);
}

// ---------------------------------------------------------------------------
void TdmGeralServer::RateiaPisCofinsST(std::vector<ItemRateioST>& itens, double PTotalMercadoria, double PBasePisST,
                                       double PValorPisST, double PBaseCofinsST, double PValorCofinsST) {
    // The arrays soma, total and resto share one index order: PIS base, PIS value, COFINS base,
    // COFINS value. The fixed indexes further down depend on it.
    double soma[4] = {0, 0, 0, 0};
    const double total[4] = {PBasePisST, PValorPisST, PBaseCofinsST, PValorCofinsST};
    // A total of zero or less distributes nothing. Shares are rounded half to even here, while the
    // remainder below is rounded with R.
    auto parte = [](double share, double t) { return t <= 0 ? 0.0 : Simples(share * t); };
    for (auto& it : itens) {
        // The share is the item's part of the goods total given by the caller, not of the sum of
        // the items listed. A goods total of zero gives share 0 instead of a division by zero.
        const double share = PTotalMercadoria != 0 ? it.valTotalNotaItem / PTotalMercadoria : 0;
        // Only items with a PIS base of their own take part. The others keep the substitution
        // values they came in with and add nothing to the sums. COFINS is decided separately
        // below, so an item may take part in one and not in the other.
        if (it.basePis > 0) {
            it.valBasePisST = parte(share, PBasePisST);
            it.valPisSubTributaria = parte(share, PValorPisST);
            soma[0] += it.valBasePisST;
            soma[1] += it.valPisSubTributaria;
        }
        if (it.baseCofins > 0) {
            it.valBaseCofinsST = parte(share, PBaseCofinsST);
            it.valCofinsSubstTributaria = parte(share, PValorCofinsST);
            soma[2] += it.valBaseCofinsST;
            soma[3] += it.valCofinsSubstTributaria;
        }
    }
    // What the rounded shares miss of each total. For a base of 100.00 over three equal items, 3 *
    // 33.33 = 99.99 leaves 0.01.
    double resto[4] = {0, 0, 0, 0};
    bool algum = false;
    for (int k = 0; k < 4; ++k) {
        // A remainder exists only where something was distributed; otherwise the whole total would
        // count as a rounding difference. It also holds the share of items that took no part: with
        // 100.00 over items of 60% and 40%, the second without a PIS base, the first gets 60.00
        // and the remainder is 40.00.
        if (soma[k] > 0) resto[k] = R(total[k] - soma[k]);
        algum = algum || resto[k] != 0;
    }
    if (!algum) return;
    // A tax with no difference in either base or value starts as done, so the loop below leaves it
    // alone.
    bool pisFeito = resto[0] == 0 && resto[1] == 0;
    bool cofinsFeito = resto[2] == 0 && resto[3] == 0;
    // Each tax's remainder goes whole to one item, the first with a positive substitution base, so
    // the order of the list decides who receives it. In the three-item example the first one ends
    // at 33.34. Base and value are corrected on the same item.
    for (auto& it : itens) {
        // Stops once both taxes are settled; the flags also keep a remainder from being added
        // twice.
        if (pisFeito && cofinsFeito) break;
        if (!pisFeito && it.valBasePisST > 0) {
            it.valBasePisST += resto[0];
            it.valPisSubTributaria += resto[1];
            pisFeito = true;
        }
        if (!cofinsFeito && it.valBaseCofinsST > 0) {
            it.valBaseCofinsST += resto[2];
            it.valCofinsSubstTributaria += resto[3];
            cofinsFeito = true;
        }
    }
}

// Loads the invoice items into the member cdsItens, replacing what an earlier call left there, and
// apportions the totals over them in memory. Nothing is written to the database here: the result
// is what cdsItens holds afterwards. An invoice without items leaves the list empty.
void TdmGeralServer::RateioPisCofinsST(double PNumeroNF, const std::string& PSerieNF,
                                       const std::string& PTipoTransacaoNF, int PContadorNF, double PTotalMercadoria,
                                       double PBasePisST, double PValorPisST, double PBaseCofinsST,
                                       double PValorCofinsST) {
    // The items of the invoice the call names, in the session's company and branch.
    cdsItens.clear();
    // The invoice number arrives as a double and is rounded to a 64-bit integer before it is
    // bound. Ordering by ORDEM matters beyond display, since the first suitable item absorbs the
    // remainder.
    for (const db::Row& r :
         Db().Query("select ORDEM, BASE_PIS, BASE_COFINS, VAL_TOTAL_NOTA_ITEM, VAL_BASE_PIS_ST, VAL_PIS_SUBTRIBUTARIA, "
                    "VAL_BASE_COFINS_ST, VAL_COFINS_SUBST_TRIBUTARIA from FAT_MOVIMENTO_ITEM "
                    "where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Numero "
                    "and SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :TipoTransacao and CONTADOR = :Contador "
                    "order by ORDEM",
                    {{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0},
                     {"Revenda", Aplicacao ? Aplicacao->Revenda() : 0},
                     {"Numero", static_cast<std::int64_t>(std::llround(PNumeroNF))},
                     {"Serie", PSerieNF},
                     {"TipoTransacao", PTipoTransacaoNF},
                     {"Contador", PContadorNF}})
             .Rows()) {
        ItemRateioST it;
        it.ordem = r["ORDEM"].AsInteger();
        it.basePis = r["BASE_PIS"].AsFloat();
        it.baseCofins = r["BASE_COFINS"].AsFloat();
        it.valTotalNotaItem = r["VAL_TOTAL_NOTA_ITEM"].AsFloat();
        // The stored substitution values are loaded too, because items without a base of their own
        // keep them through the apportionment.
        it.valBasePisST = r["VAL_BASE_PIS_ST"].AsFloat();
        it.valPisSubTributaria = r["VAL_PIS_SUBTRIBUTARIA"].AsFloat();
        it.valBaseCofinsST = r["VAL_BASE_COFINS_ST"].AsFloat();
        it.valCofinsSubstTributaria = r["VAL_COFINS_SUBST_TRIBUTARIA"].AsFloat();
        cdsItens.push_back(it);
    }
    RateiaPisCofinsST(cdsItens, PTotalMercadoria, PBasePisST, PValorPisST, PBaseCofinsST, PValorCofinsST);
}

// ---------------------------------------------------------------------------
std::string TdmGeralServer::RetornaAliqICMSEstadual(const std::string& PUF, int POrigem) {
    // The result is formatted text, not a number. An unknown state gives the fixed text "0,00", so
    // a caller cannot tell it from a rate of zero.
    auto row = Db().Query(
        "select PCT_ICMS_ESTADUAL, PCT_ICMS_ITEM_NACIONAL, PCT_ICMS_ITEM_IMPORTADA from GER_ESTADO where UF = :UF",
        {{"UF", PUF}}).FirstRow();
    if (!row) return "0,00";
    const auto& estadual = (*row)["PCT_ICMS_ESTADUAL"];
    // Starts at the general state rate and is redirected only to a column that is not null, so a
    // missing special rate falls back to this one. The pointer refers into row, which must outlive
    // it.
    const db::Value* taxa = &estadual;
    if (POrigem != 0) {
        // Any origin other than 0 takes the imported-item rate, whether or not the state is the
        // reseller's own.
        if (!(*row)["PCT_ICMS_ITEM_IMPORTADA"].IsNull()) taxa = &(*row)["PCT_ICMS_ITEM_IMPORTADA"];
    } else {
        const std::string ufRevenda = Aplicacao ? kdt::Trim(Aplicacao->UFRevenda()) : std::string();
        // The national-item rate applies only between different states. With origin 0 and both
        // states "SP", the general state rate stays. Case and surrounding blanks do not count as a
        // difference.
        if (kdt::UpperCase(kdt::Trim(PUF)) != kdt::UpperCase(ufRevenda) && !(*row)["PCT_ICMS_ITEM_NACIONAL"].IsNull())
            taxa = &(*row)["PCT_ICMS_ITEM_NACIONAL"];
    }
    return kdt::FormatFloat("###,###,##0.00", taxa->AsFloat());
}

// Looks up the PIS and COFINS percentages and base percentages by NCM range. The outputs behave in
// two ways: the early returns leave them as the caller set them, while a lookup that runs and
// finds nothing sets all four to 0.
void TdmGeralServer::RetornaPctPisPctCofins(int Empresa, int Revenda, const std::string& UF,
                                            const std::string& TipoTransacao, std::int64_t Cliente, int Tributacao,
                                            const std::string& TipoItem, const std::string& UFForaMunicipio,
                                            const std::string& NCM, double& PctPISRefNCM, double& PctCOFINSRefNCM,
                                            double& PBasePISNCM, double& PBaseCOFINSNCM) {
    auto cli = Db().Query("select UF_ENTREGA, CATEGORIA from FAT_CLIENTE where CLIENTE = :Cliente",
                                   {{"Cliente", static_cast<std::int64_t>(Cliente)}}).FirstRow();
    if (!cli) return;
    // A customer without a category is looked up as category 0; the other category lookups in this
    // unit follow the same convention.
    const int categoria = (*cli)["CATEGORIA"].IsNull() ? 0 : (*cli)["CATEGORIA"].AsInteger();
    std::string uf = Texto(*cli, "UF_ENTREGA");
    // Order of precedence for the state: UFForaMunicipio when filled, then the customer's delivery
    // state, then the UF argument.
    if (uf.empty()) uf = kdt::Trim(UF);
    if (!kdt::Trim(UFForaMunicipio).empty()) uf = kdt::Trim(UFForaMunicipio);
    auto ncm = NcmNumero(NCM);
    // Without a state or a usable NCM the reference cannot be searched, and items of type "S" are
    // left out of the rule altogether.
    if (uf.empty() || kdt::Trim(NCM).empty() || !ncm || TipoItem == "S") return;
    // This lookup matches the tax code against COD_TRIBUTACAO_ORI, whereas the benefit lookup on
    // the same table uses COD_TRIBUTACAO_DEST.
    auto ref = 
        Db().Query("select PCT_PIS, PCT_COFINS, PCT_BASE_PIS, PCT_BASE_COFINS from FAT_REF_NCM_COD_TRIB "
                   "where EMPRESA = :Empresa and REVENDA = :Revenda and :Ncm between NCM_INICIAL and NCM_FINAL "
                   "and TIPO_TRANSACAO = :TipoTransacao and UF = :UF and CATEGORIA = :Categoria "
                   "and COD_TRIBUTACAO_ORI = :Tributacao",
                   {{"Empresa", Empresa},
                    {"Revenda", Revenda},
                    {"Ncm", *ncm},
                    {"TipoTransacao", TipoTransacao},
                    {"UF", uf},
                    {"Categoria", categoria},
                    {"Tributacao", Tributacao}}).FirstRow();
    PctPISRefNCM = ref ? (*ref)["PCT_PIS"].AsFloat() : 0;
    PctCOFINSRefNCM = ref ? (*ref)["PCT_COFINS"].AsFloat() : 0;
    PBasePISNCM = ref ? (*ref)["PCT_BASE_PIS"].AsFloat() : 0;
    PBaseCOFINSNCM = ref ? (*ref)["PCT_BASE_COFINS"].AsFloat() : 0;
}

// An unknown tax code gives an empty text, not an error. RetornaCodBenefFiscalRBC relies on this:
// an empty CST simply fails its test.
std::string TdmGeralServer::RetornaCodigoCST(int PEmpresa, int PCodTributacao) {
    return Db()
        .Query("select CODIGO_CST from GER_CODIGO_TRIBUTACAO where EMPRESA = :Empresa and CODIGO_TRIBUTACAO = :Codigo",
               {{"Empresa", PEmpresa}, {"Codigo", PCodTributacao}})
        .OptionalScalar<std::string>()
        .value_or("");
}

// Returns the flag as read, or empty when the tax code does not exist. CalculaICMSFSEE reads the
// same column itself, along with the others it needs.
std::string TdmGeralServer::RetornaSubstituicao(int PEmpresa, int PCodTributacao) {
    return Db()
        .Query(
            "select SUBSTITUICAO from GER_CODIGO_TRIBUTACAO where EMPRESA = :Empresa and CODIGO_TRIBUTACAO = "
            ":Codigo",
            {{"Empresa", PEmpresa}, {"Codigo", PCodTributacao}})
        .OptionalScalar<std::string>()
        .value_or("");
}

// Splits a value into taxable base, exempt and other amounts according to the tax code of the
// session's company, and returns the ICMS due. The caller must read the reference outputs together
// with the result, since a return of 0 can mean an unknown code, an untaxed operation or a zero
// rate.
double TdmGeralServer::CalculaICMSFSEE(const std::string& PArredonda, const std::string& PBCReduz, double PValor,
                                       double PAliq_ICMS, int PCodtributacao, double& PValIsento, double& PValOutros,
                                       double& PValBase, double& PICMS_Reduzido, bool& PSubstituicao) {
    // Cleared before the query so that every early return leaves defined outputs.
    PValIsento = PValOutros = PValBase = PICMS_Reduzido = 0;
    PSubstituicao = false;
    auto row =
        Db().Query("select SUBSTITUICAO, BASE_ICM, OPERACAO_FISCAL, BCRED_ISEN_OUT from GER_CODIGO_TRIBUTACAO "
                            "where EMPRESA = :Empresa and CODIGO_TRIBUTACAO = :Codigo",
                            {{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0}, {"Codigo", PCodtributacao}}).FirstRow();
    if (!row) return 0;
    // Set before the operation is examined, so the substitution flag is reported for untaxed
    // operations too.
    PSubstituicao = Texto(*row, "SUBSTITUICAO") == "S";
    const double b = (*row)["BASE_ICM"].AsFloat();
    const std::string operacao = Texto(*row, "OPERACAO_FISCAL");
    // Operation "3" puts the whole value under other amounts, and anything else but "1" puts it
    // under exempt. Both return no ICMS and leave the base at 0; only "1" goes on to the
    // calculation.
    if (operacao == "3") {
        PValOutros = PValor;
        return 0;
    }
    if (operacao != "1") {
        PValIsento = PValor;
        return 0;
    }
    // Only "N" truncates to two decimals; any other setting rounds.
    const bool corta = PArredonda == "N";
    const bool reduz = PBCReduz == "S";
    // The two roundings differ only on exact halves: 0.125 gives 0.12 with duas and 0.13 with
    // duasMeio. When truncating, both give 0.12.
    auto duas = [corta](double v) { return corta ? kdt::Trunca(v, 2) : Simples(v); };
    auto duasMeio = [corta](double v) { return corta ? kdt::Trunca(v, 2) : MeioParaCima(v); };
    // The ICMS always comes from the reduced base. For a value of 1000, BASE_ICM 60 and a rate of
    // 18: 1000 * 60% * 18% = 108.00.
    const double icms = duas(PValor * b / 100 * PAliq_ICMS / 100);
    // With the reduction flag on and BASE_ICM below 100, the reported base is the full value,
    // 1000. Otherwise it is the reduced one, 600.00. In the first case PICMS_Reduzido becomes
    // 180.00 - 108.00 = 72.00.
    const double base = (b < 100 && reduz) ? PValor : duas(PValor * b / 100);
    PValBase = base;
    // The ICMS the reduction spares: the full-base ICMS less the ICMS due.
    PICMS_Reduzido = reduz ? duasMeio(duasMeio(PValBase * PAliq_ICMS / 100) - icms) : 0;
    // The part of the value outside the base. Without the reduction flag, 1000 - 600 = 400 goes to
    // PValIsento.
    const double fora = PValor - base;
    if (reduz && b < 100 && kdt::UpperCase(Texto(*row, "BCRED_ISEN_OUT")) == "O")
        PValOutros = fora;
    else
        PValIsento = fora;
    return icms;
}

// An item without a stock row for the company counts as not taxed, as does any flag other than
// "S".
bool TdmGeralServer::ItemTributaIPI(int PEmpresa, int CodigoInterno) {
    auto v = Db().Query("select IPI_VENDA from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item",
                        {{"Empresa", PEmpresa}, {"Item", CodigoInterno}})
                 .OptionalScalar<std::string>();
    return v && kdt::Trim(*v) == "S";
}

double TdmGeralServer::BuscaAliquotaICMS(int PCfop, int pEmpresa, int pRevenda) {
    // -1 stands for the session's company or branch, each replaced independently of the other.
    // Without an application object the -1 is passed to the query unchanged.
    const int empresa = pEmpresa == -1 && Aplicacao ? Aplicacao->Empresa() : pEmpresa;
    const int revenda = pRevenda == -1 && Aplicacao ? Aplicacao->Revenda() : pRevenda;
    // A missing CFOP row yields 0, the same as a registered rate of zero.
    return Db()
        .Query(
            "select ALIQUOTA_ICMS from FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda "
            "and CODFISCAL_OPERACAO = :Cfop",
            {{"Empresa", empresa}, {"Revenda", revenda}, {"Cfop", PCfop}})
        .OptionalScalar<double>()
        .value_or(0);
}

// Unlike BuscaAliquotaICMS, this one does not replace -1 by the session's company or branch:
// callers must pass real keys. A missing CFOP and state pair yields 0.
double TdmGeralServer::BuscaAliquotaFCPSTARecolher(int pEmpresa, int pRevenda, int PCFOP,
                                                   const std::string& PUFFornecedor) {
    return Db()
        .Query(
            "select ALIQ_FCP_ST from FAT_CFOP_UF where EMPRESA = :Empresa and REVENDA = :Revenda "
            "and CODFISCAL_OPERACAO = :Cfop and UF = :UF",
            {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Cfop", PCFOP}, {"UF", PUFFornecedor}})
        .OptionalScalar<double>()
        .value_or(0);
}

// The null test is in the statement, so an additional-data row without an indicator counts as no
// indicator.
bool TdmGeralServer::ExisteIndicadorPresenca(int PEmpresa, int PRevenda, int PContato) {
    return Db().Query("select INDICADOR_PRESENCA from FAT_DADO_ADICIONAL where EMPRESA = :Empresa and "
                               "REVENDA = :Revenda and CONTATO = :Contato and INDICADOR_PRESENCA is not null",
                               {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", PContato}}).FirstRow()
        .has_value();
}

// ---------------------------------------------------------------------------
void TdmGeralServer::RetornaIndPresEConsFinal(int PEmpresa, int PRevenda, int PContato, int& PIndPres,
                                              std::string& PConsFinal, const std::string& PUFRevenda,
                                              bool& PEhZonaFrancaManaus) {
    // Without a contact all three outputs keep the caller's values, and the member flag set below
    // is not refreshed either.
    if (PContato <= 0) return;
    // Two key pairs are in play: the session's company and branch for parameters, department and
    // default contact form, and the PEmpresa and PRevenda arguments for the contact's own data.
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    const db::Params sessao{{"Empresa", empresa}, {"Revenda", revenda}};

    // Kept in a member, so the value outlives this call. It must be read before regraR runs and
    // before the last fallback, because both depend on it.
    bPvUsarPctAcrescPartilha =
        Db().Query(
                "select USAR_PER_ACRESCIMO_PARTILHA from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                sessao)
            .OptionalScalar<std::string>()
            .value_or("") == "S";

    // The department's identification selects the area whose parameters give the default form:
    // "V", "O", or anything else for the parts table.
    std::string tipo = kdt::Trim(
        Db().Query("select D.IDENTIFICACAO from CAC_CONTATO C join GER_DEPARTAMENTO D on D.EMPRESA = C.EMPRESA and "
                   "D.REVENDA = C.REVENDA and D.DEPARTAMENTO = C.DEPARTAMENTO "
                   "where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.CONTATO = :Contato",
                   {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", PContato}})
            .OptionalScalar<std::string>()
            .value_or(""));
    // A contact not found, or a department without identification, is treated as parts.
    if (tipo.empty()) tipo = "P";
    // The area's default contact form (the table is one of three fixed names).
    const char* consultaPadrao =
        tipo == "V"   ? "select F.INDICADOR_PRESENCA from VEI_PARAMETRO P join CAC_FORMA_CONTATO F on F.FORMA_CONTATO "
                        "= P.FORMA_CONTATO where P.EMPRESA = :Empresa and P.REVENDA = :Revenda"
        : tipo == "O" ? "select F.INDICADOR_PRESENCA from OFI_PARAMETRO P join CAC_FORMA_CONTATO F on "
                        "F.FORMA_CONTATO = P.FORMA_CONTATO where P.EMPRESA = :Empresa and P.REVENDA = :Revenda"
                      : "select F.INDICADOR_PRESENCA from PEC_PARAMETRO P join CAC_FORMA_CONTATO F on "
                        "F.FORMA_CONTATO = P.FORMA_CONTATO where P.EMPRESA = :Empresa and P.REVENDA = :Revenda";
    // Read as text so that a missing default (empty d) can be told from an indicator of 0.
    auto padrao = Db().Query(consultaPadrao, sessao).OptionalScalar<std::string>();
    const std::string d = padrao ? kdt::Trim(*padrao) : std::string();

    // Used when the contact's own data has no indicator. A default applies only while the
    // apportionment flag is off; text that is not a number leaves PIndPres unchanged. Otherwise
    // the result is 3 when the flag is on and the delivery state differs from PUFRevenda, and 1 in
    // all other cases. With the flag on, delivery "RJ" and reseller "SP" give 3.
    auto regraR = [&](const std::string& ufEntrega) {
        if (!d.empty() && !bPvUsarPctAcrescPartilha)
            PIndPres = kdt::StrToIntDef(d, PIndPres);
        else
            PIndPres = (kdt::Trim(ufEntrega) != kdt::Trim(PUFRevenda) && bPvUsarPctAcrescPartilha) ? 3 : 1;
    };
    const db::Params contato{{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", PContato}};

    // The additional data takes precedence over the contact itself. The left joins keep the row
    // when the contact has no customer or the category is not registered, and a customer without a
    // category uses category 0.
    auto adicional = Db().Query(
        "select A.INDICADOR_PRESENCA, A.CONSUMIDOR_FINAL, CL.EH_ZONA_FRANCA_MANAUS, CL.FISJUR, CL.UF_ENTREGA, "
        "CAT.CONSUMIDOR_FINAL as CONS_CATEGORIA from FAT_DADO_ADICIONAL A "
        "left join CAC_CONTATO C on C.EMPRESA = A.EMPRESA and C.REVENDA = A.REVENDA and C.CONTATO = A.CONTATO "
        "left join FAT_CLIENTE CL on CL.CLIENTE = C.CLIENTE "
        "left join FAT_CATEGORIA_CLIENTE CAT on CAT.CATEGORIA = coalesce(CL.CATEGORIA, 0) "
        "where A.EMPRESA = :Empresa and A.REVENDA = :Revenda and A.CONTATO = :Contato",
        contato).FirstRow();
    if (adicional) {
        const auto& a = *adicional;
        PEhZonaFrancaManaus = Texto(a, "EH_ZONA_FRANCA_MANAUS") == "S";
        const std::string categoria = Texto(a, "CONS_CATEGORIA");
        // The contact's own final-consumer flag wins over the category's; when both are empty the
        // caller's value remains.
        if (!Texto(a, "CONSUMIDOR_FINAL").empty())
            PConsFinal = Texto(a, "CONSUMIDOR_FINAL");
        else if (!categoria.empty())
            PConsFinal = categoria;
        // An "N" is overruled for a customer with FISJUR "F" whose category says "S". This runs
        // after the choice above, so it also corrects an "N" the contact carries explicitly.
        if (PConsFinal == "N" && Texto(a, "FISJUR") == "F" && categoria == "S") PConsFinal = "S";
        if (!a["INDICADOR_PRESENCA"].IsNull())
            PIndPres = a["INDICADOR_PRESENCA"].AsInteger();
        else
            regraR(Texto(a, "UF_ENTREGA"));
        // Ends here even when the indicator came from regraR: the contact form is not consulted
        // once additional data exists.
        return;
    }
    // Without additional data the indicator comes from the contact's own form and the
    // final-consumer flag from the category alone. The "N" override above has no counterpart here.
    auto c = Db().Query(
        "select F.INDICADOR_PRESENCA, CL.EH_ZONA_FRANCA_MANAUS, CL.UF_ENTREGA, CAT.CONSUMIDOR_FINAL as CONS_CATEGORIA "
        "from CAC_CONTATO C left join CAC_FORMA_CONTATO F on F.FORMA_CONTATO = C.FORMA_CONTATO "
        "left join FAT_CLIENTE CL on CL.CLIENTE = C.CLIENTE "
        "left join FAT_CATEGORIA_CLIENTE CAT on CAT.CATEGORIA = coalesce(CL.CATEGORIA, 0) "
        "where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.CONTATO = :Contato",
        contato).FirstRow();
    if (c) {
        PEhZonaFrancaManaus = Texto(*c, "EH_ZONA_FRANCA_MANAUS") == "S";
        if (!Texto(*c, "CONS_CATEGORIA").empty()) PConsFinal = Texto(*c, "CONS_CATEGORIA");
        if (!(*c)["INDICADOR_PRESENCA"].IsNull())
            PIndPres = (*c)["INDICADOR_PRESENCA"].AsInteger();
        else
            regraR(Texto(*c, "UF_ENTREGA"));
        return;
    }
    // Neither query found the contact. Only a usable default changes PIndPres; the final-consumer
    // and free-zone outputs stay as the caller passed them.
    if (!d.empty() && !bPvUsarPctAcrescPartilha) PIndPres = kdt::StrToIntDef(d, PIndPres);
}

// ---------------------------------------------------------------------------
std::string TdmGeralServer::BeneficioPorReferencia(const char* coluna, int pEmpresa, int pRevenda, std::int64_t pCliente,
                                                   int PCodTributacao, const std::string& pTipoTransacao,
                                                   const std::string& pUF, const std::string& PNCM,
                                                   int PIndicadorPresenca) {
    // Shared search behind both benefit-code methods: first by tax code, then by NCM range, with
    // coluna choosing which code is read.
    auto cli = Db().Query("select UF_ENTREGA, CATEGORIA from FAT_CLIENTE where CLIENTE = :Cliente",
                                   {{"Cliente", static_cast<std::int64_t>(pCliente)}}).FirstRow();
    // A customer without a row has an empty state and category 0: the
    // reference by tax code is skipped, the one by NCM is still looked for.
    int categoria = 0;
    std::string uf;
    if (cli) {
        categoria = (*cli)["CATEGORIA"].IsNull() ? 0 : (*cli)["CATEGORIA"].AsInteger();
        uf = pUF;
        // For indicators 0 and 1 the state is the one passed in. For any other, the customer's
        // delivery state replaces it, unless that is blank.
        if (PIndicadorPresenca != 0 && PIndicadorPresenca != 1) {
            uf = Texto(*cli, "UF_ENTREGA");
            if (uf.empty()) uf = pUF;
        }
    }
    // Only the two column names of the rules reach the statement text.
    const bool rbc = std::string(coluna) == "COD_BENEF_FISCAL_RBC";
    // Optional rather than plain text, to tell "no reference" from a reference holding an empty
    // code.
    std::optional<std::string> ref;
    if (cli)
        ref = Db().Query(rbc ? "select COD_BENEF_FISCAL_RBC from FAT_REF_CODIGO_FISCAL where EMPRESA = :Empresa and "
                               "REVENDA = :Revenda and CATEGORIA = :Categoria and CODIGO_TRIBUTACAO = :Tributacao "
                               "and TIPO_TRANSACAO = :TipoTransacao and UF = :UF"
                             : "select COD_BENEF_CREDPRESUMIDO from FAT_REF_CODIGO_FISCAL where EMPRESA = :Empresa and "
                               "REVENDA = :Revenda and CATEGORIA = :Categoria and CODIGO_TRIBUTACAO = :Tributacao "
                               "and TIPO_TRANSACAO = :TipoTransacao and UF = :UF",
                         {{"Empresa", pEmpresa},
                          {"Revenda", pRevenda},
                          {"Categoria", categoria},
                          {"Tributacao", PCodTributacao},
                          {"TipoTransacao", pTipoTransacao},
                          {"UF", uf}})
                  .OptionalScalar<std::string>();
    // A reference by tax code ends the search, even with an empty code; the NCM ranges are tried
    // only when there is none.
    if (ref) return *ref;
    if (kdt::Trim(PNCM).empty()) return "";
    auto ncm = NcmNumero(PNCM);
    if (!ncm) return "";
    // The keys are those of the first search plus the NCM range. If nothing matches, the answer is
    // an empty code.
    return Db()
        .Query(rbc ? "select COD_BENEF_FISCAL_RBC from FAT_REF_NCM_COD_TRIB where EMPRESA = :Empresa and REVENDA = "
                     ":Revenda and :Ncm between NCM_INICIAL and NCM_FINAL and COD_TRIBUTACAO_DEST = :Tributacao and "
                     "TIPO_TRANSACAO = :TipoTransacao and UF = :UF and CATEGORIA = :Categoria"
                   : "select COD_BENEF_CREDPRESUMIDO from FAT_REF_NCM_COD_TRIB where EMPRESA = :Empresa and REVENDA = "
                     ":Revenda and :Ncm between NCM_INICIAL and NCM_FINAL and COD_TRIBUTACAO_DEST = :Tributacao and "
                     "TIPO_TRANSACAO = :TipoTransacao and UF = :UF and CATEGORIA = :Categoria",
               {{"Empresa", pEmpresa},
                {"Revenda", pRevenda},
                {"Ncm", *ncm},
                {"Tributacao", PCodTributacao},
                {"TipoTransacao", pTipoTransacao},
                {"UF", uf},
                {"Categoria", categoria}})
        .OptionalScalar<std::string>()
        .value_or("");
}

std::string TdmGeralServer::RetornaCodBenefFiscalRBC(int pEmpresa, int pRevenda, std::int64_t pCliente, int PCodTributacao,
                                                     const std::string& pTipoTransacao, const std::string& pUF,
                                                     const std::string& PNCM, int PIndicadorPresenca) {
    // The reduced-base benefit is limited to tax codes whose CST is 51. This is checked first, so
    // other codes cost a single query.
    if (kdt::Trim(RetornaCodigoCST(pEmpresa, PCodTributacao)) != "51") return "";
    // Production and homologation have separate start parameters. Anything but environment 1,
    // including no application object, uses the homologation one.
    const bool producao = Aplicacao && Aplicacao->NfeAmbiente() == 1;
    auto param =
        Db().Query("select VALOR from GER_PARAM_CORINGA where PARAMETRO = :Parametro",
                            {{"Parametro", producao ? "NT2019.001_PROD_CBENEFRBC" : "NT2019.001_HOM_CBENEFRBC"}}).FirstRow();
    // A missing parameter row means the rule is off, while a row with a null value means it is on
    // without a start date.
    if (!param) return "";
    if (!(*param)["VALOR"].IsNull()) {
        double inicio = 0;
        try {
            // The conversion reports bad text by throwing. Catching it here makes an unreadable
            // date switch the benefit off instead of failing the whole call.
            inicio = kdt::StrToDateTime(Texto(*param, "VALOR"));
        } catch (const std::exception&) {
            return "";  // not a date: the benefit is not in force
        }
        // The comparison is strict: at the exact start moment the benefit does not yet apply.
        if (!(kdt::Now() > inicio)) return "";
    }
    return BeneficioPorReferencia("COD_BENEF_FISCAL_RBC", pEmpresa, pRevenda, pCliente, PCodTributacao, pTipoTransacao,
                                  pUF, PNCM, PIndicadorPresenca);
}

// Uses the same search as the RBC code but with neither the CST 51 condition nor the start-date
// parameter.
std::string TdmGeralServer::RetornaCodBenefCredPresumido(int pEmpresa, int pRevenda, std::int64_t pCliente, int PCodTributacao,
                                                         const std::string& pTipoTransacao, const std::string& pUF,
                                                         const std::string& PNCM, int PIndicadorPresenca) {
    return BeneficioPorReferencia("COD_BENEF_CREDPRESUMIDO", pEmpresa, pRevenda, pCliente, PCodTributacao,
                                  pTipoTransacao, pUF, PNCM, PIndicadorPresenca);
}

// Presumed credit is the ICMS charged less the ICMS at the CFOP's effective rate. pAliqICMS serves
// only as a condition and does not enter the amount.
void TdmGeralServer::CalculaValorCredPresumido(double pBaseICMS, double pAliqICMS, double pValICMS, int PCodFiscal,
                                               double& pAliqICMSEFetiva, double& pValCredPresumido) {
    // Zeroed first, so "no credit" always reads as 0 in both outputs, whichever return is taken.
    pAliqICMSEFetiva = 0;
    pValCredPresumido = 0;
    if (pBaseICMS <= 0 || pAliqICMS <= 0 || pValICMS <= 0) return;
    auto ef =
        Db().Query("select ALIQ_ICMS_EF from FAT_ALIQ_EFETIVA where CODFISCAL_OPERACAO = :Cfop", {{"Cfop", PCodFiscal}})
            .OptionalScalar<double>();
    // A CFOP without an effective rate, or with one of zero or less, grants no credit; otherwise
    // the whole ICMS would be reported as credit.
    if (!ef || *ef <= 0) return;
    pAliqICMSEFetiva = *ef;
    // Only the effective ICMS is rounded. For a base of 1000, ICMS of 180 and an effective rate of
    // 7: 180 - 70.00 = 110.
    pValCredPresumido = pValICMS - R(pBaseICMS * *ef / 100);
}

double TdmGeralServer::ArredondamentoISSQN(const std::string& PArredondaISSQN, double PBaseISSQN,
                                           double PAliquotaISSQN) {
    // The tax is computed unrounded and the setting picks the way to two decimals: "S" the house
    // rounding, "C" the ABNT rule, anything else truncation. A base of 333.33 at 5% is 16.6665,
    // which truncates to 16.66 and rounds to 16.67.
    const double v = PBaseISSQN * PAliquotaISSQN / 100;
    if (PArredondaISSQN == "S") return kdt::RoundToKDT(v, -2);
    if (PArredondaISSQN == "C") return kdt::RoundABNT(v, 2);
    return kdt::TruncaValor(v, 2);
}

bool TdmGeralServer::AchouSchemaNfe() {
    auto row = Db().Query(
        "select USA_NFE, PATH_SCHEMA_NFE from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
        {{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0}, {"Revenda", Aplicacao ? Aplicacao->Revenda() : 0}}).FirstRow();
    // A branch that does not issue NF-e, or has no row, needs no schema folder, so the answer is
    // true. False is kept for NF-e users whose folder is blank or absent.
    if (!row || Texto(*row, "USA_NFE") != "S") return true;
    const std::string pasta = Texto(*row, "PATH_SCHEMA_NFE");
    std::error_code ec;
    // The error_code overload makes an inaccessible path count as not found instead of throwing.
    // Only the folder's existence is checked, not its contents.
    return !pasta.empty() && std::filesystem::is_directory(pasta, ec);
}

bool TdmGeralServer::UtilizaNovaRefCTCFOP() { return true; }

// --- the general library's rules -----------------------------------------------
int TdmGeralServer::RetornaCFO(int Empresa, int Revenda, const std::string& UF, const std::string& TipoTransacao,
                               std::int64_t Cliente, int Tributacao, const std::string& TipoItem,
                               const std::string& UFForaMunicipio, const std::string& NCM, int PIndicadorPresenca,
                               double EndClienteEmissaoNF) {
    // The library is handed the current application object and connection before the rule runs, so
    // the update must come first. The same library session goes to both calls. The other wrappers
    // that call the library directly follow this order too.
    rzgeral01::DLL_AtualizaTAplicacaoGeral01(Aplicacao, &Db(), SessaoBiblioteca());
    return rzgeral01::DLL_RetornaCFO(Empresa, Revenda, UF, TipoTransacao, Cliente, Tributacao, TipoItem,
                                     UFForaMunicipio, NCM, PIndicadorPresenca, EndClienteEmissaoNF, SessaoBiblioteca());
}

int TdmGeralServer::RetornaCodTributacao(int Empresa, int Revenda, const std::string& TipoTransacao, int CodTributacao,
                                         std::int64_t pCodCliente, const std::string& NCM, int PIndicadorPresenca) {
    // Receives the benefit code that this shorter form does not return. Going through
    // RetornaCodTributacaoBenef keeps a single path to the library rule.
    std::string beneficio;
    return RetornaCodTributacaoBenef(Empresa, Revenda, TipoTransacao, CodTributacao, beneficio, pCodCliente, NCM,
                                     PIndicadorPresenca);
}

// Besides the resulting tax code, the library receives vCodigoBeneficioFiscal by name as the place
// for the benefit code, which callers of this form can read afterwards.
int TdmGeralServer::RetornaCodTributacaoBenef(int Empresa, int Revenda, const std::string& TipoTransacao,
                                              int CodTributacao, std::string& vCodigoBeneficioFiscal, std::int64_t pCodCliente,
                                              const std::string& NCM, int PIndicadorPresenca) {
    rzgeral01::DLL_AtualizaTAplicacaoGeral01(Aplicacao, &Db(), SessaoBiblioteca());
    return rzgeral01::DLL_RetornaCodTributacao(Empresa, Revenda, TipoTransacao, CodTributacao, vCodigoBeneficioFiscal,
                                               pCodCliente, NCM, PIndicadorPresenca, SessaoBiblioteca());
}

// No company or branch is passed as an argument here, so the update call is what supplies the
// library with the session context. The two base arguments are references handed straight through.
int TdmGeralServer::PegaCodTributacaoPeca(const std::string& ItemEstoque, const std::string& EntradaSaida,
                                          double& PBasePis, double& PBaseCofins) {
    rzgeral01::DLL_AtualizaTAplicacaoGeral01(Aplicacao, &Db(), SessaoBiblioteca());
    return rzgeral01::DLL_PegaCodTributacaoPeca(ItemEstoque, EntradaSaida, PBasePis, PBaseCofins, SessaoBiblioteca());
}

void TdmGeralServer::CalculaImpostoNFAjuste(int PCodTributacao, int PCodFiscalOperacao, double PMargemLucro,
                                            double PValor_Item, bool PEstPecas_St, const std::string& PEntradaSaida,
                                            const std::string& PCalculaPisCofins, double PPctPis, double PPctCofins,
                                            double PPercentPis, double PPercentCofins, double& PBaseICMS,
                                            double& PAliqICMS, double& PValorICMS, double& PIsento, double& POutros,
                                            double& PBaseICMSRet, double& PValorICMSRet, double& PBaseICMS_Outros,
                                            double& PAliqICMS_Outros, double& PValorICMS_Outros, double& PBasePis,
                                            double& PValorPis, double& PBaseCofins, double& PValorCofins) {
    rzgeral01::DLL_AtualizaTAplicacaoGeral01(Aplicacao, &Db(), SessaoBiblioteca());
    // Arguments are matched by position and long runs of them are doubles, so two swapped ones
    // would still compile. Keep this list in the order of the signature: inputs first, then the
    // ICMS, retained, other ICMS, PIS and COFINS outputs.
    rzgeral01::DLL_CalculaImpostoNFAjuste(
        PCodTributacao, PCodFiscalOperacao, PMargemLucro, PValor_Item, PEstPecas_St, PEntradaSaida, PCalculaPisCofins,
        PPctPis, PPctCofins, PPercentPis, PPercentCofins, PBaseICMS, PAliqICMS, PValorICMS, PIsento, POutros,
        PBaseICMSRet, PValorICMSRet, PBaseICMS_Outros, PAliqICMS_Outros, PValorICMS_Outros, PBasePis, PValorPis,
        PBaseCofins, PValorCofins, SessaoBiblioteca());
}

// Company and branch are explicit arguments here, yet the library context is still refreshed
// first, since the connection comes from it.
double TdmGeralServer::CalculaCustoReposicao(int PEmpresa, int PRevenda, int Codigo_Interno) {
    rzgeral01::DLL_AtualizaTAplicacaoGeral01(Aplicacao, &Db(), SessaoBiblioteca());
    return rzgeral01::DLL_CalculaCustoReposicao(PEmpresa, PRevenda, Codigo_Interno, SessaoBiblioteca());
}

}  // namespace dms
