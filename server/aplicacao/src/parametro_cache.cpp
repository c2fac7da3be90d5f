#include "dms/parametro_cache.h"

namespace dms {

ParametroCache& ParametroCache::Instance() {
    static ParametroCache cache;
    return cache;
}

void ParametroCache::Clear() {
    std::lock_guard lock(mutex_);
}

}  // namespace dms
