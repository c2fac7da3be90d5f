#include "../integracao/integracao_comum.h"
#include "dms/integracao_financeira_server.h"

namespace dms {

void TdmIntegracaoFinanceiraServer::IntegraDevolucao(int, int, transport::Callback* cbPfMensagem, char,
                                                     const std::string&, int, int) {
    Erro = true;
    MensagemErroCliente(cbPfMensagem,
                        "Devolução financeira contra a operação de origem não disponível neste servidor.");
}

bool TdmIntegracaoFinanceiraServer::CarregaTitulosAdiantamentoProposta(int, int, int) { return false; }

}  // namespace dms
