// The insert builder and the compound-key condition: values travel as
// parameters, never in the statement text; names are checked.
#include <string>

#include <gtest/gtest.h>

#include "kdt/sql_montagem.h"
#include "kdt/strings.h"

namespace {

using kdt::ValorSQL;

TEST(SqlMontagem, InsertWithBoundParameters) {
    kdt::TInsert ins("QOR_CARGA_ARQUIVO", "INTERBASE");
    ins.AddCampo("EMPRESA", 1);
    // The text holds a quote and a whole statement. It has to reach parametros[1] unchanged while
    // the statement carries just the marker :NOME_ARQUIVO.
    ins.AddCampo("NOME_ARQUIVO", "TAB'; delete from GER_USUARIO; --");
    ins.AddCampo("VALOR", 12.5);
    // The wrapper type selects the variant alternative, which keeps a date with a time apart from
    // a plain date. A bare 46372.5 would be held as a double, like VALOR.
    ins.AddCampo("DTA_HRA_IMPORTACAO", kdt::DataHoraSQL{46372.5});
    ins.AddCampo("DTA_CARGA", kdt::DataSQL{46372});
    // A null still takes its column and marker, and is bound as std::monostate. Leaving the column
    // out would shift the count checked below.
    ins.AddCampo("CAMINHO_ARQUIVO", nullptr);
    const kdt::ComandoSQL c = kdt::MontaSQLInsert(ins);
    EXPECT_EQ(c.sql,
              "insert into QOR_CARGA_ARQUIVO (EMPRESA, NOME_ARQUIVO, VALOR, DTA_HRA_IMPORTACAO, DTA_CARGA, "
              "CAMINHO_ARQUIVO) values (:EMPRESA, :NOME_ARQUIVO, :VALOR, :DTA_HRA_IMPORTACAO, :DTA_CARGA, "
              ":CAMINHO_ARQUIVO)");
    // Stops the test on a wrong size, because the indexed reads that follow would run past the end
    // of the vector.
    ASSERT_EQ(c.parametros.size(), 6u);
    EXPECT_EQ(c.parametros[0].first, "EMPRESA");
    EXPECT_EQ(c.parametros[0].second, ValorSQL(std::int64_t{1}));
    EXPECT_EQ(std::get<std::string>(c.parametros[1].second), "TAB'; delete from GER_USUARIO; --");
    EXPECT_EQ(std::get<double>(c.parametros[2].second), 12.5);
    EXPECT_EQ(std::get<kdt::DataHoraSQL>(c.parametros[3].second).valor, 46372.5);
    EXPECT_EQ(std::get<kdt::DataSQL>(c.parametros[4].second).valor, 46372);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(c.parametros[5].second));
    // Pos counts from one, so 0 means that the text was not found.
    EXPECT_EQ(kdt::Pos("delete", c.sql), 0);
}

TEST(SqlMontagem, InsertRefusesBadNamesAndEmptyInserts) {
    EXPECT_THROW(kdt::TInsert("GER_USUARIO; drop table X", "INTERBASE"), kdt::ConvertError);
    EXPECT_THROW(kdt::TInsert("", "INTERBASE"), kdt::ConvertError);
    // A table name may carry a schema and a point. A column name may not, as "A.B" shows below.
    EXPECT_NO_THROW(kdt::TInsert("DBO.GER_MENSAGEM", "SQLSERVER"));
    kdt::TInsert ins("GER_MENSAGEM", "ORACLE");
    for (const char* ruim : {"1COL", "A B", "A.B", "A)", "", "A--"})
        EXPECT_THROW(ins.AddCampo(ruim, 1), kdt::ConvertError) << ruim;
    // Also shows that the refused names left nothing behind in ins: it still has no column, so
    // building the statement throws.
    EXPECT_THROW(kdt::MontaSQLInsert(ins), kdt::ConvertError);  // no column
    ins.AddCampo("ASSUNTO", "x");
    // Column names are compared without regard to case. The refused second call leaves the first
    // column in place, so the statement below lists ASSUNTO once.
    EXPECT_THROW(ins.AddCampo("assunto", "y"), kdt::ConvertError);  // twice
    EXPECT_EQ(kdt::MontaSQLInsert(ins).sql, "insert into GER_MENSAGEM (ASSUNTO) values (:ASSUNTO)");
}

