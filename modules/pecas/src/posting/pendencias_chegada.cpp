// Pending parts received by an entry invoice: the received quantity is
// shared among the contacts that wait for it, oldest first, and each contact
// (with the users the branch wants informed) gets an internal message, plus
// an SMS contact for the customer when the branch uses SMS.
#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/peca_server.h"
#include "dms/postagem_pendencias.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "pendencias_comum.h"

namespace dms {

using pendencias::Consulta;
using pendencias::Executa;

namespace {

// Dates are handled as doubles counted in days, so a second is this fraction of 1.
constexpr double kUmSegundo = 1.0 / 86400.0;
// Slack for comparing quantities: a difference up to this counts as equal.
constexpr double kTol = 0.001;

// Whole milliseconds, so that a stamp compares equal to what was stored.
double Milissegundos(double d) { return std::round(d * 86400000.0) / 86400000.0; }

// Who was served by the line and through which orders. The two lists are independent, not pairs;
// the reading of the notices filters by both.
struct Servidos {
    std::vector<int> contatos;
    std::vector<std::string> pedidos;
    // A contact with several pending rows comes here more than once, and the search keeps it
    // single while preserving the order of arrival.
    void Adiciona(int contato, const std::string& pedido) {
        if (std::find(contatos.begin(), contatos.end(), contato) == contatos.end()) contatos.push_back(contato);
        if (std::find(pedidos.begin(), pedidos.end(), pedido) == pedidos.end()) pedidos.push_back(pedido);
    }
    bool Vazio() const { return contatos.empty(); }
};

// ":Prefix0, :Prefix1, ..." with the values added to the parameters.
template <class T>
std::string Marcadores(const std::string& prefixo, const std::vector<T>& valores, db::Params& params) {
    // Prefix "L" with three values returns ":L0, :L1, :L2" and binds L0 to L2. Two lists in one
    // statement need different prefixes, or their names would clash.
    std::string r;
    for (std::size_t i = 0; i < valores.size(); ++i) {
        const std::string nome = prefixo + std::to_string(i);
        r += (r.empty() ? ":" : ", :") + nome;
        params.Add(nome, valores[i]);
    }
    // "in (null)" is valid SQL that matches no row, whereas "in ()" would be a syntax error.
    return r.empty() ? "null" : r;
}

}  // namespace

// Moment, sender and recipient must be free together for a message. Each message therefore takes a
// stamp at least one second before the previous one, and CarimboProcessamento carries the last
// stamp from call to call.
void TdmPecaServer::GravaMensagemPostagem(PostagemPendencias& p, int pUsuarioOrigem, int pUsuarioDestino,
                                          const std::string& pAssunto, const std::string& pMensagem) {
    db::Connection& c = Db();
    // If the last stamp was 10:00:05, this message tries 10:00:04. It is rounded because the
    // search for a taken second compares for equality.
    double carimbo = Milissegundos(p.CarimboProcessamento - kUmSegundo);
    auto ocupado = [&](double momento) {
        return Consulta(
                   c,
                   "select count(*) from GER_MENSAGEM where DTA_MENSAGEM = :Data and USUARIO_ORIGEM = :Origem "
                   "and USUARIO_DESTINO = :Destino",
                   {{"Data", db::Value::DateTime(momento)}, {"Origem", pUsuarioOrigem}, {"Destino", pUsuarioDestino}})
                   .Scalar<int>() > 0;
    };
    // A writer of another session may take the same second between the look
    // and the insert: the key then refuses it and the next free second
    // before it is used instead.
    for (int tentativa = 0;; ++tentativa) {
        while (ocupado(carimbo)) carimbo = Milissegundos(carimbo - kUmSegundo);
        try {
            Executa(c,
                    "insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, "
                    "SITUACAO) values (:Data, :Origem, :Destino, :Assunto, :Mensagem, 'N')",
                    {{"Data", db::Value::DateTime(carimbo)},
                     {"Origem", pUsuarioOrigem},
                     {"Destino", pUsuarioDestino},
                     {"Assunto", pAssunto},
                     {"Mensagem", pMensagem}});
            break;
        } catch (const db::DbError& e) {
            // Only a taken key or a conflict is worth another attempt; other errors go up at once,
            // and so does this one after 600 retries.
            if (!(e.IsUniqueViolation() || e.IsConflict()) || tentativa >= 600) throw;
            // Steps back before looking again, since the row that caused the refusal may belong to
            // an uncommitted session and be invisible to the query.
            carimbo = Milissegundos(carimbo - kUmSegundo);
        }
    }
    // Stored only after the insert has worked, so the next message starts below a stamp that is
    // really in use.
    p.CarimboProcessamento = carimbo;
}

// Called line by line, but it works only on the first of consecutive lines with the same item and
// order, because the quantity it shares is already the sum of all of them. Lines of one item and
// order must therefore arrive together. It shares the quantity, updates the pending states,
// collects the notices and then sends them.
void TdmPecaServer::PendenciasRecebidas(PostagemPendencias& p, const db::Row& linha, int pItem) {
    if (p.Tipo != "E") return;
    // The line's own item is used to recognise repeated lines, while the pending rows are searched
    // with pItem.
    const int itemLinha = linha.Get<int>("ITEM_ESTOQUE");
    const std::string pedido = kdt::Trim(linha.Get<std::string>("PEDIDO"));
    // For lines (10, A), (10, A), (10, B), the first and the third count as first.
    const bool primeira = !p.TemUltimaLinha || p.UltimoItem != itemLinha || p.UltimoPedido != pedido;
    // Remembered before the test on the operation, so that lines that go no further still count as
    // the previous line.
    p.TemUltimaLinha = true;
    p.UltimoItem = itemLinha;
    p.UltimoPedido = pedido;
    if (p.Operacao != "N" || !primeira) return;

    db::Connection& c = Db();
    const db::Value dataProc = db::Value::DateTime(p.DtaProcessamento);
    // base captures this by reference: when it is changed below, every later filter follows. A
    // line without an order keeps REVENDA.
    std::string k = "REVENDA";
    // The orders being served. It stays empty for a line without an order, and then no copies are
    // sent.
    std::vector<std::string> L;
    Servidos total, parcial;
    // A working copy, so p.QtdBaixada is not altered. The part of it beyond what is already
    // served, w - A below, is used as an allowance that covers a shortage in the received
    // quantity.
    double w = p.QtdBaixada;

    // Pending rows of the item for the branch: column k = Revenda.
    auto base = [&](db::Params& params) {
        // Adds its three values to the set it is given, so it is called once for each statement.
        params.Add("Empresa", p.Empresa).Add("Revenda", p.Revenda).Add("Item", pItem);
        return " PP.EMPRESA = :Empresa and PP." + k + " = :Revenda and PP.ITEM_ESTOQUE = :Item ";
    };
    const std::string aguardando = " PP.STATUS_PROVIDENCIA in ('0', '2', '3', '6') ";
    // Adds to the waiting states the rows in state '1' whose order belongs to another branch,
    // which the expression below put there on their first service.
    const std::string aguardandoOutra =
        " (PP.STATUS_PROVIDENCIA in ('0', '2', '3', '6') or (PP.REVENDA_PEDIDO <> PP.REVENDA and "
        "PP.STATUS_PROVIDENCIA = '1')) ";
    // A row of the order's own branch goes straight to '5', and so does one with no order branch.
    // A row of another branch needs two services: the first sets '1', the second '5'.
    const std::string servido =
        "STATUS_PROVIDENCIA = case when REVENDA = coalesce(REVENDA_PEDIDO, REVENDA) then '5' "
        "when STATUS_PROVIDENCIA = '1' then '5' else '1' end, DTA_ULT_ALT = :Data";
    // Takes the parameters by value because it adds its own to the caller's. Rows already in '5'
    // do not match the filter and are left alone.
    auto serve = [&](const std::string& filtroExtra, db::Params params) {
        std::string onde = base(params);
        std::string sql = "update OFI_PECA_PENDENTE PP set " + servido + " where" + onde + "and PP.PEDIDO in (" +
                          Marcadores("L", L, params) + ") and" + aguardandoOutra + filtroExtra;
        params.Add("Data", dataProc);
        Executa(c, sql, params);
    };
    // Marks all rows of the contact that still wait under these orders, not just one. State '6'
    // remains among the waiting ones, so a later entry can still complete them.
    auto parcialDe = [&](int contato) {
        db::Params params;
        std::string sql = "update OFI_PECA_PENDENTE PP set STATUS_PROVIDENCIA = '6', DTA_ULT_ALT = :Data where" +
                          base(params) + "and PP.PEDIDO in (" + Marcadores("L", L, params) + ") and" + aguardando +
                          "and PP.CONTATO = :Contato";
        params.Add("Data", dataProc).Add("Contato", contato);
        Executa(c, sql, params);
    };

    // Without an order nothing is shared and no state changes; only the notice for lines without
    // an order can follow.
    if (!pedido.empty()) {
        // The item's quantity on this order over the whole invoice. It is used up as contacts are
        // served, and zero or less means that nothing is left.
        double m = Consulta(c,
                            "select coalesce(sum(QUANTIDADE), 0) from FAT_MOVIMENTO_ITEM where EMPRESA = :Empresa and "
                            "REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = :Serie and "
                            "TIPO_TRANSACAO = :Transacao and CONTADOR = :Contador and ITEM_ESTOQUE = :Item and "
                            "PEDIDO = :Pedido",
                            {{"Empresa", p.Empresa},
                             {"Revenda", p.Revenda},
                             {"Nota", p.NotaFiscal},
                             {"Serie", p.SerieNotaFiscal},
                             {"Transacao", p.Transacao},
                             {"Contador", p.Contador},
                             {"Item", pItem},
                             {"Pedido", pedido}})
                       .Scalar<double>();
        // From here on the pending rows are those of the receiving branch for subtype "T", and
        // otherwise those whose order was placed by it.
        k = p.SubTipo == "T" ? "REVENDA" : "REVENDA_PEDIDO";
        // Holds the order only if the invoice has a line of pItem on it; otherwise L stays empty
        // and both sums below are taken as 0 without a query.
        for (const db::Row& r : Consulta(c,
                                         "select distinct PEDIDO from FAT_MOVIMENTO_ITEM where EMPRESA = :Empresa and "
                                         "REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = "
                                         ":Serie and TIPO_TRANSACAO = :Transacao and CONTADOR = :Contador and "
                                         "ITEM_ESTOQUE = :Item and PEDIDO = :Pedido",
                                         {{"Empresa", p.Empresa},
                                          {"Revenda", p.Revenda},
                                          {"Nota", p.NotaFiscal},
                                          {"Serie", p.SerieNotaFiscal},
                                          {"Transacao", p.Transacao},
                                          {"Contador", p.Contador},
                                          {"Item", pItem},
                                          {"Pedido", pedido}})
                                    .Rows())
            L.push_back(kdt::Trim(r.Get<std::string>("PEDIDO")));

        auto soma = [&](const std::string& filtro) {
            db::Params params;
            std::string sql = "select coalesce(sum(PP.QUANTIDADE), 0) from OFI_PECA_PENDENTE PP where" + base(params) +
                              "and PP.PEDIDO in (" + Marcadores("L", L, params) + ") and" + filtro;
            return Consulta(c, sql, params).Scalar<double>();
        };
        // P is what still waits, A what was already served.
        const double P = L.empty() ? 0.0 : soma(aguardandoOutra);
        const double A = L.empty() ? 0.0 : soma(" PP.STATUS_PROVIDENCIA = '5' ");

        if (P > kTol) {
            // Contacts are taken one by one only if the quantity is short even with the allowance.
            // With P 10, m 6 and A 0: w 0 gives 6 against 10, so they queue; w 4 gives 6 against
            // 6, so all are served together below.
            if (m < P - kTol && m < P - (w - A) - kTol) {
                db::Params params;
                // The date of the contact sets the queue, then its number, and the row counter
                // orders the rows of one contact.
                const std::string sql =
                    "select PP.CONTATO, PP.QUANTIDADE, PP.PEDIDO from OFI_PECA_PENDENTE PP join CAC_CONTATO CC on "
                    "CC.EMPRESA = PP.EMPRESA and CC.REVENDA = PP.REVENDA and CC.CONTATO = PP.CONTATO where" +
                    base(params) + "and PP.PEDIDO in (" + Marcadores("L", L, params) + ") and" + aguardando +
                    "order by CC.DTA_CONTATO, CC.CONTATO, PP.CONTADOR";
                // Read in full before the loop, as the updates inside change the very states this
                // query filters on.
                const std::vector<db::Row> linhas = Consulta(c, sql, params).Rows();
                for (const db::Row& r : linhas) {
                    // Contacts not reached keep their state and wait for a later entry.
                    if (!(m > kTol)) break;
                    const int contato = r.Get<int>("CONTATO");
                    const std::string ped = kdt::Trim(r.Get<std::string>("PEDIDO"));
                    const double qp = r.Get<double>("QUANTIDADE");
                    // Short even with the allowance: the contact is served in part. Subtracting
                    // the full quantity makes m negative, which ends the queue: m 2 against 5
                    // leaves -3.
                    if (m < qp - kTol && m < qp - (w - A) - kTol) {
                        parcial.Adiciona(contato, ped);
                        m -= qp;
                        parcialDe(contato);
                    } else if (m < qp - kTol) {
                        // The allowance covers the shortage, so the contact counts as fully served
                        // and the allowance shrinks by what it covered: with m 2, a request of 5
                        // and w 4, w becomes 1.
                        w -= (qp - m);
                        total.Adiciona(contato, ped);
                        db::Params extra{{"Contato", contato}};
                        serve("and PP.CONTATO = :Contato", extra);
                        m -= qp;
                    } else {
                        // The quantity covers this row, so the contact's pending rows are read
                        // with their counters and served singly, including those in state '1' from
                        // another branch.
                        db::Params wp;
                        const std::string wsql =
                            "select PP.CONTATO, PP.CONTADOR, PP.QUANTIDADE, PP.PEDIDO from OFI_PECA_PENDENTE PP where" +
                            base(wp) + "and PP.PEDIDO in (" + Marcadores("L", L, wp) + ") and" + aguardandoOutra +
                            "and PP.CONTATO = :Contato order by PP.CONTADOR";
                        wp.Add("Contato", contato);
                        for (const db::Row& rr : Consulta(c, wsql, wp).Rows()) {
                            if (!(m > kTol)) break;
                            // Only whole units are compared and used up here: a request of 2.5
                            // counts as 2.
                            const double inteira = std::trunc(rr.Get<double>("QUANTIDADE"));
                            // With 5 to share over rows of 3 and 4, the first is served and leaves
                            // 2, and the second does not fit, so the contact is also marked as
                            // partial. The row served first is no longer in a waiting state, so
                            // parcialDe does not change it.
                            if (m < inteira - kTol) {
                                parcial.Adiciona(contato, ped);
                                parcialDe(contato);
                            } else {
                                total.Adiciona(contato, ped);
                                db::Params extra{{"Contato", contato}, {"Contador", rr.Get<int>("CONTADOR")}};
                                serve("and PP.CONTATO = :Contato and PP.CONTADOR = :Contador", extra);
                            }
                            m -= inteira;
                        }
                    }
                }
            } else {
                // There is enough for everyone, so no queue is needed. The contacts must be
                // collected before serve runs, because afterwards their rows no longer have the
                // states this query looks for.
                db::Params params;
                const std::string filtro = m < P - kTol ? aguardando : aguardandoOutra;
                if (m < P - kTol) w -= (P - m);
                const std::string sql = "select distinct PP.CONTATO from OFI_PECA_PENDENTE PP where" + base(params) +
                                        "and PP.PEDIDO in (" + Marcadores("L", L, params) + ") and" + filtro;
                for (const db::Row& r : Consulta(c, sql, params).Rows())
                    total.contatos.push_back(r.Get<int>("CONTATO"));
                // Filled together with the contacts, since the notices are later read by both
                // lists.
                total.pedidos = L;
                serve("", db::Params());
            }
        }
    }

    // Users to copy.
    auto par =
        Consulta(c,
                 "select TIPO_AVISO_RECEBIMENTO, CONTROLE_RECEBIMENTO_COMPRA, NOTIFICACAO_SEM_PEDIDO, "
                 "USUARIO_NOTIFICACAO_SEM_PEDIDO from PEC_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                 {{"Empresa", p.Empresa}, {"Revenda", p.Revenda}})
            .FirstRow();
    const std::string tipoAviso = par ? kdt::Trim((*par).Get<std::string>("TIPO_AVISO_RECEBIMENTO")) : std::string();
    const std::string controle =
        par ? kdt::Trim((*par).Get<std::string>("CONTROLE_RECEBIMENTO_COMPRA")) : std::string();
    // Without a parameter row this is empty, which is not "N", so the notice for lines without an
    // order remains active.
    const std::string semPedido = par ? kdt::Trim((*par).Get<std::string>("NOTIFICACAO_SEM_PEDIDO")) : std::string();
    const std::string usuarioSemPedido =
        par ? kdt::Trim((*par).Get<std::string>("USUARIO_NOTIFICACAO_SEM_PEDIDO")) : std::string();
    std::vector<int> copias;
    // Copies go out only for lines with an order. Types other than "T" and "U" add no one.
    if (!L.empty() && !(controle == "S" && (tipoAviso == "1" || tipoAviso == "2") &&
                        kdt::Trim(linha.Get<std::string>("CONFERENCIA")) == "N")) {
        if (tipoAviso == "T") {
            for (const db::Row& r : Consulta(c,
                                             "select USUARIO from GER_USUARIO_REVENDA where EMPRESA = :Empresa and "
                                             "REVENDA = :Revenda and NOTIFICACAO_PECA = 'S' order by USUARIO",
                                             {{"Empresa", p.Empresa}, {"Revenda", p.Revenda}})
                                        .Rows())
                copias.push_back(r.Get<int>("USUARIO"));
        } else if (tipoAviso == "U") {
            // Narrower than "T": of the users who accept parts notices, only the one who made the
            // order or who asked for the pending part.
            db::Params params{{"Empresa", p.Empresa}, {"Revenda", p.Revenda}, {"Item", pItem}};
            // Built once and placed twice in the text below, so that each name is bound a single
            // time.
            const std::string lista = Marcadores("L", L, params);
            const std::string sql =
                "select GUR.USUARIO from GER_USUARIO_REVENDA GUR where GUR.EMPRESA = :Empresa and GUR.REVENDA = "
                ":Revenda and GUR.NOTIFICACAO_PECA = 'S' and (exists (select 1 from PEC_PEDIDO PPD where PPD.EMPRESA = "
                "GUR.EMPRESA and PPD.REVENDA = GUR.REVENDA and PPD.USUARIO = GUR.USUARIO and PPD.PEDIDO in (" +
                lista + ")) or exists (select 1 from OFI_PECA_PENDENTE PP where PP.EMPRESA = GUR.EMPRESA and PP." + k +
                " = GUR.REVENDA and PP.ITEM_ESTOQUE = :Item and PP.PEDIDO in (" + lista +
                ") and PP.USUARIO_SOLICITANTE = GUR.USUARIO)) order by GUR.USUARIO";
            for (const db::Row& r : Consulta(c, sql, params).Rows()) copias.push_back(r.Get<int>("USUARIO"));
        }
    }

    // Rows to notify.
    struct Aviso {
        // One entry for each combination of contact, order and note, so a contact waiting through
        // two orders gets two messages.
        int contato;
        std::string tipo, pedido, observacao;
    };
    std::vector<Aviso> avisos;
    // Runs after the states were updated and therefore filters by contact and order, not by state.
    // The prefixes P and C keep the two lists of names apart.
    auto le = [&](const Servidos& s, const std::string& tipo) {
        db::Params params;
        const std::string sql = "select distinct PP.CONTATO, PP.PEDIDO, PP.OBSERVACAO from OFI_PECA_PENDENTE PP where" +
                                base(params) + "and PP.PEDIDO in (" + Marcadores("P", s.pedidos, params) +
                                ") and PP.CONTATO in (" + Marcadores("C", s.contatos, params) + ") order by PP.CONTATO";
        for (const db::Row& r : Consulta(c, sql, params).Rows())
            avisos.push_back({r.Get<int>("CONTATO"), tipo, kdt::Trim(r.Get<std::string>("PEDIDO")),
                              r.Get<std::string>("OBSERVACAO")});
    };
    // Full deliveries are announced before partial ones. A contact can be in both lists if only
    // some of its rows were covered.
    if (!total.Vazio()) le(total, "TOTAL");
    if (!parcial.Vazio()) le(parcial, "PARCIAL");
    // A line without an order serves nobody, but whoever waits for the item in the branch is told
    // that it came in, unless the parameter says "N". The states stay as they are.
    if (total.Vazio() && parcial.Vazio() && pedido.empty() && semPedido != "N") {
        db::Params params;
        const std::string sql = "select distinct PP.CONTATO, PP.PEDIDO, PP.OBSERVACAO from OFI_PECA_PENDENTE PP where" +
                                base(params) + "and PP.STATUS_PROVIDENCIA in ('0', '2', '3', '5') order by PP.CONTATO";
        for (const db::Row& r : Consulta(c, sql, params).Rows())
            avisos.push_back({r.Get<int>("CONTATO"), "TOTAL", kdt::Trim(r.Get<std::string>("PEDIDO")),
                              r.Get<std::string>("OBSERVACAO")});
    }
    // With nobody to inform, the readings for the message text are spared.
    if (avisos.empty()) return;

    auto item = Consulta(c,
                         "select ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and "
                         "ITEM_ESTOQUE = :Item",
                         {{"Empresa", p.Empresa}, {"Item", pItem}})
                    .FirstRow();
    const std::string publico = item ? (*item).Get<std::string>("ITEM_ESTOQUE_PUB") : std::string();
    const std::string descricao =
        item ? kdt::SubstituiStr((*item).Get<std::string>("DES_ITEM_ESTOQUE"), "'", "") : std::string();
    const std::string empRev = std::to_string(p.Empresa) + "/" + std::to_string(p.Revenda);
    const std::string marca = Aplicacao->Marca();

    for (const Aviso& a : avisos) {
        // The pieces close and open brackets across their joints: order 77 turns "ITEM [A1 -
        // FILTRO" into "ITEM [A1 - FILTRO] DO PEDIDO [77", and the message text adds the last
        // bracket. A change to one piece has to keep that balance.
        std::string sufixo = a.pedido.empty() ? std::string() : "] DO PEDIDO [" + a.pedido;
        if (marca == "CUMI") sufixo += "] OBSERVACAO [" + a.observacao;
        auto cc = Consulta(c,
                           "select USUARIO_ABRIU, CLIENTE from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = "
                           ":Revenda and CONTATO = :Contato",
                           {{"Empresa", p.Empresa}, {"Revenda", p.Revenda}, {"Contato", a.contato}})
                      .FirstRow();
        // The message goes to the user who opened the contact, or to user 0 if the contact is not
        // found in this branch.
        int destino = cc ? (*cc).Get<int>("USUARIO_ABRIU") : 0;
        // The configured user replaces that one for all notices of the call, with or without an
        // order. A text that does not start with a number makes stoi throw.
        if (semPedido == "S" && !usuarioSemPedido.empty()) destino = std::stoi(usuarioSemPedido);
        // Null when the contact or its client is missing; the name is then blank and the SMS part
        // is passed over.
        const db::Value cliente = cc ? (*cc)["CLIENTE"] : db::Value();
        const std::string nome = cliente.IsNull() ? std::string()
                                                  : Consulta(c, "select NOME from FAT_CLIENTE where CLIENTE = :Cliente",
                                                             {{"Cliente", cliente}})
                                                        .OptionalScalar<std::string>()
                                                        .value_or("");
        const bool parcialAviso = a.tipo == "PARCIAL";
        const std::string assunto =
            (parcialAviso ? "CHEGADA PARCIAL DE ITEM PENDENTE EMP/REV: " : "CHEGADA DE ITEM PENDENTE EMP/REV: ") +
            empRev;
        const std::string mensagem = "ITEM [" + publico + " - " + descricao + sufixo + "] PENDENTE CONFORME CONTATO [" +
                                     std::to_string(a.contato) + "] EMP/REV [" + empRev + "]" + " CLIENTE [" + nome +
                                     (parcialAviso ? "] DEU ENTRADA PARCIAL NO ESTOQUE." : "] DEU ENTRADA NO ESTOQUE.");
        // Sent before the copies, and each call moves the run's stamp further back.
        GravaMensagemPostagem(p, p.UsuarioNota, destino, assunto, mensagem);
        // Only a full arrival marks the counter row.
        if (!parcialAviso && marca == "ZUMA")
            Executa(c,
                    "update PEC_PECA_BALCAO set DEMANDA_CRIADA = 'X' where EMPRESA = :Empresa and REVENDA = :Revenda "
                    "and ATENDE_BALCAO = :Contato and ITEM_ESTOQUE = :Item",
                    {{"Empresa", p.Empresa}, {"Revenda", p.Revenda}, {"Contato", a.contato}, {"Item", pItem}});

        // SMS to the customer.
        TdmFuncoesGeraisServer* funcoes =
            dmFuncoesGeraisServer ? dmFuncoesGeraisServer : RetornadmFuncoesGeraisServer();
        if (funcoes && !cliente.IsNull() && funcoes->UsaSMS(p.Empresa, p.Revenda)) {
            // Start at 0 so that a number left unfilled fails the test on area code and phone
            // below.
            int pais = 0, ddd = 0, celular = 0;
            const std::int64_t codCliente = cliente.AsInt64();
            // The checks run from left to right, so the client's phone is looked up only if SMS is
            // configured. The result of creating the contact is ignored: a failure it merely
            // returns does not stop the remaining notices.
            if (funcoes->SMSConfigurado(p.Empresa, p.Revenda, "P", "") &&
                funcoes->SMSCliente(codCliente, pais, ddd, celular) && ddd > 0 && celular > 0)
                (void)funcoes->GeraContatoSMS(codCliente, pais, ddd, celular, "P", descricao, false, p.cbPfMensagem, "",
                                              0, 0, 0, 0, 0, 0, "", "");
        }
        // The main recipient may also be on the copy list and is skipped here so as not to get the
        // same message twice.
        for (int usuario : copias)
            if (usuario != destino) GravaMensagemPostagem(p, p.UsuarioNota, usuario, assunto, mensagem);
    }
}

}  // namespace dms
