/*
 * Holds the shared part of a remote module that carries vehicle invoices into other records: its
 * provider statements, its published method table, its links to the session's other modules and
 * the frame of a run. IniciaExecucao opens a run by fetching modules, rebinding datasets and
 * resetting the error text and success flag. ExecutaPasso then performs each numbered write,
 * turning a database exception into a cleared Transacionou and a label in SQL_Erros.
 * TerminaExecucao reports that text and returns the flag. These members outlive a call, so a run
 * has to start with IniciaExecucao.
 */
#include "dms/integra_veiculo_server.h"

#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/cac_server.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "dms/veiculo_compartilhado_server.h"
#include "kdt/compat_banco.h"
#include "kdt/dates.h"
#include "kdt/sql_montagem.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// A provider over its fixed statement; the client may not replace it.
ProviderRow Fixo(const char* provedor, std::string sql) { return ProviderRow{provedor, "", std::move(sql)}; }
// A fixed statement the client may replace.
ProviderRow Substituivel(const char* provedor, std::string sql) {
    // The kClientStatement flag is all that separates this row from one made by Fixo; the text
    // given here is the starting statement.
    return ProviderRow{provedor, "", std::move(sql), kClientStatement};
}
// The client's own statement.
ProviderRow DoCliente(const char* provedor) { return ProviderRow{provedor, "", "", kClientStatement}; }

// The final negotiation of the proposal of a contact.
constexpr const char* kNegociacaoFinal =
    "from VEI_PROPOSTA P join VEI_NEGOCIACAO N on N.EMPRESA = P.EMPRESA and N.REVENDA = P.REVENDA and "
    "N.PROPOSTA = P.PROPOSTA and N.NEGOCIACAO = P.NEGOCIACAO_FINAL "
    "where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.CONTATO = :Contato";

// kNegociacaoFinal is spliced in after a select list and ends inside an open where clause, so
// dspPagamento can go on with " and G.EMPRESA = ...". Keep the aliases P and N in it, because both
// users refer to them.
std::vector<ProviderRow> Provedores() {
    // The dspMovimento text matches the query in LeMovimento word for word, but the two are
    // separate strings; a column added to one does not appear in the other.
    return {
        Fixo("dspVeiculo", "select * from VEI_VEICULO where EMPRESA = :Empresa and VEICULO = :Veiculo"),
        Fixo("dspMovimento",
             "select C.*, T.DES_TIPO_TRANSACAO, T.TIPO, T.SUBTIPO_TRANSACAO, T.COD_FIN_NFE from FAT_MOVIMENTO_CAPA C "
             "join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = C.TIPO_TRANSACAO "
             "where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.FATOPERACAO = :FatOperacao"),
        Fixo("dspMovimentoVeiculo",
             "select * from FAT_MOVIMENTO_VEICULO where EMPRESA = :Empresa and REVENDA = :Revenda and "
             "TIPO_TRANSACAO = :Tipo and NUMERO_NOTA_FISCAL = :Numero and SERIE_NOTA_FISCAL = :Serie and "
             "CONTADOR = :Contador order by ORDEM"),
        Substituivel("dspRevenda", "select * from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda"),
        Substituivel("dspContato",
                     "select * from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato"),
        Substituivel("dspVendedor",
                     "select * from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda and USUARIO = :Usuario"),
        Fixo("dspFichaProprietario", "select * from OFI_FICHA_PROPRIETARIO where CHASSI = :Chassi and CLIENTE = :Cliente"),
        Fixo("dspPagamento",
             std::string("select G.* from VEI_PAGAMENTO G where exists (select 1 ") + kNegociacaoFinal +
                 " and G.EMPRESA = P.EMPRESA and G.REVENDA = P.REVENDA and G.PROPOSTA = P.PROPOSTA and "
                 "G.NEGOCIACAO = N.NEGOCIACAO) order by G.NUMERO_PAGAMENTO"),
        Substituivel("dspNegociacao",
                     std::string("select N.*, P.PROPOSTA_FIB, P.TIPO_INTEGRACAO_FI ") + kNegociacaoFinal),
        Substituivel("dspFormulaLinha",
                     "select * from VEI_FORMULA_LINHA where EMPRESA = :Empresa and FORMULA = :Formula "
                     "order by LINHA_FORMULA"),
        Substituivel("dspCliente", "select * from FAT_CLIENTE where CLIENTE = :Cliente"),
        Substituivel("dspTributacao",
                     "select * from GER_CODIGO_TRIBUTACAO where EMPRESA = :Empresa and CODIGO_TRIBUTACAO = :Codigo"),
        Substituivel("dspRefCodfiscal",
                     "select * from FAT_REF_CODIGO_FISCAL where EMPRESA = :Empresa and REVENDA = :Revenda and "
                     "TIPO_TRANSACAO = :Tipo and UF = :UF and CATEGORIA = :Categoria and "
                     "CODIGO_TRIBUTACAO = :Codigo"),
        Fixo("dspPropostaVeiculo",
             "select P.EMPRESA, P.REVENDA, P.PROPOSTA, V.USUARIO from VEI_PROPOSTA P left join FAT_VENDEDOR V on "
             "V.EMPRESA = P.EMPRESA and V.REVENDA = P.REVENDA and V.VENDEDOR = P.VENDEDOR "
             "where P.EMPRESA = :Empresa and P.VEICULO = :Veiculo"),
        DoCliente("dspAplicacao"),
        DoCliente("dspAuxiliar"),
        DoCliente("dspAux1"),
        DoCliente("dspAux2"),
        DoCliente("dspAux3"),
        DoCliente("dspVeiculoCT"),
        DoCliente("dspNFSaidaCT"),
        DoCliente("dspContatoCT"),
        DoCliente("dspClienteCT"),
        DoCliente("dspVendedorCT"),
        DoCliente("dspAvisoVendaCT"),
        DoCliente("dspPessoaFJCT"),
        DoCliente("dspAvaliacaoCT"),
    };
}

}  // namespace

