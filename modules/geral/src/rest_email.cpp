// The general module's door to the maker's DMS REST API (JSON requests, the
// application log, the outside credit analysis) and the e-mail of a branch.
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/email_vesk_object.h"
#include "dms/geral_server.h"
#include "dms/net/http_client.h"
#include "dms/net/mail_message.h"
#include "dms/server_interface.h"
#include "kdt/base64.h"
#include "kdt/cipher.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

constexpr int kConexaoTimeoutMs = 10000;  // connect and TLS handshake
constexpr int kLeituraTimeoutMs = 60000;  // the whole request

// Tells UTF-8 from single-byte text by the bit patterns of lead and continuation bytes. Plain
// ASCII and the empty text pass.
bool Utf8Valido(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Number of continuation bytes announced by the lead byte: 0 for ASCII, 1 to 3 for longer
        // characters, and -1 for a byte that cannot begin one.
        const int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // Rejects a sequence cut off by the end of the text, so the loop below never reads past
        // it: a lone 0xC3 announces one more byte, and 0 + 1 >= 1 makes it invalid.
        if (n < 0 || i + static_cast<std::size_t>(n) >= s.size() + (n == 0 ? 1 : 0)) return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += static_cast<std::size_t>(n) + 1;
    }
    return true;
}

// A reply sent in Latin-1 turned into UTF-8 (a UTF-8 reply stays as it is).
std::string AjustaCodificacao(const std::string& s) {
    // Must come first: converting text that is already UTF-8 would encode its accented letters
    // twice.
    if (Utf8Valido(s)) return s;
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 codes equal the Unicode code points, so each high byte becomes two bytes:
            // 0xE9 turns into 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// First letter and every letter after a blank upper case, the others lower.
std::string NomeCaixa(const std::string& nome) {
    std::string out;
    bool inicio = true;
    std::size_t i = 0;
    while (i < nome.size()) {
        const unsigned char c = static_cast<unsigned char>(nome[i]);
        // Length of the UTF-8 character in bytes, so that an accented letter reaches the case
        // functions whole and not byte by byte.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        const std::string letra = nome.substr(i, n);
        out += inicio ? kdt::AnsiUpperCase(letra) : kdt::AnsiLowerCase(letra);
        // Only a blank starts a new word: "EQUIPE DE VENDAS" becomes "Equipe De Vendas", and a
        // letter after a hyphen stays lower case.
        inicio = letra == " ";
        i += n;
    }
    return out;
}

// Base64 in MIME form: lines of 76 characters.
std::string Base64Mime(const std::string& dados) {
    const std::string b = kdt::Base64Encode(dados);
    std::string out;
    for (std::size_t i = 0; i < b.size(); i += 76) {
        // The break goes between lines and not after the last: 100 characters give a line of 76, a
        // break and a line of 24. Empty data give an empty text.
        if (i) out += "\r\n";
        out += b.substr(i, 76);
    }
    return out;
}

}  // namespace

// --- SQL monitor ------------------------------------------------------------------

bool TdmGeralServer::MonitorAtivo() { return Db().Tracing(); }

void TdmGeralServer::RegistraMonitor(const std::string& sPfRegistro) {
    db::Connection& db = Db();
    // Without tracing the record is dropped, so callers need no test of their own except to avoid
    // building long texts.
    if (db.Tracing()) db.Trace(sPfRegistro, {}, {});
}

// --- REST requests -----------------------------------------------------------------

std::string TdmGeralServer::BaseApiVeskDMS() {
    std::string base = Aplicacao ? kdt::Trim(Aplicacao->URL_API_VESK()) : std::string();
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Tested after the final slashes are removed, so an address made only of slashes counts as
    // missing, as does having no session. Callers can append "/route" to the result without
    // doubling the slash.
    if (base.empty()) throw std::runtime_error("O endereço da API do DMS (URL_API_VESK) não está configurado.");
    return base;
}

