// TImprimeDanfe reads the branch's logo and four-decimal choice from
// GER_REVENDA of a fresh demo database.
#include <gtest/gtest.h>

#include "dms/db/connection.h"
#include "dms/nfe_operacoes.h"
#include "dms/testing/demo_server.h"

namespace {

TEST(ImprimeDanfe, ReadsTheBranchLogoAndFourDecimals) {
    dms::testing::DemoDatabase demo;
    auto conexao = dms::testing::OpenDatabase(demo.database);
    dms::db::Connection& c = *conexao;
    c.ExecuteDirect(
        "update GER_REVENDA set LOGOMARCA = 'PNG-do-logo', USAR_4DECIMAIS_PECAS = 'S' "
        "where EMPRESA = 1 and REVENDA = 1");

    dms::TImprimeDanfe comLogo(1, 1, c, "35250312345678000195550010000001231000001238");
    EXPECT_EQ(comLogo.Logotipo(), "PNG-do-logo");
    EXPECT_TRUE(comLogo.Utiliza4DecimaisPecas());
    EXPECT_EQ(comLogo.MarcaDagua(), "");
    EXPECT_EQ(comLogo.ChaveNFe, "35250312345678000195550010000001231000001238");

    // A branch without a row: nothing read.
    dms::TImprimeDanfe semRevenda(99, 99, c, "");
    EXPECT_EQ(semRevenda.Logotipo(), "");
    EXPECT_FALSE(semRevenda.Utiliza4DecimaisPecas());
    c.Close();
}

}  // namespace
