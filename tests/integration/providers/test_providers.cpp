// Every provider of one module, opened over
// the wire on one fresh demo database as a desktop client opens it: each
// provider with a designed statement answers getRecords with all its
// parameters null. The tables and columns those statements read come with
// the schema. The program that links this names the module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/module_catalog.h"
#include "dms/testing/module_suite.h"
#include "parametros_sql.h"

// The module folder whose providers are opened (the program names it).
extern const char* const kModuloDosProvedores;

namespace {

using Json = nlohmann::json;
using dms::testing::Parametros;

class ProvidersTest : public dms::testing::ModuleSuite {};

TEST_F(ProvidersTest, EveryProviderOfTheModuleOpensOnTheDemoDatabase) {
    const dms::ModuleCatalog catalogo = dms::TFabricaZumaroServerService::Catalogo();
    const auto descricoes = catalogo.DescriptionsOf(kModuloDosProvedores);
    ASSERT_FALSE(descricoes.empty());
    auto c = Session();
    int desenhados = 0;
    int abertos = 0;
    for (const dms::ModuleDescription* modulo : descricoes) {
        for (const dms::ProviderRow& provedor : modulo->providers) {
            if (provedor.sql.empty()) continue;
            ++desenhados;
            Json params = Json::object();
            for (const std::string& nome : Parametros(provedor.sql)) params[nome] = nullptr;
            const std::string nome = modulo->moduleClass + "." + provedor.provider;
            try {
                c->GetRecords(modulo->moduleClass, provedor.provider, params);
                ++abertos;
            } catch (const std::exception& e) {
                ADD_FAILURE() << nome << ": " << e.what() << "\n  " << provedor.sql;
            }
        }
    }
    if (desenhados == 0) GTEST_SKIP() << "the module's providers all take the client's statement";
    EXPECT_EQ(abertos, desenhados);
}

}  // namespace
