// The second general module driven over TCP as a desktop client drives it:
// a fresh demo database and the server in this process for the suite, and a
// classified-ads portal relay on loopback.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/servidor_http_local.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

constexpr const char* kGeral1 = "TdmGeral1Server";

// n rows numbered 1..n with a text and a date column.
std::string Linhas(int n) {
    return "with recursive N (I) as (select 1 from RDB$DATABASE union all select I + 1 from N where I < " +
           std::to_string(n) +
           ") select I as NUMERO, 'linha ' || I as TEXTO, cast('2026-12-16' as date) as DIA from N order by I";
}

class Geral1 : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        portal_ = new dms::testing::ServidorHttpLocal();
        const std::string url = "http://127.0.0.1:" + std::to_string(portal_->Porta()) + "/portal";
        ::setenv("DMS_ICARROS_URL", url.c_str(), 1);
        ::setenv("DMS_ICARROS_TIMEOUT_MS", "5000", 1);
        ModuleSuite::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        ModuleSuite::TearDownTestSuite();
        delete portal_;
        portal_ = nullptr;
    }

protected:
    void SetUp() override {
        ModuleSuite::SetUp();
        portal_->Limpa();
    }

    static std::unique_ptr<Client> Sessao() { return Session({{kGeral1}}); }

    static int Conexoes(Client& c) {
        return std::stoi(SqlText(c, "select count(*) from MON$ATTACHMENTS").get<std::string>());
    }

    static std::set<int> FuncoesDe(Client& c, int usuario) {
        const Json pacote =
            c.Provider(kGeral1, "dspFuncaoUsuario", "getRecords", {{"params", {{"Usuario", usuario}}}}).at("packet");
        std::set<int> funcoes;
        for (const Json& linha : pacote["rows"]) funcoes.insert(linha[1].get<int>());
        return funcoes;
    }

    static dms::testing::ServidorHttpLocal* portal_;
};

dms::testing::ServidorHttpLocal* Geral1::portal_ = nullptr;

// ===========================================================================
// The batched query.

TEST_F(Geral1, ConsultaSobDemandaDeliversRowsInBatchesAndAFullLastBatchIsFollowedByAnEmptyOne) {
    auto c = Sessao();
    struct Caso {
        int linhas;
        int lote;
        std::vector<std::pair<bool, int>> chamadas;  // answer, rows
    };
    const std::vector<Caso> casos = {
        {25, 10, {{false, 10}, {false, 10}, {true, 5}}},
        {20, 10, {{false, 10}, {false, 10}, {true, 0}}},
        {3, 10, {{true, 3}}},
        {1, 1, {{false, 1}, {true, 0}}},
    };
    for (const Caso& caso : casos) {
        int proximo = 1;
        for (std::size_t i = 0; i < caso.chamadas.size(); ++i) {
            const auto r = c->Call(kGeral1, "ConsultaSobDemanda",
                                   {Linhas(caso.linhas), caso.lote, i > 0, Json{{"$packet", nullptr}}});
            SCOPED_TRACE(std::to_string(caso.linhas) + " rows, call " + std::to_string(i + 1));
            EXPECT_EQ(r.result, caso.chamadas[i].first);
            const Json& pacote = r.params[3]["$packet"];
            ASSERT_EQ(pacote["fields"].size(), 3u) << pacote.dump();
            EXPECT_EQ(pacote["fields"][0]["name"], "NUMERO");
            EXPECT_EQ(pacote["fields"][2]["type"], "date");
            ASSERT_EQ(pacote["rows"].size(), static_cast<std::size_t>(caso.chamadas[i].second));
            for (const Json& linha : pacote["rows"]) {
                EXPECT_EQ(linha[0], proximo);
                EXPECT_EQ(linha[1], "linha " + std::to_string(proximo));
                EXPECT_EQ(linha[2], "2026-12-16");
                ++proximo;
            }
        }
        EXPECT_EQ(proximo, caso.linhas + 1);
    }
}

