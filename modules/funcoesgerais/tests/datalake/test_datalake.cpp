// Data-lake export, payment hub and payment-link e-mail of the
// general-functions module, called over loopback TCP as a desktop client
// calls them, on a fresh embedded demo database. The data-lake relay (HTTP
// and HTTPS) and the payment hub (HTTPS, TLS 1.2) are local servers from
// servidores_datalake.py; the SMTP server is the one of the e-mail tests.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dms/client/client.h"
#include "dms/net/tls_options.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/processo_auxiliar.h"
#include "kdt/base64.h"
#include "kdt/cipher.h"
#include "kdt/dates.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using dms::client::Client;
using Json = nlohmann::json;
using Campos = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kFG = "TdmFuncoesGeraisServer";
constexpr const char* kSegredoHub = "segredo-do-hub-42";
constexpr const char* kSegredoCliente = "segredo-do-cliente-77";

std::string Ler(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Processo = dms::testing::ProcessoAuxiliar;

fs::path gPasta;
Processo gLake;
Processo gEmail;

std::string UrlDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

Campos Formulario(const std::string& corpo) {
    Campos campos;
    std::size_t pos = 0;
    while (pos <= corpo.size()) {
        std::size_t fim = corpo.find('&', pos);
        if (fim == std::string::npos) fim = corpo.size();
        const std::string par = corpo.substr(pos, fim - pos);
        const std::size_t igual = par.find('=');
        campos.emplace_back(UrlDecode(par.substr(0, igual)), UrlDecode(par.substr(igual + 1)));
        pos = fim + 1;
    }
    return campos;
}

std::string Campo(const Campos& c, const std::string& nome) {
    for (const auto& [n, v] : c)
        if (n == nome) return v;
    return "<ausente>";
}

std::vector<std::string> Nomes(const Campos& c) {
    std::vector<std::string> n;
    for (const auto& p : c) n.push_back(p.first);
    return n;
}

std::string Cabecalho(const Json& pedido, const std::string& nome) {
    for (const auto& h : pedido["cabecalhos"]) {
        const std::string n = h[0].get<std::string>();
        if (std::equal(nome.begin(), nome.end(), n.begin(), n.end(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return h[1];
    }
    return "<ausente>";
}

std::string Corpo(const Json& pedido) { return kdt::Base64Decode(pedido["corpo"].get<std::string>()).value_or(""); }

class DataLakeTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        // Local time three hours behind UTC, as in Brasília: the records'
        // "Z" times must be converted.
        ::setenv("TZ", "<-03>3", 1);
        ::tzset();
        char modelo[] = "/tmp/dms-datalake-XXXXXX";
        ASSERT_NE(::mkdtemp(modelo), nullptr);
        gPasta = modelo;
        fs::create_directories(gPasta / "lake");
        const std::string cert = (gPasta / "cert.pem").string();
        const std::string chave = (gPasta / "key.pem").string();
        const std::string openssl =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
            " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost"
            " -keyout '" +
            chave + "' -out '" + cert + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(openssl.c_str()), 0);
        const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        gLake.Inicia({python, DMS_DATALAKE_SERVERS_SCRIPT, (gPasta / "lake").string(), cert, chave, kSegredoHub,
                      (gPasta / "lake.json").string()},
                     gPasta / "lake.json", gPasta / "lake.log");
        gEmail.Inicia({python, DMS_EMAIL_SERVERS_SCRIPT, (gPasta / "email").string(), cert, chave,
                       (gPasta / "email.json").string()},
                      gPasta / "email.json", gPasta / "email.log");
        dms::net::SetDefaultCaFile(cert);
        ::setenv("DMS_DATALAKE_RELAY_URL", RelayUrl().c_str(), 1);
        ::setenv("DMS_DATALAKE_TEST_CNPJ_ROOT", "11222333", 1);
        ::setenv("DMS_DATALAKE_TIMEOUT_MS", "5000", 1);
        ::setenv("DMS_QUIMBO_STORE_URL", "https://loja.exemplo.com.br/home/", 1);
        ::setenv("DMS_QUIMBO_SECRET", kSegredoHub, 1);
        ::setenv("DMS_QUIMBO_CANCEL_TYPE", "3", 1);
        ::setenv("DMS_QUIMBO_TIMEOUT_MS", "5000", 1);
        ModuleSuite::SetUpTestSuite([](const std::string&) {});
        // The stored secrets' cipher, as the server program sets it at start.
        kdt::SetCipherKey(Home().secrets().cipherKey);
    }
    static void TearDownTestSuite() {
        ModuleSuite::TearDownTestSuite();
        kdt::SetCipherKey("");
        gLake.Para();
        gEmail.Para();
        std::error_code ec;
        fs::remove_all(gPasta, ec);
    }
    static std::string RelayUrl() {
        return "http://127.0.0.1:" + std::to_string(gLake.portas["relay"].get<int>()) + "/datalake/restregistra.php";
    }
    static std::string HubBase() { return "https://127.0.0.1:" + std::to_string(gLake.portas["hub"].get<int>()); }

protected:
    void SetUp() override {
        ModuleSuite::SetUp();
        ::setenv("DMS_DATALAKE_RELAY_URL", RelayUrl().c_str(), 1);
        ::setenv("DMS_QUIMBO_SECRET", kSegredoHub, 1);
        std::ofstream(CfgLog()) << "";
        for (const char* papel : {"relay", "relay_tls", "hub"}) {
            std::error_code ec;
            fs::remove(gPasta / "lake" / (std::string(papel) + ".resposta"), ec);
        }
        c = Session({{"TdmGeralServer", Json::array({""})}, {kFG, Json::array({""})}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUsuario", {7});
        c->Call("TAplicacaoServer", "SetLoginUsuario", {"ANA"});
        c->Call("TAplicacaoServer", "SetCNPJ", {"99888777000155"});
        c->Call("TAplicacaoServer", "SetNomeFantasia", {"Demo Centro"});
        c->Call("TAplicacaoServer", "SetRazaoSocial", {"Demonstração Veículos Ltda"});
        c->Call("TAplicacaoServer", "SetMarca", {"VW"});
        // The branches' own customer and its postcode (municipality code).
        Dml("update or insert into FAT_CEP (CEP, CIDADE, COD_MUNICIPIO) values (1310100, 'São Paulo', 3550308) "
            "matching (CEP)");
        Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, CEP_ENTREGA, E_MAIL_TRABALHO, E_MAIL_CASA) "
            "values (900001, 'Revenda Centro', 'J', 1310100, 'loja@revenda.com.br', null) matching (CLIENTE)");
        Dml("update GER_EMPRESA set DMN_DATALAKE = null, URL_API_DATALAKE = null where EMPRESA = 1");
        Dml("update GER_REVENDA set CLIENTE = 900001, NOME_FANTASIA = 'Revenda Centro', CNPJ = '12345678000190', "
            "MARCA = 'VW' where EMPRESA = 1");
    }
    void TearDown() override { c.reset(); }

    static fs::path CfgLog() { return fs::path(Home().path()) / "VeskDmsDlkNfe.cfg"; }
    static fs::path LogDataLake() {
        return fs::path(Home().path()) / ("VeskDmsDlkNfe_" + kdt::FormatDateTime("yyyymmdd", kdt::Now()) + ".log");
    }
    static fs::path LogHub() {
        return fs::path(Home().path()) / ("VeskQuimbo_" + kdt::FormatDateTime("yyyymmdd", kdt::Now()) + ".log");
    }

    void Dml(const std::string& sql) { ASSERT_TRUE(RunDml(*c, sql)) << sql; }
    std::string Texto(const std::string& sql) {
        const Json v = SqlText(*c, sql);
        return v.is_string() ? v.get<std::string>() : v.is_null() ? std::string("<null>") : v.dump();
    }
    Json Chama(const std::string& metodo, Json params) { return c->Call(kFG, metodo, std::move(params)).result; }

    static void Responde(const std::string& papel, int status, const std::string& corpo, double atraso = 0) {
        std::ofstream(gPasta / "lake" / (papel + ".resposta"))
            << Json{{"status", status}, {"corpo", corpo}, {"atraso", atraso}}.dump();
    }
    // The requests a server kept, in arrival order.
    static std::vector<Json> Pedidos(const std::string& papel) {
        std::vector<fs::path> arquivos;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(gPasta / "lake" / papel, ec))
            if (e.path().extension() == ".json") arquivos.push_back(e.path());
        std::sort(arquivos.begin(), arquivos.end());
        std::vector<Json> todos;
        for (const auto& a : arquivos) todos.push_back(Json::parse(Ler(a)));
        return todos;
    }
    static void Limpa(const std::string& papel) {
        std::error_code ec;
        fs::remove_all(gPasta / "lake" / papel, ec);
    }
    // Waits for the n-th request of a server (from 1) and answers it.
    static Json Espera(const std::string& papel, std::size_t n) {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            auto p = Pedidos(papel);
            if (p.size() >= n) return p[n - 1];
            if (std::chrono::steady_clock::now() > limite) return Json();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Waits until a statement's value is the one given.
    bool EsperaValor(const std::string& sql, const std::string& valor) {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Texto(sql) != valor) {
            if (std::chrono::steady_clock::now() > limite) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return true;
    }
    // Waits until the data-lake log holds n end markers.
    static std::string EsperaFimEnvios(std::size_t n) {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const std::string log = Ler(LogDataLake());
            std::size_t conta = 0;
            for (std::size_t p = log.find("===== Fim Envio Vesk DLK ====="); p != std::string::npos;
                 p = log.find("===== Fim Envio Vesk DLK =====", p + 1))
                ++conta;
            if (conta >= n || std::chrono::steady_clock::now() > limite) return log;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    static std::size_t ContaFimEnvios() {
        const std::string log = Ler(LogDataLake());
        std::size_t conta = 0;
        for (std::size_t p = log.find("===== Fim Envio Vesk DLK ====="); p != std::string::npos;
             p = log.find("===== Fim Envio Vesk DLK =====", p + 1))
            ++conta;
        return conta;
    }

    // The branch's hub settings, pointing at the local hub.
    void PreparaHub() {
        Limpa("hub");
        Dml("update GER_REVENDA set USA_QUIMBO = 'S', USR_QUIMBO = 'cliente-hub', PWD_QUIMBO = '" +
            kdt::Cript(kSegredoCliente) + "', URL_CREDENCIAL_QUIMBO = '" + HubBase() +
            "/oauth/token', URL_ENVIO_PAGTO_QUIMBO = '" + HubBase() + "/v1/precheckout', URL_BUSCA_PAGTO_QUIMBO = '" +
            HubBase() + "/v1/orders/checkout' where EMPRESA = 1 and REVENDA = 1");
    }

    std::unique_ptr<Client> c;
};

// --- stores: the form post, the marks and the log ---------------------------------

TEST_F(DataLakeTest, StoresArePostedAsTheRelayFormOnceAndThenOnlyWhenNamed) {
    Limpa("relay");
    Dml("update or insert into GER_TIPOVIA (TIPOVIA, DES_TIPOVIA) values (91, 'Avenida') matching (TIPOVIA)");
    Dml("update GER_REVENDA set ENVIADO_DATALAKE = 'S' where EMPRESA = 1");
    Dml("update GER_REVENDA set ENVIADO_DATALAKE = null, DTA_ENVIADO_DATALAKE = null, TIPOVIA = 91, "
        "ENDERECO = 'Paulista', NRO_ENDERECO = '1000', COMPLEMENTO = 'Sala 2', BAIRRO = 'Bela Vista', "
        "CIDADE = 'São Paulo', UF = 'SP', CEP = 1310100, COD_CNAE_FISCAL = '4511101', INSC_MUNICIPAL = '123', "
        "INSC_ESTADUAL = '456', RAZAO_SOCIAL = 'Revenda Centro Ltda', DDD_TELEFONE = '11', TELEFONE = '33334444', "
        "CELULAR = null where EMPRESA = 1 and REVENDA = 1");
    const std::size_t fins = ContaFimEnvios();
    const double antes = kdt::Now();

    Chama("EnviaStoresDataLake", {1, 0});
    // The row is in flight until the relay answered.
    const Json pedido = Espera("relay", 1);
    ASSERT_FALSE(pedido.is_null());
    EXPECT_EQ(pedido["metodo"], "POST");
    EXPECT_EQ(pedido["caminho"], "/datalake/restregistra.php");
    EXPECT_EQ(Cabecalho(pedido, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(Cabecalho(pedido, "User-Agent"),
              "Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:25.0) Gecko/20100101 Firefox/25.0");
    EXPECT_EQ(Cabecalho(pedido, "Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
    EXPECT_EQ(Cabecalho(pedido, "Accept-Charset"), "UTF-8");
    EXPECT_EQ(Cabecalho(pedido, "Content-Encoding"), "raw");
    EXPECT_EQ(Cabecalho(pedido, "Authorization"), "<ausente>");

    const Campos form = Formulario(Corpo(pedido));
    EXPECT_EQ(Nomes(form), (std::vector<std::string>{"operacao", "company", "razao", "ibge", "versao", "CNPJ",
                                                     "referenceDate", "dateTime", "bodyJson"}));
    EXPECT_EQ(Campo(form, "operacao"), "stores");
    // Branch 0 has no settings row: the session's values stand in.
    EXPECT_EQ(Campo(form, "company"), "Demo Centro");
    EXPECT_EQ(Campo(form, "razao"), "Demonstração Veículos Ltda");
    EXPECT_EQ(Campo(form, "ibge"), "");
    EXPECT_EQ(Campo(form, "versao"), "5.19");
    EXPECT_EQ(Campo(form, "CNPJ"), "99888777000155");
    EXPECT_EQ(Campo(form, "referenceDate"), kdt::FormatDateTime("yyyy-mm-dd", antes));
    EXPECT_TRUE(std::regex_match(Campo(form, "dateTime"), std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3})")))
        << Campo(form, "dateTime");
    EXPECT_EQ(Campo(form, "bodyJson"),
              R"([{"addresses":[{"addressType":"billing","city":"São Paulo","complement":"Sala 2","country":"BR",)"
              R"("district":"Bela Vista","number":"1000","state":"SP","street":"Avenida Paulista",)"
              R"("zipcode":"01310100"}],"brand":"VW","channel":"offline","cnae":["4511101"],)"
              R"("cnpj":"12345678000190","division":"concessionárias","domain":"tessal",)"
              R"("emails":["loja@revenda.com.br"],"municipalRegistration":"123","name":"Revenda Centro Ltda",)"
              R"("phones":["+551133334444"],"stateRegistration":"456","tradingName":"Revenda Centro"}])");

    ASSERT_TRUE(EsperaValor("select ENVIADO_DATALAKE from GER_REVENDA where EMPRESA = 1 and REVENDA = 1", "S"));
    const std::string log = EsperaFimEnvios(fins + 1);
    EXPECT_NE(log.find("]-> ===== Inicio Envio Vesk DLK =====\r\n"), std::string::npos);
    EXPECT_NE(log.find("]-> Empresa: [Demo Centro]\r\n"), std::string::npos);
    EXPECT_NE(log.find("]-> Operacao: [stores]\r\n"), std::string::npos);
    EXPECT_NE(log.find("]-> Retorno: {\"ok\":true}\r\n"), std::string::npos);
    EXPECT_NE(log.find("[ANA "), std::string::npos);
    EXPECT_EQ(log.find("Paulista"), std::string::npos) << "the body is never logged";

    // Nothing left to send: no post. The branch named is sent every time.
    Chama("EnviaStoresDataLake", {1, 0});
    Chama("EnviaStoresDataLake", {1, 1});
    const Json segundo = Espera("relay", 2);
    ASSERT_FALSE(segundo.is_null());
    const Campos f2 = Formulario(Corpo(segundo));
    EXPECT_NE(Campo(f2, "bodyJson").find("\"tradingName\":\"Revenda Centro\""), std::string::npos);
    EXPECT_EQ(Campo(f2, "company"), "Revenda Centro");
    EXPECT_EQ(Campo(f2, "ibge"), "3550308");
    EXPECT_EQ(Campo(f2, "CNPJ"), "12345678000190");
    EsperaFimEnvios(fins + 2);
    EXPECT_EQ(Pedidos("relay").size(), 2u);
}

// --- a failed post is sent again ------------------------------------------------------

TEST_F(DataLakeTest, CustomersOfAFailedPostAreSentAgainByTheNextRun) {
    Limpa("relay");
    Dml("update FAT_CLIENTE set ENVIADO_DATALAKE = 'S'");
    Dml("update or insert into GER_TIPOVIA (TIPOVIA, DES_TIPOVIA) values (92, 'Rua') matching (TIPOVIA)");
    Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, ESTADO_CIVIL, SEXO, DDD_TELEFONE, TELEFONE, "
        "DDD_CELULAR, CELULAR, E_MAIL_TRABALHO, E_MAIL_CASA, TIPOVIA_ENTREGA, LOGRADOURO_ENTREGA, NUMERO_ENTREGA, "
        "BAIRRO_ENTREGA, MUNICIPIO_ENTREGA, UF_ENTREGA, CEP_ENTREGA, FORMACAO_ACADEMICA, IDENTIDADE, "
        "CARTEIRA_HABILITACAO, CARGO, ENVIADO_DATALAKE) values (800001, 'Bruna Lima', 'F', 0, 'F', 11, 33334444, 1, "
        "1234567, ' bruna@exemplo.com ', 'sem-arroba', 92, 'das Flores', '10', 'Centro', 'Campinas', 'SP', 13010000, "
        "4, 'MG123', 987, 'Gerente', null) matching (CLIENTE)");
    Dml("update or insert into FAT_PESSOA_FISICA (CLIENTE, CPF, DTA_NASCIMENTO) values (800001, 1234567890, "
        "'1990-05-17') matching (CLIENTE)");
    Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, ENVIADO_DATALAKE) values (800002, 'Sem Documento', "
        "'F', 'N') matching (CLIENTE)");
    Dml("delete from FAT_PESSOA_FISICA where CLIENTE = 800002");
    Responde("relay", 422, "recusado pelo lago");
    const std::size_t fins = ContaFimEnvios();

    Chama("EnviaCustomersDataLake", {1, 1, 0});
    EXPECT_EQ(Texto("select ENVIADO_DATALAKE from FAT_CLIENTE where CLIENTE = 800001"), "E");
    const Json pedido = Espera("relay", 1);
    ASSERT_FALSE(pedido.is_null());
    const Campos form = Formulario(Corpo(pedido));
    EXPECT_EQ(Campo(form, "operacao"), "customers");
    const Json corpo = Json::parse(Campo(form, "bodyJson"));
    ASSERT_EQ(corpo.size(), 2u);
    EXPECT_EQ(Campo(form, "bodyJson").substr(1, Campo(form, "bodyJson").find("},{") + 1 - 1),
              R"({"addresses":[{"addressType":"shipping","city":"Campinas","complement":"","country":"BR",)"
              R"("district":"Centro","number":"10","state":"SP","street":"Rua das Flores","zipcode":"13010000"}],)"
              R"("birthDate":"1990-05-17T00:00:00Z","channel":"offline","cpf":"01234567890",)"
              R"("databaseId":"800001","division":"concessionárias","domain":"tessal","driverLicense":"987",)"
              R"("educationLevel":"bachelor","emails":["bruna@exemplo.com"],"gender":"female",)"
              R"("jobPosition":"Gerente","maritalStatus":"single","name":"Bruna Lima","phones":["+551133334444"],)"
              R"("rg":"MG123","storeBrand":"VW","storeCnpj":"12345678000190"})");
    const Json& semDocumento = corpo[1];
    EXPECT_EQ(semDocumento["cpf"], "00000000000");
    EXPECT_FALSE(semDocumento.contains("maritalStatus"));
    EXPECT_FALSE(semDocumento.contains("phones"));
    EXPECT_FALSE(semDocumento.contains("emails"));
    EXPECT_EQ(semDocumento["birthDate"], "1899-12-30T00:00:00Z");

    // The relay refused: the marks are given back (the earlier 'N' too) and
    // the error is logged.
    const std::string log = EsperaFimEnvios(fins + 1);
    EXPECT_NE(log.find("]-> Erro ao enviar Vesk DLK: [recusado pelo lago]\r\n"), std::string::npos);
    ASSERT_TRUE(
        EsperaValor("select coalesce(ENVIADO_DATALAKE, 'nulo') from FAT_CLIENTE where CLIENTE = 800001", "nulo"));
    EXPECT_EQ(Texto("select ENVIADO_DATALAKE from FAT_CLIENTE where CLIENTE = 800002"), "N");

    // The next run sends them again and the relay takes them.
    Responde("relay", 200, "{\"gravados\":2}");
    Chama("EnviaCustomersDataLake", {1, 1, 0});
    const Json segundo = Espera("relay", 2);
    ASSERT_FALSE(segundo.is_null());
    EXPECT_EQ(Json::parse(Campo(Formulario(Corpo(segundo)), "bodyJson")).size(), 2u);
    ASSERT_TRUE(
        EsperaValor("select count(*) from FAT_CLIENTE where CLIENTE in (800001, 800002) and "
                    "ENVIADO_DATALAKE = 'S'",
                    "2"));
    EsperaFimEnvios(fins + 2);
    Chama("EnviaCustomersDataLake", {1, 1, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Pedidos("relay").size(), 2u);
}

TEST_F(DataLakeTest, CustomersGoAtMostThreeHundredABatchAndRowsInFlightAreSkipped) {
    Limpa("relay");
    Dml("update FAT_CLIENTE set ENVIADO_DATALAKE = 'S'");
    Dml("delete from FAT_CLIENTE where CLIENTE >= 700000 and CLIENTE < 700750");
    Dml("insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR) select 699999 + row_number() over (), 'Cliente', 'F' "
        "from (select first 250 RDB$TYPE from RDB$TYPES) a cross join (select 1 as X from RDB$DATABASE union all "
        "select 2 from RDB$DATABASE union all select 3 from RDB$DATABASE) b");
    ASSERT_EQ(Texto("select count(*) from FAT_CLIENTE where CLIENTE >= 700000 and CLIENTE < 700750"), "750");
    // The relay answers slowly: the three runs overlap, each skipping the
    // rows the earlier ones carry.
    Responde("relay", 200, "{}", 1.0);
    const std::size_t fins = ContaFimEnvios();
    for (int i = 0; i < 3; ++i) Chama("EnviaCustomersDataLake", {1, 1, 0});
    EXPECT_EQ(Texto("select count(*) from FAT_CLIENTE where CLIENTE >= 700000 and CLIENTE < 700750 and "
                    "ENVIADO_DATALAKE = 'E'"),
              "750");
    std::vector<std::size_t> tamanhos;
    std::vector<std::string> ids;
    for (std::size_t n = 1; n <= 3; ++n) {
        const Json p = Espera("relay", n);
        ASSERT_FALSE(p.is_null());
        const Json corpo = Json::parse(Campo(Formulario(Corpo(p)), "bodyJson"));
        tamanhos.push_back(corpo.size());
        for (const auto& r : corpo) ids.push_back(r["databaseId"]);
    }
    std::sort(tamanhos.begin(), tamanhos.end());
    EXPECT_EQ(tamanhos, (std::vector<std::size_t>{150, 300, 300}));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "a customer went in two batches";
    EXPECT_EQ(ids.size(), 750u);
    EsperaFimEnvios(fins + 3);
    ASSERT_TRUE(
        EsperaValor("select count(*) from FAT_CLIENTE where CLIENTE >= 700000 and CLIENTE < 700750 and "
                    "ENVIADO_DATALAKE = 'S'",
                    "750"));
}

// --- products and inventories -----------------------------------------------------------

TEST_F(DataLakeTest, ProductsNeedCategoryAndGroupAndInventoriesClampTheStock) {
    Limpa("relay");
    Dml("update PEC_ITEM_ESTOQUE set ENVIADO_DATALAKE = 'S'");
    Dml("update or insert into PEC_CATEGORIA (EMPRESA, CATEGORIA, DES_CATEGORIA) values (1, 91, 'Filtros') "
        "matching (EMPRESA, CATEGORIA)");
    Dml("update or insert into PEC_GRUPO (MARCA, GRUPO, EMPRESA) values ('VW', 91, 1) matching (MARCA, GRUPO)");
    Dml("update or insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, MARCA, "
        "GRUPO, CATEGORIA, POSICAO_FISCAL, COD_EAN_GTIN, UNIDADE_MEDIDA, PRECO_PUBLICO_ATUAL, ENVIADO_DATALAKE) "
        "values (1, 99001, 'FLT-1', 'Filtro de óleo', 'VW', 91, 91, '8421', 'SEM GTIN', 'PC', 45.9, null) "
        "matching (EMPRESA, ITEM_ESTOQUE)");
    Dml("update or insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, MARCA, "
        "GRUPO, CATEGORIA, POSICAO_FISCAL, ENVIADO_DATALAKE) values (1, 99002, 'SEM-CAT', 'Sem categoria', 'VW', 91, "
        "9999, '84212300', null) matching (EMPRESA, ITEM_ESTOQUE)");
    const std::size_t fins = ContaFimEnvios();
    Chama("EnviaItemEstoqueDataLake", {1, 1, 0});
    const Json p = Espera("relay", 1);
    ASSERT_FALSE(p.is_null());
    const Campos form = Formulario(Corpo(p));
    EXPECT_EQ(Campo(form, "operacao"), "products");
    EXPECT_EQ(Campo(form, "bodyJson"),
              R"([{"NCM":"84","categories":["Filtros"],"channel":"offline","description":"Filtro de óleo",)"
              R"("division":"concessionárias","domain":"tessal","name":"Filtro de óleo","productBrand":"VW",)"
              R"("productCode":"FLT-1","storeBrand":"VW","storeCnpj":"12345678000190","unit":"PC"}])");
    EsperaFimEnvios(fins + 1);
    EXPECT_EQ(Texto("select coalesce(ENVIADO_DATALAKE, 'nulo') from PEC_ITEM_ESTOQUE where EMPRESA = 1 and "
                    "ITEM_ESTOQUE = 99002"),
              "nulo");

    // An invoiced sale of the item on 10/03/2026; its branch stock is 3
    // less 5 engaged: "stock" 0. The period's end date is the reference.
    Dml("update or insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, "
        "SUBTIPO_TRANSACAO) values (1, 'V91', 'Venda balcão', 'S', 'N') matching (EMPRESA, TIPO_TRANSACAO)");
    Dml("update or insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, CLIENTE, STATUS, CANCELAR, DTA_ENTRADA_SAIDA) values (1, 1, 91001, '1', 'V91', 1, "
        "900001, 'F', 'C', '2026-03-10') matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR)");
    Dml("update or insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE) values (1, 1, 91001, '1', 'V91', 1, 1, 99001, 2) "
        "matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM)");
    Dml("update or insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_NEGOCIACAO, "
        "QTD_COMPROMETIDA) values (1, 1, 99001, 3, 4, 1) matching (EMPRESA, REVENDA, ITEM_ESTOQUE)");
    const Json inicio = {{"$datetime", "2026-03-01T00:00:00.000"}};
    const Json fim = {{"$datetime", "2026-03-31T00:00:00.000"}};
    Chama("EnviaProductInventoriesDataLake", {1, 1, inicio, fim});
    const Json inv = Espera("relay", 2);
    ASSERT_FALSE(inv.is_null());
    const Campos f2 = Formulario(Corpo(inv));
    EXPECT_EQ(Campo(f2, "operacao"), "product-inventories");
    EXPECT_EQ(Campo(f2, "referenceDate"), "2026-03-31");
    const Json registros = Json::parse(Campo(f2, "bodyJson"));
    ASSERT_EQ(registros.size(), 1u);
    EXPECT_EQ(registros[0]["stock"], 0);
    EXPECT_EQ(registros[0]["datetime"], "2026-03-10T03:00:00Z");
    EXPECT_EQ(registros[0]["price"], 45.9);
    EXPECT_EQ(registros[0]["productCode"], "FLT-1");
    EXPECT_FALSE(registros[0].contains("gtin"));
    EsperaFimEnvios(fins + 2);
    EXPECT_TRUE(
        EsperaValor("select ENVIADO_DATALAKE from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 and "
                    "ITEM_ESTOQUE = 99001",
                    "S"));

    // A period without invoiced sales: no post.
    Chama("EnviaProductInventoriesDataLake",
          {1, 1, Json{{"$datetime", "2025-01-01T00:00:00.000"}}, Json{{"$datetime", "2025-01-31T00:00:00.000"}}});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Pedidos("relay").size(), 2u);
}

// --- sold items ------------------------------------------------------------------------

TEST_F(DataLakeTest, SoldItemsOfAPartsInvoiceWithSidePayloadAndUnsentLinesReported) {
    Limpa("relay");
    Dml("update or insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, "
        "SUBTIPO_TRANSACAO) values (1, 'V92', 'Venda peças', 'S', 'N') matching (EMPRESA, TIPO_TRANSACAO)");
    Dml("update or insert into FAT_CODFISCAL_OPERACAO (EMPRESA, REVENDA, CODFISCAL_OPERACAO, CODIGO_LIVROFISCAL) "
        "values (1, 1, 5405, '5.405') matching (EMPRESA, REVENDA, CODFISCAL_OPERACAO)");
    Dml("update or insert into GER_CODIGO_TRIBUTACAO (EMPRESA, CODIGO_TRIBUTACAO) values (1, 60) "
        "matching (EMPRESA, CODIGO_TRIBUTACAO)");
    Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, E_MAIL_CASA, E_MAIL_TRABALHO, CEP_COBRANCA) "
        "values (800010, 'Carlos Souza', 'F', '', 'carlos-sem-arroba', 1310100) matching (CLIENTE)");
    Dml("update or insert into FAT_PESSOA_FISICA (CLIENTE, CPF) values (800010, 12345678909) matching (CLIENTE)");
    Dml("update or insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, MARCA, "
        "POSICAO_FISCAL, COD_EAN_GTIN, UNIDADE_MEDIDA) values (1, 99010, 'PST-1', 'Pastilha; dianteira', 'VW', "
        "'87083090', '7891234567895', 'JG') matching (EMPRESA, ITEM_ESTOQUE)");
    Dml("update or insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_ULT_COMPRA, CUS_ULT_COMPRA, "
        "DTA_ULT_COMPRA) values (1, 1, 99010, 4, 55.5, '2026-01-20') matching (EMPRESA, REVENDA, ITEM_ESTOQUE)");
    Dml("delete from FAT_MOVIMENTO_ITEM where ITEM_ESTOQUE = 99010");
    Dml("update or insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, CLIENTE, STATUS, CANCELAR, DTA_ENTRADA_SAIDA, DTA_PROCESSAMENTO, TIPO_NF, "
        "COD_MODELO_NF_USOFISCAL, VALDESCONTO, VALDESCONTO_MO, TOT_NOTA_FISCAL, ENVIADO_DATALAKE) values (1, 1, 4321, "
        "'2', 'V92', 1, 800010, 'F', 'C', '2026-04-02', '2026-04-02 14:30:15', 'N', '55', 5, null, 180, null) "
        "matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR)");
    Dml("update or insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM, VAL_DESCONTO, "
        "VAL_UNITARIO_ITEM_4CASAS, CODFISCAL_OPERACAO, CODIGO_TRIBUTACAO) values (1, 1, 4321, '2', 'V92', 1, 1, "
        "99010, 2, 200, 20, 0, 5405, 60) matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, ORDEM)");
    // A line without a known tax code.
    Dml("update or insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM, CODFISCAL_OPERACAO, "
        "CODIGO_TRIBUTACAO) values (1, 1, 4321, '2', 'V92', 1, 2, 99010, 1, 10, 5405, 777) matching (EMPRESA, "
        "REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM)");
    const std::size_t fins = ContaFimEnvios();

    Chama("EnviaSoldItemsDataLake", {1, 1, 4321, "2", "V92", 0, 1});
    const Json p = Espera("relay", 1);
    ASSERT_FALSE(p.is_null());
    const Campos form = Formulario(Corpo(p));
    EXPECT_EQ(Nomes(form), (std::vector<std::string>{"operacao", "company", "razao", "ibge", "dlkauto", "origem",
                                                     "versao", "CNPJ", "referenceDate", "dateTime", "bodyJson"}));
    EXPECT_EQ(Campo(form, "operacao"), "sold-items");
    EXPECT_EQ(Campo(form, "origem"), "P");
    // The processing date is local time (14:30:15 at UTC-3): the record
    // carries it in UTC.
    const std::string utc = "2026-04-02T17:30:15Z";
    EXPECT_EQ(Campo(form, "bodyJson"),
              std::string(R"([{"NCM":"87083090","cfop":"5.405","channel":"offline","currency":"BRL",)"
                          R"("customerCpf":"12345678909","customerDatabaseId":"800010","datetime":")") +
                  utc +
                  R"(","device":"traditional","discountValue":20.0,"division":"concessionárias",)"
                  R"("documentModel":"55","documentNumber":"4321","documentSerialNumber":"2","domain":"tessal",)"
                  R"("gtin":"7891234567895","orderDiscountValue":5.0,"orderId":"202600000004321",)"
                  R"("orderTotalValue":200.0,"productCode":"PST-1","productName":"Pastilha; dianteira",)"
                  R"("quantity":2.0,"sequenceNumber":1,"status":"CONFIRMED","storeCnpj":"99888777000155",)"
                  R"("terminalId":"7","unit":"JG","unitPrice":100.0}])");
    EXPECT_EQ(Campo(form, "dlkauto"),
              R"({"vendas": [{"Item":"7891234567895","Descricao":"Pastilha  dianteira","Fornecedor":"",)"
              R"("MunicipioFornecedor":"","Cliente":"12345678909","MunicipioCliente":"3550308","TipoVenda":"B2B",)"
              R"("QtEntrada":4.00,"ValUntEnt":55.50,"DataCompra":"2026-01-20","QtSaida":2.00,"ValUntSai":90.00},)"
              R"({"Item":"7891234567895","Descricao":"Pastilha  dianteira","Fornecedor":"",)"
              R"("MunicipioFornecedor":"","Cliente":"12345678909","MunicipioCliente":"3550308","TipoVenda":"B2B",)"
              R"("QtEntrada":4.00,"ValUntEnt":55.50,"DataCompra":"2026-01-20","QtSaida":1.00,"ValUntSai":10.00}]})");
    const std::string log = EsperaFimEnvios(fins + 1);
    EXPECT_NE(log.find("]-> Item sem tributação ou CFOP não enviado: nota [1/1/4321/2/V92/1] ordem [2]\r\n"),
              std::string::npos);
    EXPECT_EQ(log.find("Carlos"), std::string::npos);
    // The invoice the relay took is left out of the period send.
    ASSERT_TRUE(EsperaValor("select ENVIADO_DATALAKE from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 4321", "S"));
    Chama("EnviaSoldItemsFullDataLake",
          {1, 1, Json{{"$datetime", "2026-04-01T00:00:00.000"}}, Json{{"$datetime", "2026-04-30T00:00:00.000"}}});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Pedidos("relay").size(), 1u);
    Dml("update FAT_MOVIMENTO_CAPA set ENVIADO_DATALAKE = null where NUMERO_NOTA_FISCAL = 4321");
    Chama("EnviaSoldItemsFullDataLake",
          {1, 1, Json{{"$datetime", "2026-04-01T00:00:00.000"}}, Json{{"$datetime", "2026-04-30T00:00:00.000"}}});
    const Json periodo = Espera("relay", 2);
    ASSERT_FALSE(periodo.is_null());
    const Campos fp = Formulario(Corpo(periodo));
    EXPECT_EQ(Campo(fp, "dlkauto"), "<ausente>");
    EXPECT_EQ(Json::parse(Campo(fp, "bodyJson")).size(), 1u);
    EsperaFimEnvios(fins + 2);
}

