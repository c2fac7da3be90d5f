/*
 * Passes cross-reference lookups and postings on to the session's accounting module and turns
 * database values into the numbers and texts its calls take. BuscaRefCruzada and
 * LancaContabilidade first fetch the module through Modulo, which tells the client when there is
 * none. LancaTituloDaNota is built on LancaContabilidade and DataContabil, so the payable of an
 * invoice gets the same error handling.
 */
#include "contabilidade.h"

#include <cmath>
#include <exception>

#include "../caixa/caixa_comum.h"
#include "dms/integracao_contabil_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms::contabilidade {

namespace {

constexpr const char* kSemModulo =
    "O módulo de integração contábil (TdmIntegracaoContabilServer) não foi criado nesta sessão: a contabilização "
    "não pode ser feita.";

TdmIntegracaoContabilServer* Modulo(transport::Callback* cb) {
    TdmIntegracaoContabilServer* m = RetornadmIntegracaoContabilServer();
    if (!m) caixa::EnviaErro(cb, kSemModulo);
    return m;
}

}  // namespace

int BuscaRefCruzada(transport::Callback* cb, int empresa, int revenda, int caixa, int banco, int origem,
                    const std::string& tipo, const std::string& operacao, const std::string& tipoCobranca,
                    int& revendaIntegracao, bool mostraErro, const std::string& pagarReceber) {
    TdmIntegracaoContabilServer* m = Modulo(cb);
    if (!m) return -1;
    // The module's call asks for this text; it stays local, and the caller sees only the result
    // and revendaIntegracao.
    std::string mensagem;
    return m->BuscaRefCruzada(empresa, revenda, caixa, banco, origem, tipo, operacao, tipoCobranca, revendaIntegracao,
                              mensagem, cb, mostraErro, pagarReceber);
}

bool LancaContabilidade(transport::Callback* cb, const std::string& tipo, int empresa, int revenda, int operacao,
                        int operacaoTitulo, int usuario, const std::string& dataContabil, const std::string& duplicata,
                        int refCruzada, const std::string& titulo) {
    TdmIntegracaoContabilServer* m = Modulo(cb);
    if (!m) return false;
    // A raised error becomes a message and false here, so a caller such as GeraTituloGuia can mark
    // the failure instead of being unwound.
    try {
        return m->LancaContabilidade(tipo, Componente{}, empresa, revenda, operacao, operacaoTitulo, usuario, cb,
                                     "null", dataContabil, 0, duplicata, refCruzada, titulo);
    } catch (const std::exception& e) {
        caixa::EnviaErro(cb, e.what());
        return false;
    }
}

bool LancaTituloDaNota(transport::Callback* cb, int empresa, int revenda, const CopiaMemoria& nota,
                       const std::string& duplicata, const std::string& numeroNota) {
    const int operacao = caixa::CampoDe(nota, "OPERACAO").AsInteger();
    return LancaContabilidade(cb, "L", empresa, revenda, operacao, operacao, caixa::CampoDe(nota, "USUARIO").AsInteger(),
                              DataContabil(caixa::CampoDe(nota, "DTA_ENTRADA_SAIDA")), duplicata, 0, numeroNota);
}

int OrigemNumero(const db::Value& origem) {
    if (origem.IsNull()) return -1;
    const std::string t = kdt::Trim(origem.AsString());
    // Surrounding blanks do not matter: " 12 " gives 12, and "A1" gives -1.
    return kdt::IsNumber(t) ? kdt::StrToIntDef(t, -1) : -1;
}

std::string DataContabil(const db::Value& data) {
    if (data.IsNull()) return "0";
    const double d = data.AsDateTime();
    // The whole part counts days and the fraction is the time of day: 45000 prints the date alone,
    // 45000.5 also prints 12:00:00.
    return kdt::FormatDateTime(d == std::floor(d) ? "dd/mm/yyyy" : "dd/mm/yyyy hh:nn:ss", d);
}

}  // namespace dms::contabilidade
