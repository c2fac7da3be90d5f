/*
 * Sends one mail over a new SMTP connection through libcurl. Send checks host, port and addresses
 * and builds the whole text first, so a bad setting or an unreadable attachment throws before
 * anything reaches the server. It then sets security, login, time limits and envelope, and libcurl
 * pulls the text through ReadUpload. A failure is thrown as std::runtime_error.
 */
#include "dms/net/smtp_client.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "curl_easy.h"
#include "dms/net/mail_message.h"

namespace dms::net {

namespace {

struct Upload {
    const std::string* data;
    std::size_t pos = 0;
};

// Copies the next piece and moves on. Once all is sent n is 0, which tells libcurl that the mail
// is complete.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* userdata) {
    auto* up = static_cast<Upload*>(userdata);
    std::size_t n = std::min(size * count, up->data->size() - up->pos);
    std::memcpy(buffer, up->data->data() + up->pos, n);
    up->pos += n;
    return n;
}

class SList {
public:
    ~SList() { curl_slist_free_all(list_); }
    void Add(const std::string& item) {
        curl_slist* next = curl_slist_append(list_, item.c_str());
        // The old list is still intact when the append fails, so list_ keeps it and the destructor
        // frees it.
        if (!next) throw std::runtime_error("Sem memória para a lista de destinatários");
        list_ = next;
    }
    curl_slist* Get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// Refuses characters that would change how the address built from the host is split up, such as
// "/" or "@".
bool ValidHost(const std::string& host) {
    return !host.empty() && std::none_of(host.begin(), host.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c <= 0x20 || c == 0x7f || std::strchr("/?#@\\", ch) != nullptr;
    });
}

// A refusing reply of the server ("535 5.7.8 ..."), when that ended the talk.
bool IsRefusal(const std::string& reply) {
    // Codes from 400 up count as refusals; "354 ..." does not.
    return reply.size() >= 3 && std::isdigit(static_cast<unsigned char>(reply[0])) && reply[0] >= '4';
}

}  // namespace

void SmtpClient::Send(const MailMessage& message) const {
    if (!ValidHost(Host)) throw std::runtime_error("Servidor SMTP inválido: " + Host);
    if (Port <= 0 || Port > 65535) throw std::runtime_error("Porta SMTP inválida: " + std::to_string(Port));
    if (std::string fault = CheckAddresses(message); !fault.empty()) throw std::runtime_error(fault);
    const std::string mime = BuildMime(message);

    CurlEasy curl;
    CURL* h = curl.Get();
    const char* scheme = UseTLS == SmtpSecurity::ImplicitTls ? "smtps://" : "smtp://";
    std::string url = scheme + Host + ":" + std::to_string(Port);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // CURLUSESSL_ALL fails the transfer when TLS cannot be started; CURLUSESSL_TRY carries on
    // without it.
    if (UseTLS == SmtpSecurity::StartTls) curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (UseTLS == SmtpSecurity::StartTlsWhenOffered)
        curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl.ApplyTls(IOHandler);
    curl.CaptureReplies();
    if (!Username.empty() || AlwaysAuthenticate) {
        curl_easy_setopt(h, CURLOPT_USERNAME, Username.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, Password.c_str());
    }
    if (ReadTimeout > 0) {
        // This option takes whole seconds, so the milliseconds are rounded up: 1500 gives 2, and 1
        // gives 1 rather than 0.
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>((ReadTimeout + 999) / 1000));
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ReadTimeout));
    }

    std::string from = "<" + message.From.Address + ">";
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
    // libcurl does not copy this list, so it has to live until the transfer is done.
    SList rcpt;
    for (const auto& a : EnvelopeRecipients(message)) rcpt.Add("<" + a + ">");
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.Get());

    Upload upload{&mime};
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadUpload);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        const std::string& reply = curl.LastReply();
        // The server's own words explain a refusal best; for other failures, such as a lost
        // connection, the last reply may be an earlier success.
        throw std::runtime_error(IsRefusal(reply) ? reply : curl.ErrorText(rc));
    }
}

}  // namespace dms::net
