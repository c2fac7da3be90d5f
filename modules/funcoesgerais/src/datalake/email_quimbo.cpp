// The payment-link e-mail: the hub's link for a service order or a counter
// quote, or a payment's status, sent through the branch's mail settings.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../pasta_log.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/email_vesk_object.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "dms/net/mail_message.h"
#include "kdt/cipher.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace fs = std::filesystem;

namespace {

// Composes a plain-text message about a payment and sends it with the mail settings stored for the
// current branch. EnviaEmailQuimbo loads the settings, writes the received attachment bytes to a
// temporary copy, picks the wording by pTipo and then sends by the ordinary or the Office 365
// route. The returned string is the error text, and an empty one means success. Failures while
// composing or sending are also reported to the user named in the branch settings, if there is
// one. This limit caps the attempts at writing the copy.
constexpr int kTentativasAnexo = 8;

// The attachment's name with its first ".pdf" (any case) made "_email_n.pdf".
std::string NomeCopia(const std::string& anexo, int n) {
    // The position is found in the upper-cased name but applied to the original, which keeps the
    // caller's spelling: "OS12.PDF" with n = 2 gives "OS12_email_2.pdf".
    const std::string maiusculo = kdt::UpperCase(anexo);
    const std::size_t pos = maiusculo.find(".PDF");
    // A name without ".pdf" is returned as it is, so each attempt then uses the same file name.
    if (pos == std::string::npos) return anexo;
    return anexo.substr(0, pos) + "_email_" + std::to_string(n) + ".pdf" + anexo.substr(pos + 4);
}

// A folder of this call only, removed with it.
class PastaTemporaria {
public:
    PastaTemporaria() {
        // mkdtemp overwrites the six X's in place with a unique suffix and creates the folder, so
        // it needs this writable string and not a constant.
        std::string modelo = (fs::temp_directory_path() / "dms-link-pagamento-XXXXXX").string();
        if (!::mkdtemp(modelo.data())) throw std::runtime_error("não foi possível criar a pasta temporária do anexo");
        caminho_ = modelo;
    }
    ~PastaTemporaria() {
        std::error_code ec;
        // The error_code form does not report a failed removal by throwing, which matters in a
        // destructor.
        fs::remove_all(caminho_, ec);
    }
    const fs::path& Caminho() const { return caminho_; }

private:
    fs::path caminho_;
};

}  // namespace

