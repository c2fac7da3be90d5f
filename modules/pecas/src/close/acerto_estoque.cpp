// The stock-adjustment facade of the parts module: the module's package
// object of the stock-adjustment library (RZPecas02), made by CriadmServer,
// and the three adjustment methods that hand it the session's context.
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/peca_server.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"
#include "rzpecas02/ddm_pecas02_bd.h"

namespace dms {

// Passes parts stock adjustments, with their text dates converted to numbers, to the rzpecas02
// library. OnCriadmServer makes the library object that the session keeps, or stores the reason it
// could not. AcertaEstoque and AcertaEstoqueCompleto fetch it through Objeto, which throws when
// there is none, and hold a Vinculo that ties it to the session's application and connection
// during the call. AcertaEstoqueCompletoC goes through the library's DLL_ functions instead, so it
// needs no earlier OnCriadmServer and can run on a connection given by the caller.
struct TdmPecaServer::ObjetoEstoque {
    // Null until OnCriadmServer succeeds; this is the sole owner, and the other functions only
    // borrow a reference.
    std::unique_ptr<rzpecas02::TddmPecas02BD> bd;
    std::string falhaCriacao;  // why the last creation failed ("" when it did not)
};

// The holder exists from the start, so the methods can follow objeto without a null check; only bd
// inside it may be missing.
TdmPecaServer::GuardaEstoque::GuardaEstoque() : objeto(std::make_unique<ObjetoEstoque>()) {}

// FinalizaDM must run while the object still exists, so it comes before the reset. An exception
// leaving a destructor would end the process, hence the catch-all.
TdmPecaServer::GuardaEstoque::~GuardaEstoque() {
    try {
        if (objeto && objeto->bd) objeto->bd->FinalizaDM();
    } catch (...) {
        // The module always ends.
    }
    // A separate try, so the object is released even when FinalizaDM has thrown.
    try {
        objeto.reset();
    } catch (...) {
    }
}

// Once an object exists, further calls do nothing. After a failure bd is still null, so the next
// call tries the creation again.
void TdmPecaServer::OnCriadmServer() {
    // A creation failure is kept, not reported here: the first call that
    // needs the object reports it with its reason.
    if (ddmPecasBDBPL.objeto->bd) return;
    try {
        ddmPecasBDBPL.objeto->bd = std::make_unique<rzpecas02::TddmPecas02BD>(Aplicacao);
        // Drops the reason left by an earlier failed attempt, keeping the rule that a text here
        // means the last creation failed.
        ddmPecasBDBPL.objeto->falhaCriacao.clear();
    } catch (const std::exception& e) {
        ddmPecasBDBPL.objeto->falhaCriacao = e.what();
    } catch (...) {
        // The text must not be empty: Objeto tells a failed creation from one never attempted by
        // whether a reason is present.
        ddmPecasBDBPL.objeto->falhaCriacao = "erro desconhecido";
    }
}

namespace {

// Binds the package object to the session for one call and releases it
// afterwards, whatever happens.
class Vinculo {
public:
    // The object gets the application and connection first and only then activates the connection.
    // Both bd and conexao are held by reference or address, so they must outlive the Vinculo.
    Vinculo(rzpecas02::TddmPecas02BD& bd, std::shared_ptr<TAplicacao> aplicacao, db::Connection& conexao) : bd_(bd) {
        bd_.AtualizaTAplicacao(std::move(aplicacao), &conexao);
        bd_.SetaSQLConnection();
    }
    // Runs on a normal return and also when the adjustment throws, so the object does not stay
    // tied to the connection of a finished call.
    ~Vinculo() { bd_.LimpaSQLConnection(); }
    // A copy would release the connection a second time, possibly while the first Vinculo is still
    // in use.
    Vinculo(const Vinculo&) = delete;
    Vinculo& operator=(const Vinculo&) = delete;

private:
    rzpecas02::TddmPecas02BD& bd_;
};

// Returns the object or throws, so callers need no null check. The stored reason selects the
// message: creation failed, or creation was never run.
rzpecas02::TddmPecas02BD& Objeto(const std::unique_ptr<rzpecas02::TddmPecas02BD>& bd, const std::string& falha) {
    if (bd) return *bd;
    if (!falha.empty())
        throw std::runtime_error(
            fmt::format("O objeto de acerto de estoque (TddmPecas02BD) não pôde ser criado: {}", falha));
    throw std::runtime_error(
        "O objeto de acerto de estoque (TddmPecas02BD) não foi criado: execute CriadmServer na sessão antes do "
        "acerto de estoque.");
}

}  // namespace

// Everything that can be checked beforehand (the object, the date, the general-functions module)
// is settled before the stock is touched. The adjustment then runs for one item, followed by its
// average.
void TdmPecaServer::AcertaEstoque(int pEmpresa, int pRevenda, int pItemEstoque, const std::string& pDataReferecia,
                                  bool AProcessaEstoqueTerceiros) {
    rzpecas02::TddmPecas02BD& bd = Objeto(ddmPecasBDBPL.objeto->bd, ddmPecasBDBPL.objeto->falhaCriacao);
    const double data = kdt::StrToDateTime(pDataReferecia);
    // The moving average that follows needs the session's general-functions
    // module: without one nothing is adjusted.
    TdmFuncoesGeraisServer* funcoes = dmFuncoesGeraisServer ? dmFuncoesGeraisServer : RetornadmFuncoesGeraisServer();
    if (!funcoes)
        throw std::runtime_error(
            "O módulo de funções gerais (TdmFuncoesGeraisServer) não foi criado nesta sessão: o acerto de estoque "
            "não foi feito.");
    {
        // The inner block ends the binding before BuscaMediaImpostos runs. If the adjustment
        // throws, the binding is still released and the average is not recalculated.
        Vinculo vinculo(bd, Aplicacao, Db());
        bd.AcertaEstoque(pEmpresa, pRevenda, pItemEstoque, data, AProcessaEstoqueTerceiros);
    }
    // The same converted date fills both date arguments, so the call covers the single reference
    // date of the adjustment.
    funcoes->BuscaMediaImpostos(pEmpresa, pRevenda, pItemEstoque, transport::DateTime{data}, transport::DateTime{data},
                                "");
}

// Unlike AcertaEstoque, this needs no general-functions module and does not call
// BuscaMediaImpostos afterwards. The library's result is returned unchanged.
bool TdmPecaServer::AcertaEstoqueCompleto(int pEmpresa, int pRevenda, const std::string& pDataInicial,
                                          const std::string& pDataFinal, bool pMostraNegativo, bool pComprometido,
                                          bool pAtualizaSaldos, bool pAtualizaDemandas,
                                          const std::string& pTransacoesDesconsiderar, bool pCombinadoComPisCofins,
                                          bool pVendaFutura, bool pEntregaFutura, bool pArmazem,
                                          transport::Callback* cbPfMensagem, int pItemEstoque, bool pTodoEstoque,
                                          transport::Packet& plog, int pSessao, bool pAtualizaEstPertenceTerceiros) {
    rzpecas02::TddmPecas02BD& bd = Objeto(ddmPecasBDBPL.objeto->bd, ddmPecasBDBPL.objeto->falhaCriacao);
    const double inicial = kdt::StrToDateTime(pDataInicial);
    const double final = kdt::StrToDateTime(pDataFinal);
    // Being a named local, the binding lasts until the return value has been computed; an unnamed
    // temporary would be released before the adjustment started.
    Vinculo vinculo(bd, Aplicacao, Db());
    return bd.AcertaEstoqueCompleto(pEmpresa, pRevenda, inicial, final, pMostraNegativo, pComprometido, pAtualizaSaldos,
                                    pAtualizaDemandas, pTransacoesDesconsiderar, pCombinadoComPisCofins, pVendaFutura,
                                    pEntregaFutura, pArmazem, cbPfMensagem, pItemEstoque, pTodoEstoque, plog.value,
                                    pSessao, pAtualizaEstPertenceTerceiros);
}

bool TdmPecaServer::AcertaEstoqueCompletoC(db::Connection* pConexao, int pEmpresa, int pRevenda,
                                           const std::string& pDataInicial, const std::string& pDataFinal,
                                           bool pMostraNegativo, bool pComprometido, bool pAtualizaSaldos,
                                           bool pAtualizaDemandas, const std::string& pTransacoesDesconsiderar,
                                           bool pCombinadoComPisCofins, bool pVendaFutura, bool pEntregaFutura,
                                           bool pArmazem, transport::Callback* cbPfMensagem, int pItemEstoque,
                                           bool pTodoEstoque, transport::Packet& plog, int pSessao,
                                           bool pAtualizaEstPertenceTerceiros) {
    const double inicial = kdt::StrToDateTime(pDataInicial);
    const double final = kdt::StrToDateTime(pDataFinal);
    // A null pConexao selects the session's own connection; otherwise the caller keeps ownership
    // and must keep the connection alive during the call.
    db::Connection& conexao = pConexao ? *pConexao : Db();
    // Must come before the adjustment: it hands the library the application, the connection and
    // the session id, none of which are among the arguments of DLL_AcertaEstoqueCompleto.
    rzpecas02::DLL_AtualizaTAplicacaoPecas02(Aplicacao, &conexao, transport::CurrentSessionId());
    return rzpecas02::DLL_AcertaEstoqueCompleto(
        pEmpresa, pRevenda, inicial, final, pMostraNegativo, pComprometido, pAtualizaSaldos, pAtualizaDemandas,
        pTransacoesDesconsiderar, pCombinadoComPisCofins, pVendaFutura, pEntregaFutura, pArmazem, cbPfMensagem,
        pItemEstoque, pTodoEstoque, plog.value, pSessao, pAtualizaEstPertenceTerceiros);
}

// The component argument is ignored. Passing nullptr makes the adjustment run on the session's
// connection.
bool TdmPecaServer::AcertaEstoqueCompletoCRemoto(const Componente&, int pEmpresa, int pRevenda,
                                                 const std::string& pDataInicial, const std::string& pDataFinal,
                                                 bool pMostraNegativo, bool pComprometido, bool pAtualizaSaldos,
                                                 bool pAtualizaDemandas, const std::string& pTransacoesDesconsiderar,
                                                 bool pCombinadoComPisCofins, bool pVendaFutura, bool pEntregaFutura,
                                                 bool pArmazem, transport::Callback* cbPfMensagem, int pItemEstoque,
                                                 bool pTodoEstoque, transport::Packet& plog, int pSessao,
                                                 bool pAtualizaEstPertenceTerceiros) {
    return AcertaEstoqueCompletoC(nullptr, pEmpresa, pRevenda, pDataInicial, pDataFinal, pMostraNegativo, pComprometido,
                                  pAtualizaSaldos, pAtualizaDemandas, pTransacoesDesconsiderar, pCombinadoComPisCofins,
                                  pVendaFutura, pEntregaFutura, pArmazem, cbPfMensagem, pItemEstoque, pTodoEstoque,
                                  plog, pSessao, pAtualizaEstPertenceTerceiros);
}

}  // namespace dms
