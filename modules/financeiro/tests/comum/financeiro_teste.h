// What the finance-integration suites share: the value helpers of their
// rows, the statements they run on the module's connection, and the suite
// base: one fresh embedded demo database and the server in this process; a
// session of company 1, branch 1, user 1 with the general services and the
// finance-integration module, processing on 16/12/2026; the steps called on
// that session's module, bound to the session as the transport binds it,
// inside a transaction rolled back afterwards.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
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

namespace financeiro_teste {

using dms::client::Client;
using dms::db::Value;
using Json = nlohmann::json;
using Modulo = dms::TdmIntegracaoFinanceiraServer;
using Campos = std::map<std::string, Value>;

constexpr const char* kFinanceiro = "TdmIntegracaoFinanceiraServer";
constexpr const char* kAplicacao = "TAplicacaoServer";

inline Value I(long long v) { return Value::Int64(v); }
inline Value D(double v) { return Value::Double(v); }
inline Value S(std::string v) { return Value::String(std::move(v)); }
inline Value Nulo() { return Value(); }
// A numbered duplicate as the integration writes it ("01"), as text and as a value.
inline std::string Duplicata(int d) { return (d >= 0 && d < 10 ? "0" : "") + std::to_string(d); }
inline Value Dup(int d) { return S(Duplicata(d)); }
inline double Dia(int a, int m, int d) { return kdt::EncodeDate(a, m, d); }
inline Value Dt(int a, int m, int d) { return Value::Date(Dia(a, m, d)); }

// The processing date of the suites' sessions.
inline double Processamento() { return Dia(2026, 12, 16); }

// A row for the module's in-memory copies.
// The fields with the other ones given set over them.
inline Campos Com(Campos base, const Campos& outros) {
    for (const auto& [k, v] : outros) base[k] = v;
    return base;
}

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
// A statement's single number (0 when it gives no row or null).
inline double Num(dms::db::Connection& db, const std::string& sql, const dms::db::Params& p = {}) {
    return db.Query(sql, p).OptionalScalar<double>().value_or(0);
}

// The column list and the parameter marks of a row (the column names are
// the tests' own constants, the values go as parameters).
inline void Colunas(const Campos& campos, std::string& nomes, std::string& marcas, dms::db::Params& p) {
    for (const auto& [k, v] : campos) {
        nomes += (nomes.empty() ? "" : ", ") + k;
        marcas += (marcas.empty() ? ":" : ", :") + k;
        p.Add(k, v);
    }
}

// Inserts one row.
inline void Insere(dms::db::Connection& db, const std::string& tabela, const Campos& campos) {
    std::string nomes, marcas;
    dms::db::Params p;
    Colunas(campos, nomes, marcas, p);
    db.Execute("insert into " + tabela + " (" + nomes + ") values (" + marcas + ")", p);
}

// "update or insert" of one row matching the key columns given.
inline void Grava(dms::db::Connection& db, const std::string& tabela, const Campos& campos, const std::string& chave) {
    std::string nomes, marcas;
    dms::db::Params p;
    Colunas(campos, nomes, marcas, p);
    db.Execute("update or insert into " + tabela + " (" + nomes + ") values (" + marcas + ") matching (" + chave + ")",
               p);
}

// The finance switches of branch 1.1 (the other columns keep their values).
inline void Parametros(dms::db::Connection& db, const Campos& valores) {
    Campos c{{"EMPRESA", I(1)}, {"REVENDA", I(1)}};
    for (const auto& [k, v] : valores) c[k] = v;
    Grava(db, "FIN_PARAMETRO", c, "EMPRESA, REVENDA");
}

// The insert of a payment condition line of billing operation fatOperacao
// of branch 1.1 (further columns and their values appended as given).
inline std::string CondicaoDaOperacao(int fatOperacao, int condicao, int contador, double valor,
                                      const std::string& colunas = "", const std::string& valores = "") {
    char t[1024];
    std::snprintf(t, sizeof t,
                  "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, "
                  "VAL_OPERACAO_CONDICAO%s) values (1, 1, %d, %d, %d, %.2f%s)",
                  colunas.c_str(), fatOperacao, condicao, contador, valor, valores.c_str());
    return t;
}

// The inserts of an invoice of branch 1.1 (department 10, user 1, contact =
// the billing operation) with one item line; its finance operation is the
// billing operation plus 500000 (columns and values appended as given).
inline std::vector<std::string> NotaComItem(int fatOperacao, const std::string& transacao, long long cliente,
                                            double total, const std::string& data, const std::string& colunas = "",
                                            const std::string& valores = "") {
    char capa[1024];
    std::snprintf(capa, sizeof capa,
                  "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                  "TIPO_TRANSACAO, CONTADOR, FATOPERACAO, OPERACAO, CLIENTE, CONTATO, DEPARTAMENTO, USUARIO, "
                  "DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, TOT_NOTA_FISCAL, STATUS%s) values (1, 1, %d, '1', '%s', 1, %d, "
                  "%d, %lld, %d, 10, 1, '%s', '%s', %.2f, 'F'%s)",
                  colunas.c_str(), fatOperacao, transacao.c_str(), fatOperacao, fatOperacao + 500000, cliente,
                  fatOperacao, data.c_str(), data.c_str(), total, valores.c_str());
    char item[512];
    std::snprintf(item, sizeof item,
                  "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                  "TIPO_TRANSACAO, CONTADOR, ORDEM, VAL_TOTAL_NOTA_ITEM) values (1, 1, %d, '1', '%s', 1, 1, %.2f)",
                  fatOperacao, transacao.c_str(), total);
    return {capa, item};
}

