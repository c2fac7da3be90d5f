// The bank's financing transactions of the dealer as the site relays them:
// list (service 50), create for a CPF (51), read (52), update (53) and the
// credit analysis of a transaction (54). Only service 51 keeps something: the
// credit-analysis row of the customer whose transaction the bank created.
#include <string>

#include "kdt/dates.h"
#include "kdt/strings.h"
#include "servico_comum.h"

namespace dms {

namespace {

using namespace icarros;

// A text holding a number, bound as the number; any other text as it is
// (the statement then fails).
db::Value NumeroDeTexto(const std::string& texto) {
    const std::string t = kdt::Trim(texto);
    // stoll throws on an empty or non-numeric text and on one too large for 64 bits. The empty
    // catch turns these cases into the text fallback below, so no exception leaves this function.
    try {
        std::size_t usados = 0;
        const long long n = std::stoll(t, &usados);
        // stoll stops at the first character it can't use, so the whole text must have been
        // consumed. "00123456789" binds as 123456789, losing its leading zeros, while "123.456"
        // stops after 3 of 7 characters and stays text.
        if (usados == t.size()) return db::Value::Int64(n);
    } catch (const std::exception&) {
    }
    return db::Value::String(texto);
}

}  // namespace

// Both callbacks are empty and ExecutaCom skips them, so the request carries just what ExecutaCom
// fills in itself. The reply is still parsed, and its raw JSON stays in sPvRetorno.
void TICarrosMetodosClass::ICarrosServico50(db::Connection& pSQLConnection, int pEmpresa, int pRevenda) {
    Executa<TEnvioServico50Class, TRetornoServico50Class>(pSQLConnection, pEmpresa, pRevenda, 50, "Obtém transações",
                                                          {}, {});
}

// This runs under the Itau switch: when UsaItau() is false nothing is sent and no row is written.
// The lambdas capture by reference, which holds because ExecutaCom calls them before it returns.
void TICarrosMetodosClass::ICarrosServico51(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                            const std::string& pCPF, const std::string& pCliente) {
    ExecutaCom<TEnvioServico51ClassAlternate, TRetornoServico51Class>(
        Chave::Itau, pSQLConnection, pEmpresa, pRevenda, 51, "Cria transação",
        [&](TEnvioServico51ClassAlternate& envio) {
            // The objects are created from the outside in, since client belongs to Transacao and
            // cpf to client.
            envio.Transacao = std::make_unique<TTransacaoClassAlternate>();
            envio.Transacao->client = std::make_unique<TClientClassAlternate>();
            envio.Transacao->client->cpf = pCPF;
        },
        [&](TRetornoServico51Class& retorno) {
            // An empty id means there is no transaction to record, so the insert is skipped
            // without reporting a failure.
            const std::string id = IdTransacaoCriada(retorno);
            if (id.empty()) return;
            // The row starts with an approved value of 0. An exception from this insert reaches
            // Falha under the legend of the service, although the bank has answered by then.
            ExecutaSQL("insert into FAT_CLIENTE_ANALISE_CREDITO (CLIENTE, DTA_ANALISE, VALOR_APROVADO, CPF, "
                       "TRANSACION_ID) values (:Cliente, :Hoje, 0, :Cpf, :Transacao)",
                       {{"Cliente", NumeroDeTexto(pCliente)},
                        {"Hoje", db::Value::Date(Agora())},
                        {"Cpf", NumeroDeTexto(pCPF)},
                        {"Transacao", id}});
        });
}

// With no work callback the parsed reply is dropped here, but a reply that can't be parsed still
// ends in Falha.
void TICarrosMetodosClass::ICarrosServico52(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                            const std::string& pTransacaoID) {
    ExecutaCom<TEnvioServico52Class, TRetornoServico52Class>(
        Chave::Itau, pSQLConnection, pEmpresa, pRevenda, 52, "Informações transaçã",
        [&](TEnvioServico52Class& envio) { envio.TransacaoID = pTransacaoID; }, {});
}

void TICarrosMetodosClass::ICarrosServico53(db::Connection& pSQLConnection, int pEmpresa, int pRevenda) {
    Executa<TEnvioServico53Class, TRetornoServico53Class>(
        pSQLConnection, pEmpresa, pRevenda, 53, "Atualiza transaçã",
        [](TEnvioServico53Class& envio) { envio.Transacao = std::make_unique<TTransacaoClass>(); }, {});
}

void TICarrosMetodosClass::ICarrosServico54(db::Connection& pSQLConnection, int pEmpresa, int pRevenda,
                                            const std::string& pBanco, const std::string& pTransacaoID,
                                            const std::string& pLocal) {
    ExecutaCom<TEnvioServico54Class, TRetornoServico54Class>(
        Chave::Itau, pSQLConnection, pEmpresa, pRevenda, 54, "Obtém análise de crédito",
        [&](TEnvioServico54Class& envio) {
            envio.Banco = pBanco;
            envio.TransacaoID = pTransacaoID;
            envio.Local = pLocal;
        },
        {});
}

}  // namespace dms
