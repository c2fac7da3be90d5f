// The working-day calendar of the general-services module.
#include <cmath>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/geral_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Answers questions on the calendar that GER_CALENDARIO keeps for each company and branch: working
// days in a month, a range or a day, minutes of days off, a due date, and the agenda dates of the
// session. The working-day methods load rows through Dias and value them with ValorDoDia, with
// ValorMeioTurno supplying the worth of a half day. Dates are doubles with the day in the whole
// part and the time in the fraction, so comparisons by day depend on std::trunc. Only
// AtualizaParametros changes the session's parameters; the others just read.
constexpr double kMinutosDia = 1440;

// The text of the missing-calendar error; empRev is company and branch as the
// caller writes them.
std::string SemCalendario(const std::string& empRev, int mes, int ano) {
    return fmt::format(
        "[Erro 2043] Emp/Rev/Mes/Ano [{}] [{}] [{}] não possui calendário definido.\r\nDefinir em Configuração > "
        "Cadastros > Calendário.",
        empRev, mes, ano);
}

// Without a callback the message is dropped, and the caller has only the returned value to go by.
void Envia(transport::Callback* cb, const std::string& texto) {
    if (cb) cb->Execute(nlohmann::json(texto));
}

// The value of a calendar day of that type.
double ValorDoDia(const std::string& tipo, double meioTurno) {
    // Types "1" and "2" are worth the configured half day and any type not named here is worth 0.
    // With a half day of 0.5, twenty "N" days and two "1" days make 21.
    const std::string t = kdt::Trim(tipo);
    if (t == "N") return 1;
    if (t == "1" || t == "2") return meioTurno;
    return 0;
}

// The date has no time. The day type is kept as stored, so whoever compares it trims it first; the
// holiday type is already trimmed.
struct DiaCalendario {
    double data;
    std::string tipo;
    std::string tipoFeriado;
};

// The calendar rows of a company and branch from one date to another (dates
// without time), in date order.
std::vector<DiaCalendario> Dias(db::Connection& db, int empresa, int revenda, double de, double ate) {
    std::vector<DiaCalendario> dias;
    for (const db::Row& r : db.Query("select DTA_CALENDARIO, TIPO_DA_DATA, TIPO_FERIADO from GER_CALENDARIO where "
                                     "EMPRESA = :Empresa and REVENDA = :Revenda and DTA_CALENDARIO between :DataIni "
                                     "and :DataFim order by DTA_CALENDARIO",
                                     {{"Empresa", empresa},
                                      {"Revenda", revenda},
                                      {"DataIni", db::Value::Date(std::trunc(de))},
                                      {"DataFim", db::Value::Date(std::trunc(ate))}})
                                .Rows()) {
        dias.push_back({std::trunc(r[0].AsDateTime()), r[1].AsString(), kdt::Trim(r[2].AsString())});
    }
    return dias;
}

// A date given as text ("dd/mm/yyyy[ hh:nn[:ss]]").
double LeData(const std::string& texto) { return kdt::StrToDateTime(texto); }

// A date and time as text: "dd/mm/yyyy", with " hh:nn:ss" when it has a time.
std::string DataTexto(double d) {
    if (d == std::trunc(d)) return kdt::FormatDateTime("dd/mm/yyyy", d);
    return kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", d);
}

// Without session parameters company and branch are 0, and the queries run with that key instead
// of failing.
int Empresa(const TAplicacao* a) { return a ? a->Empresa() : 0; }
int Revenda(const TAplicacao* a) { return a ? a->Revenda() : 0; }

}  // namespace

// Without a parameter row a half day is worth 0, so half days then add nothing to a count.
double TdmGeralServer::ValorMeioTurno(int empresa, int revenda) {
    return Db()
        .Query("select VALOR_MEIO_TURNO from PEC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
               {{"Empresa", empresa}, {"Revenda", revenda}})
        .OptionalScalar<double>()
        .value_or(0);
}