// The description is a function-local static, built on the first call and shared by every later
// one. AtribuiConexao walks its dataSets and providers, so a row added here is also rebound there
// without further code.
const ModuleDescription& TdmIntegraVeiculoServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmIntegraVeiculoServer",
        .serverClass = "DSServerClassDMIntegraVeiculoServer",
        // Not registered in the session: no other module calls it.
        .registeredUnder = {},
        // Designed statements come back after close (cdsComandosds).
        .statementStore = true,
        .takesAtCreation = kTakesGeneralServices | kTakesGeneralFunctions | kTakesConnection,
        .providers = Provedores(),
        .dataSets = {{"sdsConsultaLoc", ""}},
    };
    return description;
}

// The quoted name and the member pointer are independent. Renaming a C++ method leaves the
// published name as it was, while changing the string changes what callers must ask for.
const transport::MethodTable& TdmIntegraVeiculoServer::OwnMethods() {
    using transport::Method;
    using M = TdmIntegraVeiculoServer;
    static const transport::MethodTable table{
        Method("FechaSds", &M::FechaSds),
        Method("AtribuiConexao", &M::AtribuiConexao),
        Method("AddSQL", &M::AddSQL),
        Method("BuscaSituacao", &M::BuscaSituacao),
        Method("BuscaNovaProvidencia", &M::BuscaNovaProvidencia),
        Method("VerificaECommerceNissan", &M::VerificaECommerceNissan),
        Method("IntegracaoVeiculo", &M::IntegracaoVeiculo),
        Method("CancelarNotaFiscalVeiculo", &M::CancelarNotaFiscalVeiculo),
        Method("GravaAgendaEntrega", &M::GravaAgendaEntrega),
        Method("ExcluiAgendaEntrega", &M::ExcluiAgendaEntrega),
        Method("GravaInfoVendaHonda", &M::GravaInfoVendaHonda),
        Method("GravaNFMassey", &M::GravaNFMassey),
        Method("GravaAvisoDeVenda", &M::GravaAvisoDeVenda),
        Method("GerarArquivoCancelamento", &M::GerarArquivoCancelamento),
        Method("AtualizarTabGMC_AVISO_VENDAS", &M::AtualizarTabGMC_AVISO_VENDAS),
        Method("LimpaString", &M::LimpaString),
        Method("AtualizaEntradas", &M::AtualizaEntradas),
    };
    return table;
}

TdmIntegraVeiculoServer::TdmIntegraVeiculoServer() = default;

