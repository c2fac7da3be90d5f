// The stand-in of the NF-e client library. Authority services: the NF-e 4.00
// documents in their SOAP 1.2 form over HTTPS, with the call's PKCS#12 file as
// client certificate and the server's trusted authorities checking the
// authority's certificate; the reply is read into the envelope. The maker's
// fiscal gateway ("MI", "MD", "SS") and the SAT/MFE integrator: the JSON
// protocol of docs/nfe-client.md. Nothing is kept between calls.
#include "nfe_con_local.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dms/assinatura_xml.h"
#include "dms/net/http_client.h"
#include "dms/nfe_evento.h"
#include "dms/nfe_proc.h"
#include "dms/server_settings.h"
#include "kdt/strings.h"
#include "kdt/xml_texto.h"
#include "rzfuncoesgerais01/nfe_compactada.h"

namespace dms {

namespace {

using Json = nlohmann::json;

// The namespace goes on the root of each request. Distribuicao receives it as a parameter, so NF-e
// and CT-e share one request builder.
const std::string kNsNfe = "http://www.portalfiscal.inf.br/nfe";
const std::string kNsCte = "http://www.portalfiscal.inf.br/cte";

// Envelope elements that carry documents or free text go in CDATA.
bool EmCdata(const std::string& nome) {
    // Elements not named here go through TextoXml instead, so a new element that will carry a
    // whole document has to be added to this list.
    return nome == "NfeXml" || nome == "NfeEnv" || nome == "NfeDetalhe" || nome == "NfceXmlComp" ||
           nome == "NfceDanfe" || nome == "NfceUrl" || nome == "NfceRetornoSAT" || nome == "NfcenCFe" ||
           nome == "NfcenSerieSAT";
}

// Collects name and value pairs in the order they are added and turns them into the reply text.
// Builders must add NfeStatus before anything else, because Texto looks for it in the first
// position.
class Envelope {
public:
    // Appends without looking at what is there: a name added twice is written twice, and an empty
    // value still gives an empty element. Returning the object allows the chained calls used
    // below.
    Envelope& Com(const std::string& nome, const std::string& valor) {
        elementos_.emplace_back(nome, valor);
        return *this;
    }
    // Raises when the status is missing: every envelope has one.
    std::string Texto() const {
        // An authority reply without cStat, or a gateway reply without codigo, reaches this point
        // as an empty status and becomes an exception instead of an envelope.
        if (elementos_.empty() || elementos_.front().first != "NfeStatus" || elementos_.front().second.empty())
            throw std::runtime_error("Resposta sem status do serviço.");
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VeskDmNfeRet>";
        // The documents go last: the envelope's own elements are found first in the raw reply.
        auto ordem = elementos_;
        // The sort is done on a copy, so Texto leaves the object as it was. Being stable, it keeps
        // the order within each group: status, reason, NfeXml, NfeEnv, protocol comes out as
        // status, reason, protocol, NfeXml, NfeEnv.
        std::stable_partition(ordem.begin(), ordem.end(),
                              [](const auto& e) { return e.first != "NfeXml" && e.first != "NfeEnv"; });
        for (const auto& [nome, valor] : ordem) {
            xml += "<" + nome + ">";
            // A CDATA section cannot contain its own end mark. Where a value has one, the section
            // is closed after the two brackets and a new one opens with the greater-than sign, so
            // a parser joins the parts back into the original text.
            xml += EmCdata(nome) ? "<![CDATA[" + kdt::SubstituiStr(valor, "]]>", "]]]]><![CDATA[>") + "]]>"
                                 : TextoXml(valor);
            xml += "</" + nome + ">";
        }
        return xml + "</VeskDmNfeRet>";
    }

private:
    std::vector<std::pair<std::string, std::string>> elementos_;
};

std::string Tag(const std::string& xml, const std::string& nome) { return kdt::SeparaTagXml(xml, nome); }

// "2025-03-04T10:00:00-03:00" -> "2025/03/04 10:00:00"; other texts stay empty.
std::string DataEnvelope(const std::string& iso) {
    // 19 characters reach up to the seconds, which keeps the substr calls in range. What follows,
    // such as -03:00, is dropped without conversion, so the result is the local time as the sender
    // wrote it.
    if (iso.size() < 19 || iso[4] != '-' || iso[10] != 'T') return "";
    return iso.substr(0, 4) + "/" + iso.substr(5, 2) + "/" + iso.substr(8, 2) + " " + iso.substr(11, 8);
}

// An XML declaration may stand only at the very start of a document, so it has to go before the
// text is placed inside another element. A declaration without its closing mark is left in place.
std::string SemDeclaracao(const std::string& xml) {
    const std::string t = kdt::TrimLeft(xml);
    if (t.rfind("<?xml", 0) != 0) return t;
    const auto fim = t.find("?>");
    return fim == std::string::npos ? t : kdt::TrimLeft(t.substr(fim + 2));
}

// The match is exact and case-sensitive. In the methods that ask this, any other type, an empty
// one included, goes to the authority.
bool ServicoDoGateway(const std::string& tipo) { return tipo == "MI" || tipo == "MD" || tipo == "SS"; }

// The event layout version of an NF-e layout version: the event schemas fix "1.00".
std::string VersaoEvento(const std::string&) { return "1.00"; }

// Applies where the caller's version goes into the request. The DPEC and distribution requests
// write a fixed version of their own.
std::string Versao(const std::string& versao) { return versao.empty() ? "4.00" : versao; }

// A time-out setting in milliseconds, kept between its bounds; the default
// when it is missing or no number.
int TempoLimiteMs(const char* chave, const char* ambiente, int padrao, int minimo, int maximo) {
    // The default serves twice: as the value of a missing setting here, and as the result for text
    // that is no number below.
    const std::string texto = kdt::Trim(CurrentSettingsFile().Get(chave, ambiente, std::to_string(padrao)));
    const int valor = kdt::StrToIntDef(texto, padrao);
    // With the limits 1000 and 600000, a setting of 500 gives 1000 and one of 900000 gives 600000.
    return valor < minimo ? minimo : valor > maximo ? maximo : valor;
}

// The time-outs of every call of the library but the internet check (the
// authority, the fiscal gateway, DOME, the SAT/MFE integrator;
// docs/nfe-client.md): nfe_timeout_ms bounds the whole request,
// nfe_timeout_conexao_ms the connection with its TLS handshake.
net::HttpOptions OpcoesHttp() {
    net::HttpOptions opcoes;
    // The defaults are 60 seconds for the whole request and 15 for the connection, and neither can
    // be set below one second.
    opcoes.TimeoutMs = TempoLimiteMs("nfe_timeout_ms", "DMS_NFE_TIMEOUT_MS", 60000, 1000, 600000);
    opcoes.ConnectTimeoutMs =
        TempoLimiteMs("nfe_timeout_conexao_ms", "DMS_NFE_TIMEOUT_CONEXAO_MS", 15000, 1000, 120000);
    return opcoes;
}

// One authority service: the document inside the SOAP 1.2 message of the
// service's namespace, posted with the call's certificate; the answer is the
// service's ret document (raises when there is none).
std::string ChamaSefaz(const std::string& url, const std::string& servico, const std::string& documento,
                       const std::string& pathCertificado, const std::string& senhaCertificado) {
    // Checked before the message is built, so an unconfigured service is reported by name and not
    // as a network error.
    if (url.empty()) throw std::runtime_error("Endereço do serviço " + servico + " não informado.");
    // The document is pasted in as text, neither parsed nor escaped, so the bytes that were signed
    // stay as they are. It must therefore be well formed and come without an XML declaration. The
    // service name completes the namespace of nfeDadosMsg.
    const std::string soap =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
        "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeDadosMsg "
        "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/" +
        servico + "\">" + documento + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
    net::HttpOptions opcoes = OpcoesHttp();
    // The PKCS#12 file and password are the ones the calling methods also give to AssinaXml, so
    // one certificate serves both the signature and the TLS client login.
    opcoes.Tls.clientCertFile = pathCertificado;
    opcoes.Tls.clientCertPassword = senhaCertificado;
    const auto resposta = net::Send("POST", url, soap, "application/soap+xml; charset=utf-8", opcoes);
    // Callers get what is inside nfeResultMsg, without the SOAP wrapping. An answer without that
    // element, or with nothing in it, is raised as an error below.
    const std::string retorno = kdt::Trim(Tag(resposta.Body, "nfeResultMsg"));
    if (retorno.empty()) throw std::runtime_error("Resposta do serviço " + servico + " sem retorno.");
    return retorno;
}

// The common start of an authority envelope. Callers add the fields of their own service
// afterwards, and Texto still moves the two documents behind them.
Envelope Basico(const std::string& ret, const std::string& enviado) {
    Envelope e;
    e.Com("NfeStatus", Tag(ret, "cStat")).Com("NfeMotivo", Tag(ret, "xMotivo"));
    e.Com("NfeXml", ret).Com("NfeEnv", enviado);
    return e;
}

// The gateway's JSON answer as a "0000" envelope (or its own code).
std::string EnvelopeGateway(const Json& r, const std::string& tipoServico) {
    // Reads one field as text. A missing key and a JSON null both give an empty string; a string
    // comes without quotes and other values as their JSON text, so the number 100 gives "100". If
    // the answer is not a JSON object, no key is found and the empty status makes Texto raise.
    const auto texto = [&](const char* chave) {
        if (!r.contains(chave) || r[chave].is_null()) return std::string();
        return r[chave].is_string() ? r[chave].get<std::string>() : r[chave].dump();
    };
    Envelope e;
    e.Com("NfeStatus", texto("codigo")).Com("NfeMotivo", texto("mensagem"));
    e.Com("NfeCStat", texto("cStat")).Com("NfeXMotivo", texto("xMotivo"));
    e.Com("NfeChave", texto("chave")).Com("NfeProtocolo", texto("protocolo"));
    std::string data = texto("dataHora");
    e.Com("NfeDtHrProcessamento", DataEnvelope(data));
    const std::string xml = texto("xml");
    // Types other than "MI" get the XML twice, compressed in NfceXmlComp and plain in NfeXml. For
    // "MI" the compressed element is left out altogether, not written empty.
    if (tipoServico != "MI" && !xml.empty()) e.Com("NfceXmlComp", rzfuncoesgerais01::CompressNfe(xml));
    e.Com("NfeXml", xml);
    e.Com("NfceDanfe", texto("danfe")).Com("NfceUrl", texto("urlConsulta"));
    e.Com("NfcenCFe", texto("nCFe")).Com("NfcenSerieSAT", texto("nSerieSAT"));
    e.Com("NfceRetornoSAT", texto("retornoSat"));
    return e.Texto();
}

Json PostaGateway(const std::string& urlBase, const std::string& rota, const Json& corpo) {
    if (urlBase.empty()) throw std::runtime_error("Endereço do QEX-e Client não informado.");
    std::string url = urlBase;
    // The base address may be set with or without its final slash; the routes passed in have no
    // leading one.
    if (url.back() != '/') url += '/';
    const auto resposta = net::PostJson(url + rota, corpo.dump(), OpcoesHttp());
    try {
        // Only the parsing is inside the try, so a failure of the HTTP call above keeps its own
        // message. An unreadable body is quoted up to 200 characters to show what came back.
        return Json::parse(resposta.Body);
    } catch (const Json::exception&) {
        throw std::runtime_error("Resposta do QEX-e Client ilegível: " + resposta.Body.substr(0, 200));
    }
}

// Holds no fields: what a call needs comes in its arguments and the settings. The service methods
// follow one pattern: with a gateway type they post JSON and convert the answer with
// EnvelopeGateway; otherwise they build the request XML, sign it where the service needs that,
// send it through ChamaSefaz and fill an Envelope. Unnamed parameters are not used. Refusals made
// here are raised as std::runtime_error, not returned as an envelope.
class NfeConLocal final : public VeskDmsNfeCon {
public:
    // Answers "S" or "N". An HTTP error status arrives as an exception whose text starts with
    // "HTTP ", and that still proves the address was reached.
    std::string AcessoInternet(const std::string&, const std::string& url) override {
        try {
            net::HttpOptions opcoes;
            // A fixed 10 seconds, apart from the settings OpcoesHttp reads, so a longer time-out
            // set for the services does not slow this check down.
            opcoes.TimeoutMs = 10000;
            net::Send("GET", url, "", "", opcoes);
            return "S";
        } catch (const std::runtime_error& e) {
            // Any HTTP status is an answer; no answer at all is not.
            return std::string(e.what()).rfind("HTTP ", 0) == 0 ? "S" : "N";
        }
    }

