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

// Held for the question-and-answer exchange with a web client.
struct TMensagemWebPergunta;
struct TMensagemWebConfirmacao;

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
