// The accounting package object: balances and movements computed from the
// ledger tables, the result calculation, the year-end closing, the
// recomposition of opening balances and the journal entries. The module binds
// it to the session (AtualizaTAplicacao, SetaSQLConnection) before each call
// and releases it after (LimpaSQLConnection); a call on an unbound object
// raises. Rules and worked examples: docs/accounting-module.md.
#pragma once

#include <string>

#include "kdt/dates.h"

namespace dms {
// The application, connection and callback types are used here only through pointers and
// references, so forward declarations are enough. A source file that calls into one of them needs
// its full header.
class TAplicacao;
namespace db {
class Connection;
}
namespace transport {
class Callback;
}
}  // namespace dms

namespace rividavarovuzav01 {

// It declares no copy operations, so a copy is made member by member and holds the same
// application and connection pointers as the original, with the same bound flag.
class TddmContabilidadeBD {
public:
    // explicit keeps a bare pointer from turning into a package object by itself. The const void*
    // accepts a pointer to any object type, so the compiler cannot check what kind of owner is
    // passed, and no field below keeps it.
    explicit TddmContabilidadeBD(const void* owner);
    ~TddmContabilidadeBD();

    // Comes first in the binding: it brings in the application, the connection and the session
    // number, whereas SetaSQLConnection takes no arguments and has to work with what the object
    // already holds.
    void AtualizaTAplicacao(dms::TAplicacao* aplicacao, dms::db::Connection* conexao, int sessao);
    void SetaSQLConnection();
    // Not guaranteed to follow each operation: when one raises, the module skips the release, so
    // the next binding can meet an object that was never released.
    void LimpaSQLConnection();
    void FinalizaDM();
    // Reads the flag alone and does not touch the database, so true does not prove that the
    // connection still works.
    bool Ligado() const { return ligado_; }

    // The result comes back as the return value, while saldo is the caller's own variable, open to
    // reading and writing. The module's pInicializa is not passed down, so this method cannot tell
    // whether a new total is starting. The leading arguments are ten ints in a row: company 46 and
    // branch 1 given as 1, 46 would still compile.
    double BuscaSaldoConta(int Empresa, int Revenda, int AnoMes, int DiaIni, int DiaFim, int CCusto, int Fonte,
                           int Categoria, int SecaoOfi, int RevendaDivisao, const std::string& TipoItem,
                           const std::string& Modalidade, const std::string& Conta, const std::string& Nivel,
                           const std::string& CentrosCusto, double& saldo, bool Geral, bool Sumarizado,
                           const std::string& AListaHistoricoPadrao, const std::string& sPfRevendasDesconsiderar);
    // Has neither Sumarizado nor the AListaHistoricoPadrao list of BuscaSaldoConta, so an argument
    // list copied from there does not fit.
    double BuscaSaldoContaPeriodo(int Empresa, int Revenda, int AnoMes, int DiaIni, int DiaFim, int CCusto, int Fonte,
                                  int Categoria, int SecaoOfi, int RevendaDivisao, const std::string& TipoItem,
                                  const std::string& Modalidade, const std::string& Conta, const std::string& Nivel,
                                  const std::string& CentrosCusto, double& saldo, bool pGeral,
                                  const std::string& sPfRevendasDesconsiderar);
    // The five plural lists follow an order of their own, item types and modalities before
    // sources, while the single filters start with cost centre and source. All five are strings,
    // so a swap goes unnoticed by the compiler.
    double BuscaSaldoContaDivisoes(int Empresa, int Revenda, int AnoMes, int DiaIni, int DiaFim, int CCusto,
                                   int Fonte, int Categoria, int SecaoOfi, int RevendaDivisao,
                                   const std::string& TipoItem, const std::string& Modalidade,
                                   const std::string& Conta, const std::string& Nivel,
                                   const std::string& CentrosCusto, const std::string& TiposItem,
                                   const std::string& Modalidades, const std::string& Fontes,
                                   const std::string& Categorias, const std::string& Secoes, double& saldo,
                                   bool Geral, bool Sumarizado, const std::string& sPfRevendasDesconsiderar);
    double BuscaSaldoContaPeriodoDivisoes(int Empresa, int Revenda, int AnoMes, int DiaIni, int DiaFim, int CCusto,
                                          int Fonte, int Categoria, int SecaoOfi, int RevendaDivisao,
                                          const std::string& TipoItem, const std::string& Modalidade,
                                          const std::string& Conta, const std::string& Nivel,
                                          const std::string& CentrosCusto, const std::string& TiposItem,
                                          const std::string& Modalidades, const std::string& Fontes,
                                          const std::string& Categorias, const std::string& Secoes, double& saldo,
                                          const std::string& sPfRevendasDesconsiderar);
    // The division filters are text here, not the ints of BuscaSaldoConta, and there is no saldo:
    // the return value is the only result. The module's method of the same name has no extra, so
    // the module has to supply that argument itself.
    double BuscaSaldoComDivisoes(int Empresa, int Revenda, int AnoMes, const std::string& CCusto,
                                 const std::string& Fonte, const std::string& Categoria, const std::string& SecaoOfi,
                                 const std::string& RevendaDivisao, const std::string& TipoItem,
                                 const std::string& Modalidade, const std::string& Conta, bool Sumarizado,
                                 const std::string& sPfRevendasDesconsiderar, const std::string& extra);
    // The range is given by its first and last month. With no day arguments, a caller cannot ask
    // for part of a month.
    double BuscaSaldoComDivisoesPeriodo(int Empresa, int Revenda, int AnoMesIni, int AnoMesFim,
                                        const std::string& CCusto, const std::string& Fonte,
                                        const std::string& Categoria, const std::string& SecaoOfi,
                                        const std::string& RevendaDivisao, const std::string& TipoItem,
                                        const std::string& Modalidade, const std::string& Conta, bool Sumarizado,
                                        const std::string& sPfRevendasDesconsiderar, const std::string& extra);
    // Fonte comes after RevendaDivisao here, not straight after CCusto as in the other balance
    // queries, and since these filters are all strings a wrong order still compiles. The module
    // turns its "dd/mm/yyyy" text into DataRef first, so a malformed date never gets this far.
    // Unlike the other queries, it takes no company or branch.
    double BuscaSaldoAnteriorFormula(const std::string& VCCusto, const std::string& VCategoria,
                                     const std::string& VSecaoOfi, const std::string& VRevendaDivisao,
                                     const std::string& VFonte, const std::string& VTipoItem,
                                     const std::string& VModalidade, const std::string& Conta,
                                     const std::string& Nivel, kdt::TDateTime DataRef, double& saldo,
                                     bool Sumarizado, const std::string& AListaHistoricoPadrao);
    double CalculaSaldoAnteriorContaAnalitica(int Empresa, int Revenda, int AnoMes, int CCusto, int Fonte,
                                              int Categoria, int SecaoOfi, int RevendaDivisao,
                                              const std::string& TipoItem, const std::string& Modalidade,
                                              const std::string& Conta, bool testaDivisao, bool Geral,
                                              const std::string& SQLDivisao, bool Sumarizado,
                                              const std::string& sPfRevendasDesconsiderar);
    double CalculaMovimentoContaAnaliticaPeriodo(int Empresa, int Revenda, int AnoMesIni, int AnoMesFim, int CCusto,
                                                 int Fonte, int Categoria, int SecaoOfi, int RevendaDivisao,
                                                 const std::string& TipoItem, const std::string& Modalidade,
                                                 const std::string& Conta, bool testaDivisao,
                                                 const std::string& SQLDivisao, bool Sumarizado,
                                                 const std::string& sPfRevendasDesconsiderar);
    // Unlike the method above, it takes neither SQLDivisao nor sPfRevendasDesconsiderar, so
    // testaDivisao and Sumarizado stand side by side and can be swapped unnoticed.
    double CalculaMovimentoContaAnaliticaPeriodoGeral(int Empresa, int Revenda, int AnoMesIni, int AnoMesFim,
                                                      int CCusto, int Fonte, int Categoria, int SecaoOfi,
                                                      int RevendaDivisao, const std::string& TipoItem,
                                                      const std::string& Modalidade, const std::string& Conta,
                                                      bool testaDivisao, bool Sumarizado, const std::string& extra);

