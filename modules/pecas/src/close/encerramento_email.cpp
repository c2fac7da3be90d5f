// The system-information e-mail of a month close: the branch, the program
// and database versions, the session's database and station and the SMS
// statistics of the closed month, sent to the branch's own SMS e-mail
// account. A problem with the e-mail never affects the close: it is written
// to the server log and goes no further.
#include <exception>
#include <string>
#include <vector>

#include <dms/email_vesk_object.h>
#include <dms/net/mail_message.h>
#include <dms/net/smtp_client.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/peca_server.h"
#include "dms/server_interface.h"
#include "kdt/cipher.h"
#include "kdt/dates.h"
#include "kdt/documentos.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Composes and sends one plain-text message about the branch in iPvEmpresa and iPvRevenda.
// EmailEncerramento reads the branch and its mail account in one query, stops quietly if the
// account is incomplete, builds the body with the SMS counts from XData1 to XData2, and sends it.
// Those four fields must be set beforehand, as EncerraMes does. Exceptions end in
// RegistraFalhaEmail, which writes them to the server log if there is a server interface and lets
// nothing out itself.
void RegistraFalhaEmail(int empresa, int revenda, const std::string& motivo) noexcept {
    // The function is noexcept, so an exception escaping from the log would end the process; a
    // failed log write is dropped instead.
    try {
        if (TdmServerInterface* si = dmServerInterface())
            si->Log().WriteLine(kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", kdt::Now()) +
                                " TdmPecaServer.EncerraMes e-mail de informações do sistema, Emp/Rev " +
                                std::to_string(empresa) + "." + std::to_string(revenda) + ": " + motivo);
    } catch (...) {
    }
}

}  // namespace