    std::string ConsultaNfe(const std::string& versao, const std::string& tipo, const std::string& urlWs, int ambiente,
                            int uf, const std::string& url, const std::string&, const std::string& path,
                            const std::string& senha, const std::string& chave) override {
        if (ServicoDoGateway(tipo))
            return EnvelopeGateway(PostaGateway(urlWs, "NFe/Consulta", {{"chave", chave}, {"ambiente", ambiente}}),
                                   tipo);
        const std::string envio = "<consSitNFe xmlns=\"" + kNsNfe + "\" versao=\"" + Versao(versao) + "\"><tpAmb>" +
                                  std::to_string(ambiente) + "</tpAmb><xServ>CONSULTAR</xServ><chNFe>" +
                                  TextoXml(chave) + "</chNFe></consSitNFe>";
        // The query contains no NFe element, so Protocolado finds nothing to join with the
        // protocol and puts the reply itself in NfeXml. The reply is passed a second time as
        // situacao to make its own status win.
        const std::string ret = ChamaSefaz(url, "NFeConsultaProtocolo4", envio, path, senha);
        // The document's situation is the answer's own status: a cancelled
        // NF-e answers 101 (151 out of time) while its authorisation protocol
        // still holds 100 (150) and the cancel event follows in procEventoNFe.
        return Protocolado(ret, envio, Tag(ret, "chNFe"), ret).Texto();
    }

