/*
 * Changes and closes an item's stock in a branch so that concurrent callers can't work from a
 * stale balance. Both operations take their connection from Conexao, run their body through
 * Atomico and begin with TravaSaldo, so reading, checking and writing all happen under the row's
 * lock. They end with RegistraMovimento in the same transaction, which ties the log to the balance
 * it describes. A refusal is thrown from inside that body. MovimentaItem keeps its message and
 * rethrows, while LancaEncerramentoItem keeps it and answers false.
 */
#include "rzpecas01/ddm_pecas_bd.h"

#include <chrono>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace rzpecas01 {

using dms::db::Connection;
using dms::db::DbError;

namespace {

// Half of the smallest step, 0.0001, so a difference below it is floating-point noise and not a
// real quantity. kValorMinimo is likewise half a cent.
constexpr double kQtdMinima = 0.00005;  // quantities carry 4 decimals
constexpr double kValorMinimo = 0.005;  // values carry 2 decimals
// How long a move retries when it meets a concurrent move of the item.
constexpr int kEsperaConflitos = 15;

std::string Num(double v, int decimals) { return kdt::FormatFloat(decimals == 2 ? "0.00" : "0.####", v); }

// Runs `work` atomically: inside the caller's open transaction, or in one of
// its own that it commits (rolled back when work raises). A move that lost a
// race for the item's row (or created the item's branch row at the same
// moment as another) runs again, under a savepoint inside the caller's
// transaction; a refusal never does.
template <class R>
R Atomico(Connection& c, const std::function<R()>& work) {
    // Because work may run more than once, it must keep its state in its own locals and reread the
    // balance on each run. When two first entries collide, the loser's next run finds the row the
    // winner created.
    return dms::db::RunInTransaction(c, work,
                                     {.retryConflictsFor = std::chrono::seconds(kEsperaConflitos),
                                      .retryUniqueViolations = true,
                                      .retryInCallersTransaction = true});
}

// One reading of the item's branch row, valid only while its lock is held. Available stock isn't
// stored: it is quantidade less orcada.
struct Saldo {
    double quantidade = 0;  // QTD_CONTABIL
    double orcada = 0;      // QTD_ORCADA
    double valor = 0;       // VAL_ESTOQUE
    double precoCusto = 0;  // PRECO_CUSTO
};

}  // namespace

// Only hands the objects over. An existing binding keeps its old pointer until SetaSQLConnection
// runs again, so this call must come first. The connection is not owned here.
void TddmPecasBD::AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, Connection* conexao) {
    aplicacao_ = std::move(aplicacao);
    conexao_ = conexao;
}

void TddmPecasBD::SetaSQLConnection() { vinculada_ = conexao_; }
void TddmPecasBD::LimpaSQLConnection() { vinculada_ = nullptr; }

// Drops the binding, the connection pointer and this object's share of the application. Any later
// operation fails until the object is handed a connection and bound again.
void TddmPecasBD::FinalizaDM() {
    LimpaSQLConnection();
    conexao_ = nullptr;
    aplicacao_.reset();
}

// The binding is required even when the caller passes a connection of its own; that one then takes
// precedence over the bound one.
Connection& TddmPecasBD::Conexao(Connection* conexao) {
    if (!vinculada_) throw DbError("TddmPecasBD: nenhuma conexão vinculada.");
    return conexao ? *conexao : *vinculada_;
}

