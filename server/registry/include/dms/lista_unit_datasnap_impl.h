// Template bodies of the registry accessors.
#pragma once

namespace dms {

int RegistrySessionId();  // the calling thread's session id (0: none)

template <class V>
V RetornaDoRegistro(SessionSlot<V> TListaUnitDatasnap::*map) {
    try {
        TListaUnitDatasnap* registry = ListaUnitDatasnap();
        if (!registry) return V{};
        return (registry->*map).Get(RegistrySessionId());
    } catch (...) {
        return V{};
    }
}

template <class V>
bool RegistraNoRegistro(SessionSlot<V> TListaUnitDatasnap::*map, V module) {
    TListaUnitDatasnap* registry = ListaUnitDatasnap();
    if (!registry) return false;
    return (registry->*map).Add(RegistrySessionId(), std::move(module));
}

}  // namespace dms
