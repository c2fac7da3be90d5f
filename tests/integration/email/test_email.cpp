// The e-mail sender against real servers on loopback: an SMTP server (plain,
// STARTTLS required, implicit TLS; it keeps each received message as a file)
// and the maker's API, both from servidores_email.py.
#include <dms/email_vesk_object.h>
#include <dms/net/mail_message.h>
#include <kdt/base64.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Drives the e-mail sender end to end against one helper process that is started before the tests
// and stopped after them. The tests call Enviar or Enviar365, then read back the JSON records the
// servers wrote to disk, so they judge what arrived as well as the result and MensagemErro.
// Servidores owns the shared folder, the CA file and the ports, and tests reach it through S(),
// which is usable only once SetUp has finished. Messages and requests of all cases pile up in the
// same folders, so a test finds its own by a unique subject or, for the API, by its company
// number. A few tests at the end of each part need no server and check address parsing, attachment
// lists and JSON text.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using dms::TEmailVeskObject;
using dms::net::MailMessage;

// The login the servers accept in the cases below. The script that runs the servers must agree
// with this pair.
constexpr const char* kUsuario = "remetente";
constexpr const char* kSenha = "senha-correta";

// A file that cannot be opened gives an empty string and no error; parsing that as JSON then
// throws.
std::string LerArquivo(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is destroyed at the end of the statement, so the data is flushed and the
// file closed before anyone reads it.
void GravarArquivo(const fs::path& p, const std::string& dados) {
    std::ofstream(p, std::ios::binary) << dados;
}

// A loopback port nobody listens on (it was free a moment ago).
int PortaFechada() {
    // The socket is bound but never put into listening state, and is closed before returning, so a
    // later connection to the port is refused at once instead of hanging.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero here, which makes the kernel choose a free one at bind; getsockname
    // below tells which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// The servers' process, its folder and its ports; one for the whole program.
class Servidores : public ::testing::Environment {
public:
    // Set as the last step of SetUp, so it is null whenever the start-up failed part-way.
    static Servidores* instancia;

    // The order matters: folder, certificate, servers, ports. A failed ASSERT or FAIL returns from
    // here at once, and googletest then runs no test but still calls TearDown, which has to cope
    // with a half-finished start.
    void SetUp() override {
        // mkdtemp writes the final name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char modelo[] = "/tmp/dms-email-XXXXXX";
        ASSERT_NE(::mkdtemp(modelo), nullptr);
        pasta = modelo;
        caFile = (pasta / "cert.pem").string();
        std::string openssl = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                              " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost"
                              " -keyout '" + (pasta / "key.pem").string() + "' -out '" + caFile + "'"
                              " >'" + (pasta / "openssl.log").string() + "' 2>&1";
        ASSERT_EQ(std::system(openssl.c_str()), 0) << LerArquivo(pasta / "openssl.log");

        // Debian's interpreter carries python3-aiosmtpd; another python3 on the
        // PATH may not.
        std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        // The script takes its arguments by position: output folder, certificate, key, and the
        // file it creates when it is ready.
        std::vector<std::string> args{python, DMS_EMAIL_SERVERS_SCRIPT, (pasta / "saida").string(),
                                      caFile, (pasta / "key.pem").string(), (pasta / "pronto.json").string()};
        // These pointers lead into the strings of args, so args must not be changed or destroyed
        // before the spawn. The list ends with a null pointer, as exec requires.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        std::string log = (pasta / "servidores.log").string();
        // The actions run in the order they are added: standard output goes to the log first, then
        // standard error is made a copy of it. Swapped, errors would go to the parent's output and
        // be absent from the log shown on failure.
        posix_spawn_file_actions_addopen(&acoes, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&acoes, 1, 2);
        // posix_spawnp returns the error number itself and does not report through errno, hence
        // the check on rc.
        int rc = posix_spawnp(&pid, python.c_str(), &acoes, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&acoes);
        ASSERT_EQ(rc, 0) << "não foi possível iniciar " << python;

        // Polls every 20 ms, for up to 15 seconds, until the ready file exists. Each round also
        // looks for an early exit, so a script that dies at once is reported with its log instead
        // of using up the whole wait.
        auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!fs::exists(pasta / "pronto.json")) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // waitpid has already reaped the child, so its number may be reused; -1 keeps
                // TearDown from signalling another process.
                pid = -1;
                FAIL() << "os servidores de teste pararam:\n" << LerArquivo(log);
            }
            // The child is still running here and pid stays positive, so TearDown stops it.
            if (std::chrono::steady_clock::now() > limite) FAIL() << "os servidores não ficaram prontos:\n" << LerArquivo(log);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // An object from server name to port number, read by Porta.
        portas = json::parse(LerArquivo(pasta / "pronto.json"));
        instancia = this;
    }

    void TearDown() override {
        // The guard is essential: kill with -1 would signal every process this user may signal.
        // Waiting after SIGTERM leaves no zombie and ensures the servers have stopped writing
        // before their folder is removed.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        // With an error code, remove_all reports a failure there instead of throwing. The folder
        // name is empty when mkdtemp failed.
        std::error_code ec;
        if (!pasta.empty()) fs::remove_all(pasta, ec);
    }

    // "fechada" is no entry of the ready file: a fresh closed port is picked on each call. Any
    // other name missing from the file makes at() throw.
    int Porta(const std::string& nome) const { return nome == "fechada" ? PortaFechada() : portas.at(nome).get<int>(); }

    // What a server kept: "smtp" (messages) or "api" (requests), in arrival order.
    std::vector<json> Recebidos(const std::string& tipo) const {
        std::vector<fs::path> arquivos;
        for (const auto& e : fs::directory_iterator(pasta / "saida" / tipo))
            if (e.path().extension() == ".json") arquivos.push_back(e.path());
        // Directory iteration has no defined order. Sorting by path gives arrival order as long as
        // the servers name their files in ascending order.
        std::sort(arquivos.begin(), arquivos.end());
        std::vector<json> todos;
        for (const auto& a : arquivos) todos.push_back(json::parse(LerArquivo(a)));
        return todos;
    }

    // Returns the first match, so a subject must belong to one test. The record holds the subject
    // already decoded, which is why accented text can be compared directly. Nothing found means
    // nothing was delivered under that subject so far.
    std::optional<json> MensagemComAssunto(const std::string& assunto) const {
        for (auto& m : Recebidos("smtp"))
            if (m["assunto"] == assunto) return m;
        return std::nullopt;
    }

    fs::path pasta;
    std::string caFile;
    json portas;
    // -1 means there is no child to stop.
    pid_t pid = -1;
};