// EncerraMes calls this while the branch's transaction is open. Nothing is returned and no flag is
// set, so the caller cannot tell a sent message from a skipped or failed one.
void TdmPecaServer::EmailEncerramento() {
    try {
        db::Connection& c = Db();
        const db::Params revenda{{"Empresa", iPvEmpresa}, {"Revenda", iPvRevenda}};
        // The joins are inner ones, so a branch without its CAC_PARAMETRO row yields no row at all
        // and gets no e-mail.
        auto r = c.Query("select GE.CODIGO_KDT, GR.EMPRESA, GR.REVENDA, GR.CNPJ, GR.RAZAO_SOCIAL, GR.READTIMEOUT, "
                         "CP.USUARIO_EMAIL_SMS, CP.SENHA_EMAIL_SMS, CP.SERVIDOR_EMAIL_SMS, CP.PORTA_EMAIL_SMS, "
                         "CP.EMAIL_SMS from GER_REVENDA GR join GER_EMPRESA GE on GE.EMPRESA = GR.EMPRESA join "
                         "CAC_PARAMETRO CP on CP.EMPRESA = GR.EMPRESA and CP.REVENDA = GR.REVENDA where GR.EMPRESA = "
                         ":Empresa and GR.REVENDA = :Revenda",
                         revenda)
                     .FirstRow();
        if (!r) return;
        const db::Row& linha = *r;
        const std::string servidor = kdt::Trim(linha["SERVIDOR_EMAIL_SMS"].AsString());
        // A null port becomes 0, which the test below treats as not configured.
        const int porta = linha["PORTA_EMAIL_SMS"].IsNull() ? 0 : linha["PORTA_EMAIL_SMS"].AsInteger();
        const std::string endereco = kdt::Trim(linha["EMAIL_SMS"].AsString());
        // Server, port and address are all required, and a missing one is not logged as a failure.
        // User and password may be blank, as the account can work without authentication.
        if (servidor.empty() || porta == 0 || endereco.empty()) return;
        const std::string usuario = kdt::Trim(linha["USUARIO_EMAIL_SMS"].AsString());
        const std::string senha = kdt::DeCript(kdt::Trim(linha["SENHA_EMAIL_SMS"].AsString()));
        const int lido = linha["READTIMEOUT"].IsNull() ? 0 : linha["READTIMEOUT"].AsInteger();
        // In seconds; a null, zero or negative column gives 10, which becomes 10000 milliseconds
        // for the client below.
        const int timeout = lido > 0 ? lido : 10;

        net::MailMessage idmsgSMS;
        idmsgSMS.ContentType = "text/plain";
        // A reference to the message's own body, so each line added here is already part of what
        // is sent.
        std::vector<std::string>& corpo = idmsgSMS.Body;
        corpo.push_back("CNPJ: " + kdt::FormataCGC(kdt::Trim(linha["CNPJ"].AsString())));
        corpo.push_back("Razão Social: " + linha["RAZAO_SOCIAL"].AsString());
        corpo.push_back("Empresa/Revenda: " + linha["EMPRESA"].AsString() + "." + linha["REVENDA"].AsString());
        corpo.push_back("");
        corpo.push_back("Programa:");
        corpo.push_back("- Versão: 5.19");
        corpo.push_back("- Data de compilação: 24/03/2026 - 13:10");
        corpo.push_back("");
        corpo.push_back("Banco de Dados:");
        corpo.push_back("- Nome: " + Aplicacao->BancoDados());
        corpo.push_back("- Local: " + Aplicacao->DataBase());
        corpo.push_back("- Versão: 5.19");
        corpo.push_back("- IP da estação: " + Aplicacao->IP());
        corpo.push_back("");
        corpo.push_back("Driver da conexão: " + c.Driver().libraryName);
        corpo.push_back("");
        // The upper bound is the day after XData2 and is exclusive, so the whole last day counts.
        // For March, a message sent on 31/03 at 18:30 is included and one sent on 01/04 at 00:00
        // is not.
        const std::vector<db::Row> sms =
            c.Query("select CC.STATUS_SMS, CSS.DESCRICAO_SIMPLIFICADA, count(*) from CAC_CONTATO CC join "
                    "CAC_STATUS_SMS CSS on CSS.COD_STATUS_SMS = CC.STATUS_SMS where CC.EMPRESA = :Empresa and "
                    "CC.REVENDA = :Revenda and CC.ORIGEM = 'A' and CC.STATUS_SMS is not null and CC.DTA_ENVIO_SMS >= "
                    ":Inicio and CC.DTA_ENVIO_SMS < :Fim group by CC.STATUS_SMS, CSS.DESCRICAO_SIMPLIFICADA order by "
                    "CC.STATUS_SMS",
                    db::Params(revenda)
                        .Add("Inicio", db::Value::DateTime(XData1))
                        .Add("Fim", db::Value::DateTime(XData2 + 1)))
                .Rows();
        if (!sms.empty()) {
            corpo.push_back("Estatísticas das mensagens SMS:");
            // The columns are code, description and count, in the order of the select. Code 3,
            // description Enviado and count 120 give "- Enviado(3): 120".
            for (const db::Row& s : sms)
                corpo.push_back("- " + kdt::Trim(s[1].AsString()) + "(" + kdt::Trim(s[0].AsString()) +
                                "): " + s[2].AsString());
        }
        idmsgSMS.Subject = "Informações sobre o Vesk DMS: " + linha["CODIGO_KDT"].AsString();
        // The branch's address is sender, reply address and sole recipient: the account writes to
        // itself.
        idmsgSMS.From.Address = endereco;
        idmsgSMS.From.Name = "Tessal";
        idmsgSMS.ReplyTo = {{endereco, {}}};
        idmsgSMS.Recipients = {{endereco, {}}};

        // The branch's account is configured for neither SSL nor required
        // TLS; its server is still spoken to over STARTTLS whenever it offers
        // it (with the certificate verified), so the password never crosses
        // in clear to a server that can do better.
        TEmailVeskObject email;
        // Credentials go as a pair or not at all; if either is blank, both are passed on empty.
        const bool autentica = !usuario.empty() && !senha.empty();
        email.SMTP.Host = servidor;
        email.SMTP.Port = porta;
        email.SMTP.Username = autentica ? usuario : std::string();
        email.SMTP.Password = autentica ? senha : std::string();
        email.SMTP.ReadTimeout = timeout * 1000;
        email.SMTP.IOHandler = email.SSLIOHandler;
        email.SMTP.UseTLS = net::SmtpSecurity::StartTlsWhenOffered;
        email.SMTP.Send(idmsgSMS);
    } catch (const std::exception& e) {
        // The exception stops here, so the close goes on to its closing statements.
        RegistraFalhaEmail(iPvEmpresa, iPvRevenda, e.what());
    } catch (...) {
        RegistraFalhaEmail(iPvEmpresa, iPvRevenda, "erro desconhecido");
    }
}

}  // namespace dms
