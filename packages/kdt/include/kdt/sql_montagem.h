// Statements the utility package builds: inserts (TInsert, AddCampo,
// MontaSQLInsert) and compound-key conditions (SQLChaveCompostaDEZIvezo).
// Values never go into the statement text: each one is a named parameter
// that the caller binds. Table and column names are checked identifiers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kdt {

// A date (whole days) or a date and time, as the platform keeps them (days
// since 1899-12-30).
struct DataSQL {
    double valor = 0;
    bool operator==(const DataSQL&) const = default;
};
struct DataHoraSQL {
    double valor = 0;
    bool operator==(const DataHoraSQL&) const = default;
};

// A value to bind: null, whole number, float, text, date, date and time.
using ValorSQL = std::variant<std::monostate, std::int64_t, double, std::string, DataSQL, DataHoraSQL>;
using ParametrosSQL = std::vector<std::pair<std::string, ValorSQL>>;

// A statement with the values of its parameters, in the order they appear.
struct ComandoSQL {
    std::string sql;
    ParametrosSQL parametros;
};

// The insert builder: the table and database kind, then one AddCampo per
// column. Names are letters, digits, "_" and "$", not beginning with a digit
// (a table may carry its owner: "OWNER.TABLE"); anything else, or a column
// given twice, raises ConvertError.
class TInsert {
public:
    TInsert(std::string_view tabela, std::string_view bancoDados);

    void AddCampo(std::string_view coluna, std::int64_t valor);
    void AddCampo(std::string_view coluna, int valor) { AddCampo(coluna, static_cast<std::int64_t>(valor)); }
    void AddCampo(std::string_view coluna, double valor);
    void AddCampo(std::string_view coluna, std::string_view valor);
    void AddCampo(std::string_view coluna, const char* valor) { AddCampo(coluna, std::string_view(valor)); }
    void AddCampo(std::string_view coluna, DataSQL valor);
    void AddCampo(std::string_view coluna, DataHoraSQL valor);
    void AddCampo(std::string_view coluna, std::nullptr_t);

    const std::string& Tabela() const { return tabela_; }
    const std::string& BancoDados() const { return bancoDados_; }
    const ParametrosSQL& Campos() const { return campos_; }

private:
    void Adiciona(std::string_view coluna, ValorSQL valor);

    std::string tabela_;
    std::string bancoDados_;
    ParametrosSQL campos_;
};

// "insert into TABELA (COL1, COL2) values (:COL1, :COL2)" in the builder's
// database kind, with each column's value as the parameter of its name.
// Raises ConvertError when no column was added.
ComandoSQL MontaSQLInsert(const TInsert& insert);

// The condition that a row's columns equal one of the listed tuples:
// `valores` lists the tuples separated by `separadorRegistros`, each with its
// values separated by `separadorCampos`, in the order of `colunas` (names
// separated by ";", each optionally qualified: "PIE.MARCA;PIE.GRUPO").
// formato "S" binds every value as text; any other binds numbers (a value
// that is not a number raises ConvertError). A tuple with another count of
// values, or a bad column name, raises ConvertError. Parameters are named
// pChave<tuple>_<column> from 1. An empty list gives "(1 = 0)".
//   ("FIAT.10,FORD.20", "PIE.MARCA;PIE.GRUPO", ".", ",", "S") ->
//   "(PIE.MARCA = :pChave1_1 and PIE.GRUPO = :pChave1_2) or
//    (PIE.MARCA = :pChave2_1 and PIE.GRUPO = :pChave2_2)" (one line)
ComandoSQL SQLChaveCompostaDEZIvezo(std::string_view valores, std::string_view colunas,
                                    std::string_view separadorCampos, std::string_view separadorRegistros,
                                    std::string_view formato);

// Whether a name may be pasted into a statement as an identifier (letters,
// digits, "_", "$", not beginning with a digit; `qualificado` allows one
// "owner." or "alias." before it).
bool IdentificadorSQLValido(std::string_view nome, bool qualificado = false);

}  // namespace kdt
