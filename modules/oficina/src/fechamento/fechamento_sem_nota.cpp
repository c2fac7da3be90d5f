// Closing a service order without an invoice: the order's contact, its
// requests, budgets and reception are closed as the invoiced closing closes
// them, without touching lines, brand steps or the vehicle history. Runs in
// the transaction the client holds and opens none of its own.
#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/oficina_estados.h"
#include "dms/oficina_server.h"

namespace dms {

namespace {

using namespace oficina;

// The providence every workshop closing records on the contact.
constexpr const char* kTipoProvidencia = "F";
constexpr const char* kSubTipoProvidencia = "R";
constexpr const char* kDescricaoProvidencia = "VENDA OFICINA";
constexpr const char* kAtivoPassivo = "P";
// A revision contract used up by the order.
constexpr const char* kContratoFinalizado = "FI";
// Pending parts nobody acted on, and those closed with the order.
constexpr const char* kPendenteNova = "0";
constexpr const char* kPendenteEncerrada = "9";

// Each type still open (1) is closed with its date; the Scania contract type
// only under that brand.
std::string FechaTiposAbertos(bool scania) {
    // The result is a fragment that starts with a comma, so it can only follow another assignment
    // in a SET list. It leaves :Aberto, :Data and :Encerrado for the caller to bind; the statement
    // in FechamentoOS that embeds it must keep those three names.
    std::string sets;
    auto fecha = [&](std::string_view situacao, std::string_view fim) {
        // The date goes first: the right-hand sides read the row as it was.
        sets += fmt::format(
            ", {1} = case when {0} = :Aberto then cast(:Data as date) else {1} end, "
            "{0} = case when {0} = :Aberto then cast(:Encerrado as integer) else {0} end",
            situacao, fim);
    };
    // Each pass adds two assignments, one for the end-date column and one for the state column. A
    // type that is not open falls into the else branches and keeps both its state and its date, so
    // an end date recorded earlier is not overwritten.
    for (TipoServicoOS t :
         {TipoServicoOS::Interno, TipoServicoOS::Externo, TipoServicoOS::Revisao, TipoServicoOS::Garantia})
        fecha(ColunaSituacaoDoTipo(t), ColunaFimDoTipo(t));
    if (scania)
        fecha(ColunaSituacaoDoTipo(TipoServicoOS::ContratoScania), ColunaFimDoTipo(TipoServicoOS::ContratoScania));
    return sets;
}

}  // namespace

// Finds the order's contact first, because most later statements are keyed by contact and not by
// order number. The writes then run one after another through guarda, so one that fails does not
// stop the rest. A false result therefore means either that nothing was attempted (no order or no
// contact) or that some writes failed while others were applied; nothing is rolled back here. The
// reads are not guarded, and an exception from one of them goes to the caller.
bool TdmOficinaServer::FechamentoOS(const Componente& /*Conexao*/, int Empresa, int Revenda, int NroOS) {
    const db::Params ordem{{"Empresa", Empresa}, {"Revenda", Revenda}, {"NroOS", NroOS}};
    const std::optional<int> lido =
        Db().Query(
                "select CONTATO from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "NRO_OS = :NroOS",
                ordem)
            .OptionalScalar<int>();
    // An order that is missing or has no positive contact number ends here, before anything is
    // written or logged.
    if (!lido || *lido <= 0) return false;
    const int contato = *lido;
    const db::Params doContato{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Contato", contato}};

    bool resultado = true;
    // Every write goes through this helper. An exception is recorded together with its SQL text
    // and turns resultado false; no later success sets it back to true.
    auto guarda = [&](const std::string& sql, const db::Params& p) {
        try {
            Db().Execute(sql, p);
        } catch (const std::exception& e) {
            // The flag is lowered before the error is recorded, so the outcome does not depend on
            // the logging call.
            resultado = false;
            RegistraErro(fmt::format("FechamentoOS: {}", e.what()), "FechamentoOS", e.what(), sql, "");
        }
    };

    // A TDateTime holds days in its whole part and the time of day in its fraction, so floor keeps
    // the date alone: 45000.75 becomes 45000. Without an application object the date is 0.
    const kdt::TDateTime data = std::floor(Aplicacao ? Aplicacao->DataProcessamento() : 0.0);
    const kdt::TDateTime dataHora = Aplicacao ? Aplicacao->DataHora(false, true) : data;

    // The contact's requests, budgets and reception, but the cancelled ones.
    for (const char* tabela : {"OFI_SOLICITACAO", "OFI_ORCAMENTO", "OFI_ATENDIMENTO"})
        guarda(fmt::format("update {} set SITUACAO = :Encerrada where EMPRESA = :Empresa and REVENDA = :Revenda and "
                           "CONTATO = :Contato and coalesce(SITUACAO, 0) <> :Cancelada",
                           tabela),
               db::Params(doContato)
                   .Add("Encerrada", situacao_atendimento::kEncerrado)
                   .Add("Cancelada", situacao_atendimento::kCancelado));

    // Numbers run per contact: with 1, 2 and 4 on record the new one is 5, and a contact without
    // any gets 1 through the coalesce. The value is read here and used by the insert further down.
    const int providencia =
        Db().Query(
                "select coalesce(max(PROVIDENCIA), 0) + 1 from CAC_PROVIDENCIA where EMPRESA = :Empresa and "
                "REVENDA = :Revenda and CONTATO = :Contato",
                doContato)
            .Scalar<int>();
    // Who opened the contact and how it was made are copied to the closing providence. If the
    // contact row is absent, both fall back to 0 and the closing continues.
    const std::optional<db::Row> cac =
        Db().Query(
                "select USUARIO_ABRIU, FORMA_CONTATO from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = "
                ":Revenda and CONTATO = :Contato",
                doContato)
            .FirstRow();
    const int usuarioAbriu = cac ? (*cac)["USUARIO_ABRIU"].AsInteger() : 0;
    const int formaContato = cac ? (*cac)["FORMA_CONTATO"].AsInteger() : 0;

    // Besides closing the contact, this ties it to the order through NRO_OS. The date bound here
    // has no time of day, as data was floored above.
    guarda(
        "update CAC_CONTATO set SITUACAO = :Fechado, NRO_OS = :NroOS, DTA_FECHAMENTO = :Data where EMPRESA = "
        ":Empresa and REVENDA = :Revenda and CONTATO = :Contato",
        db::Params(doContato)
            .Add("Fechado", situacao_contato::kFechado)
            .Add("NroOS", NroOS)
            .Add("Data", db::Value::DateTime(data)));
    // The user who opened the contact fills both USUARIO and USUARIO_ENCAMINHADO, so the
    // providence is not credited to whoever runs the closing.
    guarda(
        "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, USUARIO, FORMA_CONTATO, "
        "TIPO_PROVIDENCIA, SUB_TIPO_PROVIDENCIA, DTA_PROVIDENCIA, DES_PROVIDENCIA, ATIVO_PASSIVO, "
        "USUARIO_ENCAMINHADO) values (:Empresa, :Revenda, :Contato, :Providencia, :Usuario, :Forma, :Tipo, "
        ":SubTipo, :Data, :Descricao, :AtivoPassivo, :Encaminhado)",
        db::Params(doContato)
            .Add("Providencia", providencia)
            .Add("Usuario", usuarioAbriu)
            .Add("Forma", formaContato)
            .Add("Tipo", kTipoProvidencia)
            .Add("SubTipo", kSubTipoProvidencia)
            .Add("Data", db::Value::DateTime(data))
            .Add("Descricao", kDescricaoProvidencia)
            .Add("AtivoPassivo", kAtivoPassivo)
            .Add("Encaminhado", usuarioAbriu));

    // Scania: maintenance-contract work waiting at the front cash desk keeps
    // the order pending.
    const bool scania = Aplicacao && Aplicacao->Marca() == kMarcaScania;
    // The pending check is called only under the Scania brand, because the && stops before it
    // otherwise. The choice affects SITUACAO_OS alone: even an order left pending receives its
    // closing dates and has its open types closed by the next statement.
    const int situacaoOS = scania && ExisteSolicitacaoOsPmsPendenteFC(Empresa, Revenda, contato)
                               ? situacao_os::kPendenteContratoScania
                               : situacao_os::kEncerrada;
    // The fragment from FechaTiposAbertos lands directly after :DataHora, which is why it brings
    // its own leading comma. SITUACAO_FRANQUIA follows the same pattern as the types, except that
    // an open one becomes kSemServico instead of closed. :Aberto and :Data are shared between this
    // text and the fragment, so one binding serves both.
    guarda(fmt::format("update OFI_ORDEM_SERVICO set SITUACAO_OS = :Situacao, DTA_ENCERRAMENTO = :Data, "
                       "DTA_HORA_ENCERRAMENTO = :DataHora{}, SITUACAO_FRANQUIA = case when SITUACAO_FRANQUIA = "
                       ":Aberto then cast(:SemServico as integer) else SITUACAO_FRANQUIA end where EMPRESA = :Empresa "
                       "and REVENDA = "
                       ":Revenda and NRO_OS = :NroOS",
                       FechaTiposAbertos(scania)),
           db::Params(ordem)
               .Add("Situacao", situacaoOS)
               .Add("Data", db::Value::Date(data))
               .Add("DataHora", db::Value::DateTime(dataHora))
               .Add("Aberto", situacao_tipo::kAberto)
               .Add("Encerrado", situacao_tipo::kEncerrado)
               .Add("SemServico", situacao_tipo::kSemServico));

    // Only parts still at '0' move to '9'; a part with another status keeps it.
    guarda(
        "update OFI_PECA_PENDENTE set STATUS_PROVIDENCIA = :Encerrada where EMPRESA = :Empresa and REVENDA = "
        ":Revenda and NRO_OS = :NroOS and STATUS_PROVIDENCIA = :Nova",
        db::Params(ordem).Add("Encerrada", kPendenteEncerrada).Add("Nova", kPendenteNova));

    // The revision contract paid with the reception is used up.
    const std::optional<int> contrato =
        Db().Query(
                "select T.CONTRATO_REVISAO from OFI_FORMA_PAGAMENTO F join FIN_TITULO T on T.TITULO = F.TITULO "
                "and T.DUPLICATA = F.DUPLICATA where F.EMPRESA = :Empresa and F.REVENDA = :Revenda and "
                "F.CONTATO = :Contato and T.CONTRATO_REVISAO is not null order by F.CONTADOR",
                doContato)
            .OptionalScalar<int>();
    // Only the first payment by CONTADOR that carries a contract counts. The exists clause also
    // demands that the contract's customer and chassis match those of the reception; when they
    // differ, the update touches no row and resultado stays as it was.
    if (contrato)
        guarda(
            "update OFI_CONTRATO_REVISAO set STATUS = :Finalizado where EMPRESA = :Empresa and REVENDA = "
            ":Revenda and CONTRATO = :Contrato and exists (select 1 from OFI_ATENDIMENTO A where A.EMPRESA = "
            ":Empresa and A.REVENDA = :Revenda and A.CONTATO = :Contato and A.CLIENTE_FATURAMENTO = "
            "OFI_CONTRATO_REVISAO.CLIENTE and A.CHASSI = OFI_CONTRATO_REVISAO.CHASSI)",
            db::Params(doContato).Add("Finalizado", kContratoFinalizado).Add("Contrato", *contrato));
    // True says that no guarded write threw, not that each one found a row to change.
    return resultado;
}

}  // namespace dms
