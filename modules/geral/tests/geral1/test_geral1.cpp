// The second general module driven over TCP as a desktop client drives it:
// a fresh demo database and the server in this process for the suite, and a
// classified-ads service on loopback.
#include <chrono>
#include <fstream>
#include <iterator>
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
using dms::testing::ServidorHttpLocal;
using Json = nlohmann::json;

// Server class named in the calls below; the transaction calls go to TdmConexaoServer instead,
// over the same session.
constexpr const char* kGeral1 = "TdmGeral1Server";

// n rows numbered 1..n with a text and a date column.
std::string Linhas(int n) {
    return "with recursive N (I) as (select 1 from RDB$DATABASE union all select I + 1 from N where I < " +
           std::to_string(n) +
           ") select I as NUMERO, 'linha ' || I as TEXTO, cast('2026-12-16' as date) as DIA from N order by I";
}

// Fixture shared by both suites in this program. The service on loopback and the server live as
// long as a suite, while requests and replies are cleared before each test. The database also
// outlives a test, so a test that changes demo rows has to put them back or have its SetUp do so.
class Geral1 : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        // The service has to be listening first, since its port is known only then and goes into
        // the address the server is given. Both variables are set before the base class set-up, so
        // they are in place when the server starts.
        portal_ = new dms::testing::ServidorHttpLocal();
        const std::string url = "http://127.0.0.1:" + std::to_string(portal_->Porta()) + "/portal";
        ::setenv("DMS_ICARROS_URL", url.c_str(), 1);
        ::setenv("DMS_ICARROS_TIMEOUT_MS", "5000", 1);
        ModuleSuite::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        // Reverse order of the set-up: the server goes first, so that it cannot call a service
        // that is already gone.
        ModuleSuite::TearDownTestSuite();
        delete portal_;
        portal_ = nullptr;
    }

