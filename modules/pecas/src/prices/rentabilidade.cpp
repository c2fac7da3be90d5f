// Profitability of a part by the branch's minimum-price policy: the
// single-item form, the list form with its in-memory copies, the packet form
// and the month's cost surcharge of a department.
#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/geral_server.h"
#include "dms/peca_server.h"
#include "dms/transport/pacote_dados.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms {

namespace {

double Num(const db::Row& r, const char* coluna) { return r[coluna].AsFloat(); }
std::string Txt(const db::Row& r, const char* coluna) { return kdt::Trim(r[coluna].AsString()); }

// The percentages a price must cover.
struct Percentuais {
    double impostos = 0;
    double despesas = 0;
    double margem = 0;
};

Percentuais PercentuaisDe(const db::Row& r) {
    return {Num(r, "PCT_IMPOSTOS"), Num(r, "PCT_DESPESAS"), Num(r, "MARGEM_CONTRIB")};
}

// The unit cost of a branch row: stock value over quantity, 0.01 when there
// is no quantity or the cost is below 0.001.
double CustoMedio(double quantidade, double valor) {
    // Four units worth 100 cost 25 each. A negative quantity takes the 0.01 branch just as zero
    // does, so the division only runs on a quantity of at least 0.001.
    double custo = quantidade < 0.001 ? 0.01 : valor / quantidade;
    if (custo < 0.001) custo = 0.01;
    return custo;
}

// The text stops after the branch filter, so that callers can append a further condition, an
// order, or both.
constexpr const char* kSqlPreMinimo =
    "select DEPARTAMENTO, GRUPO_DESCONTO, CLASS_ABC, CLASS_XYZ, PCT_IMPOSTOS, PCT_DESPESAS, MARGEM_CONTRIB, "
    "TIPO_CUSTO, CONSI_REPOSQTDZERO, FORMULA_PADRAO from PEC_PRECO_MINIMO where EMPRESA = :Empresa and REVENDA = "
    ":Revenda";
// The order also decides which row is used when several rows of a branch are marked as standard:
// both forms of the calculation take the first one.
constexpr const char* kOrdemPreMinimo = " order by DEPARTAMENTO, GRUPO_DESCONTO, CLASS_ABC, CLASS_XYZ";

}  // namespace

// Prefers the global general server and falls back to the one of the session. With neither, it
// throws instead of returning a cost that would pass for a real one.
double TdmPecaServer::CustoReposicaoRentabilidade(int pEmpresa, int pRevenda, int CodItem) {
    TdmGeralServer* geral = dmGeralServer ? dmGeralServer : TdmGeralServer::OfSession();
    if (!geral) throw std::runtime_error("Os serviços gerais não foram criados nesta sessão.");
    return geral->CalculaCustoReposicao(pEmpresa, pRevenda, CodItem);
}

