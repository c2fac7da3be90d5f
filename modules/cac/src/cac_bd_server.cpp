/*
 * Publishes the tables of customer contact work, such as contacts, interests, visits and saved
 * selections, as named data providers. The setup is plain data: Description returns one fixed
 * table in which a row gives a provider's name, its SQL, its options and, for some rows, the key
 * fields to mark once the dataset is open. OwnMethods contributes an empty method table. OnBound
 * then adjusts a single live provider, which it finds by the name given in that table, so the
 * providers must already exist when it runs.
 */
#include "dms/cac_bd_server.h"

namespace dms {

namespace {

// Marks a provider that runs a statement sent by the client. The rows below with an empty SQL text
// all carry this flag, since they have nothing of their own to run.
constexpr unsigned kCliente = kClientStatement;
// Combines two bit flags with a bitwise or, so both hold at once: the client may send its
// statement, and an update finds its record by key fields alone. The second half depends on the
// key list of the row; dspRecepcao, for example, lists EMPRESA, REVENDA, CONTATO and DTA_RECEPCAO,
// and the four together pick the record.
constexpr unsigned kClienteChave = kClientStatement | kWhereKeyOnly;

}  // namespace

// The key fields of the after-open handlers: a key the opened dataset lacks
// fails the open, except in the saved-selection templates, where it is left
// out.
const ModuleDescription& TdmCACBDServer::Description() {
    // Built on the first call and kept until the program ends, so later calls return the same
    // object. Row values are positional: name, dataset, SQL, options, key fields, fields to clear,
    // missing-key policy. A row that stops early takes the defaults for the rest, which is how the
    // three dspSalvaSel rows differ from those that state Refuse. A statement comparing a key with
    // -1 yields the columns without records, as long as no record has that number. In
    // dspRegVisInvest, CLIENTE and INVESTIMENTO are marked as keys and DES_SITUACAO is cleared.
    static const ModuleDescription description{
        .moduleClass = "TdmCACBDServer",
        .serverClass = "DSServerClassDMCACBD",
        .branch = AdapterBranch::One,
        .takesAtCreation = kTakesGeneralServices,
        .onDestroy = OnDestroy::Nothing,
        .providers =
            {
                {"dspContato",
                 "",
                 "select * from CAC_CONTATO where CONTATO = 1",
                 kClienteChave,
                 {"EMPRESA", "REVENDA", "CONTATO"},
                 {},
                 MissingKey::Refuse},
                {"dspProvidencia",
                 "",
                 "select * from CAC_PROVIDENCIA where EMPRESA = :Empresa and REVENDA = :Revenda and CONTATO = "
                 ":Contato order by PROVIDENCIA",
                 kWhereKeyOnly,
                 {"EMPRESA", "REVENDA", "CONTATO", "PROVIDENCIA"},
                 {},
                 MissingKey::Refuse},
                {"dspInteresse",
                 "",
                 "select * from CAC_INTERESSE where EMPRESA = :EMPRESA and REVENDA = :REVENDA and CONTATO = :CONTATO "
                 "order by INTERESSE",
                 kWhereKeyOnly,
                 {"INTERESSE"},
                 {},
                 MissingKey::Refuse},
                {"dspBolsaVeiculo",
                 "",
                 "select * from VEI_BOLSA_VEICULO where PLACA = :PLACA",
                 kWhereKeyOnly,
                 {"EMPRESA", "PLACA"},
                 {},
                 MissingKey::Refuse},
                {"dspMostraSel",
                 "",
                 "select * from CAC_SELECAO where PASTA_SELECAO = 0 order by DES_SELECAO",
                 kClienteChave,
                 {"EMPRESA", "REVENDA", "PASTA_SELECAO", "SELECAO"},
                 {},
                 MissingKey::Refuse},
                {"dspRecepcao",
                 "",
                 "select * from CAC_CONTATO_RECEPCAO where EMPRESA = -1",
                 kClienteChave,
                 {"EMPRESA", "REVENDA", "CONTATO", "DTA_RECEPCAO"},
                 {},
                 MissingKey::Refuse},
                {"dspOpcionalTorre", "",
                 "select O.* from VEI_OPCIONAL O join VEI_OPCIONAL_MODELO M on M.EMPRESA = O.EMPRESA and "
                 "M.OPCIONAL = O.OPCIONAL where O.EMPRESA = :Empresa and M.MODELO = :Modelo and O.TORRE = 'S'",
                 kWhereKeyOnly},
                {"dspQueQuestaoCon", "",
                 "select Q.*, D.DES_QUESTAO from CAC_QUE_QUESTAO Q join CAC_QUESTAO D on D.EMPRESA = Q.EMPRESA and "
                 "D.QUESTAO = Q.QUESTAO where Q.EMPRESA = :EMPRESA and Q.QUESTIONARIO = :QUESTIONARIO order by "
                 "Q.ORDEM_QUESTAO",
                 kCliente},
                {"dspQueEscolhaCon", "",
                 "select Q.*, D.DES_ESCOLHA from CAC_QUE_ESCOLHA Q join CAC_ESCOLHA D on D.EMPRESA = Q.EMPRESA and "
                 "D.ESCOLHA = Q.ESCOLHA where Q.EMPRESA = :Empresa and Q.QUESTAO = :Questao order by Q.ORDEM_ESCOLHA",
                 kCliente},
                {"dspQuestao", "", "select * from CAC_QUESTAO where EMPRESA = :Empresa"},
                {"dspRegistroVisita", "",
                 "select * from CAC_REGISTRO_VISITA where EMPRESA = :EMPRESA and REVENDA = :REVENDA and CONTATO = "
                 ":CONTATO",
                 kCliente},
                {"dspUsuarioCon",
                 "",
                 "select * from GER_USUARIO where USUARIO >= 0 order by NOME",
                 kCliente,
                 {"USUARIO"},
                 {},
                 MissingKey::Refuse},
                {"dspSeguimento", "", "select * from OFI_SEGUIMENTO", kCliente},
                {"dspStatusSMS", "", "select * from CAC_STATUS_SMS", kCliente},
                {"dspCentralTelefonica", "", "select * from CAC_LIGACAO_CENTRAL", kCliente},
                {"dspTipoFrota", "", "select * from OFI_TIPO_FROTA where TIPO_FROTA = -1", kCliente},
                {"dspConTipoFrota", "", "select * from OFI_TIPO_FROTA where TIPO_FROTA = -1", kCliente},
                {"dspRegVisCliente", "", "select * from FAT_CLIENTE where CLIENTE = -1", kCliente},
                {"dspRegVisFrota", "", "select * from OFI_FICHA_SEGUIMENTO where CHASSI = ''", kCliente},
                {"dspRegVisInvest",
                 "",
                 "select * from FAT_CLIENTE_INVESTIMENTO where CLIENTE = -1",
                 kCliente,
                 {"CLIENTE", "INVESTIMENTO"},
                 {"DES_SITUACAO"},
                 MissingKey::Refuse},
                {"dspRegVisEquip", "", "select * from FAT_CLIENTE_INVESTIMENTO_EQUIP where CLIENTE = -1", kCliente},
                {"dspRegVisConcorrente",
                 "",
                 "select * from FAT_CLIENTE_CONCORRENTE where CLIENTE = -1",
                 kCliente,
                 {"CLIENTE", "CLIENTE_CONCORRENTE", "DTA_CADASTRO"},
                 {"NOME"},
                 MissingKey::Refuse},
                {"dspRegVisitaVendaPrevista", "", "select * from CAC_INTERESSE where INTERESSE = -1", kCliente},
                {"dspSalvaSelCliente",
                 "",
                 "select * from CAC_CLIENTE_SEL where CLIENTE = -1",
                 kCliente,
                 {"EMPRESA", "REVENDA", "PASTA_SELECAO", "SELECAO", "CLIENTE", "CONTADOR"}},
                {"dspSalvaSelVeiculo",
                 "",
                 "select * from CAC_VEICULO_SEL where CLIENTE = -1",
                 kCliente,
                 {"EMPRESA", "REVENDA", "PASTA_SELECAO", "SELECAO", "CLIENTE", "CONTADOR", "CHASSI"}},
                {"dspSalvaSelReparoPend",
                 "",
                 "select * from CAC_REPARO_PEND_SEL where CLIENTE = -1",
                 kCliente,
                 {"EMPRESA", "REVENDA", "PASTA_SELECAO", "SELECAO", "CLIENTE", "CONTATO"}},
                {"dspAux", "", "", kCliente},
                {"dspRegVisContato", "", "", kCliente},
                {"dspConfirmaVP", "", "", kCliente},
                {"dspConsultaRV", "", "", kCliente},
                {"dspLigacoesDigitro", "", "", kCliente},
                {"dspNomeCliente", "", "", kCliente},
                {"dspUsuario", "", "", kCliente},
                {"dspConInteresse", "", "", kCliente},
                {"dspAuxiliar", "", "", kCliente},
            },
    };
    return description;
}

// The table is built from an explicitly typed empty vector, so a caller that walks the methods
// gets a valid table with no entries and needs no special case for this module.
const transport::MethodTable& TdmCACBDServer::OwnMethods() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

// A change to the telephone calls is located by the fields it changed.
void TdmCACBDServer::OnBound() {
    // The name must match the row in Description letter for letter. If no provider is found the
    // block is skipped without an error, so renaming the row alone would silently leave the
    // provider in its former update mode. The mode is set here because that row gives just the
    // client-statement option and no key fields. With WhereChanged, the old values of the edited
    // fields help to locate the record, so an update can miss if another user has changed one of
    // those same fields meanwhile.
    if (db::DataSetProvider* p = FindProvider("dspCentralTelefonica"))
        p->Options().updateMode = db::UpdateMode::WhereChanged;
}

}  // namespace dms
