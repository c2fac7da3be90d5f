// Credentials over the HTTP client: sent over HTTPS or to the loopback only,
// refused for any other address before a connection is tried, with the
// setting named. Remote hosts are under the reserved ".invalid" domain, so
// that nothing could be reached even if the refusal were missing.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/net/http_client.h"
#include "dms/testing/servidor_http_local.h"

namespace {

using dms::net::HttpOptions;

template <class F>
std::string Erro(F&& chamada) {
    try {
        chamada();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST(HttpCredenciais, OnlyHttpsOrTheLoopbackMayReceiveCredentials) {
    struct Caso {
        const char* url;
        bool aceito;
    };
    const std::vector<Caso> casos{
        {"https://nfse.prefeitura.invalid/cancela", true},
        {"HTTPS://Gateway.Invalid:8443/sms", true},
        {"http://127.0.0.1:8080/api", true},
        {"http://127.10.20.30/", true},
        {"http://localhost:9000/x", true},
        {"http://LocalHost/x", true},
        {"http://[::1]:8080/x", true},
        {"http://128.0.0.1/", false},
        {"http://10.0.0.5:8080/api", false},
        {"http://192.168.0.10/", false},
        {"http://[::2]/", false},
        {"http://[::ffff:10.0.0.1]/", false},
        {"http://localhost.classificados.invalid/", false},
        {"http://127.0.0.1.classificados.invalid/", false},
        {"ftp://arquivos.invalid/", false},
        {"nfse.prefeitura.invalid/cancela", false},  // no scheme: not understood as HTTPS
        {"", false},
    };
    for (const Caso& caso : casos) {
        const std::string erro = Erro([&] { dms::net::RequireSafeAddressForCredentials(caso.url, "URL_TESTE"); });
        if (caso.aceito)
            EXPECT_EQ(erro, "(no failure)") << caso.url;
        else
            EXPECT_NE(erro.find("URL_TESTE"), std::string::npos) << caso.url << ": " << erro;
    }
}

TEST(HttpCredenciais, EveryKindOfCredentialIsRefusedForAPlainRemoteAddressWithTheSettingNamed) {
    HttpOptions opcoes;
    opcoes.AddressSetting = "NFE_SERVICO_URL_CANCEL";
    opcoes.ConnectTimeoutMs = 2000;
    opcoes.TimeoutMs = 2000;
    const std::string esperado =
        "Credenciais não enviadas: o endereço http://nfse.prefeitura.invalid (configuração NFE_SERVICO_URL_CANCEL) "
        "não usa HTTPS e não é local. Configure NFE_SERVICO_URL_CANCEL com https://.";
    const std::string url = "http://nfse.prefeitura.invalid/cancela";
    EXPECT_EQ(Erro([&] { dms::net::Send("POST", url, "<x/>", "application/xml", opcoes, "prefeitura", "s3gr3do"); }),
              esperado);
    EXPECT_EQ(Erro([&] {
                  dms::net::Send("GET", url, "", "", opcoes, "", "", {"authorization: Bearer abc.def"});
              }),
              esperado);
    // Credentials inside the address: refused, and never repeated in the text.
    const std::string comSenha = "http://prefeitura:s3gr3do@nfse.prefeitura.invalid/cancela";
    for (const std::string& erro : {Erro([&] { dms::net::Send("GET", comSenha, "", "", opcoes); }),
                                    Erro([&] { dms::net::PostJson(comSenha, "{}", opcoes); })}) {
        EXPECT_EQ(erro, esperado);
        EXPECT_EQ(erro.find("s3gr3do"), std::string::npos);
    }
    // Without a setting the address alone is named.
    EXPECT_EQ(Erro([&] { dms::net::Send("GET", url, "", "", {}, "prefeitura", "s3gr3do"); }),
              "Credenciais não enviadas: o endereço http://nfse.prefeitura.invalid não usa HTTPS e não é local. "
              "Configure um endereço com https://.");
}

TEST(HttpCredenciais, TheLoopbackReceivesTheCredentialsAndARequestWithoutThemIsSent) {
    dms::testing::ServidorHttpLocal servidor(R"({"ok":true})");
    const std::string base = "http://127.0.0.1:" + std::to_string(servidor.Porta());
    HttpOptions opcoes;
    opcoes.AddressSetting = "URL_TESTE";
    EXPECT_EQ(dms::net::Send("POST", base + "/a", "{}", "application/json", opcoes, "usuario", "senha").Body,
              R"({"ok":true})");
    EXPECT_EQ(dms::net::PostJson(base + "/b", "{}", opcoes).Body, R"({"ok":true})");
    const auto pedidos = servidor.Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].autorizacao, "Basic dXN1YXJpbzpzZW5oYQ==");  // usuario:senha
    EXPECT_EQ(pedidos[1].autorizacao, "");
}

}  // namespace
