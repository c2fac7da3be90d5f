// A small HTTP server on loopback for the tests of outside services: it
// records each request (method, path, Authorization header, every header,
// body) and answers with the next queued answer, else with the answer that
// the checker set for its path gives for the request, else with the status
// and body set for its path, or else with the ones set for every path,
// optionally after a pause. A failure while serving (a checker that throws,
// a malformed request) fails the running test and answers 500; it never ends
// the test program.
#pragma once

#include <atomic>
#include <cctype>
#include <functional>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dms/testing/falha_servidor_local.h"

namespace dms::testing {

class ServidorHttpLocal {
public:
    struct Pedido {
        std::string metodo;
        std::string caminho;
        std::string autorizacao;
        std::string corpo;
        // Every header line by its lower-cased name; the values of a name
        // sent more than once joined by ", ".
        std::map<std::string, std::string> cabecalhos;

        // The value of a header (any case of its name); empty when absent.
        std::string Cabecalho(std::string nome) const {
            for (char& c : nome) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const auto it = cabecalhos.find(nome);
            return it == cabecalhos.end() ? std::string() : it->second;
        }
    };

    explicit ServidorHttpLocal(std::string corpo = "{}") : corpo_(std::move(corpo)) {
        escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (escuta_ < 0) throw std::runtime_error("socket");
        sockaddr_in endereco{};
        endereco.sin_family = AF_INET;
        endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        endereco.sin_port = 0;
        if (::bind(escuta_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 || ::listen(escuta_, 16) != 0)
            throw std::runtime_error("bind/listen");
        socklen_t tamanho = sizeof endereco;
        ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&endereco), &tamanho);
        porta_ = ntohs(endereco.sin_port);
        laco_ = std::thread([this] { Laco(); });
    }
    ~ServidorHttpLocal() {
        ::shutdown(escuta_, SHUT_RDWR);
        ::close(escuta_);
        laco_.join();
    }
    ServidorHttpLocal(const ServidorHttpLocal&) = delete;
    ServidorHttpLocal& operator=(const ServidorHttpLocal&) = delete;

    int Porta() const { return porta_; }
    void Responde(int status, std::string corpo, int atrasoMs = 0) {
        std::lock_guard trava(trava_);
        status_ = status;
        corpo_ = std::move(corpo);
        atrasoMs_ = atrasoMs;
    }
    // The answer to the requests of one path.
    void Responde(const std::string& caminho, int status, std::string corpo) {
        std::lock_guard trava(trava_);
        porCaminho_[caminho] = {status, std::move(corpo)};
    }
    // A status and body.
    using Resposta = std::pair<int, std::string>;
    // The answer to the requests of one path worked out from each request
    // (a checker that looks at what was sent); runs on the server's thread.
    void Verifica(const std::string& caminho, std::function<Resposta(const Pedido&)> verificador) {
        std::lock_guard trava(trava_);
        verificadores_[caminho] = std::move(verificador);
    }
    // An answer for the next request of any path, after those queued before.
    void EnfileiraResposta(int status, std::string corpo) {
        std::lock_guard trava(trava_);
        fila_.push_back({status, std::move(corpo)});
    }
    std::vector<Pedido> Pedidos() {
        std::lock_guard trava(trava_);
        return pedidos_;
    }
    // Forgets the requests, the queued answers and the answers set per path.
    void Limpa() {
        std::lock_guard trava(trava_);
        pedidos_.clear();
        porCaminho_.clear();
        verificadores_.clear();
        fila_.clear();
    }

private:
    void Laco() {
        for (;;) {
            const int cliente = ::accept(escuta_, nullptr, nullptr);
            if (cliente < 0) return;
            try {
                Atende(cliente);
            } catch (const std::exception& e) {
                FalhaServidorLocal("O servidor HTTP local", e.what());
                static constexpr char kFalha[] =
                    "HTTP/1.1 500 Falha\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                (void)::send(cliente, kFalha, sizeof kFalha - 1, MSG_NOSIGNAL);
            }
            ::close(cliente);
        }
    }

