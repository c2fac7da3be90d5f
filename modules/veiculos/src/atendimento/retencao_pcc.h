// The arithmetic of the PIS/COFINS/CSLL withholding on a vehicle sale,
// apart from where its figures are read.
#pragma once

#include <string>
#include <vector>

namespace dms::veiculos {

// The branch's rates and the customer's flags, as read for the sale.
struct RegrasPCC {
    double pctPis = 0, pctCofins = 0, pctCsll = 0;
    bool incidePis = false, incideCofins = false, incideCsll = false;
    bool orgaoPublico = false;
    bool contaMercadorias = false;  // goods and charges count, not only services
    double limite = 0;              // accumulated base from which withholding applies
};

// An earlier invoice of the period.
struct NotaAnteriorPCC {
    double servicos = 0, mercadorias = 0, frete = 0, seguro = 0, embalagem = 0, encargos = 0;
    double basePcc = 0;  // base already withheld on it
};

// Whether the rules withhold anything at all: a CSLL rate and at least one
// tax incident.
bool RetemPCC(const RegrasPCC& r);

// The base and amounts for this sale. `base` comes in as this invoice's
// base and goes out as the base withheld; for a return (subtype "D") the
// amounts stay as they came.
void CalculaRetencaoPCC(const RegrasPCC& r, const std::vector<NotaAnteriorPCC>& anteriores,
                        const std::string& subTipoTransacao, const std::string& apenasCsll, double& base,
                        double& pis, double& cofins, double& csll);

}  // namespace dms::veiculos
