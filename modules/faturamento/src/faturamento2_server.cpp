/*
 * Declares the data providers of a billing server module: each row names a provider and gives its
 * statement, or leaves that to the client, with its update flags and key fields. Description
 * gathers the rows once into a static module description. OnBound then attaches after-open
 * handlers to the datasets whose field flags are set on the columns returned, so these run when
 * the fields exist. Flags from either place steer which columns are written back and which ones
 * locate the row. OwnMethods joins two remote method tables, and the last function hands out the
 * session's instance.
 */
#include "dms/faturamento2_server.h"

#include <string>
#include <vector>

#include "dms/db/dataset.h"

namespace dms {

namespace {

// Shorthands that keep the provider table readable. With kWhereKeyOnly an update or delete finds
// its row by the key fields alone, so the key list of such a row has to identify exactly one
// record; a column missing from it could let one change reach several records.
constexpr unsigned kK = kWhereKeyOnly;
// A row may carry both a statement of its own and this flag; the client can then open it as
// declared or send another text, which should return the same key columns for updates to work.
constexpr unsigned kKC = kWhereKeyOnly | kClientStatement;
constexpr unsigned kKCQ = kWhereKeyOnly | kClientStatement | kQuotedNames;
// Leaves out kWhereKeyOnly; in this table it goes with rows that have no key list.
constexpr unsigned kAC = kClientStatement;

using Campos = std::vector<std::string>;

// Key lists used by more than one row, or by a row and a handler in OnBound, are named here so
// that both places stay equal. These vectors are filled during static initialisation and copied
// into the provider rows later, so Description must not be called from the initialiser of another
// static object, where they might still be empty.
const Campos kDadoAdicional{"EMPRESA", "REVENDA", "CONTATO", "ORIGEM"};
const Campos kCodFiscal{"EMPRESA", "REVENDA", "CODFISCAL_OPERACAO"};
const Campos kGnre{"EMPRESA", "REVENDA", "NUMERO_GNRE", "DTA_GNRE"};
const Campos kFormula{"EMPRESA", "REVENDA", "FORMULA"};
// Shared by the sales commission listing and its maintenance provider, which read the same
// FAT_COMISSAO_VENDAS table. The maintenance statement filters on these same thirteen columns, so
// a column added to the key belongs in that where clause as well.
const Campos kRefVendas{
    "EMPRESA", "REVENDA",    "CODFISCAL_OPERACAO", "GRUPO_DESCONTO", "TIPO_TRANSACAO", "CATEGORIA", "DEPARTAMENTO",
    "SECAO",   "MODALIDADE", "TIPO_ITEM",          "CATEGORIA_ITEM", "VEI_NOVO_USADO", "VENDEDOR"};
const Campos kRefMecanico{"EMPRESA", "REVENDA", "TIPO_OS", "CATEGORIA_OS", "CATEGORIA_SERVICO", "MECANICO"};
const Campos kRefChefia{"EMPRESA", "REVENDA",   "TIPO_FUNCIONARIO", "DEPARTAMENTO",
                        "SECAO",   "TIPO_ITEM", "CATEGORIA_ITEM",   "VEI_NOVO_USADO"};
// Serves dspRefCSTPisCofins and dspInfReg, two providers over the same table, so a change here
// alters how both write their rows.
const Campos kCstPisCofins{"EMPRESA",
                           "REVENDA",
                           "TIPO_TRANSACAO",
                           "CODFISCAL_OPERACAO",
                           "PESSOA_FISICA_JURIDICA",
                           "COM_SEM_BASE_PIS_COFINS",
                           "COM_SEM_VALOR_PIS_COFINS",
                           "POSICAO_FISCAL1",
                           "POSICAO_FISCAL2"};
// Marked after opening rather than in the provider rows, because the client's statement decides
// which of these columns come back.
const Campos kRemessa{"EMPRESA", "REVENDA", "TITULO", "DUPLICATA", "CLIENTE", "TIPO"};
// Joined or computed columns of the remittance result. An update that included them would name
// columns the title's own table need not have, so the handler in OnBound passes them as never
// written and also drops their required mark.
const Campos kRemessaNunca{"VAL_PAG", "NOME", "TOT_ACRESCIMOS", "TOT_DESCONTOS", "TOT_TITULO"};
// Used by the quoted-name client providers and by dspInscrEstadST; the state is part of the key
// because a branch can have one row per UF.
const Campos kEmpresaRevendaUF{"EMPRESA", "REVENDA", "UF"};

// The invoice line of an operation (header C by FATOPERACAO) for the
// commission values rows.
#define DMS_NOTA_DA_LINHA(T, A)                                                      \
    "from FAT_MOVIMENTO_CAPA C join " T " " A " on " A ".EMPRESA = C.EMPRESA and " A \
    ".REVENDA = C.REVENDA "                                                          \
    "and " A ".NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and " A                     \
    ".SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL "                                      \
    "and " A ".TIPO_TRANSACAO = C.TIPO_TRANSACAO and " A                             \
    ".CONTADOR = C.CONTADOR "                                                        \
    "where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.FATOPERACAO = :Operacao and " A ".ORDEM = :Ordem"

// Providers that run the client's statement.
std::vector<ProviderRow> ProvedoresDoCliente() {
    // These rows have no text of their own, except dspMovtoNotaCapa, whose declared statement
    // makes its parameters known before the client sends anything. The columns of the others are
    // known only once the client's statement has run, so nothing here may assume a particular
    // field.
    std::vector<ProviderRow> rows;
    for (
        const char* nome :
        {"dspNotaFiscal",     "dspTitulo",         "dspLancamentoContabil", "dspDadosCliente",     "dspOfiAtendimento",
         "dspEmiteDuplicata", "dspReimprimeNota",  "dspNotasIntegradas",    "dspConNotaFiscal",    "dspBuscaFormulario",
         "dspEmiteFatura",    "dspImportaTitulo",  "dspSintegraCapa",       "dspSintegraAux1",     "dspSintegraAux2",
         "dspConNotasDia",    "dspNotasFrete",     "dspPagamentosTitulo",   "dspComissao",         "dspLctoContabil",
         "dspTitulos",        "dspSintegraAux75P", "dspSintegraAux75V",     "dspConsulta",         "dspCAux",
         "dspAprovacoes",     "dspAuxNFe",         "dspAuxiliar2",          "dspRateioDespesaCon", "dspDesvVendedor1",
         "dspDesvVendedor2",  "dspRelCIAP",        "dspRelCIAP2",           "dspAuxCIAP",          "dspRegG125",
         "dspAuxiliar",       "dspAuxiliar1",      "dspCategoriaFiltro",    "dspCategoria",        "dspSintegraAux1V",
         "dspSintegraAux2V",  "dspNotasFreteV",    "dspSintegraCapaV",      "dspSintegraAux3P"}) {
        // No key list is given, so a provider that has to write rows back does not belong in this
        // loop; it needs a row of its own with keys, or a handler in OnBound.
        rows.push_back({nome, "", "", kAC});
    }
    // Declares the company and branch as its parameters.
    rows.push_back({"dspMovtoNotaCapa", "",
                    "select * from FAT_MOVIMENTO_CAPA where EMPRESA = :EMPRESA and REVENDA = :REVENDA", kAC});
    // Served by the dataset of dspAprovacoes.
    rows.push_back({"dspAuxSped", "sdsAprovacoes", "", kAC});
    // Bank remittance of titles: the joined and summed fields are never
    // written (their handler is set in OnBound).
    rows.push_back({"dspRemessaBanco", "", "", kKC});
    // Receives the same after-open handler as dspRemessaBanco, so the key and never-written
    // columns of the two remittances are maintained in one place.
    rows.push_back({"dspRemessaBancoVendor", "", "", kAC});
    // Unlike the rows above, these carry a key list although the statement comes from the client,
    // so a text sent for them should select EMPRESA, REVENDA and UF if its rows are to be written
    // back.
    for (const char* nome : {"dspClientesNFCupom", "dspClientesNota", "dspConta411", "dspTipoPagamento", "dspAuxCFOP"})
        rows.push_back({nome, "", "", kKCQ, kEmpresaRevendaUF});
    return rows;
}

// Builds the rows with a declared statement and then adds the client-driven ones. Some statements
// compare every key column with a value such as -1 that real rows are not expected to hold:
// dspFormaPagto opens with the table's columns and no records, ready for inserts, without loading
// the table. Several providers repeat a statement, such as dspFormulaComissao and dspOutraFormula
// or the three dspCamposObr ones, and need the same edit when the table changes.
std::vector<ProviderRow> Provedores() {
    // A row over a join also names its never-written columns and the one table that receives
    // updates, as dspObservacaoNota does with FAT_DADO_ADICIONAL; otherwise the looked-up names
    // would be treated as columns of that table. The dspBuscaValores rows return common names such
    // as VAL_TOTAL and VAL_DESCONTO from different line tables, with a literal 0 for amounts a
    // table does not supply, so renaming an alias affects its readers. For workshop parts the
    // total uses the quantity kept: 5 sold at 10 with 2 returned gives 30, and fully returned
    // parts are filtered out.
    std::vector<ProviderRow> rows{
        {"dspDadoAdicional", "",
         "select * from FAT_DADO_ADICIONAL where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato "
         "and ORIGEM = :Origem",
         kK, kDadoAdicional},
        // Only the keys are marked (OnBound); other fields keep the default flags.
        {"dspDadoAdicionalMovida", "",
         "select * from FAT_DADO_ADICIONAL where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato "
         "and ORIGEM = :Origem",
         kK},
        {"dspDadoAdicionalEmbalagem",
         "",
         "select * from FAT_DADOS_ADIC_EMBALAGEM where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
         ":Contato and ORIGEM = :Origem",
         kK,
         {"EMPRESA", "REVENDA", "CONTATO", "ORIGEM", "ID_EMBALAGEM"}},
        {"dspObservacaoNota",
         "",
         "select A.*, O.OBSERVACAO, T.NOME as NOME_TRANSPORTADOR from FAT_DADO_ADICIONAL A "
         "left join GER_OBSERVACAO_PADRAO O on O.EMPRESA = A.EMPRESA and O.REVENDA = A.REVENDA and "
         "O.OBSERVACAO_PADRAO = A.OBSERVACAO_PADRAO "
         "left join FAT_CLIENTE T on T.CLIENTE = A.TRANSPORTADOR "
         "where A.EMPRESA = :Empresa and A.REVENDA = :Revenda and A.CONTATO = :Contato and A.ORIGEM = :Origem",
         kK,
         kDadoAdicional,
         {"NOME_TRANSPORTADOR", "OBSERVACAO"},
         MissingKey::Skip,
         "FAT_DADO_ADICIONAL"},
        {"dspObservacaoNota2",
         "",
         "select A.*, O.OBSERVACAO, T.NOME as NOME_TRANSPORTADOR from FAT_DADO_ADICIONAL A "
         "left join GER_OBSERVACAO_PADRAO O on O.EMPRESA = A.EMPRESA and O.REVENDA = A.REVENDA and "
         "O.OBSERVACAO_PADRAO = A.OBSERVACAO_PADRAO "
         "left join FAT_CLIENTE T on T.CLIENTE = A.TRANSPORTADOR "
         "where A.EMPRESA = :Empresa and A.REVENDA = :Revenda and A.CONTATO = :Contato",
         kK,
         kDadoAdicional,
         {"NOME_TRANSPORTADOR", "OBSERVACAO"},
         MissingKey::Skip,
         "FAT_DADO_ADICIONAL"},
        {"dspConCodFiscalOper", "",
         "select * from FAT_CODFISCAL_OPERACAO where EMPRESA = :EMPRESA and REVENDA = :REVENDA and "
         "CODFISCAL_OPERACAO = :CODIGO_FISCAL",
         kKC, kCodFiscal},
        {"dspCodFiscalOperacao2", "",
         "select * from FAT_CODFISCAL_OPERACAO where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by "
         "CODFISCAL_OPERACAO",
         kK, kCodFiscal},
        {"dspFormaPagto",
         "",
         "select * from OFI_FORMA_PAGAMENTO where EMPRESA = -1 and REVENDA = -1 and CONTATO = -1 and CONTADOR = -1 "
         "and CONDICAO = -1 and NRO_DIAS = -1",
         kK,
         {"EMPRESA", "REVENDA", "CONTATO", "CONTADOR", "CONDICAO", "NRO_DIAS"}},
        {"dspFormaPagtoOS",
         "",
         "select * from OFI_FORMA_PAGAMENTO_OS where EMPRESA = -1 and REVENDA = -1 and NRO_OS = -1 and "
         "TIPO_SERVICO_OS = '' and CONDICAO = -1 and NRO_DIAS = -1 and ORIGEM = ''",
         kK,
         {"EMPRESA", "REVENDA", "NRO_OS", "TIPO_SERVICO_OS", "CONDICAO", "NRO_DIAS", "ORIGEM"}},
        {"dspVendedorNota", "",
         "select V.VENDEDOR, V.NOME, N.TIPO_VENDEDOR from FAT_NOTAS_VENDEDOR N join FAT_VENDEDOR V on V.EMPRESA = "
         "N.EMPRESA and V.REVENDA = N.REVENDA and V.VENDEDOR = N.VENDEDOR where N.EMPRESA = :EMPRESA and N.REVENDA = "
         ":REVENDA and N.NUMERO_NOTA_FISCAL = :NOTA and N.SERIE_NOTA_FISCAL = :SERIE and N.TIPO_TRANSACAO = "
         ":TRANSACAO and N.CONTADOR = :CONTADOR"},
        {"dspVendedores",
         "",
         "select * from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda order by VENDEDOR",
         kK,
         {"EMPRESA", "REVENDA", "VENDEDOR"}},
        {"dspConVendedores", "", "select * from FAT_VENDEDOR where EMPRESA > 0", kK},
        {"dspSerieNota", "",
         "select SERIE from GER_FORMULARIO_CAPA where EMPRESA = :EMPRESA and FORMULARIO = :FORMULARIO and "
         "TIPO_FORMULARIO = 'NF'",
         kAC},
        {"dspSintegraGNRE", "",
         "select * from FAT_SINTEGRA_GNRE where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by DTA_GNRE", kKC,
         kGnre},
        {"dspConSintegraGNRE", "",
         "select * from FAT_SINTEGRA_GNRE where EMPRESA = :EMPRESA and REVENDA = :REVENDA and DTA_GNRE between "
         ":DATAINI and :DATAFIM order by DTA_GNRE",
         kKC, kGnre},
        {"dspImpressoraFiscal",
         "",
         "select * from FAT_IMPRESSORA_FISCAL where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by IMPRESSORA",
         kK,
         {"EMPRESA", "REVENDA", "IMPRESSORA"}},
        {"dspRefCruzadaAliq",
         "",
         "select * from FAT_IMP_FISCAL_REFERENCIA where EMPRESA = :EMPRESA and REVENDA = :REVENDA",
         kK,
         {"EMPRESA", "REVENDA", "IMPRESSORA", "POSICAO_IMPRESSORA"}},
        {"dspImpFiscalAliq",
         "",
         "select * from FAT_IMP_FISCAL_ALIQUOTA where EMPRESA = :EMPRESA and REVENDA = :REVENDA",
         kK,
         {"EMPRESA", "REVENDA", "IMPRESSORA", "POSICAO_IMPRESSORA", "CODIGO_TRIBUTACAO"}},
        {"dspReducaoZ",
         "",
         "select * from FAT_IMP_FISCAL_REDUCAOZ where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by "
         "IMPRESSORA, DTA_REDUCAO",
         kK,
         {"EMPRESA", "REVENDA", "IMPRESSORA", "DTA_REDUCAO"}},
        {"dspReducaoBase",
         "",
         "select * from FAT_IMP_FISCAL_BASE where EMPRESA = :EMPRESA and REVENDA = :REVENDA and IMPRESSORA = "
         ":IMPRESSORA and DTA_REDUCAO = :DTA_REDUCAO",
         kK,
         {"EMPRESA", "REVENDA", "IMPRESSORA", "POSICAO_IMPRESSORA", "DTA_REDUCAO"}},
        {"dspReducaoST",
         "",
         "select * from FAT_IMP_FISCAL_REDZ_ST where EMPRESA = :EMPRESA and REVENDA = :REVENDA and IMPRESSORA = "
         ":IMPRESSORA and DTA_REDUCAO = :DTA_REDUCAO",
         kK,
         {"EMPRESA", "REVENDA", "IMPRESSORA", "POSICAO_IMPRESSORA", "DTA_REDUCAO", "CODFISCAL_OPERACAO_ST"}},
        {"dspImpFiscal", "",
         "select Z.* from FAT_IMPRESSORA_FISCAL I join FAT_IMP_FISCAL_REDUCAOZ Z on Z.EMPRESA = I.EMPRESA and "
         "Z.REVENDA = I.REVENDA and Z.IMPRESSORA = I.IMPRESSORA where I.EMPRESA = :EMPRESA and I.REVENDA = :REVENDA "
         "and Z.DTA_REDUCAO between :DATAINI and :DATAFIM order by Z.IMPRESSORA, Z.DTA_REDUCAO",
         kAC},
        {"dspImpImpFiscal", "",
         "select Z.IMPRESSORA, Z.DTA_REDUCAO, B.POSICAO_IMPRESSORA, A.CODIGO_TRIBUTACAO from FAT_IMPRESSORA_FISCAL I "
         "join FAT_IMP_FISCAL_REDUCAOZ Z on Z.EMPRESA = I.EMPRESA and Z.REVENDA = I.REVENDA and Z.IMPRESSORA = "
         "I.IMPRESSORA "
         "join FAT_IMP_FISCAL_BASE B on B.EMPRESA = :EMPRESA and B.REVENDA = Z.REVENDA and B.IMPRESSORA = "
         "Z.IMPRESSORA and B.DTA_REDUCAO = Z.DTA_REDUCAO "
         "left join FAT_IMP_FISCAL_ALIQUOTA A on A.EMPRESA = B.EMPRESA and A.REVENDA = B.REVENDA and A.IMPRESSORA = "
         "B.IMPRESSORA and A.POSICAO_IMPRESSORA = B.POSICAO_IMPRESSORA "
         "where I.EMPRESA = :ENPRESA and I.REVENDA = :REVENDA and I.IMPRESSORA = :IMPRESSORA and Z.DTA_REDUCAO = "
         ":DATA order by B.POSICAO_IMPRESSORA",
         kAC},
        {"dspFormulaComissao", "",
         "select * from FAT_FORMULA_COMISSAO where EMPRESA = :Empresa and REVENDA = :Revenda order by FORMULA", kK,
         kFormula},
        {"dspOutraFormula", "",
         "select * from FAT_FORMULA_COMISSAO where EMPRESA = :Empresa and REVENDA = :Revenda order by FORMULA", kK,
         kFormula},
        {"dspLinhaFormula",
         "",
         "select * from FAT_LINHA_FORMULA_COMIS where EMPRESA = :Empresa and REVENDA = :Revenda and FORMULA = "
         ":Formula order by SEQUENCIA",
         kK,
         {"EMPRESA", "REVENDA", "FORMULA", "SEQUENCIA"}},
        {"dspCalcComisVendas", "",
         "select * from FAT_LINHA_FORMULA_COMIS where EMPRESA = :Empresa and REVENDA = :Revenda and FORMULA = "
         ":Formula",
         kAC},
        {"dspRefCruzVendas", "", "select * from FAT_COMISSAO_VENDAS where EMPRESA = :Empresa and REVENDA = :Revenda",
         kK, kRefVendas},
        {"dspRefCruzMecanico", "",
         "select * from FAT_COMISSAO_MECANICO where EMPRESA = :Empresa and REVENDA = :Revenda", kK, kRefMecanico},
        {"dspRefCruzChefia", "", "select * from FAT_COMISSAO_CHEFIA where EMPRESA = :Empresa and REVENDA = :Revenda",
         kK, kRefChefia},
        {"dspMntRefCruzVendas", "",
         "select * from FAT_COMISSAO_VENDAS where EMPRESA = -1 and REVENDA = -1 and CODFISCAL_OPERACAO = -1 and "
         "GRUPO_DESCONTO = '' and TIPO_TRANSACAO = '' and CATEGORIA = -1 and DEPARTAMENTO = -1 and SECAO = -1 and "
         "MODALIDADE = '' and TIPO_ITEM = '' and CATEGORIA_ITEM = -1 and VEI_NOVO_USADO = '' and VENDEDOR = -1",
         kKC, kRefVendas},
        {"dspMntRefCruzMecanico", "",
         "select * from FAT_COMISSAO_MECANICO where EMPRESA = -1 and REVENDA = -1 and TIPO_OS = -1 and CATEGORIA_OS "
         "= -1 and CATEGORIA_SERVICO = -1 and MECANICO = -1",
         kKC, kRefMecanico},
        {"dspMntRefCruzChefia", "",
         "select * from FAT_COMISSAO_CHEFIA where EMPRESA = -1 and REVENDA = -1 and TIPO_FUNCIONARIO = '' and "
         "DEPARTAMENTO = -1 and SECAO = -1 and TIPO_ITEM = '' and CATEGORIA_ITEM = -1 and VEI_NOVO_USADO = ''",
         kKC, kRefChefia},
        {"dspBuscaValoresP", "",
         "select I.VAL_CUSTO_MEDIO as VAL_CUSTO, I.VAL_CUSTO_REPOSICAO, I.VAL_TOTAL_REAL_ITEM as VAL_TOTAL, "
         "I.VAL_DEVERIA, 0 as VAL_COMPRA, I.VAL_FRETE, I.VAL_SEGURO, I.VAL_DESCONTO, I.VAL_ICMS, I.VAL_PIS, "
         "I.VAL_COFINS, I.VAL_ENCARGOS_FINANCEIROS, 0 as COMISSAO, I.VAL_DESCONTO_FRANQUIA " DMS_NOTA_DA_LINHA(
             "FAT_MOVIMENTO_ITEM", "I"),
         kAC},
        {"dspBuscaValoresM", "",
         "select 0 as VAL_CUSTO, 0 as VAL_CUSTO_REPOSICAO, S.VAL_REAL_TOTAL as VAL_TOTAL, S.VAL_DEVERIA, 0 as "
         "VAL_COMPRA, 0 as VAL_FRETE, 0 as VAL_SEGURO, S.VAL_DESCONTO, S.VAL_ICMS, S.VAL_PIS, S.VAL_COFINS, 0 as "
         "VAL_ENCARGOS_FINANCEIROS, 0 as COMISSAO, S.VAL_DESCONTO_FRANQUIA " DMS_NOTA_DA_LINHA("FAT_MOVIMENTO_SERVICO",
                                                                                               "S"),
         kAC},
        {"dspBuscaValoresL", "",
         "select L.VAL_TOTAL_NOTA_ITEM as VAL_CUSTO, L.VAL_TOTAL_NOTA_ITEM as VAL_CUSTO_REPOSICAO, "
         "L.VAL_TOTAL_NOTA_ITEM as VAL_TOTAL, L.VAL_TOTAL_NOTA_ITEM as VAL_DEVERIA, 0 as VAL_COMPRA, L.VAL_FRETE, "
         "L.VAL_SEGURO, L.VAL_DESCONTO, L.VAL_ICMS, L.VAL_PIS, L.VAL_COFINS, C.VAL_ENCARGOS_FINANCEIROS, "
         "C.TOT_NOTA_FISCAL, 0 as COMISSAO, 0 as VAL_DESCONTO_FRANQUIA " DMS_NOTA_DA_LINHA("FAT_MOVIMENTO_DESC_LIVRE",
                                                                                           "L"),
         kAC},
        {"dspBuscaValoresV", "",
         "select V.VAL_CUSTO, 0 as VAL_CUSTO_REPOSICAO, V.VAL_TOTAL, V.VAL_DEVERIA, V.VAL_OPCIONAIS, V.VAL_FRETE, "
         "V.VAL_SEGURO, V.VAL_DESCONTO, V.VAL_ICMS, V.VAL_PIS, V.VAL_COFINS, V.VAL_ENCARGOS_FINANCEIROS, V.VEICULO, "
         "0 as VAL_DESCONTO_FRANQUIA " DMS_NOTA_DA_LINHA("FAT_MOVIMENTO_VEICULO", "V"),
         kAC},
        {"dspBuscaValoresHonda", "",
         "select S.VAL_SERVICO * S.QUANTIDADE as VAL_TOTAL, S.VAL_DESCONTO, S.VAL_DESCONTO_FRANQUIA from "
         "OFI_ORDEM_SERVICO O join OFI_SERVICO_OS S on S.EMPRESA = O.EMPRESA and S.REVENDA = O.REVENDA and S.NRO_OS "
         "= O.NRO_OS where O.EMPRESA = :Empresa and O.REVENDA = :Revenda and O.NRO_OS = :NroOS",
         kAC},
        {"dspBuscaValoresTorvane", "",
         "select P.VAL_UNITARIO * (P.QUANTIDADE - P.QTD_DEVOLVIDA) as VAL_TOTAL, P.VAL_DESCONTO, "
         "P.VAL_DESCONTO_FRANQUIA from OFI_ORDEM_SERVICO O join OFI_PECA_OS P on P.EMPRESA = O.EMPRESA and P.REVENDA "
         "= O.REVENDA and P.NRO_OS = O.NRO_OS where O.EMPRESA = :Empresa and O.REVENDA = :Revenda and O.NRO_OS = "
         ":NroOS and P.VENDEDOR = :Vendedor and P.NRO_LANCAMENTO_SOL = :NroLancamento and P.NRO_SOLICITACAO = "
         ":NroSolicitacao and P.QUANTIDADE - P.QTD_DEVOLVIDA > 0",
         kAC},
        {"dspComissaoVariavel",
         "",
         "select * from FAT_COMISSAO where EMPRESA = :Empresa and REVENDA = :Revenda order by COD_COMISSAO",
         kK,
         {"EMPRESA", "REVENDA", "COD_COMISSAO"}},
        {"dspConComissaoVariavel", "",
         "select * from FAT_COMISSAO where EMPRESA = :Empresa and REVENDA = :Revenda order by COD_COMISSAO", kK},
        {"dspComissaoSequencia",
         "",
         "select * from FAT_COMISSAO_VARIAVEL where EMPRESA = :Empresa and REVENDA = :Revenda and COD_COMISSAO = "
         ":CodComissao order by SEQUENCIA",
         kK,
         {"EMPRESA", "REVENDA", "COD_COMISSAO", "SEQUENCIA"}},
        {"dspRateioDespesa",
         "",
         "select * from FAT_RATEIO_DESPESA where EMPRESA = :EMPRESA and REVENDA = :REVENDA and CONTATO = :CONTATO "
         "and ORIGEM = :ORIGEM order by CENTRO_CUSTO",
         kK,
         {"EMPRESA", "REVENDA", "CONTATO", "CENTRO_CUSTO", "SEQUENCIA"}},
        {"dspProcessoDespesa",
         "",
         "select * from FAT_PROCESSO_DESPESA where EMPRESA > 0",
         kKC,
         {"EMPRESA", "REVENDA", "NRO_PROCESSO"}},
        {"dspConProcessoDespesa", "",
         "select * from FAT_PROCESSO_DESPESA where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_PROCESSO = "
         ":NroProcesso",
         kAC},
        {"dspConTipoTransacao",
         "",
         "select * from FAT_TIPO_TRANSACAO where TIPO_TRANSACAO is not null",
         kK,
         {"TIPO_TRANSACAO"}},
        {"dspMovtoNotaVeiculo",
         "",
         "select * from FAT_MOVIMENTO_VEICULO where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by "
         "NUMERO_NOTA_FISCAL, ORDEM",
         kKC,
         {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "CONTADOR", "TIPO_TRANSACAO", "ORDEM"}},
        {"dspVeiculo",
         "",
         "select * from VEI_VEICULO where EMPRESA = :Empresa and VEICULO = :Veiculo",
         kK,
         {"EMPRESA", "VEICULO"}},
        // Only the keys are written (handler in OnBound).
        {"dspRefPoliticaCond",
         "",
         "select P.*, C.DES_CONDICAO, C.NROPAGAMENTOS, C.PERACRESCIMO, C.PERDESCONTO from FAT_POLITICA_CONDICAO P "
         "join FAT_CONDICAO_PAGAMENTO C on C.EMPRESA = P.EMPRESA and C.CONDICAO = P.CONDICAO where P.EMPRESA = "
         ":EMPRESA and P.POLITICA = :POLITICA",
         kK,
         {},
         {},
         MissingKey::Skip,
         "FAT_POLITICA_CONDICAO"},
        {"dspVenRegTipoFrota",
         "",
         "select R.*, T.DESCRICAO from FAT_REG_VEN_TIPO_FROTA R join OFI_TIPO_FROTA T on T.EMPRESA = R.EMPRESA and "
         "T.REVENDA = R.REVENDA and T.TIPO_FROTA = R.TIPO_FROTA where R.EMPRESA = :EMPRESA and R.REVENDA = :REVENDA "
         "and R.VENDEDOR = :VENDEDOR and R.REGIAO = :REGIAO",
         kKC,
         {},
         {},
         MissingKey::Skip,
         "FAT_REG_VEN_TIPO_FROTA"},
        {"dspTipoFrotaDisp", "",
         "select T.* from OFI_TIPO_FROTA T where T.EMPRESA = :EMPRESA and T.REVENDA = :REVENDA and not exists "
         "(select 1 from FAT_REG_VEN_TIPO_FROTA R where R.EMPRESA = T.EMPRESA and R.REVENDA = T.REVENDA and "
         "R.VENDEDOR = :VENDEDOR and R.REGIAO = :REGIAO and R.TIPO_FROTA = T.TIPO_FROTA)",
         kKC},
        {"dspTipoFrota", "", "select TIPO_FROTA, DESCRICAO from OFI_TIPO_FROTA", kK},
        {"dspInutilizaNroNFe",
         "",
         "select * from FAT_INUTILIZA_NUMEROS_NFE where EMPRESA = :Empresa and REVENDA = :revenda order by ANO, "
         "MODELO, SERIE, NRO_INICIAL",
         kK,
         {"EMPRESA", "REVENDA", "ANO", "MODELO", "SERIE", "NRO_INICIAL", "NRO_FINAL"}},
        {"dspCodigoContabil", "",
         "select * from FAT_CODIGO_CONTABIL where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by CODIGO_CONTABIL",
         kK},
        {"dspInscrEstadST", "",
         "select * from GER_INSCR_ESTADUAL_ST where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by UF", kK,
         kEmpresaRevendaUF},
        {"dspModeloNFUsoFiscal",
         "",
         "select * from FAT_MODELO_NF_USOFISCAL order by COD_MODELO_NF_USOFISCAL",
         kK,
         {"COD_MODELO_NF_USOFISCAL"}},
        {"dspCamposObr", "", "select * from FAT_CAMPOS_OBRIGATORIOS where TABELA = :TABELA", kK},
        {"dspCamposObrPF", "", "select * from FAT_CAMPOS_OBRIGATORIOS where TABELA = :TABELA", kK},
        {"dspCamposObrPJ", "", "select * from FAT_CAMPOS_OBRIGATORIOS where TABELA = :TABELA", kK},
        // Only the keys are marked (OnBound).
        {"dspParametro", "", "select * from FAT_PARAMETRO where EMPRESA = :EMPRESA and REVENDA = :REVENDA", kK},
        {"dspRefCSTPisCofins", "",
         "select * from FAT_CST_PIS_COFINS where EMPRESA = :Empresa and REVENDA = :revenda order by TIPO_TRANSACAO",
         kKC, kCstPisCofins},
        {"dspInfReg", "", "select * from FAT_CST_PIS_COFINS where EMPRESA = :Empresa and REVENDA = :Revenda", kKC,
         kCstPisCofins},
        {"dspInfRegCSTCTB",
         "",
         "select * from FAT_CST_PISCOF_CTB where EMPRESA = :Empresa and REVENDA = :Revenda",
         kKC,
         {"EMPRESA", "REVENDA", "CONTA", "NATUREZA"}},
        {"dspImpostoNcmNbs",
         "",
         "select * from FAT_IMPOSTO_NCM_NBS where TABELA_NCM_NBS <> -1 order by UF, TABELA_NCM_NBS, CODIGO_NCM_NBS",
         kKC,
         {"UF", "TABELA_NCM_NBS", "CODIGO_NCM_NBS"}},
        {"dspRefNCMCodTribCFOP",
         "",
         "select * from FAT_REF_NCM_COD_TRIB where EMPRESA = :Empresa and REVENDA = :revenda order by "
         "TIPO_TRANSACAO, NCM_INICIAL",
         kKC,
         {"EMPRESA", "REVENDA", "NCM_INICIAL", "NCM_FINAL", "TIPO_TRANSACAO", "CATEGORIA", "UF", "CODFISCAL_OPERACAO",
          "COD_TRIBUTACAO_ORI"}},
        // Keys marked in OnBound (ORIGEM_VALOR joins them when REG_SPED is read).
        {"dspEFDTab511", "", "select * from EFD_TABELA_511", kKC},
        {"dspImpostos",
         "",
         "select * from FAT_MOVIMENTO_IMPOSTOS where EMPRESA = :Empresa and REVENDA = :Revenda and "
         "NUMERO_NOTA_FISCAL = :NumeroNota and SERIE_NOTA_FISCAL = :SerieNota and TIPO_TRANSACAO = :TipoTransacao "
         "and CONTADOR = :Contador",
         kK,
         {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR", "ORDEM_ITEM",
          "ORDEM_SERVICO", "ORDEM_DESC_LIVRE", "ORDEM_VEICULO"}},
        {"dspCFeSATC860", "",
         "select COD_MODELO_NF_USOFISCAL, SERIE_CFE_SAT, DTA_DOCUMENTO, min(NUMERO_CFE_SAT) as DOC_INI, "
         "max(NUMERO_CFE_SAT) as DOC_FIM from FAT_MOVIMENTO_CAPA where EMPRESA = :EMPRESA and REVENDA = :REVENDA and "
         "COD_MODELO_NF_USOFISCAL = '59' and DTA_DOCUMENTO between :DATAINI and :DATAFIM and NFE_PROTOCOLO_CANCEL is "
         "null and INTEGRA_SPED_PIS_COFINS = 'S' group by COD_MODELO_NF_USOFISCAL, SERIE_CFE_SAT, DTA_DOCUMENTO "
         "order by SERIE_CFE_SAT, DTA_DOCUMENTO",
         kAC},
    };
    // The temporary vector lives until the loop ends, so its rows can be moved out instead of
    // copied. They follow the declared rows; a provider name should appear in only one of the two
    // lists, since datasets are later looked up by name.
    for (ProviderRow& r : ProvedoresDoCliente()) rows.push_back(std::move(r));
    return rows;
}

#undef DMS_NOTA_DA_LINHA

// Marks the keys present in the result and leaves every other field's flags
// as the data access layer set them.
void SoAsChaves(db::SQLDataSet& sds, const Campos& chaves) {
    // Sets the complete flag value instead of adding to it, so earlier flags of a key field are
    // replaced. A key absent from the result is passed over without error, which lets the same
    // list serve a narrower statement; the row then has an incomplete key, and updates by key need
    // the full one. The dataset has to be open, because its fields come from the result.
    for (const auto& nome : chaves)
        if (db::Field* f = sds.FindField(nome)) f->SetProviderFlags(db::pfInUpdate | db::pfInWhere | db::pfInKey);
}

// Only the keys are written: every other field loses its flags and is not
// required.
void SoGravaAsChaves(db::SQLDataSet& sds, const Campos& chaves) {
    // Every field is cleared first and the keys are marked afterwards; in the opposite order the
    // loop would wipe the key flags too. It suits link tables whose result also shows descriptions
    // from a joined table: for POLITICA, EMPRESA, CONDICAO and DES_CONDICAO, the first three end
    // up written and DES_CONDICAO is only displayed.
    for (std::size_t i = 0; i < sds.FieldCount(); ++i) {
        sds.FieldByIndex(i).SetProviderFlags(0);
        // Without this, a new row could be refused for a displayed column that nobody fills in.
        // The keys lose the mark as well and SoAsChaves does not restore it, so an empty key is no
        // longer caught at this point.
        sds.FieldByIndex(i).SetRequired(false);
    }
    SoAsChaves(sds, chaves);
}

}  // namespace

// The description is a function-local static: Provedores runs on the first call only, and later
// calls return the same object, so the reference stays valid until the program ends. Changing a
// provider at run time is therefore not possible through this function; differences that depend on
// the opened result belong in OnBound.
const ModuleDescription& TdmFaturamento2Server::Description() {
    // The named members must stay in the order in which ModuleDescription declares them, as the
    // language requires for designated initialisers. The entries in dataSets are datasets without
    // a provider row, listed by name so that they exist in the module too.
    static const ModuleDescription description{
        .moduleClass = "TdmFaturamento2Server",
        .serverClass = "DSServerClassDMFaturamento2",
        .registeredUnder = "ListofdmFaturamento2Server",
        .statementStore = true,
        .branch = AdapterBranch::One,
        .providers = Provedores(),
        .dataSets = {{"sdsBux", ""},
                     {"sdsCux", ""},
                     {"sdsConsultaLoc", ""},
                     {"sdsConsultaLoc1", ""},
                     {"sdsCalcComisVendasLoc", ""},
                     {"sdsCon", ""},
                     {"sdsConNota", ""},
                     {"sdsAux", ""},
                     {"sdsAuxSped", ""},
                     {"sdsExecLoc", ""}},
    };
    return description;
}

// Handlers are attached by dataset name, the provider's name with sds in place of dsp, so renaming
// a provider in the table means renaming it here. They work on the dataset passed to them and
// capture nothing, so they keep no state between openings; each opening marks the fields again,
// which matters where another statement may have changed the columns.
void TdmFaturamento2Server::OnBound() {
    Sds("sdsDadoAdicionalMovida").SetAfterOpen([](db::SQLDataSet& s) { SoAsChaves(s, kDadoAdicional); });
    Sds("sdsParametro").SetAfterOpen([](db::SQLDataSet& s) { SoAsChaves(s, {"EMPRESA", "REVENDA"}); });
    // The condition's description, number of payments and percentages come from
    // FAT_CONDICAO_PAGAMENTO and are there to be shown. Clearing them keeps an insert into
    // FAT_POLITICA_CONDICAO down to the three columns that link a condition to a policy.
    Sds("sdsRefPoliticaCond").SetAfterOpen([](db::SQLDataSet& s) {
        SoGravaAsChaves(s, {"POLITICA", "EMPRESA", "CONDICAO"});
    });
    // The same treatment for fleet types linked to a seller and region: DESCRICAO comes from
    // OFI_TIPO_FROTA and must not reach the insert. Linking a type writes these five columns,
    // after which dspTipoFrotaDisp no longer lists it, because that statement returns only types
    // without such a link.
    Sds("sdsVenRegTipoFrota").SetAfterOpen([](db::SQLDataSet& s) {
        SoGravaAsChaves(s, {"EMPRESA", "REVENDA", "VENDEDOR", "REGIAO", "TIPO_FROTA"});
    });
    Sds("sdsTipoFrotaDisp").SetAfterOpen([](db::SQLDataSet& s) { sdsPadraoAfterOpen(s); });
    Sds("sdsTipoFrota").SetAfterOpen([](db::SQLDataSet& s) { sdsPadraoAfterOpen(s); });
    // Both remittance datasets take the client's text, so the handler is written against column
    // names and tolerates a result that lacks some of them.
    for (const char* sds : {"sdsRemessaBanco", "sdsRemessaBancoVendor"}) {
        Sds(sds).SetAfterOpen([](db::SQLDataSet& s) {
            // Skip lets a statement leave out a key column without failing the opening. The
            // never-written list goes along in the same call, so that totals such as TOT_TITULO
            // are kept out of the update while the title's own columns can still change.
            MarcaChaves(s, kRemessa, MissingKey::Skip, kRemessaNunca);
            // Not writing a column does not by itself stop it from being demanded when a row is
            // posted, so the required mark is removed separately. FindField answers null for a
            // column the statement did not select, and that name is skipped.
            for (const auto& nome : kRemessaNunca)
                if (db::Field* f = s.FindField(nome)) f->SetRequired(false);
        });
    }
    // EFD table 511: with REG_SPED in the result, ORIGEM_VALOR belongs to the
    // key and must be there.
    Sds("sdsEFDTab511").SetAfterOpen([](db::SQLDataSet& s) {
        // No MissingKey choice is passed here, unlike the remittance call, so an absent key gets
        // MarcaChaves' default treatment. The start of validity is part of the key because the
        // same code can recur for a state with different periods.
        MarcaChaves(s, {"UF", "CODIGO_TAB_511", "CODIGO_LIVROFISCAL", "DTA_VALIDADE_INI"});
        // The presence of REG_SPED tells which form of the table is in use. FieldByName is used on
        // purpose in place of FindField: a result with REG_SPED but without ORIGEM_VALOR should
        // fail at opening, not later update rows by an incomplete key. It runs after MarcaChaves
        // so that these flags are the last ones set.
        if (s.FindField("REG_SPED"))
            s.FieldByName("ORIGEM_VALOR").SetProviderFlags(db::pfInUpdate | db::pfInWhere | db::pfInKey);
    });
}

const transport::MethodTable& TdmFaturamento2Server::OwnMethods() {
    // Joined once, on the first call, from the document methods and the commission methods. Their
    // addresses are taken, so both functions have to return references to tables that outlive the
    // call, not temporaries. A new remote method is added to one of those two tables and appears
    // here without further change.
    static const transport::MethodTable table =
        transport::MethodTable::Join({&MetodosDocumentos(), &MetodosComissao()});
    return table;
}

// Gives the instance that belongs to the current session, so the result should be asked for where
// it is needed and not kept for use by another session.
TdmFaturamento2Server* RetornadmFaturamento2Server() { return TdmFaturamento2Server::OfSession(); }

}  // namespace dms
