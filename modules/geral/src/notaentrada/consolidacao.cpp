// The incoming-invoice consolidation (TdmGeralServer::ValidaItensNotaEntrada):
// its steps in order. Every row it writes is written in one transaction of
// the session's connection (or under a savepoint of the transaction the
// client holds), so a refused or failed consolidation leaves nothing behind;
// a failed posting undoes only what the posting wrote.
#include "consolidacao.h"

#include <exception>
#include <string>

#include "custo_gravacao.h"
#include "dms/db/connection.h"
#include "dms/geral_server.h"
#include "nota_entrada.h"
#include "st_pis_cofins.h"
#include "tolerancias_icms.h"

namespace dms::notaentrada {

namespace {

// The consolidation's transaction: its own when the connection has none,
// otherwise a savepoint of the open one. Undone unless confirmed.
class TransacaoConsolidacao {
public:
    explicit TransacaoConsolidacao(db::Connection& conexao) : conexao_(conexao) {
        if (conexao_.InTransaction()) {
            conexao_.Savepoint(kSavepoint);
        } else {
            conexao_.StartTransaction();
            propria_ = true;
        }
        ativa_ = true;
    }
    TransacaoConsolidacao(const TransacaoConsolidacao&) = delete;
    TransacaoConsolidacao& operator=(const TransacaoConsolidacao&) = delete;
    ~TransacaoConsolidacao() {
        try {
            Desfaz();
        } catch (const std::exception&) {
            // The connection reports its own failures on its next use.
        }
    }
    void Desfaz() {
        if (!ativa_) return;
        ativa_ = false;
        if (propria_) {
            if (conexao_.InTransaction()) conexao_.Rollback();
        } else {
            conexao_.RollbackToSavepoint(kSavepoint);
            conexao_.ReleaseSavepoint(kSavepoint);
        }
    }
    void Confirma() {
        if (!ativa_) return;
        ativa_ = false;
        if (propria_)
            conexao_.Commit();
        else
            conexao_.ReleaseSavepoint(kSavepoint);
    }

private:
    static constexpr const char* kSavepoint = "CONSOLIDA_NOTA_ENTRADA";
    db::Connection& conexao_;
    bool propria_ = false;
    bool ativa_ = false;
};

// The posting (step 16) under a savepoint inside the consolidation's
// transaction: a failed posting, or one that raises, is undone while the
// consolidated rows stay.
void Posta(ContextoNotaEntrada& ctx) {
    static constexpr const char* kSavepoint = "POSTA_NOTA_ENTRADA";
    ctx.conexao.Savepoint(kSavepoint);
    bool postada = false;
    try {
        postada = PostaNotaEntrada(ctx);
    } catch (...) {
        ctx.conexao.RollbackToSavepoint(kSavepoint);
        ctx.conexao.ReleaseSavepoint(kSavepoint);
        throw;
    }
    if (!postada) ctx.conexao.RollbackToSavepoint(kSavepoint);
    ctx.conexao.ReleaseSavepoint(kSavepoint);
}

// Steps 4 to 15.
void ConsolidaItens(ContextoNotaEntrada& ctx) {
    const ParametrosNotaEntrada& p = ctx.parametros;

    // 4, 5. Item rows and the first pass.
    AbreItensNota(ctx);
    CarregaItensNota(ctx);

    // 6, 7. Header totals and the second pass with its remainders.
    VerificaTotaisCabecalho(ctx);
    SegundaPassagem(ctx);
    if (p.PAjustarDiferencas && !ctx.somenteValoresXml) AjustaRestoPisCofinsFretePF(ctx);

    // 8. Third pass: ICMS, accessory PIS/COFINS, substitution and FCP,
    // PIS/COFINS, imported goods.
    for (std::size_t i = 0; i < ctx.lista.size(); ++i) {
        CalculaICMSItem(ctx, i);
        CalculaPisCofinsAcessoriosItem(ctx, ctx.lista[i]);
        CalculaICMSRetidoItem(ctx, i);
        CalculaPisCofinsItem(ctx, ctx.lista[i]);
        CalculaICMSImportado(ctx, i);
        CalculaICMSRetidoImportadoItem(ctx, ctx.lista[i]);
    }

    // 9. Retained ICMS against the header.
    if (p.PAjustarDiferencas) ReconciliaICMSRetido(ctx);

    // 10. Accessory ICMS remainders, the ICMS reconciliation and the
    // header's ICMS columns.
    RestosICMSAcessorios(ctx);
    if (!ICMSCabecalhoPelasSomas(ctx)) ReconciliaICMS(ctx, !SubstituiLinhasICMSOutros(ctx));
    GravaICMSCabecalho(ctx);

    // 11. Retained ICMS to reimburse.
    if (p.UsarEstesVlrsICMSRet && p.CalculaICMSRetARessarcir) CalculaICMSRetARessarcir(ctx);

    // 12, 13. Item rows written; negative cost.
    GravaItens(ctx);
    VerificaCustoNegativo(ctx);

    // 14. Additions check and the remainders of the apportioned amounts.
    const bool adicoesConferidas = VerificaAdicoes(ctx);
    RestosRateio(ctx, adicoesConferidas);

    // 15. Header totals (the invoice total includes the retained ICMS for
    // individuals and the PIS/COFINS under substitution), the rate
    // difference and the warning on retained ICMS to collect.
    const double totalNota = TotaisCabecalho(ctx);
    TotaisStPisCofins(ctx, totalNota);
    TotalNotaFiscal(ctx, totalNota);
    DiferencaAliquota(ctx);
    AvisaICMSRetARecolher(ctx);
}

}  // namespace

bool Consolida(ContextoNotaEntrada& ctx, transport::Json& poNota, const transport::Json& poNCMsDaDI) {
    const ParametrosNotaEntrada& p = ctx.parametros;

    // 1. Set-up.
    ConfiguraNotaEntrada(ctx, poNota, poNCMsDaDI);

    // 2. Header checks.
    if (!p.ImprimeNota) {
        try {
            VerificaCabecalhoNota(ctx);
        } catch (const Recusa&) {
            return false;
        }
    }

    // 3. From here every row written belongs to the consolidation's
    // transaction; the working list goes with the context whatever happens.
    TransacaoConsolidacao transacao(ctx.conexao);
    try {
        ConsolidaItens(ctx);
    } catch (const Recusa&) {
        transacao.Desfaz();
        ctx.lista.clear();
        return false;
    }

    // 16. Posting; otherwise the consolidated rows are kept as they are.
    if (p.GravarDados && !p.ImprimeNota) {
        try {
            Posta(ctx);
        } catch (...) {
            transacao.Confirma();
            throw;
        }
    }
    transacao.Confirma();

    // 17. The consolidated header for the client.
    ctx.lista.clear();
    poNota = PacoteCabecalhoNota(ctx);
    return true;
}

}  // namespace dms::notaentrada

