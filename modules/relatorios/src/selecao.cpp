/*
 * Finds selection columns by name and uses that to compare values and to copy streamed rows into a
 * result table.
 */
#include "selecao.h"

#include <kdt/strings.h>

namespace dms::relatorios {

// Each spelling is scanned for once, ignoring case, then served from the map; "Cliente" and
// "CLIENTE" take two entries. Of duplicate names the first wins.
std::size_t Selecao::Indice(std::string_view coluna) const {
    auto it = indices_.find(coluna);
    if (it != indices_.end()) return it->second;
    for (std::size_t i = 0; i < colunas_.size(); ++i) {
        if (!kdt::SameText(colunas_[i].name, coluna)) continue;
        indices_.emplace(std::string(coluna), i);
        return i;
    }
    throw db::DbError(dataset_ + ": campo '" + std::string(coluna) + "' não encontrado.");
}

int Compara(const db::Value& a, const db::Value& b) {
    if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
    auto numerico = [](const db::Value& v) {
        return v.Kind() == db::ValueKind::Integer || v.Kind() == db::ValueKind::Int64 ||
               v.Kind() == db::ValueKind::Double;
    };
    // Numbers of different kinds compare by value: 9 comes before 10, while as texts "10" comes
    // before "9".
    if (numerico(a) && numerico(b)) {
        const double x = a.AsFloat(), y = b.AsFloat();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return a.AsString().compare(b.AsString());
}

// A table column that the selection lacks ends the copy with Indice's DbError.
Linha CopiaLinha(const Selecao& s, const Linha& linha, const Tabela& tabela) {
    Linha nova = tabela.NovaLinha();
    for (const Coluna& c : tabela.Colunas()) tabela.Grava(nova, c.nome, s.Valor(linha, c.nome));
    return nova;
}

}  // namespace dms::relatorios
