// The classified-ads services the vehicle module forwards, against a local
// HTTP server standing for the site: credentials sent, colours and makes
// loaded, an ad published and its quota counted, a failing segment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dms/testing/servidor_http_local.h"
#include "dms/testing/variavel_ambiente.h"
#include "vendas_teste.h"

namespace {

using Json = nlohmann::json;
using dms::testing::ServidorHttpLocal;
using vendas_teste::kVeiculo;

// The HTTP Basic header that the user and password set in SetUpTestSuite must produce. Those two
// variables and this constant change together, or the header checks below fail.
constexpr const char* kAutorizacao = "Basic cmV2ZW5kYS1kZW1vOnMzbmhhLXNlY3JldGE=";  // revenda-demo:s3nha-secreta

// One local site serves the whole suite. Each test scripts its answers, makes its calls through a
// session, and then reads back the requests the site received.
class ICarrosServicosTest : public vendas_teste::VendasSuite {
protected:
    static void SetUpTestSuite() {
        // The port is known only once the server exists, so it comes before the URL that carries
        // it. The variables are in turn set before the base suite starts.
        site_ = new ServidorHttpLocal();
        ::setenv("DMS_ICARROS_URL", ("http://127.0.0.1:" + std::to_string(site_->Porta()) + "/api/").c_str(), 1);
        ::setenv("DMS_ICARROS_USER", "revenda-demo", 1);
        ::setenv("DMS_ICARROS_PASSWORD", "s3nha-secreta", 1);
        ::setenv("DMS_ICARROS_TIMEOUT_MS", "5000", 1);
        // The dealer's number 7001 ties the branch to its plan 31, which covers used vehicles, and
        // 95601 is the used vehicle the ad test publishes. The ad test counts on all three rows.
        ModuleSuite::SetUpTestSuite([](const std::string& banco) {
            RunStatements(banco, {"update GER_REVENDA set ID_NO_ICARROS = '7001' where EMPRESA = 1",
                                  "insert into ICA_PLANO_REVENDA (ID_DEALER, ID_PLANO, NOVO_USADO) values (7001, 31, 'U')",
                                  "insert into VEI_VEICULO (EMPRESA, VEICULO, NOVO_USADO) values (1, 95601, 'U')"});
        });
    }
    static void TearDownTestSuite() {
        // The module suite goes down first, while the site it was pointed at still exists; only
        // then is the site deleted.
        ModuleSuite::TearDownTestSuite();
        delete site_;
        site_ = nullptr;
    }
    void SetUp() override {
        VendasSuite::SetUp();
        // The tests assert exact numbers of requests or read them by index, so what an earlier
        // test left must go. The 200 with an empty object is the answer for paths a test gives
        // none of its own.
        site_->Limpa();
        site_->Responde(200, "{}");
    }
    static ServidorHttpLocal* site_;
};

ServidorHttpLocal* ICarrosServicosTest::site_ = nullptr;

TEST_F(ICarrosServicosTest, TheBranchsCredentialsAreSentAndTheStatusTextAnswers) {
    auto c = Sessao();
    site_->Responde("/api/servico/1", 200, R"({"Status":{"Codigo":0,"Descricao":"Credenciais gravadas"}})");
    // In each pair the password comes before the user name. The four values all differ, so two
    // arguments swapped on the way would show in the body checked below.
    EXPECT_EQ(Answer(*c, kVeiculo, "ICarrosServico1", {1, 1, "senha1", "usuario1", "senhaF", "usuarioF"}),
              "Credenciais gravadas");
    const auto pedidos = site_->Pedidos();
    // An assertion rather than an expectation, because the next line indexes the first request.
    ASSERT_EQ(pedidos.size(), 1u);
    const Json credenciais = Json::parse(pedidos[0].corpo).at("Credenciais");
    EXPECT_EQ(credenciais.at("Password"), "senha1");
    EXPECT_EQ(credenciais.at("Username"), "usuario1");
    EXPECT_EQ(credenciais.at("PasswordF"), "senhaF");
    EXPECT_EQ(credenciais.at("UsernameF"), "usuarioF");
    // Two sets of credentials travel in one request: the branch's come from the arguments and go
    // in the body, while the header is built from the environment.
    EXPECT_EQ(pedidos[0].autorizacao, kAutorizacao);
}

TEST_F(ICarrosServicosTest, ColoursAreLoadedWithTheDealersCredentials) {
    auto c = Sessao();
    site_->Responde("/api/servico/2", 200, R"({"Cores":[{"id":1,"nome":"Branco"},{"id":5,"nome":"Azul"}]})");
    // The call's own answer is not looked at. Its effect is read from the request the site
    // received and from the rows of ICA_COR.
    c->Call(kVeiculo, "ICarrosServico2", {1, 1});
    const auto pedidos = site_->Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].caminho, "/api/servico/2");
    EXPECT_EQ(pedidos[0].autorizacao, kAutorizacao);
    // The site's colours are written over the stored ones by id; the demo's
    // "Preto" (2), absent from the answer, stays.
    EXPECT_EQ(Valor(*c, "select list(ID || '=' || NOME, ',') from (select * from ICA_COR order by ID)"),
              "1=Branco,2=Preto,5=Azul");
}

