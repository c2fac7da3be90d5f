// The codes that the bank's financing requests expect, from the
// dealership's customer data, and the window of model years the bank
// finances. Each depends only on its arguments and the current date, which
// the date routines take as an argument (the clock when left out).
#pragma once

#include <optional>
#include <string>

#include "dms/icarros/mapeamento.h"

namespace dms::icarros {

// The marital status of a customer code: "SINGLE", "MARRIED", "WIDOWED",
// "DIVORCED"; null for any other code.
Variante RetornaEstadoCivil(int codigo);
// The schooling of a customer code; "SEGUNDOGRAU" for an unknown code.
Variante RetornaFormacaoAcademica(int codigo);
// The occupation of a code given as text; null when it is not a known
// number.
Variante RetornaOcupacao(const std::string& codigo);
// The identity-document issuer, blanks removed and in upper case, when the
// bank knows it; "SSP" otherwise.
Variante RetornaOrgaoExpedidor(const std::string& orgao);
// The profession's description, blanks removed and in upper case, when it
// is a whole entry of the bank's list; null otherwise.
Variante RetornaProfissao(const std::string& descricao);
// Whole days from the admission date to `agora`; 1 when negative or above
// 50 (and so for a missing date, day 0).
int RetornaTempoEmpresa(double admissao, std::optional<double> agora = std::nullopt);
// True when the model year is within eight years back and one ahead of the
// current year; else sets the message and answers False.
bool VerificaAnoFinanciavel(int ano, std::string& mensagem, std::optional<int> anoAtual = std::nullopt);

}  // namespace dms::icarros