protected:
    void SetUp() override {
        ModuleSuite::SetUp();
        // Several tests count the requests or expect none, so what an earlier test sent must not
        // remain.
        portal_->Limpa();
    }

    // Opens a separate session at each call; the connection test relies on this to have two at
    // once.
    static std::unique_ptr<Client> Sessao() { return Session({{kGeral1}}); }

    // Counts all attachments to the database, the caller's own session included, so tests compare
    // against a number taken beforehand and not against a fixed one. The count arrives as JSON
    // text, hence the stoi.
    static int Conexoes(Client& c) {
        return std::stoi(SqlText(c, "select count(*) from MON$ATTACHMENTS").get<std::string>());
    }

    // Reads the functions back through the provider, not by SQL, so a test of the writing call
    // also covers the reading side. The function code is the second column. Collecting into a set
    // makes the comparison independent of row order, but it would also hide a repeated row.
    static std::set<int> FuncoesDe(Client& c, int usuario) {
        const Json pacote =
            c.Provider(kGeral1, "dspFuncaoUsuario", "getRecords", {{"params", {{"Usuario", usuario}}}}).at("packet");
        std::set<int> funcoes;
        for (const Json& linha : pacote["rows"]) funcoes.insert(linha[1].get<int>());
        return funcoes;
    }

    // One pointer serves Geral1 and the derived suite. They run one after the other, and each
    // creates and deletes its own service through the inherited suite set-up and tear-down.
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
        // The answer is true when the query is finished. A full batch cannot tell that it was the
        // last: 20 rows by 10 need a third call that brings nothing, while 25 rows end with the
        // short batch of 5.
        std::vector<std::pair<bool, int>> chamadas;  // answer, rows
    };
    const std::vector<Caso> casos = {
        {25, 10, {{false, 10}, {false, 10}, {true, 5}}},
        {20, 10, {{false, 10}, {false, 10}, {true, 0}}},
        {3, 10, {{true, 3}}},
        {1, 1, {{false, 1}, {true, 0}}},
    };
    for (const Caso& caso : casos) {
        // Runs on across the batches of a case, so a row lost or repeated between two calls shows
        // up as a wrong number. For 25 rows it ends at 26.
        int proximo = 1;
        for (std::size_t i = 0; i < caso.chamadas.size(); ++i) {
            // The third argument is false on the first call, which opens the query, and true on
            // the calls that continue it. The packet goes in as null and comes back in the same
            // position, params[3].
            const auto r = c->Call(kGeral1, "ConsultaSobDemanda",
                                   {Linhas(caso.linhas), caso.lote, i > 0, Json{{"$packet", nullptr}}});
            SCOPED_TRACE(std::to_string(caso.linhas) + " rows, call " + std::to_string(i + 1));
            EXPECT_EQ(r.result, caso.chamadas[i].first);
            const Json& pacote = r.params[3]["$packet"];
            ASSERT_EQ(pacote["fields"].size(), 3u) << pacote.dump();
            EXPECT_EQ(pacote["fields"][0]["name"], "NUMERO");
            EXPECT_EQ(pacote["fields"][2]["type"], "date");
            // Stops the test on a wrong batch size, since the row numbers of the later batches
            // would all be off as well.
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
    // Baseline with this session already open; the counts below are relative to it.
    const int antes = Conexoes(*c);
    const Json vazio{{"$packet", nullptr}};

    // Open between batches, closed after the last one.
    EXPECT_EQ(c->Call(kGeral1, "ConsultaSobDemanda", {Linhas(5), 2, false, vazio}).result, false);
    // One more than before: the open query holds a connection of its own beside the session's.
    EXPECT_EQ(Conexoes(*c), antes + 1);
    // A new first call replaces the open query instead of leaving it behind.
    EXPECT_EQ(c->Call(kGeral1, "ConsultaSobDemanda", {Linhas(5), 2, false, vazio}).result, false);
    EXPECT_EQ(Conexoes(*c), antes + 1);
    // The new query has 5 rows and starts over at row 1, so its first call took rows 1 and 2. This
    // continuation takes rows 3 and 4, and the next one takes row 5 and ends the query. The SQL
    // text can be empty here because the query is already open.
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
        // The first statement names a table that does not exist. The second is valid and fails
        // only while its rows are computed: I = 1 and 2 give 5 and 10, I = 3 divides by zero. The
        // error is expected from the first call already, although the batch size is 2.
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
    // The other session's connections may close a little after Disconnect returns, so this polls
    // for up to 5 seconds (50 times 100 ms). The check after the loop is the one that fails if
    // they are still open.
    for (int i = 0; i < 50 && Conexoes(*c) != antes; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Conexoes(*c), antes);
}

// ===========================================================================
// User functions.

TEST_F(Geral1, GravaFuncaoUsuarioReplacesTheListAllOrNothing) {
    auto c = Sessao();
    // A user number apart from user 1 of the demo data, so the replaced lists do not touch the
    // functions other tests read.
    constexpr int kUsuario = 77;
    // An empty result means success; errors come back as text and not as an exception. The space
    // before 30 and the trailing comma in the next list are both accepted.
    EXPECT_EQ(c->Call(kGeral1, "GravaFuncaoUsuario", {"10,20, 30", kUsuario}).result, "");
    EXPECT_EQ(FuncoesDe(*c, kUsuario), (std::set<int>{10, 20, 30}));
    EXPECT_EQ(c->Call(kGeral1, "GravaFuncaoUsuario", {"20,", kUsuario}).result, "");
    EXPECT_EQ(FuncoesDe(*c, kUsuario), (std::set<int>{20}));
    // Other users keep theirs.
    EXPECT_EQ(FuncoesDe(*c, 1).count(10), 1u);

    // A failing list changes nothing: a repeated function, a non-number.
    EXPECT_EQ(c->Call(kGeral1, "GravaFuncaoUsuario", {"10,20", kUsuario}).result, "");
    // Each list starts with a 30 that is valid by itself. Were the old list deleted or the first
    // item written before the failure and not undone, the set read back would differ from {10,
    // 20}.
    for (const std::string& lista : {std::string("30,30"), std::string("30,abc"), std::string("30,1.5")}) {
        const std::string erro = c->Call(kGeral1, "GravaFuncaoUsuario", {lista, kUsuario}).result;
        EXPECT_FALSE(erro.empty()) << lista;
        EXPECT_EQ(FuncoesDe(*c, kUsuario), (std::set<int>{10, 20})) << lista;
    }

    // Inside the session's transaction a failure undoes only its own work
    // and the transaction stays open for the session to end.
    ASSERT_EQ(c->Call("TdmConexaoServer", "IniciaTransacao").result, true);
    EXPECT_EQ(c->Call(kGeral1, "GravaFuncaoUsuario", {"10,20,40", kUsuario}).result, "");
    // Fails inside the open transaction, right after a list that succeeded. Undoing too much would
    // bring back {10, 20}; undoing too little would leave {30}. The expected {10, 20, 40} is the
    // state just before this call.
    EXPECT_FALSE(c->Call(kGeral1, "GravaFuncaoUsuario", {"30,30", kUsuario}).result.get<std::string>().empty());
    EXPECT_EQ(c->Call("TdmConexaoServer", "EmTransacao").result, true);
    EXPECT_EQ(FuncoesDe(*c, kUsuario), (std::set<int>{10, 20, 40}));
    ASSERT_EQ(c->Call("TdmConexaoServer", "ComitaTransacao").result, true);
    // Read again after the commit, to show that the list written before the failed call was kept
    // for good and not merely visible inside the transaction.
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
    // The function code is the first column here, unlike in dspFuncaoUsuario, where it is the
    // second.
    std::set<int> ativas;
    for (const Json& l : funcoes["rows"]) ativas.insert(l[0].get<int>());
    // Function 10 is checked as well, because an empty result would also lack function 30.
    EXPECT_EQ(ativas.count(10), 1u);
    EXPECT_EQ(ativas.count(30), 0u);
    // Puts the demo row back, as the database serves the whole suite.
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
    // Menu -5 shows that the Menu parameter really filters: the same company and branch give rows
    // for menu 110.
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
    // The client's own count must equal the number of rows the group provider gave, so this checks
    // both that commandText was run and that the provider left no group out.
    EXPECT_EQ(relatorio["rows"][0][0], grupos["rows"].size());
}

// ===========================================================================
// The bank's financing through the classified-ads service, with the site on
// loopback checking each request. The demo rows: proposal 57001 of a married
// buyer with a registered spouse and no stock vehicle, proposal 57002 of a
// single buyer with the stock vehicle, form 57001, the branch's financing
// company 5700009.

class Financiamento : public Geral1 {
protected:
    // Writes the branch's settings again before each test. Tests below set the seller document or
    // the financing company to null without restoring them, and depend on this to keep the next
    // test unaffected.
    void SetUp() override {
        Geral1::SetUp();
        c_ = Sessao();
        ASSERT_TRUE(RunDml(*c_,
                           "update GER_REVENDA set USA_INTEGRACAO_FINAN_ITAU = 'S', ID_NO_ICARROS = '9101', "
                           "CPFCNPJ_AUTORIZADO_CREDLINE = 11222333000181, ITAU_FINANCEIRA = 5700009 "
                           "where EMPRESA = 1 and REVENDA = 1"));
    }

    // The requests sent to a service, each parsed.
    std::vector<Json> Enviados(int servico) {
        // Matches the whole path, so requests to other services are left out. A body that is not
        // valid JSON makes the parse throw, which fails the test.
        std::vector<Json> enviados;
        for (const auto& p : portal_->Pedidos())
            if (p.caminho == "/portal/servico/" + std::to_string(servico)) enviados.push_back(Json::parse(p.corpo));
        return enviados;
    }
    // Needs a statement whose value comes back as text; get<std::string> throws on a JSON null, so
    // a column that was never filled also fails the test.
    std::string Texto(const std::string& sql) { return SqlText(*c_, sql).get<std::string>(); }

    std::unique_ptr<Client> c_;
};

// The site's answer to a transaction: an id with the buyer's initial when
// the request carries the buyer's CPF and the operation type, else a
// refusal.
ServidorHttpLocal::Resposta RespostaTransacao(const ServidorHttpLocal::Pedido& p) {
    // With exceptions turned off, a bad body gives a discarded value that is not an object and so
    // ends in the refusal, instead of an exception thrown inside the service.
    const Json j = Json::parse(p.corpo, nullptr, false);
    const bool completo = j.is_object() && j.contains("CNPJ") && j["Transacao"]["client"].contains("cpf") &&
                          j["Transacao"]["operationRequest"]["financeOperationType"] == "DEFINED";
    if (!completo) return {200, R"({"Status":{"Codigo":0,"Descricao":"Ok"},"Retorno":{"id":"","status":"REJECTED"}})"};
    // "Carlos Credline" gives "CRED-C". As the id depends on what was sent, a test that finds it
    // in the database knows that the reply to this very request was stored. A missing name gives
    // "CRED-?".
    const std::string id = "CRED-" + j["Transacao"]["client"].value("name", std::string("?")).substr(0, 1);
    return {200, R"({"Status":{"Codigo":0,"Descricao":"Ok"},"Retorno":{"id":")" + id + R"(","status":"OK"}})"};
}

// Follows one transaction from end to end: the demo rows of proposal 57001 become the request, the
// reply's id lands on the proposal, and the dump files are searched for the personal data that was
// sent.
TEST_F(Financiamento, TheTransactionSendsTheMarriedBuyerWithSpouseAndStoresTheBanksId) {
    portal_->Verifica("/portal/servico/60", RespostaTransacao);
    // Company 1, branch 1, proposal 57001 and no form, with "P" for the proposal. Then come the
    // vehicle, accessories and down payment values, and 0 for the installments, for which the
    // request is expected to carry 48.
    const auto r = c_->Call(kGeral1, "ICarrosServico60", {1, 1, 57001, 0, "P", 50000.0, 1500.0, 10000.0, 0});
    EXPECT_EQ(r.result, true);
    const auto enviados = Enviados(60);
    // An exact count, so that sending the transaction twice would fail.
    ASSERT_EQ(enviados.size(), 1u);
    const Json& t = enviados[0].at("Transacao");
    // The same document travels in two forms: as text here, and as a number in
    // vehicleSellerDocument below.
    EXPECT_EQ(enviados[0].at("CNPJ"), "11222333000181");
    EXPECT_TRUE(t.at("id").is_null());
    const Json& cli = t.at("client");
    // nlohmann compares numbers by value, so 57057057008.0 also equals an integer in the request;
    // the same holds for 12500 and 50000 in the objects below.
    EXPECT_EQ(cli.at("cpf"), 57057057008.0);
    EXPECT_EQ(cli.at("name"), "Carlos Credline");
    EXPECT_EQ(cli.at("email"), "carlos@trabalho.example");
    EXPECT_EQ(cli.at("motherName"), "Ana Credline");
    EXPECT_EQ(cli.at("birthDate"), "1980-05-17T00:00:00.000");
    EXPECT_EQ(cli.at("graduation"), "SUPERIOR");
    EXPECT_EQ(cli.at("gender"), "MALE");
    EXPECT_EQ(cli.at("maritalStatus"), "MARRIED");
    // Compared as a whole object, so an extra or missing field fails too. The spouse's income is
    // expected twice, as the total and inside the professional data.
    const Json conjuge = {{"fullName", "Marta Credline"},
                          {"cpf", 57057057199.0},
                          {"incomeTotalValue", 18000.0},
                          {"birthDate", "1982-09-03T00:00:00.000"},
                          {"professionalData",
                           {{"occupation", "PROFESSIONAL_PERSON"},
                            {"profession", "MEDICO"},
                            {"companyName", "Hospital Demo"},
                            {"companyTime", 1},
                            {"income", 18000.0}}}};
    EXPECT_EQ(cli.at("maritalPartner"), conjuge);
    EXPECT_EQ(cli.at("identityDocuments"),
              Json::parse(R"([{"documentType":"RG","documentNumber":"12.345.678-9","documentIssuer":"SSP"}])"));
    // The order counts in an array: the landline with its extension comes first, then the mobile
    // with extension 0.
    EXPECT_EQ(cli.at("personalPhones"),
              Json::parse(R"([{"countryCode":55,"areaCode":11,"number":33334444,"extension":12,"phoneType":"LANDLINE"},
                              {"countryCode":55,"areaCode":11,"number":988887777,"extension":0,"phoneType":"MOBILE"}])"));
    // The mail goes to the delivery address: no house number.
    EXPECT_EQ(cli.at("residentialAddress"),
              Json::parse(R"({"zipCode":"01310100","address":"Avenida Paulista","number":"","complement":"Sala 5",
                              "neighborhood":"Bela Vista","city":"São Paulo","state":"SP","country":"BR"})"));
    EXPECT_EQ(cli.at("professionalData"),
              Json::parse(R"({"occupation":"SALARIED","profession":"ENGENHEIRO","companyName":"Construtora Demo",
                              "companyTime":1,"brazilianCNPJ":null,"income":12500})"));
    EXPECT_EQ(t.at("operationRequest"),
              Json::parse(R"({"vehicleSellerType":"LEGAL_PERSON","vehicleSellerDocument":11222333000181,
                  "vehicleModel":"Sedan Credline 2.0","vehicleModelYear":2024,"vehicleManufactureYear":2023,
                  "vehicleValue":50000,"accessoriesValue":1500,"upfrontValue":10000,"installments":48,
                  "iofFree":false,"icmsFree":false,"ipiFree":false,"newVehicle":true,
                  "financeProtectionInsurance":true,"financeOperationType":"DEFINED"})"));
    // The "C" is the buyer's initial, so the id came from the reply and was written to the
    // proposal, since no form was given.
    EXPECT_EQ(Texto("select ID_CREDLINE from VEI_PROPOSTA where EMPRESA = 1 and REVENDA = 1 and PROPOSTA = 57001"),
              "CRED-C");

    // The dumps keep no personal data in clear.
    for (const char* nome : {"EnvioServico60.json", "RetornoServico60.json"}) {
        std::ifstream arquivo(Home().path() + "/" + nome);
        // The extra parentheses around the first iterator keep this line from being read as a
        // function declaration.
        const std::string dump((std::istreambuf_iterator<char>(arquivo)), std::istreambuf_iterator<char>());
        // A file that is missing reads as an empty text, in which none of the data would be found;
        // without this check the loop below would pass for no reason.
        ASSERT_FALSE(dump.empty()) << nome;
        for (const char* dado : {"Carlos", "Marta", "57057057008", "57057057199", "1980-05-17", "Avenida Paulista",
                                 "01310100", "988887777", "33334444", "12.345.678-9", "12500", "18000"})
            EXPECT_EQ(dump.find(dado), std::string::npos) << nome << ": " << dado;
    }
}

TEST_F(Financiamento, TheTransactionOfASingleBuyerSendsNoSpouseAndTheBillingAddress) {
    // The reply is again built from the request, so the id stored at the end shows which buyer was
    // sent.
    portal_->Verifica("/portal/servico/60", RespostaTransacao);
    // A birth date never set travels without its date part.
    ASSERT_TRUE(RunDml(*c_, "update FAT_PESSOA_FISICA set DTA_NASCIMENTO = null where CLIENTE = 5700003"));
    // Lends form 57001 to the single buyer for one call, which lets the same form serve here
    // although it belongs to client 5700001.
    ASSERT_TRUE(RunDml(*c_, "update VEI_FORMACAO set CLIENTE = 5700003 where SEQUENCIA = 57001"));
    EXPECT_EQ(c_->Call(kGeral1, "ICarrosServico60", {1, 1, 0, 57001, "F", 30000.0, 0.0, 5000.0, 36}).result, true);
    // Both rows are put back right after the call and before the checks, so a failing check cannot
    // leave them changed for the other tests.
    RunDml(*c_, "update VEI_FORMACAO set CLIENTE = 5700001 where SEQUENCIA = 57001");
    RunDml(*c_, "update FAT_PESSOA_FISICA set DTA_NASCIMENTO = '1995-01-20' where CLIENTE = 5700003");
    ASSERT_EQ(portal_->Pedidos().size(), 1u);
    // 1899-12-30 is what a zero date becomes in date types that count days from there. A birth
    // date that is null must not reach the bank as that day.
    EXPECT_EQ(portal_->Pedidos()[0].corpo.find("1899-12-30"), std::string::npos);
    // A copy and not a reference: Enviados returns a temporary vector that is gone at the end of
    // this statement.
    const Json cli = Enviados(60).at(0).at("Transacao").at("client");
    EXPECT_FALSE(cli.contains("maritalPartner"));
    EXPECT_EQ(cli.at("maritalStatus"), "SINGLE");
    EXPECT_EQ(cli.at("birthDate"), "T00:00:00.000");
    // Without a document the list is sent empty and not left out, whereas the spouse is left out
    // altogether.
    EXPECT_EQ(cli.at("identityDocuments"), Json::array());
    ASSERT_EQ(cli.at("personalPhones").size(), 1u);
    EXPECT_EQ(cli.at("personalPhones")[0].at("phoneType"), "MOBILE");
    EXPECT_EQ(cli.at("residentialAddress"),
              Json::parse(R"({"zipCode":"20040002","address":"Rua do Ouvidor","number":"0","complement":"",
                              "neighborhood":"Centro","city":"Rio de Janeiro","state":"RJ","country":"BR"})"));
    // The 36 given in the call is sent as it is; the 48 of the test above goes with a call that
    // passed 0.
    EXPECT_EQ(Enviados(60).at(0).at("Transacao").at("operationRequest").at("installments"), 36);
    // A form stores the id on the form.
    EXPECT_EQ(Texto("select ID_CREDLINE from VEI_FORMACAO where SEQUENCIA = 57001"), "CRED-S");

    // An answer other than "OK" stores nothing and is no error.
    portal_->Verifica("/portal/servico/60", [](const ServidorHttpLocal::Pedido&) {
        return ServidorHttpLocal::Resposta{200, R"({"Status":{"Codigo":0,"Descricao":"Ok"},
                                                    "Retorno":{"id":"NOVO","status":"PENDING"}})"};
    });
    // The service now answers "PENDING" with the id "NOVO". The call still returns true, and the
    // "CRED-S" stored earlier must survive.
    EXPECT_EQ(c_->Call(kGeral1, "ICarrosServico60", {1, 1, 0, 57001, "F", 30000.0, 0.0, 5000.0, 36}).result, true);
    EXPECT_EQ(Texto("select ID_CREDLINE from VEI_FORMACAO where SEQUENCIA = 57001"), "CRED-S");
}

