// The bank's credit pre-analysis of a person (a bank transaction opened for
// the CPF, service 51, and its credit analysis, service 54), reused for five
// days once stored for a customer, and the dealer's enrolment with the
// bank's financing features (service 30).
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>

#include "dms/icarros/mensagens_transacoes.h"
#include "dms/server_settings.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "mascara_dados.h"
#include "servico_comum.h"

namespace dms {

namespace {

using namespace icarros;

// The enrolment's administrator credential: settings of the server.
constexpr const char* kUsuarioAdesaoPadrao = "zuredaduvoz_adm";
// The lower bound is inclusive: on the 10th, an analysis dated the 5th is still reused and one
// dated the 4th is not.
constexpr int kDiasAnaliseValida = 5;

// A CPF or customer number as the requests and the table hold it: the whole
// number, no fraction, no leading zeros.
long long Documento(double v) { return std::llround(v); }

}  // namespace

// Sends service 51 and returns the id of the transaction the bank opened, or an empty string when
// it opened none. The request and the raw answer stay in sPvEnvio and sPvRetorno;
// AnaliseCreditoCPF reads sPvRetorno again to build its message, so nothing may overwrite it in
// between.
std::string TICarrosMetodosClass::AbreTransacaoCredito(double CPF, int pEmpresa, int pRevenda) {
    TEnvioServico51ClassAlternate envio;
    envio.CNPJ = RetornaCNPJRevenda(pEmpresa, pRevenda);
    envio.Transacao = std::make_unique<TTransacaoClassAlternate>();
    envio.Transacao->client = std::make_unique<TClientClassAlternate>();
    envio.Transacao->client->cpf = std::to_string(Documento(CPF));
    sPvEnvio = envio.AsJSON(false, false);
    // Cleared first, so that a call that throws does not leave the answer of an earlier service
    // beside this request.
    sPvRetorno.clear();
    sPvRetorno = zuredaduvoz::DLL_Integra_iCarros(51, sPvEnvio);
    TRetornoServico51Class retorno;
    retorno.AssignFromJSON(sPvRetorno);
    return IdTransacaoCriada(retorno);
}

// The comparison is exact: this service answers "OK" in capitals, while AnalisaCredito expects
// "Ok". An empty result is how callers learn that there is no transaction.
std::string TICarrosMetodosClass::IdTransacaoCriada(const TRetornoServico51Class& retorno) {
    if (!retorno.Retorno || TextoDeVariante(retorno.Retorno->status) != "OK") return {};
    return TextoDeVariante(retorno.Retorno->id);
}

// Has three outcomes: no value when the bank gave no valid analysis, false when it answered
// without pre-approving, true when it pre-approved. Callers must keep the first two apart, because
// only an answer counts as an analysis done.
std::optional<bool> TICarrosMetodosClass::AnalisaCredito(const std::string& transacao, int pEmpresa, int pRevenda,
                                                        const std::string& pLocal) {
    TEnvioServico54Class envio;
    envio.Banco = "ITAU";
    envio.CNPJ = RetornaCNPJRevenda(pEmpresa, pRevenda);
    envio.TransacaoID = transacao;
    envio.Local = pLocal;
    sPvEnvio = envio.AsJSON(false, false);
    sPvRetorno = zuredaduvoz::DLL_Integra_iCarros(54, sPvEnvio);
    TRetornoServico54Class retorno;
    retorno.AssignFromJSON(sPvRetorno);
    if (icarros::StatusDa(retorno).Descricao != "Ok") return std::nullopt;
    // An "Ok" answer without a Retorno object, or with any other status, counts as analysed and
    // not pre-approved.
    return retorno.Retorno && retorno.Retorno->Status == "PRE_APPROVED";
}

// Asks the bank on each call and neither reads nor writes the stored analyses. The return value
// tells whether an analysis was obtained; the verdict is in AnaliseAprovada. MensagemErro is
// filled only when no transaction was opened, so a false return with an empty message is possible,
// for example after an exception.
bool TICarrosMetodosClass::AnaliseCreditoCPF(double CPF, int Empresa, int Revenda, bool& AnaliseAprovada,
                                             std::string& MensagemErro, const std::string& pLocal) {
    AnaliseAprovada = false;
    MensagemErro.clear();
    std::string transacao;
    try {
        transacao = AbreTransacaoCredito(CPF, Empresa, Revenda);
        if (transacao.empty()) {
            // AbreTransacaoCredito returns just the id, so the raw answer is parsed again to find
            // the reason. Without a Retorno object the whole text is shown as a communication
            // error; otherwise the description in Status is used, if there is one.
            TRetornoServico51Class retorno;
            retorno.AssignFromJSON(sPvRetorno);
            if (!retorno.Retorno)
                MensagemErro = "Erro de comunicação: \r\n" + sPvRetorno;
            else
                MensagemErro = retorno.Status ? retorno.Status->Descricao : std::string();
        }
    } catch (const std::exception&) {
        // The bank's failure shows as a False answer.
        return false;
    }
    if (transacao.empty()) return false;
    try {
        const auto preAprovado = AnalisaCredito(transacao, Empresa, Revenda, pLocal);
        if (!preAprovado) return false;
        AnaliseAprovada = *preAprovado;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Answers from the table when a recent analysis exists, otherwise asks the bank and stores the
// verdict. Failures of the bank give false, but the database statements are outside the try, so
// their exceptions reach the caller.
bool TICarrosMetodosClass::AnaliseCreditoRealizada(double CPF, double Cliente, int Empresa, int Revenda,
                                                   bool& AnaliseAprovada, const std::string& pLocal) {
    AnaliseAprovada = false;
    // The time of day is dropped because both the five-day limit and the delete below compare
    // whole dates.
    const kdt::TDateTime hoje = std::floor(Agora());
    // CPF and customer must both match, and the newest row decides when several are within the
    // limit.
    const auto guardada =
        Conexao()
            .Query("select PRE_APROVADO from FAT_CLIENTE_ANALISE_CREDITO where CPF = :Cpf and CLIENTE = :Cliente "
                   "and DTA_ANALISE >= :Desde order by DTA_ANALISE desc",
                   {{"Cpf", Documento(CPF)},
                    {"Cliente", Documento(Cliente)},
                    {"Desde", db::Value::Date(hoje - kDiasAnaliseValida)}})
            .FirstRow();
    if (guardada) {
        const db::Value& v = (*guardada)["PRE_APROVADO"];
        // A null verdict counts as not approved, and Trim lets a value padded with blanks still
        // match.
        AnaliseAprovada = !v.IsNull() && kdt::Trim(v.AsString()) == "S";
        return true;
    }
    std::string transacao;
    std::optional<bool> preAprovado;
    try {
        transacao = AbreTransacaoCredito(CPF, Empresa, Revenda);
        if (!transacao.empty()) preAprovado = AnalisaCredito(transacao, Empresa, Revenda, pLocal);
    } catch (const std::exception&) {
        return false;
    }
    // Without a verdict nothing is stored, so the next call asks the bank again. A refusal is a
    // verdict: it is stored as "N" and reused like an approval.
    if (!preAprovado) return false;
    AnaliseAprovada = *preAprovado;
    // Removing today's row first keeps one row per customer and day. The CPF is not in the filter,
    // so a row stored today for this customer under another CPF is replaced too.
    ExecutaSQL("delete from FAT_CLIENTE_ANALISE_CREDITO where CLIENTE = :Cliente and DTA_ANALISE = :Hoje",
               {{"Cliente", Documento(Cliente)}, {"Hoje", db::Value::Date(hoje)}});
    ExecutaSQL(
        "insert into FAT_CLIENTE_ANALISE_CREDITO (CLIENTE, DTA_ANALISE, VALOR_APROVADO, CPF, PRE_APROVADO, "
        "TRANSACION_ID) values (:Cliente, :Hoje, 0, :Cpf, :PreAprovado, :Transacao)",
        {{"Cliente", Documento(Cliente)},
         {"Hoje", db::Value::Date(hoje)},
         {"Cpf", Documento(CPF)},
         {"PreAprovado", *preAprovado ? "S" : "N"},
         {"Transacao", transacao}});
    return true;
}

// Returns the raw answer of the service. On failure the same message goes into oPvErro, as JSON
// into sPvRetorno, and out in the exception, so a caller can use either path.
std::string TICarrosMetodosClass::ICarrosServico30(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                                   const std::string& pCNPJ, const std::string& pSistema,
                                                   const std::string& pOperacao, bool pFuncionalidadesItau,
                                                   bool pUsaCross_Sell) {
    // Stands outside the try, so an exception from here goes out without the prefix added below.
    SetaConexao(pSQLConnection, pEmpresa, pRevenda);
    try {
        const auto& configuracao = CurrentSettingsFile();
        TEnvioAdesaoItau envio;
        envio.Credencial_Admin = std::make_unique<TCredencialAdesaoItau>();
        envio.Credencial_Admin->usuario =
            configuracao.Get("icarros_enrolment_user", "DMS_ICARROS_ENROLMENT_USER", kUsuarioAdesaoPadrao);
        envio.Credencial_Admin->senha =
            configuracao.Get("icarros_enrolment_password", "DMS_ICARROS_ENROLMENT_PASSWORD", "");
        // The request is never sent without a password. The text starts with a colon because the
        // catch below puts "Erro ao processar serviço" in front of it.
        if (envio.Credencial_Admin->senha.empty())
            throw std::runtime_error(
                ": a senha do administrador da adesão ao Itaú não está configurada (icarros_enrolment_password).");
        envio.CNPJ = kdt::VerificaTamanho(pCNPJ, 14, "N");
        envio.Operacao = pOperacao;
        envio.Sistema = pSistema;
        envio.Acesso = pFuncionalidadesItau ? "S" : "N";
        envio.Cross_Sell = pUsaCross_Sell ? "S" : "N";
        // The full text lives only in this local variable. The service must receive it and not
        // sPvEnvio, whose masked content would not carry the real credential.
        const std::string texto = envio.AsJSON(false, false);
        // The credential is sent, never kept in the clear.
        sPvEnvio = MascaraDadosPessoais(texto);
        sPvRetorno = zuredaduvoz::DLL_Integra_iCarros(30, texto);
        return sPvRetorno;
    } catch (const std::exception& e) {
        oPvErro.Erro = std::string("Erro ao processar serviço") + e.what();
        sPvRetorno = oPvErro.AsJSON(false, false);
        throw std::runtime_error(oPvErro.Erro);
    }
}

}  // namespace dms
