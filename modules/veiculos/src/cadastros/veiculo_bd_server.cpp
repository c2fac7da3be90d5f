/*
 * Publishes the editable vehicle registries, the finance returns with their accounts, and the two
 * Ford export queues, plus one call that numbers a new return. Small helpers assemble the SQL text
 * and Provedores puts it into rows, which Description builds once and shares. Most rows go through
 * Registro, which demands their key columns; the export queries and general-purpose rows are
 * written out directly. Before a dataset opens, sdsPadraoBeforeOpen passes it through the module's
 * shared adaptation with the session's database and branch.
 */
#include "dms/veiculo_bd_server.h"

#include <string>
#include <utility>
#include <vector>

#include "../adaptacao.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"

namespace dms {

namespace {

using Colunas = std::vector<std::string>;

// A registry of this module: updates by key, and a key column the opened
// dataset lacks fails the open.
ProviderRow Registro(const char* provedor, std::string sql, Colunas chaves, unsigned extra = 0,
                     Colunas exibidas = {}) {
    // The extra options are added to kWhereKeyOnly and cannot remove it. The text and lists arrive
    // by value and are moved on, so a shared key constant is copied for each row and stays intact.
    // Columns in exibidas are for display, such as NOME in dspFinanceira, which comes from the
    // joined FAT_CLIENTE and not from the table being updated.
    return ProviderRow{provedor, "", std::move(sql), kWhereKeyOnly | extra, std::move(chaves), std::move(exibidas),
                       MissingKey::Refuse};
}

// The statement for the returns already fixes the first four columns, so SEQUENCIA is what tells
// one return of a negotiation from another. These lists are globals with run-time construction:
// Description must not be called before they are initialised.
const Colunas kChaveRetorno{"EMPRESA", "REVENDA", "PROPOSTA", "NEGOCIACAO", "SEQUENCIA"};
// Income and expense providers read the same table, so TIPO_LCTO has to be in the key. Without it,
// an update to account 10 of type C would also hit account 10 of type D in the same return.
const Colunas kChaveConta{"EMPRESA", "REVENDA", "PROPOSTA", "NEGOCIACAO", "SEQUENCIA", "CONTA", "TIPO_LCTO"};
// Identifies one action of a contact. The two dspContatoFord rows use it as well, so a statement
// the client sends for them must return all four columns or the open fails.
const Colunas kChaveFord{"EMPRESA", "REVENDA", "CONTATO", "PROVIDENCIA"};

// The type becomes part of the SQL text and is not a parameter, so it must be a plain code without
// quotes, like the C and D passed here. ContasDoRetorno("C") ends in TIPO_LCTO = 'C' order by
// CONTA. Wrapping the first literal in std::string is what makes the additions join text.
std::string ContasDoRetorno(const char* tipo) {
    return std::string("select * from VEI_RETORNO_CONTA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                       "PROPOSTA = :Proposta and NEGOCIACAO = :Negociacao and SEQUENCIA = :Sequencia and "
                       "TIPO_LCTO = '") +
           tipo + "' order by CONTA";
}

// The customer's person type as the Ford exports code it: "1"/"2" and "F"/"J"
// (a foreigner, "O", counts as a person).
const char* const kFisJur =
    "case when C.FISJUR in ('F', 'O') then '1' when C.FISJUR = 'J' then '2' end as FISJUR, "
    "case when C.FISJUR in ('F', 'O') then 'F' when C.FISJUR = 'J' then 'J' end as FISJUR_FJ, ";

// The Ford code of the salesperson who is the user the action, or else the
// contact, was forwarded to.
const char* const kVendedorEncaminhado =
    "(select first 1 VU.VENDEDOR_FORDFACIL from FAT_VENDEDOR VU where VU.EMPRESA = CC.EMPRESA and "
    "VU.USUARIO = coalesce(CP.USUARIO_ENCAMINHADO, CC.USUARIO_ENCAMINHADO) and VU.VENDEDOR_FORDFACIL is not null)";

// The contact and action of a Ford queue row, its customer and the vehicle's
// sale invoice.
std::string JuncoesFord(const char* fila) {
    // The argument is the alias of the queue table, FF or FS, and not its name. The result begins
    // with a space so that it can follow the alias directly. It defines the aliases CC, CP, C, PF,
    // PJ, V and NF; kFisJur relies on C, and kVendedorEncaminhado on CC and CP, so both work only
    // in a query that includes these joins.
    const std::string f(fila);
    // Left joins keep the queue row even when its contact, action, customer or vehicle is absent;
    // the columns are then null and the callers' coalesce expressions choose a substitute. The
    // order matters, because the customer is reached through CC and the invoice through V. The
    // invoice is matched on all six parts stored in the vehicle, whose company and branch may
    // differ from those of the queue row.
    return " left join CAC_CONTATO CC on CC.EMPRESA = " + f + ".EMPRESA and CC.REVENDA = " + f +
           ".REVENDA and CC.CONTATO = " + f +
           ".CONTATO"
           " left join CAC_PROVIDENCIA CP on CP.EMPRESA = " +
           f + ".EMPRESA and CP.REVENDA = " + f + ".REVENDA and CP.CONTATO = " + f + ".CONTATO and CP.PROVIDENCIA = " +
           f +
           ".PROVIDENCIA"
           " left join FAT_CLIENTE C on C.CLIENTE = CC.CLIENTE"
           " left join FAT_PESSOA_FISICA PF on PF.CLIENTE = C.CLIENTE"
           " left join FAT_PESSOA_JURIDICA PJ on PJ.CLIENTE = C.CLIENTE"
           " left join VEI_VEICULO V on V.EMPRESA = " +
           f + ".EMPRESA and V.VEICULO = " + f +
           ".VEICULO"
           " left join FAT_MOVIMENTO_CAPA NF on NF.EMPRESA = V.EMPRESA_NFSAIDA and NF.REVENDA = V.REVENDA_NFSAIDA and "
           "NF.NUMERO_NOTA_FISCAL = V.NUMERO_NOTA_NFSAIDA and NF.SERIE_NOTA_FISCAL = V.SERIE_NOTA_FISCAL_NFSAIDA and "
           "NF.TIPO_TRANSACAO = V.TIPO_TRANSACAO_NFSAIDA and NF.CONTADOR = V.CONTADOR_NFSAIDA";
}

// One Ford Facil action with everything its export needs.
std::string ConFordFacil() {
    // The salesperson's code comes from the proposal first and then from the forwarded user. That
    // second step picks one user before looking for a code: if the action names user 7 and the
    // contact user 12, only 7 is tried, even when 7 has no code. The nullif lets an empty
    // IDENTIDADE give way to the state registration. Only the final negotiation is joined and its
    // payments summed, so VAL_PEDIDO is null, not 0, when there are none. An ESTADO_CIVIL outside
    // 1 to 9 also gives null.
    return std::string(
               "select FF.EMPRESA, FF.REVENDA, FF.CONTATO, FF.PROVIDENCIA, FF.TIPO_REMESSA, FF.VEICULO, "
               "CC.ATIVIDADE_FORD, CC.CONTATO_FORD, CC.DTA_CONTATO, CC.SITUACAO, CC.ORIGEM, CC.PROSPECTADO, "
               "C.CLIENTE, C.CLIENTE_FORD, C.TIPOCLI, C.NOME, C.E_MAIL_CASA, C.LOGRADOURO_ENTREGA, C.NUMERO_ENTREGA, "
               "C.COMPLEMENTO_ENTREGA, C.BAIRRO_ENTREGA, C.MUNICIPIO_ENTREGA, C.UF_ENTREGA, C.CEP_ENTREGA, "
               "C.DDD_TELEFONE, C.TELEFONE, C.RAMAL, ") +
           kFisJur +
           "PF.CPF, PF.SEXO, PF.DTA_NASCIMENTO, PF.OCUPACAO, PF.FORMACAO_ACADEMICA, PF.DDD_COMERCIAL, "
           "PF.TELEFONE_COMERCIAL, "
           "case when PF.ESTADO_CIVIL = 1 then 'S' when PF.ESTADO_CIVIL in (2, 3, 4) then 'C' "
           "when PF.ESTADO_CIVIL = 5 then 'V' when PF.ESTADO_CIVIL in (6, 7) then 'D' when PF.ESTADO_CIVIL = 8 "
           "then 'E' when PF.ESTADO_CIVIL = 9 then 'N' end as ESTADO_CIVIL, "
           "PJ.CGC, PJ.DTA_FUNDACAO, coalesce(nullif(PF.IDENTIDADE, ''), PJ.INSCRICAO_ESTADUAL) as ID_INSCEST, "
           "I.INTERESSE, I.MODELO, I.APRESENTADO_NU, I.TESTE_DRIVE_NU, "
           "P.PROPOSTA, P.NEGOCIACAO_FINAL, P.DTA_EMISSAO, P.PEDIDO_FORD, P.VENDEDOR, P.OBSERVACAO, "
           "N.VAL_FINANCIADO, N.QTD_PARCELAS, N.TAXA_RETORNO, N.VAL_PARCELAS, N.FATOR_PARCELA, FI.COD_FORDFACIL, "
           "coalesce((select first 1 VP.VENDEDOR_FORDFACIL from FAT_VENDEDOR VP where VP.EMPRESA = P.EMPRESA and "
           "VP.VENDEDOR = P.VENDEDOR and VP.VENDEDOR_FORDFACIL is not null), " +
           kVendedorEncaminhado +
           ") as VENDEDOR_FORDFACIL, "
           "V.CHASSI, NF.NUMERO_NOTA_FISCAL, NF.SERIE_NOTA_FISCAL, NF.DTA_ENTRADA_SAIDA, NF.TOT_NOTA_FISCAL, "
           "NF.VALDESCONTO, CP.MOTIVO, CP.TIPO_PROVIDENCIA, "
           "coalesce(CP.DES_PROVIDENCIA, CC.DES_CONTATO) as DESCRICAO, "
           "coalesce(CP.DTA_PROVIDENCIA, CC.DTA_CONTATO) as DTA_INICIO, "
           "(select sum(PG.VAL_PAGAMENTO) from VEI_PAGAMENTO PG where PG.EMPRESA = P.EMPRESA and "
           "PG.REVENDA = P.REVENDA and PG.PROPOSTA = P.PROPOSTA and PG.NEGOCIACAO = P.NEGOCIACAO_FINAL) as VAL_PEDIDO "
           "from FOR_FORD_FACIL FF" +
           JuncoesFord("FF") +
           " left join CAC_INTERESSE I on I.EMPRESA = FF.EMPRESA and I.REVENDA = FF.REVENDA and "
           "I.CONTATO = FF.CONTATO and I.INTERESSE = FF.INTERESSE"
           " left join VEI_PROPOSTA P on P.EMPRESA = FF.EMPRESA and P.REVENDA = FF.REVENDA and "
           "P.PROPOSTA = FF.PROPOSTA"
           " left join VEI_NEGOCIACAO N on N.EMPRESA = P.EMPRESA and N.REVENDA = P.REVENDA and "
           "N.PROPOSTA = P.PROPOSTA and N.NEGOCIACAO = P.NEGOCIACAO_FINAL"
           " left join FAT_FINANCEIRA FI on FI.CLIENTE = N.FINANCEIRA"
           " where FF.EMPRESA = :Empresa and FF.REVENDA = :Revenda and FF.CONTATO = :Contato and "
           "FF.PROVIDENCIA = :Providencia";
}

// One Ford programme (SEIS) action with the sale's data: the invoice falls
// back to the contact's date and the vehicle's direct-sale invoice.
std::string ConFordSEIS() {
    // Both sides of a fallback are cast to one type, so the column has the same type whichever
    // side supplies it. Fallbacks work column by column: a delivery address with a null complement
    // takes the billing complement. QTD_AG separates two cases in which DTA_ENTREGA_AG is null: 0
    // means no delivery is scheduled, a higher count means none has a real date yet. DN_ENTREGA
    // uses the branch of the latest real delivery, undated ones last, and the queue row's own
    // branch if that yields nothing.
    return std::string(
               "select FS.EMPRESA, FS.REVENDA, FS.CONTATO, FS.PROVIDENCIA, V.CHASSI, VD.NOME as NOME_VENDEDOR, "
               "VD.CPF as CPF_VENDEDOR, coalesce(VD.VENDEDOR_FORDFACIL, ") +
           kVendedorEncaminhado +
           ") as VENDEDOR, "
           "coalesce(cast(NF.DTA_ENTRADA_SAIDA as timestamp), "
           "cast(CC.DTA_CONTATO as timestamp)) as DTA_NOTA_FISCAL, "
           "coalesce(cast(NF.NUMERO_NOTA_FISCAL as bigint), "
           "cast(V.NUMERO_NOTA_VENDA_DIRETA as bigint)) as NUMERO_NOTA_FISCAL, "
           "coalesce(cast(NF.SERIE_NOTA_FISCAL as varchar(10)), "
           "cast(V.SERIE_NOTA_FISCAL_VENDA_DIRETA as varchar(10))) as SERIE_NOTA_FISCAL, "
           "coalesce(cast(NF.TOT_NOTA_FISCAL as numeric(15, 2)), "
           "cast(V.VAL_PRESENTE_VENDA as numeric(15, 2))) as TOT_NOTA_FISCAL, "
           "C.NOME, PF.CPF, PJ.CGC, " +
           kFisJur +
           "coalesce(cast(C.LOGRADOURO_ENTREGA as varchar(100)), "
           "cast(C.LOGRADOURO_COBRANCA as varchar(100))) as LOGRADOURO, "
           "coalesce(cast(C.NUMERO_ENTREGA as varchar(100)), "
           "cast(C.NUMERO_COBRANCA as varchar(100))) as NUMERO_LOGRADOURO, "
           "coalesce(cast(C.COMPLEMENTO_ENTREGA as varchar(100)), "
           "cast(C.COMPLEMENTO_COBRANCA as varchar(100))) as COMPLEMENTO, "
           "coalesce(cast(C.BAIRRO_ENTREGA as varchar(100)), "
           "cast(C.BAIRRO_COBRANCA as varchar(100))) as BAIRRO, "
           "coalesce(cast(C.MUNICIPIO_ENTREGA as varchar(100)), "
           "cast(C.MUNICIPIO_COBRANCA as varchar(100))) as MUNICIPIO, "
           "coalesce(cast(C.UF_ENTREGA as varchar(100)), cast(C.UF_COBRANCA as varchar(100))) as UF, "
           "coalesce(cast(C.CEP_ENTREGA as varchar(100)), cast(C.CEP_COBRANCA as varchar(100))) as CEP, "
           "C.DDD_CELULAR, C.CELULAR, coalesce(nullif(C.E_MAIL_CASA, ''), C.E_MAIL_TRABALHO) as EMAIL, "
           "(select max(A.DTA_ENTREGA_REAL) from VEI_AGENDA_ENTREGA A where A.EMPRESA = V.EMPRESA and "
           "A.VEICULO = V.VEICULO) as DTA_ENTREGA_AG, "
           "(select count(*) from VEI_AGENDA_ENTREGA A where A.EMPRESA = V.EMPRESA and A.VEICULO = V.VEICULO) "
           "as QTD_AG, "
           "(select first 1 FP.NUMERO_DN from FOR_PARAMETRO FP where FP.EMPRESA = FS.EMPRESA and "
           "FP.REVENDA = coalesce((select first 1 A.REVENDA_ENTREGA from VEI_AGENDA_ENTREGA A where "
           "A.EMPRESA = V.EMPRESA and A.VEICULO = V.VEICULO order by A.DTA_ENTREGA_REAL desc nulls last), "
           "FS.REVENDA)) as DN_ENTREGA "
           "from FOR_FORD_SEIS FS" +
           JuncoesFord("FS") +
           " left join FAT_VENDEDOR VD on VD.EMPRESA = V.EMPRESA_VENDEDOR_VEICULO and VD.VENDEDOR = V.VENDEDOR_VEICULO"
           " where FS.EMPRESA = :Empresa and FS.REVENDA = :Revenda and FS.CONTATO = :Contato and "
           "FS.PROVIDENCIA = :Providencia";
}

// Runs once, from the static in Description, so nothing here may depend on the session; company,
// branch and the other selectors stay as parameters bound at each open.
std::vector<ProviderRow> Provedores() {
    // Shared by dspRetornoFI and dspRetornoFIInterna, which are separate providers over the same
    // rows; a change to this text reaches both.
    const char* const kRetornos =
        "select * from VEI_RETORNO where EMPRESA = :Empresa and REVENDA = :Revenda and PROPOSTA = :Proposta and "
        "NEGOCIACAO = :Negociacao order by SEQUENCIA";
    // Only rows with SITUACAO 0 are listed, so a row whose status changes is gone at the next
    // open. dspFordSEIS repeats the same filter and order for its own table, and the two should be
    // changed together.
    const char* const kFordFacil =
        "select * from FOR_FORD_FACIL where EMPRESA = :Empresa and REVENDA = :Revenda and SITUACAO = 0 order by "
        "CONTATO, PROVIDENCIA";
    // A statement with where 1 = 0 returns the table's columns but no rows, which gives the client
    // a structure, and Registro its key columns, before any real statement is sent. The
    // dspContatoFord rows have no text at all and depend on the client for it. Rows written
    // directly as ProviderRow name no keys and do not ask for MissingKey::Refuse, so the check
    // made for the registries is not requested for them.
    return {
        Registro("dspBolsaVeiculos", "select * from VEI_BOLSA_VEICULO where 1 = 0", {"EMPRESA", "PLACA"},
                 kClientStatement),
        Registro("dspBolsaOpcional",
                 "select * from VEI_BOLSA_OPCIONAL where EMPRESA = :Empresa and PLACA = :Placa and MODELO = :Modelo",
                 {"EMPRESA", "PLACA", "MODELO", "OPCIONAL"}),
        Registro("dspFinanceira",
                 "select F.*, C.NOME from FAT_FINANCEIRA F join FAT_CLIENTE C on C.CLIENTE = F.CLIENTE order by "
                 "F.CLIENTE",
                 {"CLIENTE"}, 0, {"NOME"}),
        Registro("dspBonusOpcional",
                 "select * from VEI_BONUS_OPCIONAL where EMPRESA = :Empresa and BONUS = :Bonus and MODELO = :Modelo",
                 {"EMPRESA", "BONUS", "MODELO", "OPCIONAL"}),
        Registro("dspBonusOpcionalSem",
                 "select * from VEI_BONUS_OPCIONAL_SEM where EMPRESA = :Empresa and BONUS = :Bonus and "
                 "MODELO = :Modelo",
                 {"EMPRESA", "BONUS", "MODELO", "OPCIONAL"}),
        Registro("dspBonusPacote", "select * from VEI_BONUS_PACOTE where EMPRESA = :Empresa and BONUS = :Bonus",
                 {"EMPRESA", "BONUS", "PACOTE"}),
        Registro("dspPedidoVeiculo", "select * from VEI_PEDIDO where EMPRESA = :Empresa order by PEDIDO",
                 {"EMPRESA", "PEDIDO"}, kClientStatement),
        // The GM sale notices: empty until the client sends its statement.
        Registro("dspAvisoVenda", "select * from GMC_AVISO_VENDA where 1 = 0", {"EMPRESA", "VEICULO"},
                 kClientStatement),
        Registro("dspReserva", "select * from VEI_VEICULO where 1 = 0", {"EMPRESA", "VEICULO"}, kClientStatement),
        Registro("dspRetornoFI", kRetornos, kChaveRetorno),
        Registro("dspRetornoFIInterna", kRetornos, kChaveRetorno),
        Registro("dspReceitaFI", ContasDoRetorno("C"), kChaveConta),
        Registro("dspDespesaFI", ContasDoRetorno("D"), kChaveConta),
        Registro("dspDespesaFIInterna", ContasDoRetorno("D"), kChaveConta),
        Registro("dspOpcPacote",
                 "select * from VEI_OPCIONAL_PACOTE where EMPRESA = :Empresa and PACOTE = :Pacote order by MODELO, "
                 "OPCIONAL",
                 {"EMPRESA", "PACOTE", "MODELO", "OPCIONAL"}),
        Registro("dspPacote", "select * from VEI_PACOTE where EMPRESA = :Empresa order by PACOTE", {"EMPRESA", "PACOTE"}),
        Registro("dspPacoteAno", "select * from VEI_PACOTE_ANO where EMPRESA = :Empresa and PACOTE = :Pacote",
                 {"EMPRESA", "PACOTE", "ANO_MODELO", "VERSAO_VEICULO", "TIPO_PINTURA", "TIPO_PRECO", "DTA_EMISSAO"}),
        Registro("dspPropostaCheck",
                 "select * from VEI_PROPOSTA_CHECK_LIST where EMPRESA = :Empresa and REVENDA = :Revenda and "
                 "PROPOSTA = :Proposta order by SEQUENCIA",
                 {"EMPRESA", "REVENDA", "PROPOSTA", "TIPO", "SEQUENCIA"}),
        Registro("dspOpcionalModelo",
                 "select * from VEI_OPCIONAL_MODELO where EMPRESA = :Empresa order by MODELO, OPCIONAL",
                 {"EMPRESA", "MODELO", "OPCIONAL"}),
        Registro("dspOpcConteudo",
                 "select * from VEI_OPCIONAL_CONTEUDO where EMPRESA = :Empresa and MODELO = :Modelo and "
                 "OPCIONAL = :Opcional order by CONTEUDO",
                 {"EMPRESA", "MODELO", "OPCIONAL", "CONTEUDO"}),
        Registro("dspOpcionalEdicao",
                 "select * from VEI_OPCIONAL_MODELO_EDICAO where EMPRESA = :Empresa and MODELO = :Modelo and "
                 "OPCIONAL = :Opcional order by EDICAO",
                 {"EMPRESA", "MODELO", "OPCIONAL", "ANO_MODELO", "EDICAO"}),
        Registro("dspModeloEdicao",
                 "select * from VEI_MODELO_EDICAO where EMPRESA = :Empresa and MODELO = :Modelo order by EDICAO",
                 {"EMPRESA", "MODELO", "ANO_MODELO", "EDICAO"}),
        Registro("dspFordFacil", kFordFacil, kChaveFord),
        Registro("dspContatoFordF", "", kChaveFord, kClientStatement,
                 {"DTA_PROVIDENCIA", "LOGIN", "DES_CONTATO", "DES_PROVIDENCIA", "DES_MODELO", "DES_TIPO_REMESSA",
                  "CLIENTE_FORD", "CONTATO_FORD", "PEDIDO_FORD", "ATIVIDADE_FORD"}),
        Registro("dspContatoFordS", "", kChaveFord, kClientStatement,
                 {"DTA_PROVIDENCIA", "LOGIN", "DES_CONTATO", "DES_PROVIDENCIA", "DES_MODELO", "DES_TIPO_REMESSA",
                  "CLIENTE_FORD", "CONTATO_FORD", "PEDIDO_FORD", "ATIVIDADE_FORD"}),
        ProviderRow{"dspFordSEIS", "",
                    "select * from FOR_FORD_SEIS where EMPRESA = :Empresa and REVENDA = :Revenda and SITUACAO = 0 "
                    "order by CONTATO, PROVIDENCIA",
                    kWhereKeyOnly},
        ProviderRow{"dspConFordFacil", "", ConFordFacil(), kWhereKeyOnly},
        ProviderRow{"dspConFordSEIS", "", ConFordSEIS(), kWhereKeyOnly},
        ProviderRow{"dspVeiculo", "", "select * from VEI_VEICULO where EMPRESA = :Empresa and VEICULO = :Veiculo",
                    kClientStatement | kQuotedNames},
        ProviderRow{"dspNomes", "", "select * from VEI_BOLSA_VEICULO where 1 = 0", kClientStatement | kQuotedNames},
        ProviderRow{"dspAuxiliar", "", "select * from VEI_BOLSA_VEICULO where 1 = 0", kClientStatement | kQuotedNames},
        ProviderRow{"dspAuxliarInterna", "", "select * from VEI_BOLSA_VEICULO where 1 = 0",
                    kClientStatement | kQuotedNames},
        ProviderRow{"dspAux", "", "", kClientStatement | kQuotedNames},
    };
}

}  // namespace

// The static is filled on the first call and handed out by reference, so later calls cost nothing
// and all instances see the same lists. Unlike the registries' rows, sdsConsultaLoc is listed with
// an empty statement.
const ModuleDescription& TdmVeiculoBDServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmVeiculoBDServer",
        .serverClass = "DSServerClassDMVeiculoBD",
        .registeredUnder = {},
        .takesAtCreation = kTakesGeneralServices,
        .onDestroy = OnDestroy::Nothing,
        .providers = Provedores(),
        .dataSets = {{"sdsConsultaLoc", ""}},
    };
    return description;
}

