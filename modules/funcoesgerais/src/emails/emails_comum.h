// Shared pieces of the automatic e-mails: the branch's sending account, the
// message wrapper, packet rows by field name and the texts' helpers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dms/funcoes_gerais_server.h"
#include "dms/net/mail_message.h"
#include "dms/transport/values.h"

namespace dms {

struct TdmFuncoesGeraisServer::ContaEmailAutomatico {
    std::string host;
    std::string usuario;
    std::string senha;  // deciphered; never written anywhere
    int porta = 0;
    bool ssl = false;
    bool tls = false;
    bool office365 = false;
    int timeout = 10;        // seconds
    std::string remetente;   // EMAIL_AGENDA or NFE_EMAIL_ENVIO
    std::string usuarioNfe;  // NFE_USUARIO_EMAIL
    std::string assuntoNfe;
    std::string mensagemNfe;
    std::optional<int> usuarioRetorno;
};

struct TdmFuncoesGeraisServer::MensagemEmailAutomatica {
    net::MailMessage m;
};

namespace funcoesgerais::emails {

// The lines of a text split at CR LF, LF or CR (a final line break adds none).
std::vector<std::string> Linhas(const std::string& texto);
// Every occurrence of what, in any ASCII letter case, replaced by with.
std::string SubstituiSemCaixa(const std::string& texto, const std::string& what, const std::string& with);
// The HTML document of a content (CR LF pairs become "<br>", each line a paragraph).
std::string DocumentoHtml(const std::string& conteudo);
// A value in the money format "###,###,###,##0.00".
std::string Valor(double v);
// A packet date ("2026-12-16", "2026-12-16T08:00:00.000") as dd/mm/yyyy; other texts unchanged.
std::string DataPacote(const std::string& texto);

// The rows of a client-dataset packet by field name.
class Pacote {
public:
    explicit Pacote(const transport::Json& p);
    std::size_t Linhas() const;
    bool Nulo(std::size_t linha, const std::string& nome) const;
    std::string Texto(std::size_t linha, const std::string& nome) const;
    double Numero(std::size_t linha, const std::string& nome) const;
    long long Inteiro(std::size_t linha, const std::string& nome) const;
    // A blob field's bytes (base64 on the wire; a plain text is taken as it is).
    std::string Bytes(std::size_t linha, const std::string& nome) const;

private:
    const transport::Json& Campo(std::size_t linha, const std::string& nome) const;
    const transport::Json& p_;
    std::map<std::string, std::size_t> campos_;
    std::map<std::string, std::string> tipos_;
};

}  // namespace funcoesgerais::emails
}  // namespace dms
