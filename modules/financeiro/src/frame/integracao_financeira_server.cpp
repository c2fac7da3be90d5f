// The frame of the finance-integration module: its datasets and providers,
// creation and destruction, the finance package object and its forwarders.
#include "dms/integracao_financeira_server.h"

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/geral_server.h"
#include "rzfinanceiro01/ddm_financeiro_bd.h"

namespace dms {

TdmIntegracaoFinanceiraServer::TdmIntegracaoFinanceiraServer() = default;

// The package is finalised with the session; nothing here may stop the
// session from ending.
TdmIntegracaoFinanceiraServer::~TdmIntegracaoFinanceiraServer() {
    // An exception that leaves a destructor ends the process, so both finalisers run inside the
    // try.
    try {
        // The object exists only after CriadmServer has created it; the session id is the one
        // InicializaBPL was given there.
        if (ddmFinanceiroBDBPL) {
            ddmFinanceiroBDBPL->FinalizaBPL(iPvIDSessao);
            ddmFinanceiroBDBPL->FinalizaDM();
        }
    } catch (...) {
    }
    // Outside the try, so the package is released even when a finaliser raised.
    ddmFinanceiroBDBPL.reset();
}

const ModuleDescription& TdmIntegracaoFinanceiraServer::Description() {
    // Built on the first call and shared from then on, so it must hold nothing that belongs to one
    // session. The designated initialisers have to keep the order in which ModuleDescription
    // declares its fields.
    static const ModuleDescription description{
        .moduleClass = "TdmIntegracaoFinanceiraServer",
        .serverClass = "DSServerClassDMIntegracaoFinanceira",
        .registeredUnder = "ListofdmIntegracaoFinanceiraServer",
        .statementStore = true,
        .beforeOpen = BeforeOpenForm::AWhenValued,
        .branch = AdapterBranch::One,
        .takesAtCreation = kTakesGeneralServices | kTakesConnection,
        .criadmRecordsSession = true,
        .providers =
            {
                {"dspAuxiliar", "sdsAuxiliar", "", kClientStatement},
                {"dspAuxiliarA", "sdsAuxiliarA", "", kClientStatement},
                {"dspAuxiliarB", "sdsAuxiliarB", "", kClientStatement},
            },
        .dataSets =
            {
                {"sdsInformacaoNota", ""},
                {"sdsCondicoesNota", ""},
                {"sdsCondicaoDias", ""},
                {"sdsFormaPagamento", ""},
                {"sdsTitulosLancados", ""},
                {"sdsDevolucoes", ""},
                {"sdsInformacaoFormula", ""},
                {"sdsInformacaoVeiculo", ""},
                {"sdsCondicaoDiasPolitica", ""},
                {"sdsPagamentoPorConta", ""},
                {"sdsIcmsSTDif", ""},
                {"sdsFCP", ""},
                {"sdsICMSANTEC", ""},
                {"sdsICMSRAR", ""},
                {"sdsFunrural", ""},
                {"sdsIntegraFinanceiro", ""},
                {"sdsParametro", ""},
                {"sdsTaxaAdministradora", ""},
                {"sdsSaldoCaixa", ""},
                {"sdsVeiPagamento", ""},
                {"sdsAux", ""},
                {"sdsAuxA", ""},
            },
    };
    return description;
}

const transport::MethodTable& TdmIntegracaoFinanceiraServer::OwnMethods() {
    static const transport::MethodTable table =
        transport::MethodTable::Join({&MetodosIntegracao(), &MetodosCaixa(), &MetodosTitulos(), &MetodosVeiculos()});
    return table;
}

// Null when the session has no such module; Registra tests for that before using it.
TdmIntegracaoFinanceiraServer* RetornadmIntegracaoFinanceiraServer() {
    return TdmIntegracaoFinanceiraServer::OfSession();
}

void TdmIntegracaoFinanceiraServer::OnBound() { bPvEhFrenteCaixa = false; }

// Prepares the package for the session: base creation first, then the session id, then the
// package's own initialisation. The result is InicializaBPL's answer; a standard exception on the
// way counts as a refusal and does not reach the caller.
bool TdmIntegracaoFinanceiraServer::CriadmServer(std::string& pVersaoDll, bool pEhFrenteCaixa) {
    TDSServerModule::CriadmServer();
    iPvIDSessao = TDSServerModule::iPvIDSessao;
    bool aceitou = false;
    try {
        // A second call keeps the existing object and only initialises it again.
        if (!ddmFinanceiroBDBPL) ddmFinanceiroBDBPL = std::make_unique<rzfinanceiro01::TddmFinanceiroBD>();
        aceitou = ddmFinanceiroBDBPL->InicializaBPL(Aplicacao ? Aplicacao->VersaoBD() : std::string(), iPvIDSessao);
    } catch (const std::exception&) {
        aceitou = false;
    }
    // Filled in after a refusal too, since the object outlives a failed initialisation; empty when
    // the object could not be created.
    pVersaoDll = ddmFinanceiroBDBPL ? ddmFinanceiroBDBPL->getVersaoDLL() : std::string();
    bPvEhFrenteCaixa = pEhFrenteCaixa;
    return aceitou;
}

void TdmIntegracaoFinanceiraServer::FechaSds(const std::string& pNomeSds) {
    // An unknown name and a dataset already closed are both left alone, so callers need not check
    // first.
    if (db::SQLDataSet* sds = FindSds(pNomeSds); sds && sds->Active()) sds->Close();
}

// Gives the forwarders the package with its context renewed: application data, connection and
// number generator are handed over on every call, so the package does not work with those of an
// earlier one. Throws when CriadmServer has not created the package.
rzfinanceiro01::TddmFinanceiroBD& TdmIntegracaoFinanceiraServer::Pacote() {
    if (!ddmFinanceiroBDBPL)
        throw db::DbError("O pacote financeiro não foi criado nesta sessão (chame CriadmServer antes).");
    TdmGeralServer* geral = dmGeralServer ? dmGeralServer : TdmGeralServer::OfSession();
    ddmFinanceiroBDBPL->AtualizaTAplicacao(
        Aplicacao, &Db(), [this, geral](int empresa, int revenda, const std::string& tabela, const std::string& campo) {
            // A missing general module fails only here, when a number is asked for, so operations
            // that need no new number still work. The lambda holds this and geral as plain
            // pointers, so both must outlive its use.
            if (!geral) throw db::DbError("O módulo geral não existe nesta sessão.");
            return geral->BuscaProximoNumeroTran(&Db(), empresa, revenda, tabela, campo, 1);
        });
    return *ddmFinanceiroBDBPL;
}

// The Componente argument goes no further; the package receives the module's connection instead.
// Errors raised by Pacote or by the package pass to the caller.
bool TdmIntegracaoFinanceiraServer::LancaCaixaBancos(const Componente&, int Empresa, int Revenda, int RevendaTitulo,
                                                     int Operacao, int OperacaoPagamento, int NrPagamento,
                                                     const std::string& BancoDados, const std::string& TipoIntegracao,
                                                     const std::string& DataLancamento,
                                                     transport::Callback* cbPfMensagem, int pUsuario, double pTitulo,
                                                     const std::string& pDuplicata, const std::string& pTipo) {
    auto& pacote = Pacote();
    return pacote.LancaCaixaBancos(&Db(), Empresa, Revenda, RevendaTitulo, Operacao, OperacaoPagamento, NrPagamento,
                                   BancoDados, TipoIntegracao, DataLancamento, cbPfMensagem, pUsuario, pTitulo,
                                   pDuplicata, pTipo);
}

bool TdmIntegracaoFinanceiraServer::CriaAdiantamentoTEF(
    const Componente&, int iPfEmpresa, int iPfRevenda, int iPfOperacao, std::int64_t iPfCliente, int iPfBanco, int iPfUsuario,
    const std::string& sPfNroLote, int iPfParcelas, int iPfOrigem, int iPfDepartamento, double dPfValor,
    const std::string& sPfBancoDados, const std::string& sPfHistorico, const std::string& tPfDataOperacao,
    int& iPfTitulo, std::string& vMensagemErro, transport::Callback* cbPfMensagem, int iPfOrigemCartao,
    bool PixStoneBanking, int iPfGrupo, int iPfTransacao, int iPfCondPag, double dPfTaxaAdmin) {
    auto& pacote = Pacote();
    // iPfTitulo and vMensagemErro are handed on as the caller's own variables, which is how the
    // title and the error text can come back.
    return pacote.CriaAdiantamentoTEF(
        &Db(), iPfEmpresa, iPfRevenda, iPfOperacao, iPfCliente, iPfBanco, iPfUsuario, sPfNroLote, iPfParcelas,
        iPfOrigem, iPfDepartamento, dPfValor, sPfBancoDados, sPfHistorico, tPfDataOperacao, iPfTitulo, vMensagemErro,
        cbPfMensagem, iPfOrigemCartao, PixStoneBanking, iPfGrupo, iPfTransacao, iPfCondPag, dPfTaxaAdmin);
}

bool TdmIntegracaoFinanceiraServer::CriaAdiantamentoTitulo(
    const Componente&, int pEmpresa, int pRevenda, int pOperacaoPagto, int pNroPagamento,
    const std::string& pBancoDados, const std::string& pHistorico, const std::string& pTipo, int& vTitulo,
    std::string& vDuplicata, std::string& vMensagemErro, transport::Callback* cbPfMensagem) {
    auto& pacote = Pacote();
    return pacote.CriaAdiantamentoTitulo(&Db(), pEmpresa, pRevenda, pOperacaoPagto, pNroPagamento, pBancoDados,
                                         pHistorico, pTipo, vTitulo, vDuplicata, vMensagemErro, cbPfMensagem);
}

// Pads on the left and does not cut: (7, 3) gives "007" and (1234, 3) gives "1234". The tax guides
// build their installment texts with it.
std::string TdmIntegracaoFinanceiraServer::PreencheZerosEsquerda(long long Valor, int Tamanho) {
    std::string texto = std::to_string(Valor);
    // The size is compared as int, so a zero or negative Tamanho adds nothing; compared unsigned,
    // -1 would become a huge length.
    if (static_cast<int>(texto.size()) < Tamanho)
        texto.insert(0, static_cast<std::size_t>(Tamanho) - texto.size(), '0');
    return texto;
}

}  // namespace dms
