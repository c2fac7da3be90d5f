// The SAT/MFE sale start, the MFE reconciliation and the background check of
// the branch certificates, over the wire against a local integrator.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <unistd.h>

#include "dms/fabrica_zumaro_server_service.h"
#include "dms/server_interface.h"
#include "dms/testing/servidor_http_local.h"
#include "kdt/cipher.h"
#include "nfe_suite.h"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using dms::testing::kAplicacao;
using dms::testing::kFG;
using dms::testing::ServidorHttpLocal;

// The same key goes into ConciliarCFeMFE and must come back unchanged in the query string the
// integrator receives. Its digits 7 to 20, 11222333000181, are the CNPJ the sale start test
// expects from the session.
const std::string kChaveSat = "35250311222333000181590010000001251000001250";
// SetUp puts this one in the environment as the fallback, while kGuidPos travels as a call
// argument; the two must differ so that the body received shows which was sent.
const std::string kGuidPadrao = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kGuidPos = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const Json kCallback = {{"$callback", "cbPfMensagem"}};
constexpr int kOperacao = 9530;

// A PKCS#12 file with a self-signed certificate valid from now until now +
// validadeSegundos (negative: already expired).
void GeraPfx(const fs::path& arquivo, const std::string& senha, const std::string& titular, long validadeSegundos) {
    // The ASSERT checks need a void function, and a failed one leaves just this function: the test
    // that called it runs on, with the failure recorded.
    EVP_PKEY* chave = EVP_RSA_gen(2048);
    ASSERT_NE(chave, nullptr);
    X509* cert = X509_new();
    // X.509 versions are stored counting from zero, so 2 means a v3 certificate.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 53);
    // The start must lie before the end. For validadeSegundos = -259200 (3 days ago) it becomes
    // -345600, so the certificate was valid from 4 to 3 days ago; otherwise it starts a minute
    // back and is already in force when read.
    X509_gmtime_adj(X509_getm_notBefore(cert), validadeSegundos < 0 ? validadeSegundos - 86400 : -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), validadeSegundos);
    X509_NAME* nome = X509_get_subject_name(cert);
    // Length -1 makes OpenSSL measure the string, location -1 appends the entry, and set 0 gives
    // it a name component of its own.
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(titular.c_str()), -1,
                               -1, 0);
    // Issuer equal to subject makes it self-signed. The name is copied here, so the CN has to be
    // in place already or the issuer would stay empty.
    X509_set_issuer_name(cert, nome);
    X509_set_pubkey(cert, chave);
    // Signing comes last because the signature covers every field set above. The return value is
    // the signature length, 0 on failure.
    ASSERT_GT(X509_sign(cert, chave, EVP_sha256()), 0);
    // No extra chain is added, and the zeros select the library's default algorithms and iteration
    // counts.
    PKCS12* p12 = PKCS12_create(senha.c_str(), "teste", chave, cert, nullptr, 0, 0, 0, 0, 0);
    ASSERT_NE(p12, nullptr);
    std::FILE* f = std::fopen(arquivo.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    i2d_PKCS12_fp(f, p12);
    std::fclose(f);
    // PKCS12_create took no ownership of the key or the certificate, so each of the three objects
    // is released on its own.
    PKCS12_free(p12);
    X509_free(cert);
    EVP_PKEY_free(chave);
}

// Runs the real server calls against an HTTP server owned by the fixture. GoogleTest builds a new
// fixture object for each test, so each test starts with its own integrator, port and default
// answer.
class SatMfeTest : public dms::testing::NfeSuite {
protected:
    void SetUp() override {
        NfeSuite::SetUp();
        ::setenv("DMS_CHAVE_REQUISICAO_PADRAO_SAT", kGuidPadrao.c_str(), 1);
        // The port changes from test to test, so the server has to be told the address again
        // before any call that reaches the integrator.
        c->Call(kAplicacao, "SetUrlQexClient", {Url()});
        // Condicao inserts with fixed keys, so rows of this operation left by an earlier test have
        // to go first.
        Dml("delete from FAT_OPERACAO_CONDICAO where OPERACAO = " + std::to_string(kOperacao));
    }
    void TearDown() override {
        ::unsetenv("DMS_CHAVE_REQUISICAO_PADRAO_SAT");
        ::unsetenv("DMS_DIAS_AVISO_CERTIFICADO");
        // The environment outlives the fixture, so both variables are cleared before this,
        // including the one a single test sets; a test that stops halfway then leaves nothing for
        // the next.
        NfeSuite::TearDown();
    }
    // The trailing slash matters to the expected paths: "/" for the sale start and
    // "/Integrador/..." for the reconciliation.
    std::string Url() { return "http://127.0.0.1:" + std::to_string(integrador.Porta()) + "/"; }

