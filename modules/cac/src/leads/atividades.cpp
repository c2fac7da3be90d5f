// Activities of a sales fiche: each step of a customer's purchase process is
// a CAC_ATIVIDADE row, first pending ("P") and later realized ("R").
// Realizing some activities moves the fiche's temperature, and each change of
// temperature is recorded as the realized activity "FSR".
#include <chrono>
#include <map>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/cac_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/geral_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// The temperature a realized activity moves its fiche to.
const std::map<std::string, std::string>& Temperaturas() {
    // The table is built on the first call and lives until the program ends, so the returned
    // reference and iterators into it stay valid. Several activities share a temperature: FSP, PNF
    // and CBF all give P. A code absent from the table leaves the fiche's temperature as it is.
    static const std::map<std::string, std::string> tabela{
        {"NEG", "A"}, {"D", "D"},   {"ENT", "E"}, {"BFT", "F"}, {"I", "I"},   {"DES", "K"},
        {"FSP", "P"}, {"PNF", "P"}, {"PFO", "U"}, {"BRE", "X"}, {"CBF", "P"}, {"KDT", "A"},
    };
    return tabela;
}

db::ParamValue TextoOuNulo(const std::string& v) {
    if (v.empty()) return nullptr;
    return v;
}

// A date and time of the session's format ("dd/mm/yyyy[ hh:nn[:ss]]"), or
// NULL when empty.
db::ParamValue DataOuNulo(const std::string& v) {
    // Trimming comes first, so a text of blanks alone becomes NULL instead of reaching the date
    // conversion.
    if (kdt::Trim(v).empty()) return nullptr;
    return db::Value::DateTime(kdt::StrToDateTime(kdt::Trim(v)));
}

}  // namespace

// The error is logged before the callback is tried, so the log entry does not depend on a callback
// being present or succeeding. An exception thrown by the callback stops here, which lets
// PostCacAtividade return false from its own catch block instead of throwing again.
void TdmCACServer::ReportaErroAtividade(transport::Callback* cbPfMensagem, const std::string& mensagem) {
    const std::string texto = "Erro ao gravar a atividade do CRM: " + mensagem;
    RegistraErro("TdmCACServer.PostCacAtividade " + texto, "udmCACServer", mensagem, "", texto);
    if (!cbPfMensagem) return;
    try {
        // The callback gets a single JSON string: the word mtError, the separator #$# and then the
        // text, the same text that was logged.
        cbPfMensagem->Execute(nlohmann::json("mtError#$#" + texto));
    } catch (...) {
        // The answer false already tells the caller.
    }
}

