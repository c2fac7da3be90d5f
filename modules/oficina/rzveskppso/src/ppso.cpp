/*
 * Composes XML requests from the session's company and branch plus the caller's values, sends them
 * to the parts-and-service service over HTTP and hands back the reply text. InicializaBPL and then
 * AtualizaTAplicacao must have run before an operation that talks to the service, since
 * ExigeSessao raises otherwise. A price query goes through Requisicao, which writes the XML, and
 * then Pede, which takes the address, user and time limits from the settings that Servico loads
 * once. Replies come back as raw text; Le parses them for the version check and for XMLToDataset,
 * which needs no session and turns rows of any shape into one rectangular JSON packet.
 */
#include "veskppso/ppso.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/net/http_client.h"
#include "dms/os/settings_file.h"
#include "dms/server_settings.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace veskppso {

// Filled once by Servico and then kept by the object. Both limits are in milliseconds, and the
// values given here are the same defaults that Servico passes when it reads the settings.
struct TdmPPSO::Configuracao {
    std::string url;
    std::string usuario;
    std::string senha;
    int conexaoMs = 5000;
    int totalMs = 30000;
};

namespace {

using Json = nlohmann::ordered_json;

// Owner of a libxml2 tree: leaving the scope frees it, also when Le raises after parsing. It is
// handed on by reference, because a copy would free the same tree twice.
struct DocXml {
    xmlDocPtr doc = nullptr;
    ~DocXml() {
        if (doc) xmlFreeDoc(doc);
    }
};

// The default goes through the same text path as a configured value, and text that is not a number
// becomes -1, so one range test catches both cases: "250" is accepted, while "50" and "abc" raise
// with the setting's name.
int Milissegundos(const dms::os::SettingsFile& arquivo, const std::string& chave, const std::string& ambiente,
                  int padrao) {
    const std::string texto = kdt::Trim(arquivo.Get(chave, ambiente, std::to_string(padrao)));
    const int valor = kdt::StrToIntDef(texto, -1);
    if (valor < 100 || valor > 600000)
        throw std::runtime_error(chave + " inválido: [" + texto + "] (de 100 a 600000).");
    return valor;
}

std::string SimNao(bool v) { return v ? "S" : "N"; }

// The text of an element (its text children joined).
std::string TextoDe(xmlNodePtr no) {
    // libxml2 hands over a newly allocated copy that must go back through xmlFree. Text inside
    // nested elements is included as well, so an element holding 1 and a child holding 2 gives
    // "12".
    xmlChar* conteudo = xmlNodeGetContent(no);
    std::string texto = conteudo ? reinterpret_cast<const char*>(conteudo) : "";
    if (conteudo) xmlFree(conteudo);
    return texto;
}

// Looking for any child would not do: the blanks and line breaks between tags are nodes too, and
// so is the plain text of a simple header element.
bool TemFilhoElemento(xmlNodePtr no) {
    for (xmlNodePtr f = no->children; f; f = f->next)
        if (f->type == XML_ELEMENT_NODE) return true;
    return false;
}

// Reads an XML text; raises with the parser's reason when it is not XML.
void Le(DocXml& d, const std::string& xml) {
    // The tree goes into d before the test, so its destructor frees it even when the test raises.
    // NONET stops the parser from fetching anything over the network; the other two flags keep it
    // from printing, while the reason stays available through xmlGetLastError.
    d.doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "pps.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!d.doc || !xmlDocGetRootElement(d.doc)) {
        // There may be no recorded error or no message, and then the sentence just ends in a full
        // stop. Parser messages end in a line break, hence the Trim.
        const xmlError* erro = xmlGetLastError();
        throw std::runtime_error(std::string("Resposta do serviço PPS não é um XML válido") +
                                 (erro && erro->message ? ": " + kdt::Trim(erro->message) : "."));
    }
}

