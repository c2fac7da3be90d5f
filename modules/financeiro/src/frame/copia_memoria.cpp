/*
 * Keeps the rows of a query in memory, with their columns and a current-row index, so they can be
 * read and changed after the query is gone. Abre runs the query and Preenche takes over its rows.
 * The typed readers go through Campo, which finds the column with Indice and throws for an unknown
 * column or without a current row.
 */
#include "dms/copia_memoria.h"

#include <cctype>
#include <string>

#include "dms/db/connection.h"
#include "kdt/strings.h"

namespace dms {

void CopiaMemoria::Abre(db::Connection& conexao, std::string_view sql, const db::Params& params) {
    // When the query throws, Preenche is not reached and the rows loaded before stay.
    Preenche(conexao.Query(sql, params).Rows());
}

void CopiaMemoria::Preenche(const std::vector<db::Row>& linhas) {
    colunas_.clear();
    linhas_.clear();
    // The columns come from the first row, so an empty result knows none: Tem answers false and
    // Campo reports the field as not found.
    if (!linhas.empty()) colunas_ = linhas.front().Columns();
    for (const db::Row& r : linhas) linhas_.push_back(r.Values());
    atual_ = 0;
    ativa_ = true;
}

void CopiaMemoria::Fecha() {
    colunas_.clear();
    linhas_.clear();
    atual_ = 0;
    ativa_ = false;
}

std::size_t CopiaMemoria::Indice(std::string_view coluna) const {
    for (std::size_t i = 0; i < colunas_.size(); ++i)
        if (kdt::SameText(colunas_[i].name, coluna)) return i;
    return std::string::npos;
}

bool CopiaMemoria::Tem(std::string_view coluna) const { return Indice(coluna) != std::string::npos; }

bool CopiaMemoria::Nulo(std::string_view coluna) const {
    std::size_t i = Indice(coluna);
    // The order matters: without a column or a current row there is nothing to index, and both
    // cases count as null.
    return i == std::string::npos || Eof() || linhas_[atual_][i].IsNull();
}

const db::Value& CopiaMemoria::Campo(std::string_view coluna) const {
    std::size_t i = Indice(coluna);
    if (i == std::string::npos) throw db::DbError("Field '" + std::string(coluna) + "' not found");
    if (Eof()) throw db::DbError("no current row for field '" + std::string(coluna) + "'");
    return linhas_[atual_][i];
}

double CopiaMemoria::Valor(std::string_view coluna) const { return Campo(coluna).AsFloat(); }
int CopiaMemoria::Inteiro(std::string_view coluna) const { return Campo(coluna).AsInteger(); }
std::int64_t CopiaMemoria::Codigo(std::string_view coluna) const { return Campo(coluna).AsInt64(); }
std::string CopiaMemoria::Texto(std::string_view coluna) const { return Campo(coluna).AsString(); }
double CopiaMemoria::Data(std::string_view coluna) const { return Campo(coluna).AsDateTime(); }

void CopiaMemoria::Define(std::string_view coluna, db::Value valor) {
    std::size_t i = Indice(coluna);
    if (i == std::string::npos) throw db::DbError("Field '" + std::string(coluna) + "' not found");
    if (Eof()) throw db::DbError("no current row for field '" + std::string(coluna) + "'");
    // Changes the copy in memory only; no statement goes to the database.
    linhas_[atual_][i] = std::move(valor);
}

}  // namespace dms
