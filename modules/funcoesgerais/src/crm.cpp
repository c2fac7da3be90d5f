// The method table of the customer-care family: visit planning, the
// periodic-maintenance schedule and the CRM look-ups and calendar routines.
#include "dms/funcoes_gerais_server.h"

namespace dms {

// Binds the text names of the customer-care calls to the member functions that serve them, so a
// dispatcher can find a method by name and call it through its pointer. Each entry stands alone:
// the string is the name offered to callers, the pointer is the code that runs, and the two have
// to be changed together when a method is renamed.
const transport::MethodTable& TdmFuncoesGeraisServer::MetodosCRM() {
    using transport::Method;
    using M = TdmFuncoesGeraisServer;
    // A function-local static is built once, on the first call, and C++ makes that first
    // construction thread-safe; later calls skip it.
    static const transport::MethodTable table{
        Method("ObtemTamanhoFrota", &M::ObtemTamanhoFrota),
        Method("ObtemPropensaoCompra", &M::ObtemPropensaoCompra),
        Method("ObtemQtdDiasProximaVisita", &M::ObtemQtdDiasProximaVisita),
        Method("BuscaTipoFamilia", &M::BuscaTipoFamilia),
        Method("ExisteInteresse", &M::ExisteInteresse),
        Method("ExisteProvidencia", &M::ExisteProvidencia),
        Method("AjustaVisitas", &M::AjustaVisitas),
        Method("CalculaPeriodicos", &M::CalculaPeriodicos),
        Method("AtualizaTipoRevisaoContatos", &M::AtualizaTipoRevisaoContatos),
        Method("KmValida", &M::KmValida),
        Method("ProximoDiaUtil", &M::ProximoDiaUtil),
        Method("DiaMeioExpediente", &M::DiaMeioExpediente),
        Method("VerificaContatos", &M::VerificaContatos),
        Method("ExisteContatoLead", &M::ExisteContatoLead),
        Method("AtualizaClienteBolsao", &M::AtualizaClienteBolsao),
        Method("PesquisaContatosFordFacil", &M::PesquisaContatosFordFacil),
    };
    // The reference stays valid after the return because the table is static, not a local of this
    // call.
    return table;
}

}  // namespace dms
