// Customer-care contacts, REST calls and e-mail of the general module, called
// over loopback TCP as a desktop client calls them, on a fresh embedded demo
// database. Salespeople 10, 20 and 30 of branch 1 forward to users 1, 2 and 3;
// June 2026 has working days Monday to Friday; processing date 15/06/2026 (a
// Monday). A small HTTP responder on loopback stands for the maker's API.
#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include "dms/client/client.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/server_interface.h"
#include "dms/testing/module_suite.h"
#include "kdt/base64.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

// Goes first in each call to the module under test and is also the key of the entry that Sessao
// hands to Session.
constexpr const char* kGeral = "TdmGeralServer";
// Serves as both the session's processing date and the start date given to DistribuiContatos. The
// calendar rows, the campaign validity dates and the expected contact dates are laid out around
// this Monday, so they have to move together with it.
constexpr const char* kHoje = "15/06/2026";

// --- a tiny HTTP responder on loopback ----------------------------------------------

struct Requisicao {
    std::string linha;  // "POST /api/x HTTP/1.1"
    // The lines between the request line and the blank line, in the letter case they were sent in;
    // Laco lowers only a copy.
    std::string cabecalhos;
    // Cut to the length the Content-Length header announces, so it stays empty when a request has
    // no such header.
    std::string corpo;
};

