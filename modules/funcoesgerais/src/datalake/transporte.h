// What the data-lake export and the payment-hub client share: their server
// settings, their daily logs and one HTTP request over libcurl.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dms::funcoesgerais::datalake {

// Settings of the data lake and the payment hub, read at each use from the
// running server's settings file and the environment (the environment wins);
// none has a built-in value. docs/operations.md lists them.
struct Configuracao {
    std::string relayUrl;        // datalake_relay_url: where the batches are posted
    std::string apiUrl;          // datalake_api_url: the data lake's API (fallback of the company's)
    std::string usuario;         // datalake_user: default data-lake user
    std::string senha;           // datalake_password: default data-lake password
    std::string raizCnpjTeste;   // datalake_test_cnpj_root: first eight digits of the test company's CNPJ
    int timeoutMs = 60000;       // datalake_timeout_ms: the whole post
    std::string lojaUrl;         // quimbo_store_url: the store page of the pre-checkout
    std::string segredoHub;      // quimbo_secret: the hub secret that signs a cancel
    std::string tipoCancel;      // quimbo_cancel_type: the hub's one-digit code of a cancel
    int timeoutHubMs = 60000;    // quimbo_timeout_ms: the whole hub call
};
Configuracao LeConfiguracao();

// Logs of the server's log folder, one line written whole under one
// process-wide lock. The data-lake log ("VeskDmsDlkNfe_yyyymmdd.log") is
// written only while "VeskDmsDlkNfe.cfg" is in that folder; the hub's
// ("VeskQuimbo_yyyymmdd.log") always. A line is "[login hh:nn:ss]-> text";
// no text gives an empty line. Every secret given is replaced by "***".
void GravaLogDataLake(const std::string& login, const std::optional<std::string>& texto,
                      const std::vector<std::string>& segredos = {});
void GravaLogHub(const std::string& login, const std::optional<std::string>& texto,
                 const std::vector<std::string>& segredos = {});
bool LogDataLakeLigado();

struct PedidoHttp {
    std::string verbo = "POST";
    std::string url;
    std::string corpo;
    std::vector<std::string> cabecalhos;  // whole header lines
    std::string usuarioBasic;             // HTTP Basic with the first request when not empty
    std::string senhaBasic;
    // The setting of the address, named when credentials (Basic or an
    // Authorization header) are refused for a plain remote address.
    std::string configuracaoUrl;
    int conexaoMs = 10000;  // connection and TLS handshake
    int totalMs = 60000;    // the whole call
    bool somenteTls12 = false;  // TLS 1.2 only (otherwise 1.2 or later)
    bool http11 = false;
    std::string acceptEncoding;  // offered compressions (replies are decoded)
};
struct RespostaHttp {
    bool respondeu = false;  // false: no reply (resolution, connection, TLS, time-out)
    long status = 0;
    std::string linhaStatus;  // "HTTP/1.1 500 Internal Server Error"
    std::string corpo;
    std::string erro;  // libcurl's text when there was no reply
};
// One request; redirects followed; the peer verified over https.
RespostaHttp Executa(const PedidoHttp& pedido);
// The error text of a reply with an error status: its body; for statuses
// other than 400, 401, 403, 404 and 422 an empty body becomes the status line.
std::string TextoErro(const RespostaHttp& r);
inline bool Sucesso(const RespostaHttp& r) { return r.respondeu && r.status >= 200 && r.status <= 299; }

// "application/x-www-form-urlencoded" pairs.
std::string FormUrlEncoded(const std::vector<std::pair<std::string, std::string>>& campos);

// Lower-case hexadecimal SHA-256 of a text's bytes.
std::string Sha256Hex(const std::string& texto);

// User-Agent and Accept of the calls.
inline constexpr const char* kUserAgent =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:25.0) Gecko/20100101 Firefox/25.0";
inline constexpr const char* kAccept = "Accept: application/json, text/plain; q=0.9, text/html;q=0.8,";

}  // namespace dms::funcoesgerais::datalake
