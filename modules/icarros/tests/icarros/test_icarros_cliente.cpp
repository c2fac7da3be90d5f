// The classified-ads client on a fresh embedded database, with the site
// played by a local HTTP server that records every request.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/icarros/icarros_metodos.h"
#include "dms/testing/demo_server.h"
#include "dms/testing/servidor_http_local.h"
#include "zuredaduvoz/zuredaduvoz.h"

namespace {

using Json = nlohmann::json;
using dms::TICarrosMetodosClass;
using dms::testing::ServidorHttpLocal;
namespace fs = std::filesystem;

constexpr const char* kUsuario = "revenda-demo";
constexpr const char* kSenha = "s3nha-secreta";
// "revenda-demo:s3nha-secreta" in Base64.
constexpr const char* kAutorizacao = "Basic cmV2ZW5kYS1kZW1vOnMzbmhhLXNlY3JldGE=";
constexpr const char* kCnpjMatriz = "11222333000181";
constexpr const char* kCnpjFilial = "11222333000262";

// Opens the private routines of the client for the tests.
class Cliente : public TICarrosMetodosClass {
public:
    using TICarrosMetodosClass::TICarrosMetodosClass;
    using TICarrosMetodosClass::ExecutaSQL;
    using TICarrosMetodosClass::GravaArquivosServico;
    using TICarrosMetodosClass::GravaLogLeads;
    using TICarrosMetodosClass::RetornaCNPJRevenda;
};

class ICarrosTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        demo_ = new dms::testing::DemoDatabase(true);
        site_ = new ServidorHttpLocal();
        dms::TAplicacao::SetHomeFolder(demo_->dir.path());
    }
    static void TearDownTestSuite() {
        delete site_;
        delete demo_;
    }

    void SetUp() override {
        ::setenv("DMS_ICARROS_URL", ("http://127.0.0.1:" + std::to_string(site_->Porta()) + "/api/").c_str(), 1);
        ::setenv("DMS_ICARROS_USER", kUsuario, 1);
        ::setenv("DMS_ICARROS_PASSWORD", kSenha, 1);
        ::setenv("DMS_ICARROS_TIMEOUT_MS", "5000", 1);
        ::unsetenv("DMS_ICARROS_TEST_DEALER_CNPJ");
        site_->Limpa();
        site_->Responde(200, "{}");
        db_ = Conecta();
        for (const char* tabela : {"ICA_COR", "ICA_ACESSORIO", "ICA_COMBUSTIVEL", "ICA_MARCA", "ICA_MODELO",
                                   "ICA_TRANSMISSAO", "ICA_VERSAO", "LOG"})
            db_->ExecuteRaw(std::string("delete from ") + tabela);
        db_->ExecuteRaw(
            "update GER_REVENDA set ID_NO_ICARROS = '7001', CPFCNPJ_AUTORIZADO_CREDLINE = null where EMPRESA = 1");
    }

    static std::unique_ptr<dms::db::Connection> Conecta() {
        auto c = std::make_unique<dms::db::Connection>();
        c->SetKind("INTERBASE");
        dms::db::DriverSettings d;
        d.driverName = "Firebird";
        d.params = {"DataBase=" + demo_->database, "User_Name=SYSDBA"};
        c->SetDriver(std::move(d));
        c->Open();
        return c;
    }

    // ID -> NOME of a catalogue table, with one more column when asked.
    std::map<int, std::string> Linhas(const std::string& tabela, const std::string& coluna = "NOME") {
        std::map<int, std::string> linhas;
        for (const auto& r : db_->QueryRaw("select ID, " + coluna + " from " + tabela).Rows())
            linhas[static_cast<int>(r[0].AsInt64())] = r[1].IsNull() ? "<null>" : r[1].AsString();
        return linhas;
    }

    // The failure text of a call.
    template <class F>
    static std::string Erro(F&& chamada) {
        try {
            chamada();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no failure)";
    }

    static dms::testing::DemoDatabase* demo_;
    static ServidorHttpLocal* site_;
    std::unique_ptr<dms::db::Connection> db_;
};

dms::testing::DemoDatabase* ICarrosTest::demo_ = nullptr;
ServidorHttpLocal* ICarrosTest::site_ = nullptr;

