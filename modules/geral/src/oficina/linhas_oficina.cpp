// The general module's workshop part lines: a requested part becomes a line
// of the service order with its budgeted stock, two-taxation stock given back
// for returned or removed lines, Scania's closing per request and the check
// for open internal service orders of a chassis.
#include <exception>
#include <string>

#include <fmt/format.h>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/transaction.h"
#include "dms/geral_server.h"
#include "kdt/strings.h"

namespace dms {

const transport::MethodTable& TdmGeralServer::MetodosOficina() {
    using transport::Method;
    using M = TdmGeralServer;
    static const transport::MethodTable table{
        Method("GravaPecaPendenteOS", &M::GravaPecaPendenteOS),
        Method("DevolveItemOS", &M::DevolveItemOS),
        Method("ExclusaoItemOS", &M::ExclusaoItemOS),
        Method("EncerrarOSPorSolicitacaoScania", &M::EncerrarOSPorSolicitacaoScania),
        Method("VeiculoPossuiOSInternaAberta", &M::VeiculoPossuiOSInternaAberta),
    };
    return table;
}

// Reads the request, draws a line number, then writes the line and budgets its stock as one unit.
// Returns false when the request is not found or the stock movement is refused; database errors
// reach the caller as exceptions.
bool TdmGeralServer::GravaPecaPendenteOS(int Empresa, int Revenda, int Contato, int Nro_Solicitacao, int Nro_Lancamento,
                                         int Nro_OS, transport::Callback* cbPfMensagem) {
    // The inner joins make a missing OFI_SOLICITACAO or OFI_ATENDIMENTO row count as no request at
    // all. INDTOT defaults to 1 here, which is why it is bound below without a null check.
    auto pedida = Db().Query(
                          "select S.ITEM_ESTOQUE, S.KIT, S.QUANTIDADE, S.VAL_DESCONTO, S.PER_DESCONTO, S.VAL_UNITARIO, "
                          "S.TIPO_DESCONTO, coalesce(S.INDTOT, 1) INDTOT, SOL.TIPO_SERVICO, A.VENDEDOR "
                          "from OFI_PECA_SOLICITADA S "
                          "inner join OFI_SOLICITACAO SOL on SOL.EMPRESA = S.EMPRESA and SOL.REVENDA = S.REVENDA and "
                          "SOL.CONTATO = S.CONTATO and SOL.SOLICITACAO = S.NRO_SOLICITACAO "
                          "inner join OFI_ATENDIMENTO A on A.EMPRESA = S.EMPRESA and A.REVENDA = S.REVENDA and "
                          "A.CONTATO = S.CONTATO "
                          "where S.EMPRESA = :Empresa and S.REVENDA = :Revenda and S.CONTATO = :Contato and "
                          "S.NRO_SOLICITACAO = :NroSolicitacao and S.NRO_LANCAMENTO = :NroLancamento",
                          {{"Empresa", Empresa},
                           {"Revenda", Revenda},
                           {"Contato", Contato},
                           {"NroSolicitacao", Nro_Solicitacao},
                           {"NroLancamento", Nro_Lancamento}})
                      .FirstRow();
    // Leaves before a number is drawn, so an unknown request causes no gap in the numbering.
    if (!pedida) return false;
    const db::Row& p = *pedida;
    const int item = p["ITEM_ESTOQUE"].AsInteger();
    // The same quantity goes into the line and into the stock movement; the two must stay equal.
    const double quantidade = p["QUANTIDADE"].AsFloat();
    // Null becomes 0 here, and anything below 1 is written back as null: KIT null or 0 is stored
    // as null, KIT 7 as 7.
    const int kit = p["KIT"].IsNull() ? 0 : p["KIT"].AsInteger();

    // The line number is drawn per service order, outside the transaction
    // (a number lost to a failure below is only a gap).
    const int lancamento = BuscaProximoNumero(Empresa, Revenda, "OFI_PECA_OS", std::to_string(Nro_OS), cbPfMensagem, 1);

    db::Connection& c = Db();
    // Returns false when the stock is refused, but by then the line is already inserted, so the
    // caller has to roll it back.
    auto grava = [&]() -> bool {
        c.Execute(
            "insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, "
            "NRO_LANCAMENTO_SOL, KIT, ITEM_ESTOQUE, VENDEDOR, TIPO_SERVICO, QUANTIDADE, VAL_DESCONTO, PER_DESCONTO, "
            "VAL_UNITARIO, TIPO_LANCAMENTO, TIPO_ATENDIMENTO, SITUACAO, TIPO_DESCONTO, INDTOT) values (:Empresa, "
            ":Revenda, :NroOS, :NroLancamento, :Contato, :NroSolicitacao, :NroLancamentoSol, :Kit, :ItemEstoque, "
            ":Vendedor, :TipoServico, :Quantidade, :ValDesconto, :PerDesconto, :ValUnitario, 1, '1', 'A', "
            ":TipoDesconto, :IndTot)",
            {{"Empresa", Empresa},
             {"Revenda", Revenda},
             {"NroOS", Nro_OS},
             {"NroLancamento", lancamento},
             {"Contato", Contato},
             {"NroSolicitacao", Nro_Solicitacao},
             {"NroLancamentoSol", Nro_Lancamento},
             {"Kit", kit < 1 ? db::ParamValue(nullptr) : db::ParamValue(kit)},
             {"ItemEstoque", item},
             {"Vendedor", p["VENDEDOR"].IsNull() ? db::ParamValue(nullptr) : db::ParamValue(p["VENDEDOR"].AsInteger())},
             {"TipoServico",
              p["TIPO_SERVICO"].IsNull() ? db::ParamValue(nullptr) : db::ParamValue(p["TIPO_SERVICO"].AsString())},
             {"Quantidade", quantidade},
             {"ValDesconto", p["VAL_DESCONTO"].AsFloat()},
             {"PerDesconto", p["PER_DESCONTO"].AsFloat()},
             {"ValUnitario", p["VAL_UNITARIO"].AsFloat()},
             {"TipoDesconto",
              p["TIPO_DESCONTO"].IsNull() ? db::ParamValue(nullptr) : db::ParamValue(p["TIPO_DESCONTO"].AsString())},
             {"IndTot", p["INDTOT"].AsInteger()}});
        // With nullptr the movement still runs on Db(), the connection of the insert, so one
        // transaction covers both. Only -1 is a refusal; a result of 0 counts as done.
        return MovimentaItem(nullptr, Empresa, Revenda, item, "ORCADA", "OFICINA", quantidade, true) != -1;
    };

    // The line and the budgeted stock go together: under a savepoint of the
    // session's open transaction, or in a transaction of their own.
    struct Recusado {};
    try {
        db::RunInTransaction(c,
                             [&] {
                                 // The refusal has to leave as an exception: a normal return would
                                 // keep the inserted line without its budgeted stock.
                                 if (!grava()) throw Recusado{};
                             },
                             {.savepointInCallersTransaction = true});
    } catch (const Recusado&) {
        // Only the refusal turns into false; other exceptions pass through after the rollback.
        return false;
    }
    return true;
}

// Gives the returned quantity back to the first entry found for the request line, and to that one
// alone. With entries of 3 and 2 and a Quantidade of 1, the first gets 1 and the second is left as
// it is.
bool TdmGeralServer::DevolveItemOS(int Empresa, int Revenda, int Contato, int NroSolicitacao, int NroLancamento,
                                   double Quantidade) {
    // Without two-taxation control, or without an Aplicacao, there is nothing to give back, and
    // that counts as success.
    if (!Aplicacao || !Aplicacao->Bitributacao()) return true;
    try {
        const auto entradas = BuscaEntradasDuasTribPecaOS(Empresa, Revenda, Contato, NroSolicitacao, NroLancamento);
        // A part with no two-taxation entry is also a success.
        if (!entradas.empty()) {
            const EntradaDuasTrib& e = entradas.front();
            SomaQuantidadePecPecaDuasTributacoes(e.empresaNotaFiscal, e.revendaNotaFiscal, e.numeroNotaFiscal,
                                                 e.serieNotaFiscal, e.tipoTransacao, e.contador, e.itemEstoque,
                                                 e.ordemItemNf, Quantidade);
        }
        return true;
    } catch (const std::exception&) {
        // The exception's text is dropped here; the caller learns only that the return failed.
        return false;
    }
}

// Unlike DevolveItemOS, it goes through all entries of the request line and gives each its own
// recorded quantity: entries of 3 and 2 lead to two calls, with 3 and with 2. The part's records
// are then removed.
bool TdmGeralServer::ExclusaoItemOS(int Empresa, int Revenda, int Contato, int NroSolicitacao, int NroLancamento) {
    if (!Aplicacao || !Aplicacao->Bitributacao()) return true;
    try {
        // One transaction spans the loop and the removal, so a failure at the second entry also
        // undoes the first. The try stands outside it, which lets the exception roll the work back
        // before it becomes false.
        db::RunInTransaction(Db(), [&] {
            for (const EntradaDuasTrib& e :
                 BuscaEntradasDuasTribPecaOS(Empresa, Revenda, Contato, NroSolicitacao, NroLancamento)) {
                SomaQuantidadePecPecaDuasTributacoes(e.empresaNotaFiscal, e.revendaNotaFiscal, e.numeroNotaFiscal,
                                                     e.serieNotaFiscal, e.tipoTransacao, e.contador, e.itemEstoque,
                                                     e.ordemItemNf, e.quantidade);
            }
            // Runs after the loop, which needs the entries and their quantities first.
            ExcluiPecaOSMaisTrib(Empresa, Revenda, Contato, NroSolicitacao, NroLancamento);
        });
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// True only for the brand SCA with the workshop parameter set to S. The parameter is queried on
// each call, so a change takes effect without a new session.
bool TdmGeralServer::EncerrarOSPorSolicitacaoScania() {
    if (!Aplicacao || kdt::Trim(Aplicacao->Marca()) != "SCA") return false;
    try {
        // Company and branch come from the session's Aplicacao, which the check above has already
        // found present.
        auto v = Db().Query(
                         "select ENCERRAR_OS_POR_SOLICITACAO from OFI_PARAMETRO where EMPRESA = :Empresa and "
                         "REVENDA = :Revenda",
                         {{"Empresa", Aplicacao->Empresa()}, {"Revenda", Aplicacao->Revenda()}})
                     .FirstRow();
        // The row is tested before it is read, so a company and branch without parameters give
        // false. Trimming lets a padded "S " count as S.
        return v && kdt::Trim((*v)["ENCERRAR_OS_POR_SOLICITACAO"].AsString()) == "S";
    } catch (const std::exception&) {
        return false;
    }
}

// True means the transaction type blocks and the chassis has open internal orders; only then does
// sPfMsge carry text, the list of those orders.
bool TdmGeralServer::VeiculoPossuiOSInternaAberta(const std::string& psTipoTransacao, const std::string& psChassi,
                                                  std::string& sPfMsge) {
    // Cleared before any return, so that a false never leaves the caller's old text behind.
    sPfMsge.clear();
    // Trimming serves this test only; the queries below get both values as they were passed.
    if (kdt::Trim(psTipoTransacao).empty() || kdt::Trim(psChassi).empty()) return false;
    try {
        // The setting is looked up by company and type, with no branch, and under company 0 when
        // there is no Aplicacao. A null setting reads as N.
        auto bloqueia = Db().Query(
                                "select coalesce(BLOQUEAR_TRAN_OS_INT_ABERTA, 'N') BLOQUEAR from "
                                "FAT_TIPO_TRANSACAO where EMPRESA = :Empresa and TIPO_TRANSACAO = :TipoTransacao",
                                {{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0}, {"TipoTransacao", psTipoTransacao}})
                            .FirstRow();
        // An unknown type or one not set to S ends the check here, before the orders are searched.
        if (!bloqueia || kdt::Trim((*bloqueia)["BLOQUEAR"].AsString()) != "S") return false;
        // The chassis is searched in all companies and branches, not just the session's, which is
        // why each order is listed with its own. The ordering keeps the list stable.
        const auto ordens = Db().Query(
                                    "select O.EMPRESA, O.REVENDA, O.NRO_OS from OFI_ORDEM_SERVICO O "
                                    "inner join OFI_ATENDIMENTO A on A.EMPRESA = O.EMPRESA and A.REVENDA = "
                                    "O.REVENDA and A.CONTATO = O.CONTATO "
                                    "where A.CHASSI = :Chassi and O.SITUACAO_OS in ('0', '1') and "
                                    "O.SERVICO_INTERNO in (1, 8) order by O.EMPRESA, O.REVENDA, O.NRO_OS",
                                    {{"Chassi", psChassi}})
                                .Rows();
        if (ordens.empty()) return false;
        // Lines are parted by a bare carriage return. Order 345 of company 1, branch 2 adds "\r1.2
        // | 345" below the heading.
        std::string msg = "\r\rEmp.Rev. | O.S.";
        for (const db::Row& o : ordens)
            msg += fmt::format("\r{}.{} | {}", o["EMPRESA"].AsInteger(), o["REVENDA"].AsInteger(),
                               o["NRO_OS"].AsInteger());
        // Handed over only once complete, so an error while the list is being built cannot leave
        // half of it with the caller.
        sPfMsge = msg;
        return true;
    } catch (const std::exception&) {
        sPfMsge.clear();
        // A failed query gives the same false and empty text as a chassis without open orders.
        return false;
    }
}

}  // namespace dms
