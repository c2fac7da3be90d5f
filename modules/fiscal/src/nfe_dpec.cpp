// The DPEC contingency registration.
#include "dms/nfe_dpec.h"

#include <filesystem>

#include "dms/aplicacao.h"
#include "dms/nfe_evento.h"
#include "dms/nfe_proc.h"
#include "dms/vesk_dms_nfe_con.h"
#include "kdt/log.h"
#include "kdt/xml_texto.h"

namespace dms {

// The document is normalized as it is stored, so CpfCnpj() already has the padded width when
// MontaXmlDpec picks its tag by length.
void TRecepcaoDpec::SetCpfCnpj(std::string_view valor) { cpfCnpj_ = FormataCpfCnpj(valor); }

// Text fields pass through TextoXml and amounts through ValorXml, so markup characters or a
// decimal comma cannot break the XML. The Id is "DPEC" followed by the issuer's CNPJ, and the
// recipient goes out as CPF or CNPJ.
std::string TRecepcaoDpec::MontaXmlDpec() const {
    return "<infDPEC Id=\"DPEC" + TextoXml(Cnpj()) + "\"><ideDec><cUF>" + std::to_string(CodigoUF) + "</cUF><tpAmb>" +
           std::to_string(Ambiente) + "</tpAmb><verProc>" + TextoXml(verProc) + "</verProc><CNPJ>" + TextoXml(Cnpj()) +
           "</CNPJ><IE>" + TextoXml(IEEmitente) + "</IE></ideDec><resNFe><chNFe>" + TextoXml(chNFe) + "</chNFe>" +
           ElementoCpfCnpj(CpfCnpj()) + "<UF>" + TextoXml(UF) + "</UF><vNF>" + ValorXml(vNF) + "</vNF><vICMS>" +
           ValorXml(vICMS) + "</vICMS><vST>" + ValorXml(vST) + "</vST></resNFe></infDPEC>";
}

// Builds the document, sends it through Chama, saves the answer and only then reads the fields.
// The result depends on the status alone, not on the saved copy.
bool TRecepcaoDpec::Executa() {
    const std::string infDpec = MontaXmlDpec();
    Chama([&](VeskDmsNfeCon& b) {
        return b.RecepcaoDpec(Versao, TipoServico, UrlWebService, Ambiente, CodigoUF, urlRecepcaoDpec,
                              SerialCertificado, PathCertificado, PasswordCertificado, infDpec);
    });
    // A registration the authority granted is read even when its copy cannot be written.
    const std::filesystem::path pasta(TAplicacao::HomeFolder());
    // The failure is logged and swallowed here, so the registration number and date below are
    // still filled in.
    try {
        GravaArquivoTexto((pasta / ("Ret_DPec_" + chNFe + ".xml")).string(), xmlRetorno_, "N", false);
    } catch (const std::exception& e) {
        kdt::EscreveLog((pasta / "logeis.txt").string(),
                        "Retorno do DPEC da chave " + chNFe + " não gravado: " + e.what());
    }
    nroRegDpec_ = Elemento("nRegDPEC");
    dtHrRegDpec_ = DataHoraEnvelope(Elemento("dhRegDPEC"));
    LeRetorno();
    return StatusDeTresDigitos(Status());
}

}  // namespace dms