// Answers each connection with status 200 and the current canned body, one connection at a time on
// its own thread. A request is recorded before its answer is sent, so a caller that has read the
// answer will find the request in Recebidas.
class Responder {
public:
    // The socket listens before the constructor returns, so a client may connect at once: the
    // kernel queues the connection until Laco accepts it.
    explicit Responder(std::string resposta) : resposta_(std::move(resposta)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int um = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
        // Zero initialisation leaves the port at 0, which asks the kernel for a free one. Several
        // responders can then live side by side in one test.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        // The port the kernel chose is known only after the bind, so it is read back through
        // getsockname and turned from network to host byte order.
        porta_ = ntohs(a.sin_port);
        ::listen(fd_, 8);
        // Started last, because Laco uses the listening socket from its first step.
        thread_ = std::thread([this] { Laco(); });
    }
    // The order matters: the flag is set first, then the shutdown wakes an accept that is blocked,
    // and the join waits for Laco to return before the members it uses are destroyed.
    ~Responder() {
        parar_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int Porta() const { return porta_; }
    std::string Base() const { return fmt::format("http://127.0.0.1:{}", porta_); }
    // Returns a copy taken under the lock, so the caller can read it while the thread goes on
    // appending. Later requests do not show up in it; tests call again after each new request.
    std::vector<Requisicao> Recebidas() {
        std::lock_guard<std::mutex> g(m_);
        return recebidas_;
    }
    // Replaces the body for requests answered from now on. What was recorded so far stays.
    void Resposta(std::string r) {
        std::lock_guard<std::mutex> g(m_);
        resposta_ = std::move(r);
    }

private:
    void Laco() {
        while (!parar_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            // A failed accept is how the thread ends while it is waiting: the destructor's
            // shutdown makes the call return an error.
            if (c < 0) return;
            std::string dados;
            char buf[4096];
            // npos means that the blank line ending the headers has not been seen yet.
            std::size_t fimCab = std::string::npos;
            // Stays 0 without a Content-Length header, so a GET is complete at its blank line.
            std::size_t tamanho = 0;
            for (;;) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                // The peer closed or the read failed. The loop goes on with what has arrived so
                // far.
                if (n <= 0) break;
                dados.append(buf, static_cast<std::size_t>(n));
                // The search covers all the data so far, not just the last block, since the four
                // bytes of the blank line may be split over two reads. Once it is found, the first
                // half of the condition skips the search and the header parsing.
                if (fimCab == std::string::npos && (fimCab = dados.find("\r\n\r\n")) != std::string::npos) {
                    std::string cab = dados.substr(0, fimCab);
                    // Header names are case-insensitive in HTTP, so the length is looked up in a
                    // lowered copy while the recorded text keeps its case.
                    for (auto& ch : cab) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                    const auto p = cab.find("content-length:");
                    // 15 is the length of "content-length:". stoul skips the space after it and
                    // stops at the line end, so "content-length: 7" gives 7.
                    if (p != std::string::npos) tamanho = std::stoul(cab.substr(p + 15));
                }
                // The 4 counts the bytes of the blank line. With the header end at offset 120 and
                // a length of 7, reading stops once 131 bytes are in; waiting for the client to
                // close instead could block both sides.
                if (fimCab != std::string::npos && dados.size() >= fimCab + 4 + tamanho) break;
            }
            Requisicao r;
            // Without a complete header the three strings stay empty, but the request is recorded
            // all the same. An empty Recebidas therefore means that no connection was handled.
            if (fimCab != std::string::npos) {
                const auto eol = dados.find("\r\n");
                r.linha = dados.substr(0, eol);
                r.cabecalhos = dados.substr(eol + 2, fimCab - eol - 2);
                r.corpo = dados.substr(fimCab + 4, tamanho);
            }
            std::string corpo;
            {
                // Recording the request and picking its answer happen under one lock, which is
                // released before the send so that a slow client does not hold up Recebidas or
                // Resposta.
                std::lock_guard<std::mutex> g(m_);
                recebidas_.push_back(r);
                corpo = resposta_;
            }
            // The length is counted in bytes, so accented UTF-8 bodies are announced correctly and
            // an empty body gives 0. MSG_NOSIGNAL on the send turns a client that hung up into an
            // error return instead of a signal that would end the test process.
            const std::string resp = fmt::format(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: "
                "close\r\n\r\n{}",
                corpo.size(), corpo);
            ::send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    int fd_ = -1;
    int porta_ = 0;
    // Written by the destructor and read by Laco on another thread, hence atomic.
    std::atomic<bool> parar_{false};
    // Guards resposta_ and recebidas_, the two members that test and responder threads share after
    // start-up.
    std::mutex m_;
    std::string resposta_;
    std::vector<Requisicao> recebidas_;
    std::thread thread_;
};

// A loopback port with nobody listening.
int PortaFechada() {
    // Binding makes the kernel pick a free port number, and closing gives it back. As listen is
    // not called, a connection to it is refused rather than left waiting.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// --- the suite ---------------------------------------------------------------------------

class ContatosTest : public dms::testing::ModuleSuite {
protected:
    // Runs once for the suite. The salespeople, calendar and campaigns written here stay for all
    // tests, while SetUp clears or resets just what the tests change most.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite();
        auto c = Sessao();
        // The user is the salesperson's code divided by 10, so the expected values in the tests
        // are users 1, 2 and 3 where the turn lists say 10, 20 and 30.
        for (int v : {10, 20, 30})
            Dml(*c, fmt::format("insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, USUARIO, DEPARTAMENTO, "
                                "ATIVO, NRO_CONTATOS, FUNCAO) values (1, 1, {}, 'Vendedor {}', {}, 10, 'S', 0, 'V')",
                                v, v, v / 10));
        // June 2026: Monday to Friday are working days.
        for (int dia = 1; dia <= 30; ++dia) {
            // Day 19 gives 18 % 7 = 4, a Friday, and counts as working; day 20 gives 5, a
            // Saturday, and does not. Working days are stored as 'N', the others as 'S'.
            const bool util = ((dia - 1) % 7) < 5;  // 1 June 2026 is a Monday
            // Update or insert, so a date that already has a calendar row is overwritten instead
            // of breaking on a duplicate.
            Dml(*c, fmt::format("update or insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, "
                                "TIPO_DA_DATA) values (1, 1, '2026-06-{:02}', '{}') matching (EMPRESA, REVENDA, "
                                "DTA_CALENDARIO)",
                                dia, util ? "N" : "S"));
        }
        // Ends five days before the processing date, which makes it the campaign that must be
        // refused.
        Dml(*c,
            "insert into CAC_CAMPANHA (EMPRESA, CAMPANHA, TIPO, DES_CAMPANHA, DTA_VALIDADE_INI, DTA_VALIDADE_FIM) "
            "values (1, 5, 'V', 'Campanha vencida', '2026-05-01', '2026-06-10')");
        // Covers the processing date. Its TIPO and description are what the contacts of the
        // campaign test are checked against.
        Dml(*c,
            "insert into CAC_CAMPANHA (EMPRESA, CAMPANHA, TIPO, DES_CAMPANHA, DTA_VALIDADE_INI, DTA_VALIDADE_FIM) "
            "values (1, 6, 'V', 'Campanha de junho', '2026-06-01', '2026-06-30')");
    }

    // Opens a session and gives it company 1, branch 1, user 1, the database kind and the
    // processing date. It is static so that the suite set-up and the threads of the concurrency
    // test can open sessions of their own.
    static std::unique_ptr<Client> Sessao() {
        auto c = Session({{kGeral, Json::array({""})}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUsuario", {1});
        c->Call("TAplicacaoServer", "SetBancoDados", {"INTERBASE"});
        c->Call("TAplicacaoServer", "SetDataProcessamento", {kHoje});
        return c;
    }
    // The fatal assertion needs a function returning void, and it leaves only this helper: the
    // calling test runs on after a failed statement, with the SQL text in the report.
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }

    void SetUp() override {
        ModuleSuite::SetUp();
        c_ = Sessao();
        // Contacts and measures start empty in each test, which is why many checks can simply
        // count the whole table.
        Dml(*c_, "delete from CAC_CONTATO");
        Dml(*c_, "delete from CAC_PROVIDENCIA");
        // Together with the switch in the next statement, this undoes the daily limits that the
        // limit tests turn on.
        Dml(*c_, "update FAT_VENDEDOR set NRO_CONTATOS = 0 where VENDEDOR in (10, 20, 30)");
        Dml(*c_, "update CAC_PARAMETRO set UTILIZAR_NRO_CONTATOS = 'N' where EMPRESA = 1 and REVENDA = 1");
    }

    // A data packet of integer fields.
    static Json Pacote(const std::vector<std::string>& campos, const std::vector<std::vector<Json>>& linhas) {
        // Every column is declared as integer whatever the rows hold; the customer code test
        // relies on this to send doubles and a fraction in an integer column. With no rows the
        // packet still carries its column list.
        Json f = Json::array();
        for (const auto& n : campos) f.push_back({{"name", n}, {"type", "integer"}, {"size", 0}, {"required", false}});
        Json r = Json::array();
        for (const auto& l : linhas) r.push_back(l);
        return {{"$packet", {{"fields", f}, {"rows", r}}}};
    }

    // DistribuiContatos with the arguments the cases vary.
    void Distribui(const Json& clientes, const std::string& origem, const std::string& rodizio,
                   const std::string& campanhaSel, int campanha, const std::string& destino, int tipoRevisao,
                   std::vector<Json>* mensagens = nullptr) {
        // Answers true to each callback and keeps its value only when the caller passed a list.
        // The lambda is tied to the call by the "cb" token in the last argument.
        auto cb = [&](const std::string&, const Json& v) {
            if (mensagens) mensagens->push_back(v);
            return Json(true);
        };
        // The arguments are positional. The test of the caller's transaction writes the list out
        // itself, because it needs true in the first of the two flags after the campaign and null
        // in place of the callback.
        c_->Call(kGeral, "DistribuiContatos",
                 {clientes,
                  Pacote({"EMPRESA", "REVENDA", "VENDEDOR", "CLIENTE"}, {}),
                  Pacote({"CLIENTE", "CHASSI"}, {}),
                  origem,
                  "",
                  campanhaSel,
                  rodizio,
                  "",
                  destino,
                  "",
                  "Contato gerado",
                  tipoRevisao,
                  1,
                  1,
                  1,
                  1,
                  0,
                  0,
                  campanha,
                  false,
                  false,
                  kHoje,
                  0,
                  0,
                  "",
                  Json{{"$callback", "cb"}}},
                 cb);
    }

    // USUARIO_ENCAMINHADO and the date of each contact, in number order.
    std::vector<std::pair<int, std::string>> Contatos() {
        std::vector<std::pair<int, std::string>> out;
        // SqlText yields one value per query, so the contacts are counted first and then fetched
        // one by one; "rows i to i" counts from 1. The order by CONTATO keeps the positions steady
        // between the queries.
        const int n = Conta("select count(*) from CAC_CONTATO");
        for (int i = 1; i <= n; ++i) {
            const std::string t = SqlText(*c_, fmt::format("select cast(USUARIO_ENCAMINHADO as varchar(10)) || '|' || "
                                                           "cast(cast(DTA_CONTATO as date) as varchar(10)) from "
                                                           "CAC_CONTATO order by CONTATO rows {} to {}",
                                                           i, i))
                                      .get<std::string>();
            // "2|2026-06-16" becomes the pair 2 and "2026-06-16". In SQL a null in either column
            // makes the whole joined text null, so this helper suits only contacts that have both
            // a user and a date.
            const auto bar = t.find('|');
            out.emplace_back(std::stoi(t.substr(0, bar)), t.substr(bar + 1));
        }
        return out;
    }
    int Conta(const std::string& sql) {
        // The query is wrapped as a scalar subquery over the one-row system table and cast to text
        // for stoi. It must give a single non-null number: a count always does, a max over no rows
        // does not.
        return std::stoi(
            SqlText(*c_, "select cast((" + sql + ") as varchar(20)) from RDB$DATABASE").get<std::string>());
    }

    // Opened anew by SetUp, so session state such as the campaign or the API address is set by
    // each test that needs it.
    std::unique_ptr<Client> c_;
};

TEST_F(ContatosTest, RoundRobinOverFiveCustomersWraps) {
    // The turn list holds one salesperson code per line. Customer 104 is the fourth of five and
    // goes back to salesperson 10.
    Distribui(Pacote({"CLIENTE"}, {{101}, {102}, {103}, {104}, {105}}), "V", "10\n20\n30", "", 0, "", 0);
    const auto contatos = Contatos();
    ASSERT_EQ(contatos.size(), 5u);
    const std::vector<int> esperados{1, 2, 3, 1, 2};  // salespeople 10, 20, 30, 10, 20
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(contatos[i].first, esperados[i]) << i;
}

// The customer codes of the distributed packet are read in 64 bits: an 11- or
// 14-digit code (as an integer or a whole double) gets its contact; a code
// past 64 bits, 2^63 sent as a double or a fraction stops the run with
// nothing written.
TEST_F(ContatosTest, PacketCustomerCodesAreReadWholeOrRefused) {
    struct Caso {
        Json codigo;
        const char* guardado;  // null: refused
    };
    // The double 9.223372036854776e18 is exactly 2^63, one more than the largest signed 64-bit
    // value, so converting it without a range check would not give a valid code. The first double
    // is whole and well below 2^53, so it is exact.
    const std::vector<Caso> casos = {
        {Json(12345678909.0), "12345678909"},
        {Json(std::uint64_t{98765432000198ULL}), "98765432000198"},
        {Json(9.223372036854776e18), nullptr},
        {Json(std::numeric_limits<std::uint64_t>::max()), nullptr},
        {Json(1.5), nullptr},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.codigo.dump());
        // The check below joins the customers of all contacts into one text, so a row left by the
        // case before would change it.
        Dml(*c_, "delete from CAC_CONTATO");
        const Json clientes = Pacote({"CLIENTE"}, {{k.codigo}});
        if (k.guardado) {
            Distribui(clientes, "V", "10", "", 0, "", 0);
            EXPECT_EQ(SqlText(*c_, "select list(CLIENTE) from CAC_CONTATO"), k.guardado);
        } else {
            EXPECT_THROW(Distribui(clientes, "V", "10", "", 0, "", 0), ServerError);
            EXPECT_EQ(Conta("select count(*) from CAC_CONTATO"), 0);
        }
    }
}

TEST_F(ContatosTest, DailyLimitMovesContactsToTheNextWorkingDays) {
    // This run needs both the branch switch and a limit above 0 on the salesperson; SetUp puts
    // both back for the next test.
    Dml(*c_, "update CAC_PARAMETRO set UTILIZAR_NRO_CONTATOS = 'S' where EMPRESA = 1 and REVENDA = 1");
    Dml(*c_, "update FAT_VENDEDOR set NRO_CONTATOS = 2 where VENDEDOR = 10");
    // Two open vehicle contacts of salesperson 10 on the start date already.
    for (int n : {900, 901})
        Dml(*c_, fmt::format("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO, SITUACAO, ORIGEM, "
                             "USUARIO_ENCAMINHADO, CLIENTE) values (1, 1, {}, '2026-06-15 09:00:00', 'A', 'V', 1, 1)",
                             n));
    Distribui(Pacote({"CLIENTE"}, {{101}, {102}, {103}}), "V", "10", "", 0, "", 0);
    const auto contatos = Contatos();
    ASSERT_EQ(contatos.size(), 5u);
    // The new contacts (numbered before 900): Tuesday gets two, the third
    // goes to Wednesday.
    EXPECT_EQ(contatos[0].second, "2026-06-16");
    EXPECT_EQ(contatos[1].second, "2026-06-16");
    EXPECT_EQ(contatos[2].second, "2026-06-17");
    // The fourth in number order is contact 900, seeded on Monday: the run pushes new contacts
    // forward and leaves existing ones where they are.
    EXPECT_EQ(contatos[3].second, "2026-06-15");
}

TEST_F(ContatosTest, LimitReachedOnFridayMovesOverTheWeekend) {
    // Only the salesperson's limit is set. The branch switch stays 'N' from SetUp, and this call
    // is still expected to respect the limit.
    Dml(*c_, "update FAT_VENDEDOR set NRO_CONTATOS = 1 where VENDEDOR = 20");
    Dml(*c_,
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO, SITUACAO, ORIGEM, USUARIO_ENCAMINHADO, "
        "CLIENTE) values (1, 1, 900, '2026-06-19 10:00:00', 'A', 'K', 2, 1)");
    // Salesperson 20 forwards to user 2, who already has contact 900 on the start date, Friday the
    // 19th. That contact has origin 'K' and the new one 'V', so the limit of 1 counts across
    // origins here.
    const Json r = c_->Call(kGeral, "GravaContatoCampanha", {1, 1, 101, 0, 20, nullptr, "Oferta",     "V", 0,  "", 1, 1,
                                                             0, 0, 1,   1, 0,  "",      "19/06/2026", -1,  -1, -1})
                       .result;
    // The result is the number of the contact written.
    EXPECT_GT(r.get<int>(), 0);
    // Friday is full, and the 20th and 21st are marked as non-working in the calendar, so the
    // first free day is Monday the 22nd.
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where DTA_CONTATO between '2026-06-22 00:00:00' and "
                    "'2026-06-22 23:59:59' and USUARIO_ENCAMINHADO = 2 and DES_CONTATO = 'Oferta'"),
              1);
}

