// Reading the field flags of a data packet in the workshop suites.
#pragma once

#include <string>
#include <vector>

#include "dms/client/client.h"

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

}  // namespace dms::oficina::teste
