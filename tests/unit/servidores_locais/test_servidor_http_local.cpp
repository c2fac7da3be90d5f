// A failure on the local HTTP server's own thread fails the running test and
// answers 500; the server goes on serving and the program goes on running.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dms/testing/servidor_http_local.h"

namespace {

using dms::testing::ServidorHttpLocal;

// The status line of the answer to one request (empty when none came).
std::string Pede(int porta, const std::string& caminho) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    endereco.sin_port = htons(static_cast<uint16_t>(porta));
    std::string resposta;
    if (::connect(s, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0) {
        const std::string pedido = "GET " + caminho + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
        (void)::send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL);
        char buffer[1024];
        ssize_t n;
        while ((n = ::recv(s, buffer, sizeof buffer, 0)) > 0) resposta.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(s);
    return resposta.substr(0, resposta.find("\r\n"));
}

TEST(ServidorHttpLocal, AThrowingCheckerFailsTheTestAndTheServerGoesOn) {
    ServidorHttpLocal servidor;
    servidor.Verifica("/quebra", [](const ServidorHttpLocal::Pedido&) -> ServidorHttpLocal::Resposta {
        throw std::runtime_error("verificador quebrado");
    });
    servidor.Responde("/ok", 200, "{}");
    std::string status;
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(status = Pede(servidor.Porta(), "/quebra"), "verificador quebrado");
    EXPECT_EQ(status, "HTTP/1.1 500 Falha");
    EXPECT_EQ(Pede(servidor.Porta(), "/ok"), "HTTP/1.1 200 Resposta");
    EXPECT_EQ(servidor.Pedidos().size(), 2u);
}

}  // namespace