TEST_F(Financiamento, ABranchWithoutSellerDocumentFailsTheTransactionWithoutSending) {
    // Clears the document in all branches of company 1; SetUp writes it again for branch 1.
    ASSERT_TRUE(RunDml(*c_, "update GER_REVENDA set CPFCNPJ_AUTORIZADO_CREDLINE = null where EMPRESA = 1"));
    try {
        (void)c_->Call(kGeral1, "ICarrosServico60", {1, 1, 57001, 0, "P", 50000.0, 0.0, 10000.0, 48});
        // Without this line a call that returns normally would skip the catch block and its check
        // of the text.
        ADD_FAILURE() << "no error";
    } catch (const ServerError& e) {
        // The whole text is compared, line breaks included. It names the branch as [1.1] and the
        // origin as [Proposta], which follows from the "P" in the call.
        EXPECT_EQ(std::string(e.what()),
                  "Erro ao processar serviço [Informações transação]: \r\n"
                  "O CNPJ Credenciado Credline não foi informado na empresa [1.1].\r\n"
                  "Verifique esta informação no cadastro de empresas e revendas aba <iCarros/Itaú>.\r\n"
                  "Origem da requisição na empresa [1.1] - [Proposta].");
    }
    // The document is checked before the service is contacted, so not even a partial request may
    // have gone out.
    EXPECT_TRUE(portal_->Pedidos().empty());
}

