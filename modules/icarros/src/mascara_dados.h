// Masking of personal data and credentials in the texts the classified-ads
// client writes to files (request and reply dumps, the lead log).
#pragma once

#include <string>

namespace dms::icarros {

// The text with the value of every "key": value pair whose key names
// personal data or a credential (names, CPF/CNPJ of people, birth dates,
// documents, e-mail addresses, phone numbers, addresses, incomes, user
// names and passwords) replaced by "***"; when that value is an array or an
// object, each string and number in it is replaced the same way. Other text
// is unchanged. Runs in one pass, in time and memory linear in the text,
// without recursion.
std::string MascaraDadosPessoais(const std::string& texto);

}  // namespace dms::icarros
