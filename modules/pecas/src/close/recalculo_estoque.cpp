// The branch stock recompute of the month close: every item's quantity and
// value rebuilt from the closed month's opening stock and its invoice moves,
// the quantities committed to workshop, counter and boutique, the warehouse
// quantities per customer and the pending future deliveries and sales. Each
// input is read once with one grouped statement and kept in memory by item;
// only the writes go to the database one by one, inside the close's
// transaction. A failing write marks an error and the work goes on.
#include "recalculo_estoque.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/peca_server.h"
#include "kdt/strings.h"

namespace dms {

namespace recalculo {

// The moves are summed in full before the limits are applied, so a balance that dips below zero
// halfway and recovers is kept. Opening with 10 units worth 100, an entry of 5 costing 60 and an
// exit of 3 costing 33 give 12 units worth 127.
Saldo SaldoRecalculado(double quantidadeInicial, double valorInicial, const std::vector<MovimentoEstoque>& movimentos) {
    double q = quantidadeInicial;
    double v = valorInicial;
    for (const MovimentoEstoque& m : movimentos) {
        if (m.tipo != "E") {
            // An exit of this subtype leaves both quantity and value alone; the entry branch skips
            // its returns in the same way, so the pair has no net effect.
            if (m.subtipo == "S") continue;
            q -= m.quantidade;
            v -= m.custo;
        } else {
            // Both conditions are needed: a return whose original operation was not found has an
            // empty subtipoOriginal and is counted as an ordinary entry.
            if (m.subtipo == "D" && m.subtipoOriginal == "S") continue;
            q += m.quantidade;
            v += m.custo;
        }
    }
    // Quantity and value are limited separately, so 8 units with a value of -3 keep their quantity
    // and reach the minimum-value rule below with 0.
    q = std::max(q, 0.0);
    v = std::max(v, 0.0);
    // A residue such as 0.004 units is dropped together with its value, so no value is left on an
    // item without stock.
    if (q < 0.01) {
        q = 0;
        v = 0;
    }
    // This must follow the quantity test, which has already cleared the residues. For 5 units
    // worth 0.003 the value becomes 0.05.
    if (v < 0.01 && q > 0) v = q * 0.01;
    return {q, v};
}

// A move with simplesFatura "S" adds even if encomenda is also "S", and a move with neither flag
// changes nothing. Starting from 4, a billing of 6 and a delivery of 8 leave 2.
double QuantidadeFutura(double inicial, const std::vector<MovimentoFuturo>& movimentos) {
    double t = inicial;
    for (const MovimentoFuturo& m : movimentos) {
        if (m.simplesFatura == "S")
            t += m.quantidade;
        else if (m.encomenda == "S")
            t -= m.quantidade;
    }
    // Limited once after all moves, so the order in which billings and deliveries arrive does not
    // alter the result.
    t = std::max(t, 0.0);
    return t < 0.01 ? 0.0 : t;
}

// Codes keep their order and any repetition: "A1  B2 A1" gives three codes, and a blank or empty
// text gives an empty list.
std::vector<std::string> ListaTransacoes(std::string_view lista) {
    std::vector<std::string> codigos;
    std::string atual;
    for (char ch : lista) {
        // Tabs and line breaks also separate, since they rank below the blank. The cast keeps
        // bytes above 127 from turning negative where char is signed and being taken for
        // separators.
        if (static_cast<unsigned char>(ch) <= ' ') {
            // A moved-from string has no guaranteed content, so the clear that follows is what
            // makes the next code start empty.
            if (!atual.empty()) codigos.push_back(std::move(atual));
            atual.clear();
        } else {
            atual += ch;
        }
    }
    // The last code has no separator after it and would be lost without this step.
    if (!atual.empty()) codigos.push_back(std::move(atual));
    return codigos;
}

}  // namespace recalculo

namespace {

// Null and blank-padded columns come out as plain text here, so the flag comparisons below can
// test for "S" or "E" directly.
std::string Texto(const db::Value& v) { return v.IsNull() ? std::string() : kdt::Trim(v.AsString()); }
// A null amount counts as 0 in the sums.
double Numero(const db::Value& v) { return v.IsNull() ? 0.0 : v.AsFloat(); }

// " and <coluna> not in (:TNM0, :TNM1, ...)" with the codes bound; nothing
// when no type is excluded.
std::string FiltroTransacoes(const std::string& coluna, const std::vector<std::string>& codigos, db::Params& params) {
    // An empty "not in ()" is not valid SQL, so the condition is left out altogether.
    if (codigos.empty()) return {};
    std::string filtro = " and " + coluna + " not in (";
    for (std::size_t i = 0; i < codigos.size(); ++i) {
        // The codes are added to the caller's params under these names, so the returned text and
        // those same params have to go to one statement.
        const std::string nome = "TNM" + std::to_string(i);
        filtro += (i ? ", :" : ":") + nome;
        params.Add(nome, codigos[i]);
    }
    return filtro + ")";
}

// A sum per item.
std::unordered_map<int, double> SomaPorItem(db::Connection& c, const std::string& sql, const db::Params& params) {
    // The statement must return the item in its first column and the amount in its second. Rows of
    // the same item add up instead of replacing each other.
    std::unordered_map<int, double> soma;
    for (const db::Row& r : c.Query(sql, params).Rows()) soma[r[0].AsInteger()] += Numero(r[1]);
    return soma;
}

// An item missing from the table counts as 0, which is how items without commitments or moves get
// their zero written.
double Valor(const std::unordered_map<int, double>& tabela, int item) {
    auto it = tabela.find(item);
    return it == tabela.end() ? 0.0 : it->second;
}

}  // namespace

// Refreshes the member list that the invoice queries pass to FiltroTransacoes. If the branch has
// no value here the list becomes empty and no transaction type is excluded.
void TdmPecaServer::LeTransacoesNaoMovimenta() {
    const auto lista = Db().Query(
                               "select TRANSACOES_NAO_MOVIMENTA from PEC_PARAMETRO where EMPRESA = :Empresa and "
                               "REVENDA = :Revenda",
                               {{"Empresa", iPvEmpresa}, {"Revenda", iPvRevenda}})
                           .OptionalScalar<std::string>();
    TransacoesNaoMovimenta = recalculo::ListaTransacoes(lista.value_or(std::string()));
}

// The opening comes from PEC_ESTOQUEINICIAL of AAno/AMes and the moves from XData1 to XData2. The
// result goes to PEC_ITEM_REVENDA and to the PEC_ESTOQUEINICIAL rows of NAno/NMes, which must
// already exist because they are only updated. Database errors while reading leave the method as
// exceptions; those of the writes are collected in bPvErro.
void TdmPecaServer::RecalculaEstoqueRevenda(transport::Callback* cbPfMensagem) {
    db::Connection& c = Db();
    const db::Params revenda{{"Empresa", iPvEmpresa}, {"Revenda", iPvRevenda}};
    const std::string empRev = std::to_string(iPvEmpresa) + "." + std::to_string(iPvRevenda) + " ";

    // 1. The branch's running quantities start again from nothing.
    try {
        // These are the same seven columns that the item walk writes again, which is why a failure
        // here is not recorded in bPvErro.
        c.Execute(
            "update PEC_ITEM_REVENDA set QTD_ALOCADA = 0, QTD_ORCADA = 0, QTD_CONTABIL = 0, QTD_BOUTIQUE = 0, "
            "QTD_NEGOCIACAO_BOUTIQUE = 0, QTD_NEGOCIACAO = 0, VAL_ESTOQUE = 0 where EMPRESA = :Empresa and "
            "REVENDA = :Revenda",
            revenda);
    } catch (const db::DbError&) {
        // Every item is written again below.
    }

    // 2. The inputs, each read once.
    bPvErro = false;
    // The walk tests this flag after each item and stops once it is false. Nothing in this method
    // clears it, so a stop comes from elsewhere while the walk runs.
    bPvProcessando = true;
    bPvProcessou = false;
    // Has to come before the first FiltroTransacoes call. RecalculaArmazem further down also uses
    // the list without loading it itself.
    LeTransacoesNaoMovimenta();

    // The zero defaults stand for an item that has no opening row in the closed month.
    struct Inicial {
        double valor = 0, quantidade = 0, boutique = 0;
    };
    // Keyed by item alone, because the statement already fixes branch, year and month.
    std::unordered_map<int, Inicial> inicial;
    for (const db::Row& r :
         c.Query("select ITEM_ESTOQUE, VAL_ESTOQUE, QTD_CONTABIL, QTD_BOUTIQUE from PEC_ESTOQUEINICIAL where EMPRESA = "
                 ":Empresa and REVENDA = :Revenda and ANO = :Ano and MES = :Mes",
                 db::Params(revenda).Add("Ano", AAno).Add("Mes", AMes))
             .Rows())
        inicial[r[0].AsInteger()] = {Numero(r[1]), Numero(r[2]), Numero(r[3])};

    // Separate from revenda because FiltroTransacoes adds its code parameters to it; the other
    // statements have no such placeholders.
    db::Params pMov(revenda);
    pMov.Add("Data1", db::Value::Date(XData1)).Add("Data2", db::Value::Date(XData2));
    const std::string excluidas = FiltroTransacoes("FMC.TIPO_TRANSACAO", TransacoesNaoMovimenta, pMov);
    // The subtype of each operation a return of the month refers to (the
    // highest subtype of the branch's headers of that operation).
    std::vector<std::int64_t> originais;
    // The distinct list means each original operation is looked up once, however many returns
    // refer to it.
    for (const db::Row& r :
         c.Query("select distinct FMC.FATOPERACAO_ORIGINAL from FAT_MOVIMENTO_CAPA FMC where FMC.EMPRESA = :Empresa "
                 "and FMC.REVENDA = :Revenda and FMC.STATUS = 'F' and FMC.DTA_ENTRADA_SAIDA between :Data1 and :Data2 "
                 "and FMC.FATOPERACAO_ORIGINAL is not null",
                 db::Params(revenda).Add("Data1", db::Value::Date(XData1)).Add("Data2", db::Value::Date(XData2)))
             .Rows())
        originais.push_back(r[0].AsInt64());
    std::unordered_map<std::int64_t, std::string> subtipoOriginal;
    // Batches keep the "in" list and the number of bound parameters limited: 450 operations are
    // read with three statements of 200, 200 and 50.
    constexpr std::size_t kLote = 200;
    for (std::size_t i = 0; i < originais.size(); i += kLote) {
        db::Params p(revenda);
        std::string lista;
        for (std::size_t j = i; j < std::min(originais.size(), i + kLote); ++j) {
            // Numbering restarts at Op0 in each batch, matching the fresh params object created
            // for it.
            const std::string nome = "Op" + std::to_string(j - i);
            lista += (j > i ? ", :" : ":") + nome;
            p.Add(nome, static_cast<long long>(originais[j]));
        }
        // There is no date condition because the original operation may belong to an earlier month
        // than its return. The grouping with max gives one row per operation.
        for (const db::Row& r :
             c.Query("select FMC.FATOPERACAO, max(FTT.SUBTIPO_TRANSACAO) from FAT_MOVIMENTO_CAPA FMC join "
                     "FAT_TIPO_TRANSACAO FTT on FTT.EMPRESA = FMC.EMPRESA and FTT.TIPO_TRANSACAO = FMC.TIPO_TRANSACAO "
                     "where FMC.EMPRESA = :Empresa and FMC.REVENDA = :Revenda and FMC.FATOPERACAO in (" +
                         lista + ") group by FMC.FATOPERACAO",
                     p)
                 .Rows())
            subtipoOriginal[r[0].AsInt64()] = Texto(r[1]);
    }
    std::unordered_map<int, std::vector<recalculo::MovimentoEstoque>> movimentos;
    // The columns are read by position below: item, kind, subtype, original operation, quantity,
    // cost. The coalesce keeps types with a null subtype, which a bare "not in" would drop.
    // Grouping by original operation keeps returns of different operations apart, since each may
    // need a different treatment in SaldoRecalculado.
    for (const db::Row& r :
         c.Query("select FMI.ITEM_ESTOQUE, FTT.TIPO, FTT.SUBTIPO_TRANSACAO, FMC.FATOPERACAO_ORIGINAL, "
                 "sum(FMI.QUANTIDADE) as QUANTIDADE, sum(FMI.VAL_CUSTO_MEDIO) as CUSTO "
                 "from FAT_MOVIMENTO_ITEM FMI "
                 "join FAT_MOVIMENTO_CAPA FMC on FMC.EMPRESA = FMI.EMPRESA and FMC.REVENDA = FMI.REVENDA and "
                 "FMC.NUMERO_NOTA_FISCAL = FMI.NUMERO_NOTA_FISCAL and FMC.SERIE_NOTA_FISCAL = FMI.SERIE_NOTA_FISCAL "
                 "and FMC.TIPO_TRANSACAO = FMI.TIPO_TRANSACAO and FMC.CONTADOR = FMI.CONTADOR "
                 "join FAT_TIPO_TRANSACAO FTT on FTT.EMPRESA = FMC.EMPRESA and FTT.TIPO_TRANSACAO = "
                 "FMC.TIPO_TRANSACAO "
                 "join FAT_CODFISCAL_OPERACAO FCO on FCO.EMPRESA = FMI.EMPRESA and FCO.REVENDA = FMI.REVENDA and "
                 "FCO.CODFISCAL_OPERACAO = FMI.CODFISCAL_OPERACAO "
                 "where FMC.EMPRESA = :Empresa and FMC.REVENDA = :Revenda and FMC.STATUS = 'F' and "
                 "FMC.DTA_ENTRADA_SAIDA between :Data1 and :Data2 and coalesce(FTT.SUBTIPO_TRANSACAO, ' ') not in "
                 "('P', 'Z') and FCO.SIMPLES_REMESSA_FCA = 'N' and (FMI.TIPO_PEDIDO_RENAULT is null or "
                 "FMI.TIPO_PEDIDO_RENAULT <> 480 or FMI.SEM_ESTOQUE = 'S')" +
                     excluidas +
                     " group by FMI.ITEM_ESTOQUE, FTT.TIPO, FTT.SUBTIPO_TRANSACAO, FMC.FATOPERACAO_ORIGINAL "
                     "order by FMI.ITEM_ESTOQUE, FTT.TIPO, FTT.SUBTIPO_TRANSACAO, FMC.FATOPERACAO_ORIGINAL",
                 pMov)
             .Rows()) {
        // Stays empty when the move refers to no operation or the operation was not found in the
        // branch, and the move then counts normally.
        std::string original;
        if (!r[3].IsNull())
            if (auto it = subtipoOriginal.find(r[3].AsInt64()); it != subtipoOriginal.end()) original = it->second;
        movimentos[r[0].AsInteger()].push_back({Texto(r[1]), Texto(r[2]), original, Numero(r[4]), Numero(r[5])});
    }

    // Shared by both workshop sums so that they leave out the same requests. The null test is
    // spelled out because "in" never matches a null.
    const std::string semRecall = "(OS.GAR_RECALL_FCA is null or OS.GAR_RECALL_FCA in ('N', ''))";
    // Quantities of requested parts in situations 2 and 4. The join reaches the request that
    // carries the recall flag, so a part without a matching request is not counted.
    const auto orcada = SomaPorItem(
        c,
        "select OPS.ITEM_ESTOQUE, sum(OPS.QTD_ALOCADA) from OFI_PECA_SOLICITADA OPS join OFI_SOLICITACAO OS on "
        "OS.EMPRESA = OPS.EMPRESA and OS.REVENDA = OPS.REVENDA and OS.CONTATO = OPS.CONTATO and OS.SOLICITACAO = "
        "OPS.NRO_SOLICITACAO where OPS.EMPRESA = :Empresa and OPS.REVENDA = :Revenda and OPS.SITUACAO in (2, 4) and " +
            semRecall + " group by OPS.ITEM_ESTOQUE",
        revenda);
    // This sum comes from the service order's own part lines, not from the requested parts above,
    // and goes to QTD_ALOCADA.
    const auto alocada = SomaPorItem(
        c,
        "select OPO.ITEM_ESTOQUE, sum(OPO.QUANTIDADE) from OFI_PECA_OS OPO join OFI_SOLICITACAO OS on OS.EMPRESA = "
        "OPO.EMPRESA and OS.REVENDA = OPO.REVENDA and OS.CONTATO = OPO.CONTATO and OS.SOLICITACAO = "
        "OPO.NRO_SOLICITACAO where OPO.EMPRESA = :Empresa and OPO.REVENDA = :Revenda and OPO.SITUACAO = 'R' and "
        "OPO.TIPO_LANCAMENTO in (1, 2) and " +
            semRecall + " group by OPO.ITEM_ESTOQUE",
        revenda);
    // One statement feeds both maps: committed counter lines flagged "S" go to the boutique figure
    // and those flagged "N" to the ordinary one.
    std::unordered_map<int, double> negociacao, negociacaoBoutique;
    for (const db::Row& r :
         c.Query("select ITEM_ESTOQUE, CONTATO_BOUTIQUE, sum(QTDE_COMPROMETIDA) from PEC_PECA_BALCAO where EMPRESA = "
                 ":Empresa and REVENDA = :Revenda and COMPROMETIDO = 'S' and CONTATO_BOUTIQUE in ('S', 'N') group by "
                 "ITEM_ESTOQUE, CONTATO_BOUTIQUE",
                 revenda)
             .Rows())
        (Texto(r[1]) == "S" ? negociacaoBoutique : negociacao)[r[0].AsInteger()] += Numero(r[2]);
    // Covers the period's boutique documents only; the walk adds it to the boutique quantity of
    // the opening row.
    const auto boutique = SomaPorItem(
        c,
        "select PBI.ITEM_ESTOQUE, sum(PBI.QUANTIDADE) from PEC_BOUTIQUE_ITEM PBI join PEC_BOUTIQUE_CAPA PBC on "
        "PBC.EMPRESA = PBI.EMPRESA and PBC.REVENDA = PBI.REVENDA and PBC.DOCUMENTO = PBI.DOCUMENTO where "
        "PBI.EMPRESA = :Empresa and PBI.REVENDA = :Revenda and PBC.DATA_EMISSAO between :Data1 and :Data2 group by "
        "PBI.ITEM_ESTOQUE",
        db::Params(revenda).Add("Data1", db::Value::Date(XData1)).Add("Data2", db::Value::Date(XData2)));
    // This list drives the walk, so an item that has moves but no PEC_ITEM_REVENDA row is not
    // written. It is collected first because the progress percentage needs the total.
    std::vector<int> itens;
    for (const db::Row& r : c.Query("select ITEM_ESTOQUE from PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA "
                                    "= :Revenda order by ITEM_ESTOQUE",
                                    revenda)
                                .Rows())
        itens.push_back(r[0].AsInteger());

    // 3.
    MensagemEncerramento(cbPfMensagem, "lblInfo.Caption#$#Fazendo conferências. Aguarde... Emp/Rev: " + empRev);
    // In these messages the part before "#$#" names the target and the part after it is the new
    // value. The bar goes back to 0 before the walk.
    MensagemEncerramento(cbPfMensagem, "pgbClassifica#$#0");

    // 4. The items.
    const std::string atualizaRevenda =
        "update PEC_ITEM_REVENDA set QTD_CONTABIL = :Qtd, VAL_ESTOQUE = :Valor, QTD_ORCADA = :Orcada, QTD_BOUTIQUE "
        "= :Boutique, QTD_NEGOCIACAO_BOUTIQUE = :NegBoutique, QTD_ALOCADA = :Alocada, QTD_NEGOCIACAO = :Negociacao "
        "where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item";
    // The same figures also become the opening row of NAno/NMes, from which a later recompute
    // starts when that month is the one being closed.
    const std::string atualizaInicial =
        "update PEC_ESTOQUEINICIAL set QTD_CONTABIL = :Qtd, VAL_ESTOQUE = :Valor, QTD_ORCADA = :Orcada, "
        "QTD_BOUTIQUE = :Boutique, QTD_NEGOCIACAO_BOUTIQUE = :NegBoutique, QTD_ALOCADA = :Alocada, QTD_NEGOCIACAO "
        "= :Negociacao where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item and ANO = :Ano and "
        "MES = :Mes";
    // A shared empty list for items without moves; it lets the conditional below pass a reference
    // to either list without copying the moves.
    static const std::vector<recalculo::MovimentoEstoque> kNenhum;
    // With no items the loop does not run, so the division by n in the percentage is never reached
    // with 0.
    const std::size_t n = itens.size();
    int ultimo = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int item = itens[i];
        // find leaves the map unchanged, and a missing item opens with the zeros of Inicial.
        const auto ini = inicial.find(item);
        const Inicial abertura = ini == inicial.end() ? Inicial{} : ini->second;
        const auto mov = movimentos.find(item);
        const recalculo::Saldo saldo = recalculo::SaldoRecalculado(abertura.quantidade, abertura.valor,
                                                                   mov == movimentos.end() ? kNenhum : mov->second);
        // Built afresh for each item, so nothing from the previous one remains. The boutique
        // figure is the opening plus the period's documents, and the allocated quantity is the
        // only commitment limited to 0 here; the others are written as summed.
        db::Params p(revenda);
        p.Add("Item", item)
            .Add("Qtd", saldo.quantidade)
            .Add("Valor", saldo.valor)
            .Add("Orcada", Valor(orcada, item))
            .Add("Boutique", abertura.boutique + Valor(boutique, item))
            .Add("NegBoutique", Valor(negociacaoBoutique, item))
            .Add("Alocada", std::max(Valor(alocada, item), 0.0))
            .Add("Negociacao", Valor(negociacao, item));
        // Each write has its own try, so a failure on the branch row still lets the opening row be
        // attempted, and the other way round.
        try {
            c.Execute(atualizaRevenda, p);
        } catch (const db::DbError&) {
            bPvErro = true;
        }
        try {
            // Year and month are added only now because the first statement has no placeholders
            // for them.
            c.Execute(atualizaInicial, p.Add("Ano", NAno).Add("Mes", NMes));
        } catch (const db::DbError&) {
            bPvErro = true;
        }
        // Multiplying before the integer division keeps the fraction from vanishing: with 250
        // items the third gives 300 / 250 = 1, while 3 / 250 would give 0.
        const int pct = static_cast<int>((i + 1) * 100 / n);
        // A message goes out only when the whole percentage rises, so a branch with thousands of
        // items sends at most 100 of them.
        if (pct > ultimo) {
            ultimo = pct;
            MensagemEncerramento(cbPfMensagem, "pgbClassifica#$#" + std::to_string(pct));
        }
        // Tested after both writes, so a stop does not fall between the two rows of one item.
        if (!bPvProcessando) break;
    }
    // A walk stopped by the user leaves items at the reset values: whatever
    // the later answers, such a recompute must not be committed.
    if (!bPvProcessando) bPvErro = true;

