// The remote administration of the server (the connected users, the server's
// values, kicking a session, a session's SQL monitor) and the table of the
// module's administrative methods.
#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "dms/aplicacao.h"
#include "dms/aplicacao_server.h"
#include "dms/conexao_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral1_server.h"
#include "dms/identity/usuario_verificado.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/lista_unit_datasnap_impl.h"
#include "dms/server_interface.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace geral1 {
// administracao_servidor.cpp
bool AdministradorDaSessao(db::Connection* conexao);
// Writes the refusal with the session's number to the server log, when there is a server
// interface, and throws the same text. Callers rely on it never returning: their guards have no
// return after it.
[[noreturn]] void RecusaPedido(const std::string& rotina, const std::string& motivo);
std::vector<transport::MethodSpec> MetodosAdministracaoServidor();
}  // namespace geral1

namespace {
// EncerraPID and ExecutaComandoWinAdm are methods of the parameter server
// class; they are published there when the program starts.
[[maybe_unused]] const bool kPublicados = [] {
    // The initialiser's side effect is what matters. The flag only gives it a place to run among
    // this unit's globals, and nothing in this file reads it.
    TAplicacaoServer::PublicaMetodos(geral1::MetodosAdministracaoServidor());
    return true;
}();

constexpr const char* kVersao = "5.19";
constexpr const char* kDtaBuild = "24/03/2026 - 13:10";

bool SoDigitos(const std::string& s) {
    // Nine digits at most, because 999999999 still fits an int and std::stoi then cannot overflow.
    // The empty text needs its own test, since find_first_not_of finds nothing wrong in it.
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
}

// A session id in digits; anything else is an error for the caller.
int IdSessao(const std::string& pID) {
    // Signs, blanks and letters are refused; leading zeros pass, so "007" is session 7.
    if (!SoDigitos(pID)) throw std::runtime_error("'" + pID + "' não é um número de sessão válido.");
    return std::stoi(pID);
}

using NaSessao = TdmServerInterface::NaSessao;

// An administrator waits this long for a session that is serving a request.
constexpr std::chrono::seconds kEsperaSessao(2);
}  // namespace

const transport::MethodTable& TdmGeral1Server::MetodosAdministracao() {
    using transport::Method;
    using M = TdmGeral1Server;
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{
        Method("CriaGatilho", &M::CriaGatilho),
        Method("ExecutaAssinatura", &M::ExecutaAssinatura),
        Method("RetornaListaUsuariosServer", &M::RetornaListaUsuariosServer),
        Method("RetornaValoresServer", &M::RetornaValoresServer),
        Method("KickUser", &M::KickUser),
        Method("HabilitaMonitor", &M::HabilitaMonitor),
        Method("MostraMonitor", &M::MostraMonitor),
    });
    return table;
}

// --- remote administration --------------------------------------------------

bool TdmGeral1Server::AdministradorVerificado() {
    // A failing Db() does not end the check. With a null connection AdministradorDaSessao skips
    // the login look-up, and only a settings entry holding the user number can match.
    db::Connection* conexao = nullptr;
    try {
        conexao = &Db();
    } catch (const std::exception&) {
        conexao = nullptr;
    }
    return geral1::AdministradorDaSessao(conexao);
}

// Does not return, since RecusaPedido throws; the methods below put it right after their check and
// go on as if the right were proved.
void TdmGeral1Server::RecusaAdministracao(const std::string& pRotina, const std::string& pMotivo) {
    geral1::RecusaPedido("TdmGeral1Server." + pRotina, pMotivo);
}

transport::Packet TdmGeral1Server::RetornaListaUsuariosServer() {
    using Json = nlohmann::json;
    Json campos = Json::array();
    // A size of zero in the field table stands for an integer column; any other size gives a
    // string column of that width.
    for (const auto& f : TUsersTable::Fields())
        campos.push_back({{"name", f.name},
                          {"type", f.size == 0 ? "integer" : "string"},
                          {"size", f.size},
                          {"required", false},
                          {"flags", Json::array()}});
    Json linhas = Json::array();
    if (TdmServerInterface* si = dmServerInterface()) {
        // Held while the rows are copied, so the table cannot change under the loop for code that
        // takes the same lock.
        std::lock_guard<std::recursive_mutex> g(si->csPbAtulizaTela);
        // The values carry no names, so their order here has to stay that of
        // TUsersTable::Fields().
        for (const TUsuarioConectado& u : si->cdsUsuarios.Rows())
            linhas.push_back(Json::array({u.ID, u.USER_NAME, u.COMPUTER_NAME, u.COMPUTER_IP, u.HORA_CONEXAO,
                                          u.ULTIMA_REQUISICAO, u.DATA_COMPILA, u.ID_BD, u.UTIL_REDIRECIONA}));
    }
    return transport::Packet{Json{{"fields", campos}, {"rows", linhas}}};
}

