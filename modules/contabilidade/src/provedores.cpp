// The accounting module's description: its frame and its providers over the
// ledger's registers, with their update keys.
#include "dms/contabilidade_server.h"

namespace dms {

namespace {

// Supplies the statements, update keys and flags through which clients read and change the
// accounting tables, as one constant description shared by its users. A provider row gives, by
// position, its name, a data set name, the statement, flags and key columns; rows over joined
// tables add the columns never written, a missing-key policy and the table to write. The fragments
// and key lists ahead of the table keep related rows in step. The server's constructor reads a row
// back by provider name, so these names serve as lookup text as well.
constexpr unsigned kChave = kWhereKeyOnly;
// The flags are bits joined with |, so a row can carry this one alone, as dspContaSuperiora does,
// or next to kChave, as dspFormulaCon does. It can be the whole difference between two rows:
// dspSaldoTotal and dspSaldoTotalP share the statement kSaldoTotal and differ only in name and in
// this flag. Folding them into one would therefore change what one of them accepts.
constexpr unsigned kTexto = kClientStatement;
// In the table this flag appears only together with kTexto, for example on dspConta and
// dspProximLcto. In standard SQL a quoted name is matched with its exact case, so on the rows that
// also list keys, such as dspContaTransferencia, the column names should be kept in the case the
// table uses.
constexpr unsigned kAspas = kQuotedNames;

// The division lines of the entries of a company and branch in a period,
// summed per account and division.
constexpr const char* kSaldoTotal =
    "select L.NATUREZA, L.CONTA, D.REVENDA_DIVISAO, D.CENTRO_CUSTO, D.FONTE, D.CATEGORIA, D.SECAO_OFICINA, "
    "D.TIPO_ITEM, D.MODALIDADE_OPERACAO, sum(D.VAL_DIVISAO) as TOTAL from CTB_LANCAMENTO L join "
    "CTB_LANCAMENTO_DIVIDIDO D on D.EMPRESA = L.EMPRESA and D.REVENDA = L.REVENDA and D.ANO_MES = L.ANO_MES and "
    "D.LANCAMENTO = L.LANCAMENTO where L.EMPRESA = :EMPRESA and L.REVENDA = :REVENDA and L.ANO_MES between :PERINI "
    "and :PERFIN group by L.NATUREZA, L.CONTA, D.REVENDA_DIVISAO, D.CENTRO_CUSTO, D.FONTE, D.CATEGORIA, "
    "D.SECAO_OFICINA, D.TIPO_ITEM, D.MODALIDADE_OPERACAO";

// The columns read by both division balance queries, the yearly and the monthly one, so each name
// has to exist in both tables. The first eight are the very columns that kChavesDivisao compares
// with parameters, which means a returned row repeats the values asked for and SALDO is the only
// new information. The text has no space at either end; SaldoDivisao adds them around it.
constexpr const char* kDivisoes =
    "CONTA, REVENDA_DIVISAO, TIPO_ITEM, CATEGORIA, CENTRO_CUSTO, MODALIDADE_OPERACAO, SECAO_OFICINA, FONTE, SALDO";
// Narrows a balance to one account and one exact combination of seven divisions, where kSaldoTotal
// instead sums over the entries and returns a row per combination. All eight parameters have to be
// set. SQL equality is never true for NULL, so a row with NULL in one of these columns is not
// found, not even when the parameter is NULL too. The leading space and the word and are needed
// because this text is glued on after the period condition.
constexpr const char* kChavesDivisao =
    " and CONTA = :CONTA and REVENDA_DIVISAO = :REVENDA_DIVISAO and TIPO_ITEM = :TIPO_ITEM and CATEGORIA = :CATEGORIA "
    "and CENTRO_CUSTO = :CENTRO_CUSTO and MODALIDADE_OPERACAO = :MODALIDADE_OPERACAO and SECAO_OFICINA = "
    ":SECAO_OFICINA and FONTE = :FONTE";

// Builds the same balance query for two tables that differ in how they name the period. For the
// yearly table, periodo is " and ANO = :ANO", giving "... and REVENDA = :REVENDA and ANO = :ANO
// and CONTA = :CONTA ..."; the monthly one compares ANO_MES with :ANOMES. periodo must begin with
// a space: without it the parameter name would run on as ":REVENDAand". Both arguments go into the
// SQL text as they are, and the table below passes only literals.
std::string SaldoDivisao(const char* tabela, const char* periodo) {
    // The chain has to start from a std::string, because C++ cannot add two character pointers.
    // The result is a temporary, unlike the literals used by the other rows, so a row must hold
    // the statement in a string of its own and not as a bare pointer.
    return std::string("select ") + kDivisoes + " from " + tabela + " where EMPRESA = :EMPRESA and REVENDA = :REVENDA" +
           periodo + kChavesDivisao;
}

}  // namespace

// The lists and the description are static locals, built in order on the first call, with the
// lists first because the rows use them. Later calls return the same object. The description's
// members are set by name, and C++ requires those names to follow the order in which the struct
// declares them; the values inside a provider row go by position instead, so a value left out in
// the middle would shift the rest. The three entries in dataSets are data sets that no provider
// row names.
const ModuleDescription& TdmContabilidadeServer::Description() {
    // Shared by the three cost centre rows. The key needs company and branch as well, since the
    // statements treat a cost centre code as belonging to them. Two of the selects are narrower
    // than the key: dspCentroCustoCon returns neither EMPRESA nor REVENDA, and dspCentroCustoCon1
    // lacks EMPRESA. For those rows the missing-key policy matters, and they leave it at its
    // default.
    static const std::vector<std::string> kCentro{"EMPRESA", "REVENDA", "CENTRO_CUSTO"};
    // Used for two tables, CTB_CONTA and CTB_CONTA_MS, so a column added here changes the update
    // key of both. dspContaCon uses it too, although it selects only CONTA out of the three and
    // keeps just the accounts with NIVEL 'A'. dspContaSuperiora reads the same table for a single
    // value and lists no keys.
    static const std::vector<std::string> kConta{"EMPRESA", "REVENDA", "CONTA"};
    // Shared by three rows over CTB_DIVISAO_CONTABIL. One of them, dspDivisaoContabilCom, returns
    // only DIVISAO_PAI and so none of these columns; its parameter is called :DIVISAO although the
    // column is TIPO_DIVISAO. That row also names its data set itself, and the spelling
    // sdsDivisoContabilCom differs from the provider's, so a lookup by name has to use it exactly
    // as written.
    static const std::vector<std::string> kDivisao{"EMPRESA", "REVENDA", "TIPO_DIVISAO"};
    // Five of these columns, EMPRESA, REVENDA, CONTA, CENTRO_CUSTO and REVENDA_DIVISAO, are the
    // key of dspEISRateioAdm, and dspEISRateioDetalhe fixes the same five by parameter. The three
    // others tell apart the lines under one such header: two lines that send to cost centres 10
    // and 20 may differ in CENTRO_CUSTO_RATEIO alone. The monthly row writes out its own list,
    // these eight plus ANO_MES_RATEIO, so a change here has to be repeated there.
    static const std::vector<std::string> kRateioAdm{"EMPRESA",      "REVENDA",         "CONTA",
                                                     "CENTRO_CUSTO", "CENTRO_CUSTO_RATEIO", "REVENDA_DIVISAO",
                                                     "REVENDA_DIVISAO_RATEIO", "EMPRESA_DIVISAO_RATEIO"};
    // Identifies a formula as a whole. Its lines, in dspFormulaDetalhe, repeat these three columns
    // and add SEQUENCIA, so both lists have to change together. The two rows that share this list
    // differ in flags: dspFormulaCon has kChave, while dspFormulaContabil carries the keys with
    // kTexto alone.
    static const std::vector<std::string> kFormula{"EMPRESA", "REVENDA", "FORMULA"};
    // dspLancamento joins two searches: the entry itself, and the entries whose LCO_ORIGEM points
    // to it. Each half has its own parameters, so a caller looking for entry 100 sets both
    // LANCAMENTO1 and LANCAMENTO2 to 100 and repeats company, branch and month. union removes a
    // row found by both halves, and order by 4 sorts by LANCAMENTO. NOME comes from the joined
    // user table, hence its place among the columns never written. dspProximLcto yields 42 when
    // the month's highest number is 41, and 1 for a month without entries, where max is NULL and
    // coalesce supplies 0.
    static const ModuleDescription description{
        .moduleClass = "TdmContabilidadeServer",
        .serverClass = "DSServerClassDMContabilidade",
        .registeredUnder = "ListofdmContabilidadeServer",
        .statementStore = true,
        .takesAtCreation = kTakesConnection,
        .criadmRecordsSession = true,
        .providers =
            {
                {"dspCentroCusto", "",
                 "select * from CTB_CENTRO_CUSTO where EMPRESA = :Empresa and REVENDA = :Revenda order by CENTRO_CUSTO",
                 kChave, kCentro},
                {"dspCentroCustoCon", "",
                 "select CENTRO_CUSTO, DES_CENTRO_CUSTO, INATIVO_CONSULTAS from CTB_CENTRO_CUSTO where EMPRESA = "
                 ":Empresa and REVENDA = :Revenda order by CENTRO_CUSTO",
                 kChave, kCentro},
                {"dspCentroCustoCon1", "",
                 "select REVENDA, CENTRO_CUSTO, DES_CENTRO_CUSTO, INATIVO_CONSULTAS from CTB_CENTRO_CUSTO where "
                 "EMPRESA = :Empresa order by CENTRO_CUSTO",
                 kChave, kCentro},
                {"dspMascara", "",
                 "select * from CTB_MASCARA where EMPRESA = :Empresa and REVENDA = :Revenda order by GRUPO_CONTABIL",
                 kChave, {"EMPRESA", "REVENDA", "GRUPO_CONTABIL"}},
                {"dspMascaraCon", "",
                 "select GRUPO_CONTABIL, MASCARA from CTB_MASCARA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "(GRUPO_CONTABIL = '0' or GRUPO_CONTABIL = :GRUPO_CONTABIL)",
                 kChave, {"EMPRESA", "REVENDA", "GRUPO_CONTABIL"}},
                {"dspConta", "",
                 "select * from CTB_CONTA where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by CONTA",
                 kChave | kTexto | kAspas, kConta},
                {"dspContaCon", "",
                 "select CONTA, DES_CONTA, NATUREZA, NIVEL, LANCAMENTO_DIVIDIDO from CTB_CONTA where EMPRESA = "
                 ":EMPRESA and REVENDA = :REVENDA and NIVEL = 'A' order by DES_CONTA",
                 kChave, kConta},
                {"dspContaSuperiora", "",
                 "select CONTA_SUPERIORA from CTB_CONTA where EMPRESA = :EMPRESA and REVENDA = :REVENDA and CONTA = "
                 ":CONTA",
                 kTexto},
                {"dspContaMs", "", "select * from CTB_CONTA_MS where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by CONTA",
                 kChave, kConta},
                // TIPO_ITEM finds the row too, without being a key (handler of its own).
                {"dspContaTransferencia", "",
                 "select * from CTB_CONTA_TRANSFERENCIA where EMPRESA = :EMPRESA and REVENDA = :REVENDA and CONTA = "
                 ":CONTA order by CONTA_TRANSFERENCIA",
                 kChave | kTexto | kAspas,
                 {"EMPRESA", "REVENDA", "CONTA", "CONTA_TRANSFERENCIA", "CENTRO_CUSTO", "CENTRO_CUSTO_ANT"}},
                {"dspHistoricoPadrao", "",
                 "select * from CTB_HISTORICO_PADRAO where EMPRESA = :EMPRESA order by HISTORICO_PADRAO", kChave,
                 {"EMPRESA", "HISTORICO_PADRAO"}},
                {"dspHistPadraoCon", "",
                 "select HISTORICO_PADRAO, DES_HISTORICO from CTB_HISTORICO_PADRAO where EMPRESA = :EMPRESA order by "
                 "DES_HISTORICO",
                 kChave, {"EMPRESA", "HISTORICO_PADRAO"}},
                {"dspHistComplementar", "", "select * from CTB_HISTORICO_COMPLEMENTAR order by HISTORICO_COMPLEMENTAR"},
                {"dspDivisaoContabil", "",
                 "select * from CTB_DIVISAO_CONTABIL where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by "
                 "TIPO_DIVISAO",
                 kChave, kDivisao},
                {"dspDivisaoContabilCom", "sdsDivisoContabilCom",
                 "select DIVISAO_PAI from CTB_DIVISAO_CONTABIL where EMPRESA = :EMPRESA and REVENDA = :REVENDA and "
                 "TIPO_DIVISAO = :DIVISAO",
                 kChave, kDivisao},
                {"dspOrdemDivisao", "",
                 "select tipo_divisao, divisao_pai, nivel, des_tipo_divisao from CTB_DIVISAO_CONTABIL where EMPRESA = "
                 ":EMPRESA and REVENDA = :REVENDA order by nivel",
                 kChave, kDivisao},
                {"dspDepartamento", "",
                 "select DEPARTAMENTO, NOME from GER_DEPARTAMENTO where EMPRESA = :EMPRESA and REVENDA = :REVENDA "
                 "order by DEPARTAMENTO",
                 kChave, {"EMPRESA", "REVENDA", "DEPARTAMENTO"}},
                {"dspRelCCusto", "",
                 "select DEPARTAMENTO, CENTRO_CUSTO from CTB_REL_CCUSTO_DEPTO where EMPRESA = :EMPRESA and REVENDA = "
                 ":REVENDA and CENTRO_CUSTO = :CCUSTO",
                 kChave, {"EMPRESA", "REVENDA", "DEPARTAMENTO"}},
                {"dspRateio", "", "select * from CTB_RATEIO where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by RATEIO",
                 kChave, {"EMPRESA", "REVENDA", "RATEIO"}},
                {"dspRateioDetalhe", "",
                 "select * from CTB_RATEIO_DETALHE where EMPRESA = :EMPRESA and REVENDA = :REVENDA and RATEIO = :RATEIO",
                 kChave, {"EMPRESA", "REVENDA", "RATEIO", "CENTRO_CUSTO", "REVENDA_CENTRO_CUSTO"}},
                {"dspRateioDetalheCon", "",
                 "select D.REVENDA_CENTRO_CUSTO, D.PERCENTUAL, C.CENTRO_CUSTO, C.DES_CENTRO_CUSTO from "
                 "CTB_RATEIO_DETALHE D join CTB_CENTRO_CUSTO C on C.EMPRESA = D.EMPRESA and C.REVENDA = D.REVENDA and "
                 "C.CENTRO_CUSTO = D.CENTRO_CUSTO where D.EMPRESA = :EMPRESA and D.REVENDA = :REVENDA and D.RATEIO = "
                 ":RATEIO"},
                {"dspSaldoAnterior", "", "select * from CTB_SALDO_ANTERIOR order by CONTA, ANO", kChave,
                 {"EMPRESA", "REVENDA", "CONTA", "ANO"}},
                {"dspBuscaContaSaldo", "",
                 "select CONTA, SALDO from CTB_SALDO_ANTERIOR where EMPRESA = :EMPRESA and REVENDA = :REVENDA and CONTA "
                 "= :CONTA and ANO = :ANO",
                 kTexto},
                {"dspSaldoDivisao", "",
                 "select * from CTB_SALDO_ANTERIOR_DIVISAO where EMPRESA = :EMPRESA and REVENDA = :REVENDA and ANO = "
                 ":ANO order by REVENDA_DIVISAO, CONTA, ANO",
                 kChave, {"SEQUENCIA"}},
                {"dspBuscaSaldoDivisao", "", SaldoDivisao("CTB_SALDO_ANTERIOR_DIVISAO", " and ANO = :ANO"), kTexto},
                {"dspBusSalMes", "",
                 "select CONTA, SALDO from CTB_SALANT_MES where EMPRESA = :EMPRESA and REVENDA = :REVENDA and CONTA = "
                 ":CONTA and ANO_MES = :ANOMES"},
                {"dspBusSalDivisaoMes", "", SaldoDivisao("CTB_SALANT_DIVISAO_MES", " and ANO_MES = :ANOMES"), kTexto},
                {"dspSaldoAtual", "",
                 "select * from CTB_SALDO_ATUAL where EMPRESA = :EMPRESA and REVENDA = :REVENDA and CONTA = :CONTA and "
                 "ANO_MES = :ANO_MES and TIPO_DIVISAO = :TIPO_DIVISAO and DIVISAO = :DIVISAO",
                 kChave, {"EMPRESA", "REVENDA", "CONTA", "ANO"}},
                {"dspSaldoTotal", "", kSaldoTotal, kTexto},
                {"dspSaldoTotalP", "", kSaldoTotal},
                {"dspLancamento", "",
                 "select L.EMPRESA, L.REVENDA, L.ANO_MES, L.LANCAMENTO, L.DIA, L.CONTA, L.NATUREZA, L.VAL_LANCAMENTO, "
                 "L.LCO_ORIGEM, L.HISTORICO_PADRAO, L.HIS_COMPLEMENTAR, L.DOCUMENTO, L.ORIGEM, L.USUARIO, U.NOME from "
                 "CTB_LANCAMENTO L left join GER_USUARIO U on U.USUARIO = L.USUARIO where L.EMPRESA = :EMPRESA and "
                 "L.REVENDA = :REVENDA and L.ANO_MES = :ANO_MES and L.LANCAMENTO = :LANCAMENTO1 union "
                 "select L.EMPRESA, L.REVENDA, L.ANO_MES, L.LANCAMENTO, L.DIA, L.CONTA, L.NATUREZA, L.VAL_LANCAMENTO, "
                 "L.LCO_ORIGEM, L.HISTORICO_PADRAO, L.HIS_COMPLEMENTAR, L.DOCUMENTO, L.ORIGEM, L.USUARIO, U.NOME from "
                 "CTB_LANCAMENTO L left join GER_USUARIO U on U.USUARIO = L.USUARIO where L.EMPRESA = :EMPRESA2 and "
                 "L.REVENDA = :REVENDA2 and L.ANO_MES = :ANO_MES2 and L.LCO_ORIGEM = :LANCAMENTO2 order by 4",
                 kChave, {"EMPRESA", "REVENDA", "ANO_MES", "LANCAMENTO"}, {"NOME"}, MissingKey::Skip, "CTB_LANCAMENTO"},
                {"dspLcoDividido", "",
                 "select * from CTB_LANCAMENTO_DIVIDIDO where EMPRESA = :EMPRESA and REVENDA = :REVENDA and LANCAMENTO "
                 "= :LANCAMENTO and ANO_MES = :ANO_MES",
                 kChave, {"SEQUENCIA", "EMPRESA", "REVENDA", "ANO_MES", "LANCAMENTO"}},
                {"dspProximLcto", "",
                 "select coalesce(max(LANCAMENTO), 0) + 1 as LANCAMENTO from CTB_LANCAMENTO where EMPRESA = :EMPRESA "
                 "and REVENDA = :REVENDA and ANO_MES = :ANO_MES",
                 kTexto | kAspas},
                {"dspSaldoLco", "",
                 "select D.CENTRO_CUSTO, D.FONTE, D.CATEGORIA, D.SECAO_OFICINA, D.TIPO_ITEM, D.MODALIDADE_OPERACAO, "
                 "sum(D.VAL_DIVISAO) as TOTAL from CTB_LANCAMENTO_DIVIDIDO D where D.LANCAMENTO in (select "
                 "L.LANCAMENTO from CTB_LANCAMENTO L where L.EMPRESA = D.EMPRESA and L.REVENDA = D.REVENDA and "
                 "L.ANO_MES = D.ANO_MES and L.LCO_ORIGEM = :LANCAMENTO) group by D.CENTRO_CUSTO, D.FONTE, D.CATEGORIA, "
                 "D.SECAO_OFICINA, D.TIPO_ITEM, D.MODALIDADE_OPERACAO",
                 kTexto | kAspas},
                {"dspLctoMensal", "", "select * from ctb_lancamento_mensal where EMPRESA = -1", kChave | kTexto,
                 {"EMPRESA", "REVENDA", "LANCAMENTO_MENSAL"}},
                {"dspCategoriaPec", "", "select * from PEC_CATEGORIA where EMPRESA = :EMPRESA order by DES_CATEGORIA",
                 kChave, {"EMPRESA", "CATEGORIA"}},
                {"dspCategoriaVei", "",
                 "select * from VEI_CATEGORIA_VEICULO where EMPRESA = :EMPRESA order by DES_CATEGORIA_VEICULO", kChave,
                 {"EMPRESA", "CATEGORIA_VEICULO"}},
                {"dspCategoriaOfi", "",
                 "select * from OFI_CATEGORIA_SERVICO where EMPRESA = :EMPRESA order by DES_CATEGORIA", kChave,
                 {"EMPRESA", "CATEGORIA_SERVICO"}},
                {"dspFonte", "", "select * from fat_fonte order by des_fonte", kChave, {"FONTE"}},
                {"dspSecaoOficina", "",
                 "select * from OFI_SECAO where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by DES_SECAO", kChave,
                 {"EMPRESA", "REVENDA", "SECAO_OFICINA"}},
                {"dspCtaEncerramento", "",
                 "select * from CTB_CONTA_ENCERRAMENTO where EMPRESA = :EMPRESA and REVENDA = :REVENDA", kChave,
                 {"EMPRESA", "REVENDA"}},
                {"dspFormulaCon", "", "select * from CTB_FORMULA where EMPRESA = :EMPRESA and REVENDA = :REVENDA",
                 kChave | kTexto, kFormula},
                {"dspFormulaContabil", "", "", kTexto, kFormula},
                {"dspFormulaDetalhe", "", "", kChave | kTexto, {"EMPRESA", "REVENDA", "FORMULA", "SEQUENCIA"}},
                {"dspEISRateioAdm", "", "select * from CTB_RATEIO_ADM where EMPRESA = :EMPRESA and REVENDA = :REVENDA",
                 kChave | kTexto, {"EMPRESA", "REVENDA", "CONTA", "CENTRO_CUSTO", "REVENDA_DIVISAO"}},
                {"dspEISRateioDetalhe", "",
                 "select * from CTB_RATEIO_ADM_CONTA where EMPRESA = :EMPRESA and REVENDA = :REVENDA and CONTA = :CONTA "
                 "and CENTRO_CUSTO = :CENTRO_CUSTO and REVENDA_DIVISAO = :REVENDA_DIVISAO",
                 kChave | kTexto, kRateioAdm},
                {"dspEISRateioDetalheAnoMes", "",
                 "select * from CTB_RATEIO_ADM_CONTA_ANOMES where EMPRESA = :EMPRESA and REVENDA = :REVENDA and CONTA "
                 "= :CONTA and CENTRO_CUSTO = :CENTRO_CUSTO and REVENDA_DIVISAO = :REVENDA_DIVISAO and "
                 "ANO_MES_RATEIO = :ANO_MES",
                 kChave | kTexto,
                 {"EMPRESA", "REVENDA", "CONTA", "CENTRO_CUSTO", "CENTRO_CUSTO_RATEIO", "REVENDA_DIVISAO",
                  "REVENDA_DIVISAO_RATEIO", "EMPRESA_DIVISAO_RATEIO", "ANO_MES_RATEIO"}},
                {"dspPlanoRef", "",
                 "select * from CTB_CONTA_REF_ECD where EMPRESA = :Empresa and ANO = :Ano order by CONTA_REFERENCIAL",
                 kChave, {"EMPRESA", "ANO", "CONTA_REFERENCIAL"}},
                {"dspPlanoRefFCONT", "",
                 "select * from CTB_CONTA_REF_FCONT where EMPRESA = :Empresa and ANO = :Ano order by CONTA_REFERENCIAL",
                 kChave, {"EMPRESA", "ANO", "CONTA_REFERENCIAL"}},
                {"dspAnoCtbRef", "",
                 "select distinct * from CTB_ANO_CONTA_REF where EMPRESA = :Empresa and REVENDA = :Revenda and CONTA = "
                 ":Conta order by ANO",
                 kChave, {"EMPRESA", "REVENDA", "CONTA", "ANO", "TIPO_ITEM", "REVENDA_DIVISAO", "CENTRO_CUSTO"}},
                {"dspAnoCtbRefFCont", "",
                 "select * from CTB_ANO_CONTA_REFFCONT where EMPRESA = :Empresa and REVENDA = :Revenda and CONTA = "
                 ":Conta order by ANO",
                 kChave, {"EMPRESA", "REVENDA", "CONTA", "ANO", "TIPO_ITEM"}},
                {"dspContaAglutinadora", "",
                 "select * from CTB_CONTA_AGLUTINADORA where EMPRESA = :EMPRESA order by COD_AGLUTINADORA", kChave,
                 {"EMPRESA", "COD_AGLUTINADORA"}},
                {"dspContaAglForm", "",
                 "select F.EMPRESA, F.COD_AGLUTINADORA, F.COD_AGLUTINADORA_FORM, A.DES_AGLUTINADORA, A.TIPO_VALOR from "
                 "CTB_CONTA_AGLUTINADORA_FORM F left join CTB_CONTA_AGLUTINADORA A on A.EMPRESA = F.EMPRESA and "
                 "A.COD_AGLUTINADORA = F.COD_AGLUTINADORA_FORM where F.EMPRESA = :Empresa and F.COD_AGLUTINADORA = "
                 ":Conta order by F.COD_AGLUTINADORA_FORM",
                 kChave, {"EMPRESA", "COD_AGLUTINADORA", "COD_AGLUTINADORA_FORM"}, {"DES_AGLUTINADORA", "TIPO_VALOR"},
                 MissingKey::Skip, "CTB_CONTA_AGLUTINADORA_FORM"},
                {"dspLinhaDmplDlpa", "", "select * from CTB_LINHA_DMPLDLPA where EMPRESA = :EMPRESA order by LINHA",
                 kChave, {"EMPRESA", "LINHA"}},
                {"dspContaCustoECF", "", "select * from CTB_CONTA_CUSTO_ECF order by COD_CENTRO_CUSTO_ECF", kChave,
                 {"COD_CENTRO_CUSTO_ECF"}},
                {"dspContaECF", "",
                 "select * from CTB_CONTA_ECF where EMPRESA = :Empresa and REVENDA = :Revenda and CONTA = :Conta and "
                 "REGISTRO = :Registro order by REGISTRO, CODIGO_ECF",
                 kChave, {"ID_CONTA_ECF"}},
                {"dspRefDivisao", "",
                 "select * from CTB_REF_DIVISAO_CCUSTO where EMPRESA = :EMPRESA and REVENDA = :REVENDA and CONTA = "
                 ":CONTA order by CENTRO_CUSTO",
                 kChave, {"EMPRESA", "REVENDA", "CONTA", "CENTRO_CUSTO", "CONTADOR"}},
                // The division types an account requires: those up to its
                // division level (10 when it has none).
                {"dspLancaDivisao", "",
                 "select D.TIPO_DIVISAO, D.NIVEL from CTB_DIVISAO_CONTABIL D join CTB_CONTA C on C.EMPRESA = "
                 "D.EMPRESA and C.REVENDA = D.REVENDA where C.EMPRESA = :EMPRESA and C.REVENDA = :REVENDA and C.CONTA "
                 "= :CONTA and D.NIVEL <= coalesce(C.NIVEL_DIVISAO, 10) order by D.NIVEL"},
                {"dspConsistencia", "", "", kTexto | kAspas},
                {"dspEncerra", "", "", kTexto | kAspas},
                {"dspFormulaDividida", "", "", kTexto},
                {"dspRelatorio", "", "", kTexto},
                {"dspRelatorioDetalhe", "", "", kTexto},
                {"dspBuscaLancamento", "", "", kTexto},
                {"dspBuscaFilho", "", "", kTexto},
                {"dspAux", "", "", kTexto},
                {"dspAux2", "", "", kTexto},
                {"dspAux3", "", "", kTexto},
                {"dspConsLanc", "", ""},
            },
        .dataSets = {{"sdsRegI200", ""}, {"sdsConsultaLoc", ""}, {"sdsConsultaLoc1", ""}},
    };
    // Callers receive a reference to the one shared object, valid until the program ends, and
    // const keeps them from altering it for other sessions. Anything that varies per session or
    // per call therefore has to reach a statement through its parameters and not through this
    // description.
    return description;
}

}  // namespace dms
