#include "dms/identity/usuario_verificado.h"

#include <mutex>
#include <unordered_map>

namespace dms::identity {

namespace {

std::mutex gMutex;
std::unordered_map<int, UsuarioVerificado>& Mapa() {
    static std::unordered_map<int, UsuarioVerificado> mapa;
    return mapa;
}

}  // namespace

void VinculaSessao(int sessao, const UsuarioVerificado& usuario) {
    std::lock_guard lock(gMutex);
    Mapa()[sessao] = usuario;
}

std::optional<UsuarioVerificado> UsuarioDaSessao(int sessao) {
    std::lock_guard lock(gMutex);
    auto it = Mapa().find(sessao);
    if (it == Mapa().end()) return std::nullopt;
    return it->second;
}

void EsqueceSessao(int sessao) {
    std::lock_guard lock(gMutex);
    Mapa().erase(sessao);
}

}  // namespace dms::identity
