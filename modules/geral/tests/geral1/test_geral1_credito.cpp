// The second general module's credit pre-analyses, bank enrolment and plate
// lookup driven over TCP, through the classified-ads client, with the site on
// loopback checking each request.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/servidor_http_local.h"
#include "dms/testing/variavel_ambiente.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using dms::testing::ServidorHttpLocal;
using Json = nlohmann::ordered_json;
using Pedido = ServidorHttpLocal::Pedido;
using Resposta = ServidorHttpLocal::Resposta;

constexpr const char* kGeral1 = "TdmGeral1Server";
// This CNPJ is the value the site handlers demand in each request they check for the branch, so a
// request carrying a different one gets a 400 reply and the call's expectations fail.
constexpr const char* kCnpj = "11222333000181";
// One text in three roles: it is set in the environment, expected in the enrolment body, and
// searched for in error messages and in the files under the server's home.
constexpr const char* kSenhaAdesao = "Adm!n-Senha-015";

// Fixture that shares one local site among its tests and opens a fresh client session for each.
// The site address reaches the server through environment variables, so suite setup and teardown
// have a fixed order.
class Geral1Credito : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        // The site comes first because its port is known only once it exists, and the URL below is
        // built from that port.
        site_ = new ServidorHttpLocal();
        const std::string url = "http://127.0.0.1:" + std::to_string(site_->Porta()) + "/site";
        ::setenv("DMS_ICARROS_URL", url.c_str(), 1);
        ::setenv("DMS_ICARROS_TIMEOUT_MS", "5000", 1);
        ::setenv("DMS_ICARROS_ENROLMENT_PASSWORD", kSenhaAdesao, 1);
        // The base setup runs last, so the settings above are already in the environment when it
        // does its work.
        ModuleSuite::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        // Teardown mirrors setup: the base suite is taken down while the site still exists, and
        // only then is the site deleted.
        ModuleSuite::TearDownTestSuite();
        delete site_;
        site_ = nullptr;
        ::unsetenv("DMS_ICARROS_ENROLMENT_PASSWORD");
    }

protected:
    void SetUp() override {
        ModuleSuite::SetUp();
        // Requests recorded by an earlier test would upset the counts and the checks for an empty
        // record, as the site outlives each test.
        site_->Limpa();
        c_ = Session({{kGeral1}});
        // A fatal failure here makes the test body be skipped. The update puts both columns back
        // to the same values before each test, whatever ran before.
        ASSERT_TRUE(RunDml(*c_, "update GER_REVENDA set ID_NO_ICARROS = '9101', CPFCNPJ_AUTORIZADO_CREDLINE = null "
                                "where EMPRESA = 1 and REVENDA = 1"));
        // Clearing the table lets tests compare the whole stored content: the CPF test expects a
        // count of 0, and a customer's listing holds only rows the test itself caused.
        RunDml(*c_, "delete from FAT_CLIENTE_ANALISE_CREDITO");
    }

    // The requests sent to a service, each parsed.
    static std::vector<Json> Enviados(int servico) {
        std::vector<Json> enviados;
        // The path is compared whole, so requests to other services are skipped. The order of the
        // recorded requests is kept, which lets a test index the second enrolment as [1]. A body
        // that is not JSON makes the parse throw and fails the test.
        for (const auto& p : site_->Pedidos())
            if (p.caminho == "/site/servico/" + std::to_string(servico)) enviados.push_back(Json::parse(p.corpo));
        return enviados;
    }
    std::string Texto(const std::string& sql) { return SqlText(*c_, sql).get<std::string>(); }
    // The customer's stored analyses: "days ago|CPF|pre-approved|transaction", oldest first.
    std::string Analises(int cliente) {
        // An aggregate over no rows yields null, which the outer coalesce turns into an empty
        // string, so a customer without analyses compares equal to "". Ages are counted from the
        // database's current date, so the expected text does not depend on the day of the run. A
        // row of six days ago reads "6|22222222222|N|B".
        return Texto("select coalesce(list(R, ' ; '), '') from (select (current_date - DTA_ANALISE) || '|' || CPF || "
                     "'|' || PRE_APROVADO || '|' || coalesce(TRANSACION_ID, '-') as R from "
                     "FAT_CLIENTE_ANALISE_CREDITO where CLIENTE = " +
                     std::to_string(cliente) + " order by DTA_ANALISE, CPF)");
    }
    // The site: service 51 opens "TX-<cpf>" for a request with the branch's
    // CNPJ and a CPF; service 54 answers the analysis `estado_` of a
    // transaction it opened, asked by the bank "ITAU" from "VENDAS".
    void SiteDoBanco() {
        // The transaction id is derived from the CPF in the request, so a stored "TX-22222222222"
        // proves both which CPF was sent and that the bank's id was kept.
        site_->Verifica("/site/servico/51", [](const Pedido& p) {
            const Json j = Json::parse(p.corpo);
            if (j.value("CNPJ", "") != kCnpj || !j["Transacao"]["client"].contains("cpf"))
                return Resposta{400, "pedido inválido"};
            return Resposta{200, R"({"Status":{"Codigo":0,"Descricao":"Ok"},"Retorno":{"id":"TX-)" +
                                     j["Transacao"]["client"]["cpf"].get<std::string>() + R"(","status":"OK"}})"};
        });
        site_->Verifica("/site/servico/54", [](const Pedido& p) {
            const Json j = Json::parse(p.corpo);
            // The prefix test accepts only ids of the form service 51 hands out, so the second
            // request passes only if the server carries the id over from the first reply. The
            // expected "VENDAS" is the last argument the tests pass to the call.
            if (j.value("Banco", "") != "ITAU" || j.value("CNPJ", "") != kCnpj ||
                j.value("TransacaoID", "").rfind("TX-", 0) != 0 || j.value("Local", "") != "VENDAS")
                return Resposta{400, "pedido inválido"};
            // The verdict is read when the request arrives, not when the handler is installed, so
            // a test can change estado_ between calls without installing the handler again.
            return Resposta{200, R"({"Retorno":{"Bank":"ITAU","Status":")" + estado_ +
                                     R"("},"Status":{"Codigo":0,"Descricao":"Ok"}})"};
        });
    }

    inline static ServidorHttpLocal* site_ = nullptr;
    // Being static, the value survives from one test to the next; tests that depend on the verdict
    // set it first.
    inline static std::string estado_ = "PRE_APPROVED";
    std::unique_ptr<Client> c_;
};

