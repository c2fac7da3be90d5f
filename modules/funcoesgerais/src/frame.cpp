// The frame of the general-functions module: its datasets and providers, the
// key flags of its providers' datasets, creation and release, the life cycle
// of its general-functions library object and the generic statement call.
#include <fmt/format.h>

#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/funcoes_gerais_server.h"
#include "rzfuncoesgerais01/ddm_funcoes_gerais_bd.h"

namespace dms {

namespace {

constexpr const char* kSelectFordFacil =
    "select * from FOR_FORD_FACIL where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and "
    "PROVIDENCIA = :Providencia order by CONTATO, PROVIDENCIA";
constexpr const char* kSelectFordSEIS =
    "select * from FOR_FORD_SEIS where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato and "
    "PROVIDENCIA = :Providencia order by CONTATO, PROVIDENCIA";

// The savepoint a statement of ExecutaDML runs under inside the caller's
// transaction.
constexpr const char* kSavepointDML = "SP_FUNCOES_GERAIS_DML";

std::vector<ProviderRow> Provedores() {
    const std::vector<std::string> chavesFord{"EMPRESA", "REVENDA", "CONTATO", "PROVIDENCIA"};
    return {
        // Work datasets of the look-ups; MENU and CONTADOR are keys where the
        // result has them.
        {"dspAux", "", "", kClientStatement | kWhereKeyOnly, {"MENU", "CONTADOR"}},
        {"dspRateio", "", "", kClientStatement | kWhereKeyOnly, {"MENU", "CONTADOR"}},
        {"dspAux2", "", "", kClientStatement | kQuotedNames},
        // Its statement is set by the tax family.
        {"dspDisponivel", "", ""},
        {"dspFordFacil", "", kSelectFordFacil, kProviderDefault, chavesFord},
        {"dspFordSEIS", "", kSelectFordSEIS, kProviderDefault, chavesFord},
        {"dspFordAux", "", "", kClientStatement | kQuotedNames},
        // Key flags of its own (set in the constructor).
        {"dspEnviaSMS", "", TdmFuncoesGeraisServer::SQLFilaSMS(false), kClientStatement | kQuotedNames | kWhereKeyOnly},
        {"dspEmailSMS", "", "", kClientStatement | kQuotedNames | kWhereKeyOnly},
        {"dspMovtoItemSubstituido", "", "", kClientStatement | kQuotedNames},
        {"dspMovtoCapaSubstituido", "", "", kClientStatement | kQuotedNames},
    };
}

std::vector<DataSetRow> DataSetsDeTrabalho() {
    return {{"sdsAuxiliar", ""},  {"sdsAux1", ""},       {"sdsAuxLoc", ""},     {"sdsAuxClassificacao", ""},
            {"sdsSMSAux", ""},    {"sdsBuscaGrupo", ""}, {"sdsRevendaDlk", ""}, {"sdsSoldItemsDlk", ""},
            {"sdsNotaDlk", ""},   {"SQLDataSet1", ""},   {"SQLDataSet2", ""},   {"SQLDataSet3", ""},
            {"sdsExecutaDML", ""}};
}

}  // namespace

const ModuleDescription& TdmFuncoesGeraisServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmFuncoesGeraisServer",
        .serverClass = "DSServerClassDMFuncoesGerais",
        .registeredUnder = "ListofdmFuncoesGeraisServer",
        // Every statement adapted before each open, with the branch 1; on SQL
        // Server its line feeds become blanks first. Parameters stay bound.
        .beforeOpen = BeforeOpenForm::BLineFeedsFirst,
        .branch = AdapterBranch::One,
        .takesAtCreation = kTakesGeneralServices,
        .criadmRecordsSession = true,
        .providers = Provedores(),
        .dataSets = DataSetsDeTrabalho(),
    };
    return description;
}

TdmFuncoesGeraisServer::TdmFuncoesGeraisServer() {
    // The SMS queue: EMPRESA, REVENDA and CONTATO find the row; NOME is never
    // written; GRAVA, where the result has it, is neither written nor
    // required.
    Sds("sdsEnviaSMS").SetAfterOpen([](db::SQLDataSet& sds) {
        MarcaChaves(sds, {"EMPRESA", "REVENDA", "CONTATO"}, MissingKey::Skip, {"NOME"});
        if (db::Field* grava = sds.FindField("GRAVA")) {
            grava->SetProviderFlags(0);
            grava->SetRequired(false);
        }
    });
}

// The library objects are finalised and freed; an error on the way ends the
// release quietly.
TdmFuncoesGeraisServer::~TdmFuncoesGeraisServer() {
    try {
        if (ddmFuncoesGeraisBDBPL) {
            ddmFuncoesGeraisBDBPL->LimpaSQLConnection();
            ddmFuncoesGeraisBDBPL->FinalizaDM();
        }
    } catch (...) {
    }
    ddmFuncoesGeraisBDBPL = nullptr;
    bibliotecas_.clear();
}

