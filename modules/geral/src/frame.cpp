// The frame of the general-services module: its datasets and providers, the
// key flags of its providers' datasets, creation and destruction, the
// libraries' life cycle and the small public state.
#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/conexao_server.h"
#include "dms/db/dataset.h"
#include "dms/geral_server.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/transport/construction_lock.h"
#include "kdt/strings.h"
#include "rzgeral01/rzgeral01.h"
#include "rzpecas01/ddm_pecas_bd.h"

namespace dms {

namespace {

// The providers, each over the dataset of the same stem unless named.
std::vector<ProviderRow> Provedores() {
    // Fields run in order: provider, dataset, statement, flags, key columns, columns never
    // written, and the rule for a missing key; a row that stops early takes ProviderRow's defaults
    // for the rest. An empty second field means the shared stem, so dspMenu works on sdsMenu, the
    // name SetsdsMenuAfterOpen looks up. dspServidorNFe and dspConsFornecedor name their datasets
    // because the spelling differs from the stem. In dspDefault, Contador = 7 with Contador1 = 3
    // selects counter 7 and the counters below 3.
    return {
        // Company and branch.
        {"dspEmpresa",
         "",
         "select * from GER_EMPRESA where EMPRESA < 1000 order by EMPRESA",
         kWhereKeyOnly,
         {"EMPRESA"},
         {},
         MissingKey::Refuse},
        {"dspRevenda",
         "",
         "select * from GER_REVENDA where EMPRESA = :EMPRESA order by REVENDA",
         kWhereKeyOnly,
         {"EMPRESA", "REVENDA"},
         {},
         MissingKey::Refuse},
        {"dspRevendaCon", "", "select * from GER_REVENDA where EMPRESA < 1000 order by EMPRESA, REVENDA"},
        {"dspConRevenda", "", "select * from GER_REVENDA where EMPRESA = :Empresa order by REVENDA"},
        {"dspRevendaAtual", "", "select * from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda"},
        {"dspDBVersao", "", "select * from GER_DBVERSAO where VERSAO is not null"},
        // Lists of the branch.
        {"dspDepartamento", "",
         "select * from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda order by DEPARTAMENTO"},
        {"dspCadDepartamento", "",
         "select * from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda order by DEPARTAMENTO"},
        {"dspConDepartamento", "",
         "select * from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda order by DEPARTAMENTO"},
        {"dspObservacaoPadrao", "",
         "select * from GER_OBSERVACAO_PADRAO where EMPRESA = :Empresa and REVENDA = :Revenda"},
        {"dspImpressora",
         "",
         "select * from GER_IMPRESSORA where EMPRESA = :Empresa and REVENDA = :Revenda order by IMPRESSORA",
         kProviderDefault,
         {"EMPRESA", "REVENDA", "IMPRESSORA"},
         {},
         MissingKey::Refuse},
        {"dspMotivo", "",
         "select * from GER_MOTIVO where EMPRESA = :Empresa and REVENDA = :Revenda and (INATIVO_CONSULTAS = 'N' or "
         "INATIVO_CONSULTAS = '' or INATIVO_CONSULTAS is null) order by MOTIVO"},
        {"dspMotivo1", "",
         "select * from GER_MOTIVO where EMPRESA = :Empresa and REVENDA = :Revenda and (INATIVO_CONSULTAS = 'N' or "
         "INATIVO_CONSULTAS = '' or INATIVO_CONSULTAS is null) order by MOTIVO"},
        {"dspTolerancia", "", "select * from FAT_TOLERANCIA where EMPRESA = :Empresa and REVENDA = :Revenda"},
        {"dspConCaixa", "",
         "select * from FIN_CAIXA where EMPRESA = :Empresa and REVENDA = :Revenda order by DES_CAIXA"},
        {"dspMntNumerador", "",
         "select * from GER_NUMERADOR where EMPRESA = :Empresa and REVENDA = :Revenda order by TABELA, NUMERADOR"},
        {"dspICMSSimplesNac", "",
         "select * from FAT_ICMS_SIMPLES_NACIONAL where EMPRESA = :Empresa and REVENDA = :Revenda order by EMPRESA, "
         "REVENDA, ANO, MES"},
        {"dspConPortaria", "",
         "select * from GER_PORTARIA where EMPRESA = :Empresa and REVENDA = :Revenda and OPERACAO = :Operacao"},
        {"dspConPortariaVD", "",
         "select * from GER_PORTARIA where EMPRESA = :Empresa and REVENDA = :Revenda and PROPOSTA = :Proposta"},
        {"dspCalendario", "",
         "select * from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = :Revenda and DTA_CALENDARIO between "
         ":DataIni and :DataFim order by DTA_CALENDARIO",
         kClientStatement},
        // Company lists and tables of the whole database.
        {"dspMarca", "", "select * from GER_MARCA order by MARCA"},
        {"dspEstado", "", "select * from GER_ESTADO order by UF"},
        {"dspConEstado", "", "select * from GER_ESTADO order by UF"},
        {"dspTipoVia", "", "select * from GER_TIPO_VIA"},
        {"dspGrupo", "", "select * from GER_GRUPO order by GRUPO", kProviderDefault, {"GRUPO"}, {}, MissingKey::Refuse},
        {"dspGrupoCon", "", "select * from GER_GRUPO order by DES_GRUPO"},
        {"dspGrupoMenu", "", "select * from GER_GRUPO_MENU where GRUPO = :Grupo order by EMPRESA, REVENDA, MENU"},
        {"dspFuncao", "", "select * from GER_FUNCAO where FUNCAO > 0"},
        {"dspCategoriaCli", "",
         "select CATEGORIA, DES_CATEGORIA_CLIENTE from FAT_CATEGORIA_CLIENTE where CATEGORIA >= 0"},
        {"dspCodigoTributacao", "", "select * from GER_CODIGO_TRIBUTACAO where EMPRESA = :EMPRESA"},
        {"dspCodigoTributacaoSai", "", "select * from GER_CODIGO_TRIBUTACAO where EMPRESA = :EMPRESA"},
        {"dspCodigoTributacaoBonif", "", "select * from GER_CODIGO_TRIBUTACAO where EMPRESA = :EMPRESA"},
        {"dspFormularios", "", "select * from GER_FORMULARIO_CAPA where EMPRESA = :Empresa"},
        {"dspCFOP", "",
         "select * from FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda and CODFISCAL_OPERACAO "
         "= "
         ":CodFiscalOperacao"},
        {"dspServidorNFe", "sdsServidorNfe", "select * from GER_NFE_SERVIDOR order by COD_SERVIDOR"},
        {"dspCSTCBSIBS", "", "select * from ger_cst where imposto = 'CI'"},
        {"dspCSTIS", "", "select * from ger_cst where imposto = 'IS'"},
        // Users and menus.
        {"dspUsuarioCon",
         "",
         "select * from GER_USUARIO where USUARIO >= 0 order by NOME",
         kProviderDefault,
         {"USUARIO"},
         {},
         MissingKey::LastOptional},
        {"dspUsuarioCon1",
         "",
         "select * from GER_USUARIO where USUARIO >= 0 order by NOME",
         kProviderDefault,
         {"USUARIO"},
         {},
         MissingKey::LastOptional},
        {"dspUsuarioConUsuLog",
         "",
         "select USUARIO, LOGIN from GER_USUARIO where USUARIO >= 0 order by NOME",
         kProviderDefault,
         {"USUARIO"},
         {},
         MissingKey::LastOptional},
        {"dspUsuarioConAlt",
         "",
         "select USUARIO, LOGIN from GER_USUARIO where USUARIO >= 0 order by NOME",
         kProviderDefault,
         {"USUARIO"},
         {},
         MissingKey::LastOptional},
        {"dspUsuario",
         "",
         "select * from GER_USUARIO where LOGIN = :Login",
         kProviderDefault,
         {"USUARIO"},
         {},
         MissingKey::LastOptional},
        {"dspConsUsuario", "", "select * from GER_USUARIO where USUARIO = :Usuario"},
        {"dspGerente", "", "select * from GER_USUARIO where STATUS = 'G' and ATIVO = 'S' order by NOME"},
        {"dspFuncaoUsuario", "",
         "select FU.USUARIO, FU.FUNCAO, F.DES_FUNCAO, F.MODULOS from GER_FUNCAO_USUARIO FU inner join GER_FUNCAO F on "
         "F.FUNCAO = FU.FUNCAO where FU.USUARIO = :Usuario order by FU.FUNCAO"},
        {"dspPermissaoFuncao", "", "select USUARIO, FUNCAO from GER_FUNCAO_USUARIO where USUARIO = :Usuario"},
        {"dspPermissaoMenu", "", "select * from GER_USUARIO_MENU where MENU = :Menu and USUARIO = :Usuario"},
        {"dspPermissaoMenuRev", "",
         "select * from GER_USUARIO_MENU where MENU = :Menu and USUARIO = :Usuario and EMPRESA = :Empresa and REVENDA "
         "= "
         ":Revenda"},
        {"dspPermissaoMenuA", "",
         "select distinct MENU, EMPRESA, REVENDA from GER_USUARIO_MENU where USUARIO = :Usuario"},
        {"dspUsuarioMenu", "",
         "select * from GER_USUARIO_MENU where EMPRESA = :Empresa and REVENDA = :Revenda and USUARIO = :Usuario and "
         "POP_UP = :PopUp"},
        {"dspUsuarioMenuCon", "", "select * from GER_USUARIO_MENU where USUARIO = :Usuario"},
        {"dspUsuarioRevendaCon", "", "select * from GER_USUARIO_REVENDA where USUARIO = :Usuario"},
        {"dspRomaneioUsuario", "", "select * from GER_USUARIO_ROMANEIO"},
        {"dspMenu",
         "",
         "select * from GER_MENU where MENU > 0",
         kClientStatement,
         {"MENU"},
         {"ICONE"},
         MissingKey::LastOptional},
        {"dspMntMenu", "", "select * from GER_MENU where MENU > 0", kClientStatement},
        {"dspDefault",
         "",
         "select * from GER_DEFAULT where EMPRESA = :Empresa and REVENDA = :Revenda and FORMULARIO = :Formulario and "
         "USUARIO = :Usuario and (CONTADOR = :Contador or CONTADOR < :Contador1)",
         kWhereKeyOnly,
         {"EMPRESA", "REVENDA", "FORMULARIO", "USUARIO", "CONTADOR"},
         {},
         MissingKey::LastOptional},
        {"dspAgenda",
         "",
         "select * from GER_AGENDAMENTO where MENU = :Menu and CONTADOR = :Contador order by FREQUENCIA",
         kWhereKeyOnly,
         {"MENU", "CONTADOR"},
         {},
         MissingKey::LastOptional},
        {"dspUsuarioConFunc", "",
         "select U.USUARIO, U.NOME, U.IP, (select count(*) from GER_SESSAO_USUARIO S where S.USUARIO = U.USUARIO and "
         "(upper(S.NOME_APLICATIVO) like 'TESSAL%' or upper(S.NOME_APLICATIVO) like 'TRELIO%' or "
         "upper(S.NOME_APLICATIVO) like 'VESKDMSZUMARO%' or upper(S.NOME_APLICATIVO) like 'VESKDMSQOR%' or "
         "upper(S.NOME_APLICATIVO) like 'VESKPELMORA%')) SESSOES_ATIVAS from GER_USUARIO U where U.ATIVO = 'S' and "
         "U.USUARIO in (select FU.USUARIO from GER_FUNCAO_USUARIO FU where FU.FUNCAO = :FUNCAO) union "
         "select U.USUARIO, U.NOME, U.IP, (select count(*) from GER_SESSAO_USUARIO S where S.USUARIO = U.USUARIO and "
         "(upper(S.NOME_APLICATIVO) like 'TESSAL%' or upper(S.NOME_APLICATIVO) like 'TRELIO%' or "
         "upper(S.NOME_APLICATIVO) like 'VESKDMSZUMARO%' or upper(S.NOME_APLICATIVO) like 'VESKDMSQOR%' or "
         "upper(S.NOME_APLICATIVO) like 'VESKPELMORA%')) SESSOES_ATIVAS from GER_USUARIO U where U.ATIVO = 'S' and "
         "U.USUARIO = :Usuario order by 2"},
        // Approvals and messages.
        {"dspAprovacao",
         "",
         "select * from GER_APROVACAO where EMPRESA = :Empresa and REVENDA = :Revenda and APROVACAO = :Aprovacao",
         kWhereKeyOnly,
         {"EMPRESA", "REVENDA", "APROVACAO"},
         {},
         MissingKey::LastOptional},
        {"dspMntAprovacao",
         "",
         "select * from GER_APROVACAO where EMPRESA = :Empresa and REVENDA = :Revenda and APROVACAO = :Aprovacao",
         kWhereKeyOnly,
         {"EMPRESA", "REVENDA", "APROVACAO"},
         {},
         MissingKey::LastOptional},
        {"dspAprovacoes", "",
         "select * from GER_APROVACAO where USUARIO_APROV = :Usuario and APROVADO = :Aprovado order by APROVACAO",
         kClientStatement | kQuotedNames},
        {"dspConAprovacao", "",
         "select A.*, OS.NRO_OS, C.CLIENTE, US.NOME NOME_USUARIO_SOLIC, CL.NOME NOME_CLIENTE from GER_APROVACAO A left "
         "join CAC_CONTATO C on C.EMPRESA = A.EMPRESA and C.REVENDA = A.REVENDA and C.CONTATO = A.CONTATO left join "
         "OFI_ORDEM_SERVICO OS on OS.EMPRESA = C.EMPRESA and OS.REVENDA = C.REVENDA and OS.CONTATO = C.CONTATO left "
         "join "
         "GER_USUARIO US on US.USUARIO = A.USUARIO_SOLIC left join FAT_CLIENTE CL on CL.CLIENTE = C.CLIENTE where "
         "A.USUARIO_APROV = :Usuario and (A.APROVADO is null or A.APROVADO = '') order by A.APROVACAO",
         kClientStatement},
        {"dspMensagem", "",
         "select * from GER_MENSAGEM where DTA_MENSAGEM is null and USUARIO_ORIGEM = -1 and USUARIO_DESTINO = -1"},
        // Logs.
        {"dspLogSistema", "", "select * from GER_LOG_SISTEMA", kClientStatement},
        {"dspLogErro", "", "select * from GER_LOG_ERRO where USUARIO = :Usuario", kClientStatement},
        {"dspLogCadastro", "", "select * from GER_LOG_CADASTROS where USUARIO = :Usuario", kClientStatement},
        {"dspLogItem", "", "select * from GER_LOG_CADASTROS_ITENS where LOG_CADASTROS = :NumLog"},
        {"dspConsultaOperacoes", "", "select * from GER_LOG_CADASTROS where TIPO_OPERACAO = :TipoOperacao",
         kClientStatement},
        {"dspLogReserva",
         "",
         "select * from VEI_HISTORICO_RESERVA",
         kClientStatement | kQuotedNames | kWhereKeyOnly,
         {"ID_HIST_RESERVA"},
         {},
         MissingKey::LastOptional},
        // Documents and parts.
        {"dspNota",
         "",
         "select * from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = "
         ":NumeroNotaFiscal and SERIE_NOTA_FISCAL = :SerieNotaFiscal and TIPO_TRANSACAO = :TipoTransacao and CONTADOR "
         "= :Contador",
         kWhereKeyOnly,
         {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR"},
         {},
         MissingKey::LastOptional},
        {"dspItens",
         "",
         "select * from FAT_MOVIMENTO_ITEM where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = "
         ":NumeroNotaFiscal and SERIE_NOTA_FISCAL = :SerieNotaFiscal and TIPO_TRANSACAO = :TipoTransacao and CONTADOR "
         "= :Contador",
         kProviderDefault,
         {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "ORDEM", "CONTADOR"},
         {},
         MissingKey::LastOptional},
        {"dspMovtoImpostos",
         "",
         "select * from FAT_MOVIMENTO_IMPOSTOS where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL "
         "= "
         ":NumeroNotaFiscal and SERIE_NOTA_FISCAL = :SerieNotaFiscal and TIPO_TRANSACAO = :TipoTransacao and CONTADOR "
         "= :Contador and ORDEM_ITEM = :OrdemItem",
         kProviderDefault,
         {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "ORDEM", "ORDEM_ITEM",
          "CONTADOR"},
         {},
         MissingKey::LastOptional},
        {"dsplocacoes", "",
         "select * from LOC_NOTAS_DESPESAS where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = "
         ":NumeroNotaFiscal and SERIE_NOTA_FISCAL = :SerieNotaFiscal and TIPO_TRANSACAO = :TipoTransacao and CONTADOR "
         "= :Contador"},
        {"dspItemGPDesconto", "",
         "select PIR.VAL_ESTOQUE, PIR.QTD_CONTABIL, PIE.PRECO_PUBLICO_ATUAL, PIE.PRECO_MARKUP, GD.PCT_DESCONTO_VENDA "
         "from PEC_ITEM_ESTOQUE PIE left join PEC_ITEM_REVENDA PIR on PIR.EMPRESA = PIE.EMPRESA and PIR.ITEM_ESTOQUE = "
         "PIE.ITEM_ESTOQUE and PIR.REVENDA = :Revenda left join PEC_GRUPO_DESCONTO GD on GD.EMPRESA = PIE.EMPRESA and "
         "GD.GRUPO_DESCONTO = PIE.GRUPO_DESCONTO where PIE.EMPRESA = :Empresa and PIE.ITEM_ESTOQUE = :ItemEstoque"},
        {"dspItemEstoque", "",
         "select PIE.* from PEC_ITEM_RELACAO PIRL inner join PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = PIRL.EMPRESA and "
         "PIE.ITEM_ESTOQUE = PIRL.ITEM_ESTOQUE where PIRL.EMPRESA = :Empresa and PIRL.ITEM_PUBLICO = :ItemPublico"},
        {"dspItemRevenda", "",
         "select * from PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = "
         ":ItemEstoque"},
        {"dspPecasPedido", "",
         "select * from PEC_ITEM_PEDIDO where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = "
         ":ItemEstoque"},
        {"dspContatosPen", "",
         "select * from OFI_PECA_PENDENTE where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = "
         ":ItemEstoque"},
        {"dspConCampanha",
         "",
         "select CC.*, C.DES_CAMPANHA, C.DTA_VALIDADE_INI, C.DTA_VALIDADE_FIM, C.TIPO from CAC_CONTATO CC inner join "
         "CAC_CAMPANHA C on C.EMPRESA = CC.EMPRESA and C.CAMPANHA = CC.CAMPANHA where CC.CLIENTE = :Cliente and "
         "CC.DTA_FECHAMENTO is null and :DataValidade between C.DTA_VALIDADE_INI and C.DTA_VALIDADE_FIM and C.TIPO in "
         "('M', 'T')",
         kClientStatement,
         {"EMPRESA", "REVENDA", "CONTATO"},
         {"RETORNO_CAMPANHA2", "DES_CAMPANHA", "DTA_VALIDADE_INI", "DTA_VALIDADE_FIM", "TIPO"},
         MissingKey::LastOptional},
        {"dspDocumento",
         "",
         "select * from GER_DOCUMENTO where EMPRESA = :Empresa order by DESCRICAO",
         kClientStatement,
         {"EMPRESA", "DOCUMENTO"},
         {},
         MissingKey::LastOptional},
        {"dspConsFornecedor", "sdsConsFornecdor", "select * from FAT_CLIENTE where CLIENTE = -1",
         kClientStatement | kQuotedNames},
        {"dspValorPorNCM", "", ""},
        // Free.
        {"dspAux", "", "", kClientStatement},
        {"dspConsulta", "", "", kClientStatement},
        {"dspAuxMenu", "", "", kClientStatement},
        {"dspConsFuncaoUsuario", "", "", kClientStatement},
        {"dspConsultaLigacao", "", "", kClientStatement},
        {"dspAuxiliar", "", "", kClientStatement},
        {"dspDigitroStatus", "", "", kClientStatement},
        {"dspBuscaCliente", "", "", kClientStatement},
        {"dspAcessoRapido",
         "",
         "",
         kClientStatement,
         {"EMPRESA", "REVENDA", "FORMULARIO", "USUARIO", "CONTADOR", "ORDEM"},
         {},
         MissingKey::Refuse},
        {"dspAprovAuto", "", "", kClientStatement},
        {"dspAuxLogErro", "", "", kClientStatement},
        {"dspUsuarioV", "", "", kClientStatement, {"USUARIO"}, {}, MissingKey::LastOptional},
        {"dspUsuarioConfirmacaoEntrega", "", "", kClientStatement, {"USUARIO"}, {}, MissingKey::LastOptional},
        // Free, quoted.
        {"dspDisponivel", "", "", kClientStatement | kQuotedNames},
        {"dspRevendaEIS", "", "", kClientStatement | kQuotedNames},
        {"dspDigitroAux", "", "", kClientStatement | kQuotedNames},
        {"dspRealizaChamada",
         "",
         "",
         kClientStatement | kQuotedNames,
         {"CLIENTE"},
         {"DDD_PESSOA", "FONE_PESSOA"},
         MissingKey::LastOptional},
        {"dspContatosAbertos", "", "", kClientStatement | kQuotedNames},
        {"dspPreparaCampos", "", "", kClientStatement | kQuotedNames},
        {"dspBAux", "", "", kClientStatement | kQuotedNames},
        {"dspConPrecoCusto", "", "", kClientStatement | kQuotedNames},
        {"dspAgendaPesquisa", "", "", kClientStatement | kQuotedNames},
        {"dspAuxNum", "", "", kClientStatement | kQuotedNames},
        {"dspAAux", "", "", kClientStatement | kQuotedNames},
        {"dspGravaPecaPendente", "", "", kClientStatement | kQuotedNames},
        {"dspMensagemRec", "", "", kClientStatement | kQuotedNames},
        {"dspLogMenu", "", "", kClientStatement | kQuotedNames},
        {"dspPecaSolicitada", "", "", kClientStatement | kQuotedNames},
        {"dspEnviaMensagem", "", "", kClientStatement | kQuotedNames},
        {"dspAuxLigacao", "", "", kClientStatement | kQuotedNames},
        {"dspPosVenda", "", "", kClientStatement | kQuotedNames},
        {"dspPosVenda2", "", "", kClientStatement | kQuotedNames},
        {"dspDataHora", "", "", kClientStatement | kQuotedNames},
        {"dspFunAux", "", "", kClientStatement | kQuotedNames},
        {"dspVerAprovacoes", "", "", kClientStatement | kQuotedNames},
        // No statement, and none accepted.
        {"dspNumerador", "", ""},
    };
}

// Work datasets of the module that no provider publishes.
std::vector<DataSetRow> DataSetsDeTrabalho() {
    // Kept apart from Provedores() because a row there also carries a provider name. These rows
    // have none, so code reaches the datasets by their sds names, and those must not clash with a
    // name derived from a provider's stem.
    return {{"sdsConsultaLoc", ""}, {"sdsConsultaLoc1", ""}, {"sdsConsultaLoc2", ""}, {"sdsConsultaLoc3", ""}};
}

}  // namespace

// ---------------------------------------------------------------------------
const ModuleDescription& TdmGeralServer::Description() {
    // Built on the first call and then shared by all instances of the module: the language
    // guarantees a single, thread-safe initialisation of a local static. Both row lists are
    // therefore assembled once, and since the object is const, nothing that belongs to one session
    // may be put in it.
    static const ModuleDescription description{
        .moduleClass = "TdmGeralServer",
        .serverClass = "DSServerClassDMGeral",
        .registeredUnder = "ListofdmGeralServer",
        .statementStore = true,
        .beforeOpen = BeforeOpenForm::AWhenValued,
        .takesAtCreation = kTakesConnection,
        .criadmRecordsSession = true,
        .providers = Provedores(),
        .dataSets = DataSetsDeTrabalho(),
    };
    // The reference stays valid until the program ends, so callers may hold on to it or to its
    // rows.
    return description;
}

// Prepares the sdsMenu handler but does not attach it to a dataset; SetsdsMenuAfterOpen(false)
// does that with the copy kept in the member. Session values are not touched here, because OnBound
// sets them once the module has its session.
TdmGeralServer::TdmGeralServer() {
    // The key handler of sdsMenu, kept so that it can be detached and
    // attached again.
    for (const auto& row : Description().providers) {
        // The row is found by its text, so the name here and the one in Provedores() must change
        // together. If no row matches, sdsMenuAfterOpen stays empty, and
        // SetsdsMenuAfterOpen(false) would then set an empty handler, just as true does. The loop
        // runs on after a match, so with two rows of this name the later one would win.
        if (row.provider == "dspMenu") {
            // The row is captured by value, so the handler owns its key lists and does not depend
            // on the loop variable. For dspMenu it hands MarcaChaves the key MENU, the
            // never-written column ICONE and the LastOptional rule. Taking them from the provider
            // row keeps the handler in step with the table when a key changes there.
            sdsMenuAfterOpen = [row](db::SQLDataSet& sds) {
                MarcaChaves(sds, row.keys, row.missingKey, row.neverWritten);
            };
        }
    }
}

// Ends what CriadmServer started: first the general library's session, then the parts module. This
// is where the library is finalised, since FinalizaGeral01 does nothing. It runs whether or not
// CriadmServer was called or accepted, so each step must cope with a session that was never
// initialised.
TdmGeralServer::~TdmGeralServer() {
    // A destructor is noexcept by default, so an exception leaving it would end the whole process
    // and not just this session. The steps share one try block: if the first throws, the later
    // ones are skipped, and the parts module is then released by its smart pointer member without
    // FinalizaDM.
    try {
        // Comes before the parts module is released, so the parts object still exists while the
        // library closes its session. Keep this order when adding a step.
        rzgeral01::DLL_FinalizaGeral01(SessaoBiblioteca());
        // The pointer is null when CriadmServer was not called, or when the library refused the
        // version, because the parts module is created after acceptance.
        if (ddmPecasBDBPL) ddmPecasBDBPL->FinalizaDM();
        // Releases the object now, right after its FinalizaDM, while the other members and the
        // base part of this module still exist. Left to the member's own destruction, the moment
        // would depend on the order in which the members are declared.
        ddmPecasBDBPL.reset();
    } catch (...) {
        // The session is always torn down.
    }
}

// The module's own state once it is bound to its session.
void TdmGeralServer::OnBound() {
    // Starts at -1, which lies outside the ranges the statements above select (USUARIO >= 0,
    // FUNCAO > 0), so it cannot be mistaken for a stored number.
    iPvUsuarioFuncao = -1;
    // Read here and not in the constructor, because the id belongs to the session the module has
    // just been bound to.
    iPvSessaoModulo = RegistrySessionId();
    // The flag, area code and number of a telephone call start together, so a newly bound session
    // does not begin with values from an earlier one. The same holds for the other fields set
    // below.
    AtendeLigacao = false;
    DDDLigacaoTelefonica = 0;
    NroLigacaoTelefonica = 0;
    // Starting value of the electronic invoice state; clients change it through the setters in
    // MetodosFrame. The flag and the two series are independent fields, and setting one leaves the
    // others as they are.
    bPbFormularioEhNFe = false;
    sPbSerieNFe.clear();
    sPbSerieNFeContingencia.clear();
    sPbDepartamentoPromocao.clear();
    // Company and branch form a pair and start at -1 together. Zero would be a poor mark for "none
    // yet", since the company lists above filter with EMPRESA < 1000 and so do not exclude 0.
    EmpresaA = -1;
    RevendaA = -1;
    // Emptied in the same step as the company and branch numbers below, so that the text and the
    // pair start out in agreement. A change that resets one should reset all three.
    sPvPromocoes.clear();
    iPvEmpresaPromocaoAnt = -1;
    iPvRevendaPromocaoAnt = -1;
}

// Ties the names a caller sends to the member functions that answer them. A public method of the
// frame that is missing here cannot be reached through this table, so a new accessor needs its
// line here as well as its definition.
const transport::MethodTable& TdmGeralServer::MetodosFrame() {
    using transport::Method;
    using M = TdmGeralServer;
    // Name and member pointer are written separately. Renaming a C++ method does not change the
    // name clients call, and changing the text breaks those clients although the code still
    // compiles. The table is static, so it is built once and shared by all sessions; it holds
    // member pointers and no instance.
    static const transport::MethodTable table{
        Method("CriadmServer", &M::CriadmServer),
        Method("FinalizaGeral01", &M::FinalizaGeral01),
        Method("SetsdsMenuAfterOpen", &M::SetsdsMenuAfterOpen),
        Method("EncontrouCampo", &M::EncontrouCampo),
        Method("GetAtendeLigacao", &M::GetAtendeLigacao),
        Method("SetAtendeLigacao", &M::SetAtendeLigacao),
        Method("GetDDDLigacaoTelefonica", &M::GetDDDLigacaoTelefonica),
        Method("SetDDDLigacaoTelefonica", &M::SetDDDLigacaoTelefonica),
        Method("GetNroLigacaoTelefonica", &M::GetNroLigacaoTelefonica),
        Method("SetNroLigacaoTelefonica", &M::SetNroLigacaoTelefonica),
        Method("SetaLigacaoTelefonica", &M::SetaLigacaoTelefonica),
        Method("GetbPbFormularioEhNFe", &M::GetbPbFormularioEhNFe),
        Method("SetbPbFormularioEhNFe", &M::SetbPbFormularioEhNFe),
        Method("GetsPbSerieNFe", &M::GetsPbSerieNFe),
        Method("SetsPbSerieNFe", &M::SetsPbSerieNFe),
        Method("GetsPbSerieNFeContingencia", &M::GetsPbSerieNFeContingencia),
        Method("SetsPbSerieNFeContingencia", &M::SetsPbSerieNFeContingencia),
        Method("GetsPbDepartamentoPromocao", &M::GetsPbDepartamentoPromocao),
        Method("SetsPbDepartamentoPromocao", &M::SetsPbDepartamentoPromocao),
    };
    return table;
}

// ---------------------------------------------------------------------------
bool TdmGeralServer::CriadmServer(std::string& pVersaoDll) {
    // The base step runs first and outside the try, so an exception from it reaches the caller
    // instead of becoming false. The qualified name is required: this class's CriadmServer takes a
    // parameter and hides the base version, so an unqualified call without arguments would not
    // compile.
    TDSServerModule::CriadmServer();
    // False until the library says otherwise, so an exception during initialisation counts as a
    // refusal.
    bool aceitou = false;
    try {
        // The database version goes to the library, whose answer decides whether the module is
        // accepted. Without an Aplicacao object the version is sent as an empty string, and the
        // decision is still the library's.
        aceitou = rzgeral01::DLL_InicializaGeral01(Aplicacao ? Aplicacao->VersaoBD() : std::string(), iPvIDSessao);
        // The parts module is created after acceptance and once per instance: a second successful
        // call keeps the existing object and its state. A refused version leaves the pointer as it
        // was, which is why the destructor tests it.
        if (aceitou && !ddmPecasBDBPL) ddmPecasBDBPL = std::make_unique<rzpecas01::TddmPecasBD>();
    } catch (const std::exception&) {
        // Not redundant: aceitou is already true if the library accepted and the construction of
        // TddmPecasBD then threw. Without this line the caller would be told that all is well
        // while ddmPecasBDBPL is null. The cause is not passed on; the caller sees just the false.
        aceitou = false;
    }
    // Asked for after the try block, so the caller receives the library's version on a refusal too
    // and can show it beside the false result. An exception from this call is not turned into
    // false; it goes to the caller.
    rzgeral01::DLL_VersaoGeral01(pVersaoDll);
    return aceitou;
}

// Does nothing by design of the life cycle: the library stays initialised until the destructor
// finalises it. The method remains in MetodosFrame, so a client that calls it gets a normal return
// and can go on using the module.
void TdmGeralServer::FinalizaGeral01() {}

// Detaches the key handler of sdsMenu when pbNulo is true and attaches it again when false.
// Calling it twice with the same value has the same result as calling it once, because the handler
// is replaced and not added to.
void TdmGeralServer::SetsdsMenuAfterOpen(bool pbNulo) {
    // The conditional yields a temporary std::function: an empty one, or a copy of the member. The
    // member itself keeps its handler, which is what allows attaching it again after a detach.
    Sds("sdsMenu").SetAfterOpen(pbNulo ? std::function<void(db::SQLDataSet&)>() : sdsMenuAfterOpen);
}

// Items end at a comma or at the last character of the list (which belongs
// to the item); apostrophes are not part of an item, and the character after
// each comma is skipped unread: a list is written with one blank after each
// comma ("1, 2") or with its items in apostrophes. Written "1,2", the list
// holds 1 and "" (the 2 is the skipped character).
bool TdmGeralServer::EncontrouCampo(const std::string& lista, const std::string& Campo) {
    // Holds the item being read. Items are compared whole, so looking for 1 in "10, 11" gives
    // false, where a plain substring search would find it.
    std::string item;
    // An empty list never enters the loop, so the answer is false for it, even when Campo is empty
    // too.
    for (std::size_t i = 0; i < lista.size(); ++i) {
        const char c = lista[i];
        // Apostrophes do not protect a comma: 'A,B' is split at the comma like any other text.
        const bool virgula = c == ',';
        // Other characters are kept, blanks included. With two blanks after a comma, as in "1,
        // 2", the first is skipped and the second becomes part of the item " 2", which does not
        // match "2". Campo is not stripped the same way, so a value holding an apostrophe cannot
        // match.
        if (!virgula && c != '\'') item += c;
        // The second condition closes the last item, which has no comma after it. In "'10', '20'"
        // the comma at position 4 closes 10, and the final apostrophe at position 9 adds nothing
        // but closes 20.
        if (virgula || i + 1 == lista.size()) {
            // The comparison is exact, including upper and lower case, and the search ends at the
            // first match.
            if (item == Campo) return true;
            // Without this the next item would be appended to this one, and "1, 2" would compare
            // "1" and then "12".
            item.clear();
            // Adds to the loop's own increment: in "1, 2" the comma at position 1 moves i to 2
            // here and to 3 in the loop header, where the 2 is read. This must stay after the
            // end-of-list test, which needs the position of the comma.
            if (virgula) ++i;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
bool TdmGeralServer::GetAtendeLigacao() { return AtendeLigacao; }
// The setters from here on store the value as received, without a check and without touching
// another field.
void TdmGeralServer::SetAtendeLigacao(bool Value) { AtendeLigacao = Value; }
int TdmGeralServer::GetDDDLigacaoTelefonica() { return DDDLigacaoTelefonica; }
// Kept as an integer, so leading zeros are lost: an area code dialled as 011 comes back as 11.
void TdmGeralServer::SetDDDLigacaoTelefonica(int Value) { DDDLigacaoTelefonica = Value; }
int TdmGeralServer::GetNroLigacaoTelefonica() { return NroLigacaoTelefonica; }
// Also an integer. A nine-digit number such as 987654321 fits in 32 bits, but joined with its area
// code, 11987654321, it would not, so the two parts must stay in separate fields.
void TdmGeralServer::SetNroLigacaoTelefonica(int Value) { NroLigacaoTelefonica = Value; }
// Sets both parts in one call, which spares the client two requests and the state between them,
// where a new area code would stand beside the previous number. AtendeLigacao is not changed here;
// the caller sets it separately.
void TdmGeralServer::SetaLigacaoTelefonica(int pDDD, int pNumero) {
    DDDLigacaoTelefonica = pDDD;
    NroLigacaoTelefonica = pNumero;
}
bool TdmGeralServer::GetbPbFormularioEhNFe() { return bPbFormularioEhNFe; }
// Affects the flag alone; the series strings below keep their values when it turns false.
void TdmGeralServer::SetbPbFormularioEhNFe(bool Value) { bPbFormularioEhNFe = Value; }
// The text getters return a copy, so changing the result does not change the module's state; the
// matching setter is the way to do that.
std::string TdmGeralServer::GetsPbSerieNFe() { return sPbSerieNFe; }
void TdmGeralServer::SetsPbSerieNFe(const std::string& Value) { sPbSerieNFe = Value; }
std::string TdmGeralServer::GetsPbSerieNFeContingencia() { return sPbSerieNFeContingencia; }
// Held apart from sPbSerieNFe, so both series can be set at once and neither replaces the other.
void TdmGeralServer::SetsPbSerieNFeContingencia(const std::string& Value) { sPbSerieNFeContingencia = Value; }
std::string TdmGeralServer::GetsPbDepartamentoPromocao() { return sPbDepartamentoPromocao; }
// An empty text brings the field back to the state OnBound gives it.
void TdmGeralServer::SetsPbDepartamentoPromocao(const std::string& Value) { sPbDepartamentoPromocao = Value; }

}  // namespace dms