// Collects tax rates, unit cost and policy percentages, then turns them into cost (TPrecoC), price
// burden (TValorD) and profitability (VRenta). VRenta is written only for a positive PVenda, so
// the caller's value survives otherwise. The result is 2 when no policy tax is left after PIS and
// COFINS, and 1 when some is; CalculaRentabilidadeReal chooses its path by it.
int TdmPecaServer::CalculaRentabilidades(int CodItem, int CodDepto, double PVenda, const std::string& UF_Cliente,
                                         double& VRenta, double& TPrecoC, double& TValorD, int pEmpresa, int pRevenda,
                                         int, double dRentDesejada) {
    // A branch argument of -1 stands for the session's branch. CalculaCustoRentabilidades uses 0
    // for the same purpose, so the two conventions must not be mixed.
    const int empresa = pEmpresa == -1 && Aplicacao ? Aplicacao->Empresa() : pEmpresa;
    const int revenda = pRevenda == -1 && Aplicacao ? Aplicacao->Revenda() : pRevenda;
    const db::Params chave{{"Empresa", empresa}, {"Revenda", revenda}};

    // The branch's standard row gives the defaults.
    if (empresa != iPvEmpresaAntPreMin || revenda != iPvRenvedaAntPreMin) {
        iPvEmpresaAntPreMin = empresa;
        iPvRenvedaAntPreMin = revenda;
        if (auto r = Db().Query(std::string(kSqlPreMinimo) + " and FORMULA_PADRAO = 'S'" + kOrdemPreMinimo, chave)
                         .FirstRow()) {
            dPvPPct_Impostos = Num(*r, "PCT_IMPOSTOS");
            dPvPPct_Despesas = Num(*r, "PCT_DESPESAS");
            dPvPPct_Margem = Num(*r, "MARGEM_CONTRIB");
        }
    }
    // The branch's PIS and COFINS, cached for the branch. A real-profitability
    // call of a type that computes no PIS/COFINS leaves the cache of its
    // branch unfilled: the rates are then read for this call alone, and the
    // cache stays as that call left it.
    const auto leTaxas = [&](double& pisLido, double& cofinsLido) {
        // Zeroing first gives a branch without a row zero rates instead of whatever the variables
        // held before.
        pisLido = 0;
        cofinsLido = 0;
        if (auto r = Db().Query("select PCT_PIS, PCT_COFINS from GER_REVENDA where EMPRESA = :Empresa and REVENDA = "
                                ":Revenda",
                                chave)
                         .FirstRow()) {
            pisLido = Num(*r, "PCT_PIS");
            cofinsLido = Num(*r, "PCT_COFINS");
        }
    };
    // This branch key and the cached rates are shared with CalculaRentabilidadeReal. Here the
    // rates are always read on a branch change, so the flag can be set at once.
    if (empresa != iPvEmpresaRent || revenda != iPvRevendaRent) {
        iPvEmpresaRent = empresa;
        iPvRevendaRent = revenda;
        leTaxas(dPvPctPIS, dPvPctCOFINS);
        bPvPisCofinsRent = true;
    }
    // The item may replace these rates below. Working on copies keeps one item's rates out of the
    // cache that serves the next item.
    double pis = dPvPctPIS;
    double cofins = dPvPctCOFINS;
    if (!bPvPisCofinsRent) leTaxas(pis, cofins);

    // The item.
    std::string grupo;
    if (auto r = Db().Query("select E.GRUPO_DESCONTO, E.BASE_PIS, E.BASE_COFINS, E.PCT_PIS_IMPORTA, "
                            "E.PCT_COFINS_IMPORTA from PEC_ITEM_ESTOQUE E inner join PEC_ITEM_RELACAO R on "
                            "R.EMPRESA = E.EMPRESA and R.ITEM_ESTOQUE = E.ITEM_ESTOQUE where E.EMPRESA = :Empresa "
                            "and R.ITEM_PUBLICO = :Item",
                            {{"Empresa", empresa}, {"Item", CodItem}})
                     .FirstRow()) {
        // Without a positive department the group stays blank, which later skips the whole policy
        // lookup.
        if (CodDepto > 0) grupo = Txt(*r, "GRUPO_DESCONTO");
        // An item with no PIS base of its own uses its import rate when that is positive, and the
        // branch rate otherwise. An item with its own base gets 0, so nothing is deducted from the
        // policy's tax percentage for PIS. COFINS follows the same rule, independently, below.
        if (Num(*r, "BASE_PIS") <= 0.001) {
            if (Num(*r, "PCT_PIS_IMPORTA") > 0) pis = Num(*r, "PCT_PIS_IMPORTA");
        } else {
            pis = 0;
        }
        if (Num(*r, "BASE_COFINS") <= 0.001) {
            if (Num(*r, "PCT_COFINS_IMPORTA") > 0) cofins = Num(*r, "PCT_COFINS_IMPORTA");
        } else {
            cofins = 0;
        }
    }

    // The branch's item row.
    std::string abc, xyz;
    double quantidade = 0;
    // This is the cost of an item that has no row in the branch, the same floor CustoMedio
    // applies.
    double custo = 0.01;
    if (auto r = Db().Query("select V.CLASS_ABC, V.CLASS_XYZ, V.QTD_CONTABIL, V.VAL_ESTOQUE from PEC_ITEM_REVENDA V "
                            "inner join PEC_ITEM_RELACAO R on R.EMPRESA = V.EMPRESA and R.ITEM_ESTOQUE = "
                            "V.ITEM_ESTOQUE where V.EMPRESA = :Empresa and V.REVENDA = :Revenda and R.ITEM_PUBLICO = "
                            ":Item",
                            {{"Empresa", empresa}, {"Revenda", revenda}, {"Item", CodItem}})
                     .FirstRow()) {
        abc = Txt(*r, "CLASS_ABC");
        xyz = Txt(*r, "CLASS_XYZ");
        quantidade = Num(*r, "QTD_CONTABIL");
        custo = CustoMedio(quantidade, Num(*r, "VAL_ESTOQUE"));
    }

    // The policy row of the item's department, group and classes.
    Percentuais p;
    // All four parts of the policy key are needed. If one is missing, the percentages stay 0, the
    // burden is 0 and the method returns 2.
    if (!abc.empty() && !xyz.empty() && CodDepto > 0 && !grupo.empty()) {
        const db::Params chavePolitica{{"Empresa", empresa}, {"Revenda", revenda}, {"Departamento", CodDepto},
                                       {"Grupo", grupo},     {"Abc", abc},         {"Xyz", xyz}};
        // The same filter and parameters serve the policy table and the state table, so both are
        // matched on the same department, group and classes.
        const std::string filtro =
            " and DEPARTAMENTO = :Departamento and GRUPO_DESCONTO = :Grupo and CLASS_ABC = :Abc and CLASS_XYZ = :Xyz";
        if (auto r = Db().Query(std::string(kSqlPreMinimo) + filtro, chavePolitica).FirstRow()) {
            p = PercentuaisDe(*r);
            // Type R replaces the average cost by the replacement cost whatever the stock.
            if (Txt(*r, "TIPO_CUSTO") == "R") custo = CustoReposicaoRentabilidade(empresa, revenda, CodItem);
            // An item out of stock would otherwise be priced on the 0.01 floor and look almost
            // entirely profitable. The policy row can ask for the replacement cost in that case.
            if (quantidade < 0.001 && Txt(*r, "CONSI_REPOSQTDZERO") == "S")
                custo = CustoReposicaoRentabilidade(empresa, revenda, CodItem);
        } else {
            // The branch defaults supply percentages only; the cost stays the average one.
            p = {dPvPPct_Impostos, dPvPPct_Despesas, dPvPPct_Margem};
        }
        // A row for the customer's state replaces all three percentages together, whether they
        // came from the policy row or from the defaults. It doesn't touch the cost already chosen.
        if (!UF_Cliente.empty()) {
            db::Params chaveUF = chavePolitica;
            chaveUF.Add("Uf", UF_Cliente);
            if (auto r = Db().Query("select PCT_IMPOSTOS, PCT_DESPESAS, MARGEM_CONTRIB from PEC_PRCMINIMO_UF where "
                                    "EMPRESA = :Empresa and REVENDA = :Revenda" +
                                        filtro + " and UF = :Uf",
                                    chaveUF)
                             .FirstRow())
                p = PercentuaisDe(*r);
        }
    }

    // The policy's tax percentage is taken to include PIS and COFINS, so they are deducted: 12
    // with rates of 2 and 3 leaves 7. The floor of 0 stops larger rates from turning the tax into
    // a credit.
    const double impostosLiquidos = std::max(0.0, p.impostos - (pis + cofins));
    // With a price of 200 and percentages of 7, 5 and 10, the burden is 14 + 10 + 20 = 44.
    TValorD = PVenda * impostosLiquidos / 100 + PVenda * p.despesas / 100 + PVenda * p.margem / 100;

    TPrecoC = kdt::RoundToKDT(custo, -2);
    // The blank month and the two zeros are the values that CalculaCustoRentabilidades replaces by
    // the processing month and the session's branch.
    const double acrescimo = CalculaCustoRentabilidades(CodItem, CodDepto, "", 0, 0);
    // The surcharge is applied to the rounded cost and the result isn't rounded again: 10.00 with
    // 5 percent becomes 10.50.
    if (acrescimo != 0) TPrecoC = TPrecoC + TPrecoC * acrescimo / 100;

    // With a desired profitability, TValorD changes meaning and carries the price that reaches it.
    // Percentages of 7, 5 and 10 plus a desired 8 leave 0.70 of the price for the cost, so the
    // factor is 142.86 and a cost of 50 gives 71.43. The formula needs the percentages to add up
    // to less than 100.
    if (dRentDesejada != 0) {
        const double fator = kdt::RoundToKDT(
            100 / (1 - (impostosLiquidos / 100 + p.despesas / 100 + p.margem / 100 + dRentDesejada / 100)), -2);
        TValorD = kdt::RoundToKDT(TPrecoC * fator / 100, -2);
    }
    // A price of 200 with a cost of 100 and a burden of 44 leaves 56, or 28 percent. The test also
    // avoids dividing by zero.
    if (PVenda > 0) VRenta = (PVenda - (TPrecoC + TValorD)) / PVenda * 100;
    return impostosLiquidos == 0 ? 2 : 1;
}