TEST_F(Geral1, ConsultaSobDemandaClosesItsPrivateConnectionAtTheEndOnErrorsAndOnANewQuery) {
    auto c = Sessao();
    const int antes = Conexoes(*c);
    const Json vazio{{"$packet", nullptr}};

    // Open between batches, closed after the last one.
    EXPECT_EQ(c->Call(kGeral1, "ConsultaSobDemanda", {Linhas(5), 2, false, vazio}).result, false);
    EXPECT_EQ(Conexoes(*c), antes + 1);
    // A new first call replaces the open query instead of leaving it behind.
    EXPECT_EQ(c->Call(kGeral1, "ConsultaSobDemanda", {Linhas(5), 2, false, vazio}).result, false);
    EXPECT_EQ(Conexoes(*c), antes + 1);
    EXPECT_EQ(c->Call(kGeral1, "ConsultaSobDemanda", {"", 2, true, vazio}).result, false);
    EXPECT_EQ(c->Call(kGeral1, "ConsultaSobDemanda", {"", 2, true, vazio}).result, true);
    EXPECT_EQ(Conexoes(*c), antes);
    // A continuation with nothing open: no more rows, an empty batch.
    const auto depois = c->Call(kGeral1, "ConsultaSobDemanda", {"", 2, true, vazio});
    EXPECT_EQ(depois.result, true);
    EXPECT_TRUE(depois.params[3]["$packet"]["rows"].empty());

    // A statement that fails is reported as an error, not as "no more rows",
    // and leaves no connection behind.
    for (const std::string& sql :
         {std::string("select * from TABELA_QUE_NAO_EXISTE"),
          std::string("with recursive N (I) as (select 1 from RDB$DATABASE union all select I + 1 from N where "
                      "I < 5) select 10 / (3 - I) from N")}) {
        EXPECT_THROW(c->Call(kGeral1, "ConsultaSobDemanda", {sql, 2, false, vazio}), ServerError) << sql;
        EXPECT_EQ(Conexoes(*c), antes) << sql;
    }
    // A batch size that can never end the query is refused.
    EXPECT_THROW(c->Call(kGeral1, "ConsultaSobDemanda", {Linhas(3), 0, false, vazio}), ServerError);

    // A session that ends with a query open leaves no connection behind.
    {
        auto outra = Sessao();
        EXPECT_EQ(outra->Call(kGeral1, "ConsultaSobDemanda", {Linhas(5), 2, false, vazio}).result, false);
        EXPECT_EQ(Conexoes(*c), antes + 2);  // the other session's own and its query's
        outra->Disconnect();
    }
    for (int i = 0; i < 50 && Conexoes(*c) != antes; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Conexoes(*c), antes);
}

// ===========================================================================
// User functions.

TEST_F(Geral1, GravaFuncaoUsuarioReplacesTheListAllOrNothing) {
    auto c = Sessao();
    constexpr int kUsuario = 77;
    EXPECT_EQ(c->Call(kGeral1, "GravaFuncaoUsuario", {"10,20, 30", kUsuario}).result, "");
    EXPECT_EQ(FuncoesDe(*c, kUsuario), (std::set<int>{10, 20, 30}));
    EXPECT_EQ(c->Call(kGeral1, "GravaFuncaoUsuario", {"20,", kUsuario}).result, "");
    EXPECT_EQ(FuncoesDe(*c, kUsuario), (std::set<int>{20}));
    // Other users keep theirs.
    EXPECT_EQ(FuncoesDe(*c, 1).count(10), 1u);

    // A failing list changes nothing: a repeated function, a non-number.
    EXPECT_EQ(c->Call(kGeral1, "GravaFuncaoUsuario", {"10,20", kUsuario}).result, "");
    for (const std::string& lista : {std::string("30,30"), std::string("30,abc"), std::string("30,1.5")}) {
        const std::string erro = c->Call(kGeral1, "GravaFuncaoUsuario", {lista, kUsuario}).result;
        EXPECT_FALSE(erro.empty()) << lista;
        EXPECT_EQ(FuncoesDe(*c, kUsuario), (std::set<int>{10, 20})) << lista;
    }

    // Inside the session's transaction a failure undoes only its own work
    // and the transaction stays open for the session to end.
    ASSERT_EQ(c->Call("TdmConexaoServer", "IniciaTransacao").result, true);
    EXPECT_EQ(c->Call(kGeral1, "GravaFuncaoUsuario", {"10,20,40", kUsuario}).result, "");
    EXPECT_FALSE(c->Call(kGeral1, "GravaFuncaoUsuario", {"30,30", kUsuario}).result.get<std::string>().empty());
    EXPECT_EQ(c->Call("TdmConexaoServer", "EmTransacao").result, true);
    EXPECT_EQ(FuncoesDe(*c, kUsuario), (std::set<int>{10, 20, 40}));
    ASSERT_EQ(c->Call("TdmConexaoServer", "ComitaTransacao").result, true);
    EXPECT_EQ(FuncoesDe(*c, kUsuario), (std::set<int>{10, 20, 40}));

    // An empty list removes every function of the user.
    EXPECT_EQ(c->Call(kGeral1, "GravaFuncaoUsuario", {"", kUsuario}).result, "");
    EXPECT_TRUE(FuncoesDe(*c, kUsuario).empty());
}

