// The users whose password a session verified (TdmGeralServer.
// ValidaSenhaUsuario). Verifying a user changes nothing else about the
// session: its parameters and the rights answers stay as they are. The
// methods that act on the server machine or on other sessions ask whether an
// administrator of the server's settings was verified in the session.
#pragma once

#include <vector>

namespace dms::identity {

// Remembers that the session (registry id) verified the user's password.
void LembraVerificado(int sessao, int usuario);
// Whether the session verified the user's password.
bool FoiVerificado(int sessao, int usuario);
// The users the session verified, in ascending order.
std::vector<int> UsuariosVerificados(int sessao);

}  // namespace dms::identity
