// The NF-e event document and its sending.
#include "dms/nfe_evento.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "dms/aplicacao.h"
#include "dms/fuso_horario.h"
#include "dms/server_settings.h"
#include "dms/vesk_dms_nfe_con.h"
#include "kdt/strings.h"
#include "kdt/xml_texto.h"

namespace dms {

namespace {

// The fixed condition-of-use text of the correction letter.
constexpr const char* kCondicaoUsoCCe =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de 1970 "
    "e pode ser utilizada para regularizacao de "
    "erro ocorrido na emissao de documento fiscal, desde que o erro nao esteja relacionado com: I - as "
    "variaveis que determinam o valor do imposto tais como: base de calculo, aliquota, diferenca de preco, "
    "quantidade, valor da operacao ou da prestacao; II - a correcao de dados cadastrais que "
    "implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.";

constexpr const char* kCondicaoUsoAtor =
    "O emitente ou destinatário da NF-e, declara que permite o transportador declarado no campo CNPJ/CPF deste "
    "evento a autorizar os transportadores subcontratados ou redespachados a terem acesso ao download da NF-e";

// The value is written raw. Use Texto for anything that comes from a field, and Tag only for
// numbers, fixed words or text that is already XML.
std::string Tag(const std::string& nome, const std::string& valor) {
    return "<" + nome + ">" + valor + "</" + nome + ">";
}
std::string Texto(const std::string& nome, std::string_view valor) { return Tag(nome, TextoXml(valor)); }

// A type outside this list gives an empty string, which the last branch of MontaXmlEvento then
// writes as an empty descEvento. Types whose branch writes its own description need no entry here.
std::string Descricao(const std::string& tipo) {
    if (tipo == "110110") return "Carta de Correcao";
    if (tipo == "210200") return "Confirmacao da Operacao";
    if (tipo == "210210") return "Ciencia da Operacao";
    if (tipo == "210220") return "Desconhecimento da Operacao";
    if (tipo == "210240") return "Operacao nao Realizada";
    if (tipo == "110111") return "Cancelamento";
    if (tipo == "110140") return "EPEC";
    if (tipo == "110751") return "Cancelamento Conciliação Financeira";
    return "";
}

std::string Data(kdt::TDateTime d) { return kdt::FormatDateTime("yyyy-mm-dd", d); }

}  // namespace

std::string DominioAmbienteNacional() {
    return CurrentSettingsFile().Get("dominio_ambiente_nacional", "DMS_DOMINIO_AMBIENTE_NACIONAL", "");
}

// Up to 11 characters, an empty value included, takes width 11; 12 or more takes 14. So 10 digits
// are treated as a CPF and 13 as a CNPJ.
std::string FormataCpfCnpj(std::string_view valor) {
    return kdt::FormataCampo(valor, kdt::Length(valor) < 12 ? 11 : 14, '0');
}

// Expects a value already widened by FormataCpfCnpj, since only the length tells the two apart: 14
// characters give CNPJ, 11 give CPF.
std::string ElementoCpfCnpj(const std::string& valor) { return Texto(kdt::Length(valor) > 11 ? "CNPJ" : "CPF", valor); }

// XML decimals need a dot, so a formatted 1234,50 leaves as 1234.50. A format with a thousands
// comma must not be passed, because that comma would become a dot too.
std::string ValorXml(double valor, const char* formato) {
    return kdt::SubstituiStr(kdt::FormatFloat(formato, valor), ",", ".");
}

// Each input character is looked at once, so the ampersand of an entity just written is not
// escaped again. Pass plain text only: an input that already holds &amp; comes out as &amp;amp;.
std::string TextoXml(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    for (char c : texto) {
        switch (c) {
            case '&':
                saida += "&amp;";
                break;
            case '<':
                saida += "&lt;";
                break;
            case '>':
                saida += "&gt;";
                break;
            default:
                saida += c;
        }
    }
    return saida;
}

void TEvento::SetCpfCnpj(std::string_view valor) { cpfCnpj_ = FormataCpfCnpj(valor); }

void TEvento::SetCpfCnpjAutorizado(std::string_view valor) { cpfCnpjAutorizado_ = FormataCpfCnpj(valor); }

void TEvento::LeFusoRegistro(int& minutos) { minutos = FusoDaMaquina(); }

// Chooses the receiving organ, then lets one branch per event type fill inf, and last wraps it in
// the envelope with the batch number. The members are only read. The marker @Versao@ is still in
// the returned text.
std::string TEvento::MontaXmlEvento() const {
    // Time-zone suffix: raises FusoInvalido for an offset the schema cannot hold.
    const std::string z = SufixoFuso(FusoLocal);
    // Minutes are nn because mm means the month in this format. The same suffix z goes on each
    // date, so the dates are taken as local to FusoLocal; an example is 2024-05-03T14:07:09
    // followed by z.
    const auto dataHora = [&](kdt::TDateTime d) { return kdt::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", d) + z; };

    const std::string descricao = Descricao(TipoEvento);
    // Copy counts from 1, so this is the first two digits of the access key, the code of the
    // issuer's state: a key starting with 3524 gives 35.
    const std::string ufChave = kdt::Copy(ChaveNfe, 1, 2);

    // Receiving organ.
    std::string orgao;
    // An organ set by the caller wins over the rules below, and "0" counts as not set.
    if (!OrgaoRecepcaoEve.empty() && OrgaoRecepcaoEve != "0") {
        orgao = OrgaoRecepcaoEve;
    } else {
        orgao = ufChave;
        // A cancellation is addressed to the state and does not switch to 91 by itself: CodigoUF
        // when positive, otherwise the state in the key.
        if (TipoEvento == "110111") {
            if (CodigoUF > 0) orgao = std::to_string(CodigoUF);
        } else {
            const std::string dominio = DominioAmbienteNacional();
            // The empty check matters because find with an empty string matches at position 0,
            // which would send each of these events to 91. CodigoUF 42 goes to 91 whatever the
            // address.
            if ((!dominio.empty() && UrlEvento.find(dominio) != std::string::npos) || CodigoUF == 42)
                orgao = "91";
            else if (CodigoUF > 0)
                orgao = std::to_string(CodigoUF);
        }
    }

    // Opens infEvento and detEvento and leaves both open; the end of the function closes them once
    // for all branches. The sequence has two forms: 3 becomes 03 at the end of the Id but stays 3
    // in nSeqEvento.
    const auto abertura = [&](const std::string& cOrgao, int seq) {
        char s[8];
        std::snprintf(s, sizeof s, "%02d", seq);
        return "<infEvento Id=\"ID" + TextoXml(TipoEvento) + TextoXml(ChaveNfe) + s + "\">" + Tag("cOrgao", cOrgao) +
               Tag("tpAmb", std::to_string(Ambiente)) + Texto("CNPJ", Cnpj()) + Texto("chNFe", ChaveNfe) +
               Tag("dhEvento", dataHora(DtHrRequisicao)) + Texto("tpEvento", TipoEvento) +
               Tag("nSeqEvento", std::to_string(seq)) + Tag("verEvento", "@Versao@") +
               "<detEvento versao=\"@Versao@\">";
    };
    // Start of the events that name their author. descEvento comes from MotivoOUCorrecao and not
    // from Descricao, so the caller must put the event's description in that field.
    const auto autor = [&](const char* tipoAutor) {
        return abertura(orgao, Sequencia) + Texto("descEvento", MotivoOUCorrecao) +
               Tag("cOrgaoAutor", std::to_string(CodigoUF)) + Tag("tpAutor", tipoAutor) + Tag("verAplic", "2.11");
    };
    // Only opens the group, with Ordem as the item number. The branch that calls it must write the
    // matching closing tag.
    const auto item = [&](const char* grupo) {
        return "<" + std::string(grupo) + " nItem=\"" + TextoXml(Ordem) + "\">";
    };
    // Quantities and percentages carry four decimals, so 2.5 goes out as 2.5000.
    const auto q = [](double v) { return ValorXml(v, "0.0000"); };
    const std::string& t = TipoEvento;

    // The schema fixes the sequence of elements, so the order of the calls within each branch must
    // be kept when fields are added.
    std::string inf;
    if (t == "110110") {
        // A line break inside the correction is turned into a space, so the text goes out as a
        // single line.
        const std::string correcao =
            kdt::SubstituiStr(kdt::LimpaCaracterInvalido(MotivoOUCorrecao, ",.:", false), "\r\n", " ");
        inf = abertura(orgao, Sequencia) + Tag("descEvento", "Carta de Correcao") + Texto("xCorrecao", correcao) +
              Tag("xCondUso", kCondicaoUsoCCe);
    } else if (t == "110111") {
        // The sequence is fixed at 1, so the Id ends in 01 whatever Sequencia holds.
        inf = abertura(orgao, 1) + Tag("descEvento", descricao) + Texto("nProt", Protocolo) +
              Texto("xJust", kdt::LimpaString(MotivoOUCorrecao));
    } else if (t == "110001") {
        // Here MotivoOUCorrecao carries the type code of the event being cancelled, and Protocolo
        // the protocol of that event, not of the invoice.
        inf = abertura(orgao, Sequencia) + Tag("descEvento", "Cancelamento de Evento") +
              Tag("cOrgaoAutor", std::to_string(CodigoUF)) + Tag("verAplic", "2.11") +
              Texto("tpEventoAut", MotivoOUCorrecao) + Texto("nProtEvento", Protocolo);
    } else if (t == "110140") {
        // Addressed to 91 with sequence 1, whatever organ was worked out above. DhEmissaoTexto,
        // when given, is written as it stands and wins over DhEmissao, which would get the suffix
        // z. The client's IE is left out when empty instead of going out as an empty element.
        inf = abertura("91", 1) + Tag("descEvento", "EPEC") + Texto("cOrgaoAutor", ufChave) + Tag("tpAutor", "1") +
              Tag("verAplic", "2.11") + (DhEmissaoTexto.empty() ? Tag("dhEmi", dataHora(DhEmissao)) : Texto("dhEmi", DhEmissaoTexto)) + Tag("tpNF", std::to_string(TipoNota)) +
              Texto("IE", IEEmitente) + "<dest>" + Texto("UF", UF) + ElementoCpfCnpj(CpfCnpj()) +
              (IECliente.empty() ? "" : Texto("IE", IECliente)) + Tag("vNF", ValorXml(vNF)) +
              Tag("vICMS", ValorXml(vICMS)) + Tag("vST", ValorXml(vST)) + "</dest>";
    } else if (t == "110150") {
        // The author type follows the invoice: TipoNota 0 gives 1, any other value 2. The
        // condition text is added only when TpAutorizacao reads as a non-zero number; empty or
        // non-numeric text counts as 0 and omits it.
        inf = abertura("91", 1) + Tag("descEvento", "Ator interessado na NF-e") + Texto("cOrgaoAutor", ufChave) +
              Tag("tpAutor", TipoNota == 0 ? "1" : "2") + Tag("verAplic", "2.11") + "<autXML>" +
              ElementoCpfCnpj(CpfCnpjAutorizado()) + "</autXML>" + Texto("tpAutorizacao", TpAutorizacao) +
              (kdt::StrToIntDef(TpAutorizacao, 0) != 0 ? Tag("xCondUso", kCondicaoUsoAtor) : "");
    } else if (t == "110750") {
        // The description xPag accompanies payment type 99 only.
        std::string pagamento = Texto("indPag", IndPag) + Texto("tPag", TPag) +
                                (TPag == "99" ? Tag("xPag", "OUTROS") : "") + Tag("vPag", ValorXml(VPag)) +
                                Tag("dPag", Data(DPag));
        // The array order is the order in the XML. It holds pointers to the members, so nothing is
        // copied, and empty ones produce no element.
        const std::pair<const char*, const std::string*> opcionais[] = {
            {"CNPJPag", &CNPJPag}, {"UFPag", &UFPag},         {"CNPJIF", &CNPJIF},  {"tBand", &tBand},
            {"cAut", &cAut},       {"CNPJReceb", &CNPJReceb}, {"UFReceb", &UFReceb}};
        for (const auto& [nome, valor] : opcionais)
            if (!valor->empty()) pagamento += Texto(nome, *valor);
        inf = abertura(orgao, Sequencia) + Tag("descEvento", "ECONF") + Tag("verAplic", "2.11") + "<detPag>" +
              pagamento + "</detPag>";
    } else if (t == "110751") {
        inf = abertura(orgao, Sequencia) + Tag("descEvento", descricao) + Tag("verAplic", "2.11") +
              Texto("nProtEvento", Protocolo);
    } else if (t == "111500") {
        // The item of the request as the event's schema has it: numItem an attribute, qtdeItem inside.
        inf = abertura(orgao, Sequencia) + Texto("descEvento", kdt::LimpaString(MotivoOUCorrecao)) +
              Texto("nProt", ProtAutNFe) + "<itemPedido numItem=\"1\"><qtdeItem>1</qtdeItem></itemPedido>";
    } else if (t == "112110") {
        inf = autor("1") + Tag("indQuitacao", "1");
    } else if (t == "112130") {
        // Two pairs of values share the same tag names: the outer vIBS and vCBS come from the
        // fields of that name, while those inside gControleEstoque come from vCRED_IBS and
        // vCRED_CBS.
        inf = autor("1") + item("gPerecimento") + Tag("vIBS", ValorXml(vIBS)) + Tag("vCBS", ValorXml(vCBS)) +
              "<gControleEstoque>" + Tag("qPerecimento", q(vQUANTIDADE)) + Texto("uPerecimento", Unidade) +
              Tag("vIBS", ValorXml(vCRED_IBS)) + Tag("vCBS", ValorXml(vCRED_CBS)) +
              "</gControleEstoque></gPerecimento>";
    } else if (t == "112140") {
        inf = autor("1") + item("gItemNaoFornecido") + Tag("vIBS", ValorXml(vIBS)) + Tag("vCBS", ValorXml(vCBS)) +
              "<gControleEstoque>" + Tag("qNaoFornecida", q(vQUANTIDADE)) + Texto("uNaoFornecida", Unidade) +
              "</gControleEstoque></gItemNaoFornecido>";
    } else if (t == "112150") {
        // DPag holds the expected delivery date here, whereas 110750 uses it as the payment date.
        inf = autor("1") + Tag("dPrevEntrega", Data(DPag));
    } else if (t == "211110") {
        char codigo[16];
        // The code is written with two digits, 5 as 05, and the same one serves both the IBS and
        // CBS groups; only rates and values differ.
        std::snprintf(codigo, sizeof codigo, "%02d", cCredPres);
        inf = autor("2") + item("gCredPres") + Tag("vBC", ValorXml(vBC)) + "<gIBS>" + Tag("cCredPres", codigo) +
              Tag("pCredPres", q(pCRED_IBS)) + Tag("vCredPres", ValorXml(vCRED_IBS)) + "</gIBS><gCBS>" +
              Tag("cCredPres", codigo) + Tag("pCredPres", q(pCRED_CBS)) + Tag("vCredPres", ValorXml(vCRED_CBS)) +
              "</gCBS></gCredPres>";
    } else if (t == "211120") {
        inf = autor("2") + item("gConsumo") + Tag("vIBS", ValorXml(vIBS)) + Tag("vCBS", ValorXml(vCBS)) +
              "<gControleEstoque>" + Tag("qConsumo", q(vQUANTIDADE)) + Texto("uConsumo", Unidade) +
              "</gControleEstoque><DFeReferenciado><chaveAcesso></chaveAcesso><nItem></nItem></DFeReferenciado>"
              "</gConsumo>";
    } else if (t == "211124") {
        // Same group name as in 112130, but with author 2 and no values inside gControleEstoque.
        inf = autor("2") + item("gPerecimento") + Tag("vIBS", ValorXml(vIBS)) + Tag("vCBS", ValorXml(vCBS)) +
              "<gControleEstoque>" + Tag("qPerecimento", q(vQUANTIDADE)) + Texto("uPerecimento", Unidade) +
              "</gControleEstoque></gPerecimento>";
    } else if (t == "211128") {
        // Unidade carries the acceptance indicator here, not a unit of measure; the next branch
        // uses it in the same way.
        inf = autor("2") + Texto("indAceitacao", Unidade);
    } else if (t == "212110" || t == "212120") {
        inf = autor("8") + Texto("indAceitacao", Unidade);
    } else if (t == "211130") {
        inf = autor("2") + item("gImobilizacao") + Tag("vIBS", ValorXml(vIBS)) + Tag("vCBS", ValorXml(vCBS)) +
              "<gControleEstoque>" + Tag("qImobilizado", q(vQUANTIDADE)) + Texto("uImobilizado", Unidade) +
              "</gControleEstoque></gImobilizacao>";
    } else if (t == "211150") {
        inf = autor("2") + item("gCredito") + Tag("vCredIBS", ValorXml(vCRED_IBS)) +
              Tag("vCredCBS", ValorXml(vCRED_CBS)) + "</gCredito>";
    } else {
        // Takes the remaining types, among them the recipient's 2102xx events. For 210240 xJust is
        // written even when empty, for 210220 only when there is a text, and for other types the
        // text is ignored.
        const std::string justificativa = kdt::LimpaString(MotivoOUCorrecao);
        inf = abertura(orgao, Sequencia) + Tag("descEvento", descricao);
        if (t == "210240" || (t == "210220" && !justificativa.empty())) inf += Texto("xJust", justificativa);
    }
    // Closes what abertura opened; a branch that closed these itself would break the document.
    inf += "</detEvento></infEvento>";

    char lote[32];
    // The batch number is a floating-point field, printed without decimals and padded to 15
    // digits: 42 becomes 000000000000042.
    std::snprintf(lote, sizeof lote, "%015.0f", Lote);
    return "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"@Versao@\">" + Tag("idLote", lote) +
           "<evento versao=\"@Versao@\">" + inf + "</evento></envEvento>";
}

// Builds the event, sends it, copies the answer into the fields and keeps a file of what was sent.
// An invalid time-zone offset ends the call before sending, with status 9000 and the reason in
// motivo_ and detalhe_.
bool TEvento::Executa() {
    try {
        XmlEnvioEvento = MontaXmlEvento();
    } catch (const FusoInvalido& e) {
        // Nothing is sent: the authority would refuse the date (215).
        XmlEnvioEvento.clear();
        // The texts of an earlier call are emptied so that they cannot be taken for the result of
        // this one.
        xmlRetorno_.clear();
        xmlEnvio_.clear();
        status_ = "9000";
        motivo_ = detalhe_ = e.what();
        return false;
    }
    Chama([&](VeskDmsNfeCon& b) {
        return b.EventoNfe(Versao, TipoServico, UrlWebService, Ambiente, CodigoUF, UrlEvento, SerialCertificado,
                           PathCertificado, PasswordCertificado, XmlEnvioEvento);
    });
    // The fields are read after Chama, which brings the answer. ProtocoloEvento and XmlCompactado
    // must be set before LeProtocoloCompactado, which works on both.
    ProtocoloEvento = Elemento("NfeProtocolo");
    DtHrRecebimento = DataHoraEnvelope(Elemento("NfeDtHrProcessamento"));
    Danfe = ElementoLimpo("NfceDanfe");
    XmlCompactado = ElementoLimpo("NfceXmlComp");
    LeProtocoloCompactado(ProtocoloEvento, XmlCompactado);
    LeRetorno();

    // Work copy of the sent document: best effort.
    try {
        if (!XmlEnvio().empty()) {
            // The text is parsed first, so only well-formed XML is saved; otherwise doc is null
            // and no file is written. The parser may not use the network and prints no errors.
            xmlDoc* doc = xmlReadMemory(XmlEnvio().data(), static_cast<int>(XmlEnvio().size()), "evento.xml", nullptr,
                                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
            if (doc) {
                const std::filesystem::path pasta = std::filesystem::path(TAplicacao::HomeFolder()) / "work";
                std::error_code erro;
                // The error_code form does not throw when the folder cannot be made. The error is
                // not looked at, and neither is the result of the save.
                std::filesystem::create_directories(pasta, erro);
                std::mt19937 gerador(
                    static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
                char numero[8];
                // The time in the name stops at the second, so a random number from 000 to 699
                // makes a clash between two events of the same second unlikely, as in
                // 20240503140709042-eve.xml.
                std::snprintf(numero, sizeof numero, "%03d",
                              static_cast<int>(std::uniform_int_distribution<int>(0, 699)(gerador)));
                const std::string nome = kdt::FormatDateTime("yyyymmddhhnnss", kdt::Now()) + numero + "-eve.xml";
                xmlSaveFileEnc((pasta / nome).string().c_str(), doc, "UTF-8");
                // The parsed tree belongs to this block and is released once it has been written.
                xmlFreeDoc(doc);
            }
        }
    } catch (...) {
        // The copy never stops the event.
    }
    // The result comes from the status alone; a copy that failed to save does not change it.
    return StatusSemFalha(Status());
}

}  // namespace dms
