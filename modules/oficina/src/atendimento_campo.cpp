// Settlement of a field-service invoice: the parts that went out to an
// attendance served outside the workshop on an exit invoice ("S"), the unused
// ones that came back on a return invoice ("D"), and the return invoice
// cancelled ("C") or deleted ("E").
#include <cmath>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/oficina_estados.h"
#include "dms/oficina_server.h"
#include "kdt/dates.h"
#include "kdt/dia_do_texto.h"

namespace dms {

namespace {

namespace peca_os = oficina::situacao_peca_os;
namespace peca_sol = oficina::situacao_peca_solicitada;

// The only text that the settlement puts in pfMens after the check of Tipo; other failing
// statements show only in the false answer and in the error log.
constexpr const char* kMsgDevolucaoOS = "Nota fiscal de atendimento de campo que foi feito a devolução de item na O.S.";

// The origin of the customer-care contact that the settlement closes, by the
// kind of invoice ("" for the kinds that close nothing).
std::string OrigemDoContato(const std::string& tipo) {
    // The letter is used as a filter on ORIGEM in CAC_CONTATO, both to close the contact and to
    // find who opened it.
    if (tipo == "S") return "P";
    if (tipo == "D") return "E";
    return "";
}

struct ItemNota {
    int itemEstoque = 0;
    double quantidade = 0.0;
    double custoMedio = 0.0;
    double custoMedioSemICMSRet = 0.0;
};

// The work of one call: every statement runs in its own guard, and a failing
// one turns the answer false while the others still run.
class Liquidacao {
public:
    // The invoice number arrives as a floating-point value and is rounded to a whole one, so
    // 1233.9999999 becomes 1234 where plain truncation would give 1233 and miss the invoice. The
    // module and its connection are held by reference and must outlive this object.
    Liquidacao(TdmOficinaServer& modulo, int empresa, int revenda, double nota, int contador, std::string serie,
               std::string tipoTransacao, std::string dataProcessamento)
        : modulo_(modulo),
          db_(modulo.Db()),
          empresa_(empresa),
          revenda_(revenda),
          nota_(static_cast<std::int64_t>(std::llround(nota))),
          contador_(contador),
          serie_(std::move(serie)),
          tipoTransacao_(std::move(tipoTransacao)),
          dataProcessamento_(std::move(dataProcessamento)) {}

    // Starts true and is only ever lowered, by Guarda, so one failure anywhere decides the final
    // answer.
    bool ok = true;

    // Runs fn; a failure is logged and makes the answer false.
    template <class Fn>
    bool Guarda(const char* sql, Fn&& fn) {
        // The result concerns this statement alone, which lets the caller skip steps that depend
        // on it; ok gathers the outcome of the whole call. Parameters are built inside fn, so an
        // error there, such as an unreadable date, is also caught and logged with the SQL.
        try {
            fn(sql);
            return true;
        } catch (const std::exception& e) {
            ok = false;
            modulo_.RegistraErro(fmt::format("AtualizaAtendimentoCampo: {}", e.what()), "AtualizaAtendimentoCampo",
                                 e.what(), sql, "");
            return false;
        }
    }

    // The invoice's key, then the parameters given.
    db::Params ChaveNota(std::initializer_list<db::NamedParam> mais = {}) const {
        // The six names must match the placeholders of each statement that picks out this invoice
        // by its full key.
        return Com({{"Empresa", empresa_},
                    {"Revenda", revenda_},
                    {"Nota", nota_},
                    {"Serie", serie_},
                    {"TipoTransacao", tipoTransacao_},
                    {"Contador", contador_}},
                   mais);
    }
    // The company and branch, then the parameters given.
    db::Params EmpresaRevenda(std::initializer_list<db::NamedParam> mais) const {
        return Com({{"Empresa", empresa_}, {"Revenda", revenda_}}, mais);
    }

