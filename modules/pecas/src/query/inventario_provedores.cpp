// The providers of the inventory query module.
#include <string>

#include "dms/inventario_server.h"

namespace dms {

namespace {

// Marks rows whose updates and deletes find the record by its key columns, so a row that uses this
// mode also names its keys.
constexpr unsigned kChave = kWhereKeyOnly;
// The options are separate bits, so they combine with |. This value keeps the key mode and also
// lets the client replace the statement.
constexpr unsigned kChaveCliente = kWhereKeyOnly | kClientStatement;
// Leaves out the key bit: such rows take the client's statement and stay in the default where-all
// mode, so the rows below that use it name no key columns.
constexpr unsigned kTodosCliente = kClientStatement;

// Shared by rows over PEC_ITEM_INVENTARIO and by dspItemRevenda over PEC_ITEM_REVENDA, both keyed
// by company, branch and item. Like the other key lists here it is filled during static
// initialization, so Provedores() must not run from a static initializer of another source file.
const std::vector<std::string> kChaveInventario{"EMPRESA", "REVENDA", "ITEM_ESTOQUE"};
// kDepartamentos filters only company and branch, so DEPARTAMENTO is what tells the rows of one
// result apart.
const std::vector<std::string> kChaveDepartamento{"EMPRESA", "REVENDA", "DEPARTAMENTO"};
// One column is enough here, and the entry, exit, subtype A and subtype L transaction lists all
// share it.
const std::vector<std::string> kChaveTransacao{"TIPO_TRANSACAO"};
// The same six columns that dspMovCapa filters on, so its statement reads the one record that the
// key names. dspMovItem writes out its own list because it needs ORDEM as well.
const std::vector<std::string> kChaveNota{"EMPRESA",           "REVENDA",        "NUMERO_NOTA_FISCAL",
                                          "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR"};

// Used by both dspItensInv and dspInventario, so a change here reaches both. The three conditions
// match kChaveInventario column for column.
const char* const kInventarioItem =
    "select * from PEC_ITEM_INVENTARIO where EMPRESA = :Empresa and REVENDA = :Revenda"
    " and ITEM_ESTOQUE = :ItemEstoque";
// Used by dspDeptos and dspDepartamentos. It returns all the departments of the branch, in no
// promised order since it has no order by.
const char* const kDepartamentos = "select * from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda";
// The counting rows with the item's description and public code (as SALDO),
// by default of company 1 and branch 1; the client sends its own filter.
const char* const kContagemPadrao =
    "select PII.*, PIE.DES_ITEM_ESTOQUE, PIE.ITEM_ESTOQUE_PUB as SALDO from PEC_ITEM_INVENTARIO PII"
    " inner join PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = PII.EMPRESA and PIE.ITEM_ESTOQUE = PII.ITEM_ESTOQUE"
    " where PII.EMPRESA = 1 and PII.REVENDA = 1";
// A valid statement that finds nothing as long as no company has the number -1. Its only column is
// EMPRESA, so the real columns of dspLivroInventario and dspInventarioPorGrupo come with the
// statement the client sends.
const char* const kNenhumaLinha = "select EMPRESA from GER_EMPRESA where EMPRESA = -1";

// The transaction types of the kind asked, of one subtype, that are not
// inactive for queries.
std::string Transacoes(const char* subtipo) {
    // The null test is needed because INATIVO_CONSULTAS <> 'S' is unknown, not true, for a null,
    // and such types would drop out. The parentheses matter too: and binds tighter than or, so
    // without them the subtype would limit only the first branch and :Tipo only the null one.
    // Transacoes("L") gives SUBTIPO_TRANSACAO = 'L' and still leaves :Tipo to be bound. The
    // argument goes into the text as it is, so pass only fixed literals.
    return std::string("select * from FAT_TIPO_TRANSACAO where SUBTIPO_TRANSACAO = '") + subtipo +
           "' and (INATIVO_CONSULTAS <> 'S' or INATIVO_CONSULTAS is null) and TIPO = :Tipo";
}

// Adjusted rows of a branch, shortages (<) or surpluses (>), not left out.
std::string Ajustes(const char* sinal) {
    // The sign lands between two blanks: Ajustes("<") ends in QTDE_AJUSTE < 0 and SITUACAO <> 'X'.
    // A row with an adjustment of 0 or null is in neither list, and a null SITUACAO also fails the
    // comparison.
    return std::string(
               "select * from PEC_ITEM_INVENTARIO where EMPRESA = :Empresa and REVENDA = :Revenda"
               " and QTDE_AJUSTE ") +
           sinal + " 0 and SITUACAO <> 'X'";
}

}  // namespace

// Builds a new list on each call. Fields are given by position: provider, a second name,
// statement, options, keys, columns never written, and what to do about a missing key. The {}
// before Refuse only fills the never-written place so that Refuse lands in the last one. Rows that
// stop after the statement, such as dspConta and dspCMedio, take the default options and have no
// keys.
std::vector<ProviderRow> TdmInventarioServer::Provedores() {
    using enum MissingKey;
    // Key and filter may differ on purpose. dspItemEstoque reads by the public code but is keyed
    // by ITEM_ESTOQUE. dspMovItem filters on the item but is keyed by ORDEM: if one note holds the
    // same item at ORDEM 1 and 2, both lines come back and only ORDEM separates them. In
    // dspRelatorio and dspCMedio the left join keeps a counted item that has no PEC_ITEM_REVENDA
    // record, with nulls in the PIR columns, while the inner join drops one that has no
    // PEC_ITEM_ESTOQUE record.
    return {
        {"dspConItemInv", "",
         "select PII.*, PIE.DES_ITEM_ESTOQUE, PIE.ITEM_ESTOQUE_PUB from PEC_ITEM_INVENTARIO PII"
         " inner join PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = PII.EMPRESA and PIE.ITEM_ESTOQUE = PII.ITEM_ESTOQUE"
         " where PII.EMPRESA = :Empresa and PII.REVENDA = :Revenda",
         kTodosCliente},
        {"dspItensInv", "", kInventarioItem, kChave, kChaveInventario},
        {"dspRelatorio", "",
         "select PII.*, PIE.DES_ITEM_ESTOQUE, PIE.ITEM_ESTOQUE_PUB, PIE.GRUPO, PIE.CATEGORIA, PIE.ITEM_EDICAO,"
         " PIR.BASE_ICMS_RETIDO, PIR.LOCACAO_ZONA, PIR.LOCACAO_RUA, PIR.LOCACAO_ESTANTE, PIR.LOCACAO_PRATELEIRA,"
         " PIR.LOCACAO_NUMERO, PIR.LOCACAO_ZONA_A, PIR.LOCACAO_RUA_A, PIR.LOCACAO_ESTANTE_A,"
         " PIR.LOCACAO_PRATELEIRA_A, PIR.LOCACAO_NUMERO_A from PEC_ITEM_INVENTARIO PII"
         " inner join PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = PII.EMPRESA and PIE.ITEM_ESTOQUE = PII.ITEM_ESTOQUE"
         " left join PEC_ITEM_REVENDA PIR on PIR.EMPRESA = PII.EMPRESA and PIR.REVENDA = PII.REVENDA"
         " and PIR.ITEM_ESTOQUE = PII.ITEM_ESTOQUE"
         " where PII.EMPRESA = :Empresa and PII.REVENDA = :Revenda",
         kTodosCliente},
        {"dspInventario", "", kInventarioItem, kChave, kChaveInventario},
        {"dspDigitacao", "", "select * from PEC_ITEM_INVENTARIO", kChaveCliente, kChaveInventario},
        {"dspConta", "",
         "select distinct SEQ_CONTAGEM from PEC_ITEM_INVENTARIO where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and SITUACAO = 'I'"},
        {"dspCMedio", "",
         "select PII.*, PIE.DES_ITEM_ESTOQUE, PIE.ITEM_ESTOQUE_PUB, PIR.CUS_ULT_ENTRADA from PEC_ITEM_INVENTARIO PII"
         " inner join PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = PII.EMPRESA and PIE.ITEM_ESTOQUE = PII.ITEM_ESTOQUE"
         " left join PEC_ITEM_REVENDA PIR on PIR.EMPRESA = PII.EMPRESA and PIR.REVENDA = PII.REVENDA"
         " and PIR.ITEM_ESTOQUE = PII.ITEM_ESTOQUE"
         " where PII.EMPRESA = :Empresa and PII.REVENDA = :Revenda and PII.QUANTIDADE < 1 and PII.SITUACAO = 'F'"
         " and PII.QTDE_AJUSTE <> 0 order by PIE.ITEM_ESTOQUE_PUB"},
        {"dspACMedio", "",
         "select EMPRESA, REVENDA, ITEM_ESTOQUE, CUSTO_MEDIO from PEC_ITEM_INVENTARIO where EMPRESA = :Empresa"
         " and REVENDA = :Revenda and ITEM_ESTOQUE = :ItemEstoque",
         kChave, kChaveInventario},
        {"dspConGrupo", "", kContagemPadrao, kTodosCliente},
        {"dspConCT", "", kContagemPadrao, kTodosCliente},
        {"dspItensAMenor", "", Ajustes("<"), kChave, kChaveInventario},
        {"dspItensAMaior", "", Ajustes(">"), kChave, kChaveInventario},
        {"dspDeptos", "", kDepartamentos, kChave, kChaveDepartamento, {}, Refuse},
        {"dspTrEnt", "", "select * from FAT_TIPO_TRANSACAO where TIPO = 'E'", kChave, kChaveTransacao, {}, Refuse},
        {"dspTrSai", "", "select * from FAT_TIPO_TRANSACAO where TIPO = 'S'", kChave, kChaveTransacao, {}, Refuse},
        {"dspTpContato",
         "",
         "select * from CAC_TIPO_CONTATO where EMPRESA = :Empresa",
         kChave,
         {"EMPRESA", "TIPO_CONTATO"},
         {},
         Refuse},
        {"dspSTpContato",
         "",
         "select * from CAC_SUB_TIPO_CONTATO where EMPRESA = :Empresa and TIPO_CONTATO = :TipoContato",
         kChave,
         {"EMPRESA", "TIPO_CONTATO", "SUB_TIPO_CONTATO"},
         {},
         Refuse},
        {"dspFContato",
         "",
         "select * from CAC_FORMA_CONTATO where EMPRESA = :Empresa",
         kChave,
         {"EMPRESA", "FORMA_CONTATO"},
         {},
         Refuse},
        {"dspMotivos", "", "select * from FAT_FONTE where FONTE > 0", kChave, {"FONTE"}, {}, Refuse},
        {"dspOrigTrafego",
         "",
         "select * from CAC_ORIGEM_TRAFEGO where EMPRESA = :Empresa",
         kChave,
         {"EMPRESA", "ORIGEM_TRAFEGO"},
         {},
         Refuse},
        {"dspLivroInventario", "", kNenhumaLinha, kTodosCliente},
        {"dspTransacoes", "", Transacoes("A"), kChave, kChaveTransacao, {}, Refuse},
        {"dspViaTransporte",
         "",
         "select * from FAT_VIA_TRANSPORTE where VIA_TRANSPORTE > 0",
         kChave,
         {"VIA_TRANSPORTE"},
         {},
         Refuse},
        {"dspDepartamentos", "", kDepartamentos, kChave, kChaveDepartamento, {}, Refuse},
        {"dspMovCapa",
         "",
         "select * from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and TIPO_TRANSACAO = :TipoTransacao and NUMERO_NOTA_FISCAL = :NumeroNota"
         " and SERIE_NOTA_FISCAL = :SerieNota and CONTADOR = :Contador",
         kChave,
         kChaveNota,
         {},
         Refuse},
        {"dspMovItem",
         "",
         "select * from FAT_MOVIMENTO_ITEM where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and TIPO_TRANSACAO = :TipoTransacao and NUMERO_NOTA_FISCAL = :NumeroNota"
         " and SERIE_NOTA_FISCAL = :SerieNota and CONTADOR = :Contador and ITEM_ESTOQUE = :ItemEstoque",
         kChave,
         {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR", "ORDEM"},
         {},
         Refuse},
        {"dspItemRevenda",
         "",
         "select * from PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and ITEM_ESTOQUE = :ItemEstoque",
         kChave,
         kChaveInventario,
         {},
         Refuse},
        {"dspItemEstoque",
         "",
         "select * from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and ITEM_ESTOQUE_PUB = :ItemPublico",
         kChave,
         {"EMPRESA", "ITEM_ESTOQUE"},
         {},
         Refuse},
        {"dspInventarioPorGrupo", "", kNenhumaLinha, kTodosCliente},
        {"dspAlteracaoContagem", "", "", kTodosCliente},
        {"dspItemEstoquePreco",
         "",
         "select * from PEC_ITEM_ESTOQUE where EMPRESA > 0",
         kChaveCliente,
         {"EMPRESA", "ITEM_ESTOQUE"},
         {},
         Refuse},
        {"dspConsulta", "",
         "select PII.*, PIE.DES_ITEM_ESTOQUE, PIE.ITEM_EDICAO from PEC_ITEM_INVENTARIO PII"
         " inner join PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = PII.EMPRESA and PIE.ITEM_ESTOQUE = PII.ITEM_ESTOQUE"
         " where PII.EMPRESA = :Empresa and PII.REVENDA = :Revenda and PII.ITEM_ESTOQUE = :ItemEstoque",
         kTodosCliente | kQuotedNames},
        {"dspIEGM", "", "select * from PEC_ITEM_ESTOQUE where EMPRESA > 0", kTodosCliente | kQuotedNames},
        {"dspTransacaoLitigio", "", Transacoes("L"), kChave, kChaveTransacao, {}, Refuse},
    };
}

}  // namespace dms