// A row read over the wire: each column's value as text.
using LinhaTexto = std::map<std::string, std::string>;

// The rows of a statement run over the wire through the finance module's
// auxiliary provider, each column as text: numbers of a decimal field with
// two decimals, "true"/"false", "null" for nulls.
inline std::vector<LinhaTexto> LinhasPelaRede(Client& c, const std::string& sql) {
    dms::client::DataPacket p = c.GetRecords(kFinanceiro, "dspAuxiliar", Json::object(), sql);
    std::vector<LinhaTexto> linhas;
    for (const auto& row : p.rows) {
        LinhaTexto l;
        for (std::size_t i = 0; i < row.size() && i < p.fields.size(); ++i) {
            const auto& v = row[i];
            std::string texto;
            const bool decimal = p.fields[i].type == "double";
            char b[64];
            if (std::holds_alternative<std::nullptr_t>(v)) {
                texto = "null";
            } else if (std::holds_alternative<bool>(v)) {
                texto = std::get<bool>(v) ? "true" : "false";
            } else if (std::holds_alternative<std::int64_t>(v)) {
                if (decimal)
                    std::snprintf(b, sizeof b, "%.2f", static_cast<double>(std::get<std::int64_t>(v)));
                else
                    std::snprintf(b, sizeof b, "%lld", static_cast<long long>(std::get<std::int64_t>(v)));
                texto = b;
            } else if (std::holds_alternative<double>(v)) {
                std::snprintf(b, sizeof b, "%.2f", std::get<double>(v));
                texto = b;
            } else {
                texto = std::string(std::get<std::string_view>(v));
            }
            l[p.fields[i].name] = texto;
        }
        linhas.push_back(std::move(l));
    }
    return linhas;
}

// Records what the steps send through the client callback and answers each
// message with the reply given.
class CallbackGravado : public dms::transport::Callback {
public:
    explicit CallbackGravado(Json resposta = true) : resposta_(std::move(resposta)) {}
    Json Execute(const Json& value) override {
        mensagens.push_back(value.is_string() ? value.get<std::string>() : value.dump());
        return resposta_;
    }
    const std::string& Name() const override { return nome_; }
    std::vector<std::string> mensagens;

private:
    Json resposta_;
    std::string nome_ = "cbPfMensagem";
};

