// The DPEC contingency registration of an NF-e (TRecepcaoDpec): the request's
// infDPEC, the library's RecepcaoDpec, the reply kept in "Ret_DPec_" + key +
// ".xml" of the data folder, and the registration number and date-time.
#pragma once

#include <string>

#include "dms/nfe_objeto.h"

namespace dms {

class TRecepcaoDpec : public TNfeObjeto {
public:
    // True only when the status has exactly 3 characters and does not begin
    // with "9".
    bool Executa();
    std::string urlRecepcaoDpec;
    int Lote = 0;  // accepted, not sent
    kdt::TDateTime DtHrRegDpec() const { return dtHrRegDpec_; }
    double vICMS = 0;
    std::string chNFe;
    double vNF = 0;
    std::string UF;
    const std::string& CpfCnpj() const { return cpfCnpj_; }
    // Filled with "0" to 11 characters when shorter than 12, else to 14.
    void SetCpfCnpj(std::string_view valor);
    double vST = 0;
    std::string verProc;
    std::string IEEmitente;
    const std::string& NroRegDpec() const { return nroRegDpec_; }

    std::string MontaXmlDpec() const;

private:
    kdt::TDateTime dtHrRegDpec_ = 0;
    std::string cpfCnpj_;
    std::string nroRegDpec_;
};

}  // namespace dms