// The steps build on each other's rows and recorded requests, so their order matters. The result
// tells whether an analysis was obtained, while params[4] carries the verdict: a rejected customer
// gives true and false.
TEST_F(Geral1Credito, AStoredAnalysisServesFiveDaysAndANewOneReplacesTheRowOfToday) {
    SiteDoBanco();
    estado_ = "PRE_APPROVED";
    ASSERT_TRUE(RunDml(*c_, "insert into FAT_CLIENTE_ANALISE_CREDITO (CLIENTE, DTA_ANALISE, VALOR_APROVADO, CPF, "
                            "PRE_APROVADO, TRANSACION_ID) values (5801, current_date - 4, 0, 11111111111, 'S', 'A')"));
    // The CPF is passed as a double because eleven digits overflow a 32-bit integer, while a
    // double holds them exactly. The false in fifth place is overwritten by the server and comes
    // back as params[4].
    auto r = c_->Call(kGeral1, "AnaliseCreditoRealizada", {11111111111.0, 5801.0, 1, 1, false, "VENDAS"});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[4], true);
    // The row is four days old, within the five-day limit, so its 'S' alone yields the true above
    // and the bank is not contacted.
    EXPECT_TRUE(site_->Pedidos().empty());

    // Six days ago is too old: the bank is asked and a row of today replaces
    // the customer's row of today (of another CPF).
    ASSERT_TRUE(RunDml(*c_, "insert into FAT_CLIENTE_ANALISE_CREDITO (CLIENTE, DTA_ANALISE, VALOR_APROVADO, CPF, "
                            "PRE_APROVADO, TRANSACION_ID) values (5802, current_date - 6, 0, 22222222222, 'N', 'B')"));
    ASSERT_TRUE(RunDml(*c_, "insert into FAT_CLIENTE_ANALISE_CREDITO (CLIENTE, DTA_ANALISE, VALOR_APROVADO, CPF, "
                            "PRE_APROVADO, TRANSACION_ID) values (5802, current_date, 0, 33333333333, 'S', 'C')"));
    r = c_->Call(kGeral1, "AnaliseCreditoRealizada", {22222222222.0, 5802.0, 1, 1, false, "VENDAS"});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[4], true);
    // The record was not cleared after the first call, so a count of one also confirms that only
    // this call reached the bank.
    EXPECT_EQ(Enviados(51).size(), 1u);
    EXPECT_EQ(Enviados(54).size(), 1u);
    // The old row stays as history with its 'N' and 'B'. The row of today for CPF 33333333333 is
    // gone, so the replacement goes by customer and day, not by CPF.
    EXPECT_EQ(Analises(5802), "6|22222222222|N|B ; 0|22222222222|S|TX-22222222222");

    // Another CPF of the same customer that day: a new analysis, "Ok" but
    // not pre-approved, replaces the day's row.
    estado_ = "REJECTED";
    // The flag goes in as true and is expected back as false, which shows that the server writes
    // it even when the verdict is negative.
    r = c_->Call(kGeral1, "AnaliseCreditoRealizada", {44444444444.0, 5802.0, 1, 1, true, "VENDAS"});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[4], false);
    EXPECT_EQ(Analises(5802), "6|22222222222|N|B ; 0|44444444444|N|TX-44444444444");

    // The same customer and CPF again that day: the stored row answers.
    site_->Limpa();
    // A stored rejection is reused like an approval: the 'N' row answers with result true and
    // verdict false.
    r = c_->Call(kGeral1, "AnaliseCreditoRealizada", {44444444444.0, 5802.0, 1, 1, true, "VENDAS"});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[4], false);
    EXPECT_TRUE(site_->Pedidos().empty());

    // A failing bank answers False and stores nothing.
    site_->Responde("/site/servico/51", 503, "fora do ar");
    // Service 51 fails before a transaction exists, and customer 5803 had no rows, so an empty
    // listing shows that the failure left no partial analysis.
    r = c_->Call(kGeral1, "AnaliseCreditoRealizada", {55555555555.0, 5803.0, 1, 1, true, "VENDAS"});
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[4], false);
    EXPECT_EQ(Analises(5803), "");
}

