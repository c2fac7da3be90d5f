// The providers test's own checks, with the host's classes only: the
// statement's parameters, and a database error as one line of the log.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/testing/module_suite.h"
#include "parametros_sql.h"

namespace {

using dms::client::ServerError;
using dms::testing::Parametros;
using Json = nlohmann::json;

class ProvidersHostTest : public dms::testing::ModuleSuite {};

TEST_F(ProvidersHostTest, ParametersAreFoundOutsideQuotedText) {
    EXPECT_EQ(Parametros("select * from T where A = :Empresa and B = ':Nao' and C = :Empresa and D = :Rev_1"),
              (std::vector<std::string>{"Empresa", "Rev_1"}));
}

// A database error whose text has line breaks takes one line of the server
// log, as every error does.
TEST_F(ProvidersHostTest, ADatabaseErrorIsOneLineOfTheServerLog) {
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
