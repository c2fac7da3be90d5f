// The working-day calendar of the general-services module.
#include <cmath>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "consulta_sessao.h"
#include "dms/geral_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

using geral::ConsultaSessao;

constexpr double kMinutosDia = 1440;

// The text of the missing-calendar error; empRev is company and branch as the
// caller writes them.
std::string SemCalendario(const std::string& empRev, int mes, int ano) {
    // empRev fills the first bracket as it comes: for company 1 and branch 2, DiasUteisA passes
    // "12", while DiasUteisEmpRev and DiasUteisB pass "1.2".
    return fmt::format(
        "[Erro 2043] Emp/Rev/Mes/Ano [{}] [{}] [{}] não possui calendário definido.\r\nDefinir em Configuração > "
        "Cadastros > Calendário.",
        empRev, mes, ano);
}

void Envia(transport::Callback* cb, const std::string& texto) {
    // A null callback is allowed; the message is then dropped and the caller has only the return
    // value.
    if (cb) cb->Execute(nlohmann::json(texto));
}

// The value of a calendar day of that type.
double ValorDoDia(const std::string& tipo, double meioTurno) {
    const std::string t = kdt::Trim(tipo);
    // "N" is a full working day, "1" and "2" are worth the branch's half-shift value, and other
    // types add nothing. With a half-shift value of 0.5, the days N, N, 1 and F add up to 2.5.
    if (t == "N") return 1;
    if (t == "1" || t == "2") return meioTurno;
    return 0;
}

// One calendar row. The date has no time; tipoFeriado is already trimmed, but tipo is kept as
// read, so code that compares it must trim it first.
struct DiaCalendario {
    double data;
    std::string tipo;
    std::string tipoFeriado;
};

// The calendar rows of a company and branch from one date to another (dates
// without time), in date order.
std::vector<DiaCalendario> Dias(const TAplicacao* aplicacao, int empresa, int revenda, double de, double ate) {
    auto sds = ConsultaSessao(aplicacao,
                              "select DTA_CALENDARIO, TIPO_DA_DATA, TIPO_FERIADO from GER_CALENDARIO where EMPRESA = "
                              ":Empresa and REVENDA = :Revenda and DTA_CALENDARIO between :DataIni and :DataFim "
                              "order by DTA_CALENDARIO");
    sds->ParamByName("Empresa").SetInteger(empresa);
    sds->ParamByName("Revenda").SetInteger(revenda);
    // Both ends are included, so the limits lose their time: from 10/03 15:00 to 12/03 09:00 reads
    // the rows of the 10th, 11th and 12th.
    sds->ParamByName("DataIni").SetDate(std::trunc(de));
    sds->ParamByName("DataFim").SetDate(std::trunc(ate));
    sds->Open();
    std::vector<DiaCalendario> dias;
    for (; !sds->Eof(); sds->Next()) {
        dias.push_back({std::trunc(sds->FieldByIndex(0).AsDateTime()), sds->FieldByIndex(1).AsString(),
                        kdt::Trim(sds->FieldByIndex(2).AsString())});
    }
    sds->Close();
    return dias;
}

// A date given as text ("dd/mm/yyyy[ hh:nn[:ss]]").
double LeData(const std::string& texto) { return kdt::StrToDateTime(texto); }

// A date and time as text: "dd/mm/yyyy", with " hh:nn:ss" when it has a time.
std::string DataTexto(double d) {
    // A zero fraction means no time, so a moment at exactly midnight is also written as the date
    // alone.
    if (d == std::trunc(d)) return kdt::FormatDateTime("dd/mm/yyyy", d);
    return kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", d);
}

// Without a parameters object the session's company and branch read as 0 instead of following a
// null pointer.
int Empresa(const TAplicacao* a) { return a ? a->Empresa() : 0; }
int Revenda(const TAplicacao* a) { return a ? a->Revenda() : 0; }

}  // namespace

double TdmGeralServer::ValorMeioTurno(int empresa, int revenda) {
    auto sds = ConsultaSessao(Aplicacao.get(),
                              "select VALOR_MEIO_TURNO from PEC_PARAMETRO where EMPRESA = :Empresa and REVENDA = "
                              ":Revenda");
    sds->ParamByName("Empresa").SetInteger(empresa);
    sds->ParamByName("Revenda").SetInteger(revenda);
    sds->Open();
    // A branch without a parameter row gets 0, so its half-shift days then add nothing to the
    // totals.
    const double valor = sds->Eof() ? 0 : sds->FieldByIndex(0).AsFloat();
    sds->Close();
    return valor;
}