const transport::MethodTable& TdmVeiculoBDServer::OwnMethods() {
    using transport::Method;
    using M = TdmVeiculoBDServer;
    // The quoted name is bound to the member separately, so renaming the C++ method does not
    // change the name under which it is called, and a new method is not offered until it is added
    // here.
    static const transport::MethodTable table{
        Method("BuscaSequenciaRetorno", &M::BuscaSequenciaRetorno),
    };
    return table;
}

// Both values come from the session at each open, unlike the description, which is fixed. Without
// an Aplicacao the branch goes in as 0.
void TdmVeiculoBDServer::sdsPadraoBeforeOpen(db::SQLDataSet& sds) {
    veiculos::AdaptaAntesDeAbrir(sds, Aplicacao ? Aplicacao->BancoDados() : std::string(),
                                 Aplicacao ? Aplicacao->Revenda() : 0);
}

// Gives the next SEQUENCIA within one negotiation: existing 1, 2 and 5 give 6, and with no returns
// the null maximum becomes 0 and the result is 1. Gaps are not filled. Company and branch come
// from the session and not from the caller, so the new return has to be stored under those same
// two for the number to fit. The call only reads: until a row is stored, asking again gives the
// same number.
int TdmVeiculoBDServer::BuscaSequenciaRetorno(int PProposta, int PNegociacao) {
    return Db().Query("select coalesce(max(SEQUENCIA), 0) + 1 from VEI_RETORNO where EMPRESA = :Empresa and "
                      "REVENDA = :Revenda and PROPOSTA = :Proposta and NEGOCIACAO = :Negociacao",
                      {{"Empresa", Aplicacao ? Aplicacao->Empresa() : 0},
                       {"Revenda", Aplicacao ? Aplicacao->Revenda() : 0},
                       {"Proposta", PProposta},
                       {"Negociacao", PNegociacao}})
        .Scalar<int>();
}

}  // namespace dms