    // The processing date without its time; raises when the text is not a
    // date, which fails the statement that needs it.
    db::Value DataSemHora() const { return db::Value::Date(kdt::DiaDoTexto(dataProcessamento_)); }

    db::Connection& Db() { return db_; }

private:
    static db::Params Com(db::Params p, std::initializer_list<db::NamedParam> mais) {
        for (const auto& m : mais) p.Add(m.name, db::ParamValue(m.value));
        return p;
    }

    TdmOficinaServer& modulo_;
    db::Connection& db_;
    int empresa_;
    int revenda_;
    std::int64_t nota_;
    int contador_;
    std::string serie_;
    std::string tipoTransacao_;
    std::string dataProcessamento_;
};

// Signal thrown to make the transaction roll back after a false answer. It is not a std::exception
// and carries nothing, because the failures have been logged by then.
struct Desfaz {};

}  // namespace

// Settles the invoice in stages: it reads the contacts and items, adjusts stock, then either
// undoes the return (C, E) or books it on the order (D), and for S and D finally closes the
// invoice and its contact. It opens no transaction and does not stop at a failing statement, so
// after a false answer some changes may have been made, and the caller has to roll them back, as
// AtualizaAtendimentoCampoRemoto does. The connection used is the module's own, not the one passed
// in.
bool TdmOficinaServer::AtualizaAtendimentoCampo(db::Connection* /*Conexao*/, int Empresa, int Revenda, int Contato,
                                                double NroNota, int Contador, const std::string& Serie,
                                                const std::string& TipoTransacao, const std::string& Tipo,
                                                const std::string& /*Banco*/, const std::string& DataProcessamento,
                                                std::string& pfMens, const std::string& TipoPeca) {
    pfMens.clear();
    // An unknown kind is turned away before the database is touched. The comparison is exact, so a
    // lower-case "s" is refused.
    if (Tipo != "S" && Tipo != "D" && Tipo != "C" && Tipo != "E") {
        pfMens = fmt::format("Tipo de atualização de atendimento de campo inválido: \"{}\".", Tipo);
        return false;
    }
    Liquidacao l(*this, Empresa, Revenda, NroNota, Contador, Serie, TipoTransacao, DataProcessamento);
    db::Connection& db = l.Db();
    const bool cancelaOuExclui = Tipo == "C" || Tipo == "E";

    // 2. The invoice contact and the attendance it was sent for.
    int contatoNota = 0;
    // Read at the start because kind E later deletes this header, while the steps after that still
    // need the contact. Without a matching row it stays 0, which is not counted as a failure.
    l.Guarda(
        "select C.CONTATO from FAT_MOVIMENTO_CAPA C left join FAT_TIPO_TRANSACAO T on T.EMPRESA = C.EMPRESA and "
        "T.TIPO_TRANSACAO = C.TIPO_TRANSACAO where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and "
        "C.NUMERO_NOTA_FISCAL = :Nota and C.SERIE_NOTA_FISCAL = :Serie and C.TIPO_TRANSACAO = :TipoTransacao and "
        "C.CONTADOR = :Contador",
        [&](const char* sql) {
            if (auto row = db.Query(sql, l.ChaveNota()).FirstRow()) contatoNota = (*row)["CONTATO"].AsInteger();
        });
    int contatoVinculado = 0;
    // The contact that the attendance points to. Only kind D uses it, to find the order and the
    // lines whose parts came back.
    l.Guarda(
        "select NRO_ATENDIMENTO_EXTERNO from OFI_ATENDIMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and "
        "CONTATO = :Contato",
        [&](const char* sql) {
            if (auto row = db.Query(sql, l.EmpresaRevenda({{"Contato", contatoNota}})).FirstRow())
                contatoVinculado = (*row)["NRO_ATENDIMENTO_EXTERNO"].AsInteger();
        });

    // 3. The items: stock counters, cost totals and movement order.
    std::vector<ItemNota> itens;
    // The items are loaded before any change, since kind E deletes them further on. If this read
    // fails the list is empty, no stock is touched and the answer is already false.
    l.Guarda(
        "select ITEM_ESTOQUE, QUANTIDADE, VAL_CUSTO_MEDIO, VAL_CUSTO_MEDIO_SEM_ICMSRET from FAT_MOVIMENTO_ITEM "
        "where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Nota and "
        "SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :TipoTransacao and CONTADOR = :Contador",
        [&](const char* sql) {
            for (const db::Row& r : db.Query(sql, l.ChaveNota()).Rows())
                itens.push_back({r["ITEM_ESTOQUE"].AsInteger(), r["QUANTIDADE"].AsFloat(),
                                 r["VAL_CUSTO_MEDIO"].AsFloat(), r["VAL_CUSTO_MEDIO_SEM_ICMSRET"].AsFloat()});
        });
    double totCustoMedio = 0.0;
    double totCustoMedioSemICMSRet = 0.0;
    for (const ItemNota& item : itens) {
        if (cancelaOuExclui || Tipo == "D") {
            // C, E: the parts are with the third party again; D: back in the
            // branch, allocated to the order.
            const double sinal = cancelaOuExclui ? 1.0 : -1.0;
            // One signed quantity moves units between the two counters and leaves their sum
            // unchanged. For 3 units on D, 10 with third parties and 2 allocated become 7 and 5;
            // cancelling or deleting that invoice turns 7 and 5 back into 10 and 2. A null counter
            // counts as 0. Kind S does not come through here.
            l.Guarda(
                "update PEC_ITEM_REVENDA set QTD_TERCEIROS = coalesce(QTD_TERCEIROS, 0) + :Terceiros, "
                "QTD_ALOCADA = coalesce(QTD_ALOCADA, 0) - :Terceiros where EMPRESA = :Empresa and "
                "REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                [&](const char* sql) {
                    db.Execute(sql,
                               l.EmpresaRevenda({{"Terceiros", sinal * item.quantidade}, {"Item", item.itemEstoque}}));
                });
        }
        // The item costs are added as stored, without multiplying by the quantity. The totals are
        // written to the header only for S and D.
        totCustoMedio += item.custoMedio;
        totCustoMedioSemICMSRet += item.custoMedioSemICMSRet;
        if (Tipo == "S" || Tipo == "D") {
            // Each item takes the next number of its stock record's movement counter: the counter
            // is raised, read back and copied to the invoice item, so 41 becomes 42 in both
            // places. The three statements depend on each other in this order.
            const bool contou = l.Guarda(
                "update PEC_ITEM_REVENDA set ORDEM_TRANSACAO = coalesce(ORDEM_TRANSACAO, 0) + 1 where "
                "EMPRESA = :Empresa and REVENDA = :Revenda and ITEM_ESTOQUE = :Item",
                [&](const char* sql) {
                    db.Execute(sql, l.EmpresaRevenda({{"Item", item.itemEstoque}}));
                });
            // Stays empty when raising or reading the counter failed, and the invoice item then
            // keeps the order it had instead of receiving a wrong number.
            std::optional<int> ordem;
            if (contou)
                l.Guarda(
                    "select ORDEM_TRANSACAO from PEC_ITEM_REVENDA where EMPRESA = :Empresa and REVENDA = :Revenda "
                    "and ITEM_ESTOQUE = :Item",
                    [&](const char* sql) {
                        ordem = db.Query(sql, l.EmpresaRevenda({{"Item", item.itemEstoque}})).OptionalScalar<int>();
                    });
            if (ordem)
                l.Guarda(
                    "update FAT_MOVIMENTO_ITEM set ORDEM_TRANSACAO = :Ordem where EMPRESA = :Empresa and "
                    "REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = :Serie and "
                    "TIPO_TRANSACAO = :TipoTransacao and CONTADOR = :Contador and ITEM_ESTOQUE = :Item",
                    [&](const char* sql) {
                        db.Execute(sql, l.ChaveNota({{"Ordem", *ordem}, {"Item", item.itemEstoque}}));
                    });
        }
    }

