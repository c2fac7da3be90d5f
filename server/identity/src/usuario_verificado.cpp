/*
 * Keeps a set of user ids in each session's state, guarded by its own mutex. Remembering creates
 * the set on first use, while the two queries only look for it, so an unknown session or one
 * without verified users gives false or an empty list.
 */
#include "dms/identity/usuario_verificado.h"

#include <mutex>
#include <set>

#include "dms/session_slot.h"

namespace dms::identity {

namespace {
// Kept in the session's own state: it ends with the session.
struct Verificados {
    std::mutex mutex;
    std::set<int> usuarios;
};
}  // namespace

void LembraVerificado(int sessao, int usuario) {
    if (transport::Session* s = SessionById(sessao)) {
        Verificados& v = s->State().GetOrCreate<Verificados>();
        std::lock_guard<std::mutex> g(v.mutex);
        // Inserting the same user again changes nothing.
        v.usuarios.insert(usuario);
    }
}

bool FoiVerificado(int sessao, int usuario) {
    transport::Session* s = SessionById(sessao);
    Verificados* v = s ? s->State().Find<Verificados>() : nullptr;
    if (!v) return false;
    std::lock_guard<std::mutex> g(v->mutex);
    return v->usuarios.count(usuario) > 0;
}

std::vector<int> UsuariosVerificados(int sessao) {
    transport::Session* s = SessionById(sessao);
    Verificados* v = s ? s->State().Find<Verificados>() : nullptr;
    if (!v) return {};
    std::lock_guard<std::mutex> g(v->mutex);
    return {v->usuarios.begin(), v->usuarios.end()};
}

}  // namespace dms::identity