    // A payment condition of the test operation with its SAT ids (-1: null).
    void Condicao(int condicao, int referencia, int pagamento, int fila, int retorno) {
        // Turns a negative id into the SQL word null: Condicao(3, 4413, -1, -1, -1) stores the
        // reference and leaves the other three ids empty.
        const auto v = [](int n) { return n < 0 ? std::string("null") : std::to_string(n); };
        Dml("insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, "
            "ID_REFERENCIA_CLIENT_SAT, ID_PAGAMENTO_SEFAZ_SAT, ID_FILA_SEFAZ_SAT, ID_RETORNO_SEFAZ_SAT) values (1, "
            "1, " +
            std::to_string(kOperacao) + ", " + std::to_string(condicao) + ", 1, " + v(referencia) + ", " +
            v(pagamento) + ", " + v(fila) + ", " + v(retorno) + ")");
    }
    // "pagamento/fila/retorno@versão" of a condition: the ids and the
    // record version, which an update changes even when it writes the same
    // values.
    std::string Ids(int condicao) {
        // In SQL a null operand makes the whole concatenation null, hence the coalesce to -1.
        // RDB$RECORD_VERSION is Firebird's number of the transaction that wrote the row, so
        // condition 1 reads as "880/15/77@" plus that number.
        return SqlText(
                   *c,
                   "select coalesce(ID_PAGAMENTO_SEFAZ_SAT, -1) || '/' || coalesce(ID_FILA_SEFAZ_SAT, -1) || '/' || "
                   "coalesce(ID_RETORNO_SEFAZ_SAT, -1) || '@' || RDB$RECORD_VERSION from FAT_OPERACAO_CONDICAO "
                   "where EMPRESA = 1 and REVENDA = 1 and OPERACAO = " +
                       std::to_string(kOperacao) + " and CONDICAO = " + std::to_string(condicao))
            .get<std::string>();
    }
    // For comparing values after an expected update, whose new version can't be known beforehand.
    // Text without "@" comes back whole, since find then gives npos.
    static std::string SemVersao(const std::string& ids) { return ids.substr(0, ids.find('@')); }

    // ConciliarCFeMFE with the integrator answering resposta; the result and
    // the callback messages.
    bool Concilia(const std::string& resposta, std::vector<std::string>& mensagens, int status = 200) {
        // The answer is set before the call because the request goes out while the call runs. It
        // replaces the fixture's default answer, which has the sale start's shape.
        integrador.Responde(status, resposta);
        const auto r = c->Call(kFG, "ConciliarCFeMFE", {1, 1, kOperacao, kChaveSat, kCallback},
                               [&](const std::string&, const Json& v) {
                                   // Messages are appended and the vector is not cleared here, so
                                   // a caller that counts them must pass an empty one.
                                   mensagens.push_back(v.get<std::string>());
                                   return Json(true);
                               });
        return r.result.get<bool>();
    }

    // Served until a test calls Responde. The sale start test expects these two ids in its output
    // parameters.
    ServidorHttpLocal integrador{R"({"IdPagamento":"880","IdReferenciaClient":"4411"})"};
};

