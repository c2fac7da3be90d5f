// The classified-ads client on a fresh embedded database, with the site
// played by a local HTTP server that records every request.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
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

// SetUp puts this user and the password below into the environment, and the tests expect both back
// in the Authorization header. kAutorizacao is written out as finished text, so a change to either
// value needs a new Base64 text there, or the header checks fail.
constexpr const char* kUsuario = "revenda-demo";
constexpr const char* kSenha = "s3nha-secreta";
// "revenda-demo:s3nha-secreta" in Base64.
constexpr const char* kAutorizacao = "Basic cmV2ZW5kYS1kZW1vOnMzbmhhLXNlY3JldGE=";
// Branch 1 of company 1 sends this CNPJ and branch 2 sends kCnpjFilial. The tests compare them
// with the request bodies, so both must match the rows of the demo database.
constexpr const char* kCnpjMatriz = "11222333000181";
constexpr const char* kCnpjFilial = "11222333000262";

// Opens the private routines of the client for the tests.
class Cliente : public TICarrosMetodosClass {
public:
    using TICarrosMetodosClass::TICarrosMetodosClass;
    using TICarrosMetodosClass::ExecutaSQL;
    using TICarrosMetodosClass::GravaArquivosServico;
    using TICarrosMetodosClass::GravaLogLeads;
    using TICarrosMetodosClass::MontaSQLCredline;
    using TICarrosMetodosClass::RetornaCNPJRevenda;
};

// One demo database and one local server serve a whole suite, while SetUp renews the connection,
// the settings, the site's default answer and the catalogue tables for each test. Rows in other
// tables outlive a test, so a test that changes them puts them back itself or has its own fixture
// clear them. The fixtures derived from this class are suites of their own: they inherit the suite
// set-up and so run on a new database and server.
class ICarrosTest : public ::testing::Test {
protected:
    // The server must exist before the first SetUp, which builds the site's URL from its port. The
    // home folder is the database's temporary directory because the client writes its service
    // dumps there, and tests read them back from that place.
    static void SetUpTestSuite() {
        demo_ = new dms::testing::DemoDatabase(true);
        site_ = new ServidorHttpLocal();
        dms::TAplicacao::SetHomeFolder(demo_->dir.path());
    }
    // The pointers are not reset here. The next suite that uses this fixture assigns both again in
    // SetUpTestSuite before any of its tests reads them.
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
        // Limpa drops the requests recorded so far. Tests check exact numbers of requests, so what
        // an earlier test sent must not be counted.
        site_->Limpa();
        // This is the answer for a path to which a test gives none of its own: a valid JSON object
        // without lists or status, enough for a service call whose reply does not matter.
        site_->Responde(200, "{}");
        db_ = Conecta();
        // The catalogue tests compare whole tables with an expected map, so rows left by an
        // earlier test would break them. LOG is emptied because one test compares its complete
        // content.
        for (const char* tabela : {"ICA_COR", "ICA_ACESSORIO", "ICA_COMBUSTIVEL", "ICA_MARCA", "ICA_MODELO",
                                   "ICA_TRANSMISSAO", "ICA_VERSAO", "LOG"})
            db_->ExecuteRaw(std::string("delete from ") + tabela);
        // This gives every branch of company 1 the dealer id 7001, which undoes the tests that
        // take it from branch 2 to show that nothing is sent. USA_INTEGRACAO_FINAN_ITAU is not
        // touched here, so a test that depends on it sets it itself.
        db_->ExecuteRaw(
            "update GER_REVENDA set ID_NO_ICARROS = '7001', CPFCNPJ_AUTORIZADO_CREDLINE = null where EMPRESA = 1");
    }

    // Each call opens another connection to the suite's one database. The tests with threads use
    // this to give each thread its own connection instead of sharing db_.
    static std::unique_ptr<dms::db::Connection> Conecta() { return dms::testing::OpenDatabase(demo_->database); }

    // ID -> NOME of a catalogue table, with one more column when asked.
    std::map<int, std::string> Linhas(const std::string& tabela, const std::string& coluna = "NOME") {
        // The column argument goes into the statement as it is, so it may be an expression that
        // joins several columns, such as NOME || '|' || ID_MARCA. The map orders the rows by ID,
        // which makes the comparison independent of the order the database returns them in.
        std::map<int, std::string> linhas;
        for (const auto& r : db_->QueryRaw("select ID, " + coluna + " from " + tabela).Rows())
            linhas[static_cast<int>(r[0].AsInt64())] = r[1].IsNull() ? "<null>" : r[1].AsString();
        return linhas;
    }

    // The failure text of a call.
    template <class F>
    static std::string Erro(F&& chamada) {
        // Only std::runtime_error and its subclasses are turned into text; any other exception
        // reaches the test framework and fails the test there. A call that succeeds gives a marker
        // text, so comparing it with an expected message fails visibly.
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

// Static members declared in the class without inline need one definition outside it. The derived
// fixtures share these same two pointers.
dms::testing::DemoDatabase* ICarrosTest::demo_ = nullptr;
ServidorHttpLocal* ICarrosTest::site_ = nullptr;

// Id 1 is already stored and gets its new name. Id 5 comes twice in one reply, and the later name,
// Azul Royal, must win without a second insert. The request is checked down to its method, path,
// credentials and body.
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
    // The body is compared as text and not as parsed JSON, so this also fixes the spacing: no
    // blanks around the colon.
    EXPECT_EQ(pedidos[0].corpo, std::string(R"({"CNPJ":")") + kCnpjMatriz + R"("})");
    // getsPvEnvio hands back the last request exactly as the server received it.
    EXPECT_EQ(cliente.getsPvEnvio(), pedidos[0].corpo);
}

// The services that fill one catalogue table from one request run through a common table of cases.
// Service 8 has a test of its own because it sends one request per stored make.
TEST_F(ICarrosTest, EachListLoadStoresItsColumnsAndSendsItsSegment) {
    db_->ExecuteRaw("insert into ICA_ACESSORIO (ID, NOME, DISPONIVEL_CATALOGO) values (3, 'Ar', 'S')");
    // The stored model name is cut at 30 characters. The 30th is a blank, and the expected value
    // has 29 characters, so the blank at the end must go as well. The length check below protects
    // this example from an edit that would move the cut.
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
    // An empty segment marks a service that takes none. Among the stored values, accessory 3 goes
    // from S to N because the reply says false, and a make is stored with its segment behind the
    // name, Honda becoming Honda - MOTO. Service 8 later reads the segment out of that stored
    // name.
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
        // Without clearing the server in each round, the check for exactly one request would fail
        // from the second case on. The tables need no clearing here, since each case writes to a
        // different one.
        site_->Limpa();
        site_->Responde("/api/servico/" + std::to_string(caso.servico), 200, caso.resposta);
        TICarrosMetodosClass cliente(true);
        // The methods differ in their parameters, as services 4 and 7 take no segment, so the case
        // number picks the call.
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
        // For a service without a segment the member must be missing from the body altogether; an
        // empty Segmento would fail here.
        if (caso.segmento.empty()) EXPECT_FALSE(corpo.contains("Segmento"));
        else EXPECT_EQ(corpo.at("Segmento"), caso.segmento);
    }
}

// Service 8 asks the site once for each stored make and derives the segment from the stored name.
// Make 11 contains both MOTO and CARRO, and the request must carry MOTO, so the ending of the name
// alone does not decide.
TEST_F(ICarrosTest, VersionsAreAskedPerMakeWithTheSegmentOfItsStoredName) {
    db_->ExecuteRaw("insert into ICA_MARCA (ID, NOME) values (10, 'Fiat - CARRO')");
    db_->ExecuteRaw("insert into ICA_MARCA (ID, NOME) values (11, 'MOTO Rapida - CARRO')");
    db_->ExecuteRaw("insert into ICA_MARCA (ID, NOME) values (12, 'Scania - CAMINHAO')");
    db_->ExecuteRaw("insert into ICA_VERSAO (ID, NOME) values (100, 'Velha')");
    // This name tests two rules at once: the apostrophe is stored as a blank, and the text is cut
    // at 50 characters. Way's Edition Especial therefore ends up as Way s Edition E.
    const std::string nome = R"(Uno Mille 1.0 Fire Flex 4p Economy Way's Edition Especial)";
    // Queued answers are used up one per request, in this order. Version 100 exists and is
    // updated. Version 101 comes in the first and again in the second answer, and the later data,
    // Palio Weekend of model 2, must remain.
    site_->EnfileiraResposta(200, R"({"Versoes":[{"AnoFinal":2013,"AnoInicial":2004,"Id":100,"MarcaId":10,"ModeloId":1,"Nome":")" +
                                      nome + R"("},{"Id":101,"MarcaId":10,"ModeloId":1,"Nome":"Palio"}]})");
    site_->EnfileiraResposta(200, R"({"Versoes":[{"Id":101,"MarcaId":10,"ModeloId":2,"Nome":"Palio Weekend"},
                                                 {"Id":200,"MarcaId":11,"ModeloId":3,"Nome":"R 150"}]})");
    // The answer for the third make has no Versoes list, which has to count as no versions and not
    // as a failure.
    site_->EnfileiraResposta(200, R"({"Status":{"Codigo":0}})");
    TICarrosMetodosClass cliente(true);
    cliente.ICarrosServico8(*db_, 1, 1);

    // Versions 101 and 200 come without years, which the coalesce shows as 0, so a null and a
    // stored 0 look alike here. The years of version 100 are taken from the reply, 2004 and 2013.
    EXPECT_EQ(Linhas("ICA_VERSAO",
                     "NOME || '|' || coalesce(ID_MARCA, 0) || '|' || coalesce(ID_MODELO, 0) || '|' || "
                     "coalesce(ANO_INICIAL, 0) || '|' || coalesce(ANO_FINAL, 0)"),
              (std::map<int, std::string>{{100, "Uno Mille 1.0 Fire Flex 4p Economy Way s Edition E|10|1|2004|2013"},
                                          {101, "Palio Weekend|10|2|0|0"},
                                          {200, "R 150|11|3|0|0"}}));
    const auto pedidos = site_->Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    // The segments are collected by make id, so the check does not depend on the order in which
    // the makes are asked.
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

