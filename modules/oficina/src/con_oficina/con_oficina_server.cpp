// TdmConOficinaServer: service orders, the vehicle's record and history, the
// time clock, pending repairs and visit reports.
#include <string>
#include <vector>

#include "con_oficina_servers.h"

namespace dms {

using con_oficina::Aberto;
using con_oficina::DoCliente;
using con_oficina::Fixo;

namespace {

// The six columns that name one invoice.
constexpr const char* kNota =
    "EMPRESA = :Empresa and REVENDA = :Revenda and TIPO_TRANSACAO = :Tipo_Transacao and "
    "NUMERO_NOTA_FISCAL = :Numero_Nota_Fiscal and SERIE_NOTA_FISCAL = :Serie_Nota_Fiscal and CONTADOR = :Contador";

// An invoice of the vehicle's history joined by its six columns.
std::string MesmaNota(const char* a, const char* b) {
    // Starts empty, and that emptiness is what the loop tests to tell the first comparison from
    // the later ones. Giving it any initial text would put " and " in front of the first column
    // and break the "on" clause it is placed in.
    std::string s;
    // Adds one comparison per pass, with " and " before all but the first. For aliases "MC" and
    // "FM" the first pass gives "MC.EMPRESA = FM.EMPRESA" and the second adds " and MC.REVENDA =
    // FM.REVENDA". The explicit std::string at the start of the expression makes the following "+"
    // join text rather than pointers. The list must hold the same six columns as kNota: with one
    // missing, two invoices differing in that column alone would both match and repeat the history
    // row.
    for (const char* c :
         {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR"})
        s += std::string(s.empty() ? "" : " and ") + a + "." + c + " = " + b + "." + c;
    // The result has six comparisons and five " and ", with no space at either end, so the caller
    // supplies the spacing around it. It goes in after "on" in two left joins of
    // dspConFichaMovimento, for the invoice header and for its salesperson. A movement with a null
    // invoice column matches neither, since null equals nothing, and stays in the history with
    // those fields null.
    return s;
}

// Builds this module's provider table, called by Description() below. The function is private to
// the file, as are the texts it assembles, so another module can have a function of the same name.
// The shared SQL is first put in local strings, so that providers meant to return the same rows
// cannot drift apart. reparoPendente differs from the other locals in being a fragment: it starts
// at "from" and ends in a space after its join, and each use must put a select list before it and
// further joins or a "where" after it.
std::vector<ProviderRow> Provedores() {
    // Symptoms of one visit report, used by dspConRelSintoma2 and dspConRelVisitaSintoma. The two
    // entries differ in the flags, as just the second carries kWhereKeyOnly, yet the constructor
    // registers a key for both. The where clause fixes company, branch and report number, so
    // within one result SINTOMA is the key column that tells the rows apart. The parameter names
    // are in lower case here, unlike most entries of the table, and should be kept as they are
    // when the text is edited.
    const std::string visitaSintoma =
        "select * from OFI_RELATORIO_VISITA_SINTOMA where EMPRESA = :empresa and REVENDA = :revenda and "
        "NRO_RELATORIO = :nro_relatorio order by SINTOMA";
    // The same list serves four providers, so a change to its columns, filter or order reaches all
    // of them at once; a change meant for one needs a text of its own. It filters by company and
    // contact type and not by branch, so the branches of a company see the same subtypes. An
    // unknown contact type gives an empty result, not an error.
    const std::string subTipoContato =
        "select * from CAC_SUB_TIPO_CONTATO where EMPRESA = :Empresa and TIPO_CONTATO = :Tipo_Contato "
        "order by SUB_TIPO_CONTATO";
    // Departments of one branch, shared by dspDepartamento and dspConDepartamento, so the two
    // return the same rows in the same order. Both names are kept in the table because a provider
    // is asked for by name. Unlike the subtypes above, the list depends on the branch as well as
    // on the company.
    const std::string departamento =
        "select * from GER_DEPARTAMENTO where EMPRESA = :EMPRESA and REVENDA = :REVENDA order by DEPARTAMENTO";
    // Cancelled requests (state 8) of the vehicle's receptions.
    const std::string reparoPendente =
        "from OFI_SOLICITACAO S join OFI_ATENDIMENTO A on A.EMPRESA = S.EMPRESA and A.REVENDA = S.REVENDA and "
        "A.CONTATO = S.CONTATO ";
    // dspServItensReparosPendentes joins parts ('I') and services ('S') with "union all", so both
    // halves need ten columns in the same order and of matching types; hence the null cast to
    // numeric for a service's stock. "order by 1, 8, 9, 2" sorts by type, contact, request and
    // code by position, and a column inserted before these shifts the numbers. Stock of 20 with 3
    // allocated and 2 quoted gives 15 available, and each coalesce keeps one null from making the
    // whole result null. CHAVE joins contact 12 and request 34 as "12.34", distinct from "123.4".
    std::vector<ProviderRow> p{
        // Service orders.
        Fixo("dspConOS",
             "select * from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda and "
             "NRO_OS = :Nro_OS"),
        DoCliente("dspConPecaOS", kQuotedNames),
        Fixo("dspConQuestionario",
             "select R.* from CAC_RESPOSTA R join CAC_QUESTIONARIO Q on Q.EMPRESA = R.EMPRESA and "
             "Q.QUESTIONARIO = R.QUESTIONARIO where R.EMPRESA = :Empresa and R.REVENDA = :Revenda and "
             "R.NRO_OS = :Nro_OS order by R.QUESTIONARIO"),
        DoCliente("dspConServicoNF"),
        Fixo("dspConServicoOS",
             "select SO.*, S.MAODEOBRA from OFI_SERVICO_OS SO join OFI_SERVICO S on S.EMPRESA = SO.EMPRESA and "
             "S.SERVICO = SO.SERVICO where SO.EMPRESA = :Empresa and SO.REVENDA = :Revenda and SO.NRO_OS = :Nro_OS "
             "order by SO.NRO_LANCAMENTO"),
        Fixo("dspConContato",
             "select * from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda and "
             "NRO_OS = :Nro_OS"),
        Fixo("dspConPecaSolicitada",
             "select PS.*, IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE, PO.NRO_OS, PO.MECANICO, ME.NOME as NOME_MECANICO "
             "from OFI_PECA_SOLICITADA PS join PEC_ITEM_ESTOQUE IE on IE.EMPRESA = PS.EMPRESA and "
             "IE.ITEM_ESTOQUE = PS.ITEM_ESTOQUE left join OFI_PECA_OS PO on PO.EMPRESA = PS.EMPRESA and "
             "PO.REVENDA = PS.REVENDA and PO.CONTATO = PS.CONTATO and PO.NRO_SOLICITACAO = PS.NRO_SOLICITACAO and "
             "PO.NRO_LANCAMENTO_SOL = PS.NRO_LANCAMENTO left join OFI_MECANICO ME on ME.EMPRESA = PO.EMPRESA and "
             "ME.REVENDA = PO.REVENDA and ME.MECANICO = PO.MECANICO where PS.EMPRESA = :Empresa and "
             "PS.REVENDA = :Revenda and PS.CONTATO = :Contato and PS.NRO_SOLICITACAO = :Nro_Solicitacao "
             "order by PS.NRO_LANCAMENTO"),
        Fixo(
            "dspConServicoSolicitado",
            "select SS.*, S.MAODEOBRA, SO.NRO_OS, SO.MECANICO, ME.NOME as NOME_MECANICO from OFI_SERVICO_SOLICITADO SS "
            "join OFI_SERVICO S on S.EMPRESA = SS.EMPRESA and S.SERVICO = SS.SERVICO left join OFI_SERVICO_OS SO on "
            "SO.EMPRESA = SS.EMPRESA and SO.REVENDA = SS.REVENDA and SO.CONTATO = SS.CONTATO and "
            "SO.NRO_SOLICITACAO = SS.NRO_SOLICITACAO and SO.SERVICO = SS.SERVICO left join OFI_MECANICO ME on "
            "ME.EMPRESA = SO.EMPRESA and ME.REVENDA = SO.REVENDA and ME.MECANICO = SO.MECANICO where "
            "SS.EMPRESA = :Empresa and SS.REVENDA = :Revenda and SS.CONTATO = :Contato and "
            "SS.NRO_SOLICITACAO = :Nro_Solicitacao order by SS.NRO_LANCAMENTO"),
        Aberto("dspConServicoOSAndamento",
               "select SO.*, S.MAODEOBRA, MO.DES_RESUMIDA, MO.DES_MAODEOBRA from OFI_SERVICO_OS SO join OFI_SERVICO S "
               "on S.EMPRESA = SO.EMPRESA and S.SERVICO = SO.SERVICO left join OFI_MAODEOBRA MO on "
               "MO.EMPRESA = S.EMPRESA and MO.MAODEOBRA = S.MAODEOBRA where SO.EMPRESA = :Empresa and "
               "SO.REVENDA = :Revenda and SO.NRO_OS = :Nro_OS and SO.MECANICO = :Mecanico order by SO.NRO_LANCAMENTO"),
        Aberto("dspConPecasDoServico",
               "select PO.*, IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE, IR.QTD_CONTABIL from OFI_PECA_OS PO join "
               "PEC_ITEM_ESTOQUE IE on IE.EMPRESA = PO.EMPRESA and IE.ITEM_ESTOQUE = PO.ITEM_ESTOQUE left join "
               "PEC_ITEM_REVENDA IR on IR.EMPRESA = PO.EMPRESA and IR.REVENDA = PO.REVENDA and "
               "IR.ITEM_ESTOQUE = PO.ITEM_ESTOQUE where PO.EMPRESA = :Empresa and PO.REVENDA = :Revenda and "
               "PO.NRO_OS = :Nro_OS order by PO.NRO_LANCAMENTO"),
        Fixo("dspConPecaSelOS",
             "select PO.*, IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE from OFI_PECA_OS PO join PEC_ITEM_ESTOQUE IE on "
             "IE.EMPRESA = PO.EMPRESA and IE.ITEM_ESTOQUE = PO.ITEM_ESTOQUE where PO.EMPRESA = :Empresa and "
             "PO.REVENDA = :Revenda and PO.NRO_OS = :Nro_OS order by PO.NRO_LANCAMENTO"),
        Fixo("dspConOrcamentoPorOS",
             "select OC.*, CT.CLIENTE, C.NOME from OFI_ORDEM_SERVICO OS join OFI_ORCAMENTO OC on "
             "OC.EMPRESA = OS.EMPRESA and OC.REVENDA = OS.REVENDA and OC.CONTATO = OS.CONTATO join CAC_CONTATO CT "
             "on CT.EMPRESA = OS.EMPRESA and CT.REVENDA = OS.REVENDA and CT.CONTATO = OS.CONTATO left join "
             "FAT_CLIENTE C on C.CLIENTE = CT.CLIENTE where OS.EMPRESA = :Empresa and OS.REVENDA = :Revenda and "
             "OS.NRO_OS = :Nro_OS order by OC.NRO_ORCAMENTO"),
        // Part lines still to use: open or requested ("A", "S") under the
        // requests whose service line the mechanic has in execution.
        Fixo("dspConPecaNaoUtil",
             "select PO.* from OFI_PECA_OS PO where PO.EMPRESA = :Empresa and PO.REVENDA = :Revenda and "
             "PO.NRO_OS = :Nro_OS and PO.SITUACAO in ('A', 'S') and exists (select 1 from OFI_SERVICO_OS SO where "
             "SO.EMPRESA = PO.EMPRESA and SO.REVENDA = PO.REVENDA and SO.NRO_OS = PO.NRO_OS and "
             "SO.CONTATO = PO.CONTATO and SO.NRO_SOLICITACAO = PO.NRO_SOLICITACAO and SO.MECANICO = :Mecanico and "
             "SO.SITUACAO = 'E') order by PO.NRO_LANCAMENTO"),
        Fixo("dspConDetOS",
             "select OS.*, A.CHASSI, A.PLACA, A.VENDEDOR, A.CLIENTE_FATURAMENTO, CT.CLIENTE, C.NOME from "
             "OFI_ORDEM_SERVICO OS join OFI_ATENDIMENTO A on A.EMPRESA = OS.EMPRESA and A.REVENDA = OS.REVENDA and "
             "A.CONTATO = OS.CONTATO left join CAC_CONTATO CT on CT.EMPRESA = OS.EMPRESA and "
             "CT.REVENDA = OS.REVENDA and CT.CONTATO = OS.CONTATO left join FAT_CLIENTE C on C.CLIENTE = CT.CLIENTE "
             "where OS.EMPRESA = :Empresa and OS.REVENDA = :Revenda and OS.NRO_OS = :Nro_OS"),
        Fixo("dspConDetalhadaOS",
             "select OS.*, A.CHASSI, A.PLACA, A.DEPARTAMENTO, D.DES_DEPARTAMENTO, A.VENDEDOR, "
             "V.NOME as NOME_VENDEDOR, CT.CLIENTE, C.NOME as NOME_CLIENTE, F.MODELO, M.DES_MODELO from "
             "OFI_ORDEM_SERVICO OS join OFI_ATENDIMENTO A on A.EMPRESA = OS.EMPRESA and A.REVENDA = OS.REVENDA and "
             "A.CONTATO = OS.CONTATO left join GER_DEPARTAMENTO D on D.EMPRESA = A.EMPRESA and "
             "D.REVENDA = A.REVENDA and D.DEPARTAMENTO = A.DEPARTAMENTO left join OFI_FICHA_SEGUIMENTO F on "
             "F.CHASSI = A.CHASSI left join CAC_CONTATO CT on CT.EMPRESA = OS.EMPRESA and CT.REVENDA = OS.REVENDA "
             "and CT.CONTATO = OS.CONTATO left join FAT_CLIENTE C on C.CLIENTE = CT.CLIENTE left join FAT_VENDEDOR V "
             "on V.EMPRESA = A.EMPRESA and V.REVENDA = A.REVENDA and V.VENDEDOR = A.VENDEDOR left join VEI_MODELO M "
             "on M.EMPRESA = F.EMPRESA and M.MODELO = F.MODELO where OS.EMPRESA = :Empresa and "
             "OS.REVENDA = :Revenda and OS.NRO_OS = :Nro_OS"),
        Fixo("dspConFichaPorOS",
             "select F.* from OFI_ORDEM_SERVICO OS join OFI_ATENDIMENTO A on A.EMPRESA = OS.EMPRESA and "
             "A.REVENDA = OS.REVENDA and A.CONTATO = OS.CONTATO join OFI_FICHA_SEGUIMENTO F on F.CHASSI = A.CHASSI "
             "where OS.EMPRESA = :Empresa and OS.REVENDA = :Revenda and OS.NRO_OS = :Nro_OS"),
        DoCliente("dspConDet"),
        Fixo("dspConAcessorioPorOS",
             "select AO.* from OFI_ACESSORIO_VEICULO_OS AO join OFI_ACESSORIO_VEICULO AV on AV.EMPRESA = AO.EMPRESA "
             "and AV.REVENDA = AO.REVENDA and AV.ACESSORIO_VEICULO = AO.ACESSORIO_VEICULO where "
             "AO.EMPRESA = :Empresa and AO.REVENDA = :Revenda and AO.NRO_OS = :Nro_OS order by AO.ACESSORIO_VEICULO"),
        DoCliente("dspServicoOS", kQuotedNames),
        DoCliente("dspPecaOS", kQuotedNames),
        DoCliente("dspAplicacao", kQuotedNames),

        // Invoices.
        Fixo("dspConDetNF", std::string("select * from FAT_MOVIMENTO_CAPA where ") + kNota),
        Fixo("dspConPecaNF",
             "select MI.*, IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE from FAT_MOVIMENTO_ITEM MI join PEC_ITEM_ESTOQUE "
             "IE on IE.EMPRESA = MI.EMPRESA and IE.ITEM_ESTOQUE = MI.ITEM_ESTOQUE where MI.EMPRESA = :Empresa and "
             "MI.REVENDA = :Revenda and MI.TIPO_TRANSACAO = :Tipo_Transacao and "
             "MI.NUMERO_NOTA_FISCAL = :Numero_Nota_Fiscal and MI.SERIE_NOTA_FISCAL = :Serie_Nota_Fiscal and "
             "MI.CONTADOR = :Contador order by MI.ORDEM"),
        Fixo("dspConVeiculoNF",
             "select MV.*, VV.CHASSI, VV.MODELO, M.DES_MODELO from FAT_MOVIMENTO_VEICULO MV join VEI_VEICULO VV on "
             "VV.EMPRESA = MV.EMPRESA and VV.VEICULO = MV.VEICULO left join VEI_MODELO M on M.EMPRESA = VV.EMPRESA "
             "and M.MODELO = VV.MODELO where MV.EMPRESA = :Empresa and MV.REVENDA = :Revenda and "
             "MV.TIPO_TRANSACAO = :Tipo_Transacao and MV.NUMERO_NOTA_FISCAL = :Numero_Nota_Fiscal and "
             "MV.SERIE_NOTA_FISCAL = :Serie_Nota_Fiscal and MV.CONTADOR = :Contador order by MV.ORDEM"),
        DoCliente("dspConPecaCompra", kQuotedNames),

        // The vehicle's record and history.
        Fixo("dspConFichaProprietario",
             "select P.*, C.NOME from OFI_FICHA_PROPRIETARIO P join FAT_CLIENTE C on C.CLIENTE = P.CLIENTE where "
             "P.CHASSI = :Chassi order by C.NOME"),
        Aberto("dspConFichaMovimento",
               "select FM.*, OS.DTA_EMISSAO, OS.KILOMETRAGEM, NV.VENDEDOR, V.NOME as NOME_VENDEDOR, R.NOME_FANTASIA, "
               "MC.STATUS from OFI_FICHA_MOVIMENTO FM join GER_REVENDA R on R.EMPRESA = FM.EMPRESA and "
               "R.REVENDA = FM.REVENDA left join OFI_ORDEM_SERVICO OS on OS.EMPRESA = FM.EMPRESA and "
               "OS.REVENDA = FM.REVENDA and OS.NRO_OS = FM.NRO_OS left join FAT_MOVIMENTO_CAPA MC on " +
                   MesmaNota("MC", "FM") + " left join FAT_NOTAS_VENDEDOR NV on " + MesmaNota("NV", "FM") +
                   " left join FAT_VENDEDOR V on V.EMPRESA = NV.EMPRESA and V.REVENDA = NV.REVENDA and "
                   "V.VENDEDOR = NV.VENDEDOR where FM.CHASSI = :Chassi and FM.EMPRESA = :Empresa and "
                   "FM.REVENDA = :Revenda order by OS.DTA_EMISSAO desc"),
        Fixo("dspConFicha",
             "select F.*, M.DES_MODELO, FA.DES_FAMILIA, MA.NOME_MARCA, CO.DES_COR from OFI_FICHA_SEGUIMENTO F left "
             "join VEI_MODELO M on M.EMPRESA = F.EMPRESA and M.MODELO = F.MODELO left join VEI_FAMILIA FA on "
             "FA.EMPRESA = M.EMPRESA and FA.FAMILIA = M.FAMILIA left join GER_MARCA MA on MA.MARCA = FA.MARCA left "
             "join VEI_COR CO on CO.EMPRESA = F.EMPRESA and CO.COR = F.COR where F.CHASSI = :Chassi"),
        Fixo("dspConDetFicha",
             "select F.*, M.DES_MODELO, FA.DES_FAMILIA, MA.NOME_MARCA, CO.DES_COR, CV.DES_CATEGORIA_VEICULO, "
             "R.NOME_FANTASIA from OFI_FICHA_SEGUIMENTO F left join VEI_MODELO M on M.EMPRESA = F.EMPRESA and "
             "M.MODELO = F.MODELO left join VEI_FAMILIA FA on FA.EMPRESA = M.EMPRESA and FA.FAMILIA = M.FAMILIA "
             "left join GER_MARCA MA on MA.MARCA = FA.MARCA left join VEI_COR CO on CO.EMPRESA = F.EMPRESA and "
             "CO.COR = F.COR left join VEI_CATEGORIA_VEICULO CV on CV.EMPRESA = F.EMPRESA and "
             "CV.CATEGORIA_VEICULO = F.CATEGORIA_VEICULO left join GER_REVENDA R on R.EMPRESA = F.EMPRESA and "
             "R.REVENDA = F.REVENDA where F.CHASSI = :Chassi"),
        Fixo("dspConFichaOpcional",
             "select FO.*, O.OPCIONAL_PUB, O.DES_OPCIONAL from OFI_FICHA_OPCIONAL FO join OFI_FICHA_SEGUIMENTO F on "
             "F.CHASSI = FO.CHASSI join VEI_OPCIONAL_MODELO OM on OM.EMPRESA = FO.EMPRESA and OM.MODELO = FO.MODELO "
             "and OM.OPCIONAL = FO.OPCIONAL join VEI_OPCIONAL O on O.EMPRESA = OM.EMPRESA and "
             "O.OPCIONAL = OM.OPCIONAL where FO.CHASSI = :CHASSI order by FO.OPCIONAL"),
        Aberto("dspConFichaOS",
               "select OS.NRO_OS, OS.DTA_EMISSAO, OS.KILOMETRAGEM, OS.SITUACAO_OS, A.CONTATO, A.VENDEDOR, "
               "V.NOME as NOME_VENDEDOR, FM.NUMERO_NOTA_FISCAL, FM.SERIE_NOTA_FISCAL from OFI_ATENDIMENTO A join "
               "OFI_ORDEM_SERVICO OS on OS.EMPRESA = A.EMPRESA and OS.REVENDA = A.REVENDA and OS.CONTATO = A.CONTATO "
               "left join FAT_VENDEDOR V on V.EMPRESA = A.EMPRESA and V.REVENDA = A.REVENDA and "
               "V.VENDEDOR = A.VENDEDOR left join OFI_FICHA_MOVIMENTO FM on FM.EMPRESA = OS.EMPRESA and "
               "FM.REVENDA = OS.REVENDA and FM.NRO_OS = OS.NRO_OS and FM.CHASSI = A.CHASSI where "
               "A.EMPRESA = :Empresa and A.REVENDA = :Revenda and A.CHASSI = :Chassi order by OS.DTA_EMISSAO desc"),
        Fixo("dspConFichaObs",
             "select * from OFI_FICHA_OBSERVACAO where CHASSI = :Chassi order by DTA_OBSERVACAO desc"),
        Fixo("dspConListaNegraVeiPorPlaca",
             "select * from VEI_LISTA_NEGRA where EMPRESA = :Empresa and PLACA = :Placa"),
        Aberto("dspConVeiPorCliente",
               "select F.* from OFI_FICHA_PROPRIETARIO P join OFI_FICHA_SEGUIMENTO F on F.CHASSI = P.CHASSI where "
               "P.CLIENTE = :Cliente order by F.CHASSI",
               kQuotedNames),
        DoCliente("dspConFichaLocacao"),
        DoCliente("dspConRevisaoVeiculo"),
        Aberto("dspConFichaNecessidade",
               "select FN.*, NE.DES_NECESSIDADE_ESPECIAL from OFI_FICHA_NECESSIDADE FN join OFI_NECESSIDADE_ESPECIAL "
               "NE on NE.NECESSIDADE_ESPECIAL = FN.NECESSIDADE_ESPECIAL where FN.CHASSI = :Chassi order by "
               "FN.NECESSIDADE_ESPECIAL"),
        // History of a converted vehicle file: headers, then their service
        // and part entries.
        Aberto("dspConFichaMovHistConv",
               "select * from OFI_FICHA_CONVERSAO_CAPA where CHASSI = :Chassi order by NUMERO_NOTA_FISCAL"),
        Aberto("dspConDetMovHistConv",
               "select * from OFI_FICHA_CONVERSAO_CAPA where EMPRESA = :EMPRESA and REVENDA = :REVENDA and "
               "NUMERO_NOTA_FISCAL = :NUMERO_NOTA_FISCAL and SERIE_NOTA_FISCAL = :SERIE_NOTA_FISCAL"),
        Aberto("dspConServMovHistConv",
               "select L.* from OFI_FICHA_CONVERSAO_LANC L join OFI_FICHA_CONVERSAO_CAPA C on C.EMPRESA = L.EMPRESA "
               "and C.REVENDA = L.REVENDA and C.NUMERO_NOTA_FISCAL = L.NUMERO_NOTA_FISCAL and "
               "C.SERIE_NOTA_FISCAL = L.SERIE_NOTA_FISCAL where C.EMPRESA = :EMPRESA and C.REVENDA = :REVENDA and "
               "C.NUMERO_NOTA_FISCAL = :NUMERO_NOTA_FISCAL and C.SERIE_NOTA_FISCAL = :SERIE_NOTA_FISCAL and "
               "L.SERVICO is not null"),
        Aberto("dspConPecaMovHistConv",
               "select L.* from OFI_FICHA_CONVERSAO_LANC L join OFI_FICHA_CONVERSAO_CAPA C on C.EMPRESA = L.EMPRESA "
               "and C.REVENDA = L.REVENDA and C.NUMERO_NOTA_FISCAL = L.NUMERO_NOTA_FISCAL and "
               "C.SERIE_NOTA_FISCAL = L.SERIE_NOTA_FISCAL where C.EMPRESA = :EMPRESA and C.REVENDA = :REVENDA and "
               "C.NUMERO_NOTA_FISCAL = :NUMERO_NOTA_FISCAL and C.SERIE_NOTA_FISCAL = :SERIE_NOTA_FISCAL and "
               "L.ITEM_ESTOQUE is not null"),

        // Pending repairs: the cancelled requests of the vehicle's
        // receptions, and their parts and services.
        Aberto("dspConFichaReparoPend",
               "select S.*, CT.DTA_CONTATO, GM.DES_MOTIVO, cast(S.CONTATO as varchar(12)) || '.' || "
               "cast(S.NRO_SOLICITACAO as varchar(12)) as CHAVE " +
                   reparoPendente +
                   "join CAC_CONTATO CT on CT.EMPRESA = S.EMPRESA and CT.REVENDA = S.REVENDA and "
                   "CT.CONTATO = S.CONTATO left join GER_MOTIVO GM on GM.EMPRESA = S.EMPRESA and "
                   "GM.REVENDA = S.REVENDA and GM.MOTIVO = S.MOTIVO_CANCELAMENTO where A.CHASSI = :CHASSI and "
                   "S.SITUACAO = 8 order by CT.DTA_CONTATO",
               kQuotedNames),
        Aberto("dspServItensReparosPendentes",
               "select 'I' as TIPO, IE.ITEM_ESTOQUE_PUB as CODIGO, IE.DES_ITEM_ESTOQUE as DESCRICAO, PO.QUANTIDADE, "
               "cast(coalesce(IR.QTD_CONTABIL, 0) - coalesce(IR.QTD_NEGOCIACAO, 0) - coalesce(IR.QTD_BOUTIQUE, 0) - "
               "coalesce(IR.QTD_ALOCADA, 0) - coalesce(IR.QTD_ORCADA, 0) - coalesce(IR.QTD_LITIGIO, 0) - "
               "coalesce(IR.QTD_TERCEIROS, 0) - coalesce(IR.QTD_CONFERENCIA, 0) - coalesce(IR.QTD_COMPROMETIDA, 0) "
               "as numeric(15,4)) as QTD_DISPONIVEL, S.TIPO_SERVICO_OS, A.POLITICA_PRECO, S.CONTATO, "
               "S.NRO_SOLICITACAO, PO.ITEM_ESTOQUE as ITEM_SERVICO " +
                   reparoPendente +
                   "join OFI_ORDEM_SERVICO OS on OS.EMPRESA = S.EMPRESA and OS.REVENDA = S.REVENDA and "
                   "OS.CONTATO = S.CONTATO join OFI_PECA_OS PO on PO.EMPRESA = OS.EMPRESA and "
                   "PO.REVENDA = OS.REVENDA and PO.NRO_OS = OS.NRO_OS and PO.NRO_SOLICITACAO = S.NRO_SOLICITACAO "
                   "join PEC_ITEM_ESTOQUE IE on IE.EMPRESA = PO.EMPRESA and IE.ITEM_ESTOQUE = PO.ITEM_ESTOQUE left "
                   "join PEC_ITEM_REVENDA IR on IR.EMPRESA = PO.EMPRESA and IR.REVENDA = PO.REVENDA and "
                   "IR.ITEM_ESTOQUE = PO.ITEM_ESTOQUE where S.EMPRESA = :EMPRESA and S.REVENDA = :REVENDA and "
                   "A.CHASSI = :CHASSI and S.SITUACAO = 8 "
                   "union all "
                   "select 'S', cast(S2.MAODEOBRA as varchar(30)), MO.DES_RESUMIDA, SO.QUANTIDADE, "
                   "cast(null as numeric(15,4)), S.TIPO_SERVICO_OS, A.POLITICA_PRECO, S.CONTATO, S.NRO_SOLICITACAO, "
                   "SO.SERVICO " +
                   reparoPendente +
                   "join OFI_ORDEM_SERVICO OS on OS.EMPRESA = S.EMPRESA and OS.REVENDA = S.REVENDA and "
                   "OS.CONTATO = S.CONTATO join OFI_SERVICO_OS SO on SO.EMPRESA = OS.EMPRESA and "
                   "SO.REVENDA = OS.REVENDA and SO.NRO_OS = OS.NRO_OS and SO.NRO_SOLICITACAO = S.NRO_SOLICITACAO "
                   "join OFI_SERVICO S2 on S2.EMPRESA = SO.EMPRESA and S2.SERVICO = SO.SERVICO left join "
                   "OFI_MAODEOBRA MO on MO.EMPRESA = S2.EMPRESA and MO.MAODEOBRA = S2.MAODEOBRA where "
                   "S.EMPRESA = :EMPRESA and S.REVENDA = :REVENDA and A.CHASSI = :CHASSI and S.SITUACAO = 8 "
                   "order by 1, 8, 9, 2"),
        Fixo("dspConServicoRejeitado",
             "select SR.*, S.MAODEOBRA from OFI_SERVICO_ORCAMENTO SR join OFI_SERVICO S on S.EMPRESA = SR.EMPRESA and "
             "S.SERVICO = SR.SERVICO where SR.EMPRESA = :Empresa and SR.REVENDA = :Revenda and "
             "SR.CONTATO = :Contato and SR.NRO_SOLICITACAO = :Nro_Solicitacao"),
        Fixo("dspConPecaRejeitada",
             "select PR.*, IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE from OFI_PECA_ORCAMENTO PR join PEC_ITEM_ESTOQUE "
             "IE on IE.EMPRESA = PR.EMPRESA and IE.ITEM_ESTOQUE = PR.ITEM_ESTOQUE where PR.EMPRESA = :EMPRESA and "
             "PR.REVENDA = :REVENDA and PR.CONTATO = :CONTATO and PR.NRO_ORCAMENTO = :NRO_ORCAMENTO and "
             "PR.NRO_SOLICITACAO = :NRO_SOLICITACAO"),

        // Mechanics, tools and the time clock.
        Fixo("dspConMecanico",
             "select M.NOME, M.MECANICO, S.DES_SECAO, M.STATUS from OFI_MECANICO M left join OFI_SECAO S on "
             "S.EMPRESA = M.EMPRESA and S.REVENDA = M.REVENDA and S.SECAO_OFICINA = M.SECAO_OFICINA where "
             "M.EMPRESA = :EMPRESA and M.REVENDA = :REVENDA order by M.NOME"),
        Fixo("dspConEspecialidadeMec",
             "select EM.* from OFI_ESPECIALIDADE_MECANICO EM join OFI_ESPECIALIDADE E on E.EMPRESA = EM.EMPRESA and "
             "E.REVENDA = EM.REVENDA and E.ESPECIALIDADE = EM.ESPECIALIDADE where EM.EMPRESA = :Empresa and "
             "EM.REVENDA = :Revenda and EM.MECANICO = :Mecanico order by EM.ESPECIALIDADE"),
        Fixo("dspConFerramentaReq",
             "select MF.* from OFI_MOVIMENTO_FERRAMENTA MF join OFI_FERRAMENTA F on F.EMPRESA = MF.EMPRESA and "
             "F.FERRAMENTA = MF.FERRAMENTA where MF.EMPRESA = :EMPRESA and MF.REVENDA = :REVENDA and "
             "MF.MECANICO = :MECANICO order by MF.FERRAMENTA"),
        Fixo("dspRomaneioFerramenta",
             "select MF.*, ME.NOME from OFI_MOVIMENTO_FERRAMENTA MF join OFI_MECANICO ME on ME.EMPRESA = MF.EMPRESA "
             "and ME.REVENDA = MF.REVENDA and ME.MECANICO = MF.MECANICO join OFI_FERRAMENTA F on "
             "F.EMPRESA = MF.EMPRESA and F.FERRAMENTA = MF.FERRAMENTA where MF.EMPRESA = :EMPRESA and "
             "MF.REVENDA = :REVENDA order by ME.NOME, MF.FERRAMENTA"),
        Aberto("dspFerramReq",
               "select MF.*, ME.NOME from OFI_MOVIMENTO_FERRAMENTA MF join OFI_MECANICO ME on ME.EMPRESA = MF.EMPRESA "
               "and ME.REVENDA = MF.REVENDA and ME.MECANICO = MF.MECANICO join OFI_FERRAMENTA F on "
               "F.EMPRESA = MF.EMPRESA and F.FERRAMENTA = MF.FERRAMENTA order by MF.EMPRESA, MF.REVENDA, ME.NOME"),
        // Entries during which the moment falls: an open entry has no end
        // and never matches.
        Fixo("dspConCDTMecanico",
             "select * from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and MECANICO = :Mecanico and "
             "DTA_INICIO <= :DataInicio and DTA_ENCERRAMENTO >= :DataInicio order by DTA_INICIO, SEQUENCIA"),
        Fixo("dspConCDTPorData",
             "select * from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and MECANICO = :Mecanico and "
             "DTA_INICIO >= :DataInicio order by DTA_INICIO, SEQUENCIA"),
        Fixo("dspConCDTAberto",
             "select * from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and MECANICO = :Mecanico and "
             "SITUACAO = 'A' order by DTA_INICIO, SEQUENCIA"),
        Fixo("dspConUltimoCDTDia",
             "select max(DTA_INICIO) as DTA_INICIO from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and "
             "MECANICO = :Mecanico and DTA_INICIO between :DataInicial and :DataFinal"),
        Fixo("dspSomaHorasPorServ",
             "select sum(HORA_REAL) as TOTAL_HORAS from OFI_CDT where EMPRESA = :Empresa and REVENDA = :Revenda and "
             "NRO_OS = :Nro_OS and NRO_LANCAMENTO = :Nro_Lancamento"),

        // Customer care, branch registries and warranty.
        Fixo("dspConVendedor",
             "select * from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda and "
             "VENDEDOR = :Vendedor"),
        Fixo("dspConUsuarioRom",
             "select * from GER_USUARIO_ROMANEIO where EMPRESA = :Empresa and REVENDA = :Revenda "
             "and USUARIO = :Usuario"),
        Fixo("dspConSubTipoContato", subTipoContato),
        Fixo("dspConSubTipoContato2", subTipoContato),
        Fixo("dspConSubTipoContatoAgeAvan", subTipoContato),
        Fixo("dspConSubTipoContatoIntegracaoTerceiros", subTipoContato),
        Fixo("dspDepartamento", departamento),
        Fixo("dspConDepartamento", departamento),
        Fixo("dspVendedor", "select * from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda order by NOME",
             kWhereKeyOnly),
        Fixo("dspModeloServico", "select * from OFI_MODELO_SERVICO where EMPRESA = :Empresa order by MODELO_SERVICO",
             kWhereKeyOnly),
        Fixo("dspFontePagadoraVW", "select * from VWB_FONTE_PAGADORA order by CODIGO", kWhereKeyOnly),
        Fixo("dspMotivoOSFordCam", "select * from FOR_MOTIVO_OS_CAMINHOES order by MOTIVO", kWhereKeyOnly),
        Fixo("dspAreaAtuacaoVW", "select * from VWB_MONTADORA_AREA_ATUACAO order by AREA_ATUACAO", kWhereKeyOnly),
        Aberto("dspConDetRem",
               "select * from OFI_SOLICITACAO_GARANTIA where EMPRESA = :Empresa and REVENDA = :Revenda and "
               "LCTO = :Lcto and SITUACAO = :Situacao",
               kQuotedNames),
        Aberto("dspConPecaDefPorOS",
               "select PD.*, IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE, CT.CLIENTE from OFI_SOLICITACAO_GARANTIA SG "
               "join OFI_PECA_DEFEITUOSA PD on PD.EMPRESA = SG.EMPRESA and PD.REVENDA = SG.REVENDA and "
               "PD.NRO_SG = SG.NRO_SG join PEC_ITEM_ESTOQUE IE on IE.EMPRESA = PD.EMPRESA and "
               "IE.ITEM_ESTOQUE = PD.ITEM_ESTOQUE left join CAC_CONTATO CT on CT.EMPRESA = PD.EMPRESA and "
               "CT.REVENDA = PD.REVENDA and CT.CONTATO = PD.CONTATO where SG.EMPRESA = :Empresa and "
               "SG.REVENDA = :Revenda and SG.LCTO = :Lcto and SG.SITUACAO = :Situacao and "
               "SG.SITUACAO_ENVIO = :SitEnvio order by PD.NRO_OS, PD.ITEM_ESTOQUE",
               kQuotedNames),

        // Visit reports.
        Fixo("dspConRelatorioVisita",
             "select * from OFI_RELATORIO_VISITA where CHASSI = :chassi order by NRO_RELATORIO"),
        Fixo("dspConRelVisitaPorOS",
             "select * from OFI_RELATORIO_VISITA where EMPRESA = :empresa and "
             "REVENDA = :revenda and NRO_OS = :nro_os"),
        Fixo("dspConRelSintoma2", visitaSintoma),
        Fixo("dspConRelVisitaSintoma", visitaSintoma, kWhereKeyOnly),
    };
    // The finished vector leaves by move or is built directly in the caller's place, so the rows
    // are not copied again here. Provider names count within their own module: dspConPecaDefPorOS
    // also exists in TdmConOficina3Server, where it searches by order and NRO_SG, while here it
    // goes through the warranty entry, its state and its sending state. Among the visit reports,
    // the search by chassis covers all companies and branches, whereas the search by order also
    // needs company and branch, because the query identifies an order by all three.
    return p;
}

}  // namespace

// Gives access to the module's single description without rebuilding the provider table, which is
// long and made of many joined strings. The table depends on no instance and no parameter value:
// the SQL holds named parameters such as :Empresa, and their values are not part of it. That is
// what allows one const object to serve all callers. A value that changes between calls must
// therefore stay a parameter and not be written into the text while the table is built.
const ModuleDescription& TdmConOficinaServer::Description() {
    // Provedores() here is the function of this file's unnamed namespace, not the one of the same
    // name in the other module. It runs during the first call, and the language guarantees that
    // threads arriving meanwhile wait and then see the complete object. An exception on the way
    // leaves the static unset, so a later call starts over. The first name passed equals the class
    // name and should follow it if the class is renamed.
    static const ModuleDescription description =
        con_oficina::Descricao("TdmConOficinaServer", "DSServerClassDMConOficina", Provedores());
    // The reference stays valid after the call because the object is static. Callers that need a
    // changed description have to make their own copy, as this one is const and shared by all of
    // them.
    return description;
}

// Registers the key columns of seven datasets. Six of them belong to entries with kWhereKeyOnly,
// where changes are applied by key; the seventh is the twin symptom list. Dataset names are the
// provider names with "sds" in place of "dsp", so renaming a provider in the table means renaming
// it here as well. The columns listed must be among those the statement returns, which holds here
// because the seven statements select "*" from a single table. If one is narrowed to named
// columns, its key columns must remain in the list.
TdmConOficinaServer::TdmConOficinaServer() {
    // The statement reads its whole table with no company or branch filter, and the key is
    // accordingly one column, which is also the column it is sorted by.
    ChavesAposAbrir("sdsAreaAtuacaoVW", {"AREA_ATUACAO"});
    // All four columns are needed. If report 15 has symptoms 1 and 4, its two rows agree in
    // company, branch and report number and differ in SINTOMA; a key without it would make a
    // change to one symptom address both rows. The first three are the columns the where clause
    // fixes, but they still belong to the key, since the update is a separate statement and does
    // not inherit that filter.
    ChavesAposAbrir("sdsConRelVisitaSintoma", {"EMPRESA", "REVENDA", "NRO_RELATORIO", "SINTOMA"});
    // Same text and same key as the dataset above, registered again because the key goes with the
    // dataset name and not with the SQL. Its provider entry has no kWhereKeyOnly, so it is the one
    // dataset in this constructor that is given a key without that flag. A change to the key of
    // the symptom table must be made in both calls.
    ChavesAposAbrir("sdsConRelSintoma2", {"EMPRESA", "REVENDA", "NRO_RELATORIO", "SINTOMA"});
    // Another table read in full, without parameters, so CODIGO by itself has to identify a row.
    // Should the table come to be kept per company, both the filter in the statement and this key
    // would need the extra column.
    ChavesAposAbrir("sdsFontePagadoraVW", {"CODIGO"});
    // One column again, as the statement has neither company nor branch to tell rows apart. The
    // key follows the table read by dspMotivoOSFordCam and has nothing to do with MOTIVO in
    // GER_MOTIVO, which the pending repairs join by company, branch and reason.
    ChavesAposAbrir("sdsMotivoOSFordCam", {"MOTIVO"});
    // Two more providers apply changes by key, and their rows carry the
    // registry's key.
    ChavesAposAbrir("sdsVendedor", {"EMPRESA", "REVENDA", "VENDEDOR"});
    // No REVENDA here, in contrast with the salesperson above: the statement for service models
    // filters by company alone, so its rows are shared by the company's branches. The salesperson
    // list filters by branch too, and the joins on FAT_VENDEDOR in the table use company, branch
    // and number, which is why that key has three columns. In both cases the key repeats the
    // filter columns and adds the one that varies within the result.
    ChavesAposAbrir("sdsModeloServico", {"EMPRESA", "MODELO_SERVICO"});
}

}  // namespace dms
