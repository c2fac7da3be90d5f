// The reconciliation of an MFE sale: the payment, queue and return ids the
// integrator assigned, brought into the sale's payment conditions.
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/nfe_operacoes.h"
#include "rzfuncoesgerais01/retorno_sat.h"

namespace dms {

namespace {

// The payment conditions of an operation with one client reference.
constexpr const char* kFiltro =
    "EMPRESA = :Empresa and REVENDA = :Revenda and OPERACAO = :Operacao and ID_REFERENCIA_CLIENT_SAT = :Referencia";

}  // namespace

// Fetches the reconciliation of the access key pChave, then passes the three ids of each returned
// item, with every condition row matching its client reference, to AtualizaIdSat. No transaction
// is opened here: a failure part way answers false without undoing the updates already made.
bool TdmFuncoesGeraisServer::ConciliarCFeMFE(int pEmpresa, int pRevenda, int pOperacao, const std::string& pChave,
                                             transport::Callback* cbPfMensagem) {
    try {
        TConciliarCFeMFE concilia;
        // The address and the key are inputs of Executa and must be set before it; Retorno is read
        // only afterwards.
        concilia.UrlGetConciliacao =
            Aplicacao->UrlQexClient() + "Integrador/GetRetornoConciliacaoByChaveNota?chaveAcesso=";
        concilia.Chave = pChave;
        concilia.Executa();
        // Parsed before the first query, so an answer that makes this throw leaves the table
        // untouched.
        const auto retorno = rzfuncoesgerais01::TRetornoConciliacaoMFE::DeJson(concilia.Retorno);

        db::Connection& conexao = Db();
        for (const auto& item : retorno.Itens) {
            // The names must match the placeholders of kFiltro, since the select and the updates
            // share both.
            const db::Params chave{{"Empresa", pEmpresa},
                                   {"Revenda", pRevenda},
                                   {"Operacao", pOperacao},
                                   {"Referencia", item.IdReferenciaClient}};
            // A reference with no matching row gives an empty list, and its item is passed over
            // without an error.
            const auto linhas = conexao
                                    .Query(std::string("select ID_PAGAMENTO_SEFAZ_SAT, ID_FILA_SEFAZ_SAT, "
                                                       "ID_RETORNO_SEFAZ_SAT from FAT_OPERACAO_CONDICAO where ") +
                                               kFiltro,
                                           chave)
                                    .Rows();
            for (const db::Row& linha : linhas) {
                using rzfuncoesgerais01::AtualizaIdSat;
                AtualizaIdSat(conexao, linha, "ID_PAGAMENTO_SEFAZ_SAT", item.IdPagamento, kFiltro, chave);
                AtualizaIdSat(conexao, linha, "ID_FILA_SEFAZ_SAT", item.IdFila, kFiltro, chave);
                AtualizaIdSat(conexao, linha, "ID_RETORNO_SEFAZ_SAT",
                              rzfuncoesgerais01::IdRetornoInteiro(item.IdRetorno), kFiltro, chave);
            }
        }
        // True means that nothing threw, even when no item or row was found.
        return true;
    } catch (const std::exception& e) {
        if (cbPfMensagem)
            cbPfMensagem->Execute(nlohmann::json(std::string("mtError#$#Erro ao conciliar o MFE\n") + e.what()));
        return false;
    }
}

}  // namespace dms
