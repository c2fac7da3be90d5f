// Automatic e-mails of the general-functions module, called over loopback TCP
// as a desktop client calls them, on a fresh embedded demo database. The
// messages are delivered to the local SMTP server of the e-mail tests, which
// keeps each one (envelope, headers, body and parts) as a JSON file.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/processo_auxiliar.h"
#include "kdt/base64.h"
#include "kdt/cipher.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using dms::client::Client;
using Json = nlohmann::json;

// Server class that Chama puts in front of each method name; SetUp also names it when it opens the
// session.
constexpr const char* kFG = "TdmFuncoesGeraisServer";
// Password the local SMTP server accepts for the login. It reaches GER_REVENDA only enciphered by
// kdt::Cript, and the first test searches the server's files for this plain text.
constexpr const char* kSenha = "senha-correta";

// Reads the file as raw bytes, so CRLF pairs survive. A file that can't be opened gives an empty
// string and no error.
std::string Ler(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Processo = dms::testing::ProcessoAuxiliar;

// Temporary folder shared by the whole suite: certificate, key, port file, log, received messages
// and the attachments the tests write. SetUpTestSuite makes it and TearDownTestSuite removes it.
fs::path gPasta;
// Runs for the whole suite, so messages pile up from one test to the next unless LimpaMensagens is
// called.
Processo gEmail;

// A plain body with LF line ends and without its final line break.
std::string SemCR(const std::string& s) {
    // Only CR LF pairs are changed; a lone CR stays. "Linha 1\r\nLinha 2\r\n" ends up as "Linha
    // 1\nLinha 2" after the loop below.
    std::string t = std::regex_replace(s, std::regex("\r\n"), "\n");
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
}

// A data packet parameter of the named fields and rows.
Json Pacote(const std::vector<std::pair<std::string, std::string>>& campos, const Json& linhas) {
    // Made as an explicit array, so that an empty list of fields would still give [] and not null.
    Json fields = Json::array();
    for (const auto& [nome, tipo] : campos) fields.push_back({{"name", nome}, {"type", tipo}, {"size", 0}});
    // Rows hold bare values without names, so each row must list them in the order of campos.
    return Json{{"$packet", {{"fields", fields}, {"rows", linhas}}}};
}

// Counts the entries with this prefix in the system's temporary folder. Since the folder is shared
// with whatever else runs on the machine, callers compare with a count taken earlier instead of
// expecting zero.
std::size_t PastasTemporarias() {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        if (e.path().filename().string().rfind("dms-email-automatico-", 0) == 0) ++n;
    return n;
}

// Fixture with two lifetimes: the mail server and the module server live as long as the suite,
// while the session, the account settings and an empty mailbox are renewed for each test. Tests
// change GER_REVENDA freely because SetUp writes the account columns again.
class EmailsAutomaticosTest : public dms::testing::ModuleSuite {
public:
    // Order matters: the folder comes first because everything is stored in it, then the
    // certificate, which the mail server gets as an argument, then the module server, and last the
    // cipher key read from its Home(). A failed ASSERT leaves this method, so the later steps
    // don't run.
    static void SetUpTestSuite() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char modelo[] = "/tmp/dms-emails-XXXXXX";
        ASSERT_NE(::mkdtemp(modelo), nullptr);
        gPasta = modelo;
        const std::string cert = (gPasta / "cert.pem").string();
        const std::string chave = (gPasta / "key.pem").string();
        const std::string openssl =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
            " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
            " -keyout '" +
            chave + "' -out '" + cert + "' >/dev/null 2>&1";
        // The command's output is thrown away, so a missing or failing openssl shows up only as a
        // nonzero status here.
        ASSERT_EQ(std::system(openssl.c_str()), 0);
        const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        // The path of email.json goes both to the script and to Inicia; Porta() later takes the
        // port from gEmail.portas.
        gEmail.Inicia({python, DMS_EMAIL_SERVERS_SCRIPT, (gPasta / "email").string(), cert, chave,
                       (gPasta / "email.json").string()},
                      gPasta / "email.json", gPasta / "email.log");
        // The callback does nothing: these tests put their rows in through Dml, once a session
        // exists.
        ModuleSuite::SetUpTestSuite([](const std::string&) {});
        // The tests encipher SENHA_EMAIL in this process and the server deciphers it. Both need
        // the same key, or even the right password would be refused.
        kdt::SetCipherKey(Home().secrets().cipherKey);
    }
    // Undoes the setup from the end: the module server first, then the key and the mail server,
    // and the folder last, since the mail server keeps its files there. The error_code keeps a
    // failed removal from throwing.
    static void TearDownTestSuite() {
        ModuleSuite::TearDownTestSuite();
        kdt::SetCipherKey("");
        gEmail.Para();
        std::error_code ec;
        fs::remove_all(gPasta, ec);
    }

protected:
    // Puts each test on the same footing: empty mailbox, new session, known company, branch, user
    // and schedule recipients, working accounts and no internal messages for user 7.
    void SetUp() override {
        ModuleSuite::SetUp();
        LimpaMensagens();
        c = Session({{"TdmGeralServer", Json::array({""})}, {kFG, Json::array({""})}});
        // Company 1 and branch 1 select the GER_REVENDA row that the update below and the tests'
        // own updates change.
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        // User 7 matters later: failure notices go to this user when USUARIO_RETORNO is 7, and the
        // receivables test expects this user's address in Cc and Reply-To.
        c->Call("TAplicacaoServer", "SetUsuario", {7});
        // One string with two addresses split by a semicolon. The scheduled, service invoice and
        // rental mails are expected to reach both.
        c->Call("TAplicacaoServer", "SetAgendDest", {"agenda1@exemplo.com;agenda2@exemplo.com"});
        // Both accounts on the local server: the general one logs in, the
        // NF-e one sends without a login.
        Dml("update GER_REVENDA set HOST_EMAIL = '127.0.0.1', PORT_EMAIL = " + std::to_string(Porta()) +
            ", USUARIO_EMAIL = 'remetente', SENHA_EMAIL = '" + kdt::Cript(kSenha) +
            "', EMAIL_AGENDA = 'agenda@revenda.com.br', UTILIZA_SSL_EMAIL = 'N', REQUER_TLS_EMAIL = 'N', "
            "UTILIZA_OFFICE_365 = 'N', READTIMEOUT = 0, USUARIO_RETORNO = null, "
            "NFE_USUARIO_EMAIL = 'nfe@revenda.com.br', NFE_SENHA_EMAIL = null, NFE_SERVIDOR_EMAIL = '127.0.0.1', "
            "NFE_PORTA_EMAIL = " +
            std::to_string(Porta()) +
            ", NFE_UTILIZA_SSL_EMAIL = 'N', NFE_REQUER_TLS_EMAIL = 'N', NFE_UTILIZA_OFFICE_365 = 'N', "
            "NFE_EMAIL_ENVIO = 'recibos@revenda.com.br' where EMPRESA = 1 and REVENDA = 1");
        // The tests count the failure notices exactly ("1", "2"), so none may be left from an
        // earlier test.
        Dml("delete from GER_MENSAGEM where USUARIO_DESTINO = 7");
    }
    void TearDown() override { c.reset(); }

    // Port of the listener called "simples", used for both accounts. It is known only after
    // gEmail.Inicia has run in SetUpTestSuite.
    static int Porta() { return gEmail.portas["simples"].get<int>(); }
    static void LimpaMensagens() {
        std::error_code ec;
        // If the folder doesn't exist yet, the error_code form gives an end iterator and the loop
        // does nothing.
        for (const auto& e : fs::directory_iterator(gPasta / "email" / "smtp", ec)) fs::remove(e.path(), ec);
    }
    // The messages the SMTP server received since the test began, in order.
    static std::vector<Json> Mensagens() {
        // Callers read the folder right after a call, without waiting, so they rely on the message
        // being stored by the time the call returns.
        std::vector<fs::path> arquivos;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(gPasta / "email" / "smtp", ec))
            if (e.path().extension() == ".json") arquivos.push_back(e.path());
        // Directory iteration has no defined order. Sorting by path gives the order of arrival as
        // long as the server names its files in ascending order; tests that index m[0], m[1]
        // depend on this.
        std::sort(arquivos.begin(), arquivos.end());
        std::vector<Json> todas;
        for (const auto& a : arquivos) todas.push_back(Json::parse(Ler(a)));
        return todas;
    }
    // The only message received; fails the test otherwise.
    static Json UnicaMensagem() {
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        // With no message an empty object comes back, which avoids calling back() on an empty
        // vector; with several, the last one does.
        const auto m = Mensagens();
        EXPECT_EQ(m.size(), 1u);
        return m.empty() ? Json::object() : m.back();
    }

    // A failing statement fails the test and prints its SQL, but ASSERT returns only from this
    // helper: the test body carries on.
    void Dml(const std::string& sql) { ASSERT_TRUE(RunDml(*c, sql)) << sql; }
    std::string Texto(const std::string& sql) {
        // Makes one comparable string of any result: text as it is, SQL null as "<null>", and
        // other values as JSON text, so a count of 1 compares equal to "1".
        const Json v = SqlText(*c, sql);
        return v.is_string() ? v.get<std::string>() : v.is_null() ? std::string("<null>") : v.dump();
    }
    // The returned CallResult carries the function's result and also the parameters as they stand
    // after the call, which is how the rental test reads Retorno.
    dms::client::CallResult Chama(const std::string& metodo, Json params) {
        return c->Call(kFG, metodo, std::move(params));
    }
    static fs::path Arquivo(const std::string& nome, const std::string& conteudo) {
        const fs::path p = gPasta / nome;
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the path is handed to the server.
        std::ofstream(p, std::ios::binary) << conteudo;
        return p;
    }

    // Session of the running test, made in SetUp and dropped in TearDown. Dml, Texto and Chama all
    // go through it.
    std::unique_ptr<Client> c;
};

