// The brand steps of reopening a service order: the automaker warranty
// requests the closing moved on go back, and a Scania branch that closes by
// request reopens only the requests named, with the order and contract
// states that follow.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"
#include "pacote_teste.h"

namespace {

using dms::client::Client;
using Json = nlohmann::json;

// Fills the suite's database with closed orders, then reopens them through the server's ReabreOS
// call and reads the resulting states back as one short text. The session's brand decides which
// states move, so each test first opens a session for its brand. Every reopening runs between
// IniciaTransacao and RollbackTransacao, which leaves the closed rows in place for the next brand
// or test. Order 6601 serves the automaker warranty cases, 6602 the Scania contract and 6603 the
// closing by request.
constexpr const char* kOficina = "TdmOficinaServer";
constexpr const char* kConexao = "TdmConexaoServer";

std::string N(int v) { return std::to_string(v); }

// A closed reception and order, with closed requests of the letter and type
// given (numbers 1 and 2, or 15 and 16 for the Scania contract).
std::vector<std::string> Fechada(int contato, const std::string& letra, const std::string& tipo,
                                 std::vector<int> solicitacoes) {
    // The contact number doubles as the order number, so one value such as 6601 finds the
    // reception, the order, its requests and its parts.
    const std::string c = N(contato);
    // Closed means 'F' on the contact and 9 on the reception and the order. Only the type column
    // of the given letter is 9: "E" sets SERVICO_EXTERNO, "C" sets SERVICO_PMS_SCANIA, and the
    // other type columns stay 0. The expected order states further down are changes from these
    // values.
    std::vector<std::string> sql{
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, USUARIO_ABRIU, CLIENTE) values (1, 1, " + c +
            ", 'F', 3, 12345678909)",
        "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, SITUACAO, CHASSI) values (1, 1, " + c +
            ", 9, 'CH" + c + "')",
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS, SERVICO_EXTERNO, "
        "SERVICO_INTERNO, SERVICO_GARANTIA, SERVICO_REVISAO, SERVICO_PMS_SCANIA, DTA_ENCERRAMENTO) values (1, 1, " +
            c + ", " + c + ", 9, " + (letra == "E" ? "9" : "0") + ", 0, 0, 0, " + (letra == "C" ? "9" : "0") +
            ", '2026-12-10')",
    };
    // The request number is also used as the launch number of its part, so ordering parts by
    // NRO_LANCAMENTO gives them in request order.
    for (int n : solicitacoes) {
        const std::string s = N(n);
        sql.push_back("insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                      "SITUACAO, TIPO_SERVICO_OS, TIPO_SERVICO, SITUACAO_NF, PEND_FRENTE_CAIXA) values (1, 1, " + c +
                      ", " + s + ", " + s + ", 9, '" + letra + "', '" + tipo + "', 'E', 'N')");
        // Each request gets exactly one part, in state 'N' and with stock item 1. The state shows
        // which requests were reopened, and the item is what the warranty rows of order 6601 are
        // matched against.
        sql.push_back("insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, NRO_SOLICITACAO, "
                      "ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO, VAL_DESCONTO, TIPO_SERVICO, TIPO_LANCAMENTO, SITUACAO) "
                      "values (1, 1, " + c + ", " + s + ", " + c + ", " + s + ", 1, 1, 45.9, 0, '" + tipo +
                      "', 1, 'N')");
    }
    return sql;
}

class ReaberturaMarcasTest : public dms::testing::ModuleSuite {
public:
    // Runs once for the whole suite, so the rows below are shared by all tests and a reopening
    // must not be left committed.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) {
            // Service type 78 is registered with letter C and the maintenance contract mark, which
            // the requests of order 6602 rely on. The branch parameter switches on closing by
            // request; "update or insert" sets it whether or not the branch already has a row.
            std::vector<std::string> sql{
                "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS, "
                "SCA_CONTRATO_MANUTENCAO) values (1, 1, 78, 'C', 'S')",
                "update or insert into OFI_PARAMETRO (EMPRESA, REVENDA, ENCERRAR_OS_POR_SOLICITACAO) values (1, 1, "
                "'S') matching (EMPRESA, REVENDA)",
            };
            for (auto& s : Fechada(6601, "E", "1", {1})) sql.push_back(s);
            for (auto& s : Fechada(6602, "C", "78", {15, 16})) sql.push_back(s);
            for (auto& s : Fechada(6603, "E", "1", {1, 2})) sql.push_back(s);
            // Order 6601's warranty requests that its closing moved on:
            // launch 1 holds its part's item, launch 2 another item.
            for (int l : {1, 2}) {
                const std::string L = N(l);
                // The starting states are 2,2 here, 4,4 in the REN table and 8,9 in the HAD table.
                // A brand that leaves a table alone must show exactly these pairs again.
                sql.push_back("insert into FIA_SG_SOLICITACAO (EMPRESA, REVENDA, NRO_OS, LANCAMENTO, STATUS) values "
                              "(1, 1, 6601, " + L + ", 2)");
                sql.push_back("insert into FIA_SG_ITEM (EMPRESA, REVENDA, NRO_OS, LANCAMENTO, ITEM_ESTOQUE) values "
                              "(1, 1, 6601, " + L + ", " + L + ")");
                sql.push_back("insert into REN_SG_SOLICITACAO (EMPRESA, REVENDA, NUMERO_DOCUMENTO, TIPO_DOCUMENTO, "
                              "CONT_DOCUMENTO, LANCAMENTO, STATUS) values (1, 1, 6601, 'OS', 0, " + L + ", 4)");
                sql.push_back("insert into REN_SG_ITEM (EMPRESA, REVENDA, NUMERO_DOCUMENTO, TIPO_DOCUMENTO, "
                              "CONT_DOCUMENTO, LANCAMENTO, ITEM_ESTOQUE) values (1, 1, 6601, 'OS', 0, " + L + ", " +
                              L + ")");
                // The HAD requests get no item rows in this setup; they differ in status instead.
                // Launch 1 stands at 8 and can go back to 7, while launch 2 at 9 has to stay.
                sql.push_back("insert into HAD_SG_SOLICITACAO (EMPRESA, REVENDA, NRO_OS, LANCAMENTO, STATUS) values "
                              "(1, 1, 6601, " + L + ", " + (l == 1 ? "8" : "9") + ")");
            }
            RunStatements(database, sql);
        });
    }

