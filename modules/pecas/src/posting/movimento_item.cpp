// The stock quantity and value of each invoice line: the item relation, the
// line's cost figures, the checks that refuse a reversal, the third parties
// flag, the stock update in one statement, the line stamp written back on the
// invoice and the normalisation of empty stock.
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/peca_server.h"
#include "postagem_nf.h"

namespace dms::postagem {

namespace {

// Binds the three names that kWhereItemRevenda expects, so the two are used together. A statement
// with more placeholders starts from this set and adds its own names to it.
db::Params ItemRevenda(const PostagemNF& p, int item) {
    return {{"Empresa", p.empresa}, {"Revenda", p.revenda}, {"Item", item}};
}

// Starts with a blank because it is glued straight after a table name or a set list. The columns
// carry no alias, so the clause fits statements on PEC_ITEM_REVENDA alone, not joins.
constexpr const char* kWhereItemRevenda = " where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item";

}  // namespace

// The update changes no value and is there for its row lock, which lasts until the transaction
// ends, so the call belongs inside the same transaction as the stock update. An item without a
// branch row leaves nothing to lock, and a default SaldoItem comes back.
SaldoItem TravaELeSaldoItem(PostagemNF& p) {
    // The row is locked first (a concurrent posting of the item waits here):
    // a balance read before the lock could miss a move committed meanwhile,
    // and the line's move would then count that move again.
    Grava(p, 1, std::string("update PEC_ITEM_REVENDA set QTD_CONTABIL = QTD_CONTABIL") + kWhereItemRevenda,
          ItemRevenda(p, p.itemPostado));
    // The balance returned here is the "antes" that RegistraMovimentoLinha later compares with its
    // own reading.
    return LeSaldoItem(p);
}

// Takes no lock by itself: it serves both as the reading under the lock of TravaELeSaldoItem and
// as the reading after the line's changes. Null columns count as 0.
SaldoItem LeSaldoItem(PostagemNF& p) {
    auto r = Le(p, 2,
                std::string("select coalesce(QTD_CONTABIL, 0) QTD_CONTABIL, coalesce(VAL_ESTOQUE, 0) VAL_ESTOQUE "
                            "from PEC_ITEM_REVENDA") +
                    kWhereItemRevenda,
                ItemRevenda(p, p.itemPostado))
                 .FirstRow();
    // A missing row and an empty balance look alike to the caller.
    return r ? SaldoItem{(*r)["QTD_CONTABIL"].AsFloat(), (*r)["VAL_ESTOQUE"].AsFloat()} : SaldoItem{};
}

// What the line did to the item's balance is recorded among the stock moves,
// as the parts library records its own, so that a later stock adjustment
// re-derives the balance with the invoice in it.
void RegistraMovimentoLinha(PostagemNF& p, const SaldoItem& antes) {
    // The move is measured, not computed from the line: it is the balance now less the one handed
    // in. "antes" must therefore be read before the line's stock statements and this call made
    // after them, and whatever those statements did in between is included. With 10 before and 7
    // now, the move is -3.
    const SaldoItem depois = LeSaldoItem(p);
    const double dq = depois.quantidade - antes.quantidade;
    const double dv = depois.valor - antes.valor;
    // Half of the fourth decimal for the quantity and half a cent for the value: smaller
    // differences are floating-point noise. Both must be negligible to skip the record, so a line
    // of third-party goods, which leaves QTD_CONTABIL alone but changes VAL_ESTOQUE by 12.50, is
    // still recorded.
    if (std::fabs(dq) < 0.00005 && std::fabs(dv) < 0.005) return;
    db::Params par = ItemRevenda(p, p.itemPostado);
    // Operation "N" on invoice 1234 gives "NF N 1234".
    par.Add("Opcao", "NF " + p.operacao + " " + std::to_string(p.notaFiscal));
    par.Add("Quantidade", dq);
    par.Add("Valor", dv);
    // Earlier and later balances are stored next to the difference, so within each record the
    // earlier one plus the move gives the later one, for quantity and for value.
    par.Add("QtdAnterior", antes.quantidade);
    par.Add("QtdPosterior", depois.quantidade);
    par.Add("ValAnterior", antes.valor);
    par.Add("ValPosterior", depois.valor);
    par.Add("Usuario", p.usuarioSessao);
    Grava(p, 1,
          "insert into PEC_MOVIMENTO_ESTOQUE (EMPRESA, REVENDA, ITEM_ESTOQUE, DTA_MOVIMENTO, TIPO, CAMPO, OPCAO, "
          "QUANTIDADE, VALOR, QTD_ANTERIOR, QTD_POSTERIOR, VAL_ANTERIOR, VAL_POSTERIOR, USUARIO) values (:Empresa, "
          ":Revenda, :Item, CURRENT_TIMESTAMP, 'M', 'DISPONIVEL', :Opcao, :Quantidade, :Valor, "
          ":QtdAnterior, :QtdPosterior, :ValAnterior, :ValPosterior, :Usuario)",
          par);
}

// Turns a public item into the stock item it is related to. The join drops a relation whose stock
// item is not registered in the company, and then, as with no relation at all, the item given is
// returned unchanged, so the caller needs no test for "not found".
int RelacaoItem(PostagemNF& p, int item) {
    auto r = Le(p, 2,
                "select PIR.ITEM_ESTOQUE from PEC_ITEM_RELACAO PIR join PEC_ITEM_ESTOQUE PIE on "
                "PIE.EMPRESA = :Empresa and PIE.ITEM_ESTOQUE = PIR.ITEM_ESTOQUE "
                "where PIR.EMPRESA = :Empresa and PIR.ITEM_PUBLICO = :Item",
                {{"Empresa", p.empresa}, {"Item", item}})
                 .FirstRow();
    return r ? (*r)["ITEM_ESTOQUE"].AsInteger() : item;
}

// Leaves a figure other than 0 only when a normal exit takes all the stock of the item.
// FigurasLinha and SomaCustos read 0 as "use the line's own cost", so this runs before both. It
// also has to run before AtualizaEstoque, because once the quantity is reduced the comparison with
// the stock no longer holds.
void CustoEstoqueTotal(PostagemNF& p) {
    // Cleared before any return, otherwise the figure of the previous line would be charged to
    // this one.
    p.custoEstoqueTotal = 0;
    if (!(p.tipo == "S" && p.operacao == "N")) return;
    const db::Row& l = *p.linha;
    // The key comes from the line itself, with itemLinha, whereas AtualizaEstoque works on
    // itemPostado. That is why ItemRevenda is not used here.
    auto r = Le(p, 2, std::string("select QTD_CONTABIL, VAL_ESTOQUE from PEC_ITEM_REVENDA") + kWhereItemRevenda,
                {{"Empresa", l["EMPRESA"].AsInteger()}, {"Revenda", l["REVENDA"].AsInteger()}, {"Item", p.itemLinha}})
                 .FirstRow();
    // The tolerance absorbs rounding in the stored quantity. With 5 in stock, a line of 5 goes on
    // and a line of 4 returns with the figure still 0. If a stock of 3 is worth 10.00 and the line
    // was costed at 9.99, taking 10.00 avoids leaving 0.01 of value on no units.
    if (!r || std::fabs((*r)["QTD_CONTABIL"].AsFloat() - p.q) > 0.001) return;
    // The exit takes the whole stock: its value leaves with the last unit.
    p.custoEstoqueTotal = (*r)["VAL_ESTOQUE"].AsFloat();
    // The invoice line must show the cost that really leaves the stock. ORDEM in the key limits
    // the change to this line even if the item appears twice. The row in p.linha still holds the
    // old cost, so later steps have to look at custoEstoqueTotal first.
    Grava(p, 1,
          "update FAT_MOVIMENTO_ITEM set VAL_CUSTO_MEDIO = :Valor where EMPRESA = :Empresa and REVENDA = :Revenda "
          "and NUMERO_NOTA_FISCAL = :NotaFiscal and SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Transacao and "
          "CONTADOR = :Contador and ORDEM = :Ordem",
          {{"Valor", p.custoEstoqueTotal},
           {"Empresa", p.empresa},
           {"Revenda", p.revenda},
           {"NotaFiscal", p.notaFiscal},
           {"Serie", p.serie},
           {"Transacao", p.transacao},
           {"Contador", p.contador},
           {"Ordem", l["ORDEM"].AsInteger()}});
}

// Prepares the line's figures without a sign; AtualizaEstoque multiplies them by p.sinal, so one
// set of figures serves both the posting and its reversal.
void FigurasLinha(PostagemNF& p) {
    const db::Row& l = *p.linha;
    const double custo = l["VAL_CUSTO_MEDIO"].AsFloat();
    // The floor is tested first, on the line's stored cost: a cost of 0 gives 0.01 even when
    // custoEstoqueTotal is set. A cost of 9.99 gives 9.99, or 10.00 if the exit took a whole stock
    // worth 10.00.
    p.custoLinha = custo <= 0.001 ? 0.01 : (p.custoEstoqueTotal != 0 ? p.custoEstoqueTotal : custo);
    const double semIcms = l["VAL_CUSTO_MEDIO_SEM_ICMSRET"].AsFloat();
    // The same floor applies, but the whole-stock figure has no counterpart here.
    p.custoLinhaSemIcmsRet = semIcms <= 0.001 ? 0.01 : semIcms;
    const double baseLinha = l["VAL_BASE_ICM_RETIDO"].AsFloat();
    const double valorLinha = l["VAL_ICMS_RETIDO"].AsFloat();
    const double baseAux = l["BASE_ICMS_RETIDO_UNITARIO_AUX"].AsFloat();
    const double valorAux = l["VAL_ICMS_RETIDO_UNITARIO_AUX"].AsFloat();
    // Base and value are taken as a pair from one source, so both must be positive. An entry with
    // base 100 and value 0 passes over the line's pair and uses the auxiliary one, if that is
    // complete. Exits go straight to the auxiliary pair.
    if (p.tipo != "S" && baseLinha > 0 && valorLinha > 0) {
        p.baseRetida = baseLinha;
        p.valorRetido = valorLinha;
    } else if (baseAux > 0 && valorAux > 0) {
        p.baseRetida = baseAux;
        p.valorRetido = valorAux;
    } else {
        // With no complete pair, AtualizaEstoque adds 0 and the item's retained figures stay as
        // they are.
        p.baseRetida = p.valorRetido = 0;
    }
}

// Sets the quantity that AtualizaEstoque moves in QTD_CONFERENCIA. It has to come before
// TestePendente, VerificaEstorno and AtualizaEstoque, since each of them reads qtdConferencia or
// the commitment flag changed here.
void ConferenciaComprometimento(PostagemNF& p) {
    const bool conferencia = Texto(*p.linha, "CONFERENCIA") == "S" && p.tipo == "E";
    // Written for each line, also as 0, so that the quantity of an earlier line in conference is
    // not carried over.
    p.qtdConferencia = conferencia ? p.q : 0;
    // A line still in conference turns the commitment off for the rest of the run.
    if (conferencia) p.pend.ComprometeItemPendente = false;
}

// Tells whether the line's order still has a pending part for the item. The answer matters only to
// the committed quantity in AtualizaEstoque; nothing is written here.
void TestePendente(PostagemNF& p) {
    p.testePendente = false;
    const db::Row& l = *p.linha;
    // With the commitment off, or an order that is null or blank, the answer stays false and no
    // query is run.
    if (!p.pend.ComprometeItemPendente || l["PEDIDO"].IsNull() || Texto(l, "PEDIDO").empty()) return;
    // Ends in "and" on purpose: each of the two cases below must append its own branch condition.
    const std::string base =
        "select 1 from PEC_ITEM_PEDIDO IP join OFI_PECA_PENDENTE PP on PP.EMPRESA = IP.EMPRESA and "
        "PP.PEDIDO = IP.PEDIDO and PP.ITEM_ESTOQUE = IP.ITEM_ESTOQUE "
        "where IP.EMPRESA = :Empresa and IP.PEDIDO = :Pedido and IP.ITEM_ESTOQUE = :Item and ";
    db::Params par{{"Empresa", p.empresa}, {"Pedido", l["PEDIDO"]}, {"Item", p.itemPostado}};
    // The order's branch is known. A pending row of that same branch counts in the first list of
    // states; a row of another branch counts only in state '1', which PendenciasRecebidas gives to
    // such rows when they are first served.
    if (!Texto(l, "REVENDA_PEDIDO").empty()) {
        par.Add("RevendaPedido", l["REVENDA_PEDIDO"]);
        p.testePendente =
            Le(p, 2,
               base +
                   "IP.REVENDA = :RevendaPedido and PP.REVENDA_PEDIDO = IP.REVENDA and "
                   "((PP.REVENDA = PP.REVENDA_PEDIDO and PP.STATUS_PROVIDENCIA in ('0', '2', '3', '5', '6')) or "
                   "(PP.STATUS_PROVIDENCIA = '1' and PP.REVENDA <> PP.REVENDA_PEDIDO))",
               par)
                .FirstRow()
                .has_value();
    } else {
        // Without an order branch the posting branch takes its place, and states '1' and '6' are
        // not accepted.
        par.Add("Revenda", p.revenda);
        p.testePendente = Le(p, 2,
                             base +
                                 "IP.REVENDA = :Revenda and PP.REVENDA = IP.REVENDA and "
                                 "PP.STATUS_PROVIDENCIA in ('0', '2', '3', '5')",
                             par)
                              .FirstRow()
                              .has_value();
    }
}

// Adds one line to the running totals, so it is called once for each line, after
// CustoEstoqueTotal. It prefers the whole-stock figure as FigurasLinha does, but without the
// floor: a line with no cost adds 0 here while the stock value moves by 0.01.
void SomaCustos(PostagemNF& p) {
    const db::Row& l = *p.linha;
    p.totCustoMedio += p.custoEstoqueTotal != 0 ? p.custoEstoqueTotal : l["VAL_CUSTO_MEDIO"].AsFloat();
    p.totCustoMedioSemIcmsRet += l["VAL_CUSTO_MEDIO_SEM_ICMSRET"].AsFloat();
}

// Looks at the header fields only, and all four must match: a return entry whose original was an
// exit of subtype "S". The same return with origin subtype "P" gives false here and is handled in
// FlagTerceiros.
bool RetornoRemessaTerceiros(const PostagemNF& p) {
    return p.tipo == "E" && p.subtipo == "D" && p.tipoOrigem == "S" && p.subtipoOrigem == "S";
}

// Refuses by throwing FimPostagem, with code 1 for lack of free stock and code 2 for a negative
// quantity. A plain return means the line may go on.
void VerificaEstorno(PostagemNF& p) {
    const TdmPecaServer::PostagemPendencias& j = p.pend;
    // Only a line that takes stock out can leave too little of it.
    if (p.sinal > 0) return;
    // A normal operation is checked only if it is a return, and a return in conference or under
    // one of these three order flags is exempt. Operations other than "N" are checked whatever
    // these flags say.
    const bool devolucao =
        p.subtipo == "D" && p.qtdConferencia == 0 && !j.RecompraGM && !j.RecompraMBB && !j.PedidoCummins;
    if (!(p.operacao != "N" || devolucao)) return;

    // LIVRE is the book quantity less ten reserved quantities. Each column has its own coalesce
    // because a single null would turn the whole sum into null. Unlike DISPONIVEL in CarimboLinha,
    // it leaves out QTD_PEDIDA and QTD_RES_OFICINA, so the two figures are not interchangeable.
    auto r = Le(p, 2,
                "select PIE.ITEM_ESTOQUE_PUB, coalesce(PIR.QTD_CONTABIL, 0) - (coalesce(PIR.QTD_NEGOCIACAO, 0) + "
                "coalesce(PIR.QTD_BOUTIQUE, 0) + coalesce(PIR.QTD_ALOCADA, 0) + coalesce(PIR.QTD_ORCADA, 0) + "
                "coalesce(PIR.QTD_LITIGIO, 0) + coalesce(PIR.QTD_TERCEIROS, 0) + coalesce(PIR.QTD_CONFERENCIA, 0) + "
                "coalesce(PIR.QTD_FULFILLMENT, 0) + coalesce(PIR.QTD_NEGOCIACAO_FULFILLMEN, 0) + "
                "coalesce(PIR.QTD_COMPROMETIDA, 0)) LIVRE "
                "from PEC_ITEM_ESTOQUE PIE join PEC_ITEM_REVENDA PIR on PIR.EMPRESA = PIE.EMPRESA and "
                "PIR.ITEM_ESTOQUE = PIE.ITEM_ESTOQUE "
                "where PIR.EMPRESA = :Empresa and PIR.REVENDA = :Revenda and PIR.ITEM_ESTOQUE = :Item",
                ItemRevenda(p, p.itemPostado))
                 .FirstRow();
    // Without a row the message falls back on the internal item number, so it still names an item.
    const std::string publico = r ? Texto(*r, "ITEM_ESTOQUE_PUB") : std::to_string(p.itemPostado);
    // The query has subtracted QTD_COMPROMETIDA; the line's own committed figure is given back
    // here so that it does not count against the line.
    double livre = (r ? (*r)["LIVRE"].AsFloat() : 0) + p.figuraComprometida;

    bool somaQuantidade = true;
    // For these requests the line's quantity is credited only if the contact has a counter row in
    // the branch.
    if (j.SolContato >= 1) {
        const bool temBalcao = Le(p, 2,
                                  "select 1 from PEC_PECA_BALCAO where EMPRESA = :Empresa and "
                                  "REVENDA = :Revenda and ATENDE_BALCAO = :Contato",
                                  {{"Empresa", p.empresa}, {"Revenda", p.revenda}, {"Contato", p.contato}})
                                   .FirstRow()
                                   .has_value();
        if (!temBalcao) somaQuantidade = false;
    }
    // With the credit, the test below comes down to whether LIVRE plus the committed figure is
    // negative: q 5 and LIVRE -2 give 3, short by 2, refused; LIVRE 0 gives 5 and passes. Without
    // the credit, LIVRE itself must cover q, so 3 free against 5 is refused.
    if (somaQuantidade) livre += p.q;

    // These three order types skip only the free-stock test; the negative-quantity test that
    // follows still applies to them.
    const int garantia = j.TipoPedidoRenault;
    if (garantia != 450 && garantia != 480 && garantia != 490 && p.q - livre > 0.001)
        throw FimPostagem(
            1, fmt::format("Quantidade em Estoque do Item [{}] não permite Cancelamento/Exclusão.", publico));
    // Asked for itemLinha, the item as it stands on the line, not for the one posted.
    if (p.modulo.PossuiQuantidadeNegativa(p.empresa, p.revenda, p.itemLinha))
        throw FimPostagem(2, fmt::format("Item [{}] possui quantidade negativa. Verificar!", publico));
}

// Sets pertenceTerceiros, which makes AtualizaEstoque keep the line out of QTD_CONTABIL, so it
// must be decided before that call. The tests run in order and the first that matches settles it;
// if none does, the flag stays false.
void FlagTerceiros(PostagemNF& p) {
    p.pertenceTerceiros = false;
    TdmPecaServer& m = p.modulo;
    if (!m.Aplicacao || !m.Aplicacao->UtilizaGarantiaRemessaPertencenteTerceiro()) return;

    auto tipoTransacao = Le(p, 2,
                            "select TIPO from FAT_TIPO_TRANSACAO where EMPRESA = :Empresa and "
                            "TIPO_TRANSACAO = :Transacao",
                            {{"Empresa", p.empresa}, {"Transacao", p.transacao}})
                             .FirstRow();
    // An unknown transaction type becomes an empty text, which counts as "not an entry" and so
    // goes through the recall test.
    const std::string tipoNota = tipoTransacao ? Texto(*tipoTransacao, "TIPO") : std::string();

    if (tipoNota != "E") {
        auto recall = Le(p, 2,
                         "select TIPO_TRANSACAO_RECALL from FCA_PARAMETRO where EMPRESA = :Empresa and "
                         "REVENDA = :Revenda",
                         {{"Empresa", p.empresa}, {"Revenda", p.revenda}})
                          .FirstRow();
        if (recall && Texto(*recall, "TIPO_TRANSACAO_RECALL") == p.transacao) {
            p.pertenceTerceiros = true;
            return;
        }
    }
    // An exit that returns goods is judged by the invoice that brought them: fatOperacaoOriginal
    // leads to that header, and the fiscal operation of its line for this item tells whether they
    // came as a remittance.
    if (p.tipo == "S" && p.subtipo == "D") {
        auto origem = Le(p, 2,
                         "select FCO.SIMPLES_REMESSA_FCA from FAT_MOVIMENTO_CAPA FMC "
                         "join FAT_CLIENTE FC on FC.CLIENTE = FMC.CLIENTE "
                         "join FAT_MOVIMENTO_ITEM FMI on FMI.EMPRESA = FMC.EMPRESA and FMI.REVENDA = FMC.REVENDA and "
                         "FMI.NUMERO_NOTA_FISCAL = FMC.NUMERO_NOTA_FISCAL and "
                         "FMI.SERIE_NOTA_FISCAL = FMC.SERIE_NOTA_FISCAL and "
                         "FMI.TIPO_TRANSACAO = FMC.TIPO_TRANSACAO and FMI.CONTADOR = FMC.CONTADOR "
                         "join FAT_CODFISCAL_OPERACAO FCO on FCO.EMPRESA = FMI.EMPRESA and "
                         "FCO.REVENDA = FMI.REVENDA and FCO.CODFISCAL_OPERACAO = FMI.CODFISCAL_OPERACAO "
                         "where FMC.EMPRESA = :Empresa and FMC.REVENDA = :Revenda and "
                         "FMC.FATOPERACAO = :FatOperacao and FMI.ITEM_ESTOQUE = :Item",
                         {{"Empresa", p.empresa},
                          {"Revenda", p.revenda},
                          {"FatOperacao", p.fatOperacaoOriginal},
                          {"Item", p.itemPostado}})
                          .FirstRow();
        if (origem && Texto(*origem, "SIMPLES_REMESSA_FCA") == "S") {
            p.pertenceTerceiros = true;
            return;
        }
    }
    if (tipoNota == "E") {
        // Decided from the header alone, before any query on the lines.
        if (p.tipo == "E" && p.subtipo == "D" && p.subtipoOrigem == "P") {
            p.pertenceTerceiros = true;
            return;
        }
        // Otherwise this invoice's own fiscal operation decides. If the item is on several lines,
        // the one with the lowest ORDEM counts.
        auto cfop = Le(p, 2,
                       "select FCO.SIMPLES_REMESSA_FCA from FAT_MOVIMENTO_ITEM FMI join FAT_CODFISCAL_OPERACAO FCO "
                       "on FCO.EMPRESA = :Empresa and FCO.REVENDA = :Revenda and "
                       "FCO.CODFISCAL_OPERACAO = FMI.CODFISCAL_OPERACAO "
                       "where FMI.EMPRESA = :Empresa and FMI.REVENDA = :Revenda and "
                       "FMI.NUMERO_NOTA_FISCAL = :NotaFiscal and FMI.SERIE_NOTA_FISCAL = :Serie and "
                       "FMI.TIPO_TRANSACAO = :Transacao and FMI.CONTADOR = :Contador and FMI.ITEM_ESTOQUE = :Item "
                       "order by FMI.ORDEM",
                       {{"Empresa", p.empresa},
                        {"Revenda", p.revenda},
                        {"NotaFiscal", p.notaFiscal},
                        {"Serie", p.serie},
                        {"Transacao", p.transacao},
                        {"Contador", p.contador},
                        {"Item", p.itemPostado}})
                        .FirstRow();
        if (cfop && Texto(*cfop, "SIMPLES_REMESSA_FCA") == "S") p.pertenceTerceiros = true;
    }
}

// Gathers the whole effect of the line in one update, with p.sinal choosing posting or reversal.
// The figures, the conference quantity, the pending test and the third-party flag must all be
// ready in p. Two columns are written as values computed from the reading below, the others as
// increments, so the row must not change in between; the lock of TravaELeSaldoItem, taken earlier,
// ensures that.
void AtualizaEstoque(PostagemNF& p) {
    const TdmPecaServer::PostagemPendencias& j = p.pend;
    auto lido = Le(p, 2,
                   std::string("select coalesce(QTD_COMPROMETIDA, 0) QTD_COMPROMETIDA, "
                               "coalesce(QTD_FABRICACAO, 0) QTD_FABRICACAO from PEC_ITEM_REVENDA") +
                       kWhereItemRevenda,
                   ItemRevenda(p, p.itemPostado))
                    .FirstRow();
    const double c = lido ? (*lido)["QTD_COMPROMETIDA"].AsFloat() : 0;
    const double fabricacao = lido ? (*lido)["QTD_FABRICACAO"].AsFloat() : 0;
    // Kept as it was before the update, since the statement below may overwrite the column.
    p.qtdComprometidaLida = c;

    const double sq = p.sinal * p.q;  // q with the stock sign
    const bool semEstoque = j.SemEstoque == "S";
    std::string sets;
    db::Params par = ItemRevenda(p, p.itemPostado);
    auto add = [&sets](const std::string& s) {
        if (!sets.empty()) sets += ", ";
        sets += s;
    };

    // 1. Quantity part.
    if (semEstoque) {
        // The same quantity enters both columns. As the free quantity is book less reserved, +2 on
        // each side leaves it where it was.
        add("QTD_CONTABIL = coalesce(QTD_CONTABIL, 0) + :Q");
        add("QTD_ORCADA = coalesce(QTD_ORCADA, 0) + :Q");
        par.Add("Q", sq);
    } else if (j.TipoPedidoRenault == 480) {
        const double nova = p.sinal < 0 ? fabricacao + p.q : (fabricacao <= 0 ? fabricacao + p.q : fabricacao - p.q);
        // An absolute value, unlike the increments around it. QTD_CONTABIL is not touched in this
        // case, though the values of part 2 still move.
        add("QTD_FABRICACAO = :Fabricacao");
        par.Add("Fabricacao", nova);
    } else {
        // The internal movements column is written once, with the net of the
        // internal-movement invoice (reverse sign) and the internal-adjustment
        // series (stock sign): an invoice of both leaves it unchanged.
        bool movInterna = false;
        double deltaMovInterna = 0;
        // An internal movement takes precedence over the third-party flag, and in neither case
        // does QTD_CONTABIL move.
        if (p.movimentoInterno) {
            movInterna = true;
            deltaMovInterna -= sq;
        } else if (p.pertenceTerceiros) {
            // When third-party goods are not to be processed, no third-party quantity is written
            // either; the values further down still are.
            if (p.processaTerceiros) {
                add("QTD_PERTENCE_TERCEIROS = coalesce(QTD_PERTENCE_TERCEIROS, 0) + :Q");
                par.Add("Q", sq);
            }
        } else {
            add("QTD_CONTABIL = coalesce(QTD_CONTABIL, 0) + :Q");
            par.Add("Q", sq);
        }
        // Independent of the choice above, so it can combine with any of its cases. An exit of 3
        // has sq -3: an internal movement alone gives +3, this adjustment alone -3, both together
        // 0. One sum is needed because SQL does not let an update set the same column twice.
        if (p.ajusteInterno) {
            movInterna = true;
            deltaMovInterna += sq;
        }
        if (movInterna) {
            add("QTD_MOV_INTERNA = coalesce(QTD_MOV_INTERNA, 0) + :DeltaMovInterna");
            par.Add("DeltaMovInterna", deltaMovInterna);
        }
        // The boutique quantity moves in addition to the quantities above, not in place of them.
        if (j.AtendimentoBoutique) {
            add("QTD_BOUTIQUE = coalesce(QTD_BOUTIQUE, 0) + :Boutique");
            par.Add("Boutique", sq);
        }
    }
    // 2. Values and conference.
    add("VAL_ESTOQUE = coalesce(VAL_ESTOQUE, 0) + :Custo");
    // custoLinha is the figure of the whole line, so it is not multiplied by q: an exit costed at
    // 10.00 adds -10.00.
    par.Add("Custo", p.sinal * p.custoLinha);
    add("VAL_ESTOQUE_SEM_ICMSRET = coalesce(VAL_ESTOQUE_SEM_ICMSRET, 0) + :CustoSemIcms");
    par.Add("CustoSemIcms", p.sinal * p.custoLinhaSemIcmsRet);
    add("QTD_CONFERENCIA = coalesce(QTD_CONFERENCIA, 0) + :Conferencia");
    par.Add("Conferencia", p.sinal * p.qtdConferencia);
    // 3. Committed quantity.
    if (!semEstoque) {
        // Unless a pending part is involved, the value read is written back unchanged. With one,
        // the committed figure wins if it is below q + c. For an entry this is the smaller of the
        // two: with c 4 and q 2, a figure of 5 gives 5, and a figure of 9 gives 6.
        double comprometida = c;
        if (j.ComprometeItemPendente && p.testePendente)
            comprometida = p.figuraComprometida < p.q + c ? p.figuraComprometida : c + sq;
        add("QTD_COMPROMETIDA = :Comprometida");
        par.Add("Comprometida", comprometida);
    }
    // 4. Retained ICMS and the movement count.
    add("BASE_ICMS_RETIDO = coalesce(BASE_ICMS_RETIDO, 0) + :BaseRetida");
    par.Add("BaseRetida", p.sinal * p.baseRetida);
    add("VAL_ICMS_RETIDO = coalesce(VAL_ICMS_RETIDO, 0) + :ValorRetido");
    par.Add("ValorRetido", p.sinal * p.valorRetido);
    // Goes up by one on reversals too, so it counts postings and not units. CarimboLinha reads the
    // new number back.
    add("ORDEM_TRANSACAO = coalesce(ORDEM_TRANSACAO, 0) + 1");

    // The set list cannot be empty, because parts 2 and 4 add their columns in every case.
    Grava(p, 1, "update PEC_ITEM_REVENDA set " + sets + kWhereItemRevenda, par);
}

// Must follow AtualizaEstoque: it copies the movement count and the available quantity that the
// update left on the item to the invoice.
void CarimboLinha(PostagemNF& p) {
    auto r = Le(p, 2,
                std::string("select coalesce(ORDEM_TRANSACAO, 0) ORDEM_TRANSACAO, "
                            "(coalesce(QTD_CONTABIL, 0) + coalesce(QTD_PEDIDA, 0)) - (coalesce(QTD_NEGOCIACAO, 0) + "
                            "coalesce(QTD_BOUTIQUE, 0) + coalesce(QTD_RES_OFICINA, 0) + coalesce(QTD_ALOCADA, 0) + "
                            "coalesce(QTD_ORCADA, 0) + coalesce(QTD_LITIGIO, 0) + coalesce(QTD_TERCEIROS, 0) + "
                            "coalesce(QTD_CONFERENCIA, 0) + coalesce(QTD_FULFILLMENT, 0) + "
                            "coalesce(QTD_NEGOCIACAO_FULFILLMEN, 0) + coalesce(QTD_COMPROMETIDA, 0)) DISPONIVEL "
                            "from PEC_ITEM_REVENDA") +
                    kWhereItemRevenda,
                ItemRevenda(p, p.itemPostado))
                 .FirstRow();
    if (!r) return;
    // Each row adds its own QUANTIDADE: with 7 available now, a line of 3 is stamped 10. The key
    // holds the item and not ORDEM, so all lines of the item on this invoice take the latest
    // stamp.
    Grava(p, 1,
          "update FAT_MOVIMENTO_ITEM set ORDEM_TRANSACAO = :Ordem, QTD_DISPONIVEL = QUANTIDADE + :Disponivel "
          "where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :NotaFiscal and "
          "SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Transacao and CONTADOR = :Contador and "
          "ITEM_ESTOQUE = :Item",
          {{"Ordem", (*r)["ORDEM_TRANSACAO"].AsInteger()},
           {"Disponivel", (*r)["DISPONIVEL"].AsFloat()},
           {"Empresa", p.empresa},
           {"Revenda", p.revenda},
           {"NotaFiscal", p.notaFiscal},
           {"Serie", p.serie},
           {"Transacao", p.transacao},
           {"Contador", p.contador},
           {"Item", p.itemPostado}});
}

// Works on what the stock update left, so it has to come after it. It keeps quantity and value
// consistent: no value without units, and no units without value.
void NormalizaEstoqueVazio(PostagemNF& p) {
    auto r = Le(p, 2, std::string("select QTD_CONTABIL, VAL_ESTOQUE from PEC_ITEM_REVENDA") + kWhereItemRevenda,
                ItemRevenda(p, p.itemPostado))
                 .FirstRow();
    if (!r) return;
    const double qtd = (*r)["QTD_CONTABIL"].AsFloat();
    // Negative quantities fall here as well, so -2 ends as 0 like a remainder of 0.004. Value and
    // retained ICMS are cleared with it, or the next entry would start with the cost of units that
    // are gone.
    if (qtd < 0.01) {
        Grava(p, 1,
              std::string("update PEC_ITEM_REVENDA set VAL_ESTOQUE = 0, BASE_ICMS_RETIDO = 0, VAL_ICMS_RETIDO = 0, "
                          "VAL_ESTOQUE_SEM_ICMSRET = 0, QTD_BOUTIQUE = 0, QTD_CONTABIL = 0") +
                  kWhereItemRevenda,
              ItemRevenda(p, p.itemPostado));
    } else if ((*r)["VAL_ESTOQUE"].AsFloat() < 0.01) {
        db::Params par = ItemRevenda(p, p.itemPostado);
        // Units without value get one cent each, the same minimum that FigurasLinha uses for a
        // line: 5 units become 0.05. Both value columns take it, and the retained ICMS is left
        // alone.
        par.Add("Valor", qtd * 0.01);
        Grava(p, 1,
              std::string("update PEC_ITEM_REVENDA set VAL_ESTOQUE = :Valor, VAL_ESTOQUE_SEM_ICMSRET = :Valor") +
                  kWhereItemRevenda,
              par);
    }
}

}  // namespace dms::postagem
