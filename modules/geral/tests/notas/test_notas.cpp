// Two-taxation balances, invoice forms, series and numbers, the tax totals of
// an incoming invoice, the packing-list printer and the last purchase
// invoice of the general module, called over loopback TCP as a desktop
// client calls them, on a fresh embedded demo database (company 1, branches
// 1 and 2; the forms and the shock absorber 9101 bought by the head office
// and transferred to Campinas come from schema/firebird/demo/modules/geral_precos.sql).
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace {

namespace fs = std::filesystem;
using dms::client::Client;
using Json = nlohmann::json;

// Server class that the calls under test go to. Sessao opens its session with this same name.
constexpr const char* kGeral = "TdmGeralServer";

// Fixture with the helpers of the tests below. A test opens its own session or sessions, writes
// rows under its own invoice numbers or counter, calls the server and reads the result back
// through SQL or a log file. Company, branch, user and the two-taxation switch are set on the
// session, so they must be set before the call that depends on them.
class NotasTest : public dms::testing::ModuleSuite {
protected:
    // Opens a connection and sets company 1, the given branch and user 2 on it. The branch decides
    // which rows the server finds: the form tests pass 2 for another set of forms and 9 for a
    // branch that has none.
    static std::unique_ptr<Client> Sessao(int revenda = 1) {
        auto c = Session({{kGeral, Json::array({""})}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {revenda});
        c->Call("TAplicacaoServer", "SetUsuario", {2});
        return c;
    }
    // Returns just the result of the call. Tests that need the changed parameters or a callback
    // handler use Call directly, because both are lost here.
    static Json Chama(Client& c, const std::string& metodo, Json params) {
        return c.Call(kGeral, metodo, std::move(params)).result;
    }
    // ASSERT_TRUE needs a function returning void, which is why this is one. A failed statement
    // marks the test as failed and leaves this helper, but the calling test goes on with its next
    // line.
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    // The first value of a statement's first row, as a number (null: NaN).
    static double Numero(Client& c, const std::string& sql) {
        // The statement travels through the general query provider of the connection module, so
        // the tests read what the database holds and not what the module under test reports.
        const auto p = c.GetRecords("TdmConexaoServer", "dspAux1", Json::object(), sql);
        // NaN stands for no row, for null and for a value that is not a number. EXPECT_NEAR fails
        // on NaN, so a missing row cannot pass as a balance of 0, and the tax totals test uses
        // isnan to prove that a column was left null.
        if (p.rows.empty()) return std::nan("");
        const auto& v = p.rows[0][0];
        if (const auto* d = std::get_if<double>(&v)) return *d;
        // Whole numbers may arrive as 64-bit integers and not as doubles, so both alternatives of
        // the variant have to be tried.
        if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
        return std::nan("");
    }
    // Reads the whole file at once. A file that cannot be opened gives an empty string, so a later
    // find reports npos and the expectation on the log text fails.
    static std::string LeArquivo(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The path is built from the application's own home folder, so the test looks for the log in
    // the same folder the server writes it to.
    static fs::path LogBitributacao() {
        return fs::path(dms::TAplicacao::HomeFolder()) / "LogProcessoBitributacao.txt";
    }
};

// --- two-taxation balances ------------------------------------------------------

TEST_F(NotasTest, SaldoDuasTributacoesSomaSubtraiERecusaSaldoNegativo) {
    auto c = Sessao();
    // The switch belongs to the session and has to be on before the first movement: with it off,
    // as the end of this test shows, the same calls change nothing.
    c->Call("TAplicacaoServer", "SetBiTributacao", {true});
    Dml(*c,
        "update or insert into PEC_PECA_DUAS_TRIBUTACOES (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, "
        "SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM_ITEM_NF, ITEM_ESTOQUE, QTDE_SALDO) values (1, 1, 9001, "
        "'1', 'C51', 1, 1, 9101, 10) matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, ORDEM_ITEM_NF, ITEM_ESTOQUE)");
    const std::string saldo =
        "select QTDE_SALDO from PEC_PECA_DUAS_TRIBUTACOES where NUMERO_NOTA_FISCAL = 9001 and ITEM_ESTOQUE = 9101";
    // Item and quantity vary; the other values repeat the key of the row inserted above. An item
    // other than 9101 therefore addresses a balance row that does not exist.
    auto move = [&](const char* metodo, int item, double q) {
        c->Call(kGeral, metodo, {1, 1, 9001, "1", "C51", 1, item, 1, q});
    };
    struct Passo {
        const char* metodo;
        double quantidade;
        bool recusado;
        double saldo;
        const char* caso;
    };
    // The steps build on each other, so their order matters: 10 + 2.5 = 12.5, then 10, then 0,
    // then 3. The quantity is rounded to two decimals before it is compared, so 10.004 takes
    // exactly 10.00, while 0.01 survives the rounding and is refused at a balance of 0. The final
    // 3 is expected again at the end of the test.
    const std::vector<Passo> passos{
        {"SomaQuantidadePecPecaDuasTributacoes", 2.5, false, 12.5, "2.5 given back"},
        {"SubtraiQuantidadePecPecaDuasTributacoes", 2.5, false, 10, "2.5 taken"},
        {"SubtraiQuantidadePecPecaDuasTributacoes", 10.004, false, 0, "10.004 is 10.00: the whole balance"},
        {"SubtraiQuantidadePecPecaDuasTributacoes", 0.01, true, 0, "nothing left: refused"},
        {"SomaQuantidadePecPecaDuasTributacoes", 3, false, 3, "3 given back"},
        {"SubtraiQuantidadePecPecaDuasTributacoes", 3.5, true, 3, "more than the balance: refused"},
    };
    for (const auto& p : passos) {
        if (p.recusado)
            EXPECT_THROW(move(p.metodo, 9101, p.quantidade), dms::client::ServerError) << p.caso;
        else
            EXPECT_NO_THROW(move(p.metodo, 9101, p.quantidade)) << p.caso;
        // Read after refused steps too, to show that a refusal leaves the balance as it was and
        // does not store part of the movement.
        EXPECT_NEAR(Numero(*c, saldo), p.saldo, 1e-9) << p.caso;
    }
    // No balance row: nothing to move, no error.
    EXPECT_NO_THROW(move("SubtraiQuantidadePecPecaDuasTributacoes", 9999, 1));
    // The two blanks after the method name belong to the searched text. The log is read while it
    // holds the entries of the steps above.
    const std::string log = LeArquivo(LogBitributacao());
    EXPECT_NE(log.find("SQL TdmGeralServer.SomaQuantidadePecPecaDuasTributacoes  "), std::string::npos);
    EXPECT_NE(log.find("SQL TdmGeralServer.SubtraiQuantidadePecPecaDuasTributacoes  "), std::string::npos);

    // Without two taxations nothing is written or logged.
    c->Call("TAplicacaoServer", "SetBiTributacao", {false});
    // The size is taken after the switch is off and before the two calls, so any byte they log
    // would show. Taking 50 from a balance of 3 would be refused with the switch on; here it must
    // return without an error.
    const auto tamanho = fs::file_size(LogBitributacao());
    move("SomaQuantidadePecPecaDuasTributacoes", 9101, 5);
    move("SubtraiQuantidadePecPecaDuasTributacoes", 9101, 50);
    EXPECT_NEAR(Numero(*c, saldo), 3, 1e-9);
    EXPECT_EQ(fs::file_size(LogBitributacao()), tamanho);
}

// The call carries no quantity. The server takes it from the allocated quantity of the request
// (1.5) and finds the balance row through the tie between the quote and the purchase invoice, so
// both tables have to be filled first.
TEST_F(NotasTest, OrcamentoMoveAQuantidadeAlocadaInteira) {
    auto c = Sessao();
    c->Call("TAplicacaoServer", "SetBiTributacao", {true});
    Dml(*c,
        "update or insert into PEC_PECA_DUAS_TRIBUTACOES (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, "
        "SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM_ITEM_NF, ITEM_ESTOQUE, QTDE_SALDO) values (1, 1, 9002, "
        "'1', 'C51', 1, 1, 9101, 5) matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, ORDEM_ITEM_NF, ITEM_ESTOQUE)");
    // The insert that follows is a plain one and would not replace an existing row, so rows of
    // contact 7001 are deleted first. The same holds for the tie table below.
    Dml(*c, "delete from OFI_PECA_SOLICITADA where EMPRESA = 1 and REVENDA = 1 and CONTATO = 7001");
    Dml(*c,
        "insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
        "NRO_LANCAMENTO, ITEM_ESTOQUE, QTD_ALOCADA) values (1, 1, 7001, 1, 1, 1, 9101, 1.5)");
    Dml(*c, "delete from OFI_ORCAMENTO_MAISTRIB where EMPRESA = 1 and REVENDA = 1 and CONTATO = 7001");
    // Ties quote 3 of contact 7001 to the balance of invoice 9002. Quote 4 gets no row here, and
    // the last case of the table relies on that.
    Dml(*c,
        "insert into OFI_ORCAMENTO_MAISTRIB (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, NRO_SOLICITACAO, "
        "NRO_LANCAMENTO, EMPRESA_NOTA_FISCAL_E, REVENDA_NOTA_FISCAL_E, NUMERO_NOTA_FISCAL_E, SERIE_NOTA_FISCAL_E, "
        "TIPO_TRANSACAO_E, CONTADOR_E, ORDEM_ITEM_NF_E) values (1, 1, 7001, 3, 1, 1, 1, 1, 9002, '1', 'C51', 1, 1)");
    const std::string saldo =
        "select QTDE_SALDO from PEC_PECA_DUAS_TRIBUTACOES where NUMERO_NOTA_FISCAL = 9002 and ITEM_ESTOQUE = 9101";
    struct Caso {
        int orcamento;
        const char* operacao;
        bool resposta;
        double saldo;
        const char* caso;
    };
    // The balance carries over from case to case: 5 - 1.5 = 3.5, + 1.5 = 5, + 1.5 = 6.5, and it
    // stays at 6.5 for the quote without a tie. Reordering the cases changes the expected
    // balances.
    const std::vector<Caso> casos{
        {3, "S", true, 3.5, "1.5 taken, fraction included"},
        {3, "E", true, 5, "given back"},
        {3, "", true, 6.5, "an empty operation gives back"},
        {4, "S", true, 6.5, "no tie for that quote: nothing changes"},
    };
    for (const auto& k : casos) {
        EXPECT_EQ(Chama(*c, "Orcamento_OperacoesNaPecPecaDuasTrib", {1, 1, 7001, k.orcamento, 1, 1, 9101, k.operacao})
                      .get<bool>(),
                  k.resposta)
            << k.caso;
        EXPECT_NEAR(Numero(*c, saldo), k.saldo, 1e-9) << k.caso;
    }
    // A take beyond the balance is refused: False, the balance unchanged and
    // the error logged.
    Dml(*c, "update OFI_PECA_SOLICITADA set QTD_ALOCADA = 10 where EMPRESA = 1 and REVENDA = 1 and CONTATO = 7001");
    // 10 is more than the 6.5 left. Unlike the direct subtraction, which raises a server error,
    // this method answers False, so a caller has to look at the result.
    EXPECT_FALSE(Chama(*c, "Orcamento_OperacoesNaPecPecaDuasTrib", {1, 1, 7001, 3, 1, 1, 9101, "S"}).get<bool>());
    EXPECT_NEAR(Numero(*c, saldo), 6.5, 1e-9);
    // The accented text is compared byte by byte, so the encoding of this source has to agree with
    // that of the log.
    EXPECT_NE(LeArquivo(LogBitributacao()).find("Erro na Adicao ou Subtração na PEC_PECA_DUAS_TRIBUTACOES:"),
              std::string::npos);
    // Without two taxations: True, nothing moves.
    c->Call("TAplicacaoServer", "SetBiTributacao", {false});
    // The allocated quantity is still 10, which was refused a moment ago. True with an unchanged
    // balance shows that the switch is looked at before any quantity is compared.
    EXPECT_TRUE(Chama(*c, "Orcamento_OperacoesNaPecPecaDuasTrib", {1, 1, 7001, 3, 1, 1, 9101, "S"}).get<bool>());
    EXPECT_NEAR(Numero(*c, saldo), 6.5, 1e-9);
}

// --- invoice forms, series and numbers ---------------------------------------------------

TEST_F(NotasTest, FormularioPorEntradaSaidaEOrigem) {
    struct Caso {
        int revenda;
        const char* entradaSaida;
        const char* origem;
        int formulario;
        bool nfe;
        const char* serie;
        const char* contingencia;
    };
    // The origin selects the form within the branch's row: in branch 1, S and OS share form 12, P
    // and A share 11, and V gives 13 for entries and exits alike. An unknown or empty origin gives
    // -1 with the three related properties cleared. Branch 2 has its own form 14 for P.
    const std::vector<Caso> casos{
        {1, "S", "S", 12, false, "2", ""},   {1, "S", "OS", 12, false, "2", ""},  {1, "S", "P", 11, true, "1", "900"},
        {1, "S", "A", 11, true, "1", "900"}, {1, "S", "V", 13, true, "3", "903"}, {1, "E", "V", 13, true, "3", "903"},
        {1, "S", "X", -1, false, "", ""},    {1, "S", "", -1, false, "", ""},     {2, "E", "P", 14, true, "4", ""},
        {2, "S", "F", 12, false, "2", ""},
    };
    for (const auto& k : casos) {
        auto c = Sessao(k.revenda);
        // Puts wrong values in the session first. The cases that expect an empty series or false
        // then prove that BuscaFormularioNotas overwrites them, also when it finds no form.
        c->Call(kGeral, "SetsPbSerieNFe", {"lixo"});
        c->Call(kGeral, "SetbPbFormularioEhNFe", {true});
        const std::string caso = std::to_string(k.revenda) + k.entradaSaida + k.origem;
        EXPECT_EQ(Chama(*c, "BuscaFormularioNotas", {k.entradaSaida, k.origem, Json{{"$callback", "cb"}}}).get<int>(),
                  k.formulario)
            << caso;
        // These properties are filled as a side effect of BuscaFormularioNotas and live in the
        // session, so they have to be read on the same connection, after that call.
        EXPECT_EQ(Chama(*c, "GetbPbFormularioEhNFe", Json::array()).get<bool>(), k.nfe) << caso;
        EXPECT_EQ(Chama(*c, "GetsPbSerieNFe", Json::array()).get<std::string>(), k.serie) << caso;
        EXPECT_EQ(Chama(*c, "GetsPbSerieNFeContingencia", Json::array()).get<std::string>(), k.contingencia) << caso;
    }
    // A branch without a row: the message and -1.
    auto c = Sessao(9);
    // The server sends its message through the callback while Call is still running. The handler
    // collects it and answers true; the vector is looked at once Call has returned.
    std::vector<std::string> mensagens;
    auto r = c->Call(kGeral, "BuscaFormularioNotas", {"S", "P", Json{{"$callback", "cb"}}},
                     [&](const std::string&, const Json& v) {
                         mensagens.push_back(v.is_string() ? v.get<std::string>() : v.dump());
                         return Json(true);
                     });
    EXPECT_EQ(r.result.get<int>(), -1);
    // Fatal on purpose: the next line reads the first element, which does not exist if no message
    // came.
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(mensagens[0], "mtError#$#[Erro 2050] A Revenda [9] não possui formulário de nota fiscal cadastrado.");
}

// Both lookups share one message list. It must be empty after form 12 is found, so the single
// message counted later can come only from form 99. A series that is not found comes back as an
// empty string together with the message, not as a server error.
TEST_F(NotasTest, SerieDoFormulario) {
    auto c = Sessao(2);
    std::vector<std::string> mensagens;
    auto cb = [&](const std::string&, const Json& v) {
        mensagens.push_back(v.is_string() ? v.get<std::string>() : v.dump());
        return Json(true);
    };
    EXPECT_EQ(c->Call(kGeral, "BuscaSerieNota", {12, Json{{"$callback", "cb"}}}, cb).result.get<std::string>(), "2");
    EXPECT_TRUE(mensagens.empty());
    EXPECT_EQ(c->Call(kGeral, "BuscaSerieNota", {99, Json{{"$callback", "cb"}}}, cb).result.get<std::string>(), "");
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(mensagens[0],
              "mtError#$#[Erro 2064] Não foi encontrada a séria da nota fiscal,\r\n código do "
              "formulário [99], Empresa [1], Revenda [2]");
}

TEST_F(NotasTest, NumeroDaNotaImpressaEDigitalizadaCorremSeparados) {
    auto c = Sessao();
    // The counter row is named after the form number, here 77, and holds the next number to hand
    // out and not the last one used: after 1 has been drawn it reads 2.
    const std::string proximo =
        "select PROXIMO_NUMERO from GER_NUMERADOR where EMPRESA = 1 and REVENDA = 1 and TABELA = "
        "'FAT_MOVIMENTO_CAPA' and NUMERADOR = 'NUMERO_NOTA_77'";
    // The counter row does not have to exist beforehand: the first draw gives 1. An empty kind
    // draws from the same sequence as N and gets 2. S has its own sequence and starts at 1 again,
    // and after its two draws N goes on with 3.
    EXPECT_EQ(Chama(*c, "BuscaNumeroNF", {77, "N"}).get<int>(), 1);
    EXPECT_NEAR(Numero(*c, proximo), 2, 1e-9);
    EXPECT_EQ(Chama(*c, "BuscaNumeroNF", {77, ""}).get<int>(), 2);
    EXPECT_EQ(Chama(*c, "BuscaNumeroNF", {77, "S"}).get<int>(), 1);
    EXPECT_EQ(Chama(*c, "BuscaNumeroNF", {77, "S"}).get<int>(), 2);
    EXPECT_EQ(Chama(*c, "BuscaNumeroNF", {77, "N"}).get<int>(), 3);
    // Another branch has its own counter.
    auto c2 = Sessao(2);
    EXPECT_EQ(Chama(*c2, "BuscaNumeroNF", {77, "N"}).get<int>(), 1);
}

// Eight sessions draw at once from a counter that does not exist yet: every
// number is drawn once, with no gap.
TEST_F(NotasTest, OitoSessoesConcorrentesNaoRepetemNumero) {
    // 8 sessions with 15 draws make 120 numbers, so the expected set is 1 to 120.
    constexpr int kSessoes = 8;
    constexpr int kPorSessao = 15;
    std::vector<std::unique_ptr<Client>> sessoes;
    // One connection for each thread, all opened before the threads start, so no client object is
    // shared and the opening does not spread out the draws.
    for (int i = 0; i < kSessoes; ++i) sessoes.push_back(Sessao());
    // Sized up front and never resized afterwards. Each thread appends to its own inner vector, so
    // no lock is needed.
    std::vector<std::vector<int>> numeros(kSessoes);
    std::atomic<int> erros{0};
    // Holds the threads until all eight have arrived, so that their first draws compete to create
    // the missing counter row. Started one after another, the first thread might create it before
    // the others begin.
    std::latch largada(kSessoes);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessoes; ++i) {
        // The index is captured by value because the loop changes it while the threads run; the
        // rest is captured by reference and outlives them through the join below.
        threads.emplace_back([&, i] {
            largada.arrive_and_wait();
            for (int n = 0; n < kPorSessao; ++n) {
                try {
                    numeros[i].push_back(Chama(*sessoes[i], "BuscaNumeroNF", {78, "N"}).get<int>());
                } catch (const std::exception& e) {
                    // An exception that left the thread function would end the whole test program,
                    // so it is turned into a counted failure here.
                    ++erros;
                    ADD_FAILURE() << e.what();
                }
            }
        });
    }
    // The number vectors may be read only after every thread has ended.
    for (auto& t : threads) t.join();
    EXPECT_EQ(erros.load(), 0);
    // The multiset keeps repeated numbers. With 120 successful draws, a number handed out twice
    // means another one is missing, so the set comparison fails; comparing the sizes also rules
    // out surplus draws.
    std::multiset<int> todos;
    for (const auto& v : numeros) todos.insert(v.begin(), v.end());
    std::set<int> esperado;
    for (int n = 1; n <= kSessoes * kPorSessao; ++n) esperado.insert(n);
    EXPECT_EQ(std::set<int>(todos.begin(), todos.end()), esperado);
    EXPECT_EQ(todos.size(), esperado.size());
}

// An invoice counts as already entered when number and series agree and its supplier has the same
// CGC or CPF as the one asked for, even under another registration. Cancelled invoices and exits
// do not count.
TEST_F(NotasTest, NotaDigitadaEmDuplicidadePorCnpjOuCpf) {
    auto c = Sessao();
    const char* cliente = "update or insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR) values ";
    Dml(*c, std::string(cliente) + "(9701, 'Distribuidora', 'J') matching (CLIENTE)");
    Dml(*c, std::string(cliente) + "(9702, 'Distribuidora (filial)', 'J') matching (CLIENTE)");
    // Gets the same CGC as 9701 below but no person kind. Without the kind the server does not
    // know which document to compare, so no duplicate is expected for this supplier.
    Dml(*c, std::string(cliente) + "(9703, 'Sem tipo', null) matching (CLIENTE)");
    Dml(*c, std::string(cliente) + "(9704, 'Fornecedor pessoa', 'F') matching (CLIENTE)");
    Dml(*c, std::string(cliente) + "(9705, 'Fornecedor pessoa (2)', 'F') matching (CLIENTE)");
    Dml(*c,
        "update or insert into FAT_PESSOA_JURIDICA (CLIENTE, CGC) values (9701, 12345678000190) matching "
        "(CLIENTE)");
    Dml(*c,
        "update or insert into FAT_PESSOA_JURIDICA (CLIENTE, CGC) values (9702, 12345678000190) matching "
        "(CLIENTE)");
    Dml(*c,
        "update or insert into FAT_PESSOA_JURIDICA (CLIENTE, CGC) values (9703, 12345678000190) matching "
        "(CLIENTE)");
    Dml(*c, "update or insert into FAT_PESSOA_FISICA (CLIENTE, CPF) values (9704, 11144477735) matching (CLIENTE)");
    Dml(*c, "update or insert into FAT_PESSOA_FISICA (CLIENTE, CPF) values (9705, 11144477735) matching (CLIENTE)");
    const char* capa =
        "update or insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, CLIENTE, STATUS) values ";
    const char* chave = " matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR)";
    // Belongs to branch 2 while the session works in branch 1. The expected 1.2 (company 1, branch
    // 2) shows that the search is not limited to the session's branch.
    Dml(*c, std::string(capa) + "(1, 2, 555, '1', 'C51', 1, 9701, 'F')" + chave);
    Dml(*c, std::string(capa) + "(1, 1, 556, '1', 'C51', 1, 9701, 'C')" + chave);  // cancelled
    Dml(*c, std::string(capa) + "(1, 1, 557, '1', 'T52', 1, 9701, 'F')" + chave);  // an exit
    Dml(*c, std::string(capa) + "(1, 1, 558, '1', 'C51', 1, 9705, 'F')" + chave);
    struct Caso {
        const char* nota;
        const char* serie;
        const char* fornecedor;
        bool existe;
        const char* fornecedorExistente;
        const char* empRevenda;
        const char* caso;
    };
    // The supplier reported is the one on the stored invoice and not the one asked for: 9702 asks
    // and 9701 comes back, as 9704 gets 9705.
    const std::vector<Caso> casos{
        {"555", "1", "9702", true, "9701", "1.2", "same CGC, another registration"},
        {"555", "1", "9701", true, "9701", "1.2", "the same supplier"},
        {"555", "2", "9702", false, "", "", "another series"},
        {"555", "1", "9703", false, "", "", "supplier without kind"},
        {"556", "1", "9701", false, "", "", "cancelled invoice"},
        {"557", "1", "9701", false, "", "", "exit invoice"},
        {"558", "1", "9704", true, "9705", "1.1", "same CPF"},
        {"558", "1", "9701", false, "", "", "another supplier"},
    };
    for (const auto& k : casos) {
        // The last four arguments are output parameters and come back in params at the same
        // positions, 3 to 6. They start as a marker text, which shows whether the server wrote to
        // them.
        auto r = c->Call(kGeral, "ExisteNFMesmaNumeracaoSerieFornecedor",
                         {k.nota, k.serie, k.fornecedor, "antes", "antes", "antes", "antes"});
        EXPECT_EQ(r.result.get<bool>(), k.existe) << k.caso;
        if (k.existe) {
            EXPECT_EQ(r.params[3], k.nota) << k.caso;
            EXPECT_EQ(r.params[4], k.serie) << k.caso;
            EXPECT_EQ(r.params[5], k.fornecedorExistente) << k.caso;
            EXPECT_EQ(r.params[6], k.empRevenda) << k.caso;
        } else {
            // With no duplicate the outputs keep what the caller passed in, so a caller must check
            // the result before using them.
            for (int i = 3; i <= 6; ++i) EXPECT_EQ(r.params[i], "antes") << k.caso;
        }
    }
}

// The first four arguments identify the invoice and the other sixteen are the totals, in the same
// order as the table of expected columns. They travel as text with a decimal point.
TEST_F(NotasTest, AtualizaTotalOutrosGravaOsTotaisDaNota) {
    auto c = Sessao();
    const char* capa =
        "update or insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, CONTATO, STATUS) values ";
    const char* chave = " matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR)";
    // Two headers with the same number 560 but different contacts and counters. Neither insert
    // names a total column, so the totals of the second stay null unless the update reaches too
    // far.
    Dml(*c, std::string(capa) + "(1, 1, 560, '1', 'C51', 1, 777, 'F')" + chave);
    Dml(*c, std::string(capa) + "(1, 1, 560, '1', 'C51', 2, 778, 'F')" + chave);
    c->Call(kGeral, "AtualizaTotalOutros",
            {"777",  "560",  "C51",    "1",     "1000.50", "180.09", "10.1",    "20.2",    "300.3", "54.05",
             "40.4", "7.27", "950.95", "15.69", "950.95",  "72.27",  "1234.56", "1180.51", "11.11", "2.22"});
    const std::vector<std::pair<const char*, double>> esperado{
        {"VAL_BASE_ICMS", 1000.50},
        {"VAL_ICMS", 180.09},
        {"VAL_ISENTO", 10.10},
        {"VAL_OUTROS_ICMS", 20.20},
        {"VAL_BASE_ICM_RETIDO", 300.30},
        {"VAL_ICMS_RETIDO", 54.05},
        {"BASE_ICMS_AUX_OUTROS", 40.40},
        {"VALOR_ICMS_AUX_OUTROS", 7.27},
        {"VAL_BASE_PIS", 950.95},
        {"VAL_PIS", 15.69},
        {"VAL_BASE_COFINS", 950.95},
        {"VAL_COFINS", 72.27},
        {"TOT_CUSTO_MEDIO", 1234.56},
        {"TOT_CUSTO_MEDIO_SEM_ICMSRET", 1180.51},
        {"BASE_ICMSRET_ARECOLHER", 11.11},
        {"VALOR_ICMSRET_ARECOLHER", 2.22},
    };
    for (const auto& [coluna, valor] : esperado) {
        EXPECT_NEAR(Numero(*c, std::string("select ") + coluna +
                                   " from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 560 and CONTADOR = 1"),
                    valor, 1e-9)
            << coluna;
        // The invoice of another contact is not touched.
        EXPECT_TRUE(
            std::isnan(Numero(*c, std::string("select ") + coluna +
                                      " from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 560 and CONTADOR = 2")))
            << coluna;
    }
    // A number with a decimal comma is refused and nothing changes.
    EXPECT_THROW(c->Call(kGeral, "AtualizaTotalOutros", {"777", "560", "C51", "1", "1,5", "1", "1", "1", "1", "1",
                                                         "1",   "1",   "1",   "1", "1",   "1", "1", "1", "1", "1"}),
                 dms::client::ServerError);
    // The bad value was meant for this very column, which must still hold the total of the first
    // call.
    EXPECT_NEAR(Numero(*c,
                       "select VAL_BASE_ICMS from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 560 and "
                       "CONTADOR = 1"),
                1000.50, 1e-9);
}

// --- packing-list printer ---------------------------------------------------------------

TEST_F(NotasTest, ImpressoraDoRomaneioPelaLocacao) {
    auto c = Sessao();
    // Places the part at zone B, shelf 2, street 3, number 4, rack 5. The ranges below are
    // measured against this location, and all five parts must lie within a range for it to match.
    Dml(*c,
        "update or insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, LOCACAO_ZONA, LOCACAO_PRATELEIRA, "
        "LOCACAO_RUA, LOCACAO_NUMERO, LOCACAO_ESTANTE) values (1, 1, 9101, 'B', '2', '3', '4', '5') matching "
        "(EMPRESA, REVENDA, ITEM_ESTOQUE)");
    const char* faixa =
        "update or insert into PEC_CONFIG_IMP (EMPRESA, REVENDA, CONFIGURACAO, ZONA_INI, ZONA_FIM, PRATELEIRA_INI, "
        "PRATELEIRA_FIM, RUA_INI, RUA_FIM, NUMERO_INI, NUMERO_FIM, ESTANTE_INI, ESTANTE_FIM, IMPRESSORA) values ";
    const char* chave = " matching (EMPRESA, REVENDA, CONFIGURACAO)";
    // Ranges 1 and 2 contain the location and name printers 7 and 8. Range 3 starts at zone C and
    // so misses B; range 4 fails on the number alone. Printers 9 and 6 must therefore never be the
    // answer.
    Dml(*c, std::string(faixa) + "(1, 1, 1, 'A', 'C', '1', '3', 1, 5, 1, 9, 1, 9, 7)" + chave);
    Dml(*c, std::string(faixa) + "(1, 1, 2, 'B', 'B', '2', '2', 3, 3, 4, 4, 5, 5, 8)" + chave);
    Dml(*c, std::string(faixa) + "(1, 1, 3, 'C', 'D', '1', '3', 1, 5, 1, 9, 1, 9, 9)" + chave);
    Dml(*c, std::string(faixa) + "(1, 1, 4, 'A', 'C', '1', '3', 1, 5, 5, 9, 1, 9, 6)" + chave);  // number 4 < 5

    // Without the parts-counter module: the user's printer.
    c->Call("TAplicacaoServer", "SetImpressoraUsuarioRomaneio", {5});
    // Two ranges already match at this point, yet the user's printer 5 is returned: without the
    // parts-counter module the ranges are not used. This check has to stay before the call that
    // creates the module in this session.
    EXPECT_EQ(Chama(*c, "ImpressoraRomaneio", {9101}).get<int>(), 5);

    c->Call("TdmEscPecasServer", "CriadmServer", Json::array());
    struct Caso {
        int usuario, item;
        const char* zona;
        int esperado;
        const char* caso;
    };
    // With matches for printers 7 and 8, the user's own printer wins if it is one of them;
    // otherwise the later range decides, so user printer 5 gives 8. If no range matches, or the
    // item has no location, the user's printer is used. A lower-case b lies outside A to C.
    const std::vector<Caso> casos{
        {5, 9101, "B", 8, "two ranges match: the later one"},
        {7, 9101, "B", 7, "the earlier range names the user's printer"},
        {8, 9101, "B", 8, "the later range names the user's printer"},
        {5, 9999, "B", 5, "no location: the user's printer"},
        {5, 9101, "b", 5, "zones compare case by case: none matches"},
    };
    for (const auto& k : casos) {
        Dml(*c, std::string("update PEC_ITEM_REVENDA set LOCACAO_ZONA = '") + k.zona +
                    "' where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE = 9101");
        c->Call("TAplicacaoServer", "SetImpressoraUsuarioRomaneio", {k.usuario});
        EXPECT_EQ(Chama(*c, "ImpressoraRomaneio", {k.item}).get<int>(), k.esperado) << k.caso;
    }
}

// --- last purchase invoice ----------------------------------------------------------------

class UltimaCompraTest : public NotasTest {
protected:
    // One query result: the field descriptions and the rows, where a row is an array of values in
    // field order. Values are looked up by field name so the tests do not depend on column
    // positions.
    struct Pacote {
        Json campos;
        Json linhas;
        // The position of the name among the fields is the position of the value in the row. A row
        // that does not exist and an unknown field name both throw, so neither can be mistaken for
        // a null value.
        const Json& Valor(std::size_t linha, const std::string& campo) const {
            for (std::size_t i = 0; i < campos.size(); ++i)
                if (campos[i]["name"] == campo) return linhas.at(linha).at(i);
            throw std::runtime_error("no field " + campo);
        }
        // Fails with an exception on a null value instead of treating it as 0.
        double Num(std::size_t linha, const std::string& campo) const { return Valor(linha, campo).get<double>(); }
    };
    static Pacote Busca(Client& c, int empresa, int revenda, const std::string& produto, const std::string& tipo,
                        const std::string& data) {
        // The cut-off date is sent as a tagged value at midnight, so the caller passes just the
        // day, such as 2026-11-01.
        auto r = c.Call(kGeral, "BuscaUltimaNotaCompra",
                        {empresa, revenda, produto, tipo, Json{{"$datetime", data + "T00:00:00.000"}}});
        // The data may come wrapped in a packet object or directly, and both forms are accepted.
        // The reference points into the reply, so fields and rows are copied into the returned
        // value before the reply goes away.
        const Json& p = r.result.contains("$packet") ? r.result["$packet"] : r.result;
        return {p.at("fields"), p.at("rows")};
    }
};

TEST_F(UltimaCompraTest, TransferenciaLevaACompraOriginalDaMatriz) {
    auto c = Sessao();
    // Campinas' last entry is the transfer: the chain goes to the head office's
    // entries processed before the transfer left (8002 came later).
    const Pacote p = Busca(*c, 1, 2, "9101", "P", "2026-11-01");
    ASSERT_EQ(p.linhas.size(), 1u);
    EXPECT_EQ(p.Valor(0, "REVENDA"), 1);
    EXPECT_EQ(p.Valor(0, "NUMERO_NOTA_FISCAL"), 8001);
    EXPECT_EQ(p.Valor(0, "SUBTIPO_TRANSACAO"), "N");
    // The position is counted within the returned list: 8001 is first here because 8002 is left
    // out, but second in the head office's own list below.
    EXPECT_EQ(p.Valor(0, "ORDEM"), 1);
    EXPECT_EQ(p.Valor(0, "NFE_CHAVE_ACESSO"), "35261098765432000198550010000080011000080012");
    // 10 units: retained base 500 and value 90, own base 1000 and value 120.
    EXPECT_NEAR(p.Num(0, "BASE_ICMS_RET_ULT_COMPRA"), 50, 1e-9);
    // Totals are divided by the quantity: 500 / 10 = 50 and 90 / 10 = 9, with 9 / 50 giving the
    // rate of 18. The own tax works the same way: 1000 / 10 = 100, 120 / 10 = 12, rate 12.
    EXPECT_NEAR(p.Num(0, "VAL_ICMS_RET_ULT_COMPRA"), 9, 1e-9);
    EXPECT_NEAR(p.Num(0, "ALIQ_ICMS_RET_ULT_COMPRA"), 18, 1e-9);
    EXPECT_NEAR(p.Num(0, "BASE_ICMS_ULT_COMPRA"), 100, 1e-9);
    EXPECT_NEAR(p.Num(0, "VAL_ICMS_ULT_COMPRA"), 12, 1e-9);
    EXPECT_NEAR(p.Num(0, "ALIQ_ICMS_ULT_COMPRA"), 12, 1e-9);

    // The head office itself: its most recent purchase, 5 units; the list
    // keeps every entry, most recent first.
    const Pacote m = Busca(*c, 1, 1, "9101", "P", "2026-11-01");
    ASSERT_EQ(m.linhas.size(), 2u);
    EXPECT_EQ(m.Valor(0, "NUMERO_NOTA_FISCAL"), 8002);
    EXPECT_EQ(m.Valor(1, "NUMERO_NOTA_FISCAL"), 8001);
    EXPECT_EQ(m.Valor(1, "ORDEM"), 2);
    // With 5 units, 60 and 10.8 per unit correspond to totals of 300 and 54, again 18 percent.
    EXPECT_NEAR(m.Num(0, "BASE_ICMS_RET_ULT_COMPRA"), 60, 1e-9);
    EXPECT_NEAR(m.Num(0, "VAL_ICMS_RET_ULT_COMPRA"), 10.8, 1e-9);
    EXPECT_NEAR(m.Num(1, "VAL_ICMS_RETIDO"), 90, 1e-9);  // only the first row is recalculated

    // Nothing before the first purchase: the fields without rows.
    const Pacote v = Busca(*c, 1, 2, "9101", "P", "2026-09-01");
    EXPECT_TRUE(v.linhas.empty());
    EXPECT_FALSE(v.campos.empty());
}

TEST_F(UltimaCompraTest, TransferenciaComOsValoresDaCompraParaACadeia) {
    auto c = Sessao();
    // A template whose two marks are replaced by SQL literals, so that null can be written as well
    // as a number. It addresses the transfer entry 8101 in branch 2.
    const std::string item =
        "update FAT_MOVIMENTO_ITEM set BASE_ICMS_RET_ULT_COMPRA = {b}, VAL_ICMS_RET_ULT_COMPRA = {v} where EMPRESA = 1 "
        "and REVENDA = 2 and NUMERO_NOTA_FISCAL = 8101 and ITEM_ESTOQUE = 9101";
    auto marca = [&](const char* b, const char* v) {
        // Works on a copy, because the template is needed again for the next pair of values.
        std::string sql = item;
        sql.replace(sql.find("{b}"), 3, b);
        sql.replace(sql.find("{v}"), 3, v);
        Dml(*c, sql);
    };
    // Both values set (4 units): the transfer answers, per unit.
    marca("200", "36");
    Pacote p = Busca(*c, 1, 2, "9101", "P", "2026-11-01");
    ASSERT_EQ(p.linhas.size(), 1u);
    // The branch is the telling check: 200 / 4 = 50 and 36 / 4 = 9 are the same amounts the
    // original purchase gives, so the values alone would not show which entry answered.
    EXPECT_EQ(p.Valor(0, "REVENDA"), 2);
    EXPECT_NEAR(p.Num(0, "BASE_ICMS_RET_ULT_COMPRA"), 50, 1e-9);
    EXPECT_NEAR(p.Num(0, "VAL_ICMS_RET_ULT_COMPRA"), 9, 1e-9);
    // Only one of them: the chain is followed.
    marca("200", "0");
    p = Busca(*c, 1, 2, "9101", "P", "2026-11-01");
    ASSERT_EQ(p.linhas.size(), 1u);
    EXPECT_EQ(p.Valor(0, "REVENDA"), 1);
    EXPECT_EQ(p.Valor(0, "NUMERO_NOTA_FISCAL"), 8001);
    // Clears both values, which leaves the transfer in the state in which the chain is followed,
    // as the test above expects.
    marca("null", "null");
}

TEST_F(UltimaCompraTest, VeiculoEQuantidadeQuaseZero) {
    auto c = Sessao();
    const char* capa =
        "update or insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, STATUS, DTA_ENTRADA_SAIDA, DTA_PROCESSAMENTO) values ";
    const char* chave = " matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR)";
    Dml(*c, std::string(capa) + "(1, 1, 8301, '1', 'C51', 1, 'F', '2026-10-10', '2026-10-10 10:00:00')" + chave);
    Dml(*c,
        "update or insert into FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, ORDEM, VEICULO, VAL_BASE_ICMS, VALOR_ICMS, ALIQ_ICMS, VAL_BASE_ICMS_RETIDO, "
        "VAL_ICMS_RETIDO, ALIQ_ICMS_RETIDO) values (1, 1, 8301, '1', 'C51', 1, 1, 9301, 50000, 6000, 12, 5000, 900, "
        "18) matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM)");
    // Kind V reads the vehicle lines of the invoice, where P reads the part lines.
    Pacote v = Busca(*c, 1, 1, "9301", "V", "2026-11-01");
    ASSERT_EQ(v.linhas.size(), 1u);
    // The vehicle line was stored without a quantity; the server reports 1, so the values per unit
    // equal the totals of the line.
    EXPECT_NEAR(v.Num(0, "QUANTIDADE"), 1, 1e-9);
    EXPECT_NEAR(v.Num(0, "BASE_ICMS_RET_ULT_COMPRA"), 5000, 1e-9);
    EXPECT_NEAR(v.Num(0, "VAL_ICMS_RET_ULT_COMPRA"), 900, 1e-9);
    EXPECT_NEAR(v.Num(0, "BASE_ICMS_ULT_COMPRA"), 50000, 1e-9);
    EXPECT_NEAR(v.Num(0, "VAL_ICMS_ULT_COMPRA"), 6000, 1e-9);

    Dml(*c, std::string(capa) + "(1, 1, 8302, '1', 'C51', 1, 'F', '2026-10-10', '2026-10-10 10:00:00')" + chave);
    Dml(*c,
        "update or insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_BASE_ICM_RETIDO, VAL_ICMS_RETIDO) values (1, "
        "1, 8302, '1', 'C51', 1, 1, 9102, 0.0005, 500, 90) matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, "
        "SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM)");
    Pacote q = Busca(*c, 1, 1, "9102", "P", "2026-11-01");
    ASSERT_EQ(q.linhas.size(), 1u);
    // Dividing by 0.0005 would turn 500 into 1,000,000 and 90 into 180,000. For a quantity this
    // close to zero the server gives 0 instead of dividing.
    EXPECT_NEAR(q.Num(0, "BASE_ICMS_RET_ULT_COMPRA"), 0, 1e-9);
    EXPECT_NEAR(q.Num(0, "VAL_ICMS_RET_ULT_COMPRA"), 0, 1e-9);
}

// Two branches that transfer the part to each other for ever: the chain
// stops after 50 lists.
TEST_F(UltimaCompraTest, CadeiaCircularParaEm50Passos) {
    auto c = Sessao();
    const char* capa =
        "update or insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, OPERACAO, STATUS, DTA_ENTRADA_SAIDA, DTA_PROCESSAMENTO, EMPRESA_ORIGINAL_TRANS, "
        "REVENDA_ORIGINAL_TRANS, OPERACAO_ORIGINAL_TRANS) values ";
    const char* chave = " matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR)";
    // Branch 5 received 8501 from branch 6 and branch 6 received 8601 from
    // branch 5; each exit was processed after the other branch's entry.
    Dml(*c, std::string(capa) + "(1, 5, 8501, '1', 'T51', 1, 1, 'F', '2026-10-01', '2026-10-01 08:00:00', 1, 6, 61)" +
                chave);
    // Leaves at 12:00, after branch 6 received 8601 at 09:00, so the search for entries before
    // this exit finds 8601. The exit of 8601 at 12:00 likewise finds 8501 from 08:00. With other
    // times a step would find nothing and the chain would end early.
    Dml(*c, std::string(capa) +
                "(1, 6, 8501, '1', 'T52', 1, 61, 'F', '2026-10-01', '2026-10-01 12:00:00', null, null, "
                "null)" +
                chave);
    Dml(*c, std::string(capa) + "(1, 6, 8601, '1', 'T51', 1, 2, 'F', '2026-10-01', '2026-10-01 09:00:00', 1, 5, 51)" +
                chave);
    Dml(*c, std::string(capa) +
                "(1, 5, 8601, '1', 'T52', 1, 51, 'F', '2026-10-01', '2026-10-01 12:00:00', null, null, "
                "null)" +
                chave);
    const char* item =
        "update or insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_BASE_ICM_RETIDO, VAL_ICMS_RETIDO) values ";
    const char* chaveItem =
        " matching (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM)";
    // Only the two entries get a part line. Both hold 2 units with base 100 and value 18, so the
    // result of 50 and 9 per unit is the same in whichever branch the chain stops.
    Dml(*c, std::string(item) + "(1, 5, 8501, '1', 'T51', 1, 1, 9103, 2, 100, 18)" + chaveItem);
    Dml(*c, std::string(item) + "(1, 6, 8601, '1', 'T51', 1, 1, 9103, 2, 100, 18)" + chaveItem);

    // Debugging on: the statements go to the session's log in the server's folder.
    const fs::path pasta(dms::TAplicacao::HomeFolder());
    { std::ofstream(pasta / "DEBUGANDO.TXT") << "1"; }
    const Pacote p = Busca(*c, 1, 5, "9103", "P", "2026-11-01");
    // Removed before the first assertion, because a failed ASSERT leaves the test at once and the
    // file would keep debugging on for later tests.
    fs::remove(pasta / "DEBUGANDO.TXT");
    ASSERT_EQ(p.linhas.size(), 1u);
    EXPECT_NEAR(p.Num(0, "BASE_ICMS_RET_ULT_COMPRA"), 50, 1e-9);
    EXPECT_NEAR(p.Num(0, "VAL_ICMS_RET_ULT_COMPRA"), 9, 1e-9);

    std::string log;
    // The beginning of the log's name is not known here, so the file is recognised by its ending.
    for (const auto& e : fs::directory_iterator(pasta))
        if (e.path().filename().string().ends_with("_SQL_Recursividade.txt")) log = LeArquivo(e.path());
    std::size_t recursivas = 0;
    // Moving on one character after each hit finds the next occurrence. The statement of the
    // starting list is logged under 01 and so is not part of the 50 counted here.
    for (std::size_t pos = log.find("02 - select"); pos != std::string::npos; pos = log.find("02 - select", pos + 1))
        ++recursivas;
    EXPECT_NE(log.find("01 - select"), std::string::npos);
    EXPECT_EQ(recursivas, 50u);
}

}  // namespace
