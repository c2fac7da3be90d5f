// The invoice stock posting of the parts module: the invoice-level reads, the
// item loop in its fixed order and the invoice-level writes at the end. The
// whole posting runs under a savepoint of the caller's transaction (or in a
// transaction of its own when none is open), so a posting that fails leaves
// nothing behind; the caller's transaction is never ended here.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/conexao_server.h"
#include "dms/db/connection.h"
#include "dms/db/transaction.h"
#include "dms/geral_server.h"
#include "dms/peca_server.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "postagem_nf.h"

namespace dms {

namespace postagem {

namespace {

// Set, release and rollback in Transaciona_Nota_Fiscal all use this one name; a rollback under
// another name would not find the point where the posting began.
constexpr const char* kSavepointPostagem = "SP_TRANSACIONA_NOTA_FISCAL";

// The key of the invoice as bound parameters.
db::Params Chave(const PostagemNF& p) {
    // The names here must match the placeholders of kWhereChave and of the header and item
    // queries. Callers that need more values take the returned copy and add to it, as the status
    // updates in FechaNota do.
    return {{"Empresa", p.empresa}, {"Revenda", p.revenda},     {"NotaFiscal", p.notaFiscal},
            {"Serie", p.serie},     {"Transacao", p.transacao}, {"Contador", p.contador}};
}

// The leading blank lets the text follow a table name or a set clause directly, and callers append
// further " and ..." conditions to it. The columns carry no alias, so it suits statements on a
// single table.
constexpr const char* kWhereChave =
    " where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :NotaFiscal and "
    "SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :Transacao and CONTADOR = :Contador";

// Each character of the list is a separate code, so "ADINT" stands for five one-letter codes. An
// empty or longer text never matches, and neither does the blank that Letra returns for an empty
// subtype, because no list used here contains a blank.
bool EmLista(const std::string& letra, std::string_view lista) {
    return letra.size() == 1 && lista.find(letra[0]) != std::string_view::npos;
}

// Step 4: the header, the signs and the flags derived from it.
void LeCapa(PostagemNF& p) {
    // The join to the transaction type is an inner one, so a header whose type is not registered
    // for the company yields no row either and ends in the same "não encontrada" error.
    // REVENDA_DESTINO is null when the client is not one of the company's own branches.
    auto capa = Le(p, 0,
                   "select FMC.USUARIO, FMC.FATOPERACAO_ORIGINAL, FMC.DEPARTAMENTO, FMC.DTA_DOCUMENTO, "
                   "FMC.DTA_ENTRADA_SAIDA, FMC.CONTATO, FMC.CLIENTE, FMC.ENCOMENDA_ENTREGA_FUTURA, "
                   "FMC.ENCOMENDA_VENDA_FUTURA, FMC.TIPO_OS, FTT.TIPO, FTT.SUBTIPO_TRANSACAO, FTT.NOTA_ORDEM, "
                   "FTT.ATUALIZA_DEMANDA, FMC.EMPRESA_ORIGINAL_TRANS, FMC.REVENDA_ORIGINAL_TRANS, "
                   "FMC.OPERACAO_ORIGINAL_TRANS, "
                   "(select max(GR.REVENDA) from GER_REVENDA GR where GR.EMPRESA = FMC.EMPRESA and "
                   "GR.CLIENTE = FMC.CLIENTE) REVENDA_DESTINO, FMC.NF_FECHA_MOV_INT "
                   "from FAT_MOVIMENTO_CAPA FMC join FAT_TIPO_TRANSACAO FTT on FTT.EMPRESA = FMC.EMPRESA and "
                   "FTT.TIPO_TRANSACAO = FMC.TIPO_TRANSACAO "
                   "where FMC.EMPRESA = :Empresa and FMC.REVENDA = :Revenda and FMC.NUMERO_NOTA_FISCAL = :NotaFiscal "
                   "and FMC.SERIE_NOTA_FISCAL = :Serie and FMC.TIPO_TRANSACAO = :Transacao and "
                   "FMC.CONTADOR = :Contador",
                   Chave(p))
                    .FirstRow();
    // The exception ends the run before any item is touched; Transaciona_Nota_Fiscal turns it into
    // result 3 with this text as the message.
    if (!capa)
        throw std::runtime_error(fmt::format("Nota fiscal {} série {} transação {} contador {} não encontrada.",
                                             p.notaFiscal, p.serie, p.transacao, p.contador));
    const db::Row& r = *capa;
    p.usuarioNota = r["USUARIO"].AsInteger();
    p.fatOperacaoOriginal = r["FATOPERACAO_ORIGINAL"].AsInteger();
    // The flag keeps a null department apart from a department number, and it alone decides below
    // whether the identification is looked up.
    p.temDepartamento = !r["DEPARTAMENTO"].IsNull();
    p.departamento = r["DEPARTAMENTO"].AsInteger();
    // A null date is stored as 0, so the code that uses these dates later must take 0 as "no
    // date".
    p.dtaDocumento = r["DTA_DOCUMENTO"].IsNull() ? 0 : r["DTA_DOCUMENTO"].AsDateTime();
    p.dtaEntradaSaida = r["DTA_ENTRADA_SAIDA"].IsNull() ? 0 : r["DTA_ENTRADA_SAIDA"].AsDateTime();
    p.contato = r["CONTATO"].AsInteger();
    p.cliente = r["CLIENTE"].AsFloat();
    p.encomendaEntregaFutura = Texto(r, "ENCOMENDA_ENTREGA_FUTURA");
    p.encomendaVendaFutura = Texto(r, "ENCOMENDA_VENDA_FUTURA");
    p.tipoOS = Texto(r, "TIPO_OS");
    p.tipo = Texto(r, "TIPO").substr(0, 1);
    // Letra makes the subtype exactly one character, a blank when the column is empty. The type
    // above may stay empty, since it is only cut to its first letter.
    p.subtipo = Letra(Texto(r, "SUBTIPO_TRANSACAO"));
    p.notaOrdem = Texto(r, "NOTA_ORDEM");
    p.atualizaDemandaCapa = Texto(r, "ATUALIZA_DEMANDA");
    p.empresaOriginalTrans = r["EMPRESA_ORIGINAL_TRANS"].AsInteger();
    p.revendaOriginalTrans = r["REVENDA_ORIGINAL_TRANS"].AsInteger();
    p.operacaoOriginalTrans = r["OPERACAO_ORIGINAL_TRANS"].AsInteger();
    p.revendaDestino = r["REVENDA_DESTINO"].AsInteger();
    p.movimentoInterno = Texto(r, "NF_FECHA_MOV_INT") == "S";
    p.ajusteInterno = p.serie == "AJMI";

    // Type "S" takes stock out and any other type, even an empty one, counts as an entry. Every
    // operation other than "N" then reverses the direction: an "S" invoice posts with -1, its
    // cancellation or deletion with +1, and cancelling an entry gives -1.
    p.sinal = p.tipo == "S" ? -1 : 1;
    if (p.operacao != "N") p.sinal = -p.sinal;

    if (p.temDepartamento) {
        auto dep = Le(p, 2,
                      "select IDENTIFICACAO from GER_DEPARTAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda "
                      "and DEPARTAMENTO = :Departamento",
                      {{"Empresa", p.empresa}, {"Revenda", p.revenda}, {"Departamento", p.departamento}})
                       .FirstRow();
        if (dep) p.identificacaoDepartamento = Texto(*dep, "IDENTIFICACAO");
    }
    // Only subtypes D, P and R look up the invoice they refer to, by its FATOPERACAO within the
    // same branch. When that invoice is not found, the origin type and subtype keep their initial
    // values and the posting goes on.
    if ((p.subtipo == "D" || p.subtipo == "P" || p.subtipo == "R") && p.fatOperacaoOriginal != 0) {
        auto origem = Le(p, 2,
                         "select FTT.TIPO, FTT.SUBTIPO_TRANSACAO from FAT_MOVIMENTO_CAPA FMC join "
                         "FAT_TIPO_TRANSACAO FTT on FTT.EMPRESA = FMC.EMPRESA and "
                         "FTT.TIPO_TRANSACAO = FMC.TIPO_TRANSACAO where FMC.EMPRESA = :Empresa and "
                         "FMC.REVENDA = :Revenda and FMC.FATOPERACAO = :FatOperacao",
                         {{"Empresa", p.empresa}, {"Revenda", p.revenda}, {"FatOperacao", p.fatOperacaoOriginal}})
                          .FirstRow();
        if (origem) {
            p.tipoOrigem = Texto(*origem, "TIPO").substr(0, 1);
            p.subtipoOrigem = Texto(*origem, "SUBTIPO_TRANSACAO").substr(0, 1);
        }
    }

    // The module's own methods receive j and not p, so what they need from the header is copied
    // here. This must follow the sign calculation, and a later change to one of these fields in p
    // would not reach j.
    TdmPecaServer::PostagemPendencias& j = p.pend;
    j.Tipo = p.tipo;
    j.SubTipo = p.subtipo;
    // The two texts are the sign and its opposite: cancelling an "S" invoice has sinal +1, which
    // gives " + " for the stock and " - " for the reverse.
    j.SinalEstoque = p.sinal > 0 ? " + " : " - ";
    j.SinalReverso = p.sinal > 0 ? " - " : " + ";
    j.Contato = p.contato;
    j.UsuarioNota = p.usuarioNota;
    j.TipoOS = p.tipoOS;
    j.FatOperacaoOriginal = p.fatOperacaoOriginal;
    j.AtualizaDemanda = p.atualizaDemandaCapa;
    j.DtaMovimento = p.dtaEntradaSaida;
    j.DtaDocumento = p.dtaDocumento;
}

// The branch's commitment switch (no row: off).
void LeComprometeItemPendente(PostagemNF& p) {
    auto v =
        Le(p, 2, "select COMPROMETE_ITEM_PENDENTE from PEC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
           {{"Empresa", p.empresa}, {"Revenda", p.revenda}})
            .FirstRow();
    // Any value other than "S", null included, also leaves the switch off.
    p.pend.ComprometeItemPendente = v && Texto(*v, "COMPROMETE_ITEM_PENDENTE") == "S";
}

// Step 9: the steps of one item row, in their fixed order.
void PostaLinha(PostagemNF& p, const db::Row& linha) {
    TdmPecaServer& m = p.modulo;
    TdmPecaServer::PostagemPendencias& j = p.pend;
    // p is shared by all rows, so the current row and its working values are set anew here before
    // any step reads them. The pointer refers to an element of the vector in ExecutaPostagem,
    // which clears it after the loop.
    p.linha = &linha;
    p.itemLinha = linha["ITEM_ESTOQUE"].AsInteger();
    // itemLinha keeps the code as stored on the invoice, while itemPostado is replaced below by
    // the result of RelacaoItem. The stock steps take itemPostado; the deletion list and
    // UltimoItem take the stored code.
    p.itemPostado = p.itemLinha;
    p.itemRecebTransf = linha["ITEM_ESTOQUE_RECEB_TRANSF"].AsInteger();
    p.q = linha["QUANTIDADE"].AsFloat();
    // Without these resets a row would inherit the costs, retained tax and committed quantity of
    // the row before it. The invoice totals that FechaNota writes are left alone, because they
    // must run across all rows.
    p.custoEstoqueTotal = p.custoLinha = p.custoLinhaSemIcmsRet = 0;
    p.baseRetida = p.valorRetido = p.qtdConferencia = p.figuraComprometida = 0;
    p.testePendente = false;
    p.qtdComprometidaLida = 0;

    // 1. Request values; the codes of a deletion.
    m.IniciaLinhaPendencias(j);
    // The codes are collected now because FechaNota deletes the item rows before it adjusts their
    // stock. An item that appears on two rows is listed twice and so adjusted twice.
    if (p.operacao == "E") p.itensExclusao.push_back(p.itemLinha);
    // 2. Month demand reset; 3. new-warranty orders; 4. item relation.
    ZeraDemandaMes(p);
    m.BuscaPedidoNovaGarantia(j, linha);
    p.itemPostado = RelacaoItem(p, p.itemLinha);
    // A zero means the row has no receiving item, so it is left as it is and not looked up.
    if (p.itemRecebTransf > 0) p.itemRecebTransf = RelacaoItem(p, p.itemRecebTransf);
    // 5. Whole-stock cost; 6. figures, import content, boutique line.
    CustoEstoqueTotal(p);
    FigurasLinha(p);
    m.LancaFCILinha(j, linha, p.itemPostado);
    if (j.AtendimentoBoutique) m.LinhaDocumentoBoutique(j, linha, p.itemPostado, p.q);
    // 7. Conference and commitment switch, the order link, the pending test.
    ConferenciaComprometimento(p);
    m.VinculaPedidoVolvo(j, linha);
    TestePendente(p);
    // This has to follow the conference and the pending test, since it reads the outcome of both.
    // On an entry of 5 pieces with the switch on and a pending item the value is 5; if one of the
    // three conditions fails it is 0.
    p.figuraComprometida = (p.tipo == "E" && j.ComprometeItemPendente && p.testePendente) ? p.q : 0;
    // 8. Cost sums, purchase figures, future and order quantities.
    SomaCustos(p);
    m.ValoresCompraLinha(j, linha);
    QuantidadesFuturas(p);
    // 9. The main stock movement.
    const SaldoItem saldoAntes = TravaELeSaldoItem(p);
    // Only subtypes A, D, I, N and T take this block. A row of another subtype, such as P or R,
    // goes straight on to the side quantities, the movement record and the dates.
    if (EmLista(p.subtipo, "ADINT")) {
        m.AtualizaQuantidadePedida(j, linha, p.itemPostado, p.q);
        VerificaEstorno(p);
        // When this step returns true it has taken the place of the normal movement, so the
        // out-of-stock request, the third-party flag and the stock update are skipped. Transit and
        // repurchase quantities below still run.
        if (!RetornoRemessaTerceiros(p)) {
            if (j.SemEstoque == "S") m.SolicitacaoSemEstoque(j, p.itemPostado, p.q);
            FlagTerceiros(p);
            AtualizaEstoque(p);
        }
        TransitoTransferencia(p);
        m.QuantidadesRecompraCummins(j, p.itemPostado, p.q);
        // Subtype A is left out here, and cancellations and deletions neither release the
        // negotiation nor set a price.
        if (EmLista(p.subtipo, "DINT") && p.operacao == "N") {
            m.LiberaNegociacaoAtendimento(j, p.itemPostado, p.q);
            m.PrecoAutomaticoUltimaCompra(j, linha, p.itemPostado);
        }
    }
    // 10. Side quantities, client warehouses, dates.
    QuantidadesPorSubtipo(p);
    // saldoAntes was read before the main movement, so the record gets the balance from before
    // this row even though the stock may have been updated by now. Reading it later would lose
    // that starting point.
    RegistraMovimentoLinha(p, saldoAntes);
    DatasItem(p);
    // 11. Line stamp; 12. demand counters.
    if (p.operacao == "N") CarimboLinha(p);
    ContadoresDemanda(p);
    // 13. Entries: price alerts, order write-off, pending parts received.
    if (p.tipo == "E") {
        // The test is on the type alone, so these three steps also run when an entry is cancelled
        // or deleted, not just when it is posted.
        m.AlertaDivergenciaPreco(j, linha, p.itemPostado);
        m.BaixaPedidoCompra(j, linha, p.itemPostado, p.q, p.qtdComprometidaLida);
        m.PendenciasRecebidas(j, linha, p.itemPostado);
    }
    // 14. Empty stock; the last item and order.
    NormalizaEstoqueVazio(p);
    // Set last, so that while a row is being worked on these fields still describe the previous
    // one. The item query sorts by item and order, which puts rows with the same pair next to each
    // other.
    j.TemUltimaLinha = true;
    j.UltimoItem = p.itemLinha;
    j.UltimoPedido = Texto(linha, "PEDIDO");
}

// Steps 10 to 19: the invoice-level writes after the item loop.
void FechaNota(PostagemNF& p, const std::vector<db::Row>& linhasCopia) {
    TdmPecaServer& m = p.modulo;
    TdmPecaServer::PostagemPendencias& j = p.pend;
    const std::string where = kWhereChave;

    // Runs for all operations; on a deletion the same rows are removed further down.
    Grava(p, 1, "update FAT_MOVIMENTO_ITEM set CALCULADO = 'F'" + where, Chave(p));

    if (p.operacao == "N") {
        // The totals are final only once the item loop has ended, which is why the header is
        // closed here and not earlier.
        db::Params par = Chave(p);
        par.Add("Total", p.totCustoMedio);
        par.Add("TotalSemIcmsRet", p.totCustoMedioSemIcmsRet);
        Grava(p, 1,
              "update FAT_MOVIMENTO_CAPA set STATUS = 'F', TOT_CUSTO_MEDIO = :Total, "
              "TOT_CUSTO_MEDIO_SEM_ICMSRET = :TotalSemIcmsRet" +
                  where,
              par);
    } else if (p.operacao == "C") {
        db::Params par = Chave(p);
        par.Add("Data", db::Value::Date(p.dataProcessamento));
        par.Add("Usuario", p.usuarioSessao);
        Grava(p, 1,
              "update FAT_MOVIMENTO_CAPA set STATUS = 'C', DTA_CANCELAMENTO_NOTA = :Data, "
              "USUARIO_CANCELAMENTO = :Usuario" +
                  where,
              par);
        // The open transfer entry this invoice created at the receiving branch.
        auto entrada = Le(p, 2,
                          "select FMC.REVENDA, FMC.TIPO_TRANSACAO, FMC.CONTADOR from FAT_MOVIMENTO_CAPA FMC join "
                          "FAT_TIPO_TRANSACAO FTT on FTT.EMPRESA = FMC.EMPRESA and "
                          "FTT.TIPO_TRANSACAO = FMC.TIPO_TRANSACAO where FMC.EMPRESA = :Empresa and "
                          "FMC.CLIENTE = :Cliente and FMC.NUMERO_NOTA_FISCAL = :NotaFiscal and "
                          "FMC.NF_ORIGINAL_TRANS = :NotaOriginal and FMC.SERIE_NOTA_FISCAL = :Serie and "
                          "FMC.STATUS = 'A' and FTT.TIPO = 'E' and FTT.SUBTIPO_TRANSACAO = 'T'",
                          {{"Empresa", p.empresa},
                           {"Cliente", m.Aplicacao->ClienteRevenda()},
                           {"NotaFiscal", p.notaFiscal},
                           {"NotaOriginal", p.notaFiscal},
                           {"Serie", p.serie}})
                           .FirstRow();
        // Only an entry still in status "A" is found; once it has left that status, the receiving
        // branch's invoice stays as it is. At most one entry is removed, the first row returned.
        if (entrada) {
            // The parameter names are those of Chave, so the shared where clause can address the
            // other branch's invoice. Company, number and series are the same on both sides;
            // branch, transaction type and counter come from the entry found.
            const db::Params chaveEntrada{{"Empresa", p.empresa},
                                          {"Revenda", (*entrada)["REVENDA"].AsInteger()},
                                          {"NotaFiscal", p.notaFiscal},
                                          {"Serie", p.serie},
                                          {"Transacao", Texto(*entrada, "TIPO_TRANSACAO")},
                                          {"Contador", (*entrada)["CONTADOR"].AsInteger()}};
            Grava(p, 1, "delete from FAT_MOVIMENTO_ITEM" + where, chaveEntrada);
            Grava(p, 1, "delete from FAT_MOVIMENTO_CAPA" + where, chaveEntrada);
        }
        Grava(p, 1, "delete from OFI_FICHA_MOVIMENTO" + where, Chave(p));
    } else if (p.operacao == "E") {
        // The dependent tables are emptied before the header, which goes last. From here on the
        // invoice has no item rows, so the final pass below finds nothing on a deletion and step
        // 17 must rely on itensExclusao.
        for (const char* tabela : {"VWB_PEDIDO_RECEBIDO", "VWB_PEDIDO", "VWB_PEDIDO_TERCEIRO", "VWB_VENDA_NORMAL_NF",
                                   "FAT_NFE_EVENTO", "FAT_MOVIMENTO_IMPOSTOS", "FAT_MOVIMENTO_ITEM_DEVOLUCAO",
                                   "FAT_MOVIMENTO_ITEM", "FAT_PARAMETROS_IMPORTACAO_XML"})
            Grava(p, 1, std::string("delete from ") + tabela + where, Chave(p));
        if (p.tipo == "S") {
            Grava(p, 1, "delete from FAT_MOVIMENTO_SERVICO" + where, Chave(p));
            Grava(p, 1, "delete from FAT_NOTAS_VENDEDOR" + where, Chave(p));
            // The workshop record is removed only when both chassis and order number are known,
            // and then only for that pair. The cancellation branch above deletes by the invoice
            // key alone.
            if (!j.Chassi.empty() && j.NroOS > 0) {
                db::Params par = Chave(p);
                par.Add("Chassi", j.Chassi);
                par.Add("NroOS", j.NroOS);
                Grava(p, 1, "delete from OFI_FICHA_MOVIMENTO" + where + " and CHASSI = :Chassi and NRO_OS = :NroOS",
                      par);
            }
        }
        Grava(p, 1, "delete from FAT_MOVIMENTO_NFE" + where, Chave(p));
        Grava(p, 1, "delete from FAT_MOVIMENTO_CAPA" + where, Chave(p));
        // Reads the header back after the delete. If a row is still there, the exception undoes
        // the whole deletion and the caller gets result 3.
        if (Le(p, 0, "select NUMERO_NOTA_FISCAL from FAT_MOVIMENTO_CAPA" + where, Chave(p)).FirstRow())
            throw std::runtime_error("[Erro 2213] Erro na Exclusão da Capa da Nota Fiscal.");
    }

    // 14. Counter attendance close.
    if (p.operacao == "N" &&
        (p.tipoPeca == "null" || p.tipoPeca.empty() || p.tipoPeca == "ST" || p.tipoPeca == "ATENDIMENTOBALCAO"))
        m.FechaAtendimentoBalcao(j);

    // 15. Final pass over the items as stored now.
    const std::vector<db::Row> finais = Le(p, 0,
                                           "select ITEM_ESTOQUE, ITEM_ESTOQUE_RECEB_TRANSF from FAT_MOVIMENTO_ITEM" +
                                               where + " order by ITEM_ESTOQUE, ORDEM",
                                           Chave(p))
                                            .Rows();
    // The closing entry takes the date with its time, the stock adjustment the date alone.
    const std::string movimento = kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", p.dtaEntradaSaida);
    const std::string movimentoData = kdt::FormatDateTime("dd/mm/yyyy", p.dtaEntradaSaida);
    // The items are read again rather than taken from the loop, so the codes are the ones stored
    // after all steps above. An item with several rows is handled once per row.
    for (const db::Row& r : finais) {
        const int item = RelacaoItem(p, r["ITEM_ESTOQUE"].AsInteger());
        m.RecalculaQuantidadesReservadas(j, item);
        // A false result stops the posting like any other error. dmConexaoServer may be absent, as
        // ExecutaPostagem does not demand it, hence the fixed text as a fallback.
        if (!m.dmGeralServer->LancaEncerramentoItem(p.empresa, p.revenda, item, movimento, false))
            throw std::runtime_error(m.dmConexaoServer ? m.dmConexaoServer->GetMensagemErro()
                                                       : std::string("Falha no lançamento do encerramento do item."));
        if (!p.pertenceTerceiros && !p.movimentoInterno)
            m.AcertaEstoque(p.empresa, p.revenda, item, movimentoData, false);
        // Subtypes P and R are adjusted here even when the goods belong to third parties or the
        // movement is internal.
        if (p.subtipo == "P" || p.subtipo == "R") m.AcertaEstoque(p.empresa, p.revenda, item, movimentoData, false);
    }

    // 16. Goods of third parties carry no cost.
    if (p.pertenceTerceiros) {
        // Must come after the header was closed above, or the total written there would replace
        // this zero. The header is zeroed only if the invoice still has an item row, and
        // TOT_CUSTO_MEDIO_SEM_ICMSRET is not changed.
        Grava(p, 1, "update FAT_MOVIMENTO_ITEM set VAL_CUSTO_MEDIO = 0.00" + where, Chave(p));
        Grava(p, 1,
              "update FAT_MOVIMENTO_CAPA C set TOT_CUSTO_MEDIO = 0.00" + where +
                  " and exists (select 1 from FAT_MOVIMENTO_ITEM I where I.EMPRESA = C.EMPRESA and "
                  "I.REVENDA = C.REVENDA and I.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and "
                  "I.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and I.TIPO_TRANSACAO = C.TIPO_TRANSACAO and "
                  "I.CONTADOR = C.CONTADOR)",
              Chave(p));
    }
    // 17. A deleted invoice's items are adjusted from their movements.
    if (p.operacao == "E")
        for (int item : p.itensExclusao) m.AcertaEstoque(p.empresa, p.revenda, item, movimentoData, false);
    // 18. Pending parts received; 19. weekly demand on cancellation.
    if (p.operacao == "N" && p.tipo == "E" && j.AtualizaPendente) m.RepassaItensPendentes(j, linhasCopia);
    if (p.operacao == "C") m.DemandaSemanalCancelamento(j);
}

// The whole run (steps 1 to 20); 1 and 2 end it through FimPostagem.
int ExecutaPostagem(PostagemNF& p, const std::string& Dta_Processamento) {
    TdmPecaServer& m = p.modulo;
    // Both objects are used without further tests in the steps below, so their absence is reported
    // before anything is read or written.
    if (!m.Aplicacao) throw std::runtime_error("A sessão não tem parâmetros (TAplicacao).");
    if (!m.dmGeralServer) throw std::runtime_error("A sessão não tem o módulo de serviços gerais (TdmGeralServer).");
    // 1. Set-up.
    p.dataProcessamento = kdt::StrToDateTime(kdt::Trim(Dta_Processamento));
    p.carimboProcessamento = p.dataProcessamento;
    p.usuarioSessao = m.Aplicacao->Usuario();
    p.carimboEntrada = m.Aplicacao->DataHora(false, true);
    p.dataBanco = kdt::StrToDate(m.dmGeralServer->DataBD());

    TdmPecaServer::PostagemPendencias& j = p.pend;
    // The request values go into j before the first module call, since those methods see the
    // request only through j. The header values join them later, in LeCapa.
    j.Empresa = p.empresa;
    j.Revenda = p.revenda;
    // The number was cut to an integer on entry and goes back to a double here; whole numbers up
    // to 2^53 survive this exactly.
    j.NotaFiscal = static_cast<double>(p.notaFiscal);
    j.SerieNotaFiscal = p.serie;
    j.Transacao = p.transacao;
    j.Contador = p.contador;
    j.Operacao = p.operacao;
    j.DtaProcessamento = p.dataProcessamento;
    j.CarimboProcessamento = p.carimboProcessamento;
    j.CarimboEntrada = p.carimboEntrada;
    j.cbPfMensagem = p.callback;

    // 2. Automaker flags; 3. branch parameters; 4. header; 5. contact steps.
    m.LeFlagsMontadora(j);
    LeComprometeItemPendente(p);
    m.LeParametrosPendencias(j);
    LeCapa(p);
    // Must follow LeCapa, which fills the contact, type and sign fields of j.
    m.PassosCapaPendencias(j);

    // 6. The item rows, read once; the second copy for the pre-pass and the hand-off.
    const std::vector<db::Row> linhas =
        Le(p, 0,
           "select FMI.ATUALIZA_DEMANDA, FF.ATUALIZA_DEMANDA_TRANSF, FMI.BASE_ICMS_RETIDO_UNITARIO_AUX, "
           "FMI.VAL_ICMS_RETIDO_UNITARIO_AUX, FMI.CONFERENCIA, FMI.EMPRESA, FMI.REVENDA, FMI.NUMERO_NOTA_FISCAL, "
           "FMI.SERIE_NOTA_FISCAL, FMI.TIPO_TRANSACAO, FMI.CONTADOR, FMI.ORDEM, FMI.ITEM_ESTOQUE, "
           "FMI.ITEM_ESTOQUE_RECEB_TRANSF, FMI.PEDIDO, FMI.REVENDA_PEDIDO, FMI.QUANTIDADE, "
           "FMI.VAL_BASE_ICM_RETIDO, FMI.VAL_ICMS_RETIDO, FMI.VAL_CUSTO_MEDIO, FMI.VAL_CUSTO_MEDIO_SEM_ICMSRET, "
           "FMI.VAL_DESCONTO, FMI.VAL_TOTAL_NOTA_ITEM, FMI.CLIENTE_ARMAZEM, FMI.CODIGO_FCI, "
           "FMI.PRC_IMPORTACAO_CI, FMI.QTDE_CADA_FCI, FMI.VAL_IPI, FMI.VALOR_ICMSRET_ARECOLHER, "
           "FMI.VAL_FRETE_PF, FMI.VAL_PIS, FMI.VAL_COFINS "
           "from FAT_MOVIMENTO_ITEM FMI left join FAT_TIPO_TRANSACAO FF on FF.EMPRESA = FMI.EMPRESA and "
           "FF.TIPO_TRANSACAO = FMI.TIPO_TRANSACAO "
           "where FMI.EMPRESA = :Empresa and FMI.REVENDA = :Revenda and FMI.NUMERO_NOTA_FISCAL = :NotaFiscal and "
           "FMI.SERIE_NOTA_FISCAL = :Serie and FMI.TIPO_TRANSACAO = :Transacao and FMI.CONTADOR = :Contador "
           "order by FMI.ITEM_ESTOQUE, FMI.PEDIDO",
           Chave(p))
            .Rows();
    // The rows live in memory, so RepassaItensPendentes at the end gets the values as they were
    // before the loop, whatever the steps have written to the table since.
    const std::vector<db::Row> linhasCopia = linhas;

    // 7. Deletion pre-pass; 8. boutique document header.
    if (p.operacao == "E") m.PreExclusaoPendencias(j, linhasCopia);
    // The document header is made first because PostaLinha adds one document line for each item
    // row under the same switch.
    if (j.AtendimentoBoutique) m.CapaDocumentoBoutique(j);

    // 9. The items.
    for (const db::Row& linha : linhas) PostaLinha(p, linha);
    p.linha = nullptr;

    // 10 to 19.
    FechaNota(p, linhasCopia);
    return 0;
}

}  // namespace

// The text is stored before the query runs, so a statement that fails is the one found in its
// slot. A slot holds only the latest statement, with placeholders and not values, and must be 0 to
// 2 because the caller's array has three entries.
db::QueryResult Le(PostagemNF& p, int slot, std::string_view sql, const db::Params& params) {
    if (p.comando) p.comando[slot] = std::string(sql);
    return p.modulo.Db().Query(sql, params);
}

// Follows the same slot rule as Le, so reads and writes sharing a slot replace each other there.
std::int64_t Grava(PostagemNF& p, int slot, std::string_view sql, const db::Params& params) {
    if (p.comando) p.comando[slot] = std::string(sql);
    return p.modulo.Db().Execute(sql, params);
}

// A column that the query did not select gives an empty text instead of an error, so a misspelt
// name here goes unnoticed.
std::string Texto(const db::Row& r, std::string_view coluna) {
    const db::Value* v = r.Find(coluna);
    return v ? kdt::Trim(v->AsString()) : std::string();
}

// The result is one character long for any input, which lets EmLista and the subtype comparisons
// work without a test for empty.
std::string Letra(const std::string& s) { return s.empty() ? std::string(" ") : s.substr(0, 1); }

// March 2024 gives 2024 * 100 + 3 = 202403, so months compare in calendar order as plain integers,
// also across a year's end.
int AnoMes(double data) { return kdt::Ano(data) * 100 + kdt::Mes(data); }

void GravaDumpFalha(const std::string& conteudo) {
    // One file per session beside the server log, replaced by each failure.
    namespace fs = std::filesystem;
    // This runs inside the exception handler of Transaciona_Nota_Fiscal; an exception leaving it
    // would escape to the caller in place of result 3.
    try {
        const int sessao = transport::CurrentSessionId();
        const fs::path arquivo = fs::path(TAplicacao::HomeFolder()) / fmt::format("integrapecas_{}.txt", sessao);
        std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
        out << conteudo;
    } catch (...) {
        // The dump is a diagnostic: its failure never hides the posting's.
    }
}

}  // namespace postagem

// Returns 0 when the posting is complete, the code carried by FimPostagem when a step ends it
// early, and 3 for an error. In the last two cases sPbMensagemTran holds the text. The connection
// argument is not used; the work runs on the one from Db().
int TdmPecaServer::Transaciona_Nota_Fiscal(db::Connection*, int Empresa, int Revenda, double NotaFiscal,
                                           const std::string& SerieNotaFiscal, const std::string& Transacao,
                                           int Contador, const std::string&, const std::string& Operacao,
                                           const std::string& Dta_Processamento, transport::Callback* cbPfMensagem,
                                           const std::string& TipoPeca, bool AProcessaEstoqueTerceiros) {
    using postagem::PostagemNF;
    sPbMensagemTran.clear();
    // Declared outside the try so that the handler can still read the last statements after the
    // attempt and its PostagemNF are gone.
    std::string comandos[3];
    try {
        db::Connection& conexao = Db();
        // One attempt of the whole posting; a retried attempt starts afresh.
        auto tentativa = [&]() -> int {
            // A new object for each attempt keeps the sums, flags and deletion list of a failed
            // attempt out of the next one; reusing it would count costs twice. Only the statement
            // slots are shared between attempts.
            PostagemNF p(*this);
            p.comando = comandos;
            p.empresa = Empresa;
            p.revenda = Revenda;
            p.notaFiscal = static_cast<std::int64_t>(NotaFiscal);
            p.serie = SerieNotaFiscal;
            p.transacao = Transacao;
            p.contador = Contador;
            p.bancoDados = Aplicacao ? Aplicacao->BancoDados() : std::string();
            p.operacao = Operacao;
            p.tipoPeca = TipoPeca;
            p.processaTerceiros = AProcessaEstoqueTerceiros;
            p.callback = cbPfMensagem;
            return postagem::ExecutaPostagem(p, Dta_Processamento);
        };
        // Inside a caller's transaction there is a single attempt; the conflict retry further down
        // applies only to a transaction the posting opened itself.
        if (conexao.InTransaction()) {
            conexao.Savepoint(postagem::kSavepointPostagem);
            try {
                const int resultado = tentativa();
                conexao.ReleaseSavepoint(postagem::kSavepointPostagem);
                return resultado;
            } catch (...) {
                // Rolling back to a savepoint leaves it in place, so it is released as well. The
                // inner handler keeps a failure here from replacing the original exception, which
                // the throw below passes on. FimPostagem takes this path too, so an early end also
                // undoes its writes.
                try {
                    conexao.RollbackToSavepoint(postagem::kSavepointPostagem);
                    conexao.ReleaseSavepoint(postagem::kSavepointPostagem);
                } catch (...) {
                    // The caller's rollback undoes what the savepoint could not.
                }
                throw;
            }
        }
        // No transaction open: the posting takes one of its own, and a
        // conflict with another session's posting of the same items runs it
        // again.
        return db::RunInTransaction(conexao, tentativa, {.retryConflictsFor = std::chrono::seconds(30)});
    } catch (const postagem::FimPostagem& fim) {
        // Handled apart from the general errors, so an early end keeps its own code and message
        // and writes no dump.
        sPbMensagemTran = fim.what();
        return fim.Resultado();
    } catch (const std::exception& e) {
        // The message is saved before the dump is attempted, so the caller gets it whatever
        // happens to the file. The three labels follow the slot order 0, 1 and 2 used by Le and
        // Grava.
        sPbMensagemTran = e.what();
        postagem::GravaDumpFalha("cdsTrNF01: " + comandos[0] + "\r\n" + "sdsTrNF02: " + comandos[1] + "\r\n" +
                                 "sdsTrNF03: " + comandos[2]);
        return 3;
    }
}

}  // namespace dms