namespace dms {

bool TdmGeralServer::ValidaItensNotaEntrada(transport::Packet& poNota, transport::Packet& poNCMsDaDI, bool GravarDados,
                                            bool ImprimeNota, bool EstPecas_ST, bool Soma_FretePF_ICMRet,
                                            bool PedeCodTributacao, int Tipo_Desconto, double Margem_Lucro,
                                            bool Nota_Devolvida, bool Conferencia, double TotMercadoria_devol,
                                            bool UsarEstesVlrsICMSRet, bool CalculaICMSRetARessarcir,
                                            bool UsarEstesVlrsICMSNormal, bool UsarEstesVlrsPisCofins,
                                            bool UsarEsteVlrFreteRateio, bool UsarEstesVlrsICMSOutros,
                                            bool UsarBasePisCofinsInformada, bool UsarEstesVlrsICMSRetRecol,
                                            bool& pNotaEntradaErro, transport::Callback* cbPfMensagem,
                                            bool UsarCustoMedio, bool PAjustarDiferencas, double AliqICMSDiferRev) {
    notaentrada::ParametrosNotaEntrada parametros;
    parametros.GravarDados = GravarDados;
    parametros.ImprimeNota = ImprimeNota;
    parametros.EstPecas_ST = EstPecas_ST;
    parametros.Soma_FretePF_ICMRet = Soma_FretePF_ICMRet;
    parametros.PedeCodTributacao = PedeCodTributacao;
    parametros.Tipo_Desconto = Tipo_Desconto;
    parametros.Margem_Lucro = Margem_Lucro;
    parametros.Nota_Devolvida = Nota_Devolvida;
    parametros.Conferencia = Conferencia;
    parametros.TotMercadoria_devol = TotMercadoria_devol;
    parametros.UsarEstesVlrsICMSRet = UsarEstesVlrsICMSRet;
    parametros.CalculaICMSRetARessarcir = CalculaICMSRetARessarcir;
    parametros.UsarEstesVlrsICMSNormal = UsarEstesVlrsICMSNormal;
    parametros.UsarEstesVlrsPisCofins = UsarEstesVlrsPisCofins;
    parametros.UsarEsteVlrFreteRateio = UsarEsteVlrFreteRateio;
    parametros.UsarEstesVlrsICMSOutros = UsarEstesVlrsICMSOutros;
    parametros.UsarBasePisCofinsInformada = UsarBasePisCofinsInformada;
    parametros.UsarEstesVlrsICMSRetRecol = UsarEstesVlrsICMSRetRecol;
    parametros.UsarCustoMedio = UsarCustoMedio;
    parametros.PAjustarDiferencas = PAjustarDiferencas;
    parametros.AliqICMSDiferRev = AliqICMSDiferRev;
    notaentrada::ContextoNotaEntrada ctx{
        .geral = *this,
        .conexao = Db(),
        .cbPfMensagem = cbPfMensagem,
        .pNotaEntradaErro = pNotaEntradaErro,
        .parametros = parametros,
    };
    return notaentrada::Consolida(ctx, poNota.value, poNCMsDaDI.value);
}

}  // namespace dms
