// The register layout of the ECD book: field lists by book type and year,
// kinds and defaults, and what a filled register writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kdt/dates.h"
#include "kdt/layout_ecd.h"

namespace {

// Collects the field names of one register in the order the layout holds them. The callers compare
// the result with a whole expected list, so a missing, extra or swapped field fails just as a
// misspelt one does.
std::vector<std::string> Campos(kdt::TLayout& layout, const std::string& registro) {
    std::vector<std::string> nomes;
    for (const auto& c : layout.RegistroByName(registro).Campos()) nomes.push_back(c.Definicao().nome);
    return nomes;
}

using Lista = std::vector<std::string>;

// One row of the table below: book type and year go to MontaLayoutECD, and campos is the full
// expected list of that register, from REG to FINAL_REG. The rows are filled by position, so the
// order of the members matters.
struct Caso {
    const char* tipo;
    int ano;
    const char* registro;
    Lista campos;
};

TEST(LayoutEcd, FieldListsFollowTheBookTypeAndYear) {
    // Rows for the same register show what type or year changes. I200 has DT_LCTO_EXT in 2020 but
    // not in 2017, and I051 has COD_ENT_REF in 2018 but not in 2020. Type counts even at year 0:
    // 0000 ends its data at IND_SIT_ESP for Z, while F adds IND_SIT_INI_PER.
    const Caso casos[] = {
        {"G", 2020, "I200", {"REG", "NUM_LCTO", "DT_LCTO", "VL_LCTO", "IND_LCTO", "DT_LCTO_EXT", "FINAL_REG"}},
        {"G", 2020, "I051", {"REG", "COD_CCUS", "COD_CTA_REF", "FINAL_REG"}},
        {"G", 2018, "I051", {"REG", "COD_ENT_REF", "COD_CCUS", "COD_CTA_REF", "FINAL_REG"}},
        {"G", 2017, "I200", {"REG", "NUM_LCTO", "DT_LCTO", "VL_LCTO", "IND_LCTO", "FINAL_REG"}},
        // Every type but G gets the year 0: the first forms.
        {"Z", 0, "I200", {"REG", "NUM_LCTO", "DT_LCTO", "VL_LCTO", "IND_LCTO", "FINAL_REG"}},
        {"Z", 0, "J100", {"REG", "COD_AGL", "NIVEL_AGL", "IND_GRP_BAL", "DESCR_COD_AGL", "VL_CTA", "IND_DC_BAL",
                          "VL_CTA_INI", "IND_DC_BAL_INI", "FINAL_REG"}},
        {"Z", 0, "0000", {"REG", "LECD", "DT_INI", "DT_FIN", "NOME", "CNPJ", "UF", "IE", "COD_MUN", "IM",
                          "IND_SIT_ESP", "FINAL_REG"}},
        {"F", 0, "0000", {"REG", "LECD", "DT_INI", "DT_FIN", "NOME", "CNPJ", "UF", "IE", "COD_MUN", "IM",
                          "IND_SIT_ESP", "IND_SIT_INI_PER", "FINAL_REG"}},
        {"G", 2015, "0000", {"REG", "LECD", "DT_INI", "DT_FIN", "NOME", "CNPJ", "UF", "IE", "COD_MUN", "IM",
                             "IND_SIT_ESP", "IND_SIT_INI_PER", "IND_NIRE", "IND_FIN_ESC", "COD_HASH_SUB",
                             "NIRE_SUBST", "IND_EMP_GRD_PRT", "TIP_ECD", "COD_SCP", "IDENT_MF", "FINAL_REG"}},
        {"G", 2013, "I030", {"REG", "DNRC_ABERT", "NUM_ORD", "NAT_LIVR", "QTD_LIN", "NOME", "NIRE", "CNPJ", "DT_ARQ",
                             "DT_ARQ_CONV", "DESC_MUN", "DT_EX_SOCIAL", "NOME_AUDITOR", "COD_CVM_AUDITOR",
                             "FINAL_REG"}},
        {"G", 2019, "J150", {"REG", "NU_ORDEM", "COD_AGL", "IND_COD_AGL", "NIVEL_AGL", "COD_AGL_SUP", "DESCR_COD_AGL",
                             "VL_CTA_INI_", "IND_DC_CTA_INI", "VL_CTA_FIN", "IND_DC_CTA_FIN", "IND_GRP_DRE",
                             "NOTA_EXP_REF", "FINAL_REG"}},
        {"G", 2016, "J930", {"REG", "IDENT_NOM", "IDENT_CPF", "IDENT_QUALIF", "COD_ASSIN", "IND_CRC", "EMAIL", "FONE",
                             "UF_CRC", "NUM_SEQ_CRC", "DT_CRC", "IND_RESP_LEGAL", "FINAL_REG"}},
        {"G", 2018, "J215", {"REG", "COD_HIST_FAT", "DESC_FAT", "VL_FAT_CONT", "IND_DC_FAT", "FINAL_REG"}},
    };
    for (const Caso& k : casos) {
        // Names the row in a failure message, for instance "G 2018 I051", since every row fails at
        // the same EXPECT.
        SCOPED_TRACE(std::string(k.tipo) + " " + std::to_string(k.ano) + " " + k.registro);
        // Each row builds its own layout, so no register of an earlier type or year can reach the
        // next comparison.
        kdt::TLayout layout;
        kdt::MontaLayoutECD(layout, k.tipo, k.ano);
        EXPECT_EQ(Campos(layout, k.registro), k.campos);
    }
}

TEST(LayoutEcd, EveryRegisterInLayoutOrder) {
    kdt::TLayout layout;
    kdt::MontaLayoutECD(layout, "G", 2020);
    Lista nomes;
    for (const auto& r : layout.Registros()) nomes.push_back(r.Nome());
    // The order is that of the book and not a sorted one: block 9 stands last, after M, where
    // sorting by name would put it before I.
    const Lista esperados{"0000", "0001", "0007", "0020", "0150", "0180", "0990", "I001", "I010", "I012", "I015",
                          "I020", "I030", "I050", "I051", "I052", "I075", "I100", "I150", "I155", "I156", "I157",
                          "I200", "I250", "I300", "I310", "I350", "I355", "I356", "I550", "I990", "J001", "J005",
                          "J100", "J150", "J200", "J210", "J215", "J900", "J930", "J935", "J990", "M001", "M020",
                          "M025", "M030", "M990", "9001", "9900", "9990", "9999"};
    EXPECT_EQ(nomes, esperados);
}

TEST(LayoutEcd, FinalRegOfI030StandsAt12Or15) {
    // Positions count from 1: in the 2013 list of I030 above, FINAL_REG is the fifteenth name. The
    // years 2012 and 2013 sit on either side of the change, and Z with year 0 takes the shorter
    // form.
    struct {
        const char* tipo;
        int ano;
        int posicao;
    } casos[] = {{"G", 2012, 12}, {"Z", 0, 12}, {"G", 2013, 15}, {"G", 2020, 15}};
    for (const auto& k : casos) {
        SCOPED_TRACE(std::string(k.tipo) + " " + std::to_string(k.ano));
        kdt::TLayout layout;
        kdt::MontaLayoutECD(layout, k.tipo, k.ano);
        const auto& campos = layout.RegistroByName("I030").Campos();
        // The name is checked as well as the position, because a position of 12 or 15 alone would
        // not show that FINAL_REG is still the last field.
        EXPECT_EQ(campos.back().Definicao().nome, "FINAL_REG");
        EXPECT_EQ(campos.back().Definicao().posicao, k.posicao);
    }
}

// Unfilled registers write their defaults and placeholders; filled ones
// write values with a decimal comma and dates as ddmmyyyy; a line ends with
// the one "|" before the empty FINAL_REG.
TEST(LayoutEcd, LinesCarryDefaultsPlaceholdersAndKinds) {
    kdt::TLayout layout;
    kdt::MontaLayoutECD(layout, "G", 2020);
    // Nothing has been filled yet, so LECD, 0 and N can only be defaults of the layout.
    EXPECT_EQ(kdt::LinhaECD(layout.RegistroByName("0000")), "0000|LECD||||||||||||||||0||N|");
    // LinhaECD writes markers such as @NUMLINHA@ and @TOTAL_I@ as plain text, so these lines fix
    // their exact spelling.
    EXPECT_EQ(kdt::LinhaECD(layout.RegistroByName("I030")), "I030|TERMO DE ABERTURA|||@NUMLINHA@||||||||");
    EXPECT_EQ(kdt::LinhaECD(layout.RegistroByName("J900")), "J900|TERMO DE ENCERRAMENTO||||@NUMLINHA@|||");
    EXPECT_EQ(kdt::LinhaECD(layout.RegistroByName("I990")), "I990|@TOTAL_I@|");
    EXPECT_EQ(kdt::LinhaECD(layout.RegistroByName("9999")), "9999||");

    // A reference, so the values go into the register held by the layout. DT_LCTO_EXT is left
    // unset and accounts for the empty field after N; 1500 gets two decimals and no thousands
    // separator.
    kdt::TRegistro& i200 = layout.RegistroByName("I200");
    i200.FieldByName("NUM_LCTO").AsString("1");
    i200.FieldByName("DT_LCTO").AsDate(kdt::EncodeDate(2019, 3, 15));
    i200.FieldByName("VL_LCTO").AsFloat(1500);
    i200.FieldByName("IND_LCTO").AsString("N");
    EXPECT_EQ(kdt::LinhaECD(i200), "I200|1|15032019|1500,00|N||");
    kdt::TRegistro& i355 = layout.RegistroByName("I355");
    // Only the value is filled: 150 becomes 150,00 and the unset fields around it stay empty but
    // keep their bars.
    i355.FieldByName("VL_CTA").AsFloat(150);
    EXPECT_EQ(kdt::LinhaECD(i355), "I355|||150,00||");
}

}  // namespace
