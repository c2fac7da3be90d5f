// The finance-package object (TddmFinanceiroBD) of one session. The module
// that owns it initialises it once (InicializaBPL), hands it the session's
// parameters, connection and numbering before each call (AtualizaTAplicacao)
// and finalises it when the session ends (FinalizaBPL, FinalizaDM).
//
// What it does here (docs/finance-integration.md):
//  - LancaCaixaBancos checks that the paid title exists and answers whether
//    the cash/bank side can be posted for it;
//  - CriaAdiantamentoTEF makes a receivable advance ("AD") title of a card
//    (TEF) receipt;
//  - CriaAdiantamentoTitulo makes an advance title of the payment operation's
//    title of the given type.
#pragma once

#include <functional>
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

namespace rzfinanceiro01 {

// The numbering the package draws title numbers from: the next number of a
// table's field for a company and branch, inside the caller's transaction.
using Numerador = std::function<int(int empresa, int revenda, const std::string& tabela, const std::string& campo)>;

class TddmFinanceiroBD {
public:
    TddmFinanceiroBD() = default;
    TddmFinanceiroBD(const TddmFinanceiroBD&) = delete;
    TddmFinanceiroBD& operator=(const TddmFinanceiroBD&) = delete;

    // Accepts a session (id above 0) on a database of a known version (a
    // non-empty version text).
    bool InicializaBPL(const std::string& versaoBD, int sessao);
    void AtualizaTAplicacao(std::shared_ptr<dms::TAplicacao> aplicacao, dms::db::Connection* conexao,
                            Numerador numerador = {});

    bool LancaCaixaBancos(dms::db::Connection* Conexao, int Empresa, int Revenda, int RevendaTitulo, int Operacao,
                          int OperacaoPagamento, int NrPagamento, const std::string& BancoDados,
                          const std::string& TipoIntegracao, const std::string& DataLancamento,
                          dms::transport::Callback* cbPfMensagem, int pUsuario, double pTitulo,
                          const std::string& pDuplicata, const std::string& pTipo);
    bool CriaAdiantamentoTEF(dms::db::Connection* cPfConexao, int iPfEmpresa, int iPfRevenda, int iPfOperacao,
                             std::int64_t iPfCliente, int iPfBanco, int iPfUsuario, const std::string& sPfNroLote,
                             int iPfParcelas, int iPfOrigem, int iPfDepartamento, double dPfValor,
                             const std::string& sPfBancoDados, const std::string& sPfHistorico,
                             const std::string& tPfDataOperacao, int& iPfTitulo, std::string& vMensagemErro,
                             dms::transport::Callback* cbPfMensagem, int iPfOrigemCartao, bool PixStoneBanking,
                             int iPfGrupo, int iPfTransacao, int iPfCondPag, double dPfTaxaAdmin);
    bool CriaAdiantamentoTitulo(dms::db::Connection* pConexao, int pEmpresa, int pRevenda, int pOperacaoPagto,
                                int pNroPagamento, const std::string& pBancoDados, const std::string& pHistorico,
                                const std::string& pTipo, int& vTitulo, std::string& vDuplicata,
                                std::string& vMensagemErro, dms::transport::Callback* cbPfMensagem);

    std::string getVersaoDLL() const;
    void FinalizaBPL(int sessao);
    void FinalizaDM();

    bool Inicializado() const { return sessao_ > 0; }

private:
    dms::db::Connection& Conexao(dms::db::Connection* conexao);
    int NovoTitulo(int empresa, int revenda);

    std::shared_ptr<dms::TAplicacao> aplicacao_;
    dms::db::Connection* conexao_ = nullptr;
    Numerador numerador_;
    std::string versaoBD_;
    int sessao_ = 0;
};

}  // namespace rzfinanceiro01
