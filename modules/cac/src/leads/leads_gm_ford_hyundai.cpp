// GM, Ford and Hyundai lead bookkeeping: the interface tables that the
// automakers' integrators exchange (GM lead updates, Ford lead statuses) and
// the Hyundai visit statuses written into measures.
#include <string>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/cac_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// The names have to match the :Empresa, :Revenda and :Contato markers in the statements. Callers
// that bind more values, such as Metodo or Status, add them to the returned set.
db::Params Contato(int empresa, int revenda, int contato) {
    return {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", contato}};
}

const char* SimNao(bool v) { return v ? "S" : "N"; }

}  // namespace

// A negative pContato asks just whether UTILIZA_INTEGRACAO_CRM is 'S' for the company and branch.
// From zero up, the contact must also have a row in GMC_LEADS_CONTATO. A missing parameter row
// falls back to an empty text and so counts as not integrated.
bool TdmCACServer::VerificaIntegraCRMGM(int pEmpresa, int pRevenda, int pContato) {
    const bool integra = Db().Query(
                                 "select UTILIZA_INTEGRACAO_CRM from GMC_PARAMETRO where EMPRESA = :Empresa and "
                                 "REVENDA = :Revenda",
                                 {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                             .OptionalScalar<std::string>()
                             .value_or("") == "S";
    if (!integra) return false;
    if (pContato < 0) return true;
    return Db()
        .Query(
            "select first 1 LEAD_ID from GMC_LEADS_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda "
            "and CONTATO = :Contato",
            Contato(pEmpresa, pRevenda, pContato))
        .FirstRow()
        .has_value();
}

// Goes through the contact's lead, because the update rows are matched by LEAD_ID and not by
// contact. An update recorded while the lead was linked to another contact therefore counts too,
// for instance after VerificaLeadPecasGM has moved the lead.
bool TdmCACServer::ExisteIntegraCRMGM(int pEmpresa, int pRevenda, int pContato, int pMetodo) {
    db::Params p = Contato(pEmpresa, pRevenda, pContato);
    // METODO is compared with text literals such as '10' in these statements, so the number is
    // bound as a string.
    p.Add("Metodo", std::to_string(pMetodo));
    return Db()
        .Query(
            "select first 1 A.SEQUENCIA from GMC_LEADS_CONTATO L join GMC_LEADS_ATUALIZACOES A on "
            "A.EMPRESA = L.EMPRESA and A.REVENDA = L.REVENDA and A.LEAD_ID = L.LEAD_ID where L.EMPRESA = "
            ":Empresa and L.REVENDA = :Revenda and L.CONTATO = :Contato and A.METODO = :Metodo",
            p)
        .FirstRow()
        .has_value();
}

// Hands a lead the customer already has over to pContato. The pick is the lowest contact number
// with SITUACAO 'A' and ORIGEM 'P' whose lead has no update outside methods '0' and '10'; a single
// row of method '4', say, rules that lead out.
bool TdmCACServer::VerificaLeadPecasGM(int pEmpresa, int pRevenda, std::int64_t pCliente, int pContato) {
    auto lead = Db().Query(
                        "select first 1 L.LEAD_ID from CAC_CONTATO C join GMC_LEADS_CONTATO L on L.EMPRESA = "
                        "C.EMPRESA and L.REVENDA = C.REVENDA and L.CONTATO = C.CONTATO where C.EMPRESA = :Empresa "
                        "and C.REVENDA = :Revenda and C.CLIENTE = :Cliente and C.SITUACAO = 'A' and C.ORIGEM = 'P' "
                        "and not exists (select 1 from GMC_LEADS_ATUALIZACOES A where A.EMPRESA = L.EMPRESA and "
                        "A.REVENDA = L.REVENDA and A.LEAD_ID = L.LEAD_ID and A.METODO not in ('0', '10')) "
                        "order by C.CONTATO",
                        {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Cliente", pCliente}})
                    .FirstRow();
    // Just the link row changes: the lead keeps its LEAD_ID, so its update rows stay with it under
    // the new contact. Without a match nothing is written.
    if (lead)
        Db().Execute(
            "update GMC_LEADS_CONTATO set CONTATO = :Contato where EMPRESA = :Empresa and REVENDA = :Revenda "
            "and LEAD_ID = :Lead",
            {{"Contato", pContato},
             {"Empresa", pEmpresa},
             {"Revenda", pRevenda},
             {"Lead", (*lead)["LEAD_ID"].AsString()}});
    // True comes back whether or not a lead was moved, so callers cannot use the result to tell
    // the two apart.
    return true;
}

// Yields -1 both for a motive that is not in GER_MOTIVO and for a CODIGO_LEAD_GM of zero or less.
// Method 70 of IntegraCRMGM leaves the reason column out when it receives a negative value.
int TdmCACServer::BuscaMotivoCRMGM(int pEmpresa, int pRevenda, int pMotivo) {
    const int codigo = Db().Query(
                               "select CODIGO_LEAD_GM from GER_MOTIVO where EMPRESA = :Empresa and REVENDA = "
                               ":Revenda and MOTIVO = :Motivo",
                               {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Motivo", pMotivo}})
                           .OptionalScalar<int>()
                           .value_or(0);
    return codigo > 0 ? codigo : -1;
}

// Records one answer about a lead as a new row of GMC_LEADS_ATUALIZACOES with ENVIADO 'N'. pMetodo
// decides which answer columns are filled, and pOpcao, pMotivo, pFecha and pVeiculoNovo supply
// their values. pMensagemErro is written on failure and otherwise left as the caller passed it.
bool TdmCACServer::IntegraCRMGM(int pEmpresa, int pRevenda, int pContato, int pMetodo, int pMotivo,
                                int /*pNovoContato*/, bool pOpcao, bool pFecha, const std::string& /*pTipoLead*/,
                                const std::string& /*pServiceType*/, bool pVeiculoNovo, std::string& pMensagemErro) {
    // 1. The contact's lead.
    const std::string lead = kdt::Trim(
        Db().Query("select first 1 LEAD_ID from GMC_LEADS_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "CONTATO = :Contato",
                   Contato(pEmpresa, pRevenda, pContato))
            .OptionalScalar<std::string>()
            .value_or(""));
    // A contact without a lead, or with a blank LEAD_ID, has nothing to record and counts as
    // success.
    if (lead.empty()) return true;

    const db::Params chave{{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Lead", lead}};
    // The sequence runs per lead, not per contact. Both inserts below hand this statement and its
    // key to InsereComSequencia, which has to supply the :Sequencia marker, as neither parameter
    // set contains it.
    const std::string maior =
        "select max(SEQUENCIA) from GMC_LEADS_ATUALIZACOES where EMPRESA = :Empresa and REVENDA = :Revenda and "
        "LEAD_ID = :Lead";

    // 2.-3. The lead's opening row, once.
    const bool aberto = Db().Query(
                                "select first 1 SEQUENCIA from GMC_LEADS_ATUALIZACOES where EMPRESA = :Empresa and "
                                "REVENDA = :Revenda and LEAD_ID = :Lead and METODO = '10'",
                                chave)
                            .FirstRow()
                            .has_value();
    // The '10' row is added by the first call that finds none for the lead, whatever its pMetodo,
    // and it goes in before the update so that it takes the earlier sequence.
    if (!aberto) {
        try {
            InsereComSequencia(maior, chave,
                               "insert into GMC_LEADS_ATUALIZACOES (EMPRESA, REVENDA, LEAD_ID, SEQUENCIA, METODO, "
                               "ENVIADO, CLOSE_OPTY) values (:Empresa, :Revenda, :Lead, :Sequencia, '10', 'N', 'N')",
                               chave);
        } catch (const std::exception& e) {
            // A failure here does not stop the method: the update below is still tried. The caller
            // can thus receive true together with a filled message.
            pMensagemErro = std::string("Erro ao gravar OpenLead de Lead GM: [") + e.what() + "]";
        }
    }

    // 4. The update with the answer columns of its method.
    std::string colunas, marcadores;
    // Works on a copy, since chave must keep just the three key values that the sequence query
    // binds.
    db::Params valores = chave;
    valores.Add("Metodo", std::to_string(pMetodo));
    // Extends the column list, the marker list and the values in step, so the three cannot drift
    // apart. For pMetodo 4 with pOpcao false and pMotivo 12 they become ", LEAD_CONTACTED,
    // REASON_NO_CONTACT", ", :LEAD_CONTACTED, :REASON_NO_CONTACT" and the values "N" and 12. The
    // name goes into the SQL text itself, so pass fixed literals; the value is bound.
    auto coluna = [&](const char* nome, db::ParamValue valor) {
        colunas += fmt::format(", {}", nome);
        marcadores += fmt::format(", :{}", nome);
        valores.Add(nome, std::move(valor));
    };
    switch (pMetodo) {
        case 1:
            coluna("PURCHASE_MADE", SimNao(pOpcao));
            break;
        case 2:
            coluna("APPOINTMENT_BOOKED", SimNao(pOpcao));
            break;
        case 3:
            coluna("CAR_BOUGHT", SimNao(pOpcao));
            // USED_CAR is the inverse of pVeiculoNovo: a new vehicle gives "N". The reason is
            // stored in the negative case alone, as in methods 4 and 6.
            if (pOpcao)
                coluna("USED_CAR", pVeiculoNovo ? "N" : "S");
            else
                coluna("REASON_NO_PURCHASE", pMotivo);
            break;
        case 4:
            coluna("LEAD_CONTACTED", SimNao(pOpcao));
            if (!pOpcao) coluna("REASON_NO_CONTACT", pMotivo);
            break;
        case 5:
            coluna("OFFER_MADE", SimNao(pOpcao));
            break;
        case 6:
            coluna("PURCHASE_MADE", SimNao(pOpcao));
            if (!pOpcao) coluna("REASON_NO_PURCHASE", pMotivo);
            break;
        case 7:
            coluna("QUOTE_PROVIDED", SimNao(pOpcao));
            break;
        case 8:
            coluna("TEST_DRIVE_TAKEN", SimNao(pOpcao));
            break;
        case 9:
        case 11:
            // Closing follows pFecha; pOpcao has no influence on these two methods.
            coluna("CLOSE_OPTY", SimNao(pFecha));
            break;
        case 10:
            coluna("CLOSE_OPTY", "N");
            break;
        case 70:
            if (pMotivo >= 0) coluna("REASON_NO_PURCHASE", pMotivo);
            break;
        // Other methods still get their row, with the common columns alone: both lists stay empty
        // and the insert remains valid because their leading commas are part of the appended text.
        default:
            break;
    }
    try {
        InsereComSequencia(maior, chave,
                           fmt::format("insert into GMC_LEADS_ATUALIZACOES (EMPRESA, REVENDA, LEAD_ID, SEQUENCIA, "
                                       "METODO, ENVIADO{}) values (:Empresa, :Revenda, :Lead, :Sequencia, :Metodo, "
                                       "'N'{})",
                                       colunas, marcadores),
                           std::move(valores));
    } catch (const std::exception& e) {
        pMensagemErro = std::string("Erro ao gravar atualização de Lead GM: [") + e.what() + "]";
        // This is the one path that returns false. Errors from the lead and opening-row queries
        // above are not caught here and reach the caller as exceptions.
        return false;
    }
    return true;
}

bool TdmCACServer::IntegraLeadsFord(int iPfEmpresa, int iPfRevenda) {
    const bool salesLead = Db().Query(
                                   "select UTILIZA_SALES_LEAD from FOR_PARAMETRO where EMPRESA = :Empresa and "
                                   "REVENDA = :Revenda",
                                   {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}})
                               .OptionalScalar<std::string>()
                               .value_or("") == "S";
    // Three conditions must hold together: the branch's UTILIZA_SALES_LEAD, the FORD brand and the
    // active project P790. Aplicacao is tested before it is used, so without an application object
    // the answer is false.
    return salesLead && Aplicacao && Aplicacao->Marca() == "FORD" && Aplicacao->ProjetoAtivo_GerProjetos("P790");
}

std::string TdmCACServer::BuscaIDLeadsFord(int iPfEmpresa, int iPfRevenda, int iPfContato) {
    // The empty text stands both for a switched-off integration and for a contact without a lead
    // ID.
    if (!IntegraLeadsFord(iPfEmpresa, iPfRevenda)) return "";
    return Db()
        .Query(
            "select ID_LEAD_FORD from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "CONTATO = :Contato",
            Contato(iPfEmpresa, iPfRevenda, iPfContato))
        .OptionalScalar<std::string>()
        .value_or("");
}

// Does not consult IntegraLeadsFord, so the status is written whether or not the integration is
// on. False means that no FOR_LEAD_CONTATO row exists for the contact.
bool TdmCACServer::AtualizaStatusLeadsFord(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfStatus) {
    db::Params p = Contato(iPfEmpresa, iPfRevenda, iPfContato);
    p.Add("Status", iPfStatus);
    return Db().Execute(
               "update FOR_LEAD_CONTATO set COD_STATUS = :Status where EMPRESA = :Empresa and REVENDA = "
               ":Revenda and CONTATO = :Contato",
               p) > 0;
}

// Translates the visit's situation into the branch's own code from HYU_PARAMETRO and stores it in
// the measure. False means that the update touched no row.
bool TdmCACServer::AtualizaStatusProvidenciaHyundai(int iPfEmpresa, int iPfRevenda, int iPfContato, int iPfProvidencia,
                                                    bool bPvVisitaAgendada, bool bPvVisitaReagedada,
                                                    int pStatusVisita) {
    auto par = Db().Query(
                       "select STATUS_VISITA_AGENDADA, STATUS_VISITA_REAGENDADA, STATUS_CLIENTE_COMPARECEU, "
                       "STATUS_CLIENTE_N_COMPARECEU, STATUS_CLIENTE_CANCELOU from HYU_PARAMETRO where EMPRESA = "
                       ":Empresa and REVENDA = :Revenda",
                       {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}})
                   .FirstRow();
    // Zero remains, and is written to STATUS_CONTATO, when the branch has no parameter row or when
    // no flag is set and pStatusVisita lies outside 0 to 2.
    int codigo = 0;
    if (par) {
        const char* coluna = nullptr;
        // The order sets the priority: a scheduled visit wins over a rescheduled one, and
        // pStatusVisita counts when both flags are false. With bPvVisitaReagedada true and
        // pStatusVisita 2, the rescheduled code is used and not the cancelled one.
        if (bPvVisitaAgendada)
            coluna = "STATUS_VISITA_AGENDADA";
        else if (bPvVisitaReagedada)
            coluna = "STATUS_VISITA_REAGENDADA";
        else if (pStatusVisita == 0)
            coluna = "STATUS_CLIENTE_COMPARECEU";
        else if (pStatusVisita == 1)
            coluna = "STATUS_CLIENTE_N_COMPARECEU";
        else if (pStatusVisita == 2)
            coluna = "STATUS_CLIENTE_CANCELOU";
        if (coluna) codigo = (*par)[coluna].AsInteger();
    }
    db::Params p = Contato(iPfEmpresa, iPfRevenda, iPfContato);
    p.Add("Providencia", iPfProvidencia);
    p.Add("Codigo", codigo);
    // The measure's date moves to the current time on each call, even if the status code stays the
    // same.
    p.Add("Agora", db::Value::DateTime(kdt::Now()));
    return Db().Execute(
               "update CAC_PROVIDENCIA set STATUS_CONTATO = :Codigo, DTA_PROVIDENCIA = :Agora where EMPRESA "
               "= :Empresa and REVENDA = :Revenda and CONTATO = :Contato and PROVIDENCIA = :Providencia",
               p) > 0;
}

}  // namespace dms
