// ICMS withheld by tax substitution (ICMS-ST) of an invoice item: the ST
// base, the ST value, the ICMS of the seller's own operation and the FCP-ST
// (poverty-fund surcharge on the ST base). docs/tax-rules.md ("ICMS-ST
// arithmetic") describes each branch with worked examples.
//
// Rates are percentages, amounts are item totals (the quantity is only used
// with the bases given per unit). Every amount is rounded to cents with
// RoundToKDT. An ST value not above zero means the item has no ST; it is
// answered as computed (it may be negative) so the caller can tell.
#pragma once

#include <string>

namespace kdt {

// Base kinds (first argument):
//   "B"  the ST base is given per unit (Base_ICMS_Retido × quantity);
//   "P"  the public price per unit (Base_ICMS_Retido) carries the rate
//        differential between the internal rate (Aliquota_ICMS) and the
//        interstate rate the goods came in at (ICMS_Interestadual);
//   other (normally "V") the value-added margin (MVA) over the item total,
//        applied as given (the caller's margin is already the one configured
//        for the state, transaction type, tax code and NCM), or the average
//        tax burden, or DIFAL.
// Valor_Total_Item is the item total for ST, already reduced by the ST base
// percentage; ValorTotalItemICMSNormal the base of the own-operation ICMS (the
// item total when not above 0). PUFRevenda is the selling branch's state.
// PbSomaICMSSTBasePCC (ST in the PIS/COFINS base) and PNroOS (the service
// order) concern the caller's other figures and do not change these outputs.
void CalculaValorICMSRetidoDEZIvezo(
    const std::string& PPara_ICMS_Retido, double Quantidade, double Valor_IPI, double Pct_Margem_Lucro,
    double Base_ICMS_Retido, double Valor_Total_Item, double Aliquota_ICMS, double Aliq_ICMS_Retido,
    double ICMS_Interestadual, double& BaseF_ICMS_Retido, double& Valor_ICMS_Retido,
    double& Valor_ICMS_Operacao_Propria, double& PValFCP, const std::string& PSuframa, const std::string& PUFRevenda,
    double ValorTotalItemICMSNormal, double PPctCargaTribMedia, bool PUtilizaSuframaNordeste,
    const std::string& PSomaIPIICMSCalcST, double PctBaseICMSRetido, const std::string& PUFCliente, double PPctFECP,
    double PAliqFCPST, bool PbFCPCompoeICMSSTDIFAL, const std::string& PEhOrgaoPublico, bool PbSomaICMSSTBasePCC,
    double PValICMSComoDesconto, int PNroOS, const std::string& PConsumidorFinal);

// ST recomputed from the seller's own-operation base per unit
// (Base_ICMS_Operacao_Propria, the unit value without ST): own ICMS =
// base × quantity × ST rate; ST base = that base with the margin, never below
// the item total; ST = ST base × ST rate − own ICMS.
void CalculaValorICMSRetidoOPDEZIvezo(double quantidade, double Base_ICMS_Operacao_Propria, double Valor_Total_Item,
                                      double Pct_Margem_Lucro, double Aliquota_ICMS_Ret, double& Basef_ICMS_Retido,
                                      double& Valor_ICMS_Retido, double& Valor_ICMS_Operacao_Propria);

}  // namespace kdt
