/*
 * Describes this server class to the module framework and publishes the one method it adds for
 * remote calls. Description() holds a single record with the class names, what the class takes at
 * creation, how its statements are adapted, and the providers through which clients reach the
 * factory, recall, parts and invoice tables. Providers with a fixed select expect named parameters
 * such as company and branch, while those with an empty select depend on the client for the
 * statement. OwnMethods() binds the price list import, whose body is in lista_precos_zumaro.cpp.
 * Both records are static and shared by all instances, so neither may hold session data.
 */
#include "dms/fabrica_zumaro_server.h"

namespace dms {

namespace {

// Same flag value under a shorter name for the provider rows; being a plain bit mask it can be
// joined with others, as in kCliente | kWhereKeyOnly.
constexpr unsigned kCliente = kClientStatement;

}  // namespace

// Statements with parameters are adapted once at binding (the session's
// branch) and every statement again before it opens, with branch 1.
const ModuleDescription& TdmFabricaZumaroServer::Description() {
    // Built on the first call and constant afterwards. The provider rows are positional, so a
    // field skipped in the middle must still be written: dspBaixaRecall passes {} only to reach
    // MissingKey::Refuse. The four rows without a select (dspConsulta, dspAux, dspBaixaRecall,
    // dspPrecoItem) all carry kCliente, since they have no statement of their own to open. Only
    // dspParametroSVTHorario fills the second field, because its data set name ends in "s" and the
    // provider's does not.
    static const ModuleDescription description{
        .moduleClass = "TdmFabricaZumaroServer",
        .serverClass = "DSServerClassDMFabricaZumaroServer",
        // No other module looks it up: it is in no session registry.
        .registeredUnder = "",
        .beforeOpen = BeforeOpenForm::B,
        .branch = AdapterBranch::One,
        .takesAtCreation = kTakesConnection,
        .providers =
            {
                {"dspParametros", "", "select * from ZUM_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda"},
                {"dspConsulta", "", "", kCliente},
                {"dspAux", "", "", kCliente},
                {"dspRecall", "", "select * from OFI_RECALL where EMPRESA = :EMPRESA and CAMPANHA = :CAMPANHA",
                 kWhereKeyOnly},
                {"dspRecallVeic", "",
                 "select * from OFI_RECALL_VEICULO where EMPRESA = :EMPRESA and REVENDA = :REVENDA and "
                 "CAMPANHA = :CAMPANHA and CHASSI = :CHASSI",
                 kCliente},
                {"dspZUMPROCESSOS", "",
                 "select * from ZUM_PROCESSOS where EMPRESA = :EMPRESA and REVENDA = :REVENDA and "
                 "PROCESSO = :PROCESSO and NOME_ARQUIVO = :NOME_ARQUIVO",
                 kCliente},
                // The client's statement must hold the four key fields.
                {"dspBaixaRecall",
                 "",
                 "",
                 kCliente | kWhereKeyOnly,
                 {"EMPRESA", "REVENDA", "CAMPANHA", "CHASSI"},
                 {},
                 MissingKey::Refuse},
                {"dspNomeUsuario", "",
                 "select U.NOME from GER_USUARIO U join GER_USUARIO_REVENDA UR on UR.USUARIO = U.USUARIO "
                 "where UR.EMPRESA = :Empresa and UR.REVENDA = :Revenda and UR.USUARIO = :Usuario",
                 kWhereKeyOnly},
                {"dspParametroSVT", "",
                 "select * from ZUM_PARAMETRO_SVT where EMPRESA = :Empresa and REVENDA = :Revenda"},
                {"dspParametroSVTHorario", "sdsParametroSVTHorarios",
                 "select * from ZUM_PARAMETRO_SVT_HORARIOS where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "PROCESSO = :Processo"},
                {"dspAutoMaker", "",
                 "select codigo_marca, NOME_MARCA from ZUM_AUTOMAKER_MARCAS where empresa = :empresa and "
                 "revenda = :revenda"},
                {"dspAutoMakerModelos", "",
                 "select MO.codigo_modelo, MO.NOME_MODELO, MO.ATIVO from ZUM_AUTOMAKER_MODELOS MO "
                 "join ZUM_AUTOMAKER_MARCAS MA on MA.EMPRESA = MO.EMPRESA and MA.REVENDA = MO.REVENDA and "
                 "MA.CODIGO_MARCA = MO.CODIGO_MARCA "
                 "where MO.empresa = :empresa and MO.revenda = :revenda and MO.codigo_marca = :codigo_marca",
                 kCliente | kQuotedNames},
                {"dspMovtoCapa", "",
                 "select * from FAT_MOVIMENTO_CAPA where EMPRESA = :EMPRESA and REVENDA = :REVENDA and "
                 "NUMERO_NOTA_FISCAL = :NUMERONOTA and SERIE_NOTA_FISCAL = :SERIENOTA and "
                 "TIPO_TRANSACAO = :TIPOTRANSACAO and CONTADOR = :CONTADOR",
                 kCliente},
                {"dspCodItemPedido", "",
                 "select R.EMPRESA, R.ITEM_PUBLICO, I.ITEM_ESTOQUE_PUB from PEC_ITEM_RELACAO R "
                 "join PEC_ITEM_ESTOQUE I on I.EMPRESA = R.EMPRESA and I.ITEM_ESTOQUE = R.ITEM_ESTOQUE "
                 "where R.EMPRESA = :EMPRESA and R.ITEM_PUBLICO = :CODITEMINTERNO"},
                {"dspVeiParametro", "", "select * from VEI_PARAMETRO where EMPRESA = :EMPRESA and REVENDA = :REVENDA",
                 kCliente},
                {"dspPecPedido", "",
                 "select * from PEC_PEDIDO where EMPRESA = :EMPRESA and REVENDA = :REVENDA and PEDIDO = :PEDIDO",
                 kCliente},
                {"dspPecItemPedido", "",
                 "select * from PEC_ITEM_PEDIDO where EMPRESA = :EMPRESA and REVENDA = :REVENDA and "
                 "PEDIDO = :PEDIDO and ITEM_ESTOQUE = :ITEM",
                 kCliente},
                {"dspItemEstoque", "",
                 "select ITEM_ESTOQUE, ITEM_ESTOQUE_PUB from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa", kCliente},
                {"dspPrecoItem", "", "", kCliente},
            },
        .dataSets = {{"sdsExecutaSQL", ""}},
    };
    return description;
}

// Pairs the published name with the member function that serves it. The string is what a caller
// sends, so renaming the C++ method alone changes nothing for clients, while editing the string
// does.
const transport::MethodTable& TdmFabricaZumaroServer::OwnMethods() {
    using transport::Method;
    using M = TdmFabricaZumaroServer;
    static const transport::MethodTable table{
        Method("ImportarListaPrecosZumaro", &M::ImportarListaPrecosZumaro),
    };
    return table;
}

// Runs no code of its own; ImportarListaPrecosZumaro assigns the session's modules at its start,
// before its first use of them.
TdmFabricaZumaroServer::TdmFabricaZumaroServer() = default;

}  // namespace dms