double TdmGeralServer::DiasUteisMes(int empresa, int revenda, int mes, int ano, const std::string& empRev,
                                    transport::Callback* cbPfMensagem) {
    const double inicio = kdt::EncodeDate(ano, mes, 1);
    const double fim = kdt::UltimoDia(inicio);
    const double meioTurno = ValorMeioTurno(empresa, revenda);
    const auto dias = Dias(Db(), empresa, revenda, inicio, fim);
    // Only a month with no row at all is reported; one filled in part is counted as it stands. The
    // returned 0 is also what a month without working days gives, so the message alone tells them
    // apart.
    if (dias.empty()) {
        Envia(cbPfMensagem, "mtError#$#" + SemCalendario(empRev, mes, ano));
        return 0;
    }
    double total = 0;
    for (const auto& d : dias) total += ValorDoDia(d.tipo, meioTurno);
    return total;
}

double TdmGeralServer::DiasUteisA(int Mes, int Ano, transport::Callback* cbPfMensagem) {
    const int empresa = Empresa(Aplicacao.get());
    const int revenda = Revenda(Aplicacao.get());
    // The joined text serves only the error message: company 1 and branch 2 show as "12" here and
    // as "1.2" in DiasUteisEmpRev.
    return DiasUteisMes(empresa, revenda, Mes, Ano, std::to_string(empresa) + std::to_string(revenda), cbPfMensagem);
}

double TdmGeralServer::DiasUteisEmpRev(int Empresa, int Revenda, int Mes, int Ano, transport::Callback* cbPfMensagem) {
    return DiasUteisMes(Empresa, Revenda, Mes, Ano, std::to_string(Empresa) + "." + std::to_string(Revenda),
                        cbPfMensagem);
}

double TdmGeralServer::DiasUteisB(const std::string& pDataIni, const std::string& pDataFim) {
    const double inicio = LeData(pDataIni);
    const double fim = LeData(pDataFim);
    const int empresa = Empresa(Aplicacao.get());
    const int revenda = Revenda(Aplicacao.get());
    const double meioTurno = ValorMeioTurno(empresa, revenda);
    double total = 0;
    // Goes month by month from the first day of the starting month: 10/01 to 05/03 reads January,
    // February and March whole, so that each one can be checked for a calendar.
    double mes = kdt::PrimeiroDia(inicio);
    // The first month is read before the end is tested, so a range whose end precedes its start
    // still needs a calendar there and then counts 0.
    do {
        const auto dias = Dias(Db(), empresa, revenda, mes, kdt::UltimoDia(mes));
        // A month without calendar cannot be counted: the range has no answer.
        if (dias.empty())
            throw std::runtime_error(
                SemCalendario(std::to_string(empresa) + "." + std::to_string(revenda), kdt::Mes(mes), kdt::Ano(mes)));
        // Calendar days are midnights, while the limits keep their time: an end at 18:00 still
        // includes its day, a start at 08:00 leaves its day out.
        for (const auto& d : dias)
            if (d.data >= inicio && d.data <= fim) total += ValorDoDia(d.tipo, meioTurno);
        // The day after the last of the month is the first of the next, across the year's end too.
        mes = kdt::UltimoDia(mes) + 1;
    } while (mes <= fim);
    return total;
}

double TdmGeralServer::DiasUteisC(const std::string& DataRef) {
    const double data = std::trunc(LeData(DataRef));
    const int empresa = Empresa(Aplicacao.get());
    const int revenda = Revenda(Aplicacao.get());
    const auto dias = Dias(Db(), empresa, revenda, data, data);
    // A day without a calendar row counts 0 here, where DiasUteisB throws for a month without
    // rows.
    if (dias.empty()) return 0;
    return ValorDoDia(dias.front().tipo, ValorMeioTurno(empresa, revenda));
}

