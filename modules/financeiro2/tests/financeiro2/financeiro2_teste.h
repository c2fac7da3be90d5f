// What the second finance module's suites share: a session of user 1 on the
// head office with the general, accounting-integration and second finance
// modules, single values through the connection module, and a packet's
// values by field name.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace dms::financeiro2::teste {

using Json = nlohmann::json;

inline constexpr const char* kFinanceiro2 = "TdmFinanceiro2Server";

class Financeiro2Suite : public dms::testing::ModuleSuite {
protected:
    static std::unique_ptr<client::Client> Sessao() {
        auto c = Session({{"TdmGeralServer", Json::array({""})},
                          {"TdmIntegracaoContabilServer", Json::array({""})},
                          {kFinanceiro2}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUsuario", {1});
        return c;
    }
    static Json Chama(client::Client& c, const std::string& metodo, Json params = Json::array()) {
        return Answer(c, kFinanceiro2, metodo, std::move(params));
    }
    static void Dml(client::Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
};

// Position of a field of a packet (JSON form); -1 without it.
inline int Campo(const Json& pacote, const std::string& nome) {
    for (std::size_t i = 0; i < pacote["fields"].size(); ++i)
        if (pacote["fields"][i]["name"] == nome) return static_cast<int>(i);
    return -1;
}

inline const Json& Valor(const Json& pacote, std::size_t linha, const std::string& nome) {
    return pacote["rows"].at(linha).at(static_cast<std::size_t>(Campo(pacote, nome)));
}

}  // namespace dms::financeiro2::teste