    std::string EventoNfe(const std::string& versao, const std::string& tipo, const std::string& urlWs, int ambiente,
                          int uf, const std::string& url, const std::string&, const std::string& path,
                          const std::string& senha, const std::string& envEvento) override {
        if (ServicoDoGateway(tipo)) {
            // The gateway has a route for each kind of event, chosen by tpEvento: 110111 goes to
            // the cancel route, 110110 to the correction letter route and any other value, an
            // empty one included, to the manifest route. The gateway receives the event unsigned,
            // with the version already filled in.
            const std::string tpEvento = Tag(envEvento, "tpEvento");
            const std::string rota = tpEvento == "110111"   ? "NFe/CancelaXML"
                                     : tpEvento == "110110" ? "NFe/CartaCorrecaoXML"
                                                            : "NFEntrada/ManifestaXml";
            return EnvelopeGateway(
                PostaGateway(urlWs, rota,
                             {{"chave", Tag(envEvento, "chNFe")},
                              {"ambiente", ambiente},
                              {"xml", kdt::SubstituiStr(envEvento, "@Versao@", VersaoEvento(versao))}}),
                tipo);
        }
        // The placeholder must be replaced before signing. Text changed afterwards inside
        // infEvento would no longer match the digest in the signature.
        const std::string documento = kdt::SubstituiStr(envEvento, "@Versao@", VersaoEvento(versao));
        const std::string envio = AssinaXml(documento, "infEvento", path, senha);
        const std::string ret = ChamaSefaz(url, "NFeRecepcaoEvento4", envio, path, senha);
        // The reply carries a status of its own and another inside retEvento for the event. The
        // event's status and reason are used when retEvento is there; without it, the reply's own
        // say why the request was not taken.
        const std::string evento = Tag(ret, "retEvento");
        Envelope e;
        e.Com("NfeStatus", evento.empty() ? Tag(ret, "cStat") : Tag(evento, "cStat"));
        e.Com("NfeMotivo", evento.empty() ? Tag(ret, "xMotivo") : Tag(evento, "xMotivo"));
        // These come from the event alone. The whole reply stays available in NfeXml, and NfeEnv
        // keeps the request exactly as it was signed and sent.
        e.Com("NfeProtocolo", Tag(evento, "nProt")).Com("NfeChave", Tag(evento, "chNFe"));
        e.Com("NfeDtHrProcessamento", DataEnvelope(Tag(evento, "dhRegEvento")));
        e.Com("NfeXml", ret).Com("NfeEnv", envio);
        return e.Texto();
    }

