// The NFS-e cancellation and the GM sale notice of the NF-e module over the
// wire: the municipal user and password, a cancellation reaching a municipal
// service on loopback over HTTPS, and the sale-notice file compared byte by
// byte with hand-built records.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/net/tls_options.h"
#include "dms/testing/esquema_xml.h"
#include "dms/testing/registro_fixo.h"
#include "kdt/base64.h"
#include "kdt/cipher.h"
#include "modulo_nfe_suite.h"

namespace {

using Json = nlohmann::json;
using dms::testing::kNfe;

// A municipal NFS-e service on loopback over HTTPS: the test authority's
// server certificate, a client certificate of that authority required. It
// records each request and answers with the XML set.
class ServicoMunicipal {
public:
    // One request as received: the request line and headers in their original case, without the
    // blank line, and the body after it.
    struct Pedido {
        std::string cabecalhos;
        std::string corpo;
    };

    // The members are set up in a fixed order, certificates, socket, port, thread, because the
    // thread uses the context and the listening socket as soon as it starts.
    ServicoMunicipal() {
        const auto& c = dms::testing::Certificados();
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (!ctx_ || SSL_CTX_use_certificate_file(ctx_, c.servidorCert.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, c.servidorChave.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_load_verify_locations(ctx_, c.ca.c_str(), nullptr) != 1)
            throw std::runtime_error("TLS do serviço municipal");
        // The second flag makes the handshake fail when the client sends no certificate. With
        // SSL_VERIFY_PEER alone such a client would be let in.
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port asked for is 0 and the system picks a free one. The getsockname call
        // below reads back which.
        sockaddr_in e{};
        e.sin_family = AF_INET;
        e.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(escuta_, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0 || ::listen(escuta_, 8) != 0)
            throw std::runtime_error("bind/listen");
        socklen_t n = sizeof e;
        ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&e), &n);
        porta_ = ntohs(e.sin_port);
        // Clients are served one after another on this single thread; a second one waits in the
        // listen queue.
        laco_ = std::thread([this] {
            for (;;) {
                const int cliente = ::accept(escuta_, nullptr, nullptr);
                // The way out of the loop: once the destructor shuts the listening socket down,
                // accept fails and the thread ends.
                if (cliente < 0) return;
                Atende(cliente);
                ::close(cliente);
            }
        });
    }
    ~ServicoMunicipal() {
        ::shutdown(escuta_, SHUT_RDWR);
        ::close(escuta_);
        // Must stay between closing the socket and freeing the context. Before the close it would
        // wait for ever in accept, and after the free a request still being served would use a
        // dead context.
        laco_.join();
        SSL_CTX_free(ctx_);
    }
    std::string Url(const std::string& caminho) const {
        return "https://localhost:" + std::to_string(porta_) + caminho;
    }
    // Stays in force for all later requests until it is replaced, so a test sets it before the
    // call it is meant for.
    void Responde(std::string xml) {
        std::lock_guard t(trava_);
        resposta_ = std::move(xml);
    }
    // Returns a copy taken under the lock, which the caller may read while the thread goes on
    // recording.
    std::vector<Pedido> Pedidos() {
        std::lock_guard t(trava_);
        return pedidos_;
    }
    // Forgets the requests but keeps the answer, so that the next check can again expect exactly
    // one request.
    void Limpa() {
        std::lock_guard t(trava_);
        pedidos_.clear();
    }

private:
    // Reads one request, records it and answers with the XML set. A client that fails the
    // handshake or breaks off before the blank line leaves no record.
    void Atende(int cliente) {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, cliente);
        if (SSL_accept(ssl) == 1) {
            std::string dados;
            char buf[8192];
            std::size_t fim = std::string::npos;
            // A read may bring any part of the request, so the pieces are gathered until the blank
            // line that ends the headers is found.
            while ((fim = dados.find("\r\n\r\n")) == std::string::npos) {
                const int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                dados.append(buf, static_cast<std::size_t>(n));
            }
            if (fim != std::string::npos) {
                std::size_t tamanho = 0;
                std::string cab = dados.substr(0, fim);
                // Header names may come in any case. Only this copy is lowered for the search; the
                // recorded headers stay as sent.
                for (char& ch : cab) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                // The name with its colon is 15 characters long, and stoul skips the blank after
                // it and stops at the line end. Without the header the length stays 0 and no more
                // is read.
                if (const auto p = cab.find("content-length:"); p != std::string::npos)
                    tamanho = std::stoul(cab.substr(p + 15));
                // The 4 is the CR LF CR LF between headers and body. With headers of 200 bytes and
                // a length of 50, reading goes on until 254 bytes are there.
                while (dados.size() < fim + 4 + tamanho) {
                    const int n = SSL_read(ssl, buf, sizeof buf);
                    if (n <= 0) break;
                    dados.append(buf, static_cast<std::size_t>(n));
                }
                std::string resposta;
                {
                    // Held only while the request is stored and the answer copied, not during the
                    // slow write to the network.
                    std::lock_guard t(trava_);
                    // Recorded before the answer is sent, so a client that has its answer is sure
                    // to find its request in Pedidos.
                    pedidos_.push_back({dados.substr(0, fim), dados.substr(fim + 4)});
                    resposta = resposta_;
                }
                // The length is counted in bytes, as the header demands, which matters for
                // accented text in UTF-8.
                const std::string http = "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\n"
                                         "Content-Length: " +
                                         std::to_string(resposta.size()) + "\r\nConnection: close\r\n\r\n" + resposta;
                SSL_write(ssl, http.data(), static_cast<int>(http.size()));
            }
        } else {
            // OpenSSL keeps its errors in a queue for each thread. Left there, this failure could
            // be taken for an error of the next client's connection.
            ERR_clear_error();
        }
        SSL_shutdown(ssl);
        // Does not close the socket, which was only lent with SSL_set_fd; the accept loop closes
        // it afterwards.
        SSL_free(ssl);
    }

    SSL_CTX* ctx_ = nullptr;
    int escuta_ = -1;
    int porta_ = 0;
    std::thread laco_;
    // Guards resposta_ and pedidos_, the two members used both by the service thread and by the
    // test.
    std::mutex trava_;
    std::string resposta_;
    std::vector<Pedido> pedidos_;
};

