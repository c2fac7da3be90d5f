// The adjustment rule: an item's balance in a branch is the balance before
// the first movement the parts library recorded for it plus every movement
// since (docs/stock-adjustment.md).
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/transport/callback.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "rzpecas02/ddm_pecas02_bd.h"

namespace rzpecas02::regra {

using dms::db::Connection;

namespace {

// Half of the last stored decimal, so floating-point residue is not taken for a difference:
// 0.00004 is ignored, 0.0001 counts.
constexpr double kQtdMinima = 0.00005;  // quantities carry 4 decimals
constexpr double kValorMinimo = 0.005;  // values carry 2 decimals

// Opens with "where", so callers extend it with "and ..."; its three parameter names must match
// the ones Chave fills.
constexpr const char* kChave = " where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item";

dms::db::Params Chave(int empresa, int revenda, int item) {
    return {{"Empresa", empresa}, {"Revenda", revenda}, {"Item", item}};
}

// Balance before the first movement of the field, and the sums of all of
// them; false when the field has no movement.
bool Movimentos(Connection& c, int empresa, int revenda, int item, const char* campo, double& qtdInicial,
                double& valInicial, double& somaQtd, double& somaValor) {
    auto p = Chave(empresa, revenda, item);
    p.Add("Campo", std::string(campo));
    const std::string filtro = std::string(kChave) + " and TIPO = 'M' and CAMPO = :Campo";
    const auto soma =
        c.Query("select count(*), sum(QUANTIDADE), sum(VALOR) from PEC_MOVIMENTO_ESTOQUE" + filtro, p).SingleRow();
    // The sums over no rows are null, so the count decides. On false the output arguments stay
    // untouched and keep the caller's zeros.
    if (soma[0].AsInteger() == 0) return false;
    somaQtd = soma[1].IsNull() ? 0 : soma[1].AsFloat();
    somaValor = soma[2].IsNull() ? 0 : soma[2].AsFloat();
    // The starting balance is the one stored as "previous" on the movement with the lowest ID,
    // which relies on IDs growing in the order movements are recorded. The filter is repeated
    // inside the subquery so the row belongs to the same item and field.
    const auto primeiro = c.Query(
                               "select QTD_ANTERIOR, VAL_ANTERIOR from PEC_MOVIMENTO_ESTOQUE where ID = (select "
                               "min(ID) from PEC_MOVIMENTO_ESTOQUE" +
                                   filtro + ")",
                               p)
                              .SingleRow();
    qtdInicial = primeiro[0].IsNull() ? 0 : primeiro[0].AsFloat();
    valInicial = primeiro[1].IsNull() ? 0 : primeiro[1].AsFloat();
    return true;
}

// The budgeted quantity counts only when asked for; otherwise a divergence in it alone reports no
// difference.
bool Difere(const Saldo& a, const Saldo& b, bool orcada) {
    return std::fabs(a.quantidade - b.quantidade) >= kQtdMinima || std::fabs(a.valor - b.valor) >= kValorMinimo ||
           (orcada && std::fabs(a.orcada - b.orcada) >= kQtdMinima);
}

// Year and month as one comparable number, matching ANO * 100 + MES in the SQL: 15 March 2024
// gives 202403.
int Periodo(double data) { return kdt::Ano(data) * 100 + kdt::Mes(data); }

// The client's cancel of a complete adjustment.
struct Cancelado {};

}  // namespace

Rederivado Rederiva(Connection& c, int empresa, int revenda, int item) {
    Rederivado r;
    const auto chave = Chave(empresa, revenda, item);
    // Assigning the column to itself changes nothing but locks the row, and the affected count
    // tells whether it exists. The lock must come before the reads below and last until Grava has
    // written, so the caller needs one transaction around both; otherwise a movement arriving in
    // between would be overwritten.
    r.temLinha = c.Execute(std::string("update PEC_ITEM_REVENDA set QTD_CONTABIL = QTD_CONTABIL") + kChave, chave) > 0;
    if (r.temLinha) {
        const auto row = c.Query(std::string("select coalesce(QTD_CONTABIL, 0), coalesce(VAL_ESTOQUE, 0), "
                                             "coalesce(QTD_ORCADA, 0) from PEC_ITEM_REVENDA") +
                                     kChave,
                                 chave)
                             .SingleRow();
        r.gravado = {row[0].AsFloat(), row[1].AsFloat(), row[2].AsFloat()};
    }
    // Starting from the stored balance means a field without movements keeps its value and shows
    // no difference.
    r.calculado = r.gravado;
    double qtd0 = 0, val0 = 0, somaQtd = 0, somaVal = 0;
    if (Movimentos(c, empresa, revenda, item, "DISPONIVEL", qtd0, val0, somaQtd, somaVal)) {
        r.temMovimentoDisponivel = true;
        // With 10 before the first movement and movements of +5 and -3, the result is 12. Rounding
        // to the column's decimals drops the residue of summing doubles.
        r.calculado.quantidade = kdt::RoundHalfAwayTo(qtd0 + somaQtd, 4);
        r.calculado.valor = kdt::RoundHalfAwayTo(val0 + somaVal, 2);
    }
    double orc0 = 0, somaOrc = 0, ignorado = 0, ignorada = 0;
    if (Movimentos(c, empresa, revenda, item, "ORCADA", orc0, ignorado, somaOrc, ignorada)) {
        r.temMovimentoOrcada = true;
        r.calculado.orcada = kdt::RoundHalfAwayTo(orc0 + somaOrc, 4);
    }
    return r;
}

bool Grava(Connection& c, int empresa, int revenda, int item, const Rederivado& r, bool orcada, int periodoInicial,
           int periodoFinal) {
    // Without a branch row nothing is written, not even the periods.
    if (!r.temLinha) return false;
    const bool mudou = Difere(r.gravado, r.calculado, orcada);
    if (mudou) {
        auto p = Chave(empresa, revenda, item);
        p.Add("Quantidade", r.calculado.quantidade);
        p.Add("Valor", r.calculado.valor);
        if (orcada) {
            p.Add("Orcada", r.calculado.orcada);
            c.Execute(std::string("update PEC_ITEM_REVENDA set QTD_CONTABIL = :Quantidade, VAL_ESTOQUE = :Valor, "
                                  "QTD_ORCADA = :Orcada") +
                          kChave,
                      p);
        } else {
            c.Execute(
                std::string("update PEC_ITEM_REVENDA set QTD_CONTABIL = :Quantidade, VAL_ESTOQUE = :Valor") + kChave,
                p);
        }
    }
    // The open periods of the adjusted span take the balance; closed ones
    // keep theirs.
    auto p = Chave(empresa, revenda, item);
    // This runs even when the branch row was already right, since a period row may still hold
    // another balance. Each open period in the span gets the same current balance, not one worked
    // out for its own month.
    p.Add("Quantidade", r.calculado.quantidade);
    p.Add("Valor", r.calculado.valor);
    p.Add("De", periodoInicial);
    std::string sql = std::string("update PEC_ENCERRAMENTO_ITEM set QTD_CONTABIL = :Quantidade, VAL_ESTOQUE = :Valor") +
                      kChave + " and ANO * 100 + MES >= :De and (ENCERRADO is null or ENCERRADO <> 'S')";
    if (periodoFinal > 0) {
        sql += " and ANO * 100 + MES <= :Ate";
        p.Add("Ate", periodoFinal);
    }
    c.Execute(sql, p);
    // Tells only about the branch row; changed period rows are not reported.
    return mudou;
}

namespace {

nlohmann::json CampoLog(const char* nome, const char* tipo, int tamanho = 0) {
    return {{"name", nome}, {"type", tipo}, {"size", tamanho}, {"required", false}, {"flags", nlohmann::json::array()}};
}

// The order of these fields is the order in which Registra pushes its values, so both must change
// together.
nlohmann::json LogVazio() {
    return {{"fields",
             {CampoLog("ITEM_ESTOQUE", "integer"), CampoLog("QTD_ANTERIOR", "double"),
              CampoLog("QTD_ACERTADA", "double"), CampoLog("VAL_ANTERIOR", "double"),
              CampoLog("VAL_ACERTADO", "double"), CampoLog("QTD_ORCADA_ANTERIOR", "double"),
              CampoLog("QTD_ORCADA_ACERTADA", "double"), CampoLog("MENSAGEM", "string", 200)}},
            {"rows", nlohmann::json::array()}};
}

void Registra(nlohmann::json& log, int item, const Rederivado& r, const std::string& mensagem) {
    log["rows"].push_back({item, r.gravado.quantidade, r.calculado.quantidade, r.gravado.valor, r.calculado.valor,
                           r.gravado.orcada, r.calculado.orcada, mensagem});
}

}  // namespace

// Re-derives each chosen item, logs what is out of step and writes only when atualizaSaldos is
// set, all in one transaction. Without that flag it is a dry run that still locks the rows.
bool AcertoCompleto(Connection& c, const OpcoesCompleto& o, nlohmann::json& log) {
    // Equal dates pass. The check comes before the log is touched, so a refused call leaves the
    // caller's log as it was.
    if (o.dataInicial > o.dataFinal)
        throw AcertoRecusado(fmt::format("Período inválido para o acerto de estoque: {} a {}.",
                                         kdt::FormatDateTime("dd/mm/yyyy", o.dataInicial),
                                         kdt::FormatDateTime("dd/mm/yyyy", o.dataFinal)));
    log = LogVazio();
    const int de = Periodo(o.dataInicial);
    const int ate = Periodo(o.dataFinal);
    bool completo = true;
    try {
        dms::db::RunInTransaction(c, [&] {
            // The log and the flag live outside the body, so they are reset here; if the body were
            // run again, rows from the earlier run would otherwise remain.
            log = LogVazio();
            completo = true;
            std::vector<int> itens;
            if (o.todoEstoque) {
                // With the whole stock chosen, itemEstoque is ignored. The fixed order makes
                // concurrent runs over a branch lock its rows in the same sequence.
                for (const auto& row : c.Query("select ITEM_ESTOQUE from PEC_ITEM_REVENDA where EMPRESA = :Empresa "
                                               "and REVENDA = :Revenda order by ITEM_ESTOQUE",
                                               {{"Empresa", o.empresa}, {"Revenda", o.revenda}})
                                           .Rows())
                    itens.push_back(row[0].AsInteger());
            } else {
                itens.push_back(o.itemEstoque);
            }
            // Starts below zero so that 0 percent is sent too: with 500 items the first gives 1 *
            // 100 / 500 = 0.
            int enviado = -1;
            for (std::size_t i = 0; i < itens.size(); ++i) {
                const int item = itens[i];
                const Rederivado r = Rederiva(c, o.empresa, o.revenda, item);
                std::string mensagem;
                if (!r.temLinha) {
                    // Movements without a branch row leave nothing to adjust: the item is logged
                    // and the result becomes false, but the loop goes on. With neither row nor
                    // movements it is skipped silently.
                    if (r.temMovimentoDisponivel || r.temMovimentoOrcada) {
                        Registra(log, item, r, "Item sem estoque na revenda: os movimentos não foram acertados.");
                        completo = false;
                    }
                } else {
                    if (Difere(r.gravado, r.calculado, o.comprometido))
                        mensagem = o.atualizaSaldos ? "Saldo acertado." : "Saldo divergente dos movimentos.";
                    // Judged on the re-derived balance, so an item can be logged for this alone,
                    // or with both messages joined by a space.
                    if (o.mostraNegativo && (r.calculado.quantidade < -kQtdMinima || r.calculado.valor < -kValorMinimo))
                        mensagem += std::string(mensagem.empty() ? "" : " ") + "Saldo negativo.";
                    // Called without checking for a difference, because Grava also brings the open
                    // periods into line.
                    if (o.atualizaSaldos) Grava(c, o.empresa, o.revenda, item, r, o.comprometido, de, ate);
                    if (!mensagem.empty()) Registra(log, item, r, mensagem);
                }
                if (o.callback) {
                    const int pct = static_cast<int>((i + 1) * 100 / itens.size());
                    // Each percentage is sent once, so a large branch makes at most 101 calls to
                    // the client.
                    if (pct > enviado) {
                        enviado = pct;
                        // An answer other than yes cancels. Throwing leaves the transaction body
                        // by exception instead of letting it end like a finished run.
                        if (!dms::transport::IsYes(o.callback->Execute("pgbAcertaEstoque#$#" + std::to_string(pct))))
                            throw Cancelado{};
                    }
                }
            }
        });
    } catch (const Cancelado&) {
        return false;
    }
    // Divergent or negative balances do not make this false; an empty branch gives true with an
    // empty log.
    return completo;
}

}  // namespace rzpecas02::regra