TEST_F(ContatosTest, FailureInTheMiddleRollsTheWholeRunBack) {
    // Revision contacts: the second salesperson of the turn does not exist,
    // so his user has no department and the run stops at the second customer.
    std::vector<Json> mensagens;
    // Customer 101 goes to salesperson 10 and customer 102 to the unknown 99, so the failure comes
    // after one contact has been handled and before customer 103.
    EXPECT_THROW(Distribui(Pacote({"CLIENTE", "TIPO_REVISAO_SERVICO"}, {{101, 1}, {102, 1}, {103, 1}}), "R", "10\n99",
                           "", 0, "", 0, &mensagens),
                 ServerError);
    // The contact of customer 101 must be gone too.
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO"), 0);
    ASSERT_EQ(mensagens.size(), 1u);
    // rfind with position 0 tests for a prefix, so what follows the carriage return is left open.
    // The double space is where the name of the missing user would stand.
    EXPECT_EQ(mensagens[0].get<std::string>().rfind("mtError#$#O vendedor vinculado ao usuário  não está cadastrado "
                                                    "na revenda 1.1!\r",
                                                    0),
              0u)
        << mensagens[0];
}

TEST_F(ContatosTest, RunInsideTheCallersTransactionFollowsIt) {
    // Customer 102 already has an open contact of the same kind: it is
    // skipped and the run goes on.
    Dml(*c_,
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, ORIGEM, CLIENTE, TIPO_CONTATO, "
        "SUB_TIPO_CONTATO, FORMA_CONTATO, ORIGEM_TRAFEGO) values (1, 1, 900, 'A', 'V', 102, 1, 1, 1, 1)");
    // The client opens the transaction itself, so the distribution must neither commit it nor roll
    // it back on its own.
    ASSERT_TRUE(c_->Call("TdmConexaoServer", "IniciaTransacao", Json::array()).result.get<bool>());
    c_->Call(kGeral, "DistribuiContatos",
             {Pacote({"CLIENTE"}, {{101}, {102}, {103}}),
              Pacote({"EMPRESA", "REVENDA", "VENDEDOR", "CLIENTE"}, {}),
              Pacote({"CLIENTE", "CHASSI"}, {}),
              "V",
              "",
              "",
              "10\n20",
              "",
              "",
              "",
              "Contato gerado",
              0,
              1,
              1,
              1,
              1,
              0,
              0,
              0,
              true,
              false,
              kHoje,
              0,
              0,
              "",
              nullptr});
    // Read through the same session, inside the open transaction, so the uncommitted contacts are
    // visible.
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CLIENTE in (101, 103)"), 2);
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CLIENTE = 102"), 1);
    // The caller's rollback takes the whole run with it.
    ASSERT_TRUE(c_->Call("TdmConexaoServer", "RollbackTransacao", Json::array()).result.get<bool>());
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CLIENTE in (101, 103)"), 0);
    // The one left is contact 900, which was inserted before the transaction began.
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO"), 1);
}

