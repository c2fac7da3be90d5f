/*
 * Gives one client session its database access. The connection lives in a registry entry that
 * SQLConnection finds or creates on first use and then keeps. ConectaBanco reads the server's
 * settings file, has AtribuiConexao turn the values into driver parameters and opens the
 * connection; IncluiSessaoUsuario then writes the session's row and starts the timer that renews
 * it. Single-value queries pass through Valor and most statements through ExecutaDML; their
 * failures become false, -1 or an empty text, with the message left in sPvMensagemErro. Closing
 * the registry entry runs a hook that deletes the row.
 */
#include "dms/conexao_server.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <unistd.h>

#include "dms/aplicacao.h"
#include "dms/config_read_options.h"
#include "dms/db/connection.h"
#include "dms/db/open_gate.h"
#include "dms/db/dataset.h"
#include "dms/aplicacao_hooks.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/os/event_loop.h"
#include "dms/server_settings.h"
#include "dms/transport/construction_lock.h"
#include "dms/transport/json_limits.h"
#include "dms/transport/session.h"
#include "kdt/cipher.h"
#include "kdt/compat_banco.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// In milliseconds, so 300000 is five minutes. One value serves the whole process and may be
// changed from another thread, hence atomic. It is read when a timer is started, so a change does
// not reach timers already running.
std::atomic<long long> gIntervaloSessoesMs{300000};

// The session's connection as the registry keeps it: closing it first drops
// the session's row of the users-sessions table.
class ConexaoSessao final : public SessionDbConnection {
public:
    // Held by value, so the pointer SQLConnection gives out stays valid as long as some shared
    // pointer keeps this entry.
    db::Connection connection;
    // Set by the module to its RemoveSessaoAtiva and emptied again in the module's destructor,
    // because this entry can outlive the module whose pointer the function captures.
    std::function<void()> beforeDisconnect;
    void Close() override {
        try {
            // The hook sends SQL, so it runs only while the connection is open. Whatever it throws
            // is swallowed, otherwise the close below would be skipped.
            if (connection.Connected() && beforeDisconnect) beforeDisconnect();
        } catch (...) {
        }
        connection.Close();
    }
};

// Takes folders with or without a closing slash: "/srv/" and "/srv" joined to "a.dat" both give
// "/srv/a.dat".
std::string Joined(const std::string& folder, const std::string& file) {
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + file;
    return folder + "/" + file;
}

// Support step tags "VeskPasso01" ... "VeskPasso17": the step after which
// ConectaBanco stops (0: none).
int PassoSuporte(const std::string& tag) {
    // The tag is nine letters of prefix and two digits, 11 characters in all: "VeskPasso07" gives
    // 7, while "VeskPasso7" is too short and "VeskPasso18" out of range, so both give 0.
    if (kdt::Copy(tag, 1, 9) != "VeskPasso" || kdt::Length(tag) != 11) return 0;
    auto n = kdt::TryStrToInt(kdt::Copy(tag, 10, 2));
    return n && *n >= 1 && *n <= 17 ? *n : 0;
}


// An embedded Firebird file belongs to one server process: the first
// connection of the process takes an exclusive lock on "<file>.lock" beside
// it, kept while the process lives; a second process is refused with a clear
// message (the engine itself fails at random when two processes share a
// file). A database on a Firebird server ("host:path", "host/port:path") is
// not locked. When the lock file cannot be created, nothing is checked.
void ReservaArquivoEmbutido(const std::string& banco) {
    // A colon after the second character marks a server: in "host:/dados/a.fdb" it is at index 4.
    // In "C:\a.fdb" it is at index 1, a drive letter, so the name counts as a local file, as do
    // paths starting with a slash or a dot.
    const std::size_t doisPontos = banco.find(':');
    const bool servidor = banco.rfind("inet://", 0) == 0 ||
                          (doisPontos != std::string::npos && doisPontos > 1 && banco[0] != '/' && banco[0] != '.');
    if (banco.empty() || servidor) return;
    std::error_code ec;
    // The canonical form makes two spellings of one path share one entry and one lock file. The
    // weak variant accepts a file that does not exist yet; on an error the name is used as given.
    const std::string arquivo = std::filesystem::weakly_canonical(banco, ec).string();
    const std::string chave = ec ? banco : arquivo;
    static std::mutex mutex;
    static std::map<std::string, int> reservados;
    std::lock_guard<std::mutex> g(mutex);
    // A later session of this process must not try the lock again: flock belongs to the open
    // descriptor, so a second open of the same file would be refused even to the process that
    // already holds it.
    if (reservados.count(chave)) return;
    // O_CLOEXEC keeps the descriptor out of programs started from here; one that inherited it
    // would hold the lock after this process had ended.
    const int fd = ::open((chave + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, because close may overwrite errno before it is compared.
        const int erro = errno;
        ::close(fd);
        // Only a lock held elsewhere refuses the connection. Other failures of flock, such as a
        // file system without locking, let the open go on without a reservation.
        if (erro == EWOULDBLOCK)
            throw std::runtime_error("O arquivo " + banco +
                                     " já está aberto por outro processo do servidor; use um servidor Firebird para "
                                     "vários processos.");
        return;
    }
    // The descriptor stays open in the map, since closing it would drop the lock; the system
    // releases it when the process ends.
    reservados.emplace(chave, fd);
}

// Writes why a session's database connection could not be opened, as one
// line of the server log: the database named and the engine's message, with
// every configured password blotted out.
void LogFalhaConexao(const db::Connection& conn, const std::string& banco, const std::string& causa) {
    std::string linha = "Não foi possível conectar ao banco de dados " + banco + ": " + causa;
    // The password on the connection may have come from senhabd.dat and then differs from the
    // configured ones, so it is masked as well.
    std::vector<std::string> segredos = {conn.Param("Password")};
    if (const ServerSettings* s = CurrentSettings()) {
        segredos.insert(segredos.end(), {s->dbPassword, s->firebirdPassword, s->firebirdAltPassword});
    }
    for (const std::string& segredo : segredos) {
        if (segredo.empty()) continue;
        // The search resumes three characters on, past the asterisks just written. Resuming at the
        // same place would loop for ever on a password that is itself an asterisk.
        for (std::size_t at = linha.find(segredo); at != std::string::npos; at = linha.find(segredo, at + 3))
            linha.replace(at, segredo.size(), "***");
    }
    std::string umaLinha;
    for (char c : linha) {
        const bool branco = c == '\n' || c == '\r' || c == '\t';
        // A run of breaks and tabs becomes one blank and is dropped at the start of the text, so
        // "a\r\nb" is logged as "a b".
        if (branco && (umaLinha.empty() || umaLinha.back() == ' ')) continue;
        umaLinha += branco ? ' ' : c;
    }
    GetAplicacaoHooks().LogRoutineError("ConectaBanco", umaLinha);
}

}  // namespace

void TdmConexaoServer::SetIntervaloSessoes(std::chrono::milliseconds interval) {
    gIntervaloSessoesMs = interval.count();
}