// Text of the first element with this name, without attributes. An element that is there but empty
// gives "", while a missing one gives "<ausente>", so the tests can tell the two apart. For
// "<Numero></Numero>" the text starts at 8 and is 8 - 0 - 6 - 2 = 0 characters long.
std::string Tag(const std::string& xml, const std::string& nome) {
    const auto a = xml.find("<" + nome + ">");
    const auto b = xml.find("</" + nome + ">");
    if (a == std::string::npos || b == std::string::npos) return "<ausente>";
    return xml.substr(a + nome.size() + 2, b - a - nome.size() - 2);
}

class NfseTest : public dms::testing::ModuloNfeSuite {
protected:
    // The rows are prepared once for the whole suite. Invoice 5401 has a long access key, a
    // protocol and the reason code 2, which has a text in the reason table. Invoice 5402 has a key
    // of six characters, no protocol and a free text where the code would be.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& banco) {
            RunStatements(
                banco,
                {
                    "INSERT INTO FAT_CLIENTE (CLIENTE, NOME, FISJUR, CEP_ENTREGA) VALUES (5400, 'Revenda Demo', 'J', "
                    "30130000)",
                    "INSERT INTO FAT_CLIENTE (CLIENTE, NOME, FISJUR, CEP_ENTREGA) VALUES (5409, 'Sem Cep', 'J', "
                    "99999998)",
                    "INSERT INTO GER_MOTIVO_CAN_NFSE (CODIGO, DESCRICAO) VALUES (2, 'Serviço não prestado')",
                    "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                    "TIPO_TRANSACAO, CONTADOR, NFSE_CHAVE_ACESSO, NFE_PROTOCOLO_EMISSAO, NFE_JUSTIFICA_CANCEL, "
                    "DTA_ENTRADA_SAIDA) VALUES (1, 1, 5401, 'NFS', 'T54', 0, "
                    "'3106200NFSE0000000000012345XYZ', 'PROT-5401', '2', '2026-06-10')",
                    "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                    "TIPO_TRANSACAO, CONTADOR, NFSE_CHAVE_ACESSO, NFE_JUSTIFICA_CANCEL, DTA_ENTRADA_SAIDA) VALUES "
                    "(1, 1, 5402, 'NFS', 'T54', 0, '310620', 'motivo livre', '2026-06-11')",
                });
        });
    }

    // The server deciphers the stored passwords with the process's key.
    void SetUp() override {
        // Set before the base class prepares the test, and needed by the tests too: they store
        // passwords with kdt::Cript, which must use the same key as the server.
        kdt::SetCipherKey("chave de teste");
        ModuloNfeSuite::SetUp();
    }
    void TearDown() override {
        ModuloNfeSuite::TearDown();
        // Comes after the base class has finished, so the key stays in place for as long as the
        // test's session may need it.
        kdt::SetCipherKey("");
    }

    // Branch 1 of company 1 cancels at service, with its own customer
    // record in Belo Horizonte.
    void ConfiguraRevenda(const std::string& url, const std::string& layout = "DMS-XML") {
        // Writes the whole set of branch values each time, so a test that wants one of them
        // different must change it after this call. Both passwords are stored enciphered, as the
        // server expects to decipher them.
        Dml("update GER_REVENDA set CLIENTE = 5400, NFE_CERTIFICADO = 'CERTIFICADO DEMO', INSC_MUNICIPAL = "
            "'1234567', NFE_SERVICO_URL_SAIDA = 'https://nfse.example/emitir', NFE_SERVICO_URL_CANCEL = '" +
            url + "', NFSE_MODELO_LAYOUT = '" + layout +
            "', NFSE_EMPRESA_SERVICO = 'PBH', NFS_AEDF = 'AEDF-77', USUARIO_NFSE = 'usuario.pbh', SENHA_NFSE = '" +
            kdt::Cript("senha-municipal") + "', PATH_CERTIFICADO = '" + dms::testing::Certificados().clientePfx +
            "', PASSWORD_CERTIFICADO = '" + kdt::Cript(dms::testing::CertificadosTeste::SenhaCliente()) +
            "' where EMPRESA = 1 and REVENDA = 1");
    }

    dms::client::CallResult Cancela(int nota) {
        // In this call the description is parameter 0 and the status parameter 1. Both start with
        // a text of their own, so a value that was never written would be noticed.
        return c->Call(kNfe, "CancelaNFSe", {"descrição antes", "status antes", "NFS", "T54", nota, 0});
    }
};

