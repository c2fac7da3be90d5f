// Process-wide cache of feature switches read from parameter tables, shared by
// every session.
#pragma once

#include <mutex>

namespace dms {

class ParametroCache {
public:
    static ParametroCache& Instance();

    // Empties the whole cache.
    void Clear();

private:
    ParametroCache() = default;
    std::mutex mutex_;
};

}  // namespace dms