// Does the work of CalculaRentabilidades for long lists: the session branch's policy and item rows
// are read once and then searched in memory, so later items need no query except for a replacement
// cost. The rules are narrower: it reads no import rates, adds no monthly surcharge, doesn't round
// the cost and ignores CONSI_REPOSQTDZERO. The return value is always 1 and carries no information
// about the taxes.
int TdmPecaServer::CalculaRentabilidadeGeral(int CodItem, int CodDepto, double PVenda, const std::string& UF_Cliente,
                                             double& VRenta, double& TPrecoC, double& TValorD) {
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    const db::Params chave{{"Empresa", empresa}, {"Revenda", revenda}};

    // All the list caches belong to one branch, so a change drops them together. The rows, their
    // indexes and the loaded flag must be reset as a set, because the indexes hold positions in
    // the rows.
    if (empresa != EmpresaA || revenda != RevendaA) {
        // One negative rate is enough to make the defaults below be computed again.
        Pct_PISG = -1;
        cdsPvItemEstoqueG.clear();
        cdsPvItemRevendaG.clear();
        idxItemEstoqueG_.clear();
        idxItemRevendaG_.clear();
        bPvItensGCarregados = false;
        EmpresaA = empresa;
        RevendaA = revenda;
        bPvRelePrecoMinimo = true;
        bPvRelePrecoMinimoUF = true;
    }
    // The policy rows must be in memory before the next block, which picks the branch defaults out
    // of them instead of querying again.
    if (bPvRelePrecoMinimo) {
        bPvRelePrecoMinimo = false;
        cdsPvPreMin = Db().Query(std::string(kSqlPreMinimo) + kOrdemPreMinimo, chave).Rows();
    }
    // Negative percentages and a blank group mean that the defaults haven't been determined yet.
    if (PPct_ImpostosG < 0 || PPct_DespesasG < 0 || PPct_MargemG < 0 || Pct_PISG < 0 || Pct_COFINSG < 0 ||
        PGrDescG.empty()) {
        // Starting from 0 means that a branch without a standard row has zero default percentages.
        PPct_ImpostosG = PPct_DespesasG = PPct_MargemG = 0;
        PGrDescG.clear();
        // Taking the first standard row in query order gives the same choice as FirstRow in
        // CalculaRentabilidades.
        for (const db::Row& r : cdsPvPreMin) {
            if (Txt(r, "FORMULA_PADRAO") != "S") continue;
            PPct_ImpostosG = Num(r, "PCT_IMPOSTOS");
            PPct_DespesasG = Num(r, "PCT_DESPESAS");
            PPct_MargemG = Num(r, "MARGEM_CONTRIB");
            PGrDescG = Txt(r, "GRUPO_DESCONTO");
            break;
        }
        Pct_PISG = 0;
        Pct_COFINSG = 0;
        if (auto r = Db().Query("select PCT_PIS, PCT_COFINS from GER_REVENDA where EMPRESA = :Empresa and REVENDA = "
                                ":Revenda",
                                chave)
                         .FirstRow()) {
            Pct_PISG = Num(*r, "PCT_PIS");
            Pct_COFINSG = Num(*r, "PCT_COFINS");
        }
    }
    // Two queries fetch the items of the whole branch, which costs more than a single lookup but
    // pays off over a list.
    if (!bPvItensGCarregados) {
        cdsPvItemEstoqueG = Db().Query(
                                    "select E.GRUPO_DESCONTO, E.BASE_PIS, E.BASE_COFINS, E.EMPRESA, R.ITEM_PUBLICO "
                                    "from PEC_ITEM_ESTOQUE E inner join PEC_ITEM_RELACAO R on R.EMPRESA = "
                                    "E.EMPRESA and R.ITEM_ESTOQUE = E.ITEM_ESTOQUE where E.EMPRESA = :Empresa",
                                    {{"Empresa", empresa}})
                                .Rows();
        cdsPvItemRevendaG =
            Db().Query(
                    "select V.CLASS_ABC, V.CLASS_XYZ, V.QTD_CONTABIL, V.VAL_ESTOQUE, R.ITEM_PUBLICO from "
                    "PEC_ITEM_REVENDA V inner join PEC_ITEM_RELACAO R on R.EMPRESA = V.EMPRESA and R.ITEM_ESTOQUE "
                    "= V.ITEM_ESTOQUE where V.EMPRESA = :Empresa and V.REVENDA = :Revenda",
                    chave)
                .Rows();
        idxItemEstoqueG_.clear();
        idxItemRevendaG_.clear();
        // The indexes map the public item code to a position in the rows. Sorting or removing rows
        // afterwards would make them point at the wrong items unless they are rebuilt.
        for (std::size_t i = 0; i < cdsPvItemEstoqueG.size(); ++i)
            idxItemEstoqueG_.emplace(cdsPvItemEstoqueG[i]["ITEM_PUBLICO"].AsInt64(), i);
        for (std::size_t i = 0; i < cdsPvItemRevendaG.size(); ++i)
            idxItemRevendaG_.emplace(cdsPvItemRevendaG[i]["ITEM_PUBLICO"].AsInt64(), i);
        // The flag is set last, so an exception in a query or while indexing makes the next call
        // load everything again.
        bPvItensGCarregados = true;
    }

    // This item's PIS and COFINS: the branch's, 0 when the item has its own base.
    double pis = Pct_PISG;
    double cofins = Pct_COFINSG;
    std::string grupo;
    // An item not found keeps the branch rates and a blank group, so no policy is applied to it.
    if (auto it = idxItemEstoqueG_.find(CodItem); it != idxItemEstoqueG_.end()) {
        const db::Row& r = cdsPvItemEstoqueG[it->second];
        if (CodDepto > 0) grupo = Txt(r, "GRUPO_DESCONTO");
        if (Num(r, "BASE_PIS") > 0.001) pis = 0;
        if (Num(r, "BASE_COFINS") > 0.001) cofins = 0;
    }
    std::string abc, xyz;
    double custo = 0.01;
    // An item without a branch row keeps blank classes and the 0.01 cost.
    if (auto it = idxItemRevendaG_.find(CodItem); it != idxItemRevendaG_.end()) {
        const db::Row& r = cdsPvItemRevendaG[it->second];
        abc = Txt(r, "CLASS_ABC");
        xyz = Txt(r, "CLASS_XYZ");
        custo = CustoMedio(Num(r, "QTD_CONTABIL"), Num(r, "VAL_ESTOQUE"));
    }

    Percentuais p;
    if (!abc.empty() && !xyz.empty() && CodDepto > 0 && !grupo.empty()) {
        // Txt trims the text columns, so padding in the database doesn't prevent a match.
        const auto politica = std::find_if(cdsPvPreMin.begin(), cdsPvPreMin.end(), [&](const db::Row& r) {
            return r["DEPARTAMENTO"].AsInteger() == CodDepto && Txt(r, "GRUPO_DESCONTO") == grupo &&
                   Txt(r, "CLASS_ABC") == abc && Txt(r, "CLASS_XYZ") == xyz;
        });
        if (politica != cdsPvPreMin.end()) {
            p = PercentuaisDe(*politica);
            if (Txt(*politica, "TIPO_CUSTO") == "R") custo = CustoReposicaoRentabilidade(empresa, revenda, CodItem);
        } else {
            p = {PPct_ImpostosG, PPct_DespesasG, PPct_MargemG};
        }
        // The state rows are fetched when the first item with a complete policy key gets here, so
        // a list without such items never reads them.
        if (bPvRelePrecoMinimoUF) {
            bPvRelePrecoMinimoUF = false;
            cdsPvPreMinUF = Db().Query(
                                    "select DEPARTAMENTO, GRUPO_DESCONTO, CLASS_ABC, CLASS_XYZ, UF, PCT_IMPOSTOS, "
                                    "PCT_DESPESAS, MARGEM_CONTRIB from PEC_PRCMINIMO_UF where EMPRESA = :Empresa "
                                    "and REVENDA = :Revenda order by DEPARTAMENTO, GRUPO_DESCONTO, CLASS_ABC, "
                                    "CLASS_XYZ, UF",
                                    chave)
                                .Rows();
        }
        if (!UF_Cliente.empty()) {
            const auto uf = std::find_if(cdsPvPreMinUF.begin(), cdsPvPreMinUF.end(), [&](const db::Row& r) {
                return r["DEPARTAMENTO"].AsInteger() == CodDepto && Txt(r, "GRUPO_DESCONTO") == grupo &&
                       Txt(r, "CLASS_ABC") == abc && Txt(r, "CLASS_XYZ") == xyz && Txt(r, "UF") == UF_Cliente;
            });
            // As in the single-item form, the state's percentages replace the earlier ones as a
            // whole.
            if (uf != cdsPvPreMinUF.end()) p = PercentuaisDe(*uf);
        }
    }

    const double impostosLiquidos = std::max(0.0, p.impostos - (pis + cofins));
    TValorD = PVenda * impostosLiquidos / 100 + PVenda * p.despesas / 100 + PVenda * p.margem / 100;
    TPrecoC = custo;
    // For a price that isn't positive VRenta keeps the value passed in, which is why the packet
    // form starts it at 0 for each row.
    if (PVenda > 0) VRenta = (PVenda - (TPrecoC + TValorD)) / PVenda * 100;
    return 1;
}