// A term packet with every field the simulation fills and one stale row.
Json PacotePrazos() {
    // The order of the names is part of the tests: VAL_RET_TAC is read by its position 8, and the
    // first five fields are the ones filled without a financing company.
    Json campos = Json::array();
    Json linha = Json::array();
    for (const char* nome : {"PRAZO", "VAL_ENTRADA", "VAL_FINANCIADO", "VAL_PARCELA", "VAL_RETORNO", "FINANCEIRA",
                             "NOME", "TAC", "VAL_RET_TAC", "VAL_PLUS", "VAL_SEGURO", "VAL_OUTROS", "TABELA_RETORNO",
                             "PERCENTUAL_ENTRADA", "FATOR_PRESTACOES"}) {
        const bool texto = std::string(nome) == "NOME";
        campos.push_back({{"name", nome}, {"type", texto ? "string" : "float"}});
        // "velha" and the 1s are not values the simulation is expected to give, so a leftover of
        // this row would be noticed.
        linha.push_back(texto ? Json("velha") : Json(1));
    }
    return {{"fields", campos}, {"rows", Json::array({linha})}};
}

// The figures end in .004 on purpose: they show which part of the installment is rounded. The
// option percentages differ from each other, so it can be told where a return comes from.
constexpr const char* kSimulacao = R"({"Status":{"Codigo":0,"Descricao":"Ok"},"Retorno":{
    "vehicleValue":50000,"upfrontValue":10000,"vehicleSellerRebatePercent":2,"financeOperationOptions":[
    {"installments":24,"vehicleSellerRebatePercent":1.5,"vehicleInstallmentValue":1000.004,
     "financeInsuranceInstallmentValue":20.004},
    {"installments":36,"vehicleSellerRebatePercent":2,"vehicleInstallmentValue":1500,
     "financeInsuranceInstallmentValue":30}]}})";