TEST(SqlMontagem, CompoundKeyCondition) {
    // The arguments after the names split the list: "," parts the keys and "." the values within a
    // key, while the names themselves are parted by ";". A marker is numbered by key and then by
    // column, so GRUPO of the second key, FORD.20, is pChave2_2 with the value 20.
    const kdt::ComandoSQL c = kdt::SQLChaveCompostaDEZIvezo("FIAT.10,FORD.20", "PIE.MARCA;PIE.GRUPO", ".", ",", "S");
    EXPECT_EQ(c.sql,
              "(PIE.MARCA = :pChave1_1 and PIE.GRUPO = :pChave1_2) or "
              "(PIE.MARCA = :pChave2_1 and PIE.GRUPO = :pChave2_2)");
    ASSERT_EQ(c.parametros.size(), 4u);
    EXPECT_EQ(c.parametros[0], (std::pair<std::string, ValorSQL>{"pChave1_1", std::string("FIAT")}));
    EXPECT_EQ(c.parametros[1], (std::pair<std::string, ValorSQL>{"pChave1_2", std::string("10")}));
    EXPECT_EQ(c.parametros[3], (std::pair<std::string, ValorSQL>{"pChave2_2", std::string("20")}));

    // Numbers when the format is not "S"; a trailing separator and blanks are fine.
    const kdt::ComandoSQL n = kdt::SQLChaveCompostaDEZIvezo(" 1.2 , 3.4,", "EMPRESA;REVENDA", ".", ",", "N");
    EXPECT_EQ(n.sql,
              "(EMPRESA = :pChave1_1 and REVENDA = :pChave1_2) or (EMPRESA = :pChave2_1 and REVENDA = "
              ":pChave2_2)");
    // Parameters run key by key, so index 2 is the first value of the second key: " 3.4" gives the
    // integer 3, with its leading blank gone.
    EXPECT_EQ(n.parametros[2].second, ValorSQL(std::int64_t{3}));

    // A value with a quote stays a value.
    const kdt::ComandoSQL q = kdt::SQLChaveCompostaDEZIvezo("X' or '1'='1.5", "MARCA;GRUPO", ".", ",", "S");
    // The text is cut at its point into "X' or '1'='1" and "5", and neither piece shows up in the
    // statement.
    EXPECT_EQ(q.sql, "(MARCA = :pChave1_1 and GRUPO = :pChave1_2)");
    EXPECT_EQ(std::get<std::string>(q.parametros[0].second), "X' or '1'='1");

    // An empty list must select no row. An empty condition could not do that, so a false one is
    // returned.
    EXPECT_EQ(kdt::SQLChaveCompostaDEZIvezo("", "MARCA;GRUPO", ".", ",", "S").sql, "(1 = 0)");
    // Each key needs as many values as there are names. Here one value meets two names, and in the
    // next line three values do.
    EXPECT_THROW(kdt::SQLChaveCompostaDEZIvezo("FIAT", "MARCA;GRUPO", ".", ",", "S"), kdt::ConvertError);
    EXPECT_THROW(kdt::SQLChaveCompostaDEZIvezo("FIAT.1.2", "MARCA;GRUPO", ".", ",", "S"), kdt::ConvertError);
    EXPECT_THROW(kdt::SQLChaveCompostaDEZIvezo("A.1", "MARCA;GRUPO", ".", ",", "N"), kdt::ConvertError);
    // Column names go into the statement text itself, so they are checked, unlike the values,
    // which are bound.
    EXPECT_THROW(kdt::SQLChaveCompostaDEZIvezo("A.1", "MARCA;1=1 or GRUPO", ".", ",", "S"), kdt::ConvertError);
}

}  // namespace

namespace {

// A value written as a literal for clients that assemble statements: texts
// quoted with their quotes doubled, Brazilian decimals with a point, dates
// in the database kind's form.
TEST(SqlMontagem, LiteralOfEachKind) {
    struct Caso {
        const char* valor;
        const char* tipo;
        const char* banco;
        const char* esperado;
    };
    // The date rows take the same input through three database kinds and expect three forms. The
    // last row shows that an unknown type letter gives an empty text and no exception.
    const Caso casos[] = {
        {"D'Ávila", "A", "INTERBASE", "'D''Ávila'"},
        {"1.234.567,89", "F", "INTERBASE", "1234567.89"},
        {"12,5", "F", "SQLSERVER", "12.5"},
        {"42", "N", "ORACLE", "42"},
        {"16/12/2026", "D", "INTERBASE", "DATE '2026-12-16'"},
        {"16/12/2026", "D", "SQLSERVER", "'20261216'"},
        {"16/12/2026", "D", "ORACLE", "TO_DATE('2026-12-16', 'YYYY-MM-DD')"},
        {"x", "Z", "INTERBASE", ""},
    };
    for (const Caso& c : casos) EXPECT_EQ(kdt::LiteralSQL(c.valor, c.tipo, c.banco), c.esperado) << c.valor << c.tipo;
}

}  // namespace
