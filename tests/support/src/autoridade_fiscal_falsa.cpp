// The fake tax authority: TLS with a required client certificate (OpenSSL),
// signature checks with xmlsec1, schema checks with libxml2 and scripted
// answers.
#include "dms/testing/autoridade_fiscal_falsa.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <mutex>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dms/testing/esquema_xml.h"
#include "dms/testing/falha_servidor_local.h"

namespace dms::testing {

namespace {

// Plays the tax authority's web service over TLS on a loopback port. Laco gives each connection a
// thread, where Atende reads one request, takes the document out of its SOAP envelope, validates
// and records it, applies any misbehaviour set for it and sends what Responde builds. Tests steer
// the answers through setters that share trava_ with those threads, and acorda_ wakes the requests
// being held back. Scripts, receipts, cancellations and counters persist between requests, so the
// outcome of one request can depend on earlier ones.
const std::string kNs = "http://www.portalfiscal.inf.br/nfe";

// Text of the first element named tag (between its tags), or "".
std::string Tag(const std::string& xml, const std::string& tag, bool comTags = false) {
    // A plain text search, not a parser. The character after the name must end it, so a search for
    // infNFe passes over <infNFeSupl>, where the next character is S, and goes on behind it.
    std::size_t inicio = 0;
    const std::string abre = "<" + tag;
    for (;;) {
        inicio = xml.find(abre, inicio);
        if (inicio == std::string::npos) return "";
        const char c = xml[inicio + abre.size()];
        if (c == '>' || c == ' ' || c == '/') break;
        inicio += abre.size();
    }
    const std::size_t fimAbre = xml.find('>', inicio);
    const std::string fecha = "</" + tag + ">";
    const std::size_t fim = xml.find(fecha, fimAbre);
    if (fimAbre == std::string::npos || fim == std::string::npos) return "";
    // With comTags the element comes back whole, with its attributes, as needed for reading an Id
    // or storing an event; otherwise only its content does.
    return comTags ? xml.substr(inicio, fim + fecha.size() - inicio) : xml.substr(fimAbre + 1, fim - fimAbre - 1);
}

// Name of the root element, after skipping the XML declaration, comments and a doctype, which
// start with <? or <!. For <enviNFe versao="4.00"> it answers enviNFe; text without an element
// gives "".
std::string RaizDe(const std::string& xml) {
    std::size_t i = 0;
    while ((i = xml.find('<', i)) != std::string::npos && (xml[i + 1] == '?' || xml[i + 1] == '!')) ++i;
    if (i == std::string::npos) return "";
    const std::size_t fim = xml.find_first_of(" >/", i + 1);
    return xml.substr(i + 1, fim - i - 1);
}

// Lets the event check pass over event types that have no schema file in the folder.
bool Existe(const std::string& esquema) { return std::filesystem::exists(PastaEsquemasNfe() + "/" + esquema); }

// Wraps an answer whose root carries version 4.00. The event, DPEC and distribution answers have
// other versions and write their own root.
std::string Retorno(const std::string& raiz, const std::string& corpo) {
    return "<" + raiz + " xmlns=\"" + kNs + "\" versao=\"4.00\">" + corpo + "</" + raiz + ">";
}

}  // namespace

// Sets up the TLS context and the listening socket before the thread starts, since Laco uses both
// at once. Throws when the certificates cannot be loaded or the port cannot be bound.
AutoridadeFiscalFalsa::AutoridadeFiscalFalsa() {
    const auto& c = Certificados();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_file(ctx, c.servidorCert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, c.servidorChave.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_load_verify_locations(ctx, c.ca.c_str(), nullptr) != 1)
        throw std::runtime_error("TLS da autoridade falsa");
    // The second flag makes the certificate compulsory; with SSL_VERIFY_PEER alone a client that
    // sends none would still be let in.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    ctx_ = ctx;
    escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one, and getsockname below reads back which
    // it was.
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(escuta_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 || ::listen(escuta_, 16) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t tamanho = sizeof endereco;
    ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&endereco), &tamanho);
    porta_ = ntohs(endereco.sin_port);
    laco_ = std::thread([this] { Laco(); });
}