// Three sends in a row on one session: a good one, one with a refused login and another good one.
// The last shows that recipients and attachment of the failed send are not carried over.
TEST_F(EmailsAutomaticosTest, GenericMessageWithAttachmentAndFailureNoticeWithoutTheLastOnesAttachment) {
    const fs::path anexo = Arquivo("fechamento.pdf", "%PDF-1.4 fechamento");
    Chama("EnviaEmailGenerico",
          {"cliente@exemplo.com; gerente@exemplo.com", "Fechamento", "Linha 1\r\nLinha 2", anexo.string()});
    // The blank after the semicolon in the recipient list must not become part of the second
    // address.
    Json m = UnicaMensagem();
    EXPECT_EQ(m["de"], "agenda@revenda.com.br");
    EXPECT_EQ(m["para"], Json::array({"cliente@exemplo.com", "gerente@exemplo.com"}));
    // The login name comes from USUARIO_EMAIL, while the sender and Reply-To come from
    // EMAIL_AGENDA.
    EXPECT_EQ(m["autenticado"], "remetente");
    EXPECT_EQ(m["assunto"], "E-mail Automático - Fechamento");
    EXPECT_NE(m["cabecalhos"]["Reply-To"].get<std::string>().find("agenda@revenda.com.br"), std::string::npos);
    EXPECT_EQ(SemCR(m["corpo"]), "Linha 1\nLinha 2");
    // ASSERT, since the next line indexes the first part.
    ASSERT_EQ(m["partes"].size(), 1u);
    EXPECT_EQ(m["partes"][0]["arquivo"], "fechamento.pdf");

    // A refused login: nothing goes out, the return user is told, and the
    // call itself raises nothing.
    LimpaMensagens();
    // Two changes at once: the wrong password makes the login fail, and USUARIO_RETORNO, null
    // after SetUp, names who is to be told.
    Dml("update GER_REVENDA set SENHA_EMAIL = '" + kdt::Cript("senha-errada") +
        "', USUARIO_RETORNO = 7 "
        "where EMPRESA = 1 and REVENDA = 1");
    Chama("EnviaEmailGenerico", {"cliente@exemplo.com", "Com anexo", "Corpo", anexo.string()});
    EXPECT_TRUE(Mensagens().empty());
    EXPECT_EQ(Texto("select count(*) from GER_MENSAGEM where USUARIO_DESTINO = 7 and USUARIO_ORIGEM = 0 and "
                    "ASSUNTO = 'Erro ao enviar e-mail de geração autom.'"),
              "1");
    const std::string aviso = Texto("select MENSAGEM from GER_MENSAGEM where USUARIO_DESTINO = 7");
    // rfind from position 0 compares only the beginning; the error details that follow may vary.
    EXPECT_EQ(aviso.rfind("Ocorreu um erro ao enviar o e-mail.\nAbaixo seguem mais detalhes sobre o ocorrido:\n", 0),
              0u)
        << aviso;
    // The details must not repeat the password that was tried.
    EXPECT_EQ(aviso.find("senha-errada"), std::string::npos);

    // The next message carries nothing of the failed one.
    Dml("update GER_REVENDA set SENHA_EMAIL = '" + kdt::Cript(kSenha) + "' where EMPRESA = 1 and REVENDA = 1");
    // An empty file name means no attachment. The mailbox needs no clearing first, as the failed
    // send left nothing in it.
    Chama("EnviaEmailGenerico", {"outro@exemplo.com", "Sem anexo", "Corpo", ""});
    m = UnicaMensagem();
    EXPECT_EQ(m["para"], Json::array({"outro@exemplo.com"}));
    EXPECT_EQ(m["assunto"], "E-mail Automático - Sem anexo");
    EXPECT_TRUE(m["partes"].empty());

    // No file the server keeps holds the account's password.
    for (const auto& e : fs::recursive_directory_iterator(Home().path())) {
        // Files above 4 MiB (4 << 20 = 4194304 bytes) are not read, so the search covers the
        // smaller ones only.
        if (!e.is_regular_file() || e.file_size() > (4u << 20)) continue;
        EXPECT_EQ(Ler(e.path()).find(kSenha), std::string::npos) << e.path();
    }
}