TEST_F(Financiamento, TheSimulationGivesOneRowPerOptionWithTheFinancingCompanysReturns) {
    portal_->Responde("/portal/servico/61", 200, kSimulacao);
    // Runs the same simulation each time and checks that it succeeds with an empty message,
    // params[9]. The later parts of the test change only the database between two runs.
    const auto simula = [&] {
        const auto r = c_->Call(kGeral1, "ICarrosServico61",
                                {1, 1, 57001, 0, "P", 50000.0, 1500.0, 10000.0, Json{{"$packet", PacotePrazos()}}, ""});
        EXPECT_EQ(r.result, true);
        EXPECT_EQ(r.params[9], "");
        return r.params[8]["$packet"];
    };
    const Json pacote = simula();
    EXPECT_EQ(pacote["fields"], PacotePrazos()["fields"]);
    // Two options give two rows, so the stale row that went in with the packet must be gone.
    ASSERT_EQ(pacote["rows"].size(), 2u);
    // Finds a value by field name. An unknown name gives "?", which makes the comparison fail with
    // a readable value.
    const auto campo = [&](std::size_t linha, const char* nome) {
        for (std::size_t i = 0; i < pacote["fields"].size(); ++i)
            if (pacote["fields"][i]["name"] == nome) return pacote["rows"][linha][i];
        return Json("?");
    };
    for (std::size_t i : {0u, 1u}) {
        EXPECT_EQ(campo(i, "VAL_ENTRADA"), 10000.0);
        // 50,000 less the down payment of 10,000. The 1,500 of accessories in the call is not part
        // of it, and the percentage below is 10,000 of 50,000.
        EXPECT_EQ(campo(i, "VAL_FINANCIADO"), 40000.0);
        EXPECT_EQ(campo(i, "PERCENTUAL_ENTRADA"), 20.0);
        // Both rows expect the same 960, although the options' own 1.5 and 2 percent of 40,000
        // would be 600 and 800. The option's percentage is found in TABELA_RETORNO instead.
        EXPECT_DOUBLE_EQ(campo(i, "VAL_RETORNO").get<double>(), 960.0);
        EXPECT_EQ(campo(i, "FINANCEIRA"), 5700009.0);
        EXPECT_EQ(campo(i, "NOME"), "Financeira Credline Demo");
        EXPECT_EQ(campo(i, "TAC"), 500.0);
        EXPECT_DOUBLE_EQ(campo(i, "VAL_RET_TAC").get<double>(), 50.0);  // 10 % of the fee
        EXPECT_EQ(campo(i, "VAL_PLUS"), 150.0);                           // an amount
        EXPECT_DOUBLE_EQ(campo(i, "VAL_SEGURO").get<double>(), 400.0);    // 1 % of 40,000
        EXPECT_EQ(campo(i, "VAL_OUTROS"), 0.0);
    }
    EXPECT_EQ(campo(0, "PRAZO"), 24.0);
    // The insurance part is rounded to cents and the vehicle part is not: 1000.004 + 20.00 =
    // 1020.004, where the plain sum would be 1020.008. The factor further down is this installment
    // divided by the 40,000 financed.
    EXPECT_DOUBLE_EQ(campo(0, "VAL_PARCELA").get<double>(), 1020.004);
    EXPECT_EQ(campo(0, "TABELA_RETORNO"), 1.5);
    EXPECT_DOUBLE_EQ(campo(0, "FATOR_PRESTACOES").get<double>(), 1020.004 / 40000);
    EXPECT_EQ(campo(1, "PRAZO"), 36.0);
    EXPECT_DOUBLE_EQ(campo(1, "VAL_PARCELA").get<double>(), 1530.0);

    const Json envio = Enviados(61).at(0);
    EXPECT_EQ(envio.at("CPF"), 57057057008.0);
    EXPECT_EQ(envio.at("Transacao").at("installments"), 36);  // the proposal's negotiation 1

    // The fee return by its rule: none, an amount, a percentage of the fee.
    for (const auto& [regra, esperado] : std::vector<std::pair<std::string, double>>{{"N", 0}, {"V", 10}, {"P", 50}}) {
        ASSERT_TRUE(RunDml(*c_, "update FAT_FINANCEIRA set REGRA_RETORNO_TAC = '" + regra + "' where CLIENTE = 5700009"));
        const Json p = simula();
        // Position 8 is VAL_RET_TAC in the term packet.
        EXPECT_DOUBLE_EQ(p["rows"][0][8].get<double>(), esperado) << regra;
    }

    // Without a financing company only the first five fields are filled.
    ASSERT_TRUE(RunDml(*c_, "update GER_REVENDA set ITAU_FINANCEIRA = null where EMPRESA = 1 and REVENDA = 1"));
    const Json semFinanceira = simula();
    ASSERT_EQ(semFinanceira["rows"].size(), 2u);
    // Fields 0 to 4 must have a value and fields 5 to 14 must be null. The null check also shows
    // that nothing of the stale row was carried over.
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_EQ(semFinanceira["rows"][0][i].is_null(), i >= 5) << semFinanceira["fields"][i]["name"];
}

