// The utility routines the finance and accounting modules call: month
// arithmetic, instalments, CPF display, bound statement builders and the
// fixed-layout writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kdt/dates.h"
#include "kdt/documentos.h"
#include "kdt/filetext.h"
#include "kdt/parcelas.h"
#include "kdt/sql_montagem.h"
#include "kdt/strings.h"

namespace {

using kdt::EncodeDate;

// Only a day the target month lacks is changed: 31 January + 1 is 28 February in 2026 and 29 in
// 2024. Steps may cross years either way: 10 January 2027 - 13 is 10 December 2025.
TEST(RotinasDatas, SomaMesKeepsTheDayOrTakesTheLastDayOfTheTargetMonth) {
    struct Caso {
        int a, m, d, meses, ea, em, ed;
    };
    const Caso casos[] = {
        {2026, 1, 31, 1, 2026, 2, 28},   {2024, 1, 31, 1, 2024, 2, 29},  {2026, 11, 15, 2, 2027, 1, 15},
        {2026, 3, 31, -1, 2026, 2, 28},  {2026, 12, 30, 14, 2028, 2, 29}, {2026, 5, 31, 0, 2026, 5, 31},
        {2027, 1, 10, -13, 2025, 12, 10},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::to_string(k.d) + "/" + std::to_string(k.m) + "/" + std::to_string(k.a) + " + " +
                     std::to_string(k.meses));
        // The 0.75 is a time of day; the exact comparison shows that the result is a whole date
        // without it.
        EXPECT_EQ(kdt::SomaMes(EncodeDate(k.a, k.m, k.d) + 0.75, k.meses), EncodeDate(k.ea, k.em, k.ed));
    }
    EXPECT_EQ(kdt::Dia(EncodeDate(2026, 2, 28) + 0.5), 28);
    EXPECT_EQ(kdt::UltimoDia(std::string_view("10/02/2024")), "29/02/2024");
    EXPECT_EQ(kdt::UltimoDia(std::string_view(" 01/12/2026 ")), "31/12/2026");
    EXPECT_THROW(kdt::UltimoDia(std::string_view("31/13/2026")), kdt::ConvertError);
}

// Instalment, adjustment and fee: the instalments plus the adjustment give
// the total back to the cent.
TEST(RotinasParcelas, InstalmentsAndTheirAdjustmentAddUpToTheTotal) {
    struct Caso {
        double total;
        int parcelas;
        const char* tipo;
        double parcela, ajuste;
    };
    // "P" rounds and "T" cuts: 200 / 3 = 66.666… gives 66.67 (× 3 = 200.01, adjustment -0.01) or
    // 66.66 (× 3 = 199.98, adjustment 0.02). In binary 0.29 × 100 falls just below 29, so a plain
    // cut would give 0.28. Zero instalments count as one.
    const Caso casos[] = {
        {100.00, 3, "P", 33.33, 0.01}, {200.00, 3, "T", 66.66, 0.02}, {200.00, 3, "P", 66.67, -0.01},
        {10.00, 4, "P", 2.50, 0.00},   {0.29, 1, "T", 0.29, 0.00},    {50.00, 0, "P", 50.00, 0.00},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::to_string(k.total) + " in " + std::to_string(k.parcelas) + " " + k.tipo);
        const double parcela = kdt::CalculaValorDaParcela(k.total, k.parcelas, k.tipo);
        const double ajuste = kdt::CalculaValorDoAjuste(k.total, parcela, k.parcelas, k.tipo);
        EXPECT_NEAR(parcela, k.parcela, 1e-9);
        EXPECT_NEAR(ajuste, k.ajuste, 1e-9);
        EXPECT_NEAR(parcela * (k.parcelas > 0 ? k.parcelas : 1) + ajuste, k.total, 1e-9);
    }
    EXPECT_NEAR(kdt::CalculaValorDeUmaTaxa(99.99, 3.33, "P"), 3.33, 1e-9);
    // 99.99 × 3.33 % = 3.329667: rounded 3.33, cut 3.32.
    EXPECT_NEAR(kdt::CalculaValorDeUmaTaxa(99.99, 3.33, "T"), 3.32, 1e-9);
    EXPECT_NEAR(kdt::CalculaValorDeUmaTaxa(1000, 2.5, "T"), 25.00, 1e-9);
}

// Ten digits get a leading zero, as when a CPF was stored as a number. Twelve digits or text with
// letters come back unchanged, without an error.
TEST(RotinasDocumentos, FormataCPFShowsElevenDigitsOrGivesTheTextBack) {
    const std::pair<const char*, const char*> casos[] = {
        {"12345678909", "123.456.789-09"}, {"1234567890", "012.345.678-90"}, {"123.456.789-09", "123.456.789-09"},
        {"CPF 123", "CPF 123"},            {"123456789012", "123456789012"}, {"", ""},
    };
    for (const auto& [entrada, esperado] : casos) EXPECT_EQ(kdt::FormataCPF(entrada), esperado) << entrada;
}