TEST_F(ICarrosTest, ColoursAreInsertedOrUpdatedAndARepeatedIdIsWrittenOnce) {
    db_->ExecuteRaw("insert into ICA_COR (ID, NOME) values (1, 'Branco')");
    site_->Responde("/api/servico/2", 200,
                    R"({"Cores":[{"id":1,"nome":"Branco Perolizado"},{"id":5,"nome":"Azul"},{"id":5,"nome":"Azul Royal"}],
                        "Status":{"Codigo":0,"Descricao":"OK","Versao":"1"}})");
    TICarrosMetodosClass cliente(true);
    cliente.ICarrosServico2(*db_, 1, 1);

    EXPECT_EQ(Linhas("ICA_COR"), (std::map<int, std::string>{{1, "Branco Perolizado"}, {5, "Azul Royal"}}));
    const auto pedidos = site_->Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].metodo, "POST");
    EXPECT_EQ(pedidos[0].caminho, "/api/servico/2");
    EXPECT_EQ(pedidos[0].autorizacao, kAutorizacao);
    EXPECT_EQ(pedidos[0].corpo, std::string(R"({"CNPJ":")") + kCnpjMatriz + R"("})");
    EXPECT_EQ(cliente.getsPvEnvio(), pedidos[0].corpo);
}

TEST_F(ICarrosTest, EachListLoadStoresItsColumnsAndSendsItsSegment) {
    db_->ExecuteRaw("insert into ICA_ACESSORIO (ID, NOME, DISPONIVEL_CATALOGO) values (3, 'Ar', 'S')");
    const std::string nome40 = "Modelo Com Nome Longo De Quar Letras Xyz";  // 40 characters; the 30th is a blank
    ASSERT_EQ(nome40.size(), 40u);
    struct Caso {
        int servico;
        std::string segmento;
        std::string resposta;
        std::string tabela;
        std::string coluna;
        std::map<int, std::string> esperado;
    };
    const std::vector<Caso> casos{
        {3, "CARRO", R"({"Acessorios":[{"categoria":"Conforto","disponivelCatalogo":false,"id":3,"nome":"Ar-condicionado"},
                                       {"categoria":"X","disponivelCatalogo":true,"id":4,"nome":"Teto"}]})",
         "ICA_ACESSORIO", "NOME || '|' || DISPONIVEL_CATALOGO", {{3, "Ar-condicionado|N"}, {4, "Teto|S"}}},
        {4, "", R"({"Combustiveis":[{"id":2,"nome":"Diesel"}]})", "ICA_COMBUSTIVEL", "NOME", {{2, "Diesel"}}},
        {5, "MOTO", R"({"Marcas":[{"id":10,"nome":"Honda"},{"id":11,"nome":"Yamaha"}]})", "ICA_MARCA", "NOME",
         {{10, "Honda - MOTO"}, {11, "Yamaha - MOTO"}}},
        {6, "CARRO", R"({"Modelos":[{"id":20,"imagemVersao":1.0,"marcaId":10,"marcaNome":"Honda","nome":")" + nome40 +
                         R"("}]})",
         "ICA_MODELO", "NOME || '|' || ID_MARCA", {{20, "Modelo Com Nome Longo De Quar|10"}}},
        {7, "", R"({"Status":{"Codigo":0},"Transmissoes":[{"id":1,"nome":"Automática"}]})", "ICA_TRANSMISSAO",
         "NOME", {{1, "Automática"}}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.servico);
        site_->Limpa();
        site_->Responde("/api/servico/" + std::to_string(caso.servico), 200, caso.resposta);
        TICarrosMetodosClass cliente(true);
        switch (caso.servico) {
            case 3: cliente.ICarrosServico3(*db_, 1, 1, caso.segmento); break;
            case 4: cliente.ICarrosServico4(*db_, 1, 1); break;
            case 5: cliente.ICarrosServico5(*db_, 1, 1, caso.segmento); break;
            case 6: cliente.ICarrosServico6(*db_, 1, 1, caso.segmento); break;
            case 7: cliente.ICarrosServico7(*db_, 1, 1); break;
        }
        EXPECT_EQ(Linhas(caso.tabela, caso.coluna), caso.esperado);
        const auto pedidos = site_->Pedidos();
        ASSERT_EQ(pedidos.size(), 1u);
        const Json corpo = Json::parse(pedidos[0].corpo);
        EXPECT_EQ(corpo.at("CNPJ"), kCnpjMatriz);
        if (caso.segmento.empty()) EXPECT_FALSE(corpo.contains("Segmento"));
        else EXPECT_EQ(corpo.at("Segmento"), caso.segmento);
    }
}