// There are two ways to fail: no makes are stored, which is noticed before the site is contacted,
// and a site that answers 503 once a make is there.
TEST_F(ICarrosTest, VersionsWithoutMakesOrWithAFailingSiteFailWithTheirMessages) {
    TICarrosMetodosClass cliente(true);
    // The message ends with the statement that found no makes, so a change to that query changes
    // this text too.
    EXPECT_EQ(Erro([&] { cliente.ICarrosServico8(*db_, 1, 1); }),
              "Erro ao processar serviço [Obtém Versões]: É necessário realizar primeiro a carga das Marcas do "
              "iCarros. Faça isso no cadastro de Famílias. - select ID, NOME from ICA_MARCA");
    // The call in the second argument fails with the same text as the one above. The result is
    // therefore the same whichever argument the compiler evaluates first.
    EXPECT_EQ(cliente.getErro(), Erro([&] { cliente.ICarrosServico8(*db_, 1, 1); }));
    EXPECT_TRUE(site_->Pedidos().empty());
    EXPECT_TRUE(Linhas("ICA_VERSAO").empty());

    db_->ExecuteRaw("insert into ICA_MARCA (ID, NOME) values (10, 'Fiat - CARRO')");
    site_->Responde(503, "indisponível");
    // rfind with position 0 can match at the start of the text only, so a result of 0 means that
    // the message begins with this text. What follows it is left open. The other message checks in
    // these tests work the same way.
    EXPECT_EQ(Erro([&] { cliente.ICarrosServico8(*db_, 1, 1); }).rfind(
                  "Erro ao processar serviço [Obtém Versões]: Falha ao buscar versões de veículos.", 0),
              0u);
}

// The nine outputs are the general Fipe price, then Fipe, maximum, minimum and average for Brazil,
// then the same four for the state. A missing group gives zeros for its own values: the third case
// lacks cotacaoUF, so its last four are 0 while the first five are filled.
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
        // Starting at -1 shows that the service writes every output, including the zeros when the
        // reply has no Precos at all.
        std::vector<double> v(9, -1);
        TICarrosMetodosClass cliente(true);
        cliente.ICarrosServico10(*db_, 1, 1, 2020, 35000, 7788.0, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
        EXPECT_EQ(v, caso.esperado);
        const auto pedidos = site_->Pedidos();
        ASSERT_EQ(pedidos.size(), 1u);
        // Parsed JSON is compared because this makes the spelling of numbers irrelevant: 7788 and
        // 7788.0 are equal. It also ignores the order of the members, which is why the start of
        // the raw text is checked separately below.
        EXPECT_EQ(Json::parse(pedidos[0].corpo),
                  Json::parse(std::string(R"({"Ano":2020,"CNPJ":")") + kCnpjMatriz +
                              R"(","Km":35000,"UF":"SP","VersaoID":7788.0})"));
        EXPECT_EQ(pedidos[0].corpo.rfind(R"({"Ano":2020,"CNPJ":)", 0), 0u);
    }

    // A branch without a dealer id at the site: nothing is sent, the values stay.
    db_->ExecuteRaw("update GER_REVENDA set ID_NO_ICARROS = null where EMPRESA = 1 and REVENDA = 2");
    site_->Limpa();
    // Distinct values in all nine places would show any output being overwritten, even with a
    // zero.
    std::vector<double> v{1, 2, 3, 4, 5, 6, 7, 8, 9};
    TICarrosMetodosClass cliente(false);
    cliente.ICarrosServico10(*db_, 1, 2, 2020, 0, 1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    cliente.ICarrosServico2(*db_, 1, 2);
    EXPECT_TRUE(site_->Pedidos().empty());
    // The clients made with true in the loop are gone by now, and each gave back its
    // initialisation when it was destroyed. The one still alive was made with false and must not
    // have added one.
    EXPECT_EQ(zuredaduvoz::Inicializacoes(), 0) << "an object created with False initialised the library";
}

// One client keeps the branch data it looked up, but asks for the switch again with every call.
// Two calls for branch 1 give one lookup and two switch reads; a call for branch 2 raises them to
// two and three.
TEST_F(ICarrosTest, TheBranchIsLookedUpOncePerBranchAndTheSwitchOnEveryCall) {
    std::atomic<int> buscas{0};
    std::atomic<int> chaves{0};
    // The trace callback sees the statements of the connection and recognises them by a column
    // name. The else keeps a statement that holds both names from being counted twice.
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
    // The callback refers to counters local to this test, while the connection lives until after
    // the test body. It has to be removed before they go out of scope.
    db_->SetTraceCallback({});
    const auto pedidos = site_->Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    // The third request must carry the CNPJ of branch 2, so the kept data of branch 1 was not used
    // for it.
    EXPECT_EQ(Json::parse(pedidos[2].corpo).at("CNPJ"), kCnpjFilial);
}

// Both switches are read for clients made with false, and a switch that turns out true initialises
// the library at that point. Both being true still counts as one initialisation. A null column and
// a branch that does not exist both read as false.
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
    // A null pointer becomes the SQL word null, other values a quoted text. This suits the fixed
    // values of the table of cases.
    const auto sql = [](const char* v) { return v ? std::string("'") + v + "'" : std::string("null"); };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.revenda);
        // Branch 9 has no row that could be updated; its case tests just that absence.
        if (caso.revenda == 1)
            db_->ExecuteRaw("update GER_REVENDA set ID_NO_ICARROS = " + sql(caso.idNoICarros) +
                            ", USA_INTEGRACAO_FINAN_ITAU = " + sql(caso.usaItau) + " where EMPRESA = 1 and REVENDA = 1");
        {
            TICarrosMetodosClass cliente(false);
            // SetaConexao ties the client to a connection and a branch without calling a service,
            // so the switches can be read with no request to the site.
            cliente.SetaConexao(*db_, 1, caso.revenda);
            EXPECT_EQ(cliente.getBancoDados(), "INTERBASE");
            EXPECT_EQ(cliente.UsaItau(), caso.esperaItau);
            EXPECT_EQ(cliente.UsaICarros(), caso.usaICarros);
            EXPECT_EQ(zuredaduvoz::Inicializacoes(), caso.usaICarros || caso.esperaItau ? 1 : 0);
        }
        // The inner block ends the client's life before this line, so the count has to be back at
        // 0: the destructor releases what the switches initialised.
        EXPECT_EQ(zuredaduvoz::Inicializacoes(), 0);
    }
}

// When the configured CNPJ is that of the branch in use, the client sends a fixed test CNPJ in
// place of its own. The setting may contain dots, slash and hyphen, as the second case shows. In
// the third case it names branch 2 while branch 1 is asked, so the real CNPJ goes out.
TEST_F(ICarrosTest, ATestDealerSendsTheTestCnpj) {
    // This column stays filled for the rest of the test; the next SetUp puts it back to null.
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

// Whatever goes wrong, the message starts with the caption of the service and goes on with the
// cause, and getErro holds the same text. The cases are a 200 reply that is not JSON, an HTTP
// error, a refused connection and a missing setting.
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
        // The password travels with the request, so the message must not repeat it.
        EXPECT_EQ(erro.find(kSenha), std::string::npos);
        EXPECT_EQ(cliente.getErro(), erro);
    }

    // Unreachable and unconfigured: the same shape, the service still named.
    ::setenv("DMS_ICARROS_URL", "http://127.0.0.1:1", 1);
    // The same client is used again after the URL is removed from the environment and reports the
    // missing setting. The URL is therefore read anew for each call and not kept from the first
    // one.
    TICarrosMetodosClass cliente(true);
    std::string erro = Erro([&] { cliente.ICarrosServico4(*db_, 1, 1); });
    EXPECT_EQ(erro.rfind("Erro ao processar serviço [Obtém Combustíveis]: Serviço 4: ", 0), 0u) << erro;
    ::unsetenv("DMS_ICARROS_URL");
    erro = Erro([&] { cliente.ICarrosServico4(*db_, 1, 1); });
    EXPECT_EQ(erro.rfind("Erro ao processar serviço [Obtém Combustíveis]: Serviço 4: ", 0), 0u) << erro;
    EXPECT_NE(erro.find("icarros_url"), std::string::npos) << erro;
}

// The first half checks that the dumps hide personal data but keep what is needed to follow a
// request. The second half checks the lead log, which is masked too and is moved aside when it
// reaches its size limit.
TEST_F(ICarrosTest, DumpsAndTheLeadLogMaskPersonalData) {
    Cliente cliente(true);
    const std::string envio =
        R"({"CNPJ":"11222333000181","Cliente":{"Nome":"Maria da Silva","CPF":"12345678909","Email":"m@x.com",)"
        R"("telefones":["11999990000",{"numero":"1133334444"}]},)"
        R"("Credenciais":{"Username":"loja","Password":"segredo"},"Valor":1500.5,"equipmentsIds":[5,7]})";
    // The last argument goes into the file names: 61 gives EnvioServico61.json and
    // RetornoServico61.json in the home folder.
    cliente.GravaArquivosServico(envio, R"({"Status":{"Codigo":0},"nomeCliente":"Maria da Silva"})", 61);
    const auto le = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    const std::string gravado = le(fs::path(demo_->dir.path()) / "EnvioServico61.json");
    // The phones cover a list of plain values and an object nested in that list, so masking has to
    // go down through both levels.
    for (const char* segredo : {"Maria", "12345678909", "m@x.com", "loja", "segredo", "11999990000", "1133334444"})
        EXPECT_EQ(gravado.find(segredo), std::string::npos) << segredo << " in " << gravado;
    // Company CNPJ, amount and equipment ids must survive. A masked member keeps its name with ***
    // as value, and equipmentsIds shows that a list is not masked merely for being a list.
    for (const char* mantido : {"11222333000181", "1500.5", R"("CPF":"***")", R"("equipmentsIds":[5,7])"})
        EXPECT_NE(gravado.find(mantido), std::string::npos) << mantido << " in " << gravado;
    EXPECT_EQ(le(fs::path(demo_->dir.path()) / "RetornoServico61.json").find("Maria"), std::string::npos);

    // The lead log moves once a line brings it to 500,096 bytes.
    const fs::path pasta = fs::path(demo_->dir.path()) / "leads";
    // The log gets a folder of its own so that the later listing of the directory finds nothing
    // but the log files.
    fs::create_directories(pasta);
    const fs::path log = pasta / "logLeadsiCarros.txt";
    // The stamp with its separator has 24 characters and CR LF adds 2, so a log line costs 26
    // bytes beyond its text.
    const std::size_t linha = std::string("dd-mm-yy hh:nn:ss.zzz - ").size() + 2;  // with CR LF
    {
        std::ofstream f(log, std::ios::binary);
        // The filling has 500,096 - 1 - 26 - 1 = 500,068 bytes. The line with the text "a" adds
        // 27, which makes 500,095, one byte below the limit.
        f << std::string(500096 - 1 - linha - 1, 'x');
    }
    cliente.GravaLogLeads("a", log.string());  // 500,095 bytes: stays
    EXPECT_EQ(fs::file_size(log), 500095u);
    // This line takes the file past the limit, and the file is moved with the line already in it.
    // That is why the masked CPF is looked for in the moved file below.
    cliente.GravaLogLeads(R"(lead {"cpf":"98765432100"})", log.string());
    EXPECT_FALSE(fs::exists(log));
    std::vector<fs::path> movidos;
    for (const auto& e : fs::directory_iterator(pasta)) movidos.push_back(e.path());
    ASSERT_EQ(movidos.size(), 1u);
    EXPECT_EQ(movidos[0].filename().string().rfind("logLeadsiCarros.", 0), 0u);
    // Comparing the lengths checks the form of the stamp in the new name without depending on the
    // current time.
    EXPECT_EQ(movidos[0].filename().string().size(), std::string("logLeadsiCarros.yyyymmddhhnnsszzz.txt").size());
    EXPECT_EQ(le(movidos[0]).find("98765432100"), std::string::npos);
    // The next line starts a new file under the old name, so its size shows one short line and not
    // the earlier content.
    cliente.GravaLogLeads("novo", log.string());
    EXPECT_LT(fs::file_size(log), 100u);
}

