// Data packets the package reads and answers: fields by name, values of a
// row as numbers or texts, fields added to a packet that lacks them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kdt/strings.h"

namespace rzveiculocompartilhado01::pacotes {

using Json = nlohmann::json;

// An empty packet with these fields (name, type).
inline Json Novo(const std::vector<std::pair<std::string, std::string>>& campos) {
    Json fields = Json::array();
    for (const auto& [nome, tipo] : campos) fields.push_back({{"name", nome}, {"type", tipo}});
    return {{"fields", std::move(fields)}, {"rows", Json::array()}};
}

// The index of a packet's field (any letter case); -1 when it has none.
inline int Campo(const Json& pacote, std::string_view nome) {
    if (!pacote.is_object() || !pacote.contains("fields")) return -1;
    const Json& fields = pacote["fields"];
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (kdt::SameText(fields[i].value("name", std::string()), nome)) return static_cast<int>(i);
    return -1;
}

// The index of a field, added with a null in every row when it is missing.
inline int GaranteCampo(Json& pacote, const std::string& nome, const std::string& tipo) {
    if (const int i = Campo(pacote, nome); i >= 0) return i;
    pacote["fields"].push_back({{"name", nome}, {"type", tipo}});
    for (Json& linha : pacote["rows"]) linha.push_back(nullptr);
    return static_cast<int>(pacote["fields"].size()) - 1;
}

inline double NumeroDe(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return kdt::StrToFloatDef(v.get<std::string>(), 0);
    return 0;
}

inline std::string TextoDe(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return v.dump();  // signed or unsigned, every digit
    if (v.is_number()) return std::to_string(v.get<double>());
    return {};
}

// The rows of a packet, an empty list when it is none.
inline const Json& Linhas(const Json& pacote) {
    static const Json vazio = Json::array();
    return pacote.is_object() && pacote.contains("rows") && pacote["rows"].is_array() ? pacote["rows"] : vazio;
}

// Line percentages a packet changes (its LINHA_FORMULA and PERCENTUAL).
inline std::map<int, double> PercentuaisAlterados(const Json& pacote) {
    std::map<int, double> alterados;
    const int linha = Campo(pacote, "LINHA_FORMULA"), percentual = Campo(pacote, "PERCENTUAL");
    if (linha < 0 || percentual < 0) return alterados;
    for (const Json& r : Linhas(pacote))
        alterados[static_cast<int>(NumeroDe(r[linha]))] = NumeroDe(r[percentual]);
    return alterados;
}

}  // namespace rzveiculocompartilhado01::pacotes
