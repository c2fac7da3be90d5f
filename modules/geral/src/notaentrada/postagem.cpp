// The posting of a consolidated incoming invoice: marked consolidated, then
// posted into parts stock (or settled against a field-service attendance)
// and integrated with finance, through the session's parts, workshop and
// finance modules. The caller runs it under a savepoint it undoes on failure.
#include <string>

#include "consolidacao.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/servicos_nota_entrada.h"
#include "kdt/dates.h"
#include "nota_entrada.h"

namespace dms::notaentrada {

namespace {

// Six values together identify one header row. The status update and PacoteCabecalhoNota bind this
// same set, so the row marked is the row later sent back. Campo throws if the loaded invoice lacks
// one of these columns, so no statement runs with a partial key.
db::Params ChaveCabecalho(const ContextoNotaEntrada& ctx) {
    return {{"Empresa", ctx.nota.Campo("EMPRESA")},
            {"Revenda", ctx.nota.Campo("REVENDA")},
            {"NumeroNota", ctx.nota.Campo("NUMERO_NOTA_FISCAL")},
            {"SerieNota", ctx.nota.Campo("SERIE_NOTA_FISCAL")},
            {"TipoTransacao", ctx.nota.Campo("TIPO_TRANSACAO")},
            {"Contador", ctx.nota.Campo("CONTADOR")}};
}

// A factory title of the invoice's operation still open in finance: the
// finance side of the invoice is then already done.
bool ExisteTituloFabricaAberto(ContextoNotaEntrada& ctx) {
    // Only the count matters: a single title with SITUACAO_FAT_FABRICA 'A' for this company,
    // branch and OPERACAO is enough to answer true.
    return ctx.conexao
               .Query(
                   "select count(*) from FIN_TITULO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                   "OPERACAO = :Operacao and SITUACAO_FAT_FABRICA = 'A'",
                   {{"Empresa", ctx.empresa}, {"Revenda", ctx.revenda}, {"Operacao", ctx.nota.Inteiro("OPERACAO")}})
               .Scalar<int>() > 0;
}

}  // namespace

// Returns true when the invoice is posted and its finance side is done or was already there. On
// false, pNotaEntradaErro is set and a message has gone out, but the statements already run stay
// in the transaction, so the caller has to undo them. A database exception passes straight through
// without setting the flag.
bool PostaNotaEntrada(ContextoNotaEntrada& ctx) {
    TdmGeralServer& geral = ctx.geral;

    // Marked consolidated.
    ctx.conexao.Execute(
        "update FAT_MOVIMENTO_CAPA set STATUS = 'F' where EMPRESA = :Empresa and REVENDA = :Revenda "
        "and TIPO_TRANSACAO = :TipoTransacao and NUMERO_NOTA_FISCAL = :NumeroNota and "
        "SERIE_NOTA_FISCAL = :SerieNota and CONTADOR = :Contador",
        ChaveCabecalho(ctx));

    // The type is looked up through the invoice's CONTATO. When no attendance matches, the result
    // is "", which differs from "R", so an invoice without an attendance takes the parts stock
    // route below.
    const std::string tipoAtendimento =
        ctx.conexao
            .Query(
                "select TIPO_ATENDIMENTO from OFI_ATENDIMENTO where EMPRESA = :Empresa and REVENDA = :Revenda "
                "and CONTATO = :Contato",
                {{"Empresa", ctx.nota.Campo("EMPRESA")},
                 {"Revenda", ctx.nota.Campo("REVENDA")},
                 {"Contato", ctx.nota.Inteiro("CONTATO")}})
            .OptionalScalar<std::string>()
            .value_or("");
    const std::string dataHora = geral.DataHoraBD(false, true);

    bool postada = false;
    std::string mensagemPecas;
    // Exactly one of the two routes runs. Both call a function installed by another module, which
    // may be absent; r then stays empty and the posting counts as failed rather than skipped.
    if (tipoAtendimento != "R") {
        const auto& transaciona = TransacionaNotaFiscalInstalada();
        std::optional<int> r;
        if (transaciona)
            r = transaciona(&ctx.conexao, ctx.empresa, ctx.revenda, ctx.numeroNota, ctx.serieNota, ctx.tipoTransacao,
                            ctx.contador, ctx.bancoDados, "N", dataHora, ctx.cbPfMensagem, "null", true, mensagemPecas);
        // The parts function reports success as 0: r = 0 gives true, while r = 1 or an empty r
        // gives false.
        postada = r && *r == 0;
    } else {
        const auto& atendimento = AtualizaAtendimentoCampoInstalada();
        std::string pfMens;
        std::optional<bool> r;
        if (atendimento)
            r = atendimento(&ctx.conexao, ctx.empresa, ctx.revenda, ctx.nota.Inteiro("CONTATO"), ctx.numeroNota,
                            ctx.contador, ctx.serieNota, ctx.tipoTransacao, "D", ctx.bancoDados, dataHora, pfMens, "");
        // Here success is a true boolean, the reverse of the numeric code above, so the two
        // results can't be tested the same way.
        postada = r && *r;
    }

    if (!postada) {
        // Only the parts route fills mensagemPecas. Its detail goes out before the general error,
        // so the user reads the cause first.
        if (!mensagemPecas.empty()) ctx.Mensagem("mtError#$#" + mensagemPecas);
        ctx.Mensagem("mtError#$#[Erro 2113] Erro na Chamada à Transaciona Nota.");
        ctx.pNotaEntradaErro = true;
        return false;
    }

    // Checked only after the posting succeeded: an open factory title makes the integration
    // unnecessary, and calling it anyway would process the same operation again.
    if (ExisteTituloFabricaAberto(ctx)) return true;
    const auto& financeiro = IntegraFinanceiroInstalada();
    std::optional<bool> integrado;
    if (financeiro) {
        // The application's processing date takes precedence; the current date serves only when
        // the session has no application object.
        const double processamento = geral.Aplicacao ? geral.Aplicacao->DataProcessamento() : kdt::Date();
        integrado = financeiro(&ctx.conexao, ctx.empresa, ctx.revenda, ctx.nota.Inteiro("FATOPERACAO"), ctx.bancoDados,
                               "S", "N", kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", processamento), ctx.cbPfMensagem,
                               -1, "", "", -1);
    }
    // An absent finance module, an empty result and an explicit false are all failures. By now the
    // status change and the posting have already been made, so false here must lead to undoing
    // both.
    if (!integrado || !*integrado) {
        ctx.Mensagem("mtError#$#[Erro 2114] Erro na Chamada à Integração Financeira.");
        ctx.pNotaEntradaErro = true;
        return false;
    }
    return true;
}

// Packs the header row as "fields", describing the columns, and "rows", holding the values. Read
// after PostaNotaEntrada on the same connection, it carries the new STATUS 'F'.
transport::Json PacoteCabecalhoNota(ContextoNotaEntrada& ctx) {
    auto linha = ctx.conexao
                     .Query(
                         "select * from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                         "NUMERO_NOTA_FISCAL = :NumeroNota and SERIE_NOTA_FISCAL = :SerieNota and TIPO_TRANSACAO "
                         "= :TipoTransacao and CONTADOR = :Contador",
                         ChaveCabecalho(ctx))
                     .OptionalRow();
    transport::Json campos = transport::Json::array();
    transport::Json linhas = transport::Json::array();
    // When the key finds nothing, both arrays stay empty and the packet is still well formed.
    if (linha) {
        transport::Json valores = transport::Json::array();
        // One pass fills both arrays, which keeps them aligned: the value at position 3 of the row
        // belongs to the field at position 3. Skipping a column in one array would shift every
        // value after it.
        for (std::size_t i = 0; i < linha->Size(); ++i) {
            const db::Column& c = linha->Columns()[i];
            campos.push_back({{"name", c.name},
                              {"type", db::FieldTypeName(c.type)},
                              {"size", c.size},
                              {"required", c.required},
                              {"flags", transport::Json::array({"update"})}});
            valores.push_back(db::PacketValue((*linha)[i]));
        }
        linhas.push_back(std::move(valores));
    }
    return {{"fields", campos}, {"rows", linhas}};
}

}  // namespace dms::notaentrada