TEST_F(DataLakeTest, SoldItemsOfALabourOnlyServiceInvoiceUseTheLabourLines) {
    Limpa("relay");
    Dml("update or insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, "
        "SUBTIPO_TRANSACAO) values (1, 'S93', 'Serviços', 'S', 'N') matching (EMPRESA, TIPO_TRANSACAO)");
    Dml("update or insert into FAT_CODFISCAL_OPERACAO (EMPRESA, REVENDA, CODFISCAL_OPERACAO, CODIGO_LIVROFISCAL) "
        "values (1, 1, 5933, '5.933') matching (EMPRESA, REVENDA, CODFISCAL_OPERACAO)");
    Dml("update or insert into GER_CODIGO_TRIBUTACAO (EMPRESA, CODIGO_TRIBUTACAO) values (1, 61) "
        "matching (EMPRESA, CODIGO_TRIBUTACAO)");
    Dml("update or insert into OFI_MAODEOBRA (EMPRESA, MAODEOBRA, DES_RESUMIDA) values (1, 'MO-ALIN', "
        "'Alinhamento') matching (EMPRESA, MAODEOBRA)");
    Dml("update or insert into OFI_SERVICO (EMPRESA, SERVICO, MAODEOBRA) values (1, 9301, 'MO-ALIN') "
        "matching (EMPRESA, SERVICO)");
    Dml("update or insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, ORIGEM, CLIENTE) values (1, 1, 93001, 'O', "
        "900001) matching (EMPRESA, REVENDA, CONTATO)");
    Dml("update or insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, CONTATO, CLIENTE, STATUS, CANCELAR, DTA_ENTRADA_SAIDA, DTA_PROCESSAMENTO, "
        "TIPO_NF, NFE_CHAVE_ACESSO) values (1, 1, 9300, '1', 'S93', 1, 93001, 900001, 'F', 'C', '2026-05-05', "
        "'2026-05-05 10:00:00', 'E', '35260512345678000190550010000093001000093001') matching (EMPRESA, REVENDA, "
        "NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR)");
    Dml("update or insert into FAT_MOVIMENTO_SERVICO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, ORDEM, SERVICO, QUANTIDADE, VAL_NOTA_UNITARIO, VAL_NOTA_TOTAL, VAL_DESCONTO, "
        "DESCRICAO, CODFISCAL_OPERACAO, CODIGO_TRIBUTACAO) values (1, 1, 9300, '1', 'S93', 1, 1, 9301, 1.5, 80, 120, "
        "0, 'Alinhamento e balanceamento', 5933, 61) matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, "
        "SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM)");
    const std::size_t fins = ContaFimEnvios();
    Chama("EnviaSoldItemsDataLake", {1, 1, 9300, "1", "S93", 93001, 1});
    const Json p = Espera("relay", 1);
    ASSERT_FALSE(p.is_null());
    const Campos form = Formulario(Corpo(p));
    const Json r = Json::parse(Campo(form, "bodyJson"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["NCM"], "0");
    EXPECT_EQ(r[0]["unit"], "HR");
    EXPECT_EQ(r[0]["productCode"], "MO-ALIN");
    EXPECT_EQ(r[0]["productName"], "Alinhamento e balanceamento");
    EXPECT_EQ(r[0]["quantity"], 1.5);
    EXPECT_EQ(r[0]["unitPrice"], 80);
    EXPECT_EQ(r[0]["orderTotalValue"], 120);
    EXPECT_EQ(r[0]["orderId"], "35260512345678000190550010000093001000093001");
    EXPECT_FALSE(r[0].contains("customerCnpj")) << "the branch customer has no CNPJ row";
    EXPECT_EQ(Campo(form, "origem"), "S");
    EXPECT_EQ(Campo(form, "placa"), "<ausente>");
    EsperaFimEnvios(fins + 1);
}

// --- environment, TLS and the log switch -------------------------------------------------

TEST_F(DataLakeTest, TrainingBranchGoesAsDemonstracaoOverTlsAndWithoutCfgNothingIsLogged) {
    Limpa("relay_tls");
    ::setenv(
        "DMS_DATALAKE_RELAY_URL",
        ("https://127.0.0.1:" + std::to_string(gLake.portas["relay_tls"].get<int>()) + "/datalake/restregistra.php")
            .c_str(),
        1);
    Dml("update GER_REVENDA set NOME_FANTASIA = 'Revenda treinamento' where EMPRESA = 1 and REVENDA = 1");
    const std::size_t fins = ContaFimEnvios();
    Chama("EnviaStoresDataLake", {1, 1});
    const Json p = Espera("relay_tls", 1);
    ASSERT_FALSE(p.is_null());
    EXPECT_NE(p.value("tls", std::string()), "");
    EXPECT_EQ(Campo(Formulario(Corpo(p)), "company"), "Demonstracao");
    const std::string log = EsperaFimEnvios(fins + 1);
    EXPECT_NE(log.find("]-> Empresa: [Demonstracao]\r\n"), std::string::npos);

    // Without the switch file the post is made and nothing is logged.
    fs::remove(CfgLog());
    const std::string antes = Ler(LogDataLake());
    Chama("EnviaStoresDataLake", {1, 1});
    ASSERT_FALSE(Espera("relay_tls", 2).is_null());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Ler(LogDataLake()), antes);
}

