#include "dms/cac_server.h"

#include <stdexcept>

#include "rzcrm01/ddm_crm_bd.h"

namespace dms {

const ModuleDescription& TdmCACServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmCACServer",
        .serverClass = "DSServerClassDMCAC",
        .registeredUnder = "ListofdmCACServer",
        .statementStore = false,
        .beforeOpen = BeforeOpenForm::A,
        .branch = AdapterBranch::Session,
        .adaptsAtBinding = true,
        .takesAtCreation = kTakesGeneralServices,
        .criadmRecordsSession = true,
        .onDestroy = OnDestroy::Nothing,
    };
    return description;
}

const transport::MethodTable& TdmCACServer::OwnMethods() {
    static const transport::MethodTable table = transport::MethodTable::Join({&MetodosContatos(), &MetodosLeads()});
    return table;
}

TdmCACServer::TdmCACServer() = default;

TdmCACServer::~TdmCACServer() {
    try {
        if (ddmCRMBDBPL) ddmCRMBDBPL->FinalizaDM();
    } catch (...) {
        // Destruction never raises.
    }
    ddmCRMBDBPL.reset();
}

// A failure leaves the object missing and its reason kept: the client is told
// nothing now, and the first operation that needs the object reports it.
// Running CriadmServer again tries once more; an object already made stays.
void TdmCACServer::OnCriadmServer() {
    inicializouVeskLeadsVW = false;
    if (ddmCRMBDBPL) return;
    try {
        auto objeto = std::make_unique<rzcrm01::TddmCRMBD>();
        objeto->InicializaDM(SessionConnection());
        ddmCRMBDBPL = std::move(objeto);
        sPvErroCriacaoCRMBD.clear();
    } catch (const std::exception& e) {
        sPvErroCriacaoCRMBD = e.what();
    } catch (...) {
        sPvErroCriacaoCRMBD = "erro desconhecido";
    }
}

rzcrm01::TddmCRMBD& TdmCACServer::CRMBD() {
    if (ddmCRMBDBPL) return *ddmCRMBDBPL;
    if (!sPvErroCriacaoCRMBD.empty())
        throw std::runtime_error("O objeto do CRM (TddmCRMBD) não pôde ser criado: " + sPvErroCriacaoCRMBD);
    throw std::runtime_error("O objeto do CRM (TddmCRMBD) não foi criado: execute CriadmServer nesta sessão.");
}

TdmCACServer* RetornadmCACServer() { return TdmCACServer::OfSession(); }

}  // namespace dms
