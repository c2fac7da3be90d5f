/*
 * Keeps the process-wide settings and hooks that sessions share, builds a session with its
 * defaults and reaches its parameters by name at run time. The list in aplicacao_properties.def is
 * expanded twice: in the constructor, to send each default through its writer, and in the property
 * table, to make typed getters and setters. Access by name finds the table entry, checks the
 * value's type and calls the same writers, so their effects on the port, the active users, the
 * brand flag and the export folder happen on that path too. Construction already consults the
 * hooks, so install them before making the first session.
 */
#include "dms/aplicacao.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include <kdt/log.h>
#include <kdt/strings.h>

#include "dms/aplicacao_hooks.h"
#include "dms/aplicacao_properties.h"
#include "dms/diretorio_exportacao.h"
#include "dms/parametro_cache.h"

namespace dms {

// --- hooks -----------------------------------------------------------------

namespace {

AplicacaoHooks& NoOpHooks() {
    static AplicacaoHooks hooks;
    return hooks;
}

// Not owned: whoever installs the hooks must keep them alive while sessions can still call them.
std::atomic<AplicacaoHooks*> gHooks{nullptr};

// One mutex guards all the fields. Readers return copies, so no caller holds a reference into the
// struct after the lock is released.
struct ProcessSettings {
    std::mutex mutex;
    std::optional<std::string> homeFolder;  // unset: the executable's folder
    std::string defaultDatabasePassword = "torvaquelim";
    std::string cnpjDesenvolvedora;  // the maker's own tax id
};

// Built on first use, so a static object in another source file can call it during start-up.
ProcessSettings& Settings() {
    static ProcessSettings settings;
    return settings;
}

// Keeps empty items and trims nothing: "a,,b" gives three items and an empty text gives one empty
// item.
std::vector<std::string> SplitComma(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        items.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                               : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return items;
}

}  // namespace

// Passing nullptr goes back to the no-op hooks.
void SetAplicacaoHooks(AplicacaoHooks* hooks) { gHooks.store(hooks); }

AplicacaoHooks& GetAplicacaoHooks() {
    AplicacaoHooks* hooks = gHooks.load();
    return hooks ? *hooks : NoOpHooks();
}

// --- process-wide settings ---------------------------------------------------

void TAplicacao::SetHomeFolder(std::string folder) {
    std::lock_guard lock(Settings().mutex);
    Settings().homeFolder = std::move(folder);
}

std::string TAplicacao::HomeFolder() {
    {
        std::lock_guard lock(Settings().mutex);
        // A folder set to empty text still counts as set and is returned; only an unset one falls
        // through to the executable's folder, which is looked up after the lock is released.
        if (Settings().homeFolder) return *Settings().homeFolder;
    }
    return kdt::ExecutableFolder();
}

void TAplicacao::SetDefaultDatabasePassword(std::string password) {
    std::lock_guard lock(Settings().mutex);
    Settings().defaultDatabasePassword = std::move(password);
}

std::string TAplicacao::DefaultDatabasePassword() {
    std::lock_guard lock(Settings().mutex);
    return Settings().defaultDatabasePassword;
}

void TAplicacao::SetCnpjDesenvolvedora(std::string cnpj) {
    std::lock_guard lock(Settings().mutex);
    Settings().cnpjDesenvolvedora = std::move(cnpj);
}

std::string TAplicacao::CnpjDesenvolvedora() {
    std::lock_guard lock(Settings().mutex);
    return Settings().cnpjDesenvolvedora;
}

// The cache is shared, so this makes all sessions read their switches again, not just this one.
void TAplicacao::RelerParametros_GERProjeto() { ParametroCache::Instance().Clear(); }

// --- construction ------------------------------------------------------------

TAplicacao::TAplicacao() {
    // Every default goes through its writer.
#define DMS_PROP(T, N, D) Set##N(DMS_CPPTYPE_##T(D));
#include "dms/aplicacao_properties.def"

    fNaoUsaContabilidadeLido = false;
    fNaoUsaContabilidade = false;

    // The object made at start-up, before the server runs: the configuration
    // reader and the container choose the port afterwards.
    AplicacaoHooks& hooks = GetAplicacaoHooks();
    if (!hooks.ServerStarted()) hooks.SetTransportPortZero();

    // Left empty on purpose: the reader of ConexaoServidor.dat fills these two only while they are
    // empty.
    SetDesenvolvimento("");
    SetURLAzure("");

    fMarcaCherry = SplitComma("CHE,CH,CHER,CAOA");
    fMarcaHyundai = SplitComma("HYU,HYUN,HYD,HMB");

    // Each new session therefore starts with an empty switch cache, at the cost of emptying it for
    // the sessions already running.
    RelerParametros_GERProjeto();
}

TAplicacao::~TAplicacao() = default;

// --- writers and readers with effects ----------------------------------------

void TAplicacao::SetPorta(std::string v) {
    fPorta = std::move(v);
    // Empty and "0" both mean no port yet: the text is stored but the server is not told.
    if (fPorta.empty() || fPorta == "0") return;
    AplicacaoHooks& hooks = GetAplicacaoHooks();
    if (hooks.HasServerInterface() && !hooks.PortRecorded()) hooks.AcertaPorta(kdt::StrToInt(fPorta));
}

void TAplicacao::SetLoginUsuario(std::string v) {
    fLoginUsuario = std::move(v);
    // Clearing the login, as a default does, must not register an active user.
    if (fLoginUsuario.empty()) return;
    AplicacaoHooks& hooks = GetAplicacaoHooks();
    hooks.ActiveUsersRes(hooks.CurrentSessionId(), "A", 0, fLoginUsuario);
}

void TAplicacao::SetMarca(std::string v) {
    fMarca = std::move(v);
    // Uses the brand type as it stands at this call: VW with type "A" turns the flag on, VW with
    // type "C" turns it off, and AUDI turns it on whatever the type.
    SetTessalVW((fMarca == "VW" && fTipoMarca == "A") || fMarca == "AUDI");
}

void TAplicacao::SetTessalVW(bool v) {
    // The desktop program also switches its icon here when MostrarParametrosVW
    // is set; a headless server has no icon, so only the flag is kept.
    fTessalVW = v || fMarca == "AUDI";
}

void TAplicacao::SetDirArquivosExportacao(std::string v) {
    fDirArquivosExportacao = std::move(v);
    SetVarDiretorioExportacao(fDirArquivosExportacao);
}

std::string TAplicacao::APIVeskDMS() const {
    return fURL_API_VESK.empty() ? fAPIVeskDMS : fURL_API_VESK;
}

// --- run-time property table -------------------------------------------------

namespace {

// Position of the type's alternative inside PropertyValue, compared with index() before a write.
// DateTime shares the slot of Double, as both are held as a double. Keep it in step with the
// variant's order.
std::size_t IndexOf(PropertyType type) {
    switch (type) {
        case PropertyType::Integer: return 0;
        case PropertyType::Double:
        case PropertyType::DateTime: return 1;
        case PropertyType::Text: return 2;
        case PropertyType::Boolean: return 3;
        case PropertyType::Int64: return 4;
    }
    return 0;
}

const char* TypeName(PropertyType type) {
    switch (type) {
        case PropertyType::Integer: return "Integer";
        case PropertyType::Double: return "Double";
        case PropertyType::Text: return "Text";
        case PropertyType::Boolean: return "Boolean";
        case PropertyType::DateTime: return "DateTime";
        case PropertyType::Int64: return "Int64";
    }
    return "";
}

}  // namespace

const std::vector<PropertyInfo>& AplicacaoProperties() {
    // Built once and never changed afterwards, which keeps the entry pointers held by
    // FindAplicacaoProperty valid.
    static const std::vector<PropertyInfo> table = {
#define DMS_PROP(T, N, D)                                                                    \
    PropertyInfo{#N, PropertyType::T,                                                        \
                 []() -> PropertyValue { return PropertyValue(DMS_CPPTYPE_##T(D)); },        \
                 [](const TAplicacao& a) -> PropertyValue { return PropertyValue(a.N()); },  \
                 [](TAplicacao& a, const PropertyValue& v) {                                 \
                     a.Set##N(std::get<DMS_CPPTYPE_##T>(v));                                 \
                 }},
#include "dms/aplicacao_properties.def"
    };
    return table;
}

const PropertyInfo* FindAplicacaoProperty(std::string_view name) {
    // Keys are upper-cased here and in the lookup below, so names match in any letter case.
    static const std::unordered_map<std::string, const PropertyInfo*> byName = [] {
        std::unordered_map<std::string, const PropertyInfo*> map;
        for (const PropertyInfo& info : AplicacaoProperties()) map.emplace(kdt::UpperCase(info.name), &info);
        return map;
    }();
    auto it = byName.find(kdt::UpperCase(name));
    return it == byName.end() ? nullptr : it->second;
}

PropertyValue GetAplicacaoProperty(const TAplicacao& aplicacao, std::string_view name) {
    const PropertyInfo* info = FindAplicacaoProperty(name);
    if (!info) throw std::out_of_range("unknown session parameter: " + std::string(name));
    return info->get(aplicacao);
}

void SetAplicacaoProperty(TAplicacao& aplicacao, std::string_view name, const PropertyValue& value) {
    const PropertyInfo* info = FindAplicacaoProperty(name);
    if (!info) throw std::out_of_range("unknown session parameter: " + std::string(name));
    // Checked before the setter runs, because std::get there would throw without naming the
    // parameter. Nothing is converted: an integer given to a Double parameter has index 0 instead
    // of 1 and is refused.
    if (value.index() != IndexOf(info->type))
        throw std::invalid_argument("session parameter " + std::string(info->name) + " takes a " +
                                    TypeName(info->type) + " value");
    info->set(aplicacao, value);
}

}  // namespace dms
