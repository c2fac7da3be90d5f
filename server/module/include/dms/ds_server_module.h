// The shape every business module shares. A module describes itself in a
// ModuleDescription (its frame, providers and work datasets); this base does
// the whole life cycle once: it leaves the construction lock, takes the
// session's parameters, binds every dataset to the session's connection with
// the shared handlers (dialect adaptation, statement store, key flags), takes
// the modules the description names, registers the module in its session and
// removes the registration when the module ends. It publishes the providers
// over the wire and answers FechaSds, CriadmServer and SetaConexao.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dms/db/provider.h"
#include "dms/db/query.h"
#include "dms/module_description.h"
#include "dms/session_slot.h"
#include "dms/transport/module.h"

namespace dms::db {
class Connection;
class SQLDataSet;
}  // namespace dms::db

namespace dms {

class TAplicacao;
class TdmConexaoServer;
class TdmGeralServer;
class TdmFuncoesGeraisServer;

// A component argument of a server method (a connection, the parameters
// object): it cannot cross the wire. Clients send null and the method works
// on the session's own objects.
struct Componente {};

// Where a streamed provider read's rows go: their text compressed as it
// comes, the compressor made at the first text (a read that never streams
// pays nothing for it).
class PacketCompressor final : public db::RowsTextSink {
public:
    void Write(std::string_view text) override;
    // What was compressed (an empty piece when nothing was written).
    transport::DeflatedPiece Finish();

private:
    std::optional<transport::DeflateWriter> writer_;
};

class TDSServerModule : public transport::ServerModule {
public:
    ~TDSServerModule() override;

    const ModuleDescription& Description() const { return description_; }

    // The creation handler: leaves the construction lock, then binds the
    // module to the calling session (SetaConexao). The module factory runs it
    // right after construction.
    void Create();

    // The module's datasets and providers.
    db::SQLDataSet& Sds(const std::string& name);
    db::SQLDataSet* FindSds(const std::string& name);
    db::DataSetProvider* FindProvider(const std::string& name);

    // Provider requests over the wire: getRecords, applyUpdates, execute.
    transport::Json Provider(const std::string& provider, const std::string& action,
                             const transport::Json& request) override;

    // Shared server methods.
    // Closes the dataset of that component name; an unknown name raises.
    void FechaSds(const std::string& pNomeSds);
    // Makes the session create the module (and records the session id where
    // the description says so).
    void CriadmServer();
    // Binds the module to the calling session; a later call only takes the
    // session's objects again. The argument is not used.
    void SetaConexao(const Componente& apl);

    std::shared_ptr<TAplicacao> Aplicacao;
    TdmConexaoServer* dmConexaoServer = nullptr;
    TdmGeralServer* dmGeralServer = nullptr;
    TdmFuncoesGeraisServer* dmFuncoesGeraisServer = nullptr;
    int iPvIDSessao = 0;  // recorded by CriadmServer

    // The session's database connection, set to the session's branch for the
    // dialect adapter: Db().Query(sql, {{"Empresa", e}}).Scalar<int>(),
    // Db().Execute(...) (dms/db/query.h). Raises DbError when the session has
    // no connection.
    db::Connection& Db();

    // Writes a failure to the server log (when linhaLog is not empty) and a
    // row of the session's error log GER_LOG_ERRO: user, the database's time,
    // the form, the error's message and the statement with runs of blanks
    // reduced (each cut to 4,000 characters), the text, company and branch.
    // Never raises: a failure of the logs themselves is ignored.
    void RegistraErro(const std::string& linhaLog, const std::string& formulario, const std::string& eMessage,
                      const std::string& sql, const std::string& mensagem) noexcept;

    // The designed statement kept for a dataset ("" when none).
    std::string cdsComandosdsFor(const std::string& sds) const;

