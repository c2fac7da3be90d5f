// The suite of the NF-e server module: a session of the demo company with the
// module created and bound to the session's connection.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace dms::testing {

inline constexpr const char* kNfe = "TdmNotaFiscalEletronicaServer";

class ModuloNfeSuite : public ModuleSuite {
protected:
    void SetUp() override {
        ModuleSuite::SetUp();
        c = Sessao();
    }
    void TearDown() override { c.reset(); }

    // A session of company 1, branch 1, with the module bound.
    static std::unique_ptr<client::Client> Sessao(bool atribui = true) {
        auto s = Session({{kNfe}});
        s->Call("TAplicacaoServer", "SetEmpresa", {1});
        s->Call("TAplicacaoServer", "SetRevenda", {1});
        s->Call("TAplicacaoServer", "SetUsuario", {1});
        s->Call("TAplicacaoServer", "SetDataProcessamento", {"15/06/2026"});
        if (atribui) s->Call(kNfe, "AtribuiConexao", {nullptr});
        return s;
    }
    void Dml(const std::string& sql) { ASSERT_TRUE(RunDml(*c, sql)) << sql; }

    std::unique_ptr<client::Client> c;
};

}  // namespace dms::testing
