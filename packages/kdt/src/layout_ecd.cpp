/*
 * Declares the registers of an ECD text file for a given book type and year, and formats a
 * register as a line. MontaLayoutECD builds each register with the local Registro helper, which
 * numbers fields as they are streamed in and hands a finished TRegistro to the layout through
 * Grava. The order of fields in the code is therefore the column order in the output, and a
 * year-dependent field shifts those after it. Fields are looked up by name, so a name declared
 * only for some years can be used only for those years.
 */
#include "kdt/layout_ecd.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace kdt {

namespace {

// How a field is declared: a text, a number (counts, order numbers), a value
// (two decimals with a decimal comma) or a date (ddmmyyyy).
enum class Tipo { Texto, Numero, Valor, Data };

// An entry such as {"NOME"} becomes a text field through these initializers. padrao is what an
// unset field prints, so constants such as "LECD" need no caller to set them.
struct Campo {
    const char* nome;
    Tipo tipo = Tipo::Texto;
    const char* padrao = "";
};

Campo N(const char* nome) { return {nome, Tipo::Numero}; }
Campo V(const char* nome) { return {nome, Tipo::Valor}; }
Campo D(const char* nome) { return {nome, Tipo::Data}; }

// One register being declared: REG first, the fields in order, FINAL_REG
// last (at the position given, or right after the last field).
class Registro {
public:
    // REG takes position 1 with the register code as its default, so the code is printed without
    // being set.
    explicit Registro(const char* codigo) : codigo_(codigo) { Add("REG", 1, Tipo::Texto, codigo); }

    // Pre-increment from 1 puts the first streamed field at position 2, right after REG.
    Registro& operator<<(std::initializer_list<Campo> campos) {
        for (const Campo& c : campos) Add(c.nome, ++posicao_, c.tipo, c.padrao);
        return *this;
    }
    Registro& operator<<(const Campo& c) { return *this << std::initializer_list<Campo>{c}; }
    // When the condition is false no position is used up, so later fields close the gap instead of
    // leaving an empty column.
    Registro& Se(bool condicao, std::initializer_list<Campo> campos) { return condicao ? *this << campos : *this; }

    // Call it once, after the last field: it adds FINAL_REG to campos_, and a second call would
    // make TRegistro throw on the repeated name.
    void Grava(TLayout& layout, int posicaoFinal = 0) {
        // A given position must not be below that of the last field, or the sort in TRegistro
        // would place FINAL_REG among the fields.
        Add("FINAL_REG", posicaoFinal > 0 ? posicaoFinal : posicao_ + 1, Tipo::Texto, "");
        layout.Add(TRegistro(codigo_, "|", campos_));
    }

private:
    // Texto and Numero differ only in the type letter, which TCampo::Texto does not read, so both
    // print alike. A Valor of 1234.5 prints as "1234,50".
    void Add(const char* nome, int posicao, Tipo tipo, const char* padrao) {
        switch (tipo) {
            case Tipo::Texto: campos_.Add(nome, posicao, "A", 0, " ", "", padrao); break;
            case Tipo::Numero: campos_.Add(nome, posicao, "N", 0, " ", "", padrao); break;
            case Tipo::Valor: campos_.Add(nome, posicao, "N", 2, ",", "", padrao); break;
            case Tipo::Data: campos_.Add(nome, posicao, "D", 0, "", "ddmmyyyy", padrao); break;
        }
    }

    const char* codigo_;
    int posicao_ = 1;
    TLCampoList campos_;
};

}  // namespace

// GetLinha ends each field with a separator; this drops only the last one, so "A|B|" becomes
// "A|B".
std::string LinhaECD(const TRegistro& registro) {
    std::string linha = registro.GetLinha();
    const std::string& separador = registro.Separador();
    if (!separador.empty() && linha.ends_with(separador)) linha.resize(linha.size() - separador.size());
    return linha;
}

