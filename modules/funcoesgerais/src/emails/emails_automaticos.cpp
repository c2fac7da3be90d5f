// The automatic e-mails: the generic message, the scheduled job's e-mail, the
// service-invoice notice, the rental receipt, the supplier's payment notice,
// the storage-return reminder and the receivables reminder.
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <stdlib.h>

#include "../pasta_log.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"
#include "emails_comum.h"
#include "kdt/strings.h"

namespace dms {

namespace fs = std::filesystem;
using namespace funcoesgerais::emails;

namespace {

// Subject of the messages that bring none of their own, and the prefix where one is added:
// EnviaEmailGenerico with the subject "Teste" sends "E-mail Automático - Teste".
constexpr const char* kAssuntoAutomatico = "E-mail Automático";

// A folder of this call only, removed with everything in it when the call ends.
class PastaTemporaria {
public:
    // mkdtemp replaces the six X of the template in place and creates the folder under that unique
    // name, so it needs a writable buffer and the path may be kept only after the call. When it
    // fails the constructor throws, so an existing object always has a folder of its own.
    PastaTemporaria() {
        std::string modelo = (fs::temp_directory_path() / "dms-email-automatico-XXXXXX").string();
        if (!::mkdtemp(modelo.data()))
            throw std::runtime_error("Não foi possível criar a pasta temporária dos anexos.");
        caminho_ = modelo;
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process if another exception were already unwinding. A folder that cannot be
    // removed is left behind without notice.
    ~PastaTemporaria() {
        std::error_code ec;
        fs::remove_all(caminho_, ec);
    }
    // A copy would hold the same path, and the first of the two to be destroyed would delete files
    // the other still needs.
    PastaTemporaria(const PastaTemporaria&) = delete;
    PastaTemporaria& operator=(const PastaTemporaria&) = delete;
    const fs::path& Caminho() const { return caminho_; }

private:
    fs::path caminho_;
};

// True only for a regular file: a blank name, a folder or a path that cannot be examined gives
// false instead of an exception. Only the blank test trims; the path itself is looked up exactly
// as given. Callers use it to leave out a missing attachment and still send the message.
bool ArquivoExiste(const std::string& nome) {
    std::error_code ec;
    return !kdt::Trim(nome).empty() && fs::is_regular_file(nome, ec);
}

// The HTML message of the storage and receivables reminders.
void CorpoHtml(net::MailMessage& m, const std::string& conteudo) {
    m.ContentType = "text/html";
    m.Body = Linhas(DocumentoHtml(conteudo));
}

}  // namespace

// Sends through the branch's ordinary account and returns nothing, so the caller cannot tell a
// failed send from a good one. The failure goes as a stored message to the account's return user,
// and an error while storing that message is dropped as well.
void TdmFuncoesGeraisServer::EnviaEmailGenerico(const std::string& sPfDestinatario, const std::string& sPfAssunto,
                                                const std::string& sPfCorpo, const std::string& sPfAnexo) {
    // Declared outside the try because the handler needs its return user and its password. If
    // reading the account is what failed, it is still empty here, has no return user, and
    // AvisaFalhaEmailAutomatico does nothing.
    ContaEmailAutomatico conta;
    try {
        conta = LeContaEmailAutomatico(false);
        MensagemEmailAutomatica msg;
        msg.m.From = {conta.remetente, conta.remetente};
        msg.m.ReplyTo = net::ParseAddressList(conta.remetente);
        msg.m.Recipients = net::ParseAddressList(sPfDestinatario);
        msg.m.Subject = std::string(kAssuntoAutomatico) + " - " + sPfAssunto;
        msg.m.Body = Linhas(sPfCorpo);
        if (ArquivoExiste(sPfAnexo)) msg.m.AddAttachment(sPfAnexo);
        EnviaPelaConta(conta, msg);
    } catch (const std::exception& e) {
        try {
            AvisaFalhaEmailAutomatico(conta, std::string("Ocorreu um erro ao enviar o e-mail.\n"
                                                         "Abaixo seguem mais detalhes sobre o ocorrido:\n") +
                                                 e.what());
        } catch (const std::exception&) {
        }
    }
}

// Builds the e-mail of the schedule under which the process logged in: menu and process number
// select the GER_AGENDAMENTO row, and the first by FREQUENCIA is used. There is no handler here,
// so errors of the query, the account or the send reach the caller, unlike in EnviaEmailGenerico.
void TdmFuncoesGeraisServer::EnviaEmails(const std::string& Anexo, const std::string& Padrao) {
    const int menu = kdt::StrToInt(Aplicacao->MenuLoginAutomatico());
    const int contador = kdt::StrToInt(Aplicacao->ProcessoLoginAutomatico());
    const std::optional<db::Row> agenda =
        Db().Query(
                "select CORPO_MENSAGEM, CORPO_NO_ASSUNTO from GER_AGENDAMENTO where MENU = :Menu and "
                "CONTADOR = :Contador order by FREQUENCIA",
                {{"Menu", menu}, {"Contador", contador}})
            .FirstRow();
    // The body as a list of lines: its text always ends with a line break.
    const std::string corpo = (agenda ? (*agenda)["CORPO_MENSAGEM"].AsString() : std::string()) + "\r\n";
    // Without a schedule row this is false and the body is a single line break, which Linhas turns
    // into one empty line; the message still goes out, with the attachment if the file exists.
    const bool corpoNoAssunto = agenda && kdt::Trim((*agenda)["CORPO_NO_ASSUNTO"].AsString()) == "S";

    const ContaEmailAutomatico conta = LeContaEmailAutomatico(false);
    MensagemEmailAutomatica msg;
    msg.m.From = {conta.remetente, conta.remetente};
    msg.m.ReplyTo = net::ParseAddressList(conta.remetente);
    msg.m.Recipients = net::ParseAddressList(Aplicacao->AgendDest());
    // Padrao only acts as a switch: its text is not used, but any value makes the attachment's
    // file name the subject and takes precedence over the schedule's wish to have the body there.
    if (!Padrao.empty())
        msg.m.Subject = funcoesgerais::UltimoNomeCaminho(Anexo);
    else if (corpoNoAssunto)
        msg.m.Subject = std::string(kAssuntoAutomatico) + " - " + corpo;
    else
        msg.m.Subject = kAssuntoAutomatico;
    msg.m.Body = Linhas(corpo);
    if (ArquivoExiste(Anexo)) msg.m.AddAttachment(Anexo);
    EnviaPelaConta(conta, msg);
}

// Uses the ordinary account, not the NFE_ one, and sends to the schedule's recipients. Errors are
// left to the caller.
void TdmFuncoesGeraisServer::EnviaEmailsNFSe(const std::string& pMensagem) {
    const ContaEmailAutomatico conta = LeContaEmailAutomatico(false);
    MensagemEmailAutomatica msg;
    msg.m.From = {conta.remetente, conta.remetente};
    msg.m.ReplyTo = net::ParseAddressList(conta.remetente);
    msg.m.Recipients = net::ParseAddressList(Aplicacao->AgendDest());
    msg.m.Subject = kAssuntoAutomatico;
    msg.m.Body = Linhas(pMensagem);
    EnviaPelaConta(conta, msg);
}

// Fills the NFE_ account's message template and sends it to the schedule's recipients. The outcome
// is in Retorno: empty after a send, otherwise the error text; standard exceptions do not leave
// the method.
void TdmFuncoesGeraisServer::EnviaEmailsLocacao(const std::string& Anexo, int /*Recibo*/,
                                                const std::string& DataEmissao, std::string& Retorno,
                                                const std::string& NumeroNota, const std::string& /*SerieNota*/,
                                                const std::string& NomeCliente) {
    Retorno.clear();
    try {
        const ContaEmailAutomatico conta = LeContaEmailAutomatico(true);
        std::string corpo = conta.mensagemNfe;
        // The line-break marks are replaced before the values go in, so such a mark inside a
        // customer's name stays as typed. "A<@$><@#>B" becomes "A", CR, LF, "B", which Linhas
        // later counts as one break and splits into two lines.
        corpo = SubstituiSemCaixa(corpo, "<@#>", "\n");
        corpo = SubstituiSemCaixa(corpo, "<@$>", "\r");
        corpo = SubstituiSemCaixa(corpo, "@NUMERO_NOTA@", NumeroNota);
        corpo = SubstituiSemCaixa(corpo, "@DATA_EMISSAO@", DataEmissao);
        corpo = SubstituiSemCaixa(corpo, "@NOME_CLIENTE@", NomeCliente);
        MensagemEmailAutomatica msg;
        msg.m.From = {conta.remetente, conta.remetente};
        msg.m.ReplyTo = net::ParseAddressList(conta.remetente);
        msg.m.Recipients = net::ParseAddressList(Aplicacao->AgendDest());
        msg.m.Subject = conta.assuntoNfe;
        msg.m.Body = Linhas(corpo);
        // Here a path that is not blank is attached without asking whether the file exists; if
        // attaching throws, nothing is sent and the reason ends up in Retorno.
        if (!kdt::Trim(Anexo).empty()) msg.m.AddAttachment(Anexo);
        EnviaPelaConta(conta, msg);
    } catch (const std::exception& e) {
        Retorno = std::string(
                      "Erro ao enviar e-mail do recibo de locação.\n"
                      "Abaixo seguem maiores detalhes sobre o ocorrido:\n") +
                  e.what();
    }
}

// Collects the supplier's addresses marked for payable-title mail and sends one message to all of
// them. The conversion of PDestinatario and the query stand outside the try, so their errors do
// reach the caller, while those of the account and the send do not.
void TdmFuncoesGeraisServer::EnviaEmailPagar(const std::string& PDestinatario, const std::string& pempresa,
                                             const std::string& prevenda, const std::string& PNrotitulo,
                                             const std::string& pnroduplicata, double pvalor,
                                             const std::string& pdatapagto) {
    const long long cliente = kdt::StrToInt64(kdt::Trim(PDestinatario));
    std::string enderecos;
    std::string nome;
    for (const db::Row& r : Db().Query("select E.E_MAIL, C.NOME from FAT_CLIENTE_EMAIL E join FAT_CLIENTE C on "
                                       "C.CLIENTE = E.CLIENTE where E.CLIENTE = :Cliente and "
                                       "E.RECEBE_EMAIL_TITULOS_PAGAR = 'S' order by E.SEQUENCIA",
                                       {{"Cliente", cliente}})
                                .Rows()) {
        // Every row belongs to the same customer, so overwriting the name on each pass leaves the
        // same value.
        nome = kdt::Trim(r["NOME"].AsString());
        const std::string e = kdt::Trim(r["E_MAIL"].AsString());
        if (e.empty()) continue;
        // The separator goes only between addresses: rows "a", blank and "b" give "a;b". Blank
        // ones are skipped so that the list has no empty entry.
        enderecos += (enderecos.empty() ? "" : ";") + e;
    }
    // With no address there is nothing to send, and the account is not read at all.
    if (enderecos.empty()) return;

    // Sending errors are not passed on.
    try {
        const ContaEmailAutomatico conta = LeContaEmailAutomatico(true);
        MensagemEmailAutomatica msg;
        msg.m.From = {conta.usuarioNfe, conta.usuarioNfe};
        msg.m.Recipients = net::ParseAddressList(enderecos);
        msg.m.ReplyTo = msg.m.Recipients;
        msg.m.Subject = "Pagamento de Título";
        msg.m.Body = {"Prezado Fornecedor " + nome + ", ",
                      "Pagamento de seu Título: " + PNrotitulo + "/" + pnroduplicata, " Pago em " + pdatapagto,
                      " Valor de " + Valor(pvalor), " Empresa: " + pempresa + ", Revenda:" + prevenda + "."};
        EnviaPelaConta(conta, msg);
    } catch (const std::exception&) {
    }
}

// Sends an HTML reminder through the ordinary account but in the user's name. Any standard
// exception becomes false, and no failure notice is stored, unlike in EnviaBoletosPorEmail.
bool TdmFuncoesGeraisServer::EnviaEmailsarmazenagem(const std::string& pAssunto, const std::string& pConteudo,
                                                    const std::string& pEmailUsuario,
                                                    const std::string& pDestinatarios) {
    try {
        const ContaEmailAutomatico conta = LeContaEmailAutomatico(false);
        const std::vector<net::MailAddress> usuario = net::ParseAddressList(pEmailUsuario);
        MensagemEmailAutomatica msg;
        // The sender is the first address of the user's list.
        if (!usuario.empty()) msg.m.From = {usuario.front().Address, usuario.front().Address};
        msg.m.ReplyTo = usuario;
        msg.m.Recipients = net::ParseAddressList(pDestinatarios);
        msg.m.Subject = pAssunto;
        CorpoHtml(msg.m, pConteudo);
        EnviaPelaConta(conta, msg);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Unpacks the rows of the packet into name and PDF bytes and leaves the e-mail to
// EnviaBoletosPorEmail. All rows are read before anything is sent, so one undecodable PDF stops
// the whole message. A packet without rows is no error: the reminder goes out without attachments.
bool TdmFuncoesGeraisServer::EnviaEmailsTitulosReceber(const std::string& pAssunto, const std::string& pConteudo,
                                                       const std::string& pEmailUsuario,
                                                       const std::string& pDestinatarios,
                                                       const transport::Packet& pArquivos, bool pEnvUsuario) {
    std::vector<BoletoEmail> arquivos;
    try {
        const Pacote p(pArquivos.value);
        for (std::size_t i = 0; i < p.Linhas(); ++i)
            arquivos.push_back({p.Texto(i, "PDF_NOME"), p.Bytes(i, "PDF_BOLETO")});
    } catch (const std::exception& e) {
        // Unpacking comes before any account is read, so the handler has to read one itself to
        // learn whom to notify.
        ContaEmailAutomatico conta;
        try {
            conta = LeContaEmailAutomatico(false);
            AvisaFalhaEmailAutomatico(conta, std::string("Ocorreu um erro ao enviar o relatório agendado \n"
                                                         "Abaixo seguem maiores detalhes sobre o ocorrido:\n") +
                                                 e.what());
        } catch (const std::exception&) {
        }
        return false;
    }
    return EnviaBoletosPorEmail(pAssunto, pConteudo, pEmailUsuario, pDestinatarios, arquivos, pEnvUsuario);
}

// Writes each payment form to a temporary file, attaches it and sends one message; true means the
// send was accepted. Any failure, a bad file name included, sends nothing, is reported to the
// account's return user and gives false.
bool TdmFuncoesGeraisServer::EnviaBoletosPorEmail(const std::string& pAssunto, const std::string& pConteudo,
                                                  const std::string& pEmailUsuario, const std::string& pDestinatarios,
                                                  const std::vector<BoletoEmail>& arquivos, bool pEnvUsuario) {
    ContaEmailAutomatico conta;
    try {
        conta = LeContaEmailAutomatico(false);
        MensagemEmailAutomatica msg;
        msg.m.From = {conta.remetente, pEmailUsuario};
        msg.m.ReplyTo = net::ParseAddressList(pEmailUsuario);
        msg.m.Recipients = net::ParseAddressList(pDestinatarios);
        // On request the user gets a copy; replies go to the user in either case.
        if (pEnvUsuario) msg.m.CCList = net::ParseAddressList(pEmailUsuario);
        msg.m.Subject = pAssunto;
        CorpoHtml(msg.m, pConteudo);

        // The payment forms live in a folder of this call, removed when it ends.
        std::optional<PastaTemporaria> pasta;
        for (const BoletoEmail& a : arquivos) {
            // Only the last part of the name is kept, so the file lands directly in the temporary
            // folder whatever path the packet carried. Names that would mean the folder itself or
            // its parent, or nothing, are refused.
            const std::string nome = funcoesgerais::UltimoNomeCaminho(kdt::Trim(a.nome));
            if (nome.empty() || nome == "." || nome == "..")
                throw std::runtime_error("Nome de arquivo inválido: " + a.nome);
            // The folder is created with the first file, so a reminder without payment forms
            // touches no disk. It lives until the try block ends, after EnviaPelaConta, because
            // the attached paths must still exist during the send.
            if (!pasta) pasta.emplace();
            const fs::path arquivo = pasta->Caminho() / nome;
            std::ofstream saida(arquivo, std::ios::binary | std::ios::trunc);
            if (!saida) throw std::runtime_error("Não foi possível criar o arquivo " + nome + ".");
            saida.write(a.dados.data(), static_cast<std::streamsize>(a.dados.size()));
            // Closed before the check because buffered bytes may reach the disk only now: a full
            // disk can show up here and not in write. The file is also complete before it is
            // attached.
            saida.close();
            if (saida.fail()) throw std::runtime_error("Falha ao gravar o arquivo " + nome + ".");
            if (ArquivoExiste(arquivo.string())) msg.m.AddAttachment(arquivo.string(), "application/pdf");
        }
        EnviaPelaConta(conta, msg);
        return true;
    } catch (const std::exception& e) {
        try {
            AvisaFalhaEmailAutomatico(conta, std::string("Ocorreu um erro ao enviar o relatório agendado \n"
                                                         "Abaixo seguem maiores detalhes sobre o ocorrido:\n") +
                                                 e.what());
        } catch (const std::exception&) {
        }
        return false;
    }
}

}  // namespace dms