// The result is in minutes, not days: each calendar row in the range whose type is not "N" adds
// 1440, or less when it is the processing date.
int TdmGeralServer::NroFeriados(const std::string& DataIni, const std::string& DataFim) {
    const double inicio = LeData(DataIni);
    const double fim = LeData(DataFim);
    const int empresa = Empresa(Aplicacao.get());
    const int revenda = Revenda(Aplicacao.get());
    const bool soNacional =
        kdt::Trim(
            Db().Query("select FERIADO_NACIONAL from CAC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                       {{"Empresa", empresa}, {"Revenda", revenda}})
                .OptionalScalar<std::string>()
                .value_or("")) == "S";

    const double processamento = Aplicacao ? std::trunc(Aplicacao->DataProcessamento()) : 0;
    // The whole minutes from the end moment to 23:59:59 of its date.
    const double fimDoDia = std::trunc(fim) + kdt::EncodeTime(23, 59, 59, 0);
    // The small addition keeps an exact minute from being floored to the one before by rounding in
    // the fraction. With an end at 18:00, 5 h 59 min 59 s remain, which gives 359.
    const int restantes = static_cast<int>(std::floor((fimDoDia - fim) * kMinutosDia + 1e-7));
    int minutos = 0;
    for (const auto& d : Dias(Db(), empresa, revenda, inicio, fim)) {
        if (kdt::Trim(d.tipo) == "N") continue;
        // With FERIADO_NACIONAL at "S", rows of holiday type "R" add nothing.
        if (soNacional && d.tipoFeriado == "R") continue;
        // Only the processing date is cut short, whichever day the range ends on. With 359 minutes
        // remaining it adds 1440 - 359 = 1081.
        minutos += d.data == processamento ? static_cast<int>(kMinutosDia) - restantes : static_cast<int>(kMinutosDia);
    }
    return minutos;
}

std::string TdmGeralServer::CalculaDataValidade(int Empresa, int Revenda, int NroDias, const std::string& DataBase) {
    // NroDias counts calendar days; only the day it lands on is checked against the calendar.
    double data = std::trunc(LeData(DataBase)) + NroDias;
    for (;;) {
        const auto tipo = Db().Query(
                                  "select TIPO_DA_DATA from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = "
                                  ":Revenda and DTA_CALENDARIO = :Data",
                                  {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Data", db::Value::Date(data)}})
                              .OptionalScalar<std::string>();
        // Moves on while the day is of type "F": 10/05 plus 5 lands on 15/05, and if 15 and 16 are
        // "F" the answer is 17/05. A day without a row is accepted, which also ends the search
        // where the calendar stops.
        if (!tipo || kdt::Trim(*tipo) != "F") break;
        data += 1;
    }
    return kdt::FormatDateTime("dd/mm/yyyy", data);
}

void TdmGeralServer::AtualizaParametros(std::int64_t& pClienteOSGarantiaFabrica, int& iDiasLembrar, int& iDiasPreAgendado,
                                        int& iDiasToleranciaPre, int& iDiasToleranciaLem, bool& pBuscarDados,
                                        std::string& pDataLembrar, std::string& pDataPreAgendado,
                                        std::string& pDataToleranciaPre, std::string& pDataToleranciaLem,
                                        transport::Callback* cbPfMensagem) {
    TAplicacao* aplicacao = Aplicacao.get();
    // The results are stored in the session's parameters, so there is no falling back to company 0
    // as in the calendar counts above.
    if (!aplicacao) throw std::runtime_error("A sessão não tem parâmetros.");
    const int empresa = aplicacao->Empresa();
    const int revenda = aplicacao->Revenda();
    const db::Params empRev{{"Empresa", empresa}, {"Revenda", revenda}};

    // 1. The maker's customer of factory-warranty orders.
    aplicacao->SetClienteOSGarantiaFabrica(Db().Query("select FABRICANTE from OFI_PARAMETRO where EMPRESA = :Empresa "
                                                      "and REVENDA = :Revenda and OS_GARANTIA_FABRICA = 'S'",
                                                      empRev)
                                               .OptionalScalar<int>()
                                               .value_or(0));
    // 2. The agenda day counts.
    if (auto r = Db().Query("select AGENDA_DIAS_LEMBRAR, AGENDA_DIAS_PREAGENDA, AGENDA_DIAS_TOLER_PRE, "
                            "AGENDA_DIAS_TOLER_LEM from OFI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                            empRev)
                     .OptionalRow()) {
        // Read by position, in the order of the select. Without a row the day counts keep the
        // values the caller sent, and step 4 uses those.
        iDiasLembrar = (*r)[0].AsInteger();
        iDiasPreAgendado = (*r)[1].AsInteger();
        iDiasToleranciaPre = (*r)[2].AsInteger();
        iDiasToleranciaLem = (*r)[3].AsInteger();
    }
    // 3. The working days after the processing date.
    std::vector<double> uteis;
    for (const db::Row& r : Db().Query("select DTA_CALENDARIO from GER_CALENDARIO where EMPRESA = :Empresa and "
                                       "REVENDA = :Revenda and DTA_CALENDARIO > :Data and TIPO_DA_DATA = 'N' order "
                                       "by DTA_CALENDARIO",
                                       {{"Empresa", empresa},
                                        {"Revenda", revenda},
                                        {"Data", db::Value::Date(std::trunc(aplicacao->DataProcessamento()))}})
                                .Rows()) {
        // Entry 0 is the first working day after the processing date, so the n-th working day is
        // at n - 1.
        uteis.push_back(std::trunc(r[0].AsDateTime()));
    }
    // With fewer than 15 working days ahead, step 4 is skipped and step 5 returns the dates the
    // session already had. The caller sees this in pBuscarDados, and can ask for the same by
    // sending it false.
    if (uteis.size() < 15) {
        Envia(cbPfMensagem,
              "mtInformation#$#O calendário para o próximo mês não está cadastrado.\rAcesse o menu: Configuração > "
              "Cadastros > Calendário, e inclua os dados solicitados.");
        pBuscarDados = false;
    }
    // 4. The dates that many working days ahead.
    if (pBuscarDados) {
        // Shared by the four calls below: a count of 0 or less repeats the date before it, or the
        // present moment if none was set yet.
        double anterior = kdt::Now();
        auto data = [&](int dias) {
            // A count beyond the list takes its last day. The subtraction cannot wrap, as at least
            // 15 entries are certain here. Counts of 3, 0, 5 and 0 give entries 2, 2, 4 and 4.
            if (dias > 0) anterior = uteis[std::min<std::size_t>(static_cast<std::size_t>(dias), uteis.size()) - 1];
            return anterior;
        };
        // The order of these four calls is part of the result, because each may take over the date
        // of the one before.
        aplicacao->SetDataLembrar(data(iDiasLembrar));
        aplicacao->SetDataPreAgendado(data(iDiasPreAgendado));
        aplicacao->SetDataToleranciaPre(data(iDiasToleranciaPre));
        aplicacao->SetDataToleranciaLem(data(iDiasToleranciaLem));
    }
    // 5. The outputs, from the session's parameters.
    pClienteOSGarantiaFabrica = aplicacao->ClienteOSGarantiaFabrica();
    // A date taken from the present moment keeps its time, so its text also shows hours, minutes
    // and seconds; a working day shows the date alone.
    pDataLembrar = DataTexto(aplicacao->DataLembrar());
    pDataPreAgendado = DataTexto(aplicacao->DataPreAgendado());
    pDataToleranciaPre = DataTexto(aplicacao->DataToleranciaPre());
    pDataToleranciaLem = DataTexto(aplicacao->DataToleranciaLem());
}

// ---------------------------------------------------------------------------
const transport::MethodTable& TdmGeralServer::MetodosCalendario() {
    using transport::Method;
    // Built once, on the first call, and shared by later ones; a calendar method is in this table
    // only if it has a line here.
    static const transport::MethodTable table{
        Method("DiasUteisA", &TdmGeralServer::DiasUteisA),
        Method("DiasUteisEmpRev", &TdmGeralServer::DiasUteisEmpRev),
        Method("DiasUteisB", &TdmGeralServer::DiasUteisB),
        Method("DiasUteisC", &TdmGeralServer::DiasUteisC),
        Method("NroFeriados", &TdmGeralServer::NroFeriados),
        Method("CalculaDataValidade", &TdmGeralServer::CalculaDataValidade),
        Method("AtualizaParametros", &TdmGeralServer::AtualizaParametros),
    };
    return table;
}

}  // namespace dms