const transport::MethodTable& TdmFuncoesGeraisServer::MetodosFrame() {
    using transport::Method;
    using M = TdmFuncoesGeraisServer;
    static const transport::MethodTable table{
        Method("CriadmServer", &M::CriadmServer),
        Method("ExecutaDML", static_cast<bool (M::*)(const Componente&, const std::string&)>(&M::ExecutaDML)),
        Method("VerificaVersao", &M::VerificaVersao),
        Method("AtualizaJorvix", &M::AtualizaJorvix),
    };
    return table;
}

// Every call of the session holds the instance's lock, so that a thread of
// the module's own that shares the instance never runs beside it.
const transport::MethodTable& TdmFuncoesGeraisServer::Methods() const {
    static const transport::MethodTable table = [this] {
        std::vector<transport::MethodSpec> travados;
        for (const transport::MethodSpec& spec : ServerModuleOf<TdmFuncoesGeraisServer>::Methods().List()) {
            travados.push_back(
                {spec.name, [invoke = spec.invoke](transport::ServerModule& m, transport::MethodCall& call) {
                     std::lock_guard trava(static_cast<TdmFuncoesGeraisServer&>(m).Trava());
                     return invoke(m, call);
                 },
                 spec.params});
        }
        return transport::MethodTable(std::move(travados));
    }();
    return table;
}

transport::Json TdmFuncoesGeraisServer::Provider(const std::string& provider, const std::string& action,
                                                 const transport::Json& request) {
    std::lock_guard trava(trava_);
    return TDSServerModule::Provider(provider, action, request);
}

// ---------------------------------------------------------------------------
bool TdmFuncoesGeraisServer::CriadmServer(std::string& pVersaoDll) {
    pVersaoDll = "1.00";
    try {
        TDSServerModule::CriadmServer();
        auto biblioteca = std::make_unique<rzfuncoesgerais01::TddmFuncoesGeraisBD>();
        rzfuncoesgerais01::TddmFuncoesGeraisBD* criada = biblioteca.get();
        bibliotecas_.push_back(std::move(biblioteca));
        ddmFuncoesGeraisBDBPL = criada;
        criada->AtualizaTAplicacao(Aplicacao, &Db(), iPvIDSessao);
        criada->SetaSQLConnection();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TdmFuncoesGeraisServer::ComBiblioteca(const std::function<void(rzfuncoesgerais01::TddmFuncoesGeraisBD&)>& op) {
    if (!ddmFuncoesGeraisBDBPL)
        throw std::runtime_error("Biblioteca de funções gerais não criada: chame CriadmServer antes.");
    rzfuncoesgerais01::TddmFuncoesGeraisBD& biblioteca = *ddmFuncoesGeraisBDBPL;
    biblioteca.AtualizaTAplicacao(Aplicacao, &Db(), iPvIDSessao);
    biblioteca.SetaSQLConnection();
    op(biblioteca);
    biblioteca.LimpaSQLConnection();
}

void TdmFuncoesGeraisServer::VerificaVersao(const std::string& pPrograma, const std::string& pVersao) {
    ComBiblioteca([&](rzfuncoesgerais01::TddmFuncoesGeraisBD& b) { b.VerificaVersao(pPrograma, pVersao); });
}

void TdmFuncoesGeraisServer::AtualizaJorvix(int pAvaliacao, int pIDJorvix, const std::string& pJSon) {
    ComBiblioteca([&](rzfuncoesgerais01::TddmFuncoesGeraisBD& b) { b.AtualizaJorvix(pAvaliacao, pIDJorvix, pJSon); });
}

// ---------------------------------------------------------------------------
bool TdmFuncoesGeraisServer::ExecutaDML(const Componente&, const std::string& sPfComando) {
    return ExecutaDML(sPfComando, db::Params{});
}

// Inside the caller's transaction the statement runs under a savepoint, so
// that a failure undoes the statement alone whatever the database kind.
bool TdmFuncoesGeraisServer::ExecutaDML(const std::string& sPfComando, const db::Params& params) {
    try {
        db::Connection& conexao = Db();
        const bool emTransacao = conexao.InTransaction();
        if (emTransacao) conexao.Savepoint(kSavepointDML);
        try {
            (void)conexao.Execute(sPfComando, params);
        } catch (...) {
            if (emTransacao) {
                try {
                    conexao.RollbackToSavepoint(kSavepointDML);
                    conexao.ReleaseSavepoint(kSavepointDML);
                } catch (...) {
                }
            }
            throw;
        }
        if (emTransacao) conexao.ReleaseSavepoint(kSavepointDML);
        return true;
    } catch (const std::exception& e) {
        sPvMensagemErro = e.what();
        return false;
    }
}

}  // namespace dms
