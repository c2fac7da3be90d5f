// TdmConOficina2Server: receptions, budgets, payments, the mechanics'
// schedule and the sums of an order.
#include <string>
#include <vector>

#include "con_oficina_servers.h"

namespace dms {

using con_oficina::Aberto;
using con_oficina::DoCliente;
using con_oficina::Fixo;

namespace {

// The advisor's reception hours on weekdays or on Saturdays.
std::string HoraVendedor(const char* coluna) {
    // The column name is pasted straight after "V.", so it must be a bare column of FAT_VENDEDOR,
    // given as a constant and not as outside input. With HORARIO_RECEPCAO_SABADO the join ends in
    // "HR.HORARIO_RECEPCAO = V.HORARIO_RECEPCAO_SABADO where ...", so weekday and Saturday hours
    // come from the same table and differ only in the key that the advisor's row holds. The join
    // is an inner one: an advisor with null in that column yields no row at all, not a row of
    // nulls. The std::string around the first literal is needed because two char pointers cannot
    // be added.
    return std::string(
               "select HR.* from FAT_VENDEDOR V join OFI_HORARIO_RECEPCAO HR on HR.EMPRESA = V.EMPRESA and "
               "HR.REVENDA = V.REVENDA and HR.HORARIO_RECEPCAO = V.") +
           coluna + " where V.EMPRESA = :Empresa and V.REVENDA = :Revenda and V.VENDEDOR = :Vendedor";
}

// The requested parts or services of a reception's requests with a budget.
std::string Orcado(const char* tabela, const char* juncao, const char* colunas) {
    // The three arguments are SQL text, not values. The column list follows a comma, so it may not
    // be empty, or the select would end in ", from". The join text must be a whole clause that
    // refers to the lines as L; the spaces around it are supplied here. Because both callers pass
    // an inner join, a line whose stock item or service row is missing drops out. Requests without
    // a budget number are skipped, while lines of several budgets of one contact come back
    // together, ordered by request and line; S.NRO_ORCAMENTO is selected so that the reader can
    // tell them apart.
    return std::string("select L.*, S.NRO_ORCAMENTO, ") + colunas + " from OFI_SOLICITACAO S join " + tabela +
           " L on L.EMPRESA = S.EMPRESA and L.REVENDA = S.REVENDA and L.CONTATO = S.CONTATO and "
           "L.NRO_SOLICITACAO = S.NRO_SOLICITACAO " +
           juncao +
           " where S.EMPRESA = :Empresa and S.REVENDA = :Revenda and S.CONTATO = :Contato and "
           "S.NRO_ORCAMENTO is not null order by L.NRO_SOLICITACAO, L.NRO_LANCAMENTO";
}

// The total of a budget's requested parts or services.
std::string SomaSolicitada(const char* tabela) {
    // The budget number is read from the request and not from the line, hence the join. The
    // aggregate has no grouping, so exactly one row comes back, and TOTAL is null, not zero, when
    // the budget has no lines. A line with a null quantity or value adds nothing. Products are
    // summed unrounded, unlike in the order sum below: in exact decimals, two lines of 1.5 at
    // 3.335 give 10.005 here, while rounding each 5.0025 first would give 10.00. The same text
    // serves parts and services, so both tables must have the columns QUANTIDADE and VAL_UNITARIO.
    return std::string("select sum(L.QUANTIDADE * L.VAL_UNITARIO) as TOTAL from OFI_SOLICITACAO S join ") + tabela +
           " L on L.EMPRESA = S.EMPRESA and L.REVENDA = S.REVENDA and L.CONTATO = S.CONTATO and "
           "L.NRO_SOLICITACAO = S.NRO_SOLICITACAO where S.EMPRESA = :Empresa and S.REVENDA = :Revenda and "
           "S.CONTATO = :Contato and S.NRO_ORCAMENTO = :Nro_Orcamento";
}

// The parts total of an order's lines: quantity times unit value rounded to
// two decimals, less the discount reduced by the franchise discount.
constexpr const char* kSomaPecas =
    "select sum(round(PO.QUANTIDADE * PO.VAL_UNITARIO, 2) - (coalesce(PO.VAL_DESCONTO, 0) - "
    "coalesce(PO.VAL_DESCONTO_FRANQUIA, 0))) as TOTAL from OFI_PECA_OS PO ";

std::vector<ProviderRow> Provedores() {
    return {
        // Receptions and budgets.
        Fixo("dspConDetAtendimento",
             "select A.*, CO.DES_COR, M.DES_MODELO, V.NOME as NOME_VENDEDOR, PP.DES_POLITICA, D.DES_DEPARTAMENTO, "
             "CT.CLIENTE, CT.DTA_CONTATO from OFI_ATENDIMENTO A join CAC_CONTATO CT on CT.EMPRESA = A.EMPRESA and "
             "CT.REVENDA = A.REVENDA and CT.CONTATO = A.CONTATO left join OFI_FICHA_SEGUIMENTO F on "
             "F.CHASSI = A.CHASSI left join VEI_COR CO on CO.EMPRESA = F.EMPRESA and CO.COR = F.COR left join "
             "VEI_MODELO M on M.EMPRESA = A.EMPRESA and M.MODELO = A.MODELO left join FAT_VENDEDOR V on "
             "V.EMPRESA = A.EMPRESA and V.REVENDA = A.REVENDA and V.VENDEDOR = A.VENDEDOR left join "
             "OFI_POLITICA_PRECO PP on PP.EMPRESA = A.EMPRESA and PP.REVENDA = A.REVENDA and "
             "PP.POLITICA_PRECO = A.POLITICA_PRECO left join GER_DEPARTAMENTO D on D.EMPRESA = A.EMPRESA and "
             "D.REVENDA = A.REVENDA and D.DEPARTAMENTO = A.DEPARTAMENTO where A.EMPRESA = :Empresa and "
             "A.REVENDA = :Revenda and A.CONTATO = :Contato"),
        Fixo("dspConOrcamento",
             "select * from OFI_ORCAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and "
             "CONTATO = :Contato order by NRO_ORCAMENTO"),
        Fixo("dspConDetOrcamento",
             "select O.*, A.CHASSI, A.PLACA, CT.CLIENTE, C.NOME from OFI_ORCAMENTO O join OFI_ATENDIMENTO A on "
             "A.EMPRESA = O.EMPRESA and A.REVENDA = O.REVENDA and A.CONTATO = O.CONTATO join CAC_CONTATO CT on "
             "CT.EMPRESA = O.EMPRESA and CT.REVENDA = O.REVENDA and CT.CONTATO = O.CONTATO left join FAT_CLIENTE C "
             "on C.CLIENTE = CT.CLIENTE where O.EMPRESA = :Empresa and O.REVENDA = :Revenda and "
             "O.CONTATO = :Contato and O.NRO_ORCAMENTO = :Nro_Orcamento"),
        Fixo("dspConSolPorOrcamento",
             "select * from OFI_SOLICITACAO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato "
             "and NRO_ORCAMENTO = :Nro_Orcamento order by NRO_SOLICITACAO"),
        Fixo("dspConPecaOrcada",
             Orcado("OFI_PECA_SOLICITADA",
                    "join PEC_ITEM_ESTOQUE IE on IE.EMPRESA = L.EMPRESA and IE.ITEM_ESTOQUE = L.ITEM_ESTOQUE",
                    "IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE")),
        Fixo("dspConServicoOrcado",
             Orcado("OFI_SERVICO_SOLICITADO",
                    "join OFI_SERVICO SV on SV.EMPRESA = L.EMPRESA and SV.SERVICO = L.SERVICO", "SV.MAODEOBRA")),
        Fixo("dspSomaPecasSol", SomaSolicitada("OFI_PECA_SOLICITADA")),
        Fixo("dspSomaServicosSol", SomaSolicitada("OFI_SERVICO_SOLICITADO")),
        Fixo("dspConPecaPorContato",
             "select * from OFI_PECA_SOLICITADA where EMPRESA = :Empresa and "
             "REVENDA = :Revenda and CONTATO = :Contato order by NRO_SOLICITACAO, "
             "NRO_LANCAMENTO"),
        Fixo("dspConServPorContato",
             "select * from OFI_SERVICO_SOLICITADO where EMPRESA = :Empresa and "
             "REVENDA = :Revenda and CONTATO = :Contato order by NRO_SOLICITACAO, "
             "NRO_LANCAMENTO"),
        // The services and parts of a budget that the customer rejected.
        Fixo("dspConItensRejeitados",
             "select 'S' as TIPO, cast(S.MAODEOBRA as varchar(30)) as CODIGO, MO.DES_RESUMIDA as DESCRICAO, "
             "SR.QUANTIDADE from OFI_SERVICO_ORCAMENTO SR join OFI_SERVICO S on S.EMPRESA = SR.EMPRESA and "
             "S.SERVICO = SR.SERVICO left join OFI_MAODEOBRA MO on MO.EMPRESA = S.EMPRESA and "
             "MO.MAODEOBRA = S.MAODEOBRA where SR.EMPRESA = :Empresa and SR.REVENDA = :Revenda and "
             "SR.CONTATO = :Contato and SR.NRO_ORCAMENTO = :Orcamento "
             "union all "
             "select 'P', cast(IE.ITEM_ESTOQUE_PUB as varchar(30)), IE.DES_ITEM_ESTOQUE, PR.QUANTIDADE from "
             "OFI_PECA_ORCAMENTO PR join PEC_ITEM_ESTOQUE IE on IE.EMPRESA = PR.EMPRESA and "
             "IE.ITEM_ESTOQUE = PR.ITEM_ESTOQUE where PR.EMPRESA = :Empresa and PR.REVENDA = :Revenda and "
             "PR.CONTATO = :Contato and PR.NRO_ORCAMENTO = :Orcamento order by 1, 2"),
        Fixo("dspConPoliticaPreco", con_oficina::kPoliticaPreco),
        DoCliente("dspConRecall"),
        Aberto("dspConRecallVeic", "select * from OFI_RECALL_VEICULO order by EMPRESA, CAMPANHA, CHASSI"),

        // Payments.
        Fixo("dspConFormaPagamento", std::string(con_oficina::kFormaPagamento) + "and FP.CONTADOR = :Contador"),
        Fixo("dspConFPagamento", con_oficina::kFormaPagamento),
        Fixo("dspSomaPagamentos",
             "select sum(VALOR) as TOTAL, count(*) as QUANTIDADE from OFI_FORMA_PAGAMENTO where EMPRESA = :Empresa "
             "and REVENDA = :Revenda and CONTATO = :Contato and CONTADOR = :Contador"),
        Fixo("dspConFormaPagamentoD",
             "select AP.*, CP.DES_CONDICAO from GER_APROVACAO AP left join FAT_CONDICAO_PAGAMENTO CP on "
             "CP.EMPRESA = AP.EMPRESA and CP.CONDICAO = AP.CONDICAO where AP.EMPRESA = :Empresa and "
             "AP.REVENDA = :Revenda and AP.APROVACAO = :Aprovacao"),

        // Advisors' agenda.
        Fixo("dspConHoraVendedor", HoraVendedor("HORARIO_RECEPCAO")),
        Fixo("dspConHoraVendedorSabado", HoraVendedor("HORARIO_RECEPCAO_SABADO")),
        // Bookings of the advisor that are not cancelled (or cancelled as a
        // no-show), at the moment, within the span (start included, end
        // excluded) or begun before it and ending after its start.
        Fixo("dspConAgendaVendedor",
             "select * from OFI_ATENDIMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and "
             "VENDEDOR_AGENDADO = :Vendedor_Agendado and (SITUACAO <> 8 or SITUACAO_AGENDAMENTO = 'C') and "
             "(SITUACAO_AGENDAMENTO is null or SITUACAO_AGENDAMENTO = '' or SITUACAO_AGENDAMENTO = 'C') and "
             "(DTA_AGENDAMENTO = :Dta_Agendamento3 or (DTA_AGENDAMENTO >= :Dta_Agendamento1 and "
             "DTA_AGENDAMENTO < :Dta_Agendamento2) or (DTA_AGENDAMENTO < :Dta_Agendamento1 and "
             "DTA_TERMINO > :Dta_Agendamento1)) order by DTA_AGENDAMENTO"),
        Fixo("dspConAgendaPorPlaca",
             "select A.*, V.NOME as NOME_VENDEDOR, CT.CLIENTE from OFI_ATENDIMENTO A join CAC_CONTATO CT on "
             "CT.EMPRESA = A.EMPRESA and CT.REVENDA = A.REVENDA and CT.CONTATO = A.CONTATO left join FAT_VENDEDOR V "
             "on V.EMPRESA = A.EMPRESA and V.REVENDA = A.REVENDA and V.VENDEDOR = A.VENDEDOR_AGENDADO where "
             "A.EMPRESA = :Empresa and A.REVENDA = :Revenda and A.PLACA = :Placa and A.DTA_AGENDAMENTO between "
             ":Dta_Inicio and :Dta_Final order by A.DTA_AGENDAMENTO"),

        // Mechanics and their schedule.
        Fixo("dspConMecanicoPorEsp",
             "select EM.*, M.NOME, M.HORARIO_OFICINA, H.INICIO_TURNO1, H.FINAL_TURNO1, H.INICIO_TURNO2, "
             "H.FINAL_TURNO2, H.INICIO_INTERVALO1, H.FINAL_INTERVALO1, H.INICIO_INTERVALO2, H.FINAL_INTERVALO2 from "
             "OFI_ESPECIALIDADE_MECANICO EM join OFI_MECANICO M on M.EMPRESA = EM.EMPRESA and M.REVENDA = EM.REVENDA "
             "and M.MECANICO = EM.MECANICO left join OFI_HORARIO_MECANICO H on H.EMPRESA = M.EMPRESA and "
             "H.REVENDA = M.REVENDA and H.HORARIO_OFICINA = M.HORARIO_OFICINA where EM.EMPRESA = :Empresa and "
             "EM.REVENDA = :Revenda and EM.ESPECIALIDADE = :Especialidade order by EM.NOTA desc, M.NOME"),
        Fixo("dspConHoraMecanico",
             "select * from OFI_HORARIO_MECANICO where EMPRESA = :Empresa and "
             "REVENDA = :Revenda and HORARIO_OFICINA = :Horario_Oficina"),
        Fixo("dspConMecPorUsuario", "select * from OFI_MECANICO where USUARIO = :Usuario"),
        Fixo("dspConEspecialidade",
             "select * from OFI_ESPECIALIDADE where EMPRESA = :Empresa and "
             "REVENDA = :Revenda and ESPECIALIDADE = :Especialidade"),
        Fixo("dspConCalendario",
             "select * from GER_CALENDARIO where EMPRESA = :Empresa and REVENDA = :Revenda and "
             "DTA_CALENDARIO = :Dta_Calendario"),
        Fixo("dspConAgendaMecanico", std::string(con_oficina::kProgramacaoMecanico) +
                                         "and DTA_INICIO_SERVICO <= :Dta_Servico and DTA_FINAL_SERVICO >= "
                                         ":Dta_Servico order by DTA_INICIO_SERVICO"),
        // Rows that start strictly inside the first span or end strictly
        // inside the second.
        Fixo("dspConTempoLivreMec",
             std::string(con_oficina::kProgramacaoMecanico) +
                 "and ((DTA_INICIO_SERVICO > :Dta_Inicio_Servico1 and DTA_INICIO_SERVICO < :Dta_Final_Servico1) or "
                 "(DTA_FINAL_SERVICO > :Dta_Inicio_Servico2 and DTA_FINAL_SERVICO < :Dta_Final_Servico2)) "
                 "order by DTA_INICIO_SERVICO"),
        Fixo("dspSelServRealocados", std::string(con_oficina::kProgramacaoMecanico) +
                                         "and DTA_INICIO_SERVICO >= :Data_Agenda order by DTA_INICIO_SERVICO"),
        Aberto(
            "dspConServicoAgenda",
            "select P.*, SO.SERVICO, S.MAODEOBRA, MO.DES_RESUMIDA from OFI_PROGRAMACAO_OFICINA P join OFI_SERVICO_OS "
            "SO on SO.EMPRESA = P.EMPRESA and SO.REVENDA = P.REVENDA and SO.NRO_OS = P.NRO_OS and "
            "SO.NRO_LANCAMENTO = P.NRO_LANCAMENTO_OS join OFI_SERVICO S on S.EMPRESA = SO.EMPRESA and "
            "S.SERVICO = SO.SERVICO left join OFI_MAODEOBRA MO on MO.EMPRESA = S.EMPRESA and "
            "MO.MAODEOBRA = S.MAODEOBRA where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and "
            "P.MECANICO = :Mecanico order by P.DTA_INICIO_SERVICO"),
        Fixo("dspConTipoServico",
             "select * from OFI_TIPO_SERVICO where EMPRESA = :Empresa and REVENDA = :Revenda "
             "and PRODUTIVO = 'S' order by TIPO_SERVICO"),

        // Orders, their lines and sums.
        Fixo("dspConOSPorContato",
             "select * from OFI_ORDEM_SERVICO where EMPRESA = :Empresa and "
             "REVENDA = :Revenda and CONTATO = :Contato order by NRO_OS"),
        Fixo("dspConServicoOS",
             "select SO.*, S.MAODEOBRA, MO.DES_RESUMIDA, TS.TIPO_SERVICO_OS, (select sum(C.HORA_REAL) from OFI_CDT C "
             "where C.EMPRESA = SO.EMPRESA and C.REVENDA = SO.REVENDA and C.NRO_OS = SO.NRO_OS and "
             "C.NRO_LANCAMENTO = SO.NRO_LANCAMENTO) as TOTAL_HORAS from OFI_SERVICO_OS SO join OFI_SERVICO S on "
             "S.EMPRESA = SO.EMPRESA and S.SERVICO = SO.SERVICO left join OFI_MAODEOBRA MO on "
             "MO.EMPRESA = S.EMPRESA and MO.MAODEOBRA = S.MAODEOBRA left join OFI_TIPO_SERVICO TS on "
             "TS.EMPRESA = SO.EMPRESA and TS.REVENDA = SO.REVENDA and TS.TIPO_SERVICO = SO.TIPO_SERVICO where "
             "SO.EMPRESA = :Empresa and SO.REVENDA = :Revenda and SO.NRO_OS = :Nro_OS order by SO.NRO_LANCAMENTO"),
        Fixo("dspConServicoOSAberto",
             "select SO.*, S.MAODEOBRA, MO.DES_RESUMIDA from OFI_SERVICO_OS SO join OFI_SERVICO S on "
             "S.EMPRESA = SO.EMPRESA and S.SERVICO = SO.SERVICO left join OFI_MAODEOBRA MO on "
             "MO.EMPRESA = S.EMPRESA and MO.MAODEOBRA = S.MAODEOBRA where SO.EMPRESA = :Empresa and "
             "SO.REVENDA = :Revenda and SO.NRO_OS = :Nro_OS and SO.SITUACAO = 'O' order by SO.NRO_LANCAMENTO"),
        Fixo("dspConPecaOS",
             "select PO.*, IE.ITEM_ESTOQUE_PUB, IE.DES_ITEM_ESTOQUE, TS.TIPO_SERVICO_OS from OFI_PECA_OS PO join "
             "PEC_ITEM_ESTOQUE IE on IE.EMPRESA = PO.EMPRESA and IE.ITEM_ESTOQUE = PO.ITEM_ESTOQUE left join "
             "OFI_TIPO_SERVICO TS on TS.EMPRESA = PO.EMPRESA and TS.REVENDA = PO.REVENDA and "
             "TS.TIPO_SERVICO = PO.TIPO_SERVICO where PO.EMPRESA = :Empresa and PO.REVENDA = :Revenda and "
             "PO.NRO_OS = :Nro_OS order by PO.NRO_LANCAMENTO"),
        Fixo("dspConPecaPorOS",
             "select * from OFI_PECA_OS where EMPRESA = :Empresa and REVENDA = :Revenda and "
             "NRO_OS = :Nro_OS and ITEM_ESTOQUE = :Item_Estoque"),
        Fixo("dspConPeca", "select * from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and ITEM_ESTOQUE = :Item_Estoque"),
        Fixo("dspConServico",
             "select S.*, MO.DES_MAODEOBRA, MO.DES_RESUMIDA from OFI_SERVICO S left join OFI_MAODEOBRA MO on "
             "MO.EMPRESA = S.EMPRESA and MO.MAODEOBRA = S.MAODEOBRA where S.EMPRESA = :Empresa and "
             "S.SERVICO = :Servico"),
        Fixo("dspSomaPecasOS",
             std::string(kSomaPecas) + "where PO.EMPRESA = :Empresa and PO.REVENDA = :Revenda and PO.NRO_OS = :Nro_OS"),
        Fixo("dspSomaPecasOSTipo",
             std::string(kSomaPecas) +
                 "join OFI_SOLICITACAO S on S.EMPRESA = PO.EMPRESA and S.REVENDA = PO.REVENDA and "
                 "S.CONTATO = PO.CONTATO and S.NRO_SOLICITACAO = PO.NRO_SOLICITACAO where PO.EMPRESA = :Empresa and "
                 "PO.REVENDA = :Revenda and PO.NRO_OS = :Nro_OS and S.TIPO_SERVICO_OS = :TIPO_SERVICO"),
        Fixo("dspSomaServicosOS",
             "select SO.QUANTIDADE, SO.VAL_SERVICO, coalesce(SO.VAL_DESCONTO, 0) - coalesce(SO.VAL_DESCONTO_FRANQUIA, "
             "0) as VAL_DESCONTO, TS.TIPO_SERVICO_OS from OFI_SERVICO_OS SO left join OFI_TIPO_SERVICO TS on "
             "TS.EMPRESA = SO.EMPRESA and TS.REVENDA = SO.REVENDA and TS.TIPO_SERVICO = SO.TIPO_SERVICO where "
             "SO.EMPRESA = :Empresa and SO.REVENDA = :Revenda and SO.NRO_OS = :Nro_OS"),
        // Odometer, last order and per-type states of the vehicle's orders;
        // the first leaves cancelled orders out, the second the current one.
        Fixo("dspConKMPorOS",
             "select max(OS.NRO_VIRADA) as NRO_VIRADA, max(OS.KILOMETRAGEM) as KILOMETRAGEM, max(OS.NRO_OS) as "
             "NRO_OS, max(OS.DTA_EMISSAO) as DTA_EMISSAO, max(OS.SERVICO_EXTERNO) as SERVICO_EXTERNO, "
             "max(OS.SERVICO_INTERNO) as SERVICO_INTERNO, max(OS.SERVICO_GARANTIA) as SERVICO_GARANTIA, "
             "max(OS.SERVICO_REVISAO) as SERVICO_REVISAO from OFI_ATENDIMENTO A join OFI_ORDEM_SERVICO OS on "
             "OS.EMPRESA = A.EMPRESA and OS.REVENDA = A.REVENDA and OS.CONTATO = A.CONTATO where "
             "A.EMPRESA = :Empresa and A.REVENDA = :Revenda and A.CHASSI = :Chassi and OS.SITUACAO_OS <> '7'"),
        Fixo("dspConKMPorOS2",
             "select max(OS.NRO_VIRADA) as NRO_VIRADA, max(OS.KILOMETRAGEM) as KILOMETRAGEM, max(OS.NRO_OS) as "
             "NRO_OS from OFI_ATENDIMENTO A join OFI_ORDEM_SERVICO OS on OS.EMPRESA = A.EMPRESA and "
             "OS.REVENDA = A.REVENDA and OS.CONTATO = A.CONTATO where A.EMPRESA = :Empresa and "
             "A.REVENDA = :Revenda and A.CHASSI = :Chassi and OS.NRO_OS <> :Nro_OS_Atual"),

        // Registries.
        Fixo("dspConRegistroProblema",
             "select * from OFI_REGISTRO_PROBLEMA where EMPRESA = :Empresa and LOCALIZACAO = :Localizacao and "
             "MODELO_SERVICO = :Modelo_Servico and PROBLEMA = :Problema"),
        Fixo("dspConModeloServico",
             "select * from OFI_MODELO_SERVICO where EMPRESA = :Empresa and MODELO_SERVICO = :Modelo_Servico"),
    };
}

}  // namespace

// Joins the class name, a second name string and the rows from Provedores into one description
// through the shared helper Descricao. A new query therefore needs only a new row in Provedores;
// nothing here has to change. The result is a const reference, so callers share one object and
// cannot alter it through this access.
const ModuleDescription& TdmConOficina2Server::Description() {
    // A function-local static is built on the first call and kept until the program ends, so the
    // long SQL texts are assembled once and not on each request. The language makes this first
    // initialisation happen once even when several threads arrive together: the others wait for
    // it. If building throws, for instance for lack of memory, the object counts as not built and
    // the next call tries again. Building on first use also avoids depending on the order in which
    // globals of other source files, such as shared SQL texts, are initialised.
    static const ModuleDescription description =
        con_oficina::Descricao("TdmConOficina2Server", "DSServerClassDMConOficina2", Provedores());
    // Returning a reference is sound only because the object is static; with a plain local
    // variable it would dangle as soon as the function returned. Each later call skips the
    // building and gives the same address.
    return description;
}

// Defaulted here and not in the class body, so the constructor is generated in this source file.
// It runs no statements of its own: bases and members get just their default initialisation or the
// initialisers given in the class. The queries are not touched by it, since they are built when
// Description is first called and not once per instance.
TdmConOficina2Server::TdmConOficina2Server() = default;

}  // namespace dms