// EnviaEmails takes its text from the GER_AGENDAMENTO row of the current menu and process,
// EnviaEmailsNFSe from its parameter. Both write to the SetAgendDest addresses, and both raise on
// failure, unlike EnviaEmailGenerico.
TEST_F(EmailsAutomaticosTest, ScheduledJobAndServiceInvoiceMailGoToTheScheduleRecipients) {
    // Menu 901 and process 3 must match MENU and CONTADOR of the row inserted below, which is how
    // the job finds its text.
    c->Call("TAplicacaoServer", "SetMenuLoginAutomatico", {"901"});
    c->Call("TAplicacaoServer", "SetProcessoLoginAutomatico", {"3"});
    Dml("delete from GER_AGENDAMENTO where MENU = 901");
    // DESCRICAO and CORPO_MENSAGEM differ on purpose: the expected "Vendas do dia anterior" shows
    // that subject and body use the second.
    Dml("insert into GER_AGENDAMENTO (MENU, CONTADOR, FREQUENCIA, DESCRICAO, CORPO_MENSAGEM, CORPO_NO_ASSUNTO) "
        "values (901, 3, 'D', 'Vendas do dia', 'Vendas do dia anterior', 'S')");
    const fs::path rel = Arquivo("rel.pdf", "%PDF-1.4 relatório");

    // One call of EnviaEmails: corpoNoAssunto goes into the schedule row, anexo and padrao are the
    // two parameters, and assunto and partes are what must arrive.
    struct Caso {
        std::string corpoNoAssunto;
        std::string anexo;
        std::string padrao;
        std::string assunto;
        std::size_t partes;
    };
    // The first case expects the bare file name as subject, without the usual prefix. The second
    // adds the body to the prefix. The third has the body switched off and names a file that
    // doesn't exist: the mail still goes out, with the prefix alone and no part.
    const std::vector<Caso> casos{
        {"S", rel.string(), "S", "rel.pdf", 1},
        {"S", "", "", "E-mail Automático - Vendas do dia anterior", 0},
        {"N", (gPasta / "nao-existe.pdf").string(), "", "E-mail Automático", 0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.assunto);
        // UnicaMensagem accepts exactly one message, so the previous case's mail has to go first.
        LimpaMensagens();
        Dml("update GER_AGENDAMENTO set CORPO_NO_ASSUNTO = '" + k.corpoNoAssunto + "' where MENU = 901");
        Chama("EnviaEmails", {k.anexo, k.padrao});
        const Json m = UnicaMensagem();
        // The body's line break may reach the subject; only the text counts.
        std::string assunto = m["assunto"];
        // For example "E-mail Automático - Vendas do dia anterior\r\n" loses its last two
        // characters before the comparison.
        while (!assunto.empty() && (assunto.back() == '\n' || assunto.back() == '\r' || assunto.back() == ' '))
            assunto.pop_back();
        EXPECT_EQ(assunto, k.assunto);
        EXPECT_EQ(m["de"], "agenda@revenda.com.br");
        EXPECT_EQ(m["para"], Json::array({"agenda1@exemplo.com", "agenda2@exemplo.com"}));
        EXPECT_EQ(SemCR(m["corpo"]), "Vendas do dia anterior");
        EXPECT_EQ(m["partes"].size(), k.partes);
    }

    LimpaMensagens();
    // The only parameter is the body; the subject stays at the bare prefix.
    Chama("EnviaEmailsNFSe", {"NFS-e 15 autorizada\r\nNFS-e 16 rejeitada"});
    const Json m = UnicaMensagem();
    EXPECT_EQ(m["assunto"], "E-mail Automático");
    EXPECT_EQ(m["para"], Json::array({"agenda1@exemplo.com", "agenda2@exemplo.com"}));
    EXPECT_EQ(SemCR(m["corpo"]), "NFS-e 15 autorizada\nNFS-e 16 rejeitada");

    // A failed send reaches the caller.
    Dml("update GER_REVENDA set SENHA_EMAIL = '" + kdt::Cript("senha-errada") + "' where EMPRESA = 1 and REVENDA = 1");
    // The call itself raises here, so the caller learns of the failure directly.
    EXPECT_ANY_THROW(Chama("EnviaEmailsNFSe", {"NFS-e 17"}));
    EXPECT_ANY_THROW(Chama("EnviaEmails", {"", ""}));
}

