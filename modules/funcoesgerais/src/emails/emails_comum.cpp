// Shared pieces of the automatic e-mails: the branch's account, the send, the
// failure notice and the texts' helpers.
#include "emails_comum.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/email_vesk_object.h"
#include "dms/geral_server.h"
#include "dms/transport/numero_inteiro.h"
#include "kdt/base64.h"
#include "kdt/cipher.h"
#include "kdt/strings.h"

namespace dms {

namespace funcoesgerais::emails {

// Splits at CR LF, a lone CR or a lone LF. A final break adds no extra line, but empty lines in
// between are kept: "a\r\n\r\nb\r\n" gives "a", "" and "b". An empty text gives an empty list.
std::vector<std::string> Linhas(const std::string& texto) {
    std::vector<std::string> out;
    std::string atual;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (c == '\r' || c == '\n') {
            out.push_back(atual);
            atual.clear();
            // The LF of a pair is skipped, otherwise each CR LF would count as two breaks and add
            // an empty line.
            if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
        } else {
            atual += c;
        }
    }
    if (!atual.empty()) out.push_back(atual);
    return out;
}

// Replaces every occurrence whatever its case, searching an upper-case copy but cutting from the
// original, so the rest of the text keeps its case. The positions fit both only as long as
// UpperCase does not change the byte length. Inserted text is not searched again, so a replacement
// containing the searched text cannot loop.
std::string SubstituiSemCaixa(const std::string& texto, const std::string& what, const std::string& with) {
    // An empty text would be found at every position without moving forward, and the loop would
    // not end.
    if (what.empty()) return texto;
    const std::string alvo = kdt::UpperCase(what);
    const std::string maiusculo = kdt::UpperCase(texto);
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t achou = maiusculo.find(alvo, pos);
        if (achou == std::string::npos) break;
        out.append(texto, pos, achou - pos);
        out += with;
        pos = achou + what.size();
    }
    out.append(texto, pos, std::string::npos);
    return out;
}

std::string DocumentoHtml(const std::string& conteudo) {
    std::string html =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
        "\"http://www.w3.org/TR/html4/loose.dtd\">\r\n"
        "<html><head>\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
        "<style type=\"text/css\">\r\n"
        "<!--\r\n"
        "body {\r\n  margin: 5px 5px 5px 5px;\r\n  background-color: #ffffff;\r\n}\r\n"
        "hr { color: #000000}\r\n"
        "body, table, span.rvts0 {\r\n  font-size: 10pt;\r\n  font-family: 'Arial', 'Helvetica', sans-serif;\r\n"
        "  font-style: normal;\r\n  font-weight: normal;\r\n  color: #000000;\r\n  text-decoration: none;\r\n}\r\n"
        "span.rvts1 {\r\n  font-weight: bold;\r\n}\r\n"
        "p,ul,ol {\r\n  text-align: left;\r\n  text-indent: 0px;\r\n  padding: 0px 0px 0px 0px;\r\n"
        "  margin: 0px 0px 0px 0px;\r\n}\r\n"
        "-->\r\n"
        "</style>\r\n"
        "</head>\r\n"
        "<body>\r\n";
    // CR LF pairs become <br> before the split, so only lone CR or LF characters start a new
    // paragraph: "a\r\nb\nc" gives the paragraphs "a<br>b" and "c". Splitting first would turn
    // every line into a paragraph of its own.
    for (const std::string& linha : Linhas(kdt::SubstituiStr(conteudo, "\r\n", "<br>")))
        html += "<p>" + linha + "</p><br>\r\n";
    html += "</body></html>";
    return html;
}

std::string Valor(double v) { return kdt::FormatFloat("###,###,###,##0.00", v); }

// Turns a text that starts as yyyy-mm-dd into dd/mm/yyyy and drops what follows:
// "2024-03-05T10:00:00" gives "05/03/2024". Only digits and hyphens are checked, not whether the
// date exists. Any other text, an empty one included, comes back unchanged.
std::string DataPacote(const std::string& texto) {
    auto digitos = [&](std::size_t de, std::size_t n) {
        for (std::size_t i = de; i < de + n; ++i)
            if (i >= texto.size() || !std::isdigit(static_cast<unsigned char>(texto[i]))) return false;
        return true;
    };
    if (texto.size() >= 10 && digitos(0, 4) && texto[4] == '-' && digitos(5, 2) && texto[7] == '-' && digitos(8, 2))
        return texto.substr(8, 2) + "/" + texto.substr(5, 2) + "/" + texto.substr(0, 4);
    return texto;
}