    if (cancelaOuExclui) {
        // 4. The return invoice is undone.
        if (Tipo == "C") {
            // A cancelled invoice keeps its header and items and is only marked, with the day and
            // the user, or user 0 when the module has no session parameters. An unreadable
            // processing date fails this statement alone.
            l.Guarda(
                "update FAT_MOVIMENTO_CAPA set STATUS = 'C', DTA_CANCELAMENTO_NOTA = :Data, "
                "USUARIO_CANCELAMENTO = :Usuario where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :TipoTransacao "
                "and CONTADOR = :Contador",
                [&](const char* sql) {
                    db.Execute(sql, l.ChaveNota({{"Data", l.DataSemHora()},
                                                 {"Usuario", Aplicacao ? Aplicacao->Usuario() : 0}}));
                });
        } else {
            // Items are deleted before the header they belong to, the order that a foreign key
            // between the two tables would require.
            l.Guarda(
                "delete from FAT_MOVIMENTO_ITEM where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :TipoTransacao "
                "and CONTADOR = :Contador",
                [&](const char* sql) { db.Execute(sql, l.ChaveNota()); });
            l.Guarda(
                "delete from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :TipoTransacao "
                "and CONTADOR = :Contador",
                [&](const char* sql) { db.Execute(sql, l.ChaveNota()); });
        }
        // The requested parts of the lines that this invoice had brought back
        // count as held by the third party again.
        std::vector<db::Row> linhas;
        // These lines are found through CONTATO_NF_RETORNO, which a D settlement fills with the
        // contact its caller passed. The list has to be read before the last statement of this
        // block, which clears that column and with it the only link to this invoice.
        l.Guarda(
            "select CONTATO, NRO_SOLICITACAO, NRO_LANCAMENTO_SOL from OFI_PECA_OS where EMPRESA = :Empresa and "
            "REVENDA = :Revenda and CONTATO_NF_RETORNO = :ContatoNota",
            [&](const char* sql) {
                linhas = db.Query(sql, l.EmpresaRevenda({{"ContatoNota", contatoNota}})).Rows();
            });
        for (const db::Row& linha : linhas) {
            // Each requested part has its own guard, so one that fails does not keep the others
            // from being put back. The keys are taken from the line just as they were read.
            const bool atualizou = l.Guarda(
                "update OFI_PECA_SOLICITADA set SITUACAO = :ComTerceiro where EMPRESA = :Empresa and "
                "REVENDA = :Revenda and CONTATO = :Contato and NRO_SOLICITACAO = :NroSolicitacao and "
                "NRO_LANCAMENTO = :NroLancamento",
                [&](const char* sql) {
                    db.Execute(sql, l.EmpresaRevenda({{"ComTerceiro", peca_sol::kComTerceiro},
                                                      {"Contato", linha["CONTATO"]},
                                                      {"NroSolicitacao", linha["NRO_SOLICITACAO"]},
                                                      {"NroLancamento", linha["NRO_LANCAMENTO_SOL"]}}));
                });
            if (!atualizou) pfMens = kMsgDevolucaoOS;
        }
        // Comes last because it removes the link used to find the lines above. Afterwards they are
        // with the third party and free to be named on another return invoice.
        l.Guarda(
            "update OFI_PECA_OS set CONTATO_NF_RETORNO = null, SITUACAO = :ComTerceiro where EMPRESA = :Empresa "
            "and REVENDA = :Revenda and CONTATO_NF_RETORNO = :ContatoNota",
            [&](const char* sql) {
                db.Execute(sql,
                           l.EmpresaRevenda({{"ComTerceiro", peca_os::kComTerceiro}, {"ContatoNota", contatoNota}}));
            });
    }

