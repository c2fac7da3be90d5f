// The general-services module of each session: numbering, database time,
// stock movement, messages, users and permissions, the working-day calendar
// and the other services every business module calls.
//
// The class is declared once here; each family of its server methods lives
// in its own source file and declares its members in its own fragment,
// included inside the class below.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace rzpecas01 {
class TddmPecasBD;
}

namespace dms {

namespace db {
class Connection;
}

class TdmConexaoServer;
class TdmEscPecasServer;

// A component argument of a server method (a connection, the parameters
// object): it cannot cross the wire. Clients send null and the method works
// on the session's own objects.
struct Componente {};

class TdmGeralServer : public TDSServerModule {
public:
    TdmGeralServer();
    ~TdmGeralServer() override;

    const transport::MethodTable& Methods() const override;

    // --- frame ---------------------------------------------------------------
#include "dms/geral/frame_members.inc"
    // --- numbering, database time, stock movement ----------------------------
#include "dms/geral/numeracao_members.inc"
    // --- messages and client polling -----------------------------------------
#include "dms/geral/mensagens_members.inc"
    // --- users, permissions and approvals --------------------------------------
#include "dms/geral/usuarios_members.inc"
    // --- working-day calendar -------------------------------------------------
#include "dms/geral/calendario_members.inc"

private:
    // The method tables of the families, joined by Methods().
    static const transport::MethodTable& MetodosFrame();
    static const transport::MethodTable& MetodosNumeracao();
    static const transport::MethodTable& MetodosMensagens();
    static const transport::MethodTable& MetodosUsuarios();
    static const transport::MethodTable& MetodosCalendario();
};

// The calling session's general-services module, or nullptr.
TdmGeralServer* RetornadmGeralServer();

}  // namespace dms

namespace dms::transport::detail {
template <>
struct Slot<dms::Componente> {
    dms::Componente value;
    dms::Componente& get() { return value; }
    bool decode(const Json& j, bool) { return j.is_null(); }
    Json encode() const { return nullptr; }
    static constexpr const char* kind() { return "TComponent"; }
};
}  // namespace dms::transport::detail