TEST_F(ICarrosServicosTest, MakesOfTheThreeSegmentsInOrderAndAFailingFirstSegmentStopsTheRest) {
    auto c = Sessao();
    // The answer is set for the path, so the same one serves all three segments, and only the
    // bodies tell the requests apart.
    site_->Responde("/api/servico/5", 200, R"({"Marcas":[{"id":10,"nome":"Honda"}]})");
    c->Call(kVeiculo, "ICarrosServico5", {1, 1});
    auto pedidos = site_->Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    EXPECT_EQ(Json::parse(pedidos[0].corpo).at("Segmento"), "CARRO");
    EXPECT_EQ(Json::parse(pedidos[1].corpo).at("Segmento"), "CAMINHAO");
    EXPECT_EQ(Json::parse(pedidos[2].corpo).at("Segmento"), "MOTO");

    // Without this clearing the three requests of the first call would be counted again in the
    // check for a single one below.
    site_->Limpa();
    site_->Responde("/api/servico/5", 500, "falhou");
    try {
        c->Call(kVeiculo, "ICarrosServico5", {1, 1});
        // FAIL returns from the test, so a call that goes through ends here. Only ServerError is
        // caught; another exception type would fail the test as unexpected.
        FAIL() << "accepted";
    } catch (const dms::client::ServerError& e) {
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        // What follows the colon is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Erro ao processar serviço [Obtém Marcas]: ", 0), 0u) << e.what();
    }
    pedidos = site_->Pedidos();
    // The 500 on CARRO ends the loop: one request instead of three, and CAMINHAO and MOTO are not
    // asked for.
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(Json::parse(pedidos[0].corpo).at("Segmento"), "CARRO");
}

TEST_F(ICarrosServicosTest, AnAdIsPublishedAndCountedUnderItsPlan) {
    auto c = Sessao();
    // The number in Retorno does double duty: it is what the client gets as the result and the key
    // under which the ad is stored in ICA_ANUNCIO.
    site_->Responde("/api/servico/13", 200, R"({"Retorno":"900","Status":{"Codigo":0}})");
    const Json resposta = Answer(*c, kVeiculo, "ICarrosServico13",
                                 {1, 1, "95601", 4, 4, 2, 35000, 2021, 2020, 800, 31, 3, 85900.5, 80000.0, "ABC1D23",
                                  "Único dono", "5,7", true});
    EXPECT_EQ(resposta, "900");
    EXPECT_EQ(Valor(*c, "select VEICULO || '|' || PRIORIDADE || '|' || PLACA from ICA_ANUNCIO where ID = '900'"),
              "95601|3|ABC1D23");
    // SetUpTestSuite inserts the plan row without naming these two columns, so the 1 in each is
    // the count of this single ad. The ad's priority 3 selects the counter PRIORIDADE3_UTILIZADA.
    EXPECT_EQ(Valor(*c, "select PRIORIDADE3_UTILIZADA || '|' || RECURSO1_UTILIZADO from ICA_PLANO_REVENDA where "
                        "ID_DEALER = 7001 and ID_PLANO = 31"),
              "1|1");
    // Indexing with at throws when nothing was sent, so an empty list fails the test instead of
    // being read past its end.
    const Json corpo = Json::parse(site_->Pedidos().at(0).corpo);
    EXPECT_EQ(corpo.at("Anuncio").at("trimId"), 800);
    // No argument of the call holds 7001: it is looked up from ID_NO_ICARROS of the branch, as set
    // in SetUpTestSuite.
    EXPECT_EQ(corpo.at("DealerID"), 7001);
}

