/*
 * Describes a module as data: a table of provider names with their SQL, and an empty table of
 * methods of its own. Callers get both by reference, and a provider is opened by name with the
 * parameters its statement uses. Statements about an invoice share one six-part key, which the
 * macro pastes in for a given table alias as joined string literals; this keeps their parameter
 * names equal, and the macro is undefined again after the table. The kClientStatement mark on each
 * entry lets the client send a statement of its own.
 */
#include "dms/sms_server.h"

namespace dms {

namespace {

// The invoice key of a header or line alias.
#define DMS_SMS_NOTA(A)                                                                              \
    A ".EMPRESA = :EMPRESA and " A ".REVENDA = :REVENDA and " A ".NUMERO_NOTA_FISCAL = :NOTA and " A \
      ".SERIE_NOTA_FISCAL = :SERIE and " A ".TIPO_TRANSACAO = :TRANSACAO and " A ".CONTADOR = :CONTADOR"

}  // namespace

// Parameter names are part of the contract with the client and differ between statements: the
// order number is :NRO_OS in dspServico but :NROOS in dspGarantia. Left joins keep an order whose
// vehicle sheet, model or salesman is missing, with nulls in those columns, while plain joins drop
// it. dspServico joins the service type on branch as well as company and code, because the same
// code can exist in another branch; without that a line could come back once per branch. It then
// keeps types 'E' and 'G'.
const ModuleDescription& TdmSMSServer::Description() {
    // Built on the first call and kept until the program ends, so returned references stay valid;
    // C++ runs this initialisation once even with several threads. The named initialisers have to
    // follow the order in which ModuleDescription declares its fields.
    static const ModuleDescription description{
        .moduleClass = "TdmSMSServer",
        .serverClass = "DSServerClassDMSMSServer",
        .beforeOpen = BeforeOpenForm::B,
        .branch = AdapterBranch::One,
        .adaptsAtBinding = false,
        .onDestroy = OnDestroy::Nothing,
        .providers =
            {
                {"dspCategoriaCiente", "", "select * from FAT_CATEGORIA_CLIENTE order by CATEGORIA", kClientStatement},
                {"dspTipoTransacao", "", "select * from FAT_TIPO_TRANSACAO order by TIPO_TRANSACAO", kClientStatement},
                {"dspFatMovtoCapa", "",
                 "select * from FAT_MOVIMENTO_CAPA where DTA_DOCUMENTO between :DATAINI and :DATAFIM and "
                 "TIPO_TRANSACAO in (:TRANSACAO)",
                 kClientStatement},
                {"dspContato", "",
                 "select * from CAC_CONTATO where EMPRESA = :EMPRESA and REVENDA = :REVENDA and CONTATO = :CONTATO",
                 kClientStatement},
                {"dspFatMovtoVei", "", "select * from FAT_MOVIMENTO_VEICULO V where " DMS_SMS_NOTA("V"),
                 kClientStatement},
                {"dspVendedor", "",
                 "select F.VENDEDOR, F.NOME from FAT_NOTAS_VENDEDOR N join FAT_VENDEDOR F on F.EMPRESA = N.EMPRESA "
                 "and F.REVENDA = N.REVENDA and F.VENDEDOR = N.VENDEDOR where " DMS_SMS_NOTA("N"),
                 kClientStatement},
                {"dspVeiculo", "",
                 "select V.*, M.DES_MODELO, S.VERSAO, S.KM_MEDIA from VEI_VEICULO V left join VEI_MODELO M on "
                 "M.EMPRESA = V.EMPRESA and M.MODELO = V.MODELO left join OFI_FICHA_SEGUIMENTO S on S.EMPRESA = "
                 "V.EMPRESA and S.CHASSI = V.CHASSI where V.EMPRESA = :EMPRESA and V.VEICULO = :VEICULO",
                 kClientStatement},
                {"dspOrdem", "",
                 "select A.CLIENTE_FATURAMENTO as CLIENTE, F.CHASSI, O.*, S.MODELO, S.PLACA, S.DTA_VENDA, S.VERSAO, "
                 "A.VENDEDOR, FV.NOME as NOME_VENDEDOR, M.DES_MODELO from OFI_FICHA_MOVIMENTO F join "
                 "OFI_ORDEM_SERVICO O on O.EMPRESA = F.EMPRESA and O.REVENDA = F.REVENDA and O.NRO_OS = F.NRO_OS "
                 "join OFI_ATENDIMENTO A on A.EMPRESA = O.EMPRESA and A.REVENDA = O.REVENDA and A.CONTATO = "
                 "O.CONTATO left join OFI_FICHA_SEGUIMENTO S on S.EMPRESA = F.EMPRESA and S.CHASSI = F.CHASSI left "
                 "join FAT_VENDEDOR FV on FV.EMPRESA = A.EMPRESA and FV.REVENDA = A.REVENDA and FV.VENDEDOR = "
                 "A.VENDEDOR left join VEI_MODELO M on M.EMPRESA = S.EMPRESA and M.MODELO = S.MODELO "
                 "where " DMS_SMS_NOTA("F") " and O.CONTATO = :CONTATO",
                 kClientStatement},
                {"dspCliente", "", "select * from FAT_CLIENTE where CLIENTE = :CLIENTE", kClientStatement},
                {"dspPessoaFisica", "", "select CPF from FAT_PESSOA_FISICA where CLIENTE = :CLIENTE", kClientStatement},
                {"dspPessoaJuridica", "", "select CGC from FAT_PESSOA_JURIDICA where CLIENTE = :CLIENTE",
                 kClientStatement},
                {"dspServico", "",
                 "select S.*, SV.MODELO_SERVICO, SV.MAODEOBRA, MC.NOME as NOME_MECANICO from OFI_SERVICO_OS S join "
                 "OFI_TIPO_SERVICO T on T.EMPRESA = S.EMPRESA and T.REVENDA = S.REVENDA and T.TIPO_SERVICO = "
                 "S.TIPO_SERVICO left join "
                 "OFI_SERVICO SV on SV.EMPRESA = S.EMPRESA and SV.SERVICO = S.SERVICO left join OFI_MECANICO MC on "
                 "MC.EMPRESA = S.EMPRESA and MC.REVENDA = S.REVENDA and MC.MECANICO = S.MECANICO where S.EMPRESA = "
                 ":EMPRESA and S.REVENDA = :REVENDA and S.NRO_OS = :NRO_OS and T.TIPO_SERVICO_OS in ('E', 'G')",
                 kClientStatement},
                {"dspNroOrdem", "", "select F.NRO_OS from OFI_FICHA_MOVIMENTO F where " DMS_SMS_NOTA("F"),
                 kClientStatement},
                {"dspAgendamento", "",
                 "select * from VEI_AGENDA_ENTREGA where EMPRESA = :EMPRESA and VEICULO = :VEICULO", kClientStatement},
                {"dspGarantia", "",
                 "select A.CLIENTE_FATURAMENTO as CLIENTE, A.CHASSI, O.*, S.MODELO, S.PLACA, S.DTA_VENDA, S.VERSAO, "
                 "FV.VENDEDOR, FV.NOME as NOME_VENDEDOR, M.DES_MODELO from OFI_ORDEM_SERVICO O join OFI_ATENDIMENTO "
                 "A on A.EMPRESA = O.EMPRESA and A.REVENDA = O.REVENDA and A.CONTATO = O.CONTATO left join "
                 "OFI_FICHA_SEGUIMENTO S on S.EMPRESA = A.EMPRESA and S.CHASSI = A.CHASSI left join FAT_VENDEDOR FV "
                 "on FV.EMPRESA = A.EMPRESA and FV.REVENDA = A.REVENDA and FV.VENDEDOR = A.VENDEDOR and "
                 "FV.DEPARTAMENTO = A.DEPARTAMENTO left join VEI_MODELO M on M.EMPRESA = S.EMPRESA and M.MODELO = "
                 "S.MODELO where O.EMPRESA = :EMPRESA and O.REVENDA = :REVENDA and O.NRO_OS = :NROOS",
                 kClientStatement},
                {"dspAux", "", "", kClientStatement},
                {"dspConsulta", "", "", kClientStatement},
            },
    };
    return description;
}

#undef DMS_SMS_NOTA

const transport::MethodTable& TdmSMSServer::OwnMethods() {
    // The empty list means that this class adds no callable methods of its own beside the
    // providers above; the one shared table is built on the first call.
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