// Runs the list form over every row of the packet and writes the results into the same rows. The
// first row pays for loading the caches and the rest reuse them.
void TdmPecaServer::CalculaRentabilidadeGeralDataset(int CodDepto, const std::string& UF_Cliente,
                                                     transport::Packet& pCds) {
    namespace pk = transport::pacote;
    constexpr const char* kRotina = "CalculaRentabilidadeGeralDataset";
    pk::Json& pacote = pCds.value;
    pk::ExigeRegistros(pacote, kRotina);
    // The columns are located once by name, before the loop, so that each row is then read and
    // written by position.
    const int cItem = pk::CampoExigido(pacote, "ITEM_ESTOQUE", kRotina);
    const int cPreco = pk::CampoExigido(pacote, "PRECO_PUBLICO_ATUAL", kRotina);
    const int cRenta = pk::CampoExigido(pacote, "VAL_RENTABILIDADE", kRotina);
    const int cLucro = pk::CampoExigido(pacote, "LUCRO", kRotina);
    for (pk::Json& linha : pacote["rows"]) {
        // Fresh zeros for each row keep the previous row's profitability from leaking into a row
        // whose price isn't positive.
        double vRenta = 0, tPrecoC = 0, tValorD = 0;
        CalculaRentabilidadeGeral(static_cast<int>(pk::Numero(pk::Valor(linha, cItem))), CodDepto,
                                  pk::Numero(pk::Valor(linha, cPreco)), UF_Cliente, vRenta, tPrecoC, tValorD);
        pk::Grava(linha, cRenta, vRenta);
        // LUCRO is filled only while it is 0, so a value already in the packet is preserved,
        // whereas VAL_RENTABILIDADE is overwritten.
        if (pk::Numero(pk::Valor(linha, cLucro)) == 0) pk::Grava(linha, cLucro, vRenta);
    }
}