TEST(RotinasSQL, AjustaInSelectBindsEveryCodeInGroupsOfTheMaximum) {
    // Three codes in groups of 2 make two lists joined by "or". Marker numbers run on across the
    // groups, so each name stays unique, and the parameters are stored without the colon.
    auto r = kdt::AjustaInSelect("PEC.ITEM", "10, 20,30", 2);
    EXPECT_EQ(r.sql, "(PEC.ITEM in (:pIn1, :pIn2) or PEC.ITEM in (:pIn3))");
    ASSERT_EQ(r.parametros.size(), 3u);
    EXPECT_EQ(r.parametros[2].first, "pIn3");
    EXPECT_EQ(r.parametros[2].second, kdt::ValorSQL(std::int64_t{30}));
    // The last argument binds the codes as text; without it they must be whole numbers.
    auto texto = kdt::AjustaInSelect("TIPO", "CP,AD", 900, true);
    EXPECT_EQ(texto.sql, "(TIPO in (:pIn1, :pIn2))");
    EXPECT_EQ(texto.parametros[1].second, kdt::ValorSQL(std::string("AD")));
    // An empty list gives a condition that is never true: it selects no row, and the statement
    // stays valid where "in ()" would not.
    EXPECT_EQ(kdt::AjustaInSelect("TIPO", " ").sql, "(1 = 0)");
    EXPECT_THROW(kdt::AjustaInSelect("ITEM", "1,2) or (1=1"), kdt::ConvertError);
    // A column name cannot be a bound parameter; it goes into the statement text, so its form is
    // checked as well.
    EXPECT_THROW(kdt::AjustaInSelect("ITEM;drop table X", "1"), kdt::ConvertError);
}

// The company/branch filter: pairs of whole numbers, nothing else.
TEST(RotinasSQL, SQLEmpresaRevendaBindsThePairsAndRefusesAMalformedFilter) {
    // The last argument sets the level: 2 compares company and branch as pairs, 1 only the
    // companies, so "1.1,3.2" binds 1 and 3 and drops the branches.
    auto pares = kdt::SQLEmpresaRevendaDEZIvezo("1.1,1.2", "T.EMPRESA", "T.REVENDA", 2);
    EXPECT_EQ(pares.sql,
              "((T.EMPRESA = :pChave1_1 and T.REVENDA = :pChave1_2) or (T.EMPRESA = :pChave2_1 and T.REVENDA = "
              ":pChave2_2))");
    ASSERT_EQ(pares.parametros.size(), 4u);
    EXPECT_EQ(pares.parametros[3].second, kdt::ValorSQL(std::int64_t{2}));
    auto empresas = kdt::SQLEmpresaRevendaDEZIvezo("1.1,3.2", "EMPRESA", "REVENDA", 1);
    EXPECT_EQ(empresas.sql, "(EMPRESA in (:pEmpresa1, :pEmpresa2))");
    EXPECT_EQ(empresas.parametros[1].second, kdt::ValorSQL(std::int64_t{3}));
    EXPECT_EQ(kdt::SQLEmpresaRevendaDEZIvezo("", "EMPRESA", "REVENDA").sql, "(1 = 0)");
    // Every entry needs exactly two parts: "1" has too few, "1.2.3" too many, and "1.-2" has a
    // sign.
    for (const char* filtro : {"1.1) or (1=1", "1.1,1.2 or 1=1", "1;delete from GER_REVENDA", "1", "1.2.3", "a.b",
                               "1.-2", "1.1'--"}) {
        EXPECT_THROW(kdt::SQLEmpresaRevendaDEZIvezo(filtro, "EMPRESA", "REVENDA"), kdt::ConvertError) << filtro;
    }
    EXPECT_THROW(kdt::SQLEmpresaRevendaDEZIvezo("1.1", "EMPRESA = 1 or 1", "REVENDA"), kdt::ConvertError);
}

TEST(RotinasSQL, AddSQLAppendsAMarkerPerValueAndTestaVazioGivesNullForBlank) {
    // The command carries statement text and parameters from call to call, and the marker number
    // continues from them. Each call leaves a trailing comma, which FiltroVirgula takes off once
    // the list is complete.
    kdt::ComandoSQL lista;
    kdt::AddSQL(lista, "12", "N");
    kdt::AddSQL(lista, "O'Brien", "A");
    kdt::AddSQL(lista, "05/01/2026", "D");
    kdt::AddSQL(lista, "", "D");
    EXPECT_EQ(lista.sql, ":pSQL1,:pSQL2,:pSQL3,:pSQL4,");
    EXPECT_EQ(kdt::FiltroVirgula(lista.sql), ":pSQL1,:pSQL2,:pSQL3,:pSQL4");
    EXPECT_EQ(lista.parametros[0].second, kdt::ValorSQL(std::int64_t{12}));
    EXPECT_EQ(lista.parametros[1].second, kdt::ValorSQL(std::string("O'Brien")));
    EXPECT_EQ(lista.parametros[2].second, kdt::ValorSQL(kdt::DataSQL{EncodeDate(2026, 1, 5)}));
    // A blank date still gets its marker but is bound as null, so values and columns stay in step.
    EXPECT_EQ(lista.parametros[3].second, kdt::ValorSQL(std::monostate{}));
    EXPECT_THROW(kdt::AddSQL(lista, "1 or 1=1", "N"), kdt::ConvertError);
    EXPECT_THROW(kdt::AddSQL(lista, "1", "X"), kdt::ConvertError);
    EXPECT_THROW(kdt::AddSQL(lista, "32/01/2026", "D"), kdt::ConvertError);
    EXPECT_EQ(kdt::TestaVazio("   "), kdt::ValorSQL(std::monostate{}));
    EXPECT_EQ(kdt::TestaVazio(" CP "), kdt::ValorSQL(std::string("CP")));
}

