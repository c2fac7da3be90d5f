// Profitability of a real part sale with the taxes it bears, and the ISS
// data of a tax code.
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/geral_server.h"
#include "dms/peca_server.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

double Num(const db::Row& r, const char* coluna) { return r[coluna].AsFloat(); }
std::string Txt(const db::Row& r, const char* coluna) { return kdt::Trim(r[coluna].AsString()); }
// The second argument is a power of ten, so -2 keeps two decimals: 12.347 becomes 12.35.
double Round2(double v) { return kdt::RoundToKDT(v, -2); }

}  // namespace

// Works out the taxes the sale would bear, then asks CalculaRentabilidades for the policy's
// figures and decides by its result whether those taxes are added. The result is always 0; the
// answers are in the reference parameters, and several of them are written only on some paths, so
// the caller must initialise them.
int TdmPecaServer::CalculaRentabilidadeReal(int CodItem, int CodDepto, std::int64_t CodCliente, int, double PVenda,
                                            const std::string& UF_Cliente, const std::string& TTransacao,
                                            const std::string&, double dVal_IPI, double& VRenta, double& TPrecoC,
                                            double& TValorD, double& VValorImpostosNC, double& bValorVendaNR,
                                            std::string& SNovoCalcRent, int pEmpresa, int pRevenda,
                                            int PIndicadorPresenca, double ValIcmsST, double dVal_Frete,
                                            double dRentDesejada) {
    // This is checked before anything is written, because the tax code, the CFOP and the ICMS rate
    // all come from this object.
    TdmGeralServer* geral = dmGeralServer ? dmGeralServer : TdmGeralServer::OfSession();
    if (!geral) throw std::runtime_error("Os serviços gerais não foram criados nesta sessão.");
    const int empresaSessao = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revendaSessao = Aplicacao ? Aplicacao->Revenda() : 0;

    // 1. The branch's switches.
    bool somarIpi = false, somarIcms = false, somarDifalSt = false, somarPisCofinsOutros = false;
    // The switches are read for the session's branch, even when pEmpresa and pRevenda name another
    // one. Without a row they stay off and SNovoCalcRent keeps the caller's value.
    if (auto r = Db().Query("select coalesce(NOVOCALC_RENTABILIDADE, 'N') as NOVOCALC_RENTABILIDADE, "
                            "SOMAR_IPI_VALORVENDA, SOMAR_ICMS, SOMAR_ICMS_PARTDESTREM, SOMAR_ICMS_DIFAL_ICMSSUB, "
                            "SOMAR_PIS_COFINSOUT from PEC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                            {{"Empresa", empresaSessao}, {"Revenda", revendaSessao}})
                     .FirstRow()) {
        SNovoCalcRent = Txt(*r, "NOVOCALC_RENTABILIDADE");
        somarIpi = Txt(*r, "SOMAR_IPI_VALORVENDA") == "S";
        somarIcms = Txt(*r, "SOMAR_ICMS") == "S";
        somarDifalSt = Txt(*r, "SOMAR_ICMS_DIFAL_ICMSSUB") == "S";
        somarPisCofinsOutros = Txt(*r, "SOMAR_PIS_COFINSOUT") == "S";
    }
    const int empresa = pEmpresa == -1 ? empresaSessao : pEmpresa;
    const int revenda = pRevenda == -1 ? revendaSessao : pRevenda;
    const db::Params chave{{"Empresa", empresa}, {"Revenda", revenda}};

    // 2. The transaction type.
    bool excluiIcms = false, excluiDiferido = false;
    // A transaction type without a row counts as one that computes PIS and COFINS.
    sPvCalculaPisCofins = "S";
    if (auto r = Db().Query("select CALCULA_PIS_COFINS, EXCLUIR_ICMS_BASE_PIS_COFINS, EXCL_ICM_DIFER_BASE_PISCOFINS "
                            "from FAT_TIPO_TRANSACAO where EMPRESA = :Empresa and TIPO_TRANSACAO = :Tipo",
                            {{"Empresa", empresa}, {"Tipo", TTransacao}})
                     .FirstRow()) {
        sPvCalculaPisCofins = Txt(*r, "CALCULA_PIS_COFINS");
        excluiIcms = Txt(*r, "EXCLUIR_ICMS_BASE_PIS_COFINS") == "S";
        excluiDiferido = Txt(*r, "EXCL_ICM_DIFER_BASE_PISCOFINS") == "S";
    }
    sPvTipoTransAnt = TTransacao;

    // 3. The branch's reduced-base tax code, read when the branch changes,
    // and its PIS and COFINS rates, cached by the first call for the branch
    // whose transaction type computes them: a call of a type that does not
    // neither clears nor fills them, so a branch whose first call is such a
    // type still gets its rates later. The call works on copies of the cache.
    const bool calculaPisCofins = sPvCalculaPisCofins == "S";
    const bool novaRevenda = empresa != iPvEmpresaRent || revenda != iPvRevendaRent;
    // The cache is cleared before the read, so a branch without a row ends with zero rates and no
    // reduced-base code instead of the previous branch's.
    if (novaRevenda) {
        iPvEmpresaRent = empresa;
        iPvRevendaRent = revenda;
        dPvPctPIS = 0;
        dPvPctCOFINS = 0;
        bPvPisCofinsRent = false;
        iPvCodTbcRed = 0;
    }
    if (novaRevenda || (calculaPisCofins && !bPvPisCofinsRent)) {
        if (auto r = Db().Query("select PCT_PIS, PCT_COFINS, COD_TRIBUT_BCRED from GER_REVENDA where EMPRESA = "
                                ":Empresa and REVENDA = :Revenda",
                                chave)
                         .FirstRow()) {
            // The reduced-base code is taken only on a branch change. A null leaves it at 0, which
            // switches the reduced base off in step 4.
            if (novaRevenda && !(*r)["COD_TRIBUT_BCRED"].IsNull()) iPvCodTbcRed = (*r)["COD_TRIBUT_BCRED"].AsInteger();
            if (calculaPisCofins) {
                dPvPctPIS = Num(*r, "PCT_PIS");
                dPvPctCOFINS = Num(*r, "PCT_COFINS");
            }
        }
        // The flag is set even when no row was found, so such a branch isn't queried again on each
        // call.
        if (calculaPisCofins) bPvPisCofinsRent = true;
    }
    double pis = dPvPctPIS;
    double cofins = dPvPctCOFINS;

    // 4. The customer's reduced base.
    if (CodCliente != iLcCodClienteAnt) {
        iLcCodClienteAnt = CodCliente;
        // A customer without a row, or with a blank column, is treated as not having a reduced
        // base.
        sLcBcReduzida = "N";
        if (auto r = Db().Query("select BC_REDUZ from FAT_PESSOA_JURIDICA where CLIENTE = :Cliente",
                                {{"Cliente", CodCliente}})
                         .FirstRow()) {
            const std::string v = Txt(*r, "BC_REDUZ");
            if (!v.empty()) sLcBcReduzida = v;
        }
    }
    const int codReduzida = sLcBcReduzida == "S" ? iPvCodTbcRed : 0;

    // 5. The item.
    int tributacaoPropria = 0;
    double basePis = 0, baseCofins = 0;
    std::string ncm;
    if (auto r = Db().Query("select CODIGO_TRIBUTACAO_S, BASE_PIS, BASE_COFINS, POSICAO_FISCAL, PCT_PIS_IMPORTA, "
                            "PCT_COFINS_IMPORTA from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and ITEM_ESTOQUE = "
                            ":Item",
                            {{"Empresa", empresa}, {"Item", CodItem}})
                     .FirstRow()) {
        tributacaoPropria = (*r)["CODIGO_TRIBUTACAO_S"].AsInteger();
        basePis = Num(*r, "BASE_PIS");
        baseCofins = Num(*r, "BASE_COFINS");
        ncm = Txt(*r, "POSICAO_FISCAL");
        // A positive import rate replaces the branch rate whatever the item's base. The base
        // percentages are applied later, in step 11, so an item with a base of 0 still yields no
        // amount.
        if (Num(*r, "PCT_PIS_IMPORTA") > 0) pis = Num(*r, "PCT_PIS_IMPORTA");
        if (Num(*r, "PCT_COFINS_IMPORTA") > 0) cofins = Num(*r, "PCT_COFINS_IMPORTA");
    }

    // 6. The tax code, and the one the CFOP is chosen by.
    const int tributacao = geral->RetornaCodTributacao(empresa, revenda, TTransacao, tributacaoPropria, CodCliente, ncm,
                                                       PIndicadorPresenca);
    // With an own code of 10 and a resolved code of 20, the CFOP is chosen by 10 under the new
    // reference or when CFO_ORIGEM is O, and by 20 otherwise, including when the reference row
    // doesn't exist.
    int tributacaoCfop = tributacao;
    if (geral->UtilizaNovaRefCTCFOP()) {
        tributacaoCfop = tributacaoPropria;
    } else if (tributacao != tributacaoPropria) {
        const std::string origem = kdt::Trim(
            Db().Query(
                    "select CFO_ORIGEM from FAT_REF_CODIGO_TRIBUTACAO where "
                    "EMPRESA = :Empresa and REVENDA = :Revenda and "
                    "TIPO_TRANSACAO = :Tipo and CODIGO_TRIBUTACAO = :Codigo",
                    {{"Empresa", empresa}, {"Revenda", revenda}, {"Tipo", TTransacao}, {"Codigo", tributacaoPropria}})
                .OptionalScalar<std::string>()
                .value_or(""));
        if (origem == "O") tributacaoCfop = tributacaoPropria;
    }

    // 7. The tax code's row (the reduced-base code's for a customer taxed on
    // a reduced base, unless the code is one of substitution).
    constexpr const char* kSqlTributacao =
        "select BASE_ICM, SUBSTITUICAO, OPERACAO_FISCAL from GER_CODIGO_TRIBUTACAO where EMPRESA = :Empresa and "
        "CODIGO_TRIBUTACAO = :Codigo";
    std::string operacaoFiscal;
    double baseIcms = 0;
    auto linhaTributacao = Db().Query(kSqlTributacao, {{"Empresa", empresa}, {"Codigo", tributacao}}).FirstRow();
    // The swap changes only the ICMS base and the fiscal operation; the CFOP is still chosen by
    // the code from step 6. If the reduced-base code has no row, both values stay empty and no
    // ICMS is computed.
    if (codReduzida > 0 && linhaTributacao && Txt(*linhaTributacao, "SUBSTITUICAO") == "N")
        linhaTributacao = Db().Query(kSqlTributacao, {{"Empresa", empresa}, {"Codigo", codReduzida}}).FirstRow();
    if (linhaTributacao) {
        operacaoFiscal = Txt(*linhaTributacao, "OPERACAO_FISCAL");
        baseIcms = Num(*linhaTributacao, "BASE_ICM");
    }

    // 8. CFOP and ICMS rate.
    std::string ufRevenda;
    // The session already holds the state of its own branch, which saves a query in the usual
    // case.
    if (empresa == empresaSessao && revenda == revendaSessao && Aplicacao)
        ufRevenda = Aplicacao->UFRevenda();
    else
        ufRevenda = Db().Query("select UF from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda", chave)
                        .OptionalScalar<std::string>()
                        .value_or("");
    // The CFOP must come before the rate, since BuscaAliquotaICMS looks the rate up by it.
    const int cfop = geral->RetornaCFO(empresa, revenda, ufRevenda, TTransacao, CodCliente, tributacaoCfop, "P", "",
                                       ncm, PIndicadorPresenca, 0);
    double aliquotaIcms = geral->BuscaAliquotaICMS(cfop, empresa, revenda);

    // 9. ICMS amount.
    bool tributaIcms = operacaoFiscal == "1";
    if (!tributaIcms && operacaoFiscal == "3")
        tributaIcms = kdt::Trim(Db().Query("select CONSIDERAR_ICMS_RENT from PEC_PARAMETRO where EMPRESA = :Empresa "
                                           "and REVENDA = :Revenda",
                                           chave)
                                    .OptionalScalar<std::string>()
                                    .value_or("")) == "S";
    double icms = 0;
    // A price of 1000 on a base of 80 percent at a rate of 18 gives 144. Otherwise the rate is set
    // to 0 as well, because steps 14 and 15 use it directly and would charge an ICMS that the sale
    // doesn't have.
    if (tributaIcms)
        icms = PVenda * baseIcms / 100 * aliquotaIcms / 100;
    else
        aliquotaIcms = 0;

    // 10. Deferral.
    double diferido = 0;
    double aliquotaDiferimento = 0;
    if (auto r = Db().Query("select ALIQ_DIFERIMENTO_ICMS, ALIQUOTA_ICMS, CALC_ICMS_DIFER_NT201305 from "
                            "FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                            "CODFISCAL_OPERACAO = :Cfop",
                            {{"Empresa", empresaSessao}, {"Revenda", revendaSessao}, {"Cfop", cfop}})
                     .FirstRow()) {
        // The deferral rate is kept even when no amount is deferred, since step 14 may use it. The
        // amount needs the S switch and positive base, rate and ICMS: 25 percent of 144 defers 36.
        aliquotaDiferimento = Num(*r, "ALIQ_DIFERIMENTO_ICMS");
        if (Txt(*r, "CALC_ICMS_DIFER_NT201305") == "S" && baseIcms > 0 && Num(*r, "ALIQUOTA_ICMS") > 0 && icms > 0 &&
            aliquotaDiferimento > 0)
            diferido = icms * aliquotaDiferimento / 100;
    }

    // 11. PIS and COFINS amounts.
    double valorPis = 0, valorCofins = 0;
    if (calculaPisCofins) {
        double base = PVenda;
        if (excluiIcms) {
            // This lowers icms itself, not just the PIS and COFINS base, so later steps also see
            // the reduced amount. With 144 and 36 deferred, icms becomes 108 and the base for a
            // price of 1000 becomes 892.
            if (excluiDiferido) icms -= diferido;
            base = PVenda - icms;
        }
        // A base of 892 with an item base of 100 percent and a PIS rate of 2 gives 17.84.
        valorPis = base * basePis / 100 * pis / 100;
        valorCofins = base * baseCofins / 100 * cofins / 100;
    }

    // 12. The policy's profitability; a policy with its own net tax
    // percentage ends the calculation.
    if (CalculaRentabilidades(CodItem, CodDepto, PVenda, UF_Cliente, VRenta, TPrecoC, TValorD, empresa, revenda, 0,
                              0) == 1)
        return 0;

    // 13. The sale's own taxes.
    TValorD += valorPis + valorCofins;
    // The old calculation always adds ICMS, while the new one adds it only when the branch's
    // switch is on.
    if (SNovoCalcRent == "N" || (SNovoCalcRent == "S" && somarIcms)) TValorD += icms;

    // 14. The price for a desired profitability.
    if (dRentDesejada != 0 && SNovoCalcRent == "N") {
        const double d = excluiDiferido ? 1 - aliquotaDiferimento / 100 : 1;
        const double fator = Round2(100 / (1 - (basePis / 100 * pis / 100 + baseCofins / 100 * cofins / 100 +
                                                aliquotaIcms / 100 * baseIcms / 100 * d + dRentDesejada / 100)));
        bValorVendaNR = Round2(TPrecoC * fator / 100);
        // A result that isn't positive means the percentages exceed the whole price, and the
        // burden is cleared with it.
        if (bValorVendaNR <= 0) TValorD = 0;
        return 0;
    }

    // 15. The profitability.
    if (PVenda > 0) {
        // The substitution ICMS enlarges only the divisor, so it lowers the percentage without
        // changing the amount earned.
        VRenta = (PVenda - (TPrecoC + TValorD)) / (PVenda + ValIcmsST) * 100;
        // The new calculation replaces the percentage just computed. It sets the cost against the
        // revenue net of taxes and leaves the policy's expenses and margin out.
        if (SNovoCalcRent == "S") {
            double freteIcms = 0, fretePis = 0, freteCofins = 0;
            // The ICMS on freight is truncated to two decimals, whereas the PIS and COFINS on
            // freight are rounded, so the two can differ by a cent on the same fraction.
            if (baseIcms > 0 && aliquotaIcms > 0 && icms > 0 && dVal_Frete > 0)
                freteIcms = kdt::Trunca(dVal_Frete * baseIcms / 100 * aliquotaIcms / 100, 2);
            if (basePis > 0) fretePis = Round2(pis / 100 * dVal_Frete);
            if (baseCofins > 0) freteCofins = Round2(cofins / 100 * dVal_Frete);
            // Each tax is rounded before the sum, so the total matches the amounts taken one by
            // one.
            double impostos = Round2(valorPis) + Round2(valorCofins);
            if (somarIcms) impostos += Round2(icms) + freteIcms;
            // One switch governs both the substitution ICMS and the deferred amount.
            if (somarDifalSt) impostos += ValIcmsST + diferido;
            if (somarPisCofinsOutros) impostos += fretePis + freteCofins;
            VValorImpostosNC = Round2(impostos);
            bValorVendaNR = PVenda + dVal_Frete;
            if (somarIpi) bValorVendaNR += dVal_IPI;
            // A price of 1000 with freight of 50 and taxes of 150 leaves 900; a cost of 600 then
            // gives 33.33 percent.
            VRenta = (1 - TPrecoC / (bValorVendaNR - VValorImpostosNC)) * 100;
        }
    }
    return 0;
}

// Fills the outputs in layers: fixed defaults, then the branch's ISS rate, then the tax code's
// row. A later layer overrides an earlier one, so the order matters. PAliquota_iss has no fixed
// default and keeps the caller's value when neither row supplies a rate.
void TdmPecaServer::BuscaAliquotaISS(int PCodTributacao, double& PAliquota_iss, double& PBase_ICMS,
                                     int& POperacao_fiscal, std::string& PIsento_Outro) {
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    POperacao_fiscal = 1;
    PBase_ICMS = 100;
    PIsento_Outro = "O";
    if (auto r = Db().Query("select PCT_ISSQN from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                            {{"Empresa", empresa}, {"Revenda", revenda}})
                     .FirstRow())
        PAliquota_iss = Num(*r, "PCT_ISSQN");
    if (auto r = Db().Query("select ALIQUOTA_ISSQN, OPERACAO_FISCAL, BASE_ICM, BCRED_ISEN_OUT from "
                            "GER_CODIGO_TRIBUTACAO where EMPRESA = :Empresa and CODIGO_TRIBUTACAO = :Codigo",
                            {{"Empresa", empresa}, {"Codigo", PCodTributacao}})
                     .FirstRow()) {
        const std::string operacao = Txt(*r, "OPERACAO_FISCAL");
        // The code's own rate counts only for operation 5 and when it isn't null. With a branch
        // rate of 5 and a code rate of 3, operation 5 gives 3 and any other operation keeps 5.
        if (operacao == "5" && !(*r)["ALIQUOTA_ISSQN"].IsNull()) PAliquota_iss = Num(*r, "ALIQUOTA_ISSQN");
        // A blank or non-numeric operation becomes 0, not the default of 1, which is left only
        // when the code has no row.
        POperacao_fiscal = kdt::StrToIntDef(operacao, 0);
        PBase_ICMS = Num(*r, "BASE_ICM");
        PIsento_Outro = (*r)["BCRED_ISEN_OUT"].AsString();
    }
}

}  // namespace dms
