// Process control and administrative programs of the remote administration
// (TAplicacaoServer.EncerraPID and ExecutaComandoWinAdm), on Linux: only an
// administrator of the server's settings whose password the session
// verified may use them; EncerraPID ends only a process of this server
// program, and ExecutaComandoWinAdm runs only a program the settings list
// (admin_programs), with its parameters as separate arguments and no shell.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dms/conexao_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/os/programa.h"
#include "dms/server_settings.h"
#include "dms/identity/usuario_verificado.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/lista_unit_datasnap_impl.h"
#include "dms/server_interface.h"
#include "dms/transport/module.h"
#include "kdt/strings.h"

extern char** environ;

namespace dms::geral1 {

// Whether an administrator named in the server's settings (by user number or
// login) was verified in the calling session.
bool AdministradorDaSessao(db::Connection* conexao) {
    const ServerSettings* servidor = CurrentSettings();
    if (!servidor) return false;
    const auto& admins = servidor->admins;
    if (admins.empty()) return false;
    for (int usuario : identity::UsuariosVerificados(RegistrySessionId())) {
        std::string login;
        if (conexao) {
            try {
                login = kdt::Trim(conexao->Query("select LOGIN from GER_USUARIO where USUARIO = :Usuario",
                                                 {{"Usuario", usuario}})
                                      .OptionalScalar<std::string>()
                                      .value_or(""));
            } catch (const std::exception&) {
                login.clear();
            }
        }
        for (const std::string& admin : admins) {
            if (admin == std::to_string(usuario)) return true;
            if (!login.empty() && kdt::UpperCase(admin) == kdt::UpperCase(login)) return true;
        }
    }
    return false;
}

// A server-log line and an error for the caller.
[[noreturn]] void RecusaPedido(const std::string& rotina, const std::string& motivo) {
    const std::string mensagem =
        "Pedido de administração recusado (sessão " + std::to_string(RegistrySessionId()) + "): " + motivo;
    if (TdmServerInterface* si = dmServerInterface()) si->LogRoutineError(rotina, mensagem);
    throw std::runtime_error(mensagem);
}

namespace {

db::Connection* ConexaoDaSessao() {
    TdmConexaoServer* conexao = RetornadmConexaoServer();
    return conexao ? conexao->SQLConnection() : nullptr;
}

std::string Executavel(const std::string& pid) {
    std::error_code ec;
    const auto alvo = std::filesystem::read_symlink("/proc/" + pid + "/exe", ec);
    return ec ? std::string() : alvo.string();
}

// Starts the program detached from this process (it outlives the call and
// leaves no child behind).
void IniciaDesligado(const std::string& programa) {
    std::vector<char*> argv{const_cast<char*>(programa.c_str()), nullptr};
    const pid_t filho = ::fork();
    if (filho == 0) {
        ::setsid();
        if (::fork() == 0) {
            ::close_range(3, ~0U, 0);  // none of this server's files, sockets or database
            ::execve(programa.c_str(), argv.data(), environ);
            ::_exit(127);
        }
        ::_exit(0);
    }
    if (filho > 0) {
        int status = 0;
        ::waitpid(filho, &status, 0);
    }
}

std::vector<std::string> Argumentos(const std::string& texto) {
    std::vector<std::string> partes;
    std::string atual;
    for (const char c : texto) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!atual.empty()) partes.push_back(atual);
            atual.clear();
        } else {
            atual += c;
        }
    }
    if (!atual.empty()) partes.push_back(atual);
    return partes;
}

}  // namespace

void EncerraPID(const std::string& pID) {
    const char* rotina = "TAplicacaoServer.EncerraPID";
    if (!AdministradorDaSessao(ConexaoDaSessao()))
        RecusaPedido(rotina, "encerrar o processo " + pID + " exige um administrador do servidor.");
    if (pID.empty() || pID.size() > 9 || pID.find_first_not_of("0123456789") != std::string::npos ||
        std::stol(pID) <= 1)
        RecusaPedido(rotina, "'" + pID + "' não é um número de processo válido.");
    const std::string proprio = Executavel("self");
    const std::string alvo = Executavel(pID);
    if (alvo.empty() || proprio.empty() ||
        std::filesystem::path(alvo).filename() != std::filesystem::path(proprio).filename())
        RecusaPedido(rotina, "o processo " + pID + " não é um processo deste servidor.");
    // Three steps, their errors ignored: kill the process (SIGKILL), wait
    // five seconds, then start this server's executable again, detached and
    // without parameters.
    ::kill(static_cast<pid_t>(std::stol(pID)), SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    IniciaDesligado(proprio);
}

void ExecutaComandoWinAdm(const std::string& pComando, const std::string& pParametros) {
    const char* rotina = "TAplicacaoServer.ExecutaComandoWinAdm";
    if (!AdministradorDaSessao(ConexaoDaSessao()))
        RecusaPedido(rotina, "executar " + pComando + " exige um administrador do servidor.");
    const std::string comando = kdt::Trim(pComando);
    bool permitido = false;
    if (const ServerSettings* servidor = CurrentSettings())
        for (const std::string& p : servidor->adminPrograms) permitido = permitido || p == comando;
    if (!permitido) RecusaPedido(rotina, "o programa " + pComando + " não está entre os permitidos.");
    std::vector<std::string> partes = Argumentos(pParametros);
    partes.insert(partes.begin(), comando);
    os::ExecutaPrograma(partes, false);
}

// The two methods on the parameter server class; they take no module state.
std::vector<transport::MethodSpec> MetodosAdministracaoServidor() {
    using transport::Json;
    auto texto = [](const transport::MethodCall& call, std::size_t i, const char* metodo) {
        std::string v;
        if (!call.params.is_array() || call.params.size() <= i || !transport::DecodeValue(call.params[i], v))
            throw transport::ParamsError(std::string("Parâmetros inválidos para ") + metodo + ".");
        return v;
    };
    return {
        {"EncerraPID",
         [texto](transport::ServerModule&, transport::MethodCall& call) {
             if (call.params.size() != 1) throw transport::ParamsError("EncerraPID espera 1 parâmetro.");
             EncerraPID(texto(call, 0, "EncerraPID"));
             call.finalParams = call.params;
             return Json(nullptr);
         },
         {{"string"}}},
        {"ExecutaComandoWinAdm",
         [texto](transport::ServerModule&, transport::MethodCall& call) {
             if (call.params.size() != 2) throw transport::ParamsError("ExecutaComandoWinAdm espera 2 parâmetros.");
             ExecutaComandoWinAdm(texto(call, 0, "ExecutaComandoWinAdm"), texto(call, 1, "ExecutaComandoWinAdm"));
             call.finalParams = call.params;
             return Json(nullptr);
         },
         {{"string"}, {"string"}}},
    };
}

}  // namespace dms::geral1
