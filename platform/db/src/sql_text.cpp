/*
 * Turns :Name markers into '?' in one left-to-right pass, so the nth '?' takes the nth name and a
 * repeated name is listed each time.
 */
#include "sql_text.h"

#include <cctype>

namespace dms::db::detail {
namespace {

bool NameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

Markers ParseMarkers(const std::string& sql) {
    Markers p;
    p.text.reserve(sql.size());
    const std::size_t n = sql.size();
    std::size_t i = 0;
    while (i < n) {
        char c = sql[i];
        if (const std::size_t j = SkipQuotedOrComment(sql, i); j != i) {
            p.text.append(sql, i, j - i);
            i = j;
        } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
            // Both colons are consumed together; otherwise x::int would yield a marker named int.
            p.text.append("::");
            i += 2;
        } else if (c == ':' && i + 1 < n && NameStart(sql[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && NameChar(sql[j])) ++j;
            // "a = :x" gives "a = ?" and the name x without its colon.
            p.names.push_back(sql.substr(i + 1, j - i - 1));
            p.text += '?';
            i = j;
        } else {
            p.text += c;
            ++i;
        }
    }
    return p;
}

}  // namespace dms::db::detail
