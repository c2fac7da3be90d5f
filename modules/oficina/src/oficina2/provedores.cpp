/*
 * Builds the provider table of the module: each row ties a provider name to its SQL, its option
 * bits and, where given, its keys and the joined columns that are not written. Small helpers turn
 * a list of column names into a where clause with matching parameters, and statements with joins
 * or unusual conditions are spelled out by hand. One provider needs field flags that a row cannot
 * carry, so a handler sets them on its dataset after each open. Table and handler meet only
 * through names, so dspServPadrao and sdsServPadrao belong together.
 */
#include "provedores.h"

#include <cctype>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>

#include "dms/db/dataset.h"
#include "oficina2_server.h"

namespace dms::oficina2 {

namespace {

// The option sets of the rows. With kPlano or kChave a row keeps the statement written here; the
// two sets holding kClientStatement let the client send another.
constexpr unsigned kPlano = kProviderDefault;
constexpr unsigned kChave = kWhereKeyOnly;
constexpr unsigned kCliente = kClientStatement;
constexpr unsigned kChaveCliente = kWhereKeyOnly | kClientStatement;

// The parameter a column is filtered by: "NRO_SOLICITACAO" -> "Nro_Solicitacao".
std::string Parametro(const std::string& coluna) {
    std::string p = coluna;
    bool inicio = true;
    for (char& ch : p) {
        // The cast to unsigned char is required because toupper and tolower are undefined for
        // negative char values. Digits and underscores pass through unchanged.
        ch = inicio ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch)))
                    : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // An underscore raises the next letter: NRO_OS gives N, r, o, then the underscore sets
        // inicio, so O stays a capital and S becomes s, for Nro_Os. The hand-written :Nro_Os in
        // dspSG has the same form.
        inicio = ch == '_';
    }
    return p;
}

// "A = :A and B = :B", the columns prefixed by the alias when one is given.
std::string Filtro(std::initializer_list<const char*> colunas, const std::string& alias = "") {
    std::string w;
    for (const char* c : colunas) {
        // The joining word goes in only once w holds a condition, so a single column gets no stray
        // "and", and an empty list gives an empty string.
        if (!w.empty()) w += " and ";
        // The alias goes on the column and not on the parameter: Filtro({"EMPRESA", "REVENDA"},
        // "SP") gives SP.EMPRESA = :Empresa and SP.REVENDA = :Revenda. Joined tables share names
        // such as EMPRESA, which would be ambiguous without it, while callers set the same
        // parameter names with or without a join.
        w += (alias.empty() ? "" : alias + ".") + c + " = :" + Parametro(c);
    }
    return w;
}

// Every column of one table filtered by equality on the given columns.
std::string Tabela(const char* tabela, std::initializer_list<const char*> filtro,
                   const std::string& ordem = "") {
    std::string sql = std::string("select * from ") + tabela;
    // Without the test an empty list would leave a bare "where" in the statement. For example,
    // Tabela("PEC_KIT", {"EMPRESA", "KIT"}) gives select * from PEC_KIT where EMPRESA = :Empresa
    // and KIT = :Kit.
    if (filtro.size() > 0) sql += " where " + Filtro(filtro);
    if (!ordem.empty()) sql += " order by " + ordem;
    return sql;
}

// A row given only a name and a statement gets the kPlano options, no keys and the Refuse rule.
// faltando decides what happens when the opened result lacks one of the chaves.
ProviderRow Provedor(const char* provedor, std::string sql, unsigned opcoes = kPlano,
                     std::vector<std::string> chaves = {}, MissingKey faltando = MissingKey::Refuse,
                     std::vector<std::string> naoGravados = {}) {
    // The order differs from the parameter list: naoGravados goes before faltando. It stands next
    // to chaves and has the same type, so swapping the two would compile and turn joined columns
    // into keys. The field after faltando, which dspServPadrao fills with a table name, keeps its
    // default.
    return ProviderRow{provedor, "", std::move(sql), opcoes, std::move(chaves), std::move(naoGravados), faltando};
}

}  // namespace