// ExecutaSQL answers with true or false and throws nothing to the caller. False covers a statement
// the database refuses and also one that changes no row; true needs at least one changed row.
TEST_F(ICarrosTest, AFailingStatementAnswersFalseAndIsLogged) {
    Cliente cliente(true);
    cliente.SetaConexao(*db_, 1, 1);
    // The error table is not emptied by SetUp, so the test compares with the count before the call
    // instead of expecting a fixed number.
    const auto errosAntes = db_->QueryRaw("select count(*) from GER_LOG_ERRO").Scalar<int>();
    EXPECT_FALSE(cliente.ExecutaSQL("update TABELA_QUE_NAO_EXISTE set X = 1"));
    EXPECT_EQ(db_->QueryRaw("select count(*) from GER_LOG_ERRO").Scalar<int>(), errosAntes + 1);
    const auto erro = db_->QueryRaw("select SQL, EMPRESA, REVENDA from GER_LOG_ERRO order by ID desc").FirstRow();
    ASSERT_TRUE(erro);
    EXPECT_EQ((*erro)[0].AsString(), "update TABELA_QUE_NAO_EXISTE set X = 1");
    // The statement itself is valid, but no colour has the id -1.
    EXPECT_FALSE(cliente.ExecutaSQL("update ICA_COR set NOME = 'x' where ID = -1"));
    // Setting a column to itself hits rows without altering the demo data that later tests read.
    EXPECT_TRUE(cliente.ExecutaSQL("update GER_REVENDA set UF = UF where EMPRESA = 1"));

    // Each internal log line gets a running number of four digits in front. Sorting by the content
    // therefore gives the order of writing.
    cliente.GravaLogInterno("primeira");
    cliente.GravaLogInterno("segunda");
    std::vector<std::string> linhas;
    for (const auto& r : db_->QueryRaw("select CONTEUDO from LOG where DTA_HORA is not null order by CONTEUDO").Rows())
        linhas.push_back(r[0].AsString());
    EXPECT_EQ(linhas, (std::vector<std::string>{"0001 - primeira", "0002 - segunda"}));
}

// The function is static and needs no database, so this test does without the fixture. The names
// are compared with their case: DevartOracle is Oracle, while devartoracle falls through to
// SQLSERVER, the result for unknown and empty names as well.
TEST(ICarrosDriverTest, TheDatabaseKindFollowsTheDriverName) {
    const std::vector<std::pair<std::string, std::string>> casos{
        {"ORACLE", "ORACLE"},       {"DevartOracle", "ORACLE"},      {"devartoracle", "SQLSERVER"},
        {"Interbase", "INTERBASE"}, {"DevartInterBase", "INTERBASE"}, {"Firebird", "INTERBASE"},
        {"MSSQL", "SQLSERVER"},     {"", "SQLSERVER"},
    };
    for (const auto& [driver, kind] : casos) EXPECT_EQ(TICarrosMetodosClass::BancoDadosDoDriver(driver), kind) << driver;
}

// Each thread has its own connection and client and loads its own catalogue three times. Service 8
// reads the makes while service 5 writes them, so it may ask for one make or for two. The result
// is the same, since both get the same answer with version 37.
TEST_F(ICarrosTest, EightConnectionsLoadTheirCataloguesAtOnceWhileOtherObjectsComeAndGo) {
    // Service 8 fails when there are no makes, so one has to be stored before the threads start.
    db_->ExecuteRaw("insert into ICA_MARCA (ID, NOME) values (10, 'Fiat - CARRO')");
    site_->Responde("/api/servico/2", 200, R"({"Cores":[{"id":31,"nome":"Vinho"}]})");
    site_->Responde("/api/servico/3", 200, R"({"Acessorios":[{"disponivelCatalogo":true,"id":32,"nome":"Som"}]})");
    site_->Responde("/api/servico/4", 200, R"({"Combustiveis":[{"id":33,"nome":"Gás"}]})");
    site_->Responde("/api/servico/5", 200, R"({"Marcas":[{"id":34,"nome":"Kia"}]})");
    site_->Responde("/api/servico/6", 200, R"({"Modelos":[{"id":35,"marcaId":34,"nome":"Soul"}]})");
    site_->Responde("/api/servico/7", 200, R"({"Transmissoes":[{"id":36,"nome":"CVT"}]})");
    site_->Responde("/api/versoes", 200, R"({"Versoes":[{"Id":37,"MarcaId":10,"ModeloId":35,"Nome":"EX"}]})");
    site_->Responde("/api/servico/9", 200, R"({"Provedores":[{"Id":1,"Name":"Portal"}]})");

    // This thread keeps creating and destroying clients, which moves the library's initialisation
    // count up and down while the others work. Destroying one client must not take the library
    // away from the rest.
    std::atomic<bool> parar{false};
    std::thread vaiEVem([&] {
        while (!parar) TICarrosMetodosClass(true);
    });
    std::vector<std::thread> conexoes;
    // The vector has its full size before the threads start and each thread writes just its own
    // element, so no lock is needed.
    std::vector<std::string> erros(8);
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop changes it while the threads run. The
        // other variables can be captured by reference, since they outlive the joins below.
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
                // An exception that leaves a thread's function ends the whole program. It is kept
                // as text here and checked after the join.
                erros[static_cast<std::size_t>(i)] = e.what();
            }
        });
    }
    // The workers are joined first so that clients keep coming and going during all of their work.
    // The flag is set after that, since the extra thread would otherwise never end.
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
    // All clients, those of the workers and those of the extra thread, are destroyed by now, so
    // each initialisation must have been matched by a release.
    EXPECT_EQ(zuredaduvoz::Inicializacoes(), 0);
}

// The ad services on the same database: dealer 7001 (every branch of
// company 1) with plans 31 and 32 for used vehicles and 33 for new ones.
class AnunciosTest : public ICarrosTest {
protected:
    // The base SetUp has to run first because it opens db_. The ads, pictures, plans and test
    // vehicles are then removed and, where needed, inserted again, as the database lasts for the
    // whole suite. The plans start with null counters, which the tests see as "-".
    void SetUp() override {
        ICarrosTest::SetUp();
        for (const char* sql : {"delete from ICA_ANUNCIO_FOTO", "delete from ICA_ANUNCIO",
                                "delete from ICA_PLANO_REVENDA where ID_DEALER in (7001, 7002)",
                                "delete from VEI_VEICULO where EMPRESA = 1 and VEICULO in ('95601', '95602')"})
            db_->ExecuteRaw(sql);
        for (const char* plano : {"31, 'U'", "32, 'U'", "33, 'N'"})
            db_->ExecuteRaw(std::string("insert into ICA_PLANO_REVENDA (ID_DEALER, ID_PLANO, NOVO_USADO) values (7001, ") +
                            plano + ")");
        db_->ExecuteRaw("insert into VEI_VEICULO (EMPRESA, VEICULO, NOVO_USADO) values (1, 95601, 'U')");
        db_->ExecuteRaw("insert into VEI_VEICULO (EMPRESA, VEICULO, NOVO_USADO) values (1, 95602, 'N')");
    }

    // The six used counters of a plan of dealer 7001, "-" for null.
    std::string Contadores(int plano) {
        // The counters are shown in the order priority 1 to 5, then feature 1. A null appears as
        // "-" and so differs from a stored 0: "4|-|-|-|-|-" has priority 1 at 4 and the rest never
        // set. A plan without a row throws at .at(0).
        return db_
            ->QueryRaw("select coalesce(cast(PRIORIDADE1_UTILIZADA as varchar(9)), '-') || '|' || "
                       "coalesce(cast(PRIORIDADE2_UTILIZADA as varchar(9)), '-') || '|' || "
                       "coalesce(cast(PRIORIDADE3_UTILIZADA as varchar(9)), '-') || '|' || "
                       "coalesce(cast(PRIORIDADE4_UTILIZADA as varchar(9)), '-') || '|' || "
                       "coalesce(cast(PRIORIDADE5_UTILIZADA as varchar(9)), '-') || '|' || "
                       "coalesce(cast(RECURSO1_UTILIZADO as varchar(9)), '-') from ICA_PLANO_REVENDA "
                       "where ID_DEALER = 7001 and ID_PLANO = " +
                       std::to_string(plano))
            .Rows()
            .at(0)[0]
            .AsString();
    }
    // The second argument is the finished set list of the update, so one call can set any of the
    // plan's columns. Columns not named in it keep their values.
    void PoeContadores(int plano, const std::string& valores) {
        db_->ExecuteRaw("update ICA_PLANO_REVENDA set " + valores + " where ID_DEALER = 7001 and ID_PLANO = " +
                        std::to_string(plano));
    }

