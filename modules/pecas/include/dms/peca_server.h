// The parts server module of each session: its providers over the parts
// tables (item registry, branch stock, orders, counter and inventory), the
// posting-message field of the stock routines and the stock routines
// themselves. Other modules reach the session's instance through
// RetornadmPecaServer.
//
// The frame and the provider catalogue live in src/frame and src/query; the
// stock routines in src/close.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dms/db/query.h"
#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace dms {

struct PostagemPendencias;  // dms/postagem_pendencias.h

class TdmPecaServer : public ServerModuleOf<TdmPecaServer> {
public:
    // The shared values of one posting's pending-part steps.
    using PostagemPendencias = dms::PostagemPendencias;

    TdmPecaServer();

    // The frame, providers and datasets of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // --- frame ---------------------------------------------------------------
    // The last message of the invoice-posting routines.
    std::string getsPbMensagemTran();
    void setsPbMensagemTran(const std::string& pValor);

    // Cleared when a posting starts, set to the failure text when one fails.
    std::string sPbMensagemTran;

    // Caches of the pricing and profitability routines: -1 means that no
    // company, branch or customer (or percentage) has been read yet.
    double PPct_ImpostosG = -1.0;
    double PPct_DespesasG = -1.0;
    double PPct_MargemG = -1.0;
    double Pct_PISG = -1.0;
    double Pct_COFINSG = -1.0;
    std::string PGrDescG;
    std::string sPvTipoTransAnt;
    std::string sPvCalculaPisCofins;
    std::string sLcBcReduzida;
    int EmpresaA = -1;
    int RevendaA = -1;
    int iPvEmpresaRent = -1;
    int iPvRevendaRent = -1;
    int iPvEmpresaAntPreMin = -1;
    int iPvRenvedaAntPreMin = -1;
    std::int64_t iLcCodClienteAnt = -1;
    // The minimum-price tables must be read again.
    bool bPvRelePrecoMinimo = true;
    bool bPvRelePrecoMinimoUF = true;
    double dPvPctPIS = 0;
    double dPvPctCOFINS = 0;
    // dPvPctPIS and dPvPctCOFINS hold the cached branch's rates (a call whose
    // transaction type computes no PIS and COFINS leaves them unread).
    bool bPvPisCofinsRent = false;
    double dPvPPct_Impostos = 0;
    double dPvPPct_Despesas = 0;
    double dPvPPct_Margem = 0;
    int iPvCodTbcRed = 0;

    // In-memory row caches of the pricing routines, empty at creation.
    std::vector<db::Row> cdsPvItemEstoqueG;
    std::vector<db::Row> cdsPvItemRevendaG;
    std::vector<db::Row> cdsPvPreMin;
    std::vector<db::Row> cdsPvPreMinUF;

    // --- stock routines (begin) ---
    // Stock adjustment through the stock-adjustment library (RZPecas02):
    // re-derives the item's balances in the branch from its movements as of
    // the reference date ("dd/mm/yyyy"), inside the caller's transaction,
    // then recomputes the item's moving average of stock taxes for that day.
    void AcertaEstoque(int pEmpresa, int pRevenda, int pItemEstoque, const std::string& pDataReferecia,
                       bool AProcessaEstoqueTerceiros);
    // The complete adjustment of a branch over a period through the package
    // object; the log comes back as a data packet. The package's answer.
    bool AcertaEstoqueCompleto(int pEmpresa, int pRevenda, const std::string& pDataInicial,
                               const std::string& pDataFinal, bool pMostraNegativo, bool pComprometido,
                               bool pAtualizaSaldos, bool pAtualizaDemandas,
                               const std::string& pTransacoesDesconsiderar, bool pCombinadoComPisCofins,
                               bool pVendaFutura, bool pEntregaFutura, bool pArmazem, transport::Callback* cbPfMensagem,
                               int pItemEstoque, bool pTodoEstoque, transport::Packet& plog, int pSessao,
                               bool pAtualizaEstPertenceTerceiros);
    // The same through the library's flat functions, on the connection given
    // (nullptr: the session's).
    bool AcertaEstoqueCompletoC(db::Connection* pConexao, int pEmpresa, int pRevenda, const std::string& pDataInicial,
                                const std::string& pDataFinal, bool pMostraNegativo, bool pComprometido,
                                bool pAtualizaSaldos, bool pAtualizaDemandas,
                                const std::string& pTransacoesDesconsiderar, bool pCombinadoComPisCofins,
                                bool pVendaFutura, bool pEntregaFutura, bool pArmazem,
                                transport::Callback* cbPfMensagem, int pItemEstoque, bool pTodoEstoque,
                                transport::Packet& plog, int pSessao, bool pAtualizaEstPertenceTerceiros);

