// Due-date services of the title generators: months added to a date, the
// first instalment's date and the branch calendar (business days, holidays,
// weekends).
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_financeira_server.h"
#include "kdt/dates.h"

namespace dms {

transport::DateTime TdmIntegracaoFinanceiraServer::SomaMesNaData(transport::DateTime pData) {
    int ano = 0, mes = 0, dia = 0;
    kdt::DecodeDate(pData.value, ano, mes, dia);
    if (mes == 12) return {kdt::EncodeDate(ano + 1, 1, dia)};
    // From January the next month is always February: its first day stands
    // for it (the callers set the day themselves).
    if (mes == 1) return {kdt::EncodeDate(ano, 2, 1)};
    // A day the next month lacks becomes that month's last day.
    double ultimo = kdt::UltimoDia(kdt::EncodeDate(ano, mes + 1, 1));
    int ua = 0, um = 0, ud = 0;
    kdt::DecodeDate(ultimo, ua, um, ud);
    return {kdt::EncodeDate(ano, mes + 1, dia < ud ? dia : ud)};
}

transport::DateTime TdmIntegracaoFinanceiraServer::RetornaDataSePrimeiraParcela(bool bPrimeiraParcela,
                                                                                transport::DateTime DtaEntradaSaida,
                                                                                int QtdDias) {
    if (bPrimeiraParcela) return DtaEntradaSaida;
    return {DtaEntradaSaida.value + QtdDias};
}

namespace {

// The calendar type of the date ("N" business day, "F" holiday); empty
// without a calendar row.
std::string TipoDataCalendario(db::Connection& conexao, int Empresa, int Revenda, double Data) {
    auto tipo = conexao
                    .Query(
                        "select TIPO_DA_DATA from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = :Revenda "
                        "and DTA_CALENDARIO = :Data",
                        {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Data", db::Value::Date(Data)}})
                    .FirstRow();
    if (!tipo) return {};
    std::string texto = (*tipo)[0].AsString();
    return texto.empty() ? std::string(" ") : texto;
}

bool FimDeSemana(double Data) {
    int d = kdt::DiaSemana(Data);
    return d == 1 || d == 7;
}

}  // namespace

bool TdmIntegracaoFinanceiraServer::VerificaDiaUtil(int Empresa, int Revenda, const std::string& /*BancoDados*/,
                                                    double Data) {
    std::string tipo = TipoDataCalendario(Db(), Empresa, Revenda, Data);
    if (!tipo.empty()) return tipo == "N";
    std::string nome = kdt::DiaSemana(Data, 1);
    return nome != "Sábado" && nome != "Domingo";
}

int TdmIntegracaoFinanceiraServer::BuscaTipoDataCalendario(int Empresa, int Revenda, const std::string& /*BancoDados*/,
                                                           double Data) {
    std::string tipo = TipoDataCalendario(Db(), Empresa, Revenda, Data);
    if (tipo.empty()) return 0;
    if (tipo == "F") return kdt::DiaSemana(Data) == 1 ? 2 : 1;
    return FimDeSemana(Data) ? 2 : 0;
}

int TdmIntegracaoFinanceiraServer::CalculaDiasAdiamento(const std::string& BancoDados, double Data) {
    int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    switch (BuscaTipoDataCalendario(empresa, revenda, BancoDados, Data)) {
        case 1:
            return 1;
        case 2:
            switch (kdt::DiaSemana(Data)) {
                case 1:
                    return 1;
                case 7:
                    return 2;
                default:
                    return 0;
            }
        default:
            return 0;
    }
}

}  // namespace dms