// --- payment hub ------------------------------------------------------------------------

TEST_F(DataLakeTest, HubUtilizaQuimboAndPagarmeFollowTheBranchSettings) {
    PreparaHub();
    EXPECT_EQ(Chama("UtilizaQuimbo", {1, 1}), true);
    EXPECT_EQ(Chama("UtilizaPagarme", {1, 1}), false);
    Dml("update GER_REVENDA set URL_BUSCA_PAGTO_QUIMBO = '' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_EQ(Chama("UtilizaQuimbo", {1, 1}), false);
    EXPECT_EQ(Chama("UtilizaPagarme", {1, 1}), true);
    Dml("update GER_REVENDA set USA_QUIMBO = 'N' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_EQ(Chama("UtilizaPagarme", {1, 1}), false);
}

TEST_F(DataLakeTest, HubTokenByClientCredentialsOverTls12WithoutSecretsInTheLog) {
    PreparaHub();
    Responde("hub", 200, R"({"access_token":"tok-123","expires_in":3600})");
    EXPECT_EQ(Chama("AutenticacaoQuimbo", {0, 0}), R"({"access_token":"tok-123","expires_in":3600})");
    const Json p = Espera("hub", 1);
    ASSERT_FALSE(p.is_null());
    EXPECT_EQ(p["caminho"], "/oauth/token");
    EXPECT_EQ(p["tls"], "TLSv1.2");
    EXPECT_EQ(Corpo(p), "grant_type=client_credentials");
    EXPECT_EQ(Cabecalho(p, "Authorization"),
              "Basic " + kdt::Base64Encode(std::string("cliente-hub:") + kSegredoCliente));
    EXPECT_EQ(Cabecalho(p, "Connection"), "close");

    // 401 with an empty body: the result is empty.
    Responde("hub", 401, "");
    EXPECT_EQ(Chama("AutenticacaoQuimbo", {0, 0}), "");
    const std::string log = Ler(LogHub());
    EXPECT_NE(log.find("]-> ===== Autenticação Quimbo =====\r\n"), std::string::npos);
    EXPECT_NE(log.find("]-> Envio: grant_type=client_credentials\r\n"), std::string::npos);
    EXPECT_NE(log.find("]-> Erro ao Solicitar Autenticação Quimbo []\r\n"), std::string::npos);
    EXPECT_EQ(log.find(kSegredoCliente), std::string::npos);
    EXPECT_EQ(log.find("tok-123"), std::string::npos);
}

TEST_F(DataLakeTest, HubPreCheckoutDocumentAndTheOrderIdBesideTheRequestId) {
    PreparaHub();
    Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, DDD_CELULAR, CELULAR, DDD_TELEFONE, TELEFONE, "
        "DTA_CADASTRO, ENDERECO_COBRANCA, CEP_COBRANCA, LOGRADOURO_COBRANCA, MUNICIPIO_COBRANCA, UF_COBRANCA, "
        "CEP_ENTREGA, LOGRADOURO_ENTREGA, MUNICIPIO_ENTREGA, UF_ENTREGA) values (800020, ' Dora Alves ', 'F', 11, "
        "912345678, 11, 33335555, '2020-02-03', 2, 1310100, 'Av. Paulista, 1000', 'São Paulo', 'SP', 13010000, "
        "'Rua X', 'Campinas', 'SP') matching (CLIENTE)");
    Dml("update or insert into FAT_PESSOA_FISICA (CLIENTE, CPF, DTA_NASCIMENTO) values (800020, 98765432100, "
        "'1985-07-09') matching (CLIENTE)");
    Dml("update or insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, 81200, 800020) "
        "matching (EMPRESA, REVENDA, CONTATO)");
    Dml("update or insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO) values (1, 1, 812, 81200) "
        "matching (EMPRESA, REVENDA, NRO_OS)");
    Dml("update or insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME) values (1, 1, 31, 'Paulo Vendas') "
        "matching (EMPRESA, REVENDA, VENDEDOR)");
    Dml("update or insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, VENDEDOR) values (1, 1, 81200, 31) "
        "matching (EMPRESA, REVENDA, CONTATO)");
    const Json itens = {{"$packet",
                         {{"fields", Json::array({{{"name", "COD_ITEM"}, {"type", "string"}},
                                                  {{"name", "DES_ITEM"}, {"type", "string"}},
                                                  {{"name", "QTDE"}, {"type", "double"}},
                                                  {{"name", "VAL_UNITARIO"}, {"type", "double"}},
                                                  {{"name", "VAL_TOTAL"}, {"type", "double"}},
                                                  {{"name", "VAL_DESCONTO"}, {"type", "double"}}})},
                          {"rows", Json::array({Json::array({"P1", "Óleo \"sintético\"", 2, 30.5, 61, 1})})}}}};
    const Json parcelas = {{"$packet",
                            {{"fields", Json::array({{{"name", "PARCELA"}, {"type", "integer"}},
                                                     {{"name", "VALOR"}, {"type", "double"}}})},
                             {"rows", Json::array({Json::array({1, 30}), Json::array({2, 30})})}}}};
    Responde("hub", 200, R"({"requestId":"REQ-9","url":"https://pague.exemplo/x"})");
    const Json resposta =
        Chama("PreCheckoutQuimbo", {1, 1, 812, "tok-abc", " dora@exemplo.com ", 60.0, 1.0, parcelas, itens, "O"});
    const Json p = Espera("hub", 1);
    ASSERT_FALSE(p.is_null());
    EXPECT_EQ(p["caminho"], "/v1/precheckout");
    EXPECT_EQ(Cabecalho(p, "Authorization"), "Bearer tok-abc");
    EXPECT_EQ(Cabecalho(p, "Content-Type"), "application/json");
    const std::string corpo = Corpo(p);
    const std::string orderId = Json::parse(corpo)["order"]["merchantOrderId"];
    EXPECT_TRUE(std::regex_match(orderId, std::regex("1_1_812_[0-9]+"))) << orderId;
    const std::string hoje = kdt::FormatDateTime("yyyy-mm-dd", kdt::Date());
    EXPECT_EQ(corpo, R"({"urlReturn":"","urlShoppingCart":"https://loja.exemplo.com.br/home/",)"
                     R"("urlPaymentTimer":"https://loja.exemplo.com.br/home/","order":{"merchantOrderId":")" +
                         orderId +
                         R"(","totalAmount":60.00,"shippingAmount":0,"taxAmount":0,"discontAmount":1.00,)"
                         R"("purchasedAt":")" +
                         hoje +
                         R"(","itemsOrder":[{"code":"P1","description":"Óleo  sintético ",)"
                         R"("quantity":2.00,"unitAmount":30.50,"subTotal":61.00,"discontAmount":1.00,"category":"517",)"
                         R"("sku":"CDG2345","createdAt":")" +
                         hoje +
                         R"("}]},"customer":{"name":"Dora Alves",)"
                         R"("cpfCnpj":"98765432100","email":"dora@exemplo.com","cellPhone":"11-912345678",)"
                         R"("phone":"11-33335555","idCustomer":"800020","birthday":"1985-07-09",)"
                         R"("document":"98765432100","createdAt":"2020-02-03"},"address":[{"type":"both",)"
                         R"("zipCode":"01310-100","address":"Av. Paulista, 1000","country":"BR","city":"São Paulo",)"
                         R"("state":"SP"}],"credit":{"acceptedBrand":["AMX","AVI","BNC","CAB","CDZ","CUP","DCI","ELO",)"
                         R"("HIP","JCB","MCI","SIC","SOR","VIS"],"installments":[{"installment":1,"amount":30.00,)"
                         R"("withInterest":false},{"installment":2,"amount":30.00,"withInterest":false}]},)"
                         R"("seller":{"idSeller":31,"name":"Paulo Vendas","createdAt":"2000-01-01"}})");
    EXPECT_EQ(resposta,
              R"({"merchantOrderId":")" + orderId + R"(","requestId":"REQ-9","url":"https://pague.exemplo/x"})");
    const std::string log = Ler(LogHub());
    EXPECT_NE(log.find("]-> NroOS: [1_1_812 ]\r\n"), std::string::npos);
    EXPECT_EQ(log.find("tok-abc"), std::string::npos);

    // A blank description: no request, the item error is the result.
    const Json semDescricao = {
        {"$packet",
         {{"fields", itens["$packet"]["fields"]}, {"rows", Json::array({Json::array({"P2", "  ", 1, 1, 1, 0})})}}}};
    EXPECT_EQ(Chama("PreCheckoutQuimbo", {1, 1, 812, "tok-abc", "d@x.com", 1.0, 0.0, parcelas, semDescricao, "O"}),
              "Erro: Peça/Serviço sem descrição informada");
    // An error status with an empty body: "Erro desconhecido".
    Responde("hub", 401, "");
    EXPECT_EQ(Chama("PreCheckoutQuimbo", {1, 1, 812, "tok-abc", "d@x.com", 60.0, 0.0, parcelas, itens, "O"}),
              "Erro desconhecido");
    EXPECT_EQ(Pedidos("hub").size(), 2u);
}