TEST_F(ICarrosTest, VersionsAreAskedPerMakeWithTheSegmentOfItsStoredName) {
    db_->ExecuteRaw("insert into ICA_MARCA (ID, NOME) values (10, 'Fiat - CARRO')");
    db_->ExecuteRaw("insert into ICA_MARCA (ID, NOME) values (11, 'MOTO Rapida - CARRO')");
    db_->ExecuteRaw("insert into ICA_MARCA (ID, NOME) values (12, 'Scania - CAMINHAO')");
    db_->ExecuteRaw("insert into ICA_VERSAO (ID, NOME) values (100, 'Velha')");
    const std::string nome = R"(Uno Mille 1.0 Fire Flex 4p Economy Way's Edition Especial)";
    site_->EnfileiraResposta(200, R"({"Versoes":[{"AnoFinal":2013,"AnoInicial":2004,"Id":100,"MarcaId":10,"ModeloId":1,"Nome":")" +
                                      nome + R"("},{"Id":101,"MarcaId":10,"ModeloId":1,"Nome":"Palio"}]})");
    site_->EnfileiraResposta(200, R"({"Versoes":[{"Id":101,"MarcaId":10,"ModeloId":2,"Nome":"Palio Weekend"},
                                                 {"Id":200,"MarcaId":11,"ModeloId":3,"Nome":"R 150"}]})");
    site_->EnfileiraResposta(200, R"({"Status":{"Codigo":0}})");
    TICarrosMetodosClass cliente(true);
    cliente.ICarrosServico8(*db_, 1, 1);

    EXPECT_EQ(Linhas("ICA_VERSAO",
                     "NOME || '|' || coalesce(ID_MARCA, 0) || '|' || coalesce(ID_MODELO, 0) || '|' || "
                     "coalesce(ANO_INICIAL, 0) || '|' || coalesce(ANO_FINAL, 0)"),
              (std::map<int, std::string>{{100, "Uno Mille 1.0 Fire Flex 4p Economy Way s Edition E|10|1|2004|2013"},
                                          {101, "Palio Weekend|10|2|0|0"},
                                          {200, "R 150|11|3|0|0"}}));
    const auto pedidos = site_->Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    std::map<int, std::string> segmentos;
    for (const auto& p : pedidos) {
        EXPECT_EQ(p.caminho, "/api/versoes");
        EXPECT_EQ(p.autorizacao, kAutorizacao);
        const Json corpo = Json::parse(p.corpo);
        EXPECT_EQ(corpo.at("CNPJ"), kCnpjMatriz);
        segmentos[corpo.at("MarcaID").get<int>()] = corpo.at("Segmento").get<std::string>();
    }
    EXPECT_EQ(segmentos, (std::map<int, std::string>{{10, "CARRO"}, {11, "MOTO"}, {12, "CAMINHAO"}}));
}

TEST_F(ICarrosTest, VersionsWithoutMakesOrWithAFailingSiteFailWithTheirMessages) {
    TICarrosMetodosClass cliente(true);
    EXPECT_EQ(Erro([&] { cliente.ICarrosServico8(*db_, 1, 1); }),
              "Erro ao processar serviço [Obtém Versões]: É necessário realizar primeiro a carga das Marcas do "
              "iCarros. Faça isso no cadastro de Famílias. - select ID, NOME from ICA_MARCA");
    EXPECT_EQ(cliente.getErro(), Erro([&] { cliente.ICarrosServico8(*db_, 1, 1); }));
    EXPECT_TRUE(site_->Pedidos().empty());
    EXPECT_TRUE(Linhas("ICA_VERSAO").empty());

    db_->ExecuteRaw("insert into ICA_MARCA (ID, NOME) values (10, 'Fiat - CARRO')");
    site_->Responde(503, "indisponível");
    EXPECT_EQ(Erro([&] { cliente.ICarrosServico8(*db_, 1, 1); }).rfind(
                  "Erro ao processar serviço [Obtém Versões]: Falha ao buscar versões de veículos.", 0),
              0u);
}

