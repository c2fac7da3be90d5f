// The server interface's timers: load watchdog, load monitor, heartbeat to
// the local watchdog program and the title.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dms/conexao_server.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/os/event_loop.h"
#include "dms/os/host.h"
#include "dms/os/process.h"
#include "dms/server_interface.h"
#include "dms/transport/session.h"
#include "kdt/compat_banco.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Goes into the VERSAO column of the server's row. The window title does not use it:
// kTituloProduto spells the version out again, so the two strings have to change together.
constexpr const char* kVersao = "5.19";
constexpr const char* kDtaHorBuild = "24/03/2026 - 13:10";
constexpr const char* kTituloProduto = "Vesk DMS v5.19 Dorvina";
// The load monitor opens its own connection from the configuration under a
// session id of its own: below the ids the transport gives its clients
// (100000 and up), and not registered at the moment.
int SessaoPropria(const TListaUnitDatasnap& registry) {
    // Takes the lowest id that is free in all three registries: with 1 and 2 in use it answers 3.
    // It starts at 1 because LoadMonitorConnection ignores ids of zero or below.
    for (int id = 1;; ++id) {
        if (!registry.ListofSession.Contains(id) && !registry.ListofConnection.Contains(id) &&
            !registry.ListofAplicacao.Contains(id))
            return id;
    }
}

std::string ProgramName() {
    std::string name = TdmServerInterface::sPvNomeServerApp;
    // The test is case-sensitive and needs at least one character before the suffix: "Server.exe"
    // becomes "Server", while "Server.EXE" and a bare ".exe" stay as they are. The result is part
    // of the row key in tmrLockTimer, so changing it makes the server write a new row.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
}