    static std::map<std::string, std::string> TodosCabecalhos(const std::string& cabecalhos) {
        std::map<std::string, std::string> todos;
        std::size_t pos = cabecalhos.find("\r\n");  // after the request line
        while (pos != std::string::npos && pos + 2 < cabecalhos.size()) {
            pos += 2;
            const std::size_t fim = cabecalhos.find("\r\n", pos);
            const std::string linha = cabecalhos.substr(pos, fim - pos);
            const std::size_t doisPontos = linha.find(':');
            if (doisPontos != std::string::npos) {
                std::string chave = linha.substr(0, doisPontos);
                for (char& c : chave) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::size_t inicio = doisPontos + 1;
                while (inicio < linha.size() && linha[inicio] == ' ') ++inicio;
                std::string& valor = todos[chave];
                valor += (valor.empty() ? "" : ", ") + linha.substr(inicio);
            }
            pos = fim;
        }
        return todos;
    }

    void Atende(int cliente) {
        std::string dados;
        char buffer[4096];
        std::size_t fimCabecalhos = std::string::npos;
        while ((fimCabecalhos = dados.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(cliente, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            dados.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string cabecalhos = dados.substr(0, fimCabecalhos + 2);
        Pedido pedido;
        pedido.cabecalhos = TodosCabecalhos(cabecalhos);
        const std::size_t tamanho = std::stoul("0" + pedido.Cabecalho("content-length"));
        std::string corpo = dados.substr(fimCabecalhos + 4);
        while (corpo.size() < tamanho) {
            const ssize_t n = ::recv(cliente, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            corpo.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string primeira = cabecalhos.substr(0, cabecalhos.find("\r\n"));
        pedido.metodo = primeira.substr(0, primeira.find(' '));
        const std::size_t inicioCaminho = primeira.find(' ') + 1;
        pedido.caminho = primeira.substr(inicioCaminho, primeira.find(' ', inicioCaminho) - inicioCaminho);
        pedido.autorizacao = pedido.Cabecalho("authorization");
        pedido.corpo = corpo;
        int status = 0;
        std::string resposta;
        int atraso = 0;
        std::function<Resposta(const Pedido&)> verificador;
        {
            std::lock_guard trava(trava_);
            pedidos_.push_back(pedido);
            status = status_;
            resposta = corpo_;
            atraso = atrasoMs_;
            if (!fila_.empty()) {
                status = fila_.front().first;
                resposta = std::move(fila_.front().second);
                fila_.erase(fila_.begin());
            } else if (auto v = verificadores_.find(pedido.caminho); v != verificadores_.end()) {
                verificador = v->second;
            } else if (auto it = porCaminho_.find(pedido.caminho); it != porCaminho_.end()) {
                status = it->second.first;
                resposta = it->second.second;
            }
        }
        if (verificador) std::tie(status, resposta) = verificador(pedido);
        if (atraso > 0) std::this_thread::sleep_for(std::chrono::milliseconds(atraso));
        const std::string texto =
            "HTTP/1.1 " + std::to_string(status) +
            " Resposta\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(resposta.size()) +
            "\r\nConnection: close\r\n\r\n" + resposta;
        (void)::send(cliente, texto.data(), texto.size(), MSG_NOSIGNAL);
    }

    int escuta_ = -1;
    int porta_ = 0;
    std::thread laco_;
    std::mutex trava_;
    std::vector<Pedido> pedidos_;
    int status_ = 200;
    std::string corpo_;
    int atrasoMs_ = 0;
    std::map<std::string, std::pair<int, std::string>> porCaminho_;
    std::map<std::string, std::function<Resposta(const Pedido&)>> verificadores_;
    std::vector<std::pair<int, std::string>> fila_;
};

}  // namespace dms::testing