    // Routines of the stock posting (not published to clients).
    // True when any reserved or special quantity of the item's branch row is
    // below 0 (QTD_CONTABIL is not checked); false without a row.
    bool PossuiQuantidadeNegativa(int pEmpresa, int pRevenda, int pItemEstoque);
    // Posts one invoice line's import-content (FCI) batches: operation "N"
    // post, "C" cancel, "E" delete; movement type 'E'/'S'; subtype 'D' for
    // returns; codes separated by ",", percentages and quantities by ";"
    // (decimal comma); the entry date and time as a database date literal.
    // Runs on the connection given (nullptr: the session's); errors raise.
    void LancaFCI(db::Connection* pConexao, const std::string& pOperacao, const std::string& pEmpresa,
                  const std::string& pRevenda, const std::string& pTipo, const std::string& pSubTipo,
                  const std::string& pItemEstoque, const std::string& pCodigoFCI, const std::string& pPrcImportacaoCI,
                  const std::string& pQtdeCadaFCI, const std::string& pDtaEntrada, double pQuantidade);
    // Archives the counter lines of an invoiced attendance (all items when
    // pItemEstoque is -1) into PEC_PECA_BALCAO_NFEMITIDA and purges archived
    // lines of attendances invoiced more than 1,440 days before the session's
    // processing date; only when the branch returns a cancelled counter
    // invoice's parts (CANCEL_NF_RET_PECAS_E_CONTATO "S").
    void ArquivaPecaBalcao(int pEmpresa, int pItemEstoque, const std::string& pAtendeBalcao, int pRevenda);
    // --- stock routines (end) ---

    // --- invoice posting (begin) ---
    // Posts an invoice of the billing tables into the branch's parts stock
    // (Operacao "N"), reverses it and marks it cancelled ("C") or reverses it
    // and deletes it ("E"). Runs inside the transaction open on the session's
    // connection (the connection argument is not used) under a savepoint: a
    // failure leaves nothing of the posting behind and the caller's
    // transaction open; without a transaction it runs in one of its own.
    // 0 done; 1 a reversal exceeds the free stock; 2 a reserved quantity is
    // negative; 3 an error. The message is in sPbMensagemTran. Posting the
    // same invoice twice moves its stock twice.
    int Transaciona_Nota_Fiscal(db::Connection* conexao, int Empresa, int Revenda, double NotaFiscal,
                                const std::string& SerieNotaFiscal, const std::string& Transacao, int Contador,
                                const std::string& BancoDados, const std::string& Operacao,
                                const std::string& Dta_Processamento, transport::Callback* cbPfMensagem,
                                const std::string& TipoPeca, bool AProcessaEstoqueTerceiros);
    // Moves the future-delivery (simple-billing entry) or future-sale
    // (simple-billing exit) quantity of the items of the invoice's
    // free-description lines by PSinal ("+" or "-"). Same transaction rules;
    // False with the message in sPbMensagemTran.
    bool TransacionaNotaSimplesFatura(db::Connection* conexao, int Empresa, int Revenda, const std::string& NotaFiscal,
                                      const std::string& SerieNotaFiscal, const std::string& Transacao,
                                      const std::string& Contador, const std::string& BancoDados,
                                      const std::string& Dta_Processamento, const std::string& EntradaSaida,
                                      const std::string& PSinal, transport::Callback* cbPfMensagem);
    // --- invoice posting (end) ---

