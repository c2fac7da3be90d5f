// The CRM module of each session: customer-care contacts, measures and lead
// bookkeeping over the CRM business object (TddmCRMBD), which CriadmServer
// creates. Other modules reach the session's instance through
// RetornadmCACServer.
#pragma once

#include <memory>
#include <string>

#include "dms/ds_server_module.h"

namespace rzcrm01 {
class TddmCRMBD;
}

namespace dms {

class TdmCACServer : public ServerModuleOf<TdmCACServer> {
public:
    TdmCACServer();
    // Finalises and frees the CRM object; never raises.
    ~TdmCACServer() override;

    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // The CRM object for an operation that needs it. Raises std::runtime_error
    // when it is missing: CriadmServer has not run in the session, or the
    // creation failed (the message then carries that failure's reason).
    rzcrm01::TddmCRMBD& CRMBD();

    // Owned; made by CriadmServer (missing when that failed).
    std::unique_ptr<rzcrm01::TddmCRMBD> ddmCRMBDBPL;
    // Why the last creation of the CRM object failed ("" when it did not).
    std::string sPvErroCriacaoCRMBD;
    // The leads object exists and was initialised.
    bool inicializouVeskLeadsVW = false;

    // --- providers and work datasets (begin) ---
    // --- providers and work datasets (end) ---

    // --- contacts, replacement-period scheduling, measures and closing (begin) ---
    // --- contacts, replacement-period scheduling, measures and closing (end) ---

    // --- automaker leads, activities and revision selection (begin) ---
    // --- automaker leads, activities and revision selection (end) ---

private:
    // The method tables of the module's source files, joined by OwnMethods.
    static const transport::MethodTable& MetodosContatos();
    static const transport::MethodTable& MetodosLeads();

    // --- contacts, replacement-period scheduling, measures and closing, private (begin) ---
    // --- contacts, replacement-period scheduling, measures and closing, private (end) ---

    // --- automaker leads, activities and revision selection, private (begin) ---
    // --- automaker leads, activities and revision selection, private (end) ---

    // Creates the CRM object and initialises it with the session connection.
    void OnCriadmServer() override;
};

// The calling session's CRM module, or nullptr; creates none.
TdmCACServer* RetornadmCACServer();

}  // namespace dms