void TdmGeral1Server::RetornaValoresServer(int& pMemoria, int& pThreads, std::string& pDtaBuild,
                                           std::string& pVersao, std::string& pHoraInicServer) {
    // Without a server interface the caller gets zeros and an empty start time, while build and
    // version are filled in either case.
    pMemoria = 0;
    pThreads = 0;
    pHoraInicServer.clear();
    if (TdmServerInterface* si = dmServerInterface()) {
        const std::int64_t memoria = si->iPbMemoriaPrograma.load();
        // The counter has 64 bits and the output is an int: 3000000000 is reported as 2147483647
        // and a negative value as 0.
        pMemoria = static_cast<int>(std::clamp<std::int64_t>(memoria, 0, std::numeric_limits<int>::max()));
        pThreads = si->iPbThreads.load();
        pHoraInicServer = kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", si->tPbHoraInicServer);
    }
    pDtaBuild = kDtaBuild;
    pVersao = kVersao;
}

void TdmGeral1Server::KickUser(int pUsuario) {
    if (!AdministradorVerificado())
        RecusaAdministracao("KickUser", "desconectar a sessão " + std::to_string(pUsuario) +
                                            " exige um administrador do servidor.");
    if (TdmServerInterface* si = dmServerInterface()) si->KickUser(pUsuario, false);
}

void TdmGeral1Server::HabilitaMonitor(bool pAtivar, const std::string& pID) {
    // Parsed before the session is compared, so a malformed id is an error even for a caller who
    // means its own session.
    const int id = IdSessao(pID);
    // A session may switch its own monitor without being an administrator, and the call goes
    // straight to its connection instead of through RodaNaSessao.
    if (id == RegistrySessionId()) {
        if (TdmConexaoServer* conexao = RetornadmConexaoServer()) conexao->HabilitaMonitor(pAtivar);
        return;
    }
    if (!AdministradorVerificado())
        RecusaAdministracao("HabilitaMonitor", "o monitor da sessão " + pID + " exige um administrador do servidor.");
    TdmServerInterface* si = dmServerInterface();
    if (!ListaUnitDatasnap() || !si) return;
    // The connection is looked up inside the lambda, so that it is the one of the session the
    // lambda runs for and not the caller's. The captures are references, valid only until this
    // method returns.
    const NaSessao r = si->RodaNaSessao(
        id,
        [&] {
            if (TdmConexaoServer* conexao = RetornadmConexaoServer()) conexao->HabilitaMonitor(pAtivar);
        },
        kEsperaSessao);
    if (r == NaSessao::NaoRegistrada) throw std::runtime_error("A sessão " + pID + " não está registrada.");
    if (r == NaSessao::Ocupada) throw std::runtime_error("A sessão " + pID + " está ocupada; tente de novo.");
}

bool TdmGeral1Server::MostraMonitor(const std::string& pID, transport::Bytes& pFileStr) {
    const int id = IdSessao(pID);
    if (id == RegistrySessionId()) {
        TdmConexaoServer* conexao = RetornadmConexaoServer();
        return conexao && conexao->MostraMonitor(pID, pFileStr);
    }
    if (!AdministradorVerificado())
        RecusaAdministracao("MostraMonitor", "o monitor da sessão " + pID + " exige um administrador do servidor.");
    TdmServerInterface* si = dmServerInterface();
    if (!ListaUnitDatasnap() || !si) return false;
    // Stays false when the lambda runs but finds no connection.
    bool resposta = false;
    const NaSessao r = si->RodaNaSessao(
        id,
        [&] {
            if (TdmConexaoServer* conexao = RetornadmConexaoServer()) resposta = conexao->MostraMonitor(pID, pFileStr);
        },
        kEsperaSessao);
    // An unregistered session is a plain "nothing to show" here, while HabilitaMonitor makes it an
    // error. A busy one is an error in both, so that the caller can try again.
    if (r == NaSessao::NaoRegistrada) return false;
    if (r == NaSessao::Ocupada) throw std::runtime_error("A sessão " + pID + " está ocupada; tente de novo.");
    return resposta;
}

}  // namespace dms
