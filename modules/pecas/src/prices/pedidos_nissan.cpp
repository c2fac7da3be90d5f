// Purchase-order import from a client packet, and the invoiced parts written
// to the Nissan integrator's interface table.
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "dms/peca_server.h"
#include "dms/transport/pacote_dados.h"
#include "kdt/strings.h"

namespace dms {

namespace {

namespace pk = transport::pacote;

// The label of an order origin.
std::string RotuloOrigem(const std::string& origem) {
    // An unknown or empty origin comes back unchanged. The refusal message below asks for a label
    // only with N, D or A, because the import accepts parts of every origin for other values.
    if (origem == "N") return "NBA";
    if (origem == "D") return "DSH";
    if (origem == "A") return "NBA / DSH";
    return origem;
}

// ITC_PECAS identifiers: the largest plus one, drawn under one lock of the
// process per database so that two sessions never take the same number
// while the other's row is not yet committed; a number another server took
// first is refused by the key and drawn again.
std::mutex gItcPecasMutex;
// The last number used or found taken, by database name plus table. A new entry starts at 0. Read
// and write it only while holding gItcPecasMutex.
std::map<std::string, long long> gUltimoIdItcPecas;

}  // namespace

// Adds the packet's lines to an order and writes the outcome of each into its MENSAGEM field. A
// line that is refused does not stop the others, and the result is still true; false means that
// the transaction failed. Callers therefore need both the result and the messages. The checks of
// the packet and its columns run before the try, so their exceptions go to the caller.
bool TdmPecaServer::ImportaPedidoLayout1(int iPfEmpresa, int iPfRevenda, const std::string& sPfPedido,
                                         transport::Packet& oPfArquivo) {
    constexpr const char* kRotina = "ImportaPedidoLayout1";
    pk::Json& pacote = oPfArquivo.value;
    pk::ExigeRegistros(pacote, kRotina);
    // Positions are looked up once here and then used for each row, which avoids a search by name
    // per line.
    const int cItem = pk::CampoExigido(pacote, "ITEM", kRotina);
    const int cQuantidade = pk::CampoExigido(pacote, "QUANTIDADE", kRotina);
    const int cValor = pk::CampoExigido(pacote, "VALOR", kRotina);
    const int cDescricao = pk::CampoExigido(pacote, "DESCRICAO", kRotina);
    const int cMensagem = pk::CampoExigido(pacote, "MENSAGEM", kRotina);

    db::Connection& db = Db();
    // The order belongs to the branch in the parameters, while the permitted origin, the purchase
    // block and the part's origin are read for the session's branch. The 0 used without Aplicacao
    // reaches no query, because those reads need the Nissan mode, which needs Aplicacao.
    const int empresaSessao = Aplicacao ? Aplicacao->Empresa() : 0;
    const int revendaSessao = Aplicacao ? Aplicacao->Revenda() : 0;
    // The messages of the lines as the work leaves them; handed back even
    // when the import fails.
    pk::Json linhas = pacote["rows"];

    auto importa = [&] {
        // Starts from the packet's own rows, which stay untouched until the transaction has ended,
        // so a repeated run carries no messages over from an earlier one.
        linhas = pacote["rows"];
        bool reposicao = false;
        std::string origemPedido;
        if (Aplicacao && kdt::Trim(Aplicacao->Marca()) == "NISS") {
            // The Nissan mode needs both the brand "NISS" and the switch "S". A branch without a
            // parameter row has it off and skips the block, origin and position steps below.
            reposicao = kdt::Trim(db.Query("select UTILIZA_RIM_NISSAN from NIS_PARAMETRO where EMPRESA = :Empresa "
                                           "and REVENDA = :Revenda",
                                           {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}})
                                      .OptionalScalar<std::string>()
                                      .value_or("")) == "S";
            if (reposicao)
                origemPedido = kdt::Trim(db.Query("select ORIGEM_ITEM_PEDIDO from NIS_PARAMETRO where EMPRESA = "
                                                  ":Empresa and REVENDA = :Revenda",
                                                  {{"Empresa", empresaSessao}, {"Revenda", revendaSessao}})
                                             .OptionalScalar<std::string>()
                                             .value_or(""));
        }
        for (pk::Json& linha : linhas) {
            const std::string publico = kdt::Trim(pk::Texto(pk::Valor(linha, cItem)));
            // Turns the public part code of the file into the internal one. The inner join demands
            // that the part exists in the order's branch, not just in the company, since the
            // QTD_PEDIDA update below needs that row. If several parts share a public code, the
            // first row returned is taken.
            auto item = db.Query(
                              "select E.ITEM_ESTOQUE, E.DES_ITEM_ESTOQUE from PEC_ITEM_REVENDA V inner join "
                              "PEC_ITEM_ESTOQUE E on E.EMPRESA = V.EMPRESA and E.ITEM_ESTOQUE = V.ITEM_ESTOQUE "
                              "where V.EMPRESA = :Empresa and V.REVENDA = :Revenda and E.ITEM_ESTOQUE_PUB = :Item",
                              {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Item", publico}})
                            .FirstRow();
            if (!item) {
                pk::Grava(linha, cMensagem, "Item não cadastrado/movimentado na revenda.");
                // Nothing has been written for this line yet, so skipping it leaves no trace in
                // the order. The same holds for the two refusals below.
                continue;
            }
            const int codigo = (*item)["ITEM_ESTOQUE"].AsInteger();
            const std::string codigoTexto = std::to_string(codigo);
            int posicao = 0;
            if (reposicao) {
                const std::string bloqueio = kdt::Trim(
                    db.Query("select TIPO_BLOQUEIO from PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA = "
                             ":Revenda and ITEM_ESTOQUE = :Item",
                             {{"Empresa", empresaSessao}, {"Revenda", revendaSessao}, {"Item", codigo}})
                        .OptionalScalar<std::string>()
                        .value_or(""));
                // Only block type "M" refuses the line; other types and a missing row let it
                // through.
                if (bloqueio == "M") {
                    pk::Grava(
                        linha, cMensagem,
                        "Item " + codigoTexto + " bloqueado para compra.Não será possível incluir no pedido.\r\n");
                    continue;
                }
                const std::string origem = kdt::Trim(db.Query("select ORIGEM_NISSAN from NIS_ITEM_ESTOQUE where "
                                                              "EMPRESA = :Empresa and ITEM_ESTOQUE = :Item",
                                                              {{"Empresa", empresaSessao}, {"Item", codigo}})
                                                         .OptionalScalar<std::string>()
                                                         .value_or(""));
                // "N" admits NBA parts, "D" admits DSH parts and "A" admits either. A part without
                // a NIS_ITEM_ESTOQUE row has an empty origin and fails all three. The last
                // condition switches the check off for any other setting, including the empty one
                // of a branch without parameters.
                const bool aceito = (origemPedido == "N" && origem == "NBA") ||
                                    (origemPedido == "D" && origem == "DSH") ||
                                    (origemPedido == "A" && (origem == "NBA" || origem == "DSH")) ||
                                    (origemPedido != "N" && origemPedido != "D" && origemPedido != "A");
                if (!aceito) {
                    pk::Grava(linha, cMensagem,
                              "Item " + codigoTexto + " não é da Origem permitida para pedidos Nissan (" +
                                  RotuloOrigem(origemPedido) + "). O mesmo não sera considerado no pedido.\r\n");
                    continue;
                }
                // The next position is the number of lines already in the order plus one. The
                // count runs in the same transaction and sees the lines inserted by this import:
                // an order with 4 lines gets 5, then 6. Refused lines use up no position.
                posicao = db.Query(
                                "select count(*) from PEC_ITEM_PEDIDO where EMPRESA = :Empresa and REVENDA = "
                                ":Revenda and PEDIDO = :Pedido",
                                {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Pedido", sPfPedido}})
                              .Scalar<int>() +
                          1;
            }
            const double quantidade = pk::Numero(pk::Valor(linha, cQuantidade));
            db::Params p{{"Empresa", iPfEmpresa},    {"Revenda", iPfRevenda},
                         {"Pedido", sPfPedido},      {"Item", codigo},
                         {"Quantidade", quantidade}, {"Preco", pk::Numero(pk::Valor(linha, cValor))}};
            // The two inserts differ only in STATUS_PD001 and ORDEM_ITEM_PEDIDO, which are filled
            // in Nissan mode alone. A change to the common columns has to be made in both.
            if (reposicao) {
                p.Add("Ordem", posicao);
                db.Execute(
                    "insert into PEC_ITEM_PEDIDO (EMPRESA, REVENDA, PEDIDO, ITEM_ESTOQUE, QTDE_PEDIDA, "
                    "QTDE_BAIXADA, SITUACAO, QTDE_VINCULADA, QTDE_BO_TRANSPORTE, PRECO_UNITARIO, STATUS_PD001, "
                    "ORDEM_ITEM_PEDIDO) values (:Empresa, :Revenda, :Pedido, :Item, :Quantidade, 0, '0', 0, "
                    "0, :Preco, 'P', :Ordem)",
                    p);
            } else {
                db.Execute(
                    "insert into PEC_ITEM_PEDIDO (EMPRESA, REVENDA, PEDIDO, ITEM_ESTOQUE, QTDE_PEDIDA, "
                    "QTDE_BAIXADA, SITUACAO, QTDE_VINCULADA, QTDE_BO_TRANSPORTE, PRECO_UNITARIO) values "
                    "(:Empresa, :Revenda, :Pedido, :Item, :Quantidade, 0, '0', 0, 0, :Preco)",
                    p);
            }
            // Raises the branch's ordered quantity by the amount of the new line, in the same
            // transaction, so the two stay in step. The coalesce is needed because null plus 10
            // would be null in SQL; with it the result is 10.
            db.Execute(
                "update PEC_ITEM_REVENDA set QTD_PEDIDA = coalesce(QTD_PEDIDA, 0) + :Quantidade where EMPRESA "
                "= :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                {{"Quantidade", quantidade}, {"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Item", codigo}});
            pk::Grava(linha, cDescricao, (*item)["DES_ITEM_ESTOQUE"].AsString());
            // Set after both writes, so a line that was refused or raised an error never gets it
            // in this run.
            pk::Grava(linha, cMensagem, "OK");
        }
    };

    bool ok = true;
    try {
        // All accepted lines are stored together or not at all. When the caller already has a
        // transaction open, a savepoint keeps its earlier work out of the undo.
        db::RunInTransaction(db, importa, {.savepointInCallersTransaction = true});
    } catch (const std::exception& e) {
        RegistraErro("ImportaPedidoLayout1: " + std::string(e.what()), "udmPecaServer", e.what(), "",
                     "Erro ao executar a rotina [ImportaPedidoLayout1]");
        // The error is logged and not thrown again, so that the code below can still hand back the
        // messages.
        ok = false;
    }
    // Done on both paths. After a failure, lines handled before the error still say "OK" although
    // their inserts were undone, so the messages count only when the result is true.
    pacote["rows"] = std::move(linhas);
    return ok;
}

// Copies the parts of one invoice, with the stock available at that moment, into ITC_PECAS.
// Branches without the integration are left alone. Unlike the import above, a failure is logged
// and then thrown, so callers must be ready for an exception.
void TdmPecaServer::GravaMovPecasNissan(int pEmpresa, int pRevenda, int pNumeroNota, const std::string& pSerie,
                                        const std::string& pTransacao, int pContador) {
    db::Connection& db = Db();
    const std::string chaveBanco = (Aplicacao ? Aplicacao->DataBase() : std::string()) + "|ITC_PECAS";
    // Holds the text of the latest statement. It sits outside the try and is captured by
    // reference, so the handler logs the one that was running.
    std::string sql;
    try {
        sql = "select INTEGRA_SIN_PECA from NIS_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda";
        const std::string integra = kdt::Trim(
            db.Query(sql, {{"Empresa", pEmpresa}, {"Revenda", pRevenda}}).OptionalScalar<std::string>().value_or(""));
        // Leaves before a transaction is opened; a branch without a parameter row also ends here.
        if (integra != "S") return;

        auto grava = [&] {
            // DISPONIVEL is the book quantity less everything reserved or held: 20 booked with 3
            // in negotiation and 2 allocated gives 15. Each deduction has its own coalesce because
            // a single null would make the whole sum null. The rows come from the invoice lines,
            // so a part invoiced on two lines is written twice.
            sql =
                "select FMI.ITEM_ESTOQUE, PIE.ITEM_ESTOQUE_PUB, PIE.DES_ITEM_ESTOQUE, PIE.PRECO_PUBLICO_ATUAL, "
                "PIR.QTD_CONTABIL - (coalesce(PIR.QTD_NEGOCIACAO, 0) + coalesce(PIR.QTD_BOUTIQUE, 0) + "
                "coalesce(PIR.QTD_RES_OFICINA, 0) + coalesce(PIR.QTD_ALOCADA, 0) + coalesce(PIR.QTD_ORCADA, 0) + "
                "coalesce(PIR.QTD_LITIGIO, 0) + coalesce(PIR.QTD_TERCEIROS, 0) + coalesce(PIR.QTD_ORDEM, 0) + "
                "coalesce(PIR.QTD_CONFERENCIA, 0) + coalesce(PIR.QTD_FULFILLMENT, 0) + "
                "coalesce(PIR.QTD_NEGOCIACAO_FULFILLMEN, 0) + coalesce(PIR.QTD_COMPROMETIDA, 0)) as DISPONIVEL "
                "from FAT_MOVIMENTO_ITEM FMI inner join PEC_ITEM_REVENDA PIR on PIR.EMPRESA = FMI.EMPRESA and "
                "PIR.REVENDA = FMI.REVENDA and PIR.ITEM_ESTOQUE = FMI.ITEM_ESTOQUE inner join PEC_ITEM_ESTOQUE "
                "PIE on PIE.EMPRESA = FMI.EMPRESA and PIE.ITEM_ESTOQUE = FMI.ITEM_ESTOQUE where FMI.EMPRESA = "
                ":Empresa and FMI.REVENDA = :Revenda and FMI.NUMERO_NOTA_FISCAL = :Nota and "
                "FMI.SERIE_NOTA_FISCAL = :Serie and FMI.TIPO_TRANSACAO = :Transacao and FMI.CONTADOR = :Contador";
            const auto linhas = db.Query(sql, {{"Empresa", pEmpresa},
                                               {"Revenda", pRevenda},
                                               {"Nota", pNumeroNota},
                                               {"Serie", pSerie},
                                               {"Transacao", pTransacao},
                                               {"Contador", pContador}})
                                    .Rows();
            for (const db::Row& l : linhas) {
                // Each part gets up to five tries at a free number. The lock is taken inside the
                // loop and released between tries, so other sessions can go on.
                for (int tentativa = 1;; ++tentativa) {
                    // Must cover everything from reading the maximum to storing the last number.
                    // Otherwise two threads could both read 100 and insert 101. There is one mutex
                    // for all databases, though the numbers are kept per database.
                    std::lock_guard<std::mutex> lock(gItcPecasMutex);
                    sql = "select max(ID_PECA) from ITC_PECAS";
                    const long long maior = db.Query(sql).OptionalScalar<long long>().value_or(0);
                    // A reference into the map, so the assignments below update the shared entry.
                    // Taking the larger of both values covers rows that the query cannot see yet:
                    // with a maximum of 100 and 103 last used here, the next is 104. If another
                    // server has reached 110, it is 111. An empty table and a new entry give 1.
                    long long& ultimo = gUltimoIdItcPecas[chaveBanco];
                    const long long id = std::max(maior, ultimo) + 1;
                    sql =
                        "insert into ITC_PECAS (ID_PECA, PARTNUMBER, DESCRICAO, QUANTIDADE, VAL_PECA, TIPO, "
                        "PECA_DMS) values (:Id, :PartNumber, :Descricao, :Quantidade, :Valor, 'E', :Peca)";
                    try {
                        db.Execute(sql, {{"Id", id},
                                         {"PartNumber", l["ITEM_ESTOQUE_PUB"].AsString()},
                                         {"Descricao", l["DES_ITEM_ESTOQUE"].AsString()},
                                         {"Quantidade", l["DISPONIVEL"].AsFloat()},
                                         {"Valor", l["PRECO_PUBLICO_ATUAL"].AsFloat()},
                                         {"Peca", l["ITEM_ESTOQUE"].AsInteger()}});
                        // Recorded once the insert has succeeded. A later rollback does not take
                        // it back, so the numbers can have gaps but this process does not hand one
                        // out twice.
                        ultimo = id;
                        break;
                    } catch (const db::DbError& e) {
                        // Only a duplicate key or a conflict is worth another number. Other
                        // errors, and the fifth failure, leave the loop and end the run.
                        if (!(e.IsUniqueViolation() || e.IsConflict()) || tentativa >= 5) throw;
                        // Without this step the next try could choose the same number, because the
                        // other server's row may still be invisible to the maximum. If 101 is
                        // refused while the maximum stays 100, the next try uses 102.
                        ultimo = id;  // taken by another server: go past it
                    }
                }
            }
        };
        // A repeated run reads the invoice again and draws new numbers, since the map keeps those
        // of the run that was undone. The parts of the invoice appear together or not at all.
        db::RunInTransaction(db, grava,
                             {.retryConflictsFor = std::chrono::seconds(15), .savepointInCallersTransaction = true});
    } catch (const std::exception& e) {
        RegistraErro("GravaMovPecasNissan: " + std::string(e.what()), "udmPecaServer", e.what(), sql,
                     "Erro ao executar a rotina [GravaMovPecasNissan]");
        // Names the invoice for the user and keeps the cause in the text; the type of the original
        // exception is lost, so callers cannot tell a database error from others.
        throw std::runtime_error("Erro ao gravar as peças da nota " + std::to_string(pNumeroNota) +
                                 " na interface Nissan: " + e.what());
    }
}

}  // namespace dms
