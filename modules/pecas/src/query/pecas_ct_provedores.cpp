// The providers of the parts consultation query module.
#include <string>

#include "dms/db/dataset.h"
#include "dms/pecas_ct_server.h"

namespace dms {

namespace {

// Builds the provider table of TdmPecasCTServer, in which each row pairs a dataset name with its
// select text, mode flags and key fields. Provedores() assembles the rows, while the constants and
// Demanda() let rows that read the same table share one select and one key list. Rows with an
// empty statement carry only a name and flags. The demand rows also select a computed DEMANDA
// column, and sdsDemandaAfterOpen sets up the keys and that field once such a dataset is open.
constexpr unsigned kChave = kWhereKeyOnly;
// The two flags are ORed, so a row using this carries both modes at once, while kTodosCliente
// carries the client flag without the key one.
constexpr unsigned kChaveCliente = kWhereKeyOnly | kClientStatement;
constexpr unsigned kTodosCliente = kClientStatement;

// These lists are built during program start-up, so Provedores() must not be called from the
// initialiser of a static object in another source file, where they may not exist yet.
const std::vector<std::string> kChaveItem{"EMPRESA", "ITEM_ESTOQUE"};
const std::vector<std::string> kChaveItemRevenda{"EMPRESA", "REVENDA", "ITEM_ESTOQUE"};
// ANO and MES belong to the key because the history holds one row per month. REVENDA is needed
// even for dspDemandaGer, whose filter leaves it out and so can return the same item and month for
// several values of REVENDA.
const std::vector<std::string> kChaveDemanda{"EMPRESA", "REVENDA", "ITEM_ESTOQUE", "ANO", "MES"};

// The demand history of an item, newest month first, with the three demands
// summed as DEMANDA.
std::string Demanda(const std::string& filtro) {
    // The filter is pasted in straight after "where", so it must be a complete, non-empty
    // condition, with its values left as named parameters. Demands of 3, 2 and 1 give a DEMANDA of
    // 6, but a null in one of the three makes the sum null. The descending order puts month 1 of
    // 2024 before month 12 of 2023.
    return "select EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, DEMANDABALCAO, DEMANDAOFICINA, DEMANDATELEMARK,"
           " OCORRENCIAVENDAS, CLASS_ABC, CLASS_XYZ, DEMANDABALCAO + DEMANDAOFICINA + DEMANDATELEMARK as DEMANDA"
           " from PEC_DEMANDA_HISTORICA where " +
           filtro + " Order By ANO Desc, MES Desc";
}

// Shared by three rows of the table. It filters by EMPRESA alone, so run as it stands it returns
// every item of that company.
const char* const kItensEmpresa = "select * from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa";

}  // namespace

std::vector<ProviderRow> TdmPecasCTServer::Provedores() {
    // Built once for dspDemanda and dspDemandaSimOC, which read the same rows but differ in their
    // mode flags.
    const std::string demandaRevenda =
        Demanda("EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item_Estoque");
    // The values are positional: name, an empty text, statement, flags, key fields, then for
    // demand rows the computed field and the missing key rule. Rows that stop early, such as
    // dspAtendimento after its statement, leave the rest at the defaults of ProviderRow. The
    // vector is returned by value, so a caller may change its own copy.
    return {
        {"dspIESubstituto", "", kItensEmpresa, kChaveCliente, kChaveItem},
        {"dspIESubstituido", "", kItensEmpresa, kChaveCliente, kChaveItem},
        {"dspItemRelacao",
         "",
         "select * from PEC_ITEM_RELACAO where EMPRESA > 0",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "ITEM_ESTOQUE", "ITEM_PUBLICO"}},
        // The demand datasets get their own key handler (the constructor).
        {"dspDemanda", "", demandaRevenda, kChaveCliente, kChaveDemanda, {"DEMANDA"}, MissingKey::Refuse},
        {"dspSelKit", "", "", kTodosCliente},
        {"dspSelPecaKit", "", "", kTodosCliente},
        {"dspSelServicoKit", "", "", kTodosCliente},
        {"dspPecaPedida",
         "",
         "select * from PEC_ITEM_PEDIDO where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item_Estoque"
         " and QTDE_PEDIDA <> QTDE_BAIXADA order by DTA_EMISSAO",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "PEDIDO", "ITEM_ESTOQUE"}},
        {"dspMovimentacaoItem", "", "", kTodosCliente},
        {"dspConVendaPerdida", "", "", kTodosCliente},
        {"dspItemOs", "", "", kTodosCliente},
        {"dspItemOrcado", "", "", kTodosCliente},
        {"dspSaldoInicial", "", "", kTodosCliente},
        {"dspPromocao", "", "select * from PEC_PROMOCAO", kChaveCliente, {"EMPRESA", "REVENDA", "PROMOCAO"}},
        {"dspItensPromocao", "",
         "select P.*, I.DES_ITEM_ESTOQUE, I.ITEM_ESTOQUE_PUB, I.PRECO_PUBLICO_ATUAL, I.CODIGO_TRIBUTACAO_S"
         " from PEC_ITEM_PROMOCAO P"
         " left join PEC_ITEM_ESTOQUE I on I.EMPRESA = P.EMPRESA and I.ITEM_ESTOQUE = P.ITEM_ESTOQUE"
         " where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.PROMOCAO = :Promocao"},
        {"dspItensSel", "", "select * from PEC_ITEM_REVENDA", kChaveCliente, kChaveItemRevenda},
        {"dspItensPro",
         "",
         "select * from PEC_ITEM_PROMOCAO where EMPRESA = :Empresa and REVENDA = :Revenda and PROMOCAO = :Promocao",
         kChave,
         {"EMPRESA", "REVENDA", "PROMOCAO", "ITEM_ESTOQUE"}},
        // The item of a pending part is the one of the pending row's company.
        {"dspPendentesCon", "",
         "select P.*, I.DES_ITEM_ESTOQUE, I.ITEM_ESTOQUE_PUB, I.PRECO_PUBLICO_ATUAL from OFI_PECA_PENDENTE P"
         " inner join PEC_ITEM_ESTOQUE I on I.EMPRESA = P.EMPRESA and I.ITEM_ESTOQUE = P.ITEM_ESTOQUE",
         kTodosCliente},
        {"dspAtendimento", "",
         "select C.*, F.NOME, U.NOME as NOMEUSU from CAC_CONTATO C"
         " left join FAT_CLIENTE F on F.CLIENTE = C.CLIENTE"
         " left join GER_USUARIO U on U.USUARIO = C.USUARIO_ENCAMINHADO"
         " where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.CONTATO = :Contato"},
        {"dspOCompra",
         "",
         "select * from PEC_ORDEM_COMPRA where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and ORDEM_COMPRA = :OrdemCompra",
         kChave,
         {"EMPRESA", "REVENDA", "ORDEM_COMPRA"}},
        {"dspOCItem",
         "",
         "select * from PEC_PECA_ORDEM_COMPRA where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and ORDEM_COMPRA = :OrdemCompra and ITEM_ESTOQUE = :ItemEstoque",
         kChave,
         {"EMPRESA", "REVENDA", "ORDEM_COMPRA", "ITEM_ESTOQUE"}},
        {"dspComprometido", "", "", kTodosCliente},
        {"dspItemTerceiro", "", "", kTodosCliente},
        {"dspPrecoHistorico", "", "", kTodosCliente},
        {"dspAssociados", "", "", kTodosCliente},
        // Key mode without key fields: these rows are read, not written.
        {"dspItemSelecSimOC", "", kItensEmpresa, kChaveCliente},
        {"dspDetPecaSimOC", "",
         "select * from PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and ITEM_ESTOQUE = :Item_Estoque",
         kChaveCliente},
        {"dspFormaPagamento", "",
         "select * from OFI_FORMA_PAGAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and CONTATO = :Contato and ORIGEM = :Origem",
         kChaveCliente},
        {"dspModFrequenciaSimOC", "", "select * from PEC_MODELO_FREQUENCIA where EMPRESA = :Empresa order by MODELO",
         kTodosCliente},
        {"dspAux", "", "", kTodosCliente},
        {"dspAuxScimOC", "", "", kTodosCliente},
        {"dspParametrosSimOC", "", "select * from PEC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
         kTodosCliente},
        {"dspCalendarioSimOC", "",
         "select * from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and DTA_CALENDARIO between :DataIni and :DataFim order by DTA_CALENDARIO",
         kTodosCliente},
        {"dspDemandaSimOC", "", demandaRevenda, kTodosCliente, kChaveDemanda, {"DEMANDA"}, MissingKey::Refuse},
        {"dspModRepSimOC", "",
         "select * from PEC_MODELO_REPOSICAO where EMPRESA = :Empresa and CLASS_ABC = :Cabc and CLASS_XYZ = :Cxyz",
         kTodosCliente},
        {"dspItemPertenceTerceiro", "", "", kTodosCliente},
        {"dspPecasPorArmazem", "", "", kTodosCliente},
        {"dspMovimentacaoArmazem", "", "", kTodosCliente},
        {"dspSaldoIniEncRecFut", "", "", kTodosCliente},
        {"dspMovimEntregaFutura", "", "", kTodosCliente},
        {"dspMovimSaidaFutura", "", "", kTodosCliente},
        {"dspSaldoPorFCI", "", "", kTodosCliente},
        {"dspDemandaGer",
         "",
         Demanda("EMPRESA = :Empresa and ITEM_ESTOQUE = :Item_Estoque"),
         kChaveCliente,
         kChaveDemanda,
         {"DEMANDA"},
         MissingKey::Refuse},
        {"dspConRequisicaoOS", "", "", kTodosCliente},
        {"dspConTransito", "", "", kTodosCliente},
        {"dspConDemanda", "", "", kTodosCliente},
        {"dspReservaPreOS", "", "", kTodosCliente},
    };
}

void TdmPecasCTServer::sdsDemandaAfterOpen(db::SQLDataSet& sds) {
    // This list repeats kChaveDemanda, so a change to the key of the demand rows has to be made in
    // both places.
    MarcaChaves(sds, {"EMPRESA", "REVENDA", "ITEM_ESTOQUE", "ANO", "MES"}, MissingKey::Refuse);
    // DEMANDA exists only through the alias in the select of Demanda(), so this handler suits only
    // datasets opened with a statement that yields that column.
    db::Field& demanda = sds.FieldByName("DEMANDA");
    // The sum has no column of its own in PEC_DEMANDA_HISTORICA, so with no provider flags it
    // stays out of the updates and key conditions generated for the table.
    demanda.SetProviderFlags(0);
    // The value comes from the select, so a row must be acceptable without one.
    demanda.SetRequired(false);
}

}  // namespace dms
