// The change stamp of a service order and the automakers' order queues.
// Every change of an order ends here: the order gets the database's time of
// its last change and, by the session's brand and the branch's switches, a
// status row in the queue an outside integrator reads and transmits. Only
// the stamp may fail towards the caller; a failing queue step is written to
// the server log and GER_LOG_ERRO and the caller's flow goes on.
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/geral_server.h"
#include "dms/oficina_estados.h"
#include "dms/oficina_server.h"
#include "kdt/codigos.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "../modulos_sessao.h"

namespace dms {

namespace {

// Mark of the rows the server queues for the Ford order-status interface.
constexpr const char* kProtocoloFord = "INCLUSAO AUTOMATICA VODO";
// The pause between a Ford "TR" row and the code row after it, so that the
// two never share DTA_INCLUSAO (the newest row is the reported status).
constexpr auto kPausaFord = std::chrono::milliseconds(1000);

// The names here must match the :Empresa, :Revenda and :NroOs placeholders in the SQL of the
// methods below, which add further parameters to the same set when they need them.
db::Params Chave(int Empresa, int Revenda, int NroOs) {
    return {{"Empresa", Empresa}, {"Revenda", Revenda}, {"NroOs", NroOs}};
}

// A switch column read as text: on when it is "S" once trimmed.
bool Ligado(const std::optional<std::string>& v) { return v && kdt::Trim(*v) == "S"; }

// A switch of the branch's parameters table (off when there is no row).
bool ParametroLigado(db::Connection& db, const char* tabela, const char* coluna, int Empresa, int Revenda) {
    // Table and column names cannot be bound as parameters, so they are formatted into the text.
    // Pass only fixed names, as the callers below do; company and branch stay bound.
    return Ligado(db.Query(fmt::format("select {} from {} where EMPRESA = :Empresa and REVENDA = :Revenda", coluna,
                                       tabela),
                           {{"Empresa", Empresa}, {"Revenda", Revenda}})
                      .OptionalScalar<std::string>());
}

// Whether a closing date-time is set (NULL and the zero date-time are none).
bool TemData(const db::Value& v) { return !v.IsNull() && v.AsDateTime() != 0.0; }

// The order's state code (-1 when unset).
int SituacaoOS(const db::Row& os) { return kdt::StrToIntDef(kdt::Trim(os["SITUACAO_OS"].AsString()), -1); }

}  // namespace

// Arguments are checked first, then the order is stamped, then the session's brand selects which
// queue methods run. The stamp sits outside passo so that its exception reaches the caller, and no
// queue row is written for an order whose stamp threw. Each queue step after it runs inside passo
// and cannot interrupt the caller.
void TdmOficinaServer::AtualizaDataAlteracaoOS(const std::string& pEmpresa, const std::string& pRevenda,
                                               const std::string& pNroOs, bool AtualizaFCAFichaAcompanhamento) {
    // A blank company or branch, or an order number that is not a positive integer, makes the call
    // do nothing: no stamp, no queue row, no log entry and no exception.
    if (kdt::Trim(pEmpresa).empty() || kdt::Trim(pRevenda).empty()) return;
    const std::optional<int> nro = kdt::TryStrToInt(kdt::Trim(pNroOs));
    if (!nro || *nro <= 0) return;
    const int empresa = kdt::StrToInt(kdt::Trim(pEmpresa));
    const int revenda = kdt::StrToInt(kdt::Trim(pRevenda));
    const int nroOs = *nro;

    // The stamp: its failure reaches the caller.
    const double agora = kdt::StrToDateTime(oficina::Geral(*this).DataHoraBD(false, true));
    db::Params stamp = Chave(empresa, revenda, nroOs);
    stamp.Add("Agora", db::Value::DateTime(agora));
    Db().Execute("update OFI_ORDEM_SERVICO set DTA_ULTIMA_ALTERACAO = :Agora where EMPRESA = :Empresa and "
                 "REVENDA = :Revenda and NRO_OS = :NroOs",
                 stamp);

    const std::string marca = Aplicacao ? Aplicacao->Marca() : std::string();
    // Runs one step, keeping its failure from the caller.
    auto passo = [&](const char* nome, auto&& work) {
        // The second handler catches what does not derive from std::exception, so nothing thrown
        // by a step gets past this point. The step name goes to the log to tell the steps apart.
        try {
            work();
        } catch (const std::exception& e) {
            RegistraFalhaFila(nroOs, nome, e.what());
        } catch (...) {
            RegistraFalhaFila(nroOs, nome, "erro desconhecido");
        }
    };

    // This brand has two independent switches read in one query. The left join keeps the Nissan
    // row when the branch has no REN_PARAMETRO row. The variable is declared outside the step
    // because the lambda fills it; if the read fails or finds nothing it stays empty, and both
    // exports are skipped.
    if (marca == "NISS") {
        std::optional<db::Row> parametros;
        passo("parâmetros Nissan", [&] {
            parametros = Db().Query("select N.INTEGRA_SIN_OS, R.INTEGRA_OS from NIS_PARAMETRO N left join "
                                    "REN_PARAMETRO R on R.EMPRESA = N.EMPRESA and R.REVENDA = N.REVENDA where "
                                    "N.EMPRESA = :Empresa and N.REVENDA = :Revenda",
                                    {{"Empresa", empresa}, {"Revenda", revenda}})
                             .FirstRow();
        });
        if (parametros) {
            if (Ligado((*parametros)["INTEGRA_SIN_OS"].AsString()))
                passo("exportação Nissan", [&] {
                    // The export of one order is all or nothing: under a
                    // savepoint of the caller's transaction (or in one of its
                    // own), run again when another session took an id first.
                    db::RunInTransaction(
                        Db(), [&] { GravaIntegracaoSIN(pEmpresa, pRevenda, pNroOs); },
                        {.retryConflictsFor = std::chrono::seconds(15),
                         .retryUniqueViolations = true,
                         .retryInCallersTransaction = true});
                });
            // A step of its own, so a failed Nissan export does not prevent the Renault queue row.
            if (Ligado((*parametros)["INTEGRA_OS"].AsString()))
                passo("fila Renault", [&] { GravaFilaOSRenault(empresa, revenda, nroOs); });
        }
    }
    // The switch is read inside the step too, so a failure while reading the parameters is logged
    // like a failure of the insert.
    if (marca == "RENA") {
        passo("fila Renault", [&] {
            if (ParametroLigado(Db(), "REN_PARAMETRO", "INTEGRA_OS", empresa, revenda))
                GravaFilaOSRenault(empresa, revenda, nroOs);
        });
    }
    // No switch is tested here. GravaFilaOSFCA writes its first queue for every order that reaches
    // it and checks a switch only for the second.
    if (marca == "CHRY" || marca == "JEEP" || marca == "CITR" || marca == "PEUG" ||
        kdt::GetMarcaFabricaStellantis(marca, true))
        passo("fila FCA", [&] { GravaFilaOSFCA(empresa, revenda, nroOs, AtualizaFCAFichaAcompanhamento); });
    if (marca == "HYUN" || marca == "HYU") {
        passo("fila Hyundai", [&] {
            if (ParametroLigado(Db(), "HYU_PARAMETRO", "INTEGRA_SAP_OS", empresa, revenda))
                GravaFilaOSHyundai(empresa, revenda, nroOs);
        });
    }
    if (marca == "FORD") passo("fila Ford", [&] { GravaFilaOSFord(empresa, revenda, nroOs); });
}

// Called from catch blocks, so it must not throw: an exception leaving a noexcept function would
// end the process. The outer catch drops a failure of the logging itself. Brand, company and
// branch in the text come from the session, not from the order being processed.
void TdmOficinaServer::RegistraFalhaFila(int NroOs, const std::string& Passo, const std::string& Erro) noexcept {
    try {
        const std::string texto =
            fmt::format("AtualizaDataAlteracaoOS: OS {} ({} {}/{}), passo {}: {}", NroOs,
                        Aplicacao ? Aplicacao->Marca() : std::string(), Aplicacao ? Aplicacao->Empresa() : 0,
                        Aplicacao ? Aplicacao->Revenda() : 0, Passo, Erro);
        RegistraErro(texto, "TdmOficinaServer.AtualizaDataAlteracaoOS", Erro, "", texto);
    } catch (...) {
    }
}

namespace {

// Appends one queue row stamped with the server's local time.
void InsereFila(db::Connection& db, const char* tabela, int Empresa, int Revenda, int NroOs, const std::string& tipo,
                const char* protocolo = nullptr) {
    // DTA_INCLUSAO matters beyond record keeping: the Ford and Hyundai methods take the row with
    // the greatest value as the latest status. Errors are thrown on to the caller, which decides
    // how to log them. PROTOCOLO_RETORNO is named in the insert only when a protocol is given.
    db::Params p = Chave(Empresa, Revenda, NroOs);
    p.Add("Tipo", tipo).Add("Inclusao", db::Value::DateTime(kdt::Now()));
    if (protocolo) {
        p.Add("Protocolo", protocolo);
        db.Execute(fmt::format("insert into {} (EMPRESA, REVENDA, NRO_OS, TIPO, DTA_INCLUSAO, PROTOCOLO_RETORNO) "
                               "values (:Empresa, :Revenda, :NroOs, :Tipo, :Inclusao, :Protocolo)",
                               tabela),
                   p);
    } else {
        db.Execute(fmt::format("insert into {} (EMPRESA, REVENDA, NRO_OS, TIPO, DTA_INCLUSAO) values (:Empresa, "
                               ":Revenda, :NroOs, :Tipo, :Inclusao)",
                               tabela),
                   p);
    }
}

}  // namespace

// Adds an "I" row on every call, without looking at the order's state or at rows already queued.
void TdmOficinaServer::GravaFilaOSRenault(int Empresa, int Revenda, int NroOs) {
    InsereFila(Db(), "ITC_OS_RENAULT", Empresa, Revenda, NroOs, "I");
}

// Picks one type code and offers it to two queues. A follow-up sheet is "FA" whatever state the
// order is in, so the order is not even read. Otherwise the code is "C", "E" or "A".
void TdmOficinaServer::GravaFilaOSFCA(int Empresa, int Revenda, int NroOs, bool FichaAcompanhamento) {
    std::string tipo = "FA";
    if (!FichaAcompanhamento) {
        const db::Row os = Db().Query("select SITUACAO_OS, DTA_ENCERRAMENTO from OFI_ORDEM_SERVICO where EMPRESA = "
                                      ":Empresa and REVENDA = :Revenda and NRO_OS = :NroOs",
                                      Chave(Empresa, Revenda, NroOs))
                                 .SingleRow();
        // Cancellation is tested before the closing date, so a cancelled order that also has a
        // DTA_ENCERRAMENTO is reported as "C" and not "E".
        if (SituacaoOS(os) == oficina::situacao_os::kCancelada)
            tipo = "C";
        else
            tipo = TemData(os["DTA_ENCERRAMENTO"]) ? "E" : "A";
    }
    // Each insert has its own handler so that a failure in ITC_OS_RENAULT still lets the
    // ITC_OS_FCA row be tried, and the log names the table that failed.
    try {
        InsereFila(Db(), "ITC_OS_RENAULT", Empresa, Revenda, NroOs, tipo);
    } catch (const std::exception& e) {
        RegistraFalhaFila(NroOs, "fila FCA (ITC_OS_RENAULT)", e.what());
    }
    // The second queue is written only for branches with this switch on, and it carries the same
    // type as the first.
    if (!ParametroLigado(Db(), "FCA_PARAMETRO", "UTILIZA_INT_OS_20", Empresa, Revenda)) return;
    try {
        InsereFila(Db(), "ITC_OS_FCA", Empresa, Revenda, NroOs, tipo);
    } catch (const std::exception& e) {
        RegistraFalhaFila(NroOs, "fila FCA (ITC_OS_FCA)", e.what());
    }
}

// Works out the order's status code from the strongest fact down: closed, then delivered or
// scheduled for delivery, then the state of its service lines. It then compares the code with the
// newest queued row to decide whether a "TR" row must come first. The code row itself is inserted
// on every call, even when it repeats the last one.
void TdmOficinaServer::GravaFilaOSFord(int Empresa, int Revenda, int NroOs) {
    const db::Params chave = Chave(Empresa, Revenda, NroOs);
    // AGENDAMENTOS counts contacts that originate from the order's contact and whose reception is
    // marked as a delivery appointment. The left join keeps the order in the result when it has no
    // reception, leaving DTA_ENTREGA null.
    const db::Row os = Db().Query("select O.SITUACAO_OS, A.DTA_ENTREGA, (select count(*) from CAC_CONTATO C join "
                                  "OFI_ATENDIMENTO AE on AE.EMPRESA = C.EMPRESA and AE.REVENDA = C.REVENDA and "
                                  "AE.CONTATO = C.CONTATO where C.EMPRESA = O.EMPRESA and C.REVENDA = O.REVENDA and "
                                  "C.CONTATO_ORIGEM = O.CONTATO and AE.AGENDAMENTO_ENTREGA = 'S') as AGENDAMENTOS "
                                  "from OFI_ORDEM_SERVICO O left join OFI_ATENDIMENTO A on A.EMPRESA = O.EMPRESA and "
                                  "A.REVENDA = O.REVENDA and A.CONTATO = O.CONTATO where O.EMPRESA = :Empresa and "
                                  "O.REVENDA = :Revenda and O.NRO_OS = :NroOs",
                                  chave)
                             .SingleRow();
    std::string codigo;
    // Records that the code came from the service lines; the "TR" check below depends on it.
    bool porServicos = false;
    if (SituacaoOS(os) == oficina::situacao_os::kEncerrada)
        codigo = "CL";
    else if (TemData(os["DTA_ENTREGA"]) || os["AGENDAMENTOS"].AsInteger() > 0)
        codigo = "CC";
    else {
        porServicos = true;
        // A sum over no rows is NULL in SQL, hence the coalesce: an order without service lines
        // yields four zeros.
        const db::Row linhas =
            Db().Query("select count(*) as TODAS, coalesce(sum(case when SITUACAO in ('A', 'B', 'E', 'O', 'P') then 1 "
                       "else 0 end), 0) as ABERTAS, coalesce(sum(case when SITUACAO = 'O' then 1 else 0 end), 0) as "
                       "EM_O, coalesce(sum(case when SITUACAO = 'P' then 1 else 0 end), 0) as EM_P from "
                       "OFI_SERVICO_OS where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :NroOs",
                       chave)
                .SingleRow();
        const int todas = linhas["TODAS"].AsInteger();
        const int abertas = linhas["ABERTAS"].AsInteger();
        // Three lines with none open give "VC". An order without lines is kept out by todas > 0
        // and lands on "AA", since 0 lines in 'O' equals 0 open lines. Two open lines both in 'O'
        // also give "AA".
        if (todas > 0 && abertas == 0)
            codigo = "VC";
        else if (linhas["EM_O"].AsInteger() == abertas)
            codigo = "AA";
        else {
            // Reached only when at least one open line is in a state other than 'O', so the parts
            // query is skipped in the simpler cases.
            const bool pendente = Db().Query("select 1 from OFI_PECA_PENDENTE where EMPRESA = :Empresa and REVENDA = "
                                             ":Revenda and NRO_OS = :NroOs and STATUS_PROVIDENCIA in ('0', '1', '2', "
                                             "'3')",
                                             chave)
                                      .FirstRow()
                                      .has_value();
            // "TS" needs both a pending part and every open line in 'P'. With a pending part, 2
            // open lines and 2 in 'P' give "TS", while 3 open and 2 in 'P' give "TA".
            codigo = pendente && linhas["EM_P"].AsInteger() == abertas ? "TS" : "TA";
        }
    }

    // The newest row by DTA_INCLUSAO is the last reported status, or an empty text when nothing
    // was queued yet.
    const std::string ultimo =
        Db().Query("select TIPO from ITC_OS_RENAULT where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = "
                   ":NroOs and DTA_INCLUSAO = (select max(DTA_INCLUSAO) from ITC_OS_RENAULT where EMPRESA = :Empresa "
                   "and REVENDA = :Revenda and NRO_OS = :NroOs)",
                   chave)
            .OptionalScalar<std::string>()
            .value_or(std::string());
    // Applies only when the order leaves "TS" for another code: a "TR" row has to stand between
    // the two.
    if (kdt::Trim(ultimo) == "TS" && codigo != "TS") {
        // An untransmitted "TR" suppresses a second one only when the code came from the service
        // lines. For "CL" and "CC" the && stops at porServicos, so the query is not run and a new
        // "TR" is written.
        const bool trPendente =
            porServicos && Db().Query("select 1 from ITC_OS_RENAULT where EMPRESA = :Empresa and REVENDA = :Revenda "
                                      "and NRO_OS = :NroOs and TIPO = 'TR' and DTA_TRANSMISSAO is null",
                                      chave)
                               .FirstRow()
                               .has_value();
        if (!trPendente) {
            bool gravado = false;
            try {
                InsereFila(Db(), "ITC_OS_RENAULT", Empresa, Revenda, NroOs, "TR", kProtocoloFord);
                gravado = true;
            } catch (const std::exception& e) {
                RegistraFalhaFila(NroOs, "fila Ford (TR)", e.what());
            }
            // The wait blocks the calling thread for a second, and is spent only if the "TR" row
            // was really written. After a failed insert there is no timestamp to keep apart.
            if (gravado) std::this_thread::sleep_for(kPausaFord);
        }
    }
    // Runs whether or not the "TR" row succeeded, so a failure there does not cost the order its
    // current status.
    try {
        InsereFila(Db(), "ITC_OS_RENAULT", Empresa, Revenda, NroOs, codigo, kProtocoloFord);
    } catch (const std::exception& e) {
        RegistraFalhaFila(NroOs, "fila Ford (" + codigo + ")", e.what());
    }
}

// True when the order has a part or a service line. The service query runs only if no part was
// found.
bool TdmOficinaServer::OSPossuiItens(int Empresa, int Revenda, int NroOs) {
    const db::Params chave = Chave(Empresa, Revenda, NroOs);
    return Db().Query("select 1 from OFI_PECA_OS where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :NroOs",
                      chave)
               .FirstRow()
               .has_value() ||
           Db().Query("select 1 from OFI_SERVICO_OS where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = "
                      ":NroOs",
                      chave)
               .FirstRow()
               .has_value();
}

// Requests are stored by contact and not by order number, so a subselect looks up the order's
// contact. If the order does not exist, the comparison with NULL matches nothing and the result is
// false.
bool TdmOficinaServer::OSPossuiSolicitacoes(int Empresa, int Revenda, int NroOs) {
    const db::Params chave = Chave(Empresa, Revenda, NroOs);
    const char* kContato = "(select CONTATO from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                           "NRO_OS = :NroOs)";
    return Db().Query(fmt::format("select 1 from OFI_SERVICO_SOLICITADO where EMPRESA = :Empresa and REVENDA = "
                                  ":Revenda and CONTATO = {}",
                                  kContato),
                      chave)
               .FirstRow()
               .has_value() ||
           Db().Query(fmt::format("select 1 from OFI_PECA_SOLICITADA where EMPRESA = :Empresa and REVENDA = :Revenda "
                                  "and CONTATO = {}",
                                  kContato),
                      chave)
               .FirstRow()
               .has_value();
}