TEST_F(ICarrosTest, ReferencePricesFillTheNineValues) {
    struct Caso {
        std::string resposta;
        std::vector<double> esperado;
    };
    const std::string brasil = R"("cotacaoBrasil":{"precoFipe":50000,"precoMaximo":55000,"precoMinimo":45000,"precoMedio":50500.5})";
    const std::string uf = R"("cotacaoUF":{"precoFipe":51000,"precoMaximo":56000,"precoMinimo":46000,"precoMedio":51500})";
    const std::vector<Caso> casos{
        {R"({"Precos":{"anoModelo":2020,)" + brasil + "," + uf + R"(,"precoFipe":49000.25},"Status":{"Codigo":0}})",
         {49000.25, 50000, 55000, 45000, 50500.5, 51000, 56000, 46000, 51500}},
        {R"({"Status":{"Codigo":1,"Descricao":"Sem cotação"}})", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {R"({"Precos":{)" + brasil + R"(,"precoFipe":1}})", {1, 50000, 55000, 45000, 50500.5, 0, 0, 0, 0}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.resposta);
        site_->Limpa();
        site_->Responde("/api/servico/10", 200, caso.resposta);
        std::vector<double> v(9, -1);
        TICarrosMetodosClass cliente(true);
        cliente.ICarrosServico10(*db_, 1, 1, 2020, 35000, 7788.0, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
        EXPECT_EQ(v, caso.esperado);
        const auto pedidos = site_->Pedidos();
        ASSERT_EQ(pedidos.size(), 1u);
        EXPECT_EQ(Json::parse(pedidos[0].corpo),
                  Json::parse(std::string(R"({"Ano":2020,"CNPJ":")") + kCnpjMatriz +
                              R"(","Km":35000,"UF":"SP","VersaoID":7788.0})"));
        EXPECT_EQ(pedidos[0].corpo.rfind(R"({"Ano":2020,"CNPJ":)", 0), 0u);
    }

    // A branch without a dealer id at the site: nothing is sent, the values stay.
    db_->ExecuteRaw("update GER_REVENDA set ID_NO_ICARROS = null where EMPRESA = 1 and REVENDA = 2");
    site_->Limpa();
    std::vector<double> v{1, 2, 3, 4, 5, 6, 7, 8, 9};
    TICarrosMetodosClass cliente(false);
    cliente.ICarrosServico10(*db_, 1, 2, 2020, 0, 1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    cliente.ICarrosServico2(*db_, 1, 2);
    EXPECT_TRUE(site_->Pedidos().empty());
    EXPECT_EQ(zuredaduvoz::Inicializacoes(), 0) << "an object created with False initialised the library";
}

TEST_F(ICarrosTest, TheBranchIsLookedUpOncePerBranchAndTheSwitchOnEveryCall) {
    std::atomic<int> buscas{0};
    std::atomic<int> chaves{0};
    db_->SetTraceCallback([&](const std::string& linha) {
        if (linha.find("CPFCNPJ_AUTORIZADO_CREDLINE") != std::string::npos) ++buscas;
        else if (linha.find("USA_INTEGRACAO_FINAN_ITAU") != std::string::npos) ++chaves;
    });
    site_->Responde("/api/servico/4", 200, R"({"Combustiveis":[]})");
    TICarrosMetodosClass cliente(true);
    cliente.ICarrosServico4(*db_, 1, 1);
    cliente.ICarrosServico4(*db_, 1, 1);
    EXPECT_EQ(buscas.load(), 1);
    EXPECT_EQ(chaves.load(), 2);
    cliente.ICarrosServico4(*db_, 1, 2);
    EXPECT_EQ(buscas.load(), 2);
    EXPECT_EQ(chaves.load(), 3);
    db_->SetTraceCallback({});
    const auto pedidos = site_->Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    EXPECT_EQ(Json::parse(pedidos[2].corpo).at("CNPJ"), kCnpjFilial);
}

TEST_F(ICarrosTest, TheSwitchesReadTheBranchRowAndATrueOneInitialisesTheLibrary) {
    struct Caso {
        int revenda;
        const char* idNoICarros;  // nullptr: null
        const char* usaItau;      // nullptr: null
        bool usaICarros;
        bool esperaItau;
    };
    const std::vector<Caso> casos{
        {1, "7001", "S", true, true},
        {1, nullptr, "N", false, false},
        {1, "7001", nullptr, true, false},
        {9, nullptr, nullptr, false, false},  // no such branch
    };
    const auto sql = [](const char* v) { return v ? std::string("'") + v + "'" : std::string("null"); };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.revenda);
        if (caso.revenda == 1)
            db_->ExecuteRaw("update GER_REVENDA set ID_NO_ICARROS = " + sql(caso.idNoICarros) +
                            ", USA_INTEGRACAO_FINAN_ITAU = " + sql(caso.usaItau) + " where EMPRESA = 1 and REVENDA = 1");
        {
            TICarrosMetodosClass cliente(false);
            cliente.SetaConexao(*db_, 1, caso.revenda);
            EXPECT_EQ(cliente.getBancoDados(), "INTERBASE");
            EXPECT_EQ(cliente.UsaItau(), caso.esperaItau);
            EXPECT_EQ(cliente.UsaICarros(), caso.usaICarros);
            EXPECT_EQ(zuredaduvoz::Inicializacoes(), caso.usaICarros || caso.esperaItau ? 1 : 0);
        }
        EXPECT_EQ(zuredaduvoz::Inicializacoes(), 0);
    }
}

TEST_F(ICarrosTest, ATestDealerSendsTheTestCnpj) {
    db_->ExecuteRaw(std::string("update GER_REVENDA set CPFCNPJ_AUTORIZADO_CREDLINE = ") + kCnpjFilial +
                    " where EMPRESA = 1 and REVENDA = 2");
    struct Caso {
        const char* configuracao;  // nullptr: not set
        int revenda;
        std::string cnpj;
    };
    const std::vector<Caso> casos{
        {nullptr, 2, kCnpjFilial},
        {"11.222.333/0002-62", 2, "12345678000110"},
        {kCnpjFilial, 1, kCnpjMatriz},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.configuracao ? caso.configuracao : "none");
        if (caso.configuracao) ::setenv("DMS_ICARROS_TEST_DEALER_CNPJ", caso.configuracao, 1);
        else ::unsetenv("DMS_ICARROS_TEST_DEALER_CNPJ");
        site_->Limpa();
        TICarrosMetodosClass cliente(true);
        cliente.ICarrosServico9(*db_, 1, caso.revenda);
        const auto pedidos = site_->Pedidos();
        ASSERT_EQ(pedidos.size(), 1u);
        EXPECT_EQ(pedidos[0].caminho, "/api/servico/9");
        EXPECT_EQ(Json::parse(pedidos[0].corpo).at("CNPJ"), caso.cnpj);
    }
}

