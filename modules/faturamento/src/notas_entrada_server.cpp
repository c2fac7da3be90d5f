// The incoming-invoice module: its frame, providers and two small methods.
#include "dms/notas_entrada_server.h"

#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "kdt/dates.h"

namespace dms {

namespace {

// The six columns that find an invoice, with the parameters of the screens.
#define CHAVE_NOTA(A)                                                                                   \
    A "EMPRESA = :Empresa and " A "REVENDA = :Revenda and " A "NUMERO_NOTA_FISCAL = :NumeroNota and " A \
      "SERIE_NOTA_FISCAL = :SerieNota and " A "TIPO_TRANSACAO = :TipoTransacao and " A "CONTADOR = :Contador"

// Describes the incoming-invoice module as data: a long list of providers, each with a name, a
// statement, options and key columns, which Description returns as one shared object. This vector
// holds the six key columns of an invoice and must stay in step with the CHAVE_NOTA text, which
// searches by the same six. Mais extends it for tables with several rows per invoice. The
// constructor then adds open handlers to three datasets, found by the provider's name with sds in
// place of dsp, and two remote methods return a statement and check a log.
const std::vector<std::string> kChaveNota = {"EMPRESA",           "REVENDA",        "NUMERO_NOTA_FISCAL",
                                             "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR"};

// Builds the key of a table below the invoice. The key comes in by value, so kChaveNota is not
// changed by the many calls that start from it. Mais(kChaveNota, {"ORDEM"}) gives seven columns,
// the six of the invoice and then ORDEM; with ID_MOV_IMP and ORDEM it gives eight.
std::vector<std::string> Mais(std::vector<std::string> chave, std::initializer_list<const char*> outras) {
    // The extra columns are appended in the order given, and a repeated name is not filtered out,
    // so callers list just what the invoice key lacks.
    for (const char* c : outras) chave.emplace_back(c);
    return chave;
}

// The item view: the invoice's items with the part's codes and description.
#define VISAO_ITENS                                                                                            \
    "select I.*, E.ITEM_ESTOQUE_PUB, E.ITEM_EDICAO, E.DES_ITEM_ESTOQUE, E.ITEM_ESTOQUE as ITEM_ESTOQUE_SUB, "  \
    "E.COD_BARRA, E.COD_BARRA_CAIXA from FAT_MOVIMENTO_ITEM I left join PEC_ITEM_RELACAO R on R.EMPRESA = "    \
    "I.EMPRESA and R.ITEM_PUBLICO = I.ITEM_ESTOQUE left join PEC_ITEM_ESTOQUE E on E.EMPRESA = R.EMPRESA and " \
    "E.ITEM_ESTOQUE = R.ITEM_ESTOQUE "

// For providers that keep the statement written here. They name columns that tell their rows
// apart, and these must be in the select list. In dspCodFiscalNCM the operation code is not
// enough: the first half of the union gives it with null NCM limits, the second once for each NCM
// range, so both limits are part of the key. The nulls in the first half are cast to varchar(10)
// because the halves of a union need matching columns.
constexpr unsigned kChave = kWhereKeyOnly;
// Both flags joined by a bitwise or. Each provider whose statement is empty carries
// kClientStatement, alone or through this constant, so taking the flag away from one of them would
// leave it with nothing to run. The providers with the broad condition EMPRESA > 0 carry it too;
// that condition excludes no positive company and is no substitute for a narrower statement.
constexpr unsigned kCliente = kClientStatement | kWhereKeyOnly;

}  // namespace

// The list is built from kChaveNota, which is filled when the program starts. A first call from
// the static initialiser of another source file could come before that and leave the keys
// incomplete for good, so the first call belongs after start-up. The entries are positional: name,
// an unused-here empty text, statement, options, key columns, and for dspCondicao two more values.
// An entry may stop early, as dspFormaPagto does after its statement, and the remaining members
// then take their defaults.
const ModuleDescription& TdmNotasEntradaServer::Description() {
    // Parameter names belong to the contract with the screens. Most invoice statements use those
    // of CHAVE_NOTA, but dspItemTransf2 has :Tipo_Transacao and dspItemNFConn has
    // :SerieNotaFiscal, so neither can simply be replaced by the macro. Names with a number, as
    // :Empresa2, take a value of their own even where it repeats :Empresa. In dspILivreCon a null
    // INDTOT counts as 1; with 0 and a total of 150 the calculated total is 0 and INDTOT_SIM_NAO
    // is Sim.
    static const ModuleDescription description{
        .moduleClass = "TdmNotasEntradaServer",
        .serverClass = "DSServerClassDMNotasEntrada",
        .statementStore = true,
        .beforeOpen = BeforeOpenForm::ANoLineFeedReplacement,
        .providers =
            {
                // invoice headers
                {"dspNFEntrada", "",
                 "select * from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "NUMERO_NOTA_FISCAL = :NumeroNota and SERIE_NOTA_FISCAL = :SerieNota",
                 kCliente, kChaveNota},
                {"dspNFEFiltro", "", "select * from FAT_MOVIMENTO_CAPA where " CHAVE_NOTA(""), kCliente, kChaveNota},
                {"dspNotaEntrada", "", "select * from FAT_MOVIMENTO_CAPA where " CHAVE_NOTA(""), kCliente, kChaveNota},
                {"dspNotaEntradaDL", "", "select * from FAT_MOVIMENTO_CAPA where " CHAVE_NOTA(""), kCliente,
                 kChaveNota},
                {"dspNFEntradaCon", "", "select * from FAT_MOVIMENTO_CAPA where EMPRESA > 0", kCliente, kChaveNota},
                {"dspNFEntradaConn", "", "select * from FAT_MOVIMENTO_CAPA where EMPRESA > 0", kCliente, kChaveNota},
                {"dspNFEntradaConDL", "", "select * from FAT_MOVIMENTO_CAPA where EMPRESA > 0", kCliente, kChaveNota},
                {"dspMovInternaCapa", "", "select * from FAT_MOVIMENTO_CAPA where EMPRESA > 0", kCliente, kChaveNota},
                {"dspNFEntradaConncaixa", "", "select * from FAT_MOVIMENTO_CAPA where EMPRESA > 0", kCliente},
                {"dspMovInternaItens", "", "", kCliente, kChaveNota},
                {"dspMovInternaCon", "", "", kCliente, kChaveNota},
                {"dspNFEntradaForCon", "",
                 "select C.EMPRESA, C.REVENDA, C.TIPO_TRANSACAO, C.NUMERO_NOTA_FISCAL, C.SERIE_NOTA_FISCAL, "
                 "C.CONTADOR, C.DTA_ENTRADA_SAIDA, C.DTA_DOCUMENTO, C.MODALIDADE, C.VIA_TRANSPORTE, C.CAIXA, "
                 "C.CLIENTE, F.NOME from FAT_MOVIMENTO_CAPA C left join FAT_CLIENTE F on F.CLIENTE = C.CLIENTE "
                 "where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.NUMERO_NOTA_FISCAL = :NumeroNota and "
                 "C.SERIE_NOTA_FISCAL = :SerieNota",
                 kClientStatement},
                {"dspNotaTransf", "", "", kClientStatement},
                // items
                {"dspNFEntradaItem", "", "select * from FAT_MOVIMENTO_ITEM where " CHAVE_NOTA(""), kCliente,
                 Mais(kChaveNota, {"ID_MOV_IMP", "ORDEM"})},
                {"dspItemNF", "", "select * from FAT_MOVIMENTO_ITEM where EMPRESA = -1", kChave,
                 Mais(kChaveNota, {"ORDEM"})},
                {"dspNFTItem", "", "select * from FAT_MOVIMENTO_ITEM where EMPRESA = -1", kChave,
                 Mais(kChaveNota, {"ORDEM"})},
                {"dspItemTransf", "",
                 "select * from FAT_MOVIMENTO_ITEM where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "NUMERO_NOTA_FISCAL = :NumeroNota and SERIE_NOTA_FISCAL = :SerieNota",
                 kChave, Mais(kChaveNota, {"ORDEM"})},
                {"dspItemTransf2", "",
                 "select * from FAT_MOVIMENTO_ITEM where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "NUMERO_NOTA_FISCAL = :NumeroNota and SERIE_NOTA_FISCAL = :SerieNota and TIPO_TRANSACAO = "
                 ":Tipo_Transacao and CONTADOR = :Contador",
                 kChave, Mais(kChaveNota, {"ORDEM"})},
                {"dspItemNFConn", "",
                 VISAO_ITENS "where I.EMPRESA = :Empresa and I.REVENDA = :Revenda and I.NUMERO_NOTA_FISCAL = "
                             ":NumeroNota and I.SERIE_NOTA_FISCAL = :SerieNotaFiscal and I.TIPO_TRANSACAO = "
                             ":TipoTransacao and I.CONTADOR = :Contador order by I.ORDEM, E.ITEM_EDICAO"},
                {"dspItemNFConncaixa", "",
                 VISAO_ITENS "where I.EMPRESA = :Empresa and I.REVENDA = :Revenda and I.CAIXA_ENTREGA = "
                             ":CAIXAENTREGA order by I.ORDEM, E.ITEM_EDICAO"},
                {"dspItemNFCon", "", VISAO_ITENS "where " CHAVE_NOTA("I.") " order by I.ORDEM, E.ITEM_EDICAO",
                 kClientStatement},
                {"dspItemNFCon2", "",
                 "select E.*, R.ITEM_PUBLICO from PEC_ITEM_RELACAO R join PEC_ITEM_ESTOQUE E on E.EMPRESA = "
                 "R.EMPRESA and E.ITEM_ESTOQUE = R.ITEM_ESTOQUE where R.EMPRESA = :Empresa and R.ITEM_PUBLICO = "
                 ":ItemEstoque",
                 kClientStatement},
                {"dspNFEntradaItemCon", "",
                 "select I.*, E.DES_ITEM_ESTOQUE, E.ITEM_EDICAO from FAT_MOVIMENTO_ITEM I left join "
                 "PEC_ITEM_ESTOQUE E on E.EMPRESA = I.EMPRESA and E.ITEM_ESTOQUE = I.ITEM_ESTOQUE where " CHAVE_NOTA(
                     "I.") " order by E.ITEM_EDICAO",
                 kClientStatement},
                // item taxes and free-description items
                {"dspGravaImpostos", "", "select * from FAT_MOVIMENTO_IMPOSTOS where " CHAVE_NOTA(""), kCliente,
                 Mais(kChaveNota, {"ID_MOV_IMP"})},
                {"dspItemNFImpostos", "",
                 "select * from FAT_MOVIMENTO_IMPOSTOS where " CHAVE_NOTA("") " and ORDEM_ITEM = :Ordem", kCliente,
                 Mais(kChaveNota, {"ID_MOV_IMP", "ORDEM"})},
                {"dspItemImpostosDL", "",
                 "select * from FAT_MOVIMENTO_IMPOSTOS where " CHAVE_NOTA("") " and ORDEM_DESC_LIVRE = :Ordem",
                 kCliente, Mais(kChaveNota, {"ID_MOV_IMP", "ORDEM_DESC_LIVRE"})},
                {"dspItemImposto", "",
                 "select * from FAT_MOVIMENTO_IMPOSTOS where " CHAVE_NOTA("") " and ORDEM_DESC_LIVRE = :Ordem", kChave,
                 Mais(kChaveNota, {"ORDEM"})},
                {"dspImpostosCon", "",
                 "select * from FAT_MOVIMENTO_IMPOSTOS where " CHAVE_NOTA("") " order by ORDEM_DESC_LIVRE", kChave,
                 Mais(kChaveNota, {"ORDEM"})},
                {"dspILivreCon", "",
                 "select L.*, coalesce(L.INDTOT, 1) as INDTOT_CALC, case when coalesce(L.INDTOT, 1) = 1 then "
                 "L.VAL_UNITARIO_NOTA_ITEM else 0 end as VAL_UNITARIO_NOTA_ITEM_CALC, case when coalesce(L.INDTOT, "
                 "1) = 1 then L.VAL_TOTAL_NOTA_ITEM else 0 end as VAL_TOTAL_NOTA_ITEM_CALC, case when "
                 "coalesce(L.INDTOT, 1) = 1 then 'Não' else 'Sim' end as INDTOT_SIM_NAO from "
                 "FAT_MOVIMENTO_DESC_LIVRE L where " CHAVE_NOTA("L.") " order by L.ORDEM",
                 kChave, Mais(kChaveNota, {"ORDEM"})},
                {"dspIDLivre", "", "select * from FAT_MOVIMENTO_DESC_LIVRE where " CHAVE_NOTA("") " and ORDEM = :Ordem",
                 kChave, Mais(kChaveNota, {"ORDEM"})},
                // fiscal codes
                {"dspCodFiscalOper",
                 "",
                 "select * from FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda",
                 kChave,
                 {"EMPRESA", "REVENDA", "CODFISCAL_OPERACAO"}},
                {"dspCodFiscalOperSvc",
                 "",
                 "select * from FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda",
                 kChave,
                 {"EMPRESA", "REVENDA", "CODFISCAL_OPERACAO"}},
                {"dspCodFiscalOperSt",
                 "",
                 "select * from FAT_CODFISCAL_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda",
                 kChave,
                 {"EMPRESA", "REVENDA", "CODFISCAL_OPERACAO"}},
                {"dspCodFiscal",
                 "",
                 "select O.* from FAT_CODFISCAL_OPERACAO O where O.EMPRESA = :Empresa and O.REVENDA = :Revenda and "
                 "O.CODFISCAL_OPERACAO in (select R.CODFISCAL_OPERACAO from FAT_REF_CODIGO_FISCAL R where "
                 "R.EMPRESA = :Empresa2 and R.REVENDA = :Revenda2 and R.TIPO_TRANSACAO = :Transacao and R.UF = :Uf "
                 "and R.CATEGORIA = :Categoria) order by O.CODFISCAL_OPERACAO",
                 kChave,
                 {"EMPRESA", "REVENDA", "CODFISCAL_OPERACAO"}},
                {"dspCodFiscalNCM",
                 "",
                 "select O.*, cast(null as varchar(10)) as NCM_INICIAL, cast(null as varchar(10)) as NCM_FINAL "
                 "from FAT_CODFISCAL_OPERACAO O where O.EMPRESA = :Empresa and O.REVENDA = :Revenda and "
                 "O.CODFISCAL_OPERACAO in (select R.CODFISCAL_OPERACAO from FAT_REF_CODIGO_FISCAL R where "
                 "R.EMPRESA = :Empresa2 and R.REVENDA = :Revenda2 and R.TIPO_TRANSACAO = :Transacao and R.UF = :Uf "
                 "and R.CATEGORIA = :Categoria) "
                 "union all "
                 "select O.*, N.NCM_INICIAL, N.NCM_FINAL from FAT_CODFISCAL_OPERACAO O join FAT_REF_NCM_COD_TRIB N "
                 "on N.CODFISCAL_OPERACAO = O.CODFISCAL_OPERACAO where O.EMPRESA = :Empresa and O.REVENDA = "
                 ":Revenda and N.EMPRESA = :Empresa3 and N.REVENDA = :Revenda3 and N.TIPO_TRANSACAO = :Transacao3 "
                 "and N.UF = :Uf3 and N.CATEGORIA = :Categoria3",
                 kChave,
                 {"EMPRESA", "REVENDA", "CODFISCAL_OPERACAO", "NCM_INICIAL", "NCM_FINAL"}},
                {"dspCodTributNFEntrada",
                 "",
                 "select T.* from GER_CODIGO_TRIBUTACAO T where T.EMPRESA = :Empresa and (T.CODIGO_TRIBUTACAO in "
                 "(select R.CODIGO_TRIBUTACAO from FAT_REF_CODIGO_FISCAL R where R.EMPRESA = :Empresa2 and "
                 "R.REVENDA = :Revenda2 and R.TIPO_TRANSACAO = :Transacao and R.UF = :Uf and R.CATEGORIA = "
                 ":Categoria) or T.CODIGO_TRIBUTACAO in (select N.COD_TRIBUTACAO_ORI from FAT_REF_NCM_COD_TRIB N "
                 "where N.EMPRESA = :Empresa3 and N.REVENDA = :Revenda3 and N.TIPO_TRANSACAO = :Transacao2 and "
                 "N.UF = :Uf2 and N.CATEGORIA = :Categoria2)) order by T.CODIGO_TRIBUTACAO",
                 kChave,
                 {"EMPRESA", "REVENDA", "CODFISCAL_OPERACAO"}},
                {"dspCodFiscalPestServ",
                 "",
                 "select R.*, T.DES_TIPO_TRANSACAO from FAT_REF_CFPS R left join FAT_TIPO_TRANSACAO T on T.EMPRESA "
                 "= R.EMPRESA and T.TIPO_TRANSACAO = R.TIPO_TRANSACAO where R.EMPRESA = :Empresa and R.REVENDA = "
                 ":Revenda order by T.DES_TIPO_TRANSACAO",
                 kChave,
                 {"EMPRESA", "REVENDA", "TIPO_TRANSACAO", "UF", "DENTRO_FORA_MUNICIPIO", "COM_SEM_SERVICOS",
                  "SERVICO"}},
                // registries
                {"dspTipoTransacao",
                 "",
                 "select * from FAT_TIPO_TRANSACAO where TIPO = 'E'",
                 kCliente,
                 {"TIPO_TRANSACAO"}},
                {"dspTransacaoDespesa",
                 "",
                 "select * from FAT_TIPO_TRANSACAO where TIPO = 'E'",
                 kCliente,
                 {"TIPO_TRANSACAO"}},
                {"dspViaTransporte",
                 "",
                 "select * from FAT_VIA_TRANSPORTE where VIA_TRANSPORTE > 0",
                 kChave,
                 {"VIA_TRANSPORTE"}},
                {"dspGerOperacao",
                 "",
                 "select * from GER_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda",
                 kChave,
                 {"EMPRESA", "REVENDA", "OPERACAO"}},
                {"dspCaixa",
                 "",
                 "select * from FIN_CAIXA where EMPRESA = :Empresa and REVENDA = :Revenda",
                 kChave,
                 {"EMPRESA", "REVENDA", "CAIXA"}},
                // The company comes with the conditions so that a change is
                // written to that company's condition only.
                {"dspCondicao",
                 "",
                 "select EMPRESA, CONDICAO, DES_CONDICAO from FAT_CONDICAO_PAGAMENTO where EMPRESA = :Empresa",
                 kChave,
                 {"EMPRESA", "CONDICAO"},
                 {},
                 MissingKey::Refuse},
                {"dspDepartamento",
                 "",
                 "select DEPARTAMENTO, NOME from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda "
                 "and IDENTIFICACAO in ('B', 'T')",
                 kCliente,
                 {"DEPARTAMENTO"}},
                {"dspFonte", "", "select * from FAT_FONTE where FONTE >= 0", kChave, {"FONTE"}},
                {"dspMotivo",
                 "",
                 "select MOTIVO, DES_MOTIVO from GER_MOTIVO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "(INATIVO_CONSULTAS = 'N' or INATIVO_CONSULTAS is null)",
                 kChave,
                 {"MOTIVO"}},
                {"dspRevenda",
                 "",
                 "select * from GER_REVENDA where EMPRESA = :Empresa",
                 kChave,
                 {"EMPRESA", "REVENDA"}},
                {"dspEmpresaRevenda",
                 "",
                 "select EMPRESA, REVENDA, CLIENTE, cast(EMPRESA as varchar(2)) || cast(REVENDA as varchar(2)) as "
                 "EMPREV, '[ ' || cast(EMPRESA as varchar(2)) || '. ' || cast(REVENDA as varchar(2)) || '] ' || "
                 "RAZAO_SOCIAL as RAZAO_SOCIAL, '[ ' || cast(EMPRESA as varchar(2)) || '. ' || cast(REVENDA as "
                 "varchar(2)) || '] ' || NOME_FANTASIA as NOME_FANTASIA from GER_REVENDA order by EMPRESA, REVENDA",
                 kChave,
                 {"EMPRESA", "REVENDA"}},
                {"dspUsuarioRomaneio",
                 "",
                 "select * from GER_USUARIO_ROMANEIO where EMPRESA = :Empresa and REVENDA = :Revenda and USUARIO = "
                 ":Usuario",
                 kChave,
                 {"EMPRESA", "USUARIO"}},
                {"dspParametrosMovInterna", "",
                 "select * from PEC_PARAMETRO_MOV_INTERNA where EMPRESA = :Empresa and REVENDA = :Revenda", kCliente},
                // what an invoice settles
                {"dspPecasPedido",
                 "",
                 "select * from PEC_ITEM_PEDIDO where EMPRESA = :Empresa and REVENDA = :Revenda and PEDIDO = :Pedido "
                 "and ITEM_ESTOQUE = :ItemEstoque",
                 kChave,
                 {"EMPRESA", "REVENDA", "PEDIDO", "ITEM_ESTOQUE"}},
                {"dspOrcamento",
                 "",
                 "select * from OFI_ORCAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato "
                 "and NRO_ORCAMENTO = :Nro_Orcamento",
                 kChave,
                 {"EMPRESA", "REVENDA", "CONTATO", "NRO_ORCAMENTO"}},
                {"dspOrcamentos",
                 "",
                 "select * from OFI_ORCAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
                 kChave,
                 {"EMPRESA", "REVENDA", "CONTATO", "NRO_ORCAMENTO"}},
                {"dspFormaPagto", "",
                 "select F.*, C.DES_CONDICAO from OFI_FORMA_PAGAMENTO F left join FAT_CONDICAO_PAGAMENTO C on "
                 "C.EMPRESA = F.EMPRESA and C.CONDICAO = F.CONDICAO where F.EMPRESA = :Empresa and F.REVENDA = "
                 ":Revenda and F.CONTATO = :Contato"},
                {"dspFrenteCaixa", "",
                 "select * from FAT_FRENTE_CAIXA where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
                 ":Contato"},
                {"dspRomaneio", "",
                 "select * from PEC_ROMANEIO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato "
                 "and ITEM_ESTOQUE = :ItemEstoque and NRO_LANCAMENTO = :Ordem order by IMPRESSORA"},
                {"dspRemessaTerceiros", "",
                 "select C.*, T.SUBTIPO_TRANSACAO, R.VALOR_CUSTO, R.NRO_REQUISICAO_SERV, R.FORNECEDOR, "
                 "N.TIPO_REMESSA from OFI_REQUISICAO_SERVTERC R "
                 "left join OFI_NF_REMESSA_REQ_SERVTERC N on N.EMPRESA = R.EMPRESA and N.REVENDA = R.REVENDA and "
                 "N.NRO_REQUISICAO_SERV = R.NRO_REQUISICAO_SERV "
                 "left join FAT_MOVIMENTO_CAPA C on C.EMPRESA = N.EMPRESA and C.REVENDA = N.REVENDA and "
                 "C.NUMERO_NOTA_FISCAL = N.NUMERO_NOTA_FISCAL and C.SERIE_NOTA_FISCAL = N.SERIE_NOTA_FISCAL and "
                 "C.TIPO_TRANSACAO = N.TIPO_TRANSACAO and C.CONTADOR = N.CONTADOR "
                 "left join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = C.TIPO_TRANSACAO "
                 "where R.EMPRESA = :EMPRESA and R.REVENDA = :REVENDA and R.NRO_REQUISICAO_SERV = "
                 ":NRO_REQUISICAO_SERV and R.SITUACAO = 'A' and (C.SERIE_NOTA_FISCAL = 'DL' or not exists (select "
                 "1 from OFI_NF_REMESSA_REQ_SERVTERC E where E.EMPRESA = R.EMPRESA and E.REVENDA = R.REVENDA and "
                 "E.NRO_REQUISICAO_SERV = R.NRO_REQUISICAO_SERV and E.TIPO_REMESSA = 'E') or "
                 "(C.FATOPERACAO_ORIGINAL is not null and C.STATUS <> 'F') or (C.STATUS = 'F' and C.CSTAT <> 100)) "
                 "order by C.DTA_PROCESSAMENTO desc"},
                {"dspLogGM",
                 "",
                 "select * from GMC_LOG where EMPRESA = :EMPRESA and REVENDA = :REVENDA and DTA_PROCESSO = "
                 ":DTA_PROCESSO and IDENTIFICACAO = :IDENTIFICACAO",
                 kChave,
                 {"EMPRESA", "REVENDA", "DTA_PROCESSO", "IDENTIFICACAO"}},
                {"dspAuxiliar", "", "", kClientStatement},
                {"dspCategoriaDesc", "", "", kClientStatement},
            },
    };
    // Each call returns the same constant object, so one instance of the module cannot adapt the
    // list for itself. What differs per instance is set on its datasets, as the constructor does.
    return description;
}

// Runs after the base class part is complete, which the lookups by name rely on. The names here
// repeat those of the provider list, with sds for dsp, as plain text: renaming a provider there
// means renaming it here too, and the compiler will not point it out. dspRemessaTerceiros gets
// both an after-open and a before-open handler.
TdmNotasEntradaServer::TdmNotasEntradaServer() {
    // Providers whose every field is only written (no key fields).
    for (const char* nome : {"sdsNFEntradaConncaixa", "sdsItemNFConncaixa", "sdsRemessaTerceiros"}) {
        // The handler captures nothing and works on the dataset it is given, so one lambda serves
        // all three names.
        Sds(nome).SetAfterOpen([](db::SQLDataSet& s) { sdsPadraoAfterOpen(s); });
    }
    // The remittances are adapted before open only when they have no
    // parameters; with them they open as adapted at binding.
    Sds("sdsRemessaTerceiros").SetBeforeOpen([this](db::SQLDataSet& s) {
        // The parameters are counted at each open, not when the handler is set, so the answer
        // follows the statement the dataset holds at that moment. The statement in the list has
        // three, :EMPRESA, :REVENDA and :NRO_REQUISICAO_SERV, and so passes by this step; a
        // statement without parameters goes through it. The lambda captures this, so the handler
        // must not run after the module has been destroyed.
        if (s.Params().Count() == 0) sdsPadraoBeforeOpen(s);
    });
}

// Gives the methods this module adds to its providers. A further remote method needs an entry here
// besides its declaration, since the table is the list of names and member pointers handed out.
const transport::MethodTable& TdmNotasEntradaServer::OwnMethods() {
    using transport::Method;
    using M = TdmNotasEntradaServer;
    // Created on the first call and shared by every instance. It holds member pointers and no
    // object, so it does not depend on which module asked first.
    static const transport::MethodTable table{
        Method("GetCommandTextsdsDepartamento", &M::GetCommandTextsdsDepartamento),
        Method("VerificaLog", &M::VerificaLog),
    };
    return table;
}

// Returns the statement as the dataset holds it at the time of the call, without opening the
// dataset. The text in the provider list limits the departments to those with IDENTIFICACAO B or T
// of one company and branch, and it comes back with its parameter names, not with values filled
// in.
std::string TdmNotasEntradaServer::GetCommandTextsdsDepartamento() { return Sds("sdsDepartamento").CommandText(); }

// Tells whether GMC_LOG has an entry for this identification and moment in the current company and
// branch. It only reads, so asking again changes nothing, and it does not reserve the entry: a
// caller that writes a log line after a false answer does so in a separate step.
bool TdmNotasEntradaServer::VerificaLog(const std::string& identificacao, const std::string& DtMovto) {
    // The text is converted before the query and goes to the database as a date value, so the
    // comparison does not depend on how the database would read a date text. A time in the text is
    // kept, because nothing here cuts the value down to the day, and the query compares for
    // equality.
    const kdt::TDateTime data = kdt::StrToDateTime(DtMovto);
    // count(*) gives one row even when nothing matches, so there is a number to read in both
    // cases: 0 entries give false, 3 give true. Without Aplicacao company and branch are 0 and the
    // query still runs, finding just entries stored under 0.
    return Db().Query(
                   "select count(*) from GMC_LOG where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "DTA_PROCESSO = :Data and IDENTIFICACAO = :Identificacao",
                   {{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0},
                    {"Revenda", Aplicacao ? Aplicacao->Revenda() : 0},
                    {"Data", db::Value::DateTime(data)},
                    {"Identificacao", identificacao}})
               .Scalar<int>() > 0;
}

}  // namespace dms
