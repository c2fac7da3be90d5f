/*
 * Reads the connection settings, performs one blocking HTTP request through libcurl and writes
 * masked text to daily log files. Executa reports trouble in the reply's erro field; an HTTP error
 * status still counts as an answer, and TextoErro can then turn that reply into a message. The
 * form and digest helpers keep no state. The one thing calls share here is the log mutex, used by
 * both logs.
 */
#include "transporte.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "../pasta_log.h"
#include "dms/server_settings.h"
#include "dms/net/http_client.h"
#include "dms/net/tls_options.h"
#include "dms/os/settings_file.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms::funcoesgerais::datalake {

namespace fs = std::filesystem;

namespace {

std::mutex& TravaLogs() {
    static std::mutex trava;
    return trava;
}

// Text that is not a number falls back to padrao, and the result is then clamped: with limits 1000
// to 600000, "500" gives 1000 and "900000" gives 600000.
int Inteiro(const os::SettingsFile& arquivo, const std::string& chave, const std::string& ambiente, int padrao,
            int minimo, int maximo) {
    const std::string texto = kdt::Trim(arquivo.Get(chave, ambiente, std::to_string(padrao)));
    const int valor = kdt::StrToIntDef(texto, padrao);
    return valor < minimo ? minimo : valor > maximo ? maximo : valor;
}

// Without texto the line stays empty, so only a line break is written, as a separator.
void GravaLinha(const std::string& prefixo, const std::string& login, const std::optional<std::string>& texto,
                const std::vector<std::string>& segredos) {
    // A single clock reading feeds both the time in the line and the file name, so a line stamped
    // 23:59:59 cannot land in the next day's file.
    const double agora = kdt::Now();
    std::string linha;
    if (texto) {
        std::string t = *texto;
        // Secrets are replaced in vector order, so a secret that contains another must come first:
        // with "ab" ahead of "abcd", the text "abcd" becomes "***cd".
        for (const std::string& s : segredos)
            if (!s.empty()) t = kdt::SubstituiStr(t, s, "***");
        linha = "[" + login + " " + kdt::FormatDateTime("hh:nn:ss", agora) + "]-> " + t;
    }
    const fs::path arquivo = PastaLogServidor() / (prefixo + kdt::FormatDateTime("yyyymmdd", agora) + ".log");
    // Declared before the stream, so the stream is flushed and closed before the lock is released.
    std::lock_guard trava(TravaLogs());
    // Binary mode keeps Windows from turning "\r\n" into "\r\r\n". If the file cannot be opened,
    // the line is dropped silently.
    std::ofstream saida(arquivo, std::ios::app | std::ios::binary);
    if (saida) saida << linha << "\r\n";
}

// libcurl may deliver the body in several pieces, hence the append; returning any other count
// would abort the transfer.
size_t GuardaCorpo(char* dados, size_t tamanho, size_t n, void* destino) {
    static_cast<std::string*>(destino)->append(dados, tamanho * n);
    return tamanho * n;
}

// Called once per header line. Each status line overwrites the previous one, so after redirects
// the final response's line remains.
size_t GuardaCabecalho(char* dados, size_t tamanho, size_t n, void* destino) {
    std::string linha(dados, tamanho * n);
    if (linha.rfind("HTTP/", 0) == 0) {
        while (!linha.empty() && (linha.back() == '\r' || linha.back() == '\n')) linha.pop_back();
        *static_cast<std::string*>(destino) = linha;
    }
    return tamanho * n;
}

}  // namespace

// User names, passwords and the secret are not trimmed, because a space at either end could belong
// to them.
Configuracao LeConfiguracao() {
    const os::SettingsFile& arquivo = CurrentSettingsFile();
    Configuracao c;
    c.relayUrl = kdt::Trim(arquivo.Get("datalake_relay_url", "DMS_DATALAKE_RELAY_URL", ""));
    c.apiUrl = kdt::Trim(arquivo.Get("datalake_api_url", "DMS_DATALAKE_API_URL", ""));
    c.usuario = arquivo.Get("datalake_user", "DMS_DATALAKE_USER", "");
    c.senha = arquivo.Get("datalake_password", "DMS_DATALAKE_PASSWORD", "");
    c.raizCnpjTeste = kdt::Trim(arquivo.Get("datalake_test_cnpj_root", "DMS_DATALAKE_TEST_CNPJ_ROOT", ""));
    c.timeoutMs = Inteiro(arquivo, "datalake_timeout_ms", "DMS_DATALAKE_TIMEOUT_MS", 60000, 1000, 600000);
    c.lojaUrl = kdt::Trim(arquivo.Get("quimbo_store_url", "DMS_QUIMBO_STORE_URL", ""));
    c.segredoHub = arquivo.Get("quimbo_secret", "DMS_QUIMBO_SECRET", "");
    c.tipoCancel = kdt::Trim(arquivo.Get("quimbo_cancel_type", "DMS_QUIMBO_CANCEL_TYPE", ""));
    c.timeoutHubMs = Inteiro(arquivo, "quimbo_timeout_ms", "DMS_QUIMBO_TIMEOUT_MS", 60000, 1000, 600000);
    return c;
}

