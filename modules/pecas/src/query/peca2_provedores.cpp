// The providers of the parts lookup module.
#include <string>

#include "dms/peca2_server.h"

namespace dms {

namespace {

// Rows with this option also list the columns that identify a record.
constexpr unsigned kChave = kWhereKeyOnly;
// Takes the client's statement without the key mode, so the rows that use it carry no key list.
constexpr unsigned kTodosCliente = kClientStatement;

// The active transaction types of one kind ('E' entry, 'S' exit), by
// description.
std::string Transacoes(const char* tipo) {
    // The argument is the kind, while the function of the same name in the inventory providers
    // takes the subtype and leaves the kind as a parameter. Transacoes("S") gives TIPO = 'S' and
    // SUBTIPO_TRANSACAO = 'A', with nothing left to bind.
    return std::string("select * from FAT_TIPO_TRANSACAO where TIPO = '") + tipo +
           "' and SUBTIPO_TRANSACAO = 'A' order by DES_TIPO_TRANSACAO";
}

}  // namespace

// No row sets the missing-key field, so they all keep its default.
std::vector<ProviderRow> TdmPeca2Server::Provedores() {
    // Several keys are longer than the filter. dspIndisponibilidade reads all the dates of one
    // item, and DTA_INDISPONIBILIDADE tells them apart; dspTabelaPreco reads a whole company and
    // needs TABELA. dspImportacaoICE stops after its statement, so it has the default options and
    // no key. dspDepartamento returns only departments whose IDENTIFICACAO is 'B'.
    return {
        {"dspIndisponibilidade",
         "",
         "select * from PEC_INDISPONIBILIDADE where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and ITEM_FABRICA = :Item_Fabrica",
         kChave,
         {"EMPRESA", "REVENDA", "ITEM_FABRICA", "DTA_INDISPONIBILIDADE"}},
        {"dspParametrosICE",
         "",
         "select * from PEC_PARAMETRO_ICE where EMPRESA = :Empresa and REVENDA = :Revenda",
         kChave,
         {"EMPRESA", "REVENDA"}},
        {"dspItemEstoque",
         "",
         "select * from PEC_ITEM_ESTOQUE where EMPRESA = :Empresa and ITEM_ESTOQUE_PUB = :Item_Estoque_Pub",
         kChave,
         {"EMPRESA", "ITEM_ESTOQUE"}},
        {"dspImportacaoICE", "",
         "select * from PEC_PECA_BALCAO where EMPRESA = :Empresa and REVENDA = :Revenda"
         " and ATENDE_BALCAO = :NroAtendimento"},
        {"dspPendente",
         "",
         "select * from OFI_PECA_PENDENTE where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = :Contato"
         " and CONTADOR = :Contador and ITEM_ESTOQUE = :ItemEstoque",
         kChave,
         {"EMPRESA", "REVENDA", "CONTATO", "ITEM_ESTOQUE", "CONTADOR"}},
        {"dspTransacaoSaida", "", Transacoes("S"), kChave, {"TIPO_TRANSACAO"}},
        {"dspTransacaoEntrada", "", Transacoes("E"), kChave, {"TIPO_TRANSACAO"}},
        {"dspDepartamento",
         "",
         "select * from GER_DEPARTAMENTO where EMPRESA = :empresa and REVENDA = :revenda and IDENTIFICACAO = 'B'"
         " order by NOME",
         kChave,
         {"EMPRESA", "REVENDA", "DEPARTAMENTO"}},
        {"dspTabelaPreco",
         "",
         "select * from PEC_TABELA_PRECO where EMPRESA = :Empresa",
         kChave,
         {"EMPRESA", "TABELA"}},
        {"dspAuxB", "", "", kTodosCliente},
        {"dspItemRevenda", "", "", kTodosCliente},
        {"dspInicial", "", "", kTodosCliente},
        {"dspSolicitada", "", "", kTodosCliente},
        {"dspPecaBalcao", "", "", kTodosCliente},
        {"dspPecaOST", "", "", kTodosCliente},
        {"dspPecaOSR", "", "", kTodosCliente},
        {"dspMovimento", "", "", kTodosCliente},
        {"dspAux", "", "", kTodosCliente},
        {"dspCheckList", "", "select * from PEC_CHECKLIST where EMPRESA = :Empresa", kChave, {"EMPRESA", "CHECKLIST"}},
    };
}

}  // namespace dms
