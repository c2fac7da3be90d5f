// What the reports suites share: the module's class name, a parameter list,
// and the rows of an answered data packet by column name.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"

namespace relatorios_teste {

using Json = nlohmann::json;

inline constexpr const char* kRelatorios = "TdmRelatoriosTessalServer";

using Registro = std::map<std::string, Json>;

// The session on company 1, branch 1, where the demo rows are.
inline void EmpresaRevenda1(dms::client::Client& c) {
    c.Call("TAplicacaoServer", "SetEmpresa", {1});
    c.Call("TAplicacaoServer", "SetRevenda", {1});
}

// The rows of a packet ({"$packet": ...} or the packet itself), by column.
inline std::vector<Registro> Registros(const Json& valor) {
    const Json& p = valor.contains("$packet") ? valor["$packet"] : valor;
    std::vector<Registro> out;
    for (const Json& linha : p["rows"]) {
        Registro r;
        for (std::size_t i = 0; i < p["fields"].size(); ++i) r[p["fields"][i]["name"]] = linha[i];
        out.push_back(std::move(r));
    }
    return out;
}

inline std::vector<std::string> Colunas(const Json& valor) {
    const Json& p = valor.contains("$packet") ? valor["$packet"] : valor;
    std::vector<std::string> out;
    for (const Json& f : p["fields"]) out.push_back(f["name"]);
    return out;
}

// A number of a row (null reads 0).
inline double Num(const Registro& r, const std::string& coluna) {
    auto it = r.find(coluna);
    return it == r.end() || it->second.is_null() ? 0 : it->second.get<double>();
}

}  // namespace relatorios_teste
