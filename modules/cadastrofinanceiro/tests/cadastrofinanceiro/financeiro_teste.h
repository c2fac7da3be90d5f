// What the finance registry suites share: a session of user 1 on the head
// office with the general, accounting-integration and finance registry
// modules, single values read through the connection module, and the fields
// and values of a provider's packet by name.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace dms::cadastrofinanceiro::teste {

using Json = nlohmann::json;

// Used both to create the module in the session and to address calls to it, so the two cannot
// drift apart.
inline constexpr const char* kFinanceiro = "TdmFinanceiroServer";

class FinanceiroSuite : public dms::testing::ModuleSuite {
protected:
    // The general module comes along because right checks throw without it, and the accounting one
    // because BuscaRefCruzada does. The application values are set after the modules are created.
    static std::unique_ptr<client::Client> Sessao() {
        auto c = Session({{"TdmGeralServer", Json::array({""})},
                          {"TdmIntegracaoContabilServer", Json::array({""})},
                          {kFinanceiro}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUsuario", {1});
        return c;
    }
    static Json Chama(client::Client& c, const std::string& metodo, Json params = Json::array()) {
        return Answer(c, kFinanceiro, metodo, std::move(params));
    }
    // The assertion leaves only this helper: a failed statement marks the test as failed, but the
    // test body runs on.
    static void Dml(client::Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    static std::string Texto(client::Client& c, const std::string& sql) {
        return SqlText(c, sql).get<std::string>();
    }
    static int Conta(client::Client& c, const std::string& tabela, const std::string& filtro) {
        return std::stoi(Texto(c, "select count(*) from " + tabela + " where " + filtro));
    }
    // Gives user 1 a function for the life of the object.
    struct Funcao {
        // User 1 is the one Sessao sets, so the right applies to the session under test.
        Funcao(client::Client& c, int funcao) : c_(c), funcao_(funcao) {
            Dml(c_, "insert into GER_FUNCAO_USUARIO (USUARIO, FUNCAO) values (1, " + std::to_string(funcao_) + ")");
        }
        // Deletes the user's rows for this function, including any that existed before the object.
        // The client is held by reference and must outlive it, so declare the session first.
        ~Funcao() { RunDml(c_, "delete from GER_FUNCAO_USUARIO where USUARIO = 1 and FUNCAO = " + std::to_string(funcao_)); }
        client::Client& c_;
        int funcao_;
    };
};

// The position of the first field with exactly this name, or -1, which the helpers below test
// before indexing.
inline int Coluna(const client::DataPacket& p, const std::string& campo) {
    for (std::size_t i = 0; i < p.fields.size(); ++i)
        if (p.fields[i].name == campo) return static_cast<int>(i);
    return -1;
}

// A missing field gives a marker instead of an empty list, so it cannot pass for a field without
// flags.
inline std::vector<std::string> Flags(const client::DataPacket& p, const std::string& campo) {
    const int i = Coluna(p, campo);
    return i < 0 ? std::vector<std::string>{"(sem o campo)"} : p.fields[static_cast<std::size_t>(i)].flags;
}

// Both flags are required; a missing field answers false.
inline bool Chave(const client::DataPacket& p, const std::string& campo) {
    const auto f = Flags(p, campo);
    return std::find(f.begin(), f.end(), "key") != f.end() && std::find(f.begin(), f.end(), "where") != f.end();
}

// A value of a row as text ("" for null).
inline std::string Valor(const client::DataPacket& p, std::size_t linha, const std::string& campo) {
    const int i = Coluna(p, campo);
    if (i < 0) return "(sem o campo)";
    // at() throws for a row outside the packet instead of reading past its end.
    const client::PacketValue& v = p.rows.at(linha).at(static_cast<std::size_t>(i));
    if (std::holds_alternative<std::string_view>(v)) return std::string(std::get<std::string_view>(v));
    if (std::holds_alternative<std::int64_t>(v)) return std::to_string(std::get<std::int64_t>(v));
    // Written through JSON for its short form: 10.5 gives "10.5", where std::to_string would give
    // "10.500000".
    if (std::holds_alternative<double>(v)) return Json(std::get<double>(v)).dump();
    if (std::holds_alternative<bool>(v)) return std::get<bool>(v) ? "true" : "false";
    return "";
}

// Tells a real null from an empty text, which Valor shows alike. A missing field answers false.
inline bool Nulo(const client::DataPacket& p, std::size_t linha, const std::string& campo) {
    const int i = Coluna(p, campo);
    return i >= 0 && std::holds_alternative<std::nullptr_t>(p.rows.at(linha).at(static_cast<std::size_t>(i)));
}

}  // namespace dms::cadastrofinanceiro::teste
