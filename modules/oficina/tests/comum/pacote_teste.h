// What the workshop suites share: a session's module, the field flags of a
// data packet and the changes a client applies through a provider.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/session_slot.h"
#include "dms/transport/session.h"

namespace dms::oficina::teste {

using Flags = std::vector<std::string>;

// The provider flags a field may carry, as the packet lists them.
inline const Flags kChave{"update", "where", "key"};
inline const Flags kGrava{"update"};
inline const Flags kPadrao{"update", "where"};
inline const Flags kNenhuma{};

// The packet's field of that name, or none.
inline const dms::client::PacketField* Campo(const dms::client::DataPacket& p, const std::string& nome) {
    for (const auto& f : p.fields)
        if (f.name == nome) return &f;
    return nullptr;
}

// The module of that class in the session of that id, or none.
template <class M>
M* ModuloDaSessao(int id, const char* classe) {
    dms::transport::Session* s = dms::SessionById(id);
    return s ? dynamic_cast<M*>(s->FindModule(classe)) : nullptr;
}

// One change of an applyUpdates delta.
inline nlohmann::json Alteracao(const char* estado, const nlohmann::json& original, const nlohmann::json& valores) {
    nlohmann::json c{{"state", estado}};
    if (!original.is_null()) c["original"] = original;
    if (!valores.is_null()) c["values"] = valores;
    return c;
}

// Applies the changes through the provider, every error reported.
inline nlohmann::json AplicaAlteracoes(dms::client::Client& c, const char* classe, const std::string& provedor,
                                       const nlohmann::json& alteracoes) {
    return c.Provider(classe, provedor, "applyUpdates",
                      {{"delta", {{"fields", nlohmann::json::array()}, {"changes", alteracoes}}}, {"maxErrors", -1}});
}

}  // namespace dms::oficina::teste
