// What the automaker suites share: the class names, sessions of company 1 in
// a branch and the values of a data packet; the field flags and the changes a
// client applies come from the workshop suites' header.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "pacote_teste.h"

namespace dms::fabrica::teste {

// The packet and delta helpers of the workshop suites.
using namespace dms::oficina::teste;

constexpr const char* kZumaro = "TdmFabricaZumaroServer";
constexpr const char* kOutras = "TdmFabricaServer";

// A suite of the automaker modules: sessions of company 1 in a branch,
// processing date 16/12/2026, with both modules created.
class FabricaSuite : public dms::testing::ModuleSuite {
protected:
    static std::unique_ptr<dms::client::Client> Sessao(int revenda = 1) {
        auto c = Session({{kZumaro}, {kOutras}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {revenda});
        c->Call("TAplicacaoServer", "SetDataProcessamento", {"16/12/2026"});
        return c;
    }
    // A statement's single value, read through the connection module.
    static std::string Txt(dms::client::Client& c, const std::string& sql) {
        return SqlText(c, sql).get<std::string>();
    }
    static int Int(dms::client::Client& c, const std::string& sql) {
        return c.Call("TdmConexaoServer", "ExecutaSQLInteger", {sql}).result.get<int>();
    }
    static double Num(dms::client::Client& c, const std::string& sql) {
        return c.Call("TdmConexaoServer", "ExecutaSQLFloat", {sql}).result.get<double>();
    }
};

// A row's value as text ("" for null) or as a number.
inline std::string Texto(const dms::client::DataPacket& p, std::size_t linha, const std::string& nome) {
    for (std::size_t i = 0; i < p.fields.size(); ++i)
        if (p.fields[i].name == nome)
            if (const auto* s = std::get_if<std::string_view>(&p.rows.at(linha).at(i))) return std::string(*s);
    return "";
}
inline double Numero(const dms::client::DataPacket& p, std::size_t linha, const std::string& nome) {
    for (std::size_t i = 0; i < p.fields.size(); ++i) {
        if (p.fields[i].name != nome) continue;
        const auto& v = p.rows.at(linha).at(i);
        if (const auto* n = std::get_if<std::int64_t>(&v)) return static_cast<double>(*n);
        if (const auto* d = std::get_if<double>(&v)) return *d;
    }
    ADD_FAILURE() << nome << " is no number";
    return 0;
}

}  // namespace dms::fabrica::teste
