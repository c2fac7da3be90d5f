// The suite's fixture: one fresh embedded demo database and the server in
// this process; a session of company 1, branch 1, user 1 with the general
// services and the finance-integration module; the steps called on that
// session's module inside a transaction that is rolled back after each
// test, with the operation and its conditions placed in the module's
// in-memory copies as the integration entry loads them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_financeira_server.h"
#include "dms/session_slot.h"
#include "dms/testing/module_suite.h"
#include "dms/transport/callback.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"

namespace caixa_teste {

using dms::client::Client;
using dms::db::Value;
using Json = nlohmann::json;
using Modulo = dms::TdmIntegracaoFinanceiraServer;
using Campos = std::map<std::string, Value>;

constexpr const char* kFinanceiro = "TdmIntegracaoFinanceiraServer";

inline Value I(long long v) { return Value::Int64(v); }
inline Value D(double v) { return Value::Double(v); }
inline Value S(std::string v) { return Value::String(std::move(v)); }
inline Value Nulo() { return Value(); }
inline double Dia(int a, int m, int d) { return kdt::EncodeDate(a, m, d); }
inline Value Dt(int a, int m, int d) { return Value::Date(Dia(a, m, d)); }

// The processing date of the suite's session.
inline double Processamento() { return Dia(2026, 12, 16); }

// Rows for the module's in-memory copies.
inline dms::db::Row Linha(const Campos& campos) {
    auto colunas = std::make_shared<std::vector<dms::db::Column>>();
    std::vector<Value> valores;
    for (const auto& [nome, valor] : campos) {
        colunas->push_back(dms::db::Column{nome});
        valores.push_back(valor);
    }
    return dms::db::Row(colunas, valores);
}

// An entry note (purchase of parts) of operation 66001 with invoice 7001.
inline Campos Nota(const Campos& outros = {}) {
    Campos c{{"NUMERO_NOTA_FISCAL", I(7001)},
             {"CLIENTE", I(9410)},
             {"CLIENTE_FATURAMENTO", Nulo()},
             {"OPERACAO", I(55001)},
             {"FATOPERACAO", I(66001)},
             {"DEPARTAMENTO", I(1)},
             {"USUARIO", I(1)},
             {"CONTATO", I(77001)},
             {"NOME", S("Roberto Revisão")},
             {"DTA_ENTRADA_SAIDA", Dt(2026, 12, 10)},
             {"DTA_DOCUMENTO", Dt(2026, 12, 9)},
             {"REVENDA_COMPROMISSO", Nulo()},
             {"PREVISAO", Nulo()},
             {"ORIGEM", Nulo()},
             {"NOTA_VEICULO", S("N")},
             {"NOTA_PECAS", S("S")},
             {"MODALIDADE", S("N")},
             {"TOT_SERVICOS", D(0)},
             {"DESCRICAO_DESPESA", Nulo()},
             {"HISTORICO_FATURA", Nulo()},
             {"VAL_BASE_PIS_SUBTRIBUTA", D(0)},
             {"VAL_BASE_COFINS_SUBTRIBUTA", D(0)},
             {"VAL_PIS_SUBST_TRIBUTARIA", D(0)},
             {"VAL_COFINS_SUBST_TRIBUTA", D(0)},
             {"VAL_CSLL", D(0)},
             {"TOT_NOTA_FISCAL", D(900)},
             {"TIPO", S("E")},
             {"SUBTIPO_TRANSACAO", S("N")},
             {"TIPO_OS", Nulo()},
             {"VEIPAGTO_EMPRESA", Nulo()},
             {"VEIPAGTO_REVENDA", Nulo()},
             {"VEIPAGTO_PROPOSTA", Nulo()},
             {"VEIPAGTO_NEGOCIACAO", Nulo()},
             {"VEIPAGTO_NUMERO_PAGAMENTO", Nulo()},
             {"USADO_CR_EMPRESA", Nulo()},
             {"USADO_CR_REVENDA", Nulo()},
             {"USADO_CR_TITULO", Nulo()},
             {"USADO_CR_DUPLICATA", Nulo()},
             {"USADO_CR_CLIENTE", Nulo()},
             {"USADO_CR_TIPO", Nulo()}};
    for (const auto& [k, v] : outros) c[k] = v;
    return c;
}

// A payment condition line of the operation (term payment by days, 900.00).
inline Campos Condicao(const Campos& outros = {}) {
    Campos c{{"CONDICAO", I(30)},
             {"TIPO_PAGTO", S("F")},
             {"VAL_OPERACAO_CONDICAO", D(900)},
             {"BANCO", Nulo()},
             {"CAIXA", Nulo()},
             {"ORIGEM", Nulo()},
             {"CLIENTE_TITULO", Nulo()},
             {"SIGLA_IDENTIFICADORA", Nulo()},
             {"DTA_VENCIMENTO_CHEQUE", Nulo()},
             {"DTA_BASE_PAGAMENTO", S("E")},
             {"IDENTIFICACAO", Nulo()},
             {"NUMERO_PAGAMENTO", Nulo()},
             {"DES_PAGAMENTO", Nulo()},
             {"CONTADOR", I(1)}};
    for (const auto& [k, v] : outros) c[k] = v;
    return c;
}

inline void Exec(dms::db::Connection& db, const std::string& sql, const dms::db::Params& p = {}) { db.Execute(sql, p); }
inline std::vector<dms::db::Row> Linhas(dms::db::Connection& db, const std::string& sql,
                                        const dms::db::Params& p = {}) {
    return db.Query(sql, p).Rows();
}
inline double Num(dms::db::Connection& db, const std::string& sql, const dms::db::Params& p = {}) {
    return db.Query(sql, p).OptionalScalar<double>().value_or(0);
}

// The branch's finance switches (the other columns keep their values).
inline void Parametros(dms::db::Connection& db, const Campos& valores) {
    std::string colunas = "EMPRESA, REVENDA";
    std::string marcas = "1, 1";
    dms::db::Params p;
    for (const auto& [k, v] : valores) {
        colunas += ", " + k;
        marcas += ", :" + k;
        p.Add(k, v);
    }
    db.Execute(
        "update or insert into FIN_PARAMETRO (" + colunas + ") values (" + marcas + ") matching (EMPRESA, REVENDA)", p);
}

// Collects what the steps send through the client callback.
class CallbackGravado : public dms::transport::Callback {
public:
    Json Execute(const Json& value) override {
        mensagens.push_back(value.is_string() ? value.get<std::string>() : value.dump());
        return true;
    }
    const std::string& Name() const override { return nome_; }
    std::vector<std::string> mensagens;

private:
    std::string nome_ = "cbPfMensagem";
};

class FinanceiroCaixaTest : public dms::testing::ModuleSuite {
protected:
    static Client& Sessao() {
        if (!sessao_) {
            sessao_ = Session({{"TdmGeralServer", Json::array({""})}, {kFinanceiro, Json::array({"", false})}});
            sessao_->Call("TAplicacaoServer", "SetEmpresa", {1});
            sessao_->Call("TAplicacaoServer", "SetRevenda", {1});
            sessao_->Call("TAplicacaoServer", "SetUsuario", {1});
            sessao_->Call("TAplicacaoServer", "SetDataProcessamento", {"16/12/2026"});
        }
        return *sessao_;
    }
    static void TearDownTestSuite() {
        sessao_.reset();
        ModuleSuite::TearDownTestSuite();
    }