    // 5. Also after a stopped walk.
    RecalculaArmazem();
    // The first call handles deliveries and the second sales. Both can set bPvErro, as
    // RecalculaArmazem can, so all three must run before the outcome is decided below.
    RecalculaQuantidadeFutura(true);
    RecalculaQuantidadeFutura(false);

    // 6.
    if (bPvErro) {
        // This method neither commits nor rolls back; it leaves the outcome in bPvErro and
        // bPvProcessou and sends the matching message.
        MensagemEncerramento(cbPfMensagem, "lblInfo.Caption#$#Encerramento Cancelado! Emp/Rev: " + empRev);
        bPvProcessou = false;
    } else {
        MensagemEncerramento(cbPfMensagem, "lblInfo.Caption#$#Encerramento Executado! Emp/Rev: " + empRev);
        bPvProcessou = true;
    }
}

// Starts from the warehouse rows of AAno/AMes and updates those of NAno/NMes. It uses
// TransacoesNaoMovimenta as it stands, so LeTransacoesNaoMovimenta has to have run before. Unlike
// the item balance, these quantities are not limited and may be written as negative.
void TdmPecaServer::RecalculaArmazem() {
    db::Connection& c = Db();
    const db::Params revenda{{"Empresa", iPvEmpresa}, {"Revenda", iPvRevenda}};
    using Chave = std::pair<int, std::int64_t>;  // item, warehouse customer
    // An ordered map, because the standard library has no hash for std::pair.
    std::map<Chave, double> fechado;
    for (const db::Row& r : c.Query("select ITEM_ESTOQUE, CLIENTE_ARMAZEM, QUANTIDADE from PEC_ITEM_ARMAZEM where "
                                    "EMPRESA = :Empresa and REVENDA = :Revenda and ANO = :Ano and MES = :Mes",
                                    db::Params(revenda).Add("Ano", AAno).Add("Mes", AMes))
                                .Rows())
        fechado[{r[0].AsInteger(), r[1].AsInt64()}] = Numero(r[2]);
    // Moves without a row of the closed month are skipped below, so with no such rows the larger
    // query would yield nothing to write.
    if (fechado.empty()) return;

    db::Params p(revenda);
    p.Add("Data1", db::Value::Date(XData1)).Add("Data2", db::Value::Date(XData2));
    // Both halves of the union contain this filter and share its named parameters, so the codes
    // are bound once.
    const std::string excluidas = FiltroTransacoes("FMC.TIPO_TRANSACAO", TransacoesNaoMovimenta, p);
    // Ends inside the where clause, so each half of the union can append its own " and" condition.
    const std::string juncao =
        " from FAT_MOVIMENTO_ITEM FMI join FAT_MOVIMENTO_CAPA FMC on FMC.EMPRESA = FMI.EMPRESA and FMC.REVENDA = "
        "FMI.REVENDA and FMC.NUMERO_NOTA_FISCAL = FMI.NUMERO_NOTA_FISCAL and FMC.SERIE_NOTA_FISCAL = "
        "FMI.SERIE_NOTA_FISCAL and FMC.TIPO_TRANSACAO = FMI.TIPO_TRANSACAO and FMC.CONTADOR = FMI.CONTADOR join "
        "FAT_TIPO_TRANSACAO FTT on FTT.EMPRESA = FMC.EMPRESA and FTT.TIPO_TRANSACAO = FMC.TIPO_TRANSACAO where "
        "FMC.EMPRESA = :Empresa and FMC.REVENDA = :Revenda and FMC.STATUS = 'F' and FMC.DTA_ENTRADA_SAIDA between "
        ":Data1 and :Data2" +
        excluidas;
    const std::string campos =
        "select FMI.ITEM_ESTOQUE, FMI.ORDEM_TRANSACAO, FTT.TIPO, FTT.SUBTIPO_TRANSACAO, FMC.FATOPERACAO_ORIGINAL, ";
    // Ends with a comma on purpose: each half must append the customer column it selects, or the
    // statement is incomplete.
    const std::string grupo =
        " group by FMI.ITEM_ESTOQUE, FMI.ORDEM_TRANSACAO, FTT.TIPO, FTT.SUBTIPO_TRANSACAO, FMC.FATOPERACAO_ORIGINAL, ";
    // The first half takes subtype "Z" moves with the invoice's customer, the second the lines
    // that carry a warehouse customer of their own. A plain union drops identical rows, so a group
    // that comes out the same from both halves counts once. Ordering is by position because it
    // applies to the combined result.
    const std::string sql = campos + "FMC.CLIENTE as CLIENTE_ARMAZEM, sum(FMI.QUANTIDADE) as QUANTIDADE" + juncao +
                            " and FTT.SUBTIPO_TRANSACAO = 'Z'" + grupo + "FMC.CLIENTE union " + campos +
                            "FMI.CLIENTE_ARMAZEM as CLIENTE_ARMAZEM, sum(FMI.QUANTIDADE) as QUANTIDADE" + juncao +
                            " and coalesce(FMI.CLIENTE_ARMAZEM, 0) > 0" + grupo + "FMI.CLIENTE_ARMAZEM order by 1, 2";
    // Holds only the pairs that had moves in the period, so rows of other pairs in the new month
    // are not touched by the writes below.
    std::map<Chave, double> saldo;
    for (const db::Row& r : c.Query(sql, p).Rows()) {
        const Chave chave{r[0].AsInteger(), r[5].IsNull() ? 0 : r[5].AsInt64()};
        auto it = saldo.find(chave);
        // The first move of a pair brings in its closed quantity and later moves build on it. With
        // 20 closed, an entry of 5 and an exit of 8 leave 17.
        if (it == saldo.end()) {
            auto f = fechado.find(chave);
            if (f == fechado.end()) continue;  // no row of the closed month to carry
            it = saldo.emplace(chave, f->second).first;
        }
        // Any kind other than "E" subtracts, as in SaldoRecalculado, but no subtype is exempted
        // here.
        it->second += Texto(r[2]) == "E" ? Numero(r[6]) : -Numero(r[6]);
    }
    for (const auto& [chave, quantidade] : saldo) {
        try {
            c.Execute(
                "update PEC_ITEM_ARMAZEM set QUANTIDADE = :Quantidade where EMPRESA = :Empresa and REVENDA = "
                ":Revenda and ITEM_ESTOQUE = :Item and CLIENTE_ARMAZEM = :Cliente and ANO = :Ano and MES = :Mes",
                db::Params(revenda)
                    .Add("Quantidade", quantidade)
                    .Add("Item", chave.first)
                    .Add("Cliente", static_cast<long long>(chave.second))
                    .Add("Ano", NAno)
                    .Add("Mes", NMes));
        } catch (const db::DbError&) {
            bPvErro = true;
        }
    }
}

