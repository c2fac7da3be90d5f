// The frame of the second general module: its providers for user, group,
// menu and function maintenance and for the free report queries, and the
// joined method table.
#include "dms/geral1_server.h"

#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/transport/module.h"

namespace dms {

// Returns one shared description, built on the first call and kept until the program ends, so
// callers may hold on to the reference. A provider row gives its name, a second text left empty
// here, its statement, then flags and key fields where it has them. The rows with an empty
// statement all carry kClientStatement, so they have nothing of their own to run until a client
// sends one. dspAux alone names its key fields; GRUPO stands first there although the statement
// sorts by EMPRESA, REVENDA and MENU.
const ModuleDescription& TdmGeral1Server::Description() {
    // Never registered in the session (no other module looks it up).
    static const ModuleDescription description{
        .moduleClass = "TdmGeral1Server",
        .serverClass = "DSServerClassDMGeral1",
        .registeredUnder = "",
        .providers =
            {
                {"dspGrupoMenu", "",
                 "select * from GER_GRUPO_MENU where EMPRESA = :Empresa and REVENDA = :Revenda and GRUPO = :Grupo "
                 "order by EMPRESA, REVENDA, MENU"},
                {"dspGrupo", "", "select * from GER_GRUPO where GRUPO > -1 order by DES_GRUPO"},
                {"dspGrupo1", "", "select * from GER_GRUPO where GRUPO > -1 order by DES_GRUPO"},
                {"dspGrupoFuncao", "", "select * from GER_GRUPO where GRUPO > -1 order by GRUPO"},
                {"dspUsuario", "", "select * from GER_USUARIO where USUARIO >= 0 order by LOGIN"},
                {"dspUsuarioMenu", "",
                 "select * from GER_USUARIO_MENU where USUARIO = :Usuario order by EMPRESA, REVENDA, MENU"},
                {"dspUsuarioMenu1", "",
                 "select * from GER_USUARIO_MENU where USUARIO = :Usuario order by EMPRESA, REVENDA, MENU"},
                {"dspUsuarioRevenda", "",
                 "select * from GER_USUARIO_REVENDA where USUARIO = :Usuario order by EMPRESA, REVENDA"},
                {"dspUsuario1", "",
                 "select USUARIO, LOGIN, NOME, GRUPO from GER_USUARIO where USUARIO in "
                 "(select USUARIO from GER_USUARIO_MENU where EMPRESA = :Empresa and REVENDA = :Revenda "
                 "and MENU = :Menu) order by LOGIN",
                 kClientStatement},
                {"dspUsuarioFuncao", "",
                 "select USUARIO, LOGIN, NOME, GRUPO from GER_USUARIO where USUARIO in "
                 "(select USUARIO from GER_FUNCAO_USUARIO where FUNCAO = :Funcao) order by LOGIN",
                 kClientStatement},
                {"dspFuncao", "",
                 "select FUNCAO, DES_FUNCAO, MODULOS from GER_FUNCAO where ATIVO = 'S' order by FUNCAO"},
                {"dspFuncaoUsuario", "",
                 "select USUARIO, FUNCAO from GER_FUNCAO_USUARIO where USUARIO = :Usuario order by FUNCAO"},
                {"dspAux",
                 "",
                 "select * from GER_GRUPO_MENU where EMPRESA = :Empresa and REVENDA = :Revenda and GRUPO = :Grupo "
                 "order by EMPRESA, REVENDA, MENU",
                 kClientStatement | kWhereKeyOnly,
                 {"GRUPO", "EMPRESA", "REVENDA", "MENU"}},
                {"dspAuxMenu", "", "", kClientStatement | kWhereKeyOnly},
                {"dspRelatorio", "", "", kClientStatement},
                {"dspUsuarioRel", "", "", kClientStatement},
                {"dspAuxDePara", "", "", kClientStatement},
                {"dspAnaliseVeiculos", "", "", kClientStatement},
                {"dspComissao", "", "", kClientStatement},
                {"dspVeiculoSintegraPe", "", "", kClientStatement},
                {"dsp1CreditoICMS", "", "", kClientStatement},
                {"dsp6CreditoICMS", "", "", kClientStatement},
                {"dsp1NotasICMS", "", "", kClientStatement},
            },
    };
    return description;
}

// The quoted names are what a remote caller asks for and the member pointers are what runs, so
// renaming a C++ method need not touch clients, while changing the text does. ICarrosServico61 and
// ICarrosSimulacao61 are separate entries although they share a number.
const transport::MethodTable& TdmGeral1Server::MetodosGeral1() {
    using transport::Method;
    using M = TdmGeral1Server;
    static const transport::MethodTable table{
        Method("ConsultaSobDemanda", &M::ConsultaSobDemanda),
        Method("GravaFuncaoUsuario", &M::GravaFuncaoUsuario),
        Method("AnaliseCreditoCPF", &M::AnaliseCreditoCPF),
        Method("AnaliseCreditoRealizada", &M::AnaliseCreditoRealizada),
        Method("ICarrosServico60", &M::ICarrosServico60),
        Method("ICarrosServico61", &M::ICarrosServico61),
        Method("ICarrosSimulacao61", &M::ICarrosSimulacao61),
        Method("ICarrosServico62", &M::ICarrosServico62),
        Method("ICarrosServico76", &M::ICarrosServico76),
        Method("ICarrosServico30", &M::ICarrosServico30),
    };
    return table;
}

const transport::MethodTable& TdmGeral1Server::OwnMethods() {
    // Join receives the addresses of both tables, which works because each function returns a
    // static that is still alive while this one is built. MetodosAdministracao returns an empty
    // table, so the result holds the ten methods above; an entry added to either table is joined
    // without a change here.
    static const transport::MethodTable table =
        transport::MethodTable::Join({&MetodosGeral1(), &MetodosAdministracao()});
    return table;
}

TdmGeral1Server::TdmGeral1Server() = default;

// The destructor's body runs before the members are destroyed, so FechaConsultaSobDemanda can
// still use them. An exception that left it here would end the program, since destructors do not
// let exceptions out by default.
TdmGeral1Server::~TdmGeral1Server() { FechaConsultaSobDemanda(); }

}  // namespace dms
