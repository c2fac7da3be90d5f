// Small helpers of the integration entry and the dispatcher.
#pragma once

#include <string>
#include <vector>

#include "../caixa/caixa_comum.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/transport/callback.h"

namespace dms {

// Each paid advance ("AD" with status "PT") of a posted-titles list gives
// way to the receivable that took its place: the first row `sql` finds with
// the markers Empresa, Revenda, Proposta, Titulo, Duplicata and Cliente of
// the advance. With `mantemCobrancaP` an advance of charging kind "P" keeps
// its place.
void TrocaAdiantamentosPagosPeloReceber(db::Connection& conexao, std::vector<db::Row>& linhas, const std::string& sql,
                                        bool mantemCobrancaP);

}  // namespace dms
