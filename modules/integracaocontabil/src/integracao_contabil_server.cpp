// The accounting-integration module: its providers, the forwarders to the
// accounting-integration library and the library's life cycle per session.
#include "dms/integracao_contabil_server.h"

#include "dms/aplicacao.h"
#include "dms/db/dataset.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "rezozariduruvididizu01/integracao_contabil01.h"

namespace dms {

namespace lib = rezozariduruvididizu01;

namespace {

// A date text as the library takes it: a number of days as it stands ("0"
// is the zero date-time), else "dd/mm/yyyy[ hh:nn[:ss]]"; another text
// raises.
kdt::TDateTime DataHora(const std::string& texto) {
    // The trim comes first, so blanks around a number or a date do not decide which branch is
    // taken. "0" passes IsNumber and becomes 0.0, while "05/11/2026" goes to StrToDateTime and is
    // read day first, as 5 November.
    const std::string t = kdt::Trim(texto);
    if (kdt::IsNumber(t)) return kdt::StrToFloat(t);
    return kdt::StrToDateTime(t);
}

}  // namespace

// Finalises the library under the number held in iPvIDSessao, then under the session that
// AtualizaContexto recorded, when that is another one. A session 42 that called a forwarder but
// never CriadmServer has iPvIDSessao 0 and sessaoDoContexto_ 42, so both 0 and 42 are finalised.
// After a CriadmServer in the same session the two numbers agree and the second call is skipped.
// The catch is needed because a destructor is noexcept by default: an exception leaving it would
// end the process.
TdmIntegracaoContabilServer::~TdmIntegracaoContabilServer() {
    try {
        lib::DLL_FinalizaIntegracaoContabil01(iPvIDSessao);
        // The module ends with its session: the context the session's calls
        // left in the library goes too, also when CriadmServer never ran.
        if (sessaoDoContexto_ != 0 && sessaoDoContexto_ != iPvIDSessao)
            lib::DLL_FinalizaIntegracaoContabil01(sessaoDoContexto_);
    } catch (...) {
    }
}

const ModuleDescription& TdmIntegracaoContabilServer::Description() {
    // Built once, on the first call, and then shared by reference. The three providers are
    // declared with kClientStatement: they have no statement of their own, and the text a client
    // sends with its request is what they run.
    static const ModuleDescription description{
        .moduleClass = "TdmIntegracaoContabilServer",
        .serverClass = "DSServerClassDMIntegracaoContabil",
        .registeredUnder = "ListofdmIntegracaoContabilServer",
        .criadmRecordsSession = true,
        .providers =
            {
                {"dspAuxiliar", "sdsAuxiliar", "", kClientStatement},
                {"dspAtualizaSum", "sdsAtualizaSum", "", kClientStatement},
                {"dspAuxiliar2", "sdsAuxiliar2", "", kClientStatement},
            },
    };
    return description;
}

// The names here are what a client writes in its call, so renaming an entry breaks callers even
// when the C++ method keeps its name. Arguments travel by position in the order of the C++
// signature, and reference parameters come back in the same positions: vMensagemErro of
// BuscaRefCruzada is the tenth parameter and is read as params[9].
const transport::MethodTable& TdmIntegracaoContabilServer::OwnMethods() {
    using transport::Method;
    using M = TdmIntegracaoContabilServer;
    static const transport::MethodTable table{
        Method("CriadmServer", &M::CriadmServer),
        Method("FinalizaIntegracaoContabil01", &M::FinalizaIntegracaoContabil01),
        Method("FechaSds", &M::FechaSds),
        Method("IntegraContabilidade", &M::IntegraContabilidade),
        Method("LancaContabilidade", &M::LancaContabilidade),
        Method("LancaContabilidadeCGI", &M::LancaContabilidadeCGI),
        Method("IntegraOSInterna", &M::IntegraOSInterna),
        Method("IntegraRequisicaoConsumo", &M::IntegraRequisicaoConsumo),
        Method("AtualizaSaldoSumarizado", &M::AtualizaSaldoSumarizado),
        Method("ProcessaProximoLancamentoContabil", &M::ProcessaProximoLancamentoContabil),
        Method("IntegraPagamentoCompostoContabil", &M::IntegraPagamentoCompostoContabil),
        Method("MontaRateioDespesa", &M::MontaRateioDespesa),
        Method("BuscaRefCruzada", &M::BuscaRefCruzada),
        Method("SetbPbContaCliente", &M::SetbPbContaCliente),
        Method("SetiPbLctoOrigem", &M::SetiPbLctoOrigem),
        Method("GetiPbLctoOrigem", &M::GetiPbLctoOrigem),
    };
    return table;
}

// Answers the module of the session that is current on the calling thread, or null when that
// session has not created one; callers outside a module call must allow for the null.
TdmIntegracaoContabilServer* RetornadmIntegracaoContabilServer() { return TdmIntegracaoContabilServer::OfSession(); }

// Initialises the library for this session and answers whether it accepted. pVersaoDll is an
// output: what the client sends in it is replaced by the library's version text.
bool TdmIntegracaoContabilServer::CriadmServer(std::string& pVersaoDll) {
    // The base call has to stay first, because iPvIDSessao is read just below as the key under
    // which the library is initialised, and the destructor later finalises under the same number.
    TDSServerModule::CriadmServer();
    bool aceitou = false;
    try {
        // Aplicacao may be null here; the library then gets an empty database version instead of
        // the call failing on the pointer.
        aceitou = lib::DLL_InicializaIntegracaoContabil01(&Db(), Aplicacao ? Aplicacao->VersaoBD() : std::string(),
                                                          iPvIDSessao);
    } catch (...) {
        // The version is filled in on this path too, before the original exception goes on
        // unchanged, so pVersaoDll is set whether or not the initialisation succeeds.
        lib::DLL_VersaoIntegracaoContabil01(pVersaoDll);
        throw;
    }
    lib::DLL_VersaoIntegracaoContabil01(pVersaoDll);
    return aceitou;
}

// Accepts a client's call and does nothing. Finalising here would drop the library's state while
// the session can still post; that work belongs to the destructor.
void TdmIntegracaoContabilServer::FinalizaIntegracaoContabil01() {}

void TdmIntegracaoContabilServer::FechaSds(const std::string& pNomeSds) {
    // A name that FindSds does not know and a dataset that is already closed are both passed over
    // silently, so a client may call this repeatedly.
    if (db::SQLDataSet* sds = FindSds(pNomeSds); sds && sds->Active()) sds->Close();
}

// First step of each forwarder below: hands the library the application object and this module's
// connection for the calling session, and returns the session number that the forwarder then
// passes as the last argument. The number comes from the transport and not from iPvIDSessao, so
// the forwarders also work in a session that never called CriadmServer.
int TdmIntegracaoContabilServer::AtualizaContexto() {
    const int sessao = transport::CurrentSessionId();
    lib::DLL_AtualizaTAplicacaoIntegracaoContabil01(Aplicacao, &Db(), sessao);
    // Recorded only once the refresh has returned; this is how the destructor knows which context
    // to erase.
    sessaoDoContexto_ = sessao;
    return sessao;
}

// The unnamed Componente keeps the client's argument positions; the library gets this module's own
// connection instead. Here Usuario comes before Empresa and Revenda, whereas in LancaContabilidade
// it follows OperacaoTitulo. They are all int, so a swapped pair would compile without a warning.
bool TdmIntegracaoContabilServer::IntegraContabilidade(const std::string& Tipo, const Componente&, int Usuario,
                                                       int Empresa, int Revenda, int Operacao,
                                                       transport::Callback* cbPfMensagem, int LctoInicial,
                                                       double Documento, bool VlrLiquido, bool AbaterIss,
                                                       bool AbaterPCC) {
    const int sessao = AtualizaContexto();
    return lib::DLL_IntegraContabilidade(Tipo, &Db(), Usuario, Empresa, Revenda, Operacao, cbPfMensagem, LctoInicial,
                                         Documento, VlrLiquido, AbaterIss, AbaterPCC, sessao);
}

bool TdmIntegracaoContabilServer::LancaContabilidade(const std::string& Tipo, const Componente&, int Empresa,
                                                     int Revenda, int Operacao, int OperacaoTitulo, int Usuario,
                                                     transport::Callback* cbPfMensagem,
                                                     const std::string& Identificador,
                                                     const std::string& DataContabil, int LctoInicial,
                                                     const std::string& Duplicata, int RefCruzada,
                                                     const std::string& Titulo) {
    const int sessao = AtualizaContexto();
    // Converted before the library is asked to post, so a text such as "10/13/2026" raises with
    // nothing written. The context has been refreshed by then, which posts nothing.
    const kdt::TDateTime data = DataHora(DataContabil);
    return lib::DLL_LancaContabilidade(Tipo, &Db(), Empresa, Revenda, Operacao, OperacaoTitulo, Usuario, cbPfMensagem,
                                       Identificador, data, LctoInicial, Duplicata, RefCruzada, Titulo, sessao);
}

// Takes the arguments of LancaContabilidade plus vMensagemErro, through which the reason of a
// refusal returns to the caller as a parameter, at position 7 on the wire.
bool TdmIntegracaoContabilServer::LancaContabilidadeCGI(const std::string& Tipo, const Componente&, int Empresa,
                                                        int Revenda, int Operacao, int OperacaoTitulo, int Usuario,
                                                        std::string& vMensagemErro, transport::Callback* cbPfMensagem,
                                                        const std::string& Identificador,
                                                        const std::string& DataContabil, int LctoInicial,
                                                        const std::string& Duplicata, int RefCruzada,
                                                        const std::string& Titulo) {
    const int sessao = AtualizaContexto();
    const kdt::TDateTime data = DataHora(DataContabil);
    return lib::DLL_LancaContabilidadeCGI(Tipo, &Db(), Empresa, Revenda, Operacao, OperacaoTitulo, Usuario,
                                          vMensagemErro, cbPfMensagem, Identificador, data, LctoInicial, Duplicata,
                                          RefCruzada, Titulo, sessao);
}

// In this method and in IntegraRequisicaoConsumo the connection goes to the library ahead of Tipo,
// the reverse of the LancaContabilidade order. A false answer means that nothing was posted, and
// the reason is sent through cbPfMensagem.
bool TdmIntegracaoContabilServer::IntegraOSInterna(const Componente&, const std::string& Tipo, int Empresa,
                                                   int Revenda, int NroOs, int Usuario,
                                                   const std::string& DataLancamento,
                                                   transport::Callback* cbPfMensagem, int LctoInicial) {
    const int sessao = AtualizaContexto();
    const kdt::TDateTime data = DataHora(DataLancamento);
    return lib::DLL_IntegraOSInterna(&Db(), Tipo, Empresa, Revenda, NroOs, Usuario, data, cbPfMensagem, LctoInicial,
                                     sessao);
}

bool TdmIntegracaoContabilServer::IntegraRequisicaoConsumo(const Componente&, const std::string& Tipo, int Empresa,
                                                           int Revenda, int Romaneio, int Usuario,
                                                           const std::string& DataLancamento,
                                                           transport::Callback* cbPfMensagem, int LctoInicial) {
    const int sessao = AtualizaContexto();
    const kdt::TDateTime data = DataHora(DataLancamento);
    return lib::DLL_IntegraRequisicaoConsumo(&Db(), Tipo, Empresa, Revenda, Romaneio, Usuario, data, cbPfMensagem,
                                             LctoInicial, sessao);
}

// There is no callback, so a refusal shows only as false. AnoMes is year and month in one number,
// 203001 being January 2030.
bool TdmIntegracaoContabilServer::AtualizaSaldoSumarizado(const Componente&, const std::string& Tipo,
                                                          const std::string& Operacao, const std::string& TipoItem,
                                                          const std::string& Modalidade, const std::string& Conta,
                                                          const std::string& Natureza, int Empresa, int Revenda,
                                                          int AnoMes, int CCusto, int Fonte, int Categoria,
                                                          int SecaoOfi, int RevendaDivisao, double Valor) {
    const int sessao = AtualizaContexto();
    return lib::DLL_AtualizaSaldoSumarizado(&Db(), Tipo, Operacao, TipoItem, Modalidade, Conta, Natureza, Empresa,
                                            Revenda, AnoMes, CCusto, Fonte, Categoria, SecaoOfi, RevendaDivisao, Valor,
                                            sessao);
}

// Has no result: whatever the library has to report reaches the client through cbPfMensagem or as
// an exception.
void TdmIntegracaoContabilServer::ProcessaProximoLancamentoContabil(int sEmpresa, int sRevenda, int sRevendaTitulo,
                                                                    int sOrigem, const std::string& sDataPagamento,
                                                                    const std::string& sOperacao,
                                                                    transport::Callback* cbPfMensagem,
                                                                    int sQuantidade) {
    const int sessao = AtualizaContexto();
    const kdt::TDateTime data = DataHora(sDataPagamento);
    // No connection is among the arguments. The session number is the link to the one
    // AtualizaContexto has just handed over, which is why the refresh cannot be dropped here; the
    // same holds for MontaRateioDespesa and BuscaRefCruzada.
    lib::DLL_ProcessaProximoLancamentoContabil(sEmpresa, sRevenda, sRevendaTitulo, sOrigem, data, sOperacao,
                                               cbPfMensagem, sQuantidade, sessao);
}

bool TdmIntegracaoContabilServer::IntegraPagamentoCompostoContabil(int aRevenda, int aOperacao, int aOrigem,
                                                                   bool aExcluir, const std::string& aDataPagamento,
                                                                   bool aEstornar, int aOperacaoEstorno,
                                                                   const Componente&) {
    const int sessao = AtualizaContexto();
    const kdt::TDateTime data = DataHora(aDataPagamento);
    // The connection stands next to last here, after the payment's own arguments, and the
    // converted date sits between the two flags aExcluir and aEstornar.
    return lib::DLL_IntegraPagamentoCompostoContabil(aRevenda, aOperacao, aOrigem, aExcluir, data, aEstornar,
                                                     aOperacaoEstorno, &Db(), sessao);
}

bool TdmIntegracaoContabilServer::MontaRateioDespesa(int sUsuario, int sContato, int sOrigem, int sEmpresa,
                                                     int sRevenda, int sRateio_Valor, double sValor) {
    const int sessao = AtualizaContexto();
    return lib::DLL_MontaRateioDespesa(sUsuario, sContato, sOrigem, sEmpresa, sRevenda, sRateio_Valor, sValor,
                                       sessao);
}

// Answers the reference number, or -1 when none matches. vRevendaIntegracao returns the branch
// whose books were searched, and vMensagemErro the details of a failure; the callback receives
// that text only when vMostraErro is true.
int TdmIntegracaoContabilServer::BuscaRefCruzada(int pEmpresa, int pRevenda, int pCaixa, int pBanco, int pOrigem,
                                                 const std::string& pTipo, const std::string& pOperacao,
                                                 const std::string& pTipoCobranca, int& vRevendaIntegracao,
                                                 std::string& vMensagemErro, transport::Callback* cbPfMensagem,
                                                 bool vMostraErro, const std::string& pPagarReceber) {
    const int sessao = AtualizaContexto();
    return lib::DLL_BuscaRefCruzada(pEmpresa, pRevenda, pCaixa, pBanco, pOrigem, pTipo, pOperacao, pTipoCobranca,
                                    vRevendaIntegracao, vMensagemErro, cbPfMensagem, vMostraErro, pPagarReceber,
                                    sessao);
}

// The flag is kept by the library under the session number, not in this object, so sessions do not
// see each other's value. SetiPbLctoOrigem and GetiPbLctoOrigem work in the same way.
void TdmIntegracaoContabilServer::SetbPbContaCliente(bool pContaCliente) {
    const int sessao = AtualizaContexto();
    lib::DLL_SetbPbContaCliente(pContaCliente, sessao);
}

void TdmIntegracaoContabilServer::SetiPbLctoOrigem(int pLctoOrigem) {
    const int sessao = AtualizaContexto();
    lib::DLL_SetiPbLctoOrigem(pLctoOrigem, sessao);
}

int TdmIntegracaoContabilServer::GetiPbLctoOrigem() {
    // Even a plain read refreshes the context and records the session, so a session whose only
    // call was this one is also cleaned up by the destructor.
    const int sessao = AtualizaContexto();
    return lib::DLL_GetiPbLctoOrigem(sessao);
}

}  // namespace dms
