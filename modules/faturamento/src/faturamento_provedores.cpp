// The providers of the billing registry module: customers and their details,
// payment conditions and cash, salespeople, regions and teams, fiscal codes
// and references, invoices, agreements, expense processes and approval
// policies, and the providers that run the client's own statement.
#include <string>
#include <vector>

#include "dms/faturamento_server.h"

namespace dms {

namespace {

// Update modes: rows located by their keys (kChave...) or by all fields
// (kTodos..., and rows that name no mode); ...Cliente: the client may send
// its statement; ...Aspas: quoted names.
constexpr unsigned kChave = kWhereKeyOnly;
// The two bits answer separate questions: kWhereKeyOnly settles how an update finds its row,
// kClientStatement who may supply the select. A row in this mode still carries a statement of its
// own, and its key fields have to be among the columns of whatever statement the client sends, or
// an update has no key values to locate the row by.
constexpr unsigned kChaveCliente = kWhereKeyOnly | kClientStatement;
// Used by dspPagamentos alone, whose key has six fields. That key runs down to CONTADOR, CONDICAO
// and NRO_DIAS because one contact can have several payment lines, and the statement filters by
// company, branch and contact only.
constexpr unsigned kChaveClienteAspas = kWhereKeyOnly | kClientStatement | kQuotedNames;
// There is no flag for locating rows by all fields: the mode is expressed by leaving kWhereKeyOnly
// out. For that reason the rows that use it give no key list. Adding kWhereKeyOnly to one of them
// would also mean adding its keys.
constexpr unsigned kTodosCliente = kClientStatement;
// Same as kTodosCliente plus quoted names, and likewise without keys. Only the second loop at the
// end of FaturamentoCadastrosProvedores uses it.
constexpr unsigned kTodosClienteAspas = kClientStatement | kQuotedNames;

using Chaves = std::vector<std::string>;

// Key of tables addressed by company and branch alone, used by dspTolerancia and dspNroLivros. It
// holds the same two fields their statements filter by, so an update through them cannot tell
// apart two rows of the same branch; a table with several rows for each branch needs a longer key.
const Chaves kEmpresaRevenda{"EMPRESA", "REVENDA"};
// Payment conditions are keyed by company without the branch, so a change made through one of
// these providers applies to the condition for the whole company. Adding REVENDA here would not
// match the statements, which filter by EMPRESA and at most CONDICAO.
const Chaves kCondicao{"EMPRESA", "CONDICAO"};
// Shared by dspVendedor, dspVendedorA and dspCadVendedor, which read the same table with different
// filters or columns. The branch is part of the key, so the same VENDEDOR number in two branches
// means two rows. dspCadVendedor also selects ATIVO_INVERTIDO, a computed column that it names in
// an extra list after the keys: ATIVO 'N' gives 'S', and anything else, null included, gives 'N'.
const Chaves kVendedor{"EMPRESA", "REVENDA", "VENDEDOR"};
// An invoice header is identified by six fields, not by its number alone: the same number may
// appear under another series, transaction type or counter. With key-only updates, dropping one of
// these fields could make a change to one invoice reach another that shares the rest.
const Chaves kNota{"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR"};
const Chaves kNotaOrdem{"EMPRESA",  "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO",
                        "CONTADOR", "ORDEM"};
// Key of a condition allowed for an operation. dspOperCondicao filters by all five fields and so
// asks for one exact row, while dspOperCondicoes filters by the first three and sorts by the other
// two, CONDICAO and CONTADOR, which tell its rows apart.
const Chaves kOperCondicao{"EMPRESA", "REVENDA", "OPERACAO", "CONDICAO", "CONTADOR"};
// Used by the three dspPolAlcada providers, which read one table at different levels. ALCADA has
// to stay in the key: the same role may appear at levels 1 and 2 of one cost centre, and a
// key-only update through dspPolAlcada1 would otherwise touch the level 2 row too. DES_CARGO comes
// from a join and is no part of the key.
const Chaves kPolitica{"EMPRESA", "REVENDA", "CENTRO_CUSTO", "ALCADA", "CARGO"};

// Default statement of dspCondicaoPagto, dspRefCondicaoPagto and dspConCondicaoPagto, all of which
// let the client replace it. dspCondicaoUmPagto lists conditions too, but leaves out those with
// more than one row in FAT_CONDICAO_DIAS: a condition with 30 and 60 days is dropped, while one
// with 30 days only, or with no day rows at all, stays. It names the company twice, as Empresa1
// and Empresa2, and both need the same value for the answer to make sense.
const char* const kCondicoes = "select * from FAT_CONDICAO_PAGAMENTO where EMPRESA = :Empresa order by CONDICAO";
// Both fields of kCondicao are filtered, so this reads a single condition and needs no ordering.
// dspBuscaCondicao and dspCondicaoPgto use it without kClientStatement. To total the instalments
// of the same condition, dspSomaQtdeDias aggregates without grouping, so it returns one row even
// when there are no day rows: NROPARCELAS is then 0 and TOTAMOR is null, not 0.
const char* const kUmaCondicao =
    "select * from FAT_CONDICAO_PAGAMENTO where EMPRESA = :Empresa and CONDICAO = :Condicao";
// Lists inactive salespeople as well. dspVendedorA is the narrower list: it keeps ATIVO = 'S' and
// leaves out the salesperson passed as :Vendedor. If that parameter is null, the <> comparison is
// true for no row and the list comes back empty, so a caller that wants nobody excluded has to
// pass a number that is not in use.
const char* const kVendedores =
    "select * from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda order by VENDEDOR";
// Includes the types marked as inactive for queries. dspTipoTransacaoA hides those, and tests
// INATIVO_CONSULTAS for null beside 'N' because null = 'N' is not true in SQL: without the null
// test, types that never had the mark set would vanish from its list. dspOperacaoEVa repeats the
// same pair of tests.
const char* const kTiposTransacao =
    "select * from FAT_TIPO_TRANSACAO where TIPO_TRANSACAO is not null order by TIPO_TRANSACAO";
// Asks for company -1, so as long as no such company is stored it yields the header's columns and
// no rows. The three providers that use it can therefore be opened cheaply before the client has
// sent a statement. dspDuplicata uses the same device on FIN_TITULO, and the expense-sharing
// providers dspRateioDespesa, dspRateioDespesaGerencial and dspRateioDespesacompra use zeros in
// place of -1.
const char* const kCapaVazia = "select * from FAT_MOVIMENTO_CAPA where EMPRESA = -1";
// For dspCon and dspLivroAux, which take their real statement from the client. Until then the
// columns are those of GER_EMPRESA; a client statement on another table brings other columns, so
// nothing should count on these fields being there afterwards.
const char* const kEmpresaVazia = "select * from GER_EMPRESA where EMPRESA = -1";
// For dspContatosFC and dspContatosFCX. Not to be confused with dspFrenteCaixa, which reads the
// same table by company, branch and contact and does not accept a client statement.
const char* const kFrenteCaixaVazia = "select * from FAT_FRENTE_CAIXA where EMPRESA = -1";
// The postal code is the key here, so the empty result relies on no row having CEP 0. dspCEP and
// dspCEPCad start from it to take new rows or a client statement, and update by CEP; looking up
// one code by parameter is the work of dspConUmCEP.
const char* const kCepVazio = "select * from FAT_CEP where CEP = 0";

// The lines of an invoice table of a company and branch, by number and order.
std::string LinhasNota(const std::string& tabela, const std::string& extra = "") {
    // Both arguments are pasted into the SQL as text, so pass only literals from this code, not
    // user input. `extra` must start with its own comma: ", 0 as ARRENDATARIO" gives "select T.*,
    // 0 as ARRENDATARIO from FAT_MOVIMENTO_VEICULO T where ...". The table must have EMPRESA,
    // REVENDA, NUMERO_NOTA_FISCAL and ORDEM. The statement does not filter by invoice number, so
    // it covers the whole branch unless the client sends a narrower one; the callers all permit
    // that.
    return "select T.*" + extra + " from " + tabela +
           " T where T.EMPRESA = :EMPRESA and T.REVENDA = :REVENDA order by T.NUMERO_NOTA_FISCAL, T.ORDEM";
}

// The roles of a cost centre's approval level, with the role's description.
std::string PoliticaAlcada(int nivel) {
    // The level goes into the text as a number and not as a parameter, so each provider is tied to
    // one level and its caller binds only company, branch and cost centre. PoliticaAlcada(2) ends
    // in "P.ALCADA = 2 order by P.CARGO"; the space before "order" keeps the number and the word
    // apart. The left join keeps a policy row whose role is not in CAC_CARGO, with a null
    // DES_CARGO. Roles are matched by company, without the branch.
    return "select P.*, C.DES_CARGO from FAT_POLITICA_ALCADAS P left join CAC_CARGO C on C.EMPRESA = P.EMPRESA and "
           "C.CARGO = P.CARGO where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and "
           "P.CENTRO_CUSTO = :Centro_Custo and P.ALCADA = " +
           std::to_string(nivel) + " order by P.CARGO";
}

// The branch's operations: the CFOP references with their code, type,
// category, situation, state and the tax code named by `codigo`.
std::string Operacoes(const std::string& colunas, const std::string& codigo, const std::string& filtro,
                      const std::string& juncoes = "") {
    // `colunas` must not be empty, since a comma precedes it and " from" follows. `filtro` starts
    // with " and " and `juncoes` with a space, because they are pasted straight after other text.
    // The joins go in before "where", so `colunas` may use aliases they define, as dspOperacao
    // does with CC, S and E. The inner joins drop a reference whose operation or transaction type
    // is absent; the left join keeps one without a tax code. `codigo` is a column of CF:
    // dspOperacao passes CODIGO_TRIBUTACAO_ORI, the other two CODIGO_TRIBUTACAO.
    return "select CF.*, O.DES_OPERACAO, " + colunas +
           " from FAT_REF_CODIGO_FISCAL CF"
           " inner join FAT_CODFISCAL_OPERACAO O on O.EMPRESA = CF.EMPRESA and O.REVENDA = CF.REVENDA and "
           "O.CODFISCAL_OPERACAO = CF.CODFISCAL_OPERACAO"
           " inner join FAT_TIPO_TRANSACAO T on T.TIPO_TRANSACAO = CF.TIPO_TRANSACAO"
           " left join GER_CODIGO_TRIBUTACAO G on G.EMPRESA = CF.EMPRESA and G.CODIGO_TRIBUTACAO = CF." +
           codigo + juncoes + " where CF.EMPRESA = :Empresa and CF.REVENDA = :Revenda" + filtro +
           " order by O.DES_OPERACAO, CF.CODFISCAL_OPERACAO";
}

}  // namespace

// Each row gives a provider's name, statement, update mode, key fields and, in two cases, the
// selected columns that do not belong to the updated table, such as DES_REGIAO. Trailing members
// may be left out, and a row without a mode falls into the all-fields case. Names are how
// providers are told apart, and nothing here checks for repeats, so look for an existing one
// before adding a row. Statements built by the helpers are temporary strings, so a row has to keep
// its own copy of the text.
std::vector<ProviderRow> FaturamentoCadastrosProvedores() {
    // Some statements compute values. dspConveniados adds CPF and CGC, each taken as 0 when
    // absent, so a person with CPF 12345678909 and no company record gets that number as CNPJ;
    // this relies on a customer having only one of the two. dspConPecaOS and dspConServicoOS take
    // the discount once for each line: 3 units at 10 less a discount of 5 give 25, not 15. A null
    // in any operand makes VAL_TOTAL null. dspConSolicitacoes drops situation 8 and, as <> is not
    // true for null, rows without a situation too.
    std::vector<ProviderRow> p{
        // --- customers and their details ---------------------------------------
        {"dspDadosCliente", "", "select * from FAT_CLIENTE where CLIENTE = :Cliente", kChave, {"CLIENTE"}},
        {"dspIncluiCliente", "", "select * from FAT_CLIENTE where CLIENTE = :Cliente", kChave, {"CLIENTE"}},
        {"dspPessoaFisica", "", "select * from FAT_PESSOA_FISICA where CLIENTE = :Cliente", kChave, {"CLIENTE"}},
        {"dspPessoaJuridica", "", "select * from FAT_PESSOA_JURIDICA where CLIENTE = :Cliente", kChave, {"CLIENTE"}},
        {"dspClienteSocio",
         "",
         "select * from FAT_CLIENTE_SOCIO where CLIENTE = :Cliente and CLIENTE_SOCIO = :cliente_socio",
         kChave,
         {"CLIENTE", "CLIENTE_SOCIO"}},
        {"dspClienteReferencia",
         "",
         "select * from FAT_CLIENTE_REFERENCIA where CLIENTE = :Cliente and SEQUENCIA = :Sequencia",
         kChave,
         {"CLIENTE", "SEQUENCIA"}},
        {"dspClienteHistorico",
         "",
         "select * from FAT_CLIENTE_HISTORICO where CLIENTE = :Cliente and DTA_REGISTRO = :Dta_Registro and "
         "TIPO = :Tipo",
         kChave,
         {"CLIENTE", "DTA_REGISTRO", "TIPO"}},
        {"dspClienteBens",
         "",
         "select * from FAT_CLIENTE_BENS where CLIENTE = :Cliente and SEQUENCIA = :Sequencia",
         kChave,
         {"CLIENTE", "SEQUENCIA"}},
        {"dspClienteBanco",
         "",
         "select * from FAT_CLIENTE_BANCO where CLIENTE = :Cliente and CONTA_CORRENTE = :Corrente",
         kChave,
         {"CLIENTE", "CONTA_CORRENTE"}},
        {"dspClienteVendedor", "", "select * from FAT_CLIENTE_VENDEDOR where CLIENTE = :Cliente", kChave},
        {"dspCategoriaCliente", "", "select * from FAT_CATEGORIA_CLIENTE order by CATEGORIA", kChave, {"CATEGORIA"}},
        {"dspGrupoCliente", "", "select * from FAT_GRUPO_CLIENTE where GRUPO_CLIENTE > 0"},
        {"dspOrigemCadastro",
         "",
         "select * from FAT_ORIGEM_CADASTRO where ORIGEM_CADASTRO > 0",
         kChave,
         {"ORIGEM_CADASTRO"}},
        {"dspProfissao", "", "select * from FAT_PROFISSAO where PROFISSAO > 0", kChave, {"PROFISSAO"}},
        {"dspSegmento",
         "",
         "select * from FAT_SEGMENTO where SEGMENTO is not null order by SEGMENTO",
         kChave,
         {"SEGMENTO"}},
        {"dspFonteFornecedora", "", "select * from FAT_FONTE order by FONTE", kChave, {"FONTE"}},
        {"dspFinanceira", "", "select * from FAT_FINANCEIRA order by CLIENTE", kChave},
        {"dspAutorizaDownloadNfe",
         "",
         "select * from GER_NFE_AUTXML order by EMPRESA, REVENDA, CLIENTE",
         kChave,
         {"EMPRESA", "REVENDA", "CLIENTE"}},
        {"dspCEP", "", kCepVazio, kChaveCliente, {"CEP"}},
        {"dspCEPCad", "", kCepVazio, kChaveCliente, {"CEP"}},
        {"dspConUmCEP", "", "select * from FAT_CEP where CEP = :Cep", kChave, {"CEP"}},
        {"dspConCEP", "", "select * from FAT_CEP order by CIDADE"},
        {"dspCodMunic", "", "select * from fat_cod_municipio", kChave, {"cod_municipio"}},

        // --- payment conditions and cash ----------------------------------------
        {"dspCondicaoPagto", "", kCondicoes, kChaveCliente, kCondicao},
        {"dspRefCondicaoPagto", "", kCondicoes, kChaveCliente, kCondicao},
        {"dspConCondicaoPagto", "", kCondicoes, kChaveCliente},
        {"dspBuscaCondicao", "", kUmaCondicao, kChave, kCondicao},
        {"dspCondicaoPgto", "", kUmaCondicao, kChave, kCondicao},
        {"dspConPagFinanciamento", "",
         "select * from FAT_CONDICAO_PAGAMENTO where EMPRESA = :Empresa and TIPO_PAGTO = 'N' order by DES_CONDICAO",
         kChaveCliente},
        {"dspCondicaoUmPagto", "",
         "select C.* from FAT_CONDICAO_PAGAMENTO C where C.EMPRESA = :Empresa1 and C.CONDICAO not in (select "
         "D.CONDICAO from FAT_CONDICAO_DIAS D where D.EMPRESA = :Empresa2 group by D.CONDICAO having count(*) > 1) "
         "order by C.CONDICAO"},
        {"dspCondicaoDias",
         "",
         "select * from FAT_CONDICAO_DIAS where EMPRESA = :Empresa order by QUANTIDADE_DIAS",
         kChave,
         {"EMPRESA", "CONDICAO", "QUANTIDADE_DIAS"}},
        {"dspConNroPagamentos", "",
         "select * from FAT_CONDICAO_DIAS where EMPRESA = :Empresa and CONDICAO = :Condicao order by "
         "QUANTIDADE_DIAS"},
        {"dspSomaQtdeDias", "",
         "select count(*) as NROPARCELAS, sum(PERAMORTIZA) as TOTAMOR from FAT_CONDICAO_DIAS where EMPRESA = "
         ":Empresa and CONDICAO = :Condicao"},
        {"dspBancosCondPag", "",
         "select R.BANCO, B.DES_BANCO from FAT_REF_CONDICAO_BANCO R inner join FIN_BANCO B on B.EMPRESA = "
         "R.EMPRESA and B.REVENDA = R.REVENDA and B.BANCO = R.BANCO where R.EMPRESA = :Empresa and R.CONDICAO = "
         ":Condicao order by R.BANCO",
         kChave},
        {"dspOperCondicao", "",
         "select * from FAT_OPERACAO_CONDICAO where EMPRESA = :Empresa and REVENDA = :Revenda and OPERACAO = "
         ":Operacao and CONDICAO = :Condicao and CONTADOR = :Contador",
         kChave, kOperCondicao},
        {"dspOperCondicoes", "",
         "select * from FAT_OPERACAO_CONDICAO where EMPRESA = :Empresa and REVENDA = :Revenda and OPERACAO = "
         ":Operacao order by CONDICAO, CONTADOR",
         kChave, kOperCondicao},
        {"dspPagamentos",
         "",
         "select * from OFI_FORMA_PAGAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato "
         "order by CONTADOR, NRO_DIAS",
         kChaveClienteAspas,
         {"EMPRESA", "REVENDA", "CONTATO", "CONTADOR", "CONDICAO", "NRO_DIAS"}},
        {"dspRefCruzadaPagto",
         "",
         "select * from FAT_REFCRUZADA_PAGTO where EMPRESA = :Empresa and REVENDA = :Revenda",
         kChave,
         {"EMPRESA", "REVENDA", "TIPO_TRANSACAO", "CONDICAO"}},
        {"dspBanco",
         "",
         "select * from FIN_BANCO where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by BANCO",
         kChave,
         {"EMPRESA", "REVENDA", "BANCO"}},
        {"dspCaixa",
         "",
         "select * from FIN_CAIXA where EMPRESA = :Empresa and REVENDA = :Revenda",
         kChave,
         {"EMPRESA", "REVENDA", "CAIXA"}},
        {"dspFrenteCaixa", "",
         "select * from FAT_FRENTE_CAIXA where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato"},
        {"dspCadatroMaqCartaoPOS",
         "",
         "select * from FAT_CADASTRO_POS where EMPRESA = :EMPRESA and REVENDA = :REVENDA",
         kChave,
         {"EMPRESA", "REVENDA", "ID_POS", "NUMERO_SERIE", "MODELO_POS", "MARCA_IMPRESSORA", "CODIGO_MD5",
          "VERSAO_SOFTWARE_BASICO"}},
        {"dspPAFECF", "", "select * from GER_DADOS_PAF_ECF", kChave, {"LAUDO_MD5", "UF"}},
        {"dspDuplicata",
         "",
         "select * from FIN_TITULO where EMPRESA = -1",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "TITULO", "DUPLICATA", "CLIENTE", "TIPO"}},

        // --- salespeople, regions and teams --------------------------------------
        {"dspVendedor", "", kVendedores, kChave, kVendedor},
        {"dspVendedorA", "",
         "select * from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda and VENDEDOR <> :Vendedor and "
         "ATIVO = 'S' order by VENDEDOR",
         kChave, kVendedor},
        {"dspCadVendedor",
         "",
         "select V.*, case when V.ATIVO = 'N' then 'S' else 'N' end as ATIVO_INVERTIDO from FAT_VENDEDOR V where "
         "V.EMPRESA = :Empresa and V.REVENDA = :Revenda order by V.VENDEDOR",
         kChave,
         kVendedor,
         {"ATIVO_INVERTIDO"}},
        {"dspObjetivoVendedor",
         "",
         "select * from FAT_OBJETIVO_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda and VENDEDOR = "
         ":Vendedor order by ANO_MES desc",
         kChave,
         {"EMPRESA", "REVENDA", "VENDEDOR", "ANO_MES"}},
        {"dspRegiaoVendedor",
         "",
         "select RV.*, R.DES_REGIAO from FAT_REGIAO_VENDEDOR RV left join FAT_REGIAO R on R.REGIAO = RV.REGIAO "
         "where RV.EMPRESA = :Empresa and RV.REVENDA = :Revenda and RV.VENDEDOR = :Vendedor order by R.DES_REGIAO",
         kChave,
         {"EMPRESA", "REVENDA", "VENDEDOR", "REGIAO"},
         {"DES_REGIAO"}},
        {"dspRegiao", "", "select * from FAT_REGIAO order by DES_REGIAO", kTodosCliente},
        {"dspTimeVenda", "",
         "select * from FAT_TIME_VENDA where EMPRESA = :Empresa and REVENDA = :Revenda order by TIME_VENDA"},
        {"dspConTimeVendas", "",
         "select V.VENDEDOR, V.USUARIO, V.NOME, D.NOME as NOME_DEPARTAMENTO from FAT_VENDEDOR V left join "
         "GER_DEPARTAMENTO D on D.EMPRESA = V.EMPRESA and D.REVENDA = V.REVENDA and D.DEPARTAMENTO = "
         "V.DEPARTAMENTO where V.EMPRESA = :Empresa and V.REVENDA = :Revenda and V.TIME_VENDA = :TimeVenda order "
         "by V.NOME"},

        // --- fiscal codes and references -----------------------------------------
        {"dspCodFiscalOperacao",
         "",
         "select * from FAT_CODFISCAL_OPERACAO where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by "
         "CODFISCAL_OPERACAO",
         kChave,
         {"EMPRESA", "REVENDA", "CODFISCAL_OPERACAO"}},
        {"dspCFOPorUF",
         "",
         "select * from FAT_CFOP_UF where EMPRESA = :Empresa and REVENDA = :Revenda and CODFISCAL_OPERACAO = :CFOP "
         "order by UF",
         kChave,
         {"EMPRESA", "REVENDA", "CODFISCAL_OPERACAO", "UF"}},
        {"dspTipoTransacao", "", kTiposTransacao, kChave, {"TIPO_TRANSACAO"}},
        {"dspTipoTransacaoE", "", kTiposTransacao, kChave, {"TIPO_TRANSACAO"}},
        {"dspTipoTransacaoA", "",
         "select * from FAT_TIPO_TRANSACAO where INATIVO_CONSULTAS is null or INATIVO_CONSULTAS = 'N' order by "
         "TIPO_TRANSACAO",
         kChave},
        {"dspReferenciaCruzada",
         "",
         "select * from FAT_REFERENCIA_CRUZADA where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by "
         "TIPO_TRANSACAO",
         kChave,
         {"EMPRESA", "REVENDA", "TIPO_TRANSACAO"}},
        {"dspRefCodigoFiscal",
         "",
         "select * from FAT_REF_CODIGO_FISCAL where EMPRESA = :Empresa and REVENDA = :revenda order by "
         "TIPO_TRANSACAO",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "TIPO_TRANSACAO", "CATEGORIA", "UF", "CODIGO_TRIBUTACAO_ORI"}},
        {"dspRefTributacao",
         "",
         "select * from FAT_REF_CODIGO_TRIBUTACAO where EMPRESA = :Empresa and REVENDA = :revenda order by "
         "TIPO_TRANSACAO",
         kChave,
         {"EMPRESA", "REVENDA", "TIPO_TRANSACAO", "CODIGO_TRIBUTACAO"}},
        {"dspRefCSTIPI",
         "",
         "select * from FAT_CST_IPI where EMPRESA = :Empresa and REVENDA = :revenda order by TIPO_TRANSACAO",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "TIPO_TRANSACAO", "CODFISCAL_OPERACAO", "PESSOA_FISICA_JURIDICA", "COM_SEM_BASE_IPI",
          "COM_SEM_VALOR_IPI", "POSICAO_FISCAL1", "POSICAO_FISCAL2"}},
        {"dspRefCFPS",
         "",
         "select * from FAT_REF_CFPS where EMPRESA = :Empresa and REVENDA = :revenda order by TIPO_TRANSACAO",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "TIPO_TRANSACAO", "UF", "DENTRO_FORA_MUNICIPIO", "COM_SEM_SERVICOS", "SERVICO"}},
        {"dspCodEnquadramentoIPI",
         "",
         "select * from FAT_ENQUADRAMENTO_IPI where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by "
         "TIPO_TRANSACAO, CODIGO_TRIBUTACAO",
         kChave,
         {"EMPRESA", "REVENDA", "TIPO_TRANSACAO", "CODIGO_TRIBUTACAO"}},
        {"dspMapaTransferencia",
         "",
         "select * from FAT_MAPA_TIPO_TRANSACAO where EMPRESA = :EMPRESA and REVENDA = :REVENDA",
         kChave,
         {"EMPRESA", "REVENDA", "REVENDA_ORIGEM", "TIPO_TRANSACAO_ORIGEM"}},
        {"dspRefTransacaoOrigem",
         "",
         "select EMPRESA, REVENDA, TIPO_TRANSACAO_ORIGEM, ORIGEM from FAT_REF_TRANSACAO_ORIGEM where EMPRESA = "
         ":EMPRESA and REVENDA = :REVENDA",
         kChave,
         {"EMPRESA", "REVENDA", "ORIGEM", "TIPO_TRANSACAO_ORIGEM"}},
        {"dspCodigoContabil",
         "",
         "select * from FAT_CODIGO_CONTABIL where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by "
         "CODIGO_CONTABIL",
         kChave,
         {"EMPRESA", "REVENDA", "CODIGO_CONTABIL"}},
        {"dspReferenciaInterna",
         "",
         "select * from FAT_REFERENCIA_INTERNA where EMPRESA = :Empresa and REVENDA = :Revenda",
         kChave,
         {"EMPRESA", "REVENDA", "CATEGORIA_OS"}},
        {"dspCategoriaOS",
         "",
         "select * from OFI_CATEGORIA_OS where EMPRESA = :Empresa and REVENDA = :Revenda order by CATEGORIA_OS",
         kChave,
         {"EMPRESA", "REVENDA", "CATEGORIA_OS"}},
        {"dspSituacao",
         "",
         "select * from VEI_SITUACAO where EMPRESA = :Empresa order by SITUACAO",
         kChave,
         {"EMPRESA", "SITUACAO"}},
        {"dspTolerancia", "", "select * from FAT_TOLERANCIA where EMPRESA = :Empresa and REVENDA = :Revenda", kChave,
         kEmpresaRevenda},
        {"dspNroLivros", "", "select * from FAT_NUMERACAO_LIVROS where EMPRESA = :Empresa and REVENDA = :Revenda",
         kChave, kEmpresaRevenda},
        {"dspTipoSaida", "", "select * from FAT_TIPO_SAIDA order by TIPO_SAIDA", kChave, {"TIPO_SAIDA"}},
        {"dspViaTransporte",
         "",
         "select * from FAT_VIA_TRANSPORTE order by VIA_TRANSPORTE",
         kChave,
         {"VIA_TRANSPORTE"}},
        {"dspCamposNF", "", "select * from FAT_CAMPOS_NF order by DES_CAMPO", kChaveCliente},
        {"dspMotivoCanNFSe", "", "select * from GER_MOTIVO_CAN_NFSE order by CODIGO", kTodosCliente},
        {"dspAliqICMSEfetivo", "", "select * from FAT_ALIQ_EFETIVA", kTodosCliente},
        {"dspOperacao", "",
         Operacoes("T.DES_TIPO_TRANSACAO, T.TIPO, T.SUBTIPO_TRANSACAO, T.ATUALIZA_DEMANDA, T.CALCULA_PIS_COFINS, "
                   "T.NOTA_ORDEM, O.ALIQUOTA_ICMS, O.ICMS_RETIDO, O.ICMS_RETIDO_SUBST, "
                   "CC.DES_CATEGORIA_CLIENTE, CC.CONSUMIDOR_FINAL, S.DES_SITUACAO, E.PCT_ICMS_ESTADUAL, "
                   "G.OPERACAO_FISCAL, G.BASE_ICM, G.SUBSTITUICAO",
                   "CODIGO_TRIBUTACAO_ORI", "",
                   " left join FAT_CATEGORIA_CLIENTE CC on CC.CATEGORIA = CF.CATEGORIA"
                   " left join VEI_SITUACAO S on S.EMPRESA = CF.EMPRESA and S.SITUACAO = CF.SITUACAO"
                   " left join GER_ESTADO E on E.UF = CF.UF")},
        {"dspOperacaoEV", "",
         Operacoes("T.DES_TIPO_TRANSACAO, T.TIPO, G.OPERACAO_FISCAL, G.BASE_ICM, G.SUBSTITUICAO", "CODIGO_TRIBUTACAO",
                   " and T.TIPO = 'E' and CF.SITUACAO is not null")},
        {"dspOperacaoEVa", "",
         Operacoes("T.DES_TIPO_TRANSACAO, T.TIPO, G.OPERACAO_FISCAL, G.BASE_ICM, G.SUBSTITUICAO, O.ALIQUOTA_ICMS, "
                   "O.ALIQ_DIFERIMENTO_ICMS, T.EXCLUIR_ICMS_BASE_PIS_COFINS, T.EXCLUIR_FCP_BASE_PIS_COFINS, "
                   "T.EXCL_ICM_DIFER_BASE_PISCOFINS",
                   "CODIGO_TRIBUTACAO",
                   " and T.TIPO = 'E' and CF.SITUACAO is not null and (T.INATIVO_CONSULTAS is null or "
                   "T.INATIVO_CONSULTAS = 'N')")},

        // --- invoices ---------------------------------------------------------------
        {"dspMovtoNotaCapa", "", LinhasNota("FAT_MOVIMENTO_CAPA"), kChaveCliente, kNota},
        {"dspMovtoNotaItem", "", LinhasNota("FAT_MOVIMENTO_ITEM"), kChaveCliente, kNotaOrdem},
        {"dspMovtoNotaServico", "", LinhasNota("FAT_MOVIMENTO_SERVICO"), kChaveCliente, kNotaOrdem},
        {"dspMovtoNotaDLivre", "", LinhasNota("FAT_MOVIMENTO_DESC_LIVRE"), kChaveCliente, kNotaOrdem},
        {"dspMovtoNotaVeiculo", "", LinhasNota("FAT_MOVIMENTO_VEICULO", ", 0 as ARRENDATARIO"), kChaveCliente,
         kNotaOrdem},
        {"dSpMovtoNotaItemBiTribut", "", LinhasNota("FAT_MOVIMENTO_ITEM_REFERENCIA"), kChaveCliente},
        {"dspMovtoCapa", "", kCapaVazia, kTodosCliente},
        {"dspMovtoCapaaux", "", kCapaVazia, kTodosCliente},
        {"dspMovtoNotaCapaRel", "", kCapaVazia, kTodosCliente},
        {"dspCon", "", kEmpresaVazia, kTodosCliente},
        {"dspLivroAux", "", kEmpresaVazia, kTodosCliente},
        {"dspContatosFC", "", kFrenteCaixaVazia, kTodosCliente},
        {"dspContatosFCX", "", kFrenteCaixaVazia, kTodosCliente},

        // --- agreements, expenses and service orders ------------------------------
        {"dspTipoConvenio",
         "",
         "select * from FAT_TIPO_CONVENIO where EMPRESA = :Empresa and REVENDA = :Revenda and TIPO_CONVENIO > 0",
         kChave,
         {"EMPRESA", "REVENDA", "TIPO_CONVENIO"}},
        {"dspConvenio",
         "",
         "select * from FAT_CONVENIO where EMPRESA = :Empresa and REVENDA = :Revenda and CONVENIO > 0",
         kChave,
         {"EMPRESA", "REVENDA", "CONVENIO"}},
        {"dspConveniados",
         "",
         "select CC.*, C.NOME, coalesce(cast(PF.CPF as numeric(18, 0)), 0) + coalesce(cast(PJ.CGC as numeric(18, "
         "0)), 0) as CNPJ from FAT_CONVENIO_CONVENIADOS CC left join FAT_CLIENTE C on C.CLIENTE = CC.CLIENTE left "
         "join FAT_PESSOA_FISICA PF on PF.CLIENTE = CC.CLIENTE left join FAT_PESSOA_JURIDICA PJ on PJ.CLIENTE = "
         "CC.CLIENTE where CC.EMPRESA = :empresa and CC.REVENDA = :revenda and CC.CONVENIO = :convenio order by "
         "C.NOME",
         kChave,
         {"EMPRESA", "REVENDA", "CONVENIO", "CLIENTE"}},
        {"dspAlcadas",
         "",
         "select * from FAT_ALCADAS where EMPRESA = :Empresa and REVENDA = :Revenda",
         kChave,
         {"EMPRESA", "REVENDA", "CONVENIO", "CLIENTE"}},
        {"dspPolAlcada1", "", PoliticaAlcada(1), kChave, kPolitica},
        {"dspPolAlcada2", "", PoliticaAlcada(2), kChave, kPolitica},
        {"dspPolAlcada3", "", PoliticaAlcada(3), kChave, kPolitica},
        {"dspDespesaRateio",
         "",
         "select * from FAT_PROCESSO_DESPESA_RATEIO where EMPRESA = :Empresa and REVENDA = :Revenda and "
         "NRO_PROCESSO = :Nro_processo order by SEQUENCIA",
         kChave,
         {"EMPRESA", "REVENDA", "NRO_PROCESSO", "CENTRO_CUSTO", "SEQUENCIA"}},
        {"dspProcessoDespesaPagto",
         "",
         "select * from FAT_PROCESSO_DESPESA_PAGTO where EMPRESA = :Empresa and REVENDA = :Revenda and "
         "NRO_PROCESSO = :Nro_Processo",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "NRO_PROCESSO", "TIPO_TRANSACAO", "CONDICAO", "NRO_DIAS"}},
        {"dspRateioDespesa",
         "",
         "select * from FAT_RATEIO_DESPESA where EMPRESA = 0 and REVENDA = 0 and CONTATO = 0",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "CONTATO", "CENTRO_CUSTO", "SEQUENCIA"}},
        {"dspRateioDespesaGerencial",
         "",
         "select * from FAT_RATEIO_DESPESA_GER where EMPRESA = 0 and REVENDA = 0 and CONTATO = 0",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "CONTATO", "SEQUENCIA"}},
        {"dspRateioDespesacompra",
         "",
         "select * from GMA_RATEIO_DESPESA where EMPRESA = 0 and REVENDA = 0 and NUMERO_NOTA_FISCAL = 0",
         kChaveCliente,
         {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CENTRO_CUSTO",
          "SEQUENCIA"}},
        {"dspConSolicitacoes", "",
         "select * from OFI_SOLICITACAO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and "
         "SITUACAO <> 8 order by SOLICITACAO"},
        {"dspConPecaOS", "",
         "select P.*, I.ITEM_ESTOQUE_PUB, I.DES_ITEM_ESTOQUE, T.TIPO_SERVICO_OS, P.QUANTIDADE * P.VAL_UNITARIO - "
         "P.VAL_DESCONTO as VAL_TOTAL from OFI_PECA_OS P left join PEC_ITEM_ESTOQUE I on I.EMPRESA = P.EMPRESA and "
         "I.ITEM_ESTOQUE = P.ITEM_ESTOQUE left join OFI_TIPO_SERVICO T on T.EMPRESA = P.EMPRESA and T.REVENDA = "
         "P.REVENDA and T.TIPO_SERVICO = P.TIPO_SERVICO where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and "
         "P.NRO_OS = :Nro_OS"},
        {"dspConServicoOS", "",
         "select S.*, SV.ACRESCIMO_DESCONTO, SV.MODELO_SERVICO, SV.MAODEOBRA, SV.DETALHAMENTO_ENGENHARIA, "
         "SV.ADICIONAL_SERVICO, SV.COD_TRIBUTACAO as COD_TRIBUT, M.DES_RESUMIDA, T.TIPO_SERVICO_OS, S.QUANTIDADE * "
         "S.VAL_SERVICO - S.VAL_DESCONTO as VAL_TOTAL from OFI_SERVICO_OS S left join OFI_SERVICO SV on SV.EMPRESA "
         "= S.EMPRESA and SV.SERVICO = S.SERVICO left join OFI_MAODEOBRA M on M.EMPRESA = SV.EMPRESA and "
         "M.MAODEOBRA = SV.MAODEOBRA left join OFI_TIPO_SERVICO T on T.EMPRESA = S.EMPRESA and T.REVENDA = "
         "S.REVENDA and T.TIPO_SERVICO = S.TIPO_SERVICO where S.EMPRESA = :Empresa and S.REVENDA = :Revenda and "
         "S.NRO_OS = :Nro_OS"},
    };
    // The providers that run the client's statement.
    for (const char* nome : {"dspConCliente", "dspConCliente2", "dspConClienteLivro", "dspConClienteAtendimento",
                             "dspConVeiculo", "dspConFornecedor", "dspMovFiscal", "dspItemNotaFiscal",
                             "dspServicoNotaFiscal", "dspVeiculoNotaFiscal", "dspItemEstoque", "dspAuxB", "dspAuxC",
                             "dspQtdeTerceiros", "dspQtdePertenceTerc", "dspQtdFulfillment", "dspQtdFulfillmentNeg"})
        p.push_back({nome, "", "", kTodosCliente});
    // These differ from the names in the loop above by the quoted-names flag alone, so moving a
    // name between the two lists changes how its field and table names are written in generated
    // SQL. Like those, they have no key list, because the statement, and with it the table, is
    // known only when the client sends it.
    for (const char* nome : {"dspAux", "dspBux", "dspCentralTelefonica", "dspMovtoNotaGNRE"})
        p.push_back({nome, "", "", kTodosClienteAspas});
    // The rows come back by value, and each call builds a fresh list that the caller owns. The
    // order is fixed: first the table above, then the 17 names of the first loop, then the 4 of
    // the second.
    return p;
}

}  // namespace dms