Servidores* Servidores::instancia = nullptr;
// Registered during static initialisation, so it is in place before the tests are run. googletest
// takes ownership of the object and deletes it.
[[maybe_unused]] auto* const gServidores = ::testing::AddGlobalTestEnvironment(new Servidores);

// Must not be called before SetUp has succeeded, so not from static initialisers. That is why the
// case tables name a server instead of holding its port.
Servidores& S() { return *Servidores::instancia; }

// Valid only while a test is running. A parameterised test gives
// "Casos/EnviarSmtp.EnviaOuFalhaComAMensagem/LoginRecusado": unique per case, but with slashes, so
// used as a path it means nested folders.
std::string NomeDoTeste() {
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// The common starting message; tests override the fields they are about. The API test relies on
// this recipient and these two body lines in its expected request.
MailMessage Mensagem(const std::string& assunto) {
    MailMessage m;
    m.From = {"loja@concessionaria.com.br", "Concessionária Teste"};
    m.Recipients = {{"cliente@exemplo.com", ""}};
    m.Subject = assunto;
    m.Body = {"Olá,", "segue o documento."};
    return m;
}

// --- Enviar: security modes, authentication and failures ------------------

struct CasoSmtp {
    const char* nome;
    // Key given to Servidores::Porta when the test runs.
    const char* servidor;      // "simples", "starttls", "implicito" or "fechada"
    bool utilizaSsl;
    bool requerTls;
    const char* usuario;
    const char* senha;
    // When false, caFile is left unset and the servers' self-signed certificate has to be refused.
    bool confiaNoCertificado;  // the test's authority is the CA file
    const char* marcaAssunto;  // "[demora]": the server holds its reply to DATA for 6 s
    bool enviado;
    // Looked at only when the message is expected to be sent; a refused login therefore also has
    // nullptr.
    const char* autenticado;   // login the server saw; nullptr: no authentication
    const char* erro;          // start of MensagemErro on failure
};

// utilizaSsl and requerTls together select the mode: both false is plain, both true is STARTTLS,
// and utilizaSsl alone is TLS from the first byte. A user or password made only of blanks counts
// as absent, so the message goes out without a login.
const CasoSmtp kCasosSmtp[] = {
    {"SimplesSemAutenticacao", "simples", false, false, "", "", true, "", true, nullptr, ""},
    {"SimplesComAutenticacao", "simples", false, false, kUsuario, kSenha, true, "", true, kUsuario, ""},
    {"StartTlsComAutenticacao", "starttls", true, true, kUsuario, kSenha, true, "", true, kUsuario, ""},
    {"TlsImplicitoComAutenticacao", "implicito", true, false, kUsuario, kSenha, true, "", true, kUsuario, ""},
    {"UsuarioEmBrancoNaoAutentica", "starttls", true, true, "   ", kSenha, true, "", true, nullptr, ""},
    {"SenhaEmBrancoNaoAutentica", "implicito", true, false, kUsuario, " ", true, "", true, nullptr, ""},
    {"LoginRecusado", "starttls", true, true, kUsuario, "senha-errada", true, "", false, nullptr,
     "Erro ao enviar e-mail: 535 5.7.8 Authentication credentials invalid"},
    {"ServidorFora", "fechada", false, false, "", "", true, "", false, nullptr,
     "Erro ao enviar e-mail: Failed to connect to 127.0.0.1"},
    {"TempoDeLeituraEsgotado", "simples", false, false, "", "", true, "[demora]", false, nullptr,
     "Erro ao enviar e-mail: server response timeout"},
    {"CertificadoDesconhecidoRecusado", "implicito", true, false, kUsuario, kSenha, false, "", false, nullptr,
     "Erro ao enviar e-mail: SSL certificate problem"},
    {"StartTlsExigidoSemSuporteDoServidor", "simples", true, true, kUsuario, kSenha, true, "", false, nullptr,
     "Erro ao enviar e-mail: STARTTLS not supported"},
};

// googletest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const CasoSmtp& c, std::ostream* os) { *os << c.nome; }

class EnviarSmtp : public ::testing::TestWithParam<CasoSmtp> {};

TEST_P(EnviarSmtp, EnviaOuFalhaComAMensagem) {
    const CasoSmtp& c = GetParam();
    // The marker travels in the subject, where the server can see it and hold back its reply.
    std::string assunto = NomeDoTeste() + " " + c.marcaAssunto;
    TEmailVeskObject email;
    if (c.confiaNoCertificado) email.SSLIOHandler.caFile = S().caFile;

    auto inicio = std::chrono::steady_clock::now();
    bool ok = email.Enviar("127.0.0.1", c.usuario, c.senha, S().Porta(c.servidor), c.utilizaSsl,
                           Mensagem(assunto), /*iLcTimeOut=*/1, c.requerTls);
    auto segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();

    // Stops on a mismatch, because the checks below depend on which outcome happened.
    ASSERT_EQ(ok, c.enviado) << email.MensagemErro;
    auto recebida = S().MensagemComAssunto(assunto);
    if (!c.enviado) {
        // rfind from position 0 returns 0 only when the text starts with the expected prefix. The
        // tail is left open because it comes from the library or the server.
        EXPECT_EQ(email.MensagemErro.rfind(c.erro, 0), 0u) << email.MensagemErro;
        // There must be a cause after the prefix, not the prefix alone.
        EXPECT_GT(email.MensagemErro.size(), std::string("Erro ao enviar e-mail: ").size());
        EXPECT_FALSE(recebida.has_value());
        // The password must not show up in the error. An empty search text would be found at
        // position 0 and fail the check, so cases without a password look for a control character
        // instead.
        EXPECT_EQ(email.MensagemErro.find(c.senha[0] ? c.senha : "\x01"), std::string::npos);
        // One second's pause before connecting, one second's read time-out
        // (libcurl checks it about once a second); the server would answer
        // only after six.
        EXPECT_LT(segundos, 4.5);
        return;
    }
    EXPECT_EQ(email.MensagemErro, "");
    ASSERT_TRUE(recebida.has_value());
    // The addresses given to the server as envelope recipients, not the To header.
    EXPECT_EQ((*recebida)["para"], json::array({"cliente@exemplo.com"}));
    EXPECT_EQ((*recebida)["de"], "loja@concessionaria.com.br");
    if (c.autenticado) {
        EXPECT_EQ((*recebida)["autenticado"], c.autenticado);
    } else {
        EXPECT_TRUE((*recebida)["autenticado"].is_null());
    }
    // The record holds the negotiated protocol version, or null on a plain connection. This proves
    // that the connection was really encrypted, not merely that sending succeeded.
    if (c.utilizaSsl) {
        ASSERT_TRUE((*recebida)["tls"].is_string());
        EXPECT_TRUE((*recebida)["tls"] == "TLSv1.2" || (*recebida)["tls"] == "TLSv1.3") << (*recebida)["tls"];
    } else {
        EXPECT_TRUE((*recebida)["tls"].is_null());
    }
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Casos, EnviarSmtp, ::testing::ValuesIn(kCasosSmtp),
                         [](const auto& info) { return std::string(info.param.nome); });

// --- the message as it arrives ------------------------------------------------

class Mime : public ::testing::Test {
protected:
    // Each test gets a folder named after itself, so attachments of different tests cannot
    // overwrite one another.
    void SetUp() override {
        anexos = S().pasta / NomeDoTeste();
        fs::create_directories(anexos);
        xml = (anexos / "NFe-123.xml").string();
        pdf = (anexos / "relatório de revisão.pdf").string();
        // CRLF line ends and a line with a lone dot, which ends the message in SMTP when sent
        // unescaped, check that the attachment comes through unchanged.
        GravarArquivo(xml, "<?xml version=\"1.0\"?>\r\n<NFe>\r\n.\r\n</NFe>\r\n");
        std::string binario;
        // 3000 bytes make eleven full runs of 0 to 255 (2816 bytes) and then 0 to 183, so NUL, CR,
        // LF and bytes above 127 all occur. Any treatment as text would alter them.
        for (int i = 0; i < 3000; ++i) binario += static_cast<char>(i % 256);
        GravarArquivo(pdf, binario);
    }

    fs::path anexos;
    std::string xml, pdf;
};

TEST_F(Mime, ChegaComDestinatariosAssuntoCorpoEAnexos) {
    std::string assunto = NomeDoTeste() + " — Nota fiscal nº 123, emissão de março, ação e atenção";
    MailMessage m = Mensagem(assunto);
    // The quotes inside the second name must be escaped in the header, as the expected To value
    // shows.
    m.Recipients = {{"cliente@exemplo.com", "José da Silva"}, {"outro@exemplo.com", "Compras \"Matriz\""}};
    m.CCList = {{"copia@exemplo.com", ""}};
    m.BccList = {{"oculto@exemplo.com", ""}};
    // The lone dot in the body would cut the message short if the sender did not double it on the
    // wire.
    m.Body = {"Olá,", ".", "segue a nota fiscal eletrônica."};
    // Attachment, text, attachment: the mixed order lets the checks on the parts show that the
    // order of adding is kept.
    m.AddAttachment(xml);
    m.AddText("Texto em linha");
    m.AddAttachment(pdf);

    TEmailVeskObject email;
    email.SSLIOHandler.caFile = S().caFile;
    ASSERT_TRUE(email.Enviar("127.0.0.1", kUsuario, kSenha, S().Porta("starttls"), true, m, 5, true))
        << email.MensagemErro;
    auto r = S().MensagemComAssunto(assunto);
    ASSERT_TRUE(r.has_value());

    // The envelope holds To, then Cc, then Bcc. The hidden recipient has to be here to get the
    // message, though no header names it.
    EXPECT_EQ((*r)["para"], json::array({"cliente@exemplo.com", "outro@exemplo.com", "copia@exemplo.com",
                                         "oculto@exemplo.com"}));
    EXPECT_EQ((*r)["cabecalhos"]["To"],
              "José da Silva <cliente@exemplo.com>, \"Compras \\\"Matriz\\\"\" <outro@exemplo.com>");
    EXPECT_EQ((*r)["cabecalhos"]["Cc"], "copia@exemplo.com");
    EXPECT_EQ((*r)["cabecalhos"]["From"], "Concessionária Teste <loja@concessionaria.com.br>");
    std::string bruto = (*r)["bruto"];
    EXPECT_EQ(bruto.find("oculto@exemplo.com"), std::string::npos) << "Bcc must stay out of the headers";
    // The subject has characters outside ASCII, so it must travel as a base64 encoded word.
    EXPECT_NE(bruto.find("Subject: =?UTF-8?B?"), std::string::npos);

    EXPECT_EQ((*r)["tipo"], "multipart/mixed");
    std::string corpo = (*r)["corpo"];
    // Body lines are joined with CRLF, with none after the last.
    EXPECT_EQ(corpo, "Olá,\r\n.\r\nsegue a nota fiscal eletrônica.");

    const json& partes = (*r)["partes"];
    // The body is recorded apart in "corpo", so the three parts are the two attachments and the
    // inline text. The check stops the test on another count, since the parts are indexed next.
    ASSERT_EQ(partes.size(), 3u);
    EXPECT_EQ(partes[0]["arquivo"], "NFe-123.xml");
    EXPECT_EQ(partes[0]["tipo"], "application/xml");
    EXPECT_EQ(partes[0]["disposicao"], "attachment");
    EXPECT_EQ(kdt::Base64Decode(partes[0]["dados"].get<std::string>()), LerArquivo(xml));
    EXPECT_EQ(partes[1]["tipo"], "text/plain");
    EXPECT_EQ(partes[1]["disposicao"], "inline");
    EXPECT_EQ(kdt::Base64Decode(partes[1]["dados"].get<std::string>()), "Texto em linha");
    EXPECT_EQ(partes[2]["arquivo"], "relatório de revisão.pdf");
    EXPECT_EQ(partes[2]["tipo"], "application/pdf");
    EXPECT_EQ(kdt::Base64Decode(partes[2]["dados"].get<std::string>()), LerArquivo(pdf));
}

// A missing file is accepted when it is attached and noticed only by Enviar, which must fail with
// the file's name in the error and deliver nothing, not even the message without the attachment.
TEST_F(Mime, AnexoQueNaoSeLeFalhaSemEnviar) {
    MailMessage m = Mensagem(NomeDoTeste());
    m.AddAttachment((anexos / "nao-existe.pdf").string());
    TEmailVeskObject email;
    EXPECT_FALSE(email.Enviar("127.0.0.1", "", "", S().Porta("simples"), false, m, 5, false));
    EXPECT_EQ(email.MensagemErro.rfind("Erro ao enviar e-mail: ", 0), 0u) << email.MensagemErro;
    EXPECT_NE(email.MensagemErro.find("nao-existe.pdf"), std::string::npos) << email.MensagemErro;
    EXPECT_FALSE(S().MensagemComAssunto(NomeDoTeste()).has_value());
}

TEST_F(Mime, EnderecoComQuebraDeLinhaERecusadoSemEnviar) {
    MailMessage m = Mensagem(NomeDoTeste());
    // CR LF ends an SMTP command, so this text put unchecked into RCPT TO would become two
    // commands and add a second recipient. The whole message must be refused.
    m.Recipients = {{"cliente@exemplo.com>\r\nRCPT TO:<intruso@exemplo.com", ""}};
    TEmailVeskObject email;
    EXPECT_FALSE(email.Enviar("127.0.0.1", "", "", S().Porta("simples"), false, m, 5, false));
    EXPECT_EQ(email.MensagemErro.rfind("Erro ao enviar e-mail: Endereço de destinatário inválido", 0), 0u)
        << email.MensagemErro;
    EXPECT_FALSE(S().MensagemComAssunto(NomeDoTeste()).has_value());
}

// The inline text has no path and is skipped; the paths keep their order. They need not exist, as
// nothing is opened.
TEST(Anexos, ObterCaminhoDosAnexosArrayListaSoOsArquivosEmOrdem) {
    MailMessage m;
    m.AddAttachment("/dados/NFe-1.xml");
    m.AddText("Texto em linha");
    m.AddAttachment("/dados/DANFE-1.pdf");
    EXPECT_EQ(TEmailVeskObject::ObterCaminhoDosAnexosArray(m),
              (std::vector<std::string>{"/dados/NFe-1.xml", "/dados/DANFE-1.pdf"}));
}

TEST(Enderecos, ListaSeparadaPorVirgulaOuPontoEVirgula) {
    const struct {
        const char* lista;
        std::vector<std::string> enderecos;
    } casos[] = {
        {"a@x.com", {"a@x.com"}},
        {" a@x.com ; b@y.com,c@z.com ", {"a@x.com", "b@y.com", "c@z.com"}},
        {"a@x.com;;  ,b@y.com;", {"a@x.com", "b@y.com"}},
        {"\tc@z.com\r\n", {"c@z.com"}},
        {"", {}},
        {" ; , ", {}},
    };
    for (const auto& c : casos) {
        std::vector<std::string> lidos;
        for (const dms::net::MailAddress& a : dms::net::ParseAddressList(c.lista)) {
            EXPECT_TRUE(a.Name.empty()) << c.lista;
            lidos.push_back(a.Address);
        }
        EXPECT_EQ(lidos, c.enderecos) << c.lista;
    }
}

// --- Enviar365: the maker's API for OAuth2 branches, else SMTP ---------------

struct CasoApi {
    const char* nome;
    int empresa;       // 0: the API is not asked; else a number of this case alone, to tell
                       // its requests apart
    int revenda;       // the test API: 1 sends, 2 does not use OAuth2, 3 HTTP 500,
                       // 4 {"Sucesso": false, ...}, 5 "false"
    bool apiFora;      // the API's address has nobody listening
    const char* usuario;
    const char* senha;
    bool enviado;
    const char* via;   // "smtp", "api" or "" (nothing sent)
    // Checked even when the message was sent: a fallback to SMTP can succeed and still leave the
    // API's error behind.
    const char* erro;  // start of MensagemErro; "" for none
};

// SMTP is used when the company is 0, the branch does not use OAuth2, or the API cannot be
// reached. Once the API has said the branch uses OAuth2, a refusal to send is final: nothing goes
// out by SMTP.
const CasoApi kCasosApi[] = {
    {"EmpresaZeroVaiDiretoAoSmtp", 0, 1, false, kUsuario, kSenha, true, "smtp", ""},
    {"RevendaSemOAuth2UsaSmtp", 101, 2, false, kUsuario, kSenha, true, "smtp", ""},
    {"ApiForaDoArUsaSmtp", 102, 1, true, kUsuario, kSenha, true, "smtp",
     "Erro ao buscar parâmetro: Failed to connect to 127.0.0.1"},
    {"EnviaPelaApi", 103, 1, false, kUsuario, kSenha, true, "api", ""},
    {"ApiRecusaComErroHttp", 104, 3, false, kUsuario, kSenha, false, "",
     "Erro ao enviar e-mail: HTTP 500: Token OAuth2 expirado"},
    {"ApiRecusaComSucessoFalso", 105, 4, false, kUsuario, kSenha, false, "",
     "Erro ao enviar e-mail: o envio foi recusado pela API: Caixa de correio bloqueada"},
    {"ApiRecusaComFalse", 106, 5, false, kUsuario, kSenha, false, "",
     "Erro ao enviar e-mail: o envio foi recusado pela API: false"},
    {"SmtpComLoginRecusado", 107, 2, false, kUsuario, "senha-errada", false, "",
     "Erro ao enviar e-mail: 535 5.7.8 Authentication credentials invalid"},
    // The SMTP path always logs in: blank credentials are offered to the
    // server (which refuses them) instead of sending without a login.
    {"SmtpSemSenhaAindaAutentica", 108, 2, false, kUsuario, "", false, "",
     "Erro ao enviar e-mail: 535 5.7.8 Authentication credentials invalid"},
    {"SmtpSemUsuarioNemSenhaAindaAutentica", 0, 1, false, "", "", false, "",
     "Erro ao enviar e-mail: 535 5.7.8 Authentication credentials invalid"},
};

void PrintTo(const CasoApi& c, std::ostream* os) { *os << c.nome; }

class Enviar365 : public ::testing::TestWithParam<CasoApi> {};

TEST_P(Enviar365, EscolheOCaminhoELeAResposta) {
    const CasoApi& c = GetParam();
    const int empresa = c.empresa;
    const std::string assunto = NomeDoTeste();
    // The base address ends with a slash, and the routes checked below follow it directly.
    const std::string api = "http://127.0.0.1:" + std::to_string(c.apiFora ? PortaFechada() : S().Porta("http")) + "/api/";

    fs::path pasta = S().pasta / assunto;
    // The subject contains slashes, so several levels have to be created.
    fs::create_directories(pasta);
    std::string xml = (pasta / "NFe-9.xml").string(), pdf = (pasta / "DANFE-9.pdf").string();
    GravarArquivo(xml, "<NFe/>");
    GravarArquivo(pdf, "%PDF-1.4");
    MailMessage m = Mensagem(assunto);
    // A second recipient shows how the API request joins addresses: with a comma and a space,
    // without the names.
    m.Recipients.push_back({"outro@exemplo.com", "Outro"});
    m.AddAttachment(xml);
    m.AddText("Texto em linha");
    m.AddAttachment(pdf);

    TEmailVeskObject email;
    email.SSLIOHandler.caFile = S().caFile;
    // No security setting is passed, so the SMTP path has to choose STARTTLS by itself; the port
    // given is that server's.
    bool ok = email.Enviar365("127.0.0.1", c.usuario, c.senha, S().Porta("starttls"), m, 5, empresa, c.revenda, api);

    EXPECT_EQ(ok, c.enviado) << email.MensagemErro;
    if (*c.erro) {
        EXPECT_EQ(email.MensagemErro.rfind(c.erro, 0), 0u) << email.MensagemErro;
    } else {
        EXPECT_EQ(email.MensagemErro, "");
    }

    // The folder holds the requests of all cases, and the first request carries no subject, so the
    // company number picks out this case's own.
    std::vector<json> pedidos;
    for (auto& p : S().Recebidos("api"))
        if (p["corpo"]["Empresa"] == empresa) pedidos.push_back(p);
    auto smtp = S().MensagemComAssunto(assunto);
    EXPECT_EQ(smtp.has_value(), std::string(c.via) == "smtp");
    if (smtp) {
        EXPECT_TRUE((*smtp)["tls"].is_string()) << "SMTP path must use STARTTLS";
    }

    // With company 0 the API must not be asked, and with its address closed no request can arrive.
    if (empresa == 0 || c.apiFora) {
        EXPECT_TRUE(pedidos.empty());
        return;
    }
    ASSERT_FALSE(pedidos.empty());
    EXPECT_EQ(pedidos[0]["rota"], "/api/Geral/EmailNFeOAuth2/NFeUsaMicrosoftOAuth2");
    EXPECT_EQ(pedidos[0]["tipo"], "application/json");
    // Compared as JSON values, so field order does not matter here; the Json test below covers the
    // exact text.
    EXPECT_EQ(pedidos[0]["corpo"], (json{{"Empresa", empresa}, {"Revenda", c.revenda}}));
    // The answer that the branch does not use OAuth2 ends the talk with the API after one request.
    if (c.revenda == 2) {
        EXPECT_EQ(pedidos.size(), 1u);
        return;
    }
    // Exactly two requests, the question and the sending, also when the sending is refused: there
    // is no retry.
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[1]["rota"], "/api/Geral/EmailNFeOAuth2/EnviarEmail");
    // The inline text appears nowhere in the request. Mensagem is the list of body lines and
    // Anexos holds the file paths, not their contents.
    EXPECT_EQ(pedidos[1]["corpo"], (json{{"Empresa", empresa},
                                         {"Revenda", c.revenda},
                                         {"Destinatario", "cliente@exemplo.com, outro@exemplo.com"},
                                         {"Assunto", assunto},
                                         {"Mensagem", {"Olá,", "segue o documento."}},
                                         {"Anexos", {xml, pdf}}}));
}