    std::string InutilizaNfe(const std::string& versao, const std::string& tipo, const std::string& urlWs, int ambiente,
                             int uf, const std::string& url, const std::string&, const std::string& path,
                             const std::string& senha, const std::string& infInut) override {
        if (ServicoDoGateway(tipo))
            return EnvelopeGateway(PostaGateway(urlWs, "NFe/Inutiliza", {{"xml", infInut}, {"ambiente", ambiente}}),
                                   tipo);
        // The wrapper is put on before signing, so infInut is not the root and AssinaXml places
        // the signature right after it, inside inutNFe. The gateway branch above sends infInut
        // bare and unsigned.
        const std::string envio =
            AssinaXml("<inutNFe xmlns=\"" + kNsNfe + "\" versao=\"" + Versao(versao) + "\">" + infInut + "</inutNFe>",
                      "infInut", path, senha);
        const std::string ret = ChamaSefaz(url, "NFeInutilizacao4", envio, path, senha);
        Envelope e = Basico(ret, envio);
        // Protocol number and receipt time are added after the common fields; when the reply lacks
        // dhRecbto, DataEnvelope leaves the time empty.
        e.Com("NfeProtocolo", Tag(ret, "nProt")).Com("NfeDtHrProcessamento", DataEnvelope(Tag(ret, "dhRecbto")));
        return e.Texto();
    }

