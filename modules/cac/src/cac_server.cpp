/*
 * Publishes the lookup tables and client-driven queries of the contact module, and looks after two
 * helper objects, one for the CRM and one for leads. Description serves the provider table that
 * Provedores assembles, and OwnMethods merges two method tables into one. OnCriadmServer creates
 * the CRM object and stores the reason if that fails; CRMBD later hands the object out or turns
 * the stored reason into an exception. CRMBD therefore needs a successful OnCriadmServer run
 * first. The destructor finalises and frees both helpers.
 */
#include "dms/cac_server.h"

#include <stdexcept>

#include "rzcrm01/ddm_crm_bd.h"
#include "veskleadsvw/vesk_leads_vw.h"

namespace dms {

namespace {

// A registry lookup: every column of one table, filtered and ordered.
ProviderRow Cadastro(const char* provedor, const char* dataset, const std::string& sql,
                     unsigned opcoes = kProviderDefault) {
    // Stops after the options, so key fields, cleared fields, missing-key policy and table name
    // keep the defaults of ProviderRow. A lookup that must mark its keys goes through ComChaves
    // instead.
    return ProviderRow{provedor, dataset, sql, opcoes};
}

// A provider whose after-open handler marks its keys (every one must be in
// the opened dataset) and clears its joined description field.
ProviderRow ComChaves(const char* provedor, const char* dataset, const std::string& sql, unsigned opcoes,
                      std::vector<std::string> chaves, std::vector<std::string> limpos = {}, std::string tabela = {}) {
    // The two lists arrive by value and are moved into the row, which avoids a second copy. The
    // policy is fixed at Refuse, so a key name absent from the result makes the open fail. The
    // table name matters for joins: dspQueEscolhaCon reads CAC_QUE_ESCOLHA together with
    // CAC_ESCOLHA and passes CAC_QUE_ESCOLHA, the table that its three keys EMPRESA, QUESTAO and
    // ESCOLHA belong to.
    return ProviderRow{provedor,           dataset,          sql, opcoes, std::move(chaves), std::move(limpos),
                       MissingKey::Refuse, std::move(tabela)};
}

// A provider of the client's own statement.
ProviderRow DoCliente(const char* provedor, unsigned opcoes = kClientStatement) {
    // Dataset and SQL stay empty because the statement comes from the client. Options passed by a
    // caller replace the default and are not added to it, so they must repeat kClientStatement, as
    // dspAux does when it also asks for quoted names.
    return ProviderRow{provedor, "", "", opcoes};
}

// Assembles the rows in two steps: first those that need their own SQL, keys or options, then a
// run of names that share one shape. It builds a new vector on each call; Description calls it
// while setting up its static object, so that happens once there.
std::vector<ProviderRow> Provedores() {
    // Some filters decide what users can see. RAMO_ATIVIDADE < 9999 lists 9998 but leaves out
    // 9999. The exists test in dspCadQuestao lists a question once when it has at least one
    // choice, where a plain join would repeat a question with three choices three times. The left
    // joins in the two Con rows keep a choice or question whose description record is missing,
    // with a null description; an inner join would drop it. dspFormaContato and dspFormaContato2
    // run the same SQL as two separate providers, so a change to one usually belongs in both.
    std::vector<ProviderRow> p{
        Cadastro("dspOrigemTrafego", "",
                 "select * from CAC_ORIGEM_TRAFEGO where EMPRESA = :Empresa order by ORIGEM_TRAFEGO"),
        Cadastro("dspTextoCarta", "", "select * from CAC_TEXTO_CARTA where EMPRESA = :Empresa order by TEXTO_CARTA"),
        Cadastro("dspFormaContato", "",
                 "select * from CAC_FORMA_CONTATO where EMPRESA = :Empresa order by FORMA_CONTATO"),
        Cadastro("dspFormaContato2", "",
                 "select * from CAC_FORMA_CONTATO where EMPRESA = :Empresa order by FORMA_CONTATO"),
        Cadastro("dspEscolha", "", "select * from CAC_ESCOLHA where EMPRESA = :Empresa order by ESCOLHA"),
        Cadastro("dspQuestao", "", "select * from CAC_QUESTAO where EMPRESA = :Empresa order by QUESTAO"),
        Cadastro("dspQuestionario", "",
                 "select * from CAC_QUESTIONARIO where EMPRESA = :Empresa order by QUESTIONARIO"),
        Cadastro("dspConQuestionario", "",
                 "select * from CAC_QUESTIONARIO where EMPRESA = :Empresa order by QUESTIONARIO"),
        Cadastro("dspTipoContato", "", "select * from CAC_TIPO_CONTATO where EMPRESA = :Empresa order by TIPO_CONTATO"),
        Cadastro("dspSubTipoContato", "",
                 "select * from CAC_SUB_TIPO_CONTATO where EMPRESA = :Empresa and TIPO_CONTATO = :Tipo_Contato "
                 "order by SUB_TIPO_CONTATO"),
        Cadastro(
            "dspQueEscolha", "",
            "select * from CAC_QUE_ESCOLHA where EMPRESA = :Empresa and QUESTAO = :Questao order by ORDEM_ESCOLHA"),
        Cadastro("dspQueQuestao", "",
                 "select * from CAC_QUE_QUESTAO where EMPRESA = :Empresa and QUESTIONARIO = :Questionario "
                 "order by ORDEM_QUESTAO"),
        Cadastro("dspIncluiContato", "",
                 "select * from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato"),
        Cadastro("dspProvidencia", "",
                 "select * from CAC_PROVIDENCIA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "CONTATO = :Contato order by PROVIDENCIA"),
        Cadastro("dspIncluiInteresse", "",
                 "select * from CAC_INTERESSE where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "CONTATO = :Contato order by INTERESSE"),
        Cadastro("dspBolsaVeiculo", "", "select * from VEI_BOLSA_VEICULO where EMPRESA = :Empresa and PLACA = :Placa"),
        Cadastro("dspBolsaOpcional", "",
                 "select * from VEI_BOLSA_OPCIONAL where EMPRESA = :EMPRESA and MODELO = :MODELO and PLACA = :PLACA"),
        Cadastro("dspPassatempo", "", "select * from CAC_PASSATEMPO order by PASSATEMPO"),
        ComChaves("dspRamoAtividade", "",
                  "select * from CAC_RAMO_ATIVIDADE where RAMO_ATIVIDADE < 9999 order by RAMO_ATIVIDADE", kWhereKeyOnly,
                  {"RAMO_ATIVIDADE"}),
        ComChaves("dspSubRamoAtividade", "",
                  "select * from CAC_SUB_RAMO_ATIVIDADE where RAMO_ATIVIDADE = :RAMO_ATIVIDADE "
                  "order by SUB_RAMO_ATIVIDADE",
                  kWhereKeyOnly, {"RAMO_ATIVIDADE", "SUB_RAMO_ATIVIDADE"}),
        ComChaves("dspCampoFiltro", "", "select * from CAC_CAMPO_FILTRO order by CAMPO_FILTRO", kWhereKeyOnly,
                  {"CAMPO_FILTRO"}),
        ComChaves("dspCategInteresse", "",
                  "select * from CAC_CATEGORIA_INTERESSE where EMPRESA = :Empresa and REVENDA = :Revenda "
                  "order by CATEGORIA_INTERESSE",
                  kProviderDefault, {"EMPRESA", "REVENDA", "CATEGORIA_INTERESSE"}),
        ComChaves("dspPrazoIntencaoCompra", "",
                  "select * from CAC_PRAZO_INTENCAO_COMPRA where EMPRESA = :Empresa and REVENDA = :Revenda "
                  "order by PRAZO_INTENCAO_COMPRA",
                  kProviderDefault, {"EMPRESA", "REVENDA", "PRAZO_INTENCAO_COMPRA"}),
        Cadastro("dspTabelasInternas", "", "select * from REN_TABELA_INTERNA where IDENTIF is not null"),
        Cadastro("dspParametro", "", "select * from CAC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda"),
        Cadastro("dspCampanha", "", "select * from CAC_CAMPANHA where EMPRESA = :Empresa order by CAMPANHA"),
        Cadastro("dspContatoCliente", "",
                 "select * from FAT_CLIENTE_CONTATO where CLIENTE = :Cliente order by NOME_CONTATO"),
        ComChaves("dspExeAutomatica", "",
                  "select * from CAC_EXE_AUTOMATICA where EMPRESA = :EMPRESA and REVENDA = :REVENDA", kProviderDefault,
                  {"EMPRESA", "REVENDA", "EXE_AUTOMATICA"}),
        Cadastro("dspFrequenciaVisita", "",
                 "select * from CAC_FREQUENCIA_VISITA order by TAMANHO_FROTA, PROPENSAO_COMPRA"),
        Cadastro("dspFrequenciaVisitaRegiao", "",
                 "select * from CAC_FREQUENCIA_VISITA_REGIAO where REGIAO = :REGIAO "
                 "order by REGIAO, TAMANHO_FROTA, PROPENSAO_COMPRA"),
        Cadastro("dspListaEventos", "", "select * from CAC_LISTA_EVENTOS where EMPRESA = :Empresa order by EVENTO"),
        ComChaves("dspAgendaPesquisa", "",
                  "select * from CAC_AGENDA_PESQUISA where EMPRESA = :Empresa and REVENDA = :Revenda "
                  "order by AGENDA_PESQUISA",
                  kProviderDefault, {"EMPRESA", "REVENDA", "AGENDA_PESQUISA"}),
        Cadastro("dspCargo", "sdscARGO", "select * from CAC_CARGO where EMPRESA = :Empresa order by CARGO"),
        Cadastro("dspTipoAtendimento", "",
                 "select * from CAC_TIPO_ATENDIMENTO where EMPRESA = :Empresa order by COD_TIPO_ATENDIMENTO"),
        Cadastro("dspGrupoGraficos", "", "select * from CAC_GRUPO_GRAFICOS where EMPRESA = :Empresa"),
        Cadastro("dspStatusContato", "",
                 "select * from CAC_STATUS_CONTATO where EMPRESA = :Empresa order by STATUS_CONTATO"),
        Cadastro("dspSituacaoAgenda", "",
                 "select * from CAC_STATUS_AGENDA where EMPRESA = :Empresa order by STATUS_AGENDA"),
        Cadastro("dspBloqueioAgenda", "",
                 "select * from CAC_BLOQUEIO_AGENDA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "VENDEDOR = :Vendedor and DTA_BLOQUEIO_INI = :DataBloqueio "
                 "order by EMPRESA, REVENDA, VENDEDOR, DTA_BLOQUEIO_INI"),
        Cadastro("dspHorarioRecepcao", "",
                 "select * from OFI_HORARIO_RECEPCAO where EMPRESA = :Empresa and REVENDA = :Revenda "
                 "order by HORARIO_RECEPCAO",
                 kWhereKeyOnly),
        Cadastro("dspTipoTrafego", "", "select * from CAC_TIPO_TRAFEGO where EMPRESA = :Empresa order by TIPO_TRAFEGO"),
        Cadastro("dspCanalAcesso", "", "select * from CAC_CANAL_ACESSO where EMPRESA = :Empresa order by CANAL_ACESSO"),
        Cadastro("dspPeriodotrocaCliente", "",
                 "select * from FAT_CLIENTE_PERIODO_TROCA where CLIENTE = :cliente order by MODELO"),
        Cadastro("dspPeriodoTroca", "",
                 "select * from CAC_PERIODO_TROCA where EMPRESA = :empresa and REVENDA = :revenda "
                 "order by PERIODO_TROCA"),
        ComChaves("dspZumParametro", "", "select * from ZUM_PARAMETRO where EMPRESA = :EMPRESA and REVENDA = :REVENDA",
                  kClientStatement | kQuotedNames, {"EMPRESA", "REVENDA"}),
        Cadastro("dspAlertaContatosAtraso", "",
                 "select * from CAC_ALERTAS_CONTATOS where EMPRESA = :empresa and REVENDA = :revenda "
                 "order by DEPARTAMENTO, VENDEDOR, STATUS_ATENDIMENTO"),
        Cadastro("dspClienteSel", "", "select * from CAC_CLIENTE_SEL", kClientStatement),
        Cadastro("dspInteresse", "", "select * from CAC_INTERESSE where INTERESSE < 0"),
        // Joined lookups: the description comes from the joined table and is
        // never written back.
        ComChaves("dspQueEscolhaCon", "",
                  "select QE.*, E.DES_ESCOLHA from CAC_QUE_ESCOLHA QE left join CAC_ESCOLHA E on "
                  "E.EMPRESA = QE.EMPRESA and E.ESCOLHA = QE.ESCOLHA where QE.EMPRESA = :Empresa and "
                  "QE.QUESTAO = :Questao order by QE.ORDEM_ESCOLHA",
                  kWhereKeyOnly, {"EMPRESA", "QUESTAO", "ESCOLHA"}, {"DES_ESCOLHA"}, "CAC_QUE_ESCOLHA"),
        ComChaves("dspQueQuestaoCon", "",
                  "select QQ.*, Q.DES_QUESTAO from CAC_QUE_QUESTAO QQ left join CAC_QUESTAO Q on "
                  "Q.EMPRESA = QQ.EMPRESA and Q.QUESTAO = QQ.QUESTAO where QQ.EMPRESA = :Empresa and "
                  "QQ.QUESTIONARIO = :Questionario order by QQ.ORDEM_QUESTAO",
                  kWhereKeyOnly, {"EMPRESA", "QUESTIONARIO", "QUESTAO"}, {"DES_QUESTAO"}, "CAC_QUE_QUESTAO"),
        Cadastro("dspCadQuestao", "",
                 "select Q.* from CAC_QUESTAO Q where Q.EMPRESA = :Empresa and exists (select 1 from "
                 "CAC_QUE_ESCOLHA QE where QE.EMPRESA = Q.EMPRESA and QE.QUESTAO = Q.QUESTAO) order by Q.QUESTAO"),
        // The client's own statements.
        ComChaves("dspFiltroSelecao", "", "", kClientStatement | kWhereKeyOnly,
                  {"EMPRESA", "REVENDA", "PASTA_SELECAO", "SELECAO", "CAMPO_FILTRO"}),
        ComChaves("dspMovimMarketShare", "", "", kClientStatement, {"EMPRESA", "REVENDA", "LANCAMENTO"}),
        DoCliente("dspAux", kClientStatement | kQuotedNames),
        DoCliente("dspAux2", kClientStatement | kQuotedNames),
        // Published without a statement of its own and without the client's.
        ProviderRow{"dspLocal", "qryLocal", ""},
    };
    // These names take the default options of DoCliente, so the name is all that differs between
    // them. A provider that needs key fields or quoted names belongs in the list above instead.
    // The names here do not occur in that list; keep it so, because providers are told apart by
    // name.
    for (const char* nome :
         {"dspVeiculos",       "dspSelOS",         "dspSelecao",          "dspSelCliente",     "dspDuplicata",
          "dspDupPagamento",   "dspConContato",    "dspConProvidencia",   "dspValorContato",   "dspResposta",
          "dspQQQuestao",      "dspQEEscolha",     "dspRegraAcesso",      "dspConResposta",    "dspBuscaSel",
          "dspConsulta",       "dspRevisao",       "dspServicoPeriodico", "dspConAux",         "dspCheckResposta",
          "dspDetCliente",     "dspGravaContato",  "dspTessalQuendal",    "dspTessalQuendal2", "dspTessalQuendal3",
          "dspTessalQuendal4", "dspTessalQuendal5"})
        p.push_back(DoCliente(nome));
    return p;
}

}  // namespace

// Describes the module to the framework. The provider rows come from Provedores, while the six
// entries in dataSets are plain datasets with an empty statement and no provider row. Clean-up of
// the helper objects is not requested through onDestroy, which is Nothing; the destructor does it.
const ModuleDescription& TdmCACServer::Description() {
    // Initialised on the first call, and the language guarantees that this happens once even if
    // several threads arrive together. The designated fields must stay in the order in which
    // ModuleDescription declares them, or the code does not compile.
    static const ModuleDescription description{
        .moduleClass = "TdmCACServer",
        .serverClass = "DSServerClassDMCAC",
        .registeredUnder = "ListofdmCACServer",
        .takesAtCreation = kTakesGeneralServices,
        .criadmRecordsSession = true,
        .onDestroy = OnDestroy::Nothing,
        .providers = Provedores(),
        .dataSets = {{"sdsExecutaDML", ""},
                     {"sdsSelCliServ", ""},
                     {"sdsConsultaLoc", ""},
                     {"sdsConsultaLoc1", ""},
                     {"sdsConsultaLoc2", ""},
                     {"sdsConsultaLoc3", ""}},
    };
    return description;
}

const transport::MethodTable& TdmCACServer::OwnMethods() {
    // Join takes the addresses of the two source tables, so MetodosContatos and MetodosLeads must
    // return references to tables that live at least through the join, not temporaries. A new
    // remote method goes into one of those two tables and reaches clients through this one.
    static const transport::MethodTable table = transport::MethodTable::Join({&MetodosContatos(), &MetodosLeads()});
    return table;
}

// Creates neither helper object: the CRM one waits for OnCriadmServer, because it needs the
// session's connection.
TdmCACServer::TdmCACServer() = default;

// Finalises each helper before freeing it, the CRM object first and then the leads object. The two
// have separate try blocks, so a failure in the first does not skip the second.
TdmCACServer::~TdmCACServer() {
    // A destructor is noexcept by default, so an exception that escaped from here would end the
    // whole process.
    try {
        // The pointer is null when OnCriadmServer never ran or failed, and then there is nothing
        // to finalise.
        if (ddmCRMBDBPL) ddmCRMBDBPL->FinalizaDM();
    } catch (...) {
        // Destruction never raises.
    }
    // Stands outside the try block so that the object is freed even when FinalizaDM throws.
    ddmCRMBDBPL.reset();
    try {
        // Checks the flag as well as the pointer, because an object can exist without having been
        // initialised, and finalizaDM is meant for the initialised case.
        if (inicializouVeskLeadsVW && ddmVeskLeadsVW) ddmVeskLeadsVW->finalizaDM();
    } catch (...) {
    }
    ddmVeskLeadsVW.reset();
}

// A failure leaves the object missing and its reason kept: the client is told
// nothing now, and the first operation that needs the object reports it.
// Running CriadmServer again tries once more; an object already made stays.
void TdmCACServer::OnCriadmServer() {
    // Comes before the early return, so a repeated run resets the flag too.
    inicializouVeskLeadsVW = false;
    // Tests the object and not the error text, which is what makes a retry possible. After a
    // failed first run the pointer is still null, so the second run goes on to the try block;
    // after a successful one it returns here and references already given out by CRMBD stay valid.
    if (ddmCRMBDBPL) return;
    try {
        // Held in a local owner until it is fully initialised. If InicializaDM throws, the local
        // frees the object and the member stays null, so CRMBD never hands out a half-ready object
        // and the destructor does not try to finalise one.
        auto objeto = std::make_unique<rzcrm01::TddmCRMBD>();
        // The connection is fetched inside the try block as well, so a failure to obtain it is
        // recorded in the same way as a failure of the object itself.
        objeto->InicializaDM(SessionConnection());
        ddmCRMBDBPL = std::move(objeto);
        // Drops the reason left by an earlier failed run, so that a stored reason and a live
        // object never exist together.
        sPvErroCriacaoCRMBD.clear();
    } catch (const std::exception& e) {
        // Copies the text into the member, since the exception and its message are gone once the
        // handler ends.
        sPvErroCriacaoCRMBD = e.what();
    } catch (...) {
        // An exception of another type offers no message. The fixed text must not be empty,
        // because CRMBD reads an empty reason as creation never having been tried.
        sPvErroCriacaoCRMBD = "erro desconhecido";
    }
}

// The single place that turns a missing CRM object into an error, so code that needs the object
// should call this and not touch the pointer. The module keeps ownership; the reference is good
// until the module is destroyed.
rzcrm01::TddmCRMBD& TdmCACServer::CRMBD() {
    if (ddmCRMBDBPL) return *ddmCRMBDBPL;
    // Separates a failed creation from one that was never attempted. With a stored reason of
    // "timeout", the client reads the fixed sentence followed by "timeout".
    if (!sPvErroCriacaoCRMBD.empty())
        throw std::runtime_error("O objeto do CRM (TddmCRMBD) não pôde ser criado: " + sPvErroCriacaoCRMBD);
    // Reached with neither object nor reason, which normally means that CriadmServer has not run
    // in this session; the message tells the caller to run it.
    throw std::runtime_error("O objeto do CRM (TddmCRMBD) não foi criado: execute CriadmServer nesta sessão.");
}

// Passes on the pointer from OfSession unchanged and adds no check of its own.
TdmCACServer* RetornadmCACServer() { return TdmCACServer::OfSession(); }

}  // namespace dms
