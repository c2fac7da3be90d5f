/*
 * Runs the life cycle and the wire requests that server modules have in common. The constructor
 * builds datasets and providers from the description; Create then releases the construction lock
 * and calls SetaConexao, which takes the session's objects and, the first time, binds the datasets
 * and registers the module. After that, opening a dataset passes through the before-open handler,
 * which adapts its SQL to the session's database, and through the key handler, which sets the
 * field flags used when changes are applied. Provider answers clients by looking up a provider by
 * name and running the requested action on it.
 */
#include "dms/ds_server_module.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/aplicacao_hooks.h"
#include "dms/transport/construction_lock.h"
#include "kdt/compat_banco.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

std::string DataSetOf(const ProviderRow& row) {
    if (!row.dataset.empty()) return row.dataset;
    // Swaps the three-character prefix: "dspCategoria" gives "sdsCategoria". The prefix is not
    // checked, and a name shorter than three characters makes substr throw.
    return "sds" + row.provider.substr(3);
}

namespace {

// Turns the row's bit mask into separate options: 5 (1 + 4) allows the client's statement and
// finds rows by key alone, without quoted names. Without kWhereKeyOnly the update mode keeps the
// default of ProviderOptions.
db::ProviderOptions OptionsOf(const ProviderRow& row) {
    db::ProviderOptions o;
    o.allowCommandText = (row.options & kClientStatement) != 0;
    o.quotedNames = (row.options & kQuotedNames) != 0;
    if (row.options & kWhereKeyOnly) o.updateMode = db::UpdateMode::WhereKeyOnly;
    o.tableName = row.tableName;
    return o;
}

// The adapter's answer for (text, kind, branch, false), remembered by the
// dataset's connection when it is of that kind.
std::string Adaptado(db::SQLDataSet& sds, const std::string& text, const std::string& kind, int branch) {
    db::Connection* c = sds.GetConnection();
    if (c && c->Kind() == kind) {
        // Adapt receives only the text, so the branch must be set on the connection first. It
        // stays set afterwards, which is why Db() sets the session's branch again on each call.
        c->SetBranch(branch);
        return c->Adapt(text);
    }
    return kdt::CompatBanco(text, kind, branch, false);
}

// Whether a second SELECT follows the first one, not beginning right where
// the first one ends (a nested select).
bool HasNestedSelect(const std::string& text) {
    const std::string upper = kdt::UpperCase(text);
    const auto first = upper.find("SELECT");
    if (first == std::string::npos) return false;
    // The search resumes after the six letters of the first SELECT. In "SELECT A FROM (SELECT B"
    // the first is at 0 and the second at 15, so the text counts as nested; a SELECT at exactly 6
    // would not.
    const auto second = upper.find("SELECT", first + 6);
    return second != std::string::npos && second != first + 6;
}

}  // namespace

TDSServerModule::TDSServerModule(const ModuleDescription& description) : description_(description) {
    // Work datasets come first so that a provider row may name one of them. Rows naming the same
    // dataset share it, and the statement of a row whose dataset already exists is not used.
    // Providers keep plain pointers to datasets, which stay valid as datasets_ grows because each
    // dataset is held by its own unique_ptr.
    for (const auto& d : description_.dataSets) DeclareDataSet(d.name, d.sql);
    for (const auto& row : description_.providers) {
        const std::string dsName = DataSetOf(row);
        db::SQLDataSet* sds = FindSds(dsName);
        if (!sds) sds = &DeclareDataSet(dsName, row.sql);
        providers_.push_back(std::make_unique<db::DataSetProvider>(row.provider, sds, OptionsOf(row)));
        // The key handler of the dataset: the first row that names keys or
        // never-written fields gives it.
        if ((!row.keys.empty() || !row.neverWritten.empty()) && !sds->HasAfterOpen()) {
            // The lists are copied into the handler, and MarcaChaves is static, so the handler
            // does not depend on the module object.
            sds->SetAfterOpen([keys = row.keys, missing = row.missingKey, never = row.neverWritten](db::SQLDataSet& s) {
                MarcaChaves(s, keys, missing, never);
            });
        }
    }
}

TDSServerModule::~TDSServerModule() {
    if (description_.onDestroy != OnDestroy::CloseDataSets) return;
    for (auto& sds : datasets_) {
        // An exception must not leave a destructor, and a try for each dataset lets the remaining
        // ones close after one fails. The derived part is already gone here, so virtual handlers
        // resolve to this class's versions.
        try {
            if (sds->Active()) sds->Close();
        } catch (...) {
        }
    }
}

