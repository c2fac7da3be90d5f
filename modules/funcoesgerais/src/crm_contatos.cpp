// Contact routines of the customer-care family: open contacts of a user at
// month end, contacts created from a lead, a customer's pool marker and the
// daily search that fills the Ford Fácil remittance queue.
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "dms/funcoes_gerais_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Answers questions about customer contacts, changes a customer's pool marker and queues contacts
// for remittance. The month-end check and the queue search take branch and processing date from
// the application context, falling back to branch 0/0 and today's date when there is none. The
// queue search classifies each joined row with TipoRemessa, drops those without a type and inserts
// the others unless the queue already holds that contact and provision. Failures of the marker
// update go to the caller's callback as a message, while database errors in the other routines
// propagate.
void Envia(transport::Callback* cb, const std::string& texto) {
    if (cb) cb->Execute(nlohmann::json(texto));
}

// Turns null into an empty string and trims padding, so the comparisons below need no null test of
// their own.
std::string Texto(const db::Value& v) { return v.IsNull() ? std::string() : kdt::Trim(v.AsString()); }

// The remittance type of a row of the search ("" when it gets none).
std::string TipoRemessa(const db::Row& r) {
    // The order of the tests sets the priority, and a proposal settles the matter alone: a row
    // whose proposal is in situation "1" gets no type even if it also has an interest.
    if (!r["PROPOSTA"].IsNull()) {
        const std::string situacao = Texto(r["SITUACAO_PROPOSTA"]);
        if (situacao == "2" || situacao == "5") return "AP";
        if (situacao == "7" || situacao == "9") return "NF";
        if (situacao == "8") return "CA";
        return "";
    }
    if (!r["INTERESSE"].IsNull()) return "FL";
    if (Texto(r["DES_CONTATO"]) == "RECEBIMENTO VEICULO") return "RB";
    // Reached only without proposal or interest; here a contact still counts as "FL" unless its
    // origin is "E".
    if (Texto(r["ORIGEM"]) != "E") return "FL";
    return "";
}

}  // namespace

// Works out a closing window inside the month from the branch calendar. It answers true while the
// processing date has not passed the window's end, and afterwards only if the user still has an
// open contact dated within it.
bool TdmFuncoesGeraisServer::VerificaContatos(int PMes, int PAno, int PUsuario, const std::string& PSistematica) {
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    // The month's first and last day bound the calendar query and serve as defaults for the
    // window.
    double inicio = kdt::EncodeDate(PAno, PMes, 1);
    double fim = kdt::UltimoDia(inicio);
    bool aberto = false;
    for (const db::Row& r : Db().Query("select DTA_CALENDARIO, TIPO_DA_DATA, ULTIMO_DIA from GER_CALENDARIO where "
                                       "EMPRESA = :Empresa and REVENDA = :Revenda and DTA_CALENDARIO between :Ini and "
                                       ":Fim order by DTA_CALENDARIO",
                                       {{"Empresa", empresa},
                                        {"Revenda", revenda},
                                        {"Ini", db::Value::Date(inicio)},
                                        {"Fim", db::Value::Date(fim)}})
                                .Rows()) {
        const double data = std::trunc(r[0].AsDateTime());
        // The first day flagged "S" opens the window; later flags do not move its start.
        if (!aberto && Texto(r[2]) == "S") {
            inicio = data;
            aberto = true;
        }
        if (aberto) {
            // Needs the rows in date order, as the first day that is not "N" closes the window.
            // With the flag on the 28th, "N" on the 28th and 29th and "1" on the 30th, the window
            // is the 28th to the 29th.
            if (Texto(r[1]) != "N") break;
            fim = data;
        }
    }
    // Without a flagged day the window shrinks to the first day of the month.
    if (!aberto) fim = inicio;
    const double processamento = Aplicacao ? Aplicacao->DataProcessamento() : kdt::Date();
    // Up to and including the window's last day the answer is true, and the contacts are not
    // queried.
    if (std::trunc(processamento) <= fim) return true;
    // "is distinct from" also keeps contacts whose situation is null, which "<>" would drop. A
    // contact is dated by its latest provision not yet closed, or by its own date when it has
    // none. The upper bound is fim + 1 so that times during the last day still fall inside;
    // "between" also includes that next midnight itself.
    return Db()
        .Query(
            "select first 1 1 from CAC_CONTATO C where C.SITUACAO is distinct from 'F' and C.USUARIO_ENCAMINHADO "
            "= :Usuario and C.TIPO_SISTEMATICA = :Sistematica and (select max(I.POSSIBILIDADE_FECHAR) from "
            "CAC_INTERESSE I where I.EMPRESA = C.EMPRESA and I.REVENDA = C.REVENDA and I.CONTATO = C.CONTATO) in "
            "(1, 2) and coalesce((select max(P.DTA_PROVIDENCIA) from CAC_PROVIDENCIA P where P.EMPRESA = "
            "C.EMPRESA and P.REVENDA = C.REVENDA and P.CONTATO = C.CONTATO and coalesce(P.PROVIDENCIA_ENCERRADA, "
            "'N') <> 'S'), C.DTA_CONTATO) between :Ini and :Fim",
            {{"Usuario", PUsuario},
             {"Sistematica", PSistematica},
             {"Ini", db::Value::DateTime(inicio)},
             {"Fim", db::Value::DateTime(fim + 1)}})
        .FirstRow()
        .has_value();
}