    // The flags after open: every field {update}; each key {update, where,
    // key} (a missing one treated as the rule says); each never-written field
    // no flag (skipped when absent).
    static void sdsPadraoAfterOpen(db::SQLDataSet& sds);
    static void MarcaChaves(db::SQLDataSet& sds, const std::vector<std::string>& keys,
                            MissingKey missing = MissingKey::Skip, const std::vector<std::string>& neverWritten = {});

protected:
    explicit TDSServerModule(const ModuleDescription& description);

    // Hooks of the life cycle, in the order they run.
    // Before the construction lock is left.
    virtual void BeforeLeavingLock() {}
    // The connection the datasets are bound to: the session's.
    virtual db::Connection* SessionConnection();
    // Module-specific set-up, once the datasets are bound.
    virtual void OnBound() {}
    // Adds the module to its session's registry list (unless one is there).
    virtual void RegisterInSession() {}
    // What CriadmServer does besides recording the session.
    virtual void OnCriadmServer() {}

    // A dataset the module adds beside its description (before binding).
    db::SQLDataSet& DeclareDataSet(const std::string& name, const std::string& sql = {});

    // The shared dataset handlers.
    virtual void sdsPadraoBeforeOpen(db::SQLDataSet& sds);
    virtual void sdsPadraoAfterClose(db::SQLDataSet& sds);

    std::map<std::string, std::string> cdsComandosds;  // SDS -> COMANDO

private:
    void Bind();
    void TakeSessionModules();

    const ModuleDescription& description_;
    bool bound_ = false;
    std::vector<std::unique_ptr<db::SQLDataSet>> datasets_;
    std::vector<std::unique_ptr<db::DataSetProvider>> providers_;
};

// The typed half of the frame: the module's method table joined with the
// shared methods, its registration in the session, and the accessor other
// modules use. A module derives from ServerModuleOf<itself> and provides
//   static const ModuleDescription& Description();
//   static const transport::MethodTable& OwnMethods();
// The calling session's database connection as its connection module keeps
// it (nullptr without a connection module); the connection module defines it.
db::Connection* ConexaoDoModuloConexao();

template <class M>
class ServerModuleOf : public TDSServerModule {
public:
    ServerModuleOf() : TDSServerModule(M::Description()) {}
    ~ServerModuleOf() override {
        if (transport::Session* s = sessao_ ? SessionById(sessao_) : nullptr) {
            auto* entry = s->State().Find<RegistryEntry<M*>>();
            if (entry && entry->value == static_cast<M*>(this)) s->State().Remove<RegistryEntry<M*>>();
        }
    }

    const transport::MethodTable& Methods() const override {
        using transport::Method;
        static const transport::MethodTable shared{Method("FechaSds", &TDSServerModule::FechaSds),
                                                   Method("CriadmServer", &TDSServerModule::CriadmServer),
                                                   Method("SetaConexao", &TDSServerModule::SetaConexao)};
        static const transport::MethodTable table = transport::MethodTable::Join({&M::OwnMethods(), &shared});
        return table;
    }

    // The calling session's registered instance, or nullptr; never raises.
    static M* OfSession() noexcept {
        try {
            transport::Session* s = transport::CurrentSession();
            auto* entry = s ? s->State().Find<RegistryEntry<M*>>() : nullptr;
            return entry ? entry->value : nullptr;
        } catch (...) {
            return nullptr;
        }
    }

protected:
    void RegisterInSession() override {
        if (Description().registeredUnder.empty()) return;
        transport::Session* s = transport::CurrentSession();
        if (s && SessionSlot<M*>{}.Add(s->Id(), static_cast<M*>(this))) sessao_ = s->Id();
    }

private:
    int sessao_ = 0;  // the session it is registered in
};

}  // namespace dms

namespace dms::transport::detail {
template <>
struct Slot<dms::Componente> {
    dms::Componente value;
    dms::Componente& Get() { return value; }
    bool Decode(const Json& j, bool) { return j.is_null(); }
    Json Encode() const { return nullptr; }
    static constexpr const char* Kind() { return "TComponent"; }
};
}  // namespace dms::transport::detail
