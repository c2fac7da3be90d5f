// The ":Name" parameters of a designed statement, as the providers test
// binds them.
#pragma once

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace dms::testing {

// The ":Name" parameters of a statement, outside quoted text and comments.
inline std::vector<std::string> Parametros(const std::string& sql) {
    std::vector<std::string> nomes;
    std::set<std::string> vistos;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            const std::size_t fim = sql.find(c, i + 1);
            if (fim == std::string::npos) break;
            i = fim;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            i = sql.find('\n', i);
            if (i == std::string::npos) break;
        } else if (c == ':' && i + 1 < sql.size() &&
                   (std::isalpha(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) {
            std::size_t fim = i + 1;
            while (fim < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[fim])) || sql[fim] == '_')) ++fim;
            const std::string nome = sql.substr(i + 1, fim - i - 1);
            if (vistos.insert(nome).second) nomes.push_back(nome);
            i = fim - 1;
        }
    }
    return nomes;
}

}  // namespace dms::testing