db::SQLDataSet& TDSServerModule::DeclareDataSet(const std::string& name, const std::string& sql) {
    auto sds = std::make_unique<db::SQLDataSet>(name);
    if (!sql.empty()) sds->SetCommandText(sql);
    datasets_.push_back(std::move(sds));
    return *datasets_.back();
}

db::SQLDataSet* TDSServerModule::FindSds(const std::string& name) {
    for (auto& sds : datasets_) {
        if (kdt::SameText(sds->Name(), name)) return sds.get();
    }
    return nullptr;
}

db::SQLDataSet& TDSServerModule::Sds(const std::string& name) {
    if (auto* sds = FindSds(name)) return *sds;
    throw db::DbError(fmt::format("Dataset {} não encontrado.", name));
}

db::DataSetProvider* TDSServerModule::FindProvider(const std::string& name) {
    for (auto& p : providers_) {
        if (kdt::SameText(p->Name(), name)) return p.get();
    }
    return nullptr;
}

std::string TDSServerModule::cdsComandosdsFor(const std::string& sds) const {
    // The lookup is case-sensitive, unlike FindSds: the name must be spelled as the dataset's own
    // Name().
    auto it = cdsComandosds.find(sds);
    return it == cdsComandosds.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------------------
// Life cycle.

void TDSServerModule::Create() {
    // This work is outside the constructor because virtual hooks called there would not reach the
    // derived class. Whatever needs the construction lock belongs in BeforeLeavingLock; binding,
    // OnBound and RegisterInSession run after its release.
    BeforeLeavingLock();
    transport::ConstructionLock::Instance().ReleaseCurrent();
    SetaConexao(Componente{});
}

void TDSServerModule::SetaConexao(const Componente&) {
    // Aplicacao is taken before Bind, which reads the database kind and branch from it. bound_ is
    // set only once Bind returns, so a Bind that throws is tried again by the next call. Later
    // calls refresh the session's objects but leave the datasets on the connection they were
    // given.
    Aplicacao = RetornaAplicacao();
    TakeSessionModules();
    if (bound_) return;
    Bind();
    bound_ = true;
    OnBound();
    RegisterInSession();
}

void TDSServerModule::TakeSessionModules() {
    // A module the description does not ask for is not looked up, and its pointer stays null. A
    // value of 5 (1 + 4) takes the general services and the connection but not the general
    // functions.
    const unsigned takes = description_.takesAtCreation;
    if (takes & kTakesConnection) dmConexaoServer = RetornadmConexaoServer();
    if (takes & kTakesGeneralServices) dmGeralServer = RetornaDoRegistro(&TListaUnitDatasnap::ListofdmGeralServer);
    if (takes & kTakesGeneralFunctions)
        dmFuncoesGeraisServer = RetornaDoRegistro(&TListaUnitDatasnap::ListofdmFuncoesGeraisServer);
}

db::Connection* TDSServerModule::SessionConnection() { return ConexaoDoModuloConexao(); }

namespace {
// Runs of blanks (line breaks too) reduced to one.
std::string SemEspacosRepetidos(const std::string& texto) {
    std::string out;
    out.reserve(texto.size());
    for (char c : texto) {
        const bool branco = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        // A blank is dropped when the output already ends in one, so "a \n\t b" becomes "a b". A
        // run at the start of the text still leaves one blank.
        if (branco && !out.empty() && out.back() == ' ') continue;
        out += branco ? ' ' : c;
    }
    return out;
}
}  // namespace

void TDSServerModule::RegistraErro(const std::string& linhaLog, const std::string& formulario,
                                   const std::string& eMessage, const std::string& sql,
                                   const std::string& mensagem) noexcept {
    try {
        if (!linhaLog.empty())
            GetAplicacaoHooks().WriteLogLine(kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", kdt::Now()) + " " +
                                             SemEspacosRepetidos(linhaLog));
    } catch (...) {
    }
    // Kept apart from the log line above, so that a failure to write the line does not lose the
    // database row. The server's own clock serves when the database's time cannot be read, and a
    // missing Aplicacao gives 0 for user, company and branch.
    try {
        double quando = kdt::Now();
        try {
            if (Aplicacao) quando = Aplicacao->DataHora(true, false);
        } catch (...) {
        }
        Db().Execute(
            "insert into GER_LOG_ERRO (USUARIO, DTA_ERRO, FORMULARIO, EMESSAGE, SQL, MENSAGEM, EMPRESA, REVENDA, "
            "VESK_DMS) values (:Usuario, :DtaErro, :Formulario, :EMessage, :Sql, :Mensagem, :Empresa, :Revenda, 'N')",
            {{"Usuario", Aplicacao ? Aplicacao->Usuario() : 0},
             {"DtaErro", db::Value::DateTime(quando)},
             {"Formulario", formulario},
             {"EMessage", kdt::Copy(eMessage, 1, 4000)},
             {"Sql", kdt::Copy(SemEspacosRepetidos(sql), 1, 4000)},
             {"Mensagem", mensagem},
             {"Empresa", Aplicacao ? Aplicacao->Empresa() : 0},
             {"Revenda", Aplicacao ? Aplicacao->Revenda() : 0}});
    } catch (...) {
        // A failure of the error log itself is ignored.
    }
}

db::Connection& TDSServerModule::Db() {
    db::Connection* connection = SessionConnection();
    if (!connection) throw db::DbError("A sessão não tem conexão com o banco de dados.");
    if (Aplicacao) connection->SetBranch(Aplicacao->Revenda());
    return *connection;
}

void TDSServerModule::Bind() {
    db::Connection* connection = SessionConnection();
    const std::string kind = Aplicacao ? Aplicacao->BancoDados() : std::string();
    const int branch = Aplicacao ? Aplicacao->Revenda() : 0;
    for (auto& sds : datasets_) {
        db::SQLDataSet* raw = sds.get();
        // Handlers already set on a dataset are kept; the shared ones only fill the gaps. A module
        // that wants its own must therefore set it before binding, for instance in its
        // constructor.
        if (!raw->HasBeforeOpen()) raw->SetBeforeOpen([this](db::SQLDataSet& s) { sdsPadraoBeforeOpen(s); });
        if (description_.statementStore && !raw->HasAfterClose())
            raw->SetAfterClose([this](db::SQLDataSet& s) { sdsPadraoAfterClose(s); });
        raw->SetConnection(connection);
        // A colon in the text is taken as the sign of parameters. On SQL Server the A forms
        // usually leave such statements alone at open, so this is their one adaptation, made with
        // the branch the session has at binding.
        if (description_.adaptsAtBinding && raw->CommandText().find(':') != std::string::npos) {
            raw->SetCommandText(kdt::CompatBanco(raw->CommandText(), kind, branch, true));
        }
    }
}

void TDSServerModule::CriadmServer() {
    if (description_.criadmRecordsSession) iPvIDSessao = RegistrySessionId();
    OnCriadmServer();
}

void TDSServerModule::FechaSds(const std::string& pNomeSds) {
    db::SQLDataSet* sds = FindSds(pNomeSds);
    if (!sds) throw db::DbError(fmt::format("Dataset {} não encontrado no módulo.", pNomeSds));
    if (sds->Active()) sds->Close();
}

// ---------------------------------------------------------------------------
// Shared dataset handlers.

void TDSServerModule::sdsPadraoBeforeOpen(db::SQLDataSet& sds) {
    const std::string kind = Aplicacao ? Aplicacao->BancoDados() : std::string();
    const int branch = description_.branch == AdapterBranch::One ? 1 : (Aplicacao ? Aplicacao->Revenda() : 0);
    const std::size_t params = sds.Params().Count();
    const BeforeOpenForm form = description_.beforeOpen;

    // Tested before the database kind, so this form leaves statements with parameters untouched on
    // every database.
    if (form == BeforeOpenForm::OnlyWithoutParameters) {
        if (params == 0) sds.SetCommandText(Adaptado(sds, sds.CommandText(), kind, branch));
        return;
    }
    // Without an Aplicacao the kind is empty and this path is taken too. The differences between
    // the A and B forms matter only on SQL Server.
    if (kind != "SQLSERVER") {
        sds.SetCommandText(Adaptado(sds, sds.CommandText(), kind, branch));
        return;
    }
    const std::string text = sds.CommandText();
    if (form == BeforeOpenForm::B) {
        sds.SetCommandText(Adaptado(sds, text, kind, branch));
        return;
    }
    if (form == BeforeOpenForm::BLineFeedsFirst) {
        sds.SetCommandText(Adaptado(sds, kdt::SubstituiStr(text, "\n", " "), kind, branch));
        return;
    }
    // Forms A: parameters stay bound in every case; their values never go
    // into the text.
    if (description_.statementStore && params > 0 && kdt::Length(text) < 20000) cdsComandosds[sds.Name()] = text;
    const std::string copy =
        form == BeforeOpenForm::ANoLineFeedReplacement ? text + " " : kdt::SubstituiStr(text, "\n", " ") + " ";
    bool nested = HasNestedSelect(copy);
    // With parameters that are all empty, nested becomes false and the statement stays as bound at
    // creation. A statement without parameters is adapted regardless, through the params == 0 test
    // below.
    if (nested && form == BeforeOpenForm::AWhenValued) {
        bool anyValue = false;
        for (std::size_t i = 0; i < params && !anyValue; ++i) anyValue = !sds.Params()[i].AsString().empty();
        nested = anyValue;
    }
    if (params == 0 || nested) sds.SetCommandText(kdt::Trim(Adaptado(sds, copy, kind, branch)));
}

void TDSServerModule::sdsPadraoAfterClose(db::SQLDataSet& sds) {
    // Puts back the text saved before adaptation, so the next open starts from it and not from an
    // already adapted one. Datasets without a saved text, such as those without parameters, keep
    // their current statement.
    auto it = cdsComandosds.find(sds.Name());
    if (it != cdsComandosds.end()) sds.SetCommandText(it->second);
}

void TDSServerModule::sdsPadraoAfterOpen(db::SQLDataSet& sds) {
    for (std::size_t i = 0; i < sds.FieldCount(); ++i) sds.FieldByIndex(i).SetProviderFlags(db::pfInUpdate);
}

void TDSServerModule::MarcaChaves(db::SQLDataSet& sds, const std::vector<std::string>& keys, MissingKey missing,
                                  const std::vector<std::string>& neverWritten) {
    // The order decides the result: all fields first become update-only, then keys gain their
    // flags, and never-written fields are cleared last, so a name in both lists ends with no flag.
    sdsPadraoAfterOpen(sds);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // With LastOptional and three keys, only i = 2 satisfies i + 1 == 3 and may be missing;
        // keys 0 and 1 go through FieldByName, which fails the open when the field is absent.
        const bool optional =
            missing == MissingKey::Skip || (missing == MissingKey::LastOptional && i + 1 == keys.size());
        db::Field* f = optional ? sds.FindField(keys[i]) : &sds.FieldByName(keys[i]);
        if (f) f->SetProviderFlags(db::pfInUpdate | db::pfInWhere | db::pfInKey);
    }
    for (const auto& name : neverWritten) {
        if (db::Field* f = sds.FindField(name)) f->SetProviderFlags(0);
    }
}

