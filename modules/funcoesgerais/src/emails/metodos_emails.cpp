// Server methods of the general-functions module: automatic e-mails.
#include "dms/funcoes_gerais_server.h"

namespace dms {

// OwnMethods joins this table with those of the other method families, so an e-mail method left
// out of the list is absent from the joined table too.
const transport::MethodTable& TdmFuncoesGeraisServer::MetodosEmailsAutomaticos() {
    using transport::Method;
    using M = TdmFuncoesGeraisServer;
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const transport::MethodTable table{
        Method("EnviaEmailGenerico", &M::EnviaEmailGenerico),
        Method("EnviaEmails", &M::EnviaEmails),
        Method("EnviaEmailsNFSe", &M::EnviaEmailsNFSe),
        Method("EnviaEmailsLocacao", &M::EnviaEmailsLocacao),
        Method("EnviaEmailPagar", &M::EnviaEmailPagar),
        Method("EnviaEmailsarmazenagem", &M::EnviaEmailsarmazenagem),
        Method("EnviaEmailsTitulosReceber", &M::EnviaEmailsTitulosReceber),
        Method("PreparaEmailarmazenagem", &M::PreparaEmailarmazenagem),
        Method("PreparaEmailTitulosReceber", &M::PreparaEmailTitulosReceber),
        Method("ValidaDadosLinkBoleto", &M::ValidaDadosLinkBoleto),
    };
    return table;
}

}  // namespace dms