AutoridadeFiscalFalsa::~AutoridadeFiscalFalsa() {
    {
        // The flag is set under the lock so that a held request cannot test it, miss the change
        // and then sleep through the notification.
        std::lock_guard trava(trava_);
        parando_ = true;
    }
    acorda_.notify_all();
    ::shutdown(escuta_, SHUT_RDWR);
    ::close(escuta_);
    // Laco joins its connection threads before it ends, so no thread still uses the context when
    // it is freed next.
    laco_.join();
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string AutoridadeFiscalFalsa::Url(const std::string& servico) const {
    return "https://localhost:" + std::to_string(porta_) + "/" + servico;
}

// Sets the codes for one document key, replacing an earlier script. ProximoCodigo takes them in
// order and keeps repeating the last one; an empty list means the default code of each service.
void AutoridadeFiscalFalsa::Roteiro(const std::string& chave, std::vector<std::string> codigos) {
    std::lock_guard trava(trava_);
    roteiros_[chave] = std::move(codigos);
}
// The status answer uses this code until it is changed; unlike a document's codes it is not used
// up. The codes for inutNFe and envDPEC work the same way.
void AutoridadeFiscalFalsa::CodigoStatus(std::string codigo) {
    std::lock_guard trava(trava_);
    status_ = std::move(codigo);
}
void AutoridadeFiscalFalsa::CodigoInutilizacao(std::string codigo) {
    std::lock_guard trava(trava_);
    inutilizacao_ = std::move(codigo);
}
void AutoridadeFiscalFalsa::CodigoDpec(std::string codigo) {
    std::lock_guard trava(trava_);
    dpec_ = std::move(codigo);
}
// Stores a document under its NSU, replacing one already there. The text goes into docZip exactly
// as given, so any compression or encoding must be done by the caller.
void AutoridadeFiscalFalsa::Distribui(long nsu, const std::string& esquema, const std::string& xml) {
    std::lock_guard trava(trava_);
    documentos_[nsu] = {esquema, xml};
}
void AutoridadeFiscalFalsa::LoteMaximo(int documentos) {
    std::lock_guard trava(trava_);
    loteMaximo_ = documentos;
}
// Sets the misbehaviour for requests with this root; an empty root covers those without an active
// entry of their own. A positive vezes counts down per request, zero switches the entry off and a
// negative one never runs out. The ms value matters only for Trava and Atraso.
void AutoridadeFiscalFalsa::Falha(const std::string& raiz, Defeito defeito, int vezes, int ms) {
    std::lock_guard trava(trava_);
    falhas_[raiz] = {defeito, vezes, ms};
}
// Ends the misbehaviours and the holding of answers and wakes the requests waiting on them.
// Scripts, fixed codes, receipts and counts stay as they are.
void AutoridadeFiscalFalsa::Conserta() {
    {
        std::lock_guard trava(trava_);
        falhas_.clear();
        retencoes_.clear();
    }
    acorda_.notify_all();
}
// How often a key was authorised, by an answer to a send or to a receipt query; status queries of
// the document do not count.
int AutoridadeFiscalFalsa::Autorizacoes(const std::string& chave) {
    std::lock_guard trava(trava_);
    const auto it = autorizacoes_.find(chave);
    return it == autorizacoes_.end() ? 0 : it->second;
}
// A copy taken under the lock. Requests appear once validated, including those that then hang or
// get a broken answer.
std::vector<AutoridadeFiscalFalsa::Pedido> AutoridadeFiscalFalsa::Pedidos() {
    std::lock_guard trava(trava_);
    return pedidos_;
}

void AutoridadeFiscalFalsa::Laco() {
    // One thread per connection: a hung or slow answer holds only its own.
    std::vector<std::thread> atendimentos;
    for (;;) {
        const int cliente = ::accept(escuta_, nullptr, nullptr);
        // The accept fails when the destructor shuts the socket down, which is how the loop ends.
        if (cliente < 0) break;
        // The descriptor is captured by value because the next round has its own. The catch must
        // stay inside the thread: an exception leaving a thread function would end the test
        // program.
        atendimentos.emplace_back([this, cliente] {
            try {
                Atende(cliente, ctx_);
            } catch (const std::exception& e) {
                // The client sees the connection close; the running test fails.
                FalhaServidorLocal("A autoridade fiscal falsa", e.what());
            }
            ::close(cliente);
        });
    }
    for (auto& t : atendimentos) t.join();
}

// Serves a single request per connection. Returning without writing is how a lost or refused
// answer is shown: the client just sees the connection close.
void AutoridadeFiscalFalsa::Atende(int cliente, void* ctx) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx));
    SSL_set_fd(ssl, cliente);
    // Frees the TLS session on every return and on exceptions. The descriptor itself is closed by
    // Laco afterwards, since SSL_set_fd does not hand over its ownership.
    struct Libera {
        SSL* s;
        ~Libera() {
            SSL_shutdown(s);
            SSL_free(s);
        }
    } libera{ssl};
    if (SSL_accept(ssl) != 1) {
        ERR_clear_error();
        return;  // no client certificate, or one the test authority did not sign
    }
    std::string dados;
    char buffer[8192];
    std::size_t fimCabecalho = std::string::npos;
    // A read may already bring part of the body; it stays in dados and counts towards the length
    // below.
    while ((fimCabecalho = dados.find("\r\n\r\n")) == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) return;
        dados.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t tamanho = 0;
    for (const char* nome : {"Content-Length:", "content-length:"}) {
        const auto pos = dados.find(nome);
        // Both spellings are 15 characters long, colon included, and stoul skips the blank after
        // it. A match beyond the end of the headers belongs to the body and is ignored.
        if (pos != std::string::npos && pos < fimCabecalho) tamanho = std::stoul(dados.substr(pos + 15));
    }
    // The 4 is the blank line's \r\n\r\n. With headers ending at 200 and a length of 1000, reading
    // goes on until 1204 bytes are there.
    while (dados.size() < fimCabecalho + 4 + tamanho) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) return;
        dados.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string corpo = dados.substr(fimCabecalho + 4);
    const std::string documento = Tag(corpo, "nfeDadosMsg");
    const std::string raiz = RaizDe(documento);

    // Signatures, then schemas, one document at a time.
    static std::mutex validacao;
    // Being static, the mutex is shared by all authorities in the process. It is separate from
    // trava_, so a test can still call the setters while a document is validated.
    std::unique_lock validando(validacao);
    std::string erro;
    // Root element of each signed request and the element its signature covers. Other roots go
    // straight to the schema check.
    const std::map<std::string, std::string> assinados = {
        {"enviNFe", "infNFe"}, {"envEvento", "infEvento"}, {"inutNFe", "infInut"}, {"envDPEC", "infDPEC"}};
    if (auto it = assinados.find(raiz); it != assinados.end()) erro = VerificaAssinatura(documento, it->second);
    const std::map<std::string, std::string> esquemas = {
        {"enviNFe", "enviNFe_v4.00.xsd"},           {"consSitNFe", "consSitNFe_v4.00.xsd"},
        {"consStatServ", "consStatServ_v4.00.xsd"}, {"consReciNFe", "consReciNFe_v4.00.xsd"},
        {"inutNFe", "inutNFe_v4.00.xsd"},           {"envEvento", "envEvento_v1.00.xsd"}};
    // The first error is kept: a document with a bad signature is not checked against its schema.
    if (erro.empty()) {
        if (auto it = esquemas.find(raiz); it != esquemas.end())
            erro = ErroEsquema(it->second, documento);
        else if (raiz == "distDFeInt" && documento.find("xmlns=\"" + kNs + "\"") != std::string::npos)
            erro = ErroEsquema("distDFeInt_v1.00.xsd", documento);
    }
    if (erro.empty() && raiz == "envEvento") {
        // The detail of an event has a schema of its own, named by the event type: 110111 leads to
        // e110111_v1.00.xsd.
        const std::string esquema = "e" + Tag(documento, "tpEvento") + "_v1.00.xsd";
        std::string det = Tag(documento, "detEvento", true);
        // Cut out of the event, the element loses the namespace it inherited, so it is declared
        // again. The 10 characters replaced are <detEvento, and the attributes after them stay.
        det.replace(0, 10, "<detEvento xmlns=\"" + kNs + "\"");
        if (Existe(esquema)) erro = ErroEsquema(esquema, det);
    }
    // Released before any hang or delay, so that a request held below does not stop others from
    // being validated.
    validando.unlock();
    // The misbehaviour of this request, if any.
    std::optional<Falha_> falha;
    {
        std::unique_lock trava(trava_);
        // Recorded ahead of the misbehaviour, with its validation error, so a test can see a
        // request that never got an answer.
        pedidos_.push_back({raiz, documento, erro});
        // The entry for this root goes first and the one under the empty name is the fallback,
        // also when the first is used up. With vezes at 2, two requests are affected and the third
        // is answered normally.
        for (const std::string& r : {raiz, std::string()}) {
            auto it = falhas_.find(r);
            if (it == falhas_.end() || it->second.vezes == 0) continue;
            // A copy, because Conserta may clear the map while this request waits.
            falha = it->second;
            if (it->second.vezes > 0) --it->second.vezes;
            break;
        }
        if (falha && (falha->defeito == Defeito::Trava || falha->defeito == Defeito::Atraso)) {
            // Woken early only when the authority stops (or is mended, for a hang).
            const auto ate = std::chrono::steady_clock::now() + std::chrono::milliseconds(falha->ms);
            const bool pendura = falha->defeito == Defeito::Trava;
            // Waiting releases trava_, so other requests and the setters go on. Conserta ends a
            // hang but not a delay, which runs its full time unless the authority stops.
            acorda_.wait_until(trava, ate, [&] { return parando_ || (pendura && falhas_.empty()); });
            // A hang closes the connection without processing the request; a delay that ran out
            // continues to the normal answer.
            if (pendura || parando_) return;
        }
    }
    if (falha && falha->defeito == Defeito::Lixo) {
        // The status is 200 so that the client gets past the transport and meets a body that is no
        // SOAP answer. The request is not processed and uses up no scripted code.
        const std::string pagina = "<html><body>Servico temporariamente indisponivel</body></html>";
        const std::string resposta = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                     std::to_string(pagina.size()) + "\r\nConnection: close\r\n\r\n" + pagina;
        SSL_write(ssl, resposta.data(), static_cast<int>(resposta.size()));
        return;
    }
    if (falha && falha->defeito == Defeito::FalhaSoap) {
        EnviaFalhaSoap(ssl);
        return;
    }
    std::string retorno;
    bool retem = false;
    {
        // Responde reads and changes the scripts, counters and receipts, so it runs under the
        // lock. Whether to hold the answer is decided in the same step.
        std::lock_guard trava(trava_);
        retorno = Responde(raiz, documento, erro);
        retem = retencoes_.count(raiz) > 0;
    }
    // A marker in place of an XML answer: a script can ask for a SOAP fault on one particular
    // document query, where Falha works by root element.
    if (retorno == kCodigoFalhaSoap) {
        EnviaFalhaSoap(ssl);
        return;
    }
    if (retem) {
        // Processed; the answer is held until the authority is mended or stops.
        std::unique_lock trava(trava_);
        // The connection closes without an answer even after Conserta, but the effects of
        // processing remain, so an authorisation counted here is found by a later query.
        acorda_.wait(trava, [&] { return parando_ || retencoes_.count(raiz) == 0; });
        return;
    }
    if (falha && falha->defeito == Defeito::QuedaAposReceber) return;  // processed, answer lost
    const std::string soap =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
        "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><nfeResultMsg>" +
        retorno + "</nfeResultMsg></soap:Body></soap:Envelope>";
    const std::string resposta =
        "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(soap.size()) + "\r\nConnection: close\r\n\r\n" + soap;
    SSL_write(ssl, resposta.data(), static_cast<int>(resposta.size()));
}