// A request document: the root named after the query, then one element per
// value, in the order given (texts escaped by the library).
class Requisicao {
public:
    // Begins with the session's company and branch.
    Requisicao(const char* tipo, const dms::TAplicacao& aplicacao) {
        // The root's name is fixed; the kind of query goes in its "tipo" attribute. Once the root
        // is set, the document owns it and its children, so raiz_ is only a pointer into doc_ and
        // is not freed separately.
        doc_.doc = xmlNewDoc(BAD_CAST "1.0");
        raiz_ = xmlNewNode(nullptr, BAD_CAST "ConsultaPPS");
        xmlDocSetRootElement(doc_.doc, raiz_);
        xmlNewProp(raiz_, BAD_CAST "tipo", BAD_CAST tipo);
        Valor("Empresa", aplicacao.Empresa()).Valor("Revenda", aplicacao.Revenda());
    }
    // xmlNewTextChild is used because it escapes an ampersand in the value, which xmlNewChild
    // would take as the start of an entity. An empty value still leaves its element in the
    // request. Returning the object lets calls be chained, and their order is the order in the
    // XML.
    Requisicao& Valor(const char* nome, const std::string& valor) {
        xmlNewTextChild(raiz_, nullptr, BAD_CAST nome, BAD_CAST valor.c_str());
        return *this;
    }
    Requisicao& Valor(const char* nome, int valor) { return Valor(nome, std::to_string(valor)); }
    std::string Texto() const {
        xmlChar* buffer = nullptr;
        int tamanho = 0;
        // Format 0 adds no indentation, and the encoding named in the XML header agrees with the
        // charset that Pede declares. The buffer belongs to the caller and is freed after the
        // copy; the line break that libxml2 puts at the end is then cut off.
        xmlDocDumpFormatMemoryEnc(doc_.doc, &buffer, &tamanho, "UTF-8", 0);
        std::string texto(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(tamanho));
        xmlFree(buffer);
        while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
        return texto;
    }

private:
    DocXml doc_;
    xmlNodePtr raiz_ = nullptr;
};

}  // namespace

TdmPPSO::TdmPPSO(void*) {}
// Defined here and not in the header because unique_ptr can delete Configuracao only where its
// full definition is known.
TdmPPSO::~TdmPPSO() = default;

// Session 0 counts as not initialised. Clearing finalizado_ lets an object that went through
// FinalizaDM work again.
void TdmPPSO::InicializaBPL(int sessao) {
    sessao_ = sessao;
    finalizado_ = false;
}

// The object shares ownership of the parameters but not of the connection, which must stay alive
// until LimpaSQLConnection or the next call here. The code here only tests the connection for
// null.
void TdmPPSO::AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, dms::db::Connection* conexao) {
    aplicacao_ = std::move(aplicacao);
    conexao_ = conexao;
}

void TdmPPSO::LimpaSQLConnection() noexcept {
    aplicacao_.reset();
    conexao_ = nullptr;
}

void TdmPPSO::FinalizaDM() noexcept {
    LimpaSQLConnection();
    finalizado_ = true;
}

// Tests the life cycle before the parameters, so the message names the first step that was left
// out.
void TdmPPSO::ExigeSessao() const {
    if (finalizado_ || sessao_ == 0) throw std::runtime_error("O objeto PPS não foi inicializado (InicializaBPL).");
    if (!aplicacao_ || !conexao_)
        throw std::runtime_error("O objeto PPS não recebeu os parâmetros da sessão (AtualizaTAplicacao).");
}

// Settings are loaded at the first need and kept, so later changes to them do not reach this
// object. The member is set only after every check has passed: a bad setting raises again at each
// call, and is read afresh each time.
const TdmPPSO::Configuracao& TdmPPSO::Servico() {
    if (configuracao_) return *configuracao_;
    const dms::os::SettingsFile& arquivo = dms::CurrentSettingsFile();
    auto c = std::make_unique<Configuracao>();
    // Pede puts its own slash before the route, so all slashes at the end of the address are
    // dropped here.
    c->url = kdt::Trim(arquivo.Get("pps_url", "DMS_PPS_URL", ""));
    while (!c->url.empty() && c->url.back() == '/') c->url.pop_back();
    c->usuario = arquivo.Get("pps_usuario", "DMS_PPS_USUARIO", "");
    c->senha = arquivo.Get("pps_senha", "DMS_PPS_SENHA", "");
    c->conexaoMs = Milissegundos(arquivo, "pps_connect_timeout_ms", "DMS_PPS_CONNECT_TIMEOUT_MS", 5000);
    c->totalMs = Milissegundos(arquivo, "pps_timeout_ms", "DMS_PPS_TIMEOUT_MS", 30000);
    // The lower-case copy serves only the test of the scheme, so capitals in it are accepted and
    // the stored address keeps its case.
    const std::string minusculo = kdt::LowerCase(c->url);
    if (c->url.empty()) throw std::runtime_error("Endereço do serviço PPS não configurado (pps_url).");
    if (minusculo.rfind("http://", 0) != 0 && minusculo.rfind("https://", 0) != 0)
        throw std::runtime_error("Endereço do serviço PPS inválido (pps_url): use http ou https.");
    configuracao_ = std::move(c);
    return *configuracao_;
}