TEST_F(DataLakeTest, HubOrderLookupAndACancelSignedWithTheServerSecret) {
    PreparaHub();
    Responde("hub", 200, R"({"status":"PAID"})");
    EXPECT_EQ(Chama("BuscaPagamentoQuimbo", {1, 1, 0, "tok-1", "ORD-77"}), R"({"status":"PAID"})");
    const Json get = Espera("hub", 1);
    ASSERT_FALSE(get.is_null());
    EXPECT_EQ(get["metodo"], "GET");
    EXPECT_EQ(get["caminho"], "/v1/orders/checkout/ORD-77");
    EXPECT_EQ(Cabecalho(get, "Authorization"), "Bearer tok-1");

    // The client's key is ignored: the hub verifies the server's signature.
    EXPECT_EQ(Chama("EnviaCancelQuimbo", {1, 1, "tok-1", "chave-do-cliente", "1_1_812_37", "REQ-9"}),
              R"({"cancelado":true})");
    const Json cancel = Espera("hub", 2);
    ASSERT_FALSE(cancel.is_null());
    EXPECT_EQ(cancel["caminho"], "/v1/sales/cancel");
    EXPECT_EQ(cancel["assinatura_valida"], true);
    EXPECT_EQ(Cabecalho(cancel, "Accept"), "*/*");
    const Json doc = Json::parse(Corpo(cancel));
    EXPECT_EQ(Corpo(cancel), R"({"signature":")" + doc["signature"].get<std::string>() +
                                 R"(","requestId":"REQ-9","merchantOrderId":"1_1_812_37","transactionType":3})");
    EXPECT_EQ(doc["signature"].get<std::string>().size(), 64u);
    const std::string log = Ler(LogHub());
    EXPECT_NE(log.find("]-> RequestID      : [REQ-9]\r\n"), std::string::npos);
    EXPECT_NE(log.find("]-> MerchantOrderID: [1_1_812_37]\r\n"), std::string::npos);
    EXPECT_EQ(log.find(kSegredoHub), std::string::npos);
    EXPECT_EQ(log.find(doc["signature"].get<std::string>()), std::string::npos);

    // Without the server's secret the cancel answers an error and sends nothing.
    ::unsetenv("DMS_QUIMBO_SECRET");
    const std::string erro = Chama("EnviaCancelQuimbo", {1, 1, "tok-1", kSegredoHub, "1_1_812_37", "REQ-9"});
    EXPECT_NE(erro.find("quimbo_secret"), std::string::npos) << erro;
    EXPECT_EQ(Pedidos("hub").size(), 2u);
}

