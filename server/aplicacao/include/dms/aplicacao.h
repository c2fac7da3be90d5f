// Parameters of one client session (company, branch, user, database, settings)
// and the readers of the server's configuration files.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <kdt/dates.h>

#include "dms/aplicacao_hooks.h"

namespace dms {

// ==== login-time loading, brand helpers and web-client exchange: types ====
// Operations shared with the dealership's desktop program (login_loading.cpp,
// brand_helpers.cpp).

enum TMarca {
    tmNone, tmFiat, tmMercedes, tmGM, tmHyundai, tmNissan, tmZumaro, tmAudi, tmJeep,
    tmChrysler, tmVolkswagen, tmBYD, tmCHER, tmCH, tmCAOA, tmCHE
};
enum TTipoMarca { ttmNone, ttmMaquinas, ttmAutomoveis, ttmCaminhoes, ttmMotos, ttmTratores, ttmPostos };
enum TTipoTabela { tttTabelaDIn, tttTabelaParametro, tttTabelaXML };
enum TTiposMensagemPerguntas {
    ttPergunta, ttInformacao, ttAlerta, ttErro, ttInputBox, ttSelecionaRegistro,
    ttPanelForm, ttRelatorio, ttForm, ttDocumentoWord
};

// Message dialogs: kinds, buttons (a set of TMsgDlgBtn bits) and answers.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3, mbAbort = 1u << 4,
    mbRetry = 1u << 5, mbIgnore = 1u << 6, mbAll = 1u << 7, mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9, mbHelp = 1u << 10, mbClose = 1u << 11
};
enum TModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
    mrNo = 7, mrClose = 8, mrHelp = 9, mrAll = 12, mrNoToAll = 13, mrYesToAll = 14
};

// A message dialog on a host with no one at its screen: it answers at once
// with the dialog's cancel button (No, else OK when it has no Cancel; as if
// Esc were pressed), writes the caption, text and answer to "logdialogo.txt"
// of the home folder and never waits.
int MostraMensagemDialogo(const std::string& texto, TMsgDlgType tipo, unsigned botoes);

// Looks for a newer program in the update folder and starts the updater
// "KDTUpd.exe" of the executable's folder (argument list, no shell). Answers
// true once an update has been started in the process.
bool VerificaNovaVersao(const std::string& DirAtualizacao, const std::string& ExePath,
                        const std::string& MenuWeb, bool Forcar, bool Silencioso);

// Record-selection parameters of the utility package, as a JSON object text.
struct TPropriedadesSelResgistro {
    std::string Json = "{}";
};

// Result of a record selection made by the web client.
struct TResultadoSelRegistro {
    std::string listaSelecionados;
    std::string descSelecionados;
    std::string selecionados;
    bool retorno = false;
    std::string ToJson(bool SomenteLinhaDataSet = true) const;
};

// The web client's answer to a question.
struct TMensagemWebConfirmacao {
    double id = 0;
    std::int32_t Tipo = 0;
    std::int32_t Resposta = 0;
    std::string Observacao;
    TResultadoSelRegistro ResultadoSelRegistro;
    std::string ToJson(bool SomenteLinhaDataSet = true) const;
};

class TAplicacao;

// A question to the web client. Resposta waits for the answer at most the
// question's time limit.
struct TMensagemWebPergunta {
    TMensagemWebPergunta(std::int32_t pTempoMilissegundo, TTiposMensagemPerguntas ptipo);
    double id = 0;
    TTiposMensagemPerguntas tipo = ttPergunta;
    std::string mensagem;
    std::string nomeComponente;
    std::int32_t tempoEmSegundo = 0;
    TPropriedadesSelResgistro dadosSelRegistro;

    void CriaTimer(std::int32_t pTempoMilissegundo);
    void VerificaResposta();
    // Checks the session's MensagemWebConfirmacao once per poll step until it
    // holds this question's id or the time limit passes; 1 without an answer.
    std::int32_t Resposta(TAplicacao& aplicacao);
    std::string ToJson(bool SomenteLinhaDataSet = true) const;

private:
    std::int32_t tempoMilissegundo_ = 0;
    bool WebRespondeu = false;
};