// Takes away one source after another to show the order in which they are tried. User: the
// branch's NFS-e user, then the CPF of the user, then the branch's CNPJ. Password: the branch's,
// then its AEDF, then the user's own.
TEST_F(NfseTest, UsuarioESenhaDoServicoMunicipal) {
    // Read from the database and not written out, because it is the expected user name once
    // nothing else is filled in.
    const std::string cnpj =
        SqlText(*c, "select CNPJ from GER_REVENDA where EMPRESA = 1 and REVENDA = 2").get<std::string>();
    struct Caso {
        const char* nome;
        std::string usuarioNfse, cpf, senhaNfse, aedf, senhaUsuario;
        std::string usuario, senha;
    };
    const std::string cifradaRevenda = kdt::Cript("da-revenda");
    const std::string cifradaUsuario = kdt::Cript("do-usuario");
    // The AEDF text is expected back exactly as stored, unlike the other two passwords, which come
    // back deciphered. The first case fills all the sources, so it shows that the branch's values
    // win over the user's.
    const std::vector<Caso> casos{
        {"usuário e senha da revenda", "usuario.pbh", "11122233344", cifradaRevenda, "AEDF-1", cifradaUsuario,
         "usuario.pbh", "da-revenda"},
        {"CPF do usuário, AEDF como gravada", "", "11122233344", "", "k1:nao-decifra", cifradaUsuario, "11122233344",
         "k1:nao-decifra"},
        {"CNPJ da revenda, senha do usuário", "", "", "", "", cifradaUsuario, cnpj, "do-usuario"},
        {"nada informado", "", "", "", "", "", cnpj, ""},
    };
    // An empty text becomes SQL null and anything else a quoted literal. Quotes inside the text
    // are not doubled, so the case values must not contain one.
    const auto valor = [](const std::string& v) { return v.empty() ? std::string("null") : "'" + v + "'"; };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Sources of both the branch and the user are rewritten for each case, so nothing of the
        // case before remains.
        Dml("update GER_REVENDA set USUARIO_NFSE = " + valor(caso.usuarioNfse) + ", SENHA_NFSE = " +
            valor(caso.senhaNfse) + ", NFS_AEDF = " + valor(caso.aedf) + " where EMPRESA = 1 and REVENDA = 2");
        Dml("update GER_USUARIO set CPF = " + valor(caso.cpf) + ", NFE_SERVICO_SENHA_ACESSO = " +
            valor(caso.senhaUsuario) + " where USUARIO = 2");
        // Company 1, branch 2, user 2: the same rows that the two updates changed. The answers are
        // parameters 3 and 4.
        const auto r = c->Call(kNfe, "CarregaUsuarioSenha", {1, 2, 2, "antes", "antes"});
        EXPECT_EQ(r.params[3], caso.usuario);
        EXPECT_EQ(r.params[4], caso.senha);
    }
}

TEST_F(NfseTest, CancelamentoChegaAoServicoMunicipal) {
    // Lets the module's HTTPS client accept the certificate of the local service, which the test
    // authority issued.
    dms::net::SetDefaultCaFile(dms::testing::Certificados().ca);
    ServicoMunicipal servico;
    // Possible only once the service is running, because its address contains the port chosen at
    // start.
    ConfiguraRevenda(servico.Url("/nfse/cancelar"));
    servico.Responde("<?xml version=\"1.0\"?><RetornoCancelamentoNFSe><Status>101</Status>"
                     "<Descricao>NFS-e cancelada</Descricao></RetornoCancelamentoNFSe>");

    auto r = Cancela(5401);
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[0], "NFS-e cancelada");
    EXPECT_EQ(r.params[1], "101");
    auto pedidos = servico.Pedidos();
    // Fatal, since the first request is used by reference below. It also proves that the
    // cancellation was sent once and not repeated.
    ASSERT_EQ(pedidos.size(), 1u);
    const std::string& corpo = pedidos[0].corpo;
    EXPECT_NE(pedidos[0].cabecalhos.find("POST /nfse/cancelar "), std::string::npos);
    // User and deciphered password travel together in the Basic authorization header, encoded in
    // Base64.
    const std::string basic = "Basic " + kdt::Base64Encode("usuario.pbh:senha-municipal");
    EXPECT_NE(pedidos[0].cabecalhos.find(basic), std::string::npos);
    // The password may appear in that header only, not in the XML.
    EXPECT_EQ(corpo.find("senha-municipal"), std::string::npos);
    // What the XML must hold, field by field. The number is cut out of the access key: the first
    // seven characters and the closing "XYZ" are gone. The invoice stores only the reason code 2;
    // its text comes from the reason table and fills Motivo, Justificativa and Observacao alike.
    const std::vector<std::pair<const char*, std::string>> campos{
        {"Layout", "DMS-XML"},
        {"CodigoMunicipio", "3106200"},
        {"EmpresaServico", "PBH"},
        {"Cnpj", SqlText(*c, "select CNPJ from GER_REVENDA where EMPRESA = 1 and REVENDA = 1").get<std::string>()},
        {"InscricaoMunicipal", "1234567"},
        {"Certificado", "CERTIFICADO DEMO"},
        {"Aedf", "AEDF-77"},
        {"Numero", "NFSE0000000000012345"},
        {"Serie", "NFS"},
        {"ProtocoloEmissao", "PROT-5401"},
        {"DataEmissao", "2026-06-10"},
        {"UrlEmissao", "https://nfse.example/emitir"},
        {"CodigoMotivo", "2"},
        {"Motivo", "Serviço não prestado"},
        {"Justificativa", "Serviço não prestado"},
        {"Observacao", "Serviço não prestado"},
    };
    for (const auto& [tag, esperado] : campos) EXPECT_EQ(Tag(corpo, tag), esperado) << tag;

    // A refusal of the service comes back as its status; a key shorter than
    // 8 characters sends no number, a reason code that is no number no text.
    servico.Limpa();
    // Set before the call, as the service sends whatever answer it holds at that moment.
    servico.Responde("<RetornoCancelamentoNFSe><Status>222</Status><Descricao>NFS-e já cancelada</Descricao>"
                     "</RetornoCancelamentoNFSe>");
    r = Cancela(5402);
    // The service did answer, yet the result is false: 222 counts as a refusal, where 101 above
    // meant cancelled. Its status and text are passed on unchanged.
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[1], "222");
    EXPECT_EQ(r.params[0], "NFS-e já cancelada");
    pedidos = servico.Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    // Empty and not "<ausente>": the element is still sent, only without content.
    EXPECT_EQ(Tag(pedidos[0].corpo, "Numero"), "");
    // The free text stands in the place of the code. It matches no entry of the reason table, so
    // Motivo stays empty.
    EXPECT_EQ(Tag(pedidos[0].corpo, "CodigoMotivo"), "motivo livre");
    EXPECT_EQ(Tag(pedidos[0].corpo, "Motivo"), "");

    // An answer without status is the library's failure.
    servico.Limpa();
    // The request itself succeeds with HTTP 200 here. It is the body that can't be used, and that
    // has its own status, 9003.
    servico.Responde("não é XML");
    r = Cancela(5401);
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[1], "9003");
}