// The receipt uses the NF-e account and the template stored in GER_REVENDA. Failures come back as
// text in the fourth parameter and the call doesn't raise.
TEST_F(EmailsAutomaticosTest, RentalReceiptFillsTheTemplateAndReportsFailuresInRetorno) {
    // The placeholders are written in different letter case to show that case doesn't matter:
    // @NUMERO_NOTA@ and @numero_nota@ both become 4321. The pair <@$><@#> becomes one line break.
    Dml("update GER_REVENDA set NFE_ASSUNTO_EMAIL = 'Recibo de locação', NFE_MENSAGEM_EMAIL = "
        "'Prezado(a) @nome_cliente@,<@$><@#>Recibo da nota @NUMERO_NOTA@ de @Data_Emissao@ (nota @numero_nota@).' "
        "where EMPRESA = 1 and REVENDA = 1");
    const fs::path recibo = Arquivo("recibo.pdf", "%PDF-1.4 recibo");
    // The fourth parameter goes in with an old value, so the empty string checked below proves
    // that a successful call clears it.
    dms::client::CallResult r =
        Chama("EnviaEmailsLocacao", {recibo.string(), 55, "10/12/2026", "valor anterior", "4321", "U", "Maria Souza"});
    EXPECT_EQ(r.params[3], "");
    Json m = UnicaMensagem();
    // The sender is NFE_EMAIL_ENVIO, not the account name in NFE_USUARIO_EMAIL.
    EXPECT_EQ(m["de"], "recibos@revenda.com.br");
    // SetUp leaves NFE_SENHA_EMAIL null, so the message is sent without a login and the server
    // records no user.
    EXPECT_EQ(m["autenticado"], nullptr);
    EXPECT_EQ(m["para"], Json::array({"agenda1@exemplo.com", "agenda2@exemplo.com"}));
    EXPECT_NE(m["cabecalhos"]["Reply-To"].get<std::string>().find("recibos@revenda.com.br"), std::string::npos);
    EXPECT_EQ(m["assunto"], "Recibo de locação");
    EXPECT_EQ(SemCR(m["corpo"]), "Prezado(a) Maria Souza,\nRecibo da nota 4321 de 10/12/2026 (nota 4321).");
    ASSERT_EQ(m["partes"].size(), 1u);
    EXPECT_EQ(m["partes"][0]["arquivo"], "recibo.pdf");

    // No server at the account's port: the error comes back in Retorno.
    LimpaMensagens();
    Dml("update GER_REVENDA set NFE_PORTA_EMAIL = 1 where EMPRESA = 1 and REVENDA = 1");
    r = Chama("EnviaEmailsLocacao", {"", 55, "10/12/2026", "", "4321", "U", "Maria Souza"});
    const std::string retorno = r.params[3];
    // Only the fixed opening is compared; the cause after the last colon depends on the connection
    // error.
    EXPECT_EQ(retorno.rfind("Erro ao enviar e-mail do recibo de locação.\nAbaixo seguem maiores detalhes sobre o "
                            "ocorrido:\nErro ao enviar e-mail: ",
                            0),
              0u)
        << retorno;
    EXPECT_TRUE(Mensagens().empty());
}