INSTANTIATE_TEST_SUITE_P(Casos, Enviar365, ::testing::ValuesIn(kCasosApi),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST(Json, CorposDosPedidosComOsNomesDosCampos) {
    dms::TRevenda r;
    r.Empresa = 1;
    r.Revenda = 2;
    // Compared as raw text, which fixes the field order and the absence of spaces.
    EXPECT_EQ(r.ToJson(), R"({"Empresa":1,"Revenda":2})");
    // The fields in the order of the request's definition, the branch's first.
    dms::TEmailMicrosoft2 e;
    e.Empresa = 1;
    e.Revenda = 2;
    e.Destinatario = "a@exemplo.com";
    e.Assunto = "NF-e";
    e.Mensagem = {"Olá"};
    e.Anexos = {"/x.xml"};
    // Accented text stays as UTF-8 and is not turned into escape sequences.
    EXPECT_EQ(e.ToJson(),
              R"({"Empresa":1,"Revenda":2,"Destinatario":"a@exemplo.com","Assunto":"NF-e","Mensagem":["Olá"],)"
              R"("Anexos":["/x.xml"]})");
    TEmailVeskObject email;
    email.MensagemErro = "Erro ao enviar e-mail: x";
    // MensagemErro is the only field written; settings such as the CA file stay out of the JSON.
    EXPECT_EQ(json::parse(email.ToJson()), (json{{"MensagemErro", "Erro ao enviar e-mail: x"}}));
}

}  // namespace