// --- payment-link e-mail -------------------------------------------------------------------

TEST_F(DataLakeTest, PaymentLinkEmailWithTheOrderPrintoutAndFailureNotice) {
    Dml("update GER_REVENDA set HOST_EMAIL = '127.0.0.1', PORT_EMAIL = " +
        std::to_string(gEmail.portas["simples"].get<int>()) + ", USUARIO_EMAIL = 'remetente', SENHA_EMAIL = '" +
        kdt::Cript("senha-correta") +
        "', EMAIL_AGENDA = 'agenda@revenda.com.br', UTILIZA_SSL_EMAIL = 'N', "
        "REQUER_TLS_EMAIL = 'N', UTILIZA_OFFICE_365 = 'N', READTIMEOUT = 0, USUARIO_RETORNO = null "
        "where EMPRESA = 1 and REVENDA = 1");
    auto pastasTemporarias = [] {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            if (e.path().filename().string().rfind("dms-link-pagamento-", 0) == 0) ++n;
        return n;
    };
    const std::size_t pastasAntes = pastasTemporarias();
    const std::string pdf = "%PDF-1.4\nconteudo da OS 812\n%%EOF";
    const Json resultado = Chama("EnviaEmailQuimbo", {"cliente@exemplo.com", "https://pague.exemplo/812", "OS_812.PDF",
                                                      "812", Json{{"$bytes", kdt::Base64Encode(pdf)}}, "", ""});
    EXPECT_EQ(resultado, "");
    EXPECT_EQ(pastasTemporarias(), pastasAntes);
    std::optional<Json> msg;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!msg && std::chrono::steady_clock::now() < limite) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(gPasta / "email" / "smtp", ec)) {
            const Json m = Json::parse(Ler(e.path()));
            if (m["assunto"] == "Demo Centro - Link para pagamento de serviços") msg = m;
        }
        if (!msg) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ((*msg)["de"], "agenda@revenda.com.br");
    EXPECT_EQ((*msg)["para"], Json::array({"cliente@exemplo.com"}));
    const std::string hoje = kdt::FormatDateTime("dd/mm/yyyy", kdt::Date());
    std::string corpo = (*msg)["corpo"];
    corpo = std::regex_replace(corpo, std::regex("\r\n"), "\n");
    EXPECT_EQ(corpo,
              "Prezado(a) cliente,\n\nSegue em anexo link para pagamento da Ordem de Serviço de número 812 "
              "referente a serviços prestados por nossa concessionária na data de " +
                  hoje +
                  ".\n\nPara sua conferência, enviamos a OS em anexo neste e-mail.\n\nPara proceder com o "
                  "pagamento, clique no link abaixo : https://pague.exemplo/812\n\nDemo Centro\n");
    ASSERT_EQ((*msg)["partes"].size(), 1u);
    EXPECT_EQ((*msg)["partes"][0]["arquivo"], "OS_812_email_1.pdf");
    EXPECT_EQ(kdt::Base64Decode((*msg)["partes"][0]["dados"].get<std::string>()).value_or(""), pdf);

    // A refused login: the result is the sender's error and the configured
    // user gets an internal message.
    Dml("update GER_REVENDA set SENHA_EMAIL = '" + kdt::Cript("senha-errada") +
        "', USUARIO_RETORNO = 7 "
        "where EMPRESA = 1 and REVENDA = 1");
    Dml("delete from GER_MENSAGEM where USUARIO_DESTINO = 7");
    const std::string erro = Chama("EnviaEmailQuimbo", {"cliente@exemplo.com", "https://pague.exemplo/812", "", "812",
                                                        Json{{"$bytes", ""}}, "R", "Pagamento aprovado"});
    EXPECT_FALSE(erro.empty());
    EXPECT_EQ(Texto("select count(*) from GER_MENSAGEM where USUARIO_DESTINO = 7 and ASSUNTO = "
                    "'Erro ao enviar e-mail de Pagamento via Link de Pagamento.'"),
              "1");
}

