// The accounting-integration module of each session: the class through which
// clients and the finance integration post to accounting. It owns no rules:
// each method refreshes the accounting-integration library's context of the
// session, then hands the library its arguments with the session's own
// connection and the session id last (docs/accounting-integration.md).
#pragma once

#include <string>

#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"

namespace dms {

class TdmIntegracaoContabilServer : public ServerModuleOf<TdmIntegracaoContabilServer> {
public:
    TdmIntegracaoContabilServer() = default;
    // Finalises the library for the session id recorded by CriadmServer (0
    // when it was never called), and erases the context its own session's
    // calls gave the library (parameters and connection), so nothing of the
    // ended session outlives it; no other session is touched.
    ~TdmIntegracaoContabilServer() override;

    static const ModuleDescription& Description();
    static const transport::MethodTable& OwnMethods();

    // Initialises the library for the session with its database version;
    // pVersaoDll gets the library's version whatever the answer.
    bool CriadmServer(std::string& pVersaoDll);
    // Nothing: the library is finalised only when the module ends.
    void FinalizaIntegracaoContabil01();
    // Closes the module's dataset of that name; another name closes nothing.
    void FechaSds(const std::string& pNomeSds);

    // The forwarders. Connection arguments are not used (the session's own
    // connection is); date texts are "dd/mm/yyyy[ hh:nn[:ss]]" or a number of
    // days ("0": the zero date-time), and another text raises before the
    // library runs.
    bool IntegraContabilidade(const std::string& Tipo, const Componente& Conexao, int Usuario, int Empresa,
                              int Revenda, int Operacao, transport::Callback* cbPfMensagem, int LctoInicial,
                              double Documento, bool VlrLiquido, bool AbaterIss, bool AbaterPCC);
    bool LancaContabilidade(const std::string& Tipo, const Componente& Conexao, int Empresa, int Revenda,
                            int Operacao, int OperacaoTitulo, int Usuario, transport::Callback* cbPfMensagem,
                            const std::string& Identificador, const std::string& DataContabil, int LctoInicial,
                            const std::string& Duplicata, int RefCruzada, const std::string& Titulo);
    bool LancaContabilidadeCGI(const std::string& Tipo, const Componente& Conexao, int Empresa, int Revenda,
                               int Operacao, int OperacaoTitulo, int Usuario, std::string& vMensagemErro,
                               transport::Callback* cbPfMensagem, const std::string& Identificador,
                               const std::string& DataContabil, int LctoInicial, const std::string& Duplicata,
                               int RefCruzada, const std::string& Titulo);
    bool IntegraOSInterna(const Componente& Conexao, const std::string& Tipo, int Empresa, int Revenda, int NroOs,
                          int Usuario, const std::string& DataLancamento, transport::Callback* cbPfMensagem,
                          int LctoInicial);
    bool IntegraRequisicaoConsumo(const Componente& Conexao, const std::string& Tipo, int Empresa, int Revenda,
                                  int Romaneio, int Usuario, const std::string& DataLancamento,
                                  transport::Callback* cbPfMensagem, int LctoInicial);
    bool AtualizaSaldoSumarizado(const Componente& Conexao, const std::string& Tipo, const std::string& Operacao,
                                 const std::string& TipoItem, const std::string& Modalidade, const std::string& Conta,
                                 const std::string& Natureza, int Empresa, int Revenda, int AnoMes, int CCusto,
                                 int Fonte, int Categoria, int SecaoOfi, int RevendaDivisao, double Valor);
    void ProcessaProximoLancamentoContabil(int sEmpresa, int sRevenda, int sRevendaTitulo, int sOrigem,
                                           const std::string& sDataPagamento, const std::string& sOperacao,
                                           transport::Callback* cbPfMensagem, int sQuantidade);
    bool IntegraPagamentoCompostoContabil(int aRevenda, int aOperacao, int aOrigem, bool aExcluir,
                                          const std::string& aDataPagamento, bool aEstornar, int aOperacaoEstorno,
                                          const Componente& Conexao);
    bool MontaRateioDespesa(int sUsuario, int sContato, int sOrigem, int sEmpresa, int sRevenda, int sRateio_Valor,
                            double sValor);
    // The cross-reference code; -1 with the details in vMensagemErro (sent
    // through the callback only when vMostraErro) when none fits.
    int BuscaRefCruzada(int pEmpresa, int pRevenda, int pCaixa, int pBanco, int pOrigem, const std::string& pTipo,
                        const std::string& pOperacao, const std::string& pTipoCobranca, int& vRevendaIntegracao,
                        std::string& vMensagemErro, transport::Callback* cbPfMensagem, bool vMostraErro,
                        const std::string& pPagarReceber);
    void SetbPbContaCliente(bool pContaCliente);
    void SetiPbLctoOrigem(int pLctoOrigem);
    int GetiPbLctoOrigem();

private:
    // Hands the library the session's parameters and connection; answers the
    // session id every library call takes last.
    int AtualizaContexto();

    // The session id under which AtualizaContexto gave the library a context
    // (0: none yet).
    int sessaoDoContexto_ = 0;
};

// The calling session's module, or nullptr (never raises, never creates one).
TdmIntegracaoContabilServer* RetornadmIntegracaoContabilServer();

}  // namespace dms
