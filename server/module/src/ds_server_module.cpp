#include "dms/ds_server_module.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/lista_unit_datasnap.h"
#include "kdt/compat_banco.h"
#include "kdt/strings.h"

namespace dms {

TDSServerModule::~TDSServerModule() {
    for (auto& sds : datasets_) {
        try {
            if (sds->Active()) sds->Close();
        } catch (...) {
        }
    }
}

db::SQLDataSet* TDSServerModule::FindSds(const std::string& name) {
    const std::string wanted = kdt::UpperCase(name);
    for (auto& sds : datasets_) {
        if (kdt::UpperCase(sds->Name()) == wanted) return sds.get();
    }
    return nullptr;
}

db::SQLDataSet& TDSServerModule::Sds(const std::string& name) {
    if (auto* sds = FindSds(name)) return *sds;
    throw db::DbError(fmt::format("Dataset {} não encontrado.", name));
}

db::DataSetProvider* TDSServerModule::FindProvider(const std::string& name) {
    const std::string wanted = kdt::UpperCase(name);
    for (auto& p : providers_) {
        if (kdt::UpperCase(p->Name()) == wanted) return p.get();
    }
    return nullptr;
}

void TDSServerModule::DeclareDataSets(const std::vector<DataSetDecl>& datasets) {
    for (const auto& d : datasets) {
        auto sds = std::make_unique<db::SQLDataSet>(d.name);
        if (!d.sql.empty()) sds->SetCommandText(d.sql);
        datasets_.push_back(std::move(sds));
    }
}

void TDSServerModule::DeclareProviders(std::vector<ProviderDecl> providers) {
    for (auto& p : providers) {
        db::SQLDataSet& sds = Sds(p.dataset);
        if (!p.keyFields.empty()) providerKeys_[kdt::UpperCase(p.dataset)] = p.keyFields;
        providers_.push_back(std::make_unique<db::DataSetProvider>(p.name, &sds, std::move(p.options)));
    }
}

void TDSServerModule::BindToSession(db::Connection* connection) {
    if (!Aplicacao) Aplicacao = RetornaAplicacao();
    const std::string kind = Aplicacao ? Aplicacao->BancoDados() : std::string();
    const int branch = Aplicacao ? Aplicacao->Revenda() : 0;
    for (auto& sds : datasets_) {
        db::SQLDataSet* raw = sds.get();
        if (!raw->HasBeforeOpen()) raw->SetBeforeOpen([this](db::SQLDataSet& s) { sdsPadraoBeforeOpen(s); });
        if (usaComandosds_ && !raw->HasAfterClose())
            raw->SetAfterClose([this](db::SQLDataSet& s) { sdsPadraoAfterClose(s); });
        auto keys = providerKeys_.find(kdt::UpperCase(raw->Name()));
        if (keys != providerKeys_.end() && !raw->HasAfterOpen()) {
            std::vector<std::string> k = keys->second;
            raw->SetAfterOpen([k](db::SQLDataSet& s) { MarcaChaves(s, k); });
        }
        raw->SetConnection(connection);
        if (raw->CommandText().find(':') != std::string::npos) {
            raw->SetCommandText(kdt::CompatBanco(raw->CommandText(), kind, branch, true));
        }
    }
}

void TDSServerModule::sdsPadraoBeforeOpen(db::SQLDataSet& sds) {
    const std::string kind = Aplicacao ? Aplicacao->BancoDados() : std::string();
    const int branch = Aplicacao ? Aplicacao->Revenda() : 0;
    if (kind != "SQLSERVER") {
        sds.SetCommandText(kdt::CompatBanco(sds.CommandText(), kind, branch, false));
        return;
    }
    const std::string text = sds.CommandText();
    const std::size_t params = sds.Params().Count();
    if (usaComandosds_ && params > 0 && kdt::Length(text) < 20000) cdsComandosds[sds.Name()] = text;
    std::string copy = kdt::SubstituiStr(text, "\n", " ") + " ";
    bool nested = false;
    const std::string upper = kdt::UpperCase(copy);
    if (auto first = upper.find("SELECT"); first != std::string::npos) {
        nested = upper.find("SELECT", first + 6) != std::string::npos;
    }
    bool anyValue = false;
    for (std::size_t i = 0; i < params; ++i) anyValue = anyValue || !sds.Params()[i].AsString().empty();
    // Parameters stay bound in every case: their values never go into the text.
    if (params == 0 || (nested && anyValue)) {
        sds.SetCommandText(kdt::Trim(kdt::CompatBanco(copy, kind, branch, false)));
    }
}

void TDSServerModule::sdsPadraoAfterClose(db::SQLDataSet& sds) {
    auto it = cdsComandosds.find(sds.Name());
    if (it != cdsComandosds.end()) sds.SetCommandText(it->second);
}

void TDSServerModule::sdsPadraoAfterOpen(db::SQLDataSet& sds) {
    for (std::size_t i = 0; i < sds.FieldCount(); ++i) sds.FieldByIndex(i).SetProviderFlags(db::pfInUpdate);
}

void TDSServerModule::MarcaChaves(db::SQLDataSet& sds, const std::vector<std::string>& keys) {
    sdsPadraoAfterOpen(sds);
    for (const auto& k : keys) {
        if (db::Field* f = sds.FindField(k)) f->SetProviderFlags(db::pfInUpdate | db::pfInWhere | db::pfInKey);
    }
}

void TDSServerModule::FechaSds(const std::string& pNomeSds) {
    db::SQLDataSet* sds = FindSds(pNomeSds);
    if (!sds) throw db::DbError(fmt::format("Dataset {} não encontrado no módulo.", pNomeSds));
    if (sds->Active()) sds->Close();
}

void TDSServerModule::CriadmServer() {}

transport::Json TDSServerModule::Provider(const std::string& provider, const std::string& action,
                                          const transport::Json& request) {
    db::DataSetProvider* p = FindProvider(provider);
    if (!p) throw transport::ProviderError(fmt::format("Provider {} não encontrado.", provider));
    const transport::Json params = request.value("params", transport::Json::object());
    if (!params.is_object()) throw transport::ParamsError("Campo \"params\" deve ser um objeto.");
    if (action == "getRecords") {
        std::optional<std::string> command;
        if (auto it = request.find("commandText"); it != request.end() && !it->is_null()) {
            if (!it->is_string()) throw transport::ParamsError("Campo \"commandText\" deve ser texto.");
            command = it->get<std::string>();
        }
        // The packet is written straight to text.
        return transport::Json{{"$raw", "{\"packet\":" + p->GetRecordsText(params, command) + "}"}};
    }
    if (action == "applyUpdates") {
        auto delta = request.find("delta");
        if (delta == request.end() || !delta->is_object()) throw transport::ParamsError("Campo \"delta\" ausente.");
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