// --- vehicles and labour: the data-lake library's own sends ---------------------------------

TEST_F(DataLakeTest, VehicleAndLabourSendsReachTheRelayAndUnknownRowsReachTheClient) {
    Limpa("relay");
    Dml("update GER_REVENDA set RAZAO_SOCIAL = 'Revenda Centro Ltda' where EMPRESA = 1 and REVENDA = 1");
    Dml("update or insert into VEI_MODELO (EMPRESA, MODELO, DES_MODELO) values (1, 'POLO-TSI', 'Polo 1.0 TSI') "
        "matching (EMPRESA, MODELO)");
    Dml("update or insert into VEI_VEICULO (EMPRESA, VEICULO, MODELO, CHASSI, NOVO_USADO, POSICAO_FISCAL, "
        "COD_EAN_GTIN, DTA_VENDA) values (1, 'N95001', 'POLO-TSI', '9BWZZZ95001', 'N', '87032310', 'SEM GTIN', "
        "'2026-06-01') matching (EMPRESA, VEICULO)");
    Dml("update or insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI, MODELO, ANO_MODELO, PLACA) values (1, "
        "'9BWZZZ95001', 'POLO-TSI', 2026, 'ABC1D23') matching (EMPRESA, CHASSI)");
    Dml("update or insert into OFI_MAODEOBRA (EMPRESA, MAODEOBRA, DES_RESUMIDA) values (1, 'MO-REV10', "
        "'Revisão 10 mil km') matching (EMPRESA, MAODEOBRA)");
    Dml("update or insert into OFI_SERVICO (EMPRESA, SERVICO, MAODEOBRA, ANO_MODELO) values (1, 9501, 'MO-REV10', "
        "null) matching (EMPRESA, SERVICO)");
    const std::size_t fins = ContaFimEnvios();

    Chama("EnviaVeiculoDataLake", {1, 1, "N95001"});
    const Json v = Espera("relay", 1);
    ASSERT_FALSE(v.is_null());
    EXPECT_EQ(v["caminho"], "/datalake/restregistra.php");
    EXPECT_EQ(Cabecalho(v, "Authorization"), "<ausente>");
    const Campos fv = Formulario(Corpo(v));
    EXPECT_EQ(Nomes(fv), (std::vector<std::string>{"operacao", "company", "razao", "ibge", "placa", "chassi", "origem",
                                                   "versao", "CNPJ", "referenceDate", "dateTime", "bodyJson"}));
    EXPECT_EQ(Campo(fv, "operacao"), "vehicles");
    EXPECT_EQ(Campo(fv, "company"), "Revenda Centro");
    EXPECT_EQ(Campo(fv, "razao"), "Revenda Centro Ltda");
    EXPECT_EQ(Campo(fv, "ibge"), "3550308");
    EXPECT_EQ(Campo(fv, "placa"), "ABC1D23");
    EXPECT_EQ(Campo(fv, "chassi"), "9BWZZZ95001");
    EXPECT_EQ(Campo(fv, "origem"), "V");
    EXPECT_EQ(Campo(fv, "versao"), "5.19");
    EXPECT_EQ(Campo(fv, "CNPJ"), "12345678000190");
    EXPECT_EQ(Campo(fv, "bodyJson"),
              R"([{"NCM":"87032310","chassis":"9BWZZZ95001","databaseId":"N95001","division":"concessionárias",)"
              R"("domain":"tessal","model":"POLO-TSI","modelName":"Polo 1.0 TSI","modelYear":2026,"newUsed":"new",)"
              R"("plate":"ABC1D23","saleDate":"2026-06-01","storeBrand":"VW","storeCnpj":"12345678000190"}])");

    Chama("EnviaMaoDeObraDataLake", {1, 1, 9501});
    const Json m = Espera("relay", 2);
    ASSERT_FALSE(m.is_null());
    const Campos fm = Formulario(Corpo(m));
    EXPECT_EQ(Campo(fm, "operacao"), "labor-services");
    EXPECT_EQ(Campo(fm, "placa"), "<ausente>");
    EXPECT_EQ(Campo(fm, "chassi"), "<ausente>");
    EXPECT_EQ(Campo(fm, "origem"), "S");
    EXPECT_EQ(Campo(fm, "bodyJson"),
              R"([{"databaseId":"9501","division":"concessionárias","domain":"tessal","laborCode":"MO-REV10",)"
              R"("name":"Revisão 10 mil km","storeBrand":"VW","storeCnpj":"12345678000190","unit":"HR"}])");

    const std::string log = EsperaFimEnvios(fins + 2);
    EXPECT_NE(log.find("[DATASNAP "), std::string::npos);
    EXPECT_NE(log.find("]-> Operacao: [vehicles]\r\n"), std::string::npos);
    EXPECT_NE(log.find("]-> Operacao: [labor-services]\r\n"), std::string::npos);
    EXPECT_EQ(log.find("ABC1D23"), std::string::npos) << "the body is never logged";

    // A training branch goes as "Demonstracao", as the other batches.
    Dml("update GER_REVENDA set NOME_FANTASIA = 'Vesk Treinamento' where EMPRESA = 1 and REVENDA = 1");
    Chama("EnviaMaoDeObraDataLake", {1, 1, 9501});
    const Json d = Espera("relay", 3);
    ASSERT_FALSE(d.is_null());
    EXPECT_EQ(Campo(Formulario(Corpo(d)), "company"), "Demonstracao");
    EsperaFimEnvios(fins + 3);

    // What the library cannot send reaches the client, and nothing is posted.
    EXPECT_THROW(Chama("EnviaVeiculoDataLake", {1, 1, "95999"}), dms::client::ServerError);
    EXPECT_THROW(Chama("EnviaVeiculoDataLake", {1, 1, "N95001' or '1'='1"}), dms::client::ServerError);
    EXPECT_THROW(Chama("EnviaVeiculoDataLake", {1, 99, "N95001"}), dms::client::ServerError);
    EXPECT_THROW(Chama("EnviaMaoDeObraDataLake", {1, 1, 9599}), dms::client::ServerError);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Pedidos("relay").size(), 3u);
}