namespace {

// Locks the item's branch row until the transaction ends (concurrent
// movements of the item wait) and reads its balance; false without a row.
bool TravaSaldo(Connection& c, int empresa, int filial, int item, Saldo& saldo) {
    const dms::db::Params chave{{"Empresa", empresa}, {"Revenda", filial}, {"Item", item}};
    const std::string where = " where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item";
    // Assigning the column to itself changes nothing, but it takes the row's write lock, and the
    // affected count tells whether the row exists. The lock must come before the select: a balance
    // read earlier could be changed by another movement before it was used.
    if (c.Execute("update PEC_ITEM_REVENDA set QTD_CONTABIL = QTD_CONTABIL" + where, chave) == 0) return false;
    const auto row = c.Query(
                          "select coalesce(QTD_CONTABIL, 0), coalesce(QTD_ORCADA, 0), coalesce(VAL_ESTOQUE, 0), "
                          "coalesce(PRECO_CUSTO, 0) from PEC_ITEM_REVENDA" +
                              where,
                          chave)
                         .FirstRow();
    if (!row) return false;
    saldo.quantidade = (*row)[0].AsFloat();
    saldo.orcada = (*row)[1].AsFloat();
    saldo.valor = (*row)[2].AsFloat();
    saldo.precoCusto = (*row)[3].AsFloat();
    return true;
}

// One entry of the movement log. The defaults describe a stock move; a closing sets tipo to 'E'
// and leaves quantidade and valor at 0.
struct Movimento {
    char tipo = 'M';
    std::string campo, opcao;
    double quantidade = 0, valor = 0;
    Saldo antes, depois;
};

// Must run in the transaction that changed the balance, so that neither is kept without the other.
// The quantity columns follow the field that moved: budgeted for "ORCADA", accounting for
// everything else, closings included. OPCAO is cut to 20 characters.
void RegistraMovimento(Connection& c, int usuario, int empresa, int filial, int item, const Movimento& m) {
    const bool orcada = m.campo == "ORCADA";
    c.Execute(
        "insert into PEC_MOVIMENTO_ESTOQUE (EMPRESA, REVENDA, ITEM_ESTOQUE, DTA_MOVIMENTO, TIPO, CAMPO, OPCAO, "
        "QUANTIDADE, VALOR, QTD_ANTERIOR, QTD_POSTERIOR, VAL_ANTERIOR, VAL_POSTERIOR, USUARIO) values (:Empresa, "
        ":Revenda, :Item, CURRENT_TIMESTAMP, :Tipo, :Campo, :Opcao, :Quantidade, :Valor, :QtdAnterior, "
        ":QtdPosterior, :ValAnterior, :ValPosterior, :Usuario)",
        {{"Empresa", empresa},
         {"Revenda", filial},
         {"Item", item},
         {"Tipo", std::string(1, m.tipo)},
         {"Campo", m.campo},
         {"Opcao", kdt::Copy(m.opcao, 1, 20)},
         {"Quantidade", m.quantidade},
         {"Valor", m.valor},
         {"QtdAnterior", orcada ? m.antes.orcada : m.antes.quantidade},
         {"QtdPosterior", orcada ? m.depois.orcada : m.depois.quantidade},
         {"ValAnterior", m.antes.valor},
         {"ValPosterior", m.depois.valor},
         {"Usuario", usuario}});
}

}  // namespace

