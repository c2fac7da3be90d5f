// The stored invoice as the NF-e document needs it: read from the invoice
// header, its part and vehicle lines, the customer, the branch, the
// transaction type and the fiscal operations; and the generated documents
// written back to the invoice.
#pragma once

#include <string>

#include "documento_nfe.h"

namespace dms {
struct TNfeParam;
namespace db {
class Connection;
}
}  // namespace dms

namespace dms::nfe_db {

// Raised when the invoice the parameters name is not stored.
class NotaNaoEncontrada : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The invoice (counter 0) in its normal emission. Raises NotaNaoEncontrada,
// ValorAusente naming the missing value, and database errors as they come.
NotaNfe LeNota(db::Connection& conexao, const TNfeParam& param);

// Writes both keys to the invoice header and both documents to its NF-e row
// (made when the invoice has none).
void GravaDocumentos(db::Connection& conexao, const TNfeParam& param, const std::string& chave, const std::string& xml,
                     const std::string& chaveContingencia, const std::string& xmlContingencia);

}  // namespace dms::nfe_db
