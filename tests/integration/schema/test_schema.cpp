#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dms/schema/create_database.h"
#include "fb_query.h"

namespace {

using dms::schema::CreateDatabase;

class Schema : public ::testing::Test {
protected:
    fbtest::TempDir dir_;
    std::string File(const char* name) const { return dir_.path + "/" + name; }
};

TEST_F(Schema, DemoDatabaseHoldsTheDemoDealership) {
    const std::string db = File("demo.fdb");
    CreateDatabase(db, true);
    fbtest::Connection c(db);
    EXPECT_EQ(c.Run("select VERSAO from GER_DBVERSAO"), (fbtest::Rows{{"5.19"}}));
    EXPECT_EQ(c.Run("select EMPRESA, REVENDA from GER_REVENDA order by 1, 2"), (fbtest::Rows{{"1", "1"}, {"1", "2"}}));
    EXPECT_EQ(c.Run("select NOME from GER_EMPRESA where EMPRESA = 1"), (fbtest::Rows{{"Demonstração Veículos Ltda"}}));
    EXPECT_GE(c.Run("select USUARIO from GER_USUARIO").size(), 3u);
    // The demo users' passwords are verifiers in the table's own column.
    EXPECT_EQ(c.Run("select count(*) from GER_USUARIO where SENHA starting with '$pbkdf2-sha256$200000$'"),
              (fbtest::Rows{{"4"}}));
    EXPECT_EQ(c.Run("select PROJETO, ATIVO from GER_PROJETOS where PROJETO = 'P639'"), (fbtest::Rows{{"P639", "S"}}));
    EXPECT_FALSE(c.Run("select ITEM_ESTOQUE from PEC_ITEM_ESTOQUE").empty());
    EXPECT_FALSE(c.Run("select CLIENTE from FAT_CLIENTE").empty());
    EXPECT_EQ(c.Run("select UTILIZA_GAR_RECALL from OFI_PARAMETRO where EMPRESA = 1 and REVENDA = 1"), (fbtest::Rows{{"S"}}));
    // The tables the server writes accept their rows.
    c.Run("insert into GER_LOG_ERRO (USUARIO, DTA_ERRO, FORMULARIO, EMESSAGE, SQL, MENSAGEM, EMPRESA, REVENDA, VESK_DMS) "
          "values (1, CURRENT_TIMESTAMP, 'udmConexaoServer', 'x', 'select 1', 'Erro ao executar a rotina [ExecutaDML]', 1, 1, 'N')");
    c.Run("insert into GER_SESSAO_USUARIO (ID, USUARIO, DTA_VALIDADE, NOME_APLICATIVO, EMPRESA, REVENDA, ID_BANCO) "
          "values (70004321, 1, DATEADD(MINUTE, 30, CURRENT_TIMESTAMP), 'VeskDMSPrincipal', 1, 1, CURRENT_CONNECTION)");
}

TEST_F(Schema, WithoutDemoTheTablesAreEmptyAndTwoDatabasesCanBeMade) {
    const std::string a = File("a.fdb"), b = File("b.fdb");
    CreateDatabase(a, false);
    CreateDatabase(b, true);
    fbtest::Connection ca(a);
    EXPECT_TRUE(ca.Run("select * from GER_USUARIO").empty());
    EXPECT_TRUE(ca.Run("select * from GER_SERVIDOR_3CAMADAS").empty());
    fbtest::Connection cb(b);
    EXPECT_EQ(cb.Run("select count(*) from GER_EMPRESA"), (fbtest::Rows{{"1"}}));
}

TEST_F(Schema, RefusesAnExistingFileAndLeavesItAlone) {
    const std::string db = File("x.fdb");
    CreateDatabase(db, true);
    const auto size = std::filesystem::file_size(db);
    EXPECT_THROW(CreateDatabase(db, false), dms::schema::SchemaError);
    EXPECT_EQ(std::filesystem::file_size(db), size);
    fbtest::Connection c(db);
    EXPECT_EQ(c.Run("select VERSAO from GER_DBVERSAO"), (fbtest::Rows{{"5.19"}}));
}

TEST_F(Schema, AFailingScriptLeavesNoFileBehind) {
    const std::string sqlDir = File("sql");
    std::filesystem::create_directory(sqlDir);
    std::ofstream(sqlDir + "/a.sql") << "CREATE TABLE T1 (A INTEGER);\nCREATE TABLE T1 (A INTEGER);\n";
    setenv("DMS_SCHEMA_DIR", sqlDir.c_str(), 1);
    EXPECT_EQ(dms::schema::SchemaDirectory(), sqlDir);
    const std::string db = File("bad.fdb");
    EXPECT_THROW(CreateDatabase(db, false), dms::schema::SchemaError);
    EXPECT_FALSE(std::filesystem::exists(db));
    EXPECT_THROW(CreateDatabase(db, true), dms::schema::SchemaError) << "demo.sql is missing there";
    EXPECT_FALSE(std::filesystem::exists(db));
    unsetenv("DMS_SCHEMA_DIR");
}

}  // namespace