// Looks for the surcharge percentage from the most specific source to the least: the item's
// economic lot, then the department alone, then 0.
double TdmPecaServer::CalculaCustoRentabilidades(int CodItem, int CodDepto, const std::string& AnoMes, int Empresa,
                                                 int Revenda) {
    std::string mes = kdt::Trim(AnoMes);
    // A blank month becomes the year and month of the processing date; March 2024 gives 202403.
    // The zero padding is needed to match the stored key.
    if (mes.empty()) {
        int ano = 0, m = 0, dia = 0;
        kdt::DecodeDate(Aplicacao ? Aplicacao->DataProcessamento() : kdt::Date(), ano, m, dia);
        mes = fmt::format("{:04}{:02}", ano, m);
    }
    const int empresa = Empresa == 0 && Aplicacao ? Aplicacao->Empresa() : Empresa;
    const int revenda = Revenda == 0 && Aplicacao ? Aplicacao->Revenda() : Revenda;
    // An item that isn't found gives a blank lot, which goes straight to the department's
    // percentage.
    const std::string lote = Db().Query(
                                     "select LOTE_ECONOMICO from PEC_ITEM_ESTOQUE E inner join PEC_ITEM_RELACAO R "
                                     "on R.EMPRESA = E.EMPRESA and R.ITEM_ESTOQUE = E.ITEM_ESTOQUE where E.EMPRESA "
                                     "= :Empresa and R.ITEM_PUBLICO = :Item",
                                     {{"Empresa", empresa}, {"Item", CodItem}})
                                 .OptionalScalar<std::string>()
                                 .value_or("");
    db::Params chave{{"Empresa", empresa}, {"Revenda", revenda}, {"AnoMes", mes}, {"Departamento", CodDepto}};
    // A lot row ends the search even when its percentage is 0, so a lot can be exempted from the
    // department's surcharge. Trimming serves only the test; the lot is bound as it was read.
    if (!kdt::Trim(lote).empty()) {
        db::Params chaveLote = chave;
        chaveLote.Add("Lote", lote);
        if (auto pct = Db().Query("select PERCENTUAL from GER_CUSTO_RENTABILIDADE_LOTE where EMPRESA = :Empresa and "
                                  "REVENDA = :Revenda and ANO_MES = :AnoMes and DEPARTAMENTO = :Departamento and "
                                  "LOTE_ECONOMICO = :Lote",
                                  chaveLote)
                           .FirstRow())
            return (*pct)["PERCENTUAL"].AsFloat();
    }
    if (auto pct = Db().Query("select PERCENTUAL from GER_CUSTO_RENTABILIDADE where EMPRESA = :Empresa and REVENDA = "
                              ":Revenda and ANO_MES = :AnoMes and DEPARTAMENTO = :Departamento",
                              chave)
                       .FirstRow())
        return (*pct)["PERCENTUAL"].AsFloat();
    return 0;
}

// Makes the next calculation read its cached data again by spoiling the keys instead of the
// values. The list form's caches aren't touched; they are renewed when the branch changes.
void TdmPecaServer::LimpaVarRentabilidade() {
    sPvTipoTransAnt.clear();
    iPvEmpresaRent = -1;
    iPvRevendaRent = -1;
    iLcCodClienteAnt = -1;
    // The company alone is enough here, since a mismatch in either half of the key triggers the
    // read.
    iPvEmpresaAntPreMin = -1;
}

}  // namespace dms