    // --- orders, pending parts and counter records (begin) ---
    // Hands the quantity received on a purchase order to the service orders
    // and counter attendances whose pending parts (status 5 or 6) wait for
    // it, consuming it row by row; False when no row waits or the ZUMA stop
    // rule ends the run. Runs inside the caller's transaction.
    bool AtualizaItemPendente(int iPfEmpresa, int iPfRevenda, int iPfCodigoItem, const std::string& sPfPedido,
                              double dPfQuantidade, bool bPfComprometeItemPendente);
    // Links the order to the oldest pending rows of the item without an
    // order (VOLV branches). A failing update raises (the posting fails).
    void AtualizaPedidoVolvo(int iPvCodItem, const std::string& sPvPedido, double dPfQuantidade);
    // True when the company and branch have an invoice of that number of the
    // Cummins process ('C').
    bool VerificaSeNotaCumpas(const std::string& PEmpresa, const std::string& PRevenda, const std::string& NroNota);
    // Cancels an unsold counter attendance (its lines, discount, links and
    // cash-desk entries). A repeated call does not subtract the discount again.
    bool Cancela_Atendimento_Balcao(db::Connection* conexao, int Empresa, int Revenda, int Contato);
    // Undoes a counter sale recorded as a movement of series "R"; False when
    // a guarded statement failed (then nothing of it stays) or DataOperacao
    // is not a date. Opens its own transaction only when none is open.
    bool Cancela_Auto_Giro(db::Connection* conexao, int Empresa, int Revenda, int Contato,
                           const std::string& TipoTransacao, const std::string& Origem, const std::string& DataOperacao,
                           const std::string& Marca);
    // Copies the attendance's counter lines into PEC_PECA_BALCAO_HISTORICO.
    void GuardaItensBalcao(int Empresa, int Revenda, int Contato);

    // Routines of the invoice posting (not published).
    // Boutique document header and line (session company and branch).
    void GravaCapaBoutique(int pDocumento, const std::string& pEntradaSaida, const std::string& pObservacao);
    void GravaItemBoutique(int pDocumento, int pSequencia, int pItemEstoque, const std::string& pQuantidade);
    // The Cummins order's ERP date stamp.
    void CarimbaPedidoCummins(int pEmpresa, int pRevenda, int pId);
    // The failure dump of the posting: "integrapecas_<session>.txt" in the
    // data folder, replaced by each failure.
    void GravaArquivoFalhaPostagem(const std::string& pTexto);
    // The distinct contacts of the service orders of a contact (or of its
    // revision invoice), joined with ", "; the contact itself when none.
    void BuscaContatosOS(int Empresa, int Revenda, int Contato, std::string& Contatos);

    // The posting's steps, in the order the posting calls them.
    void LeFlagsMontadora(PostagemPendencias& p);
    void LeParametrosPendencias(PostagemPendencias& p);
    void PassosCapaPendencias(PostagemPendencias& p);
    // Deletion pre-pass (operation "E"), over the invoice's item rows.
    void PreExclusaoPendencias(PostagemPendencias& p, const std::vector<db::Row>& linhas);
    void CapaDocumentoBoutique(PostagemPendencias& p);
    // Per item row: linha is the working-copy row, pItem the posted item
    // (after the item relation), q the line's quantity.
    void IniciaLinhaPendencias(PostagemPendencias& p);
    void BuscaPedidoNovaGarantia(PostagemPendencias& p, const db::Row& linha);
    void LinhaDocumentoBoutique(PostagemPendencias& p, const db::Row& linha, int pItem, double q);
    void LancaFCILinha(PostagemPendencias& p, const db::Row& linha, int pItem);
    void VinculaPedidoVolvo(PostagemPendencias& p, const db::Row& linha);
    void ValoresCompraLinha(PostagemPendencias& p, const db::Row& linha);
    void AtualizaQuantidadePedida(PostagemPendencias& p, const db::Row& linha, int pItem, double q);
    void SolicitacaoSemEstoque(PostagemPendencias& p, int pItem, double q);
    void QuantidadesRecompraCummins(PostagemPendencias& p, int pItem, double q);
    void LiberaNegociacaoAtendimento(PostagemPendencias& p, int pItem, double q);
    // The four negotiation statements alone (subtype "S").
    void LiberaNegociacaoBalcao(PostagemPendencias& p, int pItem, double q);
    void PrecoAutomaticoUltimaCompra(PostagemPendencias& p, const db::Row& linha, int pItem);
    void AlertaDivergenciaPreco(PostagemPendencias& p, const db::Row& linha, int pItem);
    // pQtdComprometida: the item's committed quantity read by the stock update.
    void BaixaPedidoCompra(PostagemPendencias& p, const db::Row& linha, int pItem, double q, double pQtdComprometida);
    void PendenciasRecebidas(PostagemPendencias& p, const db::Row& linha, int pItem);
    // Run end.
    void FechaAtendimentoBalcao(PostagemPendencias& p);
    void RecalculaQuantidadesReservadas(PostagemPendencias& p, int pItem);
    void RepassaItensPendentes(PostagemPendencias& p, const std::vector<db::Row>& linhas);
    void DemandaSemanalCancelamento(PostagemPendencias& p);
    // --- orders, pending parts and counter records (end) ---

