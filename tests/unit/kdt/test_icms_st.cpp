// ICMS-ST arithmetic of the utility package. Every expected value is worked
// out by hand in the comment beside its case (cents rounded half away from zero).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kdt/icms_st.h"

namespace {

struct Entrada {
    std::string modo = "V";
    double quantidade = 1;
    double ipi = 0;
    double margem = 0;
    double baseUnitaria = 0;
    double totalItem = 0;
    double aliqICMS = 18;
    double aliqST = 18;
    double aliqInterestadual = 0;
    std::string suframa;
    std::string ufRevenda = "SP";
    double totalNormal = 0;
    double cargaMedia = 0;
    bool suframaNordeste = false;
    std::string somaIPI = "N";
    double pctBaseST = 0;
    std::string ufCliente;
    double pctFECP = 0;
    double aliqFCPST = 0;
    bool fcpCompoeDifal = false;
    std::string orgaoPublico = "N";
    double icmsComoDesconto = 0;
    std::string consumidorFinal = "N";
};

struct Caso {
    const char* nome;
    Entrada e;
    double base, st, proprio, fcp;
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

class IcmsSTTest : public ::testing::TestWithParam<Caso> {};

TEST_P(IcmsSTTest, BaseValorProprioEFCP) {
    const Caso& c = GetParam();
    const Entrada& e = c.e;
    double base = -1, st = -1, proprio = -1, fcp = -1;
    kdt::CalculaValorICMSRetidoDEZIvezo(e.modo, e.quantidade, e.ipi, e.margem, e.baseUnitaria, e.totalItem, e.aliqICMS,
                                        e.aliqST, e.aliqInterestadual, base, st, proprio, fcp, e.suframa, e.ufRevenda,
                                        e.totalNormal, e.cargaMedia, e.suframaNordeste, e.somaIPI, e.pctBaseST,
                                        e.ufCliente, e.pctFECP, e.aliqFCPST, e.fcpCompoeDifal, e.orgaoPublico, false,
                                        e.icmsComoDesconto, 0, e.consumidorFinal);
    EXPECT_NEAR(base, c.base, 1e-9) << "ST base";
    EXPECT_NEAR(st, c.st, 1e-9) << "ST value";
    EXPECT_NEAR(proprio, c.proprio, 1e-9) << "own ICMS";
    EXPECT_NEAR(fcp, c.fcp, 1e-9) << "FCP";
}

INSTANTIATE_TEST_SUITE_P(
    Casos, IcmsSTTest,
    ::testing::Values(
        // Intra-state, MVA 40 %: base 1000 × 1.40 = 1400.00; ST 1400 × 18 % = 252.00 − own 180.00 = 72.00.
        Caso{"intra-state MVA", {.margem = 40, .totalItem = 1000}, 1400.00, 72.00, 180.00, 0},
        // The margin is the one configured for the state, transaction type, tax code and NCM: it is
        // applied as given, whatever the own and ST rates. Value 200.00, MVA 40 %, 7 % into 18 %:
        // base 200 × 1.40 = 280.00; ST c(280 × 18 %) = 50.40 − own c(200 × 7 %) = 14.00 → 36.40.
        Caso{"interstate 7 %", {.margem = 40, .totalItem = 200, .aliqICMS = 7}, 280.00, 36.40, 14.00, 0},
        // Interstate 12 % into 18 %: base 1000 × 1.40 = 1400.00; ST 252.00 − own 120.00 = 132.00.
        Caso{"interstate 12 %", {.margem = 40, .totalItem = 1000, .aliqICMS = 12}, 1400.00, 132.00, 120.00, 0},
        // 4 % imported goods into 18 %, MVA 50 %: base 200 × 1.50 = 300.00; ST 54.00 − own 8.00 = 46.00.
        Caso{"interstate 4 %", {.margem = 50, .totalItem = 200, .aliqICMS = 4}, 300.00, 46.00, 8.00, 0},
        // A margin the dealership already configured for the interstate sale (50.24 %) is not adjusted
        // again: base 1000 × 1.5024 = 1502.40; ST c(270.432) = 270.43 − 120.00 = 150.43.
        Caso{"configured interstate margin",
             {.margem = 50.24, .totalItem = 1000, .aliqICMS = 12},
             1502.40,
             150.43,
             120.00,
             0},
        // IPI in the base when asked: (1000 + 100) × 1.40 = 1540.00; ST 277.20 − 180.00 = 97.20.
        Caso{"IPI in the base",
             {.ipi = 100, .margem = 40, .totalItem = 1000, .somaIPI = "S"},
             1540.00,
             97.20,
             180.00,
             0},
        // Not asked: the IPI stays out (the intra-state case).
        Caso{"IPI left out", {.ipi = 100, .margem = 40, .totalItem = 1000, .somaIPI = "N"}, 1400.00, 72.00, 180.00, 0},
        // Reduced ST base 60 %: the caller's total is already 600 (of 1000); the IPI 100 enters at 60 %:
        // (600 + 60) × 1.40 = 924.00; own on 600 = 108.00; ST 166.32 − 108.00 = 58.32.
        Caso{"ST base reduction",
             {.ipi = 100, .margem = 40, .totalItem = 600, .somaIPI = "S", .pctBaseST = 60},
             924.00,
             58.32,
             108.00,
             0},
        // The same interstate (12 % into 18 %) with FCP-ST 2 %: base (600 + 60) × 1.40 = 924.00;
        // own c(600 × 12 %) = 72.00; ST 166.32 − 72.00 = 94.32; FCP c(924 × 2 %) = 18.48.
        Caso{
            "interstate, IPI, base reduction and FCP-ST",
            {.ipi = 100, .margem = 40, .totalItem = 600, .aliqICMS = 12, .somaIPI = "S", .pctBaseST = 60, .pctFECP = 2},
            924.00,
            94.32,
            72.00,
            18.48},
        // Own ICMS on the normal-ICMS total (reduced to 700): own 126.00; ST 252.00 − 126.00 = 126.00.
        Caso{"own ICMS on its own base",
             {.margem = 40, .totalItem = 1000, .totalNormal = 700},
             1400.00,
             126.00,
             126.00,
             0},
        // FCP-ST at the CFOP's 2 %: 1400 × 2 % = 28.00, beside the ST.
        Caso{"FCP-ST of the CFOP", {.margem = 40, .totalItem = 1000, .pctFECP = 2}, 1400.00, 72.00, 180.00, 28.00},
        // Without the CFOP's percentage the state's FCP-ST rate 1 %: 14.00.
        Caso{"FCP-ST of the state", {.margem = 40, .totalItem = 1000, .aliqFCPST = 1}, 1400.00, 72.00, 180.00, 14.00},
        // No ST (equal rates, no margin): 180.00 − 180.00 = 0, so no FCP either.
        Caso{"no ST, no FCP", {.totalItem = 1000, .pctFECP = 2}, 1000.00, 0, 180.00, 0},
        // DIFAL, final consumer in MG (branch in SP), 12 % → 18 %: own 120.00;
        // base (1000 − 120) / 0.82 = 1073.1707 → 1073.17; ST 193.1706 → 193.17 − 120.00 = 73.17.
        Caso{"DIFAL final consumer",
             {.margem = 40, .totalItem = 1000, .aliqICMS = 12, .ufCliente = "MG", .consumidorFinal = "S"},
             1073.17,
             73.17,
             120.00,
             0},
        // The same with a 2 % FCP that composes the base: (1000 − 120) / 0.80 = 1100.00;
        // ST 198.00 − 120.00 = 78.00; FCP 1100 × 2 % = 22.00.
        Caso{"DIFAL final consumer with FCP",
             {.totalItem = 1000,
              .aliqICMS = 12,
              .ufCliente = "MG",
              .pctFECP = 2,
              .fcpCompoeDifal = true,
              .consumidorFinal = "S"},
             1100.00,
             78.00,
             120.00,
             22.00},
        // FCP that does not compose it: base stays 1073.17, FCP 21.4634 → 21.46.
        Caso{"DIFAL final consumer, FCP apart",
             {.totalItem = 1000, .aliqICMS = 12, .ufCliente = "MG", .pctFECP = 2, .consumidorFinal = "S"},
             1073.17,
             73.17,
             120.00,
             21.46},
        // DIFAL for a non-final customer: the single base 1000; 180.00 − 120.00 = 60.00.
        Caso{"DIFAL single base", {.totalItem = 1000, .aliqICMS = 12, .ufCliente = "MG"}, 1000.00, 60.00, 120.00, 0},
        // The customer's state equal to the branch's is no DIFAL: the margin path (40 % as given).
        Caso{"same state is no DIFAL",
             {.margem = 40, .totalItem = 1000, .aliqICMS = 12, .ufCliente = "sp", .consumidorFinal = "S"},
             1400.00,
             132.00,
             120.00,
             0},
        // Average tax burden 8.5 %: base is the total 1000 (+ IPI 50 asked) = 1050.00; ST 89.25, nothing deducted.
        Caso{"average burden",
             {.ipi = 50, .margem = 40, .totalItem = 1000, .cargaMedia = 8.5, .somaIPI = "S"},
             1050.00,
             89.25,
             180.00,
             0},
        // Public body: no margin; interstate 12 %/18 %: base 1000, 180.00 − 120.00 = 60.00.
        Caso{"public body",
             {.margem = 40, .totalItem = 1000, .aliqICMS = 12, .orgaoPublico = "S"},
             1000.00,
             60.00,
             120.00,
             0},
        // SUFRAMA customer under the branch's regime: own operation exempt (0), its ICMS still deducted
        // as presumed credit: the interstate numbers 1400.00 and 132.00.
        Caso{"SUFRAMA",
             {.margem = 40, .totalItem = 1000, .aliqICMS = 12, .suframa = "200123456", .suframaNordeste = true},
             1400.00,
             132.00,
             0,
             0},
        // A SUFRAMA registration without the regime changes nothing.
        Caso{"SUFRAMA without the regime",
             {.margem = 40, .totalItem = 1000, .aliqICMS = 12, .suframa = "200123456"},
             1400.00,
             132.00,
             120.00,
             0},
        // ICMS given as a discount (180 off 1000, total 820): taken before it: base 1400.00, own 180.00, ST 72.00.
        Caso{"ICMS as discount", {.margem = 40, .totalItem = 820, .icmsComoDesconto = 180}, 1400.00, 72.00, 180.00, 0},
        // Unit ST base 50 × 10 at 60 % = 300.00; ST 54.00 − own on 200 (36.00) = 18.00.
        Caso{"unit base B",
             {.modo = "B", .quantidade = -10, .baseUnitaria = 50, .totalItem = 200, .pctBaseST = 60},
             300.00,
             18.00,
             36.00,
             0},
        // Public price 150 × 4 = 600.00 with the differential 18 % − 12 % = 6 %: 36.00.
        Caso{"public price P",
             {.modo = "P", .quantidade = 4, .baseUnitaria = 150, .totalItem = 500, .aliqInterestadual = 12},
             600.00,
             36.00,
             90.00,
             0},
        // Public price without a lower interstate rate: no ST.
        Caso{"public price without differential",
             {.modo = "P", .quantidade = 4, .baseUnitaria = 150, .totalItem = 500, .aliqInterestadual = 18},
             600.00,
             0,
             90.00,
             0},
        // A sale below the own ICMS: 100 × 1.10 = 110; 19.80 − 180 on the normal base 1000 = −160.20 (no ST).
        Caso{"negative means no ST",
             {.margem = 10, .totalItem = 100, .totalNormal = 1000, .pctFECP = 2},
             110.00,
             -160.20,
             180.00,
             0}));

TEST(CalculaValorICMSRetidoOP, MargemSobreABasePropriaNuncaAbaixoDoTotal) {
    struct C {
        double q, basePropria, total, margem, aliq, base, st, proprio;
    };
    const std::vector<C> casos{
        // 2 × 100 = 200; own 36.00; 200 × 1.60 = 320.00 (above the total 300); ST 57.60 − 36.00 = 21.60.
        {2, 100, 300, 60, 18, 320.00, 21.60, 36.00},
        // The total 400 is above 320: base 400.00; ST 72.00 − 36.00 = 36.00.
        {2, 100, 400, 60, 18, 400.00, 36.00, 36.00},
        // A negative quantity counts as positive.
        {-2, 100, 300, 60, 18, 320.00, 21.60, 36.00},
        // No margin and a total below the own base: 200 × 18 % − 36.00 = 0 (no ST).
        {2, 100, 150, 0, 18, 200.00, 0, 36.00},
    };
    for (const auto& c : casos) {
        double base = -1, st = -1, proprio = -1;
        kdt::CalculaValorICMSRetidoOPDEZIvezo(c.q, c.basePropria, c.total, c.margem, c.aliq, base, st, proprio);
        EXPECT_NEAR(base, c.base, 1e-9) << c.total;
        EXPECT_NEAR(st, c.st, 1e-9) << c.total;
        EXPECT_NEAR(proprio, c.proprio, 1e-9) << c.total;
    }
}

}  // namespace
