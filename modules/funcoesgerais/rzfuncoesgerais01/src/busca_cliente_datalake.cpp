// The customer look-up of the general-functions library: a GET of the data
// lake's "customers" pond by tax id, under the API address of the server's
// settings (datalake_api_url).
#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/server_settings.h"
#include "dms/net/http_client.h"
#include "dms/os/settings_file.h"
#include "kdt/strings.h"
#include "rzfuncoesgerais01/ddm_funcoes_gerais_bd.h"

namespace rzfuncoesgerais01 {

namespace {

// Connection settings for one look-up, read afresh by LeApi on each call and kept nowhere between
// calls.
struct ApiDataLake {
    std::string url;  // ends with "/"
    std::string usuario;
    std::string senha;
    int totalMs = 60000;
};

// Builds the settings from the settings file. A blank address raises, since there is no default to
// fall back on; user and password may stay empty.
ApiDataLake LeApi() {
    const dms::os::SettingsFile& arquivo = dms::CurrentSettingsFile();
    ApiDataLake api;
    api.url = kdt::Trim(arquivo.Get("datalake_api_url", "DMS_DATALAKE_API_URL", ""));
    if (api.url.empty()) throw ErroBiblioteca("Endereço da API do Data Lake não configurado (datalake_api_url).");
    // EnderecoPermitido and the "customers" suffix both rely on exactly this last "/", so an
    // address configured without one gains it here.
    if (api.url.back() != '/') api.url += '/';
    api.usuario = arquivo.Get("datalake_user", "DMS_DATALAKE_USER", "");
    api.senha = arquivo.Get("datalake_password", "DMS_DATALAKE_PASSWORD", "");
    const int ms =
        kdt::StrToIntDef(kdt::Trim(arquivo.Get("datalake_timeout_ms", "DMS_DATALAKE_TIMEOUT_MS", "60000")), 60000);
    // Keeps the total timeout between 1 second and 10 minutes: 500 becomes 1000 and 900000 becomes
    // 600000. Text that is not a number has already become 60000.
    api.totalMs = ms < 1000 ? 1000 : ms > 600000 ? 600000 : ms;
    return api;
}

// The digits of a tax id typed with or without its punctuation ("" when it
// holds anything else).
std::string SoDigitos(const std::string& texto) {
    // "123.456.789-09" gives "12345678909". One letter anywhere empties the whole result, so the
    // callers' length checks refuse it instead of searching with the digits left over.
    std::string d;
    for (const char c : kdt::Trim(texto)) {
        if (c >= '0' && c <= '9')
            d += c;
        else if (c != '.' && c != '-' && c != '/' && c != ' ')
            return {};
    }
    return d;
}

// An address named by the client: only one under the API address, without
// credentials, fragments, back-steps or characters that could change where
// it goes.
std::string EnderecoPermitido(const std::string& endereco, const std::string& api) {
    const std::string e = kdt::Trim(endereco);
    const std::string raiz = api.substr(0, api.size() - 1);  // the API address without its last "/"
    // The prefix compared includes the closing "/". With an API path ending in "/api/", "/api" and
    // "/api/customers" pass, while a sibling such as "/apiold" does not.
    bool sobApi = e == raiz || (e.size() >= api.size() && e.compare(0, api.size(), api) == 0);
    // A "?" is refused because the caller appends its own query string; blanks, control characters
    // and non-ASCII bytes are refused as well.
    for (const unsigned char c : e)
        if (c <= ' ' || c >= 0x7F || c == '\\' || c == '#' || c == '@' || c == '?') sobApi = false;
    // The prefix test compares text only, so a step such as "/../" could pass it and still lead
    // out of the API path. Dots written as "%2e" or "%2E" are refused for the same reason.
    if (e.find("/../") != std::string::npos || e.find("/./") != std::string::npos ||
        (e.size() >= 3 && e.compare(e.size() - 3, 3, "/..") == 0) ||
        (e.size() >= 2 && e.compare(e.size() - 2, 2, "/.") == 0) || e.find("%2e") != std::string::npos ||
        e.find("%2E") != std::string::npos)
        sobApi = false;
    if (!sobApi)
        throw ErroBiblioteca(fmt::format("Endereço de consulta do Data Lake fora da API configurada: [{}].", e));
    return e;
}

}  // namespace

std::string TddmFuncoesGeraisBD::BuscaClienteDataLake(const std::string& pCpf, const std::string& pUsuario,
                                                      const std::string& pCgcEmpresa, const std::string& pEnderecoWeb) {
    // Called only for its check: an unbound object raises here, although the look-up itself uses
    // no database.
    Conexao();
    const std::string documento = SoDigitos(pCpf);
    if (documento.size() != 11 && documento.size() != 14)
        throw ErroBiblioteca(fmt::format("CPF/CNPJ inválido para a consulta no Data Lake: [{}].", pCpf));
    std::string loja = SoDigitos(pCgcEmpresa);
    // The session's CNPJ stands in only for a blank argument. A filled but malformed one leaves
    // loja empty and is refused below, not silently replaced.
    if (kdt::Trim(pCgcEmpresa).empty() && aplicacao_) loja = SoDigitos(aplicacao_->CNPJ());
    if (loja.size() != 14)
        throw ErroBiblioteca(fmt::format("CNPJ da empresa inválido para a consulta no Data Lake: [{}].", pCgcEmpresa));
    std::string usuario = kdt::Trim(pUsuario);
    if (usuario.empty() && aplicacao_) usuario = aplicacao_->LoginUsuario();

    // Read after the arguments are checked, so bad input is reported even where the data lake is
    // not configured.
    const ApiDataLake api = LeApi();
    const std::string endereco =
        kdt::Trim(pEnderecoWeb).empty() ? api.url + "customers" : EnderecoPermitido(pEnderecoWeb, api.url);
    // documento and loja hold digits only by now and need no encoding; the user is free text and
    // does.
    std::string url = endereco + "?document=" + documento + "&storeCnpj=" + loja;
    if (!usuario.empty()) url += "&user=" + kdt::PercentEncode(usuario);

    dms::net::HttpOptions opcoes;
    opcoes.ConnectTimeoutMs = 10000;
    opcoes.TimeoutMs = api.totalMs;
    opcoes.AddressSetting = "datalake_api_url";
    try {
        return dms::net::Send("GET", url, "", "", opcoes, api.usuario, api.senha, {"Accept: application/json"}).Body;
    } catch (const std::exception& erro) {
        std::string texto = erro.what();
        // The message goes on to the caller, so the password is masked in case the error text
        // repeats it. With an empty password there is nothing to mask.
        if (!api.senha.empty()) texto = kdt::SubstituiStr(texto, api.senha, "***");
        throw ErroBiblioteca("Consulta de cliente no Data Lake falhou: " + texto);
    }
}

}  // namespace rzfuncoesgerais01
