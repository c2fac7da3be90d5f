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
    return ProviderRow{provedor, "", std::move(sql), kWhereKeyOnly | extra, std::move(chaves), std::move(exibidas),
                       MissingKey::Refuse};
}

const Colunas kChaveRetorno{"EMPRESA", "REVENDA", "PROPOSTA", "NEGOCIACAO", "SEQUENCIA"};
const Colunas kChaveConta{"EMPRESA", "REVENDA", "PROPOSTA", "NEGOCIACAO", "SEQUENCIA", "CONTA", "TIPO_LCTO"};
const Colunas kChaveFord{"EMPRESA", "REVENDA", "CONTATO", "PROVIDENCIA"};

std::string ContasDoRetorno(const char* tipo) {
    return std::string("select * from VEI_RETORNO_CONTA where EMPRESA = :Empresa and REVENDA = :Revenda and "
                       "PROPOSTA = :Proposta and NEGOCIACAO = :Negociacao and SEQUENCIA = :Sequencia and "
                       "TIPO_LCTO = '") +
           tipo + "' order by CONTA";
}

std::vector<ProviderRow> Provedores() {
    const char* const kRetornos =
        "select * from VEI_RETORNO where EMPRESA = :Empresa and REVENDA = :Revenda and PROPOSTA = :Proposta and "
        "NEGOCIACAO = :Negociacao order by SEQUENCIA";
    const char* const kFordFacil =
        "select * from FOR_FORD_FACIL where EMPRESA = :Empresa and REVENDA = :Revenda and SITUACAO = 0 order by "
        "CONTATO, PROVIDENCIA";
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
    static const transport::MethodTable table{
        Method("BuscaSequenciaRetorno", &M::BuscaSequenciaRetorno),
    };
    return table;
}

void TdmVeiculoBDServer::sdsPadraoBeforeOpen(db::SQLDataSet& sds) {
    veiculos::AdaptaAntesDeAbrir(sds, Aplicacao ? Aplicacao->BancoDados() : std::string(),
                                 Aplicacao ? Aplicacao->Revenda() : 0);
}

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
