// The vehicle-sales server module of each session: the providers of the
// vehicle registries the desktop client edits (colours, families, models,
// packages, options, appraisals, cost formulas, fees, subsidies, reservation
// and return types) and of the vehicle records, which accept only changes to
// existing rows.
//
// The frame lives in src/veiculo_server.cpp and the provider catalogue in
// src/provedores.cpp. The records' state codes are in dms/veiculo_estados.h.
#pragma once

#include <string>

#include "dms/ds_server_module.h"

namespace dms {

class TdmVeiculoServer : public ServerModuleOf<TdmVeiculoServer> {
public:
    TdmVeiculoServer();

    // The frame, providers and datasets of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // Closes the dataset of that name; a name that is no dataset of the
    // module does nothing.
    void FechaSds(const std::string& pNomeSds);

    // Binds every dataset that is not open to the session's connection as it
    // is now; open datasets stay as they are. The server methods call it
    // first.
    void ReconectaDatasets();

    // Provider requests: as the frame serves them, except that the vehicle
    // records refuse inserted and deleted rows.
    transport::Json Provider(const std::string& provider, const std::string& action,
                             const transport::Json& request) override;

    // Before each open: on SQL Server a statement with parameters keeps its
    // text and its bound values (nested selects too); one without is adapted
    // with its line feeds turned into blanks. Other kinds: always adapted.
    void sdsPadraoBeforeOpen(db::SQLDataSet& sds) override;
};

}  // namespace dms