TEST_F(Financiamento, ARefusedSimulationExplainsItselfAndAMissingCpfOrOldYearSendsNothing) {
    portal_->Responde("/portal/servico/61", 200, R"({"Status":{"Codigo":0,"Descricao":"Ok"},"Retorno":{
        "financeOperationOptions":[],"errors":[
        {"errorCode":"E1","message":"ERR - VALIDACAO - Valor de entrada inválido: mínimo 20%"},
        {"errorCode":null,"message":"sem código - não conta - nada"},
        {"errorCode":"E3","message":"Sem separador"}]}})");
    auto r = c_->Call(kGeral1, "ICarrosServico61",
                      {1, 1, 57001, 0, "P", 50000.0, 0.0, 5000.0, Json{{"$packet", PacotePrazos()}}, "Antes\r\n"});
    // The text that came in is kept and one line is added for each error with a code. From the
    // first message what remains lies after the last dash and before the colon, with its leading
    // space; a message without separators is taken whole. The error without a code is skipped.
    EXPECT_EQ(r.params[9], "Antes\r\n Valor de entrada inválido\r\nSem separador\r\n");
    // A refusal with status "Ok" empties the rows but keeps the fields, unlike the two failures
    // below, which are not simulations at all.
    EXPECT_EQ(r.params[8]["$packet"]["rows"], Json::array());
    EXPECT_EQ(r.params[8]["$packet"]["fields"], PacotePrazos()["fields"]);

    // A reply that is not "Ok": its text, the packet as it came.
    portal_->Responde("/portal/servico/61", 200, R"({"Status":{"Codigo":3,"Descricao":"Serviço indisponível"}})");
    r = c_->Call(kGeral1, "ICarrosServico61",
                 {1, 1, 57001, 0, "P", 50000.0, 0.0, 5000.0, Json{{"$packet", PacotePrazos()}}, ""});
    // Only the description is given here, without the code 3; service 62 puts the code in front.
    EXPECT_EQ(r.params[9], "Serviço indisponível");
    EXPECT_EQ(r.params[8]["$packet"], PacotePrazos());

    // A failure of the call: the fixed text.
    portal_->Responde("/portal/servico/61", 500, "{}");
    r = c_->Call(kGeral1, "ICarrosServico61",
                 {1, 1, 57001, 0, "P", 50000.0, 0.0, 5000.0, Json{{"$packet", PacotePrazos()}}, ""});
    // Even a failed call to the service returns true here, so a caller has to look at the message
    // to notice it.
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[9], "Erro ao processar serviço [Simulação Transação Credline]. ");

    // Drops the requests made so far, so that the last check of this test covers just the two
    // refusals that follow.
    portal_->Limpa();
    ASSERT_TRUE(RunDml(*c_, "update FAT_PESSOA_FISICA set CPF = 0 where CLIENTE = 5700003"));
    r = c_->Call(kGeral1, "ICarrosServico61",
                 {1, 1, 57002, 0, "P", 50000.0, 0.0, 5000.0, Json{{"$packet", PacotePrazos()}}, ""});
    // The CPF is restored before the checks, so a failing check does not leave the buyer without
    // one.
    RunDml(*c_, "update FAT_PESSOA_FISICA set CPF = 57057057270 where CLIENTE = 5700003");
    EXPECT_EQ(r.params[9], "Para realizar a simulação do Itaú é necessário informar o CPF do cliente.");
    EXPECT_EQ(r.params[8]["$packet"], PacotePrazos());

    // Taken from the database's own date, so the vehicle stays nine years old whenever the test is
    // run.
    const int antigo = std::stoi(Texto("select extract(year from current_date) - 9 from RDB$DATABASE"));
    r = c_->Call(kGeral1, "ICarrosSimulacao61", {1, 1, 5700001, antigo, antigo, 48, "CRED57A", "U", 30000.0, 0.0,
                                                 5000.0, Json{{"$packet", PacotePrazos()}}, ""});
    EXPECT_EQ(r.result, true);
    // This call takes three more arguments than ICarrosServico61, so the packet is params[11] and
    // the message params[12].
    EXPECT_EQ(r.params[12], "Este veículo não é financiável pelo Itaú.");
    EXPECT_TRUE(portal_->Pedidos().empty());
}

