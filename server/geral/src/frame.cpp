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

// Bits that a kProvedores row combines with |, so each value must be a distinct power of two:
// dspLogReserva holds kLivre | kAspas | kPorChave, which is 1 + 2 + 4 = 7. DeclaraFrame tests the
// bits one by one and turns them into provider options: kLivre lets the client send the command
// text, kAspas asks for quoted names and kPorChave selects the key-only update mode.
enum Opcoes : unsigned { kNenhuma = 0, kLivre = 1, kAspas = 2, kPorChave = 4 };

// One row stands for two declarations, a dataset holding the statement and a provider over it.
// DeclaraFrame makes both from the same row, so adding a provider means adding a single line to
// kProvedores, plus a row in kChaves when its updates go by key.
struct ProvedorGeral {
    // Must start with a three-letter prefix, because DataSetDo cuts off the first three characters
    // without looking at them.
    const char* provider;
    // Kept as unsigned and not as Opcoes, since combining two flags with | gives a plain unsigned
    // number, for instance 3 for kLivre | kAspas, which would need a cast to become an Opcoes
    // again.
    unsigned opcoes;
    const char* sql;  // designed (or default) statement; "" when the client sends it
};

// The providers, each over the dataset of the same stem.
const ProvedorGeral kProvedores[] = {
    // Company and branch.
    {"dspEmpresa", kPorChave, "select * from GER_EMPRESA where EMPRESA < 1000 order by EMPRESA"},
    {"dspRevenda", kPorChave, "select * from GER_REVENDA where EMPRESA = :EMPRESA order by REVENDA"},
    {"dspRevendaCon", kNenhuma, "select * from GER_REVENDA where EMPRESA < 1000 order by EMPRESA, REVENDA"},
    {"dspConRevenda", kNenhuma, "select * from GER_REVENDA where EMPRESA = :Empresa order by REVENDA"},
    {"dspRevendaAtual", kNenhuma, "select * from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda"},
    {"dspDBVersao", kNenhuma, "select * from GER_DBVERSAO where VERSAO is not null"},
    // Lists of the branch.
    {"dspDepartamento", kNenhuma,
     "select * from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda order by DEPARTAMENTO"},
    {"dspCadDepartamento", kNenhuma,
     "select * from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda order by DEPARTAMENTO"},
    {"dspConDepartamento", kNenhuma,
     "select * from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda order by DEPARTAMENTO"},
    {"dspObservacaoPadrao", kNenhuma,
     "select * from GER_OBSERVACAO_PADRAO where EMPRESA = :Empresa and REVENDA = :Revenda"},
    {"dspImpressora", kNenhuma,
     "select * from GER_IMPRESSORA where EMPRESA = :Empresa and REVENDA = :Revenda order by IMPRESSORA"},
    {"dspMotivo", kNenhuma,
     "select * from GER_MOTIVO where EMPRESA = :Empresa and REVENDA = :Revenda and (INATIVO_CONSULTAS = 'N' or "
     "INATIVO_CONSULTAS = '' or INATIVO_CONSULTAS is null) order by MOTIVO"},
    {"dspMotivo1", kNenhuma,
     "select * from GER_MOTIVO where EMPRESA = :Empresa and REVENDA = :Revenda and (INATIVO_CONSULTAS = 'N' or "
     "INATIVO_CONSULTAS = '' or INATIVO_CONSULTAS is null) order by MOTIVO"},
    {"dspTolerancia", kNenhuma, "select * from FAT_TOLERANCIA where EMPRESA = :Empresa and REVENDA = :Revenda"},
    {"dspConCaixa", kNenhuma,
     "select * from FIN_CAIXA where EMPRESA = :Empresa and REVENDA = :Revenda order by DES_CAIXA"},
    {"dspMntNumerador", kNenhuma,
     "select * from GER_NUMERADOR where EMPRESA = :Empresa and REVENDA = :Revenda order by TABELA, NUMERADOR"},
    {"dspICMSSimplesNac", kNenhuma,
     "select * from FAT_ICMS_SIMPLES_NACIONAL where EMPRESA = :Empresa and REVENDA = :Revenda order by EMPRESA, "
     "REVENDA, ANO, MES"},
    {"dspConPortaria", kNenhuma,
     "select * from GER_PORTARIA where EMPRESA = :Empresa and REVENDA = :Revenda and OPERACAO = :Operacao"},
    {"dspConPortariaVD", kNenhuma,
     "select * from GER_PORTARIA where EMPRESA = :Empresa and REVENDA = :Revenda and PROPOSTA = :Proposta"},
    {"dspCalendario", kLivre,
     "select * from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = :Revenda and DTA_CALENDARIO between "
     ":DataIni and :DataFim order by DTA_CALENDARIO"},
    // Company lists and tables of the whole database.
    {"dspMarca", kNenhuma, "select * from GER_MARCA order by MARCA"},
    {"dspEstado", kNenhuma, "select * from GER_ESTADO order by UF"},
    {"dspConEstado", kNenhuma, "select * from GER_ESTADO order by UF"},
    {"dspTipoVia", kNenhuma, "select * from GER_TIPO_VIA"},
    {"dspGrupo", kNenhuma, "select * from GER_GRUPO order by GRUPO"},
    {"dspGrupoCon", kNenhuma, "select * from GER_GRUPO order by DES_GRUPO"},
    {"dspGrupoMenu", kNenhuma, "select * from GER_GRUPO_MENU where GRUPO = :Grupo order by EMPRESA, REVENDA, MENU"},
    {"dspFuncao", kNenhuma, "select * from GER_FUNCAO where FUNCAO > 0"},
    {"dspCategoriaCli", kNenhuma,
     "select CATEGORIA, DES_CATEGORIA_CLIENTE from FAT_CATEGORIA_CLIENTE where CATEGORIA >= 0"},
    {"dspCodigoTributacao", kNenhuma, "select * from GER_CODIGO_TRIBUTACAO where EMPRESA = :EMPRESA"},
    {"dspCodigoTributacaoSai", kNenhuma, "select * from GER_CODIGO_TRIBUTACAO where EMPRESA = :EMPRESA"},
    {"dspCodigoTributacaoBonif", kNenhuma, "select * from GER_CODIGO_TRIBUTACAO where EMPRESA = :EMPRESA"},
    {"dspFormularios", kNenhuma, "select * from GER_FORMULARIO_CAPA where EMPRESA = :Empresa"},
    {"dspCFOP", kNenhuma,
     "select * from FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda and CODFISCAL_OPERACAO = "
     ":CodFiscalOperacao"},
    {"dspServidorNFe", kNenhuma, "select * from GER_NFE_SERVIDOR order by COD_SERVIDOR"},
    {"dspCSTCBSIBS", kNenhuma, "select * from ger_cst where imposto = 'CI'"},
    {"dspCSTIS", kNenhuma, "select * from ger_cst where imposto = 'IS'"},
    // Users and menus.
    {"dspUsuarioCon", kNenhuma, "select * from GER_USUARIO where USUARIO >= 0 order by NOME"},
    {"dspUsuarioCon1", kNenhuma, "select * from GER_USUARIO where USUARIO >= 0 order by NOME"},
    {"dspUsuarioConUsuLog", kNenhuma, "select USUARIO, LOGIN from GER_USUARIO where USUARIO >= 0 order by NOME"},
    {"dspUsuarioConAlt", kNenhuma, "select USUARIO, LOGIN from GER_USUARIO where USUARIO >= 0 order by NOME"},
    {"dspUsuario", kNenhuma, "select * from GER_USUARIO where LOGIN = :Login"},
    {"dspConsUsuario", kNenhuma, "select * from GER_USUARIO where USUARIO = :Usuario"},
    {"dspGerente", kNenhuma, "select * from GER_USUARIO where STATUS = 'G' and ATIVO = 'S' order by NOME"},
    {"dspFuncaoUsuario", kNenhuma,
     "select FU.USUARIO, FU.FUNCAO, F.DES_FUNCAO, F.MODULOS from GER_FUNCAO_USUARIO FU inner join GER_FUNCAO F on "
     "F.FUNCAO = FU.FUNCAO where FU.USUARIO = :Usuario order by FU.FUNCAO"},
    {"dspPermissaoFuncao", kNenhuma, "select USUARIO, FUNCAO from GER_FUNCAO_USUARIO where USUARIO = :Usuario"},
    {"dspPermissaoMenu", kNenhuma, "select * from GER_USUARIO_MENU where MENU = :Menu and USUARIO = :Usuario"},
    {"dspPermissaoMenuRev", kNenhuma,
     "select * from GER_USUARIO_MENU where MENU = :Menu and USUARIO = :Usuario and EMPRESA = :Empresa and REVENDA = "
     ":Revenda"},
    {"dspPermissaoMenuA", kNenhuma, "select distinct MENU, EMPRESA, REVENDA from GER_USUARIO_MENU where USUARIO = :Usuario"},
    {"dspUsuarioMenu", kNenhuma,
     "select * from GER_USUARIO_MENU where EMPRESA = :Empresa and REVENDA = :Revenda and USUARIO = :Usuario and "
     "POP_UP = :PopUp"},
    {"dspUsuarioMenuCon", kNenhuma, "select * from GER_USUARIO_MENU where USUARIO = :Usuario"},
    {"dspUsuarioRevendaCon", kNenhuma, "select * from GER_USUARIO_REVENDA where USUARIO = :Usuario"},
    {"dspRomaneioUsuario", kNenhuma, "select * from GER_USUARIO_ROMANEIO"},
    {"dspMenu", kLivre, "select * from GER_MENU where MENU > 0"},
    {"dspMntMenu", kLivre, "select * from GER_MENU where MENU > 0"},
    {"dspDefault", kPorChave,
     "select * from GER_DEFAULT where EMPRESA = :Empresa and REVENDA = :Revenda and FORMULARIO = :Formulario and "
     "USUARIO = :Usuario and (CONTADOR = :Contador or CONTADOR < :Contador1)"},
    {"dspAgenda", kPorChave,
     "select * from GER_AGENDAMENTO where MENU = :Menu and CONTADOR = :Contador order by FREQUENCIA"},
    {"dspUsuarioConFunc", kNenhuma,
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
    {"dspAprovacao", kPorChave,
     "select * from GER_APROVACAO where EMPRESA = :Empresa and REVENDA = :Revenda and APROVACAO = :Aprovacao"},
    {"dspMntAprovacao", kPorChave,
     "select * from GER_APROVACAO where EMPRESA = :Empresa and REVENDA = :Revenda and APROVACAO = :Aprovacao"},
    {"dspAprovacoes", kLivre | kAspas,
     "select * from GER_APROVACAO where USUARIO_APROV = :Usuario and APROVADO = :Aprovado order by APROVACAO"},
    {"dspConAprovacao", kLivre,
     "select A.*, C.NRO_OS, C.CLIENTE, US.NOME NOME_USUARIO_SOLIC, CL.NOME NOME_CLIENTE from GER_APROVACAO A left "
     "join CAC_CONTATO C on C.EMPRESA = A.EMPRESA and C.REVENDA = A.REVENDA and C.CONTATO = A.CONTATO left join "
     "GER_USUARIO US on US.USUARIO = A.USUARIO_SOLIC left join FAT_CLIENTE CL on CL.CLIENTE = C.CLIENTE where "
     "A.USUARIO_APROV = :Usuario and (A.APROVADO is null or A.APROVADO = '') order by A.APROVACAO"},
    {"dspMensagem", kNenhuma,
     "select * from GER_MENSAGEM where DTA_MENSAGEM is null and USUARIO_ORIGEM = -1 and USUARIO_DESTINO = -1"},
    // Logs.
    {"dspLogSistema", kLivre, "select * from GER_LOG_SISTEMA"},
    {"dspLogErro", kLivre, "select * from GER_LOG_ERRO where USUARIO = :Usuario"},
    {"dspLogCadastro", kLivre, "select * from GER_LOG_CADASTROS where USUARIO = :Usuario"},
    {"dspLogItem", kNenhuma, "select * from GER_LOG_CADASTROS_ITENS where NUM_LOG = :NumLog"},
    {"dspConsultaOperacoes", kLivre, "select * from GER_LOG_CADASTROS where TIPO_OPERACAO = :TipoOperacao"},
    {"dspLogReserva", kLivre | kAspas | kPorChave, "select * from VEI_HISTORICO_RESERVA"},
    // Documents and parts.
    {"dspNota", kPorChave,
     "select * from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = "
     ":NumeroNotaFiscal and SERIE_NOTA_FISCAL = :SerieNotaFiscal and TIPO_TRANSACAO = :TipoTransacao and CONTADOR "
     "= :Contador"},
    {"dspItens", kNenhuma,
     "select * from FAT_MOVIMENTO_ITEM where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = "
     ":NumeroNotaFiscal and SERIE_NOTA_FISCAL = :SerieNotaFiscal and TIPO_TRANSACAO = :TipoTransacao and CONTADOR "
     "= :Contador"},
    {"dspMovtoImpostos", kNenhuma,
     "select * from FAT_MOVIMENTO_IMPOSTOS where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = "
     ":NumeroNotaFiscal and SERIE_NOTA_FISCAL = :SerieNotaFiscal and TIPO_TRANSACAO = :TipoTransacao and CONTADOR "
     "= :Contador and ORDEM_ITEM = :OrdemItem"},
    {"dsplocacoes", kNenhuma,
     "select * from LOC_NOTAS_DESPESAS where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = "
     ":NumeroNotaFiscal and SERIE_NOTA_FISCAL = :SerieNotaFiscal and TIPO_TRANSACAO = :TipoTransacao and CONTADOR "
     "= :Contador"},
    {"dspItemGPDesconto", kNenhuma,
     "select PIR.VAL_ESTOQUE, PIR.QTD_CONTABIL, PIE.PRECO_PUBLICO_ATUAL, PIE.PRECO_MARKUP, GD.PCT_DESCONTO_VENDA "
     "from PEC_ITEM_ESTOQUE PIE left join PEC_ITEM_REVENDA PIR on PIR.EMPRESA = PIE.EMPRESA and PIR.ITEM_ESTOQUE = "
     "PIE.ITEM_ESTOQUE and PIR.REVENDA = :Revenda left join PEC_GRUPO_DESCONTO GD on GD.EMPRESA = PIE.EMPRESA and "
     "GD.GRUPO_DESCONTO = PIE.GRUPO_DESCONTO where PIE.EMPRESA = :Empresa and PIE.ITEM_ESTOQUE = :ItemEstoque"},
    {"dspItemEstoque", kNenhuma,
     "select PIE.* from PEC_ITEM_RELACAO PIRL inner join PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = PIRL.EMPRESA and "
     "PIE.ITEM_ESTOQUE = PIRL.ITEM_ESTOQUE where PIRL.EMPRESA = :Empresa and PIRL.ITEM_PUBLICO = :ItemPublico"},
    {"dspItemRevenda", kNenhuma,
     "select * from PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :ItemEstoque"},
    {"dspPecasPedido", kNenhuma,
     "select * from PEC_ITEM_PEDIDO where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :ItemEstoque"},
    {"dspContatosPen", kNenhuma,
     "select * from OFI_PECA_PENDENTE where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = "
     ":ItemEstoque"},
    {"dspConCampanha", kLivre,
     "select CC.*, C.DES_CAMPANHA, C.DTA_VALIDADE_INI, C.DTA_VALIDADE_FIM, C.TIPO from CAC_CONTATO CC inner join "
     "CAC_CAMPANHA C on C.EMPRESA = CC.EMPRESA and C.CAMPANHA = CC.CAMPANHA where CC.CLIENTE = :Cliente and "
     "CC.DTA_FECHAMENTO is null and :DataValidade between C.DTA_VALIDADE_INI and C.DTA_VALIDADE_FIM and C.TIPO in "
     "('M', 'T')"},
    {"dspDocumento", kLivre, "select * from GER_DOCUMENTO where EMPRESA = :Empresa order by DESCRICAO"},
    {"dspConsFornecedor", kLivre | kAspas, "select * from FAT_CLIENTE where CLIENTE = -1"},
    {"dspValorPorNCM", kNenhuma, ""},
    // Free.
    {"dspAux", kLivre, ""},
    {"dspConsulta", kLivre, ""},
    {"dspAuxMenu", kLivre, ""},
    {"dspConsFuncaoUsuario", kLivre, ""},
    {"dspConsultaLigacao", kLivre, ""},
    {"dspAuxiliar", kLivre, ""},
    {"dspDigitroStatus", kLivre, ""},
    {"dspBuscaCliente", kLivre, ""},
    {"dspAcessoRapido", kLivre, ""},
    {"dspAprovAuto", kLivre, ""},
    {"dspAuxLogErro", kLivre, ""},
    {"dspUsuarioV", kLivre, ""},
    {"dspUsuarioConfirmacaoEntrega", kLivre, ""},
    // Free, quoted.
    {"dspDisponivel", kLivre | kAspas, ""},
    {"dspRevendaEIS", kLivre | kAspas, ""},
    {"dspDigitroAux", kLivre | kAspas, ""},
    {"dspRealizaChamada", kLivre | kAspas, ""},
    {"dspContatosAbertos", kLivre | kAspas, ""},
    {"dspPreparaCampos", kLivre | kAspas, ""},
    {"dspBAux", kLivre | kAspas, ""},
    {"dspConPrecoCusto", kLivre | kAspas, ""},
    {"dspAgendaPesquisa", kLivre | kAspas, ""},
    {"dspAuxNum", kLivre | kAspas, ""},
    {"dspAAux", kLivre | kAspas, ""},
    {"dspGravaPecaPendente", kLivre | kAspas, ""},
    {"dspMensagemRec", kLivre | kAspas, ""},
    {"dspLogMenu", kLivre | kAspas, ""},
    {"dspPecaSolicitada", kLivre | kAspas, ""},
    {"dspEnviaMensagem", kLivre | kAspas, ""},
    {"dspAuxLigacao", kLivre | kAspas, ""},
    {"dspPosVenda", kLivre | kAspas, ""},
    {"dspPosVenda2", kLivre | kAspas, ""},
    {"dspDataHora", kLivre | kAspas, ""},
    {"dspFunAux", kLivre | kAspas, ""},
    {"dspVerAprovacoes", kLivre | kAspas, ""},
    // No statement, and none accepted.
    {"dspNumerador", kNenhuma, ""},
};

// Work datasets of the module that no provider publishes.
const char* const kDataSetsDeTrabalho[] = {"sdsConsultaLoc", "sdsConsultaLoc1", "sdsConsultaLoc2",
                                           "sdsConsultaLoc3"};

// The dataset of a provider: "dsp" becomes "sds", with two designed exceptions.
std::string DataSetDo(const std::string& provider) {
    // The two exceptions differ from their provider in spelling only: a letter is missing in one
    // and the case of a letter differs in the other. DeclaraFrame calls this function both when it
    // declares the datasets and when it links the providers to them, so the two sides agree as
    // long as the names come from here. Code that asks for one of these datasets by name has to
    // use the exceptional spelling.
    if (provider == "dspConsFornecedor") return "sdsConsFornecdor";
    if (provider == "dspServidorNFe") return "sdsServidorNfe";
    // Only the prefix changes and the case of the rest is kept: "dspMarca" gives "sdsMarca" and
    // "dsplocacoes" gives "sdslocacoes". A name of fewer than three characters would make substr
    // throw std::out_of_range.
    return "sds" + provider.substr(3);
}

// Key flags of a dataset: its key fields (the last one of a list is looked
// up and skipped when the statement does not return it, the others must be
// there) and the fields that are never written (skipped when absent).
struct ChavesGeral {
    // Datasets that share the same flags, so that one row serves them all. DeclaraFrame recognises
    // the menu row by the first name of this list, so "sdsMenu" has to stay first in its row.
    std::vector<const char*> datasets;
    // The order matters for the last name only, because that is the one ultimaOpcional refers to.
    std::vector<const char*> chaves;
    // True suits datasets whose statement the client may replace with one that leaves the last key
    // out. With a single key in the list, as for sdsUsuario, that only key becomes the optional
    // one.
    bool ultimaOpcional;
    // Applied after the keys, so a field named in both lists would end with no flags at all.
    std::vector<const char*> nuncaGravados;
};

// The datasets of the providers marked kPorChave all have a row here, since an update by key needs
// fields marked as key. A new provider with that flag needs a row too. Some rows, such as the one
// of sdsGrupo, belong to providers without the flag. The rows must live as long as the module
// objects, because the callbacks made by MarcadorDeChaves refer to them instead of copying them.
const ChavesGeral kChaves[] = {
    {{"sdsEmpresa"}, {"EMPRESA"}, false, {}},
    {{"sdsRevenda"}, {"EMPRESA", "REVENDA"}, false, {}},
    {{"sdsGrupo"}, {"GRUPO"}, false, {}},
    {{"sdsImpressora"}, {"EMPRESA", "REVENDA", "IMPRESSORA"}, false, {}},
    {{"sdsAcessoRapido"}, {"EMPRESA", "REVENDA", "FORMULARIO", "USUARIO", "CONTADOR", "ORDEM"}, false, {}},
    {{"sdsDocumento"}, {"EMPRESA", "DOCUMENTO"}, true, {}},
    {{"sdsUsuario", "sdsUsuarioCon", "sdsUsuarioCon1", "sdsUsuarioV", "sdsUsuarioConUsuLog", "sdsUsuarioConAlt",
      "sdsUsuarioConfirmacaoEntrega"},
     {"USUARIO"},
     true,
     {}},
    {{"sdsMenu"}, {"MENU"}, true, {"ICONE"}},
    {{"sdsAprovacao", "sdsMntAprovacao"}, {"EMPRESA", "REVENDA", "APROVACAO"}, true, {}},
    {{"sdsDefault"}, {"EMPRESA", "REVENDA", "FORMULARIO", "USUARIO", "CONTADOR"}, true, {}},
    {{"sdsAgenda"}, {"MENU", "CONTADOR"}, true, {}},
    {{"sdsConCampanha"},
     {"EMPRESA", "REVENDA", "CONTATO"},
     true,
     {"RETORNO_CAMPANHA2", "DES_CAMPANHA", "DTA_VALIDADE_INI", "DTA_VALIDADE_FIM", "TIPO"}},
    {{"sdsRealizaChamada"}, {"CLIENTE"}, true, {"DDD_PESSOA", "FONE_PESSOA"}},
    {{"sdsNota"},
     {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR"},
     true,
     {}},
    {{"sdsItens"},
     {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "ORDEM", "CONTADOR"},
     true,
     {}},
    {{"sdsMovtoImpostos"},
     {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "ORDEM", "ORDEM_ITEM",
      "CONTADOR"},
     true,
     {}},
    {{"sdsLogReserva"}, {"ID_HIST_RESERVA"}, true, {}},
};

// Builds the after-open callback of one row. The work is left to the opening because the fields
// depend on the statement that was run, and a client may send its own to a kLivre provider. The
// lambda captures c by reference, so c has to be an element of kChaves or something that lives as
// long; a temporary row would leave the callback with a dangling reference.
std::function<void(db::SQLDataSet&)> MarcadorDeChaves(const ChavesGeral& c) {
    return [&c](db::SQLDataSet& sds) {
        // Every field first gets the update flag alone, which takes it out of the where clause and
        // out of the key. The steps below then change just the listed fields. For sdsMenu the
        // result is MENU with all three flags, ICONE with none and the other fields with
        // pfInUpdate.
        for (std::size_t i = 0; i < sds.FieldCount(); ++i) sds.FieldByIndex(i).SetProviderFlags(db::pfInUpdate);
        for (std::size_t i = 0; i < c.chaves.size(); ++i) {
            // Adding 1 to i avoids subtracting from an unsigned size. For sdsDocumento the list
            // has two keys: EMPRESA at i = 0 gives 1 == 2 and is required, DOCUMENTO at i = 1
            // gives 2 == 2 and is optional.
            const bool opcional = c.ultimaOpcional && i + 1 == c.chaves.size();
            // The two lookups differ in how they treat a missing field: FindField gives a pointer
            // that can be null, while FieldByName gives a reference and so has no way to answer
            // "absent".
            db::Field* f = opcional ? sds.FindField(c.chaves[i]) : &sds.FieldByName(c.chaves[i]);
            // The test matters for the optional key only. The flags replace those set by the first
            // loop, so pfInUpdate is repeated here to keep the key field writable.
            if (f) f->SetProviderFlags(db::pfInUpdate | db::pfInWhere | db::pfInKey);
        }
        // Has to come after the first loop, which would otherwise give these fields pfInUpdate
        // again. In the designed statement of sdsConCampanha, for example, DES_CAMPANHA and TIPO
        // come from the joined CAC_CAMPANHA and are not columns taken from CAC_CONTATO, so they
        // must stay out of an update of the contact.
        for (const char* n : c.nuncaGravados) {
            if (db::Field* f = sds.FindField(n)) f->SetProviderFlags(0);
        }
    };
}

}  // namespace

// ---------------------------------------------------------------------------
TdmGeralServer::TdmGeralServer() {
    // The datasets, providers and callbacks are declared before the construction lock is left and
    // before SetaConexao binds the object to its session, so the object is fully declared by the
    // time it enters the registry. If a step here throws, the destructor does not run, as C++
    // destroys only the members already built.
    DeclaraFrame();
    // Step 1 of the creation: leave the construction lock.
    transport::ConstructionLock::Instance().ReleaseCurrent();
    // SetaConexao ignores its argument, so an empty Componente is enough. This first call does the
    // whole binding.
    SetaConexao(Componente{});
}

// The order of the steps matters. The datasets come first, because the providers name them and Sds
// looks them up to attach the callbacks.
void TdmGeralServer::DeclaraFrame() {
    std::vector<DataSetDecl> datasets;
    // Each provider gets a dataset of its own even when the statement is the same, as with
    // dspMotivo and dspMotivo1, so that both can be open at once with different parameters.
    for (const auto& p : kProvedores) datasets.push_back({DataSetDo(p.provider), p.sql});
    // These get a dataset but no provider entry below. They start with an empty statement, so the
    // code that uses them has to set one before opening.
    for (const char* d : kDataSetsDeTrabalho) datasets.push_back({d, ""});
    DeclareDataSets(datasets);

    std::vector<ProviderDecl> providers;
    for (const auto& p : kProvedores) {
        // Made anew on each pass, so no option of one provider carries over to the next.
        db::ProviderOptions o;
        // A single bit is tested with & because a row may hold several. For dspAprovacoes the
        // value is 3: 3 & 1 and 3 & 2 are not zero, while 3 & 4 is, so it gets free text and
        // quoted names but keeps the default update mode.
        o.allowCommandText = (p.opcoes & kLivre) != 0;
        o.quotedNames = (p.opcoes & kAspas) != 0;
        // Set only when the flag is there. Without it, updateMode keeps the default of
        // ProviderOptions.
        if (p.opcoes & kPorChave) o.updateMode = db::UpdateMode::WhereKeyOnly;
        // The options can be moved because this is their last use in the pass. The dataset name is
        // worked out again with DataSetDo and not by swapping the prefix here, so that the two
        // exceptional names match the declared datasets.
        providers.push_back({p.provider, DataSetDo(p.provider), std::move(o), {}});
    }
    DeclareProviders(std::move(providers));

    // Each dataset of a row gets a callback of its own over the same shared row: the seven user
    // datasets, for instance, all refer to the one that has USUARIO as its key. Iterating by
    // reference is essential, since a copy of the row would be gone at the end of the pass and the
    // callback refers to it.
    for (const auto& c : kChaves) {
        for (const char* d : c.datasets) Sds(d).SetAfterOpen(MarcadorDeChaves(c));
    }
    for (const auto& c : kChaves) {
        // A second callback over the menu row is kept in the object, so that SetsdsMenuAfterOpen
        // can put it back after removing it. If "sdsMenu" were not the first name of its row,
        // sdsMenuAfterOpen would stay empty and the restoring call would install nothing. The
        // comparison goes through std::string because == on two char pointers would compare
        // addresses.
        if (std::string(c.datasets[0]) == "sdsMenu") sdsMenuAfterOpen = MarcadorDeChaves(c);
    }
    UsaComandosds();
}

// The two blocks are separate so that a failure while the libraries are shut down does not keep
// the object from leaving the registry. Both swallow everything, because an exception that leaves
// a destructor ends the program.
TdmGeralServer::~TdmGeralServer() {
    try {
        rzgeral01::DLL_FinalizaGeral01(SessaoBiblioteca());
        // The pointer is empty when CriadmServer was not called or did not accept. FinalizaDM has
        // to run before the reset, which destroys the object it is called on.
        if (ddmPecasBDBPL) ddmPecasBDBPL->FinalizaDM();
        ddmPecasBDBPL.reset();
    } catch (...) {
        // The session is always torn down.
    }
    try {
        if (TListaUnitDatasnap* registry = ListaUnitDatasnap()) {
            // The entry is removed only while it still points to this object. If another object
            // has been registered under the same session id since, an unconditional Remove would
            // drop the newer one from the list.
            if (registry->ListofdmGeralServer.Get(iPvSessaoModulo) == this)
                registry->ListofdmGeralServer.Remove(iPvSessaoModulo);
        }
    } catch (...) {
    }
}

// Serves both the constructor and the client, which can call it by name through MetodosFrame. It
// is therefore written to be called repeatedly: the lines before the guard run each time, the rest
// only for the first binding.
void TdmGeralServer::SetaConexao(const Componente&) {
    // Steps 2 to 5 of the creation; a later call only takes the session's
    // objects again.
    Aplicacao = RetornaAplicacao();
    dmConexaoServer = RetornadmConexaoServer();
    // Without this return a later call would bind and register the object again and wipe what the
    // client has set since, such as the call data or the NF-e series.
    if (bPvVinculado) return;
    iPvUsuarioFuncao = -1;
    // Taken before the registration and kept, because the destructor needs the id to find its own
    // entry in the registry.
    iPvSessaoModulo = RegistrySessionId();
    // Without a connection server a null connection is passed on, which avoids dereferencing an
    // empty dmConexaoServer.
    BindToSession(dmConexaoServer ? dmConexaoServer->SQLConnection() : nullptr);
    // Set once BindToSession has returned. From here on a further call ends at the guard above, so
    // the start values below are given once in the life of the object.
    bPvVinculado = true;

    AtendeLigacao = false;
    DDDLigacaoTelefonica = 0;
    NroLigacaoTelefonica = 0;
    bPbFormularioEhNFe = false;
    sPbSerieNFe.clear();
    sPbSerieNFeContingencia.clear();
    sPbDepartamentoPromocao.clear();
    EmpresaA = -1;
    RevendaA = -1;
    sPvPromocoes.clear();
    iPvEmpresaPromocaoAnt = -1;
    iPvRevendaPromocaoAnt = -1;

    // Comes last so that the object has its start values when others can reach it, for instance
    // through RetornadmGeralServer. The pointer to member tells which list of the registry to use,
    // and the destructor takes the entry out again.
    RegistraNoRegistro(&TListaUnitDatasnap::ListofdmGeralServer, this);
}

// Pairs each name with its member function. The pairing is written by hand, so a method added to
// or renamed in this group needs its line changed here too. Methods() joins this table with those
// of the other groups.
const transport::MethodTable& TdmGeralServer::MetodosFrame() {
    using transport::Method;
    using M = TdmGeralServer;
    // A function-local static is built on the first call, with thread-safe initialisation, and
    // lives until the program ends. That is why a reference to it can be returned, and why all
    // objects share one table: it holds member pointers and no object.
    static const transport::MethodTable table{
        Method("CriadmServer", &M::CriadmServer),
        Method("FinalizaGeral01", &M::FinalizaGeral01),
        Method("SetaConexao", &M::SetaConexao),
        Method("FechaSds", &M::FechaSds),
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
    // Starts the general library for the session and creates the parts object. The id is read
    // again at each call and kept apart from iPvSessaoModulo, which stays the key of the registry
    // entry.
    iPvIDSessao = RegistrySessionId();
    bool aceitou = false;
    try {
        // When Aplicacao is null the library receives an empty version text, and it is left to the
        // library to accept or refuse it.
        aceitou = rzgeral01::DLL_InicializaGeral01(Aplicacao ? Aplicacao->VersaoBD() : std::string(), iPvIDSessao);
        // The parts object is created only after the library accepted, and only once: a repeated
        // call keeps the existing one along with its state. The destructor finalises and frees it.
        if (aceitou && !ddmPecasBDBPL) ddmPecasBDBPL = std::make_unique<rzpecas01::TddmPecasBD>();
    } catch (const std::exception&) {
        // Needed because aceitou may already be true: if the library accepts and creating the
        // parts object then throws, the answer still has to be false. Exceptions not derived from
        // std::exception pass through to the caller.
        aceitou = false;
    }
    // Stands after the try block so that the version is asked for on refusal as well, which lets
    // the caller report which library version turned it down.
    rzgeral01::DLL_VersaoGeral01(pVersaoDll);
    return aceitou;
}

// Does nothing when called, but stays in the method table so that a client calling it by name
// still finds it. The library is finalised in the destructor, when the object ends.
void TdmGeralServer::FinalizaGeral01() {}

// True takes the callback off sdsMenu and false puts back the one saved by DeclaraFrame. While it
// is off, opening sdsMenu no longer marks MENU as key or clears the flags of ICONE. The change
// counts from the next opening and leaves fields already open as they are.
void TdmGeralServer::SetsdsMenuAfterOpen(bool pbNulo) {
    Sds("sdsMenu").SetAfterOpen(pbNulo ? std::function<void(db::SQLDataSet&)>() : sdsMenuAfterOpen);
}

// Items end at a comma or at the end of the list; apostrophes are not part
// of an item, and blanks after a comma are skipped (a list written without
// them finds every item too).
bool TdmGeralServer::EncontrouCampo(const std::string& lista, const std::string& Campo) {
    // Collects one item at a time and compares it whole, so "MENU" is not found inside
    // "GRUPOMENU". In "'EMPRESA', 'REVENDA'" a search for REVENDA compares EMPRESA at the comma,
    // clears the item, skips the blank and finds REVENDA at the end of the list. Letter case
    // counts.
    std::string item;
    bool inicio = true;
    for (std::size_t i = 0; i < lista.size(); ++i) {
        const char c = lista[i];
        // Blanks are skipped only until an item starts, at the head of the list too. Later ones
        // belong to the item: "MENU ,ICONE" yields "MENU " with its blank, which does not match
        // "MENU".
        if (inicio && c == ' ') continue;
        inicio = false;
        // A comma ends the item even between apostrophes, so an item cannot contain one. Two
        // commas in a row give an empty item, which matches an empty Campo.
        if (c == ',') {
            if (item == Campo) return true;
            item.clear();
            inicio = true;
            continue;
        }
        // Apostrophes are dropped wherever they stand, not just around the item, so a Campo that
        // contains one is never found.
        if (c != '\'') item += c;
    }
    // The last item has no comma after it and is compared here. inicio is still true when the list
    // is empty, holds only blanks or ends in a comma, and then there is no last item: "A," does
    // not match an empty Campo.
    return !lista.empty() && !inicio && item == Campo;
}

// ---------------------------------------------------------------------------
bool TdmGeralServer::GetAtendeLigacao() { return AtendeLigacao; }
// This pair and those below only store and return a value. The start values come from the first
// SetaConexao, and a later call to it leaves what was set here.
void TdmGeralServer::SetAtendeLigacao(bool Value) { AtendeLigacao = Value; }
int TdmGeralServer::GetDDDLigacaoTelefonica() { return DDDLigacaoTelefonica; }
void TdmGeralServer::SetDDDLigacaoTelefonica(int Value) { DDDLigacaoTelefonica = Value; }
int TdmGeralServer::GetNroLigacaoTelefonica() { return NroLigacaoTelefonica; }
// As a number, the value loses leading zeros. With a 32-bit int the limit is 2147483647, so nine
// digits always fit but ten may not.
void TdmGeralServer::SetNroLigacaoTelefonica(int Value) { NroLigacaoTelefonica = Value; }
// Sets area code and number in one call, so a client need not make two and no call of its own can
// fall between them.
void TdmGeralServer::SetaLigacaoTelefonica(int pDDD, int pNumero) {
    DDDLigacaoTelefonica = pDDD;
    NroLigacaoTelefonica = pNumero;
}
bool TdmGeralServer::GetbPbFormularioEhNFe() { return bPbFormularioEhNFe; }
void TdmGeralServer::SetbPbFormularioEhNFe(bool Value) { bPbFormularioEhNFe = Value; }
// Returns a copy, so the caller's text does not change when the series is set again.
std::string TdmGeralServer::GetsPbSerieNFe() { return sPbSerieNFe; }
void TdmGeralServer::SetsPbSerieNFe(const std::string& Value) { sPbSerieNFe = Value; }
std::string TdmGeralServer::GetsPbSerieNFeContingencia() { return sPbSerieNFeContingencia; }
void TdmGeralServer::SetsPbSerieNFeContingencia(const std::string& Value) { sPbSerieNFeContingencia = Value; }
std::string TdmGeralServer::GetsPbDepartamentoPromocao() { return sPbDepartamentoPromocao; }
void TdmGeralServer::SetsPbDepartamentoPromocao(const std::string& Value) { sPbDepartamentoPromocao = Value; }

}  // namespace dms
