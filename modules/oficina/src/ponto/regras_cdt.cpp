// The time clock's rules: schedules, working days, the day's main line, valid
// and free hours, real hours and the state of the mechanic's day. All of them
// only read, with every value bound.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "dms/aplicacao.h"
#include "dms/geral_server.h"
#include "dms/oficina_server.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"
#include "ponto.h"
#include "../modulos_sessao.h"

namespace dms {

namespace oficina::ponto {

// Rounds to the nearest millisecond instead of cutting, so the binary tail of a fraction of a day
// can't make equal times differ: 0.5 gives 43,200,000.
Instante DeDataHora(double tdatetime) { return std::llround(tdatetime * static_cast<double>(kMsDia)); }

double ParaDataHora(Instante t) { return static_cast<double>(t) / static_cast<double>(kMsDia); }

// The remainder is made non-negative before it is subtracted, because % keeps the sign of a
// negative t. For t = -1 it is 86,399,999, so the result is -86,400,000, the midnight before, not
// 0.
Instante DiaDe(Instante t) { return t - (((t % kMsDia) + kMsDia) % kMsDia); }

Instante LeDataHora(const std::string& texto) {
    const std::string t = kdt::Trim(texto);
    // With no slash the text is taken as a time alone and gets the date of day 0 in front: "08:30"
    // becomes 30,600,000. "00:00" therefore gives 0, the same value as "none".
    if (t.find('/') == std::string::npos) return DeDataHora(kdt::StrToDateTime("30/12/1899 " + t));
    return DeDataHora(kdt::StrToDateTime(t));
}

// There is no special case for 0: "none" comes out as "30/12/1899", and LeDataHora turns that text
// back into 0. Milliseconds don't survive the trip through text.
std::string TextoDataHora(Instante t) {
    const double d = ParaDataHora(t);
    return t % kMsDia == 0 ? kdt::FormatDateTime("dd/mm/yyyy", d) : kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", d);
}

Instante Valor(const db::Value& v) { return v.IsNull() ? 0 : DeDataHora(v.AsDateTime()); }

db::ParamValue Parametro(Instante t) { return db::Value::DateTime(ParaDataHora(t)); }

Horario HorarioDoDia(db::Connection& db, int empresa, int revenda, int mecanico, Instante dia, bool somenteSemana) {
    const std::optional<db::Row> m =
        db.Query("select HORARIO_OFICINA, HORARIO_OFICINA_SAB from OFI_MECANICO where EMPRESA = :Empresa and "
                 "REVENDA = :Revenda and MECANICO = :Mecanico",
                 {{"Empresa", empresa}, {"Revenda", revenda}, {"Mecanico", mecanico}})
            .FirstRow();
    Horario h;
    // An unknown mechanic gives existe = false with every time at 0, the same answer as a mechanic
    // whose schedule isn't found.
    if (!m) return h;
    const Instante data = DiaDe(dia);
    const auto le = [&](const db::Value& codigo) -> std::optional<db::Row> {
        // A null code ends the lookup without a query, which lets the caller go on to the weekday
        // code.
        if (codigo.IsNull()) return std::nullopt;
        return db
            .Query("select INICIO_TURNO1, FINAL_TURNO1, INICIO_TURNO2, FINAL_TURNO2, INICIO_INTERVALO1, "
                   "FINAL_INTERVALO1, INICIO_INTERVALO2, FINAL_INTERVALO2 from OFI_HORARIO_MECANICO where EMPRESA = "
                   ":Empresa and REVENDA = :Revenda and HORARIO_OFICINA = :Horario",
                   {{"Empresa", empresa}, {"Revenda", revenda}, {"Horario", codigo.AsInteger()}})
            .FirstRow();
    };
    std::optional<db::Row> r;
    // DayOfWeek counts from Sunday = 1, so 7 is Saturday.
    if (!somenteSemana && kdt::DayOfWeek(ParaDataHora(data)) == 7) r = le((*m)["HORARIO_OFICINA_SAB"]);
    // Reached on weekdays, and also on a Saturday when the code is null or points to no schedule
    // row.
    if (!r) r = le((*m)["HORARIO_OFICINA"]);
    if (!r) return h;
    const auto no_dia = [&](const char* coluna) -> Instante {
        const db::Value& v = (*r)[coluna];
        // Null must return before the sum below: it has to stay 0 for "absent", while a stored
        // midnight becomes the midnight of the day.
        if (v.IsNull()) return 0;
        // Keeps only the time of day, whatever date the column carries. A stored 08:00 gives
        // 28,800,000, which is then added to the midnight of the requested day.
        const Instante hora = ((Valor(v) % kMsDia) + kMsDia) % kMsDia;
        return data + hora;
    };
    // Set as soon as a schedule row is found, even if some of its columns are null, so users of a
    // single time still have to test it for 0.
    h.existe = true;
    h.inicioTurno1 = no_dia("INICIO_TURNO1");
    h.finalTurno1 = no_dia("FINAL_TURNO1");
    h.inicioTurno2 = no_dia("INICIO_TURNO2");
    h.finalTurno2 = no_dia("FINAL_TURNO2");
    h.inicioIntervalo1 = no_dia("INICIO_INTERVALO1");
    h.finalIntervalo1 = no_dia("FINAL_INTERVALO1");
    h.inicioIntervalo2 = no_dia("INICIO_INTERVALO2");
    h.finalIntervalo2 = no_dia("FINAL_INTERVALO2");
    return h;
}

ParametrosCDT LeParametros(db::Connection& db, int empresa, int revenda) {
    ParametrosCDT p;
    const std::optional<db::Row> r =
        db.Query("select TIPO_SERVICO, SITUACAO_ULTIMO_CDT, DATA_ULTIMO_CDT, FECHAR_SERVICO_LANCHE, "
                 "ATUALIZAR_SERVICO_PELO_CDT, USA_RATEIO_MULT_SERV from OFI_PARAMETRO_CDT where EMPRESA = :Empresa "
                 "and REVENDA = :Revenda",
                 {{"Empresa", empresa}, {"Revenda", revenda}})
            .FirstRow();
    if (!r) return p;
    p.existe = true;
    p.tipoServicoOcioso = kdt::Trim((*r)["TIPO_SERVICO"].AsString());
    p.situacaoUltimoCDT = kdt::Trim((*r)["SITUACAO_ULTIMO_CDT"].AsString());
    // Cut to midnight because SituacaoUltimoCDT compares it with whole days. A null date stays 0,
    // earlier than any real day.
    p.dataUltimoCDT = DiaDe(Valor((*r)["DATA_ULTIMO_CDT"]));
    // Only "S" turns a flag on; an empty text or any other letter leaves it off.
    p.fecharServicoLanche = kdt::Trim((*r)["FECHAR_SERVICO_LANCHE"].AsString()) == "S";
    p.atualizarServicoPeloCDT = kdt::Trim((*r)["ATUALIZAR_SERVICO_PELO_CDT"].AsString()) == "S";
    p.usaRateioMultServ = kdt::Trim((*r)["USA_RATEIO_MULT_SERV"].AsString()) == "S";
    return p;
}

// The difference is taken without sign, so swapped moments give the same positive hours. 50
// minutes are 0.8333 hours and give 0.83.
double Horas(Instante de, Instante ate) {
    const double minutos = static_cast<double>(std::llabs(ate - de)) / static_cast<double>(kMsMinuto);
    return kdt::RoundToKDT(minutos / 60.0, -2);
}

// From 08:00 to 18:00, with a break from 10:00 to 10:15 and a shift change from 12:00 to 13:30,
// the result is 10 - 0.25 - 1.5 = 8.25. With no schedule all the times are 0 and the plain
// difference comes back.
double HoraReal(const Horario& h, Instante inicio, Instante fim) {
    double horas = Horas(inicio, fim);
    // The comparisons are strict, so a period that starts or ends exactly on a limit of the break
    // has nothing taken off for it.
    if (h.inicioIntervalo1 && h.finalIntervalo1 && inicio < h.inicioIntervalo1 && fim > h.finalIntervalo1)
        horas -= Horas(h.inicioIntervalo1, h.finalIntervalo1);
    // The shift change runs from the end of shift 1 to the start of shift 2. An absent finalTurno1
    // needs no test of its own: it is 0, and inicio < 0 fails for any moment from day 0 on.
    if (h.inicioTurno2 && h.finalTurno2 && inicio < h.finalTurno1 && fim > h.inicioTurno2)
        horas -= Horas(h.finalTurno1, h.inicioTurno2);
    if (h.inicioIntervalo2 && h.finalIntervalo2 && inicio < h.inicioIntervalo2 && fim > h.finalIntervalo2)
        horas -= Horas(h.inicioIntervalo2, h.finalIntervalo2);
    // Subtracting decimals as doubles can leave a tail, so the result is rounded again.
    return kdt::RoundToKDT(horas, -2);
}

// The window is the 24 hours from inicioJanela, end excluded, and isn't cut to midnight here: the
// caller must pass the start of the day, or the window runs into the next one. Descending order
// makes the first row the latest entry.
LinhaPrincipal UltimaLinhaDoDia(db::Connection& db, int empresa, int revenda, int mecanico, Instante inicioJanela) {
    // The whole day: an entry that starts in its first or last minute counts.
    const std::optional<db::Row> r =
        db.Query("select DTA_INICIO, DTA_ENCERRAMENTO, SITUACAO from OFI_CDT where EMPRESA = :Empresa and REVENDA = "
                 ":Revenda and MECANICO = :Mecanico and SEQUENCIA = 1 and TIPO_HORA = 'N' and DTA_INICIO >= :De and "
                 "DTA_INICIO < :Ate order by DTA_INICIO desc",
                 {{"Empresa", empresa},
                  {"Revenda", revenda},
                  {"Mecanico", mecanico},
                  {"De", Parametro(inicioJanela)},
                  {"Ate", Parametro(inicioJanela + kMsDia)}})
            .FirstRow();
    LinhaPrincipal l;
    if (!r) return l;
    l.achou = true;
    l.inicio = Valor((*r)["DTA_INICIO"]);
    // A null end becomes 0, which SituacaoUltimoCDT reads as an entry still open.
    l.encerramento = Valor((*r)["DTA_ENCERRAMENTO"]);
    l.situacao = kdt::Trim((*r)["SITUACAO"].AsString());
    return l;
}

}  // namespace oficina::ponto

using namespace oficina::ponto;

namespace {

// Minutes of the day of a moment (seconds dropped).
int MinutoDoDia(Instante t) { return static_cast<int>((((t % kMsDia) + kMsDia) % kMsDia) / kMsMinuto); }

// Both limits count as inside. Against an absent pair (0, 0) it is false for every moment after 0,
// so a missing break excludes nothing.
bool Entre(Instante t, Instante de, Instante ate) { return t >= de && t <= ate; }

}  // namespace

// Looks the day up in the calendar of the session's company and branch. A day without a row and an
// unlisted type both give 0.
int TdmOficinaServer::VerificaDiaUtil(const std::string& DataRef) {
    const Instante dia = DiaDe(LeDataHora(DataRef));
    const std::optional<std::string> tipo =
        Db().Query("select TIPO_DA_DATA from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "DTA_CALENDARIO = :Data",
                   {{"Empresa", Aplicacao->Empresa()},
                    {"Revenda", Aplicacao->Revenda()},
                    {"Data", db::Value::Date(ParaDataHora(dia))}})
            .OptionalScalar<std::string>();
    if (!tipo) return 0;
    const std::string t = kdt::Trim(*tipo);
    if (t == "1") return 1;
    if (t == "2") return 2;
    if (t == "N") return 3;
    return 0;
}

// DataInicio works both ways: it comes in as the start of the day to search and goes out as the
// start of the entry found. Without an entry, it and Situacao keep what the caller put there.
std::string TdmOficinaServer::BuscaUltimoCDT(int Empresa, int Revenda, int Mecanico, std::string& Situacao,
                                             std::string& DataInicio) {
    const Instante inicio = LeDataHora(DataInicio);
    const LinhaPrincipal l = UltimaLinhaDoDia(Db(), Empresa, Revenda, Mecanico, inicio);
    if (l.achou) {
        Situacao = l.situacao;
        DataInicio = TextoDataHora(l.inicio);
        // An entry still open has end 0, so the text returned is "30/12/1899".
        return TextoDataHora(l.encerramento);
    }
    const Horario h = HorarioDoDia(Db(), Empresa, Revenda, Mecanico, inicio);
    if (!h.existe) return TextoDataHora(0);
    // With no entry yet, the answer is the start of the first shift: its time of day is added to
    // inicio, so 10/03/2025 with a shift from 08:00 gives "10/03/2025 08:00:00". This counts on
    // inicio being midnight.
    return TextoDataHora(inicio + (h.inicioTurno1 ? h.inicioTurno1 - DiaDe(h.inicioTurno1) : 0));
}

bool TdmOficinaServer::BuscaTipoHora(int Empresa, int Revenda, int Mecanico, const std::string& HoraCDT) {
    const Instante hora = LeDataHora(HoraCDT);
    // The weekday schedule is forced. It also matters for a text with only a time, which falls on
    // day 0, itself a Saturday.
    const Horario h = HorarioDoDia(Db(), Empresa, Revenda, Mecanico, hora, true);
    if (!h.existe) return false;
    const int m = MinutoDoDia(hora);
    // Compared in whole minutes with both ends included: with a shift ending at 18:00, 18:00:59
    // still counts. The gap between the shifts counts as normal hours too.
    return m >= MinutoDoDia(h.inicioTurno1) && m <= MinutoDoDia(h.finalTurno2);
}

bool TdmOficinaServer::HorarioDisponivel(int Empresa, int Revenda, int Mecanico, const std::string& DataHoraInicio,
                                         const std::string& DataHoraFim) {
    const Instante inicio = LeDataHora(DataHoraInicio);
    const Instante fim = LeDataHora(DataHoraFim);
    const db::Params chave{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Mecanico", Mecanico}};
    bool ocupado;
    if (inicio > 0 && fim > 0) {
        db::Params p = chave;
        // One second comes off each side, so 08:00 to 09:00 searches 08:00:01 to 08:59:59 and an
        // entry starting exactly on either limit isn't found.
        p.Add("De", Parametro(inicio + kMsSegundo)).Add("Ate", Parametro(fim - kMsSegundo));
        ocupado = Db().Query("select 1 from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and MECANICO = "
                             ":Mecanico and DTA_INICIO between :De and :Ate",
                             p)
                      .FirstRow()
                      .has_value();
    } else {
        // Without both moments there is no range to search, so only an entry with exactly this
        // start occupies the time.
        db::Params p = chave;
        p.Add("Inicio", Parametro(inicio));
        ocupado = Db().Query("select 1 from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and MECANICO = "
                             ":Mecanico and DTA_INICIO = :Inicio",
                             p)
                      .FirstRow()
                      .has_value();
    }
    // The schedule check, with its further queries, runs only when no entry was found.
    return !ocupado && HorarioValido(Empresa, Revenda, Mecanico, DataHoraInicio, DataHoraFim);
}

bool TdmOficinaServer::HorarioValido(int Empresa, int Revenda, int Mecanico, const std::string& DataHoraInicio,
                                     const std::string& DataHoraFim) {
    const Instante inicio = LeDataHora(DataHoraInicio);
    Instante fim = LeDataHora(DataHoraFim);
    // The start alone decides whether the period is overtime, and the end is then judged by the
    // same rule. Without a schedule BuscaTipoHora answers false, which makes it overtime.
    const bool extra = !BuscaTipoHora(Empresa, Revenda, Mecanico, TextoDataHora(inicio));
    const bool semFim = fim == 0;
    // An absent end takes the start's value, so the end tests below repeat the start's answer.
    if (semFim) fim = inicio;
    const ParametrosCDT par = LeParametros(Db(), Empresa, Revenda);
    const Horario h = HorarioDoDia(Db(), Empresa, Revenda, Mecanico, inicio);

    bool inicioValido, fimValido;
    if (extra) {
        // Overtime must lie outside the span from the start of shift 1 to the end of shift 2,
        // limits allowed. Without a schedule both are 0 and every moment from day 0 on passes.
        inicioValido = inicio <= h.inicioTurno1 || inicio >= h.finalTurno2;
        fimValido = fim <= h.inicioTurno1 || fim >= h.finalTurno2;
    } else {
        // A moment exactly on a limit of a shift is inside it, but one exactly on a limit of a
        // break counts as break.
        const auto noTurno = [&](Instante t) {
            return (Entre(t, h.inicioTurno1, h.finalTurno1) && !Entre(t, h.inicioIntervalo1, h.finalIntervalo1)) ||
                   (Entre(t, h.inicioTurno2, h.finalTurno2) && !Entre(t, h.inicioIntervalo2, h.finalIntervalo2));
        };
        inicioValido = noTurno(inicio);
        fimValido = noTurno(fim);
        // With this flag a service may end in a break or between the shifts: an end at 10:00, when
        // a break starts, fails noTurno and is accepted here. The start gets no such allowance.
        if (!semFim && par.fecharServicoLanche && !fimValido)
            fimValido = (h.inicioIntervalo1 && h.finalIntervalo1 && Entre(fim, h.inicioIntervalo1, h.finalIntervalo1)) ||
                        (h.inicioTurno2 && Entre(fim, h.finalTurno1, h.inicioTurno2)) ||
                        (h.inicioIntervalo2 && h.finalIntervalo2 && Entre(fim, h.inicioIntervalo2, h.finalIntervalo2));
    }

    // A closed entry of the mechanic that covers the moment.
    const auto sobrepoe = [&](Instante t) {
        return Db().Query("select 1 from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and MECANICO = "
                          ":Mecanico and DTA_ENCERRAMENTO is not null and :Momento between DTA_INICIO and "
                          "DTA_ENCERRAMENTO",
                          {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Mecanico", Mecanico}, {"Momento", Parametro(t)}})
            .FirstRow()
            .has_value();
    };
    if (semFim) {
        // BETWEEN includes both ends, hence the second added: an entry from 08:00 to 09:00 doesn't
        // block a new start at 09:00, tested as 09:00:01. With an end given, the end less one
        // second is tested instead.
        if (sobrepoe(inicio + kMsSegundo)) inicioValido = false;
    } else if (sobrepoe(fim - kMsSegundo)) {
        fimValido = false;
    }
    return inicioValido && fimValido;
}

double TdmOficinaServer::CalculaHoraReal(int Empresa, int Revenda, int Mecanico, const std::string& HoraInicial,
                                         const std::string& HoraFinal) {
    const Instante inicio = LeDataHora(HoraInicial);
    const Instante fim = LeDataHora(HoraFinal);
    // The schedule is placed on the day of the start only, so a period that crosses midnight has
    // just that day's breaks taken off.
    return HoraReal(HorarioDoDia(Db(), Empresa, Revenda, Mecanico, inicio), inicio, fim);
}

// An entry found on the day settles the answer: 1 while open, 2 once closed. Only without one do
// the branch parameters decide.
int TdmOficinaServer::SituacaoUltimoCDT(int Empresa, int Revenda, int Mecanico, const std::string& DataInicio) {
    const Instante dia = LeDataHora(DataInicio);
    const LinhaPrincipal l = UltimaLinhaDoDia(Db(), Empresa, Revenda, Mecanico, dia);
    if (l.achou) return l.encerramento == 0 ? 1 : 2;
    const ParametrosCDT p = LeParametros(Db(), Empresa, Revenda);
    if (!p.existe) return 0;
    if (DiaDe(dia) == p.dataUltimoCDT) return 2;
    if (p.situacaoUltimoCDT != "A") return 2;
    if (!oficina::Geral(*this).PermissaoFuncao(Aplicacao->Usuario(), 122)) return 3;
    // Reached with status "A" and the permission granted. If the last day is 10/03, asking for
    // 11/03 gives 3 and for 09/03 gives 2; without the permission both give 3.
    return DiaDe(dia) > p.dataUltimoCDT ? 3 : 2;
}

// Goes by SITUACAO alone, on any day, sequence or hour type, unlike SituacaoUltimoCDT, which looks
// at one day's main line and its end.
bool TdmOficinaServer::PossuiServicoAberto(int Empresa, int Revenda, int Mecanico) {
    return Db().Query("select 1 from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and MECANICO = :Mecanico "
                      "and SITUACAO = 'A'",
                      {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Mecanico", Mecanico}})
        .FirstRow()
        .has_value();
}

}  // namespace dms