// --- the customer look-up of the general-functions library -----------------------------------

TEST_F(DataLakeTest, CustomerLookUpAsksTheConfiguredApiAndRefusesOtherAddresses) {
    Limpa("relay");
    Limpa("relay_tls");
    const std::string base = "http://127.0.0.1:" + std::to_string(gLake.portas["relay"].get<int>());
    const std::string api = base + "/v1/datalake-dry-run/ponds/";
    ::setenv("DMS_DATALAKE_API_URL", api.c_str(), 1);
    ::setenv("DMS_DATALAKE_USER", "usuario-lake", 1);
    ::setenv("DMS_DATALAKE_PASSWORD", "senha-lake-31", 1);
    struct Limpeza {
        ~Limpeza() {
            ::unsetenv("DMS_DATALAKE_API_URL");
            ::unsetenv("DMS_DATALAKE_USER");
            ::unsetenv("DMS_DATALAKE_PASSWORD");
        }
    } limpeza;

    const std::string resposta = "{\"customers\": [{\"cpf\":\"12345678909\",\"name\":\"Maria José\"}]}\n";
    Responde("relay", 200, resposta);
    EXPECT_EQ(Chama("BuscaClienteDataLake", {"123.456.789-09", "MARIA", "12.345.678/0001-90", ""}), resposta);
    const Json p = Espera("relay", 1);
    ASSERT_FALSE(p.is_null());
    EXPECT_EQ(p["metodo"], "GET");
    EXPECT_EQ(p["caminho"],
              "/v1/datalake-dry-run/ponds/customers?document=12345678909&storeCnpj=12345678000190"
              "&user=MARIA");
    EXPECT_EQ(Cabecalho(p, "Authorization"), "Basic " + kdt::Base64Encode("usuario-lake:senha-lake-31"));

    // Blank user and company: the session's login and CNPJ.
    EXPECT_EQ(Chama("BuscaClienteDataLake", {"12345678000190", "", "", api + "customers/search"}), resposta);
    const Json q = Espera("relay", 2);
    ASSERT_FALSE(q.is_null());
    EXPECT_EQ(q["caminho"],
              "/v1/datalake-dry-run/ponds/customers/search?document=12345678000190"
              "&storeCnpj=99888777000155&user=ANA");

    // Addresses elsewhere never get the credentials; bad tax ids are refused.
    const std::string tls = "https://127.0.0.1:" + std::to_string(gLake.portas["relay_tls"].get<int>());
    for (const std::string& fora :
         {tls + "/v1/datalake-dry-run/ponds/customers", base + "/v1/outro/customers",
          base + "/v1/datalake-dry-run/pondsX/customers", api + "../../../admin", api + "%2e%2e/admin",
          api + "customers?x=1", api + "customers#x", api + "customers\\..\\..\\admin",
          "http://usuario-lake@127.0.0.2:" + std::to_string(gLake.portas["relay"].get<int>()) +
              "/v1/datalake-dry-run/ponds/"}) {
        EXPECT_THROW(Chama("BuscaClienteDataLake", {"12345678909", "MARIA", "12345678000190", fora}),
                     dms::client::ServerError)
            << fora;
    }
    for (const char* ruim : {"", "1234567890", "123456789091", "123.456.789-0X"})
        EXPECT_THROW(Chama("BuscaClienteDataLake", {ruim, "MARIA", "12345678000190", ""}), dms::client::ServerError)
            << ruim;
    EXPECT_EQ(Pedidos("relay").size(), 2u);
    EXPECT_TRUE(Pedidos("relay_tls").empty());

    // An error of the data lake reaches the client, without the password.
    Responde("relay", 404, "cliente não encontrado");
    try {
        Chama("BuscaClienteDataLake", {"12345678909", "MARIA", "12345678000190", ""});
        ADD_FAILURE() << "a 404 answered";
    } catch (const dms::client::ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("404"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("senha-lake-31"), std::string::npos);
    }
    // Without the API address setting nothing is asked.
    ::unsetenv("DMS_DATALAKE_API_URL");
    EXPECT_THROW(Chama("BuscaClienteDataLake", {"12345678909", "MARIA", "12345678000190", ""}),
                 dms::client::ServerError);
    EXPECT_EQ(Pedidos("relay").size(), 3u);
}

