/*
 * Runs the server monitor behind its web page: it starts and stops the HTTP server, builds the
 * state the page shows and carries out its commands. FormCreate either starts the server or
 * records in semPagina_ why there is no page. The handlers get their data from the server
 * interface si_ and return JSON or a Resultado. The caption, connection label, user count and
 * trace flag are shared under mutex_, which is released before si_ is called.
 */
#include "dms/frm_mnt_principal.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "dms/conexao_server.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/monitor_page.h"
#include "dms/server_interface.h"
#include "dms/transport/session.h"
#include "dms/ui/http_server.h"
#include "kdt/dates.h"

namespace dms {

namespace {

constexpr const char* kProduto = "Vesk DMS v5.19 Dorvina";
constexpr std::size_t kLarguraRotina = 45;

std::string NomePrograma() {
    std::string name = TdmServerInterface::sPvNomeServerApp;
    // "Server.exe" becomes "Server"; a name that is just ".exe" is kept, because the size must
    // exceed 4.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
}

std::string Versao() {
    std::string produto = kProduto;
    const std::string primeiraParte = "Vesk DMS ";
    // rfind with position 0 tests for a prefix, so the nine characters go only when the text
    // starts with them.
    if (produto.rfind(primeiraParte, 0) == 0) produto.erase(0, primeiraParte.size());
    return produto;
}

std::string ArquivoMonitor(const std::string& folder, int id) {
    const std::string name = "Monitor" + std::to_string(id) + ".txt";
    // Without a folder the name is relative to the process's working directory, for example
    // "Monitor7.txt" for id 7.
    if (folder.empty()) return name;
    return (std::filesystem::path(folder) / name).string();
}

}  // namespace

TfrmMntPrincipal::TfrmMntPrincipal(TdmServerInterface& serverInterface, MonitorSettings settings,
                                   std::function<void()> fechar)
    : si_(serverInterface), settings_(std::move(settings)), fechar_(std::move(fechar)) {}

// The request handler captures this, and mutex_ and caption_ are declared after http_, so they are
// destroyed before it. Serving is therefore stopped here and not left to the destruction of http_.
TfrmMntPrincipal::~TfrmMntPrincipal() { FormClose(); }

std::string TfrmMntPrincipal::LogLine(const std::string& handler, const std::string& message) const {
    std::string rotina = " TfrmMntPrincipal." + handler;
    // Pads the routine name so messages line up: " TfrmMntPrincipal.FormCreate" has 28 characters
    // and gets 17 spaces. A name of 45 or more is not cut, and the message follows it directly.
    if (rotina.size() < kLarguraRotina) rotina.append(kLarguraRotina - rotina.size(), ' ');
    return kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", si_.Now()) + rotina + message;
}

void TfrmMntPrincipal::LogError(const std::string& handler, const std::string& message) {
    // Logging failures are dropped here because the callers are mostly in a catch block already,
    // and FormClose also runs from the destructor.
    try {
        si_.Log().WriteLine(LogLine(handler, message));
    } catch (...) {
    }
}

void TfrmMntPrincipal::FormCreate() {
    try {
        {
            std::lock_guard<std::mutex> g(mutex_);
            tabTraceVisible_ = false;
            caption_ = "Servidor Datasnap - " + NomePrograma() + " - " + Versao();
        }
        si_.SetTraceVisible(false);
        si_.bPbPopUp = false;

        if (settings_.port <= 0) {
            semPagina_ = "monitor_port = 0: a página do monitor está desligada.";
        } else if (settings_.adminUser.empty() || settings_.adminPassword.empty()) {
            semPagina_ = "Página do monitor não servida: admin_user e admin_password não estão configurados.";
        }
        if (!semPagina_.empty()) {
            LogError("FormCreate", semPagina_);
            return;
        }
        http_ = std::make_unique<ui::HttpServer>([this](const ui::HttpRequest& r) { return Requisicao(r); });
        try {
            http_->Start("127.0.0.1", settings_.port);
        } catch (...) {
            // Servida and Porta judge by http_ alone, so a server that failed to start must not
            // stay there. The rethrow lets the outer handler store the reason and log it.
            http_.reset();
            throw;
        }
    } catch (const std::exception& e) {
        semPagina_ = e.what();
        LogError("FormCreate", e.what());
    }
}

void TfrmMntPrincipal::FormClose() {
    try {
        if (http_) http_->Stop();
    } catch (const std::exception& e) {
        LogError("FormClose", e.what());
    }
}

bool TfrmMntPrincipal::Servida() const { return http_ != nullptr; }
int TfrmMntPrincipal::Porta() const { return http_ ? http_->Port() : 0; }
std::string TfrmMntPrincipal::SemPagina() const { return semPagina_; }

std::string TfrmMntPrincipal::Caption() const {
    std::lock_guard<std::mutex> g(mutex_);
    return caption_;
}

std::string TfrmMntPrincipal::lblConexao() const {
    std::lock_guard<std::mutex> g(mutex_);
    return lblConexao_;
}

bool TfrmMntPrincipal::TabTraceVisible() const {
    std::lock_guard<std::mutex> g(mutex_);
    return tabTraceVisible_;
}

std::string TfrmMntPrincipal::FormShow() {
    using nlohmann::json;
    try {
        // Everything from si_ is fetched before mutex_ is taken, which keeps the locked part down
        // to copying values.
        const std::vector<TUsuarioConectado> rows = si_.UsuariosTimer();
        const std::string titulo = si_.Titulo();
        std::string lblPorta = si_.LblPorta();
        if (lblPorta.empty()) lblPorta = "Porta de Conexão: ";

        json usuarios = json::array();
        for (const TUsuarioConectado& r : rows) {
            usuarios.push_back({{"ID", r.ID},
                                {"USER_NAME", r.USER_NAME},
                                {"COMPUTER_NAME", r.COMPUTER_NAME},
                                {"COMPUTER_IP", r.COMPUTER_IP},
                                {"DATA_COMPILA", r.DATA_COMPILA},
                                {"HORA_CONEXAO", r.HORA_CONEXAO},
                                {"ULTIMA_REQUISICAO", r.ULTIMA_REQUISICAO},
                                {"ID_BD", r.ID_BD},
                                {"UTIL_REDIRECIONA", r.UTIL_REDIRECIONA}});
        }
        json estado;
        bool trace;
        {
            std::lock_guard<std::mutex> g(mutex_);
            // An empty title keeps the caption FormCreate built, or the last one received.
            if (!titulo.empty()) caption_ = titulo;
            iLcUsuCon = static_cast<int>(rows.size());
            lblConexao_ = std::to_string(iLcUsuCon) + " usuário(s) conectado(s)";
            // The flag is copied so that the trace lines can be read after the lock is released.
            trace = tabTraceVisible_;
            estado = {{"titulo", caption_},
                      {"lblPorta", lblPorta},
                      {"lblConexao", lblConexao_},
                      {"usuarios", std::move(usuarios)},
                      {"traceVisivel", trace}};
        }
        estado["trace"] = trace ? json(si_.TraceLines()) : json::array();
        // Bytes that are not valid UTF-8 are replaced; the default error handler would throw, and
        // one odd user name would cost the page its whole state.
        return estado.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception& e) {
        LogError("FormShow", e.what());
        throw;
    }
}

void TfrmMntPrincipal::lblConexaoDblClick() {
    bool visible;
    {
        std::lock_guard<std::mutex> g(mutex_);
        tabTraceVisible_ = !tabTraceVisible_;
        // The new value is taken inside the lock, so it is the result of this toggle even if
        // another follows.
        visible = tabTraceVisible_;
    }
    si_.SetTraceVisible(visible);
}

TfrmMntPrincipal::Resultado TfrmMntPrincipal::KickUserClick(int id) {
    // An empty Resultado means success, since ok defaults to true.
    if (si_.KickUser(id, false)) return {};
    return {false, "Não foi possível desconectar a sessão " + std::to_string(id) + "."};
}

TfrmMntPrincipal::Resultado TfrmMntPrincipal::HabilitaMonitorClick(int id) { return AtivaMonitor(id, true); }
TfrmMntPrincipal::Resultado TfrmMntPrincipal::DesabilitaMonitorClick(int id) { return AtivaMonitor(id, false); }

TfrmMntPrincipal::Resultado TfrmMntPrincipal::AtivaMonitor(int id, bool ativar) {
    const std::string sessao = "A sessão " + std::to_string(id);
    try {
        // Set from inside the lambda, which has no return value to report with; it only means
        // something once both status checks below have passed.
        bool semModulo = false;
        // A session whose client has just had its answer is waited for a
        // moment; the page's loop is not held longer than that.
        const auto r = si_.RodaNaSessao(
            id,
            [&] {
                // The lookup goes by the session bound to the calling thread, so it has to happen
                // inside RodaNaSessao and not on the page's own thread.
                TdmConexaoServer* conexao = RetornadmConexaoServer();
                if (!conexao) {
                    semModulo = true;
                    return;
                }
                conexao->HabilitaMonitor(ativar);
            },
            std::chrono::milliseconds(250));
        if (r == TdmServerInterface::NaSessao::NaoRegistrada) return {false, sessao + " não está registrada."};
        if (r == TdmServerInterface::NaSessao::Ocupada) return {false, sessao + " está ocupada; tente de novo."};
        if (semModulo) return {false, sessao + " não tem o módulo de conexão."};
        return {};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

TfrmMntPrincipal::Resultado TfrmMntPrincipal::VerMonitorClick(int id) {
    const std::string file = ArquivoMonitor(settings_.homeFolder, id);
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined also counts as not
    // found.
    if (!std::filesystem::exists(file, ec)) return {false, "Arquivo não encontrado!"};
    std::ifstream in(file, std::ios::binary);
    // Some platforms let a directory be opened as a stream, hence the separate test.
    if (!in || std::filesystem::is_directory(file, ec)) return {false, "Erro ao abrir o arquivo " + file};
    std::ostringstream text;
    // An empty file sets failbit on text but does not throw, so the answer is still ok with an
    // empty message.
    text << in.rdbuf();
    return {true, text.str()};
}

void TfrmMntPrincipal::SairClick() {
    std::vector<int> ids;
    {
        // The ids are copied under the lock and the kicks run after it is released, so the loop
        // does not walk rows that a kick may change.
        std::lock_guard<std::recursive_mutex> g(si_.csPbAtulizaTela);
        for (const TUsuarioConectado& row : si_.cdsUsuarios.Rows()) ids.push_back(row.ID);
    }
    // The result is ignored: a session that cannot be kicked does not hold up the exit.
    for (int id : ids) si_.KickUser(id, false);
    if (fechar_) fechar_();
}

}  // namespace dms