TEST_F(Financiamento, TheSimulationFromValuesAsksForTheModelGiven) {
    portal_->Responde("/portal/servico/61", 200, kSimulacao);
    const int ano = std::stoi(Texto("select extract(year from current_date) from RDB$DATABASE"));
    // Here the client, the years and the model code come from the call and not from a proposal.
    // The two years differ so that swapping them would show: the model year sent must be the
    // second one, ano + 1.
    const auto r = c_->Call(kGeral1, "ICarrosSimulacao61", {1, 1, 5700001, ano, ano + 1, 0, "CRED57A", "N", 50000.0,
                                                            0.0, 10000.0, Json{{"$packet", PacotePrazos()}}, ""});
    EXPECT_EQ(r.params[12], "");
    EXPECT_EQ(r.params[11]["$packet"]["rows"].size(), 2u);
    const Json envio = Enviados(61).at(0);
    EXPECT_EQ(envio.at("CPF"), 57057057008.0);
    const Json& t = envio.at("Transacao");
    EXPECT_EQ(t.at("vehicleModel"), "Sedan Credline 2.0");
    EXPECT_EQ(t.at("vehicleModelYear"), ano + 1);
    // The call passes 0 installments and 48 is expected in the request.
    EXPECT_EQ(t.at("installments"), 48);
    EXPECT_EQ(t.at("newVehicle"), true);
    EXPECT_EQ(t.at("vehicleSellerDocument"), 11222333000181.0);
}

