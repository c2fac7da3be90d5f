// Pending parts received against purchase orders: the received quantity of
// an item on an order is handed to the service orders and counter
// attendances that wait for it, and the order link of VOLV branches.
#include <cctype>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../posting/pendencias_comum.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/peca_server.h"
#include "dms/server_interface.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

using pendencias::Consulta;
using pendencias::Executa;

namespace pendencias {

// Shares the quantity received for an item on a purchase order among the pending rows that wait
// for it, and moves the matching stock counters, request lines and counter-sale lines. Each
// pending row is routed by its contact's origin and by whether the contact or service order is
// already closed. A second method gives an order number to pending rows that have none; the
// sharing selects rows by that number, so a row must carry it to be served. The helpers at the top
// reduce a parameter set to the names an SQL text mentions and write lines to the server log.
db::Params SoUsados(std::string_view sql, const db::Params& params) {
    auto maiuscula = [](std::string_view t) {
        std::string r(t);
        for (char& ch : r) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return r;
    };
    // Both the SQL and the names are compared in upper case, so a parameter "Empresa" is also
    // found as ":EMPRESA".
    const std::string texto = maiuscula(sql);
    db::Params r;
    for (const db::NamedParam& p : params) {
        const std::string marca = ":" + maiuscula(p.name);
        // The search goes on after a rejected hit. Looking for ":LANC" in ":LANCSOL, :LANC", the
        // first hit is only the start of a longer name and the second one counts.
        for (std::size_t at = texto.find(marca); at != std::string::npos; at = texto.find(marca, at + 1)) {
            const std::size_t fim = at + marca.size();
            // A name ends at the end of the text or before a character that is neither a letter, a
            // digit nor an underscore. Without this test "Item" would be taken as used by
            // ":Item_Estoque".
            const bool inteiro =
                fim >= texto.size() || !(std::isalnum(static_cast<unsigned char>(texto[fim])) || texto[fim] == '_');
            if (inteiro) {
                // The name keeps its original spelling, and the break adds it once even if the SQL
                // mentions it several times.
                r.Add(p.name, p.value);
                break;
            }
        }
    }
    return r;
}

// Without a server interface the text is dropped silently, so callers can use this inside an error
// handler.
void LinhaLog(const std::string& rotina, const std::string& texto) {
    if (TdmServerInterface* si = dmServerInterface()) si->LogRoutineError(rotina, texto);
}

}  // namespace pendencias

namespace {

using pendencias::Arred2;
using pendencias::Igual;
using pendencias::Maior;
// Quantities are floating-point, so differences up to this size are treated as rounding residue. A
// remainder of 0.001 counts as nothing left.
constexpr double kTol = 0.002;

}  // namespace

