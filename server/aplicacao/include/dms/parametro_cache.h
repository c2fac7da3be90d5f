// Process-wide cache of feature switches read from parameter tables, shared by
// every session: namespace ("PGER" or a project code) -> entry name -> value
// with the time of its last write. An entry counts for 15 minutes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace dms {

// A cached value: text, a Boolean kept as "T" or "F", and its last change.
class TDataStore {
public:
    TDataStore();  // starts 20 days old: stale at once
    TDataStore& SetData(bool value);
    TDataStore& SetData(const std::string& value);
    // Stamps the entry (SetData stamps it with the cache's clock).
    void Stamp(double when) { FLastChange = when; }
    bool GetDataAsBoolean() const { return FData == "T"; }
    const std::string& GetDataAsString() const { return FData; }
    double LastChange() const { return FLastChange; }

private:
    std::string FData;
    double FLastChange;
};

class ParametroCache {
public:
    static ParametroCache& Instance();
    static constexpr double kValidade = 15.0 / 1440.0;  // 15 minutes, in days

    // Empties the whole cache.
    void Clear();
    // The cached Boolean when the entry exists and now is not later than its
    // last change plus 15 minutes; the entry (stale) is created when missing.
    std::optional<bool> FreshBoolean(const std::string& ns, const std::string& entry, double now);
    // Stores a result, stamping the entry with the current time.
    void StoreBoolean(const std::string& ns, const std::string& entry, bool value);
    std::size_t Size();
    // The clock of the cache (tests move it); kdt::Now by default.
    static void SetClock(double (*now)());
    static double Agora();

private:
    ParametroCache() = default;
    std::mutex mutex_;
    std::map<std::string, std::map<std::string, std::shared_ptr<TDataStore>>> data_;
};

}  // namespace dms
