// Every provider of every built module, opened over the wire on one fresh
// demo database as a desktop client opens it: each provider with a designed
// statement answers getRecords with all its parameters null. The tables and
// columns those statements read come with the schema.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/module_catalog.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::ServerError;
using Json = nlohmann::json;

// The ":Name" parameters of a statement, outside quoted text and comments.
std::vector<std::string> Parametros(const std::string& sql) {
    std::vector<std::string> nomes;
    std::set<std::string> vistos;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            const std::size_t fim = sql.find(c, i + 1);
            if (fim == std::string::npos) break;
            i = fim;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            i = sql.find('\n', i);
            if (i == std::string::npos) break;
        } else if (c == ':' && i + 1 < sql.size() &&
                   (std::isalpha(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) {
            std::size_t fim = i + 1;
            while (fim < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[fim])) || sql[fim] == '_')) ++fim;
            const std::string nome = sql.substr(i + 1, fim - i - 1);
            if (vistos.insert(nome).second) nomes.push_back(nome);
            i = fim - 1;
        }
    }
    return nomes;
}

class ProvidersTest : public dms::testing::ModuleSuite {};

TEST_F(ProvidersTest, ParametersAreFoundOutsideQuotedText) {
    EXPECT_EQ(Parametros("select * from T where A = :Empresa and B = ':Nao' and C = :Empresa and D = :Rev_1"),
              (std::vector<std::string>{"Empresa", "Rev_1"}));
}

TEST_F(ProvidersTest, EveryProviderOfEveryBuiltModuleOpensOnTheDemoDatabase) {
    const dms::ModuleCatalog catalogo = dms::TFabricaZumaroServerService::Catalogo();
    const auto descricoes = catalogo.Descriptions();
    ASSERT_FALSE(descricoes.empty());
    auto c = Session();
    int abertos = 0;
    for (const dms::ModuleDescription* modulo : descricoes) {
        for (const dms::ProviderRow& provedor : modulo->providers) {
            if (provedor.sql.empty()) continue;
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
    EXPECT_GT(abertos, 0);
}

// A database error whose text has line breaks takes one line of the server
// log, as every error does.
TEST_F(ProvidersTest, ADatabaseErrorIsOneLineOfTheServerLog) {
    auto c = Session();
    const std::string tabela = "TABELA_QUE_NAO_EXISTE_NO_LOG";
    try {
        c->GetRecords("TdmConexaoServer", "dspConsulta", Json::object(), "select * from " + tabela);
        FAIL() << "the statement ran";
    } catch (const ServerError& e) {
        ASSERT_NE(std::string(e.what()).find('\n'), std::string::npos) << "the error has no line break: " << e.what();
    }
    const std::string log = Home().LogFile(Server().Port());
    std::ifstream in(log);
    ASSERT_TRUE(in) << log;
    std::vector<std::string> linhas;
    for (std::string linha; std::getline(in, linha);) linhas.push_back(linha);
    int doErro = 0;
    for (const std::string& linha : linhas) {
        // Every line begins with the date and time of its entry.
        EXPECT_TRUE(linha.size() >= 19 && linha[2] == '/' && linha[5] == '/' && linha[13] == ':') << linha;
        if (linha.find(tabela) != std::string::npos) {
            ++doErro;
            EXPECT_NE(linha.find("Table unknown"), std::string::npos) << linha;
        }
    }
    EXPECT_EQ(doErro, 1);
}

}  // namespace
