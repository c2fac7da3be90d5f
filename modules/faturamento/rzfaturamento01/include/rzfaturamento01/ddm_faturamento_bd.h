// The billing business object (TddmFaturamentoBD) that the billing registry
// module owns, one per session: bound once to the session's connection
// (InicializaDM) and released when the module ends (FinalizaDM). For each
// check the module refreshes its context (AtualizaTAplicacao), binds the
// connection (SetaSQLConnection), asks whether an issued invoice may still
// be changed (ValidarAlteracaoNotaFiscal) and releases the binding
// (LimpaSQLConnection). docs/billing-registry.md describes the rule.
#pragma once

#include <string>

namespace dms::db {
class Connection;
}

namespace rzfaturamento01 {

// What the object keeps of the session's parameters.
struct ContextoSessao {
    std::string bancoDados;
    int empresa = 0;
    int revenda = 0;
    int usuario = 0;
};

// The answers of ValidarAlteracaoNotaFiscal.
enum CodigoAlteracaoNota : int {
    kNotaPodeSerAlterada = 0,   // open invoice ("A" or no status): everything may change
    kNotaNaoEncontrada = 1,     // no invoice with that key
    kNotaCancelada = 2,         // cancelled ("C"): nothing may change
    kNotaComNFeAutorizada = 3,  // closed with an access key: nothing may change
    kNotaEncerrada = 4,         // closed ("F") without an access key: only the additional data
};

class TddmFaturamentoBD {
public:
    TddmFaturamentoBD() = default;
    TddmFaturamentoBD(const TddmFaturamentoBD&) = delete;
    TddmFaturamentoBD& operator=(const TddmFaturamentoBD&) = delete;

    // Binds the object to the session's connection. Raises
    // std::runtime_error when there is no connection or it is not open.
    void InicializaDM(dms::db::Connection* conexao);
    // Releases the connection; never raises.
    void FinalizaDM() noexcept;

    // Takes the session's parameters and connection again.
    void AtualizaTAplicacao(const ContextoSessao& contexto, dms::db::Connection* conexao);
    // Binds the connection the next check runs on (raises without one).
    void SetaSQLConnection(dms::db::Connection* conexao);
    // Releases that binding; never raises.
    void LimpaSQLConnection() noexcept;

    // Whether the invoice of that key may still be changed: one of
    // CodigoAlteracaoNota, with the text for the user in pMensagem ("" when
    // it may). Raises std::runtime_error when no connection is bound; a
    // database error raises as it is.
    int ValidarAlteracaoNotaFiscal(int pEmpresa, int pRevenda, int pNumeroNotaFiscal, int pContador,
                                   const std::string& pSerie, const std::string& pTipoTransacao,
                                   std::string& pMensagem);

    bool Inicializado() const { return conexao_ != nullptr; }
    dms::db::Connection* Conexao() const { return conexao_; }
    const ContextoSessao& Contexto() const { return contexto_; }

private:
    dms::db::Connection* conexao_ = nullptr;     // the session's, from InicializaDM
    dms::db::Connection* sqlConexao_ = nullptr;  // bound for one check
    ContextoSessao contexto_;
};

}  // namespace rzfaturamento01
