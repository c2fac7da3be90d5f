// Expense budget checks and deductions of the billing registry module: the
// month's committed amount, budget and balance of a department or cost
// centre, the alert and block percentages of a finance origin, and the
// deductions of an apportioned expense.
#include <cmath>

#include "dms/aplicacao.h"
#include "dms/conexao_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/faturamento_server.h"
#include "dms/lista_unit_datasnap.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Situations of a process that count as committed.
const char* const kComprometidos = "('A', 'E', 'P')";

// "EMPRESA = e and REVENDA = r" of a statement run through the connection
// module's single-value routines, which take no parameters: both are the
// method's integer arguments.
std::string ChaveRevenda(const char* alias, int empresa, int revenda) {
    // The alias goes in front of each column as given, so the caller supplies the dot: "F." with 1
    // and 2 yields F.EMPRESA = 1 and F.REVENDA = 2. The result has no leading "and", so it can
    // directly follow a where.
    return std::string(alias) + "EMPRESA = " + std::to_string(empresa) + " and " + alias +
           "REVENDA = " + std::to_string(revenda);
}

}  // namespace

// The committed amount is the sum of two queries, one over processes without apportionment and one
// over apportioned lines; the balance is the budget less that sum. Process pProcesso is left out
// of both, so a process under check does not count against itself, and its own value is not yet
// taken off pValSaldo.
void TdmFaturamentoServer::RetornaValDespesa(int pEmpresa, int pRevenda, int pDepartamento, int pOrigem,
                                             int pCentroCusto, int pProcesso, double& pValLanc, double& pValOrc,
                                             double& pValSaldo) {
    pValLanc = 0;
    pValOrc = 0;
    // The processing date decides the month, and today's date serves only when there is no
    // application object. With a processing date in March, a check run in April still reads
    // March's processes and March's budget.
    const double processamento = Aplicacao ? Aplicacao->DataProcessamento() : kdt::Date();
    const double inicio = kdt::PrimeiroDia(processamento);
    // Emission dates up to the end of the month's last day.
    const double depois = kdt::UltimoDia(processamento) + 1;
    // A cost centre of -1 selects the department filter; with any other value pDepartamento is
    // ignored.
    const bool porDepartamento = pCentroCusto == -1;

    db::Params params{{"Empresa", pEmpresa},
                      {"Revenda", pRevenda},
                      {"Processo", pProcesso},
                      {"Origem", pOrigem},
                      {"Inicio", db::Value::Date(inicio)},
                      {"Depois", db::Value::Date(depois)}};
    // Each form of the statements names either :Departamento or :CentroCusto, so only the matching
    // one is bound. A change of filter has to be made in the parameters and in both texts
    // together.
    if (porDepartamento)
        params.Add("Departamento", pDepartamento);
    else
        params.Add("CentroCusto", pCentroCusto);

    // A: processes without apportionment.
    const std::string a =
        std::string(
            "select coalesce(sum(P.VAL_PROCESSO), 0) from FAT_PROCESSO_DESPESA P where P.EMPRESA = :Empresa "
            "and P.REVENDA = :Revenda and P.NRO_PROCESSO <> :Processo and P.DTA_EMISSAO >= :Inicio and "
            "P.DTA_EMISSAO < :Depois and P.SITUACAO in ") +
        kComprometidos +
        " and P.ORIGEM = :Origem and not exists (select 1 from FAT_PROCESSO_DESPESA_RATEIO R where R.EMPRESA = "
        "P.EMPRESA and R.REVENDA = P.REVENDA and R.NRO_PROCESSO = P.NRO_PROCESSO) and " +
        (porDepartamento ? "P.DEPARTAMENTO = :Departamento and exists (select 1 from CTB_REL_CCUSTO_DEPTO D where "
                           "D.EMPRESA = P.EMPRESA and D.REVENDA = P.REVENDA and D.DEPARTAMENTO = P.DEPARTAMENTO)"
                         : "P.DEPARTAMENTO in (select D.DEPARTAMENTO from CTB_REL_CCUSTO_DEPTO D where D.EMPRESA = "
                           "P.EMPRESA and D.REVENDA = P.REVENDA and D.CENTRO_CUSTO = :CentroCusto)");
    // B: apportioned lines.
    const std::string b =
        std::string(
            "select coalesce(sum(R.VAL_LANCAMENTO), 0) from FAT_PROCESSO_DESPESA_RATEIO R inner join "
            "FAT_PROCESSO_DESPESA P on P.EMPRESA = R.EMPRESA and P.REVENDA = R.REVENDA and P.NRO_PROCESSO = "
            "R.NRO_PROCESSO where R.EMPRESA = :Empresa and R.REVENDA = :Revenda and R.NRO_PROCESSO <> "
            ":Processo and R.ORIGEM = :Origem and P.DTA_EMISSAO >= :Inicio and P.DTA_EMISSAO < :Depois and "
            "P.SITUACAO in ") +
        kComprometidos + " and " +
        (porDepartamento ? "R.CENTRO_CUSTO in (select D.CENTRO_CUSTO from CTB_REL_CCUSTO_DEPTO D where D.EMPRESA = "
                           "R.EMPRESA and D.REVENDA = R.REVENDA and D.DEPARTAMENTO = :Departamento)"
                         : "R.CENTRO_CUSTO = :CentroCusto");
    // The two sums cannot overlap: the first skips processes that have apportionment lines, the
    // second reads only such lines. A plain process of 1000 adds 1000; one of 1000 split 600 and
    // 400 adds 600 when only the first line's cost centre matches. The origin is tested on the
    // process in the first sum and on the line in the second.
    pValLanc = Db().Query(a, params).Scalar<double>() + Db().Query(b, params).Scalar<double>();

    // The budget of the month for the cost centres and the origin's accounts.
    db::Params orc{
        {"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Origem", pOrigem}, {"AnoMes", kdt::DataPAm(processamento)}};
    if (porDepartamento)
        orc.Add("Departamento", pDepartamento);
    else
        orc.Add("CentroCusto", pCentroCusto);
    // Budget rows hold EIS_CENTROCUSTO's CODIGO, while the department relation and pCentroCusto
    // hold the value kept in CODCCUSTO, hence the translation through that table.
    const std::string centroCusto =
        porDepartamento ? "C.CODCCUSTO in (select D.CENTRO_CUSTO from CTB_REL_CCUSTO_DEPTO D where D.EMPRESA = "
                          ":Empresa and D.REVENDA = :Revenda and D.DEPARTAMENTO = :Departamento)"
                        : "C.CODCCUSTO = :CentroCusto";
    // An account counts when it is the origin's CONTA_DESPESA, or the debit or credit account of
    // an accounting code linked to the origin by FIN_REFCRUZADA. Since these are "in" tests and
    // not joins, an account reached by more than one path still adds its budget once.
    const std::string orcamento =
        "select coalesce(sum(E.VALOR), 0) from EIS_PREVRESULTADO E where E.EMPRESA = :Empresa and E.REVENDA = "
        ":Revenda and E.ANOMES = :AnoMes and E.CCUSTO in (select C.CODIGO from EIS_CENTROCUSTO C where C.EMPRESA = "
        ":Empresa and " +
        centroCusto +
        ") and E.CCONTAB in (select K.CODIGO from EIS_CONTA K where K.EMPRESA = :Empresa and (K.CODCONTA in (select "
        "O.CONTA_DESPESA from FIN_ORIGEM O where O.EMPRESA = :Empresa and O.REVENDA = :Revenda and O.ORIGEM = "
        ":Origem) or K.CODCONTA in (select F.CONTA_DEBITO from FAT_CODIGO_CONTABIL F inner join FIN_REFCRUZADA X on "
        "X.EMPRESA = F.EMPRESA and X.REVENDA = F.REVENDA and X.CONTABIL_VALOR = F.CODIGO_CONTABIL where X.EMPRESA = "
        ":Empresa and X.REVENDA = :Revenda and X.ORIGEM = :Origem) or K.CODCONTA in (select F.CONTA_CREDITO from "
        "FAT_CODIGO_CONTABIL F inner join FIN_REFCRUZADA X on X.EMPRESA = F.EMPRESA and X.REVENDA = F.REVENDA and "
        "X.CONTABIL_VALOR = F.CODIGO_CONTABIL where X.EMPRESA = :Empresa and X.REVENDA = :Revenda and X.ORIGEM = "
        ":Origem)))";
    pValOrc = Db().Query(orcamento, orc).Scalar<double>();
    // Turns negative when more is committed than budgeted: 10000 less 12000 gives -2000. With no
    // budget rows the coalesce yields 0, and the balance is minus the committed amount.
    pValSaldo = pValOrc - pValLanc;
}