// Appends to the layout without clearing it. After a second call on the same layout the first set
// of registers would still be in front, and RegistroByName would keep returning those.
void MontaLayoutECD(TLayout& layout, std::string_view tipoLivro, int ano) {
    // The match is exact: "g" selects neither variant and gets only the fields that do not depend
    // on the book type.
    const bool g = tipoLivro == "G";
    const bool f = tipoLivro == "F";

    Registro r0000("0000");
    r0000 << Campo{"LECD", Tipo::Texto, "LECD"}
          << std::initializer_list<Campo>{D("DT_INI"), D("DT_FIN"), {"NOME"}, {"CNPJ"}, {"UF"}, {"IE"}, {"COD_MUN"},
                                          {"IM"}, {"IND_SIT_ESP"}};
    // The year limits accumulate: a G book from 2015 on takes all three groups, with
    // IND_SIT_INI_PER at 12, TIP_ECD at 18, IDENT_MF at 20 and FINAL_REG at 21.
    r0000.Se(g && ano >= 2013, {{"IND_SIT_INI_PER"}, {"IND_NIRE"}, {"IND_FIN_ESC"}, {"COD_HASH_SUB"}, {"NIRE_SUBST"},
                                {"IND_EMP_GRD_PRT"}});
    r0000.Se(g && ano >= 2014, {{"TIP_ECD", Tipo::Texto, "0"}, {"COD_SCP"}});
    r0000.Se(g && ano >= 2015, {{"IDENT_MF", Tipo::Texto, "N"}});
    // Lands at 12 here as well. G and F exclude each other, so the name is never declared twice,
    // which TRegistro would refuse.
    r0000.Se(f, {{"IND_SIT_INI_PER"}});
    r0000.Grava(layout);

    (Registro("0001") << N("IND_DAD")).Grava(layout);
    (Registro("0007") << Campo{"COD_ENT_REF"} << Campo{"COD_INSCR"}).Grava(layout);
    (Registro("0020") << std::initializer_list<Campo>{N("IND_DEC"), {"CNPJ"}, {"UF"}, {"IE"}, N("COD_MUN"), {"IM"},
                                                      {"NIRE"}})
        .Grava(layout);
    (Registro("0150") << std::initializer_list<Campo>{{"COD_PART"}, {"NOME"}, {"COD_PAIS"}, {"CNPJ"}, {"CPF"}, {"NIT"},
                                                      {"UF"}, {"IE"}, {"IE_ST"}, N("COD_MUN"), {"IM"}, {"SUFRAMA"}})
        .Grava(layout);
    (Registro("0180") << std::initializer_list<Campo>{{"COD_REL"}, D("DT_INI_REL"), D("DT_FIN_REL")}).Grava(layout);
    (Registro("0990") << N("QTD_LIN_0")).Grava(layout);
    (Registro("I001") << N("IND_DAD")).Grava(layout);
    (Registro("I010") << Campo{"IND_ESC"} << Campo{"COD_VER_LC"}).Grava(layout);
    (Registro("I012") << std::initializer_list<Campo>{N("NUM_ORD"), {"NAT_LIVR"}, N("TIPO"), {"COD_HASH_AUX"}})
        .Grava(layout);
    (Registro("I015") << Campo{"COD_CTA_RES"}).Grava(layout);
    (Registro("I020") << std::initializer_list<Campo>{{"REG_COD"}, N("NUM_AD"), {"CAMPO"}, {"DESCRICAO"}, {"TIPO"}})
        .Grava(layout);

    // I030: FINAL_REG stands at 12 when nothing follows DESC_MUN (position
    // 11), at 15 otherwise.
    Registro i030("I030");
    // The "@NUMLINHA@" default, used in J900 too, is printed as it stands while QTD_LIN is unset.
    i030 << std::initializer_list<Campo>{{"DNRC_ABERT", Tipo::Texto, "TERMO DE ABERTURA"},
                                         N("NUM_ORD"),
                                         {"NAT_LIVR"},
                                         {"QTD_LIN", Tipo::Texto, "@NUMLINHA@"},
                                         {"NOME"},
                                         {"NIRE"},
                                         {"CNPJ"},
                                         D("DT_ARQ"),
                                         {"DT_ARQ_CONV"},
                                         {"DESC_MUN"}};
    const bool exercicioSocial = g && ano >= 2013;
    i030.Se(exercicioSocial, {{"DT_EX_SOCIAL"}});
    // Only 2013 fills positions 13 and 14. In later G books they stay vacant, which adds no empty
    // columns because GetLinha prints existing fields only.
    i030.Se(exercicioSocial && ano == 2013, {{"NOME_AUDITOR"}, {"COD_CVM_AUDITOR"}});
    i030.Grava(layout, exercicioSocial ? 15 : 12);

    (Registro("I050") << std::initializer_list<Campo>{D("DT_ALT"), {"COD_NAT"}, {"IND_CTA"}, {"NIVEL"}, {"COD_CTA"},
                                                      {"COD_CTA_SUP"}, {"CTA"}})
        .Grava(layout);
    Registro i051("I051");
    // Before 2019 COD_ENT_REF takes position 2; from 2019 on COD_CCUS and COD_CTA_REF move up to 2
    // and 3.
    i051.Se(ano < 2019, {{"COD_ENT_REF"}});
    (i051 << Campo{"COD_CCUS"} << Campo{"COD_CTA_REF"}).Grava(layout);
    (Registro("I052") << Campo{"COD_CCUS"} << Campo{"COD_AGL"}).Grava(layout);
    (Registro("I075") << Campo{"COD_HIST"} << Campo{"DESCR_HIST"}).Grava(layout);
    (Registro("I100") << std::initializer_list<Campo>{D("DT_ALT"), {"COD_CCUS"}, {"CCUS"}}).Grava(layout);
    (Registro("I150") << std::initializer_list<Campo>{D("DT_INI"), D("DT_FIN")}).Grava(layout);
    (Registro("I155") << std::initializer_list<Campo>{{"COD_CTA"}, {"COD_CCUS"}, V("VL_SLD_INI"), {"IND_DC_INI"},
                                                      V("VL_DEB"), V("VL_CRED"), V("VL_SLD_FIN"), {"IND_DC_FIN"}})
        .Grava(layout);
    (Registro("I156") << std::initializer_list<Campo>{{"COD_CTA_REF"}, V("VL_DEB"), V("VL_CRED")}).Grava(layout);
    (Registro("I157") << std::initializer_list<Campo>{{"COD_CTA"}, {"COD_CCUS"}, V("VL_SLD_INI"), {"IND_DC_INI"}})
        .Grava(layout);
    Registro i200("I200");
    i200 << std::initializer_list<Campo>{{"NUM_LCTO"}, D("DT_LCTO"), V("VL_LCTO"), {"IND_LCTO"}};
    i200.Se(ano >= 2018, {{"DT_LCTO_EXT"}});
    i200.Grava(layout);
    (Registro("I250") << std::initializer_list<Campo>{{"COD_CTA"}, {"COD_CCUS"}, V("VL_DC"), {"IND_DC"}, {"NUM_ARQ"},
                                                      {"COD_HIST_PAD"}, {"HIST"}, {"COD_PART"}})
        .Grava(layout);
    (Registro("I300") << D("DT_BCTE")).Grava(layout);
    (Registro("I310") << std::initializer_list<Campo>{{"COD_CTA"}, {"COD_CCUS"}, V("VAL_DEBD"), V("VAL_CRED")})
        .Grava(layout);
    (Registro("I350") << D("DT_RES")).Grava(layout);
    (Registro("I355") << std::initializer_list<Campo>{{"COD_CTA"}, {"COD_CCUS"}, V("VL_CTA"), {"IND_DC"}})
        .Grava(layout);
    (Registro("I356") << std::initializer_list<Campo>{{"COD_CTA_REF"}, V("VL_CTA"), {"IND_DC"}}).Grava(layout);
    (Registro("I550") << std::initializer_list<Campo>{{"COD_PROD"}, {"DSC_PROD"}, V("QTD_PROD"), V("VR_UNIT"),
                                                      V("VR_TOT")})
        .Grava(layout);
    (Registro("I990") << Campo{"QTD_LIN_I", Tipo::Texto, "@TOTAL_I@"}).Grava(layout);

    (Registro("J001") << N("IND_DAD")).Grava(layout);
    (Registro("J005") << std::initializer_list<Campo>{D("DT_INI"), D("DT_FIN"), N("ID_DEM"), {"CAB_DEM"}})
        .Grava(layout);
    Registro j100("J100");
    // Names change with the year as well as the order: J100 has VL_CTA up to 2017 and VL_CTA_FIN
    // from 2018. Code that fills it must branch on the same year, or FieldByName throws.
    if (ano < 2018) {
        j100 << std::initializer_list<Campo>{{"COD_AGL"}, N("NIVEL_AGL"), {"IND_GRP_BAL"}, {"DESCR_COD_AGL"},
                                             V("VL_CTA"), {"IND_DC_BAL"}, V("VL_CTA_INI"), {"IND_DC_BAL_INI"}};
        j100.Se(ano == 2017, {{"NOTA_EXP_REF"}});
    } else {
        j100 << std::initializer_list<Campo>{{"COD_AGL"}, {"IND_COD_AGL"}, N("NIVEL_AGL"), {"COD_AGL_SUP"},
                                             {"IND_GRP_BAL"}, {"DESCR_COD_AGL"}, V("VL_CTA_INI"), {"IND_DC_CTA_INI"},
                                             V("VL_CTA_FIN"), {"IND_DC_CTA_FIN"}, {"NOTA_EXP_REF"}};
    }
    j100.Grava(layout);
    Registro j150("J150");
    if (ano < 2018) {
        j150 << std::initializer_list<Campo>{{"COD_AGL"}, N("NIVEL_AGL"), {"DESCR_COD_AGL"}, V("VL_CTA"), {"IND_VL"}};
        // The register ends at position 6 before 2015, at 8 in 2015 and 2016, and at 9 in 2017,
        // not counting FINAL_REG.
        j150.Se(ano >= 2015, {V("VL_CTA_ULT_DRE"), {"IND_VL_ULT_DRE"}});
        j150.Se(ano >= 2017, {{"NOTA_EXP_REF"}});
    } else if (ano == 2018) {
        j150 << std::initializer_list<Campo>{{"COD_AGL"},       {"IND_COD_AGL"}, {"NIVEL_AGL"},
                                             {"COD_AGL_SUP"},   {"DESCR_COD_AGL"}, V("VL_CTA"),
                                             {"IND_DC_CTA"},    {"IND_GRP_DRE"}, {"NOTA_EXP_REF"}};
    } else {
        // NU_ORDEM takes position 2 and pushes COD_AGL to 3. The name VL_CTA_INI_ ends in an
        // underscore, and FieldByName must be given it that way.
        j150 << std::initializer_list<Campo>{N("NU_ORDEM"),      {"COD_AGL"},         {"IND_COD_AGL"},
                                             {"NIVEL_AGL"},      {"COD_AGL_SUP"},     {"DESCR_COD_AGL"},
                                             V("VL_CTA_INI_"),   {"IND_DC_CTA_INI"},  V("VL_CTA_FIN"),
                                             {"IND_DC_CTA_FIN"}, {"IND_GRP_DRE"},     {"NOTA_EXP_REF"}};
    }
    j150.Grava(layout);
    (Registro("J200") << Campo{"COD_HIST_FAT"} << Campo{"DESC_FAT"}).Grava(layout);
    Registro j210("J210");
    j210 << std::initializer_list<Campo>{N("IND_TIP"), {"COD_AGL"}, {"DESCR_COD_AGL"}};
    // The 2017 form and the one from 2018 on have equally many columns in a different order:
    // position 5 holds VL_CTA in 2017 and VL_CTA_INI afterwards.
    if (ano < 2018) {
        j210 << std::initializer_list<Campo>{V("VL_CTA"), {"IND_DC_CTA"}, V("VL_CTA_INI"), {"IND_DC_CTA_INI"}};
        j210.Se(ano == 2017, {{"NOTA_EXP_REF"}});
    } else {
        j210 << std::initializer_list<Campo>{V("VL_CTA_INI"), {"IND_DC_CTA_INI"}, V("VL_CTA_FIN"), {"IND_DC_CTA_FIN"},
                                             {"NOTA_EXP_REF"}};
    }
    j210.Grava(layout);
    Registro j215("J215");
    j215 << Campo{"COD_HIST_FAT"};
    // Sits in the middle of the register: VL_FAT_CONT is at 4 with it and at 3 without it.
    j215.Se(ano >= 2018, {{"DESC_FAT"}});
    (j215 << V("VL_FAT_CONT") << Campo{"IND_DC_FAT"}).Grava(layout);
    (Registro("J900") << std::initializer_list<Campo>{{"DNRC_ENCER", Tipo::Texto, "TERMO DE ENCERRAMENTO"},
                                                      N("NUM_ORD"),
                                                      {"NAT_LIVRO"},
                                                      {"NOME"},
                                                      {"QTD_LIN", Tipo::Texto, "@NUMLINHA@"},
                                                      D("DT_INI_ESCR"),
                                                      D("DT_FIN_ESCR")})
        .Grava(layout);
    Registro j930("J930");
    j930 << std::initializer_list<Campo>{{"IDENT_NOM"}, {"IDENT_CPF"}, {"IDENT_QUALIF"}, {"COD_ASSIN"}, {"IND_CRC"}};
    // A G book ends at DT_CRC in position 11 for 2013 to 2015, and IND_RESP_LEGAL follows at 12
    // from 2016. Other books stop at IND_CRC in 6 whatever the year.
    j930.Se(g && ano >= 2013, {{"EMAIL"}, {"FONE"}, {"UF_CRC"}, {"NUM_SEQ_CRC"}, {"DT_CRC"}});
    j930.Se(g && ano >= 2016, {{"IND_RESP_LEGAL"}});
    j930.Grava(layout);
    Registro j935("J935");
    // Comes first from 2018 on, so NOME_AUDITOR moves from 2 to 3. The year alone decides, not the
    // book type.
    j935.Se(ano >= 2018, {{"NI_CPF_CNPJ"}});
    (j935 << Campo{"NOME_AUDITOR"} << Campo{"COD_CVM_AUDITOR"}).Grava(layout);
    (Registro("J990") << N("QTD_LIN_J")).Grava(layout);

    (Registro("M001") << N("IND_DAD")).Grava(layout);
    (Registro("M020") << std::initializer_list<Campo>{N("QUALI_PJ"), N("TIPO_ESCRIT"), {"NRO_REC_ANTERIOR"},
                                                      {"ID_ESCR_PER_ANT"}, {"SIT_SLD_PER_ANT"}, {"IND_LCTO_INI_SLD"},
                                                      {"FORM_APUR"}, N("FORM_TRIBUT"), {"TRIM_LUC_ARB"},
                                                      {"FORM_TRIB_TRI"}})
        .Grava(layout);
    (Registro("M025") << std::initializer_list<Campo>{{"COD_CTA"}, {"COD_CCUS"}, {"COD_CTA_REF"}, V("VL_SLD_FIN_FC"),
                                                      {"IND_DC_FIN_FC"}, V("VL_SLD_FIN_SOC"), {"IND_DC_FIN_SOC"}})
        .Grava(layout);
    (Registro("M030") << std::initializer_list<Campo>{{"IND_PER"}, V("VL_LUC_LIQ"), {"IND_LUC_LIQ"}}).Grava(layout);
    (Registro("M990") << N("QTD_LIN_M")).Grava(layout);

    (Registro("9001") << N("IND_DAD")).Grava(layout);
    (Registro("9900") << Campo{"REG_BLC"} << N("QTD_REG_BLC")).Grava(layout);
    (Registro("9990") << N("QTD_LIN_9")).Grava(layout);
    (Registro("9999") << N("QTD_LIN")).Grava(layout);
}

}  // namespace kdt