TEST_F(ContatosTest, ExpiredCampaignWritesNothingAndSaysSo) {
    std::vector<Json> mensagens;
    // Campaign 5 ended on 10 June and the session's date is 15 June.
    EXPECT_THROW(Distribui(Pacote({"CLIENTE"}, {{101}, {102}}), "", "10\n20", "5", 5, "A", 0, &mensagens), ServerError);
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO"), 0);
    // Two customers but one message: the run stops instead of repeating the refusal for each.
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(mensagens[0].get<std::string>(),
              "mtError#$#Data de processamento maior que a data final da campanha. Não é possível gravar o contato.");
}

TEST_F(ContatosTest, CampaignForEveryoneAlsoWritesTheUsersOwnContact) {
    // Salesperson 30 belongs to user 3, who is not in the turn list below, so the user's own
    // contacts can be told apart from the distributed ones.
    c_->Call("TAplicacaoServer", "SetVendedorUsuario", {30});
    Distribui(Pacote({"CLIENTE"}, {{101}, {102}}), "", "10\n20", "6", 6, "T", 0);
    const auto contatos = Contatos();
    ASSERT_EQ(contatos.size(), 4u);
    // For each customer the salesperson's contact comes first and the user's own second: 101 gives
    // users 1 and 3, 102 gives users 2 and 3.
    EXPECT_EQ(contatos[0].first, 1);
    EXPECT_EQ(contatos[1].first, 3);
    EXPECT_EQ(contatos[2].first, 2);
    EXPECT_EQ(contatos[3].first, 3);
    // The call passes an empty origin and the text "Contato gerado", yet the contacts carry 'V'
    // and the description, the same values as in the campaign row.
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CAMPANHA = 6 and ORIGEM = 'V' and DES_CONTATO = "
                    "'Campanha de junho'"),
              4);
}

