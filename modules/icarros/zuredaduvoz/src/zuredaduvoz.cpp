#include "zuredaduvoz/zuredaduvoz.h"

#include <atomic>
#include <stdexcept>

#include "dms/net/http_client.h"
#include "dms/server_settings.h"
#include "kdt/strings.h"

namespace zuredaduvoz {

namespace {

std::atomic<int> inicializacoes{0};

struct Configuracao {
    std::string url;
    std::string usuario;
    std::string senha;
    dms::net::HttpOptions opcoes;
};

int Milissegundos(const dms::os::SettingsFile& arquivo, const char* chave, const char* ambiente, int padrao,
                  int maximo) {
    const int n = kdt::StrToIntDef(kdt::Trim(arquivo.Get(chave, ambiente, "")), padrao);
    return n >= 100 && n <= maximo ? n : padrao;
}

// Read at each call: the settings are the server's, read once at its start.
Configuracao LeConfiguracao(const std::string& servico) {
    if (inicializacoes.load() <= 0)
        throw std::runtime_error(servico + ": a biblioteca de classificados não foi inicializada.");
    const dms::os::SettingsFile& arquivo = dms::CurrentSettingsFile();
    Configuracao c;
    c.url = kdt::Trim(arquivo.Get("icarros_url", "DMS_ICARROS_URL", ""));
    if (c.url.empty())
        throw std::runtime_error(servico + ": endereço do serviço de classificados não configurado (icarros_url).");
    const std::string minusculo = kdt::LowerCase(c.url);
    if (minusculo.rfind("http://", 0) != 0 && minusculo.rfind("https://", 0) != 0)
        throw std::runtime_error(servico + ": endereço do serviço de classificados inválido (icarros_url): use http "
                                           "ou https.");
    while (!c.url.empty() && c.url.back() == '/') c.url.pop_back();
    c.usuario = arquivo.Get("icarros_user", "DMS_ICARROS_USER", "");
    c.senha = arquivo.Get("icarros_password", "DMS_ICARROS_PASSWORD", "");
    c.opcoes.AddressSetting = "icarros_url";
    c.opcoes.ConnectTimeoutMs =
        Milissegundos(arquivo, "icarros_connect_timeout_ms", "DMS_ICARROS_CONNECT_TIMEOUT_MS", 5000, 120000);
    c.opcoes.TimeoutMs = Milissegundos(arquivo, "icarros_timeout_ms", "DMS_ICARROS_TIMEOUT_MS", 30000, 600000);
    return c;
}

// The services whose request carries a password in its body: the dealer's
// site credentials (1) and the bank-enrolment administrator's (30).
bool CorpoLevaSenha(int servico) { return servico == 1 || servico == 30; }

// The credentials never reach a message: the transport's text names the
// status line and the start of the reply, never the request's headers.
// A body that carries a password goes only where the HTTP client lets
// credentials go (HTTPS or the loopback), whether or not the HTTP Basic pair
// is configured: otherwise the call fails before any connection with the
// client's refusal naming icarros_url.
std::string Posta(const std::string& servico, const std::string& caminho, const std::string& envio,
                  bool corpoComSenha = false) {
    const Configuracao c = LeConfiguracao(servico);
    try {
        if (corpoComSenha) dms::net::RequireSafeAddressForCredentials(c.url, c.opcoes.AddressSetting);
        return dms::net::Send("POST", c.url + caminho, envio, "application/json", c.opcoes, c.usuario, c.senha).Body;
    } catch (const std::exception& e) {
        std::string causa = e.what();
        if (!c.senha.empty())
            for (std::size_t p; (p = causa.find(c.senha)) != std::string::npos;) causa.replace(p, c.senha.size(), "***");
        throw std::runtime_error(servico + ": " + causa);
    }
}

}  // namespace

void DLL_Inicializa_iCarros(int /*reservado*/) { ++inicializacoes; }

std::string DLL_Integra_iCarros(int servico, const std::string& envio) {
    return Posta("Serviço " + std::to_string(servico), "/servico/" + std::to_string(servico), envio,
                 CorpoLevaSenha(servico));
}

bool DLL_Versoes_iCarros(std::string& retorno, const std::string& envio) {
    try {
        retorno = Posta("Serviço 8", "/versoes", envio);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void DLL_Finaliza_iCarros() {
    int atual = inicializacoes.load();
    while (atual > 0 && !inicializacoes.compare_exchange_weak(atual, atual - 1)) {
    }
}

int Inicializacoes() { return inicializacoes.load(); }

}  // namespace zuredaduvoz
