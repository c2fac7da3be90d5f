// The values of a client's parameter list bound to a statement's parameters.
#pragma once

#include "dms/db/dataset.h"
#include "dms/transport/lista_parametros.h"

namespace dms::relatorios {

// The value of one item of a parameter list, in its type; DbError when the
// value is not of that type.
db::Value ValorDoParametro(const transport::ParamList::Item& item);

// Clears the dataset's parameters, then binds each item of the list to the
// parameter of its name (an item the statement does not name is ignored).
void VinculaParametros(db::SQLDataSet& sds, const transport::ParamList& lista);

}  // namespace dms::relatorios