    // ID -> the columns the services write, "|"-separated.
    std::map<std::string, std::string> Anuncios() {
        // In SQL a null in any joined column makes the whole text null, so a complete text also
        // proves that all these columns were filled. The two dates appear only as present or
        // absent, which keeps the expected rows free of the clock.
        std::map<std::string, std::string> linhas;
        for (const auto& r :
             db_->QueryRaw("select ID, ID_VERSAO || '|' || ANO_FABRICACAO || '|' || ANO_MODELO || '|' || PORTAS || '|' || "
                           "ID_COR || '|' || KILOMETRAGEM || '|' || PRECO || '|' || PRECO_REVENDA || '|' || "
                           "ID_COMBUSTIVEL || '|' || PLACA || '|' || DESCRICAO || '|' || EMPRESA || '|' || REVENDA || "
                           "'|' || VEICULO || '|' || PRIORIDADE || '|' || RECURSO1 || '|' || TIPO || '|' || "
                           "trim(iif(DTA_CRIACAO is null, 'sem criação', 'criado')) || '|' || "
                           "trim(iif(DTA_ALTERACAO is null, 'sem alteração', 'alterado')) from ICA_ANUNCIO")
                 .Rows())
            linhas[r[0].AsString()] = r[1].IsNull() ? "<null>" : r[1].AsString();
        return linhas;
    }
    // Each picture reads as ad/picture, for example 910/4455, and the list is sorted by that text.
    std::vector<std::string> Fotos() {
        std::vector<std::string> fotos;
        for (const auto& r :
             db_->QueryRaw("select ID_ANUNCIO || '/' || ID_FOTO from ICA_ANUNCIO_FOTO order by 1").Rows())
            fotos.push_back(r[0].AsString());
        return fotos;
    }
    // This inserts the ad as an earlier publication would have left it, without the vehicle
    // details. The creation date lies in 2020 so that a test can tell this row from one created
    // during the test.
    void PoeAnuncio(const std::string& id, int veiculo, int prioridade, const char* recurso1, const char* tipo) {
        db_->ExecuteRaw("insert into ICA_ANUNCIO (ID, EMPRESA, REVENDA, VEICULO, PRIORIDADE, RECURSO1, TIPO, "
                        "DTA_CRIACAO) values ('" +
                        id + "', 1, 1, " + std::to_string(veiculo) + ", " + std::to_string(prioridade) + ", '" +
                        recurso1 + "', '" + tipo + "', timestamp '2020-01-02 03:04:05')");
    }
    void PoeFoto(const std::string& anuncio, const std::string& foto) {
        db_->ExecuteRaw("insert into ICA_ANUNCIO_FOTO (ID_ANUNCIO, ID_FOTO) values ('" + anuncio + "', '" + foto + "')");
    }

    // Publishes vehicle 95601 as service 13 does with the given plan data.
    static std::string Publica(TICarrosMetodosClass& cliente, dms::db::Connection& conexao, int prioridade,
                               bool recurso1, const std::string& opcionais = "5,7") {
        // Client and connection are parameters so that threads can publish with their own. The
        // values are fixed, among them version 800, plan 31 and price 85900.5; the tests vary just
        // the priority, the feature and the equipment list.
        return cliente.ICarrosServico13(conexao, 1, 1, "95601", 4, 4, 2, 35000, 2021, 2020, 800, 31, prioridade,
                                        85900.5, 80000, "ABC1D23", "Único dono", opcionais, recurso1);
    }
    std::string Publica(int prioridade, bool recurso1, const std::string& opcionais = "5,7") {
        TICarrosMetodosClass cliente(true);
        return Publica(cliente, *db_, prioridade, recurso1, opcionais);
    }
    // The values differ from those in Publica, with version 801, 41000 km and price 79900, so a
    // rewritten row can be told from a newly published one. The equipment list is empty.
    std::string Atualiza(int anuncio, int prioridade, bool recurso1) {
        TICarrosMetodosClass cliente(true);
        return cliente.ICarrosServico16(*db_, 1, 1, "95601", 4, 4, 2, 41000, 2021, 2020, 801, anuncio, 31, prioridade,
                                        79900, 75000, "ABC1D23", "Baixou", "", recurso1);
    }
    // An empty ad id asks for a new ad, any other for an update of that ad. Priority 2, plan 31
    // and feature 1 are fixed, so a new ad should move exactly those two counters.
    std::string Mercado(const std::string& anuncio, const std::string& opcionais = "9") {
        TICarrosMetodosClass cliente(true);
        return cliente.ICarrosServico70(*db_, 1, 1, anuncio, "95601", 4, 4, 2, 35000, 2021, 2020, 800, 31, 2, 21, 2101,
                                        11955550000.0, 85900.5, 80000, "ABC1D23", "Único dono", opcionais, "SP",
                                        "USADO", true);
    }

    // The body of a request, by default the last one.
    static std::string Pedido(std::size_t i = SIZE_MAX) {
        // SIZE_MAX stands for the last request. An index beyond the list, or no request at all,
        // gives a text that is not JSON, so a parse of it fails instead of reading past the end.
        const auto pedidos = site_->Pedidos();
        if (i == SIZE_MAX && !pedidos.empty()) i = pedidos.size() - 1;
        return i < pedidos.size() ? pedidos[i].corpo : "(no request)";
    }
};

TEST_F(AnunciosTest, PlansOfEveryDealerAreStoredAndAFailingStatusFails) {
    // The row starts with one counter and one quantity set. The load must replace the quantity, 99
    // becoming 7, and leave the counter at 4.
    PoeContadores(31, "PRIORIDADE1_UTILIZADA = 4, RECURSO1 = 99");
    site_->Responde("/api/servico/11", 200,
                    R"({"Dealers":[{"id":7001,"dealerPublishPlans":[
                          {"id":31,"dealerId":7001,"publishProviderId":3,"zeroKm":true,"priority1Qty":10,"priority2Qty":5,
                           "priority3Qty":4,"priority4Qty":3,"priority5Qty":2,"feature1Qty":7,"feature2Qty":6,"feature3Qty":1}]},
                        {"id":7002,"dealerPublishPlans":[{"id":40,"dealerId":7002,"zeroKm":false,"priority1Qty":1}]}],
                        "Status":{"Codigo":0}})");
    TICarrosMetodosClass cliente(true);
    cliente.ICarrosServico11(*db_, 1, 1);
    EXPECT_EQ(Pedido(), std::string(R"({"CNPJ":")") + kCnpjMatriz + R"("})");
    const auto planos = [&] {
        std::map<std::string, std::string> linhas;
        for (const auto& r : db_->QueryRaw("select ID_DEALER || '/' || ID_PLANO, coalesce(ID_PROVEDOR, 0) || '|' || "
                                           "NOVO_USADO || '|' || PRIORIDADE1 || PRIORIDADE2 || PRIORIDADE3 || "
                                           "PRIORIDADE4 || PRIORIDADE5 || '|' || RECURSO1 || RECURSO2 || RECURSO3 "
                                           "from ICA_PLANO_REVENDA where ID_DEALER in (7001, 7002)")
                                      .Rows())
            linhas[r[0].AsString()] = r[1].IsNull() ? "<null>" : r[1].AsString();
        return linhas;
    }();
    // Plan 31 turns from U to N because zeroKm is true, and 105432 is 10, 5, 4, 3 and 2 written
    // together. Plan 40 belongs to another dealer and is stored too, its missing quantities as 0.
    // Plans 32 and 33 are not in the reply, so their quantities stay null and the text does too.
    EXPECT_EQ(planos, (std::map<std::string, std::string>{{"7001/31", "3|N|105432|761"},
                                                          {"7001/32", "<null>"},
                                                          {"7001/33", "<null>"},
                                                          {"7002/40", "0|U|10000|000"}}));
    EXPECT_EQ(Contadores(31), "4|-|-|-|-|-");  // the used counters are not the load's

    // The HTTP status is 200 here, so the code inside the body is what makes the service fail,
    // with code and description in the message.
    site_->Responde("/api/servico/11", 200, R"({"Dealers":[],"Status":{"Codigo":3,"Descricao":"CNPJ sem cadastro"}})");
    EXPECT_EQ(Erro([&] { cliente.ICarrosServico11(*db_, 1, 1); }),
              "Erro ao processar serviço [Obtém Dealers]: Código=3 Descrição=CNPJ sem cadastro");
}