// Recipients are the customer's addresses with RECEBE_EMAIL_TITULOS_PAGAR = 'S'. The call is
// silent in both directions: having no such address and failing to send look the same to the
// caller.
TEST_F(EmailsAutomaticosTest, SupplierPaymentNoticeGoesOnlyToItsPayablesAddresses) {
    // The blanks around the name are deliberate: the body must show it trimmed. The matching
    // clause makes the statement work whether or not the row already exists.
    Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR) values (810001, '  Peças Sul Ltda ', 'J') "
        "matching (CLIENTE)");
    Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR) values (810002, 'Sem Contas', 'J') "
        "matching (CLIENTE)");
    Dml("delete from FAT_CLIENTE_EMAIL where CLIENTE in (810001, 810002)");
    // This address is stored with blanks around it and must be used without them.
    Dml("insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL, RECEBE_EMAIL_TITULOS_PAGAR) values "
        "(810001, 1, ' financeiro@pecassul.com ', 'S')");
    Dml("insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL, RECEBE_EMAIL_TITULOS_PAGAR) values "
        "(810001, 2, 'vendas@pecassul.com', 'N')");
    Dml("insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL, RECEBE_EMAIL_TITULOS_PAGAR) values "
        "(810001, 3, 'contas@pecassul.com', 'S')");
    // The second supplier has an address, but not one flagged for payables, so nobody is left to
    // write to.
    Dml("insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL, RECEBE_EMAIL_TITULOS_PAGAR) values "
        "(810002, 1, 'loja@semcontas.com', 'N')");

    // Title 3001 and installment 2 appear as "3001/2", and 1234.5 is written as "1.234,50".
    Chama("EnviaEmailPagar", {"810001", "1", "1", "3001", "2", 1234.5, "15/12/2026"});
    const Json m = UnicaMensagem();
    // Here the sender is NFE_USUARIO_EMAIL, whereas the rental receipt uses NFE_EMAIL_ENVIO.
    EXPECT_EQ(m["de"], "nfe@revenda.com.br");
    EXPECT_EQ(m["para"], Json::array({"financeiro@pecassul.com", "contas@pecassul.com"}));
    EXPECT_EQ(m["assunto"], "Pagamento de Título");
    EXPECT_NE(m["cabecalhos"]["Reply-To"].get<std::string>().find("contas@pecassul.com"), std::string::npos);
    // The blank after the comma and those that start the later lines belong to the text and are
    // compared exactly.
    EXPECT_EQ(SemCR(m["corpo"]),
              "Prezado Fornecedor Peças Sul Ltda, \nPagamento de seu Título: 3001/2\n"
              " Pago em 15/12/2026\n Valor de 1.234,50\n Empresa: 1, Revenda:1.");

    // No address flagged for payables: nothing is sent and nothing raised;
    // a send that fails is not reported either.
    LimpaMensagens();
    Chama("EnviaEmailPagar", {"810002", "1", "1", "3002", "1", 10.0, "15/12/2026"});
    // The port is broken only after the previous call, so that call's silence comes from the
    // missing address and not from a failed connection.
    Dml("update GER_REVENDA set NFE_PORTA_EMAIL = 1 where EMPRESA = 1 and REVENDA = 1");
    Chama("EnviaEmailPagar", {"810001", "1", "1", "3001", "2", 1234.5, "15/12/2026"});
    EXPECT_TRUE(Mensagens().empty());
}

