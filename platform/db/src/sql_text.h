// Scanning SQL text: quoted texts ('...', "..." with doubled quotes) and
// comments (-- to the end of the line, /* ... */); parameter markers; the
// texts a connection has adapted.
#pragma once

#include <cstddef>
#include <string>

namespace dms::db::detail {

// The position after the quoted text or comment that starts at i, or i when
// none starts there.
inline std::size_t SkipQuotedOrComment(const std::string& s, std::size_t i) {
    const std::size_t n = s.size();
    const char c = s[i];
    if (c == '\'' || c == '"') {
        std::size_t j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                if (j + 1 < n && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
        const std::size_t j = s.find('\n', i);
        return j == std::string::npos ? n : j + 1;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
        const std::size_t j = s.find("*/", i + 2);
        return j == std::string::npos ? n : j + 2;
    }
    return i;
}

}  // namespace dms::db::detail

#include <list>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dms::db::detail {

// A statement text with its :Name markers (outside quotes and comments;
// "::" is kept) replaced by '?'.
struct Markers {
    std::string text;                // markers replaced by '?'
    std::vector<std::string> names;  // one per marker, in order
};
// Markers are found outside quotes ('...', "...") and comments.
Markers ParseMarkers(const std::string& sql);

// A statement as a connection runs it: adapted to its kind and branch, with
// its markers found.
struct StatementText {
    std::string adapted;     // the text after the dialect adapter (or as given)
    std::string positional;  // the adapted text with '?' markers
    std::vector<std::string> names;
};

// The statements a connection has adapted, by text (least recently used
// dropped first).
class TextCache {
public:
    explicit TextCache(std::size_t capacity) : capacity_(capacity) {}
    std::shared_ptr<const StatementText> Find(const std::string& key) {
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->second;
    }
    void Keep(const std::string& key, std::shared_ptr<const StatementText> text) {
        if (auto it = map_.find(key); it != map_.end()) {
            lru_.erase(it->second);
            map_.erase(it);
        }
        lru_.emplace_front(key, std::move(text));
        map_[lru_.front().first] = lru_.begin();
        while (lru_.size() > capacity_) {
            map_.erase(lru_.back().first);
            lru_.pop_back();
        }
    }
    void Clear() noexcept {
        map_.clear();
        lru_.clear();
    }

private:
    std::size_t capacity_;
    std::list<std::pair<std::string, std::shared_ptr<const StatementText>>> lru_;
    std::unordered_map<std::string, decltype(lru_)::iterator> map_;
};

}  // namespace dms::db::detail