    // Besides the bool, results go back through four strings of the caller: credit, debit, result
    // and message. The last three flags are adjacent bools, so their order needs care at each
    // call.
    bool ApuraResultado(int pAnoMes, const std::string& pedtAnoReferencia, const std::string& pedtDiaLancamento,
                        const std::string& pedtHistPadrao, const std::string& pcontaEspecifica, bool PCisao,
                        std::string& plblCred, std::string& plblDeb, std::string& plblResultado,
                        std::string& pMensagem, bool pDefinitivo, bool pPrimApur, bool pApurTrimestral,
                        const std::string& extra);
    std::string RetornaDataUltApuracao();
    void EncerramentoAnual(const std::string& pAno, std::string& pErro, dms::transport::Callback* cbPfMensagem);
    bool RecompoeSaldoAnterior(const std::string& pAnoRecomposicao);
    bool RecompoeSaldoAnteriorDivisao(const std::string& pAnoRecomposicao);

    // Returns nothing and has no output argument, so an exception is the only way it can report a
    // failure to its caller.
    void GravaLancamento(const std::string& linha, const std::string& empresa, const std::string& revenda,
                         const std::string& pDocumento, const std::string& pRevendaDivisao, bool pchkCentroCustoConta);
    // pNatureza goes in before the flag, and pLcoOrigem is a reference, so the caller must pass an
    // int variable and may find it changed.
    void GravaLancamentoSAP(const std::string& linha, const std::string& empresa, const std::string& revenda,
                            const std::string& pDocumento, const std::string& pRevendaDivisao,
                            const std::string& pNatureza, bool pchkCentroCustoConta, int& pLcoOrigem);
    // Month and day are text here, while BuscaItensNotaDescricaoLivre takes its month as an int.
    void ExcluiLancamentoSelecionado(int pLancamento, const std::string& pAnoMes, const std::string& pDia,
                                     dms::transport::Callback* cbPfMensagem);
    std::string BuscaDescricaoCCusto(int Empresa, int Revenda, int CCusto, bool InativoConsulta);
    std::string BuscaItensNotaDescricaoLivre(int pEmpresa, int pRevenda, int pAnoMes, int pLancamento,
                                             const std::string& Secoes);

private:
    // A const method can still hand out a modifiable connection, because constness covers the
    // pointer held and not the object it points to.
    dms::db::Connection& Db() const;
    // In a method whose definition names a parameter Empresa or Revenda, the parameter hides the
    // function of that name, and the call must be written this->Empresa().
    int Empresa() const;
    int Revenda() const;

    // Plain pointers do not keep their targets alive: the application and the connection must
    // outlast the time the object is bound to them.
    dms::TAplicacao* aplicacao_ = nullptr;
    dms::db::Connection* conexao_ = nullptr;
    int sessao_ = 0;
    // Starts false, so being bound is a state of its own and is not read off a non-null
    // connection.
    bool ligado_ = false;
};

}  // namespace rividavarovuzav01