// Indexes the packet's columns once, by upper-case name, so that the readers can find a cell by
// position. They do not change the case of the name they get, so callers must ask in capitals. If
// a name occurs twice, the last column wins, for position and type alike.
Pacote::Pacote(const transport::Json& p) : p_(p) {
    if (p_.is_object() && p_.contains("fields") && p_["fields"].is_array())
        for (std::size_t i = 0; i < p_["fields"].size(); ++i) {
            const std::string nome = kdt::UpperCase(p_["fields"][i].value("name", std::string()));
            campos_[nome] = i;
            tipos_[nome] = p_["fields"][i].value("type", std::string());
        }
}

std::size_t Pacote::Linhas() const {
    return p_.is_object() && p_.contains("rows") && p_["rows"].is_array() ? p_["rows"].size() : 0;
}

// The single access to a cell for all readers. An unknown column or a row shorter than the field
// list gives null instead of an error. The row number is not checked: it must be below Linhas().
const transport::Json& Pacote::Campo(std::size_t linha, const std::string& nome) const {
    // Static because a reference to it is returned and must outlive the call.
    static const transport::Json nulo;
    const auto it = campos_.find(nome);
    if (it == campos_.end()) return nulo;
    const transport::Json& row = p_["rows"][linha];
    return row.is_array() && it->second < row.size() ? row[it->second] : nulo;
}

bool Pacote::Nulo(std::size_t linha, const std::string& nome) const { return Campo(linha, nome).is_null(); }

// Null, arrays and objects give an empty text, so a caller that must tell null from empty has to
// ask Nulo. The integer test comes before the general number test, which is also true for
// integers: through a double, 9007199254740993 would lose its last digit.
std::string Pacote::Texto(std::size_t linha, const std::string& nome) const {
    const transport::Json& v = Campo(linha, nome);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return v.dump();  // signed or unsigned, every digit
    if (v.is_number()) return kdt::FloatToStr(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    return {};
}

double Pacote::Numero(std::size_t linha, const std::string& nome) const {
    const transport::Json& v = Campo(linha, nome);
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return kdt::StrToFloatDef(v.get<std::string>(), 0);
    return 0;
}

// A text that is not an integer quietly gives 0, as do null and other types, but a number that
// does not fit, such as 1e30, throws.
long long Pacote::Inteiro(std::size_t linha, const std::string& nome) const {
    const transport::Json& v = Campo(linha, nome);
    if (v.is_number()) {
        // A number past 64 bits is refused, never wrapped.
        const std::optional<std::int64_t> n = transport::TruncatedInt64(v);
        if (!n) throw kdt::ConvertError("'" + v.dump() + "' is not a valid integer value");
        return *n;
    }
    if (v.is_string()) return kdt::StrToInt64Def(kdt::Trim(v.get<std::string>()), 0);
    return 0;
}

// A column of type "blob" carries base64 and is decoded; a text in any other column is returned as
// its own bytes. A value that is not a text gives an empty result, while broken base64 throws, so
// damaged content is not taken for an empty file.
std::string Pacote::Bytes(std::size_t linha, const std::string& nome) const {
    const transport::Json& v = Campo(linha, nome);
    if (!v.is_string()) return {};
    const auto tipo = tipos_.find(nome);
    if (tipo != tipos_.end() && tipo->second == "blob") {
        auto dados = kdt::Base64Decode(v.get<std::string>());
        if (!dados) throw std::runtime_error("Conteúdo inválido no campo " + nome + ".");
        return *dados;
    }
    return v.get<std::string>();
}

}  // namespace funcoesgerais::emails

