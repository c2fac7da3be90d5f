// CPF, CNPJ and state-registration checks. The valid numbers are the
// examples the state tax authorities publish with their check-digit rules,
// or numbers whose digits are worked out by hand in the comment beside them.
#include <string>

#include <gtest/gtest.h>

#include "kdt/documentos.h"

namespace {

TEST(Documentos, CPF) {
    const struct {
        const char* cpf;
        bool completaZeros;
        bool valido;
    } casos[] = {
        {"52998224725", true, true},
        {"529.982.247-25", true, true},
        {"111.444.777-35", true, true},
        // 3 9 0 5 3 3 4 4 7 x 10..2 = 221, rest 1 -> 0; with the 0, x 11..2 = 259, rest 6 -> 5.
        {"39053344705", true, true},
        // 0 1 2 3 4 5 6 7 8 x 10..2 = 156, rest 2 -> 9; x 11..2 = 210, rest 1 -> 0.
        {"01234567890", true, true},
        {"1234567890", true, true},    // kept as a number: the leading zero comes back
        {"1234567890", false, false},  // ... unless exactly 11 digits are required
        {"52998224726", true, false},  // second digit wrong
        {"52998224715", true, false},  // first digit wrong
        {"11111111111", true, false},  // equal digits
        {"00000000000", true, false},
        {"0", true, false},
        {"", true, false},
        {"529982247250", true, false},  // 12 digits
        {"5299822472A", true, false},
    };
    for (const auto& c : casos) EXPECT_EQ(kdt::CPFValido(c.cpf, c.completaZeros), c.valido) << c.cpf;
}

TEST(Documentos, CNPJ) {
    const struct {
        const char* cnpj;
        bool valido;
    } casos[] = {
        {"11222333000181", true},
        {"11.222.333/0001-81", true},
        {"11.444.777/0001-61", true},
        {"11222333000182", false},
        {"11222333000191", false},
        {"00000000000000", false},
        {"1122233300018", false},  // 13 digits
        {"", false},
        {"11.222.333/0001-8X", false},
    };
    for (const auto& c : casos) EXPECT_EQ(kdt::CGCValido(c.cnpj), c.valido) << c.cnpj;
}

TEST(Documentos, FormataCGC) {
    EXPECT_EQ(kdt::FormataCGC("11222333000181"), "11.222.333/0001-81");
    EXPECT_EQ(kdt::FormataCGC("1222333000181"), "01.222.333/0001-81");
    EXPECT_EQ(kdt::FormataCGC("11.222.333/0001-81"), "11.222.333/0001-81");
    EXPECT_EQ(kdt::FormataCGC("ISENTO"), "ISENTO");
    EXPECT_EQ(kdt::FormataCGC("112223330001810"), "112223330001810");
    EXPECT_EQ(kdt::FormataCGC(""), "");
}

// One valid registration per state and form; each is also checked with its
// last digit changed, which must fail.
struct Inscricao {
    const char* uf;
    const char* ie;
};
const Inscricao kValidas[] = {
    {"AC", "01.004.823/001-12"},
    {"AL", "24000004-8"},
    {"AP", "03.012.345-9"},
    {"AM", "99.999.999-0"},
    // 0 4 1 5 5 0 1 0 x 9..2 = 97, rest 9 -> 2.
    {"AM", "04.155.010-2"},
    {"BA", "123456-63"},
    {"BA", "1000003-06"},
    // First digit 6, modulus 11: 6 1 2 3 4 5 x 7..2 = 92 -> 7; 6 1 2 3 4 5 7 x 8..2 = 127 -> 5.
    {"BA", "612345-57"},
    {"CE", "06000001-5"},
    {"DF", "07.300001.001-09"},
    {"ES", "99999999-0"},
    {"GO", "10.987.654-7"},
    {"MA", "12.000.038-5"},
    {"MT", "0013000001-9"},
    {"MS", "28.311.594-7"},
    {"MG", "062.307.904/0081"},
    {"PA", "15-999999-5"},
    {"PB", "06000001-5"},
    {"PR", "123.45678-50"},
    {"PE", "0321418-40"},
    {"PE", "18.1.001.0000004-9"},
    {"PI", "01234567-9"},
    {"RJ", "99.999.99-3"},
    {"RN", "20.040.040-1"},
    {"RN", "20.0.040.040-0"},
    {"RS", "224/3658792"},
    {"RO", "0000000062521-3"},
    {"RO", "101.62521-3"},
    {"RR", "24006628-1"},
    {"SC", "251.040.852"},
    {"SP", "110.042.490.114"},
    {"SE", "27123456-3"},
    {"TO", "29.01.022783-6"},
    {"TO", "29.022.783-6"},
};

TEST(Documentos, InscricaoEstadualDeCadaEstado) {
    for (const auto& c : kValidas) {
        EXPECT_TRUE(kdt::InscEstValida(c.ie, c.uf)) << c.uf << " " << c.ie;
        std::string errada = c.ie;
        char& ultimo = errada.back();
        ultimo = static_cast<char>('0' + (ultimo - '0' + 1) % 10);
        EXPECT_FALSE(kdt::InscEstValida(errada, c.uf)) << c.uf << " " << errada;
    }
}

TEST(Documentos, InscricaoEstadualCasosGerais) {
    const struct {
        const char* ie;
        const char* uf;
        bool valida;
    } casos[] = {
        {"ISENTO", "SP", true},
        {" isento ", "MG", true},
        {"ISENTO", "RS", true},
        {"", "SP", false},
        {"   ", "SP", false},
        {"110042490114", "XX", false},  // unknown state
        {"110042490114", "", false},
        {"110042490114", "sp", true},  // state in any case
        {"110042490115", "sp", false},
        {"110042490114", "RJ", false},     // another state's form
        {"1100424901140", "SP", false},    // one digit too many
        {"110042490104", "SP", false},     // a digit of the number changed
        {"P-01100424.3/002", "SP", true},  // rural producer
        {"p011004243002", "SP", true},
        {"P-01100424.4/002", "SP", false},
        {"P-01100425.3/002", "SP", false},
        {"P011004243002", "MG", false},  // the rural form is São Paulo's
        {"0623079040071", "MG", false},  // first check digit wrong
        {"1234567860", "PR", false},     // first check digit wrong
        {"0100482300102", "AC", false},
        {"0200482300112", "AC", false},  // Acre begins with 01
        {"250000048", "AL", false},      // Alagoas begins with 24
        {"24A000048", "AL", false},
        {"29010227836", "TO", true},
        {"29040227836", "TO", false},  // kind 04 does not exist
    };
    for (const auto& c : casos) EXPECT_EQ(kdt::InscEstValida(c.ie, c.uf), c.valida) << c.uf << " " << c.ie;
}

}  // namespace