// Common path of the JSON requests in this module: checks the verb, sends with or without the
// user's credentials and returns the body of the reply. Errors are thrown to the caller.
std::string TdmGeralServer::RequisicaoJSON(const std::string& PUrl, const std::string& PTipo, const std::string& PCorpo,
                                           bool PAjustaCodificacao, bool PAutenticaVeskDMS) {
    const bool monitor = MonitorAtivo();
    if (monitor) {
        RegistraMonitor(PTipo + " - " + PUrl);
        if (!PCorpo.empty()) RegistraMonitor("Request: " + PCorpo);
    }
    net::HttpOptions opcoes;
    opcoes.ConnectTimeoutMs = kConexaoTimeoutMs;
    opcoes.TimeoutMs = kLeituraTimeoutMs;
    opcoes.AddressSetting = "URL_API_VESK";
    const std::string verbo = kdt::UpperCase(kdt::Trim(PTipo));
    // Only letters are accepted after trimming and upper-casing, so "post " is sent as POST, while
    // a verb with inner blanks or line breaks is refused before any connection.
    if (verbo.empty() || verbo.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
        throw std::runtime_error("Método HTTP inválido: " + PTipo);

    std::string resposta;
    if (PAutenticaVeskDMS) {
        // The user's credentials go only to the API address of the session's
        // configuration: a URL naming another address is refused.
        const std::string base = BaseApiVeskDMS();
        // Receives the part after the base address. A full URL must start with the base plus its
        // slash, so that a longer host name beginning with the same text does not match; a text
        // without "://" or "@" is taken as a route, minus its leading slashes.
        std::string rota;
        if (PUrl.rfind(base + "/", 0) == 0)
            rota = PUrl.substr(base.size() + 1);
        else if (PUrl.find("://") == std::string::npos && PUrl.find('@') == std::string::npos)
            rota = PUrl.substr(PUrl.find_first_not_of('/') == std::string::npos ? PUrl.size()
                                                                                : PUrl.find_first_not_of('/'));
        else
            throw std::runtime_error("O endereço " + PUrl + " não pertence à API do DMS configurada.");
        // The address is always rebuilt from the configured base. Aplicacao can be used without a
        // test here because BaseApiVeskDMS has already thrown if there is no session.
        resposta = net::Send(verbo, base + "/" + rota, PCorpo, "application/json", opcoes, Aplicacao->LoginUsuario(),
                             Aplicacao->sPbSenhaUsuario(), {"Usuario: " + std::to_string(Aplicacao->Usuario())})
                       .Body;
    } else {
        // Sent without the user's credentials. PAjustaCodificacao takes effect only in this
        // branch.
        resposta = net::Send(verbo, PUrl, PCorpo, "application/json", opcoes).Body;
        if (PAjustaCodificacao) resposta = AjustaCodificacao(resposta);
    }
    if (monitor && !resposta.empty()) RegistraMonitor("Response: " + resposta);
    return resposta;
}

// The call waits for the reply, which it ignores; a failed request reaches the caller as an
// exception. The severity travels in the route, not in the body.
void TdmGeralServer::GravaSisLogAsync(int PEmpresa, int PRevenda, int PUsuario, int PProcesso, int POperacao,
                                      int PSeveridade, const std::string& PDescricao) {
    // Keeps the fields in the order they are added. Texts must be valid UTF-8, or dump() throws
    // before anything is sent.
    nlohmann::ordered_json req;
    req["Empresa"] = PEmpresa;
    req["Revenda"] = PRevenda;
    req["Usuario"] = PUsuario;
    req["Processo"] = PProcesso;
    req["Operacao"] = POperacao;
    req["Descricao"] = PDescricao;
    RequisicaoJSON(BaseApiVeskDMS() + "/SisLog/GravarLogAplicacaoAsync/" + std::to_string(PSeveridade), "POST",
                   req.dump(), false, true);
}

std::string TdmGeralServer::TrataRetornoVeskDMS(const std::string& PRetorno) {
    std::string s = PRetorno;
    // The length test keeps a text made of a single quote mark from being taken as both the
    // opening and the closing one.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    // Replaces the escape as written in JSON, a backslash and r followed by a backslash and n,
    // with a real line break; other escapes are left as they came.
    return kdt::SubstituiStr(s, "\\r\\n", "\r\n");
}

bool TdmGeralServer::ConsultarAnaliseCreditoDeps(int iPfEmpresa, int iPfRevenda, std::int64_t iPfCliente,
                                                 double dPfLimiteRequisitado, std::string& sPfRetorno,
                                                 bool bPfVerificarUtilizaIntegracao) {
    // Cleared at the start because the error path appends to it, and so that no text of an earlier
    // query remains.
    sPfRetorno.clear();
    std::string ativo = "N";
    if (bPfVerificarUtilizaIntegracao) {
        if (auto v = Db().Query("select D.ATIVO from GER_INTEGRA_DEPS D where D.EMPRESA = :Empresa and D.REVENDA = "
                                ":Revenda",
                                {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}})
                         .OptionalScalar<std::string>()) {
            ativo = kdt::Trim(*v);
            if (ativo.empty()) ativo = "N";
        }
    }
    // Only "P" and "H" lead to a request. In the other cases, including a branch with no row, the
    // answer is true with an empty text.
    if (ativo != "P" && ativo != "H") return true;
    try {
        nlohmann::ordered_json req;
        req["Empresa"] = iPfEmpresa;
        req["Revenda"] = iPfRevenda;
        req["Cliente"] = iPfCliente;
        req["LimiteRequisitado"] = kdt::FormatFloat("###,###,###,##0.00", dPfLimiteRequisitado);
        const std::string resposta = RequisicaoJSON(BaseApiVeskDMS() + "/IntegracaoDeps/ConsultarAnaliseCreditoDeps",
                                                    "POST", req.dump(), false, true);
        // Upper case first, so that the search for "OK CLIENTE" below does not depend on how the
        // service writes it.
        std::string texto = kdt::AnsiUpperCase(resposta);
        // Each bar in the reply separates lines for display and becomes a carriage return.
        texto = kdt::SubstituiStr(texto, "|", "\r");
        texto = kdt::SubstituiStr(texto, "\"", "");
        sPfRetorno = texto;
        return texto.find("OK CLIENTE") != std::string::npos;
    } catch (const std::exception& e) {
        // A missing address, a network failure or any other standard exception counts as a
        // refusal, with the reason in sPfRetorno.
        sPfRetorno += std::string(" ") + e.what();
        return false;
    }
}