// A published ad gives a row under the id from the reply and adds one to the counters of its own
// plan. The later parts show when this does not happen: with priority 0 and no feature no counter
// moves, and without a usable id nothing is written at all.
TEST_F(AnunciosTest, PublishingSendsTheAdAndCountsItUnderItsPlan) {
    site_->Responde("/api/servico/13", 200, R"({"Retorno":"900","Status":{"Codigo":0}})");
    EXPECT_EQ(Publica(3, true), "900");
    const Json corpo = Json::parse(Pedido());
    // A new ad goes out with id 0, since the site gives the number. The single entry under
    // publishes carries the plan, the priority and the feature.
    EXPECT_EQ(corpo, Json::parse(std::string(R"({"Anuncio":{"colorId":4,"dealerId":7001,"doors":4,"equipmentsIds":[5,7],
        "fuelId":2,"id":0,"km":35000,"modelYear":2021,"plate":"ABC1D23","price":85900.5,"priceResale":80000.0,
        "productionYear":2020,"publishes":[{"feature1":true,"feature2":false,"feature3":false,"planId":31,"priority":3.0}],
        "text":"Único dono","trimId":800},"CNPJ":")") + kCnpjMatriz + R"(","DealerID":7001})"));
    EXPECT_EQ(Anuncios(), (std::map<std::string, std::string>{
                              {"900", "800|2020|2021|4|4|35000|85900.50|80000.00|2|ABC1D23|Único dono|1|1|95601|3|S|ICA|"
                                      "criado|sem alteração"}}));
    // The counters were null before, so the first publication has to count from nothing to 1. Plan
    // 32 is for the same kind of vehicle and must still stay as it was.
    EXPECT_EQ(Contadores(31), "-|-|1|-|-|1");
    EXPECT_EQ(Contadores(32), "-|-|-|-|-|-");

    // Priority 0 without the feature: the row, no counter.
    site_->Responde("/api/servico/13", 200, R"({"Retorno":"901"})");
    EXPECT_EQ(Publica(0, false), "901");
    EXPECT_EQ(Anuncios().count("901"), 1u);
    EXPECT_EQ(Contadores(31), "-|-|1|-|-|1");

    // A negative answer writes nothing.
    for (const char* retorno : {R"({"Retorno":"0"})", R"({"Retorno":""})", R"({"Status":{"Codigo":5}})"}) {
        SCOPED_TRACE(retorno);
        site_->Responde("/api/servico/13", 200, retorno);
        // With priority 2 and the feature on, an ad stored by mistake would show in two counters
        // as well as in the number of rows.
        Publica(2, true);
        EXPECT_EQ(Anuncios().size(), 2u);
        EXPECT_EQ(Contadores(31), "-|-|1|-|-|1");
    }
    // An id that is not a whole number fails after the site accepted the ad; nothing is written.
    site_->Responde("/api/servico/13", 200, R"({"Retorno":"A-902"})");
    const std::string erro = Erro([&] { Publica(1, true); });
    EXPECT_EQ(erro.rfind("Erro ao processar serviço [Envia Anúncio]: ", 0), 0u) << erro;
    EXPECT_NE(erro.find("A-902"), std::string::npos) << erro;
    EXPECT_EQ(Anuncios().size(), 2u);
    EXPECT_EQ(Contadores(31), "-|-|1|-|-|1");
}

TEST_F(AnunciosTest, TheEquipmentListIsParsedBeforeTheSiteIsCalled) {
    struct Caso {
        std::string opcionais;
        Json lista;  // null: the service fails
    };
    // A list may be empty and may hold zero or negative numbers. A comma with nothing before or
    // after it, a letter or a decimal number makes it invalid. A null in the second field marks
    // the invalid ones.
    const std::vector<Caso> casos{
        {"5", Json::array({5})}, {"", Json::array()}, {"12,0,-3", Json::array({12, 0, -3})},
        {"5,7,", nullptr},       {"5,,7", nullptr},   {"5,x", nullptr},
        {",5", nullptr},         {"5.5", nullptr},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.opcionais);
        site_->Limpa();
        // Both answers are refusals, so the valid lists reach the site without storing ads that
        // would pile up over the cases.
        site_->Responde("/api/servico/13", 200, R"({"Retorno":"0"})");
        site_->Responde("/api/servico/70", 200, R"({"Status":{"Codigo":3}})");
        if (caso.lista.is_null()) {
            EXPECT_EQ(Erro([&] { Publica(1, false, caso.opcionais); }).rfind("Erro ao processar serviço [Envia Anúncio]: ", 0),
                      0u);
            EXPECT_EQ(Erro([&] { Mercado("", caso.opcionais); })
                          .rfind("Erro ao processar serviço [Envia Anúncio Market Places]: ", 0),
                      0u);
            // Both services must reject the list before sending anything; otherwise the site could
            // hold an ad that the caller believes has failed.
            EXPECT_TRUE(site_->Pedidos().empty());
        } else {
            Publica(1, false, caso.opcionais);
            Mercado("", caso.opcionais);
            ASSERT_EQ(site_->Pedidos().size(), 2u);
            // Service 13 is called first and service 70 second, so request 0 belongs to the former
            // and request 1 to the latter. Both must send the same list.
            EXPECT_EQ(Json::parse(Pedido(0)).at("Anuncio").at("equipmentsIds"), caso.lista);
            EXPECT_EQ(Json::parse(Pedido(1)).at("Anuncio").at("equipmentsIds"), caso.lista);
        }
    }
}

TEST_F(AnunciosTest, AnUpdateMovesTheCountersOfThePlanGivenNowInOneStep) {
    struct Caso {
        int guardada;
        const char* recursoGuardado;
        int nova;
        bool recurso;
        std::string esperado;
    };
    // Each case starts from the counters 0|1|0|0|0|0. The last one moves from priority 5 with the
    // feature to priority 1 without it: priority 1 rises to 1, while priority 5 and the feature
    // fall from 0 to -1.
    const std::vector<Caso> casos{
        {2, "N", 4, false, "0|0|0|1|0|0"},   // +1 at 4, -1 at 2
        {2, "N", 0, false, "0|0|0|0|0|0"},   // only -1 at 2 (from 1)
        {2, "N", 2, true, "0|1|0|0|0|1"},    // the feature only
        {5, "S", 1, false, "1|1|0|0|-1|-1"},  // no floor
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.esperado);
        // The ad and the counters are set up afresh for every case, because the update before it
        // changed both.
        db_->ExecuteRaw("delete from ICA_ANUNCIO");
        PoeContadores(31, "PRIORIDADE1_UTILIZADA = 0, PRIORIDADE2_UTILIZADA = 1, PRIORIDADE3_UTILIZADA = 0, "
                          "PRIORIDADE4_UTILIZADA = 0, PRIORIDADE5_UTILIZADA = 0, RECURSO1_UTILIZADO = 0");
        PoeAnuncio("700", 95601, caso.guardada, caso.recursoGuardado, "ICA");
        // The site returns the id it was asked to change, so the service rewrites the stored row
        // and sets its change date. Another id would mean that the ad was created again, which the
        // next test covers.
        site_->Responde("/api/servico/16", 200, R"({"Retorno":"700"})");
        EXPECT_EQ(Atualiza(700, caso.nova, caso.recurso), "700");
        EXPECT_EQ(Contadores(31), caso.esperado);
        EXPECT_EQ(Contadores(32), "-|-|-|-|-|-");
        const std::string linha = Anuncios().at("700");
        EXPECT_EQ(linha, "801|2020|2021|4|4|41000|79900.00|75000.00|2|ABC1D23|Baixou|1|1|95601|" +
                             std::to_string(caso.nova) + "|" + (caso.recurso ? "S" : "N") + "|ICA|criado|alterado");
    }
    EXPECT_EQ(Json::parse(Pedido()).at("Anuncio").at("id"), 700);
}

// The update is for ad 700, but the site answers with a new number. The old row and its two
// pictures must go and a row under the new id takes their place, while the picture of ad 800
// stays.
TEST_F(AnunciosTest, AnAdRecreatedUnderANewIdReplacesTheOldRowAndItsPictures) {
    PoeAnuncio("700", 95601, 2, "N", "ICA");
    PoeFoto("700", "1");
    PoeFoto("700", "2");
    PoeFoto("800", "1");
    site_->Responde("/api/servico/16", 200, R"({"Retorno":"7001234"})");
    EXPECT_EQ(Atualiza(700, 2, false), "7001234");
    EXPECT_EQ(Anuncios(), (std::map<std::string, std::string>{
                              {"7001234", "801|2020|2021|4|4|41000|79900.00|75000.00|2|ABC1D23|Baixou|1|1|95601|2|N|"
                                          "ICA|criado|sem alteração"}}));
    EXPECT_EQ(Fotos(), (std::vector<std::string>{"800/1"}));
    // No row under the returned id: the stored priority counts as 0 and the flag as empty.
    EXPECT_EQ(Contadores(31), "-|1|-|-|-|-1");
    // The row placed at the start has a creation date in 2020, so this count proves that the new
    // row has its own date and did not inherit the old one.
    EXPECT_EQ(db_->QueryRaw("select count(*) from ICA_ANUNCIO where DTA_CRIACAO > timestamp '2026-01-01 00:00:00'")
                  .Rows()
                  .at(0)[0]
                  .AsInteger(),
              1);

    // "0" or empty: nothing written, the answer handed back.
    site_->Responde("/api/servico/16", 200, R"({"Retorno":"0"})");
    // The new priority and the feature both differ from the stored ones, so an update carried out
    // in spite of the "0" would show in the counters and in the row.
    EXPECT_EQ(Atualiza(7001234, 4, true), "0");
    EXPECT_EQ(Contadores(31), "-|1|-|-|-|-1");
    EXPECT_NE(Anuncios().at("7001234").find("|95601|2|N|ICA|criado|sem alteração"), std::string::npos);
}

// A deletion lowers the ad's priority and feature counters in the dealer's plans for the same kind
// of vehicle. The ad belongs to a used one, so plans 31 and 32 go down and plan 33 keeps its
// values. Picture 911/1 belongs to another ad and must remain.
TEST_F(AnunciosTest, ADeletionLowersEveryPlanOfTheAdsKindAndRemovesItsPictures) {
    PoeContadores(31, "PRIORIDADE3_UTILIZADA = 2, RECURSO1_UTILIZADO = 2");
    PoeContadores(32, "PRIORIDADE3_UTILIZADA = 1, RECURSO1_UTILIZADO = 1");
    PoeContadores(33, "PRIORIDADE3_UTILIZADA = 1, RECURSO1_UTILIZADO = 1");
    PoeAnuncio("910", 95601, 3, "S", "ICA");
    PoeFoto("910", "1");
    PoeFoto("911", "1");

    // The answer "false" is handed back as it came, and the row, the pictures and the counters
    // stay.
    site_->Responde("/api/servico/14", 200, R"({"Retorno":"false"})");
    TICarrosMetodosClass cliente(true);
    EXPECT_EQ(cliente.ICarrosServico14(*db_, 1, 1, 910), "false");
    EXPECT_EQ(Anuncios().size(), 1u);
    EXPECT_EQ(Contadores(31), "-|-|2|-|-|2");
    EXPECT_EQ(Json::parse(Pedido()), Json::parse(std::string(R"({"AnuncioID":910,"CNPJ":")") + kCnpjMatriz +
                                                 R"(","DealerID":7001})"));

    site_->Responde("/api/servico/14", 200, R"({"Retorno":"true"})");
    EXPECT_EQ(cliente.ICarrosServico14(*db_, 1, 1, 910), "true");
    EXPECT_TRUE(Anuncios().empty());
    EXPECT_EQ(Fotos(), (std::vector<std::string>{"911/1"}));
    EXPECT_EQ(Contadores(31), "-|-|1|-|-|1");
    EXPECT_EQ(Contadores(32), "-|-|0|-|-|0");
    EXPECT_EQ(Contadores(33), "-|-|1|-|-|1");  // a plan for new vehicles

    // The information of an ad only reads.
    site_->Responde("/api/servico/15", 200, R"({"Retorno":"{\"id\":910}","Status":{"Codigo":0}})");
    cliente.ICarrosServico15(*db_, 1, 1, 910);
    EXPECT_EQ(Json::parse(Pedido()), Json::parse(std::string(R"({"AnuncioID":910,"CNPJ":")") + kCnpjMatriz +
                                                 R"(","DealerID":7001})"));
    // getsPvRetorno gives the reply as received, with the JSON inside Retorno still an escaped
    // text.
    EXPECT_EQ(cliente.getsPvRetorno(), R"({"Retorno":"{\"id\":910}","Status":{"Codigo":0}})");

    // "true" for an ad without a local row moves no counter.
    EXPECT_EQ(cliente.ICarrosServico14(*db_, 1, 1, 910), "true");
    EXPECT_EQ(Contadores(31), "-|-|1|-|-|1");
    EXPECT_EQ(Contadores(32), "-|-|0|-|-|0");
}

