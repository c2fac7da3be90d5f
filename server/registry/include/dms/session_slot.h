// A registry entry kept in each session's own state: the registry's
// session-keyed lists read like maps from session id to value, but every value
// lives with its session and ends with it.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "dms/transport/session.h"

namespace dms {

// The session of that id: the calling thread's own, or one of the registry's
// list of sessions (nullptr when none).
transport::Session* SessionById(int id);
// Every session of the registry's list.
std::vector<transport::Session*> RegisteredSessions();

// The state entry of a registry list: one value per session.
template <class V>
struct RegistryEntry {
    V value{};
};

// The values are read and written under the session state's lock: the
// session's thread writes some of them on every call while other threads (a
// log line, the users list, an administrator ending the session) read them.
template <class V>
class SessionSlot {
public:
    // The value of the session, V{} when it has none.
    V Get(int id) const {
        std::optional<V> v = Find(id);
        return v ? std::move(*v) : V{};
    }
    std::optional<V> Find(int id) const {
        transport::Session* s = SessionById(id);
        if (!s) return std::nullopt;
        auto lock = s->State().Lock();
        const Holder* h = s->State().template Find<Holder>();
        if (!h) return std::nullopt;
        return h->value;
    }
    bool Contains(int id) const {
        transport::Session* s = SessionById(id);
        return s && s->State().template Find<Holder>() != nullptr;
    }
    void Set(int id, V value) {
        transport::Session* s = SessionById(id);
        if (!s) return;
        auto lock = s->State().Lock();
        // The value replaced is destroyed after the lock is let go.
        std::swap(s->State().template GetOrCreate<Holder>().value, value);
    }
    // Adds only when the session has no value yet; answers whether it added.
    bool Add(int id, V value) {
        transport::Session* s = SessionById(id);
        if (!s) return false;
        auto lock = s->State().Lock();
        if (s->State().template Find<Holder>()) return false;
        s->State().template GetOrCreate<Holder>().value = std::move(value);
        return true;
    }
    std::optional<V> Take(int id) {
        transport::Session* s = SessionById(id);
        if (!s) return std::nullopt;
        auto lock = s->State().Lock();
        Holder* h = s->State().template Find<Holder>();
        if (!h) return std::nullopt;
        std::optional<V> value = std::move(h->value);
        s->State().template Remove<Holder>();  // what it destroys was moved out
        return value;
    }
    bool Remove(int id) {
        transport::Session* s = SessionById(id);
        return s && s->State().template Remove<Holder>();
    }
    std::vector<int> Keys() const {
        std::vector<int> keys;
        for (transport::Session* s : RegisteredSessions()) {
            if (s->State().template Find<Holder>()) keys.push_back(s->Id());
        }
        return keys;
    }
    std::size_t Size() const { return Keys().size(); }

private:
    using Holder = RegistryEntry<V>;
};

}  // namespace dms