// Selects a constant and at most one row, because only the presence of a lead row for the company,
// branch and contact matters.
bool TdmFuncoesGeraisServer::ExisteContatoLead(int iLcParamEmpresa, int iLcParamRevenda, int iLcParamContato) {
    return Db()
        .Query(
            "select first 1 1 from CAC_CONTATO_LEAD where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO "
            "= :Contato",
            {{"Empresa", iLcParamEmpresa}, {"Revenda", iLcParamRevenda}, {"Contato", iLcParamContato}})
        .FirstRow()
        .has_value();
}

// Sets the marker in a transaction of its own. An empty pValor means no change, so this call
// cannot clear the marker. Exceptions do not reach the caller: they become one message on the
// callback, and without a callback the failure goes unreported.
void TdmFuncoesGeraisServer::AtualizaClienteBolsao(std::int64_t pCliente, const std::string& pValor,
                                                   transport::Callback* cbPfMensagem) {
    if (pValor.empty()) return;
    try {
        db::RunInTransaction(Db(), [&] {
            Db().Execute("update FAT_CLIENTE set BOLSAO = :Valor where CLIENTE = :Cliente",
                         {{"Valor", pValor}, {"Cliente", pCliente}});
        });
    } catch (const std::exception&) {
        // The message kind comes before the "#$#" separator and the text after it. The text is
        // fixed, so the database's own error is not passed on.
        Envia(cbPfMensagem, "mtError#$#" + fmt::format("[Erro 2479] Erro ao atualizar [{}].",
                                                       "Campo \"Bolsão\" do Cadastro de Clientes"));
    }
}