// ===========================================================================
// Providers.

TEST_F(Geral1, MaintenanceProvidersListWhatTheyName) {
    auto c = Sessao();
    // Active functions only.
    ASSERT_TRUE(RunDml(*c, "update GER_FUNCAO set ATIVO = 'N' where FUNCAO = 30"));
    const Json funcoes = c->Provider(kGeral1, "dspFuncao", "getRecords").at("packet");
    ASSERT_EQ(funcoes["fields"].size(), 3u);
    std::set<int> ativas;
    for (const Json& l : funcoes["rows"]) ativas.insert(l[0].get<int>());
    EXPECT_EQ(ativas.count(10), 1u);
    EXPECT_EQ(ativas.count(30), 0u);
    ASSERT_TRUE(RunDml(*c, "update GER_FUNCAO set ATIVO = 'S' where FUNCAO = 30"));

    // Users holding a function, and holding a menu in a company and branch.
    const Json comFuncao =
        c->Provider(kGeral1, "dspUsuarioFuncao", "getRecords", {{"params", {{"Funcao", 1005}}}}).at("packet");
    ASSERT_EQ(comFuncao["fields"].size(), 4u);
    ASSERT_FALSE(comFuncao["rows"].empty());
    EXPECT_EQ(comFuncao["rows"][0][0], 1);
    const Json comMenu =
        c->Provider(kGeral1, "dspUsuario1", "getRecords", {{"params", {{"Empresa", 1}, {"Revenda", 1}, {"Menu", 110}}}})
            .at("packet");
    ASSERT_FALSE(comMenu["rows"].empty());
    EXPECT_EQ(comMenu["rows"][0][0], 1);
    EXPECT_TRUE(c->Provider(kGeral1, "dspUsuario1", "getRecords",
                            {{"params", {{"Empresa", 1}, {"Revenda", 1}, {"Menu", -5}}}})["packet"]["rows"]
                    .empty());

    // Groups from 0 up; the report providers run the client's statement.
    const Json grupos = c->Provider(kGeral1, "dspGrupoFuncao", "getRecords").at("packet");
    ASSERT_GE(grupos["rows"].size(), 3u);
    EXPECT_EQ(grupos["rows"][0][0], 0);
    const Json relatorio =
        c->Provider(kGeral1, "dspRelatorio", "getRecords", {{"commandText", "select count(*) as N from GER_GRUPO"}})
            .at("packet");
    EXPECT_EQ(relatorio["rows"][0][0], grupos["rows"].size());
}

// ===========================================================================
// The classified-ads portal.

TEST_F(Geral1, CreditPreAnalysisAsksThePortalAndReportsCommunicationErrors) {
    auto c = Sessao();
    portal_->Responde("/portal/analise-credito-cpf", 200, R"({"aprovada": true})");
    auto r = c->Call(kGeral1, "AnaliseCreditoCPF", {12345678909.0, 1, 1, false, "", "VENDAS"});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[3], true);
    ASSERT_EQ(portal_->Pedidos().size(), 1u);
    const Json corpo = Json::parse(portal_->Pedidos()[0].corpo);
    EXPECT_EQ(corpo["cpf"], 12345678909LL);
    EXPECT_EQ(corpo["local"], "VENDAS");

    portal_->Responde("/portal/analise-credito-cpf", 500, R"({"erro": "fora do ar"})");
    r = c->Call(kGeral1, "AnaliseCreditoCPF", {12345678909.0, 1, 1, true, "", "VENDAS"});
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[3], false);
    EXPECT_EQ(r.params[4].get<std::string>().rfind("Erro de comunicação: ", 0), 0u) << r.params[4];

    // A pre-analysis already made is read from the customer's record.
    ASSERT_TRUE(RunDml(*c,
                       "insert into FAT_CLIENTE_ANALISE_CREDITO (CLIENTE, CPF, PRE_APROVADO) "
                       "values (4001, 12345678909, 'S')"));
    r = c->Call(kGeral1, "AnaliseCreditoRealizada", {12345678909.0, 4001.0, 1, 1, false, "VENDAS"});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[4], true);
    r = c->Call(kGeral1, "AnaliseCreditoRealizada", {12345678909.0, 4002.0, 1, 1, true, "VENDAS"});
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[4], false);
}

