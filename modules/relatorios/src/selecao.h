// Reading the rows of a client's selection, as they stream from the
// database, by column name.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dms/db/value.h"
#include "tabela.h"

namespace dms::relatorios {

class Selecao {
public:
    // The columns of the selection read by the dataset of that name.
    Selecao(std::string dataset, const std::vector<db::Column>& colunas)
        : dataset_(std::move(dataset)), colunas_(colunas) {}

    // Position of a column; DbError naming it when the selection lacks it.
    std::size_t Indice(std::string_view coluna) const;
    const db::Value& Valor(const Linha& linha, std::string_view coluna) const { return linha[Indice(coluna)]; }
    std::string Texto(const Linha& linha, std::string_view coluna) const { return Valor(linha, coluna).AsString(); }
    double Numero(const Linha& linha, std::string_view coluna) const { return Valor(linha, coluna).AsFloat(); }

private:
    std::string dataset_;
    const std::vector<db::Column>& colunas_;
    mutable std::map<std::string, std::size_t, std::less<>> indices_;
};

// Order of two values of one column: numbers by value, the rest by text;
// a null comes first.
int Compara(const db::Value& a, const db::Value& b);

// Copies a selection row into a new row of the table: every column of the
// table from the selection's column of the same name.
Linha CopiaLinha(const Selecao& s, const Linha& linha, const Tabela& tabela);

}  // namespace dms::relatorios