    if (Tipo == "D") {
        // 5. The returned parts are on the order again.
        int nroOS = 0;
        // The number itself is not used again; it only tells whether the linked contact has a
        // service order. No row, or a failed read, leaves 0.
        l.Guarda(
            "select NRO_OS from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "CONTATO = :Vinculado",
            [&](const char* sql) {
                if (auto row = db.Query(sql, l.EmpresaRevenda({{"Vinculado", contatoVinculado}})).FirstRow())
                    nroOS = (*row)["NRO_OS"].AsInteger();
            });
        // Decides how the linked contact is read. With an order it is the contact of the lines
        // themselves, which must also have gone out on an invoice and still be with the third
        // party. Without one it is matched against the contact of the exit invoice,
        // CONTATO_NF_REMESSA. Both statements below must follow the same choice, or they would
        // work on different lines.
        const bool comOS = nroOS >= 1;
        // Limits the update to stock items that are on this return invoice, so that parts which
        // did not come back keep their situation. Its placeholders are the invoice key, which is
        // why the parameters below start from ChaveNota.
        const std::string itensDaNota = std::string(
            "ITEM_ESTOQUE in (select I.ITEM_ESTOQUE from FAT_MOVIMENTO_ITEM I where "
            "I.EMPRESA = :Empresa and I.REVENDA = :Revenda and I.NUMERO_NOTA_FISCAL = :Nota and "
            "I.SERIE_NOTA_FISCAL = :Serie and I.TIPO_TRANSACAO = :TipoTransacao and "
            "I.CONTADOR = :Contador)");
        const std::string linhasRetorno =
            "update OFI_PECA_OS set CONTATO_NF_RETORNO = :Chamador, SITUACAO = :AguardaNota where "
            "EMPRESA = :Empresa and REVENDA = :Revenda and " +
            std::string(comOS ? "CONTATO = :Vinculado and CONTATO_NF_REMESSA is not null and "
                                "SITUACAO = :ComTerceiro and "
                              : "CONTATO_NF_REMESSA = :Vinculado and ") +
            "TIPO_LANCAMENTO = :PecaSolicitada and " + itensDaNota;
        // Stores the caller's contact as the return contact and sets the lines to await their
        // invoice. A later cancellation or deletion finds them by this contact.
        l.Guarda(linhasRetorno.c_str(), [&](const char* sql) {
            db::Params p = l.ChaveNota({{"Chamador", Contato},
                                        {"Vinculado", contatoVinculado},
                                        {"AguardaNota", peca_os::kAguardaNota},
                                        {"PecaSolicitada", oficina::kLancamentoPecaSolicitada}});
            // Only the variant for an order names this placeholder, so the parameter is added only
            // there and the list matches the statement's text.
            if (comOS) p.Add("ComTerceiro", peca_os::kComTerceiro);
            db.Execute(sql, p);
        });
        // Has to run after the update of OFI_PECA_OS: it looks for lines in the waiting situation
        // that the update has just set. Each requested part is matched to its line by contact,
        // request number and entry number, and lines without an entry number are left out.
        const std::string solicitadas =
            "update OFI_PECA_SOLICITADA set SITUACAO = :Devolvida where EMPRESA = :Empresa and "
            "REVENDA = :Revenda and "
            "exists (select 1 from OFI_PECA_OS P where P.EMPRESA = OFI_PECA_SOLICITADA.EMPRESA and "
            "P.REVENDA = OFI_PECA_SOLICITADA.REVENDA and P.CONTATO = OFI_PECA_SOLICITADA.CONTATO and "
            "P.NRO_SOLICITACAO = OFI_PECA_SOLICITADA.NRO_SOLICITACAO and "
            "P.NRO_LANCAMENTO_SOL = OFI_PECA_SOLICITADA.NRO_LANCAMENTO and P.SITUACAO = :AguardaNota and "
            "P.TIPO_LANCAMENTO = :PecaSolicitada and P.NRO_LANCAMENTO_SOL is not null and " +
            std::string(comOS ? "P.CONTATO = :Vinculado and P.CONTATO_NF_REMESSA is not null and "
                                "P.CONTATO_NF_RETORNO is not null)"
                              : "P.CONTATO_NF_REMESSA = :Vinculado)");
        // This statement does not mention the invoice, so company and branch are enough here,
        // without the full key.
        l.Guarda(solicitadas.c_str(), [&](const char* sql) {
            db.Execute(sql, l.EmpresaRevenda({{"Vinculado", contatoVinculado},
                                              {"Devolvida", peca_sol::kDevolvida},
                                              {"AguardaNota", peca_os::kAguardaNota},
                                              {"PecaSolicitada", oficina::kLancamentoPecaSolicitada}}));
        });
    }

