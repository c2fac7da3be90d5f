// Server methods of the CRM module: automaker leads, activities and revision selection.
#include "dms/cac_server.h"

namespace dms {

// The text is the name a method is registered under and the pointer is what it resolves to. The
// two are written separately, so renaming a C++ method does not change its registered name.
const transport::MethodTable& TdmCACServer::MetodosLeads() {
    using transport::Method;
    using M = TdmCACServer;
    // Built on the first call and kept until the program ends, which is why a reference can be
    // returned. C++ guarantees that concurrent first calls initialize it once.
    static const transport::MethodTable table{
        Method("AtualizaCRMFCA", &M::AtualizaCRMFCA),
        Method("VerificaStatusCRMFCA", &M::VerificaStatusCRMFCA),
        Method("IntegraCRMFCA", &M::IntegraCRMFCA),
        Method("IntegraWCDFCA", &M::IntegraWCDFCA),
        Method("VerificaIntegraCRMGM", &M::VerificaIntegraCRMGM),
        Method("ExisteIntegraCRMGM", &M::ExisteIntegraCRMGM),
        Method("VerificaLeadPecasGM", &M::VerificaLeadPecasGM),
        Method("BuscaMotivoCRMGM", &M::BuscaMotivoCRMGM),
        Method("IntegraCRMGM", &M::IntegraCRMGM),
        Method("IntegraLeadsFord", &M::IntegraLeadsFord),
        Method("BuscaIDLeadsFord", &M::BuscaIDLeadsFord),
        Method("AtualizaStatusLeadsFord", &M::AtualizaStatusLeadsFord),
        Method("AtualizaStatusProvidenciaHyundai", &M::AtualizaStatusProvidenciaHyundai),
        Method("PostCacAtividade", &M::PostCacAtividade),
        Method("IncluiPendenciasFicha", &M::IncluiPendenciasFicha),
        Method("SelecaoCliServ", &M::SelecaoCliServ),
    };
    return table;
}

}  // namespace dms
