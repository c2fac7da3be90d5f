// HTTP(S) client over libcurl.
#pragma once

#include <string>
#include <vector>

#include "dms/net/tls_options.h"

namespace dms::net {

struct HttpOptions {
    int TimeoutMs = 60000;         // whole request
    int ConnectTimeoutMs = 15000;  // connection and TLS handshake
    TlsOptions Tls;
    // The setting the address comes from (for example "icarros_url"), named
    // when credentials are refused for that address.
    std::string AddressSetting;
};

struct HttpResponse {
    long Status = 0;   // HTTP status code
    std::string Body;  // reply text
};

// Credentials (a user for HTTP Basic, an Authorization header line, a user
// or password inside the address) travel only over HTTPS or to the loopback
// (localhost, 127.0.0.0/8, ::1). For any other address this throws
// std::runtime_error naming `setting` (when given) and the address's scheme
// and host, before any connection is made. Host names are not resolved: a
// name other than "localhost" counts as remote.
void RequireSafeAddressForCredentials(const std::string& url, const std::string& setting);

// True when the address's user or password part is not empty.
bool AddressHasCredentials(const std::string& url);

// POSTs body with Content-Type "application/json" and answers the reply.
// Throws std::runtime_error when no reply arrives (connection, TLS, time-out),
// and, with the status line and the start of the reply text, when the status
// is not 2xx.
HttpResponse PostJson(const std::string& url, const std::string& body, const HttpOptions& options = {});

// Sends a request with the verb ("GET", "POST", "PUT", "DELETE"...) and,
// when body is not empty, the body with contentType; with HTTP Basic
// authentication when user is not empty, and the extra header lines given
// (an "Accept:" line among them replaces the default one).
// Fails as PostJson does. Both refuse to send credentials where
// RequireSafeAddressForCredentials refuses them.
HttpResponse Send(const std::string& verb, const std::string& url, const std::string& body,
                  const std::string& contentType, const HttpOptions& options = {}, const std::string& user = {},
                  const std::string& password = {}, const std::vector<std::string>& headers = {});

}  // namespace dms::net
