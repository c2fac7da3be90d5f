// What the time-clock sources share: moments in whole milliseconds (so that
// equal times compare equal), the mechanic's shift schedule placed on a day,
// the branch's clock parameters and the real-hours rule.
#pragma once

#include <cstdint>
#include <string>

#include "dms/db/connection.h"
#include "dms/db/query.h"

namespace dms::oficina::ponto {

// Milliseconds since 30/12/1899 00:00 (0 stands for "none").
using Instante = std::int64_t;

inline constexpr Instante kMsDia = 86'400'000;
inline constexpr Instante kMsSegundo = 1000;
inline constexpr Instante kMsMinuto = 60'000;

Instante DeDataHora(double tdatetime);
double ParaDataHora(Instante t);
// The date of the moment (midnight).
Instante DiaDe(Instante t);
// A date or date-time text in the server's format ("dd/mm/yyyy[ hh:nn[:ss]]");
// a text with only a time of day ("hh:nn[:ss]") gives that time on day 0.
// Throws a conversion error for anything else.
Instante LeDataHora(const std::string& texto);
// "dd/mm/yyyy", followed by " hh:nn:ss" when the time is not midnight.
std::string TextoDataHora(Instante t);
// A database value (timestamp, date or time) as a moment; null gives 0.
Instante Valor(const db::Value& v);
db::ParamValue Parametro(Instante t);

// The eight times of the mechanic's schedule placed on a day; an absent
// time (or no schedule) stays 0.
struct Horario {
    bool existe = false;
    Instante inicioTurno1 = 0, finalTurno1 = 0, inicioTurno2 = 0, finalTurno2 = 0;
    Instante inicioIntervalo1 = 0, finalIntervalo1 = 0, inicioIntervalo2 = 0, finalIntervalo2 = 0;
};

// The schedule of the mechanic on the day of the moment: the Saturday
// schedule on Saturdays when it has one, else the weekday schedule. With
// somenteSemana the weekday schedule on every day.
Horario HorarioDoDia(db::Connection& db, int empresa, int revenda, int mecanico, Instante dia,
                     bool somenteSemana = false);

// The branch's clock parameters (an absent row: empty type, flags off).
struct ParametrosCDT {
    bool existe = false;
    std::string tipoServicoOcioso;
    std::string situacaoUltimoCDT;
    Instante dataUltimoCDT = 0;
    bool fecharServicoLanche = false;
    bool atualizarServicoPeloCDT = false;
    bool usaRateioMultServ = false;
};
ParametrosCDT LeParametros(db::Connection& db, int empresa, int revenda);

// Hours between two moments, two decimals, halves away from zero.
double Horas(Instante de, Instante ate);
// Real hours between two moments less the breaks and the shift change that
// lie wholly inside them.
double HoraReal(const Horario& h, Instante inicio, Instante fim);

// The mechanic's day's main line: the latest entry of sequence 1 and normal
// hours that starts within the day that begins at inicioJanela.
struct LinhaPrincipal {
    bool achou = false;
    Instante inicio = 0;
    Instante encerramento = 0;
    std::string situacao;
};
LinhaPrincipal UltimaLinhaDoDia(db::Connection& db, int empresa, int revenda, int mecanico, Instante inicioJanela);

}  // namespace dms::oficina::ponto