// ---------------------------------------------------------------------------
void PacketCompressor::Write(std::string_view text) {
    if (!writer_) writer_.emplace();
    writer_->Write(text);
}

transport::DeflatedPiece PacketCompressor::Finish() {
    if (!writer_) writer_.emplace();
    return writer_->Finish();
}

transport::Json TDSServerModule::Provider(const std::string& provider, const std::string& action,
                                          const transport::Json& request) {
    db::DataSetProvider* p = FindProvider(provider);
    if (!p) throw transport::ProviderError(fmt::format("Provider {} não encontrado.", provider));
    // An absent "params" counts as an empty object, but an explicit null is present and not an
    // object, so it is refused.
    const transport::Json params = request.value("params", transport::Json::object());
    if (!params.is_object()) throw transport::ParamsError("Campo \"params\" deve ser um objeto.");
    if (action == "getRecords") {
        std::optional<std::string> command;
        if (auto it = request.find("commandText"); it != request.end() && !it->is_null()) {
            if (!it->is_string()) throw transport::ParamsError("Campo \"commandText\" deve ser texto.");
            command = it->get<std::string>();
        }
        // The packet is written straight to text, and that text moved into
        // the answer; a large read's rows are compressed while they are
        // fetched, so that little is left to do once the last one arrives.
        PacketCompressor compressor;
        db::PacketStream packet = p->GetRecordsStreamed(params, command, "{\"packet\":", compressor);
        // A streamed answer is cut inside the rows, so its tail closes the row array, the packet
        // and the outer object. An unstreamed packet is already complete and needs only the outer
        // brace, giving {"packet":...}.
        if (packet.rowsStreamed) return transport::DeflatedResult(std::move(packet.text), compressor.Finish(), "]}}");
        packet.text += '}';
        transport::Json raw = transport::Json::object();
        raw["$raw"] = std::move(packet.text);
        return raw;
    }
    if (action == "applyUpdates") {
        auto delta = request.find("delta");
        if (delta == request.end() || !delta->is_object()) throw transport::ParamsError("Campo \"delta\" ausente.");
        // Read as Json and checked before conversion, so that "3" or 2.5 is refused instead of
        // being silently converted. An absent value counts as -1.
        const auto maxErrors = request.value("maxErrors", transport::Json(-1));
        if (!maxErrors.is_number_integer()) throw transport::ParamsError("Campo \"maxErrors\" deve ser inteiro.");
        return p->ApplyUpdates(*delta, maxErrors.get<int>());
    }
    if (action == "execute") {
        return transport::Json{{"rowsAffected", p->Execute(params)}};
    }
    throw transport::ProviderError(fmt::format("Ação {} desconhecida do provider {}.", action, provider));
}

}  // namespace dms