// Writes one activity and, when pStatus is R, may go on to the fiche's temperature. A pFicha of 0
// means the fiche of the contact's oldest activity, or 0 if it has none. An empty pStatus is
// stored as N for RTD and as R for other activities. Standard exceptions are turned into a report
// and the answer false. No transaction is opened here, so undoing writes made before a failure is
// up to the caller.
bool TdmCACServer::PostCacAtividade(int pEmpresa, int pRevenda, int pContato, const std::string& pAtividade,
                                    transport::Callback* cbPfMensagem, int pFicha, const std::string& pStatus,
                                    const std::string& pDtaContatoAgendado, const std::string& pDtaContatoRealizado,
                                    const std::string& pObservacao, bool pEmTransacao, const std::string& pChassi,
                                    int pAvaliacao, const std::string& pNumeroNotaFiscal,
                                    const std::string& pSerieNotaFiscal, const std::string& pTipoTransacao,
                                    const std::string& pContador) {
    try {
        // 1.
        const db::ParamValue agendado = DataOuNulo(pDtaContatoAgendado);
        // Both dates are converted before the first write, so a conversion that throws leaves no
        // row behind and ends in the report below.
        const db::ParamValue realizado = DataOuNulo(pDtaContatoRealizado);
        const db::ParamValue observacao = TextoOuNulo(pObservacao);
        const db::Params contato{{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Contato", pContato}};

        // 2. The fiche.
        int ficha = pFicha;
        // A fiche number given by the caller is used as it is, without checking that it exists.
        if (ficha == 0)
            ficha = Db().Query(
                            "select first 1 FICHA from CAC_ATIVIDADE where EMPRESA = :Empresa and REVENDA = "
                            ":Revenda and CONTATO = :Contato order by ID_ATIVIDADE",
                            contato)
                        .OptionalScalar<int>()
                        .value_or(0);

        // 3. The status.
        const std::string status = !pStatus.empty() ? pStatus : (pAtividade == "RTD" ? "N" : "R");

        // 4. The newest pending row of the activity.
        db::Params atividade = contato;
        // These five values identify the activity. The query for the pending row uses them, and
        // both the insert and the update start from a copy, so their names must match the
        // placeholders in all three statements.
        atividade.Add("Ficha", ficha);
        atividade.Add("Atividade", pAtividade);
        const auto pendente = Db().Query(
                                      "select first 1 ID_ATIVIDADE from CAC_ATIVIDADE where EMPRESA = :Empresa and "
                                      "REVENDA = :Revenda and CONTATO = :Contato and FICHA = :Ficha and "
                                      "COD_ATIVIDADE = :Atividade and STATUS = 'P' order by ID_ATIVIDADE desc",
                                      atividade)
                                  .OptionalScalar<int>();

        // A status P adds a row even if one is already pending. Any other status takes over the
        // pending row if there is one. For example, NEG with R updates pending row 12 to R, but
        // without a pending row it is inserted directly as realized.
        if (!pendente || status == "P") {
            // 5. A new row.
            if (!dmGeralServer) throw std::runtime_error("Módulo de serviços gerais não disponível nesta sessão.");
            // Inside a transaction the number is drawn through this session's own connection,
            // which is passed along. Otherwise the other numbering method is used, and it receives
            // the callback instead of the connection.
            const int id = pEmTransacao ? dmGeralServer->BuscaProximoNumeroTran(&Db(), pEmpresa, pRevenda,
                                                                                "CAC_ATIVIDADE", "ID_ATIVIDADE", 1)
                                        : dmGeralServer->BuscaProximoNumero(pEmpresa, pRevenda, "CAC_ATIVIDADE",
                                                                            "ID_ATIVIDADE", cbPfMensagem, 1);
            db::Params valores = atividade;
            valores.Add("Id", id);
            valores.Add("Status", status);
            // DTA_ATIVIDADE is written only by this insert. The update below leaves it alone, so
            // it keeps the moment the row was created.
            valores.Add("Agora", db::Value::DateTime(kdt::Now()));
            valores.Add("Agendado", agendado);
            valores.Add("Realizado", realizado);
            valores.Add("Observacao", observacao);
            valores.Add("Chassi", TextoOuNulo(pChassi));
            // An appraisal number of 0 or less means there is none and is stored as NULL.
            valores.Add("Avaliacao", pAvaliacao > 0 ? db::ParamValue(pAvaliacao) : db::ParamValue(nullptr));
            valores.Add("Nota", TextoOuNulo(pNumeroNotaFiscal));
            valores.Add("Serie", TextoOuNulo(pSerieNotaFiscal));
            valores.Add("Transacao", TextoOuNulo(pTipoTransacao));
            valores.Add("Contador", TextoOuNulo(pContador));
            Db().Execute(
                "insert into CAC_ATIVIDADE (ID_ATIVIDADE, EMPRESA, REVENDA, CONTATO, FICHA, COD_ATIVIDADE, "
                "STATUS, DTA_ATIVIDADE, DTA_CONTATO_AGENDADO, DTA_CONTATO_REALIZADO, OBSERVACAO, INTEGRADO, "
                "CHASSI, AVALIACAO, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR) values "
                "(:Id, :Empresa, :Revenda, :Contato, :Ficha, :Atividade, :Status, :Agora, :Agendado, "
                ":Realizado, :Observacao, 'N', :Chassi, :Avaliacao, :Nota, :Serie, :Transacao, :Contador)",
                valores);
        } else {
            // 6. The pending row realized (or changed).
            db::Params valores = atividade;
            // The id limits the update to the newest pending row, so older pending rows of the
            // same activity stay pending. The arguments for chassis, appraisal, invoice,
            // transaction and counter are not stored on this path.
            valores.Add("Id", *pendente);
            valores.Add("Status", status);
            // The new remark replaces the one in the row, and an empty pObservacao sets it to
            // NULL.
            valores.Add("Observacao", observacao);
            std::string realizadoSet;
            // The SET clause and its parameter are added together so that the statement and its
            // values match. The test reads pStatus as passed in, not the resolved status: an empty
            // pStatus stores R but leaves DTA_CONTATO_REALIZADO unchanged.
            if (pStatus == "R") {
                realizadoSet = ", DTA_CONTATO_REALIZADO = :Realizado";
                valores.Add("Realizado", realizado);
            }
            // INTEGRADO goes back to N on each update, the same value a new row starts with.
            Db().Execute(fmt::format("update CAC_ATIVIDADE set STATUS = :Status{}, OBSERVACAO = :Observacao, "
                                     "INTEGRADO = 'N' where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
                                     ":Contato and FICHA = :Ficha and COD_ATIVIDADE = :Atividade and ID_ATIVIDADE = "
                                     ":Id",
                                     realizadoSet),
                         valores);
        }

        // 7. The fiche's temperature.
        if (pStatus == "R" && pAtividade != "FSR") {
            // Only an explicit R gets here. FSR is excluded because it records a temperature
            // change and must not cause another one.
            const auto it = Temperaturas().find(pAtividade);
            if (it != Temperaturas().end()) {
                const db::Params chaveFicha{{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Ficha", ficha}};
                // The old temperature has to be read before the update below, since the comparison
                // at the end decides whether a change is recorded. A fiche that is not found
                // counts as having an empty temperature.
                const std::string anterior =
                    Db().Query(
                            "select TEMPERATURA from CAC_FICHA where EMPRESA = :Empresa and REVENDA = :Revenda "
                            "and FICHA = :Ficha",
                            chaveFicha)
                        .OptionalScalar<std::string>()
                        .value_or("");
                db::Params nova = chaveFicha;
                nova.Add("Temperatura", it->second);
                Db().Execute(
                    "update CAC_FICHA set TEMPERATURA = :Temperatura where EMPRESA = :Empresa and REVENDA = "
                    ":Revenda and FICHA = :Ficha",
                    nova);
                // For this brand, a realized CBF also sets SITUACAO 8 on an order, found from the
                // fiche through its main contact and that contact's proposal. Without such an
                // order nothing is updated.
                if (Aplicacao && Aplicacao->Marca() == "ZUMA" && pAtividade == "CBF") {
                    const auto pedido =
                        Db().Query(
                                "select first 1 P.PEDIDO from CAC_FICHA F join CAC_CONTATO C on C.EMPRESA = "
                                "F.EMPRESA and C.REVENDA = F.REVENDA and C.CONTATO = F.CONTATO_PRINCIPAL join "
                                "VEI_PROPOSTA R on R.EMPRESA = C.EMPRESA and R.CONTATO = C.CONTATO join VEI_PEDIDO "
                                "P on P.EMPRESA = R.EMPRESA and P.PEDIDO = R.PEDIDO where F.EMPRESA = :Empresa and "
                                "F.REVENDA = :Revenda and F.FICHA = :Ficha",
                                chaveFicha)
                            .OptionalScalar<int>();
                    if (pedido)
                        Db().Execute("update VEI_PEDIDO set SITUACAO = 8 where EMPRESA = :Empresa and PEDIDO = :Pedido",
                                     {{"Empresa", pEmpresa}, {"Pedido", *pedido}});
                }
                // The method calls itself once to record the change. With FSR as the activity the
                // temperature step is skipped, so the recursion ends there. A fiche at P that
                // realizes CBF stays at P and gets no FSR row; one at A moves to P and gets one.
                // The resolved fiche is passed on, along with the same remark and transaction
                // flag.
                if (anterior != it->second)
                    PostCacAtividade(pEmpresa, pRevenda, pContato, "FSR", cbPfMensagem, ficha, "R", "",
                                     kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", kdt::Now()), pObservacao, pEmTransacao,
                                     "", 0, "", "", "", "");
            }
        }
        return true;
    } catch (const std::exception& e) {
        ReportaErroAtividade(cbPfMensagem, e.what());
        return false;
    }
}

// Returns true when there is nothing to do, such as for another brand or a contact without a
// fiche. Otherwise the answer is that of PostCacAtividade. Exceptions from the queries and the
// event insert in this method are not caught here and reach the caller.
bool TdmCACServer::IncluiPendenciasFicha(int pEmpresa, int pRevenda, int pContato, transport::Callback* cbPfMensagem,
                                         const std::string& pNovoUsado, const std::string& pChassi,
                                         const std::string& pNota) {
    // 1.
    if (!Aplicacao || Aplicacao->Marca() != "ZUMA") return true;
    // The appraisal, proposal and event in step 2 use the branch of the session, while step 3 uses
    // pEmpresa and pRevenda. The two pairs can differ, so do not swap one for the other.
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();

    // 2. A used vehicle taken in trade queues the automaker's event.
    if (pNovoUsado == "U" && !pChassi.empty()) {
        const int avaliacao = Db().Query(
                                      "select first 1 AVALIACAO from VEI_AVALIACAO where EMPRESA = :Empresa and "
                                      "CHASSI = :Chassi and SITUACAO = 'A' order by AVALIACAO desc",
                                      {{"Empresa", empresa}, {"Chassi", pChassi}})
                                  .OptionalScalar<int>()
                                  .value_or(0);
        // The newest appraisal of the chassis in situation A is taken; 0 means none was found and
        // no event is queued.
        if (avaliacao >= 1) {
            const int proposta =
                Db().Query(
                        "select first 1 P.PROPOSTA from VEI_AVALIACAO_FICHA F join VEI_AVALIACAO_PROPOSTA A on "
                        "A.EMPRESA = F.EMPRESA and A.REVENDA = F.REVENDA and A.AVALIACAO = F.AVALIACAO join "
                        "VEI_PROPOSTA P on P.EMPRESA = A.EMPRESA and P.REVENDA = A.REVENDA and P.PROPOSTA = "
                        "A.PROPOSTA where F.EMPRESA = :Empresa and F.REVENDA = :Revenda and F.AVALIACAO = "
                        ":Avaliacao and F.TIPO = 'A'",
                        {{"Empresa", empresa}, {"Revenda", revenda}, {"Avaliacao", avaliacao}})
                    .OptionalScalar<int>()
                    .value_or(0);
            // The event is queued only if the appraisal is tied to a proposal. Its ID is numbered
            // over the whole table, which is why the key parameters are empty: a highest ID of 41
            // gives 42. InsereComSequencia supplies :Sequencia itself.
            if (proposta > 0)
                InsereComSequencia("select max(ID) from ZUM_LISTA_EVENTOS", {},
                                   "insert into ZUM_LISTA_EVENTOS (ID, EMPRESA, REVENDA, CONTATO, EVENTO, DTA_EVENTO, "
                                   "STATUS) values (:Sequencia, :Empresa, :Revenda, :Contato, 'FAU', :Agora, 'P')",
                                   {{"Empresa", empresa},
                                    {"Revenda", revenda},
                                    {"Contato", pContato},
                                    {"Agora", db::Value::DateTime(kdt::Now())}});
        }
    }

    // 3. The invoicing activity on the customer's fiche.
    const int ficha = Db().Query(
                              "select first 1 FICHA from CAC_FICHA where EMPRESA = :Empresa and REVENDA = :Revenda "
                              "and CONTATO_PRINCIPAL = :Contato order by FICHA",
                              {{"Empresa", pEmpresa}, {"Revenda", pRevenda}, {"Contato", pContato}})
                          .OptionalScalar<int>()
                          .value_or(0);
    // BFT is in the temperature table, so this call also moves the fiche to F and records an FSR
    // if it was elsewhere. The transaction flag is passed as true, so the activity's number is
    // drawn on this session's connection.
    if (ficha > 0)
        return PostCacAtividade(pEmpresa, pRevenda, pContato, "BFT", cbPfMensagem, ficha, "R", "",
                                kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", kdt::Now()),
                                "FATURAMENTO DO VEICULO NOTA FISCAL: " + pNota, true, "", 0, "", "", "", "");
    return true;
}

}  // namespace dms
