// Number-range voiding and its processed document.
#include "dms/nfe_inutilizacao.h"

#include <cstdio>

#include "dms/nfe_evento.h"
#include "dms/vesk_dms_nfe_con.h"
#include "kdt/strings.h"
#include "kdt/xml_texto.h"

namespace dms {

namespace {

// Voids a range of invoice numbers and packs request and reply into one ProcInutNFe document.
// Executa builds the infInut block, whose Id comes from ChaveDeAcesso, and passes it to the client
// library through Chama. It then reads the reply envelope in xmlRetorno_, and LeRetornoSemFalha
// has to come last because it replaces that envelope with the document inside it.
std::string Digitos(double valor, int largura) {
    char texto[64];
    std::snprintf(texto, sizeof texto, "%0*.0f", largura, valor);
    return texto;
}

}  // namespace

void TInutilizaNfe::Setano(int ano) {
    const std::string texto = std::to_string(ano);
    // Keeps the last two digits: 2025 gives 25, and 2005 gives 5, which Digitos pads back to 05.
    ano_ = kdt::StrToIntDef(texto.size() > 2 ? texto.substr(texto.size() - 2) : texto, 0);
}

const std::string& TInutilizaNfe::ChaveDeAcesso() {
    // With a 14-digit Cnpj the widths add up to 41 digits (2+2+14+2+3+9+9), so serie 1 goes in as
    // 001. They are minimum widths: a longer value is not cut and would lengthen the key.
    chaveDeAcesso_ = Digitos(CodigoUF, 2) + Digitos(ano_, 2) + Cnpj() + Digitos(modNF, 2) + Digitos(serie, 3) +
                     Digitos(nNFIni, 9) + Digitos(nNFFin, 9);
    return chaveDeAcesso_;
}

std::string TInutilizaNfe::MontaXmlInutilizacao() {
    // The serie and number elements go out unpadded, unlike the same values in the Id.
    return "<infInut Id=\"ID" + TextoXml(ChaveDeAcesso()) + "\"><tpAmb>" + std::to_string(Ambiente) +
           "</tpAmb><xServ>INUTILIZAR</xServ><cUF>" + std::to_string(CodigoUF) + "</cUF><ano>" + Digitos(ano_, 2) +
           "</ano><CNPJ>" + TextoXml(Cnpj()) + "</CNPJ><mod>" + std::to_string(modNF) + "</mod><serie>" +
           std::to_string(serie) + "</serie><nNFIni>" + Digitos(nNFIni, 1) + "</nNFIni><nNFFin>" + Digitos(nNFFin, 1) +
           "</nNFFin><xJust>" + TextoXml(kdt::LimpaString(xJust)) + "</xJust></infInut>";
}

bool TInutilizaNfe::Executa() {
    const std::string infInut = MontaXmlInutilizacao();
    Chama([&](VeskDmsNfeCon& b) {
        return b.InutilizaNfe(Versao, TipoServico, UrlWebService, Ambiente, CodigoUF, urlInutilizacao,
                              SerialCertificado, PathCertificado, PasswordCertificado, infInut);
    });
    const std::string enviado = kdt::SeparaTagXml(xmlRetorno_, "inutNFe");
    const std::string recebido = kdt::SeparaTagXml(xmlRetorno_, "retInutNFe");
    XmlInutilizacao =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<ProcInutNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
        "<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" +
        enviado + "</inutNFe><retInutNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + recebido +
        "</retInutNFe></ProcInutNFe>";
    protocolo_ = Elemento("NfeProtocolo");
    dtHrRecebimento_ = DataHoraEnvelope(Elemento("NfeDtHrProcessamento"));
    return LeRetornoSemFalha();
}

}  // namespace dms
