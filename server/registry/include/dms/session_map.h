// A map keyed by session id whose single operations are atomic: sessions
// write their own keys from their threads while the main thread kicks and
// sweeps.
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace dms {

template <class K, class V>
class LockedMap {
public:
    std::optional<V> Find(const K& key) const {
        const Shard& s = ShardOf(key);
        std::lock_guard<std::mutex> g(s.mutex);
        auto it = s.map.find(key);
        if (it == s.map.end()) return std::nullopt;
        return it->second;
    }
    // nullptr-like default when absent.
    V Get(const K& key) const {
        const Shard& s = ShardOf(key);
        std::lock_guard<std::mutex> g(s.mutex);
        auto it = s.map.find(key);
        return it == s.map.end() ? V{} : it->second;
    }
    bool Contains(const K& key) const {
        const Shard& s = ShardOf(key);
        std::lock_guard<std::mutex> g(s.mutex);
        return s.map.count(key) != 0;
    }
    void Set(const K& key, V value) {
        Shard& s = ShardOf(key);
        std::lock_guard<std::mutex> g(s.mutex);
        s.map[key] = std::move(value);
    }
    // Adds only when the key is absent; answers whether it added.
    bool Add(const K& key, V value) {
        Shard& s = ShardOf(key);
        std::lock_guard<std::mutex> g(s.mutex);
        return s.map.emplace(key, std::move(value)).second;
    }
    // Removes and answers the value, if any.
    std::optional<V> Take(const K& key) {
        Shard& s = ShardOf(key);
        std::lock_guard<std::mutex> g(s.mutex);
        auto it = s.map.find(key);
        if (it == s.map.end()) return std::nullopt;
        V v = std::move(it->second);
        s.map.erase(it);
        return v;
    }
    bool Remove(const K& key) {
        Shard& s = ShardOf(key);
        std::lock_guard<std::mutex> g(s.mutex);
        return s.map.erase(key) != 0;
    }
    // A key added or removed meanwhile may or may not be listed.
    std::vector<K> Keys() const {
        std::vector<K> keys;
        for (const Shard& s : shards_) {
            std::lock_guard<std::mutex> g(s.mutex);
            for (const auto& [k, v] : s.map) keys.push_back(k);
        }
        return keys;
    }
    std::size_t Size() const {
        std::size_t n = 0;
        for (const Shard& s : shards_) {
            std::lock_guard<std::mutex> g(s.mutex);
            n += s.map.size();
        }
        return n;
    }

private:
    // Sessions stamp their own keys on every call; spreading the keys over
    // shards keeps concurrent sessions off one another's lock.
    static constexpr std::size_t kShards = 16;
    struct alignas(64) Shard {
        mutable std::mutex mutex;
        std::unordered_map<K, V> map;
    };
    Shard& ShardOf(const K& key) { return shards_[std::hash<K>{}(key) % kShards]; }
    const Shard& ShardOf(const K& key) const { return shards_[std::hash<K>{}(key) % kShards]; }

    std::array<Shard, kShards> shards_;
};

template <class V>
using SessionMap = LockedMap<int, V>;

}  // namespace dms
