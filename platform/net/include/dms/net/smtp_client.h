// SMTP client over libcurl.
#pragma once

#include <string>

#include "dms/net/tls_options.h"

namespace dms::net {

struct MailMessage;

enum class SmtpSecurity {
    None,                 // plain text
    StartTls,             // STARTTLS on the plain port, and it must succeed
    ImplicitTls,          // TLS from the first byte (smtps)
    StartTlsWhenOffered,  // STARTTLS when the server offers it (then it must
                          // succeed), plain text when it does not
};

class SmtpClient {
public:
    std::string Host;
    int Port = 25;
    // Authentication happens only when Username is not empty, or always with
    // AlwaysAuthenticate (even with blank credentials); the method is the best
    // the server offers.
    std::string Username;
    std::string Password;
    bool AlwaysAuthenticate = false;
    SmtpSecurity UseTLS = SmtpSecurity::None;
    // Longest wait for each server reply, and for the connection (with its
    // TLS handshake), in milliseconds; 0: libcurl's defaults.
    int ReadTimeout = 0;
    TlsOptions IOHandler;

    // Connects, authenticates, sends the message to every To, Cc and Bcc
    // address and disconnects. Throws std::runtime_error with the server's
    // refusing reply (code and text) or the transport's failure.
    void Send(const MailMessage& message) const;
};

}  // namespace dms::net
