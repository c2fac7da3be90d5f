// Reading the data packets of the query providers in the tests.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"

namespace dms::testing::con_oficina {

using Json = nlohmann::json;

inline int Coluna(const client::DataPacket& p, const std::string& nome) {
    for (std::size_t i = 0; i < p.fields.size(); ++i)
        if (p.fields[i].name == nome) return static_cast<int>(i);
    return -1;
}

inline const client::PacketField* Campo(const client::DataPacket& p, const std::string& nome) {
    const int i = Coluna(p, nome);
    return i < 0 ? nullptr : &p.fields[static_cast<std::size_t>(i)];
}

// A value as JSON: texts without trailing blanks, numbers, null.
inline Json Valor(const client::PacketValue& v) {
    if (const auto* s = std::get_if<std::string_view>(&v)) {
        std::string t(*s);
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
    }
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    return nullptr;
}

// The values of one column, row by row.
inline std::vector<Json> Valores(const client::DataPacket& p, const std::string& nome) {
    std::vector<Json> v;
    const int i = Coluna(p, nome);
    if (i < 0) {
        ADD_FAILURE() << "sem a coluna " << nome;
        return v;
    }
    for (const auto& row : p.rows) v.push_back(Valor(row[static_cast<std::size_t>(i)]));
    return v;
}

// Numbers compare to four decimals (the packet may carry a scaled number as
// a double); everything else as it stands.
inline bool Igual(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) return std::fabs(a.get<double>() - b.get<double>()) < 1e-6;
    if (a.is_string() && b.is_number()) return std::fabs(std::stod(a.get<std::string>()) - b.get<double>()) < 1e-6;
    return a == b;
}

inline void EsperaColuna(const client::DataPacket& p, const std::string& nome, const std::vector<Json>& esperado) {
    const std::vector<Json> v = Valores(p, nome);
    ASSERT_EQ(v.size(), esperado.size()) << nome;
    for (std::size_t i = 0; i < v.size(); ++i)
        EXPECT_TRUE(Igual(v[i], esperado[i])) << nome << " linha " << i << ": " << v[i] << " em vez de " << esperado[i];
}

inline Json Momento(const std::string& iso) { return Json{{"$datetime", iso}}; }
inline Json Dia(const std::string& iso) { return Json{{"$date", iso}}; }

}  // namespace dms::testing::con_oficina
