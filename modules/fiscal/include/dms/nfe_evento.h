// The NF-e event operation (TEvento): builds the event document (envEvento)
// of one fiscal event, sends it through the library's EventoNfe, reads the
// event protocol and the reply envelope, and keeps a copy of the sent
// document in the folder "work" of the data folder.
#pragma once

#include <string>

#include "dms/nfe_objeto.h"

namespace dms {

class TEvento : public TNfeObjeto {
public:
    // True unless the reply's status begins with "9".
    bool Executa();
    // The event document as built (the "@Versao@" placeholders still in it).
    // Raises FusoInvalido for an offset the schema cannot hold.
    std::string MontaXmlEvento() const;

    int Sequencia = 0;
    std::string ProtocoloEvento;  // out
    // Offset west of UTC: hours 1 to 5 or minutes in whole hours (60 to
    // 660); 0 or less reads the machine's offset (dms/fuso_horario.h). Any
    // other value, or a machine offset the schema cannot hold, is refused:
    // Executa sends nothing and answers false with status "9000" and the
    // reason.
    int FusoLocal = 0;
    std::string XmlEnvioEvento;  // out
    kdt::TDateTime DtHrRequisicao = 0;
    int cCredPres = 0;
    std::string TipoEvento;
    std::string ChaveNfe;
    std::string Ordem;
    std::string Unidade;
    kdt::TDateTime DtHrRecebimento = 0;  // out
    std::string MotivoOUCorrecao;
    std::string ProtAutNFe;
    std::string Protocolo;
    double Lote = 0;
    std::string UrlEvento;
    std::string OrgaoRecepcaoEve;
    kdt::TDateTime DhEmissao = 0;
    // The NF-e's own dhEmi text, offset included: when set, the EPEC (110140)
    // carries it as it stands, so that the registration and the document
    // state the same instant; otherwise DhEmissao with FusoLocal's offset.
    std::string DhEmissaoTexto;
    double vICMS = 0;
    double vNF = 0;
    std::string UF;
    const std::string& CpfCnpj() const { return cpfCnpj_; }
    // Filled with "0" to 11 characters when shorter than 12, else to 14.
    void SetCpfCnpj(std::string_view valor);
    double vST = 0;
    std::string IECliente;
    int TipoNota = 0;
    std::string IEEmitente;
    std::string XmlCompactado;  // out
    std::string Danfe;          // out
    const std::string& CpfCnpjAutorizado() const { return cpfCnpjAutorizado_; }
    void SetCpfCnpjAutorizado(std::string_view valor);
    std::string TpAutorizacao;
    std::string IndPag, CNPJPag, UFPag, CNPJIF, tBand, cAut, CNPJReceb, UFReceb, TPag;
    double vBC = 0, vIBS = 0, vCBS = 0, vQUANTIDADE = 0;
    // NOLINTNEXTLINE(readability-identifier-naming): the event's own field names
    double vCRED_IBS = 0, vCRED_CBS = 0, pCRED_IBS = 0, pCRED_CBS = 0;
    double VPag = 0;
    kdt::TDateTime DPag = 0;

    // The machine's offset west of UTC in minutes (FusoDaMaquina).
    static void LeFusoRegistro(int& minutos);

private:
    std::string cpfCnpj_;
    std::string cpfCnpjAutorizado_;
};

// The national environment's event host (setting dominio_ambiente_nacional,
// environment DMS_DOMINIO_AMBIENTE_NACIONAL, no default): an event URL
// holding it makes the receiving organ "91".
std::string DominioAmbienteNacional();

// A document number filled as the event and DPEC documents carry it: "0" to
// 11 characters when shorter than 12, else to 14.
std::string FormataCpfCnpj(std::string_view valor);
// The element CNPJ, or CPF for a number of 11 characters or fewer.
std::string ElementoCpfCnpj(const std::string& valor);
// Amounts "0.00" and quantities "0.0000" with a decimal point.
std::string ValorXml(double valor, const char* formato = "0.00");
// Text escaped for an XML element's content.
std::string TextoXml(std::string_view texto);

}  // namespace dms
