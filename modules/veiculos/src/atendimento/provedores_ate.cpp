/*
 * Builds the tables that describe the data providers and datasets of the sales attendance module:
 * each provider's name, statement, option flags and key columns. Small helpers fill the common
 * shapes of a row, and shared constants hold the statements and keys that several providers use.
 * ProvedoresAtendimento lists the providers with fixed statements first, then appends those that
 * run the client's statement; DataSetsAtendimento gives the plain datasets. Nothing here touches
 * the database, and every call returns a fresh list.
 */
#include "provedores_ate.h"

#include <string>
#include <utility>

namespace dms::veiculos {

namespace {

using Colunas = std::vector<std::string>;

// A record changed by its key: fixed statement, located by the key alone.
ProviderRow Registro(const char* provedor, std::string sql, Colunas chaves, unsigned extra = 0) {
    // The key columns must pick out a single record, since changes are located by them alone.
    // extra is added to kWhereKeyOnly and cannot take it away; a row that needs other flags is
    // written as a ProviderRow directly, as dspMensagem is.
    return ProviderRow{provedor, "", std::move(sql), kWhereKeyOnly | extra, std::move(chaves)};
}

// A fixed statement with the platform's default flags.
ProviderRow Consulta(const char* provedor, std::string sql, unsigned opcoes = kWhereKeyOnly) {
    // opcoes replaces the default instead of adding to it: passing kClientStatement alone drops
    // kWhereKeyOnly, which is why some rows below repeat both. No key columns are given.
    return ProviderRow{provedor, "", std::move(sql), opcoes};
}

// The client's own statement.
ProviderRow DoCliente(const char* provedor, unsigned extra = 0) {
    return ProviderRow{provedor, "", "", kClientStatement | kWhereKeyOnly | extra};
}

// These lists are built when the program starts, so ProvedoresAtendimento must not be called from
// the initialisation of a global object in another source file, which could run before them.
const Colunas kChaveProposta{"EMPRESA", "REVENDA", "PROPOSTA"};
const Colunas kChaveNegociacao{"EMPRESA", "REVENDA", "PROPOSTA", "NEGOCIACAO"};
// Also the key of dspModalidadeNeg, whose records are numbered by SEQUENCIA within a negotiation
// in the same way.
const Colunas kChaveRetorno{"EMPRESA", "REVENDA", "PROPOSTA", "NEGOCIACAO", "SEQUENCIA"};
const Colunas kChavePagamento{"EMPRESA", "REVENDA", "PROPOSTA", "NEGOCIACAO", "NUMERO_PAGAMENTO"};
const Colunas kChaveMensagem{"DTA_MENSAGEM", "USUARIO_ORIGEM", "USUARIO_DESTINO"};

// Selects all the negotiations of a proposal and is left without an order, which dspNegociacao
// appends.
const char* const kNegociacao =
    "select * from VEI_NEGOCIACAO where EMPRESA = :Empresa and REVENDA = :Revenda and PROPOSTA = :Proposta";
// Must end in its where clause: dspPagamento appends an order to it, while dspGravaPagto appends
// one more condition to reach a single payment. An order by placed here would break the second
// statement.
const char* const kPagamentos =
    "select * from VEI_PAGAMENTO where EMPRESA = :Empresa and REVENDA = :Revenda and PROPOSTA = :Proposta and "
    "NEGOCIACAO = :Negociacao";
// Serves both dspRetorno and dspCortesiaNeg, which differ only in the Tipo_Retorno bound by the
// caller. That column is not in kChaveRetorno, so locating a change by the key relies on SEQUENCIA
// not repeating between types within one negotiation.
const char* const kRetornos =
    "select * from VEI_RETORNO where EMPRESA = :Empresa and REVENDA = :Revenda and PROPOSTA = :Proposta and "
    "NEGOCIACAO = :Negociacao and TIPO_RETORNO = :Tipo_Retorno order by SEQUENCIA";
// Shared by dspContaFI and dspContaFIInterna; the type filters the list, but a record is located
// by EMPRESA and CONTA only.
const char* const kContasFI =
    "select * from VEI_CONTA_FI where EMPRESA = :Empresa and TIPO_RETORNO = :Tipo_Retorno order by DES_CONTA";

}  // namespace

std::vector<ProviderRow> ProvedoresAtendimento() {
    // Statements with "where 1 = 0" yield the table's columns and no rows. In dspNegociacao1,
    // VAL_PCC is computed and is no column of the table: amounts of 6.50, 30.00 and 10.00, the
    // last being VAL_CSLL, give 46.50, while a VAL_CSLL of zero or null gives 0 whatever the other
    // two hold.
    std::vector<ProviderRow> p{
        // The proposal and what hangs from it.
        Registro("dspProposta",
                 "select * from VEI_PROPOSTA where EMPRESA = :Empresa and REVENDA = :Revenda and PROPOSTA = :Proposta",
                 kChaveProposta),
        Registro("dspPropostaVeiculo",
                 "select * from VEI_PROPOSTA_VEICULO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "PROPOSTA = :Proposta",
                 kChaveProposta),
        Registro("dspPropostaOpcVei",
                 "select * from VEI_PROPOSTA_OPC_VEIC where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "PROPOSTA = :Proposta order by MODELO, OPCIONAL",
                 {"EMPRESA", "REVENDA", "PROPOSTA", "MODELO", "OPCIONAL"}),
        Registro("dspAvaliacaoProposta",
                 "select * from VEI_AVALIACAO_PROPOSTA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "PROPOSTA = :Proposta order by AVALIACAO",
                 {"EMPRESA", "REVENDA", "PROPOSTA", "AVALIACAO"}),
        Registro("dspNegociacao", std::string(kNegociacao) + " order by NEGOCIACAO", kChaveNegociacao),
        // VAL_PCC: the three withheld amounts when CSLL was withheld.
        Registro("dspNegociacao1",
                 "select N.*, case when N.VAL_CSLL > 0 then coalesce(N.VAL_PIS_SUBST_TRIBUTARIA, 0) + "
                 "coalesce(N.VAL_COFINS_SUBST_TRIBUTA, 0) + coalesce(N.VAL_CSLL, 0) else 0 end as VAL_PCC "
                 "from VEI_NEGOCIACAO N where N.EMPRESA = :Empresa and N.REVENDA = :Revenda and "
                 "N.PROPOSTA = :Proposta and N.NEGOCIACAO = :Negociacao",
                 kChaveNegociacao),
        Registro("dspPagamento", std::string(kPagamentos) + " order by NUMERO_PAGAMENTO", kChavePagamento),
        Registro("dspGravaPagto", std::string(kPagamentos) + " and NUMERO_PAGAMENTO = :Numero_Pagamento",
                 kChavePagamento),
        Registro("dspAcessorioNeg",
                 "select * from VEI_ACESSORIO_NEGOCIACAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "PROPOSTA = :Proposta and NEGOCIACAO = :Negociacao order by ACESSORIO",
                 {"EMPRESA", "REVENDA", "PROPOSTA", "NEGOCIACAO", "ACESSORIO"}),
        Registro("dspRetorno", kRetornos, kChaveRetorno),
        Registro("dspCortesiaNeg", kRetornos, kChaveRetorno),
        Registro("dspModalidadeNeg",
                 "select * from VEI_MODALIDADE_NEGOCIACAO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "PROPOSTA = :Proposta and NEGOCIACAO = :Negociacao order by SEQUENCIA",
                 kChaveRetorno),
        // Vehicles, models, records, customers, contacts, orders.
        Registro("dspVeiculo", "select * from VEI_VEICULO where EMPRESA = :Empresa and VEICULO = :Veiculo",
                 {"EMPRESA", "VEICULO"}),
        Registro("dspBolsa", "select * from VEI_BOLSA_VEICULO where EMPRESA = :Empresa and PLACA = :Placa",
                 {"EMPRESA", "PLACA"}),
        Registro("dspModelo", "select * from VEI_MODELO where EMPRESA = :Empresa and MODELO = :Modelo",
                 {"EMPRESA", "MODELO"}),
        Registro("dspFicha", "select * from OFI_FICHA_SEGUIMENTO where CHASSI = :Chassi", {"CHASSI"}),
        Registro("dspCliente", "select * from FAT_CLIENTE where CLIENTE = :Cliente", {"CLIENTE"}),
        Registro("dspContato",
                 "select * from CAC_CONTATO where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato",
                 {"EMPRESA", "REVENDA", "CONTATO"}),
        Registro("dspPedido", "select * from VEI_PEDIDO where EMPRESA = :Empresa and PEDIDO = :Pedido",
                 {"EMPRESA", "PEDIDO"}),
        Registro("dspPedidoOpc",
                 "select * from VEI_PEDIDO_OPCIONAL where EMPRESA = :Empresa and PEDIDO = :Pedido and "
                 "MODELO = :Modelo order by OPCIONAL",
                 {"EMPRESA", "PEDIDO", "MODELO", "OPCIONAL"}),
        Registro("dspAgenda",
                 "select * from VEI_AGENDA_ENTREGA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "USUARIO = :Usuario and DTA_ENTREGA_PREVISTA = :Dta_Entrega_Prevista",
                 {"EMPRESA", "REVENDA", "USUARIO", "DTA_ENTREGA_PREVISTA"}),
        Registro("dspGravaFormula",
                 "select * from VEI_FORMULA_CUSTEIO where EMPRESA = :Empresa and FORMULA = :Formula",
                 {"EMPRESA", "FORMULA"}),
        Registro("dspGravaLinha",
                 "select * from VEI_FORMULA_LINHA where EMPRESA = :Empresa and FORMULA = :Formula and "
                 "LINHA_FORMULA = :Linha_Formula",
                 {"EMPRESA", "FORMULA", "LINHA_FORMULA"}),
        Registro("dspContaFI", kContasFI, {"EMPRESA", "CONTA"}),
        Registro("dspContaFIInterna", kContasFI, {"EMPRESA", "CONTA"}),
        Registro("dspMensProposta", "select * from VEI_MENSAGEM_PROPOSTA where 1 = 0",
                 {"EMPRESA", "REVENDA", "PROPOSTA", "DTA_MENSAGEM", "USUARIO_ORIGEM", "USUARIO_DESTINO"}),
        // Changes applied by the columns that changed (set in the module's
        // constructor); its keys are marked all the same.
        ProviderRow{"dspMensagem", "", "select * from GER_MENSAGEM where 1 = 0", kProviderDefault, kChaveMensagem},
        // The client's vehicles, keys marked when its statement has them.
        ProviderRow{"dspVeiculoRec", "", "", kClientStatement | kQuotedNames | kWhereKeyOnly, {"EMPRESA", "VEICULO"}},

        // Where-key-only without key marking.
        Consulta("dspConProposta", "select * from VEI_PROPOSTA where 1 = 0", kClientStatement | kWhereKeyOnly),
        Consulta("dspConModelo", "select * from VEI_MODELO where EMPRESA = :Empresa order by DES_MODELO",
                 kClientStatement | kWhereKeyOnly),
        Consulta("dspTransportador", "select * from FAT_CLIENTE where CLIENTE = :Cliente"),

        // Fixed lookups.
        Consulta("dspConVendedor",
                 "select * from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda order by VENDEDOR",
                 kProviderDefault),
        Consulta("dspConDepartamento", "select * from GER_DEPARTAMENTO order by DEPARTAMENTO", kProviderDefault),
        Consulta("dspVendedor",
                 "select * from FAT_VENDEDOR where EMPRESA = :Empresa and REVENDA = :Revenda and VENDEDOR = :Vendedor",
                 kProviderDefault),
        Consulta("dspUsuario", "select * from GER_USUARIO where USUARIO = :Usuario", kProviderDefault),
        Consulta("dspConUsuario", "select * from GER_USUARIO where USUARIO = :Usuario", kProviderDefault),
        Consulta("dspConCliente", "select * from FAT_CLIENTE where CLIENTE = :Cliente", kProviderDefault),
        Consulta("dspConParametro", "select * from VEI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                 kProviderDefault),
        Consulta("dspCor", "select * from VEI_COR where EMPRESA = :Empresa and COR = :Cor", kProviderDefault),
        Consulta("dspTabFORPAG", "select * from REN_TABELA_INTERNA where IDENTIF = 'FORPAG'", kProviderDefault),
        Consulta("dspVeiParametro", "select * from VEI_PARAMETRO where EMPRESA = :Empresa and REVENDA = :Revenda",
                 kClientStatement),
        Consulta("dspMovtoCapa",
                 "select * from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "NUMERO_NOTA_FISCAL = :Numero_Nota_Fiscal and SERIE_NOTA_FISCAL = :Serie_Nota_Fiscal and "
                 "TIPO_TRANSACAO = :Tipo_Transacao and CONTADOR = :Contador",
                 kClientStatement),
        Consulta("dspConNegociacao", "select * from VEI_NEGOCIACAO where 1 = 0", kClientStatement),
        Consulta("dspConsulta", "select * from VEI_PROPOSTA where 1 = 0", kClientStatement),
    };
    // These run whatever statement the client sends, so they have no key columns and no
    // kWhereKeyOnly. A provider whose changes must be located by key belongs in the list above, as
    // dspVeiculoRec does.
    for (const char* nome : {"dspConOpcional", "dspConOpcional1", "dspConBolsa", "dspConOpcionalBolsa",
                             "dspConVeiculo", "dspConVeiculo2", "dspConFicha", "dspConAvaliacaoProposta",
                             "dspConTaxa", "dspConAgendaEnt", "dspConAgendaVendedor", "dspAuxiliar", "dspConPedido",
                             "dspConAcessorioNeg", "dspFinanceira"}) {
        p.push_back(ProviderRow{nome, "", "", kClientStatement});
    }
    // Kept apart from the loop above only because they also need kQuotedNames.
    for (const char* nome : {"dspConVendedorAux", "dspNumerador"}) {
        p.push_back(ProviderRow{nome, "", "", kClientStatement | kQuotedNames});
    }
    return p;
}

// Datasets are listed separately from providers: each is given a name and a text, with no flags or
// key columns.
std::vector<DataSetRow> DataSetsAtendimento() {
    return {{"sdsConsultaLoc", ""}, {"sdsConAgendaLoc", ""}, {"sdsConVeiculoLoc", ""},
            {"sdsConPropostaLoc", ""}};
}

}  // namespace dms::veiculos