// --- sold items of automaker re-purchase invoices -----------------------------------------------

TEST_F(DataLakeTest, SoldItemsOfReturnedPartsComeFromTheBrandsBuyBackTable) {
    Limpa("relay");
    Dml("update or insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, "
        "SUBTIPO_TRANSACAO) values (1, 'R94', 'Devolução à montadora', 'S', 'N') matching (EMPRESA, TIPO_TRANSACAO)");
    Dml("update or insert into FAT_CODFISCAL_OPERACAO (EMPRESA, REVENDA, CODFISCAL_OPERACAO, CODIGO_LIVROFISCAL) "
        "values (1, 1, 5202, '5.202') matching (EMPRESA, REVENDA, CODFISCAL_OPERACAO)");
    Dml("update or insert into GER_CODIGO_TRIBUTACAO (EMPRESA, CODIGO_TRIBUTACAO) values (1, 62) "
        "matching (EMPRESA, CODIGO_TRIBUTACAO)");
    Dml("update or insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, ITEM_EDICAO, "
        "DES_ITEM_ESTOQUE, DES_ITEM_ESTOQUE_ANP, POSICAO_FISCAL, UNIDADE_MEDIDA) values (1, 99401, 'PUB-401', "
        "'ED-401', 'Bomba injetora', 'Bomba injetora diesel', '84133020', 'PC') matching (EMPRESA, ITEM_ESTOQUE)");
    Dml("update or insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, ITEM_EDICAO, "
        "DES_ITEM_ESTOQUE, POSICAO_FISCAL, UNIDADE_MEDIDA) values (1, 99402, 'PUB-402', 'ED-402', 'Junta', "
        "'8484', 'UN') matching (EMPRESA, ITEM_ESTOQUE)");
    // The entry invoice a GM buy-back row refers to.
    Dml("update or insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, CLIENTE, STATUS) values (1, 1, 94900, '1', 'E94', 1, 900001, 'F') "
        "matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR)");

    struct Caso {
        const char* marca;
        int nota;
        const char* tabela;
        bool cumpas;      // the invoice belongs to the CUMPAS order flow
        bool substituto;  // the row records the line's item as a substitute
    };
    const std::vector<Caso> casos{{"CUMI", 9401, "CUM_PARTNET", false, false},
                                  {"CUMI", 9402, "CUM_CUMPAS_PEDIDO_ITENS", true, true},
                                  {"MBB", 9403, "MBB_RECOMPRA", false, true},
                                  {"GM", 9404, "GMC_RECOMPRA", false, false}};
    std::size_t n = 0;
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::string(k.marca) + " " + k.tabela);
        const bool cummins = std::string(k.marca) == "CUMI";
        const std::string nota = std::to_string(k.nota);
        const std::string item = cummins ? "ITEM_ESTOQUE_CUMMINS" : "ITEM_ESTOQUE";
        const std::string subst = cummins ? "ITEM_SUBSTITUTO_CUMMINS" : "ITEM_SUBSTITUTO";
        const std::string situacaoValida = cummins ? "'T'" : "'E'";
        c->Call("TAplicacaoServer", "SetMarca", {k.marca});
        Dml("update or insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, CLIENTE, STATUS, CANCELAR, DTA_ENTRADA_SAIDA, DTA_PROCESSAMENTO, TIPO_NF, "
            "COD_MODELO_NF_USOFISCAL, PROCESSO_CUMMINS) values (1, 1, " +
            nota +
            ", '1', 'R94', 1, 900001, 'F', "
            "'C', '2026-07-01', '2026-07-01 09:00:00', 'N', '55', " +
            (k.cumpas ? "'C'" : "null") +
            ") matching "
            "(EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR)");
        // Line 1 is returned; line 2's row is in a situation that is not.
        Dml("update or insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM, VAL_DESCONTO, "
            "VAL_UNITARIO_ITEM_4CASAS, CODFISCAL_OPERACAO, CODIGO_TRIBUTACAO) values (1, 1, " +
            nota +
            ", '1', "
            "'R94', 1, 1, 99401, 0, 100, null, 0, 5202, 62) matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, "
            "SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM)");
        Dml("update or insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_NOTA_ITEM, CODFISCAL_OPERACAO, "
            "CODIGO_TRIBUTACAO) values (1, 1, " +
            nota +
            ", '1', 'R94', 1, 2, 99402, 3, 30, 5202, 62) matching "
            "(EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM)");
        Dml(std::string("delete from ") + k.tabela + " where NUMERO_NOTA_SAIDA = " + nota);
        const std::string colunas = std::string("insert into ") + k.tabela +
                                    " (EMPRESA, REVENDA, NUMERO_NOTA_SAIDA, SERIE_NOTA_SAIDA, TIPO_TRANSACAO_SAIDA, "
                                    "CONTADOR_SAIDA, ORDEM_NOTA_SAIDA, SITUACAO_ITEM, " +
                                    item + ", " + subst;
        const std::string entrada = k.tabela == std::string("GMC_RECOMPRA")
                                        ? ", NUMERO_NOTA_ENTRADA, SERIE_NOTA_ENTRADA, TIPO_TRANSACAO_ENTRADA, "
                                          "CONTADOR_ENTRADA"
                                        : "";
        const std::string entradaValores = entrada.empty() ? "" : ", 94900, '1', 'E94', 1";
        // The line's item as recorded: the substitute over another item, or the item itself.
        Dml(colunas + entrada + ") values (1, 1, " + nota + ", '1', 'R94', 1, 1, " + situacaoValida + ", " +
            (k.substituto ? "12345, 99401" : "99401, null") + entradaValores + ")");
        Dml(colunas + entrada + ") values (1, 1, " + nota + ", '1', 'R94', 1, 2, 'C', 99402, null" + entradaValores +
            ")");
        if (k.tabela == std::string("GMC_RECOMPRA")) {
            // A GM row whose entry invoice does not exist gives no record.
            Dml("update GMC_RECOMPRA set SITUACAO_ITEM = 'E', NUMERO_NOTA_ENTRADA = 94999 where NUMERO_NOTA_SAIDA = " +
                nota + " and ORDEM_NOTA_SAIDA = 2");
        }

        Chama("EnviaSoldItemsDataLake", {1, 1, k.nota, "1", "R94", 0, 1});
        const Json p = Espera("relay", ++n);
        ASSERT_FALSE(p.is_null());
        const Campos form = Formulario(Corpo(p));
        EXPECT_EQ(Campo(form, "operacao"), "sold-items");
        EXPECT_EQ(Campo(form, "dlkauto"), "<ausente>");
        EXPECT_EQ(Campo(form, "origem"), "<ausente>");
        const Json r = Json::parse(Campo(form, "bodyJson"));
        ASSERT_EQ(r.size(), 1u) << r.dump();
        EXPECT_EQ(r[0]["productCode"], "ED-401");
        EXPECT_EQ(r[0]["productName"], "Bomba injetora diesel");
        EXPECT_EQ(r[0]["NCM"], "84133020");
        EXPECT_EQ(r[0]["cfop"], "5.202");
        EXPECT_EQ(r[0]["quantity"], 1);
        EXPECT_EQ(r[0]["unit"], "PC");
        EXPECT_EQ(r[0]["unitPrice"], 100);
        EXPECT_EQ(r[0]["orderTotalValue"], 100);
        EXPECT_EQ(r[0]["discountValue"], 0);
        EXPECT_EQ(r[0]["sequenceNumber"], 1);
        EXPECT_EQ(r[0]["orderId"], "20260000000" + nota);
    }
    c->Call("TAplicacaoServer", "SetMarca", {"VW"});
    Limpa("relay");
}

}  // namespace