std::string TdmPPSO::Pede(const std::string& verbo, const std::string& rota, const std::string& xml) {
    // Bad settings raise here, before anything is sent. A request without a body, such as the
    // version query, goes out with an empty content type.
    const Configuracao& c = Servico();
    dms::net::HttpOptions opcoes;
    opcoes.ConnectTimeoutMs = c.conexaoMs;
    opcoes.TimeoutMs = c.totalMs;
    opcoes.AddressSetting = "pps_url";
    return dms::net::Send(verbo, c.url + "/" + rota, xml, xml.empty() ? "" : "text/xml; charset=utf-8", opcoes,
                          c.usuario, c.senha)
        .Body;
}

std::string TdmPPSO::ConsultaPPSChassi(std::string& pChassi, std::string& pxmlEnvio, int pContato, int pSolicitacao,
                                       bool pEhAmarok, int pOpcao1, const std::string& pOpcao2, int pOpcao3,
                                       bool pPvPrecoSiteVW) {
    ExigeSessao();
    pChassi = kdt::UpperCase(kdt::Trim(pChassi));
    if (pChassi.empty()) throw std::runtime_error("Chassi não informado para a consulta PPS.");
    Requisicao r("chassi", *aplicacao_);
    r.Valor("Chassi", pChassi)
        .Valor("Contato", pContato)
        .Valor("Solicitacao", pSolicitacao)
        .Valor("Amarok", SimNao(pEhAmarok))
        .Valor("PrecoSiteVW", SimNao(pPvPrecoSiteVW));
    // These three are left out of the XML when they hold their "not given" value; a 0 in pOpcao1
    // or pOpcao3 is a real value and is sent.
    if (pOpcao1 != -1) r.Valor("Opcao1", pOpcao1);
    if (!pOpcao2.empty()) r.Valor("Opcao2", pOpcao2);
    if (pOpcao3 != -1) r.Valor("Opcao3", pOpcao3);
    // Set before sending, so the caller has the request in hand even when Pede raises.
    pxmlEnvio = r.Texto();
    return Pede("POST", "ConsultaPPS", pxmlEnvio);
}

std::string TdmPPSO::ConsultaPPSParametros(std::string& pxmlEnvio, const std::string& pModeloVeiculo,
                                           const std::string& pModeloServico, const std::string& pMotor,
                                           const std::string& pCombustivel, const std::string& pCambio,
                                           const std::string& pCategoria, double pDtaFab, int pAnoFabIni,
                                           int pAnoFabFim, int pAnoModIni, int pAnoModFim, int pContato,
                                           int pSolicitacao, bool pEconomico, bool pPvPrecoSiteVW) {
    ExigeSessao();
    Requisicao r("parametros", *aplicacao_);
    // Here every element is sent, also with an empty text or a zero year. A manufacture date below
    // 1 goes out empty; 45000 goes out as 15/03/2023.
    r.Valor("ModeloVeiculo", pModeloVeiculo)
        .Valor("ModeloServico", pModeloServico)
        .Valor("Motor", pMotor)
        .Valor("Combustivel", pCombustivel)
        .Valor("Cambio", pCambio)
        .Valor("Categoria", pCategoria)
        .Valor("DataFabricacao", pDtaFab >= 1 ? kdt::FormatDateTime("dd/mm/yyyy", pDtaFab) : std::string())
        .Valor("AnoFabricacaoInicial", pAnoFabIni)
        .Valor("AnoFabricacaoFinal", pAnoFabFim)
        .Valor("AnoModeloInicial", pAnoModIni)
        .Valor("AnoModeloFinal", pAnoModFim)
        .Valor("Contato", pContato)
        .Valor("Solicitacao", pSolicitacao)
        .Valor("Economico", SimNao(pEconomico))
        .Valor("PrecoSiteVW", SimNao(pPvPrecoSiteVW));
    pxmlEnvio = r.Texto();
    return Pede("POST", "ConsultaPPS", pxmlEnvio);
}

