/*
 * Builds the provider catalogue of the parts module as a plain list of rows; nothing is opened or
 * run here. Each row ties a provider name to its statement, its options, its key columns and,
 * where needed, the columns that are never written. Statements and key lists used by several rows
 * are constants, and the related-item query is put together by a helper. The list comes in three
 * groups: rows written by key, rows for reading, and auxiliary rows added in a loop, whose
 * statement comes from the client. Options and keys must agree: a row in key mode is only as exact
 * as its key list.
 */
#include "peca_provedores.h"

namespace dms::pecas {

namespace {

// Update modes of the catalogue: where key only (rows found by their keys)
// and the default where all.
constexpr unsigned kChave = kWhereKeyOnly;
// Both bits together: the client may replace the statement, and changes still find the record by
// key. It suits the item lists, where the client may narrow the rows but a change must reach one
// item. A statement sent by the client has to keep the key columns in its select list, or the key
// cannot be formed.
constexpr unsigned kChaveCliente = kWhereKeyOnly | kClientStatement;
// The key bit is absent, so rows with this value fall under the default where-all mode and carry
// no key list. Used by the auxiliary rows at the end and by two rows of the reading group,
// dspServicosKitCon and dspAux2Mensagem.
constexpr unsigned kTodosCliente = kClientStatement;

// An item code is unique only within its company, so both columns are needed to address one
// record. Seven rows share this list. These vectors are filled during static initialization, which
// means PecaProvedores() must not be called from a static initializer in another source file: the
// lists could still be empty then.
const std::vector<std::string> kChaveItem{"EMPRESA", "ITEM_ESTOQUE"};
// The branch record of an item adds REVENDA to the item key. Without it, a change to item 10 in
// branch 1 would also match item 10 in branch 2 of the same company. Used for PEC_ITEM_REVENDA and
// for the pre-order rows of dspPreOC.
const std::vector<std::string> kChaveItemRevenda{"EMPRESA", "REVENDA", "ITEM_ESTOQUE"};
// The statements that use this list do not filter by company, and dspGrupo reads all brands at
// once. A group code can repeat from one brand to another, so GRUPO alone would not single out a
// record; MARCA and GRUPO go together.
const std::vector<std::string> kChaveGrupo{"MARCA", "GRUPO"};
// One row per part in a kit. Since kit 5 may hold items 10 and 11, KIT and EMPRESA find the kit
// but only ITEM_ESTOQUE finds the part. dspPecasKit and dspInserePecaKit read the parts of a kit
// with this key, while dspItemKit goes the other way and lists the kits that contain an item.
const std::vector<std::string> kChavePecasKit{"KIT", "EMPRESA", "ITEM_ESTOQUE"};
// The two history statements filter on the first six columns: company, branch, note number,
// series, transaction type and item. They can still return several rows for one item of one note,
// and CONTADOR, ORDEM and NRO_PRORROGACAO tell those apart. Dropping one of the three could make a
// change to one history row reach its neighbours.
const std::vector<std::string> kChaveHistorico{"EMPRESA",           "REVENDA",        "NUMERO_NOTA_FISCAL",
                                               "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "ITEM_ESTOQUE",
                                               "CONTADOR",          "ORDEM",          "NRO_PRORROGACAO"};

// The condition compares the parameter with a constant and no column, so it does not choose rows
// by company; it switches the whole result on or off. With :Empresa = 1, 0 <= 1 holds for each row
// and all groups come back; with -1 or null none do. It also keeps the :Empresa parameter in the
// statement for callers that bind it. dspGrpItem uses the same test and then filters by brand.
const char* const kGrupos = "select * from PEC_GRUPO where 0 <= :Empresa order by GRUPO";
// Default statement of four item providers that differ only in name, so the client can hold
// several item datasets at once. It reads all the items of a company, which may be many; the
// client can send a narrower statement because these rows use kChaveCliente.
const char* const kItensEmpresa = "select * from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa";

// The item's alternatives or associated items: the public code of the row
// names the item through the code relation.
std::string ItensRelacionados(const std::string& tabela, const std::string& coluna) {
    return "select A.*, I.ITEM_EDICAO, I.ITEM_ESTOQUE_PUB, I.DES_ITEM_ESTOQUE, I.PRECO_PUBLICO_ATUAL from " + tabela +
           " A inner join PEC_ITEM_RELACAO R on R.EMPRESA = A.EMPRESA and R.ITEM_PUBLICO = A." + coluna +
           " inner join PEC_ITEM_ESTOQUE I on I.EMPRESA = R.EMPRESA and I.ITEM_ESTOQUE = R.ITEM_ESTOQUE"
           " where A.EMPRESA = :Empresa and A.ITEM_ESTOQUE = :Item_Estoque";
}

}  // namespace

// Returns a new list on each call. Fields are given by position, and a field left out keeps its
// default: the reading rows that stop after the statement have the default options and no keys.
// When a row selects columns from joined tables or computes them, the last list names the ones
// that must not be written, because the table being updated does not have them under that meaning.
// In dspInserePecaKit these are the public code and the description from PEC_ITEM_ESTOQUE; in
// dspPrevisaoEntregaPedido it is the CASE text DES_TIPO_PEDIDO.
std::vector<ProviderRow> PecaProvedores() {
    // dspServicosKitCon sorts by position: column 10 is DES_RESUMIDA, after nine others from
    // EMPRESA to VAL_UNITARIO, so adding or removing a column before it changes the sort. In
    // dspItemSubstituido the parentheses keep the company filter on both item codes.
    // dspAux2Mensagem reverses the test of kGrupos: 0 >= :Empresa is false for company 1, so its
    // default statement finds nothing there. dspPreOC names its fields because it sets tableName
    // and skips others; named fields must follow the order of their declaration.
    std::vector<ProviderRow> p{
        // --- registers and rows written by key ------------------------------
        {"dspCategoria",
         "",
         "select * from PEC_CATEGORIA where EMPRESA = :Empresa order by CATEGORIA",
         kChave,
         {"EMPRESA", "CATEGORIA"}},
        {"dspSubCategoria",
         "",
         "select * from PEC_SUB_CATEGORIA where EMPRESA = :Empresa and INATIVO = 'N' order by SUB_CATEGORIA",
         kChave,
         {"EMPRESA", "SUB_CATEGORIA"}},
        {"dspUnidadeMedida",
         "",
         "select * from PEC_UNIDADE_MEDIDA where UNIDADE_MEDIDA <= 'zz' order by UNIDADE_MEDIDA",
         kChave,
         {"UNIDADE_MEDIDA"}},
        {"dspTipoPedido", "", "select * from PEC_TIPO_PEDIDO where TIPO > 0 order by TIPO", kChave, {"TIPO"}},
        {"dspConfImpressora",
         "",
         "select * from PEC_CONFIG_IMP where EMPRESA = :Empresa and REVENDA = :Revenda order by CONFIGURACAO",
         kChave,
         {"EMPRESA", "REVENDA", "CONFIGURACAO"}},
        {"dspGrupoDesconto",
         "",
         "select * from PEC_GRUPO_DESCONTO where EMPRESA = :Empresa order by GRUPO_DESCONTO",
         kChave,
         {"EMPRESA", "GRUPO_DESCONTO"}},
        {"dspGrupoDescontoUF",
         "",
         "select * from PEC_GRUPO_DESCONTO_UF where EMPRESA = :Empresa and GRUPO_DESCONTO = :Grupo"
         " order by GRUPO_DESCONTO, UF",
         kChave,
         {"EMPRESA", "GRUPO_DESCONTO", "UF"}},
        {"dspGrupo", "", kGrupos, kChave, kChaveGrupo},
        {"dspGrupoCumpas", "", kGrupos, kChave, kChaveGrupo},
        {"dspGrpItem", "", "select * from PEC_GRUPO where 0 <= :Empresa and MARCA = :Marca order by GRUPO", kChave,
         kChaveGrupo},
        {"dspSubGrpItem",
         "",
         "select * from PEC_SUBGRUPO where EMPRESA = :EMPRESA order by SUB_GRUPO",
         kChave,
         {"SUB_GRUPO"}},
        {"dspIndiceFinanceiro",
         "",
         "select * from FIN_INDICE_FINANCEIRO where EMPRESA = :Empresa order by INDICE",
         kChave,
         {"EMPRESA", "INDICE"}},
        {"dspParametros",
         "",
         "select * from PEC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
         kChave,
         {"EMPRESA", "REVENDA"}},
        {"dspLocalAtendimento",
         "",
         "select * from PEC_LOCAL_ATENDIMENTO where EMPRESA = :Empresa and REVENDA = :Revenda order by LOCAL",
         kChave,
         {"EMPRESA", "REVENDA", "LOCAL"}},
        {"dspItemEstoque", "", kItensEmpresa, kChaveCliente, kChaveItem},
        {"dspSelecionado", "", kItensEmpresa, kChaveCliente, kChaveItem},
        {"dspItemEstoqueCursor", "", kItensEmpresa, kChaveCliente, kChaveItem},
        {"dspItemSelec", "", kItensEmpresa, kChaveCliente, kChaveItem},
        {"dspIESelecionado", "",
         "select * from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and ITEM_ESTOQUE = :ItemEstoque", kChave, kChaveItem},
        {"dspIEConAnterior", "",
         "select ITEM_ESTOQUE, DES_ITEM_ESTOQUE, ITEM_EDICAO from PEC_ITEM_ESTOQUE"
         " where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item_Estoque_Anterior",
         kChave, kChaveItem},
        {"dspIEConSubstituto", "",
         "select ITEM_ESTOQUE, ITEM_EDICAO, DES_ITEM_ESTOQUE from PEC_ITEM_ESTOQUE"
         " where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item_Estoque_Substituto",
         kChave, kChaveItem},
        {"dspItemRevenda", "",
         "select * from PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and ITEM_ESTOQUE = :Item_Estoque",
         kChave, kChaveItemRevenda},
        {"dspIERSelecionado", "",
         "select * from PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and ITEM_ESTOQUE = :ItemEstoque",
         kChave, kChaveItemRevenda},
        {"dspItemSubstituido",
         "",
         "select * from PEC_ITEM_SUBSTITUIDO where EMPRESA = :Empresa"
         " and (ITEM_ESTOQUE = :Item_Estoque or ITEM_ESTOQUE = :Item_Estoque_Ant)",
         kChave,
         {"EMPRESA", "ITEM_ESTOQUE", "DTA_ALTERACAO"}},
        {"dspPrecoMinimo",
         "",
         "select * from PEC_PRECO_MINIMO where EMPRESA = :Empresa and REVENDA = :Revenda",
         kChave,
         {"EMPRESA", "REVENDA", "DEPARTAMENTO", "GRUPO_DESCONTO", "CLASS_ABC", "CLASS_XYZ"}},
        {"dspPrecoMinimoUF",
         "",
         "select * from PEC_PRCMINIMO_UF where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and DEPARTAMENTO = :Departamento and GRUPO_DESCONTO = :Grupo_Desconto"
         " and CLASS_ABC = :Class_ABC and CLASS_XYZ = :Class_XYZ",
         kChave,
         {"EMPRESA", "REVENDA", "DEPARTAMENTO", "GRUPO_DESCONTO", "CLASS_ABC", "CLASS_XYZ", "UF"}},
        {"dspKit", "", "select * from PEC_KIT where KIT > 0 order by KIT", kChaveCliente, {"EMPRESA", "KIT"}},
        {"dspPecasKit", "",
         "select KIT, EMPRESA, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO, COEFICIENTE from PEC_PECAS_KIT"
         " where EMPRESA = :Empresa and KIT = :Kit order by ITEM_ESTOQUE",
         kChave, kChavePecasKit},
        {"dspItemKit", "",
         "select KIT from PEC_PECAS_KIT where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item_Estoque order by KIT", kChave,
         kChavePecasKit},
        {"dspInserePecaKit",
         "",
         "select P.*, I.ITEM_ESTOQUE_PUB, I.DES_ITEM_ESTOQUE from PEC_PECAS_KIT P"
         " inner join PEC_ITEM_ESTOQUE I on I.EMPRESA = P.EMPRESA and I.ITEM_ESTOQUE = P.ITEM_ESTOQUE"
         " where P.EMPRESA = :Empresa and P.KIT = :Kit order by I.DES_ITEM_ESTOQUE",
         kChave,
         kChavePecasKit,
         {"ITEM_ESTOQUE_PUB", "DES_ITEM_ESTOQUE"}},
        {"dspServicosKit",
         "",
         "select * from PEC_KIT_SERVICO where EMPRESA = :Empresa and KIT = :Kit",
         kChaveCliente,
         {"EMPRESA", "KIT", "SERVICO"}},
        {"dspInsereServicoKit",
         "",
         "select K.EMPRESA, K.KIT, K.SERVICO, K.UNIDADE_TEMPO, K.VAL_UNITARIO, S.MAODEOBRA, S.MODELO_SERVICO,"
         " M.DES_RESUMIDA from PEC_KIT_SERVICO K"
         " left join OFI_SERVICO S on S.EMPRESA = K.EMPRESA and S.SERVICO = K.SERVICO"
         " left join OFI_MAODEOBRA M on M.EMPRESA = S.EMPRESA and M.MAODEOBRA = S.MAODEOBRA"
         " where K.EMPRESA = :Empresa and K.KIT = :Kit order by M.DES_RESUMIDA",
         kChave,
         {"KIT", "EMPRESA", "SERVICO"},
         {"MAODEOBRA", "MODELO_SERVICO", "DES_RESUMIDA"}},
        {"dspModFrequencia",
         "",
         "select * from PEC_MODELO_FREQUENCIA where EMPRESA = :Empresa order by MODELO",
         kChave,
         {"EMPRESA", "MODELO"}},
        {"dspModConsumo",
         "",
         "select * from PEC_MODELO_CONSUMO where EMPRESA = :Empresa",
         kChave,
         {"EMPRESA", "MODELO"}},
        {"dspModReposicao",
         "",
         "select * from PEC_MODELO_REPOSICAO where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and CLASS_ABC = :Cabc and CLASS_XYZ = :Cxyz",
         kChave,
         {"EMPRESA", "REVENDA", "CLASS_ABC", "CLASS_XYZ"}},
        {"dspDemanda",
         "",
         "select * from PEC_DEMANDA_HISTORICA where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and ITEM_ESTOQUE = :ItemEstoque and ANO = :Ano and MES = :Mes",
         kChave,
         {"EMPRESA", "REVENDA", "ITEM_ESTOQUE", "ANO", "MES"}},
        // Its key handler is the module's own (the cleared columns depend on
        // the session's user); changes go to the table below.
        {.provider = "dspPreOC",
         .sql = "select * from PEC_PRE_ORDEM_COMPRA order by ITEM_ESTOQUE_PUB",
         .options = kChaveCliente,
         .keys = kChaveItemRevenda,
         .neverWritten = {"SEL"},
         .tableName = "PEC_PRE_ORDEM_COMPRA"},
        {"dspPrevisaoEntregaPedido",
         "",
         "select P.*, case P.TIPO_PEDIDO when 'N' then 'Normal' when 'C' then 'Complementar'"
         " when 'E' then 'Emergência' when 'G' then 'Garantia' when 'P' then 'Promocional' else ' ' end"
         " as DES_TIPO_PEDIDO from PEC_PREVISAO_ENTREGA_PED P where P.EMPRESA = :Empresa and P.REVENDA = :REVENDA"
         " order by P.CODIGO",
         kChave,
         {"EMPRESA", "REVENDA", "CODIGO", "TIPO_PEDIDO"},
         {"DES_TIPO_PEDIDO"}},
        {"dspClassFiscal",
         "",
         "select * from PEC_CLASS_FISCAL order by CLASSIFICACAO",
         kChaveCliente,
         {"CLASSIFICACAO", "COD_SEGMENTO_NCM"}},
        {"dspStatusNBM",
         "",
         "select * from PEC_CLASS_FISCAL where CLASSIFICACAO = :Classificacao",
         kChave,
         {"CLASSIFICACAO"}},
        {"dspSegmento",
         "",
         "select * from FAT_SEGMENTO where SEGMENTO is not null order by SEGMENTO",
         kChave,
         {"SEGMENTO"}},
        {"dspLoteEconomico",
         "",
         "select * from PEC_LOTE_ECONOMICO where EMPRESA = :Empresa",
         kChave,
         {"EMPRESA", "COD_LOTE"}},
        {"dspEmbalagem",
         "",
         "select * from PEC_EMBALAGEM where EMPRESA = :Empresa order by ID_EMBALAGEM",
         kChave,
         {"EMPRESA", "ID_EMBALAGEM"}},
        {"dspAredPrecoMarkUp",
         "",
         "select * from PEC_ARREDONDA_MARKUP where EMPRESA = :Empresa order by COD_ARREDONDA_MARKUP",
         kChave,
         {"EMPRESA", "COD_ARREDONDA_MARKUP"}},
        {"dspReajusteMarkUp",
         "",
         "select * from PEC_REAJUSTE_MARKUP where EMPRESA = :Empresa order by COD_REAJUSTE_MARKUP",
         kChave,
         {"EMPRESA", "COD_REAJUSTE_MARKUP"}},
        {"dspFornecedores",
         "",
         "select F.EMPRESA, F.FORNECEDOR, F.ITEM_ESTOQUE, F.ITEM_XML_FORNECEDOR, C.NOME, I.DES_ITEM_ESTOQUE"
         " from PEC_ITEM_FORNECEDOR F inner join FAT_CLIENTE C on C.CLIENTE = F.FORNECEDOR"
         " inner join PEC_ITEM_ESTOQUE I on I.EMPRESA = F.EMPRESA and I.ITEM_ESTOQUE = F.ITEM_ESTOQUE"
         " where F.EMPRESA = :Empresa and F.ITEM_ESTOQUE = :Item",
         kChave,
         {"EMPRESA", "FORNECEDOR", "ITEM_ESTOQUE"},
         {"NOME", "DES_ITEM_ESTOQUE"}},
        {"dspreconhist", "",
         "select * from PEC_RECON_HISTORICO where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and NUMERO_NOTA_FISCAL = :numero_nota_fiscal and SERIE_NOTA_FISCAL = :serie_nota_fiscal"
         " and TIPO_TRANSACAO = :tipo_transacao and ITEM_ESTOQUE = :Item_estoque",
         kChaveCliente, kChaveHistorico},
        {"dsparmazemhist", "",
         "select * from PEC_ARMAZENAGEM_HISTORICO where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and NUMERO_NOTA_FISCAL = :numero_nota_fiscal and SERIE_NOTA_FISCAL = :serie_nota_fiscal"
         " and TIPO_TRANSACAO = :tipo_transacao and ITEM_ESTOQUE = :Item_estoque",
         kChaveCliente, kChaveHistorico},

        // --- rows for reading (where all) -----------------------------------
        {"dspItemAlternativo", "", ItensRelacionados("PEC_ITEM_ALTERNATIVO", "ITEM_ESTOQUE_REFERENCIADO")},
        {"dspItemAssociado", "", ItensRelacionados("PEC_ITEM_ASSOCIADO", "ITEM_ESTOQUE_ASSOCIADO")},
        {"dspPecasKitCon", "",
         "select P.KIT, P.ITEM_ESTOQUE, R.ITEM_PUBLICO, I.DES_ITEM_ESTOQUE, I.ITEM_EDICAO, I.PRECO_PUBLICO_ATUAL,"
         " P.QUANTIDADE, P.VAL_UNITARIO, P.COEFICIENTE from PEC_PECAS_KIT P"
         " inner join PEC_ITEM_ESTOQUE I on I.EMPRESA = P.EMPRESA and I.ITEM_ESTOQUE = P.ITEM_ESTOQUE"
         " left join PEC_ITEM_RELACAO R on R.EMPRESA = I.EMPRESA and R.ITEM_ESTOQUE = I.ITEM_ESTOQUE"
         " where P.EMPRESA = :Empresa and P.KIT = :Kit order by I.ITEM_EDICAO"},
        {"dspServicosKitCon", "",
         "select K.EMPRESA, K.KIT, K.SERVICO,"
         " (select S.ANO_MODELO from OFI_SERVICO S where S.EMPRESA = K.EMPRESA and S.SERVICO = K.SERVICO)"
         " as ANO_MODELO,"
         " (select S.MAODEOBRA from OFI_SERVICO S where S.EMPRESA = K.EMPRESA and S.SERVICO = K.SERVICO)"
         " as MAODEOBRA,"
         " (select S.MODELO_SERVICO from OFI_SERVICO S where S.EMPRESA = K.EMPRESA and S.SERVICO = K.SERVICO)"
         " as MODELO_SERVICO,"
         " (select S.DETALHAMENTO_ENGENHARIA from OFI_SERVICO S where S.EMPRESA = K.EMPRESA and S.SERVICO = K.SERVICO)"
         " as DETALHAMENTO_ENGENHARIA,"
         " K.UNIDADE_TEMPO, K.VAL_UNITARIO,"
         " (select M.DES_RESUMIDA from OFI_SERVICO S inner join OFI_MAODEOBRA M on M.EMPRESA = S.EMPRESA"
         " and M.MAODEOBRA = S.MAODEOBRA where S.EMPRESA = K.EMPRESA and S.SERVICO = K.SERVICO) as DES_RESUMIDA,"
         " (select M.AUTORIZACAO from OFI_SERVICO S inner join OFI_MAODEOBRA M on M.EMPRESA = S.EMPRESA"
         " and M.MAODEOBRA = S.MAODEOBRA where S.EMPRESA = K.EMPRESA and S.SERVICO = K.SERVICO) as AUTORIZACAO,"
         " (select MS.DES_MODELO_SERVICO from OFI_SERVICO S inner join OFI_MODELO_SERVICO MS"
         " on MS.EMPRESA = S.EMPRESA and MS.MODELO_SERVICO = S.MODELO_SERVICO"
         " where S.EMPRESA = K.EMPRESA and S.SERVICO = K.SERVICO) as DES_MODELO_SERVICO"
         " from PEC_KIT_SERVICO K where K.EMPRESA = :Empresa and K.KIT = :Kit order by 10",
         kTodosCliente},
        {"dspItensRevenda", "",
         "select R.EMPRESA, R.REVENDA, R.ITEM_ESTOQUE, R.CLASS_ABC, R.CLASS_XYZ, R.DTA_PRIM_ENTRADA,"
         " R.DEMANDA_BALCAO, R.DEMANDA_OFICINA, R.DEMANDA_TELEMARK, R.OCORRENCIA_VENDAS, R.DEMANDA_MES, R.VAL_ESTOQUE,"
         " R.QTD_CONTABIL, R.QUANTIDADE, R.QTD_RESERVA, I.MARCA, I.GRUPO from PEC_ITEM_REVENDA R"
         " inner join PEC_ITEM_ESTOQUE I on I.EMPRESA = R.EMPRESA and I.ITEM_ESTOQUE = R.ITEM_ESTOQUE"
         " where R.EMPRESA = :Empresa and R.REVENDA = :Revenda"},
        {"dspModFreq", "",
         "select PMF.*, PGR.EMPRESA, PGR.MODELO, PIE.GRUPO, PIE.MARCA, PMC.MES01 CMES01, PMC.MES02 CMES02,"
         " PMC.MES03 CMES03, PMC.MES04 CMES04, PMC.MES05 CMES05, PMC.MES06 CMES06, PMC.MES07 CMES07,"
         " PMC.MES08 CMES08, PMC.MES09 CMES09, PMC.MES10 CMES10, PMC.MES11 CMES11, PMC.MES12 CMES12"
         " from PEC_MODELO_FREQUENCIA PMF, PEC_GRUPO PGR, PEC_ITEM_ESTOQUE PIE, PEC_MODELO_CONSUMO PMC"
         " where PMF.EMPRESA = PGR.EMPRESA and PMF.MODELO = PGR.MODELO and PGR.MARCA = PIE.MARCA"
         " and PGR.GRUPO = PIE.GRUPO and PMC.EMPRESA = PIE.EMPRESA and PMC.MODELO = PGR.MODELO_CONSUMO"
         " and PIE.EMPRESA = :Empresa and PIE.ITEM_ESTOQUE = :ItemEstoque"},
        {"dspAux2Mensagem", "", "select * from PEC_GRUPO where 0 >= :Empresa order by GRUPO", kTodosCliente},
        {"dspCorItemEstoque", "", "select * from PEC_COR_ITEM_ESTOQUE order by ID"},
        {"dspTamanhoItemEstoque", "", "select * from PEC_TAMANHO_ITEM_ESTOQUE order by ID"},
        {"dspFlagItemEstoque", "", "select * from PEC_FLAG_ITEM_ESTOQUE order by ID"},
        {"dspTagItemEstoque", "", "select * from PEC_TAG_ITEM_ESTOQUE order by ID"},
        {"dspAgrupaItens", "",
         "select * from PEC_AGRUPA_ITENS where EMPRESA = :EMPRESA and REVENDA = :REVENDA "
         "order by EMPRESA, REVENDA, ID"},
        {"dspSelAgrupaItens", "",
         "select R.EMPRESA, R.REVENDA, R.ITEM_ESTOQUE, R.AGRUPO_ITEM, I.ITEM_ESTOQUE_PUB, I.DES_ITEM_ESTOQUE,"
         " I.DESCR_LONGA from PEC_ITEM_REVENDA R"
         " inner join PEC_ITEM_ESTOQUE I on I.EMPRESA = R.EMPRESA and I.ITEM_ESTOQUE = R.ITEM_ESTOQUE"
         " where R.EMPRESA = :EMPRESA and R.REVENDA = :REVENDA and R.AGRUPO_ITEM = :AGRUPA"},
        {"dspSelFlagItens", "",
         "select EMPRESA, REVENDA, TIPO_COD, CODIGO, FLAG from PEC_FLAGS_ITEM_REVENDA where FLAG = :FLAG"},
        {"dspSelTagItens", "",
         "select EMPRESA, REVENDA, TIPO_COD, CODIGO, TAG from PEC_TAGS_ITEM_REVENDA where TAG = :TAG"},
        {"dspSelItensFlags", "",
         "select F.FLAG, G.NOME from PEC_FLAGS_ITEM_REVENDA F inner join PEC_FLAG_ITEM_ESTOQUE G on G.ID = F.FLAG"
         " where F.EMPRESA = :EMPRESA and F.REVENDA = :REVENDA and F.TIPO_COD = :TIPO and F.CODIGO = :CODIGO"},
        {"dspSelItensTags", "",
         "select T.TAG, G.NOME from PEC_TAGS_ITEM_REVENDA T inner join PEC_TAG_ITEM_ESTOQUE G on G.ID = T.TAG"
         " where T.EMPRESA = :EMPRESA and T.REVENDA = :REVENDA and T.TIPO_COD = :TIPO and T.CODIGO = :CODIGO"},
        {"dspIntegracoes", "", "select * from PEC_INTEGRACOES where EMPRESA = :EMPRESA and REVENDA = :REVENDA"},
    };

    // Auxiliary datasets with no statement of their own: the client sends it.
    for (const char* aux : {"dspKitValorPecas", "dspKitValorServicos", "dspItemEstoqueG", "dspItemRevendaG",
                            "dspAuxMensagem", "dspTrNF01", "dspAuxPecas", "dspAuxGeraMarkUp", "dspAuxPecas1", "dspAAux",
                            "dspBAux", "dspAlteraItem", "dspClassifica", "dspEncerra", "dspFCI"}) {
        // Each name gets the same row, so a new auxiliary dataset needs only its name in the list
        // above. kTodosCliente is essential here, since it is the option that lets the client
        // supply the statement. No key columns are given, so a dataset that has to be written by
        // key belongs among the rows of the first group instead.
        p.push_back({aux, "", "", kTodosCliente});
    }
    // The rows keep the order in which they were written, with the auxiliary ones last.
    return p;
}

}  // namespace dms::pecas