    // Runs f on the session's module, bound to the session as the transport
    // binds it, inside a transaction that is rolled back afterwards.
    static void NoModulo(const std::function<void(Modulo&, dms::db::Connection&)>& f) {
        Client& c = Sessao();
        dms::transport::SessionScope scope(dms::SessionById(c.SessionId()));
        Modulo* m = Modulo::OfSession();
        ASSERT_NE(m, nullptr);
        dms::db::Connection& db = m->Db();
        db.StartTransaction();
        m->Erro = false;
        m->DataAtual = Processamento();
        m->incide_pis_st = m->incide_cofins_st = m->incide_csll = "N";
        m->ParcelasProcessadas = 0;
        try {
            f(*m, db);
        } catch (...) {
            db.Rollback();
            throw;
        }
        db.Rollback();
    }

    // The operation's invoices and the current condition in the copies.
    static void Carrega(Modulo& m, const std::vector<Campos>& notas, const Campos& condicao,
                        const std::vector<std::pair<int, double>>& dias = {}) {
        std::vector<dms::db::Row> linhas;
        for (const Campos& n : notas) linhas.push_back(Linha(n));
        m.cdsInformacaoNota.Preenche(linhas);
        m.cdsCondicoesNota.Preenche({Linha(condicao)});
        std::vector<dms::db::Row> parcelas;
        for (const auto& [qtd, per] : dias)
            parcelas.push_back(Linha({{"QUANTIDADE_DIAS", I(qtd)}, {"PERAMORTIZA", D(per)}}));
        m.cdsCondicaoDias.Preenche(parcelas);
    }

private:
    static inline std::unique_ptr<Client> sessao_;
};

}  // namespace caixa_teste