    // --- month close and branch stock recompute (begin) ---
    // Closes the parts month of each branch of sPEmpRev (one "company.branch"
    // a line; lines without a company and a branch above 0 are skipped):
    // month snapshot, stock recompute, customer classification and the
    // system-information e-mail inside one transaction per branch, then the
    // demand counters cleared and the processing date moved to the end of the
    // next month; the parts classification of the branch follows the commit.
    // A cancel (any answer but true), a refused step or a failing closing
    // statement rolls the branch back and stops the loop; a database error
    // rolls it back and reaches the client. Answers the branches closed, each
    // as "company.branch ".
    std::string EncerraMes(const std::string& sPEmpRev, transport::Callback* cbPfMensagem);
    // The parts classification over the company and branch pairs named
    // ("1.1,1.2"), with the session's parameters and connection.
    void ExecutaClassificacao(transport::Callback* cbPfMensagem, const std::string& pEmpresa_revenda,
                              bool pSomenteOrdemCompra, bool pExecutaRetroativo, const std::string& pDataRetroativa,
                              int pItemEstoque, const std::string& pModelo);
    // The special customers' classification of the session's branch.
    void ExecutaClassificacaoCliente(transport::Callback* cbPfMensagem, bool pMotrarMensagem);
    // --- month close and branch stock recompute (end) ---

    // --- prices, profitability, promotions, orders, wholesale and NCM (begin) ---
    // Profitability of a part (CodItem: PEC_ITEM_RELACAO.ITEM_PUBLICO) sold at
    // PVenda under the branch's minimum-price policy: TPrecoC the cost,
    // TValorD what taxes, expenses and margin take, VRenta the profitability
    // in percent (left as passed when PVenda is not above 0). pEmpresa and
    // pRevenda -1 are the session's; dRentDesejada (not 0) turns TValorD into
    // the price that yields that profitability. 2 when the policy's net tax
    // percentage is 0, else 1.
    int CalculaRentabilidades(int CodItem, int CodDepto, double PVenda, const std::string& UF_Cliente, double& VRenta,
                              double& TPrecoC, double& TValorD, int pEmpresa, int pRevenda, int PIndicadorPresenca,
                              double dRentDesejada);
    // The list form for the session's branch, from in-memory copies of the
    // policy, the company's items and the branch's item rows. Always 1.
    int CalculaRentabilidadeGeral(int CodItem, int CodDepto, double PVenda, const std::string& UF_Cliente,
                                  double& VRenta, double& TPrecoC, double& TValorD);
    // The list form over every row of a packet with ITEM_ESTOQUE,
    // PRECO_PUBLICO_ATUAL, VAL_RENTABILIDADE and LUCRO (the last two filled).
    void CalculaRentabilidadeGeralDataset(int CodDepto, const std::string& UF_Cliente, transport::Packet& pCds);
    // The department's cost surcharge of the month (AnoMes "yyyymm"; blank:
    // the processing date's), by the item's economic batch first; 0 when none.
    // Empresa or Revenda 0 are the session's.
    double CalculaCustoRentabilidades(int CodItem, int CodDepto, const std::string& AnoMes, int Empresa, int Revenda);
    // Forgets the cached standard row, branch PIS/COFINS and customer.
    void LimpaVarRentabilidade();
    // Profitability of a real sale line with the taxes it bears (ICMS by the
    // tax code and CFOP chosen for the customer and transaction type, its
    // deferral, PIS and COFINS), when the policy has no net tax percentage of
    // its own. Always 0.
    int CalculaRentabilidadeReal(int CodItem, int CodDepto, std::int64_t CodCliente, int NroContato, double PVenda,
                                 const std::string& UF_Cliente, const std::string& TTransacao,
                                 const std::string& sOrigem, double dVal_IPI, double& VRenta, double& TPrecoC,
                                 double& TValorD, double& VValorImpostosNC, double& bValorVendaNR,
                                 std::string& SNovoCalcRent, int pEmpresa, int pRevenda, int PIndicadorPresenca,
                                 double ValIcmsST, double dVal_Frete, double dRentDesejada);
    // ISS rate and ICMS base data of a tax code of the session's company.
    void BuscaAliquotaISS(int PCodTributacao, double& PAliquota_iss, double& PBase_ICMS, int& POperacao_fiscal,
                          std::string& PIsento_Outro);

