// The parts-library object (TddmPecasBD): moves a branch's stock of an item
// and posts its period closings, recording each in PEC_MOVIMENTO_ESTOQUE.
// Before each operation the caller hands it the session's parameters and
// connection (AtualizaTAplicacao) and binds it (SetaSQLConnection); after,
// it unbinds it (LimpaSQLConnection).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace dms {
class TAplicacao;
namespace db {
class Connection;
}
}  // namespace dms

namespace rzpecas01 {

// A movement the item's balance does not allow; nothing was written.
class MovimentoRecusado : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TddmPecasBD {
public:
    TddmPecasBD() = default;
    TddmPecasBD(const TddmPecasBD&) = delete;
    TddmPecasBD& operator=(const TddmPecasBD&) = delete;

    void AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, dms::db::Connection* conexao);
    void SetaSQLConnection();
    void LimpaSQLConnection();

    // Moves `quantidade` (in when positive, out when negative) of the stock
    // quantity `campo` ("DISPONIVEL": the accounting quantity and its value;
    // "ORCADA": the quantity reserved by budgets) of the item in the branch;
    // `opcao` is the selling department recorded with the movement. Answers
    // the quantity after the move (for "DISPONIVEL" the available quantity:
    // accounting less budgeted); 0 moves nothing and answers the current one.
    // Raises MovimentoRecusado when the balance does not allow the move.
    double MovimentaItem(dms::db::Connection* conexao, int empresa, int revenda, int codigoInterno,
                         const std::string& campo, const std::string& opcao, double quantidade, bool usaTransacao);
    // Posts the item's balance as the closing of every open period from the
    // month of `dataInicial` on; `encerramento` closes that month. False,
    // with the message kept, when it cannot.
    bool LancaEncerramentoItem(int empresa, int revenda, int codigoInterno, double dataInicial, int sessao,
                               bool encerramento);

    void FinalizaDM();
    const std::string& MensagemErro() const { return mensagemErro_; }

private:
    dms::db::Connection& Conexao(dms::db::Connection* conexao);

    std::shared_ptr<dms::TAplicacao> aplicacao_;
    dms::db::Connection* conexao_ = nullptr;
    dms::db::Connection* vinculada_ = nullptr;
    std::string mensagemErro_;
};

}  // namespace rzpecas01