TEST_F(Geral1Credito, APreAnalysisByCpfAnswersTheBanksVerdictOrWhyNoTransactionWasOpened) {
    SiteDoBanco();
    estado_ = "PRE_APPROVED";
    // The "x" is a leftover message passed in on purpose: the call must clear it on success, as
    // params[4] is expected empty.
    auto r = c_->Call(kGeral1, "AnaliseCreditoCPF", {58058058000.0, 1, 1, false, "x", "VENDAS"});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[3], true);
    EXPECT_EQ(r.params[4], "");
    ASSERT_EQ(Enviados(51).size(), 1u);
    // The JSON type keeps keys in the order they arrived, so comparing the dump fixes the key
    // order as well as the values. The CPF must be sent as a string, although the call received a
    // number.
    EXPECT_EQ(Enviados(51)[0].dump(),
              std::string(R"({"CNPJ":")") + kCnpj + R"(","Transacao":{"client":{"cpf":"58058058000"}}})");
    EXPECT_EQ(Texto("select count(*) from FAT_CLIENTE_ANALISE_CREDITO"), "0");  // nothing is stored

    const std::string semRetorno = R"({"Status":{"Codigo":9,"Descricao":"Serviço do banco indisponível"}})";
    site_->Limpa();
    // The HTTP status is 200 but the reply has no "Retorno", so success cannot be judged from the
    // status alone. The message then quotes the raw reply after a fixed prefix and a line break.
    site_->Responde("/site/servico/51", 200, semRetorno);
    r = c_->Call(kGeral1, "AnaliseCreditoCPF", {58058058000.0, 1, 1, true, "", "VENDAS"});
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[3], false);
    EXPECT_EQ(r.params[4], "Erro de comunicação: \r\n" + semRetorno);
    // Without a transaction id there is nothing to ask about, so service 54 must not be called.
    EXPECT_TRUE(Enviados(54).empty());

    // Here "Retorno" is present and the code is 0, yet the id is empty. That also counts as no
    // transaction, and the message is the bank's own description instead of the raw reply.
    site_->Responde("/site/servico/51", 200,
                    R"({"Status":{"Codigo":0,"Descricao":"CPF recusado"},"Retorno":{"id":"","status":"REJECTED"}})");
    r = c_->Call(kGeral1, "AnaliseCreditoCPF", {58058058000.0, 1, 1, true, "", "VENDAS"});
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[4], "CPF recusado");
}

