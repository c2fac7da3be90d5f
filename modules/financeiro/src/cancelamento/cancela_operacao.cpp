#include "../integracao/integracao_comum.h"
#include "dms/integracao_financeira_server.h"

namespace dms {

void TdmIntegracaoFinanceiraServer::CancelaOperacao(int, int, int, const std::string&, char, double,
                                                    transport::Callback* cbPfMensagem, int) {
    Erro = true;
    MensagemErroCliente(cbPfMensagem, "Cancelamento financeiro da operação não disponível neste servidor.");
}

}  // namespace dms
