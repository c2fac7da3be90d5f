// What the facade's suites share: the class name, the session with the
// facade created, and the facade of a session.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "dms/veiculo_compartilhado_server.h"

namespace fachada_teste {

inline constexpr const char* kFachada = "TdmVeiculoCompartilhadoServer";

class FachadaSuite : public dms::testing::ModuleSuite {
protected:
    // A session whose facade has its package object.
    static std::unique_ptr<dms::client::Client> ComFachada() { return Session({{kFachada}}); }

    static nlohmann::json Chama(dms::client::Client& c, const std::string& metodo, nlohmann::json params) {
        return Answer(c, kFachada, metodo, std::move(params));
    }

    // The facade the session's registry answers, read in the session.
    static dms::TdmVeiculoCompartilhadoServer* FachadaDa(int id) {
        dms::TdmVeiculoCompartilhadoServer* f = nullptr;
        InSession(id, [&] { f = dms::RetornadmVeiculoCompartilhadoServer(); });
        return f;
    }
};

}  // namespace fachada_teste
