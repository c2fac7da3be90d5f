// What the pricing suites share: a session of company 1, branch 1 with the
// general, general-functions, parts and workshop modules, its parameters set
// as a branch that prices by policy (factors 10 %, 5 %, 0 % and 20 %), and
// the calls the suites make.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"
#include "pacote_teste.h"

namespace dms::oficina::teste {

// Gives the pricing tests a ready session and direct access to the server objects behind it, which
// live in the same process. Sessao opens the modules, sets company and branch, then has Ajusta
// write the default parameters; a test calls Ajusta again for its own values. Modulo finds the
// workshop module by session id, and Ajusta and PoliticaAtual reach its Aplicacao inside
// InSession.
inline constexpr const char* kOficina = "TdmOficinaServer";
inline constexpr const char* kConexao = "TdmConexaoServer";

// The session parameters a case changes.
struct Parametros {
    std::string marca = "ZUMA";
    std::string tipoMarca = "A";
    int departamento = 30;
    int menu = 0;
    double pctUsuarioMO = 0;
};

class SuitePrecos : public dms::testing::ModuleSuite {
protected:
    static std::unique_ptr<dms::client::Client> Sessao() {
        auto c = Session({{"TdmGeralServer", nlohmann::json::array({""})},
                          {"TdmFuncoesGeraisServer", nlohmann::json::array({""})},
                          {"TdmPecaServer"},
                          {kOficina}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        Ajusta(*c, Parametros{});
        return c;
    }
    static TdmOficinaServer* Modulo(dms::client::Client& c) {
        return ModuloDaSessao<TdmOficinaServer>(c.SessionId(), kOficina);
    }
    // Writes the full set on each call: a Parametros with just the menu changed also puts the
    // brand back to ZUMA and the department to 30. It has to return void, because ASSERT_NE leaves
    // the function with a plain return.
    static void Ajusta(dms::client::Client& c, const Parametros& p) {
        TdmOficinaServer* m = Modulo(c);
        ASSERT_NE(m, nullptr);
        InSession(c.SessionId(), [&] {
            TAplicacao& a = *m->Aplicacao;
            a.SetUsa_Politica_Preco(true);
            // The factors are fractions, so 0.10 means 10 %.
            a.SetPolitica_1(0.10);
            a.SetPolitica_2(0.05);
            a.SetPolitica_3(0);
            a.SetPolitica_4(0.20);
            a.SetMarca(p.marca);
            a.SetTipoMarca(p.tipoMarca);
            a.SetDepartamentoUsuario(p.departamento);
            a.SetUltimoMenuChamado(p.menu);
            a.SetPct_Usuario_MO(p.pctUsuarioMO);
        });
    }
    static int PoliticaAtual(dms::client::Client& c) {
        int politica = -99;
        // The result leaves the callback through the captured variable.
        InSession(c.SessionId(), [&] { politica = Modulo(c)->Aplicacao->Politica_Atual(); });
        return politica;
    }
    static double Float(dms::client::Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLFloat", {sql}).result.get<double>();
    }
};

}  // namespace dms::oficina::teste