TEST_F(ContatosTest, TelephoneCallClosesTheLatestContactAndNumbersMeasures) {
    // Two open contacts with the same customer and telephone, differing only in number, so the
    // choice between them rests on the number alone.
    for (int n : {700, 701})
        Dml(*c_, fmt::format("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, ORIGEM, CLIENTE, DDD_1, "
                             "TELEFONE_1, FORMA_CONTATO) values (1, 1, {}, 'A', 'T', 101, '51', '33334444', 4)",
                             n));
    // Measure 1 is already taken on contact 701, so the next one must be 2.
    Dml(*c_, "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA) values (1, 1, 701, 1)");
    // Area code and telephone travel as integers while the table holds them as text; the match has
    // to bridge the two.
    c_->Call(kGeral, "FechaContatoLigacaoTel", {1, 1, 101, 55, 51, 33334444, "OFI"});
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CONTATO = 701 and SITUACAO = 'F' and DTA_FECHAMENTO is "
                    "not null"),
              1);
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CONTATO = 700 and SITUACAO = 'A'"), 1);
    // The text is built from the arguments: 55 is the number of the contact opened and "OFI"
    // becomes "na oficina".
    EXPECT_EQ(Conta("select count(*) from CAC_PROVIDENCIA where CONTATO = 701 and PROVIDENCIA = 2 and "
                    "TIPO_PROVIDENCIA = 'F' and SUB_TIPO_PROVIDENCIA = 'R' and ATIVO_PASSIVO = 'P' and "
                    "FORMA_CONTATO = 4 and USUARIO = 1 and USUARIO_ENCAMINHADO = 1 and DES_PROVIDENCIA = "
                    "'Aberto contato nro. 55 na oficina.'"),
              1);
    // Another number: nothing found, nothing written.
    c_->Call(kGeral, "FechaContatoLigacaoTel", {1, 1, 101, 56, 51, 99990000, "P"});
    // The seeded measure plus the one from the first call.
    EXPECT_EQ(Conta("select count(*) from CAC_PROVIDENCIA"), 2);
}

TEST_F(ContatosTest, MeasureNumbersStayDistinctUnderConcurrentSessions) {
    Dml(*c_,
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, ORIGEM, CLIENTE, DDD_1, TELEFONE_1) "
        "values (1, 1, 702, 'A', 'T', 101, '51', '33335555')");
    std::atomic<int> falhas{0};
    std::vector<std::thread> sessoes;
    for (int t = 0; t < 3; ++t) {
        // Each thread opens its own session, so the calls really compete on the server for the
        // next measure number of contact 702.
        sessoes.emplace_back([&] {
            try {
                auto c = Sessao();
                for (int i = 0; i < 4; ++i)
                    c->Call(kGeral, "FechaContatoLigacaoTel", {1, 1, 101, 1, 51, 33335555, "V"});
            } catch (const std::exception&) {
                // An exception leaving a thread function would end the whole process, so it is
                // counted here and checked after the joins.
                ++falhas;
            }
        });
    }
    for (auto& s : sessoes) s.join();
    EXPECT_EQ(falhas.load(), 0);
    // Three sessions with four calls each give 12 measures. A highest number of 12 as well means
    // that numbering from 1 left no gap and used no number twice.
    EXPECT_EQ(Conta("select count(*) from CAC_PROVIDENCIA where CONTATO = 702"), 12);
    EXPECT_EQ(Conta("select max(PROVIDENCIA) from CAC_PROVIDENCIA where CONTATO = 702"), 12);
}

TEST_F(ContatosTest, AfterSalesContactIsClosedOnlyForItsSurveyType) {
    Dml(*c_, "delete from CAC_AGENDA_PESQUISA");
    // The survey type is reached in steps: contact 800 points to 801 through CONTATO_POSVENDA, 801
    // holds agenda 3, and agenda 3 has type 7.
    Dml(*c_, "insert into CAC_AGENDA_PESQUISA (AGENDA_PESQUISA, TIPO_PESQUISA) values (3, 7)");
    Dml(*c_,
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CONTATO_POSVENDA) values (1, 1, 800, 'A', "
        "801)");
    Dml(*c_,
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, AGENDA_PESQUISA) values (1, 1, 801, 'A', "
        "'3')");
    // Type 6 does not match the agenda's type 7, so the call must leave 801 open without raising
    // an error.
    c_->Call(kGeral, "FechaContatoPosVenda", {nullptr, 1, 1, 800, "INTERBASE", 6});
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CONTATO = 801 and SITUACAO = 'A'"), 1);
    c_->Call(kGeral, "FechaContatoPosVenda", {nullptr, 1, 1, 800, "INTERBASE", 7});
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CONTATO = 801 and SITUACAO = 'F' and DTA_FECHAMENTO is "
                    "not null"),
              1);
    // Only the linked contact is closed; the one named in the call stays open.
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where CONTATO = 800 and SITUACAO = 'A'"), 1);
}

