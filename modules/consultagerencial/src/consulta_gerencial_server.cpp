// The managerial report module's frame: its providers (most of them run the
// client's own statements), its work datasets and its published methods.
#include "dms/consulta_gerencial_server.h"

#include "relatorio_montado.h"

namespace dms {

// Built once, on the first call, and shared by all later ones, so the returned reference stays
// valid and nothing in it may depend on a session. Providers marked kClientStatement have an empty
// statement here; dspEmpresa, dspRelatorio and dspParametros carry fixed ones whose parameters are
// named in the text.
const ModuleDescription& TdmConsultaGerencialServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmConsultaGerencialServer",
        .serverClass = "DSServerClassDMConsultaGerencial",
        .registeredUnder = "ListofdmConsultaGerencialServer",
        .beforeOpen = BeforeOpenForm::B,
        .takesAtCreation = kTakesConnection,
        .providers =
            {
                {"dspOrdemServico", "", "", kClientStatement},
                {"dspMecanico", "", "", kClientStatement},
                {"dspEmpresa", "", "Select * from GER_EMPRESA where EMPRESA = :Empresa"},
                {"dspVendasDetalhado", "", "", kClientStatement},
                {"dspVendasGrupoBusca", "", "", kClientStatement},
                {"dspVendasVendedorBusca", "", "", kClientStatement},
                {"dspABCBusca", "", "", kClientStatement},
                {"dspComprasBusca", "", "", kClientStatement},
                {"dspVeiculosDeptoBusca", "", "", kClientStatement},
                {"dspVeiculosVendBusca", "", "", kClientStatement},
                {"dspVeiculosModeloBusca", "", "", kClientStatement},
                {"dspVeiculosAnalitico", "", "", kClientStatement},
                {"dspContabilBusca", "", "", kClientStatement},
                {"dspVeiculosEstoque", "", "", kClientStatement},
                {"dspRelatorio", "", "select * from ctb_relatorio where empresa=:empresa and revenda=:revenda"},
                {"dspFormulaBusca", "", "", kClientStatement},
                {"dspDevVendBusca", "", "", kClientStatement},
                {"dspLancamentoContabil", "", "", kClientStatement},
                {"dspPassagensOficina", "", "", kClientStatement},
                {"dspAtendimentosBusca", "", "", kClientStatement},
                {"dspAtendimentoItens", "", ""},
                {"dspParametros", "", "SELECT * FROM EIS_PARAMETRO WHERE EMPRESA = :Empresa AND REVENDA = :Revenda"},
                {"dspVeiculosEmpresaBusca", "", "", kClientStatement},
                {"dspCusteio", "", "", kClientStatement},
                {"dspVeiculosPropostaBusca", "", "", kClientStatement},
                {"dspProcessoATC", "", "", kClientStatement},
                {"dspOficinaTecnica", "", "", kClientStatement | kQuotedNames},
                {"dspAux", "", "", kClientStatement},
            },
        .dataSets = {{"sdsConsultaLoc", ""}, {"sdsConsultaLoc1", ""}, {"sdsAuxFormula", ""}},
    };
    return description;
}

// Pairs the published name with the member function it runs; a new method needs its own entry, and
// changing a name here changes what callers must ask for. The table is built once, on the first
// call.
const transport::MethodTable& TdmConsultaGerencialServer::OwnMethods() {
    using transport::Method;
    using M = TdmConsultaGerencialServer;
    static const transport::MethodTable table{
        Method("GeraRelatorioMontado", &M::GeraRelatorioMontado),
    };
    return table;
}

// Runs one report from start to end: the parameters are gathered into an EntradasRelatorio, a
// RelatorioMontado made for this call alone fills its own copy of the caller's packet, and the
// result is returned as a new packet. PDesRelatorioMontado is an output and keeps its incoming
// value when the report has no lines.
transport::Packet TdmConsultaGerencialServer::GeraRelatorioMontado(
    int PConEmpresa, int PConRevenda, const transport::Packet& PRelatorioMontado, std::string& PDesRelatorioMontado,
    const std::string& PRelatorio, bool PchkFiltroDivisoes, bool PckRevendaDivisao,
    const std::string& PedtRevendaDivisao, const std::string& PedtDataFim, bool PchkSaldoSumarizado,
    int PContaExcludente, const std::string& AListaHistoricoPadrao, bool chkDEFAutomoveis2026,
    const std::string& ASituacao, const std::string& ATransacao, const std::string& PrevendaMapa, bool chkLOG) {
    consultagerencial::EntradasRelatorio e;
    e.empresa = PConEmpresa;
    e.revenda = PConRevenda;
    e.relatorio = PRelatorio;
    e.filtroDivisoes = PchkFiltroDivisoes;
    e.revendaDivisao = PckRevendaDivisao;
    e.divisoes = PedtRevendaDivisao;
    e.dataFim = PedtDataFim;
    e.saldoSumarizado = PchkSaldoSumarizado;
    // Despite its name this is compared with the entries' HISTORICO_PADRAO, not with their
    // account; 0 or less excludes nothing.
    e.contaExcludente = PContaExcludente;
    e.historicosPadrao = AListaHistoricoPadrao;
    // Takes effect only for VW and AUDI and on lines that carry vehicle filters; see CasoDEF.
    e.def = chkDEFAutomoveis2026;
    e.situacao = ASituacao;
    e.transacao = ATransacao;
    // Kept as text because a blank value has a meaning of its own: no override of the branch.
    e.revendaMapa = PrevendaMapa;
    e.log = chkLOG;
    consultagerencial::RelatorioMontado relatorio(Db(), *Aplicacao, e, PRelatorioMontado.value);
    // Gera must come before Resultado, since it is Gera that adds the rows.
    relatorio.Gera(PDesRelatorioMontado);
    return transport::Packet{relatorio.Resultado()};
}

}  // namespace dms