// Shared by DiasUteisA and DiasUteisEmpRev, which differ only in whose branch they count and how
// they write it. The queries use the two numbers; empRev serves the error text alone.
double TdmGeralServer::DiasUteisMes(int empresa, int revenda, int mes, int ano, const std::string& empRev,
                                    transport::Callback* cbPfMensagem) {
    const double inicio = kdt::EncodeDate(ano, mes, 1);
    const double fim = kdt::UltimoDia(inicio);
    const double meioTurno = ValorMeioTurno(empresa, revenda);
    const auto dias = Dias(Aplicacao.get(), empresa, revenda, inicio, fim);
    if (dias.empty()) {
        // The text before "#$#" names the kind of message and the rest is what it says. A result
        // of 0 is ambiguous without it, because a calendar month with no working days also returns
        // 0, but sends no message.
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
    return DiasUteisMes(empresa, revenda, Mes, Ano, std::to_string(empresa) + std::to_string(revenda), cbPfMensagem);
}

double TdmGeralServer::DiasUteisEmpRev(int Empresa, int Revenda, int Mes, int Ano,
                                       transport::Callback* cbPfMensagem) {
    // The parameters hide the helper functions of the same names, so the count uses the caller's
    // company and branch, not the session's.
    return DiasUteisMes(Empresa, Revenda, Mes, Ano, std::to_string(Empresa) + "." + std::to_string(Revenda),
                        cbPfMensagem);
}

// Adds up the day values between two dates of the session's branch, loading one whole month at a
// time. From 30/01 to 02/02 it reads January and February, and counts two days of each if all four
// are "N". Unlike the monthly counts, it reports a missing calendar by exception, not through a
// callback.
double TdmGeralServer::DiasUteisB(const std::string& pDataIni, const std::string& pDataFim) {
    const double inicio = LeData(pDataIni);
    const double fim = LeData(pDataFim);
    const int empresa = Empresa(Aplicacao.get());
    const int revenda = Revenda(Aplicacao.get());
    const double meioTurno = ValorMeioTurno(empresa, revenda);
    double total = 0;
    double mes = kdt::PrimeiroDia(inicio);
    // The body runs at least once, so the first month must have a calendar even when the end comes
    // before the start; no day then fits the range and the total is 0.
    do {
        const auto dias = Dias(Aplicacao.get(), empresa, revenda, mes, kdt::UltimoDia(mes));
        // A month without calendar cannot be counted: the range has no answer.
        if (dias.empty())
            throw std::runtime_error(SemCalendario(std::to_string(empresa) + "." + std::to_string(revenda),
                                                   kdt::Mes(mes), kdt::Ano(mes)));
        // Whole months are loaded, so days outside the range are dropped here. Calendar dates have
        // no time but the limits keep theirs: a start of 10/03 08:00 leaves out the 10th, while an
        // end of 12/03 08:00 keeps the 12th.
        for (const auto& d : dias)
            if (d.data >= inicio && d.data <= fim) total += ValorDoDia(d.tipo, meioTurno);
        // The day after a month's last is the first of the next, whatever the length: 28/02 leads
        // to 01/03, and 31/12 to 01/01 of the next year.
        mes = kdt::UltimoDia(mes) + 1;
    } while (mes <= fim);
    return total;
}

double TdmGeralServer::DiasUteisC(const std::string& DataRef) {
    const double data = std::trunc(LeData(DataRef));
    const int empresa = Empresa(Aplicacao.get());
    const int revenda = Revenda(Aplicacao.get());
    const auto dias = Dias(Aplicacao.get(), empresa, revenda, data, data);
    // A date missing from the calendar is worth 0 and raises no error, unlike in DiasUteisB;
    // returning here also saves the half-shift query.
    if (dias.empty()) return 0;
    return ValorDoDia(dias.front().tipo, ValorMeioTurno(empresa, revenda));
}

// The result is in minutes, not days: each calendar day counted is worth 1440, so two full days
// off give 2880. Dates without a calendar row add nothing.
int TdmGeralServer::NroFeriados(const std::string& DataIni, const std::string& DataFim) {
    const double inicio = LeData(DataIni);
    const double fim = LeData(DataFim);
    const int empresa = Empresa(Aplicacao.get());
    const int revenda = Revenda(Aplicacao.get());
    auto par = ConsultaSessao(Aplicacao.get(),
                              "select FERIADO_NACIONAL from CAC_PARAMETRO where EMPRESA = :Empresa and REVENDA = "
                              ":Revenda");
    par->ParamByName("Empresa").SetInteger(empresa);
    par->ParamByName("Revenda").SetInteger(revenda);
    par->Open();
    // With "S", days of holiday type "R" are left out of the count. A missing parameter row reads
    // as not "S", so they are counted.
    const bool soNacional = !par->Eof() && kdt::Trim(par->FieldByIndex(0).AsString()) == "S";
    par->Close();

    const double processamento = Aplicacao ? std::trunc(Aplicacao->DataProcessamento()) : 0;
    // The whole minutes from the end moment to 23:59:59 of its date.
    const double fimDoDia = std::trunc(fim) + kdt::EncodeTime(23, 59, 59, 0);
    // An end at 18:00 leaves 5:59:59, or 359.98 minutes, so the result is 359. The small addition
    // keeps a whole number of minutes, such as the 60 left after 22:59:59, from dropping to 59
    // through floating-point error.
    const int restantes = static_cast<int>(std::floor((fimDoDia - fim) * kMinutosDia + 1e-7));
    int minutos = 0;
    for (const auto& d : Dias(Aplicacao.get(), empresa, revenda, inicio, fim)) {
        // Only "N" is skipped, so the half-shift types count here as whole days.
        if (kdt::Trim(d.tipo) == "N") continue;
        if (soNacional && d.tipoFeriado == "R") continue;
        // Only the processing date is shortened: with an end at 18:00 it adds 1440 - 359 = 1081
        // minutes. Other dates add the full 1440, the last day of the range included.
        minutos += d.data == processamento ? static_cast<int>(kMinutosDia) - restantes : static_cast<int>(kMinutosDia);
    }
    return minutos;
}

// NroDias counts calendar days, not working days; only the date reached is checked. From 10/03
// with 5 days it lands on 15/03, and if the 15th and 16th are both "F" the answer is 17/03.
std::string TdmGeralServer::CalculaDataValidade(int Empresa, int Revenda, int NroDias, const std::string& DataBase) {
    double data = std::trunc(LeData(DataBase)) + NroDias;
    auto sds = ConsultaSessao(Aplicacao.get(),
                              "select TIPO_DA_DATA from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = :Revenda "
                              "and DTA_CALENDARIO = :Data");
    sds->ParamByName("Empresa").SetInteger(Empresa);
    sds->ParamByName("Revenda").SetInteger(Revenda);
    // The query is closed before each new date is set and opened. A date without a calendar row is
    // not a holiday, so the search stops at the calendar's end at the latest.
    for (;;) {
        sds->ParamByName("Data").SetDate(data);
        sds->Open();
        const bool feriado = !sds->Eof() && kdt::Trim(sds->FieldByIndex(0).AsString()) == "F";
        sds->Close();
        if (!feriado) break;
        data += 1;
    }
    return kdt::FormatDateTime("dd/mm/yyyy", data);
}

// Refreshes the session's agenda parameters and returns them through the reference arguments. The
// order matters: the day counts and the list of working days must be ready before step 4 turns
// them into dates, and step 5 reads the session last. When step 4 is skipped, the dates returned
// are those the session already held.
void TdmGeralServer::AtualizaParametros(int& pClienteOSGarantiaFabrica, int& iDiasLembrar, int& iDiasPreAgendado,
                                        int& iDiasToleranciaPre, int& iDiasToleranciaLem, bool& pBuscarDados,
                                        std::string& pDataLembrar, std::string& pDataPreAgendado,
                                        std::string& pDataToleranciaPre, std::string& pDataToleranciaLem,
                                        transport::Callback* cbPfMensagem) {
    TAplicacao* aplicacao = Aplicacao.get();
    // The results are stored in the parameters object, so this method cannot go on with zeros as
    // the day counts do.
    if (!aplicacao) throw std::runtime_error("A sessão não tem parâmetros.");
    const int empresa = aplicacao->Empresa();
    const int revenda = aplicacao->Revenda();
    // Each query passed here must contain :Empresa and :Revenda. The data set comes back open, and
    // the caller closes it.
    auto ofi = [&](const std::string& sql) {
        auto sds = ConsultaSessao(aplicacao, sql);
        sds->ParamByName("Empresa").SetInteger(empresa);
        sds->ParamByName("Revenda").SetInteger(revenda);
        sds->Open();
        return sds;
    };

    // 1. The maker's customer of factory-warranty orders.
    {
        auto sds = ofi("select FABRICANTE from OFI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                       "OS_GARANTIA_FABRICA = 'S'");
        // When no row has the flag, 0 is stored, replacing a customer set by an earlier call.
        aplicacao->SetClienteOSGarantiaFabrica(sds->Eof() ? 0 : sds->FieldByIndex(0).AsInteger());
        sds->Close();
    }
    // 2. The agenda day counts.
    {
        auto sds = ofi("select AGENDA_DIAS_LEMBRAR, AGENDA_DIAS_PREAGENDA, AGENDA_DIAS_TOLER_PRE, "
                       "AGENDA_DIAS_TOLER_LEM from OFI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda");
        // Without a row the counts keep the values the caller sent in, and step 4 uses those.
        if (!sds->Eof()) {
            iDiasLembrar = sds->FieldByIndex(0).AsInteger();
            iDiasPreAgendado = sds->FieldByIndex(1).AsInteger();
            iDiasToleranciaPre = sds->FieldByIndex(2).AsInteger();
            iDiasToleranciaLem = sds->FieldByIndex(3).AsInteger();
        }
        sds->Close();
    }
    // 3. The working days after the processing date.
    std::vector<double> uteis;
    {
        // The comparison is strict, so the processing date itself is left out: uteis[0] is the
        // next working day, and a count of n is found at uteis[n - 1].
        auto sds = ConsultaSessao(aplicacao,
                                  "select DTA_CALENDARIO from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = "
                                  ":Revenda and DTA_CALENDARIO > :Data and TIPO_DA_DATA = 'N' order by DTA_CALENDARIO");
        sds->ParamByName("Empresa").SetInteger(empresa);
        sds->ParamByName("Revenda").SetInteger(revenda);
        sds->ParamByName("Data").SetDate(std::trunc(aplicacao->DataProcessamento()));
        sds->Open();
        for (; !sds->Eof(); sds->Next()) uteis.push_back(std::trunc(sds->FieldByIndex(0).AsDateTime()));
        sds->Close();
    }
    // With fewer than 15 working days ahead, the caller gets a message and sees pBuscarDados
    // turned to false, which skips step 4. Past this check a true flag also means the list is not
    // empty, which the indexing below relies on.
    if (uteis.size() < 15) {
        Envia(cbPfMensagem,
              "mtInformation#$#O calendário para o próximo mês não está cadastrado.\rAcesse o menu: Configuração > "
              "Cadastros > Calendário, e inclua os dados solicitados.");
        pBuscarDados = false;
    }
    // 4. The dates that many working days ahead.
    if (pBuscarDados) {
        // This value carries over between the four calls, so their order matters: a count of zero
        // or less repeats the date before it. Counts 2, 0, 5, 0 give the second, second, fifth and
        // fifth working days; a leading zero gives the current date and time.
        double anterior = kdt::Now();
        auto data = [&](int dias) {
            // A count beyond the list takes its last day: 40 with 22 days gives uteis[21]. The
            // test for a positive count keeps the subtraction from wrapping below zero.
            if (dias > 0) anterior = uteis[std::min<std::size_t>(static_cast<std::size_t>(dias), uteis.size()) - 1];
            return anterior;
        };
        aplicacao->SetDataLembrar(data(iDiasLembrar));
        aplicacao->SetDataPreAgendado(data(iDiasPreAgendado));
        aplicacao->SetDataToleranciaPre(data(iDiasToleranciaPre));
        aplicacao->SetDataToleranciaLem(data(iDiasToleranciaLem));
    }
    // 5. The outputs, from the session's parameters.
    pClienteOSGarantiaFabrica = aplicacao->ClienteOSGarantiaFabrica();
    pDataLembrar = DataTexto(aplicacao->DataLembrar());
    pDataPreAgendado = DataTexto(aplicacao->DataPreAgendado());
    pDataToleranciaPre = DataTexto(aplicacao->DataToleranciaPre());
    pDataToleranciaLem = DataTexto(aplicacao->DataToleranciaLem());
}

// ---------------------------------------------------------------------------
const transport::MethodTable& TdmGeralServer::MetodosCalendario() {
    using transport::Method;
    // The table is built on the first call and shared afterwards. ValorMeioTurno and DiasUteisMes
    // are not listed, as they serve the methods above.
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
