// The session's connection module.
#pragma once

#include <memory>

#include "dms/transport/module.h"

namespace dms {

class TAplicacao;

class TdmConexaoServer : public transport::ServerModule {
public:
    TdmConexaoServer();
    ~TdmConexaoServer() override;

    const transport::MethodTable& Methods() const override;

    // Forgets the session id's connection without closing it.
    void RemoveListaConexao(int iPfConexao);

private:
    std::shared_ptr<TAplicacao> Aplicacao;
};

}  // namespace dms