// ---------------------------------------------------------------------------
const ModuleDescription& TdmConexaoServer::Description() {
    // Providers over datasets whose statement the client sends, and a few
    // designed ones.
    static const ModuleDescription description{
        .moduleClass = "TdmConexaoServer",
        .serverClass = "DSServerClassDmConexao",
        .registeredUnder = "ListofdmConexaoServer",
        .beforeOpen = BeforeOpenForm::AWhenValued,
        .providers =
            {
                {"dspSelRegistro", "", "", kClientStatement},
                {"dspEditSelRegistro", "", "", kClientStatement},
                {"dspBuscaUmRegistro", "", "", kClientStatement},
                {"dspBuscaInativo", "", "", kClientStatement},
                {"dspTipoTela", "", "", kClientStatement},
                {"dspDBGridKDT", "", "", kClientStatement},
                {"dspDBGridPanelKDT", "", "", kClientStatement},
                {"dspConfigGrade", "", "", kClientStatement},
                {"dspConfigGradeAux", "", "", kClientStatement},
                {"dspFileTextCam", "", "", kClientStatement},
                {"dspTransacao", "", "", kClientStatement},
                {"dspExecutaDMLParamDS", "", "", kClientStatement},
                {"dspAux1", "", "", kClientStatement},
                {"dspConsulta", "", "", kClientStatement},
                {"dspAux", "", "select EMPRESA from GER_EMPRESA where EMPRESA = 0", kClientStatement},
                {"dspFileTextReg", "", "select * from GER_REGISTRO_CAPA where PROCESSO = :Processo"},
                {"dspAgenda",
                 "",
                 "SELECT * FROM GER_AGENDAMENTO WHERE MENU = :Menu",
                 kWhereKeyOnly,
                 {"MENU", "CONTADOR"}},
                {"dspAgendaProc",
                 "",
                 "SELECT * FROM GER_AGENDAMENTO WHERE MENU = :Menu AND CONTADOR = :Contador order by FREQUENCIA",
                 kWhereKeyOnly,
                 {"MENU", "CONTADOR"}},
                {"dspEmailSMS", "", "", kClientStatement | kQuotedNames | kWhereKeyOnly},
                {"dspRevendaAtual", "", "select * from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda"},
                {"dspGravaRegistro", "", "", kClientStatement},
            },
        .dataSets = {{"sdsConsultaLoc", ""}, {"sdsConsultaExt", ""}, {"sdsExecutaDML", ""}, {"sdsLogErro", ""}},
    };
    return description;
}

// The callbacks installed here read fields that other methods fill beforehand: ApplyUpdatesMem
// leaves a table name and key fields, SetChaveSdsConsulta a key list.
TdmConexaoServer::TdmConexaoServer() {
    // The table dspGravaRegistro writes to is handed over once.
    FindProvider("dspGravaRegistro")->Options().onGetTableName = [this](db::SQLDataSet&) {
        // Copied before the field is cleared; a later write that names no table then gets an empty
        // name and not the table of the previous write.
        std::string table = sPvTabela;
        sPvTabela.clear();
        return table;
    };
    // Key fields named by the client for the next open of sdsConsulta.
    Sds("sdsConsulta").SetAfterOpen([this](db::SQLDataSet& sds) {
        sdsPadraoAfterOpen(sds);
        const std::string lista = kdt::Trim(sPvChave);
        // With "EMPRESA;REVENDA" pieces 1 and 2 are marked and the empty third one ends the loop.
        // An empty piece in the middle ends it too, so "A;;B" marks A alone.
        for (int i = 1;; ++i) {
            std::string name = kdt::SeparaCampos(lista, i, ";");
            if (name.empty()) break;
            // The three flags let the field be written and also make it identify the row in the
            // provider's updates. Names that the result does not contain are passed over.
            if (db::Field* f = sds.FindField(name)) f->SetProviderFlags(db::pfInUpdate | db::pfInWhere | db::pfInKey);
        }
        // The list counts for one open; the next query starts without keys unless the client names
        // them again.
        sPvChave.clear();
    });
    // ApplyUpdatesMem fills the list just before it opens this dataset and empties it when it
    // ends, so an open from elsewhere leaves the field flags as they are.
    Sds("sdsGravaRegistro").SetAfterOpen([this](db::SQLDataSet& sds) {
        if (chavesGravaRegistro_.empty()) return;
        MarcaChaves(sds, chavesGravaRegistro_);
    });
}

// The registry may keep the connection after the module is gone. The timer, the disconnect hook
// and the trace callback each capture this object, so they are taken away before its memory is.
TdmConexaoServer::~TdmConexaoServer() {
    LigaTimerSessoes(false);
    if (conexao_) {
        auto& conexao = static_cast<ConexaoSessao&>(*conexao_);
        conexao.beforeDisconnect = nullptr;
        conexao.connection.SetTraceCallback(nullptr);
    }
}

// The creation first resets the session's user, session row and key list.
void TdmConexaoServer::BeforeLeavingLock() {
    // -1 stands for no user and no session row. RemoveSessaoAtiva returns at once on a negative
    // id, so a reset module deletes nothing.
    idUsuario = -1;
    idSessaoAtiva = -1;
    sPvChave.clear();
}

db::Connection* TdmConexaoServer::SessionConnection() { return SQLConnection(); }

void TdmConexaoServer::OnBound() {
    // Remembered for later work that does not run in a client's call: the timer needs the session,
    // and the trace file is named after the id.
    session_ = transport::CurrentSession();
    sessionId_ = RegistrySessionId();
    if (Aplicacao) {
        ConfigReadOptions forSession;
        forSession.forSession = true;
        // The second read depends on the first: AbriArqDat runs only when AbriArqIni answered
        // true.
        if (Aplicacao->AbriArqIni(forSession)) Aplicacao->AbriArqDat(forSession);
    }
}

// For code that has no module at hand. Answers nullptr when the session has no connection module
// or that module has no connection.
db::Connection* ConexaoDoModuloConexao() {
    TdmConexaoServer* conexao = RetornadmConexaoServer();
    return conexao ? conexao->SQLConnection() : nullptr;
}

// Answers nullptr instead of throwing when there is no registry, when the session id is not
// positive or when something fails on the way.
db::Connection* TdmConexaoServer::SQLConnection() {
    try {
        // Once bound, the module always works on its own session's connection,
        // whatever thread calls it (a kick from another thread included).
        if (conexao_) return &static_cast<ConexaoSessao&>(*conexao_).connection;
        TListaUnitDatasnap* registry = ListaUnitDatasnap();
        const int id = RegistrySessionId();
        if (!registry || id <= 0) return nullptr;
        auto entry = registry->ListofConnection.Get(id);
        // After the Add the entry is read back, so the module keeps the object the registry really
        // holds under this id and not merely the one just made.
        if (!entry) {
            auto created = std::make_shared<ConexaoSessao>();
            created->connection.SetName("SQLConexao");
            registry->ListofConnection.Add(id, created);
            entry = registry->ListofConnection.Get(id);
        }
        // The registry stores the base type, and the cast relies on entries under a session id
        // having been created as ConexaoSessao. An entry of another type would break it.
        auto& conexao = static_cast<ConexaoSessao&>(*entry);
        // The registry entry calls this while the connection is still open, the last moment at
        // which the session's row can be deleted through it.
        if (!conexao.beforeDisconnect) conexao.beforeDisconnect = [this] { RemoveSessaoAtiva(); };
        conexao_ = entry;
        return &conexao.connection;
    } catch (...) {
        return nullptr;
    }
}

