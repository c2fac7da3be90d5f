/*
 * Builds the table of data providers for the vehicle screens: for each one its name, SQL, update
 * mode, key columns and the joined columns that are not written back. Provedores() fills the table
 * through four small builders, and InstalaHandlersProprios() reads the rows again from the
 * server's description and attaches open handlers to the data sets that need more than a row can
 * say. SoAceitaAlteracoes() answers from a separate list of names, which has to be kept in
 * agreement with the table by hand. The table therefore comes first, the handlers second, and the
 * handlers do their work when a data set opens.
 */
#include "provedores.h"

#include <array>
#include <string>
#include <utility>

#include "dms/db/dataset.h"
#include "dms/veiculo_estados.h"
#include "dms/veiculo_server.h"
#include "kdt/strings.h"

namespace dms::veiculos {

namespace {

using Colunas = std::vector<std::string>;

// A registry whose rows are changed by their key: fixed statement, updates
// located by the key columns alone, joined columns never written.
ProviderRow Cadastro(const char* provedor, std::string sql, Colunas chaves, Colunas exibidas = {}) {
    // As the key alone locates the row, an update goes through even when another session has
    // changed other columns since the row was read. The last list becomes the row's neverWritten,
    // which InstalaHandlersProprios reads to decide whether the data set needs an open handler.
    return ProviderRow{provedor, "", std::move(sql), kWhereKeyOnly, std::move(chaves), std::move(exibidas)};
}

// A provider whose dataset marks its keys after open (a key the statement
// lacks is skipped); updates in the default mode.
ProviderRow ComChaves(const char* provedor, std::string sql, unsigned opcoes, Colunas chaves,
                      Colunas exibidas = {}) {
    // Differs from Cadastro only in the mode, which the caller passes: dspModeloPoliticaPreco uses
    // kProviderDefault and the other rows built here use kClientStatement. Under a client's
    // statement the columns are not known beforehand, which is why a key that is absent has to be
    // skipped and not treated as an error.
    return ProviderRow{provedor, "", std::move(sql), opcoes, std::move(chaves), std::move(exibidas)};
}

// A provider over its fixed statement with the default flags.
ProviderRow Consulta(const char* provedor, std::string sql, unsigned opcoes = kProviderDefault) {
    // Gives neither keys nor joined columns, so the loop in InstalaHandlersProprios passes over
    // these rows. dspDespesaVeic is built here all the same and gets its key flags from a handler
    // installed for it by name.
    return ProviderRow{provedor, "", std::move(sql), opcoes};
}

// A provider of the client's own statement.
ProviderRow DoCliente(const char* provedor) { return ProviderRow{provedor, "", "", kClientStatement}; }

// The key of the six vehicle record providers. This list and the next are built at run time when
// the program starts, so Provedores() must not be called from the static initialisation of another
// source file: the order between files is not fixed and the lists might not exist yet.
const Colunas kChaveVeiculo{"EMPRESA", "VEICULO"};
// Shared by the three providers of returns, which read the same table and differ only in
// TIPO_RETORNO. The type is left out of the key, so SEQUENCIA has to tell the returns of one
// negotiation apart across all the types.
const Colunas kChaveRetorno{"EMPRESA", "REVENDA", "PROPOSTA", "NEGOCIACAO", "SEQUENCIA"};

// The vehicle records: the client sends the statement; until then they read
// no row. Only modified rows are applied.
constexpr std::array kRegistrosVeiculo{"dspVeiculo",      "dspVeiculo2",           "dspMntVeiculo",
                                       "dspCompraVeiculo", "dspMntVeiculoECommerce", "dspMntVeiculoECommerceEnvio"};

// The returns of one kind of a proposal's negotiation.
std::string RetornosDoTipo(char tipo) {
    // The type goes into the SQL as a literal, so the client fills only the four parameters and
    // cannot ask one provider for another's type. For a type 'X' the text ends in "TIPO_RETORNO =
    // 'X' order by SEQUENCIA". The explicit std::string at the start makes the "+" join text; a
    // bare literal plus a char would move the pointer instead.
    return std::string("select * from VEI_RETORNO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                       "PROPOSTA = :Proposta and NEGOCIACAO = :Negociacao and TIPO_RETORNO = '") +
           tipo + "' order by SEQUENCIA";
}

// The users allowed a code of the table, with their login.
std::string UsuariosDe(const char* tabela, const char* coluna, const char* parametro) {
    // Table, column and parameter names are pasted into the SQL as they come, so they must be
    // fixed names from the code and not input. With "VEI_BONUS_USUARIO", "BONUS" and "Bonus" the
    // condition ends in "T.BONUS = :Bonus order by U.LOGIN". The join to GER_USUARIO is an inner
    // one, so a row whose user no longer exists is not listed. LOGIN comes from that join, and the
    // callers therefore name it as a joined column.
    return std::string("select T.*, U.LOGIN from ") + tabela +
           " T join GER_USUARIO U on U.USUARIO = T.USUARIO where T.EMPRESA = :Empresa and T." + coluna + " = :" +
           parametro + " order by U.LOGIN";
}

}  // namespace

// Returns a new list at each call and touches no database. The parameter names in the statements,
// such as :Empresa or :TabelaRetorno, are part of the agreement with whoever opens the provider,
// so renaming one here breaks the callers that fill it by name. The same holds for the provider
// names, which SoAceitaAlteracoes and the handlers below also depend on.
std::vector<ProviderRow> Provedores() {
    // The arguments of a row are name, statement, then mode or keys, and last the joined columns.
    // That last list names columns that come from another table or an expression, as RAZAO_SOCIAL
    // in dspTaxaRevenda or EXIBE in dspSite. A key must be spelled exactly as the statement
    // returns it: COMPONETE_AVAL is written that way in the select, in the key list and in the
    // parameter, and changing only one of them would part them. Conditions such as "EMPRESA = 0"
    // are there to give the columns of the table without its rows.
    std::vector<ProviderRow> p{
        // Situations, colours, families and models.
        Cadastro("dspTipoSituacao", "select * from VEI_SITUACAO where EMPRESA = :Empresa order by SITUACAO",
                 {"EMPRESA", "SITUACAO"}),
        Cadastro("dspTipoSituacaoDestino",
                 "select * from VEI_SITUACAO_DESTINO where EMPRESA = :Empresa and SITUACAO = :Situacao "
                 "order by SITUACAO_DESTINO",
                 {"EMPRESA", "SITUACAO_DESTINO", "SITUACAO"}),
        Cadastro("dspCor", "select * from VEI_COR where EMPRESA = :Empresa order by COR", {"EMPRESA", "COR"}),
        Cadastro("dspCorInterna", "select * from VEI_COR_INTERNA where EMPRESA = :Empresa order by COR",
                 {"EMPRESA", "COR"}),
        Cadastro("dspFamilia", "select * from VEI_FAMILIA where EMPRESA = :Empresa order by FAMILIA",
                 {"EMPRESA", "FAMILIA"}),
        Cadastro("dspFamiliaGrupo",
                 "select * from VEI_FAMILIA_GRUPO where EMPRESA = :Empresa order by FAMILIA_GRUPO",
                 {"EMPRESA", "FAMILIA_GRUPO"}),
        Cadastro("dspModelo", "select * from VEI_MODELO where EMPRESA = :Empresa order by DES_MODELO",
                 {"EMPRESA", "MODELO"}),
        Cadastro("dspModeloMarca",
                 "select M.*, F.MARCA from VEI_MODELO M join VEI_FAMILIA F on F.EMPRESA = M.EMPRESA and "
                 "F.FAMILIA = M.FAMILIA where M.EMPRESA = :Empresa and (M.OCULTAR_REGISTRO = 'N' or "
                 "M.OCULTAR_REGISTRO is null) order by M.DES_MODELO",
                 {"EMPRESA", "MODELO"}),
        ComChaves("dspModeloPoliticaPreco",
                  "select MP.*, P.DES_POLITICA from VEI_MODELO_POLITICA_PRECO MP left join OFI_POLITICA_PRECO P "
                  "on P.EMPRESA = MP.EMPRESA and P.REVENDA = MP.REVENDA and P.POLITICA_PRECO = MP.POLITICA_PRECO "
                  "where MP.EMPRESA = :Empresa and MP.MODELO = :Modelo order by MP.EMPRESA, MP.REVENDA, "
                  "MP.POLITICA_PRECO",
                  kProviderDefault, {"EMPRESA", "MODELO", "REVENDA", "POLITICA_PRECO"}, {"DES_POLITICA"}),
        Cadastro("dspEdicao",
                 "select * from VEI_MODELO_EDICAO where EMPRESA = :Empresa and MODELO = :Modelo "
                 "order by ANO_MODELO desc, EDICAO",
                 {"EMPRESA", "MODELO", "ANO_MODELO", "EDICAO"}),
        Cadastro("dspItensSerie",
                 "select * from VEI_ITENS_SERIE where EMPRESA = :Empresa and MODELO = :Modelo "
                 "order by ANO_MODELO desc, EDICAO",
                 {"EMPRESA", "MODELO", "ANO_MODELO", "EDICAO"}),
        Cadastro("dspCategoriaVeiculo",
                 "select * from VEI_CATEGORIA_VEICULO where EMPRESA = :Empresa order by CATEGORIA_VEICULO",
                 {"EMPRESA", "CATEGORIA_VEICULO"}),
        Cadastro("dspLocalizacao",
                 "select * from VEI_LOCALIZACAO where LOCALIZACAO is not null order by LOCALIZACAO",
                 {"LOCALIZACAO"}),

        // Packages, options, contents and accessories.
        Cadastro("dspPacote", "select * from VEI_PACOTE where EMPRESA = :Empresa order by PACOTE",
                 {"EMPRESA", "PACOTE"}),
        // Its before-open handler is its own (InstalaHandlersProprios).
        Cadastro("dspOpcionalPacote",
                 "select * from VEI_OPCIONAL_PACOTE where EMPRESA = :Empresa and PACOTE = :Pacote and "
                 "MODELO = :Modelo order by OPCIONAL",
                 {"EMPRESA", "PACOTE", "MODELO", "OPCIONAL"}),
        Cadastro("dspOpcional", "select * from VEI_OPCIONAL order by OPCIONAL", {"OPCIONAL"}),
        Cadastro("dspConteudo", "select * from VEI_CONTEUDO order by CONTEUDO", {"CONTEUDO"}),
        Cadastro("dspOpcionalModelo",
                 "select * from VEI_OPCIONAL_MODELO where EMPRESA = :Empresa and MODELO = :Modelo order by OPCIONAL",
                 {"EMPRESA", "MODELO", "OPCIONAL"}),
        Cadastro("dspAcessorio", "select * from VEI_ACESSORIO where EMPRESA = :Empresa order by ACESSORIO",
                 {"EMPRESA", "ACESSORIO"}),
        Cadastro("dspBuscaAcessorio",
                 "select * from VEI_ACESSORIO where EMPRESA = :Empresa and ACESSORIO = :Acessorio",
                 {"EMPRESA", "ACESSORIO"}),
        Cadastro("dspModeloAcessorio",
                 "select * from VEI_MODELO_ACESSORIO where EMPRESA = :Empresa and ACESSORIO = :Acessorio "
                 "order by MODELO",
                 {"EMPRESA", "ACESSORIO", "MODELO"}),

        // Sale registries: check-lists, trade kinds, expenses, standard texts.
        Cadastro("dspCheckList",
                 "select * from VEI_CHECK_LIST where EMPRESA = :Empresa and REVENDA = :Revenda order by CHECKLIST",
                 {"EMPRESA", "REVENDA", "CHECKLIST"}),
        Cadastro("dspTipoComercializacao",
                 "select * from VEI_TIPO_COMERCIALIZACAO where EMPRESA = :Empresa order by TIPO_COMERCIALIZACAO",
                 {"EMPRESA", "TIPO_COMERCIALIZACAO"}),
        Cadastro("dspDespesa", "select * from VEI_DESPESA where EMPRESA = :Empresa order by DESPESA",
                 {"EMPRESA", "DESPESA"}),
        Cadastro("dspDescricao",
                 "select * from VEI_DESCRICAO_PADRAO where EMPRESA = :Empresa order by DESCRICAO_PADRAO",
                 {"EMPRESA", "DESCRICAO_PADRAO"}),
        Cadastro("dspModalidade", "select * from VEI_MODALIDADE where EMPRESA = :Empresa order by COD_MODALIDADE",
                 {"EMPRESA", "COD_MODALIDADE"}),
        Cadastro("dspParametroVeiculo",
                 "select * from VEI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                 {"EMPRESA", "REVENDA"}),
        Cadastro("dspContaFI", "select * from VEI_CONTA_FI where EMPRESA = :Empresa order by CONTA",
                 {"EMPRESA", "CONTA"}),

        // Cost formulas and their lines.
        Cadastro("dspFormulaCusteio",
                 "select * from VEI_FORMULA_CUSTEIO where EMPRESA = :Empresa order by FORMULA",
                 {"EMPRESA", "FORMULA"}),
        Cadastro("dspFormulaCusteio2",
                 "select * from VEI_FORMULA_CUSTEIO where EMPRESA = :Empresa and FORMULA = :Formula",
                 {"EMPRESA", "FORMULA"}),
        Cadastro("dspFormulaLinha",
                 "select * from VEI_FORMULA_LINHA where EMPRESA = :Empresa and FORMULA = :Formula "
                 "order by LINHA_FORMULA",
                 {"EMPRESA", "FORMULA", "LINHA_FORMULA"}),
        Cadastro("dspFormulaLinhaPer",
                 "select * from VEI_FORMULA_LINHA_PER where EMPRESA = :Empresa and FORMULA = :Formula and "
                 "LINHA_FORMULA = :LinhaFormula order by CONTADOR",
                 {"EMPRESA", "FORMULA", "LINHA_FORMULA", "CONTADOR"}),

        // Fees by branch, model, term and return table.
        Cadastro("dspTaxa", "select * from VEI_TAXA where EMPRESA = :Empresa order by TAXA", {"EMPRESA", "TAXA"}),
        Cadastro("dspTaxaCapa", "select * from VEI_TAXA_CAPA where EMPRESA = :Empresa order by CODIGO",
                 {"EMPRESA", "CODIGO"}),
        Cadastro("dspTaxaRevenda",
                 "select TR.*, R.RAZAO_SOCIAL from VEI_TAXA_REVENDA TR left join GER_REVENDA R on "
                 "R.EMPRESA = TR.EMPRESA and R.REVENDA = TR.REVENDA where TR.EMPRESA = :Empresa and "
                 "TR.CODIGO = :Codigo order by TR.REVENDA",
                 {"EMPRESA", "CODIGO", "REVENDA"}, {"RAZAO_SOCIAL"}),
        Cadastro("dspTaxaModelo",
                 "select TM.*, M.DES_MODELO from VEI_TAXA_MODELO TM left join VEI_MODELO M on "
                 "M.EMPRESA = TM.EMPRESA and M.MODELO = TM.MODELO where TM.EMPRESA = :Empresa and "
                 "TM.CODIGO = :Codigo order by TM.MODELO",
                 {"EMPRESA", "CODIGO", "MODELO"}, {"DES_MODELO"}),
        Cadastro("dspTaxaPrazo",
                 "select * from VEI_TAXA_PRAZO where EMPRESA = :Empresa and CODIGO = :Codigo and "
                 "TABELA_RETORNO = :TabelaRetorno order by PRAZO",
                 {"EMPRESA", "CODIGO", "TABELA_RETORNO", "PRAZO"}),
        Cadastro("dspTaxaRetorno",
                 "select * from VEI_TAXA_RETORNO where EMPRESA = :Empresa and CODIGO = :Codigo "
                 "order by TABELA_RETORNO",
                 {"EMPRESA", "CODIGO", "TABELA_RETORNO"}),

        // Subsidies, bonuses and their users.
        Cadastro("dspSubsidio", "select * from VEI_SUBSIDIO where EMPRESA = :Empresa order by SUBSIDIO",
                 {"EMPRESA", "SUBSIDIO"}),
        Cadastro("dspSubsidioPeriodo",
                 "select * from VEI_SUBSIDIO_PERIODO where EMPRESA = :Empresa and SUBSIDIO = :Subsidio "
                 "order by PERIODO",
                 {"EMPRESA", "SUBSIDIO", "PERIODO"}),
        Cadastro("dspPlanilhaTipoBonus",
                 "select * from VEI_PLANILHA_TIPOBONUS where EMPRESA = :Empresa order by COD_BONUS",
                 {"EMPRESA", "COD_BONUS"}),
        Cadastro("dspBonusUsuario", UsuariosDe("VEI_BONUS_USUARIO", "BONUS", "Bonus"),
                 {"EMPRESA", "BONUS", "USUARIO"}, {"LOGIN"}),

        // Reservation and return types and their users.
        Cadastro("dspTipoReserva", "select * from VEI_TIPO_RESERVA where EMPRESA = :Empresa order by TIPO_RESERVA",
                 {"EMPRESA", "TIPO_RESERVA"}),
        Cadastro("dspTipoReservaU", UsuariosDe("VEI_TIPO_RESERVA_USUARIO", "TIPO_RESERVA", "TipoReserva"),
                 {"EMPRESA", "TIPO_RESERVA", "USUARIO"}, {"LOGIN"}),
        Cadastro("dspTipoRetorno", "select * from VEI_TIPO_RETORNO where EMPRESA = :Empresa order by TIPO_RETORNO",
                 {"EMPRESA", "TIPO_RETORNO"}),
        Cadastro("dspTipoRetornoU", UsuariosDe("VEI_TIPO_RETORNO_USUARIO", "TIPO_RETORNO", "TipoRetorno"),
                 {"EMPRESA", "TIPO_RETORNO", "USUARIO"}, {"LOGIN"}),
        Cadastro("dspRetDespachante", RetornosDoTipo(tipo_retorno::kDespachante), kChaveRetorno),
        Cadastro("dspRetSeguradora", RetornosDoTipo(tipo_retorno::kSeguradora), kChaveRetorno),
        Cadastro("dspRetFinanceira", RetornosDoTipo(tipo_retorno::kFinanceira), kChaveRetorno),

        // Appraisals: optional items, components, services.
        Cadastro("dspOpcionalAval",
                 "select * from VEI_OPCIONAL_AVAL where EMPRESA = :Empresa order by OPCIONAL_AVAL",
                 {"EMPRESA", "OPCIONAL_AVAL"}),
        Cadastro("dspComponenteAval",
                 "select * from VEI_COMPONENTE_AVAL where EMPRESA = :Empresa order by COMPONENTE_AVAL",
                 {"EMPRESA", "COMPONENTE_AVAL"}),
        Cadastro("dspAvaliacaoServ",
                 "select * from VEI_AVALIACAO_SERV where EMPRESA = :Empresa and AVALIACAO = :Avaliacao "
                 "order by SEQUENCIA",
                 {"EMPRESA", "AVALIACAO", "SEQUENCIA"}),
        Cadastro("dspAvaliacaoOpc",
                 "select * from VEI_AVALIACAO_OPC where EMPRESA = :Empresa and AVALIACAO = :Avaliacao "
                 "order by OPCIONAL_AVAL",
                 {"EMPRESA", "AVALIACAO", "OPCIONAL_AVAL"}),
        Cadastro("dspConAvaliacaoOpc",
                 "select * from VEI_AVALIACAO_OPC where EMPRESA = :Empresa and AVALIACAO = :Avaliacao and "
                 "OPCIONAL_AVAL = :OpcionalAval",
                 {"EMPRESA", "AVALIACAO", "OPCIONAL_AVAL"}),
        Cadastro("dspAvaliacaoComp",
                 "select * from VEI_AVALIACAO_COMP where EMPRESA = :Empresa and AVALIACAO = :Avaliacao "
                 "order by COMPONETE_AVAL",
                 {"EMPRESA", "AVALIACAO", "COMPONETE_AVAL"}),
        Cadastro("dspConAvaliacaoComp",
                 "select * from VEI_AVALIACAO_COMP where EMPRESA = :Empresa and AVALIACAO = :Avaliacao and "
                 "COMPONETE_AVAL = :ComponeteAval",
                 {"EMPRESA", "AVALIACAO", "COMPONETE_AVAL"}),

        // Finance and customer rows the sale screens change.
        Cadastro("dspRecibo",
                 "select * from FIN_RECIBO where EMPRESA = :Empresa and REVENDA = :Revenda and RECIBO = :Recibo",
                 {"EMPRESA", "REVENDA", "RECIBO"}),
        Cadastro("dspTitulo",
                 "select * from FIN_TITULO where EMPRESA = :Empresa and REVENDA = :Revenda and TITULO = :Titulo and "
                 "DUPLICATA = :Duplicata and CLIENTE = :Cliente and TIPO = :Tipo",
                 {"EMPRESA", "REVENDA", "TITULO", "DUPLICATA", "CLIENTE", "TIPO"}),
        Cadastro("dspBanco",
                 "select * from FIN_BANCO where EMPRESA = :Empresa and REVENDA = :Revenda and BANCO = :Banco",
                 {"EMPRESA", "REVENDA", "BANCO"}),
        Cadastro("dspSelDadosCliente", "select * from FAT_CLIENTE where CLIENTE = :Cliente", {"CLIENTE"}),

        // The vehicle records (the client's statements; only updates).
        ComChaves("dspVeiculo", "select * from VEI_VEICULO where EMPRESA = 0", kClientStatement, kChaveVeiculo),
        ComChaves("dspVeiculo2", "select * from VEI_VEICULO where EMPRESA = 0", kClientStatement, kChaveVeiculo),
        ComChaves("dspMntVeiculo", "select * from VEI_VEICULO where EMPRESA = 0", kClientStatement, kChaveVeiculo),
        ComChaves("dspCompraVeiculo", "select * from VEI_VEICULO where EMPRESA = 0", kClientStatement,
                  kChaveVeiculo),
        ComChaves("dspMntVeiculoECommerce", "select * from VEI_VEICULO where EMPRESA = 0", kClientStatement,
                  kChaveVeiculo),
        ComChaves("dspMntVeiculoECommerceEnvio",
                  "select E.*, case when E.PRECO_ATUALIZADO_NDI = 'S' then 'Sim' else 'Não' end as ATUALIZADO_NDI, "
                  "case E.TIPO when 1 then 'Físico' when 2 then 'Trânsito' when 3 then 'Devolução' "
                  "else cast(E.TIPO as varchar(10)) end as TIPO_ESTOQUE, "
                  "case E.DISPONIVEL when 1 then 'Sim' when 0 then 'Não' "
                  "else cast(E.DISPONIVEL as varchar(10)) end as DISP_VENDA, "
                  "case E.TIPO_RESERVA when 1 then 'Venda Ecom' when 2 then 'Bloqueio Manual Ecom' "
                  "when 3 then 'Venda Showroom' when 99 then 'Outros' "
                  "else cast(E.TIPO_RESERVA as varchar(10)) end as TIPO_RESERVA_DESC "
                  "from NIS_ECOMMERCE_ESTOQUE E where E.EMPRESA = :Empresa and E.CHASSI = :Chassi and "
                  "E.VEICULO = :Veiculo",
                  kClientStatement, kChaveVeiculo),

        // The client's statements over tables whose keys are marked.
        ComChaves("dspAvaliacao", "select * from VEI_AVALIACAO where EMPRESA = :Empresa and AVALIACAO = :Avaliacao",
                  kClientStatement, {"EMPRESA", "AVALIACAO"}),
        ComChaves("dspValorMercado",
                  "select * from VEI_VALOR_MERCADO where EMPRESA = :Empresa order by MARCA, MODELO, ANO, PORTAS",
                  kClientStatement, {"EMPRESA", "MARCA", "MODELO", "ANO", "PORTAS"}),
        ComChaves("dspListaNegraVei", "select * from VEI_LISTA_NEGRA where EMPRESA = :Empresa and CHASSI = :Chassi",
                  kClientStatement, {"EMPRESA", "CHASSI"}),
        // Its after-open handler is its own: every column of its table is key.
        Consulta("dspDespesaVeic",
                 "select DV.*, V.REVENDA_ORIGEM, V.LOCALIZACAO, D.ACEITA_LANCAMENTO, M.DES_MODELO "
                 "from VEI_DESPESA_VEICULO DV left join VEI_VEICULO V on V.EMPRESA = DV.EMPRESA and "
                 "V.VEICULO = DV.VEICULO left join VEI_DESPESA D on D.EMPRESA = DV.EMPRESA and "
                 "D.DESPESA = DV.DESPESA left join VEI_MODELO M on M.EMPRESA = V.EMPRESA and M.MODELO = V.MODELO "
                 "where DV.EMPRESA = :Empresa and DV.VEICULO = :Veiculo order by DV.DTA_DESPESA_VEICULO",
                 kClientStatement),
        ComChaves("dspRevalidacao", "", kClientStatement, {"EMPRESA", "REVENDA", "CODIGO_SERIE"}),
        ComChaves("dspModelo2", "select * from VEI_MODELO where EMPRESA = :Empresa and MODELO = :Modelo",
                  kClientStatement, {"EMPRESA", "MODELO"}),
        ComChaves("dspSite",
                  "select S.*, U.NOME, case when S.EXIBE_CARCLICK = 'S' then 'Sim' else 'Não' end as EXIBE "
                  "from VWB_VEIC_SITECARCLICK S left join GER_USUARIO U on U.USUARIO = S.USUARIO "
                  "where S.EMPRESA = :Empresa and S.VEICULO = :Veiculo order by S.DATA_HORA",
                  kClientStatement, {"EMPRESA", "VEICULO", "DATA_HORA"}, {"NOME", "EXIBE"}),

        // The client's statements read as they come; these fixed ones read
        // no row until the client sends its own.
        Consulta("dspConFinanceira", "select * from FAT_FINANCEIRA where CLIENTE = 0", kClientStatement),
        Consulta("dspNotaTransf", "select * from FAT_MOVIMENTO_CAPA where EMPRESA = 0", kClientStatement),
        Consulta("dspOutrasDesp", "select * from VEI_DESPESA_VEICULO where EMPRESA = 0", kClientStatement),
        Consulta("dspConAvaliacao", "select * from VEI_AVALIACAO where EMPRESA = 0", kClientStatement),
        Consulta("dspBonus", "select * from VEI_BONUS where EMPRESA = :Empresa order by MODELO", kClientStatement),
        Consulta("dspConOS",
                 "select OS.*, V.NOME as NOME_VENDEDOR from OFI_ORDEM_SERVICO OS join OFI_ATENDIMENTO A on "
                 "A.EMPRESA = OS.EMPRESA and A.REVENDA = OS.REVENDA and A.CONTATO = OS.CONTATO "
                 "left join FAT_VENDEDOR V on V.EMPRESA = A.EMPRESA and V.REVENDA = A.REVENDA and "
                 "V.VENDEDOR = A.VENDEDOR where A.CHASSI = :Chassi and OS.SITUACAO_OS in (0, 1) "
                 "order by OS.EMPRESA, OS.REVENDA, OS.NRO_OS",
                 kClientStatement),
        Consulta("dspBuscaSituacaoProposta",
                 "select P.SITUACAO, (select count(*) from FAT_FRENTE_CAIXA F where F.EMPRESA = P.EMPRESA and "
                 "F.REVENDA = P.REVENDA and F.CONTATO = P.CONTATO and F.SITUACAO = 'P') as QTD_FRENTE_CAIXA "
                 "from VEI_PROPOSTA P where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and "
                 "P.PROPOSTA = :Proposta",
                 kClientStatement),

        // Fixed lookups.
        Consulta("dspVeiculoTransf",
                 "select * from FAT_MOVIMENTO_VEICULO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "NUMERO_NOTA_FISCAL = :NumeroNotaFiscal and SERIE_NOTA_FISCAL = :SerieNotaFiscal and "
                 "CONTADOR = :Contador and TIPO_TRANSACAO = :TipoTransacao"),
        Consulta("dspFormaPagto",
                 "select * from OFI_FORMA_PAGAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "CONTATO = :Contato order by CONTADOR"),
        Consulta("dspConsDepartamento",
                 "select DEPARTAMENTO, NOME, IDENTIFICACAO from GER_DEPARTAMENTO where EMPRESA = :Empresa and "
                 "REVENDA = :Revenda order by DEPARTAMENTO"),
        Consulta("dspCategoriaOs",
                 "select * from OFI_CATEGORIA_OS where EMPRESA = :Empresa and REVENDA = :Revenda "
                 "order by CATEGORIA_OS"),
        Consulta("dspTransacaoVenda",
                 "select TIPO_TRANSACAO, DES_TIPO_TRANSACAO, UTILIZA_VEICULOS from FAT_TIPO_TRANSACAO "
                 "where EMPRESA = :Empresa and TIPO = 'S' and SUBTIPO_TRANSACAO = 'N' order by TIPO_TRANSACAO"),
        Consulta("dspSeguimento", "select * from OFI_SEGUIMENTO order by SEGUIMENTO"),
        Consulta("dspListaVerificacao",
                 "select * from VEI_LISTA_VERIFICACAO where EMPRESA = :Empresa and REVENDA = :Revenda "
                 "order by LISTA_VERIFICACAO"),
        Consulta("dspListaVerificacaoItem",
                 "select * from VEI_LISTA_VERIFICACAO_ITEM where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "LISTA_VERIFICACAO = :ListaVerificacao order by ORDEM"),
        Consulta("dspPropostaDoc",
                 "select DOCUMENTO, DESCRICAO from GER_DOCUMENTO where EMPRESA = :Empresa and TIPO = 'V' "
                 "order by DOCUMENTO"),
        Consulta("dspAtestadoAvaliacao",
                 "select * from VEI_ATESTADO_AVAL where EMPRESA = :Empresa order by ATESTADO_AVAL"),
        Consulta("dspAvaliacaoAtestado",
                 "select * from VEI_AVALIACAO_ATEST where EMPRESA = :Empresa and AVALIACAO = :Avaliacao "
                 "order by ATESTADO_AVAL"),
        Consulta("dspAcabamento", "select * from VEI_ACABAMENTO where EMPRESA = :Empresa order by ACABAMENTO"),
        Consulta("dspConTipoReservaU",
                 "select TR.* from VEI_TIPO_RESERVA TR join VEI_TIPO_RESERVA_USUARIO TU on "
                 "TU.EMPRESA = TR.EMPRESA and TU.TIPO_RESERVA = TR.TIPO_RESERVA where TR.EMPRESA = :Empresa and "
                 "TR.TIPO_RESERVA = :TipoReserva and TU.USUARIO = :Usuario"),
    };
    // These nine have no statement at all, not even one that reads nothing, so they have no
    // columns until the client sends its SQL. They also have no keys or joined columns, and so get
    // no handler below. They share one form, and a further provider of this kind needs only its
    // name in the list.
    for (const char* nome : {"dspAplicacao", "dspAux", "dspAuxiliarFormulario", "dspAuxVeiculo", "dspAuxReserva",
                             "dspSelEmpresa", "dspConCliente", "dspRelVendaVei", "dspCondPagto"})
        p.push_back(DoCliente(nome));
    return p;
}

// A list apart from the providers: none of these names occurs in Provedores(), and no handler in
// InstalaHandlersProprios is attached to them. The second field is left empty in each row, so the
// table fixes nothing for them beyond the name.
std::vector<DataSetRow> DataSetsDeTrabalho() {
    return {{"sdsConsultaLoc", ""}, {"sdsConsultaLoc1", ""}, {"sdsConVeiculoLoc", ""},
            {"sdsBuscaVeiculos", ""}, {"sdsAuxiliar", ""},    {"sdsConsulta", ""}};
}

// True for the six names of kRegistrosVeiculo and false for any other, an unknown or empty name
// included. The answer does not come from the provider table, so a new provider of vehicle records
// has to be added both there and to kRegistrosVeiculo; if it is only in the table, this function
// does not report it as limited to changes.
bool SoAceitaAlteracoes(std::string_view provedor) {
    for (const char* nome : kRegistrosVeiculo)
        if (kdt::SameText(provedor, nome)) return true;
    return false;
}

namespace {

// Keys marked, then the joined columns neither written nor demanded.
void ChavesEExibidas(db::SQLDataSet& sds, const Colunas& chaves, const Colunas& exibidas) {
    // The joined columns are handed over together with the keys so that both are settled in one
    // pass over the flags. MissingKey::Skip is needed because dspSite runs the client's own
    // statement, which may leave out a key such as DATA_HORA.
    TDSServerModule::MarcaChaves(sds, chaves, MissingKey::Skip, exibidas);
    // Clearing the required mark lets a row be posted without a value for a column that its own
    // table does not have, such as DES_MODELO in dspTaxaModelo. FindField gives null for a column
    // the open statement does not return, and the test skips it; this happens when a client's
    // statement leaves out NOME or EXIBE.
    for (const std::string& nome : exibidas)
        if (db::Field* f = sds.FindField(nome)) f->SetRequired(false);
}

// The columns of a vehicle expense that come from the vehicle, the expense
// and the model.
const Colunas kExibidasDespesaVeiculo{"REVENDA_ORIGEM", "LOCALIZACAO", "ACEITA_LANCAMENTO", "DES_MODELO"};

// Tells the four joined columns of the expense statement from the columns of VEI_DESPESA_VEICULO
// itself. The handler treats every name not found here as part of the row's key, so a column newly
// joined into that statement must also be added to kExibidasDespesaVeiculo, or the update would
// look for it in the wrong table.
bool EhExibidaDespesaVeiculo(const std::string& nome) {
    for (const std::string& e : kExibidasDespesaVeiculo)
        if (kdt::SameText(nome, e)) return true;
    return false;
}

}  // namespace

// Attaches the handlers to the data sets of one server module. Nothing is opened or marked here:
// the lambdas run later, when each data set opens, because the fields they change exist only then.
// The call therefore has to come before the first opening of the data sets concerned, and the
// module must already have them, since they are fetched by name.
void InstalaHandlersProprios(TdmVeiculoServer& modulo) {
    // Joined descriptive columns: no flags and not required (a login of the
    // user lists keeps its required mark: the rows need their user).
    for (const ProviderRow& row : TdmVeiculoServer::Description().providers) {
        // Rows without joined columns need no handler. The second test compares the whole list, so
        // it skips only rows whose single joined column is LOGIN; a row with LOGIN and another
        // column would get the handler, and its LOGIN would lose the required mark. Of the rows
        // built by Provedores(), this leaves dspModeloPoliticaPreco, dspTaxaRevenda, dspTaxaModelo
        // and dspSite, while dspBonusUsuario, dspTipoReservaU and dspTipoRetornoU are passed over.
        if (row.neverWritten.empty() || row.neverWritten == Colunas{"LOGIN"}) continue;
        // The lambda takes its own copies of both lists. It runs long after this loop has ended,
        // so a reference to the loop variable would no longer be valid by then. The data set
        // itself is not captured but arrives as an argument at each opening.
        modulo.Sds(DataSetOf(row)).SetAfterOpen([chaves = row.keys, exibidas = row.neverWritten](db::SQLDataSet& s) {
            ChavesEExibidas(s, chaves, exibidas);
        });
    }
    // A vehicle expense is located by every column of its own.
    modulo.Sds("sdsDespesaVeic").SetAfterOpen([](db::SQLDataSet& sds) {
        // Goes through the fields actually open instead of a fixed key list, because the client
        // may send its own statement for this provider. Whatever columns it returns are sorted
        // into the two groups below, and the flags are set again at each opening.
        for (std::size_t i = 0; i < sds.FieldCount(); ++i) {
            db::Field& f = sds.FieldByIndex(i);
            if (EhExibidaDespesaVeiculo(f.Name())) {
                // Zero removes every flag, so the joined column takes no part in the SET or in the
                // WHERE of an update; VEI_DESPESA_VEICULO has no such column to write or compare.
                // Lifting the required mark then lets a new expense be posted without, for
                // instance, DES_MODELO.
                f.SetProviderFlags(0);
                f.SetRequired(false);
            } else {
                // With all three flags a column can be written and also helps to find the row. An
                // expense therefore matches only while its columns still hold the values that were
                // read: if another session has changed one of them, the update finds no row
                // instead of overwriting that change.
                f.SetProviderFlags(db::pfInUpdate | db::pfInWhere | db::pfInKey);
            }
        }
    });
    // An incomplete selection of package, model or company opens empty.
    modulo.Sds("sdsOpcionalPacote").SetBeforeOpen([](db::SQLDataSet& sds) {
        // Only a null parameter is replaced by -1, a code meant to match no record; a value
        // already given, zero included, stays. FindParam is tested first because a statement may
        // lack one of the names. With Empresa 1, Pacote null and Modelo 7 the statement runs with
        // 1, -1 and 7 and returns no options. This has to happen before the opening, since the
        // parameters are read when the statement runs.
        for (const char* nome : {"Empresa", "Pacote", "Modelo"})
            if (db::Param* p = sds.Params().FindParam(nome); p && p->IsNull()) p->SetInteger(-1);
    });
}

}  // namespace dms::veiculos