TEST_F(AnunciosTest, ARecountSetsTheCountersOfEveryPlanFromTheSitesList) {
    // Plan number 31 exists under dealer 7002 as well. Its counter of 9 must survive both
    // recounts, which shows that they are limited to the branch's own dealer.
    db_->ExecuteRaw("insert into ICA_PLANO_REVENDA (ID_DEALER, ID_PLANO, PRIORIDADE1_UTILIZADA) values (7002, 31, 9)");
    for (int plano : {31, 32, 33})
        PoeContadores(plano, "PRIORIDADE1_UTILIZADA = 5, PRIORIDADE2_UTILIZADA = 5, PRIORIDADE3_UTILIZADA = 5, "
                             "PRIORIDADE4_UTILIZADA = 5, PRIORIDADE5_UTILIZADA = 5, RECURSO1_UTILIZADO = 5");
    // Plan 31 gets one ad at priority 2, one at priority 1 and feature 1 twice. The priority 2.5
    // falls into no counter, and plan 99, which has no row, is passed over. Since the counters
    // began at 5, the expected values also show that they are replaced and not added to.
    site_->Responde("/api/servico/12", 200,
                    R"({"Anuncios":[{"Id":1,"Publishes":[{"planId":31,"priority":2,"feature1":true},
                                                        {"planId":32,"priority":5},{"planId":99,"priority":1}]},
                                    {"Id":2,"Publishes":[{"planId":31,"priority":2.5},{"planId":31,"priority":1,"feature1":true}]}]})");
    TICarrosMetodosClass cliente(true);
    cliente.ICarrosServico12(*db_, 1, 1);
    EXPECT_EQ(Json::parse(Pedido()), Json::parse(std::string(R"({"CNPJ":")") + kCnpjMatriz + R"(","DealerID":7001})"));
    EXPECT_EQ(Contadores(31), "1|1|0|0|0|2");
    EXPECT_EQ(Contadores(32), "0|0|0|0|1|0");
    EXPECT_EQ(Contadores(33), "0|0|0|0|0|0");

    // An empty list is a valid result and sets the counters of all three plans to 0, including
    // plans the reply does not mention.
    site_->Responde("/api/servico/12", 200, R"({"Anuncios":[]})");
    cliente.ICarrosServico12(*db_, 1, 1);
    for (int plano : {31, 32, 33}) EXPECT_EQ(Contadores(plano), "0|0|0|0|0|0") << plano;
    EXPECT_EQ(db_->QueryRaw("select PRIORIDADE1_UTILIZADA from ICA_PLANO_REVENDA where ID_DEALER = 7002")
                  .Rows()
                  .at(0)[0]
                  .AsInteger(),
              9);
}

TEST_F(AnunciosTest, PicturesAreSentDeletedAndOrdered) {
    site_->Responde("/api/servico/17", 200, R"({"Retorno":4455,"Status":{"Codigo":0}})");
    site_->Responde("/api/servico/19", 200, R"({"Retorno":"ok"})");
    PoeFoto("910", "4455");
    PoeFoto("910", "4456");
    TICarrosMetodosClass cliente(true);
    EXPECT_EQ(cliente.ICarrosServico17(*db_, 1, 1, 910, "/9j/4AAQSkZJRg==", "image/jpeg"), 4455);
    EXPECT_EQ(Json::parse(Pedido(0)), Json::parse(std::string(R"({"AnuncioID":910,"CNPJ":")") + kCnpjMatriz +
                                                  R"(","DealerID":7001,"Imagem":{"conteudo":"/9j/4AAQSkZJRg==","mimetype":"image/jpeg"}})"));

    for (const char* retorno : {"false", "", "TRUE"}) {
        // Just the exact text "true" counts as deleted. Even "TRUE" leaves both rows in place, and
        // each answer is handed back unchanged.
        site_->Responde("/api/servico/18", 200, std::string(R"({"Retorno":")") + retorno + "\"}");
        EXPECT_EQ(cliente.ICarrosServico18(*db_, 1, 1, 910, 4455), retorno);
        EXPECT_EQ(Fotos().size(), 2u) << retorno;
    }
    site_->Responde("/api/servico/18", 200, R"({"Retorno":"true"})");
    EXPECT_EQ(cliente.ICarrosServico18(*db_, 1, 1, 910, 4455), "true");
    EXPECT_EQ(Fotos(), (std::vector<std::string>{"910/4456"}));
    EXPECT_EQ(Json::parse(site_->Pedidos().back().corpo).at("ImagemID"), 4455);

    // The order is one text that goes to the site as given, here with the two picture ids
    // separated by a semicolon.
    EXPECT_EQ(cliente.ICarrosServico19(*db_, 1, 1, "4456;4455", 910), "ok");
    EXPECT_EQ(Json::parse(site_->Pedidos().back().corpo),
              Json::parse(std::string(R"({"AnuncioID":910,"CNPJ":")") + kCnpjMatriz +
                          R"(","DealerID":7001,"Ordem":"4456;4455"})"));

    // A branch without a dealer id at the site: nothing asked, -1 and empty answers.
    db_->ExecuteRaw("update GER_REVENDA set ID_NO_ICARROS = null where EMPRESA = 1 and REVENDA = 2");
    const std::size_t antes = site_->Pedidos().size();
    // The picture service returns a number, so -1 tells that nothing was sent; the services that
    // return a text answer with an empty one. The request count taken before these calls must not
    // change.
    EXPECT_EQ(cliente.ICarrosServico17(*db_, 1, 2, 910, "x", "image/png"), -1);
    EXPECT_EQ(cliente.ICarrosServico13(*db_, 1, 2, "95601", 1, 1, 1, 1, 1, 1, 1, 31, 1, 1, 1, "", "", "", true), "");
    EXPECT_EQ(cliente.ICarrosServico70(*db_, 1, 2, "", "95601", 1, 1, 1, 1, 1, 1, 1, 31, 1, 1, 1, 1, 1, 1, "", "", "",
                                       "", "", true),
              "");
    EXPECT_EQ(site_->Pedidos().size(), antes);
    EXPECT_EQ(Contadores(31), "-|-|-|-|-|-");
}