const transport::MethodTable& TdmConexaoServer::OwnMethods() {
    using transport::Method;
    using M = TdmConexaoServer;
    // The methods a client can call by name. ExecutaDML is overloaded, so a cast picks the form
    // with the clone flag; the form with db::Params, ExecutaDMLParam and tmrSessoesTimer are not
    // in the table and serve server code.
    static const transport::MethodTable own{
        Method("ConectaBanco", &M::ConectaBanco),
        Method("AtribuiConexao", &M::AtribuiConexao),
        Method("IncluiSessaoUsuario", &M::IncluiSessaoUsuario),
        Method("RemoveSessaoAtiva", &M::RemoveSessaoAtiva),
        Method("RetornaIDSessaoUsuario", &M::RetornaIDSessaoUsuario),
        Method("RetornaIDBD", &M::RetornaIDBD),
        Method("RetornaIDGeralBD", &M::RetornaIDGeralBD),
        Method("VerificaAtividadeCliente", &M::VerificaAtividadeCliente),
        Method("RemoveListaConexao", &M::RemoveListaConexao),
        Method("ExecutaSQLInteger", &M::ExecutaSQLInteger),
        Method("ExecutaSQLFloat", &M::ExecutaSQLFloat),
        Method("ExecutaSQLString", &M::ExecutaSQLString),
        Method("ExecutaDML", static_cast<bool (M::*)(const std::string&, bool)>(&M::ExecutaDML)),
        Method("ExecutaDireto", &M::ExecutaDireto),
        Method("IniciaTransacao", &M::IniciaTransacao),
        Method("ComitaTransacao", &M::ComitaTransacao),
        Method("RollbackTransacao", &M::RollbackTransacao),
        Method("EmTransacao", &M::EmTransacao),
        Method("GetMensagemErro", &M::GetMensagemErro),
        Method("SetMensagemErro", &M::SetMensagemErro),
        Method("SetChaveSdsConsulta", &M::SetChaveSdsConsulta),
        Method("ApplyUpdatesMem", &M::ApplyUpdatesMem),
        Method("GravaBanco", &M::GravaBanco),
        Method("HabilitaMonitor", &M::HabilitaMonitor),
        Method("MostraMonitor", &M::MostraMonitor),
    };
    return own;
}

// ---------------------------------------------------------------------------
bool TdmConexaoServer::ConectaBanco(bool bPfConecta, std::string& pBancoDados, std::string& pEspelhado,
                                    std::string& pDataBase, std::string& pDriverBanco) {
    // pBancoDados works both ways: on entry it may hold a support tag, on a normal return it holds
    // the database kind. A stop at steps 1 to 14 returns true at once and leaves the four texts as
    // they came in.
    const int passo = PassoSuporte(pBancoDados);
    auto para = [&](int n) { return passo == n; };
    db::Connection* conn = SQLConnection();
    bool resultado = false;
    try {
        if (!conn) throw std::runtime_error("A sessão não tem conexão.");
        // Step 1.
        SenhadoBanco = TAplicacao::DefaultDatabasePassword();
        UsuarioPadraoFirebird = true;
        if (para(1)) return true;
        if (bPfConecta) {
            const std::string arquivo = Joined(Aplicacao->LocalServidor(), "ConexaoServidor.dat");
            const bool existe = std::filesystem::is_regular_file(arquivo);
            if (para(2)) return true;
            // A missing file is not an error: AtribuiConexao then falls back on the values the
            // application object already has.
            if (existe) {
                // Step 2.
                std::ifstream in(arquivo);
                if (para(3)) return true;
                std::string pastaAtualizacao;
                std::string linha;
                bool primeira = true;
                while (std::getline(in, linha)) {
                    // getline leaves the carriage return of a Windows line ending in place, and it
                    // would become the last character of a database or server name.
                    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
                    // Steps 4 to 9 are tested on the first line only. If that line is a comment,
                    // steps 6 to 8 are passed over; if the file is empty, all six are.
                    if (primeira && para(4)) return true;
                    const bool comentario = kdt::Copy(kdt::Trim(linha), 1, 2) == "//";
                    if (primeira && para(5)) return true;
                    if (!comentario) {
                        // The text after the first equals sign: "[DATABASE]=srv:vendas" gives
                        // "srv:vendas". Without the sign Pos answers 0 and the whole line is
                        // taken. The large length means "up to the end".
                        const std::string valor = kdt::Copy(linha, kdt::Pos("=", linha) + 1, 1 << 20);
                        // Keys are looked for anywhere in the line, and a later matching line
                        // replaces an earlier one. A BANCODADOS line naming neither INTERBASE nor
                        // ORACLE selects SQLSERVER.
                        if (kdt::Pos("BANCODADOS", linha) > 0) {
                            if (kdt::Pos("INTERBASE", linha) > 0) {
                                BancoDados = "INTERBASE";
                                DriverBanco = "dbexpida40.dll";
                            } else if (kdt::Pos("ORACLE", linha) > 0) {
                                BancoDados = "ORACLE";
                                // The caller can ask for dbxora.dll by passing that name in;
                                // another text gives dbexpoda40.dll. AtribuiConexao later chooses
                                // the Oracle driver set-up by this name.
                                DriverBanco = pDriverBanco == "dbxora.dll" ? "dbxora.dll" : "dbexpoda40.dll";
                            } else {
                                BancoDados = "SQLSERVER";
                                DriverBanco = "dbexpsda40.dll";
                            }
                            // Kept in the application object as well: step 5 answers the caller
                            // from there, and RetornaIDBD and ExecutaDML take the database kind
                            // from it.
                            Aplicacao->SetBancoDados(BancoDados);
                            Aplicacao->SetDriverBanco(DriverBanco);
                        }
                        if (primeira && para(6)) return true;
                        if (kdt::Pos("[DATABASE]", linha) > 0) {
                            DataBase = valor;
                            Aplicacao->SetDataBase(valor);
                        }
                        if (kdt::Pos("[ESPELHADO]", linha) > 0) {
                            Espelhado = valor;
                            Aplicacao->SetEspelhado(valor);
                        }
                        if (primeira && para(7)) return true;
                        // With this setting the port is not taken from the file but from what
                        // ServerPort answers for the running server.
                        if (kdt::Pos("[PORTA]=FABRICAZUMARO:", linha) > 0) {
                            Aplicacao->SetPorta(std::to_string(GetAplicacaoHooks().ServerPort()));
                        }
                        if (primeira && para(8)) return true;
                        // The first five characters are trimmed and upper-cased before the
                        // comparison, so "nao" and " Nao " both match. AtribuiConexao then uses
                        // the alternative Firebird password.
                        if (kdt::Pos("[USUARIOPADRAOFIREBIRD]", linha) > 0 &&
                            kdt::UpperCase(kdt::Trim(kdt::Copy(valor, 1, 5))) == "NAO") {
                            UsuarioPadraoFirebird = false;
                        }
                        if (kdt::Pos("[DIRATUALIZACAO]", linha) > 0) pastaAtualizacao = valor;
                    }
                    if (primeira && para(9)) return true;
                    primeira = false;
                }
                in.close();
                if (para(10)) return true;
                // Step 3.
                if (!pastaAtualizacao.empty()) {
                    const std::string senha = Joined(pastaAtualizacao, "senhabd.dat");
                    if (para(11)) return true;
                    // Without this file the default password set at the start stays in force.
                    if (std::filesystem::is_regular_file(senha)) {
                        std::ifstream sf(senha);
                        std::string primeiraLinha;
                        std::getline(sf, primeiraLinha);
                        // The carriage return has to go before the text is deciphered, since it is
                        // not part of the enciphered password.
                        if (!primeiraLinha.empty() && primeiraLinha.back() == '\r') primeiraLinha.pop_back();
                        SenhadoBanco = kdt::Decriptografa(primeiraLinha);
                    }
                    if (para(12)) return true;
                }
            }
            // Step 4.
            if (para(13)) return true;
            // Has to come after the file is read and before the open, because it builds the driver
            // parameters from the fields filled above.
            AtribuiConexao();
            if (para(14)) return true;
            try {
                // A connection that is already open is left alone and counts as success, so a
                // repeated call does not reopen it.
                if (!conn->Connected()) {
                    // An empty kind is checked too, since AtribuiConexao passes it to the
                    // connection as INTERBASE. The file is reserved before the engine touches it.
                    if (BancoDados.empty() || BancoDados == "INTERBASE") ReservaArquivoEmbutido(DataBase);
                    // Sessions arriving together open their connections a few
                    // at a time, first come first served.
                    db::OpenGate::Pass vez(db::OpenGate::Sessions());
                    // The place in the gate is held until this block ends, so it is given back
                    // whether the open succeeds or throws.
                    conn->Open();
                }
                resultado = true;
            } catch (const std::exception& e) {
                // A failed open is not raised: the caller gets false and can fetch the text with
                // GetMensagemErro, while the server log receives it with the passwords masked.
                sPvMensagemErro = e.what();
                resultado = false;
                LogFalhaConexao(*conn, DataBase, e.what());
            }
            if (resultado) {
                // The session's row of the users list gets the database server's session id.
                GetAplicacaoHooks().AtualizaIdBD(sessionId_, RetornaIDBD());
                // On SQL Server the language decides how date texts are read and in which language
                // messages come. It belongs to the database session, so it can be set only once
                // the connection is open.
                if (BancoDados == "SQLSERVER") ExecutaDML("SET LANGUAGE 'Brazilian'", false);
            }
        } else {
            try {
                // This closes the db::Connection itself and not the registry entry, so the
                // beforeDisconnect hook does not run on this path.
                conn->Close();
                resultado = true;
            } catch (const std::exception& e) {
                sPvMensagemErro = e.what();
                resultado = false;
            }
        }
    } catch (const std::exception& e) {
        // Whatever standard exception arrives here leaves as a runtime_error with the same text,
        // so callers deal with one type.
        throw std::runtime_error(e.what());
    }
    // Step 5.
    if (passo != 16 && passo != 17) {
        pBancoDados = Aplicacao->BancoDados();
        pDriverBanco = Aplicacao->DriverBanco();
        pDataBase = Aplicacao->DataBase();
        pEspelhado = Aplicacao->Espelhado();
    }
    return resultado;
}