// The file's mere existence is the switch, tested on each call, so logging can be toggled while
// running. The error_code overload yields false instead of throwing.
bool LogDataLakeLigado() {
    std::error_code ec;
    return fs::exists(PastaLogServidor() / "VeskDmsDlkNfe.cfg", ec);
}

void GravaLogDataLake(const std::string& login, const std::optional<std::string>& texto,
                      const std::vector<std::string>& segredos) {
    if (LogDataLakeLigado()) GravaLinha("VeskDmsDlkNfe_", login, texto, segredos);
}

void GravaLogHub(const std::string& login, const std::optional<std::string>& texto,
                 const std::vector<std::string>& segredos) {
    GravaLinha("VeskQuimbo_", login, texto, segredos);
}

RespostaHttp Executa(const PedidoHttp& pedido) {
    RespostaHttp resposta;
    const bool autoriza = std::any_of(pedido.cabecalhos.begin(), pedido.cabecalhos.end(), [](const std::string& l) {
        return kdt::LowerCase(l.substr(0, 14)) == "authorization:";
    });
    // Runs before any curl resource exists, so the early return has nothing to free.
    if (!pedido.usuarioBasic.empty() || autoriza) {
        try {
            net::RequireSafeAddressForCredentials(pedido.url, pedido.configuracaoUrl);
        } catch (const std::exception& e) {
            resposta.erro = e.what();
            return resposta;
        }
    }
    CURL* h = curl_easy_init();
    if (!h) {
        resposta.erro = "libcurl não iniciou.";
        return resposta;
    }
    char erro[CURL_ERROR_SIZE] = {};
    curl_slist* linhas = nullptr;
    for (const std::string& l : pedido.cabecalhos) linhas = curl_slist_append(linhas, l.c_str());
    // An empty "Expect:" stops libcurl from sending that header and waiting for a 100 Continue
    // before larger bodies.
    linhas = curl_slist_append(linhas, "Expect:");

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erro);
    curl_easy_setopt(h, CURLOPT_URL, pedido.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for timeouts, which matters in multithreaded programs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The MAX flag pins the connection to TLS 1.2; without it 1.2 is only the minimum.
    curl_easy_setopt(h, CURLOPT_SSLVERSION,
                     pedido.somenteTls12 ? (static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                                                            static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2))
                                         : static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    const std::string ca = net::DefaultCaFile();
    if (!ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
    // Setting this also makes libcurl decompress the reply, so corpo receives decoded bytes.
    if (!pedido.acceptEncoding.empty()) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, pedido.acceptEncoding.c_str());
    if (pedido.http11) curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(pedido.conexaoMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(pedido.totalMs));
    if (pedido.verbo == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying, so pedido.corpo must stay unchanged until
        // the transfer ends. The explicit size allows zero bytes inside the body.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, pedido.corpo.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pedido.corpo.size()));
        // Replaces only the method word; the body still travels as in a POST.
        if (pedido.verbo != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, pedido.verbo.c_str());
    }
    if (!pedido.usuarioBasic.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h, CURLOPT_USERNAME, pedido.usuarioBasic.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, pedido.senhaBasic.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, linhas);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &GuardaCorpo);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &resposta.corpo);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &GuardaCabecalho);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &resposta.linhaStatus);

    const CURLcode rc = curl_easy_perform(h);
    // True for a 404 or 500 too, since the transfer itself completed.
    if (rc == CURLE_OK) {
        resposta.respondeu = true;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resposta.status);
    } else {
        // The error buffer can be empty for some failures, hence the generic text. A partly
        // received body is discarded.
        resposta.erro = erro[0] ? std::string(erro) : std::string(curl_easy_strerror(rc));
        resposta.corpo.clear();
    }
    // The handle refers to this list during the transfer, so it is freed only afterwards.
    curl_slist_free_all(linhas);
    curl_easy_cleanup(h);
    return resposta;
}

// The body wins whenever there is one. With an empty body, the listed statuses give an empty
// string, while a 500 gives its status line or, lacking that, "HTTP 500".
std::string TextoErro(const RespostaHttp& r) {
    if (!r.corpo.empty()) return r.corpo;
    switch (r.status) {
        case 400:
        case 401:
        case 403:
        case 404:
        case 422:
            return {};
        default:
            return r.linhaStatus.empty() ? "HTTP " + std::to_string(r.status) : r.linhaStatus;
    }
}

// Names and values are encoded separately, so an "&" inside a value cannot split the pair. Order
// and repeated names are kept.
std::string FormUrlEncoded(const std::vector<std::pair<std::string, std::string>>& campos) {
    auto codifica = [](const std::string& s) { return kdt::PercentEncode(s, "-_.*", true); };
    std::string out;
    for (const auto& [nome, valor] : campos) {
        if (!out.empty()) out += '&';
        out += codifica(nome) + "=" + codifica(valor);
    }
    return out;
}

// Each byte gives two lowercase digits, high half first: 0xAF becomes "af", for 64 characters in
// total.
std::string Sha256Hex(const std::string& texto) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    EVP_Digest(texto.data(), texto.size(), digest, &tamanho, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < tamanho; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

}  // namespace dms::funcoesgerais::datalake