// --- e-mail ---------------------------------------------------------------------------

void TdmGeralServer::RegistraFalhaEmail(const std::string& mensagem) {
    RegistraErro("TdmGeralServer.EnviaEmail " + mensagem, "udmGeralServer", mensagem, "", "Erro ao enviar e-mail");
}

void TdmGeralServer::EnviaEmail(const std::string& pAssunto, const std::string& pMensagem,
                                const std::string& pDestinatario, const std::string& pAnexo,
                                const std::string& pEmailResposta, const std::string& pEmailCopia,
                                const std::string& pNomeConsultor) {
    // Declared outside the try block so that the handler can use it. It stays 0 until the branch's
    // row is read, and then no notice is sent to a user.
    int usuarioRetorno = 0;
    try {
        const int empresa = Aplicacao->Empresa();
        const int revenda = Aplicacao->Revenda();
        auto r = Db().Query(
                         "select R.USUARIO_EMAIL, R.SENHA_EMAIL, R.HOST_EMAIL, R.PORT_EMAIL, R.UTILIZA_SSL_EMAIL, "
                         "R.REQUER_TLS_EMAIL, R.UTILIZA_OFFICE_365, R.READTIMEOUT, R.EMAIL_AGENDA, "
                         "R.USUARIO_RETORNO from GER_REVENDA R where R.EMPRESA = :Empresa and R.REVENDA = :Revenda",
                         {{"Empresa", empresa}, {"Revenda", revenda}})
                     .FirstRow();
        if (!r) throw std::runtime_error("Revenda sem configuração de e-mail.");
        usuarioRetorno = (*r)["USUARIO_RETORNO"].AsInteger();
        const std::string usuario = kdt::Trim((*r)["USUARIO_EMAIL"].AsString());
        // The password is stored encrypted and is decrypted only for this sending.
        const std::string senha = kdt::DeCript(kdt::Trim((*r)["SENHA_EMAIL"].AsString()));
        const std::string host = kdt::Trim((*r)["HOST_EMAIL"].AsString());
        const int porta = (*r)["PORT_EMAIL"].AsInteger();
        const bool ssl = kdt::Trim((*r)["UTILIZA_SSL_EMAIL"].AsString()) == "S";
        const bool tls = kdt::Trim((*r)["REQUER_TLS_EMAIL"].AsString()) == "S";
        const bool office365 = kdt::Trim((*r)["UTILIZA_OFFICE_365"].AsString()) == "S";
        // A missing or non-positive setting falls back to 10.
        const int timeout = (*r)["READTIMEOUT"].AsInteger() >= 1 ? (*r)["READTIMEOUT"].AsInteger() : 10;
        const std::string remetente = kdt::Trim((*r)["EMAIL_AGENDA"].AsString());

        // A message of its own for each call: nothing of an earlier one remains.
        net::MailMessage msg;
        msg.ContentType = "text/html";
        msg.Body = {pMensagem};
        msg.From = {remetente, remetente};
        // The consultant's name replaces only the displayed name; the sending address remains that
        // of the branch.
        if (!kdt::Trim(pNomeConsultor).empty()) msg.From.Name = NomeCaixa(kdt::Trim(pNomeConsultor));
        msg.ReplyTo = {{kdt::Trim(pEmailResposta).empty() ? remetente : kdt::Trim(pEmailResposta), {}}};
        // The copy goes in the blind list, so the recipients do not see it.
        if (!kdt::Trim(pEmailCopia).empty()) msg.BccList = net::ParseAddressList(pEmailCopia);
        msg.Subject = pAssunto;
        msg.Recipients = net::ParseAddressList(pDestinatario);
        if (!kdt::Trim(pAnexo).empty()) msg.AddAttachment(kdt::Trim(pAnexo));

        TEmailVeskObject email;
        // The Office 365 route gets the API address in place of the SSL and TLS settings. That
        // address is requested only on this route, so a branch using plain SMTP can send without
        // having it configured.
        const bool enviado =
            office365 ? email.Enviar365(host, usuario, senha, porta, msg, timeout, empresa, revenda, BaseApiVeskDMS())
                      : email.Enviar(host, usuario, senha, porta, ssl, msg, timeout, tls);
        // A refusal reported by the return value is turned into an exception, so it follows the
        // same path as the other errors.
        if (!enviado)
            throw std::runtime_error(email.MensagemErro.empty() ? "Falha ao enviar o e-mail." : email.MensagemErro);
    } catch (const std::exception& e) {
        const std::string mensagem = e.what();
        // The failure is recorded and not passed on: the caller gets no sign that the e-mail was
        // not sent.
        RegistraFalhaEmail(mensagem);
        try {
            // Notifying the user is a last attempt; if it fails too, the error is swallowed, since
            // it is already recorded.
            if (usuarioRetorno > 0) GravaMensagem(0, usuarioRetorno, "Erro ao enviar e-mail", mensagem);
        } catch (...) {
        }
    }
}

std::string TdmGeralServer::RetornaLogoCorpoEmail(int pEmpresa, int pRevenda, const std::string& pConteudo) {
    const auto logo = Db().Query(
                              "select R.LOGOMARCA from GER_REVENDA R where R.EMPRESA = :Empresa and R.REVENDA = "
                              ":Revenda",
                              {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                          .OptionalScalarValue();
    // A branch without a row or without a logo gives empty data, and the page is built just the
    // same.
    const std::string dados = logo && !logo->IsNull() ? logo->AsString() : std::string();
    // The logo travels inside the page as a data address, so the e-mail needs no attached or
    // external image. pConteudo is inserted as it is, and its HTML markup takes effect.
    return "<html><body>" + pConteudo + "<h1> </h1><img src=\"data:image/jpeg;base64, " + Base64Mime(dados) +
           "\"></body></html>";
}

}  // namespace dms