// Neither pointer is tested here, so a session lacking one of these modules can still bind. The
// test comes later, in TomaModulosDaSessao for the sales module and in CAC() for the other. The
// e-commerce flag is computed now so that it is ready before the first integration.
void TdmIntegraVeiculoServer::OnBound() {
    dmVeiculoCompartilhadoServer = RetornadmVeiculoCompartilhadoServer();
    dmCACServer = RetornadmCACServer();
    VerificaECommerceNissan();
}

// An unknown name gives a null pointer and a closed dataset fails the Active test; both cases do
// nothing instead of raising an error.
void TdmIntegraVeiculoServer::FechaSds(const std::string& pNomeSds) {
    if (db::SQLDataSet* sds = FindSds(pNomeSds); sds && sds->Active()) sds->Close();
}

// The first two modules are fetched anew on each run, replacing whatever was held, while the
// general ones are fetched only when unset. Only a missing sales module stops the run here,
// because IniciaExecucao dereferences it right afterwards; the others raise their error on first
// use, through their accessors.
void TdmIntegraVeiculoServer::TomaModulosDaSessao() {
    dmVeiculoCompartilhadoServer = RetornadmVeiculoCompartilhadoServer();
    dmCACServer = RetornadmCACServer();
    if (!dmGeralServer) dmGeralServer = RetornadmGeralServer();
    if (!dmFuncoesGeraisServer) dmFuncoesGeraisServer = RetornadmFuncoesGeraisServer();
    if (!dmVeiculoCompartilhadoServer)
        throw std::runtime_error(
            "O módulo de vendas de veículos (TdmVeiculoCompartilhadoServer) não existe nesta sessão.");
}

// Fetches on first use and keeps the pointer. It either returns a live reference or throws, so
// callers need no null test.
TdmGeralServer& TdmIntegraVeiculoServer::Geral() {
    if (!dmGeralServer) dmGeralServer = RetornadmGeralServer();
    if (!dmGeralServer) throw std::runtime_error("O módulo de serviços gerais (TdmGeralServer) não existe nesta sessão.");
    return *dmGeralServer;
}

// Works as Geral() does: a pointer already held is reused, and a module the session cannot supply
// ends in an exception.
TdmFuncoesGeraisServer& TdmIntegraVeiculoServer::FuncoesGerais() {
    if (!dmFuncoesGeraisServer) dmFuncoesGeraisServer = RetornadmFuncoesGeraisServer();
    if (!dmFuncoesGeraisServer)
        throw std::runtime_error("O módulo de funções gerais (TdmFuncoesGeraisServer) não existe nesta sessão.");
    return *dmFuncoesGeraisServer;
}

// Retries the fetch when OnBound or TomaModulosDaSessao came back with null, and throws if the
// module is still absent.
TdmCACServer& TdmIntegraVeiculoServer::CAC() {
    if (!dmCACServer) dmCACServer = RetornadmCACServer();
    if (!dmCACServer) throw std::runtime_error("O módulo do CRM (TdmCACServer) não existe nesta sessão.");
    return *dmCACServer;
}

// Points every dataset of the description at the session's current connection, then has the sales
// module do the same for its own. The argument is unnamed and ignored; callers pass an empty
// Componente.
void TdmIntegraVeiculoServer::AtribuiConexao(const Componente&) {
    dmVeiculoCompartilhadoServer = RetornadmVeiculoCompartilhadoServer();
    db::Connection* conexao = SessionConnection();
    auto religa = [&](const std::string& nome) {
        db::SQLDataSet& sds = Sds(nome);
        // Closed before the switch, so that no dataset stays open over a cursor of the connection
        // it is leaving.
        if (sds.Active()) sds.Close();
        sds.SetConnection(conexao);
    };
    for (const DataSetRow& d : Description().dataSets) religa(d.name);
    for (const ProviderRow& p : Description().providers) religa(DataSetOf(p));
    if (dmVeiculoCompartilhadoServer) dmVeiculoCompartilhadoServer->AtribuiConexao(Componente{});
}