// Each field gives name, position, type, decimals, decimal mark, date format and default. VL_LCTO
// is added first but has position 4, so a line built in the order of adding would fail the tests.
kdt::TLCampoList CamposI200() {
    kdt::TLCampoList campos;
    campos.Add("VL_LCTO", 4, "N", 2, ",", "", "");
    campos.Add("REG", 1, "A", 0, "", "", "I200");
    campos.Add("NUM_LCTO", 2, "N", 0, "", "", "");
    campos.Add("DT_LCTO", 3, "D", 0, "", "ddmmyyyy", "");
    campos.Add("IND_LCTO", 5, "A", 0, "", "", "N");
    return campos;
}

TEST(RotinasFiletext, ARegisterJoinsItsFieldsInPositionOrder) {
    kdt::TLayout layout;
    layout.Add(kdt::TRegistro("I200", "|", CamposI200()));
    // Names are found whatever their case. The reference points into the layout, so values set
    // through it change the layout's own register.
    kdt::TRegistro& r = layout.RegistroByName("i200");
    // Empty stays empty; a default stands for a field without a value.
    EXPECT_EQ(r.GetLinha(), "I200||||N|");
    r.FieldByName("NUM_LCTO").AsInteger(1);
    r.FieldByName("dt_lcto").AsDate(EncodeDate(2026, 1, 5));
    r.FieldByName("VL_LCTO").AsFloat(150);
    EXPECT_EQ(r.GetLinha(), "I200|1|05012026|150,00|N|");
    r.FieldByName("VL_LCTO").AsFloat(-1234567.456);
    EXPECT_EQ(r.GetLinha(), "I200|1|05012026|-1234567,46|N|");
    // Rounds to zero and must lose its minus sign. A zero that was set is written as 0,00, unlike
    // a field without a value, which stays empty.
    r.FieldByName("VL_LCTO").AsFloat(-0.001);
    EXPECT_EQ(r.GetLinha(), "I200|1|05012026|0,00|N|");
    r.Limpa();
    EXPECT_EQ(r.GetLinha(), "I200||||N|");
    EXPECT_THROW(r.FieldByName("VL_DC"), kdt::ConvertError);
    EXPECT_THROW(layout.RegistroByName("I250"), kdt::ConvertError);

    kdt::TLCampoList ponto;
    ponto.Add("VALOR", 1, "N", 3, ".", "", "");
    ponto.Add("DATA", 2, "D", 0, "", "yyyy-mm-dd", "");
    // The register's name is not written by itself: "X" is missing from the line, and I200 appears
    // above only as the default of REG.
    kdt::TRegistro outro("X", ";", ponto);
    outro.FieldByName("VALOR").AsFloat(1234.5);
    outro.FieldByName("DATA").AsDate(EncodeDate(2026, 12, 16));
    EXPECT_EQ(outro.GetLinha(), "1234.500;2026-12-16;");
}

TEST(RotinasFiletext, TheLayoutListKeepsItsOwnCopy) {
    kdt::TLayout layout;
    layout.Add(kdt::TRegistro("I200", "|", CamposI200()));
    kdt::TLLayoutList lista;
    lista.Add(layout);
    // Both changes come after lista.Add, so neither the value 9 nor the second register may show
    // up in the list's copy.
    layout.RegistroByName("I200").FieldByName("NUM_LCTO").AsInteger(9);
    layout.Add(kdt::TRegistro("I250", "|", CamposI200()));
    ASSERT_EQ(lista.Count(), 1u);
    EXPECT_EQ(lista.Items(0).Registros().size(), 1u);
    EXPECT_EQ(lista.Items(0).RegistroByName("I200").GetLinha(), "I200||||N|");
    kdt::TLCampoList repetido = CamposI200();
    // Differs from REG only in case, so a lookup by name would be ambiguous. The field list
    // accepts it; building the register throws.
    repetido.Add("reg", 6, "A", 0, "", "", "");
    EXPECT_THROW(kdt::TRegistro("I200", "|", repetido), kdt::ConvertError);
}

}  // namespace
