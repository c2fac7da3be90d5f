// The statements of the session parameters run on the session's connection,
// adapted to its database kind and branch, with every value bound.
#include <stdexcept>

#include "dms/aplicacao_hooks.h"
#include "dms/conexao_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"

namespace dms {

namespace {

// The alternatives are tried in turn: 32-bit integer, then double, then string. std::get in the
// last branch throws std::bad_variant_access for anything else, so a new alternative in
// ConsultaParametro needs its own branch here.
db::Params Parametros(const std::vector<ConsultaParametro>& params) {
    db::Params p;
    for (const auto& [name, value] : params) {
        if (auto* i = std::get_if<std::int32_t>(&value))
            p.Add(name, *i);
        else if (auto* d = std::get_if<double>(&value))
            p.Add(name, *d);
        else
            p.Add(name, std::get<std::string>(value));
    }
    return p;
}

// Gives one field per column, in column order. Date, time and date-time values go into number and
// every other type, numeric ones included, into text. A null field fills neither, so isNull has to
// be read first; isDateTime is set even then, because it comes from the column type.
std::vector<ConsultaCampo> Linha(const db::Row& row) {
    std::vector<ConsultaCampo> campos;
    campos.reserve(row.Size());
    for (std::size_t i = 0; i < row.Size(); ++i) {
        const db::FieldType t = row.Columns()[i].type;
        ConsultaCampo c;
        c.isNull = row[i].IsNull();
        c.isDateTime = t == db::FieldType::DateTime || t == db::FieldType::Date || t == db::FieldType::Time;
        if (!c.isNull) {
            if (c.isDateTime)
                c.number = row[i].AsDateTime();
            else
                c.text = row[i].AsString();
        }
        campos.push_back(std::move(c));
    }
    return campos;
}

// Looked up again on every call, because the one Consultas object serves the whole process while
// the connection belongs to the current session.
db::Connection& ConexaoDaSessao() {
    TdmConexaoServer* conexao = RetornadmConexaoServer();
    if (!conexao) throw std::runtime_error("A sessão não tem o módulo de conexão.");
    return conexao->Db();
}

class Consultas final : public AplicacaoConsultas {
public:
    std::optional<std::vector<ConsultaCampo>> ConsultaPrimeiraLinha(
        const std::string& sql, const std::vector<ConsultaParametro>& params) override {
        // An empty optional means no row at all; a row whose columns are all null still comes back
        // as a vector of null fields.
        auto row = ConexaoDaSessao().Query(sql, Parametros(params)).FirstRow();
        if (!row) return std::nullopt;
        return Linha(*row);
    }
    ConsultaResultado ConsultaLinhas(const std::string& sql, const std::vector<ConsultaParametro>& params) override {
        db::Connection& c = ConexaoDaSessao();
        // Kept in a variable because an empty result passes the same parameters to Query a second
        // time.
        const db::Params p = Parametros(params);
        const std::vector<db::Row> rows = c.Query(sql, p).Rows();
        // Without rows the statement is only described for its columns.
        const std::vector<db::Column> colunas = rows.empty() ? c.Query(sql, p).Columns() : rows.front().Columns();
        ConsultaResultado result;
        for (const auto& col : colunas) result.colunas.push_back(col.name);
        for (const auto& r : rows) result.linhas.push_back(Linha(r));
        return result;
    }
    std::int64_t Executa(const std::string& sql, const std::vector<ConsultaParametro>& params) override {
        return ConexaoDaSessao().Execute(sql, Parametros(params));
    }
};

}  // namespace

AplicacaoConsultas& ConsultasDaSessao() {
    // Built on the first call and shared from then on, which works because Consultas has no fields
    // of its own.
    static Consultas consultas;
    return consultas;
}

}  // namespace dms