std::string TdmFuncoesGeraisServer::EnviaEmailQuimbo(const std::string& pEmail, const std::string& pUrl,
                                                     const std::string& pAnexo, const std::string& pNroOS,
                                                     const transport::Bytes& pFileStr, const std::string& pTipo,
                                                     const std::string& pStatus) {
    // Empty until the settings have been read, and avisa does nothing while it is empty.
    std::optional<int> usuarioRetorno;
    // Leaves a message for the configured user as a best effort. Its own failures are swallowed so
    // that they cannot replace the mail error being returned. Single quotes are removed from the
    // error text first.
    auto avisa = [&](const std::string& assunto, const std::string& erro) {
        if (!usuarioRetorno) return;
        try {
            ServicosGerais().GravaMensagem(0, *usuarioRetorno, assunto,
                                           "Ocorreu um erro ao enviar o relatório agendado \nAbaixo seguem maiores "
                                           "detalhes sobre o ocorrido:\n" +
                                               kdt::SubstituiStr(erro, "'", ""));
        } catch (...) {
        }
    };
    const std::string assuntoAviso = "Erro ao enviar e-mail de Pagamento via Link de Pagamento.";

    // Declared outside the try because the sending step further down reads the same row.
    std::optional<db::Row> config;
    try {
        config = Db().Query("select HOST_EMAIL, PORT_EMAIL, USUARIO_EMAIL, SENHA_EMAIL, EMAIL_AGENDA, "
                            "UTILIZA_SSL_EMAIL, REQUER_TLS_EMAIL, UTILIZA_OFFICE_365, READTIMEOUT, USUARIO_RETORNO "
                            "from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                            {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
                     .FirstRow();
        if (!config) throw std::runtime_error("Revenda sem configuração de e-mail.");
        if (!(*config)["USUARIO_RETORNO"].IsNull()) usuarioRetorno = (*config)["USUARIO_RETORNO"].AsInteger();
    } catch (const std::exception& e) {
        avisa("Erro ao enviar e-mail de via Link de Pagamento.", e.what());
        return e.what();
    }

    // The attachment's copy: in a folder of this call, removed at the end.
    std::optional<PastaTemporaria> pasta;
    fs::path copia;
    const std::string anexo = funcoesgerais::UltimoNomeCaminho(kdt::Trim(pAnexo));
    // Tests the name as given, not the shortened one: a path that leaves no file name is an error,
    // while a blank pAnexo means a mail without attachment.
    if (!kdt::Trim(pAnexo).empty()) {
        std::string resultado;
        bool copiado = false;
        // Stops at the first complete copy. The attempt number goes into the file name, so a retry
        // does not depend on the file that just failed.
        for (int n = 1; n <= kTentativasAnexo && !copiado; ++n) {
            // Records the step reached, which ends up in the error text: a failed write reads
            // "Erro ao enviar e-mail - 3 - " followed by the cause.
            std::string etapa = "1";
            try {
                if (anexo.empty()) throw std::runtime_error("nome de anexo inválido: " + pAnexo);
                // Created on the first attempt and reused by the later ones.
                if (!pasta) pasta.emplace();
                copia = pasta->Caminho() / NomeCopia(anexo, n);
                std::error_code ec;
                fs::remove(copia, ec);
                // The pause comes on every attempt that gets this far, the first included, so a
                // mail with an attachment takes at least one second.
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                etapa = "2";
                std::ofstream saida(copia, std::ios::binary | std::ios::trunc);
                if (!saida) throw std::runtime_error("não foi possível criar " + copia.filename().string());
                etapa = "3";
                saida.write(pFileStr.data.data(), static_cast<std::streamsize>(pFileStr.data.size()));
                if (!saida) throw std::runtime_error("falha ao gravar " + copia.filename().string());
                etapa = "3.1";
                // Closing flushes the buffer, so a full disk may show up only here; the copy
                // counts as done only after this check.
                saida.close();
                if (saida.fail()) throw std::runtime_error("falha ao fechar " + copia.filename().string());
                copiado = true;
            } catch (const std::exception& e) {
                resultado = "Erro ao enviar e-mail - " + etapa + " - " + e.what();
            }
        }
        // When all attempts fail, the error of the last one is returned and no mail goes out.
        if (!copiado) return resultado;
    }

    // Stays empty unless something below fails, which is how the caller recognises success.
    std::string resultado;
    try {
        const db::Row& r = *config;
        const std::string hoje = kdt::FormatDateTime("dd/mm/yyyy", kdt::Date());
        const std::string fantasia = Aplicacao->NomeFantasia();
        net::MailMessage msg;
        msg.ContentType = "text/plain";
        std::vector<std::string> corpo{"Prezado(a) cliente,", ""};
        std::string assunto;
        // "R" reports a payment's status and includes pStatus, "B" sends the link for quoted
        // parts, and every other value is treated as a service order.
        if (pTipo == "R") {
            corpo.insert(corpo.end(), {"O pagamento, do atentimento de número " + pNroOS +
                                           " realizado em nossa concessionária, na data de " + hoje + ",",
                                       "", pStatus, "", pUrl, ""});
            assunto = fantasia + " - Consulta Pagamento";
        } else if (pTipo == "B") {
            corpo.insert(corpo.end(),
                         {"Segue em anexo link para pagamento do atentimento de número " + pNroOS +
                              " referente a(s) peça(s) orçados por nossa concessionária na data de " + hoje + ".",
                          "",
                          "Para sua conferência, relacionamos o(s) item(ns) solicitado(s) na página que será aberta "
                          "no link.",
                          "", "Para conferência e proceder com o pagamento, clique no link abaixo : " + pUrl, ""});
            assunto = fantasia + " - Link para pagamento de peças";
        } else {
            corpo.insert(corpo.end(),
                         {"Segue em anexo link para pagamento da Ordem de Serviço de número " + pNroOS +
                              " referente a serviços prestados por nossa concessionária na data de " + hoje + ".",
                          "", "Para sua conferência, enviamos a OS em anexo neste e-mail.", "",
                          "Para proceder com o pagamento, clique no link abaixo : " + pUrl, ""});
            assunto = fantasia + " - Link para pagamento de serviços";
        }
        corpo.push_back(fantasia);
        corpo.push_back("");  // the trade name ends with a line break
        msg.Body = corpo;
        msg.Subject = assunto;
        // The same address serves as both display name and sender.
        const std::string remetente = kdt::Trim(r["EMAIL_AGENDA"].AsString());
        msg.From = {remetente, remetente};
        msg.Recipients = net::ParseAddressList(pEmail);
        // The path is empty when no attachment was asked for.
        if (!copia.empty() && fs::exists(copia)) msg.AddAttachment(copia.string(), "application/pdf");

        const std::string host = kdt::Trim(r["HOST_EMAIL"].AsString());
        const std::string usuario = kdt::Trim(r["USUARIO_EMAIL"].AsString());
        // The password is stored enciphered and is deciphered only here, just before it is used.
        const std::string senha = kdt::DeCript(kdt::Trim(r["SENHA_EMAIL"].AsString()));
        const int porta = r["PORT_EMAIL"].AsInteger();
        // A setting below 1 is replaced by 10, so 0 becomes 10 and 30 stays 30.
        const int timeout = r["READTIMEOUT"].AsInteger() >= 1 ? r["READTIMEOUT"].AsInteger() : 10;
        TEmailVeskObject email;
        // Only the value "S" selects the Office 365 route, and the SSL and TLS switches of the
        // ordinary route follow the same rule.
        const bool enviado =
            kdt::Trim(r["UTILIZA_OFFICE_365"].AsString()) == "S"
                ? email.Enviar365(host, usuario, senha, porta, msg, timeout, Aplicacao->Empresa(), Aplicacao->Revenda(),
                                  Aplicacao->APIVeskDMS())
                : email.Enviar(host, usuario, senha, porta, kdt::Trim(r["UTILIZA_SSL_EMAIL"].AsString()) == "S", msg,
                               timeout, kdt::Trim(r["REQUER_TLS_EMAIL"].AsString()) == "S");
        if (!enviado) {
            // A refusal without text gets a fixed message, because an empty result would read as
            // success.
            resultado = email.MensagemErro.empty() ? std::string("Falha ao enviar o e-mail.") : email.MensagemErro;
            avisa(assuntoAviso, resultado);
        }
    } catch (const std::exception& e) {
        resultado = e.what();
        avisa(assuntoAviso, resultado);
    }
    // The temporary folder is destroyed as the function returns, so the copy exists for the whole
    // of the sending step.
    return resultado;
}

}  // namespace dms