// The rows are read in the order given and a new message starts whenever CODVENDEDOR changes. The
// same salesperson can therefore get more than one mail.
TEST_F(EmailsAutomaticosTest, StorageRemindersOnePerRunOfASalespersonsRows) {
    Dml("update or insert into GER_USUARIO (USUARIO, NOME, LOGIN, EMAIL, GRUPO, ATIVO) values "
        "(805, 'Vendedor Cinco', 'VEND805', ' cinco@revenda.com.br ', 2, 'S') matching (USUARIO)");
    Dml("update or insert into GER_USUARIO (USUARIO, NOME, LOGIN, EMAIL, GRUPO, ATIVO) values "
        "(807, 'Vendedor Sete', 'VEND807', 'sete@revenda.com.br', 2, 'S') matching (USUARIO)");
    // FAT_VENDEDOR links salesperson 5 to user 805, whose e-mail, stored with blanks around it, is
    // the address expected below.
    Dml("update or insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, USUARIO) values "
        "(1, 1, 5, 'Vendedor Cinco', 805) matching (EMPRESA, REVENDA, VENDEDOR)");
    Dml("update or insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, USUARIO) values "
        "(1, 1, 7, 'Vendedor Sete', 807) matching (EMPRESA, REVENDA, VENDEDOR)");
    // The salespeople run 5, 5, 7, 5: three runs, so three messages, although there are only two
    // people.
    const Json pacote = Pacote({{"CODVENDEDOR", "integer"},
                                {"VENDEDOR", "string"},
                                {"NUMERO_NOTA_FISCAL", "integer"},
                                {"SERIE_NOTA_FISCAL", "string"},
                                {"NOME_CLIENTE", "string"},
                                {"DTA_DEVOLUCAO", "date"},
                                {"TOT_NOTA_FISCAL", "double"}},
                               Json::array({
                                   {5, "Vendedor Cinco", 1001, "1", "Cliente A", "2026-12-20", 1500.0},
                                   {5, "Vendedor Cinco", 1002, "1", "Cliente B", "2026-12-21", 250.75},
                                   {7, "Vendedor Sete", 1003, "2", "Cliente C", "2026-12-22", 99.9},
                                   {5, "Vendedor Cinco", 1004, "1", "Cliente D", "2026-12-23", 1234567.0},
                               }));
    Chama("PreparaEmailarmazenagem", {pacote});
    const auto m = Mensagens();
    ASSERT_EQ(m.size(), 3u);
    const std::vector<std::string> para{"cinco@revenda.com.br", "sete@revenda.com.br", "cinco@revenda.com.br"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m[i]["para"], Json::array({para[i]}));
        // The salesperson is the sender of the reminder as well as its recipient.
        EXPECT_EQ(m[i]["de"], para[i]);
        // The subject keeps its leading blank on the wire.
        EXPECT_NE(m[i]["bruto"].get<std::string>().find("\r\nSubject:  Verificar prazo de retornos de armazenagem\r\n"),
                  std::string::npos);
        EXPECT_EQ(m[i]["tipo"], "text/html");
    }
    // Both mails to salesperson 5 list all three of that person's rows, not just the rows of their
    // own run: the first already contains 1004 and the last still contains 1001.
    for (std::size_t i : {0u, 2u}) {
        const std::string corpo = m[i]["corpo"];
        EXPECT_NE(corpo.find("<span class=rvts1><b>Vendedor Cinco</span></b>"), std::string::npos);
        // Dates and amounts are reformatted: 2026-12-20 gives 20/12/2026 and 1234567.0 gives
        // 1.234.567,00.
        for (const char* nota : {">1001<", ">1002<", ">1004<", ">20/12/2026<", ">1.234.567,00<", ">250,75<"})
            EXPECT_NE(corpo.find(nota), std::string::npos) << nota;
        EXPECT_EQ(corpo.find(">1003<"), std::string::npos);
        // Accented letters of the fixed text go out as numeric references; 237 is the code of í.
        EXPECT_NE(corpo.find("T&#237;nota"), std::string::npos);
        EXPECT_NE(corpo.find("<body>"), std::string::npos);
        EXPECT_NE(corpo.find("</body></html>"), std::string::npos);
    }
    // The middle message belongs to salesperson 7 alone: 99.9 is shown as 99,90 and nothing of the
    // other's rows appears.
    const std::string sete = m[1]["corpo"];
    EXPECT_NE(sete.find(">1003<"), std::string::npos);
    EXPECT_NE(sete.find(">99,90<"), std::string::npos);
    EXPECT_EQ(sete.find(">1001<"), std::string::npos);
}