    // Price-policy switches of the branch's parts parameters.
    bool UtilizaPoliticaAbc(int pEmpresa, int pRevenda);
    bool UtilizaPoliticaOrigem(int pEmpresa, int pRevenda);
    bool UtilizaPoliticaOrigemPercentual(int pEmpresa, int pRevenda, const std::string& pOrigemPeca,
                                         double& pPercent);
    // Copies a promotion with its items to the branches listed ("3;5"), in
    // one transaction: True when every copy was made; False when the source
    // promotion does not exist or anything failed (nothing is kept).
    bool DuplicaPromocao(int iPfEmpresa, int iPfRevenda, int iPfPromocao, const std::string& sPfSelecionados);

    // Adds the lines of a client packet (ITEM, QUANTIDADE, VALOR) to the
    // purchase order, each line getting its DESCRICAO and MENSAGEM; True when
    // all were processed and committed.
    bool ImportaPedidoLayout1(int iPfEmpresa, int iPfRevenda, const std::string& sPfPedido,
                              transport::Packet& oPfArquivo);
    // Writes the stock position of each part of the invoice into ITC_PECAS
    // when the branch feeds the Nissan integrator; all lines or none. A
    // failure is logged and raised.
    void GravaMovPecasNissan(int pEmpresa, int pRevenda, int pNumeroNota, const std::string& pSerie,
                             const std::string& pTransacao, int pContador);
    // Releases the counted lines of a wholesale conference (JSON array).
    void LiberaItensConferencia(int Empresa, int Revenda, const std::string& Conteudo,
                                const std::string& NumeroCaixa);
    // Copies the rates and codes of the NCM rows of the packet into the
    // parts and vehicles of each classification. Answers the number of rows
    // changed, "Nenhum registro alterado", or a failure message (nothing of
    // the call then stays).
    std::string AtualizaNCM(transport::Packet& pcdsNCM, const std::string& pCodSegNCMOrig);
    // --- prices, profitability, promotions, orders, wholesale and NCM (end) ---

private:
    // The key handler of sdsPreOC: keys, and the columns never written back.
    void sdsPreOCAfterOpen(db::SQLDataSet& sds);

    // The method tables of the module's source files, joined by OwnMethods.
    static const transport::MethodTable& MetodosFrame();
    static const transport::MethodTable& MetodosEstoque();
    static const transport::MethodTable& MetodosPostagem();
    static const transport::MethodTable& MetodosPendencias();
    static const transport::MethodTable& MetodosEncerramento();
    static const transport::MethodTable& MetodosPrecos();

    // --- month close and branch stock recompute, private (begin) ---
    // Working state of a close, meaningful only during EncerraMes (bPvErro,
    // declared below, is the close's error mark as well).
    int iPvEmpresa = 0, iPvRevenda = 0;
    int AAno = 0, AMes = 0;  // the month being closed
    int NAno = 0, NMes = 0;  // the month being opened
    double XData1 = 0, XData2 = 0;  // first and last day of the closed month
    double tPvDataNova2 = 0;        // the processing date when the call started
    double tPvDataNova = 0;         // the new processing date
    bool bPvProcessando = false;    // go on: the client's last answer was true
    bool bPvProcessou = false;
    std::string sPvFiltro_RevendaMsg;
    // Transaction types whose invoices move no stock (PEC_PARAMETRO).
    std::vector<std::string> TransacoesNaoMovimenta;

    // Sends one callback message; the answer sets bPvProcessando (a missing
    // callback lets the work go on).
    void MensagemEncerramento(transport::Callback* cbPfMensagem, const std::string& texto);
    // The month snapshot of the branch: demand history, negative stock,
    // opening stock and warehouse rows of the next month, replacement costs.
    void FotoMesEncerramento(transport::Callback* cbPfMensagem, bool conversao);
    // The system-information e-mail of the branch; every failure is written
    // to the server log and goes no further.
    void EmailEncerramento();
    // The branch stock recompute from the month's opening stock and moves.
    void RecalculaEstoqueRevenda(transport::Callback* cbPfMensagem);
    void LeTransacoesNaoMovimenta();
    void RecalculaArmazem();
    // Future deliveries (entrega true) or future sales.
    void RecalculaQuantidadeFutura(bool entrega);
    // --- month close and branch stock recompute, private (end) ---

