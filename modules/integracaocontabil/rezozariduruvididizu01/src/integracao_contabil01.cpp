// The library's session contexts, its cross-reference lookup and the
// functions that hand their work to the postings (lancamentos.cpp).
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "contexto.h"
#include "dms/aplicacao.h"
#include "dms/aplicacao_hooks.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/transport/callback.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "rezozariduruvididizu01/integracao_contabil01.h"

namespace rezozariduruvididizu01 {

namespace {

constexpr const char* kVersao = "REZozariduruVididizu01 1.0.0";

std::mutex& Trava() {
    static std::mutex m;
    return m;
}
// Entries hold a non-owning Connection pointer, so whoever supplied the connection must keep it
// alive until the session is finalised or given another one. Every access in this file takes
// Trava() first, because sessions on different threads share this one map.
std::map<int, Contexto>& Contextos() {
    static std::map<int, Contexto> contextos;
    return contextos;
}

// operator[] creates a default context the first time a session id is used, so a setter works even
// before DLL_InicializaIntegracaoContabil01. f runs with the lock held and the mutex is not
// recursive: f must not call ContextoDaSessao or AlteraContexto, or the thread would block on
// itself.
template <class F>
void AlteraContexto(int sessao, F&& f) {
    std::lock_guard lock(Trava());
    f(Contextos()[sessao]);
}

// Only -1 is written as "Null"; 0 is written as "0", although the search treats both as not given.
std::string TextoOuNull(int valor) { return valor == -1 ? std::string("Null") : std::to_string(valor); }

// The details of a cross reference not found, line by line.
std::string MontaMensagemRefCruzada(int revendaIntegracao, const std::string& tipo, const std::string& operacao,
                                    const std::string& tipoCobranca, int caixa, int banco, int origem) {
    return "   Revenda Integração : " + std::to_string(revendaIntegracao) + "\r\n   Tipo Lcto : " + tipo +
           "\r\n   Operação : " + operacao + " \r\n   Tipo Cobrança : " + tipoCobranca +
           "\r\n   Caixa : " + TextoOuNull(caixa) + "\r\n   Banco  : " + TextoOuNull(banco) +
           "\r\n   Origem  : " + TextoOuNull(origem);
}

// Work that writes: inside the caller's transaction when it holds one (under
// a savepoint that undoes it when it raises), otherwise in one of its own,
// run again on a conflict.
template <class Work>
auto Transacao(Connection& db, Work&& work) {
    // The work can run more than once from its beginning, so a lambda passed here must keep its
    // state local and have no effect outside the database that a second run would repeat. Unique
    // violations are retried as well as conflicts.
    return dms::db::RunInTransaction(db, std::forward<Work>(work),
                                     {.retryConflictsFor = std::chrono::seconds(30),
                                      .retryUniqueViolations = true,
                                      .savepointInCallersTransaction = true});
}

}  // namespace

// Returning a copy lets the lock go before any database work starts, and a posting keeps the
// settings it began with even if a setter runs meanwhile. The copied shared_ptr also keeps the
// application object alive should the session be finalised during the posting.
Contexto ContextoDaSessao(int sessao) {
    std::lock_guard lock(Trava());
    auto it = Contextos().find(sessao);
    // find is used rather than operator[], so that merely asking about an unknown session does not
    // create a context for it.
    return it == Contextos().end() ? Contexto{} : it->second;
}

// The exported functions call this outside their try blocks, so a missing connection leaves them
// as an exception and not as false with a message.
Connection& ConexaoDaSessao(Connection* dada, int sessao) {
    if (dada) return *dada;
    Contexto ctx = ContextoDaSessao(sessao);
    if (!ctx.conexao) throw std::runtime_error("A integração contábil não recebeu a conexão desta sessão.");
    return *ctx.conexao;
}

void EnviaErro(Callback* cb, const std::string& texto) {
    if (cb && !texto.empty()) cb->Execute(nlohmann::json("mtError#$#" + texto));
}

int RevendaIntegracao(Connection& db, int empresa, int revenda) {
    const int r = db.Query("select REVENDA_INTEGRACAO_CONTABIL from GER_REVENDA where EMPRESA = :Empresa and "
                           "REVENDA = :Revenda",
                           {{"Empresa", empresa}, {"Revenda", revenda}})
                      .OptionalScalar<int>()
                      .value_or(0);
    // A branch without a positive integration branch keeps its own books. For branch 3, a stored 1
    // gives 1, while a stored 0 or no row gives 3.
    return r > 0 ? r : revenda;
}

// Accepts a session id above 0 together with a non-empty database version. A refused call still
// stores what it was given, but leaves inicializado false, even if an earlier call had set it to
// true.
bool DLL_InicializaIntegracaoContabil01(Connection* Conexao, const std::string& VersaoBD, int Sessao) {
    bool aceitou = false;
    AlteraContexto(Sessao, [&](Contexto& c) {
        // A null connection keeps the one already stored, unlike
        // DLL_AtualizaTAplicacaoIntegracaoContabil01, which replaces it in every case.
        if (Conexao) c.conexao = Conexao;
        c.versaoBD = VersaoBD;
        c.inicializado = aceitou = Sessao > 0 && !VersaoBD.empty();
    });
    return aceitou;
}

void DLL_VersaoIntegracaoContabil01(std::string& Versao) { Versao = kVersao; }

void DLL_AtualizaTAplicacaoIntegracaoContabil01(std::shared_ptr<dms::TAplicacao> Aplicacao, Connection* Conexao,
                                                int Sessao) {
    AlteraContexto(Sessao, [&](Contexto& c) {
        c.aplicacao = std::move(Aplicacao);
        // Null is stored too: from then on, calls that rely on the context's connection raise in
        // ConexaoDaSessao until another one is set.
        c.conexao = Conexao;
    });
}

// Drops the context's share in the application object and forgets the connection without closing
// it. An unknown session id does nothing.
void DLL_FinalizaIntegracaoContabil01(int Sessao) {
    std::lock_guard lock(Trava());
    Contextos().erase(Sessao);
}

bool DLL_Inicializada(int Sessao) { return ContextoDaSessao(Sessao).inicializado; }

void DLL_SetbPbContaCliente(bool pContaCliente, int Sessao) {
    AlteraContexto(Sessao, [&](Contexto& c) { c.contaCliente = pContaCliente; });
}

void DLL_SetiPbLctoOrigem(int pLctoOrigem, int Sessao) {
    AlteraContexto(Sessao, [&](Contexto& c) { c.lctoOrigem = pLctoOrigem; });
}

int DLL_GetiPbLctoOrigem(int Sessao) { return ContextoDaSessao(Sessao).lctoOrigem; }

// Builds one query from the criteria given and returns the lowest reference that fits. It takes no
// connection of its own, so the session's context must already hold one. On failure the details
// are always placed in vMensagemErro; vMostraErro only decides whether the client callback
// receives them too.
int DLL_BuscaRefCruzada(int pEmpresa, int pRevenda, int pCaixa, int pBanco, int pOrigem, const std::string& pTipo,
                        const std::string& pOperacao, const std::string& pTipoCobranca, int& vRevendaIntegracao,
                        std::string& vMensagemErro, Callback* cbPfMensagem, bool vMostraErro,
                        const std::string&, int Sessao) {
    Connection& db = ConexaoDaSessao(nullptr, Sessao);
    // Set before the search, so the caller learns the integration branch even when the result is
    // -1. The references are then read from that branch, not from pRevenda.
    vRevendaIntegracao = RevendaIntegracao(db, pEmpresa, pRevenda);
    dms::db::Params p{{"Empresa", pEmpresa},
                      {"Revenda", vRevendaIntegracao},
                      {"Tipo", pTipo},
                      {"Operacao", pOperacao}};
    std::string sql =
        "select REFCRUZADA from FIN_REFCRUZADA where EMPRESA = :Empresa and REVENDA = :Revenda and TIPO = :Tipo and "
        "TIPO_OPERACAO = :Operacao and REFCRUZADA is not null";
    // An empty collection kind is a criterion and not a wildcard: a reference that names a kind is
    // not accepted for a title without one.
    if (pTipoCobranca.empty()) {
        sql += " and coalesce(TIPO_COBRANCA, '') = ''";
    } else {
        sql += " and TIPO_COBRANCA = :TipoCobranca";
        p.Add("TipoCobranca", pTipoCobranca);
    }
    // Cash register, bank and origin: equal when given (above 0), empty otherwise.
    const std::pair<const char*, int> filtros[] = {{"CAIXA", pCaixa}, {"BANCO", pBanco}, {"ORIGEM", pOrigem}};
    // The column names come from the fixed table above and the values are bound as parameters.
    // With pCaixa 5, pBanco -1 and pOrigem 0 the text gains "and CAIXA = :caixa and BANCO is null
    // and ORIGEM is null".
    for (const auto& [coluna, valor] : filtros) {
        const std::string nome = kdt::AnsiLowerCase(coluna);
        if (valor > 0) {
            sql += std::string(" and ") + coluna + " = :" + nome;
            p.Add(nome, valor);
        } else {
            sql += std::string(" and ") + coluna + " is null";
        }
    }
    // When several references fit, the order makes the choice repeatable: the lowest number is
    // returned.
    sql += " order by REFCRUZADA";
    if (auto ref = db.Query(sql, p).FirstRow()) {
        vMensagemErro.clear();
        return (*ref)["REFCRUZADA"].AsInteger();
    }
    vMensagemErro = "Referência cruzada não encontrada para a integração contábil.\r\n" +
                    MontaMensagemRefCruzada(vRevendaIntegracao, pTipo, pOperacao, pTipoCobranca, pCaixa, pBanco,
                                            pOrigem);
    if (vMostraErro) EnviaErro(cbPfMensagem, vMensagemErro);
    return -1;
}

// Runs Lanca in a transaction and turns its false into an exception, because only an exception
// makes Transacao undo the entries already written for earlier rows. The catch then turns it back
// into false with the text, and handles database errors the same way. The callback is not used
// here; DLL_LancaContabilidade does the sending.
bool DLL_LancaContabilidadeCGI(const std::string& Tipo, Connection* Conexao, int Empresa, int Revenda, int Operacao,
                               int OperacaoTitulo, int Usuario, std::string& vMensagemErro, Callback*,
                               const std::string&, TDateTime DataContabil, int, const std::string& Duplicata,
                               int RefCruzada, const std::string& Titulo, int Sessao) {
    Connection& db = ConexaoDaSessao(Conexao, Sessao);
    const Contexto ctx = ContextoDaSessao(Sessao);
    vMensagemErro.clear();
    // A failed posting leaves nothing of its own behind.
    try {
        Transacao(db, [&] {
            // Declared inside the lambda so that a repeated run starts with an empty message.
            std::string mensagem;
            if (!Lanca(db, ctx, Tipo, Empresa, Revenda, Operacao, OperacaoTitulo, Usuario, DataContabil, Duplicata,
                       RefCruzada, Titulo, mensagem))
                throw std::runtime_error(mensagem);
        });
        return true;
    } catch (const std::exception& e) {
        vMensagemErro = e.what();
        return false;
    }
}

// Same posting as DLL_LancaContabilidadeCGI, with the error text sent to the client callback
// instead of handed back.
bool DLL_LancaContabilidade(const std::string& Tipo, Connection* Conexao, int Empresa, int Revenda, int Operacao,
                            int OperacaoTitulo, int Usuario, Callback* cbPfMensagem, const std::string& Identificador,
                            TDateTime DataContabil, int LctoInicial, const std::string& Duplicata, int RefCruzada,
                            const std::string& Titulo, int Sessao) {
    std::string mensagem;
    const bool lancou = DLL_LancaContabilidadeCGI(Tipo, Conexao, Empresa, Revenda, Operacao, OperacaoTitulo, Usuario,
                                                  mensagem, cbPfMensagem, Identificador, DataContabil, LctoInicial,
                                                  Duplicata, RefCruzada, Titulo, Sessao);
    if (!lancou) EnviaErro(cbPfMensagem, mensagem);
    return lancou;
}

bool DLL_IntegraContabilidade(const std::string& Tipo, Connection* Conexao, int Usuario, int Empresa, int Revenda,
                              int Operacao, Callback* cbPfMensagem, int, double, bool, bool, bool, int Sessao) {
    Connection& db = ConexaoDaSessao(Conexao, Sessao);
    const Contexto ctx = ContextoDaSessao(Sessao);
    // Checked before a transaction is opened, so an unsupported kind touches no table.
    if (Tipo != "C") {
        EnviaErro(cbPfMensagem, "A integração contábil do tipo \"" + Tipo +
                                    "\" não é lançada por esta biblioteca (só o estorno de uma operação, tipo "
                                    "\"C\"): nada foi lançado.");
        return false;
    }
    try {
        // As in DLL_LancaContabilidadeCGI, a failure must leave as an exception for the partly
        // written counter-entries to be undone.
        Transacao(db, [&] {
            std::string mensagem;
            if (!Estorna(db, ctx, Empresa, Revenda, Operacao, Usuario, mensagem)) throw std::runtime_error(mensagem);
        });
        return true;
    } catch (const std::exception& e) {
        EnviaErro(cbPfMensagem, e.what());
        return false;
    }
}

bool DLL_IntegraOSInterna(Connection* Conexao, const std::string&, int Empresa, int Revenda, int NroOs, int,
                          TDateTime, Callback* cbPfMensagem, int, int Sessao) {
    Connection& db = ConexaoDaSessao(Conexao, Sessao);
    // The count only chooses between the two messages; the answer is false either way.
    const bool existe = db.Query("select count(*) from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and REVENDA = "
                                 ":Revenda and NRO_OS = :NroOs",
                                 {{"Empresa", Empresa}, {"Revenda", Revenda}, {"NroOs", NroOs}})
                             .Scalar<int>() > 0;
    // The library has no rule for the costs of an internal service order:
    // it posts nothing and says so rather than answer a posting it did not
    // make.
    EnviaErro(cbPfMensagem, existe ? "A integração contábil da ordem de serviço interna " + std::to_string(NroOs) +
                                         " não é lançada por esta biblioteca: nada foi lançado."
                                   : "Ordem de serviço " + std::to_string(NroOs) + " não encontrada.");
    return false;
}

bool DLL_IntegraRequisicaoConsumo(Connection* Conexao, const std::string&, int, int, int Romaneio, int, TDateTime,
                                  Callback* cbPfMensagem, int, int Sessao) {
    // Called only for its check: without a connection it raises, as the other functions do.
    ConexaoDaSessao(Conexao, Sessao);
    // No rule for a consumption requisition either: nothing is posted.
    EnviaErro(cbPfMensagem, Romaneio > 0 ? "A integração contábil da requisição de consumo do romaneio " +
                                               std::to_string(Romaneio) +
                                               " não é lançada por esta biblioteca: nada foi lançado."
                                         : "Romaneio da requisição de consumo não informado.");
    return false;
}

// Changes the balances alone and writes no journal entry. Refused arguments give false without a
// message, while a database error is not caught here and reaches the caller.
bool DLL_AtualizaSaldoSumarizado(Connection* Conexao, const std::string& Tipo, const std::string&,
                                 const std::string& TipoItem, const std::string& Modalidade, const std::string& Conta,
                                 const std::string& Natureza, int Empresa, int Revenda, int AnoMes, int CCusto,
                                 int Fonte, int Categoria, int SecaoOfi, int RevendaDivisao, double Valor, int Sessao) {
    Connection& db = ConexaoDaSessao(Conexao, Sessao);
    // AnoMes is year * 100 + month, so March 2024 is 202403; the lowest value accepted, 100001, is
    // month 1 of the year 1000.
    if (Conta.empty() || (Natureza != "D" && Natureza != "C") || AnoMes < 100001) return false;
    // The postings' chart check: no balance for an account they could not post to.
    if (SituacaoNoPlano(db, Empresa, Revenda, Conta) != ContaNoPlano::Lancavel) return false;
    // "E" takes the value out (an entry deleted); any other kind adds it.
    const double valor = Tipo == "E" ? -Valor : Valor;
    // Without a positive RevendaDivisao the value goes to the division of the branch itself.
    Transacao(db, [&] {
        SomaSaldo(db, Empresa, Revenda, Conta, AnoMes, Natureza, valor, RevendaDivisao > 0 ? RevendaDivisao : Revenda,
                  CCusto, Fonte, Categoria, SecaoOfi, TipoItem, Modalidade);
    });
    return true;
}

void DLL_ProcessaProximoLancamentoContabil(int sEmpresa, int, int sRevendaTitulo, int, TDateTime sDataPagamento,
                                           const std::string& sOperacao, Callback* cbPfMensagem, int, int Sessao) {
    // Text that is not a number becomes 0 and, like any operation not above 0, ends the call
    // silently.
    const int operacao = kdt::StrToIntDef(sOperacao, 0);
    if (operacao <= 0) return;
    // The null connection means the session's own is used, and user 0 lets the posting take the
    // application's user. Reference 0 leaves each payment with its own. The result is dropped, so
    // a failure shows only through the callback.
    DLL_LancaContabilidade("P", nullptr, sEmpresa, sRevendaTitulo, operacao, 0, 0, cbPfMensagem, "null",
                           sDataPagamento, 0, "", 0, "", Sessao);
}

// Either counter-posts an operation or posts its payments, through the same functions the caller
// could use directly. Both calls pass a null callback, so a failed posting is reported by the
// false result without its text.
bool DLL_IntegraPagamentoCompostoContabil(int aRevenda, int aOperacao, int, bool, TDateTime aDataPagamento,
                                          bool aEstornar, int aOperacaoEstorno, Connection* Conexao, int Sessao) {
    const Contexto ctx = ContextoDaSessao(Sessao);
    // The company comes from the session's application object; a session without one posts for
    // company 1.
    const int empresa = ctx.aplicacao ? ctx.aplicacao->Empresa() : 1;
    // The counter-posting takes aOperacaoEstorno when it is above 0, otherwise aOperacao itself.
    if (aEstornar)
        return DLL_IntegraContabilidade("C", Conexao, 0, empresa, aRevenda,
                                        aOperacaoEstorno > 0 ? aOperacaoEstorno : aOperacao, nullptr, 0, 0, false,
                                        false, false, Sessao);
    return DLL_LancaContabilidade("P", Conexao, empresa, aRevenda, aOperacao, 0, 0, nullptr, "null", aDataPagamento,
                                  0, "", 0, "", Sessao);
}

bool DLL_MontaRateioDespesa(int, int, int, int, int, int sRateio_Valor, double, int Sessao) {
    // The result is ignored: the call is there to raise when the session has no connection.
    ConexaoDaSessao(nullptr, Sessao);
    // The apportionment of an expense is not posted by this library; the
    // function has no message of its own, so the text goes to the server log.
    dms::GetAplicacaoHooks().LogRoutineError("MontaRateioDespesa",
                                             "O rateio de despesa " + std::to_string(sRateio_Valor) +
                                                 " não é lançado por esta biblioteca: nada foi lançado.");
    return false;
}

}  // namespace rezozariduruvididizu01