// Validates the arguments, locks the balance, checks the move against it, then writes the new
// balance and its log entry. Both fields respect the same limit: the budgeted quantity may not
// exceed the accounting one.
double TddmPecasBD::MovimentaItem(Connection* conexao, int empresa, int revenda, int codigoInterno,
                                  const std::string& campo, const std::string& opcao, double quantidade,
                                  bool usaTransacao) {
    mensagemErro_.clear();
    Connection& c = Conexao(conexao);
    const int usuario = aplicacao_ ? aplicacao_->Usuario() : 0;
    const std::string nomeCampo = kdt::UpperCase(kdt::Trim(campo));
    try {
        if (nomeCampo != "DISPONIVEL" && nomeCampo != "ORCADA")
            throw MovimentoRecusado(fmt::format("Campo de estoque inválido para movimentação: \"{}\".", campo));
        // NaN compares false with everything, so it would slip through each of the limit checks
        // below.
        if (!std::isfinite(quantidade)) throw MovimentoRecusado("Quantidade inválida para movimentação.");
        // Rounded once, outside the retried work, so every run and the log use the same
        // four-decimal quantity.
        quantidade = kdt::RoundHalfAwayTo(quantidade, 4);
        // The move is atomic whatever UsaTransacao says: it joins the
        // caller's open transaction, else it runs in one of its own.
        (void)usaTransacao;
        return Atomico<double>(c, [&]() -> double {
            Saldo saldo;
            if (!TravaSaldo(c, empresa, revenda, codigoInterno, saldo)) {
                if (std::fabs(quantidade) < kQtdMinima) return 0;
                // Only an entry of accounting stock may create the row. There is nothing to take
                // out of a missing row and nothing to reserve from it.
                if (nomeCampo != "DISPONIVEL" || quantidade < 0)
                    throw MovimentoRecusado(
                        fmt::format("O item {} não possui estoque na revenda {}/{}.", codigoInterno, empresa, revenda));
                // First entry of the item in the branch: its row is created.
                const bool existe =
                    c.Query("select count(*) from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item",
                            {{"Empresa", empresa}, {"Item", codigoInterno}})
                        .OptionalScalar<int>()
                        .value_or(0) > 0;
                if (!existe)
                    throw MovimentoRecusado(
                        fmt::format("O item {} não está cadastrado na empresa {}.", codigoInterno, empresa));
                c.Execute(
                    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, "
                    "VAL_ESTOQUE) values (:Empresa, :Revenda, :Item, 0, 0, 0)",
                    {{"Empresa", empresa}, {"Revenda", revenda}, {"Item", codigoInterno}});
                // Matches the zeros just inserted, so the rest of the move treats a new row like
                // any other.
                saldo = Saldo{};
            }
            const double disponivel = saldo.quantidade - saldo.orcada;
            // Returns before any update or log entry, so a zero move is a plain query of the
            // balance, though it still takes the row's lock.
            if (std::fabs(quantidade) < kQtdMinima) return nomeCampo == "DISPONIVEL" ? disponivel : saldo.orcada;

            Movimento m;
            m.campo = nomeCampo;
            m.opcao = kdt::UpperCase(kdt::Trim(opcao));
            m.quantidade = quantidade;
            m.antes = saldo;
            m.depois = saldo;
            double resposta = 0;
            if (nomeCampo == "DISPONIVEL") {
                const double novaQtd = kdt::RoundHalfAwayTo(saldo.quantidade + quantidade, 4);
                // With 10 in stock and 4 budgeted, taking out 6 leaves 0 available and passes;
                // taking out 7 would leave -1 and is refused. The tolerance keeps rounding noise
                // from refusing an exact exit.
                if (novaQtd - saldo.orcada < -kQtdMinima)
                    throw MovimentoRecusado(fmt::format(
                        "Quantidade disponível insuficiente do item {} na revenda {}/{}: disponível {}, saída {}.",
                        codigoInterno, empresa, revenda, Num(disponivel, 4), Num(-quantidade, 4)));
                // The value moves at the average unit cost; without stock, at
                // the branch's cost price. The last unit out takes the rest.
                const double custo = saldo.quantidade > kQtdMinima && saldo.valor > 0 ? saldo.valor / saldo.quantidade
                                                                                      : saldo.precoCusto;
                // 10 units worth 100.00 cost 10 each, so an exit of 3 leaves 70.00 and logs
                // -30.00. From 3 units worth 10.00, an exit of 1 leaves 6.67.
                double novoValor = kdt::RoundHalfAwayTo(saldo.valor + quantidade * custo, 2);
                // Emptying the stock clears the value too, so no cents stay behind on a zero
                // quantity.
                if (novaQtd < kQtdMinima || novoValor < 0) novoValor = 0;
                // Taken from the two stored balances and not from quantity times cost, so the
                // logged value always equals VAL_POSTERIOR less VAL_ANTERIOR, even when the line
                // above forced a zero.
                m.valor = kdt::RoundHalfAwayTo(novoValor - saldo.valor, 2);
                m.depois.quantidade = novaQtd;
                m.depois.valor = novoValor;
                c.Execute(
                    "update PEC_ITEM_REVENDA set QTD_CONTABIL = :Quantidade, VAL_ESTOQUE = :Valor where EMPRESA = "
                    ":Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                    {{"Quantidade", novaQtd},
                     {"Valor", novoValor},
                     {"Empresa", empresa},
                     {"Revenda", revenda},
                     {"Item", codigoInterno}});
                resposta = novaQtd - saldo.orcada;
            } else {
                const double novaOrcada = kdt::RoundHalfAwayTo(saldo.orcada + quantidade, 4);
                // Two limits apply. With 10 in stock and 4 budgeted, releasing 5 would make the
                // budget -1, and reserving 7 would make it 11, above the stock; both are refused.
                // Reserving 6 is the most that passes.
                if (novaOrcada < -kQtdMinima)
                    throw MovimentoRecusado(fmt::format(
                        "A quantidade orçada do item {} na revenda {}/{} ficaria negativa: orçada {}, saída {}.",
                        codigoInterno, empresa, revenda, Num(saldo.orcada, 4), Num(-quantidade, 4)));
                if (saldo.quantidade - novaOrcada < -kQtdMinima)
                    throw MovimentoRecusado(fmt::format(
                        "Quantidade disponível insuficiente do item {} na revenda {}/{}: disponível {}, orçamento {}.",
                        codigoInterno, empresa, revenda, Num(disponivel, 4), Num(quantidade, 4)));
                m.depois.orcada = novaOrcada;
                c.Execute(
                    "update PEC_ITEM_REVENDA set QTD_ORCADA = :Orcada where EMPRESA = :Empresa and REVENDA = "
                    ":Revenda and ITEM_ESTOQUE = :Item",
                    {{"Orcada", novaOrcada}, {"Empresa", empresa}, {"Revenda", revenda}, {"Item", codigoInterno}});
                resposta = novaOrcada;
            }
            RegistraMovimento(c, usuario, empresa, revenda, codigoInterno, m);
            return resposta;
        });
    } catch (const std::exception& e) {
        // Keeps the text for MensagemErro and passes the same exception on, so the caller still
        // sees its type.
        mensagemErro_ = e.what();
        throw;
    }
}