    // Sends one document for authorisation. The outcome is either a protocol in the same answer or
    // a receipt, which RetRecepcaoNfe can ask about later. The document must already be signed for
    // the authority, since nothing here signs it; AssinaNfe does that as a separate call.
    std::string RecepcaoNfe(const std::string& versao, const std::string& sincronia, const std::string& tipo,
                            const std::string& urlWs, int ambiente, int uf, int lote, const std::string& url,
                            const std::string&, const std::string& path, const std::string& senha,
                            const std::string& xmlNfe, bool contingencia, std::string& retornoSat,
                            const std::string& tef, const std::string& pos, const std::string& digitado) override {
        // The contingency flag, the SAT return and the three payment texts travel in the gateway's
        // JSON only; the authority's request has no place for them. retornoSat is a reference
        // parameter, but it is read here and not written.
        if (ServicoDoGateway(tipo))
            return EnvelopeGateway(PostaGateway(urlWs, "NFe/Autoriza",
                                                {{"xml", xmlNfe},
                                                 {"ambiente", ambiente},
                                                 {"lote", lote},
                                                 {"sincrono", sincronia},
                                                 {"contingencia", contingencia},
                                                 {"retornoSat", retornoSat},
                                                 {"pagamentosTef", tef},
                                                 {"pagamentosPos", pos},
                                                 {"pagamentosDigitado", digitado}}),
                                   tipo);
        // AssinaNfe keeps a declaration that came with the document, and here the document goes
        // inside enviNFe, so the declaration is removed first. It lies outside the signed element,
        // so the signature is not affected.
        const std::string nfe = SemDeclaracao(xmlNfe);
        // indSinc is 1 for the exact text "1" alone; an empty or different sincronia asks for the
        // asynchronous form.
        const std::string envio = "<enviNFe xmlns=\"" + kNsNfe + "\" versao=\"" + Versao(versao) + "\"><idLote>" +
                                  std::to_string(lote) + "</idLote><indSinc>" + (sincronia == "1" ? "1" : "0") +
                                  "</indSinc>" + nfe + "</enviNFe>";
        const std::string ret = ChamaSefaz(url, "NFeAutorizacao4", envio, path, senha);
        // Takes the access key from the document itself, because a reply without a protocol does
        // not supply one. The third argument keeps the element's own opening tag, where the Id
        // attribute stands.
        std::string chave = kdt::SeparaTagXml(nfe, "infNFe", true);
        const auto id = chave.find("Id=\"NFe");
        chave = id == std::string::npos ? "" : chave.substr(id + 7, 44);
        // A protNFe means the document has already been processed, and Protocolado reports the
        // protocol's status and not the batch's. Since envio holds the NFe, it can also build the
        // processed document.
        if (!Tag(ret, "protNFe").empty()) {
            Envelope e = Protocolado(ret, envio, chave);
            return e.Texto();
        }
        // No protocol yet, or the batch was refused: status and reason are those of the reply, and
        // nRec is the receipt number to ask about later. It stays empty when none was given.
        Envelope e = Basico(ret, envio);
        e.Com("NfeRecibo", Tag(ret, "nRec")).Com("NfeChave", chave);
        e.Com("NfeDtHrProcessamento", DataEnvelope(Tag(ret, "dhRecbto")));
        return e.Texto();
    }

