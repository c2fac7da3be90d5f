/*
 * Sends a message over SMTP, or posts it as JSON to a web API. Enviar365 chooses between them: it
 * first asks the API whether the branch uses Microsoft OAuth2, and on a yes hands the message's
 * body, subject, recipients and attachment names to EnviarMicrosoftOAuth2. On a no it logs in to
 * the SMTP server with a client of its own. Standard exceptions are caught in the sending methods,
 * which return false and leave the text in MensagemErro. Enviar works on the SMTP member, which
 * keeps its settings between calls.
 */
#include "dms/email_vesk_object.h"

#include <dms/net/http_client.h>
#include <kdt/to_json.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <thread>

namespace dms {

KDT_TO_JSON(TRevenda, Empresa, Revenda)
KDT_TO_JSON(TEmailMicrosoft2, Empresa, Revenda, Destinatario, Assunto, Mensagem, Anexos)

std::string TRevenda::ToJson() const { return kdt::ToJson(*this); }
// ToJson is not virtual, so the static type decides what is written: called through a TRevenda
// reference, this body would give only Empresa and Revenda.
std::string TEmailMicrosoft2::ToJson() const { return kdt::ToJson(*this); }

namespace {

const std::string kErroEnvio = "Erro ao enviar e-mail: ";
const std::string kErroParametro = "Erro ao buscar parâmetro: ";

std::string Trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    // Text made only of blanks ends here; otherwise substr would get npos as its start and throw
    // std::out_of_range.
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
    // The cast matters for bytes above 127, such as those of accented letters: where char is
    // signed, tolower on a negative value is undefined.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Rota(const std::string& base, const char* rota) {
    // The routes begin with a slash, so the base loses its trailing ones: "base//" plus "/Geral"
    // gives "base/Geral". An empty base leaves just the route.
    std::string url = Trim(base);
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + rota;
}

// The API's word on a sent message: empty when it accepted it, else the
// refusal's text. A reply that says nothing against the sending is an
// acceptance (the status was already 2xx).
std::string RecusaDaApi(const std::string& reply) {
    std::string text = Trim(reply);
    // The quoted reply is cut at 500 bytes, so an error page does not fill MensagemErro.
    std::string refusal = "o envio foi recusado pela API: " + (text.size() > 500 ? text.substr(0, 500) + "..." : text);
    if (Lower(text) == "false" || Lower(text) == "\"false\"") return refusal;
    // Parsing runs with exceptions off: text that is not JSON gives a discarded value, which is
    // not an object and therefore counts as acceptance, as does an empty reply.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return {};
    std::string message;
    bool refused = false;
    // Keys match in any letter case, but only a boolean false refuses. {"Sucesso": false,
    // "Mensagem": "x"} gives the refusal text ending in "x"; with several text keys, the last one
    // visited wins.
    for (const auto& [key, value] : j.items()) {
        std::string k = Lower(key);
        if ((k == "sucesso" || k == "success") && value.is_boolean() && !value.get<bool>()) refused = true;
        if ((k == "mensagem" || k == "message" || k == "erro" || k == "error") && value.is_string())
            message = value.get<std::string>();
    }
    if (!refused) return {};
    return message.empty() ? refusal : "o envio foi recusado pela API: " + message;
}

}  // namespace

bool TEmailVeskObject::Enviar(const std::string& ServidorSmtp, const std::string& Usuario, const std::string& Senha,
                              int Porta, bool UtilizaSSL, const net::MailMessage& Mensagem, int iLcTimeOut,
                              bool RequerTLS) {
    MensagemErro.clear();
    try {
        SMTP.Host = ServidorSmtp;
        SMTP.Port = Porta;
        // If either one is blank, both are cleared, which also removes a login left in the SMTP
        // member by an earlier call.
        bool autentica = !Trim(Usuario).empty() && !Trim(Senha).empty();
        SMTP.Username = autentica ? Usuario : std::string();
        SMTP.Password = autentica ? Senha : std::string();
        // The timeout arrives in seconds and is set in milliseconds: 30 becomes 30000.
        SMTP.ReadTimeout = iLcTimeOut * 1000;
        if (UtilizaSSL) {
            SMTP.IOHandler = SSLIOHandler;
            SMTP.UseTLS = RequerTLS ? net::SmtpSecurity::StartTls : net::SmtpSecurity::ImplicitTls;
        } else {
            SMTP.UseTLS = net::SmtpSecurity::None;
        }
        // The calling thread is held for one second before each send, on top of the time the send
        // takes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        SMTP.Send(Mensagem);
        return true;
    } catch (const std::exception& e) {
        MensagemErro = kErroEnvio + e.what();
        return false;
    }
}

