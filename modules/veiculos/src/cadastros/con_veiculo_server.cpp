/*
 * Publishes the vehicle lookups as a table of named SQL statements, with no remote calls of its
 * own. Provedores builds the table, Description keeps it for the life of the process, and
 * sdsPadraoBeforeOpen passes a dataset through the module's shared adaptation before it opens.
 * Some entries carry fixed SQL, some leave the text to the client, and some give a default the
 * client may replace.
 */
#include "dms/con_veiculo_server.h"

#include <string>
#include <vector>

#include "../adaptacao.h"
#include "dms/aplicacao.h"

namespace dms {

namespace {

// Names must match what clients ask for, and parameters are bound by the names in each statement.
// The customer's vehicles in dspFichaCliente need the same customer given three times, as Cliente,
// Proprietario and Cliente1, one for each branch of the union.
std::vector<ProviderRow> Provedores() {
    std::vector<ProviderRow> p;
    // These have no statement of their own, so they return nothing useful until the client
    // supplies one.
    for (const char* nome : {"dspSelVeiculo", "dspSelOpcional", "dspConEstoque", "dspConDetalhe", "dspDistribuicao",
                             "dspTipoInteresse", "dspTipoVeiculo", "dspAux", "dspAux1", "dspAux2"})
        p.push_back(ProviderRow{nome, "", "", kClientStatement});
    // Shorthand for a row without key columns; unless opcoes says otherwise, the client may not
    // replace the statement.
    const auto consulta = [&](const char* nome, const char* sql, unsigned opcoes = kProviderDefault) {
        p.push_back(ProviderRow{nome, "", sql, opcoes});
    };
    consulta("dspConOpcional", "select * from VEI_FILTRO_TIPOS order by CODIGO");
    // Same text as dspConOpcional, but here the client may send another statement, and EMPRESA
    // with CODIGO identifies a row.
    p.push_back(ProviderRow{"dspFiltroTipos", "", "select * from VEI_FILTRO_TIPOS order by CODIGO", kClientStatement,
                            {"EMPRESA", "CODIGO"}});
    // A customer's vehicles: the records he owns now, his pool vehicles and
    // his appraisals.
    consulta("dspFichaCliente",
             "select F.MODELO, F.ANO_FABRICACAO, F.ANO_MODELO, F.COR, C.DES_COR, F.COMBUSTIVEL, F.PLACA, "
             "cast('Ficha' as varchar(10)) as CADASTRO, F.DTA_VENDA as DTA_AQUISICAO, 0 as KILOMETRAGEM "
             "from OFI_FICHA_SEGUIMENTO F join OFI_FICHA_PROPRIETARIO P on P.CHASSI = F.CHASSI and "
             "P.PROPRIETARIO_ATUAL = 'S' left join VEI_COR C on C.EMPRESA = F.EMPRESA and C.COR = F.COR "
             "where P.CLIENTE = :Cliente "
             "union all "
             "select B.MODELO, B.ANO_FABRICACAO, B.ANO_MODELO, B.COR, C.DES_COR, B.COMBUSTIVEL, B.PLACA, "
             "cast('Bolsa' as varchar(10)), B.DATA_BOLSA, B.KILOMETRAGEM from VEI_BOLSA_VEICULO B "
             "left join VEI_COR C on C.EMPRESA = B.EMPRESA and C.COR = B.COR where B.PROPRIETARIO = :Proprietario "
             "union all "
             "select A.MODELO, A.ANO_FABRICACAO, A.ANO_MODELO, A.COR, C.DES_COR, A.COMBUSTIVEL, A.PLACA, "
             "cast('Avaliação' as varchar(10)), A.DATA_AVALIACAO, A.KILOMETRAGEM from VEI_AVALIACAO A "
             "left join VEI_COR C on C.EMPRESA = A.EMPRESA and C.COR = A.COR where A.CLIENTE = :Cliente1");
    consulta("dspVeiculoCusteio",
             "select * from VEI_VEICULO_CUSTEIO where EMPRESA = :Empresa and VEICULO = :Veiculo and FORMULA = :Formula "
             "and LINHA_FORMULA = :Linha_Formula");
    consulta("dspModVerWM",
             "select MODELO_WEBMOTORS, VERSAO_WEBMOTORS from VEI_MODELO where EMPRESA = :Empresa and MODELO = :Modelo");
    consulta("dspMarcaWM", "select * from IWC_MARCA where MARCA > 0 order by DES_MARCA");
    consulta("dspModWM", "select * from IWC_MODELO where MARCA = :Marca order by DES_MODELO");
    // The exists test lists a version once, however many specifications it has for the year; a
    // join would repeat it for each. dspVerUWM below takes no year and lists all versions of the
    // model.
    consulta("dspVerWM",
             "select V.* from IWC_VERSAO V where V.MODELO = :Modelo and exists (select 1 from IWC_ESPECIFICACAO E "
             "where E.VERSAO = V.VERSAO and E.ANO_MODELO = :Ano_Modelo) order by V.DES_VERSAO");
    consulta("dspVerUWM", "select * from IWC_VERSAO where MODELO = :Modelo order by DES_VERSAO");
    // The join gives one row per matching specification, so distinct is what keeps a fuel from
    // appearing several times.
    p.push_back(ProviderRow{"dspCombWM", "",
                            "select distinct C.* from IWC_COMBUSTIVEL C join IWC_ESPECIFICACAO E on E.COMBUSTIVEL = "
                            "C.COMBUSTIVEL where E.MARCA = :Marca and E.MODELO = :Modelo and E.VERSAO = :Versao and "
                            "E.ANO_MODELO = :Ano_Modelo and E.PORTAS = :Portas",
                            kClientStatement});
    consulta("dspCombUWM", "select * from IWC_COMBUSTIVEL where COMBUSTIVEL > 0");
    // Unlike dspCombUWM this keeps codes of 0 and below.
    p.push_back(ProviderRow{"dspConCombWM", "", "select * from IWC_COMBUSTIVEL", kClientStatement});
    consulta("dspCoresWM", "select * from IWC_COR_NOVO where ESPECIFICACAO = :Especificacao");
    // The extra test on :Cor brings in a colour that does not belong to the specification, such as
    // one already recorded. The union drops rows equal in both code and description; one code with
    // two descriptions still gives two rows.
    consulta("dspConCoresWM",
             "select COR, DES_COR from IWC_COR_NOVO where ESPECIFICACAO = :Especificacao or COR = :Cor "
             "union select COR, DES_COR from IWC_COR_USADO where COR > 0");
    consulta("dspCoresUWM", "select * from IWC_COR_USADO where COR > 0");
    consulta("dspCambioWM", "select * from IWC_CAMBIO_USADO where CAMBIO > 0");
    consulta("dspOpcWMNovo",
             "select * from IWC_OPCIONAL_NOVO where ESPECIFICACAO = :CodVersao order by DES_OPCIONAL_NOVO");
    consulta("dspOpcWMUsado", "select * from IWC_OPCIONAL_USADO where OPCIONAL_USADO > 0 order by DES_OPCIONAL_USADO");
    // Every column is written; company and vehicle locate the row.
    p.push_back(ProviderRow{"dspClassWM", "",
                            "select * from IWC_CLASSIFICACAO where EMPRESA = :Empresa and VEICULO = :Veiculo",
                            kProviderDefault,
                            {"EMPRESA", "VEICULO"}});
    return p;
}

}  // namespace

const ModuleDescription& TdmConVeiculoServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmConVeiculoServer",
        .serverClass = "DSServerClassDMConVeiculo",
        .registeredUnder = {},
        .branch = AdapterBranch::One,
        .onDestroy = OnDestroy::CloseDataSets,
        .providers = Provedores(),
        .dataSets = {{"sdsConsultaLoc", ""}},
    };
    return description;
}

// Empty on purpose of the table's shape: the module is served through its providers alone.
const transport::MethodTable& TdmConVeiculoServer::OwnMethods() {
    static const transport::MethodTable table{};
    return table;
}

// The branch is fixed at 1, in step with AdapterBranch::One in the description, instead of coming
// from the session as the database name does.
void TdmConVeiculoServer::sdsPadraoBeforeOpen(db::SQLDataSet& sds) {
    veiculos::AdaptaAntesDeAbrir(sds, Aplicacao ? Aplicacao->BancoDados() : std::string(), 1);
}

}  // namespace dms