    std::string RetRecepcaoNfe(const std::string& versao, const std::string& tipo, const std::string& urlWs,
                               int ambiente, int uf, const std::string& url, const std::string&,
                               const std::string& path, const std::string& senha, const std::string& recibo) override {
        // Uses the same gateway route as ConsultaNfe; the field recibo in place of chave tells the
        // two questions apart.
        if (ServicoDoGateway(tipo))
            return EnvelopeGateway(PostaGateway(urlWs, "NFe/Consulta", {{"recibo", recibo}, {"ambiente", ambiente}}),
                                   tipo);
        const std::string envio = "<consReciNFe xmlns=\"" + kNsNfe + "\" versao=\"" + Versao(versao) + "\"><tpAmb>" +
                                  std::to_string(ambiente) + "</tpAmb><nRec>" + TextoXml(recibo) +
                                  "</nRec></consReciNFe>";
        const std::string ret = ChamaSefaz(url, "NFeRetAutorizacao4", envio, path, senha);
        // With a protocol in the reply, the status is that of the document; without one it is the
        // reply's own. The request holds only the receipt number, so NfeXml carries the reply and
        // no processed document: joining it with the NF-e is left to whoever has the signed XML.
        Envelope e = Protocolado(ret, envio, Tag(ret, "chNFe"));
        e.Com("NfeRecibo", Tag(ret, "nRec"));
        return e.Texto();
    }

    std::string RecepcaoDpec(const std::string& versao, const std::string& tipo, const std::string& urlWs, int ambiente,
                             int uf, const std::string& url, const std::string&, const std::string& path,
                             const std::string& senha, const std::string& infDpec) override {
        // Refused before anything is signed or sent, as there is no gateway route for this
        // service.
        if (ServicoDoGateway(tipo)) throw std::runtime_error("O QEX-e Client não registra DPEC.");
        // The layout version is fixed at 1.01 and the versao argument is not used. Only the
        // wrapper is added here; infDpec must bring the infDPEC element with its Id, or AssinaXml
        // raises.
        const std::string envio = AssinaXml(
            "<envDPEC xmlns=\"" + kNsNfe + "\" versao=\"1.01\">" + infDpec + "</envDPEC>", "infDPEC", path, senha);
        const std::string ret = ChamaSefaz(url, "RecepcaoDPEC", envio, path, senha);
        Envelope e = Basico(ret, envio);
        // These two elements keep the names they have in the authority's reply, unlike the others,
        // which start with Nfe.
        e.Com("nRegDPEC", Tag(ret, "nRegDPEC")).Com("dhRegDPEC", DataEnvelope(Tag(ret, "dhRegDPEC")));
        return e.Texto();
    }

    std::string ConsultaStatus(const std::string& versao, const std::string& tipo, const std::string& urlWs,
                               int ambiente, int uf, const std::string& url, const std::string&,
                               const std::string& path, const std::string& senha) override {
        if (ServicoDoGateway(tipo))
            return EnvelopeGateway(PostaGateway(urlWs, "Qex/Consulta_Status", {{"ambiente", ambiente}, {"uf", uf}}),
                                   tipo);
        // Nothing is signed here, but the certificate is still needed for the TLS connection. In
        // the gateway's JSON the state code goes as a number, in this request as plain digits.
        const std::string envio = "<consStatServ xmlns=\"" + kNsNfe + "\" versao=\"" + Versao(versao) + "\"><tpAmb>" +
                                  std::to_string(ambiente) + "</tpAmb><cUF>" + std::to_string(uf) +
                                  "</cUF><xServ>STATUS</xServ></consStatServ>";
        const std::string ret = ChamaSefaz(url, "NFeStatusServico4", envio, path, senha);
        Envelope e = Basico(ret, envio);
        e.Com("NfeDtHrProcessamento", DataEnvelope(Tag(ret, "dhRecbto")));
        return e.Texto();
    }

    // Works locally with no service call: only path, senha and documento are used. The status
    // "0000" is a constant, because a failed signature leaves AssinaXml as an exception and does
    // not reach the envelope.
    std::string AssinaNfe(const std::string&, const std::string&, const std::string&, const std::string& path,
                          const std::string& senha, const std::string&, const std::string& documento) override {
        const std::string assinado = AssinaXml(documento, "infNFe", path, senha);
        return Envelope()
            .Com("NfeStatus", "0000")
            .Com("NfeMotivo", "Documento assinado")
            .Com("NfeXml", assinado)
            .Texto();
    }

