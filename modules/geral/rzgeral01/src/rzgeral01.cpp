#include "rzgeral01/rzgeral01.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/connection_pool.h"
#include "dms/db/dataset.h"
#include "dms/db/provider.h"
#include "dms/db/transaction.h"
#include "dms/server_settings.h"
#include "dms/session_slot.h"
#include "dms/transport/callback.h"
#include "kdt/compat_banco.h"
#include "kdt/strings.h"

namespace rzgeral01 {

using dms::db::Connection;
using dms::db::DbError;
using dms::db::SQLDataSet;

namespace {

constexpr const char* kVersao = "RZGeral01 1.0.0";
// How long a draw outside the caller's transaction waits on a counter held
// by another transaction, when the session's connection sets no lock wait.
constexpr int kEsperaPropria = 5;
// How long a draw retries conflicts when its connection waits on locks
// without a limit.
constexpr int kEsperaSemLimite = 15;
// How long a draw outside the caller's transaction waits for a connection
// of the pool (every one busy drawing).
constexpr std::chrono::milliseconds kEsperaConexao{30000};

struct Contexto {
    std::mutex mutex;  // one call of the session at a time
    bool inicializado = false;
    std::shared_ptr<dms::TAplicacao> aplicacao;
    Connection* conexao = nullptr;
};

// The library's context of a session lives in the session's own state: it
// ends with the session.
struct ContextoDaSessao {
    std::shared_ptr<Contexto> contexto;
};

std::shared_ptr<Contexto> ContextoDe(int sessao, bool criar) {
    dms::transport::Session* s = dms::SessionById(sessao);
    if (s) {
        if (auto* existente = s->State().Find<ContextoDaSessao>(); existente && existente->contexto)
            return existente->contexto;
    }
    if (!criar || !s) throw std::runtime_error(fmt::format("RZGeral01: a sessão {} não tem contexto.", sessao));
    auto& entrada = s->State().GetOrCreate<ContextoDaSessao>();
    if (!entrada.contexto) entrada.contexto = std::make_shared<Contexto>();
    return entrada.contexto;
}

std::string Kind(const Contexto& ctx, const Connection& c) {
    if (ctx.aplicacao && !ctx.aplicacao->BancoDados().empty()) return ctx.aplicacao->BancoDados();
    return c.Kind();
}

// The lock wait of a connection in seconds (its "LockTimeout"), 0 when none.
int EsperaDe(const Connection& c) { return std::max(0, kdt::StrToIntDef(kdt::Trim(c.Param("LockTimeout")), 0)); }

// The greatest number the table already holds for the company and branch
// (for a counter that starts on a table in use); 0 when it cannot be read.
int MaiorNumeroExistente(Connection& c, const std::string& kind, int empresa, int revenda, const std::string& tabela,
                         const std::string& campo) {
    if (!dms::db::IsSafeIdentifier(tabela, true) || !dms::db::IsSafeIdentifier(campo)) return 0;
    for (bool porRevenda : {true, false}) {
        try {
            SQLDataSet sds("sdsMaiorNumero", &c);
            std::string sql = "select max(" + campo + ") from " + tabela;
            if (porRevenda) sql += " where EMPRESA = :Empresa and REVENDA = :Revenda";
            sds.SetCommandText(kdt::CompatBanco(sql, kind, revenda, false));
            if (porRevenda) {
                sds.ParamByName("Empresa").SetInteger(empresa);
                sds.ParamByName("Revenda").SetInteger(revenda);
            }
            sds.Open();
            const int n = sds.Eof() || sds.FieldByIndex(0).IsNull() ? 0 : sds.FieldByIndex(0).AsInteger();
            sds.Close();
            return n;
        } catch (const std::exception&) {
            // The table has no such columns (or is not there): try without them, then start at 0.
        }
    }
    return 0;
}

// One draw on c, in the transaction open there.
int SorteiaUmaVez(Connection& c, const std::string& kind, int empresa, int revenda, const std::string& tabela,
                  const std::string& campo, int incremento) {
    auto chave = [&](SQLDataSet& s) {
        s.ParamByName("Empresa").SetInteger(empresa);
        s.ParamByName("Revenda").SetInteger(revenda);
        s.ParamByName("Tabela").SetString(tabela);
        s.ParamByName("Numerador").SetString(campo);
    };
    const std::string where =
        " where EMPRESA = :Empresa and REVENDA = :Revenda and TABELA = :Tabela and NUMERADOR = :Numerador";
    // The update takes the counter's row lock until the transaction ends:
    // concurrent drawers wait for it.
    SQLDataSet upd("sdsNumerador", &c);
    upd.SetCommandText(
        kdt::CompatBanco("update GER_NUMERADOR set ULTIMO = ULTIMO + :Incremento" + where, kind, revenda, false));
    upd.ParamByName("Incremento").SetInteger(incremento);
    chave(upd);
    if (upd.ExecSQL() == 0) {
        const int ultimo = MaiorNumeroExistente(c, kind, empresa, revenda, tabela, campo) + incremento;
        SQLDataSet ins("sdsNumerador", &c);
        ins.SetCommandText(kdt::CompatBanco(
            "insert into GER_NUMERADOR (EMPRESA, REVENDA, TABELA, NUMERADOR, ULTIMO) values (:Empresa, :Revenda, "
            ":Tabela, :Numerador, :Ultimo)",
            kind, revenda, false));
        chave(ins);
        ins.ParamByName("Ultimo").SetInteger(ultimo);
        ins.ExecSQL();  // a concurrent first draw makes this fail: the caller tries again
        return ultimo;
    }
    SQLDataSet sel("sdsNumerador", &c);
    sel.SetCommandText(kdt::CompatBanco("select ULTIMO from GER_NUMERADOR" + where, kind, revenda, false));
    chave(sel);
    sel.Open();
    if (sel.Eof()) throw DbError("Contador de " + tabela + "." + campo + " não encontrado.");
    const int n = sel.FieldByIndex(0).AsInteger();
    sel.Close();
    return n;
}

int Sorteia(Connection& c, const std::string& kind, int empresa, int revenda, const std::string& tabela,
            const std::string& campo, int incremento) {
    if (kdt::Trim(tabela).empty() || kdt::Trim(campo).empty())
        throw std::invalid_argument("Tabela e campo do numerador devem ser informados.");
    if (incremento < 1)
        throw std::invalid_argument(
            fmt::format("Incremento inválido para o numerador {}.{}: {}.", tabela, campo, incremento));
    // The draw waits on a counter held by another transaction as long as
    // the connection's lock wait allows; a holder that ends meanwhile leaves
    // a conflict (or, for a counter created at the same moment, a duplicate
    // key) and the draw runs again, inside the caller's transaction too.
    // An attempt that failed after the whole lock wait is not made again
    // (the engine ends a wait up to a second early, hence the margin).
    const int espera = EsperaDe(c);
    const auto prazo = espera > 0 ? std::chrono::milliseconds(std::max(espera * 1000 - 1000, espera * 500))
                                  : std::chrono::milliseconds(kEsperaSemLimite * 1000);
    try {
        return dms::db::RunInTransaction(
            c, [&] { return SorteiaUmaVez(c, kind, empresa, revenda, tabela, campo, incremento); },
            {.retryConflictsFor = prazo, .retryUniqueViolations = true, .retryInCallersTransaction = true});
    } catch (const DbError& e) {
        if (!e.IsConflict() && !e.IsUniqueViolation()) throw;
        throw DbError(fmt::format("O numerador {}.{} está em uso por outra transação. Tente novamente.", tabela, campo),
                      e.Kind(), e.Code(), e.SqlState());
    }
}

// The process's pool of connections for draws outside the caller's
// transaction, on the database of the session's connection. The session may
// hold the counter's row in its own transaction (BuscaProximoNumeroTran):
// these connections never wait on it for ever.
std::shared_ptr<dms::db::ConnectionPool> PoolDoNumerador(const Connection& sessao) {
    auto modelo = sessao.Clone();
    modelo->SetName("SQLConexaoNumerador");
    modelo->SetBranch(0);
    if (EsperaDe(*modelo) == 0) {
        auto driver = modelo->Driver();
        driver.params.push_back("LockTimeout=" + std::to_string(kEsperaPropria));
        modelo->SetDriver(std::move(driver));
    }
    const dms::ServerSettings* settings = dms::CurrentSettings();
    const int tamanho = settings ? settings->numberingPoolSize : dms::ServerSettings{}.numberingPoolSize;
    return dms::db::ConnectionPool::For(*modelo, static_cast<std::size_t>(std::max(1, tamanho)));
}

// Draws of one counter made in this process on the numbering pool wait here
// for one another before they reach the database. Under Firebird 3 an update
// that waited for a row another transaction held fails with a conflict when
// that transaction commits, so draws racing for one counter mostly fail and
// back off, and an unlucky one can lose until its time runs out; queued, they
// meet the row one at a time (other processes' draws and a session's own
// transaction can still hold it, and are waited for as before). The queue is
// entered before a connection is taken, so it holds no connection idle.
std::shared_ptr<std::mutex> FilaDoNumerador(const dms::db::ConnectionPool* pool, int empresa, int revenda,
                                            const std::string& tabela, const std::string& campo) {
    static std::mutex mutex;
    static auto* filas = new std::map<std::string, std::shared_ptr<std::mutex>>;  // a counter's stays
    const std::string chave =
        fmt::format("{}|{}|{}|{}|{}", static_cast<const void*>(pool), empresa, revenda, tabela, campo);
    std::lock_guard<std::mutex> g(mutex);
    auto& fila = (*filas)[chave];
    if (!fila) fila = std::make_shared<std::mutex>();
    return fila;
}

}  // namespace

bool DLL_InicializaGeral01(const std::string& versaoBD, int sessao) {
    // A version as the programs write it: "5.19", with a decimal comma
    // ("5,19") or with a test build's "T" ("5.19T"); read as the login check
    // reads it, the first comma a point and every "T" left out.
    std::string v;
    bool virgula = false;
    for (char ch : kdt::Trim(versaoBD)) {
        if (ch == 'T' || ch == 't') continue;
        if (ch == ',' && !virgula) {
            virgula = true;
            ch = '.';
        }
        v += ch;
    }
    bool valida = !v.empty() && v.front() != '.' && v.back() != '.';
    for (char ch : v) valida = valida && ((ch >= '0' && ch <= '9') || ch == '.');
    if (!valida) return false;
    auto ctx = ContextoDe(sessao, true);
    std::lock_guard<std::mutex> g(ctx->mutex);
    ctx->inicializado = true;
    return true;
}

void DLL_VersaoGeral01(std::string& versao) { versao = kVersao; }

void DLL_AtualizaTAplicacaoGeral01(std::shared_ptr<dms::TAplicacao> aplicacao, Connection* conexao, int sessao) {
    auto ctx = ContextoDe(sessao, true);
    std::lock_guard<std::mutex> g(ctx->mutex);
    ctx->aplicacao = std::move(aplicacao);
    ctx->conexao = conexao;
}

int DLL_BuscaProximoNumeroTran(Connection* conexao, int empresa, int revenda, const std::string& tabela,
                               const std::string& campo, int incremento, const std::string& bancoDados,
                               int versaoSQLServer, int sessao) {
    auto ctx = ContextoDe(sessao, false);
    std::lock_guard<std::mutex> g(ctx->mutex);
    Connection* c = conexao ? conexao : ctx->conexao;
    if (!c) throw DbError("RZGeral01: a sessão não tem conexão.");
    const std::string kind = bancoDados.empty() ? Kind(*ctx, *c) : bancoDados;
    return Sorteia(*c, kind, empresa, revenda, tabela, campo, incremento);
}

int DLL_BuscaProximoNumero(int empresa, int revenda, const std::string& tabela, const std::string& campo,
                           dms::transport::Callback* callback, int incremento, const std::string& bancoDados,
                           int versaoSQLServer, int sessao) {
    auto ctx = ContextoDe(sessao, false);
    std::lock_guard<std::mutex> g(ctx->mutex);
    try {
        if (!ctx->conexao) throw DbError("RZGeral01: a sessão não tem conexão.");
        const std::string kind = bancoDados.empty() ? Kind(*ctx, *ctx->conexao) : bancoDados;
        auto pool = PoolDoNumerador(*ctx->conexao);
        const auto fila = FilaDoNumerador(pool.get(), empresa, revenda, tabela, campo);
        std::lock_guard<std::mutex> vez(*fila);
        // A connection that broke is replaced once: its draw was rolled back with it.
        for (int tentativa = 1;; ++tentativa) {
            auto conexao = pool->Acquire(kEsperaConexao);
            try {
                return Sorteia(*conexao, kind, empresa, revenda, tabela, campo, incremento);
            } catch (const DbError& e) {
                if (!e.IsConnectionLost()) throw;
                conexao.Discard();
                if (tentativa == 2) throw;
            }
        }
    } catch (const std::exception& e) {
        if (callback) {
            callback->Execute(
                nlohmann::json(fmt::format("mtError#$#Não foi possível buscar o próximo número de {}.{}."
                                           "\r\n{}",
                                           tabela, campo, e.what())));
        }
        throw;
    }
}

double DLL_DataHoraBD(bool dataBanco, bool fusoHorario, int sessao) {
    auto ctx = ContextoDe(sessao, false);
    std::lock_guard<std::mutex> g(ctx->mutex);
    if (!ctx->aplicacao) throw std::runtime_error("RZGeral01: a sessão não tem parâmetros.");
    return ctx->aplicacao->DataHora(dataBanco, fusoHorario);
}

void DLL_GravaMensagem(int usuarioOrigem, int usuarioDestino, const std::string& assunto, const std::string& texto,
                       int sessao) {
    auto ctx = ContextoDe(sessao, false);
    std::lock_guard<std::mutex> g(ctx->mutex);
    if (!ctx->conexao) throw DbError("RZGeral01: a sessão não tem conexão.");
    const std::string kind = Kind(*ctx, *ctx->conexao);
    SQLDataSet sds("sdsGravaMensagem", ctx->conexao);
    sds.SetCommandText(kdt::CompatBanco(
        "insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, SITUACAO) "
        "values (CURRENT_TIMESTAMP, :Origem, :Destino, :Assunto, :Mensagem, 'N')",
        kind, ctx->aplicacao ? ctx->aplicacao->Revenda() : 0, false));
    sds.ParamByName("Origem").SetInteger(usuarioOrigem);
    sds.ParamByName("Destino").SetInteger(usuarioDestino);
    sds.ParamByName("Assunto").SetString(assunto);
    sds.ParamByName("Mensagem").SetString(texto);
    sds.ExecSQL();
}

void DLL_GravaContatoPosVenda(int empresa, int revenda, std::int64_t cliente, int contato, int usuario, const std::string& tipo,
                              const std::string& banco, const std::string& tipoServicoOS,
                              const std::string& tipoVeiculo, const std::string& chassi, int sessao) {
    std::shared_ptr<dms::TAplicacao> aplicacao;
    Connection* c = nullptr;
    if (!ContextoAtual(sessao, aplicacao, c)) throw DbError("RZGeral01: a sessão não tem conexão.");
    const std::string origem = kdt::Trim(tipo).empty() ? std::string("O") : kdt::Trim(tipo).substr(0, 1);
    std::string descricao = fmt::format("Pós-venda do contato nro. {}.", contato);
    if (!kdt::Trim(tipoServicoOS).empty()) descricao += " Serviço: " + kdt::Trim(tipoServicoOS) + ".";
    if (!kdt::Trim(tipoVeiculo).empty()) descricao += " Veículo: " + kdt::Trim(tipoVeiculo) + ".";
    const dms::db::Params chave{{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", contato}};
    dms::db::RunInTransaction(
        *c,
        [&] {
            auto atual = c->Query(
                              "select CONTATO_POSVENDA from CAC_CONTATO where EMPRESA = :Empresa and "
                              "REVENDA = :Revenda and CONTATO = :Contato",
                              chave)
                             .OptionalRow();
            if (!atual || (!(*atual)["CONTATO_POSVENDA"].IsNull() && (*atual)["CONTATO_POSVENDA"].AsInteger() > 0))
                return;
            const int numero = DLL_BuscaProximoNumeroTran(c, empresa, revenda, "CAC_CONTATO", "CONTATO", 1, banco,
                                                          aplicacao ? aplicacao->VersaoSQLServer() : 0, sessao);
            c->Execute(
                "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO, SITUACAO, DES_CONTATO, "
                "ATIVO_PASSIVO, USUARIO_ABRIU, USUARIO_ENCAMINHADO_ORIGINAL, USUARIO_ENCAMINHADO, CLIENTE, ORIGEM, "
                "CHASSI) values (:Empresa, :Revenda, :Numero, CURRENT_TIMESTAMP, 'A', :Descricao, 'A', :Usuario, "
                ":Usuario, :Usuario, :Cliente, :Origem, :Chassi)",
                {{"Empresa", empresa},
                 {"Revenda", revenda},
                 {"Numero", numero},
                 {"Descricao", descricao},
                 {"Usuario", usuario},
                 {"Cliente", cliente},
                 {"Origem", origem},
                 {"Chassi", kdt::Copy(kdt::Trim(chassi), 1, 30)}});
            dms::db::Params liga = chave;
            liga.Add("Numero", numero);
            c->Execute(
                "update CAC_CONTATO set CONTATO_POSVENDA = :Numero where EMPRESA = :Empresa and "
                "REVENDA = :Revenda and CONTATO = :Contato",
                liga);
        },
        {.retryInCallersTransaction = true});
}

bool ContextoAtual(int sessao, std::shared_ptr<dms::TAplicacao>& aplicacao, Connection*& conexao) {
    dms::transport::Session* s = dms::SessionById(sessao);
    auto* entrada = s ? s->State().Find<ContextoDaSessao>() : nullptr;
    if (!entrada || !entrada->contexto) return false;
    std::lock_guard<std::mutex> g(entrada->contexto->mutex);
    aplicacao = entrada->contexto->aplicacao;
    conexao = entrada->contexto->conexao;
    return conexao != nullptr;
}

void DLL_FinalizaGeral01(int sessao) {
    dms::transport::Session* s = dms::SessionById(sessao);
    auto* entrada = s ? s->State().Find<ContextoDaSessao>() : nullptr;
    if (!entrada || !entrada->contexto) return;
    std::shared_ptr<Contexto> ctx = std::move(entrada->contexto);
    s->State().Remove<ContextoDaSessao>();
    std::lock_guard<std::mutex> g(ctx->mutex);
    ctx->conexao = nullptr;
    ctx->aplicacao.reset();
}

}  // namespace rzgeral01
