// Sends one prepared e-mail message: by SMTP with the branch's server
// settings, or through the maker's web API when the branch sends with
// Microsoft 365 OAuth2. One sender per call, on the calling session's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <dms/net/mail_message.h>
#include <dms/net/smtp_client.h>
#include <dms/net/tls_options.h>

namespace dms {

// Request bodies of the maker's API.
struct TRevenda {
    std::int32_t Empresa = 0;
    std::int32_t Revenda = 0;
    std::string ToJson() const;
};

struct TEmailMicrosoft2 : TRevenda {
    std::string Destinatario;            // the recipients' addresses as one list text
    std::string Assunto;
    std::vector<std::string> Mensagem;   // the body's lines
    std::vector<std::string> Anexos;     // full names of the attached files
    std::string ToJson() const;
};

class TEmailVeskObject {
public:
    // API routes, appended to the branch's API base address.
    static constexpr const char* kRotaUsaMicrosoftOAuth2 = "/Geral/EmailNFeOAuth2/NFeUsaMicrosoftOAuth2";
    static constexpr const char* kRotaEnviarEmail = "/Geral/EmailNFeOAuth2/EnviarEmail";

    net::TlsOptions SSLIOHandler;
    net::SmtpClient SMTP;
    std::string MensagemErro;  // text of the last failure

    // Sends by SMTP. Authenticates only when Usuario and Senha are both given;
    // with UtilizaSSL, STARTTLS that must succeed when RequerTLS, else TLS
    // from the first byte; iLcTimeOut in seconds.
    bool Enviar(const std::string& ServidorSmtp, const std::string& Usuario, const std::string& Senha,
                int Porta, bool UtilizaSSL, const net::MailMessage& Mensagem, int iLcTimeOut,
                bool RequerTLS);

    // Through the API when the branch uses Microsoft OAuth2, else by SMTP
    // with STARTTLS required, always logging in with Usuario and Senha (blank
    // ones included).
    bool Enviar365(const std::string& ServidorSmtp, const std::string& Usuario, const std::string& Senha,
                   int Porta, const net::MailMessage& Mensagem, int iLcTimeOut, std::int32_t Empresa,
                   std::int32_t Revenda, const std::string& ApiVeskDMS);

    bool RevendaUsaMicrosoftOAuth2(std::int32_t Empresa, std::int32_t Revenda, const std::string& ApiVeskDMS);

    // True only when the API accepted the message: an HTTP error status, a
    // reply "false" or an object whose "Sucesso"/"Success" is false is a
    // failure, with the API's text in MensagemErro.
    bool EnviarMicrosoftOAuth2(std::int32_t Empresa, std::int32_t Revenda, const std::string& ApiVeskDMS,
                               const std::vector<std::string>& Mensagem, const std::vector<std::string>& Anexos,
                               const std::string& Assunto, const std::string& Destinatario);

    // File names of the message's attached-file parts, in part order.
    static std::vector<std::string> ObterCaminhoDosAnexosArray(const net::MailMessage& Mensagem);
    static std::vector<std::string> StringListToArray(const std::vector<std::string>& List);

    // {"MensagemErro": ...}; no setting or credential is written.
    std::string ToJson() const;
};

}  // namespace dms