bool TdmPPSO::ConsultaVersaoPPS(bool pForca) {
    ExigeSessao();
    // Only a true answer is remembered; after a false one, each call asks the service again.
    if (versaoAtual_ && !pForca) return true;
    const std::string resposta = Pede("GET", "VersaoPPS", "");
    DocXml d;
    Le(d, resposta);
    std::string versao;
    std::string atualizada;
    for (xmlNodePtr f = xmlDocGetRootElement(d.doc)->children; f; f = f->next) {
        if (f->type != XML_ELEMENT_NODE) continue;
        const std::string nome = reinterpret_cast<const char*>(f->name);
        if (nome == "Versao") versao = kdt::Trim(TextoDe(f));
        if (nome == "Atualizada") atualizada = kdt::Trim(TextoDe(f));
    }
    // The members change only after the reply was received and parsed, so a failure leaves the
    // former version and answer in place. A reply without Atualizada counts as not current, and a
    // forced query can turn a remembered true into false.
    versao_ = versao;
    versaoAtual_ = kdt::SameText(atualizada, "S");
    return versaoAtual_;
}

std::string TdmPPSO::TestaComunicacaoPPS() {
    // Outside the try on purpose of the two outcomes: an object that was not set up raises, while
    // bad settings or a failed request become the returned text. The reply's content is not
    // examined.
    ExigeSessao();
    try {
        Pede("GET", "VersaoPPS", "");
        return "OK";
    } catch (const std::exception& e) {
        return std::string("Falha na comunicação com o serviço PPS: ") + e.what();
    }
}

std::string TdmPPSO::InformacaoSistemaPPS() {
    // Makes no request: the version shown is the one left by the last ConsultaVersaoPPS. Loading
    // the settings can still raise.
    ExigeSessao();
    const Configuracao& c = Servico();
    return "Endereço: " + c.url + "\r\nUsuário: " + c.usuario + "\r\nSessão: " + std::to_string(sessao_) +
           "\r\nVersão: " + (versao_.empty() ? std::string("não consultada") : versao_);
}

std::string TdmPPSO::XMLToDataset(const std::string& pXML) {
    DocXml d;
    Le(d, pXML);
    // Columns come to light while rows are read, so each cell is first kept as a column number and
    // a text, and full-width rows are built afterwards. A row with A=1 followed by one with B=22
    // gives fields A (size 1) and B (size 2), and the rows ["1", null] and [null, "22"].
    std::vector<std::string> campos;
    std::vector<std::size_t> tamanhos;
    std::vector<std::vector<std::pair<std::size_t, std::string>>> linhas;
    for (xmlNodePtr registro = xmlDocGetRootElement(d.doc)->children; registro; registro = registro->next) {
        if (registro->type != XML_ELEMENT_NODE || !TemFilhoElemento(registro)) continue;
        auto& linha = linhas.emplace_back();
        for (xmlNodePtr f = registro->children; f; f = f->next) {
            if (f->type != XML_ELEMENT_NODE) continue;
            const std::string nome = reinterpret_cast<const char*>(f->name);
            auto it = std::find(campos.begin(), campos.end(), nome);
            // For a new name this is the current column count, which is the place push_back gives
            // it. It is worked out before push_back because that call can invalidate the iterator.
            const auto i = static_cast<std::size_t>(it - campos.begin());
            if (it == campos.end()) {
                campos.push_back(nome);
                tamanhos.push_back(1);
            }
            std::string valor = TextoDe(f);
            // The size is the longest value in bytes of UTF-8, so an accented letter counts as two
            // or more. It starts at 1, which a column of empty texts keeps.
            tamanhos[i] = std::max(tamanhos[i], valor.size());
            linha.emplace_back(i, std::move(valor));
        }
    }
    Json pacote;
    pacote["fields"] = Json::array();
    for (std::size_t i = 0; i < campos.size(); ++i)
        pacote["fields"].push_back({{"name", campos[i]},
                                    {"type", "string"},
                                    {"size", tamanhos[i]},
                                    {"required", false},
                                    {"flags", Json::array({"update"})}});
    pacote["rows"] = Json::array();
    for (const auto& linha : linhas) {
        Json valores = Json::array();
        // Starting from nulls keeps a missing element apart from an empty one, which becomes an
        // empty text. If a row repeats an element, the last one stands.
        for (std::size_t i = 0; i < campos.size(); ++i) valores.push_back(nullptr);
        for (const auto& [i, valor] : linha) valores[i] = valor;
        pacote["rows"].push_back(std::move(valores));
    }
    return pacote.dump();
}

}  // namespace veskppso
