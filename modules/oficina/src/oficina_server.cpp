/*
 * Describes the workshop module to the session framework, lists the methods that clients can call
 * by name, and rewrites the statements of its datasets before they open. Description and
 * OwnMethods are static and hold shared tables built on first use, while the constructor and
 * sdsPadraoBeforeOpen work on one module instance. The constructor installs the module's own
 * handlers as soon as the object exists, so they are in place before a remote method can run on
 * it. When a dataset is about to open, sdsPadraoBeforeOpen takes the database kind and the branch
 * from the session's Aplicacao and replaces the command text accordingly.
 */
#include "dms/oficina_server.h"

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "kdt/compat_banco.h"
#include "provedores.h"

namespace dms {

// The description is a static local: the first call builds it, the provider and dataset lists
// included, and later calls return the same object. The reference therefore stays valid for the
// rest of the run, and nothing that belongs to one session may be put into it.
const ModuleDescription& TdmOficinaServer::Description() {
    // The fields are set by designated initialisers, which C++ accepts only in the order in which
    // ModuleDescription declares them; a field added out of order does not compile. A field not
    // named here, such as the statementStore that TdmOficinaCTServer sets, keeps its default.
    static const ModuleDescription description{
        .moduleClass = "TdmOficinaServer",
        .serverClass = "DSServerClassDMOficina",
        .registeredUnder = "ListofdmOficinaServer",
        // Before open: the module's own handler (sdsPadraoBeforeOpen, below).
        .takesAtCreation = kTakesGeneralServices | kTakesGeneralFunctions | kTakesConnection,
        .providers = oficina::Provedores(),
        .dataSets = oficina::DataSetsDeTrabalho(),
    };
    return description;
}

// Pairs each name a client sends with the member function that answers it. The name is a plain
// string, separate from the C++ identifier: renaming a method in the class leaves the remote name
// as it was, while changing the string breaks the clients that call it.
const transport::MethodTable& TdmOficinaServer::OwnMethods() {
    using transport::Method;
    using M = TdmOficinaServer;
    // The two names of a row need not agree: "AtualizaAtendimentoCampo" is answered by
    // AtualizaAtendimentoCampoRemoto. A method declared in the class but not listed here is not
    // published by this table. Like the description, the table is built on the first call and then
    // shared, so it holds pointers to members and no instance.
    static const transport::MethodTable table{
        // reception checks
        Method("LiberaAtendimentoOFI", &M::LiberaAtendimentoOFI),
        Method("LiberaManutencao", &M::LiberaManutencao),
        Method("ValidaUltimaKM", &M::ValidaUltimaKM),
        Method("BuscaKmAtual", &M::BuscaKmAtual),
        Method("ValServicoDentroAprov", &M::ValServicoDentroAprov),
        Method("VerificaContatoPendente", &M::VerificaContatoPendente),
        Method("VerificaSolicitacaoGarantiaFCA", &M::VerificaSolicitacaoGarantiaFCA),
        Method("VerificaParBloqOrcaSPagto", &M::VerificaParBloqOrcaSPagto),
        Method("BuscaTipoLctoOS", &M::BuscaTipoLctoOS),
        Method("GravaCopiaAtendimento", &M::GravaCopiaAtendimento),
        Method("TrocaValor", &M::TrocaValor),
        Method("TrocaString", &M::TrocaString),
        Method("TrocaDataHora", &M::TrocaDataHora),
        Method("AtualizaAtendimentoCampo", &M::AtualizaAtendimentoCampoRemoto),
        Method("MontaSQLSolicitacoes", &M::MontaSQLSolicitacoes),
        Method("TipoServicoPorOS", &M::TipoServicoPorOS),
        Method("ObterCalcularValorizacaoPorTipoServico", &M::ObterCalcularValorizacaoPorTipoServico),
        Method("BuscaNomeDepartamento", &M::BuscaNomeDepartamento),
        Method("BuscaTipoDepartamento", &M::BuscaTipoDepartamento),
        Method("DescricaoResumida", &M::DescricaoResumida),
        Method("BuscaCategoriaOsReceita", &M::BuscaCategoriaOsReceita),
        Method("BuscaClienteOS", &M::BuscaClienteOS),
        Method("TemContratoManutencao", &M::TemContratoManutencao),
        Method("GravaLogCadastro", &M::GravaLogCadastro),
        Method("AtribuiStatusContrato", &M::AtribuiStatusContrato),
        Method("AtribuiStatusPecasServicos", &M::AtribuiStatusPecasServicos),
        Method("AdicionaVinculoContrato", &M::AdicionaVinculoContrato),
        Method("TokenAgendamentoRenault", &M::TokenAgendamentoRenault),
        Method("BloqueiaAgendamentoSOB", &M::BloqueiaAgendamentoSOB),
        // closing without invoice and approval requests
        Method("FechamentoOS", &M::FechamentoOS),
        Method("DefiniAprovacaoFechamentoOS", &M::DefiniAprovacaoFechamentoOS),
        Method("DefineAprovacaoDebitoInterno", &M::DefineAprovacaoDebitoInterno),
        // closing after invoicing
        Method("Encerra_NotaFiscal", &M::Encerra_NotaFiscal),
        // part prices
        Method("BuscaPrecoPeca", &M::BuscaPrecoPeca),
        Method("BuscaPrecoBaseGarantia", &M::BuscaPrecoBaseGarantia),
        Method("BuscaPrecoGarantiaBalcao", &M::BuscaPrecoGarantiaBalcao),
        Method("BuscaPoliticaPrecoPorTipo", &M::BuscaPoliticaPrecoPorTipo),

        // labour prices, discounts and change permissions
        Method("BuscaPrecoServico", &M::BuscaPrecoServico),
        Method("BuscaPrecoServicoRevisaoSerieVW", &M::BuscaPrecoServicoRevisaoSerieVW),
        Method("BuscaHoraPadrao", &M::BuscaHoraPadrao),
        Method("DescricaoMaodeObra", &M::DescricaoMaodeObra),
        Method("DescontoServico", &M::DescontoServico),
        Method("BuscaDescontoKit", &M::BuscaDescontoKit),
        Method("PermiteDescontoPeca", &M::PermiteDescontoPeca),
        Method("PermiteDescontoServico", &M::PermiteDescontoServico),
        Method("PermiteAltValorTempo", &M::PermiteAltValorTempo),
        Method("PermiteAltValorUnitario", &M::PermiteAltValorUnitario),
        Method("BuscaDescontoGrupoPeca", &M::BuscaDescontoGrupoPeca),
        Method("ConsisteAprovacaoCondPagto", &M::ConsisteAprovacaoCondPagto),
        Method("BuscaDepartamentoDebInterno", &M::BuscaDepartamentoDebInterno),
        Method("ExisteOS", &M::ExisteOS),

        // price policy of an order
        Method("AlterarPoliticaPrecoPeca", &M::AlterarPoliticaPrecoPeca),
        Method("AlteraPoliticaPrecoPecasMBBPorSolicitacao", &M::AlteraPoliticaPrecoPecasMBBPorSolicitacao),

        // retained ICMS
        Method("CalculaICMSRetido", &M::CalculaICMSRetido),

        // pending parts
        Method("GravaPecaPendente", &M::GravaPecaPendente),
        Method("ExcluiPecaPendente", &M::ExcluiPecaPendente),

        // change stamp and automaker queues
        Method("AtualizaDataAlteracaoOS", &M::AtualizaDataAlteracaoOS),

        // Nissan export

        // Scania steps
        Method("ExisteSolicitacaoOsPmsPendenteFC", &M::ExisteSolicitacaoOsPmsPendenteFC),
        Method("AtualizaListaSolicitacoesFechamentoScania", &M::AtualizaListaSolicitacoesFechamentoScania),
        Method("ExisteSolicitacaoOsPendenteFCScania", &M::ExisteSolicitacaoOsPendenteFCScania),
        Method("RetornaDepartamentoSolicitacaoScania", &M::RetornaDepartamentoSolicitacaoScania),
        Method("RetornaSituacaoNfSolicitacaoScania", &M::RetornaSituacaoNfSolicitacaoScania),
        Method("VerificaSolicitacaoEncerradaPorNroLancamentoScania", &M::VerificaSolicitacaoEncerradaPorNroLancamentoScania),
        Method("EnviarSMSInicioServico", &M::EnviarSMSInicioServico),
        Method("VerificaInclusaoAgendamentoRenault", &M::VerificaInclusaoAgendamentoRenault),
        Method("EnviaAgendamentosRenault", &M::EnviaAgendamentosRenault),
        Method("EnviaAgendamentoSOB", &M::EnviaAgendamentoSOB),
        Method("AtualizaVendedorAgendaRenault", &M::AtualizaVendedorAgendaRenault),
        Method("EnviaAlteracaoAgendamento", &M::EnviaAlteracaoAgendamento),
        Method("EnviaAtualizacaoStatusAgendaOnLine", &M::EnviaAtualizacaoStatusAgendaOnLine),
        Method("ConsultaAlertasZumaro", &M::ConsultaAlertasZumaro),
        Method("EnviaPassagemZumaro", &M::EnviaPassagemZumaro),
        Method("InserirZumEventoDCheck", &M::InserirZumEventoDCheck),

        // FCA recall
        Method("VerificaRecallFCA", &M::VerificaRecallFCA),

        // GM scheduling
        Method("EnviaAgendamentoOssGM", &M::EnviaAgendamentoOssGM),
        Method("EnviaConversaoOsOssGM", &M::EnviaConversaoOsOssGM),
        Method("ValidaChassiGM", &M::ValidaChassiGM),

        // defective parts
        Method("AtualizaPecaDefeituosa", &M::AtualizaPecaDefeituosa),
        Method("LiberaPecaDefeituosa", &M::LiberaPecaDefeituosa),

        // Junsoft
        Method("RemoveVinculoNfEntradaJunsoft", &M::RemoveVinculoNfEntradaJunsoft),

        // time clock
        Method("VerificaDiaUtil", &M::VerificaDiaUtil),
        Method("BuscaUltimoCDT", &M::BuscaUltimoCDT),
        Method("BuscaTipoHora", &M::BuscaTipoHora),
        Method("HorarioDisponivel", &M::HorarioDisponivel),
        Method("HorarioValido", &M::HorarioValido),
        Method("CalculaHoraReal", &M::CalculaHoraReal),
        Method("SituacaoUltimoCDT", &M::SituacaoUltimoCDT),
        Method("PossuiServicoAberto", &M::PossuiServicoAberto),
        Method("GravaCDT", &M::GravaCDT),
        Method("GravaServico", &M::GravaServico),
        Method("ExcluiLancamentoCDT", &M::ExcluiLancamentoCDT),
        Method("ItemPertenceContrato", &M::ItemPertenceContrato),
        Method("ServicoPertenceContrato", &M::ServicoPertenceContrato),
        Method("PossuiContratadosRevisaoNaMedida", &M::PossuiContratadosRevisaoNaMedida),
        Method("PossuiRevisaoNaMedida", &M::PossuiRevisaoNaMedida),
        Method("PossuiKitsContratados", &M::PossuiKitsContratados),

        // reopening and renegotiation
        Method("ReabreOS", &M::ReabreOS),
        Method("RetornaContatosOSSelec", &M::RetornaContatosOSSelec),
        // renegotiation and service-type reprocessing
        Method("RenegociacaoOS", &M::RenegociacaoOS),
        Method("RemoveMovimentoCapa", &M::RemoveMovimentoCapa),
        Method("SolicitacoesGarantiaVazias", &M::SolicitacoesGarantiaVazias),
        Method("ReprocessaTipoServico", &M::ReprocessaTipoServico),
        Method("RetornaCodTributBitribOrcam", &M::RetornaCodTributBitribOrcam),
        Method("RetornaCodTributBitribOS", &M::RetornaCodTributBitribOS),
        Method("RemoveKitContratado", &M::RemoveKitContratado),
        Method("RemoveVinculoContrato", &M::RemoveVinculoContrato),
        Method("ConsultaAgendamentoSOB", &M::ConsultaAgendamentoSOB),
    };
    return table;
}

// The handlers receive this object itself, while it is still being constructed: the base class and
// the members are ready by then, but a class derived from this one would not be.
TdmOficinaServer::TdmOficinaServer() { oficina::InstalaHandlersProprios(*this); }

// Adapts the statement of a dataset to the session's database by overwriting its command text, so
// the adapted text is what the dataset holds afterwards. For example, on "SQLSERVER" a statement
// with two parameters leaves at the early return untouched, while one without parameters goes on
// and is rewritten. On another database the number of parameters makes no difference.
void TdmOficinaServer::sdsPadraoBeforeOpen(db::SQLDataSet& sds) {
    // Without an Aplicacao the kind is empty and the branch 0. The SQL Server return below then
    // cannot apply, and the text still goes through one of the two adaptations.
    const std::string kind = Aplicacao ? Aplicacao->BancoDados() : std::string();
    const int branch = Aplicacao ? Aplicacao->Revenda() : 0;
    // On SQL Server a statement with parameters runs as it was adapted at
    // binding, its values bound; nothing is ever written into its text.
    if (kind == "SQLSERVER" && sds.Params().Count() > 0) return;
    // The dataset's own connection does the work only when it exists and is of the session's kind;
    // otherwise its rules would be those of another database.
    db::Connection* c = sds.GetConnection();
    if (c && c->Kind() == kind) {
        // Adapt receives nothing but the text, so the branch has to be set on the connection
        // before the call; in the other order the text would be adapted with whatever branch the
        // connection had before.
        c->SetBranch(branch);
        sds.SetCommandText(c->Adapt(sds.CommandText()));
    } else {
        // Reached with no connection, or with one of another kind. CompatBanco depends on no
        // connection, so it is given the kind and the branch as arguments.
        sds.SetCommandText(kdt::CompatBanco(sds.CommandText(), kind, branch, false));
    }
}

// Gives other code the instance that belongs to the current session, so it neither creates a
// module nor passes ownership to the caller.
TdmOficinaServer* RetornadmOficinaServer() { return TdmOficinaServer::OfSession(); }

}  // namespace dms
