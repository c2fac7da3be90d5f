// The library's context of one session and the helpers its functions share.
#pragma once

#include <memory>
#include <string>

#include "dms/db/connection.h"
#include "rezozariduruvididizu01/integracao_contabil01.h"

namespace rezozariduruvididizu01 {

struct Contexto {
    std::shared_ptr<dms::TAplicacao> aplicacao;
    Connection* conexao = nullptr;
    std::string versaoBD;
    bool inicializado = false;
    int lctoOrigem = 0;
    bool contaCliente = false;
};

// A copy of the session's context (an empty one when the session has none).
Contexto ContextoDaSessao(int sessao);

// The session's connection: the one given, else the context's; raises when
// there is none.
Connection& ConexaoDaSessao(Connection* dada, int sessao);

// Sends "mtError#$#" and the text through the client callback, when there is one.
void EnviaErro(Callback* cb, const std::string& texto);

// The branch whose books receive the postings of a branch.
int RevendaIntegracao(Connection& db, int empresa, int revenda);

// Posting of the titles ("L", "A", "AD"), payments ("P", "EP") or
// devolutions ("D", "DN") of an operation; false with the message when a
// row's reference has no accounts, names an account the entry cannot post
// to (SituacaoNoPlano) or a row has no date.
bool Lanca(Connection& db, const Contexto& ctx, const std::string& tipo, int empresa, int revenda, int operacao,
           int operacaoTitulo, int usuario, TDateTime dataContabil, const std::string& duplicata, int refCruzada,
           const std::string& titulo, std::string& mensagem);

// Counter-posting of the operation's entries: its accounts net to zero.
bool Estorna(Connection& db, const Contexto& ctx, int empresa, int revenda, int operacao, int usuario,
             std::string& mensagem);

// Where an account stands in the chart of a set of books: an entry posts
// only to an account of the chart that is not a summary account (NIVEL 'S';
// an account without a level posts).
enum class ContaNoPlano { Lancavel, ForaDoPlano, Sintetica };
ContaNoPlano SituacaoNoPlano(Connection& db, int empresa, int revenda, const std::string& conta);

// Adds a value to the balances of an account per division.
void SomaSaldo(Connection& db, int empresa, int revenda, const std::string& conta, int anoMes,
               const std::string& natureza, double valor, int revendaDivisao, int centroCusto, int fonte,
               int categoria, int secaoOficina, const std::string& tipoItem, const std::string& modalidade);

}  // namespace rezozariduruvididizu01