// Makes one item of a comma-separated value list. An empty field gives "NULL,", any other gives
// the literal and a comma, and a literal that comes back empty adds nothing at all, not even the
// comma. The last item therefore leaves a trailing comma for the caller to drop.
std::string TdmIntegraVeiculoServer::AddSQL(const std::string& PCampo, const std::string& PTipo) {
    if (PCampo.empty()) return "NULL,";
    // The && binds tighter than the ?:, so the application's database name is used only when
    // BancoDados is empty and Aplicacao exists. BancoDados is filled by IniciaExecucao, so this
    // fallback serves calls made before any run.
    const std::string banco = BancoDados.empty() && Aplicacao ? Aplicacao->BancoDados() : BancoDados;
    const std::string literal = kdt::LiteralSQL(PCampo, PTipo, banco);
    return literal.empty() ? std::string() : literal + ",";
}

// Looks up the stock situation twice: first by tax code, then by fiscal classification range,
// where a hit replaces the first answer. No match gives an empty string and, if there is a
// callback, a message to the client; Transacionou is left alone, so the caller decides what an
// empty situation means.
std::string TdmIntegraVeiculoServer::BuscaSituacao(int PEmpresa, int PRevenda, int PCategoria, int PTributa_Veiculo,
                                                   const std::string& PTipo_Transacao, const std::string& PUF,
                                                   const std::string& PNCMVeic, transport::Callback* cbPfMensagem) {
    const db::Params chave{{"Empresa", PEmpresa},     {"Revenda", PRevenda}, {"Tipo", PTipo_Transacao},
                           {"UF", PUF},               {"Categoria", PCategoria},
                           {"Tributacao", PTributa_Veiculo}};
    std::string situacao = Db().Query("select SITUACAO from FAT_REF_CODIGO_FISCAL where EMPRESA = :Empresa and "
                                      "REVENDA = :Revenda and TIPO_TRANSACAO = :Tipo and UF = :UF and "
                                      "CATEGORIA = :Categoria and CODIGO_TRIBUTACAO_ORI = :Tributacao",
                                      chave)
                               .OptionalScalar<std::string>()
                               .value_or("");
    // std::stoll throws on text that is not a number, so an empty or non-numeric classification
    // skips the range search. For example, 87032310 matches a row whose range runs from 87030000
    // to 87039999.
    if (!PNCMVeic.empty() && kdt::IsNumber(PNCMVeic)) {
        db::Params porNcm = chave;
        porNcm.Add("NCM", static_cast<long long>(std::stoll(PNCMVeic)));
        const std::string pelaFaixa =
            Db().Query("select SITUACAO from FAT_REF_NCM_COD_TRIB where EMPRESA = :Empresa and REVENDA = :Revenda and "
                       "TIPO_TRANSACAO = :Tipo and UF = :UF and CATEGORIA = :Categoria and "
                       "COD_TRIBUTACAO_ORI = :Tributacao and :NCM between NCM_INICIAL and NCM_FINAL",
                       porNcm)
                .OptionalScalar<std::string>()
                .value_or("");
        // An empty range result must not wipe out the situation already found by tax code.
        if (!pelaFaixa.empty()) situacao = pelaFaixa;
    }
    if (situacao.empty() && cbPfMensagem) {
        cbPfMensagem->Execute(fmt::format("mtError#$#Referência cruzada não encontrada:"
                                          "\r\n- Tipo transação [{}]\r\n- Categoria cliente [{}]"
                                          "\r\n- Estado [{}]\r\n- Código de tributação [{}]",
                                          PTipo_Transacao, PCategoria, PUF, PTributa_Veiculo));
    }
    return situacao;
}

