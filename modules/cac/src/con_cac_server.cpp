/*
 * Publishes the queries behind the contact module's look-up screens and reports, and offers one
 * remote method of its own. Description holds two kinds of provider: rows with a fixed,
 * parameterised statement for vehicles, campaigns, answers and departments, and rows with empty
 * SQL that run what the client sends. OwnMethods lists the remote method by name. Both functions
 * return static tables built on first use, so the module's setup does not change while the program
 * runs.
 */
#include "dms/con_cac_server.h"

namespace dms {

// Several filters here depend on details that are easy to lose in an edit. The brackets in
// dspConAvaliacao keep the company test on both alternatives; without them, and binds tighter than
// or, so a matching plate from another company would come through. dspConCampanha includes both
// end dates: a campaign valid from day 1 to day 31 is listed on day 1 and on day 31.
// dspConFichaChassi returns just the owner flagged 'S' as current.
const ModuleDescription& TdmConCacServer::Description() {
    // dspConVeiculoCliente finds the invoice value, the new-or-used mark and the seller's name
    // with three separate subqueries. Each sorts the invoices of the chassis by total, highest
    // first, and takes one, so the sort must stay the same in all three or the columns would
    // describe different sales. With invoices of 50000 and 80000, the value shown is 80000 and the
    // mark comes from that same sale. A vehicle without invoices still appears, with nulls in
    // these columns, and the left joins likewise keep a vehicle whose model or family is not
    // registered.
    static const ModuleDescription description{
        .moduleClass = "TdmConCacServer",
        .serverClass = "DSServerClassDMConCac",
        .beforeOpen = BeforeOpenForm::B,
        .onDestroy = OnDestroy::Nothing,
        .providers =
            {
                {"dspConFichaChassi", "",
                 "select S.PLACA, C.NOME from OFI_FICHA_PROPRIETARIO P join FAT_CLIENTE C on C.CLIENTE = P.CLIENTE "
                 "join OFI_FICHA_SEGUIMENTO S on S.CHASSI = P.CHASSI where P.CHASSI = :Chassi and "
                 "P.PROPRIETARIO_ATUAL = 'S'"},
                {"dspConAvaliacao", "",
                 "select * from VEI_AVALIACAO where EMPRESA = :Empresa and (CHASSI = :Chassi or PLACA = :Placa)"},
                {"dspConBolsaVeiculo", "",
                 "select B.*, S.LOCALIZACAO from VEI_BOLSA_VEICULO B left join VEI_SITUACAO S on S.EMPRESA = "
                 "B.EMPRESA and S.SITUACAO = B.SITUACAO where B.EMPRESA = :Empresa and B.PLACA = :Placa"},
                {"dspConVeiculo", "", "select * from VEI_VEICULO where EMPRESA = :EMPRESA and CHASSI = :CHASSI"},
                {"dspConFichaPlaca", "", "select * from OFI_FICHA_SEGUIMENTO where PLACA = :PLACA"},
                {"dspConResposta", "", "select * from CAC_RESPOSTA where RESPOSTA = :pRESPOSTA"},
                {"dspConVeiculoCliente", "",
                 "select S.CHASSI, S.PLACA, S.MODELO, S.ANO_MODELO, S.DTA_VENDA, M.DES_MODELO, F.FAMILIA, "
                 "(select first 1 C.TOT_NOTA_FISCAL from FAT_MOVIMENTO_VEICULO MV join VEI_VEICULO V on V.EMPRESA = "
                 "MV.EMPRESA and V.VEICULO = MV.VEICULO join FAT_MOVIMENTO_CAPA C on C.EMPRESA = MV.EMPRESA and "
                 "C.REVENDA = MV.REVENDA and C.NUMERO_NOTA_FISCAL = MV.NUMERO_NOTA_FISCAL and C.SERIE_NOTA_FISCAL = "
                 "MV.SERIE_NOTA_FISCAL and C.TIPO_TRANSACAO = MV.TIPO_TRANSACAO and C.CONTADOR = MV.CONTADOR where "
                 "V.CHASSI = S.CHASSI order by C.TOT_NOTA_FISCAL desc) as VLR_NOTA_FISCAL, "
                 "(select first 1 V.NOVO_USADO from FAT_MOVIMENTO_VEICULO MV join VEI_VEICULO V on V.EMPRESA = "
                 "MV.EMPRESA and V.VEICULO = MV.VEICULO join FAT_MOVIMENTO_CAPA C on C.EMPRESA = MV.EMPRESA and "
                 "C.REVENDA = MV.REVENDA and C.NUMERO_NOTA_FISCAL = MV.NUMERO_NOTA_FISCAL and C.SERIE_NOTA_FISCAL = "
                 "MV.SERIE_NOTA_FISCAL and C.TIPO_TRANSACAO = MV.TIPO_TRANSACAO and C.CONTADOR = MV.CONTADOR where "
                 "V.CHASSI = S.CHASSI order by C.TOT_NOTA_FISCAL desc) as NOVO_USADO, "
                 "(select first 1 FV.NOME from FAT_MOVIMENTO_VEICULO MV join VEI_VEICULO V on V.EMPRESA = "
                 "MV.EMPRESA and V.VEICULO = MV.VEICULO join FAT_MOVIMENTO_CAPA C on C.EMPRESA = MV.EMPRESA and "
                 "C.REVENDA = MV.REVENDA and C.NUMERO_NOTA_FISCAL = MV.NUMERO_NOTA_FISCAL and C.SERIE_NOTA_FISCAL = "
                 "MV.SERIE_NOTA_FISCAL and C.TIPO_TRANSACAO = MV.TIPO_TRANSACAO and C.CONTADOR = MV.CONTADOR join "
                 "FAT_NOTAS_VENDEDOR NV on NV.EMPRESA = C.EMPRESA and NV.REVENDA = C.REVENDA and "
                 "NV.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and NV.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and "
                 "NV.TIPO_TRANSACAO = C.TIPO_TRANSACAO and NV.CONTADOR = C.CONTADOR join FAT_VENDEDOR FV on "
                 "FV.EMPRESA = NV.EMPRESA and FV.REVENDA = NV.REVENDA and FV.VENDEDOR = NV.VENDEDOR where V.CHASSI = "
                 "S.CHASSI order by C.TOT_NOTA_FISCAL desc) as NOME_VENDEDOR "
                 "from OFI_FICHA_PROPRIETARIO P join OFI_FICHA_SEGUIMENTO S on S.CHASSI = P.CHASSI left join "
                 "VEI_MODELO M on M.EMPRESA = S.EMPRESA and M.MODELO = S.MODELO left join VEI_FAMILIA F on "
                 "F.EMPRESA = M.EMPRESA and F.FAMILIA = M.FAMILIA where P.CLIENTE = :Cliente order by S.DTA_VENDA",
                 kClientStatement},
                {"dspConCampanha", "",
                 "select * from CAC_CAMPANHA where EMPRESA = :Empresa and DTA_VALIDADE_INI <= :DataAtual and "
                 "DTA_VALIDADE_FIM >= :DataAtual order by DES_CAMPANHA",
                 kClientStatement},
                {"dspDepartamento", "",
                 "select * from GER_DEPARTAMENTO where EMPRESA = :EMPRESA and REVENDA = :REVENDA"},
                {"dspCon", "", "", kClientStatement},
                {"dspAux", "", "", kClientStatement},
                {"dspAux1", "", "", kClientStatement},
                {"dspAux2", "", "", kClientStatement},
                {"dspAux3", "", "", kClientStatement},
                {"dspRelatorioCac", "", "", kClientStatement},
                {"dspServicosDoVeiculo", "", "", kClientStatement},
                {"dspTotalLigacoes", "", "", kClientStatement},
                {"dspLigacoesPorVendedor", "", "", kClientStatement},
                {"dspConAnalitica", "", "", kClientStatement},
                {"dspConSintetica", "", "", kClientStatement},
                {"dspConCliente", "", "", kClientStatement},
                {"dspCheckListEntrega", "", "", kClientStatement},
                {"dspConAgenda", "", "", kClientStatement},
                {"dspConTempoAgendado", "", "", kClientStatement},
                {"dspConTitulos", "", "", kClientStatement},
            },
        .dataSets = {{"sdsPovoaPainelAte", ""}, {"sdsConsultaLoc", ""}, {"sdsConsultaLoc1", ""}},
    };
    return description;
}

// Gives the framework the remote calls that this module adds to its providers.
const transport::MethodTable& TdmConCacServer::OwnMethods() {
    using transport::Method;
    using M = TdmConCacServer;
    // The string is the name clients call and the member pointer is what runs. Renaming the C++
    // method leaves clients unaffected as long as the string stays the same; changing the string
    // breaks them. A further remote method needs its own entry here, since declaring it in the
    // class does not publish it.
    static const transport::MethodTable table{
        Method("PovoaPainelAtendimento", &M::PovoaPainelAtendimento),
    };
    return table;
}

}  // namespace dms