// Checks the balance and the closed periods before writing, then refreshes the open periods, makes
// sure the start month has a row and logs the operation. Every failure, a missing binding
// included, comes back as false with the message kept.
bool TddmPecasBD::LancaEncerramentoItem(int empresa, int revenda, int codigoInterno, double dataInicial, int sessao,
                                        bool encerramento) {
    mensagemErro_.clear();
    try {
        Connection& c = Conexao(nullptr);
        const int usuario = aplicacao_ ? aplicacao_->Usuario() : 0;
        // Year and month become one sortable number: month 3 of 2020 is 202003. Dividing by 100
        // gives the year back and the remainder gives the month.
        const int periodo = kdt::Ano(dataInicial) * 100 + kdt::Mes(dataInicial);
        return Atomico<bool>(c, [&]() -> bool {
            Saldo saldo;
            if (!TravaSaldo(c, empresa, revenda, codigoInterno, saldo))
                throw MovimentoRecusado(
                    fmt::format("O item {} não possui estoque na revenda {}/{}.", codigoInterno, empresa, revenda));
            // A closing shouldn't freeze an impossible balance: negative quantity, negative value,
            // or value without quantity. Quantity 0 with 3.20 is refused; quantity 5 with value 0
            // passes.
            if (saldo.quantidade < -kQtdMinima || saldo.valor < -kValorMinimo ||
                (saldo.quantidade < kQtdMinima && saldo.valor > kValorMinimo))
                throw MovimentoRecusado(
                    fmt::format("Saldo inconsistente do item {} na revenda {}/{}: quantidade {}, valor {}.",
                                codigoInterno, empresa, revenda, Num(saldo.quantidade, 4), Num(saldo.valor, 2)));
            const dms::db::Params chave{{"Empresa", empresa}, {"Revenda", revenda}, {"Item", codigoInterno}};
            // Starts from a fresh copy of the item's key each time, so the parameters of one
            // statement don't pile up in the next.
            auto com = [&](std::initializer_list<dms::db::NamedParam> mais) {
                dms::db::Params p = chave;
                for (const auto& n : mais) p.Add(n.name, n.value);
                return p;
            };
            const std::string where =
                " where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item and ANO * 100 + MES >= "
                ":Periodo";
            // One closed period anywhere from the start month on refuses the whole posting,
            // because the update below would overwrite its balance. The message names the earliest
            // one.
            if (const auto p =
                    c.Query("select min(ANO * 100 + MES) from PEC_ENCERRAMENTO_ITEM" + where + " and ENCERRADO = 'S'",
                            com({{"Periodo", periodo}}))
                        .OptionalScalar<int>()) {
                throw MovimentoRecusado(
                    fmt::format("O período {:02d}/{:04d} do item {} na revenda {}/{} já está "
                                "encerrado.",
                                *p % 100, *p / 100, codigoInterno, empresa, revenda));
            }
            // Open periods from the start month on take the balance.
            c.Execute(
                "update PEC_ENCERRAMENTO_ITEM set QTD_CONTABIL = :Quantidade, VAL_ESTOQUE = :Valor, DTA_MOVIMENTO = "
                ":DataMovimento, DTA_LANCAMENTO = CURRENT_TIMESTAMP" +
                    where,
                com({{"Quantidade", saldo.quantidade},
                     {"Valor", saldo.valor},
                     {"DataMovimento", dms::db::Value::DateTime(dataInicial)},
                     {"Periodo", periodo}}));
            // The start month's row, created when missing, closed on request.
            const std::string encerrado = encerramento ? "S" : "N";
            // Runs after the general update, so an existing row already holds the balance and only
            // its flag is set. "N" can't reopen a month here, since a closed one was refused
            // above. No affected row means the month is missing, and it is inserted complete;
            // later months without a row aren't created.
            if (c.Execute("update PEC_ENCERRAMENTO_ITEM set ENCERRADO = :Encerrado where EMPRESA = :Empresa and "
                          "REVENDA = :Revenda and ITEM_ESTOQUE = :Item and ANO = :Ano and MES = :Mes",
                          com({{"Encerrado", encerrado}, {"Ano", periodo / 100}, {"Mes", periodo % 100}})) == 0) {
                c.Execute(
                    "insert into PEC_ENCERRAMENTO_ITEM (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, QTD_CONTABIL, "
                    "VAL_ESTOQUE, DTA_MOVIMENTO, DTA_LANCAMENTO, ENCERRADO) values (:Empresa, :Revenda, :Item, "
                    ":Ano, :Mes, :Quantidade, :Valor, :DataMovimento, CURRENT_TIMESTAMP, :Encerrado)",
                    com({{"Ano", periodo / 100},
                         {"Mes", periodo % 100},
                         {"Quantidade", saldo.quantidade},
                         {"Valor", saldo.valor},
                         {"DataMovimento", dms::db::Value::DateTime(dataInicial)},
                         {"Encerrado", encerrado}}));
            }
            Movimento m;
            m.tipo = 'E';
            m.campo = "ENCERRAMENTO";
            m.opcao = encerramento ? "ENCERRA" : "LANCA";
            // The balance is the same before and after, since a posting copies it into the periods
            // without changing the stock.
            m.antes = saldo;
            m.depois = saldo;
            RegistraMovimento(c, usuario, empresa, revenda, codigoInterno, m);
            return true;
        });
    } catch (const std::exception& e) {
        mensagemErro_ = e.what();
        return false;
    }
}

}  // namespace rzpecas01