TEST_F(Geral1, FinancingServicesHandBackThePortalsOutputs) {
    auto c = Sessao();
    const Json prazos = {{"fields", {{{"name", "PRAZO"}, {"type", "integer"}}}}, {"rows", {{24}, {36}}}};
    portal_->Responde("/portal/servico61", 200, Json{{"prazos", prazos}, {"mensagem", "ok"}}.dump());
    auto r = c->Call(kGeral1, "ICarrosServico61",
                     {1, 1, 500, 1, "V", 80000.0, 1500.0, 20000.0, Json{{"$packet", nullptr}}, ""});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[8]["$packet"], prazos);
    EXPECT_EQ(r.params[9], "ok");

    portal_->Responde("/portal/servico62", 200,
                      R"({"valVeiculo": 80000, "valParcela": 2100.5, "prazo": 48, "contratoEmitido": true,
                          "situacao": "APROVADA", "propostaItau": "P-9"})");
    r = c->Call(kGeral1, "ICarrosServico62", {1, 1, "T-1", 0.0, 0.0, 0.0, 0.0, 0.0, 0, false, "", "", "", ""});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[3], 80000.0);
    EXPECT_EQ(r.params[6], 2100.5);
    EXPECT_EQ(r.params[8], 48);
    EXPECT_EQ(r.params[9], true);
    EXPECT_EQ(r.params[11], "P-9");
    EXPECT_EQ(r.params[12], "APROVADA");
    EXPECT_EQ(Json::parse(portal_->Pedidos().back().corpo)["transacaoID"], "T-1");

    portal_->Responde("/portal/servico62", 503, "indisponível");
    r = c->Call(kGeral1, "ICarrosServico62", {1, 1, "T-1", 0.0, 0.0, 0.0, 0.0, 0.0, 0, false, "", "", "", ""});
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[13].get<std::string>().rfind("Erro ao processar serviço [Consulta Dados Credline]: ", 0), 0u)
        << r.params[13];

    // Service 60 answers true; its failure reaches the client.
    EXPECT_EQ(c->Call(kGeral1, "ICarrosServico60", {1, 1, 500, 1, "V", 80000.0, 0.0, 20000.0, 48}).result, true);
    portal_->Responde("/portal/servico60", 500, "{}");
    EXPECT_THROW(c->Call(kGeral1, "ICarrosServico60", {1, 1, 500, 1, "V", 80000.0, 0.0, 20000.0, 48}), ServerError);
}

TEST_F(Geral1, SimulationNeedsTheCustomersCpfAndTextServicesAnswerTheirText) {
    auto c = Sessao();
    auto r = c->Call(kGeral1, "ICarrosSimulacao61",
                     {1, 1, 999001, 2025, 2026, 48, "M1", "N", 80000.0, 0.0, 20000.0, Json{{"$packet", nullptr}}, ""});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[12], "Para realizar a simulação do Itaú é necessário informar o CPF do cliente.");
    EXPECT_TRUE(portal_->Pedidos().empty());

    ASSERT_TRUE(RunDml(*c, "insert into FAT_PESSOA_FISICA (CLIENTE, CPF) values (999002, 98765432100)"));
    portal_->Responde("/portal/simulacao61", 200, R"({"prazos": {"fields": [], "rows": []}, "mensagem": ""})");
    r = c->Call(kGeral1, "ICarrosSimulacao61",
                {1, 1, 999002, 2025, 2026, 48, "M1", "N", 80000.0, 0.0, 20000.0, Json{{"$packet", nullptr}}, ""});
    EXPECT_EQ(r.params[12], "");
    ASSERT_EQ(portal_->Pedidos().size(), 1u);
    EXPECT_EQ(Json::parse(portal_->Pedidos()[0].corpo)["cpf"], 98765432100LL);

    portal_->Responde("/portal/servico76", 200, "MARCA=VW;COR=1");
    EXPECT_EQ(c->Call(kGeral1, "ICarrosServico76", {1, 1, "ABC1D23"}).result, "MARCA=VW;COR=1");
    portal_->Responde("/portal/servico76", 404, "{}");
    EXPECT_EQ(c->Call(kGeral1, "ICarrosServico76", {1, 1, "ABC1D23"})
                  .result.get<std::string>()
                  .rfind("Erro ao processar serviço [Obtém Dados pela Placa]: ", 0),
              0u);

    portal_->Responde("/portal/servico30", 200, "CADASTRADO");
    EXPECT_EQ(c->Call(kGeral1, "ICarrosServico30", {1, 1, "12345678000199", "DMS", "I", true, false}).result,
              "CADASTRADO");
    portal_->Responde("/portal/servico30", 500, "{}");
    EXPECT_EQ(c->Call(kGeral1, "ICarrosServico30", {1, 1, "12345678000199", "DMS", "I", true, false})
                  .result.get<std::string>()
                  .rfind("Erro ao processar serviço", 0),
              0u);
}

}  // namespace