struct TUtils {
    // The first text when the condition holds, else the second.
    static std::string IfThen(bool condicao, const std::string& verdadeiro, const std::string& falso);
    std::string ToJson(bool SomenteLinhaDataSet = true) const;
};
// ==== end of login-time loading, brand helpers and web-client exchange: types ====

// User found by the federated sign-in.
struct TUsuarioAutenticacaoFederada {
    std::int32_t Usuario = 0;
    std::string Login;
    std::string Passwd;
};

enum class PropertyType { Integer, Double, Text, Boolean, DateTime };

// A property's value: Integer -> int32_t, Double and DateTime -> double,
// Text -> std::string, Boolean -> bool.
using PropertyValue = std::variant<std::int32_t, double, std::string, bool>;

class TAplicacao;

// One row of the run-time property table.
struct PropertyInfo {
    std::string_view name;
    PropertyType type;
    PropertyValue (*defaultValue)();
    PropertyValue (*get)(const TAplicacao&);
    void (*set)(TAplicacao&, const PropertyValue&);  // through the writer
};

// How a configuration read may talk to a person.
struct ConfigReadOptions {
    // Reading for a client session: nothing is asked, reports go to the log.
    bool forSession = false;
    std::istream* in = nullptr;        // std::cin when null
    std::ostream* out = nullptr;       // std::cout when null
    std::optional<bool> interactive;   // default: stdin and stdout are terminals
};

#define DMS_CPPTYPE_Integer std::int32_t
#define DMS_CPPTYPE_Double double
#define DMS_CPPTYPE_Text std::string
#define DMS_CPPTYPE_Boolean bool
#define DMS_CPPTYPE_DateTime kdt::TDateTime

class TAplicacao {
public:
    TAplicacao();
    TAplicacao(const TAplicacao&) = delete;
    TAplicacao& operator=(const TAplicacao&) = delete;
    ~TAplicacao();

    // Accessors: Name() reads, SetName(v) writes.
#define DMS_PROP(T, N, D)                                  \
    DMS_CPPTYPE_##T N() const { return f##N; }             \
    void Set##N(DMS_CPPTYPE_##T v) { f##N = std::move(v); }
#define DMS_PROP_SET(T, N, D)                  \
    DMS_CPPTYPE_##T N() const { return f##N; } \
    void Set##N(DMS_CPPTYPE_##T v);
#define DMS_PROP_GET(T, N, D) \
    DMS_CPPTYPE_##T N() const; \
    void Set##N(DMS_CPPTYPE_##T v) { f##N = std::move(v); }
#include "dms/aplicacao_properties.def"

    // --- run-time property table --------------------------------------
    static const std::vector<PropertyInfo>& Properties();
    // Case-insensitive; nullptr when the name is unknown.
    static const PropertyInfo* FindProperty(std::string_view name);
    // Throw std::out_of_range for an unknown name; SetProperty throws
    // std::invalid_argument when the value's kind does not fit the type.
    PropertyValue GetProperty(std::string_view name) const;
    void SetProperty(std::string_view name, const PropertyValue& value);

    // --- other members -------------------------------------------------
    const std::vector<std::string>& MarcaCherry() const { return fMarcaCherry; }
    const std::vector<std::string>& MarcaHyundai() const { return fMarcaHyundai; }

    TUsuarioAutenticacaoFederada UsuarioAutenticacaoFederada() const { return fUsuarioAutenticacaoFederada; }
    void SetUsuarioAutenticacaoFederada(TUsuarioAutenticacaoFederada v) { fUsuarioAutenticacaoFederada = std::move(v); }