    if (!cancelaOuExclui) {
        // 6. The invoice is settled and the attendance closed.
        l.Guarda(
            "update FAT_MOVIMENTO_ITEM set CALCULADO = 'F' where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :TipoTransacao and "
            "CONTADOR = :Contador",
            [&](const char* sql) { db.Execute(sql, l.ChaveNota()); });
        // Writes the sums gathered in the item loop: items with costs of 10.50 and 4.25 give 14.75
        // in the header.
        l.Guarda(
            "update FAT_MOVIMENTO_CAPA set TOT_CUSTO_MEDIO = :TotCusto, TOT_CUSTO_MEDIO_SEM_ICMSRET = :TotCustoSem "
            "where EMPRESA = :Empresa and REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Nota and "
            "SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = :TipoTransacao and CONTADOR = :Contador",
            [&](const char* sql) {
                db.Execute(sql, l.ChaveNota({{"TotCusto", totCustoMedio}, {"TotCustoSem", totCustoMedioSemICMSRet}}));
            });
        // Rows of PEC_PECA_BALCAO for this contact are removed only when the part kind is empty or
        // "ST"; with another kind they stay.
        if (TipoPeca.empty() || TipoPeca == "ST")
            l.Guarda(
                "delete from PEC_PECA_BALCAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "ATENDE_BALCAO = :ContatoNota",
                [&](const char* sql) {
                    db.Execute(sql, l.EmpresaRevenda({{"ContatoNota", contatoNota}}));
                });
        // Taken once for both the update and the later lookup, so that the contact closed and the
        // contact whose opener is read are the same.
        const std::string origem = OrigemDoContato(Tipo);
        // The origin is part of the condition: a contact with another origin is left open. The
        // lookup below then finds nothing for it either, and no closing entry is written.
        l.Guarda(
            "update CAC_CONTATO set SITUACAO = :Fechado, RESULTADO = 'R', DTA_FECHAMENTO = :Data where "
            "EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :ContatoNota and ORIGEM = :Origem",
            [&](const char* sql) {
                db.Execute(sql, l.EmpresaRevenda({{"Fechado", oficina::situacao_contato::kFechado},
                                                  {"Data", l.DataSemHora()},
                                                  {"ContatoNota", contatoNota},
                                                  {"Origem", origem}}));
            });
        // The origin is fixed at 'P' here for both kinds and does not follow origem, so a return
        // closes the attendance only when its own origin is 'P'.
        l.Guarda(
            "update OFI_ATENDIMENTO set SITUACAO = :Encerrado where EMPRESA = :Empresa and REVENDA = :Revenda and "
            "CONTATO = :ContatoNota and ORIGEM = 'P'",
            [&](const char* sql) {
                db.Execute(sql, l.EmpresaRevenda({{"Encerrado", oficina::situacao_atendimento::kEncerrado},
                                                  {"ContatoNota", contatoNota}}));
            });
        int usuarioAbriu = 0;
        int formaContato = 0;
        // Finds who opened the contact and by which form. Both values stay 0 when there is no such
        // contact or the read fails, and the test that follows then skips the history entry
        // without making the answer false.
        l.Guarda(
            "select USUARIO_ABRIU, FORMA_CONTATO from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda "
            "and CONTATO = :ContatoNota and ORIGEM = :Origem",
            [&](const char* sql) {
                if (auto row = db.Query(sql, l.EmpresaRevenda({{"ContatoNota", contatoNota}, {"Origem", origem}}))
                                   .FirstRow()) {
                    usuarioAbriu = (*row)["USUARIO_ABRIU"].AsInteger();
                    formaContato = (*row)["FORMA_CONTATO"].AsInteger();
                }
            });
        if (usuarioAbriu > 0 && formaContato > 0) {
            int providencia = 0;
            // The next number within this contact: 1 when it has no entries yet, 3 when the
            // highest is 2. If this fails, the insert is skipped, since the number would still be
            // 0.
            const bool numerou = l.Guarda(
                "select coalesce(max(PROVIDENCIA), 0) + 1 from CAC_PROVIDENCIA where EMPRESA = :Empresa and "
                "REVENDA = :Revenda and CONTATO = :ContatoNota",
                [&](const char* sql) {
                    providencia = db.Query(sql, l.EmpresaRevenda({{"ContatoNota", contatoNota}})).Scalar<int>();
                });
            if (numerou)
                l.Guarda(
                    "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, USUARIO, FORMA_CONTATO, "
                    "TIPO_PROVIDENCIA, SUB_TIPO_PROVIDENCIA, DTA_PROVIDENCIA, DES_PROVIDENCIA, ATIVO_PASSIVO, "
                    "USUARIO_ENCAMINHADO) values (:Empresa, :Revenda, :ContatoNota, :Providencia, :Usuario, "
                    ":FormaContato, 'F', 'N', :Data, 'VENDA EXECUTADA', 'P', :Usuario)",
                    [&](const char* sql) {
                        // The Usuario parameter fills two columns, so the user who opened the
                        // contact is both the author of the entry and the one it is forwarded to.
                        db.Execute(sql, l.EmpresaRevenda({{"ContatoNota", contatoNota},
                                                          {"Providencia", providencia},
                                                          {"Usuario", usuarioAbriu},
                                                          {"FormaContato", formaContato},
                                                          {"Data", l.DataSemHora()}}));
                    });
        }
    }
    // True only when every guarded statement ran, reads included. Rows that were not found do not
    // count as failures.
    return l.ok;
}

