/*
 * Keeps boolean answers in a process-wide two-level map, by namespace and then entry, each stamped
 * with the time it was written. A caller asks FreshBoolean first and, on nullopt, gets the answer
 * elsewhere and hands it to StoreBoolean. The mutex is held within these calls but not between
 * them, so two threads can both miss and both store.
 */
#include "dms/parametro_cache.h"

#include "kdt/dates.h"

namespace dms {

namespace {
double (*gClock)() = &kdt::Now;
}

void ParametroCache::SetClock(double (*now)()) { gClock = now ? now : &kdt::Now; }
double ParametroCache::Agora() { return gClock(); }

TDataStore::TDataStore() : FLastChange(ParametroCache::Agora() - 20.0) {}

TDataStore& TDataStore::SetData(bool value) {
    FData = value ? "T" : "F";
    FLastChange = ParametroCache::Agora();
    return *this;
}

TDataStore& TDataStore::SetData(const std::string& value) {
    FData = value;
    FLastChange = ParametroCache::Agora();
    return *this;
}

ParametroCache& ParametroCache::Instance() {
    static ParametroCache cache;
    return cache;
}

void ParametroCache::Clear() {
    std::lock_guard lock(mutex_);
    data_.clear();
}

std::optional<bool> ParametroCache::FreshBoolean(const std::string& ns, const std::string& entry, double now) {
    std::lock_guard lock(mutex_);
    auto& store = data_[ns][entry];
    // The first lookup leaves a placeholder behind, so Size also counts entries that were asked
    // for but not stored.
    if (!store) {
        store = std::make_shared<TDataStore>();
        return std::nullopt;
    }
    if (now > store->LastChange() + kValidade) return std::nullopt;
    return store->GetDataAsBoolean();
}

void ParametroCache::StoreBoolean(const std::string& ns, const std::string& entry, bool value) {
    std::lock_guard lock(mutex_);
    auto& store = data_[ns][entry];
    if (!store) store = std::make_shared<TDataStore>();
    store->SetData(value);
}

std::size_t ParametroCache::Size() {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [ns, entries] : data_) n += entries.size();
    return n;
}

}  // namespace dms