// Follows titles from packet to mail to database: rows are grouped by customer, each customer gets
// one message with the forms attached, and the titles are marked only after a successful send.
// Later the direct call EnviaEmailsTitulosReceber is tried with a refused and with an accepted
// login.
TEST_F(EmailsAutomaticosTest, ReceivablesRemindersAttachFormsMarkTitlesAndKeepFailedOnesUnmarked) {
    // ascii_char(13) and ascii_char(10) put a real CR LF into the stored template, which the C++
    // text alone would not make visible.
    Dml("update FIN_PARAMETRO set EMAIL_TITULOS_ASSUNTO = 'Seus títulos', EMAIL_TITULOS_CONTEUDO = "
        "'Prezado(a) <NOME_CLIENTE>,' || ascii_char(13) || ascii_char(10) || 'Segue: <relacao_titulos>' "
        "where EMPRESA = 1 and REVENDA = 1");
    // An update that matches no row still succeeds, so the row is checked before the test relies
    // on the template.
    ASSERT_EQ(Texto("select count(*) from FIN_PARAMETRO where EMPRESA = 1 and REVENDA = 1"), "1");
    Dml("update or insert into GER_USUARIO (USUARIO, NOME, LOGIN, EMAIL, GRUPO, ATIVO) values "
        "(7, 'Ana', 'ANA7', 'ana@revenda.com.br', 2, 'S') matching (USUARIO)");
    ASSERT_EQ(Texto("select EMAIL from GER_USUARIO where USUARIO = 7"), "ana@revenda.com.br");
    // Bank 341 has link data and bank 1, added next, has none, so the two titles of customer
    // 820001 cover both cases.
    Dml("update or insert into FIN_BANCO (EMPRESA, REVENDA, BANCO, DES_BANCO, LINKBOLETO_NOMEBANCO, "
        "LINKBOLETO_URLBANCO, LINKBOLETO_INSTRUCAO) values (1, 1, 341, 'Itaú', 'Banco Itaú', "
        "'https://boletos.exemplo/itau', 'Informe o nosso número') matching (EMPRESA, REVENDA, BANCO)");
    Dml("update or insert into FIN_BANCO (EMPRESA, REVENDA, BANCO, DES_BANCO) values (1, 1, 1, 'Caixa') "
        "matching (EMPRESA, REVENDA, BANCO)");
    // The three customers cover the choice of address: 820001 has a flagged one, 820002 only a
    // home one and 820003 only a work one. Title 100/1 exists both as CR and as CP, to show later
    // that only the CR one is marked.
    for (const char* sql : {
             "update or insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, E_MAIL_TRABALHO) values "
             "(820001, 'Ana Cliente', 'F', 'ana.trabalho@cliente.com') matching (CLIENTE)",
             "update or insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, E_MAIL_TRABALHO, E_MAIL_CASA) values "
             "(820002, 'Bruno Cliente', 'F', null, 'bruno@casa.com') matching (CLIENTE)",
             "update or insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, E_MAIL_TRABALHO) values "
             "(820003, 'Carla Cliente', 'F', 'carla@trabalho.com') matching (CLIENTE)",
             "delete from FAT_CLIENTE_EMAIL where CLIENTE in (820001, 820002, 820003)",
             "insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL, RECEBE_EMAIL_TITULOS_RECEBER) values "
             "(820001, 1, 'ana@cliente.com', 'S')",
             "insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL, RECEBE_EMAIL_TITULOS_RECEBER) values "
             "(820001, 2, 'ana.velho@cliente.com', 'N')",
             "delete from FIN_TITULO where CLIENTE in (820001, 820002, 820003)",
             "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, VAL_TITULO) values "
             "(1, 1, 100, 1, 820001, 'CR', 500)",
             "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, VAL_TITULO) values "
             "(1, 1, 100, 2, 820001, 'CR', 500)",
             "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, VAL_TITULO) values "
             "(1, 1, 100, 1, 820001, 'CP', 500)",
             "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, VAL_TITULO) values "
             "(1, 1, 200, 1, 820002, 'CR', 80)",
             "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, VAL_TITULO) values "
             "(1, 1, 300, 1, 820003, 'CR', 75)",
         })
        Dml(sql);

    const std::string boleto = "%PDF-1.4 boleto 100/1";
    const std::vector<std::pair<std::string, std::string>> campos{
        {"CLIENTE", "integer"}, {"NOME", "string"},       {"EMPRESA", "integer"},     {"REVENDA", "integer"},
        {"TITULO", "integer"},  {"DUPLICATA", "integer"}, {"DTA_VENCIMENTO", "date"}, {"VAL_TITULO", "double"},
        {"SALDO", "double"},    {"BANCO", "integer"},     {"NOSSONUMERO", "string"},  {"DV_NOSSO_NUMERO", "string"},
        {"PDF_BOLETO", "blob"}};
    // Only the first row carries a form and a balance below its value (320.5 of 500). The blob
    // travels as Base64, or as null when there is no form.
    const Json pacote =
        Pacote(campos, Json::array({
                           {820001, "Ana Cliente", 1, 1, 100, 1, "2026-12-30", 500.0, 320.5, 341, "777", "5",
                            kdt::Base64Encode(boleto)},
                           {820001, "Ana Cliente", 1, 1, 100, 2, "2027-01-30", 500.0, 500.0, 1, "", "", nullptr},
                           {820002, "Bruno Cliente", 1, 1, 200, 1, "2026-12-31", 80.0, 80.0, 0, "", "", nullptr},
                       }));

    // The answer is per customer: 820001 has a title at the bank with link data, while the only
    // title of 820002 has bank 0.
    EXPECT_EQ(Chama("ValidaDadosLinkBoleto", {pacote, 820001}).result, true);
    EXPECT_EQ(Chama("ValidaDadosLinkBoleto", {pacote, 820002}).result, false);

    // Taken before the first send and used until the end of the test: the folders made for the
    // forms must be gone after success and after failure alike.
    const std::size_t pastasAntes = PastasTemporarias();
    Chama("PreparaEmailTitulosReceber", {pacote, true, true});
    EXPECT_EQ(PastasTemporarias(), pastasAntes);
    const auto m = Mensagens();
    // Three rows but two customers, so two messages.
    ASSERT_EQ(m.size(), 2u);

    // Ana: flagged addresses, balance column, bank link and her payment form.
    EXPECT_EQ(m[0]["para"], Json::array({"ana@cliente.com", "ana@revenda.com.br"}));
    EXPECT_EQ(m[0]["de"], "agenda@revenda.com.br");
    // The user's address is in Cc, and as "para" lists the envelope's recipients it also appears
    // there as the second one.
    EXPECT_NE(m[0]["cabecalhos"]["Cc"].get<std::string>().find("ana@revenda.com.br"), std::string::npos);
    EXPECT_NE(m[0]["cabecalhos"]["Reply-To"].get<std::string>().find("ana@revenda.com.br"), std::string::npos);
    EXPECT_EQ(m[0]["assunto"], "Seus títulos");
    const std::string ana = m[0]["corpo"];
    for (const char* parte :
         {"<span class=rvts1><b>Ana Cliente</span></b>", ">Saldo<", ">Nome do Banco<", ">Nosso N&#250;mero/DV<",
          ">Banco Itaú<", ">777/5<", ">320,50<", ">500,00<", ">30/12/2026<",
          "<br />https://boletos.exemplo/itau<br />Informe o nosso número<br />", "4 últimos dígitos do seu CPF ou CGC",
          "Caso não consiga abrir, entre em contato com nossa revenda."})
        EXPECT_NE(ana.find(parte), std::string::npos) << parte;
    // Checked in both spellings, since the template wrote the placeholder in lower case; neither
    // may be left in the body.
    EXPECT_EQ(ana.find("<RELACAO_TITULOS>"), std::string::npos);
    EXPECT_EQ(ana.find("relacao_titulos"), std::string::npos);
    ASSERT_EQ(m[0]["partes"].size(), 1u);
    // The file name is built from type, title and installment. Title 100/2 came with a null blob
    // and adds no part.
    EXPECT_EQ(m[0]["partes"][0]["arquivo"], "CR-100-1.pdf");
    // Data that can't be decoded becomes an empty string and fails the comparison.
    EXPECT_EQ(kdt::Base64Decode(m[0]["partes"][0]["dados"].get<std::string>()).value_or(""), boleto);

    // Bruno: no flagged address and no work e-mail, so the home one; no
    // balance column and no bank columns.
    EXPECT_EQ(m[1]["para"], Json::array({"bruno@casa.com", "ana@revenda.com.br"}));
    const std::string bruno = m[1]["corpo"];
    // This customer's balance equals the title's value (80 and 80), and bank 0 has no link data.
    EXPECT_EQ(bruno.find(">Saldo<"), std::string::npos);
    EXPECT_EQ(bruno.find(">Nome do Banco<"), std::string::npos);
    EXPECT_NE(bruno.find(">80,00<"), std::string::npos);
    EXPECT_TRUE(m[1]["partes"].empty());

    // Two titles of 820001 and one of 820002 make three.
    EXPECT_EQ(Texto("select count(*) from FIN_TITULO where CLIENTE in (820001, 820002) and TIPO = 'CR' and "
                    "ENVIADO_EMAIL_AUTOMATICO = 'S' and DTA_ENVIO_EMAIL_AUTOMATICO is not null"),
              "3");
    // The CP title shares company, branch, number and installment with a marked one, so this fails
    // if the marking ignores TIPO.
    EXPECT_EQ(Texto("select count(*) from FIN_TITULO where CLIENTE = 820001 and TIPO = 'CP' and "
                    "ENVIADO_EMAIL_AUTOMATICO is null"),
              "1");

    // A refused send: the customer's titles stay unmarked, the return user is
    // told and the direct call answers False; its forms' folder is gone too.
    LimpaMensagens();
    Dml("update GER_REVENDA set SENHA_EMAIL = '" + kdt::Cript("senha-errada") +
        "', USUARIO_RETORNO = 7 "
        "where EMPRESA = 1 and REVENDA = 1");
    const Json carla = Pacote(campos, Json::array({{820003, "Carla Cliente", 1, 1, 300, 1, "2026-12-31", 75.0, 75.0, 0,
                                                    "", "", kdt::Base64Encode("%PDF boleto 300")}}));
    Chama("PreparaEmailTitulosReceber", {carla, false, false});
    EXPECT_EQ(Texto("select coalesce(ENVIADO_EMAIL_AUTOMATICO, 'N') from FIN_TITULO where CLIENTE = 820003"), "N");
    // The name carries folder parts on purpose; the successful call below must deliver the file as
    // "boleto.pdf".
    const Json arquivos = Pacote({{"PDF_NOME", "string"}, {"PDF_BOLETO", "blob"}},
                                 Json::array({{"../../boleto.pdf", kdt::Base64Encode("%PDF boleto")}}));
    // The direct call reports the refused login through its result and doesn't raise.
    EXPECT_EQ(Chama("EnviaEmailsTitulosReceber",
                    {"Assunto", "Conteúdo", "ana@revenda.com.br", "carla@trabalho.com", arquivos, false})
                  .result,
              false);
    EXPECT_TRUE(Mensagens().empty());
    EXPECT_EQ(PastasTemporarias(), pastasAntes);
    // One notice from PreparaEmailTitulosReceber and one from the direct call.
    EXPECT_EQ(Texto("select count(*) from GER_MENSAGEM where USUARIO_DESTINO = 7 and "
                    "ASSUNTO = 'Erro ao enviar e-mail de geração autom.'"),
              "2");
    // Two notices exist by now, so "first 1" keeps the query to a single row. The wording differs
    // from the notice of EnviaEmailGenerico.
    const std::string aviso = Texto("select first 1 MENSAGEM from GER_MENSAGEM where USUARIO_DESTINO = 7");
    EXPECT_EQ(aviso.rfind("Ocorreu um erro ao enviar o relatório agendado \nAbaixo seguem maiores detalhes sobre o "
                          "ocorrido:\n",
                          0),
              0u)
        << aviso;

    // With the right password the direct call sends the form under its own
    // file name only.
    Dml("update GER_REVENDA set SENHA_EMAIL = '" + kdt::Cript(kSenha) + "' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_EQ(Chama("EnviaEmailsTitulosReceber",
                    {"Assunto", "Linha 1\r\nLinha 2", "ana@revenda.com.br", "carla@trabalho.com", arquivos, false})
                  .result,
              true);
    const Json d = UnicaMensagem();
    // Here the user's address is not among the recipients, unlike in the two messages checked
    // earlier.
    EXPECT_EQ(d["para"], Json::array({"carla@trabalho.com"}));
    ASSERT_EQ(d["partes"].size(), 1u);
    EXPECT_EQ(d["partes"][0]["arquivo"], "boleto.pdf");
    // The line break of the plain text becomes <br> inside one paragraph.
    EXPECT_NE(d["corpo"].get<std::string>().find("<p>Linha 1<br>Linha 2</p><br>"), std::string::npos);
    EXPECT_EQ(PastasTemporarias(), pastasAntes);
}

}  // namespace