// Three settings stop the cancellation before a request is made, and a fourth lets the call start
// but fail. In all four the client gets false with a status and no exception.
TEST_F(NfseTest, CancelamentoQueNaoPodeSerTentadoRespondeFalso) {
    dms::net::SetDefaultCaFile(dms::testing::Certificados().ca);
    ServicoMunicipal servico;
    struct Caso {
        const char* nome;
        int cliente;
        std::string layout, url;
        std::string status, descricao;
    };
    const std::vector<Caso> casos{
        // Every branch value empty: no address to post to.
        {"revenda sem CEP conhecido", 5409, "DMS-XML", servico.Url("/nfse/cancelar"), "9002",
         "Endereço de cancelamento da NFS-e não informado."},
        {"layout desconhecido", 5400, "ABRASF", servico.Url("/nfse/cancelar"), "9001",
         "Layout de NFS-e não suportado: [ABRASF]."},
        {"sem endereço de cancelamento", 5400, "DMS-XML", "", "9002",
         "Endereço de cancelamento da NFS-e não informado."},
    };
    // Each round first writes a complete configuration, so the cases don't depend on their order.
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ConfiguraRevenda(caso.url, caso.layout);
        // Must follow ConfiguraRevenda, which always writes customer 5400.
        Dml("update GER_REVENDA set CLIENTE = " + std::to_string(caso.cliente) +
            " where EMPRESA = 1 and REVENDA = 1");
        const auto r = Cancela(5401);
        EXPECT_EQ(r.result, false);
        EXPECT_EQ(r.params[1], caso.status);
        EXPECT_EQ(r.params[0], caso.descricao);
    }
    // Proves that the three refusals came from the module itself. Checked here, before the last
    // part of the test makes a real attempt to connect.
    EXPECT_TRUE(servico.Pedidos().empty());
    // A service that does not know the client's certificate is a failure of
    // the call, not a cancellation.
    ConfiguraRevenda(servico.Url("/nfse/cancelar"));
    // Without a certificate file the client has nothing to present, and the service demands one in
    // the handshake.
    Dml("update GER_REVENDA set PATH_CERTIFICADO = null where EMPRESA = 1 and REVENDA = 1");
    const auto r = Cancela(5401);
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[1], "9000");
    // The description of the failure goes back to the client and must not carry the password with
    // it.
    EXPECT_EQ(r.params[0].get<std::string>().find("senha-municipal"), std::string::npos);
}

// A record as the file holds it: 700 characters and CR LF.
struct Linha : dms::testing::Linha {
    Linha() : dms::testing::Linha(700) {}
    // Replaces the base method only to return this type. A chain of calls then ends in the Texto
    // below, which adds CR LF, and not in the base one. Columns count from 1 and both ends are
    // included, so 1 to 8 holds eight characters.
    Linha& Em(std::size_t de, std::size_t ate, const std::string& texto) {
        dms::testing::Linha::Em(de, ate, texto);
        return *this;
    }
    std::string Texto() const { return dms::testing::Linha::Texto() + "\r\n"; }
};

std::string Pad(const std::string& s, std::size_t n) { return dms::testing::Preenche(s, n); }

// The fixed first part of an insert. Each use adds one list of values, which must follow this
// order of columns.
const char* const kVeiculos =
    "INSERT INTO VEI_VEICULO (EMPRESA, VEICULO, NOVO_USADO, TIPO_TRANSACAO_NFSAIDA, EMPRESA_VENDEDOR_VEICULO, "
    "REVENDA_VENDEDOR_VEICULO, VENDEDOR_VEICULO, NUMERO_NOTA_NFENTRADA, DTA_ENTRADA, CHASSI, TIPO_VEICULO) VALUES ";