TEST_F(ICarrosTest, AFailingSiteFailsWithTheCaptionAndTheCauseAndNoCredential) {
    struct Caso {
        int status;
        std::string resposta;
        std::vector<std::string> contem;
    };
    const std::vector<Caso> casos{
        {200, "<html>não é JSON</html>", {"parse error"}},
        {500, R"({"erro":"interno"})", {"Serviço 2", "500"}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.status);
        site_->Limpa();
        site_->Responde("/api/servico/2", caso.status, caso.resposta);
        TICarrosMetodosClass cliente(true);
        const std::string erro = Erro([&] { cliente.ICarrosServico2(*db_, 1, 1); });
        EXPECT_EQ(erro.rfind("Erro ao processar serviço [Obtém Cores]: ", 0), 0u) << erro;
        for (const auto& parte : caso.contem) EXPECT_NE(erro.find(parte), std::string::npos) << erro;
        EXPECT_EQ(erro.find(kSenha), std::string::npos);
        EXPECT_EQ(cliente.getErro(), erro);
    }

    // Unreachable and unconfigured: the same shape, the service still named.
    ::setenv("DMS_ICARROS_URL", "http://127.0.0.1:1", 1);
    TICarrosMetodosClass cliente(true);
    std::string erro = Erro([&] { cliente.ICarrosServico4(*db_, 1, 1); });
    EXPECT_EQ(erro.rfind("Erro ao processar serviço [Obtém Combustíveis]: Serviço 4: ", 0), 0u) << erro;
    ::unsetenv("DMS_ICARROS_URL");
    erro = Erro([&] { cliente.ICarrosServico4(*db_, 1, 1); });
    EXPECT_EQ(erro.rfind("Erro ao processar serviço [Obtém Combustíveis]: Serviço 4: ", 0), 0u) << erro;
    EXPECT_NE(erro.find("icarros_url"), std::string::npos) << erro;
}

