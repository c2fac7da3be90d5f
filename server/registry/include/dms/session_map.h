// A map keyed by session id whose single operations are atomic: sessions
// write their own keys from their threads while the main thread kicks and
// sweeps.
#pragma once

#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace dms {

template <class K, class V>
class LockedMap {
public:
    std::optional<V> Find(const K& key) const {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = map_.find(key);
        if (it == map_.end()) return std::nullopt;
        return it->second;
    }
    // nullptr-like default when absent.
    V Get(const K& key) const {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = map_.find(key);
        return it == map_.end() ? V{} : it->second;
    }
    bool Contains(const K& key) const {
        std::lock_guard<std::mutex> g(mutex_);
        return map_.count(key) != 0;
    }
    void Set(const K& key, V value) {
        std::lock_guard<std::mutex> g(mutex_);
        map_[key] = std::move(value);
    }
    // Adds only when the key is absent; answers whether it added.
    bool Add(const K& key, V value) {
        std::lock_guard<std::mutex> g(mutex_);
        return map_.emplace(key, std::move(value)).second;
    }
    // Removes and answers the value, if any.
    std::optional<V> Take(const K& key) {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = map_.find(key);
        if (it == map_.end()) return std::nullopt;
        V v = std::move(it->second);
        map_.erase(it);
        return v;
    }
    bool Remove(const K& key) {
        std::lock_guard<std::mutex> g(mutex_);
        return map_.erase(key) != 0;
    }
    std::vector<K> Keys() const {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<K> keys;
        keys.reserve(map_.size());
        for (const auto& [k, v] : map_) keys.push_back(k);
        return keys;
    }
    std::size_t Size() const {
        std::lock_guard<std::mutex> g(mutex_);
        return map_.size();
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<K, V> map_;
};

template <class V>
using SessionMap = LockedMap<int, V>;

}  // namespace dms
