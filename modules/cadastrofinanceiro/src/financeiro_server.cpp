// The finance registry module's frame: its providers with their update keys,
// the computed columns of the bank occurrences and the origins of an
// operation's titles.
#include "dms/financeiro_server.h"

#include <vector>

namespace dms {

namespace {

// "T of :EMPRESA, :REVENDA" with the rest of the condition and the order.
std::string DaRevenda(const std::string& tabela, const std::string& resto = {}) {
    // The base statement stops right after the REVENDA test, so resto has to bring its own leading
    // space and, for a further condition, its own "and". DaRevenda("FIN_BANCO", " order by BANCO")
    // gives "select * from FIN_BANCO where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by
    // BANCO"; without that space the order clause would run into the parameter name. Both
    // arguments become SQL text as they stand, so values belong in parameters such as :BANCO.
    return "select * from " + tabela + " where EMPRESA = :EMPRESA and REVENDA = :REVENDA" + resto;
}

// One title of a type: the payable, receivable, card and cheque screens.
std::string TituloDoTipo(const std::string& tipo, const std::string& duplicata = ":Duplicata") {
    // tipo and duplicata are pasted in as SQL text, not bound. A fixed type therefore carries its
    // own quotes: "'CP'" yields TIPO = 'CP', while ":Tipo", as dspConTitulo passes it, leaves a
    // parameter to be filled at opening. The card provider hands in ":DUPLICATA" merely to change
    // the spelling of that parameter's name; the condition is the same.
    return "select * from FIN_TITULO where EMPRESA = :EMPRESA and REVENDA = :REVENDA and CLIENTE = :Cliente and "
           "TITULO = :TITULO and DUPLICATA = " +
           duplicata + " and TIPO = " + tipo + " order by CLIENTE, TITULO, DUPLICATA";
}

// Shared by the four dspDevolucaoTotal providers, which differ in name alone. Unlike TituloDoTipo
// it filters on neither DUPLICATA nor TIPO, so for the same customer and title all four bring the
// same rows.
std::string DevolucoesDoTitulo() {
    return DaRevenda("FIN_DEVOLUCAO", " and CLIENTE = :Cliente and TITULO = :TITULO order by CLIENTE, TITULO");
}

// TITULO alone does not single out a row, because the statements also narrow by customer, type and
// duplicata. dspTitulo, for one, filters on every column of this key except DUPLICATA, so it can
// bring several rows that only DUPLICATA tells apart. These key lists are filled when the
// program's statics are initialised and read when Provedores runs, so the first call of
// Description() has to come after that.
const std::vector<std::string> kChaveTitulo{"EMPRESA", "REVENDA", "TITULO", "DUPLICATA", "CLIENTE", "TIPO"};
const std::vector<std::string> kChaveBanco{"EMPRESA", "REVENDA", "BANCO"};
const std::vector<std::string> kChaveCaixa{"EMPRESA", "REVENDA", "CAIXA"};
// Indices belong to the company and not to a branch: there is no REVENDA here, and the index
// statements filter on EMPRESA alone. The dated values of an index extend this key with
// DTA_INDICE.
const std::vector<std::string> kChaveIndice{"EMPRESA", "INDICE"};
// The day is part of the key because a cash register has one balance row per date. Without
// DTA_SALDO an update by key would match the register's balances of all days. The bank balances
// follow the same pattern with DTA_BANCO.
const std::vector<std::string> kChaveSaldoCaixa{"EMPRESA", "REVENDA", "CAIXA", "DTA_SALDO"};
const std::vector<std::string> kChaveSaldoBanco{"EMPRESA", "REVENDA", "BANCO", "DTA_BANCO"};

// Every column of the branch's occurrences of a bank, with the texts the
// screen shows for the action and the collection kind.
constexpr const char* kBancoOcorrencia =
    "select FIN_BANCO_OCORRENCIA.*, "
    "cast(case FIN_BANCO_OCORRENCIA.TIPO_ACAO "
    "when 1 then cast('1. Atualizar Histórico para \"Titulo Protestado\" e Tipo de Cobrança \"Carteira\".' "
    "as varchar(200)) "
    "when 2 then cast('2. Gerar Título de Protesto.' as varchar(200)) "
    "when 3 then cast('3. Baixar o Título de Protesto Gerado.' as varchar(200)) "
    "when 4 then cast('4. Baixar o Título Original e o Título de Protesto Gerado.' as varchar(200)) "
    "else null end as varchar(200)) as DESC_TIPO_ACAO, "
    "cast(case when FIN_BANCO_OCORRENCIA.TIPO_COBRANCA = 'C' then cast('Carteira (600)' as varchar(100)) "
    "when FIN_BANCO_OCORRENCIA.TIPO_COBRANCA = 'S' then cast('Cobrança Simples (601)' as varchar(100)) "
    "else cast('' as varchar(100)) end as varchar(100)) as DESC_TIPO_COBRANCA "
    "from FIN_BANCO_OCORRENCIA where FIN_BANCO_OCORRENCIA.EMPRESA = :EMPRESA and "
    "FIN_BANCO_OCORRENCIA.REVENDA = :REVENDA and FIN_BANCO_OCORRENCIA.BANCO = :BANCO";

// The invoices of an operation with their origin records, and the origin
// records of the operation with their invoice when it is not cancelled. The
// order is by position (invoice number, the origin's title and instalment):
// Oracle refuses the names there.
constexpr const char* kTituloOrigem =
    "select distinct FMC.NUMERO_NOTA_FISCAL, FMC.SERIE_NOTA_FISCAL, FMC.OPERACAO as CAPA_OPERACAO, "
    "FMC.FATOPERACAO as CAPA_FATOPERACAO, FMC.DTA_ENTRADA_SAIDA, FMC.DTA_DOCUMENTO, FMC.NFSE_CHAVE_ACESSO, "
    "FMC.VAL_ISS_RETIDO, FTO.*, USU.NOME "
    "from FAT_MOVIMENTO_CAPA FMC "
    "left join FIN_TITULO_ORIGEM FTO on FTO.EMPRESA = FMC.EMPRESA and FTO.REVENDA = FMC.REVENDA and "
    "FTO.OPERACAO = FMC.OPERACAO and FTO.FATOPERACAO = FMC.FATOPERACAO "
    "left join GER_USUARIO USU on USU.USUARIO = FTO.USUARIO_PREVISAO "
    "where FMC.EMPRESA = :EMPRESA and FMC.REVENDA = :REVENDA and FMC.OPERACAO = :OPERACAO and "
    "FMC.STATUS <> 'C' "
    "union "
    "select distinct FMC.NUMERO_NOTA_FISCAL, FMC.SERIE_NOTA_FISCAL, FMC.OPERACAO as CAPA_OPERACAO, "
    "FMC.FATOPERACAO as CAPA_FATOPERACAO, FMC.DTA_ENTRADA_SAIDA, FMC.DTA_DOCUMENTO, FMC.NFSE_CHAVE_ACESSO, "
    "FMC.VAL_ISS_RETIDO, FTO.*, USU.NOME "
    "from FIN_TITULO_ORIGEM FTO "
    "left join FAT_MOVIMENTO_CAPA FMC on FMC.EMPRESA = FTO.EMPRESA and FMC.REVENDA = FTO.REVENDA and "
    "FMC.FATOPERACAO = FTO.FATOPERACAO and FMC.STATUS <> 'C' "
    "left join GER_USUARIO USU on USU.USUARIO = FTO.USUARIO_PREVISAO "
    "where FTO.EMPRESA = :EMPRESA1 and FTO.REVENDA = :REVENDA1 and FTO.OPERACAO = :OPERACAO1 "
    "order by 1, 11, 12";

// A provider whose statement the client sends, updating by every field.
ProviderRow DoCliente(const std::string& provider) { return {provider, "", "", kClientStatement}; }
// The composite-payment family quotes the names of the statements it writes.
ProviderRow PagamentoComposto(const std::string& provider) {
    // The options are bit flags, so joining them with | adds the quoting to what DoCliente already
    // asks for. A composite provider created through DoCliente would lose the quoted names.
    return {provider, "", "", kClientStatement | kQuotedNames};
}

// Builds the provider list in four steps: rows with their own settings, plain rows whose statement
// the client sends, the composite-payment family, and last the operation register. A new provider
// that needs keys or a fixed statement goes into the first table; one that needs neither only adds
// its name to the fitting loop below.
std::vector<ProviderRow> Provedores() {
    // Three providers share this text, but only dspIndiceFinanceiro also lets the client send a
    // statement of its own. A change here reaches all three.
    const std::string indice = "select * from FIN_INDICE_FINANCEIRO where EMPRESA = :Empresa order by INDICE";
    // Used by four bank providers that list by bank code. dspBancoCon builds its own statement
    // because it lists by DES_BANCO.
    const std::string banco = DaRevenda("FIN_BANCO", " order by BANCO");
    const std::string caixa = DaRevenda("FIN_CAIXA", " order by CAIXA");
    // The fields of a row are given by position, so a row that needs a later one must fill those
    // before it: dspValorIndice passes kProviderDefault just to reach its keys, and dspcotas
    // passes {} twice to reach MissingKey. Rows whose statement uses an alias, computed columns or
    // a join also end with the name of their table, as dspTituloOrigem does with
    // FIN_TITULO_ORIGEM.
    std::vector<ProviderRow> p{
        {"dspIndiceFinanceiro", "", indice, kClientStatement | kWhereKeyOnly, kChaveIndice},
        {"dspIndiceFinanceiroCon", "", indice, kWhereKeyOnly, kChaveIndice},
        {"dspIndFinanceiroCon", "", indice, kWhereKeyOnly, kChaveIndice},
        {"dspValorIndice", "",
         "select * from FIN_VALOR_INDICE where EMPRESA = :EMPRESA and INDICE = :INDICE order by DTA_INDICE",
         kProviderDefault, {"EMPRESA", "INDICE", "DTA_INDICE"}},
        {"dspBanco", "", banco, kProviderDefault, kChaveBanco},
        {"dspBancoExt", "", banco, kProviderDefault, kChaveBanco},
        {"dspCadBanco", "", banco, kProviderDefault, kChaveBanco},
        {"dspBancoSafra", "", banco, kProviderDefault, kChaveBanco},
        {"dspBancoCon", "", DaRevenda("FIN_BANCO", " order by DES_BANCO")},
        {"dspCaixa", "", caixa, kWhereKeyOnly, kChaveCaixa},
        {"dspConCaixa", "", caixa, kWhereKeyOnly, kChaveCaixa},
        {"dspGrupo", "", DaRevenda("FIN_GRUPO", " order by GRUPO")},
        {"dspOrigemPagamento", "", DaRevenda("FIN_ORIGEM", " order by ORIGEM"), kWhereKeyOnly,
         {"EMPRESA", "REVENDA", "ORIGEM"}},
        {"dspTransacao", "", DaRevenda("FIN_TRANSACAO", " order by TRANSACAO"), kWhereKeyOnly,
         {"EMPRESA", "REVENDA", "TRANSACAO"}},
        {"dspTituloPagar", "", TituloDoTipo("'CP'"), kWhereKeyOnly, kChaveTitulo},
        {"dspTituloReceber", "", TituloDoTipo("'CR'"), kWhereKeyOnly, kChaveTitulo},
        {"dspCartaoCredito", "", TituloDoTipo("'CT'", ":DUPLICATA"), kWhereKeyOnly, kChaveTitulo},
        {"dspChequePre", "", TituloDoTipo("'CH'"), kWhereKeyOnly, kChaveTitulo},
        {"dspConTitulo", "", TituloDoTipo(":Tipo"), kWhereKeyOnly, kChaveTitulo},
        {"dspTitulo", "",
         "select * from FIN_TITULO where EMPRESA = :Empresa and REVENDA = :Revenda and TITULO = :Titulo and "
         "CLIENTE = :Cliente and TIPO = :Tipo",
         kClientStatement | kWhereKeyOnly, kChaveTitulo},
        {"dspListaMovimentacao", "",
         "select TITULO, STATUS, DTA_EMISSAO, DTA_VENCIMENTO, VAL_TITULO from FIN_TITULO where CLIENTE = :Cliente "
         "and TIPO = :Tipo",
         kClientStatement | kWhereKeyOnly, kChaveTitulo},
        {"dspSaldoCaixa", "", DaRevenda("FIN_SALDO_CAIXA", " order by CAIXA, DTA_SALDO desc"), kWhereKeyOnly,
         kChaveSaldoCaixa},
        {"dspSaldoCaixaDia", "", DaRevenda("FIN_SALDO_CAIXA", " and DTA_SALDO = :DTASALDO order by CAIXA"),
         kClientStatement | kWhereKeyOnly, kChaveSaldoCaixa},
        {"dspSaldoBanco", "", DaRevenda("FIN_SALDO_BANCO", " order by BANCO, DTA_BANCO"), kWhereKeyOnly,
         kChaveSaldoBanco},
        {"dspSaldoBancoDia", "", DaRevenda("FIN_SALDO_BANCO", " and DTA_BANCO = :DTABANCO order by BANCO"),
         kClientStatement | kWhereKeyOnly, kChaveSaldoBanco},
        {"dspSaldoBancoExt", "",
         DaRevenda("FIN_SALDO_BANCO", " and BANCO = :BANCO and DTA_BANCO < :DTABANCO order by DTA_BANCO"),
         kClientStatement | kWhereKeyOnly, kChaveSaldoBanco},
        {"dspDevolucaoTotalReceber", "", DevolucoesDoTitulo(), kClientStatement},
        {"dspDevolucaoTotalCheque", "", DevolucoesDoTitulo(), kClientStatement},
        {"dspDevolucaoTotalCartao", "", DevolucoesDoTitulo(), kClientStatement},
        {"dspDevolucaoTotalPagar", "", DevolucoesDoTitulo(), kClientStatement},
        {"dspcotas", "",
         "select O.* from fin_titulo_cota O where O.EMPRESA = :EMPRESA and O.REVENDA = :REVENDA and "
         "O.CLIENTE = :Cliente and O.TITULO = :TITULO order by O.CLIENTE, O.TITULO",
         kClientStatement, {}, {}, MissingKey::Skip, "FIN_TITULO_COTA"},
        {"dspParametroFinanc", "", DaRevenda("FIN_PARAMETRO"), kWhereKeyOnly, {"EMPRESA", "REVENDA"}},
        {"dspParametroExtrato", "", "select * from FIN_PARAMETRO_EXTRATO order by NRO_BANCO", kWhereKeyOnly,
         {"NRO_BANCO"}},
        {"dspLayoutCartao", "", "select * from FIN_LAYOUT_CARTAO order by ADMINISTRADORA", kWhereKeyOnly,
         {"ADMINISTRADORA"}},
        {"dspRecibo", "",
         "select * from FIN_RECIBO where EMPRESA = :Empresa and REVENDA = :Revenda and RECIBO = :Recibo",
         kWhereKeyOnly, {"EMPRESA", "REVENDA", "RECIBO"}},
        {"dspNotaFiscal", "",
         "select EMPRESA from FAT_MOVIMENTO_CAPA where EMPRESA = :EMPRESA and REVENDA = :REVENDA and "
         "OPERACAO = :OPERACAO",
         kWhereKeyOnly, kChaveTitulo},
        // The three policy registries expect their keys in the result.
        {"dspPoliticaComercializacao", "", DaRevenda("FIN_POLITICA_COMERCIALIZACAO"), kWhereKeyOnly,
         {"EMPRESA", "REVENDA", "POLITICA_COMERCIALIZACAO"}, {}, MissingKey::Refuse},
        {"dspPoliticaDias", "",
         DaRevenda("FIN_POLITICA_DIAS", " and POLITICA_COMERCIALIZACAO = :POLITICA_COMERCIALIZACAO"),
         kWhereKeyOnly, {"EMPRESA", "REVENDA", "POLITICA_COMERCIALIZACAO", "DIAS_INICIO"}, {}, MissingKey::Refuse},
        {"dspPoliticaOrigem", "",
         DaRevenda("FIN_POLITICA_ORIGEM", " and POLITICA_COMERCIALIZACAO = :POLITICA_COMERCIALIZACAO order by ORIGEM"),
         kWhereKeyOnly, {"EMPRESA", "REVENDA", "POLITICA_COMERCIALIZACAO", "ORIGEM"}, {}, MissingKey::Refuse},
        {"dspAjusteFluxoCaixa", "",
         "select * from FIN_FLUXO_CAIXA where EMPRESA = :EMPRESA order by REVENDA, DTA_AJUSTE",
         kClientStatement | kQuotedNames | kWhereKeyOnly, {"EMPRESA", "REVENDA", "DTA_ACERTO", "TIPO"}},
        {"dsplocalizacao", "", "select * from FIN_LOCALIZACAO order by LOCALIZACAO", kWhereKeyOnly,
         {"LOCALIZACAO"}},
        {"dspConciliadoraProduto", "", "select * from FAT_CONCILIADORA_PRODUTO order by ID_PRODUTO", kWhereKeyOnly,
         {"ID_PRODUTO"}},
        {"dspConciliadoraOperadora", "", "select * from FAT_CONCILIADORA_OPERADORA order by ID_OPERADORA",
         kWhereKeyOnly, {"ID_OPERADORA"}},
        {"dspConciliadoraModalidade", "", "select * from FAT_CONCILIADORA_MODALIDADE order by ID_MODALIDADE",
         kWhereKeyOnly, {"ID_MODALIDADE"}},
        {"dspBancoOcorrencia", "", kBancoOcorrencia, kProviderDefault,
         {"EMPRESA", "REVENDA", "BANCO", "OCORRENCIA", "MOTIVO", "TIPO_ACAO"},
         {"DESC_TIPO_ACAO", "DESC_TIPO_COBRANCA"}, MissingKey::Skip, "FIN_BANCO_OCORRENCIA"},
        {"dspTituloOrigem", "", kTituloOrigem, kClientStatement, kChaveTitulo, {}, MissingKey::Skip,
         "FIN_TITULO_ORIGEM"},
        {"dspTituloOrigemPag", "", kTituloOrigem, kClientStatement, kChaveTitulo, {}, MissingKey::Skip,
         "FIN_TITULO_ORIGEM"},
    };
    // The names ending in 2 stand beside providers of the first table: dspTituloPagar has a fixed
    // statement and the title key, whereas dspTituloPagar2 runs what the client sends and has no
    // key list. Moving a name between the two groups therefore changes how its updates find their
    // row.
    for (const char* provider :
         {"dspConCliente", "dspLancaCaixa", "dspLancaBanco", "dspMovFinanceira", "dspAdiantamento",
          "dspAdiantamento2", "dspDevolucaoCheque", "dspTituloPagar2", "dspTituloReceber2", "dspChequePre2",
          "dspCartaoCredito2", "dspConCliCartCred", "dspConCliTitPag", "dspConCliTitRec", "dspConCliAdiantamento",
          "dspConCliCaixa", "dspConCliBanco", "dspConCliCheqPre", "dspAuxC", "dspAuxD", "dspRefOrigem",
          "dspMotDescTituloRec", "dspMotDescCartao", "dspMotDescCheque", "dspMotDescAdiantamento"})
        p.push_back(DoCliente(provider));
    // Set up apart from the loop below because it is the one composite provider with a key list
    // and columns kept out of writing.
    ProviderRow composto = PagamentoComposto("dspPagamentoComposto");
    // The branch column of this key is REVENDA_PAGAMENTO, not REVENDA, so none of the shared key
    // lists fits.
    composto.keys = {"EMPRESA", "REVENDA_PAGAMENTO", "DOCUMENTO"};
    // These name columns are there to be shown, and listing them keeps them out of the statements
    // that store a row. A further display column in the client's statement needs an entry here
    // too.
    composto.neverWritten = {"STATUS_NOME",  "USUARIO_NOME",      "USUARIO_CANC_NOME",
                             "CLIENTE_NOME", "DEPARTAMENTO_NOME", "ORIGEM_NOME"};
    // push_back stores a copy, so the keys and the column list have to be set before this point; a
    // later change to composto would not reach the list.
    p.push_back(composto);
    for (const char* provider : {"dspPagCompDep", "dspPagCompRev", "dspPagCompOrigem", "dspPagCompCaixa",
                                 "dspPagCompBanco", "dspPagCompUF", "dspPagCompTituloPago", "dspPagCompTitulo",
                                 "dspPagCompAux", "dspPagCompAux2"})
        p.push_back(PagamentoComposto(provider));
    // The operation register: neither a statement nor the client's; the
    // operations method writes through its dataset.
    p.push_back({"dspGerOperacao", "", ""});
    return p;
}

}  // namespace

const ModuleDescription& TdmFinanceiroServer::Description() {
    // Built on the first call and then kept for the life of the program, so Provedores runs once
    // and every session reads the same constant object. Nothing that depends on a session, such as
    // its company or user, may go in here. The named fields must stay in the order in which
    // ModuleDescription declares them, or the initialiser does not compile.
    static const ModuleDescription description{
        .moduleClass = "TdmFinanceiroServer",
        .serverClass = "DSServerClassDMFinanceiro",
        .registeredUnder = "ListofdmFinanceiroServer",
        .beforeOpen = BeforeOpenForm::AWhenValued,
        .takesAtCreation = kTakesGeneralServices | kTakesConnection,
        .providers = Provedores(),
        .dataSets = {{"sdsAux", ""}, {"sdsConsultaLoc", ""}, {"sdsAuxB", ""}, {"sdsAuxiliar", ""}},
    };
    return description;
}

// The class declares no data members, so there is nothing to set here. Providers and datasets are
// listed in Description(), not created in this body.
TdmFinanceiroServer::TdmFinanceiroServer() = default;

// Callers must test the result before using it: asking does not bring the module into being, so
// the answer depends on what the session has created earlier.
TdmFinanceiroServer* RetornadmFinanceiroServer() { return TdmFinanceiroServer::OfSession(); }

}  // namespace dms
