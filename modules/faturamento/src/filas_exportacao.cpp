// Export queues of issued invoices read by the automakers' and the
// distributor's integration programs, and the disposal-management records of
// an invoice's parts.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/faturamento2_server.h"
#include "dms/geral_server.h"
#include "kdt/codigos.h"

namespace dms {

namespace {

// The invoice key of the header C.
constexpr const char* kChaveCapa =
    "C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.NUMERO_NOTA_FISCAL = :Numero and "
    "C.SERIE_NOTA_FISCAL = :Serie and C.TIPO_TRANSACAO = :Transacao and C.CONTADOR = :Contador";

// Joins of the header C to its transaction type T and to the lines of one kind.
constexpr const char* kTipo =
    "join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA and T.TIPO_TRANSACAO = C.TIPO_TRANSACAO ";

// Builds the join from the header C to a table of lines, matching the whole invoice key so that
// lines of another invoice with the same number stay out. It is an inner join: an invoice without
// such lines gives no row, and one with several gives several, which is why callers take only the
// first. The names go into the SQL as text, so pass fixed ones only. The final space lets the next
// piece follow directly.
std::string Linhas(const char* tabela, const char* alias) {
    return fmt::format(
        "join {0} {1} on {1}.EMPRESA = C.EMPRESA and {1}.REVENDA = C.REVENDA and {1}.NUMERO_NOTA_FISCAL = "
        "C.NUMERO_NOTA_FISCAL and {1}.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and {1}.TIPO_TRANSACAO = "
        "C.TIPO_TRANSACAO and {1}.CONTADOR = C.CONTADOR ",
        tabela, alias);
}

// Leaves two aliases for the callers' column lists and conditions: MV for the invoice line and V
// for the vehicle's own record. A line whose vehicle has no record drops out.
std::string Veiculos() {
    return Linhas("FAT_MOVIMENTO_VEICULO", "MV") +
           "join VEI_VEICULO V on V.EMPRESA = MV.EMPRESA and V.VEICULO = MV.VEICULO ";
}

// The names must stay equal to the placeholders in kChaveCapa; the disposal query below uses the
// same six. A query that adds a placeholder of its own needs more than these parameters.
db::Params ChaveNota(int pEmpresa, int pRevenda, int pNroNF, const std::string& pSerieNF,
                     const std::string& pTipoTransacao, int pContador) {
    return {{"Empresa", pEmpresa}, {"Revenda", pRevenda},         {"Numero", pNroNF},
            {"Serie", pSerieNF},   {"Transacao", pTipoTransacao}, {"Contador", pContador}};
}

// No value means the store does not exist, which callers treat as nothing to export.
std::optional<std::string> MarcaRevenda(db::Connection& db, int pEmpresa, int pRevenda) {
    auto row = db.Query("select MARCA from GER_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda",
                        {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                   .FirstRow();
    if (!row) return std::nullopt;
    return (*row)["MARCA"].AsString();
}

// The queue status of an invoice: invoiced ("F") is sent as "E".
std::string StatusFila(const std::string& status) { return status == "F" ? "E" : status; }

// The identifiers of the XML queues are the largest plus one. Sessions of
// this server draw them under one lock and never hand out the same number
// twice, even while the row of another session is not yet committed.
std::mutex gFilaMutex;
// Read and written only with gFilaMutex held. It lives as long as the process, so a number whose
// row is later rolled back is not handed out again by this process, and gaps in the sequence are
// normal.
std::map<std::string, long long> gUltimoIdFila;  // database + table -> last identifier handed out

}  // namespace

// Adds one pending row ('P') to a queue table, drawing its identifier here. Returning means the
// insert ran; any error that is not a clash of identifiers goes to the caller at once, and a clash
// does so after the fifth attempt. Nothing is committed here.
void TdmFaturamento2Server::InsereFilaXml(const std::string& tabela, int pEmpresa, int pRevenda, int pNroNF,
                                          const std::string& pSerieNF, const std::string& pTipoTransacao, int pContador,
                                          const std::string& tipoNota, const std::string& statusNota) {
    // Only the three queue tables reach here; their names are fixed texts.
    static const std::set<std::string> kFilas{"CHR_XML", "FIA_XML", "YAM_XML"};
    // Table and column names cannot be bound as parameters and are formatted into the SQL, so this
    // list is what keeps other text out of the statement.
    if (!kFilas.count(tabela)) throw std::invalid_argument("Fila desconhecida: " + tabela);
    // The identifier column follows the table's name: CHR_XML has ID_CHR_XML.
    const std::string coluna = "ID_" + tabela;
    // Two databases served by the same process count separately. Sessions without an application
    // share the entry whose database part is empty.
    const std::string chave = (Aplicacao ? Aplicacao->DataBase() : std::string()) + "|" + tabela;
    // Another server on the same database may take a number at the same
    // moment: the key refuses the second row and the number is drawn again.
    for (int tentativa = 1;; ++tentativa) {
        // Held from reading the maximum until the insert has ended; released earlier, two sessions
        // could work out the same number. It is taken anew on each attempt, so other sessions may
        // get in between two attempts.
        std::lock_guard<std::mutex> lock(gFilaMutex);
        // When no maximum comes back the count starts from 0, and the first identifier is 1.
        const long long maior =
            Db().Query(fmt::format("select max({}) from {}", coluna, tabela)).OptionalScalar<long long>().value_or(0);
        // The first use of a key creates the entry with 0, so the table's maximum decides alone.
        long long& ultimo = gUltimoIdFila[chave];
        // The larger of the two counts. Example: the table shows 120, but this process has already
        // handed out 122 in rows not yet committed and not visible here; the next identifier is
        // 123.
        const long long id = std::max(maior, ultimo) + 1;
        try {
            Db().Execute(fmt::format("insert into {} ({}, EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                                     "TIPO_TRANSACAO, CONTADOR, TIPO_NOTA, STATUS_ENVIO, STATUS_NOTA) values (:Id, "
                                     ":Empresa, :Revenda, :Numero, :Serie, :Transacao, :Contador, :TipoNota, 'P', "
                                     ":StatusNota)",
                                     tabela, coluna),
                         {{"Id", id},
                          {"Empresa", pEmpresa},
                          {"Revenda", pRevenda},
                          {"Numero", pNroNF},
                          {"Serie", pSerieNF},
                          {"Transacao", pTipoTransacao},
                          {"Contador", pContador},
                          {"TipoNota", tipoNota},
                          {"StatusNota", statusNota}});
            // Recorded only after the insert worked. An error other than a clash leaves the
            // counter alone, and the number can be used again.
            ultimo = id;
            return;
        } catch (const db::DbError& e) {
            // Only a clash of keys or a conflict between transactions is worth another attempt.
            // Attempts 1 to 4 go on with the next number; the fifth passes the error on.
            if (!(e.IsUniqueViolation() || e.IsConflict()) || tentativa >= 5) throw;
            ultimo = id;  // taken by another server: go past it
        }
    }
}

// Shared by the two queues that follow; the flag fiat picks the accepted brands and tabela the
// queue. An invoice can get up to two rows: one for its vehicle and one for its parts or, if it
// has no parts, for its services. With a new vehicle, parts and services the rows are "V" and "P".
void TdmFaturamento2Server::GravaFilaStellantis(const std::string& tabela, bool fiat, int pEmpresa, int pRevenda,
                                                int pNroNF, const std::string& pSerieNF,
                                                const std::string& pTipoTransacao, int pContador) {
    const auto marca = MarcaRevenda(Db(), pEmpresa, pRevenda);
    // An unknown store or a brand outside the queue ends here without an error, so the method can
    // be called for any store.
    if (!marca) return;
    const bool segue = fiat ? (kdt::GetMarcaFabricaStellantis(*marca, true) || *marca == "CITR" || *marca == "PEUG")
                            : (*marca == "CHRY" || *marca == "JEEP");
    if (!segue) return;
    const db::Params nota = ChaveNota(pEmpresa, pRevenda, pNroNF, pSerieNF, pTipoTransacao, pContador);
    // All rows of one call share the invoice key and the table; only the kind and the status vary,
    // and the status is translated here for every kind.
    auto inserir = [&](const char* tipo, const std::string& status) {
        InsereFilaXml(tabela, pEmpresa, pRevenda, pNroNF, pSerieNF, pTipoTransacao, pContador, tipo,
                      StatusFila(status));
    };

    // A new vehicle's sale or return; a used one queues nothing at all.
    auto veiculo = Db().Query(fmt::format("select C.STATUS, V.NOVO_USADO from FAT_MOVIMENTO_CAPA C {}{}where {} and "
                                          "C.STATUS <> 'A' and ((T.TIPO = 'S' and T.SUBTIPO_TRANSACAO = 'N') or "
                                          "(T.TIPO = 'E' and T.SUBTIPO_TRANSACAO = 'D'))",
                                          kTipo, Veiculos(), kChaveCapa),
                              nota)
                       .FirstRow();
    // No row also covers a cancelled status 'A' or another kind of transaction; the search then
    // goes on to parts and services instead of stopping.
    if (veiculo) {
        // Leaves before the parts are looked at, so parts on an invoice with a used vehicle are
        // not queued either. The first row decides for the whole invoice.
        if ((*veiculo)["NOVO_USADO"].AsString() == "U") return;
        inserir("V", (*veiculo)["STATUS"].AsString());
    }
    // Wider than the vehicle condition: outgoing transactions of subtype 'I' count too, and status
    // 'A' is not left out.
    const std::string condicao =
        "((T.TIPO = 'S' and T.SUBTIPO_TRANSACAO in ('N', 'I')) or (T.TIPO = 'E' and T.SUBTIPO_TRANSACAO = 'D'))";
    auto pecas = Db().Query(fmt::format("select C.STATUS from FAT_MOVIMENTO_CAPA C {}{}where {} and {}", kTipo,
                                        Linhas("FAT_MOVIMENTO_ITEM", "I"), kChaveCapa, condicao),
                            nota)
                     .FirstRow();
    // One row stands for all parts lines. The return keeps an invoice that has both parts and
    // services from being queued a second time as "S".
    if (pecas) {
        inserir("P", (*pecas)["STATUS"].AsString());
        return;
    }
    auto servicos = Db().Query(fmt::format("select C.STATUS from FAT_MOVIMENTO_CAPA C {}{}where {} and {}", kTipo,
                                           Linhas("FAT_MOVIMENTO_SERVICO", "S"), kChaveCapa, condicao),
                               nota)
                        .FirstRow();
    if (servicos) inserir("S", (*servicos)["STATUS"].AsString());
}

void TdmFaturamento2Server::GravaNFChrysler(int pEmpresa, int pRevenda, int pNroNF, const std::string& pSerieNF,
                                            const std::string& pTipoTransacao, int pContador) {
    // False accepts only the brands CHRY and JEEP.
    GravaFilaStellantis("CHR_XML", false, pEmpresa, pRevenda, pNroNF, pSerieNF, pTipoTransacao, pContador);
}

void TdmFaturamento2Server::GravaNFFiat(int pEmpresa, int pRevenda, int pNroNF, const std::string& pSerieNF,
                                        const std::string& pTipoTransacao, int pContador) {
    // True accepts the brands recognized by GetMarcaFabricaStellantis, plus CITR and PEUG.
    GravaFilaStellantis("FIA_XML", true, pEmpresa, pRevenda, pNroNF, pSerieNF, pTipoTransacao, pContador);
}

// Queues at most one row per invoice, whatever mix of lines it has. The three lookups all run, and
// each one that finds something replaces the kind and status left by the one before.
void TdmFaturamento2Server::GravaNFYamaha(int pEmpresa, int pRevenda, int pNroNF, const std::string& pSerieNF,
                                          const std::string& pTipoTransacao, int pContador) {
    const auto marca = MarcaRevenda(Db(), pEmpresa, pRevenda);
    if (!marca || *marca != "YAMA") return;
    const db::Params nota = ChaveNota(pEmpresa, pRevenda, pNroNF, pSerieNF, pTipoTransacao, pContador);
    std::string tipoNota, status;
    auto veiculo = Db().Query(fmt::format("select C.STATUS from FAT_MOVIMENTO_CAPA C {}where {} and C.STATUS <> 'A'",
                                          Veiculos(), kChaveCapa),
                              nota)
                       .FirstRow();
    // The comma joins both assignments under the same if; split into two statements without
    // braces, the status would be read even from a missing row.
    if (veiculo) tipoNota = "V", status = (*veiculo)["STATUS"].AsString();
    // From here on neither the transaction type nor the status is filtered; only the vehicle
    // lookup leaves out status 'A'.
    auto pecas = Db().Query(fmt::format("select C.STATUS from FAT_MOVIMENTO_CAPA C {}where {}",
                                        Linhas("FAT_MOVIMENTO_ITEM", "I"), kChaveCapa),
                            nota)
                     .FirstRow();
    if (pecas) tipoNota = "P", status = (*pecas)["STATUS"].AsString();
    auto servicos = Db().Query(fmt::format("select C.STATUS from FAT_MOVIMENTO_CAPA C {}where {}",
                                           Linhas("FAT_MOVIMENTO_SERVICO", "S"), kChaveCapa),
                               nota)
                        .FirstRow();
    // Looked up last, so services win over parts, and parts over a vehicle: an invoice with all
    // three is queued as "S". Changing the order of the lookups changes the kind sent.
    if (servicos) tipoNota = "S", status = (*servicos)["STATUS"].AsString();
    // No line of any kind was found, so there is nothing to queue.
    if (tipoNota.empty()) return;
    InsereFilaXml("YAM_XML", pEmpresa, pRevenda, pNroNF, pSerieNF, pTipoTransacao, pContador, tipoNota,
                  StatusFila(status));
}

void TdmFaturamento2Server::GravaNFSugar(int pEmpresa, int pRevenda, int pNroNF, const std::string& pSerieNF,
                                         const std::string& pTipoTransacao, int pContador,
                                         transport::Callback* cbPfMensagem) {
    // Fetched here but tested only when a number is needed, so a session without this module fails
    // only for invoices that really have to be exported.
    TdmGeralServer* geral = RetornadmGeralServer();
    // The left joins keep the store's row even when it has no parameters for one brand or the
    // other; the missing flag then does not read as "S" and the store does not export.
    auto revenda = Db().Query(
                           "select R.MARCA, M.INTEGRA_SUGAR, S.INTEGRA_RUZODID from GER_REVENDA R "
                           "left join MIT_PARAMETRO M on M.EMPRESA = R.EMPRESA and M.REVENDA = R.REVENDA "
                           "left join SUZ_PARAMETRO S on S.EMPRESA = R.EMPRESA and S.REVENDA = R.REVENDA "
                           "where R.EMPRESA = :Empresa and R.REVENDA = :Revenda",
                           {{"Empresa", pEmpresa}, {"Revenda", pRevenda}})
                       .FirstRow();
    if (!revenda) return;
    const std::string marca = (*revenda)["MARCA"].AsString();
    // Each brand is tied to its own flag: a MITS store with only INTEGRA_RUZODID on exports
    // nothing.
    const bool integra = (marca == "MITS" && (*revenda)["INTEGRA_SUGAR"].AsString() == "S") ||
                         (marca == "SUZU" && (*revenda)["INTEGRA_RUZODID"].AsString() == "S");
    if (!integra) return;
    const db::Params nota = ChaveNota(pEmpresa, pRevenda, pNroNF, pSerieNF, pTipoTransacao, pContador);
    // Only outgoing transactions of subtype 'N' pass; returns, which the Stellantis queues accept,
    // stay out here.
    auto capa = Db().Query(fmt::format("select C.STATUS from FAT_MOVIMENTO_CAPA C {}where {} and C.STATUS <> 'A' and "
                                       "T.SUBTIPO_TRANSACAO = 'N' and T.TIPO = 'S'",
                                       kTipo, kChaveCapa),
                           nota)
                    .FirstRow();
    if (!capa) return;
    // Status "C" is sent as type "C"; every other status that got this far is sent as "N".
    const std::string tipo = (*capa)["STATUS"].AsString() == "C" ? "C" : "N";
    // The line with the lowest ORDEM decides for the invoice. One without vehicles is still
    // exported, because only a vehicle found and marked "U" stops it.
    auto veiculo = Db().Query(fmt::format("select V.NOVO_USADO from FAT_MOVIMENTO_CAPA C {}where {} order by MV.ORDEM",
                                          Veiculos(), kChaveCapa),
                              nota)
                       .FirstRow();
    if (veiculo && (*veiculo)["NOVO_USADO"].AsString() == "U") return;
    if (!geral) throw std::runtime_error("Módulo de serviços gerais não disponível nesta sessão.");
    // The fixed 1, 1 in place of the invoice's company and store makes all stores draw from the
    // same ITC_NF numbering.
    const int id = geral->BuscaProximoNumero(1, 1, "ITC_NF", "ID_NF", cbPfMensagem, 1);
    // Zero or a negative number counts as a failure, and raising here keeps a row with such an
    // identifier from being written.
    if (id <= 0) throw std::runtime_error("Não foi possível obter o próximo número de ITC_NF.");
    Db().Execute(
        "insert into ITC_NF (ID_NF, NRO_NF, SERIE_NF, COD_EMPRESA, COD_REVENDA, TIPO_TRANSACAO, CONTADOR, "
        "STATUS, TIPO, MODULO, DESCRICAO) values (:Id, :Numero, :Serie, :Empresa, :Revenda, :Transacao, "
        ":Contador, 'P', :Tipo, :Modulo, :Descricao)",
        {{"Id", id},
         {"Numero", pNroNF},
         {"Serie", pSerieNF},
         {"Empresa", pEmpresa},
         {"Revenda", pRevenda},
         {"Transacao", pTipoTransacao},
         {"Contador", pContador},
         {"Tipo", tipo},
         {"Modulo", "RZIRUZOdidQOR.dll"},
         {"Descricao", "Exportação de Notas Fiscais - RUZODID QOR"}});
}

// Writes one record for each parts line whose brand and group fall under an active disposal
// parameter of the store. It does not check for records written earlier, so a second call for the
// same invoice adds them again under new identifiers.
void TdmFaturamento2Server::GeraDadosParaGestaoDeDescarte(int pEmpresa, int pRevenda, int pNroNF, int pContador,
                                                          const std::string& pSerieNF,
                                                          const std::string& pTipoTransacao,
                                                          transport::Callback* cbPfMensagem) {
    TdmGeralServer* geral = RetornadmGeralServer();
    // Each line once, however many active parameters its group matches.
    const auto linhas =
        Db().Query(
                "select I.ORDEM, I.ITEM_ESTOQUE from FAT_MOVIMENTO_ITEM I "
                "join PEC_ITEM_ESTOQUE E on E.EMPRESA = I.EMPRESA and E.ITEM_ESTOQUE = I.ITEM_ESTOQUE "
                "where I.EMPRESA = :Empresa and I.REVENDA = :Revenda and I.NUMERO_NOTA_FISCAL = :Numero and "
                "I.SERIE_NOTA_FISCAL = :Serie and I.TIPO_TRANSACAO = :Transacao and I.CONTADOR = :Contador and "
                "exists (select 1 from PEC_PAR_GEST_DESCARTE P join PEC_PAR_GEST_DESCARTE_GRUPO G on "
                "G.PEC_PAR_GEST_DESCARTE = P.ID where P.EMPRESA = I.EMPRESA and P.REVENDA = I.REVENDA and "
                "P.ATIVO = 'S' and G.MARCA = E.MARCA and G.GRUPO = E.GRUPO) "
                "order by I.ORDEM",
                ChaveNota(pEmpresa, pRevenda, pNroNF, pSerieNF, pTipoTransacao, pContador))
            .Rows();
    // Comes before the module test, so invoices with nothing to dispose of work in sessions
    // without the general services.
    if (linhas.empty()) return;
    if (!geral) throw std::runtime_error("Módulo de serviços gerais não disponível nesta sessão.");
    for (const db::Row& r : linhas) {
        // One number per line, drawn from the numbering of the invoice's own company and store,
        // unlike the shared one of ITC_NF.
        const int id = geral->BuscaProximoNumero(pEmpresa, pRevenda, "PEC_MOV_GEST_DESCARTE", "ID", cbPfMensagem, 1);
        // If this raises at the third line, the inserts of the first two have already run; this
        // method does not undo them, so the caller's transaction has to.
        if (id <= 0) throw std::runtime_error("Não foi possível obter o próximo número de PEC_MOV_GEST_DESCARTE.");
        // ORDEM and ITEM_ESTOQUE come from the line, the other key columns from the parameters, so
        // each record points back to exactly one line of the invoice.
        Db().Execute(
            "insert into PEC_MOV_GEST_DESCARTE (ID, EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE) values (:Id, :Empresa, :Revenda, :Numero, "
            ":Serie, :Transacao, :Contador, :Ordem, :Item)",
            {{"Id", id},
             {"Empresa", pEmpresa},
             {"Revenda", pRevenda},
             {"Numero", pNroNF},
             {"Serie", pSerieNF},
             {"Transacao", pTipoTransacao},
             {"Contador", pContador},
             {"Ordem", r["ORDEM"].AsInteger()},
             {"Item", r["ITEM_ESTOQUE"].AsInteger()}});
    }
}

}  // namespace dms
