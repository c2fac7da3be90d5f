// The billing services module of each session (fiscal document stores,
// commissions, export queues, expense approvals). Other modules reach the
// session's instance through RetornadmFaturamento2Server.
#pragma once

#include <string>

#include "dms/ds_server_module.h"

namespace dms {

class TdmFaturamento2Server : public ServerModuleOf<TdmFaturamento2Server> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // --- fiscal document stores and export queues (begin) ---
    // Fiscal documents of an issued invoice of the session's company and
    // branch (number and counter given as text). A failure is written to the
    // server log and GER_LOG_ERRO; the caller is not told.
    void AtualizaNFE(const std::string& pNumeroNF, const std::string& pSerieNF, const std::string& pTipoTransacao,
                     const std::string& pContador, const std::string& pXMLNFE);
    void AtualizaCFE(const std::string& pNumeroNF, const std::string& pSerieNF, const std::string& pTipoTransacao,
                     const std::string& pContador, const std::string& pDanfe);
    // The bank collection number of a title, on the session's connection
    // (the connection argument is not used).
    void AtualizaNossoNumero(int pEmpresa, int pRevenda, int PTitulo, std::int64_t PCliente, const std::string& PDuplicata,
                             const std::string& PNossoNumero, const std::string& PDigNossoNumero,
                             const Componente& PConexao);
    // Telesales cost and profit of an invoice's parts and services lines.
    void AtualizaNFPelmoraTeleVendas(int pEmpresa, int pRevenda, int pNroNF, const std::string& pSerieNF, int pContador,
                                     const std::string& pTipoTransacao, const std::string& pTipo,
                                     transport::Callback* cbPfMensagem);
    // Whether the registry fields are mandatory for a customer type.
    bool VerificaTipoClienteObr(const std::string& pTipoCliente);

    // Export queues of the automakers and the distributor, and the disposal
    // records of an invoice's parts.
    void GravaNFChrysler(int pEmpresa, int pRevenda, int pNroNF, const std::string& pSerieNF,
                         const std::string& pTipoTransacao, int pContador);
    void GravaNFFiat(int pEmpresa, int pRevenda, int pNroNF, const std::string& pSerieNF,
                     const std::string& pTipoTransacao, int pContador);
    void GravaNFYamaha(int pEmpresa, int pRevenda, int pNroNF, const std::string& pSerieNF,
                       const std::string& pTipoTransacao, int pContador);
    void GravaNFSugar(int pEmpresa, int pRevenda, int pNroNF, const std::string& pSerieNF,
                      const std::string& pTipoTransacao, int pContador, transport::Callback* cbPfMensagem);
    void GeraDadosParaGestaoDeDescarte(int pEmpresa, int pRevenda, int pNroNF, int pContador,
                                       const std::string& pSerieNF, const std::string& pTipoTransacao,
                                       transport::Callback* cbPfMensagem);
    // --- fiscal document stores and export queues (end) ---

    // --- commission formulas (begin) ---
    // The commission of one sold line by a formula (lines of
    // FAT_LINHA_FORMULA_COMIS applied in SEQUENCIA order to a running result
    // that starts at 0). Company and branch 0 mean the session's. A formula
    // that refers to itself or divides by zero fails the call with a message.
    // Invoice lines: POperacao and POrdem find the line; PTipoItem "P" parts,
    // "M" services, "L" free-text lines, "V" vehicles.
    double CalculoDaComissao(int PFormula, double PComissao, int POperacao, int POrdem, const std::string& PTipoItem,
                             int PEmpresa, int PRevenda);
    // Workshop labour, from the amounts given (the session's company and
    // branch); PFormaComissao "T" worked hours, "F" billed hours.
    double CalculoDaComissaoMec(int PFormula, double PComissao, double PValServico, double PValDesconto,
                                double PHoraFaturada, double PHoraTrabalhada, double PValorFranquia,
                                const std::string& PFormaComissao);
    // A service order's services.
    double CalculoDaComissaoHonda(int PFormula, double PComissao, int PNroOS, int PEmpresa, int PRevenda);
    // A service order's parts sold by one salesperson.
    double CalculoDaComissaoTorvane(int PFormula, double PComissao, int PNroOS, int PVendedor, int POrdem,
                                    int PNroSolicitacao, int PEmpresa, int PRevenda);
    // --- commission formulas (end) ---

private:
    // The method tables of the families, joined by OwnMethods().
    static const transport::MethodTable& MetodosDocumentos();
    static const transport::MethodTable& MetodosComissao();

    // --- fiscal document stores and export queues, private (begin) ---
    // The after-open handlers of the providers whose flags differ from the
    // key handler of their row.
    void OnBound() override;
    // Writes a swallowed failure of a store to the server log and GER_LOG_ERRO.
    void RegistraFalha(const std::string& rotina, const std::string& sql, const std::string& mensagem);
    // Stores a text column of the invoice's FAT_MOVIMENTO_NFE row.
    void GravaDocumentoFiscal(const char* rotina, const char* coluna, const std::string& pNumeroNF,
                              const std::string& pSerieNF, const std::string& pTipoTransacao,
                              const std::string& pContador, const std::string& texto);
    // The Chrysler and Fiat queues (same rule, another table).
    void GravaFilaStellantis(const std::string& tabela, bool fiat, int pEmpresa, int pRevenda, int pNroNF,
                             const std::string& pSerieNF, const std::string& pTipoTransacao, int pContador);
    // Inserts one row of an XML queue with a fresh identifier.
    void InsereFilaXml(const std::string& tabela, int pEmpresa, int pRevenda, int pNroNF, const std::string& pSerieNF,
                       const std::string& pTipoTransacao, int pContador, const std::string& tipoNota,
                       const std::string& statusNota);
    // --- fiscal document stores and export queues, private (end) ---

    // --- commission formulas, private (begin) ---
    // Company and branch of a commission call (0: the session's).
    void EmpresaRevendaComissao(int& pEmpresa, int& pRevenda) const;
    // --- commission formulas, private (end) ---
};

// The calling session's billing services module, or nullptr (also when the
// lookup fails); creates none.
TdmFaturamento2Server* RetornadmFaturamento2Server();

}  // namespace dms
