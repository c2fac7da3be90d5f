// Undoing a return when the return invoice is cancelled: the titles its
// return records reduced are reopened (ordinary mode), or the source
// invoice's titles get back what the automatic return took off them, up to
// the return's value (automatic-return mode).
#include <cmath>
#include <exception>
#include <string>

#include "../caixa/caixa_comum.h"
#include "cancelamento_comum.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_financeira_server.h"

namespace dms {

using caixa::Arredonda2;
using cancelamento::ChaveTitulo;
using cancelamento::Executa;
using cancelamento::Falha;
using cancelamento::kChaveTitulo;
using titulos::Num;
using titulos::Txt;

// Reads the operation's return records into memory, sets the status of each title they name, and
// deletes the records last, since they are the only source of the titles' keys. The status depends
// on the remaining payments alone, so a title with two return records is updated twice with the
// same result. Each title has its own try, so one that fails is flagged and logged while the
// others still go through.
void TdmIntegracaoFinanceiraServer::EstornaDevolucoesOperacao(int Empresa, int Revenda,
                                                              const std::string& /*BancoDados*/, int Operacao) {
    db::Connection& conexao = Db();
    const db::Params daOperacao{{"Empresa", Empresa}, {"Revenda", Revenda}, {"Operacao", Operacao}};
    std::vector<db::Row> devolucoes;
    try {
        devolucoes = conexao
                         .Query(
                             "select EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO from FIN_DEVOLUCAO where "
                             "EMPRESA = :Empresa and REVENDA = :Revenda and OPERACAO = :Operacao "
                             "order by TIPO, TITULO, DUPLICATA, NRO_DEVOLUCAO",
                             daOperacao)
                         .Rows();
    } catch (const std::exception& e) {
        Falha(*this, "EstornaDevolucoesOperacao", e, "", "Erro ao ler as devoluções da operação.");
    }

    // Each title reduced is open again, or partly paid by its payments.
    for (const db::Row& d : devolucoes) {
        // The key comes from the return record, not from the arguments, and serves both the
        // payment sum and the update.
        const db::Params chave{{"Empresa", d["EMPRESA"]},     {"Revenda", d["REVENDA"]}, {"Titulo", d["TITULO"]},
                               {"Duplicata", d["DUPLICATA"]}, {"Cliente", d["CLIENTE"]}, {"Tipo", d["TIPO"]}};
        // Built outside the try so that the handler can still log the statement.
        const std::string sql =
            "update FIN_TITULO set STATUS = :Status, DTA_ULTIMA_ALTERACAO = :Hoje where " + std::string(kChaveTitulo);
        try {
            // The sum over no rows is null, which value_or turns into 0, so a title without
            // payments counts as unpaid.
            const double pago =
                conexao
                    .Query("select sum(VAL_PAGAMENTO) from FIN_TITULO_PAGAMENTO where " + std::string(kChaveTitulo),
                           chave)
                    .OptionalScalar<double>()
                    .value_or(0);
            db::Params p = chave;
            // With 30.00 still paid the title becomes PP, with nothing paid EM. The floor drops
            // the fraction of DataAtual, leaving the whole day.
            p.Add("Status", pago > 0 ? "PP" : "EM").Add("Hoje", db::Value::Date(std::floor(DataAtual)));
            conexao.Execute(sql, p);
        } catch (const std::exception& e) {
            Falha(*this, "EstornaDevolucoesOperacao", e, sql, "Erro ao reabrir o título devolvido.");
        }
    }

    Executa(*this, "EstornaDevolucoesOperacao",
            "delete from FIN_DEVOLUCAO where EMPRESA = :Empresa and REVENDA = :Revenda and OPERACAO = :Operacao",
            daOperacao, "Erro ao excluir as devoluções da operação.");
}

// Adds up the titles marked to go with a return whose payment condition is not an automatic-return
// one. The outer join with coalesce keeps titles that have no matching condition, which count as
// not automatic. There is no handler here, so a failed query throws to the caller.
double TdmIntegracaoFinanceiraServer::SomaTitulosExcluiDevolucao(int Empresa, int Revenda, int FatOperacao) {
    const double soma = Db().Query(
                                "select sum(T.VAL_TITULO) from FIN_TITULO T left outer join FAT_CONDICAO_PAGAMENTO C "
                                "on C.EMPRESA = T.EMPRESA and C.CONDICAO = T.CONDICAO where T.EMPRESA = :Empresa and "
                                "T.REVENDA = :Revenda and T.FATOPERACAO = :FatOperacao and "
                                "coalesce(C.DEVOLUCAO_AUTOMATICA, 'N') <> 'S' and T.EXCLUI_TITULO_NA_DEVOLUCAO = 'S'",
                                {{"Empresa", Empresa}, {"Revenda", Revenda}, {"FatOperacao", FatOperacao}})
                            .OptionalScalar<double>()
                            .value_or(0);
    // No matching title, or a negative sum, gives 0, so the caller then keeps the return's own
    // value as the limit.
    return soma > 0 ? soma : 0;
}

// Gives the current title of cdsTitulosLancados back its returns, oldest number first, until the
// running total A1 reaches T, then works out its status from what is left. A1 belongs to the
// caller and carries over from title to title, so the limit holds for the whole invoice rather
// than for each title.
void TdmIntegracaoFinanceiraServer::EstornaDevolucoesTituloOrigem(int Empresa, int Revenda,
                                                                  const std::string& /*BancoDados*/, double T,
                                                                  double& A1) {
    db::Connection& conexao = Db();
    const CopiaMemoria& titulo = cdsTitulosLancados;
    // The title's own key for reading; Empresa and Revenda for writing.
    const db::Params propria = ChaveTitulo(titulo, titulo.Inteiro("EMPRESA"), titulo.Inteiro("REVENDA"));
    const db::Params chave = ChaveTitulo(titulo, Empresa, Revenda);
    const std::string where = std::string(" where ") + kChaveTitulo;
    const std::string rotina = "EstornaDevolucoesTituloOrigem";

    try {
        cdsDevolucoes.Abre(conexao,
                           "select VAL_DEVOLUCAO, NRO_DEVOLUCAO from FIN_DEVOLUCAO" + where + " order by NRO_DEVOLUCAO",
                           propria);
    } catch (const std::exception& e) {
        Falha(*this, rotina, e, "", "Erro ao ler as devoluções do título.");
        return;
    }
    // A title without returns keeps its status and leaves A1 as it was.
    if (cdsDevolucoes.IsEmpty()) return;

    // Executa does not throw but sets Erro, so the loop condition is what stops the remaining rows
    // after a failed statement.
    for (cdsDevolucoes.First(); !cdsDevolucoes.Eof() && !Erro; cdsDevolucoes.Next()) {
        const double valor = Num(cdsDevolucoes, "VAL_DEVOLUCAO");
        // What may still be restored, rounded to cents so that leftovers of double arithmetic do
        // not pass for an amount.
        const double resta = Arredonda2(T - A1);
        if (resta > 0) {
            db::Params p = chave;
            p.Add("Numero", cdsDevolucoes.Campo("NRO_DEVOLUCAO"));
            std::string sql;
            // A return larger than the rest is only reduced; one that fits is deleted whole. With
            // T 100, A1 70 and a return of 50, the rest is 30 and the record stays with 20.
            if (Arredonda2(valor) > resta) {
                sql = "update FIN_DEVOLUCAO set VAL_DEVOLUCAO = :Valor" + where + " and NRO_DEVOLUCAO = :Numero";
                p.Add("Valor", Arredonda2(valor - resta));
            } else {
                sql = "delete from FIN_DEVOLUCAO" + where + " and NRO_DEVOLUCAO = :Numero";
            }
            Executa(*this, rotina, sql, p, "Erro ao estornar a devolução do título.");
        }
        // The full value is added even when the record was only reduced. In the case above A1
        // becomes 120, the rest turns negative, and later rows and titles are left alone.
        A1 += valor;
    }

    const std::string status = "update FIN_TITULO set STATUS = :Status, DTA_ULTIMA_ALTERACAO = :Hoje" + where;
    try {
        const double pago =
            Arredonda2(conexao.Query("select sum(VAL_PAGAMENTO) from FIN_TITULO_PAGAMENTO" + where, propria)
                           .OptionalScalar<double>()
                           .value_or(0));
        // Summed after the loop, so it sees the returns as just reduced or deleted.
        const double devolvido =
            Arredonda2(conexao.Query("select sum(VAL_DEVOLUCAO) from FIN_DEVOLUCAO" + where, propria)
                           .OptionalScalar<double>()
                           .value_or(0));
        // A payable advance moves the running total back by twice its value.
        if (Txt(titulo, "TIPO") == "AD" && Txt(titulo, "PAGAR_RECEBER") == "P") A1 -= 2 * Num(titulo, "VAL_TITULO");
        const double valorTitulo = Num(titulo, "VAL_TITULO");
        // Anything up to 0.004 counts as zero, being less than a cent. For a title of 100: paid 30
        // and returned 70 gives PT, paid 30 and returned 0 gives PP, paid 0 and returned 20 gives
        // EM.
        const char* novo = valorTitulo - (pago + devolvido) <= 0.004 ? "PT" : pago <= 0.004 ? "EM" : "PP";
        db::Params p = chave;
        p.Add("Status", novo).Add("Hoje", db::Value::Date(std::floor(DataAtual)));
        conexao.Execute(status, p);
    } catch (const std::exception& e) {
        Falha(*this, rotina, e, status, "Erro ao atualizar a situação do título.");
    }
}

// Does for payments of charging kind P what EstornaDevolucoesTituloOrigem does for returns, with
// A2 as its own running total. Payments are deleted whole or left as they are, never reduced, and
// the title's status is written again after each one.
void TdmIntegracaoFinanceiraServer::EstornaPagamentosPorConta(int Empresa, int Revenda,
                                                              const std::string& /*BancoDados*/, double T, double& A2) {
    db::Connection& conexao = Db();
    const CopiaMemoria& titulo = cdsTitulosLancados;
    const db::Params chave = ChaveTitulo(titulo, Empresa, Revenda);
    const std::string where = std::string(" where ") + kChaveTitulo;
    const std::string rotina = "EstornaPagamentosPorConta";

    try {
        cdsPagamentoPorConta.Abre(conexao,
                                  "select VAL_PAGAMENTO, NRO_PAGAMENTO from FIN_TITULO_PAGAMENTO" + where +
                                      " and TIPO_COBRANCA = 'P' order by NRO_PAGAMENTO",
                                  ChaveTitulo(titulo, titulo.Inteiro("EMPRESA"), titulo.Inteiro("REVENDA")));
    } catch (const std::exception& e) {
        Falha(*this, rotina, e, "", "Erro ao ler os pagamentos por conta do título.");
        return;
    }
    if (cdsPagamentoPorConta.IsEmpty()) return;

    for (cdsPagamentoPorConta.First(); !cdsPagamentoPorConta.Eof() && !Erro; cdsPagamentoPorConta.Next()) {
        const double valor = Num(cdsPagamentoPorConta, "VAL_PAGAMENTO");
        const double resta = Arredonda2(T - A2);
        // Holds the statement in hand, declared outside the try so that the handler logs the one
        // last prepared.
        std::string sql;
        try {
            // A payment that fits in what is left to restore is undone.
            if (Arredonda2(valor) <= resta) {
                sql = "delete from FIN_TITULO_PAGAMENTO" + where +
                      " and NRO_PAGAMENTO = :Numero and "
                      "TIPO_COBRANCA = 'P'";
                db::Params p = chave;
                p.Add("Numero", cdsPagamentoPorConta.Campo("NRO_PAGAMENTO"));
                conexao.Execute(sql, p);
            }
            // A payment that did not fit counts too. With T 100 and payments of 60 and 50, the
            // first is deleted, the second stays, and A2 ends at 110, which closes the restoring.
            A2 += valor;

            sql = "update FIN_TITULO set STATUS = :Status, DTA_ULTIMA_ALTERACAO = :Hoje" + where;
            // Read after the delete and without the charging kind, so other payments of the title
            // also keep it at PP.
            const double pago =
                Arredonda2(conexao.Query("select sum(VAL_PAGAMENTO) from FIN_TITULO_PAGAMENTO" + where, chave)
                               .OptionalScalar<double>()
                               .value_or(0));
            db::Params p = chave;
            p.Add("Status", pago > 0.004 ? "PP" : "EM").Add("Hoje", db::Value::Date(std::floor(DataAtual)));
            conexao.Execute(sql, p);
        } catch (const std::exception& e) {
            Falha(*this, rotina, e, sql, "Erro ao estornar o pagamento por conta do título.");
        }
    }
}

void TdmIntegracaoFinanceiraServer::RestauraTitulosNotaOrigem(int Empresa, int Revenda, const std::string& BancoDados) {
    // 1. What to restore: the return's value, or the marked titles' when larger.
    cdsInformacaoNota.First();
    // The value and the source invoice's number are taken now because cdsInformacaoNota is read
    // again below for the source invoice.
    double T = Num(cdsInformacaoNota, "TOT_NOTA_FISCAL");
    const int origem = cdsInformacaoNota.Inteiro("FATOPERACAO_ORIGINAL");
    const double E = SomaTitulosExcluiDevolucao(Empresa, Revenda, origem);
    // The larger amount wins: a return of 80 against marked titles of 100 gives a limit of 100.
    if (E > T) T = E;
    // Two separate totals, so returns and payments on account are each measured against the full
    // T.
    double A1 = 0;
    double A2 = 0;

    // 2.-3. The source invoice and its titles.
    if (!CarregaInformacaoNota(Empresa, Revenda, origem, "")) return;
    cdsInformacaoNota.First();
    // The titles are found by the source invoice's OPERACAO, so its data must be loaded first; if
    // either load reports false, nothing is restored.
    if (!CarregaTitulosLancados(Empresa, Revenda, cdsInformacaoNota.Inteiro("OPERACAO"), -1, "", "", "")) return;

    // 4. The titles a return takes off, cash entries aside.
    for (cdsTitulosLancados.First(); !cdsTitulosLancados.Eof() && !Erro; cdsTitulosLancados.Next()) {
        if (Txt(cdsTitulosLancados, "TIPO") == "CX" || Txt(cdsTitulosLancados, "EXCLUI_TITULO_NA_DEVOLUCAO") != "S")
            continue;
        // Both calls work on the list's current row, so neither may move its cursor. Each is
        // skipped once its own total has reached T.
        if (T > A1) EstornaDevolucoesTituloOrigem(Empresa, Revenda, BancoDados, T, A1);
        if (T > A2) EstornaPagamentosPorConta(Empresa, Revenda, BancoDados, T, A2);
    }
}

}  // namespace dms
