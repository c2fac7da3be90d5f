// The stock-adjustment library (RZPecas02): the package object TddmPecas02BD
// and the library's flat functions. Both re-derive an item's balances in a
// branch (PEC_ITEM_REVENDA: QTD_CONTABIL, VAL_ESTOQUE, QTD_ORCADA) from the
// movements the parts library recorded for it in PEC_MOVIMENTO_ESTOQUE, inside
// the transaction open on the connection they are given (else in one of their
// own). docs/stock-adjustment.md states the rule.
//
// The package object is handed the session's parameters and connection
// before each call (AtualizaTAplicacao), bound for the call
// (SetaSQLConnection) and unbound after it (LimpaSQLConnection).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace dms {
class TAplicacao;
namespace db {
class Connection;
}
namespace transport {
class Callback;
}
}  // namespace dms

namespace rzpecas02 {

// The package object could not be made for the session.
class CriacaoRecusada : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An adjustment the item's records do not allow; nothing was written.
class AcertoRecusado : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TddmPecas02BD {
public:
    // Made for the session whose parameters are given: the package serves
    // the database version the session runs on and refuses (CriacaoRecusada)
    // a session whose version (TAplicacao::VersaoBD) is not a version number.
    explicit TddmPecas02BD(std::shared_ptr<dms::TAplicacao> aplicacao);
    TddmPecas02BD(const TddmPecas02BD&) = delete;
    TddmPecas02BD& operator=(const TddmPecas02BD&) = delete;

    void AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, dms::db::Connection* conexao);
    void SetaSQLConnection();
    void LimpaSQLConnection();
    bool Vinculada() const { return vinculada_ != nullptr; }

    // Re-derives the item's balances in the branch from its movements and
    // writes them, with the open periods from the reference date's month on.
    // `processaEstoqueTerceiros`: see docs/stock-adjustment.md.
    void AcertaEstoque(int empresa, int revenda, int itemEstoque, double dataReferencia, bool processaEstoqueTerceiros);

    // The complete adjustment of a branch (every item, or one) over a period;
    // `log` comes back as a data packet of the items found out of step.
    // False when the client cancelled through the callback or an item could
    // not be adjusted.
    bool AcertaEstoqueCompleto(int empresa, int revenda, double dataInicial, double dataFinal, bool mostraNegativo,
                               bool comprometido, bool atualizaSaldos, bool atualizaDemandas,
                               const std::string& transacoesDesconsiderar, bool combinadoComPisCofins, bool vendaFutura,
                               bool entregaFutura, bool armazem, dms::transport::Callback* callback, int itemEstoque,
                               bool todoEstoque, nlohmann::json& log, int sessao, bool atualizaEstPertenceTerceiros);

    void FinalizaDM();

private:
    dms::db::Connection& Conexao();

    std::shared_ptr<dms::TAplicacao> aplicacao_;
    dms::db::Connection* conexao_ = nullptr;
    dms::db::Connection* vinculada_ = nullptr;
};

// --- the library's flat functions --------------------------------------------
// The session's parameters object and the connection the next calls of the
// session run on.
void DLL_AtualizaTAplicacaoPecas02(std::shared_ptr<dms::TAplicacao> aplicacao, dms::db::Connection* conexao,
                                   int sessao);
// The complete adjustment on the connection the calling session last handed
// over (as TddmPecas02BD::AcertaEstoqueCompleto).
bool DLL_AcertaEstoqueCompleto(int empresa, int revenda, double dataInicial, double dataFinal, bool mostraNegativo,
                               bool comprometido, bool atualizaSaldos, bool atualizaDemandas,
                               const std::string& transacoesDesconsiderar, bool combinadoComPisCofins, bool vendaFutura,
                               bool entregaFutura, bool armazem, dms::transport::Callback* callback, int itemEstoque,
                               bool todoEstoque, nlohmann::json& log, int sessao, bool atualizaEstPertenceTerceiros);

// --- the rule both halves share (acerto_estoque.cpp) ---------------------------
namespace regra {

struct Saldo {
    double quantidade = 0;  // QTD_CONTABIL
    double valor = 0;       // VAL_ESTOQUE
    double orcada = 0;      // QTD_ORCADA
};

// The item's stored balance and the one its movements give.
struct Rederivado {
    bool temLinha = false;  // the item has a PEC_ITEM_REVENDA row in the branch
    bool temMovimentoDisponivel = false;
    bool temMovimentoOrcada = false;
    Saldo gravado;
    Saldo calculado;
};

// Locks the item's branch row (concurrent movements wait) and re-derives its
// balance from its movements.
Rederivado Rederiva(dms::db::Connection& c, int empresa, int revenda, int itemEstoque);

// Writes the re-derived balance (the budgeted quantity too when asked) and
// the open periods from `periodoInicial` (yyyymm) to `periodoFinal` (0: no
// end). Answers whether the stored balance changed.
bool Grava(dms::db::Connection& c, int empresa, int revenda, int itemEstoque, const Rederivado& r, bool orcada,
           int periodoInicial, int periodoFinal);

struct OpcoesCompleto {
    int empresa = 0, revenda = 0;
    double dataInicial = 0, dataFinal = 0;
    bool mostraNegativo = false, comprometido = false, atualizaSaldos = false;
    dms::transport::Callback* callback = nullptr;
    int itemEstoque = 0;
    bool todoEstoque = false;
};

bool AcertoCompleto(dms::db::Connection& c, const OpcoesCompleto& o, nlohmann::json& log);

}  // namespace regra

}  // namespace rzpecas02