TEST_F(SatMfeTest, SaleStartSendsTheConfiguredKeyOrThePosKeyWithTheSessionsCnpj) {
    struct Caso {
        std::string guidPos;
        std::string chaveEnviada;
    };
    // An empty POS key falls back to the configured one, and a given key wins over it even though
    // the fallback is set in both cases.
    for (const Caso& caso : {Caso{"", kGuidPadrao}, Caso{kGuidPos, kGuidPos}}) {
        SCOPED_TRACE(caso.chaveEnviada);
        // Drops the first case's request so that the count of one below holds in the second case
        // too; the default answer stays in force.
        integrador.Limpa();
        const auto r = c->Call(kFG, "IniciaVendaSatQex",
                               {1, 1, "EST-01", "POS-778", "99888777000166", 12.5, 30.25, "", "", caso.guidPos});
        EXPECT_TRUE(r.result.get<bool>());
        // Zero-based positions 7 and 8 are the two empty strings passed in: the first receives
        // IdReferenciaClient, the second IdPagamento, the reverse of their order in the answer.
        EXPECT_EQ(r.params[7], "4411");
        EXPECT_EQ(r.params[8], "880");
        const auto pedidos = integrador.Pedidos();
        ASSERT_EQ(pedidos.size(), 1u);
        EXPECT_EQ(pedidos[0].metodo, "POST");
        EXPECT_EQ(pedidos[0].caminho, "/");
        const Json corpo = Json::parse(pedidos[0].corpo);
        EXPECT_EQ(corpo["ChaveRequisicao"], caso.chaveEnviada);
        EXPECT_EQ(corpo["Estabelecimento"], "EST-01");
        EXPECT_EQ(corpo["SerialPOS"], "POS-778");
        EXPECT_EQ(corpo["Cnpj"], "11222333000181");  // the session's, not the argument
        EXPECT_DOUBLE_EQ(corpo["IcmsBase"].get<double>(), 12.5);
        EXPECT_DOUBLE_EQ(corpo["ValorTotalVenda"].get<double>(), 30.25);
        // The flags travel as the text "false", not as JSON booleans, and a real false would fail
        // these comparisons.
        EXPECT_EQ(corpo["HabilitarMultiplosPagamentos"], "false");
        EXPECT_EQ(corpo["HabilitarControleAntiFraude"], "false");
        EXPECT_EQ(corpo["CodigoMoeda"], "BRL");
        EXPECT_EQ(corpo["EmitirCupomNFCE"], "false");
        EXPECT_EQ(corpo["OrigemPagamento"], "false");
    }
}

TEST_F(SatMfeTest, SaleStartRefusedByTheIntegratorAnswersTrueWithEmptyIds) {
    integrador.Responde(500, "indisponível");
    const auto r = c->Call(kFG, "IniciaVendaSatQex", {1, 1, "EST-01", "POS-778", "", 1.0, 2.0, "x", "y", kGuidPos});
    EXPECT_TRUE(r.result.get<bool>());
    // The call passed "x" and "y" here, so empty strings prove that the outputs were overwritten
    // and not just left alone.
    EXPECT_EQ(r.params[7], "");
    EXPECT_EQ(r.params[8], "");
}

TEST_F(SatMfeTest, SaleStartWithoutAnyKeySendsNothingAndSaysWhichSettingIsMissing) {
    ::unsetenv("DMS_CHAVE_REQUISICAO_PADRAO_SAT");
    try {
        c->Call(kFG, "IniciaVendaSatQex", {1, 1, "EST-01", "POS-778", "", 1.0, 2.0, "", "", ""});
        FAIL() << "a sale start without a key must fail";
    } catch (const std::exception& e) {
        // The client receives the server's error as an exception, and its text has to name the
        // setting for the user to know what to fill in.
        EXPECT_NE(std::string(e.what()).find("chave_requisicao_padrao_sat"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(integrador.Pedidos().empty());
}

TEST_F(SatMfeTest, ReconciliationWritesOnlyTheIdsThatDiffer) {
    Condicao(1, 4411, 880, 15, 77);  // every id matches
    Condicao(2, 4412, 881, 16, 70);  // only the return id differs
    Condicao(3, 4413, -1, -1, -1);   // nothing stored yet
    Condicao(4, 9999, 1, 2, 3);      // another reference: not in the answer
    const std::string antes1 = Ids(1), antes4 = Ids(4);
    std::vector<std::string> mensagens;
    // The ids come both as JSON numbers and as strings, in the references as well, and both forms
    // have to match and be stored. Condition 4's reference 9999 is left out on purpose, so its row
    // must keep its version.
    EXPECT_TRUE(Concilia(R"({"Itens":[
        {"IdReferenciaClient":4411,"IdPagamento":880,"IdFila":15,"IdRetorno":"77"},
        {"IdReferenciaClient":4412,"IdPagamento":881,"IdFila":16,"IdRetorno":"78"},
        {"IdReferenciaClient":"4413","IdPagamento":"882","IdFila":17,"IdRetorno":"79"}]})",
                         mensagens));
    EXPECT_TRUE(mensagens.empty());
    EXPECT_EQ(Ids(1), antes1);  // no update ran: same record version
    // Just the return id changed, 70 to 78; the version is cut off because this row is expected to
    // have been rewritten.
    EXPECT_EQ(SemVersao(Ids(2)), "881/16/78");
    EXPECT_EQ(SemVersao(Ids(3)), "882/17/79");
    EXPECT_EQ(Ids(4), antes4);

    const auto pedidos = integrador.Pedidos();
    // One request by the sale's access key serves all four conditions; there is no request per
    // condition.
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].metodo, "GET");
    EXPECT_EQ(pedidos[0].caminho, "/Integrador/GetRetornoConciliacaoByChaveNota?chaveAcesso=" + kChaveSat);
}

