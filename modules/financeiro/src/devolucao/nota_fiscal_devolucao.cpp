// The return object's loaders: they read the titles of the returned sale
// and fill the object's lists with what the return devolves, pays and
// creates. Nothing is written here; the return driver writes the lists at
// the end of the integration. The loaders guard nothing: a failed statement
// leaves ProcessaDevolucao and reaches the payment-condition dispatcher.
#include "dms/nota_fiscal_devolucao.h"

#include <cmath>
#include <string>

#include "../titulos/titulos_comum.h"
#include "devolucao_comum.h"
#include "dms/copia_memoria.h"
#include "dms/db/connection.h"
#include "dms/integracao_financeira_server.h"

namespace dms {

using titulos::Int;
using titulos::Int64;
using titulos::Num;
using titulos::Txt;

namespace {

// The open balance of the sale's title T.
std::string SaldoAberto(bool comDevolucoes) { return devolucao::SaldoAberto("T", comDevolucoes) + " as SALDO"; }

// The returned sale C (invoiced, "F") and its titles T (not cancelled) of
// the same company and branch.
constexpr const char* kVendaETitulos =
    " from FAT_MOVIMENTO_CAPA C"
    " join FIN_TITULO T on T.EMPRESA = C.EMPRESA and T.REVENDA = C.REVENDA and T.OPERACAO = C.OPERACAO"
    " and coalesce(T.STATUS, '') <> 'CA'";
constexpr const char* kFiltroVenda =
    " where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.FATOPERACAO = :FatOperacao and C.STATUS = 'F'";

// The title columns every loader takes.
constexpr const char* kColunasTitulo =
    "T.EMPRESA, T.REVENDA, T.TITULO, T.DUPLICATA, T.CLIENTE, T.TIPO, T.STATUS, T.TIPO_COBRANCA, T.DEPARTAMENTO, "
    "T.BANCO, T.CAIXA, T.ORIGEM, T.OPERACAO";

void ChaveDoTitulo(TTituloOrigem& r, const CopiaMemoria& c) {
    r.Empresa = Int(c, "EMPRESA");
    r.Revenda = Int(c, "REVENDA");
    r.Titulo = Int(c, "TITULO");
    r.Duplicata = Txt(c, "DUPLICATA");
    r.Cliente = Int64(c, "CLIENTE");
    r.Tipo = Txt(c, "TIPO");
}

// Opens in `linhas` the rows of a loader's statement for the returned sale
// (FatOperacao) of the session's company and branch.
void AbreTitulosDaVenda(CopiaMemoria& linhas, TdmIntegracaoFinanceiraServer& modulo, const std::string& sql,
                        int fatOperacao) {
    linhas.Abre(modulo.Db(), sql,
                {{"Empresa", devolucao::EmpresaSessao(modulo)},
                 {"Revenda", devolucao::RevendaSessao(modulo)},
                 {"FatOperacao", fatOperacao}});
}

// The title's state and where it was charged (status, cash, bank, origin,
// charging kind), from the current row.
void SituacaoDoTitulo(TTituloOrigem& r, const CopiaMemoria& c) {
    r.Status = Txt(c, "STATUS");
    r.Caixa = Txt(c, "CAIXA");
    r.Banco = Txt(c, "BANCO");
    r.Origem = Txt(c, "ORIGEM");
    r.TipoCobranca = Txt(c, "TIPO_COBRANCA");
}

}  // namespace

TNotaFiscalDevolucao::TNotaFiscalDevolucao(TdmIntegracaoFinanceiraServer& Modulo) : modulo_(Modulo) {}

TNotaFiscalDevolucao::~TNotaFiscalDevolucao() = default;

void TNotaFiscalDevolucao::ProcessaDevolucao(const std::string& Tipo, int FatOperacaoOrigem,
                                             transport::Callback* cbPfMensagem) {
    if (Tipo == "ADT") CarregaAdiantamentosTrocoNaTroca(FatOperacaoOrigem, cbPfMensagem);
    if (Tipo == "F" || Tipo == "N") DistribuiDevolucaoTitulos(FatOperacaoOrigem, cbPfMensagem);
    if (Tipo == "P") GeraDiferencaCondicao(cbPfMensagem);
    if (Tipo == "T") CarregaTitulosCartao(FatOperacaoOrigem, cbPfMensagem);
    if (Tipo == "FC") CarregaTitulosFormulaCusteio(FatOperacaoOrigem, cbPfMensagem);
}

// Trade-in advances: the sale's advance titles paid back to the customer
// by a negative advance condition, settled whole by the driver.
void TNotaFiscalDevolucao::CarregaAdiantamentosTrocoNaTroca(int FatOperacaoOrigem, transport::Callback*) {
    const std::string sql =
        std::string("select distinct ") + kColunasTitulo + ", CO.CONDICAO, CP.DES_CONDICAO, CP.DEVOLUCAO_AUTOMATICA, " +
        SaldoAberto(false) + kVendaETitulos +
        " join (select OC.EMPRESA, OC.REVENDA, OC.OPERACAO, OC.VAL_OPERACAO_CONDICAO, OC.TIPO_OPERACAO,"
        " max(OC.CONDICAO) as CONDICAO from FAT_OPERACAO_CONDICAO OC"
        " group by OC.EMPRESA, OC.REVENDA, OC.OPERACAO, OC.VAL_OPERACAO_CONDICAO, OC.TIPO_OPERACAO) CO"
        " on CO.EMPRESA = C.EMPRESA and CO.REVENDA = C.REVENDA and CO.OPERACAO = C.FATOPERACAO"
        " and (CO.TIPO_OPERACAO <> 'S' or CO.TIPO_OPERACAO is null)"
        " and CO.VAL_OPERACAO_CONDICAO < 0 and CO.VAL_OPERACAO_CONDICAO = -T.VAL_TITULO"
        " join FAT_CONDICAO_PAGAMENTO CP on CP.EMPRESA = CO.EMPRESA and CP.CONDICAO = CO.CONDICAO"
        " and CP.TIPO_PAGTO = 'A'" +
        kFiltroVenda +
        " and T.TIPO = 'AD' and T.PROPOSTA is null and not exists (select 1 from FIN_TITULO X where"
        " X.EMPRESA = T.EMPRESA and X.REVENDA = T.REVENDA and X.TITULO = T.TITULO and X.DUPLICATA = T.DUPLICATA"
        " and X.CLIENTE = T.CLIENTE and X.TIPO = 'CR')"
        " order by T.TIPO, T.TITULO, T.DUPLICATA";
    CopiaMemoria linhas;
    AbreTitulosDaVenda(linhas, modulo_, sql, FatOperacaoOrigem);

    const bool integraPeloTitulo = Txt(modulo_.cdsCondicoesNota, "INT_CONTABIL_DEV") == "T";
    TTituloOrigem registro;
    for (linhas.First(); !linhas.Eof(); linhas.Next()) {
        ChaveDoTitulo(registro, linhas);
        registro.Condicao = Int(linhas, "CONDICAO");
        registro.DescricaoCondicao = Txt(linhas, "DES_CONDICAO");
        SituacaoDoTitulo(registro, linhas);
        registro.Departamento = Int(linhas, "DEPARTAMENTO");
        registro.DevolucaoAutomatica = Txt(linhas, "DEVOLUCAO_AUTOMATICA") == "S";
        registro.ValorDevolucao = 0;
        registro.ValorPagamento = Num(linhas, "SALDO");
        registro.HistoricoDevolucao.clear();
        registro.IntegraPeloTitulo = integraPeloTitulo;
        AdiantamentosTrocoNaTroca.Add(registro);
        modulo_.ValorAdTroco += registro.ValorPagamento;
    }
}

// Costing-formula titles of the sale whose formula line asks to devolve
// them with the vehicle; what was already settled of one becomes a payable.
void TNotaFiscalDevolucao::CarregaTitulosFormulaCusteio(int FatOperacaoOrigem, transport::Callback* cbPfMensagem) {
    const std::string sql = std::string("select ") + kColunasTitulo + ", T.VAL_TITULO, T.EXCLUI_TITULO_NA_DEVOLUCAO, " +
                            SaldoAberto(true) +
                            " from FIN_TITULO T where T.EMPRESA = :Empresa and T.REVENDA = :Revenda and"
                            " T.FATOPERACAO = :FatOperacao and coalesce(T.STATUS, '') <> 'CA' and"
                            " T.ORIGEM_FORMULA_CUSTEIO is not null"
                            " order by T.TIPO, T.TITULO, T.DUPLICATA";
    CopiaMemoria linhas;
    AbreTitulosDaVenda(linhas, modulo_, sql, FatOperacaoOrigem);

    TTituloOrigem registro;
    for (linhas.First(); !linhas.Eof(); linhas.Next()) {
        if (Txt(linhas, "EXCLUI_TITULO_NA_DEVOLUCAO") != "S") continue;
        const double saldo = Num(linhas, "SALDO");
        ChaveDoTitulo(registro, linhas);
        registro.DevolucaoAutomatica = true;
        SituacaoDoTitulo(registro, linhas);
        registro.Operacao = Int(linhas, "OPERACAO");
        registro.ValorDevolucao = saldo;
        registro.StatusDevolucao = registro.Status == "EM" ? "DE" : "PT";
        if (saldo > 0.001) {
            registro.Devolver = true;
            registro.HistoricoDevolucao =
                "Devolução efetuada devido ao fato de ter sido gerado pela fórmula de custeio e a linha da fórmula "
                "que gerou o mesmo, estava com a opção <Devolver título na devolução do veículo> marcada.";
        } else {
            registro.Devolver = false;
            registro.HistoricoDevolucao.clear();
        }
        TitulosFormulaCusteio.Add(registro);

        const double liquidado = Num(linhas, "VAL_TITULO") - registro.ValorDevolucao;
        if (liquidado > 0.001) {
            TTituloDiferenca diferenca;
            PreencheTituloDiferenca(diferenca, TOrigemDiferenca::FormulaCusteio, liquidado, &registro, cbPfMensagem);
            TitulosDiferenca.Add(diferenca);
        }
    }
}

// Card titles of the sale: the returned card amount is spread over them in
// instalment order; what they cannot take becomes a difference title.
void TNotaFiscalDevolucao::CarregaTitulosCartao(int FatOperacaoOrigem, transport::Callback* cbPfMensagem) {
    const std::string sql = std::string("select distinct ") + kColunasTitulo + ", " + SaldoAberto(true) +
                            kVendaETitulos +
                            " join FAT_OPERACAO_CONDICAO OC on OC.EMPRESA = C.EMPRESA and OC.REVENDA = C.REVENDA"
                            " and OC.OPERACAO = C.FATOPERACAO and (OC.TIPO_OPERACAO <> 'S' or OC.TIPO_OPERACAO is null)"
                            " and OC.CONDICAO = T.CONDICAO"
                            " join FAT_CONDICAO_PAGAMENTO CP on CP.EMPRESA = OC.EMPRESA and CP.CONDICAO = OC.CONDICAO"
                            " and CP.TIPO_PAGTO in ('T', 'Q') and CP.TIPO_CARTAO = 'C'" +
                            std::string(kFiltroVenda) +
                            " and T.TIPO = 'CT' and T.ORIGEM_FORMULA_CUSTEIO is null"
                            " order by T.TIPO, T.DUPLICATA, T.TITULO";
    CopiaMemoria linhas;
    AbreTitulosDaVenda(linhas, modulo_, sql, FatOperacaoOrigem);
    if (linhas.IsEmpty()) return;

    const CopiaMemoria& condicao = modulo_.cdsCondicoesNota;
    constexpr double kUsado = 9999;
    double valor = Num(condicao, "VAL_OPERACAO_CONDICAO");
    TTituloOrigem registro;
    for (linhas.First(); !linhas.Eof(); linhas.Next()) {
        const double saldo = Num(linhas, "SALDO");
        ChaveDoTitulo(registro, linhas);
        registro.Condicao = Int(condicao, "CONDICAO");
        registro.DescricaoCondicao = Txt(condicao, "DES_CONDICAO");
        SituacaoDoTitulo(registro, linhas);
        registro.Operacao = Int(linhas, "OPERACAO");
        registro.DevolucaoAutomatica = true;
        if (valor == kUsado || saldo <= 0.001) {
            registro.Devolver = false;
        } else if (valor < saldo - 0.001) {
            registro.Devolver = true;
            registro.ValorDevolucao = valor;
            registro.StatusDevolucao = registro.Status;
            valor = kUsado;
        } else {
            registro.Devolver = true;
            registro.ValorDevolucao = saldo;
            registro.StatusDevolucao = registro.Status == "EM" ? "DE" : "PT";
            valor -= saldo;
            if (std::fabs(valor) <= 0.001) valor = kUsado;
        }
        if (registro.Devolver) registro.HistoricoDevolucao = "Devolução efetuada no processo de devolução automática.";
        TitulosCartao.Add(registro);
    }

    if (valor > 0.001 && valor != kUsado) {
        TTituloDiferenca diferenca;
        PreencheTituloDiferenca(diferenca, TOrigemDiferenca::Cartao, valor, nullptr, cbPfMensagem);
        TitulosDiferenca.Add(diferenca);
    }
}

// The whole current return condition as one new title.
void TNotaFiscalDevolucao::GeraDiferencaCondicao(transport::Callback* cbPfMensagem) {
    TTituloDiferenca diferenca;
    PreencheTituloDiferenca(diferenca, TOrigemDiferenca::CondicaoInteira,
                            Num(modulo_.cdsCondicoesNota, "VAL_OPERACAO_CONDICAO"), nullptr, cbPfMensagem);
    TitulosDiferenca.Add(diferenca);
}

}  // namespace dms
