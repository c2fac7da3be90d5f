// The NF-e 4.00 document (the NFe element, unsigned) of an invoice already
// read from the database: identification, issuer, recipient, one det per
// part or vehicle line with its ICMS, PIS and COFINS, the totals summed from
// the lines, transport, payment, additional information and the technical
// responsible. Money is held in cents so that the totals add up exactly.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dms::nfe_db {

// A value the document requires is missing from the invoice's tables; the
// message names it and where it comes from.
class ValorAusente : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct EnderecoNfe {
    std::string xLgr, nro, xCpl, xBairro, xMun, UF, fone;
    int cMun = 0;
    int CEP = 0;
};

struct ItemNfe {
    std::string cProd, cEAN, xProd, NCM, CEST, uCom, infAdProd;
    int CFOP = 0;
    double qCom = 0;
    long long vProd = 0, vDesc = 0;  // cents
    int orig = 0;
    int cstIcms = 0;  // 0, 10, 40, 41, 50 or 60
    long long vBC = 0, vICMS = 0, vBCST = 0, vST = 0;
    double pICMS = 0, pICMSST = 0;
    long long vBCPis = 0, vPIS = 0, vBCCofins = 0, vCOFINS = 0;
    double pPIS = 0, pCOFINS = 0;
};

struct DestinatarioNfe {
    std::string cpf, cnpj;  // one of them, digits
    std::string xNome, IE;
    int indIEDest = 9;
    std::optional<EnderecoNfe> ender;
};

struct ResponsavelTecnico {
    std::string cnpj, xContato, email, fone;
};

// The receipt (cupom fiscal of an ECF) an invoice is issued for: NFref/refECF.
struct CupomReferenciado {
    std::string nECF;  // the ECF's order number, 1 to 3 digits
    std::string nCOO;  // the receipt's operation counter, 1 to 6 digits
};

struct NotaNfe {
    // Identification
    int cUF = 0;
    int cNF = 0;
    std::string natOp;
    int modelo = 55;
    int serie = 0;
    int numero = 0;
    double dataHora = 0;  // local time of the branch
    // The branch's offset west of UTC (GER_REVENDA.FUSO_HORARIO: hours 1 to 5
    // or minutes in whole hours); 0 takes the machine's (dms/fuso_horario.h).
    int fusoOeste = 0;
    int tpNF = 1;
    int idDest = 1;
    int tpEmis = 1;
    int tpAmb = 2;
    int finNFe = 1;
    int indFinal = 0;
    std::string xJust;  // contingency only
    std::optional<CupomReferenciado> cupom;
    // Issuer
    std::string cnpj, xNome, xFant, IE;
    EnderecoNfe enderEmit;
    int CRT = 3;
    std::optional<DestinatarioNfe> dest;
    std::vector<ItemNfe> itens;
    std::string infCpl;
    std::optional<ResponsavelTecnico> respTec;
};

struct TotaisNfe {
    long long vBC = 0, vICMS = 0, vBCST = 0, vST = 0, vProd = 0, vDesc = 0, vPIS = 0, vCOFINS = 0, vNF = 0;
};

TotaisNfe SomaTotais(const NotaNfe& nota);

// The 44-digit access key of the document.
std::string ChaveDaNota(const NotaNfe& nota);

// <NFe xmlns="http://www.portalfiscal.inf.br/nfe">...</NFe>, without an XML
// declaration. Raises ValorAusente for a value out of the schema's form that
// the caller did not check, std::invalid_argument for an unsupported tax code.
std::string MontaNfe(const NotaNfe& nota);

}  // namespace dms::nfe_db