TEST_F(ICarrosTest, DumpsAndTheLeadLogMaskPersonalData) {
    Cliente cliente(true);
    const std::string envio =
        R"({"CNPJ":"11222333000181","Cliente":{"Nome":"Maria da Silva","CPF":"12345678909","Email":"m@x.com"},)"
        R"("Credenciais":{"Username":"loja","Password":"segredo"},"Valor":1500.5})";
    cliente.GravaArquivosServico(envio, R"({"Status":{"Codigo":0},"nomeCliente":"Maria da Silva"})", 61);
    const auto le = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    const std::string gravado = le(fs::path(demo_->dir.path()) / "EnvioServico61.json");
    for (const char* segredo : {"Maria", "12345678909", "m@x.com", "loja", "segredo"})
        EXPECT_EQ(gravado.find(segredo), std::string::npos) << segredo << " in " << gravado;
    for (const char* mantido : {"11222333000181", "1500.5", R"("CPF":"***")"})
        EXPECT_NE(gravado.find(mantido), std::string::npos) << mantido << " in " << gravado;
    EXPECT_EQ(le(fs::path(demo_->dir.path()) / "RetornoServico61.json").find("Maria"), std::string::npos);

    // The lead log moves once a line brings it to 500,096 bytes.
    const fs::path pasta = fs::path(demo_->dir.path()) / "leads";
    fs::create_directories(pasta);
    const fs::path log = pasta / "logLeadsiCarros.txt";
    const std::size_t linha = std::string("dd-mm-yy hh:nn:ss.zzz - ").size() + 2;  // with CR LF
    {
        std::ofstream f(log, std::ios::binary);
        f << std::string(500096 - 1 - linha - 1, 'x');
    }
    cliente.GravaLogLeads("a", log.string());  // 500,095 bytes: stays
    EXPECT_EQ(fs::file_size(log), 500095u);
    cliente.GravaLogLeads(R"(lead {"cpf":"98765432100"})", log.string());
    EXPECT_FALSE(fs::exists(log));
    std::vector<fs::path> movidos;
    for (const auto& e : fs::directory_iterator(pasta)) movidos.push_back(e.path());
    ASSERT_EQ(movidos.size(), 1u);
    EXPECT_EQ(movidos[0].filename().string().rfind("logLeadsiCarros.", 0), 0u);
    EXPECT_EQ(movidos[0].filename().string().size(), std::string("logLeadsiCarros.yyyymmddhhnnsszzz.txt").size());
    EXPECT_EQ(le(movidos[0]).find("98765432100"), std::string::npos);
    cliente.GravaLogLeads("novo", log.string());
    EXPECT_LT(fs::file_size(log), 100u);
}

TEST_F(ICarrosTest, AFailingStatementAnswersFalseAndIsLogged) {
    Cliente cliente(true);
    cliente.SetaConexao(*db_, 1, 1);
    const auto errosAntes = db_->QueryRaw("select count(*) from GER_LOG_ERRO").Scalar<int>();
    EXPECT_FALSE(cliente.ExecutaSQL("update TABELA_QUE_NAO_EXISTE set X = 1"));
    EXPECT_EQ(db_->QueryRaw("select count(*) from GER_LOG_ERRO").Scalar<int>(), errosAntes + 1);
    const auto erro = db_->QueryRaw("select SQL, EMPRESA, REVENDA from GER_LOG_ERRO order by ID desc").FirstRow();
    ASSERT_TRUE(erro);
    EXPECT_EQ((*erro)[0].AsString(), "update TABELA_QUE_NAO_EXISTE set X = 1");
    EXPECT_FALSE(cliente.ExecutaSQL("update ICA_COR set NOME = 'x' where ID = -1"));
    EXPECT_TRUE(cliente.ExecutaSQL("update GER_REVENDA set UF = UF where EMPRESA = 1"));

    cliente.GravaLogInterno("primeira");
    cliente.GravaLogInterno("segunda");
    std::vector<std::string> linhas;
    for (const auto& r : db_->QueryRaw("select CONTEUDO from LOG where DTA_HORA is not null order by CONTEUDO").Rows())
        linhas.push_back(r[0].AsString());
    EXPECT_EQ(linhas, (std::vector<std::string>{"0001 - primeira", "0002 - segunda"}));
}

