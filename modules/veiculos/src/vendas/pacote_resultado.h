// The client's empty result dataset filled row by row: its fields stay as
// the client declared them and each row is written by field name.
#pragma once

#include <map>
#include <string>

#include "dms/db/value.h"
#include "dms/transport/values.h"

namespace dms::veiculos {

class PacoteResultado {
public:
    // Raises when the packet is no data packet.
    explicit PacoteResultado(const transport::Json& pacote);

    // Starts a new row, every column empty.
    void Novo();
    // Writes a column of the current row (a column the client's dataset
    // lacks is skipped); dates and numbers follow the column's type.
    void Define(const std::string& coluna, const db::Value& valor);
    void Define(const std::string& coluna, const transport::Json& valor);
    // The value written in the current row (null when none).
    const transport::Json& Valor(const std::string& coluna) const;
    // Abandons the current row.
    void Descarta();
    // Keeps the current row.
    void Grava();

    std::size_t Linhas() const { return pacote_["rows"].size(); }
    const transport::Json& Pacote() const { return pacote_; }

private:
    transport::Json pacote_;
    std::map<std::string, std::size_t> campos_;
    std::map<std::string, std::string> tipos_;
    transport::Json linha_;
};

}  // namespace dms::veiculos