void TdmFuncoesGeraisServer::PesquisaContatosFordFacil() {
    const int empresa = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revenda = Aplicacao ? Aplicacao->Revenda() : 0;
    // Starts at midnight of the day before processing: a processing date of the 15th at 10:30
    // gives the 14th at 00:00.
    const double desde = std::trunc(Aplicacao ? Aplicacao->DataProcessamento() : kdt::Date()) - 1;
    db::Connection& conexao = Db();
    // The inner join keeps only contacts of departments identified as "V". The left joins multiply
    // rows: two interests and three provisions of one contact give six. The ordering therefore
    // matters, since the first usable row for a contact and provision is the one that gets queued.
    const auto linhas =
        conexao
            .Query(
                "select C.EMPRESA, C.REVENDA, C.CONTATO, C.CONTATO_FORD, C.DES_CONTATO, C.ORIGEM, I.INTERESSE, "
                "PR.PROPOSTA, PR.SITUACAO as SITUACAO_PROPOSTA, PR.VEICULO, PR.PEDIDO_FORD, PV.PROVIDENCIA "
                "from CAC_CONTATO C join GER_DEPARTAMENTO D on D.EMPRESA = C.EMPRESA and D.REVENDA = C.REVENDA and "
                "D.DEPARTAMENTO = C.DEPARTAMENTO and D.IDENTIFICACAO = 'V' "
                "left join CAC_INTERESSE I on I.EMPRESA = C.EMPRESA and I.REVENDA = C.REVENDA and I.CONTATO = "
                "C.CONTATO "
                "left join VEI_PROPOSTA PR on PR.EMPRESA = C.EMPRESA and PR.REVENDA = C.REVENDA and PR.CONTATO = "
                "C.CONTATO "
                "left join CAC_PROVIDENCIA PV on PV.EMPRESA = C.EMPRESA and PV.REVENDA = C.REVENDA and PV.CONTATO "
                "= C.CONTATO "
                "where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and (C.DTA_CONTATO >= :Desde1 or exists "
                "(select 1 from CAC_PROVIDENCIA P2 where P2.EMPRESA = C.EMPRESA and P2.REVENDA = C.REVENDA and "
                "P2.CONTATO = C.CONTATO and P2.DTA_PROVIDENCIA >= :Desde2)) "
                "order by C.CONTATO, PV.PROVIDENCIA, I.INTERESSE, PR.PROPOSTA",
                {{"Empresa", empresa},
                 {"Revenda", revenda},
                 {"Desde1", db::Value::DateTime(desde)},
                 {"Desde2", db::Value::DateTime(desde)}})
            .Rows();
    for (const db::Row& r : linhas) {
        const std::string tipo = TipoRemessa(r);
        if (tipo.empty()) continue;
        // These two types are queued only when the proposal carries a Ford order number.
        if ((tipo == "CA" || tipo == "NF") && Texto(r["PEDIDO_FORD"]).empty()) continue;
        // A missing provision is stored as 0, since an SQL comparison with null would never find
        // the queued row again.
        const int providencia = r["PROVIDENCIA"].IsNull() ? 0 : r["PROVIDENCIA"].AsInteger();
        // Asked again for each row, so it also sees entries inserted earlier in this loop: of two
        // interests under provision 5, the first is queued and the second skipped. The type is not
        // part of the key, so a contact and provision already queued are not added again when
        // their type changes.
        const bool naFila = conexao
                                .Query(
                                    "select first 1 1 from FOR_FORD_FACIL where EMPRESA = :Empresa and REVENDA = "
                                    ":Revenda and CONTATO = :Contato and PROVIDENCIA = :Providencia",
                                    {{"Empresa", empresa},
                                     {"Revenda", revenda},
                                     {"Contato", r["CONTATO"]},
                                     {"Providencia", providencia}})
                                .FirstRow()
                                .has_value();
        if (naFila) continue;
        // Uses the same providencia as the lookup above; the two must agree or a second run would
        // queue the contact twice.
        conexao.Execute(
            "insert into FOR_FORD_FACIL (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, INTERESSE, PROPOSTA, "
            "VEICULO, TIPO_REMESSA, SITUACAO) values (:Empresa, :Revenda, :Contato, :Providencia, "
            ":Interesse, :Proposta, :Veiculo, :Tipo, 0)",
            {{"Empresa", r["EMPRESA"]},
             {"Revenda", r["REVENDA"]},
             {"Contato", r["CONTATO"]},
             {"Providencia", providencia},
             {"Interesse", r["INTERESSE"]},
             {"Proposta", r["PROPOSTA"]},
             {"Veiculo", r["VEICULO"]},
             {"Tipo", tipo}});
    }
}

}  // namespace dms
