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
// The same, drawn outside the caller's transaction on a connection of the
// library's own, committed at once: the number stays used whatever the
// caller does. A failure is reported to the callback ("mtError#$#...") when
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

// Forgets the session's context and closes the library's own connection.
void DLL_FinalizaGeral01(int sessao);

}  // namespace rzgeral01
