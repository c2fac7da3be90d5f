/*
 * Builds the tables that describe the workshop module's providers and work datasets, and attaches
 * the after-open handlers that those tables leave out. Small row builders fix how a provider
 * treats its keys: none marked, all demanded, or those present marked. The catalogue is put
 * together from them as a literal list, followed by a loop for the providers that run the client's
 * own statement. Three rows are listed without keys because InstalaHandlersProprios marks these on
 * the sds dataset of the same suffix, so a change to one of those statements must be matched in
 * its handler.
 */
#include "provedores.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "dms/db/dataset.h"
#include "dms/oficina_server.h"

namespace dms::oficina {

namespace {

// A provider over its designed statement, with the default flags.
ProviderRow Simples(const char* provedor, std::string sql, unsigned opcoes = kProviderDefault) {
    // The key list, the list of unwritten columns and the missing-key rule are not given here and
    // keep the defaults of ProviderRow. A row built this way therefore names no key columns, and
    // one that needs them must use Chaves, ChavesSePresentes or a handler in
    // InstalaHandlersProprios. The opcoes argument replaces kProviderDefault and is not added to
    // it, so a caller that wants both has to combine them itself.
    return ProviderRow{provedor, "", std::move(sql), opcoes};
}

// A provider whose after-open handler marks its keys; every key must be in
// the opened dataset.
ProviderRow Chaves(const char* provedor, std::string sql, unsigned opcoes, std::vector<std::string> chaves) {
    // The values are placed by position, so they must follow the order of the members of
    // ProviderRow: keys first, then the unwritten columns, then the missing-key rule. The empty
    // braces mean that no column is held back from writing, which fits the rows that use this
    // builder, as each of them selects from a single table without a join. Dropping or renaming a
    // key column in such a table has to be matched in the key list, since Refuse does not let it
    // pass.
    return ProviderRow{provedor, "", std::move(sql), opcoes, std::move(chaves), {}, MissingKey::Refuse};
}

// As Chaves, but a key that the dataset lacks is skipped.
ProviderRow ChavesSePresentes(const char* provedor, std::string sql, unsigned opcoes, std::vector<std::string> chaves,
                              std::vector<std::string> naoGravados = {}) {
    // Skip matters where the columns of the result are not certain. The row dspSolicitacao, for
    // one, also carries kClientStatement, and a client's statement may leave out a column such as
    // NRO_SOLICITACAO. The price is that a misspelt key in the list is passed over in silence,
    // where Chaves would refuse it. The last list names columns that come from a join:
    // dspTipoSeguroUsuario has the keys TIPO_SEGURO and USUARIO and holds back LOGIN, which
    // belongs to GER_USUARIO and not to the table being edited.
    return ProviderRow{provedor,        "", std::move(sql), opcoes, std::move(chaves), std::move(naoGravados),
                       MissingKey::Skip};
}

// A provider of the client's own statement.
ProviderRow DoCliente(const char* provedor, unsigned opcoes = kClientStatement) {
    // The row carries no statement, only the name and the flags. Flags passed by the caller
    // replace the default, so they must include kClientStatement again; the rows that ask for
    // more, such as dspCDTAuxZum, write kClientStatement | kQuotedNames for that reason.
    return ProviderRow{provedor, "", "", opcoes};
}

// A short name for the rows below. It is one bit set among others and is joined with | where a row
// needs more, as in kChave | kQuotedNames for dspMaoDeObra.
constexpr unsigned kChave = kWhereKeyOnly;

}  // namespace

// The catalogue is built anew on each call and handed over by value, so a caller may change its
// copy without touching another's. The literal rows come first and the plain client-statement rows
// are appended after them. To add a provider, choose the builder by its keys: Chaves when the
// statement surely returns them all, ChavesSePresentes when it may not, Simples when none are to
// be marked, DoCliente when there is no fixed statement.
std::vector<ProviderRow> Provedores() {
    // The parameter names are part of each row's contract with its callers and are not uniform:
    // most rows use :Empresa, some :EMPRESA, and the JUN_ tables :pEmpresa. Some statements appear
    // under two names, such as dspSecao and dspConSecao, dspParametro and dspParametro2, or dspCDT
    // and dspAltCDT, so a change to one should be weighed for the other. dspMecanico and
    // dspMecanicoCad differ only in order, by name or by number. Some lists are narrowed in the
    // statement itself: dspRecall leaves out rows with EXCLUIDO filled, and dspRomaneioPecas
    // returns only those in SITUACAO 'A'.
    std::vector<ProviderRow> p{
        // Workshop registries.
        Chaves("dspCategoriaOS",
               "select * from OFI_CATEGORIA_OS where EMPRESA = :Empresa and REVENDA = :Revenda order by CATEGORIA_OS",
               kChave, {"EMPRESA", "REVENDA", "CATEGORIA_OS"}),
        Chaves("dspCategoriaServico",
               "select * from OFI_CATEGORIA_SERVICO where EMPRESA = :Empresa order by CATEGORIA_SERVICO", kChave,
               {"EMPRESA", "CATEGORIA_SERVICO"}),
        Chaves("dspEspecialidade",
               "select * from OFI_ESPECIALIDADE where EMPRESA = :Empresa and REVENDA = :Revenda "
               "order by ESPECIALIDADE",
               kChave, {"EMPRESA", "REVENDA", "ESPECIALIDADE"}),
        Chaves("dspModeloServico", "select * from OFI_MODELO_SERVICO where EMPRESA = :Empresa order by MODELO_SERVICO",
               kChave, {"EMPRESA", "MODELO_SERVICO"}),
        Chaves("dspMaoDeObra", "select * from OFI_MAODEOBRA where EMPRESA = :Empresa order by MAODEOBRA",
               kChave | kQuotedNames, {"EMPRESA", "MAODEOBRA"}),
        Chaves("dspAcessorioVeiculo",
               "select * from OFI_ACESSORIO_VEICULO where EMPRESA = :Empresa and REVENDA = :Revenda "
               "order by ACESSORIO_VEICULO",
               kChave, {"EMPRESA", "REVENDA", "ACESSORIO_VEICULO"}),
        Chaves("dspEquipeMecanico",
               "select * from OFI_EQUIPE_MECANICO where EMPRESA = :Empresa and REVENDA = :Revenda order by EQUIPE",
               kChave, {"EMPRESA", "REVENDA", "EQUIPE"}),
        Chaves("dspSecao",
               "select * from OFI_SECAO where EMPRESA = :Empresa and REVENDA = :Revenda order by SECAO_OFICINA", kChave,
               {"EMPRESA", "REVENDA", "SECAO_OFICINA"}),
        Chaves("dspConSecao",
               "select * from OFI_SECAO where EMPRESA = :Empresa and REVENDA = :Revenda order by SECAO_OFICINA", kChave,
               {"EMPRESA", "REVENDA", "SECAO_OFICINA"}),
        Chaves("dspPoliticaPreco",
               "select * from OFI_POLITICA_PRECO where EMPRESA = :Empresa and REVENDA = :Revenda "
               "order by POLITICA_PRECO",
               kChave, {"EMPRESA", "REVENDA", "POLITICA_PRECO"}),
        Chaves("dspTipoServico",
               "select * from OFI_TIPO_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda order by TIPO_SERVICO",
               kChave, {"EMPRESA", "REVENDA", "TIPO_SERVICO"}),
        Chaves("dspHorarioMecanico",
               "select * from OFI_HORARIO_MECANICO where EMPRESA = :Empresa and REVENDA = :Revenda "
               "order by HORARIO_OFICINA",
               kChave, {"EMPRESA", "REVENDA", "HORARIO_OFICINA"}),
        Chaves("dspHorarioRecepcao",
               "select * from OFI_HORARIO_RECEPCAO where EMPRESA = :Empresa and REVENDA = :Revenda "
               "order by HORARIO_RECEPCAO",
               kChave, {"EMPRESA", "REVENDA", "HORARIO_RECEPCAO"}),
        Chaves("dspParametro", "select * from OFI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda", kChave,
               {"EMPRESA", "REVENDA"}),
        Chaves("dspParametro2", "select * from OFI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda", kChave,
               {"EMPRESA", "REVENDA"}),
        Chaves("dspParametroCDT", "select * from OFI_PARAMETRO_CDT where EMPRESA = :Empresa and REVENDA = :Revenda",
               kChave, {"EMPRESA", "REVENDA"}),
        Chaves("dspParametroContrato",
               "select * from OFI_PARAMETRO_CONTRATO where EMPRESA = :Empresa and REVENDA = :Revenda "
               "order by ANO desc, MES desc",
               kChave, {"EMPRESA", "REVENDA", "ANO", "MES"}),
        Chaves("dspCustoIndustrializacao",
               "select * from OFI_CUSTO_INDUSTRIALIZACAO where EMPRESA = :Empresa order by CUSTO", kChave,
               {"EMPRESA", "CUSTO"}),
        Chaves("dspLocalizacao", "select * from OFI_LOCALIZACAO_PROBLEMA where EMPRESA = :Empresa order by LOCALIZACAO",
               kChave, {"EMPRESA", "LOCALIZACAO"}),
        Chaves("dspTipoUsoVeiculo",
               "select * from OFI_TIPO_USO_VEICULO where EMPRESA = :Empresa and REVENDA = :Revenda order by TIPO_USO",
               kChave, {"EMPRESA", "REVENDA", "TIPO_USO"}),
        Chaves("dspMecanico",
               "select * from OFI_MECANICO where EMPRESA = :Empresa and REVENDA = :Revenda order by NOME, MECANICO",
               kChave, {"EMPRESA", "REVENDA", "MECANICO"}),
        Chaves("dspMecanicoCad",
               "select * from OFI_MECANICO where EMPRESA = :Empresa and REVENDA = :Revenda order by MECANICO", kChave,
               {"EMPRESA", "REVENDA", "MECANICO"}),
        // Its handler is the module's own (InstalaHandlersProprios).
        Simples("dspObjetivoMecanico",
                "select * from GER_OBJETIVO_MECANICO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "MECANICO = :Mecanico order by ANO_MES desc",
                kChave),
        Chaves("dspTrocaFrota", "select * from OFI_TROCA_FROTA order by TROCA_FROTA", kProviderDefault,
               {"TROCA_FROTA"}),
        Chaves("dspTamFrota", "select * from OFI_TAMANHO_FROTA order by MINIMO, TAMANHO_FROTA", kProviderDefault,
               {"TAMANHO_FROTA"}),
        ChavesSePresentes("dsptiporevisao", "select * from OFI_REVISAO_SERVICO order by 1", kChave,
                          {"TIPO_REVISAO_SERVICO"}),
        ChavesSePresentes("dspTipoSeguro", "select * from OFI_TIPO_SEGURO order by TIPO_SEGURO", kChave,
                          {"TIPO_SEGURO"}),
        ChavesSePresentes("dspTipoSeguroUsuario",
                          "select TSU.*, U.LOGIN from OFI_TIPO_SEGURO_USUARIO TSU join GER_USUARIO U on "
                          "U.USUARIO = TSU.USUARIO where TSU.TIPO_SEGURO = :Tipo order by U.LOGIN",
                          kChave, {"TIPO_SEGURO", "USUARIO"}, {"LOGIN"}),
        // Handler of its own (InstalaHandlersProprios).
        Simples("dspHistoricoSeguro",
                "select FS.*, TS.DES_TIPO_SEGURO, TSU.PERMISSAO_MANUTENCAO from OFI_FICHA_SEGURO FS "
                "join OFI_TIPO_SEGURO TS on TS.TIPO_SEGURO = FS.TIPO_SEGURO "
                "left join OFI_TIPO_SEGURO_USUARIO TSU on TSU.TIPO_SEGURO = FS.TIPO_SEGURO and "
                "TSU.USUARIO = :Usuario where FS.CHASSI = :Chassi",
                kChave),
        // Handler of its own (InstalaHandlersProprios).
        Simples("dspMultas",
                "select FM.*, C.NOME from OFI_FICHA_MULTA FM left join FAT_CLIENTE C on C.CLIENTE = FM.CONDUTOR "
                "where FM.CHASSI = :CHASSI",
                kChave),

        // Receptions, requests and order lines.
        Chaves("dspAtendimento",
               "select * from OFI_ATENDIMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
               kChave, {"EMPRESA", "REVENDA", "CONTATO"}),
        Chaves("dspAtendimento1",
               "select * from OFI_ATENDIMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
               kChave, {"EMPRESA", "REVENDA", "CONTATO"}),
        ChavesSePresentes("dspSolicitacao",
                          "select * from OFI_SOLICITACAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                          "CONTATO = :Contato order by NRO_SOLICITACAO",
                          kChave | kClientStatement, {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO"}),
        Simples("dspAltSolicitacao",
                "select * from OFI_SOLICITACAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "CONTATO = :Contato and NRO_SOLICITACAO = :Nro_Solicitacao"),
        Simples("dspSolPorSit",
                "select * from OFI_SOLICITACAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "CONTATO = :Contato and SITUACAO = :Situacao"),
        Simples("dspAltServicoPorOS",
                "select * from OFI_SERVICO_OS where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :Nro_OS "
                "and SERVICO = :Servico"),
        Simples("dspAltPecaPorOS",
                "select * from OFI_PECA_OS where EMPRESA = :Empresa and REVENDA = :Revenda and NRO_OS = :Nro_OS "
                "and ITEM_ESTOQUE = :Item_Estoque"),
        Simples("dspProgramacaoPorOS",
                "select * from OFI_PROGRAMACAO_OFICINA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "NRO_OS = :Nro_OS and NRO_LANCAMENTO_OS = :Nro_Lancamento"),
        Simples("dspProgramacaoPorContato",
                "select * from OFI_PROGRAMACAO_OFICINA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "CONTATO = :Contato and NRO_SOLICITACAO = :Nro_Solicitacao and NRO_LANCAMENTO = :Nro_Lancamento"),
        Simples("dspCDT",
                "select * from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and MECANICO = :Mecanico and "
                "DTA_INICIO = :Dta_Inicio and SEQUENCIA = :Sequencia"),
        Simples("dspAltCDT",
                "select * from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and MECANICO = :Mecanico and "
                "DTA_INICIO = :Dta_Inicio and SEQUENCIA = :Sequencia"),
        Simples("dspAltMecanico",
                "select * from OFI_MECANICO where EMPRESA = :Empresa and REVENDA = :Revenda and MECANICO = :Mecanico"),
        Simples("dspEspecialidadeMec",
                "select * from OFI_ESPECIALIDADE_MECANICO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "MECANICO = :Mecanico and ESPECIALIDADE = :Especialidade"),
        Simples("dspAgendaConsultor",
                "select * from OFI_AGENDA_CONSULTOR where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "VENDEDOR = :Vendedor and DTA_AGENDA between :DataIni and :DataFim"),
        Simples("dspPecaDefeituosa",
                "select * from OFI_PECA_DEFEITUOSA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "CONTATO = :Contato and NRO_SG = :Nro_SG and ITEM_ESTOQUE = :Item_Estoque",
                kClientStatement | kQuotedNames),
        Simples("dspAltPecaDefPorOS",
                "select * from OFI_PECA_DEFEITUOSA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "NRO_OS = :Nro_OS"),
        Simples("dspPecaCausadora",
                "select PC.*, IE.DES_ITEM_ESTOQUE from OFI_PECA_CAUSADORA PC left join PEC_ITEM_ESTOQUE IE on "
                "IE.EMPRESA = PC.EMPRESA and IE.ITEM_ESTOQUE = PC.ITEM_ESTOQUE where PC.EMPRESA = :Empresa and "
                "PC.REVENDA = :Revenda and PC.NRO_OS = :NroOs and PC.NRO_SOLICITACAO = :NroSolicitacao "
                "order by PC.ITEM_ESTOQUE"),
        Simples("dspInserePecaCausadora",
                "select * from OFI_PECA_CAUSADORA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "NRO_OS = :NroOs and NRO_SOLICITACAO = :NroSolicitacao order by ITEM_ESTOQUE",
                kChave | kClientStatement),

        // Parts, billing and general tables the workshop screens read.
        Simples("dspRomaneioPecas",
                "select * from PEC_ROMANEIO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato "
                "and SITUACAO = 'A' order by IMPRESSORA"),
        Simples("dspFrenteCaixa", "select * from FAT_FRENTE_CAIXA where EMPRESA = :Empresa and REVENDA = :Revenda"),
        Simples("dspCapaNF",
                "select * from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "TIPO_TRANSACAO = :TipoTransacao and NUMERO_NOTA_FISCAL = :NroNF and SERIE_NOTA_FISCAL = :SerieNF "
                "and CONTADOR = :Contador"),
        Simples("dspItemDLNF",
                "select * from FAT_MOVIMENTO_DESC_LIVRE where EMPRESA = :Empresa and REVENDA = :Revenda and "
                "TIPO_TRANSACAO = :TipoTransacao and NUMERO_NOTA_FISCAL = :NroNF and SERIE_NOTA_FISCAL = :SerieNF "
                "and CONTADOR = :Contador"),
        Simples("dspFatOperacao", "select * from FAT_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda"),
        Simples("dspOperacao", "select * from GER_OPERACAO where EMPRESA = :Empresa and REVENDA = :Revenda"),
        Simples("dspDepartamento",
                "select * from GER_DEPARTAMENTO where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by DEPARTAMENTO"),
        Simples("dspRecall",
                "select * from OFI_RECALL where EMPRESA = :Empresa and EXCLUIDO is null order by CAMPANHA"),
        Simples("dspDefeito", "select * from OFI_DEFEITO where EMPRESA = :Empresa order by DEFEITO"),
        Simples("dspFornecedor", "select * from OFI_FORNECEDOR where EMPRESA = :Empresa order by FORNECEDOR"),
        Simples("dspTipoGarantia", "select * from OFI_TIPO_GARANTIA where EMPRESA = :Empresa order by TIPO_GARANTIA"),
        Simples("dspEngenharia",
                "select * from OFI_DETALHAMENTO_ENGENHARIA where EMPRESA = :EMPRESA order by DETALHAMENTO_ENGENHARIA"),
        Simples("dspAdicionalServico",
                "select * from OFI_ADICIONAL_SERVICO where EMPRESA = :EMPRESA order by ADICIONAL_SERVICO"),
        Simples("dspServicoPeriodico", "select * from OFI_SERVICO_PERIODICO where EMPRESA = :EMPRESA"),
        Simples("dspIncentivo",
                "select * from OFI_INCENTIVO where EMPRESA = :Empresa and REVENDA = :Revenda order by EFICIENCIA"),
        Simples("dspCorVeiculo", "select * from VEI_COR where EMPRESA = :Empresa order by COR"),
        Simples("dspCategoriaVeiculo",
                "select * from VEI_CATEGORIA_VEICULO where EMPRESA = :Empresa order by CATEGORIA_VEICULO"),
        Simples("dspOpcionalVeiculo",
                "select OM.OPCIONAL, O.OPCIONAL_PUB, O.DES_OPCIONAL from VEI_OPCIONAL_MODELO OM join VEI_OPCIONAL O "
                "on O.EMPRESA = OM.EMPRESA and O.OPCIONAL = OM.OPCIONAL where OM.EMPRESA = :Empresa and "
                "OM.MODELO = :Modelo order by OM.OPCIONAL"),
        Simples("dspCEP", "select * from FAT_CEP order by CEP"),
        Simples("dspZumAvarias",
                "select * from ZUM_AVARIA where EMPRESA = :EMPRESA and REVENDA = :REVENDA and NRO_OS = :NRO_OS and "
                "CONTATO = :CONTATO"),
        Simples("dspSkillCode", "select * from SCA_CAD_SKILLCODE where SITUACAO = :SITUACAO order by DESCRICAO"),
        Simples("dspJunParametros", "select * from JUN_PARAMETRO where EMPRESA = :pEmpresa and REVENDA = :pRevenda",
                kClientStatement),
        Simples("dspJunGrupoPecas",
                "select EMPRESA, REVENDA, SEQUENCIA, MARCA, GRUPO, CODIGO_GRUPO_JUNSOFT, DES_GRUPO_JUNSOFT, "
                "STATUS_ENVIO_JUNSOFT from JUN_GRUPO_PECAS where EMPRESA = :pEmpresa and REVENDA = :pRevenda",
                kClientStatement),
        Simples("dspJunTipoTransacao",
                "select * from JUN_TIPO_TRANSACAO where EMPRESA = :pEmpresa and REVENDA = :pRevenda", kClientStatement),
        Simples("dspJunNotificaUsuario",
                "select * from JUN_NOTIFICACOES_USUARIO where EMPRESA = :pEmpresa and REVENDA = :pRevenda",
                kClientStatement),
        Simples("dspJunCondicoesPagmt",
                "select * from JUN_CONDICAO_PAGAMENTO where EMPRESA = :pEmpresa and REVENDA = :pRevenda",
                kClientStatement),

        // The client's own statements.
        DoCliente("dspConVeiContrato", kClientStatement | kChave),
        DoCliente("dspConLicenciamento", kClientStatement | kChave),
        DoCliente("dspCDTAuxZum", kClientStatement | kQuotedNames),
    };
    // These need nothing but a name, so each takes DoCliente's default flag. A provider that needs
    // a further flag belongs in the list above instead, as dspConLicenciamento does with kChave.
    // The names are string literals and stay valid after the loop ends, however the row keeps
    // them.
    for (const char* nome : {"dspAuxiliar",
                             "dspAuxiliar2",
                             "dspAuxReabreOS",
                             "dspAuxSolicitacoes",
                             "dspRecallVW",
                             "dspOSSelecionada",
                             "dspVeiculo",
                             "dspAux",
                             "dspAux2",
                             "dspAux3",
                             "dspAux4",
                             "dspGravaDespesa",
                             "dspExcluiItem",
                             "dspGravaItemAlocado",
                             "dspServicoSolicitado",
                             "dspGravaLog",
                             "dspGravaCDT",
                             "dspGravaProgOficina",
                             "dspGravaPecaOrcada",
                             "dspConPecaPend",
                             "dspAltPecaDef",
                             "dspGravaPecaPendente",
                             "dspPecaSolicitada",
                             "dspConPrecoPeca",
                             "dspGravaAtendimento",
                             "dspAuxFechaNF",
                             "dspAbreOS",
                             "dspSelAtendimento",
                             "dspParametros",
                             "dspAbrePecaOS",
                             "dspAbreServOS",
                             "dspGravaOS",
                             "dspGravaSolicitacao",
                             "dspSelSolAberto",
                             "dspFechaServOS",
                             "dspFechaPecaOS",
                             "dspGravaProvidencia",
                             "dspGravaContato",
                             "dspGravaOrcamento",
                             "dspGravaFichaMov",
                             "dspValidaChassi",
                             "dspAuxRecall"})
        p.push_back(DoCliente(nome));
    return p;
}

// These rows carry dataset names with the sds prefix, not provider names, and have neither flags
// nor keys because no provider stands in front of them.
std::vector<DataSetRow> DataSetsDeTrabalho() {
    // The names are the only thing that tells the five rows apart; the second value is left empty
    // in each, so no statement is fixed here.
    return {{"sdsConsultaLoc", ""},
            {"sdsConsultaLoc1", ""},
            {"sdsSelPeca", ""},
            {"sdsGravaRecall", ""},
            {"sdsBuscaRecall", ""}};
}

namespace {

// Update, where and key for each key column the dataset has.
void MarcaChavesPresentes(db::SQLDataSet& sds, const std::vector<std::string>& chaves) {
    // FindField gives null for a column the result lacks, and the loop goes on to the next name.
    // SetProviderFlags receives the whole set in one call, so all three flags are joined here;
    // passing pfInKey alone would leave out update and where. Fields outside the list are not
    // touched, which is the reason to use this helper where the other columns must keep their
    // flags.
    for (const std::string& nome : chaves)
        if (db::Field* f = sds.FindField(nome)) f->SetProviderFlags(db::pfInUpdate | db::pfInWhere | db::pfInKey);
}

// Fields the client need not fill (joined columns, optional values).
void NaoExigidos(db::SQLDataSet& sds, std::initializer_list<const char*> nomes) {
    // A name that the dataset lacks is skipped, so the lists may hold columns that are not always
    // selected. Only the required mark is cleared: whether the field is written or used to find
    // the row is decided by its provider flags, which stay as they are.
    for (const char* nome : nomes)
        if (db::Field* f = sds.FindField(nome)) f->SetRequired(false);
}

}  // namespace

// Serves the three rows that Provedores lists through Simples with a note about their handler. The
// datasets are reached by name, so renaming one of them has to be repeated here. The work is done
// after opening because the fields are looked up in the opened dataset. The lambdas capture
// nothing and use only the dataset passed to them, so they hold no reference to the module.
void InstalaHandlersProprios(TdmOficinaServer& modulo) {
    // The objectives keep the default flags of their other columns.
    modulo.Sds("sdsObjetivoMecanico").SetAfterOpen([](db::SQLDataSet& sds) {
        // The statement already fixes company, branch and mechanic through its parameters, so
        // ANO_MES is what separates one objective from the next. Without it in the list, the
        // marked keys would be equal for all the months of a mechanic.
        MarcaChavesPresentes(sds, {"EMPRESA", "REVENDA", "MECANICO", "ANO_MES"});
    });
    // The joined columns are never written, never used to find the row and
    // not demanded.
    modulo.Sds("sdsHistoricoSeguro").SetAfterOpen([](db::SQLDataSet& sds) {
        // The statement is filtered by chassis only, and one vehicle may have several policies, so
        // the key reaches down to insurer, excess value and both dates. All six names belong to
        // the policy table, whose columns come in through FS.*. The last list holds the two
        // columns that the joins add; a column added to the select from a joined table should be
        // added there and in the call below.
        TDSServerModule::MarcaChaves(
            sds, {"TIPO_SEGURO", "CHASSI", "SEGURADORA", "VLR_FRANQUIA", "DTA_INICIAL", "DTA_TERMINO"},
            MissingKey::Skip, {"DES_TIPO_SEGURO", "PERMISSAO_MANUTENCAO"});
        // PERMISSAO_MANUTENCAO comes through a left join on the user and is null when that user
        // has no row for the insurance type. A newly inserted record has neither joined value yet,
        // so demanding them would stop it from being posted.
        NaoExigidos(sds, {"DES_TIPO_SEGURO", "PERMISSAO_MANUTENCAO"});
    });
    // Follows the same pattern as the insurance history: keys first, then the optional fields,
    // both in one handler so that they are set together after opening.
    modulo.Sds("sdsMultas").SetAfterOpen([](db::SQLDataSet& sds) {
        // The chassis is the filter of the statement and so is equal in every row; COD_MULTA and
        // GUIA tell the fines of one vehicle apart. Two fines with the same code but different
        // GUIA values thus remain two records. NOME is the customer's name from the left join and
        // must not be written to the fines table.
        TDSServerModule::MarcaChaves(sds, {"CHASSI", "COD_MULTA", "GUIA"}, MissingKey::Skip, {"NOME"});
        // NOME is null when CONDUTOR matches no customer. VAL_UFIR is not among the joined columns
        // of the statement, so it is absent from the unwritten list above: it may be left empty,
        // but it is not held back from writing.
        NaoExigidos(sds, {"NOME", "VAL_UFIR"});
    });
}

}  // namespace dms::oficina
