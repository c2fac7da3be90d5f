// The suite of the customer-care family: sessions of company 1 on the demo
// database (calendar of 2026 for branches 1 and 2: Saturdays half days,
// Sundays and holidays without work).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace crm_teste {

using dms::client::Client;
using Json = nlohmann::json;

inline constexpr const char* kFG = "TdmFuncoesGeraisServer";

inline const Json kCallback = {{"$callback", "cbPfMensagem"}};

class CrmSuite : public dms::testing::ModuleSuite {
protected:
    static std::unique_ptr<Client> Sessao(int revenda = 1, const std::string& processamento = "05/01/2026") {
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kFG, Json::array({""})}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {revenda});
        c->Call("TAplicacaoServer", "SetDataProcessamento", {processamento});
        return c;
    }
    static Json Chama(Client& c, const std::string& metodo, Json params) {
        return c.Call(kFG, metodo, std::move(params)).result;
    }
    // A call with a callback parameter; the texts it received.
    static Json ComMensagens(Client& c, const std::string& metodo, Json params, std::vector<std::string>& mensagens) {
        return c
            .Call(kFG, metodo, std::move(params),
                  [&](const std::string&, const Json& v) {
                      mensagens.push_back(v.get<std::string>());
                      return Json(true);
                  })
            .result;
    }
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    static std::string Valor(Client& c, const std::string& sql) {
        const Json v = SqlText(c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    static int Conta(Client& c, const std::string& sql) { return std::stoi(Valor(c, sql)); }
};

}  // namespace crm_teste
