// The accounting-integration library (REZozariduruVididizu01): flat
// functions, each taking the calling session's id last. The library keeps one
// context per session id (parameters object, connection, the settings
// SetiPbLctoOrigem and SetbPbContaCliente); a session's calls never see
// another session's context.
//
// Its rules (docs/accounting-integration.md):
//  - DLL_BuscaRefCruzada finds the cross reference of a title type,
//    operation and collection kind in the books of the branch's integration
//    branch; -1 with the details when none fits;
//  - DLL_LancaContabilidade posts the titles, payments or devolutions of an
//    operation: per row a main entry on the debit account of its reference's
//    accounting code and a counterpart on the credit account, each with one
//    division line, and the balances per division;
//  - DLL_IntegraContabilidade "C" counter-posts the operation's entries so
//    that its accounts net to zero;
//  - work it has no rule for (another IntegraContabilidade kind,
//    DLL_IntegraOSInterna, DLL_IntegraRequisicaoConsumo,
//    DLL_MontaRateioDespesa) posts nothing and answers false with a message
//    naming it; a posting to an account outside the books' chart is refused.
// Postings run inside the caller's transaction when it holds one, otherwise
// in one of their own.
#pragma once

#include <memory>
#include <string>

namespace dms {
class TAplicacao;
namespace db {
class Connection;
}
namespace transport {
class Callback;
}
}  // namespace dms

namespace rezozariduruvididizu01 {

using dms::db::Connection;
using dms::transport::Callback;
using TDateTime = double;

// Life cycle of a session's context.
bool DLL_InicializaIntegracaoContabil01(Connection* Conexao, const std::string& VersaoBD, int Sessao);
void DLL_VersaoIntegracaoContabil01(std::string& Versao);
void DLL_AtualizaTAplicacaoIntegracaoContabil01(std::shared_ptr<dms::TAplicacao> Aplicacao, Connection* Conexao,
                                                int Sessao);
void DLL_FinalizaIntegracaoContabil01(int Sessao);
// Whether the session's context exists and was initialised (for the tests
// and the server log; the adapter does not ask).
bool DLL_Inicializada(int Sessao);

bool DLL_IntegraContabilidade(const std::string& Tipo, Connection* Conexao, int Usuario, int Empresa, int Revenda,
                              int Operacao, Callback* cbPfMensagem, int LctoInicial, double Documento,
                              bool VlrLiquido, bool AbaterIss, bool AbaterPCC, int Sessao);
bool DLL_LancaContabilidade(const std::string& Tipo, Connection* Conexao, int Empresa, int Revenda, int Operacao,
                            int OperacaoTitulo, int Usuario, Callback* cbPfMensagem, const std::string& Identificador,
                            TDateTime DataContabil, int LctoInicial, const std::string& Duplicata, int RefCruzada,
                            const std::string& Titulo, int Sessao);
bool DLL_LancaContabilidadeCGI(const std::string& Tipo, Connection* Conexao, int Empresa, int Revenda, int Operacao,
                               int OperacaoTitulo, int Usuario, std::string& vMensagemErro, Callback* cbPfMensagem,
                               const std::string& Identificador, TDateTime DataContabil, int LctoInicial,
                               const std::string& Duplicata, int RefCruzada, const std::string& Titulo, int Sessao);
bool DLL_IntegraOSInterna(Connection* Conexao, const std::string& Tipo, int Empresa, int Revenda, int NroOs,
                          int Usuario, TDateTime DataLancamento, Callback* cbPfMensagem, int LctoInicial, int Sessao);
bool DLL_IntegraRequisicaoConsumo(Connection* Conexao, const std::string& Tipo, int Empresa, int Revenda,
                                  int Romaneio, int Usuario, TDateTime DataLancamento, Callback* cbPfMensagem,
                                  int LctoInicial, int Sessao);
bool DLL_AtualizaSaldoSumarizado(Connection* Conexao, const std::string& Tipo, const std::string& Operacao,
                                 const std::string& TipoItem, const std::string& Modalidade, const std::string& Conta,
                                 const std::string& Natureza, int Empresa, int Revenda, int AnoMes, int CCusto,
                                 int Fonte, int Categoria, int SecaoOfi, int RevendaDivisao, double Valor, int Sessao);
void DLL_ProcessaProximoLancamentoContabil(int sEmpresa, int sRevenda, int sRevendaTitulo, int sOrigem,
                                           TDateTime sDataPagamento, const std::string& sOperacao,
                                           Callback* cbPfMensagem, int sQuantidade, int Sessao);
bool DLL_IntegraPagamentoCompostoContabil(int aRevenda, int aOperacao, int aOrigem, bool aExcluir,
                                          TDateTime aDataPagamento, bool aEstornar, int aOperacaoEstorno,
                                          Connection* Conexao, int Sessao);
bool DLL_MontaRateioDespesa(int sUsuario, int sContato, int sOrigem, int sEmpresa, int sRevenda, int sRateio_Valor,
                            double sValor, int Sessao);
int DLL_BuscaRefCruzada(int pEmpresa, int pRevenda, int pCaixa, int pBanco, int pOrigem, const std::string& pTipo,
                        const std::string& pOperacao, const std::string& pTipoCobranca, int& vRevendaIntegracao,
                        std::string& vMensagemErro, Callback* cbPfMensagem, bool vMostraErro,
                        const std::string& pPagarReceber, int Sessao);
void DLL_SetbPbContaCliente(bool pContaCliente, int Sessao);
void DLL_SetiPbLctoOrigem(int pLctoOrigem, int Sessao);
int DLL_GetiPbLctoOrigem(int Sessao);

}  // namespace rezozariduruvididizu01
