// Advances released by a cancelled vehicle invoice: before the cancellation
// runs, each advance a "B" condition of the invoice consumed is given back
// (its payment and receipt deleted, the advance reopened under a new finance
// operation with its former history, its postings moved to that operation).
// Also the new finance operation both this and the vehicle-sale titles open.
#include <cmath>
#include <exception>
#include <string>

#include "../titulos/titulos_comum.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/geral_server.h"
#include "dms/integracao_financeira_server.h"
#include "kdt/strings.h"

namespace dms {

namespace {

constexpr const char* kNf = " nf: ";
constexpr const char* kNovaOperacao = " Nova Operacao: ";
constexpr const char* kPontoExclusao = "SP_EXCLUI_PAGTO_ADIANTAMENTO";

// The advance's history before the invoice took it over: what stands before
// the first " nf: " when the invoice appended both of its marks.
std::string HistoricoAnterior(const std::string& historico) {
    const std::size_t nf = historico.find(kNf);
    if (nf != std::string::npos && historico.find(kNovaOperacao) != std::string::npos) return historico.substr(0, nf);
    return historico;
}

// A posting's complement before the invoice appended its number.
std::string ComplementoAnterior(const std::string& complemento) {
    const std::size_t nf = complemento.find(kNf);
    return nf == std::string::npos ? complemento : complemento.substr(0, nf);
}

}  // namespace

int TdmIntegracaoFinanceiraServer::GravaOperacaoFinanceira(int Empresa, int Revenda, const std::string&, int Usuario,
                                                           double DataProcessamento, transport::Callback*) {
    // The accounting integration this server does not run has nothing to
    // take here. The numbering belongs to the caller's transaction; its
    // failure ends the call.
    const int operacao =
        titulos::ModuloGeral(*this).BuscaProximoNumeroTran(&Db(), Empresa, Revenda, "GER_OPERACAO", "OPERACAO", 1);
    const std::string sql =
        "insert into GER_OPERACAO (EMPRESA, REVENDA, OPERACAO, DTA_OPERACAO, DES_OPERACAO, USUARIO) "
        "values (:Empresa, :Revenda, :Operacao, :Data, 'Operacao Financeira', :Usuario)";
    try {
        Db().Execute(sql, {{"Empresa", Empresa},
                           {"Revenda", Revenda},
                           {"Operacao", operacao},
                           {"Data", db::Value::Date(std::floor(DataProcessamento))},
                           {"Usuario", Usuario}});
    } catch (const std::exception& e) {
        Erro = true;
        RegistraErro("GravaOperacaoFinanceira: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(),
                     sql, "Erro ao gravar a operação financeira.");
    }
    return operacao;
}

bool TdmIntegracaoFinanceiraServer::VerificaADCR(const Componente&, int iPfEmpresa, int iPfRevenda, int iPfFatOperacao,
                                                 int iPfOperacao) {
    db::Connection& conexao = Db();
    const int empresaSessao = Aplicacao ? Aplicacao->Empresa() : iPfEmpresa;
    const std::string bancoDados = Aplicacao ? Aplicacao->BancoDados() : std::string();
    const int usuario = Aplicacao ? Aplicacao->Usuario() : 0;
    const double dataProcessamento = Aplicacao ? Aplicacao->DataProcessamento() : DataAtual;

    bool resultado = true;
    const auto condicoes = conexao
                               .Query(
                                   "select distinct CONDICAO, OPERACAO, VAL_OPERACAO_CONDICAO "
                                   "from FAT_OPERACAO_CONDICAO where EMPRESA = :Empresa and REVENDA = :Revenda "
                                   "and OPERACAO = :Operacao",
                                   {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Operacao", iPfFatOperacao}})
                               .Rows();
    for (const db::Row& condicao : condicoes) {
        // 1. Only conditions paid with an advance (read for the session's company).
        auto tipo = conexao
                        .Query(
                            "select TIPO_PAGTO from FAT_CONDICAO_PAGAMENTO where EMPRESA = :Empresa and "
                            "CONDICAO = :Condicao",
                            {{"Empresa", empresaSessao}, {"Condicao", condicao["CONDICAO"]}})
                        .FirstRow();
        if (!tipo || kdt::Trim((*tipo)["TIPO_PAGTO"].AsString()) != "B") continue;

        // 2. The operation the advance reopens under.
        const int operacao =
            GravaOperacaoFinanceira(iPfEmpresa, iPfRevenda, bancoDados, usuario, dataProcessamento, nullptr);

        // 3. The payment of the condition's value that consumed the advance.
        const db::Value& valor = condicao["VAL_OPERACAO_CONDICAO"];
        auto pagamento =
            conexao
                .Query(
                    "select P.EMPRESA, P.REVENDA, P.TITULO, P.DUPLICATA, P.CLIENTE, P.NRO_PAGAMENTO, T.HISTORICO "
                    "from FIN_TITULO_PAGAMENTO P inner join FIN_TITULO T on T.EMPRESA = P.EMPRESA and "
                    "T.REVENDA = P.REVENDA and T.TITULO = P.TITULO and T.DUPLICATA = P.DUPLICATA and "
                    "T.TIPO = P.TIPO and T.CLIENTE = P.CLIENTE "
                    "where P.EMPRESA = :Empresa and P.REVENDA = :Revenda and P.OPERACAO = :Operacao and "
                    "P.TIPO = 'AD' and P.VAL_PAGAMENTO = :Valor "
                    "order by P.TITULO, P.DUPLICATA, P.CLIENTE, P.NRO_PAGAMENTO",
                    {{"Empresa", iPfEmpresa}, {"Revenda", iPfRevenda}, {"Operacao", iPfOperacao}, {"Valor", valor}})
                .FirstRow();
        if (!pagamento) {
            resultado = false;
            continue;
        }
        const db::Row& p = *pagamento;
        const db::Params chave{{"Empresa", p["EMPRESA"]}, {"Revenda", p["REVENDA"]},
                               {"Titulo", p["TITULO"]},   {"Duplicata", p["DUPLICATA"]},
                               {"Cliente", p["CLIENTE"]}, {"Pagamento", p["NRO_PAGAMENTO"]}};
        const std::string historico = HistoricoAnterior(p["HISTORICO"].AsString());

        auto falha = [&](const std::exception& e, const std::string& sql) {
            resultado = false;
            RegistraErro("VerificaADCR: " + std::string(e.what()), "udmIntegracaoFinanceiraServer", e.what(), sql,
                         "Erro ao devolver o adiantamento da nota cancelada.");
        };

        // 4. The receipt, then the payment, as one unit: when either cannot
        //    go, both stay (a savepoint inside the caller's transaction, or
        //    a short transaction of its own when the session holds none).
        const char* kChave =
            " where EMPRESA = :Empresa and REVENDA = :Revenda and TITULO = :Titulo and DUPLICATA = :Duplicata "
            "and CLIENTE = :Cliente and TIPO = 'AD' and NRO_PAGAMENTO = :Pagamento";
        std::string sql = std::string("delete from FIN_RECIBO") + kChave;
        {
            const bool propria = !conexao.InTransaction();
            if (propria)
                conexao.StartTransaction();
            else
                conexao.Savepoint(kPontoExclusao);
            try {
                conexao.Execute(sql, chave);
                sql = std::string("delete from FIN_TITULO_PAGAMENTO") + kChave;
                conexao.Execute(sql, chave);
                if (propria)
                    conexao.Commit();
                else
                    conexao.ReleaseSavepoint(kPontoExclusao);
            } catch (const std::exception& e) {
                try {
                    if (propria) {
                        conexao.Rollback();
                    } else {
                        conexao.RollbackToSavepoint(kPontoExclusao);
                        conexao.ReleaseSavepoint(kPontoExclusao);
                    }
                } catch (const std::exception&) {
                }
                falha(e, sql);
                continue;
            }
        }

        // 5. The advance opens again under the new operation.
        sql =
            "update FIN_TITULO set STATUS = 'EM', OPERACAO = :Operacao, HISTORICO = :Historico, "
            "DTA_ULTIMA_ALTERACAO = :Data where EMPRESA = :Empresa and REVENDA = :Revenda and TITULO = :Titulo "
            "and DUPLICATA = :Duplicata and CLIENTE = :Cliente and TIPO = 'AD'";
        try {
            conexao.Execute(sql, {{"Operacao", operacao},
                                  {"Historico", historico},
                                  {"Data", db::Value::DateTime(dataProcessamento)},
                                  {"Empresa", p["EMPRESA"]},
                                  {"Revenda", p["REVENDA"]},
                                  {"Titulo", p["TITULO"]},
                                  {"Duplicata", p["DUPLICATA"]},
                                  {"Cliente", p["CLIENTE"]}});
        } catch (const std::exception& e) {
            falha(e, sql);
            continue;
        }

        // 6. Its postings of the invoice's value follow it, with the
        //    complement they had before the invoice.
        const db::Params lancamentos{{"Empresa", p["EMPRESA"]},
                                     {"Revenda", p["REVENDA"]},
                                     {"Documento", p["TITULO"]},
                                     {"OperacaoNota", iPfOperacao},
                                     {"Valor", valor}};
        const char* kLancamentos =
            " where EMPRESA = :Empresa and REVENDA_OPERACAO = :Revenda and DOCUMENTO = :Documento and ORIGEM = 'T' "
            "and OPERACAO = :OperacaoNota and VAL_LANCAMENTO = :Valor";
        try {
            sql = std::string("select HIS_COMPLEMENTAR from CTB_LANCAMENTO") + kLancamentos +
                  " order by ANO_MES, LANCAMENTO";
            auto primeiro = conexao.Query(sql, lancamentos).FirstRow();
            if (primeiro) {
                db::Params p2 = lancamentos;
                p2.Add("Operacao", operacao);
                p2.Add("Complemento", ComplementoAnterior((*primeiro)["HIS_COMPLEMENTAR"].AsString()));
                sql = std::string("update CTB_LANCAMENTO set OPERACAO = :Operacao, HIS_COMPLEMENTAR = :Complemento") +
                      kLancamentos;
                conexao.Execute(sql, p2);
            }
        } catch (const std::exception& e) {
            falha(e, sql);
        }
    }
    return resultado;
}

}  // namespace dms
