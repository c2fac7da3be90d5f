// Voiding of a range of NF-e numbers never issued (TInutilizaNfe): the
// request's infInut, the library's InutilizaNfe, and the processed voiding
// document (ProcInutNFe 4.00) built from what was sent and received.
#pragma once

#include <string>

#include "dms/nfe_objeto.h"

namespace dms {

class TInutilizaNfe : public TNfeObjeto {
public:
    // True unless the status begins with "9"; the processed document is
    // built whatever the reply.
    bool Executa();
    // The request's identifier: UF, year, CNPJ, model, series and the range
    // as fixed-width digits (41 characters for a 14-character CNPJ).
    const std::string& ChaveDeAcesso();
    double nNFFin = 0;
    std::string xJust;
    int modNF = 0;
    int serie = 0;
    int ano() const { return ano_; }  // NOLINT(readability-identifier-naming): the property's own name
    // Keeps the last two characters of the year: 2025 -> 25, 5 -> 5.
    void Setano(int ano);
    double nNFIni = 0;
    const std::string& Protocolo() const { return protocolo_; }
    std::string urlInutilizacao;
    kdt::TDateTime DtHrRecebimento() const { return dtHrRecebimento_; }
    std::string XmlInutilizacao;

    // The request's infInut as built (no declaration, no inutNFe around it).
    std::string MontaXmlInutilizacao();

private:
    std::string chaveDeAcesso_;
    int ano_ = 0;
    std::string protocolo_;
    kdt::TDateTime dtHrRecebimento_ = 0;
};

}  // namespace dms