void TdmConexaoServer::AtribuiConexao() {
    db::Connection* conn = SQLConnection();
    if (!conn) throw std::runtime_error("A sessão não tem conexão.");
    const ServerSettings* settings = CurrentSettings();
    // Values that ConectaBanco did not find in the file come from the application object. Nothing
    // is opened here; only the parameters for the next open are prepared.
    if (BancoDados.empty()) BancoDados = Aplicacao->BancoDados();
    if (DriverBanco.empty()) DriverBanco = Aplicacao->DriverBanco();
    if (DataBase.empty()) DataBase = Aplicacao->DataBase();
    if (Espelhado.empty()) Espelhado = Aplicacao->Espelhado();
    db::DriverSettings d;
    d.params = {"EnableBCD=False", "BlobSize=-1"};
    const std::string kind = BancoDados.empty() ? Aplicacao->BancoDados() : BancoDados;
    if (kind == "ORACLE") {
        // Only the name dbexpoda40.dll selects the Devart driver; an empty or different name gets
        // the dbxora.dll set-up.
        if (DriverBanco != "dbexpoda40.dll") {
            d.driverName = "ORACLE";
            d.connectionName = "ORACLE";
            d.getDriverFunc = "getSQLDriverORACLE";
            d.libraryName = "dbxora.dll";
            d.vendorLib = "OCI.DLL";
        } else {
            d.driverName = "DevartOracle";
            d.connectionName = "Devart Oracle";
            d.getDriverFunc = "getSQLDriverORA";
            d.libraryName = "dbexpoda40.dll";
            d.vendorLib = "oci.dll";
        }
        for (std::string p :
             {std::string("Oracle TransIsolation=ReadCommited"), "DataBase=" + DataBase,
              "User_Name=" + Aplicacao->UsuarioOracle(), "Password=" + SenhadoBanco, std::string("UseUnicode=True"),
              std::string("CharLength=1"), std::string("TrimFixedChar=True")}) {
            d.params.push_back(p);
        }
        if (settings) conn->SetOracleOdbcDriver(settings->oracleOdbcDriver);
    } else if (kind == "INTERBASE") {
        d.driverName = "Firebird";
        d.connectionName = "FBConnection";
        d.getDriverFunc = "getSQLDriverINTERBASE";
        d.libraryName = "dbxfb.dll";
        d.vendorLib = "fbclient.dll";
        // Firebird does not use SenhadoBanco. The password comes from the server settings, the
        // main or the alternative one according to UsuarioPadraoFirebird, with a fixed fallback
        // when no settings are loaded.
        const std::string senha = UsuarioPadraoFirebird ? (settings ? settings->firebirdPassword : "masterkey")
                                                        : (settings ? settings->firebirdAltPassword : "");
        for (std::string p :
             {std::string("CommitRetain=False"), std::string("LocaleCode=0000"), std::string("RoleName=RoleName"),
              std::string("IsolationLevel=ReadCommited"), std::string("WaitOnLocks=True"), std::string("SQLDialect=3"),
              std::string("VendorLib=fbclient.dll"), "DataBase=" + DataBase,
              "User_Name=" + (settings ? settings->dbUser : std::string("sysdba")), "Password=" + senha}) {
            d.params.push_back(p);
        }
    } else {
        // This branch takes kinds other than ORACLE and INTERBASE. As with Oracle, the driver name
        // decides between two set-ups.
        if (DriverBanco != "dbexpsda40.dll") {
            d.driverName = "MSSQL";
            d.connectionName = "MSSQLConnection";
            d.getDriverFunc = "getSQLDriverMSSQL";
            d.libraryName = "dbxmss.dll";
            d.vendorLib = "sqlncli10.dll";
        } else {
            d.driverName = "DevartSQLServer";
            d.connectionName = "Devart SQL Server";
            d.getDriverFunc = "getSQLDriverSQLServer";
            d.libraryName = "dbexpsda40.dll";
            d.vendorLib = "sqloledb.dll";
        }
        const long colon = kdt::Pos(":", DataBase);
        // DataBase holds server and database in one text: "srv01:vendas" gives the host "srv01"
        // and the database "vendas". Without a colon the whole text is the host and the database
        // name stays empty.
        d.params.push_back("HostName=" + (colon > 0 ? kdt::Copy(DataBase, 1, colon - 1) : DataBase));
        d.params.push_back("DataBase=" + (colon > 0 ? kdt::Copy(DataBase, colon + 1, 1 << 20) : std::string()));
        // Names the mirror server the client may turn to when the main one cannot be reached; the
        // parameter is left out when no mirror is configured.
        if (!Espelhado.empty()) d.params.push_back("Custom String=FailoverPartner=" + Espelhado);
        for (std::string p :
             {std::string("User_Name=KDT"), "Password=" + SenhadoBanco, std::string("ErrorResourceFile="),
              std::string("LocaleCode=0000"), std::string("MSSQL TransIsolation=ReadCommited"),
              std::string("OS Authentication=False")}) {
            d.params.push_back(p);
        }
    }
    conn->SetKind(kind.empty() ? "INTERBASE" : kind);
    conn->SetDriver(std::move(d));
}