TEST_F(SatMfeTest, ReconciliationWithoutItemsChangesNothing) {
    Condicao(1, 4411, 1, 2, 3);
    const std::string antes = Ids(1);
    std::vector<std::string> mensagens;
    EXPECT_TRUE(Concilia(R"({"Itens":[]})", mensagens));
    EXPECT_TRUE(mensagens.empty());
    // Compared with its version, so an update that wrote the same 1/2/3 again would fail too.
    EXPECT_EQ(Ids(1), antes);
}

TEST_F(SatMfeTest, ReconciliationOfABadAnswerTellsTheClientAndAnswersFalse) {
    struct Caso {
        const char* nome;
        std::string resposta;
        int status;
    };
    const std::vector<Caso> casos{
        {"not JSON", "<html>erro</html>", 200},
        {"no item list", R"({"Mensagem":"ok"})", 200},
        {"empty answer", "", 200},
        {"integrator down", "falha", 500},
        {"return id not a number",
         R"({"Itens":[{"IdReferenciaClient":4411,"IdPagamento":1,"IdFila":2,"IdRetorno":"x"}]})", 200},
    };
    // One row serves all the cases and is checked once after the loop. The last case names its
    // reference 4411 and repeats the stored 1 and 2, so only the unreadable return id stands
    // between it and a match.
    Condicao(1, 4411, 1, 2, 3);
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::vector<std::string> mensagens;
        EXPECT_FALSE(Concilia(caso.resposta, mensagens, caso.status));
        ASSERT_EQ(mensagens.size(), 1u);
        EXPECT_TRUE(mensagens[0].starts_with("mtError#$#Erro ao conciliar o MFE\n")) << mensagens[0];
        // The fixed heading alone is not enough: some detail of the cause has to follow the line
        // break.
        EXPECT_GT(mensagens[0].size(), std::string("mtError#$#Erro ao conciliar o MFE\n").size());
    }
    EXPECT_EQ(SemVersao(Ids(1)), "1/2/3");
}