    std::string DistribuicaoNFe(const std::string& versao, const std::string& tipo, const std::string& urlWs,
                                int ambiente, int uf, std::int64_t ultNsu, const std::string& cnpj, const std::string& url,
                                const std::string&, const std::string& path, const std::string& senha) override {
        // Here the gateway gets ultNsu as a JSON number. The range check and the 15-digit form
        // belong to Distribuicao, on the authority's side.
        if (ServicoDoGateway(tipo))
            return EnvelopeGateway(
                PostaGateway(urlWs, "NFe/GetChaves_Destinacao", {{"cnpj", cnpj}, {"ultNSU", ultNsu}}), tipo);
        return Distribuicao(kNsNfe, "NFeDistribuicaoDFe", ambiente, uf, ultNsu, cnpj, url, path, senha);
    }

    std::string DistribuicaoCTe(const std::string& versao, const std::string& tipo, const std::string& urlWs,
                                int ambiente, int uf, std::int64_t ultNsu, const std::string& cnpj, const std::string& url,
                                const std::string&, const std::string& path, const std::string& senha) override {
        // There is no gateway branch: whatever tipo says, the request goes to the authority, with
        // the CT-e namespace and service name.
        return Distribuicao(kNsCte, "CTeDistribuicaoDFe", ambiente, uf, ultNsu, cnpj, url, path, senha);
    }

    // Posts a body the caller has already prepared, without looking into it. empresa, revenda and
    // cnpj are not used here, so they have to be in that body if the service needs them.
    std::string DistribuicaoDome(int empresa, int revenda, const std::string& urlWs, const std::string& tipo,
                                 const std::string& cnpj, const std::string& corpo) override {
        if (urlWs.empty()) throw std::runtime_error("Endereço do serviço DOME não informado.");
        const auto resposta = net::PostJson(urlWs, corpo, OpcoesHttp());
        const std::string texto = kdt::Trim(resposta.Body);
        // An empty body and a JSON null both come back as the bare text "null", which is no
        // envelope; callers must test for it before reading the result as XML.
        if (texto.empty() || texto == "null") return "null";
        try {
            // The catch covers JSON errors only. An answer that parses but has no codigo raises
            // from Texto with the missing-status message, which passes through unchanged.
            return EnvelopeGateway(Json::parse(texto), tipo);
        } catch (const Json::exception&) {
            throw std::runtime_error("Resposta do serviço DOME ilegível: " + texto.substr(0, 200));
        }
    }

    std::string IniciaVendaQexSat(const std::string& url, const std::string& chaveRequisicao,
                                  const std::string& estabelecimento, const std::string& serialPos,
                                  const std::string& cnpj, double icmsBase, double valorTotal,
                                  const std::string& multiplos, const std::string& antiFraude, const std::string& moeda,
                                  const std::string& cupomNfce, const std::string& origem, std::string& idPagamento,
                                  std::string& idReferencia) override {
        if (url.empty()) throw std::runtime_error("Endereço do integrador SAT/MFE não informado.");
        // The two amounts go as JSON numbers. The switches multiplos, antiFraude and cupomNfce are
        // texts and reach the integrator exactly as the caller wrote them.
        const Json corpo = {{"ChaveRequisicao", chaveRequisicao},
                            {"Estabelecimento", estabelecimento},
                            {"SerialPOS", serialPos},
                            {"Cnpj", cnpj},
                            {"IcmsBase", icmsBase},
                            {"ValorTotalVenda", valorTotal},
                            {"HabilitarMultiplosPagamentos", multiplos},
                            {"HabilitarControleAntiFraude", antiFraude},
                            {"CodigoMoeda", moeda},
                            {"EmitirCupomNFCE", cupomNfce},
                            {"OrigemPagamento", origem}};
        const auto resposta = net::PostJson(url, corpo.dump(), OpcoesHttp());
        try {
            const Json r = Json::parse(resposta.Body);
            // A missing id gives an empty string and no error. An id that is present but not a
            // string, such as a number, makes value throw, and this ends in the same
            // unreadable-answer message. The ids are set one after the other, so after an
            // exception the first may already hold its new value.
            idPagamento = r.value("IdPagamento", "");
            idReferencia = r.value("IdReferenciaClient", "");
        } catch (const Json::exception&) {
            throw std::runtime_error("Resposta do integrador SAT/MFE ilegível: " + resposta.Body.substr(0, 200));
        }
        // The caller gets the raw JSON as well as the two ids in the reference parameters; this
        // reply is not turned into an envelope.
        return resposta.Body;
    }

