// Reading and filling the rows of a client data packet ({"fields": [...],
// "rows": [[...]]}) by field name.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kdt/strings.h"

namespace dms::transport::pacote {

using Json = nlohmann::json;

// Whether the packet has its list of fields and its list of rows.
inline bool TemRegistros(const Json& pacote) {
    return pacote.is_object() && pacote.contains("fields") && pacote.contains("rows") && pacote["fields"].is_array() &&
           pacote["rows"].is_array();
}

// Raises when the packet has no fields and rows.
inline void ExigeRegistros(const Json& pacote, std::string_view rotina) {
    if (!TemRegistros(pacote))
        throw std::invalid_argument(std::string(rotina) + ": o pacote não tem campos e registros.");
}

// Position of a field (case-insensitive); -1 when the packet lacks it.
inline int Campo(const Json& pacote, std::string_view nome) {
    const Json& campos = pacote["fields"];
    for (std::size_t i = 0; i < campos.size(); ++i)
        if (campos[i].is_object() && kdt::SameText(campos[i].value("name", std::string()), nome))
            return static_cast<int>(i);
    return -1;
}

// Position of a field the packet must have.
inline int CampoExigido(const Json& pacote, std::string_view nome, std::string_view rotina) {
    const int i = Campo(pacote, nome);
    if (i < 0)
        throw std::invalid_argument(std::string(rotina) + ": o pacote não tem o campo " + std::string(nome) + ".");
    return i;
}

inline const Json& Valor(const Json& linha, int coluna) {
    static const Json nulo;
    if (coluna < 0 || !linha.is_array() || static_cast<std::size_t>(coluna) >= linha.size()) return nulo;
    return linha[static_cast<std::size_t>(coluna)];
}

// A null, an empty or blank text.
inline bool Vazio(const Json& v) { return v.is_null() || (v.is_string() && kdt::Trim(v.get<std::string>()).empty()); }

// The value as a number: a null or empty text is 0; a text is read with
// either decimal separator.
inline double Numero(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        std::string t = kdt::Trim(v.get<std::string>());
        if (t.empty()) return 0;
        for (char& c : t)
            if (c == ',') c = '.';
        std::size_t fim = 0;
        const double d = std::stod(t, &fim);
        if (fim != t.size()) throw std::invalid_argument("Valor numérico inválido: " + v.get<std::string>());
        return d;
    }
    return 0;
}

inline std::string Texto(const Json& v) {
    if (v.is_null()) return {};
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number()) return kdt::FloatToStr(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    return v.dump();
}

inline void Grava(Json& linha, int coluna, Json valor) {
    if (coluna < 0 || !linha.is_array()) return;
    while (linha.size() <= static_cast<std::size_t>(coluna)) linha.push_back(nullptr);
    linha[static_cast<std::size_t>(coluna)] = std::move(valor);
}

}  // namespace dms::transport::pacote