TEST_F(Geral1Credito, TheEnrolmentSendsTheConfiguredCredentialAndNeverShowsIt) {
    site_->Verifica("/site/servico/30", [](const Pedido& p) {
        const Json j = Json::parse(p.corpo);
        const bool credencial = j["Credencial_Admin"].value("usuario", "") == "zuredaduvoz_adm" &&
                                j["Credencial_Admin"].value("senha", "") == kSenhaAdesao;
        return credencial ? Resposta{200, R"({"Status":{"Codigo":0,"Descricao":"Adesão registrada"}})"}
                          : Resposta{401, "credencial inválida"};
    });
    auto r = c_->Call(kGeral1, "ICarrosServico30", {1, 1, "123456000199", "DMS", "I", false, false});
    EXPECT_EQ(r.result, R"({"Status":{"Codigo":0,"Descricao":"Adesão registrada"}})");
    ASSERT_EQ(Enviados(30).size(), 1u);
    // The CNPJ given with twelve digits, "123456000199", is padded with zeros to fourteen,
    // "00123456000199". The two false flags become "N".
    EXPECT_EQ(Enviados(30)[0].dump(), std::string(R"({"Credencial_Admin":{"usuario":"zuredaduvoz_adm","senha":")") +
                                          kSenhaAdesao +
                                          R"("},"CNPJ":"00123456000199","Operacao":"I","Sistema":"DMS",)"
                                          R"("Acesso":"N","Cross_Sell":"N"})");
    r = c_->Call(kGeral1, "ICarrosServico30", {1, 1, "12345678000199", "DMS", "A", true, true});
    // Index 1 is the second enrolment, as the record still holds the first. Both flags were true
    // and must arrive as "S".
    EXPECT_EQ(Enviados(30)[1]["Acesso"], "S");
    EXPECT_EQ(Enviados(30)[1]["Cross_Sell"], "S");

    // A refusal reaches the client as the call's error, without the password.
    site_->Verifica("/site/servico/30", [](const Pedido&) { return Resposta{500, "falha na adesão"}; });
    try {
        (void)c_->Call(kGeral1, "ICarrosServico30", {1, 1, "12345678000199", "DMS", "I", false, false});
        // Reached only if the call does not throw; it records a failure but lets the rest of the
        // test run.
        ADD_FAILURE() << "no error";
    } catch (const ServerError& e) {
        const std::string erro = e.what();
        EXPECT_EQ(erro.rfind("Erro ao processar serviço", 0), 0u) << erro;
        EXPECT_EQ(erro.find(kSenhaAdesao), std::string::npos);
    }

    // Without the password setting the enrolment says which setting is missing.
    ::unsetenv("DMS_ICARROS_ENROLMENT_PASSWORD");
    // The variable was removed after the server started, so the expected message depends on the
    // server reading the setting at the time of the call. Emptying the record lets the later check
    // show that nothing was sent.
    site_->Limpa();
    try {
        (void)c_->Call(kGeral1, "ICarrosServico30", {1, 1, "12345678000199", "DMS", "I", false, false});
        ADD_FAILURE() << "no error";
    } catch (const ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("icarros_enrolment_password"), std::string::npos) << e.what();
    }
    ::setenv("DMS_ICARROS_ENROLMENT_PASSWORD", kSenhaAdesao, 1);
    EXPECT_TRUE(site_->Pedidos().empty());

    // No file the server wrote (logs, dumps) holds the password.
    for (const auto& entrada : std::filesystem::recursive_directory_iterator(Home().path())) {
        // Database files are left out of the search; other regular files are read in binary mode,
        // so their bytes are compared unchanged.
        if (!entrada.is_regular_file() || entrada.path().extension() == ".fdb") continue;
        std::ifstream arquivo(entrada.path(), std::ios::binary);
        const std::string conteudo{std::istreambuf_iterator<char>(arquivo), std::istreambuf_iterator<char>()};
        EXPECT_EQ(conteudo.find(kSenhaAdesao), std::string::npos) << entrada.path();
    }
}

