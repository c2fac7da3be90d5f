/*
 * Owns a libcurl easy handle from construction to destruction and puts the shared settings on it.
 * A client calls ApplyTls, adds its own options, performs the transfer, then asks ErrorText or
 * LastReply about the outcome. libcurl holds pointers into the object, which therefore must
 * outlive the transfer.
 */
#include "curl_easy.h"

#include <mutex>
#include <stdexcept>

namespace dms::net {

namespace {

void GlobalInit() {
    static std::once_flag once;
    // When several threads make their first handle together, one runs the global start and the
    // others wait for it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlEasy::CurlEasy() {
    GlobalInit();
    handle_ = curl_easy_init();
    if (!handle_) throw std::runtime_error("libcurl não pôde ser iniciada");
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorBuffer_);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
}

CurlEasy::~CurlEasy() { curl_easy_cleanup(handle_); }

void CurlEasy::ApplyTls(const TlsOptions& tls) {
    curl_easy_setopt(handle_, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string ca = tls.caFile.empty() ? DefaultCaFile() : tls.caFile;
    if (!ca.empty()) curl_easy_setopt(handle_, CURLOPT_CAINFO, ca.c_str());  // copied by libcurl
    if (!tls.clientCertFile.empty()) {
        curl_easy_setopt(handle_, CURLOPT_SSLCERT, tls.clientCertFile.c_str());
        curl_easy_setopt(handle_, CURLOPT_SSLCERTTYPE, "P12");
        curl_easy_setopt(handle_, CURLOPT_KEYPASSWD, tls.clientCertPassword.c_str());
    }
}

void CurlEasy::CaptureReplies() {
    curl_easy_setopt(handle_, CURLOPT_DEBUGFUNCTION, &CurlEasy::OnDebug);
    curl_easy_setopt(handle_, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(handle_, CURLOPT_VERBOSE, 1L);
}

int CurlEasy::OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    if (type != CURLINFO_HEADER_IN) return 0;
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) static_cast<CurlEasy*>(self)->lastReply_ = std::move(line);
    return 0;
}

std::string CurlEasy::ErrorText(CURLcode code) const {
    // The buffer starts empty and stays so when libcurl has no details to add.
    if (errorBuffer_[0] != '\0') return errorBuffer_;
    return curl_easy_strerror(code);
}

}  // namespace dms::net
