// The side quantities of an invoice line (future deliveries and sales, order
// invoices, transit, goods of and with third parties, litigation, client
// warehouses), the item's entry and exit dates and the month's sales demand.
#include <cmath>
#include <string>

#include "dms/aplicacao.h"
#include "dms/peca_server.h"
#include "kdt/dates.h"
#include "postagem_nf.h"

namespace dms::postagem {

namespace {

// Shared key of the branch row. It needs the three parameters that ItemRevenda binds, and callers
// may append further conditions starting with " and ".
constexpr const char* kWhereItemRevenda = " where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item";

// A negative branch stands for the invoice's own one, so only the transfer steps pass another. The
// company stays the invoice's in both cases.
db::Params ItemRevenda(const PostagemNF& p, int item, int revenda = -1) {
    return {{"Empresa", p.empresa}, {"Revenda", revenda < 0 ? p.revenda : revenda}, {"Item", item}};
}

// A guarded move of a column of the posted item's row: moved by q with the
// sign given, only where it holds q when the sign is " - "; then set to 0
// where below 0.01. The column is one of this file's own names.
void MovimentoProtegido(PostagemNF& p, const std::string& coluna, int sinal) {
    // The guard belongs in the where clause, so the test and the move are one statement. With sign
    // -1 and q 5, a column holding 8 goes to 3, while one holding 3 matches no row and stays at 3.
    db::Params par = ItemRevenda(p, p.itemPostado);
    // The sign travels in the value, so the statement adds in both directions: q 5 with sign -1
    // binds -5.
    par.Add("Q", sinal * p.q);
    std::string sql =
        "update PEC_ITEM_REVENDA set " + coluna + " = coalesce(" + coluna + ", 0) + :Q" + kWhereItemRevenda;
    if (sinal < 0) {
        sql += " and coalesce(" + coluna + ", 0) >= :QMinima";
        par.Add("QMinima", p.q);
    }
    Grava(p, 1, sql, par);
    // This runs even when the guarded move matched nothing. Besides a remainder such as 0.004, it
    // turns a null or a negative value into 0, because the null is read as 0 by coalesce.
    Grava(p, 1,
          "update PEC_ITEM_REVENDA set " + coluna + " = 0" + kWhereItemRevenda + " and coalesce(" + coluna +
              ", 0) < 0.01",
          ItemRevenda(p, p.itemPostado));
}

// A plain move of a column of a row (optionally counting the movement).
void Move(PostagemNF& p, const std::string& coluna, double delta, int item, int revenda = -1,
          bool contaMovimento = false) {
    // There is no guard here, so the column may go below zero, and callers that must prevent that
    // follow with Zera. A delta of 0 still writes: a null column becomes 0 and the movement is
    // counted if asked for.
    db::Params par = ItemRevenda(p, item, revenda);
    par.Add("Delta", delta);
    Grava(p, 1,
          "update PEC_ITEM_REVENDA set " + coluna + " = coalesce(" + coluna + ", 0) + :Delta" +
              (contaMovimento ? ", ORDEM_TRANSACAO = coalesce(ORDEM_TRANSACAO, 0) + 1" : "") + kWhereItemRevenda,
          par);
}

// Sets a column to 0 where it is below the limit.
void Zera(PostagemNF& p, const std::string& coluna, const char* limite, int item, int revenda = -1) {
    // The limit is SQL text and the comparison is strict. With "0" only negative values are
    // cleared and a null stays null; with "0.01" nulls and small positive remainders are cleared
    // too.
    Grava(p, 1,
          "update PEC_ITEM_REVENDA set " + coluna + " = 0" + kWhereItemRevenda + " and coalesce(" + coluna + ", 0) < " +
              limite,
          ItemRevenda(p, item, revenda));
}

// Client codes are read as floating point. Rounding instead of truncating keeps a code held as
// 1234.9999 at 1235.
std::int64_t Codigo(double v) { return static_cast<std::int64_t>(std::llround(v)); }

}  // namespace

// Clears the columns that ContadoresDemanda adds to, so for a given line it has to run first; run
// afterwards, it would wipe the sale just counted.
void ZeraDemandaMes(PostagemNF& p) {
    // Only a posting starts the month's demand: a reversal takes back what
    // its posting counted, so zeroing first would leave the month negative.
    if (p.operacao != "N") return;
    // The insert fails for an item already met in this posting. Without this test a second line of
    // the same item would erase the demand counted by the first. The item is remembered even if a
    // later check returns, so the count below runs at most once per item.
    if (!p.itensDemandaZerada.insert(p.itemLinha).second) return;
    // The same month: year and month of the processing date and of the database date.
    if (AnoMes(p.dataProcessamento) != AnoMes(p.dataBanco)) return;
    // The range is half open: for 15 March it runs from 1 March up to, but not including, 1 April,
    // so a stamp at any hour of the 31st is inside.
    const double inicio = kdt::PrimeiroDia(p.dataProcessamento);
    const double fimExclusivo = kdt::UltimoDia(p.dataProcessamento) + 1;
    // Counts this branch's item rows on other invoices with status F in the month. The invoice
    // being posted is left out, so its own rows do not pass for an earlier posting.
    const int outras =
        Le(p, 2,
           "select count(*) from FAT_MOVIMENTO_CAPA FMC join FAT_MOVIMENTO_ITEM FMI on FMI.EMPRESA = FMC.EMPRESA and "
           "FMI.REVENDA = FMC.REVENDA and FMI.NUMERO_NOTA_FISCAL = FMC.NUMERO_NOTA_FISCAL and "
           "FMI.SERIE_NOTA_FISCAL = FMC.SERIE_NOTA_FISCAL and FMI.TIPO_TRANSACAO = FMC.TIPO_TRANSACAO and "
           "FMI.CONTADOR = FMC.CONTADOR "
           "where FMC.EMPRESA = :Empresa and FMC.REVENDA = :Revenda and FMI.ITEM_ESTOQUE = :Item and "
           "FMC.STATUS = 'F' and FMC.DTA_ENTRADA_SAIDA >= :Inicio and FMC.DTA_ENTRADA_SAIDA < :Fim and "
           "FMC.NUMERO_NOTA_FISCAL <> :NotaFiscal",
           {{"Empresa", p.empresa},
            {"Revenda", p.revenda},
            {"Item", p.itemLinha},
            {"Inicio", db::Value::Date(inicio)},
            {"Fim", db::Value::Date(fimExclusivo)},
            {"NotaFiscal", p.notaFiscal}})
            .Scalar<int>();
    // Another invoice has already started the month for this item, and its demand must be kept.
    if (outras != 0) return;
    // The first posting of the item in the month starts its demand from zero
    // (in the invoice's own branch).
    Grava(p, 1,
          std::string("update PEC_ITEM_REVENDA set DEMANDA_BALCAO = 0, DEMANDA_OFICINA = 0, DEMANDA_TELEMARK = 0, "
                      "OCORRENCIA_VENDAS = 0, DEMANDA_MES = 0") +
              kWhereItemRevenda,
          ItemRevenda(p, p.itemLinha));
}

// Each column is moved under its own conditions, so one line can touch more than one. The future
// delivery takes the reverse sign because the goods enter stock as the promise shrinks: with sign
// +1 and q 4, stock rises while QTD_ENTREGA_FUTURA falls by 4, provided it holds at least 4.
void QuantidadesFuturas(PostagemNF& p) {
    if (p.encomendaEntregaFutura == "S" && p.tipo == "E") MovimentoProtegido(p, "QTD_ENTREGA_FUTURA", p.SinalInverso());
    if (p.encomendaVendaFutura == "S" && p.tipo == "S") MovimentoProtegido(p, "QTD_VENDA_FUTURA", p.sinal);
    TdmPecaServer& m = p.modulo;
    // The application object may be absent, so it is tested before its brand is read.
    if (p.notaOrdem == "S" && m.Aplicacao && m.Aplicacao->Marca() == "CUMI" && p.tipo == "S") {
        if (p.operacao != "C") {
            MovimentoProtegido(p, "QTD_ORDEM", p.sinal);
        } else {
            // Operation C leaves QTD_ORDEM alone and marks the contact's order items instead. The
            // update is not tied to the item, so repeating it for further lines of the invoice
            // gives the same result. Company and branch come from the application object here, not
            // from the invoice key.
            Grava(p, 1,
                  "update CUM_NF_ORDEM_ITEM set STATUS = 'C' where EMPRESA = :Empresa and REVENDA = :Revenda and "
                  "CONTATO = :Contato",
                  {{"Empresa", m.Aplicacao->Empresa()}, {"Revenda", m.Aplicacao->Revenda()}, {"Contato", p.contato}});
        }
    }
}

// An exit adds to the transit of the destination branch and the matching entry takes it away in
// the receiving one.
void TransitoTransferencia(PostagemNF& p) {
    if (p.subtipo != "T") return;
    // The reverse of the stock sign serves both directions: an exit of 3 with sign -1 gives +3 in
    // transit, and an entry of 3 with sign +1 gives -3. A reversal, having the opposite sign,
    // undoes either.
    const double delta = p.SinalInverso() * p.q;
    if (p.tipo == "S" && p.revendaDestino != 0) {
        // The posted item is the fallback when the destination row is missing, has no transfer
        // code, or has a code that no item of the company carries.
        int itemDestino = p.itemPostado;
        auto cod = Le(p, 2, std::string("select COD_ITEM_TRANSFERENCIA from PEC_ITEM_REVENDA") + kWhereItemRevenda,
                      ItemRevenda(p, p.itemPostado, p.revendaDestino))
                       .FirstRow();
        const std::string codigo = cod ? Texto(*cod, "COD_ITEM_TRANSFERENCIA") : std::string();
        if (!codigo.empty()) {
            auto outro = Le(p, 2,
                            "select ITEM_ESTOQUE from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and "
                            "ITEM_ESTOQUE_PUB = :Publico",
                            {{"Empresa", p.empresa}, {"Publico", codigo}})
                             .FirstRow();
            if (outro) itemDestino = (*outro)["ITEM_ESTOQUE"].AsInteger();
        }
        Move(p, "QTD_TRANSITO", delta, itemDestino, p.revendaDestino);
        // The limit of 0 removes only a negative transit; a small positive quantity remains.
        Zera(p, "QTD_TRANSITO", "0", itemDestino, p.revendaDestino);
    } else if (p.tipo == "E" && p.operacaoOriginalTrans != 0) {
        auto saida = Le(p, 2,
                        "select STATUS from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                        "OPERACAO = :Operacao",
                        {{"Empresa", p.empresaOriginalTrans},
                         {"Revenda", p.revendaOriginalTrans},
                         {"Operacao", p.operacaoOriginalTrans}})
                         .FirstRow();
        // An origin exit with status C ends the step without touching the transit. A header that
        // is not found does not stop it.
        if (saida && Texto(*saida, "STATUS") == "C") return;
        // The mapped receipt item wins when there is one; 0 means none was mapped.
        const int item = p.itemRecebTransf >= 1 ? p.itemRecebTransf : p.itemPostado;
        Move(p, "QTD_TRANSITO", delta, item);
        Zera(p, "QTD_TRANSITO", "0", item);
    }
}

// The blocks are separate tests, not alternatives, so one line may pass through several. The
// current row must be set before the call, since it is dereferenced at once.
void QuantidadesPorSubtipo(PostagemNF& p) {
    const int item = p.itemPostado;
    const double q = p.q;
    const db::Row& l = *p.linha;
    // Return of goods sent to third parties.
    if (RetornoRemessaTerceiros(p)) Move(p, "QTD_TERCEIROS", p.SinalInverso() * q, item, -1, true);
    // Goods sent to third parties.
    if (p.subtipo == "S") {
        p.modulo.LiberaNegociacaoBalcao(p.pend, item, q);
        Move(p, "QTD_TERCEIROS", p.SinalInverso() * q, item, -1, true);
        Zera(p, "QTD_TERCEIROS", "0.01", item);
    }
    // Goods of third parties.
    if (p.subtipo == "P" || p.subtipo == "R") {
        // The flag is raised even when third party processing is off, as only the quantity move
        // depends on that switch. Nothing in this step lowers it again.
        p.pertenceTerceiros = true;
        if (p.processaTerceiros) {
            // An exit of another part type passes a delta of 0: the quantity keeps its value, yet
            // ORDEM_TRANSACAO still goes up by 1.
            const bool move = p.tipo == "E" || (p.tipo == "S" && p.tipoPeca == "ATENDIMENTOBALCAO");
            Move(p, "QTD_PERTENCE_TERCEIROS", move ? p.sinal * q : 0.0, item, -1, true);
        }
        Zera(p, "QTD_PERTENCE_TERCEIROS", "0.01", item);
    }
    // Client warehouse on a sale or a return.
    const double clienteArmazem = l["CLIENTE_ARMAZEM"].AsFloat();
    // Warehouse balances are kept per month of the entry or exit date, so the same client and item
    // have a separate row for each month.
    const db::Params armazemBase{{"Empresa", p.empresa},
                                 {"Revenda", p.revenda},
                                 {"Item", item},
                                 {"Ano", kdt::Ano(p.dtaEntradaSaida)},
                                 {"Mes", kdt::Mes(p.dtaEntradaSaida)}};
    const std::string whereArmazem =
        " where EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item and CLIENTE_ARMAZEM = :Cliente "
        "and ANO = :Ano and MES = :Mes";
    // Works on a copy, so the shared base never carries a client and each block can add its own.
    auto armazem = [&](std::int64_t cliente) {
        db::Params par = armazemBase;
        par.Add("Cliente", cliente);
        return par;
    };
    // Subtype D qualifies with any invoice type, but subtype N only on an exit. A line with no
    // client code is skipped.
    if (clienteArmazem > 0 && ((p.tipo == "S" && p.subtipo == "N") || p.subtipo == "D")) {
        const db::Params chave = armazem(Codigo(clienteArmazem));
        // Only a row that already holds something is moved, and none is created here, unlike the
        // subtype Z block below.
        if (Le(p, 2, "select 1 from PEC_ITEM_ARMAZEM" + whereArmazem + " and QUANTIDADE > 0", chave).FirstRow()) {
            db::Params par = chave;
            // With 5 held, sign -1 and q 2 the row goes to 3. With q 7 it would reach -2, which
            // the next statement turns into 0.
            par.Add("Delta", p.sinal * q);
            Grava(p, 1, "update PEC_ITEM_ARMAZEM set QUANTIDADE = coalesce(QUANTIDADE, 0) + :Delta" + whereArmazem,
                  par);
            Grava(p, 1,
                  "update PEC_ITEM_ARMAZEM set QUANTIDADE = 0" + whereArmazem + " and coalesce(QUANTIDADE, 0) < 0.01",
                  chave);
        }
    }
    // Client warehouse movement.
    if (p.subtipo == "Z") {
        // The client on the line takes precedence, and the header's client is used when the line
        // has none.
        const std::int64_t codigo = clienteArmazem > 0 ? Codigo(clienteArmazem) : Codigo(p.cliente);
        const db::Params chave = armazem(codigo);
        // The quantity is not tested here: a row standing at 0 must be updated, because inserting
        // would add a second row for the same key.
        if (!Le(p, 2, "select 1 from PEC_ITEM_ARMAZEM" + whereArmazem, chave).FirstRow()) {
            // A posting creates the month's row with what it brings; a
            // reversal with no row to take from records nothing moved.
            db::Params par = chave;
            par.Add("Quantidade", p.operacao == "N" ? q : 0.0);
            Grava(p, 1,
                  "insert into PEC_ITEM_ARMAZEM (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, CLIENTE_ARMAZEM, "
                  "QUANTIDADE) values (:Empresa, :Revenda, :Item, :Ano, :Mes, :Cliente, :Quantidade)",
                  par);
        } else {
            db::Params par = chave;
            par.Add("Delta", p.sinal * q);
            Grava(p, 1, "update PEC_ITEM_ARMAZEM set QUANTIDADE = coalesce(QUANTIDADE, 0) + :Delta" + whereArmazem,
                  par);
            Grava(p, 1,
                  "update PEC_ITEM_ARMAZEM set QUANTIDADE = 0" + whereArmazem + " and coalesce(QUANTIDADE, 0) < 0.01",
                  chave);
        }
    }
    // Litigation.
    if (p.subtipo == "L") {
        // Both moves count a movement, so one litigation line raises ORDEM_TRANSACAO by 2. Only
        // QTD_LITIGIO is cleared of remainders afterwards.
        Move(p, "QTD_CONTABIL", p.sinal * q, item, -1, true);
        Move(p, "QTD_LITIGIO", p.sinal * q, item, -1, true);
        Zera(p, "QTD_LITIGIO", "0.01", item);
    }
}

// The last entry figures are written for operation N alone, while the first entry date and the
// exit date do not look at the operation.
void DatasItem(PostagemNF& p) {
    const int item = p.itemPostado;
    const db::Row& l = *p.linha;
    if (p.tipo == "E" && p.operacao == "N") {
        const double custo = l["VAL_CUSTO_MEDIO"].AsFloat();
        db::Params par = ItemRevenda(p, item);
        par.Add("Data", db::Value::Date(p.dtaEntradaSaida));
        par.Add("Quantidade", p.q);
        // The row's cost covers the whole quantity, so it is brought to a unit cost: 120 for 4
        // pieces gives 30. With quantity 0 the cost is stored undivided to avoid a division by
        // zero.
        par.Add("Custo", p.q != 0 ? custo / p.q : custo);
        Grava(p, 1,
              std::string("update PEC_ITEM_REVENDA set DTA_ULT_ENTRADA = :Data, QTD_ULT_ENTRADA = :Quantidade, "
                          "DTA_ESTOQUE_ALTERADO = CURRENT_TIMESTAMP, CUS_ULT_ENTRADA = :Custo") +
                  kWhereItemRevenda,
              par);
    }
    if (p.tipo == "E" && (p.subtipo == "A" || p.subtipo == "N" || p.subtipo == "T")) {
        db::Params par = ItemRevenda(p, item);
        par.Add("Data", db::Value::Date(p.dtaEntradaSaida));
        // 1 January 1900 marks an item that has had no first entry. Matching on it makes the date
        // stick: a later entry finds another value and changes nothing. A null date is not matched
        // either.
        par.Add("Vazia", db::Value::Date(kdt::EncodeDate(1900, 1, 1)));
        Grava(p, 1,
              std::string("update PEC_ITEM_REVENDA set DTA_PRIM_ENTRADA = :Data") + kWhereItemRevenda +
                  " and DTA_PRIM_ENTRADA = :Vazia",
              par);
    }
    if (p.tipo == "S") {
        db::Params par = ItemRevenda(p, item);
        par.Add("Data", db::Value::Date(p.dtaEntradaSaida));
        const bool sca = p.modulo.Aplicacao && p.modulo.Aplicacao->Marca() == "SCA";
        Grava(p, 1,
              std::string("update PEC_ITEM_REVENDA set DTA_SAIDA = :Data") + (sca ? ", DSM_ENVIO_CORRECAO = 'N'" : "") +
                  kWhereItemRevenda,
              par);
    }
}

// Counts exit lines whose row asks for it, and a reversal takes the same amounts back through its
// opposite sign.
void ContadoresDemanda(PostagemNF& p) {
    const db::Row& l = *p.linha;
    if (Texto(l, "ATUALIZA_DEMANDA") != "S" || p.tipo != "S") return;
    // A transfer needs a second flag of its own besides the general one.
    if (p.subtipo == "T" && Texto(l, "ATUALIZA_DEMANDA_TRANSF") != "S") return;
    // The same month: year and month of the movement date and of the database date.
    if (AnoMes(p.dtaEntradaSaida) != AnoMes(p.dataBanco)) return;
    // Demand grows as stock falls: a sale of 3 with sign -1 gives s = +1, hence 3 more in demand
    // and 1 more occurrence. The occurrence counts lines, not pieces.
    const int s = p.SinalInverso();
    // Any identification other than T or O, an empty one included, counts as counter demand.
    const std::string departamento = p.identificacaoDepartamento == "T"   ? "DEMANDA_TELEMARK"
                                     : p.identificacaoDepartamento == "O" ? "DEMANDA_OFICINA"
                                                                          : "DEMANDA_BALCAO";
    db::Params par = ItemRevenda(p, p.itemPostado);
    par.Add("Q", s * p.q);
    par.Add("Ocorrencia", s);
    // The month total and the department column move by the same Q in one statement, so neither
    // can be written without the other.
    Grava(p, 1,
          "update PEC_ITEM_REVENDA set DEMANDA_MES = coalesce(DEMANDA_MES, 0) + :Q, "
          "OCORRENCIA_VENDAS = coalesce(OCORRENCIA_VENDAS, 0) + :Ocorrencia, " +
              departamento + " = coalesce(" + departamento + ", 0) + :Q" + kWhereItemRevenda,
          par);
}

}  // namespace dms::postagem
