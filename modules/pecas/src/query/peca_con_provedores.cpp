// The providers of the purchasing query module.
#include <string>
#include <utility>

#include "dms/db/dataset.h"
#include "dms/peca_con_server.h"

namespace dms {

namespace {

// For rows with a fixed statement whose changes find the record by key, such as the category and
// tax code lookups.
constexpr unsigned kChave = kWhereKeyOnly;
// Adds the client's statement to the key mode. That statement should still return the key columns
// listed in the row, or the record cannot be found for a change.
constexpr unsigned kChaveCliente = kWhereKeyOnly | kClientStatement;
// For joined or display results that are not written by key. dspOrderTreatmentItems also uses it
// but names keys, which its own handler marks after the open.
constexpr unsigned kTodosCliente = kClientStatement;

// Same three columns that kItemRevenda filters on, so each of its lookups addresses a single
// branch record of the item.
const std::vector<std::string> kChaveItemRevenda{"EMPRESA", "REVENDA", "ITEM_ESTOQUE"};
// ANO and MES are part of the key because kDemandaHistorica returns the whole history of an item:
// 2020/1 and 2020/2 differ in nothing else among these columns.
const std::vector<std::string> kChaveDemanda{"EMPRESA", "REVENDA", "ITEM_ESTOQUE", "ANO", "MES"};
// Shared by dspCategoriaCon and dspCategoriaSub, whose statement filters on exactly these two
// columns.
const std::vector<std::string> kChaveCategoria{"EMPRESA", "CATEGORIA"};
// MARCA is needed because kGrupo does not filter on it: the same GRUPO under two brands gives two
// rows, and the group code alone would not tell them apart.
const std::vector<std::string> kChaveGrupo{"MARCA", "GRUPO"};
// Shared by the four tax code providers, which all run kTributacao.
const std::vector<std::string> kChaveTributacao{"EMPRESA", "CODIGO_TRIBUTACAO"};
// Shared by dspPedido and dspPedidoN, which read every order of a branch, so PEDIDO is what
// singles out one of them.
const std::vector<std::string> kChavePedido{"EMPRESA", "REVENDA", "PEDIDO"};
// For the parameter tables that are keyed by company and branch alone: dspParamGM, dsPParamKIA and
// dspparametroAgrale.
const std::vector<std::string> kChaveRevenda{"EMPRESA", "REVENDA"};

// A CASE that turns a code into its text ('' for a code not listed), as
// text of varying length (no trailing blanks).
std::string Textos(const std::string& coluna, const std::vector<std::pair<std::string, std::string>>& textos,
                   const std::string& nome) {
    // Uses the simple CASE form, which compares the column with each code by equality. A null
    // column equals none of them and falls to the else branch, just like an unknown code. At least
    // one pair is needed, since SQL does not accept a CASE without a WHEN.
    std::string s = "case " + coluna;
    // The code is pasted as it is, so a text code must bring its own quotes ("'AC'") while a
    // number must not ("1"). The text is put between quotes here and must not contain an
    // apostrophe, which would end the literal early. Each text must also fit in 100 characters;
    // the longest one in this file has about 80.
    for (const auto& [codigo, texto] : textos) s += " when " + codigo + " then cast('" + texto + "' as varchar(100))";
    // The else text has the same cast as the others so that all branches have one type. For code 1
    // of StatusItemOrderRim the result reads: case PIP.STATUS_ITEM_ORDER_RIM when 1 then cast('1 -
    // CRIADO' as varchar(100)), then the other codes, and at last end as
    // DESC_STATUS_ITEM_ORDER_RIM.
    return s + " else cast('' as varchar(100)) end as " + nome;
}

// Why the automaker did not create the order line.
std::string MotivoNaoCriado() {
    // The codes are numbers and therefore stand without inner quotes. Their order is free because
    // each code appears once and the match is by equality; a repeated code would always take its
    // first text. The X in some texts is shown literally, as nothing here replaces it.
    return Textos("PIP.MOTIVO_NAO_CRIADO",
                  {{"1", "1 - PEDIDO PVI NÃO PERMITIDO"},
                   {"2", "2 -PEÇA CODIFICADA"},
                   {"3", "3 - MATERIAL NÃO CADASTRADO"},
                   {"4", "4 - PROBLEMA NO CADASTRO DE MATERIAL"},
                   {"5", "5 - MATERIAL SEM PREÇO"},
                   {"6", "6 - MATERIAL COM BLOQUEIO DE VENDA"},
                   {"7", "7 - QTD. MÍNIMA NÃO RESPEITADA"},
                   {"8", "8 - EM PROCESSO DE CRIAÇÃO DE OV"},
                   {"10000", "10000 - ERRO SISTÊMICO"},
                   {"10012", "10012 - PEDIDO DUPLICADO"},
                   {"10059", "10059 - A QUANTIDADE DO ITEM DEVE SER MAIOR OU IGUAL A X"},
                   {"10064", "10064 - TRNASPORTADORA NÃO INFORMADA"},
                   {"10063", "10063 - CONDIÇÃO DE PAGAMENTO INVÁLIDA"},
                   {"10076", "10076 - O PEDIDO POSSUI ITENS SEM FORNECEDOR"},
                   {"10080", "10080 - A QUANTIDADE DO ITEM DEVE SER MÚLTIPLA DE X"},
                   {"10090", "10090 - A QUANTIDADE DO ITEM DEVE SER MAIOR OU IGUAL A X"},
                   {"10061", "10061 - A QUANTIDADE MÍNIMA DO FORNECEDOR É DE X UNIDADE(LITROS, QUILOS, PEÇAS)"},
                   {"10062", "10062 - O VALOR MÍNIMO DO FORNECDOR É R$ X"},
                   {"99", "99 - OUTROS CASOS DE REJEIÇÃO"}},
                  "DESC_MOTIVO_NAO_CRIADO");
}

// The status of the automaker's sales order for the line.
std::string StatusItemOV() {
    // These codes are text, so each one carries its own single quotes. Without them the database
    // would read AC as a column name.
    return Textos("PIP.STATUS_ITEM_OV",
                  {{"'AC'", "AC - ANÁLISE DE CRÉDITO"},
                   {"'CI'", "CI - CRÉDITO INSUFICIENTE"},
                   {"'LM'", "LM - AGUARDANDO LOTE MÍNIMO"},
                   {"'NP'", "NP - NÃO PROCESSADO"},
                   {"'BO'", "BO - BACK ORDER"},
                   {"'EP'", "EP - EM PROCESSO DE FATURAMENTO"},
                   {"'TP'", "TP - FATURAMENTO AG. COLETA"},
                   {"'OK'", "OK - ENTREGUE"},
                   {"'EL'", "EL - ELIMINADO"},
                   {"'NC'", "NC - NÃO CRIADA"},
                   {"'FT'", "FT - FATURADO"},
                   {"'FP'", "FP - FATURADO PARCIAL"}},
                  "DESC_STATUS_ITEM_OV");
}

// Third description column of LinhasPedidoComStatus. As in the other two, the text repeats the
// code in front, so the user sees both.
std::string StatusItemOrderRim() {
    // Code 2 becomes "2 - NÃO CRIADO". The column name starts with PIP, so this works only in a
    // statement that gives the order lines that alias.
    return Textos("PIP.STATUS_ITEM_ORDER_RIM",
                  {{"1", "1 - CRIADO"}, {"2", "2 - NÃO CRIADO"}, {"3", "3 - EM PROCESSAMENTO"}},
                  "DESC_STATUS_ITEM_ORDER_RIM");
}

// The public-code relation of an order or quotation line (same company) and
// the stock item it relates to; the relation's company comes as EMPRESA_1.
const char* const kRelacaoLinha =
    " left join PEC_ITEM_RELACAO TBR on TBR.EMPRESA = PIP.EMPRESA and TBR.ITEM_PUBLICO = PIP.ITEM_ESTOQUE"
    " left join PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = TBR.EMPRESA and PIE.ITEM_ESTOQUE = TBR.ITEM_ESTOQUE";

// Statement of dspPecasPedidoCon: the lines of one order with item data, the name of the
// requesting seller and the three description columns. dspPecasPedidoConN is the shorter form,
// without the seller and the descriptions.
std::string LinhasPedidoComStatus() {
    // The CASE pieces come without commas or outer blanks, so the separators are added here;
    // kRelacaoLinha starts with its own blank. PIP must be the alias of the order lines because
    // both the CASE pieces and kRelacaoLinha refer to it. All joins are left joins, so a line
    // whose code has no relation, or whose seller is not registered, still appears with nulls. The
    // relation's company is renamed EMPRESA_1 because PIP.* already brings an EMPRESA.
    return "select PIP.*, TBR.EMPRESA as EMPRESA_1, TBR.ITEM_PUBLICO, PIE.DRT_MBB, PIE.ITEM_DE_FABRICA, PIE.MARCA,"
           " PIE.GRUPO, PIE.ITEM_EDICAO, PIE.DES_ITEM_ESTOQUE, FV.NOME, " +
           MotivoNaoCriado() + ", " + StatusItemOV() + ", " + StatusItemOrderRim() + " from PEC_ITEM_PEDIDO PIP" +
           kRelacaoLinha +
           " left join FAT_VENDEDOR FV on FV.EMPRESA = PIP.EMPRESA and FV.REVENDA = PIP.REVENDA"
           " and FV.VENDEDOR = PIP.VENDEDOR_SOLICITANTE"
           " where PIP.EMPRESA = :Empresa and PIP.REVENDA = :Revenda and PIP.PEDIDO = :Pedido";
}

// The counter lines of an attendance with the discount percentage.
const char* const kItensBalcao =
    "select PPB.*, PIE.ITEM_ESTOQUE_PUB, PIE.DES_ITEM_ESTOQUE, PIE.GRUPO_DESCONTO,"
    " case when PPB.VAL_UNITARIO > 0 and PPB.QUANTIDADE > 0"
    " then cast(PPB.VAL_DESCONTO / (PPB.VAL_UNITARIO * PPB.QUANTIDADE) * 100 as numeric(15,2))"
    " else 0.0 end as PCT_DESC from PEC_PECA_BALCAO PPB"
    " left join PEC_ITEM_RELACAO TBR on TBR.EMPRESA = PPB.EMPRESA and TBR.ITEM_PUBLICO = PPB.ITEM_ESTOQUE"
    " left join PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = TBR.EMPRESA and PIE.ITEM_ESTOQUE = TBR.ITEM_ESTOQUE"
    " where PPB.EMPRESA = :Empresa and PPB.REVENDA = :Revenda and PPB.ATENDE_BALCAO = :Contato order by PPB.ORDEM";

// Newest month first: ANO desc alone would leave the months of a year unordered. Used for the item
// itself and by dspDemandaSubstituto, while dspDemandaCon has its own statement for a single
// month.
const char* const kDemandaHistorica =
    "select * from PEC_DEMANDA_HISTORICA where EMPRESA = :Empresa and REVENDA = :Revenda"
    " and ITEM_ESTOQUE = :Item_Estoque order by ANO desc, MES desc";
// Both category providers run this same text, each with its own parameters, so an item and its
// substitute can be looked up side by side.
const char* const kCategoria = "select * from PEC_CATEGORIA where EMPRESA = :Empresa and CATEGORIA = :Categoria";
// May return more than one row, one for each brand that uses the group code in the company. Its
// two providers also accept a statement from the client and ask for quoted names.
const char* const kGrupo = "select * from PEC_GRUPO where EMPRESA = :Empresa and GRUPO = :Grupo";
// Reads one branch record; dspIRSubstitutoCon and dspIRSubstituidoCon differ only in the item code
// they bind.
const char* const kItemRevenda =
    "select * from PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item_Estoque";
// Shared by four providers that have the same options and keys, so a change to a column or
// parameter name here affects all of them.
const char* const kTributacao =
    "select * from GER_CODIGO_TRIBUTACAO where EMPRESA = :Empresa and CODIGO_TRIBUTACAO = :CodigoTributacao";
// Opens without rows as long as no romaneio belongs to company -1. It offers only EMPRESA, so
// dspRomaneioCon and dspRomaneioDet get their useful columns from the client's statement.
const char* const kRomaneioVazio = "select EMPRESA from PEC_ROMANEIO where EMPRESA = -1";

}  // namespace

// Rows that share a statement or a key list take it from the constants above, and one-off lists
// stand inline. dspPedido and dspPedidoN read the same orders with the same key, but only
// dspPedido holds back PED_MONTADORA, PED_DSH and PED_OV from writing and sets Refuse. The second
// field is filled only in dsPParamKIA and dspparametroAgrale, which name their dataset explicitly.
std::vector<ProviderRow> TdmPecaConServer::Provedores() {
    using enum MissingKey;
    // dspCotacaoItemCon gives PEC_COTACAO_ITEM the alias PIP only because kRelacaoLinha expects
    // it; the std::string around that constant is needed since two C strings cannot be added.
    // dspDetalhesPeca does not filter on the branch and returns one row for each branch that has
    // the item. In kItensBalcao the discount covers the whole line: 20 off 4 units at 50 is 20 /
    // 200 * 100 = 10.00 percent, and the case avoids dividing by zero when price or quantity is 0.
    return {
        {"dspDetalhesPeca", "",
         "select IE.ITEM_ESTOQUE, IE.PRECO_PUBLICO_ATUAL, IE.PRECO_GARANTIA, IE.QTD_EMBALAGEM, IE.PESO_ITEM,"
         " IE.PRECO_CUSTO, IE.UNIDADE_MEDIDA, IE.DTA_PRECO_ATUAL, IE.PRECO_ALTERNATIVO, IE.PRECO_A_VISTA,"
         " IE.PRECO_PUBLICO_ANTER, IE.DTA_PRECO_ANTER, IE.PESO_EMBALAGEM, IE.SITUACAO, IR.REVENDA,"
         " IR.TIPO_REPOSICAO, IR.QTD_PENDENTE, IR.CLASS_ABC, IR.CLASS_XYZ, IR.CLASS_CUSTO, IR.STATUS_ITEM,"
         " IR.DTA_ULT_ENTRADA, IR.QTD_ULT_ENTRADA, IR.CUS_ULT_ENTRADA, IR.DTA_ULT_COMPRA, IR.QTD_ULT_COMPRA,"
         " IR.CUS_ULT_COMPRA, IR.DEMANDA_MES, IR.DEMANDA_MEDIA, IR.DEMANDA_AJUSTADA, IR.DEMANDA_BALCAO,"
         " IR.DEMANDA_OFICINA, IR.DEMANDA_TELEMARK, IR.OCORRENCIA_VENDAS, IR.QTD_CONTABIL, IR.QTD_PEDIDA,"
         " IR.QTD_RES_OFICINA, IR.QTD_NEGOCIACAO, IR.QTD_ALOCADA, IR.QTD_ORCADA, IR.QTD_TRANSITO, IR.QTD_TERCEIROS,"
         " IR.QTD_COMPROMETIDA, IR.QTD_CONFERENCIA, IR.QTD_FABRICACAO from PEC_ITEM_ESTOQUE IE"
         " inner join PEC_ITEM_REVENDA IR on IR.EMPRESA = IE.EMPRESA and IR.ITEM_ESTOQUE = IE.ITEM_ESTOQUE"
         " where IE.EMPRESA = :Empresa and IE.ITEM_ESTOQUE = :Item_Estoque order by IR.REVENDA",
         kTodosCliente},
        {"dspPedido",
         "",
         "select * from PEC_PEDIDO where EMPRESA = :Empresa and REVENDA = :Revenda",
         kChaveCliente,
         kChavePedido,
         {"PED_MONTADORA", "PED_DSH", "PED_OV"},
         Refuse},
        {"dspPecasPedidoCon", "", LinhasPedidoComStatus(), kTodosCliente},
        {"dspPecasPedido",
         "",
         "select * from PEC_ITEM_PEDIDO where EMPRESA = :Empresa and REVENDA = :Revenda and PEDIDO = :Pedido"
         " order by ITEM_ESTOQUE",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "PEDIDO", "ITEM_ESTOQUE"},
         {},
         Refuse},
        {"dspCotacaoFornecedor",
         "",
         "select * from PEC_COTACAO_FORNECEDOR where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and COTACAO = :Cotacao and FORNECEDOR = :Fornecedor",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "COTACAO", "FORNECEDOR"}},
        {"dspCotacao",
         "",
         "select * from PEC_COTACAO where EMPRESA = :Empresa and REVENDA = :Revenda and COTACAO = :Cotacao",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "COTACAO"}},
        {"dspCotacaoItem",
         "",
         "select * from PEC_COTACAO_ITEM where EMPRESA = :Empresa and REVENDA = :Revenda and COTACAO = :Cotacao",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "COTACAO", "ITEM_ESTOQUE"}},
        {"dspCotacaoForCon", "",
         "select CF.EMPRESA, CF.REVENDA, CF.COTACAO, CF.FORNECEDOR, CF.CONDICAO, CF.DTA_COTACAO, CF.VALIDADE,"
         " CF.VAL_TOTAL, C.NOME from PEC_COTACAO_FORNECEDOR CF left join FAT_CLIENTE C on C.CLIENTE = CF.FORNECEDOR"
         " where CF.EMPRESA = :Empresa and CF.REVENDA = :Revenda and CF.COTACAO = :Cotacao",
         kTodosCliente},
        {"dspCotacaoItemCon", "",
         "select PIP.EMPRESA, PIP.REVENDA, PIP.COTACAO, PIP.ITEM_ESTOQUE, PIP.QUANTIDADE, TBR.EMPRESA as EMPRESA_1,"
         " TBR.ITEM_PUBLICO, PIE.DES_ITEM_ESTOQUE, PIE.ITEM_EDICAO from PEC_COTACAO_ITEM PIP" +
             std::string(kRelacaoLinha) +
             " where PIP.EMPRESA = :Empresa and PIP.REVENDA = :Revenda and PIP.COTACAO = :Cotacao"
             " order by PIE.ITEM_EDICAO",
         kTodosCliente},
        {"dspCotacaoCon",
         "",
         "select * from PEC_COTACAO where EMPRESA = :Empresa and REVENDA = :Revenda",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "COTACAO"}},
        {"dspDemandaHistorica", "", kDemandaHistorica, kChaveCliente, kChaveDemanda},
        {"dspCategoriaCon", "", kCategoria, kChave, kChaveCategoria},
        {"dspGrupoCon", "", kGrupo, kChaveCliente | kQuotedNames, kChaveGrupo},
        {"dspDemandaSubstituto", "", kDemandaHistorica, kChaveCliente, kChaveDemanda},
        {"dspIRSubstitutoCon", "", kItemRevenda, kChave, kChaveItemRevenda},
        {"dspIRSubstituidoCon", "", kItemRevenda, kChave, kChaveItemRevenda},
        {"dspCategoriaSub", "", kCategoria, kChave, kChaveCategoria},
        {"dspGrupoSub", "", kGrupo, kChaveCliente | kQuotedNames, kChaveGrupo},
        {"dspDemandaCon", "",
         "select * from PEC_DEMANDA_HISTORICA where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and ITEM_ESTOQUE = :Item_Estoque and ANO = :Ano and MES = :Mes",
         kChave, kChaveDemanda},
        {"dspConPrecoPeca",
         "",
         "select EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, PRECO_PUBLICO_ATUAL, PRECO_GARANTIA,"
         " PRECO_CUSTO, ACRESCIMO_DESCONTO from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item",
         kChave,
         {"EMPRESA", "ITEM_ESTOQUE"}},
        {"dspParamGM", "", "select * from GMC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda", kChave,
         kChaveRevenda},
        {"dspOCompra",
         "",
         "select * from PEC_ORDEM_COMPRA where EMPRESA = :Empresa and REVENDA = :Revenda and SITUACAO = 'N'",
         kChave,
         {"EMPRESA", "REVENDA", "ORDEM_COMPRA"}},
        {"dspPecaOC",
         "",
         "select * from PEC_PECA_ORDEM_COMPRA where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and ORDEM_COMPRA = :OrdemCompra",
         kChave,
         {"EMPRESA", "REVENDA", "ORDEM_COMPRA", "ITEM_ESTOQUE"}},
        {"dspItemPedido",
         "",
         "select * from PEC_ITEM_PEDIDO where EMPRESA = :Empresa and REVENDA = :Revenda and PEDIDO = :Pedido"
         " and ITEM_ESTOQUE = :ItemEstoque",
         kChave,
         {"EMPRESA", "REVENDA", "PEDIDO", "ITEM_ESTOQUE"}},
        {"dspRomaneioCon", "", kRomaneioVazio, kTodosCliente},
        {"dspRomaneioDet", "", kRomaneioVazio, kTodosCliente},
        {"dspConAtendimento", "", "select * from PEC_PECA_BALCAO", kTodosCliente},
        {"dspConItens", "", kItensBalcao, kTodosCliente},
        {"dspPedidoN", "", "select * from PEC_PEDIDO where EMPRESA = :Empresa and REVENDA = :Revenda", kChaveCliente,
         kChavePedido},
        {"dspPecasPedidoConN", "",
         "select PIP.*, TBR.EMPRESA as EMPRESA_1, TBR.ITEM_PUBLICO, PIE.ITEM_EDICAO, PIE.DES_ITEM_ESTOQUE"
         " from PEC_ITEM_PEDIDO PIP" +
             std::string(kRelacaoLinha) +
             " where PIP.EMPRESA = :Empresa and PIP.REVENDA = :Revenda and PIP.PEDIDO = :Pedido",
         kTodosCliente},
        {"dspFornecFord",
         "",
         "select * from FOR_FORNECEDOR where EMPRESA = :Empresa",
         kChave,
         {"EMPRESA", "COD_FORNECEDOR"}},
        {"dspLoteEcono",
         "",
         "select * from PEC_LOTE_ECONOMICO where EMPRESA = :Empresa",
         kChave,
         {"EMPRESA", "COD_LOTE"}},
        // Key mode without key fields: read, not written.
        {"dspContatoCondicoes", "",
         "select F.*, C.DES_CONDICAO from OFI_FORMA_PAGAMENTO F"
         " left join FAT_CONDICAO_PAGAMENTO C on C.EMPRESA = F.EMPRESA and C.CONDICAO = F.CONDICAO"
         " where F.EMPRESA = :Empresa and F.REVENDA = :Revenda and F.CONTATO = :Contato",
         kChave},
        {"dspConItensCG", "", kItensBalcao, kTodosCliente},
        {"dspCodTributacaoConE", "", kTributacao, kChave, kChaveTributacao},
        {"dspCodTributacaoSubE", "", kTributacao, kChave, kChaveTributacao},
        {"dspCodTributacaoConS", "", kTributacao, kChave, kChaveTributacao},
        {"dspCodTributacaoSubS", "", kTributacao, kChave, kChaveTributacao},
        {"dsPParamKIA", "sdsParamKIA", "select * from KIA_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
         kChave, kChaveRevenda},
        {"dspparametroAgrale", "sdsParamAGRALE",
         "select * from AGR_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda", kChave, kChaveRevenda},
        {"dspAux", "", "", kTodosCliente},
        {"dspPromocao", "", "", kTodosCliente},
        {"dspCotacaoServico",
         "",
         "select * from PEC_COTACAO_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda and COTACAO = :Cotacao",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "COTACAO", "SEQUENCIA"}},
        {"dspCotacaoServicoCon", "",
         "select EMPRESA, REVENDA, COTACAO, SEQUENCIA, QUANTIDADE, DES_SERVICO from PEC_COTACAO_SERVICO"
         " where EMPRESA = :Empresa and REVENDA = :Revenda and COTACAO = :Cotacao order by SEQUENCIA",
         kTodosCliente},
        {"dspModReposicaoMarca",
         "",
         "select * from PEC_MODELO_REPOSICAO_GRUPO where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and MARCA = :Marca and GRUPO = :Grupo and CLASS_ABC = :Cabc and CLASS_XYZ = :Cxyz",
         kChave,
         {"EMPRESA", "REVENDA", "MARCA", "GRUPO", "CLASS_ABC", "CLASS_XYZ"}},
        {"dspOrderTreatment", "",
         "select * from PEC_ECOMMERCE_ORDER_TREATMENT where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and ID_ECOMMERCE = :IdEcommerce",
         kTodosCliente},
        // Its key handler is the module's own (the constructor).
        {"dspOrderTreatmentItems",
         "",
         "select * from PEC_ECOM_ORDER_TREAT_ITEMS where ID_ORDER_TREATMENT = :IdOrderTreatment",
         kTodosCliente | kQuotedNames,
         {"ID_ORDER_TREATMENT", "EMPRESA", "REVENDA", "ITEM_ESTOQUE"}},
    };
}

// After-open handler for the items of an order treatment. It marks the key fields itself because
// the client may send a statement for this provider, so which columns are present is known only
// once the dataset is open.
void TdmPecaConServer::sdsOrderTreatmentItemsAfterOpen(db::SQLDataSet& sds) {
    // The common after-open work comes first, so it is done even when the handler leaves early
    // below.
    sdsPadraoAfterOpen(sds);
    // Without the treatment no field is marked: an update or delete then
    // finds no key and is refused, instead of reaching other treatments.
    if (!sds.FindField("ID_ORDER_TREATMENT")) return;
    // Must name the same columns as the dspOrderTreatmentItems row above. ID_ORDER_TREATMENT is
    // known to be present here, so Skip can only concern the other three. Marking those three
    // alone would be dangerous: item 10 of company 1, branch 1 may stand in treatments 7 and 8,
    // and a change meant for one would match both.
    MarcaChaves(sds, {"ID_ORDER_TREATMENT", "EMPRESA", "REVENDA", "ITEM_ESTOQUE"}, MissingKey::Skip);
}

}  // namespace dms
