#include "dms/net/http_client.h"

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

}  // namespace

HttpResponse PostJson(const std::string& url, const std::string& body, const HttpOptions& options) {
    CurlEasy curl;
    CURL* h = curl.Get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.ApplyTls(options.Tls);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (options.TimeoutMs > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.TimeoutMs));
    if (options.ConnectTimeoutMs > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeoutMs));

    struct Headers {
        curl_slist* list = nullptr;
        ~Headers() { curl_slist_free_all(list); }
    } headers;
    headers.list = curl_slist_append(headers.list, "Content-Type: application/json");
    headers.list = curl_slist_append(headers.list, "Accept: application/json, text/plain, */*");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);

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

HttpResponse Send(const std::string& verb, const std::string& url, const std::string& body,
                  const std::string& contentType, const HttpOptions& options, const std::string& user,
                  const std::string& password, const std::vector<std::string>& headers) {
    CurlEasy curl;
    CURL* h = curl.Get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.ApplyTls(options.Tls);
    if (verb == "GET")
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    else
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
    if (!body.empty() || verb == "POST" || verb == "PUT") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    if (options.TimeoutMs > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.TimeoutMs));
    if (options.ConnectTimeoutMs > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeoutMs));
    if (!user.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
    }

    struct Headers {
        curl_slist* list = nullptr;
        ~Headers() { curl_slist_free_all(list); }
    } lines;
    if (!contentType.empty()) lines.list = curl_slist_append(lines.list, ("Content-Type: " + contentType).c_str());
    lines.list = curl_slist_append(lines.list, "Accept: application/json, text/plain, */*");
    for (const std::string& line : headers) lines.list = curl_slist_append(lines.list, line.c_str());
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

}  // namespace dms::net
