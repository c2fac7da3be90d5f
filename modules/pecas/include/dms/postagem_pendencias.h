// The invoice-level values of one stock posting of the parts module
// (TdmPecaServer.Transaciona_Nota_Fiscal) that its pending-part steps share.
#pragma once

#include <string>

namespace dms {

namespace transport {
class Callback;
}

// The invoice-level values of one posting that the order, pending-part,
// counter, automaker and purchase-price steps read and keep. The posting
// fills the first block before the header steps; the rest is the steps'.
struct PostagemPendencias {
    // --- filled by the posting ---
    int Empresa = 0;
    int Revenda = 0;
    double NotaFiscal = 0;
    std::string SerieNotaFiscal;
    std::string Transacao;
    int Contador = 0;
    std::string Operacao;      // "N", "C", "E" or other
    std::string Tipo;          // "E" or "S" (first letter of FTT.TIPO)
    std::string SubTipo;       // subtype letter (" " when empty)
    std::string SinalEstoque;  // " + " or " - " (already swapped for a reversal)
    std::string SinalReverso;
    int Contato = 0;                      // FMC.CONTATO
    int UsuarioNota = 0;                  // FMC.USUARIO
    std::string TipoOS;                   // FMC.TIPO_OS
    int FatOperacaoOriginal = 0;          // FMC.FATOPERACAO_ORIGINAL
    std::string AtualizaDemanda;          // FTT.ATUALIZA_DEMANDA
    double DtaMovimento = 0;              // FMC.DTA_ENTRADA_SAIDA
    double DtaDocumento = 0;              // FMC.DTA_DOCUMENTO
    double DtaProcessamento = 0;          // the processing date (and time)
    double CarimboProcessamento = 0;      // moved back by each message written
    double CarimboEntrada = 0;            // advanced one minute per FCI line
    bool ComprometeItemPendente = false;  // the commitment switch as the run leaves it
    transport::Callback* cbPfMensagem = nullptr;
    // --- branch parameters (LeParametrosPendencias) ---
    bool AtualizaPendente = false;        // OFI_PARAMETRO.ATUALIZAR_ITEM_PENDENTE
    bool NovaGarantia = false;            // REN_PARAMETRO.NOVA_GARANTIA (RENA)
    std::string PecaMaisDeUmaTributacao;  // empty without a row
    bool ValUltAquisicao = false, IcmsRetUltAquisicao = false, FreteUltAquisicao = false;
    // --- automaker flags (LeFlagsMontadora) ---
    bool RecompraGM = false, RecompraMBB = false;
    bool PedidoCummins = false, ProcessoCummins = false;
    std::string TabelaCummins;       // CUM_PARTNET or CUM_CUMPAS_PEDIDO_ITENS
    std::string ColunaSaldoCummins;  // QTD_COMPROMETIDA or QTD_CONFERENCIA
    // --- header steps (PassosCapaPendencias) ---
    bool AtendimentoBoutique = false;
    std::string ContatosOS;
    std::string Chassi;
    int NroOS = 0;
    std::string OrigemContato;
    int DocumentoBoutique = 0;
    // --- request values of the line (reset by IniciaLinhaPendencias) ---
    int SolContato = 0, SolNumero = 0, SolLancamento = 0, SolOS = 0, TipoPedidoRenault = 0;
    std::string SemEstoque;
    double SolQuantidade = 0, SolValDesconto = 0, SolPerDesconto = 0, SolValUnitario = 0;
    std::string SolTipoDesconto;
    int SolIndTot = 1;
    int SolVendedor = 0;
    std::string SolTipoServico;
    // --- purchase figures of the line (ValoresCompraLinha) ---
    double PrecoLiquidoUnitario = 0, CustoUnitario = 0, ValorUltAquisicao = 0;
    // --- pending parts received ---
    double QtdBaixada = 0;  // w: written off on the order (BaixaPedidoCompra)
    bool TemUltimaLinha = false;
    int UltimoItem = 0;
    std::string UltimoPedido;  // also the order of the run's last entry line
};

}  // namespace dms
