/*
 * Sends one HTTP request per call and answers a 2xx reply or throws std::runtime_error. When
 * PostJson or Send finds credentials in the request, it first requires an address that is HTTPS or
 * local. It then makes a CurlEasy, lets Prepare set the address, TLS and limits, adds verb and
 * body, and hands over to Perform. No connection or state is kept between calls.
 */
#include "dms/net/http_client.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "curl_easy.h"

namespace dms::net {

namespace {

// libcurl calls this once per piece received, so the body grows by appending. Returning anything
// but the number of bytes given would make libcurl abort the transfer.
size_t WriteBody(char* data, size_t size, size_t count, void* userdata) {
    static_cast<std::string*>(userdata)->append(data, size * count);
    return size * count;
}

// Keeps error texts short: a body of 501 bytes becomes its first 500 and "...", one of 500 stays
// whole.
std::string Excerpt(const std::string& text) {
    constexpr std::size_t kMax = 500;
    return text.size() <= kMax ? text : text.substr(0, kMax) + "...";
}

// The settings every request shares: the address (HTTP or HTTPS only), TLS
// and the time limits.
void Prepare(CurlEasy& curl, const std::string& url, const HttpOptions& options) {
    CURL* h = curl.Get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.ApplyTls(options.Tls);
    // A limit of zero or less is not passed on, which leaves libcurl's own default in force.
    if (options.TimeoutMs > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.TimeoutMs));
    if (options.ConnectTimeoutMs > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeoutMs));
}

void SetBody(CURL* h, const std::string& body) {
    // libcurl keeps only the pointer, so body must stay alive and unchanged until Perform returns.
    // The size is given apart because the body may hold zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
}

// Sends the prepared request with the header lines and answers the reply;
// throws when no reply arrives or its status is not 2xx.
HttpResponse Perform(CurlEasy& curl, const std::vector<std::string>& headerLines) {
    CURL* h = curl.Get();
    // Frees the list on the throwing paths too. libcurl does not copy it, so it must exist until
    // the transfer has ended.
    struct Headers {
        curl_slist* list = nullptr;
        ~Headers() { curl_slist_free_all(list); }
    } lines;
    for (const std::string& line : headerLines) lines.list = curl_slist_append(lines.list, line.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines.list);

    HttpResponse response;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.Body);

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) throw std::runtime_error(curl.ErrorText(rc));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.Status);
    // Redirects are not followed, so a 302 also ends here as an error, with the start of its body
    // as explanation.
    if (response.Status < 200 || response.Status > 299) {
        std::string text = "HTTP " + std::to_string(response.Status);
        if (!response.Body.empty()) text += ": " + Excerpt(response.Body);
        throw std::runtime_error(text);
    }
    return response;
}

constexpr const char* kAccept = "Accept: application/json, text/plain, */*";

// The parts of an address as libcurl reads it: scheme, host, user and
// password (empty when absent); nothing for an address it cannot read.
struct AddressParts {
    std::string scheme, host, user, password;
};

std::optional<AddressParts> ReadAddress(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    // Reads one part as a string. The text libcurl allocates is freed here, and a part the address
    // lacks comes back empty.
    const auto part = [&](CURLUPart which) {
        char* text = nullptr;
        std::string value;
        if (curl_url_get(handle.get(), which, &text, 0) == CURLUE_OK && text) value = text;
        curl_free(text);
        return value;
    };
    return AddressParts{part(CURLUPART_SCHEME), part(CURLUPART_HOST), part(CURLUPART_USER),
                        part(CURLUPART_PASSWORD)};
}

bool IsLoopback(std::string host) {
    if (strcasecmp(host.c_str(), "localhost") == 0) return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

bool CarriesAuthorization(const std::vector<std::string>& headers) {
    return std::any_of(headers.begin(), headers.end(), [](const std::string& line) {
        return line.size() >= 14 && strncasecmp(line.c_str(), "Authorization:", 14) == 0;
    });
}

}  // namespace

bool AddressHasCredentials(const std::string& url) {
    const auto parts = ReadAddress(url);
    return parts && (!parts->user.empty() || !parts->password.empty());
}

void RequireSafeAddressForCredentials(const std::string& url, const std::string& setting) {
    const auto parts = ReadAddress(url);
    if (parts && (strcasecmp(parts->scheme.c_str(), "https") == 0 || IsLoopback(parts->host))) return;
    // Never the whole address: it may hold a user and password itself.
    const std::string where = parts ? parts->scheme + "://" + parts->host : std::string("informado");
    throw std::runtime_error(
        "Credenciais não enviadas: o endereço " + where + (setting.empty() ? "" : " (configuração " + setting + ")") +
        " não usa HTTPS e não é local. Configure " + (setting.empty() ? "um endereço" : setting) + " com https://.");
}

HttpResponse PostJson(const std::string& url, const std::string& body, const HttpOptions& options) {
    if (AddressHasCredentials(url)) RequireSafeAddressForCredentials(url, options.AddressSetting);
    CurlEasy curl;
    Prepare(curl, url, options);
    curl_easy_setopt(curl.Get(), CURLOPT_POST, 1L);
    SetBody(curl.Get(), body);
    return Perform(curl, {"Content-Type: application/json", kAccept});
}

HttpResponse Send(const std::string& verb, const std::string& url, const std::string& body,
                  const std::string& contentType, const HttpOptions& options, const std::string& user,
                  const std::string& password, const std::vector<std::string>& headers) {
    // Credentials can come as arguments, as a header line or inside the address itself, and each
    // way calls for the same check.
    if (!user.empty() || !password.empty() || CarriesAuthorization(headers) || AddressHasCredentials(url))
        RequireSafeAddressForCredentials(url, options.AddressSetting);
    CurlEasy curl;
    CURL* h = curl.Get();
    Prepare(curl, url, options);
    if (verb == "GET")
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    else
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
    // POST and PUT get a body even when it is empty, so that the request states a length of zero.
    if (!body.empty() || verb == "POST" || verb == "PUT") SetBody(h, body);
    if (!user.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
    }

    std::vector<std::string> lines;
    if (!contentType.empty()) lines.push_back("Content-Type: " + contentType);
    // An Accept line of the caller's takes the place of the default one.
    const bool ownAccept = std::any_of(headers.begin(), headers.end(), [](const std::string& line) {
        return line.size() >= 7 && strncasecmp(line.c_str(), "Accept:", 7) == 0;
    });
    if (!ownAccept) lines.push_back(kAccept);
    lines.insert(lines.end(), headers.begin(), headers.end());
    return Perform(curl, lines);
}

}  // namespace dms::net