// ---------------------------------------------------------------------------
std::optional<db::Value> TdmConexaoServer::Valor(const std::string& sql, const char* rotina, bool& failed) {
    failed = false;
    // The single-value queries share this one dataset, so a result left open is closed before the
    // text is changed, and the value is copied out before the close.
    db::SQLDataSet& sds = Sds("sdsConsultaLoc");
    try {
        if (sds.Active()) sds.Close();
        sds.SetCommandText(sql);
        sds.Open();
        std::optional<db::Value> v;
        if (!sds.Eof() && sds.FieldCount() > 0) v = sds.FieldByIndex(0).GetValue();
        sds.Close();
        return v;
    } catch (const std::exception& e) {
        failed = true;
        // Stored before the clean-up, whose own failure is swallowed, so the caller reads the
        // query's error and not that of the close.
        sPvMensagemErro = e.what();
        try {
            if (sds.Active()) sds.Close();
        } catch (...) {
        }
        GravaLogErro(rotina, sql, e.what());
        return std::nullopt;
    }
}

// -1 covers both an error and a query without rows, so it cannot be told from a stored -1. Queries
// whose answer may be negative need another way to tell.
int TdmConexaoServer::ExecutaSQLInteger(const std::string& sPfComando) {
    bool failed;
    auto v = Valor(sPfComando, "ExecutaSQLInteger", failed);
    if (failed || !v) return -1;
    try {
        return v->AsInteger();
    } catch (const std::exception& e) {
        // Valor has already succeeded by now, so a value that does not convert to a number has to
        // be recorded and logged here.
        sPvMensagemErro = e.what();
        GravaLogErro("ExecutaSQLInteger", sPfComando, e.what());
        return -1;
    }
}

// Follows ExecutaSQLInteger, with the same -1, for numbers that may not fit an int, such as the
// database session id.
double TdmConexaoServer::ExecutaSQLFloat(const std::string& sPfComando) {
    bool failed;
    auto v = Valor(sPfComando, "ExecutaSQLFloat", failed);
    if (failed || !v) return -1;
    try {
        return v->AsFloat();
    } catch (const std::exception& e) {
        sPvMensagemErro = e.what();
        GravaLogErro("ExecutaSQLFloat", sPfComando, e.what());
        return -1;
    }
}

// An error, a query without rows and an empty value all give an empty text.
std::string TdmConexaoServer::ExecutaSQLString(const std::string& sPfComando) {
    bool failed;
    auto v = Valor(sPfComando, "ExecutaSQLString", failed);
    if (failed || !v) return {};
    return v->AsString();
}

bool TdmConexaoServer::ExecutaDML(const std::string& sPfComando, bool pClonaConexao) {
    const std::string kind = Aplicacao ? Aplicacao->BancoDados() : std::string();
    // The statement sent is the one CompatBanco produced for the database kind, while the error
    // log below receives the text as the caller wrote it.
    const std::string sql = kdt::CompatBanco(sPfComando, kind, Aplicacao ? Aplicacao->Revenda() : 0, false);
    // On a clone the statement runs apart from the session's transaction: rolling that transaction
    // back does not undo it.
    if (pClonaConexao) {
        std::unique_ptr<db::Connection> clone;
        try {
            clone = SQLConnection()->Clone();
            clone->Open();
        } catch (const std::exception& e) {
            sPvMensagemErro = std::string("Erro ao buscar/clonar a conexão - ") + e.what();
            return false;
        }
        bool ok = true;
        try {
            // Declared inside the try block so that the dataset is destroyed before the connection
            // it points to is closed.
            db::SQLDataSet sds("sdsClone", clone.get());
            sds.SetCommandText(sql);
            sds.ExecSQL();
        } catch (const std::exception& e) {
            sPvMensagemErro = e.what();
            GravaLogErro("ExecutaDML", sPfComando, e.what());
            ok = false;
        }
        try {
            clone->Close();
            clone.reset();
        } catch (const std::exception& e) {
            // Answers false although the statement itself may already have been carried out.
            sPvMensagemErro = std::string("Erro ao liberar a conexão - ") + e.what();
            return false;
        }
        return ok;
    }
    // Without a clone the statement runs on the session's connection, and so inside its
    // transaction when one is open.
    db::SQLDataSet& sds = Sds("sdsExecutaDML");
    try {
        sds.SetCommandText(sql);
        sds.ExecSQL();
        return true;
    } catch (const std::exception& e) {
        sPvMensagemErro = e.what();
        GravaLogErro("ExecutaDML", sPfComando, e.what());
        return false;
    }
}

// This form does not pass the text through CompatBanco, so the caller writes it for the database
// in use. Bound values need no quoting.
bool TdmConexaoServer::ExecutaDML(const std::string& sPfComando, const db::Params& params) {
    try {
        (void)Db().Execute(sPfComando, params);
        return true;
    } catch (const std::exception& e) {
        sPvMensagemErro = e.what();
        GravaLogErro("ExecutaDML", sPfComando, e.what());
        return false;
    }
}

// The dataset arrives with its statement and parameters set and is moved to the session's
// connection, whichever it had before. An error is kept for GetMensagemErro but not written with
// GravaLogErro.
bool TdmConexaoServer::ExecutaDMLParam(db::SQLDataSet& sdsPfDataset) {
    try {
        sdsPfDataset.SetConnection(SQLConnection());
        sdsPfDataset.ExecSQL();
        return true;
    } catch (const std::exception& e) {
        sPvMensagemErro = e.what();
        return false;
    }
}

// Sends the text to the connection as given, without CompatBanco or a dataset; an error is kept
// but not logged here.
bool TdmConexaoServer::ExecutaDireto(const std::string& sPfComando) {
    try {
        SQLConnection()->ExecuteDirect(sPfComando);
        return true;
    } catch (const std::exception& e) {
        sPvMensagemErro = e.what();
        return false;
    }
}

// Gives the module's error rows one form: for "ExecutaDML" the description reads "Erro ao executar
// a rotina [ExecutaDML]".
void TdmConexaoServer::GravaLogErro(const std::string& rotina, const std::string& sql, const std::string& mensagem) {
    RegistraErro("", "udmConexaoServer", mensagem, sql, fmt::format("Erro ao executar a rotina [{}]", rotina));
}

// ---------------------------------------------------------------------------
bool TdmConexaoServer::IniciaTransacao() {
    try {
        // While this transaction is open, the session timer and RemoveSessaoAtiva do nothing, so
        // their writes do not become part of the client's work.
        SQLConnection()->StartTransaction();
        return true;
    } catch (const std::exception& e) {
        sPvMensagemErro = e.what();
        return false;
    }
}

// A failed commit is followed by a rollback, so the session is not left in a half-finished
// transaction. The message stays that of the commit, as a failure of the rollback is swallowed.
bool TdmConexaoServer::ComitaTransacao() {
    db::Connection* conn = SQLConnection();
    try {
        conn->Commit();
        return true;
    } catch (const std::exception& e) {
        sPvMensagemErro = e.what();
        try {
            if (conn->InTransaction()) conn->Rollback();
        } catch (...) {
        }
        return false;
    }
}

bool TdmConexaoServer::RollbackTransacao() {
    try {
        SQLConnection()->Rollback();
        return true;
    } catch (const std::exception& e) {
        sPvMensagemErro = e.what();
        return false;
    }
}

// A session without a connection counts as not being in a transaction.
bool TdmConexaoServer::EmTransacao() {
    try {
        db::Connection* conn = SQLConnection();
        return conn && conn->InTransaction();
    } catch (const std::exception& e) {
        sPvMensagemErro = e.what();
        return false;
    }
}

