// An in-memory copy of a statement's result: the rows are read at once, the
// statement closed, and the copy browsed and edited (edits stay in memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dms/db/query.h"
#include "dms/db/value.h"

namespace dms {

namespace db {
class Connection;
}

class CopiaMemoria {
public:
    // Runs the statement and keeps every row; positioned on the first.
    void Abre(db::Connection& conexao, std::string_view sql, const db::Params& params = {});
    // Keeps the given rows (positioned on the first).
    void Preenche(const std::vector<db::Row>& linhas);
    void Fecha();
    bool Ativa() const { return ativa_; }

    std::size_t RecordCount() const { return linhas_.size(); }
    bool IsEmpty() const { return linhas_.empty(); }
    bool Eof() const { return atual_ >= linhas_.size(); }
    void First() { atual_ = 0; }
    void Next() {
        if (atual_ < linhas_.size()) ++atual_;
    }
    std::size_t RecNo() const { return atual_; }
    void Posiciona(std::size_t linha) { atual_ = linha; }

    bool Tem(std::string_view coluna) const;
    bool Nulo(std::string_view coluna) const;               // also when absent
    const db::Value& Campo(std::string_view coluna) const;  // DbError when absent or at Eof
    double Valor(std::string_view coluna) const;            // null is 0
    int Inteiro(std::string_view coluna) const;
    std::int64_t Codigo(std::string_view coluna) const;  // customer codes, document numbers
    std::string Texto(std::string_view coluna) const;  // null is ""
    double Data(std::string_view coluna) const;        // TDateTime
    // Changes the current row's value (memory only).
    void Define(std::string_view coluna, db::Value valor);

    const std::vector<db::Column>& Colunas() const { return colunas_; }

private:
    std::size_t Indice(std::string_view coluna) const;  // npos when absent

    bool ativa_ = false;
    std::vector<db::Column> colunas_;
    std::vector<std::vector<db::Value>> linhas_;
    std::size_t atual_ = 0;
};

}  // namespace dms
