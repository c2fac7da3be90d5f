// TdmConOficina3Server: service lines by state, the time clock, the agenda,
// kits, maintenance contracts and recall campaigns.
#include <string>
#include <vector>

#include "con_oficina_servers.h"

namespace dms {

using con_oficina::Aberto;
using con_oficina::DoCliente;
using con_oficina::Fixo;

namespace {

// Service lines in one state, with model, labour code and labour description.
std::string LinhasServico(const char* filtro) {
    // Joins the caller's condition into the middle of the statement as raw SQL. The text before it
    // ends in "and ", so the filter must be a full condition with no leading "and": "SO.SITUACAO =
    // 'O'" becomes "... SO.REVENDA = :Revenda and SO.SITUACAO = 'O' order by ...". An "or" in a
    // filter would need parentheses, because "and" binds tighter and the second half would escape
    // the company and branch test. A line whose service is absent from OFI_SERVICO drops out,
    // while one without a labour row stays with a null description.
    return std::string(
               "select SO.*, S.MODELO_SERVICO, S.MAODEOBRA, MO.DES_MAODEOBRA from OFI_SERVICO_OS SO join "
               "OFI_SERVICO S on S.EMPRESA = SO.EMPRESA and S.SERVICO = SO.SERVICO left join OFI_MAODEOBRA MO "
               "on MO.EMPRESA = S.EMPRESA and MO.MAODEOBRA = S.MAODEOBRA where SO.EMPRESA = :Empresa and "
               "SO.REVENDA = :Revenda and ") +
           filtro + " order by SO.NRO_OS, SO.NRO_LANCAMENTO";
}

// Cancelled requests (state 8) with the contact's date and the reason.
std::string SolicitacoesCanceladas(const char* filtro) {
    // Two providers share this text, one filtering on the customer through CT and one on the
    // contact through S, so both aliases must stay in the statement. The reason is a left join: a
    // request cancelled without a known reason is still listed, with DES_MOTIVO null.
    // dspConSolPorTipo takes states below 7, so no request can appear both there and here. Sorting
    // by contact date first and then by contact and request number keeps the requests of one
    // contact together when several contacts share a date.
    return std::string(
               "select S.*, CT.DTA_CONTATO, CT.CLIENTE, GM.DES_MOTIVO from OFI_SOLICITACAO S join "
               "CAC_CONTATO CT on CT.EMPRESA = S.EMPRESA and CT.REVENDA = S.REVENDA and "
               "CT.CONTATO = S.CONTATO left join GER_MOTIVO GM on GM.EMPRESA = S.EMPRESA and "
               "GM.REVENDA = S.REVENDA and GM.MOTIVO = S.MOTIVO_CANCELAMENTO where S.EMPRESA = :Empresa and "
               "S.REVENDA = :Revenda and S.SITUACAO = 8 and ") +
           filtro + " order by CT.DTA_CONTATO, S.CONTATO, S.NRO_SOLICITACAO";
}

// A reception's requested parts with the part and the request's type.
std::string PecasSolicitadas(const char* orcamento) {
    // The argument is just the tail of a predicate, since the fixed text already ends in
    // "S.NRO_ORCAMENTO ". Passing "is null" gives the parts whose request has no quotation number,
    // "is not null" the rest, so the two providers split the contact's parts without overlap or
    // gap. The test is made on the request, not on the part: parts of one request therefore move
    // from one list to the other together. Both joins are inner, so a part needs its stock item
    // and its request to be listed.
    return std::string(
               "select PS.*, IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE, S.TIPO_SERVICO_OS, S.NRO_ORCAMENTO "
               "from OFI_PECA_SOLICITADA PS join PEC_ITEM_ESTOQUE IE on IE.EMPRESA = PS.EMPRESA and "
               "IE.ITEM_ESTOQUE = PS.ITEM_ESTOQUE join OFI_SOLICITACAO S on S.EMPRESA = PS.EMPRESA and "
               "S.REVENDA = PS.REVENDA and S.CONTATO = PS.CONTATO and S.NRO_SOLICITACAO = PS.NRO_SOLICITACAO "
               "where PS.EMPRESA = :Empresa and PS.REVENDA = :Revenda and PS.CONTATO = :Contato and "
               "S.NRO_ORCAMENTO ") +
           orcamento + " order by PS.NRO_SOLICITACAO, PS.NRO_LANCAMENTO";
}

// A order's part lines requested by a mechanic, or given back.
std::string PecasDoMecanico(const char* filtro) {
    // The two filters used with this text overlap on purpose of their conditions: a line of 5 with
    // 2 given back passes 5 > 2 and also 2 > 0, so it is in both lists. With all 5 given back it
    // is just in the returned list. A null QTD_DEVOLVIDA counts as 0 in the first filter, which
    // needs the coalesce because a comparison with null is not true; the second filter drops that
    // line for the same reason.
    return std::string(
               "select PO.*, IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE from OFI_PECA_OS PO join "
               "PEC_ITEM_ESTOQUE IE on IE.EMPRESA = PO.EMPRESA and IE.ITEM_ESTOQUE = PO.ITEM_ESTOQUE where "
               "PO.EMPRESA = :Empresa and PO.REVENDA = :Revenda and PO.NRO_OS = :Nro_OS and "
               "PO.MECANICO = :Mecanico and ") +
           filtro + " order by PO.NRO_LANCAMENTO";
}

// The maintenance contracts of the branch that include the vehicle and are in
// force on the dates.
constexpr const char* kContrato =
    "select M.* from OFI_CONTRATO_MANUTENCAO M join OFI_CONTRATO_CHASSI CC on CC.EMPRESA = M.EMPRESA and "
    "CC.REVENDA = M.REVENDA and CC.CONTRATO = M.CONTRATO where M.EMPRESA = :Empresa and M.REVENDA = :Revenda and "
    "CC.CHASSI = :Chassi and M.DTA_INICIAL <= :Data1 and (M.DTA_FINAL is null or M.DTA_FINAL >= :Data2) "
    "order by M.CONTRATO";

// The open recall campaigns of a vehicle: campaign not deleted, vehicle not
// attended yet.
constexpr const char* kRecall =
    "select RV.*, R.EXCLUIDO from OFI_RECALL_VEICULO RV join OFI_RECALL R on R.EMPRESA = RV.EMPRESA and "
    "R.CAMPANHA = RV.CAMPANHA where RV.EMPRESA = :Empresa and RV.CHASSI = :Chassi and R.EXCLUIDO is null and "
    "RV.DATA is null ";

// Defective parts of a warranty entry.
constexpr const char* kPecaDefeituosaLancamento =
    "select PD.*, IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE from OFI_SOLICITACAO_GARANTIA SG join OFI_PECA_DEFEITUOSA "
    "PD on PD.EMPRESA = SG.EMPRESA and PD.REVENDA = SG.REVENDA and PD.NRO_SG = SG.NRO_SG join PEC_ITEM_ESTOQUE IE on "
    "IE.EMPRESA = PD.EMPRESA and IE.ITEM_ESTOQUE = PD.ITEM_ESTOQUE where SG.EMPRESA = :Empresa and "
    "SG.REVENDA = :Revenda and SG.LCTO = :Lcto and SG.SITUACAO = :Situacao order by PD.NRO_OS, PD.ITEM_ESTOQUE";

// Builds the module's table of providers, each entry tying a provider name to its SQL text or, for
// the DoCliente entries, to no text at all. Flags such as kWhereKeyOnly and kQuotedNames go with
// the entries that need them. Being in the unnamed namespace, the function can be called from this
// file alone, and Description() is its one caller. The part of a name after "dsp" also matters to
// the constructor, which registers keys under the same ending with "sds" in front.
std::vector<ProviderRow> Provedores() {
    // Common start of the two reception searches, by plate and by chassis. It ends in "and ", so
    // each use has to add a condition and its own order; both sort by contact date, newest first.
    // The customer is taken from the contact, so a vehicle that changed hands shows just the
    // receptions made for the given customer. Company and branch serve in the join and are not
    // filtered, so the result can cover several branches.
    const std::string receptionCliente =
        "select A.*, CT.DTA_CONTATO, CT.CLIENTE from OFI_ATENDIMENTO A join CAC_CONTATO CT on "
        "CT.EMPRESA = A.EMPRESA and CT.REVENDA = A.REVENDA and CT.CONTATO = A.CONTATO where CT.CLIENTE = :Cliente and ";
    // Aggregates return one row even when nothing matches: dspSomaPagtoOS gives 150 and 2 for
    // payments of 100 and 50, but a null TOTAL with QUANTIDADE 0 for none. dspConHoraProgramada
    // includes both ends, so at 10:00 it finds a job from 08:00 to 10:00 and another from 10:00 to
    // 12:00. The contract search takes two dates; passing the same day in both asks for contracts
    // in force on that day, and a null DTA_FINAL means no end. The two recall entries differ in
    // that one adds the branch and the other spans branches.
    return {
        // Service lines by state.
        Aberto("dspConServAnd", LinhasServico("SO.MECANICO = :Mecanico and SO.SITUACAO = 'E'")),
        Aberto("dspConServParado", LinhasServico("SO.MECANICO = :Mecanico and SO.SITUACAO = 'P'")),
        Aberto("dspConServAberto", LinhasServico("SO.SITUACAO = 'O'")),
        Fixo("dspSomaServOSGar",
             "select sum(SO.QUANTIDADE * SO.VAL_SERVICO) as TOTAL from OFI_SERVICO_OS SO join OFI_TIPO_SERVICO TS on "
             "TS.EMPRESA = SO.EMPRESA and TS.REVENDA = SO.REVENDA and TS.TIPO_SERVICO = SO.TIPO_SERVICO where "
             "SO.EMPRESA = :Empresa and SO.REVENDA = :Revenda and SO.NRO_OS = :Nro_OS and TS.TIPO_SERVICO_OS = 'G'"),

        // Time clock and schedule.
        Fixo("dspConCDTPend",
             "select * from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and SITUACAO = 'A' and "
             "DTA_INICIO between :Data_Inicial and :Data_Final order by MECANICO, DTA_INICIO, SEQUENCIA"),
        Fixo("dspConCDTPendMec",
             "select * from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and MECANICO = :Mecanico and "
             "SITUACAO = 'A' order by DTA_INICIO, SEQUENCIA"),
        Fixo("dspConCDTPorOS",
             "select C.*, S.DES_SECAO, M.NOME from OFI_CDT C left join OFI_SECAO S on S.EMPRESA = C.EMPRESA and "
             "S.REVENDA = C.REVENDA and S.SECAO_OFICINA = C.SECAO_OFICINA left join OFI_MECANICO M on "
             "M.EMPRESA = C.EMPRESA and M.REVENDA = C.REVENDA and M.MECANICO = C.MECANICO where "
             "C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.NRO_OS = :Nro_OS and "
             "C.NRO_LANCAMENTO = :Nro_Lancamento order by C.DTA_INICIO, C.SEQUENCIA"),
        Fixo("dspConUltCDTFecPorOS",
             "select max(DTA_ENCERRAMENTO) as DTA_ENCERRAMENTO from OFI_CDT where EMPRESA = :Empresa and "
             "REVENDA = :Revenda and NRO_OS = :Nro_OS"),
        Fixo("dspConHoraProgramada", std::string(con_oficina::kProgramacaoMecanico) +
                                         "and DTA_INICIO_SERVICO <= :HoraProgramada and DTA_FINAL_SERVICO >= "
                                         ":HoraProgramada order by DTA_INICIO_SERVICO"),
        Fixo("dspConProgPorMec", std::string(con_oficina::kProgramacaoMecanico) +
                                     "and DTA_INICIO_SERVICO between :DataInicial and :DataFinal order by "
                                     "DTA_INICIO_SERVICO"),
        Fixo("dspConProgramaPorOS",
             "select P.*, S.DES_SECAO, M.NOME from OFI_PROGRAMACAO_OFICINA P left join OFI_SECAO S on "
             "S.EMPRESA = P.EMPRESA and S.REVENDA = P.REVENDA and S.SECAO_OFICINA = P.SECAO_OFICINA left join "
             "OFI_MECANICO M on M.EMPRESA = P.EMPRESA and M.REVENDA = P.REVENDA and M.MECANICO = P.MECANICO where "
             "P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.NRO_OS = :Nro_OS and "
             "P.NRO_LANCAMENTO_OS = :Nro_Lancamento order by P.DTA_INICIO_SERVICO"),
        Fixo("dspConProgPorContato",
             "select P.*, M.NOME, SS.SERVICO, S.MAODEOBRA from OFI_PROGRAMACAO_OFICINA P left join OFI_MECANICO M on "
             "M.EMPRESA = P.EMPRESA and M.REVENDA = P.REVENDA and M.MECANICO = P.MECANICO left join "
             "OFI_SERVICO_SOLICITADO SS on SS.EMPRESA = P.EMPRESA and SS.REVENDA = P.REVENDA and "
             "SS.CONTATO = P.CONTATO and SS.NRO_SOLICITACAO = P.NRO_SOLICITACAO and "
             "SS.NRO_LANCAMENTO = P.NRO_LANCAMENTO left join OFI_SERVICO S on S.EMPRESA = SS.EMPRESA and "
             "S.SERVICO = SS.SERVICO where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.CONTATO = :Contato "
             "order by P.NRO_SOLICITACAO, P.NRO_LANCAMENTO"),

        // Requests and their parts.
        Fixo("dspConSolicitacoes",
             "select S.*, O.SITUACAO as SITUACAO_ORCAMENTO, O.APROVADO from OFI_SOLICITACAO S left join OFI_ORCAMENTO "
             "O on O.EMPRESA = S.EMPRESA and O.REVENDA = S.REVENDA and O.CONTATO = S.CONTATO and "
             "O.NRO_ORCAMENTO = S.NRO_ORCAMENTO where S.EMPRESA = :Empresa and S.REVENDA = :Revenda and "
             "S.CONTATO = :Contato order by S.NRO_SOLICITACAO"),
        Fixo("dspConSolPorTipo",
             "select * from OFI_SOLICITACAO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato "
             "and TIPO_SERVICO_OS = :Tipo_Servico_OS and SITUACAO < 7 order by NRO_SOLICITACAO"),
        Fixo("dspConSolCancelada", SolicitacoesCanceladas("CT.CLIENTE = :Cliente")),
        Fixo("dspConSolCanceladaporContato", SolicitacoesCanceladas("S.CONTATO = :Contato")),
        Fixo("dspConPecaNaoOrcada", PecasSolicitadas("is null")),
        Fixo("dspConPecaOrcada", PecasSolicitadas("is not null")),

        // The order's parts, defective parts and payments.
        Fixo("dspConPecaReqOS", PecasDoMecanico("PO.QUANTIDADE > coalesce(PO.QTD_DEVOLVIDA, 0)")),
        Fixo("dspConPecaDevOS", PecasDoMecanico("PO.QTD_DEVOLVIDA > 0")),
        Fixo("dspSomaQtdPecaOS",
             "select sum(QUANTIDADE) as QUANTIDADE from OFI_PECA_OS where EMPRESA = :Empresa and REVENDA = :Revenda "
             "and NRO_OS = :Nro_OS and ITEM_ESTOQUE = :Item_Estoque"),
        Fixo("dspConPecaDefeito",
             "select PD.*, IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE from OFI_PECA_DEFEITUOSA PD join PEC_ITEM_ESTOQUE "
             "IE on IE.EMPRESA = PD.EMPRESA and IE.ITEM_ESTOQUE = PD.ITEM_ESTOQUE where PD.EMPRESA = :Empresa and "
             "PD.REVENDA = :Revenda and PD.CONTATO = :Contato order by PD.NRO_SG, PD.ITEM_ESTOQUE"),
        Aberto("dspConPecaDefPorOS",
               "select PD.*, IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE, MC.NUMERO_NOTA_FISCAL, MC.SERIE_NOTA_FISCAL "
               "from OFI_PECA_DEFEITUOSA PD join PEC_ITEM_ESTOQUE IE on IE.EMPRESA = PD.EMPRESA and "
               "IE.ITEM_ESTOQUE = PD.ITEM_ESTOQUE left join FAT_MOVIMENTO_CAPA MC on MC.EMPRESA = PD.EMPRESA and "
               "MC.REVENDA = PD.REVENDA and MC.CONTATO = PD.CONTATO_NOTA_REM where PD.EMPRESA = :Empresa and "
               "PD.REVENDA = :Revenda and PD.NRO_OS = :Nro_OS and PD.NRO_SG = :Nro_SG order by PD.ITEM_ESTOQUE",
               kQuotedNames),
        Aberto("dspConPecaDefPorLancto", kPecaDefeituosaLancamento, kQuotedNames),
        Fixo("dspSomPecaDef",
             "select count(*) as QUANTIDADE from OFI_PECA_DEFEITUOSA where EMPRESA = :Empresa and REVENDA = :Revenda "
             "and NRO_OS = :Nro_OS"),
        Fixo("dspConCondicaoPG", std::string(con_oficina::kFormaPagamento) + "and FP.CONTADOR = :Contador"),
        Fixo("dspConFormaPagtoOS",
             "select FP.*, CP.DES_CONDICAO from OFI_FORMA_PAGAMENTO_OS FP left join FAT_CONDICAO_PAGAMENTO CP on "
             "CP.EMPRESA = FP.EMPRESA and CP.CONDICAO = FP.CONDICAO where FP.EMPRESA = :Empresa and "
             "FP.REVENDA = :Revenda and FP.NRO_OS = :Nro_OS and FP.TIPO_SERVICO_OS = :Tipo_Servico_OS and "
             "FP.ORIGEM = :Origem order by FP.CONTADOR"),
        Fixo("dspSomaPagtoOS",
             "select sum(VALOR) as TOTAL, count(*) as QUANTIDADE from OFI_FORMA_PAGAMENTO_OS where "
             "EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :Nro_OS and TIPO_SERVICO_OS = :Tipo_Servico_OS "
             "and ORIGEM = :Origem"),
        Fixo("dspConDadosAdicionais",
             "select * from FAT_DADO_ADICIONAL where EMPRESA = :Empresa and REVENDA = :Revenda and "
             "CONTATO = :Contato and ORIGEM = :Origem"),

        // Receptions, the vehicle and its customer.
        Fixo("dspConAtendePorOS",
             "select A.* from OFI_ORDEM_SERVICO OS join OFI_ATENDIMENTO A on A.EMPRESA = OS.EMPRESA and "
             "A.REVENDA = OS.REVENDA and A.CONTATO = OS.CONTATO where OS.EMPRESA = :Empresa and "
             "OS.REVENDA = :Revenda and OS.NRO_OS = :Nro_OS"),
        Fixo("dspConClientePorOS",
             "select C.*, OS.NRO_OS, A.CHASSI, A.PLACA, A.MODELO, M.DES_MODELO from OFI_ORDEM_SERVICO OS join "
             "OFI_ATENDIMENTO A on A.EMPRESA = OS.EMPRESA and A.REVENDA = OS.REVENDA and A.CONTATO = OS.CONTATO "
             "join CAC_CONTATO CT on CT.EMPRESA = OS.EMPRESA and CT.REVENDA = OS.REVENDA and "
             "CT.CONTATO = OS.CONTATO join FAT_CLIENTE C on C.CLIENTE = CT.CLIENTE left join VEI_MODELO M on "
             "M.EMPRESA = A.EMPRESA and M.MODELO = A.MODELO where OS.EMPRESA = :Empresa and OS.REVENDA = :Revenda "
             "and OS.NRO_OS = :Nro_OS"),
        Fixo("dspConAgendaTempo",
             "select A.*, CT.CLIENTE, C.NOME from OFI_ATENDIMENTO A join CAC_CONTATO CT on CT.EMPRESA = A.EMPRESA "
             "and CT.REVENDA = A.REVENDA and CT.CONTATO = A.CONTATO left join FAT_CLIENTE C on "
             "C.CLIENTE = CT.CLIENTE where A.EMPRESA = :Empresa and A.REVENDA = :Revenda and A.DTA_AGENDAMENTO "
             "between :Dta_Inicio and :Dta_Final order by A.DTA_AGENDAMENTO"),
        Fixo("dspSomaTempos",
             "select sum(QTD_TEMPOS) as QTD_TEMPOS from OFI_ATENDIMENTO where EMPRESA = :Empresa and "
             "REVENDA = :Revenda and DTA_AGENDAMENTO between :Dta_Inicio and :Dta_Final and SITUACAO in (0, 1) and "
             "ORIGEM = 'O'"),
        Fixo("dspConAtendimentoPorPlaca", receptionCliente + "A.PLACA = :PLaca order by CT.DTA_CONTATO desc"),
        Fixo("dspConAtendimentoPorChassi", receptionCliente + "A.CHASSI = :Chassi order by CT.DTA_CONTATO desc"),
        Fixo("dspConFichaPlaca",
             "select F.*, P.CLIENTE, C.NOME from OFI_FICHA_SEGUIMENTO F left join OFI_FICHA_PROPRIETARIO P on "
             "P.CHASSI = F.CHASSI and P.PROPRIETARIO_ATUAL = 'S' left join FAT_CLIENTE C on C.CLIENTE = P.CLIENTE "
             "where F.PLACA = :Placa"),
        Fixo("dspConVeiculoFicha", "select * from OFI_FICHA_SEGUIMENTO where CHASSI = :Chassi"),
        Fixo("dspConModeloVeiculo", "select * from VEI_MODELO where EMPRESA = :Empresa and MODELO = :Modelo"),
        Fixo("dspConRecallVei", std::string(kRecall) + "and RV.REVENDA = :Revenda order by RV.CAMPANHA"),
        Fixo("dspConRecallVeiFiat", std::string(kRecall) + "order by RV.CAMPANHA"),

        // Kits.
        Fixo("dspConPecaKit",
             "select PK.*, IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE from PEC_KIT K join PEC_PECAS_KIT PK on "
             "PK.EMPRESA = K.EMPRESA and PK.KIT = K.KIT join PEC_ITEM_ESTOQUE IE on IE.EMPRESA = PK.EMPRESA and "
             "IE.ITEM_ESTOQUE = PK.ITEM_ESTOQUE where K.EMPRESA = :Empresa and K.KIT = :Kit order by "
             "PK.ITEM_ESTOQUE"),
        Fixo("dspConServicoKit",
             "select KS.*, S.MAODEOBRA, S.MODELO_SERVICO, MO.DES_RESUMIDA from PEC_KIT K join PEC_KIT_SERVICO KS on "
             "KS.EMPRESA = K.EMPRESA and KS.KIT = K.KIT join OFI_SERVICO S on S.EMPRESA = KS.EMPRESA and "
             "S.SERVICO = KS.SERVICO left join OFI_MAODEOBRA MO on MO.EMPRESA = S.EMPRESA and "
             "MO.MAODEOBRA = S.MAODEOBRA where K.EMPRESA = :Empresa and K.KIT = :Kit order by KS.SERVICO"),

        // Maintenance contracts.
        DoCliente("dspConContratoManut", kWhereKeyOnly),
        Fixo("dspBuscaDadosContrato", kContrato, kWhereKeyOnly),
        Fixo("dspBuscaDadosContrato2", kContrato, kWhereKeyOnly),

        // Registries.
        Fixo("dspConPoliticaPreco", con_oficina::kPoliticaPreco),
        Fixo("dspConTipoServico",
             "select * from OFI_TIPO_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda "
             "and TIPO_SERVICO = :Tipo_Servico"),
        Fixo("dspConDataAgenda",
             "select * from OFI_DATA_AGENDA where EMPRESA = :Empresa and REVENDA = :Revenda and "
             "DTA_AGENDA = :Dta_Agenda"),
        Fixo("dspConDiagnostico", "select * from OFI_DIAGNOSTICO where EMPRESA = :Empresa"),
        Fixo("dspConFormulario",
             "select * from GER_FORMULARIO_CAPA where EMPRESA = :Empresa and FORMULARIO = :Formulario"),
        Fixo("dspConRevenda", "select * from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda"),
        Fixo("dspConRevendas", "select * from GER_REVENDA where EMPRESA = :Empresa order by REVENDA"),

        // The client's own statements.
        DoCliente("dspConQuestionarioPorOS", kQuotedNames),
        DoCliente("dspOSSelecionada", kQuotedNames),
        DoCliente("dspConCliente"),
        DoCliente("dspconchecklist", kQuotedNames),
    };
}

}  // namespace

// Hands out the one description of this module, made on the first call and kept for the life of
// the process. The provider table is thus assembled once, however many server objects are created,
// and the constructor does not depend on it. The data is const and shared, so nothing specific to
// one instance or one session may be put in it.
const ModuleDescription& TdmConOficina3Server::Description() {
    // A local static is initialised by the first call that reaches it, and since C++11 concurrent
    // first calls wait for that one to finish. If building the table throws, the static stays
    // uninitialised and the next call tries again. The provider list is a temporary handed
    // straight to Descricao, together with the two names of the module.
    static const ModuleDescription description =
        con_oficina::Descricao("TdmConOficina3Server", "DSServerClassDMConOficina3", Provedores());
    // Returned by reference to the static, so callers share one object and may keep the reference
    // after the call. Changing this to a local without "static" would leave the reference
    // dangling.
    return description;
}

// Registers key columns for the three contract datasets, whose provider entries carry
// kWhereKeyOnly. Changes applied by key need to know which columns identify a row. A contract is
// identified by company, branch and number together, the same three columns on which kContrato
// joins the contract to its vehicles; the number alone could match a contract of another branch.
// Because kContrato selects M.*, the three columns are present in the rows it returns.
TdmConOficina3Server::TdmConOficina3Server() {
    // Providers that apply changes by key: their rows carry the contract's key.
    ChavesAposAbrir("sdsBuscaDadosContrato", {"EMPRESA", "REVENDA", "CONTRATO"});
    // This entry runs the same statement as the one before it, but under its own dataset name, so
    // its key is registered separately. If the key of the contract changes, both calls and the one
    // below have to change together, along with the joins in kContrato.
    ChavesAposAbrir("sdsBuscaDadosContrato2", {"EMPRESA", "REVENDA", "CONTRATO"});
    // Unlike the two above, this dataset's provider is a DoCliente entry with no SQL in the table,
    // so nothing here ensures that its rows hold the key. A statement used with it has to select
    // EMPRESA, REVENDA and CONTRATO for changes to be applied by key. It is also the one call that
    // passes true as the last argument.
    ChavesAposAbrir("sdsConContratoManut", {"EMPRESA", "REVENDA", "CONTRATO"}, true);
}

}  // namespace dms