// Requires a reopening date, a reopening user and a "C" row in the Hyundai queue, transmitted or
// not. GravaFilaOSHyundai uses it to let a code that was already sent be sent again.
bool TdmOficinaServer::OSReabertaComCancelamento(int Empresa, int Revenda, int NroOs) {
    const std::optional<db::Row> os =
        Db().Query("select DTA_REABERTURA_OS, USU_REABERTURA_OS from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and "
                   "REVENDA = :Revenda and NRO_OS = :NroOs",
                   Chave(Empresa, Revenda, NroOs))
            .FirstRow();
    if (!os || !TemData((*os)["DTA_REABERTURA_OS"]) || (*os)["USU_REABERTURA_OS"].IsNull()) return false;
    return ExisteTipoFilaHyundai(Empresa, Revenda, NroOs, "C", Transmissao::Qualquer);
}

// Looks for a queue row by type and transmission state. An empty Tipo drops the type condition, so
// any type matches, and Qualquer drops the condition on DTA_TRANSMISSAO.
bool TdmOficinaServer::ExisteTipoFilaHyundai(int Empresa, int Revenda, int NroOs, const std::string& Tipo,
                                             Transmissao Qual) {
    const char* filtro = Qual == Transmissao::Transmitida ? " and DTA_TRANSMISSAO is not null"
                         : Qual == Transmissao::Pendente  ? " and DTA_TRANSMISSAO is null"
                                                          : "";
    db::Params p = Chave(Empresa, Revenda, NroOs);
    std::string sql =
        "select 1 from ITC_OS_HYUNDAI where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :NroOs";
    if (!Tipo.empty()) {
        sql += " and TIPO = :Tipo";
        p.Add("Tipo", Tipo);
    }
    return Db().Query(sql + filtro, p).FirstRow().has_value();
}