// A marketplace picture of megabytes travels to the site whole, its dump is
// written, and the server goes on serving other sessions.
TEST_F(ICarrosServicosTest, AMarketplacePictureOfMegabytesIsSentAndTheServerGoesOn) {
    std::string foto;
    foto.reserve(6 * 1024 * 1024);
    const std::string base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The text must differ from place to place, so that a lost or shifted piece shows. Since 7 and
    // 64 share no factor, each run of 64 holds every character once, and i / 64 moves the next run
    // by one: i = 0 gives A, i = 1 gives H, i = 64 gives B. The pattern repeats every 4,096
    // characters, so the size is compared as well.
    for (std::size_t i = 0; i < 6u * 1024u * 1024u; ++i) foto.push_back(base64[(i * 7 + i / 64) % 64]);
    site_->Responde("/api/servico/73", 200, R"({"Status":{"Codigo":0,"Descricao":"Ok"},"Retorno":"img-77"})");
    {
        // The inner block ends this session before the request is examined and before the second
        // session opens.
        auto c = Sessao();
        EXPECT_EQ(Answer(*c, kVeiculo, "ICarrosServico73", {1, 1, "mp-9", foto, "image/jpeg", 1}), "img-77");
    }
    const auto pedidos = site_->Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    const Json imagem = Json::parse(pedidos[0].corpo).at("Imagem");
    EXPECT_EQ(imagem.at("conteudo").get<std::string>().size(), foto.size());
    // Compared as a plain condition, because a failing EXPECT_EQ would print both texts of six
    // megabytes.
    EXPECT_TRUE(imagem.at("conteudo") == foto);
    // The name is put together from the picture's id "mp-9", the last argument 1 and the extension
    // that goes with image/jpeg.
    EXPECT_EQ(imagem.at("nome"), "mp-9_1.jpg");

    site_->Responde("/api/servico/2", 200, R"({"Cores":[{"id":77,"nome":"Grafite"}]})");
    // A fresh session makes an ordinary call after the large one. The new colour in the table
    // proves the call was carried through, not merely accepted.
    auto outra = Sessao();
    outra->Call(kVeiculo, "ICarrosServico2", {1, 1});
    EXPECT_EQ(Valor(*outra, "select NOME from ICA_COR where ID = 77"), "Grafite");
}

// The dealer's credentials never leave for a plain remote address: the call
// fails naming the setting, and nothing is sent.
TEST_F(ICarrosServicosTest, CredentialsAreRefusedForAPlainRemoteAddress) {
    // Copied into a string because the pointer getenv returns may no longer hold the old value
    // after setenv.
    const std::string local = std::getenv("DMS_ICARROS_URL");
    ::setenv("DMS_ICARROS_URL", "http://classificados.invalid/api/", 1);
    auto c = Sessao();
    std::string erro;
    try {
        // The .invalid domain is reserved and does not resolve, so an attempt to connect would
        // fail with some other text. Only the refusal itself can give the message expected below.
        c->Call(kVeiculo, "ICarrosServico2", {1, 1});
    } catch (const std::exception& e) {
        // The exception is only noted here, so that the address is put back before anything is
        // checked. If the call goes through, the text stays empty and the search below fails.
        erro = e.what();
    }
    ::setenv("DMS_ICARROS_URL", local.c_str(), 1);
    EXPECT_NE(erro.find("Erro ao processar serviço [Obtém Cores]: Serviço 2: Credenciais não enviadas: o endereço "
                        "http://classificados.invalid (configuração icarros_url) não usa HTTPS e não é local."),
              std::string::npos)
        << erro;
    EXPECT_TRUE(site_->Pedidos().empty());
}

// Fault mended: service 1 carries the dealer's site passwords in its body.
// With no HTTP Basic pair configured, a plain address that is not the
// loopback still reaches the site (0.0.0.0 connects to this machine, and
// only a loopback address counts as local), so a call without secrets is
// delivered there, while service 1 is refused naming the setting and the
// site receives nothing.
TEST_F(ICarrosServicosTest, TheSitePasswordsAreNotSentToAPlainRemoteAddress) {
    using dms::testing::VariavelDeAmbiente;
    const VariavelDeAmbiente url("DMS_ICARROS_URL", "http://0.0.0.0:" + std::to_string(site_->Porta()) + "/api/");
    // The pair has to be absent: with it set, the colours call itself would be refused for a plain
    // address, as in the test before, and could not show that the address is reachable.
    const VariavelDeAmbiente usuario("DMS_ICARROS_USER", std::nullopt);
    const VariavelDeAmbiente senha("DMS_ICARROS_PASSWORD", std::nullopt);
    auto c = Sessao();
    site_->Responde("/api/servico/2", 200, R"({"Cores":[]})");
    c->Call(kVeiculo, "ICarrosServico2", {1, 1});
    ASSERT_EQ(site_->Pedidos().size(), 1u) << "the address does not reach the site: the refusal below proves nothing";
    // With no pair configured the request goes out without an Authorization header at all.
    EXPECT_TRUE(site_->Pedidos()[0].autorizacao.empty());

    // Drops the colours request, so that the empty list at the end speaks of service 1 alone.
    site_->Limpa();
    std::string erro;
    try {
        c->Call(kVeiculo, "ICarrosServico1", {1, 1, "senha1", "usuario1", "senhaF", "usuarioF"});
    } catch (const std::exception& e) {
        erro = e.what();
    }
    EXPECT_NE(erro.find("Erro ao processar serviço [Envia Credenciais]: Serviço 1: Credenciais não enviadas: o "
                        "endereço http://0.0.0.0 (configuração icarros_url) não usa HTTPS e não é local."),
              std::string::npos)
        << erro;
    // The refusal goes back to the client, so its text must not repeat the password it was given.
    EXPECT_EQ(erro.find("senha1"), std::string::npos);
    EXPECT_TRUE(site_->Pedidos().empty());
}

}  // namespace
