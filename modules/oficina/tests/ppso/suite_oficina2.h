// What the suites of the second workshop module's automaker operations share:
// a session of company 1, branch 1 and a statement's single value as text.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace dms::oficina::teste {

inline constexpr const char* kOf2 = "TdmOficina2Server";

class SuiteOficina2 : public dms::testing::ModuleSuite {
protected:
    // A session with the general and the second workshop module.
    static std::unique_ptr<dms::client::Client> Oficina2() {
        auto c = Session({{"TdmGeralServer", nlohmann::json::array({""})}, {kOf2}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        return c;
    }
    static std::string Valor(dms::client::Client& c, const std::string& sql) {
        const nlohmann::json v = SqlText(c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
};

}  // namespace dms::oficina::teste