    // --- prices, profitability, promotions, orders, wholesale and NCM, private (begin) ---
    // Positions of cdsPvItemEstoqueG / cdsPvItemRevendaG by ITEM_PUBLICO;
    // the copies are filled when bPvItensGCarregados.
    std::unordered_map<long long, std::size_t> idxItemEstoqueG_;
    std::unordered_map<long long, std::size_t> idxItemRevendaG_;
    bool bPvItensGCarregados = false;
    // The replacement cost through the general services.
    double CustoReposicaoRentabilidade(int pEmpresa, int pRevenda, int CodItem);
    // --- prices, profitability, promotions, orders, wholesale and NCM, private (end) ---

    // --- invoice posting, private (begin) ---
    // Wire forms (clients send null for the connection).
    int Transaciona_Nota_FiscalRemoto(const Componente& conexao, int Empresa, int Revenda, double NotaFiscal,
                                      const std::string& SerieNotaFiscal, const std::string& Transacao, int Contador,
                                      const std::string& BancoDados, const std::string& Operacao,
                                      const std::string& Dta_Processamento, transport::Callback* cbPfMensagem,
                                      const std::string& TipoPeca, bool AProcessaEstoqueTerceiros);
    bool TransacionaNotaSimplesFaturaRemoto(const Componente& conexao, int Empresa, int Revenda,
                                            const std::string& NotaFiscal, const std::string& SerieNotaFiscal,
                                            const std::string& Transacao, const std::string& Contador,
                                            const std::string& BancoDados, const std::string& Dta_Processamento,
                                            const std::string& EntradaSaida, const std::string& PSinal,
                                            transport::Callback* cbPfMensagem);
    // --- invoice posting, private (end) ---

    // --- orders, pending parts and counter records, private (begin) ---
    // Wire forms of the two methods with a connection argument.
    bool Cancela_Atendimento_BalcaoRemoto(const Componente& conexao, int Empresa, int Revenda, int Contato);
    bool Cancela_Auto_GiroRemoto(const Componente& conexao, int Empresa, int Revenda, int Contato,
                                 const std::string& TipoTransacao, const std::string& Origem,
                                 const std::string& DataOperacao, const std::string& Marca);
    // Stores one internal message at a free second before the stamp; a
    // collision with a concurrent writer moves it further back.
    void GravaMensagemPostagem(PostagemPendencias& p, int pUsuarioOrigem, int pUsuarioDestino,
                               const std::string& pAssunto, const std::string& pMensagem);
    // Error flag of AtualizaPedidoVolvo (kept for the client's reading).
    bool bPvErro = false;
    // --- orders, pending parts and counter records, private (end) ---

    // --- stock routines, private (begin) ---
    // Records the session and creates the stock-adjustment object.
    void OnCriadmServer() override;
    // Wire form of AcertaEstoqueCompletoC (clients send null for the connection).
    bool AcertaEstoqueCompletoCRemoto(const Componente& pConexao, int pEmpresa, int pRevenda,
                                      const std::string& pDataInicial, const std::string& pDataFinal,
                                      bool pMostraNegativo, bool pComprometido, bool pAtualizaSaldos,
                                      bool pAtualizaDemandas, const std::string& pTransacoesDesconsiderar,
                                      bool pCombinadoComPisCofins, bool pVendaFutura, bool pEntregaFutura,
                                      bool pArmazem, transport::Callback* cbPfMensagem, int pItemEstoque,
                                      bool pTodoEstoque, transport::Packet& plog, int pSessao,
                                      bool pAtualizaEstPertenceTerceiros);
    // The stock-adjustment object (TddmPecas02BD) with the reason its
    // creation failed; the holder finalises (FinalizaDM) and frees it when
    // the module ends, swallowing errors.
    struct ObjetoEstoque;
    struct GuardaEstoque {
        GuardaEstoque();
        ~GuardaEstoque();
        GuardaEstoque(const GuardaEstoque&) = delete;
        GuardaEstoque& operator=(const GuardaEstoque&) = delete;
        std::unique_ptr<ObjetoEstoque> objeto;
    };
    GuardaEstoque ddmPecasBDBPL;
    // --- stock routines, private (end) ---
};

// The calling session's parts module, or nullptr (creates none, never raises).
TdmPecaServer* RetornadmPecaServer();

}  // namespace dms
