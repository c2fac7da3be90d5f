// The session's settings of an NF-e operation object, the NFC-e and SAT
// routing, the status as a number and the gateway's dummy key.
#include "nfe_sessao.h"

#include "dms/aplicacao.h"
#include "dms/nfe_objeto.h"
#include "dms/server_settings.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "rzfuncoesgerais01/nfe_compactada.h"

namespace dms::nfe {

// Prepares what the NF-e operations have in common before they run and converts what comes back.
// An operation object first takes the session's settings, then the route may replace its service
// type and address. The other functions are plain conversions that keep no state.
std::string RaizCnpjEmpresaTeste() {
    return CurrentSettingsFile().Get("raiz_cnpj_empresa_teste", "DMS_RAIZ_CNPJ_EMPRESA_TESTE", "");
}

void ConfiguraSessao(TNfeObjeto& objeto, const TAplicacao& aplicacao) {
    objeto.Ambiente = aplicacao.NfeAmbiente();
    objeto.CodigoUF = aplicacao.NfeCodigoUf();
    objeto.UrlWebService = aplicacao.WsIntegracaoNfe();
    objeto.SetCnpj(aplicacao.CNPJ());
    objeto.SerialCertificado = aplicacao.NfeCertificado();
    objeto.PathCertificado = aplicacao.PathCertificado();
    objeto.PasswordCertificado = aplicacao.PasswordCertificado();
    objeto.TipoServico = aplicacao.NfeTipoUtilizacao();
    objeto.Versao = aplicacao.VersaoNfeOrigem();
}

std::string ModeloChave(std::string_view chave) { return kdt::Copy(chave, 21, 2); }

// Must follow the filling of the object, since it overwrites TipoServico and UrlWebService. Model
// "55" passes through unchanged on each route.
void AplicaRota(TNfeObjeto& objeto, Rota rota, std::string_view modelo, const TAplicacao& aplicacao) {
    if (!aplicacao.UsaNFCe()) return;
    if (rota == Rota::B && modelo != "55") objeto.UrlWebService = aplicacao.UrlQexClient();
    if (modelo == "65") {
        objeto.TipoServico = "MD";
        objeto.UrlWebService = aplicacao.UrlQexClient();
    } else if (modelo == "59" && rota != Rota::C) {
        objeto.TipoServico = "SS";
        objeto.UrlWebService = aplicacao.UrlQexClient();
    }
}

// Codes with letters, such as "M9999", therefore become 99.
int StatusInteiro(const std::string& status) { return kdt::StrToIntDef(status, 99); }

std::string ChaveFicticiaNFCe(int codigoUf, std::string_view aamm, std::string_view cnpj) {
    std::string documento(cnpj);
    if (documento.size() < 14) documento.insert(0, 14 - documento.size(), '0');
    // With a two-digit state the parts are 2 + 4 + 14 + 23 = 43 characters, and the check digit
    // makes 44. The "65" falls on characters 21-22, where ModeloChave reads it.
    std::string chave = std::to_string(codigoUf) + std::string(aamm) + documento + "65871000000009101089178";
    return chave + std::to_string(rzfuncoesgerais01::Modulo11(chave));
}

std::string DataHoraTexto(double dataHora) {
    // A whole number of days means midnight: 45000.0 gives the date alone, 45000.5 adds 12:00:00.
    const bool semHora = dataHora == static_cast<double>(static_cast<long long>(dataHora));
    return kdt::FormatDateTime(semHora ? "dd/mm/yyyy" : "dd/mm/yyyy hh:nn:ss", dataHora);
}

}  // namespace dms::nfe
