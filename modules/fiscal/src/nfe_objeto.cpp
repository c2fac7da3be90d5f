// The base of the NF-e operation objects: settings, the error envelope and
// the reading of the library's reply envelope.
#include "dms/nfe_objeto.h"

#include "dms/vesk_dms_nfe_con.h"
#include "kdt/strings.h"
#include "kdt/xml_texto.h"
#include "rzfuncoesgerais01/nfe_compactada.h"

namespace dms {

// Holds the reply reading that the operation objects share. An operation leaves the library's
// envelope in xmlRetorno_, picks its own fields from it with Elemento and ElementoLimpo, and then
// calls LeRetorno, which settles status, reason and detail. LeRetorno ends by replacing the
// envelope with the document it carried, so envelope fields have to be read before it. The status
// helpers then turn the status text into each operation's result.
std::string RetiraCDATA(std::string_view texto) {
    return kdt::SubstituiStr(kdt::SubstituiStr(texto, "<![CDATA[", ""), "]]>", "");
}

std::string EnvelopeErroNfe(std::string_view motivo, std::string_view mensagem) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<VeskDmNfeRet>\n";
    xml += "  <NfeStatus>9000</NfeStatus>\n";
    xml += "  <NfeMotivo>" + std::string(motivo) + "</NfeMotivo>\n";
    xml += "  <NfeDetalhe><![CDATA[" + std::string(mensagem) + "]]></NfeDetalhe>\n";
    xml += "</VeskDmNfeRet>";
    return xml;
}

kdt::TDateTime DataHoraEnvelope(std::string_view texto) {
    return kdt::DataHoraStrToDateTime(texto, "yyyy/mm/dd hh:nn:ss");
}

std::string ExpandeOuMantem(const std::string& compactado) {
    // Text that fails to decompress comes back unchanged, so callers can pass either form.
    try {
        return rzfuncoesgerais01::DecompressNfe(compactado);
    } catch (const std::exception&) {
        return compactado;
    }
}

// In the access key the model follows the state (2), year and month (4) and CNPJ (14), so it sits
// at positions 21 and 22, counted from 1.
bool ChaveModelo65(std::string_view chave) { return kdt::Copy(chave, 21, 2) == "65"; }

// An empty status counts as no failure; "9000" and anything else starting with 9 is one.
bool StatusSemFalha(std::string_view status) { return status.empty() || status[0] != '9'; }

// Stricter than StatusSemFalha: "107" passes, while an empty status, "0000" and "999" do not.
bool StatusDeTresDigitos(std::string_view status) { return status.size() == 3 && status[0] != '9'; }

void TNfeObjeto::SetCnpj(std::string_view cnpj) { cnpj_ = kdt::FormataCampo(cnpj, 14, '0'); }

VeskDmsNfeCon& TNfeObjeto::Biblioteca() { return BibliotecaNfeCon(); }

std::string TNfeObjeto::Elemento(std::string_view tag) const { return kdt::SeparaTagXml(xmlRetorno_, tag); }

std::string TNfeObjeto::ElementoLimpo(std::string_view tag) const { return RetiraCDATA(Elemento(tag)); }

void TNfeObjeto::LeProtocoloCompactado(std::string& protocolo, const std::string& xmlCompactado) {
    // Without a compressed document, the protocol already read from the envelope stays.
    if (xmlCompactado.empty()) return;
    protocolo = kdt::SeparaTagXml(ExpandeOuMantem(xmlCompactado), "nProt");
}

void TNfeObjeto::LeRetorno() {
    const std::string& r = xmlRetorno_;
    const auto de = [](const std::string& xml, std::string_view tag) { return kdt::SeparaTagXml(xml, tag); };
    status_ = de(r, "NfeStatus");
    motivo_ = de(r, "NfeMotivo");
    // The envelope's own pair is kept as the fallback for when the inner fields turn out empty.
    const std::string s0 = status_;
    const std::string m0 = motivo_;
    // The same code that EnvelopeErroNfe writes for a failed call; here the detail is joined to
    // the reason.
    if (status_ == "9000") {
        motivo_ += "]: " + de(r, "NfeDetalhe");
    } else if (status_ == "0000") {
        const std::string compacto = RetiraCDATA(de(r, "NfceXmlComp"));
        if (compacto.empty()) {
            status_ = de(r, "NfeCStat");
            motivo_ = de(r, "NfeXMotivo");
        } else if (ChaveModelo65(de(r, "NfeChave"))) {
            std::string documento;
            try {
                documento = rzfuncoesgerais01::DecompressNfe(compacto);
            } catch (const std::exception&) {
                // If the content can't be decompressed, the envelope itself is searched instead.
                documento = r;
            }
            status_ = de(documento, "NfeCStat");
            motivo_ = de(documento, "NfeXMotivo");
            if (status_.empty()) status_ = de(r, "NfeCStat");
            if (motivo_.empty()) motivo_ = de(r, "NfeXMotivo");
        } else {
            status_ = de(compacto, "cStat");
            motivo_ = de(compacto, "xMotivo");
        }
        // A "0000" envelope without an inner status therefore ends as "0000", which
        // TAssinaNFe::Executa relies on.
        if (status_.empty()) status_ = s0;
        if (motivo_.empty()) motivo_ = m0;
    }
    detalhe_ = RetiraCDATA(de(r, "NfeDetalhe"));
    // Must be read before the next assignment: r refers to xmlRetorno_, so from there on it no
    // longer shows the envelope.
    const std::string enviado = RetiraCDATA(de(r, "NfeEnv"));
    xmlRetorno_ = RetiraCDATA(de(r, "NfeXml"));
    xmlEnvio_ = enviado;
}

bool TNfeObjeto::LeRetornoSemFalha() {
    LeRetorno();
    return StatusSemFalha(status_);
}

}  // namespace dms
