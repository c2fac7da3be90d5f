// Measures, closing and rescue through the CRM business object, and the VW
// lead status updates that go with them.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "../veskleadsvw/vesk_leads_vw.h"
#include "contatos_comum.h"
#include "dms/aplicacao.h"
#include "dms/cac_server.h"
#include "dms/conexao_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "rzcrm01/ddm_crm_bd.h"
#include "rzcrm01/parametros_dll_crm.h"

namespace dms {

namespace {

// The session's date and time as the lead service reads it.
std::string DataHoraTexto(double d) { return kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", d); }

// A lead reply that the service refused: its "Codigo" above 0 (a number or
// a number written as text); the refusal's text goes to motivo.
bool LeadRecusado(const std::string& resposta, std::string& motivo) {
    // Parsing without exceptions yields a discarded value for malformed text. That is not an
    // object, so such a reply does not count as a refusal.
    const nlohmann::json j = nlohmann::json::parse(resposta, nullptr, false);
    if (!j.is_object() || !j.contains("Codigo")) return false;
    const nlohmann::json& codigo = j["Codigo"];
    // A code's whole part above 0, however large (never cut to 32 bits).
    double valor = 0;
    // Only the whole part decides: 0.9 becomes 0 and is no refusal, 1.5 becomes 1 and is one.
    if (codigo.is_number())
        valor = std::trunc(codigo.get<double>());
    else if (codigo.is_string())
        valor = kdt::StrToIntDef(kdt::Trim(codigo.get<std::string>()), 0);
    if (!(valor > 0)) return false;
    // A description that is not text is passed on as its JSON form, so motivo is filled even when
    // the service sends a number or an object.
    motivo = j.contains("Descricao") && j["Descricao"].is_string() ? j["Descricao"].get<std::string>()
                                                                   : j.value("Descricao", nlohmann::json()).dump();
    return true;
}

}  // namespace

// The CRM object bound for one operation: the session's context first, then
// the connection. The caller unbinds it when the operation ends.
rzcrm01::TddmCRMBD& TdmCACServer::PreparaCRMBD() {
    rzcrm01::TddmCRMBD& crm = CRMBD();
    crm.AtualizaTAplicacao(Aplicacao, &Db(), iPvIDSessao);
    crm.SetaSQLConnection(&Db());
    return crm;
}

// Creates the lead object on first use and keeps it for later calls. It is stored, and the flag
// set, only after inicializaDM returns, so a failure there leaves nothing half-built and the next
// call tries again.
veskleadsvw::TdmVeskLeadsVW& TdmCACServer::LeadsVW() {
    if (!inicializouVeskLeadsVW) {
        auto objeto = std::make_unique<veskleadsvw::TdmVeskLeadsVW>();
        objeto->inicializaDM(&Db());
        ddmVeskLeadsVW = std::move(objeto);
        inicializouVeskLeadsVW = true;
    }
    return *ddmVeskLeadsVW;
}

// Counts as switched on only for "S" after trimming; a missing parameter row or a null value means
// off.
bool TdmCACServer::integraLeadsVW(int empresa, int revenda) {
    return kdt::Trim(Db().Query("select UTILIZA_INTEGRACAO_LEADVW from CAC_PARAMETRO where EMPRESA = :Empresa and "
                                "REVENDA = :Revenda",
                                {{"Empresa", empresa}, {"Revenda", revenda}})
                         .OptionalScalar<std::string>()
                         .value_or("")) == "S";
}

// Takes the highest lead id linked to the contact, or 0 when it has none. AtualizaLeadVW forwards
// that 0 as IdLead like any other value.
int TdmCACServer::retornaUltimoLeadVWContato(int empresa, int revenda, int contato) {
    return Db()
        .Query(
            "select max(ID_LEAD_VW) from CAC_LEAD_CONTATO where EMPRESA = :Empresa and "
            "REVENDA = :Revenda and CONTATO = :Contato",
            {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", contato}})
        .OptionalScalar<int>()
        .value_or(0);
}

// Packs its arguments into a JSON request and returns the service's raw reply. A refusal arrives
// as normal text, so callers must pass the reply through LeadRecusado.
std::string TdmCACServer::AtualizaLeadVW(int empresa, int revenda, int contato, int usuarioAtualizacao,
                                         int codigoAtualizacao, const std::string& dataReagendamento, int idLead,
                                         bool reenvio, int sequenciaReenvio,
                                         const std::string& dataAtualizacaoReenvio) {
    // ordered_json keeps the fields in the order written here, where plain json would sort them by
    // name.
    const nlohmann::ordered_json requisicao{{"Empresa", empresa},
                                            {"Revenda", revenda},
                                            {"Contato", contato},
                                            {"UsuarioAtualizacao", usuarioAtualizacao},
                                            {"CodigoAtualizacao", codigoAtualizacao},
                                            {"DataReagendamento", dataReagendamento},
                                            {"Reenvio", reenvio},
                                            {"SequenciaReenvio", sequenciaReenvio},
                                            {"DataAtualizacaoReenvio", dataAtualizacaoReenvio},
                                            {"IdLead", idLead}};
    veskleadsvw::TdmVeskLeadsVW& leads = LeadsVW();
    // The lead object outlives a single operation, so the session's context is renewed before each
    // request.
    leads.AtualizaTAplicacao(Aplicacao, &Db(), iPvIDSessao);
    return leads.Atualiza_LeadsVW(requisicao.dump());
}

// Appends one line to a file per day, in the session's folder or, without one, in the current
// directory. It throws when the file cannot be opened, so a caller for whom the log is secondary
// must catch that.
void TdmCACServer::GravaLogVeskSOBVW(const std::string& texto) {
    const double agora = kdt::Now();
    std::string pasta = Aplicacao ? Aplicacao->DirArquivos() : std::string();
    if (pasta.empty()) pasta = ".";
    const std::filesystem::path arquivo =
        std::filesystem::path(pasta) / ("LogVeskSOBVW" + kdt::FormatDateTime("yyyy_mm_dd", agora) + ".txt");
    std::ofstream saida(arquivo, std::ios::app);
    // An ofstream reports a failed open only through its state, not by an exception, unless told
    // otherwise.
    if (!saida) throw std::runtime_error("Não foi possível abrir " + arquivo.string());
    saida << kdt::FormatDateTime("dd-mm-yy hh:nn:ss.zzz", agora) << " Emp.Rev "
          << (Aplicacao ? Aplicacao->Empresa() : 0) << "." << (Aplicacao ? Aplicacao->Revenda() : 0) << " - " << texto
          << "\n";
}

// Creates the measure and, where the lead integration is on, reports it to the lead service as
// part of the same operation. Standard exceptions do not leave the method: they become -1 with the
// reason in msgErro.
int TdmCACServer::NovaProvidencia(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfUsuario,
                                  int iPfUsuarioEncaminhado, int iPfFormaContato, int iPfFormaNovoContato,
                                  const std::string& sPfDescricao, const std::string& tPfDataNovoContato, int Ipfmotivo,
                                  std::string& msgErro, const std::string& sPfTentativaValida,
                                  const std::string& sPfVendaPerdida, const std::string& sPfAgendaTipoProvidencia,
                                  const std::string& sPfReclamacao, const std::string& sPfJustificativa,
                                  const std::string& sResgateSVT, const std::string& sDescricacoMotivoSVToutros) {
    db::Connection& db = Db();
    // Only a transaction started here is committed or rolled back here. Inside a caller's
    // transaction, -1 leaves the earlier writes pending, and the caller must decide whether to
    // undo them.
    const bool propria = !db.InTransaction();
    try {
        if (propria) db.StartTransaction();
        rzcrm01::TddmCRMBD& crm = PreparaCRMBD();
        const int resultado = crm.preparaNovaProvidencia(
            iPfEmpresa, iPfRevenda, iPfContato, iPfUsuario, iPfUsuarioEncaminhado, iPfFormaContato, iPfFormaNovoContato,
            sPfDescricao, tPfDataNovoContato, Ipfmotivo, msgErro, sPfTentativaValida, sPfVendaPerdida,
            sPfAgendaTipoProvidencia, sPfReclamacao, sPfJustificativa, sResgateSVT, sDescricacoMotivoSVToutros);
        // Unbinds before the result is examined, so the -1 path releases the connection as well.
        crm.LimpaSQLConnection();
        // Thrown rather than returned so that a CRM failure goes through the same rollback and
        // logging as the others.
        if (resultado == -1) throw std::runtime_error("Não foi possível criar a providência.\r\n" + msgErro);

        if (integraLeadsVW(iPfEmpresa, iPfRevenda)) {
            int codigo = 0;
            std::string reagendamento;
            // The status code comes from the reason when one is given, with -1 if the reason has
            // no mapped status. Without a reason, a CRM result of 1 sends code 10, and any other
            // result lets the new contact's date decide.
            if (Ipfmotivo > 0) {
                codigo = db.Query(
                               "select S.CODIGO_ENVIO_VW from GER_MOTIVO M join CAC_SITUACAO_LEAD_VW S on "
                               "S.SITUACAO = M.SITUACAO_LEAD_VW where M.EMPRESA = :Empresa and M.REVENDA = "
                               ":Revenda and M.MOTIVO = :Motivo",
                               {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Motivo", Ipfmotivo}})
                             .OptionalScalar<int>()
                             .value_or(-1);
            } else if (resultado == 1) {
                codigo = 10;
            } else {
                const double agora = Aplicacao ? Aplicacao->DataHora(false, true) : kdt::Now();
                const double proximo = kdt::StrToDateTime(tPfDataNovoContato);
                // Compares calendar days and ignores the time. Day 45000.9 against 45090.3 is a
                // distance of 90 and sends code 9 with the date, although fewer than 90 full days
                // lie between them. A distance of 89 sends code 1 with no date. The absolute value
                // treats past and future dates alike.
                if (std::fabs(std::floor(proximo) - std::floor(agora)) >= 90.0) {
                    codigo = 9;
                    reagendamento = tPfDataNovoContato;
                } else {
                    codigo = 1;
                }
            }
            const std::string resposta =
                AtualizaLeadVW(iPfEmpresa, iPfRevenda, iPfContato, iPfUsuario, codigo, reagendamento,
                               retornaUltimoLeadVWContato(iPfEmpresa, iPfRevenda, iPfContato), false, -1, "");
            std::string motivo;
            // Runs before the commit, so when this method owns the transaction a refused lead also
            // undoes the measure.
            if (LeadRecusado(resposta, motivo)) throw std::runtime_error(motivo);
        }
        if (propria) db.Commit();
        return resultado;
    } catch (const std::exception& e) {
        if (propria) {
            // A failing rollback is swallowed so that the first error is the one that reaches
            // msgErro.
            try {
                db.Rollback();
            } catch (...) {
            }
        }
        msgErro = e.what();
        // This log is an extra. A failure in the query or the file must not replace the error
        // already in msgErro or the -1 returned below.
        try {
            if (Aplicacao && kdt::Trim(Aplicacao->Marca()) == "VW" && kdt::Trim(Aplicacao->TipoMarca()) == "A") {
                const std::string agendamento =
                    db.Query(
                          "select AGENDAMENTO_OSS_GM from OFI_ATENDIMENTO where EMPRESA = :Empresa and "
                          "REVENDA = :Revenda and CONTATO = :Contato",
                          {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Contato", iPfContato}})
                        .OptionalScalar<std::string>()
                        .value_or("");
                // Only contacts whose service record carries an appointment text are logged.
                if (!kdt::Trim(agendamento).empty()) GravaLogVeskSOBVW("Erro ao gravar providência - " + msgErro);
            }
        } catch (...) {
        }
        return -1;
    }
}

// Closes the contact through the CRM object, then informs the lead service when the result is "R"
// and the integration is on. Errors from the close itself still reach the caller; only the part
// that follows is contained.
void TdmCACServer::FechaContato(int ixEmpresa, int ixRevenda, int ixContato, const std::string& aSituacao,
                                const std::string& aResultado, const std::string& dDataFechamento) {
    rzcrm01::TddmCRMBD& crm = PreparaCRMBD();
    crm.preparaFechaContato(ixEmpresa, ixRevenda, ixContato, aSituacao, aResultado, dDataFechamento);
    crm.LimpaSQLConnection();
    if (aResultado != "R" || !integraLeadsVW(ixEmpresa, ixRevenda)) return;

    // The contact is closed: a lead service that refuses or cannot be reached
    // is recorded in the logs and never fails the close or its caller.
    try {
        // The join finds the forwarded user only if that user is also a seller of the same company
        // and dealership. Otherwise no row comes back and user 0 is sent.
        const auto vendedor = Db().Query(
                                      "select V.USUARIO from CAC_CONTATO C join FAT_VENDEDOR V on V.EMPRESA = "
                                      "C.EMPRESA and V.REVENDA = C.REVENDA and V.USUARIO = "
                                      "C.USUARIO_ENCAMINHADO where C.EMPRESA = :Empresa and C.REVENDA = :Revenda "
                                      "and C.CONTATO = :Contato",
                                      {{"Empresa", ixEmpresa}, {"Revenda", ixRevenda}, {"Contato", ixContato}})
                                  .FirstRow();
        const int usuario = vendedor ? (*vendedor)[0].AsInteger() : 0;
        const double agora = Aplicacao ? Aplicacao->DataHora(false, true) : kdt::Now();
        // This call passes the current date and time in the argument that NovaProvidencia uses for
        // a rescheduling date.
        const std::string resposta =
            AtualizaLeadVW(ixEmpresa, ixRevenda, ixContato, usuario, 7, DataHoraTexto(agora),
                           retornaUltimoLeadVWContato(ixEmpresa, ixRevenda, ixContato), false, -1, "");
        std::string motivo;
        if (LeadRecusado(resposta, motivo)) {
            const std::string texto = "Lead VW recusado ao fechar o contato " + std::to_string(ixEmpresa) + "." +
                                      std::to_string(ixRevenda) + "." + std::to_string(ixContato) + ": " + motivo;
            RegistraErro(texto, "TdmCACServer.FechaContato", motivo, "", texto);
        }
    } catch (const std::exception& e) {
        const std::string texto = "Falha ao enviar o lead VW do contato " + std::to_string(ixEmpresa) + "." +
                                  std::to_string(ixRevenda) + "." + std::to_string(ixContato) + ": " + e.what();
        RegistraErro(texto, "TdmCACServer.FechaContato", e.what(), "", texto);
    }
}

// Keeps the answer in a local so that the connection is unbound before returning, as the wrappers
// below also do.
int TdmCACServer::BuscaUsuarioResgate(int iPfEmpresa, int iPfRevenda, int iPfUsuario) {
    rzcrm01::TddmCRMBD& crm = PreparaCRMBD();
    const int usuario = crm.preparaBuscaUsuarioResgate(iPfEmpresa, iPfRevenda, iPfUsuario);
    crm.LimpaSQLConnection();
    return usuario;
}

// The parameter text goes to the CRM object unchanged and its reply comes back unchanged, so
// neither is validated here.
std::string TdmCACServer::resgateContatos(const std::string& parametros) {
    rzcrm01::TddmCRMBD& crm = PreparaCRMBD();
    std::string resposta = crm.preparaResgateContatos(parametros);
    crm.LimpaSQLConnection();
    return resposta;
}

std::string TdmCACServer::bloqueiaUsuario(const std::string& parametros) {
    rzcrm01::TddmCRMBD& crm = PreparaCRMBD();
    std::string resposta = crm.preparaBloqueioUsuario(parametros);
    crm.LimpaSQLConnection();
    return resposta;
}

// Takes company, dealership and user from the session. Without one, all three go out as 0 and the
// CRM object is still called.
std::string TdmCACServer::reagendaContatosVencidos() {
    rzcrm01::TParametrosReagendaContatos parametros;
    parametros.Empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    parametros.Revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    parametros.Usuario = Aplicacao ? Aplicacao->Usuario() : 0;
    rzcrm01::TddmCRMBD& crm = PreparaCRMBD();
    std::string resposta = crm.preparaReagendamentoContatos(parametros.ToJSON());
    crm.LimpaSQLConnection();
    return resposta;
}

// Sends the same session values as reagendaContatosVencidos but returns nothing, so a failure
// shows only if the CRM object throws.
void TdmCACServer::verificaTempoLimiteResgate() {
    rzcrm01::TParametrosVerificaTempoLimiteResgate parametros;
    parametros.Empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    parametros.Revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    parametros.Usuario = Aplicacao ? Aplicacao->Usuario() : 0;
    rzcrm01::TddmCRMBD& crm = PreparaCRMBD();
    crm.preparaVerificaTempoLimiteResgate(parametros.ToJSON());
    crm.LimpaSQLConnection();
}

// Works for the whole dealership: only company and dealership are set, and the session's user is
// not passed on.
void TdmCACServer::EnviaCorreioMarketingPerseguicao() {
    rzcrm01::TParametrosEnviaCorreioMKTPerseguicao parametros;
    parametros.Empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    parametros.Revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    rzcrm01::TddmCRMBD& crm = PreparaCRMBD();
    crm.preparaEnviaCorreioMarketingPerseguicao(parametros.ToJSON());
    crm.LimpaSQLConnection();
}

}  // namespace dms