// The state a step finds on the module as a fresh integration leaves it: no
// error, the processing date of the session.
inline void Reinicia(Modulo& m) {
    m.Erro = false;
    m.DataAtual = Processamento();
}
// No PIS, COFINS or CSLL withholding on the operation.
inline void SemRetencoes(Modulo& m) { m.incide_pis_st = m.incide_cofins_st = m.incide_csll = "N"; }

// What IntegraFinanceiro answered over the wire and the messages it sent to
// the client callback.
struct Integracao {
    Json resultado;
    std::vector<std::string> mensagens;
};

// The base of a finance suite. Suite is the concrete suite, so that each
// keeps its own session; it may hide the hooks (public, as the base calls
// them):
//   AjustaSessao(Client&): further setters of the session (after the user,
//     before the processing date);
//   PreparaModulo(Modulo&, Connection&): what each step finds on the module
//     and in the transaction before it runs.
template <class Suite>
class SuiteFinanceiro : public dms::testing::ModuleSuite {
public:
    static void TearDownTestSuite() {
        sessao.reset();
        ModuleSuite::TearDownTestSuite();
    }

    // The suite's session, opened on first use.
    static Client& Sessao() {
        if (!sessao) {
            sessao = Session({{"TdmGeralServer", Json::array({""})},
                              {"TdmIntegracaoContabilServer", Json::array({""})},
                              {"TdmFinanceiroServer"},
                              {kFinanceiro, Json::array({"", false})}});
            sessao->Call(kAplicacao, "SetEmpresa", {1});
            sessao->Call(kAplicacao, "SetRevenda", {1});
            sessao->Call(kAplicacao, "SetUsuario", {1});
            Suite::AjustaSessao(*sessao);
            sessao->Call(kAplicacao, "SetDataProcessamento", {"16/12/2026"});
        }
        return *sessao;
    }

    // IntegraFinanceiro of a billing operation (kind "N", or "C" for its
    // cancellation) as the incoming-invoice consolidation and the NF-e
    // server call it over the wire, in a transaction of its own; each
    // message is answered with resposta.
    static Integracao IntegraPelaRede(int fatOperacao, const Json& resposta = true, const std::string& tipo = "N") {
        Integracao r;
        r.resultado = Sessao()
                          .Call(kFinanceiro, "IntegraFinanceiro",
                                {nullptr, 1, 1, fatOperacao, "INTERBASE", "S", tipo, "16/12/2026",
                                 Json{{"$callback", "cbPfMensagem"}}, -1, "", "", -1},
                                [&](const std::string&, const Json& v) {
                                    r.mensagens.push_back(v.is_string() ? v.get<std::string>() : v.dump());
                                    return resposta;
                                })
                          .result;
        return r;
    }

    // Runs f on the session's module inside a transaction, rolled back
    // afterwards unless grava is true (and always when f fails).
    static void NoModulo(const std::function<void(Modulo&, dms::db::Connection&)>& f, bool grava = false) {
        Client& c = Sessao();
        dms::transport::SessionScope scope(dms::SessionById(c.SessionId()));
        Modulo* m = Modulo::OfSession();
        ASSERT_NE(m, nullptr);
        dms::db::Connection& db = m->Db();
        db.StartTransaction();
        try {
            Suite::PreparaModulo(*m, db);
            f(*m, db);
        } catch (...) {
            db.Rollback();
            throw;
        }
        if (grava)
            db.Commit();
        else
            db.Rollback();
    }

    // The hooks' defaults: nothing more.
    static void AjustaSessao(Client&) {}
    static void PreparaModulo(Modulo&, dms::db::Connection&) {}

private:
    static inline std::unique_ptr<Client> sessao;
};

}  // namespace financeiro_teste
