// The general library (RZGeral01): flat functions, each with the calling
// session's id as its last argument. A session's context (its parameters
// object and connection) is handed over by DLL_AtualizaTAplicacaoGeral01
// before every other call.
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

namespace rzgeral01 {

// Accepts the database version the session runs on ("5.19"): a dotted
// number. The session's context is created.
bool DLL_InicializaGeral01(const std::string& versaoBD, int sessao);
// The library's version text.
void DLL_VersaoGeral01(std::string& versao);
// The session's parameters object and connection for the calls that follow.
void DLL_AtualizaTAplicacaoGeral01(std::shared_ptr<dms::TAplicacao> aplicacao, dms::db::Connection* conexao,
                                   int sessao);

// The next number of a table's field for a company and branch, drawn on the
// given connection: inside the transaction open there (a rollback gives the
// number back), or in a transaction of its own when none is open.
int DLL_BuscaProximoNumeroTran(dms::db::Connection* conexao, int empresa, int revenda, const std::string& tabela,
                               const std::string& campo, int incremento, const std::string& bancoDados,
                               int versaoSQLServer, int sessao);
// The same, drawn outside the caller's transaction and committed at once:
// the number stays used whatever the caller does. The draw runs on a
// connection of the process's small pool for the session's database
// ("SQLConexaoNumerador", numbering_pool_size connections at most, shared by
// every session), with a lock wait of its own when the session's connection
// sets none. A failure is reported to the callback ("mtError#$#...") when
// one is given, then raised.
int DLL_BuscaProximoNumero(int empresa, int revenda, const std::string& tabela, const std::string& campo,
                           dms::transport::Callback* callback, int incremento, const std::string& bancoDados,
                           int versaoSQLServer, int sessao);

// The current date and time: the database's clock (dataBanco) or its time
// of day on the session's processing date; fusoHorario adds the branch's
// hour difference.
double DLL_DataHoraBD(bool dataBanco, bool fusoHorario, int sessao);

// Writes an unread internal message (GER_MENSAGEM) on the session's connection.
void DLL_GravaMensagem(int usuarioOrigem, int usuarioDestino, const std::string& assunto, const std::string& texto,
                       int sessao);

// Opens the after-sales contact of a contact: a new open contact
// (CAC_CONTATO) of the customer in the company and branch, of origin the
// kind's first letter ("O" when empty), opened by and forwarded to the user,
// with the chassis, numbered on the session's connection and linked to the
// contact (CONTATO_POSVENDA), all in the transaction open there or in one of
// its own. A contact that already has its after-sales contact, or that does
// not exist, is left as it is.
void DLL_GravaContatoPosVenda(int empresa, int revenda, std::int64_t cliente, int contato, int usuario, const std::string& tipo,
                              const std::string& banco, const std::string& tipoServicoOS,
                              const std::string& tipoVeiculo, const std::string& chassi, int sessao);

// Forgets the session's context.
void DLL_FinalizaGeral01(int sessao);

// The session's parameters object and connection as the last
// DLL_AtualizaTAplicacaoGeral01 left them; false when it has none.
bool ContextoAtual(int sessao, std::shared_ptr<dms::TAplicacao>& aplicacao, dms::db::Connection*& conexao);

// --- tax rules (docs/tax-rules.md) -------------------------------------------
// The CFOP of an item's operation from the reference tables; -1 when no
// fiscal operation of the branch fits.
int DLL_RetornaCFO(int empresa, int revenda, const std::string& uf, const std::string& tipoTransacao, std::int64_t cliente,
                   int tributacao, const std::string& tipoItem, const std::string& ufForaMunicipio,
                   const std::string& ncm, int indicadorPresenca, double endClienteEmissaoNF, int sessao);
// The tax code that governs ICMS for the operation, and its benefit code.
int DLL_RetornaCodTributacao(int empresa, int revenda, const std::string& tipoTransacao, int codTributacao,
                             std::string& codigoBeneficioFiscal, std::int64_t codCliente, const std::string& ncm,
                             int indicadorPresenca, int sessao);
// The part's tax code for entries ("E") or sales, and its PIS/COFINS bases.
int DLL_PegaCodTributacaoPeca(const std::string& itemEstoque, const std::string& entradaSaida, double& basePis,
                              double& baseCofins, int sessao);
// The taxes of an adjustment invoice's item.
void DLL_CalculaImpostoNFAjuste(int codTributacao, int codFiscalOperacao, double margemLucro, double valorItem,
                                bool estPecasSt, const std::string& entradaSaida, const std::string& calculaPisCofins,
                                double pctPis, double pctCofins, double percentPis, double percentCofins,
                                double& baseICMS, double& aliqICMS, double& valorICMS, double& isento, double& outros,
                                double& baseICMSRet, double& valorICMSRet, double& baseICMSOutros,
                                double& aliqICMSOutros, double& valorICMSOutros, double& basePis, double& valorPis,
                                double& baseCofins, double& valorCofins, int sessao);
// The part's replacement cost in the branch.
double DLL_CalculaCustoReposicao(int empresa, int revenda, int codigoInterno, int sessao);

}  // namespace rzgeral01