bool TdmOficinaServer::AtualizaAtendimentoCampoRemoto(const Componente&, int Empresa, int Revenda, int Contato,
                                                      double NroNota, int Contador, const std::string& Serie,
                                                      const std::string& TipoTransacao, const std::string& Tipo,
                                                      const std::string& Banco, const std::string& DataProcessamento,
                                                      std::string& pfMens, const std::string& TipoPeca) {
    // Inside the client's transaction the work just runs there (the client
    // decides what stays); without one it gets a transaction of its own, so
    // that a failing step leaves nothing half-written.
    bool resultado = false;
    // The answer travels through the captured variable, because the function given to
    // RunInTransaction returns nothing. Only Desfaz is caught here; an error raised by the
    // transaction itself goes on to the caller.
    try {
        db::RunInTransaction(Db(), [&] {
            resultado = AtualizaAtendimentoCampo(nullptr, Empresa, Revenda, Contato, NroNota, Contador, Serie,
                                                 TipoTransacao, Tipo, Banco, DataProcessamento, pfMens, TipoPeca);
            // A normal return would let the transaction keep the statements that did succeed, so a
            // false answer has to leave by exception. The text in pfMens is an ordinary string and
            // is still there after the rollback.
            if (!resultado) throw Desfaz{};
        });
    } catch (const Desfaz&) {
        // Rolled back when the transaction was the settlement's own; the
        // answer is false.
    }
    return resultado;
}

}  // namespace dms
