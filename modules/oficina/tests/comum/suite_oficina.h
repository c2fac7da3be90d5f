// The base of the workshop suites that work as one session of company 1,
// branch 1, processing 15/12/2026 (with a time of day, which dates leave
// out), under a brand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "kdt/dates.h"
#include "pacote_teste.h"

namespace dms::oficina::teste {

// Fixture: the rows the suite adds to its fresh database before the server
// starts.
template <std::vector<std::string> (*Fixture)()>
class SuiteOficina : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, Fixture()); });
    }

protected:
    // A session with the general services and the modules named; M (class
    // name `classe`) is the module whose session parameters are set.
    template <class M>
    static std::unique_ptr<dms::client::Client> SessaoOficina(const char* classe, std::vector<std::string> modulos,
                                                             const std::string& marca = "VW") {
        std::vector<Criadm> criadm{{"TdmGeralServer", nlohmann::json::array({""})}};
        for (const std::string& m : modulos) criadm.push_back({m});
        auto c = Session(criadm);
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        MudaMarca<M>(*c, classe, marca);
        M* m = ModuloDaSessao<M>(c->SessionId(), classe);
        if (m) InSession(c->SessionId(), [&] { m->Aplicacao->SetDataProcessamento(kdt::EncodeDate(2026, 12, 15) + 0.6); });
        return c;
    }
    template <class M>
    static void MudaMarca(dms::client::Client& c, const char* classe, const std::string& marca) {
        M* m = ModuloDaSessao<M>(c.SessionId(), classe);
        ASSERT_NE(m, nullptr) << classe;
        InSession(c.SessionId(), [&] { m->Aplicacao->SetMarca(marca); });
    }
};

}  // namespace dms::oficina::teste