// Returns false when no row waits for the item on this order, and true once the rows have been
// gone through, even if the quantity ran out early. The data rows are keyed by the company and
// branch passed in, while the scheduling check and the numbering of service-order lines use the
// session's. The last flag controls whether the commitment held for a pending row is released in
// the origin branches; the other updates do not depend on it.
bool TdmPecaServer::AtualizaItemPendente(int iPfEmpresa, int iPfRevenda, int iPfCodigoItem,
                                         const std::string& sPfPedido, double dPfQuantidade,
                                         bool bPfComprometeItemPendente) {
    db::Connection& c = Db();
    const int empSessao = Aplicacao->Empresa();
    const int revSessao = Aplicacao->Revenda();
    const std::string marca = Aplicacao->Marca();
    // Dropping the fraction removes the time of day, so the dates written to the pending rows are
    // whole days.
    const db::Value dataProc = db::Value::Date(std::floor(Aplicacao->DataProcessamento()));

    // The waiting rows, oldest contact first (the order in which the arrival
    // notices share the received quantity).
    const std::vector<db::Row> linhas =
        Consulta(c,
                 "select PP.CONTATO, PP.NRO_OS, PP.CONTADOR, PP.NRO_SOLICITACAO, PP.NRO_LANCAMENTO, "
                 "PP.STATUS_PROVIDENCIA, PP.QUANTIDADE "
                 "from OFI_PECA_PENDENTE PP "
                 "left join CAC_CONTATO CC on CC.EMPRESA = PP.EMPRESA and CC.REVENDA = PP.REVENDA "
                 "and CC.CONTATO = PP.CONTATO "
                 "where PP.EMPRESA = :Empresa and PP.REVENDA = :Revenda and PP.PEDIDO = :Pedido "
                 "and PP.ITEM_ESTOQUE = :Item and PP.STATUS_PROVIDENCIA in ('5', '6') "
                 "order by CC.DTA_CONTATO, PP.CONTATO, PP.CONTADOR",
                 {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Pedido", sPfPedido}, {"Item", iPfCodigoItem}})
            .Rows();
    // Leaves before any update and before a trace is started.
    if (linhas.empty()) return false;

    // The trace grows in memory during the whole run and is posted once at the end; a run that
    // leaves early does not post it.
    std::string trace =
        fmt::format("INICIO AtualizaItemPendente DO ITEM: [{}]\n{}\n", iPfCodigoItem, std::string(60, '='));
    // Every update goes through this lambda so that its title and SQL enter the trace before it
    // runs. The SQL appears with parameter names, not values; the figures of the row are traced
    // separately in the loop.
    auto executa = [&](const std::string& titulo, const std::string& sql, const db::Params& params) {
        trace += titulo + "\nSQL: " + kdt::RetiraEspacosExtras(sql) + "\n";
        return Executa(c, sql, params);
    };

    // What arrived is handed out row by row: no row takes more than is left.
    double restante = dPfQuantidade;
    // With 10 received and rows waiting for 4, 8 and 5, the first takes 4, the second takes the
    // remaining 6, and the third is not touched.
    for (const db::Row& r : linhas) {
        // The tolerance keeps a rounding residue from serving another row with practically
        // nothing.
        if (restante < kTol) break;
        const int contato = r.Get<int>("CONTATO");
        const int nroOS = r.Get<int>("NRO_OS");
        const int contador = r.Get<int>("CONTADOR");
        const int nroSol = r.Get<int>("NRO_SOLICITACAO");
        const int nroLanc = r.Get<int>("NRO_LANCAMENTO");
        const std::string status = r.Get<std::string>("STATUS_PROVIDENCIA");
        const double qtdLinha = r.Get<double>("QUANTIDADE");
        // The row's share is the smaller of what it waits for and what is left. The row's full
        // quantity is kept apart, because the commitment releases for open contacts use it instead
        // of the share.
        const double q = qtdLinha > restante ? restante : qtdLinha;
        restante -= q;

        trace += fmt::format(
            "CONTATO: [{}]\nNRO_OS: [{}]\nCONTADOR: [{}]\nNRO_SOLICITACAO: [{}]\nNRO_LANCAMENTO: [{}]\n"
            "STATUS_PROVIDENCIA: [{}]\nQUANTIDADE PEDIDA: [{}]\nQUANTIDADE DA NOTA: [{}]\n"
            "QUANTIDADE PEDIDA É MAIOR QUE A QUANTIDADE DA NOTA ? [{}]\n",
            contato, nroOS, contador, nroSol, nroLanc, status, qtdLinha, q, qtdLinha > q ? "SIM" : "NÃO");

        // For this brand, a contact without a service order is checked for a scheduled workshop
        // attendance. Dates up to 1899-12-31 count as not scheduled.
        if (marca == "ZUMA" && nroOS == 0) {
            auto agendado = Consulta(c,
                                     "select CONTATO from OFI_ATENDIMENTO where EMPRESA = :Empresa and "
                                     "REVENDA = :Revenda and CONTATO = :Contato and ORIGEM = 'O' and "
                                     "DTA_AGENDAMENTO is not null and DTA_AGENDAMENTO > :Zero",
                                     {{"Empresa", empSessao},
                                      {"Revenda", revSessao},
                                      {"Contato", contato},
                                      {"Zero", db::Value::DateTime(kdt::EncodeDate(1899, 12, 31))}})
                                .FirstRow();
            // This ends the whole call, not just the row: later rows are not visited, while
            // updates already run for earlier rows are not undone here.
            if (agendado && (*agendado).Get<int>("CONTATO") > 0) return false;
        }

        // The counter is part of the key, since one contact can have several pending rows for the
        // same item. Updates that need more values add them to a copy.
        const db::Params chavePend{{"Empresa", iPfEmpresa},
                                   {"Revenda", iPfRevenda},
                                   {"Item", iPfCodigoItem},
                                   {"Contato", contato},
                                   {"Contador", contador}};
        auto contatoRow = Consulta(c,
                                   "select SITUACAO, ORIGEM from CAC_CONTATO where EMPRESA = :Empresa and "
                                   "REVENDA = :Revenda and CONTATO = :Contato",
                                   {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Contato", contato}})
                              .FirstRow();
        // A missing contact row is treated as not closed and leaves the origin empty, so neither
        // the 'O' nor the 'P' branch runs for it.
        const bool contatoFechado = contatoRow && (*contatoRow).Get<std::string>("SITUACAO") == "F";
        const std::string origem = contatoRow ? (*contatoRow).Get<std::string>("ORIGEM") : std::string();
        // Identifies the item's stock row in the branch; each statement extends a copy with its
        // own values.
        const db::Params chaveItem{{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Item", iPfCodigoItem}};

        // Origin 'O' is the service-order path: the part goes to a workshop request and, when
        // there is an order number, to that order's lines.
        if (origem == "O") {
            // Reads the request line with its prices, service type and salesperson before any
            // update, so the allocated quantity used below is the one before this receipt.
            auto sol = Consulta(c,
                                "select OPS.VAL_DESCONTO, OPS.PER_DESCONTO, OPS.VAL_UNITARIO, OPS.TIPO_DESCONTO, "
                                "OPS.QUANTIDADE, OPS.QTD_ALOCADA, coalesce(OPS.INDTOT, 1) as INDTOT, "
                                "OSO.TIPO_SERVICO, OAT.VENDEDOR "
                                "from OFI_PECA_SOLICITADA OPS "
                                "join OFI_SOLICITACAO OSO on OSO.EMPRESA = OPS.EMPRESA and OSO.REVENDA = OPS.REVENDA "
                                "and OSO.CONTATO = OPS.CONTATO and OSO.SOLICITACAO = OPS.NRO_SOLICITACAO "
                                "join OFI_ATENDIMENTO OAT on OAT.EMPRESA = OPS.EMPRESA and OAT.REVENDA = OPS.REVENDA "
                                "and OAT.CONTATO = OPS.CONTATO "
                                "where OPS.EMPRESA = :Empresa and OPS.REVENDA = :Revenda and OPS.CONTATO = :Contato "
                                "and OPS.NRO_SOLICITACAO = :Sol and OPS.NRO_LANCAMENTO = :Lanc",
                                {{"Empresa", iPfEmpresa},
                                 {"Revenda", iPfRevenda},
                                 {"Contato", contato},
                                 {"Sol", nroSol},
                                 {"Lanc", nroLanc}})
                           .FirstRow();
            // When the request line is not found, both quantities count as 0, which leads to the
            // first-allocation path below.
            const double solicitada = sol ? (*sol).Get<double>("QUANTIDADE") : 0.0;
            const double alocada = sol ? (*sol).Get<double>("QTD_ALOCADA") : 0.0;

            // A service order counts as closed as soon as its overall status is above '1'. Only if
            // this and the contact's status leave it open is the finer check by service type made.
            bool osFechada = Consulta(c,
                                      "select count(*) from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and "
                                      "REVENDA = :Revenda and NRO_OS = :OS and SITUACAO_OS > '1'",
                                      {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"OS", nroOS}})
                                 .Scalar<int>() > 0;
            if (!osFechada && !contatoFechado) {
                auto servico =
                    Consulta(c,
                             "select OSO.TIPO_SERVICO_OS, OS.SERVICO_EXTERNO, OS.SERVICO_INTERNO, OS.SERVICO_REVISAO, "
                             "OS.SERVICO_GARANTIA, OS.SERVICO_PMS_SCANIA "
                             "from OFI_SOLICITACAO OSO join OFI_ORDEM_SERVICO OS on OS.EMPRESA = OSO.EMPRESA "
                             "and OS.REVENDA = OSO.REVENDA and OS.CONTATO = OSO.CONTATO "
                             "where OSO.EMPRESA = :Empresa and OSO.REVENDA = :Revenda and OSO.CONTATO = :Contato "
                             "and OSO.SOLICITACAO = :Sol",
                             {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Contato", contato}, {"Sol", nroSol}})
                        .FirstRow();
                if (servico) {
                    const std::string tipo = (*servico).Get<std::string>("TIPO_SERVICO_OS");
                    // A service order can be closed for one type of service while still open for
                    // another, so only the column of this request's own type matters. Type 'E'
                    // with SERVICO_EXTERNO at 2 is closed, whatever SERVICO_INTERNO holds. Type
                    // 'C' is considered only for the brand "SCA".
                    auto acima = [&](const char* col) { return (*servico).Get<int>(col) > 1; };
                    osFechada =
                        (tipo == "E" && acima("SERVICO_EXTERNO")) || (tipo == "I" && acima("SERVICO_INTERNO")) ||
                        (tipo == "R" && acima("SERVICO_REVISAO")) || (tipo == "G" && acima("SERVICO_GARANTIA")) ||
                        (marca == "SCA" && tipo == "C" && acima("SERVICO_PMS_SCANIA"));
                }
            }

            // The part can no longer be used on the job, so the request and the order lines stay
            // as they are, and only the commitment and the pending row change.
            if (osFechada || contatoFechado) {
                // Only the share received now is taken off the commitment: a row waiting for 8
                // that got 6 lowers it by 6.
                if (bPfComprometeItemPendente)
                    executa("DIMINUI A QUANTIDADE COMPROMETIDA, POIS O ITEM VOLTARÁ PARA O ESTOQUE",
                            "update PEC_ITEM_REVENDA set QTD_COMPROMETIDA = coalesce(QTD_COMPROMETIDA, 0) - :Q "
                            "where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                            {{"Q", q}, {"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Item", iPfCodigoItem}});
                // Status '8' marks a row finished without being delivered to its request. The
                // condition on '5' means a row read in status '6' is not changed by this
                // statement.
                executa("FINALIZA O ITEM PENDENTE (ORDEM DE SERVIÇO OU CONTATO ENCERRADO)",
                        "update OFI_PECA_PENDENTE set DTA_ULT_ALT = :Data, DTA_CONCLUSAO = :Data, "
                        "STATUS_PROVIDENCIA = '8' where EMPRESA = :Empresa and REVENDA = :Revenda and "
                        "ITEM_ESTOQUE = :Item and CONTATO = :Contato and CONTADOR = :Contador and "
                        "STATUS_PROVIDENCIA = '5'",
                        db::Params(chavePend).Add("Data", dataProc));
            } else {
                // True when something was allocated before and the request is still short: 10
                // requested with 4 allocated is a top-up, while 10 with 0 is a first allocation.
                // The difference decides between adding to an existing order line and inserting a
                // new one.
                const bool parcial = Maior(alocada, 0.0, kTol) && Maior(solicitada, alocada, kTol);
                if (parcial) {
                    executa("ATUALIZA O ITEM NA OFI_PECA_SOLICITADA DE FORMA PARCIAL ",
                            "update OFI_PECA_SOLICITADA set QTD_ALOCADA = coalesce(QTD_ALOCADA, 0) + :Q "
                            "where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and "
                            "ITEM_ESTOQUE = :Item and SITUACAO in (2, 9)",
                            {{"Q", q},
                             {"Empresa", iPfEmpresa},
                             {"Revenda", iPfRevenda},
                             {"Contato", contato},
                             {"Item", iPfCodigoItem}});
                    // Without a service order there is no order line or picking row to raise, and
                    // the request line alone records the receipt.
                    if (nroOS > 0) {
                        // Kept without the quantity so that the same keys serve both the update
                        // and the lookup after it.
                        const db::Params chaveOS{{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Contato", contato},
                                                 {"Item", iPfCodigoItem}, {"Sol", nroSol},         {"Lanc", nroLanc}};
                        executa("ATUALIZA A QUANTIDADE NA OFI_PECA_OS ",
                                "update OFI_PECA_OS set QUANTIDADE = coalesce(QUANTIDADE, 0) + :Q where "
                                "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and "
                                "ITEM_ESTOQUE = :Item and NRO_SOLICITACAO = :Sol and NRO_LANCAMENTO_SOL = :Lanc",
                                db::Params(chaveOS).Add("Q", q));
                        // The picking table is keyed by the order line's own number, which differs
                        // from the request's line number held in the pending row, so it has to be
                        // read first.
                        auto lanc = Consulta(c,
                                             "select NRO_LANCAMENTO from OFI_PECA_OS where EMPRESA = :Empresa and "
                                             "REVENDA = :Revenda and CONTATO = :Contato and ITEM_ESTOQUE = :Item and "
                                             "NRO_SOLICITACAO = :Sol and NRO_LANCAMENTO_SOL = :Lanc",
                                             chaveOS)
                                        .OptionalScalar<int>();
                        // With no order line found, or a number of 0, the picking row is left
                        // alone.
                        if (lanc && *lanc > 0)
                            executa("ATUALIZA A QUANTIDADE NA PEC_ROMANEIO ",
                                    "update PEC_ROMANEIO set QUANTIDADE = coalesce(QUANTIDADE, 0) + :Q where "
                                    "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and "
                                    "ITEM_ESTOQUE = :Item and NRO_LANCAMENTO = :Lanc",
                                    {{"Q", q},
                                     {"Empresa", iPfEmpresa},
                                     {"Revenda", iPfRevenda},
                                     {"Contato", contato},
                                     {"Item", iPfCodigoItem},
                                     {"Lanc", *lanc}});
                    }
                } else {
                    // The first allocation also moves the request line from status 4 to 2. A later
                    // receipt then finds it among statuses 2 and 9, which the top-up update
                    // accepts.
                    executa("ATUALIZA O ITEM NA OFI_PECA_SOLICITADA ",
                            "update OFI_PECA_SOLICITADA set SITUACAO = 2, QTD_ALOCADA = coalesce(QTD_ALOCADA, 0) + :Q "
                            "where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and "
                            "ITEM_ESTOQUE = :Item and SITUACAO = 4",
                            {{"Q", q},
                             {"Empresa", iPfEmpresa},
                             {"Revenda", iPfRevenda},
                             {"Contato", contato},
                             {"Item", iPfCodigoItem}});
                    if (nroOS > 0) {
                        // The new line number is drawn for this table and order number before the
                        // insert that uses it.
                        const int lancamento = dmGeralServer->BuscaProximoNumeroTran(
                            &c, empSessao, revSessao, "OFI_PECA_OS", std::to_string(nroOS), 1);
                        // Creates the order line with only the share received, taking price,
                        // discount, service type and salesperson from the request. If the request
                        // was not found these go in as nulls and INDTOT as 1. Later receipts raise
                        // this line through the top-up path.
                        executa("INSERE O ITEM NA OFI_PECA_OS ",
                                "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, "
                                "NRO_SOLICITACAO, NRO_LANCAMENTO_SOL, ITEM_ESTOQUE, VENDEDOR, TIPO_SERVICO, "
                                "QUANTIDADE, VAL_DESCONTO, PER_DESCONTO, VAL_UNITARIO, TIPO_DESCONTO, "
                                "TIPO_LANCAMENTO, SITUACAO, INDTOT) values (:Empresa, :Revenda, :OS, :Lanc, "
                                ":Contato, :Sol, :LancSol, :Item, :Vendedor, :TipoServico, :Q, :ValDesc, :PerDesc, "
                                ":ValUnit, :TipoDesc, 1, 'A', :IndTot)",
                                {{"Empresa", iPfEmpresa},
                                 {"Revenda", iPfRevenda},
                                 {"OS", nroOS},
                                 {"Lanc", lancamento},
                                 {"Contato", contato},
                                 {"Sol", nroSol},
                                 {"LancSol", nroLanc},
                                 {"Item", iPfCodigoItem},
                                 {"Vendedor", sol ? (*sol)["VENDEDOR"] : db::Value()},
                                 {"TipoServico", sol ? (*sol)["TIPO_SERVICO"] : db::Value()},
                                 {"Q", q},
                                 {"ValDesc", sol ? (*sol)["VAL_DESCONTO"] : db::Value()},
                                 {"PerDesc", sol ? (*sol)["PER_DESCONTO"] : db::Value()},
                                 {"ValUnit", sol ? (*sol)["VAL_UNITARIO"] : db::Value()},
                                 {"TipoDesc", sol ? (*sol)["TIPO_DESCONTO"] : db::Value()},
                                 {"IndTot", sol ? (*sol).Get<int>("INDTOT") : 1}});
                    }
                }
                // The receipt completes the request: the commitment of the
                // pending row is released.
                const double total = Arred2(alocada + q);
                // With 10 requested and 4 allocated before, a share of 6 makes 10 and releases the
                // commitment; a share of 3 makes 7 and does not. A total above the request
                // releases it only for a row in status '5'.
                const bool libera = bPfComprometeItemPendente && (Igual(total, solicitada, kTol) ||
                                                                  (Maior(total, solicitada, kTol) && status == "5"));
                // Chooses the stock counter that takes the share: a top-up raises QTD_ALOCADA,
                // while a first allocation raises QTD_ORCADA.
                const bool somaAlocada = Maior(alocada, 0.0, kTol) && Maior(solicitada, alocada, kTol);
                // One statement both releases the commitment and adds the share. When nothing is
                // to be released it subtracts 0, so the SQL keeps the same parameters either way.
                // A release takes the row's full quantity, not just the share.
                executa(somaAlocada ? "ATUALIZA QTD_ALOCADA NA PEC_ITEM_REVENDA"
                                    : "ATUALIZA QTD_ORCADA NA PEC_ITEM_REVENDA",
                        std::string("update PEC_ITEM_REVENDA set QTD_COMPROMETIDA = coalesce(QTD_COMPROMETIDA, 0) - "
                                    ":Libera, ") +
                            (somaAlocada ? "QTD_ALOCADA = coalesce(QTD_ALOCADA, 0) + :Q "
                                         : "QTD_ORCADA = coalesce(QTD_ORCADA, 0) + :Q ") +
                            "where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                        db::Params(chaveItem).Add("Libera", libera ? qtdLinha : 0.0).Add("Q", q));
                // Status '7' marks a row whose part went to its request, as opposed to the '8'
                // used for closed orders and contacts.
                executa("FINALIZA O ITEM PENDENTE",
                        "update OFI_PECA_PENDENTE set DTA_ULT_ALT = :Data, DTA_CONCLUSAO = :Data, "
                        "STATUS_PROVIDENCIA = '7' where EMPRESA = :Empresa and REVENDA = :Revenda and "
                        "ITEM_ESTOQUE = :Item and CONTATO = :Contato and CONTADOR = :Contador and "
                        "STATUS_PROVIDENCIA = '5'",
                        db::Params(chavePend).Add("Data", dataProc));
            }
        } else if (origem == "P") {
            // On the counter-sale path only the contact's own status decides; there is no service
            // order to check.
            if (contatoFechado) {
                // Returns just the received share to free stock, as in the closed case of the
                // service path.
                if (bPfComprometeItemPendente)
                    executa("DIMINUI A QUANTIDADE COMPROMETIDA, POIS O ITEM VOLTARÁ PARA O ESTOQUE",
                            "update PEC_ITEM_REVENDA set QTD_COMPROMETIDA = coalesce(QTD_COMPROMETIDA, 0) - :Q "
                            "where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                            db::Params(chaveItem).Add("Q", q));
                // The row keeps its own quantity (what the attendance waited for).
                executa("FINALIZA O ITEM PENDENTE (ATENDIMENTO ENCERRADO)",
                        "update OFI_PECA_PENDENTE set DTA_ULT_ALT = :Data, DTA_CONCLUSAO = :Data, "
                        "STATUS_PROVIDENCIA = '8' where EMPRESA = :Empresa and REVENDA = :Revenda and "
                        "ITEM_ESTOQUE = :Item and CONTATO = :Contato and CONTADOR = :Contador and "
                        "STATUS_PROVIDENCIA = '5'",
                        db::Params(chavePend).Add("Data", dataProc));
            } else {
                // The pending row's line number is the ORDEM of the counter-sale line, which tells
                // apart repeated lines of one item in the same attendance. A line that is not
                // found counts as 0 sold and 0 committed.
                auto balcao = Consulta(c,
                                       "select QUANTIDADE, QTDE_COMPROMETIDA from PEC_PECA_BALCAO where "
                                       "EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item and "
                                       "ORDEM = :Ordem and ATENDE_BALCAO = :Contato",
                                       db::Params(chaveItem).Add("Ordem", nroLanc).Add("Contato", contato))
                                  .FirstRow();
                const double qtdBalcao = balcao ? (*balcao).Get<double>("QUANTIDADE") : 0.0;
                const double comprometida = balcao ? (*balcao).Get<double>("QTDE_COMPROMETIDA") : 0.0;
                const double total = Arred2(comprometida + q);
                // A line of 10 with 4 already committed is completed by a share of 6, and the
                // pending row's full quantity then leaves the stock commitment. A total above the
                // line releases it only in status '5'.
                if (bPfComprometeItemPendente &&
                    (Igual(total, qtdBalcao, kTol) || (Maior(total, qtdBalcao, kTol) && status == "5")))
                    executa("DIMINUI A QUANTIDADE COMPROMETIDA DO ITEM PENDENTE",
                            "update PEC_ITEM_REVENDA set QTD_COMPROMETIDA = coalesce(QTD_COMPROMETIDA, 0) - :Q "
                            "where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                            db::Params(chaveItem).Add("Q", qtdLinha));
                // Shared by the two updates of the counter-sale line, which must hit the same row.
                const db::Params chaveBalcao = db::Params(chaveItem).Add("Ordem", nroLanc).Add("Contato", contato);
                // From here on the received share is held by the counter-sale line itself, so the
                // total tested above had to be worked out from the value read before this update.
                executa("COMPROMETE O ITEM NA PEC_PECA_BALCAO",
                        "update PEC_PECA_BALCAO set COMPROMETIDO = 'S', QTDE_COMPROMETIDA = "
                        "coalesce(QTDE_COMPROMETIDA, 0) + :Q where EMPRESA = :Empresa and REVENDA = :Revenda and "
                        "ITEM_ESTOQUE = :Item and ORDEM = :Ordem and ATENDE_BALCAO = :Contato",
                        db::Params(chaveBalcao).Add("Q", q));
                // Availability is asked for after the commitment updates and before QTD_NEGOCIACAO
                // changes, on the same connection. Moving the call can change the figure stored on
                // the line.
                const double disponivel = dmGeralServer->MovimentaItem(&c, iPfEmpresa, iPfRevenda, iPfCodigoItem,
                                                                       "DISPONIVEL", "BALCAO", 0, true);
                // The line total is recomputed in the same update from the unit price and the full
                // quantity sold, not the share: 5 pieces at 20 give 100.
                executa("ATUALIZA A QUANTIDADE DISPONÍVEL NA PEC_PECA_BALCAO",
                        "update PEC_PECA_BALCAO set QTDE_DISPONIVEL = :Disp, VAL_TOTAL = VAL_UNITARIO * QUANTIDADE "
                        "where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item and "
                        "ORDEM = :Ordem and ATENDE_BALCAO = :Contato",
                        db::Params(chaveBalcao).Add("Disp", disponivel));
                executa("FINALIZA O ITEM PENDENTE",
                        "update OFI_PECA_PENDENTE set DTA_ULT_ALT = :Data, DTA_CONCLUSAO = :Data, "
                        "STATUS_PROVIDENCIA = '7' where EMPRESA = :Empresa and REVENDA = :Revenda and "
                        "ITEM_ESTOQUE = :Item and CONTATO = :Contato and CONTADOR = :Contador and "
                        "STATUS_PROVIDENCIA = '5'",
                        db::Params(chavePend).Add("Data", dataProc));
                // The share now counts as under negotiation in stock; for the brand "CUMI" the
                // block below takes the same amount off again.
                executa("ATUALIZA QTD_NEGOCIACAO NA PEC_ITEM_REVENDA",
                        "update PEC_ITEM_REVENDA set QTD_NEGOCIACAO = coalesce(QTD_NEGOCIACAO, 0) + :Q "
                        "where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                        db::Params(chaveItem).Add("Q", q));
            }
        }

        // This block stands outside the origin branches, so it also runs for closed contacts. It
        // carries the receipt over to the manufacturer's order linked to the attendance.
        if (marca == "CUMI") {
            auto atend = Consulta(c,
                                  "select PEDIDO_PARTNET, PEDIDO_CUMPAS from OFI_ATENDIMENTO where EMPRESA = :Empresa "
                                  "and REVENDA = :Revenda and CONTATO = :Contato",
                                  {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Contato", contato}})
                             .FirstRow();
            // A table name cannot be bound as a parameter, so it is joined into the SQL; its value
            // comes only from the two literals below.
            std::string tabela;
            db::Value pedidoCum;
            if (atend) {
                if (!(*atend)["PEDIDO_PARTNET"].IsNull() && !(*atend).Get<std::string>("PEDIDO_PARTNET").empty()) {
                    tabela = "CUM_PARTNET";
                    pedidoCum = (*atend)["PEDIDO_PARTNET"];
                }
                // Tested last, so this order wins when the attendance has both numbers filled in.
                if (!(*atend)["PEDIDO_CUMPAS"].IsNull() && !(*atend).Get<std::string>("PEDIDO_CUMPAS").empty()) {
                    tabela = "CUM_CUMPAS_PEDIDO_ITENS";
                    pedidoCum = (*atend)["PEDIDO_CUMPAS"];
                }
            }
            // Without a linked order the rest of the block is skipped for this row, including the
            // removal of the counter-sale line, and the loop goes on to the next one.
            if (tabela.empty()) continue;
            const db::Params chaveCum{
                {"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Pedido", pedidoCum}, {"Item", iPfCodigoItem}};
            // Both tables share these key columns, so one condition text fits either. The leading
            // space separates it from the text it is appended to.
            const std::string onde =
                " where EMPRESA = :Empresa and REVENDA = :Revenda and PEDIDO = :Pedido and "
                "ITEM_ESTOQUE_CUMMINS = :Item";
            auto bo = Consulta(c, "select QUANTIDADE_BO from " + tabela + onde, chaveCum).FirstRow();
            // The item is not on the linked order, so there is no backorder to settle and nothing
            // more is done for this row.
            if (!bo) continue;
            // A backorder of 10 with a share of 6 leaves 4 and the item stays in 'B'; a share of
            // 10 or more leaves nothing and the item becomes 'S'.
            const double resto = (*bo).Get<double>("QUANTIDADE_BO") - q;
            // Both outcomes clear the outgoing invoice and picking references of the item. The
            // text ends in a comma because more assignments always follow it.
            const std::string libera =
                "NUMERO_NOTA_SAIDA = null, SERIE_NOTA_SAIDA = null, TIPO_TRANSACAO_SAIDA = null, CONTADOR_SAIDA = "
                "null, ORDEM_NOTA_SAIDA = null, ROMANEIO_AUTO_GERADO = null, CONTATO_ROMANEIO = null, ROMANEIO = "
                "null, ";
            // The selection grows by the backorder as it stood, not by the share, and the
            // backorder is zeroed in the same statement. In standard SQL the right-hand sides read
            // the old values, so a selection of 0, a backorder of 10 and nothing served give 10.
            if (resto <= 0)
                executa("ATUALIZA O PEDIDO CUMMINS (ATENDIDO)",
                        "update " + tabela + " set " + libera +
                            "QTD_SELECAO = coalesce(QTD_SELECAO, 0) + coalesce(QUANTIDADE_BO, 0) - "
                            "coalesce(QTD_ATENDIDA, 0), QUANTIDADE_BO = 0, SITUACAO_ITEM = 'S'" +
                            onde,
                        chaveCum);
            else
                executa("ATUALIZA O PEDIDO CUMMINS (BACKORDER)",
                        "update " + tabela + " set " + libera +
                            "QTD_SELECAO = coalesce(QTD_SELECAO, 0) + :Q - coalesce(QTD_ATENDIDA, 0), "
                            "QUANTIDADE_BO = :Resto, SITUACAO_ITEM = 'B'" +
                            onde,
                        db::Params(chaveCum).Add("Q", q).Add("Resto", resto));
            // Subtracting what was already served can go below zero: 2 selected plus 3 received
            // minus 8 served is -3, which becomes 0 here.
            executa("ZERA QTD_SELECAO NEGATIVA",
                    "update " + tabela + " set QTD_SELECAO = 0" + onde + " and QTD_SELECAO < 0", chaveCum);
            const std::string ondeItem = " where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item";
            // Moves the share out of negotiation. The condition skips rows where the counter is
            // null, zero or negative.
            executa("ATUALIZA QTD_NEGOCIACAO NA PEC_ITEM_REVENDA",
                    "update PEC_ITEM_REVENDA set QTD_NEGOCIACAO = QTD_NEGOCIACAO - :Q" + ondeItem +
                        " and QTD_NEGOCIACAO > 0",
                    db::Params(chaveItem).Add("Q", q));
            // A share larger than the counter leaves it negative, as in 2 - 6 = -4, and this
            // brings it back to 0.
            executa("ZERA QTD_NEGOCIACAO NEGATIVA",
                    "update PEC_ITEM_REVENDA set QTD_NEGOCIACAO = 0" + ondeItem + " and QTD_NEGOCIACAO < 0", chaveItem);
            // The same share is now held as committed stock, whatever the caller's commitment flag
            // says.
            executa("ATUALIZA QTD_COMPROMETIDA NA PEC_ITEM_REVENDA",
                    "update PEC_ITEM_REVENDA set QTD_COMPROMETIDA = coalesce(QTD_COMPROMETIDA, 0) + :Q" + ondeItem,
                    db::Params(chaveItem).Add("Q", q));
            // Covers a counter that was already so far below zero that adding the share did not
            // bring it up to 0.
            executa("ZERA QTD_COMPROMETIDA NEGATIVA",
                    "update PEC_ITEM_REVENDA set QTD_COMPROMETIDA = 0" + ondeItem + " and QTD_COMPROMETIDA < 0",
                    chaveItem);
            // Called while the counter-sale lines still exist, since the next statement deletes
            // them.
            ArquivaPecaBalcao(iPfEmpresa, iPfCodigoItem, std::to_string(contato), iPfRevenda);
            // The key has no ORDEM, so every line of this item in the attendance goes.
            executa("EXCLUI O ITEM DA PEC_PECA_BALCAO",
                    "delete from PEC_PECA_BALCAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                    "ATENDE_BALCAO = :Contato and ITEM_ESTOQUE = :Item",
                    db::Params(chaveItem).Add("Contato", contato));
            // Counts the item's lines on the purchase order that still have a pending row in one
            // of these statuses, for any contact and not just this one. The pending row was
            // updated earlier in the loop, so a row moved to '7' or '8' no longer counts here.
            const int aindaPendente =
                Consulta(
                    c,
                    "select count(*) from PEC_ITEM_PEDIDO IP where IP.EMPRESA = :Empresa and IP.REVENDA = :Revenda "
                    "and IP.PEDIDO = :Pedido and IP.ITEM_ESTOQUE = :Item and exists (select 1 from "
                    "OFI_PECA_PENDENTE PP where PP.EMPRESA = IP.EMPRESA and PP.REVENDA = IP.REVENDA and "
                    "PP.PEDIDO = IP.PEDIDO and PP.ITEM_ESTOQUE = IP.ITEM_ESTOQUE and "
                    "PP.STATUS_PROVIDENCIA in ('0', '2', '3', '5'))",
                    db::Params(chaveItem).Add("Pedido", sPfPedido))
                    .Scalar<int>();
            // The attendance is set to status 9 only once nobody waits for this item on the order;
            // other items of the attendance are not looked at.
            if (aindaPendente == 0)
                executa("FINALIZA O ATENDIMENTO",
                        "update OFI_ATENDIMENTO set SITUACAO = 9 where EMPRESA = :Empresa and REVENDA = :Revenda "
                        "and CONTATO = :Contato",
                        {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Contato", contato}});
        }
    }
    trace += fmt::format("FIM AtualizaItemPendente DO ITEM: [{}]", iPfCodigoItem);
    // The application log is a trace: a failed post is written to the server
    // log and never fails the update.
    try {
        // Posted after the loop, so one entry holds the whole run. The handler takes exceptions
        // derived from std::exception; others would still reach the caller.
        dmGeralServer->GravaSisLogAsync(iPfEmpresa, iPfRevenda, Aplicacao->Usuario(), 7, 5, 6, trace);
    } catch (const std::exception& e) {
        pendencias::LinhaLog("GravaSisLogAsync", std::string("registro de aplicação não enviado: ") + e.what());
    }
    return true;
}

// Works on rows that have no order number but whose contact has a purchase-order record for the
// item, oldest inclusion first. It uses the session's company and branch throughout, and also
// records that branch as the one owning the order.
void TdmPecaServer::AtualizaPedidoVolvo(int iPvCodItem, const std::string& sPvPedido, double dPfQuantidade) {
    db::Connection& c = Db();
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();
    const std::vector<db::Row> linhas =
        Consulta(c,
                 "select PP.CONTATO, PP.QUANTIDADE, PP.EMPRESA, PP.REVENDA, PP.ITEM_ESTOQUE, PP.DTA_INCLUSAO "
                 "from OFI_PECA_PENDENTE PP where PP.EMPRESA = :Empresa and PP.REVENDA = :Revenda and "
                 "PP.ITEM_ESTOQUE = :Item and PP.PEDIDO is null and PP.STATUS_PROVIDENCIA in ('3', '6') and "
                 "exists (select 1 from PEC_PECA_ORDEM_COMPRA OC where OC.EMPRESA = PP.EMPRESA and "
                 "OC.REVENDA = PP.REVENDA and OC.CONTATO = PP.CONTATO and OC.ITEM_ESTOQUE = PP.ITEM_ESTOQUE) "
                 "order by PP.DTA_INCLUSAO",
                 {{"Empresa", empresa}, {"Revenda", revenda}, {"Item", iPvCodItem}})
            .Rows();
    // Here the quantity only decides how many rows get linked; no stock counter changes. With 10
    // received and rows of 4, 8 and 5, the first leaves 6, the second leaves -2, and the third
    // stays without an order.
    double restante = dPfQuantidade;
    for (const db::Row& r : linhas) {
        // A row that is only partly covered is still linked whole, because the test looks at what
        // was left before it.
        if (restante <= 0) break;
        try {
            // Only the link is written; the status and quantity of the pending row stay as they
            // were.
            Executa(c,
                    "update OFI_PECA_PENDENTE set PEDIDO = :Pedido, REVENDA_PEDIDO = :Revenda where "
                    "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and ITEM_ESTOQUE = :Item",
                    {{"Pedido", sPvPedido},
                     {"Revenda", revenda},
                     {"Empresa", empresa},
                     {"Contato", r.Get<int>("CONTATO")},
                     {"Item", iPvCodItem}});
        } catch (...) {
            // The posting that called this fails with the error: a pending
            // row left without its order would never be served.
            bPvErro = true;
            throw;
        }
        // Deducts the row's full quantity, and only after its update went through, so the
        // remainder can end below zero.
        restante -= r.Get<double>("QUANTIDADE");
    }
}

}  // namespace dms