// Holds the text of the latest failure. Success does not clear it, so it has meaning only right
// after a call that reported a failure.
std::string TdmConexaoServer::GetMensagemErro() { return sPvMensagemErro; }
void TdmConexaoServer::SetMensagemErro(const std::string& sPfMensagemErro) { sPvMensagemErro = sPfMensagemErro; }
// Takes effect at the next open of sdsConsulta, which also empties it; a second call before that
// replaces the list.
void TdmConexaoServer::SetChaveSdsConsulta(const std::string& pChave) { sPvChave = pChave; }

// ---------------------------------------------------------------------------
std::string TdmConexaoServer::RetornaIDBD() {
    // V$MYSTAT has one row per statistic, all with the caller's own SID, so DISTINCT brings them
    // down to one. On an error the answer is an empty text.
    const bool oracle = Aplicacao && Aplicacao->BancoDados() == "ORACLE";
    return ExecutaSQLString(oracle ? "SELECT DISTINCT SID FROM V$MYSTAT" : "SELECT @@SPID SID");
}

double TdmConexaoServer::RetornaIDGeralBD() {
    // GV$SESSION covers every instance of an Oracle cluster, and AUDSID picks out the calling
    // session. Elsewhere this is the same number RetornaIDBD gives, as a float, with -1 on an
    // error.
    const bool oracle = Aplicacao && Aplicacao->BancoDados() == "ORACLE";
    return ExecutaSQLFloat(oracle ? "select AUDSID from GV$SESSION where AUDSID = userenv('sessionid')"
                                  : "SELECT @@SPID SID");
}

double TdmConexaoServer::RetornaIDSessaoUsuario() { return idSessaoAtiva; }

void TdmConexaoServer::VerificaAtividadeCliente() {}

void TdmConexaoServer::IncluiSessaoUsuario(int Usuario, const std::string& pExeName) {
    // Runs on each way out, an exception included, so the timer is asked for when the session has
    // a positive id and stopped otherwise.
    struct LigaAoFim {
        TdmConexaoServer& m;
        ~LigaAoFim() { m.LigaTimerSessoes(m.idSessaoAtiva > 0); }
    } fim{*this};
    // Without this a second call would lose the id of the earlier row, which would then stay in
    // the table until it expired.
    if (idSessaoAtiva > 0) RemoveSessaoAtiva();
    static thread_local std::mt19937 random{std::random_device{}()};
    // The database session number, three zeros and a random number below 10000: 57 and 4321 give
    // 570004321. Servers reuse their session numbers, and the random part makes a repeated id
    // unlikely. The generator is per thread, so it needs no lock.
    const std::string texto = kdt::Trim(RetornaIDBD()) + "000" + std::to_string(random() % 10000);
    idSessaoAtiva = kdt::StrToFloatDef(texto, -1);
    idUsuario = Usuario;
    // Written without decimals or exponent because it goes into SQL text. A double holds whole
    // numbers exactly up to 2 to the 53rd.
    const std::string id = fmt::format("{:.0f}", idSessaoAtiva);
    // Clears a left-over row that happens to have the new id, so the id stands for one row.
    ExecutaDML("delete from GER_SESSAO_USUARIO where ID = " + id, false);
    // Oracle counts dates in days, so 1/24/60*30 is thirty minutes, the same validity as in the
    // dateadd form. At the normal five-minute period several renewals fit in before the row
    // expires.
    const bool oracle = Aplicacao->BancoDados() == "ORACLE";
    db::SQLDataSet sds("sdsSessao", SQLConnection());
    sds.SetCommandText(kdt::CompatBanco(
        std::string("insert into GER_SESSAO_USUARIO (ID, USUARIO, DTA_VALIDADE, NOME_APLICATIVO, EMPRESA, REVENDA, "
                    "ID_BANCO) values (:Id, :Usuario, ") +
            (oracle ? "SYSDATE + (1/24/60*30)" : "dateadd(minute,30,current_timestamp)") +
            ", :NomeAplicativo, :Empresa, :Revenda, :IdBanco)",
        Aplicacao->BancoDados(), Aplicacao->Revenda(), false));
    sds.ParamByName("Id").SetFloat(idSessaoAtiva);
    sds.ParamByName("Usuario").SetInteger(Usuario);
    sds.ParamByName("NomeAplicativo").SetString(pExeName);
    sds.ParamByName("Empresa").SetInteger(Aplicacao->Empresa());
    sds.ParamByName("Revenda").SetInteger(Aplicacao->Revenda());
    sds.ParamByName("IdBanco").SetFloat(RetornaIDGeralBD());
    try {
        sds.ExecSQL();
    } catch (const std::exception& e) {
        sPvMensagemErro = e.what();
        GravaLogErro("IncluiSessaoUsuario", sds.CommandText(), e.what());
    }
}

void TdmConexaoServer::RemoveSessaoAtiva() {
    db::Connection* conn = SQLConnection();
    // Inside a transaction the delete would belong to it and could be rolled back with it, so
    // nothing is done then.
    if (idSessaoAtiva < 0 || !conn || !conn->Connected() || conn->InTransaction()) return;
    const std::string id = fmt::format("{:.0f}", idSessaoAtiva);
    const std::string usuario = ExecutaSQLString("select USUARIO from GER_SESSAO_USUARIO where ID = " + id);
    // The user number is put into the SQL text below, so only a value that reads as a whole number
    // is used; otherwise just the session's own row is deleted.
    if (!usuario.empty() && kdt::TryStrToInt(usuario)) {
        // Counts the user's rows from programs other than VeskDMSPrincipal, this session's own
        // included. With a count of 1 no second such program is left, so the main program's row
        // goes too; with 2 another one is still running and only this row is deleted.
        const int outros = ExecutaSQLInteger("select count(*) from GER_SESSAO_USUARIO where USUARIO = " + usuario +
                                             " and NOME_APLICATIVO <> 'VeskDMSPrincipal'");
        if (outros < 2) {
            ExecutaDML("delete from GER_SESSAO_USUARIO where ID = " + id + " or (USUARIO = " + usuario +
                           " and NOME_APLICATIVO = 'VeskDMSPrincipal')",
                       false);
        } else {
            ExecutaDML("delete from GER_SESSAO_USUARIO where ID = " + id, false);
        }
    } else {
        ExecutaDML("delete from GER_SESSAO_USUARIO where ID = " + id, false);
    }
    // Reset even when the delete failed, so the timer no longer renews the row; once its validity
    // has passed, the sweep in tmrSessoesTimer removes it.
    idSessaoAtiva = -1;
    LigaTimerSessoes(false);
}