// Builds a new vector on each call. A column taken from a joined table belongs in naoGravados, or
// an update would try to write it to a table that does not have it. The left joins keep a row
// whose mechanic or salesman has no match, with a null NOME.
std::vector<ProviderRow> Provedores() {
    // Identifies one request. The condition SITUACAO <> 8 in dspSolicitacao2 also leaves out
    // requests whose SITUACAO is null, since such a comparison is not true in SQL.
    const std::vector<std::string> solicitacao{"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO"};
    const std::vector<std::string> lancamentoSolicitado{"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO",
                                                        "NRO_LANCAMENTO"};
    // Key of the two checklist rows whose statement is empty here. They take the Refuse rule by
    // default, so the statement the client sends has to return ID.
    const std::vector<std::string> checklist{"ID"};
    // dspServPadrao is built directly because Provedor has no parameter for the table name at its
    // end; its key list is empty because a handler flags its fields. Its inner joins leave out a
    // standard service without a matching mechanic or labour record. In dspAltMecServOSZUM and
    // dspSG the brackets around "or" matter: "and" binds tighter, so without them the second
    // alternative would match rows of other companies. dspFormaPagtoOS filters by six columns but
    // adds NRO_DIAS to its key, as one open may return several terms.
    std::vector<ProviderRow> p{
        // Standard services of the branch, written by their six own columns
        // (handler of its own).
        ProviderRow{"dspServPadrao", "",
                    "select SP.*, case SP.TIPO_OS when 'E' then 'Externa' when 'G' then 'Garantia' "
                    "when 'I' then 'Interna' when 'R' then 'Revisão' end as TIPO_OS_DESC, MO.DES_RESUMIDA, "
                    "S.MODELO_SERVICO, M.NOME as NOME_MECANICO from OFI_SERVICO_OS_PADRAO SP "
                    "join OFI_SERVICO S on S.EMPRESA = SP.EMPRESA and S.SERVICO = SP.SERVICO "
                    "join OFI_MECANICO M on M.EMPRESA = SP.EMPRESA and M.REVENDA = SP.REVENDA and "
                    "M.MECANICO = SP.MECANICO "
                    "join OFI_MAODEOBRA MO on MO.EMPRESA = SP.EMPRESA and MO.MAODEOBRA = S.MAODEOBRA where " +
                        Filtro({"EMPRESA", "REVENDA"}, "SP"),
                    kChave, {}, {}, MissingKey::Skip, "OFI_SERVICO_OS_PADRAO"},
        // The mechanics' weekly booking slots; the name is read only.
        Provedor("dspSlotsDSDBook",
                 "select D.*, M.NOME from OFI_DISP_AGENDA_DSD D left join OFI_MECANICO M on "
                 "M.EMPRESA = D.EMPRESA and M.REVENDA = D.REVENDA and M.MECANICO = D.MECANICO where " +
                     Filtro({"EMPRESA", "REVENDA"}, "D"),
                 kChave, {"EMPRESA", "REVENDA", "MECANICO", "DIA_SEMANA"}, MissingKey::Skip, {"NOME"}),

        // Requests, their parts and services.
        // INDTOT is answered as 1 where the row has none.
        Provedor("dspPecaSolicitada",
                 "select EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, NRO_LANCAMENTO, SITUACAO, "
                 "REVENDA_ESTOQUE, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB_PAF, KIT, QUANTIDADE, QTD_ALOCADA, VAL_UNITARIO, "
                 "VAL_AJUSTADO, VAL_DESCONTO, PER_DESCONTO, TIPO_DESCONTO, SEM_ESTOQUE, TIPO_PEDIDO_RENAULT, "
                 "coalesce(INDTOT, 1) as INDTOT from OFI_PECA_SOLICITADA where " +
                     Filtro({"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO"}) + " order by NRO_LANCAMENTO",
                 kChave, lancamentoSolicitado, MissingKey::Skip),
        Provedor("dspSolicitacao2",
                 "select * from OFI_SOLICITACAO where " + Filtro({"EMPRESA", "REVENDA", "CONTATO"}) +
                     " and SITUACAO <> 8 order by NRO_SOLICITACAO",
                 kChaveCliente, solicitacao),
        Provedor("dspConUmaSolicitacao",
                 Tabela("OFI_SOLICITACAO", {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO"}), kChaveCliente,
                 solicitacao),
        Provedor("dspServicoSolicitado",
                 Tabela("OFI_SERVICO_SOLICITADO", {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO"},
                        "NRO_LANCAMENTO")),
        Provedor("dspServicoSolicitado2",
                 Tabela("OFI_SERVICO_SOLICITADO", {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO"},
                        "NRO_LANCAMENTO")),
        Provedor("dspAltServicoSolicitado",
                 Tabela("OFI_SERVICO_SOLICITADO",
                        {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO", "NRO_LANCAMENTO"})),
        Provedor("dspAltPecaSolicitada",
                 Tabela("OFI_PECA_SOLICITADA", {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO", "NRO_LANCAMENTO"})),
        Provedor("dspPecaSolicitada2",
                 Tabela("OFI_PECA_SOLICITADA", {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO"}, "NRO_LANCAMENTO"),
                 kChave, lancamentoSolicitado, MissingKey::Skip),
        Provedor("dspPecasPorContato",
                 Tabela("OFI_PECA_SOLICITADA", {"EMPRESA", "REVENDA", "CONTATO"}, "NRO_SOLICITACAO, NRO_LANCAMENTO")),
        Provedor("dspPecaSolPorSit",
                 Tabela("OFI_PECA_SOLICITADA", {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO", "SITUACAO"})),
        Provedor("dspServicoSolPorSit",
                 Tabela("OFI_SERVICO_SOLICITADO", {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO", "SITUACAO"})),

        // Attendances, their salesmen, payment terms and budgets.
        Provedor("dspAltAtendimento", Tabela("OFI_ATENDIMENTO", {"EMPRESA", "REVENDA", "CONTATO"}), kChave,
                 {"EMPRESA", "REVENDA", "CONTATO"}),
        Provedor("dspVendedorAgregado",
                 "select VA.*, V.NOME from OFI_VENDEDOR_AGREGADO VA left join FAT_VENDEDOR V on "
                 "V.EMPRESA = VA.EMPRESA and V.REVENDA = VA.REVENDA and V.VENDEDOR = VA.VENDEDOR where " +
                     Filtro({"EMPRESA", "REVENDA", "CONTATO"}, "VA") + " order by V.NOME",
                 kPlano, {"EMPRESA", "REVENDA", "CONTATO", "VENDEDOR"}, MissingKey::Refuse, {"NOME"}),
        Provedor("dspFormaPagamento",
                 Tabela("OFI_FORMA_PAGAMENTO", {"EMPRESA", "REVENDA", "CONTATO", "CONTADOR", "CONDICAO"})),
        Provedor("dspOrcamento", Tabela("OFI_ORCAMENTO", {"EMPRESA", "REVENDA", "CONTATO", "NRO_ORCAMENTO"})),
        Provedor("dspMecOrcamento",
                 "select OM.*, M.NOME from OFI_ORCAMENTO_MECANICO OM left join OFI_MECANICO M on "
                 "M.EMPRESA = OM.EMPRESA and M.REVENDA = OM.REVENDA and M.MECANICO = OM.MECANICO where " +
                     Filtro({"EMPRESA", "REVENDA", "CONTATO", "NRO_ORCAMENTO"}, "OM"),
                 kPlano, {"EMPRESA", "REVENDA", "CONTATO", "NRO_ORCAMENTO", "MECANICO"}, MissingKey::Skip, {"NOME"}),
        Provedor("dspClassCliente", Tabela("OFI_CLASSIFICACAO_CLIENTE", {"EMPRESA", "REVENDA"}, "CLASSIFICACAO"),
                 kChave, {"EMPRESA", "REVENDA", "CLASSIFICACAO", "TIPO"}),

        // Orders, their parts, services, mechanics and payment terms.
        Provedor("dspOrdemServico", Tabela("OFI_ORDEM_SERVICO", {"EMPRESA", "REVENDA"}, "NRO_OS")),
        Provedor("dspAltOrdemServico", Tabela("OFI_ORDEM_SERVICO", {"EMPRESA", "REVENDA", "NRO_OS"}), kChave,
                 {"EMPRESA", "REVENDA", "NRO_OS"}),
        Provedor("dspAcessorioVeiculoOS", Tabela("OFI_ACESSORIO_VEICULO_OS", {"EMPRESA", "REVENDA"})),
        Provedor("dspPecaPendente", Tabela("OFI_PECA_PENDENTE", {"EMPRESA", "REVENDA", "CONTATO", "ITEM_ESTOQUE"})),
        Provedor("dspAltPecaPendente",
                 Tabela("OFI_PECA_PENDENTE", {"EMPRESA", "REVENDA", "CONTATO", "ITEM_ESTOQUE", "CONTADOR"})),
        Provedor("dspPecaOS", Tabela("OFI_PECA_OS", {"EMPRESA", "REVENDA", "NRO_OS"})),
        Provedor("dspAltPecaOS", Tabela("OFI_PECA_OS", {"EMPRESA", "REVENDA", "NRO_OS", "NRO_LANCAMENTO"})),
        Provedor("dspServicoOS", Tabela("OFI_SERVICO_OS", {"EMPRESA", "REVENDA", "NRO_OS"})),
        Provedor("dspAltServicoOS",
                 "select SO.*, S.RETER_INSS, SOL.TIPO_SERVICO_OS from OFI_SERVICO_OS SO "
                 "left join OFI_SERVICO S on S.EMPRESA = SO.EMPRESA and S.SERVICO = SO.SERVICO "
                 "left join OFI_SOLICITACAO SOL on SOL.EMPRESA = SO.EMPRESA and SOL.REVENDA = SO.REVENDA and "
                 "SOL.CONTATO = SO.CONTATO and SOL.NRO_SOLICITACAO = SO.NRO_SOLICITACAO where " +
                     Filtro({"EMPRESA", "REVENDA", "NRO_OS", "NRO_LANCAMENTO"}, "SO"),
                 kChave, {"EMPRESA", "REVENDA", "NRO_OS", "NRO_LANCAMENTO"}, MissingKey::Skip,
                 {"RETER_INSS", "TIPO_SERVICO_OS"}),
        Provedor("dspPecaOSPorSol", Tabela("OFI_PECA_OS", {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO"})),
        Provedor("dspServOSPorSol", Tabela("OFI_SERVICO_OS", {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO"})),
        Provedor("dspAltServOSPorSol",
                 Tabela("OFI_SERVICO_OS", {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO", "NRO_LANCAMENTO_SOL"})),
        Provedor("dspAltPecaOSPorSol",
                 Tabela("OFI_PECA_OS", {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO", "NRO_LANCAMENTO_SOL"})),
        Provedor("dspAltServOS",
                 Tabela("OFI_SERVICO_OS", {"EMPRESA", "REVENDA", "CONTATO", "NRO_SOLICITACAO", "NRO_LANCAMENTO"})),
        Provedor("dspFormaPagtoOS",
                 Tabela("OFI_FORMA_PAGAMENTO_OS", {"EMPRESA", "REVENDA", "NRO_OS", "TIPO_SERVICO_OS", "ORIGEM",
                                                   "CONDICAO"}),
                 kChave, {"EMPRESA", "REVENDA", "NRO_OS", "TIPO_SERVICO_OS", "ORIGEM", "CONDICAO", "NRO_DIAS"}),
        Provedor("dspAltCDTPorOS", Tabela("OFI_CDT", {"EMPRESA", "REVENDA", "NRO_OS", "NRO_LANCAMENTO"})),
        Provedor("dspAltMecServOS",
                 Tabela("OFI_MECANICO_SERVICO_OS", {"EMPRESA", "REVENDA", "NRO_OS", "NRO_LANCAMENTO", "MECANICO"})),
        Provedor("dspAltMecServOSZUM",
                 "select * from OFI_MECANICO_SERVICO_OS where " +
                     Filtro({"EMPRESA", "REVENDA", "NRO_OS", "NRO_LANCAMENTO"}) +
                     " and (MECANICO = :Mecanico or MECANICO = :Mecanico2)"),
        Provedor("dspOSsRevisoes", "select * from OFI_VW_OS where CHASSI = :Chassi order by CHASSI, DTA_EMISSAO desc",
                 kChave, {"CHASSI", "DTA_EMISSAO"}),
        Provedor("dspTipoServico", Tabela("OFI_TIPO_SERVICO", {"EMPRESA", "REVENDA"}, "TIPO_SERVICO"), kChave),

        // Warranty claims.
        Provedor("dspSolicitacaoGarantia", Tabela("OFI_SOLICITACAO_GARANTIA", {"EMPRESA", "REVENDA", "NRO_OS"})),
        Provedor("dspSG",
                 "select * from OFI_SOLICITACAO_GARANTIA where " + Filtro({"EMPRESA", "REVENDA"}) +
                     " and ((TIPO = 'O' and NRO_OS = :Nro_Os) or (TIPO = 'B' and NRO_SG = :Nro_Sg))"),
        Provedor("dspAltSGSolicitacao",
                 Tabela("GMC_SG_SOLICITACAO", {"EMPRESA", "REVENDA", "NRO_OS", "NUMERO_DN", "LANCAMENTO"})),
        Provedor("dspAltSGSolicitacaoGWM",
                 Tabela("GMC_GWM_SG_SOLICITACAO", {"EMPRESA", "REVENDA", "NRO_OS", "CODIGO_BAC", "LANCAMENTO"})),

        // Schedule of the mechanics.
        Provedor("dspProgramacaoOficina", Tabela("OFI_PROGRAMACAO_OFICINA", {"EMPRESA", "REVENDA", "MECANICO"})),
        Provedor("dspAltProgramacaoOFI",
                 Tabela("OFI_PROGRAMACAO_OFICINA", {"EMPRESA", "REVENDA", "MECANICO", "DTA_AGENDAMENTO"})),
        Provedor("dspAgendaMecanico",
                 Tabela("OFI_PROGRAMACAO_OFICINA", {"EMPRESA", "REVENDA", "NRO_OS", "NRO_LANCAMENTO_OS"})),
        Provedor("dspDataAgenda", Tabela("OFI_DATA_AGENDA", {"EMPRESA", "REVENDA"})),

        // Kits, labour, tools and stock.
        Provedor("dspIncluiKitDiagnostico", Tabela("PEC_KIT", {"EMPRESA", "KIT"})),
        Provedor("dspIncluiKitPeca", Tabela("PEC_PECAS_KIT", {"KIT", "EMPRESA", "ITEM_ESTOQUE"})),
        Provedor("dspIncluiKitServico", Tabela("PEC_KIT_SERVICO", {"EMPRESA", "KIT", "SERVICO"})),
        Provedor("dspKitPeca", Tabela("PEC_PECAS_KIT", {"KIT", "EMPRESA"})),
        Provedor("dspKitServico", Tabela("PEC_KIT_SERVICO", {"KIT", "EMPRESA"})),
        Provedor("dspIncluiMO", Tabela("OFI_MAODEOBRA", {"EMPRESA", "MAODEOBRA"})),
        Provedor("dspAltQtdItem", Tabela("PEC_ITEM_REVENDA", {"EMPRESA", "REVENDA", "ITEM_ESTOQUE"})),
        Provedor("dspMovimentoFerramenta",
                 Tabela("OFI_MOVIMENTO_FERRAMENTA", {"EMPRESA", "REVENDA", "FERRAMENTA", "DTA_MOVIMENTO"})),
        Provedor("dspAdicionalServ", Tabela("OFI_ADICIONAL_SERVICO", {"EMPRESA"})),
        Provedor("dspDetEng", Tabela("OFI_DETALHAMENTO_ENGENHARIA", {"EMPRESA"})),
        Provedor("dspRegistroProblema", Tabela("OFI_REGISTRO_PROBLEMA", {"EMPRESA"}, "PROBLEMA"), kCliente),
        Provedor("dspVeiListaNegra", Tabela("VEI_LISTA_NEGRA", {"EMPRESA", "CHASSI"})),
        Provedor("dspContratoManut", "select * from OFI_CONTRATO_MANUTENCAO where EMPRESA = 0 and REVENDA = 0",
                 kChaveCliente, {"EMPRESA", "REVENDA", "CONTRATO"}),

        // Packing lists.
        Provedor("dspLayoutRomCapa", Tabela("OFI_LAYOUT_ROM_CAPA", {"EMPRESA", "REVENDA"}, "MODELO")),
        Provedor("dspLayoutRomCampo",
                 Tabela("OFI_LAYOUT_ROM_CAMPO", {"EMPRESA", "REVENDA", "MODELO"}, "LINHA, COLUNA")),
        Provedor("dspCampoRomaneio", "select * from OFI_CAMPO_ROMANEIO where CAMPO > '0' order by CAMPO"),

        // Checklists.
        Provedor("dspChecklistMecPassos", Tabela("MOB_CHECKLIST_MEC_PASSO", {"EMPRESA"})),
        Provedor("dspChecklistMecItens", Tabela("MOB_CHECKLIST_MEC_ITEM", {"EMPRESA", "PASSO"})),
        Provedor("dspCheckListCQ", "", kCliente, checklist),
        Provedor("dspCheckListCQMontadora", "", kCliente, checklist),
    };
    // Providers whose statement the client always supplies.
    for (const char* nome : {"dspAux", "dspAuxCCC", "dspAuxOficina", "dspAuxOficina2", "dspAuxOficina3",
                             "dspItensCheckIn", "dspSolicitacoes", "dspGrupo", "dspCategoriasCheckin"})
        p.push_back(Provedor(nome, "", kCliente));
    // The nine rows added last have neither statement nor keys, so their columns depend wholly on
    // what the client sends.
    return p;
}

std::vector<DataSetRow> DataSetsDeTrabalho() { return {{"sdsExecSQL", ""}, {"sdsConsultaLoc", ""}}; }

// The datasets have to be in place before this call, because Sds looks sdsServPadrao up by name.
// The handler captures nothing and works on the dataset it is given, so it holds no reference to
// modulo.
void InstalaHandlersProprios(TdmOficina2Server& modulo) {
    // Exactly the six columns of the standard-service row are written and
    // locate it; the joined descriptions carry no flag at all.
    modulo.Sds("sdsServPadrao").SetAfterOpen([](db::SQLDataSet& sds) {
        // Built at the first open and shared by later ones, which only read it. The comparison is
        // case sensitive, so the names have to match the field names exactly as the dataset
        // reports them.
        static const std::set<std::string> proprias{"EMPRESA", "REVENDA", "SERVICO", "TIPO_OS", "MECANICO", "VALOR"};
        for (std::size_t i = 0; i < sds.FieldCount(); ++i) {
            db::Field& f = sds.FieldByIndex(i);
            // The three flags are combined before the choice is made, as | binds tighter than ?:.
            // VALOR gets all three, so changing it from 80 to 90 looks for the row that still
            // holds 80 along with the other five old values. DES_RESUMIDA gets 0 and stays out of
            // both the update and its condition.
            f.SetProviderFlags(proprias.contains(f.Name()) ? db::pfInUpdate | db::pfInWhere | db::pfInKey : 0);
        }
    });
}

}  // namespace dms::oficina2
