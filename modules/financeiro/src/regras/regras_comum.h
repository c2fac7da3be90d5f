// What the vehicle invoice rules of this folder share: the new vehicles of
// an invoice with their commercialisation type, the key of a vehicle's entry
// note and the count of working days; with the tax-guide payables, the days
// of a payment condition and the text of a whole number.
#pragma once

#include <cmath>
#include <string>

#include "dms/copia_memoria.h"
#include "dms/db/connection.h"
#include "dms/db/value.h"

namespace dms {
class TdmIntegracaoFinanceiraServer;
}

namespace dms::regras {

// The instalment days (QUANTIDADE_DIAS, PERAMORTIZA) of a payment condition
// into the copy, by days.
inline void AbreDiasCondicao(CopiaMemoria& copia, db::Connection& conexao, int Empresa, const db::Value& Condicao) {
    copia.Abre(conexao,
               "select QUANTIDADE_DIAS, PERAMORTIZA from FAT_CONDICAO_DIAS where EMPRESA = :Empresa and "
               "CONDICAO = :Condicao order by QUANTIDADE_DIAS",
               {{"Empresa", Empresa}, {"Condicao", Condicao}});
}

// The text of a whole number ("" when null): codes and invoice numbers may
// come as NUMERIC.
inline std::string TextoInteiro(const db::Value& v) {
    return v.IsNull() ? std::string() : std::to_string(std::llround(v.AsFloat()));
}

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
