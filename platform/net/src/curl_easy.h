// One libcurl easy handle with the settings every client of this folder shares.
#pragma once

#include <curl/curl.h>

#include <string>

#include "dms/net/tls_options.h"

namespace dms::net {

class CurlEasy {
public:
    CurlEasy();  // throws std::runtime_error when libcurl cannot start
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* Get() const { return handle_; }

    // Peer and host verification on, TLS 1.2 or later, the CA file of the
    // options or the process default.
    void ApplyTls(const TlsOptions& tls);

    // Keeps the last reply line the server sent (SMTP replies, HTTP status
    // line); only incoming protocol lines are seen, never what we send.
    void CaptureReplies();
    const std::string& LastReply() const { return lastReply_; }

    // libcurl's detailed text of a failure (its error buffer), or the code's
    // generic text.
    std::string ErrorText(CURLcode code) const;

private:
    static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self);

    CURL* handle_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    std::string lastReply_;
};

}  // namespace dms::net
