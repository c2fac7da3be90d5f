// The accounting module's own operations and the operations it forwards to
// the accounting package object, bound to the session around each call.
#include "dms/contabilidade_server.h"

#include <stdexcept>

#include "dms/aplicacao.h"
#include "dms/db/dataset.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"
#include "rividavarovuzav01/contabilidade_bd.h"

namespace dms {

using rividavarovuzav01::TddmContabilidadeBD;

// Serves one session's accounting calls: a few work on the module's own data sets, while balance,
// closing and entry calls go on to a package object held by this one. CriadmServer creates and
// binds that object and has to succeed first, because Pacote throws while it is missing. Encaminha
// then wraps a forwarded call in three steps: Liga hands the package the current session and
// connection, the call runs, and LimpaSQLConnection follows. saldoConta stays in this object
// between calls and travels as an argument to several of the balance searches. The destructor
// clears the binding before it frees the package.
TdmContabilidadeServer::TdmContabilidadeServer() {
    // TIPO_ITEM of a transfer finds the row when applying, without being a key.
    Sds("sdsContaTransferencia").SetAfterOpen([](db::SQLDataSet& sds) {
        // The handler captures nothing and reaches the static Description(), so it reads the
        // provider's row anew at each open and keeps no copy of the key list.
        for (const auto& row : Description().providers) {
            // The row is found by its text name. If the provider were renamed in the description
            // alone, no row would match and the fields would be left unmarked without any error.
            if (row.provider != "dspContaTransferencia") continue;
            // Keys, missing-key policy and never-written columns come from the same row that
            // describes the provider, so a change to that row reaches this handler without an edit
            // here.
            MarcaChaves(sds, row.keys, row.missingKey, row.neverWritten);
            // This comes after MarcaChaves so that the flags given to TIPO_ITEM are the last ones
            // set. The field is looked up by name and skipped when the opened statement does not
            // return it.
            if (db::Field* f = sds.FindField("TIPO_ITEM")) f->SetProviderFlags(db::pfInUpdate | db::pfInWhere);
        }
    });
}

TdmContabilidadeServer::~TdmContabilidadeServer() {
    // Without a successful CriadmServer there is no package, hence nothing to unbind or free.
    if (!ddmContabilidadeBDBPL) return;
    // Each step of the teardown has its own try block, so a failure in one does not keep the next
    // from running, and no exception leaves the destructor, which would end the process.
    try {
        // The connection is cleared first, while the package object is still whole and before
        // FinalizaDM shuts it down.
        ddmContabilidadeBDBPL->LimpaSQLConnection();
    } catch (...) {
    }
    try {
        ddmContabilidadeBDBPL->FinalizaDM();
    } catch (...) {
    }
    try {
        // Freeing comes last because both steps above are calls on this very object.
        ddmContabilidadeBDBPL.reset();
    } catch (...) {
    }
}

// Pairs the names that can be called remotely with the members that serve them. Helpers such as
// Pacote, Liga and Encaminha are left out and stay internal. A name here is the text a caller
// uses, so renaming a C++ member need not change it, while changing the text breaks existing
// callers.
const transport::MethodTable& TdmContabilidadeServer::OwnMethods() {
    using transport::Method;
    using M = TdmContabilidadeServer;
    // Built once, on the first call, and then shared; C++ makes that first initialisation
    // thread-safe. The reference returned below stays valid because the table is static.
    static const transport::MethodTable table{
        Method("CriadmServer", &M::CriadmServer),
        Method("GetsaldoConta", &M::GetsaldoConta),
        Method("SetsaldoConta", &M::SetsaldoConta),
        Method("ZeraParamsdsSaldoTotal", &M::ZeraParamsdsSaldoTotal),
        Method("FechaSds", &M::FechaSds),
        Method("BuscaSaldoConta", &M::BuscaSaldoConta),
        Method("BuscaSaldoContaPeriodo", &M::BuscaSaldoContaPeriodo),
        Method("BuscaSaldoContaDivisoes", &M::BuscaSaldoContaDivisoes),
        Method("BuscaSaldoContaPeriodoDivisoes", &M::BuscaSaldoContaPeriodoDivisoes),
        Method("BuscaSaldoComDivisoes", &M::BuscaSaldoComDivisoes),
        Method("BuscaSaldoComDivisoesPeriodo", &M::BuscaSaldoComDivisoesPeriodo),
        Method("BuscaSaldoAnteriorFormula", &M::BuscaSaldoAnteriorFormula),
        Method("CalculaSaldoAnteriorContaAnalitica", &M::CalculaSaldoAnteriorContaAnalitica),
        Method("CalculaMovimentoContaAnaliticaPeriodo", &M::CalculaMovimentoContaAnaliticaPeriodo),
        Method("CalculaMovimentoContaAnaliticaPeriodoGeral", &M::CalculaMovimentoContaAnaliticaPeriodoGeral),
        Method("ApuraResultado", &M::ApuraResultado),
        Method("EncerramentoAnual", &M::EncerramentoAnual),
        Method("RecompoeSaldoAnterior", &M::RecompoeSaldoAnterior),
        Method("RecompoeSaldoAnteriorDivisao", &M::RecompoeSaldoAnteriorDivisao),
        Method("GravaLancamento", &M::GravaLancamento),
        Method("GravaLancamentoSAP", &M::GravaLancamentoSAP),
        Method("ExcluiLancamentoSelecionado", &M::ExcluiLancamentoSelecionado),
        Method("RetornaDataUltApuracao", &M::RetornaDataUltApuracao),
        Method("BuscaDescricaoCCusto", &M::BuscaDescricaoCCusto),
        Method("BuscaItensNotaDescricaoLivre", &M::BuscaItensNotaDescricaoLivre),
        Method("ConsisteLancamento", &M::ConsisteLancamento),
        Method("ConsisteSaldo", &M::ConsisteSaldo),
        Method("MontaRegI200", &M::MontaRegI200),
    };
    return table;
}

// Gives code outside the class the module object that OfSession finds, as a plain pointer that
// passes no ownership to the caller.
TdmContabilidadeServer* RetornadmContabilidadeServer() { return TdmContabilidadeServer::OfSession(); }

// Creates the package and reports success as a bool. No exception gets out, so a caller that
// ignores false meets the problem later, when the first forwarded call throws in Pacote.
bool TdmContabilidadeServer::CriadmServer(std::string& pVersaoDll) {
    // Set ahead of the try block, so the caller receives the version text even when creation
    // fails.
    pVersaoDll = "1.00";
    try {
        // The base class does its part before the package is built, because the lines below
        // already use the module's database and session number. The qualified name is needed,
        // since this overload hides the base one.
        TDSServerModule::CriadmServer();
        // The new package stays in a local until it is fully set up. If either of the next two
        // calls throws, the local is destroyed and the member keeps the value it had.
        auto pacote = std::make_unique<TddmContabilidadeBD>(this);
        pacote->AtualizaTAplicacao(Aplicacao.get(), &Db(), iPvIDSessao);
        // The application and database are handed over first and the connection is set second, the
        // same order that Liga follows. Nothing clears the connection here, so the package stays
        // bound when this method returns.
        pacote->SetaSQLConnection();
        ddmContabilidadeBDBPL = std::move(pacote);
        return true;
    } catch (...) {
        // The cause of the failure is dropped here; false is the whole answer the caller gets.
        return false;
    }
}

// Reads the value kept in this object. The balance searches that pass saldoConta to the package
// use this same member, so it carries over from one call to the next.
double TdmContabilidadeServer::GetsaldoConta() { return saldoConta; }
// Lets a caller choose the value that the next search taking saldoConta will receive. It is stored
// as given, with no rounding or range check.
void TdmContabilidadeServer::SetsaldoConta(double pValor) { saldoConta = pValor; }

// Puts the totals query back to a neutral state: closed, with company, branch and both ends of the
// period at 0. Opened like that, it would ask for company 0, branch 0 and ANO_MES between 0 and 0,
// not for the values of the previous search.
void TdmContabilidadeServer::ZeraParamsdsSaldoTotal() {
    db::SQLDataSet& sds = Sds("sdsSaldoTotal");
    // Closed before the parameters change, so that no open result is left standing beside
    // parameters it was not read with.
    sds.Close();
    // These names have to match the parameters of the statement behind the data set; kSaldoTotal
    // in the module's description uses these same four.
    for (const char* p : {"EMPRESA", "REVENDA", "PERINI", "PERFIN"}) sds.ParamByName(p).SetInteger(0);
}

// Closes a data set picked by name. An unknown name or a data set that is already closed is passed
// over silently, so a caller may repeat the call or send names without checking them first.
void TdmContabilidadeServer::FechaSds(const std::string& pNomeSds) {
    if (db::SQLDataSet* sds = FindSds(pNomeSds); sds && sds->Active()) sds->Close();
}

// The single gate to the package: Liga and the searches that skip binding both come through here,
// so a missing CriadmServer shows up as one clear exception instead of a null dereference.
TddmContabilidadeBD& TdmContabilidadeServer::Pacote() {
    if (!ddmContabilidadeBDBPL)
        throw std::runtime_error("O objeto de contabilidade não foi criado: chame CriadmServer antes.");
    return *ddmContabilidadeBDBPL;
}

// Binds the package to the session making this call. The session number is asked for each time
// with CurrentSessionId, whereas CriadmServer used the one stored in the module. If a step throws,
// Encaminha never reaches the operation.
TddmContabilidadeBD& TdmContabilidadeServer::Liga() {
    TddmContabilidadeBD& pacote = Pacote();
    pacote.AtualizaTAplicacao(Aplicacao.get(), &Db(), transport::CurrentSessionId());
    pacote.SetaSQLConnection();
    return pacote;
}

// Runs one operation between binding and clearing. The return type is deduced, so this definition
// has to stay above the methods that use it. Plain auto also drops references, so a caller gets a
// value and never a reference into the package. The operation runs before this returns, which is
// why the lambdas below can capture their arguments by reference.
template <class Op>
auto TdmContabilidadeServer::Encaminha(Op&& op) {
    TddmContabilidadeBD& pacote = Liga();
    // A void result cannot be stored in a variable, so operations such as GravaLancamento need a
    // branch of their own, chosen at compile time.
    if constexpr (std::is_void_v<decltype(op(pacote))>) {
        op(pacote);
        pacote.LimpaSQLConnection();
    } else {
        // The result is kept in a local so that the connection can be cleared after the operation
        // and before the value goes back.
        auto resultado = op(pacote);
        pacote.LimpaSQLConnection();
        return resultado;
    }
}

double TdmContabilidadeServer::BuscaSaldoConta(int Empresa, int Revenda, int AnoMes, int DiaIni, int DiaFim,
                                               int CCusto, int Fonte, int Categoria, int SecaoOfi, int RevendaDivisao,
                                               const std::string& TipoItem, const std::string& Modalidade,
                                               const std::string& Conta, const std::string& Nivel,
                                               const std::string& CentrosCusto, bool Geral, bool Sumarizado,
                                               const std::string& AListaHistoricoPadrao,
                                               const std::string& sPfRevendasDesconsiderar, bool pInicializa) {
    // The lambda is named because both paths below use it. saldoConta is slipped in between
    // CentrosCusto and Geral, so the package's argument list is not a plain copy of this method's.
    auto op = [&](TddmContabilidadeBD& p) {
        return p.BuscaSaldoConta(Empresa, Revenda, AnoMes, DiaIni, DiaFim, CCusto, Fonte, Categoria, SecaoOfi,
                                 RevendaDivisao, TipoItem, Modalidade, Conta, Nivel, CentrosCusto, saldoConta, Geral,
                                 Sumarizado, AListaHistoricoPadrao, sPfRevendasDesconsiderar);
    };
    // With pInicializa true the search is bound and cleared like any other forwarded call. With
    // false neither happens: it runs on the binding the package already has and leaves it as it
    // was. Pacote still checks that the object exists.
    return pInicializa ? Encaminha(op) : op(Pacote());
}

// Works like BuscaSaldoConta, including the choice made by pInicializa, but takes no summary flag
// and no history list. Mind the order at the end: pInicializa stands before
// sPfRevendasDesconsiderar here and after it there.
double TdmContabilidadeServer::BuscaSaldoContaPeriodo(int Empresa, int Revenda, int AnoMes, int DiaIni, int DiaFim,
                                                      int CCusto, int Fonte, int Categoria, int SecaoOfi,
                                                      int RevendaDivisao, const std::string& TipoItem,
                                                      const std::string& Modalidade, const std::string& Conta,
                                                      const std::string& Nivel, const std::string& CentrosCusto,
                                                      bool pGeral, bool pInicializa,
                                                      const std::string& sPfRevendasDesconsiderar) {
    auto op = [&](TddmContabilidadeBD& p) {
        return p.BuscaSaldoContaPeriodo(Empresa, Revenda, AnoMes, DiaIni, DiaFim, CCusto, Fonte, Categoria, SecaoOfi,
                                        RevendaDivisao, TipoItem, Modalidade, Conta, Nivel, CentrosCusto, saldoConta,
                                        pGeral, sPfRevendasDesconsiderar);
    };
    return pInicializa ? Encaminha(op) : op(Pacote());
}

// Takes each division both as a single value and as a text list, such as Fonte with Fontes, and
// passes both on without choosing between them. There is no pInicializa, so this search is bound
// and cleared on every call.
double TdmContabilidadeServer::BuscaSaldoContaDivisoes(
    int Empresa, int Revenda, int AnoMes, int DiaIni, int DiaFim, int CCusto, int Fonte, int Categoria, int SecaoOfi,
    int RevendaDivisao, const std::string& TipoItem, const std::string& Modalidade, const std::string& Conta,
    const std::string& Nivel, const std::string& CentrosCusto, const std::string& TiposItem,
    const std::string& Modalidades, const std::string& Fontes, const std::string& Categorias,
    const std::string& Secoes, bool Geral, bool Sumarizado, const std::string& sPfRevendasDesconsiderar) {
    return Encaminha([&](TddmContabilidadeBD& p) {
        return p.BuscaSaldoContaDivisoes(Empresa, Revenda, AnoMes, DiaIni, DiaFim, CCusto, Fonte, Categoria, SecaoOfi,
                                         RevendaDivisao, TipoItem, Modalidade, Conta, Nivel, CentrosCusto, TiposItem,
                                         Modalidades, Fontes, Categorias, Secoes, saldoConta, Geral, Sumarizado,
                                         sPfRevendasDesconsiderar);
    });
}

// The period counterpart of the search above, without Geral and Sumarizado. saldoConta therefore
// comes directly before sPfRevendasDesconsiderar in the forwarded list.
double TdmContabilidadeServer::BuscaSaldoContaPeriodoDivisoes(
    int Empresa, int Revenda, int AnoMes, int DiaIni, int DiaFim, int CCusto, int Fonte, int Categoria, int SecaoOfi,
    int RevendaDivisao, const std::string& TipoItem, const std::string& Modalidade, const std::string& Conta,
    const std::string& Nivel, const std::string& CentrosCusto, const std::string& TiposItem,
    const std::string& Modalidades, const std::string& Fontes, const std::string& Categorias,
    const std::string& Secoes, const std::string& sPfRevendasDesconsiderar) {
    return Encaminha([&](TddmContabilidadeBD& p) {
        return p.BuscaSaldoContaPeriodoDivisoes(Empresa, Revenda, AnoMes, DiaIni, DiaFim, CCusto, Fonte, Categoria,
                                                SecaoOfi, RevendaDivisao, TipoItem, Modalidade, Conta, Nivel,
                                                CentrosCusto, TiposItem, Modalidades, Fontes, Categorias, Secoes,
                                                saldoConta, sPfRevendasDesconsiderar);
    });
}

// Here the divisions come as text instead of numbers, and saldoConta takes no part, so a value set
// with SetsaldoConta has no bearing on the arguments. The last argument is fixed here and cannot
// be chosen by the remote caller.
double TdmContabilidadeServer::BuscaSaldoComDivisoes(int Empresa, int Revenda, int AnoMes, const std::string& CCusto,
                                                     const std::string& Fonte, const std::string& Categoria,
                                                     const std::string& SecaoOfi, const std::string& RevendaDivisao,
                                                     const std::string& TipoItem, const std::string& Modalidade,
                                                     const std::string& Conta, bool Sumarizado,
                                                     const std::string& sPfRevendasDesconsiderar) {
    return Encaminha([&](TddmContabilidadeBD& p) {
        return p.BuscaSaldoComDivisoes(Empresa, Revenda, AnoMes, CCusto, Fonte, Categoria, SecaoOfi, RevendaDivisao,
                                       TipoItem, Modalidade, Conta, Sumarizado, sPfRevendasDesconsiderar, "");
    });
}

// Same shape as BuscaSaldoComDivisoes, with a first and a last month in place of one. The order of
// the two months is not checked before they are passed on.
double TdmContabilidadeServer::BuscaSaldoComDivisoesPeriodo(
    int Empresa, int Revenda, int AnoMesIni, int AnoMesFim, const std::string& CCusto, const std::string& Fonte,
    const std::string& Categoria, const std::string& SecaoOfi, const std::string& RevendaDivisao,
    const std::string& TipoItem, const std::string& Modalidade, const std::string& Conta, bool Sumarizado,
    const std::string& sPfRevendasDesconsiderar) {
    return Encaminha([&](TddmContabilidadeBD& p) {
        return p.BuscaSaldoComDivisoesPeriodo(Empresa, Revenda, AnoMesIni, AnoMesFim, CCusto, Fonte, Categoria,
                                              SecaoOfi, RevendaDivisao, TipoItem, Modalidade, Conta, Sumarizado,
                                              sPfRevendasDesconsiderar, "");
    });
}

// Receives the reference date as text and hands the package a date value. Company and branch are
// not among the parameters.
double TdmContabilidadeServer::BuscaSaldoAnteriorFormula(const std::string& VCCusto, const std::string& VCategoria,
                                                         const std::string& VSecaoOfi,
                                                         const std::string& VRevendaDivisao,
                                                         const std::string& VFonte, const std::string& VTipoItem,
                                                         const std::string& VModalidade, const std::string& Conta,
                                                         const std::string& Nivel, const std::string& DataRef,
                                                         bool Sumarizado, const std::string& AListaHistoricoPadrao) {
    return Encaminha([&](TddmContabilidadeBD& p) {
        // Converted inside the operation, thus after Liga: when the package is missing, that error
        // is raised before the date text is even looked at.
        const kdt::TDateTime data = kdt::StrToDateTime(DataRef);
        return p.BuscaSaldoAnteriorFormula(VCCusto, VCategoria, VSecaoOfi, VRevendaDivisao, VFonte, VTipoItem,
                                           VModalidade, Conta, Nivel, data, saldoConta, Sumarizado,
                                           AListaHistoricoPadrao);
    });
}

// The balance comes back only as the return value, since saldoConta is not passed. The
// neighbouring flags testaDivisao and Geral are both bool, so swapping them would still compile.
double TdmContabilidadeServer::CalculaSaldoAnteriorContaAnalitica(
    int Empresa, int Revenda, int AnoMes, int CCusto, int Fonte, int Categoria, int SecaoOfi, int RevendaDivisao,
    const std::string& TipoItem, const std::string& Modalidade, const std::string& Conta, bool testaDivisao,
    bool Geral, const std::string& SQLDivisao, bool Sumarizado, const std::string& sPfRevendasDesconsiderar) {
    return Encaminha([&](TddmContabilidadeBD& p) {
        return p.CalculaSaldoAnteriorContaAnalitica(Empresa, Revenda, AnoMes, CCusto, Fonte, Categoria, SecaoOfi,
                                                    RevendaDivisao, TipoItem, Modalidade, Conta, testaDivisao, Geral,
                                                    SQLDivisao, Sumarizado, sPfRevendasDesconsiderar);
    });
}

// Takes a range of months where CalculaSaldoAnteriorContaAnalitica takes one, and has no Geral
// flag. Four int arguments open the list, so a mistake in their order would go unnoticed by the
// compiler.
double TdmContabilidadeServer::CalculaMovimentoContaAnaliticaPeriodo(
    int Empresa, int Revenda, int AnoMesIni, int AnoMesFim, int CCusto, int Fonte, int Categoria, int SecaoOfi,
    int RevendaDivisao, const std::string& TipoItem, const std::string& Modalidade, const std::string& Conta,
    bool testaDivisao, const std::string& SQLDivisao, bool Sumarizado, const std::string& sPfRevendasDesconsiderar) {
    return Encaminha([&](TddmContabilidadeBD& p) {
        return p.CalculaMovimentoContaAnaliticaPeriodo(Empresa, Revenda, AnoMesIni, AnoMesFim, CCusto, Fonte,
                                                       Categoria, SecaoOfi, RevendaDivisao, TipoItem, Modalidade,
                                                       Conta, testaDivisao, SQLDivisao, Sumarizado,
                                                       sPfRevendasDesconsiderar);
    });
}

// Differs from the call above in having neither SQLDivisao nor sPfRevendasDesconsiderar; the
// package's last argument is filled in here with a fixed value.
double TdmContabilidadeServer::CalculaMovimentoContaAnaliticaPeriodoGeral(
    int Empresa, int Revenda, int AnoMesIni, int AnoMesFim, int CCusto, int Fonte, int Categoria, int SecaoOfi,
    int RevendaDivisao, const std::string& TipoItem, const std::string& Modalidade, const std::string& Conta,
    bool testaDivisao, bool Sumarizado) {
    return Encaminha([&](TddmContabilidadeBD& p) {
        return p.CalculaMovimentoContaAnaliticaPeriodoGeral(Empresa, Revenda, AnoMesIni, AnoMesFim, CCusto, Fonte,
                                                            Categoria, SecaoOfi, RevendaDivisao, TipoItem, Modalidade,
                                                            Conta, testaDivisao, Sumarizado, "");
    });
}

// Besides the bool, this has four text parameters for answers: credit, debit, result and message.
// The lambda captures them by reference, so whatever the package writes to them lands directly in
// the caller's strings. The three trailing flags are all bool, and their order matters.
bool TdmContabilidadeServer::ApuraResultado(int pAnoMes, const std::string& pedtAnoReferencia,
                                            const std::string& pedtDiaLancamento, const std::string& pedtHistPadrao,
                                            const std::string& pcontaEspecifica, bool PCisao, std::string& plblCred,
                                            std::string& plblDeb, std::string& plblResultado, std::string& pMensagem,
                                            bool pDefinitivo, bool pPrimApur, bool pApurTrimestral) {
    return Encaminha([&](TddmContabilidadeBD& p) {
        return p.ApuraResultado(pAnoMes, pedtAnoReferencia, pedtDiaLancamento, pedtHistPadrao, pcontaEspecifica,
                                PCisao, plblCred, plblDeb, plblResultado, pMensagem, pDefinitivo, pPrimApur,
                                pApurTrimestral, "");
    });
}

// Returns nothing, so the outcome travels through pErro or an exception. The callback pointer is
// passed on unchanged and is not tested for null here.
void TdmContabilidadeServer::EncerramentoAnual(const std::string& pAno, std::string& pErro,
                                               transport::Callback* cbPfMensagem) {
    Encaminha([&](TddmContabilidadeBD& p) { p.EncerramentoAnual(pAno, pErro, cbPfMensagem); });
}

// The year goes on as text, without conversion or a check here. This call and the division variant
// below are separate operations; neither starts the other.
bool TdmContabilidadeServer::RecompoeSaldoAnterior(const std::string& pAnoRecomposicao) {
    return Encaminha([&](TddmContabilidadeBD& p) { return p.RecompoeSaldoAnterior(pAnoRecomposicao); });
}

bool TdmContabilidadeServer::RecompoeSaldoAnteriorDivisao(const std::string& pAnoRecomposicao) {
    return Encaminha([&](TddmContabilidadeBD& p) { return p.RecompoeSaldoAnteriorDivisao(pAnoRecomposicao); });
}

// With no result and no output parameter, an exception is the only way this call can tell its
// caller that the entry was not written.
void TdmContabilidadeServer::GravaLancamento(const std::string& linha, const std::string& empresa,
                                             const std::string& revenda, const std::string& pDocumento,
                                             const std::string& pRevendaDivisao, bool pchkCentroCustoConta) {
    Encaminha([&](TddmContabilidadeBD& p) {
        p.GravaLancamento(linha, empresa, revenda, pDocumento, pRevendaDivisao, pchkCentroCustoConta);
    });
}

// Adds a nature and pLcoOrigem to the arguments of GravaLancamento. pLcoOrigem is a non-const
// reference, so the caller has to supply a variable, and its value on entry is visible to this
// call too.
void TdmContabilidadeServer::GravaLancamentoSAP(const std::string& linha, const std::string& empresa,
                                                const std::string& revenda, const std::string& pDocumento,
                                                const std::string& pRevendaDivisao, const std::string& pNatureza,
                                                bool pchkCentroCustoConta, int& pLcoOrigem) {
    Encaminha([&](TddmContabilidadeBD& p) {
        p.GravaLancamentoSAP(linha, empresa, revenda, pDocumento, pRevendaDivisao, pNatureza, pchkCentroCustoConta,
                             pLcoOrigem);
    });
}

// The entry number comes with its month because numbers start again in each month, as the
// dspProximLcto statement shows. Month and day are text here, while the number is an int.
void TdmContabilidadeServer::ExcluiLancamentoSelecionado(int pLancamento, const std::string& pAnoMes,
                                                         const std::string& pDia, transport::Callback* cbPfMensagem) {
    Encaminha([&](TddmContabilidadeBD& p) { p.ExcluiLancamentoSelecionado(pLancamento, pAnoMes, pDia, cbPfMensagem); });
}

// The text is copied into a local of Encaminha before the connection is cleared, so it does not
// depend on the package's state afterwards.
std::string TdmContabilidadeServer::RetornaDataUltApuracao() {
    return Encaminha([&](TddmContabilidadeBD& p) { return p.RetornaDataUltApuracao(); });
}

std::string TdmContabilidadeServer::BuscaDescricaoCCusto(int Empresa, int Revenda, int CCusto, bool InativoConsulta) {
    return Encaminha([&](TddmContabilidadeBD& p) { return p.BuscaDescricaoCCusto(Empresa, Revenda, CCusto, InativoConsulta); });
}

// Everything found comes back in a single string. The month accompanies pLancamento for the same
// reason as in ExcluiLancamentoSelecionado.
std::string TdmContabilidadeServer::BuscaItensNotaDescricaoLivre(int pEmpresa, int pRevenda, int pAnoMes,
                                                                 int pLancamento, const std::string& Secoes) {
    return Encaminha([&](TddmContabilidadeBD& p) {
        return p.BuscaItensNotaDescricaoLivre(pEmpresa, pRevenda, pAnoMes, pLancamento, Secoes);
    });
}

}  // namespace dms