// Connects to 127.0.0.1:port within timeoutMs; answers the socket.
int ConnectLoopback(int port, int timeoutMs) {
    // Checked before the cast to unsigned short below, which would turn 65536 into port 0 without
    // complaint.
    if (port <= 0 || port > 65535) throw std::runtime_error("Porta do verificador inválida: " + std::to_string(port));
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("Socket Error: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<unsigned short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket is non-blocking only while connecting, so that poll can enforce the timeout. The
    // saved flags are put back before returning because SendAll expects a blocking socket.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno == EINPROGRESS) {
        // POLLOUT is reported when the attempt has ended, whether it succeeded or failed, so
        // SO_ERROR has to be read afterwards to tell which.
        pollfd p{fd, POLLOUT, 0};
        rc = ::poll(&p, 1, timeoutMs);
        if (rc == 0) {
            ::close(fd);
            throw std::runtime_error("Socket Error: tempo esgotado ao conectar na porta " + std::to_string(port));
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (rc < 0 || err != 0) {
            ::close(fd);
            throw std::runtime_error("Socket Error # " + std::to_string(err) + " " + std::strerror(err));
        }
    } else if (rc != 0) {
        // Saved first, because close may overwrite errno before the message is built.
        const int err = errno;
        ::close(fd);
        throw std::runtime_error("Socket Error # " + std::to_string(err) + " " + std::strerror(err));
    }
    ::fcntl(fd, F_SETFL, flags);
    // The caller owns the descriptor from here on. Each failure path above closes it before
    // throwing.
    return fd;
}

void SendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // send may accept only part of the text, so the loop continues from the first unsent byte.
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it
        // SIGPIPE would by default end the process.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error(std::string("Socket Error: ") + std::strerror(errno));
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

// --- load watchdog ----------------------------------------------------------------
void TdmServerInterface::tmrCargaMaquinaTimer() {
    // Stays false when the body throws, so the grid is still refreshed after a failed tick.
    bool trim = false;
    try {
        const double now = Now();
        std::unique_lock<std::recursive_mutex> g(csPbAtulizaTela);
        // Times are in days, so 1/6 is four hours. If no tick has seen a small backlog for that
        // long, the counters are taken as stale and zeroed. The backlog then computes as 0, and
        // the next measuring branch clears bPbTravado.
        if (now - tPvUltimoOK > 1.0 / 6) {
            iPbIniConexao = 0;
            iPbFimConexao = 0;
            iniciosPendentes_.clear();
        }
        // Declared after the lock, so it is destroyed first: bPbAtualizaCds1 is cleared while
        // csPbAtulizaTela is still held, also when an exception leaves the block.
        struct Finally {
            TdmServerInterface& self;
            ~Finally() { self.bPbAtualizaCds1 = false; }
        } finally{*this};
        // After a reset, sixty ticks do the normal work and the sixty-first only trims the working
        // set: no measuring, no idle check and no grid refresh.
        if (++iPtCont > 60) {
            iPtCont = 0;
            trim = true;
            try {
                os::TrimWorkingSet();
            } catch (...) {
            }
        } else {
            bPbAtualizaCds1 = true;
            // Connections begun but not yet finished. Up to 10 is normal, 11 to 50 only replaces
            // the memory figures, and above 50 also sets bPbTravado. The flag is cleared only at
            // 10 or below: after a peak of 60, a backlog of 30 leaves it set.
            const int backlog = iPbIniConexao.load() - iPbFimConexao.load();
            if (backlog > 10) {
                if (backlog > 50) bPbTravado = true;
                // A fixed figure instead of a measurement. tmrLockTimer writes iPbMemoriaPrograma
                // to the MEMORIA column, so the servers table shows this value while the backlog
                // lasts.
                iPbMemoriaPrograma = 999999999;
                dPbMemoriaUtilizada = 999999999999999.0;
            } else {
                // A new lock logs its first refusal again.
                if (bPbTravado.exchange(false)) bPvAvisoTravamento = false;
                // Moves only on ticks with a small backlog; the four-hour check above measures
                // from here.
                tPvUltimoOK = now;
                dPbMemoriaUtilizada = os::MemoryLoadPercent();
                iPbMemoriaPrograma = os::ProcessWorkingSetKb();
                iPbThreads = os::ProcessThreadCount();
            }
            // The ids are copied first and each row is looked up again, so a row removed during
            // the loop is skipped instead of being reached through an invalid iterator.
            std::vector<int> ids;
            for (const auto& row : cdsUsuarios.Rows()) ids.push_back(row.ID);
            for (int id : ids) {
                const TUsuarioConectado* row = cdsUsuarios.Find(id);
                if (!row) continue;
                double ultima = 0;
                bool temData = false;
                // A last-request text that does not parse leaves temData false: the session is
                // then not treated as idle and goes on to the refresh below.
                try {
                    ultima = kdt::StrToDateTime(row->ULTIMA_REQUISICAO);
                    temData = true;
                } catch (...) {
                }
                // Both sides are in days, so a dPbTempoVivo of 0.5 would mean twelve hours. When
                // KickUser answers false the whole pass ends, and the remaining sessions wait for
                // the next tick.
                if (temData && now - ultima > dPbTempoVivo) {
                    // The idle session's TCP connection is closed with it: a
                    // channel left open would serve a session whose state is gone.
                    if (!KickUser(id, false)) break;
                    continue;
                }
                if (auto acesso = ListofUltimoAcesso.Find(id)) {
                    ActiveUsers(id, "", "", *acesso, "", "A", "", "", "", "");
                }
            }
        }
    } catch (const std::exception& e) {
        LogRoutineError("tmrCargaMaquinaTimer", e.what());
    }
    // Runs after the try block, when csPbAtulizaTela has been released by this method.
    if (!trim) AtualizaGradeUsuarios();
    FlushRepeats();
}

// --- load monitor ------------------------------------------------------------------
bool TdmServerInterface::HasPrivateConnection() const {
    // tmrLockTimer holds this mutex for its entire tick, database work included, so the answer may
    // have to wait for it.
    std::lock_guard<std::mutex> g(privateMutex_);
    return sPvConexao != nullptr;
}

// The caller must already hold privateMutex_. The mutex is not recursive, so locking it here would
// deadlock tmrLockTimer. Calling it with no connection does nothing.
void TdmServerInterface::FreePrivateConnection() {
    if (!sPvConexao) return;
    sPvConexao->Close();
    sPvConexao.reset();
}

// Call with privateMutex_ held. On success sPvConexao is open and BancoDados holds its kind, which
// CompatBanco needs to adapt the SQL; on failure both are left untouched.
bool TdmServerInterface::LoadMonitorConnection() {
    TListaUnitDatasnap* registry = ListaUnitDatasnap();
    if (!registry) return false;
    std::unique_ptr<db::Connection> clone;
    std::string kind;
    // Lowest id first, positive ids only. If there are ids but none yields a clone, for example
    // because all are busy, the method answers false; the configuration path below runs only when
    // the list is empty.
    std::vector<int> ids = registry->ListofdmConexaoServer.Keys();
    std::sort(ids.begin(), ids.end());
    ids.erase(std::remove_if(ids.begin(), ids.end(), [](int id) { return id <= 0; }), ids.end());
    if (!ids.empty()) {
        // A session's connection, cloned in that session's context while it
        // is not serving a request.
        for (int id : ids) {
            transport::Session* session = registry->ListofSession.Get(id);
            TdmConexaoServer* conexao = registry->ListofdmConexaoServer.Get(id);
            // The keys are a snapshot, so either entry may be missing by the time it is looked up.
            if (!session || !conexao) continue;
            session->TryRunExclusive([&] {
                db::Connection* source = conexao->SQLConnection();
                if (source && source->Connected()) {
                    clone = source->Clone();
                    kind = source->Kind();
                }
            });
            if (clone) break;
        }
    } else {
        // No session: a connection module of our own opens one from the configuration.
        const int ownId = SessaoPropria(*registry);
        // Lives on the stack while the registry holds its address, so ForgetSession must run
        // before this block ends. That is why the catch below swallows everything instead of
        // letting an exception skip it.
        transport::Session own(ownId, nullptr);
        registry->ListofSession.Set(ownId, &own);
        {
            // Makes this the current session while the module is created, used and destroyed; the
            // module goes out of scope before the scope and the registration do.
            transport::SessionScope scope(&own);
            try {
                auto modulo = std::make_unique<TdmConexaoServer>();
                modulo->Create();
                std::string banco, espelhado, database, driver;
                if (modulo->ConectaBanco(true, banco, espelhado, database, driver)) {
                    db::Connection* source = modulo->SQLConnection();
                    if (source) {
                        // Taken before ConectaBanco(false) is called on the module's connection.
                        // The clone is opened separately further down.
                        clone = source->Clone();
                        kind = source->Kind();
                    }
                }
                modulo->ConectaBanco(false, banco, espelhado, database, driver);
            } catch (...) {
            }
        }
        registry->ForgetSession(ownId);
    }
    if (!clone) return false;
    try {
        clone->Open();
    } catch (...) {
        return false;
    }
    // Assigned only after Open succeeded, so a failed attempt leaves the pointer null and the next
    // tick tries again.
    sPvConexao = std::move(clone);
    BancoDados = kind;
    return true;
}

// Writes one GER_MENSAGEM row for each user of group 0, over the private connection. The caller
// must hold privateMutex_ and have a connection. Errors are not caught here: they reach
// tmrLockTimer, which drops the connection.
void TdmServerInterface::SendWarning(const std::string& assunto, const std::string& mensagem) {
    std::vector<std::int32_t> usuarios;
    {
        // The recipients are read completely and the data set is closed before the inserts start
        // on the same connection.
        db::SQLDataSet sds("sdsUsuariosGrupo0", sPvConexao.get());
        sds.SetCommandText(kdt::CompatBanco("select USUARIO   from GER_USUARIO  where GRUPO = 0 ", BancoDados));
        sds.Open();
        for (; !sds.Eof(); sds.Next()) usuarios.push_back(sds.FieldByIndex(0).AsInteger());
        sds.Close();
    }
    for (std::int32_t usuario : usuarios) {
        db::SQLDataSet ins("sdsMensagem", sPvConexao.get());
        ins.SetCommandText(kdt::CompatBanco(
            "insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, SITUACAO) "
            "values (:DTA_MENSAGEM, 0, :USUARIO_DESTINO, :ASSUNTO, :MENSAGEM, 'N')",
            BancoDados));
        ins.ParamByName("DTA_MENSAGEM").SetDateTime(Now());
        ins.ParamByName("USUARIO_DESTINO").SetInteger(usuario);
        ins.ParamByName("ASSUNTO").SetString(assunto);
        ins.ParamByName("MENSAGEM").SetString(mensagem);
        ins.ExecSQL();
    }
}

void TdmServerInterface::tmrLockTimer() {
    // Held for the whole tick, since LoadMonitorConnection, SendWarning and FreePrivateConnection
    // all use sPvConexao without locking.
    std::lock_guard<std::mutex> g(privateMutex_);
    if (!sPvConexao && !LoadMonitorConnection()) return;
    if (iPbPorta == 0) LePortaServidor();
    const std::string porta = std::to_string(iPbPorta.load());
    try {
        const double now = Now();
        // Users warning: the sixteenth tick in a row with 51 or more real users.
        if (iPvTotRealUsuarios < 51 || bPvAvisoMaximoUsuarios) {
            iPvContAvisaNumeroUsuarios = 0;
        } else if (++iPvContAvisaNumeroUsuarios > 15) {
            // Set before sending, so a send that throws partway is not repeated on later ticks
            // while the flag stays set.
            bPvAvisoMaximoUsuarios = true;
            SendWarning("O SERVIDOR 3 CAMADAS REQUER ATENÇÃO",
                        std::string("O servidor ") + sPvNomeServerApp + " que está rodando na porta " + porta +
                            " está com excesso de carga (consumo de memória)," +
                            " o que causa instabilidade e lentidão no acesso 3 camadas." +
                            " Dica: O número máximo recomendado de clientes conectados é de 30." +
                            " Por favor, revise se o server está com mais de 30 usuários conectados" +
                            " e em caso positivo configure mais portas para rodar o TessalServerApp," +
                            " diminuindo assim a carga no servidor");
        }
        // Uptime warning: more than 30 hours without a restart.
        if (now - tPbHoraInicServer > 1.25 && !bPvAvisoMaximoTempo) {
            bPvAvisoMaximoTempo = true;
            SendWarning("O SERVIDOR 3 CAMADAS PRECISA SER REINICIADO",
                        std::string("O servidor ") + sPvNomeServerApp + " que está rodando na porta  " + porta +
                            " está há mais de 30 horas rodando sem ser reiniciado, o que causa" +
                            " instabilidade e lentidão no acesso 3 camadas. Por favor," +
                            " instale e configure o RuvuzuraVovazi para evitar que esta situação ocorra.");
        }

        // This server's row of the servers table.
        std::string servidor, ip;
        RetornaNomeIPServidor(servidor, ip);
        const std::string programa = ProgramName();
        // Shared by the count and the write so that both address the same row. The port is part of
        // the key, so two instances of one program on the same host keep separate rows.
        auto bindKey = [&](db::SQLDataSet& sds) {
            sds.ParamByName("SERVIDOR").SetString(servidor);
            sds.ParamByName("IP").SetString(ip);
            sds.ParamByName("PROGRAMA").SetString(programa);
            sds.ParamByName("PORTA").SetInteger(iPbPorta.load());
        };
        const std::string chave = " where SERVIDOR = :SERVIDOR and IP = :IP and PROGRAMA = :PROGRAMA and PORTA = :PORTA";
        bool existe = false;
        {
            db::SQLDataSet sds("sdsServidor", sPvConexao.get());
            sds.SetCommandText(kdt::CompatBanco("select count(*) from GER_SERVIDOR_3CAMADAS" + chave, BancoDados));
            bindKey(sds);
            sds.Open();
            existe = !sds.Eof() && sds.FieldByIndex(0).AsInteger() > 0;
            sds.Close();
        }
        // The local clock is only the fallback for an empty GER_DBVERSAO. Normally the database's
        // time is stored, which puts the rows of several servers on one clock.
        double horaBanco = now;
        {
            const bool oracle = sPvConexao->Driver().driverName == "DevartOracle";
            db::SQLDataSet sds("sdsHoraBanco", sPvConexao.get());
            // GER_DBVERSAO only supplies a row to select from; distinct folds the result into one
            // when the table has several. The keyword depends on the driver, as Oracle gets
            // SYSDATE.
            sds.SetCommandText(std::string("select distinct ") + (oracle ? "SYSDATE" : "CURRENT_TIMESTAMP") +
                               " from GER_DBVERSAO");
            sds.Open();
            if (!sds.Eof()) horaBanco = sds.FieldByIndex(0).AsDateTime();
            sds.Close();
        }
        // A failed write keeps the connection, unlike an error in the steps before it, which
        // reaches the outer catch and frees it.
        try {
            db::SQLDataSet sds("sdsGravaServidor", sPvConexao.get());
            if (existe) {
                sds.SetCommandText(kdt::CompatBanco(
                    "update GER_SERVIDOR_3CAMADAS set PROCESSOS = :PROCESSOS, MEMORIA = :MEMORIA, "
                    "DTAHOR_INICIO = :DTAHOR_INICIO, VERSAO = :VERSAO, DTAHOR_BUILD = :DTAHOR_BUILD, "
                    "DTAHOR_ULTIMA_ATU = :DTAHOR_ULTIMA_ATU" + chave,
                    BancoDados));
            } else {
                sds.SetCommandText(kdt::CompatBanco(
                    "insert into GER_SERVIDOR_3CAMADAS (SERVIDOR, IP, PROGRAMA, PORTA, PROCESSOS, MEMORIA, "
                    "DTAHOR_INICIO, VERSAO, DTAHOR_BUILD, DTAHOR_ULTIMA_ATU) values (:SERVIDOR, :IP, :PROGRAMA, "
                    ":PORTA, :PROCESSOS, :MEMORIA, :DTAHOR_INICIO, :VERSAO, :DTAHOR_BUILD, :DTAHOR_ULTIMA_ATU)",
                    BancoDados));
            }
            // Insert and update use the same parameter names, so one set of bindings serves both.
            bindKey(sds);
            // PROCESSOS receives the thread count. This and the memory figure come from the last
            // tmrCargaMaquinaTimer measurement and are not taken here.
            sds.ParamByName("PROCESSOS").SetInteger(iPbThreads.load());
            sds.ParamByName("MEMORIA").SetInt64(iPbMemoriaPrograma.load());
            sds.ParamByName("DTAHOR_INICIO").SetDateTime(tPbHoraInicServer);
            sds.ParamByName("VERSAO").SetString(kVersao);
            sds.ParamByName("DTAHOR_BUILD").SetString(kDtaHorBuild);
            sds.ParamByName("DTAHOR_ULTIMA_ATU").SetDateTime(horaBanco);
            sds.ExecSQL();
        } catch (...) {
            // The row is written again on the next tick.
        }
    } catch (...) {
        // Recreated on the next tick.
        FreePrivateConnection();
    }
}

// --- heartbeat -----------------------------------------------------------------------
void TdmServerInterface::CloseWatchdogClient() {
    std::lock_guard<std::mutex> g(watchdogMutex_);
    // -1 means no socket is held, so repeated calls are harmless and a descriptor is not closed
    // twice.
    if (watchdogFd_ >= 0) ::close(watchdogFd_);
    watchdogFd_ = -1;
}

void TdmServerInterface::tmrMonitorTimer() {
    try {
        // Each tick drops the previous connection and opens a new one, which then stays open until
        // the next tick.
        CloseWatchdogClient();
        if (iPbPorta == 0) LePortaServidor();
        // Connects before taking watchdogMutex_, so a wait of up to five seconds does not block
        // CloseWatchdogClient elsewhere.
        const int fd = ConnectLoopback(portaVerificador_, 5000);
        // Declared inside the try so that it is released before the catch runs;
        // CloseWatchdogClient locks the same mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> g(watchdogMutex_);
        // Stored before sending, so that if SendAll throws, the catch finds the descriptor and
        // closes it.
        watchdogFd_ = fd;
        // With port 8080 and process 1234 the line reads PORTA#$#8080#$#PROCESSO#$#1234, ended by
        // CR LF.
        SendAll(fd, "PORTA#$#" + std::to_string(iPbPorta.load()) + "#$#" + "PROCESSO" + "#$#" +
                        std::to_string(os::ProcessId()) + "\r\n");
    } catch (const std::exception& e) {
        CloseWatchdogClient();
        LogRoutineError("tmrMonitorTimer", e.what());
    }
}

// --- title ------------------------------------------------------------------------------
void TdmServerInterface::TmrIniciaInterfaceTimer() {
    const int porta = iPbPorta.load();
    // The timer keeps ticking until the port is known; the first tick that finds one sets the
    // texts and cancels the timer.
    if (porta == 0) return;
    {
        std::lock_guard<std::mutex> g(titleMutex_);
        lblPorta_ = "Porta de Conexão: " + std::to_string(porta);
        std::string produto = kTituloProduto;
        const std::string primeiraParte = "Vesk DMS ";
        // rfind with position 0 tests only the start of the string. The title then reads, for port
        // 8080, "Servidor Datasnap - " plus the program name plus " - v5.19 Dorvina  - Porta:
        // 8080".
        if (produto.rfind(primeiraParte, 0) == 0) produto.erase(0, primeiraParte.size());
        titulo_ = "Servidor Datasnap - " + ProgramName() + " - " + produto + "  - Porta: " + std::to_string(porta);
    }
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> g(timersMutex_);
        // Taking the id and zeroing it in one step under the lock means only one run gets to
        // cancel the timer. The cancel itself happens after timersMutex_ is released.
        id = std::exchange(tmrIniciaInterface_, 0);
    }
    if (id != 0) os::EventLoop::Main().CancelTimer(id);
}

}  // namespace dms