class AvisoVendaTest : public dms::testing::ModuloNfeSuite {
protected:
    // Prepares five vehicles once for the suite. 5411 is sold to an individual and 5412 to a
    // company that traded in a Ford; 5413 is used, 5414 leaves by a transfer, and 5415 has a
    // notice row without a type of use. The tests change some notice rows, and those changes last
    // for the rest of the suite.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& banco) {
            RunStatements(
                banco,
                {
                    "UPDATE OR INSERT INTO GMC_PARAMETRO (EMPRESA, REVENDA, DIR_SAIDA_CONNECT, NUMERO_DN) VALUES "
                    "(1, 1, '/gmconnect/saida/', '654321') MATCHING (EMPRESA, REVENDA)",
                    "INSERT INTO FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, "
                    "SUBTIPO_TRANSACAO) VALUES (1, 'V54', 'VENDA VEICULO GM', 'S', 'N')",
                    "INSERT INTO FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, "
                    "SUBTIPO_TRANSACAO) VALUES (1, 'X54', 'TRANSFERENCIA GM', 'S', 'T')",
                    "INSERT INTO FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, COD_GM) VALUES (1, 1, 541, "
                    "'Vendedor GM', '12')",
                    "INSERT INTO FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, COD_GM) VALUES (1, 1, 542, "
                    "'Vendedor GM Frotas', '123456')",
                    // An individual and a company.
                    "INSERT INTO FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOVIA_ENTREGA, LOGRADOURO_ENTREGA, "
                    "COMPLEMENTO_ENTREGA, BAIRRO_ENTREGA, CEP_ENTREGA, MUNICIPIO_ENTREGA, UF_ENTREGA, "
                    "TIPOVIA_COBRANCA, LOGRADOURO_COBRANCA, CEP_COBRANCA, MUNICIPIO_COBRANCA, UF_COBRANCA, "
                    "DDD_TELEFONE, TELEFONE, E_MAIL_CASA, DDD_CELULAR, CELULAR) VALUES (5411, 'José da Conceição', "
                    "'F', 1, ' Rua das Flores ', 'apto 12', 'Centro', 1310100, 'São Paulo', 'SP', 2, 'Av Paulista', "
                    "1311000, 'São Paulo', 'SP', 11, 1133334444, 'jose@example.com', 11, 999998888)",
                    "INSERT INTO FAT_PESSOA_FISICA (CLIENTE, CPF, VAL_RENDA_MENSAL, SEXO, DDD_COMERCIAL, "
                    "TELEFONE_COMERCIAL, DTA_NASCIMENTO) VALUES (5411, 12345678909, 4321.10, 'M', 11, 55556666, "
                    "'1980-02-29')",
                    "INSERT INTO FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOVIA_ENTREGA, LOGRADOURO_ENTREGA, "
                    "BAIRRO_ENTREGA, CEP_ENTREGA, MUNICIPIO_ENTREGA, UF_ENTREGA) VALUES (5412, 'Transportes Ágil "
                    "Ltda', 'J', 1, 'Rod BR 116', 'Distrito', 30130000, 'Belo Horizonte', 'MG')",
                    "INSERT INTO FAT_PESSOA_JURIDICA (CLIENTE, CGC, DTA_FUNDACAO) VALUES (5412, 11222333000181, "
                    "'2001-03-15')",
                    "INSERT INTO CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) VALUES (1, 1, 5411, 5411)",
                    "INSERT INTO CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) VALUES (1, 1, 5412, 5412)",
                    "INSERT INTO OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, USUARIO) VALUES (1, 1, 5411, 3)",
                    // The company's contact traded in a Ford.
                    "INSERT INTO VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO) VALUES (1, 1, 5412, 5412)",
                    "INSERT INTO VEI_AVALIACAO_PROPOSTA (EMPRESA, REVENDA, AVALIACAO, PROPOSTA) VALUES (1, 1, 5412, "
                    "5412)",
                    "INSERT INTO VEI_AVALIACAO (EMPRESA, AVALIACAO, MARCA, CHASSI) VALUES (1, 5412, 'FORD', "
                    "'ABCDEFGHIJKLMNOPQ')",
                    "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                    "TIPO_TRANSACAO, CONTADOR, CONTATO, DTA_ENTRADA_SAIDA, TOT_NOTA_FISCAL) VALUES (1, 1, 5411, '1', "
                    "'V54', 0, 5411, '2026-06-14', 98765.43)",
                    "INSERT INTO FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                    "TIPO_TRANSACAO, CONTADOR, CONTATO, DTA_ENTRADA_SAIDA, TOT_NOTA_FISCAL) VALUES (1, 1, 5412, '1', "
                    "'V54', 0, 5412, '2026-06-14', 9.6)",
                    std::string(kVeiculos) +
                        "(1, 5411, 'N', 'V54', 1, 1, 541, 987654321, '2026-05-02', '9BGKS48U0JG123456', 'P')",
                    std::string(kVeiculos) +
                        "(1, 5412, 'N', 'V54', 1, 1, 542, 1234, '2026-06-01', '9BG000000000C5412', 'C')",
                    std::string(kVeiculos) +
                        "(1, 5413, 'U', 'V54', 1, 1, 541, 1234, '2026-06-01', '9BG000000000U5413', 'P')",
                    std::string(kVeiculos) +
                        "(1, 5414, 'N', 'X54', 1, 1, 541, 1234, '2026-06-01', '9BG000000000X5414', 'P')",
                    std::string(kVeiculos) +
                        "(1, 5415, 'N', 'V54', 1, 1, 541, 1234, '2026-06-01', '9BGKS48U0JG654321', 'P')",
                    "INSERT INTO GMC_AVISO_VENDA (EMPRESA, VEICULO, TRANSF_CONCESSIONARIA, TIPO_VENDA, "
                    "FORMA_PAGAMENTO, TIPO_USO, VEICULO_TROCA, BONUS_FABRICA, NUMERO_LEASING, BONUS_GMCARD, "
                    "DTA_RETORNO, STATUS_RETORNO) VALUES (1, 5411, 'AB', 2, 3, 'P', 'S', 1500.50, 'LEA-77', 250, "
                    "'2026-01-01', 'OK')",
                    "INSERT INTO GMC_AVISO_VENDA (EMPRESA, VEICULO, NUMERO_NF_GMB, TIPO_VENDA, FORMA_PAGAMENTO, "
                    "TIPO_USO, VEICULO_TROCA) VALUES (1, 5412, '4567', 1, 1, 'C', 'S')",
                    "INSERT INTO GMC_AVISO_VENDA (EMPRESA, VEICULO, TIPO_USO, VEICULO_TROCA) VALUES (1, 5413, 'X', "
                    "'S')",
                    "INSERT INTO GMC_AVISO_VENDA (EMPRESA, VEICULO, TIPO_USO, VEICULO_TROCA) VALUES (1, 5414, 'X', "
                    "'S')",
                    "INSERT INTO GMC_AVISO_VENDA (EMPRESA, VEICULO, TIPO_VENDA, FORMA_PAGAMENTO, VEICULO_TROCA) "
                    "VALUES (1, 5415, 1, 1, 'N')",
                });
        });
    }

    // GravaAvisoDeVenda of a vehicle sold on its invoice: the answer, the
    // target name and the file's bytes.
    struct Aviso {
        // An empty resposta means that no problem was found; otherwise it lists the problems.
        std::string resposta, nome, arquivo;
    };
    // Takes the session as an argument, so that two threads can each call it with their own.
    static Aviso Grava(dms::client::Client& s, const std::string& veiculo, const std::string& nota,
                       const std::string& momento = "15/06/2026 14:30:05") {
        // The target name is parameter 9 and the file parameter 10, which travels as an object
        // with its bytes in Base64 under "$bytes".
        const auto r = s.Call(kNfe, "GravaAvisoDeVenda",
                              {momento, "1", "1", veiculo, nota, "0", "1", "V54", "", "antes", Json{{"$bytes", ""}}});
        const Json& bytes = r.params[10];
        std::string arquivo;
        // Bytes that are absent or can't be decoded both end as an empty text, which the tests
        // read as no file.
        if (bytes.is_object() && bytes.contains("$bytes"))
            arquivo = kdt::Base64Decode(bytes["$bytes"].get<std::string>()).value_or("");
        return {r.result.get<std::string>(), r.params[9].get<std::string>(), arquivo};
    }
    std::string Valor(const std::string& sql) {
        // Text comes back as it is and numbers as JSON writes them, so a count of 2 is compared
        // with "2".
        const Json v = SqlText(*c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
};

TEST_F(AvisoVendaTest, AvisoDePessoaFisicaByteAByte) {
    const Aviso a = Grava(*c, "5411", "5411");
    EXPECT_EQ(a.resposta, "");
    // The name is built from the moment given: "AV", the time 143005, and 166, the day of the
    // year. January to May have 31 + 28 + 31 + 30 + 31 = 151 days, and 15 June adds 15.
    EXPECT_EQ(a.nome, "/gmconnect/saida/AV143005.166");
    // Two dates stand side by side: first that of the invoice, 14 June, then that of the moment
    // passed in, 15 June. The six digits after the time are the NUMERO_DN of the branch.
    const std::string cabecalho = Linha()
                                      .Em(1, 8, "HDRAVD03")
                                      .Em(9, 16, "14062026")
                                      .Em(17, 24, "15062026")
                                      .Em(25, 30, "143005")
                                      .Em(31, 36, "654321")
                                      .Em(37, 39, "GMB")
                                      .Texto();
    // Amounts are in cents, padded with zeros: 98765.43 gives 00009876543. The seller's code 12 is
    // widened to 0012, and the ten digits of the telephone lose the first to fit nine columns. The
    // name drops the accents of its vowels but keeps the cedilla, one byte E7, while the city
    // keeps its E3. That literal is split after E7 because the next letter, "a", would otherwise
    // be read as part of the hexadecimal escape.
    const std::string detalhe = Linha()
                                    .Em(1, 3, "DAV")
                                    .Em(4, 12, "987654321")
                                    .Em(13, 29, "9BGKS48U0JG123456")
                                    .Em(30, 33, "0012")
                                    .Em(34, 36, "AB ")
                                    .Em(37, 37, "2")
                                    .Em(38, 38, "3")
                                    .Em(39, 108, Pad("Jose da Concei\xE7" "ao", 70))
                                    .Em(109, 178, Pad("1 Rua das Flores apto 12", 70))
                                    .Em(179, 206, Pad("Centro", 28))
                                    .Em(207, 214, "01310100")
                                    .Em(215, 244, Pad("S\xE3o Paulo", 30))
                                    .Em(245, 246, "SP")
                                    .Em(247, 250, "0011")
                                    .Em(251, 259, "133334444")
                                    .Em(260, 260, "F")
                                    .Em(261, 274, "00012345678909")
                                    .Em(275, 275, "P")
                                    .Em(276, 281, "005411")
                                    .Em(282, 289, "14062026")
                                    .Em(290, 300, "00009876543")
                                    .Em(301, 308, "29021980")
                                    .Em(309, 358, Pad("jose@example.com", 50))
                                    .Em(359, 369, "00000432110")
                                    .Em(370, 370, "M")
                                    .Em(371, 405, Pad("2 Av Paulista", 35))
                                    .Em(406, 413, "01311000")
                                    .Em(414, 443, Pad("S\xE3o Paulo", 30))
                                    .Em(444, 445, "SP")
                                    .Em(446, 458, "11 55556666  ")
                                    .Em(459, 471, "11 999998888 ")
                                    .Em(472, 472, "N")  // "S" without an evaluation
                                    .Em(490, 498, "000150050")
                                    .Em(499, 518, Pad("LEA-77", 20))
                                    .Em(519, 527, "000025000")
                                    .Em(578, 585, "02052026")
                                    .Texto();
    // The count of 3 includes the header and this line itself. The total is in whole units, unlike
    // the cents of the detail: 98765.43 becomes 98765.
    const std::string trailer = Linha()
                                    .Em(1, 5, "TRLAV")
                                    .Em(6, 11, "143005")
                                    .Em(12, 20, "000000003")
                                    .Em(21, 24, "0000")
                                    .Em(25, 35, "00000098765")
                                    .Texto();
    // Compares the whole file at once, so blanks in the unused columns and the line ends count as
    // well.
    EXPECT_EQ(a.arquivo, cabecalho + detalhe + trailer);
    // The notice row is marked as generated.
    EXPECT_EQ(Valor("select TIPO_USO || VEICULO_TROCA || ORIGEM_AVISO || cast(DTA_GERACAO as varchar(10)) || "
                    "coalesce(cast(DTA_RETORNO as varchar(10)), '-') || coalesce(STATUS_RETORNO, '-') from "
                    "GMC_AVISO_VENDA where EMPRESA = 1 and VEICULO = 5411"),
              "PNV2026-06-15--");
}

TEST_F(AvisoVendaTest, AvisoDePessoaJuridica) {
    const Aviso a = Grava(*c, "5412", "5412", "15/06/2026 08:00:00");
    EXPECT_EQ(a.resposta, "");
    // Three records of 700 characters plus CR LF. Fatal, because the cuts below rely on this
    // length.
    ASSERT_EQ(a.arquivo.size(), 3u * 702u);
    // The second record, without its line end: it starts right after the 702 bytes of the header.
    const std::string d = a.arquivo.substr(702, 700);
    // Takes columns as the layout counts them, from 1 with both ends included: campo(4, 12) is
    // nine characters from index 3.
    const auto campo = [&d](std::size_t de, std::size_t ate) { return d.substr(de - 1, ate - de + 1); };
    // The notice row of this vehicle has a NUMERO_NF_GMB, 4567, and it is used in place of the
    // entry invoice number 1234.
    EXPECT_EQ(campo(4, 12), "000004567");
    // The seller's code is 123456, and only its first four digits fit.
    EXPECT_EQ(campo(30, 33), "1234");
    EXPECT_EQ(campo(39, 108), Pad("Transportes Agil Ltda", 70));
    EXPECT_EQ(campo(260, 274), "J11222333000181");
    // The invoice total 9.6 in cents; compare the trailer further down.
    EXPECT_EQ(campo(290, 300), "00000000960");
    // For a company the date of foundation takes the place of the date of birth.
    EXPECT_EQ(campo(301, 308), "15032001");
    // This customer has no e-mail address, and the column is filled with this fixed text instead
    // of blanks.
    EXPECT_EQ(campo(309, 358), Pad("CC-04/13", 50));
    // A company has neither income nor sex: the amount is written as zeros, the letter as a blank.
    EXPECT_EQ(campo(359, 370), "00000000000 ");
    // No billing address is stored, and the delivery address is not used in its place.
    EXPECT_EQ(campo(371, 405), std::string(35, ' '));
    EXPECT_EQ(campo(446, 458), std::string(13, ' '));
    // A Ford traded in: the flag stays, no chassis.
    EXPECT_EQ(campo(472, 489), "S" + std::string(17, ' '));
    // The trailer starts at 2 x 702 = 1404, and 24 more leads to column 25. The total 9.6 becomes
    // 10, so it is rounded and not cut off.
    EXPECT_EQ(a.arquivo.substr(1404 + 24, 11), "00000000010");
    EXPECT_EQ(a.nome, "/gmconnect/saida/AV080000.166");
    // The trade-in flag stays "S" here because an evaluation exists. Vehicle 5411, which has none,
    // ends with "N".
    EXPECT_EQ(Valor("select TIPO_USO || VEICULO_TROCA from GMC_AVISO_VENDA where EMPRESA = 1 and VEICULO = 5412"),
              "CS");
}

TEST_F(AvisoVendaTest, VeiculoUsadoOuSaidaQueNaoEVendaNadaMuda) {
    // A used vehicle, one that left by a transfer, and one that doesn't exist at all.
    for (const char* veiculo : {"5413", "5414", "9999"}) {
        SCOPED_TRACE(veiculo);
        const Aviso a = Grava(*c, veiculo, "5411");
        EXPECT_EQ(a.resposta, "");
        // The name keeps its incoming value. This differs from a notice refused for a problem,
        // where it comes back empty.
        EXPECT_EQ(a.nome, "antes");
        EXPECT_EQ(a.arquivo, "");
    }
    // The type of use "X" was planted in both rows, so finding it again shows that they were not
    // written.
    EXPECT_EQ(Valor("select count(*) from GMC_AVISO_VENDA where VEICULO in (5413, 5414) and TIPO_USO = 'X' and "
                    "ORIGEM_AVISO is null and DTA_GERACAO is null"),
              "2");
    // These cases are passed over in silence: the user gets no message either.
    EXPECT_EQ(Valor("select count(*) from GER_MENSAGEM where MENSAGEM starting with 'Veículo: 5413' or MENSAGEM "
                    "starting with 'Veículo: 5414' or MENSAGEM starting with 'Veículo: 9999'"),
              "0");
}

// The notice row of vehicle 5415 has no type of use. The first call reports that and yet fills the
// row, which is why an identical second call produces the file. The test thus needs the row as the
// suite prepared it and can't be repeated on the same data.
TEST_F(AvisoVendaTest, TipoDeUsoEmBrancoVaiAoUsuarioEPassaNaSegundaVez) {
    const Aviso primeiro = Grava(*c, "5415", "5411");
    // The heading ends in LF alone, whereas each problem line ends in CR LF.
    const std::string problema = "Veículo: 5415\nTipo de veículo diferente de passeio e comercial.\r\n";
    EXPECT_EQ(primeiro.resposta, problema);
    // Emptied, not left at "antes", so the client has no target name without a file.
    EXPECT_EQ(primeiro.nome, "");
    EXPECT_EQ(primeiro.arquivo, "");
    // The same text is also sent as a message, with user 3 as both sender and receiver, and it
    // waits there with the situation "N".
    EXPECT_EQ(Valor("select MENSAGEM from GER_MENSAGEM where ASSUNTO = 'Erro na geração do aviso de venda.' and "
                    "USUARIO_ORIGEM = 3 and USUARIO_DESTINO = 3 and SITUACAO = 'N'"),
              problema);
    // Written although the call was refused: the type of use is now "P" and the origin "V".
    EXPECT_EQ(Valor("select TIPO_USO || ORIGEM_AVISO from GMC_AVISO_VENDA where EMPRESA = 1 and VEICULO = 5415"),
              "PV");
    const Aviso segundo = Grava(*c, "5415", "5411");
    EXPECT_EQ(segundo.resposta, "");
    // Nothing was changed between the two calls, so the difference comes from what the first one
    // stored.
    EXPECT_EQ(segundo.arquivo.size(), 3u * 702u);
}

TEST_F(AvisoVendaTest, ProblemasNaOrdemEVerificaSoComLinhaDeAviso) {
    // An invoice that does not exist: every invoice and customer check fails,
    // in order.
    const Aviso a = Grava(*c, "5411", "99");
    // The vehicle and its notice row exist, so only checks that depend on the invoice and its
    // customer fail. They don't stop at the first one: all eleven lines are gathered, in this
    // fixed order.
    EXPECT_EQ(a.resposta,
              "Veículo: 5411\n"
              "Nome do cliente não informado.\r\n"
              "Endereço do cliente não informado.\r\n"
              "Bairro do cliente não informado.\r\n"
              "Cep do cliente não informado.\r\n"
              "Cidade do cliente não informada.\r\n"
              "Estado do cliente não informado.\r\n"
              "Tipo de cliente diferente de pessoa física ou jurídica.\r\n"
              "CNPJ/CPF do cliente não informado.\r\n"
              "Número da nota fiscal de venda não informado.\r\n"
              "Data da emissão da NF de venda não informada.\r\n"
              "Valor da nota fiscal de venda não informado.\r\n");
    // VerificaAvisoDeVenda: nothing without a notice row; with one, the
    // session's processing date.
    auto r = c->Call(kNfe, "VerificaAvisoDeVenda",
                     {"5499", "1", "1", "5411", "0", "1", "V54", "", "antes", Json{{"$bytes", ""}}});
    // Vehicle 5499 has no notice row, so the call ends without touching the name. This method
    // takes no moment, which puts its parameters one place lower than those of GravaAvisoDeVenda.
    EXPECT_EQ(r.params[8], "antes");
    r = c->Call(kNfe, "VerificaAvisoDeVenda",
                {"5412", "1", "1", "5412", "0", "1", "V54", "", "antes", Json{{"$bytes", ""}}});
    const std::string nome = r.params[8].get<std::string>();
    // The six digits of the time are left out of the check, as the test doesn't pass a time. The
    // ending .166 is again the day of the year of 15 June 2026.
    EXPECT_TRUE(nome.starts_with("/gmconnect/saida/AV") && nome.ends_with(".166")) << nome;
    const std::string arquivo = kdt::Base64Decode(r.params[9]["$bytes"].get<std::string>()).value_or("");
    // Index 16 is column 17 of the header, the second of its two dates.
    EXPECT_EQ(arquivo.substr(16, 8), "15062026");
}

// Both sessions use the same moment, so their files get the same name. The test makes sure that
// neither receives the other's contents, and repeats the pair five times to give an overlap more
// chances.
TEST_F(AvisoVendaTest, DuasSessoesNoMesmoSegundo) {
    auto outra = Sessao();
    for (int vez = 0; vez < 5; ++vez) {
        // std::launch::async forces a thread of its own. Without it the call might wait until get
        // and the two would run one after the other. Each session is used by one thread only.
        auto a = std::async(std::launch::async, [&] { return Grava(*c, "5411", "5411"); });
        auto b = std::async(std::launch::async, [&] { return Grava(*outra, "5412", "5412"); });
        // An exception thrown in the thread comes out here and fails the test.
        const Aviso x = a.get();
        const Aviso y = b.get();
        ASSERT_EQ(x.arquivo.size(), 3u * 702u);
        ASSERT_EQ(y.arquivo.size(), 3u * 702u);
        // Equal names are expected, so the name alone can't tell the two files apart.
        EXPECT_EQ(x.nome, y.nome);
        // The chassis identifies the file: it fills columns 13 to 29 of the detail, hence 702 for
        // the header, 12 more, and 17 characters.
        EXPECT_EQ(x.arquivo.substr(702 + 12, 17), "9BGKS48U0JG123456");
        EXPECT_EQ(y.arquivo.substr(702 + 12, 17), "9BG000000000C5412");
    }
}

}  // namespace

