/*
 * Works out the PIS, COFINS and CSLL to withhold on a vehicle sale, judging it together with the
 * customer's earlier invoices of the period. CalculaPCCVeiculo reads the branch's rates, then the
 * customer's flags and limit, and stops if RetemPCC finds nothing to withhold. Only then does it
 * load the earlier invoices and hand everything to CalculaRetencaoPCC, which touches no database.
 * Base and amounts travel by reference through both, so an early stop leaves the caller's figures
 * as they came.
 */
#include "retencao_pcc.h"

#include <optional>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/veiculo_ate_server.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"

namespace dms {
namespace veiculos {

// The CSLL rate acts as the main switch: with pctCsll at 0 nothing is withheld, even when PIS and
// COFINS have rates and are incident.
bool RetemPCC(const RegrasPCC& r) { return r.pctCsll > 0 && (r.incidePis || r.incideCofins || r.incideCsll); }

namespace {

// A tax that is not incident comes out as 0, whatever was passed in. Each tax is rounded by itself
// before they are summed: a base of 10000 at 0.65, 3 and 1 percent gives 65, 300 and 100.
void Valores(const RegrasPCC& r, bool apenasCsll, double base, double& pis, double& cofins, double& csll) {
    pis = cofins = csll = 0;
    if (r.incidePis && !apenasCsll) pis = kdt::RoundToKDT(base * r.pctPis / 100, -2);
    if (r.incideCofins && !apenasCsll) cofins = kdt::RoundToKDT(base * r.pctCofins / 100, -2);
    if (r.incideCsll) csll = kdt::RoundToKDT(base * r.pctCsll / 100, -2);
}

}  // namespace

void CalculaRetencaoPCC(const RegrasPCC& r, const std::vector<NotaAnteriorPCC>& anteriores,
                        const std::string& subTipoTransacao, const std::string& apenasCsll, double& base,
                        double& pis, double& cofins, double& csll) {
    double acumulado = 0, jaRetido = 0;
    bool houveBase = false, acimaDoLimite = false;
    for (const NotaAnteriorPCC& n : anteriores) {
        if (n.basePcc > 0) houveBase = true;
        acumulado += n.servicos;
        if (r.contaMercadorias) acumulado += n.mercadorias + n.frete + n.seguro + n.embalagem + n.encargos;
        jaRetido += n.basePcc;
        if (acumulado > r.limite && houveBase) acimaDoLimite = true;
    }
    // The base catches up what earlier invoices left out. With a limit of 5000, an earlier 3000
    // without base and a sale of 2500 give 5500, all withheld now. Once that is stored, a sale of
    // 1000 gives 5500 + 1000 - 5500 = 1000.
    double b = acumulado + base - jaRetido;
    if (b < 0) b = 0;
    // Below the limit nothing is withheld, unless the period already passed it with some base
    // withheld, so the 1000 above stays. A public body gets no such exception: its b must reach
    // the limit each time. A base equal to the limit counts as reached.
    if (b < r.limite && (!acimaDoLimite || r.orgaoPublico)) b = 0;
    // Only a public body may ask for CSLL alone.
    const bool soCsll = r.orgaoPublico && apenasCsll == "S";
    base = b;
    // A return keeps the amounts as they came; its base is still checked
    // against their sum.
    const bool devolucao = subTipoTransacao == "D";
    double p = pis, c = cofins, s = csll;
    if (!devolucao) Valores(r, soCsll, b, p, c, s);
    if (p + c + s > b && b > 0) {
        b = kdt::RoundToKDT(b / ((r.pctPis + r.pctCofins + r.pctCsll) / 100), -2) - 1;
        base = b;
        if (!devolucao) Valores(r, soCsll, b, p, c, s);
    }
    pis = p;
    cofins = c;
    csll = s;
}

}  // namespace veiculos

void TdmVeiculoAteServer::CalculaPCCVeiculo(const std::string& PCodCliente, const std::string& PSubTipoTransacao,
                                            double& PValBasePCC, double& PValPISST, double& PValCOFINSST,
                                            double& PValCSLL, const std::string& PCalculaApenasCSLL) {
    if (PCodCliente.empty()) return;
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();
    const db::Row revendaRow = Db().Query("select PCT_PIS_ST, PCT_COFINS_ST, PCT_CSLL, TRIBUTA_PCC_VALOR_VENDA "
                                          "from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                                          {{"Empresa", empresa}, {"Revenda", revenda}})
                                       .SingleRow();
    veiculos::RegrasPCC r;
    r.pctPis = revendaRow.Get<double>("PCT_PIS_ST");
    r.pctCofins = revendaRow.Get<double>("PCT_COFINS_ST");
    r.pctCsll = revendaRow.Get<double>("PCT_CSLL");
    std::string periodo = revendaRow.Get<std::string>("TRIBUTA_PCC_VALOR_VENDA");
    if (revendaRow["TRIBUTA_PCC_VALOR_VENDA"].IsNull()) periodo = "M";

    const std::optional<db::Row> cliente =
        Db().Query("select J.CALCULA_PCC_VEICULOS, J.INCIDE_PIS_ST, J.INCIDE_COFINS_ST, J.INCIDE_CSLL, "
                   "J.EH_ORGAO_PUBLICO, J.VAL_BASE_PCC, J.CALCULA_PCC_PECAS from FAT_CLIENTE C "
                   "left join FAT_PESSOA_JURIDICA J on J.CLIENTE = C.CLIENTE where C.CLIENTE = :Cliente",
                   {{"Cliente", PCodCliente}})
            .OptionalRow();
    if (cliente) {
        r.limite = cliente->Get<double>("VAL_BASE_PCC");
        if (cliente->Get<std::string>("CALCULA_PCC_VEICULOS") == "S") {
            auto sim = [&](const char* coluna) { return cliente->Get<std::string>(coluna) == "S"; };
            r.incidePis = sim("INCIDE_PIS_ST");
            r.incideCofins = sim("INCIDE_COFINS_ST");
            r.incideCsll = sim("INCIDE_CSLL");
            r.orgaoPublico = sim("EH_ORGAO_PUBLICO");
            r.contaMercadorias = sim("CALCULA_PCC_PECAS");
        }
    }
    // An unknown customer also leaves here, as does one whose CALCULA_PCC_VEICULOS is not S,
    // because the incidence flags in r then keep their false defaults.
    if (!veiculos::RetemPCC(r)) return;

    const kdt::TDateTime processamento = static_cast<int>(Aplicacao->DataProcessamento());
    // A period other than D or M keeps this start, the day after processing, so invoices dated up
    // to the processing date are not accumulated.
    kdt::TDateTime inicio = processamento + 1;
    if (periodo == "D") inicio = processamento;
    else if (periodo == "M") inicio = kdt::PrimeiroDia(processamento);
    std::vector<veiculos::NotaAnteriorPCC> anteriores;
    // The sale being calculated must not be among these rows, because its base is added
    // separately.
    for (const db::Row& n :
         Db().Query("select M.TOT_SERVICOS, M.TOT_MERCADORIA, M.VAL_FRETE, M.VAL_SEGURO, M.VAL_EMBALAGEM, "
                    "M.VAL_ENCARGOS_FINANCEIROS, M.VAL_BASE_PCC from FAT_MOVIMENTO_CAPA M "
                    "join FAT_TIPO_TRANSACAO T on T.EMPRESA = M.EMPRESA and T.TIPO_TRANSACAO = M.TIPO_TRANSACAO "
                    "where M.EMPRESA = :Empresa and M.REVENDA = :Revenda and M.STATUS = 'F' and T.TIPO = 'S' and "
                    "M.CLIENTE = :Cliente and M.DTA_ENTRADA_SAIDA >= :Inicio",
                    {{"Empresa", empresa}, {"Revenda", revenda}, {"Cliente", PCodCliente},
                     {"Inicio", db::Value::Date(inicio)}})
             .Rows()) {
        // The values are positional and must follow the field order of NotaAnteriorPCC; all are
        // double, so a swap would still compile.
        anteriores.push_back({n.Get<double>("TOT_SERVICOS"), n.Get<double>("TOT_MERCADORIA"),
                              n.Get<double>("VAL_FRETE"), n.Get<double>("VAL_SEGURO"), n.Get<double>("VAL_EMBALAGEM"),
                              n.Get<double>("VAL_ENCARGOS_FINANCEIROS"), n.Get<double>("VAL_BASE_PCC")});
    }
    veiculos::CalculaRetencaoPCC(r, anteriores, PSubTipoTransacao, PCalculaApenasCSLL, PValBasePCC, PValPISST,
                                 PValCOFINSST, PValCSLL);
}

}  // namespace dms
