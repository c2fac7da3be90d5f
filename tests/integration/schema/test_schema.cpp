/*
 * Tests CreateDatabase by making real database files and querying them through fbtest::Connection.
 * They cover the demo rows, the bare schema, the width of customer code columns, the refusal of an
 * existing file and the clean-up after a failing script. Values are compared as text because Run
 * answers text, and its inserts are rolled back, so they only show that a table accepts the row.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dms/schema/create_database.h"
#include "fb_query.h"

namespace {

using dms::schema::CreateDatabase;

// GoogleTest builds a new fixture for each test, so every test has its own empty folder and file
// names cannot clash between them. A Connection local to the test body is closed before dir_
// removes the folder.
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
    // A lower bound on the users, while the verifier count below is exact: a demo user added with
    // such a password changes that 4.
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
    // A refused insert makes Run throw, which fails the test without an EXPECT. The ID 70004321 is
    // above 32767, so it does not fit a 16-bit column.
    c.Run("insert into GER_SESSAO_USUARIO (ID, USUARIO, DTA_VALIDADE, NOME_APLICATIVO, EMPRESA, REVENDA, ID_BANCO) "
          "values (70004321, 1, DATEADD(MINUTE, 30, CURRENT_TIMESTAMP), 'VeskDMSPrincipal', 1, 1, CURRENT_CONNECTION)");
}

TEST_F(Schema, WithoutDemoTheTablesAreEmptyAndTwoDatabasesCanBeMade) {
    const std::string a = File("a.fdb"), b = File("b.fdb");
    CreateDatabase(a, false);
    CreateDatabase(b, true);
    fbtest::Connection ca(a);
    // A missing table would throw in the prepare, so an empty answer also shows that the table
    // exists.
    EXPECT_TRUE(ca.Run("select * from GER_USUARIO").empty());
    EXPECT_TRUE(ca.Run("select * from GER_SERVIDOR_3CAMADAS").empty());
    fbtest::Connection cb(b);
    EXPECT_EQ(cb.Run("select count(*) from GER_EMPRESA"), (fbtest::Rows{{"1"}}));
}

// A customer code (FAT_CLIENTE.CLIENTE: a CPF or CNPJ, up to 14 digits) needs
// 64 bits wherever a table keeps one. The columns named after the roles a
// customer takes (the customer, a finance company, an owner, a driver, a
// supplier, a carrier, ...) are no 16- or 32-bit integers; the one such
// column left holds an automaker's own code for a finance company.
TEST_F(Schema, EveryCustomerCodeColumnHoldsSixtyFourBits) {
    // The check reads the system tables, so no demo rows are needed, and the inserts below must be
    // accepted without them.
    const std::string db = File("codigos.fdb");
    CreateDatabase(db, false);
    fbtest::Connection c(db);
    // Field types 7 and 8 are SMALLINT and INTEGER. The names are trimmed because the catalogue
    // pads them with blanks, and "starting with" takes the underscore literally, where LIKE would
    // match any character. A new narrow column with one of these names shows up in the failure as
    // TABLE.COLUMN.
    EXPECT_EQ(c.Run("select trim(RF.RDB$RELATION_NAME) || '.' || trim(RF.RDB$FIELD_NAME) from RDB$RELATION_FIELDS RF "
                    "join RDB$FIELDS F on F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE join RDB$RELATIONS R on "
                    "R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME where coalesce(R.RDB$SYSTEM_FLAG, 0) = 0 and "
                    "F.RDB$FIELD_TYPE in (7, 8) and (RF.RDB$FIELD_NAME = 'CLIENTE' or RF.RDB$FIELD_NAME starting "
                    "with 'CLIENTE_' or RF.RDB$FIELD_NAME in ('FINANCEIRA', 'ITAU_FINANCEIRA', 'PROPRIETARIO', "
                    "'CONDUTOR', 'FORNECEDOR', 'TRANSPORTADOR', 'AVALISTA', 'DEVEDOR', 'USADO_CP_CLIENTE', "
                    "'USADO_CR_CLIENTE', 'FORNEC_TIT_ICMSST_NAO_DECLAR')) order by 1"),
              (fbtest::Rows{{"HON_IVPAGTO.FINANCEIRA"}}));
    // The columns that held customers in 32 bits take the widest demo code.
    EXPECT_NO_THROW(c.Run("insert into VEI_RETORNO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, SEQUENCIA, FINANCEIRA) "
                          "values (1, 1, 1, 1, 1, 98765432000198)"));
    // 98765432000198 has 14 digits and is far above 2147483647, the largest INTEGER, so a 32-bit
    // column would refuse it with an overflow error and Run would throw.
    EXPECT_NO_THROW(c.Run("insert into VEI_BOLSA_VEICULO (EMPRESA, PLACA, PROPRIETARIO) values (1, 'ABC1D23', "
                          "98765432000198)"));
    EXPECT_NO_THROW(c.Run("insert into OFI_FICHA_MULTA (CHASSI, COD_MULTA, GUIA, CONDUTOR, VAL_UFIR) values ('9BW', 1, "
                          "'G', 98765432000198, 1)"));
}

TEST_F(Schema, RefusesAnExistingFileAndLeavesItAlone) {
    const std::string db = File("x.fdb");
    CreateDatabase(db, true);
    // The size alone would not show that the content survived, so the version is read again at the
    // end through a new connection.
    const auto size = std::filesystem::file_size(db);
    EXPECT_THROW(CreateDatabase(db, false), dms::schema::SchemaError);
    EXPECT_EQ(std::filesystem::file_size(db), size);
    fbtest::Connection c(db);
    EXPECT_EQ(c.Run("select VERSAO from GER_DBVERSAO"), (fbtest::Rows{{"5.19"}}));
}

TEST_F(Schema, AFailingScriptLeavesNoFileBehind) {
    const std::string sqlDir = File("sql");
    std::filesystem::create_directory(sqlDir);
    // The second statement repeats the first, so the script fails when the database file has
    // already been made and has a table in it.
    std::ofstream(sqlDir + "/a.sql") << "CREATE TABLE T1 (A INTEGER);\nCREATE TABLE T1 (A INTEGER);\n";
    setenv("DMS_SCHEMA_DIR", sqlDir.c_str(), 1);
    // Confirms that the override is in force; otherwise the failures below could come from other
    // scripts.
    EXPECT_EQ(dms::schema::SchemaDirectory(), sqlDir);
    const std::string db = File("bad.fdb");
    EXPECT_THROW(CreateDatabase(db, false), dms::schema::SchemaError);
    EXPECT_FALSE(std::filesystem::exists(db));
    // The file must be gone by now, or this call would throw because it exists and not because of
    // the scripts.
    EXPECT_THROW(CreateDatabase(db, true), dms::schema::SchemaError) << "demo.sql is missing there";
    EXPECT_FALSE(std::filesystem::exists(db));
    // The environment belongs to the whole process: left set, it would send later tests to a
    // folder that is removed with this fixture. The checks above are EXPECTs, which carry on after
    // a failure and so still reach this line.
    unsetenv("DMS_SCHEMA_DIR");
}

}  // namespace
