// The processed-NF-e binding (nfeProc: the paths the readers use) and the
// NF-e object built from an NF-e XML: emitter, number, series, emission,
// recipient, totals and the access key computed from the document.
#pragma once

#include <string>

#include "dms/fiscal/xml_binding.h"
#include "kdt/dates.h"

namespace dms {

namespace procNFe_v310 {

using fiscal::TXMLDocument;
inline constexpr const char* kTargetNamespace = fiscal::kNsNfe;

#define DMS_XML_TABELA_PROC_NFE                                                                                       \
    DMS_XML_NO(TXMLNfeProc, IXMLNfeProc)                                                                              \
    DMS_XML_ATR(versao) DMS_XML_FILHO(NFe, TXMLTNFe) DMS_XML_FILHO(protNFe, TXMLTProtNFe) DMS_XML_FIM                 \
    DMS_XML_NO(TXMLTNFe, IXMLTNFe) DMS_XML_FILHO(infNFe, TXMLInfNFe) DMS_XML_FIM                                      \
    DMS_XML_NO(TXMLInfNFe, IXMLInfNFe)                                                                                \
    DMS_XML_ATR(versao) DMS_XML_ATR(Id) DMS_XML_FILHO(ide, TXMLIde) DMS_XML_FILHO(emit, TXMLEmit)                     \
        DMS_XML_FILHO(dest, TXMLDest) DMS_XML_FILHO(total, TXMLTotal) DMS_XML_FIM                                     \
    DMS_XML_NO(TXMLIde, IXMLIde)                                                                                      \
    DMS_XML_EL(cUF) DMS_XML_EL(cNF) DMS_XML_EL(natOp) DMS_XML_EL(mod) DMS_XML_EL(serie) DMS_XML_EL(nNF)               \
        DMS_XML_EL(dEmi) DMS_XML_EL(dhEmi) DMS_XML_EL(tpNF) DMS_XML_EL(tpEmis) DMS_XML_EL(cDV) DMS_XML_EL(tpAmb)      \
            DMS_XML_FIM                                                                                               \
    DMS_XML_NO(TXMLEmit, IXMLEmit)                                                                                    \
    DMS_XML_EL(CNPJ) DMS_XML_EL(CPF) DMS_XML_EL(xNome) DMS_XML_EL(xFant) DMS_XML_EL(IE) DMS_XML_FIM                   \
    DMS_XML_NO(TXMLDest, IXMLDest)                                                                                    \
    DMS_XML_EL(CNPJ) DMS_XML_EL(CPF) DMS_XML_EL(idEstrangeiro) DMS_XML_EL(xNome)                                      \
        DMS_XML_FILHO(enderDest, TXMLEnderDest) DMS_XML_EL(IE) DMS_XML_FIM                                            \
    DMS_XML_NO(TXMLEnderDest, IXMLEnderDest) DMS_XML_EL(xMun) DMS_XML_EL(UF) DMS_XML_FIM                              \
    DMS_XML_NO(TXMLTotal, IXMLTotal) DMS_XML_FILHO(ICMSTot, TXMLICMSTot) DMS_XML_FIM                                  \
    DMS_XML_NO(TXMLICMSTot, IXMLICMSTot)                                                                              \
    DMS_XML_EL(vBC) DMS_XML_EL(vICMS) DMS_XML_EL(vBCST) DMS_XML_EL(vST) DMS_XML_EL(vProd) DMS_XML_EL(vNF) DMS_XML_FIM \
    DMS_XML_NO(TXMLTProtNFe, IXMLTProtNFe) DMS_XML_ATR(versao) DMS_XML_FILHO(infProt, TXMLInfProt) DMS_XML_FIM        \
    DMS_XML_NO(TXMLInfProt, IXMLInfProt)                                                                              \
    DMS_XML_ATR(Id) DMS_XML_EL(tpAmb) DMS_XML_EL(verAplic) DMS_XML_EL(chNFe) DMS_XML_EL(dhRecbto) DMS_XML_EL(nProt)   \
        DMS_XML_EL(digVal) DMS_XML_EL(cStat) DMS_XML_EL(xMotivo) DMS_XML_FIM

#define DMS_XML_PASSO 1
#include "dms/fiscal/binding_macros.h"
DMS_XML_TABELA_PROC_NFE
#undef DMS_XML_PASSO
#define DMS_XML_PASSO 2
#include "dms/fiscal/binding_macros.h"
DMS_XML_TABELA_PROC_NFE
#undef DMS_XML_PASSO
#undef DMS_XML_TABELA_PROC_NFE

// The loaded document's root "nfeProc" in the NF-e namespace (Existe()
// false when the root is another).
TXMLNfeProc GetnfeProc(const TXMLDocument& documento);

}  // namespace procNFe_v310

// The text XMLToNota gives back for an XML that holds no NF-e.
inline constexpr const char* kErroXmlNaoNota = "O XML informado não é de uma Nota Fiscal Eletrônica.";

// An NF-e as its XML tells it. Texts as written; amounts and dates converted.
class TNotaFiscalEletronica {
public:
    // Emitter.
    std::string CnpjEmitente;  // its CNPJ, or its CPF when it has none
    std::string IEEmitente;
    std::string RazaoSocialEmitente;
    // Identification.
    int CodigoUF = 0;
    int CodigoNumerico = 0;  // cNF
    std::string Modelo;
    int Numero = 0;
    int Serie = 0;
    int TipoEmissao = 1;
    int TipoNota = -1;  // tpNF: 0 entry, 1 exit, -1 when absent or other
    kdt::TDateTime DataHoraEmissao = 0;
    std::string DataHoraEmissaoTexto;  // dhEmi as written, offset included ("" without dhEmi)
    // Recipient.
    std::string CpfCnpjDestinatario;
    std::string IEDestinatario;
    std::string UFDestinatario;
    // Totals.
    double ValorTotal = 0;  // vNF
    double ValorICMS = 0;
    double ValorICMSST = 0;  // vST
    double BaseICMS = 0;
    double BaseICMSST = 0;

    // Computes the 44-digit access key from the identification and the
    // emitter (state, year and month, CNPJ, model, series, number, emission
    // type, numeric code, modulo-11 digit), keeps it and answers it.
    std::string GeraChave();
    const std::string& GetChaveDeAcesso() const { return chaveDeAcesso_; }

private:
    std::string chaveDeAcesso_;
};

// Fills nota from an NF-e XML (the NFe element, or an nfeProc holding one):
// true when done; false with erro set (kErroXmlNaoNota, or the parser's
// message for a text that is not XML) otherwise. Never raises.
bool XMLToNota(const std::string& xml, TNotaFiscalEletronica& nota, std::string& erro);

// Readings of the documents' values: an amount with "." as decimal point (0
// when no number); an emission date and time "yyyy-mm-ddThh:nn:ss..." (day
// characters 9-10, month 6-7, year 1-4, time 12-19, the offset ignored; a
// date alone at midnight); 0 when it cannot be read so.
double ValorXml(const std::string& texto);
kdt::TDateTime DataHoraXml(const std::string& texto);

}  // namespace dms
