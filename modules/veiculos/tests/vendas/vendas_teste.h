// What the sales-desk suites share: sessions of company 1, branch 1 with
// the vehicle module (and the facade where asked), and reads of single
// values through the connection module.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace vendas_teste {

inline constexpr const char* kVeiculo = "TdmVeiculoServer";
inline constexpr const char* kAtendimento = "TdmVeiculoAteServer";
inline constexpr const char* kFachada = "TdmVeiculoCompartilhadoServer";

class VendasSuite : public dms::testing::ModuleSuite {
public:
    // A session of company 1, branch 1, user 1, processing date 15/03/2027.
    static std::unique_ptr<dms::client::Client> Sessao(bool comFachada = false) {
        auto c = comFachada ? Session({{kFachada}, {kVeiculo}, {kAtendimento}}) : Session({{kVeiculo}, {kAtendimento}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUsuario", {1});
        c->Call("TAplicacaoServer", "SetDataProcessamento", {"15/03/2027"});
        return c;
    }

    // The one value a statement reads, as text ("" for null).
    static std::string Valor(dms::client::Client& c, const std::string& sql) {
        const nlohmann::json v = SqlText(c, sql);
        return v.is_string() ? v.get<std::string>() : v.is_null() ? std::string() : v.dump();
    }

    static void Executa(dms::client::Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
};

}  // namespace vendas_teste
