/*
 * Turns the JSON values of a client's parameter list into typed database values and sets them on a
 * statement. VinculaParametros empties the parameters, then looks each item up by name and
 * converts it through ValorDoParametro, which goes by the item's type text. A value that does not
 * fit ends in Invalido, whose DbError leaves the parameters after it empty. An item the statement
 * does not name is never converted, so a bad value there raises nothing.
 */
#include "parametros.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "dms/transport/numero_inteiro.h"
#include "kdt/base64.h"
#include "kdt/dates.h"

namespace dms::relatorios {

namespace {

[[noreturn]] void Invalido(const transport::ParamList::Item& item) {
    throw db::DbError("Valor inválido para o parâmetro " + item.name + " (" + item.type + "): " + item.value.dump());
}

double Data(const transport::ParamList::Item& item) {
    if (!item.value.is_string()) Invalido(item);
    try {
        return kdt::IsoToDateTime(item.value.get<std::string>());
    } catch (const std::exception&) {
        Invalido(item);
    }
}

}  // namespace

db::Value ValorDoParametro(const transport::ParamList::Item& item) {
    const auto& v = item.value;
    // Tested before the type, so a null passes under any type name, even an unknown one.
    if (v.is_null()) return {};
    const std::string& t = item.type;
    if (t == "integer" || t == "bigint") {
        const std::optional<std::int64_t> n = transport::WholeInt64(v);
        if (!n) Invalido(item);
        // An "integer" beyond the int range, such as 3000000000, is widened instead of refused; a
        // "bigint" is 64 bits even for 5.
        return t == "integer" && *n >= std::numeric_limits<int>::min() && *n <= std::numeric_limits<int>::max()
                   ? db::Value::Integer(static_cast<int>(*n))
                   : db::Value::Int64(*n);
    }
    if (t == "double") {
        if (!v.is_number()) Invalido(item);
        return db::Value::Double(v.get<double>());
    }
    if (t == "string" || t == "memo") {
        if (!v.is_string()) Invalido(item);
        return db::Value::String(v.get<std::string>());
    }
    if (t == "boolean") {
        if (!v.is_boolean()) Invalido(item);
        return db::Value::Boolean(v.get<bool>());
    }
    if (t == "date") return db::Value::Date(Data(item));
    if (t == "datetime") return db::Value::DateTime(Data(item));
    if (t == "time") {
        if (!v.is_string()) Invalido(item);
        try {
            // 1899-12-30 is day zero of Delphi dates, so only the time remains: 12:00:00 is 0.5.
            return db::Value::Time(kdt::IsoToDateTime("1899-12-30T" + v.get<std::string>()));
        } catch (const std::exception&) {
            Invalido(item);
        }
    }
    if (t == "blob") {
        if (!v.is_string()) Invalido(item);
        auto bytes = kdt::Base64Decode(v.get<std::string>());
        if (!bytes) Invalido(item);
        return db::Value::Blob(std::move(*bytes));
    }
    Invalido(item);
}

void VinculaParametros(db::SQLDataSet& sds, const transport::ParamList& lista) {
    for (db::Param& p : sds.Params()) p.Clear();
    for (const auto& item : lista.items)
        if (db::Param* p = sds.Params().FindParam(item.name)) p->SetValue(ValorDoParametro(item));
}

}  // namespace dms::relatorios