TEST_F(ContatosTest, AfterSalesContactIsOpenedOnceAndClosedWithItsContact) {
    Dml(*c_, "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE) values (1, 1, 810, 'A', 101)");
    // Kept in a variable because the same call is made twice, to show that the second one adds
    // nothing.
    const std::vector<Json> args{nullptr, 1, 1, 101, 810, 2, "O", "INTERBASE", "R", "N", "9BWZZZ377VT004251"};
    c_->Call(kGeral, "GravaContatoPosVenda", args);
    // The number of the new contact is not returned but stored on contact 810, which is also how
    // the closing call finds it.
    const int posVenda = Conta(
        "select CONTATO_POSVENDA from CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 and "
        "CONTATO = 810");
    ASSERT_GT(posVenda, 0);
    EXPECT_EQ(Conta(fmt::format("select count(*) from CAC_CONTATO where EMPRESA = 1 and REVENDA = 1 and CONTATO = {} "
                                "and SITUACAO = 'A' and ORIGEM = 'O' and CLIENTE = 101 and USUARIO_ENCAMINHADO = 2 "
                                "and CHASSI = '9BWZZZ377VT004251'",
                                posVenda)),
              1);
    // A second call keeps the contact it has; a contact that does not exist gets none.
    c_->Call(kGeral, "GravaContatoPosVenda", args);
    c_->Call(kGeral, "GravaContatoPosVenda", {nullptr, 1, 1, 101, 899, 2, "O", "INTERBASE", "", "", ""});
    // The pattern covers contact numbers starting with 8, so it would catch both a second
    // after-sales contact for 810 and one for the missing 899.
    EXPECT_EQ(Conta("select count(*) from CAC_CONTATO where DES_CONTATO like 'Pós-venda do contato nro. 8%'"), 1);
    // Survey type 0 closes the linked contact without naming a particular survey.
    c_->Call(kGeral, "FechaContatoPosVenda", {nullptr, 1, 1, 810, "INTERBASE", 0});
    EXPECT_EQ(Conta(fmt::format("select count(*) from CAC_CONTATO where CONTATO = {} and SITUACAO = 'F'", posVenda)),
              1);
}

TEST_F(ContatosTest, OpenWorkshopAttendancesAreListed) {
    Dml(*c_, "delete from OFI_ATENDIMENTO");
    Dml(*c_, "delete from OFI_ORDEM_SERVICO");
    // The four placeholders are contact, situation, customer and validity date; fmt::runtime
    // defers the check of the format to run time, so arguments must keep this order.
    constexpr const char* ins =
        "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, ORIGEM, SITUACAO, VENDEDOR, "
        "CLIENTE_EMISSAO_NF, DTA_VALIDADE) values (1, 1, {}, 'A', {}, 10, {}, '{}')";
    // Contacts 601 and 602 are the ones expected: situation 0 or 1, customer 101, validity before
    // 15 June and no service order. Each of the other four rows breaks exactly one of these
    // conditions.
    Dml(*c_, fmt::format(fmt::runtime(ins), 601, 0, 101, "2026-06-10"));
    Dml(*c_, fmt::format(fmt::runtime(ins), 602, 1, 101, "2026-06-12"));
    Dml(*c_, fmt::format(fmt::runtime(ins), 603, 2, 101, "2026-06-12"));  // closed
    Dml(*c_, fmt::format(fmt::runtime(ins), 604, 0, 102, "2026-06-12"));  // another customer
    Dml(*c_, fmt::format(fmt::runtime(ins), 605, 0, 101, "2026-06-20"));  // still valid
    Dml(*c_, fmt::format(fmt::runtime(ins), 606, 0, 101, "2026-06-12"));  // has a service order
    Dml(*c_, "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO) values (1, 1, 1, 606)");
    // The fifth argument is an output; it comes back at index 4 of the parameters, beside the
    // boolean result.
    auto r = c_->Call(kGeral, "PossuiAtendimentoAberto", {1, 1, 10, "A", "", 101});
    EXPECT_TRUE(r.result.get<bool>());
    EXPECT_EQ(r.params[4].get<std::string>(), "601, 602");
    // Salesperson 20 has no attendances, so the result is false and the output list is empty.
    r = c_->Call(kGeral, "PossuiAtendimentoAberto", {1, 1, 20, "A", "", 0});
    EXPECT_FALSE(r.result.get<bool>());
    EXPECT_EQ(r.params[4].get<std::string>(), "");
}

TEST_F(ContatosTest, LeadStatusOtherThanOneOrTwoIsAnsweredAsItIs) {
    // The text is no valid date, so the call succeeds only if the status is answered without
    // reading it.
    EXPECT_EQ(c_->Call(kGeral, "BuscaStatusLeads", {3, "not a date"}).result.get<int>(), 3);
    EXPECT_EQ(c_->Call(kGeral, "BuscaStatusLeads", {0, ""}).result.get<int>(), 0);
}

TEST_F(ContatosTest, CampaignContextAndSwitches) {
    c_->Call(kGeral, "SetaNroCampanha", {12, "V"});
    // The campaign number is the result and its type comes back through the parameter, both as the
    // call before left them in the session.
    const auto r = c_->Call(kGeral, "BuscaNroCampanha", {""});
    EXPECT_EQ(r.result.get<int>(), 12);
    EXPECT_EQ(r.params[0].get<std::string>(), "V");
    // The two switches get opposite values, so reading the wrong column would show in one of the
    // checks.
    Dml(*c_,
        "update CAC_PARAMETRO set MOSTRAR_CAMPANHAS = 'S', INTEGRACAO_CENTRAL_TELEFONICA = 'N' where EMPRESA = 1 "
        "and REVENDA = 1");
    EXPECT_TRUE(c_->Call(kGeral, "MostrarCampanhas", Json::array()).result.get<bool>());
    EXPECT_FALSE(c_->Call(kGeral, "UtilizaIntegracaoCentralTelefonica", Json::array()).result.get<bool>());
}

// --- REST --------------------------------------------------------------------------------

