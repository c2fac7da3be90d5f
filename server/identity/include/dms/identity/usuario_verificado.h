// The user each session verified by password, with the rights-bearing values
// stored for that user. Until a session verifies, it has no user and no rights.
#pragma once

#include <optional>

namespace dms::identity {

struct UsuarioVerificado {
    int usuario = -1;
    int grupo = 0;                 // GrupoUsu
    double pctUsuario = 0;         // Pct_Usuario
    double pctUsuarioMO = 0;       // Pct_Usuario_MO
    double limiteCredito = 0;      // Limite_Credito_Usu
};

// Binds the session (registry id) to the user; replaces an earlier binding.
void VinculaSessao(int sessao, const UsuarioVerificado& usuario);
// The session's verified user, when it has one.
std::optional<UsuarioVerificado> UsuarioDaSessao(int sessao);
// Forgets the session's binding (the session ended).
void EsqueceSessao(int sessao);

}  // namespace dms::identity
