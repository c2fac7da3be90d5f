// The working-day routines of the customer-care family over the branch
// calendar GER_CALENDARIO: the next working day after a date and whether a
// date is a half working day.
#include <cmath>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Answers calendar questions for one branch from its GER_CALENDARIO rows, where the type "N" is an
// ordinary working day and "1" and "2" are half days. The public text methods parse the date and
// pass it to the Data variants, which run the queries on day numbers held as doubles. The search
// for a working day has two modes, calendar days or counted days, and raises when the calendar
// holds no day to return. The half-day test asks about a single date and answers false when that
// date is not listed.
bool MeioExpediente(const std::string& tipo) {
    const std::string t = kdt::Trim(tipo);
    return t == "1" || t == "2";
}

// Relies on the exact accented text DiaSemana returns; if that text or this file's encoding
// changes, no date is taken for a Saturday.
bool Sabado(double data) { return kdt::DiaSemana(data, 1) == "Sábado"; }

std::string DataTexto(double d) { return kdt::FormatDateTime("dd/mm/yyyy", d); }

// Being noreturn, it lets the callers use the row right after the emptiness check.
[[noreturn]] void SemDiaUtil(double depoisDe) {
    throw std::runtime_error(
        fmt::format("Não há dia útil no calendário da revenda após {}.", kdt::FormatDateTime("dd/mm/yyyy", depoisDe)));
}

}  // namespace

// Calendar days: the first working day after reference + days - 1; a
// candidate that does not count (a half day, a Saturday) starts the search
// again from it. Each search starts after the last candidate, so the walk
// always moves forward and ends with the calendar.
double TdmFuncoesGeraisServer::ProximoDiaUtilData(int empresa, int revenda, int qtdDias, double referencia, bool sabado,
                                                  bool meioExpediente, bool diasCorridos) {
    if (diasCorridos) {
        double ref = referencia;
        std::optional<double> anterior;
        for (;;) {
            // The query takes days strictly after this limit, hence the minus one: with reference
            // the 10th and qtdDias 3 the limit is the 12th and the 13th is the earliest answer.
            double limite = ref + (qtdDias - 1);
            // With qtdDias 0 the limit would fall a day before the rejected candidate and the same
            // row would come back forever; the clamp keeps it at the candidate.
            if (anterior && limite < *anterior) limite = *anterior;
            const auto linha =
                Db().Query(
                        "select first 1 DTA_CALENDARIO, TIPO_DA_DATA from GER_CALENDARIO where "
                        "EMPRESA = :Empresa and REVENDA = :Revenda and DTA_CALENDARIO > :Limite and "
                        "TIPO_DA_DATA in ('N', '1', '2') order by DTA_CALENDARIO",
                        {{"Empresa", empresa}, {"Revenda", revenda}, {"Limite", db::Value::DateTime(limite)}})
                    .FirstRow();
            if (!linha) SemDiaUtil(limite);
            const double candidato = std::trunc((*linha)[0].AsDateTime());
            const std::string tipo = (*linha)[1].AsString();
            const bool ehSabado = Sabado(candidato);
            // A Saturday is judged by sabado alone, even when its type is a half day. A rejected
            // day becomes the new reference and the whole offset applies again: with qtdDias 3,
            // rejecting Saturday the 15th moves the limit to the 17th.
            if ((!meioExpediente && MeioExpediente(tipo) && !ehSabado) || (!sabado && ehSabado)) {
                ref = candidato;
                anterior = candidato;
                continue;
            }
            return candidato;
        }
    }
    // Counted mode reads the later days of every type, since the loop below decides which ones
    // count.
    const auto linhas =
        Db().Query(
                "select DTA_CALENDARIO, TIPO_DA_DATA from GER_CALENDARIO where EMPRESA = :Empresa "
                "and REVENDA = :Revenda and DTA_CALENDARIO > :Referencia order by DTA_CALENDARIO",
                {{"Empresa", empresa}, {"Revenda", revenda}, {"Referencia", db::Value::DateTime(referencia)}})
            .Rows();
    if (linhas.empty()) SemDiaUtil(referencia);
    // The first listed day is the answer when qtdDias is zero or negative, or when no row counts.
    double resultado = std::trunc(linhas.front()[0].AsDateTime());
    int contados = 0;
    for (const db::Row& r : linhas) {
        if (contados >= qtdDias) break;
        const double data = std::trunc(r[0].AsDateTime());
        const std::string tipo = kdt::Trim(r[1].AsString());
        // One matching condition is enough. With both flags off and qtdDias 2, the rows Friday
        // "N", Saturday "1", Monday "N" count Friday, skip Saturday and end on Monday. If the rows
        // run out first, the last counted day stands.
        if (tipo == "N" || (meioExpediente && MeioExpediente(tipo)) || (sabado && Sabado(data))) {
            resultado = data;
            ++contados;
        }
    }
    return resultado;
}

std::string TdmFuncoesGeraisServer::ProximoDiaUtil(int iLcEmpresa, int iLcRevenda, int iLcQtdDias,
                                                   const std::string& pParamDataReferencia,
                                                   bool bLcParamConsiderarSabado, bool bLcParamConsiderarMeioExpediente,
                                                   bool bLcDiasCorridos) {
    const double referencia = kdt::StrToDateTime(pParamDataReferencia);
    return DataTexto(ProximoDiaUtilData(iLcEmpresa, iLcRevenda, iLcQtdDias, referencia, bLcParamConsiderarSabado,
                                        bLcParamConsiderarMeioExpediente, bLcDiasCorridos));
}

// The branch comes from the application context, or 0/0 without one. The time part is cut off
// because the query compares the day for equality.
bool TdmFuncoesGeraisServer::DiaMeioExpedienteData(double data) {
    const auto tipo = Db().Query(
                              "select TIPO_DA_DATA from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = "
                              ":Revenda and DTA_CALENDARIO = :Data",
                              {{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0},
                               {"Revenda", Aplicacao ? Aplicacao->Revenda() : 0},
                               {"Data", db::Value::Date(std::trunc(data))}})
                          .OptionalScalar<std::string>();
    return tipo && MeioExpediente(*tipo);
}

bool TdmFuncoesGeraisServer::DiaMeioExpediente(const std::string& dLcParamDataReferencia) {
    return DiaMeioExpedienteData(kdt::StrToDateTime(dLcParamDataReferencia));
}

}  // namespace dms
