/*
 * Describes one server module of the parts area as data: the providers it offers, the SQL text and
 * key columns behind them, two extra datasets and two callable methods. Provedores() assembles the
 * provider rows, Description() calls it once and keeps the result for the life of the process, and
 * OwnMethods() keeps the method table in the same way. No query runs here, since the statements
 * are only stored as text with named parameters. Both tables are built on first use and handed out
 * by const reference, so a new row or method has to be added at the point where its table is
 * built.
 */
#include "dms/esc_pecas_server.h"

namespace dms {

namespace {

// Key columns of PEC_PRECO_MINIMO, shared by dspPrecoMinimo and dspPMPadrao so that both rows
// identify a record in the same way. dspPrecoMinimoUF reads another table and spells out its own
// list, these six plus UF. The vector is built during dynamic initialisation, and Provedores()
// copies from it, so Description() must not be called for the first time from another static
// object's constructor that may run earlier.
const std::vector<std::string> kChavePrecoMinimo{"EMPRESA",        "REVENDA",   "DEPARTAMENTO",
                                                 "GRUPO_DESCONTO", "CLASS_ABC", "CLASS_XYZ"};

// Builds the rows in three steps: a braced list of 27, then 11 rows that differ only in name, then
// two with a fixed statement and no keys, 40 in all. The vector is returned by value and becomes
// part of the static description, so the cost is paid once.
std::vector<ProviderRow> Provedores() {
    // Short names for the two flags, which are bits and can be joined with |. Rows without a
    // statement of their own carry this one, for instance dspConPecaBalcao and dspExpedicao. A row
    // may have both a statement and the flag, as dspTransacoes does.
    constexpr unsigned kTexto = kClientStatement;
    // Usually stands beside a list of key columns. The columns in such a list have to be among
    // those the statement selects, which is why dspVendedores and dspDeptos read EMPRESA and
    // REVENDA although both are already fixed by the parameters.
    constexpr unsigned kChave = kWhereKeyOnly;
    // Rows are filled by position: provider name, a string left empty here, statement, flags,
    // keys, then for joined selects the columns of the other table, the missing-key rule and the
    // table name. Swapping two neighbouring strings still compiles. In dspPecaBalcao the left join
    // keeps a counter line that has no stock item: BASE_PIS and BASE_COFINS then read 0 through
    // coalesce, while the two CALCULA columns stay null. Those four belong to PEC_ITEM_ESTOQUE, so
    // they are listed apart from the keys and PEC_PECA_BALCAO is named as the table.
    std::vector<ProviderRow> p{
        {"dspPecaBalcao",
         "",
         "select PPB.*, coalesce(PIE.BASE_PIS, 0) as BASE_PIS, coalesce(PIE.BASE_COFINS, 0) as BASE_COFINS, "
         "PIE.CALCULA_PIS_COFINS_ST_NAOMONOF, PIE.CALCULA_PIS_COFINS_ST_MONOFASE from PEC_PECA_BALCAO PPB left join "
         "PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = PPB.EMPRESA and PIE.ITEM_ESTOQUE = PPB.ITEM_ESTOQUE where "
         "PPB.EMPRESA = :Empresa and PPB.REVENDA = :Revenda and PPB.ATENDE_BALCAO = :NroAtendimento",
         kTexto | kChave,
         {"EMPRESA", "REVENDA", "ATENDE_BALCAO", "ITEM_ESTOQUE", "ORDEM"},
         {"BASE_PIS", "BASE_COFINS", "CALCULA_PIS_COFINS_ST_NAOMONOF", "CALCULA_PIS_COFINS_ST_MONOFASE"},
         MissingKey::Skip,
         "PEC_PECA_BALCAO"},
        {"dspConPecaBalcao", "", "", kTexto},
        {"dspOrcamento",
         "",
         "select * from OFI_ORCAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and "
         "NRO_ORCAMENTO = :Nro_Orcamento",
         kChave,
         {"EMPRESA", "REVENDA", "CONTATO", "NRO_ORCAMENTO"}},
        {"dspFormaPagto", "",
         "select OFP.CONDICAO, OFP.ORIGEM, OFP.VALOR, FCP.DES_CONDICAO, FCP.TIPO_PAGTO from OFI_FORMA_PAGAMENTO OFP "
         "left join FAT_CONDICAO_PAGAMENTO FCP on FCP.EMPRESA = OFP.EMPRESA and FCP.CONDICAO = OFP.CONDICAO where "
         "OFP.EMPRESA = :Empresa and OFP.REVENDA = :Revenda and OFP.CONTATO = :Contato"},
        {"dspParametro",
         "",
         "select * from PEC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
         kChave,
         {"EMPRESA", "REVENDA"}},
        {"dspRomaneio", "",
         "select * from PEC_ROMANEIO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and TIPO "
         "= :Tipo and ROMANEIO > 0 and SITUACAO = 'A' order by IMPRESSORA"},
        {"dspItemRevenda",
         "",
         "select EMPRESA, REVENDA, ITEM_ESTOQUE, LOCACAO_ESTANTE, LOCACAO_NUMERO, LOCACAO_PRATELEIRA, LOCACAO_RUA, "
         "LOCACAO_ZONA, CLASS_ABC, CLASS_XYZ, VAL_ESTOQUE, QTD_CONTABIL, QTD_PERTENCE_TERCEIROS from "
         "PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item_Estoque",
         kChave,
         {"EMPRESA", "REVENDA", "ITEM_ESTOQUE"}},
        {"dspConfImpressora",
         "",
         "select * from PEC_CONFIG_IMP where EMPRESA = :Empresa and REVENDA = :Revenda order by CONFIGURACAO",
         kChave,
         {"EMPRESA", "REVENDA", "CONFIGURACAO"}},
        {"dspUsuarioRomaneio",
         "",
         "select * from GER_USUARIO_ROMANEIO where EMPRESA = :Empresa and REVENDA = :Revenda and USUARIO = :Usuario",
         kChave,
         {"EMPRESA", "USUARIO"}},
        {"dspAtendimentos", "",
         "select OA.DTA_AGENDAMENTO, OA.CONTATO, GU.NOME from OFI_ATENDIMENTO OA left join GER_USUARIO GU on "
         "GU.USUARIO = OA.USUARIO where OA.EMPRESA = :Empresa and OA.REVENDA = :Revenda and OA.CLIENTE_FATURAMENTO = "
         ":Cliente and OA.ORIGEM = 'P' and OA.SITUACAO = 0 order by OA.CONTATO"},
        {"dspOrcamentos",
         "",
         "select * from OFI_ORCAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
         kChave,
         {"EMPRESA", "REVENDA", "CONTATO", "NRO_ORCAMENTO"}},
        {"dspMotivosVP",
         "",
         "select * from GER_MOTIVO where EMPRESA = :Empresa and REVENDA = :Revenda and (INATIVO_CONSULTAS = 'N' or "
         "INATIVO_CONSULTAS is null) order by MOTIVO",
         kChave,
         {"EMPRESA", "REVENDA", "MOTIVO"}},
        {"dspVendaPerdida",
         "",
         "select * from PEC_VENDA_PERDIDA",
         kTexto | kChave,
         {"EMPRESA", "REVENDA", "ITEM_ESTOQUE", "DTA_VENDA_PERDIDA", "MOTIVO"}},
        {"dspTransacao",
         "",
         "select TIPO_TRANSACAO, DES_TIPO_TRANSACAO, COD_FIN_NFE, VALORIZACAO, CALCULA_RENTABILIDADE, "
         "SUBTIPO_TRANSACAO, IPI_VENDA, USA_PCT_ACRESC_DESC_TRAN, PERTENCE_TERCEIROS_PODE_SAIR, NOTA_ORDEM, "
         "EXCLUIR_ICMS_BASE_PIS_COFINS, EXCLUIR_FCP_BASE_PIS_COFINS from FAT_TIPO_TRANSACAO where TIPO_TRANSACAO = "
         ":Tipo_Transacao",
         kChave,
         {"TIPO_TRANSACAO"}},
        {"dspTransacoes", "", "select * from FAT_TIPO_TRANSACAO", kTexto | kChave, {"TIPO_TRANSACAO"}},
        {"dspItemEstoque",
         "",
         "select EMPRESA, ITEM_ESTOQUE, PRECO_PUBLICO_ATUAL, PRECO_GARANTIA, PRECO_CUSTO, GRUPO_DESCONTO, "
         "ITEM_ESTOQUE_PUB, ACRESCIMO_DESCONTO, CODIGO_TRIBUTACAO_S, PRECO_MARKUP, DATA_PRECO_MARKUP, "
         "PCT_PIS_IMPORTA, ALIQUOTA_IPI, IPI_VENDA from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and ITEM_ESTOQUE = "
         ":Item_Estoque",
         kChave,
         {"EMPRESA", "ITEM_ESTOQUE"}},
        {"dspPrecoMinimo", "",
         "select * from PEC_PRECO_MINIMO where EMPRESA = :Empresa and REVENDA = :Revenda and DEPARTAMENTO = "
         ":Departamento and GRUPO_DESCONTO = :Grupo_Desconto and CLASS_ABC = :Class_abc and CLASS_XYZ = :Class_xyz",
         kChave, kChavePrecoMinimo},
        {"dspPrecoMinimoUF",
         "",
         "select * from PEC_PRCMINIMO_UF where EMPRESA = :Empresa and REVENDA = :Revenda and DEPARTAMENTO = "
         ":Departamento and GRUPO_DESCONTO = :Grupo_Desconto and CLASS_ABC = :Class_abc and CLASS_XYZ = :Class_xyz "
         "and UF = :Uf",
         kChave,
         {"EMPRESA", "REVENDA", "DEPARTAMENTO", "GRUPO_DESCONTO", "CLASS_ABC", "CLASS_XYZ", "UF"}},
        {"dspFCaixa",
         "",
         "select * from FAT_FRENTE_CAIXA where EMPRESA = :Empresa and REVENDA = :Revenda",
         kChave,
         {"EMPRESA", "REVENDA", "CONTATO", "ORIGEM", "TIPO_OS"}},
        {"dspFuncao",
         "",
         "select * from GER_FUNCAO_USUARIO where USUARIO = :Usuario and FUNCAO = :Funcao",
         kChave,
         {"USUARIO", "FUNCAO"}},
        {"dspPMPadrao", "",
         "select * from PEC_PRECO_MINIMO where EMPRESA = :Empresa and REVENDA = :Revenda and FORMULA_PADRAO = 'S'",
         kChave, kChavePrecoMinimo},
        {"dspVendedores",
         "",
         "select EMPRESA, REVENDA, VENDEDOR, NOME from FAT_VENDEDOR where EMPRESA = :empresa and REVENDA = :revenda",
         kChave,
         {"EMPRESA", "REVENDA", "VENDEDOR"}},
        {"dspDeptos",
         "",
         "select EMPRESA, REVENDA, DEPARTAMENTO, NOME from GER_DEPARTAMENTO where EMPRESA = :empresa and REVENDA = "
         ":revenda",
         kChave,
         {"EMPRESA", "REVENDA", "DEPARTAMENTO"}},
        {"dspExpedicao", "", "", kTexto},
        {"dspMotivoExp",
         "",
         "select * from GER_MOTIVO where EMPRESA = :Empresa and REVENDA = :Revenda and TIPO_MOTIVO = 'E'",
         kChave,
         {"EMPRESA", "REVENDA", "MOTIVO"}},
        // The attendance's keys are read too, so that a change written back
        // finds the line of this attendance only.
        {"dspImpostosDevolucoes",
         "",
         "select PPB.EMPRESA, PPB.REVENDA, PPB.ATENDE_BALCAO, PIE.ITEM_ESTOQUE_PUB, PIE.DES_ITEM_ESTOQUE, "
         "PPB.ITEM_ESTOQUE, PPB.ORDEM, PPB.QUANTIDADE, PPB.VAL_TOTAL, PPB.BASE_ICMS, PPB.ALIQUOTA_ICMS, "
         "PPB.VALOR_ICMS, PPB.VAL_OUTROS, PPB.VAL_ISENTO, PPB.BASE_IPI, PPB.VAL_IPI, PPB.BASE_ICMS_RETIDO, "
         "PPB.VALOR_ICMS_RETIDO, PPB.BASE_ICMS_FSEE, PPB.VAL_ICMS_FRETE_SEGURO, PPB.VAL_ISENTO_FSEE, "
         "PPB.VAL_OUTROS_FSEE, PPB.BASE_ICMSRET_ARECOLHER, PPB.VALOR_ICMSRET_ARECOLHER, PPB.VAL_BC_FCP, "
         "PPB.ALIQ_ICMS_COMB_POBRE, PPB.VAL_ICMS_COMB_POBREZA, PPB.VAL_BCFCP_ST, PPB.ALIQ_FCP_ST, PPB.VAL_FCP_ST, "
         "PPB.PCT_MARGEM_LUCRO_ITEM, PPB.CODIGO_TRIBUTACAO, PPB.ALIQ_ICMS_RETIDO, PPB.CODFISCAL_OPERACAO from "
         "PEC_PECA_BALCAO PPB inner join PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = PPB.EMPRESA and PIE.ITEM_ESTOQUE = "
         "PPB.ITEM_ESTOQUE where PPB.EMPRESA = :Empresa and PPB.REVENDA = :Revenda and PPB.ATENDE_BALCAO = "
         ":Atende_Balcao order by PPB.ORDEM",
         kProviderDefault,
         {"EMPRESA", "REVENDA", "ITEM_ESTOQUE", "ORDEM", "ATENDE_BALCAO"},
         {"ITEM_ESTOQUE_PUB", "DES_ITEM_ESTOQUE"},
         MissingKey::Skip,
         "PEC_PECA_BALCAO"},
        {"dspConPecaBalcaoA", "", "", kTexto | kChave},
    };
    // These rows have neither statement nor keys, only the flag. The first pass, for example,
    // appends {"dspauxd", "", "", kTexto}, and the fields after the flags keep their defaults. A
    // provider that needs keys or fixed SQL belongs in the list above instead.
    for (const char* aux : {"dspauxd", "dspConCliente", "dspCux", "dspTrNF02", "dspTrNF03", "dspAux", "dspBux",
                            "dspCategoriaNfDesp", "dspCategoriaItem", "dspPecasPorArmazem", "dsptransnissan"})
        p.push_back({aux, "", "", kTexto});
    // The condition leaves out lines whose USUARIO is zero or negative, and also those where it is
    // null, because a comparison with null is not true in SQL.
    p.push_back({"dspDeleteItem", "", "select * from PEC_PECA_BALCAO where USUARIO > 0", kTexto});
    // Carries the same statement text as the dataset sdsDescItemLoc in Description(), so the two
    // have to be edited together if they are to keep agreeing.
    p.push_back({"dspDescItem", "", "select DES_ITEM_ESTOQUE from PEC_ITEM_ESTOQUE where ITEM_ESTOQUE = :Item_Estoque",
                 kTexto});
    return p;
}

}  // namespace

// Returns the same object on each call. The local static is initialised by the first caller, and
// the language makes other threads wait until that is done, so references into it, including those
// to single provider rows, stay valid until the process ends.
const ModuleDescription& TdmEscPecasServer::Description() {
    // Designated initialisers must follow the order in which the members are declared, and a
    // member not named here keeps its default. Of the two datasets, sdsConsultaLoc starts with an
    // empty statement and sdsDescItemLoc with a fixed one.
    static const ModuleDescription description{
        .moduleClass = "TdmEscPecasServer",
        .serverClass = "DSServerClassDMEscPecas",
        .registeredUnder = "ListofdmEscPecasServer",
        .statementStore = true,
        .beforeOpen = BeforeOpenForm::B,
        .providers = Provedores(),
        .dataSets = {{"sdsConsultaLoc", ""},
                     {"sdsDescItemLoc",
                      "select DES_ITEM_ESTOQUE from PEC_ITEM_ESTOQUE where ITEM_ESTOQUE = :Item_Estoque"}},
    };
    return description;
}

// Pairs each published name with a member function. The string is independent of the C++
// identifier, so renaming a method in the class leaves the published name as it was until the
// string is changed as well.
const transport::MethodTable& TdmEscPecasServer::OwnMethods() {
    using transport::Method;
    using M = TdmEscPecasServer;
    static const transport::MethodTable table{
        Method("PovoaEscPecas", &M::PovoaEscPecas),
        Method("Descricao_Item", &M::Descricao_Item),
    };
    return table;
}

// Passes on the result of OfSession() unchecked. It is a pointer, and Registra() tests the one
// from the matching function for TdmPecaServer against null before using it.
TdmEscPecasServer* RetornadmEscPecasServer() { return TdmEscPecasServer::OfSession(); }

}  // namespace dms
