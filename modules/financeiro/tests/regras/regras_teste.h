// The suite's fixture: one fresh embedded demo database and the server in
// this process; a session of company 1, branch 1 (state "SP"), user 1 with
// the general services and the finance-integration module; the rules called
// on that session's module inside a transaction rolled back after each
// test, with the operation's header placed in the module's copy as the
// integration entry loads it.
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

namespace regras_teste {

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

inline dms::db::Row Linha(const Campos& campos) {
    auto colunas = std::make_shared<std::vector<dms::db::Column>>();
    std::vector<Value> valores;
    for (const auto& [nome, valor] : campos) {
        colunas->push_back(dms::db::Column{nome});
        valores.push_back(valor);
    }
    return dms::db::Row(colunas, valores);
}

inline void Exec(dms::db::Connection& db, const std::string& sql, const dms::db::Params& p = {}) { db.Execute(sql, p); }
inline std::vector<dms::db::Row> Linhas(dms::db::Connection& db, const std::string& sql,
                                        const dms::db::Params& p = {}) {
    return db.Query(sql, p).Rows();
}

// Inserts one row: the column names are the test's own constants.
inline void Insere(dms::db::Connection& db, const std::string& tabela, const Campos& campos) {
    std::string nomes, marcas;
    dms::db::Params p;
    for (const auto& [k, v] : campos) {
        nomes += (nomes.empty() ? "" : ", ") + k;
        marcas += (marcas.empty() ? ":" : ", :") + k;
        p.Add(k, v);
    }
    db.Execute("insert into " + tabela + " (" + nomes + ") values (" + marcas + ")", p);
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

class FinanceiroRegrasTest : public dms::testing::ModuleSuite {
protected:
    static Client& Sessao() {
        if (!sessao_) {
            sessao_ = Session({{"TdmGeralServer", Json::array({""})}, {kFinanceiro, Json::array({"", false})}});
            sessao_->Call("TAplicacaoServer", "SetEmpresa", {1});
            sessao_->Call("TAplicacaoServer", "SetRevenda", {1});
            sessao_->Call("TAplicacaoServer", "SetUsuario", {1});
            sessao_->Call("TAplicacaoServer", "SetUFRevenda", {"SP"});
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
        m->ParcelasProcessadas = 1;
        try {
            f(*m, db);
        } catch (...) {
            db.Rollback();
            throw;
        }
        db.Rollback();
    }

    // The operation's header in the module's copy.
    static void Cabecalho(Modulo& m, const Campos& campos) { m.cdsInformacaoNota.Preenche({Linha(campos)}); }

private:
    static inline std::unique_ptr<Client> sessao_;
};

}  // namespace regras_teste
