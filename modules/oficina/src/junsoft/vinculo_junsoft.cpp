// The Junsoft stock link of a cancelled entry invoice: each movement of the
// invoice in the Junsoft queue gets a reversing exit movement and loses its
// link to the invoice; the reversing movements are answered as the JSON
// document the client hands on to Junsoft.
#include <string>
#include <vector>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/oficina_server.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "kdt/to_json.h"

namespace dms {

namespace junsoft {

// Turns the cancellation of an entry invoice into stock exits for Junsoft. The structs nest into
// one JSON answer: a list of movements, each with its item and the item's group. The method reads
// the branch's Junsoft parameters and the movements linked to the invoice, then for each one
// inserts an exit row, unlinks the original row and appends the exit to the list, in that order. A
// failed write ends the loop and is reported through erro and mensagemErro in the same answer, so
// a caller has to look at erro instead of waiting for an exception.
struct TMovtoEstoqueGrupoJunsoft {
    int cdGrupoErp = 0;
    std::string descricao;
    std::string cdGrupoTessal;
};
KDT_TO_JSON(TMovtoEstoqueGrupoJunsoft, cdGrupoErp, descricao, cdGrupoTessal)

struct TMovtoEstoqueItemJunsoft {
    int id = 0;
    std::string descricao;
    TMovtoEstoqueGrupoJunsoft grupo;
    int idMarca = 0;
    std::string unMedida;
    int cdItemTessal = 0;
};
KDT_TO_JSON(TMovtoEstoqueItemJunsoft, id, descricao, grupo, idMarca, unMedida, cdItemTessal)

struct TMovtoEstoqueJunsoft {
    // Stays 0 in the answer, matching the ID_MOVIMENTO_JUNSOFT of 0 written to the new row; the
    // movement is identified by cdMovtoEstoqueTessal instead.
    int id = 0;
    int cdEmpresa = 0;
    TMovtoEstoqueItemJunsoft item;
    std::string data;
    // The default is the value sent: the method below only builds exits and never assigns this
    // member.
    std::string tpOperacao = "TIPOOPERACAO_SAIDA";
    double qtd = 0;
    double valor = 0;
    int documento = 0;
    std::string observacao;
    std::string cdMovtoEstoqueTessal;
};
KDT_TO_JSON(TMovtoEstoqueJunsoft, id, cdEmpresa, item, data, tpOperacao, qtd, valor, documento, observacao,
            cdMovtoEstoqueTessal)

struct TItensJunsoft {
    bool erro = false;
    std::string mensagemErro;
    std::vector<TMovtoEstoqueJunsoft> itens;
};
KDT_TO_JSON(TItensJunsoft, erro, mensagemErro, itens)

}  // namespace junsoft

// The invoice is found by its full key: company, branch, number, series, transaction type and
// counter. Unlinking sets the invoice columns to null, so a second call for the same invoice no
// longer matches those rows and answers with an empty list.
std::string TdmOficinaServer::RemoveVinculoNfEntradaJunsoft(const Componente& /*Conexao*/, int PfEmpresa,
                                                            int PfRevenda, int PfNota, const std::string& PfSerie,
                                                            const std::string& PfTransacao, int PfContador) {
    junsoft::TItensJunsoft resposta;
    const auto parametro =
        Db().Query("select CODIGO_EMPRESA_JUNSOFT, ID_MARCA_ITENS_JUNSOFT from JUN_PARAMETRO where EMPRESA = "
                   ":Empresa and REVENDA = :Revenda",
                   {{"Empresa", PfEmpresa}, {"Revenda", PfRevenda}})
            .FirstRow();
    // A branch without a parameter row gets the default answer: erro false, no message, no items,
    // and nothing changed in the database.
    if (!parametro) return kdt::ToJson(resposta);

    // A movement whose item or group is missing is reversed all the same.
    const auto movimentos = Db().Query(
        "select M.SEQUENCIA, M.QUANTIDADE, M.VAL_TOTAL_ITEM, M.DOCUMENTO, M.ITEM_ESTOQUE, R.CODIGO_ITEM_JUNSOFT, "
        "I.DES_ITEM_ESTOQUE, I.UNIDADE_MEDIDA, I.MARCA, I.GRUPO, G.CODIGO_GRUPO_JUNSOFT, G.DES_GRUPO_JUNSOFT "
        "from JUN_MOVIMENTO_ESTOQUE M "
        "left join PEC_ITEM_REVENDA R on R.EMPRESA = M.EMPRESA and R.REVENDA = M.REVENDA and "
        "R.ITEM_ESTOQUE = M.ITEM_ESTOQUE "
        "left join PEC_ITEM_ESTOQUE I on I.EMPRESA = M.EMPRESA and I.ITEM_ESTOQUE = M.ITEM_ESTOQUE "
        "left join JUN_GRUPO_PECAS G on G.EMPRESA = M.EMPRESA and G.REVENDA = M.REVENDA and "
        "cast(G.MARCA as varchar(20)) = I.MARCA and G.GRUPO = I.GRUPO "
        "where M.EMPRESA = :Empresa and M.REVENDA = :Revenda and M.NUMERO_NOTA_FISCAL = :Nota and "
        "M.SERIE_NOTA_FISCAL = :Serie and M.TIPO_TRANSACAO = :Transacao and M.CONTADOR = :Contador "
        "order by M.SEQUENCIA",
        {{"Empresa", PfEmpresa}, {"Revenda", PfRevenda}, {"Nota", PfNota}, {"Serie", PfSerie},
         {"Transacao", PfTransacao}, {"Contador", PfContador}})
                                .Rows();
    // One text serves the new row, the unlinked original and the JSON. Invoice 1234 of series 1
    // gives "Cancelamento de NF 1234-1 no Vesk DMS."
    const std::string observacao =
        "Cancelamento de NF " + std::to_string(PfNota) + "-" + PfSerie + " no Vesk DMS.";
    const int codigoEmpresa = parametro->Get<int>("CODIGO_EMPRESA_JUNSOFT");
    const int idMarca = parametro->Get<int>("ID_MARCA_ITENS_JUNSOFT");

    // The loop writes to the table the movements came from. The inserted exits carry no invoice
    // columns, so they would not match the filter of the query above.
    for (const db::Row& m : movimentos) {
        junsoft::TMovtoEstoqueJunsoft item;
        // Taken once per movement, so that DTA_MOVIMENTO, DTA_ENVIO_JUNSOFT and the date in the
        // JSON show the same instant.
        const kdt::TDateTime agora = kdt::Now();
        const int itemEstoque = m.Get<int>("ITEM_ESTOQUE");
        const int codigoItem = m.Get<int>("CODIGO_ITEM_JUNSOFT");
        const double quantidade = m.Get<double>("QUANTIDADE");
        const double valor = m.Get<double>("VAL_TOTAL_ITEM");
        int sequencia = 0;
        // The number draw shares this try with the insert, so a failure of either one is answered
        // with the same message prefix.
        try {
            sequencia = dmGeralServer->BuscaProximoNumero(PfEmpresa, PfRevenda, "JUN_MOVIMENTO_ESTOQUE", "SEQUENCIA",
                                                          nullptr, 1);
            // The exit is written before the original loses its link: if this insert fails, the
            // original movement still points to the invoice. CODIGO_ITEM_JUNSOFT is passed as the
            // raw column value and not as codigoItem, so a null from the left join is not turned
            // into a number in the table.
            Db().Execute(
                "insert into JUN_MOVIMENTO_ESTOQUE (EMPRESA, REVENDA, SEQUENCIA, ID_MOVIMENTO_JUNSOFT, "
                "CODIGO_ITEM_JUNSOFT, ITEM_ESTOQUE, DTA_MOVIMENTO, TIPO_OPERACAO, QUANTIDADE, VAL_TOTAL_ITEM, "
                "OBSERVACAO, DTA_ENVIO_JUNSOFT, STATUS_ENVIO_JUNSOFT, TIPO_MOVIMENTO) values (:Empresa, :Revenda, "
                ":Sequencia, 0, :CodigoItem, :Item, :Data, 'S', :Quantidade, :Valor, :Observacao, :Envio, 'N', 'E')",
                {{"Empresa", PfEmpresa}, {"Revenda", PfRevenda}, {"Sequencia", sequencia},
                 {"CodigoItem", m["CODIGO_ITEM_JUNSOFT"]}, {"Item", itemEstoque},
                 {"Data", db::Value::DateTime(agora)}, {"Quantidade", quantidade}, {"Valor", valor},
                 {"Observacao", observacao}, {"Envio", db::Value::DateTime(agora)}});
        } catch (const std::exception& e) {
            resposta.erro = true;
            resposta.mensagemErro =
                std::string("Erro ao inserir registro de Saida na Jun_Movimento_Estoque. ") + e.what();
            // The answer keeps the items of the movements finished in earlier passes next to the
            // error.
            return kdt::ToJson(resposta);
        }
        try {
            // Addresses the original row by its own SEQUENCIA, not by the newly drawn one. The
            // quantity, value and dates stay as they were; only the link columns, ORDEM and the
            // remark change.
            Db().Execute("update JUN_MOVIMENTO_ESTOQUE set NUMERO_NOTA_FISCAL = null, SERIE_NOTA_FISCAL = null, "
                         "TIPO_TRANSACAO = null, CONTADOR = null, ORDEM = null, OBSERVACAO = :Observacao "
                         "where EMPRESA = :Empresa and REVENDA = :Revenda and SEQUENCIA = :Sequencia",
                         {{"Observacao", observacao}, {"Empresa", PfEmpresa}, {"Revenda", PfRevenda},
                          {"Sequencia", m["SEQUENCIA"]}});
        } catch (const std::exception& e) {
            resposta.erro = true;
            resposta.mensagemErro =
                std::string("Erro ao remover vinculo da NF de Entrada no status do Movimento de Entrada. ") +
                e.what();
            return kdt::ToJson(resposta);
        }
        item.cdEmpresa = codigoEmpresa;
        item.item.id = codigoItem;
        item.item.descricao = m.Get<std::string>("DES_ITEM_ESTOQUE");
        // The group code is text in the table and a number in the JSON: " 12 " becomes 12, while
        // blank or non-numeric text becomes 0.
        item.item.grupo.cdGrupoErp = kdt::StrToIntDef(kdt::Trim(m.Get<std::string>("CODIGO_GRUPO_JUNSOFT")), 0);
        item.item.grupo.descricao = m.Get<std::string>("DES_GRUPO_JUNSOFT");
        // Brand and group joined by a dot, so brand 10 and group 25 give "10.25".
        item.item.grupo.cdGrupoTessal = m.Get<std::string>("MARCA") + "." + m.Get<std::string>("GRUPO");
        item.item.idMarca = idMarca;
        item.item.unMedida = m.Get<std::string>("UNIDADE_MEDIDA");
        item.item.cdItemTessal = itemEstoque;
        // Builds an ISO 8601 style timestamp from date, "T", time with milliseconds and the local
        // zone suffix. In the time pattern nn stands for minutes, because mm is the month.
        item.data = kdt::FormatDateTime("yyyy-mm-dd", agora) + "T" + kdt::FormatDateTime("hh:nn:ss.zzz", agora) +
                    kdt::TimeZoneLocal(agora);
        item.qtd = quantidade;
        item.valor = valor;
        item.documento = PfNota;
        item.observacao = observacao;
        // Points back to the inserted exit row through its key: company 1, branch 2 and sequence
        // 345 give "1.2.345".
        item.cdMovtoEstoqueTessal =
            std::to_string(PfEmpresa) + "." + std::to_string(PfRevenda) + "." + std::to_string(sequencia);
        resposta.itens.push_back(std::move(item));
    }
    return kdt::ToJson(resposta);
}

}  // namespace dms