// Reads the mail account of the current company and branch, either the ordinary columns or the
// NFE_ ones. A branch without a row is not reported here: the caller receives an account with its
// default values.
TdmFuncoesGeraisServer::ContaEmailAutomatico TdmFuncoesGeraisServer::LeContaEmailAutomatico(bool nfe) {
    ContaEmailAutomatico c;
    const std::optional<db::Row> r =
        Db().Query(
                "select USUARIO_EMAIL, SENHA_EMAIL, HOST_EMAIL, PORT_EMAIL, UTILIZA_SSL_EMAIL, REQUER_TLS_EMAIL, "
                "UTILIZA_OFFICE_365, READTIMEOUT, EMAIL_AGENDA, USUARIO_RETORNO, NFE_USUARIO_EMAIL, "
                "NFE_SENHA_EMAIL, NFE_SERVIDOR_EMAIL, NFE_PORTA_EMAIL, NFE_UTILIZA_SSL_EMAIL, "
                "NFE_REQUER_TLS_EMAIL, NFE_UTILIZA_OFFICE_365, NFE_EMAIL_ENVIO, NFE_ASSUNTO_EMAIL, "
                "NFE_MENSAGEM_EMAIL from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
            .FirstRow();
    if (!r) return c;
    const db::Row& row = *r;
    auto texto = [&](const char* col) { return kdt::Trim(row[col].AsString()); };
    auto liga = [&](const char* col) { return texto(col) == "S"; };
    // Only the three switches have the same name behind the prefix; user, password, server, port
    // and sender are named in full because some differ, as HOST_EMAIL and NFE_SERVIDOR_EMAIL do.
    const char* p = nfe ? "NFE_" : "";
    c.usuario = texto(nfe ? "NFE_USUARIO_EMAIL" : "USUARIO_EMAIL");
    // The column holds the password enciphered; from here on the account carries it in clear,
    // which is why AvisaFalhaEmailAutomatico masks it.
    c.senha = kdt::DeCript(texto(nfe ? "NFE_SENHA_EMAIL" : "SENHA_EMAIL"));
    c.host = texto(nfe ? "NFE_SERVIDOR_EMAIL" : "HOST_EMAIL");
    c.porta = row[nfe ? "NFE_PORTA_EMAIL" : "PORT_EMAIL"].AsInteger();
    c.ssl = liga((std::string(p) + "UTILIZA_SSL_EMAIL").c_str());
    c.tls = liga((std::string(p) + "REQUER_TLS_EMAIL").c_str());
    c.office365 = liga((std::string(p) + "UTILIZA_OFFICE_365").c_str());
    const int timeout = row["READTIMEOUT"].AsInteger();
    // Zero or a negative value counts as not set and becomes 10.
    c.timeout = timeout > 0 ? timeout : 10;
    c.remetente = texto(nfe ? "NFE_EMAIL_ENVIO" : "EMAIL_AGENDA");
    // These NFE_ values are filled for either kind of account. Subject and message are not
    // trimmed, so the template keeps its own spaces and line breaks.
    c.usuarioNfe = texto("NFE_USUARIO_EMAIL");
    c.assuntoNfe = row["NFE_ASSUNTO_EMAIL"].AsString();
    c.mensagemNfe = row["NFE_MENSAGEM_EMAIL"].AsString();
    // Null leaves the return user unset, which turns the failure notices off for this branch.
    if (!row["USUARIO_RETORNO"].IsNull()) c.usuarioRetorno = row["USUARIO_RETORNO"].AsInteger();
    return c;
}

// The one way out for all the automatic e-mails. The Office 365 route takes the company, the
// branch and the API address and ignores the SSL and TLS switches, which only the plain route
// receives. A false result becomes an exception, so callers handle every failure in one catch.
void TdmFuncoesGeraisServer::EnviaPelaConta(const ContaEmailAutomatico& conta, const MensagemEmailAutomatica& msg) {
    TEmailVeskObject email;
    const bool enviado =
        conta.office365 ? email.Enviar365(conta.host, conta.usuario, conta.senha, conta.porta, msg.m, conta.timeout,
                                          Aplicacao->Empresa(), Aplicacao->Revenda(), Aplicacao->APIVeskDMS())
                        : email.Enviar(conta.host, conta.usuario, conta.senha, conta.porta, conta.ssl, msg.m,
                                       conta.timeout, conta.tls);
    // A refused send is a failure like any other error.
    if (!enviado)
        throw std::runtime_error(email.MensagemErro.empty() ? std::string("Falha ao enviar o e-mail.")
                                                            : email.MensagemErro);
}

// Stores the failure text as a message to the account's return user; without one nothing is
// recorded. Storing may itself throw, so the callers, already inside a handler, wrap this call in
// a try of their own.
void TdmFuncoesGeraisServer::AvisaFalhaEmailAutomatico(const ContaEmailAutomatico& conta, const std::string& texto) {
    if (!conta.usuarioRetorno) return;
    std::string limpo = kdt::SubstituiStr(texto, "'", "");
    // The account's password never goes into a stored text.
    if (!conta.senha.empty()) limpo = kdt::SubstituiStr(limpo, conta.senha, "***");
    ServicosGerais().GravaMensagem(0, *conta.usuarioRetorno, "Erro ao enviar e-mail de geração autom.", limpo);
}

}  // namespace dms