// The check reports through the server log, not through its result, so these tests register
// certificate files on the branches, start the check and then search the log by holder name.
class CertificadosTest : public SatMfeTest {
protected:
    void SetUp() override {
        SatMfeTest::SetUp();
        // The process id keeps test programs running at the same time out of each other's folder.
        pasta = fs::temp_directory_path() / ("dms-cert53-" + std::to_string(::getpid()));
        fs::create_directories(pasta);
    }
    void TearDown() override {
        // The branches are cleared while the session still exists, and before the files go, so
        // that no row is left pointing at a deleted file. The update covers both branches of the
        // company.
        Dml("update GER_REVENDA set PATH_CERTIFICADO = null, PASSWORD_CERTIFICADO = null where EMPRESA = 1");
        std::error_code erro;
        // The overload with an error code does not throw on a failed removal, so the base TearDown
        // below still runs.
        fs::remove_all(pasta, erro);
        SatMfeTest::TearDown();
    }
    // A branch's certificate file, valid for that many seconds from now.
    void Certificado(int revenda, const std::string& titular, long validade, const std::string& senha = "s3nh@") {
        // The holder's name is also the file name, which lets a test find the log line of a file
        // that could not be opened, where the path is all there is to search for.
        const fs::path arquivo = pasta / (titular + ".pfx");
        GeraPfx(arquivo, senha, titular, validade);
        // The file is protected with the plain password while the column holds its Cript form, so
        // the check has to undo Cript before it can open the file.
        Dml("update GER_REVENDA set PATH_CERTIFICADO = '" + arquivo.string() + "', PASSWORD_CERTIFICADO = '" +
            kdt::Cript(senha) + "' where EMPRESA = 1 and REVENDA = " + std::to_string(revenda));
    }
    // Changes the stored password and leaves the file alone. It has to follow Certificado, which
    // writes the matching password.
    void SenhaErrada(int revenda) {
        Dml("update GER_REVENDA set PASSWORD_CERTIFICADO = '" + kdt::Cript("outra") +
            "' where EMPRESA = 1 and REVENDA = " + std::to_string(revenda));
    }
    // The server log's lines holding texto, waiting up to 30 s for count of them.
    static std::vector<std::string> LinhasDoLog(const std::string& texto, std::size_t count) {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<std::string> linhas;
        do {
            // Each pass reads the whole log again, so the lines of the previous pass must go or
            // they would be counted twice.
            linhas.clear();
            std::ifstream log(Server().ServerInterface().Log().Path());
            for (std::string linha; std::getline(log, linha);)
                if (linha.find(texto) != std::string::npos) linhas.push_back(linha);
            // With a count of 0 this holds on the first pass, so the log is read once without
            // waiting; the tests use that to check that a line is absent.
            if (linhas.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < limite);
        // After the time limit this may hold fewer lines than asked for, so callers check the size
        // before they index it.
        return linhas;
    }
    static std::string Data(long segundos) {
        const std::time_t t = std::time(nullptr) + segundos;
        std::tm tm{};
        gmtime_r(&t, &tm);
        char texto[16];
        // The day is taken in UTC, as certificate dates are. The 10 characters and the terminator
        // fit in the 16 bytes.
        std::strftime(texto, sizeof texto, "%d/%m/%Y", &tm);
        return texto;
    }

    fs::path pasta;
};

TEST_F(CertificadosTest, CheckLogsTheCertificateExpiringIn10DaysWhileTheSessionGoesOn) {
    constexpr long kDia = 86400;
    Certificado(1, "Revenda Dez Dias", 10 * kDia);
    Certificado(2, "Revenda Um Ano", 400 * kDia);
    // Answers null at once; what the check found can be read in the log alone.
    const auto r = c->Call(kFG, "VerificaCertificados");
    EXPECT_TRUE(r.result.is_null());
    // The session's own calls go on while the check runs on its own connection.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(SqlText(*c, "select count(*) from GER_REVENDA where EMPRESA = 1"), "2");
    std::vector<std::string> mensagens;
    Condicao(1, 4411, 1, 2, 3);
    EXPECT_TRUE(Concilia(R"({"Itens":[]})", mensagens));

    // Waits for the background check. A little under 10 full days remain when it runs, and the
    // line is still expected to say 10.
    const auto linhas = LinhasDoLog("Revenda Dez Dias", 1);
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_NE(linhas[0].find("Certificado digital da empresa 1 revenda 1"), std::string::npos) << linhas[0];
    EXPECT_NE(linhas[0].find("vence em " + Data(10 * kDia) + " (10 dias)."), std::string::npos) << linhas[0];
    EXPECT_EQ(linhas[0].find("s3nh@"), std::string::npos);
    EXPECT_TRUE(LinhasDoLog("Revenda Um Ano", 0).empty());
}

TEST_F(CertificadosTest, CheckLogsExpiredAndUnreadableCertificatesAndHonoursTheWarningDays) {
    constexpr long kDia = 86400;
    ::setenv("DMS_DIAS_AVISO_CERTIFICADO", "5", 1);
    Certificado(1, "Revenda Vencida", -3 * kDia);
    // This certificate would fall inside the 5-day warning, but the wrong password set next keeps
    // its dates from being read, so a different log line is expected.
    Certificado(2, "Revenda Senha Trocada", 2 * kDia);
    SenhaErrada(2);
    c->Call(kFG, "VerificaCertificados");
    const auto vencida = LinhasDoLog("Revenda Vencida", 1);
    ASSERT_EQ(vencida.size(), 1u);
    EXPECT_NE(vencida[0].find("vencido em " + Data(-3 * kDia) + "."), std::string::npos) << vencida[0];
    const auto ilegivel = LinhasDoLog("Revenda Senha Trocada.pfx] não pôde ser lido", 1);
    EXPECT_EQ(ilegivel.size(), 1u);

    // 10 days left is outside a 5-day warning.
    Certificado(1, "Revenda Fora do Aviso", 10 * kDia);
    Certificado(2, "Revenda Dentro do Aviso", 4 * kDia);
    c->Call(kFG, "VerificaCertificados");
    // The log still holds the lines of the first check, so the second one uses new holder names to
    // tell its lines apart.
    ASSERT_EQ(LinhasDoLog("Revenda Dentro do Aviso", 1).size(), 1u);
    EXPECT_TRUE(LinhasDoLog("Revenda Fora do Aviso", 0).empty());
}

}  // namespace