// A new marketplace ad is stored with type MPL and counted when the status code is 0 and the reply
// holds an id. The id sits in a JSON text inside Retorno here, but may also come in a plain
// object, as the update below shows.
TEST_F(AnunciosTest, AMarketplaceAdIsStoredAsMplOnlyWhenNewAndDone) {
    site_->Responde("/api/servico/70", 200,
                    R"({"Status":{"Codigo":0},"Retorno":"{\"id\":\"mp-77a\",\"plate\":\"null\",\"tags\":[]}"})");
    EXPECT_EQ(Mercado(""), "mp-77a");
    EXPECT_EQ(Json::parse(Pedido()),
              Json::parse(std::string(R"({"CNPJ":")") + kCnpjMatriz + R"(","Anuncio":{"id":null,"trimId":800,
                  "productionYear":2020,"modelYear":2021,"doors":4,"colorId":4,"dealerPhone":11955550000.0,"km":35000,
                  "price":85900.5,"priceResale":80000.0,"fuelId":2,"plate":"ABC1D23","makeId":21,"modelId":2101,
                  "state":"SP","tipoAnuncio":"USADO","equipmentsIds":[9],"text":"Único dono","dealerId":7001}})"));
    // The site gets CNPJ before Anuncio, which is not alphabetical. The comparison of parsed JSON
    // above cannot see the order, so the start of the raw text is checked as well.
    EXPECT_EQ(Pedido().rfind(std::string(R"({"CNPJ":")") + kCnpjMatriz + R"(","Anuncio":{"id":null,"trimId":800,)", 0), 0u);
    EXPECT_EQ(Anuncios(), (std::map<std::string, std::string>{
                              {"mp-77a", "800|2020|2021|4|4|35000|85900.50|80000.00|2|ABC1D23|Único dono|1|1|95601|2|"
                                         "S|MPL|criado|sem alteração"}}));
    EXPECT_EQ(Contadores(31), "-|1|-|-|-|1");
    // The dumps: the request, and the reply as the site sent it.
    const auto le = [&](const char* nome) {
        std::ifstream f(fs::path(demo_->dir.path()) / nome, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    // The reply is dumped character by character as it came, including the escaped inner text, and
    // is not written out again from the parsed form.
    EXPECT_EQ(le("RetornoServico70.json"),
              R"({"Status":{"Codigo":0},"Retorno":"{\"id\":\"mp-77a\",\"plate\":\"null\",\"tags\":[]}"})");
    EXPECT_EQ(Json::parse(le("EnvioServico70.json")).at("Anuncio").at("id"), nullptr);

    // An update: the row rewritten, no counter moved; an unknown id writes nothing.
    site_->Responde("/api/servico/70", 200, R"({"Status":{"Codigo":0},"Retorno":{"id":"outro"}})");
    // For an update the id given by the caller is returned, even though the reply names another
    // one.
    EXPECT_EQ(Mercado("mp-77a"), "mp-77a");
    EXPECT_EQ(Json::parse(Pedido()).at("Anuncio").at("id"), "mp-77a");
    EXPECT_EQ(Anuncios().at("mp-77a").substr(Anuncios().at("mp-77a").rfind('|') + 1), "alterado");
    EXPECT_EQ(Contadores(31), "-|1|-|-|-|1");
    // Without a local row there is nothing to rewrite, and the service does not insert one: the id
    // comes back and the table still has one ad.
    EXPECT_EQ(Mercado("mp-sem-linha"), "mp-sem-linha");
    EXPECT_EQ(Anuncios().size(), 1u);

    // An empty text as return, and a refusal: empty, nothing written.
    for (const char* resposta : {R"({"Status":{"Codigo":0},"Retorno":""})",
                                 R"({"Status":{"Codigo":3,"Descricao":"Placa inválida"},"Retorno":{"id":"mp-88"}})"}) {
        SCOPED_TRACE(resposta);
        // The second reply does contain an id, but its status code is 3. The code decides, so the
        // id must be neither stored nor returned.
        site_->Responde("/api/servico/70", 200, resposta);
        EXPECT_EQ(Mercado(""), "");
        EXPECT_EQ(Anuncios().size(), 1u);
        EXPECT_EQ(Contadores(31), "-|1|-|-|-|1");
    }
}

TEST_F(AnunciosTest, AMarketplaceDeletionTakesAnEmptyAnswerAsDone) {
    PoeContadores(31, "PRIORIDADE2_UTILIZADA = 3, RECURSO1_UTILIZADO = 3");
    PoeAnuncio("mp-1", 95601, 2, "S", "MPL");
    PoeFoto("mp-1", "f-1");
    // The site's text comes back to the caller unchanged, and the local row stays because the ad
    // was not deleted.
    site_->Responde("/api/servico/71", 200, R"({"Status":{"Codigo":9},"Retorno":"nao encontrado"})");
    TICarrosMetodosClass cliente(true);
    EXPECT_EQ(cliente.ICarrosServico71(*db_, 1, 1, "mp-1"), "nao encontrado");
    EXPECT_EQ(Anuncios().size(), 1u);
    EXPECT_EQ(Json::parse(Pedido()), Json::parse(std::string(R"({"CNPJ":")") + kCnpjMatriz +
                                                 R"(","DealerID":7001,"AnuncioID":"mp-1"})"));

    // The reply has a control character between two members, which strict JSON forbids, and must
    // still be understood. Its empty Retorno counts as success and is handed back as "true".
    site_->Responde("/api/servico/71", 200, "{\"Status\":{\"Codigo\":0},\x01\"Retorno\":\"\"}");
    EXPECT_EQ(cliente.ICarrosServico71(*db_, 1, 1, "mp-1"), "true");
    EXPECT_TRUE(Anuncios().empty());
    EXPECT_TRUE(Fotos().empty());
    // Both plans for used vehicles are lowered. Plan 31 falls from 3 to 2, while plan 32 had no
    // values and goes from null to -1.
    EXPECT_EQ(Contadores(31), "-|2|-|-|-|2");
    EXPECT_EQ(Contadores(32), "-|-1|-|-|-|-1");
}

TEST_F(AnunciosTest, TheMarketplaceRecountCountsOnlyAdsPublishedOnThePlan) {
    PoeContadores(33, "PRIORIDADE1_UTILIZADA = 8");
    // Ad a has publishes as a JSON text with quoted values and counts at priority 4 with the
    // feature; ad b has it as an object and counts at priority 1. Ads c, d and e have no plan
    // under ICARROS. Ad f names plan 32, but priority 6 is outside 1 to 5 and its feature is not
    // "true", so it adds nothing.
    site_->Responde("/api/servico/72", 200, R"({"Status":{"Codigo":0},"Retorno":[
        {"id":"a","publishes":"{\"ICARROS\":{\"planId\":\"31\",\"priorityId\":\"4\",\"feature1\":\"true\"}}"},
        {"id":"b","publishes":{"ICARROS":{"planId":"31","priorityId":"1","feature1":false}}},
        {"id":"c","publishes":{"OLX":{"planId":"31"}}},
        {"id":"d"},
        {"id":"e","publishes":{"ICARROS":{"planId":"","priorityId":"1"}}},
        {"id":"f","publishes":{"ICARROS":{"planId":"32","priorityId":"6","feature1":"null"}}}]})");
    TICarrosMetodosClass cliente(true);
    cliente.ICarrosServico72(*db_, 1, 1);
    EXPECT_EQ(Contadores(31), "1|0|0|1|0|1");
    EXPECT_EQ(Contadores(32), "0|0|0|0|0|0");
    // No ad in the reply uses plan 33, so its earlier 8 at priority 1 is replaced by 0.
    EXPECT_EQ(Contadores(33), "0|0|0|0|0|0");
}

TEST_F(AnunciosTest, MarketplacePicturesAreNamedByAdAndOrderAndDeletedOnlyWhenDone) {
    site_->Responde("/api/servico/73", 200, R"({"Status":{"Codigo":0},"Retorno":"img-5"})");
    TICarrosMetodosClass cliente(true);
    // The picture's name is made of the ad id and the position, so mp-9 and 2 give mp-9_2, sent
    // once with an extension and once without.
    EXPECT_EQ(cliente.ICarrosServico73(*db_, 1, 1, "mp-9", "iVBORw0KGgo=", "image/png", 2), "img-5");
    EXPECT_EQ(Json::parse(Pedido()),
              Json::parse(std::string(R"({"CNPJ":")") + kCnpjMatriz + R"(","DealerID":7001,"AnuncioID":"mp-9",
                  "Imagem":{"conteudo":"iVBORw0KGgo=","mimetype":"image/png","nome":"mp-9_2.jpg","nomeSemExtensao":"mp-9_2"}})"));
    // An id in the reply is not enough: with status code 2 the caller gets an empty text.
    site_->Responde("/api/servico/73", 200, R"({"Status":{"Codigo":2},"Retorno":"img-6"})");
    EXPECT_EQ(cliente.ICarrosServico73(*db_, 1, 1, "mp-9", "x", "image/png", 3), "");

    PoeFoto("mp-9", "img-5");
    site_->Responde("/api/servico/74", 200, R"({"Status":{"Codigo":1}})");
    EXPECT_EQ(cliente.ICarrosServico74(*db_, 1, 1, "mp-9", "img-5"), "");
    EXPECT_EQ(Fotos().size(), 1u);
    // The reply has no Retorno, so the status code 0 alone means done: the service answers "true"
    // and removes the local picture row.
    site_->Responde("/api/servico/74", 200, R"({"Status":{"Codigo":0}})");
    EXPECT_EQ(cliente.ICarrosServico74(*db_, 1, 1, "mp-9", "img-5"), "true");
    EXPECT_TRUE(Fotos().empty());
    EXPECT_EQ(Json::parse(Pedido()),
              Json::parse(std::string(R"({"CNPJ":")") + kCnpjMatriz +
                          R"(","DealerID":7001,"AnuncioID":"mp-9","ImagemID":"img-5"})"));
}

TEST_F(AnunciosTest, EightConnectionsPublishAtOnceWithoutLosingACount) {
    // Eight threads with 25 publications each need 200 answers. Each answer carries another id,
    // 50000 to 50199, so every publication gives a row of its own.
    for (int i = 0; i < 200; ++i) site_->EnfileiraResposta(200, R"({"Retorno":")" + std::to_string(50000 + i) + "\"}");
    std::vector<std::thread> conexoes;
    std::vector<std::string> erros(8);
    for (int i = 0; i < 8; ++i) {
        conexoes.emplace_back([&, i] {
            try {
                auto conexao = Conecta();
                TICarrosMetodosClass cliente(true);
                // Each thread keeps one client and one connection for its 25 publications, all of
                // them on plan 31 at priority 1 without the feature. This makes every thread
                // update the same plan row.
                for (int vez = 0; vez < 25; ++vez) Publica(cliente, *conexao, 1, false, "");
            } catch (const std::exception& e) {
                erros[static_cast<std::size_t>(i)] = e.what();
            }
        });
    }
    for (auto& t : conexoes) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(erros[static_cast<std::size_t>(i)], "") << "connection " << i;
    // The counter starts as null and must end at exactly 200. If an increment were worked out from
    // a value read before another thread's commit, the sum would be lower.
    EXPECT_EQ(Contadores(31), "200|-|-|-|-|-");
    EXPECT_EQ(Anuncios().size(), 200u);
}

// ===========================================================================
// The financing data of a proposal or a simulation form, on the demo rows.

class CredlineTest : public ICarrosTest {
protected:
    // The statement and its values come from the client as a pair, for company 1 and branch 1.
    // Origin P looks for the proposal number and origin F for the form's sequence, so callers pass
    // 0 for the one that is not used.
    std::vector<dms::db::Row> Consulta(int proposta, int sequencia, const std::string& origem) {
        const auto c = Cliente::MontaSQLCredline(1, 1, proposta, sequencia, origem);
        return db_->Query(c.sql, c.params).Rows();
    }
    // The vehicle columns of a row, joined by "|" ("-" for null).
    static std::string Veiculo(const dms::db::Row& r) {
        // The columns are read by name, so this check does not depend on their position; the order
        // has its own test. ID_VERSAO is left out here and checked separately where it matters.
        std::string texto;
        for (const char* coluna : {"VEICULO", "NOVO_USADO", "MARCA", "ID_ICARROS", "DES_MODELO", "ANO_FABRICACAO",
                                   "ANO_MODELO", "MOLICAR", "PRAZO"}) {
            const auto& v = r[coluna];
            texto += (texto.empty() ? "" : "|") + (v.IsNull() ? std::string("-") : v.AsString());
        }
        return texto;
    }
};

// Both origins must give the same columns in the same order, so that a reader of the rows need not
// know where they came from. The number 57001 exists as a proposal and as a form, and both lead to
// the same buyer.
TEST_F(CredlineTest, BothQueriesAnswerTheFiftyFourColumnsInOrderForTheBuyer) {
    const std::vector<std::string> esperadas{
        "ID_CREDLINE", "CPFCNPJ_AUTORIZADO_CREDLINE", "PROPOSTA", "CLIENTE", "NOME", "E_MAIL", "CPF", "NOME_MAE",
        "NOME_PAI", "DTA_NASCIMENTO", "IDENTIDADE", "ORGAO_EXPEDIDOR_ID", "SEXO", "NACIONALIDADE",
        "FORMACAO_ACADEMICA", "PAIS_CELULAR", "DDD_TELEFONE", "TELEFONE", "RAMAL", "DDD_CELULAR", "CELULAR",
        "ENDERECO_MALA", "CEP_ENTREGA", "LOGRADOURO_ENTREGA", "NUMERO_ENTREGA", "COMPLEMENTO_ENTREGA",
        "BAIRRO_ENTREGA", "MUNICIPIO_ENTREGA", "UF_ENTREGA", "CEP_COBRANCA", "LOGRADOURO_COBRANCA",
        "NUMERO_COBRANCA", "COMPLEMENTO_COBRANCA", "BAIRRO_COBRANCA", "MUNICIPIO_COBRANCA", "UF_COBRANCA",
        "ESTADO_CIVIL", "OCUPACAO", "PROFISSAO", "EMPREGO_ATUAL", "DTA_ADMISSAO", "VAL_RENDA_MENSAL", "VEICULO",
        "ID_VERSAO", "NOVO_USADO", "MARCA", "ID_ICARROS", "DES_MODELO", "ANO_FABRICACAO", "ANO_MODELO", "MOLICAR",
        "PRAZO", "EMPRESA", "REVENDA"};
    ASSERT_EQ(esperadas.size(), 54u);
    // An id is stored in both places beforehand, so that the null expected in the result is a real
    // finding and not just an empty column.
    db_->ExecuteRaw("update VEI_PROPOSTA set ID_CREDLINE = 'ANTIGO' where PROPOSTA = 57001");
    db_->ExecuteRaw("update VEI_FORMACAO set ID_CREDLINE = 'ANTIGO' where SEQUENCIA = 57001");
    for (const auto& [numero, origem] : std::vector<std::pair<int, std::string>>{{57001, "P"}, {57001, "F"}}) {
        SCOPED_TRACE(origem);
        const auto linhas = origem == "P" ? Consulta(numero, 0, origem) : Consulta(0, numero, origem);
        ASSERT_EQ(linhas.size(), 1u);
        const auto& r = linhas[0];
        std::vector<std::string> nomes;
        for (const auto& c : r.Columns()) nomes.push_back(c.name);
        EXPECT_EQ(nomes, esperadas);
        // The stored id is never read back.
        EXPECT_TRUE(r["ID_CREDLINE"].IsNull());
        EXPECT_EQ(r["PROPOSTA"].AsInt64(), 57001);
        EXPECT_EQ(r["CLIENTE"].AsInt64(), 5700001);
        // The home e-mail is empty: the work one is taken.
        EXPECT_EQ(r["E_MAIL"].AsString(), "carlos@trabalho.example");
        EXPECT_EQ(r["CPF"].AsInt64(), 57057057008);
        EXPECT_EQ(r["PROFISSAO"].AsString(), "Engenheiro");
        EXPECT_EQ(r["BAIRRO_COBRANCA"].AsString(), "Centro");
        EXPECT_EQ(r["EMPRESA"].AsInt64(), 1);
        EXPECT_EQ(r["REVENDA"].AsInt64(), 1);
    }
    // SetUp does not restore these tables, so the test takes its ids out again.
    db_->ExecuteRaw("update VEI_PROPOSTA set ID_CREDLINE = null where PROPOSTA = 57001");
    db_->ExecuteRaw("update VEI_FORMACAO set ID_CREDLINE = null where SEQUENCIA = 57001");
}

// A proposal with a stock vehicle takes model and years from that vehicle and its service record;
// without one they come from the proposal's own vehicle rows. The term is that of the final
// negotiation, or of negotiation 1 when none is marked as final.
TEST_F(CredlineTest, TheVehicleComesFromTheProposalVehicleOrFromTheStockVehicleAndItsServiceRecord) {
    // Without a stock vehicle: the proposal-vehicle row, and negotiation 1 when no final one is set.
    auto linhas = Consulta(57001, 0, "P");
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(Veiculo(linhas[0]), "-|N|Credline Motors|5701|Sedan Credline 2.0|2023|2024|MOL57A|36");
    // With a stock vehicle: its model and its chassis's service record; the final negotiation's term.
    linhas = Consulta(57002, 0, "P");
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(Veiculo(linhas[0]), "U57001|U|Credline Motors|5702|Hatch Credline 1.0|2021|2022|MOL57B|24");
    EXPECT_EQ(linhas[0]["ID_VERSAO"].AsInt64(), 57011);

    // A stock vehicle whose chassis has no service record has no years; two
    // proposal-vehicle rows give two rows.
    db_->ExecuteRaw(
        "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, MODELO, NOVO_USADO) "
        "values (1, 'N57090', '9BWCREDLINE570090', 'CRED57A', 'N')");
    // This proposal has neither a final negotiation nor a negotiation 1, so its term is null and
    // appears as "-", next to the two missing years.
    db_->ExecuteRaw(
        "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, VEICULO, NEGOCIACAO_FINAL) "
        "values (1, 1, 57090, 57002, 'N57090', null)");
    db_->ExecuteRaw("insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO) values (1, 1, 57091, 57002)");
    db_->ExecuteRaw("insert into VEI_PROPOSTA_VEICULO (EMPRESA, REVENDA, PROPOSTA, MODELO, ANO_FABRICA, ANO_MODELO) "
                    "values (1, 1, 57091, 'CRED57A', 2023, 2024)");
    db_->ExecuteRaw("insert into VEI_PROPOSTA_VEICULO (EMPRESA, REVENDA, PROPOSTA, MODELO, ANO_FABRICA, ANO_MODELO) "
                    "values (1, 1, 57091, 'CRED57B', 2022, 2022)");
    linhas = Consulta(57090, 0, "P");
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(Veiculo(linhas[0]), "N57090|N|Credline Motors|5701|Sedan Credline 2.0|-|-|MOL57A|-");
    linhas = Consulta(57091, 0, "P");
    ASSERT_EQ(linhas.size(), 2u);
    // The two rows may come in either order, so they are compared as a set.
    std::set<std::string> veiculos{Veiculo(linhas[0]), Veiculo(linhas[1])};
    EXPECT_EQ(veiculos, (std::set<std::string>{"-|N|Credline Motors|5701|Sedan Credline 2.0|2023|2024|MOL57A|-",
                                                "-|N|Credline Motors|5702|Hatch Credline 1.0|2022|2022|MOL57B|-"}));
    // The added rows are removed because the database serves the whole suite and SetUp leaves
    // these tables alone.
    db_->ExecuteRaw("delete from VEI_PROPOSTA_VEICULO where PROPOSTA = 57091");
    db_->ExecuteRaw("delete from VEI_PROPOSTA where PROPOSTA in (57090, 57091)");
    db_->ExecuteRaw("delete from VEI_VEICULO where VEICULO = 'N57090'");
}

// A form's model is its own even when it names a stock vehicle; the vehicle adds just the years
// from its service record. Without a vehicle the form's single model year serves as both, so 2024
// appears twice.
TEST_F(CredlineTest, AFormTakesItsOwnModelAndYearAndItsStockVehiclesServiceRecord) {
    // No vehicle, so no service record: the form's model year twice.
    auto linhas = Consulta(0, 57001, "F");
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(Veiculo(linhas[0]), "-|N|Credline Motors|5701|Sedan Credline 2.0|2024|2024|MOL57A|48");
    // A stock vehicle with a record gives its years; the model stays the form's.
    db_->ExecuteRaw(
        "insert into VEI_FORMACAO (SEQUENCIA, EMPRESA, REVENDA, CLIENTE, VEICULO, MODELO, NOVO_USADO, "
        "ANO_MODELO, PRAZO) values (57090, 1, 1, 5700003, 'U57001', 'CRED57A', 'U', 2024, 24)");
    linhas = Consulta(0, 57090, "F");
    ASSERT_EQ(linhas.size(), 1u);
    // Vehicle U57001 is the Hatch with code 5702 in the proposal test above. Here the row shows
    // 5701, the form's model, with the vehicle's years 2021 and 2022 in place of the form's 2024.
    EXPECT_EQ(Veiculo(linhas[0]), "U57001|U|Credline Motors|5701|Sedan Credline 2.0|2021|2022|MOL57A|24");
    db_->ExecuteRaw("delete from VEI_FORMACAO where SEQUENCIA = 57090");
}

TEST_F(CredlineTest, ABuyerThatIsNoNaturalPersonOrAnotherOriginGivesNothing) {
    // Client 5700009 is the buyer that is no natural person. A proposal reaches it through a
    // contact, a form directly, so both rows are needed to test both queries.
    db_->ExecuteRaw("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, 57090, 5700009)");
    db_->ExecuteRaw("insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO) values (1, 1, 57092, 57090)");
    db_->ExecuteRaw("insert into VEI_FORMACAO (SEQUENCIA, EMPRESA, REVENDA, CLIENTE, MODELO, ANO_MODELO) "
                    "values (57092, 1, 1, 5700009, 'CRED57A', 2024)");
    EXPECT_TRUE(Consulta(57092, 0, "P").empty());
    EXPECT_TRUE(Consulta(0, 57092, "F").empty());
    db_->ExecuteRaw("delete from VEI_FORMACAO where SEQUENCIA = 57092");
    db_->ExecuteRaw("delete from VEI_PROPOSTA where PROPOSTA = 57092");
    db_->ExecuteRaw("delete from CAC_CONTATO where CONTATO = 57090");
    // The origin is compared with its case, so the small letters p and f give an empty statement
    // just as an unknown letter does.
    for (const char* origem : {"p", "f", "", "X"}) EXPECT_EQ(Cliente::MontaSQLCredline(1, 1, 57001, 57001, origem).sql, "");
    // The values are bound, never written into the statement.
    const auto c = Cliente::MontaSQLCredline(1, 1, 57001, 0, "P");
    // The proposal number must not appear in the statement's text; it travels in the parameters
    // that Consulta passes along with it.
    EXPECT_EQ(c.sql.find("57001"), std::string::npos);
}

}  // namespace
