// The statement of the vehicle stock that the managerial report values in
// its DEF variant: one row per vehicle line of an entry invoice whose vehicle
// has that entry as its latest movement up to the date.
#pragma once

#include <string>

namespace dms::consultagerencial {

// The stock statement for a database kind ("SQLSERVER" takes the latest
// movement through a cross apply, the other kinds through a scalar
// subquery); condicoes are further conditions on V (vehicle), M (model),
// O (workshop record) and C (invoice header); condicaoTransacao limits the
// transaction types of the latest movement too. Parameters: :Empresa,
// :Revenda, :Data and those of the conditions.
std::string ComandoEstoqueVeiculos(const std::string& bancoDados, const std::string& condicoes,
                                   const std::string& condicaoTransacao);

}  // namespace dms::consultagerencial
