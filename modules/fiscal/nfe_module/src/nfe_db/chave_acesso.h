// The access key of an NF-e: 44 digits made of the state code (2), the year
// and month of emission (4), the issuer's CNPJ (14), the model (2), the
// series (3), the number (9), the emission type (1), the numeric code (8) and
// the modulo-11 check digit (1).
#pragma once

#include <string>
#include <string_view>

namespace dms::nfe_db {

struct PartesChave {
    int cUF = 0;
    int ano = 0;  // four digits
    int mes = 0;
    std::string_view cnpj;  // digits; shorter ones are filled with "0" on the left
    int modelo = 55;
    int serie = 0;
    int numero = 0;
    int tpEmis = 1;
    int cNF = 0;
};

// The 44-digit key. A part out of its range raises std::invalid_argument
// with a message naming it.
std::string ChaveAcesso(const PartesChave& partes);

}  // namespace dms::nfe_db
