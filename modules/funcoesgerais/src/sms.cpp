// The server methods of the SMS family and of the special-customer
// classification (sms_eventos.cpp, classificacao_cliente.cpp).
#include "dms/funcoes_gerais_server.h"

namespace dms {

// The table is a local static, built on the first call and shared by reference afterwards. Each
// entry ties a name string to a member pointer. Renaming a method in C++ leaves its string
// untouched, so a new or renamed method has to be kept in step here by hand.
const transport::MethodTable& TdmFuncoesGeraisServer::MetodosSMS() {
    using transport::Method;
    using M = TdmFuncoesGeraisServer;
    static const transport::MethodTable table{
        Method("SMSCliente", &M::SMSCliente),
        Method("SMSConfigurado", &M::SMSConfigurado),
        Method("GeraContatoSMS", &M::GeraContatoSMS),
        Method("GravaProvidenciaEmail", &M::GravaProvidenciaEmail),
        Method("GravaProvidenciaSMS", &M::GravaProvidenciaSMS),
        Method("SetSQLsdsEnviaSMS", &M::SetSQLsdsEnviaSMS),
        Method("EnviaSMS", &M::EnviaSMS),
        Method("EnviaSMSProvidencia", &M::EnviaSMSProvidencia),
        Method("ClassificaCliente", &M::ClassificaCliente),
        Method("TestaParametroClassificacao", &M::TestaParametroClassificacao),
        Method("BuscaNroRevisoes", &M::BuscaNroRevisoes),
    };
    return table;
}

}  // namespace dms