TEST(ICarrosDriverTest, TheDatabaseKindFollowsTheDriverName) {
    const std::vector<std::pair<std::string, std::string>> casos{
        {"ORACLE", "ORACLE"},       {"DevartOracle", "ORACLE"},      {"devartoracle", "SQLSERVER"},
        {"Interbase", "INTERBASE"}, {"DevartInterBase", "INTERBASE"}, {"Firebird", "INTERBASE"},
        {"MSSQL", "SQLSERVER"},     {"", "SQLSERVER"},
    };
    for (const auto& [driver, kind] : casos) EXPECT_EQ(TICarrosMetodosClass::BancoDadosDoDriver(driver), kind) << driver;
}

TEST_F(ICarrosTest, EightConnectionsLoadTheirCataloguesAtOnceWhileOtherObjectsComeAndGo) {
    db_->ExecuteRaw("insert into ICA_MARCA (ID, NOME) values (10, 'Fiat - CARRO')");
    site_->Responde("/api/servico/2", 200, R"({"Cores":[{"id":31,"nome":"Vinho"}]})");
    site_->Responde("/api/servico/3", 200, R"({"Acessorios":[{"disponivelCatalogo":true,"id":32,"nome":"Som"}]})");
    site_->Responde("/api/servico/4", 200, R"({"Combustiveis":[{"id":33,"nome":"Gás"}]})");
    site_->Responde("/api/servico/5", 200, R"({"Marcas":[{"id":34,"nome":"Kia"}]})");
    site_->Responde("/api/servico/6", 200, R"({"Modelos":[{"id":35,"marcaId":34,"nome":"Soul"}]})");
    site_->Responde("/api/servico/7", 200, R"({"Transmissoes":[{"id":36,"nome":"CVT"}]})");
    site_->Responde("/api/versoes", 200, R"({"Versoes":[{"Id":37,"MarcaId":10,"ModeloId":35,"Nome":"EX"}]})");
    site_->Responde("/api/servico/9", 200, R"({"Provedores":[{"Id":1,"Name":"Portal"}]})");

    std::atomic<bool> parar{false};
    std::thread vaiEVem([&] {
        while (!parar) TICarrosMetodosClass(true);
    });
    std::vector<std::thread> conexoes;
    std::vector<std::string> erros(8);
    for (int i = 0; i < 8; ++i) {
        conexoes.emplace_back([&, i] {
            try {
                auto conexao = Conecta();
                auto cliente = std::make_unique<TICarrosMetodosClass>(true);
                for (int vez = 0; vez < 3; ++vez) {
                    switch (i) {
                        case 0: cliente->ICarrosServico2(*conexao, 1, 1); break;
                        case 1: cliente->ICarrosServico3(*conexao, 1, 1, "CARRO"); break;
                        case 2: cliente->ICarrosServico4(*conexao, 1, 1); break;
                        case 3: cliente->ICarrosServico5(*conexao, 1, 1, "CARRO"); break;
                        case 4: cliente->ICarrosServico6(*conexao, 1, 1, "CARRO"); break;
                        case 5: cliente->ICarrosServico7(*conexao, 1, 1); break;
                        case 6: cliente->ICarrosServico8(*conexao, 1, 1); break;
                        case 7: cliente->ICarrosServico9(*conexao, 1, 2); break;
                    }
                }
            } catch (const std::exception& e) {
                erros[static_cast<std::size_t>(i)] = e.what();
            }
        });
    }
    for (auto& t : conexoes) t.join();
    parar = true;
    vaiEVem.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(erros[static_cast<std::size_t>(i)], "") << "connection " << i;
    EXPECT_EQ(Linhas("ICA_COR"), (std::map<int, std::string>{{31, "Vinho"}}));
    EXPECT_EQ(Linhas("ICA_ACESSORIO"), (std::map<int, std::string>{{32, "Som"}}));
    EXPECT_EQ(Linhas("ICA_COMBUSTIVEL"), (std::map<int, std::string>{{33, "Gás"}}));
    EXPECT_EQ(Linhas("ICA_MARCA"), (std::map<int, std::string>{{10, "Fiat - CARRO"}, {34, "Kia - CARRO"}}));
    EXPECT_EQ(Linhas("ICA_MODELO"), (std::map<int, std::string>{{35, "Soul"}}));
    EXPECT_EQ(Linhas("ICA_TRANSMISSAO"), (std::map<int, std::string>{{36, "CVT"}}));
    EXPECT_EQ(Linhas("ICA_VERSAO"), (std::map<int, std::string>{{37, "EX"}}));
    EXPECT_EQ(zuredaduvoz::Inicializacoes(), 0);
}

}  // namespace