void TdmConexaoServer::tmrSessoesTimer() {
    db::Connection* conn = SQLConnection();
    // Renewing inside the client's transaction would tie the row to its outcome and hold a lock
    // until it ended, so this turn is skipped.
    if (!conn || !conn->Connected() || conn->InTransaction()) return;
    const bool oracle = Aplicacao->BancoDados() == "ORACLE";
    const std::string validade = oracle ? "SYSDATE + (1/24/60*30)" : "dateadd(minute,30,current_timestamp)";
    // The expired rows are cleaned at most once per 20 minutes by all the
    // servers of the database: the stamp is moved only by the server whose
    // update finds it old.
    try {
        db::SQLDataSet stamp("sdsStamp", conn);
        stamp.SetCommandText(kdt::CompatBanco(
            "update GER_EMPRESA set ULTIMA_ATUALIZACAO_SESSAO = current_timestamp where EMPRESA = 1 and "
            "(ULTIMA_ATUALIZACAO_SESSAO is null or ULTIMA_ATUALIZACAO_SESSAO < :Limite)",
            Aplicacao->BancoDados(), Aplicacao->Revenda(), false));
        // Date-times count in days, so 1/72 is twenty minutes: at 12:00 a stamp of 11:39 is old
        // and one of 11:41 is not.
        stamp.ParamByName("Limite").SetDateTime(Aplicacao->DataHora(true, false) - 1.0 / 72.0);
        // ExecSQL answers the number of rows changed: the server that moved the stamp does the
        // sweep, and one that came too late sees 0.
        if (stamp.ExecSQL() > 0) {
            ExecutaDML("delete from GER_SESSAO_USUARIO where DTA_VALIDADE < current_timestamp", false);
        }
    } catch (const std::exception& e) {
        sPvMensagemErro = e.what();
    }
    // Outside the try above, so a failed sweep does not keep this session's own row from being
    // renewed.
    if (idSessaoAtiva > 0) {
        ExecutaDML("update GER_SESSAO_USUARIO set DTA_VALIDADE = " + validade +
                       " where ID = " + fmt::format("{:.0f}", idSessaoAtiva),
                   false);
    }
}

// A timerSessoes_ of 0 means that no timer runs. Calls may be repeated: a second start keeps the
// running timer and a second stop does nothing. Before OnBound has set the session, a start is
// ignored.
void TdmConexaoServer::LigaTimerSessoes(bool ligado) {
    auto& loop = os::EventLoop::Main();
    if (!ligado) {
        if (timerSessoes_) loop.CancelTimer(timerSessoes_);
        timerSessoes_ = 0;
        return;
    }
    if (timerSessoes_ || !session_) return;
    transport::Session* session = session_;
    // The callback holds the bare module and session pointers, so the timer has to be cancelled
    // before they go away; the destructor does this on the module's side.
    timerSessoes_ = loop.AddTimer(std::chrono::milliseconds(gIntervaloSessoesMs.load()), [this, session] {
        // Never while the session's own thread uses the connection.
        session->TryRunExclusive([this] { tmrSessoesTimer(); });
    });
}

void TdmConexaoServer::RemoveListaConexao(int iPfConexao) {
    // A module already bound to the connection holds its own shared pointer, so the object
    // outlives its removal from the registry.
    if (TListaUnitDatasnap* registry = ListaUnitDatasnap()) registry->ListofConnection.Remove(iPfConexao);
}

// ---------------------------------------------------------------------------
bool TdmConexaoServer::ApplyUpdatesMem(const transport::Packet& pDelta, const std::string& pTabela,
                                       const std::string& pChave, int pMaxErro) {
    // The provider is steered through fields and options, not arguments: update mode, key list and
    // table name must be in place before the dataset is opened and the delta applied.
    db::DataSetProvider* provider = FindProvider("dspGravaRegistro");
    // Puts the provider back on each way out. Later writes use the same provider and must not
    // inherit this call's key-only mode or its keys.
    struct Volta {
        db::DataSetProvider* p;
        TdmConexaoServer& m;
        ~Volta() {
            p->Options().updateMode = db::UpdateMode::WhereAll;
            m.chavesGravaRegistro_.clear();
        }
    } volta{provider, *this};
    try {
        // The name is pasted into the SQL below, where it cannot be a parameter, so whatever is
        // not a plain identifier is refused first.
        if (!db::IsSafeIdentifier(pTabela, true)) throw db::DbError("Nome de tabela inválido: " + pTabela);
        chavesGravaRegistro_.clear();
        for (int i = 1;; ++i) {
            // Commas and semicolons both separate, and blanks are trimmed: "EMPRESA, REVENDA"
            // gives two keys. The first empty piece ends the list.
            std::string k = kdt::Trim(kdt::SeparaCampos(kdt::SubstituiStr(pChave, ",", ";"), i, ";"));
            if (k.empty()) break;
            chavesGravaRegistro_.push_back(k);
        }
        // With keys a row is found by them alone, so a change made meanwhile in another column
        // does not stop the update. Without keys the old values of the row serve to find it.
        provider->Options().updateMode =
            chavesGravaRegistro_.empty() ? db::UpdateMode::WhereAll : db::UpdateMode::WhereKeyOnly;
        db::SQLDataSet& sds = Sds("sdsGravaRegistro");
        if (sds.Active()) sds.Close();
        // The false condition brings the columns without any rows. The open triggers the callback
        // that marks the key fields, which is why the list is filled earlier.
        sds.SetCommandText("select * from " + pTabela + " where 1 = 0");
        sPvTabela = pTabela;
        sds.Open();
        const nlohmann::json result = provider->ApplyUpdates(pDelta.value, pMaxErro);
        sds.Close();
        const int erros = result.value("errorCount", 0);
        if (erros > 0) {
            std::string mensagens;
            for (const auto& e : result["errors"]) mensagens += e.value("message", std::string()) + "\r\n";
            sPvMensagemErro = mensagens;
        }
        // A negative limit counts as zero: with -1 one error gives false, while with 2 two errors
        // still give true. The messages are kept in both cases.
        return erros <= (pMaxErro < 0 ? 0 : pMaxErro);
    } catch (const std::exception& e) {
        sPvMensagemErro = e.what();
        return false;
    }
}

