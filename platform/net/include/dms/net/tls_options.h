// TLS settings shared by the SMTP and HTTP clients.
#pragma once

#include <string>

namespace dms::net {

// How a client checks the server it talks to. The peer's certificate and
// host name are always verified; TLS 1.2 is the lowest version accepted.
struct TlsOptions {
    // PEM file of trusted authorities; empty: DefaultCaFile(), and when that
    // is empty too, the system's store.
    std::string caFile;
    // Client certificate for servers that ask for one (mutual TLS): a
    // PKCS#12 file with its key, and the file's password. Empty: none.
    std::string clientCertFile;
    std::string clientCertPassword;
};

// Process-wide CA file used when a client's options name none (a server
// setting; tests point it at their own authority). Thread-safe.
void SetDefaultCaFile(std::string path);
std::string DefaultCaFile();

}  // namespace dms::net