bool TEmailVeskObject::Enviar365(const std::string& ServidorSmtp, const std::string& Usuario,
                                 const std::string& Senha, int Porta, const net::MailMessage& Mensagem,
                                 int iLcTimeOut, std::int32_t Empresa, std::int32_t Revenda,
                                 const std::string& ApiVeskDMS) {
    MensagemErro.clear();
    // The tests stop at the first that fails, so the API is asked only with positive numbers and a
    // non-blank address. A failed question also returns false, and the message then goes by SMTP.
    if (Empresa > 0 && Revenda > 0 && !Trim(ApiVeskDMS).empty() &&
        RevendaUsaMicrosoftOAuth2(Empresa, Revenda, ApiVeskDMS)) {
        return EnviarMicrosoftOAuth2(Empresa, Revenda, ApiVeskDMS, Mensagem.Body,
                                     ObterCaminhoDosAnexosArray(Mensagem), Mensagem.Subject,
                                     net::AddressList(Mensagem.Recipients));
    }
    try {
        // A local client keeps the forced login and STARTTLS out of the SMTP member that Enviar
        // reuses.
        net::SmtpClient smtp;
        smtp.IOHandler = SSLIOHandler;
        smtp.UseTLS = net::SmtpSecurity::StartTls;
        smtp.Host = ServidorSmtp;
        smtp.Port = Porta;
        // This path always logs in, whatever the user name and password.
        smtp.Username = Usuario;
        smtp.Password = Senha;
        smtp.AlwaysAuthenticate = true;
        smtp.ReadTimeout = iLcTimeOut * 1000;
        smtp.Send(Mensagem);
        return true;
    } catch (const std::exception& e) {
        MensagemErro = kErroEnvio + e.what();
        return false;
    }
}

bool TEmailVeskObject::RevendaUsaMicrosoftOAuth2(std::int32_t Empresa, std::int32_t Revenda,
                                                 const std::string& ApiVeskDMS) {
    try {
        TRevenda revenda;
        revenda.Empresa = Empresa;
        revenda.Revenda = Revenda;
        net::HttpResponse reply = net::PostJson(Rota(ApiVeskDMS, kRotaUsaMicrosoftOAuth2), revenda.ToJson());
        // This is a plain text search, so a bare true and a true inside a JSON object both count
        // as yes.
        return reply.Body.find("true") != std::string::npos;
    } catch (const std::exception& e) {
        MensagemErro = kErroParametro + e.what();
        return false;
    }
}

bool TEmailVeskObject::EnviarMicrosoftOAuth2(std::int32_t Empresa, std::int32_t Revenda,
                                             const std::string& ApiVeskDMS, const std::vector<std::string>& Mensagem,
                                             const std::vector<std::string>& Anexos, const std::string& Assunto,
                                             const std::string& Destinatario) {
    try {
        TEmailMicrosoft2 email;
        email.Empresa = Empresa;
        email.Revenda = Revenda;
        email.Destinatario = Destinatario;
        email.Assunto = Assunto;
        email.Mensagem = StringListToArray(Mensagem);
        // The JSON carries the files' names, not their contents.
        email.Anexos = Anexos;
        net::HttpResponse reply = net::PostJson(Rota(ApiVeskDMS, kRotaEnviarEmail), email.ToJson());
        // A successful HTTP status is not enough, since the body may still hold a refusal; empty
        // text from RecusaDaApi means accepted.
        if (std::string recusa = RecusaDaApi(reply.Body); !recusa.empty()) {
            MensagemErro = kErroEnvio + recusa;
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        MensagemErro = kErroEnvio + e.what();
        return false;
    }
}

std::vector<std::string> TEmailVeskObject::ObterCaminhoDosAnexosArray(const net::MailMessage& Mensagem) {
    std::vector<std::string> anexos;
    // Parts of other kinds are skipped, so the result can be shorter than MessageParts.
    for (const auto& part : Mensagem.MessageParts)
        if (part.kind == net::MailPart::Kind::AttachedFile) anexos.push_back(part.FileName);
    return anexos;
}

std::vector<std::string> TEmailVeskObject::StringListToArray(const std::vector<std::string>& List) {
    return List;
}

std::string TEmailVeskObject::ToJson() const {
    return kdt::ToJson(nlohmann::json{{"MensagemErro", MensagemErro}});
}

}  // namespace dms