TEST_F(ContatosTest, AuthenticatedCallsGoOnlyToTheConfiguredApi) {
    Responder api("{\"ok\":true}");
    Responder outro("{\"roubado\":true}");
    // The configured address includes the /api path, and the authenticated calls below are
    // measured against it.
    c_->Call("TAplicacaoServer", "SetURL_API_VESK", {api.Base() + "/api"});
    c_->Call("TAplicacaoServer", "SetLoginUsuario", {"GERENTE"});
    c_->Call("TAplicacaoServer", "SetsPbSenhaUsuario", {"segredo"});

    // The last argument asks for authentication with the login and password set above.
    const Json r =
        c_->Call(kGeral, "RequisicaoJSON", {api.Base() + "/api/Clientes/Buscar", "POST", "{\"a\":1}", false, true})
            .result;
    EXPECT_EQ(r.get<std::string>(), "{\"ok\":true}");
    auto recebidas = api.Recebidas();
    ASSERT_EQ(recebidas.size(), 1u);
    EXPECT_EQ(recebidas[0].linha, "POST /api/Clientes/Buscar HTTP/1.1");
    EXPECT_EQ(recebidas[0].corpo, "{\"a\":1}");
    EXPECT_NE(recebidas[0].cabecalhos.find("Authorization: Basic " + kdt::Base64Encode("GERENTE:segredo")),
              std::string::npos)
        << recebidas[0].cabecalhos;

    // An address the client names is refused, and nothing reaches it.
    EXPECT_THROW(c_->Call(kGeral, "RequisicaoJSON", {outro.Base() + "/api/x", "GET", "", false, true}), ServerError);
    // Here the configured address appears only inside the query string, so a check that merely
    // searches for it in the URL would let the call through to the other host.
    EXPECT_THROW(
        c_->Call(kGeral, "RequisicaoJSON", {outro.Base() + "/?u=" + api.Base() + "/api/x", "GET", "", false, true}),
        ServerError);
    EXPECT_TRUE(outro.Recebidas().empty());

    // A plain call goes to the URL given, without the user's credentials.
    const Json p = c_->Call(kGeral, "RequisicaoJSON", {outro.Base() + "/livre", "GET", "", false, false}).result;
    EXPECT_EQ(p.get<std::string>(), "{\"roubado\":true}");
    recebidas = outro.Recebidas();
    ASSERT_EQ(recebidas.size(), 1u);
    EXPECT_EQ(recebidas[0].linha, "GET /livre HTTP/1.1");
    EXPECT_EQ(recebidas[0].cabecalhos.find("Authorization"), std::string::npos);
}