    std::string ConciliarCFeMFE(const std::string& url, const std::string& chave, std::string& resposta) override {
        if (url.empty()) throw std::runtime_error("Endereço da conciliação MFE não informado.");
        // The key is added straight after the address, so url must already end with whatever comes
        // before it, such as a slash or a parameter name and its equals sign. Only the key is
        // encoded.
        const auto r = net::Send("GET", url + kdt::PercentEncode(chave), "", "", OpcoesHttp());
        resposta = r.Body;
        // The same body goes out twice, in resposta and as the result, without being parsed or
        // checked.
        return r.Body;
    }

private:
    // A reply that may carry a protNFe: its status and reason are the
    // protocol's (a batch answer's), or those of situacao when given (the
    // situation query's own); the processed document goes in NfeXml when
    // there is one.
    static Envelope Protocolado(const std::string& ret, const std::string& envio, const std::string& chave,
                                const std::string& situacao = "") {
        const std::string protocolo = Tag(ret, "protNFe");
        // Without a protocol, the chave argument is what fills NfeChave. Once there is one, the
        // key is read from the protocol and the argument is ignored.
        if (protocolo.empty()) {
            Envelope e = Basico(ret, envio);
            e.Com("NfeChave", chave).Com("NfeDtHrProcessamento", DataEnvelope(Tag(ret, "dhRecbto")));
            return e;
        }
        // An empty situacao means not given. The authorisation calls leave it out and get the
        // protocol's status, while ConsultaNfe passes the reply and gets the reply's own. Protocol
        // number, key and time are taken from the protocol in both cases.
        const std::string& status = situacao.empty() ? protocolo : situacao;
        Envelope e;
        e.Com("NfeStatus", Tag(status, "cStat")).Com("NfeMotivo", Tag(status, "xMotivo"));
        e.Com("NfeProtocolo", Tag(protocolo, "nProt")).Com("NfeChave", Tag(protocolo, "chNFe"));
        e.Com("NfeDtHrProcessamento", DataEnvelope(Tag(protocolo, "dhRecbto")));
        // Only the request RecepcaoNfe builds contains an NFe element. For it, the signed document
        // and the reply are joined by MontaNfeProc; for the two queries the reply is stored as it
        // came.
        const std::string nfe = kdt::SeparaTagXml(envio, "NFe", true);
        e.Com("NfeXml", nfe.empty() ? ret : MontaNfeProc(nfe, ret));
        e.Com("NfeEnv", envio);
        return e;
    }

    // Shared by the NF-e and CT-e distribution calls, which differ in the namespace and service
    // name they pass in. Returns the finished envelope text; the documents received stay inside
    // the reply in NfeXml, untouched.
    static std::string Distribuicao(const std::string& ns, const std::string& servico, int ambiente, int uf, std::int64_t ultNsu,
                                    const std::string& cnpj, const std::string& url, const std::string& path,
                                    const std::string& senha) {
        // The request's ultNSU has 15 digits: a number that does not fit is refused, never cut.
        if (ultNsu < 0 || ultNsu > 999999999999999LL)
            throw std::runtime_error("NSU fora da faixa de 15 dígitos: " + std::to_string(ultNsu));
        char nsu[32];
        // Pads with zeros on the left: 1234 becomes 000000000001234. After the range check the
        // number has 15 digits at most and no sign, so the text is exactly 15 characters and fits
        // the buffer.
        std::snprintf(nsu, sizeof nsu, "%015lld", static_cast<long long>(ultNsu));
        const std::string envio = "<distDFeInt xmlns=\"" + ns + "\" versao=\"1.00\"><tpAmb>" +
                                  std::to_string(ambiente) + "</tpAmb><cUFAutor>" + std::to_string(uf) +
                                  "</cUFAutor><CNPJ>" + TextoXml(cnpj) + "</CNPJ><distNSU><ultNSU>" + nsu +
                                  "</ultNSU></distNSU></distDFeInt>";
        const std::string ret = ChamaSefaz(url, servico, envio, path, senha);
        Envelope e = Basico(ret, envio);
        // This service gives its answer time in dhResp, where the others read dhRecbto.
        e.Com("NfeDtHrProcessamento", DataEnvelope(Tag(ret, "dhResp")));
        return e.Texto();
    }
};

}  // namespace

// The concrete class is hidden in this file's unnamed namespace, so callers see only the
// VeskDmsNfeCon interface and own the object they receive.
std::unique_ptr<VeskDmsNfeCon> CriaNfeConLocal() { return std::make_unique<NfeConLocal>(); }

}  // namespace dms
