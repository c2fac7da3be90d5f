// Small helpers of the integration entry and the dispatcher.
#pragma once

#include <string>
#include <vector>

#include "../caixa/caixa_comum.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/transport/callback.h"

namespace dms {

// Card instalment arithmetic. Rounding type "T" truncates to cents, any
// other ("P", the default) rounds to the nearest cent.
double CalculaValorDeUmaTaxa(double valor, double percentual, const std::string& tipoArredondamento);
double CalculaValorDaParcela(double total, int parcelas, const std::string& tipoArredondamento);
// What the instalments lack (or exceed) to add up to the total.
double CalculaValorDoAjuste(double total, double parcela, int parcelas, const std::string& tipoArredondamento);

// Each paid advance ("AD" with status "PT") of a posted-titles list gives
// way to the receivable that took its place: the first row `sql` finds with
// the markers Empresa, Revenda, Proposta, Titulo, Duplicata and Cliente of
// the advance. With `mantemCobrancaP` an advance of charging kind "P" keeps
// its place.
void TrocaAdiantamentosPagosPeloReceber(db::Connection& conexao, std::vector<db::Row>& linhas, const std::string& sql,
                                        bool mantemCobrancaP);

}  // namespace dms
