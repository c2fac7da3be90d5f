// The instalment lines a client sends with a sale on credit, one per line
// ("<days>||<value>"), shared by the credit check and the credit analysis.
#pragma once

#include <string>
#include <vector>

namespace dms::credito {

// The lines of the text, without their line breaks; a last line without a
// break counts, an empty last one does not.
inline std::vector<std::string> LinhasDeParcelas(const std::string& texto) {
    std::vector<std::string> linhas;
    std::string atual;
    for (char ch : texto) {
        if (ch == '\n') {
            linhas.push_back(atual);
            atual.clear();
        } else if (ch != '\r') {
            atual += ch;
        }
    }
    if (!atual.empty()) linhas.push_back(atual);
    return linhas;
}

}  // namespace dms::credito
