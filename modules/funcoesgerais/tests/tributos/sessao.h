// A session of company 1, branch 1 with the general and the general-functions
// modules, as the desktop client sets it up after login.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace tributos_teste {

using dms::client::Client;
using Json = nlohmann::json;

constexpr const char* kFuncoes = "TdmFuncoesGeraisServer";

class TributosSuite : public dms::testing::ModuleSuite {
protected:
    // Each call opens its own session, so a test can hold an SP and an RJ client side by side.
    // Calls that pass -1 as company and branch rely on the 1 and 1 set here.
    static std::unique_ptr<Client> Sessao(const std::string& uf = "SP", const std::string& marca = "VW") {
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kFuncoes, Json::array({""})}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUFRevenda", {uf});
        c->Call("TAplicacaoServer", "SetMarca", {marca});
        return c;
    }
    static Json Chama(Client& c, const std::string& metodo, Json params) {
        return c.Call(kFuncoes, metodo, std::move(params)).result;
    }
    // Returns the argument list as it stands after the call, indexed from 0:
    // CalculaValorICMSRetido leaves the base at 9 and the ST at 10.
    static Json Params(Client& c, const std::string& metodo, Json params) {
        return c.Call(kFuncoes, metodo, std::move(params)).params;
    }
    // A fatal assertion needs a void function and leaves only this helper, so the calling test
    // runs on after a failed statement.
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
};

}  // namespace tributos_teste
