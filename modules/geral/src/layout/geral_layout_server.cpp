/*
 * Declares, as static data, what this module offers its clients: a set of read queries for
 * printed-form layouts, and no methods of its own. Three groups of queries work together. Header
 * queries list the forms of one company and one form type, field-position queries return the
 * placed fields, and catalogue queries list the fields that a form type can use. Both tables are
 * built on the first call and handed out by reference, so the two functions keep no other state
 * and may be called in either order.
 */
#include "dms/geral_layout_server.h"

namespace dms {

namespace {

// The positioned fields of every form; the client keeps those of its form.
constexpr const char* kCampos = "SELECT * FROM GER_FORMULARIO_CAMPO ORDER BY LINHA, COLUNA";

}  // namespace

// The type code is fixed inside the SQL text while the company arrives as the EMPRESA parameter.
// For example, dspLayDupCapa with EMPRESA 3 returns the rows of company 3 with TIPO_FORMULARIO
// 'DU', sorted by FORMULARIO. A new form type therefore needs its own entries with its own code in
// each group of queries.
const ModuleDescription& TdmGeralLayoutServer::Description() {
    // The initialisers must stay in the order in which ModuleDescription declares its fields, as
    // C++ requires for designated ones. The eight field-position entries share kCampos, which has
    // no where clause, so a change to that text or its LINHA, COLUNA order reaches them all at
    // once.
    static const ModuleDescription description{
        .moduleClass = "TdmGeralLayoutServer",
        .serverClass = "DSServerClassDMGeralLayout",
        .registeredUnder = "",
        .beforeOpen = BeforeOpenForm::OnlyWithoutParameters,
        .providers =
            {
                {"dspLayNFCapa", "",
                 "select * from GER_FORMULARIO_CAPA where EMPRESA = :EMPRESA and TIPO_FORMULARIO = 'NF' order by "
                 "EMPRESA, "
                 "FORMULARIO",
                 kClientStatement},
                {"dspLayBloqCapa", "",
                 "select * from GER_FORMULARIO_CAPA where EMPRESA = :EMPRESA and TIPO_FORMULARIO = 'BL' order by "
                 "EMPRESA, "
                 "FORMULARIO",
                 kClientStatement},
                {"dspLayDupCapa", "",
                 "select * from GER_FORMULARIO_CAPA where EMPRESA = :EMPRESA and TIPO_FORMULARIO = 'DU' order by "
                 "EMPRESA, "
                 "FORMULARIO",
                 kClientStatement},
                {"dspLayFatCapa", "",
                 "select * from GER_FORMULARIO_CAPA where EMPRESA = :EMPRESA and TIPO_FORMULARIO = 'FA' order by "
                 "EMPRESA, "
                 "FORMULARIO",
                 kClientStatement},
                {"dspLayOSCapa", "",
                 "select * from GER_FORMULARIO_CAPA where EMPRESA = :EMPRESA and TIPO_FORMULARIO = 'OS' order by "
                 "EMPRESA, "
                 "FORMULARIO",
                 kClientStatement},
                {"dspLayRomFerraCapa", "",
                 "select * from GER_FORMULARIO_CAPA where EMPRESA = :EMPRESA and TIPO_FORMULARIO = 'RF' order by "
                 "EMPRESA, "
                 "FORMULARIO",
                 kClientStatement},
                {"dspLayRomPecaCapa", "",
                 "select * from GER_FORMULARIO_CAPA where EMPRESA = :EMPRESA and TIPO_FORMULARIO = 'RP' order by "
                 "EMPRESA, "
                 "FORMULARIO",
                 kClientStatement},
                {"dspLayChequeCapa", "",
                 "select * from GER_FORMULARIO_CAPA where EMPRESA = :EMPRESA and TIPO_FORMULARIO = 'CH' order by "
                 "EMPRESA, "
                 "FORMULARIO",
                 kClientStatement},
                {"dspLayNFCampo", "", kCampos},
                {"dspLayBloqCampo", "", kCampos},
                {"dspLayDupCampo", "", kCampos},
                {"dspLayFatCampo", "", kCampos},
                {"dspLayOSCampo", "", kCampos},
                {"dspLayRomFerraCampo", "sdsLayRomPecaCampo", kCampos},
                {"dspLayRomPecaCampo", "", kCampos},
                {"dspLayChequeCampo", "", kCampos},
                {"dspCamposNF", "", "select * from GER_CAMPO_FORMULARIO where TIPO_FORMULARIO = 'NF' order by CAMPO",
                 kClientStatement},
                {"dspCamposBloq", "", "select * from GER_CAMPO_FORMULARIO where TIPO_FORMULARIO = 'BL' order by CAMPO",
                 kClientStatement},
                {"dspCamposDup", "", "select * from GER_CAMPO_FORMULARIO where TIPO_FORMULARIO = 'DU' order by CAMPO",
                 kClientStatement},
                {"dspCamposFat", "", "select * from GER_CAMPO_FORMULARIO where TIPO_FORMULARIO = 'FA' order by CAMPO",
                 kClientStatement},
                {"dspCamposOS", "", "select * from GER_CAMPO_FORMULARIO where TIPO_FORMULARIO = 'OS' order by CAMPO",
                 kClientStatement},
                {"dspCamposRomPeca", "",
                 "select * from GER_CAMPO_FORMULARIO where TIPO_FORMULARIO = 'RP' order by CAMPO", kClientStatement},
                {"dspCamposCheque", "",
                 "select * from GER_CAMPO_FORMULARIO where TIPO_FORMULARIO = 'CH' order by CAMPO", kClientStatement},
                {"dspCamposRomFerra", "", "", kClientStatement},
                {"dspLayConNF", "", "", kClientStatement},
                {"dspLayConDup", "", "", kClientStatement},
                {"dspLayConFat", "", "", kClientStatement},
                {"dspLayConOS", "", "", kClientStatement},
                {"dspLayConRomPeca", "", "", kClientStatement},
                {"dspLayConRomFerram", "", "", kClientStatement},
                {"dspLayConCheque", "", "", kClientStatement},
            },
    };
    // The object is a function-local static, so it is initialised once, even with concurrent first
    // calls, and the reference stays valid until the program ends.
    return description;
}

// Callers get a valid table with no entries, so they can walk it like that of a module that does
// have methods.
const transport::MethodTable& TdmGeralLayoutServer::OwnMethods() {
    // A method added to this module needs its MethodSpec in this vector, which is read once, when
    // the table is first built.
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    // The table is static because a reference to a local object would dangle after the return.
    return table;
}

}  // namespace dms