    // Conversation with a web client (not served).
    std::string MensagemWebService() const { return fMensagemWebService; }
    void SetMensagemWebService(std::string v) { fMensagemWebService = std::move(v); }
    bool AguardandoCallback() const { return fAguardandoCallback; }
    void SetAguardandoCallback(bool v) { fAguardandoCallback = v; }
    std::string RetornoCallback() const { return fRetornoCallback; }
    void SetRetornoCallback(std::string v) { fRetornoCallback = std::move(v); }
    std::int32_t PilhaCallback() const { return fPilhaCallback; }
    void SetPilhaCallback(std::int32_t v) { fPilhaCallback = v; }
    std::shared_ptr<TMensagemWebPergunta> MensagemPergunta() const { return fMensagemPergunta; }
    void SetMensagemPergunta(std::shared_ptr<TMensagemWebPergunta> v) { fMensagemPergunta = std::move(v); }
    std::shared_ptr<TMensagemWebConfirmacao> MensagemWebConfirmacao() const { return fMensagemWebConfirmacao; }
    void SetMensagemWebConfirmacao(std::shared_ptr<TMensagemWebConfirmacao> v) { fMensagemWebConfirmacao = std::move(v); }

    // --- configuration files ---------------------------------------------
    // Reads tessal.ini of the home folder into LocalServidor, asking for the
    // folder on an interactive terminal when the file is missing.
    bool AbriArqIni(const ConfigReadOptions& options = {});
    // Reads ConexaoServidor.dat of LocalServidor, then senhabd.dat and
    // memoria.txt of DirAtualizacao. A non-whole [IDIOMA] throws kdt::ConvertError.
    bool AbriArqDat(const ConfigReadOptions& options = {});
    bool VersaoOk() const { return true; }

    // Empties the process-wide parameter cache.
    static void RelerParametros_GERProjeto();

    // --- services with the session's context -------------------------------
    // The database's current date and time; with FusoHorario the branch's
    // hour difference is added; without DataBanco the time of day is put on
    // the processing date.
    kdt::TDateTime DataHora(bool DataBanco, bool FusoHorario);
    bool ProjetoAtivo_GerProjeto(const std::string& AProjeto, const std::string& AProcName,
                                 bool AConsideraTodasMarcas, bool ALiberado, const std::string& ATipo,
                                 bool ForcaValidacao);
    bool ProjetoAtivo_GerProjetos(const std::string& AProjeto);
    bool ParOfi_UtilizaGarRecall();
    bool UtilizaAgendaOnline();
    bool UtilizaGarantiaRemessaPertencenteTerceiro();
    bool UtilizaGrupoEconomico();
    bool UtilizaServiceBoxPSA();
    bool UtilizaReagendamentoRenault();
    bool UtilizaLeadsNok();

    // ==== login-time loading, brand helpers and web-client exchange ========
    // Messages follow one rule: with OcultoEIS they go to "logeis.txt" of the
    // home folder; else, when the caller asks for them (pVeskDMS), back in
    // pMensagem; else to MostraMensagemDialogo.
    bool BuscaDadosRevenda(bool bLcExibeMsg);
    bool BuscaDadosRevendaWeb(bool bLcExibeMsg, bool pVeskDMS, std::string& pMensagem);
    bool BuscaRevendaPadraoUsuario(const std::string& EmpresaAutomatico, const std::string& RevendaAutomatico,
                                   bool bLcExibeMsg);
    bool BuscaRevendaPadraoUsuarioWeb(const std::string& EmpresaAutomatico, const std::string& RevendaAutomatico,
                                      bool bLcExibeMsg, bool pVeskDMS, std::string& pMensagem);
    void VerificaDataEncerramento();
    void VerificaPolitica();
    void VerificaParametrosVeiculos();
    bool VerificaFordSEIS();
    bool NaoUsaContabilidade();
    std::string BuscaCnpjBase(const std::string& PCNPJ) const;
    bool VersaoBDValida();
    bool VerificaTrocaSenha();
    bool BuscaUsuarioAutenticacaoFederada(const std::string& email);
    void CarregaAutenticacaoFederada();
    kdt::TDateTime DataAtualBanco();
    // The maker's own tax id, besides GER_EMPRESA_DESENVOLVEDORA, that marks
    // an internal test database (a setting; empty by default).
    static void SetCnpjDesenvolvedora(std::string cnpj);
    static std::string CnpjDesenvolvedora();

