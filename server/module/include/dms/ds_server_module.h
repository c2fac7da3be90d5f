// The shape every business module shares: it is built under the construction
// lock, binds its SQL datasets to the session's connection with the shared
// before-open handler (dialect adaptation), marks the key fields of its
// providers' datasets after open, publishes its providers over the wire, and
// answers FechaSds and CriadmServer.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dms/db/provider.h"
#include "dms/transport/module.h"

namespace dms::db {
class Connection;
class SQLDataSet;
}  // namespace dms::db

namespace dms {

class TAplicacao;

// A dataset of the module: component name and designed statement (empty when
// the client sends it).
struct DataSetDecl {
    std::string name;
    std::string sql;
};

// A provider of the module over one of its datasets. keyFields are marked
// updatable, part of the where clause and key after each open.
struct ProviderDecl {
    std::string name;
    std::string dataset;
    db::ProviderOptions options;
    std::vector<std::string> keyFields;
};

class TDSServerModule : public transport::ServerModule {
public:
    ~TDSServerModule() override;

    // The module's datasets and providers.
    db::SQLDataSet& Sds(const std::string& name);
    db::SQLDataSet* FindSds(const std::string& name);
    db::DataSetProvider* FindProvider(const std::string& name);

    // Provider requests over the wire: getRecords, applyUpdates, execute.
    transport::Json Provider(const std::string& provider, const std::string& action,
                             const transport::Json& request) override;

    // Closes the dataset of that component name; an unknown name raises.
    void FechaSds(const std::string& pNomeSds);
    // Makes the session create the module; nothing else.
    void CriadmServer();

    std::shared_ptr<TAplicacao> Aplicacao;

    // The designed statement kept for a dataset ("" when none).
    std::string cdsComandosdsFor(const std::string& sds) const {
        auto it = cdsComandosds.find(sds);
        return it == cdsComandosds.end() ? std::string() : it->second;
    }

protected:
    TDSServerModule() = default;

    // Declares the datasets and providers (in the module's constructor).
    void DeclareDataSets(const std::vector<DataSetDecl>& datasets);
    void DeclareProviders(std::vector<ProviderDecl> providers);
    // Binding to the session: the parameters object, and each dataset on the
    // connection with the shared handlers; a statement with parameters is
    // adapted to the database kind at once.
    void BindToSession(db::Connection* connection);
    // Keeps designed statements in cdsComandosds (SQL Server path).
    void UsaComandosds() { usaComandosds_ = true; }

    virtual void sdsPadraoBeforeOpen(db::SQLDataSet& sds);
    virtual void sdsPadraoAfterClose(db::SQLDataSet& sds);
    // Every field updatable only (not in the where clause, not key).
    static void sdsPadraoAfterOpen(db::SQLDataSet& sds);
    // sdsPadraoAfterOpen, then the named fields updatable, in where and key.
    static void MarcaChaves(db::SQLDataSet& sds, const std::vector<std::string>& keys);

    // The shared methods, to join into a module's table.
    template <class M>
    static transport::MethodTable PatternMethods() {
        return transport::MethodTable{transport::Method("FechaSds", &M::FechaSds),
                                      transport::Method("CriadmServer", &M::CriadmServer)};
    }

    std::map<std::string, std::string> cdsComandosds;  // SDS -> COMANDO

private:
    bool usaComandosds_ = false;
    std::vector<std::unique_ptr<db::SQLDataSet>> datasets_;
    std::vector<std::unique_ptr<db::DataSetProvider>> providers_;
    std::map<std::string, std::vector<std::string>> providerKeys_;  // dataset -> keys
};

}  // namespace dms