// Returns the trimmed type of the newest row, or an empty text when the order has none.
std::string TdmOficinaServer::UltimoTipoFilaHyundai(int Empresa, int Revenda, int NroOs) {
    return kdt::Trim(Db()
        .Query("select TIPO from ITC_OS_HYUNDAI where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :NroOs "
               "and DTA_INCLUSAO = (select max(DTA_INCLUSAO) from ITC_OS_HYUNDAI where EMPRESA = :Empresa and "
               "REVENDA = :Revenda and NRO_OS = :NroOs)",
               Chave(Empresa, Revenda, NroOs))
        .OptionalScalar<std::string>()
        .value_or(std::string()));
}

// Chooses a code from the order's state, adjusts it to what the queue already holds, and inserts
// it only if it is not a repetition. Unlike the Ford queue, an unchanged status normally adds no
// row.
void TdmOficinaServer::GravaFilaOSHyundai(int Empresa, int Revenda, int NroOs) {
    const db::Row os = Db().Query("select SITUACAO_OS, DTA_ENCERRAMENTO from OFI_ORDEM_SERVICO where EMPRESA = "
                                  ":Empresa and REVENDA = :Revenda and NRO_OS = :NroOs",
                                  Chave(Empresa, Revenda, NroOs))
                             .SingleRow();
    std::string codigo;
    // A cancelled order becomes "X" only if a "V" row exists, no "A" row exists and the order has
    // no parts or services. If one of these does not hold, for instance when a part was added
    // after the "V", it is "C".
    if (SituacaoOS(os) == oficina::situacao_os::kCancelada) {
        const bool cancela = !ExisteTipoFilaHyundai(Empresa, Revenda, NroOs, "V", Transmissao::Qualquer) ||
                             ExisteTipoFilaHyundai(Empresa, Revenda, NroOs, "A", Transmissao::Qualquer) ||
                             OSPossuiItens(Empresa, Revenda, NroOs);
        codigo = cancela ? "C" : "X";
    } else {
        codigo = TemData(os["DTA_ENCERRAMENTO"]) ? "E" : "A";
    }
    // Until some row of the order has been transmitted, "A" is replaced by "I" when the contact
    // has requested services or parts, and by "V" when it has none. Closed and cancelled orders
    // keep their code.
    if (codigo == "A" && !ExisteTipoFilaHyundai(Empresa, Revenda, NroOs, "", Transmissao::Transmitida))
        codigo = OSPossuiSolicitacoes(Empresa, Revenda, NroOs) ? "I" : "V";

    // The same code still waiting for transmission already covers this change, so several edits in
    // a row leave a single pending row.
    if (ExisteTipoFilaHyundai(Empresa, Revenda, NroOs, codigo, Transmissao::Pendente)) return;
    // A code already transmitted is repeated only for an order that was reopened and has a
    // cancellation in the queue.
    if (ExisteTipoFilaHyundai(Empresa, Revenda, NroOs, codigo, Transmissao::Transmitida)) {
        if (!OSReabertaComCancelamento(Empresa, Revenda, NroOs)) return;
        const std::string ultimo = UltimoTipoFilaHyundai(Empresa, Revenda, NroOs);
        // The repeats must alternate. After "A" and "C" were sent, a reopened order gives "A" with
        // "C" as the last type, so "A" goes in again; a new cancellation then finds "A" last and
        // "C" goes in again. A transmitted "E" matches neither case and is not repeated.
        const bool repete = (codigo == "A" && ultimo != "A") || (codigo == "C" && ultimo == "A");
        if (!repete) return;
    }
    // The insert's failure is caught here so the log shows the code that was lost; errors from the
    // reads above go to the step in AtualizaDataAlteracaoOS.
    try {
        InsereFila(Db(), "ITC_OS_HYUNDAI", Empresa, Revenda, NroOs, codigo);
    } catch (const std::exception& e) {
        RegistraFalhaFila(NroOs, "fila Hyundai (" + codigo + ")", e.what());
    }
}

}  // namespace dms
