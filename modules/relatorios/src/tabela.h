// The in-memory result of a report (the client dataset it answers): typed
// columns of fixed widths, rows, the index it declares and a key lookup, and
// its data packet.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dms/db/dataset.h"

namespace dms::relatorios {

// Column types of the reports' results.
inline constexpr db::FieldType kInt = db::FieldType::Integer;
inline constexpr db::FieldType kFloat = db::FieldType::Double;
inline constexpr db::FieldType kTexto = db::FieldType::String;
inline constexpr db::FieldType kData = db::FieldType::DateTime;

struct Coluna {
    std::string nome;
    db::FieldType tipo = db::FieldType::String;
    int tamanho = 0;  // characters of a text column
};

using Linha = std::vector<db::Value>;

class Tabela {
public:
    explicit Tabela(std::vector<Coluna> colunas);

    // The index the packet declares: its name (may be empty) and its fields
    // "A;B;C"; the key of Contem and Registra.
    void DefineIndice(std::string nome, std::string campos);

    // Position of a column; DbError when the table has none of that name.
    std::size_t Posicao(std::string_view nome) const;
    const std::vector<Coluna>& Colunas() const { return colunas_; }

    // A new empty row (every value null), not yet added.
    Linha NovaLinha() const { return Linha(colunas_.size()); }
    // Writes a value in the column's type: texts longer than the column are
    // cut to its width. DbError when the value does not convert.
    void Grava(Linha& linha, std::string_view coluna, const db::Value& valor) const;
    // Adds the row (and its key, when the table has an index).
    void Adiciona(Linha linha);

    // Whether a row with the index key of this one was added.
    bool Contem(const Linha& linha) const;

    const std::vector<Linha>& Linhas() const { return linhas_; }
    // {"fields": [...], "rows": [...], "indexes": [{"name", "fields"}]}.
    nlohmann::json Pacote() const;

private:
    std::vector<std::string> Chave(const Linha& linha) const;

    std::vector<Coluna> colunas_;
    std::vector<Linha> linhas_;
    std::string nomeIndice_, camposIndice_;
    std::vector<std::size_t> indice_;
    std::set<std::vector<std::string>> chaves_;
};

// A value as stored in a column of that type and width.
db::Value ValorNoTipo(const db::Value& valor, db::FieldType tipo, int tamanho);
// Identity text of a value in a key.
std::string TextoChave(const db::Value& valor);

// The data packet of a cursor's rows: its columns and every row it has
// left, read as they come.
nlohmann::json PacoteDoCursor(db::Cursor& linhas);

}  // namespace dms::relatorios