// The argument is the SSL* of the connection. Sends a SOAP fault with HTTP status 500; the caller
// returns afterwards, since the connection carries one answer.
void AutoridadeFiscalFalsa::EnviaFalhaSoap(void* conexao) {
    SSL* ssl = static_cast<SSL*>(conexao);
    {
        const std::string fault =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
            "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault><soap:Code><soap:Value>"
            "soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"en\">Server was unable to "
            "process request.</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
        const std::string resposta =
            "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
            "Content-Length: " +
            std::to_string(fault.size()) + "\r\nConnection: close\r\n\r\n" + fault;
        SSL_write(ssl, resposta.data(), static_cast<int>(resposta.size()));
    }
}

// From now on requests with this root are processed but not answered, until Conserta. Trava
// differs in that it drops the request unprocessed.
void AutoridadeFiscalFalsa::RetemRespostas(const std::string& raiz) {
    std::lock_guard trava(trava_);
    retencoes_.insert(raiz);
}

// Next scripted code for the key, or padrao without a script; the caller holds trava_. The last
// code is not removed: a script of 105, 100 gives 105, 100, 100 and so on, so a test need not know
// how often the client asks.
std::string AutoridadeFiscalFalsa::ProximoCodigo(const std::string& chave, const std::string& padrao) {
    auto it = roteiros_.find(chave);
    if (it == roteiros_.end() || it->second.empty()) return padrao;
    std::string codigo = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return codigo;
}

