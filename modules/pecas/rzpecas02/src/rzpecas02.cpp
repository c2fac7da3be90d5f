// The library half of RZPecas02: a context per session (its parameters object
// and the connection its calls run on), kept in the session's own state so
// that it ends with the session.
#include <mutex>

#include "dms/db/connection.h"
#include "dms/session_slot.h"
#include "dms/transport/session.h"
#include "rzpecas02/ddm_pecas02_bd.h"

namespace rzpecas02 {

namespace {

// The set-up call fills this and the adjustment call reads it back. The connection is a raw
// pointer that nothing here frees, so whoever hands it over must keep it open while the session
// can still run an adjustment.
struct ContextoPecas02 {
    std::mutex mutex;
    std::shared_ptr<dms::TAplicacao> aplicacao;
    dms::db::Connection* conexao = nullptr;
};

}  // namespace

// Must run before DLL_AcertaEstoqueCompleto in the same session. The session is looked up by the
// number given, and an unknown number throws before anything is stored. A second call replaces
// both the application and the connection.
void DLL_AtualizaTAplicacaoPecas02(std::shared_ptr<dms::TAplicacao> aplicacao, dms::db::Connection* conexao,
                                   int sessao) {
    dms::transport::Session* s = dms::SessionById(sessao);
    if (!s) throw std::runtime_error("RZPecas02: sessão " + std::to_string(sessao) + " desconhecida.");
    auto& ctx = s->State().GetOrCreate<ContextoPecas02>();
    std::lock_guard<std::mutex> g(ctx.mutex);
    ctx.aplicacao = std::move(aplicacao);
    ctx.conexao = conexao;
}

bool DLL_AcertaEstoqueCompleto(int empresa, int revenda, double dataInicial, double dataFinal, bool mostraNegativo,
                               bool comprometido, bool atualizaSaldos, bool atualizaDemandas,
                               const std::string& transacoesDesconsiderar, bool combinadoComPisCofins, bool vendaFutura,
                               bool entregaFutura, bool armazem, dms::transport::Callback* callback, int itemEstoque,
                               bool todoEstoque, nlohmann::json& log, int sessao, bool atualizaEstPertenceTerceiros) {
    (void)atualizaDemandas, (void)transacoesDesconsiderar, (void)combinadoComPisCofins, (void)vendaFutura,
        (void)entregaFutura, (void)armazem, (void)sessao, (void)atualizaEstPertenceTerceiros;
    // The context comes from the session running this call; the sessao argument plays no part in
    // the choice.
    dms::transport::Session* s = dms::transport::CurrentSession();
    auto* ctx = s ? s->State().Find<ContextoPecas02>() : nullptr;
    dms::db::Connection* conexao = nullptr;
    if (ctx) {
        // The lock covers only the copy of the pointer, so a long adjustment does not hold up a
        // set-up call.
        std::lock_guard<std::mutex> g(ctx->mutex);
        conexao = ctx->conexao;
    }
    // Reached with no current session, with no context in it, or with a context whose connection
    // was set to null.
    if (!conexao)
        throw std::runtime_error(
            "RZPecas02: a sessão não entregou sua conexão à biblioteca (DLL_AtualizaTAplicacaoPecas02).");
    return regra::AcertoCompleto(*conexao,
                                 {.empresa = empresa,
                                  .revenda = revenda,
                                  .dataInicial = dataInicial,
                                  .dataFinal = dataFinal,
                                  .mostraNegativo = mostraNegativo,
                                  .comprometido = comprometido,
                                  .atualizaSaldos = atualizaSaldos,
                                  .callback = callback,
                                  .itemEstoque = itemEstoque,
                                  .todoEstoque = todoEstoque},
                                 log);
}

}  // namespace rzpecas02
