// The published NF-e methods of the general-functions module.
#include "dms/funcoes_gerais_server.h"

namespace dms {

// Builds the name-to-method table through which the module's NF-e operations are called by text.
// Each entry pairs a published name with a pointer to the member function of the same name, so a
// renamed method also changes what callers must send unless its text is kept.
const transport::MethodTable& TdmFuncoesGeraisServer::MetodosNfe() {
    using transport::Method;
    using M = TdmFuncoesGeraisServer;
    // Built once, on the first call, and kept until the process ends, so the returned reference
    // stays valid.
    static const transport::MethodTable table{
        Method("CarregaParamNfeRevenda", &M::CarregaParamNfeRevenda),
        Method("VerificaServidoNFeKDT", &M::VerificaServidoNFeKDT),
        Method("ConsultaNfe", &M::ConsultaNfe),
        Method("InutilizaNFE", &M::InutilizaNFE),
        Method("InutilizaNFEServer", &M::InutilizaNFEServer),
        Method("EventoNFe", &M::EventoNFe),
        Method("EventoAtorInteressado", &M::EventoAtorInteressado),
        Method("EventoCBSIBS", &M::EventoCBSIBS),
        Method("EventoECONF", &M::EventoECONF),
        Method("EventoProrrogSuspICMS", &M::EventoProrrogSuspICMS),
        Method("CartaCorrecaoNFe", &M::CartaCorrecaoNFe),
        Method("CancelaNFe", &M::CancelaNFe),
        Method("CriaImprimeDanfe", &M::CriaImprimeDanfe),
        Method("IniciaVendaSatQex", &M::IniciaVendaSatQex),
        Method("ConciliarCFeMFE", &M::ConciliarCFeMFE),
        Method("VerificaCertificados", &M::VerificaCertificados),
    };
    return table;
}

}  // namespace dms