// Builds the event block of a cancelled document's query answer. Called from Responde with trava_
// held, since it reads cancelamentos_ and takes a protocol number.
std::string AutoridadeFiscalFalsa::ProcEventoCancelamento(const std::string& chave) {
    // The cancel event as the issuer sent it; one this authority never
    // received carries a signature of the schema's form that nobody checks.
    std::string evento = cancelamentos_[chave];
    // The issuer's CNPJ is taken from the key, where it fills the 14 digits after the state (2)
    // and the year and month (4).
    if (evento.empty())
        evento = "<evento versao=\"1.00\"><infEvento Id=\"ID110111" + chave +
                 "01\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>" + chave.substr(6, 14) + "</CNPJ><chNFe>" + chave +
                 "</chNFe><dhEvento>" + kDataHora +
                 "</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento>"
                 "<detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento><nProt>135250000000001</nProt>"
                 "<xJust>Cancelamento registrado na autoridade</xJust></detEvento></infEvento>"
                 "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
                 "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><SignatureMethod "
                 "Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/><Reference URI=\"#ID110111" +
                 chave +
                 "01\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
                 "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
                 "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue>"
                 "AAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue></Reference></SignedInfo><SignatureValue>AAAA"
                 "</SignatureValue><KeyInfo><X509Data><X509Certificate>AAAA</X509Certificate></X509Data></KeyInfo>"
                 "</Signature></evento>";
    return "<procEventoNFe versao=\"1.00\">" + evento +
           "<retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><verAplic>FALSA_1.0</verAplic><cOrgao>35"
           "</cOrgao><cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" +
           chave + "</chNFe><tpEvento>110111</tpEvento><xEvento>Cancelamento registrado</xEvento>"
           "<nSeqEvento>1</nSeqEvento><dhRegEvento>" + kDataHora + "</dhRegEvento><nProt>" +
           std::to_string(++protocolo_) + "</nProt></infEvento></retEvento></procEventoNFe>";
}

