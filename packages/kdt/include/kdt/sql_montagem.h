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

// Appends the marker of one value followed by "," to the statement
// (":pSQL1,", ":pSQL2," ... numbered by the parameters it already has) and the
// value to its parameters. tipo "N" a number, "A" a text as it stands, "D" a
// date "dd/mm/yyyy"; an empty number or date is null. Another kind, or a value
// that is not of its kind, raises ConvertError. FiltroVirgula takes the last
// "," off the finished list.
void AddSQL(ComandoSQL& comando, std::string_view valor, std::string_view tipo);

// One value written as a SQL literal of the database kind, for clients that
// assemble statements themselves: tipo "A" a string literal (single quotes
// doubled), "D" a date "dd/mm/yyyy" (DataPSql), "H" a date and time
// (DataHoraPSql), "F" a Brazilian decimal ("1.234,5" -> "1234.5"), "N" the
// text as it stands; any other kind an empty text. The caller handles an
// empty value.
std::string LiteralSQL(std::string_view valor, std::string_view tipo, std::string_view bancoDados);

// The condition that a column holds one of the codes of a list separated by
// ",": "(COL in (:pIn1, :pIn2) or COL in (:pIn3))", at most `maximo` markers
// per "in" (900 by default). `texto` binds the codes as text, otherwise as
// numbers (a code that is not a number raises ConvertError, as does a column
// that is not a name). An empty list gives "(1 = 0)".
ComandoSQL AjustaInSelect(std::string_view coluna, std::string_view lista, int maximo = 900, bool texto = false);

// A comparable value for a possibly empty text: null for an empty or blank
// text, else the text without its outer blanks.
ValorSQL TestaVazio(std::string_view texto);

// The condition on a company and a branch column of a filter of
// "company.branch" pairs separated by "," ("1.1,1.2"): with modo 1 only the
// companies, "(E in (:pEmpresa1, ...))"; otherwise the pairs,
// "((E = :pChave1_1 and R = :pChave1_2) or (...))". A pair that is not two
// whole numbers, or a column that is not a name, raises ConvertError (so a
// filter carrying SQL is refused); an empty filter gives "(1 = 0)".
ComandoSQL SQLEmpresaRevendaDEZIvezo(std::string_view filtro, std::string_view colunaEmpresa,
                                     std::string_view colunaRevenda, int modo = 2);

// Whether a name may be pasted into a statement as an identifier (letters,
// digits, "_", "$", not beginning with a digit; `qualificado` allows one
// "owner." or "alias." before it).
bool IdentificadorSQLValido(std::string_view nome, bool qualificado = false);

}  // namespace kdt
