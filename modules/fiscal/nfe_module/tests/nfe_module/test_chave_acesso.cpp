// The access key of an NF-e: its layout and its modulo-11 check digit,
// against keys worked out by hand, and the parts that cannot make one.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chave_acesso.h"

namespace {

using dms::nfe_db::ChaveAcesso;
using dms::nfe_db::PartesChave;

TEST(ChaveAcessoTest, KeysAndCheckDigitsWorkedOutByHand) {
    struct Caso {
        PartesChave partes;
        const char* chave;
    };
    const std::vector<Caso> casos{
        {{35, 2026, 6, "11222333000181", 55, 1, 490101, 1, 12345678}, "35260611222333000181550010004901011123456789"},
        // The contingency version: only the emission type and the digit change.
        {{35, 2026, 6, "11222333000181", 55, 1, 490101, 4, 12345678}, "35260611222333000181550010004901014123456783"},
        {{35, 2026, 6, "11222333000181", 65, 3, 7, 1, 1}, "35260611222333000181650030000000071000000019"},
        // A CNPJ that lost its leading zero, the largest series and number.
        {{31, 2025, 12, "1222333000181", 55, 999, 999999999, 9, 99999999},
         "31251201222333000181559999999999999999999999"},
        // The manual's example issuer, with a check digit of 8.
        {{52, 2006, 4, "33009911002506", 55, 12, 780, 2, 6730161}, "52060433009911002506550120000007802067301618"},
    };
    for (const Caso& caso : casos) {
        const std::string chave = ChaveAcesso(caso.partes);
        EXPECT_EQ(chave, caso.chave);
        EXPECT_EQ(chave.size(), 44u);
    }
}

TEST(ChaveAcessoTest, PartsOutOfRangeAreRefusedByName) {
    const PartesChave base{35, 2026, 6, "11222333000181", 55, 1, 490101, 1, 12345678};
    struct Caso {
        PartesChave partes;
        const char* trecho;
    };
    std::vector<Caso> casos;
    auto muda = [&](auto&& f, const char* trecho) {
        PartesChave p = base;
        f(p);
        casos.push_back({p, trecho});
    };
    muda([](PartesChave& p) { p.cUF = 0; }, "código da UF");
    muda([](PartesChave& p) { p.mes = 13; }, "mês de emissão");
    muda([](PartesChave& p) { p.serie = 1000; }, "série");
    muda([](PartesChave& p) { p.numero = 0; }, "número");
    muda([](PartesChave& p) { p.tpEmis = 0; }, "tipo de emissão");
    muda([](PartesChave& p) { p.cNF = 100000000; }, "código numérico");
    muda([](PartesChave& p) { p.cnpj = "11.222.333/0001-81"; }, "CNPJ do emitente");
    muda([](PartesChave& p) { p.cnpj = ""; }, "CNPJ do emitente");
    for (const Caso& caso : casos) {
        try {
            ChaveAcesso(caso.partes);
            ADD_FAILURE() << caso.trecho << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(caso.trecho), std::string::npos) << e.what();
        }
    }
}

}  // namespace