protected:
    static std::unique_ptr<Client> Oficina(const char* marca) {
        // Each call opens a new session, so a brand set for one case does not carry over to the
        // next.
        auto c = Session({{"TdmGeralServer", Json::array({""})},
                          {"TdmFuncoesGeraisServer", Json::array({""})},
                          {"TdmPecaServer"},
                          {kOficina}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        // Company and branch are set by remote calls, but the brand is set directly on the
        // Aplicacao of the module object this session holds. That object is reached inside
        // InSession, so the change applies to the same module that later runs ReabreOS.
        InSession(c->SessionId(), [&] {
            dms::oficina::teste::ModuloDaSessao<dms::TdmOficinaServer>(c->SessionId(), kOficina)
                ->Aplicacao->SetMarca(marca);
        });
        return c;
    }
    // Reopens after a service invoice ("S": no stock adjustment).
    static bool Reabre(Client& c, int contato, const char* tipo, const char* solicitacoes = "") {
        // The type text is a letter, or a letter followed by a request number as in "C15". The
        // last text argument lists the requests to reopen and is empty by default. The reopening
        // date, 15 December 2026, lies after the closing date of 10 December in the setup.
        return c.Call(kOficina, "ReabreOS",
                      {nullptr, 1, 1, contato, 7, tipo, "INTERBASE", "S", "15/12/2026", solicitacoes, false})
            .result.get<bool>();
    }
    static std::string Txt(Client& c, const std::string& sql) {
        // A value that is not text is dumped as JSON, so a null result shows up as "null" in the
        // failed comparison instead of throwing.
        const Json v = SqlText(c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    // ASSERT_EQ needs a function that returns void, and a failure leaves only this helper; the
    // calling test goes on.
    static void Transacao(Client& c, const char* metodo) { ASSERT_EQ(c.Call(kConexao, metodo).result, true); }
    static std::string Solicitacoes(Client& c, int contato) {
        // Gives one entry per request, such as "15:6PS": number 15, state 6, invoice state P, cash
        // desk mark S. The inner select puts the rows in order before list joins them. A null in
        // one of the columns makes the whole entry null, and list then leaves it out.
        return Txt(c, "select list(NRO_SOLICITACAO || ':' || SITUACAO || SITUACAO_NF || PEND_FRENTE_CAIXA, ',') from "
                      "(select * from OFI_SOLICITACAO where CONTATO = " + N(contato) + " order by NRO_SOLICITACAO)");
    }
};

// Reopens the same order once per brand and compares all three automaker tables each time, so a
// brand that touches another brand's table fails too.
TEST_F(ReaberturaMarcasTest, AutomakerWarrantyRequestsOfTheReopenedPartsGoBack) {
    // Each text reads FIA|REN|HAD, with launches 1 and 2 in each part. From 2,2|4,4|8,9, FIAT
    // takes its launch 1 from 2 to 1, RENA from 4 to 3, and HAD and HAR from 8 to 7. VW changes
    // nothing. Launch 2 never moves.
    const struct {
        const char* marca;
        const char* estados;
    } casos[] = {{"FIAT", "1,2|4,4|8,9"}, {"RENA", "2,2|3,4|8,9"}, {"HAD", "2,2|4,4|7,9"}, {"HAR", "2,2|4,4|7,9"},
                 {"VW", "2,2|4,4|8,9"}};
    for (const auto& k : casos) {
        SCOPED_TRACE(k.marca);
        auto c = Oficina(k.marca);
        Transacao(*c, "IniciaTransacao");
        EXPECT_TRUE(Reabre(*c, 6601, "E"));
        // The three lists are joined in one row from RDB$DATABASE, Firebird's one-row system
        // table. An empty table would turn the whole text into null.
        EXPECT_EQ(Txt(*c,
                      "select (select list(STATUS, ',') from (select STATUS from FIA_SG_SOLICITACAO where NRO_OS = "
                      "6601 order by LANCAMENTO)) || '|' || (select list(STATUS, ',') from (select STATUS from "
                      "REN_SG_SOLICITACAO where NUMERO_DOCUMENTO = 6601 order by LANCAMENTO)) || '|' || (select "
                      "list(STATUS, ',') from (select STATUS from HAD_SG_SOLICITACAO where NRO_OS = 6601 order by "
                      "LANCAMENTO)) from RDB$DATABASE"),
                  k.estados);
        // Puts the order and the warranty requests back to their closed states; without it the
        // next brand would start from an order already reopened.
        Transacao(*c, "RollbackTransacao");
    }
}

TEST_F(ReaberturaMarcasTest, ScaniaContractRequestGoesBackToTheCashDesk) {
    auto c = Oficina("SCA");
    Transacao(*c, "IniciaTransacao");
    // "C15" names contract request 15 by itself, so no list of requests is passed.
    EXPECT_TRUE(Reabre(*c, 6602, "C15"));
    // Request 15 alone is open again and waits at the cash desk (closing by
    // request: invoice state "P"); 16 stays closed.
    EXPECT_EQ(Solicitacoes(*c, 6602), "15:6PS,16:9EN");
    // The parts follow their requests: launch 15 goes from 'N' to 'R', launch 16 keeps 'N'.
    EXPECT_EQ(Txt(*c, "select list(SITUACAO, ',') from (select SITUACAO from OFI_PECA_OS where NRO_OS = 6602 order "
                      "by NRO_LANCAMENTO)"),
              "R,N");
    // Only the contract type is open: the order waits (8) and the contract
    // type is pending at the cash desk (7).
    EXPECT_EQ(Txt(*c, "select SITUACAO_OS || '|' || SERVICO_PMS_SCANIA from OFI_ORDEM_SERVICO where NRO_OS = 6602"),
              "8|7");
    Transacao(*c, "RollbackTransacao");
}

TEST_F(ReaberturaMarcasTest, ScaniaClosingByRequestReopensOnlyTheListedRequests) {
    auto c = Oficina("SCA");
    Transacao(*c, "IniciaTransacao");
    // Here the type is the plain letter and the list "2" picks the request, although requests 1
    // and 2 are both external and closed.
    EXPECT_TRUE(Reabre(*c, 6603, "E", "2"));
    // Request 2 also returns to state 6, but with invoice state A and no cash desk mark, unlike
    // contract request 15, which gets "6PS".
    EXPECT_EQ(Solicitacoes(*c, 6603), "1:9EN,2:6AN");
    // Only the part of the listed request is marked 'R'; the part of request 1 stays as the
    // closing left it.
    EXPECT_EQ(Txt(*c, "select list(SITUACAO, ',') from (select SITUACAO from OFI_PECA_OS where NRO_OS = 6603 order "
                      "by NRO_LANCAMENTO)"),
              "N,R");
    // The external type is open: the order is open, no contract work waits.
    EXPECT_EQ(Txt(*c, "select SITUACAO_OS || '|' || SERVICO_EXTERNO || '|' || SERVICO_PMS_SCANIA from "
                      "OFI_ORDEM_SERVICO where NRO_OS = 6603"),
              "1|1|1");
    // Undoes the reopening, so order 6603 is closed again in the shared database.
    Transacao(*c, "RollbackTransacao");
}

}  // namespace
