// The accounting suites' shared helpers: a session of company 1, branch 1
// with the accounting module created, and reads of the session's database.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dms/client/client.h"
#include "dms/contabilidade_server.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/testing/module_suite.h"

namespace dms::contabilidade::teste {

using Json = nlohmann::json;
inline constexpr const char* kCtb = "TdmContabilidadeServer";

class ContabilidadeSuite : public dms::testing::ModuleSuite {
protected:
    // Company, branch and user are set on the application server before the session is handed out,
    // so a caller may go straight to the accounting calls.
    static std::unique_ptr<client::Client> Sessao(std::vector<Criadm> criadm = {{kCtb, Json::array({""})}}) {
        auto c = Session(criadm);
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUsuario", {1});
        return c;
    }
    // Null and empty text both count as 0, and a decimal comma becomes a point before std::stod:
    // "75,50" gives 75.5. The text must hold no thousands separator.
    static double Numero(client::Client& c, const std::string& sql) {
        const Json v = SqlText(c, sql);
        if (v.is_null()) return 0;
        if (!v.is_string()) return v.get<double>();
        std::string t = v.get<std::string>();
        for (char& ch : t)
            if (ch == ',') ch = '.';
        return t.empty() ? 0 : std::stod(t);
    }
    // ASSERT_TRUE leaves only this function: a failed statement fails the test, but the caller
    // runs on.
    static void Dml(client::Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
};

}  // namespace dms::contabilidade::teste