// Picks the answer by root element and applies its effects on the state. The caller must hold
// trava_, which is not taken again here.
std::string AutoridadeFiscalFalsa::Responde(const std::string& raiz, const std::string& documento,
                                            const std::string& erro) {
    const std::string aplic = "<tpAmb>2</tpAmb><verAplic>FALSA_1.0</verAplic>";
    // Every validation error, of signature or schema, is answered as 215 with its first 200
    // characters. It returns before a scripted code is drawn, so a rejected request leaves the
    // script untouched.
    const auto rejeicao = [&](const std::string& ret) {
        return Retorno(ret, aplic + "<cStat>215</cStat><xMotivo>Rejeicao: Falha no schema XML: " + erro.substr(0, 200) +
                                "</xMotivo><cUF>35</cUF><dhRecbto>" + kDataHora + "</dhRecbto>");
    };
    // Protocol of one document, with a new number on each call. Codes 100 and 150 count as an
    // authorisation, except in a consSitNFe answer, which only reports on the document.
    const auto protocolo = [&](const std::string& chave, const std::string& codigo) {
        if ((codigo == "100" || codigo == "150") && raiz != "consSitNFe") ++autorizacoes_[chave];
        return "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>FALSA_1.0</verAplic><chNFe>" + chave +
               "</chNFe><dhRecbto>" + kDataHora + "</dhRecbto><nProt>" + std::to_string(++protocolo_) +
               "</nProt><digVal>vFL68WETQ+mvj1aJAMDx+oVi928=</digVal><cStat>" + codigo + "</cStat><xMotivo>Codigo " +
               codigo + "</xMotivo></infProt></protNFe>";
    };
    // The key is the 44 digits after Id="NFe, a prefix of 7 characters; requests without an infNFe
    // name it in chNFe. It selects the script and the counters. In a batch, the first document's
    // key is used.
    const std::string chaveNfe = [&] {
        const std::string inf = Tag(documento, "infNFe", true);
        const auto id = inf.find("Id=\"NFe");
        return id == std::string::npos ? Tag(documento, "chNFe") : inf.substr(id + 7, 44);
    }();

    if (raiz == "enviNFe") {
        if (!erro.empty()) return rejeicao("retEnviNFe");
        const std::string codigo = ProximoCodigo(chaveNfe, "100");
        // The pieces below are cut at <cUF> because the status and its reason must come between
        // the version and the state code.
        const std::string comum = aplic + "<cUF>35</cUF><dhRecbto>" + std::string(kDataHora) + "</dhRecbto>";
        if (codigo == "100sp") {
            // Authorised at the top, without the protocol of the document.
            ++autorizacoes_[chaveNfe];
            return Retorno("retEnviNFe", aplic + "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>" +
                                             comum.substr(comum.find("<cUF>")));
        }
        // The asynchronous path: the answer carries a receipt and no protocol, either because the
        // script says 103 or because the client did not ask for a synchronous answer.
        if (codigo == "103" || Tag(documento, "indSinc") != "1") {
            // Dropping the leading 10 leaves 13 digits, so the receipts have 15: 350000000000000,
            // then 350000000000001. The number comes from the count of receipts before this one is
            // stored, which keeps them distinct.
            const std::string recibo = "35" + std::to_string(100000000000000 + recibos_.size()).substr(2);
            recibos_[recibo] = chaveNfe;
            // The code drawn is meant for the document, so it goes back to the front for the
            // receipt query. With a script of 105, 100 the send answers 103, the first query 105
            // and the second 100. A scripted 103 is spent here.
            if (codigo != "103") roteiros_[chaveNfe].insert(roteiros_[chaveNfe].begin(), codigo);
            return Retorno("retEnviNFe", aplic +
                                             "<cStat>103</cStat><xMotivo>Lote recebido com sucesso</xMotivo>"
                                             "<cUF>35</cUF><dhRecbto>" +
                                             std::string(kDataHora) + "</dhRecbto><infRec><nRec>" + recibo +
                                             "</nRec><tMed>1</tMed></infRec>");
        }
        // Two levels of status: 104 says the batch was processed, while the document's own code,
        // even a refusal, stands in its protocol.
        return Retorno("retEnviNFe", comum.substr(0, comum.find("<cUF>")) +
                                         "<cStat>104</cStat><xMotivo>Lote processado</xMotivo>" +
                                         comum.substr(comum.find("<cUF>")) + protocolo(chaveNfe, codigo));
    }
    if (raiz == "consReciNFe") {
        if (!erro.empty()) return rejeicao("retConsReciNFe");
        const std::string recibo = Tag(documento, "nRec");
        const auto it = recibos_.find(recibo);
        // An unknown receipt is answered before a code is drawn, so it changes no script.
        if (it == recibos_.end())
            return Retorno("retConsReciNFe", aplic + "<nRec>" + recibo +
                                                 "</nRec><cStat>106</cStat><xMotivo>Lote nao localizado</xMotivo>"
                                                 "<cUF>35</cUF><dhRecbto>" +
                                                 kDataHora + "</dhRecbto>");
        // The receipt leads back to the key, whose script decides. A 105 answers without a
        // protocol, and the client's next query draws the following code.
        const std::string codigo = ProximoCodigo(it->second, "100");
        if (codigo == "105")
            return Retorno("retConsReciNFe", aplic + "<nRec>" + recibo +
                                                 "</nRec><cStat>105</cStat><xMotivo>Lote em processamento</xMotivo>"
                                                 "<cUF>35</cUF><dhRecbto>" +
                                                 kDataHora + "</dhRecbto>");
        // An asynchronous document is counted as authorised here, through protocolo, because its
        // send returned only a receipt.
        return Retorno("retConsReciNFe", aplic + "<nRec>" + recibo +
                                             "</nRec><cStat>104</cStat><xMotivo>Lote processado</xMotivo><cUF>35"
                                             "</cUF><dhRecbto>" +
                                             kDataHora + "</dhRecbto>" + protocolo(it->second, codigo));
    }
    if (raiz == "consSitNFe") {
        if (!erro.empty()) return rejeicao("retConsSitNFe");
        // A key without a script is reported as authorised, even when this authority never
        // received the document.
        const std::string codigo = ProximoCodigo(chaveNfe, "100");
        if (codigo == kCodigoFalhaSoap) return kCodigoFalhaSoap;
        const std::string cabeca = aplic + "<cStat>" + codigo + "</cStat><xMotivo>Codigo " + codigo +
                                   "</xMotivo><cUF>35</cUF><dhRecbto>" + kDataHora + "</dhRecbto><chNFe>" + chaveNfe +
                                   "</chNFe>";
        // A cancelled document (101, 151 out of time): the answer's own status
        // says so, its authorisation protocol keeps 100 (150) and the cancel
        // event follows with its registration 135.
        if (codigo == "101" || codigo == "151")
            return Retorno("retConsSitNFe", cabeca + protocolo(chaveNfe, codigo == "101" ? "100" : "150") +
                                                ProcEventoCancelamento(chaveNfe));
        // Code 217 goes without a protocol; the other codes repeat the answer's status in it.
        return Retorno("retConsSitNFe", cabeca + (codigo == "217" ? "" : protocolo(chaveNfe, codigo)));
    }
    if (raiz == "consStatServ") {
        if (!erro.empty()) return rejeicao("retConsStatServ");
        return Retorno("retConsStatServ", aplic + "<cStat>" + status_ + "</cStat><xMotivo>Codigo " + status_ +
                                              "</xMotivo><cUF>35</cUF><dhRecbto>" + kDataHora +
                                              "</dhRecbto><tMed>1</tMed>");
    }
    if (raiz == "inutNFe") {
        const std::string inf = Tag(documento, "infInut");
        if (!erro.empty()) return rejeicao("retInutNFe");
        // The range and the issuer are echoed from the request, so the client can match the answer
        // to what it asked.
        return Retorno("retInutNFe", "<infInut>" + aplic + "<cStat>" + inutilizacao_ + "</cStat><xMotivo>Codigo " +
                                         inutilizacao_ + "</xMotivo><cUF>" + Tag(inf, "cUF") + "</cUF><ano>" +
                                         Tag(inf, "ano") + "</ano><CNPJ>" + Tag(inf, "CNPJ") + "</CNPJ><mod>" +
                                         Tag(inf, "mod") + "</mod><serie>" + Tag(inf, "serie") + "</serie><nNFIni>" +
                                         Tag(inf, "nNFIni") + "</nNFIni><nNFFin>" + Tag(inf, "nNFFin") +
                                         "</nNFFin><dhRecbto>" + kDataHora + "</dhRecbto><nProt>" +
                                         std::to_string(++protocolo_) + "</nProt></infInut>");
    }
    if (raiz == "envEvento") {
        const std::string lote = "<idLote>" + Tag(documento, "idLote") + "</idLote>";
        // Events have their own root and version 1.00, so the shared rejection, which writes 4.00,
        // does not fit.
        if (!erro.empty())
            return "<retEnvEvento xmlns=\"" + kNs + "\" versao=\"1.00\">" + lote + aplic +
                   "<cOrgao>91</cOrgao><cStat>215</cStat><xMotivo>Rejeicao: Falha no schema XML: " +
                   erro.substr(0, 200) + "</xMotivo></retEnvEvento>";
        const std::string codigo = ProximoCodigo(chaveNfe, "135");
        // Kept whole, with its signature, so that a later query of the document can quote it in
        // ProcEventoCancelamento.
        if (Tag(documento, "tpEvento") == "110111") cancelamentos_[chaveNfe] = Tag(documento, "evento", true);
        // The 128 concerns the batch; the code drawn for the event stands in the inner infEvento.
        return "<retEnvEvento xmlns=\"" + kNs + "\" versao=\"1.00\">" + lote + aplic +
               "<cOrgao>91</cOrgao><cStat>128</cStat><xMotivo>Lote de Evento Processado</xMotivo><retEvento "
               "versao=\"1.00\"><infEvento>" +
               aplic + "<cOrgao>" + Tag(documento, "cOrgao") + "</cOrgao><cStat>" + codigo +
               "</cStat><xMotivo>Codigo " + codigo + "</xMotivo><chNFe>" + chaveNfe + "</chNFe><tpEvento>" +
               Tag(documento, "tpEvento") + "</tpEvento><nSeqEvento>" + Tag(documento, "nSeqEvento") +
               "</nSeqEvento><dhRegEvento>" + kDataHora + "</dhRegEvento><nProt>" + std::to_string(++protocolo_) +
               "</nProt></infEvento></retEvento></retEnvEvento>";
    }
    if (raiz == "envDPEC") {
        return "<retDPEC xmlns=\"" + kNs + "\" versao=\"1.01\"><infDPECReg>" + aplic + "<cStat>" + dpec_ +
               "</cStat><xMotivo>Codigo " + dpec_ + "</xMotivo><nRegDPEC>" + std::to_string(++protocolo_) +
               "</nRegDPEC><chNFe>" + Tag(documento, "chNFe") + "</chNFe><dhRegDPEC>" + kDataHora +
               "</dhRegDPEC></infDPECReg></retDPEC>";
    }
    if (raiz == "distDFeInt") {
        // The answer uses the namespace of the question, since NF-e and CT-e distributions share
        // the root name.
        const std::string ns =
            documento.find("portalfiscal.inf.br/cte") != std::string::npos ? "http://www.portalfiscal.inf.br/cte" : kNs;
        if (!erro.empty())
            return "<retDistDFeInt xmlns=\"" + ns + "\" versao=\"1.00\">" + aplic +
                   "<cStat>215</cStat><xMotivo>Rejeicao: Falha no schema XML: " + erro.substr(0, 200) +
                   "</xMotivo><dhResp>" + kDataHora + "</dhResp></retDistDFeInt>";
        // A missing or non-numeric ultNSU becomes 0, which starts from the first document with a
        // positive NSU.
        const long ultimo = std::atol(Tag(documento, "ultNSU").c_str());
        std::string lote;
        long maior = ultimo;
        long maximo = documentos_.empty() ? ultimo : documentos_.rbegin()->first;
        int entregues = 0;
        // Starts strictly after the last NSU the client has. With documents 1, 2 and 3 and a limit
        // of 2, a query from 0 gets 1 and 2 with ultNSU 2 and maxNSU 3; the next, from 2, gets 3.
        for (auto it = documentos_.upper_bound(ultimo); it != documentos_.end() && entregues++ < loteMaximo_; ++it) {
            char nsu[32];
            // NSUs are written with 15 digits, so 7 becomes 000000000000007.
            std::snprintf(nsu, sizeof nsu, "%015ld", it->first);
            lote += "<docZip NSU=\"" + std::string(nsu) + "\" schema=\"" + it->second.first + "\">" +
                    it->second.second + "</docZip>";
            maior = it->first;
        }
        char ult[32], max[32];
        std::snprintf(ult, sizeof ult, "%015ld", maior);
        std::snprintf(max, sizeof max, "%015ld", maximo);
        // 137 reports that nothing is newer, and ultNSU then repeats the client's own number; 138
        // comes with a batch.
        const std::string codigo = lote.empty() ? "137" : "138";
        return "<retDistDFeInt xmlns=\"" + ns + "\" versao=\"1.00\">" + aplic + "<cStat>" + codigo +
               "</cStat><xMotivo>Codigo " + codigo + "</xMotivo><dhResp>" + kDataHora + "</dhResp><ultNSU>" + ult +
               "</ultNSU><maxNSU>" + max + "</maxNSU>" +
               (lote.empty() ? "" : "<loteDistDFeInt>" + lote + "</loteDistDFeInt>") + "</retDistDFeInt>";
    }
    // Reached by a root none of the branches handle, also by an empty one when the request had no
    // nfeDadosMsg.
    return Retorno("retErro", aplic + "<cStat>225</cStat><xMotivo>Documento desconhecido: " + raiz + "</xMotivo>");
}

}  // namespace dms::testing