    TMarca Get_Marca() const;
    bool Get_Marca(TMarca AMarca, TTipoMarca ATipoMarca) const;
    TTipoMarca Get_TipoMarca() const;
    bool Get_TipoMarca(TTipoMarca ATipoMarca) const;
    bool IsHyundai() const;
    std::string TabelaAGCO(TTipoTabela ATipoTabela) const;

    bool VeiculoValidaRevisaoSerieVW(const std::string& pChassi);
    bool PeriodoValidoRevisaoSerieVW(const std::string& pChassi, std::int32_t pPeriodo, kdt::TDateTime pdtSolicitacao);
    std::string RetornaMsgPeriodoInvalidoRevisaoSerieVW(const std::string& pChassi, std::int32_t pPeriodo);
    std::int32_t RetornaFaixaSolicitacaoRevisaoVW(std::int32_t pContato, std::int32_t pSolicitacao);

    // Waits one poll step at a time, at least once, while RetornoCallback is
    // not empty, for at most 30 steps.
    void VerificaCallBack();
    // Hands a record selection to the web client and waits for its result
    // (900,000 ms at most); the result's JSON text, or "" without an answer.
    std::string ExecutaSelRegistro(const TPropriedadesSelResgistro& pParametrosSelRegistro);
    // The wait step of the web-client exchange (1,000 ms by default).
    static void SetPassoEsperaWeb(std::int32_t milissegundos);
    static std::int32_t PassoEsperaWeb();

    void AtualizaMemoriaUsada(bool compheap);
    // Appends "date time: text" to "logprint.txt" of the home folder.
    void LogPrint(const std::string& ErrorMsg);
    void AtualizaAplicacaoServer() {}
    std::string VerificaDiretorioWeb();

private:
    // Message of the login-time operations, by the reporting rule.
    void ReportaMensagem(const std::string& texto, TMsgDlgType tipo, bool pVeskDMS, std::string& pMensagem);
    kdt::TDateTime DataBaseRevisaoVW(const std::string& pChassi);

public:
    // ==== end of login-time loading, brand helpers and web-client exchange ==

    // --- process-wide settings -------------------------------------------
    // Folder of tessal.ini and logeis.txt (default: the executable's folder).
    static void SetHomeFolder(std::string folder);
    static std::string HomeFolder();
    // Initial SenhadoBanco of every new object (default "torvaquelim").
    static void SetDefaultDatabasePassword(std::string password);
    static std::string DefaultDatabasePassword();

private:
    bool LeParametroSN(const std::string& nome, const std::string& sql);
    std::string ChaveSessao(bool comUsuarioEMarca) const;

#define DMS_PROP(T, N, D) DMS_CPPTYPE_##T f##N{};
#include "dms/aplicacao_properties.def"

    std::vector<std::string> fMarcaCherry;
    std::vector<std::string> fMarcaHyundai;
    // Cached answer of NaoUsaContabilidade.
    bool fNaoUsaContabilidadeLido = false;
    bool fNaoUsaContabilidade = false;
    TUsuarioAutenticacaoFederada fUsuarioAutenticacaoFederada;

    std::string fMensagemWebService;
    bool fAguardandoCallback = false;
    std::string fRetornoCallback;
    std::int32_t fPilhaCallback = 0;
    std::shared_ptr<TMensagemWebPergunta> fMensagemPergunta;
    std::shared_ptr<TMensagemWebConfirmacao> fMensagemWebConfirmacao;

    void ReportaErroAbertura(const std::string& file, const ConfigReadOptions& options,
                             bool interactive) const;
    void LeLinhaConexao(const std::string& line);
};

}  // namespace dms
