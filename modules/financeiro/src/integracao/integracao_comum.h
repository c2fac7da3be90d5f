// Small helpers of the integration entry and the dispatcher.
#pragma once

#include <string>

#include "dms/transport/callback.h"

namespace dms {

// Sends "mtError#$#" and the text to the client's message callback (nothing
// without one; a client that went away is not an error of the integration).
void MensagemErroCliente(transport::Callback* cb, const std::string& texto);

// Card instalment arithmetic. Rounding type "T" truncates to cents, any
// other ("P", the default) rounds to the nearest cent.
double CalculaValorDeUmaTaxa(double valor, double percentual, const std::string& tipoArredondamento);
double CalculaValorDaParcela(double total, int parcelas, const std::string& tipoArredondamento);
// What the instalments lack (or exceed) to add up to the total.
double CalculaValorDoAjuste(double total, double parcela, int parcelas, const std::string& tipoArredondamento);

}  // namespace dms
