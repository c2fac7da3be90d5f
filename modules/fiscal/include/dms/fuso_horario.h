// The UTC offset of the fiscal documents' date-times (the events' dhEvento
// and dhEmi, the NF-e's dhEmi and dhCont): "±hh:00", the only form the
// schemas' date-time type holds, from -11:00 to +12:00.
#pragma once

#include <stdexcept>
#include <string>

namespace dms {

// An offset the documents cannot carry; the message names it and says why.
class FusoInvalido : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The offset to use: the branch's own (GER_REVENDA.FUSO_HORARIO) when it has
// one (above 0), else the caller's.
int FusoEscolhido(int fusoRevenda, int fusoChamador);

// The machine's offset west of UTC in minutes (180 at "-03:00", 0 in UTC,
// -330 at "+05:30").
int FusoDaMaquina();

// The suffix of an offset west of UTC: hours 1 to 5 give "-01:00" to
// "-05:00", minutes in whole hours from 60 to 660 give "-01:00" to "-11:00";
// 0 or less takes the machine's offset ("+00:00" in UTC). Raises FusoInvalido
// for any other value, and for a machine offset the documents cannot carry.
std::string SufixoFuso(int fusoOeste);

}  // namespace dms