// Fault mended: the enrolment carries the administrator's password in its
// body. With no HTTP Basic pair configured, a plain address that is not the
// loopback still reaches the site (0.0.0.0 connects to this machine, and
// only a loopback address counts as local): a plate lookup is delivered
// there, while the enrolment is refused naming the setting and the site
// receives nothing.
TEST_F(Geral1Credito, TheEnrolmentPasswordIsNotSentToAPlainRemoteAddress) {
    // The port is that of the same local site, so only the host differs from the suite's address.
    // The object lives to the end of the test and covers both calls.
    const dms::testing::VariavelDeAmbiente url("DMS_ICARROS_URL",
                                               "http://0.0.0.0:" + std::to_string(site_->Porta()) + "/site");
    site_->Responde("/site/servico/76", 200, R"({"Status":{"Codigo":404,"Descricao":"Placa não encontrada"}})");
    (void)c_->Call(kGeral1, "ICarrosServico76", {1, 1, "NAO0000"});
    ASSERT_EQ(site_->Pedidos().size(), 1u) << "the address does not reach the site: the refusal below proves nothing";

    site_->Limpa();
    try {
        (void)c_->Call(kGeral1, "ICarrosServico30", {1, 1, "12345678000199", "DMS", "I", false, false});
        ADD_FAILURE() << "no error";
    } catch (const ServerError& e) {
        const std::string erro = e.what();
        // The message names the scheme and host only, without port or path, followed by the
        // setting to correct.
        EXPECT_NE(erro.find("Serviço 30: Credenciais não enviadas: o endereço http://0.0.0.0 (configuração "
                            "icarros_url) não usa HTTPS e não é local."),
                  std::string::npos)
            << erro;
        EXPECT_EQ(erro.find(kSenhaAdesao), std::string::npos);
    }
    EXPECT_TRUE(site_->Pedidos().empty());
}

TEST_F(Geral1Credito, ThePlateLookupAddsTheDealershipsCodes) {
    // The plates select the cases: all codes known, colour and model unknown, and all codes zero
    // or blank. Any other plate gets a "not found" status inside an HTTP 200 reply.
    site_->Verifica("/site/servico/76", [](const Pedido& p) {
        const Json j = Json::parse(p.corpo);
        if (j.value("CNPJ", "") != kCnpj) return Resposta{400, "pedido inválido"};
        const std::string placa = j.value("Placa", "");
        if (placa == "ABC1D23")
            return Resposta{200, R"({"Status":{"Codigo":0,"Descricao":"Ok"},"Retorno":{"id":null,"placa":"ABC1D23",)"
                                 R"("marca":"Credline","combustivelId":4,"corId":"3","modeloId":5701}})"};
        if (placa == "COR9Z99")
            return Resposta{200, R"({"Status":{"Codigo":0,"Descricao":"Ok"},"Retorno":{"id":55,"placa":"COR9Z99",)"
                                 R"("combustivelId":1,"corId":"9","modeloId":999}})"};
        if (placa == "ZER0000")
            return Resposta{200, R"({"Status":{"Codigo":0,"Descricao":"Ok"},"Retorno":{"id":56,"placa":"ZER0000",)"
                                 R"("combustivelId":0,"corId":"","modeloId":0}})"};
        return Resposta{200, R"({"Status":{"Codigo":404,"Descricao":"Placa não encontrada"}})"};
    });
    const auto consulta = [&](const char* placa) {
        const Json r = c_->Call(kGeral1, "ICarrosServico76", {1, 1, placa}).result;
        const std::string texto = r.get<std::string>();
        // An empty answer from the server becomes a JSON null, because parsing an empty text would
        // throw. The unknown plate is recognised by this null.
        return texto.empty() ? Json() : Json::parse(texto);
    };

    const Json achado = consulta("ABC1D23");
    std::vector<std::string> chaves;
    for (const auto& [chave, valor] : achado.items()) chaves.push_back(chave);
    // "Local" must be appended after the site's own keys, whose order is kept.
    EXPECT_EQ(chaves, (std::vector<std::string>{"Status", "Retorno", "Local"}));
    EXPECT_EQ(achado["Retorno"]["marca"], "Credline");
    EXPECT_TRUE(achado["Retorno"]["id"].is_null());
    // The site's ids are translated to the dealership's codes: fuel 4 to "F", colour "3" to "58"
    // and model 5701 to "CRED57A".
    EXPECT_EQ(achado["Local"].dump(), R"({"combustivelLocal":"F","corLocal":"58","modeloLocal":"CRED57A"})");
    // A colour only another company knows is not used; an unknown model gives nothing.
    EXPECT_EQ(consulta("COR9Z99")["Local"].dump(), R"({"combustivelLocal":"G","corLocal":"","modeloLocal":""})");
    EXPECT_EQ(consulta("ZER0000")["Local"].dump(), R"({"combustivelLocal":"","corLocal":"","modeloLocal":""})");
    EXPECT_TRUE(consulta("NAO0000").is_null());
    // Four lookups make four requests, so the unknown plate was also asked of the site and not
    // rejected beforehand.
    EXPECT_EQ(Enviados(76).size(), 4u);
}

}  // namespace