// Updates a record whose key is found and inserts it otherwise, or deletes it when the operation
// is "E". Unlike the routines around it, this one raises its errors. It starts no transaction, so
// a caller that needs all records or none calls IniciaTransacao first.
void TdmConexaoServer::GravaBanco(const std::string& pJson) {
    // The document comes from the client: read within the depth limit.
    transport::JsonReadError erro = transport::JsonReadError::None;
    const nlohmann::json doc = transport::ParseJson(pJson, transport::kMaxJsonDepth, &erro);
    if (doc.is_discarded())
        throw db::DbError(erro == transport::JsonReadError::TooDeep ? "Documento JSON aninhado demais."
                                                                    : "Documento JSON inválido.");
    const std::string tabela = doc.at("tabela").get<std::string>();
    const std::string operacao = kdt::UpperCase(doc.value("operacao", std::string("I")));
    if (!db::IsSafeIdentifier(tabela, true)) throw db::DbError("Nome de tabela inválido: " + tabela);
    const nlohmann::json& registros = doc.at("registros");
    if (!registros.is_array()) throw db::DbError("\"registros\" deve ser uma lista.");
    db::Connection* conn = SQLConnection();

    // Columns of the table, and its key: the document's list, else the catalogue's.
    db::SQLDataSet meta("sdsGravaBanco", conn);
    meta.SetCommandText("select * from " + tabela + " where 1 = 0");
    meta.OpenMetadata();
    std::vector<std::string> colunas;
    // Names are compared in upper case throughout, so the document may spell the columns as it
    // likes.
    for (const auto& f : meta.Fields()) colunas.push_back(kdt::UpperCase(f.Name()));
    meta.Close();
    auto temColuna = [&](const std::string& n) {
        return std::find(colunas.begin(), colunas.end(), kdt::UpperCase(n)) != colunas.end();
    };
    std::vector<std::string> chaves;
    const std::string lista = doc.value("chaves", std::string());
    if (!lista.empty()) {
        for (int i = 1;; ++i) {
            std::string k = kdt::Trim(kdt::SeparaCampos(lista, i, ","));
            if (k.empty()) break;
            chaves.push_back(kdt::UpperCase(k));
        }
    } else {
        // Used when the document gives no "chaves" text; that text is a comma-separated list such
        // as "EMPRESA,REVENDA".
        for (const auto& k : conn->PrimaryKeyColumns(tabela)) chaves.push_back(kdt::UpperCase(k));
    }

    auto bind = [](db::Param& p, const nlohmann::json& v) {
        if (v.is_null()) {
            p.Clear();
        } else if (v.is_boolean()) {
            // JSON has real booleans, while the table receives the one-letter texts "S" and "N".
            p.SetString(v.get<bool>() ? "S" : "N");
        } else if (v.is_number_integer() || v.is_number_unsigned()) {
            // Whole numbers are tested before is_number, which is true for them too, so they keep
            // their 64-bit precision and do not pass through a double.
            p.SetInt64(v.get<std::int64_t>());
        } else if (v.is_number()) {
            p.SetFloat(v.get<double>());
        } else if (v.is_string()) {
            const std::string t = v.get<std::string>();
            // "yyyy-mm-dd" (with an optional time) texts later than the tenth day are dates.
            double d = 0;
            bool isDate = false;
            // The length is tested first because positions 4 and 7 are read next; "2024-05-31" has
            // its dashes exactly there.
            if (t.size() >= 10 && t[4] == '-' && t[7] == '-') {
                try {
                    // A blank between date and time is replaced by the ISO letter: "2024-05-31
                    // 10:20:00" is read as "2024-05-31T10:20:00". A text the parser rejects
                    // throws, is caught below and stays a text.
                    d = kdt::IsoToDateTime(t.size() > 10 && t[10] == ' ' ? t.substr(0, 10) + "T" + t.substr(11) : t);
                    isDate = d > 10;
                } catch (...) {
                }
            }
            if (isDate) {
                p.SetDateTime(d);
            } else {
                p.SetString(t);
            }
        } else {
            // Lists and objects are stored as their JSON text.
            p.SetString(v.dump());
        }
    };

    for (const auto& row : registros) {
        if (!row.is_object()) throw db::DbError("Cada registro deve ser um objeto.");
        std::vector<std::string> campos, keyFields;
        for (auto it = row.begin(); it != row.end(); ++it) {
            // Field names become SQL text and parameter names, so they must be plain identifiers
            // as well as columns of the table. Others are left out without an error.
            if (!db::IsSafeIdentifier(it.key()) || !temColuna(it.key())) continue;  // fields the table has
            campos.push_back(it.key());
            if (std::find(chaves.begin(), chaves.end(), kdt::UpperCase(it.key())) != chaves.end())
                keyFields.push_back(it.key());
        }
        std::string where;
        // Gives for instance "EMPRESA = :EMPRESA and REVENDA = :REVENDA". The names keep the
        // document's spelling, so the same name also finds the value in the record.
        for (const auto& k : keyFields) where += (where.empty() ? "" : " and ") + k + " = :" + k;
        bool existe = false;
        // A record without key fields cannot be looked up and counts as new.
        if (!where.empty()) {
            db::SQLDataSet find("sdsGravaBanco", conn);
            find.SetCommandText("select count(*) from " + tabela + " where " + where);
            for (const auto& k : keyFields) bind(find.ParamByName(k), row[k]);
            find.Open();
            existe = !find.Eof() && find.FieldByIndex(0).AsInteger() > 0;
            find.Close();
        }
        db::SQLDataSet write("sdsGravaBanco", conn);
        if (operacao == "E") {
            // A record counts as found only through a condition, so past this line the where text
            // is not empty and the delete cannot run without one.
            if (!existe) continue;
            write.SetCommandText("delete from " + tabela + " where " + where);
            for (const auto& k : keyFields) bind(write.ParamByName(k), row[k]);
        } else if (existe) {
            std::string sets;
            for (const auto& c : campos) {
                if (std::find(keyFields.begin(), keyFields.end(), c) != keyFields.end()) continue;
                sets += (sets.empty() ? "" : ", ") + c + " = :" + c;
            }
            // A record holding nothing but its keys has no column to change.
            if (sets.empty()) continue;
            write.SetCommandText("update " + tabela + " set " + sets + " where " + where);
            // The list still contains the key fields, so this one loop fills the parameters of
            // both the set list and the condition.
            for (const auto& c : campos) bind(write.ParamByName(c), row[c]);
        } else {
            if (campos.empty()) continue;
            std::string names, values;
            for (const auto& c : campos) {
                names += (names.empty() ? "" : ", ") + c;
                values += (values.empty() ? ":" : ", :") + c;
            }
            write.SetCommandText("insert into " + tabela + " (" + names + ") values (" + values + ")");
            for (const auto& c : campos) bind(write.ParamByName(c), row[c]);
        }
        write.ExecSQL();
    }
}

// ---------------------------------------------------------------------------
namespace {
std::string MonitorFile(const std::string& id) { return Joined(TAplicacao::HomeFolder(), "Monitor" + id + ".txt"); }

// Trace files name the session's statements and values: only the server's
// user reads them. flags: O_TRUNC to start empty, O_APPEND to add.
void WritePrivate(const std::string& file, int flags, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
    if (fd < 0) throw std::runtime_error("Não foi possível abrir o arquivo " + file + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take just part of the text, so the loop goes on from where it stopped. A call
        // interrupted by a signal is tried again; another error ends the writing without raising.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}
}  // namespace

void TdmConexaoServer::HabilitaMonitor(bool pAtivar) {
    db::Connection* conn = SQLConnection();
    const std::string file = MonitorFile(std::to_string(sessionId_));
    if (pAtivar) {
        // Done before the callback is installed, so a file that cannot be created raises here and
        // not during the first traced statement.
        WritePrivate(file, O_TRUNC, "");  // the trace starts empty
        conn->SetTraceCallback([this, file](const std::string& line) { ApplyTrace(file, line); });
    } else {
        // The callback goes first: a statement traced after the removal would create the file
        // again, since WritePrivate opens with O_CREAT.
        conn->SetTraceCallback(nullptr);
        std::error_code ignored;
        std::filesystem::remove(file, ignored);  // a trace turned off leaves no file behind
    }
}

void TdmConexaoServer::ApplyTrace(const std::string& file, const std::string& text) {
    // Works on a copy and repeats until no double blank is left, because one pass is not enough:
    // four blanks become two, and then one.
    std::string line = text;
    while (line.find("  ") != std::string::npos) line = kdt::SubstituiStr(line, "  ", " ");
    line = kdt::Trim(line);
    // Driver lines with these beginnings are left out of the trace. The test follows the trim, so
    // leading blanks do not hide a prefix.
    for (const char* noise : {"OCI", "INTER", "OLEDB", "DB2 -"}) {
        if (line.rfind(noise, 0) == 0) return;
    }
    // The file is opened and closed for each line, so MostraMonitor can read what has been traced
    // so far while the trace goes on. In this format "nn" is the minutes, as "mm" is the month.
    WritePrivate(file, O_APPEND, kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", kdt::Now()) + " -  " + line + "\n");
}

bool TdmConexaoServer::MostraMonitor(const std::string& pID, transport::Bytes& pFileStr) {
    // The id becomes part of a file name, so only digits are accepted; a slash or a dot could lead
    // to another folder.
    if (pID.empty() || pID.find_first_not_of("0123456789") != std::string::npos) return false;
    // Another session's trace is for the server's administrators only, and no
    // session is verified as an administrator yet: a session reads its own.
    if (pID != std::to_string(sessionId_)) return false;
    // Read straight from the session's own file: no copy shared with other sessions.
    std::ifstream in(MonitorFile(pID), std::ios::binary);
    // There is no file when the trace was not turned on or has been turned off again.
    if (!in) return false;
    pFileStr.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace dms
