// Objects that belong to one client session, found by their type and created
// on first use. They end with the session, in the reverse order of their
// creation, so nothing a session leaves behind outlives it.
//
// Entries may be dropped from another thread (an administrator ending the
// session), so an entry holds plain values or shared ownership, never
// something only the session's own thread may destroy.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

namespace dms::transport {

class SessionState {
public:
    SessionState() = default;
    ~SessionState() { Clear(); }
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;

    // The entry of type T, created with args when the session has none.
    template <class T, class... Args>
    T& GetOrCreate(Args&&... args) {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        if (T* existing = FindLocked<T>()) return *existing;
        auto created = std::make_shared<T>(std::forward<Args>(args)...);
        T& ref = *created;
        entries_.push_back({std::type_index(typeid(T)), std::move(created)});
        return ref;
    }

    // The state's lock, for reading or writing an entry's value while
    // another thread may read or write it (the lock is recursive: the
    // calls above may be made under it).
    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock<std::recursive_mutex>(mutex_); }

    // The entry of type T, or nullptr.
    template <class T>
    T* Find() const {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        return FindLocked<T>();
    }

    // Drops the entry of type T; answers whether there was one.
    template <class T>
    bool Remove() {
        std::shared_ptr<void> dropped;
        {
            std::lock_guard<std::recursive_mutex> g(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->type == typeid(T)) {
                    dropped = std::move(it->object);
                    entries_.erase(it);
                    break;
                }
            }
        }
        return dropped != nullptr;  // destroyed here, outside the lock
    }

    // Drops every entry, the newest first.
    void Clear() {
        std::vector<Entry> entries;
        {
            std::lock_guard<std::recursive_mutex> g(mutex_);
            entries.swap(entries_);
        }
        while (!entries.empty()) entries.pop_back();
    }

private:
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> object;
    };

    template <class T>
    T* FindLocked() const {
        for (const auto& e : entries_) {
            if (e.type == typeid(T)) return static_cast<T*>(e.object.get());
        }
        return nullptr;
    }

    mutable std::recursive_mutex mutex_;  // creating one entry may create another
    std::vector<Entry> entries_;
};

}  // namespace dms::transport