TEST_F(ContatosTest, MonitorRecordsRequestAndResponseButNeverThePassword) {
    Responder api("{\"r\":1}");
    c_->Call("TAplicacaoServer", "SetURL_API_VESK", {api.Base() + "/api"});
    c_->Call("TAplicacaoServer", "SetLoginUsuario", {"GERENTE"});
    c_->Call("TAplicacaoServer", "SetsPbSenhaUsuario", {"segredo"});
    EXPECT_FALSE(c_->Call(kGeral, "MonitorAtivo", Json::array()).result.get<bool>());
    c_->Call("TdmConexaoServer", "HabilitaMonitor", {true});
    EXPECT_TRUE(c_->Call(kGeral, "MonitorAtivo", Json::array()).result.get<bool>());
    c_->Call(kGeral, "RequisicaoJSON", {api.Base() + "/api/Rota", "PUT", "{\"x\":2}", false, true});
    // From here on the responder answers with an empty body, for the request that must leave no
    // response line.
    api.Resposta("");
    c_->Call(kGeral, "RequisicaoJSON", {api.Base() + "/api/Vazia", "GET", "", false, true});
    // The session is named by its number as text, and the trace comes back in the second parameter
    // as base64 bytes.
    const auto r = c_->Call("TdmConexaoServer", "MostraMonitor", {std::to_string(c_->SessionId()), nullptr});
    // Switched off before the assertions, so that a fatal failure does not leave the monitor on.
    c_->Call("TdmConexaoServer", "HabilitaMonitor", {false});
    ASSERT_TRUE(r.result.get<bool>());
    const std::string trace = *kdt::Base64Decode(r.params[1]["$bytes"].get<std::string>());
    EXPECT_NE(trace.find("PUT - " + api.Base() + "/api/Rota"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Request: {\"x\":2}"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Response: {\"r\":1}"), std::string::npos) << trace;
    EXPECT_NE(trace.find("GET - " + api.Base() + "/api/Vazia"), std::string::npos) << trace;
    // One response line only: the empty answer adds none.
    EXPECT_EQ(trace.find("Response:", trace.find("Response:") + 1), std::string::npos) << trace;
    EXPECT_EQ(trace.find("segredo"), std::string::npos);
}

TEST_F(ContatosTest, SisLogAndDepsCreditRequests) {
    // The body is a JSON string with its quotes and a bar, to be reshaped by the credit request
    // further down.
    Responder api("\"ok cliente|aprovado\"");
    c_->Call("TAplicacaoServer", "SetURL_API_VESK", {api.Base() + "/api"});
    // The sixth argument becomes the last part of the path; the others go into the body. Despite
    // the name, the test counts on the request having arrived when the call returns.
    c_->Call(kGeral, "GravaSisLogAsync", {1, 2, 3, 4, 5, 2, "Descrição"});
    auto recebidas = api.Recebidas();
    ASSERT_EQ(recebidas.size(), 1u);
    EXPECT_EQ(recebidas[0].linha, "POST /api/SisLog/GravarLogAplicacaoAsync/2 HTTP/1.1");
    EXPECT_EQ(recebidas[0].corpo,
              "{\"Empresa\":1,\"Revenda\":2,\"Usuario\":3,\"Processo\":4,\"Operacao\":5,\"Descricao\":\"Descrição\"}");

    // Branch not using the service: True without a call.
    auto r = c_->Call(kGeral, "ConsultarAnaliseCreditoDeps", {1, 1, 101, 1234.56, "x", true});
    // The "x" passed in must come back empty, which shows that the output is cleared even when no
    // request is made.
    EXPECT_TRUE(r.result.get<bool>());
    EXPECT_EQ(r.params[4].get<std::string>(), "");
    EXPECT_EQ(api.Recebidas().size(), 1u);

    Dml(*c_, "update GER_INTEGRA_DEPS set ATIVO = 'H' where EMPRESA = 1 and REVENDA = 1");
    r = c_->Call(kGeral, "ConsultarAnaliseCreditoDeps", {1, 1, 101, 1234.56, "", true});
    // Put back before the checks, since this row is not reset by SetUp and a fatal failure would
    // otherwise leave the service on for later tests.
    Dml(*c_, "update GER_INTEGRA_DEPS set ATIVO = 'N' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_TRUE(r.result.get<bool>());
    // The answer loses its quotes, is put in capitals, and the bar becomes a carriage return.
    EXPECT_EQ(r.params[4].get<std::string>(), "OK CLIENTE\rAPROVADO");
    recebidas = api.Recebidas();
    ASSERT_EQ(recebidas.size(), 2u);
    EXPECT_EQ(recebidas[1].linha, "POST /api/IntegracaoDeps/ConsultarAnaliseCreditoDeps HTTP/1.1");
    // The limit is sent as text in Brazilian format: 1234.56 becomes "1.234,56".
    EXPECT_EQ(recebidas[1].corpo, "{\"Empresa\":1,\"Revenda\":1,\"Cliente\":101,\"LimiteRequisitado\":\"1.234,56\"}");

    // The service unreachable: False with the error's text.
    c_->Call("TAplicacaoServer", "SetURL_API_VESK", {fmt::format("http://127.0.0.1:{}/api", PortaFechada())});
    // 'P' makes the branch use the service just as 'H' did; with 'N' the call would answer true
    // without connecting.
    Dml(*c_, "update GER_INTEGRA_DEPS set ATIVO = 'P' where EMPRESA = 1 and REVENDA = 1");
    r = c_->Call(kGeral, "ConsultarAnaliseCreditoDeps", {1, 1, 101, 10.0, "", true});
    Dml(*c_, "update GER_INTEGRA_DEPS set ATIVO = 'N' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_FALSE(r.result.get<bool>());
    // The output starts with a space, and the size check below makes sure that some error text
    // follows it.
    EXPECT_EQ(r.params[4].get<std::string>().rfind(" ", 0), 0u);
    EXPECT_GT(r.params[4].get<std::string>().size(), 1u);
}

TEST_F(ContatosTest, TrataRetornoVeskDMS) {
    // In the first case the input holds the escapes as backslash letters, and the result holds a
    // real line break. A text with only an opening quote, or none, comes back unchanged.
    const std::vector<std::pair<std::string, std::string>> casos{
        {"\"linha 1\\r\\nlinha 2\"", "linha 1\r\nlinha 2"},
        {"\"só no início", "\"só no início"},
        {"sem aspas", "sem aspas"},
    };
    for (const auto& [entrada, esperado] : casos)
        EXPECT_EQ(c_->Call(kGeral, "TrataRetornoVeskDMS", {entrada}).result.get<std::string>(), esperado) << entrada;
}

// --- e-mail ------------------------------------------------------------------------------

TEST_F(ContatosTest, FailedEmailIsLoggedNotRaised) {
    // Emptied so that the count below sees only the entry of this call.
    Dml(*c_, "delete from GER_LOG_ERRO");
    // The branch's mail server is set to a port where nobody listens, so the connection is refused
    // and the sending fails quickly.
    Dml(*c_, fmt::format("update GER_REVENDA set HOST_EMAIL = '127.0.0.1', PORT_EMAIL = {}, USUARIO_EMAIL = '', "
                         "SENHA_EMAIL = '', UTILIZA_SSL_EMAIL = 'N', REQUER_TLS_EMAIL = 'N', UTILIZA_OFFICE_365 = "
                         "'N', READTIMEOUT = 0, EMAIL_AGENDA = 'agenda@demo.example', USUARIO_RETORNO = null where "
                         "EMPRESA = 1 and REVENDA = 1",
                         PortaFechada()));
    EXPECT_NO_THROW(
        c_->Call(kGeral, "EnviaEmail", {"Assunto", "<p>Olá</p>", "cliente@demo.example", "", "", "", "joão da silva"}));
    // The failure shows up only here and in the server log, as the caller gets no exception.
    EXPECT_EQ(Conta("select count(*) from GER_LOG_ERRO where FORMULARIO = 'udmGeralServer' and MENSAGEM = 'Erro ao "
                    "enviar e-mail' and EMPRESA = 1 and REVENDA = 1"),
              1);
    // ... and in the server log.
    const auto& log = Server().ServerInterface().Log();
    ASSERT_TRUE(log.IsOpen());
    // The log file is read whole from disk, and the check looks only for the name of the call in
    // it.
    std::ifstream in(log.Path());
    const std::string texto((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(texto.find("TdmGeralServer.EnviaEmail"), std::string::npos);
}

TEST_F(ContatosTest, LogoBodyWrapsTheContent) {
    const Json r = c_->Call(kGeral, "RetornaLogoCorpoEmail", {1, 1, "<p>x</p>"}).result;
    // The image source ends after "base64, " because there is no logo data in this result; the
    // content itself goes in unchanged.
    EXPECT_EQ(r.get<std::string>(),
              "<html><body><p>x</p><h1> </h1><img src=\"data:image/jpeg;base64, \"></body></html>");
}

}  // namespace
