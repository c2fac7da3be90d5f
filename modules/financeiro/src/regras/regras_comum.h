// What the vehicle invoice rules of this folder share: the new vehicles of
// an invoice with their commercialisation type, the key of a vehicle's entry
// note and the count of working days.
#pragma once

#include <string>

namespace dms {
class TdmIntegracaoFinanceiraServer;
}

namespace dms::regras {

// The invoices FMC of an operation with their transaction type TT, their
// vehicle lines FMV, each vehicle VEI and its commercialisation type VTC
// (a " from ..." clause; the caller adds the filters).
inline constexpr const char* kVeiculosNota =
    " from FAT_MOVIMENTO_CAPA FMC"
    " inner join FAT_TIPO_TRANSACAO TT on TT.EMPRESA = FMC.EMPRESA and TT.TIPO_TRANSACAO = FMC.TIPO_TRANSACAO"
    " inner join FAT_MOVIMENTO_VEICULO FMV on FMV.EMPRESA = FMC.EMPRESA and FMV.REVENDA = FMC.REVENDA and"
    " FMV.NUMERO_NOTA_FISCAL = FMC.NUMERO_NOTA_FISCAL and FMV.SERIE_NOTA_FISCAL = FMC.SERIE_NOTA_FISCAL and"
    " FMV.TIPO_TRANSACAO = FMC.TIPO_TRANSACAO and FMV.CONTADOR = FMC.CONTADOR"
    " inner join VEI_VEICULO VEI on VEI.EMPRESA = FMV.EMPRESA and VEI.VEICULO = FMV.VEICULO"
    " inner join VEI_TIPO_COMERCIALIZACAO VTC on VTC.EMPRESA = VEI.EMPRESA and"
    " VTC.TIPO_COMERCIALIZACAO = VEI.TIPO_COMERCIALIZACAO";

// The vehicle VEI's entry note under the alias given (a join condition).
inline std::string ChaveNotaEntrada(const std::string& a) {
    return a + ".EMPRESA = VEI.EMPRESA_NFENTRADA and " + a + ".REVENDA = VEI.REVENDA_NFENTRADA and " + a +
           ".NUMERO_NOTA_FISCAL = VEI.NUMERO_NOTA_NFENTRADA and " + a +
           ".SERIE_NOTA_FISCAL = VEI.SERIE_NOTA_NFENTRADA and " + a +
           ".TIPO_TRANSACAO = VEI.TIPO_TRANSACAO_NFENTRADA and " + a + ".CONTADOR = VEI.CONTADOR_NFENTRADA";
}

// The date moved one day at a time until Dias working days of the branch's
// calendar have been counted; Dias 0 or less gives the date itself.
double SomaDiasUteis(TdmIntegracaoFinanceiraServer& m, int Empresa, int Revenda, const std::string& BancoDados,
                     double Data, int Dias);

}  // namespace dms::regras
