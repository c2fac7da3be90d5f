#include "kdt/icms_st.h"

#include <cmath>

#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace kdt {

namespace {

double Centavos(double v) { return RoundToKDT(v, -2); }

bool Sim(const std::string& s) { return UpperCase(Trim(s)) == "S"; }

}  // namespace

void CalculaValorICMSRetidoDEZIvezo(
    const std::string& PPara_ICMS_Retido, double Quantidade, double Valor_IPI, double Pct_Margem_Lucro,
    double Base_ICMS_Retido, double Valor_Total_Item, double Aliquota_ICMS, double Aliq_ICMS_Retido,
    double ICMS_Interestadual, double& BaseF_ICMS_Retido, double& Valor_ICMS_Retido,
    double& Valor_ICMS_Operacao_Propria, double& PValFCP, const std::string& PSuframa, const std::string& PUFRevenda,
    double ValorTotalItemICMSNormal, double PPctCargaTribMedia, bool PUtilizaSuframaNordeste,
    const std::string& PSomaIPIICMSCalcST, double PctBaseICMSRetido, const std::string& PUFCliente, double PPctFECP,
    double PAliqFCPST, bool PbFCPCompoeICMSSTDIFAL, const std::string& PEhOrgaoPublico, bool /*PbSomaICMSSTBasePCC*/,
    double PValICMSComoDesconto, int /*PNroOS*/, const std::string& PConsumidorFinal) {
    BaseF_ICMS_Retido = 0;
    Valor_ICMS_Retido = 0;
    Valor_ICMS_Operacao_Propria = 0;
    PValFCP = 0;

    const std::string modo = UpperCase(Trim(PPara_ICMS_Retido));
    const double q = std::fabs(Quantidade);
    const double aliqPropria = Aliquota_ICMS;
    const double aliqST = Aliq_ICMS_Retido;
    // ST base percentage: the caller's item total already carries it; it
    // applies to the IPI added here and to the bases given per unit.
    const double reducao = (PctBaseICMSRetido > 0 && PctBaseICMSRetido < 100) ? PctBaseICMSRetido / 100 : 1.0;
    const double ipi = Sim(PSomaIPIICMSCalcST) && Valor_IPI > 0 ? Valor_IPI * reducao : 0.0;
    // ICMS given as a discount (exempted ICMS) is a tax benefit, not a price
    // reduction: the operation's value is taken before it.
    const double desconto = PValICMSComoDesconto > 0 ? PValICMSComoDesconto : 0.0;
    const double valor = Valor_Total_Item + desconto;
    const double valorNormal = (ValorTotalItemICMSNormal > 0 ? ValorTotalItemICMSNormal : Valor_Total_Item) + desconto;
    const double icmsProprio = Centavos(valorNormal * aliqPropria / 100);
    // A free-trade-zone customer under the branch's SUFRAMA regime: the own
    // operation is exempt, its ICMS still counts as a presumed credit.
    const bool suframa = !Trim(PSuframa).empty() && PUtilizaSuframaNordeste;
    const std::string ufCliente = UpperCase(Trim(PUFCliente));
    const bool difal = !ufCliente.empty() && ufCliente != UpperCase(Trim(PUFRevenda));
    const bool orgaoPublico = Sim(PEhOrgaoPublico);
    const bool consumidorFinal = Sim(PConsumidorFinal) || orgaoPublico;
    const double aliqFCP = PPctFECP > 0 ? PPctFECP : (PAliqFCPST > 0 ? PAliqFCPST : 0.0);

    double base = 0;
    double st = 0;
    if (modo == "B") {
        base = Centavos(Base_ICMS_Retido * q * reducao);
        st = Centavos(base * aliqST / 100) - icmsProprio;
    } else if (modo == "P") {
        base = Centavos(Base_ICMS_Retido * q * reducao);
        if (ICMS_Interestadual > 0 && ICMS_Interestadual < aliqPropria)
            st = Centavos(base * (aliqPropria - ICMS_Interestadual) / 100);  // all of the ST: nothing deducted
    } else if (PPctCargaTribMedia > 0) {
        base = Centavos(valor + ipi);
        st = Centavos(base * PPctCargaTribMedia / 100);
    } else if (difal) {
        const double operacao = valor + ipi;
        if (consumidorFinal) {
            // Destination-state base: the operation without the origin's ICMS,
            // grossed up by the internal rate (and the FCP when it composes it).
            const double divisor = 1 - (aliqST + (PbFCPCompoeICMSSTDIFAL ? aliqFCP : 0.0)) / 100;
            if (divisor > 0) base = Centavos((operacao - icmsProprio) / divisor);
        } else {
            base = Centavos(operacao);
        }
        st = Centavos(base * aliqST / 100) - icmsProprio;
    } else {
        // A public body consumes what it buys: no value is added after the sale.
        // Otherwise the margin is the one the dealership configured for this
        // state, transaction type, tax code and NCM, applied as it stands.
        const double margem = orgaoPublico ? 0.0 : (Pct_Margem_Lucro > 0 ? Pct_Margem_Lucro : 0.0);
        base = Centavos((valor + ipi) * (1 + margem / 100));
        st = Centavos(base * aliqST / 100) - icmsProprio;
    }
    BaseF_ICMS_Retido = base;
    Valor_ICMS_Retido = Centavos(st);
    Valor_ICMS_Operacao_Propria = suframa ? 0.0 : icmsProprio;
    PValFCP = Valor_ICMS_Retido > 0 && aliqFCP > 0 ? Centavos(base * aliqFCP / 100) : 0.0;
}

void CalculaValorICMSRetidoOPDEZIvezo(double quantidade, double Base_ICMS_Operacao_Propria, double Valor_Total_Item,
                                      double Pct_Margem_Lucro, double Aliquota_ICMS_Ret, double& Basef_ICMS_Retido,
                                      double& Valor_ICMS_Retido, double& Valor_ICMS_Operacao_Propria) {
    const double q = std::fabs(quantidade);
    const double basePropria = Centavos(Base_ICMS_Operacao_Propria * q);
    const double margem = Pct_Margem_Lucro > 0 ? Pct_Margem_Lucro : 0.0;
    Valor_ICMS_Operacao_Propria = Centavos(basePropria * Aliquota_ICMS_Ret / 100);
    double base = Centavos(basePropria * (1 + margem / 100));
    if (Valor_Total_Item > base) base = Centavos(Valor_Total_Item);
    Basef_ICMS_Retido = base;
    Valor_ICMS_Retido = Centavos(Centavos(base * Aliquota_ICMS_Ret / 100) - Valor_ICMS_Operacao_Propria);
}

}  // namespace kdt
