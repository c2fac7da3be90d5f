// The posting of a simple-billing invoice: its goods travel as free-description
// lines, so only the items' future-delivery (entry) or future-sale (exit)
// quantity moves, in the direction the client gives.
#include <chrono>
#include <string>

#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "dms/peca_server.h"
#include "kdt/strings.h"
#include "postagem_nf.h"

namespace dms {

namespace {

// Needed only when the caller already has a transaction open.
constexpr const char* kSavepointSimplesFatura = "SP_NOTA_SIMPLES_FATURA";

// Number and counter come as text; anything else than a number is refused.
std::int64_t Numero(const std::string& texto, const char* nome) {
    // stoll stops at the first character that is no digit, so "12/3" would pass as 12; comparing
    // the characters used with the trimmed length refuses it. Blanks around the number are
    // accepted.
    const std::string t = kdt::Trim(texto);
    std::size_t fim = 0;
    long long v = 0;
    try {
        v = std::stoll(t, &fim);
    } catch (...) {
        // Covers text without digits and numbers too large alike. An empty text also ends with fim
        // equal to its size, 0, which is why it has a test of its own below.
        fim = 0;
    }
    if (t.empty() || fim != t.size()) throw std::runtime_error(std::string(nome) + " inválido: [" + texto + "].");
    return v;
}

}  // namespace

// Reports failure by returning false with the text in sPbMensagemTran, not by throwing standard
// exceptions to the caller. The connection argument is ignored: the work runs on Db(). PSinal
// alone gives the direction.
bool TdmPecaServer::TransacionaNotaSimplesFatura(db::Connection*, int Empresa, int Revenda,
                                                 const std::string& NotaFiscal, const std::string& SerieNotaFiscal,
                                                 const std::string& Transacao, const std::string& Contador,
                                                 const std::string&, const std::string&, const std::string&,
                                                 const std::string& PSinal, transport::Callback*) {
    // Emptied first, so that after a success no message of an earlier call remains.
    sPbMensagemTran.clear();
    // Lives outside the try because the handler at the end still needs the commands when p is
    // already gone.
    std::string comandos[3];
    try {
        db::Connection& conexao = Db();
        // Held in a lambda since both transaction cases below run it. It builds its PostagemNF
        // anew on each run, so a repeated attempt starts clear of the one before.
        auto executa = [&] {
            postagem::PostagemNF p(*this);
            p.comando = comandos;
            const std::string sinal = kdt::Trim(PSinal);
            // Tested before anything is read or written; an empty sign is refused too.
            if (sinal != "+" && sinal != "-")
                throw std::runtime_error("Sinal inválido para a movimentação da nota de simples faturamento: [" +
                                         PSinal + "]. Use \"+\" ou \"-\".");
            const db::Params chave{{"Empresa", Empresa},
                                   {"Revenda", Revenda},
                                   {"NotaFiscal", Numero(NotaFiscal, "Número da nota fiscal")},
                                   {"Serie", SerieNotaFiscal},
                                   {"Transacao", Transacao},
                                   {"Contador", Numero(Contador, "Contador da nota fiscal")}};
            // One row for each item code: lines of 2 and 3 of the same code come as 5 and move the
            // item once. The inner select turns the public code into the stock item and gives null
            // when there is none. Both flags belong to the header, so they are equal on all rows.
            const std::vector<db::Row> linhas =
                postagem::Le(p, 0,
                             "select FTT.TIPO, FTT.SUBTIPO_TRANSACAO, sum(FMDL.QUANTIDADE) QUANTIDADE, "
                             "(select PIE.ITEM_ESTOQUE from PEC_ITEM_ESTOQUE PIE where PIE.EMPRESA = FMDL.EMPRESA "
                             "and PIE.ITEM_ESTOQUE_PUB = FMDL.CODIGO_ITEM) ITEM_ESTOQUE, "
                             "FMC.NF_SIMPLES_FATURA, FMC.NF_SIMPLES_FAT_SAI "
                             "from FAT_MOVIMENTO_CAPA FMC "
                             "join FAT_MOVIMENTO_DESC_LIVRE FMDL on FMDL.EMPRESA = FMC.EMPRESA and "
                             "FMDL.REVENDA = FMC.REVENDA and FMDL.NUMERO_NOTA_FISCAL = FMC.NUMERO_NOTA_FISCAL and "
                             "FMDL.SERIE_NOTA_FISCAL = FMC.SERIE_NOTA_FISCAL and "
                             "FMDL.TIPO_TRANSACAO = FMC.TIPO_TRANSACAO and FMDL.CONTADOR = FMC.CONTADOR "
                             "join FAT_TIPO_TRANSACAO FTT on FTT.EMPRESA = FMC.EMPRESA and "
                             "FTT.TIPO_TRANSACAO = FMC.TIPO_TRANSACAO "
                             "where FMC.EMPRESA = :Empresa and FMC.REVENDA = :Revenda and "
                             "FMC.NUMERO_NOTA_FISCAL = :NotaFiscal and FMC.SERIE_NOTA_FISCAL = :Serie and "
                             "FMC.TIPO_TRANSACAO = :Transacao and FMC.CONTADOR = :Contador "
                             "group by FMDL.EMPRESA, FTT.TIPO, FTT.SUBTIPO_TRANSACAO, FMDL.CODIGO_ITEM, "
                             "FMC.NF_SIMPLES_FATURA, FMC.NF_SIMPLES_FAT_SAI",
                             chave)
                    .Rows();
            for (const db::Row& r : linhas) {
                std::string coluna;
                // The first flag wins if both are set, and with neither the row is skipped.
                if (postagem::Texto(r, "NF_SIMPLES_FATURA") == "S")
                    coluna = "QTD_ENTREGA_FUTURA";
                else if (postagem::Texto(r, "NF_SIMPLES_FAT_SAI") == "S")
                    coluna = "QTD_VENDA_FUTURA";
                // A code that names no stock item of the company moves nothing.
                if (coluna.empty() || r["ITEM_ESTOQUE"].IsNull()) continue;
                const double q = r["QUANTIDADE"].AsFloat();
                // A quantity of 5 with "-" becomes a delta of -5, so one statement serves both
                // directions.
                const db::Params item{{"Empresa", Empresa},
                                      {"Revenda", Revenda},
                                      {"Item", r["ITEM_ESTOQUE"].AsInteger()},
                                      {"Delta", sinal == "+" ? q : -q}};
                // The column name is joined into the text because SQL cannot bind a name; it can
                // only be one of the two literals chosen above.
                const std::string where = " where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item";
                postagem::Grava(
                    p, 1, "update PEC_ITEM_REVENDA set " + coluna + " = coalesce(" + coluna + ", 0) + :Delta" + where,
                    item);
                // Must follow the move: a result below 0.01, negative ones included, is brought to
                // 0. Taking 5 from 3 leaves 0 and not -2, so a later "+" of 5 gives 5.
                postagem::Grava(p, 1,
                                "update PEC_ITEM_REVENDA set " + coluna + " = 0" + where + " and coalesce(" + coluna +
                                    ", 0) < 0.01",
                                {{"Empresa", Empresa}, {"Revenda", Revenda}, {"Item", r["ITEM_ESTOQUE"].AsInteger()}});
            }
        };
        // The transaction belongs to the caller. A savepoint lets a failure undo this invoice's
        // moves only, and commit or rollback of the rest stays with the caller.
        if (conexao.InTransaction()) {
            conexao.Savepoint(kSavepointSimplesFatura);
            try {
                executa();
                conexao.ReleaseSavepoint(kSavepointSimplesFatura);
            } catch (...) {
                // An error while undoing is swallowed so that the first one, which tells the
                // cause, is what the rethrow carries to the outer handler.
                try {
                    conexao.RollbackToSavepoint(kSavepointSimplesFatura);
                    conexao.ReleaseSavepoint(kSavepointSimplesFatura);
                } catch (...) {
                }
                throw;
            }
        } else {
            // With no transaction open it runs in one of its own, where conflicts may be retried
            // for up to 30 seconds. The case above has no retry, because the caller's earlier work
            // cannot be repeated from here.
            db::RunInTransaction(conexao, executa, {.retryConflictsFor = std::chrono::seconds(30)});
        }
        return true;
    } catch (const std::exception& e) {
        // The user gets the text of the error, while the commands go to the failure dump.
        sPbMensagemTran = e.what();
        postagem::GravaDumpFalha("cdsTrNF01: " + comandos[0] + "\r\n" + "sdsTrNF02: " + comandos[1]);
        return false;
    }
}

}  // namespace dms
