/*
 * Builds the provider table behind the registry screens and installs the handlers that three of
 * its datasets need beyond what a row can state. Description() keeps the table in a static, so it
 * is built once, while the constructor runs InstalaHandlersProprios on each module's own datasets.
 * Each row says whether the client may replace its statement; several are written for company -1
 * and let the client send another. The kit statements of revision contracts are assembled from
 * shared pieces, with parts and services under the same columns.
 */
#include "provedores.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "dms/db/dataset.h"
#include "oficina_bd_server.h"

namespace dms::oficina_bd {

namespace {

// The client may replace the statement of every provider but the fixed ones.
constexpr unsigned kCliente = kClientStatement;
// Unlike the constant of the same name in the oficina2 catalogue, this one also lets the client
// replace the statement. A row copied from there with kChave would therefore gain that permission.
constexpr unsigned kChave = kWhereKeyOnly | kClientStatement;
// The rows with this set give no keys and keep their statement as written, so a caller supplies
// parameter values at most.
constexpr unsigned kFixo = kProviderDefault;

// A provider over its designed statement; with keys, its dataset marks them
// after each open (a missing one as the rule says) and clears every flag of
// the display columns it has.
ProviderRow Provedor(const char* provedor, std::string sql, unsigned opcoes, std::vector<std::string> chaves = {},
                     MissingKey faltando = MissingKey::Refuse, std::vector<std::string> exibicao = {}) {
    // The options have no default, so each row has to say whether its statement may be replaced.
    // ProviderRow takes chaves and exibicao side by side with the same type: swapped, they would
    // compile and display columns would become keys.
    return ProviderRow{provedor, "", std::move(sql), opcoes, std::move(chaves), std::move(exibicao), faltando};
}

// The status text of a revision contract's part or service.
std::string Situacao(const char* alias) {
    // The else branch also takes a null STATUS, since null equals neither code. Situacao("S") puts
    // S in place of {0}, so the case reads S.STATUS; the alias has to be one that the surrounding
    // select declares.
    return fmt::format(
        "case {0}.STATUS when 'AB' then 'Aberto' when 'AG' then 'Agendado' else 'Utilizado' end as STATUS", alias);
}

// The kits of a revision contract: its parts (kind "P") and its services
// (kind "S") of one type, each with the kit's description and automaker
// code, by kit, kind and code; with a package, only the rows of contracts
// that hold the prepaid package given.
std::string KitsDoContrato(const char* tipo, bool porPacote) {
    // Gives the extra condition of one half of the union, or an empty string when porPacote is
    // false, and then the statement has no package parameter at all. The text begins with "and"
    // because it is appended to a finished where clause. Using exists rather than a join keeps a
    // contract line from coming out twice when several package rows match it.
    const auto pacote = [porPacote](const char* alias, const char* parametro) {
        return porPacote ? fmt::format(
                               " and exists (select 1 from OFI_CONTRATO_REVISAO_PACOTES CP where "
                               "CP.EMPRESA = {0}.EMPRESA and CP.REVENDA = {0}.REVENDA and "
                               "CP.CONTRATO = {0}.CONTRATO and CP.KIT_PRE_PAGO = :{1})",
                               alias, parametro)
                         : std::string();
    };
    // The column names come from the first half, and the second must list its columns in the same
    // order. The sort counts positions (KIT, TIPO, CODIGO), so a column put in before the fifth
    // shifts it. Two equal lines are both kept by union all, where a plain union would merge them.
    // Each half has its own parameters: with only Empresa, Revenda and Contrato set, the services
    // compare with null and none come out. A quantity of 3 at 50.00 gives a VAL_TOTAL of 150.00.
    return fmt::format(
        "select P.KIT, K.DES_KIT, K.KIT_FABRICA, 'P' as TIPO, P.ITEM_ESTOQUE as CODIGO, IE.DES_ITEM_ESTOQUE as "
        "DESCRICAO, P.QUANTIDADE, P.VAL_UNITARIO, P.QUANTIDADE * P.VAL_UNITARIO as VAL_TOTAL, P.DTA_UTILIZACAO, {0} "
        "from OFI_CONTRATO_REVISAO_PECA P join PEC_KIT K on K.EMPRESA = P.EMPRESA and K.KIT = P.KIT "
        "left join PEC_ITEM_ESTOQUE IE on IE.EMPRESA = P.EMPRESA and IE.ITEM_ESTOQUE = P.ITEM_ESTOQUE "
        "where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.CONTRATO = :Contrato and P.TIPO = '{2}'{3} "
        "union all "
        "select S.KIT, K.DES_KIT, K.KIT_FABRICA, 'S', S.SERVICO, MO.DES_RESUMIDA, S.QUANTIDADE, S.VAL_UNITARIO, "
        "S.QUANTIDADE * S.VAL_UNITARIO, S.DTA_UTILIZACAO, {1} "
        "from OFI_CONTRATO_REVISAO_SERVICO S join PEC_KIT K on K.EMPRESA = S.EMPRESA and K.KIT = S.KIT "
        "join OFI_SERVICO SV on SV.EMPRESA = S.EMPRESA and SV.SERVICO = S.SERVICO "
        "left join OFI_MAODEOBRA MO on MO.EMPRESA = SV.EMPRESA and MO.MAODEOBRA = SV.MAODEOBRA "
        "where S.EMPRESA = :Empresa1 and S.REVENDA = :Revenda1 and S.CONTRATO = :Contrato1 and S.TIPO = '{2}'{4} "
        "order by 1, 4, 5",
        Situacao("P"), Situacao("S"), tipo, pacote("P", "kitprepago"), pacote("S", "kitprepago1"));
}

}  // namespace

// A row that joins another table and is written back has to list the joined columns as display
// ones, as dspFichaNecessidade does, or an update would carry them to a table without them.
// VAL_UNITARIO in dspPecaServico is treated alike: it is a constant 0 cast to numeric(15,2), which
// gives the client a field with two decimals that is not saved.
std::vector<ProviderRow> Provedores() {
    // These two columns come from PEC_ITEM_ESTOQUE, not from the PEC_PECAS_KIT table that
    // dspInserePecaKit writes.
    const std::vector<std::string> itemExibido{"ITEM_ESTOQUE_PUB", "DES_ITEM_ESTOQUE"};
    // dspSegTipoFrota and dspTipoFrotaDisp split the fleet types for one segment: with types 1, 2
    // and 3 and a link to 2, the first returns 2 and the second 1 and 3. With SEGUIMENTO null the
    // first returns nothing and the second every type. In the same way dspContratoRevServicos
    // takes the OU services whose KIT is null, which the join to PEC_KIT keeps out of
    // dspContratoRevKits, so a service is not listed in both.
    return {
        // Services, problems, tools, kits and orders.
        Provedor("dspServico", "select * from OFI_SERVICO where EMPRESA = -1", kChave, {"EMPRESA", "SERVICO"}),
        Provedor("dspFichaSeguimento", "select * from OFI_FICHA_SEGUIMENTO where CHASSI = :Chassi", kChave, {"CHASSI"}),
        Provedor("dspRegistroSolicitacao", "select * from OFI_REGISTRO_PROBLEMA where EMPRESA = -1", kCliente),
        Provedor("dspConLocalizacao",
                 "select * from OFI_LOCALIZACAO_PROBLEMA where EMPRESA = :Empresa and LOCALIZACAO = :Localizacao",
                 kFixo),
        Provedor("dspConModeloServico",
                 "select * from OFI_MODELO_SERVICO where EMPRESA = :Empresa and MODELO_SERVICO = :Modelo_Servico",
                 kFixo),
        Provedor("dspConProblema", "select * from OFI_PROBLEMA where EMPRESA = :Empresa and PROBLEMA = :Problema",
                 kFixo),
        Provedor("dspConDiagnostico",
                 "select * from OFI_DIAGNOSTICO where EMPRESA = :Empresa and DIAGNOSTICO = :Diagnostico", kFixo),
        Provedor("dspFerramentaMov", "select * from OFI_FERRAMENTA where EMPRESA = -1", kCliente),
        Provedor("dspKit", "select * from PEC_KIT where EMPRESA = :Empresa and KIT = :Kit", kChave, {"EMPRESA", "KIT"},
                 MissingKey::Skip),
        Provedor("dspAltOrdemServico", "select * from OFI_ORDEM_SERVICO where EMPRESA = -1", kChave),

        // Field-service visit reports.
        Provedor("dspSGT",
                 "select * from OFI_RELATORIO_VISITA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "NRO_RELATORIO = :NumeroRel",
                 kCliente),
        Provedor("dspsgitemct",
                 "select * from OFI_REL_PECA_APLICADA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "NRO_RELATORIO = :NumeroRel",
                 kCliente),
        Provedor("dspSGSeqAd",
                 "select * from OFI_REL_PECA_SOLICITAR where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "NRO_RELATORIO = :NumeroRel",
                 kCliente),

        // Fleet types, segments and the truck registries.
        Provedor("dspTipoFrota", "select * from OFI_TIPO_FROTA order by TIPO_FROTA", kCliente),
        Provedor("dspSeguimento", "select * from OFI_SEGUIMENTO order by SEGUIMENTO", kFixo),
        Provedor("dspCaminhoesCarga", "select * from OFI_CAMINHOES_CARGA", kCliente),
        Provedor("dspCaminhoesModelo", "select * from OFI_CAMINHOES_MODELO", kCliente),
        Provedor("dspCaminhoesCarroceria", "select * from OFI_CAMINHOES_CARROCERIA", kCliente),
        Provedor("dspCaminhoesConfiguracao", "select * from OFI_CAMINHOES_CONFIGURACAO", kCliente),
        Provedor("dspCaminhoesTipoCarroceria", "select * from OFI_CAMINHOES_TIPO_CARROCERIA", kCliente),
        Provedor("dspCaminhoesPBT", "select * from OFI_CAMINHOES_PBT", kCliente),

        // Maintenance contracts.
        Provedor("dspContratoChassi",
                 "select * from OFI_CONTRATO_CHASSI where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "CONTRATO = :Contrato",
                 kCliente, {"EMPRESA", "REVENDA", "CONTRATO", "CHASSI"}),
        Provedor("dspContratoManut", "select * from OFI_CONTRATO_MANUTENCAO where EMPRESA = -1", kCliente,
                 {"EMPRESA", "REVENDA", "CONTRATO"}),

        // Parts and services of a kit (handlers of their own besides the keys).
        Provedor("dspInserePecaKit",
                 "select PK.*, IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE from PEC_PECAS_KIT PK "
                 "join PEC_ITEM_ESTOQUE IE on IE.EMPRESA = PK.EMPRESA and IE.ITEM_ESTOQUE = PK.ITEM_ESTOQUE "
                 "where PK.EMPRESA = :Empresa and PK.KIT = :Kit order by PK.ITEM_ESTOQUE",
                 kChave, {"KIT", "EMPRESA", "ITEM_ESTOQUE"}, MissingKey::Skip, itemExibido),
        Provedor("dspInsereServicoKit",
                 "select KS.*, S.MAODEOBRA, S.MODELO_SERVICO, MO.DES_RESUMIDA from PEC_KIT_SERVICO KS "
                 "join OFI_SERVICO S on S.EMPRESA = KS.EMPRESA and S.SERVICO = KS.SERVICO "
                 "left join OFI_MAODEOBRA MO on MO.EMPRESA = S.EMPRESA and MO.MAODEOBRA = S.MAODEOBRA "
                 "where KS.EMPRESA = :Empresa and KS.KIT = :Kit order by KS.SERVICO",
                 kChave, {"KIT", "EMPRESA", "SERVICO"}, MissingKey::Skip,
                 {"MAODEOBRA", "MODELO_SERVICO", "DES_RESUMIDA"}),

        // The fleet types of a segment and those still available to it
        // (handlers of their own).
        Provedor("dspSegTipoFrota",
                 "select STF.SEGUIMENTO, STF.TIPO_FROTA, (select max(TF.DESCRICAO) from OFI_TIPO_FROTA TF where "
                 "TF.TIPO_FROTA = STF.TIPO_FROTA) as DESCRICAO from OFI_SEGUIMENTO_TIPO_FROTA STF "
                 "where STF.SEGUIMENTO = :SEGUIMENTO order by STF.TIPO_FROTA",
                 kChave),
        Provedor("dspTipoFrotaDisp",
                 "select TF.* from OFI_TIPO_FROTA TF where not exists (select 1 from OFI_SEGUIMENTO_TIPO_FROTA STF "
                 "where STF.SEGUIMENTO = :SEGUIMENTO and STF.TIPO_FROTA = TF.TIPO_FROTA) order by TF.TIPO_FROTA",
                 kChave),

        // An order's DTC codes and the vehicle record.
        Provedor("dspOSDTC",
                 "select * from OFI_OS_DTC_FORD where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :NroOs",
                 kFixo),
        Provedor("dspUsuarioVeiculo",
                 "select PU.CHASSI, PU.CLIENTE, PU.CLIENTE_USUARIO, PU.USUARIO_PRINCIPAL, C.NOME, C.TIPO_DEPENDENTE "
                 "from OFI_FICHA_PROPRIETARIO_USUARIO PU left join FAT_CLIENTE C on C.CLIENTE = PU.CLIENTE_USUARIO "
                 "where PU.CHASSI = :Chassi order by PU.CLIENTE, C.NOME",
                 kFixo),
        Provedor("dpsRelatorioServico",
                 "select * from OFI_RELATORIO_VISITA_SINTOMA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "NRO_RELATORIO = :Nro_Relatorio",
                 kChave, {"EMPRESA", "REVENDA", "NRO_RELATORIO", "SINTOMA"}),
        // The unit value is the client's to fill.
        Provedor("dspPecaServico",
                 "select PS.*, IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE, IE.UNIDADE_MEDIDA, "
                 "cast(0 as numeric(15,2)) as VAL_UNITARIO from OFI_PECA_SERVICO PS "
                 "join PEC_ITEM_ESTOQUE IE on IE.EMPRESA = PS.EMPRESA and IE.ITEM_ESTOQUE = PS.ITEM_ESTOQUE "
                 "where PS.EMPRESA = :Empresa and PS.SERVICO = :Servico order by PS.ITEM_ESTOQUE",
                 kChave, {"EMPRESA", "ITEM_ESTOQUE", "SERVICO"}, MissingKey::Refuse,
                 {"ITEM_ESTOQUE_PUB", "DES_ITEM_ESTOQUE", "UNIDADE_MEDIDA", "VAL_UNITARIO"}),
        Provedor("dspFichaOpcional", "select * from OFI_FICHA_OPCIONAL where CHASSI = :CHASSI", kChave,
                 {"CHASSI", "EMPRESA", "MODELO", "OPCIONAL"}),
        Provedor("dspFichaProprietario", "select * from OFI_FICHA_PROPRIETARIO where CHASSI = :CHASSI", kChave,
                 {"CHASSI", "CLIENTE"}),
        Provedor("dspFichaObservacao",
                 "select * from OFI_FICHA_OBSERVACAO where CHASSI = :Chassi order by DTA_OBSERVACAO", kChave,
                 {"CHASSI", "DTA_OBSERVACAO"}),
        Provedor("dspDesItemEstoque",
                 "select * from PEC_ITEM_ESTOQUE where EMPRESA = :EMPRESA and ITEM_ESTOQUE = :ITEM_ESTOQUE", kCliente),
        Provedor("dspDesCliente", "select * from FAT_CLIENTE where CLIENTE = :Cliente", kCliente),
        Provedor("dspDesOpcionalVei",
                 "select OM.*, O.OPCIONAL_PUB, O.DES_OPCIONAL from VEI_OPCIONAL_MODELO OM join VEI_OPCIONAL O on "
                 "O.EMPRESA = OM.EMPRESA and O.OPCIONAL = OM.OPCIONAL where OM.EMPRESA = :Empresa and "
                 "OM.MODELO = :Modelo and OM.OPCIONAL = :Opcional",
                 kCliente),
        Provedor("dspAux", "", kCliente),
        Provedor("dspAuxiliar", "", kCliente),
        Provedor("dspFichaNecessidade",
                 "select FN.*, NE.DES_NECESSIDADE_ESPECIAL from OFI_FICHA_NECESSIDADE FN left join "
                 "OFI_NECESSIDADE_ESPECIAL NE on NE.NECESSIDADE_ESPECIAL = FN.NECESSIDADE_ESPECIAL "
                 "where FN.CHASSI = :Chassi order by FN.NECESSIDADE_ESPECIAL",
                 kChave, {"CHASSI", "NECESSIDADE_ESPECIAL"}, MissingKey::Refuse, {"DES_NECESSIDADE_ESPECIAL"}),
        Provedor("dspNecessidadeEspecial", "select * from OFI_NECESSIDADE_ESPECIAL order by NECESSIDADE_ESPECIAL",
                 kChave, {"NECESSIDADE_ESPECIAL"}),

        // Revision contracts: their kits, packages and services.
        Provedor("dspContratoRevisao", "select * from OFI_CONTRATO_REVISAO where EMPRESA = -1", kCliente,
                 {"EMPRESA", "REVENDA", "CONTRATO"}),
        Provedor("dspContratoRevKits", KitsDoContrato("OU", false), kCliente),
        Provedor("dspContratoRevKitsMontadora", KitsDoContrato("CR", true), kCliente),
        Provedor("dspContratoRevPacotes",
                 "select distinct PP.CODIGO, PP.DESCRICAO from OFI_CONTRATO_REVISAO_PACOTES CP join PEC_KIT_PRE_PAGO "
                 "PP on PP.CODIGO = CP.KIT_PRE_PAGO where CP.EMPRESA = :Empresa and CP.REVENDA = :Revenda and "
                 "CP.CONTRATO = :Contrato order by PP.CODIGO",
                 kCliente),
        Provedor("dspFichaSeguimentoAval", "select * from OFI_FICHA_SEGUIMENTO where CHASSI = :Chassi", kChave,
                 {"CHASSI"}),
        Provedor("dspContratoRevServicos",
                 "select 'SS' as TIPO, S.SERVICO as CODIGO, MO.DES_RESUMIDA as DESCRICAO, S.QUANTIDADE, "
                 "S.VAL_UNITARIO, S.QUANTIDADE * S.VAL_UNITARIO as VAL_TOTAL, S.DTA_UTILIZACAO, " +
                     Situacao("S") +
                     " from OFI_CONTRATO_REVISAO_SERVICO S join OFI_SERVICO SV on SV.EMPRESA = S.EMPRESA and "
                     "SV.SERVICO = S.SERVICO left join OFI_MAODEOBRA MO on MO.EMPRESA = SV.EMPRESA and "
                     "MO.MAODEOBRA = SV.MAODEOBRA where S.EMPRESA = :Empresa1 and S.REVENDA = :Revenda1 and "
                     "S.CONTRATO = :Contrato1 and S.TIPO = 'OU' and S.KIT is null order by S.SERVICO",
                 kCliente),
        Provedor("dspServicoSel",
                 "select * from OFI_CONTRATO_REVISAO_SERVICO where EMPRESA = :EMPRESA and CONTRATO = :CONTRATO",
                 kChave),
    };
}

// Runs in the constructor, when the datasets must already exist, because Sds looks each one up by
// name. The lambdas capture nothing and act on the dataset they are given.
void InstalaHandlersProprios(TdmOficinaBDServer& modulo) {
    // Adapted only at binding; an empty company or kit selects no kit.
    modulo.Sds("sdsInserePecaKit").SetBeforeOpen([](db::SQLDataSet& sds) {
        // The client may replace this statement, so either parameter can be absent; FindParam then
        // gives a null pointer, which is tested before IsNull is called. A value that was set
        // stays as it is.
        if (db::Param* p = sds.Params().FindParam("Empresa"); p && p->IsNull()) p->SetInteger(-1);
        // Each parameter is handled on its own: company 1 with a null kit opens with Empresa = 1
        // and Kit = 0, and two nulls open with -1 and 0.
        if (db::Param* p = sds.Params().FindParam("Kit"); p && p->IsNull()) p->SetInteger(0);
    });
    // Only the two link columns are written and locate the row; the fleet
    // type's description is neither written nor demanded.
    modulo.Sds("sdsSegTipoFrota").SetAfterOpen([](db::SQLDataSet& sds) {
        // The flags are cleared on all fields first and given back to the link columns afterwards;
        // in the opposite order this loop would wipe them. Going over all fields also covers
        // columns brought in by a client's statement.
        for (std::size_t i = 0; i < sds.FieldCount(); ++i) {
            db::Field& f = sds.FieldByIndex(i);
            f.SetProviderFlags(0);
            // A new link may be posted without a description, which a required field would refuse.
            // The setting applies to SEGUIMENTO and TIPO_FROTA as well.
            f.SetRequired(false);
        }
        // Moving a link of segment 2 from type 3 to type 5 looks for the row with 2 and 3 and
        // writes 5. FindField gives null for a column that a client's statement leaves out, and
        // that column is skipped.
        for (const char* nome : {"SEGUIMENTO", "TIPO_FROTA"})
            if (db::Field* f = sds.FindField(nome)) f->SetProviderFlags(db::pfInUpdate | db::pfInWhere | db::pfInKey);
    });
    // The row of this dataset lists no keys in the catalogue, so the frame's shared after-open
    // handler is attached here by hand.
    modulo.Sds("sdsTipoFrotaDisp").SetAfterOpen(&TDSServerModule::sdsPadraoAfterOpen);
}

}  // namespace dms::oficina_bd
