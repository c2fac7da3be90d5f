#include "dms/net/http_client.h"

#include <strings.h>

#include <algorithm>
#include <stdexcept>

#include "curl_easy.h"

namespace dms::net {

namespace {

size_t WriteBody(char* data, size_t size, size_t count, void* userdata) {
    static_cast<std::string*>(userdata)->append(data, size * count);
    return size * count;
}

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
    if (options.TimeoutMs > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.TimeoutMs));
    if (options.ConnectTimeoutMs > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeoutMs));
}

void SetBody(CURL* h, const std::string& body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
}

// Sends the prepared request with the header lines and answers the reply;
// throws when no reply arrives or its status is not 2xx.
HttpResponse Perform(CurlEasy& curl, const std::vector<std::string>& headerLines) {
    CURL* h = curl.Get();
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
    if (response.Status < 200 || response.Status > 299) {
        std::string text = "HTTP " + std::to_string(response.Status);
        if (!response.Body.empty()) text += ": " + Excerpt(response.Body);
        throw std::runtime_error(text);
    }
    return response;
}

constexpr const char* kAccept = "Accept: application/json, text/plain, */*";

}  // namespace

HttpResponse PostJson(const std::string& url, const std::string& body, const HttpOptions& options) {
    CurlEasy curl;
    Prepare(curl, url, options);
    curl_easy_setopt(curl.Get(), CURLOPT_POST, 1L);
    SetBody(curl.Get(), body);
    return Perform(curl, {"Content-Type: application/json", kAccept});
}

HttpResponse Send(const std::string& verb, const std::string& url, const std::string& body,
                  const std::string& contentType, const HttpOptions& options, const std::string& user,
                  const std::string& password, const std::vector<std::string>& headers) {
    CurlEasy curl;
    CURL* h = curl.Get();
    Prepare(curl, url, options);
    if (verb == "GET")
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    else
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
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