// The reply offers two options of 36 installments with one of 24 between them, and the operation
// asks for 36. The percentages 1, 3 and 2 and the different installments tell which option was
// used.
TEST_F(Financiamento, TheTransactionStateTakesTheLastOptionOfItsTerm) {
    portal_->Responde("/portal/servico/62", 200, R"({"Status":{"Codigo":0,"Descricao":"Ok"},"Retorno":{
        "financeTransaction":{"id":"T-1"},"transactionCreditAnalysis":{"creditAnalysisMap":{"ITAU":{
        "bankTransactionId":778899,"status":"APPROVED","contractEmmitted":true,"financeOperationRequested":{
        "vehicleSellerRebatePercent":1.234,"vehicleValue":50000,"upfrontValue":10000,"installments":36,
        "financeOperationOptions":[
        {"installments":36,"vehicleSellerRebatePercent":1,"vehicleInstallmentValue":1500,
         "financeInsuranceInstallmentValue":20},
        {"installments":24,"vehicleSellerRebatePercent":3,"vehicleInstallmentValue":2100,
         "financeInsuranceInstallmentValue":25},
        {"installments":36,"vehicleSellerRebatePercent":2,"vehicleInstallmentValue":1600.5,
         "financeInsuranceInstallmentValue":30.006}]}}}}}})");
    // Inputs in positions 0 to 2, then placeholders in every output position. They differ from the
    // values expected on success, so an output that was not written is noticed; the last one is
    // the message.
    const Json antes = {1, 1, "T-1", 1.0, 2.0, 3.0, 4.0, 5.0, 6, false, "a", "b", "c", "antes"};
    auto r = c_->Call(kGeral1, "ICarrosServico62", antes);
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(Enviados(62).at(0), Json::parse(R"({"CNPJ":"11222333000181","TransacaoID":"T-1"})"));
    EXPECT_EQ(r.params[3], 50000.0);
    // The reply has no accessories value, and the output is set to 0 instead of keeping the 2 that
    // came in.
    EXPECT_EQ(r.params[4], 0.0);
    EXPECT_EQ(r.params[5], 10000.0);
    // From the last option of 36: 1600.5 plus the insurance of 30.006 rounded to 30.01. The first
    // option of 36 would give 1520.
    EXPECT_DOUBLE_EQ(r.params[6].get<double>(), 1630.51);
    // 2 percent of the 40,000 financed. The first option would give 400 and the option of 24
    // installments 1,200.
    EXPECT_DOUBLE_EQ(r.params[7].get<double>(), 800.0);
    EXPECT_EQ(r.params[8], 36);
    EXPECT_EQ(r.params[9], true);
    EXPECT_EQ(r.params[10], "12,34");
    // The service sends this id as a number and the caller gets it as text.
    EXPECT_EQ(r.params[11], "778899");
    EXPECT_EQ(r.params[12], "APPROVED");
    // On success the message keeps what the caller passed in.
    EXPECT_EQ(r.params[13], "antes");

    // No credit analysis yet: False, nothing written.
    portal_->Responde("/portal/servico/62", 200, R"({"Status":{"Codigo":0,"Descricao":"Ok"},
        "Retorno":{"financeTransaction":{"id":"T-1"},"transactionCreditAnalysis":null}})");
    r = c_->Call(kGeral1, "ICarrosServico62", antes);
    EXPECT_EQ(r.result, false);
    // Starts at 3 because the first three are inputs. An analysis that does not exist yet must
    // leave the caller's values alone, the message included.
    for (std::size_t i = 3; i < antes.size(); ++i) EXPECT_EQ(r.params[i], antes[i]) << i;

    portal_->Responde("/portal/servico/62", 200, R"({"Status":{"Codigo":7,"Descricao":"Transação não encontrada"}})");
    r = c_->Call(kGeral1, "ICarrosServico62", antes);
    EXPECT_EQ(r.result, false);
    // Here the code stands before the description and the answer is false, so the caller can tell
    // this case from a missing analysis by the message.
    EXPECT_EQ(r.params[13], "7 - Transação não encontrada");

    portal_->Responde("/portal/servico/62", 503, "indisponível");
    r = c_->Call(kGeral1, "ICarrosServico62", antes);
    EXPECT_EQ(r.result, false);
    // rfind with position 0 asks whether the text starts with this prefix. What follows it is not
    // checked, so the detail of the failure may vary.
    EXPECT_EQ(r.params[13].get<std::string>().rfind("Erro ao processar serviço [Consulta Dados Credline]: ", 0), 0u)
        << r.params[13];
}

}  // namespace