// ---------------------------------------------------------------------------
std::string TdmFaturamentoServer::VerificaPercentual(int pEmpresa, int pRevenda, int pOrigem, int pNroProcesso,
                                                     double pValor, double pValOrc) {
    auto origem = Db().Query(
                          "select PERC_ALERTA, PERC_BLOQUEIO, USUARIO_ALERTA from FIN_ORIGEM where EMPRESA = "
                          ":Empresa and REVENDA = :Revenda and ORIGEM = :Origem",
                          {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Origem", pOrigem}})
                      .FirstRow();
    // Without a row for the origin there are no percentages to test, so the answer is L even when
    // the budget is zero; this return comes before the zero-budget test below.
    if (!origem) return "L";
    const double alerta = (*origem)["PERC_ALERTA"].AsFloat();
    const double bloqueio = (*origem)["PERC_BLOQUEIO"].AsFloat();
    // The guard avoids dividing by zero. A zero budget gives 0 percent here and is judged by the
    // last test instead.
    const double p = pValOrc > 0 ? pValor * 100 / pValOrc : 0;
    std::string resposta = "L";
    // The margin keeps floating-point residue from triggering the alert at the exact limit. With a
    // budget of 3000 and an alert at 80, a value of 2400 reaches 80 percent and stays L, while
    // 2403 reaches 80.1 and becomes A.
    if (p - alerta > 0.005) {
        resposta = "A";
        try {
            GravaMensagemDespesa((*origem)["USUARIO_ALERTA"].AsInteger(),
                                 "PROCESSO DE DESPESA ULTRAPASSA O % DE ALERTA",
                                 "SOLICITAÇÃO: " + std::to_string(pNroProcesso) +
                                     "  VALOR: " + kdt::FormatFloat("###,###,##0.00", pValor) +
                                     "  % ATINGIDO: " + kdt::FormatFloat("###,###,##0.00", p) +
                                     "  % ALERTA: " + kdt::FormatFloat("###,###,##0.00", alerta));
        } catch (...) {
            // The alert message is not worth failing the check.
        }
        // Tested only once the alert percentage is exceeded, and after the message was attempted,
        // so a process blocked here has raised the alert too. With alert 80 and block 95, 2700 of
        // 3000 is 90 percent and stays A; 2910 is 97 and becomes B.
        if (p - bloqueio > 0.005) resposta = "B";
    }
    // With no budget a percentage means nothing, so an origin that has a block percentage blocks
    // outright; with a block percentage of 0 the earlier answer stands.
    if (pValOrc == 0 && bloqueio > 0) resposta = "B";
    return resposta;
}

// ---------------------------------------------------------------------------
// The single-value reads of the deductions and of the reconciler check go
// through the session's connection module: a failing read is logged there to
// GER_LOG_ERRO and answers an empty text or -1, and the methods go on with
// those fallbacks.
double TdmFaturamentoServer::AcumularDeducoesRateioDespesa(
    int PEmpresa, int PRevenda, int Pcontato, bool PAcumulaValoresImpostos, bool PContabilizaPeloConciliador,
    bool PCalculaLiquido, bool PAbateISS, bool PAbatePCC, double PValorIR, double PValorINSSRet, double PValorISSRet,
    double PValorISSQN, double PValorPISST, double PValorCOFINSST, double PValorCSLL, double PValorDesconto) {
    TdmConexaoServer* conexao = RetornadmConexaoServer();
    const std::string separado =
        conexao ? kdt::Trim(conexao->ExecutaSQLString("select INTEGRA_DESCONTO_SEPARADO from GER_REVENDA where " +
                                                      ChaveRevenda("", PEmpresa, PRevenda)))
                : std::string();
    // A failed count counts as -1.
    const int pagaPorTributo =
        conexao ? conexao->ExecutaSQLInteger(
                      "select count(*) from OFI_FORMA_PAGAMENTO F inner join FAT_CONDICAO_PAGAMENTO C on C.EMPRESA = "
                      "F.EMPRESA and C.CONDICAO = F.CONDICAO inner join FIN_ORIGEM O on O.EMPRESA = F.EMPRESA and "
                      "O.REVENDA = F.REVENDA and O.ORIGEM = C.ORIGEM where " +
                      ChaveRevenda("F.", PEmpresa, PRevenda) + " and F.CONTATO = " + std::to_string(Pcontato) +
                      " and O.TRIBUTO = 'S'")
                : -1;

    // Income tax, INSS and withheld ISS enter only for a net calculation or for posting through
    // the reconciler; otherwise the sum starts at 0.
    double retidos = (PCalculaLiquido || PContabilizaPeloConciliador) ? PValorIR + PValorINSSRet + PValorISSRet : 0;
    // PAbateISS and PAbatePCC matter only for the net calculation; in the other branch PIS, COFINS
    // and CSLL are added whatever the flags say.
    if (PCalculaLiquido) {
        if (PAbateISS) retidos += PValorISSQN;
        if (PAbatePCC) retidos += PValorPISST + PValorCOFINSST + PValorCSLL;
    } else {
        retidos += PValorPISST + PValorCOFINSST + PValorCSLL;
    }

    // Comes first because a payment through an origin marked TRIBUTO overrides the rest: no
    // withheld tax is returned, only the discount, and that only when the branch integrates it
    // separately.
    if (pagaPorTributo > 0) return separado == "S" ? PValorDesconto : 0;
    // With 46.5 withheld and a discount of 100, a separate discount gives 146.5 here, otherwise
    // 46.5.
    if (PContabilizaPeloConciliador) return retidos + (separado == "S" ? PValorDesconto : 0);
    // The sign of the discount differs from the returns above: when not separate it is subtracted,
    // so the result can be negative. With 46.5 accumulated and a discount of 100 it is -53.5; with
    // a separate discount it is 46.5.
    return (PAcumulaValoresImpostos ? retidos : 0) - (separado != "S" ? PValorDesconto : 0);
}

// A failed count answers false.
bool TdmFaturamentoServer::VerificaSeContabilizaPeloConciliador(int PEmpresa, int PRevenda) {
    TdmConexaoServer* conexao = RetornadmConexaoServer();
    // A single row for the branch is enough to answer true. Without a connection module the &&
    // stops before the call and the answer is false.
    return conexao && conexao->ExecutaSQLInteger("select count(*) from GER_REFERENCIA_FATOS where " +
                                                 ChaveRevenda("", PEmpresa, PRevenda)) > 0;
}

}  // namespace dms