// Gives the highest number of the contact plus one: 5 after 4, and 1 when there are no rows,
// thanks to the coalesce. Nothing is reserved, so two calls with no insert between them return the
// same number.
int TdmIntegraVeiculoServer::BuscaNovaProvidencia(int PEmpresa, int PRevenda, int PContato) {
    return Db().Query("select coalesce(max(PROVIDENCIA), 0) + 1 from CAC_PROVIDENCIA where EMPRESA = :Empresa and "
                      "REVENDA = :Revenda and CONTATO = :Contato",
                      {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Contato", PContato}})
        .Scalar<int>();
}

// The flag is cleared first, so another brand, a missing parameter row or a NULL column all leave
// it off. It runs when the module is bound and is also published, which lets a client refresh the
// flag after changing the parameter.
void TdmIntegraVeiculoServer::VerificaECommerceNissan() {
    UtilizaECommerceNissan = false;
    if (!Aplicacao || Aplicacao->Marca() != "NISS") return;
    UtilizaECommerceNissan =
        Db().Query("select UTILIZA_ECOMMERCE from NIS_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                   {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
            .OptionalScalar<std::string>()
            .value_or("") == "S";
}

// Steps without a wording of their own appear as their number: a failure in 204 and then in 207
// adds "204, 207, " to the error text. The separator is part of the label, which is why
// TerminaExecucao filters the text before sending it.
std::string TdmIntegraVeiculoServer::RotuloPasso(int passo) {
    switch (passo) {
        case 107: return "Exclusão da Nota Fiscal (Veículo), \n";
        case 108: return "Exclusão da Nota Fiscal (Impostos), \n";
        case 111: return "Exclusão do Veículo, \n";
        case 114: return "Exclusão da Nota Fiscal (Capa), \n";
        default: return std::to_string(passo) + ", ";
    }
}

// A failure is recorded, not rethrown, so the steps after it still run unless the caller tests the
// result or Transacionou. Only the step label is kept, not the exception's text, so give a new
// statement a number that identifies it. The flag is never set back to true here.
bool TdmIntegraVeiculoServer::ExecutaPasso(const std::string& sql, const db::Params& params, int passo) {
    try {
        Db().Execute(sql, params);
        return true;
    } catch (const std::exception&) {
        Transacionou = false;
        SQL_Erros += RotuloPasso(passo);
        return false;
    }
}

// Both conditions are needed: the transaction type asks for the record with "S" and the branch has
// a record model. A missing type row or a NULL counts as no.
bool TdmIntegraVeiculoServer::GeraFichaIndividual(const std::string& modelo, int empresa,
                                                  const std::string& tipoTransacao) {
    const std::optional<std::string> gera =
        Db().Query("select GERAR_FICHA_INDIVIDUAL from FAT_TIPO_TRANSACAO where EMPRESA = :Empresa and "
                   "TIPO_TRANSACAO = :Tipo",
                   {{"Empresa", empresa}, {"Tipo", tipoTransacao}})
            .OptionalScalar<std::string>();
    return gera.value_or("") == "S" && !modelo.empty();
}

// The join is an inner one, so an empty result means either that the header does not exist or that
// its transaction type has no row. The type columns it adds, TIPO and SUBTIPO_TRANSACAO, decide
// the path IntegracaoVeiculo takes.
std::optional<db::Row> TdmIntegraVeiculoServer::LeMovimento(int empresa, int revenda, int fatOperacao) {
    return Db()
        .Query("select C.*, T.DES_TIPO_TRANSACAO, T.TIPO, T.SUBTIPO_TRANSACAO, T.COD_FIN_NFE from FAT_MOVIMENTO_CAPA C "
               "join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = C.TIPO_TRANSACAO "
               "where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.FATOPERACAO = :FatOperacao",
               {{"Empresa", empresa}, {"Revenda", revenda}, {"FatOperacao", fatOperacao}})
        .FirstRow();
}

// The order matters: TomaModulosDaSessao throws when the sales module is missing, which protects
// the dereference two lines further on, and the datasets are rebound before the branch's
// parameters are read.
void TdmIntegraVeiculoServer::IniciaExecucao(int empresa, int revenda, const std::string& bancoDados) {
    TomaModulosDaSessao();
    AtribuiConexao(Componente{});
    dmVeiculoCompartilhadoServer->LerParametro(empresa, revenda);
    BancoDados = bancoDados;
    // Text and flag still hold the outcome of the previous run at this point; without the reset,
    // an old failure would make this run fail too.
    SQL_Erros = kCabecalhoErros;
    Transacionou = true;
}

// The client gets a message only on failure and only if it passed a callback; the returned flag
// carries the outcome either way.
bool TdmIntegraVeiculoServer::TerminaExecucao(transport::Callback* cbPfMensagem) {
    if (!Transacionou && cbPfMensagem) cbPfMensagem->Execute("mtError#$#" + kdt::FiltroVirgula(SQL_Erros));
    return Transacionou;
}

}  // namespace dms
