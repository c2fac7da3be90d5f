// The DANFE of an NF-e as a base64 PDF. This server has no DANFE renderer
// yet: the call fails, and the emission stores its outcome without a DANFE.
#include <stdexcept>
#include <string>

#include "dms/nota_fiscal_eletronica_server.h"

namespace dms {

void TdmNotaFiscalEletronicaServer::GeraDanfeBase64(int, int, const std::string&, const std::string&,
                                                     std::string& PPdf) {
    PPdf.clear();
    throw std::runtime_error("DANFE não disponível: o gerador de DANFE não está instalado neste servidor.");
}

}  // namespace dms
