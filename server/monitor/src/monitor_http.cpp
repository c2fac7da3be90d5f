// The page's requests: host, login and origin checks, then the handler on
// the event loop.
#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "dms/frm_mnt_principal.h"
#include "dms/monitor_page.h"
#include "dms/os/event_loop.h"
#include "dms/ui/basic_auth.h"
#include "dms/ui/http_server.h"

namespace dms {

namespace {

using nlohmann::json;
using ui::HttpResponse;

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Resposta(const TfrmMntPrincipal::Resultado& r) {
    return json{{"ok", r.ok}, {"mensagem", r.mensagem}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

HttpResponse Erro(int status, const std::string& mensagem) { return HttpResponse::Text(status, mensagem); }

// The session id of a command's body ({"id": n}); false when absent or not a
// whole number.
bool IdDoCorpo(const json& corpo, int& id) {
    if (!corpo.is_object() || !corpo.contains("id") || !corpo["id"].is_number_integer()) return false;
    const auto v = corpo["id"].get<long long>();
    if (v <= 0 || v > 2147483647LL) return false;
    id = static_cast<int>(v);
    return true;
}

// Runs fn on the event loop, where the window's handlers run.
template <class F>
auto NoLaco(F fn) {
    decltype(fn()) result{};
    os::EventLoop::Main().Invoke([&] { result = fn(); });
    return result;
}

}  // namespace

ui::HttpResponse TfrmMntPrincipal::Requisicao(const ui::HttpRequest& request) {
    const int porta = Porta();
    // Only the page's own names of this machine (no other host name can
    // reach it through a browser).
    const std::string host = Lower(request.Header("host"));
    const std::string sufixo = ":" + std::to_string(porta);
    if (host != "127.0.0.1" + sufixo && host != "localhost" + sufixo) return Erro(403, "Host não permitido.");

    if (!ui::BasicAuthMatches(request.Header("authorization"), settings_.adminUser, settings_.adminPassword)) {
        HttpResponse r = Erro(401, "Login do administrador exigido.");
        r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"Monitor do servidor\", charset=\"UTF-8\"");
        return r;
    }

    const std::string& path = request.path;
    if (request.method == "GET" || request.method == "HEAD") {
        if (path == "/") {
            HttpResponse r = HttpResponse::Html(PaginaMonitor());
            r.headers.emplace_back("Content-Security-Policy",
                                   "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                                   "connect-src 'self'; frame-ancestors 'none'");
            return r;
        }
        if (path == "/api/estado") return HttpResponse::Json(NoLaco([&] { return FormShow(); }));
        const std::string prefixo = "/api/monitor/";
        if (path.rfind(prefixo, 0) == 0) {
            const std::string id = path.substr(prefixo.size());
            if (id.empty() || id.size() > 9 || id.find_first_not_of("0123456789") != std::string::npos)
                return Erro(400, "Id inválido.");
            return HttpResponse::Json(Resposta(NoLaco([&] { return VerMonitorClick(std::stoi(id)); })));
        }
        return Erro(404, "Não encontrado.");
    }
    if (request.method != "POST") return Erro(405, "Método não permitido.");

    // Commands come only from the page: a browser sends this header to
    // another site only after a preflight this server never grants, and the
    // origin, when sent, must be the page's.
    if (request.Header("x-requested-with") != "dms-monitor") return Erro(403, "Requisição fora da página.");
    if (request.HasHeader("origin") && Lower(request.Header("origin")) != "http://" + host)
        return Erro(403, "Origem não permitida.");

    const json corpo = request.body.empty() ? json::object() : json::parse(request.body, nullptr, false);
    if (corpo.is_discarded()) return Erro(400, "Corpo inválido.");
    int id = 0;
    if (path == "/api/kick") {
        if (!IdDoCorpo(corpo, id)) return Erro(400, "Id inválido.");
        return HttpResponse::Json(Resposta(NoLaco([&] { return KickUserClick(id); })));
    }
    if (path == "/api/monitor") {
        if (!IdDoCorpo(corpo, id) || !corpo.contains("ativar") || !corpo["ativar"].is_boolean())
            return Erro(400, "Id ou ativar inválido.");
        const bool ativar = corpo["ativar"].get<bool>();
        return HttpResponse::Json(Resposta(NoLaco([&] {
            return ativar ? HabilitaMonitorClick(id) : DesabilitaMonitorClick(id);
        })));
    }
    if (path == "/api/trace-toggle") {
        const bool visivel = NoLaco([&] {
            lblConexaoDblClick();
            return TabTraceVisible();
        });
        return HttpResponse::Json(json{{"ok", true}, {"traceVisivel", visivel}}.dump());
    }
    if (path == "/api/sair") {
        NoLaco([&] {
            SairClick();
            return true;
        });
        return HttpResponse::Json(Resposta({true, "Encerrando."}));
    }
    return Erro(404, "Não encontrado.");
}

}  // namespace dms