// Runs the same steps for two column sets, chosen by entrega. Column names cannot be bound as
// parameters, so they are joined into the SQL; they come only from the literals below. Write
// errors go to bPvErro, which this method never resets.
void TdmPecaServer::RecalculaQuantidadeFutura(bool entrega) {
    db::Connection& c = Db();
    const std::string coluna = entrega ? "QTD_ENTREGA_FUTURA" : "QTD_VENDA_FUTURA";
    const std::string simples = entrega ? "NF_SIMPLES_FATURA" : "NF_SIMPLES_FAT_SAI";
    const std::string encomenda = entrega ? "ENCOMENDA_ENTREGA_FUTURA" : "ENCOMENDA_VENDA_FUTURA";
    const db::Params revenda{{"Empresa", iPvEmpresa}, {"Revenda", iPvRevenda}};

    // 1.
    LeTransacoesNaoMovimenta();
    // One opening row per item is expected, but SomaPorItem would add several together.
    std::unordered_map<int, double> inicial = SomaPorItem(
        c,
        "select ITEM_ESTOQUE, " + coluna +
            " from PEC_ESTOQUEINICIAL where EMPRESA = :Empresa and REVENDA = :Revenda and ANO = :Ano and MES = :Mes",
        db::Params(revenda).Add("Ano", AAno).Add("Mes", AMes));

    // 2. Simple-billing lines add, deliveries on orders subtract.
    std::unordered_map<int, std::vector<recalculo::MovimentoFuturo>> movimentos;
    // Kept without the excluded codes, because the first query does not filter by transaction
    // type; the second works on a copy that receives them.
    const db::Params periodo =
        db::Params(revenda).Add("Data1", db::Value::Date(XData1)).Add("Data2", db::Value::Date(XData2));
    // Free-description lines carry the public item code, so PEC_ITEM_ESTOQUE translates it to the
    // internal item, and a code with no match drops out. This query accepts each status except
    // "C", while the order query below requires "F".
    for (const db::Row& r :
         c.Query("select PIE.ITEM_ESTOQUE, FTT.TIPO, FTT.SUBTIPO_TRANSACAO, FMC." + simples +
                     ", sum(FMD.QUANTIDADE) from FAT_MOVIMENTO_DESC_LIVRE FMD join FAT_MOVIMENTO_CAPA FMC on "
                     "FMC.EMPRESA = FMD.EMPRESA and FMC.REVENDA = FMD.REVENDA and FMC.NUMERO_NOTA_FISCAL = "
                     "FMD.NUMERO_NOTA_FISCAL and FMC.SERIE_NOTA_FISCAL = FMD.SERIE_NOTA_FISCAL and "
                     "FMC.TIPO_TRANSACAO = FMD.TIPO_TRANSACAO and FMC.CONTADOR = FMD.CONTADOR join FAT_TIPO_TRANSACAO "
                     "FTT on FTT.EMPRESA = FMC.EMPRESA and FTT.TIPO_TRANSACAO = FMC.TIPO_TRANSACAO join "
                     "PEC_ITEM_ESTOQUE PIE on PIE.EMPRESA = FMD.EMPRESA and PIE.ITEM_ESTOQUE_PUB = FMD.CODIGO_ITEM "
                     "where FMC.EMPRESA = :Empresa and FMC.REVENDA = :Revenda and FMC." +
                     simples +
                     " = 'S' and FMC.STATUS <> 'C' and FMC.DTA_ENTRADA_SAIDA between :Data1 and :Data2 and "
                     "FMD.QUANTIDADE > 0.009 group by PIE.ITEM_ESTOQUE, FTT.TIPO, FTT.SUBTIPO_TRANSACAO, FMC." +
                     simples + " order by 1",
                 periodo)
             .Rows())
        movimentos[r[0].AsInteger()].push_back({"S", "N", Numero(r[4])});
    // A copy, so that the codes bound by the filter do not reach periodo.
    db::Params pEnc(periodo);
    const std::string excluidas = FiltroTransacoes("FMC.TIPO_TRANSACAO", TransacoesNaoMovimenta, pEnc);
    // These moves are stored with simplesFatura "N", which sends them to the subtracting branch of
    // QuantidadeFutura. With an opening of 10, a billing of 5 and deliveries of 12, the item ends
    // at 3.
    for (const db::Row& r :
         c.Query("select FMI.ITEM_ESTOQUE, FMI.ORDEM_TRANSACAO, FTT.TIPO, FTT.SUBTIPO_TRANSACAO, FMC." + encomenda +
                     ", sum(FMI.QUANTIDADE) from FAT_MOVIMENTO_ITEM FMI join FAT_MOVIMENTO_CAPA FMC on FMC.EMPRESA = "
                     "FMI.EMPRESA and FMC.REVENDA = FMI.REVENDA and FMC.NUMERO_NOTA_FISCAL = FMI.NUMERO_NOTA_FISCAL "
                     "and FMC.SERIE_NOTA_FISCAL = FMI.SERIE_NOTA_FISCAL and FMC.TIPO_TRANSACAO = FMI.TIPO_TRANSACAO "
                     "and FMC.CONTADOR = FMI.CONTADOR join FAT_TIPO_TRANSACAO FTT on FTT.EMPRESA = FMC.EMPRESA and "
                     "FTT.TIPO_TRANSACAO = FMC.TIPO_TRANSACAO where FMC.EMPRESA = :Empresa and FMC.REVENDA = "
                     ":Revenda and FMI.CALCULADO = 'F' and FMC." +
                     encomenda +
                     " = 'S' and FMC.STATUS = 'F' and FMC.DTA_ENTRADA_SAIDA between :Data1 and :Data2 and "
                     "FMI.QUANTIDADE > 0.009" +
                     excluidas +
                     " group by FMI.ITEM_ESTOQUE, FMI.ORDEM_TRANSACAO, FTT.TIPO, FTT.SUBTIPO_TRANSACAO, FMC." +
                     encomenda + " order by 1",
                 pEnc)
             .Rows())
        movimentos[r[0].AsInteger()].push_back({"N", Texto(r[4]), Numero(r[5])});

    // 3. and 4.
    static const std::vector<recalculo::MovimentoFuturo> kNenhum;
    // Walks the whole branch and not just items with moves, so an item without any still carries
    // its opening quantity into both tables.
    for (const db::Row& r : c.Query("select ITEM_ESTOQUE from PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA "
                                    "= :Revenda order by ITEM_ESTOQUE",
                                    revenda)
                                .Rows()) {
        const int item = r[0].AsInteger();
        const auto mov = movimentos.find(item);
        // The conditional gives a reference to either list, so the moves are not copied for each
        // item.
        const double t =
            recalculo::QuantidadeFutura(Valor(inicial, item), mov == movimentos.end() ? kNenhum : mov->second);
        // Starts from the branch keys again for each item, so the year and month added for the
        // second statement do not carry over to the next item's first one.
        db::Params p(revenda);
        p.Add("Item", item).Add("Qtd", t);
        try {
            c.Execute("update PEC_ITEM_REVENDA set " + coluna +
                          " = :Qtd where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                      p);
        } catch (const db::DbError&) {
            bPvErro = true;
        }
        // Separate from the write above so that one failure does not prevent the other; either one
        // marks the whole recompute as failed.
        try {
            c.Execute("update PEC_ESTOQUEINICIAL set " + coluna +
                          " = :Qtd where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item and ANO = "
                          ":Ano and MES = :Mes",
                      p.Add("Ano", NAno).Add("Mes", NMes));
        } catch (const db::DbError&) {
            bPvErro = true;
        }
    }
}

}  // namespace dms
