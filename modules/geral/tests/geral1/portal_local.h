// A small HTTP relay on loopback standing in for the classified-ads portal:
// it records each request (path and body) and answers each path with the
// status and body set for it (200 and "{}" otherwise).
#pragma once

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The constructor opens the listening socket and starts one thread that serves connections one
// after another, so a client that keeps its connection open holds up the next one. That thread and
// the test's own thread share the request list and the reply table, both guarded by trava_. A
// reply has to be set before its request arrives, because it is looked up at the moment the
// request is recorded.
class PortalLocal {
public:
    struct Pedido {
        std::string caminho;
        std::string corpo;
    };

    PortalLocal() {
        escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (escuta_ < 0) throw std::runtime_error("socket");
        sockaddr_in endereco{};
        endereco.sin_family = AF_INET;
        endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(escuta_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 || ::listen(escuta_, 16) != 0)
            throw std::runtime_error("bind/listen");
        // The port was left at 0 in the zeroed address, so the system picked a free one and
        // getsockname has to tell which. Reading it before the thread starts lets Porta() do
        // without the lock.
        socklen_t tamanho = sizeof endereco;
        ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&endereco), &tamanho);
        porta_ = ntohs(endereco.sin_port);
        laco_ = std::thread([this] { Laco(); });
    }
    ~PortalLocal() {
        ::shutdown(escuta_, SHUT_RDWR);
        ::close(escuta_);
        // The thread works on this object's members, so it has to end before they are destroyed.
        laco_.join();
    }
    PortalLocal(const PortalLocal&) = delete;
    PortalLocal& operator=(const PortalLocal&) = delete;

    int Porta() const { return porta_; }
    void Responde(const std::string& caminho, int status, std::string corpo) {
        std::lock_guard trava(trava_);
        respostas_[caminho] = {status, std::move(corpo)};
    }
    std::vector<Pedido> Pedidos() {
        std::lock_guard trava(trava_);
        return pedidos_;
    }
    void Limpa() {
        std::lock_guard trava(trava_);
        pedidos_.clear();
        respostas_.clear();
    }

private:
    void Laco() {
        for (;;) {
            const int cliente = ::accept(escuta_, nullptr, nullptr);
            // A failed accept ends the thread, which is how shutting down the listening socket
            // stops the loop.
            if (cliente < 0) return;
            Atende(cliente);
            ::close(cliente);
        }
    }

    void Atende(int cliente) {
        std::string dados;
        char buffer[4096];
        std::size_t fimCabecalhos = std::string::npos;
        // Headers can arrive split over several reads. A client that closes before the blank line
        // is neither recorded nor answered.
        while ((fimCabecalhos = dados.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(cliente, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            dados.append(buffer, static_cast<std::size_t>(n));
        }
        std::string cabecalhos = dados.substr(0, fimCabecalhos);
        for (char& c : cabecalhos) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::size_t tamanho = 0;
        // The name is 15 characters long and std::stoul skips the space after it. Without the
        // header the length stays 0 and the body is whatever came with the headers.
        if (const auto p = cabecalhos.find("content-length:"); p != std::string::npos)
            tamanho = std::stoul(cabecalhos.substr(p + 15));
        std::string corpo = dados.substr(fimCabecalhos + 4);
        while (corpo.size() < tamanho) {
            const ssize_t n = ::recv(cliente, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            corpo.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string primeira = dados.substr(0, dados.find("\r\n"));
        // For "POST /portal/servico/60 HTTP/1.1" inicio is 5 and the next space is at 23, which
        // leaves the 18 characters of the path.
        const std::size_t inicio = primeira.find(' ') + 1;
        Pedido pedido{primeira.substr(inicio, primeira.find(' ', inicio) - inicio), corpo};
        std::pair<int, std::string> resposta{200, "{}"};
        {
            std::lock_guard trava(trava_);
            pedidos_.push_back(pedido);
            if (auto it = respostas_.find(pedido.caminho); it != respostas_.end()) resposta = it->second;
        }
        const std::string texto =
            "HTTP/1.1 " + std::to_string(resposta.first) +
            " Resposta\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(resposta.second.size()) +
            "\r\nConnection: close\r\n\r\n" + resposta.second;
        (void)::send(cliente, texto.data(), texto.size(), MSG_NOSIGNAL);
    }

    int escuta_ = -1;
    int porta_ = 0;
    std::thread laco_;
    std::mutex trava_;
    std::vector<Pedido> pedidos_;
    std::map<std::string, std::pair<int, std::string>> respostas_;
};
